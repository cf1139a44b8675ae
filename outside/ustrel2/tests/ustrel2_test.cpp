// Ustrel2.dll, the second card plug-in, bound by the test host as the viewer binds it: its exports
// (objdump) are names of the plug-in interface, the entries it lacks stay unbound, and it plays an
// MPEG-1 system stream through Pirel's filters to the end, seeking on the way.
#include "ExportList.h"
#include "PluginHost.h"
#include "TestKit.h"
#include <objbase.h>
#include <gtest/gtest.h>
#include <string>

namespace {

HRESULT RegisterServer(const char *dll)
{
    HMODULE m = LoadLibraryA(dll);
    if (!m) return E_FAIL;
    typedef HRESULT(STDAPICALLTYPE * ServerCall)();
    auto f = reinterpret_cast<ServerCall>(
        reinterpret_cast<void *>(GetProcAddress(m, "DllRegisterServer")));
    HRESULT hr = f ? f() : E_FAIL;
    FreeLibrary(m);
    return hr;
}

}  // namespace

TEST(Ustrel2Exports, AreContractNamesForPlayback)
{
    std::vector<std::string> contract;
#define BLF_NAME(name, ret, params) contract.push_back(#name);
    BLF_ENTRY_LIST(BLF_NAME)
    BLF_EXTRA_ENTRY_LIST(BLF_NAME)
#undef BLF_NAME
    std::vector<std::string> names =
        ExportsOf(qvtest::WindowsToUnixPath(qvtest::BinaryPathWindows("Ustrel2.dll")));
    EXPECT_EQ(28u, names.size());
    for (const std::string &n : names)
        EXPECT_NE(contract.end(), std::find(contract.begin(), contract.end(), n)) << n;
}

TEST(Ustrel2Playback, PlaysAFileThroughPirelsFilters)
{
    CoInitialize(nullptr);
    ASSERT_EQ(S_OK, RegisterServer("Pirel.dll"));
    std::string file = qvtest::FreshDirWindows("ustrel2") + "clip.mpg";
    qvtest::CommandResult r = qvtest::Ffmpeg(
        "-v error -y -f lavfi -i testsrc=size=352x288:rate=25 -f lavfi -i sine=frequency=440 -t 3 "
        "-c:v mpeg1video -b:v 1500k -g 1 -c:a mp2 -ar 44100 -timecode 10:00:00:00 -f mpeg '" +
        qvtest::WindowsToUnixPath(file) + "'");
    ASSERT_TRUE(r.Ok()) << r.Text();

    PluginTable plugin;
    ASSERT_TRUE(plugin.Load("Ustrel2.dll"));
    // What the second plug-in does not offer is missing, and the host tolerates that.
    EXPECT_EQ(nullptr, plugin.BLF_StartCapture);
    EXPECT_EQ(nullptr, plugin.BLF_SetCallbackProc);
    EXPECT_EQ(nullptr, plugin.KOV_GetEncID);
    ASSERT_NE(nullptr, plugin.BLF_Play);

    HWND host = CreateHostWindow();
    EXPECT_FALSE(plugin.BLF_CanInitialize(kBlfEngineFull));
    ASSERT_TRUE(plugin.BLF_CanInitialize(kBlfEnginePlayer));
    ASSERT_TRUE(plugin.BLF_Initialize(host, kBlfEnginePlayer));
    EXPECT_FALSE(plugin.BLF_Initialize(host, kBlfEnginePlayer));
    ASSERT_TRUE(plugin.BLF_CreateOverlayWindow(host, 0, 0, 352, 288));
    EXPECT_FALSE(plugin.BLF_Play());  // no file yet
    ASSERT_TRUE(plugin.BLF_SetMediaFile(file.c_str()));
    char name[MAX_PATH] = {};
    EXPECT_TRUE(plugin.BLF_GetMediaFile(name));
    EXPECT_EQ(file, name);
    int ms = 0;
    EXPECT_TRUE(plugin.BLF_GetFileTime(file.c_str(), &ms));
    EXPECT_EQ(36002000, ms);
    ASSERT_TRUE(plugin.BLF_Get_Media_Time(&ms));
    EXPECT_NEAR(3000, ms, 200);
    EXPECT_TRUE(plugin.BLF_Set_Play_Position(1000));
    ASSERT_TRUE(plugin.BLF_Get_Play_Position(&ms));
    EXPECT_NEAR(1000, ms, 40);
    EXPECT_TRUE(plugin.BLF_Can_Command(kBlfCmdStillPlayback));

    ResetHostMessages();
    ASSERT_TRUE(plugin.BLF_Play());
    EXPECT_TRUE(PumpUntil([] { return HostMessageCount(kBlfStatusStopped) > 0; }, 15000));
    EXPECT_EQ(1, HostMessageCount(kBlfStatusRunning));
    ASSERT_TRUE(plugin.BLF_Get_Play_Position(&ms));
    EXPECT_EQ(0, ms);

    EXPECT_TRUE(plugin.BLF_DestroyOverlayWindow());
    EXPECT_TRUE(plugin.BLF_Terminate());
    EXPECT_FALSE(plugin.BLF_Get_Media_Time(&ms));
    DestroyWindow(host);
}
