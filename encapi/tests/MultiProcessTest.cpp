/*
 * Checks that clients in the shared client table belong to the process that created them, by
 * running yarnel_peer.exe as a second process. One test lets the peer act on a live client of this
 * process and expects every call to be refused; the other kills a peer that holds a client and
 * takes over its handle. Both processes must open the same table, whose name StartPeer passes on
 * through the environment.
 */
#include "ClientTable.h"
#include "YarnelFixture.h"
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

std::string PeerPath()
{
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string s = self;
    // Without a backslash, npos + 1 wraps to 0 and the bare file name remains.
    return s.substr(0, s.find_last_of('\\') + 1) + "yarnel_peer.exe";
}

// Returns the process handle, which the caller must close, or null on failure. The variable is set
// first because the child inherits the environment as it is at creation.
HANDLE StartPeer(const std::string &args)
{
    SetEnvironmentVariableA("YARNEL_TEST_TABLE", TestTableName().c_str());
    std::string cmd = "\"" + PeerPath() + "\" " + args;
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return nullptr;
    CloseHandle(pi.hThread);
    return pi.hProcess;
}

uint32_t ClientCount()
{
    ClientTable::Lock lock(Table());
    return Table().Slot(0)->clientCount;
}

}  // namespace

TEST_F(YarnelTest, AnotherProcessCannotTouchALiveClient)
{
    fake->boardFlags = {kBoardEncoder, kBoardEncoder, kBoardEncoder, kBoardEncoder};
    uint32_t h = NewClient();
    HANDLE peer = StartPeer("probe " + std::to_string(h));
    ASSERT_NE(nullptr, peer);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(peer, 30000));
    // The peer's exit code is its count of accepted calls, so the start value must not be 0, which
    // means success.
    DWORD code = 99;
    GetExitCodeProcess(peer, &code);
    CloseHandle(peer);
    EXPECT_EQ(0u, code) << "calls of the other process that were accepted (50: its own client failed)";
    int state = 0;
    ASSERT_EQ(0, ENC_Get_Status(h, &state));
    EXPECT_EQ(3, state);
    // Our callbacks are still ours: terminating reports through them.
    StatusLog::codes.clear();
    EXPECT_EQ(0, ENC_Terminate(h));
    EXPECT_EQ(std::vector<uint32_t>{1}, StatusLog::codes);
}

TEST_F(YarnelTest, AKilledClientsSlotIsReclaimed)
{
    fake->boardFlags = {kBoardEncoder, kBoardEncoder, kBoardEncoder, kBoardEncoder};
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    std::string file = std::string(folder) + "yarnel_hold_" + std::to_string(GetCurrentProcessId()) + ".txt";
    // A leftover file would be read as the new peer's handle.
    DeleteFileA(file.c_str());
    HANDLE peer = StartPeer("hold \"" + file + "\"");
    ASSERT_NE(nullptr, peer);
    int held = 0;
    for (int waited = 0; waited < 30000 && !held; waited += 50) {
        std::ifstream in(file);
        if (!(in >> held))
            Sleep(50);
    }
    ASSERT_GT(held, 0);
    EXPECT_EQ(1u, ClientCount());
    uint32_t mine = NewClient();
    EXPECT_EQ(2u, ClientCount());
    EXPECT_EQ(1, ENC_Terminate(held));  // not ours
    TerminateProcess(peer, 9);
    // TerminateProcess returns before the process is gone, and the slot can be reclaimed only from
    // a dead owner.
    WaitForSingleObject(peer, 10000);
    CloseHandle(peer);
    // The dead owner's slot comes back: its handle can be initialised here, the count follows.
    EXPECT_EQ(0, ENC_Initialize(held)) << ENC_Get_Last_Error(held);
    EXPECT_EQ(2u, ClientCount());
    ENC_Terminate(held);
    ENC_Terminate(mine);
    EXPECT_EQ(0u, ClientCount());
    DeleteFileA(file.c_str());
}
