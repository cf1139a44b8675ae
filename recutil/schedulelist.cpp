/*
 * Shows the scheduled jobs in a resizable list dialog where they can be added, edited, deleted and
 * sorted. The task store yields a trigger, comment and parameter file for each job,
 * MakeScheduleRow turns these into a row of eight texts, the sort history orders the rows, and
 * Fill copies them into the list view. The list view and rows_ keep the same order, so a selected
 * index is also an index into rows_, and a change to rows_ has to be followed by Fill. Refresh
 * rereads the store on a timer, on activation and on focus, but not while busy_ is set or before
 * ready_ is. Another thread reaches the dialog only by posting a request to the window in
 * g_openList.
 */
#include "schedulelist.h"
#include "scheduleadd.h"
#include "libstate.h"
#include "paramfile.h"
#include "strings.h"
#include "userio.h"
#include <commctrl.h>
#include <mbstring.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace brakel {

namespace {

// The index is the column number throughout: titles, alignments, saved widths, ScheduleRow texts
// and sort keys all use it, so a new column has to be added to each of them.
const UINT kColumnTitles[8] = {32824, 32825, 32826, 32827, 32828, 32829, 32830, 32959};
const int kColumnAlign[8] = {LVCFMT_LEFT,  LVCFMT_LEFT,  LVCFMT_RIGHT, LVCFMT_RIGHT,
                             LVCFMT_LEFT,  LVCFMT_RIGHT, LVCFMT_RIGHT, LVCFMT_LEFT};
const char kSection[] = "Scheduler";
const UINT_PTR kTimerId = 100;
const UINT kRefreshMs = 30000;

// Set when the dialog starts and cleared on each way out, so ForwardIepgToScheduleList finds no
// window that is closing.
HWND g_openList = nullptr;  // the open schedule list, if any

// Cut to at most max bytes without splitting a double-byte character.
std::string Cut(const std::string &s, size_t max)
{
    if (s.size() <= max) return s;
    size_t n = 0;
    while (n < max) {
        size_t step = IsDBCSLeadByte((BYTE)s[n]) ? 2 : 1;
        // With max 3 and two double-byte characters, n goes to 2 and the next step would reach 4,
        // so 2 bytes are kept.
        if (n + step > max) break;
        n += step;
    }
    return s.substr(0, n);
}

// Takes 0 for Sunday to 6 for Saturday, as SYSTEMTIME counts; the seven texts have consecutive
// ids.
std::string WeekdayText(int dayOfWeek)
{
    return LoadLibString(32851 + dayOfWeek);
}

// Converts to 100-nanosecond units, in which dates can be added and compared as plain numbers. The
// weekday field is ignored, and the date has to be a valid one.
ULONGLONG ToTicks(const SYSTEMTIME &t)
{
    FILETIME f;
    SystemTimeToFileTime(&t, &f);
    return ((ULONGLONG)f.dwHighDateTime << 32) | f.dwLowDateTime;
}

// The reverse of ToTicks. It also works out the weekday and carries over day, month and year ends,
// which the date arithmetic here depends on.
SYSTEMTIME FromTicks(ULONGLONG v)
{
    FILETIME f{(DWORD)v, (DWORD)(v >> 32)};
    SYSTEMTIME t;
    FileTimeToSystemTime(&f, &t);
    return t;
}

// One minute in 100-nanosecond units: 60 seconds of 10,000,000 each.
const ULONGLONG kMinute = 600000000ULL;
const ULONGLONG kDay = kMinute * 60 * 24;

SYSTEMTIME Date(WORD year, WORD month, WORD day)
{
    // The time stays 0:00, so two such dates compare by day alone.
    SYSTEMTIME t{};
    t.wYear = year, t.wMonth = month, t.wDay = day;
    return FromTicks(ToTicks(t));  // fills the weekday
}

// The blank flag means nothing to an unsigned conversion, but this runtime's printf would
// prefix a blank: it is dropped from the texts' conversions.
std::string Format(UINT id, unsigned a, unsigned b, unsigned c = 0)
{
    std::string format = LoadLibString(id);
    // The inner loop removes each blank right after a percent sign, so "% 2u" is used as "%2u".
    // The text may take at most three unsigned values.
    for (size_t i = format.find('%'); i != std::string::npos; i = format.find('%', i + 1))
        while (i + 1 < format.size() && format[i + 1] == ' ') format.erase(i + 1, 1);
    char buf[128];
    snprintf(buf, sizeof buf, format.c_str(), a, b, c);
    return buf;
}

// Days of a weekly trigger moved one on (Saturday to Sunday).
WORD NextDays(WORD days)
{
    // Bit 0 is Sunday and bit 6 Saturday. Monday and Saturday, 0x42, shift to 0x84; Saturday adds
    // bit 0 and the mask drops bit 7, which leaves 0x05, Sunday and Tuesday.
    return (WORD)(((days << 1) | ((days & TASK_SATURDAY) ? TASK_SUNDAY : 0)) & 0x7F);
}

// Finds the day on which the trigger next fires, then turns it into the day on which the program
// starts. An empty text means that a weekly trigger has no day left.
std::string NextDateText(const TASK_TRIGGER &tr, int startHour, const SYSTEMTIME &now)
{
    ULONGLONG today = ToTicks(Date(now.wYear, now.wMonth, now.wDay));
    ULONGLONG begin = ToTicks(Date(tr.wBeginYear, tr.wBeginMonth, tr.wBeginDay));
    bool hasEnd = (tr.rgFlags & TASK_TRIGGER_FLAG_HAS_END_DATE) != 0;
    // Without an end date the largest value stands in, so the comparisons with end need no special
    // case.
    ULONGLONG end = hasEnd ? ToTicks(Date(tr.wEndYear, tr.wEndMonth, tr.wEndDay)) : ~0ULL;
    ULONGLONG d = today;
    if (tr.TriggerType == TASK_TIME_TRIGGER_ONCE) {
        d = begin;
    } else if ((tr.TriggerType == TASK_TIME_TRIGGER_DAILY ||
                tr.TriggerType == TASK_TIME_TRIGGER_WEEKLY) &&
               end >= today) {
        if (today < begin)
            d = begin;
        else if (ToTicks(now) >= today + (tr.wStartHour * 60ULL + tr.wStartMinute) * kMinute)
            d = today + kDay;
        if (tr.TriggerType == TASK_TIME_TRIGGER_WEEKLY) {
            WORD days = tr.Type.Weekly.rgfDaysOfTheWeek & 0x7F;
            // With no day set the search below would never end. With at least one it stops after
            // six steps at the latest.
            if (!days) return "";
            while (!(days & (1 << FromTicks(d).wDayOfWeek))) d += kDay;
            if (d > end) return "";
        }
    }
    // A program hour below the trigger hour means that midnight lies between them. A trigger at
    // 23:58 for a program at 0:00 shows the following day.
    if (startHour < tr.wStartHour) d += kDay;
    SYSTEMTIME t = FromTicks(d);
    char buf[32];
    snprintf(buf, sizeof buf, "%2u / %2u", t.wMonth, t.wDay);
    return buf + WeekdayText(t.wDayOfWeek);
}

// daysMoveOn tells that the program starts on the day after its trigger; the weekly days are then
// shown one day later than the trigger holds them.
std::string TypeText(const TASK_TRIGGER &tr, bool daysMoveOn)
{
    static const char *const kOthers[] = {"MONTHLYDATE", "MONTHLYDOW", "ON_IDLE", "SYSTEMSTART",
                                          "LOGON"};
    switch (tr.TriggerType) {
    case TASK_TIME_TRIGGER_ONCE: return LoadLibString(32811);
    case TASK_TIME_TRIGGER_DAILY: return LoadLibString(32812);
    case TASK_TIME_TRIGGER_WEEKLY: {
        std::string s = LoadLibString(32813);
        WORD days = tr.Type.Weekly.rgfDaysOfTheWeek & 0x7F;
        if (daysMoveOn) days = NextDays(days);
        for (int i = 0; i < 7; ++i)
            if (days & (1 << i)) s += WeekdayText(i);
        return s;
    }
    default:
        // The task scheduler numbers these types from 3, monthly by date, to 7, logon, in the
        // order of kOthers.
        if (tr.TriggerType >= 3 && tr.TriggerType <= 7) return kOthers[tr.TriggerType - 3];
        return "Unknown";
    }
}

// Compares by multibyte characters and not by single bytes, so double-byte text is ordered by
// whole characters.
int CompareText(const std::string &a, const std::string &b)
{
    return _mbscmp((const unsigned char *)a.c_str(), (const unsigned char *)b.c_str());
}

int FirstDay(WORD days)
{
    for (int i = 0; i < 7; ++i)
        if (days & (1 << i)) return i;
    return -1;  // no days: the earliest
}

}  // namespace

// Refresh uses this to tell whether anything changed. The trigger is compared byte by byte, so it
// has to be zeroed before it is filled, as ReadRows does.
bool operator==(const ScheduleRow &a, const ScheduleRow &b)
{
    return a.id == b.id && std::equal(a.texts, a.texts + 8, b.texts) &&
           a.paramFile == b.paramFile && memcmp(&a.trigger, &b.trigger, sizeof a.trigger) == 0 &&
           a.enabled == b.enabled;
}

// Builds the row from the program's own start in the parameter file, which can differ from the
// moment the trigger fires. The texts are finished here, so sorting and filling don't go back to
// the file.
ScheduleRow MakeScheduleRow(const TASK_TRIGGER &trigger, const std::string &comment,
                            const std::string &paramFile, int id, bool enabled,
                            const SYSTEMTIME &now)
{
    ScheduleRow row;
    row.id = id;
    // One byte less than MAX_PATH, which leaves room for the terminator.
    row.paramFile = Cut(paramFile, 259);
    row.trigger = trigger;
    row.enabled = enabled;
    const char *file = row.paramFile.empty() ? nullptr : row.paramFile.c_str();
    int startHour = file ? ReadStartHour(file) : 0;
    int startMinute = file ? ReadStartMinute(file) : 60;
    int hour = startHour, triggerHour = trigger.wStartHour;
    // Hour 0 counts as 24, so a program just after midnight lies behind a trigger just before it:
    // 0:05 against 23:58 gives 1445 - 1438 = 7 minutes, not -1433. If the trigger's hour is 0 as
    // well, both are raised and the difference stays right.
    if (hour == 0) {
        hour = 24;
        if (triggerHour == 0) triggerHour = 24;
    }
    long long moveMinutes =
        (hour * 60LL + startMinute) - (triggerHour * 60LL + trigger.wStartMinute);
    SYSTEMTIME at = Date(trigger.wBeginYear, trigger.wBeginMonth, trigger.wBeginDay);
    at.wHour = trigger.wStartHour, at.wMinute = trigger.wStartMinute;
    // A negative move wraps when cast to unsigned, and the addition wraps back, so it subtracts as
    // intended. FromTicks then carries the result over a month or year end.
    SYSTEMTIME start = FromTicks(ToTicks(at) + (ULONGLONG)(moveMinutes * (long long)kMinute));

    std::string texts[8];
    texts[0] = comment;
    texts[1] = Format(32814, start.wYear, start.wMonth, start.wDay) + WeekdayText(start.wDayOfWeek);
    texts[2] = Format(32815, start.wHour, start.wMinute);
    texts[3] = Format(32816, (unsigned)(file ? ReadDuration(file) : 60), 0);
    // Compares the times as numbers of the form hhmm: 0:05 against 23:58 is 5 < 2358, so the days
    // move on; 21:00 against 20:58 is 2100 > 2058, so they don't.
    bool daysMoveOn =
        startHour * 100 + startMinute < trigger.wStartHour * 100 + trigger.wStartMinute;
    texts[4] = TypeText(trigger, daysMoveOn);
    if (file) {
        char number[128] = "";
        // The channel is read as text so that it is shown as it was written. A value of "0" leaves
        // the column empty, like a missing key.
        GetPrivateProfileStringA("TV", "ChannelNumber", "", number, sizeof number, file);
        if (strcmp(number, "0") != 0) texts[5] = number;
        texts[6] = ReadChannelName(file);
    }
    // A disabled job gets no next date.
    if (enabled) texts[7] = NextDateText(trigger, startHour, now);
    for (int i = 0; i < 8; ++i) row.texts[i] = Cut(texts[i], i == 0 ? 255 : 127);
    return row;
}

// Returns a negative, zero or positive value for ascending order. Two weekly rows are compared by
// their days in the type column; otherwise the column's texts decide, as numbers for the channel.
int CompareScheduleRows(const ScheduleRow &a, const ScheduleRow &b, int column)
{
    const std::string &ta = a.texts[column], &tb = b.texts[column];
    if (column == 4 && a.trigger.TriggerType == TASK_TIME_TRIGGER_WEEKLY &&
        b.trigger.TriggerType == TASK_TIME_TRIGGER_WEEKLY) {
        WORD da = a.trigger.Type.Weekly.rgfDaysOfTheWeek & 0x7F;
        WORD db = b.trigger.Type.Weekly.rgfDaysOfTheWeek & 0x7F;
        // Equal first days are removed from both sets until they differ. For Monday and Wednesday
        // against Monday and Friday, Monday drops out, then 3 < 5 makes the first row the greater.
        while (da || db) {
            int fa = FirstDay(da), fb = FirstDay(db);
            if (fa != fb) return fa < fb ? 1 : -1;  // the earlier first day is the greater
            // The shift is never by -1: both being -1 means both sets are empty, and the loop has
            // ended by then.
            da &= (WORD) ~(1 << fa), db &= (WORD) ~(1 << fb);
        }
        return 0;
    }
    if (column == 5) {
        if (ta == tb) return 0;
        // An empty channel text converts to 0, so rows without a channel come before those with a
        // positive number.
        long long va = strtoll(ta.c_str(), nullptr, 10), vb = strtoll(tb.c_str(), nullptr, 10);
        if (va != vb) return va < vb ? -1 : 1;
        // Same value written differently ("07", "7"): the texts decide, so the order stays
        // one order whichever row comes first.
        return ta < tb ? -1 : 1;
    }
    return CompareText(ta, tb);
}

// The history holds four sort keys, a byte each, with the newest lowest; the oldest falls out at
// the top. A key's low seven bits are the column and bit 7 means ascending. The new direction is
// the reverse of the last key's: from 0, column 2 gives 0x82, and column 2 again gives 0x8202.
DWORD PushSortKey(DWORD history, int column)
{
    BYTE key = (BYTE)(column & 0x7F);
    if (!(history & 0x80)) key |= 0x80;
    return (history << 8) | key;
}

// A column above 7 is ignored, since keys can come from the saved settings and would otherwise
// index past the texts.
void SortByKey(std::vector<ScheduleRow> *rows, BYTE key)
{
    int column = key & 0x7F;
    if (column > 7) return;
    bool ascending = (key & 0x80) != 0;
    // The sort must be stable, so that rows equal in this column keep the order of the earlier
    // keys. Both directions use a strict comparison, so equal rows aren't reversed either.
    std::stable_sort(rows->begin(), rows->end(),
                     [column, ascending](const ScheduleRow &x, const ScheduleRow &y) {
                         int c = CompareScheduleRows(x, y, column);
                         return ascending ? c < 0 : c > 0;
                     });
}

// Sorts by the oldest key first and the newest last, so the newest decides and older ones break
// ties.
void ApplySortHistory(std::vector<ScheduleRow> *rows, DWORD history)
{
    BYTE used = (BYTE)((history >> 24) & 0x7F);
    SortByKey(rows, used);
    for (int shift = 16; shift >= 0; shift -= 8) {
        BYTE key = (BYTE)(history >> shift);
        // A key equal to the one just applied would change nothing. For 0x8202 the bytes are 00,
        // 00, 82 and 02: the second is skipped, and column 2 is sorted ascending, then descending.
        // A history of 0 sorts once, by column 0 descending.
        if (key == used) continue;
        SortByKey(rows, key);
        used = key;
    }
}

// True only for a .pra file directly in the schedule folder; a subfolder doesn't count. Delete
// asks this before it removes a file. Both paths are made full first, so relative parts are
// resolved before the comparison.
bool IsScheduleFolderFile(const std::string &path)
{
    if (path.empty()) return false;
    char full[MAX_PATH], *name = nullptr;
    DWORD n = GetFullPathNameA(path.c_str(), sizeof full, full, &name);
    // A result as large as the buffer means the path didn't fit, and a null name means the path
    // ends in a folder.
    if (n == 0 || n >= sizeof full || !name) return false;
    // This part keeps its closing backslash, which is why the schedule folder is given one before
    // the two are compared.
    std::string folder(full, name - full);
    std::string schedule = AddBackslash(CTaskStore::GetScheduleFolder());
    char fullSchedule[MAX_PATH];
    n = GetFullPathNameA(schedule.c_str(), sizeof fullSchedule, fullSchedule, nullptr);
    if (n == 0 || n >= sizeof fullSchedule) return false;
    const char *ext = strrchr(name, '.');
    return lstrcmpiA(folder.c_str(), fullSchedule) == 0 && ext && lstrcmpiA(ext, ".pra") == 0;
}

// A forwarded iEPG request, handed to the list's thread.
struct IepgRequest {
    int band;
    std::string file;
};
const UINT kIepgRequest = WM_APP + 36;

// Returns 1 when a list is open, so the request is taken as handed over, and 0 when there is none.
int ForwardIepgToScheduleList(int band, const char *iepgFile)
{
    HWND list = g_openList;
    if (!list || !IsWindow(list)) return 0;
    // The request lives on the heap because posting returns before the message is handled. The
    // dialog's message procedure frees it; if posting fails, nobody else will, so it is deleted
    // here.
    IepgRequest *request = new IepgRequest{band, iepgFile ? iepgFile : ""};
    if (!PostMessageA(list, kIepgRequest, 0, (LPARAM)request)) delete request;
    return 1;
}

CScheduleListDialog::CScheduleListDialog(CTaskStore *store) : CBaseDlg(IDD), store_(store) {}

CScheduleListDialog::~CScheduleListDialog() = default;

INT_PTR CScheduleListDialog::Run(HWND parent)
{
    // The list view and date classes have to be registered before the dialog is created, or its
    // controls can't be made.
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_LISTVIEW_CLASSES | ICC_DATE_CLASSES};
    InitCommonControlsEx(&icc);
    HINSTANCE module = LibraryModule() ? LibraryModule() : GetModuleHandleA(nullptr);
    return ShowModal(module, parent, 0);
}

// Rows are read, sorted and then filled in, in that order. ready_ is set last, so that messages
// arriving during the setup neither refresh nor lay out a half-built dialog.
void CScheduleListDialog::OnInitDialog()
{
    g_openList = hwnd;
    RECT r;
    GetWindowRect(hwnd, &r);
    // The size from the template becomes the smallest size allowed, so it has to be taken before
    // RestoreWindowRect changes it.
    minimum_ = {r.right - r.left, r.bottom - r.top};

    HWND list = List();
    ListView_SetExtendedListViewStyle(list, LVS_EX_GRIDLINES | LVS_EX_SUBITEMIMAGES |
                                                LVS_EX_HEADERDRAGDROP | LVS_EX_FULLROWSELECT |
                                                LVS_EX_INFOTIP);
    HIMAGELIST images = ImageList_LoadImageA(instance, MAKEINTRESOURCEA(3049), 16, 0,
                                             RGB(255, 0, 255), IMAGE_BITMAP, LR_CREATEDIBSECTION);
    if (images) ListView_SetImageList(list, images, LVSIL_SMALL);
    HICON icon = (HICON)LoadImageA(instance, MAKEINTRESOURCEA(3051), IMAGE_ICON, 16, 16, 0);
    SendDlgItemMessageA(hwnd, 3195, BM_SETIMAGE, IMAGE_ICON, (LPARAM)icon);

    int32_t widths[8] = {}, order[8];
    ReadSettingBinary(kSection, "column", widths, sizeof widths);
    for (int i = 0; i < 8; ++i) {
        std::string title = LoadLibString(kColumnTitles[i]);
        LVCOLUMNA c{};
        c.mask = LVCF_FMT | LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
        c.fmt = kColumnAlign[i];
        // A column without a saved width gets 16 pixels for each byte of its title.
        c.cx = widths[i] > 0 ? widths[i] : 16 * (int)title.size();
        c.pszText = const_cast<char *>(title.c_str());
        c.iSubItem = i;
        SendMessageA(list, LVM_INSERTCOLUMNA, i, (LPARAM)&c);
    }
    // The order array has no defaults, so it is used only when all eight entries were read.
    if (ReadSettingBinary(kSection, "columnOrder", order, sizeof order) == sizeof order)
        ListView_SetColumnOrderArray(list, 8, order);

    sortHistory_ = (DWORD)ReadSettingInt(kSection, "SortItem", 0);
    ListJobs(true);
    ApplySortHistory(&rows_, sortHistory_);
    Fill(-1);
    UpdateClock();
    RestoreWindowRect();
    // The resize just before sent WM_SIZE while ready_ was still false, so the controls are placed
    // by this call.
    Layout();
    ready_ = true;
}

void CScheduleListDialog::RestoreWindowRect()
{
    RECT r, desk;
    GetWindowRect(hwnd, &r);
    GetWindowRect(GetDesktopWindow(), &desk);
    int x = ReadSettingInt(kSection, "xpos", r.left), y = ReadSettingInt(kSection, "ypos", r.top);
    int w = ReadSettingInt(kSection, "width", r.right - r.left);
    int h = ReadSettingInt(kSection, "height", r.bottom - r.top);
    // Right and bottom are corrected before left and top, so the title bar stays reachable even
    // for a window larger than the desktop. With a desktop 1920 wide, x 2500 and width 800 give
    // 1120.
    if (x > desk.right) x = desk.right - w;
    if (y > desk.bottom) y = desk.bottom - h;
    if (x < desk.left) x = desk.left;
    if (y < desk.top) y = desk.top;
    SetWindowPos(hwnd, nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
}

// results counts each answer but the end of the enumeration, including jobs that couldn't be read,
// so it can exceed the number of rows.
std::vector<ScheduleRow> CScheduleListDialog::ReadRows(bool *accessDenied, int *results)
{
    std::vector<ScheduleRow> rows;
    *accessDenied = false;
    *results = 0;
    if (FAILED(store_->OpenEnumeration())) return rows;
    SYSTEMTIME now;
    // The time is taken once, so all rows of one pass work out their next date from the same
    // moment.
    GetLocalTime(&now);
    for (;;) {
        // Zeroed for each job because rows are later compared by the trigger's raw bytes.
        TASK_TRIGGER trigger{};
        std::string comment, paramFile;
        int id = 0;
        TaskItem item;
        HRESULT hr = store_->ReadNextJob(&trigger, &comment, &paramFile, &id, &item, false);
        if (hr == S_FALSE) break;
        ++*results;
        if (hr == S_OK)
            rows.push_back(
                MakeScheduleRow(trigger, comment, paramFile, id, item.enabled != 0, now));
        else if (hr == E_ACCESSDENIED)
            *accessDenied = true;
        else if (hr == E_OUTOFMEMORY || hr == E_INVALIDARG)
            break;
    }
    store_->CloseEnumeration();
    return rows;
}

void CScheduleListDialog::ListJobs(bool accessMessage)
{
    bool denied = false;
    int results = 0;
    rows_ = ReadRows(&denied, &results);
    if (denied && accessMessage)
        ShowUserMessage(hwnd, LoadLibString(32838), MB_OK | MB_ICONEXCLAMATION);
}

// Rebuilds the list view from rows_ and selects the row with the given id, or none for -1. The
// selection goes by id because a row's position changes with sorting and refreshing.
void CScheduleListDialog::Fill(int selectId)
{
    HWND list = List();
    // Drawing is off while the items are replaced, which avoids flicker; the list is then
    // invalidated as a whole to show them.
    SendMessageA(list, WM_SETREDRAW, FALSE, 0);
    ListView_DeleteAllItems(list);
    int select = -1;
    for (size_t i = 0; i < rows_.size(); ++i) {
        const ScheduleRow &row = rows_[i];
        LVITEMA item{};
        item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
        item.iItem = (int)i;
        item.iImage = row.enabled ? 0 : 1;
        item.lParam = row.id;
        item.pszText = const_cast<char *>(row.texts[0].c_str());
        int at = (int)SendMessageA(list, LVM_INSERTITEMA, 0, (LPARAM)&item);
        for (int c = 1; c < 8; ++c) {
            LVITEMA sub{};
            sub.iSubItem = c;
            sub.pszText = const_cast<char *>(row.texts[c].c_str());
            SendMessageA(list, LVM_SETITEMTEXTA, at, (LPARAM)&sub);
        }
        if (row.id == selectId) select = (int)i;
    }
    SendMessageA(list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list, nullptr, TRUE);
    Select(select);
    UpdateButtons();
}

int CScheduleListDialog::SelectedIndex() const
{
    int i = ListView_GetNextItem(List(), -1, LVNI_SELECTED);
    // Callers index rows_ with this value, so an index beyond its end counts as no selection. That
    // can occur while the list view still holds more items than rows_.
    return i >= 0 && i < (int)rows_.size() ? i : -1;
}

void CScheduleListDialog::Select(int index)
{
    HWND list = List();
    // Index -1 addresses all items, so the old selection is cleared first; a negative index stops
    // there.
    ListView_SetItemState(list, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    if (index >= 0) {
        ListView_SetItemState(list, index, LVIS_SELECTED | LVIS_FOCUSED,
                              LVIS_SELECTED | LVIS_FOCUSED);
        ListView_EnsureVisible(list, index, FALSE);
    }
}

void CScheduleListDialog::UpdateButtons()
{
    int i = SelectedIndex();
    EnableWindow(GetDlgItem(hwnd, 3030), i >= 0);
    EnableWindow(GetDlgItem(hwnd, 3031), i >= 0);
    // Editing needs a parameter file, while deleting and properties work on the job alone.
    EnableWindow(GetDlgItem(hwnd, 3070), i >= 0 && !rows_[i].paramFile.empty());
}

void CScheduleListDialog::UpdateClock()
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    SetDlgItemTextA(hwnd, 3032, Format(32814, now.wYear, now.wMonth, now.wDay).c_str());
    SetDlgItemTextA(hwnd, 3033, Format(32815, now.wHour, now.wMinute).c_str());
}

void CScheduleListDialog::Refresh()
{
    if (!ready_) return;
    UpdateClock();
    // The clock goes on while a sheet is open, but the rows must stay: Add, Edit and Property
    // still use an index or a reference into rows_, and timer messages arrive during their modal
    // loops.
    if (busy_) return;
    bool denied = false;
    int results = 0;
    std::vector<ScheduleRow> fresh = ReadRows(&denied, &results);
    // rows_ is sorted and the fresh rows are in the store's order, so each is searched for and not
    // compared by position. Next dates are part of the texts, so the passing of time alone can
    // cause a refill.
    bool same = results == (int)rows_.size();
    for (size_t i = 0; same && i < fresh.size(); ++i)
        same = std::find(rows_.begin(), rows_.end(), fresh[i]) != rows_.end();
    if (same) return;
    int selected = SelectedIndex();
    int selectId = selected >= 0 ? rows_[selected].id : -1;
    rows_ = std::move(fresh);
    ApplySortHistory(&rows_, sortHistory_);
    Fill(selectId);
}

// The name stored in the parameter file comes first; without one it is built from the id. When
// this name fails, Delete and Property try the name built with 2.
std::wstring CScheduleListDialog::JobNameOf(const ScheduleRow &row) const
{
    std::string name = row.paramFile.empty() ? "" : ReadJobName(row.paramFile.c_str());
    if (name.empty()) return store_->JobName(1, row.id, true);
    return store_->ToWide(name);
}

void CScheduleListDialog::Add(int band, const char *iepgFile)
{
    // A request arriving while this dialog's sheet is open only brings the sheet forward.
    if (adding_) {
        CScheduleAddSheet::BringOpenSheetForward();
        return;
    }
    adding_ = true;
    busy_ = true;
    {
        std::unique_ptr<CScheduleAddSheet> sheet(
            iepgFile ? new CScheduleAddSheet(store_, iepgFile, hwnd)
                     : new CScheduleAddSheet(store_, hwnd, -1, nullptr));
        sheet->SetBand(band);
        int result = sheet->RunSheet();
        if (result != IDCANCEL) {
            HCURSOR old = SetCursor(LoadCursor(nullptr, IDC_WAIT));
            SYSTEMTIME now;
            GetLocalTime(&now);
            // The new row is built from what the sheet holds, so the store needn't be read again.
            rows_.push_back(MakeScheduleRow(sheet->trigger, sheet->ChannelTitle(), sheet->paramFile,
                                            sheet->id, true, now));
            ApplySortHistory(&rows_, sortHistory_);
            Fill(sheet->id);
            SetCursor(old);
        }
    }
    busy_ = false;
    adding_ = false;
}

void CScheduleListDialog::Delete()
{
    int i = SelectedIndex();
    if (i < 0) {
        ShowUserMessage(hwnd, LoadLibString(32804), MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    const ScheduleRow row = rows_[i];
    HRESULT first = store_->DeleteJob(JobNameOf(row));
    HRESULT second = S_OK;
    // The second name is tried only after the first failed. If both fail, the first error is the
    // one shown.
    if (FAILED(first)) second = store_->DeleteJob(store_->JobName(2, row.id, true));
    if (FAILED(first) && FAILED(second)) {
        // Nothing was deleted: say so and keep the row.
        ShowUserMessage(hwnd, SystemErrorText((DWORD)first), MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    // Only a parameter file of the schedule folder is ours to delete; the job is gone either way.
    if (IsScheduleFolderFile(row.paramFile) && !DeleteFileA(row.paramFile.c_str()) &&
        GetLastError() != ERROR_FILE_NOT_FOUND)
        ShowUserMessage(hwnd, SystemErrorText(GetLastError()), MB_OK | MB_ICONEXCLAMATION);
    rows_.erase(rows_.begin() + i);
    Fill(-1);
    // The row that moved up into the freed place is selected, or the new last one: deleting index
    // 2 of three rows selects 1. An empty list gives -1, which selects nothing.
    Select(std::min(i, (int)rows_.size() - 1));
    UpdateButtons();
}

void CScheduleListDialog::Edit()
{
    int i = SelectedIndex();
    if (i < 0) {
        ShowUserMessage(hwnd, LoadLibString(32804), MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    // A reference into rows_, which stays valid during the sheet because busy_ keeps Refresh from
    // replacing the rows.
    const std::string &file = rows_[i].paramFile;
    if (file.empty() || !FileExistsA(file)) {
        ShowUserMessage(hwnd, LoadLibString(32820), MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    busy_ = true;
    {
        CScheduleAddSheet sheet(store_, hwnd, rows_[i].id, file.c_str());
        sheet.RunSheet();
    }
    busy_ = false;
    // The sheet's result isn't needed, as the store is reread and shows what changed. This works
    // only once busy_ is false again.
    Refresh();
}

void CScheduleListDialog::Property()
{
    int i = SelectedIndex();
    if (i < 0) {
        ShowUserMessage(hwnd, LoadLibString(32804), MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    ShowUserMessage(hwnd, LoadLibString(32831), MB_OK | MB_ICONINFORMATION);
    busy_ = true;
    ScheduleRow row = rows_[i];
    // Copies are edited, so a failed or refused edit leaves the row as it was.
    TASK_TRIGGER trigger = row.trigger;
    std::string comment = row.texts[0];
    HRESULT hr = store_->EditJobProperties(hwnd, &trigger, &comment, JobNameOf(row));
    if (FAILED(hr)) {
        std::wstring second = store_->JobName(2, row.id, true);
        hr = store_->EditJobProperties(hwnd, &trigger, &comment, second);
        if (FAILED(hr)) {
            ShowUserMessage(hwnd, LoadLibString(32820), MB_OK | MB_ICONEXCLAMATION);
            busy_ = false;
            return;
        }
        // The job was found under the second name, so that name is written to the file and
        // JobNameOf finds the job directly next time.
        if (!row.paramFile.empty())
            WriteJobName(row.paramFile.c_str(), store_->ToNarrow(second).c_str());
    }
    SYSTEMTIME now;
    GetLocalTime(&now);
    // The row is rebuilt in place and not sorted again, so it stays where the user sees it. The
    // enabled state is carried over from before the edit.
    rows_[i] = MakeScheduleRow(trigger, comment, row.paramFile, row.id, row.enabled, now);
    Fill(row.id);
    busy_ = false;
}

// The owning dialog is kept in the window's user data, so that its calendar_ can be cleared when
// the calendar goes. ShowCalendar then creates a new one and doesn't use a dead handle.
INT_PTR CALLBACK CalendarProc(HWND dlg, UINT message, WPARAM, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG: SetWindowLongPtrA(dlg, DWLP_USER, lParam); return TRUE;
    case WM_CLOSE: DestroyWindow(dlg); return TRUE;
    case WM_DESTROY:
        if (auto *owner = (CScheduleListDialog *)GetWindowLongPtrA(dlg, DWLP_USER))
            owner->calendar_ = nullptr;
        return TRUE;
    }
    return FALSE;
}

void CScheduleListDialog::ShowCalendar()
{
    if (!calendar_) {
        calendar_ = CreateDialogParamA(instance, MAKEINTRESOURCEA(3050), hwnd, CalendarProc,
                                       (LPARAM)this);
    }
    if (calendar_) ShowWindow(calendar_, SW_SHOW);
}

// Saves column widths, column order and sort history while the list view still exists. Leaving
// through IDCANCEL skips this; the window's position and size are saved in OnDestroy either way.
void CScheduleListDialog::Close()
{
    g_openList = nullptr;
    HWND list = List();
    int32_t widths[8], order[8];
    for (int i = 0; i < 8; ++i) widths[i] = ListView_GetColumnWidth(list, i);
    WriteSettingBinary(kSection, "column", widths, sizeof widths);
    if (ListView_GetColumnOrderArray(list, 8, order))
        WriteSettingBinary(kSection, "columnOrder", order, sizeof order);
    WriteSettingInt(kSection, "SortItem", (int)sortHistory_);
    EndDialog(hwnd, IDOK);
}

void CScheduleListDialog::Layout()
{
    RECT client;
    GetClientRect(hwnd, &client);
    int w = client.right, h = client.bottom;
    // Leaves 10 pixels at each side and 40 above and below: a client area of 600 by 400 gives a
    // list of 580 by 320. Very small windows give 0 and not a negative size.
    MoveWindow(List(), 10, 40, std::max(0, w - 20), std::max(0, h - 80), TRUE);
    int x = 10;
    // The order of the ids is the order from left to right; each button keeps its size, and the
    // next one starts 10 pixels after it.
    for (int id : {3029, 3030, 3070, 3031}) {
        RECT b;
        HWND button = GetDlgItem(hwnd, id);
        GetWindowRect(button, &b);
        int bw = b.right - b.left, bh = b.bottom - b.top;
        MoveWindow(button, x, h - 10 - bh, bw, bh, TRUE);
        x += bw + 10;
    }
    RECT b;
    HWND close = GetDlgItem(hwnd, IDOK);
    GetWindowRect(close, &b);
    int bw = b.right - b.left, bh = b.bottom - b.top;
    MoveWindow(close, w - 10 - bw, h - 10 - bh, bw, bh, TRUE);
}

void CScheduleListDialog::OnDestroy()
{
    // Cleared first, so that later messages neither refresh the rows nor lay out controls during
    // the teardown.
    ready_ = false;
    g_openList = nullptr;
    KillTimer(hwnd, kTimerId);
    rows_.clear();
    RECT r;
    GetWindowRect(hwnd, &r);
    WriteSettingInt(kSection, "xpos", r.left);
    WriteSettingInt(kSection, "ypos", r.top);
    WriteSettingInt(kSection, "width", r.right - r.left);
    WriteSettingInt(kSection, "height", r.bottom - r.top);
}

void CScheduleListDialog::OnCommand(UINT id, UINT)
{
    switch (id) {
    case 3029: Add(-1, nullptr); break;
    case 3030: Delete(); break;
    case 3070: Edit(); break;
    case 3031: Property(); break;
    case 3195: ShowCalendar(); break;
    case IDOK: Close(); break;
    case IDCANCEL:
        g_openList = nullptr;
        EndDialog(hwnd, IDCANCEL);
        break;
    default: break;
    }
}

void CScheduleListDialog::OnNotify(UINT controlId, NMHDR *header)
{
    if (controlId != 3028) return;
    switch (header->code) {
    case LVN_COLUMNCLICK: {
        int column = ((NMLISTVIEW *)header)->iSubItem;
        int selected = SelectedIndex();
        int selectId = selected >= 0 ? rows_[selected].id : -1;
        sortHistory_ = PushSortKey(sortHistory_, column);
        // Only the new key is applied: the rows are already in the order of the earlier ones, and
        // the stable sort keeps that among equals.
        SortByKey(&rows_, (BYTE)sortHistory_);
        Fill(selectId);
        break;
    }
    case LVN_ITEMCHANGED: UpdateButtons(); break;
    case LVN_KEYDOWN:
        switch (((NMLVKEYDOWN *)header)->wVKey) {
        case VK_RETURN: Edit(); break;
        case VK_DELETE:
            // The key asks first, while the button deletes at once.
            if (ShowUserMessage(hwnd, LoadLibString(32958), MB_YESNO | MB_ICONQUESTION) == IDYES)
                Delete();
            break;
        case VK_F5: Refresh(); break;
        }
        break;
    case NM_RETURN: Edit(); break;
    case NM_DBLCLK:
        // A negative value means the key is held down.
        if (GetKeyState(VK_CONTROL) < 0)
            Property();
        else
            Edit();
        break;
    case NM_SETFOCUS: Refresh(); break;
    }
}

INT_PTR CScheduleListDialog::DialogProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_TIMER:
        if (wParam == kTimerId) Refresh();
        return TRUE;
    case kIepgRequest: {
        // Takes over the request that ForwardIepgToScheduleList allocated, so it is freed even
        // when Add returns early.
        std::unique_ptr<IepgRequest> request((IepgRequest *)lParam);
        if (request) Add(request->band, request->file.c_str());
        return TRUE;
    }
    case WM_SHOWWINDOW:
        // The timer runs only while the dialog is shown.
        if (wParam)
            SetTimer(hwnd, kTimerId, kRefreshMs, nullptr);
        else
            KillTimer(hwnd, kTimerId);
        break;
    case WM_ACTIVATE:
        if (LOWORD(wParam) != WA_INACTIVE) Refresh();
        return FALSE;
    case WM_SIZE:
        // Sizes sent during creation come before the controls are ready and are skipped.
        if (ready_) Layout();
        return TRUE;
    case WM_SIZING: {
        RECT *r = (RECT *)lParam;
        if (r->right - r->left < minimum_.cx) {
            // The edge being dragged is the one held back, so the opposite edge doesn't move. With
            // a minimum of 500, dragging the left edge to a width of 450 puts left at right - 500.
            // Windows uses the changed rectangle because TRUE is returned.
            if (wParam == WMSZ_LEFT || wParam == WMSZ_TOPLEFT || wParam == WMSZ_BOTTOMLEFT)
                r->left = r->right - minimum_.cx;
            else
                r->right = r->left + minimum_.cx;
        }
        if (r->bottom - r->top < minimum_.cy) {
            if (wParam == WMSZ_TOP || wParam == WMSZ_TOPLEFT || wParam == WMSZ_TOPRIGHT)
                r->top = r->bottom - minimum_.cy;
            else
                r->bottom = r->top + minimum_.cy;
        }
        return TRUE;
    }
    }
    return CBaseDlg::DialogProc(message, wParam, lParam);
}

}  // namespace brakel
