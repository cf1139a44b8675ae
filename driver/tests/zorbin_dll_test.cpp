// Zorbin.dll as other programs see it: ordinal-only exports, and the board table shared
// between processes, with exclusive use released by a detach or by the holder's end.
#include "Kov72Device.h"
#include "ZorbinDll.h"
#include "TestKit.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <vector>

using namespace zorbin;

namespace {

// A private copy of the library: its board table, mutex and event are named after its path,
// so other tests that load Zorbin.dll at the same time do not share this table.
std::string PrivateLibrary()
{
    std::string copy = qvtest::OutputPathWindows("Zorbin.dll");
    // FALSE lets the copy replace one left by an earlier run.
    CopyFileA(qvtest::BinaryPathWindows("Zorbin.dll").c_str(), copy.c_str(), FALSE);
    return copy;
}

// A second process that uses the same copy of the library. It is tied to the test by two
// manual-reset events, `ready` and `release`, whose names contain the process id so that parallel
// runs do not meet.
struct Peer {
    HANDLE ready = nullptr, release = nullptr;
    PROCESS_INFORMATION pi{};
    std::string name;

    Peer(const char *how, const std::string &library)
    {
        name = "zorbin_test_peer_" + std::to_string(GetCurrentProcessId()) + "_" + how;
        // Both events exist before the process is created, so their names are valid from its first
        // instruction on.
        ready = CreateEventA(nullptr, TRUE, FALSE, name.c_str());
        release = CreateEventA(nullptr, TRUE, FALSE, (name + "_release").c_str());
        // The child gets its mode, the event name and the library path. The path must be that of
        // the private copy, since the board table is named after it; the quotes keep a path with
        // spaces in one piece.
        std::string cmd = std::string("zorbin_peer.exe ") + how + " " + name + " \"" + library + "\"";
        STARTUPINFOA si{};
        si.cb = sizeof si;
        CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
    }
    ~Peer()
    {
        // Signalled before the wait, so that a child still holding on for it can end. If the
        // process was never created, pi is all zero and its handles are skipped.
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
        // Set before any peer is created: the child inherits the environment and so sees the same
        // simulated board.
        SetEnvironmentVariableA(kov72::kSimulatorVariable, "boards=1;speed=8");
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
        // The peer holds the board at this point, which is why the exclusive attach below stays
        // pending and does not complete within 300 ms.
        EXPECT_EQ(1u, info.useCount);
        void *s = nullptr;
        ASSERT_EQ(0, dll.OpenSession(1, 1, &s));
        CompletionObject *c = nullptr;
        ASSERT_EQ(0, dll.CreateCompletion(s, 0, &c));
        EXPECT_EQ(1, dll.AttachBoard(s, 1, 0x20, c));
        EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(c->event, 300));
        // Without the release the peer has to end by itself, and its end alone must let the
        // pending attach through.
        if (release)
            SetEvent(peer.release);
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(c->event, 10000));
        EXPECT_EQ(0, c->result);
        EXPECT_EQ(0, dll.GetBoardInfo(0, 1, &info));
        // 1 is this session's own use; a use left behind by the peer would make it 2.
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
        // The ordinal takes the place of the name pointer, which is how GetProcAddress looks up an
        // export that has no name.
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

TEST_F(DllTest, RecordsThroughTheOrdinals)
{
    void *s = nullptr;
    ASSERT_EQ(0, dll.OpenSession(1, 0x9, &s));
    ASSERT_EQ(0, dll.AttachBoard(s, 1, 0, nullptr));
    ASSERT_EQ(0, dll.Start(s, 0, 0, 0));
    ASSERT_EQ(0, dll.StreamControl(s, 6, 2, 0));
    // Both vectors keep their size and outlive the stop of the streams, because the library holds
    // pointers into them while it records.
    std::vector<BufferDescriptor> descs(32);
    std::vector<std::vector<uint8_t>> memory(32, std::vector<uint8_t>(0x8000));
    for (size_t i = 0; i < descs.size(); ++i) {
        descs[i].data = memory[i].data();
        descs[i].capacity = 0x8000;
        dll.ReadStream(s, 6, &descs[i]);
    }
    // Stream 7 starts only after stream 6 has its 32 empty buffers, so the first video data finds
    // room.
    ASSERT_EQ(0, dll.StreamControl(s, 7, 2, 0));
    CompletionObject *c = nullptr;
    ASSERT_EQ(0, dll.CreateCompletion(s, 0, &c));
    std::vector<uint8_t> es;
    DWORD start = GetTickCount();
    for (unsigned n = 0; GetTickCount() - start < 800; ++n) {
        void *got = nullptr;
        // Even turns use ordinal 50 and odd ones 51 on the same stream and completion, so a
        // difference between them would disturb the recording.
        auto release = n % 2 ? dll.ReleaseData51 : dll.ReleaseData;  // 50 and 51 are the same
        int32_t r = release(s, 6, &got, c);
        if (r == 1) {
            if (WaitForSingleObject(c->event, 200) != WAIT_OBJECT_0) {
                dll.CancelCompletion(s, c);
                continue;
            }
            r = c->result;
        }
        if (r != 0 || !got)
            continue;
        auto *b = static_cast<BufferDescriptor *>(got);
        // Copied before ReadStream gives the buffer back to be filled again.
        es.insert(es.end(), b->data, b->data + b->length);
        dll.ReadStream(s, 6, b);
    }
    EXPECT_EQ(0, dll.StreamControl(s, 7, 1, 0x80));
    EXPECT_EQ(0, dll.StreamControl(s, 6, 1, 0));
    EXPECT_EQ(0, dll.Stop(s, 0));
    dll.FreeCompletion(s, c);
    EXPECT_EQ(0, dll.DetachBoard(s));
    EXPECT_EQ(0, dll.CloseSession(s, 0));
    // The comparison below reads four bytes from the start, so the data must be at least that
    // long.
    ASSERT_GT(es.size(), 4u);
    // These are MPEG video start codes: the recording must open with a sequence header (B3), and
    // each picture begins with 00 00 01 00.
    const uint8_t sequence[4] = {0, 0, 1, 0xB3}, picture[4] = {0, 0, 1, 0};
    EXPECT_TRUE(std::equal(sequence, sequence + 4, es.begin()));
    size_t pictures = 0;
    // Moving one byte on after a match keeps the search from finding the same picture again.
    for (auto it = es.begin(); (it = std::search(it, es.end(), picture, picture + 4)) != es.end(); ++it)
        ++pictures;
    EXPECT_GT(pictures, 10u);
}
