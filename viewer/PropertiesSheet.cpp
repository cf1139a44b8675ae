/*
 * Runs a tabbed modeless sheet of up to three pages and moves values between their controls and
 * the shared Settings object. OpenPages keeps the visible pages, OnInitDialog creates a child
 * window for each, and OK validates all of them before the first one applies, so one refused field
 * leaves the stored settings untouched. Pages and sheet are global objects reused at each opening,
 * so the channel entry and the page list have to be set before the code that reads them runs. The
 * time-shift and recording pages at the end follow the same fill, validate and apply pattern
 * inside the settings dialog.
 */
#include "PropertiesSheet.h"

#include "AppState.h"
#include "PathHelpers.h"
#include "SettingsDialog.h"
#include "SettingsStore.h"
#include "ViewCommands.h"
#include "ViewerWindows.h"

#include <commctrl.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

CSettingsSheet PropertiesSheet;
CInputPage InputPage;
CChannelPage ChannelPage;
CDisplayPage DisplayPage;
CPlaybackPage PlaybackPage;

namespace {
// kFrame is a placeholder control: its rectangle tells OnInitDialog where to lay the page windows.
const int kTabs = 1400, kFrame = 1401;
// Input page: a track bar and a value per picture item (items 1, 2, 4, 8, 16).
const int kPictureItems = 5, kPictureBars = 1410, kPictureValues = 1420;
// Channel page.
const int kChannelNumber = 1430, kChannelName = 1431, kChannelFine = 1432, kChannelSkip = 1433;
const int kFineLimit = 9999;
// Display page.
const int kAlwaysTop = 1440, kShowPanel = 1441, kFixAspect = 1442, kAspect = 1443,
          kUseSizeRatio = 1444, kSizeRatio = 1445;
// Indexed by the combo box position and parallel to the texts in CDisplayPage::OnInitDialog: 43 is
// "4:3", 169 is "16:9", 0 is "Source". Reordering one list alone would store the wrong ratio.
const int kAspects[3] = {43, 169, 0};
const int kRatios[3] = {50, 100, 200};
// Playback page.
const int kRepeat = 1450, kSkipTime = 1451;
const int kSkipMin = 1, kSkipMax = 600;

// The number in an edit field; false when it is not a whole number in [low, high].
bool ReadNumber(HWND dlg, int id, int low, int high, int *value)
{
    char text[32] = "";
    GetDlgItemTextA(dlg, id, text, sizeof text);
    char *end = nullptr;
    // Leading blanks pass and trailing text does not: " 12" gives 12, "12a" stops at the "a". An
    // empty field consumes nothing, so end == text refuses it. A number too large for long comes
    // back as the limit of long and fails the range check.
    long v = strtol(text, &end, 10);
    // On refusal *value is left alone, so a caller can preload it with the value to keep.
    if (end == text || *end || v < low || v > high) return false;
    *value = int(v);
    return true;
}

// Always answers false, so a Validate can return its result directly. The format takes the two
// limits in the order low, high.
bool Refuse(HWND dlg, int id, const char *format, int low, int high)
{
    ShowMessage(dlg, MB_ICONEXCLAMATION, format, low, high);
    SetFocus(GetDlgItem(dlg, id));
    // Selects the whole text, so that typing replaces the refused value.
    SendDlgItemMessageA(dlg, id, EM_SETSEL, 0, -1);
    return false;
}

// `chosen` is a position in `texts`. It fits the box only while the box is unsorted, because
// CB_ADDSTRING in a sorted box places texts alphabetically.
void FillCombo(HWND dlg, int id, const char *const *texts, int count, int chosen)
{
    HWND box = GetDlgItem(dlg, id);
    SendMessageA(box, CB_RESETCONTENT, 0, 0);
    for (int i = 0; i < count; ++i)
        SendMessageA(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(texts[i]));
    SendMessageA(box, CB_SETCURSEL, WPARAM(chosen), 0);
}

int ComboIndex(HWND dlg, int id)
{
    LRESULT at = SendDlgItemMessageA(dlg, id, CB_GETCURSEL, 0, 0);
    // With nothing selected the first entry counts, which keeps the result a valid index for
    // kAspects and kRatios.
    return at == CB_ERR ? 0 : int(at);
}
}  // namespace

// ---- Input page -----------------------------------------------------------------------------

void CInputPage::OnInitDialog()
{
    int input = Settings.CurrentInputIndex();
    for (int i = 0; i < kPictureItems; ++i) {
        // Zeroed first, so an item the query leaves unfilled reads as unsupported.
        Video_Parameter_Range_Ex range{};
        // Item i has the bit value 1 << i: the third bar (i = 2) asks for item 4 but reads
        // inputPictures[input][2].
        Settings.GetPictureValue(1 << i, &range);
        HWND bar = GetDlgItem(hwnd, kPictureBars + i);
        bool usable = range.supported == 1 && range.maximum > range.minimum;
        // An unusable item shows 0 on a disabled bar. A stored 128 is only displayed as 0: OnApply
        // skips disabled bars, so 128 survives.
        if (!usable) range.minimum = 0, range.maximum = 0;
        int value = Settings.inputPictures[input][i];
        if (value < range.minimum) value = range.minimum;
        if (value > range.maximum) value = range.maximum;
        SendMessageA(bar, TBM_SETRANGEMIN, FALSE, range.minimum);
        SendMessageA(bar, TBM_SETRANGEMAX, FALSE, range.maximum);
        SendMessageA(bar, TBM_SETPOS, TRUE, value);
        EnableWindow(bar, usable);
        // The last argument makes the field signed; without it -5 would appear as a huge positive
        // number.
        SetDlgItemInt(hwnd, kPictureValues + i, UINT(value), TRUE);
    }
}

void CInputPage::OnApply()
{
    int input = Settings.CurrentInputIndex();
    int32_t values[9];
    // Starts from the stored row of nine, since only the first five values have bars. The other
    // four, and those behind disabled bars, go back unchanged.
    memcpy(values, Settings.inputPictures[input], sizeof values);
    for (int i = 0; i < kPictureItems; ++i) {
        HWND bar = GetDlgItem(hwnd, kPictureBars + i);
        if (IsWindowEnabled(bar)) values[i] = int32_t(SendMessageA(bar, TBM_GETPOS, 0, 0));
    }
    memcpy(Settings.inputPictures[input], values, sizeof values);
    Settings.SetPictureValues(values);
    Settings.SaveParameters(ParamInputPictures);
}

// The value beside a track bar follows it.
void CInputPage::OnHScroll(HWND bar, UINT, int)
{
    // Bar and value field share the item offset: bar 1412 updates field 1422. Other scrolling
    // controls are ignored.
    int id = GetDlgCtrlID(bar);
    if (id >= kPictureBars && id < kPictureBars + kPictureItems)
        SetDlgItemInt(hwnd, kPictureValues + (id - kPictureBars),
                      UINT(SendMessageA(bar, TBM_GETPOS, 0, 0)), TRUE);
}

// ---- Channel page ---------------------------------------------------------------------------

bool CChannelPage::IsVisible()
{
    // Without an entry the page drops out of the sheet, because OpenPages keeps only visible
    // pages.
    return entry != nullptr;
}

void CChannelPage::OnInitDialog()
{
    if (!entry) return;
    char number[16];
    // A nonzero band marks the number with a "C": channel 23 shows as "C23" there and as "23"
    // otherwise.
    snprintf(number, sizeof number, entry->band ? "C%d" : "%d", int(entry->displayChannel));
    SetDlgItemTextA(hwnd, kChannelNumber, number);
    // One less than the field's size, leaving room for the terminating null.
    SendDlgItemMessageA(hwnd, kChannelName, EM_LIMITTEXT, sizeof entry->name - 1, 0);
    SetDlgItemTextA(hwnd, kChannelName, entry->name);
    SetDlgItemInt(hwnd, kChannelFine, UINT(entry->frequency), TRUE);
    // The box is the inverse of `lock`: lock 0 shows as checked, and OnApply turns it back the
    // same way.
    CheckDlgButton(hwnd, kChannelSkip, entry->lock ? BST_UNCHECKED : BST_CHECKED);
}

bool CChannelPage::Validate()
{
    int fine = 0;
    if (!ReadNumber(hwnd, kChannelFine, -kFineLimit, kFineLimit, &fine))
        return Refuse(hwnd, kChannelFine, "The fine tuning must be a number from %d to %d.",
                      -kFineLimit, kFineLimit);
    return true;
}

void CChannelPage::OnApply()
{
    if (!entry) return;
    // Zeroed over its full length because the whole array is copied into the entry; a shorter name
    // then leaves no remains of the old one.
    char name[sizeof entry->name] = "";
    GetDlgItemTextA(hwnd, kChannelName, name, sizeof name);
    // Preloaded with the entry's own value, which stays when the field does not hold a valid
    // number.
    int fine = entry->frequency;
    ReadNumber(hwnd, kChannelFine, -kFineLimit, kFineLimit, &fine);
    memcpy(entry->name, name, sizeof name);
    entry->frequency = fine;
    entry->lock = IsDlgButtonChecked(hwnd, kChannelSkip) == BST_CHECKED ? 0 : 1;
    Settings.SaveParameters(ParamChannels);
    Settings.SaveChannelFile();
}

// ---- Display page ---------------------------------------------------------------------------

void CDisplayPage::OnInitDialog()
{
    CheckDlgButton(hwnd, kAlwaysTop, Settings.videoAlwaysTop);
    CheckDlgButton(hwnd, kShowPanel, Settings.videoShowPanel);
    CheckDlgButton(hwnd, kFixAspect, Settings.videoFixAspectRatio);
    CheckDlgButton(hwnd, kUseSizeRatio, Settings.videoUseSizeRatio);
    static const char *const aspects[3] = {"4:3", "16:9", "Source"};
    static const char *const ratios[3] = {"50%", "100%", "200%"};
    // A stored value missing from the tables selects these defaults, "Source" and "100%". A size
    // ratio of 75 shows as 100%, and OK then stores 100.
    int aspect = 2, ratio = 1;
    for (int i = 0; i < 3; ++i) {
        if (Settings.videoAspectRatio == kAspects[i]) aspect = i;
        if (Settings.videoSizeRatio == kRatios[i]) ratio = i;
    }
    FillCombo(hwnd, kAspect, aspects, 3, aspect);
    FillCombo(hwnd, kSizeRatio, ratios, 3, ratio);
    // Sets the initial enabled state of both combo boxes from the check marks just made.
    OnCommand(0, 0);
}

// The arguments are ignored: any command recomputes both states from the check boxes.
void CDisplayPage::OnCommand(UINT, UINT)
{
    EnableWindow(GetDlgItem(hwnd, kAspect), IsDlgButtonChecked(hwnd, kFixAspect) == BST_CHECKED);
    EnableWindow(GetDlgItem(hwnd, kSizeRatio),
                 IsDlgButtonChecked(hwnd, kUseSizeRatio) == BST_CHECKED);
}

void CDisplayPage::OnApply()
{
    // These two are held in locals rather than stored. Their toggle functions run only when the
    // box differs from the setting, so the old value must still be in Settings at the comparison.
    bool top = IsDlgButtonChecked(hwnd, kAlwaysTop) == BST_CHECKED;
    bool panel = IsDlgButtonChecked(hwnd, kShowPanel) == BST_CHECKED;
    Settings.videoFixAspectRatio = IsDlgButtonChecked(hwnd, kFixAspect) == BST_CHECKED;
    // A disabled combo box keeps its selection, so the ratio is stored even while the fixed aspect
    // is off.
    Settings.videoAspectRatio = kAspects[ComboIndex(hwnd, kAspect)];
    Settings.videoUseSizeRatio = IsDlgButtonChecked(hwnd, kUseSizeRatio) == BST_CHECKED;
    Settings.videoSizeRatio = kRatios[ComboIndex(hwnd, kSizeRatio)];
    if (panel != Settings.videoShowPanel) TogglePanelShown();
    if (top != Settings.videoAlwaysTop) ToggleAlwaysOnTop();
    Settings.Save();
    // Comes last, when the aspect and size settings hold their new values.
    FitVideoWindow();
}

// ---- Playback page --------------------------------------------------------------------------

void CPlaybackPage::OnInitDialog()
{
    CheckDlgButton(hwnd, kRepeat, Settings.playRepeat);
    SetDlgItemInt(hwnd, kSkipTime, UINT(Settings.playSkipTime), FALSE);
}

bool CPlaybackPage::Validate()
{
    int seconds = 0;
    if (!ReadNumber(hwnd, kSkipTime, kSkipMin, kSkipMax, &seconds))
        return Refuse(hwnd, kSkipTime, "The skip time must be from %d to %d seconds.", kSkipMin,
                      kSkipMax);
    return true;
}

void CPlaybackPage::OnApply()
{
    bool repeat = IsDlgButtonChecked(hwnd, kRepeat) == BST_CHECKED;
    // Reads straight into the setting; a refused number leaves the old skip time.
    ReadNumber(hwnd, kSkipTime, kSkipMin, kSkipMax, &Settings.playSkipTime);
    if (repeat != Settings.playRepeat) {
        Settings.playRepeat = repeat;
        UpdateRepeatDisplay();
    }
    Settings.Save();
}

// ---- The sheet ------------------------------------------------------------------------------

HWND CSettingsSheet::OpenPages(HINSTANCE module, HWND owner, CSheetPage *page1,
                               CSheetPage *page2, CSheetPage *page3, ChannelEntry *channel,
                               bool activate)
{
    // Has to precede the loop below, since CChannelPage::IsVisible looks at this pointer. A null
    // channel hides the page.
    ChannelPage.entry = channel;
    std::vector<CSheetPage *> kept;
    for (CSheetPage *page : {page1, page2, page3})
        if (page && page->IsVisible()) kept.push_back(page);
    // With nothing to show, an open sheet keeps its present pages.
    if (kept.empty()) return nullptr;
    // Taken before any window is created or shown, as either may move the foreground.
    HWND foreground = GetForegroundWindow();
    if (hwnd) {
        // The old page windows are destroyed while pages_ still lists them; replacing the list
        // first would leave them behind. Their unsaved edits are dropped, not applied.
        ClosePages();
        pages_ = kept;
        OnInitDialog();
    } else {
        // Set before the window exists, because OnInitDialog builds the tabs from this list.
        pages_ = kept;
        if (!ShowModeless(module, owner, 0)) return nullptr;
    }
    ShowWindow(hwnd, activate ? SW_SHOW : SW_SHOWNA);
    // A sheet that was already in front before a refill stays there.
    if (foreground && foreground != hwnd) SetForegroundWindow(foreground);
    return hwnd;
}

void CSettingsSheet::OnInitDialog()
{
    HWND tabs = GetDlgItem(hwnd, kTabs);
    // A refill runs on the same tab control, which still holds the previous labels.
    TabCtrl_DeleteAllItems(tabs);
    for (size_t i = 0; i < pages_.size(); ++i) {
        // The tab text is the caption of the page's dialog template. The tab control copies it
        // during the call, so the string may end with this pass.
        std::string label = LoadDialogCaption(instance, pages_[i]->TemplateId());
        TCITEMA item{};
        item.mask = TCIF_TEXT;
        item.pszText = const_cast<char *>(label.c_str());
        SendMessageA(tabs, TCM_INSERTITEMA, i, reinterpret_cast<LPARAM>(&item));
    }
    RECT frame;
    GetWindowRect(GetDlgItem(hwnd, kFrame), &frame);
    // Turns both corners from screen to sheet coordinates, which SetWindowPos expects for child
    // windows.
    MapWindowPoints(nullptr, hwnd, reinterpret_cast<POINT *>(&frame), 2);
    for (CSheetPage *page : pages_) {
        HWND window = page->ShowModeless(instance, hwnd, 0);
        // A page whose window fails keeps its tab, so tab numbers still match pages_. The other
        // loops test Window() before using it.
        if (!window) continue;
        // Done before SetParent, because Windows wants the child style in place by then.
        // SWP_FRAMECHANGED makes the changed style take effect, and the page stays hidden until
        // ShowPage picks it.
        MakeChildPage(window);
        SetParent(window, hwnd);
        SetWindowPos(window, HWND_TOP, frame.left, frame.top, frame.right - frame.left,
                     frame.bottom - frame.top, SWP_FRAMECHANGED | SWP_HIDEWINDOW);
    }
    ShowPage(0);
}

void CSettingsSheet::ShowPage(size_t index)
{
    // Also catches a tab control without a selection: its -1 becomes a huge size_t.
    if (index >= pages_.size()) return;
    for (size_t i = 0; i < pages_.size(); ++i)
        if (HWND w = pages_[i]->Window()) ShowWindow(w, i == index ? SW_SHOW : SW_HIDE);
    shown_ = index;
    // Needed when the page was not picked by a click, as after a failed check. Setting the
    // selection this way sends no TCN_SELCHANGE, so it does not come back here.
    TabCtrl_SetCurSel(GetDlgItem(hwnd, kTabs), int(index));
}

void CSettingsSheet::ClosePages()
{
    for (CSheetPage *page : pages_)
        if (page->Window()) DestroyWindow(page->Window());
}

void CSettingsSheet::OnCommand(UINT id, UINT)
{
    if (id == IDOK) {
        // A separate pass before any OnApply. The first page that refuses is brought up and the
        // sheet stays open with nothing stored.
        for (size_t i = 0; i < pages_.size(); ++i) {
            if (!pages_[i]->Window() || pages_[i]->Validate()) continue;
            ShowPage(i);
            return;
        }
        for (CSheetPage *page : pages_)
            if (page->Window()) page->OnApply();
        End(0);
    } else if (id == IDCANCEL) {
        End(0);
    }
}

void CSettingsSheet::OnNotify(UINT controlId, NMHDR *header)
{
    if (controlId == UINT(kTabs) && header && header->code == UINT(TCN_SELCHANGE))
        ShowPage(size_t(TabCtrl_GetCurSel(GetDlgItem(hwnd, kTabs))));
}

void CSettingsSheet::OnDestroy()
{
    // Goes before the list is cleared, since ClosePages finds the windows through it.
    ClosePages();
    pages_.clear();
}

void ClosePropertiesSheet()
{
    HWND sheet = PropertiesSheet.Window();
    if (!sheet) return;
    // SendMessage returns only after OK has been handled, so accepted edits are already stored by
    // then. If a page refused, the sheet is still open and the next line ends it without those
    // edits.
    SendMessageA(sheet, WM_COMMAND, IDOK, 0);
    if (PropertiesSheet.Window()) PropertiesSheet.End(0);
}

void OpenPropertiesCommand(UINT id)
{
    HINSTANCE module = Viewer.instance;
    HWND owner = Viewer.controlWindow;
    bool playback = App.appMode == 3;
    CSheetPage *pages[3] = {};
    ChannelEntry *channel = nullptr;
    if (id == 40102) {
        // During playback the sheet gets the playback and display pages, otherwise the display
        // page alone.
        pages[0] = playback ? static_cast<CSheetPage *>(&PlaybackPage) : &DisplayPage;
        if (playback) pages[1] = &DisplayPage;
    } else if (id == 40101 && playback && FileExists(App.playingFile.c_str())) {
        // A playing file that exists gets the file properties instead of the sheet. If it has
        // disappeared, the command falls through to the pages below.
        bool shown = ShowFileProperties(owner, App.playingFile.c_str());
        ViewerLog("file properties of %s: %s", App.playingFile.c_str(), shown ? "shown" : "failed");
        return;
    } else if (id == 40101 && App.videoInput == 2 &&
               (channel = Settings.channels.Find(App.cable, App.channel))) {
        // Reached only when the tuned channel has an entry. In the other branches `channel` stays
        // null, which clears the entry left from an earlier opening.
        pages[0] = &ChannelPage;
        pages[1] = &InputPage;
    } else {
        pages[0] = &InputPage;
    }
    PropertiesSheet.OpenPages(module, owner, pages[0], pages[1], pages[2], channel, true);
}

HWND OpenChannelPages()
{
    // If the tuned channel has no entry, only the input page opens.
    return PropertiesSheet.OpenPages(Viewer.instance, Viewer.controlWindow, &ChannelPage,
                                     &InputPage, nullptr,
                                     Settings.channels.Find(App.cable, App.channel), true);
}

// ---- Settings-dialog pages ------------------------------------------------------------------

namespace {
// The three radio buttons need consecutive identifiers: CheckRadioButton clears the whole range
// from first to last.
const int kShiftWithRecording = 1460, kShiftAuto = 1461, kShiftMinutes = 1462,
          kShiftMinutesEdit = 1463, kShiftFolder = 1464;
const int kCaptureFolder = 1470, kStillFolder = 1471, kStillName = 1472;

bool FolderOk(HWND dlg, int id)
{
    char path[MAX_PATH] = "";
    GetDlgItemTextA(dlg, id, path, sizeof path);
    DWORD attributes = GetFileAttributesA(path);
    // INVALID_FILE_ATTRIBUTES has all bits set, so the directory test alone would accept a missing
    // path.
    return path[0] && attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool RefuseFolder(HWND dlg, int id)
{
    ShowMessage(dlg, MB_ICONEXCLAMATION, "The folder does not exist.");
    SetFocus(GetDlgItem(dlg, id));
    return false;
}
}  // namespace

void CTimeShiftPage::OnInitDialog()
{
    // One number carries the three choices: 0 is with recording, negative is automatic, positive
    // is minutes. 45 selects minutes and shows 45; -1 selects automatic and the disabled field
    // offers 30.
    int t = Settings.timeShiftTime;
    CheckRadioButton(hwnd, kShiftWithRecording, kShiftMinutes,
                     t == 0 ? kShiftWithRecording : t < 0 ? kShiftAuto : kShiftMinutes);
    SetDlgItemInt(hwnd, kShiftMinutesEdit, UINT(t > 0 ? t : 30), FALSE);
    SendDlgItemMessageA(hwnd, kShiftFolder, EM_LIMITTEXT, MAX_PATH - 1, 0);
    SetDlgItemTextA(hwnd, kShiftFolder, Settings.timeShiftPath);
    OnCommand(0, 0);
}

void CTimeShiftPage::OnCommand(UINT, UINT)
{
    EnableWindow(GetDlgItem(hwnd, kShiftMinutesEdit),
                 IsDlgButtonChecked(hwnd, kShiftMinutes) == BST_CHECKED);
}

bool CTimeShiftPage::Validate()
{
    int minutes = 0;
    // The minutes count only when their button is chosen, so a bad number in the disabled field
    // does not block OK.
    if (IsDlgButtonChecked(hwnd, kShiftMinutes) == BST_CHECKED &&
        !ReadNumber(hwnd, kShiftMinutesEdit, 1, 999, &minutes))
        return Refuse(hwnd, kShiftMinutesEdit, "The buffer time must be from %d to %d minutes.",
                      1, 999);
    if (!FolderOk(hwnd, kShiftFolder)) return RefuseFolder(hwnd, kShiftFolder);
    return true;
}

void CTimeShiftPage::OnApply()
{
    int minutes = 30;
    if (IsDlgButtonChecked(hwnd, kShiftWithRecording) == BST_CHECKED)
        Settings.timeShiftTime = 0;
    else if (IsDlgButtonChecked(hwnd, kShiftAuto) == BST_CHECKED)
        Settings.timeShiftTime = -1;
    else if (ReadNumber(hwnd, kShiftMinutesEdit, 1, 999, &minutes))
        Settings.timeShiftTime = minutes;
    // Tested again here, so a folder that vanished since Validate leaves the stored path alone.
    if (FolderOk(hwnd, kShiftFolder))
        GetDlgItemTextA(hwnd, kShiftFolder, Settings.timeShiftPath, MAX_PATH);
    Settings.SaveParameters(ParamTimeShift);
}

void CRecordingPage::OnInitDialog()
{
    for (int id : {kCaptureFolder, kStillFolder})
        SendDlgItemMessageA(hwnd, id, EM_LIMITTEXT, MAX_PATH - 1, 0);
    // Fits the 80-byte buffer in Validate, so the check there sees the whole name.
    SendDlgItemMessageA(hwnd, kStillName, EM_LIMITTEXT, 64, 0);
    SetDlgItemTextA(hwnd, kCaptureFolder, Settings.capturePath);
    SetDlgItemTextA(hwnd, kStillFolder, Settings.stillCapturePath);
    SetDlgItemTextA(hwnd, kStillName, Settings.stillCaptureName);
}

bool CRecordingPage::Validate()
{
    for (int id : {kCaptureFolder, kStillFolder})
        if (!FolderOk(hwnd, id)) return RefuseFolder(hwnd, id);
    char name[80] = "";
    GetDlgItemTextA(hwnd, kStillName, name, sizeof name);
    // These characters are forbidden in Windows file names. Refusing the backslash, slash and
    // colon also keeps the name from pointing outside the still folder.
    if (!name[0] || strpbrk(name, "\\/:*?\"<>|")) {
        ShowMessage(hwnd, MB_ICONEXCLAMATION, "The file name is not valid.");
        SetFocus(GetDlgItem(hwnd, kStillName));
        return false;
    }
    return true;
}

void CRecordingPage::OnApply()
{
    // Copied without a test, so Validate must have passed before.
    GetDlgItemTextA(hwnd, kCaptureFolder, Settings.capturePath, MAX_PATH);
    GetDlgItemTextA(hwnd, kStillFolder, Settings.stillCapturePath, MAX_PATH);
    GetDlgItemTextA(hwnd, kStillName, Settings.stillCaptureName, MAX_PATH);
    Settings.Save();
}
