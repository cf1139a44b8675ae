// The schedule-add sheet: its modes, page order, the finish that stores the item as a parameter
// file and a job, and the iEPG and Confirm pages.
#include "scheduleadd.h"
#include "TextHelpers.h"
#include "channeltable.h"
#include "libstate.h"
#include "overlap.h"
#include "strings.h"
#include "userio.h"
#include <commctrl.h>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace brakel {

namespace {

// Creates or changes one scheduled item, held as a parameter file plus a job in the task store. A
// constructor reserves an id or reads the existing job, then Build adds the pages; RunSheet
// prepares the file, runs the sheet and hands an accepted outcome to Finish, which stores the job.
// The pages share the sheet's trigger, item and paramFile, so a later page sees what an earlier
// one set. A reserved id stays with the sheet until CreateJob succeeds, and cancelling gives it
// back together with the file. The time rules work on 100 ns ticks and touch no window.
HINSTANCE Resources()
{
    return LibraryModule() ? LibraryModule() : GetModuleHandleA(nullptr);
}

HWND g_openSheet = nullptr;             // the open sheet's window (one at a time)
// SheetProc receives only a window handle, so it finds its sheet through this pointer.
// OnInitDialog sets it and the destructor clears it.
CScheduleAddSheet *g_sheetObject = nullptr;

const ULONGLONG kDayTicks = kMinuteTicks * 60 * 24;

SYSTEMTIME DateOnly(WORD year, WORD month, WORD day)
{
    SYSTEMTIME t{};
    t.wYear = year, t.wMonth = month, t.wDay = day;
    return t;
}

// The trigger's first start as ticks. DateOnly leaves seconds and milliseconds at zero, so
// differences between two starts are whole minutes.
ULONGLONG TriggerStart(const TASK_TRIGGER &t)
{
    SYSTEMTIME s = DateOnly(t.wBeginYear, t.wBeginMonth, t.wBeginDay);
    s.wHour = t.wStartHour, s.wMinute = t.wStartMinute;
    return TimeToTicks(s);
}

bool IsNtPlatform()
{
    OSVERSIONINFOA vi{};
    // GetVersionExA needs the structure size filled in beforehand and fails without it.
    vi.dwOSVersionInfoSize = sizeof vi;
    GetVersionExA(&vi);
    return vi.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

}  // namespace

std::string TextWith1(UINT id, const std::string &arg)
{
    std::string text = LoadLibString(id);
    size_t at = text.find("%1");
    // Replaces only the first %1, and a text without one comes back unchanged. A %1 inside arg is
    // not expanded again.
    if (at != std::string::npos) text.replace(at, 2, arg);
    return text;
}

std::string TextPrintf(const char *format, ...)
{
    char buffer[1024];
    va_list args;
    va_start(args, format);
    _vsnprintf(buffer, sizeof buffer - 1, format, args);
    va_end(args);
    // _vsnprintf writes no terminator when the text fills the space it was given, so the last byte
    // is set here. Longer texts are cut to 1023 characters.
    buffer[sizeof buffer - 1] = 0;
    return buffer;
}

// ---- Rules --------------------------------------------------------------------------------

ULONGLONG TimeToTicks(const SYSTEMTIME &t)
{
    SYSTEMTIME c = t;
    c.wDayOfWeek = 0;
    FILETIME f;
    // 0 doubles as the mark for an invalid date, such as the all-zero date of a trigger without an
    // end. ItemTimeNotPassed relies on this.
    if (!SystemTimeToFileTime(&c, &f)) return 0;
    return ((ULONGLONG)f.dwHighDateTime << 32) | f.dwLowDateTime;
}

SYSTEMTIME TicksToTime(ULONGLONG ticks)
{
    FILETIME f{(DWORD)ticks, (DWORD)(ticks >> 32)};
    SYSTEMTIME t{};
    FileTimeToSystemTime(&f, &t);
    return t;
}

// Works on ticks so that the calendar handles midnight, month and year borders. With p = 10, a
// start at 00:05 on 1 March moves to 23:55 on the last day of February.
void ApplyPrepareTime(TASK_TRIGGER *t, int p)
{
    ULONGLONG start = TriggerStart(*t);
    SYSTEMTIME before = TicksToTime(start);
    SYSTEMTIME after = TicksToTime(start - (ULONGLONG)p * kMinuteTicks);
    // The weekday mask must follow the start when it lands on another date. Each day bit moves
    // down by one, and Sunday, the lowest bit, wraps round to Saturday: Monday 0x02 becomes 0x01,
    // Sunday 0x01 becomes 0x40.
    if (after.wDay != before.wDay && t->TriggerType == TASK_TIME_TRIGGER_WEEKLY) {
        WORD days = t->Type.Weekly.rgfDaysOfTheWeek & 0x7F;
        t->Type.Weekly.rgfDaysOfTheWeek =
            (WORD)(((days >> 1) | ((days & TASK_SUNDAY) ? TASK_SATURDAY : 0)) & 0x7F);
    }
    t->wBeginYear = after.wYear, t->wBeginMonth = after.wMonth, t->wBeginDay = after.wDay;
    t->wStartHour = after.wHour, t->wStartMinute = after.wMinute;
    // The start moved back by p, so the duration grows by p to keep the end where it was.
    t->MinutesDuration += p;
}

// Reverses ApplyPrepareTime by comparing the job's start with the start kept in the file. For a
// job at 23:55 and a file start of 0:05, the hour counts as 24 and the result is 5 + 60 * (24 -
// 23) - 55 = 10.
int PrepareMinutesOf(const TASK_TRIGGER &t, int startHour, int startMinute)
{
    if (startHour == 0 && t.wStartHour != 0) startHour = 24;
    return startMinute + 60 * (startHour - t.wStartHour) - t.wStartMinute;
}

bool ItemTimeNotPassed(const TASK_TRIGGER &t, int startHour, int startMinute, int duration,
                       const SYSTEMTIME &now)
{
    bool repeating =
        t.TriggerType == TASK_TIME_TRIGGER_DAILY || t.TriggerType == TASK_TIME_TRIGGER_WEEKLY;
    if (repeating && !(t.rgFlags & TASK_TRIGGER_FLAG_HAS_END_DATE)) return true;
    ULONGLONG end = TimeToTicks(DateOnly(t.wEndYear, t.wEndMonth, t.wEndDay));
    // A trigger without a valid end date yields 0 ticks and is treated as passed.
    if (end == 0) return false;
    // The minutes are added to midnight of the end date and may run past that day: 23:30 with a
    // duration of 60 gives 1470 minutes, which is 00:30 on the next day.
    end += ((ULONGLONG)startHour * 60 + startMinute + duration) * kMinuteTicks;
    return end > TimeToTicks(now);
}

// Expects a trigger whose start already includes the prepare time, which is why Finish calls it
// after ApplyPrepareTime. Trigger types other than once, daily and weekly give false.
bool ItemRunningNow(const TASK_TRIGGER &t, int d, int p, const SYSTEMTIME &now)
{
    ULONGLONG n = TimeToTicks(now), start = TriggerStart(t);
    if (t.TriggerType == TASK_TIME_TRIGGER_DAILY || t.TriggerType == TASK_TIME_TRIGGER_WEEKLY) {
        // wDayOfWeek counts from Sunday as 0, which matches the bit order of the trigger's day
        // mask: Monday is 1 and selects 0x02.
        if (t.TriggerType == TASK_TIME_TRIGGER_WEEKLY &&
            !(t.Type.Weekly.rgfDaysOfTheWeek & (1 << now.wDayOfWeek)))
            return false;
        // Once the first start is past, a repeating item is judged by today's start at the same
        // time of day. A first start still in the future is kept and gives false below.
        if (start < n) {
            SYSTEMTIME today = DateOnly(now.wYear, now.wMonth, now.wDay);
            today.wHour = t.wStartHour, today.wMinute = t.wStartMinute;
            start = TimeToTicks(today);
        }
    } else if (t.TriggerType != TASK_TIME_TRIGGER_ONCE) {
        return false;
    }
    if (start >= n) return false;
    // With d = 60 and p = 10 an item due at 20:00 starts at 19:50. At 20:59 it has run 69 minutes
    // and still counts as running; at 21:00 it has run 70 and does not.
    return (n - start) / kMinuteTicks < (ULONGLONG)(d + p);
}

// Letters of either case and either width end up as full-width capitals, so spellings that differ
// only in case or width compare equal. For example 'a' and 'A' both become U+FF21. Characters not
// handled below pass through unchanged.
bool NormaliseStationName(const std::string &station, std::string *out)
{
    wchar_t wide[257];
    // The buffer takes 256 wide characters. An empty or longer name makes the conversion return 0,
    // and the function then fails without touching *out.
    int n = MultiByteToWideChar(CP_ACP, 0, station.c_str(), (int)station.size(), wide, 256);
    if (n <= 0) return false;
    for (int i = 0; i < n; ++i) {
        wchar_t &c = wide[i];
        if (c >= L'a' && c <= L'z')
            c = (wchar_t)(0xFF21 + (c - L'a'));
        else if (c >= L'A' && c <= L'Z')
            c = (wchar_t)(0xFF21 + (c - L'A'));
        else if (c >= 0xFF41 && c <= 0xFF5A)
            c = (wchar_t)(c - 0x20);
        else if (c >= L'0' && c <= L'9')
            c = (wchar_t)(0xFF10 + (c - L'0'));
        else if (c == L'+')
            c = 0xFF0B;
        else if (c == L'-')
            c = 0xFF0D;
        else if (c == L'=')
            c = 0xFF1D;
        else if (c == L'/')
            c = 0xFF0F;
        else if (c == L'_')
            c = 0xFF3F;
    }
    char narrow[1024];
    int m = WideCharToMultiByte(CP_ACP, 0, wide, n, narrow, sizeof narrow - 1, nullptr, nullptr);
    if (m <= 0) return false;
    out->assign(narrow, m);
    return true;
}

int DurationBetween(const SYSTEMTIME &start, const SYSTEMTIME &end)
{
    int s = start.wHour * 60 + start.wMinute, e = end.wHour * 60 + end.wMinute;
    // An end at or before the start is taken to be on the next day: 23:30 to 00:15 gives 1440 -
    // (1410 - 15) = 45.
    return e > s ? e - s : 24 * 60 - (s - e);
}

unsigned PossibleMinutes(ULONGLONG freeBytes, unsigned video, unsigned audio)
{
    // The fixed 200000 is added on top of both rates and also keeps the divisor above zero.
    ULONGLONG rate = (ULONGLONG)video + audio + 200000;
    // Minutes are bytes * 8 / rate / 60, a division by 7.5; dividing by 8 gives a slightly lower
    // figure. With 4,700,000,000 bytes and a summed rate of 4,400,000 this is 1068 / 8 = 133.
    ULONGLONG minutes = freeBytes / rate / 8;
    return minutes > 0xFFFFFFFFull ? 0xFFFFFFFFu : (unsigned)minutes;
}

// Runs the checks in order and stops at the first that fails. The name is rewritten in place
// before the folder checks, so a caller may see the cleaned name even when the result is false. An
// empty name fails without a message.
bool CheckOutputFileName(std::string *name, bool checkExisting, bool overwrite, AskUser ask,
                         void *context)
{
    std::string &s = *name;
    if (s.empty()) return false;
    if (s.size() >= 260) {
        ask(context, LoadLibString(32834), MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    // The search for a colon starts at index 2, so the one after a drive letter passes and any
    // later one is refused.
    if (s.find(':', 2) != std::string::npos || s.find_first_of(",;*?<>|") != std::string::npos) {
        ask(context, LoadLibString(32833), MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    std::string clean;
    for (char c : s) {
        // Forward slashes become backslashes first, so that mixed runs such as "/\" also shrink to
        // a single backslash.
        if (c == '/') c = '\\';
        if (c == '\\' && !clean.empty() && clean.back() == '\\') continue;
        clean += c;
    }
    s = clean;
    size_t slash = FindLastOf(s, "\\");
    std::string folder = slash == std::string::npos ? "" : s.substr(0, slash);
    // Only paths on a drive letter are accepted. A name without a folder, or one beginning with a
    // backslash, ends here with a message.
    bool drive = folder.size() >= 2 && isalpha((unsigned char)folder[0]) && folder[1] == ':';
    if (!drive) {
        ask(context, TextWith1(32795, folder), MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    // A folder of two characters is the bare drive, as in "C:\a.mpg", and needs no creating.
    if (folder.size() > 2 && GetFileAttributesA(folder.c_str()) == INVALID_FILE_ATTRIBUTES) {
        if (ask(context, TextWith1(32796, folder), MB_YESNO | MB_ICONQUESTION) != IDYES) return false;
        // Creates missing levels from the top down, because CreateDirectoryA makes only the last
        // level of a path. For "C:\a\b" it stops at index 4 for "C:\a" and at index 6 for
        // "C:\a\b". Starting at 3 skips the drive and its backslash.
        for (size_t at = 3; at <= folder.size(); ++at) {
            if (at != folder.size() && folder[at] != '\\') continue;
            std::string part = folder.substr(0, at);
            if (GetFileAttributesA(part.c_str()) != INVALID_FILE_ATTRIBUTES) continue;
            if (!CreateDirectoryA(part.c_str(), nullptr)) {
                ask(context, TextWith1(32797, part), MB_OK | MB_ICONEXCLAMATION);
                return false;
            }
        }
    }
    // Reached only with a usable folder. The question about an existing file is left out when the
    // caller has already chosen to overwrite.
    if (checkExisting && !overwrite && FileExistsA(s) &&
        ask(context, LoadLibString(32799), MB_YESNO | MB_ICONQUESTION) != IDYES)
        return false;
    return true;
}

// ---- Page base ----------------------------------------------------------------------------

CScheduleAddPage::CScheduleAddPage(WORD templateId, CScheduleAddSheet *sheet)
    : CBasePropPage(templateId, Resources()), owner_(sheet)
{}

bool CScheduleAddPage::Wizard() const
{
    return owner_ && owner_->newItem;
}

// Wizard buttons exist only for new items, so on the property sheet of a changed item this does
// nothing.
void CScheduleAddPage::SetButtons(DWORD flags)
{
    if (Wizard()) PropSheet_SetWizButtons(GetParent(hwnd), flags);
}

int CScheduleAddPage::Ask(const std::string &text, UINT type)
{
    return ShowUserMessage(hwnd, text, type);
}

// Turns the sheet's notifications into the virtual methods that pages override. Anything sent by
// another window, such as a date picker on the page, goes to OnControlNotify.
void CScheduleAddPage::OnNotify(UINT controlId, NMHDR *header)
{
    if (header->hwndFrom != GetParent(hwnd)) {
        OnControlNotify(controlId, header);
        return;
    }
    switch (header->code) {
    case PSN_SETACTIVE: SetMessageResult(OnSetActive()); break;
    // The sheet reads TRUE as a refusal for PSN_KILLACTIVE and PSN_WIZFINISH, the reverse of what
    // OnLeave and OnWizardFinish return, so both results are inverted.
    case PSN_KILLACTIVE: SetMessageResult(OnLeave() ? FALSE : TRUE); break;
    case PSN_WIZNEXT: SetMessageResult(OnWizardNext()); break;
    case PSN_WIZBACK: SetMessageResult(OnWizardBack()); break;
    case PSN_WIZFINISH: SetMessageResult(OnWizardFinish() ? FALSE : TRUE); break;
    case PSN_APPLY:
        SetMessageResult(OnApplyChanges() ? PSNRET_NOERROR : PSNRET_INVALID_NOCHANGEPAGE);
        break;
    case PSN_QUERYCANCEL: SetMessageResult(FALSE); break;
    }
}

// ---- iEPG page ----------------------------------------------------------------------------

void CScheduleAddIepg::OnInitDialog()
{
    const CIepgParser *p = Owner().Iepg();
    if (!p) return;
    SetDlgItemTextA(hwnd, 3200, p->GetStation().c_str());
    SetDlgItemTextA(hwnd, 3201, p->GetYear().c_str());
    SetDlgItemTextA(hwnd, 3202, p->GetMonth().c_str());
    SetDlgItemTextA(hwnd, 3203, p->GetDate().c_str());
    SetDlgItemTextA(hwnd, 3204, p->GetStart().c_str());
    SetDlgItemTextA(hwnd, 3205, p->GetEnd().c_str());
    SetDlgItemTextA(hwnd, 3206, p->GetTitle().c_str());
    SetDlgItemTextA(hwnd, 3207, p->GetSubtitle().c_str());
    std::string body = p->GetBody();
    // The edit shows lines broken by CR LF.
    std::string text;
    for (size_t i = 0; i < body.size(); ++i) {
        // A line feed that already follows a carriage return is left alone, so text with CR LF
        // does not get a second CR.
        if (body[i] == '\n' && (i == 0 || body[i - 1] != '\r')) text += '\r';
        text += body[i];
    }
    SetDlgItemTextA(hwnd, 3208, text.c_str());
    ShowWindow(GetDlgItem(hwnd, 3208), body.empty() ? SW_HIDE : SW_SHOW);
    SetDlgItemTextA(hwnd, 3209, p->GetVersion().c_str());
    HWND add = GetDlgItem(hwnd, 3210);
    SendMessageA(add, CB_ADDSTRING, 0, (LPARAM)LoadLibString(33016).c_str());
    // The list index is the value handed on by OnWizardNext: entry 0 is the separate first text
    // and entry i shows 5 * i, up to 60.
    for (int i = 1; i <= 12; ++i)
        SendMessageA(add, CB_ADDSTRING, 0, (LPARAM)TextPrintf(LoadLibString(33017).c_str(), 5 * i).c_str());
    SendMessageA(add, CB_SETCURSEL, 0, 0);
    CheckDlgButton(hwnd, 3211, Owner().showDatePage ? BST_CHECKED : BST_UNCHECKED);
}

LONG_PTR CScheduleAddIepg::OnSetActive()
{
    const CIepgParser *p = Owner().Iepg();
    if (p && p->GetError()) {
        Ask(SystemErrorText(p->GetError()), MB_OK | MB_ICONEXCLAMATION);
        // A file that could not be read still shows its page, but with no button to go on.
        SetButtons(0);
    } else {
        SetButtons(PSWIZB_NEXT);
    }
    return 0;
}

// Fills the parameter file and the trigger from the iEPG data, then checks the result. The sheet's
// showDatePage changes only after all checks have passed.
LONG_PTR CScheduleAddIepg::OnWizardNext()
{
    CScheduleAddSheet &s = Owner();
    const CIepgParser *p = s.Iepg();
    if (!p) return -1;
    int duration = 0;
    p->GetStartAndDuration(&duration);
    if (duration == 0) {
        Ask(LoadLibString(32789), MB_OK | MB_ICONEXCLAMATION);
        return -1;
    }
    int add = (int)SendDlgItemMessageA(hwnd, 3210, CB_GETCURSEL, 0, 0);
    if (add < 0) add = 0;
    // Works on a copy so that a failed ApplyIepgToItem leaves the sheet's trigger as it was.
    TASK_TRIGGER trigger = s.trigger;
    std::string job = s.store->JobNameA(1, s.id, true);
    if (!ApplyIepgToItem(*p, add, s.paramFile.c_str(), job.c_str(), &trigger)) {
        Ask(LoadLibString(32789), MB_OK | MB_ICONEXCLAMATION);
        return -1;
    }
    s.trigger = trigger;
    s.durationMinutes = ReadDuration(s.paramFile.c_str());
    bool check = IsDlgButtonChecked(hwnd, 3211) == BST_CHECKED;
    SYSTEMTIME now;
    GetLocalTime(&now);
    // With the box ticked, the test for a passed time is left out here; Finish makes the same test
    // before storing.
    if (!check &&
        !ItemTimeNotPassed(trigger, ReadStartHour(s.paramFile.c_str()),
                           ReadStartMinute(s.paramFile.c_str()), s.durationMinutes, now)) {
        Ask(LoadLibString(32794), MB_OK | MB_ICONEXCLAMATION);
        return -1;
    }
    std::string other;
    // FindOverlappingJob returns 0 when it has found a job in the way, whose name goes into the
    // question. Any answer but Yes stays on this page.
    if (FindOverlappingJob(*s.store, trigger, &other) == 0 &&
        Ask(TextWith1(32819, other), MB_YESNO | MB_ICONQUESTION) != IDYES)
        return -1;
    s.showDatePage = check;
    return 0;
}

// ---- Confirm page -------------------------------------------------------------------------

LONG_PTR CScheduleAddConfirm::OnSetActive()
{
    CScheduleAddSheet &s = Owner();
    SetButtons(PSWIZB_BACK | PSWIZB_FINISH);
    HWND list = GetDlgItem(hwnd, 3027);
    SendMessageA(list, LB_RESETCONTENT, 0, 0);
    const char *file = s.paramFile.c_str();
    auto line = [list](const std::string &text) {
        SendMessageA(list, LB_ADDSTRING, 0, (LPARAM)text.c_str());
    };
    const std::string rule(20, '-');
    line(LoadLibString(32885));
    line(rule);
    char value[300] = "";
    GetPrivateProfileStringA("TV", "job_name", "", value, sizeof value, file);
    line(LoadLibString(32886) + value);
    line(LoadLibString(32887) + ReadProgramTitle(file));
    line(TextPrintf(LoadLibString(32888).c_str(), ReadStartHour(file), ReadStartMinute(file)));
    int duration = ReadDuration(file);
    line(TextPrintf(LoadLibString(32889).c_str(), duration / 60, duration % 60));
    line(rule);
    static const char *const kKinds[] = {"COMPOSITE", "S-VIDEO", "TV", "CATV"};
    int input = s.item.input;
    line(LoadLibString(32890) + (input >= 0 && input <= 3 ? kKinds[input] : "Unknown"));
    line(TextPrintf(LoadLibString(32891).c_str(), s.channelNumber));
    int audio = s.item.audio;
    line(audio >= 0 && audio <= 3 ? LoadLibString(32892 + audio) : std::string("Unknown"));
    line(LoadLibString(s.item.mute ? 32897 : 32898));
    static const UINT kTypes[] = {32899, 32900, 32901, 32919, 32963};
    line(s.taskType >= 0 && s.taskType <= 4 ? LoadLibString(kTypes[s.taskType])
                                            : std::string("Unknown"));
    line(rule);
    std::string widest;
    // Output names, quality and album appear only for task types 0 and 4, the same ones for which
    // a changed item gets an Output page.
    if (s.taskType == 0 || s.taskType == 4) {
        int kind = ReadKind(file), stream = ReadStream(file);
        // Kinds 1 and 3 have separate names for video and audio: stream 0 lists audio, 1 video and
        // 2 both. Other kinds have one "mpeg" name.
        if (kind == 1 || kind == 3) {
            if (stream == 1 || stream == 2)
                line(widest = TextPrintf(LoadLibString(32904).c_str(), ReadOutputName(file, "video").c_str()));
            if (stream == 0 || stream == 2) {
                std::string a = TextPrintf(LoadLibString(32903).c_str(), ReadOutputName(file, "audio").c_str());
                if (a.size() > widest.size()) widest = a;
                line(a);
            }
        } else {
            line(widest = TextPrintf(LoadLibString(32902).c_str(), ReadOutputName(file, "mpeg").c_str()));
        }
        line(LoadLibString(s.item.overlay ? 32905 : 32906));
        CScheduleAddOutput *output = s.OutputPage();
        line(TextPrintf(LoadLibString(32907).c_str(), output ? output->QualityLabel().c_str() : ""));
        line(LoadLibString(output && output->HasAlbum() ? 32908 : 32909));
        if (ReadVantrelFlag(file)) line(LoadLibString(32910));
    }
    // A list box does not work out its own horizontal scroll range. The longest file line, chosen
    // by character count, is measured in the list's own font; without selecting that font the
    // width would be for the default one.
    if (!widest.empty()) {
        HDC dc = GetDC(list);
        HFONT old = (HFONT)SelectObject(dc, (HFONT)SendMessageA(list, WM_GETFONT, 0, 0));
        SIZE size{};
        GetTextExtentPoint32A(dc, widest.c_str(), (int)widest.size(), &size);
        SelectObject(dc, old);
        ReleaseDC(list, dc);
        SendMessageA(list, LB_SETHORIZONTALEXTENT, size.cx + 8, 0);
    }
    return 0;
}

LONG_PTR CScheduleAddConfirm::OnWizardBack()
{
    // The pages that do not apply decline, so the wizard lands on the right one.
    return 0;
}

bool CScheduleAddConfirm::OnWizardFinish()
{
    // RunSheet stores a new item only when this flag is set.
    Owner().finished_ = true;
    return true;
}

// ---- Sheet --------------------------------------------------------------------------------

CScheduleAddSheet::CScheduleAddSheet(CTaskStore *taskStore, HWND parent, int itemId,
                                     const char *file)
    : CBasePropSheet(Resources()), store(taskStore), caption_(LoadLibString(32802)),
      parentWindow_(parent)
{
    nt = IsNtPlatform();
    newItem = itemId == -1 || file == nullptr;
    if (newItem) {
        // If no id can be reserved, paramFile stays empty. The pages are still built, and RunSheet
        // then reports the failure instead of showing them.
        reserved_ = SUCCEEDED(store->ReserveId(&id)) && id >= 0;
        if (reserved_) paramFile = CTaskStore::GetItemFileName(id);
    } else {
        id = itemId;
        paramFile = file;
        if (paramFile.empty() || !FileExistsA(paramFile)) paramFile = CTaskStore::GetItemFileName(id);
        item.id = id;
        item.startMargin = GetPrivateProfileIntA("TV", "Margin", 0, paramFile.c_str());
        item.endMargin = GetPrivateProfileIntA("TV", "EndMargin", 0, paramFile.c_str());
        if (store->ReadJob(&item, &trigger, false) != S_OK) {
            ShowUserMessage(parent, LoadLibString(32841), MB_OK | MB_ICONEXCLAMATION);
            // Build is skipped here, so the page pointers stay null. RunSheet tests this flag
            // first and returns without using them.
            noPages_ = true;
            return;
        }
        taskType = item.target;
        // The prepare time is derived from the difference between the job's start and the file's
        // start.
        int p = PrepareMinutesOf(trigger, ReadStartHour(paramFile.c_str()),
                                 ReadStartMinute(paramFile.c_str()));
        prepareText = std::to_string(p);
        // Kept apart from item so that RunSheet can put the enabled state back after the sheet
        // closes.
        disabled = item.enabled == 0;
        durationMinutes = ReadDuration(paramFile.c_str());
    }
    Build();
}

CScheduleAddSheet::CScheduleAddSheet(CTaskStore *taskStore, const char *iepgFile, HWND parent)
    : CBasePropSheet(Resources()), store(taskStore), caption_(LoadLibString(32802)),
      parentWindow_(parent)
{
    nt = IsNtPlatform();
    iepgMode = true;
    newItem = true;
    showDatePage = false;
    iepg_.reset(new CIepgParser(iepgFile ? iepgFile : ""));
    iepgTitle = iepg_->GetTitle();
    iepgStation = iepg_->GetStation();
    reserved_ = SUCCEEDED(store->ReserveId(&id)) && id >= 0;
    if (reserved_) paramFile = CTaskStore::GetItemFileName(id);
    Build();
}

CScheduleAddSheet::~CScheduleAddSheet()
{
    // Releases an id that RunSheet did not turn into an item or give back, for example when the
    // sheet was never run or the parameter file could not be created.
    if (reserved_) store->ReleaseReservedId(id);
    if (g_sheetObject == this) g_sheetObject = nullptr;
}

void CScheduleAddSheet::Build()
{
    Header().hwndParent = parentWindow_;
    // The header keeps only a pointer to the text, which is why the caption is a member that lives
    // as long as the sheet.
    Header().pszCaption = caption_.c_str();
    if (newItem) Header().dwFlags |= PSH_WIZARD;
    // These four pages are created for each sheet, including those not added below, so that
    // PagesForTaskType can insert them later.
    date_.reset(new CScheduleAddDate(this));
    channel_.reset(new CScheduleAddChannel(this));
    dvdvr_.reset(new CScheduleAddDvdVR(this));
    output_.reset(new CScheduleAddOutput(this));
    if (iepgMode) {
        iepgPage_.reset(new CScheduleAddIepg(this));
        AddPage(iepgPage_.get());
    }
    AddPage(date_.get());
    AddPage(channel_.get());
    if (newItem) {
        AddPage(dvdvr_.get());
        AddPage(output_.get());
        if (nt) {
            password_.reset(new CScheduleAddPassword(this));
            AddPage(password_.get());
        }
        confirm_.reset(new CScheduleAddConfirm(this));
        AddPage(confirm_.get());
        outputShown_ = dvdvrShown_ = true;
    } else if (taskType == 0 || taskType == 4) {
        AddPage(output_.get());
        outputShown_ = true;
    } else if (taskType == 3) {
        AddPage(dvdvr_.get());
        dvdvrShown_ = true;
    }
}

// Prefers the text in the Channel page's edit. Without that window, or with an empty edit, the
// title comes from the parameter file.
std::string CScheduleAddSheet::ChannelTitle() const
{
    char title[256] = "";
    if (channel_ && channel_->Window()) GetDlgItemTextA(channel_->Window(), 3033, title, sizeof title);
    return title[0] ? title : ReadProgramTitle(paramFile.c_str());
}

std::string CScheduleAddSheet::PrepareText() const
{
    return prepareText;
}

HPROPSHEETPAGE CScheduleAddSheet::CreatePage(CScheduleAddPage *page)
{
    PROPSHEETPAGEA psp{};
    psp.dwSize = sizeof psp;
    psp.hInstance = page->Module();
    psp.pszTemplate = MAKEINTRESOURCEA(page->TemplateId());
    psp.pfnDlgProc = CBasePropPage::PageDialogProc;
    // Hands the page object to PageDialogProc, as there is no other link between the new dialog
    // and its object.
    psp.lParam = reinterpret_cast<LPARAM>(page);
    return CreatePropertySheetPageA(&psp);
}

// Removes before it adds, so Output and DVD-VR are never both present and the one shown is at
// index 2. Going from type 0 to 3 removes Output there and appends DVD-VR in the same place.
// Wizards keep their full set of pages.
void CScheduleAddSheet::PagesForTaskType(int type)
{
    if (newItem || !hwnd) return;
    bool wantOutput = type == 0 || type == 4, wantDvdVr = type == 3;
    // Date and Channel come first; the third page is Output or DVD-VR.
    if (outputShown_ && !wantOutput) {
        PropSheet_RemovePage(hwnd, 2, nullptr);
        outputShown_ = false;
    }
    if (dvdvrShown_ && !wantDvdVr) {
        PropSheet_RemovePage(hwnd, 2, nullptr);
        dvdvrShown_ = false;
    }
    if (wantOutput && !outputShown_) {
        if (HPROPSHEETPAGE p = CreatePage(output_.get())) PropSheet_AddPage(hwnd, p);
        outputShown_ = true;
    }
    if (wantDvdVr && !dvdvrShown_) {
        if (HPROPSHEETPAGE p = CreatePage(dvdvr_.get())) PropSheet_AddPage(hwnd, p);
        dvdvrShown_ = true;
    }
}

HWND CScheduleAddSheet::OpenWindow()
{
    // The handle is tested with IsWindow because it may outlast the window.
    return g_openSheet && IsWindow(g_openSheet) ? g_openSheet : nullptr;
}

void CScheduleAddSheet::BringOpenSheetForward()
{
    if (HWND w = OpenWindow()) PostMessageA(w, kBringForward, 0, kBringForwardMark);
}

void CScheduleAddSheet::Foreground()
{
    HWND front = GetForegroundWindow();
    DWORD mine = GetCurrentThreadId();
    DWORD theirs = front ? GetWindowThreadProcessId(front, nullptr) : 0;
    // Windows limits which thread may take the foreground. Sharing input with the thread that owns
    // the front window lets SetForegroundWindow succeed more often; the link is undone at the end.
    bool attached = theirs && theirs != mine && AttachThreadInput(mine, theirs, TRUE);
    SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetForegroundWindow(hwnd);
    // Takes the topmost style off again, so the sheet was only raised and does not stay above
    // other windows.
    SetWindowPos(hwnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    if (attached) AttachThreadInput(mine, theirs, FALSE);
}

void CScheduleAddSheet::OnInitDialog()
{
    g_openSheet = hwnd;
    // Must be set before SheetProc is installed, since that procedure looks here for its sheet.
    g_sheetObject = this;
    oldProc_ = (WNDPROC)SetWindowLongPtrA(hwnd, GWLP_WNDPROC, (LONG_PTR)SheetProc);
    // Posted rather than called, so the sheet comes forward after its initialisation is done.
    PostMessageA(hwnd, kBringForward, 0, kBringForwardMark);
    if (ViewerOwnsScheduling()) LoadChannelFile(ChannelFilePath());
}

LRESULT CALLBACK CScheduleAddSheet::SheetProc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    CScheduleAddSheet *self = g_sheetObject;
    if (!self || !self->oldProc_) return DefWindowProcA(w, m, wp, lp);
    WNDPROC old = self->oldProc_;
    // The mark is compared as well as the number, so a PSM_SETCURSEL sharing that number goes on
    // to the sheet's own procedure.
    if (m == kBringForward && lp == kBringForwardMark) {
        self->Foreground();
        return 0;
    }
    // Last message of the window: the earlier procedure is put back and the handle forgotten
    // before the message is passed on.
    if (m == WM_NCDESTROY) {
        SetWindowLongPtrA(w, GWLP_WNDPROC, (LONG_PTR)old);
        if (g_openSheet == w) g_openSheet = nullptr;
    }
    return CallWindowProcA(old, w, m, wp, lp);
}

// Stores the item from the shared state after the sheet has closed. True means the job store
// returned exactly S_OK; other success codes count as failure.
bool CScheduleAddSheet::Finish(bool create)
{
    const char *file = paramFile.c_str();
    int p = atoi(PrepareText().c_str());
    // Moves the trigger itself, so Finish must run only once for a sheet.
    if (!PrepareText().empty()) ApplyPrepareTime(&trigger, p);
    if (create) {
        trigger.cbTriggerSize = sizeof trigger;
        trigger.Reserved1 = trigger.Reserved2 = 0;
        trigger.wRandomMinutesInterval = 0;
    }
    if (taskType == 2 || taskType == 3) item.overlay = 1;
    SYSTEMTIME now;
    GetLocalTime(&now);
    int duration = ReadDuration(file);
    // Uses the start time from the file, not the trigger's start, which has just been moved back
    // by the prepare time.
    if (!ItemTimeNotPassed(trigger, ReadStartHour(file), ReadStartMinute(file), duration, now)) {
        ShowUserMessage(hwnd ? hwnd : parentWindow_, LoadLibString(32794), MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    bool runNow = ItemRunningNow(trigger, duration, PrepareText().empty() ? 0 : p, now);
    HRESULT hr;
    if (create) {
        item.enabled = 1;
        std::string account, password;
        if (password_) account = password_->account, password = password_->password;
        hr = store->CreateJob(trigger, account.c_str(), password.c_str(), ChannelTitle().c_str(),
                              item, runNow, file, reserved_);
        // Clears the local copy of the password as soon as the job store has used it.
        SecureZeroMemory(&password[0], password.size());
        if (hr == S_OK) reserved_ = false;  // the reservation became the item
    } else {
        hr = store->ChangeJob(trigger, ReadProgramTitle(file).c_str(), item, runNow);
    }
    if (hr == S_OK) return true;
    UINT message = hr == (HRESULT)0x80041310 ? 32858 : hr == E_ACCESSDENIED ? 32956 : 32803;
    ShowUserMessage(parentWindow_, LoadLibString(message), MB_OK | MB_ICONEXCLAMATION);
    return false;
}

int CScheduleAddSheet::RunSheet()
{
    if (noPages_) return IDCANCEL;
    if (newItem && !reserved_) {
        // Every id is taken (or the job store cannot be reached): no item can be made.
        ShowUserMessage(parentWindow_, LoadLibString(32803), MB_OK | MB_ICONEXCLAMATION);
        return IDCANCEL;
    }
    // A service that does not start brings a message only; the sheet still opens.
    if (DWORD error = CTaskStore::StartTaskSchedulerService())
        ShowUserMessage(parentWindow_, LoadLibString(32916) + SystemErrorText(error),
                        MB_OK | MB_ICONEXCLAMATION);
    if (newItem) {
        // CREATE_ALWAYS empties a file left over under the same id, so a new item starts without
        // old settings. On failure the destructor returns the reserved id.
        HANDLE f = CreateFileA(paramFile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (f == INVALID_HANDLE_VALUE) {
            ShowUserMessage(parentWindow_, LoadLibString(32837), MB_OK | MB_ICONEXCLAMATION);
            return IDCANCEL;
        }
        CloseHandle(f);
        DWORD tvSystem = 0;
        bool pal = RegReadDword(HKEY_CURRENT_USER, kRecorderKey, "TV_System", &tvSystem) &&
                   tvSystem == 1;
        WritePrivateProfileStringA("VIDEO", "Standard", pal ? "1" : "0", paramFile.c_str());
    } else {
        // Opened only to find out whether the file can be read and written. A failure warns the
        // user but does not stop the sheet.
        HANDLE f = CreateFileA(paramFile.c_str(), GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (f == INVALID_HANDLE_VALUE)
            ShowUserMessage(parentWindow_, LoadLibString(32836), MB_OK | MB_ICONEXCLAMATION);
        else
            CloseHandle(f);
    }
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_DATE_CLASSES | ICC_UPDOWN_CLASS | ICC_TAB_CLASSES};
    InitCommonControlsEx(&icc);
    finished_ = false;
    INT_PTR r = Run();
    g_openSheet = nullptr;
    // Set again after the sheet closes, from the sheet's own id and disabled flag. For a new item
    // Finish then sets enabled to 1.
    item.id = id;
    item.enabled = disabled ? 0 : 1;
    // Keeps the system from going to sleep while the job is being stored. The previous state is
    // put back before returning.
    EXECUTION_STATE previous = SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED);
    int result = IDCANCEL;
    if (!newItem && r > 0) {
        if (Finish(false)) result = IDOK;
    } else if (newItem && r > 0 && finished_) {
        if (Finish(true)) result = kWizardFinish;
    }
    if (newItem && result == IDCANCEL) {
        // Nothing stored: the file and the id go back.
        DeleteFileA(paramFile.c_str());
        // The file is deleted before the id is released; in the other order a new owner of the id
        // could lose its file. Clearing reserved_ keeps the destructor from releasing it a second
        // time.
        if (reserved_) store->ReleaseReservedId(id);
        reserved_ = false;
    }
    SetThreadExecutionState(ES_CONTINUOUS | previous);
    return result;
}

}  // namespace brakel
