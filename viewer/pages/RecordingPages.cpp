// "Capture" and "Time Shifting".
#include "SettingsPages.h"

#include "AppState.h"
#include "SettingsStore.h"

#include <commctrl.h>
#include <shlobj.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Shell callback for the folder dialog. BFFM_INITIALIZED arrives once the dialog is built, the
// earliest moment a selection can be set, and TRUE says that start is a path string and not an
// item list. A null start leaves the dialog's own first selection.
int CALLBACK BrowseStart(HWND window, UINT message, LPARAM, LPARAM start)
{
    if (message == BFFM_INITIALIZED && start)
        SendMessageA(window, BFFM_SETSELECTIONA, TRUE, start);
    return 0;
}

// True only for an existing folder or drive; a path that names a file fails, as does an empty
// string.
bool PathExists(const char *path)
{
    if (!path[0]) return false;
    // A drive root counts when its drive exists.
    if (strlen(path) <= 3 && path[1] == ':') {
        // GetDriveTypeA wants the root with its backslash, so both "D:" and "D:\" are asked as
        // "D:\". The drive type is known without a medium, so an empty disc drive still passes.
        char root[4] = {path[0], ':', '\\', 0};
        UINT type = GetDriveTypeA(root);
        return type != DRIVE_NO_ROOT_DIR && type != DRIVE_UNKNOWN;
    }
    DWORD attributes = GetFileAttributesA(path);
    // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing path would
    // pass the directory test.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A folder without its trailing backslash, except a three-character drive root.
std::string WithoutTrailingSlash(std::string folder)
{
    // "C:\TV\" becomes "C:\TV". "C:\" has just three characters and stays whole, since "C:" alone
    // means the current directory of that drive.
    if (folder.size() > 3 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
    return folder;
}

}  // namespace

// The folder browser of the settings pages: "" when cancelled.
std::string BrowseForSettingsFolder(HWND owner, const char *current)
{
    // Kept in a named string because lpszTitle points into it for as long as the dialog is open.
    std::string title = PageString(6);
    BROWSEINFOA info{};
    char name[MAX_PATH] = "";
    info.hwndOwner = owner;
    info.pszDisplayName = name;
    info.lpszTitle = title.c_str();
    info.ulFlags = BIF_RETURNONLYFSDIRS;
    info.lpfn = BrowseStart;
    // Handed to BrowseStart as its start argument, so the caller's text must stay valid until the
    // dialog returns.
    info.lParam = reinterpret_cast<LPARAM>(current);
    LPITEMIDLIST chosen = SHBrowseForFolderA(&info);
    if (!chosen) return "";
    char path[MAX_PATH] = "";
    bool got = SHGetPathFromIDListA(chosen, path) != FALSE;
    // The shell allocates the item list and the caller has to free it, whether or not a path could
    // be read from it. A choice without a file system path gives "", which callers treat like a
    // cancel.
    CoTaskMemFree(chosen);
    return got ? path : "";
}

// ---- Capture --------------------------------------------------------------------------------

namespace {
// Shows the stored number of seconds as a time of day in the picker: 5400 becomes 01:30:00, and a
// negative value becomes 00:00:00.
void ShowRecTime(HWND dlg)
{
    // The picker needs a complete SYSTEMTIME, so today's date fills the fields that the lines
    // below don't set.
    SYSTEMTIME time;
    GetLocalTime(&time);
    int seconds = Settings.recTime < 0 ? 0 : Settings.recTime;
    // Hours wrap at a day, because wHour must stay within 0 to 23: 90000 seconds are 25 hours and
    // show as 01:00:00.
    time.wHour = WORD(seconds / 3600 % 24);
    time.wMinute = WORD(seconds / 60 % 60);
    time.wSecond = WORD(seconds % 60);
    time.wMilliseconds = 0;
    SendDlgItemMessageA(dlg, 1213, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&time));
}
}  // namespace

void CCapturePage::OnInitDialog()
{
    SendDlgItemMessageA(hwnd, 1213, DTM_SETFORMATA, 0, reinterpret_cast<LPARAM>(" HH : mm : ss"));
    SendDlgItemMessageA(hwnd, 1024, EM_LIMITTEXT, 3, 0);
    // The same limits to which OnCommand and OnNotify clamp the volume; change all three together.
    SendDlgItemMessageA(hwnd, 1116, UDM_SETRANGE32, 50, 400);
    for (int id : {1023, 1371}) SendDlgItemMessageA(hwnd, id, EM_LIMITTEXT, MAX_PATH - 1, 0);
    HWND cards = GetDlgItem(hwnd, 1100);
    // At least one entry is added even when no board is counted, so that the selection below has
    // an item to land on.
    int count = App.boardCount > 0 ? App.boardCount : 1;
    for (int i = 1; i <= count; ++i) {
        char text[8];
        snprintf(text, sizeof text, "%d", i);
        SendMessageA(cards, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    }
    // Board numbers start at 1 and combo indexes at 0. With three boards, number 2 selects index
    // 1, while number 5 is out of range and selects index 0.
    int chosen = App.boardNumber >= 1 && App.boardNumber <= count ? App.boardNumber - 1 : 0;
    SendMessageA(cards, CB_SETCURSEL, chosen, 0);
    ShowWindow(cards, count > 1 ? SW_SHOW : SW_HIDE);
    ShowWindow(GetDlgItem(hwnd, 1215), count > 1 ? SW_SHOW : SW_HIDE);
}

void CCapturePage::UpdateControls()
{
    bool limited = Settings.recTimeEnabled != 0;
    CheckDlgButton(hwnd, 1076, limited ? BST_CHECKED : BST_UNCHECKED);
    EnableWindow(GetDlgItem(hwnd, 1213), limited);
    EnableWindow(GetDlgItem(hwnd, 1214), limited);
    ShowRecTime(hwnd);
    SetDlgItemInt(hwnd, 1024, UINT(Settings.inputVolume), FALSE);
    SendDlgItemMessageA(hwnd, 1116, UDM_SETPOS32, 0, Settings.inputVolume);
    for (int id : {1024, 1116, 1403}) EnableWindow(GetDlgItem(hwnd, id), App.cardPresent);
    CheckDlgButton(hwnd, 1030, Settings.disableChannelInRec ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(hwnd, 1032, Settings.disableChannelInTs ? BST_CHECKED : BST_UNCHECKED);
    SetDlgItemTextA(hwnd, 1023, Settings.capturePath);
    SetDlgItemTextA(hwnd, 1371, Settings.stillCapturePath);
    SetDlgItemTextA(hwnd, 1373, Settings.stillCaptureName);
}

// Takes over each field only if it is usable: a folder must exist and a name must not be empty.
// Otherwise the stored value stays, and the rest is still saved.
void CCapturePage::OnApply()
{
    char path[MAX_PATH] = "";
    GetDlgItemTextA(hwnd, 1023, path, sizeof path);
    if (PathExists(path)) snprintf(Settings.capturePath, sizeof Settings.capturePath, "%s", path);
    GetDlgItemTextA(hwnd, 1371, path, sizeof path);
    if (PathExists(path))
        snprintf(Settings.stillCapturePath, sizeof Settings.stillCapturePath, "%s", path);
    GetDlgItemTextA(hwnd, 1373, path, sizeof path);
    if (path[0]) snprintf(Settings.stillCaptureName, sizeof Settings.stillCaptureName, "%s", path);
    LRESULT card = SendDlgItemMessageA(hwnd, 1100, CB_GETCURSEL, 0, 0);
    // CB_GETCURSEL gives a negative value when nothing is selected. With one board or none the
    // list is hidden and its single entry may be a mere filler, so the board number is left alone.
    if (card >= 0 && App.boardCount > 1) App.boardNumber = int(card) + 1;
    Settings.Save();
}

void CCapturePage::OnCommand(UINT id, UINT code)
{
    switch (id) {
    case 1076:
    case 1030:
    case 1032:
        // All three boxes are read again whichever was clicked. UpdateControls then enables or
        // greys the time picker to match box 1076.
        Settings.recTimeEnabled = IsDlgButtonChecked(hwnd, 1076) == BST_CHECKED;
        Settings.disableChannelInRec = IsDlgButtonChecked(hwnd, 1030) == BST_CHECKED;
        Settings.disableChannelInTs = IsDlgButtonChecked(hwnd, 1032) == BST_CHECKED;
        ApplyNow();
        UpdateControls();
        return;
    case 1024:
        // Waits until the field is left. Clamping during typing would turn the first digit of
        // "120" into 50.
        if (code == EN_KILLFOCUS) {
            BOOL ok = FALSE;
            int level = int(GetDlgItemInt(hwnd, 1024, &ok, FALSE));
            // An empty field keeps the stored level. Otherwise 30 becomes 50 and 999 becomes 400,
            // and the corrected number is written back to the edit.
            if (!ok) level = Settings.inputVolume;
            Settings.inputVolume = level < 50 ? 50 : level > 400 ? 400 : level;
            SetDlgItemInt(hwnd, 1024, UINT(Settings.inputVolume), FALSE);
            ApplyNow();
        }
        return;
    case 1025:
    case 1372: {
        int edit = id == 1025 ? 1023 : 1371;
        char current[MAX_PATH] = "";
        GetDlgItemTextA(hwnd, edit, current, sizeof current);
        std::string chosen = BrowseForSettingsFolder(hwnd, current);
        // Only the edit changes here; the setting follows in OnApply, after the folder has been
        // checked. A cancelled dialog leaves the edit as it was.
        if (!chosen.empty()) SetDlgItemTextA(hwnd, edit, chosen.c_str());
        return;
    }
    default: CStorePage::OnCommand(id, code);
    }
}

void CCapturePage::OnNotify(UINT controlId, NMHDR *header)
{
    if (controlId == 1213 && header->code == DTN_DATETIMECHANGE) {
        auto *change = reinterpret_cast<NMDATETIMECHANGE *>(header);
        // The reverse of ShowRecTime, ignoring the date: 01:30:00 gives 5400. Midnight would give
        // 0 and is stored as 1 second instead.
        int seconds = change->st.wHour * 3600 + change->st.wMinute * 60 + change->st.wSecond;
        Settings.recTime = seconds == 0 ? 1 : seconds;
    } else if (controlId == 1116 && header->code == UDN_DELTAPOS) {
        auto *spin = reinterpret_cast<NMUPDOWN *>(header);
        // UDN_DELTAPOS comes before the position moves, so the new level has to be worked out: 398
        // with a step of 5 is 403 and is held at 400.
        int level = spin->iPos + spin->iDelta;
        Settings.inputVolume = level < 50 ? 50 : level > 400 ? 400 : level;
        ApplyNow();
    }
}

// ---- Time Shifting --------------------------------------------------------------------------

void CTimeShiftingPage::OnInitDialog()
{
    // The folder OnApply falls back on. It is needed because leaving edit 1110 overwrites the
    // setting with unchecked text.
    folderAtOpening = Settings.timeShiftPath;
    SendDlgItemMessageA(hwnd, 1112, EM_LIMITTEXT, 3, 0);
    SendDlgItemMessageA(hwnd, 1114, UDM_SETRANGE32, 1, 999);
    SendDlgItemMessageA(hwnd, 1110, EM_LIMITTEXT, MAX_PATH - 1, 0);
}

// timeShiftTime carries three states in one number: 0 selects 1109, -1 selects 1108 with 1346, and
// a positive count of minutes selects 1108 with 1347. Without a positive count the edit and spin
// show 30.
void CTimeShiftingPage::UpdateControls()
{
    int t = Settings.timeShiftTime;
    bool normal = t != 0;
    CheckRadioButton(hwnd, 1108, 1109, normal ? 1108 : 1109);
    CheckRadioButton(hwnd, 1346, 1347, t == -1 || !normal ? 1346 : 1347);
    SetDlgItemInt(hwnd, 1112, UINT(t > 0 ? t : 30), FALSE);
    SendDlgItemMessageA(hwnd, 1114, UDM_SETPOS32, 0, t > 0 ? t : 30);
    bool manual = normal && t != -1;
    for (int id : {1113, 1346, 1347}) EnableWindow(GetDlgItem(hwnd, id), normal);
    for (int id : {1112, 1114, 1115}) EnableWindow(GetDlgItem(hwnd, id), manual);
    SetDlgItemTextA(hwnd, 1110, Settings.timeShiftPath);
}

void CTimeShiftingPage::OnApply()
{
    char text[MAX_PATH] = "";
    GetDlgItemTextA(hwnd, 1110, text, sizeof text);
    std::string folder = WithoutTrailingSlash(text);
    // A typed folder that doesn't exist is replaced by the fallback. The accepted folder then
    // becomes the new fallback, so a later bad entry returns to it.
    const std::string &chosen = PathExists(folder.c_str()) ? folder : folderAtOpening;
    snprintf(Settings.timeShiftPath, sizeof Settings.timeShiftPath, "%s", chosen.c_str());
    folderAtOpening = Settings.timeShiftPath;
}

void CTimeShiftingPage::OnCommand(UINT id, UINT code)
{
    switch (id) {
    case 1108:
    case 1109:
    case 1346:
    case 1347:
        if (IsDlgButtonChecked(hwnd, 1108) == BST_CHECKED) {
            BOOL ok = FALSE;
            int minutes = int(GetDlgItemInt(hwnd, 1112, &ok, FALSE));
            // The manual count stays within 1 to 999, because 0 and -1 have meanings of their own
            // in timeShiftTime. An empty field counts as 1.
            if (!ok || minutes < 1) minutes = 1;
            if (minutes > 999) minutes = 999;
            Settings.timeShiftTime = IsDlgButtonChecked(hwnd, 1347) == BST_CHECKED ? minutes : -1;
        } else {
            Settings.timeShiftTime = 0;
        }
        ApplyNow();
        UpdateControls();
        return;
    case 1112:
        // Without the two radio checks, merely leaving the field would replace a stored 0 or -1
        // with a minute count.
        if (code == EN_KILLFOCUS && IsDlgButtonChecked(hwnd, 1108) == BST_CHECKED &&
            IsDlgButtonChecked(hwnd, 1347) == BST_CHECKED) {
            BOOL ok = FALSE;
            int minutes = int(GetDlgItemInt(hwnd, 1112, &ok, FALSE));
            if (ok) {
                Settings.timeShiftTime = minutes < 1 ? 1 : minutes > 999 ? 999 : minutes;
                ApplyNow();
            }
            // Shows what was really stored: "0" turns into 1, and an emptied field gets the
            // previous count back.
            SetDlgItemInt(hwnd, 1112, UINT(Settings.timeShiftTime), FALSE);
        }
        return;
    case 1110:
        if (code == EN_KILLFOCUS) {
            char text[MAX_PATH] = "";
            GetDlgItemTextA(hwnd, 1110, text, sizeof text);
            // Stored as typed, without a check; OnApply later tests the folder and puts the old
            // one back if it is missing.
            snprintf(Settings.timeShiftPath, sizeof Settings.timeShiftPath, "%s", text);
        }
        return;
    case 1111: {
        std::string chosen = BrowseForSettingsFolder(hwnd, Settings.timeShiftPath);
        if (!chosen.empty()) {
            snprintf(Settings.timeShiftPath, sizeof Settings.timeShiftPath, "%s", chosen.c_str());
            SetDlgItemTextA(hwnd, 1110, Settings.timeShiftPath);
        }
        return;
    }
    case kCmdSettingsOk: {
        // A folder that does not exist is not taken; the one stored at opening stays.
        CStorePage::OnCommand(id, code);
        return;
    }
    default: CStorePage::OnCommand(id, code);
    }
}
