// Ketrel.dll driven from a thread that never initialised COM, as a host may: the engine makes its
// graph over the fixture disc and plays. Unloaded while it plays, without BLF_Terminate, the
// library leaves the graph alone under the loader lock (its filters' threads could not end there):
// the unload returns.
#include "DvdFixture.h"
#include "PluginHost.h"
#include <gtest/gtest.h>
#include <objbase.h>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

TEST(KetrelUnload, PlaysWithoutTheHostsComAndUnloadsWhilePlaying)
{
    std::string why;
    const std::string disc = DvdFixtureWindows(&why);
    ASSERT_FALSE(disc.empty()) << why;
    // Registration needs COM here; the thread that drives the plug-in has none.
    CoInitialize(nullptr);
    ASSERT_TRUE(qvtest::RegisterServer("Pirel.dll"));
    ASSERT_TRUE(qvtest::RegisterServer("IvarelNavigator.dll"));
    ASSERT_TRUE(SetPluginSetting("DVD", "DriveLetter", &disc, 0));
    std::atomic<int> step{0};
    std::atomic<bool> played{false};
    HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::thread worker([&] {
        PluginTable plugin;
        if (plugin.Load(qvtest::BinaryPathWindows("Ketrel.dll").c_str())) {
            HWND host = CreateHostWindow();
            played = plugin.BLF_Initialize(host, 0) &&
                     plugin.BLF_CreateOverlayWindow(host, 0, 0, 320, 240) && plugin.BLF_Play();
            Pump(500);
            step = 1;
            FreeLibrary(plugin.module);
            step = 2;
            Pump(300);  // the renderer's window goes on without the library's subclass
        }
        SetEvent(done);
    });
    if (WaitForSingleObject(done, 60000) != WAIT_OBJECT_0) {
        ADD_FAILURE() << "the unload did not return (step " << step << ")";
        fflush(stdout);
        TerminateProcess(GetCurrentProcess(), 3);
    }
    worker.join();
    CloseHandle(done);
    EXPECT_TRUE(played) << "no graph on a thread without COM of its own";
    EXPECT_EQ(2, step);
}
