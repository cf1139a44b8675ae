// The schedule list: row texts and next dates against a fixed day, the order of its columns and
// sort history, and the dialog under the test display on jobs the library's store made itself,
// driven by messages (sorting, Delete inside and outside the schedule folder, Property, F5).
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <string>
#include <vector>
#include "TestKit.h"
#include "brakel.h"
#include "dialog_driver.h"
#include "libstate.h"
#include "schedulelist.h"
#include "strings.h"
#include "taskstore.h"
#include "userio.h"
#include "test_util.h"

using namespace brakel;
using namespace brakel_test;

namespace {

TASK_TRIGGER Trigger(int type, int day, int hour, int minute, WORD days = 0, int endDay = 0)
{
    TASK_TRIGGER t;
    memset(&t, 0, sizeof t);
    t.cbTriggerSize = sizeof t;
    t.wBeginYear = 2027, t.wBeginMonth = 6, t.wBeginDay = (WORD)day;
    if (endDay) {
        t.wEndYear = 2027, t.wEndMonth = 6, t.wEndDay = (WORD)endDay;
        t.rgFlags = TASK_TRIGGER_FLAG_HAS_END_DATE;
    }
    t.wStartHour = (WORD)hour, t.wStartMinute = (WORD)minute;
    t.MinutesDuration = 60;
    t.TriggerType = (TASK_TRIGGER_TYPE)type;
    if (type == TASK_TIME_TRIGGER_WEEKLY) t.Type.Weekly.WeeksInterval = 1;
    t.Type.Weekly.rgfDaysOfTheWeek = days;
    return t;
}

std::string Pra(const std::string &name, const std::string &tv)
{
    std::string path = qvtest::OutputPathWindows(name);
    qvtest::WriteFileText(path, "[TV]\r\n" + tv);
    return path;
}

std::string Day(int d)
{
    return LoadLibString(32851 + d);  // Sunday first
}

// Wednesday 9 June 2027, noon.
SYSTEMTIME Now()
{
    SYSTEMTIME t{};
    t.wYear = 2027, t.wMonth = 6, t.wDay = 9, t.wDayOfWeek = 3, t.wHour = 12;
    return t;
}

ScheduleRow WithText(int column, const char *text, TASK_TRIGGER trigger = {})
{
    ScheduleRow r;
    r.texts[column] = text;
    r.trigger = trigger;
    return r;
}

int Sign(int v)
{
    return (v > 0) - (v < 0);
}

}  // namespace

// A recording after midnight belongs to the next day: its date, its weekly day and its next
// date move on; a weekly item ending before its next day has no next date; "0" is no channel.
TEST(ScheduleRows, DatesTypesAndTexts)
{
    std::string late = Pra("late.pra", "StartHour=0\r\nStartMinute=10\r\nDuration=45\r\n"
                                       "ChannelNumber=0\r\nChannelName=Late news\r\n");
    ScheduleRow r = MakeScheduleRow(Trigger(TASK_TIME_TRIGGER_WEEKLY, 7, 23, 55, TASK_MONDAY),
                                    "Late", late, 3, true, Now());
    EXPECT_EQ("Late", r.texts[0]);
    EXPECT_EQ("2027 /  6 /  8" + Day(2), r.texts[1]);
    EXPECT_EQ("00 : 10 ", r.texts[2]);
    EXPECT_NE(std::string::npos, r.texts[3].find("45"));
    EXPECT_EQ(LoadLibString(32813) + Day(2), r.texts[4]);
    EXPECT_EQ("", r.texts[5]);
    EXPECT_EQ("Late news", r.texts[6]);
    EXPECT_EQ(" 6 / 15" + Day(2), r.texts[7]);

    std::string evening = Pra("evening.pra", "StartHour=21\r\nStartMinute=0\r\nChannelNumber=012\r\n");
    const struct {
        TASK_TRIGGER trigger;
        bool enabled;
        const char *type;  // null: the weekly text with Monday
        std::string next;
    } cases[] = {
        {Trigger(TASK_TIME_TRIGGER_ONCE, 20, 20, 55), true, "Once", " 6 / 20" + Day(0)},
        {Trigger(TASK_TIME_TRIGGER_ONCE, 20, 20, 55), false, "Once", ""},
        // Started at 08:00 today already: tomorrow.
        {Trigger(TASK_TIME_TRIGGER_DAILY, 1, 8, 0), true, "Daily", " 6 / 10" + Day(4)},
        // Ends on Saturday, before its next Monday.
        {Trigger(TASK_TIME_TRIGGER_WEEKLY, 1, 20, 55, TASK_MONDAY, 12), true, nullptr, ""},
        {Trigger(TASK_TIME_TRIGGER_WEEKLY, 1, 20, 55, 0), true, nullptr, ""},
        {Trigger(TASK_TIME_TRIGGER_DAILY, 20, 20, 55), true, "Daily", " 6 / 20" + Day(0)},
        {Trigger(7, 1, 20, 55), true, "LOGON", " 6 /  9" + Day(3)},
        {Trigger(9, 1, 20, 55), true, "Unknown", " 6 /  9" + Day(3)},
    };
    for (const auto &c : cases) {
        ScheduleRow row = MakeScheduleRow(c.trigger, "x", evening, 1, c.enabled, Now());
        std::string type = c.type ? c.type : "";
        if (type == "Once") type = LoadLibString(32811);
        if (type == "Daily") type = LoadLibString(32812);
        if (!c.type)
            type = LoadLibString(32813) + (c.trigger.Type.Weekly.rgfDaysOfTheWeek ? Day(1) : "");
        EXPECT_EQ(type, row.texts[4]) << c.trigger.TriggerType;
        EXPECT_EQ(c.next, row.texts[7]) << c.trigger.TriggerType << " " << c.enabled;
        EXPECT_EQ("012", row.texts[5]);
    }
    // Without a parameter file: an hour's duration, no channel, the trigger's own time.
    ScheduleRow bare =
        MakeScheduleRow(Trigger(TASK_TIME_TRIGGER_ONCE, 20, 20, 55), "", "", 4, true, Now());
    // StartHour 0 and StartMinute 60 by default: the next day at 01:00.
    EXPECT_EQ("2027 /  6 / 21" + Day(1), bare.texts[1]);
    EXPECT_EQ("01 : 00 ", bare.texts[2]);
    EXPECT_NE(std::string::npos, bare.texts[3].find("60"));
    EXPECT_EQ("", bare.texts[5]);
}

// Every column compares as one order: swapping the rows reverses the result, and the channel
// column keeps numbers written differently ("07", "7") apart the same way either side.
TEST(ScheduleRows, ComparisonIsAnOrderInEveryColumn)
{
    const struct {
        const char *a, *b;
        int sign;
    } channels[] = {
        {"7", "12", -1}, {"01", "1", -1}, {"1", "01", 1}, {"5", "5", 0}, {"", "3", -1},
    };
    for (const auto &c : channels) {
        ScheduleRow a = WithText(5, c.a), b = WithText(5, c.b);
        EXPECT_EQ(c.sign, Sign(CompareScheduleRows(a, b, 5))) << c.a << " " << c.b;
        EXPECT_EQ(-c.sign, Sign(CompareScheduleRows(b, a, 5))) << c.a << " " << c.b;
    }
    // Weekly rows by their days: the earlier first day counts as the greater, no days earliest.
    const struct {
        WORD a, b;
        int sign;
    } weeks[] = {
        {TASK_MONDAY, TASK_SUNDAY, -1},
        {TASK_MONDAY | TASK_WEDNESDAY, TASK_MONDAY | TASK_TUESDAY, -1},
        {0, TASK_SUNDAY, 1},
        {TASK_FRIDAY | TASK_MONDAY, TASK_MONDAY | TASK_FRIDAY, 0},
    };
    for (const auto &w : weeks) {
        ScheduleRow a = WithText(4, "Weekly", Trigger(TASK_TIME_TRIGGER_WEEKLY, 1, 0, 0, w.a));
        ScheduleRow b = WithText(4, "Weekly", Trigger(TASK_TIME_TRIGGER_WEEKLY, 1, 0, 0, w.b));
        EXPECT_EQ(w.sign, Sign(CompareScheduleRows(a, b, 4))) << w.a << " " << w.b;
        EXPECT_EQ(-w.sign, Sign(CompareScheduleRows(b, a, 4))) << w.a << " " << w.b;
    }
    // A sort over many equal-valued channel texts ends in one order whatever the start.
    std::vector<ScheduleRow> rows, reversed;
    for (const char *t : {"3", "03", "003", "2", "02", "10", "3", "1"}) rows.push_back(WithText(5, t));
    reversed.assign(rows.rbegin(), rows.rend());
    SortByKey(&rows, 0x85);
    SortByKey(&reversed, 0x85);
    std::vector<std::string> a, b;
    for (auto &r : rows) a.push_back(r.texts[5]);
    for (auto &r : reversed) b.push_back(r.texts[5]);
    EXPECT_EQ((std::vector<std::string>{"1", "02", "2", "003", "03", "3", "3", "10"}), a);
    EXPECT_EQ(a, b);
}

// A click on a header flips the direction of the newest key; a history sorts by its newest key
// first and by the older ones among equals.
TEST(ScheduleRows, SortHistory)
{
    EXPECT_EQ(0x82u, PushSortKey(0, 2));
    EXPECT_EQ(0x8202u, PushSortKey(0x82, 2));
    EXPECT_EQ(0x02068206u, PushSortKey(0x12020682, 6));  // the oldest key drops out
    std::vector<ScheduleRow> rows;
    const char *pairs[][2] = {{"b", "x"}, {"a", "x"}, {"b", "z"}, {"a", "y"}};
    for (auto &p : pairs) {
        ScheduleRow r;
        r.texts[2] = p[0], r.texts[6] = p[1];
        rows.push_back(r);
    }
    ApplySortHistory(&rows, 0x0682);  // column 2 ascending, then column 6 descending
    std::string order;
    for (auto &r : rows) order += r.texts[2] + r.texts[6] + " ";
    EXPECT_EQ("ay ax bz bx ", order);
}

TEST(ScheduleRows, OnlyParameterFilesOfTheScheduleFolderCount)
{
    std::string folder = AddBackslash(CTaskStore::GetScheduleFolder());
    EXPECT_TRUE(IsScheduleFolderFile(folder + "_$000003.pra"));
    EXPECT_FALSE(IsScheduleFolderFile(folder + "..\\CHANNEL.DAT"));
    EXPECT_FALSE(IsScheduleFolderFile(folder + "..\\_$000003.pra"));
    EXPECT_FALSE(IsScheduleFolderFile(folder + "sub\\_$000003.pra"));
    EXPECT_FALSE(IsScheduleFolderFile(folder + "_$000003.txt"));
    EXPECT_FALSE(IsScheduleFolderFile(qvtest::OutputPathWindows("item.pra")));
    EXPECT_FALSE(IsScheduleFolderFile(""));
}

namespace {

class ScheduleList : public ::testing::Test {
protected:
    void SetUp() override
    {
        RemoveLibraryJobs();
        BRAKEL_InitValue(0x4, "KOV7200", 0);
        RegDeleteKeyA(HKEY_CURRENT_USER, (Lib().settingsRoot + "\\Scheduler").c_str());
    }
    void TearDown() override { RemoveLibraryJobs(); }

    // An item added through the library's export; its id.
    int Add(const char *title, int day, int hour, const char *channel)
    {
        std::string pra = Pra("add.pra", std::string("ProgramTitle=") + title +
                                             "\r\nChannelNumber=" + channel + "\r\nStartHour=" +
                                             std::to_string(hour) + "\r\nStartMinute=0\r\n");
        ScheduleItemBlock block;
        memset(&block, 0, sizeof block);
        block.size = sizeof block;
        strcpy(block.paramFile, pra.c_str());
        block.trigger = Trigger(TASK_TIME_TRIGGER_ONCE, day, hour, 0, 0, day);
        block.redirection = -1;
        int before = BRAKEL_ScheduleItemNum_Grenlo();
        EXPECT_EQ(0, BRAKEL_ScheduleItemAdd(&block, nullptr, 0));
        EXPECT_EQ(before + 1, BRAKEL_ScheduleItemNum_Grenlo());
        return before;
    }
};

std::vector<std::string> Column(HWND list, int column)
{
    std::vector<std::string> texts;
    int n = ListView_GetItemCount(list);
    for (int i = 0; i < n; ++i) {
        char text[256] = "";
        LVITEMA item{};
        item.iSubItem = column;
        item.pszText = text;
        item.cchTextMax = sizeof text;
        SendMessageA(list, LVM_GETITEMTEXTA, i, (LPARAM)&item);
        texts.push_back(text);
    }
    return texts;
}

void ClickHeader(HWND dlg, int column)
{
    NMLISTVIEW n{};
    n.hdr.hwndFrom = GetDlgItem(dlg, 3028);
    n.hdr.idFrom = 3028;
    n.hdr.code = LVN_COLUMNCLICK;
    n.iItem = -1;
    n.iSubItem = column;
    SendMessageA(dlg, WM_NOTIFY, 3028, (LPARAM)&n);
}

void SelectRow(HWND list, int index)
{
    ListView_SetItemState(list, index, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

int RowOf(HWND list, const std::string &title)
{
    std::vector<std::string> titles = Column(list, 0);
    for (size_t i = 0; i < titles.size(); ++i)
        if (titles[i] == title) return (int)i;
    return -1;
}

void PressKey(HWND dlg, WORD key)
{
    NMLVKEYDOWN n{};
    n.hdr.hwndFrom = GetDlgItem(dlg, 3028);
    n.hdr.idFrom = 3028;
    n.hdr.code = LVN_KEYDOWN;
    n.wVKey = key;
    SendMessageA(dlg, WM_NOTIFY, 3028, (LPARAM)&n);
}

// The list opened through the export; closed with Cancel when a test leaves it open.
struct OpenList {
    OpenList() : run([] { return BRAKEL_TimerRecordingDialog(0, nullptr, 1, nullptr); }),
                 dlg(run.WaitForDialog())
    {}
    ~OpenList()
    {
        if (dlg && IsWindow(dlg)) PostMessageA(dlg, WM_COMMAND, IDCANCEL, 0);
    }
    ModalRun run;
    HWND dlg;
};

}  // namespace

// Items the library's own store made show with their texts; headers sort both ways; F5 with
// nothing changed keeps order and selection; Close stores the sort history and column widths.
TEST_F(ScheduleList, ListsSortsAndKeepsItsSettings)
{
    Add("Morning", 12, 7, "4");
    Add("Evening", 11, 21, "12");
    Add("Noon", 13, 12, "0");
    SeenMessages seen;
    OpenList open;
    ModalRun &run = open.run;
    HWND dlg = open.dlg;
    ASSERT_NE(nullptr, dlg);
    HWND list = GetDlgItem(dlg, 3028);
    ASSERT_EQ(3, ListView_GetItemCount(list));
    // No stored history: the first column, reversed.
    EXPECT_EQ((std::vector<std::string>{"Noon", "Morning", "Evening"}), Column(list, 0));
    int evening = RowOf(list, "Evening");
    EXPECT_EQ("2027 /  6 / 11" + Day(5), Column(list, 1)[evening]);
    EXPECT_EQ("21 : 00 ", Column(list, 2)[evening]);
    EXPECT_EQ("12", Column(list, 5)[evening]);
    EXPECT_EQ("", Column(list, 5)[RowOf(list, "Noon")]);
    EXPECT_EQ(" 6 / 11" + Day(5), Column(list, 7)[evening]);
    EXPECT_FALSE(ItemEnabled(dlg, 3030));
    EXPECT_FALSE(ItemEnabled(dlg, 3070));

    ClickHeader(dlg, 5);
    EXPECT_EQ((std::vector<std::string>{"", "4", "12"}), Column(list, 5));
    ClickHeader(dlg, 5);
    EXPECT_EQ((std::vector<std::string>{"12", "4", ""}), Column(list, 5));
    SelectRow(list, 1);
    EXPECT_TRUE(ItemEnabled(dlg, 3030));
    EXPECT_TRUE(ItemEnabled(dlg, 3070));
    PressKey(dlg, VK_F5);
    EXPECT_EQ((std::vector<std::string>{"12", "4", ""}), Column(list, 5));
    EXPECT_EQ(1, ListView_GetNextItem(list, -1, LVNI_SELECTED));
    // An item added elsewhere shows after F5, the selection staying on its item.
    Add("Late", 14, 23, "7");
    PressKey(dlg, VK_F5);
    EXPECT_EQ((std::vector<std::string>{"12", "7", "4", ""}), Column(list, 5));
    EXPECT_EQ(2, ListView_GetNextItem(list, -1, LVNI_SELECTED));
    KeepScreenshot("schedule_list");

    // Property: the warning, then the scheduler's own dialog, which Wine does not offer.
    seen.Clear();
    Click(dlg, 3031);
    EXPECT_EQ((std::vector<std::string>{LoadLibString(32831), LoadLibString(32820)}), seen.Texts());
    EXPECT_EQ(4, ListView_GetItemCount(list));

    Click(dlg, IDOK);
    ASSERT_TRUE(run.WaitForEnd());
    EXPECT_EQ(IDOK, run.Result());
    EXPECT_EQ(0x8505, ReadSettingInt("Scheduler", "SortItem"));
    int32_t widths[8] = {};
    EXPECT_EQ(sizeof widths, ReadSettingBinary("Scheduler", "column", widths, sizeof widths));
    for (int w : widths) EXPECT_GT(w, 0);
    EXPECT_NE(0, ReadSettingInt("Scheduler", "width"));

    // Opened again: the stored history sorts the list as it was left.
    OpenList reopened;
    ModalRun &again = reopened.run;
    HWND dlg2 = reopened.dlg;
    ASSERT_NE(nullptr, dlg2);
    EXPECT_EQ((std::vector<std::string>{"12", "7", "4", ""}), Column(GetDlgItem(dlg2, 3028), 5));
    SendMessageA(dlg2, WM_COMMAND, IDCANCEL, 0);  // Escape
    ASSERT_TRUE(again.WaitForEnd());
    EXPECT_EQ(IDCANCEL, again.Result());
}

// Delete removes the job and its parameter file of the schedule folder; a file a job names
// elsewhere stays; a job that cannot be deleted is reported and its row stays.
TEST_F(ScheduleList, DeleteTouchesOnlyTheScheduleFolder)
{
    int own = Add("Own", 12, 7, "4");
    std::string ownFile = CTaskStore::GetItemFileName(own);
    // A job of the store whose data names a file outside the schedule folder.
    std::string outside = Pra("outside.pra", "ProgramTitle=Outside\r\nStartHour=8\r\n");
    {
        CTaskStore store(nullptr);
        TaskItem item;
        ASSERT_EQ(S_OK, store.AllocateId(&item.id));
        ASSERT_EQ(S_OK, store.CreateJob(Trigger(TASK_TIME_TRIGGER_ONCE, 12, 8, 0, 0, 12), nullptr,
                                        nullptr, "Outside", item, false, outside.c_str()));
    }
    // An item whose parameter file names a job that is not there.
    int stuck = Add("Stuck", 13, 9, "5");
    std::string stuckFile = CTaskStore::GetItemFileName(stuck);
    WritePrivateProfileStringA("TV", "job_name", "Nobody (77).job", stuckFile.c_str());

    SeenMessages seen;
    OpenList open;
    ModalRun &run = open.run;
    HWND dlg = open.dlg;
    ASSERT_NE(nullptr, dlg);
    HWND list = GetDlgItem(dlg, 3028);
    ASSERT_EQ(3, ListView_GetItemCount(list));

    Click(dlg, 3030);  // nothing selected
    EXPECT_EQ((std::vector<std::string>{LoadLibString(32804)}), seen.Texts());

    SelectRow(list, RowOf(list, "Outside"));
    Click(dlg, 3030);
    EXPECT_EQ(-1, RowOf(list, "Outside"));
    EXPECT_TRUE(qvtest::FileExists(outside));
    EXPECT_EQ(2, BRAKEL_ScheduleItemNum_Grenlo());

    SelectRow(list, RowOf(list, "Own"));
    Click(dlg, 3030);
    EXPECT_EQ(-1, RowOf(list, "Own"));
    EXPECT_FALSE(qvtest::FileExists(ownFile));
    EXPECT_EQ(1, BRAKEL_ScheduleItemNum_Grenlo());
    // The row below or above the deleted one is selected.
    EXPECT_EQ(0, ListView_GetNextItem(list, -1, LVNI_SELECTED));

    seen.Clear();
    ASSERT_EQ(0, RowOf(list, "Stuck"));
    Click(dlg, 3030);
    EXPECT_EQ(1u, seen.Texts().size());
    EXPECT_EQ(0, RowOf(list, "Stuck"));
    EXPECT_TRUE(qvtest::FileExists(stuckFile));
    EXPECT_EQ(1, BRAKEL_ScheduleItemNum_Grenlo());

    // Edit of a row whose file is gone: the item is reported corrupt.
    DeleteFileA(stuckFile.c_str());
    seen.Clear();
    Click(dlg, 3070);
    EXPECT_EQ((std::vector<std::string>{LoadLibString(32820)}), seen.Texts());
    SendMessageA(dlg, WM_COMMAND, IDCANCEL, 0);  // Escape
    ASSERT_TRUE(run.WaitForEnd());
}

// While the list is open an iEPG request runs its Add: the add sheet in its iEPG mode, owned by
// the list (a file that cannot be read is reported on its first page); a second request while
// that sheet is open opens no other. The calendar window is made once and made again only after
// it was closed.
TEST_F(ScheduleList, ForwardsIepgRequestsAndKeepsOneCalendar)
{
    SeenMessages seen;
    OpenList open;
    ASSERT_NE(nullptr, open.dlg);
    std::string missing = qvtest::OutputPathWindows("missing.tvpi");
    EXPECT_EQ(1, BRAKEL_iEPG_RecordingDialog(0, nullptr, missing.c_str(), nullptr));
    HWND sheet = open.run.WaitForDialog(open.dlg);
    struct CancelSheet {
        HWND w;
        ~CancelSheet()
        {
            if (w && IsWindow(w)) PostMessageA(w, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
        }
    } cancel{sheet};
    ASSERT_NE(nullptr, sheet);
    HWND page = (HWND)SendMessageA(sheet, PSM_GETCURRENTPAGEHWND, 0, 0);
    EXPECT_NE(nullptr, GetDlgItem(page, 3211)) << "the iEPG page";
    EXPECT_TRUE(qvtest::WaitUntil([&] { return !seen.Texts().empty(); }, 5000, 10));
    EXPECT_EQ((std::vector<std::string>{SystemErrorText(ERROR_FILE_NOT_FOUND)}), seen.Texts());
    EXPECT_EQ(1, BRAKEL_iEPG_RecordingDialog(0, nullptr, missing.c_str(), nullptr));
    qvtest::PumpMessagesFor(200);
    EXPECT_EQ(sheet, open.run.WaitForDialog(open.dlg));
    PostMessageA(sheet, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
    ASSERT_TRUE(qvtest::WaitUntil([&] { return !IsWindow(sheet); }, 5000));
    EXPECT_EQ(0, ListView_GetItemCount(GetDlgItem(open.dlg, 3028))) << "nothing added";

    // The calendar windows the list owns.
    auto calendars = [&] {
        std::vector<HWND> found;
        for (HWND w = nullptr; (w = FindWindowExA(nullptr, w, "#32770", nullptr));)
            if (GetWindow(w, GW_OWNER) == open.dlg && GetDlgItem(w, 3001)) found.push_back(w);
        return found;
    };
    Click(open.dlg, 3195);
    Click(open.dlg, 3195);
    ASSERT_EQ(1u, calendars().size());
    HWND cal = calendars()[0];
    EXPECT_TRUE(IsWindowVisible(cal));
    SendMessageA(cal, WM_CLOSE, 0, 0);
    EXPECT_TRUE(calendars().empty());
    Click(open.dlg, 3195);
    EXPECT_EQ(1u, calendars().size());
    SendMessageA(open.dlg, WM_COMMAND, IDCANCEL, 0);
    ASSERT_TRUE(open.run.WaitForEnd());
    // With no list open the request opens its own sheet.
    ModalRun own([&] { return BRAKEL_iEPG_RecordingDialog(0, nullptr, missing.c_str(), nullptr); });
    HWND ownSheet = own.WaitForDialog();
    CancelSheet cancelOwn{ownSheet};
    ASSERT_NE(nullptr, ownSheet);
    PostMessageA(ownSheet, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
    ASSERT_TRUE(own.WaitForEnd());
    EXPECT_EQ(IDCANCEL, own.Result());
}
