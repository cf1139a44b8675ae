/*
 * Runs the settings pages and their stand-alone dialogs directly on the shared Settings object: a
 * control writes its field, ApplyParameters puts the group's mask into effect, and UpdateControls
 * draws the controls from Settings again. Pages and dialogs with the same controls share one set
 * of helper functions, which get a command first and leave what they don't know to CStorePage or
 * CStoreDlg. Those pass restore, default, OK and cancel to RunGroupCommand. Since changes take
 * effect before OK, cancelling means loading the stored values and applying them again.
 */
#include "SettingsPages.h"

#include "AppState.h"
#include "CardDevice.h"
#include "PanelHost.h"
#include "PluginTable.h"
#include "SettingsDialog.h"
#include "SettingsStore.h"

#include <commctrl.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Returns "" for an id without a string. Text that doesn't fit the 512-byte buffer is cut. Before
// Viewer.instance is set, the strings come from the program file itself.
std::string PageString(UINT id)
{
    char text[512] = "";
    if (!LoadStringA(Viewer.instance ? Viewer.instance : GetModuleHandleA(nullptr), id, text,
                     sizeof text))
        return "";
    return text;
}

void SetButtonIcon(HWND dlg, int buttonId, UINT iconId)
{
    HINSTANCE instance = Viewer.instance ? Viewer.instance : GetModuleHandleA(nullptr);
    // LR_SHARED leaves the icon with the system, so it must not be destroyed here, and repeated
    // calls get the same handle. If the icon can't be loaded, the button keeps its look.
    HANDLE icon = LoadImageA(instance, MAKEINTRESOURCEA(iconId), IMAGE_ICON, 16, 16, LR_SHARED);
    if (icon) SendDlgItemMessageA(dlg, buttonId, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon));
}

namespace {
void RefreshOpenSheet()
{
    CSettingsSheet &sheet = SettingsSheet();
    if (sheet.Window()) sheet.OnShow();
}
}  // namespace

// Carries out the four group commands and returns true if the id was handled. Restore and default
// work on mask, OK and cancel on applyMask; a page may pass two different masks, while CStoreDlg
// passes the same one twice. sheetDialog marks a stand-alone dialog, which is closed by OK and
// cancel, whereas a page stays open.
bool RunGroupCommand(CBaseDlg &page, UINT id, DWORD mask, DWORD applyMask, bool sheetDialog)
{
    auto refresh = [&] {
        page.ReadControls();
        page.UpdateControls();
    };
    // Other open views may show the same values. A dialog notifies the settings dialog with
    // command 1261, a page refreshes the open sheet. SendMessageA returns only after the command
    // has been processed.
    auto tellDialog = [&] {
        if (sheetDialog) {
            if (HWND dialog = SettingsDialog.Window()) SendMessageA(dialog, WM_COMMAND, 1261, 0);
        } else {
            RefreshOpenSheet();
        }
    };
    switch (id) {
    case kCmdSettingsRestore:
        // Loading changes only the fields in Settings, so applying must follow, and the controls
        // are redrawn last from the final values.
        Settings.LoadParameters(mask);
        Settings.ApplyParameters(mask);
        refresh();
        tellDialog();
        return true;
    case kCmdSettingsDefault:
        // The defaults take effect at once, but SaveParameters is called only in the OK case.
        Settings.SetDefaults(mask);
        Settings.ApplyParameters(mask);
        refresh();
        tellDialog();
        return true;
    case kCmdSettingsOk:
        Settings.ApplyParameters(applyMask);
        Settings.SaveParameters(applyMask);
        // True if the lowest bit or one of the top four is set: 0x10000002 leaves 0x10000000 and
        // writes the file, while 0x00000002 leaves 0 and doesn't.
        if (applyMask & 0xF0000001) Settings.SaveChannelFile();  // the channel tables' file
        if (sheetDialog) page.End(0);
        return true;
    case kCmdSettingsCancel:
        Settings.LoadParameters(applyMask);
        Settings.ApplyParameters(applyMask);
        if (sheetDialog) {
            // Notified before End, while this dialog still exists and after the old values are
            // back in force.
            tellDialog();
            page.End(0);
        }
        return true;
    case IDOK:
    case IDCANCEL:
        // Enter and Escape arrive as IDOK and IDCANCEL. They close a dialog without saving or
        // reloading; for a page they count as not handled.
        if (!sheetDialog) return false;
        page.End(0);
        return true;
    default:
        return false;
    }
}

// The returned pointer leads into the label member, so it holds only until the next call or the
// end of the page. A fixed label wins over the string table.
const char *CStorePage::GetTreeLabel()
{
    if (fixedLabel) return fixedLabel;
    label = labelId ? PageString(labelId) : "";
    return label.c_str();
}

const char *CStorePage::GetNote()
{
    // Kept in a member for the same reason as the label: the caller gets a bare pointer that must
    // outlive this call.
    note = noteId ? PageString(noteId) : "";
    return note.c_str();
}

void CStorePage::OnCommand(UINT id, UINT)
{
    RunGroupCommand(*this, id, groupMask, ApplyMask(), false);
}

// Puts the group's current values into effect without saving them, so that cancel can still go
// back.
void CStorePage::ApplyNow() const
{
    Settings.ApplyParameters(groupMask);
}

void CStoreDlg::OnCommand(UINT id, UINT)
{
    RunGroupCommand(*this, id, groupMask, groupMask, true);
}

void CStoreDlg::ApplyNow() const
{
    Settings.ApplyParameters(groupMask);
}

// ---- Top page -------------------------------------------------------------------------------

std::string FileVersionText(const void *block)
{
    // VerQueryValueA sets this pointer into the version block itself; nothing is copied and
    // nothing has to be freed.
    struct Translation {
        WORD language, codePage;
    } *translation = nullptr;
    UINT length = 0;
    // The length check makes sure that at least one whole language and code page pair is there.
    // Only the first pair is used.
    if (!block || !VerQueryValueA(block, "\\VarFileInfo\\Translation", reinterpret_cast<void **>(&translation),
                                  &length) ||
        !translation || length < sizeof *translation)
        return "";
    char path[64];
    // The string table's key is both numbers as four hex digits each: language 0x0409 with code
    // page 0x04b0 gives "\StringFileInfo\040904b0\FileVersion".
    snprintf(path, sizeof path, "\\StringFileInfo\\%04x%04x\\FileVersion", translation->language,
             translation->codePage);
    char *text = nullptr;
    if (!VerQueryValueA(block, path, reinterpret_cast<void **>(&text), &length) || !text) return "";
    // Copied into a new string, because text points into the caller's block and would dangle once
    // that is freed.
    return std::string("Version ") + text;
}

void CAppPage::OnInitDialog()
{
    char path[MAX_PATH] = "";
    // A null module means the running program's own file. If any step fails, version stays empty
    // and the field is shown blank.
    GetModuleFileNameA(nullptr, path, sizeof path);
    DWORD handle = 0, size = GetFileVersionInfoSizeA(path, &handle);
    std::string version;
    if (size && size <= 4096) {  // larger blocks are not read
        std::string block(size, '\0');
        if (GetFileVersionInfoA(path, 0, size, &block[0])) version = FileVersionText(block.data());
    }
    SetDlgItemTextA(hwnd, 1363, version.c_str());
}

// ---- Panel Design ---------------------------------------------------------------------------

namespace {
// The position in this array is also the slot number given to StoredSkinName and StoreSkinName, so
// the order matters.
const int kSkinCombos[3] = {1364, 1365, 1366};
}

void CPanelDesignPage::OnInitDialog()
{
    std::vector<std::string> names = SkinFolderNames(100);
    // Keeps the combos from being empty when no skin folder is found, so selecting index 0 still
    // works.
    if (names.empty()) names.push_back("Default");
    for (int combo : kSkinCombos) {
        HWND box = GetDlgItem(hwnd, combo);
        // Emptied first, so that running this again doesn't list the names twice.
        SendMessageA(box, CB_RESETCONTENT, 0, 0);
        for (const std::string &name : names)
            SendMessageA(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    }
    ShowStored();
}

void CPanelDesignPage::ShowStored()
{
    for (int i = 0; i < 3; ++i) {
        HWND box = GetDlgItem(hwnd, kSkinCombos[i]);
        std::string stored = StoredSkinName(i);
        // A start index of -1 searches the whole list, matching full names without regard to case.
        // A stored skin that is no longer listed shows the first entry instead.
        LRESULT at = SendMessageA(box, CB_FINDSTRINGEXACT, WPARAM(-1),
                                  reinterpret_cast<LPARAM>(stored.c_str()));
        SendMessageA(box, CB_SETCURSEL, at == CB_ERR ? 0 : at, 0);
    }
}

void CPanelDesignPage::OnApply()
{
    for (int i = 0; i < 3; ++i) {
        char name[MAX_PATH] = "";
        GetDlgItemTextA(hwnd, kSkinCombos[i], name, sizeof name);
        // A combo without text leaves its stored name unchanged.
        if (name[0]) StoreSkinName(i, name);
    }
}

void CPanelDesignPage::OnCommand(UINT id, UINT)
{
    // The combo choices stay in the controls until OnApply, so selecting the stored names again is
    // enough to drop them.
    if (id == kCmdSettingsRestore) ShowStored();
}

// ---- Picture hub ----------------------------------------------------------------------------

bool CPictureHubPage::IsReady()
{
    return App.appMode != 3;
}

void CPictureHubPage::ReadControls()
{
    // Each of the three low bits shows one button: a value of 5 shows 1264 and 1263 and hides
    // 1265.
    DWORD inputs = DeviceInputs();
    bool output = App.currentPlugin == &CardTable || App.currentPlugin == &DirectShowTable;
    ShowWindow(GetDlgItem(hwnd, 1264), (inputs & 1) ? SW_SHOW : SW_HIDE);
    ShowWindow(GetDlgItem(hwnd, 1265), (inputs & 2) ? SW_SHOW : SW_HIDE);
    ShowWindow(GetDlgItem(hwnd, 1263), (inputs & 4) ? SW_SHOW : SW_HIDE);
    ShowWindow(GetDlgItem(hwnd, 1273), output ? SW_SHOW : SW_HIDE);
    ShowWindow(GetDlgItem(hwnd, 1274), SW_SHOW);
}

void CPictureHubPage::OnCommand(UINT id, UINT code)
{
    // Pairs of a button here and the command it triggers in the settings dialog.
    static const UINT routes[][2] = {
        {1264, 1244}, {1265, 1247}, {1263, 1248}, {1273, 1249}, {1274, 1250}};
    for (const auto &route : routes)
        if (route[0] == id) {
            // Posted and not sent, so this handler has returned before the dialog acts on the
            // command. Without an open dialog the click does nothing.
            if (HWND dialog = SettingsDialog.Window()) PostMessageA(dialog, WM_COMMAND, route[1], 0);
            return;
        }
    CStorePage::OnCommand(id, code);
}

// ---- On-screen display ----------------------------------------------------------------------

int OsdModeFromChecks(bool channel, bool channelAlways, bool station, bool stationAlways)
{
    // Packs four checks into one mode: 1 shows nothing, 2 and 3 the channel alone, 4 to 6 channel
    // and station. A check that depends on an unset one is ignored, so a station without a channel
    // still gives 1.
    if (!channel) return 1;
    if (!station) return channelAlways ? 3 : 2;
    if (!channelAlways) return 4;
    // Reached only with channelAlways set; 5 keeps both on, 6 only the channel.
    return stationAlways ? 5 : 6;
}

namespace {
// Indexed by the combo's selection; the values fill the upper half of Settings.disp. The lines of
// string 24 must keep this order.
const DWORD kOsdPositions[4] = {0, 0x20000, 0x10000, 0x30000};

// Adds one entry per line and skips blank ones: "A\n\nB" gives A and B. The last line needs no
// line break.
void FillFromLines(HWND combo, const std::string &lines)
{
    SendMessageA(combo, CB_RESETCONTENT, 0, 0);
    size_t start = 0;
    while (start < lines.size()) {
        size_t end = lines.find('\n', start);
        if (end == std::string::npos) end = lines.size();
        std::string item = lines.substr(start, end - start);
        if (!item.empty()) SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
        start = end + 1;
    }
}
}  // namespace

void COsdControls::Update(HWND dlg)
{
    // disp holds the mode in its low 16 bits and the position above them: 0x20005 is mode 5 at
    // position 0x20000, which is combo index 1.
    int mode = Settings.disp & 0xFFFF;
    DWORD position = DWORD(Settings.disp) & 0xFFFF0000u;
    CheckDlgButton(dlg, 1250, mode >= 2 && mode <= 6);
    // These checks undo OsdModeFromChecks, so a change to the modes there must be matched here.
    CheckRadioButton(dlg, 1253, 1254, (mode == 3 || mode == 5 || mode == 6) ? 1254 : 1253);
    CheckDlgButton(dlg, 1251, mode >= 4 && mode <= 6);
    CheckRadioButton(dlg, 1256, 1257, mode == 5 ? 1257 : 1256);
    for (int id : {1253, 1254, 1251}) EnableWindow(GetDlgItem(dlg, id), mode >= 2 && mode <= 6);
    EnableWindow(GetDlgItem(dlg, 1256), mode >= 4 && mode <= 6);
    // The station can stay on only if the channel does, hence modes 5 and 6 alone and not 4.
    EnableWindow(GetDlgItem(dlg, 1257), mode == 5 || mode == 6);
    HWND combo = GetDlgItem(dlg, 1123);
    // Update runs after each click, so the list is filled only while it is empty.
    if (SendMessageA(combo, CB_GETCOUNT, 0, 0) <= 0) FillFromLines(combo, PageString(24));
    // A position that isn't in the table shows the first entry.
    int index = 0;
    for (int i = 0; i < 4; ++i)
        if (kOsdPositions[i] == position) index = i;
    SendMessageA(combo, CB_SETCURSEL, index, 0);
}

bool COsdControls::Command(HWND dlg, UINT id, UINT code)
{
    if (id == 1123 && code == CBN_SELCHANGE) {
        LRESULT at = SendDlgItemMessageA(dlg, 1123, CB_GETCURSEL, 0, 0);
        // Replaces the position and keeps the mode. Without a selection the index is negative and
        // disp stays as it is.
        if (at >= 0 && at < 4) Settings.disp = int((Settings.disp & 0xFFFF) | kOsdPositions[at]);
        Settings.ApplyParameters(ParamDisplay);
        return true;
    }
    if (id != 1250 && id != 1251 && id != 1253 && id != 1254 && id != 1256 && id != 1257) return false;
    bool channel = IsDlgButtonChecked(dlg, 1250) == BST_CHECKED;
    bool station = IsDlgButtonChecked(dlg, 1251) == BST_CHECKED;
    int mode = OsdModeFromChecks(channel, IsDlgButtonChecked(dlg, 1254) == BST_CHECKED, station,
                                 IsDlgButtonChecked(dlg, 1257) == BST_CHECKED);
    // Replaces the mode and keeps the position: 0x20002 with a new mode 4 becomes 0x20004.
    Settings.disp = int((DWORD(Settings.disp) & 0xFFFF0000u) | DWORD(mode));
    Settings.ApplyParameters(ParamDisplay);
    // Which checks are enabled depends on the mode just stored, so the controls are redrawn.
    Update(dlg);
    return true;
}

void COsdPage::UpdateControls() { COsdControls::Update(hwnd); }
void COsdPage::OnCommand(UINT id, UINT code)
{
    if (!COsdControls::Command(hwnd, id, code)) CStorePage::OnCommand(id, code);
}
void COsdDlg::UpdateControls() { COsdControls::Update(hwnd); }
void COsdDlg::OnCommand(UINT id, UINT code)
{
    if (!COsdControls::Command(hwnd, id, code)) CStoreDlg::OnCommand(id, code);
}

// ---- Margins --------------------------------------------------------------------------------

int ParseMarginText(const char *text)
{
    // Margins are kept as whole tenths from 0 to 100: "2.5" gives 25, "12" is capped at 100 and
    // "-1" gives 0.
    char *end = nullptr;
    double value = strtod(text ? text : "", &end);
    // strtod leaves end at the start when it finds no number, so empty text or plain words give 0.
    if (!text || end == text) return 0;
    double tenths = value * 10.0;
    if (tenths <= 0) return 0;
    if (tenths >= 100) return 100;
    // The cast cuts off decimals, so "2.59" gives 25. The tiny addition keeps a product that lands
    // just under a whole number from losing a full tenth.
    return int(tenths + 1e-9);
}

namespace {
// Edits of left, right, top, bottom and their spins.
const int kMarginEdits[4] = {1097, 1052, 1048, 1050};
// Same order as kMarginEdits and the fields in MarginValue; one index links edit, spin and value.
const int kMarginSpins[4] = {1098, 1036, 1035, 1034};

// Points straight into Settings, so writing through it changes the setting. Any mask other than
// ParamDecoderClip selects monitorClip, and i must be 0 to 3.
LONG *MarginValue(DWORD mask, int i)
{
    RECT &r = mask == ParamDecoderClip ? Settings.decoderClip : Settings.monitorClip;
    LONG *values[4] = {&r.left, &r.right, &r.top, &r.bottom};
    return values[i];
}

void ApplyMargins(DWORD mask)
{
    // Decoder margins take effect through Settings, monitor margins through a command to the
    // control window, which must exist for that.
    if (mask == ParamDecoderClip)
        Settings.ApplyParameters(ParamDecoderClip);
    else if (Viewer.controlWindow)
        SendMessageA(Viewer.controlWindow, WM_COMMAND, 40109, 0);
}
}  // namespace

void CMarginControls::Update(HWND dlg, DWORD mask)
{
    // Applying happens here, so Command and Spin just store a value and call Update. Opening or
    // refreshing the page applies the margins too.
    ApplyMargins(mask);
    for (int i = 0; i < 4; ++i) {
        LONG v = *MarginValue(mask, i);
        char text[16];
        // 25 is written as "2.5" and the highest value, 100, as "10.0", which just fits the limit
        // of four characters.
        snprintf(text, sizeof text, "%ld.%ld", long(v / 10), long(v % 10));
        SendDlgItemMessageA(dlg, kMarginEdits[i], EM_LIMITTEXT, 4, 0);
        SetDlgItemTextA(dlg, kMarginEdits[i], text);
    }
}

bool CMarginControls::Command(HWND dlg, DWORD mask, UINT id, UINT code)
{
    for (int i = 0; i < 4; ++i)
        if (UINT(kMarginEdits[i]) == id) {
            // Parsed only when the field is left, because Update rewrites all four edits and would
            // turn a "3" into "3.0" in the middle of typing.
            if (code == EN_KILLFOCUS) {
                char text[16] = "";
                GetDlgItemTextA(dlg, int(id), text, sizeof text);
                *MarginValue(mask, i) = ParseMarginText(text);
                Update(dlg, mask);
            }
            // Other notifications of these edits count as handled as well, so they don't reach the
            // base class.
            return true;
        }
    return false;
}

void CMarginControls::Spin(HWND dlg, DWORD mask, NMHDR *header)
{
    if (header->code != UDN_DELTAPOS) return;
    for (int i = 0; i < 4; ++i)
        if (header->idFrom == UINT(kMarginSpins[i])) {
            LONG *value = MarginValue(mask, i);
            // Only the sign of iDelta counts: positive lowers the margin by one tenth, otherwise
            // it rises by one. The value stops at 0 and 100, the limits of ParseMarginText.
            if (reinterpret_cast<NMUPDOWN *>(header)->iDelta > 0)
                *value = *value > 0 ? *value - 1 : 0;
            else
                *value = *value < 100 ? *value + 1 : 100;
            Update(dlg, mask);
        }
}

void CPositionPage::UpdateControls() { CMarginControls::Update(hwnd, groupMask); }
void CPositionPage::OnCommand(UINT id, UINT code)
{
    if (!CMarginControls::Command(hwnd, groupMask, id, code)) CStorePage::OnCommand(id, code);
}
void CPositionPage::OnNotify(UINT, NMHDR *header) { CMarginControls::Spin(hwnd, groupMask, header); }
void COverscanDlg::UpdateControls() { CMarginControls::Update(hwnd, groupMask); }
void COverscanDlg::OnCommand(UINT id, UINT code)
{
    if (!CMarginControls::Command(hwnd, groupMask, id, code)) CStoreDlg::OnCommand(id, code);
}
void COverscanDlg::OnNotify(UINT, NMHDR *header) { CMarginControls::Spin(hwnd, groupMask, header); }

// ---- Overlay --------------------------------------------------------------------------------

namespace {
// The range is set before the position, because a trackbar forces its position into the current
// range. The number is written as signed, which the playback hue with its -180 to 180 needs.
void SetupBar(HWND dlg, int bar, int valueText, int low, int high, int value)
{
    SendDlgItemMessageA(dlg, bar, TBM_SETRANGEMIN, FALSE, low);
    SendDlgItemMessageA(dlg, bar, TBM_SETRANGEMAX, FALSE, high);
    SendDlgItemMessageA(dlg, bar, TBM_SETPOS, TRUE, value);
    SetDlgItemInt(dlg, valueText, UINT(value), TRUE);
}

bool IsPal()
{
    return Settings.videoParameter.standard == 1;
}
}  // namespace

void COverlayControls::Update(HWND dlg)
{
    SetupBar(dlg, 1070, 1073, 0, 255, Settings.overlayBrightness);
    SetupBar(dlg, 1071, 1074, 0, 127, Settings.overlayContrast);
    SetupBar(dlg, 1072, 1075, 0, 127, Settings.overlaySaturation);
    CheckDlgButton(dlg, 1124, Settings.overlayUpdate ? BST_CHECKED : BST_UNCHECKED);
    // Sizes 2 and 3 are the two fixed ones, chosen by 1126 and 1127; the radio buttons are enabled
    // only for them.
    bool fixed = Settings.overlaySize == 2 || Settings.overlaySize == 3;
    CheckDlgButton(dlg, 1125, fixed ? BST_CHECKED : BST_UNCHECKED);
    CheckRadioButton(dlg, 1126, 1127, Settings.overlaySize == 3 ? 1127 : 1126);
    EnableWindow(GetDlgItem(dlg, 1126), fixed);
    EnableWindow(GetDlgItem(dlg, 1127), fixed);
    unsigned height = IsPal() ? 576 : 480;
    char text[128];
    // The strings from the table are used as formats and must take two unsigned numbers, width
    // before height. With PAL they get 720 and 576 here, then 720 and 288 for the half height.
    snprintf(text, sizeof text, PageString(14).c_str(), 720u, height);
    SetDlgItemTextA(dlg, 1126, text);
    snprintf(text, sizeof text, PageString(15).c_str(), 720u, height / 2);
    SetDlgItemTextA(dlg, 1127, text);
}

bool COverlayControls::Command(HWND dlg, UINT id)
{
    // Relies on the four control ids being consecutive.
    if (id < 1124 || id > 1127) return false;
    bool fixed = IsDlgButtonChecked(dlg, 1125) == BST_CHECKED;
    // When 1125 has just been ticked, the radio button left marked by Update decides: coming from
    // size 1 that is 1126, so the size becomes 2.
    Settings.overlaySize = !fixed ? 1 : IsDlgButtonChecked(dlg, 1126) == BST_CHECKED ? 2 : 3;
    Settings.overlayUpdate = IsDlgButtonChecked(dlg, 1124) == BST_CHECKED;
    Settings.ApplyParameters(ParamOverlayFrame);
    Update(dlg);
    return true;
}

bool COverlayControls::Scroll(HWND dlg, HWND control)
{
    int id = GetDlgCtrlID(control);
    int *target = id == 1070 ? &Settings.overlayBrightness
                  : id == 1071 ? &Settings.overlayContrast
                  : id == 1072 ? &Settings.overlaySaturation
                               : nullptr;
    // The caller learns that this bar isn't one of the three, and nothing is stored or applied.
    if (!target) return false;
    *target = int(SendMessageA(control, TBM_GETPOS, 0, 0));
    // Each value field's id is 3 above its bar's, such as 1070 and 1073, as set up in Update.
    SetDlgItemInt(dlg, id + 3, UINT(*target), TRUE);
    Settings.ApplyParameters(ParamOverlayColour);
    return true;
}

void COverlayPage::UpdateControls() { COverlayControls::Update(hwnd); }
void COverlayPage::ReadControls()
{
    // Another plug-in than the card's: nothing here reaches it.
    bool card = App.currentPlugin == &CardTable;
    // Goes through the direct children and leaves out 1380, whose visibility depends on the
    // capture format below.
    for (HWND c = GetWindow(hwnd, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        if (GetDlgCtrlID(c) != 1380) EnableWindow(c, card);
    ShowWindow(GetDlgItem(hwnd, 1380), Settings.captureFormat == "AVI" ? SW_SHOW : SW_HIDE);
}
void COverlayPage::OnCommand(UINT id, UINT code)
{
    if (!COverlayControls::Command(hwnd, id)) CStorePage::OnCommand(id, code);
}
void COverlayPage::OnHScroll(HWND control, UINT, int) { COverlayControls::Scroll(hwnd, control); }
void COverlayDlg::UpdateControls() { COverlayControls::Update(hwnd); }
void COverlayDlg::OnCommand(UINT id, UINT code)
{
    if (COverlayControls::Command(hwnd, id)) return;
    bool ok = id == kCmdSettingsOk;
    HWND owner = Viewer.controlWindow;
    // On OK this applies, saves and ends the dialog; the control window is notified afterwards, by
    // a posted message that it handles later.
    CStoreDlg::OnCommand(id, code);
    if (ok && owner) PostMessageA(owner, WM_COMMAND, 40154, 0);
}
void COverlayDlg::OnHScroll(HWND control, UINT, int) { COverlayControls::Scroll(hwnd, control); }

// ---- Playback picture -----------------------------------------------------------------------

namespace {
// Ties a trackbar to its value field, its range, its bit in the decoder's reported flags and the
// member of BlfColorControl it edits.
struct PlaybackBar {
    int bar, valueText, low, high;
    DWORD flag;
    int32_t BlfColorControl::*value;
};
// Update and Scroll both walk this table, so a bar's range, flag and target are changed in this
// one place.
const PlaybackBar kPlaybackBars[6] = {
    {1070, 1073, 0, 10000, 1, &BlfColorControl::brightness},
    {1071, 1074, 0, 20000, 2, &BlfColorControl::contrast},
    {1078, 1081, -180, 180, 4, &BlfColorControl::hue},
    {1072, 1075, 0, 20000, 8, &BlfColorControl::saturation},
    {1079, 1082, 0, 10, 16, &BlfColorControl::sharpness},
    {1055, 1099, 1, 500, 32, &BlfColorControl::gamma},
};
}  // namespace

void CPlaybackControls::Update(HWND dlg, bool disabled)
{
    // Only bars whose bit is reported are shown: flags of 9, which is 1 plus 8, show 1070 and 1072
    // and hide the other four.
    DWORD reported = Settings.defaultDecoderColour.flags;
    bool own = Settings.decoderColorControl != 0;
    for (const PlaybackBar &b : kPlaybackBars) {
        bool shown = (reported & b.flag) != 0;
        SetupBar(dlg, b.bar, b.valueText, b.low, b.high, Settings.decoderColour.*b.value);
        for (int id : {b.bar, b.valueText}) {
            ShowWindow(GetDlgItem(dlg, id), shown ? SW_SHOW : SW_HIDE);
            // A bar can be moved only if it is reported, own colour values are switched on and the
            // page isn't disabled.
            EnableWindow(GetDlgItem(dlg, id), shown && own && !disabled);
        }
    }
    EnableWindow(GetDlgItem(dlg, 1100), reported != 0 && !disabled);
    // The box has the opposite sense of the setting: it is ticked while decoderColorControl is 0.
    CheckDlgButton(dlg, 1281, own ? BST_UNCHECKED : BST_CHECKED);
    int mode = Settings.decoderOverlayMode;
    CheckDlgButton(dlg, 1102, (mode & 1) ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dlg, 1103, (mode & 2) ? BST_CHECKED : BST_UNCHECKED);
    int mix = Settings.decoderAudioChannelMix;
    CheckRadioButton(dlg, 1104, 1106, mix == 1 ? 1105 : mix == 2 ? 1106 : 1104);
    // Has to come after the code above, which would otherwise enable some controls again.
    if (disabled)
        for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
            if (GetDlgCtrlID(c) != 1380) EnableWindow(c, FALSE);
    Settings.ApplyParameters(ParamDecoderModes);
}

bool CPlaybackControls::Command(HWND dlg, UINT id, bool treePage)
{
    switch (id) {
    case 1102:
        if (IsDlgButtonChecked(dlg, 1102) == BST_CHECKED)
            Settings.decoderOverlayMode |= 1;
        else
            Settings.decoderOverlayMode = 0;
        break;
    case 1103:
        if (IsDlgButtonChecked(dlg, 1103) == BST_CHECKED) {
            if (treePage && Settings.fakeHwMode) ShowInfoMessageId(dlg, 1403);
            // Ticking 1103 sets both bits, so Update ticks 1102 as well; unticking it turns 3 back
            // into 1.
            Settings.decoderOverlayMode = 3;
        } else {
            Settings.decoderOverlayMode &= ~2;
        }
        break;
    case 1104: Settings.decoderAudioChannelMix = 0; break;
    case 1105: Settings.decoderAudioChannelMix = 1; break;
    case 1106: Settings.decoderAudioChannelMix = 2; break;
    case 1281:
        // Ticked means 0, as in Update. The colour group is applied here in addition to the
        // decoder modes that follow for every command.
        Settings.decoderColorControl = IsDlgButtonChecked(dlg, 1281) == BST_CHECKED ? 0 : 1;
        Settings.ApplyParameters(ParamDecoderColour);
        break;
    default: return false;
    }
    Settings.ApplyParameters(ParamDecoderModes);
    // False fits here, since a disabled page has all its controls but 1380 greyed and sends no
    // such clicks.
    Update(dlg, false);
    return true;
}

bool CPlaybackControls::Scroll(HWND dlg, HWND control)
{
    int id = GetDlgCtrlID(control);
    for (const PlaybackBar &b : kPlaybackBars)
        if (b.bar == id) {
            // The member pointer of the matching row selects the field, so one statement serves
            // all six bars.
            Settings.decoderColour.*b.value = int32_t(SendMessageA(control, TBM_GETPOS, 0, 0));
            SetDlgItemInt(dlg, b.valueText, UINT(Settings.decoderColour.*b.value), TRUE);
            Settings.ApplyParameters(ParamDecoderColour);
            return true;
        }
    return false;
}

namespace {
// After a mode change: refresh rate and the running player.
void TellModeChange(HWND dlg, bool toProgressive, bool changed)
{
    // Both messages can apply to one change, and then this one comes first.
    if (toProgressive) ShowInfoMessageId(dlg, 12);
    if (changed && App.appMode == 3 && App.appSubstate != 5 && App.appSubstate != 0)
        ShowInfoMessageId(dlg, 13);
}
}  // namespace

// The starting point from which OnApply tells whether the mode has changed.
void CPlaybackPage::OnInitDialog() { modeAtOpening = Settings.decoderOverlayMode; }
void CPlaybackPage::UpdateControls() { CPlaybackControls::Update(hwnd, Settings.captureFormat == "AVI"); }
void CPlaybackPage::OnApply()
{
    int mode = Settings.decoderOverlayMode;
    // Going from 1 to 3 meets both conditions, going from 3 to 1 only the second, and an unchanged
    // mode neither.
    TellModeChange(hwnd, mode == 3 && modeAtOpening != 3, mode != modeAtOpening);
    // Moved forward so that applying again without another change brings no second message.
    modeAtOpening = mode;
}
void CPlaybackPage::OnCommand(UINT id, UINT code)
{
    if (!CPlaybackControls::Command(hwnd, id, true)) CStorePage::OnCommand(id, code);
}
void CPlaybackPage::OnHScroll(HWND control, UINT, int) { CPlaybackControls::Scroll(hwnd, control); }
void CPlaybackDlg::UpdateControls() { CPlaybackControls::Update(hwnd, false); }
void CPlaybackDlg::OnApply()
{
    int mode = Settings.decoderOverlayMode;
    // No opening mode is kept here, so message 12 depends on the current mode alone and message 13
    // is ruled out.
    TellModeChange(hwnd, mode == 3, false);
}
void CPlaybackDlg::OnCommand(UINT id, UINT code)
{
    if (!CPlaybackControls::Command(hwnd, id, false)) CStoreDlg::OnCommand(id, code);
}
void CPlaybackDlg::OnHScroll(HWND control, UINT, int) { CPlaybackControls::Scroll(hwnd, control); }
