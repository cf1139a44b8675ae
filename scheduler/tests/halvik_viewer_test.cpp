// The recording engine driving the real viewer Orvane.exe (started from the application folder)
// on the simulated card: a recording that succeeds, and the failures (no viewer, no card, a
// request the viewer declines, a viewer that crashes while it records, a full disk), each ending
// with KOVCODE -1 in the result file and a line in the scheduler log.
#include <gtest/gtest.h>
#include <cstring>
#include <functional>
#include <thread>
#include <prsht.h>
#include "EngineSupport.h"
#include "TestKit.h"
#include "IniDocument.h"
#include "encparams.h"
#include "engine.h"
#include "process.h"

using namespace halvik;

namespace {

// Runs CRecordingEngine from a queued schedule file through to a result code, against a copy of
// the viewer in a folder that belongs to the running test. SetUp points the registry and the
// environment at that folder, WriteItem writes an item that ends a few seconds ahead, and
// RunUntilIdle drives the engine while the viewer's status lines arrive at OwnerWindow. The
// outcome is judged from outside: the result file, the log, the media file and the disappearance
// of the viewer's window. WriteItem has to run before ResultCode, because it leaves the start
// minute in start_. Registry values and the window class are shared by the whole session, so two
// of these tests cannot run side by side.
void SetText(HKEY root, const char *key, const char *name, const std::string &value)
{
    HKEY h;
    // A failed ASSERT leaves this helper only; SetUp carries on with its next line, though the
    // test is already marked as failed.
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExA(root, key, 0, nullptr, 0, KEY_WRITE, nullptr, &h, nullptr));
    // The size of a REG_SZ value counts its terminating null, hence the + 1.
    RegSetValueExA(h, name, 0, REG_SZ, (const BYTE *)value.c_str(), (DWORD)value.size() + 1);
    RegCloseKey(h);
}

// Stores the four raw bytes of the DWORD, so no terminator is counted as in SetText.
void SetNumber(HKEY root, const char *key, const char *name, DWORD value)
{
    HKEY h;
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExA(root, key, 0, nullptr, 0, KEY_WRITE, nullptr, &h, nullptr));
    RegSetValueExA(h, name, 0, REG_DWORD, (const BYTE *)&value, sizeof value);
    RegCloseKey(h);
}

// The scheduler's window: the viewer's status lines (WM_COPYDATA 4) go to the log.
LRESULT CALLBACK OwnerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_COPYDATA) return HandleSchedulerCopyData(hwnd, wParam, (const COPYDATASTRUCT *)lParam);
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// Creates the window on first use and returns the same one to every later test in the process. It
// is not destroyed between tests, so its handle stays valid for the next engine.
HWND OwnerWindow()
{
    static HWND owner;
    if (!owner) {
        owner = qvtest::MakeMessageWindow("HalvikViewerTestOwner", OwnerProc);
    }
    return owner;
}

// The engine's loop with this test's window as its owner.
bool RunUntilIdle(CRecordingEngine *engine, unsigned ms, const std::function<void()> &each)
{
    engine->SetOwnerWindow(OwnerWindow());
    return halviktest::RunUntilIdle(engine, ms, each);
}

// Gives each test a folder named after it, with its own viewer, Schedule folder, results, log and
// temporary files, so nothing from another test's folder can satisfy a check.
class ViewerEngine : public ::testing::Test {
protected:
    void SetUp() override
    {
        const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
        app_ = qvtest::FreshDirWindows(info->name());
        std::string bin = qvtest::BinaryDirWindows();
        // The card software's Path is stored without a trailing backslash, while app_ keeps its
        // own, since file names are appended to it directly throughout.
        if (!bin.empty() && bin.back() == '\\') bin.pop_back();
        ASSERT_TRUE(qvtest::CopyFromBin(
            {"Orvane.exe", "Ustrel.dll", "Ostrel.dll", "Ustrel2.dll", "Ketrel.dll"}, app_));
        CreateDirectoryA((app_ + "Schedule").c_str(), nullptr);
        qvtest::PutBinOnPath();
        SetText(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\KOV7200", "Path", bin);
        SetText(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\HALYARD", "Path", app_);
        SetText(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\KOV7200\\BRAKEL", "ResultPath",
                app_ + "Results");
        SetText(HKEY_CURRENT_USER, "Software\\Quorvex\\Halyard\\Settings", "CapturePath", app_);
        SetNumber(HKEY_CURRENT_USER, "Software\\Quorvex\\KOV7200\\GRENLO", "RecStartMargin", 0);
        // The variables are set before an engine exists, so a viewer process started later
        // inherits them. They are held in members because they must outlast SetUp.
        tmp_.reset(new qvtest::ScopedEnv("TMP", app_.c_str()));
        temp_.reset(new qvtest::ScopedEnv("TEMP", app_.c_str()));
        viewerLog_.reset(new qvtest::ScopedEnv("QV_VIEWER_LOG", (app_ + "viewer.log").c_str()));
    }

    void TearDown() override
    {
        // A viewer left behind by a failed check is ended.
        if (HWND video = FindWindowA("Halyard_VideoWindowClass", nullptr)) {
            DWORD pid = 0;
            GetWindowThreadProcessId(video, &pid);
            // The process is opened before the viewer is asked to close, so the wait follows the
            // process itself and not its window, which may vanish earlier. SYNCHRONIZE is needed
            // for that wait. Termination is the fallback when the request fails or 20 seconds
            // pass.
            if (HANDLE p = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid)) {
                if (!CRecordingEngine::CloseViewer() || WaitForSingleObject(p, 20000) != WAIT_OBJECT_0)
                    TerminateProcess(p, 1);
                CloseHandle(p);
            }
        }
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\KOV7200\\BRAKEL");
        HKEY h;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Quorvex\\KOV7200\\GRENLO", 0, KEY_WRITE,
                          &h) == ERROR_SUCCESS) {
            RegDeleteValueA(h, "RecStartMargin");
            RegCloseKey(h);
        }
    }

    // An item of the current minute on tuner channel 12, cut by its end margin to about
    // `seconds` from now; FormatType 2 (card MPEG) unless given.
    std::string WriteItem(int seconds, int format = 2, const std::string &output = "")
    {
        // The argument leaves at least 16 seconds of the minute after the recording's end: for 6
        // seconds it is 38, for 30 seconds it is 14.
        const SYSTEMTIME now = qvtest::LocalTimeByMinuteSecond(60 - seconds - 16);
        start_ = now;
        const std::string pra = app_ + "Schedule\\_$000001.pra";
        DeleteFileA(pra.c_str());
        qvtest::ProfileValues values = qvtest::ScheduleEncoderValues(false);
        for (const auto &v : qvtest::ScheduleMinuteValues(now)) values.push_back(v);
        // EndMargin is negative and moves the end back from the minute's boundary. With 6 seconds
        // asked for at second 38, 22 seconds remain, so the margin is 6 - 22 = -16 and the item
        // ends at second 44.
        values.insert(values.end(),
                      {{"TV", "EndMargin", std::to_string(seconds - (60 - now.wSecond))},
                       {"TV", "InputSourceType", "2"},
                       {"TV", "ChannelNumber", "12"},
                       {"TV", "ProgramTitle", "Engine and viewer"},
                       {"OUTPUT", "FormatType", std::to_string(format)},
                       {"OUTPUT", "mpeg", output.empty() ? app_ + "scheduled.m2p" : output},
                       {"GENERAL", "TaskType", "4"},
                       {"GENERAL", "PowerState", "-1"}});
        qvtest::WriteProfileValues(pra, values);
        return pra;
    }

    // Reads the code from the file named after the start minute of the last WriteItem, with
    // zero-padded parts: a start at nine minutes past eight ends in "-0809.par".
    std::string ResultCode()
    {
        char par[MAX_PATH];
        snprintf(par, sizeof par, "%sResults\\%04u%02u%02u-%02u%02u.par", app_.c_str(),
                 start_.wYear, start_.wMonth, start_.wDay, start_.wHour, start_.wMinute);
        return qvtest::WineProfileString(par, "RESULT", "KOVCODE");
    }

    std::string Log() { return qvtest::ReadFileText(app_ + "HALYARD.log"); }

    std::string app_;
    // Set by WriteItem and read by ResultCode; both must refer to the same minute, or the result
    // file is not found.
    SYSTEMTIME start_ = {};
    std::unique_ptr<qvtest::ScopedEnv> tmp_, temp_, viewerLog_;
};

// A folder holding a small file system for as long as it lives.
struct SmallVolume {
    explicit SmallVolume(const std::string &folder) : unix(qvtest::WindowsToUnixPath(folder))
    {
        // The folder must exist before it can serve as a mount point.
        CreateDirectoryA(folder.c_str(), nullptr);
        qvtest::CommandResult r =
            qvtest::RunHostCommand("mount -t tmpfs -o size=256k tmpfs '" + unix + "'");
        mounted = r.Ok();
        text = r.Text();
    }
    ~SmallVolume()
    {
        // Unmounts only what the constructor mounted; after a failed mount the folder is an
        // ordinary one.
        if (mounted) qvtest::RunHostCommand("umount '" + unix + "'");
    }
    std::string unix, text;
    bool mounted = false;
};

// "　　録画を開始できませんでした" in code page 932.
const char kNotStarted[] = "\x81\x40\x81\x40\x98\x5e\x89\xe6\x82\xf0\x8a\x4a\x8e\x6e\x82\xc5"
                           "\x82\xab\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd";

TEST_F(ViewerEngine, RecordsThroughTheViewerAndClosesIt)
{
    qvtest::SimulatedCardEnv card("boards=1;flags=0x8003001");
    CRecordingEngine engine;
    ASSERT_TRUE(engine.Queue(WriteItem(6).c_str(), 1, false, false));
    ASSERT_TRUE(RunUntilIdle(&engine, 120000, nullptr));
    EXPECT_EQ("0", ResultCode()) << Log() << qvtest::ReadFileText(app_ + "viewer.log");
    const std::string output = app_ + "scheduled.m2p";
    ASSERT_TRUE(qvtest::FileExists(output));
    // A size floor as well as a result code, so a file with little more than headers does not pass
    // as a recording.
    EXPECT_GT(qvtest::ReadFileBytes(output).size(), 100000u);
    EXPECT_EQ("mpeg2video", qvtest::ProbeCsv(qvtest::WindowsToUnixPath(output),
                                             "-select_streams v -show_entries stream=codec_name"));
    // The viewer it started is closed again; its status lines reached the log.
    EXPECT_TRUE(qvtest::WaitUntil(
        [] { return FindWindowA("Halyard_VideoWindowClass", nullptr) == nullptr; }, 20000));
    EXPECT_NE(std::string::npos, Log().find("Result -- Recording is done.")) << Log();
    EXPECT_NE(std::string::npos, Log().find("KOVCODE 0")) << Log();
}

// The encoder parameter sheet's values reach the recording: MPEG-2 at half width (352 x 480),
// 4 Mbit/s CBR and 44.1 kHz audio at 192 kbit/s, chosen on the card pages and stored in the
// item's file, are what the viewer records on the simulated card.
TEST_F(ViewerEngine, RecordsWithTheEncoderSheetsValues)
{
    qvtest::SimulatedCardEnv card("boards=1;flags=0x8003001");
    // The 6 seconds count from this call, so the time spent working the sheet below comes out of
    // the recording.
    const std::string pra = WriteItem(6);
    ScheduleRecord r;
    ReadParameterFile(&r, pra.c_str());
    ASSERT_EQ(2, r.formatType);
    bool ok = false;
    // The sheet is modal and blocks its caller, so it gets a thread of its own while this one
    // operates it through messages. From here until join, r and ok belong to that thread.
    std::thread sheet([&] { ok = RunEncoderParamSheet(nullptr, &r, 2); });
    HWND w = nullptr;
    ASSERT_TRUE(qvtest::WaitUntil([&] { return (w = FindWindowW(L"#32770", L"MPEGマニュアル設定")) != nullptr; },
                                  10000, 50));
    // Waits until the current page holds the given control. A page's window may not exist until
    // the page is selected, so the control's id tells that the switch has taken place.
    auto page = [&](int control) {
        HWND p = nullptr;
        qvtest::WaitUntil([&] {
            p = (HWND)SendMessageW(w, PSM_GETCURRENTPAGEHWND, 0, 0);
            return p && GetDlgItem(p, control);
        }, 10000, 50);
        return p;
    };
    // Picks the entry by its item data, which holds the plain value, and not by its text or
    // position. CB_SETCURSEL sends no CBN_SELCHANGE, so the notification is sent by hand; without
    // it the page would not learn of the choice.
    auto choose = [](HWND p, int list, int value) {
        HWND combo = GetDlgItem(p, list);
        for (int i = 0; i < (int)SendMessageW(combo, CB_GETCOUNT, 0, 0); ++i)
            if ((int)SendMessageW(combo, CB_GETITEMDATA, i, 0) == value) SendMessageW(combo, CB_SETCURSEL, i, 0);
        SendMessageW(p, WM_COMMAND, MAKEWPARAM(list, CBN_SELCHANGE), (LPARAM)combo);
    };
    ASSERT_NE(nullptr, page(1135));
    SendMessageW(w, PSM_SETCURSEL, 1, 0);
    HWND video = page(1083);
    ASSERT_NE(nullptr, video);
    SendMessageW(GetDlgItem(video, 1083), CB_SETCURSEL, 2, 0);  // 352 x 480
    SendMessageW(video, WM_COMMAND, MAKEWPARAM(1083, CBN_SELCHANGE), (LPARAM)GetDlgItem(video, 1083));
    // CheckRadioButton changes only the marks, so the click is reported separately in the next
    // line.
    CheckRadioButton(video, 1078, 1079, 1078);
    SendMessageW(video, WM_COMMAND, MAKEWPARAM(1078, BN_CLICKED), (LPARAM)GetDlgItem(video, 1078));
    choose(video, 1082, 4000000);
    SendMessageW(w, PSM_SETCURSEL, 2, 0);
    HWND audio = page(1133);
    ASSERT_NE(nullptr, audio);
    choose(audio, 1090, 44100);
    choose(audio, 1092, 192000);
    // Posted, so the press is handled in the sheet's own message loop; join then waits until
    // RunEncoderParamSheet has returned and r is final.
    PostMessageW(w, PSM_PRESSBUTTON, PSBTN_OK, 0);
    sheet.join();
    ASSERT_TRUE(ok);
    EXPECT_EQ(352, r.card.width);
    EXPECT_EQ(480, r.card.height);
    // The item's file is loaded, given the card keys and saved again, so the channel, margin and
    // output that WriteItem stored stay in it.
    CIniDocument doc;
    ASSERT_TRUE(doc.Load(pra.c_str()));
    WriteCardEncoderKeys(r, &doc);
    ASSERT_TRUE(doc.Save(pra.c_str()));

    CRecordingEngine engine;
    ASSERT_TRUE(engine.Queue(pra.c_str(), 1, false, false));
    ASSERT_TRUE(RunUntilIdle(&engine, 120000, nullptr));
    EXPECT_EQ("0", ResultCode()) << Log() << qvtest::ReadFileText(app_ + "viewer.log");
    const std::string output = qvtest::WindowsToUnixPath(app_ + "scheduled.m2p");
    EXPECT_EQ("mpeg2video,352,480",
              qvtest::ProbeCsv(output, "-select_streams v -show_entries stream=codec_name,width,height"));
    EXPECT_EQ("mp2,44100,192000",
              qvtest::ProbeCsv(output, "-select_streams a -show_entries stream=codec_name,sample_rate,bit_rate"));
    EXPECT_TRUE(qvtest::WaitUntil(
        [] { return FindWindowA("Halyard_VideoWindowClass", nullptr) == nullptr; }, 20000));
}

TEST_F(ViewerEngine, FailuresAreNeverSuccess)
{
    struct Case {
        const char *what;
        const char *card;  // KOV72_SIMULATOR; null: no card
        int format;
        bool removeViewer, crash, diskFull;
    } cases[] = {
        {"no viewer program", "boards=1;flags=0x8003001", 2, true, false, false},
        {"no card", nullptr, 2, false, false, false},
        {"the viewer declines a software encoder request", "boards=1;flags=0x8003001", 3, false,
         false, false},
        {"the viewer crashes while recording", "boards=1;flags=0x8003001", 2, false, true, false},
        {"the disk fills while recording", "boards=1;flags=0x8003001", 2, false, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        qvtest::ScopedEnv card("KOV72_SIMULATOR", c.card ? c.card : "0");
        if (c.removeViewer) {
            // The rename lasts into the next case, whose else branch moves the viewer back. In
            // later cases there is no Orvane.away, so that move fails and changes nothing.
            MoveFileA((app_ + "Orvane.exe").c_str(), (app_ + "Orvane.away").c_str());
        } else {
            MoveFileA((app_ + "Orvane.away").c_str(), (app_ + "Orvane.exe").c_str());
        }
        // Each case starts with no log, so the lines found below come from its own run.
        DeleteFileA((app_ + "HALYARD.log").c_str());
        // A full disk: the recording goes to a folder that holds a 256 KB file system.
        std::string output;
        // Declared before the engine and therefore destroyed after it: the volume is unmounted
        // once the engine is gone.
        std::unique_ptr<SmallVolume> volume;
        if (c.diskFull) {
            volume.reset(new SmallVolume(app_ + "small"));
            ASSERT_TRUE(volume->mounted) << volume->text;
            output = app_ + "small\\scheduled.m2p";
        }
        CRecordingEngine engine;
        // The crash case gets 30 seconds so that the kill, about 4 seconds in, falls well before
        // the planned end; the full disk case gets 12 to fill its 256 KB. An empty output selects
        // WriteItem's default file.
        ASSERT_TRUE(engine.Queue(WriteItem(c.crash ? 30 : c.diskFull ? 12 : 6, c.format, output).c_str(),
                                 1, false, false));
        bool killed = false;
        DWORD recordingSince = 0;
        // Called repeatedly while the engine runs, so its progress is kept in killed and
        // recordingSince, where 0 means that recording has not been seen yet.
        ASSERT_TRUE(RunUntilIdle(&engine, 150000, [&] {
            if (!c.crash || killed || !qvtest::EventSignalled("HALYARD_EVENT_RECORDING")) return;
            // Some seconds into the recording the viewer's process ends without a word.
            if (!recordingSince) recordingSince = GetTickCount();
            // The unsigned difference stays right even if the tick counter wraps between the two
            // readings.
            if (GetTickCount() - recordingSince < 4000) return;
            HWND video = FindWindowA("Halyard_VideoWindowClass", nullptr);
            DWORD pid = 0;
            GetWindowThreadProcessId(video, &pid);
            // If the window is not there, pid stays 0, the open fails and the next call tries
            // again.
            if (HANDLE p = OpenProcess(PROCESS_TERMINATE, FALSE, pid)) {
                killed = TerminateProcess(p, 3) != FALSE;
                CloseHandle(p);
            }
        }));
        if (c.crash) {
            // Shows that the -1 below follows a real kill and not a failure that came before it.
            EXPECT_TRUE(killed) << Log() << qvtest::ReadFileText(app_ + "viewer.log");
        }
        EXPECT_EQ("-1", ResultCode()) << Log();
        EXPECT_NE(std::string::npos, Log().find("KOVCODE -1")) << Log();
        if (c.removeViewer) {
            // The log is searched for the raw code page 932 bytes, with no conversion.
            EXPECT_NE(std::string::npos, Log().find(kNotStarted)) << Log();
        }
        if (c.diskFull) {
            // The recording had begun on the small volume before it failed.
            EXPECT_TRUE(qvtest::FileExists(output)) << Log();
            // The plug-in's reason reached the log as the viewer's status line.
            if (PRIMARYLANGID(GetSystemDefaultLangID()) != LANG_JAPANESE) {
                // The text searched for is English, so it is checked only where the system
                // language is not Japanese.
                EXPECT_NE(std::string::npos, Log().find("    encode error ")) << Log();
            }
        }
        // The viewer has to be gone before the next case starts, and before the small volume is
        // unmounted at the end of this pass.
        EXPECT_TRUE(qvtest::WaitUntil(
            [] { return FindWindowA("Halyard_VideoWindowClass", nullptr) == nullptr; }, 30000));
        // Removes the default output so that the next case does not begin with a finished file in
        // place.
        DeleteFileA((app_ + "scheduled.m2p").c_str());
    }
}

}  // namespace
