/*
 * Runs a modal property sheet of up to three pages over a working copy of the caller's settings.
 * RunSettingsSheet hands each page a pointer to one shared state struct; the page procedure fills
 * the controls from it at WM_INITDIALOG and reads them back at PSN_APPLY. The caller's values
 * change only after the sheet ends with OK, and StoreSheetValues then persists them as a separate
 * step. Some effects don't wait for that: applying the pages already writes the retry count, card
 * number and pre-write flag, and changes the iEPG file association.
 */
#include "SettingsSheet.h"
#include <commctrl.h>
#include <prsht.h>
#include <cstdio>
#include <cstring>
#include "DialogTemplate.h"
#include "ManagerStrings.h"
#include "brakel.h"

namespace {

enum : WORD {
    IDC_INPUT = 1003,
    // CheckRadioButton clears a whole range of ids, so IDC_TV and IDC_CATV must stay adjacent, as
    // must IDC_PRESET and IDC_LOCK. An id placed between them would be treated as part of the
    // radio pair.
    IDC_TV = 1004,
    IDC_CATV = 1005,
    IDC_PRESET = 1006,
    IDC_LOCK = 1007,
    IDC_PREFERENCE = 1008,
    IDC_MONITOR_TM = 1009,
    IDC_RECINFO_TM = 1010,
    IDC_AUDIO = 1012,
    IDC_SPLASH = 1022,
    IDC_BAND_GROUP = 1027,
    IDC_LIST_GROUP = 1028,
    IDC_MONITOR_NF = 1030,
    IDC_REC_START = 1013,
    IDC_POWER_CHECK = 1014,
    IDC_OVERLAY = 1015,
    IDC_STANDBY = 1016,
    IDC_POWER_STATE = 1024,
    IDC_CARD_LABEL = 1031,
    IDC_CARD = 1032,
    IDC_RETRY = 1033,
    IDC_PREWRITE = 1034,
    IDC_BROWSE = 1018,
    IDC_SITE = 1019,
    IDC_ASSOCIATE = 1020,
    IDC_EXTENSION = 1021,
};

const char kTitle[] = "Grenlo";

// The sheet's state, shared by its pages: the values they edit and what they showed.
struct CTolvinSettingSheet {
    // Borrowed from the caller of RunSettingsSheet; valid because the sheet is modal and this
    // struct lives on that function's stack.
    const SheetContext *context;
    // The working copy. Cancelling drops it, so the pages may correct values in it freely.
    SheetValues values;
    // The site extension as it was when the sheet opened. values.siteExtension is overwritten on
    // OK, and the old association must still be found to be undone.
    uint32_t formerExtension;
    bool associate = true;
    // List positions selected when the REC page was filled. The lists work in steps of ten
    // seconds, so OnApply compares against these to keep a stored value such as 45 when the user
    // did not touch the list.
    int shownOverlay = -1, shownStandby = -1;
    bool shownStandbyChecked = false;
};

// The pages: "Main" (dialog 148), "REC" (149) and "Program" (150). Each builds its template,
// fills its controls and takes them back on OK.
struct CTolvinSettingPage1 {
    static void Build(CDialogTemplate &t);
    static void OnInitDialog(HWND page, CTolvinSettingSheet &s);
    // Returns false to keep the sheet open; the other two pages have no way to refuse.
    static bool OnApply(HWND page, CTolvinSettingSheet &s);
    static INT_PTR CALLBACK DialogProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
};
struct CTolvinSettingPage2 {
    static void Build(CDialogTemplate &t);
    static void OnInitDialog(HWND page, CTolvinSettingSheet &s);
    static void OnApply(HWND page, CTolvinSettingSheet &s);
    static INT_PTR CALLBACK DialogProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
};
struct CTolvinSettingPage3 {
    static void Build(CDialogTemplate &t);
    static void OnInitDialog(HWND page, CTolvinSettingSheet &s);
    static void OnApply(HWND page, CTolvinSettingSheet &s);
    static INT_PTR CALLBACK DialogProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
};

int Clamp(int v, int lo, int hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

// Stores the value as item data, so callers read values back without depending on list positions.
// A failed insertion returns a negative index and gets no data.
void AddItem(HWND combo, const char *text, LPARAM data)
{
    LRESULT i = SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    if (i >= 0) SendMessageA(combo, CB_SETITEMDATA, static_cast<WPARAM>(i), data);
}

// Gives CB_ERR, which is -1, when nothing is selected; the index conversions further down take a
// negative index as "keep the stored value".
int Selection(HWND page, int id)
{
    return static_cast<int>(SendDlgItemMessageA(page, id, CB_GETCURSEL, 0, 0));
}

// The item data of the selection; fallback when nothing is selected.
LPARAM SelectedData(HWND page, int id, LPARAM fallback)
{
    int i = Selection(page, id);
    return i < 0 ? fallback : SendDlgItemMessageA(page, id, CB_GETITEMDATA, i, 0);
}

void SelectData(HWND page, int id, LPARAM data)
{
    HWND c = GetDlgItem(page, id);
    int n = static_cast<int>(SendMessageA(c, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i)
        if (SendMessageA(c, CB_GETITEMDATA, i, 0) == data) {
            SendMessageA(c, CB_SETCURSEL, i, 0);
            return;
        }
    // No item carries the value, so the first one is shown. On OK that item's value then replaces
    // the stored one.
    SendMessageA(c, CB_SETCURSEL, 0, 0);
}

bool Checked(HWND page, int id)
{
    return IsDlgButtonChecked(page, id) == BST_CHECKED;
}

// A dialog procedure can't return a notification result directly: it goes into DWLP_MSGRESULT and
// the procedure must then return TRUE. This result keeps the sheet open on the current page.
void Refuse(HWND page)
{
    SetWindowLongPtrA(page, DWLP_MSGRESULT, PSNRET_INVALID_NOCHANGEPAGE);
}

// Null until WM_INITDIALOG has run TakeSheet; messages such as WM_SETFONT arrive earlier, so
// PageProc has to check it.
CTolvinSettingSheet *SheetOf(HWND page)
{
    return reinterpret_cast<CTolvinSettingSheet *>(GetWindowLongPtrA(page, DWLP_USER));
}

// For a property page, the lParam of WM_INITDIALOG points to its PROPSHEETPAGE, whose own lParam
// is the sheet pointer set in RunSettingsSheet. It is saved in DWLP_USER for the later messages.
CTolvinSettingSheet *TakeSheet(HWND page, LPARAM lParam)
{
    CTolvinSettingSheet *s = reinterpret_cast<CTolvinSettingSheet *>(reinterpret_cast<PROPSHEETPAGEA *>(lParam)->lParam);
    SetWindowLongPtrA(page, DWLP_USER, reinterpret_cast<LONG_PTR>(s));
    return s;
}

// ------------------------------------------------------------------ page "Main"

void EnableTunerControls(HWND page, const CTolvinSettingSheet &s)
{
    // Bit 4 of cardFlags means a tuner input exists, and 2 is the tuner's item data in the input
    // list. A running job locks these controls whatever the input is.
    bool tuner =
        (s.context->cardFlags & 4) && SelectedData(page, IDC_INPUT, 0) == 2 && !s.context->jobRuns;
    for (int id : {IDC_TV, IDC_CATV, IDC_PRESET, IDC_LOCK, IDC_AUDIO})
        EnableWindow(GetDlgItem(page, id), tuner);
}

// The order matters: the input list is filled first, then the selection made, and only then can
// EnableTunerControls read that selection.
void CTolvinSettingPage1::OnInitDialog(HWND page, CTolvinSettingSheet &s)
{
    SheetValues &v = s.values;
    bool tunerBit = (s.context->cardFlags & 4) != 0;
    HWND input = GetDlgItem(page, IDC_INPUT);
    // Item data stays 0, 1 and 2 whichever inputs the card has, so it differs from the position.
    // With cardFlags 6 the list starts at S-Video: a stored input 0 finds no match, the first item
    // is selected, and OK stores 1.
    if (s.context->cardFlags & 1) AddItem(input, ManagerString(IDS_INPUT_COMPOSITE), 0);
    if (s.context->cardFlags & 2) AddItem(input, ManagerString(IDS_INPUT_SVIDEO), 1);
    if (tunerBit) AddItem(input, ManagerString(IDS_INPUT_TUNER), 2);
    // A stored tuner input can't be shown without the tuner bit, so the working copy falls back to
    // 0 before the selection is made.
    if (v.input == 2 && !tunerBit) v.input = 0;
    if (v.input < 0 || v.input > 2) v.input = 0;
    SelectData(page, IDC_INPUT, v.input);
    CheckRadioButton(page, IDC_TV, IDC_CATV, v.band == 1 ? IDC_CATV : IDC_TV);
    // Kind 1 is the lock list; everything else shows as preset, which OnApply writes back as 2.
    CheckRadioButton(page, IDC_PRESET, IDC_LOCK, v.kind == 1 ? IDC_LOCK : IDC_PRESET);
    HWND audio = GetDlgItem(page, IDC_AUDIO);
    const char *const kAudio[][2] = {
        {"MAIN", "主音声"}, {"SUB", "副音声"}, {"MAIN + SUB", "主＋副"}, {"MONO", "モノラル"}};
    // Audio values run from 1 to 4, one more than the array index; the Clamp below relies on this
    // range.
    for (int i = 0; i < 4; ++i) AddItem(audio, UiLabel(kAudio[i][0], kAudio[i][1]).c_str(), i + 1);
    SelectData(page, IDC_AUDIO, Clamp(v.audio, 1, 4));
    CheckDlgButton(page, IDC_MONITOR_TM, v.options.monitorTopmost ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(page, IDC_MONITOR_NF, v.options.monitorNoFrame ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(page, IDC_RECINFO_TM, v.options.recInfoTopmost ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(page, IDC_SPLASH, v.splash ? BST_CHECKED : BST_UNCHECKED);
    EnableTunerControls(page, s);
    // Hidden controls keep their state and are still read by OnApply, so the band and audio
    // settings pass through unchanged in range on a card without a tuner.
    if (!tunerBit) {
        for (int id :
             {IDC_TV, IDC_CATV, IDC_PRESET, IDC_LOCK, IDC_AUDIO, IDC_BAND_GROUP, IDC_LIST_GROUP})
            ShowWindow(GetDlgItem(page, id), SW_HIDE);
    }
    // EnableTunerControls has already disabled the tuner group while a job runs; this adds the
    // input list and the button that opens the tuner settings.
    if (s.context->jobRuns)
        for (int id : {IDC_INPUT, IDC_PREFERENCE}) EnableWindow(GetDlgItem(page, id), FALSE);
}

// The preset check comes before the first assignment, so a refusal leaves the working copy as it
// was.
bool CTolvinSettingPage1::OnApply(HWND page, CTolvinSettingSheet &s)
{
    SheetValues &v = s.values;
    bool preset = Checked(page, IDC_PRESET);
    // presetCount is an optional callback; without it the preset list is accepted unchecked. An
    // empty list matters only on a card with a tuner.
    if (preset && (s.context->cardFlags & 4) && s.context->presetCount &&
        s.context->presetCount() == 0) {
        MessageBoxA(page, ManagerString(IDS_NO_PRESET), kTitle, MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    // The present value is the fallback, so an empty input list leaves it alone.
    v.input = static_cast<int>(SelectedData(page, IDC_INPUT, v.input));
    v.band = Checked(page, IDC_CATV) ? 1 : 0;
    v.kind = preset ? 2 : 1;
    v.audio = static_cast<int>(SelectedData(page, IDC_AUDIO, v.audio));
    v.options.monitorTopmost = Checked(page, IDC_MONITOR_TM);
    v.options.monitorNoFrame = Checked(page, IDC_MONITOR_NF);
    v.options.recInfoTopmost = Checked(page, IDC_RECINFO_TM);
    v.splash = Checked(page, IDC_SPLASH);
    return true;
}

// ------------------------------------------------------------------ page "REC"

void EnablePowerLists(HWND page)
{
    bool on = Checked(page, IDC_POWER_CHECK);
    EnableWindow(GetDlgItem(page, IDC_STANDBY), on);
    EnableWindow(GetDlgItem(page, IDC_POWER_STATE), on);
}

// Fills the lists before selecting by position. The positions come from the index functions near
// the end, so the order and number of the items added here must match their arithmetic.
void CTolvinSettingPage2::OnInitDialog(HWND page, CTolvinSettingSheet &s)
{
    const ManagerOptions &o = s.values.options;
    char text[64];
    // Position equals seconds here, which is what RecStartIndex assumes.
    for (int i = 0; i <= 20; ++i) {
        snprintf(text, sizeof text, "%d", i);
        AddItem(GetDlgItem(page, IDC_REC_START), text, i);
    }
    // The overlay list runs downwards: position 0 is 60 seconds under its own label, then 50 to 10
    // at positions 1 to 5. OverlayFromIndex inverts this as 60 - 10 * index.
    AddItem(GetDlgItem(page, IDC_OVERLAY), UiLabel("At initialisation", "初期化処理のタイミング").c_str(),
            60);
    // The label is used as a format string, so both language versions need exactly one %d.
    const std::string before = UiLabel("%d s before the start", "録画開始 %d 秒前");
    for (int sec = 50; sec >= 10; sec -= 10) {
        snprintf(text, sizeof text, before.c_str(), sec);
        AddItem(GetDlgItem(page, IDC_OVERLAY), text, sec);
    }
    const std::string after = UiLabel("%d s after", "%d 秒後");
    // Position i stands for 10 * i + 10 seconds, the mapping used by StandbyFromIndex.
    for (int sec = 10; sec <= 60; sec += 10) {
        snprintf(text, sizeof text, after.c_str(), sec);
        AddItem(GetDlgItem(page, IDC_STANDBY), text, sec);
    }
    const char *const kPower[][2] = {{"Hibernate", "休止状態"},
                                     {"Standby", "スタンバイ状態"},
                                     {"Reboot", "リブート"},
                                     {"Shut down", "シャットダウン"},
                                     {"Power off", "パワーオフ"}};
    // The position is stored as powerState, so reordering this table would change the meaning of
    // saved settings.
    for (int i = 0; i < 5; ++i)
        AddItem(GetDlgItem(page, IDC_POWER_STATE), UiLabel(kPower[i][0], kPower[i][1]).c_str(), i);
    for (int i = 0; i <= 10; ++i) {
        snprintf(text, sizeof text, "%d", i);
        AddItem(GetDlgItem(page, IDC_RETRY), text, i);
    }
    SendDlgItemMessageA(page, IDC_REC_START, CB_SETCURSEL, RecStartIndex(o.recStartMargin), 0);
    s.shownOverlay = OverlayIndex(o.overlayMargin);
    SendDlgItemMessageA(page, IDC_OVERLAY, CB_SETCURSEL, s.shownOverlay, 0);
    // A margin of zero or less gives -1: the box is unchecked and the list rests on its first
    // entry, ready if the user checks the box.
    int standby = StandbyIndex(o.standbyMargin);
    s.shownStandbyChecked = standby >= 0;
    s.shownStandby = standby < 0 ? 0 : standby;
    CheckDlgButton(page, IDC_POWER_CHECK, standby >= 0 ? BST_CHECKED : BST_UNCHECKED);
    SendDlgItemMessageA(page, IDC_STANDBY, CB_SETCURSEL, s.shownStandby, 0);
    SendDlgItemMessageA(page, IDC_POWER_STATE, CB_SETCURSEL, Clamp(o.powerState, 0, 4), 0);
    // Reads the check box, so it must follow CheckDlgButton.
    EnablePowerLists(page);
    SendDlgItemMessageA(page, IDC_RETRY, CB_SETCURSEL, Clamp(o.retryCount, 0, 10), 0);
    // With a single board there is nothing to choose. Disabling the list, not just hiding it, is
    // what tells OnApply to skip the card number.
    if (s.context->boards > 1) {
        for (int i = 1; i <= s.context->boards; ++i) {
            snprintf(text, sizeof text, "%d", i);
            AddItem(GetDlgItem(page, IDC_CARD), text, i);
        }
        // Card numbers count from 1 and list positions from 0. A stored number out of range shows
        // card 1: with 2 boards and a stored 5, position 0 is selected, and OnApply then stores 1
        // because it differs from 5.
        int card = o.cardNumber >= 1 && o.cardNumber <= s.context->boards ? o.cardNumber - 1 : 0;
        SendDlgItemMessageA(page, IDC_CARD, CB_SETCURSEL, card, 0);
    } else {
        for (int id : {IDC_CARD, IDC_CARD_LABEL}) {
            ShowWindow(GetDlgItem(page, id), SW_HIDE);
            EnableWindow(GetDlgItem(page, id), FALSE);
        }
    }
    CheckDlgButton(page, IDC_PREWRITE, o.preWrite ? BST_CHECKED : BST_UNCHECKED);
}

void CTolvinSettingPage2::OnApply(HWND page, CTolvinSettingSheet &s)
{
    ManagerOptions &o = s.values.options;
    o.recStartMargin = static_cast<int>(SelectedData(page, IDC_REC_START, o.recStartMargin));
    // An untouched list passes -1, which keeps the exact stored margin. For example 45 is shown as
    // 40 at position 2; left alone it stays 45, while moving to position 3 gives 30.
    o.overlayMargin = OverlayFromIndex(
        Selection(page, IDC_OVERLAY) == s.shownOverlay ? -1 : Selection(page, IDC_OVERLAY),
        o.overlayMargin);
    bool checked = Checked(page, IDC_POWER_CHECK);
    int standby = Selection(page, IDC_STANDBY);
    // Both the check box and the list must be as first shown. Checking a box that was clear counts
    // as a change, so the visible list entry is taken instead of the stored 0.
    bool unchanged = checked == s.shownStandbyChecked && standby == s.shownStandby;
    o.standbyMargin = StandbyFromIndex(checked, unchanged ? -1 : standby, o.standbyMargin);
    o.powerState = static_cast<int>(SelectedData(page, IDC_POWER_STATE, o.powerState));
    o.retryCount = static_cast<int>(SelectedData(page, IDC_RETRY, o.retryCount));
    // Written at once, during PSN_APPLY, before RunSettingsSheet returns.
    WriteRetryCount(o.retryCount);
    if (IsWindowEnabled(GetDlgItem(page, IDC_CARD))) {
        int index = Selection(page, IDC_CARD);
        // The write and the BRAKEL_InitValue call are skipped when the card number stays the same.
        // The upper bound keeps the number within the boards reported by the context.
        if (index >= 0 && index + 1 != o.cardNumber && index < s.context->boards) {
            o.cardNumber = index + 1;
            WriteCardNumber(o.cardNumber);
            BRAKEL_InitValue(s.context->cardFlags, "KOV7200",
                             YcNrOfBoardIndex(s.context->ycNr, index));
        }
    }
    o.preWrite = Checked(page, IDC_PREWRITE);
    WritePreWrite(o.preWrite);
}

// ------------------------------------------------------------------ page "Program"

std::string CompleteAddress(std::string a)
{
    // An empty address stays empty, because callers test for that to detect a missing site.
    if (!a.empty() && a.find("://") == std::string::npos) a = "http://" + a;
    return a;
}

std::string SiteText(HWND page)
{
    // Holds 1024 characters and the terminator; GetDlgItemText cuts off longer text.
    char buf[1025] = {0};
    GetDlgItemTextA(page, IDC_SITE, buf, sizeof buf);
    return buf;
}

// Returns the extension of the first listed site whose whole text starts the address, ignoring
// case, or 0 when there is none. Earlier entries win when several match.
uint32_t LookUpByPrefix(const std::string &address)
{
    for (const auto &site : ReadGuideSiteList()) {
        // A zero-length comparison succeeds for every address, so an empty entry must end the
        // search instead of matching.
        if (site.first.empty()) break;
        if (_strnicmp(site.first.c_str(), address.c_str(), site.first.size()) == 0)
            return site.second;
    }
    return 0;
}

// A looser match than LookUpByPrefix: both texts are compared from their first dot on, so sites
// that differ only before that dot still match. The listed part has to be a prefix of the
// address's part, ignoring case.
uint32_t LookUpByDomain(const std::string &address)
{
    size_t dot = address.find('.');
    if (dot == std::string::npos) return 0;
    std::string domain = address.substr(dot);
    for (const auto &site : ReadGuideSiteList()) {
        size_t d = site.first.find('.');
        // An entry without a dot has no domain part to compare; unlike the prefix search, this one
        // goes on to the next entry.
        if (d == std::string::npos) continue;
        std::string part = site.first.substr(d);
        if (_strnicmp(part.c_str(), domain.c_str(), part.size()) == 0) return site.second;
    }
    return 0;
}

INT_PTR CALLBACK ExtensionProc(HWND dlg, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        // lParam is the address of the caller's result variable; it stays valid because
        // AskExtension waits in the modal call.
        SetWindowLongPtrA(dlg, DWLP_USER, lParam);
        // At most four characters can be typed, and the buffer read on OK leaves room for them and
        // the terminator.
        SendDlgItemMessageA(dlg, IDC_EXTENSION, EM_LIMITTEXT, 4, 0);
        SetDlgItemTextA(dlg, IDC_EXTENSION, "tvpi");
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) {
            char text[8] = {0};
            GetDlgItemTextA(dlg, IDC_EXTENSION, text, sizeof text);
            *reinterpret_cast<uint32_t *>(GetWindowLongPtrA(dlg, DWLP_USER)) = PackExtension(text);
            EndDialog(dlg, IDOK);
        } else if (LOWORD(wParam) == IDCANCEL) {
            EndDialog(dlg, IDCANCEL);
        }
        return TRUE;
    default: return FALSE;
    }
}

// The iEPG extension dialog: 0 when cancelled or left empty.
uint32_t AskExtension(HWND owner)
{
    CDialogTemplate t(UiLabel("iEPG file extension", "iEPGファイルの拡張子").c_str(), DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU,
                      160, 60);
    t.Add("STATIC", UiLabel("Extension of the iEPG files:", "拡張子:").c_str(), 0xFFFF, 0, 8, 10, 90, 10);
    t.Add("EDIT", "", IDC_EXTENSION, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 100, 8, 50, 12);
    t.Add("BUTTON", "OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 40, 38, 50, 14);
    t.Add("BUTTON", UiLabel("Cancel", "キャンセル").c_str(), IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, 100, 38, 50, 14);
    // Stays 0 unless OK is pressed. A dialog that can't be created also returns something other
    // than IDOK and so counts as cancelled.
    uint32_t packed = 0;
    if (DialogBoxIndirectParamA(GetModuleHandleA(nullptr), t.Get(), owner, ExtensionProc,
                                reinterpret_cast<LPARAM>(&packed)) != IDOK)
        return 0;
    return packed;
}


void CTolvinSettingPage3::OnInitDialog(HWND page, CTolvinSettingSheet &s)
{
    HWND site = GetDlgItem(page, IDC_SITE);
    FillGuideSiteList(site);
    // Set after the list is filled, as the stored address need not be one of its entries; the
    // combo box is editable.
    SetWindowTextA(site, s.values.options.tvSite.c_str());
    s.associate = IsIepgAssociated(s.formerExtension) != 0;
    CheckDlgButton(page, IDC_ASSOCIATE, s.associate ? BST_CHECKED : BST_UNCHECKED);
}

void CTolvinSettingPage3::OnApply(HWND page, CTolvinSettingSheet &s)
{
    std::string address = CompleteAddress(SiteText(page));
    // Shows the completed address, so the field agrees with what is stored.
    SetDlgItemTextA(page, IDC_SITE, address.c_str());
    uint32_t a = LookUpByPrefix(address);
    bool checked = Checked(page, IDC_ASSOCIATE);
    // The former association is undone before a new one is made, both when the site now leads to
    // another extension and when the box was cleared. A former extension of 0 means there is
    // nothing to restore.
    if (s.formerExtension && (s.formerExtension != a || !checked))
        RestoreIepgAssociation(s.formerExtension);
    if (checked) {
        uint32_t ext = a;
        if (address.empty()) {
            MessageBoxA(page, ManagerString(IDS_NO_URL), kTitle, MB_OK);
        } else {
            // The extension is sought from the surest source to the least: the prefix match, then
            // the domain, and the user is asked only when both give 0.
            if (!ext) ext = LookUpByDomain(address);
            if (!ext) ext = AskExtension(page);
            if (ext)
                SetIepgAssociation(ext, s.context->program);
            else
                MessageBoxA(page, ManagerString(IDS_NO_EXTENSION),
                            kTitle, MB_OK);
        }
    }
    s.values.options.tvSite = address;
    s.values.siteExtension = a;
}

// ------------------------------------------------------------------ page procedures

INT_PTR CALLBACK PageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam, int which)
{
    // One procedure serves all pages; which is 0 for Main, 1 for REC and 2 for Program, whatever
    // tab position the page has when Main is left out.
    CTolvinSettingSheet *s = SheetOf(page);
    switch (message) {
    case WM_INITDIALOG:
        s = TakeSheet(page, lParam);
        if (which == 0) CTolvinSettingPage1::OnInitDialog(page, *s);
        if (which == 1) CTolvinSettingPage2::OnInitDialog(page, *s);
        if (which == 2) CTolvinSettingPage3::OnInitDialog(page, *s);
        return TRUE;
    case WM_COMMAND:
        if (!s) return FALSE;
        // At CBN_SELCHANGE the list already reports the new selection, so the tuner controls can
        // follow it directly.
        if (which == 0 && LOWORD(wParam) == IDC_INPUT && HIWORD(wParam) == CBN_SELCHANGE)
            EnableTunerControls(page, *s);
        if (which == 0 && LOWORD(wParam) == IDC_PREFERENCE && s->context->tunerSettings) {
            // The callback gets band 0 or 1 when the tuner is the selected input, and 255
            // otherwise. It uses what the page shows now, not the values last applied.
            int band = (s->context->cardFlags & 4) && SelectedData(page, IDC_INPUT, 0) == 2
                           ? (Checked(page, IDC_CATV) ? 1 : 0)
                           : 255;
            s->context->tunerSettings(band, page);
        }
        if (which == 1 && LOWORD(wParam) == IDC_POWER_CHECK) EnablePowerLists(page);
        if (which == 2 && LOWORD(wParam) == IDC_BROWSE) {
            std::string address = SiteText(page);
            if (address.empty()) {
                MessageBoxA(page, ManagerString(IDS_ENTER_URL), kTitle, MB_OK);
            } else {
                address = CompleteAddress(address);
                SetDlgItemTextA(page, IDC_SITE, address.c_str());
                BRAKEL_OpenGuideSite(0, page, address.c_str());
            }
        }
        return TRUE;
    case WM_NOTIFY: {
        if (!s) return FALSE;
        NMHDR *h = reinterpret_cast<NMHDR *>(lParam);
        // PSN_KILLACTIVE comes when leaving the page and also on OK, ahead of PSN_APPLY. An
        // association without a site is thus settled before OnApply runs.
        if (h->code == PSN_KILLACTIVE && which == 2 && Checked(page, IDC_ASSOCIATE) &&
            SiteText(page).empty()) {
            if (MessageBoxA(page, ManagerString(IDS_NO_URL), kTitle, MB_YESNO | MB_ICONQUESTION) == IDNO) {
                SetFocus(GetDlgItem(page, IDC_SITE));
                // TRUE as the result keeps this page active, so the user can enter an address.
                // Answering yes instead clears the check box and lets the change of page go on.
                SetWindowLongPtrA(page, DWLP_MSGRESULT, TRUE);
                return TRUE;
            }
            CheckDlgButton(page, IDC_ASSOCIATE, BST_UNCHECKED);
        }
        if (h->code == PSN_APPLY) {
            // A refusal returns before PSNRET_NOERROR is set below, which would otherwise let the
            // sheet close.
            if (which == 0 && !CTolvinSettingPage1::OnApply(page, *s)) {
                Refuse(page);
                return TRUE;
            }
            if (which == 1) CTolvinSettingPage2::OnApply(page, *s);
            if (which == 2) CTolvinSettingPage3::OnApply(page, *s);
            SetWindowLongPtrA(page, DWLP_MSGRESULT, PSNRET_NOERROR);
            return TRUE;
        }
        return FALSE;
    }
    default: return FALSE;
    }
}

INT_PTR CALLBACK CTolvinSettingPage1::DialogProc(HWND p, UINT m, WPARAM w, LPARAM l)
{
    return PageProc(p, m, w, l, 0);
}
INT_PTR CALLBACK CTolvinSettingPage2::DialogProc(HWND p, UINT m, WPARAM w, LPARAM l)
{
    return PageProc(p, m, w, l, 1);
}
INT_PTR CALLBACK CTolvinSettingPage3::DialogProc(HWND p, UINT m, WPARAM w, LPARAM l)
{
    return PageProc(p, m, w, l, 2);
}

// The template's caption becomes the tab's title, hence WS_CAPTION on a child window. DS_CONTROL
// lets the Tab key move between the page's controls and the sheet's buttons.
const DWORD kPage = WS_CHILD | WS_CAPTION | DS_3DLOOK | DS_CONTROL;

void CTolvinSettingPage1::Build(CDialogTemplate &t)
{
    t.Add("STATIC", UiLabel("Video input:", "入力:").c_str(), 0xFFFF, 0, 8, 9, 50, 10);
    // A combo box's height includes its dropped-down list, which is why it is much larger than the
    // visible field.
    t.Add("COMBOBOX", "", IDC_INPUT, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP | WS_GROUP, 60, 7,
          90, 60);
    t.Add("BUTTON", UiLabel("Band", "バンド").c_str(), IDC_BAND_GROUP, BS_GROUPBOX, 8, 24, 100, 40);
    // Automatic radio buttons clear the others in their WS_GROUP run. The run started here ends at
    // the channel list frame, and that of the next pair at the audio label; without these styles
    // all four buttons would exclude one another.
    t.Add("BUTTON", "TV(&T)", IDC_TV, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 16, 35, 80, 10);
    t.Add("BUTTON", "CATV(&A)", IDC_CATV, BS_AUTORADIOBUTTON, 16, 48, 80, 10);
    t.Add("BUTTON", UiLabel("Channel list", "チャンネルリスト").c_str(), IDC_LIST_GROUP, BS_GROUPBOX | WS_GROUP, 116, 24, 116, 40);
    t.Add("BUTTON", UiLabel("Preset channels(&P)", "プリセットチャンネル(&P)").c_str(), IDC_PRESET, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP,
          124, 35, 100, 10);
    t.Add("BUTTON", UiLabel("Lock channels(&L)", "ロックチャンネル(&L)").c_str(), IDC_LOCK, BS_AUTORADIOBUTTON, 124, 48, 100, 10);
    t.Add("STATIC", UiLabel("Audio:", "音声:").c_str(), 0xFFFF, WS_GROUP, 8, 72, 50, 10);
    t.Add("COMBOBOX", "", IDC_AUDIO, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 60, 70, 90, 60);
    t.Add("BUTTON", UiLabel("Preferen&ce...", "詳細(&C)...").c_str(), IDC_PREFERENCE, BS_PUSHBUTTON | WS_TABSTOP, 160, 69, 72, 14);
    t.Add("BUTTON", UiLabel("Monitor window on top(&M)", "モニター画面を最前面にする(&M)").c_str(), IDC_MONITOR_TM, BS_AUTOCHECKBOX | WS_TABSTOP, 8,
          92, 220, 10);
    t.Add("BUTTON", UiLabel("Monitor window without its frame(&F)", "モニター画面のフレームを描画しない(&F)").c_str(), IDC_MONITOR_NF,
          BS_AUTOCHECKBOX | WS_TABSTOP, 8, 106, 220, 10);
    t.Add("BUTTON", UiLabel("Recording time display on top(&R)", "録画時の時間表示を最前面にする(&R)").c_str(), IDC_RECINFO_TM,
          BS_AUTOCHECKBOX | WS_TABSTOP, 8, 120, 220, 10);
    t.Add("BUTTON", UiLabel("Show the splash screen(&S)", "スプラッシュスクリーンを表示する(&S)").c_str(), IDC_SPLASH, BS_AUTOCHECKBOX | WS_TABSTOP, 8, 134,
          220, 10);
}

void CTolvinSettingPage2::Build(CDialogTemplate &t)
{
    // Without CBS_SORT the items stay in the order they are added, which the position arithmetic
    // for these lists depends on.
    const DWORD list = CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP;
    t.Add("STATIC", UiLabel("Start delay (seconds):", "録画開始の遅延(秒):").c_str(), 0xFFFF, 0, 8, 9, 100, 10);
    t.Add("COMBOBOX", "", IDC_REC_START, list, 112, 7, 110, 120);
    t.Add("STATIC", UiLabel("Overlay display:", "オーバーレイの表示:").c_str(), 0xFFFF, 0, 8, 27, 100, 10);
    t.Add("COMBOBOX", "", IDC_OVERLAY, list, 112, 25, 110, 120);
    t.Add("BUTTON", UiLabel("Change the power state(&S)", "状態を変更する(&S)").c_str(), IDC_POWER_CHECK, BS_AUTOCHECKBOX | WS_TABSTOP, 8,
          45, 200, 10);
    t.Add("COMBOBOX", "", IDC_STANDBY, list, 20, 59, 90, 120);
    t.Add("COMBOBOX", "", IDC_POWER_STATE, list, 120, 59, 102, 120);
    t.Add("STATIC", UiLabel("Retries:", "リトライ回数:").c_str(), 0xFFFF, 0, 8, 81, 100, 10);
    t.Add("COMBOBOX", "", IDC_RETRY, list, 112, 79, 110, 120);
    // Has an id of its own, unlike the other labels here, so that OnInitDialog can hide it along
    // with the card list.
    t.Add("STATIC", UiLabel("Card number(&N)", "カード番号(&N)").c_str(), IDC_CARD_LABEL, 0, 8, 99, 100, 10);
    t.Add("COMBOBOX", "", IDC_CARD, list, 112, 97, 110, 80);
    t.Add("BUTTON", UiLabel("Check access to the output file(&F)", "出力ファイルのアクセスチェック(&F)").c_str(), IDC_PREWRITE,
          BS_AUTOCHECKBOX | WS_TABSTOP, 8, 119, 214, 10);
}

void CTolvinSettingPage3::Build(CDialogTemplate &t)
{
    t.Add("STATIC", UiLabel("TV guide site:", "TV番組表のURL:").c_str(), 0xFFFF, 0, 8, 9, 100, 10);
    t.Add("COMBOBOX", "", IDC_SITE, CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL | WS_TABSTOP, 8, 21,
          224, 80);
    t.Add("BUTTON", UiLabel("Show in the &browser", "ブラウザで表示(&B)").c_str(), IDC_BROWSE, BS_PUSHBUTTON | WS_TABSTOP, 150, 39, 82,
          14);
    t.Add("BUTTON", UiLabel("Associate the extension so that iEPG files are handled(&E)", "iEPGを処理できるように拡張子を関連付ける(&E)").c_str(), IDC_ASSOCIATE,
          BS_AUTOCHECKBOX | WS_TABSTOP, 8, 61, 224, 10);
}

}  // namespace

int RecStartIndex(int seconds)
{
    return Clamp(seconds, 0, 20);
}

// Rounds to the nearest ten-second entry, counting down from 60. For 45: 60 - 45 + 5 = 20, and 20
// / 10 gives position 2, shown as 40. For 0 the result is 6, clamped to 5, so the lowest entry,
// 10, is shown.
int OverlayIndex(int seconds)
{
    return Clamp((60 - Clamp(seconds, 0, 60) + 5) / 10, 0, 5);
}

// -1 means no change of power state. Otherwise it rounds to the nearest entry: 25 gives 30 / 10 -
// 1 = 2, shown as 30, and 3 gives -1, which is clamped to 0 and shown as 10.
int StandbyIndex(int seconds)
{
    if (seconds <= 0) return -1;
    return Clamp((seconds + 5) / 10 - 1, 0, 5);
}

// The inverse of OverlayIndex for a position chosen by the user; a negative index returns the
// stored seconds, limited to 0 to 60 but not rounded.
int OverlayFromIndex(int index, int stored)
{
    if (index < 0) return Clamp(stored, 0, 60);
    return 60 - 10 * Clamp(index, 0, 5);
}

// Zero stands for "unchecked", so a checked box must never give 0: with no new position and
// nothing stored, it gives 10. Position 2 gives 30.
int StandbyFromIndex(bool checked, int index, int stored)
{
    if (!checked) return 0;
    if (index < 0) return stored > 0 ? Clamp(stored, 1, 60) : 10;
    return 10 * Clamp(index, 0, 5) + 10;
}

// Entry 0 of the table is not used: board index 0 reads entry 1 and index 8 reads entry 9. A null
// table or an index outside 0 to 8 gives 0.
int YcNrOfBoardIndex(const uint8_t *ycNr, int index)
{
    if (!ycNr || index < 0 || index + 1 > 9) return 0;
    return ycNr[index + 1];
}

INT_PTR RunSettingsSheet(HWND owner, const SheetContext &context, SheetValues *values)
{
    // The copy and the former extension are both taken here, before a page can alter them.
    CTolvinSettingSheet sheet = {&context, *values, values->siteExtension};
    // With PSP_DLGINDIRECT the pages point into these templates' memory, so they must be fully
    // built before Get is called and outlive the PropertySheetA call.
    CDialogTemplate main(UiLabel("Main", "メイン").c_str(), kPage, 240, 150),
        rec(UiLabel("REC", "録画処理").c_str(), kPage, 240, 150),
        program(UiLabel("Program", "番組情報").c_str(), kPage, 240, 150);
    CTolvinSettingPage1::Build(main);
    CTolvinSettingPage2::Build(rec);
    CTolvinSettingPage3::Build(program);
    PROPSHEETPAGEA pages[3] = {};
    int count = 0;
    auto add = [&](CDialogTemplate &t, DLGPROC proc) {
        PROPSHEETPAGEA &p = pages[count++];
        p.dwSize = sizeof p;
        p.dwFlags = PSP_DLGINDIRECT;
        p.hInstance = GetModuleHandleA(nullptr);
        p.pResource = t.Get();
        p.pfnDlgProc = proc;
        p.lParam = reinterpret_cast<LPARAM>(&sheet);
    };
    // The Main page is left out when viewerSchedules is set, and the Program page without a tuner,
    // so count and not the array size gives the number of pages. The values of a page left out
    // pass through unchanged.
    if (!context.viewerSchedules) add(main, CTolvinSettingPage1::DialogProc);
    add(rec, CTolvinSettingPage2::DialogProc);
    if (context.cardFlags & 4) add(program, CTolvinSettingPage3::DialogProc);
    PROPSHEETHEADERA h = {};
    h.dwSize = sizeof h;
    // PSH_PROPSHEETPAGE says that ppsp is an array of page structs and not of handles.
    // PSH_NOAPPLYNOW removes the Apply button, so pages are applied through OK.
    h.dwFlags = PSH_PROPSHEETPAGE | PSH_NOAPPLYNOW;
    h.hwndParent = owner;
    h.hInstance = GetModuleHandleA(nullptr);
    h.pszCaption = " ";
    h.nPages = static_cast<UINT>(count);
    h.ppsp = pages;
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&icc);
    INT_PTR r = PropertySheetA(&h);
    // Zero is a cancel and a negative result a failure to create the sheet; both leave the
    // caller's values untouched.
    if (r <= 0) return IDCANCEL;
    *values = sheet.values;
    return IDOK;
}

// Takes the values that RunSettingsSheet returned with IDOK; the sheet itself does not call this,
// so a caller that skips it loses the input, audio, splash and site choices after this run.
void StoreSheetValues(const SheetValues &v)
{
    const ManagerOptions &o = v.options;
    WriteManagerOptions(o);
    WriteSplashScreen(v.splash ? 1 : 0);
    WriteGuideSite(o.tvSite, v.siteExtension);
    WriteViewValue("Input", v.input);
    WriteViewValue("TunerType", v.band);
    WriteViewValue("ChType", v.kind);
    WriteViewValue("AudioType", v.audio);
}
