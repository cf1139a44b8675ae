// Zorbin.dll as other programs see it: ordinal-only exports, and the board table shared
// between processes, with exclusive use released by a detach or by the holder's end.
#include "Kov72Device.h"
#include "ZorbinDll.h"
#include <gtest/gtest.h>
#include <string>

using namespace zorbin;

namespace {

// A private copy of the library: its board table, mutex and event are named after its path,
// so other tests that load Zorbin.dll at the same time do not share this table.
std::string PrivateLibrary()
{
    char exe[MAX_PATH];
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    std::string dir = exe;
    dir.resize(dir.rfind('\\') + 1);
    std::string copyDir = dir + "zorbin_dll_test_copy";
    CreateDirectoryA(copyDir.c_str(), nullptr);
    std::string copy = copyDir + "\\Zorbin.dll";
    CopyFileA((dir + "Zorbin.dll").c_str(), copy.c_str(), FALSE);
    return copy;
}

struct Peer {
    HANDLE ready = nullptr, release = nullptr;
    PROCESS_INFORMATION pi{};
    std::string name;

    Peer(const char *how, const std::string &library)
    {
        name = "zorbin_test_peer_" + std::to_string(GetCurrentProcessId()) + "_" + how;
        ready = CreateEventA(nullptr, TRUE, FALSE, name.c_str());
        release = CreateEventA(nullptr, TRUE, FALSE, (name + "_release").c_str());
        std::string cmd = std::string("zorbin_peer.exe ") + how + " " + name + " \"" + library + "\"";
        STARTUPINFOA si{};
        si.cb = sizeof si;
        CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
    }
    ~Peer()
    {
        SetEvent(release);
        if (pi.hProcess) {
            WaitForSingleObject(pi.hProcess, 20000);
            CloseHandle(pi.hProcess);
            CloseHandle(pi.hThread);
        }
        CloseHandle(ready);
        CloseHandle(release);
    }
};

class DllTest : public testing::Test {
protected:
    void SetUp() override
    {
        SetEnvironmentVariableA(kov72::kSimulatorVariable, "boards=1");
        library = PrivateLibrary();
        ASSERT_TRUE(dll.Load(library.c_str()));
        ASSERT_EQ(0, dll.Attach());
    }
    void TearDown() override { dll.Detach(); }

    // Waits (bounded) until an exclusive attach of board 1 by this process goes through.
    void ExpectExclusiveAttachAfter(Peer &peer, bool release)
    {
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(peer.ready, 20000));
        DrvBoardInfo info{};
        EXPECT_EQ(0, dll.GetBoardInfo(0, 1, &info));
        EXPECT_EQ(1u, info.useCount);
        void *s = nullptr;
        ASSERT_EQ(0, dll.OpenSession(1, 1, &s));
        CompletionObject *c = nullptr;
        ASSERT_EQ(0, dll.CreateCompletion(s, 0, &c));
        EXPECT_EQ(1, dll.AttachBoard(s, 1, 0x20, c));
        EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(c->event, 300));
        if (release)
            SetEvent(peer.release);
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(c->event, 10000));
        EXPECT_EQ(0, c->result);
        EXPECT_EQ(0, dll.GetBoardInfo(0, 1, &info));
        EXPECT_EQ(1u, info.useCount);
        dll.FreeCompletion(s, c);
        dll.CloseSession(s, 0);
    }

    ZorbinDll dll;
    std::string library;
};

} // namespace

TEST_F(DllTest, ExportsCarryNoNames)
{
    EXPECT_EQ(nullptr, GetProcAddress(dll.module, "DrvAttach"));
    EXPECT_EQ(nullptr, GetProcAddress(dll.module, "DrvOpenSession"));
    for (int reserved : {29, 44, 74, 75, 104, 117}) {
        auto f = GetProcAddress(dll.module, MAKEINTRESOURCEA(reserved));
        ASSERT_NE(nullptr, f) << reserved;
    }
    for (int absent : {30, 38, 81, 92, 99})
        EXPECT_EQ(nullptr, GetProcAddress(dll.module, MAKEINTRESOURCEA(absent))) << absent;
}

TEST_F(DllTest, ExclusiveUseReleasedByAnotherProcessDetach)
{
    Peer peer("release", library);
    ExpectExclusiveAttachAfter(peer, true);
}

TEST_F(DllTest, ProcessThatEndsWithoutDetachDoesNotKeepTheBoard)
{
    Peer peer("die", library);
    ExpectExclusiveAttachAfter(peer, false);
}
