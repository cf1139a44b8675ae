// "Extensions", "Media Association" and "Other".
#include "SettingsPages.h"

#include "AppState.h"
#include "CardDevice.h"
#include "PluginTable.h"
#include "SettingsDialog.h"
#include "SettingsStore.h"

#include <commctrl.h>
#include <cstdio>
#include <cstring>
#include <string>

// ---- Extensions -----------------------------------------------------------------------------

namespace {
// Moves settings between the controls of five dialog pages and the places that keep them:
// Settings, HKEY_CLASSES_ROOT, an ini file and the user's registry keys. OnInitDialog fills a
// page, UpdateControls or Show puts values into its controls, and OnCommand takes in edits and the
// sheet's standard buttons. The moment of storing differs: extensions and DVD choices go into
// Settings at once, the ini values wait for OK, and associations and Lumio values are written by
// OnApply. Changing the DVD navigator can also restart the DVD plug-in.
const int kExtensionEdits[6] = {1107, 1026, 1027, 1028, 1029, 1031};
}

// Trims blanks at both ends and makes sure of a leading dot: " mp2 " and ".mp2" both give ".mp2".
// Letter case and inner characters stay as typed.
std::string NormalizeExtension(const std::string &typed, const std::string &previous)
{
    std::string text = typed;
    while (!text.empty() && text.front() == ' ') text.erase(text.begin());
    while (!text.empty() && text.back() == ' ') text.pop_back();
    if (text.empty() || text == ".") return previous;  // an emptied field keeps its extension
    if (text[0] != '.') text.insert(text.begin(), '.');
    return text;
}

// Fields and Settings.extensions share one index: entry i belongs to kExtensionEdits[i].
void CExtensionsPage::UpdateControls()
{
    for (int i = 0; i < 6; ++i) SetDlgItemTextA(hwnd, kExtensionEdits[i], Settings.extensions[i].c_str());
}

void CExtensionsPage::OnCommand(UINT id, UINT code)
{
    for (int edit : kExtensionEdits)
        if (UINT(edit) == id) {
            // Other notifications, such as one per keystroke, are ignored; otherwise a half-typed
            // extension would be rewritten under the user's cursor.
            if (code != EN_KILLFOCUS) return;
            // Leaving one field takes in all six. An untouched field gives back its own extension,
            // so reading it again changes nothing.
            for (int i = 0; i < 6; ++i) {
                char text[64] = "";
                GetDlgItemTextA(hwnd, kExtensionEdits[i], text, sizeof text);
                Settings.extensions[i] = NormalizeExtension(text, Settings.extensions[i]);
            }
            ApplyNow();
            // Shows the normalised text, for instance the added dot or the extension that came
            // back after the field was emptied.
            UpdateControls();
            return;
        }
    CStorePage::OnCommand(id, code);
}

// ---- Media Association ----------------------------------------------------------------------

namespace {
// One line of the association list. With a value, key is a file extension whose default value must
// equal it; without one, key is a class whose play command is compared with DvdPlayCommand.
struct AssociationRow {
    const char *description;
    const char *key;
    const char *value;  // null: the DVD play command
};
// The index is also the list's row number and the argument of IsAssociated and SetAssociation, so
// OnInitDialog and OnApply must keep walking the table in the same order.
const AssociationRow kAssociations[7] = {
    {"MPEG1 File", ".mpg", "Quorvex.MPEGFile"},  {"MPEG1 File", ".mpeg", "Quorvex.MPEGFile"},
    {"MPEG1 Video", ".mpv", "Quorvex.MPEGFile"}, {"MPEG2 File", ".m2p", "Quorvex.MPEGFile"},
    {"MPEG2 Video", ".m2v", "Quorvex.MPEGFile"}, {"AVI File", ".avi", "Quorvex.VideoFile"},
    {nullptr, "DVD", nullptr},
};
// Name of the value, inside the same key, that keeps the earlier default while the association is
// on.
const char kBackup[] = "Halyard.bak";

// Gives ".mpg" for an extension row and "DVD\shell\play\command" for the DVD row.
std::string RowKey(const AssociationRow &row)
{
    return row.value ? row.key : std::string(row.key) + "\\shell\\play\\command";
}

// The default value of a key of HKEY_CLASSES_ROOT, read without creating or writing anything.
bool ReadClassValue(const std::string &key, const char *name, std::string *value)
{
    // A null name reads the default value; SetAssociation also passes kBackup. On failure *value
    // is left untouched, so callers start with an empty string.
    HKEY handle;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
    char text[1024] = "";
    // One byte is held back for the terminator set below, because registry text need not end in a
    // zero. Text longer than 1023 bytes makes the query fail, and the function returns false.
    DWORD size = sizeof text - 1, type = 0;
    LONG got = RegQueryValueExA(handle, name, nullptr, &type, reinterpret_cast<BYTE *>(text), &size);
    RegCloseKey(handle);
    if (got != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
    text[size] = 0;
    *value = text;
    return true;
}
}  // namespace

// Builds the command from the installed "Path" value, adding a backslash when it lacks one: C:\Tv
// gives "C:\Tv\orvane.exe" /DVD. Without the key the folder stays empty and the bare program name
// remains.
std::string DvdPlayCommand()
{
    char folder[MAX_PATH] = "";
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\Halyard", 0, KEY_READ, &key) == ERROR_SUCCESS) {
        DWORD size = sizeof folder - 1;
        RegQueryValueExA(key, "Path", nullptr, nullptr, reinterpret_cast<BYTE *>(folder), &size);
        RegCloseKey(key);
    }
    std::string program = folder;
    if (!program.empty() && program.back() != '\\') program += '\\';
    // The program's path is quoted: a folder with blanks must not split the command.
    return "\"" + program + "orvane.exe\" /DVD";
}

// A missing or unreadable key counts as not associated. Class names must match exactly; the DVD
// command is compared without regard to case, since Windows paths ignore it.
bool IsAssociated(int row)
{
    const AssociationRow &r = kAssociations[row];
    std::string present;
    if (!ReadClassValue(RowKey(r), nullptr, &present)) return false;
    return r.value ? present == r.value : !_stricmp(present.c_str(), DvdPlayCommand().c_str());
}

// Switches one row on or off and keeps what was there before. If .mpg held "Other.File", switching
// on stores that under kBackup and writes "Quorvex.MPEGFile"; switching off puts "Other.File" back
// and deletes the backup. Returns false when the key cannot be opened or a value cannot be
// written.
bool SetAssociation(int row, bool on)
{
    const AssociationRow &r = kAssociations[row];
    bool ours = IsAssociated(row);
    // Without this test a second switch-on would back up our own value over the user's, and a
    // switch-off could overwrite another program's association.
    if (on == ours) return true;
    HKEY key;
    if (RegCreateKeyExA(HKEY_CLASSES_ROOT, RowKey(r).c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        return false;
    auto put = [key](const char *name, const std::string &text) {
        // The size counts the terminating zero, as REG_SZ data requires.
        return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(text.c_str()),
                              DWORD(text.size() + 1)) == ERROR_SUCCESS;
    };
    bool ok;
    if (on) {
        std::string present;
        ReadClassValue(RowKey(r), nullptr, &present);
        // The backup goes first; if it cannot be written, && leaves the default value unchanged.
        ok = put(kBackup, present) && put(nullptr, r.value ? r.value : DvdPlayCommand());
    } else {
        std::string backup;
        ReadClassValue(RowKey(r), kBackup, &backup);
        // With no backup present this writes an empty default value.
        ok = put(nullptr, backup);
        RegDeleteValueA(key, kBackup);
    }
    RegCloseKey(key);
    return ok;
}

void CAssociationPage::OnInitDialog()
{
    HWND list = GetDlgItem(hwnd, 1411);
    // The check box style must be on before ListView_SetCheckState is used below, as the boxes are
    // state images that it creates.
    ListView_SetExtendedListViewStyle(list, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
    RECT r;
    GetClientRect(list, &r);
    LVCOLUMNA column{};
    column.mask = LVCF_WIDTH;
    // Leaves room for a vertical scroll bar, so that its appearance does not force a horizontal
    // one.
    column.cx = r.right - GetSystemMetrics(SM_CXVSCROLL);
    SendMessageA(list, LVM_INSERTCOLUMNA, 0, reinterpret_cast<LPARAM>(&column));
    for (int i = 0; i < 7; ++i) {
        char text[128];
        // Gives "MPEG1 File (.mpg)"; the DVD row has no description and shows its key alone.
        if (kAssociations[i].description)
            snprintf(text, sizeof text, "%s (%s)", kAssociations[i].description, kAssociations[i].key);
        else
            snprintf(text, sizeof text, "%s", kAssociations[i].key);
        LVITEMA item{};
        item.mask = LVIF_TEXT;
        item.iItem = i;
        item.pszText = text;
        SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
        ListView_SetCheckState(list, i, IsAssociated(i));
    }
}

// Passes every row on, changed or not; SetAssociation returns early for a row already in the
// wanted state.
void CAssociationPage::OnApply()
{
    HWND list = GetDlgItem(hwnd, 1411);
    for (int i = 0; i < 7; ++i) SetAssociation(i, ListView_GetCheckState(list, i) != 0);
}

// ---- Other ----------------------------------------------------------------------------------

namespace {
std::string QuorvexIni()
{
    char path[MAX_PATH] = "";
    GetWindowsDirectoryA(path, sizeof path);
    return std::string(path) + "\\quorvex.ini";
}
const char kZorbinSection[] = "KOV.Zorbin.conf";
// Returns def when the key or the ini file is absent.
int IniValue(const char *key, int def)
{
    return int(GetPrivateProfileIntA(kZorbinSection, key, def, QuorvexIni().c_str()));
}
void PutIniValue(const char *key, int value)
{
    char text[16];
    snprintf(text, sizeof text, "%d", value);
    WritePrivateProfileStringA(kZorbinSection, key, text, QuorvexIni().c_str());
}
// True only while the DirectShow plug-in is current and reports exactly this device name. The
// table entry is tested because it may be null.
bool KovCaptureSelected()
{
    if (App.currentPlugin != &DirectShowTable || !DirectShowTable.BLF_GetSelectedDeviceFriendlyName) return false;
    char name[256] = "";
    return DirectShowTable.BLF_GetSelectedDeviceFriendlyName(4, name) && !strcmp(name, "KOV Capture");
}
}  // namespace

void COtherPage::OnInitDialog()
{
    kovCapture = KovCaptureSelected();
    if (kovCapture && CurrentDevice) {
        int disabled = 0;
        // Taken over only when the call reports 0; otherwise the field keeps its value.
        if (CurrentDevice->GetInternalTunerDisabled(reinterpret_cast<INT_PTR>(&disabled)) == 0)
            internalTunerDisabled = disabled != 0;
    }
    DWORD flags = DeviceFlags();
    EnableWindow(GetDlgItem(hwnd, 1296), (flags & 0x2000) != 0);
    bool tunerChoice = (flags & 0x8000000) && App.currentPlugin != &DirectShowTable;
    for (int id : {1039, 1313}) ShowWindow(GetDlgItem(hwnd, id), tunerChoice ? SW_SHOW : SW_HIDE);
    ShowWindow(GetDlgItem(hwnd, 1355), kovCapture ? SW_SHOW : SW_HIDE);
    HWND combo = GetDlgItem(hwnd, 1039);
    SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(PageString(80).c_str()));
    // The second entry exists only with flag 0x8000. Entry 0 stands for hestle 1 and entry 1 for
    // hestle 0.
    if (flags & 0x8000) SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(PageString(81).c_str()));
    SendDlgItemMessageA(hwnd, 1348, EM_LIMITTEXT, 3, 0);
    SendDlgItemMessageA(hwnd, 1349, UDM_SETRANGE32, 1, 999);
    // Edits of these two go straight into Settings, so Restore and Cancel need the values from
    // before.
    skipAtOpening = Settings.playSkipTime;
    repeatAtOpening = Settings.playRepeat;
    Reload();
}

// Rereads the four ini values, dropping choices on this page that OK has not yet written.
void COtherPage::Reload()
{
    videoLine = IniValue("VideoLineNTSC", 0);
    rapc = IniValue("RAPC", 1);
    backBuffer = IniValue("BackBuffer", 0);
    hestle = IniValue("HESTLE", 1);
    UpdateControls();
}

void COtherPage::UpdateControls()
{
    CheckDlgButton(hwnd, 1295, videoLine ? BST_CHECKED : BST_UNCHECKED);
    // Inverted: the box is checked when rapc is 0.
    CheckDlgButton(hwnd, 1296, rapc == 0 ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(hwnd, 1297, backBuffer ? BST_CHECKED : BST_UNCHECKED);
    HWND combo = GetDlgItem(hwnd, 1039);
    int items = int(SendMessageA(combo, CB_GETCOUNT, 0, 0));
    // With a single entry, entry 0 is selected even if hestle is 0, since there is no entry 1 to
    // select.
    SendMessageA(combo, CB_SETCURSEL, hestle == 1 || items < 2 ? 0 : 1, 0);
    SetDlgItemInt(hwnd, 1348, UINT(Settings.playSkipTime), FALSE);
    SendDlgItemMessageA(hwnd, 1349, UDM_SETPOS32, 0, Settings.playSkipTime);
    CheckDlgButton(hwnd, 1370, Settings.playRepeat ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(hwnd, 1385, Settings.wheelClick ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(hwnd, 1355, internalTunerDisabled ? BST_CHECKED : BST_UNCHECKED);
}

void COtherPage::OnApply()
{
    if (kovCapture && CurrentDevice) CurrentDevice->SetInternalTunerDisabled(internalTunerDisabled ? 1 : 0);
}

void COtherPage::OnCommand(UINT id, UINT code)
{
    switch (id) {
    // Checking stores 1600, but UpdateControls shows any nonzero value as checked, so another
    // number from the ini file stays until the box is clicked.
    case 1295: videoLine = IsDlgButtonChecked(hwnd, 1295) == BST_CHECKED ? 1600 : 0; return;
    case 1296: rapc = IsDlgButtonChecked(hwnd, 1296) == BST_CHECKED ? 0 : 1; return;
    case 1297: backBuffer = IsDlgButtonChecked(hwnd, 1297) == BST_CHECKED; return;
    case 1039:
        if (code == CBN_SELCHANGE) hestle = SendDlgItemMessageA(hwnd, 1039, CB_GETCURSEL, 0, 0) == 0 ? 1 : 0;
        return;
    case 1348:
        if (code == EN_KILLFOCUS) {
            BOOL ok = FALSE;
            UINT seconds = GetDlgItemInt(hwnd, 1348, &ok, FALSE);
            // An empty, non-numeric or out-of-range entry is dropped and the line below shows the
            // old number again: with 30 stored, typing 0 brings back 30.
            if (ok && seconds >= 1 && seconds <= 999) Settings.playSkipTime = int(seconds);
            SetDlgItemInt(hwnd, 1348, UINT(Settings.playSkipTime), FALSE);
        }
        return;
    case 1370: Settings.playRepeat = IsDlgButtonChecked(hwnd, 1370) == BST_CHECKED; return;
    case 1385: Settings.wheelClick = IsDlgButtonChecked(hwnd, 1385) == BST_CHECKED; return;
    case 1355: {
        internalTunerDisabled = IsDlgButtonChecked(hwnd, 1355) == BST_CHECKED;
        // Static, so the message appears on the first click only and not again while the program
        // runs, even if the page is reopened.
        static bool told = false;
        if (!told) ShowInfoMessageId(hwnd, 425);
        told = true;
        return;
    }
    case kCmdSettingsRestore:
        Settings.playSkipTime = skipAtOpening;
        Settings.playRepeat = repeatAtOpening;
        Reload();
        return;
    case kCmdSettingsDefault:
        videoLine = 0, rapc = 1, backBuffer = 0;
        Settings.playRepeat = false;
        Settings.playSkipTime = 30;
        UpdateControls();
        return;
    case kCmdSettingsOk: {
        PutIniValue("VideoLineNTSC", videoLine);
        PutIniValue("RAPC", rapc);
        PutIniValue("BackBuffer", backBuffer);
        // While the combo box is hidden the user cannot choose, so the HESTLE key is left as it
        // is.
        if (IsWindowVisible(GetDlgItem(hwnd, 1039))) PutIniValue("HESTLE", hestle);
        BOOL ok = FALSE;
        // Read again because focus may still be in the field, in which case EN_KILLFOCUS has not
        // yet delivered the number.
        UINT seconds = GetDlgItemInt(hwnd, 1348, &ok, FALSE);
        if (ok && seconds >= 1 && seconds <= 999) Settings.playSkipTime = int(seconds);
        Settings.Save();
        SettingsDialog.cardSettingsChanged = 1;
        return;
    }
    // The ini values need no undoing here: they reach the file only on OK.
    case kCmdSettingsCancel:
        Settings.playSkipTime = skipAtOpening;
        Settings.playRepeat = repeatAtOpening;
        return;
    default: return;
    }
}

// ---- DVD Playback ---------------------------------------------------------------------------

void CDvdPage::OnInitDialog()
{
    HWND drives = GetDlgItem(hwnd, 1357);
    SendMessageA(drives, CB_RESETCONTENT, 0, 0);
    // Lists CD and DVD drives as "D:", without the backslash that GetDriveTypeA needs, because
    // Settings.driveLetter is matched against this form.
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        char root[4] = {letter, ':', '\\', 0};
        if (GetDriveTypeA(root) != DRIVE_CDROM) continue;
        char text[3] = {letter, ':', 0};
        SendMessageA(drives, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    }
    appliedNavigator = Settings.useIvNav;
    UpdateControls();
}

void CDvdPage::UpdateControls()
{
    HWND drives = GetDlgItem(hwnd, 1357);
    LRESULT at = SendMessageA(drives, CB_FINDSTRINGEXACT, WPARAM(-1), reinterpret_cast<LPARAM>(Settings.driveLetter));
    // A stored drive that is not in the list is added, so opening the page does not silently
    // select a different one.
    if (at == CB_ERR && Settings.driveLetter[0])
        at = SendMessageA(drives, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Settings.driveLetter));
    SendMessageA(drives, CB_SETCURSEL, at == CB_ERR ? 0 : at, 0);
    EnableWindow(drives, TRUE);
    EnableWindow(GetDlgItem(hwnd, 1358), TRUE);
    bool navigator = HasDvdNavigator();
    // Not only display: without the navigator the setting itself falls back to 0, and both radio
    // buttons are disabled below.
    if (!navigator) Settings.useIvNav = 0;
    CheckRadioButton(hwnd, 1404, 1405, Settings.useIvNav == 1 ? 1405 : 1404);
    EnableWindow(GetDlgItem(hwnd, 1404), navigator);
    EnableWindow(GetDlgItem(hwnd, 1405), navigator);
    CheckDlgButton(hwnd, 1355, Settings.autoPlayEnable ? BST_CHECKED : BST_UNCHECKED);
}

// Restarts the DVD plug-in so that it takes up Settings.useIvNav; does nothing while another
// plug-in is current. appliedNavigator remembers the last value put into effect.
void CDvdPage::SwitchNavigator()
{
    if (App.currentPlugin != &DvdTable) return;
    // In other substates the restart is refused, and the setting returns to the value still in
    // effect.
    if (App.appSubstate != 0 && App.appSubstate != 5) {
        ShowWarningMessage(hwnd, "%s", PageString(1386).c_str());
        Settings.useIvNav = appliedNavigator;
        return;
    }
    CPluginEntryTable &dvd = DvdTable;
    if (dvd.BLF_Terminate) dvd.BLF_Terminate();
    if (dvd.BLF_Initialize) dvd.BLF_Initialize(Viewer.videoWindow, 0);
    // The flag and the drive are handed over after BLF_Initialize and before the command to the
    // control window. Each table entry may be null and is tested separately.
    if (dvd.DVD_SetFlag_UseIvNav) dvd.DVD_SetFlag_UseIvNav(Settings.useIvNav);
    if (dvd.BLF_SetMediaFile) dvd.BLF_SetMediaFile(Settings.driveLetter);
    if (Viewer.controlWindow) SendMessageA(Viewer.controlWindow, WM_COMMAND, 40109, 0);
    appliedNavigator = Settings.useIvNav;
}

void CDvdPage::OnCommand(UINT id, UINT code)
{
    switch (id) {
    case kCmdSettingsRestore:
    case kCmdSettingsDefault:
        CStorePage::OnCommand(id, code);
        // Runs after the base class, so it works with the useIvNav value that the base class
        // leaves.
        SwitchNavigator();
        if (SettingsSheet().Window()) SettingsSheet().OnShow();
        UpdateControls();
        return;
    case kCmdSettingsCancel:
        CStorePage::OnCommand(id, code);
        SwitchNavigator();
        return;
    // Identifiers count per dialog: 1355 is a different box on COtherPage.
    case 1355: Settings.autoPlayEnable = IsDlgButtonChecked(hwnd, 1355) == BST_CHECKED; return;
    case 1357:
        if (code == CBN_SELCHANGE) {
            char text[8] = "";
            LRESULT at = SendDlgItemMessageA(hwnd, 1357, CB_GETCURSEL, 0, 0);
            if (at >= 0) SendDlgItemMessageA(hwnd, 1357, CB_GETLBTEXT, at, reinterpret_cast<LPARAM>(text));
            snprintf(Settings.driveLetter, sizeof Settings.driveLetter, "%s", text);
        }
        return;
    case 1404:
    case 1405: {
        int chosen = IsDlgButtonChecked(hwnd, 1405) == BST_CHECKED ? 1 : 0;
        // A click on the button already chosen must not restart the plug-in.
        if (chosen != Settings.useIvNav) {
            Settings.useIvNav = chosen;
            SwitchNavigator();
            // SwitchNavigator may have refused and reset the setting; this moves the radio button
            // back to match.
            UpdateControls();
        }
        return;
    }
    default: CStorePage::OnCommand(id, code);
    }
}

// ---- Lumio ----------------------------------------------------------------------------------

namespace {
struct LumioValue {
    const char *name;
    int def;
};
// The order is fixed by Show and OnApply: entries 0 to 3 are the check boxes in kLumioChecks,
// entry 4 the first radio group, entry 5 the second.
const LumioValue kLumioValues[6] = {{"StretchMoveOneLine", 0}, {"Stretch640To720", 0},
                                    {"StretchHighQuality", 1}, {"ShowOverlay", 1},
                                    {"DecodePriority", 0},     {"AudioChannel", 0}};
const int kLumioChecks[4] = {1412, 1413, 1414, 1415};
}  // namespace

CLumioPage::~CLumioPage()
{
    decoderKey.Close();
    settingsKey.Close();
}

void CLumioPage::OnInitDialog()
{
    settingsKey.Open(HKEY_CURRENT_USER, "Software\\Quorvex\\Halyard\\Settings\\Dll\\LUMIO", "", true,
                     KEY_READ | KEY_WRITE);
    decoderKey.Open(HKEY_CURRENT_USER, "Software\\Quorvex\\Lumio7300\\lumdsr", "", true, KEY_READ | KEY_WRITE);
    // Fills the controls by way of Restore, which reads settingsKey, so the keys must be open by
    // now.
    OnCommand(kCmdSettingsRestore, 0);
}

// Values outside the known choices fall to the first button of a group: for entry 5, 1 selects
// 1419, 2 selects 1420 and anything else 1418.
void CLumioPage::Show(const int values[6])
{
    for (int i = 0; i < 4; ++i) CheckDlgButton(hwnd, kLumioChecks[i], values[i] ? BST_CHECKED : BST_UNCHECKED);
    CheckRadioButton(hwnd, 1416, 1417, values[4] == 1 ? 1417 : 1416);
    CheckRadioButton(hwnd, 1418, 1420, values[5] == 1 ? 1419 : values[5] == 2 ? 1420 : 1418);
}

// The reverse of Show: reads the controls back into the same six positions and writes them to
// settingsKey.
void CLumioPage::OnApply()
{
    int values[6];
    for (int i = 0; i < 4; ++i) values[i] = IsDlgButtonChecked(hwnd, kLumioChecks[i]) == BST_CHECKED;
    values[4] = IsDlgButtonChecked(hwnd, 1417) == BST_CHECKED;
    values[5] = IsDlgButtonChecked(hwnd, 1419) == BST_CHECKED ? 1 : IsDlgButtonChecked(hwnd, 1420) == BST_CHECKED ? 2 : 0;
    for (int i = 0; i < 6; ++i) settingsKey.SetDword("", kLumioValues[i].name, DWORD(values[i]));
}

// Restore shows the stored values, or the default for a missing one; Default shows the table's
// defaults. Both change only the controls, and the registry waits for OnApply.
void CLumioPage::OnCommand(UINT id, UINT code)
{
    int values[6];
    if (id == kCmdSettingsRestore) {
        for (int i = 0; i < 6; ++i)
            values[i] = int(settingsKey.GetDword("", kLumioValues[i].name, DWORD(kLumioValues[i].def)));
        Show(values);
    } else if (id == kCmdSettingsDefault) {
        for (int i = 0; i < 6; ++i) values[i] = kLumioValues[i].def;
        Show(values);
    }
    // Reached for each command, including the two handled above, so the base class sees them as
    // well.
    CStorePage::OnCommand(id, code);
}
