// The schedule-add sheet: its time rules, the output name checks, and the sheet under the test
// display through the library's exports, driven by messages page by page, with what it stored
// read back from the Task Scheduler, the parameter file and the registry.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <mstask.h>
#include <wincrypt.h>
#include <cstdio>
#include <string>
#include <vector>
#include "TestKit.h"
#include "account.h"
#include "brakel.h"
#include "channeltable.h"
#include "dialog_driver.h"
#include "libstate.h"
#include "scheduleadd.h"
#include "strings.h"
#include "taskstore.h"
#include "test_util.h"

using namespace brakel;
using namespace brakel_test;

namespace {

TASK_TRIGGER Trigger(int type, int year, int month, int day, int hour, int minute, WORD days = 0)
{
    TASK_TRIGGER t;
    memset(&t, 0, sizeof t);
    t.cbTriggerSize = sizeof t;
    t.wBeginYear = t.wEndYear = (WORD)year;
    t.wBeginMonth = t.wEndMonth = (WORD)month;
    t.wBeginDay = t.wEndDay = (WORD)day;
    t.wStartHour = (WORD)hour, t.wStartMinute = (WORD)minute;
    t.MinutesDuration = 61;
    t.TriggerType = (TASK_TRIGGER_TYPE)type;
    if (type == TASK_TIME_TRIGGER_WEEKLY) t.Type.Weekly.WeeksInterval = 1;
    if (type == TASK_TIME_TRIGGER_WEEKLY) t.Type.Weekly.rgfDaysOfTheWeek = days;
    return t;
}

SYSTEMTIME At(int year, int month, int day, int hour, int minute)
{
    SYSTEMTIME t{};
    t.wYear = (WORD)year, t.wMonth = (WORD)month, t.wDay = (WORD)day;
    t.wHour = (WORD)hour, t.wMinute = (WORD)minute;
    return TicksToTime(TimeToTicks(t));  // with its weekday
}

std::string FromWide(const wchar_t *w)
{
    char s[512] = "";
    WideCharToMultiByte(CP_ACP, 0, w, -1, s, sizeof s, nullptr, nullptr);
    return s;
}

}  // namespace

// The prepare minutes move the job's start back, across midnight onto the previous weekday;
// the job's start and the file's start give the prepare minutes back.
TEST(ScheduleAddRules, PrepareTime)
{
    // Sunday 3 January 2027, 00:02, weekly on Sunday, 5 minutes early: Saturday 23:57.
    TASK_TRIGGER t = Trigger(TASK_TIME_TRIGGER_WEEKLY, 2027, 1, 3, 0, 2, TASK_SUNDAY);
    ApplyPrepareTime(&t, 5);
    EXPECT_EQ(2027, t.wBeginYear);
    EXPECT_EQ(1, t.wBeginMonth);
    EXPECT_EQ(2, t.wBeginDay);
    EXPECT_EQ(23, t.wStartHour);
    EXPECT_EQ(57, t.wStartMinute);
    EXPECT_EQ(TASK_SATURDAY, t.Type.Weekly.rgfDaysOfTheWeek);
    EXPECT_EQ(66u, t.MinutesDuration);
    // Monday moves to Sunday; the same day keeps its bits.
    TASK_TRIGGER m = Trigger(TASK_TIME_TRIGGER_WEEKLY, 2027, 1, 4, 0, 1, TASK_MONDAY | TASK_FRIDAY);
    ApplyPrepareTime(&m, 2);
    EXPECT_EQ(TASK_SUNDAY | TASK_THURSDAY, m.Type.Weekly.rgfDaysOfTheWeek);
    TASK_TRIGGER n = Trigger(TASK_TIME_TRIGGER_WEEKLY, 2027, 1, 4, 21, 0, TASK_MONDAY);
    ApplyPrepareTime(&n, 2);
    EXPECT_EQ(TASK_MONDAY, n.Type.Weekly.rgfDaysOfTheWeek);
    EXPECT_EQ(20, n.wStartHour);
    EXPECT_EQ(58, n.wStartMinute);
    // Job at 23:57, file at 00:02 of the next day: 5; at 20:58 for 21:00: 2.
    EXPECT_EQ(5, PrepareMinutesOf(t, 0, 2));
    EXPECT_EQ(2, PrepareMinutesOf(n, 21, 0));
}

// A once item has passed when its end lies before now; repeating items without an end date never
// pass; an item runs now while fewer than duration + prepare minutes have passed since its start.
TEST(ScheduleAddRules, PassedAndRunningNow)
{
    SYSTEMTIME now = At(2027, 6, 9, 12, 0);  // a Wednesday
    const struct {
        TASK_TRIGGER trigger;
        int hour, minute, duration;
        bool notPassed;
    } passed[] = {
        {Trigger(TASK_TIME_TRIGGER_ONCE, 2027, 6, 9, 11, 0), 11, 0, 59, false},
        {Trigger(TASK_TIME_TRIGGER_ONCE, 2027, 6, 9, 11, 0), 11, 0, 61, true},
        {Trigger(TASK_TIME_TRIGGER_ONCE, 2027, 6, 8, 23, 0), 23, 0, 60, false},
        {Trigger(TASK_TIME_TRIGGER_DAILY, 2020, 1, 1, 8, 0), 8, 0, 60, true},
        {Trigger(TASK_TIME_TRIGGER_WEEKLY, 2020, 1, 1, 8, 0, TASK_MONDAY), 8, 0, 60, true},
    };
    for (const auto &c : passed)
        EXPECT_EQ(c.notPassed, ItemTimeNotPassed(c.trigger, c.hour, c.minute, c.duration, now))
            << c.trigger.TriggerType << " " << c.duration;
    TASK_TRIGGER ended = Trigger(TASK_TIME_TRIGGER_DAILY, 2027, 6, 1, 8, 0);
    ended.wEndDay = 8;
    ended.rgFlags = TASK_TRIGGER_FLAG_HAS_END_DATE;
    EXPECT_FALSE(ItemTimeNotPassed(ended, 8, 0, 60, now));

    const struct {
        TASK_TRIGGER trigger;
        int duration, prepare;
        bool running;
    } running[] = {
        {Trigger(TASK_TIME_TRIGGER_ONCE, 2027, 6, 9, 11, 30), 30, 0, false},
        {Trigger(TASK_TIME_TRIGGER_ONCE, 2027, 6, 9, 11, 30), 30, 1, true},
        {Trigger(TASK_TIME_TRIGGER_ONCE, 2027, 6, 9, 12, 30), 60, 0, false},
        {Trigger(TASK_TIME_TRIGGER_DAILY, 2027, 1, 1, 11, 30), 60, 0, true},
        {Trigger(TASK_TIME_TRIGGER_WEEKLY, 2027, 1, 1, 11, 30, TASK_WEDNESDAY), 60, 0, true},
        {Trigger(TASK_TIME_TRIGGER_WEEKLY, 2027, 1, 1, 11, 30, TASK_TUESDAY), 60, 0, false},
    };
    for (const auto &c : running)
        EXPECT_EQ(c.running, ItemRunningNow(c.trigger, c.duration, c.prepare, now))
            << c.trigger.TriggerType << " " << c.duration << " " << c.prepare;
}

TEST(ScheduleAddRules, DurationsStationsAndPossibleTime)
{
    EXPECT_EQ(60, DurationBetween(At(2027, 1, 1, 23, 30), At(2027, 1, 1, 0, 30)));
    EXPECT_EQ(24 * 60, DurationBetween(At(2027, 1, 1, 21, 0), At(2027, 1, 1, 21, 0)));
    EXPECT_EQ(90, DurationBetween(At(2027, 1, 1, 21, 0), At(2027, 1, 1, 22, 30)));
    std::string normalised;
    ASSERT_TRUE(NormaliseStationName("nhk-1", &normalised));
    EXPECT_EQ(FromWide(L"\xFF2E\xFF28\xFF2B\xFF0D\xFF11"), normalised);
    ASSERT_TRUE(NormaliseStationName("a+b=c/d_e", &normalised));
    EXPECT_EQ(FromWide(L"\xFF21\xFF0B\xFF22\xFF1D\xFF23\xFF0F\xFF24\xFF3F\xFF25"), normalised);
    // One gigabyte at the "Hi" rates: a quarter of an hour.
    EXPECT_EQ(15u, PossibleMinutes(1073741824ull, 8000000, 224000));
    // Beyond four gigabytes the count keeps growing (8 GiB: 127 minutes, not what 32 bits leave).
    EXPECT_EQ(127u, PossibleMinutes(8ull * 1073741824ull, 8000000, 224000));
}

namespace {
struct Asked {
    std::vector<std::string> texts;
    int answer = IDYES;
};
int Record(void *context, const std::string &text, UINT)
{
    Asked *a = (Asked *)context;
    a->texts.push_back(text);
    return a->answer;
}
}  // namespace

// Output names: slashes and doubled backslashes cleaned, drive-less folders and forbidden
// characters refused with their messages, missing folders made after one question.
TEST(ScheduleAddRules, OutputFileNames)
{
    std::string base = qvtest::OutputPathWindows("names");
    DeleteFileA((base + "\\one\\two\\x.m2p").c_str());
    RemoveDirectoryA((base + "\\one\\two").c_str());
    RemoveDirectoryA((base + "\\one").c_str());
    RemoveDirectoryA((base + "\\rec").c_str());
    std::string slashed = base;
    for (char &c : slashed)
        if (c == '\\') c = '/';
    const struct {
        std::string name;
        bool ok;
        std::string result;
        UINT message;  // 0: none
    } cases[] = {
        {slashed + "//rec//a.m2p", true, base + "\\rec\\a.m2p", 32796},
        {"rec\\a.m2p", false, "", 32795},
        {"C:\\rec:\\a.m2p", false, "", 32833},
        {"C:\\rec\\a?.m2p", false, "", 32833},
        {"C:\\" + std::string(300, 'a'), false, "", 32834},
        {"", false, "", 0},
        {"C:\\a.m2p", true, "C:\\a.m2p", 0},
    };
    for (const auto &c : cases) {
        Asked asked;
        std::string name = c.name;
        bool ok = CheckOutputFileName(&name, false, false, Record, &asked);
        EXPECT_EQ(c.ok, ok) << c.name;
        if (c.ok) EXPECT_EQ(c.result, name);
        if (c.message) {
            ASSERT_EQ(1u, asked.texts.size()) << c.name;
            EXPECT_EQ(c.message == 32796 ? TextWith1(32796, base + "\\rec") : c.message == 32795
                                                                          ? TextWith1(32795, "rec")
                                                                          : LoadLibString(c.message),
                      asked.texts[0]);
        } else {
            EXPECT_TRUE(asked.texts.empty()) << c.name;
        }
    }
    // Folders made on the way; No to the question keeps them unmade.
    Asked no;
    no.answer = IDNO;
    std::string deep = base + "\\one\\two\\x.m2p";
    EXPECT_FALSE(CheckOutputFileName(&deep, false, false, Record, &no));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((base + "\\one").c_str()));
    Asked yes;
    EXPECT_TRUE(CheckOutputFileName(&deep, true, false, Record, &yes));
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((base + "\\one\\two").c_str()));
    // An existing file: asked unless overwriting.
    qvtest::WriteFileText(deep, "x");
    Asked again;
    again.answer = IDNO;
    EXPECT_FALSE(CheckOutputFileName(&deep, true, false, Record, &again));
    EXPECT_EQ((std::vector<std::string>{LoadLibString(32799)}), again.texts);
    Asked overwrite;
    EXPECT_TRUE(CheckOutputFileName(&deep, true, true, Record, &overwrite));
    EXPECT_TRUE(overwrite.texts.empty());
}

// ---- The sheet under the test display -----------------------------------------------------

namespace {

ChannelRecord Channel(int number, const char *label, const std::string &name)
{
    ChannelRecord r{};
    r.size = sizeof r;
    r.channel = number;
    r.enabled = 1;
    lstrcpynA(r.label, label, sizeof r.label);
    lstrcpynA(r.name, name.c_str(), sizeof r.name);
    return r;
}

// What the Task Scheduler holds for a job, read through its own interfaces.
struct StoredJob {
    bool found = false;
    TASK_TRIGGER trigger{};
    std::string parameters, comment, data;
    DWORD flags = 0;
};

std::string Narrow(const wchar_t *w)
{
    return FromWide(w ? w : L"");
}

StoredJob ReadStoredJob(const std::wstring &name)
{
    StoredJob job;
    ITaskScheduler *scheduler = nullptr;
    if (FAILED(CoCreateInstance(CLSID_CTaskScheduler, nullptr, CLSCTX_INPROC_SERVER,
                                IID_ITaskScheduler, (void **)&scheduler)))
        return job;
    std::wstring bare = name.substr(0, name.size() - 4);
    ITask *task = nullptr;
    if (SUCCEEDED(scheduler->Activate(bare.c_str(), IID_ITask, (IUnknown **)&task))) {
        job.found = true;
        ITaskTrigger *t = nullptr;
        job.trigger.cbTriggerSize = sizeof job.trigger;
        if (SUCCEEDED(task->GetTrigger(0, &t))) {
            t->GetTrigger(&job.trigger);
            t->Release();
        }
        LPWSTR text = nullptr;
        if (SUCCEEDED(task->GetParameters(&text))) job.parameters = Narrow(text);
        CoTaskMemFree(text);
        text = nullptr;
        if (SUCCEEDED(task->GetComment(&text))) job.comment = Narrow(text);
        CoTaskMemFree(text);
        WORD size = 0;
        BYTE *data = nullptr;
        if (SUCCEEDED(task->GetWorkItemData(&size, &data)) && data)
            job.data.assign((const char *)data, strnlen((const char *)data, size));
        CoTaskMemFree(data);
        task->GetFlags(&job.flags);
        task->Release();
    }
    scheduler->Release();
    return job;
}

std::string Ini(const std::string &file, const char *section, const char *key)
{
    char v[512] = "";
    GetPrivateProfileStringA(section, key, "", v, sizeof v, file.c_str());
    return v;
}

HWND Page(HWND sheet)
{
    return (HWND)SendMessageA(sheet, PSM_GETCURRENTPAGEHWND, 0, 0);
}

// The page showing, named by a control only it has.
std::string PageName(HWND sheet)
{
    const struct {
        int control;
        const char *name;
    } pages[] = {{3211, "iEPG"},     {3034, "DATE"},     {3102, "Channel"}, {3171, "DVD-VR"},
                 {3156, "Output"},   {3132, "Password"}, {3027, "Confirm"}};
    HWND page = Page(sheet);
    for (auto &p : pages)
        if (page && GetDlgItem(page, p.control)) return p.name;
    return "";
}

// Cancels a sheet a failed check leaves open, so that its call can end.
struct CancelOnExit {
    HWND sheet;
    ~CancelOnExit()
    {
        if (sheet && IsWindow(sheet)) PostMessageA(sheet, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
    }
};

// Presses a sheet button and waits for the page to change; false when it stays.
bool Press(HWND sheet, int button)
{
    HWND before = Page(sheet);
    PostMessageA(sheet, PSM_PRESSBUTTON, button, 0);
    return qvtest::WaitUntil([&] { return !IsWindow(sheet) || Page(sheet) != before; }, 5000, 20);
}

void SetPickerTime(HWND page, int id, const SYSTEMTIME &t)
{
    SYSTEMTIME v = t;
    SendDlgItemMessageA(page, id, DTM_SETSYSTEMTIME, GDT_VALID, (LPARAM)&v);
    NMDATETIMECHANGE n{};
    n.nmhdr.hwndFrom = GetDlgItem(page, id);
    n.nmhdr.idFrom = id;
    n.nmhdr.code = DTN_DATETIMECHANGE;
    n.dwFlags = GDT_VALID;
    n.st = v;
    SendMessageA(page, WM_NOTIFY, id, (LPARAM)&n);
}

SYSTEMTIME Picker(HWND page, int id)
{
    SYSTEMTIME v{};
    SendDlgItemMessageA(page, id, DTM_GETSYSTEMTIME, 0, (LPARAM)&v);
    return v;
}

void SelectByData(HWND page, int id, int data)
{
    HWND combo = GetDlgItem(page, id);
    int n = (int)SendMessageA(combo, CB_GETCOUNT, 0, 0);
    for (int i = 0; i < n; ++i)
        if ((int)SendMessageA(combo, CB_GETITEMDATA, i, 0) == data) {
            SendMessageA(combo, CB_SETCURSEL, i, 0);
            SendMessageA(page, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), (LPARAM)combo);
            return;
        }
    ADD_FAILURE() << "no entry " << data << " in " << id;
}

std::vector<std::string> ListLines(HWND page, int id)
{
    std::vector<std::string> lines;
    HWND list = GetDlgItem(page, id);
    int n = (int)SendMessageA(list, LB_GETCOUNT, 0, 0);
    for (int i = 0; i < n; ++i) {
        char text[600] = "";
        SendMessageA(list, LB_GETTEXT, i, (LPARAM)text);
        lines.push_back(text);
    }
    return lines;
}

std::string ComboText(HWND page, int id)
{
    HWND combo = GetDlgItem(page, id);
    int i = (int)SendMessageA(combo, CB_GETCURSEL, 0, 0);
    char text[300] = "";
    if (i >= 0) SendMessageA(combo, CB_GETLBTEXT, i, (LPARAM)text);
    return text;
}

std::vector<std::string> ListRow(HWND list, int row)
{
    std::vector<std::string> texts;
    for (int c = 0; c < 8; ++c) {
        char text[256] = "";
        LVITEMA item{};
        item.iSubItem = c;
        item.pszText = text;
        item.cchTextMax = sizeof text;
        SendMessageA(list, LVM_GETITEMTEXTA, row, (LPARAM)&item);
        texts.push_back(text);
    }
    return texts;
}

class ScheduleAddSheet : public ::testing::Test {
protected:
    void SetUp() override
    {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        RemoveLibraryJobs();
        BRAKEL_InitValue(0x7, "KOV7200", 0);
        RegDeleteKeyA(HKEY_CURRENT_USER, (Lib().settingsRoot + "\\Scheduler").c_str());
        RegDeleteKeyA(HKEY_CURRENT_USER, (Lib().settingsRoot + "\\Vantrel").c_str());
        CChannelTable &tv = TvTable();
        tv.Clear();
        // Channel numbers that do not follow the positions: the record is found by its number.
        tv.records = {Channel(1, "1", "Alpha"), Channel(5, "5", "Beta"),
                      Channel(3, "3", FromWide(L"\xFF2E\xFF28\xFF2B\xFF0D\xFF11"))};
        tomorrow_ = TicksToTime(TimeToTicks(Today()) + 24 * 60 * kMinuteTicks);
    }
    void TearDown() override
    {
        RemoveLibraryJobs();
        TvTable().Clear();
        CoUninitialize();
    }
    static SYSTEMTIME Today()
    {
        SYSTEMTIME t;
        GetLocalTime(&t);
        t.wHour = t.wMinute = t.wSecond = t.wMilliseconds = 0;
        return t;
    }
    SYSTEMTIME tomorrow_{};
};

}  // namespace

// A person's path: the new-item wizard through the export, page by page (date, channel,
// output, password, confirm), Finish; then the job, the parameter file, the stored password and
// the schedule list's row read back; the item changed through Edit and deleted.
TEST_F(ScheduleAddSheet, NewItemWizardEditAndDelete)
{
    SeenMessages seen;
    seen.AnswerQuestions(IDYES);
    std::string folder = qvtest::OutputPathWindows("recordings");
    std::string output = folder + "\\news.m2p";
    ModalRun run([] { return BRAKEL_TimerRecordingDialog(0, nullptr, 0, nullptr); });
    HWND sheet = run.WaitForDialog();
    CancelOnExit guard{sheet};
    ASSERT_NE(nullptr, sheet);
    RemoveDirectoryA(folder.c_str());

    // Date: once, tomorrow 21:00 for 45 minutes.
    HWND date = Page(sheet);
    ASSERT_EQ(std::string("DATE"), PageName(sheet));
    EXPECT_TRUE(ItemChecked(date, 3034));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(date, 3194)));  // no "disable" in the wizard
    SYSTEMTIME start = tomorrow_;
    start.wHour = 21;
    SendDlgItemMessageA(date, 3045, DTM_SETSYSTEMTIME, GDT_VALID, (LPARAM)&start);
    SetPickerTime(date, 3046, start);
    SYSTEMTIME end = start;
    end.wMinute = 45;
    SetPickerTime(date, 3051, end);
    SYSTEMTIME duration = Picker(date, 3048);
    EXPECT_EQ(0, duration.wHour);
    EXPECT_EQ(45, duration.wMinute);
    KeepScreenshot("schedule_add_date");
    ASSERT_TRUE(Press(sheet, PSBTN_NEXT));

    // Channel: title, TV channel number 5 ("Beta", in the second position), 2 minutes early.
    HWND channel = Page(sheet);
    ASSERT_EQ(std::string("Channel"), PageName(sheet));
    EXPECT_EQ(3, SendDlgItemMessageA(channel, 3053, CB_GETCOUNT, 0, 0));
    EXPECT_EQ("1", ItemText(channel, 3093));  // the default prepare time
    SetDlgItemTextA(channel, 3033, "Evening news");
    SelectByData(channel, 3102, 2);
    SelectByData(channel, 3053, 5);
    EXPECT_EQ("[5] Beta", ComboText(channel, 3053));
    SelectByData(channel, 3049, 0);
    SetDlgItemTextA(channel, 3093, "2");
    SetDlgItemTextA(channel, 3110, "46");  // beyond the margin's range: refused
    seen.Clear();
    EXPECT_FALSE(Press(sheet, PSBTN_NEXT));
    EXPECT_EQ((std::vector<std::string>{TextPrintf(LoadLibString(33018).c_str(), 0, 45)}), seen.Texts());
    SetDlgItemTextA(channel, 3110, "15");
    KeepScreenshot("schedule_add_channel");
    ASSERT_TRUE(Press(sheet, PSBTN_NEXT));

    // Output (the DVD-VR page declines for a recording of this kind).
    HWND out = Page(sheet);
    ASSERT_EQ(std::string("Output"), PageName(sheet));
    EXPECT_NE(std::string::npos, ItemText(out, 3050).find("Evening news.m2p"));
    EXPECT_EQ("00 : 45 ", ItemText(out, 3087));
    // The elementary forms say what they record: form 2 the video, form 3 the audio.
    HWND forms = GetDlgItem(out, 3156);
    char label[100] = "";
    SendMessageA(forms, CB_GETLBTEXT, 2, (LPARAM)label);
    EXPECT_EQ(LoadLibString(32848), label);
    SendMessageA(forms, CB_GETLBTEXT, 3, (LPARAM)label);
    EXPECT_EQ(LoadLibString(32847), label);
    SetDlgItemTextA(out, 3050, (folder + "/").c_str());
    SetDlgItemTextA(out, 3050, (folder + "//news.m2p").c_str());
    KeepScreenshot("schedule_add_output");
    seen.Clear();
    ASSERT_TRUE(Press(sheet, PSBTN_NEXT));
    EXPECT_EQ((std::vector<std::string>{TextWith1(32796, folder)}), seen.Texts());

    // Password: a mismatch keeps the page; then saved.
    HWND password = Page(sheet);
    ASSERT_EQ(std::string("Password"), PageName(sheet));
    SetDlgItemTextA(password, 3063, "STATION\\recorder");
    SetDlgItemTextA(password, 3064, "s3cret-word");
    SetDlgItemTextA(password, 3065, "other");
    seen.Clear();
    EXPECT_FALSE(Press(sheet, PSBTN_NEXT));
    EXPECT_EQ((std::vector<std::string>{LoadLibString(32800)}), seen.Texts());
    SetDlgItemTextA(password, 3065, "s3cret-word");
    Click(password, 3084);
    EXPECT_TRUE(ItemChecked(password, 3084));
    KeepScreenshot("schedule_add_password");
    ASSERT_TRUE(Press(sheet, PSBTN_NEXT));

    // Confirm: the item's lines.
    HWND confirm = Page(sheet);
    ASSERT_EQ(std::string("Confirm"), PageName(sheet));
    std::vector<std::string> lines = ListLines(confirm, 3027);
    ASSERT_GE(lines.size(), 17u);
    EXPECT_EQ(LoadLibString(32885), lines[0]);
    EXPECT_EQ(LoadLibString(32887) + "Evening news", lines[3]);
    EXPECT_EQ(TextPrintf(LoadLibString(32888).c_str(), 21, 0), lines[4]);
    EXPECT_EQ(TextPrintf(LoadLibString(32889).c_str(), 0, 45), lines[5]);
    EXPECT_EQ(LoadLibString(32890) + "TV", lines[7]);
    EXPECT_EQ(TextPrintf(LoadLibString(32891).c_str(), 5), lines[8]);
    EXPECT_EQ(LoadLibString(32899), lines[11]);
    EXPECT_EQ(TextPrintf(LoadLibString(32902).c_str(), output.c_str()), lines[13]);
    KeepScreenshot("schedule_add_confirm");
    PostMessageA(sheet, PSM_PRESSBUTTON, PSBTN_FINISH, 0);
    ASSERT_TRUE(run.WaitForEnd());
    EXPECT_EQ(kWizardFinish, run.Result());

    // The job the scheduler reads: its name, the trigger 2 minutes early and 2 longer, the
    // command line, the flags and the parameter file it names.
    CTaskStore store(nullptr);
    std::wstring jobName = store.JobName(1, 0, true);
    StoredJob job = ReadStoredJob(jobName);
    ASSERT_TRUE(job.found);
    EXPECT_EQ(TASK_TIME_TRIGGER_ONCE, job.trigger.TriggerType);
    EXPECT_EQ(tomorrow_.wDay, job.trigger.wBeginDay);
    EXPECT_EQ(20, job.trigger.wStartHour);
    EXPECT_EQ(58, job.trigger.wStartMinute);
    EXPECT_EQ(45u + 1 + 2, job.trigger.MinutesDuration);
    EXPECT_NE(std::string::npos, job.parameters.find("/id:0"));
    EXPECT_NE(std::string::npos, job.parameters.find(" /capture"));
    EXPECT_NE(std::string::npos, job.parameters.find(" /ch:5"));
    EXPECT_NE(std::string::npos, job.parameters.find(" /tuner:tv"));
    EXPECT_EQ(std::string::npos, job.parameters.find("/disable"));
    EXPECT_EQ(0u, job.flags & TASK_FLAG_DISABLED);
    EXPECT_EQ("Evening news", job.comment);
    std::string pra = CTaskStore::GetItemFileName(0);
    EXPECT_EQ(pra, job.data);

    EXPECT_EQ("Evening news", Ini(pra, "TV", "ProgramTitle"));
    EXPECT_EQ("21", Ini(pra, "TV", "StartHour"));
    EXPECT_EQ("0", Ini(pra, "TV", "StartMinute"));
    EXPECT_EQ("45", Ini(pra, "TV", "Duration"));
    EXPECT_EQ("5", Ini(pra, "TV", "ChannelNumber"));
    EXPECT_EQ("[5] Beta", Ini(pra, "TV", "ChannelName"));
    EXPECT_EQ("5", Ini(pra, "TV", "ChDisp"));
    EXPECT_EQ("2", Ini(pra, "TV", "InputSourceType"));
    EXPECT_EQ("15", Ini(pra, "TV", "Margin"));
    EXPECT_EQ(store.JobNameA(1, 0, true), Ini(pra, "TV", "job_name"));
    EXPECT_EQ(output, Ini(pra, "OUTPUT", "mpeg"));
    EXPECT_EQ("2", Ini(pra, "TV", "ParamType"));
    EXPECT_EQ("0", Ini(pra, "VIDEO", "Standard"));
    EXPECT_EQ("5000000", Ini(pra, "VIDEO", "Bitrate"));

    // The password is kept protected: not in the registry as text, read back by the same user.
    HKEY k;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER,
                                           (Lib().settingsRoot + "\\Scheduler").c_str(), 0,
                                           KEY_READ, &k));
    BYTE blob[2048];
    DWORD type = 0, size = sizeof blob;
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExA(k, "uaps", nullptr, &type, blob, &size));
    RegCloseKey(k);
    EXPECT_EQ((DWORD)REG_BINARY, type);
    EXPECT_EQ(std::string::npos, std::string((char *)blob, size).find("s3cret"));
    EXPECT_EQ("STATION\\recorder", ReadSettingString("Scheduler", "account"));
    std::string result = qvtest::OutputPathWindows("unprotected.txt");
    DeleteFileA(result.c_str());
    std::string cmd = "\"" + qvtest::TestPathWindows("brakel_unprotect_probe.exe") + "\" \"" +
                      Lib().settingsRoot + "\\Scheduler\" \"" + result + "\"";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    WaitForSingleObject(pi.hProcess, 60000);
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    EXPECT_EQ(0u, code);
    EXPECT_EQ("s3cret-word", qvtest::ReadFileText(result));

    // The list shows the row.
    ModalRun list([] { return BRAKEL_TimerRecordingDialog(0, nullptr, 1, nullptr); });
    HWND dlg = list.WaitForDialog();
    struct CloseList {
        HWND dlg;
        ~CloseList()
        {
            if (dlg && IsWindow(dlg)) PostMessageA(dlg, WM_COMMAND, IDCANCEL, 0);
        }
    } listGuard{dlg};
    ASSERT_NE(nullptr, dlg);
    HWND rows = GetDlgItem(dlg, 3028);
    ASSERT_EQ(1, ListView_GetItemCount(rows));
    std::vector<std::string> row = ListRow(rows, 0);
    EXPECT_EQ("Evening news", row[0]);
    EXPECT_EQ("21 : 00 ", row[2]);
    EXPECT_NE(std::string::npos, row[3].find("45"));
    EXPECT_EQ("5", row[5]);
    EXPECT_EQ("[5] Beta", row[6]);

    // Edit: the changed item's sheet, an hour long and retitled, OK.
    ListView_SetItemState(rows, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    PostMessageA(dlg, WM_COMMAND, MAKEWPARAM(3070, BN_CLICKED), (LPARAM)GetDlgItem(dlg, 3070));
    HWND edit = list.WaitForDialog(dlg);
    CancelOnExit editGuard{edit};
    ASSERT_NE(nullptr, edit);
    char caption[64] = "";
    GetWindowTextA(edit, caption, sizeof caption);
    EXPECT_EQ(LoadLibString(32802), caption);
    HWND editDate = Page(edit);
    EXPECT_EQ(21, Picker(editDate, 3046).wHour);  // the file's start, not the job's
    EXPECT_EQ(0, Picker(editDate, 3046).wMinute);
    EXPECT_EQ(45, Picker(editDate, 3048).wMinute);
    SYSTEMTIME hour = Picker(editDate, 3048);
    hour.wHour = 1, hour.wMinute = 0;
    SetPickerTime(editDate, 3048, hour);
    EXPECT_EQ(22, Picker(editDate, 3051).wHour);
    seen.Clear();
    SendMessageA(edit, PSM_SETCURSEL, 1, 0);
    HWND editChannel = Page(edit);
    ASSERT_EQ(std::string("Channel"), PageName(edit));
    EXPECT_EQ("Evening news", ItemText(editChannel, 3033));
    EXPECT_EQ("[5] Beta", ComboText(editChannel, 3053));
    EXPECT_EQ("2", ItemText(editChannel, 3093));
    SetDlgItemTextA(editChannel, 3033, "Late news");
    KeepScreenshot("schedule_edit_channel");
    PostMessageA(edit, PSM_PRESSBUTTON, PSBTN_OK, 0);
    ASSERT_TRUE(qvtest::WaitUntil([&] { return !IsWindow(edit); }, 10000, 20));
    job = ReadStoredJob(jobName);
    EXPECT_EQ(60u + 1 + 2, job.trigger.MinutesDuration);
    EXPECT_EQ(20, job.trigger.wStartHour);
    EXPECT_EQ(58, job.trigger.wStartMinute);
    EXPECT_EQ("Late news", job.comment);
    EXPECT_EQ("60", Ini(pra, "TV", "Duration"));
    EXPECT_EQ("Late news", Ini(pra, "TV", "ProgramTitle"));
    ASSERT_TRUE(qvtest::WaitUntil([&] { return ListRow(rows, 0)[0] == "Late news"; }, 5000, 20));
    EXPECT_NE(std::string::npos, ListRow(rows, 0)[3].find("60"));

    // Delete: the job and its parameter file go.
    ListView_SetItemState(rows, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(3030, BN_CLICKED), (LPARAM)GetDlgItem(dlg, 3030));
    EXPECT_EQ(0, ListView_GetItemCount(rows));
    EXPECT_FALSE(ReadStoredJob(jobName).found);
    EXPECT_FALSE(FileExistsA(pra));
    PostMessageA(dlg, WM_COMMAND, IDCANCEL, 0);
    ASSERT_TRUE(list.WaitForEnd());
}

// The id is taken when the wizard opens (another store allocates the next one meanwhile);
// Cancel gives the file and the id back. The DVD-VR page lists the drive library's drives.
TEST_F(ScheduleAddSheet, ReservedIdAndCancel)
{
    SetEnvironmentVariableA("MORLIN_DRIVES", "EG");
    SetEnvironmentVariableA("MORLIN_SELECT", "G");
    CScheduleAddDvdVR::ForgetDrives();
    SeenMessages seen;
    ModalRun run([] { return BRAKEL_TimerRecordingDialog(0, nullptr, 0, nullptr); });
    HWND sheet = run.WaitForDialog();
    CancelOnExit guard{sheet};
    ASSERT_NE(nullptr, sheet);
    std::string pra = CTaskStore::GetItemFileName(0);
    EXPECT_TRUE(FileExistsA(pra));
    {
        CTaskStore other(nullptr);
        int id = -1;
        ASSERT_EQ(S_OK, other.AllocateId(&id));
        EXPECT_EQ(1, id);
    }
    // A DVD-VR recording: the DVD-VR page follows the channel page.
    SYSTEMTIME start = tomorrow_;
    start.wHour = 7;
    HWND date = Page(sheet);
    SendDlgItemMessageA(date, 3045, DTM_SETSYSTEMTIME, GDT_VALID, (LPARAM)&start);
    SetPickerTime(date, 3046, start);
    ASSERT_TRUE(Press(sheet, PSBTN_NEXT));
    HWND channel = Page(sheet);
    SelectByData(channel, 3049, 3);
    ASSERT_TRUE(Press(sheet, PSBTN_NEXT));
    HWND dvd = Page(sheet);
    ASSERT_EQ(std::string("DVD-VR"), PageName(sheet));
    EXPECT_EQ(2, SendDlgItemMessageA(dvd, 3189, CB_GETCOUNT, 0, 0));
    EXPECT_TRUE(ItemChecked(dvd, 3188));
    EXPECT_EQ("G", ComboText(dvd, 3189));  // the program's own drive
    Click(dvd, 3174);                       // LP forces 352 x 480
    EXPECT_TRUE(ItemChecked(dvd, 3187));
    EXPECT_FALSE(ItemEnabled(dvd, 3185));
    KeepScreenshot("schedule_add_dvdvr");
    PostMessageA(sheet, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
    ASSERT_TRUE(run.WaitForEnd());
    EXPECT_EQ(IDCANCEL, run.Result());
    EXPECT_FALSE(FileExistsA(pra));
    CTaskStore store(nullptr);
    EXPECT_FALSE(ReadStoredJob(store.JobName(1, 0, true)).found);
    int id = -1;
    ASSERT_EQ(S_OK, store.AllocateId(&id));
    EXPECT_EQ(0, id);
    SetEnvironmentVariableA("MORLIN_DRIVES", nullptr);
    SetEnvironmentVariableA("MORLIN_SELECT", nullptr);
}

// A job the Task Scheduler refuses to save: the failure is shown, no item is reported and the
// parameter file made for it is removed.
TEST_F(ScheduleAddSheet, RefusedJobLeavesNoFile)
{
    SeenMessages seen;
    seen.AnswerQuestions(IDYES);
    ModalRun run([] { return BRAKEL_TimerRecordingDialog(0, nullptr, 0, nullptr); });
    HWND sheet = run.WaitForDialog();
    CancelOnExit guard{sheet};
    ASSERT_NE(nullptr, sheet);
    std::string pra = CTaskStore::GetItemFileName(0);
    SYSTEMTIME start = tomorrow_;
    start.wHour = 9;
    HWND date = Page(sheet);
    SendDlgItemMessageA(date, 3045, DTM_SETSYSTEMTIME, GDT_VALID, (LPARAM)&start);
    SetPickerTime(date, 3046, start);
    ASSERT_TRUE(Press(sheet, PSBTN_NEXT));
    SelectByData(Page(sheet), 3049, 1);  // a viewing item: no output page
    ASSERT_TRUE(Press(sheet, PSBTN_NEXT));
    ASSERT_EQ(std::string("Password"), PageName(sheet));
    ASSERT_TRUE(Press(sheet, PSBTN_NEXT));
    ASSERT_EQ(std::string("Confirm"), PageName(sheet));
    // A folder in the place of the reserved job: the scheduler cannot save the item there.
    char windows[MAX_PATH];
    GetWindowsDirectoryA(windows, MAX_PATH);
    CTaskStore store(nullptr);
    std::string job = std::string(windows) + "\\Tasks\\" + store.JobNameA(1, 0, true);
    ASSERT_TRUE(DeleteFileA(job.c_str()));
    ASSERT_TRUE(CreateDirectoryA(job.c_str(), nullptr));
    struct RemoveFolder {
        std::string path;
        ~RemoveFolder() { RemoveDirectoryA(path.c_str()); }
    } removeFolder{job};
    seen.Clear();
    PostMessageA(sheet, PSM_PRESSBUTTON, PSBTN_FINISH, 0);
    ASSERT_TRUE(run.WaitForEnd());
    EXPECT_EQ(IDCANCEL, run.Result());
    // Refused access has a message of its own.
    std::vector<std::string> texts = seen.Texts();
    ASSERT_EQ(1u, texts.size());
    EXPECT_TRUE(texts[0] == LoadLibString(32803) || texts[0] == LoadLibString(32956)) << texts[0];
    EXPECT_FALSE(FileExistsA(pra));
}

// An iEPG guide file as stations send it (Shift_JIS, CR LF): the iEPG page shows it, Next fills
// the item's time and job name, and the channel page takes the title and finds the station
// written in half-width letters among the full-width channel names.
TEST_F(ScheduleAddSheet, IepgFileFillsThePages)
{
    SeenMessages seen;
    SYSTEMTIME day = TicksToTime(TimeToTicks(Today()) + 3 * 24 * 60 * kMinuteTicks);
    char text[1024];
    snprintf(text, sizeof text,
             "Content-type: application/x-tv-program-info; charset=shift_jis\r\n"
             "version: 1\r\nstation: nhk-1\r\nyear: %04u\r\nmonth: %02u\r\ndate: %02u\r\n"
             "start: 19:30\r\nend: 20:15\r\nprogram-title: \x83\x6a\x83\x85\x81\x5b\x83\x58 7\r\n"
             "\r\nToday's \x93\xfa\x96\x7b news.\r\nSecond line.\r\n",
             day.wYear, day.wMonth, day.wDay);
    std::string guide = qvtest::OutputPathWindows("guide.tvpi");
    qvtest::WriteFileText(guide, text);
    ModalRun run([guide] { return BRAKEL_iEPG_RecordingDialog(0, nullptr, guide.c_str(), nullptr); });
    HWND sheet = run.WaitForDialog();
    CancelOnExit guard{sheet};
    ASSERT_NE(nullptr, sheet);
    HWND page = Page(sheet);
    ASSERT_EQ(std::string("iEPG"), PageName(sheet));
    EXPECT_EQ("nhk-1", ItemText(page, 3200));
    EXPECT_EQ("19:30", ItemText(page, 3204));
    EXPECT_EQ("20:15", ItemText(page, 3205));
    EXPECT_EQ("\x83\x6a\x83\x85\x81\x5b\x83\x58 7", ItemText(page, 3206));
    EXPECT_NE(std::string::npos, ItemText(page, 3208).find("Second line."));
    EXPECT_FALSE(ItemChecked(page, 3211));
    SendDlgItemMessageA(page, 3210, CB_SETCURSEL, 2, 0);  // 10 minutes more
    KeepScreenshot("schedule_add_iepg");
    // A second request while the sheet is open only brings it forward.
    EXPECT_EQ(0, BRAKEL_iEPG_RecordingDialog(0, nullptr, guide.c_str(), nullptr));
    ASSERT_TRUE(Press(sheet, PSBTN_NEXT));
    // Without "Check the date" the date page is passed over.
    HWND channel = Page(sheet);
    ASSERT_EQ(std::string("Channel"), PageName(sheet));
    EXPECT_EQ("\x83\x6a\x83\x85\x81\x5b\x83\x58 7", ItemText(channel, 3033));
    EXPECT_EQ("[3] " + FromWide(L"\xFF2E\xFF28\xFF2B\xFF0D\xFF11"), ComboText(channel, 3053));
    EXPECT_TRUE(seen.Texts().empty());
    std::string pra = CTaskStore::GetItemFileName(0);
    EXPECT_EQ("19", Ini(pra, "TV", "StartHour"));
    EXPECT_EQ("30", Ini(pra, "TV", "StartMinute"));
    EXPECT_EQ("55", Ini(pra, "TV", "Duration"));
    CTaskStore store(nullptr);
    EXPECT_EQ(store.JobNameA(1, 0, true), Ini(pra, "TV", "job_name"));
    ASSERT_TRUE(Press(sheet, PSBTN_BACK));
    EXPECT_EQ(std::string("iEPG"), PageName(sheet));
    PostMessageA(sheet, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
    ASSERT_TRUE(run.WaitForEnd());
    EXPECT_EQ(IDCANCEL, run.Result());
    EXPECT_FALSE(FileExistsA(pra));
}

// BRAKEL_ScheduleItemInfo without a stored account shows the account page alone: saving is
// forced, the automatic logon's name fills the account and leaves the password as typed, and OK
// hands both to the caller and stores them, the password protected.
TEST_F(ScheduleAddSheet, ItemInfoAsksForTheAccount)
{
    SeenMessages seen;
    const char winlogon[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon";
    HKEY k;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, winlogon, 0, nullptr, 0,
                                             KEY_READ | KEY_WRITE, nullptr, &k, nullptr));
    std::string before[3];
    const char *names[3] = {"AutoAdminLogon", "DefaultDomainName", "DefaultUserName"};
    const char *values[3] = {"1", "HOMEDOM", "viewer"};
    for (int i = 0; i < 3; ++i) {
        char v[256] = "";
        DWORD size = sizeof v - 1, type = 0;
        if (RegQueryValueExA(k, names[i], nullptr, &type, (BYTE *)v, &size) == ERROR_SUCCESS)
            before[i] = v;
        RegSetValueExA(k, names[i], 0, REG_SZ, (const BYTE *)values[i], (DWORD)strlen(values[i]) + 1);
    }
    char account[256] = "", password[256] = "";
    ModalRun run([&] {
        ScheduleItemBlock b;
        memset(&b, 0, sizeof b);
        b.size = sizeof b;
        b.account = account;
        b.password = password;
        int prepare = 0;
        return BRAKEL_ScheduleItemInfo(&b, &prepare);
    });
    HWND sheet = run.WaitForDialog();
    CancelOnExit guard{sheet};
    ASSERT_NE(nullptr, sheet);
    HWND page = Page(sheet);
    ASSERT_EQ(std::string("Password"), PageName(sheet));
    EXPECT_TRUE(ItemChecked(page, 3084));
    EXPECT_FALSE(ItemEnabled(page, 3084));
    EXPECT_FALSE(ItemEnabled(page, 3132));
    ASSERT_TRUE(IsWindowVisible(GetDlgItem(page, 3130)));
    SetDlgItemTextA(page, 3064, "pw-typed");
    SetDlgItemTextA(page, 3065, "pw-typed");
    Click(page, 3130);
    EXPECT_EQ("HOMEDOM\\viewer", ItemText(page, 3063));
    EXPECT_EQ("pw-typed", ItemText(page, 3064));
    PostMessageA(sheet, PSM_PRESSBUTTON, PSBTN_OK, 0);
    ASSERT_TRUE(run.WaitForEnd());
    EXPECT_EQ(0, run.Result());
    EXPECT_STREQ("HOMEDOM\\viewer", account);
    EXPECT_STREQ("pw-typed", password);
    std::string storedAccount, storedPassword;
    ReadSchedulerAccount(&storedAccount, &storedPassword);
    EXPECT_EQ("HOMEDOM\\viewer", storedAccount);
    EXPECT_EQ("pw-typed", storedPassword);
    EXPECT_EQ(1, ReadSettingInt("Scheduler", "uape"));
    for (int i = 0; i < 3; ++i) {
        if (before[i].empty())
            RegDeleteValueA(k, names[i]);
        else
            RegSetValueExA(k, names[i], 0, REG_SZ, (const BYTE *)before[i].c_str(),
                           (DWORD)before[i].size() + 1);
    }
    RegCloseKey(k);
}

// A weekly Sunday item at 00:00 whose job starts 5 minutes early, on Saturday at 23:55: its sheet
// (through BRAKEL_ScheduleItemDialog) shows the file's start, Sunday ticked and the prepare
// minutes; "Disable this Task" is offered for a repeating item being changed.
TEST_F(ScheduleAddSheet, ChangedWeeklyItemShowsTheRecordingNotTheJob)
{
    SeenMessages seen;
    std::string source = qvtest::OutputPathWindows("weekly.pra");
    qvtest::WriteFileText(source, "[TV]\r\nProgramTitle=Midnight\r\nStartHour=0\r\nStartMinute=0\r\n"
                                  "Duration=30\r\nChannelNumber=5\r\n");
    ScheduleItemBlock block;
    memset(&block, 0, sizeof block);
    block.size = sizeof block;
    strcpy(block.paramFile, source.c_str());
    // Saturday 12 June 2027, 23:55, weekly on Saturday.
    block.trigger = Trigger(TASK_TIME_TRIGGER_WEEKLY, 2027, 6, 12, 23, 55, TASK_SATURDAY);
    block.redirection = -1;
    ASSERT_EQ(0, BRAKEL_ScheduleItemAdd(&block, nullptr, 0));
    ModalRun run([] { return BRAKEL_ScheduleItemDialog(nullptr, 0); });
    HWND sheet = run.WaitForDialog();
    CancelOnExit guard{sheet};
    ASSERT_NE(nullptr, sheet);
    HWND date = Page(sheet);
    ASSERT_EQ(std::string("DATE"), PageName(sheet));
    EXPECT_TRUE(ItemChecked(date, 3036));
    EXPECT_TRUE(ItemChecked(date, 3037)) << "Sunday";
    EXPECT_FALSE(ItemChecked(date, 3042)) << "Saturday";
    SYSTEMTIME first = Picker(date, 3045), start = Picker(date, 3046), duration = Picker(date, 3048);
    EXPECT_EQ(13, first.wDay);
    EXPECT_EQ(0, start.wHour);
    EXPECT_EQ(0, start.wMinute);
    EXPECT_EQ(30, duration.wMinute);
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(date, 3194)));
    KeepScreenshot("schedule_edit_date");
    SendMessageA(sheet, PSM_SETCURSEL, 1, 0);
    ASSERT_EQ(std::string("Channel"), PageName(sheet));
    EXPECT_EQ("5", ItemText(Page(sheet), 3093));
    EXPECT_EQ("Midnight", ItemText(Page(sheet), 3033));
    PostMessageA(sheet, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
    ASSERT_TRUE(run.WaitForEnd());
    EXPECT_EQ(IDCANCEL, run.Result());
    EXPECT_TRUE(seen.Texts().empty());
    // Cancel changes nothing.
    CTaskStore store(nullptr);
    StoredJob job = ReadStoredJob(store.JobName(1, 0, true));
    ASSERT_TRUE(job.found);
    EXPECT_EQ(23, job.trigger.wStartHour);
    EXPECT_EQ(55, job.trigger.wStartMinute);
    EXPECT_EQ(TASK_SATURDAY, job.trigger.Type.Weekly.rgfDaysOfTheWeek);
}

// The output page follows the quality: "VideoCD" gives the MPEG-1 extension and only the system
// stream; "Hi" the MPEG-2 extension and the four forms. A name typed and then left by Back keeps
// its text when the page shows again.
TEST_F(ScheduleAddSheet, OutputFollowsTheQualityAndKeepsATypedName)
{
    SeenMessages seen;
    ModalRun run([] { return BRAKEL_TimerRecordingDialog(0, nullptr, 0, nullptr); });
    HWND sheet = run.WaitForDialog();
    CancelOnExit guard{sheet};
    ASSERT_NE(nullptr, sheet);
    SYSTEMTIME start = tomorrow_;
    start.wHour = 6;
    HWND date = Page(sheet);
    SendDlgItemMessageA(date, 3045, DTM_SETSYSTEMTIME, GDT_VALID, (LPARAM)&start);
    SetPickerTime(date, 3046, start);
    ASSERT_TRUE(Press(sheet, PSBTN_NEXT));
    SelectByData(Page(sheet), 3049, 0);
    ASSERT_TRUE(Press(sheet, PSBTN_NEXT));
    HWND out = Page(sheet);
    ASSERT_EQ(std::string("Output"), PageName(sheet));
    auto choose = [&](int quality) {
        SendDlgItemMessageA(out, 3054, CB_SETCURSEL, quality, 0);
        SendMessageA(out, WM_COMMAND, MAKEWPARAM(3054, CBN_SELCHANGE), (LPARAM)GetDlgItem(out, 3054));
    };
    auto endsWith = [](const std::string &s, const char *tail) {
        return s.size() >= strlen(tail) && s.compare(s.size() - strlen(tail), std::string::npos, tail) == 0;
    };
    choose(6);
    EXPECT_TRUE(endsWith(ItemText(out, 3050), ".mpg")) << ItemText(out, 3050);
    EXPECT_EQ(1, SendDlgItemMessageA(out, 3156, CB_GETCOUNT, 0, 0));
    EXPECT_EQ(LoadLibString(32846), ComboText(out, 3156));
    EXPECT_FALSE(ItemEnabled(out, 3055));
    choose(1);
    EXPECT_TRUE(endsWith(ItemText(out, 3050), ".m2p")) << ItemText(out, 3050);
    EXPECT_EQ(4, SendDlgItemMessageA(out, 3156, CB_GETCOUNT, 0, 0));
    EXPECT_EQ(LoadLibString(32845), ComboText(out, 3156));
    EXPECT_NE(std::string::npos, ItemText(out, 3108).find("8000000"));
    std::string typed = qvtest::OutputPathWindows("typed\\mine.m2p");
    SetDlgItemTextA(out, 3050, typed.c_str());
    ASSERT_TRUE(Press(sheet, PSBTN_BACK));
    ASSERT_EQ(std::string("Channel"), PageName(sheet));
    ASSERT_TRUE(Press(sheet, PSBTN_NEXT));
    ASSERT_EQ(std::string("Output"), PageName(sheet));
    EXPECT_EQ(typed, ItemText(Page(sheet), 3050));
    PostMessageA(sheet, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
    ASSERT_TRUE(run.WaitForEnd());
    EXPECT_EQ(IDCANCEL, run.Result());
}
