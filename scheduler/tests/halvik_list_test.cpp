// The resident scheduler's windows under the display: the schedule list with a job of the
// prefix's Task Scheduler, deleting it, the tray menu, a power request carried out through the
// seam, and the exit command. Screenshots go to the test's output folder.
#include <gtest/gtest.h>
#include <commctrl.h>
#include <mstask.h>
#include <cstring>
#include "RegistryKey.h"
#include "TestKit.h"
#include "settings.h"
#include "editor.h"
#include "engine.h"
#include "iepg.h"
#include "items.h"
#include "jobstore.h"
#include "listwnd.h"

using namespace halvik;

namespace {

// Puts the same date and hour into the record and the trigger, so the two halves of a row agree.
// Minutes, weekdays, ids and trigger lengths are left alone; a test that depends on them sets them
// afterwards.
ScheduleListItem Row(const char *title, int duration, int hour, int y, int m, int d,
                     TASK_TRIGGER_TYPE type, int format, uint32_t task)
{
    ScheduleListItem item;
    strcpy(item.record.programTitle, title);
    item.record.duration = (uint32_t)duration;
    item.record.startHour = (uint16_t)hour;
    item.record.beginDate[0] = (int16_t)y, item.record.beginDate[1] = (int16_t)m,
    item.record.beginDate[2] = (int16_t)d;
    item.record.formatType = format;
    item.record.taskType = task;
    item.trigger.TriggerType = type;
    item.trigger.wBeginYear = (WORD)y, item.trigger.wBeginMonth = (WORD)m,
    item.trigger.wBeginDay = (WORD)d;
    item.trigger.wStartHour = (WORD)hour;
    return item;
}

// Converts to UTF-8 so that the result can be compared byte by byte with the Japanese literals in
// the tests, which must therefore be compiled as UTF-8 too.
std::string Narrow(const std::wstring &w)
{
    char text[512] = {};
    WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, text, sizeof text, nullptr, nullptr);
    return text;
}

// Two rows cover the columns from both sides: a weekly one with everything filled in, and one
// without title, file or next date that shows what each column falls back to.
TEST(ScheduleList, ColumnTexts)
{
    ScheduleListItem weekly =
        Row("Night news", 45, 23, 2026, 12, 18, TASK_TIME_TRIGGER_WEEKLY, 2, 4);
    weekly.record.startMinute = 5;
    // Bit 0 is Sunday and bit 5 is Friday, so the value is 33 and column 3 lists 日 before 金. The
    // begin date, 18 December 2026, is itself a Friday.
    weekly.record.daysOfWeek = (1 << 0) | (1 << 5);
    weekly.record.inputSourceType = 3;
    weekly.record.channelNumber = 27;
    // Column 5 prints this stored date when hasNext is set and adds the weekday: 20 December 2026
    // is a Sunday. The second row leaves hasNext unset and gets an empty text.
    weekly.hasNext = true;
    weekly.next[0] = 2026, weekly.next[1] = 12, weekly.next[2] = 20;
    EXPECT_EQ("Night news", Narrow(ListColumnText(weekly, 0)));
    EXPECT_EQ("2026/12/18 (金) 23:05", Narrow(ListColumnText(weekly, 1)));
    EXPECT_EQ("45分", Narrow(ListColumnText(weekly, 2)));
    EXPECT_EQ("毎週（日）（金）", Narrow(ListColumnText(weekly, 3)));
    EXPECT_EQ("C27", Narrow(ListColumnText(weekly, 4)));
    EXPECT_EQ("12/20(日)", Narrow(ListColumnText(weekly, 5)));
    EXPECT_EQ("MPEG", Narrow(ListColumnText(weekly, 6)));
    ScheduleListItem broken = Row("", 10, 8, 2027, 1, 2, TASK_TIME_TRIGGER_ONCE, 3, 3);
    // With an empty title and the file missing, column 0 shows the job name instead, so the row
    // can still be recognised.
    broken.fileMissing = true;
    strcpy(broken.record.jobName, "HALYARD Recording appointment (4).job");
    // No channel number is set here, and column 4 shows the channel name; the weekly row has
    // number 27 with input source 3 and shows C27.
    strcpy(broken.record.channelName, "Channel 4");
    EXPECT_EQ("HALYARD Recording appointment (4).job", Narrow(ListColumnText(broken, 0)));
    EXPECT_EQ("１回", Narrow(ListColumnText(broken, 3)));
    EXPECT_EQ("Channel 4", Narrow(ListColumnText(broken, 4)));
    EXPECT_EQ("", Narrow(ListColumnText(broken, 5)));
    EXPECT_EQ("Vantrel", Narrow(ListColumnText(broken, 6)));
    // Format 3 with task type 4 reads "Software MPEG", while the weekly row had the same task type
    // with format 2 and read "MPEG". The text of column 6 can't be told from the task type alone;
    // type 5 with format 3 gives no text.
    broken.record.taskType = 4;
    EXPECT_EQ("Software MPEG", Narrow(ListColumnText(broken, 6)));
    broken.record.taskType = 5;
    EXPECT_EQ("", Narrow(ListColumnText(broken, 6)));
}

TEST(ScheduleList, ComparisonsByColumn)
{
    ScheduleListItem a = Row("Alpha", 30, 21, 2026, 12, 18, TASK_TIME_TRIGGER_ONCE, 1, 4);
    // Date and task type equal those of the first row, so the results for columns 1 and 6 come
    // from the start hour (21 against 7) and the format (1 against 3).
    ScheduleListItem b = Row("Beta", 90, 7, 2026, 12, 18, TASK_TIME_TRIGGER_DAILY, 3, 4);
    EXPECT_EQ(-1, CompareListItems(a, b, 0));
    EXPECT_EQ(1, CompareListItems(a, b, 1));  // same date: b starts earlier
    EXPECT_EQ(-1, CompareListItems(a, b, 2));
    EXPECT_EQ(-1, CompareListItems(a, b, 3));
    EXPECT_EQ(-1, CompareListItems(a, b, 6));
    EXPECT_EQ(0, CompareListItems(a, a, 2));
    EXPECT_TRUE(SameListItem(a, a));
    ScheduleListItem moved = a;
    // The record is still identical to that of a; one minute in the trigger alone is enough to
    // make the rows count as different.
    moved.trigger.wStartMinute = 1;
    EXPECT_FALSE(SameListItem(a, moved));
}

// An empty name, as read from an item file without a job name, counts as not found without asking
// the store. The status value itself is ignored: S_OK only says that the job exists.
bool ReadJobFound(const std::string &jobName)
{
    CJobStore store;
    HRESULT status = 0;
    return !jobName.empty() && store.GetJobStatus(jobName.c_str(), &status) == S_OK;
}

// FindConflictingItem returns true when the slot is free. On false, title holds the name of the
// row in the way. The third argument is the row being edited, which must not conflict with its own
// old time.
TEST(ScheduleList, ConflictingItemLeavesOutTheEditedOne)
{
    std::vector<ScheduleListItem> rows;
    rows.push_back(Row("Morning", 30, 7, 2027, 3, 1, TASK_TIME_TRIGGER_DAILY, 3, 4));
    rows.push_back(Row("Evening", 60, 20, 2027, 3, 5, TASK_TIME_TRIGGER_ONCE, 3, 4));
    rows[0].id = 1, rows[1].id = 2;
    // The trigger lengths are one minute longer than the durations given to Row: 31 for 30 and 61
    // for 60.
    rows[0].trigger.MinutesDuration = 31, rows[0].trigger.Type.Daily.DaysInterval = 1;
    rows[1].trigger.MinutesDuration = 61;
    // The evening item runs from 20:00 to 21:01 and this slot from 20:30 to 21:01 on the same day,
    // so they overlap unless the evening item is the one being edited.
    TASK_TRIGGER t = rows[1].trigger;  // the evening slot again, 20:30 for 30 minutes
    t.wStartMinute = 30, t.MinutesDuration = 31;
    std::string title;
    EXPECT_FALSE(FindConflictingItem(rows, t, nullptr, &title));
    EXPECT_EQ("Evening", title);
    EXPECT_TRUE(FindConflictingItem(rows, t, &rows[1], &title));  // editing the evening item
    t.wBeginDay = 6;  // the next day: only the daily morning item could meet it, at 7:00
    EXPECT_TRUE(FindConflictingItem(rows, t, nullptr, &title));
    // Now 7:15 to 7:46 on 6 March. The daily item began on 1 March and runs from 7:00 to 7:31 each
    // day, so it overlaps even though its begin date is another day.
    t.wStartHour = 7, t.wStartMinute = 15;
    EXPECT_FALSE(FindConflictingItem(rows, t, nullptr, &title));
    EXPECT_EQ("Morning", title);
}

// Runs the scheduler on a thread of its own, which leaves the test thread free to post commands
// and watch the windows. COM is initialised per thread, so this one needs its own pair of calls.
// The result of HALVOR_Main becomes the thread's exit code.
struct Resident {
    static DWORD WINAPI Run(LPVOID)
    {
        CoInitialize(nullptr);
        int result = HALVOR_Main("Halvor.exe", "");
        CoUninitialize();
        return (DWORD)result;
    }
};

// The last action handed to the power seam. -1 means none yet, and can't be mistaken for a real
// action, since those run from 0 to 4.
int g_power = -1;
void RecordPower(int action)
{
    g_power = action;
}

// Returns the first visible message box of the scheduler, or null if there is none yet, so callers
// poll it. Class #32770 is shared by every standard dialog, the property sheets included, so the
// title has to match as well.
HWND FindMessageBox()
{
    struct Finder {
        HWND found = nullptr;
        static BOOL CALLBACK Each(HWND w, LPARAM p)
        {
            char cls[32] = {}, title[64] = {};
            GetClassNameA(w, cls, sizeof cls);
            GetWindowTextA(w, title, sizeof title);
            if (strcmp(cls, "#32770") == 0 && strcmp(title, "HALYARD Trel.") == 0 &&
                IsWindowVisible(w)) {
                ((Finder *)p)->found = w;
                // FALSE ends the enumeration at the first match; going on could replace it with a
                // later window.
                return FALSE;
            }
            return TRUE;
        }
    } finder;
    EnumWindows(Finder::Each, (LPARAM)&finder);
    return finder.found;
}

// One scheduler instance lives through the whole test and the steps build on each other: the row
// that is listed gets edited, then deleted, and the add step counts on the list being empty.
// Moving a step changes what the later ones find.
TEST(ScheduleList, ResidentSchedulerListsTrayMenuAndPowerRequest)
{
    // The folder names end with a separator, which the later app + "KovProp.exe" and temp +
    // "HALYARD.log" rely on.
    const std::string app = qvtest::FreshDirWindows("app");
    const std::string temp = qvtest::FreshDirWindows("temp");
    qvtest::ScopedRegistryText halyard(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\HALYARD", "Path", app);
    qvtest::ScopedRegistryText card(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\KOV7200", "Path", app);
    // Both variables point to the fresh folder before the scheduler starts, because its log is
    // read from there at the end.
    qvtest::ScopedEnv tmp("TMP", temp.c_str());
    qvtest::ScopedEnv tmp2("TEMP", temp.c_str());
    // A scheduler that is already running would be found by class name in place of the one started
    // below.
    ASSERT_EQ(nullptr, FindWindowA("Halyard_ScheduleWindowClass", nullptr));

    // An own job with its parameter file, as an add leaves them.
    CoInitialize(nullptr);
    CJobStore store;
    int id = -1;
    ASSERT_EQ(S_OK, store.FindFreeJobId(&id));
    const std::string file = CJobStore::GetItemFileName(id);
    ASSERT_TRUE(qvtest::WriteFileText(
        file, "[TV]\r\nStartHour=21\r\nStartMinute=0\r\nDuration=30\r\nProgramTitle=Listed "
              "item\r\nInputSourceType=2\r\nChannelNumber=12\r\n[OUTPUT]\r\nFormatType=3\r\n"
              "[GENERAL]\r\nTaskType=4\r\n"));
    // The trigger covers more than the recording: it starts at 20:55 for a 21:00 start and lasts 5
    // + 30 + 1 = 36 minutes, until 21:31. The year 2037 keeps the job from firing during the test.
    TASK_TRIGGER t = {};
    t.cbTriggerSize = sizeof t;
    t.wBeginYear = 2037, t.wBeginMonth = 6, t.wBeginDay = 1;
    t.wStartHour = 20, t.wStartMinute = 55;
    t.MinutesDuration = 36;
    t.TriggerType = TASK_TIME_TRIGGER_ONCE;
    JobIdBlock ids;
    ids.id = id;
    ASSERT_EQ(S_OK, store.CreateJob(t, "", "", "Listed item", ids, false, file.c_str()));

    // Set before the thread starts, so that a power request in this process reaches RecordPower
    // and not the real action.
    SetPowerActionFn(RecordPower);
    HANDLE thread = CreateThread(nullptr, 0, Resident::Run, nullptr, 0, nullptr);
    HWND owner = nullptr, frame = nullptr;
    ASSERT_TRUE(qvtest::WaitUntil(
        [&] {
            owner = FindWindowA("Halyard_ScheduleWindowClass", nullptr);
            frame = FindWindowA("Halyard_ScheduleListWindowClass", nullptr);
            return owner && frame;
        },
        20000, 50));
    EXPECT_FALSE(IsWindowVisible(frame));  // created hidden

    // 40001 shows the list with the job's row.
    PostMessageA(owner, WM_COMMAND, 40001, 0);
    HWND list = nullptr;
    ASSERT_TRUE(qvtest::WaitUntil(
        [&] {
            // Looked up anew on each poll, since the list window may not exist when the first
            // polls run.
            list = FindWindowExA(ScheduleListWindow(), nullptr, WC_LISTVIEWA, nullptr);
            return IsWindowVisible(frame) && list && ListView_GetItemCount(list) >= 1;
        },
        20000, 100));
    char title[128] = {}, channel[32] = {};
    // The list belongs to the scheduler's thread but to the same process, so the pointers to these
    // buffers are valid when its window procedure fills them.
    ListView_GetItemText(list, 0, 0, title, sizeof title);
    ListView_GetItemText(list, 0, 4, channel, sizeof channel);
    EXPECT_STREQ("Listed item", title);
    // Input source 2 shows the bare number, whereas source 3 in the column test puts a C before
    // it.
    EXPECT_STREQ("12", channel);
    wchar_t caption[32] = {};
    GetWindowTextW(frame, caption, 32);
    EXPECT_EQ(L"予約一覧", std::wstring(caption));
    qvtest::PumpMessagesFor(300);
    EXPECT_TRUE(qvtest::Screenshot(qvtest::OutputPathWindows("schedule_list.png")));

    // A click on the tray icon (its callback message) opens the tray menu at the cursor; a
    // cancelled menu changes nothing.
    PostMessageA(owner, WM_APP + 100, 1, WM_RBUTTONUP);
    HWND menu = nullptr;
    EXPECT_TRUE(qvtest::WaitUntil(
        [&] {
            // #32768 is the system's window class for pop-up menus.
            menu = FindWindowA("#32768", nullptr);
            return menu && IsWindowVisible(menu);
        },
        10000, 50));
    if (menu) {
        HMENU handle = (HMENU)SendMessageA(menu, 0x01E1 /* MN_GETHMENU */, 0, 0);
        // The count includes separators, and the checks below go by position, so adding or moving
        // an entry in the tray menu means changing these numbers.
        EXPECT_EQ(10, GetMenuItemCount(handle));
        EXPECT_NE(nullptr, GetSubMenu(handle, 0));  // the settings pop-up
        EXPECT_EQ(40005u, GetMenuItemID(handle, 1));
        EXPECT_EQ(40001u, GetMenuItemID(handle, 5));
        EXPECT_EQ(40004u, GetMenuItemID(handle, 9));
        qvtest::PumpMessagesFor(300);
        EXPECT_TRUE(qvtest::Screenshot(qvtest::OutputPathWindows("tray_menu.png")));
        PostMessageA(owner, WM_CANCELMODE, 0, 0);
        // The menu counts as closed whether its window is destroyed or only hidden.
        EXPECT_TRUE(qvtest::WaitUntil([] { return !FindWindowA("#32768", nullptr) ||
                                               !IsWindowVisible(FindWindowA("#32768", nullptr)); },
                                      10000, 50));
    }

    // Properties start the card's property program from the card folder with no arguments.
    ASSERT_TRUE(CopyFileA(qvtest::BinaryPathWindows("KovProp.exe").c_str(),
                          (app + "KovProp.exe").c_str(), FALSE));
    PostMessageA(owner, WM_COMMAND, 40008, 0);
    EXPECT_TRUE(qvtest::WaitUntil(
        [&] { return qvtest::ReadFileText(app + "KovProp.log").find("KovProp.exe") != std::string::npos; },
        20000, 100));
    // Options open the settings sheet of the list.
    PostMessageA(owner, WM_COMMAND, 40007, 0);
    HWND options = nullptr;
    ASSERT_TRUE(qvtest::WaitUntil(
        [&] { return (options = FindWindowW(L"#32770", L"設定")) != nullptr; }, 10000, 50));
    qvtest::PumpMessagesFor(300);
    EXPECT_TRUE(qvtest::Screenshot(qvtest::OutputPathWindows("settings_sheet.png")));
    // While it is open a click on the tray icon opens no menu over it.
    PostMessageA(owner, WM_APP + 100, 1, WM_RBUTTONUP);
    // The expected result is a timeout, so this step takes the full 1.5 seconds when it passes.
    EXPECT_FALSE(qvtest::WaitUntil(
        [] {
            HWND m = FindWindowA("#32768", nullptr);
            return m && IsWindowVisible(m);
        },
        1500, 50));
    PostMessageW(options, WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(qvtest::WaitUntil([&] { return !IsWindow(options); }, 10000, 50));

    // Edit: the sheet over the selected row; a new title on its second page, confirmed with OK,
    // rewrites the item's file and keeps its job.
    ListView_SetItemState(list, 0, LVIS_SELECTED, LVIS_SELECTED);
    PostMessageA(ScheduleListWindow(), WM_COMMAND, 1020, 0);
    HWND sheet = nullptr;
    ASSERT_TRUE(qvtest::WaitUntil(
        [&] { return (sheet = FindWindowW(L"#32770", L"録画スケジュール")) != nullptr; }, 10000, 50));
    qvtest::PumpMessagesFor(300);
    EXPECT_TRUE(qvtest::Screenshot(qvtest::OutputPathWindows("edit_sheet_date.png")));
    // Pages count from 0. A property sheet creates a page when it is first shown, so the switch
    // must come before asking for the page's window and its controls.
    SendMessageW(sheet, PSM_SETCURSEL, 1, 0);
    HWND settings = (HWND)SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0);
    ASSERT_NE(nullptr, settings);
    char shown[64] = {};
    GetDlgItemTextA(settings, 1036, shown, sizeof shown);
    EXPECT_STREQ("Listed item", shown);
    SetDlgItemTextA(settings, 1036, "Edited title");
    qvtest::PumpMessagesFor(300);
    EXPECT_TRUE(qvtest::Screenshot(qvtest::OutputPathWindows("edit_sheet_settings.png")));
    SendMessageW(sheet, PSM_PRESSBUTTON, PSBTN_OK, 0);
    EXPECT_TRUE(qvtest::WaitUntil([&] { return !IsWindow(sheet); }, 10000, 50));
    // The new title reaches the list some time after the sheet has closed, so the row is polled
    // instead of read once.
    EXPECT_TRUE(qvtest::WaitUntil(
        [&] {
            char now[64] = {};
            ListView_GetItemText(list, 0, 0, now, sizeof now);
            return strcmp(now, "Edited title") == 0;
        },
        10000, 100));
    EXPECT_EQ("Edited title", qvtest::WineProfileString(file, "TV", "ProgramTitle"));
    HRESULT running = 0;
    // The job is looked up under the name built from the old id: the edit must not have moved the
    // item to another one.
    EXPECT_EQ(S_OK, store.GetJobStatus(CJobStore::JobNameA(1, id).c_str(), &running));

    // Deleting the selected row asks first; Yes deletes the job and its file.
    ListView_SetItemState(list, 0, LVIS_SELECTED, LVIS_SELECTED);
    PostMessageA(ScheduleListWindow(), WM_COMMAND, 1019, 0);
    HWND box = nullptr;
    ASSERT_TRUE(qvtest::WaitUntil([&] { return (box = FindMessageBox()) != nullptr; }, 10000, 50));
    EXPECT_TRUE(qvtest::Screenshot(qvtest::OutputPathWindows("delete_question.png")));
    PostMessageA(box, WM_COMMAND, IDYES, 0);
    EXPECT_TRUE(
        qvtest::WaitUntil([&] { return ListView_GetItemCount(list) == 0; }, 10000, 100));
    EXPECT_FALSE(qvtest::FileExists(file));
    HRESULT status = 0;
    EXPECT_NE(S_OK, store.GetJobStatus(CJobStore::JobNameA(1, id).c_str(), &status));

    // Add: the wizard with the defaults; Finish makes a new own item (no card: software
    // encoder). An account is stored, so the wizard does not ask for one.
    ASSERT_TRUE(WriteAccount("tester", "secret", true));
    PostMessageA(owner, WM_COMMAND, 40002, 0);
    ASSERT_TRUE(qvtest::WaitUntil(
        [&] { return (sheet = ScheduleSheetWindow()) != nullptr; }, 10000, 50));
    SendMessageW(sheet, PSM_SETCURSEL, 2, 0);
    qvtest::PumpMessagesFor(300);
    EXPECT_TRUE(qvtest::Screenshot(qvtest::OutputPathWindows("add_sheet_format.png")));
    SendMessageW(sheet, PSM_SETCURSEL, 3, 0);
    qvtest::PumpMessagesFor(300);
    EXPECT_TRUE(qvtest::Screenshot(qvtest::OutputPathWindows("add_sheet_confirm.png")));
    SendMessageW(sheet, PSM_PRESSBUTTON, PSBTN_FINISH, 0);
    // The delete step left the list empty, so a count of 1 means the new item has arrived.
    EXPECT_TRUE(qvtest::WaitUntil([&] { return ListView_GetItemCount(list) == 1; }, 10000, 100));
    std::string added;
    // The id the wizard took isn't known here, so the ids 0 to 99 are tried for an item file. The
    // file of the deleted item is already gone and can't be taken for the new one.
    for (int i = 0; i < 100 && added.empty(); ++i)
        if (qvtest::FileExists(CJobStore::GetItemFileName(i))) added = CJobStore::GetItemFileName(i);
    ASSERT_FALSE(added.empty());
    EXPECT_EQ("3", qvtest::WineProfileString(added, "OUTPUT", "FormatType"));
    EXPECT_TRUE(ReadJobFound(qvtest::WineProfileString(added, "TV", "job_name")));
    // Removes the added item through the scheduler's own delete function, so that it doesn't
    // outlive the test.
    HALVOR_ScheduleItemDel(added.c_str());

    // The stop command asks first; Yes sets the viewer's stop event.
    HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, "HALYARD_EVENT_REC_STOP");
    PostMessageA(owner, WM_COMMAND, 40010, 0);
    ASSERT_TRUE(qvtest::WaitUntil([&] { return (box = FindMessageBox()) != nullptr; }, 10000, 50));
    PostMessageA(box, WM_COMMAND, IDYES, 0);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(stop, 10000));
    CloseHandle(stop);

    // A power request from a program of the suite: counted down on screen for at least the
    // standby margin whatever seconds it names (none here), then carried out by the seam.
    HWND sender =
        CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    const char kManagerKey[] = "Software\\Quorvex\\KOV7200\\GRENLO";
    ASSERT_TRUE(qvtest::SetRegistryDword(HKEY_CURRENT_USER, kManagerKey, "StandbyMargin", 2));
    // Action 1 after 0 seconds, as the log line checked at the end spells out.
    PowerActionRequest request = {1, 0};
    COPYDATASTRUCT cds = {301, sizeof request, &request};
    g_power = -1;
    // Taken before the request is sent, so the time measured below can't come out shorter than the
    // countdown itself.
    const DWORD sent = GetTickCount();
    // WM_COPYDATA has to be sent: its data is valid only during the call, which posting would not
    // wait for. The countdown is then watched by polling.
    SendMessageA(owner, WM_COPYDATA, (WPARAM)sender, (LPARAM)&cds);
    bool counted = false;
    EXPECT_TRUE(qvtest::WaitUntil(
        [&] {
            // Kept once true, because the countdown window may already be gone by the poll that
            // sees the action carried out.
            counted = counted || FindWindowA("Halvik_PowerCountdown", "HALYARD Trel.") != nullptr;
            return g_power == 1;
        },
        15000, 50));
    EXPECT_TRUE(counted);
    // The margin of 2 seconds set above wins over the 0 in the request. The unsigned difference
    // stays right even if the tick counter wraps in between.
    EXPECT_GE(GetTickCount() - sent, 2000u);
    // An action outside 0 to 4 is ignored.
    PowerActionRequest odd = {7, 0};
    COPYDATASTRUCT oddData = {301, sizeof odd, &odd};
    g_power = -1;
    SendMessageA(owner, WM_COPYDATA, (WPARAM)sender, (LPARAM)&oddData);
    qvtest::PumpMessagesFor(500);
    EXPECT_EQ(-1, g_power);
    DestroyWindow(sender);
    HKEY manager;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kManagerKey, 0, KEY_SET_VALUE, &manager) == ERROR_SUCCESS) {
        RegDeleteValueA(manager, "StandbyMargin");
        RegCloseKey(manager);
    }

    // The guide with an extension that has no key yet: the association is offered once, made
    // on Yes, and not offered again.
    const uint32_t extension = PackExtension("qvtx");
    // Clears what an earlier run may have left. IsIepgAssociated gives -1 while the extension has
    // no key and 1 once the association is made.
    RegDeleteKeyA(HKEY_CLASSES_ROOT, ".qvtx");
    ASSERT_EQ(-1, IsIepgAssociated(extension));
    ASSERT_TRUE(WriteGuideSite("http://guide.invalid/", extension));
    const char kSchedulerKey[] = "Software\\Quorvex\\HALYARD\\Settings\\Scheduler";
    // A value of 1 makes the guide command ask first. After the answer the scheduler has set it to
    // 0, which is what keeps the question from coming again.
    ASSERT_TRUE(qvtest::SetRegistryDword(HKEY_CURRENT_USER, kSchedulerKey, "iEPGOpenFirst", 1));
    PostMessageA(owner, WM_COMMAND, 40003, 0);
    ASSERT_TRUE(qvtest::WaitUntil([&] { return (box = FindMessageBox()) != nullptr; }, 10000, 50));
    PostMessageA(box, WM_COMMAND, IDYES, 0);
    EXPECT_TRUE(qvtest::WaitUntil([&] { return IsIepgAssociated(extension) == 1; }, 10000, 50));
    EXPECT_EQ(0u, CRegistryKey(HKEY_CURRENT_USER, kSchedulerKey, KEY_READ, false)
                      .GetDword("", "iEPGOpenFirst", 7));
    RestoreIepgAssociation(extension);
    RegDeleteKeyA(HKEY_CLASSES_ROOT, ".qvtx");
    RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Quorvex\\KOV7200\\GRENLO\\TvSite");

    // Esc in the list hides its frame (the scheduler stays in the tray).
    PostMessageA(list, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_TRUE(qvtest::WaitUntil([&] { return !IsWindowVisible(frame); }, 10000, 50));
    EXPECT_TRUE(IsWindow(owner));

    // The exit event set by another program ends the idle scheduler: both windows go and it
    // returns 0.
    HANDLE exitEvent = OpenEventA(EVENT_MODIFY_STATE, FALSE, "HALVOR_EVENT_EXIT");
    ASSERT_NE(nullptr, exitEvent);
    SetEvent(exitEvent);
    CloseHandle(exitEvent);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 20000));
    // Starts at 1 so that a failed GetExitCodeThread can't pass for the expected 0.
    DWORD code = 1;
    GetExitCodeThread(thread, &code);
    CloseHandle(thread);
    EXPECT_EQ(0u, code);
    EXPECT_EQ(nullptr, FindWindowA("Halyard_ScheduleWindowClass", nullptr));
    EXPECT_EQ(nullptr, FindWindowA("Halyard_ScheduleListWindowClass", nullptr));
    // Cleared only after the thread has ended, so no request can still reach the real action.
    SetPowerActionFn(nullptr);
    std::string log = qvtest::ReadFileText(temp + "HALYARD.log");
    EXPECT_NE(std::string::npos, log.find(" power request 1 after 0 s")) << log;
    EXPECT_NE(std::string::npos, log.find(PowerActionText(1))) << log;
    CoUninitialize();
}

// The same thread wrapper as Resident, but with the command line of a start for one job. The id 90
// must match the item file written by the test below.
struct JobStarted {
    static DWORD WINAPI Run(LPVOID)
    {
        CoInitialize(nullptr);
        int result = HALVOR_Main("Halvor.exe", "/id:90 /halvor /halyard");
        CoUninitialize();
        return (DWORD)result;
    }
};

// With the recording manager's window present there is no tray: the hidden list frame is the
// main window. A scheduler started for a job keeps it until the job is recorded, then ends.
TEST(ScheduleList, JobStartedWhileTheManagerRunsRecordsItsJob)
{
    const std::string app = qvtest::FreshDirWindows("manager_app");
    ASSERT_TRUE(CopyFileA(qvtest::TestPathWindows("halvik_fake_viewer.exe").c_str(),
                          (app + "Orvane.exe").c_str(), FALSE));
    qvtest::ScopedRegistryText halyard(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\HALYARD", "Path", app);
    qvtest::ScopedRegistryText card(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\KOV7200", "Path", app);
    qvtest::ScopedRegistryText result(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\KOV7200\\BRAKEL", "ResultPath", app);
    qvtest::ScopedEnv tmp("TMP", app.c_str());
    qvtest::ScopedEnv tmp2("TEMP", app.c_str());
    // A child process inherits the environment, so the viewer started from this process gets its
    // output folder and its mode this way.
    qvtest::ScopedEnv out("HALVIK_FAKE_OUT", app.c_str());
    qvtest::ScopedEnv mode("HALVIK_FAKE_VIEWER", "ok");
    HKEY h;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Quorvex\\KOV7200\\GRENLO",
                                             0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr));
    DWORD zero = 0;
    // With no start margin the recording is due at the minute written to the file, not ahead of
    // it. The value is removed again at the end, which is why the key stays open.
    RegSetValueExA(h, "RecStartMargin", 0, REG_DWORD, (const BYTE *)&zero, sizeof zero);
    // Created before the scheduler thread starts, so that the window is there from its first
    // moment. It stays alive until that thread is done.
    HWND manager = CreateWindowExA(0, "STATIC", "Grenlo MainWindow", WS_POPUP, 0, 0, 10, 10,
                                   nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, manager);
    SYSTEMTIME now;
    // This one reading of the clock gives both the start time in the item file and the name of the
    // result file. Reading it again later could give another minute and miss the file.
    GetLocalTime(&now);
    char text[512];
    snprintf(text, sizeof text,
             "[TV]\r\nStartHour=%u\r\nStartMinute=%u\r\nDuration=1\r\nInputSourceType=2\r\n"
             "ChannelNumber=5\r\n[OUTPUT]\r\nFormatType=3\r\n[GENERAL]\r\nTaskType=4\r\n",
             now.wHour, now.wMinute);
    ASSERT_TRUE(qvtest::WriteFileText(CJobStore::GetItemFileName(90), text));

    HANDLE thread = CreateThread(nullptr, 0, JobStarted::Run, nullptr, 0, nullptr);
    // The outcome is only kept here and asserted after the cleanup, so that the window and the
    // registry value are removed even when the scheduler hangs. The 90 seconds leave room for the
    // one-minute recording.
    const bool ended = WaitForSingleObject(thread, 90000) == WAIT_OBJECT_0;
    if (!ended) {
        // A scheduler that is still running gets the exit command, the last entry of the tray
        // menu, and 20 more seconds to end.
        if (HWND w = FindWindowA("Halyard_ScheduleWindowClass", nullptr))
            PostMessageA(w, WM_COMMAND, 40004, 0);
        WaitForSingleObject(thread, 20000);
    }
    CloseHandle(thread);
    DestroyWindow(manager);
    RegDeleteValueA(h, "RecStartMargin");
    RegCloseKey(h);
    ASSERT_TRUE(ended);
    // The result file is named after the start time: a recording at 23:05 on 18 December 2026
    // gives 20261218-2305.par.
    char par[MAX_PATH];
    snprintf(par, sizeof par, "%s%04u%02u%02u-%02u%02u.par", app.c_str(), now.wYear, now.wMonth,
             now.wDay, now.wHour, now.wMinute);
    EXPECT_EQ("0", qvtest::WineProfileString(par, "RESULT", "KOVCODE"))
        << qvtest::ReadFileText(app + "HALYARD.log");
    std::vector<unsigned char> request = qvtest::ReadFileBytes(app + "request.bin");
    ASSERT_EQ(300u, request.size());
    // The id is a 32-bit value at offset 4 of the 300-byte request. The size is asserted first, so
    // the read stays inside the buffer.
    EXPECT_EQ(90, *(const int32_t *)(request.data() + 4));
}

}  // namespace
