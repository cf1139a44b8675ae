// Recording jobs in-process: the timed job against a test-only encoder library, the DVD-VR job
// against the Vantrel stand-in.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>
#include "brakel.h"
#include "channeltable.h"
#include "dialog_driver.h"
#include "encoderlib.h"
#include "inifile.h"
#include "libstate.h"
#include "mirrow.h"
#include "paramfile.h"
#include "recjob.h"
#include "strings.h"
#include "test_util.h"
#include "userio.h"
#include "zunmodule.h"

using namespace brakel;
using namespace brakel_test;

namespace {

// Looks up an export and gives it the caller's function type; the step through void * avoids a
// direct cast between unrelated function types. GetProcAddress returns null for an unknown name
// and the callers call the result at once, so the names must match the library's exports.
template <typename Fn> Fn Proc(HMODULE m, const char *name)
{
    return reinterpret_cast<Fn>(reinterpret_cast<void *>(GetProcAddress(m, name)));
}

// Everything the job reported, in order.
struct Events {
    struct Event {
        int kind;
        intptr_t data;
        int value;
        std::string text;
    };
    // Callbacks can arrive on other threads while the test reads, so the methods here take this
    // lock before touching the list.
    std::mutex lock;
    std::vector<Event> list;
    // An auto-reset event: a signal set before anyone waits is kept for the next wait, and one
    // wait consumes it.
    HANDLE changed = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    ~Events() { CloseHandle(changed); }

    static int Callback(int kind, intptr_t data, int value, void *user)
    {
        Events *e = static_cast<Events *>(user);
        std::string text;
        // For kind 4 with value 12 the data is a pointer to text. It is copied during the
        // callback, so the event does not depend on how long the caller keeps the text. Data of
        // kind 2 is recorded as 0.
        if (kind == 4 && (value == 12)) text = reinterpret_cast<const char *>(data);
        {
            std::lock_guard<std::mutex> g(e->lock);
            e->list.push_back({kind, kind == 2 ? 0 : data, value, text});
        }
        // Signalled after the lock is released, so that the woken test can take the lock straight
        // away.
        SetEvent(e->changed);
        return 0;
    }
    // A negative value means any value: Count(4) counts all events of kind 4, Count(4, 6) just
    // those with value 6.
    int Count(int kind, int value = -1)
    {
        std::lock_guard<std::mutex> g(lock);
        int n = 0;
        for (auto &ev : list) n += ev.kind == kind && (value < 0 || ev.value == value);
        return n;
    }
    // The pointer leads into the vector, so it is valid until the next event is added, which may
    // move the elements. Use it when the job no longer reports.
    const Event *Find(int kind, int value)
    {
        std::lock_guard<std::mutex> g(lock);
        for (auto &ev : list)
            if (ev.kind == kind && ev.value == value) return &ev;
        return nullptr;
    }
    // Waits up to ms for an event of the kind (bounded: the test never hangs).
    bool WaitFor(int kind, DWORD ms)
    {
        // The signed difference keeps the limit right when the tick counter wraps: with end at 100
        // and now at 0xFFFFFF00 it gives 356 ms left.
        DWORD end = GetTickCount() + ms;
        // Counting before each wait catches events that arrived earlier, and the loop is needed
        // because the signal may belong to an event of another kind.
        while (Count(kind) == 0) {
            DWORD now = GetTickCount();
            if ((int)(end - now) <= 0) return false;
            WaitForSingleObject(changed, end - now);
        }
        return true;
    }
};

// Points the library at the test encoder for as long as the object lives. It holds its own
// reference to the DLL, so the DLL's state and log survive when a job releases the encoder and can
// still be read afterwards. Create it before the job that is to use it.
struct Fake {
    HMODULE m;
    Fake()
    {
        std::string path = qvtest::TestPathWindows("brakel_fake_encoder.dll");
        SetEncoderLibraryName(path.c_str());
        m = LoadLibraryA(path.c_str());
        Proc<void (*)()>(m, "FAKE_Reset")();
    }
    ~Fake()
    {
        SetEncoderLibraryName(nullptr);
        FreeLibrary(m);
    }
    void SetFrames(int n) { Proc<void (*)(int)>(m, "FAKE_SetFrames")(n); }
    void FailFrameCount() { Proc<void (*)(int)>(m, "FAKE_FailFrameCount")(1); }
    void FailSetMedia() { Proc<void (*)(int)>(m, "FAKE_FailSetMedia")(1); }
    void SetSource(const std::string &p)
    {
        Proc<void (*)(const char *)>(m, "FAKE_SetSourceFile")(p.c_str());
    }
    bool Recording() { return Proc<int (*)()>(m, "FAKE_IsRecording")() != 0; }
    bool CallbacksRegistered() { return Proc<int (*)()>(m, "FAKE_CallbacksRegistered")() != 0; }
    // Both return the stack drift of the call into the job's callback (0 = WINAPI, as Yarnel calls).
    int FireStatus(int code) { return Proc<int (*)(int)>(m, "FAKE_FireSavedStatus")(code); }
    int FireError(int value) { return Proc<int (*)(int)>(m, "FAKE_FireSavedError")(value); }
    std::string Log()
    {
        std::vector<char> buf(65536);
        Proc<int (*)(char *, int)>(m, "FAKE_GetLog")(buf.data(), (int)buf.size());
        return buf.data();
    }
};

// Gives each test an empty folder for the parameter file, the recording and the album, and directs
// the result files there through the ResultPath value. The paths are merely set here: WriteItem
// creates the parameter file, and the tests decide whether an earlier recording exists.
class Jobs : public ::testing::Test {
protected:
    void SetUp() override
    {
        unixDir = qvtest::FreshDir("job");
        dir = qvtest::UnixToWindowsPath(unixDir);
        results = dir + "results";
        HKEY k;
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, Lib().settingsRoot.c_str(), 0, nullptr, 0,
                        KEY_ALL_ACCESS, nullptr, &k, nullptr);
        RegSetValueExA(k, "ResultPath", 0, REG_SZ, (const BYTE *)results.c_str(),
                       (DWORD)results.size() + 1);
        RegCloseKey(k);
        pra = dir + "job.pra";
        mpeg = dir + "show.m2p";
        album = dir + "shows.val";
    }
    // An item starting at the current minute (already a few seconds late) for duration minutes.
    void WriteItem(int duration, int startOffsetMinutes = 0, int standard = 0)
    {
        SYSTEMTIME now;
        GetLocalTime(&now);
        // A negative offset gives an item that began earlier. Only hour and minute are stored, so
        // the day has to be worked out again by ItemStart when the item is read.
        SYSTEMTIME start = AddSeconds(now, (int64_t)startOffsetMinutes * 60);
        // Starts from an empty file, so keys that an earlier call or the test added do not carry
        // over into the next item.
        qvtest::WriteFileText(pra, "");
        IniSetInt(pra.c_str(), "TV", "StartHour", start.wHour);
        IniSetInt(pra.c_str(), "TV", "StartMinute", start.wMinute);
        IniSetInt(pra.c_str(), "TV", "Duration", duration);
        IniSetString(pra.c_str(), "TV", "ProgramTitle", "Evening news");
        IniSetString(pra.c_str(), "TV", "ChannelName", "NHK");
        IniSetInt(pra.c_str(), "TV", "ChannelNumber", 1);
        IniSetInt(pra.c_str(), "VIDEO", "Standard", standard);
        WriteEncoderPreset(pra.c_str(), 2, mpeg.c_str(), album.c_str(), 0);
        // Brings the settings written so far to the disk. Tests that add keys afterwards and need
        // them there flush again.
        IniFlush(pra.c_str());
    }
    // Total seconds the job checks against, from its first progress report.
    int64_t TotalSeconds(Events &ev)
    {
        // EXPECT, because this function returns a value and ASSERT cannot be used in it. After a
        // timeout it goes on and returns -1.
        EXPECT_TRUE(ev.WaitFor(0, 5000));
        std::lock_guard<std::mutex> g(ev.lock);
        for (auto &e : ev.list)
            if (e.kind == 0) return e.value;
        return -1;
    }
    std::string unixDir;  // dir as Linux programs name it
    std::string dir, results, pra, mpeg, album;
};

TEST(ItemStartRules, MidnightCases)
{
    SYSTEMTIME now{};
    now.wYear = 2027, now.wMonth = 3, now.wDay = 10;
    struct Row {
        int nowHour, nowMinute, hour, minute, duration, day, wantHour;
    } rows[] = {
        {0, 10, 23, 30, 60, 9, 23},   // began before midnight, started after it: yesterday
        {0, 40, 23, 30, 60, 10, 23},  // yesterday's run is over: today's
        {23, 50, 0, 10, 30, 11, 0},   // just before midnight for an item at 0 o'clock: tomorrow
        {9, 0, 21, 0, 60, 10, 21},
        {22, 0, 21, 0, 30, 10, 21},  // today's start has passed: today's
    };
    for (const Row &r : rows) {
        now.wHour = (WORD)r.nowHour, now.wMinute = (WORD)r.nowMinute;
        // An item at 23:30 for 60 minutes ends at 0:30. At 0:10 it is still running and belongs to
        // the 9th; at 0:40 it is over and the next start, on the 10th, is meant.
        SYSTEMTIME s = ItemStart(now, r.hour, r.minute, r.duration);
        EXPECT_EQ(r.day, s.wDay) << r.nowHour << ":" << r.nowMinute;
        EXPECT_EQ(r.wantHour, s.wHour) << r.nowHour << ":" << r.nowMinute;
    }
}

TEST_F(Jobs, TimedJobRecordsToItsLengthAndLeavesResultAndAlbum)
{
    Fake fake;
    // A real MPEG program stream stands for what the card writes.
    std::string source = unixDir + "source.mpg";
    std::string made =
        RunUnix("/usr/bin/ffmpeg -nostdin -v error -y -f lavfi -i "
                "testsrc=size=352x240:rate=30000/1001 -f lavfi "
                "-i sine=frequency=440:sample_rate=48000 -t 2 -c:v mpeg2video -c:a mp2 -f vob " +
                source);
    ASSERT_TRUE(qvtest::FileExists(qvtest::UnixToWindowsPath(source)))
        << "ffmpeg did not make the source recording: " << made;
    fake.SetSource(qvtest::UnixToWindowsPath(source));
    WriteItem(3);
    // With this option set the job also writes an information file beside the recording;
    // show00.kov is checked near the end.
    IniSetString(pra.c_str(), "OPTION", "Vantrel", "1");
    // The wanted name is occupied, so the job has to move on to show00.m2p and leave this file
    // unchanged.
    qvtest::WriteFileText(mpeg, "an earlier recording");
    fake.SetFrames(0);
    Events ev;
    // Taken before the job is created, because the expected length depends on how many seconds of
    // the starting minute have passed by then.
    SYSTEMTIME created;
    GetLocalTime(&created);
    void *job = BRAKEL_CreateRecordingJob(1, 0, pra.c_str(), &Events::Callback, &ev);
    ASSERT_NE(nullptr, job);
    EXPECT_EQ(nullptr, BRAKEL_CreateRecordingJob(1, 0, pra.c_str(), &Events::Callback,
                                                 &ev));  // one at a time
    EXPECT_EQ(1, ev.Count(2));
    ScheduleItemSummary s;
    memset(&s, 0, sizeof s);
    // A size that does not fit the structure is refused with 0, so the caller must fill in the
    // size before the call.
    s.size = 1000;
    EXPECT_EQ(0, BRAKEL_GetRecordingInfo(job, 0, &s));
    s.size = sizeof s;
    ASSERT_EQ(1, BRAKEL_GetRecordingInfo(job, 0, &s));
    EXPECT_STREQ("NHK", s.channelName);
    EXPECT_EQ(dir + "show00.m2p", s.mpeg);  // numbered, and written back
    int64_t total = TotalSeconds(ev);
    // Started a few seconds into the minute: the job records the rest of the scheduled time.
    SYSTEMTIME now = created;
    SYSTEMTIME itemStart =
        ItemStart(created, ReadStartHour(pra.c_str()), ReadStartMinute(pra.c_str()), 3);
    // The item starts on a full minute. Created 20 seconds into it, a three-minute item has 180 -
    // 20 = 160 seconds left. The tolerance covers the time until the job takes its own reading.
    EXPECT_NEAR((double)(3 * 60 - SecondsBetween(itemStart, created)), (double)total, 3.0);
    // 160 seconds give 160 * 30000 / 1001 = 4795 frames, rounded down. The recording ends when the
    // count exceeds this limit, not when it reaches it.
    int64_t limit = total * 30000 / 1001;  // 525-line
    fake.SetFrames((int)limit);
    // Long enough for the job's periodic check to see the new frame count; without the wait, the
    // absence of an end event would prove nothing.
    Sleep(2500);
    EXPECT_EQ(0, ev.Count(1));
    BRAKEL_AddRecordingTime(job, 1);  // the library's own end check moves
    // One frame past the old limit would have ended the recording before the added minute. With
    // it, the limit in the example becomes 220 * 30000 / 1001 = 6593 frames.
    fake.SetFrames((int)limit + 1);
    Sleep(2500);
    EXPECT_EQ(0, ev.Count(1));
    fake.SetFrames((int)((total + 60) * 30000 / 1001) + 1);
    ASSERT_TRUE(ev.WaitFor(1, 5000));
    ASSERT_TRUE(ev.WaitFor(7, 5000));
    // Checked before the job is closed: the encoder must be stopped and the callbacks removed when
    // the recording ends, not at the later close.
    EXPECT_FALSE(fake.Recording());
    EXPECT_FALSE(fake.CallbacksRegistered());
    char name[260] = {0};
    EXPECT_EQ(1, BRAKEL_CloseRecordingJob(job, name, sizeof name));
    EXPECT_EQ(dir + "show00.m2p", name);
    EXPECT_EQ(1, ev.Count(3));
    EXPECT_EQ(0, ReadParamResultCode(pra.c_str()));
    EXPECT_EQ("an earlier recording", qvtest::ReadFileText(mpeg));
    // Result file: a copy of the parameter file named by the start.
    SYSTEMTIME start = ItemStart(now, ReadStartHour(pra.c_str()), ReadStartMinute(pra.c_str()), 4);
    char par[64];
    wsprintfA(par, "\\%04u%02u%02u-%02u%02u.par", start.wYear, start.wMonth, start.wDay,
              start.wHour, start.wMinute);
    EXPECT_EQ("0", qvtest::WineProfileString(results + par, "RESULT", "KOVCODE"));
    // Album entry.
    PVA_ALBUM *a = new PVA_ALBUM;
    ASSERT_EQ(1, PvA_LoadAlbumFile(nullptr, album.c_str(), a));
    ASSERT_EQ(1, a->count);
    EXPECT_EQ(dir + "show00.m2p", a->entries[0].path);
    EXPECT_STREQ("Evening news", a->entries[0].index);
    char comment[64];
    wsprintfA(comment, "NHK [%02u:%02u]", start.wHour, start.wMinute);
    EXPECT_STREQ(comment, a->entries[0].comment);
    delete a;
    // The DVD-VR information file beside the recording, reported as written.
    EXPECT_TRUE(qvtest::FileExists(dir + "show00.kov"));
    const Events::Event *info = ev.Find(6, 1);
    ASSERT_NE(nullptr, info);
    EXPECT_EQ(1, info->data);
    // The recording decodes.
    std::string probe =
        RunUnix("/usr/bin/ffprobe -v error -show_entries stream=codec_name -of csv=p=0 " + unixDir +
                "show00.m2p");
    EXPECT_NE(std::string::npos, probe.find("mpeg2video")) << probe;
    EXPECT_NE(std::string::npos, probe.find("mp2")) << probe;
    // Closing the job must give back its reference to the encoder library; a count above 0 would
    // keep the encoder loaded.
    EXPECT_EQ(0, EncoderRefCount());
    // Video coding as the preset asks.
    std::string log = fake.Log();
    EXPECT_NE(std::string::npos, log.find("ENC_Set_Video_Encode_Parameter_Ex mode 2 pl 72 conv 0 "
                                          "left 0 w 720 h 480 rate 5000000 gop 3/15 aspect 2"))
        << log;
    EXPECT_NE(std::string::npos, log.find("ENC_Set_Split_Mode 0 %s.%03d"));
}

TEST_F(Jobs, EndCheckUsesTheRecordingsFrameRateIn64Bits)
{
    Fake fake;
    struct Row {
        int standard, duration;
    } rows[] = {{1, 3}, {0, 1500}};  // 625-line at 25 fps; a 25-hour item overflows 32 bits
    for (const Row &r : rows) {
        WriteItem(r.duration, 0, r.standard);
        fake.SetFrames(0);
        Events ev;
        void *job = BRAKEL_CreateRecordingJob(1, 0, pra.c_str(), &Events::Callback, &ev);
        ASSERT_NE(nullptr, job);
        int64_t total = TotalSeconds(ev);
        // 1500 minutes are 90000 seconds, and 90000 * 30000 = 2700000000 is beyond the largest
        // int, 2147483647. The quotient, 2697302, fits again, so just the product needs 64 bits.
        // 625-line material has a whole 25 frames per second and needs no fraction.
        int64_t limit = r.standard == 1 ? total * 25 : total * 30000 / 1001;
        fake.SetFrames((int)limit);
        Sleep(2500);
        EXPECT_EQ(0, ev.Count(1)) << "standard " << r.standard;
        fake.SetFrames((int)limit + 1);
        EXPECT_TRUE(ev.WaitFor(1, 5000)) << "standard " << r.standard;
        // A null buffer is accepted when the name of the recording is not wanted.
        BRAKEL_CloseRecordingJob(job, nullptr, 0);
    }
}

TEST_F(Jobs, FailedFrameCountStopsTheEncoderAndUnregisters)
{
    Fake fake;
    WriteItem(5);
    fake.SetFrames(0);
    Events ev;
    void *job = BRAKEL_CreateRecordingJob(1, 0, pra.c_str(), &Events::Callback, &ev);
    ASSERT_NE(nullptr, job);
    // Called for its wait, not its result: after the first progress report the recording is known
    // to be running, so the failure below hits a running encoder.
    TotalSeconds(ev);
    ASSERT_TRUE(fake.Recording());
    ASSERT_TRUE(fake.CallbacksRegistered());
    fake.FailFrameCount();
    // The job ends by itself after the failed count. The state is checked before
    // BRAKEL_CloseRecordingJob, so that the close cannot do the clean-up instead.
    ASSERT_TRUE(ev.WaitFor(7, 5000));
    EXPECT_FALSE(fake.Recording());
    EXPECT_FALSE(fake.CallbacksRegistered());
    EXPECT_NE(std::string::npos, fake.Log().find("ENC_Stop"));
    BRAKEL_CloseRecordingJob(job, nullptr, 0);
    EXPECT_EQ(14, ReadParamResultCode(pra.c_str()));
}

// The encoder calls its status and error callbacks WINAPI: the job's callbacks must remove their
// own arguments and read them where the encoder put them, call after call; once the job is
// closed, none reaches it.
TEST_F(Jobs, CallbacksNeverReachAClosedJob)
{
    Fake fake;
    WriteItem(5);
    fake.SetFrames(0);
    Events ev;
    void *job = BRAKEL_CreateRecordingJob(1, 0, pra.c_str(), &Events::Callback, &ev);
    ASSERT_NE(nullptr, job);
    TotalSeconds(ev);
    const int calls = 200;
    int drifted = 0;
    // A callback with the wrong calling convention moves the stack at each call. Repeating it 200
    // times also shows that the arguments are still read correctly later on, since 200 events of
    // kind 5 with their count are expected below.
    for (int i = 0; i < calls; ++i) drifted += fake.FireStatus(9) != 0;
    EXPECT_EQ(0, drifted) << "calls that left the stack moved (status callback not WINAPI)";
    EXPECT_EQ(calls, ev.Count(5));  // status 9 arrived as itself every time
    // The encoder's error ends the recording with its number.
    EXPECT_EQ(0, fake.FireError(33)) << "error callback not WINAPI";
    ASSERT_TRUE(ev.WaitFor(7, 5000));
    const Events::Event *err = ev.Find(4, 0);
    ASSERT_NE(nullptr, err);
    EXPECT_EQ(33, err->data);
    BRAKEL_CloseRecordingJob(job, nullptr, 0);
    EXPECT_EQ(33, ReadParamResultCode(pra.c_str()));
    EXPECT_FALSE(fake.CallbacksRegistered());
    // Read without the lock, as the closed job has no more events to add.
    size_t before = ev.list.size();
    // The fake kept the callback addresses from before they were unregistered and calls them once
    // more. The job is gone, so the calls must add no event and leave the stored result at 33.
    fake.FireStatus(2);  // a late encoder thread
    fake.FireError(5);
    EXPECT_EQ(before, ev.list.size());
    EXPECT_EQ(33, ReadParamResultCode(pra.c_str()));
}

TEST_F(Jobs, StartFailuresReportAndReleaseEverything)
{
    // Declared outside the block, so the events of the failed starts add up. Each failure is told
    // apart by its own value of kind 4: 6 for the names, 5 for the media mode and 9 for the time.
    Events ev;
    {
        Fake fake;
        // All hundred numbered names taken: no name, the earlier recording stays.
        WriteItem(5);
        qvtest::WriteFileText(mpeg, "base");
        // Takes show00.m2p to show99.m2p. Together with show.m2p itself, no name is left to try.
        for (int i = 0; i < 100; ++i) {
            char n[16];
            wsprintfA(n, "show%02d.m2p", i);
            qvtest::WriteFileText(dir + n, "x");
        }
        EXPECT_EQ(nullptr, BRAKEL_CreateRecordingJob(1, 0, pra.c_str(), &Events::Callback, &ev));
        EXPECT_EQ(1, ev.Count(4, 6));
        EXPECT_EQ("base", qvtest::ReadFileText(mpeg));
        EXPECT_FALSE(fake.CallbacksRegistered());
        EXPECT_EQ(0, EncoderRefCount());
        // The encoder refuses the media mode.
        DeleteFileA(mpeg.c_str());
        fake.FailSetMedia();
        EXPECT_EQ(nullptr, BRAKEL_CreateRecordingJob(1, 0, pra.c_str(), &Events::Callback, &ev));
        const Events::Event *e = ev.Find(4, 5);
        ASSERT_NE(nullptr, e);
        EXPECT_EQ(77, e->data);  // the encoder's last error
        EXPECT_FALSE(fake.CallbacksRegistered());
        EXPECT_EQ(0, EncoderRefCount());
        // An item whose end has passed.
        WriteItem(1, -5);
        EXPECT_EQ(nullptr, BRAKEL_CreateRecordingJob(1, 0, pra.c_str(), &Events::Callback, &ev));
        EXPECT_EQ(1, ev.Count(4, 9));
    }
    // No encoder library at all.
    SetEncoderLibraryName("NoSuchEncoder.dll");
    WriteItem(5);
    EXPECT_EQ(nullptr, BRAKEL_CreateRecordingJob(1, 0, pra.c_str(), &Events::Callback, &ev));
    EXPECT_EQ(0, EncoderRefCount());
    SetEncoderLibraryName(nullptr);
}

TEST_F(Jobs, ClosedBeforeItsStartWritesResultZero)
{
    Fake fake;
    // The start is an hour away, so the job is created and waits, without a progress report, until
    // it is closed.
    WriteItem(30, 60);
    Events ev;
    void *job = BRAKEL_CreateRecordingJob(1, 2, pra.c_str(), &Events::Callback, &ev);
    ASSERT_NE(nullptr, job);
    Sleep(1500);
    EXPECT_EQ(0, ev.Count(0));  // waiting for the start
    char name[260] = "sentinel";
    EXPECT_EQ(1, BRAKEL_CloseRecordingJob(job, name, sizeof name));
    EXPECT_EQ(0, ReadParamResultCode(pra.c_str()));
    EXPECT_STREQ("sentinel", name);  // the empty output was deleted and not named
    EXPECT_FALSE(qvtest::FileExists(mpeg));
    // A second close of the same job returns 0 and leaves the buffer alone, so closing twice does
    // no harm.
    EXPECT_EQ(0, BRAKEL_CloseRecordingJob(job, name, sizeof name));
}

TEST_F(Jobs, DvdVrJobRunsTheProgramAndReportsItsExitCode)
{
    WriteItem(3);
    IniSetInt(pra.c_str(), "TV", "InputSourceType", 2);
    IniSetInt(pra.c_str(), "TV", "ChannelNumber", 5);
    IniSetString(pra.c_str(), "OPTION", "DVDVRDrive", "E:");
    IniFlush(pra.c_str());
    EXPECT_EQ("/R TV:5 duration:7 XP Full1 MAIN drv:\"E:\"",
              CDvdVrJob::BuildProgramCommandLine(pra.c_str(), 7));
    std::string log = dir + "vantrel.log";
    // The program inherits the environment of the test, so both variables must be set before the
    // job starts it. They are cleared afterwards so that programs started by later tests do not
    // receive them.
    SetEnvironmentVariableA("VANTREL_LOG", log.c_str());
    SetEnvironmentVariableA("VANTREL_EXIT", "0x87770006");
    Events ev;
    void *job = BRAKEL_CreateRecordingJob(0, 0, pra.c_str(), &Events::Callback, &ev);
    ASSERT_NE(nullptr, job);
    ASSERT_TRUE(ev.WaitFor(7, 15000));
    BRAKEL_CloseRecordingJob(job, nullptr, 0);
    SetEnvironmentVariableA("VANTREL_LOG", nullptr);
    SetEnvironmentVariableA("VANTREL_EXIT", nullptr);
    std::string line = qvtest::ReadFileText(log);
    // The remaining duration depends on the second at which the job starts, so the command line is
    // compared in two pieces around that number.
    EXPECT_EQ(0u, line.find("/R TV:5 duration:")) << line;
    EXPECT_NE(std::string::npos, line.find(" XP Full1 MAIN drv:\"E:\"")) << line;
    std::vector<std::string> messages;
    for (auto &e : ev.list)
        if (e.kind == 4 && e.value == 12) messages.push_back(e.text);
    ASSERT_EQ(2u, messages.size());
    EXPECT_NE(std::string::npos, messages[0].find("E:"));
    EXPECT_EQ(LoadLibString(32934), messages[1]);  // "No disk." in the system's language
    // The exit code is stored as a signed decimal number: 0x87770006 becomes -2022244346.
    EXPECT_EQ(std::to_string((int)0x87770006),
              qvtest::WineProfileString(pra, "RESULT", "DVDVRCODE"));
    EXPECT_EQ(1, ev.Count(3));
}

TEST_F(Jobs, DvdVrInformationFileAndChecks)
{
    Fake fake;
    // Holds one reference for the test itself. The single release further down must bring the
    // count to 0, which shows that the calls between them give back whatever they take.
    ASSERT_TRUE(EncoderAddRef(1));  // the client other users share
    std::string rec = dir + "rec.m2p";
    qvtest::WriteFileText(rec, "data");
    int r = DVDVR_KovCreateInfo(1, 16, rec.c_str());
    EXPECT_GE(r, 0);
    std::string kov = qvtest::ReadFileText(dir + "rec.kov");
    ASSERT_GE(kov.size(), 552u);
    EXPECT_EQ("KOVINFO1", kov.substr(0, 8));
    EXPECT_STREQ("Quorvex KOV7200", kov.c_str() + 16);
    // Copied out byte by byte, since an offset in a string's buffer need not be aligned for a
    // 32-bit read.
    uint32_t flags;
    memcpy(&flags, kov.data() + 320, 4);
    EXPECT_EQ(0x30000u, flags);
    // With 0 as the second argument the call succeeds by removing the existing information file.
    EXPECT_EQ(0, DVDVR_KovCreateInfo(1, 0, rec.c_str()));
    EXPECT_FALSE(qvtest::FileExists(dir + "rec.kov"));
    EXPECT_EQ(-1, DVDVR_KovCreateInfo(1, 1, rec.c_str()));
    EXPECT_EQ(-1, DVDVR_KovCreateInfo(0, 16, rec.c_str()));
    EncoderRelease();
    EXPECT_EQ(0, EncoderRefCount());
    // Neighbouring rows isolate a limit. 9800000 is accepted as the video rate and 9800001 is not;
    // in the last two rows just the audio rate differs, and 100000 is refused where 1536000
    // passes. The row with media 2 accepts 22050 and an audio rate of 1000.
    struct Row {
        unsigned level, media, format, video, fs, audio;
        int want;
    } rows[] = {
        {4, 16, 2, 9800000, 48000, 224000, 0},  {4, 16, 2, 9800001, 48000, 224000, -1},
        {3, 16, 2, 5000000, 48000, 224000, -1}, {4, 16, 1, 5000000, 48000, 224000, -1},
        {4, 1, 2, 99999999, 22050, 224000, -1}, {4, 2, 2, 5000000, 22050, 1000, 0},
        {4, 1, 2, 0, 44100, 1536000, 0},        {4, 1, 2, 0, 44100, 100000, -1},
    };
    for (const Row &row : rows)
        EXPECT_EQ(row.want, DVDVR_KovCheckParam(row.level, row.media, row.format, row.video, row.fs,
                                                row.audio))
            << row.video << " " << row.fs << " " << row.audio;
    EXPECT_EQ(0, DVDVR_KovCheckModule());
}

TEST_F(Jobs, TunerParametersGoToTheCard)
{
    Fake fake;
    // The settings are outside what the card is given: an update time of 0 arrives as 33, and an
    // overlay size of 9 as 1.
    WriteSettingString("Option", "Disp", "5");
    WriteSettingString("Option", "OverlayUpdate", "1");
    WriteSettingString("Option", "OverlayUpdateTime", "0");
    WriteSettingString("Option", "OverlaySize", "9");
    BRAKEL_InitValue(0, nullptr, 0);  // second series: modes 4 to 6 apply as 2
    EXPECT_EQ(0, BRAKEL_SetTunerParam(0, 0));
    EXPECT_EQ(1, BRAKEL_SetTunerParam(0, 1));
    std::string log = fake.Log();
    EXPECT_NE(std::string::npos, log.find("TUNER_SET_OverlayFrameDisp 2"));
    EXPECT_NE(std::string::npos, log.find("TUNER_SET_OverlayUpdateTime 33"));
    EXPECT_NE(std::string::npos, log.find("TUNER_SET_OverlayFrameSize 1"));
    EXPECT_EQ(0, EncoderRefCount());
}

}  // namespace

namespace {

TEST(ZunEncoderModule, PicksTheFirstAnsweringCandidateAndLendsTheWizardLook)
{
    std::string bin = qvtest::BinaryDirWindows();
    HKEY k;
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorvex\\ZUNCompatible\\Encoder", 0,
                              nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr));
    // The stored length includes the terminating zero, as REG_SZ requires.
    auto set = [&](const char *name, const std::string &v) {
        RegSetValueExA(k, name, 0, REG_SZ, (const BYTE *)v.c_str(), (DWORD)v.size() + 1);
    };
    set("0", bin + "Morlin.dll");         // before the Zorbin candidate: tried last
    set("1", "C:\\nowhere\\Zorbin.dll");  // the start, but it does not answer
    set("3", bin + "MpegKov.dll");
    set("3.Microcode", "special.ve3");
    RegCloseKey(k);
    {
        CZunEncoderModule zun;
        ASSERT_TRUE(zun.Load());
        // The search begins at the first Zorbin entry, number 1, goes on to 3 and would come back
        // to 0 last. Number 2 does not exist, and the gap does not end the search.
        EXPECT_EQ(bin + "MpegKov.dll", zun.Driver());
        // The microcode comes from the entry with the same number as the chosen driver, here
        // 3.Microcode.
        EXPECT_EQ("special.ve3", zun.Microcode());
        DWORD data[4] = {0};
        EXPECT_EQ(1, zun.CreateData(nullptr, data, 0, 0x10));
        EXPECT_EQ(0x4013u, data[0]);
        EXPECT_EQ(1u, data[2]);         // the wizard bitmap was installed for the call
        EXPECT_EQ(0xFFFFFFu, data[3]);  // white text
        HMODULE m = GetModuleHandleA("ZunWENC.dll");
        ASSERT_NE(nullptr, m);
        EXPECT_EQ(0u, Proc<COLORREF (*)(COLORREF)>(m, "ZWENC_WizTextColor")(
                          0));  // restored after the call
    }
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorvex\\ZUNCompatible\\Encoder");
    CZunEncoderModule missing("NoSuchModule.dll");
    EXPECT_FALSE(missing.Load());
    // The check for a missing module reports it through the message function, so the hook has to
    // be in place before the call or a message box would wait for a click.
    SetUserMessageHook([](const char *, UINT) { return IDOK; });
    EXPECT_FALSE(CZunEncoderModule::CheckModule(nullptr, "NoSuchModule.dll"));
    EXPECT_TRUE(CZunEncoderModule::CheckModule(nullptr));
    SetUserMessageHook(nullptr);
}

}  // namespace

namespace {

TEST_F(Jobs, OutputNamesByModeAndRetryFlag)
{
    Fake fake;
    struct Row {
        int mode, flags;
        bool baseExists;
        // In mode 0 an occupied name gets a number, in mode 1 the name is used as it is, and mode
        // 2 adds the start time. With flag 1 an occupied name becomes a retry name in mode 0. The
        // parameter file receives the new name only in the rows marked true.
        const char *want;  // file name handed to the encoder; "*" = the start stamp
        bool writtenBack;
    } rows[] = {
        {0, 0, false, "show.m2p", true},           {0, 0, true, "show00.m2p", true},
        {1, 0, true, "show.m2p", false},           {2, 0, false, "*", true},
        {0, 1, true, "show[Retry 00].m2p", false}, {1, 1, false, "show.m2p", false},
    };
    for (const Row &r : rows) {
        // Files from the row before would occupy names and change the expected numbers, so the
        // folder is emptied first.
        qvtest::RemoveFilesIn(dir);
        // The start lies an hour ahead. The name goes to the encoder when the job is created, so
        // no row has to record anything.
        WriteItem(30, 60);
        IniSetInt(pra.c_str(), "OUTPUT", "mode", r.mode);
        IniFlush(pra.c_str());
        if (r.baseExists) qvtest::WriteFileText(mpeg, "old");
        Proc<void (*)()>(fake.m, "FAKE_Reset")();
        Events ev;
        void *job = BRAKEL_CreateRecordingJob(1, r.flags, pra.c_str(), &Events::Callback, &ev);
        ASSERT_NE(nullptr, job) << r.mode << "/" << r.flags;
        std::string want = dir + r.want;
        if (std::string(r.want) == "*") {
            SYSTEMTIME now, s;
            GetLocalTime(&now);
            s = ItemStart(now, ReadStartHour(pra.c_str()), ReadStartMinute(pra.c_str()), 30);
            char stamp[64];
            wsprintfA(stamp, "show (%04u%02u%02u-%02u%02u).m2p", s.wYear, s.wMonth, s.wDay, s.wHour,
                      s.wMinute);
            want = dir + stamp;
        }
        // The line end belongs to the search text: the path must stop there, so a longer name that
        // begins alike does not match.
        EXPECT_NE(std::string::npos, fake.Log().find("ENC_Set_Movie_File 16 " + want + "\n"))
            << r.mode << "/" << r.flags << "\n"
            << fake.Log();
        EXPECT_EQ(r.writtenBack ? want : mpeg, ReadOutputName(pra.c_str(), "mpeg"))
            << r.mode << "/" << r.flags;
        BRAKEL_CloseRecordingJob(job, nullptr, 0);
    }
}

}  // namespace

namespace {

// Makes the base class's timeUp_ handle readable for the test. A timeout of 0 asks for its state
// without waiting.
struct DvdVrProbe : CDvdVrJob {
    using CDvdVrJob::CDvdVrJob;
    bool TimeUp() { return WaitForSingleObject(timeUp_, 0) == WAIT_OBJECT_0; }
};

TEST_F(Jobs, DvdVrTimeUpComesFiveMinutesAfterTheTotalAndTheProgramCanBeClosed)
{
    WriteItem(30);
    SetEnvironmentVariableA("VANTREL_WAIT_MS", "60000");
    Events ev;
    DvdVrProbe job(pra.c_str(), 0, &Events::Callback, &ev);
    ASSERT_TRUE(job.Start());
    // Can be cleared at once, because the running program received its own copy of the environment
    // when it was started.
    SetEnvironmentVariableA("VANTREL_WAIT_MS", nullptr);
    // The program's window must exist before it can be closed.
    qvtest::WaitUntil([] { return FindWindowA(nullptr, "Vantrel") != nullptr; }, 5000, 50);
    job.BeginRecording();
    // Each call counts one second with a total of 0, so the limit is five minutes, or 300 calls.
    // After 298 the time is not up; the two further calls bring the count to 300.
    for (int i = 0; i < 298; ++i) job.CheckTime(0);  // seconds counted, one per call
    EXPECT_FALSE(job.TimeUp());
    job.CheckTime(0);
    job.CheckTime(0);
    EXPECT_TRUE(job.TimeUp());
    EXPECT_EQ(1, DVDVRL_CloseVantrel());
    ASSERT_TRUE(ev.WaitFor(7, 15000));  // the program ended
    job.Close();
    // Closing the window ends the program with its own exit code, 0x07770001, stored as 125239297.
    // It is told apart from a normal end by the message text checked below.
    EXPECT_EQ(std::to_string(0x07770001), qvtest::WineProfileString(pra, "RESULT", "DVDVRCODE"));
    const Events::Event *last = nullptr;
    for (auto &e : ev.list)
        if (e.kind == 4 && e.value == 12) last = &e;
    ASSERT_NE(nullptr, last);
    EXPECT_EQ(LoadLibString(32929), last->text);
}

}  // namespace

namespace {

TEST_F(Jobs, InformationLibraryWithoutItsEntryPointsMeansNotWritten)
{
    Fake fake;
    // A library folder whose "MpegKov.dll" lacks the information-file functions.
    std::string folder = dir + "lib\\";
    CreateDirectoryA(folder.c_str(), nullptr);
    // A loadable DLL under the expected name, so loading succeeds and the failure comes from the
    // missing functions.
    ASSERT_TRUE(CopyFileA((qvtest::BinaryDirWindows() + "Morlin.dll").c_str(),
                          (folder + "MpegKov.dll").c_str(), FALSE));
    ASSERT_TRUE(CopyFileA((qvtest::BinaryDirWindows() + "Tunvisk.dll").c_str(),
                          (folder + "Anchor.dll").c_str(), FALSE));
    HMODULE anchor = LoadLibraryA((folder + "Anchor.dll").c_str());
    ASSERT_NE(nullptr, anchor);
    HMODULE previous = LibraryModule();
    // The anchor lies in the prepared folder, and making it the library's module has the
    // information library looked up beside it instead of in the real program folder.
    SetLibraryModule(anchor);
    std::string rec = dir + "rec.m2p";
    qvtest::WriteFileText(rec, "data");
    // 1 differs from the -1 for refused arguments: the request was valid, but no file was written.
    EXPECT_EQ(1, DVDVR_KovCreateInfo(1, 16, rec.c_str()));
    EXPECT_FALSE(qvtest::FileExists(dir + "rec.kov"));
    EXPECT_EQ(0, EncoderRefCount());
    // The previous module is put back before the anchor is freed; otherwise the library would go
    // on using a handle to an unloaded DLL.
    SetLibraryModule(previous);
    FreeLibrary(anchor);
}

}  // namespace

namespace {

TEST_F(Jobs, TunerSheetCancelledReloadsTablesAndFineTuningReachesAFirstSeriesCard)
{
    Fake fake;
    TvTable().Clear();
    ChannelRecord r;
    memset(&r, 0, sizeof r);
    r.size = sizeof r;
    r.channel = 4;
    r.fineTune = 7;
    strcpy(r.name, "stored");
    TvTable().records.push_back(r);
    // Saves the table with its one record. The rename and the second record that follow exist in
    // memory alone, so they show whether a cancelled sheet goes back to the saved state.
    ASSERT_EQ(1, BRAKEL_SerializeTunerInfo(1, 0));
    strcpy(TvTable().records[0].name, "edited");
    TvTable().records.push_back(r);
    {
        brakel_test::ModalRun run([] { return BRAKEL_TunerSettingDialog(0, 1, nullptr); });
        HWND sheet = run.WaitForDialog();
        ASSERT_NE(nullptr, sheet);
        PostMessageA(sheet, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);  // not confirmed
        ASSERT_TRUE(run.WaitForEnd());
        EXPECT_EQ(IDCANCEL, run.Result());
    }
    // One record with the name "stored" means that the table was read again from the file; without
    // that there would be two, the first named "edited".
    ASSERT_EQ(1, BRAKEL_GetTunerInfoCount(0, 0));
    EXPECT_STREQ("stored", TvTable().records[0].name);
    // With this card type the fine tuning is sent along: channel 4 and value 7 come from the
    // reloaded record. The card type is set back afterwards, since it is shared with the tests
    // that follow.
    BRAKEL_InitValue(kFirstSeriesCard, nullptr, 0);
    EXPECT_EQ(1, BRAKEL_SetTunerParam(0, 1));
    EXPECT_NE(std::string::npos, fake.Log().find("TUNER_SET_ChannelParam band 1 channel 4 fine 7"));
    BRAKEL_InitValue(0, nullptr, 0);
    DeleteFileA(ChannelFilePath().c_str());
}

}  // namespace
