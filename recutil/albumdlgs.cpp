/*
 * Runs three modal dialogs that let the user pick an album, name a new one or choose a drive. The
 * album dialog works directly on the caller's folder and name strings, so these must outlive it,
 * and it opens the new-album dialog to get a name before creating the file. The drive dialog lists
 * the drives with their free space and links a row to its drive through an offset into a saved
 * copy of the drive strings. Lists are filled before a selection is restored, because filling
 * resets them.
 */
#include "albumdlgs.h"
#include "libstate.h"
#include "mirrow.h"
#include "strings.h"
#include "userio.h"
#include "WindowHelpers.h"
#include <shellapi.h>
#include <shlobj.h>
#include <cstdio>
#include <cstring>
#include <mbstring.h>

namespace brakel {

namespace {
// Falls back to the program's own module when no library module is set, so the dialog templates
// are then looked up in the executable.
HINSTANCE Resources()
{
    return LibraryModule() ? LibraryModule() : GetModuleHandleA(nullptr);
}

// A folder the user may choose: it exists and may be written.
bool WritableFolder(const char *path)
{
    DWORD a = GetFileAttributesA(path);
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_READONLY);
}

int CALLBACK BrowseCallback(HWND w, UINT message, LPARAM lp, LPARAM data)
{
    if (message == BFFM_INITIALIZED) {
        // TRUE says that data is a path string and not an item list; it is the folder text
        // ChooseFolder put in lParam.
        SendMessageA(w, BFFM_SETSELECTIONA, TRUE, data);
    } else if (message == BFFM_SELCHANGED) {
        char path[MAX_PATH];
        if (SHGetPathFromIDListA(reinterpret_cast<LPCITEMIDLIST>(lp), path))
            SendMessageA(w, BFFM_ENABLEOK, 0, WritableFolder(path));
    }
    return 0;
}
}  // namespace

// ---- Album --------------------------------------------------------------------------------

INT_PTR CAlbumDialog::Run(HWND parent)
{
    return ShowModal(Resources(), parent, 0);
}

void CAlbumDialog::OnInitDialog()
{
    *folder_ = AddBackslash(*folder_);
    Fill();
    HWND list = GetDlgItem(hwnd, 3103);
    int at = 0;
    if (!name_->empty()) {
        int n = (int)SendMessageA(list, CB_GETCOUNT, 0, 0);
        for (int i = 0; i < n; ++i) {
            char text[MAX_PATH] = "";
            SendMessageA(list, CB_GETLBTEXT, i, (LPARAM)text);
            // Compares the length of the wanted name, without regard to case, and the first hit
            // wins: "trip" selects "Trip 2" if that comes first. With no hit, entry 0 stays
            // selected.
            if (_strnicmp(text, name_->c_str(), name_->size()) == 0) {
                at = i;
                break;
            }
        }
    }
    SendMessageA(list, CB_SETCURSEL, at, 0);
    ShowFolder();
}

void CAlbumDialog::ShowFolder()
{
    SetDlgItemTextA(hwnd, 3147, folder_->c_str());
}

void CAlbumDialog::Fill()
{
    HWND list = GetDlgItem(hwnd, 3103);
    SendMessageA(list, CB_RESETCONTENT, 0, 0);
    // A fixed text from the resources goes in ahead of the albums and is the default selection.
    SendMessageW(list, CB_ADDSTRING, 0, (LPARAM)LoadLibStringW(32839).c_str());
    if (HENUMALBUM albums = EnumAlbum_Init(folder_->c_str(), 1)) {
        PVA_ALBUM_HEADER h;
        for (int i = 0; EnumAlbum_Get(albums, i, &h); ++i) {
            // A double-byte character may end in 0x5C: only a real backslash ends the folder.
            const char *file = (const char *)_mbsrchr((const unsigned char *)h.path, '\\');
            std::string name = file ? file + 1 : h.path;
            // Cuts at the last dot, so a file "Trip.v2.val" is listed as "Trip.v2".
            size_t dot = name.find_last_of('.');
            if (dot != std::string::npos) name.resize(dot);
            SendMessageA(list, CB_ADDSTRING, 0, (LPARAM)name.c_str());
        }
        EnumAlbum_Term(albums);
    }
    SendMessageA(list, CB_SETCURSEL, 0, 0);
}

void CAlbumDialog::ChooseFolder()
{
    std::string title = LoadLibString(32979);
    char display[MAX_PATH] = "";
    BROWSEINFOA bi{};
    bi.hwndOwner = hwnd;
    bi.pszDisplayName = display;
    // The title string and the display buffer are used while the browser is open, so both must
    // live until SHBrowseForFolderA returns.
    bi.lpszTitle = title.c_str();
    bi.ulFlags = 0x100B;
    bi.lpfn = BrowseCallback;
    bi.lParam = (LPARAM)folder_->c_str();
    LPITEMIDLIST chosen = SHBrowseForFolderA(&bi);
    if (!chosen) return;
    char path[MAX_PATH];
    bool ok = SHGetPathFromIDListA(chosen, path) != FALSE;
    // The item list belongs to this code once returned, and is freed before the result is tested
    // so that the early return does not leak it.
    CoTaskMemFree(chosen);
    if (!ok) return;
    *folder_ = AddBackslash(path);
    // Refilling drops the old folder's albums and puts the selection back on entry 0.
    Fill();
    ShowFolder();
}

void CAlbumDialog::NewAlbum()
{
    CNewAlbumDialog ask;
    if (ask.Run(hwnd) != IDOK) return;
    EnterBusySection();
    std::string path = AddBackslash(*folder_) + ask.name + ".val";
    HPVA pva = PvA_Initialize(nullptr, Lib().settingsRoot.c_str());
    bool made = PvA_CreateAlbumFile(pva, path.c_str(), nullptr, TRUE) != 0;
    PvA_Terminate(pva);
    // The busy section ends before the result is examined, so it is not held while the error
    // message waits for the user.
    LeaveBusySection();
    if (!made) {
        std::string text = LoadLibString(32797);
        // The message text carries "%1" where the path goes; a text without it is shown as it is.
        size_t at = text.find("%1");
        if (at != std::string::npos) text.replace(at, 2, path);
        ShowUserMessage(hwnd, text, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    HWND list = GetDlgItem(hwnd, 3103);
    int at = (int)SendMessageA(list, CB_ADDSTRING, 0, (LPARAM)ask.name.c_str());
    // Uses the index the box returned, which is right even if the box sorts its entries.
    if (at >= 0) SendMessageA(list, CB_SETCURSEL, at, 0);
}

void CAlbumDialog::OnCommand(UINT id, UINT)
{
    switch (id) {
    case 3127: ChooseFolder(); break;
    case 3104: NewAlbum(); break;
    case IDOK: {
        HWND list = GetDlgItem(hwnd, 3103);
        int sel = (int)SendMessageA(list, CB_GETCURSEL, 0, 0);
        // With nothing selected, OK leaves the dialog open and the caller's name unchanged.
        if (sel < 0) break;
        char text[MAX_PATH] = "";
        SendMessageA(list, CB_GETLBTEXT, sel, (LPARAM)text);
        *name_ = text;
        EndDialog(hwnd, IDOK);
        break;
    }
    case IDCANCEL: EndDialog(hwnd, IDCANCEL); break;
    default: break;
    }
}

INT_PTR CNewAlbumDialog::Run(HWND parent)
{
    return ShowModal(Resources(), parent, 0);
}

void CNewAlbumDialog::OnCommand(UINT id, UINT)
{
    if (id == IDOK) {
        char text[MAX_PATH] = "";
        // Longer input is cut to 259 bytes plus the NUL. The name member is set on OK and keeps
        // its old value on Cancel.
        GetDlgItemTextA(hwnd, 3105, text, sizeof text);
        name = text;
        EndDialog(hwnd, IDOK);
    } else if (id == IDCANCEL) {
        EndDialog(hwnd, IDCANCEL);
    }
}

// ---- Drives -------------------------------------------------------------------------------

bool CDriveInfoDialog::FreeSpaceText(uint64_t freeBytes, char *buffer, int size)
{
    if (!buffer || size < 5) return false;
    bool megabytes = freeBytes > 0xFFFFFFFFull;
    // Adding half a megabyte before dividing rounds to the nearest: 5368709120 bytes give 5120,
    // shown as "5,120 [ MB ]". Up to 4294967295 the exact byte count is kept.
    uint64_t value = megabytes ? (freeBytes + 524288) / 1048576 : freeBytes;
    char digits[32];
    snprintf(digits, sizeof digits, "%llu", (unsigned long long)value);
    std::string text;
    size_t n = strlen(digits);
    for (size_t i = 0; i < n; ++i) {
        // A comma goes in where the digits still to come are a multiple of three, but not before
        // the first: with seven digits that is at i = 1 and i = 4, giving 1,234,567.
        if (i && (n - i) % 3 == 0) text += ',';
        text += digits[i];
    }
    text += megabytes ? " [ MB ]" : " [ BYTE ]";
    // Cuts the text to the buffer if needed and still ends it with a NUL.
    lstrcpynA(buffer, text.c_str(), size);
    return true;
}

INT_PTR CDriveInfoDialog::Run(HWND parent)
{
    return ShowModal(Resources(), parent, 0);
}

void CDriveInfoDialog::OnInitDialog()
{
    HWND list = GetDlgItem(hwnd, 1004);
    ListView_SetExtendedListViewStyle(list, ListView_GetExtendedListViewStyle(list) |
                                                LVS_EX_FULLROWSELECT);
    // Created when absent, since OnDestroy releases it and sets the handle to null; the dialog
    // object can therefore be run again.
    if (!images_) images_ = ImageList_Create(16, 16, ILC_COLOR4 | ILC_MASK, 0, 1);
    ListView_SetImageList(list, images_, LVSIL_SMALL);
    // The array keeps the strings alive while the column structures point into them.
    const std::wstring titles[3] = {L"  ", LoadLibStringW(32976), LoadLibStringW(32977)};
    const int widths[3] = {32, 96, 224};
    for (int i = 0; i < 3; ++i) {
        LVCOLUMNW c{};
        c.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
        c.cx = widths[i];
        c.pszText = const_cast<wchar_t *>(titles[i].c_str());
        c.iSubItem = i;
        SendMessageW(list, LVM_INSERTCOLUMNW, i, (LPARAM)&c);
    }
    Fill();
}

void CDriveInfoDialog::Fill()
{
    EnterBusySection();
    HWND list = GetDlgItem(hwnd, 1004);
    char drives[512] = "";
    DWORD n = GetLogicalDriveStringsA(sizeof drives - 1, drives);
    int row = 0;
    // The drives come as consecutive strings closed by an empty one. A result of 0 is a failure
    // and one beyond the buffer size means the list did not fit; either way no rows are added.
    for (const char *d = drives; n && n < sizeof drives && *d; d += strlen(d) + 1, ++row) {
        SHFILEINFOA info{};
        SHGetFileInfoA(d, 0, &info, sizeof info, SHGFI_ICON | SHGFI_SMALLICON | SHGFI_DISPLAYNAME);
        // Free space in 64 bits: a drive of more than 4 GB keeps its real size.
        ULARGE_INTEGER avail, total, free;
        char space[50];
        // A drive whose space cannot be read, such as one with no disc in it, gets a resource text
        // instead of a number.
        if (!GetDiskFreeSpaceExA(d, &avail, &total, &free) ||
            !FreeSpaceText(free.QuadPart, space, sizeof space))
            WideCharToMultiByte(CP_ACP, 0, LoadLibStringW(32978).c_str(), -1, space, sizeof space,
                                nullptr, nullptr);
        int image = info.hIcon ? ImageList_AddIcon(images_, info.hIcon) : -1;
        // The image list keeps its own copy of the icon, so the handle must be destroyed here or
        // one leaks for each drive.
        if (info.hIcon) DestroyIcon(info.hIcon);
        LVITEMA item{};
        item.mask = LVIF_IMAGE | LVIF_TEXT | LVIF_PARAM;
        item.iItem = row;
        item.iImage = image;
        item.pszText = const_cast<char *>("");
        // The row remembers where its drive string starts: with "C:\" and "D:\" the offsets are 0
        // and 4. OnCommand turns the offset back into the root.
        item.lParam = (LPARAM)(d - drives);
        int at = (int)SendMessageA(list, LVM_INSERTITEMA, 0, (LPARAM)&item);
        ListView_SetItemText(list, at, 1, info.szDisplayName);
        ListView_SetItemText(list, at, 2, space);
        if (lstrcmpiA(d, root.c_str()) == 0)
            ListView_SetItemState(list, at, LVIS_SELECTED | LVIS_FOCUSED,
                                  LVIS_SELECTED | LVIS_FOCUSED);
    }
    // Copies the whole buffer with its embedded NULs, because the stored offsets count from its
    // start.
    roots_.assign(drives, sizeof drives);
    LeaveBusySection();
}

void CDriveInfoDialog::OnCommand(UINT id, UINT)
{
    if (id == IDOK) {
        HWND list = GetDlgItem(hwnd, 1004);
        int sel = ListView_GetNextItem(list, -1, LVNI_SELECTED);
        // OK without a selection therefore returns an empty root, while Cancel leaves the
        // preselected one.
        root.clear();
        if (sel >= 0) {
            LVITEMA item{};
            item.mask = LVIF_PARAM;
            item.iItem = sel;
            SendMessageA(list, LVM_GETITEMA, 0, (LPARAM)&item);
            if (item.lParam >= 0 && (size_t)item.lParam < roots_.size())
                root = roots_.c_str() + item.lParam;
        }
        EndDialog(hwnd, IDOK);
    } else if (id == IDCANCEL) {
        EndDialog(hwnd, IDCANCEL);
    }
}

void CDriveInfoDialog::OnDestroy()
{
    // Detached before it is destroyed, so the list control is not left with a dead image list.
    ListView_SetImageList(GetDlgItem(hwnd, 1004), nullptr, LVSIL_SMALL);
    if (images_) ImageList_Destroy(images_);
    images_ = nullptr;
    roots_.clear();
}

}  // namespace brakel
