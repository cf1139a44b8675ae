/*
 * Translates between the decoder chip's mode and register pair and a radio index, vets picture
 * parameter files before they are loaded, and wraps the Win32 calls the dialogs use.
 * ProcessingIndexOf and ApplyProcessingIndex are opposites built on the same register constants,
 * so the two must change together. The functions keep no state between calls; what they work on
 * comes from their arguments, the file system or the dialog's controls.
 */
#include "picturefile.h"
#include "TextHelpers.h"
#include "inifile.h"
#include <commdlg.h>
#include <cstring>

namespace brakel {

int ProcessingIndexOf(int mode, uint16_t reg3c, uint16_t reg3d)
{
    if (mode == 0) return 0;
    if (mode == 1) return 1;
    // Both registers must match for index 2: 24840 with 2504 gives 2, while 24840 with 2576 gives
    // 3. Applying index 3 afterwards stores the high pair, so an unusual pair does not survive the
    // round trip.
    if (mode == 2) return reg3c == kNoiseLow3c && reg3d == kNoiseLow3d ? 2 : 3;
    return -1;
}

void ApplyProcessingIndex(int index, int32_t *mode, uint16_t *reg3c, uint16_t *reg3d)
{
    switch (index) {
    case 0: *mode = 0; break;
    case 1: *mode = 1; break;
    case 2: *mode = 2, *reg3c = kNoiseLow3c, *reg3d = kNoiseLow3d; break;
    case 3: *mode = 2, *reg3c = kNoiseHigh3c, *reg3d = kNoiseHigh3d; break;
    default: break;
    }
}

bool ParamFileUsable(const std::string &path)
{
    if (path.empty()) return false;
    WIN32_FILE_ATTRIBUTE_DATA a;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &a) ||
        (a.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    return a.nFileSizeHigh == 0 && a.nFileSizeLow >= 1 && a.nFileSizeLow <= 32767;
}

bool ParamFileSuitsBoard(const std::string &path, bool boardHasChip)
{
    // The value is compared as text, so a missing key or "01" matches neither case and suits both
    // kinds of board.
    std::string type = IniGetString(path.c_str(), "INPUT", "ParamType", "", 63);
    if (type == "0") return !boardHasChip;
    if (type == "1") return boardHasChip;
    return true;
}

std::string FolderOfPath(const std::string &path)
{
    size_t slash = FindLastOf(path, "\\/");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool ChooseParamFile(HWND owner, bool save, const std::string &folder, std::string *path)
{
    char file[MAX_PATH] = "";
    OPENFILENAMEA ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = "Param File (*.zun)\0*.zun\0\0";
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    ofn.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
    ofn.lpstrDefExt = "zun";
    // OFN_NOCHANGEDIR keeps browsing from moving the process's current directory, on which
    // relative paths depend.
    ofn.Flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_EXPLORER | OFN_NOCHANGEDIR;
    BOOL ok = save ? GetSaveFileNameA(&ofn) : GetOpenFileNameA(&ofn);
    if (!ok) return false;
    *path = file;
    return true;
}

void SetItemNumber(HWND dlg, int id, int value)
{
    char text[16];
    wsprintfA(text, "%d", value);
    SetDlgItemTextA(dlg, id, text);
}

void EnableItem(HWND dlg, int id, bool enable)
{
    EnableWindow(GetDlgItem(dlg, id), enable);
}

void ShowItem(HWND dlg, int id, bool show)
{
    HWND w = GetDlgItem(dlg, id);
    ShowWindow(w, show ? SW_SHOW : SW_HIDE);
    if (!show) EnableWindow(w, FALSE);
}

void CheckRadioIndex(HWND dlg, UINT first, UINT last, int index)
{
    for (UINT id = first; id <= last; ++id)
        CheckDlgButton(dlg, id, (int)(id - first) == index ? BST_CHECKED : BST_UNCHECKED);
}

int CheckedRadioIndex(HWND dlg, UINT first, UINT last)
{
    for (UINT id = first; id <= last; ++id)
        if (IsDlgButtonChecked(dlg, id) == BST_CHECKED) return (int)(id - first);
    return -1;
}

}  // namespace brakel
