/*
 * Runs the dialogs that add a scheduled recording, edit one, or change only the settings in a
 * parameter file. The entry functions fill a CScheduleSheet with a record and a trigger, probe the
 * card and call Run, which loads defaults, picks the pages and shows them as a wizard or as tabs.
 * The pages hold no copy of the data: they read and change the sheet's record and trigger in
 * place. After a result of 1 the caller takes a copy of the trigger, normalises it, applies the
 * record to it and saves the item; the parameter dialog writes its file instead.
 */
#include "editor.h"
#include <commctrl.h>
#include <shlobj.h>
#include <cstdio>
#include <cstring>
#include <string>
#include "RegistryKey.h"
#include "TextHelpers.h"
#include "format.h"
#include "iepg.h"
#include "items.h"
#include "settings.h"
#include "sheetutil.h"
#include "timing.h"

namespace halvik {

// Run reads a new item's starting values from this key and from the two files below in the
// schedule folder, and writes them back once the sheet is accepted.
const char kEditorDefaultsKey[] = "Software\\Quorvex\\HALYARD\\Settings\\Scheduler";
const char kCardDefaultsFile[] = "MPEGIV.pra";
const char kSoftwareDefaultsFile[] = "MPEGKOV.pra";

namespace {

// Set when the sheet's window is initialised and cleared when Run ends; ScheduleSheetWindow hands
// it out.
HWND g_sheet = nullptr;

long long MinuteOf(int year, int month, int day, int hour, int minute)
{
    // Puts a date and time on one line of minutes, so that times compare across midnight. The hour
    // may exceed 23: 25:30 adds 1530 minutes, the same as 01:30 on the next day.
    return DaysFromCivil(year, month, day) * 1440 + hour * 60 + minute;
}

long long NowMinute()
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    return MinuteOf(now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute);
}

std::wstring WideAcp(const std::string &s)
{
    // The conversion call fails on a length of 0, so empty text is answered here. Passing the size
    // keeps the terminator out of the result.
    if (s.empty()) return L"";
    const int n = MultiByteToWideChar(CP_ACP, 0, s.c_str(), (int)s.size(), nullptr, 0);
    std::wstring w((size_t)(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_ACP, 0, s.c_str(), (int)s.size(), &w[0], n);
    return w;
}

std::string NarrowAcp(const std::wstring &w, size_t limit)
{
    if (w.empty()) return "";
    const int n = WideCharToMultiByte(CP_ACP, 0, w.c_str(), (int)w.size(), nullptr, 0, nullptr, nullptr);
    std::string s((size_t)(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_ACP, 0, w.c_str(), (int)w.size(), &s[0], n, nullptr, nullptr);
    // The limit counts code page bytes, not characters, because the targets are char arrays of
    // fixed size.
    if (s.size() > limit) s.resize(limit);
    return s;
}

// The folder part of a path (text before the last backslash, double-byte aware).
std::string FolderOf(const std::string &path)
{
    size_t last = std::string::npos;
    for (size_t i = 0; i < path.size(); ++i) {
        const unsigned char c = (unsigned char)path[i];
        // In a Japanese code page the second byte of a character can equal the backslash code.
        // Skipping it with its lead byte keeps such a character from being taken for a separator.
        if (IsDBCSLeadByteEx(CP_ACP, c) && i + 1 < path.size())
            ++i;
        else if (c == '\\')
            last = i;
    }
    // The result has no trailing backslash: "C:\V\a.m2p" gives "C:\V", and a bare file name gives
    // an empty string. Callers add the backslash themselves.
    return last == std::string::npos ? std::string() : path.substr(0, last);
}

void SetWizardButtons(HWND page, DWORD buttons)
{
    PropSheet_SetWizButtons(GetParent(page), buttons);
}

// Base of the editor's pages: the sheet's fields and a few control helpers.
class CEditorPage : public CBasePropPage {
public:
    using CBasePropPage::CBasePropPage;
    // The cast is unchecked, so these pages may be added to a CScheduleSheet and to no other
    // sheet. The references returned below point into that sheet, so a change on one page is at
    // once visible to the others.
    CScheduleSheet &S() const { return *(CScheduleSheet *)Sheet(); }
    ScheduleRecord &R() const { return S().record; }
    TASK_TRIGGER &T() const { return S().trigger; }
    HWND Item(int id) const { return GetDlgItem(Window(), id); }
    void ShowItem(int id, bool shown) const { ShowControl(Window(), id, shown, shown); }
    void SetText(int id, const std::wstring &text) const { SetDlgItemTextW(Window(), id, text.c_str()); }
    // True for the full add sequence, the one case in which Run sets the wizard flag; pages use it
    // to decide whether to set the wizard buttons.
    bool Wizard() const { return S().isNew && !S().paramsOnly; }
    // The item being left out of the overlap check; the user asked on a conflict (false: No).
    bool NoConflictOrAgreed(bool newItem)
    {
        // Works on copies, because normalising would move the start date in the sheet while the
        // user is still editing. The steps are those the save takes, so the check sees the times
        // that will be stored.
        ScheduleRecord record = R();
        TASK_TRIGGER job = T();
        NormaliseTriggerStart(&job);
        ApplyRecordToTrigger(&record, &job);
        CJobStore store;
        CUtilityBinding utility;
        utility.Load();
        SYSTEMTIME now;
        GetLocalTime(&now);
        std::string title;
        // A true result lets the page go on without a question. For an edited item its stored form
        // is passed along, since it would otherwise collide with itself.
        if (FindConflictingItem(LoadScheduleItems(&store, &utility, now), job,
                                newItem ? nullptr : S().editing, &title))
            return true;
        return Say(Window(), FillIn(LoadText(6), WideAcp(title)), MB_YESNO | MB_ICONQUESTION) == IDYES;
    }
};

// ---- iEPG page (118) ----

class CIepgPage : public CEditorPage {
public:
    CIepgPage() : CEditorPage(118, EditorModule()) {}
    // Set when the programme file did not load. The page then shows a warning and has no wizard
    // buttons enabled, and the station lookup is skipped.
    bool noText = false;
    // The programme's own length in minutes, without the extension. It is kept apart so that
    // coming back and choosing another extension starts from the same figure instead of adding up.
    int programLength = 0;

    void OnInitDialog() override
    {
        CIepgFile file;
        noText = !file.Load(S().iepgFile.c_str());
        // While this is set, Next skips the date page and Back on the recording settings page
        // returns here.
        S().fromIepg = true;
        SetText(1055, WideAcp(file.GetYear()) + L" 年 " + WideAcp(file.GetMonth()) + L" 月 " +
                          WideAcp(file.GetDate()) + L" 日");
        SetText(1056, WideAcp(file.GetStart()) + L" ～ " + WideAcp(file.GetEnd()));
        SetText(1053, WideAcp(file.GetStation()));
        SetText(1057, WideAcp(file.GetSubtitle()));
        const std::string title = file.GetTitle();
        SetText(1054, WideAcp(title));
        const std::string body = file.GetBody();
        std::wstring text;
        for (wchar_t c : WideAcp(body)) {  // the edit control breaks lines at CR LF only
            // A lone LF gets a CR in front, while an existing CR LF stays as it is because the
            // last character added was already the CR.
            if (c == L'\n' && (text.empty() || text.back() != L'\r')) text += L'\r';
            text += c;
        }
        SetText(1058, text);
        ShowItem(1058, !body.empty());
        HWND extension = Item(1060);
        AddEntry(extension, L"なし", 0);
        // The item data is the extension in minutes, 5 to 60 in steps of 5, next to the 0 of the
        // first entry; PSN_WIZNEXT adds it to the length.
        for (int m = 5; m <= 60; m += 5) AddEntry(extension, Format(L"%2d 分", m), m);
        SendMessageW(extension, CB_SETCURSEL, 0, 0);

        TASK_TRIGGER &t = T();
        // The programme is a single broadcast: one-time trigger, no flags, and an end date equal
        // to the start date.
        t.TriggerType = TASK_TIME_TRIGGER_ONCE;
        t.Type.Daily.DaysInterval = 1;
        t.rgFlags = 0;
        t.MinutesInterval = 0, t.MinutesDuration = 0;
        t.wBeginYear = t.wEndYear = (WORD)CIepgFile::NumberOf(file.GetYear());
        t.wBeginMonth = t.wEndMonth = (WORD)CIepgFile::NumberOf(file.GetMonth());
        t.wBeginDay = t.wEndDay = (WORD)CIepgFile::NumberOf(file.GetDate());
        // The hour is stored as the file gives it and may be 24 or more for a late programme. The
        // date stays that of the file until NormaliseTriggerStart carries the surplus into the
        // next day.
        t.wStartHour = (WORD)CIepgFile::NumberOf(file.GetStartHour());
        t.wStartMinute = (WORD)(CIepgFile::NumberOf(file.GetStartMinute()) % 60);
        programLength = file.GetLength();

        CopyText(R().programTitle, sizeof R().programTitle, title.c_str());
        S().station = file.GetStation();
        std::string folder = FolderOf(R().mpeg);
        // Keeps the folder of the proposed path and replaces the file name: "C:\V\x.m2p" with the
        // title "News" becomes "C:\V\News.m2p".
        CopyText(R().mpeg, sizeof R().mpeg, ((folder.empty() ? folder : folder + "\\") + title + ".m2p").c_str());
        // If no channel carries the station's name, the record keeps the channel it came with and
        // the user is told.
        if (!noText &&
            !FindStationChannel(S().channels, S().station, &R().inputSourceType, &R().channelNumber))
            Say(Window(), FillIn(LoadText(68), WideAcp(S().station)));
        // A card known to have no tuner records the video input (0: nothing known).
        if (S().card.inputMask && !(S().card.inputMask & 4)) R().inputSourceType = 0;
    }

    void OnCommand(UINT id, UINT code) override
    {
        if (id == 1059 && code == BN_CLICKED) {
            // Clearing the flag before pressing Next makes the handler below return early, which
            // leads to the date and time page instead of past it.
            S().fromIepg = false;
            PropSheet_PressButton(GetParent(Window()), PSBTN_NEXT);
        }
    }

    void OnNotify(UINT id, NMHDR *h) override
    {
        CEditorPage::OnNotify(id, h);
        if (h->code == PSN_SETACTIVE) {
            if (noText) {
                Say(Window(), L"iEPG予約ファイルの内容が正しくない可能性があります。");
                SetWizardButtons(Window(), 0);
            } else {
                SetWizardButtons(Window(), PSWIZB_NEXT);
            }
        } else if (h->code == PSN_WIZNEXT) {
            // Set before the branch, so the date page also starts from this length: a programme of
            // 30 minutes with 10 chosen gives 40.
            T().MinutesDuration = (DWORD)(SelectedValue(Item(1060), 0) + programLength);
            if (!S().fromIepg) return;  // on to the date and time page
            const TASK_TRIGGER &t = T();
            const long long end = MinuteOf(t.wBeginYear, t.wBeginMonth, t.wBeginDay, t.wStartHour,
                                           t.wStartMinute) + t.MinutesDuration;
            // A programme that ends in the current minute still passes; an earlier end keeps the
            // user on this page through the result -1.
            if (end < NowMinute()) {
                Say(Window(), LoadText(2));
                SetMessageResult(-1);
            } else if (!NoConflictOrAgreed(true)) {
                SetMessageResult(-1);
            } else {
                // The result is the dialog id of the next page: the recording settings, with the
                // date page left out.
                SetMessageResult(102);
            }
        }
    }
};

// ---- date and time page (101) ----

class CDatePage : public CEditorPage {
public:
    CDatePage() : CEditorPage(101, EditorModule()) {}

    void OnInitDialog() override
    {
        // Once this page has been opened, Back on the recording settings page must return here and
        // not to the iEPG page.
        S().fromIepg = false;
        const std::wstring dateFormat = LoadText(1);
        for (int id : {1003, 1007}) {
            SendMessageW(Item(id), DTM_SETFORMATW, 0, (LPARAM)dateFormat.c_str());
            SYSTEMTIME range[2] = {};
            // UpdateControls tests against the same limits, so the two places must be changed
            // together; a picker refuses a date outside its range.
            range[0].wYear = 2001, range[0].wMonth = 1, range[0].wDay = 1;
            range[1].wYear = 2037, range[1].wMonth = 12, range[1].wDay = 31;
            range[1].wHour = 23, range[1].wMinute = 59, range[1].wSecond = 59;
            DateTime_SetRange(Item(id), GDTR_MIN | GDTR_MAX, range);
        }
        for (int id : {1004, 1006}) SendMessageW(Item(id), DTM_SETFORMATW, 0, (LPARAM)L"HH:mm");
        // A length of 0 is refused by Valid, so an unset one starts at half an hour.
        if (T().MinutesDuration == 0) T().MinutesDuration = 30;
    }

    void ReadControls() override
    {
        // Takes nothing from the controls: it shows, hides and enables them according to the
        // trigger type and flags. The weekday boxes belong to weekly items; the end date and the
        // two check boxes belong to daily and weekly ones.
        const TASK_TRIGGER &t = T();
        const bool weekly = t.TriggerType == TASK_TIME_TRIGGER_WEEKLY;
        const bool repeats = weekly || t.TriggerType == TASK_TIME_TRIGGER_DAILY;
        ShowItem(1016, weekly);
        for (int id = 1008; id <= 1014; ++id) ShowItem(id, weekly);
        ShowItem(1007, repeats);
        EnableWindow(Item(1007), repeats && (t.rgFlags & TASK_TRIGGER_FLAG_HAS_END_DATE));
        for (int id : {1015, 1026, 1157}) ShowItem(id, repeats);
    }

    void UpdateControls() override
    {
        // Copies the trigger to the controls and repairs its dates on the way, so it can change
        // the trigger as well as the display.
        TASK_TRIGGER &t = T();
        const int radio = t.TriggerType == TASK_TIME_TRIGGER_DAILY    ? 1002
                          : t.TriggerType == TASK_TIME_TRIGGER_WEEKLY ? 1001
                                                                      : 1000;
        for (int id : {1000, 1001, 1002}) CheckDlgButton(Window(), id, id == radio);
        // Bit d of the weekday mask belongs to check box 1008 + d, with bit 0 for Sunday. Type is
        // a union, so the mask has a meaning in a weekly trigger only and is not looked at for the
        // others.
        for (int d = 0; d < 7; ++d)
            CheckDlgButton(Window(), 1008 + d,
                           t.TriggerType == TASK_TIME_TRIGGER_WEEKLY &&
                               (t.Type.Weekly.rgfDaysOfTheWeek & (1 << d)));
        const long long low = MinuteOf(2001, 1, 1, 0, 0), high = MinuteOf(2037, 12, 31, 23, 59);
        long long start = MinuteOf(t.wBeginYear, t.wBeginMonth, t.wBeginDay, t.wStartHour, t.wStartMinute);
        // An unset or unshowable start moves to today but keeps its time of day.
        if (t.wBeginYear < 1970 || start < low || start > high) {
            SYSTEMTIME now;
            GetLocalTime(&now);
            t.wBeginYear = now.wYear, t.wBeginMonth = now.wMonth, t.wBeginDay = now.wDay;
            start = MinuteOf(now.wYear, now.wMonth, now.wDay, t.wStartHour, t.wStartMinute);
        }
        // Going through minutes also folds large hours: a start of 25:30 shows as 01:30 on the
        // next day, while the trigger keeps its 25.
        SYSTEMTIME shown = At(start);
        DateTime_SetSystemtime(Item(1003), GDT_VALID, &shown);
        DateTime_SetSystemtime(Item(1004), GDT_VALID, &shown);
        // An unset end year gives -1, which lies before any start and so falls into the repair
        // below, where the end date becomes the start date.
        long long end = t.wEndYear < 1970 ? -1
                                          : MinuteOf(t.wEndYear, t.wEndMonth, t.wEndDay,
                                                     t.wStartHour, t.wStartMinute);
        if (end < start || end > high) {
            end = start;
            t.wEndYear = shown.wYear, t.wEndMonth = shown.wMonth, t.wEndDay = shown.wDay;
        }
        SYSTEMTIME endShown = At(end);
        DateTime_SetSystemtime(Item(1007), GDT_VALID, &endShown);
        // The picker needs a complete date even though it shows a time, so the length borrows the
        // start's date. A length of 90 minutes shows as 01:30.
        SYSTEMTIME length = shown;
        length.wHour = (WORD)(t.MinutesDuration / 60 % 24);
        length.wMinute = (WORD)(t.MinutesDuration % 60);
        length.wSecond = 0;
        DateTime_SetSystemtime(Item(1006), GDT_VALID, &length);
        CheckDlgButton(Window(), 1015, (t.rgFlags & TASK_TRIGGER_FLAG_HAS_END_DATE) != 0);
        CheckDlgButton(Window(), 1157, (t.rgFlags & TASK_TRIGGER_FLAG_DISABLED) != 0);
    }

    static SYSTEMTIME At(long long minute)
    {
        SYSTEMTIME s = {};
        int y, m, d;
        // The quotient by 1440 is the day and the remainder the time: 90 minutes past midnight
        // give 01:30. The count must not be negative, or the remainder would be too.
        CivilFromDays(minute / 1440, &y, &m, &d);
        s.wYear = (WORD)y, s.wMonth = (WORD)m, s.wDay = (WORD)d;
        s.wHour = (WORD)(minute % 1440 / 60), s.wMinute = (WORD)(minute % 60);
        s.wDayOfWeek = (WORD)Weekday(minute / 1440);
        return s;
    }

    void TakeDays()
    {
        // Builds the mask from all seven boxes rather than flipping one bit, so it cannot drift
        // from what is shown.
        WORD days = 0;
        for (int d = 0; d < 7; ++d)
            if (IsDlgButtonChecked(Window(), 1008 + d)) days |= (WORD)(1 << d);
        T().Type.Weekly.rgfDaysOfTheWeek = days;
    }

    void PopUp(int subMenu)
    {
        // Submenus 3 and 4 offer the hours 0 to 11 and 12 to 23, 5 the minutes in steps of five,
        // and 6 the lengths 30 to 120 minutes. OnCommand turns the command ids back into values,
        // so both sides must change together.
        HMENU menu = CreatePopupMenu();
        if (subMenu == 3 || subMenu == 4)
            for (int h = 0; h < 12; ++h)
                AppendMenuW(menu, MF_STRING, (UINT_PTR)(subMenu == 3 ? 40023 + h : 40035 + h),
                            Format(L"%d 時", subMenu == 3 ? h : h + 12).c_str());
        else if (subMenu == 5)
            for (int m = 0; m < 60; m += 5)
                AppendMenuW(menu, MF_STRING, (UINT_PTR)(m == 0 ? 40022 : 40010 + m / 5),
                            Format(L"%d 分", m).c_str());
        else
            for (int i = 0; i < 4; ++i)
                AppendMenuW(menu, MF_STRING, (UINT_PTR)(40047 + i), Format(L"%d 分", 30 * (i + 1)).c_str());
        POINT pt;
        GetCursorPos(&pt);
        // The choice is not returned here; it arrives as a command message for this page and is
        // handled in OnCommand.
        TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_RIGHTBUTTON, pt.x, pt.y, 0, Window(), nullptr);
        DestroyMenu(menu);
    }

    void OnCommand(UINT id, UINT code) override
    {
        TASK_TRIGGER &t = T();
        if (id >= 1326 && id <= 1329) {
            // The four buttons 1326 to 1329 map to the submenus 3 to 6.
            if (code == BN_CLICKED) PopUp((int)id - 1326 + 3);
            return;
        }
        // Decodes the ids given out by PopUp: 40037 is 14 o'clock (2 + 12), 40013 is minute 15 (3
        // * 5) and 40048 is a length of 60 minutes (30 * 2).
        if (id >= 40011 && id <= 40050) {
            if (id >= 40023 && id <= 40034) t.wStartHour = (WORD)(id - 40023);
            else if (id >= 40035 && id <= 40046) t.wStartHour = (WORD)(id - 40035 + 12);
            else if (id == 40022) t.wStartMinute = 0;
            else if (id >= 40011 && id <= 40021) t.wStartMinute = (WORD)((id - 40010) * 5);
            else t.MinutesDuration = (DWORD)(30 * (id - 40046));
            UpdateControls();
            return;
        }
        if (code != BN_CLICKED) return;
        if (id >= 1008 && id <= 1014) {
            TakeDays();
            return;
        }
        if (id != 1157 && id != 1015 && (id < 1000 || id > 1002)) return;
        if (id == 1157) {
            if (IsDlgButtonChecked(Window(), 1157)) t.rgFlags |= TASK_TRIGGER_FLAG_DISABLED;
            else t.rgFlags &= ~(DWORD)TASK_TRIGGER_FLAG_DISABLED;
        }
        if (id == 1157 || id == 1015) {
            if (IsDlgButtonChecked(Window(), 1015)) t.rgFlags |= TASK_TRIGGER_FLAG_HAS_END_DATE;
            else t.rgFlags &= ~(DWORD)TASK_TRIGGER_FLAG_HAS_END_DATE;
        }
        if (IsDlgButtonChecked(Window(), 1000)) {
            // The disable box is hidden for a one-time item, so its flag is cleared; otherwise the
            // item would stay disabled with nothing on the page to show it.
            t.TriggerType = TASK_TIME_TRIGGER_ONCE;
            t.Type.Daily.DaysInterval = 0;
            t.rgFlags &= ~(DWORD)TASK_TRIGGER_FLAG_DISABLED;
        } else if (IsDlgButtonChecked(Window(), 1002)) {
            t.TriggerType = TASK_TIME_TRIGGER_DAILY;
            t.Type.Daily.DaysInterval = 1;
        } else if (IsDlgButtonChecked(Window(), 1001)) {
            t.TriggerType = TASK_TIME_TRIGGER_WEEKLY;
            t.Type.Weekly.WeeksInterval = 1;
            TakeDays();
            // A weekly trigger without a day would not run, so the weekday of the start date
            // stands in: a Wednesday sets bit 3, the value 8.
            if (!t.Type.Weekly.rgfDaysOfTheWeek)
                t.Type.Weekly.rgfDaysOfTheWeek =
                    (WORD)(1 << Weekday(DaysFromCivil(t.wBeginYear, t.wBeginMonth, t.wBeginDay)));
        }
        // The type may just have changed, so the matching controls are shown first and then filled
        // from the trigger.
        ReadControls();
        UpdateControls();
    }

    bool Valid(bool newItem)
    {
        // Repairs the dates first, so that the tests below judge what the user sees.
        UpdateControls();
        const TASK_TRIGGER &t = T();
        if (t.MinutesDuration == 0) {
            Say(Window(), LoadText(66));
            return false;
        }
        // The last start of the item, or -1 for a repeating item without an end date, which cannot
        // have run out.
        long long last = -1;
        if (t.TriggerType == TASK_TIME_TRIGGER_ONCE)
            last = MinuteOf(t.wBeginYear, t.wBeginMonth, t.wBeginDay, t.wStartHour, t.wStartMinute);
        else if (t.rgFlags & TASK_TRIGGER_FLAG_HAS_END_DATE)
            last = MinuteOf(t.wEndYear, t.wEndMonth, t.wEndDay, t.wStartHour, t.wStartMinute);
        // The recording itself counts: with a last start at 20:00 and 60 minutes, the item is
        // accepted until 21:00 of that day.
        if (last >= 0 && last + (long long)t.MinutesDuration < NowMinute()) {
            Say(Window(), LoadText(2));
            return false;
        }
        return NoConflictOrAgreed(newItem);
    }

    void OnNotify(UINT id, NMHDR *h) override
    {
        CEditorPage::OnNotify(id, h);
        TASK_TRIGGER &t = T();
        if (h->code == DTN_DATETIMECHANGE) {
            SYSTEMTIME s = {};
            // A picker that holds no valid date leaves the trigger as it was.
            if (DateTime_GetSystemtime(h->hwndFrom, &s) != GDT_VALID) return;
            switch (h->idFrom) {
            case 1003: t.wBeginYear = s.wYear, t.wBeginMonth = s.wMonth, t.wBeginDay = s.wDay; break;
            case 1007: t.wEndYear = s.wYear, t.wEndMonth = s.wMonth, t.wEndDay = s.wDay; break;
            case 1004: t.wStartHour = s.wHour, t.wStartMinute = s.wMinute; break;
            // A picker set to 00:00 stores a length of 0, which Valid then refuses.
            case 1006: t.MinutesDuration = (DWORD)(s.wHour * 60 + s.wMinute); break;
            default: break;
            }
        } else if (h->code == PSN_WIZNEXT) {
            // The wizard is held on its page by -1, the tabbed sheet by PSNRET_INVALID. The
            // argument tells the overlap check whether there is a stored item to leave out.
            if (!Valid(true)) SetMessageResult(-1);
        } else if (h->code == PSN_APPLY) {
            if (!Valid(false)) SetMessageResult(PSNRET_INVALID);
        } else if (h->code == PSN_SETACTIVE && Wizard()) {
            SetWizardButtons(Window(), PSWIZB_NEXT);
        }
    }
};

// ---- recording settings page (102) ----

class CRecordSettingsPage : public CEditorPage {
public:
    CRecordSettingsPage() : CEditorPage(102, EditorModule()) {}

    static int ChannelValue(bool cable, int number)
    {
        // Packs both channel kinds into one list value with the top bit for cable: 13 stays
        // 0x0000000D, while C13 becomes 0x8000000D. Equal numbers of the two kinds thus remain
        // different entries.
        return (int)((unsigned)number | (cable ? 0x80000000u : 0));
    }

    void OnInitDialog() override
    {
        SendMessageW(Item(1034), UDM_SETRANGE32, 0, 10);
        SendMessageW(Item(1029), UDM_SETRANGE32, 0, 45);
        SendMessageW(Item(1033), UDM_SETRANGE32, 0, 45);
        SendMessageW(Item(1036), EM_LIMITTEXT, 511, 0);
        const int mask = S().card.inputMask;
        // The source types 2 and 3, plain and cable channels, share the single "TV" entry; which
        // of the two is meant follows from the chosen channel.
        const uint32_t own = R().inputSourceType == 3 ? 2 : R().inputSourceType;
        const wchar_t *sources[3] = {L"VIDEO", L"S-VIDEO", L"TV"};
        // A mask of 0 means nothing is known about the card, so every source is offered. An
        // existing item's own source is listed even if the card does not report it, so opening the
        // item does not by itself change a video source.
        for (int i = 0; i < 3; ++i)
            if (mask == 0 || (mask & (1 << i)) || (!S().isNew && own == (uint32_t)i))
                AddEntry(Item(1037), sources[i], i);
        // A tuner source on a card known to have no tuner falls back to the video input.
        if ((R().inputSourceType == 2 || R().inputSourceType == 3) && mask && !(mask & 4))
            R().inputSourceType = 0;
        // The list value is the string id less 30, except for string 29, which stands for value 3.
        for (int id : {30, 31, 32, 29}) AddEntry(Item(1040), LoadText((UINT)id), id == 29 ? 3 : id - 30);
        HWND channels = Item(1038);
        // Lists channels whose "Lock" value is not 0. A missing value counts as 1, so without a
        // channel file the full ranges 1 to 62 and C13 to C63 appear.
        for (int n = 1; n <= 62; ++n)
            if (S().ChannelLocked(false, n))
                AddEntry(channels, Format(L"[%d] ", n) + WideAcp(S().ChannelName(false, n)), n);
        for (int n = 13; n <= 63; ++n)
            if (S().ChannelLocked(true, n))
                AddEntry(channels, Format(L"[C%d] ", n) + WideAcp(S().ChannelName(true, n)),
                         ChannelValue(true, n));
        const bool cable = R().inputSourceType == 3;
        const int value = ChannelValue(cable, R().channelNumber);
        bool listed = false;
        const int count = (int)SendMessageW(channels, CB_GETCOUNT, 0, 0);
        for (int i = 0; i < count; ++i)
            listed = listed || (int)SendMessageW(channels, CB_GETITEMDATA, i, 0) == value;
        // The record's own channel gets an entry without a name if it was filtered out; otherwise
        // the list could not select it and the record could end up with another channel.
        if (!listed) AddEntry(channels, Format(L"[%ls%d]", cable ? L"C" : L"", R().channelNumber), value);
    }

    void ReadControls() override
    {
        const bool tuner = R().inputSourceType == 2 || R().inputSourceType == 3;
        for (int id : {1038, 1048, 1040, 1049}) ShowItem(id, tuner);
    }

    void UpdateControls() override
    {
        ScheduleRecord &r = R();
        SetText(1036, WideAcp(r.programTitle));
        SetDlgItemInt(Window(), 1027, r.leadMinutes, FALSE);
        SetDlgItemInt(Window(), 1035, r.margin, FALSE);
        SetDlgItemInt(Window(), 1030, r.endMargin, FALSE);
        SelectValue(Item(1040), (int)r.audioType);
        // The selection is read back, so the record ends up with a value that the list holds, or
        // with 0 when nothing is selected.
        r.audioType = (uint32_t)SelectedValue(Item(1040), 0);
        const int source = r.inputSourceType == 3 ? 2 : (int)r.inputSourceType;
        SelectValue(Item(1037), source);
        // If the list has no entry for the record's source, the record follows the list, so page
        // and record agree.
        if (SelectedValue(Item(1037), -1) != source) r.inputSourceType = (uint32_t)SelectedValue(Item(1037), 0);
        if (r.inputSourceType == 0 || r.inputSourceType == 1) {
            CopyText(r.channelName, sizeof r.channelName, r.inputSourceType ? "S-VIDEO" : "VIDEO");
        } else {
            HWND channels = Item(1038);
            SelectValue(channels, ChannelValue(r.inputSourceType == 3, r.channelNumber));
            // The channel's name is the text of the list entry, so the selection must be made
            // before the text is read.
            const std::wstring text = ReadControlText(Window(), 1038);
            CopyText(r.channelName, sizeof r.channelName, NarrowAcp(text, sizeof r.channelName - 1).c_str());
        }
    }

    void OnCommand(UINT id, UINT code) override
    {
        ScheduleRecord &r = R();
        if ((id == 1027 || id == 1035 || id == 1030) && code == EN_KILLFOCUS) {
            // Leaving one of the three number fields reads all three, which is why OnNotify needs
            // a single call for them. A field without a number counts as 0.
            r.leadMinutes = GetDlgItemInt(Window(), 1027, nullptr, FALSE);
            r.margin = GetDlgItemInt(Window(), 1035, nullptr, FALSE);
            r.endMargin = GetDlgItemInt(Window(), 1030, nullptr, FALSE);
        } else if (id == 1036 && code == EN_KILLFOCUS) {
            const std::string title = NarrowAcp(ReadControlText(Window(), 1036), 511);
            // For a new item the file name follows the title while it still equals the old one:
            // "C:\V\A.m2p" with A renamed to B becomes "C:\V\B.m2p", but a name the user chose is
            // kept. The comparison needs the old title, so programTitle is overwritten after it.
            if (S().isNew) {
                const std::string path = r.mpeg, folder = FolderOf(path);
                std::string name = folder.empty() ? path : path.substr(folder.size() + 1);
                const size_t dot = name.find_last_of('.');
                if (dot != std::string::npos) name.resize(dot);
                if (name == r.programTitle)
                    CopyText(r.mpeg, sizeof r.mpeg, ((folder.empty() ? folder : folder + "\\") + title + ".m2p").c_str());
            }
            CopyText(r.programTitle, sizeof r.programTitle, title.c_str());
        } else if ((id == 1037 || id == 1038 || id == 1040) && code == CBN_SELCHANGE) {
            r.audioType = (uint32_t)SelectedValue(Item(1040), 0);
            r.inputSourceType = (uint32_t)SelectedValue(Item(1037), 0);
            // Unpacks the list value made by ChannelValue: 0x8000000D gives channel 13 with source
            // type 3, and 0x0000000D the same number with type 2.
            if (r.inputSourceType == 2) {
                const unsigned channel = (unsigned)SelectedValue(Item(1038), ChannelValue(false, r.channelNumber));
                r.channelNumber = (int32_t)(channel & 0x7fffffffu);
                r.inputSourceType = (channel & 0x80000000u) ? 3 : 2;
            }
            ReadControls();
            // Also renews channelName, which depends on both the source and the channel.
            UpdateControls();
        }
    }

    void OnNotify(UINT id, NMHDR *h) override
    {
        CEditorPage::OnNotify(id, h);
        // Back must undo the jump that Next made: to the iEPG page when the date page was skipped,
        // else to the date page.
        if (h->code == PSN_WIZBACK) SetMessageResult(S().fromIepg ? 118 : 101);
        else if (h->code == PSN_SETACTIVE && Wizard()) SetWizardButtons(Window(), PSWIZB_BACK | PSWIZB_NEXT);
        else if (h->code == PSN_KILLACTIVE || h->code == PSN_APPLY || h->code == PSN_WIZNEXT) {
            // The edits are taken also when the focus never left them.
            OnCommand(1027, EN_KILLFOCUS);
            // Has to go through OnCommand as well, since the file name is adjusted there together
            // with the title.
            OnCommand(1036, EN_KILLFOCUS);
        }
    }
};

// ---- confirmation page (105) ----

class CConfirmPage : public CEditorPage {
public:
    CConfirmPage() : CEditorPage(105, EditorModule()) {}

    void OnInitDialog() override
    {
        HWND power = Item(1063);
        // The item data is what goes into powerState, with -1 for leaving the power state alone;
        // the order of the list is independent of the values.
        AddEntry(power, L"変更しない", -1);
        AddEntry(power, L"スタンバイ状態", 1);
        AddEntry(power, L"休止状態", 0);
        AddEntry(power, L"リブート", 2);
        AddEntry(power, L"シャットダウン", 3);
        AddEntry(power, L"パワーオフ", 4);
        // The account controls are of use when a new item is added on an NT system; elsewhere they
        // are hidden.
        if (!S().isNew || !IsNtFamily())
            for (int id : {1307, 1070, 1318, 1324, 1325}) ShowItem(id, false);
    }

    void ReadControls() override
    {
        // The power choice belongs to task type 4 and is hidden for the others.
        ShowItem(1063, R().taskType == 4);
        ShowItem(1305, R().taskType == 4);
    }

    void UpdateControls() override
    {
        ScheduleRecord &r = R();
        SelectValue(Item(1063), r.powerState);
        // A stored state that the list cannot show is replaced by what is selected, or by -1.
        r.powerState = SelectedValue(Item(1063), -1);
        const TASK_TRIGGER &t = T();
        const wchar_t *line = L"--------------------\r\n";
        std::wstring s;
        // The dialog for parameters alone has no date or source pages, so their values are left
        // out of the summary.
        if (!S().paramsOnly) {
            s += L" 番組名： " + WideAcp(r.programTitle) + L"\r\n";
            s += Format(L" 開始時間： %d 時 %.2d 分\r\n", t.wStartHour, t.wStartMinute);
            s += Format(L" 録画時間： %.2d 時間 %.2d 分\r\n", (int)(t.MinutesDuration / 60),
                        (int)(t.MinutesDuration % 60));
            s += line;
            static const UINT sources[4] = {25, 26, 27, 35};
            // The record can come from a file, so a type beyond the table takes the first text
            // instead of reading past the end; the audio type below is guarded in the same way.
            s += L" 種類： " + LoadText(sources[r.inputSourceType < 4 ? r.inputSourceType : 0]) + L"\r\n";
            if (r.inputSourceType == 2 || r.inputSourceType == 3)
                s += Format(L" チャンネル： %d ch  ", r.channelNumber) +
                     WideAcp(S().ChannelName(r.inputSourceType == 3, r.channelNumber)) + L"\r\n";
            static const UINT audio[4] = {30, 31, 32, 29};
            s += L" 音声： " + LoadText(audio[r.audioType < 4 ? r.audioType : 0]) + L"\r\n";
            s += line;
        }
        const wchar_t *action = r.taskType == 0   ? L"Grenloで録画"
                                : r.taskType == 3 ? L"Vantrelで録画"
                                : r.taskType == 5 ? L"HALYARDで視聴"
                                                  : L"HALYARDで録画";
        s += std::wstring(L" 動作： ") + action + L"\r\n";
        if (r.taskType == 4 || r.taskType == 0)
            s += std::wstring(L" 録画形式： ") +
                 (r.formatType == 1 ? L"AVI" : r.formatType == 2 ? L"MPEG" : L"Software MPEG") + L"\r\n";
        SetText(1071, s);
    }

    void OnCommand(UINT id, UINT code) override
    {
        if (id == 1063 && code == CBN_SELCHANGE) R().powerState = SelectedValue(Item(1063), -1);
        if (id == 1070 && code == BN_CLICKED) {
            CAccountDialog account;
            account.ShowModal(Window(), 0);
        }
    }

    void OnNotify(UINT id, NMHDR *h) override
    {
        CEditorPage::OnNotify(id, h);
        if (h->code == PSN_SETACTIVE && Wizard()) {
            SetWizardButtons(Window(), PSWIZB_BACK | PSWIZB_FINISH);
            std::string account, password;
            // The password is read just to learn whether an account is stored, and is overwritten
            // at once.
            const bool stored = IsNtFamily() && ReadAccount(&account, &password);
            if (!password.empty()) SecureZeroMemory(&password[0], password.size());
            // Posting instead of calling lets the page finish becoming active before the account
            // dialog opens over it. The question comes up each time the page is entered while no
            // account is stored.
            if (IsNtFamily() && !stored) PostMessageW(Window(), WM_COMMAND, MAKEWPARAM(1070, BN_CLICKED), 0);
        }
    }
};

}  // namespace

// ---- the sheet ----

CScheduleSheet::CScheduleSheet() : CBasePropSheet(EditorModule())
{
    // The presets give both encoder blocks defined values, which remain in force for a new item
    // when no defaults file exists.
    ResetCardPreset(&record.card, 2, 0);
    ResetSoftwarePreset(&record.software, 18);
    trigger.cbTriggerSize = sizeof trigger;
}

std::string CScheduleSheet::ChannelName(bool cable, int number) const
{
    char section[16], name[257] = {};
    // Plain channels have sections such as "13", cable channels such as "C13". A channel without a
    // name yields an empty string, because the buffer starts zeroed.
    snprintf(section, sizeof section, cable ? "C%d" : "%d", number);
    channels.Find(section, "Name", name, sizeof name);
    return name;
}

bool CScheduleSheet::ChannelLocked(bool cable, int number) const
{
    char section[16];
    snprintf(section, sizeof section, cable ? "C%d" : "%d", number);
    // A channel without the value counts as 1, so it is offered unless the file says 0.
    return channels.GetInt(section, "Lock", 1) != 0;
}

void CScheduleSheet::OnInitDialog()
{
    g_sheet = Window();
    if (!caption.empty()) SetWindowTextW(Window(), caption.c_str());
    if (!isNew) {
        HWND tabs = PropSheet_GetTabControl(Window());
        TCITEMW item = {};
        item.mask = TCIF_TEXT;
        item.pszText = const_cast<wchar_t *>(L"その他");
        // The confirmation page is the last tab and gets its label here: index 1 after the format
        // page alone, index 3 after date, settings and format. A new item's wizard has no tabs to
        // label.
        SendMessageW(tabs, TCM_SETITEMW, paramsOnly ? 1 : 3, (LPARAM)&item);
    }
}

INT_PTR CScheduleSheet::Run()
{
    CRegistryKey key(HKEY_CURRENT_USER, kEditorDefaultsKey, KEY_READ | KEY_WRITE, true);
    // A new item, or a parameter file that does not exist yet, starts from the stored defaults;
    // otherwise the record stays as the caller filled it.
    const bool defaults = isNew || noFile;
    ScheduleRecord &r = record;
    if (defaults) {
        r.taskType = key.GetDword("", "TaskType", 4);
        r.powerState = (int32_t)key.GetDword("", "PowerState", (DWORD)-1);
        lstrcpynA(r.categoryName, ReadRegistryText(key, "CategoryName", "").c_str(),
                  sizeof r.categoryName);
        r.channelNumber = (int32_t)key.GetDword("", "Channel", 1);
        r.inputSourceType = key.GetDword("", "ChannelType", 2);
        r.audioType = key.GetDword("", "AuType", 0);
        r.leadMinutes = key.GetDword("", "Prepare", 1);
        r.margin = key.GetDword("", "Margin", 10);
        r.endMargin = key.GetDword("", "EndMargin", 0);
        r.overlay = (int32_t)key.GetDword("", "Overlay", 1);
        r.mute = (int32_t)key.GetDword("", "Mute", 0);
        r.mode = key.GetDword("", "Overwrite", 0);
        r.startNumber = key.GetDword("", "FiilenameStartNumber", 0);
        // The format default depends on the probed card: 2 with board flags present, 3 without.
        // ProbeCard must therefore have filled the card state before Run.
        r.formatType = (int32_t)key.GetDword("", "ParamType", card.boardFlags ? 2 : 3);
        key.GetString("", "AviPreset", r.aviPreset, sizeof r.aviPreset, "");
        r.dvdVideoRecording = key.GetDword("", "DVDVRMode", 0);
        r.dvdSize = key.GetDword("", "DVDVRSize", 0);
        key.GetString("", "DVDVRDrive", r.dvdvrDrive, sizeof r.dvdvrDrive, "");
        const std::string folder = CJobStore::GetScheduleFolder();
        // A missing file leaves the constructor's presets in place; the same holds for the
        // software encoder below.
        if (GetFileAttributesA((folder + kCardDefaultsFile).c_str()) != INVALID_FILE_ATTRIBUTES) {
            CIniDocument doc;
            if (doc.Load((folder + kCardDefaultsFile).c_str())) ReadCardEncoderKeys(doc, &r.card);
        }
        if (GetFileAttributesA((folder + kSoftwareDefaultsFile).c_str()) != INVALID_FILE_ATTRIBUTES) {
            CIniDocument doc;
            if (doc.Load((folder + kSoftwareDefaultsFile).c_str())) ReadSoftwareEncoderKeys(doc, &r.software);
        }
    }
    // Needed before the sheet is shown, because the pages look up stations and fill the channel
    // list while they initialise.
    channels.Load((ApplicationFolder() + "Channel.ini").c_str());

    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_DATE_CLASSES | ICC_UPDOWN_CLASS | ICC_TAB_CLASSES |
                                                ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&icc);
    // The sheet is given pointers to these pages, so they live here in the function until the
    // sheet has closed.
    CIepgPage iepg;
    CDatePage date;
    CRecordSettingsPage settings;
    CFormatPage format;
    CConfirmPage confirm;
    if (!paramsOnly) {
        // The order of these calls is the order of the tabs and of Next, except where a page
        // answers Next or Back with another page's dialog id.
        if (isNew && !iepgFile.empty()) AddPage(&iepg);
        AddPage(&date);
        AddPage(&settings);
    }
    AddPage(&format);
    AddPage(&confirm);
    if (isNew && !paramsOnly) Header().dwFlags |= PSH_WIZARD;
    if (!isNew && !paramsOnly && caption.empty()) caption = LoadText(17);
    // The header stores just the pointer, so this string must live until the sheet has closed.
    const std::string captionText = NarrowAcp(caption, 255);
    Header().pszCaption = captionText.c_str();
    INT_PTR result = CBasePropSheet::Run();
    g_sheet = nullptr;
    // A property sheet can also report success with other positive values; folding them into 1
    // lets callers test for 1 alone.
    if (result > 0) result = 1;
    // The defaults follow an accepted new item. Editing an existing item, or cancelling, leaves
    // them as they were; title, path and times are not among them.
    if (result == 1 && defaults) {
        key.SetDword("", "TaskType", r.taskType);
        key.SetDword("", "PowerState", (DWORD)r.powerState);
        key.SetString("", "CategoryName", r.categoryName);
        key.SetDword("", "Channel", (DWORD)r.channelNumber);
        key.SetDword("", "ChannelType", r.inputSourceType);
        key.SetDword("", "AuType", r.audioType);
        key.SetDword("", "Prepare", r.leadMinutes);
        key.SetDword("", "Margin", r.margin);
        key.SetDword("", "EndMargin", r.endMargin);
        key.SetDword("", "Overlay", (DWORD)r.overlay);
        key.SetDword("", "Mute", (DWORD)r.mute);
        key.SetDword("", "Overwrite", r.mode);
        key.SetDword("", "FiilenameStartNumber", r.startNumber);
        key.SetDword("", "ParamType", (DWORD)r.formatType);
        key.SetString("", "AviPreset", r.aviPreset);
        key.SetDword("", "DVDVRMode", r.dvdVideoRecording);
        key.SetDword("", "DVDVRSize", r.dvdSize);
        key.SetString("", "DVDVRDrive", r.dvdvrDrive);
        const std::string folder = CJobStore::GetScheduleFolder();
        // Both documents start empty, so the saved files hold the encoder keys of this record and
        // no leftovers from an earlier one.
        CIniDocument cardDoc, softwareDoc;
        WriteCardEncoderKeys(r, &cardDoc);
        cardDoc.Save((folder + kCardDefaultsFile).c_str());
        WriteSoftwareEncoderKeys(r, &softwareDoc);
        softwareDoc.Save((folder + kSoftwareDefaultsFile).c_str());
    }
    return result;
}

HWND ScheduleSheetWindow()
{
    // The window can be gone before Run has cleared the handle, so it is tested before it is given
    // out.
    return g_sheet && IsWindow(g_sheet) ? g_sheet : nullptr;
}

std::string ToFullWidth(const std::string &name)
{
    wchar_t wide[257];
    const int n = MultiByteToWideChar(CP_ACP, 0, name.c_str(), -1, wide, 256);
    // The conversion fails if the name and its terminator do not fit into 256 characters; the name
    // then comes back unchanged.
    if (n <= 0) return name;
    wide[256] = 0;
    // Maps ASCII letters, digits and a few signs to their full-width forms and raises small
    // letters of both widths: "tv-1" becomes "ＴＶ－１". Other characters, such as kana, pass through.
    for (wchar_t *c = wide; *c; ++c) {
        if (*c >= L'a' && *c <= L'z') *c = (wchar_t)(0xFF21 + (*c - L'a'));
        else if (*c >= L'A' && *c <= L'Z') *c = (wchar_t)(0xFF21 + (*c - L'A'));
        else if (*c >= 0xFF41 && *c <= 0xFF5A) *c = (wchar_t)(0xFF21 + (*c - 0xFF41));
        else if (*c >= L'0' && *c <= L'9') *c = (wchar_t)(0xFF10 + (*c - L'0'));
        else if (*c == L'+') *c = 0xFF0B;
        else if (*c == L'-') *c = 0xFF0D;
        else if (*c == L'=') *c = 0xFF1D;
        else if (*c == L'/') *c = 0xFF0F;
        else if (*c == L'_') *c = 0xFF3F;
    }
    char out[257] = {};
    if (!WideCharToMultiByte(CP_ACP, 0, wide, -1, out, 256, nullptr, nullptr)) return name;
    return out;
}

bool FindStationChannel(const CIniDocument &channels, const std::string &station,
                        uint32_t *inputSourceType, int32_t *channelNumber)
{
    const std::string wide = ToFullWidth(station);
    // Four passes, best match first: the name as given among channels with "Lock" set, then among
    // all of them, and after that the full-width form in the same two steps. Within a pass the
    // plain channels come before the cable ones.
    for (int pass = 0; pass < 4; ++pass) {
        const std::string &wanted = pass < 2 ? station : wide;
        const bool lockedOnly = pass % 2 == 0;
        for (int cable = 0; cable < 2; ++cable)
            for (int n = cable ? 13 : 1; n <= (cable ? 63 : 62); ++n) {
                char section[16], name[257] = {};
                snprintf(section, sizeof section, cable ? "C%d" : "%d", n);
                // The names must match exactly. The name in the channel file is not widened, so
                // the full-width passes find entries that are stored in that form.
                if (!channels.Find(section, "Name", name, sizeof name) || wanted != name) continue;
                if (lockedOnly && channels.GetInt(section, "Lock", 1) == 0) continue;
                *inputSourceType = cable ? 3 : 2;
                *channelNumber = n;
                return true;
            }
    }
    // Without a match both outputs keep the caller's values.
    return false;
}

void NormaliseTriggerStart(TASK_TRIGGER *t)
{
    if (t->wStartHour < 24) return;
    // Whole days in the hour move to the date: 25:30 has a carry of 1 and becomes 01:30 on the
    // next day, also across the end of a month, since the date goes through a day count.
    const int carry = t->wStartHour / 24;
    int y, m, d;
    CivilFromDays(DaysFromCivil(t->wBeginYear, t->wBeginMonth, t->wBeginDay) + carry, &y, &m, &d);
    t->wBeginYear = (WORD)y, t->wBeginMonth = (WORD)m, t->wBeginDay = (WORD)d;
    // A set end date moves by the same number of days, which keeps the span of a repeating item;
    // year 0 means there is none and stays 0.
    if (t->wEndYear) {
        CivilFromDays(DaysFromCivil(t->wEndYear, t->wEndMonth, t->wEndDay) + carry, &y, &m, &d);
        t->wEndYear = (WORD)y, t->wEndMonth = (WORD)m, t->wEndDay = (WORD)d;
    }
    t->wStartHour = (WORD)(t->wStartHour % 24);
}

TASK_TRIGGER RecordingTrigger(const ScheduleRecord &r, const TASK_TRIGGER &job)
{
    // The job's trigger supplies the type and flags, and the record's times are laid over it, so
    // the pages show the recording's start and length as the record gives them.
    TASK_TRIGGER t = job;
    t.cbTriggerSize = sizeof t;
    // A year of 0 means the record carries no date, and the job's date stays.
    if (r.beginDate[0]) {
        t.wBeginYear = (WORD)r.beginDate[0], t.wBeginMonth = (WORD)r.beginDate[1],
        t.wBeginDay = (WORD)r.beginDate[2];
    }
    if (r.endDate[0]) {
        t.wEndYear = (WORD)r.endDate[0], t.wEndMonth = (WORD)r.endDate[1],
        t.wEndDay = (WORD)r.endDate[2];
    }
    t.wStartHour = r.startHour, t.wStartMinute = r.startMinute;
    t.MinutesDuration = r.duration;
    // The weekday mask shares its memory with the data of other trigger types, so it is written
    // for a weekly trigger only.
    if (t.TriggerType == TASK_TIME_TRIGGER_WEEKLY)
        t.Type.Weekly.rgfDaysOfTheWeek = (WORD)r.daysOfWeek;
    return t;
}

namespace {

void SaveFailed(HWND parent, HRESULT hr)
{
    // Two error codes get texts that point the user to the account settings; any other code gets
    // the general text about failed registration.
    const wchar_t *text =
        hr == (HRESULT)0x80041310
            ? L"設定されたアカウント情報が取得できませんでした｡\nタスクの起動に失敗する可能性があります。アカウントの設定を見直してください｡"
        : hr == E_ACCESSDENIED
            ? L"設定されたアカウントは指定できませんでした。\nタスクの起動に失敗する可能性があります。アカウントの設定を見直してください｡"
            : L"タスクスケジューラへの登録に失敗しました。";
    Say(parent, text);
}

std::string CaptureFolder()
{
    CRegistryKey key(HKEY_CURRENT_USER, "Software\\Quorvex\\HALYARD\\Settings", KEY_READ, false);
    char folder[MAX_PATH] = {};
    lstrcpynA(folder, ReadRegistryText(key, "CapturePath", "").c_str(), sizeof folder);
    // The folders are tried in turn: the stored capture path, the user's video folder, the
    // documents folder, and last a "Video" folder beside the application, which is created if
    // needed.
    if (!*folder && !SHGetSpecialFolderPathA(nullptr, folder, CSIDL_MYVIDEO, TRUE) &&
        !SHGetSpecialFolderPathA(nullptr, folder, CSIDL_PERSONAL, FALSE)) {
        snprintf(folder, sizeof folder, "%sVideo", ApplicationFolder().c_str());
        CreateDirectoryA(folder, nullptr);
    }
    // Callers append a file name directly, so the backslash must be there.
    AddTrailingBackslash(folder, sizeof folder);
    return folder;
}

// The account the jobs run under, with the password only for the call.
struct StoredAccount {
    std::string account, password;
    StoredAccount() { ReadAccount(&account, &password); }
    ~StoredAccount()
    {
        // Running in the destructor, the wipe covers early returns too; it must come before the
        // string gives its memory back.
        if (!password.empty()) SecureZeroMemory(&password[0], password.size());
    }
};

}  // namespace

bool AddItemInteractive(HWND parent, const char *iepgFile)
{
    CJobStore store;
    int id = -1;
    // The id is needed first, because the item's file name and its proposed title are made from
    // it.
    HRESULT hr = store.FindFreeJobId(&id);
    if (hr != S_OK || id < 0) {
        // The search can succeed without yielding an id, so that case is turned into a failure
        // code for the message.
        SaveFailed(parent, FAILED(hr) ? hr : E_FAIL);
        return false;
    }
    CScheduleSheet sheet;
    sheet.Header().hwndParent = parent;
    sheet.caption = L"予約追加";
    ProbeCard(&sheet.card);
    if (iepgFile) sheet.iepgFile = iepgFile;
    ScheduleRecord &r = sheet.record;
    CopyText(r.path, sizeof r.path, CJobStore::GetItemFileName(id).c_str());
    char title[128];
    _snprintf(title, sizeof title, "KOV \x98\x5e\x89\xe6\x97\x5c\x96\xf1 (%d)", id);  // "KOV 録画予約 (%d)"
    // _snprintf writes no terminator when the text fills the buffer.
    title[sizeof title - 1] = 0;
    CopyText(r.programTitle, sizeof r.programTitle, title);
    // The file name equals the title here, which is what lets the settings page rename it along
    // with the title.
    CopyText(r.mpeg, sizeof r.mpeg, (CaptureFolder() + title + ".m2p").c_str());
    SYSTEMTIME now;
    GetLocalTime(&now);
    TASK_TRIGGER &t = sheet.trigger;
    t.wBeginYear = now.wYear, t.wBeginMonth = now.wMonth, t.wBeginDay = now.wDay;
    t.wStartHour = now.wHour, t.wStartMinute = now.wMinute;
    t.MinutesDuration = 30;
    t.TriggerType = TASK_TIME_TRIGGER_ONCE;
    if (sheet.Run() != 1) return false;
    TASK_TRIGGER job = sheet.trigger;
    NormaliseTriggerStart(&job);  // an iEPG start of 25:30 is 01:30 of the next day
    ApplyRecordToTrigger(&r, &job);
    // The sheet may have been open for a long time, so the clock is read again before deciding
    // whether the item must start at once.
    GetLocalTime(&now);
    CUtilityBinding utility;
    utility.Load();
    StoredAccount account;
    hr = SaveItem(&store, &utility, id, &r, job, account.account.c_str(), account.password.c_str(),
                  ShouldRunNow(job, r, now));
    if (hr != S_OK) {
        SaveFailed(parent, hr);
        return false;
    }
    return true;
}

bool EditItemInteractive(HWND parent, const ScheduleListItem &item)
{
    CScheduleSheet sheet;
    sheet.Header().hwndParent = parent;
    sheet.isNew = false;
    // The sheet keeps a pointer, so the list item must stay in place until the sheet has closed;
    // the overlap check uses it to leave the item itself out.
    sheet.editing = &item;
    ProbeCard(&sheet.card);
    sheet.record = item.record;
    // The pages work on the recording's own times, while the stored trigger is the job's; the way
    // back is ApplyRecordToTrigger after the sheet.
    sheet.trigger = RecordingTrigger(item.record, item.trigger);
    if (sheet.Run() != 1) return false;
    ScheduleRecord &r = sheet.record;
    TASK_TRIGGER job = sheet.trigger;
    NormaliseTriggerStart(&job);
    ApplyRecordToTrigger(&r, &job);
    SYSTEMTIME now;
    GetLocalTime(&now);
    CJobStore store;
    CUtilityBinding utility;
    utility.Load();
    StoredAccount account;
    // The old record and id go along with the new record, so that the stored item can be
    // identified.
    HRESULT hr = EditItem(&store, &utility, item.record, item.id, &r, job, account.account.c_str(),
                          account.password.c_str(), ShouldRunNow(job, r, now));
    if (hr != S_OK) {
        SaveFailed(parent, hr);
        return false;
    }
    return true;
}

}  // namespace halvik

int __cdecl HALVOR_ParamDialog(HWND parent, const char *caption, const char *path)
{
    using namespace halvik;
    // The result is 0 once the file has been saved. A missing path, a cancelled sheet and a failed
    // save all give 1.
    if (!path || !*path) return 1;
    CScheduleSheet sheet;
    sheet.Header().hwndParent = parent;
    sheet.isNew = false;
    sheet.paramsOnly = true;
    // Decides in Run between the stored defaults and the contents of the file, and also whether an
    // accepted sheet becomes the new defaults.
    sheet.noFile = GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES;
    sheet.caption = WideAcp(caption ? caption : "");
    ProbeCard(&sheet.card);
    if (!sheet.noFile) ReadParameterFile(&sheet.record, path);
    // There is no job behind a bare parameter file, so the trigger starts zeroed and takes its
    // times from the record.
    sheet.trigger = RecordingTrigger(sheet.record, TASK_TRIGGER{});
    if (sheet.Run() != 1) return 1;
    CIniDocument doc;
    // The present contents are loaded first and the keys are then written over them. A file that
    // does not exist yet is no error here; Save decides the result.
    doc.Load(path);
    WriteGeneralKeys(sheet.record, &doc);
    WriteCardEncoderKeys(sheet.record, &doc);
    WriteSoftwareEncoderKeys(sheet.record, &doc);
    return doc.Save(path) ? 0 : 1;
}
