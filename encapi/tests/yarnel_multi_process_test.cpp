#include "ClientTable.h"
#include "YarnelFixture.h"
#include "TestKit.h"
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string PeerPath()
{
    return qvtest::TestPathWindows("yarnel_peer.exe");
}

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
    fake->boardFlags = {zorbin::kBoardEncoder, zorbin::kBoardEncoder, zorbin::kBoardEncoder,
                        zorbin::kBoardEncoder};
    uint32_t h = NewClient();
    HANDLE peer = StartPeer("probe " + std::to_string(h));
    ASSERT_NE(nullptr, peer);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(peer, 30000));
    DWORD code = 99;
    GetExitCodeProcess(peer, &code);
    CloseHandle(peer);
    EXPECT_EQ(0u, code)
        << "calls of the other process that were accepted (50: its own client failed)";
    int state = 0;
    ASSERT_EQ(0, ENC_Get_Status(h, &state));
    EXPECT_EQ(3, state);
    // Our callbacks are still ours: terminating reports through them.
    StatusLog::Clear();
    EXPECT_EQ(0, ENC_Terminate(h));
    EXPECT_EQ(std::vector<uint32_t>{1}, StatusLog::Codes(1));
}

TEST_F(YarnelTest, AKilledClientsSlotIsReclaimed)
{
    fake->boardFlags = {zorbin::kBoardEncoder, zorbin::kBoardEncoder, zorbin::kBoardEncoder,
                        zorbin::kBoardEncoder};
    const std::string folder = qvtest::OutputPathWindows("");
    HANDLE peers[2];
    std::string files[2];
    int held[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        files[i] = folder + "yarnel_hold_" + std::to_string(GetCurrentProcessId()) + "_" +
                   std::to_string(i) + ".txt";
        DeleteFileA(files[i].c_str());
        peers[i] = StartPeer("hold \"" + files[i] + "\"");
        ASSERT_NE(nullptr, peers[i]);
    }
    for (int i = 0; i < 2; ++i) {
        qvtest::WaitUntil(
            [&] {
                std::ifstream in(files[i]);
                return bool(in >> held[i]);
            },
            30000, 50);
        ASSERT_GT(held[i], 0);
    }
    EXPECT_NE(held[0], held[1]);
    EXPECT_EQ(2u, ClientCount());
    uint32_t mine = NewClient();
    EXPECT_EQ(3u, ClientCount());
    EXPECT_EQ(1, ENC_Terminate(held[0]));  // not ours
    TerminateProcess(peers[0], 9);
    WaitForSingleObject(peers[0], 10000);
    // The dead owner's slot comes back: its handle can be initialised here, the count follows.
    EXPECT_EQ(0, ENC_Initialize(held[0])) << ENC_Get_Last_Error(held[0]);
    EXPECT_EQ(3u, ClientCount());
    TerminateProcess(peers[1], 9);
    WaitForSingleObject(peers[1], 10000);
    int id = 0;
    ASSERT_EQ(0, ENC_GET_ID(&id));  // reclaims the second dead owner's slot
    EXPECT_EQ(2u, ClientCount());
    ENC_Terminate(held[0]);
    ENC_Terminate(mine);
    EXPECT_EQ(0u, ClientCount());
    for (int i = 0; i < 2; ++i) {
        CloseHandle(peers[i]);
        DeleteFileA(files[i].c_str());
    }
}

// Clients of two programs (two roles of the peer, each with its own callbacks), four processes of
// each, running the whole client life at once: no slot passes between processes while its holder
// uses it, so no process runs a callback of the other or for a handle it does not hold, none
// faults, and every failed initialisation leaves its error to read.
TEST_F(YarnelTest, ClientsOfSeveralProcessesKeepTheirOwnSlots)
{
    std::vector<HANDLE> peers;
    for (int i = 0; i < 8; ++i) {
        HANDLE p = StartPeer("loop " + std::to_string(i % 2) + " 4000");
        ASSERT_NE(nullptr, p);
        peers.push_back(p);
    }
    for (size_t i = 0; i < peers.size(); ++i) {
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(peers[i], 60000));
        DWORD code = 99;
        GetExitCodeProcess(peers[i], &code);
        CloseHandle(peers[i]);
        EXPECT_EQ(0u, code) << "peer " << i
                            << " (70: a foreign callback ran, 71: a failure without its error)";
    }
    EXPECT_EQ(0u, ClientCount());
}

// Processes that exit holding a handle, never initialised or terminated but not released, leave
// their slots for the next taker: more of them than the table has slots still leave handles to
// take here.
TEST_F(YarnelTest, SlotsOfExitedProcessesComeBack)
{
    const int kExits = kClientSlots + 8;
    for (int started = 0; started < kExits;) {
        std::vector<HANDLE> batch;
        for (int i = 0; i < 8 && started < kExits; ++i, ++started) {
            HANDLE p = StartPeer(started % 2 ? "leave-terminated" : "leave-id");
            ASSERT_NE(nullptr, p);
            batch.push_back(p);
        }
        for (HANDLE p : batch) {
            ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(p, 30000));
            DWORD code = 99;
            GetExitCodeProcess(p, &code);
            CloseHandle(p);
            EXPECT_EQ(0u, code) << "the peer could not take its handle";
        }
    }
    int id = 0;
    ASSERT_EQ(0, ENC_GET_ID(&id));
    EXPECT_EQ(0, ENC_Initialize(id)) << ENC_Get_Last_Error(id);
    EXPECT_EQ(1u, ClientCount());
    EXPECT_EQ(0, ENC_Terminate(id));
    EXPECT_EQ(0u, ClientCount());
}
