/*
 * Gathers the scheduled recordings from two sources into one vector of rows and shows them in a
 * list view with buttons for adding, editing and deleting. Refresh is the main path: it reads
 * everything again, sorts, rewrites the rows and restores the selection. A timer runs the same
 * read, compares it with the rows shown and refreshes only on a difference. The window, rows and
 * sort state are shared through g_list, so CreateScheduleList has to run before the other window
 * functions have any effect. Editing, adding and settings go through RunModalDialog, which refuses
 * a second dialog and holds off background refreshes meanwhile.
 */
#include "listwnd.h"
#include "settings.h"
#include <commctrl.h>
#include <shellapi.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include "../recutil/brakel.h"
#include "editor.h"
#include "iepg.h"
#include "items.h"
#include "sheetutil.h"
#include "RegistryKey.h"
#include "TextHelpers.h"
#include "WindowHelpers.h"

namespace halvik {
namespace {

// Index 0 is Sunday. Both the result of Weekday and the bit number in daysOfWeek index this table,
// so its order is fixed.
const wchar_t *const kWeekdays[7] = {L"日", L"月", L"火", L"水", L"木", L"金", L"土"};
const char kSettingsKey[] = "Software\\Quorvex\\HALYARD\\Settings\\Scheduler";

// The control ids double as command numbers: kRefresh and kEdit are also posted as WM_COMMAND
// without a button being pressed.
enum {
    kListView = 1017,
    kAdd = 1018,
    kDelete = 1019,
    kEdit = 1020,
    kRefresh = 1021,
    kStatus = 1022,
    kClose = 1041,
    kGuide = 1052,
    kClock = 1061,
    kSettings = 1062
};

// A directory of that name counts as missing, as does a path whose attributes cannot be read.
bool FileExists(const char *path)
{
    DWORD a = GetFileAttributesA(path);
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// The trigger goes into the record first because GetNextRunDate is given both. next is written
// only when a run was found, so readers must test hasNext before using it.
void FinishItem(ScheduleListItem *item, const SYSTEMTIME &now)
{
    ApplyTriggerToRecord(&item->record, item->trigger);
    int y, m, d;
    item->hasNext = GetNextRunDate(item->trigger, item->record, now, &y, &m, &d);
    if (item->hasNext) item->next[0] = y, item->next[1] = m, item->next[2] = d;
}

// Reduces a 64-bit difference to -1, 0 or 1; a plain cast to int could drop the high bits and with
// them the sign.
int Sign(long long v)
{
    return v < 0 ? -1 : v > 0 ? 1 : 0;
}

// Packs a date into one number that sorts like the calendar: 2005, 3, 9 gives 20050000 + 300 + 9 =
// 20050309.
long long DateKey(int y, int m, int d)
{
    return y * 10000LL + m * 100 + d;
}

}  // namespace

// The service's own jobs, as rows: each job's parameter file with its trigger applied.
static void LoadOwnJobs(CJobStore *store, const SYSTEMTIME &now, std::vector<ScheduleListItem> *items)
{
    if (!store || FAILED(store->OpenEnumeration())) return;
    for (;;) {
        ScheduleListItem item;
        std::string comment, file;
        TASK_TRIGGER trigger = {};
        // Any result but 0 ends the loop, the normal end as well as an error. Rows read up to then
        // are kept, and the listing is closed either way.
        if (store->ReadNextJob(&trigger, &comment, &file, &item.id) != 0) break;
        item.fileMissing = !FileExists(file.c_str());
        ReadParameterFile(&item.record, file.c_str());
        // A row needs a job name even if its file is missing or names none: DeleteSelected removes
        // a job with a missing file by this name alone.
        if (!*item.record.jobName)
            CopyText(item.record.jobName, sizeof item.record.jobName,
                     CJobStore::JobNameA(1, item.id).c_str());
        item.trigger = trigger;
        FinishItem(&item, now);
        items->push_back(item);
    }
    store->CloseEnumeration();
}

// The recording utility library's items after them (kind 1, the id their index): the block's
// parameter file and trigger, its audio type, overlay and mute, and its task type unless the
// file says 5.
static void LoadLibraryItems(CUtilityBinding *utility, const SYSTEMTIME &now,
                      std::vector<ScheduleListItem> *items)
{
    if (!utility || !utility->Loaded()) return;
    const int count = utility->ScheduleItemNum();
    // Indexes may have gaps, so found counts the items actually delivered. With a count of 2 and
    // items at 0 and 5, indexes 1 to 4 are skipped and the loop ends after 5. The limit of 1000
    // ends the search if fewer items turn up than were announced.
    for (int index = 0, found = 0; index < 1000 && found < count; ++index) {
        ScheduleItemBlock block;
        memset(&block, 0, sizeof block);
        // Set after the memset, which would otherwise wipe it, and before the block is handed to
        // the library.
        block.size = sizeof block;
        if (utility->ScheduleItemGet(index, &block) != 0) continue;
        ++found;
        ScheduleListItem item;
        item.kind = 1;
        item.id = index;
        // The length is bounded by the buffer, so a path that fills it without a terminating zero
        // is not read past its end.
        std::string file(block.paramFile, strnlen(block.paramFile, sizeof block.paramFile));
        item.fileMissing = !FileExists(file.c_str());
        ReadParameterFile(&item.record, file.c_str());
        // These assignments follow ReadParameterFile so that the block's values replace those from
        // the file.
        item.record.audioType = (uint32_t)block.audio;
        item.record.overlay = block.overlay;
        item.record.mute = block.mute;
        if (item.record.taskType != 5) item.record.taskType = (uint32_t)block.target;
        item.trigger = block.trigger;
        FinishItem(&item, now);
        items->push_back(item);
    }
}

// Own jobs come before library items. This is the order shown while no sort column is chosen, and
// the stable sort keeps it among equal rows. A null store or utility just leaves out that source.
std::vector<ScheduleListItem> LoadScheduleItems(CJobStore *store, CUtilityBinding *utility,
                                                const SYSTEMTIME &now)
{
    std::vector<ScheduleListItem> items;
    LoadOwnJobs(store, now, &items);
    LoadLibraryItems(utility, now, &items);
    return items;
}

// Items without a next run are left out, so the result can be shorter than items and its indexes
// do not match theirs.
std::vector<NextRun> NextRunsOf(const std::vector<ScheduleListItem> &items)
{
    std::vector<NextRun> runs;
    for (const auto &item : items)
        if (item.hasNext)
            runs.push_back({item.next[0], item.next[1], item.next[2], item.record.startHour,
                            item.record.startMinute, (long long)item.record.leadMinutes});
    return runs;
}

// Returns true when no item overlaps the trigger. At the first one that does, it stores that
// item's title, if wanted, and returns false; later overlaps are not looked for.
bool FindConflictingItem(const std::vector<ScheduleListItem> &items, const TASK_TRIGGER &trigger,
                         const ScheduleListItem *editing, std::string *title)
{
    for (const ScheduleListItem &item : items) {
        // The item being edited would collide with its own old times. Its kind is compared too,
        // because an own job and a library item can have the same id.
        if (editing && item.kind == editing->kind && item.id == editing->id) continue;
        if (TriggersConflict(item.trigger, trigger)) continue;  // true: never overlapping
        if (title) *title = item.record.programTitle;
        return false;
    }
    return true;
}

// Gives the text of one cell; column is an index into kColumns, and an unknown one gives an empty
// text.
std::wstring ListColumnText(const ScheduleListItem &item, int column)
{
    const ScheduleRecord &r = item.record;
    switch (column) {
    case 0:
        // The job name stands in only when the file is missing. A readable file with an empty
        // title shows an empty cell.
        if (!*r.programTitle && item.fileMissing) return Wide(r.jobName);
        return Wide(r.programTitle);
    case 1: {
        // The weekday is computed from the date through a day number. Hours are padded with a
        // blank and minutes with a zero, so five past nine reads " 9:05".
        long long days = DaysFromCivil(r.beginDate[0], r.beginDate[1], r.beginDate[2]);
        return Format(L"%.4d/%.2d/%.2d (%ls) %2d:%.2d", r.beginDate[0], r.beginDate[1],
                      r.beginDate[2], kWeekdays[Weekday(days)], r.startHour, r.startMinute);
    }
    case 2: return Format(L"%d分", (int)r.duration);
    case 3:
        if (item.trigger.TriggerType == TASK_TIME_TRIGGER_DAILY) return L"毎日";
        if (item.trigger.TriggerType == TASK_TIME_TRIGGER_WEEKLY) {
            std::wstring text = L"毎週";
            // Bit d stands for weekday d: 0x22 has bits 1 and 5 set and adds （月） and （金） after 毎週.
            for (int d = 0; d < 7; ++d)
                if (r.daysOfWeek & (1 << d)) text += Format(L"（%ls）", kWeekdays[d]);
            return text;
        }
        // Every trigger type other than daily and weekly ends up here.
        return L"１回";
    case 4:
        // A stored channel name wins over the number. Without one, number 13 reads "13" for input
        // source type 2, "C13" for type 3, and nothing for other types.
        if (*r.channelName) return Wide(r.channelName);
        if (r.inputSourceType == 2) return Format(L"%d", r.channelNumber);
        if (r.inputSourceType == 3) return Format(L"C%d", r.channelNumber);
        return L"";
    case 5:
        if (!item.hasNext) return L"";
        return Format(L"%2d/%.2d(%ls)", item.next[1], item.next[2],
                      kWeekdays[Weekday(DaysFromCivil(item.next[0], item.next[1], item.next[2]))]);
    case 6:
        if (r.taskType == 3) return L"Vantrel";
        if (r.taskType == 0 || r.taskType == 4) {
            if (r.formatType == 1) return L"AVI";
            if (r.formatType == 2) return L"MPEG";
            if (r.formatType == 3) return L"Software MPEG";
        }
        return L"";
    default: return L"";
    }
}

// Orders two rows by one column, always ascending; SortItems applies the direction. An unknown
// column makes all rows equal.
int CompareListItems(const ScheduleListItem &a, const ScheduleListItem &b, int column)
{
    const TASK_TRIGGER &ta = a.trigger, &tb = b.trigger;
    // The start time as one number, 21:30 becoming 213000. It decides only between rows with equal
    // dates, in columns 1 and 5.
    const long long timeA = ta.wStartHour * 10000LL + ta.wStartMinute * 100,
                    timeB = tb.wStartHour * 10000LL + tb.wStartMinute * 100;
    long long ka = 0, kb = 0;
    switch (column) {
    case 0: return Sign(lstrcmpA(a.record.programTitle, b.record.programTitle));
    case 1:
        ka = DateKey(ta.wBeginYear, ta.wBeginMonth, ta.wBeginDay);
        kb = DateKey(tb.wBeginYear, tb.wBeginMonth, tb.wBeginDay);
        if (ka == kb) ka = timeA, kb = timeB;
        break;
    case 2: ka = a.record.duration, kb = b.record.duration; break;
    case 3: ka = ta.TriggerType, kb = tb.TriggerType; break;
    case 4: ka = a.record.channelNumber, kb = b.record.channelNumber; break;
    case 5:
        // A row without a next run gets key 0, below any real date. Two such rows are then ordered
        // by start time.
        ka = a.hasNext ? DateKey(a.next[0], a.next[1], a.next[2]) : 0;
        kb = b.hasNext ? DateKey(b.next[0], b.next[1], b.next[2]) : 0;
        if (ka == kb) ka = timeA, kb = timeB;
        break;
    case 6: ka = a.record.formatType, kb = b.record.formatType; break;
    default: return 0;
    }
    return Sign(ka - kb);
}

// Decides whether a freshly read item is the one already shown. Only the fields compared here
// count; the computed next run is not among them.
bool SameListItem(const ScheduleListItem &a, const ScheduleListItem &b)
{
    const ScheduleRecord &ra = a.record, &rb = b.record;
    const TASK_TRIGGER &ta = a.trigger, &tb = b.trigger;
    if (a.kind != b.kind || a.id != b.id || lstrcmpiA(ra.path, rb.path) != 0 ||
        strcmp(ra.programTitle, rb.programTitle) != 0 ||
        strcmp(ra.channelName, rb.channelName) != 0 || ra.inputSourceType != rb.inputSourceType)
        return false;
    if (ta.wBeginYear != tb.wBeginYear || ta.wBeginMonth != tb.wBeginMonth ||
        ta.wBeginDay != tb.wBeginDay || ta.TriggerType != tb.TriggerType ||
        ta.rgFlags != tb.rgFlags || ta.MinutesDuration != tb.MinutesDuration ||
        ta.wStartHour != tb.wStartHour || ta.wStartMinute != tb.wStartMinute)
        return false;
    // This block and the two below compare fields that matter only for certain source types, flags
    // or trigger types. Testing one side is enough, since the checks above have already found
    // those selectors equal.
    if ((ra.inputSourceType == 2 || ra.inputSourceType == 3) &&
        (ra.channelNumber != rb.channelNumber || ra.audioType != rb.audioType))
        return false;
    if ((ta.rgFlags & TASK_TRIGGER_FLAG_HAS_END_DATE) &&
        (ta.wEndYear != tb.wEndYear || ta.wEndMonth != tb.wEndMonth || ta.wEndDay != tb.wEndDay))
        return false;
    if (ta.TriggerType == TASK_TIME_TRIGGER_WEEKLY &&
        (ta.Type.Weekly.WeeksInterval != tb.Type.Weekly.WeeksInterval ||
         ta.Type.Weekly.rgfDaysOfTheWeek != tb.Type.Weekly.rgfDaysOfTheWeek))
        return false;
    return true;
}

namespace {

// The position in this table is the column number used by ListColumnText, CompareListItems and the
// saved sort key, so entries cannot be reordered on their own.
const struct {
    const wchar_t *title;
    int width;
    int format;
} kColumns[7] = {{L"コメント", 130, LVCFMT_LEFT},   {L"開始日時", 130, LVCFMT_LEFT},
                 {L"録画時間", 60, LVCFMT_RIGHT},   {L"タイプ", 100, LVCFMT_LEFT},
                 {L"チャンネル", 100, LVCFMT_LEFT}, {L"次回予定日", 80, LVCFMT_LEFT},
                 {L"フォーマット", 80, LVCFMT_LEFT}};

// The schedule list dialog (one instance, a child of the list frame): its list view, the rows
// and their sort.
struct CScheduleListDlg {
    HWND window = nullptr, frame = nullptr, list = nullptr;
    // When true, closing the list hides the frame; when false, it destroys it.
    bool trayMode = true;
    // Row n of the list view shows items[n]. Whatever reorders or replaces the vector must call
    // FillRows afterwards, or a selected row would lead to another item.
    std::vector<ScheduleListItem> items;
    // sortColumn is -1 for unsorted, otherwise 0 to 6. sortOrder is +1 or -1 and is used as a
    // factor in the comparison.
    int sortColumn = -1, sortOrder = -1;
    HIMAGELIST images = nullptr;
} g_list;
int g_modalDepth = 0;  // modal dialogs running (RunModalDialog)

// Writes a column's title, with an arrow only if it is the current sort column. Calling it for the
// former sort column therefore clears the old arrow, provided g_list was updated first. A column
// of -1 is accepted and does nothing.
void SetHeaderText(int column)
{
    if (column < 0 || column > 6) return;
    std::wstring text = kColumns[column].title;
    if (column == g_list.sortColumn) text += g_list.sortOrder > 0 ? L" ∧" : L" ∨";
    LVCOLUMNW c = {};
    c.mask = LVCF_TEXT;
    c.pszText = &text[0];
    SendMessageW(g_list.list, LVM_SETCOLUMNW, column, (LPARAM)&c);
}

// Later tests override earlier ones: a missing file beats a disabled trigger, which beats the task
// type. The numbers are positions in the image list, in the order CreateControls fills it.
int RowImage(const ScheduleListItem &item)
{
    int image = item.record.taskType == 0 || item.record.taskType == 3 ? 1 : 0;
    if (item.trigger.rgFlags & TASK_TRIGGER_FLAG_DISABLED) image = 4;
    if (item.fileMissing) image = 2;
    return image;
}

// The guide site is read from the settings on each call, which is why this also runs after the
// settings sheet closes.
void UpdateButtons()
{
    const bool selected = ListView_GetNextItem(g_list.list, -1, LVNI_SELECTED) >= 0;
    EnableWindow(GetDlgItem(g_list.window, kDelete), selected);
    std::string url;
    ReadGuideSite(&url);
    EnableWindow(GetDlgItem(g_list.window, kGuide), !url.empty());
    EnableWindow(GetDlgItem(g_list.window, kEdit), selected);
}

// Overwrites existing rows instead of clearing the list, so the selection state and scroll
// position survive. Going from 5 rows to 3 deletes rows 4 and 3 and rewrites rows 0 to 2.
void FillRows()
{
    const int count = (int)g_list.items.size();
    while (ListView_GetItemCount(g_list.list) > count)
        ListView_DeleteItem(g_list.list, ListView_GetItemCount(g_list.list) - 1);
    for (int row = 0; row < count; ++row) {
        const ScheduleListItem &item = g_list.items[row];
        std::wstring text = ListColumnText(item, 0);
        LVITEMW lv = {};
        lv.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
        lv.iItem = row;
        lv.pszText = &text[0];
        lv.iImage = RowImage(item);
        lv.lParam = row;
        // Rows are visited in ascending order, so an insertion always appends. The row must exist
        // before its sub-items can be set below.
        if (row < ListView_GetItemCount(g_list.list))
            SendMessageW(g_list.list, LVM_SETITEMW, 0, (LPARAM)&lv);
        else
            SendMessageW(g_list.list, LVM_INSERTITEMW, 0, (LPARAM)&lv);
        for (int column = 1; column < 7; ++column) {
            std::wstring sub = ListColumnText(item, column);
            LVITEMW s = {};
            s.iSubItem = column;
            s.pszText = &sub[0];
            SendMessageW(g_list.list, LVM_SETITEMTEXTW, row, (LPARAM)&s);
        }
    }
}

void SortItems()
{
    if (g_list.sortColumn < 0) return;
    const int column = g_list.sortColumn, order = g_list.sortOrder;
    // A stable sort keeps rows with equal keys in their previous order, so sorting by a second
    // column preserves the first order within ties.
    std::stable_sort(g_list.items.begin(), g_list.items.end(),
                     [&](const ScheduleListItem &a, const ScheduleListItem &b) {
                         int c = CompareListItems(a, b, column);
                         // Column 0 compares the texts; the others put the smaller key last
                         // at order +1, as the header's arrow shows.
                         if (column != 0) c = -c;
                         // For durations 30 and 60 at order -1, the comparison gives -1, is
                         // negated to 1 and multiplied to -1, so 30 comes first. Equal rows give 0
                         // and hence false, as the sort requires.
                         return c * order < 0;
                     });
}

// The store and the library binding live only for this one read. If the library does not load, its
// rows are simply absent, because LoadLibraryItems checks Loaded.
std::vector<ScheduleListItem> ReadItems()
{
    CJobStore store;
    CUtilityBinding utility;
    utility.Load();
    SYSTEMTIME now;
    GetLocalTime(&now);
    return LoadScheduleItems(&store, &utility, now);
}

void Refresh()
{
    // The selection is remembered by position, not by item. If row 4 of 5 was selected and one row
    // is gone, row 3 is selected afterwards; with no selection, row 0 is.
    int selected = ListView_GetNextItem(g_list.list, -1, LVNI_SELECTED);
    if (selected < 0) selected = 0;
    g_list.items = ReadItems();
    SortItems();
    FillRows();
    const int count = (int)g_list.items.size();
    if (count) {
        if (selected >= count) selected = count - 1;
        ListView_SetItemState(g_list.list, selected, LVIS_SELECTED | LVIS_FOCUSED,
                              LVIS_SELECTED | LVIS_FOCUSED);
    }
    std::wstring status = Format(L"%d 件", count);
    SetDlgItemTextW(g_list.window, kStatus, status.c_str());
    // Needed even though selecting a row sends a notification: an empty list, or a selection that
    // did not change, sends none.
    UpdateButtons();
}

// The row identical to item (same kind, id, file, times and channel), null when none is.
const ScheduleListItem *FindListItem(const ScheduleListItem &item)
{
    // The pointer leads into g_list.items and is good only until the rows are reloaded or sorted.
    for (const auto &row : g_list.items)
        if (SameListItem(item, row)) return &row;
    return nullptr;
}

// True when the jobs and items differ from the rows shown: another count, or one without an
// identical row.
bool CheckJobsChanged()
{
    std::vector<ScheduleListItem> now = ReadItems();
    // The count is compared first, since a removed job would go unnoticed by the search below,
    // which looks only for the new items. Row order plays no part, so a sorted list does not count
    // as changed.
    if (now.size() != g_list.items.size()) return true;
    for (const auto &item : now)
        if (!FindListItem(item)) return true;
    return false;
}

void ShowClock()
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    std::wstring text = Format(L"%d/%2d/%2d   %.2d:%.2d", now.wYear, now.wMonth, now.wDay,
                               now.wHour, now.wMinute);
    SetDlgItemTextW(g_list.window, kClock, text.c_str());
}

// The selected row's item, unless it runs now (then a message says so).
bool SelectedItem(ScheduleListItem *item)
{
    int row = ListView_GetNextItem(g_list.list, -1, LVNI_SELECTED);
    if (row < 0 || row >= (int)g_list.items.size()) return false;
    *item = g_list.items[row];
    // The item has been copied by now, so callers can keep using it while a dialog is open,
    // whatever happens to the rows.
    CJobStore store;
    HRESULT status = 0;
    // Only a job positively reported as running is blocked. If its status cannot be read, it can
    // still be edited or deleted.
    if (!item->fileMissing && store.GetJobStatus(item->record.jobName, &status) == S_OK &&
        status == SCHED_S_TASK_RUNNING) {
        MessageBoxW(g_list.frame, L"この予約は現在実行中ですので、操作できません。", kCaption,
                    MB_OK | MB_ICONEXCLAMATION | MB_DEFAULT_DESKTOP_ONLY);
        return false;
    }
    return true;
}

void EditSelected()
{
    ScheduleListItem item;
    if (!SelectedItem(&item)) return;
    if (item.fileMissing) {
        MessageBoxW(g_list.frame, L"この予約は破損しています。削除後に登録しなおしてください。",
                    kCaption, MB_OK | MB_ICONEXCLAMATION | MB_DEFAULT_DESKTOP_ONLY);
        return;
    }
    // Result 1 means the edit was accepted, 0 that it was not, and 2 that another dialog was
    // already open and nothing ran. Only the first calls for a refresh.
    if (RunModalDialog([&] { return EditItemInteractive(g_list.frame, item) ? 1 : 0; }) == 1)
        Refresh();
}

// iepgFile is null for the Add button and names a file when the call comes from
// AddScheduleItemFromIepg.
void AddNew(const char *iepgFile)
{
    // The rows are brought up to date now because the timer does not refresh them while the dialog
    // is open.
    if (CheckJobsChanged()) Refresh();
    if (RunModalDialog([&] { return AddItemInteractive(g_list.frame, iepgFile) ? 1 : 0; }) == 1)
        Refresh();
}

void DeleteSelected()
{
    ScheduleListItem item;
    if (!SelectedItem(&item)) return;
    CJobStore store;
    std::wstring title = Wide(*item.record.programTitle && !item.fileMissing
                                  ? item.record.programTitle
                                  : item.record.jobName);
    std::wstring question =
        L"スケジュールを削除します。 よろしいですか？\n\n「" + title + L"」\n";
    // Owned by the frame, the message box is found by OpenModalDialog. That keeps the timer from
    // reloading the list while the question is open, even though RunModalDialog is not used here.
    if (MessageBoxW(g_list.frame, question.c_str(), kCaption,
                    MB_YESNO | MB_ICONQUESTION | MB_DEFAULT_DESKTOP_ONLY) == IDNO)
        return;
    CUtilityBinding utility;
    utility.Load();
    // With the parameter file present, DeleteItem gets the whole record. Without it only the job
    // name is usable, so just the job is deleted.
    if (!item.fileMissing)
        DeleteItem(&store, &utility, item.record);
    else
        store.DeleteJob(item.record.jobName);
    Refresh();
}

void OpenGuide()
{
    std::string url;
    const uint32_t extension = ReadGuideSite(&url);
    CRegistryKey key(HKEY_CURRENT_USER, kSettingsKey, KEY_READ | KEY_WRITE, true);
    if (key.GetDword("", "iEPGOpenFirst", 1) && !url.empty() && extension &&
        IsIepgAssociated(extension) != 1) {  // another type, no type, or no key at all
        if (MessageBoxW(g_list.frame,
                        L"iEPGを利用して予約を追加できるように設定を変更しますか？", kCaption,
                        MB_YESNO | MB_ICONQUESTION | MB_DEFAULT_DESKTOP_ONLY) == IDYES)
            SetIepgAssociation(extension, CJobStore::LauncherPath());
        // Cleared after either answer, so the question is put only once. It comes before the card
        // is probed and so does not depend on whether the page opens.
        key.SetDword("", "iEPGOpenFirst", 0);
    }
    CardState card;
    ProbeCard(&card);
    if ((card.inputMask & 4) && !url.empty())
        ShellExecuteA(nullptr, nullptr, url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

// Places everything from the bottom up. At height 300 the buttons start at 268, the status line
// runs from 246 to 262, and the list from 8 to 244.
void Layout(int width, int height)
{
    const int margin = 8, button = 24, gap = 6, row = height - margin - button;
    MoveWindow(g_list.list, margin, margin, width - 2 * margin, row - gap - margin - 18, TRUE);
    MoveWindow(GetDlgItem(g_list.window, kStatus), margin, row - gap - 16, 200, 16, TRUE);
    MoveWindow(GetDlgItem(g_list.window, kClock), width - margin - 200, row - gap - 16, 200, 16,
               TRUE);
    const int buttonWidth = 66, guide = 160;
    int x = margin;
    for (int id : {kAdd, kDelete, kEdit, kRefresh}) {
        MoveWindow(GetDlgItem(g_list.window, id), x, row, buttonWidth, button, TRUE);
        x += buttonWidth + gap;
    }
    // The right-hand group is laid out from right to left. At width 700 Close starts at 626,
    // Settings at 554 and the guide button at 388.
    int right = width - margin - buttonWidth;
    MoveWindow(GetDlgItem(g_list.window, kClose), right, row, buttonWidth, button, TRUE);
    right -= gap + buttonWidth;
    MoveWindow(GetDlgItem(g_list.window, kSettings), right, row, buttonWidth, button, TRUE);
    right -= gap + guide;
    MoveWindow(GetDlgItem(g_list.window, kGuide), right, row, guide, button, TRUE);
}

// Needs the list view to exist still, as the widths and order are asked of the control. Widths are
// stored by column number, the order by position on screen.
void SaveColumns()
{
    CRegistryKey key(HKEY_CURRENT_USER, kSettingsKey, KEY_READ | KEY_WRITE, true);
    key.SetDword("", "SortKey", (DWORD)g_list.sortColumn);
    key.SetDword("", "SortOrder", (DWORD)g_list.sortOrder);
    int32_t widths[7], order[7];
    for (int c = 0; c < 7; ++c) widths[c] = ListView_GetColumnWidth(g_list.list, c);
    ListView_GetColumnOrderArray(g_list.list, 7, order);
    HKEY h;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, 0, KEY_WRITE, nullptr, &h,
                        nullptr) == ERROR_SUCCESS) {
        RegSetValueExA(h, "ColumnWidth", 0, REG_BINARY, (const BYTE *)widths, sizeof widths);
        RegSetValueExA(h, "ColumnOrder", 0, REG_BINARY, (const BYTE *)order, sizeof order);
        RegCloseKey(h);
    }
}

// Succeeds only for a binary value of exactly 28 bytes, seven 32-bit numbers as SaveColumns writes
// them. On false the array must not be used; callers then keep the default widths or order.
bool ReadBinary(const char *name, int32_t values[7])
{
    HKEY h;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_READ, &h) != ERROR_SUCCESS)
        return false;
    DWORD type = 0, size = 28;
    bool ok = RegQueryValueExA(h, name, nullptr, &type, (BYTE *)values, &size) == ERROR_SUCCESS &&
              type == REG_BINARY && size == 28;
    RegCloseKey(h);
    return ok;
}

// The controls start at a nominal 10 by 10 pixels; the WM_SIZE that follows creation gives them
// their places through Layout.
void CreateControls(HWND hwnd)
{
    HINSTANCE instance = GetModuleHandleA(nullptr);
    HFONT font = (HFONT)GetStockObject(DEFAULT_GUI_FONT);
    auto make = [&](const wchar_t *cls, const wchar_t *text, int id, DWORD style) {
        HWND w = CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 10, 10, hwnd,
                                 (HMENU)(INT_PTR)id, instance, nullptr);
        SendMessageW(w, WM_SETFONT, (WPARAM)font, FALSE);
        return w;
    };
    g_list.list = CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
                                  WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT |
                                      LVS_SHOWSELALWAYS | LVS_SINGLESEL,
                                  0, 0, 10, 10, hwnd, (HMENU)kListView, instance, nullptr);
    SendMessageW(g_list.list, WM_SETFONT, (WPARAM)font, FALSE);
    ListView_SetExtendedListViewStyle(g_list.list, 0x433);
    int32_t widths[7], order[7];
    const bool haveWidths = ReadBinary("ColumnWidth", widths);
    for (int c = 0; c < 7; ++c) {
        LVCOLUMNW col = {};
        col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT | LVCF_SUBITEM;
        col.fmt = kColumns[c].format;
        col.cx = haveWidths ? widths[c] : kColumns[c].width;
        col.pszText = const_cast<wchar_t *>(kColumns[c].title);
        col.iSubItem = c;
        SendMessageW(g_list.list, LVM_INSERTCOLUMNW, c, (LPARAM)&col);
    }
    // The order can be set only once all seven columns have been inserted.
    if (ReadBinary("ColumnOrder", order)) ListView_SetColumnOrderArray(g_list.list, 7, order);
    // Row images: icons 142, 143, 144, then the two images of bitmap 108 (black is the mask).
    g_list.images = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 5, 0);
    // The order of adding fixes the numbers RowImage returns: the icons take 0 to 2, the bitmap's
    // images 3 and 4. Shared icons are not destroyed here, while the bitmap is copied into the
    // list and can be deleted.
    for (int icon : {142, 143, 144})
        ImageList_AddIcon(g_list.images, (HICON)LoadImageA(ResourceModule(), MAKEINTRESOURCEA(icon),
                                                           IMAGE_ICON, 16, 16, LR_SHARED));
    if (HBITMAP rows = LoadBitmapA(ResourceModule(), MAKEINTRESOURCEA(108))) {
        ImageList_AddMasked(g_list.images, rows, RGB(0, 0, 0));
        DeleteObject(rows);
    }
    ListView_SetImageList(g_list.list, g_list.images, LVSIL_SMALL);
    make(L"BUTTON", L"追加(&A)...", kAdd, BS_PUSHBUTTON | WS_TABSTOP);
    make(L"BUTTON", L"削除(&D)", kDelete, BS_PUSHBUTTON | WS_TABSTOP);
    make(L"BUTTON", L"編集(&E)...", kEdit, BS_PUSHBUTTON | WS_TABSTOP);
    make(L"BUTTON", L"更新(&U)", kRefresh, BS_PUSHBUTTON | WS_TABSTOP);
    make(L"BUTTON", L"閉じる(&C)", kClose, BS_PUSHBUTTON | WS_TABSTOP);
    make(L"BUTTON", L"インターネット番組表(&I)...", kGuide, BS_PUSHBUTTON | WS_TABSTOP);
    make(L"BUTTON", L"設定(&S)...", kSettings, BS_PUSHBUTTON | WS_TABSTOP);
    make(L"STATIC", L"", kClock, SS_RIGHT);
    make(L"STATIC", L"", kStatus, SS_LEFT);
    CRegistryKey key(HKEY_CURRENT_USER, kSettingsKey, KEY_READ, false);
    g_list.sortColumn = (int)key.GetDword("", "SortKey", (DWORD)-1);
    g_list.sortOrder = (int)key.GetDword("", "SortOrder", (DWORD)-1);
    // Registry values may be anything, so they are forced into range: the column indexes kColumns,
    // and the order must be +1 or -1 to work as a factor.
    if (g_list.sortColumn < -1 || g_list.sortColumn > 6) g_list.sortColumn = -1;
    if (g_list.sortOrder != 1) g_list.sortOrder = -1;
    SetHeaderText(g_list.sortColumn);
}

void ShowContextMenu()
{
    // Sub-menu 0 "Schedule" of menu 115.
    HMENU menu = LoadMenuA(ResourceModule(), MAKEINTRESOURCEA(115));
    if (!menu) return;
    POINT pt;
    GetCursorPos(&pt);
    // The chosen entry arrives at the list window as WM_COMMAND and takes the same path as the
    // buttons.
    TrackPopupMenu(GetSubMenu(menu, 0), TPM_LEFTBUTTON, pt.x, pt.y, 0, g_list.window, nullptr);
    DestroyMenu(menu);
}

LRESULT CALLBACK ListProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_CREATE:
        // Set before the controls are made, because UpdateButtons and ShowClock look them up
        // through g_list.window.
        g_list.window = hwnd;
        CreateControls(hwnd);
        // Posted rather than called, so the first and possibly slow read happens after window
        // creation has finished.
        PostMessageA(hwnd, WM_COMMAND, kRefresh, 0);
        // Timer 1 looks for changed jobs every three seconds; timer 2 updates the clock every
        // second.
        SetTimer(hwnd, 1, 3000, nullptr);
        SetTimer(hwnd, 2, 1000, nullptr);
        ShowClock();
        UpdateButtons();
        return 0;
    case WM_SIZE: Layout(LOWORD(lParam), HIWORD(lParam)); return 0;
    case WM_TIMER:
        if (wParam == 2) ShowClock();
        // CheckJobsChanged reads every job and its file, so it comes last and is skipped while a
        // dialog is open or the frame is hidden. Dialogs run their own message loops, so this
        // timer still fires during them.
        if (wParam == 1 && !g_modalDepth && !OpenModalDialog() && IsWindowVisible(g_list.frame) &&
            CheckJobsChanged())
            Refresh();
        return 0;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case kRefresh: Refresh(); break;
        case kDelete: DeleteSelected(); break;
        case kEdit: EditSelected(); break;
        case kAdd: AddNew(nullptr); break;
        case kGuide: OpenGuide(); break;
        case kSettings:
            if (RunModalDialog([] { return RunSettingsSheet(g_list.frame) ? 1 : 0; }) != 2)
                UpdateButtons();
            break;
        case kClose:
        case IDCANCEL:
            if (g_list.trayMode)
                ShowWindow(g_list.frame, SW_HIDE);
            else
                DestroyWindow(g_list.frame);
            break;
        default: break;
        }
        return 0;
    case WM_NOTIFY: {
        const NMHDR *h = (const NMHDR *)lParam;
        if (h->idFrom != kListView) break;
        if (h->code == LVN_ITEMCHANGED) UpdateButtons();
        // Posted so that the edit dialog opens after the list view's notification has returned.
        if (h->code == LVN_ITEMACTIVATE) PostMessageA(hwnd, WM_COMMAND, kEdit, 0);
        if (h->code == NM_RCLICK && ((const NMITEMACTIVATE *)lParam)->iItem >= 0)
            ShowContextMenu();
        if (h->code == LVN_COLUMNCLICK) {
            const int column = ((const NMLISTVIEW *)lParam)->iSubItem;
            const int old = g_list.sortColumn;
            // A second click on the same column reverses it, while a new column starts at -1. Both
            // headers are rewritten only after the state has changed, so the old arrow goes and
            // the new one appears.
            if (column == old)
                g_list.sortOrder = -g_list.sortOrder;
            else
                g_list.sortColumn = column, g_list.sortOrder = -1;
            SetHeaderText(old);
            SetHeaderText(column);
            SortItems();
            FillRows();
        }
        return 0;
    }
    case WM_DESTROY:
        // The parent gets WM_DESTROY before its children are destroyed, so the list view can still
        // be asked for its columns here. Clearing the handles further down turns later outside
        // calls into no-ops.
        SaveColumns();
        g_list.items.clear();
        if (g_list.images) ImageList_Destroy(g_list.images), g_list.images = nullptr;
        g_list.window = g_list.list = nullptr;
        return 0;
    default: break;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

// Creates the list as a child filling the frame's client area and returns null on failure. All
// state is in the single g_list, so only one list can exist at a time.
HWND CreateScheduleList(HWND frame, bool trayMode)
{
    static bool registered = false;
    HINSTANCE instance = GetModuleHandleA(nullptr);
    // The window class is registered once per process; if that fails, the next call tries again.
    if (!registered) {
        INITCOMMONCONTROLSEX icc = {sizeof icc, 0x504 | ICC_LISTVIEW_CLASSES};
        InitCommonControlsEx(&icc);
        WNDCLASSW wc = {};
        wc.lpfnWndProc = ListProc;
        wc.hInstance = instance;
        wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
        wc.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
        wc.lpszClassName = L"Halvik_ScheduleList";
        registered = RegisterClassW(&wc) != 0;
    }
    // Stored before the window is created, because WM_CREATE is handled inside the CreateWindowExW
    // call.
    g_list.frame = frame;
    g_list.trayMode = trayMode;
    RECT rc;
    GetClientRect(frame, &rc);
    return CreateWindowExW(WS_EX_CONTROLPARENT, L"Halvik_ScheduleList", L"",
                           WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, rc.right, rc.bottom,
                           frame, nullptr, instance, nullptr);
}

// Without an open list the request is dropped, not kept for later.
void AddScheduleItemFromIepg(const char *file)
{
    if (g_list.window) AddNew(file);
}

// Null before the list is created and again after it is destroyed.
HWND ScheduleListWindow()
{
    return g_list.window;
}

namespace {
BOOL CALLBACK FindModal(HWND w, LPARAM found)
{
    char cls[16] = {};
    GetClassNameA(w, cls, sizeof cls);
    const HWND owner = GetWindow(w, GW_OWNER);
    // "#32770" is the system's class for dialogs and message boxes. The owner test leaves out
    // dialogs of the same thread that belong to other windows.
    if (strcmp(cls, "#32770") != 0 || !IsWindowVisible(w) || !owner ||
        (owner != g_list.frame && owner != g_list.window))
        return TRUE;
    *(HWND *)found = w;
    // Stops the enumeration at the first match; the result is passed through found, not through
    // the return value.
    return FALSE;
}
}  // namespace

// Runs one dialog at a time. Messages still arrive while run is active, so another request can
// come in; it brings the open dialog to the front and gets 2. Callbacks should therefore return
// other values, as the ones here do with 0 and 1.
int RunModalDialog(const std::function<int()> &run)
{
    if (g_modalDepth > 0) {
        if (HWND open = OpenModalDialog()) ForceForegroundWindow(open);
        return 2;
    }
    ++g_modalDepth;
    const int result = run();
    --g_modalDepth;
    return result;
}

// Either 0 or 1, since RunModalDialog refuses a nested run.
int ModalDialogDepth()
{
    return g_modalDepth;
}

// Also finds message boxes shown without RunModalDialog, which g_modalDepth does not count;
// callers that must not disturb a dialog test both. Only windows of the calling thread are
// searched.
HWND OpenModalDialog()
{
    if (HWND sheet = ScheduleSheetWindow()) return sheet;
    HWND found = nullptr;
    if (g_list.frame) EnumThreadWindows(GetCurrentThreadId(), FindModal, (LPARAM)&found);
    return found;
}

// A request made during a dialog is dropped. If the jobs did change, timer 1 picks that up once
// the dialog is closed and the frame is visible.
void RefreshScheduleList()
{
    if (g_list.window && !g_modalDepth && !OpenModalDialog()) Refresh();
}

}  // namespace halvik
