#include "editor.h"
#include "format.h"
#include <commctrl.h>
#include <shlobj.h>
#include <cstdio>
#include <cstring>
#include <string>
#include "iepg.h"
#include "items.h"
#include "RegistryKey.h"
#include "TextHelpers.h"
#include "settings.h"
#include "sheetutil.h"
#include "timing.h"

namespace halvik {
namespace {

const char kDefaultsKey[] = "Software\\Quorvex\\HALYARD\\Settings\\Scheduler";

struct Sheet {
    ScheduleRecord *record;
    TASK_TRIGGER *trigger;
    const ScheduleListItem *editing;  // null when adding
};

// The viewer's channel table beside the scheduler: "Name" of sections "%d" and "C%d".
std::wstring ChannelName(bool cable, int number)
{
    const std::string file = ApplicationFolder() + "Channel.ini";
    char section[16], name[257] = {};
    snprintf(section, sizeof section, cable ? "C%d" : "%d", number);
    GetPrivateProfileStringA(section, "Name", "", name, sizeof name, file.c_str());
    return Wide(name);
}
bool ChannelListed(bool cable, int number)
{
    const std::string file = ApplicationFolder() + "Channel.ini";
    char section[16], name[8] = {};
    snprintf(section, sizeof section, cable ? "C%d" : "%d", number);
    return GetPrivateProfileStringA(section, "Name", "", name, sizeof name, file.c_str()) > 0 &&
           GetPrivateProfileIntA(section, "Lock", 1, file.c_str()) != 0;
}

long long MinuteOfTrigger(const TASK_TRIGGER &t, int y, int m, int d)
{
    return DaysFromCivil(y, m, d) * 1440 + t.wStartHour * 60 + t.wStartMinute;
}

// ---- date and time page ----

const wchar_t *const kDays[7] = {L"日曜", L"月曜", L"火曜", L"水曜", L"木曜", L"金曜", L"土曜"};

void DatePageControls(HWND page, const TASK_TRIGGER &t)
{
    const bool weekly = t.TriggerType == TASK_TIME_TRIGGER_WEEKLY;
    const bool repeats = weekly || t.TriggerType == TASK_TIME_TRIGGER_DAILY;
    Show(page, 1016, weekly);
    for (int id = 1008; id <= 1014; ++id) Show(page, id, weekly);
    for (int id : {1015, 1026, 1157}) Show(page, id, repeats);
    Show(page, 1007, repeats);
    EnableWindow(GetDlgItem(page, 1007), repeats && (t.rgFlags & TASK_TRIGGER_FLAG_HAS_END_DATE));
}

void DatePageFill(HWND page, TASK_TRIGGER *t)
{
    CheckRadioButton(page, 1000, 1002,
                     t->TriggerType == TASK_TIME_TRIGGER_DAILY    ? 1002
                     : t->TriggerType == TASK_TIME_TRIGGER_WEEKLY ? 1001
                                                                  : 1000);
    for (int d = 0; d < 7; ++d)
        CheckDlgButton(page, 1008 + d,
                       (t->Type.Weekly.rgfDaysOfTheWeek & (1 << d)) &&
                               t->TriggerType == TASK_TIME_TRIGGER_WEEKLY
                           ? BST_CHECKED
                           : BST_UNCHECKED);
    SYSTEMTIME start = {};
    start.wYear = t->wBeginYear, start.wMonth = t->wBeginMonth, start.wDay = t->wBeginDay;
    start.wHour = t->wStartHour, start.wMinute = t->wStartMinute;
    if (start.wYear < 2001 || start.wYear > 2037) {
        SYSTEMTIME now;
        GetLocalTime(&now);
        start.wYear = now.wYear, start.wMonth = now.wMonth, start.wDay = now.wDay;
        t->wBeginYear = now.wYear, t->wBeginMonth = now.wMonth, t->wBeginDay = now.wDay;
    }
    DateTime_SetSystemtime(GetDlgItem(page, 1003), GDT_VALID, &start);
    DateTime_SetSystemtime(GetDlgItem(page, 1004), GDT_VALID, &start);
    SYSTEMTIME end = start;
    if (MinuteOfTrigger(*t, t->wEndYear, t->wEndMonth, t->wEndDay) <
            MinuteOfTrigger(*t, start.wYear, start.wMonth, start.wDay) ||
        t->wEndYear > 2037) {
        t->wEndYear = start.wYear, t->wEndMonth = start.wMonth, t->wEndDay = start.wDay;
    }
    end.wYear = t->wEndYear, end.wMonth = t->wEndMonth, end.wDay = t->wEndDay;
    DateTime_SetSystemtime(GetDlgItem(page, 1007), GDT_VALID, &end);
    SYSTEMTIME length = start;
    length.wHour = (WORD)(t->MinutesDuration / 60 % 24), length.wMinute = (WORD)(t->MinutesDuration % 60);
    DateTime_SetSystemtime(GetDlgItem(page, 1006), GDT_VALID, &length);
    CheckDlgButton(page, 1015, (t->rgFlags & TASK_TRIGGER_FLAG_HAS_END_DATE) ? BST_CHECKED : 0);
    CheckDlgButton(page, 1157, (t->rgFlags & TASK_TRIGGER_FLAG_DISABLED) ? BST_CHECKED : 0);
    DatePageControls(page, *t);
}

void DatePageRead(HWND page, TASK_TRIGGER *t)
{
    SYSTEMTIME s = {};
    if (DateTime_GetSystemtime(GetDlgItem(page, 1003), &s) == GDT_VALID)
        t->wBeginYear = s.wYear, t->wBeginMonth = s.wMonth, t->wBeginDay = s.wDay;
    if (DateTime_GetSystemtime(GetDlgItem(page, 1004), &s) == GDT_VALID)
        t->wStartHour = s.wHour, t->wStartMinute = s.wMinute;
    if (DateTime_GetSystemtime(GetDlgItem(page, 1006), &s) == GDT_VALID)
        t->MinutesDuration = s.wHour * 60 + s.wMinute;
    if (DateTime_GetSystemtime(GetDlgItem(page, 1007), &s) == GDT_VALID)
        t->wEndYear = s.wYear, t->wEndMonth = s.wMonth, t->wEndDay = s.wDay;
    if (IsDlgButtonChecked(page, 1002)) {
        if (t->TriggerType != TASK_TIME_TRIGGER_DAILY) t->Type.Daily.DaysInterval = 1;
        t->TriggerType = TASK_TIME_TRIGGER_DAILY;
    } else if (IsDlgButtonChecked(page, 1001)) {
        if (t->TriggerType != TASK_TIME_TRIGGER_WEEKLY) t->Type.Weekly.WeeksInterval = 1;
        t->TriggerType = TASK_TIME_TRIGGER_WEEKLY;
        WORD days = 0;
        for (int d = 0; d < 7; ++d)
            if (IsDlgButtonChecked(page, 1008 + d)) days |= (WORD)(1 << d);
        if (!days)
            days = (WORD)(1 << Weekday(DaysFromCivil(t->wBeginYear, t->wBeginMonth, t->wBeginDay)));
        t->Type.Weekly.rgfDaysOfTheWeek = days;
    } else {
        t->TriggerType = TASK_TIME_TRIGGER_ONCE;
        t->Type.Daily.DaysInterval = 0;
        t->rgFlags &= ~(DWORD)TASK_TRIGGER_FLAG_DISABLED;
    }
    const bool repeats = t->TriggerType != TASK_TIME_TRIGGER_ONCE;
    t->rgFlags &= ~(DWORD)(TASK_TRIGGER_FLAG_HAS_END_DATE | TASK_TRIGGER_FLAG_DISABLED);
    if (repeats && IsDlgButtonChecked(page, 1015)) t->rgFlags |= TASK_TRIGGER_FLAG_HAS_END_DATE;
    if (repeats && IsDlgButtonChecked(page, 1157)) t->rgFlags |= TASK_TRIGGER_FLAG_DISABLED;
}

// Zero length, or a last recording that already ended: refused with the message.
bool DatePageValid(HWND page, const TASK_TRIGGER &t)
{
    if (t.MinutesDuration == 0) {
        Refuse(page, L"録画時間が設定されていません。");
        return false;
    }
    long long last = -1;
    if (t.TriggerType == TASK_TIME_TRIGGER_ONCE)
        last = MinuteOfTrigger(t, t.wBeginYear, t.wBeginMonth, t.wBeginDay);
    else if (t.rgFlags & TASK_TRIGGER_FLAG_HAS_END_DATE)
        last = MinuteOfTrigger(t, t.wEndYear, t.wEndMonth, t.wEndDay);
    SYSTEMTIME now;
    GetLocalTime(&now);
    const long long nowMinute =
        DaysFromCivil(now.wYear, now.wMonth, now.wDay) * 1440 + now.wHour * 60 + now.wMinute;
    if (last >= 0 && last + (long long)t.MinutesDuration < nowMinute) {
        Refuse(page, L"設定されている時間が過ぎているため予約はできません。");
        return false;
    }
    return true;
}

// Another listed item's job overlapping the edited one's: the user is asked whether to go on.
bool ConfirmNoConflict(HWND page, const Sheet &sheet)
{
    ScheduleRecord record = *sheet.record;
    TASK_TRIGGER job = *sheet.trigger;
    ApplyRecordToTrigger(&record, &job);
    CJobStore store;
    CUtilityBinding utility;
    utility.Load();
    SYSTEMTIME now;
    GetLocalTime(&now);
    std::string title;
    if (FindConflictingItem(LoadScheduleItems(&store, &utility, now), job, sheet.editing, &title))
        return true;
    std::wstring question = L"この時間には次の予約があります。\n\n「" + Wide(title.c_str()) +
                            L"」\n\n先に開始されたものが優先されるため、後から開始されたものは"
                            L"録画時間が短くなる可能性があります。\n登録をおこないますか？\n";
    return MessageBoxW(page, question.c_str(), kCaption,
                       MB_YESNO | MB_ICONQUESTION | MB_DEFAULT_DESKTOP_ONLY) == IDYES;
}

void DatePageCreate(HWND page)
{
    Make(page, L"BUTTON", L"１回のみ", 1000, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 12, 10,
         90, 20);
    Make(page, L"BUTTON", L"毎日", 1002, BS_AUTORADIOBUTTON, 110, 10, 80, 20);
    Make(page, L"BUTTON", L"毎週", 1001, BS_AUTORADIOBUTTON, 200, 10, 80, 20);
    Make(page, L"STATIC", L"開始日：", -1, 0, 12, 44, 90, 18);
    Make(page, DATETIMEPICK_CLASSW, L"", 1003, WS_TABSTOP | WS_GROUP, 110, 40, 200, 22);
    Make(page, L"STATIC", L"開始時刻：", -1, 0, 12, 74, 90, 18);
    Make(page, DATETIMEPICK_CLASSW, L"", 1004, WS_TABSTOP | DTS_TIMEFORMAT | DTS_UPDOWN, 110, 70,
         90, 22);
    Make(page, L"STATIC", L"録画時間：", -1, 0, 12, 104, 90, 18);
    Make(page, DATETIMEPICK_CLASSW, L"", 1006, WS_TABSTOP | DTS_TIMEFORMAT | DTS_UPDOWN, 110, 100,
         90, 22);
    Make(page, L"BUTTON", L"毎週の予約：", 1016, BS_GROUPBOX, 8, 132, 330, 46);
    for (int d = 0; d < 7; ++d)
        Make(page, L"BUTTON", kDays[d], 1008 + d, BS_AUTOCHECKBOX | WS_TABSTOP, 16 + d * 46, 150,
             46, 20);
    Make(page, L"BUTTON", L"終了日を指定する", 1015, BS_AUTOCHECKBOX | WS_TABSTOP, 12, 186, 150,
         20);
    Make(page, L"STATIC", L"終了日：", 1026, 0, 12, 214, 90, 18);
    Make(page, DATETIMEPICK_CLASSW, L"", 1007, WS_TABSTOP, 110, 210, 200, 22);
    Make(page, L"BUTTON", L"この予約を無効にする(&K)", 1157, BS_AUTOCHECKBOX | WS_TABSTOP, 12,
         240, 200, 20);
    for (int id : {1003, 1007})
        SendDlgItemMessageW(page, id, DTM_SETFORMATW, 0, (LPARAM)L"yyyy'年'MM'月'dd'日' (dddd)");
    for (int id : {1004, 1006}) SendDlgItemMessageW(page, id, DTM_SETFORMATW, 0, (LPARAM)L"HH:mm");
    SYSTEMTIME range[2] = {};
    range[0].wYear = 2001, range[0].wMonth = 1, range[0].wDay = 1;
    range[1].wYear = 2037, range[1].wMonth = 12, range[1].wDay = 31, range[1].wHour = 23,
    range[1].wMinute = 59, range[1].wSecond = 59;
    for (int id : {1003, 1007}) DateTime_SetRange(GetDlgItem(page, id), GDTR_MIN | GDTR_MAX, range);
}

INT_PTR CALLBACK DatePageProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam)
{
    Sheet *sheet = (Sheet *)GetWindowLongPtrW(page, GWLP_USERDATA);
    switch (msg) {
    case WM_INITDIALOG:
        sheet = (Sheet *)((PROPSHEETPAGEW *)lParam)->lParam;
        SetWindowLongPtrW(page, GWLP_USERDATA, (LONG_PTR)sheet);
        if (sheet->trigger->MinutesDuration == 0) sheet->trigger->MinutesDuration = 30;
        DatePageCreate(page);
        DatePageFill(page, sheet->trigger);
        return TRUE;
    case WM_COMMAND:
        if (sheet && HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) >= 1000 &&
            LOWORD(wParam) <= 1157) {
            DatePageRead(page, sheet->trigger);
            DatePageControls(page, *sheet->trigger);
        }
        return TRUE;
    case WM_NOTIFY: {
        const NMHDR *h = (const NMHDR *)lParam;
        if (!sheet) break;
        if (h->code == PSN_KILLACTIVE || h->code == PSN_APPLY) {
            // Read on leaving the page; checked once, when the sheet is confirmed.
            DatePageRead(page, sheet->trigger);
            SetWindowLongPtrW(page, DWLP_MSGRESULT, PSNRET_NOERROR);
            if (h->code == PSN_APPLY && DatePageValid(page, *sheet->trigger) &&
                !ConfirmNoConflict(page, *sheet))
                SetWindowLongPtrW(page, DWLP_MSGRESULT, PSNRET_INVALID);
            return TRUE;
        }
        break;
    }
    default: break;
    }
    return FALSE;
}

// ---- recording settings page ----

void SettingsPageFill(HWND page, const ScheduleRecord &r, int lead)
{
    SetDlgItemTextW(page, 1036, Wide(r.programTitle).c_str());
    SetDlgItemInt(page, 1027, (UINT)lead, FALSE);
    SetDlgItemInt(page, 1035, r.margin, FALSE);
    SetDlgItemInt(page, 1030, r.endMargin, FALSE);
    SelectValue(GetDlgItem(page, 1040), (int)r.audioType);
    SelectValue(GetDlgItem(page, 1037), r.inputSourceType == 3 ? 2 : (int)r.inputSourceType);
    const bool tuner = r.inputSourceType == 2 || r.inputSourceType == 3;
    HWND channels = GetDlgItem(page, 1038);
    const int value = (int)((unsigned)r.channelNumber | (r.inputSourceType == 3 ? 0x80000000u : 0));
    SelectValue(channels, value);
    if (SelectedValue(channels, 0) != value) {
        AddEntry(channels, Format(L"[%ls%d]", r.inputSourceType == 3 ? L"C" : L"", r.channelNumber),
                 value);
        SelectValue(channels, value);
    }
    for (int id : {1038, 1048, 1040, 1049}) Show(page, id, tuner);
}

void SettingsPageRead(HWND page, ScheduleRecord *r, uint32_t *lead)
{
    wchar_t title[512] = {};
    GetDlgItemTextW(page, 1036, title, 512);
    char narrow[512];
    Narrow(title, narrow, sizeof narrow);
    CopyText(r->programTitle, sizeof r->programTitle, narrow);
    *lead = GetDlgItemInt(page, 1027, nullptr, FALSE);
    if (*lead > 10) *lead = 10;
    r->margin = GetDlgItemInt(page, 1035, nullptr, FALSE);
    r->endMargin = GetDlgItemInt(page, 1030, nullptr, FALSE);
    if (r->margin > 45) r->margin = 45;
    if (r->endMargin > 45) r->endMargin = 45;
    r->audioType = (uint32_t)SelectedValue(GetDlgItem(page, 1040), 0);
    const int source = SelectedValue(GetDlgItem(page, 1037), 0);
    if (source == 2) {
        const unsigned channel = (unsigned)SelectedValue(GetDlgItem(page, 1038), 1);
        r->inputSourceType = (channel & 0x80000000u) ? 3 : 2;
        r->channelNumber = (int32_t)(channel & 0x7fffffffu);
        char name[128];
        Narrow(ChannelName(r->inputSourceType == 3, r->channelNumber), name, sizeof name);
        CopyText(r->channelName, sizeof r->channelName, name);
    } else {
        r->inputSourceType = (uint32_t)source;
        CopyText(r->channelName, sizeof r->channelName, source == 1 ? "S-VIDEO" : "VIDEO");
    }
}

void SettingsPageCreate(HWND page, const ScheduleRecord &r)
{
    Make(page, L"STATIC", L"番組名：", -1, 0, 12, 14, 100, 18);
    Make(page, L"EDIT", L"", 1036, ES_AUTOHSCROLL | WS_TABSTOP, 120, 10, 220, 22, WS_EX_CLIENTEDGE);
    SendDlgItemMessageW(page, 1036, EM_LIMITTEXT, 255, 0);
    Make(page, L"STATIC", L"映像入力：", -1, 0, 12, 44, 100, 18);
    HWND source = Make(page, L"COMBOBOX", L"", 1037, CBS_DROPDOWNLIST | WS_TABSTOP | WS_VSCROLL,
                       120, 40, 140, 200);
    CardState card;
    ProbeCard(&card);
    const wchar_t *sources[3] = {L"VIDEO", L"S-VIDEO", L"TV"};
    const int own = r.inputSourceType == 3 ? 2 : (int)r.inputSourceType;
    for (int i = 0; i < 3; ++i)
        if (card.inputMask == 0 || (card.inputMask & (1 << i)) || i == own)
            AddEntry(source, sources[i], i);
    Make(page, L"STATIC", L"チャンネル：", 1048, 0, 12, 74, 100, 18);
    HWND channels = Make(page, L"COMBOBOX", L"", 1038,
                         CBS_DROPDOWNLIST | WS_TABSTOP | WS_VSCROLL, 120, 70, 220, 240);
    for (int n = 1; n <= 62; ++n)
        if (ChannelListed(false, n)) AddEntry(channels, Format(L"[%d] %ls", n, ChannelName(false, n).c_str()), n);
    for (int n = 13; n <= 63; ++n)
        if (ChannelListed(true, n))
            AddEntry(channels, Format(L"[C%d] %ls", n, ChannelName(true, n).c_str()),
                     (int)(0x80000000u | (unsigned)n));
    Make(page, L"STATIC", L"音声多重：", 1049, 0, 12, 104, 100, 18);
    HWND audio = Make(page, L"COMBOBOX", L"", 1040, CBS_DROPDOWNLIST | WS_TABSTOP | WS_VSCROLL,
                      120, 100, 220, 200);
    AddEntry(audio, L"主音声（自動ステレオ）", 0);
    AddEntry(audio, L"副音声", 1);
    AddEntry(audio, L"主＋副", 2);
    AddEntry(audio, L"モノラル", 3);
    struct Spin {
        int edit, spin, y, high;
        const wchar_t *label;
    } spins[] = {{1027, 1034, 140, 10, L"録画開始前の待機時間：（分）"},
                 {1035, 1029, 170, 45, L"開始時：（秒）"},
                 {1030, 1033, 200, 45, L"終了時：（秒）"}};
    for (const Spin &s : spins) {
        Make(page, L"STATIC", s.label, -1, 0, 12, s.y + 4, 200, 18);
        HWND edit = Make(page, L"EDIT", L"", s.edit, ES_NUMBER | WS_TABSTOP, 220, s.y, 60, 22,
                         WS_EX_CLIENTEDGE);
        HWND spin = Make(page, UPDOWN_CLASSW, L"", s.spin,
                         UDS_ALIGNRIGHT | UDS_SETBUDDYINT | UDS_ARROWKEYS, 0, 0, 0, 0);
        SendMessageW(spin, UDM_SETBUDDY, (WPARAM)edit, 0);
        SendMessageW(spin, UDM_SETRANGE32, 0, s.high);
    }
}

INT_PTR CALLBACK SettingsPageProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam)
{
    Sheet *sheet = (Sheet *)GetWindowLongPtrW(page, GWLP_USERDATA);
    switch (msg) {
    case WM_INITDIALOG:
        sheet = (Sheet *)((PROPSHEETPAGEW *)lParam)->lParam;
        SetWindowLongPtrW(page, GWLP_USERDATA, (LONG_PTR)sheet);
        SettingsPageCreate(page, *sheet->record);
        SettingsPageFill(page, *sheet->record, (int)sheet->record->leadMinutes);
        return TRUE;
    case WM_COMMAND:
        if (sheet && HIWORD(wParam) == CBN_SELCHANGE) {
            SettingsPageRead(page, sheet->record, &sheet->record->leadMinutes);
            SettingsPageFill(page, *sheet->record, (int)sheet->record->leadMinutes);
        }
        return TRUE;
    case WM_NOTIFY: {
        const NMHDR *h = (const NMHDR *)lParam;
        if (sheet && (h->code == PSN_KILLACTIVE || h->code == PSN_APPLY)) {
            SettingsPageRead(page, sheet->record, &sheet->record->leadMinutes);
            SetWindowLongPtrW(page, DWLP_MSGRESULT, PSNRET_NOERROR);
            return TRUE;
        }
        break;
    }
    default: break;
    }
    return FALSE;
}

// ---- confirmation page ----

std::wstring Summary(const ScheduleRecord &r, const TASK_TRIGGER &t)
{
    static const wchar_t *const sources[4] = {L"VIDEO", L"S-VIDEO", L"TV", L"CATV"};
    static const wchar_t *const audio[4] = {L"主音声（自動ステレオ）", L"副音声", L"主＋副",
                                            L"モノラル"};
    const wchar_t *line = L"--------------------\r\n";
    std::wstring s;
    s += L" 番組名： " + Wide(r.programTitle) + L"\r\n";
    s += Format(L" 開始時間： %d 時 %.2d 分\r\n", t.wStartHour, t.wStartMinute);
    s += Format(L" 録画時間： %.2d 時間 %.2d 分\r\n", (int)(t.MinutesDuration / 60),
                (int)(t.MinutesDuration % 60));
    s += line;
    s += std::wstring(L" 種類： ") + sources[r.inputSourceType < 4 ? r.inputSourceType : 0] + L"\r\n";
    if (r.inputSourceType == 2 || r.inputSourceType == 3)
        s += Format(L" チャンネル： %d ch  %ls\r\n", r.channelNumber,
                    ChannelName(r.inputSourceType == 3, r.channelNumber).c_str());
    s += std::wstring(L" 音声： ") + audio[r.audioType < 4 ? r.audioType : 0] + L"\r\n";
    s += line;
    const wchar_t *action = r.taskType == 0   ? L"Grenloで録画"
                            : r.taskType == 3 ? L"Vantrelで録画"
                            : r.taskType == 5 ? L"HALYARDで視聴"
                                              : L"HALYARDで録画";
    s += std::wstring(L" 動作： ") + action + L"\r\n";
    if (r.taskType == 4 || r.taskType == 0)
        s += std::wstring(L" 録画形式： ") +
             (r.formatType == 1 ? L"AVI" : r.formatType == 2 ? L"MPEG" : L"Software MPEG") + L"\r\n";
    return s;
}

INT_PTR CALLBACK ConfirmPageProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam)
{
    Sheet *sheet = (Sheet *)GetWindowLongPtrW(page, GWLP_USERDATA);
    switch (msg) {
    case WM_INITDIALOG: {
        sheet = (Sheet *)((PROPSHEETPAGEW *)lParam)->lParam;
        SetWindowLongPtrW(page, GWLP_USERDATA, (LONG_PTR)sheet);
        Make(page, L"EDIT", L"", 1071, ES_MULTILINE | ES_READONLY | WS_VSCROLL, 12, 10, 330, 170,
             WS_EX_CLIENTEDGE);
        Make(page, L"BUTTON", L"録画後の電源状態：", 1305, BS_GROUPBOX, 8, 190, 338, 50);
        HWND power = Make(page, L"COMBOBOX", L"", 1063,
                          CBS_DROPDOWNLIST | WS_TABSTOP | WS_VSCROLL, 20, 208, 200, 200);
        AddEntry(power, L"変更しない", -1);
        AddEntry(power, L"スタンバイ状態", 1);
        AddEntry(power, L"休止状態", 0);
        AddEntry(power, L"リブート", 2);
        AddEntry(power, L"シャットダウン", 3);
        AddEntry(power, L"パワーオフ", 4);
        Make(page, L"BUTTON", L"アカウント設定...", 1070, BS_PUSHBUTTON | WS_TABSTOP, 230, 250, 116, 24);
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == 1070 && HIWORD(wParam) == BN_CLICKED) RunAccountDialog(page);
        if (sheet && LOWORD(wParam) == 1063 && HIWORD(wParam) == CBN_SELCHANGE)
            sheet->record->powerState = SelectedValue(GetDlgItem(page, 1063), -1);
        return TRUE;
    case WM_NOTIFY: {
        const NMHDR *h = (const NMHDR *)lParam;
        if (!sheet) break;
        if (h->code == PSN_SETACTIVE) {
            const bool viewer = sheet->record->taskType == 4;
            Show(page, 1063, viewer);
            Show(page, 1305, viewer);
            SelectValue(GetDlgItem(page, 1063), sheet->record->powerState);
            sheet->record->powerState = SelectedValue(GetDlgItem(page, 1063), -1);
            SetDlgItemTextW(page, 1071, Summary(*sheet->record, *sheet->trigger).c_str());
            SetWindowLongPtrW(page, DWLP_MSGRESULT, 0);
            return TRUE;
        }
        if (h->code == PSN_KILLACTIVE || h->code == PSN_APPLY) {
            SetWindowLongPtrW(page, DWLP_MSGRESULT, PSNRET_NOERROR);
            return TRUE;
        }
        break;
    }
    default: break;
    }
    return FALSE;
}

// An empty page template; the pages make their controls themselves.
struct PageTemplate {
    DLGTEMPLATE dialog;
    WORD menu, cls, title;
    WORD pad;
};

HWND g_sheet = nullptr;

int CALLBACK SheetCallback(HWND sheet, UINT msg, LPARAM)
{
    if (msg == PSCB_INITIALIZED) g_sheet = sheet;
    return 0;
}

}  // namespace

HWND ScheduleSheetWindow()
{
    return g_sheet && IsWindow(g_sheet) ? g_sheet : nullptr;
}

TASK_TRIGGER RecordingTrigger(const ScheduleRecord &r, const TASK_TRIGGER &job)
{
    TASK_TRIGGER t = job;
    t.cbTriggerSize = sizeof t;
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
    if (t.TriggerType == TASK_TIME_TRIGGER_WEEKLY)
        t.Type.Weekly.rgfDaysOfTheWeek = (WORD)r.daysOfWeek;
    return t;
}

bool RunScheduleSheet(HWND parent, const wchar_t *caption, ScheduleRecord *record,
                      TASK_TRIGGER *trigger, const ScheduleListItem *editing, bool paramsOnly,
                      bool isNewFile)
{
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_DATE_CLASSES | ICC_UPDOWN_CLASS | ICC_TAB_CLASSES};
    InitCommonControlsEx(&icc);
    static PageTemplate page = {};
    page.dialog.style = WS_CHILD | WS_DISABLED | WS_CAPTION;
    page.dialog.cx = 240, page.dialog.cy = 170;
    Sheet sheet = {record, trigger, editing};
    CardState card;
    ProbeCard(&card);
    FormatPageState format = {record, trigger, paramsOnly, editing == nullptr,
                              (card.boardFlags & 1) != 0};
    if (paramsOnly) format.isNew = isNewFile;
    struct {
        const wchar_t *title;
        DLGPROC proc;
        LPARAM data;
    } all[4] = {{L"予約日時", DatePageProc, (LPARAM)&sheet},
                {L"録画設定", SettingsPageProc, (LPARAM)&sheet},
                {L"録画形式", FormatPageProc, (LPARAM)&format},
                {L"その他", ConfirmPageProc, (LPARAM)&sheet}};
    const int first = paramsOnly ? 2 : 0, count = 4 - first;
    HPROPSHEETPAGE handles[4];
    for (int i = 0; i < count; ++i) {
        PROPSHEETPAGEW p = {};
        p.dwSize = sizeof p;
        p.dwFlags = PSP_DLGINDIRECT | PSP_USETITLE;
        p.hInstance = GetModuleHandleA(nullptr);
        p.pResource = &page.dialog;
        p.pszTitle = all[first + i].title;
        p.pfnDlgProc = all[first + i].proc;
        p.lParam = all[first + i].data;
        handles[i] = CreatePropertySheetPageW(&p);
    }
    if (ScheduleSheetWindow()) {  // one sheet at a time: the open one comes to the front
        SetForegroundWindow(ScheduleSheetWindow());
        for (int i = 0; i < count; ++i) DestroyPropertySheetPage(handles[i]);
        return false;
    }
    PROPSHEETHEADERW h = {};
    h.dwSize = sizeof h;
    h.dwFlags = PSH_NOAPPLYNOW | PSH_NOCONTEXTHELP | PSH_USECALLBACK;
    h.pfnCallback = SheetCallback;
    h.hwndParent = parent;
    h.hInstance = GetModuleHandleA(nullptr);
    h.pszCaption = caption;
    h.nPages = (UINT)count;
    h.phpage = handles;
    const INT_PTR result = PropertySheetW(&h);
    g_sheet = nullptr;
    return result > 0;
}

namespace {

void SaveFailed(HWND parent, HRESULT hr)
{
    const wchar_t *text =
        hr == (HRESULT)0x80041310
            ? L"設定されたアカウント情報が取得できませんでした｡\nタスクの起動に失敗する可能性があります。アカウントの設定を見直してください｡"
        : hr == E_ACCESSDENIED
            ? L"設定されたアカウントは指定できませんでした。\nタスクの起動に失敗する可能性があります。アカウントの設定を見直してください｡"
            : L"タスクスケジューラへの登録に失敗しました。";
    MessageBoxW(parent, text, kCaption, MB_OK | MB_ICONEXCLAMATION | MB_DEFAULT_DESKTOP_ONLY);
}

std::string CaptureFolder()
{
    CRegistryKey key(HKEY_CURRENT_USER, "Software\\Quorvex\\HALYARD\\Settings", KEY_READ, false);
    char folder[MAX_PATH] = {};
    key.GetString("", "CapturePath", folder, sizeof folder, "");
    if (!*folder && !SHGetSpecialFolderPathA(nullptr, folder, CSIDL_MYVIDEO, TRUE) &&
        !SHGetSpecialFolderPathA(nullptr, folder, CSIDL_PERSONAL, FALSE)) {
        snprintf(folder, sizeof folder, "%sVideo", ApplicationFolder().c_str());
        CreateDirectoryA(folder, nullptr);
    }
    AddTrailingBackslash(folder, sizeof folder);
    return folder;
}

}  // namespace

namespace {

// The channel of a station name: terrestrial sections first, then cable; entries in use
// ("Lock" not 0) before the others. False when no "Name" matches.
bool FindStation(const std::string &station, ScheduleRecord *r)
{
    const std::string file = ApplicationFolder() + "Channel.ini";
    for (int pass = 0; pass < 2; ++pass)
        for (int cable = 0; cable < 2; ++cable)
            for (int n = cable ? 13 : 1; n <= (cable ? 63 : 62); ++n) {
                char section[16], name[257] = {};
                snprintf(section, sizeof section, cable ? "C%d" : "%d", n);
                GetPrivateProfileStringA(section, "Name", "", name, sizeof name, file.c_str());
                if (!*name || station != name) continue;
                if (pass == 0 && GetPrivateProfileIntA(section, "Lock", 1, file.c_str()) == 0)
                    continue;
                r->inputSourceType = cable ? 3 : 2;
                r->channelNumber = n;
                return true;
            }
    return false;
}

// The programme of an iEPG file into the new item: title, output name, date, start (hours of
// 24 and more run into the next day), length and the station's channel.
bool ApplyIepgFile(HWND parent, const char *path, ScheduleRecord *r, TASK_TRIGGER *t)
{
    CIepgFile f;
    if (!f.Load(path)) {
        MessageBoxW(parent, L"iEPG予約ファイルの内容が正しくない可能性があります。", kCaption,
                    MB_OK | MB_ICONEXCLAMATION | MB_DEFAULT_DESKTOP_ONLY);
        return false;
    }
    const std::string title = f.GetTitle();
    CopyText(r->programTitle, sizeof r->programTitle, title.c_str());
    CopyText(r->mpeg, sizeof r->mpeg, IepgOutputName(r->mpeg, title).c_str());
    const int hour = CIepgFile::NumberOf(f.GetStartHour()),
              minute = CIepgFile::NumberOf(f.GetStartMinute()) % 60;
    int y, m, d;
    CivilFromDays(DaysFromCivil(CIepgFile::NumberOf(f.GetYear()), CIepgFile::NumberOf(f.GetMonth()),
                                CIepgFile::NumberOf(f.GetDate())) +
                      hour / 24,
                  &y, &m, &d);
    t->TriggerType = TASK_TIME_TRIGGER_ONCE;
    t->rgFlags = 0;
    t->wBeginYear = (WORD)y, t->wBeginMonth = (WORD)m, t->wBeginDay = (WORD)d;
    t->wEndYear = (WORD)y, t->wEndMonth = (WORD)m, t->wEndDay = (WORD)d;
    t->wStartHour = (WORD)(hour % 24), t->wStartMinute = (WORD)minute;
    t->MinutesDuration = (DWORD)f.GetLength();
    const std::string station = f.GetStation();
    if (!FindStation(station, r)) {
        std::wstring text = L"受信チャンネルが特定できません。\n「" + Wide(station.c_str()) +
                            L"」が登録されていることを確認してください。";
        MessageBoxW(parent, text.c_str(), kCaption,
                    MB_OK | MB_ICONEXCLAMATION | MB_DEFAULT_DESKTOP_ONLY);
    }
    return true;
}

}  // namespace

bool AddItemInteractive(HWND parent, const char *iepgFile)
{
    CJobStore store;
    int id = -1;
    HRESULT hr = store.FindFreeJobId(&id);
    if (hr != S_OK || id < 0) {
        SaveFailed(parent, FAILED(hr) ? hr : E_FAIL);
        return false;
    }
    ScheduleRecord r;
    CopyText(r.path, sizeof r.path, CJobStore::GetItemFileName(id).c_str());
    CRegistryKey key(HKEY_CURRENT_USER, kDefaultsKey, KEY_READ | KEY_WRITE, true);
    CardState card;
    ProbeCard(&card);
    r.taskType = key.GetDword("", "TaskType", 4);
    r.powerState = (int32_t)key.GetDword("", "PowerState", (DWORD)-1);
    r.channelNumber = (int32_t)key.GetDword("", "Channel", 1);
    r.inputSourceType = key.GetDword("", "ChannelType", 2);
    r.audioType = key.GetDword("", "AuType", 0);
    r.leadMinutes = key.GetDword("", "Prepare", 1);
    r.margin = key.GetDword("", "Margin", 10);
    r.endMargin = key.GetDword("", "EndMargin", 0);
    r.overlay = (int32_t)key.GetDword("", "Overlay", 1);
    r.mute = (int32_t)key.GetDword("", "Mute", 0);
    r.formatType = (int32_t)key.GetDword("", "ParamType", card.boardFlags ? 2 : 3);
    ResetCardPreset(&r.card, 2, 0);
    ResetSoftwarePreset(&r.software, 18);
    char title[128];
    _snprintf(title, sizeof title, "KOV \x98\x5e\x89\xe6\x97\x5c\x96\xf1 (%d)", id);  // "KOV 録画予約 (%d)"
    title[sizeof title - 1] = 0;
    CopyText(r.programTitle, sizeof r.programTitle, title);
    CopyText(r.mpeg, sizeof r.mpeg, (CaptureFolder() + title + ".m2p").c_str());
    SYSTEMTIME now;
    GetLocalTime(&now);
    TASK_TRIGGER t = {};
    t.cbTriggerSize = sizeof t;
    t.wBeginYear = now.wYear, t.wBeginMonth = now.wMonth, t.wBeginDay = now.wDay;
    t.wStartHour = now.wHour, t.wStartMinute = now.wMinute;
    t.MinutesDuration = 30;
    t.TriggerType = TASK_TIME_TRIGGER_ONCE;
    if (iepgFile && *iepgFile && !ApplyIepgFile(parent, iepgFile, &r, &t)) return false;
    if (!RunScheduleSheet(parent, L"予約追加", &r, &t, nullptr)) return false;
    ApplyRecordToTrigger(&r, &t);
    GetLocalTime(&now);
    CUtilityBinding utility;
    utility.Load();
    std::string account, password;
    ReadAccount(&account, &password);
    hr = SaveItem(&store, &utility, id, &r, t, account.c_str(), password.c_str(),
                  ShouldRunNow(t, r, now));
    SecureZeroMemory(&password[0], password.size());
    if (hr != S_OK) {
        SaveFailed(parent, hr);
        return false;
    }
    return true;
}

bool EditItemInteractive(HWND parent, const ScheduleListItem &item)
{
    ScheduleRecord r = item.record;
    TASK_TRIGGER t = RecordingTrigger(r, item.trigger);
    if (!RunScheduleSheet(parent, L"録画スケジュール", &r, &t, &item)) return false;
    ApplyRecordToTrigger(&r, &t);
    SYSTEMTIME now;
    GetLocalTime(&now);
    CJobStore store;
    CUtilityBinding utility;
    utility.Load();
    std::string account, password;
    ReadAccount(&account, &password);
    HRESULT hr = EditItem(&store, &utility, item.record, item.id, &r, t, account.c_str(),
                          password.c_str(), ShouldRunNow(t, r, now));
    SecureZeroMemory(&password[0], password.size());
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
    if (!path || !*path) return 1;
    const bool isNew = GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES;
    ScheduleRecord r;
    ReadParameterFile(&r, path);
    TASK_TRIGGER t = RecordingTrigger(r, TASK_TRIGGER{});
    CUtilityBinding utility;
    utility.Load();
    const bool confirmed = RunScheduleSheet(parent, Wide(caption).c_str(), &r, &t, nullptr,
                                            true, isNew);
    utility.Unload();
    if (!confirmed) return 1;
    CIniDocument doc;
    doc.Load(path);
    WriteGeneralKeys(r, &doc);
    WriteCardEncoderKeys(r, &doc);
    WriteSoftwareEncoderKeys(r, &doc);
    return doc.Save(path) ? 0 : 1;
}
