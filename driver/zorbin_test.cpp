/*
 * Drives the driver's exported calls, and a few of its classes directly, against simulated boards,
 * and checks results, registers, board logs and recorded streams. The simulator is set up through
 * an environment variable, so a SimCard has to exist before the driver attaches; declared first,
 * it is also destroyed last, after the session is closed and the driver detached. Attached opens a
 * session on board 1 and Started also starts it; streams, requests and completions then work on
 * that session. Recorded video is saved to a file and judged by ffprobe and ffmpeg, run through
 * /bin/sh under Wine. The environment variable, the ini files and the output file names are shared
 * by the whole process, so tests that change settings put them back.
 */
#include "EncodeParams.h"
#include "VorlCodec.h"
#include "VorlSession.h"
#include "Kov72Device.h"
#include "SimBoard.h"
#include "ZorbinExports.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace zorbin;

namespace {

// One simulated card configuration for the life of a test.
class SimCard {
public:
    explicit SimCard(const char *settings)
    {
        // Both ends of the object's life reset the boards, so registers, logs and use counts of
        // one configuration do not carry over into the next. This matters in the tests that build
        // a new card for each table row.
        kov72::ResetSimBoards();
        SetEnvironmentVariableA(kov72::kSimulatorVariable, settings);
    }
    ~SimCard()
    {
        kov72::ResetSimBoards();
        // A null value deletes the variable. Without it DrvAttach returns 42, as the board tests
        // below expect.
        SetEnvironmentVariableA(kov72::kSimulatorVariable, nullptr);
    }
};

// The attach result is stored and not asserted, because some tests expect the attach to fail.
// Tests that need a working board must check it themselves before they go on.
struct Attached {
    Sess *s = nullptr;
    int32_t attach = -1;
    Attached(uint32_t mode, uint32_t option, uint32_t flags = 0)
    {
        EXPECT_EQ(0, DrvAttach());
        EXPECT_EQ(0, DrvOpenSession(mode, option, &s));
        // Without a completion the call gives its final result directly. With one it can return 1
        // and finish later, as the tests of exclusive use show.
        attach = DrvAttachBoard(s, 1, flags, nullptr);
    }
    ~Attached()
    {
        // The session stays null when opening failed. It is closed before the driver is detached,
        // which also gives up its board.
        if (s)
            DrvCloseSession(s, 0);
        DrvDetach();
    }
};

// A session of the given mode attached to board 1 and started.
struct Started : Attached {
    // Holds the attach result when the attach already failed, so one check of start against 0
    // covers both steps.
    int32_t start;
    Started(uint32_t mode, uint32_t option) : Attached(mode, option)
    {
        start = attach == 0 ? DrvStart(s, 0, 0, 0) : attach;
    }
};

// An event request (type 4) waiting on a control stream with a manual-reset completion.
struct EventWaiter {
    Sess *s;
    CompletionObject *c = nullptr;
    RequestBlock *r = nullptr;
    EventWaiter(Sess *session, uint32_t stream, int32_t event) : s(session)
    {
        // A manual-reset event stays signalled after a successful wait, so Wait can be called
        // again on the same completion and still succeed.
        DrvCreateCompletion(s, 0x1, &c);
        DrvCreateRequest(s, stream, &r, nullptr);
        r->type = 4;
        r->args[0] = uint32_t(event);
    }
    int32_t Submit() { return DrvSubmitRequest(s, r, c); }
    bool Wait(DWORD ms) { return WaitForSingleObject(c->event, ms) == WAIT_OBJECT_0; }
    // Takes a byte offset into the event data: the event number is at 0, the data words begin at 8
    // and the text words at 264. Copying with memcpy avoids any assumption about the alignment of
    // the data.
    uint32_t Word(size_t offset) const
    {
        uint32_t v;
        memcpy(&v, r->data + offset, 4);
        return v;
    }
    // An explicit call and not a destructor, because both frees need the open session. It has to
    // run before the session closes; the test that closes the session under a waiter leaves it
    // out.
    void Free()
    {
        DrvFreeRequest(s, r);
        DrvFreeCompletion(s, c);
    }
};

// Client buffers of 32 KB handed to stream 6.
struct ClientBuffers {
    // The driver is given the addresses of these descriptors and of their memory. Both vectors
    // therefore get their final size in the constructor, and the object has to outlive the run of
    // stream 6.
    std::vector<BufferDescriptor> descs;
    std::vector<std::vector<uint8_t>> memory;
    ClientBuffers(Sess *s, size_t count) : descs(count), memory(count, std::vector<uint8_t>(0x8000))
    {
        for (size_t i = 0; i < count; ++i) {
            descs[i].data = memory[i].data();
            descs[i].capacity = 0x8000;
            DrvReadStream(s, 6, &descs[i]);
        }
    }
};

// Declared early for RunCapture. The definitions stand in a later unnamed namespace, which is the
// same namespace within one source file.
std::string UnixPath(const char *name);
std::string WindowsPath(const std::string &unixPath);
std::vector<uint8_t> Load(const std::string &unixPath);

// Runs a Linux command through /bin/sh with its output in a file, and returns that output.
std::string RunCapture(const std::string &cmd)
{
    std::string out = UnixPath("zorbin_test_output.txt");
    // A Linux child is not waitable under Wine: the output ends with a marker line instead.
    std::string line = "/bin/sh -c \"" + cmd + " > " + out + ".part 2>&1; echo @done >> " + out +
                       ".part; mv " + out + ".part " + out + "\"";
    std::string win = WindowsPath(out);
    // A result left by an earlier call would end the wait below at once. The shell writes to a
    // .part file and renames it when the command is done, so the final name appears only with
    // complete content.
    DeleteFileA(win.c_str());
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // CreateProcessA may write into its command line, so it gets a modifiable, null-terminated
    // copy.
    std::vector<char> text(line.begin(), line.end());
    text.push_back(0);
    if (!CreateProcessA(nullptr, text.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return "launch failed";
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    // Waits at most 600 * 100 ms, one minute. After a timeout Load finds no file and the caller
    // gets an empty string, without even the @done marker.
    for (int i = 0; i < 600 && GetFileAttributesA(win.c_str()) == INVALID_FILE_ATTRIBUTES; ++i)
        Sleep(100);
    std::vector<uint8_t> output = Load(out);
    return std::string(output.begin(), output.end());
}

} // namespace

TEST(Interface, ReservedOrdinalsAndDefaultPicture)
{
    EXPECT_EQ(5, DrvReserved29(1, 2, 3));
    EXPECT_EQ(5, DrvReserved44(1, 2, 3, 4, 5));
    EXPECT_EQ(5, DrvReserved74(1, 2));
    EXPECT_EQ(5, DrvReserved104(1, 2, 3, 4, 5));
    EXPECT_EQ(0, TunerSetVideoConfirmInfo(1, 2, 3));
    uint32_t w[15];
    // Word 0 is a mask of the wanted values. Mask 3 leaves word 3 at the fill pattern, while 0x3F
    // replaces words 3, 4 and 6 with defaults. Bit 0x1 without 0x2 is refused with 18.
    memset(w, 0xEE, sizeof w);
    w[0] = 3;
    EXPECT_EQ(0, DrvGetDefaultPictureParams(0, w));
    EXPECT_EQ(0xEEEEEEEEu, w[3]);
    w[0] = 0x3F;
    w[1] = 1;
    w[2] = 8;
    EXPECT_EQ(0, DrvGetDefaultPictureParams(0, w));
    EXPECT_EQ(128u, w[3]);
    EXPECT_EQ(68u, w[4]);
    EXPECT_EQ(63u, w[6]);
    w[0] = 1;
    EXPECT_EQ(18, DrvGetDefaultPictureParams(0, w));
}

TEST(Boards, NoCardAndAttachFaults)
{
    SetEnvironmentVariableA(kov72::kSimulatorVariable, nullptr);
    EXPECT_EQ(42, DrvAttach());
    struct { const char *settings; int32_t expected; } cases[] = {
        {"fault=nodevice", 42}, {"fault=count", 2}, {"fault=flags", 2}};
    for (auto &c : cases) {
        // A fresh card per row, so one fault does not affect the next. A failed attach has nothing
        // to undo, hence no DrvDetach here.
        SimCard card(c.settings);
        EXPECT_EQ(c.expected, DrvAttach()) << c.settings;
    }
}

TEST(Boards, ValidateSwitchAttachesWithoutTable)
{
    SetEnvironmentVariableA(kov72::kSimulatorVariable, nullptr);
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string ini = path;
    // Keeps the program's file name and swaps the extension, for example C:\\bin\\test.exe becomes
    // test.ini. Because the name has no directory, the profile functions look for it in the
    // Windows directory.
    ini = ini.substr(ini.rfind('\\') + 1);
    ini = ini.substr(0, ini.rfind('.') + 1) + "ini";
    ASSERT_TRUE(WritePrivateProfileStringA("Options", "Validate", "1", ini.c_str()));
    EXPECT_EQ(0, DrvAttach());
    DrvBoardInfo info{};
    // The driver is attached but has no board table, so asking for board 1 fails, and so does
    // attaching a session to it. Opening and closing a session still work.
    EXPECT_EQ(2, DrvGetBoardInfo(0, 1, &info));
    Sess *s;
    ASSERT_EQ(0, DrvOpenSession(1, 1, &s));
    EXPECT_EQ(18, DrvAttachBoard(s, 1, 0, nullptr));
    DrvCloseSession(s, 0);
    EXPECT_EQ(0, DrvDetach());
    // A null value removes the key. The attach that follows must fail again, which shows that the
    // switch is read at each attach and that later tests are not affected.
    WritePrivateProfileStringA("Options", "Validate", nullptr, ini.c_str());
    EXPECT_EQ(42, DrvAttach());
}

TEST(Boards, TableCountsInfoAndExclusiveUse)
{
    SimCard card("boards=2;flags=0x8004000");
    ASSERT_EQ(0, DrvAttach());
    DrvBoardCount count{{7, 1, 8}, 0};
    EXPECT_EQ(0, DrvGetBoardCount(0, &count));
    EXPECT_EQ(2u, count.count);
    DrvBoardInfo info{};
    EXPECT_EQ(0, DrvGetBoardInfo(0, 1, &info));
    EXPECT_EQ(0x8000000u, info.flags);  // 0x4000 hides the tuner-unit bits
    EXPECT_EQ(1u, info.one);
    // Board numbers start at 1. With two boards 1 and 2 are valid, while 0, 3 and the largest
    // value are refused.
    for (uint32_t bad : {0u, 3u, 0xFFFFFFFFu})
        EXPECT_EQ(18, DrvGetBoardInfo(0, bad, &info)) << bad;

    Sess *a, *b;
    ASSERT_EQ(0, DrvOpenSession(1, 1, &a));
    ASSERT_EQ(0, DrvOpenSession(1, 1, &b));
    // The two refused attaches must leave the session without a board; otherwise the exclusive
    // attach after them would give 9.
    EXPECT_EQ(18, DrvAttachBoard(a, 0, 0, nullptr));
    EXPECT_EQ(18, DrvAttachBoard(a, 3, 0, nullptr));
    EXPECT_EQ(0, DrvAttachBoard(a, 1, 0x20, nullptr));
    EXPECT_EQ(9, DrvAttachBoard(a, 2, 0, nullptr));  // the session already has a board
    CompletionObject *c;
    ASSERT_EQ(0, DrvCreateCompletion(b, 0, &c));
    // Board 1 is held exclusively by session a, so this attach is only queued and returns 1. The
    // short wait shows it pending, and the detach of a completes it.
    EXPECT_EQ(1, DrvAttachBoard(b, 1, 0, c));
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(c->event, 200));
    EXPECT_EQ(0, DrvDetachBoard(a));
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(c->event, 5000));
    EXPECT_EQ(0, c->result);
    EXPECT_EQ(0, DrvGetBoardInfo(0, 1, &info));
    // One user is left, session b: the detach took a off the count and the waiting attach put b
    // on.
    EXPECT_EQ(1u, info.useCount);
    DrvFreeCompletion(b, c);
    DrvCloseSession(a, 0);
    DrvCloseSession(b, 0);
    // Session b was closed without a detach of its own, so closing a session has to release its
    // board.
    EXPECT_EQ(0, DrvGetBoardInfo(0, 1, &info));
    EXPECT_EQ(0u, info.useCount);
    DrvDetach();
}

TEST(Sessions, LimitSerialsAndCancelledAttach)
{
    SimCard card("1");
    ASSERT_EQ(0, DrvAttach());
    std::vector<Sess *> open(32);
    for (auto &s : open)
        ASSERT_EQ(0, DrvOpenSession(1, 3, &s));
    Sess *extra;
    // The limit is 32 open sessions, and closing one makes room for exactly the next open.
    EXPECT_EQ(9, DrvOpenSession(1, 3, &extra));
    DrvCloseSession(open.back(), 0);
    open.pop_back();
    ASSERT_EQ(0, DrvOpenSession(1, 3, &extra));
    open.push_back(extra);

    RequestBlock *r1, *r2;
    DrvCreateRequest(open[0], 4, &r1, nullptr);
    DrvCreateRequest(open[0], 4, &r2, nullptr);
    uint32_t last = 0;
    DrvGetLastRequestSerial(open[0], &last);
    // Serials count up from 1 within the session, and the last serial asked for above is that of
    // the newest request.
    EXPECT_EQ(1u, r1->serial);
    EXPECT_EQ(2u, r2->serial);
    EXPECT_EQ(2u, last);
    DrvFreeRequest(open[0], r1);
    DrvFreeRequest(open[0], r2);

    // An exclusive holder; a cancelled waiting attach is not attached by the later release.
    ASSERT_EQ(0, DrvAttachBoard(open[0], 1, 0x20, nullptr));
    CompletionObject *c;
    DrvCreateCompletion(open[1], 0, &c);
    EXPECT_EQ(1, DrvAttachBoard(open[1], 1, 0, c));
    // The first cancel removes the waiting attach. The second finds nothing to cancel and returns
    // 3.
    EXPECT_EQ(0, DrvCancelCompletion(open[1], c));
    EXPECT_EQ(3, DrvCancelCompletion(open[1], c));
    DrvDetachBoard(open[0]);
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(c->event, 300));
    DrvBoardInfo info{};
    DrvGetBoardInfo(0, 1, &info);
    // The cancelled session must not have taken the board when the holder let go, neither by
    // signalling its completion nor by raising the use count.
    EXPECT_EQ(0u, info.useCount);
    DrvFreeCompletion(open[1], c);
    for (Sess *s : open)
        DrvCloseSession(s, 0);
    DrvDetach();
}

TEST(Requests, DispatchResultsMatchingAndRegisterOffsets)
{
    SimCard card("1");
    Attached a(1, 3);
    ASSERT_EQ(0, a.attach);
    struct { uint32_t type; int32_t expected; } cases[] = {{0x1D, 5}, {0x30, 13}, {6, 0}};
    for (auto &c : cases) {
        RequestBlock *r;
        DrvCreateRequest(a.s, 4, &r, nullptr);
        r->type = c.type;
        EXPECT_EQ(c.expected, DrvSubmitRequest(a.s, r, nullptr)) << c.type;
        DrvFreeRequest(a.s, r);
    }
    // Two async requests: each completion receives its own request.
    CompletionObject *c1, *c2;
    RequestBlock *r1, *r2;
    DrvCreateCompletion(a.s, 0, &c1);
    DrvCreateCompletion(a.s, 0, &c2);
    DrvCreateRequest(a.s, 4, &r1, nullptr);
    DrvCreateRequest(a.s, 4, &r2, nullptr);
    RequestBlock *got1 = nullptr, *got2 = nullptr;
    // The slot has to be set before the submit, since the driver stores the finished request's
    // address through it from then on.
    c1->slot = &got1;
    c2->slot = &got2;
    r1->type = 6;
    r2->type = 0x30;
    // Submitted in the opposite order to the completions' creation, so matching by order of
    // arrival would swap got1 and got2. The failure code 13 is read from the request itself.
    EXPECT_EQ(1, DrvSubmitRequest(a.s, r2, c2));
    EXPECT_EQ(1, DrvSubmitRequest(a.s, r1, c1));
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(c1->event, 5000));
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(c2->event, 5000));
    EXPECT_EQ(r1, got1);
    EXPECT_EQ(r2, got2);
    EXPECT_EQ(13, r2->result);
    DrvFreeRequest(a.s, r1);
    DrvFreeRequest(a.s, r2);
    DrvFreeCompletion(a.s, c1);
    DrvFreeCompletion(a.s, c2);

    uint32_t pairs[4] = {0x104, 0x1234, 0x200, 0};
    uint32_t n = 0;
    // Takes pairs of register offset and value. As used here, DrvGetCodecBuffer writes the values
    // to the registers and DrvSetCodecBuffer reads them back: 0x1234 goes out, the array is
    // cleared, and the second call restores 0x1234.
    EXPECT_EQ(0, DrvGetCodecBuffer(a.s, 1, pairs, &n));
    EXPECT_EQ(1u, n);
    pairs[1] = 0;
    EXPECT_EQ(0, DrvSetCodecBuffer(a.s, 1, pairs, &n));
    EXPECT_EQ(0x1234u, pairs[1]);
    EXPECT_EQ(18, DrvSetCodecBuffer(a.s, 2, pairs, &n));   // offset 0x200 is outside the window
    EXPECT_EQ(18, DrvGetCodecBuffer(a.s, 2, pairs, &n));
}

TEST(Requests, CloseWakesWaiters)
{
    SimCard card("1");
    ASSERT_EQ(0, DrvAttach());
    Sess *s;
    ASSERT_EQ(0, DrvOpenSession(1, 3, &s));
    ASSERT_EQ(0, DrvAttachBoard(s, 1, 0, nullptr));
    EventWaiter any(s, 1, -1);
    EXPECT_EQ(1, any.Submit());
    EXPECT_FALSE(any.Wait(100));
    HANDLE event = any.c->event;
    HANDLE copy;
    // The copy keeps the event object alive whatever closing the session does to the completion
    // and its handle.
    DuplicateHandle(GetCurrentProcess(), event, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS);
    DrvCloseSession(s, 0);
    // A zero timeout, because the waiter has to be woken before DrvCloseSession returns.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(copy, 0));
    CloseHandle(copy);
    DrvDetach();
}

TEST(Codec, AttachAndStartFaults)
{
    // Option 0x1 runs the restart and the field-synchronised enable after the start.
    struct { const char *settings; uint32_t option; int32_t attach, start; } cases[] = {
        {"fault=window0", 0x9, 20, 0}, {"fault=buffer0", 0x9, 20, 0}, {"fault=enable", 0x9, 2, 0},
        {"fault=mode", 0x9, 0, 19}, {"fault=nack", 0x9, 0, 19}, {"fault=claim", 0x9, 0, 19},
        {"1", 0x9, 0, 0}, {"1", 0x1, 0, 0}, {"flags=0x8002000", 0x1, 0, 0},
        {"flags=0x8002000;fault=field", 0x1, 0, 19}};
    // The row with flags=0x8002000 and no fault starts normally, so the 19 in the last row comes
    // from the field fault and not from the flags.
    for (auto &c : cases) {
        SimCard card(c.settings);
        Attached a(1, c.option);
        EXPECT_EQ(c.attach, a.attach) << c.settings;
        if (a.attach == 0) {
            // The unsigned difference stays right even when the tick counter wraps between the two
            // readings. The limit checks that a fault ends in an error and not in an endless wait.
            DWORD t = GetTickCount();
            EXPECT_EQ(c.start, DrvStart(a.s, 0, 0, 0)) << c.settings;
            EXPECT_LT(GetTickCount() - t, 20000u) << c.settings;
        }
    }
}

TEST(Codec, DetectVideoInput)
{
    struct { const char *settings; int32_t result; uint32_t input; } cases[] = {
        {"inputs=5,6,8", 0, 5}, {"inputs=6", 0, 6}, {"inputs=none", 41, 0}};
    for (auto &c : cases) {
        SimCard card(c.settings);
        Started a(1, 0x9);
        ASSERT_EQ(0, a.start);
        uint32_t out[15];
        // Word 2 has to be written in every row. When no input is found it becomes 0, and an
        // untouched word would still show the fill pattern.
        memset(out, 0xEE, sizeof out);
        EXPECT_EQ(c.result, DrvDetectVideoInput(a.s, out)) << c.settings;
        EXPECT_EQ(c.input, out[2]) << c.settings;
    }
}

namespace {

// The two time stamp lists grow together, so equal indexes belong to the same buffer. They can be
// shorter than the number of buffers.
struct Recording {
    std::vector<uint8_t> es;
    std::vector<int64_t> pts, dts;  // of the buffers that carry a time stamp
    unsigned buffers = 0;
    bool ended = false;
};

// Records through the ordinal interface: buffers handed to stream 6, encoding started on
// stream 7, filled buffers taken for `ms` of (simulated) time, then an async stop.
Recording Record(Sess *s, const VideoEncodeBlock &params, DWORD ms)
{
    Recording rec;
    VideoEncodeBlock p = params;
    EXPECT_EQ(0, DrvSetVideoEncodeParams(s, &p));
    EXPECT_EQ(0, DrvStreamControl(s, 6, 2, 0));
    // Stream 6 runs and has its buffers before stream 7 starts encoding, so the first data already
    // has somewhere to go.
    ClientBuffers buffers(s, 64);
    EXPECT_EQ(0, DrvStreamControl(s, 7, 2, 0));
    CompletionObject *c;
    DrvCreateCompletion(s, 0, &c);
    RequestBlock *stop = nullptr;
    DWORD start = GetTickCount();
    bool stopping = false;
    // Ten seconds beyond the recording time bound the loop, so a stop that makes no progress ends
    // in a failed check and not in a hang.
    while (GetTickCount() - start < ms + 10000) {
        if (!stopping && rec.ended)
            break;  // a frame limit ended the stream
        if (!stopping && GetTickCount() - start >= ms) {
            // The stop has to be asynchronous: stream 7 can finish only while this loop keeps
            // taking filled buffers and handing them back. A blocking stop here would halt that
            // flow.
            DrvCreateRequest(s, 7, &stop, nullptr);
            stop->type = 8;
            stop->args[0] = 7;
            stop->args[1] = 1;
            CompletionObject *sc;
            DrvCreateCompletion(s, 0x1, &sc);
            EXPECT_EQ(1, DrvSubmitRequest(s, stop, sc));
            stopping = true;
            // The stop's completion is parked in this field of c, so the code after the loop can
            // wait for it and free it.
            c->reserved = uintptr_t(sc);
        }
        void *got = nullptr;
        int32_t r = DrvReleaseData(s, 6, &got, c);
        if (r == 1) {
            if (WaitForSingleObject(c->event, 200) != WAIT_OBJECT_0) {
                // A timed-out wait must be cancelled before c is used again in the next round.
                // Once the last buffer has been seen, a quiet 200 ms means that nothing more is
                // coming.
                DrvCancelCompletion(s, c);
                if (rec.ended)
                    break;
                continue;
            }
            r = c->result;
        }
        if (r != 0 || !got)
            continue;
        auto *b = static_cast<BufferDescriptor *>(got);
        // The bytes are copied out first, because DrvReadStream below gives the same memory back
        // for new data.
        rec.es.insert(rec.es.end(), b->data, b->data + b->length);
        if (b->pts != kNoTimeStamp) {
            rec.pts.push_back(b->pts);
            rec.dts.push_back(b->dts);
        }
        ++rec.buffers;
        // Flag 2 marks the final buffer of the stream. During a requested stop the loop still goes
        // on until a wait times out.
        if (b->flags & 2)
            rec.ended = true;
        DrvReadStream(s, 6, b);
    }
    if (stop) {
        auto *sc = reinterpret_cast<CompletionObject *>(uintptr_t(c->reserved));
        // The stop must be finished before its request and completion are freed.
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(sc->event, 10000));
        EXPECT_EQ(0, stop->result);
        DrvFreeRequest(s, stop);
        DrvFreeCompletion(s, sc);
    }
    // No stop was requested when a frame limit ended the stream first, so stream 7 is still
    // stopped here.
    if (!stop) {
        EXPECT_EQ(0, DrvStreamControl(s, 7, 1, 0x80));
    }
    // Stream 6 is stopped after stream 7 and before the client buffers go out of scope at the end
    // of this function.
    DrvStreamControl(s, 6, 1, 0);
    DrvFreeCompletion(s, c);
    return rec;
}

std::string Probe(const std::string &file, const char *entries)
{
    // The output format gives plain key=value lines without section headers, which the tests
    // search for as text.
    return RunCapture("/usr/bin/ffprobe -v error -show_entries " + std::string(entries) +
                      " -of default=noprint_wrappers=1 " + file);
}

std::string UnixPath(const char *name)
{
    char dir[1024] = {};
    GetEnvironmentVariableA("QV_BIN_DIR", dir, sizeof dir);
    // An unset variable leaves the zeroed buffer untouched, and the files then go to /tmp.
    return std::string(dir[0] ? dir : "/tmp") + "/" + name;
}

std::string WindowsPath(const std::string &unixPath)
{
    // Wine maps drive Z: to the root of the Linux file system, so /tmp/a.m2v becomes
    // Z:\\tmp\\a.m2v.
    std::string win = "Z:" + unixPath;
    for (char &ch : win)
        if (ch == '/')
            ch = '\\';
    return win;
}

std::vector<uint8_t> Load(const std::string &unixPath)
{
    // A file that cannot be opened gives an empty vector, which callers notice through their size
    // or text checks.
    std::vector<uint8_t> data;
    if (FILE *f = fopen(WindowsPath(unixPath).c_str(), "rb")) {
        uint8_t buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0)
            data.insert(data.end(), buf, buf + n);
        fclose(f);
    }
    return data;
}

void Save(const std::string &unixPath, const std::vector<uint8_t> &data)
{
    FILE *f = fopen(WindowsPath(unixPath).c_str(), "wb");
    // ASSERT_TRUE returns from Save alone; the calling test goes on and fails at its own later
    // checks.
    ASSERT_TRUE(f);
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
}

} // namespace

TEST(Encoding, RecordsMpegThatFfprobeReads)
{
    SimCard card("speed=4");
    Started a(1, 0x9);
    ASSERT_EQ(0, a.start);
    // expect: further ffprobe lines the parameters must produce (aspect 48 = 16:9, 4000 x 400 bit/s).
    struct { const char *name; uint32_t type; uint16_t w, h; const char *codec, *profile;
             std::vector<std::string> expect; } cases[] = {
        {"zorbin_mpeg2.m2v", 2, 720, 480, "mpeg2video", "Main", {"display_aspect_ratio=16:9", "level=8"}},
        {"zorbin_mpeg1.m1v", 1, 352, 240, "mpeg1video", nullptr, {"bit_rate=1600000"}}};
    for (auto &c : cases) {
        VideoEncodeBlock p{};
        // The mask names the fields filled in below; bit 0x10, for instance, covers width and
        // height.
        p.mask = 0x1 | 0x10 | 0x40 | 0x100 | 0x800;
        p.mpegType = c.type;
        p.width = c.w;
        p.height = c.h;
        p.bitRate = 4000;
        p.m = 3;
        p.n = 12;
        p.aspect = 48;
        Recording rec = Record(a.s, p, 1200);  // about 5 s of video at speed 4
        EXPECT_TRUE(rec.ended) << c.name;
        ASSERT_GT(rec.es.size(), 10000u) << c.name;
        std::string path = UnixPath(c.name);
        Save(path, rec.es);
        std::string info = Probe(path, "stream=codec_name,width,height,r_frame_rate,profile,level,display_aspect_ratio,bit_rate");
        for (const std::string &line : c.expect)
            EXPECT_NE(std::string::npos, info.find(line)) << line << "\n" << info;
        EXPECT_NE(std::string::npos, info.find(std::string("codec_name=") + c.codec)) << info;
        EXPECT_NE(std::string::npos, info.find("width=" + std::to_string(c.w))) << info;
        EXPECT_NE(std::string::npos, info.find("height=" + std::to_string(c.h))) << info;
        EXPECT_NE(std::string::npos, info.find("r_frame_rate=30000/1001")) << info;
        if (c.profile) {
            EXPECT_NE(std::string::npos, info.find(std::string("profile=") + c.profile)) << info;
        }
        std::string frames = Probe(path, "frame=pict_type");
        size_t firstI = frames.find("pict_type=I"), secondI = frames.find("pict_type=I", firstI + 1);
        ASSERT_NE(std::string::npos, secondI) << frames;
        EXPECT_EQ(12u, (secondI - firstI) / std::string("pict_type=I\n").size()) << frames;
        std::string decode = RunCapture("/usr/bin/ffmpeg -v error -i " + path + " -f null -");
        // With errors as the only messages, a clean decode leaves nothing but the marker line.
        EXPECT_EQ("@done\n", decode);
        // Frame 20 in display order shows counter 20 and input 5 (composite) in its strips.
        std::string raw = path + ".gray";
        RunCapture("/usr/bin/ffmpeg -v error -y -i " + path + " -frames:v 21 -f rawvideo -pix_fmt gray " + raw);
        std::vector<uint8_t> pictures = Load(raw);
        // Gray output has one byte per pixel, so frame 20 starts at 20 * width * height. The size
        // check below comes before the pointer is formed.
        size_t frameBytes = size_t(c.w) * c.h;
        ASSERT_GE(pictures.size(), 21 * frameBytes) << c.name;
        const uint8_t *y = pictures.data() + 20 * frameBytes;
        auto bits = [&](unsigned row, unsigned count) {
            uint32_t v = 0;
            for (unsigned mx = 0; mx < count; ++mx)
                v = v << 1 | (y[(row * 16 + 8) * c.w + mx * 16 + 8] > 128 ? 1 : 0);
            return v;
        };
        EXPECT_EQ(20u, bits(2, 16)) << c.name;
        EXPECT_EQ(5u, bits(3, 8)) << c.name;
    }
}

namespace {
// The index is compared for command 0x8002 only; other commands are found by their number alone.
// The result points into the given list, so with a temporary list it must be used within the same
// expression.
const EncoderCommand *Find(const std::list<EncoderCommand> &l, uint16_t cmd, uint16_t index)
{
    for (const EncoderCommand &c : l)
        if (c.command == cmd && (cmd != 0x8002 || c.index == index))
            return &c;
    return nullptr;
}
} // namespace

TEST(EncodeParams, DefaultsMergeGopAndSize)
{
    CEncodeParams p;
    p.SetDefaults(1);
    auto l = p.Commands();
    ASSERT_TRUE(Find(l, 0x8002, 48));
    // Index 48 packs the picture size in units of 16: 720 / 16 = 45 = 0x2D in the high byte and
    // 480 / 16 = 30 = 0x1E in the low byte.
    EXPECT_EQ(0x2D1E, Find(l, 0x8002, 48)->value);
    EXPECT_EQ(2, Find(l, 0x8002, 64)->value);
    EXPECT_EQ(4, Find(l, 0x8002, 65)->value);
    EXPECT_EQ(2, Find(l, 0x8002, 68)->value);
    EncoderCommand e{0, 0x8002, 0, 0x0048, 0};
    uint32_t taken = 0;
    size_t before = p.Commands().size();
    p.MergeCommands(1, &e, &taken);
    EXPECT_EQ(1u, taken);
    // The caller passed 0x0048, and the stored value also has bit 0x0800. The unchanged list size
    // shows that the existing entry for index 0 was updated and no second one added.
    EXPECT_EQ(0x0848, Find(p.Commands(), 0x8002, 0)->value);
    EXPECT_EQ(before, p.Commands().size());
    EXPECT_TRUE(p.SetGop(1, 1));
    l = p.Commands();
    for (uint16_t i = 64; i <= 68; ++i)
        EXPECT_EQ(0, Find(l, 0x8002, i)->value) << i;
    VideoEncodeBlock b{};
    b.mask = 0x10;
    b.width = 352;
    b.height = 288;
    EXPECT_EQ(0, p.SetVideoEncode(b, 3));
    // The same packing as for the defaults: 352 / 16 = 22 and 288 / 16 = 18.
    EXPECT_EQ((22 << 8) + 18, Find(p.Commands(), 0x8002, 48)->value);
}

TEST(Encoding, FaultsGiveTheirErrorsAndEventsInBoundedTime)
{
    // stream/event/value: the event expected (event 0: none); run/stop: stream 7's results
    // (stop -1: not checked); buffers: client buffers handed to stream 6.
    struct { const char *settings; uint32_t stream; int32_t event; uint32_t value; int32_t run, stop; size_t buffers; } cases[] = {
        {"speed=4;fault=chiperror", 1, 7, 19, 0, -1, 32},
        {"speed=4;fault=chipevent5", 1, 10, 0, 0, -1, 32},
        {"speed=4;fault=underflow", 1, 9, 0, 0, -1, 32},
        {"speed=4;fault=header", 1, 5, 0, 0, -1, 32},
        {"speed=4;fault=eventstatus", 4, 7, 2, 0, -1, 32},
        {"speed=4;fault=eventnow", 1, 7, 2, 2, -1, 32},
        {"speed=4;fault=mailbox", 1, 0, 0, 19, -1, 32},
        {"speed=4;fault=halt", 1, 0, 0, 0, 19, 32},
        {"speed=4", 1, 2, 6, 0, -1, 0},  // no client buffers: the ring overruns its pieces
        {"speed=4", 1, 0, 0, 0, 0, 32},
    };
    for (auto &c : cases) {
        SimCard card(c.settings);
        Started a(1, 0xB);
        ASSERT_EQ(0, a.start);
        FrameParamBlock fp{0x10, 0, 0, 0, 0, 0, 1, 0};
        EXPECT_EQ(0, DrvSetEncodeFrameParams(a.s, &fp));
        EXPECT_EQ(0, DrvSetStreamEvent(a.s, c.stream, -1));
        EventWaiter ev(a.s, c.stream, c.event);
        // The waiter is armed before stream 7 starts, so an event raised right at the start
        // already finds it.
        if (c.event) {
            EXPECT_EQ(1, ev.Submit());
        }
        EXPECT_EQ(0, DrvStreamControl(a.s, 6, 2, 0));
        ClientBuffers buffers(a.s, c.buffers);
        EXPECT_EQ(c.run, DrvStreamControl(a.s, 7, 2, 0)) << c.settings;
        if (c.event) {
            ASSERT_TRUE(ev.Wait(10000)) << c.settings;
            EXPECT_EQ(uint32_t(c.event), ev.Word(0)) << c.settings;
            // A value of 0 in the table means that the data word is not compared, since not every
            // event has one to expect.
            if (c.value) {
                EXPECT_EQ(c.value, ev.Word(8)) << c.settings;
            }
        } else if (c.run == 0) {
            // Rows without an event let the encoder run for a moment, so that the stop below meets
            // a stream in full operation.
            Sleep(300);
        }
        // When the start itself failed there is no running stream 7 to stop. Otherwise the stop
        // has to return within 10 seconds, also after a fault and in the row without client
        // buffers.
        if (c.run == 0) {
            DWORD t = GetTickCount();
            int32_t stop = DrvStreamControl(a.s, 7, 1, 0x80);
            if (c.stop >= 0) {
                EXPECT_EQ(c.stop, stop) << c.settings;
            }
            EXPECT_LT(GetTickCount() - t, 10000u) << c.settings;
        }
        DrvStreamControl(a.s, 6, 1, 0);
        // Freed while the session is still open, as a closes it at the end of this round.
        ev.Free();
    }
}

TEST(Encoding, FrameLimitEndsTheStreamAndTimeStampsSurviveThe33BitWrap)
{
    // The first DTS lies 30 frames below 2^33.
    SimCard card("speed=8;pts=8589844502");
    Started a(1, 0x9);
    ASSERT_EQ(0, a.start);
    VideoEncodeBlock p{};
    p.mask = 0x10 | 0x40 | 0x100 | 0x400;
    p.width = 352;
    p.height = 240;
    p.bitRate = 3000;
    p.m = 3;
    p.n = 15;
    p.frameLimit = 60;
    // The 20 seconds are only an upper bound. The limit of 60 frames ends the stream earlier, and
    // Record leaves its loop at the final buffer.
    Recording rec = Record(a.s, p, 20000);
    EXPECT_TRUE(rec.ended);
    ASSERT_GT(rec.dts.size(), 5u);
    // At 3003 ticks a frame, 2^33 - 8589844502 = 90090 is 30 frames, so the 60 frames cross the
    // wrap halfway. A raw 33-bit stamp would fall back to near 0 there; strictly rising values
    // show that the driver carries the count on.
    for (size_t i = 1; i < rec.dts.size(); ++i) {
        EXPECT_GT(rec.dts[i], rec.dts[i - 1]) << i;
        EXPECT_GE(rec.pts[i], rec.dts[i]) << i;
    }
    // The span must exceed 40 frames, which is more than the 30 before the wrap, so stamps from
    // both sides are included.
    EXPECT_GT(rec.dts.back() - rec.dts.front(), 40 * 3003);
    std::string path = UnixPath("zorbin_limit.m2v");
    Save(path, rec.es);
    // Probe inserts this text unquoted into the command line, so the extra option -count_frames
    // travels along with the entry name.
    std::string frames = Probe(path, "stream=nb_read_frames -count_frames");
    EXPECT_NE(std::string::npos, frames.find("nb_read_frames=60")) << frames;
}

namespace {

// Positive-going zero crossings per second of one channel of 32-bit stereo words.
double ToneHz(const std::vector<uint32_t> &words, bool high, unsigned rate)
{
    // A tone crosses zero upwards once per period, so crossings divided by the duration give its
    // frequency. The duration is words / rate: 40000 words at 32000 Hz last 1.25 s. The list must
    // not be empty, which the caller checks first.
    unsigned crossings = 0;
    int16_t previous = 0;
    for (size_t i = 0; i < words.size(); ++i) {
        int16_t v = int16_t(high ? words[i] >> 16 : words[i]);
        if (i && previous < 0 && v >= 0)
            ++crossings;
        previous = v;
    }
    return crossings * double(rate) / double(words.size());
}

} // namespace

TEST(Audio, CaptureDeliversTheInputsToneAtTheSelectedRate)
{
    struct { const char *settings; unsigned rate; } cases[] = {
        {"speed=4", 32000}, {"speed=4;unaligned=1", 48000}};
    for (auto &c : cases) {
        SimCard card(c.settings);
        Started a(1, 0xB);
        ASSERT_EQ(0, a.start);
        AudioInputSettings settings{0x1, c.rate, 0, 0, 0, 0, 0, 0, 0};
        EXPECT_EQ(0, DrvSetAudioSettings(a.s, &settings));
        uint32_t format[4] = {1, 10, 0, 0};
        EXPECT_EQ(0, DrvSetStreamFormat(a.s, 12, format));
        EXPECT_EQ(0, DrvStreamControl(a.s, 12, 2, 0));
        EXPECT_EQ(0, DrvStreamControl(a.s, 13, 2, 0));
        CompletionObject *c1;
        DrvCreateCompletion(a.s, 0, &c1);
        std::vector<uint32_t> words;
        DWORD start = GetTickCount();
        unsigned records = 0;
        // Ten seconds bound the loop; the size check after it reports a capture that delivered too
        // little.
        while (words.size() < 40000 && GetTickCount() - start < 10000) {
            void *got = nullptr;
            int32_t r = DrvReleaseData(a.s, 12, &got, c1);
            if (r == 1) {
                if (WaitForSingleObject(c1->event, 1000) != WAIT_OBJECT_0) {
                    // The completion is reused in the next round, so a wait that timed out is
                    // cancelled first.
                    DrvCancelCompletion(a.s, c1);
                    continue;
                }
                r = c1->result;
            }
            if (r != 0 || !got)
                continue;
            auto *f = static_cast<FrameBufferRecord *>(got);
            EXPECT_EQ(10u, f->format);
            EXPECT_EQ(0u, f->size % 4);
            const uint32_t *w = reinterpret_cast<const uint32_t *>(f->data);
            words.insert(words.end(), w, w + f->size / 4);
            ++records;
            // Hands the record back to the driver. The samples have been copied by then, because
            // its memory may be filled again.
            DrvDataControl(a.s, reinterpret_cast<BufferDescriptor *>(f));
        }
        ASSERT_GE(words.size(), 40000u) << c.settings;
        double expected = kov72::SimToneHz(5);
        // Input 5 carries its tone in the high half of each word and half that frequency in the
        // low half, so swapped channels would fail here. A wrong sample rate would shift both
        // results.
        EXPECT_NEAR(expected, ToneHz(words, true, c.rate), expected * 0.03) << c.settings;
        EXPECT_NEAR(expected / 2, ToneHz(words, false, c.rate), expected * 0.03) << c.settings;
        int16_t left = 0, right = 0;
        EXPECT_EQ(0, DrvGetAudioLevels(a.s, &left, &right));
        // Stream 13 is stopped before stream 12, the reverse of the start order, as with streams 7
        // and 6.
        EXPECT_EQ(0, DrvStreamControl(a.s, 13, 1, 0x80)) << c.settings;
        EXPECT_EQ(0, DrvStreamControl(a.s, 12, 1, 0)) << c.settings;
        DrvFreeCompletion(a.s, c1);
    }
}

TEST(Encoding, ParametersReadBackFromTheChip)
{
    SimCard card("speed=4");
    Started a(1, 0x9);
    ASSERT_EQ(0, a.start);
    VideoEncodeBlock p{};
    p.mask = 0x8 | 0x10 | 0x40 | 0x100;
    p.hOffset = 8;
    p.vOffset = 32;
    p.width = 352;
    p.height = 240;
    p.bitRate = 4000;
    p.m = 3;
    p.n = 12;
    ASSERT_EQ(0, DrvSetVideoEncodeParams(a.s, &p));
    EXPECT_EQ(0, DrvStreamControl(a.s, 6, 2, 0));
    ASSERT_EQ(0, DrvStreamControl(a.s, 7, 2, 0));
    EncoderCommand entries[] = {{0, 0x8002, 50, 0, 0}, {0, 0x8002, 48, 0, 0}, {0, 0x8002, 64, 0, 0},
        {0, 0x8002, 65, 0, 0}, {0, 0x8002, 0, 0, 0}, {0, 0x8002, 34, 0, 0}, {0, 0x1234, 0, 0, 0}};
    uint32_t done = 0;
    // Both addresses are passed as 32-bit numbers, which holds them whole only in a 32-bit
    // process. The registers are read while stream 7 runs.
    EXPECT_EQ(0, DrvGetEncoderRegisters(a.s, 7, uint32_t(uintptr_t(entries)), uint32_t(uintptr_t(&done))));
    EXPECT_EQ(6u, done);  // an unknown command ends the list
    EXPECT_EQ(4000, entries[0].value);
    // 352 / 16 = 22 and 240 / 16 = 15, packed as in the parameter test above.
    EXPECT_EQ((22 << 8) + 15, entries[1].value);
    EXPECT_EQ((2 << 8) + 1, entries[1].value2);
    // Here and in the next check the values follow from m = 3 and n = 12: m - 1 = 2 and n / m - 1
    // = 3.
    EXPECT_EQ(2, entries[2].value);
    EXPECT_EQ(3, entries[3].value);
    EXPECT_EQ(0x0848, entries[4].value);
    EXPECT_EQ(0x3F4C, entries[5].value);
    EXPECT_EQ(0x1BDC, entries[5].value2);
    EXPECT_EQ(0, DrvStreamControl(a.s, 7, 1, 0x80));
    EXPECT_EQ(0, DrvStreamControl(a.s, 6, 1, 0));
}

TEST(Streams, StateTableInfoAndStateEvents)
{
    SimCard card("1");
    Attached a(1, 0x9);
    ASSERT_EQ(0, a.attach);
    uint32_t info[4] = {};
    EXPECT_EQ(0, DrvGetStreamInfo(a.s, 6, info));
    EXPECT_EQ(7u, info[0]);
    EXPECT_EQ(16u, info[2]);
    // The same size as the client buffers of 0x8000 bytes that these tests hand to stream 6.
    EXPECT_EQ(0x8000u, info[3]);
    EXPECT_EQ(0, DrvGetStreamInfo(a.s, 7, info));
    EXPECT_EQ(5u, info[0]);
    EXPECT_EQ(0u, info[2]);

    EXPECT_EQ(27, DrvStreamControl(a.s, 6, 2, 0));  // the codec is not started
    EXPECT_EQ(0, DrvStreamControl(a.s, 6, 4, 0));   // pause without hardware
    uint32_t state = 0;
    EXPECT_EQ(0, DrvGetStreamStatus(a.s, 6, &state));
    EXPECT_EQ(4u, state);
    EXPECT_EQ(0, DrvStreamControl(a.s, 6, 1, 0));   // mode 1: a paused stream stops directly
    EXPECT_EQ(0, DrvGetStreamStatus(a.s, 6, &state));
    EXPECT_EQ(1u, state);
    // Asking for the state a stream already has gives 23, here for stopped and further down for
    // running.
    EXPECT_EQ(23, DrvStreamControl(a.s, 6, 1, 0));
    // An unknown state gives 22 from the stopped stream here, but 5 from the running one below.
    EXPECT_EQ(22, DrvStreamControl(a.s, 6, 9, 0));

    ASSERT_EQ(0, DrvStart(a.s, 0, 0, 0));
    // Event 1 is enabled and its waiter armed before stream 6 changes state, so this change is the
    // one reported.
    EXPECT_EQ(0, DrvSetStreamEvent(a.s, 1, 1));
    EventWaiter changed(a.s, 1, 1);
    EXPECT_EQ(1, changed.Submit());
    EXPECT_EQ(0, DrvStreamControl(a.s, 6, 2, 0));
    ASSERT_TRUE(changed.Wait(5000));
    EXPECT_EQ(1u, changed.Word(0));    // event 1
    EXPECT_EQ(6u, changed.Word(8));    // data word 0: the stream
    EXPECT_EQ(2u, changed.Word(264));  // text word 0: its new state
    EXPECT_EQ(23, DrvStreamControl(a.s, 6, 2, 0));
    EXPECT_EQ(5, DrvStreamControl(a.s, 6, 9, 0));
    EXPECT_EQ(0, DrvStreamControl(a.s, 6, 1, 0));
    changed.Free();
}

TEST(Codec, MicrocodeFileChecks)
{
    auto header = [](uint32_t flags) {
        // The file starts with four characters and four zero bytes, then the flags with the lowest
        // byte first: 0x8000 becomes 00 80 00 00.
        std::vector<uint8_t> f = {'.', 'v', 'e', '3', 0, 0, 0, 0};
        for (int i = 0; i < 4; ++i)
            f.push_back(uint8_t(flags >> (8 * i)));
        return f;
    };
    // Appends a record of type, a zero word and count, 16 bits each with the low byte first, then
    // the body. It returns the longer file, so calls can be nested to chain records.
    auto record = [](std::vector<uint8_t> f, uint16_t type, uint16_t count, size_t bodyBytes) {
        for (uint16_t v : {type, uint16_t(0), count}) {
            f.push_back(uint8_t(v));
            f.push_back(uint8_t(v >> 8));
        }
        f.insert(f.end(), bodyBytes, 0x5A);
        return f;
    };
    // The body size depends on the type: type 1 has 4 bytes per count and types 2 and 4 have 2,
    // while type 3 has no body here despite its count of 9. The short file needs 4 * 4 = 16 bytes,
    // has 15 and is refused.
    struct { const char *name; std::vector<uint8_t> content; int32_t start; } cases[] = {
        {"zorbin_header_only.ve3", header(0x8000), 0},
        {"zorbin_flags.ve3", header(0x7FFF), 18},
        {"zorbin_type3.ve3", record(header(0x8000), 3, 9, 0), 0},
        {"zorbin_types.ve3", record(record(record(header(0x8000), 1, 2, 8), 2, 3, 6), 4, 1, 2), 0},
        {"zorbin_short.ve3", record(header(0x8000), 1, 4, 15), 18},
        {"zorbin_magic.ve3", {'.', 'v', 'e', '4', 0, 0, 0, 0, 0, 0x80, 0, 0}, 18},
    };
    SimCard card("1");
    Attached a(1, 0x9);
    ASSERT_EQ(0, a.attach);
    for (auto &c : cases) {
        std::string path = UnixPath(c.name);
        Save(path, c.content);
        std::string win = WindowsPath(path);
        EXPECT_EQ(0, DrvSetMicrocodeFile(a.s, win.c_str()));
        EXPECT_EQ(c.start, DrvStart(a.s, 0, 0, 0)) << c.name;
        // Stops after every row, also after a refused start, so the next start reads its own file.
        DrvStop(a.s, 0);
    }
    // Setting the path succeeds even for a missing file; the error 33 appears only when the start
    // needs it.
    EXPECT_EQ(0, DrvSetMicrocodeFile(a.s, "Z:\\nonexistent\\v3ub32.ve3"));
    EXPECT_EQ(33, DrvStart(a.s, 0, 0, 0));
}

namespace {
// The 0x8C words logged since `from`.
std::vector<std::string> SerialWords(size_t from)
{
    std::vector<std::string> words, log = kov72::FindSimBoard(0)->Log();
    // Entries written before the given position belong to earlier traffic. A word entry is a W,
    // one separator and the hexadecimal word, so the text from index 2 is the word alone.
    for (size_t i = from; i < log.size(); ++i)
        if (log[i][0] == 'W')
            words.push_back(log[i].substr(2));
    return words;
}
} // namespace

TEST(SerialBus, WordAttributesAcknowledgeAndReads)
{
    SimCard card("1");
    Attached a(1, 0x9);
    ASSERT_EQ(0, a.attach);
    // Attributes per byte: 11 start, 10 continue, 01 stop.
    struct { std::vector<uint8_t> bytes; std::vector<std::string> words; } cases[] = {
        {{0x84}, {"840000C0"}},
        {{0x42, 0x02, 0xC0, 0x04, 0x69}, {"4202C0E8", "04690090"}},
        {{0x42, 0x02, 0xC0, 0x04}, {"4202C0E8", "04000040"}},
        {{0x42, 0x1F}, {"421F00D0"}},
    };
    // A word carries three data bytes and then their attributes, two bits each from the top. For
    // 42 02 C0 these are 11 10 10, giving E8; the rest, 04 69, gets 10 01, giving 90. A single
    // byte has a start and no stop: C0.
    for (auto &c : cases) {
        size_t from = kov72::FindSimBoard(0)->Log().size();
        uint32_t out = 0;
        EXPECT_EQ(0, DrvWriteRegister(a.s, uint32_t(c.bytes.size()), c.bytes.data(), &out));
        EXPECT_EQ(c.bytes.size(), out);
        EXPECT_EQ(c.words, SerialWords(from));
    }
    uint8_t absent[3] = {0x50, 1, 2};
    uint32_t out = 0;
    EXPECT_EQ(19, DrvWriteRegister(a.s, 3, absent, &out));  // nobody acknowledges 0x50
    // The count starts at 99 so that a written value can be told from an untouched one. The
    // failing read below has to set it to 0.
    uint32_t slots[2] = {0xAAAAAA00, 0xBBBBBB00}, done = 99;
    EXPECT_EQ(0, DrvReadRegisters(a.s, 0, 0x85, 2, slots, &done));
    EXPECT_EQ(2u, done);
    EXPECT_EQ(0xAAAAAA10u, slots[0]);  // the audio status byte, upper bytes kept
    EXPECT_EQ(19, DrvReadRegisters(a.s, 0, 0x51, 1, slots, &done));
    EXPECT_EQ(0u, done);
}

TEST(Codec, LatencyTimerSetting)
{
    struct { const char *value; bool sent; } cases[] = {{"0", false}, {"255", true}, {"256", false}, {"7", true}};
    for (auto &c : cases) {
        // The value has to be in the ini file before the session attaches, because the command is
        // sent during the attach; no DrvStart is needed.
        ASSERT_TRUE(WritePrivateProfileStringA("kov.zorbin.conf", "LatencyTimer", c.value, "quorvex.ini"));
        SimCard card("1");
        Attached a(1, 0x9);
        ASSERT_EQ(0, a.attach);
        std::vector<std::string> log = kov72::FindSimBoard(0)->Log();
        // The log entry appears for 7 and 255 but not for 0 or 256, so values outside 1 to 255
        // leave the timer alone.
        bool sent = std::find(log.begin(), log.end(), "I 80F") != log.end();
        EXPECT_EQ(c.sent, sent) << c.value;
    }
    WritePrivateProfileStringA("kov.zorbin.conf", "LatencyTimer", nullptr, "quorvex.ini");
}

TEST(VideoPort, SetupScalersPauseAndStop)
{
    SimCard card("1");
    Started a(1, 0x9);
    ASSERT_EQ(0, a.start);
    CVorlCodec *codec = a.s->Codec();
    ASSERT_TRUE(codec);
    // The pitch of 1440 is 720 pixels of 2 bytes. In the 480-line case the two fields start one
    // line apart and step by 2 * P; in the 120-line case a single field steps by P.
    const uint32_t A = 0x20000000, P = 1440;
    // NTSC, the full 720 x 480 source: into 720 x 480 (both fields, no scaling), and into
    // 176 x 120 (one field, prescale 2, vertical decimation).
    struct { uint32_t w, h; std::vector<std::pair<uint32_t, uint32_t>> regs; } cases[] = {
        {720, 480, {{0x00, A + P}, {0x04, A}, {0x08, A + P * 480}, {0x0C, 2 * P}, {0x14, 720 | 240 << 16},
                    {0x68, 0x20000}, {0x6C, 0x400000}, {0x60, (64 | 64 << 7) << 1}, {0x64, 0xFF},
                    {0x5C, 21 << 12}, {0x70, 124u << 24 | 62 << 16 | 72}, {0x78, 0x80000000},
                    {0x50, 0x7000000}, {0x54, 0x4000000}}},
        {176, 120, {{0x00, A + P * 120 + 1}, {0x0C, P}, {0x08, A + P * 120}, {0x14, 720 | 241 << 16},
                    {0x68, 0x10040202}, {0x6C, 2094 << 12}, {0x60, 0xC000A040}, {0x64, 0x10102},
                    {0x5C, 22 << 12}}},
    };
    for (auto &c : cases) {
        // Register 0x6C holds the horizontal step in units of 1/1024, shifted left by 12. Unscaled
        // that is 1024 << 12 = 0x400000. For 176 pixels the prescaler first halves 720 to 360, and
        // 360 * 1024 / 176 gives 2094.
        VideoPortParams v{A, P, 2, 0x80000000, 0, 22, {0, 0}, c.w, c.h};
        EXPECT_EQ(1, codec->SetupVideoPort(v));
        for (auto &r : c.regs) {
            uint32_t pair[2] = {r.first, 0}, n = 0;
            ASSERT_EQ(0, DrvSetCodecBuffer(a.s, 1, pair, &n));
            EXPECT_EQ(r.second, pair[1]) << c.w << " register 0x" << std::hex << r.first;
        }
    }
    // The return value is the state before the call: 0 for running, then 1 when already paused, 1
    // again on release, and 0 once it runs.
    EXPECT_EQ(0, TunerSetOverlayPause(a.s, 1));  // waits for one frame event
    EXPECT_EQ(1, TunerSetOverlayPause(a.s, 1));
    EXPECT_EQ(1, TunerSetOverlayPause(a.s, 0));
    EXPECT_EQ(0, TunerSetOverlayPause(a.s, 0));
    EXPECT_EQ(1, codec->StopVideoPort());
    uint32_t fc[2] = {0xFC, 0}, n = 0;
    ASSERT_EQ(0, DrvSetCodecBuffer(a.s, 1, fc, &n));
    EXPECT_EQ(0u, fc[1] & 0x440);
    EXPECT_EQ(-1, TunerSetOverlayPause(a.s, 1));  // no frame events any more
}

TEST(Codec, DecoderRegisterSetWithIniOverrides)
{
    // Keys of section "kov.zorbin.conf": MNxx replaces the bits named in the high half.
    struct { const char *mn0b, *mn29, *rapc; uint16_t r0b, r29, r0c; } cases[] = {
        {"983040", "15", "0", 0x50A0, 0x000F, 0x1D81},
        {nullptr, nullptr, "5", 0x50AA, 0x0007, 0x1DC1},
        {"15", nullptr, "1", 0x50AF, 0x0007, 0x1DC1},
    };
    // A key's high half is cleared from the default and its low half is ORed in. 983040 is
    // 0xF0000, so 0x50AA loses its low four bits and becomes 0x50A0; 15 has no high half and gives
    // 0x50AF. RAPC 1 and 5 both set bit 0x40 of register 0x0C, and 0 leaves it clear.
    for (auto &c : cases) {
        // A null value deletes the key, so the row gets the built-in value and not the one from
        // the row before.
        WritePrivateProfileStringA("kov.zorbin.conf", "MN0B", c.mn0b, "quorvex.ini");
        WritePrivateProfileStringA("kov.zorbin.conf", "MN29", c.mn29, "quorvex.ini");
        WritePrivateProfileStringA("kov.zorbin.conf", "RAPC", c.rapc, "quorvex.ini");
        SimCard card("flags=0x8002000");
        Started a(1, 0x9);
        ASSERT_EQ(0, a.start);
        kov72::SimBoard *b = kov72::FindSimBoard(0);
        EXPECT_EQ(c.r0b, b->DecoderRegister(0x0B)) << c.rapc;
        EXPECT_EQ(c.r29, b->DecoderRegister(0x29)) << c.rapc;
        EXPECT_EQ(c.r0c, b->DecoderRegister(0x0C)) << c.rapc;
        EXPECT_EQ(0x8000, b->DecoderRegister(0x00)) << c.rapc;  // composite
        EXPECT_EQ(0x8024, b->DecoderRegister(0x08)) << c.rapc;  // decoder mode 1
    }
    for (const char *key : {"MN0B", "MN29", "RAPC"})
        WritePrivateProfileStringA("kov.zorbin.conf", key, nullptr, "quorvex.ini");
}

TEST(Streams, FlushOncePerRunLeavesClientBuffersInNoList)
{
    SimCard card("1");
    Started a(1, 0x9);
    ASSERT_EQ(0, a.start);
    ASSERT_EQ(0, DrvStreamControl(a.s, 6, 2, 0));
    std::vector<uint8_t> memory(3 * 0x8000);
    BufferDescriptor d[3]{};
    for (int i = 0; i < 3; ++i) {
        d[i].data = memory.data() + i * 0x8000;
        d[i].capacity = 0x8000;
    }
    DrvReadStream(a.s, 6, &d[0]);
    DrvReadStream(a.s, 6, &d[1]);
    BufferDescriptor init{};
    EXPECT_EQ(0, DrvInitBufferDescriptor(a.s, 6, &init));  // flushes: d[0], d[1] are dropped
    EXPECT_EQ(129, init.header.kind);
    EXPECT_EQ(kNoTimeStamp, init.pts);
    DrvReadStream(a.s, 6, &d[2]);
    EXPECT_EQ(0, DrvInitBufferDescriptor(a.s, 6, &init));  // the second one in this run does nothing
    CompletionObject *c;
    DrvCreateCompletion(a.s, 0, &c);
    void *got = nullptr;
    // Buffer d[2] was handed in after the flush and comes straight back. Had the second descriptor
    // call flushed again, the list would be empty and this call would return 1.
    EXPECT_EQ(0, DrvGetData(a.s, 6, &got, c));
    EXPECT_EQ(&d[2], got);
    EXPECT_EQ(1, DrvGetData(a.s, 6, &got, c));  // nothing else is there
    EXPECT_EQ(0, DrvCancelCompletion(a.s, c));
    // A cancelled completion carries 14 as its result.
    EXPECT_EQ(14, c->result);
    DrvFreeCompletion(a.s, c);
    EXPECT_EQ(0, DrvStreamControl(a.s, 6, 1, 0));
}

TEST(Requests, FailedGetZeroFillsAndCounters)
{
    SimCard card("1");
    {
        Attached a(2, 0x3);  // mode 2 has no encoder
        ASSERT_EQ(0, a.attach);
        uint8_t block[56];
        memset(block, 0xEE, sizeof block);
        // The call fails with 5, yet the whole block has to be cleared, so a caller that ignores
        // the result reads zeros and not leftovers.
        EXPECT_EQ(5, DrvGetVideoEncodeParams(a.s, block));
        for (uint8_t b : block)
            ASSERT_EQ(0, b);
        EXPECT_EQ(5, DrvReserved91(a.s, 1, 2, 3));
    }
    Attached a(1, 0x9);
    ASSERT_EQ(0, a.attach);
    // The selectors given here, 0xFFFFFFFF and 0, are replaced by 1 and 2. The second call below
    // reuses the records and therefore asks for these two.
    DrvCounterRecord records[2] = {{{6, 1, 16}, 0xFFFFFFFF, 9, 9}, {{6, 1, 16}, 0, 9, 9}};
    uint32_t done = 0, largest = 0;
    EXPECT_EQ(0, DrvGetCounters(a.s, records, 2, &done, &largest));  // codec not started
    EXPECT_EQ(2u, done);
    EXPECT_EQ(4u, largest);
    for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(i + 1, records[i].selector);
        EXPECT_EQ(2u, records[i].status);
        EXPECT_EQ(0u, records[i].value);
    }
    ASSERT_EQ(0, DrvStart(a.s, 0, 0, 0));
    EXPECT_EQ(5, DrvGetCounters(a.s, records, 2, &done, &largest));  // selector 2 is not served
}

TEST(Audio, CountedCaptureOfTheSecondPair)
{
    SimCard card("1");
    Started a(1, 0x7);  // streams 14/15 exist with option bit 2
    ASSERT_EQ(0, a.start);
    // Reads register 0xFC, using DrvSetCodecBuffer as the reading call, and gives its lowest bit,
    // which is set while stream 15 runs.
    auto audioDma = [&] {
        uint32_t pair[2] = {0xFC, 0}, n = 0;
        EXPECT_EQ(0, DrvSetCodecBuffer(a.s, 1, pair, &n));
        return pair[1] & 1;
    };
    EXPECT_EQ(0, DrvStreamControl(a.s, 15, 2, 0));
    EXPECT_EQ(1u, audioDma());
    EXPECT_EQ(0, DrvStreamControl(a.s, 15, 1, 0));
    EXPECT_EQ(0u, audioDma());
    EXPECT_EQ(5, DrvStreamControl(a.s, 16, 2, 0));  // absent in mode 1
}

namespace {
// Queues a request of `type` without a waiter and takes it from the completed list.
RequestBlock *QueueAndTake(Sess *s, uint32_t stream, uint32_t type)
{
    RequestBlock *r, *got = nullptr;
    DrvCreateRequest(s, stream, &r, nullptr);
    r->type = type;
    EXPECT_EQ(0, DrvQueueRequest(s, r));
    EXPECT_EQ(0, DrvGetCompletedRequest(s, stream, &got, nullptr));  // waits for it when not yet done
    EXPECT_EQ(r, got);
    return r;
}
} // namespace

TEST(Requests, DetachFailsRequestsThatCanNoLongerRun)
{
    SimCard card("speed=4");
    Started a(1, 0x9);
    ASSERT_EQ(0, a.start);
    ASSERT_EQ(0, DrvStreamControl(a.s, 6, 2, 0));
    ASSERT_EQ(0, DrvStreamControl(a.s, 7, 2, 0));
    // Without client buffers stream 6 never ends, so the stop of stream 7 stays in progress.
    EventWaiter unused(a.s, 1, 1);
    RequestBlock *stop;
    DrvCreateRequest(a.s, 7, &stop, nullptr);
    stop->type = 8;
    stop->args[0] = 7;
    stop->args[1] = 1;
    EXPECT_EQ(1, DrvSubmitRequest(a.s, stop, unused.c));
    EXPECT_FALSE(unused.Wait(300));
    // Another request on the same stream finishes without waking the stop's waiter.
    RequestBlock *other = QueueAndTake(a.s, 7, 6);
    EXPECT_EQ(0, other->result);
    EXPECT_FALSE(unused.Wait(0));
    DrvFreeRequest(a.s, other);
    EXPECT_EQ(0, DrvDetachBoard(a.s));
    // The zero timeout requires the detach to have failed the stop and woken its waiter before
    // returning.
    ASSERT_TRUE(unused.Wait(0));
    EXPECT_EQ(2, stop->result);
    DrvFreeRequest(a.s, stop);
    unused.Free();
}

TEST(Codec, FailedStartGivesTheVideoEnableBack)
{
    SimCard card("fault=mode");
    Started a(1, 0x9);
    ASSERT_EQ(19, a.start);
    uint32_t out[15];
    EXPECT_EQ(0, DrvDetectVideoInput(a.s, out));
    // The detection's own enable programs the decoder again: the failed start kept no enable.
    std::vector<std::string> log = kov72::FindSimBoard(0)->Log();
    // One entry comes from the failed start and one from the detection. If the start had kept its
    // enable, the detection would find the decoder already set up and the count would stay at 1.
    EXPECT_EQ(2, std::count(log.begin(), log.end(), "S 42 88 D0"));
}

TEST(Requests, QueuedPostedAndCompleted)
{
    SimCard card("1");
    Attached a(1, 0x9);
    ASSERT_EQ(0, a.attach);
    // A queued request without a waiter lands in the completed list.
    RequestBlock *q = QueueAndTake(a.s, 5, 0x30), *got = nullptr;
    EXPECT_EQ(13, q->result);
    EXPECT_EQ(3, DrvCancelRequest(a.s, 5, q->serial));  // finished and taken
    DrvFreeRequest(a.s, q);

    // A waiter armed without a serial takes the next request that has no waiter of its own.
    CompletionObject *any;
    DrvCreateCompletion(a.s, 0x1, &any);
    got = nullptr;
    // Returns 1 because no finished request is there yet. The address of got is remembered with
    // the waiter, so the variable must live until the wait is over.
    EXPECT_EQ(1, DrvGetCompletedRequest(a.s, 5, &got, any));
    RequestBlock *p, *slot = nullptr;
    DrvCreateRequest(a.s, 5, &p, nullptr);
    p->type = 6;
    EXPECT_EQ(0, DrvPostRequest(a.s, p, &slot, nullptr));  // its own (temporary) waiter
    EXPECT_EQ(p, slot);
    // Request p had a waiter of its own, so this one must stay armed and be left for the request
    // queued next.
    EXPECT_FALSE(WaitForSingleObject(any->event, 100) == WAIT_OBJECT_0);
    RequestBlock *late;
    DrvCreateRequest(a.s, 5, &late, nullptr);
    late->type = 6;
    EXPECT_EQ(0, DrvQueueRequest(a.s, late));
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(any->event, 5000));
    EXPECT_EQ(late, got);
    EXPECT_EQ(0, any->result);
    DrvFreeRequest(a.s, p);
    DrvFreeRequest(a.s, late);
    DrvFreeCompletion(a.s, any);
}
