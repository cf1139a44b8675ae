// The Date, Channel and Password pages of the schedule-add sheet.
#include "scheduleadd.h"
#include "account.h"
#include "brakel.h"
#include "channeltable.h"
#include "inputparamdlg.h"
#include "libstate.h"
#include "overlap.h"
#include "recjob.h"
#include "strings.h"
#include "userio.h"
#include <commctrl.h>
#include <mbstring.h>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace brakel {

namespace {

// Moves a scheduled recording between dialog controls, its parameter file, the saved settings and
// the sheet object the pages share. OnInitDialog loads a page's controls, and the command and
// notify handlers keep dependent controls in step. On Next in the wizard, or on applying changes
// to an item, the page's Store or Apply checks the input first and then writes it out; false or -1
// keeps the page open. The Date page fills the sheet's trigger and the Channel page its item,
// while the Password page holds the account in its own members and can therefore run without a
// sheet, through RunAccountSheet.
const char kSection[] = "Scheduler";
// Entry i belongs to bit i of the weekly day mask, so the order must stay Sunday to Saturday. The
// last two ids are not in numeric order: 3043 is Friday and 3042 is Saturday.
const UINT kDayChecks[7] = {3037, 3038, 3039, 3040, 3041, 3043, 3042};  // Sunday first

void SetPicker(HWND dlg, int id, const SYSTEMTIME &t)
{
    SYSTEMTIME v = t;
    SendDlgItemMessageA(dlg, id, DTM_SETSYSTEMTIME, GDT_VALID, (LPARAM)&v);
}

SYSTEMTIME GetPicker(HWND dlg, int id)
{
    // Zeroed first, so a picker that returns no time yields an all-zero value instead of stack
    // contents.
    SYSTEMTIME v{};
    SendDlgItemMessageA(dlg, id, DTM_GETSYSTEMTIME, 0, (LPARAM)&v);
    return v;
}

// Joins the calendar day of one value with the clock time of another. The round trip through ticks
// rebuilds the other fields, as the day of week copied from a picker is not relied on.
SYSTEMTIME WithTime(const SYSTEMTIME &date, const SYSTEMTIME &time)
{
    SYSTEMTIME t = date;
    t.wHour = time.wHour, t.wMinute = time.wMinute, t.wSecond = time.wSecond;
    t.wMilliseconds = 0;
    return TicksToTime(TimeToTicks(t));
}

SYSTEMTIME AddMinutes(const SYSTEMTIME &t, long long minutes)
{
    // The product is formed as a signed number and then cast, so a negative count wraps and the
    // unsigned addition still moves the time backwards.
    return TicksToTime(TimeToTicks(t) + (ULONGLONG)(minutes * (long long)kMinuteTicks));
}

SYSTEMTIME Today()
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    now.wHour = now.wMinute = now.wSecond = now.wMilliseconds = 0;
    return now;
}

// Returns the number attached to the selected entry, not its position. With nothing selected
// CB_GETCURSEL is negative and the fallback is returned.
int SelectedData(HWND dlg, int id, int fallback)
{
    HWND combo = GetDlgItem(dlg, id);
    int i = (int)SendMessageA(combo, CB_GETCURSEL, 0, 0);
    return i < 0 ? fallback : (int)SendMessageA(combo, CB_GETITEMDATA, i, 0);
}

// Selects the first entry carrying this number. Without a match the selection stays as it was and
// false tells the caller to choose a default.
bool SelectData(HWND dlg, int id, int data)
{
    HWND combo = GetDlgItem(dlg, id);
    int n = (int)SendMessageA(combo, CB_GETCOUNT, 0, 0);
    for (int i = 0; i < n; ++i)
        if ((int)SendMessageA(combo, CB_GETITEMDATA, i, 0) == data) {
            SendMessageA(combo, CB_SETCURSEL, i, 0);
            return true;
        }
    return false;
}

int AddEntry(HWND dlg, int id, const std::string &text, int data)
{
    HWND combo = GetDlgItem(dlg, id);
    int i = (int)SendMessageA(combo, CB_ADDSTRING, 0, (LPARAM)text.c_str());
    // The number is attached at the index the list returned, which need not be the end if the list
    // sorts. A negative index means the text was not added, so there is nothing to attach to.
    if (i >= 0) SendMessageA(combo, CB_SETITEMDATA, i, data);
    return i;
}

std::string SchedulerKeyPath()
{
    return Lib().settingsRoot + "\\" + kSection;
}

}  // namespace

// ---- Date page ----------------------------------------------------------------------------

int CScheduleAddDate::Mode() const
{
    // 2 is weekly, 1 is daily and 0 is once. OnInitDialog relies on the same numbers when it
    // checks radio button 3034 + mode.
    return Checked(hwnd, 3036) ? 2 : Checked(hwnd, 3035) ? 1 : 0;
}

// Builds the mask in the bit order of the Task Scheduler's day constants, so Store can copy it
// unchanged. Monday and Wednesday give 2 + 8 = 10.
WORD CScheduleAddDate::Days() const
{
    WORD days = 0;
    for (int i = 0; i < 7; ++i)
        if (Checked(hwnd, kDayChecks[i])) days |= (WORD)(1 << i);
    return days;
}

void CScheduleAddDate::OnInitDialog()
{
    CScheduleAddSheet &s = Owner();
    SYSTEMTIME range[2] = {};
    range[0].wYear = 2001, range[0].wMonth = 1, range[0].wDay = 1;
    range[1].wYear = 2037, range[1].wMonth = 12, range[1].wDay = 31;
    range[1].wHour = 23, range[1].wMinute = 59, range[1].wSecond = 59;
    std::string dateFormat = LoadLibString(32809);
    for (int id : {3045, 3047, 3046, 3051, 3048}) {
        SendDlgItemMessageA(hwnd, id, DTM_SETRANGE, GDTR_MIN | GDTR_MAX, (LPARAM)range);
        // Only the first and last day pickers show a date; the other three show hours and minutes.
        bool date = id == 3045 || id == 3047;
        SendDlgItemMessageA(hwnd, id, DTM_SETFORMATA, 0,
                            (LPARAM)(date ? dateFormat.c_str() : "HH:mm"));
    }
    HINSTANCE res = Module();
    const struct {
        int button, icon;
    } icons[] = {{3080, 3045}, {3072, 3046}, {3073, 3047}, {3074, 3045},
                 {3078, 3046}, {3075, 3047}, {3076, 3047}};
    for (auto &i : icons)
        SendDlgItemMessageA(hwnd, i.button, BM_SETIMAGE, IMAGE_ICON,
                            (LPARAM)LoadImageA(res, MAKEINTRESOURCEA(i.icon), IMAGE_ICON, 16, 16, 0));
    int mode = 0;
    bool useLast = false;
    if (s.newItem && !s.iepgMode) {
        SYSTEMTIME now;
        GetLocalTime(&now);
        now.wSecond = now.wMilliseconds = 0;
        // A new item starts now and runs 30 minutes. The last day is preset to a week after today,
        // though it has no effect until its check box is ticked.
        first_ = Today();
        start_ = now;
        end_ = AddMinutes(now, 30);
        last_ = AddMinutes(first_, 7 * 24 * 60);
        duration_ = first_;
        duration_.wMinute = 30;
    } else {
        const TASK_TRIGGER &t = s.trigger;
        // The trigger fires the prepare minutes before the programme, so they are added back to
        // get the start to show. A trigger at 23:55 with 10 prepare minutes shows 00:05 on the
        // next day, and first_ then takes that next day.
        int p = atoi(s.PrepareText().c_str());
        SYSTEMTIME begin{};
        begin.wYear = t.wBeginYear, begin.wMonth = t.wBeginMonth, begin.wDay = t.wBeginDay;
        begin.wHour = t.wStartHour, begin.wMinute = t.wStartMinute;
        start_ = AddMinutes(TicksToTime(TimeToTicks(begin)), p);
        first_ = start_;
        first_.wHour = first_.wMinute = first_.wSecond = 0;
        last_ = SYSTEMTIME{};
        last_.wYear = t.wEndYear, last_.wMonth = t.wEndMonth, last_.wDay = t.wEndDay;
        // A trigger without a usable end date gives zero ticks, and the last day then falls back
        // to the first.
        if (!TimeToTicks(last_)) last_ = first_;
        int d = ReadDuration(s.paramFile.c_str());
        end_ = AddMinutes(start_, d);
        duration_ = first_;
        // A time picker holds less than 24 hours, hence the remainder: 95 minutes show as 01:35,
        // and 1500 minutes would show as 01:00.
        duration_.wHour = (WORD)((d / 60) % 24), duration_.wMinute = (WORD)(d % 60);
        bool hasEnd = (t.rgFlags & TASK_TRIGGER_FLAG_HAS_END_DATE) != 0;
        // Any other trigger type leaves mode at 0, which is shown as a single recording.
        if (t.TriggerType == TASK_TIME_TRIGGER_DAILY) {
            mode = 1, useLast = hasEnd;
        } else if (t.TriggerType == TASK_TIME_TRIGGER_WEEKLY) {
            mode = 2, useLast = hasEnd;
            WORD days = t.Type.Weekly.rgfDaysOfTheWeek & 0x7F;
            // The stored days are those on which the trigger fires, one day before the programme
            // in this case. The seven bits are rotated by one, with Saturday wrapping to Sunday:
            // Monday and Saturday, 2 + 64 = 66, become Tuesday and Sunday, 4 + 1 = 5.
            if (start_.wDay != t.wBeginDay)  // the prepare minutes crossed midnight
                days = (WORD)(((days << 1) | ((days & TASK_SATURDAY) ? TASK_SUNDAY : 0)) & 0x7F);
            for (int i = 0; i < 7; ++i) Check(hwnd, kDayChecks[i], (days >> i) & 1);
        }
    }
    // The radio buttons and check boxes must be set before Enable, which reads them back to decide
    // what is available.
    CheckRadioButton(hwnd, 3034, 3036, 3034 + mode);
    Check(hwnd, 3150, useLast);
    Check(hwnd, 3194, s.disabled);
    ShowTimes();
    Enable();
}

void CScheduleAddDate::ShowTimes()
{
    SetPicker(hwnd, 3045, first_);
    SetPicker(hwnd, 3047, last_);
    SetPicker(hwnd, 3046, start_);
    SetPicker(hwnd, 3051, end_);
    SetPicker(hwnd, 3048, duration_);
}

// Takes all times from the controls and puts them on the first day's date. A recording from 23:30
// to 00:15 therefore has end_ earlier than start_, and Recompute passes such a pair to
// DurationBetween as it is.
void CScheduleAddDate::ReadPickers()
{
    first_ = GetPicker(hwnd, 3045);
    last_ = GetPicker(hwnd, 3047);
    start_ = WithTime(first_, GetPicker(hwnd, 3046));
    end_ = WithTime(first_, GetPicker(hwnd, 3051));
    duration_ = WithTime(first_, GetPicker(hwnd, 3048));
}

// Derives the duration from start and end and shows it. It begins by reading the pickers, so a
// caller that has changed a member must call ShowTimes first or the change is lost.
void CScheduleAddDate::Recompute()
{
    ReadPickers();
    int minutes = DurationBetween(start_, end_);
    duration_ = start_;
    duration_.wHour = (WORD)((minutes / 60) % 24), duration_.wMinute = (WORD)(minutes % 60);
    duration_.wSecond = 0;
    SetPicker(hwnd, 3048, duration_);
}

void CScheduleAddDate::Enable()
{
    int mode = Mode();
    for (UINT id : kDayChecks) EnableId(hwnd, id, mode == 2);
    EnableId(hwnd, 3150, mode != 0);
    // A last day has meaning only for a daily or weekly recording, so the tick alone is not
    // enough.
    bool last = Checked(hwnd, 3150) && mode != 0;
    EnableId(hwnd, 3060, last);
    EnableId(hwnd, 3047, last);
    // Disabling is offered only for an existing item that repeats. In the other cases the box is
    // cleared as well as hidden, so that Store does not pick up a tick the user can no longer see.
    bool disable = !Owner().newItem && mode != 0;
    if (!disable) Check(hwnd, 3194, false);
    Show(hwnd, 3194, disable);
}

void CScheduleAddDate::UpdateWizardButtons()
{
    // Next stays unavailable while weekly is chosen without a day. There is no Back button because
    // this page asks for none.
    SetButtons(Mode() == 2 && Days() == 0 ? 0 : PSWIZB_NEXT);
}

// A pop-up menu of texts at the cursor; the chosen entry's index, -1 for none.
static int ChooseFromMenu(HWND owner, const std::vector<std::string> &texts, UINT align)
{
    HMENU menu = CreatePopupMenu();
    // Command ids start at 100 because TrackPopupMenu returns 0 when the menu is dismissed; id 0
    // for the first entry would look the same as a cancel.
    for (size_t i = 0; i < texts.size(); ++i)
        AppendMenuA(menu, MF_STRING, 100 + i, texts[i].c_str());
    POINT at;
    GetCursorPos(&at);
    int chosen = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_LEFTALIGN | align, at.x, at.y, 0, owner,
                                nullptr);
    DestroyMenu(menu);
    return chosen >= 100 ? chosen - 100 : -1;
}

// Loads count strings with consecutive ids, so the menu position of a text equals its offset from
// the first id.
static std::vector<std::string> Texts(UINT first, int count, const std::string &prefix = "")
{
    std::vector<std::string> texts;
    for (int i = 0; i < count; ++i) texts.push_back(prefix + LoadLibString(first + i));
    return texts;
}

// The position in the menu is the hour within the half day: entry 3 of the afternoon menu gives 12
// + 3 = 15. The morning menu opens above the cursor and the afternoon menu below it.
void CScheduleAddDate::HourMenu(UINT, bool pm, bool start)
{
    std::string half = " " + LoadLibString(pm ? 32872 : 32871) + " ";
    int i = ChooseFromMenu(hwnd, Texts(32859, 12, half), pm ? TPM_TOPALIGN : TPM_BOTTOMALIGN);
    if (i < 0) return;
    // Reading first keeps what the user has typed in the other pickers. ShowTimes must then come
    // before Recompute, which reads the pickers again.
    ReadPickers();
    (start ? start_ : end_).wHour = (WORD)((pm ? 12 : 0) + i);
    ShowTimes();
    Recompute();
}

void CScheduleAddDate::MinuteMenu(bool start)
{
    int i = ChooseFromMenu(hwnd, Texts(32873, 12), TPM_TOPALIGN);
    if (i < 0) return;
    ReadPickers();
    (start ? start_ : end_).wMinute = (WORD)(5 * i);
    ShowTimes();
    Recompute();
}

void CScheduleAddDate::DurationMenu()
{
    int i = ChooseFromMenu(hwnd, Texts(32920, 4), TPM_TOPALIGN);
    if (i < 0) return;
    ReadPickers();
    // Entries are half hours, so entry 2 means 90 minutes. Only the end is moved; Recompute then
    // replaces the old duration that ShowTimes has just put back.
    end_ = AddMinutes(start_, 30 * (i + 1));
    ShowTimes();
    Recompute();
}

void CScheduleAddDate::OnCommand(UINT id, UINT)
{
    switch (id) {
    case 3080: HourMenu(id, false, true); break;
    case 3072: HourMenu(id, true, true); break;
    case 3074: HourMenu(id, false, false); break;
    case 3078: HourMenu(id, true, false); break;
    case 3073: MinuteMenu(true); break;
    case 3075: MinuteMenu(false); break;
    case 3076: DurationMenu(); break;
    case 3034:
    case 3035:
    case 3036:
        // Switching to weekly with no day ticked selects the weekday of the first date, which
        // keeps Next available. The date goes through ticks first to obtain its day of week.
        if (id == 3036 && Days() == 0) {
            SYSTEMTIME first = TicksToTime(TimeToTicks(GetPicker(hwnd, 3045)));
            Check(hwnd, kDayChecks[first.wDayOfWeek % 7], true);
        }
        Enable();
        UpdateWizardButtons();
        break;
    case 3150: Enable(); break;
    case 3194: Owner().disabled = Checked(hwnd, 3194); break;
    default:
        // The remaining commands matter only if they come from a day box, since ticking or
        // clearing one can change whether Next is allowed.
        for (UINT day : kDayChecks)
            if (id == day) UpdateWizardButtons();
        break;
    }
}

// Keeps the three time pickers consistent: a new start or end changes the duration, and a new
// duration moves the end. With a start of 22:00, a duration of 02:30 sets the end to 00:30. The
// date pickers need no action here because they are read when required.
void CScheduleAddDate::OnControlNotify(UINT controlId, NMHDR *header)
{
    if (header->code != DTN_DATETIMECHANGE) return;
    if (controlId == 3046 || controlId == 3051) {
        Recompute();
    } else if (controlId == 3048) {
        ReadPickers();
        end_ = AddMinutes(start_, duration_.wHour * 60 + duration_.wMinute);
        SetPicker(hwnd, 3051, end_);
    }
}

LONG_PTR CScheduleAddDate::OnSetActive()
{
    // Returning -1 makes the property sheet pass over this page.
    if (!Owner().showDatePage) return -1;
    UpdateWizardButtons();
    return 0;
}

// Refuses a recording whose final run is already over, and a weekly one without days. It tells the
// user why before it returns false.
bool CScheduleAddDate::LastEndInFuture()
{
    ReadPickers();
    int mode = Mode();
    bool useLast = Checked(hwnd, 3150) && mode != 0;
    if (mode == 2 && Days() == 0) {
        Ask(LoadLibString(32960), MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    // A repeating recording without a last day has no final run to compare.
    if (mode != 0 && !useLast) return true;
    SYSTEMTIME day = mode == 0 ? first_ : last_;
    // The end is built from start plus duration and not from the end picker, so a run past
    // midnight counts fully. On a last day of today, 23:30 with 60 minutes ends at 00:30 tomorrow.
    SYSTEMTIME end = WithTime(day, start_);
    end = AddMinutes(end, duration_.wHour * 60 + duration_.wMinute);
    SYSTEMTIME now;
    GetLocalTime(&now);
    if (TimeToTicks(end) > TimeToTicks(now)) return true;
    Ask(LoadLibString(32794), MB_OK | MB_ICONEXCLAMATION);
    return false;
}

// Validates the times and then fills the sheet's trigger and the parameter file. Both checks come
// before the first write, so a refused entry leaves the trigger and file as they were.
bool CScheduleAddDate::Store()
{
    CScheduleAddSheet &s = Owner();
    ReadPickers();
    int minutes = duration_.wHour * 60 + duration_.wMinute;
    if (minutes == 0) {
        Ask(LoadLibString(32789), MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    int mode = Mode();
    bool useLast = Checked(hwnd, 3150) && mode != 0;
    SYSTEMTIME endDate = useLast ? last_ : first_;
    SYSTEMTIME a = first_, b = endDate;
    // The clock times are cleared so that only the days are compared; a last day equal to the
    // first is accepted.
    a.wHour = a.wMinute = a.wSecond = b.wHour = b.wMinute = b.wSecond = 0;
    if (TimeToTicks(b) < TimeToTicks(a)) {
        Ask(LoadLibString(32790), MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    TASK_TRIGGER &t = s.trigger;
    // The trigger is built anew each time, which drops the type, flags and days of an earlier
    // choice. The Task Scheduler needs the structure size filled in.
    memset(&t, 0, sizeof t);
    t.cbTriggerSize = sizeof t;
    t.wBeginYear = first_.wYear, t.wBeginMonth = first_.wMonth, t.wBeginDay = first_.wDay;
    // The end date is filled in even without a last day, then equal to the first day. It takes
    // effect only through the flag set further down.
    t.wEndYear = endDate.wYear, t.wEndMonth = endDate.wMonth, t.wEndDay = endDate.wDay;
    if (mode == 1) {
        t.TriggerType = TASK_TIME_TRIGGER_DAILY;
        t.Type.Daily.DaysInterval = 1;
    } else if (mode == 2) {
        t.TriggerType = TASK_TIME_TRIGGER_WEEKLY;
        t.Type.Weekly.WeeksInterval = 1;
        t.Type.Weekly.rgfDaysOfTheWeek = Days();
    } else {
        t.TriggerType = TASK_TIME_TRIGGER_ONCE;
    }
    if (useLast) t.rgFlags |= TASK_TRIGGER_FLAG_HAS_END_DATE;
    WriteStartTime(s.paramFile.c_str(), start_, minutes);
    // An existing item keeps the job name already in its file.
    if (s.newItem) WriteJobName(s.paramFile.c_str(), s.store->JobNameA(1, s.id, true).c_str());
    // The start goes in as shown on the page; no prepare minutes are taken off at this point.
    t.wStartHour = start_.wHour, t.wStartMinute = start_.wMinute;
    // The trigger's duration is one minute longer than the recording, while durationMinutes keeps
    // the plain length: 30 minutes give 31 and 30.
    t.MinutesDuration = minutes + 1;
    t.MinutesInterval = 0;
    s.durationMinutes = minutes;
    s.disabled = Checked(hwnd, 3194);
    return true;
}

bool CScheduleAddDate::OnLeave()
{
    // The wizard checks on Next; a changed item on leaving the page and before OK.
    return Wizard() || LastEndInFuture();
}

LONG_PTR CScheduleAddDate::OnWizardNext()
{
    // Store has to succeed before the overlap search, because that search works on the trigger
    // Store fills.
    if (!LastEndInFuture() || !Store()) return -1;
    std::string other;
    // A result of 0 means that an overlapping job was found and its name is in other. The user may
    // accept the overlap; any answer but Yes stays on the page.
    if (FindOverlappingJob(*Owner().store, Owner().trigger, &other) == 0 &&
        Ask(TextWith1(32819, other), MB_YESNO | MB_ICONQUESTION) != IDYES)
        return -1;
    return 0;
}

bool CScheduleAddDate::OnApplyChanges()
{
    return Store();
}

// ---- Channel page -------------------------------------------------------------------------

int CScheduleAddChannel::Input() const
{
    // 0 is composite, 1 is S-Video, and 2 and 3 are the two tuner bands. While nothing is selected
    // the last known input counts.
    return SelectedData(hwnd, 3102, input_);
}

int CScheduleAddChannel::TaskType() const
{
    return SelectedData(hwnd, 3049, 0);
}

// Loads the choices last saved by the wizard. Most settings pass the member's present value as the
// default, so a missing entry leaves that member unchanged.
void CScheduleAddChannel::ReadRegistry()
{
    std::string v = ReadSettingString(kSection, "ChannelType");
    if (!v.empty()) {
        input_ = atoi(v.c_str());
    } else {
        v = ReadSettingString(kSection, "ChType");
        if (!v.empty()) {
            int old = atoi(v.c_str());
            // ChType is read only when ChannelType is empty, and it numbers the first two inputs
            // the other way round: 0 becomes input 1 and 1 becomes input 0. Larger numbers are
            // kept.
            input_ = old == 0 ? 1 : old == 1 ? 0 : old;
        }
    }
    preset_ = ReadSettingInt(kSection, "Preset", preset_);
    audio_ = ReadSettingInt(kSection, "AuType", audio_);
    taskPos_ = ReadSettingInt(kSection, "TaskType", 0);
    mute_ = ReadSettingInt(kSection, "Mute", mute_);
    wake_ = ReadSettingInt(kSection, "Wakeup", wake_) != 0 ? 1 : 0;
    margin_ = ReadSettingInt(kSection, "Margin", margin_);
    endMargin_ = ReadSettingInt(kSection, "EndMargin", endMargin_);
    v = ReadSettingString(kSection, "Prepare");
    if (!v.empty()) prepare_ = v;
    channelPos_ = ReadSettingInt(kSection, "Channel", channelPos_);
    if (ViewerTakesPartInScheduling()) {
        DWORD init = 0;
        bool found = RegReadDword(HKEY_CURRENT_USER, SchedulerKeyPath().c_str(), "TaskType_Init", &init) ||
                     RegReadDword(HKEY_CURRENT_USER, "SOFTWARE\\Quorvex\\BRAKEL\\Scheduler",
                                  "TaskType_Init", &init);
        // TaskType is saved as a list position, and a viewer that takes part puts an extra entry
        // at the top of that list. Until TaskType_Init is set, the task is therefore chosen by its
        // number instead of by the saved position.
        if (!found || init == 0) {
            taskByData_ = true;
            taskData_ = ViewerOwnsScheduling() ? 4 : 0;
        }
    }
}

// Saves the choices as defaults for the next new item. It runs from OnWizardNext after Apply has
// updated the members, so editing an existing item does not change the defaults.
void CScheduleAddChannel::WriteRegistry()
{
    WriteSettingInt(kSection, "ChannelType", input_);
    WriteSettingInt(kSection, "Preset", preset_);
    WriteSettingInt(kSection, "AuType", audio_);
    WriteSettingInt(kSection, "TaskType", taskPos_);
    WriteSettingInt(kSection, "Mute", mute_);
    WriteSettingInt(kSection, "Wakeup", wake_);
    WriteSettingInt(kSection, "Margin", margin_);
    WriteSettingInt(kSection, "EndMargin", endMargin_);
    WriteSettingString(kSection, "Prepare", prepare_.c_str());
    WriteSettingInt(kSection, "Channel", channelPos_);
    if (ViewerTakesPartInScheduling()) {
        HKEY k;
        if (RegCreateKeyExA(HKEY_CURRENT_USER, SchedulerKeyPath().c_str(), 0, nullptr, 0, KEY_WRITE,
                            nullptr, &k, nullptr) == ERROR_SUCCESS) {
            DWORD one = 1;
            // From now on ReadRegistry uses the saved list position. If the key can't be opened
            // the mark is not written, and the task is chosen by number again next time.
            RegSetValueExA(k, "TaskType_Init", 0, REG_DWORD, (const BYTE *)&one, sizeof one);
            RegCloseKey(k);
        }
    }
}

void CScheduleAddChannel::OnInitDialog()
{
    CScheduleAddSheet &s = Owner();
    DWORD flags = Lib().cardFlags;
    tuner_ = (flags & 0x4) != 0;
    // The number attached to an entry is the input it stands for. Positions differ with the card's
    // flags, so code must compare the number and not the position.
    if (flags & 0x1) AddEntry(hwnd, 3102, LoadLibString(32911), 0);
    if (flags & 0x2) AddEntry(hwnd, 3102, LoadLibString(32912), 1);
    if (tuner_) {
        AddEntry(hwnd, 3102, LoadLibString(32913), 2);
        AddEntry(hwnd, 3102, LoadLibString(32914), 3);
    }
    for (int id : {3139, 3053, 3085, 3126, 3069}) Show(hwnd, id, tuner_);
    // Here the position itself is the audio value, from 0 to 3, which is why the attached numbers
    // are all 0.
    for (const char *a : {"MAIN", "SUB", "MAIN + SUB", "MONO"}) AddEntry(hwnd, 3069, a, 0);
    if (ViewerTakesPartInScheduling()) AddEntry(hwnd, 3049, LoadLibString(32962), 4);
    AddEntry(hwnd, 3049, LoadLibString(32924), 0);
    AddEntry(hwnd, 3049, LoadLibString(32925), 1);
    if (tuner_) AddEntry(hwnd, 3049, LoadLibString(32926), 2);
    if (VantrelAvailable() == 0) AddEntry(hwnd, 3049, LoadLibString(32927), 3);
    // These spin limits match the ranges Apply enforces: 0 to 10 for the prepare minutes and 0 to
    // 45 for both margins.
    SendDlgItemMessageA(hwnd, 3094, UDM_SETRANGE32, 0, 10);
    SendDlgItemMessageA(hwnd, 3111, UDM_SETRANGE32, 0, 45);
    SendDlgItemMessageA(hwnd, 3115, UDM_SETRANGE32, 0, 45);
    // Counted after all task types are added, because the list length depends on the card and the
    // viewer. A saved position beyond the end is reset to 0 below.
    int taskCount = (int)SendDlgItemMessageA(hwnd, 3049, CB_GETCOUNT, 0, 0);

    std::string title, station;
    if (s.iepgMode) {
        ReadRegistry();
        if (taskPos_ >= taskCount) taskPos_ = 0;
        title = s.iepgTitle;
        station = s.iepgStation;
        if (tuner_) {
            // Band 0 selects input 2 and band 1 input 3; another band leaves the saved input in
            // place.
            if (s.band == 0) input_ = 2;
            if (s.band == 1) input_ = 3;
        } else {
            input_ = 0;
        }
        // With the preset box off, the station is looked up in the full channel walk and not just
        // in the presets.
        preset_ = 0;
        ReadInputDefaults(input_, &picture_);
    } else if (s.newItem) {
        ReadRegistry();
        if (taskPos_ >= taskCount) taskPos_ = 0;
        title = s.store->JobNameA(1, s.id, false);
        if (ViewerTakesPartInScheduling()) {
            size_t at = title.find("Grenlo");
            if (at != std::string::npos) title.replace(at, 6, "KOV");
        }
        // Without a tuner the list has no entries for inputs 2 and 3, so a saved tuner input falls
        // back to composite.
        if (!tuner_ && input_ >= 2) input_ = 0;
        ReadInputDefaults(input_, &picture_);
    } else {
        title = ReadProgramTitle(s.paramFile.c_str());
        audio_ = s.item.audio, input_ = s.item.input, mute_ = s.item.mute, wake_ = s.item.wake;
        margin_ = s.item.startMargin, endMargin_ = s.item.endMargin;
        preset_ = 0;
        ReadInputPictureKeys(input_, &picture_, s.paramFile.c_str());
        taskByData_ = true;
        taskData_ = s.item.target;
        // Task type 3 keeps its audio choice under a key of its own, which Apply also writes. The
        // item's value serves if the key is missing.
        if (s.item.target == 3)
            audio_ = GetPrivateProfileIntA("AUDIO", "DVDVideoRecording", audio_, s.paramFile.c_str());
        prepare_ = s.prepareText;
    }
    SetDlgItemTextA(hwnd, 3033, title.c_str());
    if (!SelectData(hwnd, 3102, input_)) SendDlgItemMessageA(hwnd, 3102, CB_SETCURSEL, 0, 0);
    // Read back because the selection may have fallen to the first entry; input_ must match what
    // is shown before the channel list is filled.
    input_ = Input();
    Check(hwnd, 3085, preset_ != 0);
    SendDlgItemMessageA(hwnd, 3069, CB_SETCURSEL, audio_ >= 0 && audio_ <= 3 ? audio_ : 0, 0);
    Check(hwnd, 3067, mute_ != 0);
    Check(hwnd, 3092, wake_ != 0);
    // With taskByData_ set the entry is found by number, and the first one is taken if it isn't
    // there. Otherwise the saved position is used.
    if (!taskByData_ || !SelectData(hwnd, 3049, taskData_))
        SendDlgItemMessageA(hwnd, 3049, CB_SETCURSEL, taskByData_ ? 0 : taskPos_, 0);
    SetDlgItemTextA(hwnd, 3093, prepare_.c_str());
    SetDlgItemInt(hwnd, 3110, margin_, FALSE);
    SetDlgItemInt(hwnd, 3114, endMargin_, FALSE);
    Check(hwnd, 3133, false);

    // This has to follow the setting of box 3085, which FillChannels reads to choose between
    // presets and all channels.
    if (input_ == 2 || input_ == 3) {
        int found = FillChannels(station);
        if (found >= 0) channelPos_ = found;
        SendDlgItemMessageA(hwnd, 3053, CB_SETCURSEL, channelPos_, 0);
        // An existing item is found again by channel number, since its position can shift when the
        // channel table changes. Number 0 means the item has no channel.
        if (!s.newItem && s.item.channel != 0) SelectData(hwnd, 3053, s.item.channel);
    } else {
        channelPos_ = 0;
    }
    Enable();
}

// Refills the channel list and returns the position of the wanted station, or -1 if it is empty or
// not found. It also sets the wizard buttons, because an empty list must block Next.
int CScheduleAddChannel::FillChannels(const std::string &station)
{
    HWND list = GetDlgItem(hwnd, 3053);
    SendMessageA(list, CB_RESETCONTENT, 0, 0);
    int found = -1, band = Band();
    auto add = [&](const ChannelRecord &r) {
        // The "[label] name" form is also taken apart by the second search below, so the two must
        // change together.
        std::string text = TextPrintf("[%s] %s", r.label, r.name);
        int i = (int)SendMessageA(list, CB_ADDSTRING, 0, (LPARAM)text.c_str());
        if (i < 0) return false;
        SendMessageA(list, CB_SETITEMDATA, i, r.channel);
        // The first exact match wins; later channels with the same name don't replace it.
        if (found < 0 && !station.empty() &&
            _mbscmp((const unsigned char *)r.name, (const unsigned char *)station.c_str()) == 0)
            found = i;
        return true;
    };
    if (Checked(hwnd, 3085)) {
        int count = BRAKEL_GetTunerInfoCount(band, 3);
        for (int slot = 1; slot <= count; ++slot) {
            ChannelRecord r{};
            r.size = sizeof r;
            // An unused slot is passed over, while a failed insertion ends the loop.
            if (BRAKEL_GetTunerInfoAt(band, 2, slot, &r) == 1 && !add(r)) break;
        }
    } else {
        ChannelRecord r{};
        r.size = sizeof r;
        int step = 1;
        // The first call uses step 1 and later ones step 3, with the same record handed back each
        // time. The limit of 1000 ends the walk even if the calls keep succeeding.
        for (int n = 0; n < 1000 && BRAKEL_GetTunerInfo(band, 1, step, &r) == 1; ++n, step = 3)
            if (!add(r)) break;
    }
    int count = (int)SendMessageA(list, CB_GETCOUNT, 0, 0);
    // When no name matched exactly, the normalised station name is compared with the entries'
    // text.
    if (found < 0 && !station.empty() && count > 0) {
        std::string wanted;
        if (NormaliseStationName(station, &wanted)) {
            char text[300];
            for (int i = 0; i < count && found < 0; ++i) {
                SendMessageA(list, CB_GETLBTEXT, i, (LPARAM)text);
                const char *name = strchr(text, ']');
                // The name begins after "] ": in "[5] Foo" the pointer stands on the bracket, and
                // two characters on is "Foo".
                if (name && name[1] == ' ' && wanted == name + 2) found = i;
            }
        }
        if (found < 0) Ask(TextWith1(32840, station), MB_OK | MB_ICONEXCLAMATION);
    }
    if (count == 0) {
        Ask(LoadLibString(32793), MB_OK | MB_ICONEXCLAMATION);
        SetButtons(PSWIZB_BACK);
    } else {
        SetButtons(PSWIZB_BACK | PSWIZB_NEXT);
    }
    return found;
}

// Sets which controls apply to the chosen input and task type. Margins are for types 0 and 4,
// audio needs a tuner input and a type other than 2, and the picture button is for type 0, the
// type for which Apply writes picture keys.
void CScheduleAddChannel::Enable()
{
    int input = Input(), type = TaskType();
    bool tunerInput = input == 2 || input == 3;
    for (int id : {3139, 3053, 3085}) EnableId(hwnd, id, tunerInput);
    for (int id : {3126, 3069}) EnableId(hwnd, id, type != 2 && tunerInput);
    for (int id : {3113, 3148, 3110, 3111, 3112, 3149, 3114, 3115, 3116})
        EnableId(hwnd, id, type == 0 || type == 4);
    EnableId(hwnd, 3145, type == 0);
    Show(hwnd, 3145, type != 4);
    Show(hwnd, 3067, type != 4);
}

void CScheduleAddChannel::InputChanged()
{
    int input = Input();
    input_ = input;
    // The picture settings are replaced by the new input's defaults, which drops changes made
    // through the dialog for the previous input.
    ReadInputDefaults(input, &picture_);
    if (input == 2 || input == 3) {
        FillChannels("");
        SendDlgItemMessageA(hwnd, 3053, CB_SETCURSEL, 0, 0);
    } else if (input > 3) {
        SendDlgItemMessageA(hwnd, 3053, CB_RESETCONTENT, 0, 0);
        SetButtons(PSWIZB_BACK | PSWIZB_NEXT);
    } else if (TaskType() == 2) {
        SendDlgItemMessageA(hwnd, 3049, CB_SETCURSEL, 0, 0);
    }
    Enable();
}

void CScheduleAddChannel::TaskTypeChanged()
{
    int type = TaskType();
    if (type == 2 && Input() < 2) {
        Ask(LoadLibString(32832), MB_OK | MB_ICONEXCLAMATION);
        SendDlgItemMessageA(hwnd, 3049, CB_SETCURSEL, 0, 0);
        // Read again because the first entry is type 4 or type 0, depending on the viewer.
        type = TaskType();
    }
    Enable();
    // When an existing item is edited, the sheet's pages follow the task type at once. In the
    // wizard the type reaches the sheet through Apply.
    if (!Wizard()) {
        Owner().taskType = type;
        Owner().PagesForTaskType(type);
    }
}

void CScheduleAddChannel::OnCommand(UINT id, UINT code)
{
    switch (id) {
    case 3102:
        if (code == CBN_SELCHANGE) InputChanged();
        break;
    case 3049:
        if (code == CBN_SELCHANGE) TaskTypeChanged();
        break;
    case 3085:
        FillChannels("");
        SendDlgItemMessageA(hwnd, 3053, CB_SETCURSEL, 0, 0);
        break;
    case 3145: {
        // The dialog is given the page's own picture_, which reaches the parameter file only when
        // Apply runs.
        CInputParamDialog dialog(&picture_, Input());
        dialog.Run(hwnd);
        break;
    }
    }
}

LONG_PTR CScheduleAddChannel::OnSetActive()
{
    int count = (int)SendDlgItemMessageA(hwnd, 3053, CB_GETCOUNT, 0, 0);
    int input = Input();
    // The wizard buttons are shared by the pages, so they are set again on every arrival. A tuner
    // input with no channels leaves just Back.
    SetButtons(count == 0 && (input == 2 || input == 3) ? PSWIZB_BACK : PSWIZB_BACK | PSWIZB_NEXT);
    CScheduleAddPassword *password = Owner().PasswordPage();
    // The box is shown only when the account page is set to be skipped. Ticking it makes OnLeave
    // set checkAccount, which brings that page up once more.
    Show(hwnd, 3133, password && password->SkipFlag());
    return 0;
}

bool CScheduleAddChannel::OnLeave()
{
    Owner().checkAccount = Checked(hwnd, 3133);
    return true;
}

// Reads a whole number and stores it only if it lies within low and high, both included. Otherwise
// it shows the range, selects the field's text for retyping and leaves *value alone.
bool CScheduleAddChannel::ReadRange(int id, int low, int high, int *value)
{
    BOOL ok = FALSE;
    UINT v = GetDlgItemInt(hwnd, id, &ok, FALSE);
    // The text is read as unsigned, so a minus sign fails. A number too large for an int turns
    // negative in the cast and is caught by the lower limit, as low is 0 in the calls here.
    if (!ok || (int)v < low || (int)v > high) {
        Ask(TextPrintf(LoadLibString(33018).c_str(), low, high), MB_OK | MB_ICONEXCLAMATION);
        SetFocus(GetDlgItem(hwnd, id));
        SendDlgItemMessageA(hwnd, id, EM_SETSEL, 0, -1);
        return false;
    }
    *value = (int)v;
    return true;
}

// Checks the page, then copies it to the parameter file, the members and the sheet's item. The
// checks that can fail come first, so the file and the item are not left half updated.
bool CScheduleAddChannel::Apply()
{
    CScheduleAddSheet &s = Owner();
    int margin = 0, endMargin = 0, prepareValue = 0;
    if (!ReadRange(3110, 0, 45, &margin) || !ReadRange(3114, 0, 45, &endMargin)) return false;
    char prepare[32] = "";
    GetDlgItemTextA(hwnd, 3093, prepare, sizeof prepare);
    // An empty prepare field is allowed and kept as empty text; a number is checked only when
    // something was typed.
    if (prepare[0] && !ReadRange(3093, 0, 10, &prepareValue)) return false;
    int input = Input(), type = TaskType();
    int number = 0;
    std::string name;
    if (input == 0) {
        name = "COMPOSITE";
    } else if (input == 1) {
        name = "S-VIDEO";
    } else {
        HWND list = GetDlgItem(hwnd, 3053);
        int i = (int)SendMessageA(list, CB_GETCURSEL, 0, 0);
        if (i < 0) return false;  // no channel chosen: the page stays, silently
        number = (int)SendMessageA(list, CB_GETITEMDATA, i, 0);
        char text[300] = "";
        SendMessageA(list, CB_GETLBTEXT, i, (LPARAM)text);
        name = text;
        channelPos_ = i;
    }
    // From here on nothing returns false, so the writes below run as one set.
    s.taskType = type;
    const char *file = s.paramFile.c_str();
    if (type == 0) WriteInputPictureKeys(file, picture_, true, Lib().pictureControl);
    ChannelRecord record{};
    if (number != 0)
        if (CChannelTable *table = TableOfBand(input == 2 ? 0 : 1)) table->FindRecord(number, &record);
    char title[256] = "";
    GetDlgItemTextA(hwnd, 3033, title, sizeof title);
    audio_ = (int)SendDlgItemMessageA(hwnd, 3069, CB_GETCURSEL, 0, 0);
    if (audio_ < 0) audio_ = 0;
    mute_ = Checked(hwnd, 3067), wake_ = Checked(hwnd, 3092);
    preset_ = Checked(hwnd, 3085);
    margin_ = margin, endMargin_ = endMargin;
    prepare_ = prepare;
    input_ = input;
    taskPos_ = (int)SendDlgItemMessageA(hwnd, 3049, CB_GETCURSEL, 0, 0);
    WriteProgramTitle(file, title);
    WriteInputSourceType(file, input);
    // For a tuner input the name is the whole list text, label in brackets included.
    WriteChannelKeys(file, name.c_str(), record.label, number, audio_, margin, endMargin);
    if (type == 3) {
        char v[16];
        wsprintfA(v, "%d", audio_);
        WritePrivateProfileStringA("AUDIO", "DVDVideoRecording", v, file);
    }
    s.item.channel = number;
    s.item.input = input;
    s.item.audio = audio_;
    s.item.mute = mute_;
    s.item.target = type;
    s.item.wake = wake_;
    s.item.startMargin = margin, s.item.endMargin = endMargin;
    s.channelNumber = number;
    s.prepareText = prepare_;
    return true;
}

LONG_PTR CScheduleAddChannel::OnWizardNext()
{
    if (!Apply()) return -1;
    // The defaults are saved only after Apply has accepted the page and refreshed the members
    // written here.
    WriteRegistry();
    return 0;
}

bool CScheduleAddChannel::OnApplyChanges()
{
    return Apply();
}

// ---- Password page ------------------------------------------------------------------------

CScheduleAddPassword::CScheduleAddPassword(CScheduleAddSheet *sheet)
    : CScheduleAddPage(106, sheet)
{
    skip_ = ReadSettingInt(kSection, "hide", 0) != 0;
}

void CScheduleAddPassword::OnInitDialog()
{
    char computer[MAX_COMPUTERNAME_LENGTH + 1] = "", user[256] = "";
    DWORD n1 = sizeof computer, n2 = sizeof user;
    if (GetComputerNameA(computer, &n1) && GetUserNameA(user, &n2))
        account = std::string(computer) + "\\" + user;
    std::string stored, storedPassword;
    ReadSchedulerAccount(&stored, &storedPassword);
    // A saved account takes precedence over the current computer and user name, which serves only
    // as a suggestion.
    if (!stored.empty()) account = stored;
    password = storedPassword;
    // The local copy is wiped before the string releases its memory; SecureZeroMemory is used
    // because the compiler may not drop it.
    SecureZeroMemory(&storedPassword[0], storedPassword.size());
    bool save = !ReadSettingString(kSection, "uape").empty() && ReadSettingInt(kSection, "uape") != 0;
    // Skipping the page depends on a saved account, so without saving the skip choice is dropped.
    if (!save) skip_ = false;
    if (accountRequired) save = true;
    SetDlgItemTextA(hwnd, 3063, account.c_str());
    SetDlgItemTextA(hwnd, 3064, password.c_str());
    // The confirmation field gets the same password, so an unchanged page passes the comparison in
    // Store.
    SetDlgItemTextA(hwnd, 3065, password.c_str());
    Check(hwnd, 3084, save);
    Check(hwnd, 3132, skip_);
    if (accountRequired) {
        EnableId(hwnd, 3084, false);
        EnableId(hwnd, 3132, false);
    }
    std::string autoLogon;
    bool on = RegReadString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon",
                            "AutoAdminLogon", &autoLogon) &&
              autoLogon == "1";
    // The button copies the automatic logon's user name, so it appears only when automatic logon
    // is switched on.
    Show(hwnd, 3130, on);
}

void CScheduleAddPassword::OnCommand(UINT id, UINT)
{
    // These two lines keep one rule: skipping implies saving. Clearing save also clears skip, and
    // ticking skip also ticks save.
    if (id == 3084 && !Checked(hwnd, 3084)) Check(hwnd, 3132, false);
    if (id == 3132 && Checked(hwnd, 3132)) Check(hwnd, 3084, true);
    if (id == 3130) {
        HKEY k;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon",
                          0, KEY_READ, &k) != ERROR_SUCCESS) {
            Ask(LoadLibString(32842), MB_OK | MB_ICONEXCLAMATION);
            return;
        }
        auto value = [k](const char *name) {
            char text[256] = "";
            // One byte is held back so that the zeroed buffer still ends the text when the
            // registry value has no terminator. A missing value or another type gives an empty
            // string.
            DWORD type = 0, size = sizeof text - 1;
            if (RegQueryValueExA(k, name, nullptr, &type, (BYTE *)text, &size) != ERROR_SUCCESS ||
                type != REG_SZ)
                text[0] = 0;
            return std::string(text);
        };
        std::string domain = value("DefaultDomainName"), user = value("DefaultUserName");
        RegCloseKey(k);
        std::string name = domain.empty() ? "" : domain + "\\";
        name += user;
        SetDlgItemTextA(hwnd, 3063, name.c_str());
    }
}

LONG_PTR CScheduleAddPassword::OnSetActive()
{
    // RunAccountSheet creates the page without an owner, so this test must come before any use of
    // Owner().
    if (!owner_) return 0;
    // When the page is passed over Store does not run, and account and password keep what
    // OnInitDialog loaded. A set checkAccount overrides the skip.
    if (skip_ && !Owner().checkAccount) return -1;
    SetButtons(PSWIZB_BACK | PSWIZB_NEXT);
    return 0;
}

// Takes over the account once both password fields agree. On a mismatch the members and settings
// stay unchanged, and both buffers are wiped on either path.
bool CScheduleAddPassword::Store()
{
    char a[256] = "", p[256] = "", c[256] = "";
    GetDlgItemTextA(hwnd, 3063, a, sizeof a);
    GetDlgItemTextA(hwnd, 3064, p, sizeof p);
    GetDlgItemTextA(hwnd, 3065, c, sizeof c);
    bool same = strcmp(p, c) == 0;
    if (!same) {
        SecureZeroMemory(p, sizeof p);
        SecureZeroMemory(c, sizeof c);
        Ask(LoadLibString(32800), MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    account = a;
    password = p;
    SecureZeroMemory(p, sizeof p);
    SecureZeroMemory(c, sizeof c);
    bool save = Checked(hwnd, 3084);
    skip_ = Checked(hwnd, 3132);
    if (save) {
        WriteSchedulerAccount(account, password);
    } else {
        // Choosing not to save also blanks what was saved before. The members still hold the
        // account for the present run.
        WriteSettingString(kSection, "account", "");
        WriteSettingBinary(kSection, "uaps", "", 0);
    }
    WriteSettingInt(kSection, "uape", save ? 1 : 0);
    WriteSettingInt(kSection, "hide", skip_ ? 1 : 0);
    return true;
}

LONG_PTR CScheduleAddPassword::OnWizardNext()
{
    return Store() ? 0 : -1;
}

LONG_PTR CScheduleAddPassword::OnWizardBack()
{
    return 0;
}

bool CScheduleAddPassword::OnApplyChanges()
{
    return Store();
}

// Asks for the account in a one-page sheet of its own. On cancel or failure it returns false and
// leaves both outputs alone; on success the caller holds the password and has to dispose of it.
bool RunAccountSheet(HWND parent, std::string *accountOut, std::string *passwordOut)
{
    HINSTANCE res = LibraryModule() ? LibraryModule() : GetModuleHandleA(nullptr);
    CBasePropSheet sheet(res);
    std::string caption = LoadLibString(32802);
    sheet.Header().hwndParent = parent;
    // The header holds just a pointer, so caption must stay alive until Run has returned.
    sheet.Header().pszCaption = caption.c_str();
    CScheduleAddPassword page(nullptr);
    // Set before Run, since OnInitDialog reads it to force saving on and to lock both check boxes.
    page.accountRequired = true;
    sheet.AddPage(&page);
    if (sheet.Run() <= 0) return false;
    *accountOut = page.account;
    *passwordOut = page.password;
    // The page's copy is wiped only after it has been handed to the caller.
    SecureZeroMemory(&page.password[0], page.password.size());
    return true;
}

}  // namespace brakel
