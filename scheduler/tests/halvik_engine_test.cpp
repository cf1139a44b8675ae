// The recording engine against a fake viewer (started as Orvane.exe from the application folder):
// the 296-byte request, the acknowledgement, the result query, the result file and the power seam.
#include <gtest/gtest.h>
#include <commctrl.h>
#include <cstring>
#include "EngineSupport.h"
#include "ScheduleItemSupport.h"
#include "TestKit.h"
#include "binding.h"
#include "engine.h"
#include "jobstore.h"

using namespace halvik;

namespace {

// Sets one registry value for the length of a scope and puts the earlier state back in the
// destructor. key and name are kept as bare pointers, so they must outlive the object; the callers
// pass string literals or a local array declared before it.
class ScopedValue {
public:
    // text picks the type: when it is non-null its characters are written as REG_SZ and number is
    // ignored, otherwise number is written as REG_DWORD. text is read only inside the constructor.
    ScopedValue(HKEY root, const char *key, const char *name, const std::string *text, DWORD number)
        : root_(root), key_(key), name_(name)
    {
        HKEY h;
        // Creates the key when it is absent, so the tests also run where the settings were never
        // stored. The destructor removes only the value; a key created here stays.
        RegCreateKeyExA(root, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr);
        // Goes in as the capacity of old_ and comes back as the stored byte count, which the
        // destructor hands to RegSetValueExA. The query has to run before the write below, or it
        // would save the test's own value.
        size_ = sizeof old_;
        had_ = RegQueryValueExA(h, name, nullptr, &type_, old_, &size_) == ERROR_SUCCESS;
        if (text)
            RegSetValueExA(h, name, 0, REG_SZ, (const BYTE *)text->c_str(),
                           (DWORD)text->size() + 1);
        else
            RegSetValueExA(h, name, 0, REG_DWORD, (const BYTE *)&number, sizeof number);
        RegCloseKey(h);
    }
    ~ScopedValue()
    {
        HKEY h;
        // A test may delete the whole key before this runs, as the view item test does with its
        // notify key; then there is nothing to restore.
        if (RegOpenKeyExA(root_, key_, 0, KEY_ALL_ACCESS, &h)) return;
        // The old bytes go back with their own type, which may differ from the one the test wrote.
        // A value that did not exist before is deleted instead of being left at some default.
        if (had_)
            RegSetValueExA(h, name_, 0, type_, old_, size_);
        else
            RegDeleteValueA(h, name_);
        RegCloseKey(h);
    }

private:
    HKEY root_;
    const char *key_, *name_;
    BYTE old_[MAX_PATH];
    DWORD size_ = 0, type_ = 0;
    bool had_ = false;
};

// The last action handed to RecordPower. The tests set it to -1 before each item, so -1 afterwards
// means that no power action was asked for.
int g_power = -1;
// Installed with SetPowerActionFn in place of the real action, so an item with PowerState=3 leaves
// a number behind instead of ending the Windows session.
void RecordPower(int action)
{
    g_power = action;
}

using halviktest::RunUntilIdle;

// An application folder whose viewer is the fake one (Orvane.exe), holding the result files, the
// log and what the fake viewer saves; no start margin.
struct FakeViewerApp {
    // The initialisers after app use its address or its c_str(), so app has to stay the first
    // member declared: members are initialised in declaration order, whatever the order written
    // here.
    explicit FakeViewerApp(const char *name)
        : app(qvtest::FreshDirWindows(name)),
          path(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\HALYARD", "Path", &app, 0),
          result(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\KOV7200\\BRAKEL", "ResultPath", &app, 0),
          margin(HKEY_CURRENT_USER, "Software\\Quorvex\\KOV7200\\GRENLO", "RecStartMargin", nullptr, 0),
          out("HALVIK_FAKE_OUT", app.c_str()),
          tmp("TMP", app.c_str())
    {
        // Only remembered here, because a fatal gtest assertion cannot be used in a constructor;
        // each test asserts copied right after building the folder. FALSE lets the copy overwrite
        // an existing file.
        copied = CopyFileA(qvtest::TestPathWindows("halvik_fake_viewer.exe").c_str(),
                           (app + "Orvane.exe").c_str(), FALSE) != FALSE;
    }
    // The result file of an item starting at start's minute.
    std::string ResultFile(const SYSTEMTIME &start) const
    {
        // A start of 2027-01-01 00:20 gives 20270101-0020.par. app is joined directly with the
        // name, so it must end in a separator.
        char par[MAX_PATH];
        snprintf(par, sizeof par, "%s%04u%02u%02u-%02u%02u.par", app.c_str(), start.wYear,
                 start.wMonth, start.wDay, start.wHour, start.wMinute);
        return par;
    }
    const std::string app;
    ScopedValue path, result, margin;
    qvtest::ScopedEnv out, tmp;
    bool copied = false;
};

// Runs one recording item per viewer mode through the whole engine, then checks what each side
// left behind: the result file, the bytes the viewer received, the closed window and the power
// action.
TEST(Engine, OutcomesOfTheViewer)
{
    FakeViewerApp folder("app");
    ASSERT_TRUE(folder.copied);
    const std::string &app = folder.app;
    ScopedValue standby(HKEY_CURRENT_USER, "Software\\Quorvex\\KOV7200\\GRENLO", "StandbyMargin",
                        nullptr, 1);
    SetPowerActionFn(RecordPower);
    // Only "ok" gives KOVCODE 0; a reported failure, a crash and a refused start all end in -1.
    struct Case {
        const char *mode;
        int kovcode;
    } cases[] = {{"ok", 0}, {"fail", -1}, {"crash", -1}, {"decline", -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        // Must be set before the engine starts the viewer, because a child process gets its copy
        // of the environment when it is created.
        qvtest::ScopedEnv mode("HALVIK_FAKE_VIEWER", c.mode);
        // Without this, a request left by the previous mode could pass the checks below although
        // the viewer received nothing this time.
        DeleteFileA((app + "request.bin").c_str());
        SYSTEMTIME now;
        // The same now fills the item and names the result file, so a minute that turns over
        // during the run cannot make the two disagree.
        GetLocalTime(&now);
        char text[512];
        snprintf(text, sizeof text,
                 "[TV]\r\nStartHour=%u\r\nStartMinute=%u\r\nDuration=1\r\nInputSourceType="
                 "3\r\nChannelNumber=27\r\n"
                 "AudioType=2\r\n[OUTPUT]\r\nFormatType=2\r\nmpeg=%sout.m2p\r\n[GENERAL]\r\n"
                 "TaskType=4\r\nPowerState=3\r\n",
                 now.wHour, now.wMinute, app.c_str());
        DeleteFileA((app + "out.m2p").c_str());
        const std::string pra = app + "item.pra";
        ASSERT_TRUE(qvtest::WriteFileText(pra, text));
        const std::string par = folder.ResultFile(now);
        DeleteFileA(par.c_str());
        g_power = -1;
        CRecordingEngine engine;
        // 17 is an arbitrary id that has to come back as the first number of the request.
        ASSERT_TRUE(engine.Queue(pra.c_str(), 17, true, false));
        ASSERT_TRUE(RunUntilIdle(&engine, 60000));
        EXPECT_EQ(std::to_string(c.kovcode), qvtest::WineProfileString(par, "RESULT", "KOVCODE"));
        // The request as the viewer received it.
        std::vector<unsigned char> got = qvtest::ReadFileBytes(app + "request.bin");
        // Four bytes of request code followed by the 296-byte request.
        ASSERT_EQ(300u, got.size());
        int32_t w[8];
        // Takes the eight 32-bit fields at the front of the request, offsets 0 to 31; the
        // parameter file's path follows at offset 32.
        memcpy(w, got.data() + 4, sizeof w);
        EXPECT_EQ(3, got[0]);  // card MPEG
        EXPECT_EQ(17, w[0]);
        EXPECT_EQ(2, w[1]);  // tuner
        // InputSourceType=3 is split into two fields, input 2 and band 2; RequestFieldsAndCodes
        // lists the other combinations.
        EXPECT_EQ(2, w[2]);  // CATV
        EXPECT_EQ(27, w[3]);
        EXPECT_EQ(2, w[4]);
        EXPECT_EQ(1, w[5]);  // overlay
        EXPECT_EQ(1, w[6]);  // recorded with the viewer
        // The last field, at offset 292 of the request. The path before it fills offsets 32 to
        // 291, which is 260 bytes or MAX_PATH.
        EXPECT_EQ(4, *(const int32_t *)(got.data() + 4 + 292));
        // The string ends at the first null byte, so the rest of the path field does not matter.
        std::string copy((const char *)got.data() + 4 + 32);
        EXPECT_FALSE(qvtest::FileExists(copy))
            << "the temporary copy is deleted after the item: " << copy;
        // The viewer it started is closed again; the item's power action follows through the seam.
        EXPECT_TRUE(qvtest::WaitUntil(
            [] { return FindWindowA("Halyard_VideoWindowClass", nullptr) == nullptr; }, 20000));
        EXPECT_EQ(3, g_power);
        EXPECT_NE(std::string::npos,
                  qvtest::ReadFileText(app + "cmdline.txt").find("/monitor:off /TV"));
        if (std::string(c.mode) == "decline") {
            // The empty output of the start that failed is removed, with its line.
            EXPECT_FALSE(qvtest::FileExists(app + "out.m2p"));
            EXPECT_NE(std::string::npos, qvtest::ReadFileText(app + "HALYARD.log")
                                             .find(" the empty output of the failed start was removed"));
        }
    }
    // The installed function outlives this test, so the recorder is taken out before another test
    // runs.
    SetPowerActionFn(nullptr);
    // The log is not cleared between the modes, so it holds the lines of all four items and must
    // show both codes.
    std::string log = qvtest::ReadFileText(app + "HALYARD.log");
    EXPECT_NE(std::string::npos, log.find("KOVCODE 0"));
    EXPECT_NE(std::string::npos, log.find("KOVCODE -1"));
}

// A view item: dwData 9, the viewer stays, no power action, and code 0 unless the viewer reports a
// failure (a freshly started viewer reports no outcome). Before it the stream server is told to
// let go of every channel (value "Refresh1", all bits).
TEST(Engine, ViewItemFailsOnlyOnAReportedFailure)
{
    FakeViewerApp folder("view");
    ASSERT_TRUE(folder.copied);
    const std::string &app = folder.app;
    const char kNotify[] = "Software\\Quorvex\\Tessrik\\StreamServer\\LiveNotify";
    // Starts at 0, so the all-ones value read at the end can only have been written during the
    // items.
    ScopedValue notify(HKEY_LOCAL_MACHINE, kNotify, "Refresh1", nullptr, 0);
    // The media suite and the Lumio preview hold the card: both are closed before the item.
    struct Closing {
        // Stands in for a window of another program that agrees to close, whether it is asked by
        // WM_CLOSE or through the system menu command.
        static LRESULT CALLBACK Proc(HWND w, UINT msg, WPARAM wp, LPARAM lp)
        {
            // Windows uses the low four bits of wParam internally in WM_SYSCOMMAND, so they are
            // masked off before the comparison.
            if (msg == WM_CLOSE || (msg == WM_SYSCOMMAND && (wp & 0xFFF0) == SC_CLOSE)) {
                DestroyWindow(w);
                return 0;
            }
            return DefWindowProcW(w, msg, wp, lp);
        }
    };
    // Widens the class name byte by byte, which is right only for ASCII names such as the three
    // used here. The title is passed wide because one of them is Japanese.
    auto make = [](const char *cls, const wchar_t *title, HWND owner) {
        qvtest::RegisterWindowClass(cls, Closing::Proc);
        return CreateWindowExW(0, std::wstring(cls, cls + strlen(cls)).c_str(), title, WS_POPUP, 0,
                               0, 10, 10, owner, nullptr, GetModuleHandleA(nullptr), nullptr);
    };
    HWND suite = make("PAVILO_MAIN_CLASS", L"suite", nullptr);
    HWND lumio = make("Lumio_PreviewWindow", L"", nullptr);
    // Owned by the lumio window and recognisable by its title; it is this window that has to be
    // closed, not its owner.
    HWND preview = make("HalvikTestPreview", L"プレビュー - test", lumio);
    ASSERT_TRUE(suite && lumio && preview);
    SetPowerActionFn(RecordPower);
    struct Case {
        const char *mode;
        int kovcode;
    } cases[] = {{"none", 0}, {"ok", 0}, {"fail", -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        qvtest::ScopedEnv mode("HALVIK_FAKE_VIEWER", c.mode);
        DeleteFileA((app + "handed-over.txt").c_str());
        SYSTEMTIME now;
        GetLocalTime(&now);
        char text[512];
        snprintf(text, sizeof text,
                 "[TV]\r\nStartHour=%u\r\nStartMinute=%u\r\nDuration=1\r\nInputSourceType=2\r\n"
                 "ChannelNumber=5\r\n[OUTPUT]\r\nFormatType=2\r\n[GENERAL]\r\nTaskType=5\r\n"
                 "PowerState=3\r\n",
                 now.wHour, now.wMinute);
        const std::string pra = app + "view.pra";
        ASSERT_TRUE(qvtest::WriteFileText(pra, text));
        const std::string par = folder.ResultFile(now);
        DeleteFileA(par.c_str());
        // The item asks for PowerState=3, so a -1 that survives shows that a view item ignores it.
        g_power = -1;
        {
            // The inner scope destroys the engine before the checks, so the viewer window found
            // below has outlived the engine that started it.
            CRecordingEngine engine;
            ASSERT_TRUE(engine.Queue(pra.c_str(), 4, true, false));
            ASSERT_TRUE(RunUntilIdle(&engine, 60000));
        }
        EXPECT_EQ(std::to_string(c.kovcode), qvtest::WineProfileString(par, "RESULT", "KOVCODE"));
        std::vector<unsigned char> got = qvtest::ReadFileBytes(app + "request.bin");
        ASSERT_EQ(300u, got.size());
        // TaskType=5 gives code 9, although FormatType=2 alone would give 3.
        EXPECT_EQ(9, got[0]);
        EXPECT_EQ(-1, g_power);
        EXPECT_NE(nullptr, FindWindowA("Halyard_VideoWindowClass", nullptr)) << "the viewer stays";
        // The start that brings it to the front has ended (a second viewer hands over).
        EXPECT_TRUE(qvtest::WaitUntil([&] { return qvtest::FileExists(app + "handed-over.txt"); },
                                      20000));
        // The engine leaves the viewer open, so the test closes it and waits until the window is
        // gone. The next mode reaches only a newly started viewer, since a running one keeps its
        // old environment.
        CRecordingEngine::CloseViewer();
        EXPECT_TRUE(qvtest::WaitUntil(
            [] { return FindWindowA("Halyard_VideoWindowClass", nullptr) == nullptr; }, 20000));
    }
    SetPowerActionFn(nullptr);
    EXPECT_FALSE(IsWindow(suite));
    // Has to be checked before lumio is destroyed: destroying an owner also destroys the windows
    // it owns, and the check would then pass without the engine having closed anything.
    EXPECT_FALSE(IsWindow(preview));
    DestroyWindow(lumio);
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, kNotify, 0, KEY_READ, &key));
    DWORD value = 0, size = sizeof value, type = 0;
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, "Refresh1", nullptr, &type, (BYTE *)&value, &size));
    RegCloseKey(key);
    EXPECT_EQ((DWORD)REG_DWORD, type);
    EXPECT_EQ(0xFFFFFFFFu, value);
    // Removes the key itself, which notify would leave behind; its destructor then fails to open
    // the key and returns.
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kNotify);
}

// An item whose end (its end margin included) has passed, or whose length is beyond the longest,
// fails without the viewer: KOVCODE -1, the reason in the log, no request.
TEST(Engine, ItemThatCannotBeRecordedFailsWithoutTheViewer)
{
    FakeViewerApp folder("passed");
    ASSERT_TRUE(folder.copied);
    const std::string &app = folder.app;
    qvtest::ScopedEnv mode("HALVIK_FAKE_VIEWER", "ok");
    struct Case {
        const char *what;
        // Three minutes ago plus a duration of 1 ended two minutes ago. A duration of 1 minute
        // with an end margin of -60 seconds leaves no length at all. 35792 minutes are 2147520000
        // milliseconds, just above the signed 32-bit limit of 2147483647, while 35791 would still
        // fit.
        int minutesAgo, duration, endMargin;
    } cases[] = {{"ended two minutes ago", 3, 1, 0},
                 {"cut off by its end margin", 0, 1, -60},
                 {"35792 minutes", 0, 35792, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DeleteFileA((app + "request.bin").c_str());
        // Cleared for each case, so the reason and the code found below belong to this item and
        // not to the one before.
        DeleteFileA((app + "HALYARD.log").c_str());
        // The offset is in seconds; a negative one lies in the past.
        const SYSTEMTIME start = halviktest::LocalTimeIn(-60 * c.minutesAgo);
        char text[512];
        snprintf(text, sizeof text,
                 "[TV]\r\nStartHour=%u\r\nStartMinute=%u\r\nDuration=%d\r\nEndMargin=%d\r\n"
                 "[OUTPUT]\r\nFormatType=2\r\n[GENERAL]\r\nTaskType=4\r\nPowerState=-1\r\n",
                 start.wHour, start.wMinute, c.duration, c.endMargin);
        const std::string pra = app + "passed.pra";
        ASSERT_TRUE(qvtest::WriteFileText(pra, text));
        // Named from the item's start and not from the current time: shortly after midnight, three
        // minutes ago is still the previous day.
        const std::string par = folder.ResultFile(start);
        DeleteFileA(par.c_str());
        CRecordingEngine engine;
        ASSERT_TRUE(engine.Queue(pra.c_str(), 6, false, false));
        ASSERT_TRUE(RunUntilIdle(&engine, 30000));
        EXPECT_EQ("-1", qvtest::WineProfileString(par, "RESULT", "KOVCODE"));
        EXPECT_FALSE(qvtest::FileExists(app + "request.bin"));
        EXPECT_EQ(nullptr, FindWindowA("Halyard_VideoWindowClass", nullptr));
        const std::string log = qvtest::ReadFileText(app + "HALYARD.log");
        EXPECT_NE(std::string::npos, log.find(" the item's")) << log;
        EXPECT_NE(std::string::npos, log.find("KOVCODE -1")) << log;
    }
}

// The power actions' texts as the countdown and the log show them.
TEST(Engine, PowerActionTexts)
{
    // The index is the action number: 0 hibernate, 1 standby, 2 reboot, 3 shut down, 4 power off.
    const wchar_t *expected[] = {L"  休止状態に移行します", L"  スタンバイモードへ移行します",
                                 L"  再起動します", L"  Windowsを終了します",
                                 L"  パワーオフします"};
    for (int action = 0; action < 5; ++action) {
        wchar_t wide[64] = {};
        // PowerActionText returns code page 932 bytes, so they are widened with that code page
        // explicitly; the result does not depend on the system's own ANSI code page.
        MultiByteToWideChar(932, 0, PowerActionText(action), -1, wide, 64);
        EXPECT_STREQ(expected[action], wide) << action;
    }
    // Numbers on either side of 0 to 4 give an empty string, not a null pointer.
    EXPECT_STREQ("", PowerActionText(-1));
    EXPECT_STREQ("", PowerActionText(5));
}

// A listed job starting within 300 seconds skips hibernate, standby and reboot after an item
// (with the log line); shut down and power off still follow.
TEST(Engine, NextJobSoonSkipsSuspendingActions)
{
    const std::string app = qvtest::FreshDirWindows("soon");
    ASSERT_TRUE(CopyFileA(qvtest::TestPathWindows("halvik_fake_viewer.exe").c_str(),
                          (app + "Orvane.exe").c_str(), FALSE));
    ScopedValue path(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\HALYARD", "Path", &app, 0);
    ScopedValue card(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\KOV7200", "Path", &app, 0);
    ScopedValue result(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\KOV7200\\BRAKEL", "ResultPath", &app,
                       0);
    ScopedValue margin(HKEY_CURRENT_USER, "Software\\Quorvex\\KOV7200\\GRENLO", "RecStartMargin",
                       nullptr, 0);
    ScopedValue standby(HKEY_CURRENT_USER, "Software\\Quorvex\\KOV7200\\GRENLO", "StandbyMargin",
                        nullptr, 1);
    qvtest::ScopedEnv out("HALVIK_FAKE_OUT", app.c_str());
    qvtest::ScopedEnv tmp("TMP", app.c_str());
    qvtest::ScopedEnv mode("HALVIK_FAKE_VIEWER", "ok");
    CoInitialize(nullptr);
    // An own job whose recording starts three minutes from now.
    SYSTEMTIME now;
    GetLocalTime(&now);
    // 180 seconds ahead is well inside the 300-second limit, which leaves two minutes for the
    // items below to run while the job still lies ahead.
    const SYSTEMTIME soon = halviktest::LocalTimeIn(180);
    CJobStore store;
    int id = -1;
    ASSERT_EQ(S_OK, store.FindFreeJobId(&id));
    const std::string next = CJobStore::GetItemFileName(id);
    char text[512];
    snprintf(text, sizeof text,
             "[TV]\r\nStartHour=%u\r\nStartMinute=%u\r\nDuration=30\r\nProgramTitle=Next\r\n"
             "[OUTPUT]\r\nFormatType=3\r\n[GENERAL]\r\nTaskType=4\r\n",
             soon.wHour, soon.wMinute);
    ASSERT_TRUE(qvtest::WriteFileText(next, text));
    const TASK_TRIGGER trigger = halviktest::OnceTrigger(soon, 31);
    JobIdBlock ids;
    ids.id = id;
    // The job must be listed before the first item runs, since it is what makes the engine hold
    // back the suspending actions.
    ASSERT_EQ(S_OK, store.CreateJob(trigger, "", "", "Next", ids, false, next.c_str()));

    SetPowerActionFn(RecordPower);
    struct Case {
        int action;
        // True for the actions after which the machine would be suspended or restarting when the
        // next job is due.
        bool skipped;
    } cases[] = {{1, true}, {0, true}, {2, true}, {3, false}, {4, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.action);
        // Each case needs a fresh log: the "skipped" line of an earlier case would otherwise be
        // found for actions 3 and 4 as well.
        DeleteFileA((app + "HALYARD.log").c_str());
        snprintf(text, sizeof text,
                 "[TV]\r\nStartHour=%u\r\nStartMinute=%u\r\nDuration=1\r\n[OUTPUT]\r\n"
                 "FormatType=3\r\n[GENERAL]\r\nTaskType=4\r\nPowerState=%d\r\n",
                 now.wHour, now.wMinute, c.action);
        const std::string pra = app + "item.pra";
        ASSERT_TRUE(qvtest::WriteFileText(pra, text));
        g_power = -1;
        CRecordingEngine engine;
        ASSERT_TRUE(engine.Queue(pra.c_str(), 3, false, false));
        ASSERT_TRUE(RunUntilIdle(&engine, 60000));
        const std::string log = qvtest::ReadFileText(app + "HALYARD.log");
        // "　　次の予約までの時間が短いため..." in code page 932.
        const bool logged = log.find("\x81\x40\x81\x40\x8e\x9f\x82\xcc\x97\x5c\x96\xf1") !=
                            std::string::npos;
        EXPECT_EQ(c.skipped, logged) << log;
        // A skipped action never reaches the recorder and leaves -1; the others arrive with their
        // own number.
        EXPECT_EQ(c.skipped ? -1 : c.action, g_power);
    }
    SetPowerActionFn(nullptr);
    // The job and its item file were added to the machine's real job list, so both are taken out
    // again.
    store.DeleteJob(CJobStore::JobNameA(1, id).c_str());
    DeleteFileA(next.c_str());
    CoUninitialize();
}

// Posts messages to the countdown window from another thread once it shows.
struct CountdownInput {
    UINT message;
    int dx, dy;  // offset from the cursor (mouse messages)
    WPARAM wParam;
    bool moveCursor;  // move the real cursor instead of posting
    // p points to the caller's CountdownInput, which has to stay alive until this thread ends;
    // CountdownWith waits for that.
    static DWORD WINAPI Run(LPVOID p)
    {
        auto *in = (CountdownInput *)p;
        HWND w = nullptr;
        qvtest::WaitUntil(
            [&] {
                w = FindWindowA("Halvik_PowerCountdown", "HALYARD Trel.");
                return w && IsWindowVisible(w);
            },
            5000, 20);
        // Nothing is posted when the window never shows. The countdown then runs out or the time
        // check fails, so the test reports it.
        if (!w) return 1;
        POINT pt;
        GetCursorPos(&pt);
        if (in->moveCursor) {
            // Moves the real cursor and posts nothing, so the countdown has to notice the change
            // of position by itself.
            SetCursorPos(pt.x + in->dx, pt.y + in->dy);
            return 0;
        }
        POINT client = {pt.x + in->dx, pt.y + in->dy};
        // WM_MOUSEMOVE carries client coordinates, so the screen position is converted first. With
        // dx and dy at 0 the message names exactly the place where the cursor already is.
        ScreenToClient(w, &client);
        PostMessageA(w, in->message, in->wParam, MAKELPARAM(client.x, client.y));
        return 0;
    }
};

// Returns what ShowPowerCountdown returned: true when the time ran out, false when input cancelled
// it. input is a copy whose address goes to the thread, so the wait below must come before the
// return.
bool CountdownWith(CountdownInput input, int seconds, DWORD *elapsed)
{
    HANDLE t = CreateThread(nullptr, 0, CountdownInput::Run, &input, 0, nullptr);
    const DWORD start = GetTickCount();
    // Blocks this thread until the countdown ends, which is why the input has to come from a
    // second one.
    bool ran = ShowPowerCountdown(1, seconds);
    *elapsed = GetTickCount() - start;
    WaitForSingleObject(t, 10000);
    CloseHandle(t);
    return ran;
}

TEST(Engine, PowerCountdown)
{
    EXPECT_TRUE(ShowPowerCountdown(3, 0));  // at once
    EXPECT_EQ(nullptr, PowerCountdownWindow());
    DWORD elapsed = 0;
    // The system's own move message where the cursor already is (a window appearing under it)
    // is no user input: the countdown runs out after the second elapsed second.
    EXPECT_TRUE(CountdownWith({WM_MOUSEMOVE, 0, 0, 0, false}, 1, &elapsed));
    // With 1 second asked for, the countdown ends at the second tick, after about 2000 ms; the 100
    // ms below that allow for coarse timers.
    EXPECT_GE(elapsed, 1900u);
    struct Case {
        const char *what;
        CountdownInput input;
    } cancels[] = {{"move message elsewhere", {WM_MOUSEMOVE, 5, 3, 0, false}},
                   {"click", {WM_LBUTTONDOWN, 0, 0, MK_LBUTTON, false}},
                   {"wheel", {WM_MOUSEWHEEL, 0, 0, 0, false}},
                   {"key", {WM_KEYDOWN, 0, 0, VK_SPACE, false}},
                   {"cursor moved by one pixel", {0, 1, 0, 0, true}}};
    for (const Case &c : cancels) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(CountdownWith(c.input, 5, &elapsed));
        // A 5-second countdown that nobody cancels lasts longer than this, so a time under 4000 ms
        // shows that the input ended it early.
        EXPECT_LT(elapsed, 4000u);
    }
    // A key pressed anywhere cancels too.
    struct Presser {
        static DWORD WINAPI Run(LPVOID)
        {
            qvtest::WaitUntil([] { return PowerCountdownWindow() != nullptr; }, 5000, 20);
            // Goes into the system's input and not to a particular window, unlike the posted
            // messages above.
            keybd_event(VK_SHIFT, 0, 0, 0);
            // Without the release, Shift would count as held down for everything that runs
            // afterwards.
            keybd_event(VK_SHIFT, 0, KEYEVENTF_KEYUP, 0);
            return 0;
        }
    };
    HANDLE t = CreateThread(nullptr, 0, Presser::Run, nullptr, 0, nullptr);
    EXPECT_FALSE(ShowPowerCountdown(3, 5));
    WaitForSingleObject(t, 5000);
    CloseHandle(t);
    qvtest::PumpMessagesFor(300);  // the key's release goes too
}

// The countdown shows the action's text and the seconds left, and takes a screenshot.
TEST(Engine, PowerCountdownWindowShowsActionAndSeconds)
{
    // Filled by the reader thread and compared only after the wait for that thread, so the fields
    // need no lock.
    struct Reader {
        std::string text, left;
        int high = 0;
        static DWORD WINAPI Run(LPVOID p)
        {
            auto *r = (Reader *)p;
            HWND w = nullptr;
            qvtest::WaitUntil([&] { return (w = PowerCountdownWindow()) != nullptr; }, 5000, 20);
            if (!w) return 1;
            char text[128] = {};
            GetDlgItemTextA(w, 1314, text, sizeof text);
            r->text = text;
            wchar_t left[64] = {};
            // Read as wide text and converted to code page 932 by hand, so the comparison with the
            // 932 bytes below holds on any system language.
            GetDlgItemTextW(w, 1315, left, 64);
            char narrow[128] = {};
            WideCharToMultiByte(932, 0, left, -1, narrow, sizeof narrow, nullptr, nullptr);
            r->left = narrow;
            // With FALSE as wParam, PBM_GETRANGE returns the upper limit of the progress bar,
            // which must equal the seconds asked for.
            r->high = (int)SendDlgItemMessageA(w, 1313, PBM_GETRANGE, FALSE, 0);
            qvtest::Screenshot(qvtest::OutputPathWindows("power_countdown.png"));
            // Ends the 30-second countdown early, which is why ShowPowerCountdown is expected to
            // return false.
            PostMessageA(w, WM_KEYDOWN, VK_ESCAPE, 0);
            return 0;
        }
    } reader;
    HANDLE t = CreateThread(nullptr, 0, Reader::Run, &reader, 0, nullptr);
    EXPECT_FALSE(ShowPowerCountdown(4, 30));
    WaitForSingleObject(t, 10000);
    CloseHandle(t);
    EXPECT_EQ(std::string(PowerActionText(4)) + "...", reader.text);
    EXPECT_EQ("30 \x95\x62\x8c\xe3", reader.left);  // "30 秒後"
    EXPECT_EQ(30, reader.high);
}

TEST(Engine, RequestFieldsAndCodes)
{
    ScheduleRecord r;
    struct Case {
        uint32_t input;
        int format;
        uint32_t task;
        // Inputs 0 and 1 pass through with band 0. Sources 2 and 3 are both the tuner, input 2,
        // and differ only in band 1 or 2. An unknown source such as 9 falls back to input 0.
        int32_t wantInput, wantBand;
        // Task 5 gives 9 whatever the format; otherwise format 1 gives 7, format 2 gives 3 and
        // format 3 gives 8.
        DWORD code;
    } cases[] = {{0, 2, 4, 0, 0, 3},
                 {1, 3, 4, 1, 0, 8},
                 {2, 1, 4, 2, 1, 7},
                 {3, 2, 5, 2, 2, 9},
                 {9, 2, 0, 0, 0, 3}};
    for (const auto &c : cases) {
        r.inputSourceType = c.input, r.formatType = c.format, r.taskType = c.task;
        ViewerRecordingRequest q = BuildViewerRequest(r, 3, "C:\\x.pra");
        EXPECT_EQ(c.wantInput, q.input);
        EXPECT_EQ(c.wantBand, q.band);
        EXPECT_EQ(c.code, ViewerRequestCode(r));
        // Only task 4 sets the flag; the view task 5 and the unset task 0 both leave it at 0.
        EXPECT_EQ(c.task == 4 ? 1 : 0, q.recordWithViewer);
        EXPECT_STREQ("C:\\x.pra", q.paramFile);
    }
}

TEST(Engine, ResultOfARecordingOverMidnightNamesThePreviousDay)
{
    const std::string dir = qvtest::FreshDirWindows("midnight");
    ScopedValue result(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\KOV7200\\BRAKEL", "ResultPath", &dir,
                       0);
    ScheduleRecord r;
    r.startHour = 23, r.startMinute = 50;
    SYSTEMTIME now = {};
    // At 00:20 on 1 January 2027 a start of 23:50 is later than the time of day, so it must belong
    // to the day before. That step back crosses the month and the year and gives
    // 20261231-2350.par.
    now.wYear = 2027, now.wMonth = 1, now.wDay = 1, now.wHour = 0, now.wMinute = 20;
    ASSERT_TRUE(WriteRecordingResult(r, 0, now));
    EXPECT_EQ("0", qvtest::WineProfileString(dir + "20261231-2350.par", "RESULT", "KOVCODE"));
}

TEST(Engine, ViewerElsewhereLeavesItsMutexAlone)
{
    // Expects that no viewer is running, so the viewers started by the other tests must be gone by
    // now.
    EXPECT_FALSE(IsViewerRecordingElsewhere());
    // Asking must not create the viewer's single-instance mutex.
    HANDLE m = OpenMutexA(SYNCHRONIZE, FALSE, "Halyard_CtrlWindowClass");
    EXPECT_EQ(nullptr, m);
    if (m) CloseHandle(m);
}

}  // namespace
