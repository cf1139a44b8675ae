/*
 * Runs the modal editor for a video or audio album. The constructor reads the album file into a
 * PVA_ALBUM record, FillControls copies it into the edit fields and the list view, and from then
 * on the list rows are the working copy until CollectControls writes them back before a save.
 * DialogProc passes messages to OnMessage, which hands commands, list notifications, timer ticks
 * and row drags to their own methods. Playing times are not stored with the rows at load but asked
 * from the media module, one row per timer tick. The sort flags, icon cache, image indices and
 * file dialog record are shared by the whole process, so the code serves one open editor at a
 * time.
 */
#include "AlbumEditDlg.h"
#include "AlbumEditorIds.h"
#include "AlbumMove.h"
#include "TextHelpers.h"
#include <commdlg.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace {

// The value is the list view's subitem number and at the same time the index into kColumns,
// Ascending and Move's RowData texts, so the order here and in kColumns must stay the same.
enum { COL_NUMBER, COL_INDEX, COL_COMMENT, COL_FILE, COL_FOLDER, COL_TIME, COL_COUNT };

// Static description of a column: title is a string resource, value the registry value that keeps
// the width, and width the default in pixels when none is stored.
struct ColumnInfo {
    UINT title;
    int format;
    const char *value;
    int width;
};
const ColumnInfo kColumns[COL_COUNT] = {{IDS_ALBUM_COL_NUMBER, LVCFMT_LEFT, "ColumnNumber", 40},
                                        {IDS_ALBUM_COL_INDEX, LVCFMT_LEFT, "ColumnTitle", 100},
                                        {IDS_ALBUM_COL_COMMENT, LVCFMT_LEFT, "ColumnComment", 100},
                                        {IDS_ALBUM_COL_FILE, LVCFMT_LEFT, "ColumnFile", 100},
                                        {IDS_ALBUM_COL_FOLDER, LVCFMT_LEFT, "ColumnFolder", 120},
                                        {IDS_ALBUM_COL_TIME, LVCFMT_RIGHT, "ColumnTime", 45}};

// Extensions accepted for a video album, with the dot, as Extension returns them. KindMatches
// ignores case, so ".MPG" matches ".mpg".
const char *const kVideoExt[] = {".avi", ".mov", ".qt",   ".ivf",  ".mpv", ".mpg", ".mpeg",
                                 ".mpe", ".m1v", ".mpv2", ".mp2v", ".wmv", ".wvx", ".asf",
                                 ".asx", ".wm",  ".m2v",  ".m2p",  ".vob"};
const char *const kAudioExt[] = {".wav", ".mid",  ".midi", ".rmi", ".mp3", ".mp2",
                                 ".mp1", ".m3u",  ".mpa",  ".m2a", ".au",  ".snd",
                                 ".aif", ".aifc", ".aiff", ".wma", ".wax"};

// Process-wide: the sort flags, the icon cache and the one open dialog.
bool Ascending[COL_COUNT];
// The sort callback is static and gets only the two rows and the column, so the list it must read
// texts from is passed here.
HWND SortList = nullptr;
// Maps an extension, dot included, to its index in the current image list. With the terminator, 15
// characters fit; FileImage does not cache longer ones.
struct IconEntry {
    char ext[16];
    int image;
};
IconEntry IconCache[20];
int IconCount = 0;
// Indices into the image list that OnInitDialog builds. They hold for that list only and are set
// again each time an editor opens.
int WarningImage = -1, DriveImage = -1, FolderImage = -1;
OPENFILENAMEA OpenDialog;

// Loads a string from the library's resource module and yields an empty string when the resource
// is missing or empty; OnOK and OpenAlbum test for that and fall back.
std::string Res(UINT id)
{
    char buf[1024] = {0};
    if (!LoadStringA(CAlbumLibrary::ResourceModule(), id, buf, sizeof buf)) return "";
    return buf;
}

// Returns the extension with its dot, or an empty string. A dot ahead of the last backslash
// belongs to a folder: "D:\tv.old\clip" has none, "D:\tv.old\clip.mpg" gives ".mpg".
std::string Extension(const char *path)
{
    const char *dot = strrchr(path, '.');
    const char *slash = FindLastOf(path, "\\");
    if (!dot || (slash && slash > dot)) return "";
    return dot;
}

bool FileExists(const char *path)
{
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

// Adds the small shell icon of a path to the image list and returns its index, or -1 on failure.
// With SHGFI_USEFILEATTRIBUTES in extra, the path need not exist and a bare extension is enough.
int AddShellIcon(HIMAGELIST images, const char *path, DWORD attributes, UINT extra)
{
    SHFILEINFOA info = {};
    if (!SHGetFileInfoA(path, attributes, &info, sizeof info,
                        SHGFI_ICON | SHGFI_SMALLICON | extra) ||
        !info.hIcon)
        return -1;
    int image = ImageList_AddIcon(images, info.hIcon);
    // The image list keeps its own copy, while the handle from SHGetFileInfo belongs to the caller
    // and would leak without this.
    DestroyIcon(info.hIcon);
    return image;
}

// Reads fixed positions of "HH:MM:SS": "01:02:05" gives 3600 + 120 + 5 = 3725. Text shorter than
// eight characters counts as 0.
int TimeSeconds(const std::string &t)
{
    if (t.size() < 8) return 0;
    return atoi(t.substr(0, 2).c_str()) * 3600 + atoi(t.substr(3, 2).c_str()) * 60 +
           atoi(t.substr(6, 2).c_str());
}

// RefreshCounts runs on each timer tick; leaving an unchanged text alone spares the control a
// repaint twice a second.
void SetTextIfDifferent(HWND control, const char *text)
{
    char old[128];
    GetWindowTextA(control, old, sizeof old);
    if (lstrcmpiA(old, text) != 0) SetWindowTextA(control, text);
}

// The modeless progress window over the editor; its owner is disabled while it exists.
class CProgressWnd {
public:
    // Passes itself to Proc through the creation parameter. If the window cannot be created, wnd
    // stays null and the owner stays enabled; Step then still dispatches messages and returns
    // true, so the work goes on without a display.
    CProgressWnd(HWND owner, UINT caption, int total) : owner(owner)
    {
        wnd = CreateDialogParamA(CAlbumLibrary::ResourceModule(),
                                 MAKEINTRESOURCEA(IDD_ALBUM_PROGRESS), owner, Proc, (LPARAM)this);
        if (!wnd) return;
        std::string text = Res(caption ? caption : IDS_PROGRESS_DEFAULT);
        SetWindowTextA(wnd, text.c_str());
        SendDlgItemMessageA(wnd, IDC_PROGRESS_BAR, PBM_SETRANGE32, 0, total);
        SendDlgItemMessageA(wnd, IDC_PROGRESS_BAR, PBM_SETSTEP, 10, 0);
        this->total = total;
        EnableWindow(owner, FALSE);
        ShowWindow(wnd, SW_SHOW);
    }
    ~CProgressWnd()
    {
        if (!wnd) return;
        // The owner is enabled before the window goes. Destroying it first would leave Windows no
        // enabled owner to activate, and the focus could pass to another application.
        EnableWindow(owner, TRUE);
        DestroyWindow(wnd);
    }
    // Dispatches pending messages; false once Cancel was pressed.
    bool Step(int done, const char *path)
    {
        MSG m;
        // The caller's loop runs on the interface thread, so without this the window would neither
        // repaint nor notice Cancel. IsDialogMessage also turns Esc into IDCANCEL, which Proc
        // records in cancelled.
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
            if (!wnd || !IsDialogMessageA(wnd, &m)) {
                TranslateMessage(&m);
                DispatchMessageA(&m);
            }
        }
        if (cancelled) return false;
        if (wnd) {
            SendDlgItemMessageA(wnd, IDC_PROGRESS_BAR, PBM_SETPOS, done, 0);
            char pct[16];
            // Whole percent, rounded down: 3 of 8 gives 37. An empty job shows 100 instead of
            // dividing by zero.
            snprintf(pct, sizeof pct, "%d%c", total ? done * 100 / total : 100, '%');
            SetDlgItemTextA(wnd, IDC_PROGRESS_PERCENT, pct);
            SetDlgItemTextA(wnd, IDC_PROGRESS_PATH, path);
        }
        return true;
    }

private:
    // Only records the cancel; the window stays until the destructor runs, and the loop learns of
    // it at its next Step.
    static INT_PTR CALLBACK Proc(HWND h, UINT msg, WPARAM w, LPARAM l)
    {
        if (msg == WM_INITDIALOG) {
            SetWindowLongPtrA(h, DWLP_USER, l);
            return TRUE;
        }
        if (msg == WM_COMMAND && LOWORD(w) == IDCANCEL) {
            CProgressWnd *self = reinterpret_cast<CProgressWnd *>(GetWindowLongPtrA(h, DWLP_USER));
            if (self) self->cancelled = true;
            return TRUE;
        }
        return FALSE;
    }
    HWND owner;
    HWND wnd = nullptr;
    int total = 0;
    bool cancelled = false;
};

// Edits two strings in place: the creation parameter points to an array with the index text at 0
// and the comment at 1. It lives in EditEntry's frame, which outlasts this modal dialog. Cancel
// leaves both strings untouched.
INT_PTR CALLBACK EntryProc(HWND h, UINT msg, WPARAM w, LPARAM l)
{
    std::string *texts;
    switch (msg) {
    case WM_INITDIALOG:
        SetWindowLongPtrA(h, DWLP_USER, l);
        texts = reinterpret_cast<std::string *>(l);
        SetDlgItemTextA(h, IDC_ENTRY_INDEX, texts[0].c_str());
        SetDlgItemTextA(h, IDC_ENTRY_COMMENT, texts[1].c_str());
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL) {
            texts = reinterpret_cast<std::string *>(GetWindowLongPtrA(h, DWLP_USER));
            if (LOWORD(w) == IDOK) {
                for (int i = 0; i < 2; ++i) {
                    HWND box = GetDlgItem(h, i ? IDC_ENTRY_COMMENT : IDC_ENTRY_INDEX);
                    std::vector<char> buf(GetWindowTextLengthA(box) + 1, 0);
                    GetWindowTextA(box, buf.data(), (int)buf.size());
                    texts[i] = buf.data();
                    // Cut to 259 bytes, so that with the terminator the text fits the MAX_PATH
                    // copies made into an album entry.
                    if (texts[i].size() >= 260) texts[i].resize(259);
                }
            }
            EndDialog(h, LOWORD(w));
            return TRUE;
        }
        break;
    }
    return FALSE;
}

}  // namespace

// An empty or null path opens an unnamed album. When reading fails, the record is zeroed again, so
// nothing half read is shown, but albumPath is kept and OK will write to it.
CAlbumEditDlg::CAlbumEditDlg(const char *path, BOOL video, HMODULE mediaModule)
    : media(mediaModule), album(new PVA_ALBUM), video(video)
{
    memset(album, 0, sizeof *album);
    memset(fileList, 0, sizeof fileList);
    lstrcpynA(albumPath, path ? path : "", MAX_PATH);
    if (albumPath[0] && !CAlbumLibrary::Read(albumPath, album)) memset(album, 0, sizeof *album);
}

CAlbumEditDlg::~CAlbumEditDlg()
{
    delete album;
}

// Place of an album confirmed without a name, one file per kind. OnOK writes it, and
// UnnamedAlbumCheck finds it the next time an unnamed album is started.
std::string CAlbumEditDlg::UnnamedAlbumPath(BOOL video)
{
    return CAlbumLibrary::ProgramFolder() + (video ? "album_video.$$$" : "album_audio.$$$");
}

std::string CAlbumEditDlg::AreaKey() const
{
    return CAlbumLibrary::BasePath() + "\\Dlg\\Album";
}

// Blocks until the editor closes and returns IDOK or IDCANCEL, or -1 when the resource module or
// the dialog template cannot be found.
INT_PTR CAlbumEditDlg::DoModal(HWND parent)
{
    HMODULE res = CAlbumLibrary::ResourceModule();
    if (!res || !FindResourceA(res, MAKEINTRESOURCEA(IDD_ALBUM_EDITOR), (LPCSTR)RT_DIALOG))
        return -1;
    return DialogBoxParamA(res, MAKEINTRESOURCEA(IDD_ALBUM_EDITOR), parent, DialogProc,
                           (LPARAM)this);
}

// Ties the window to its object. The pointer arrives with WM_INITDIALOG, and messages sent before
// that find none and get the default handling. It is stored before OnInitDialog runs, because the
// calls made there already send messages back through here.
INT_PTR CALLBACK CAlbumEditDlg::DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_INITDIALOG) {
        SetWindowLongPtrA(hwnd, DWLP_USER, lParam);
        CAlbumEditDlg *self = reinterpret_cast<CAlbumEditDlg *>(lParam);
        self->dlg = hwnd;
        self->OnInitDialog();
        return TRUE;
    }
    CAlbumEditDlg *self = reinterpret_cast<CAlbumEditDlg *>(GetWindowLongPtrA(hwnd, DWLP_USER));
    return self ? self->OnMessage(msg, wParam, lParam) : FALSE;
}

// Subclass procedure of the list: takes dropped files and the Delete key and passes the rest to
// the original procedure. The object is found through the parent dialog's DWLP_USER.
LRESULT CALLBACK CAlbumEditDlg::ListProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    CAlbumEditDlg *self =
        reinterpret_cast<CAlbumEditDlg *>(GetWindowLongPtrA(GetParent(hwnd), DWLP_USER));
    if (self && msg == WM_DROPFILES) {
        HDROP drop = (HDROP)wParam;
        // The index 0xFFFFFFFF asks for the number of dropped files instead of a name.
        UINT count = DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0);
        HCURSOR old = SetCursor(LoadCursor(nullptr, IDC_WAIT));
        bool added = false;
        for (UINT i = 0; i < count; ++i) {
            char path[MAX_PATH + 1];
            // Files that are too long for an album entry or of the wrong kind are passed over
            // silently; the others of the same drop are still added.
            if (!DragQueryFileA(drop, i, path, sizeof path) || strlen(path) >= MAX_PATH ||
                !self->KindMatches(path))
                continue;
            added |= self->AddRow(path, ListView_GetItemCount(hwnd), nullptr, true) >= 0;
        }
        // Releases the memory that the shell allocated for the drop.
        DragFinish(drop);
        SetCursor(old);
        ListView_EnsureVisible(hwnd, ListView_GetItemCount(hwnd) - 1, FALSE);
        if (added) self->SetChanged();
        self->RefreshCounts();
        return 0;
    }
    if (self && msg == WM_KEYDOWN && wParam == VK_DELETE) {
        // Goes to the dialog as a private message, so the key takes the same path through
        // OnCommand as the Remove button.
        SendMessageA(GetParent(hwnd), WM_USER + 201, VK_DELETE, 0);
        return 0;
    }
    WNDPROC base = self ? self->listBaseProc : DefWindowProcA;
    return CallWindowProcA(base, hwnd, msg, wParam, lParam);
}

// Decides by extension alone, without opening the file. A name without an extension matches
// neither table.
bool CAlbumEditDlg::KindMatches(const char *path) const
{
    std::string ext = Extension(path);
    if (video) {
        for (const char *e : kVideoExt)
            if (lstrcmpiA(e, ext.c_str()) == 0) return true;
    } else {
        for (const char *e : kAudioExt)
            if (lstrcmpiA(e, ext.c_str()) == 0) return true;
    }
    return false;
}

// Reads a cell from the list. The buffer is a little larger than MAX_PATH, so a file or folder
// text of full entry length comes back whole.
std::string CAlbumEditDlg::Text(int row, int column) const
{
    char buf[MAX_PATH + 8] = {0};
    LVITEMA it = {};
    it.iSubItem = column;
    it.pszText = buf;
    it.cchTextMax = sizeof buf;
    SendMessageA(list, LVM_GETITEMTEXTA, row, (LPARAM)&it);
    return buf;
}

void CAlbumEditDlg::SetText(int row, int column, const char *text)
{
    LVITEMA it = {};
    it.iSubItem = column;
    it.pszText = const_cast<char *>(text);
    SendMessageA(list, LVM_SETITEMTEXTA, row, (LPARAM)&it);
}

// ---- initialisation and layout

void CAlbumEditDlg::OnInitDialog()
{
    // The order matters here: the image list must exist before rows are added, the size must be
    // set before the first layout, and the columns must be inserted before FillControls writes
    // subitems.
    list = GetDlgItem(dlg, IDC_ALBUM_LIST);
    images = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 8, 8);
    HICON warning = LoadIcon(nullptr, IDI_WARNING);
    WarningImage = ImageList_AddIcon(images, warning);
    char windows[MAX_PATH];
    GetWindowsDirectoryA(windows, MAX_PATH);
    // Root of the Windows drive, such as "C:\", whose icon stands for folders that are a bare
    // drive.
    char rootDir[4] = {windows[0], ':', '\\', 0};
    DriveImage = AddShellIcon(images, rootDir, 0, 0);
    FolderImage = AddShellIcon(images, windows, 0, 0);
    if (DriveImage < 0) DriveImage = WarningImage;
    if (FolderImage < 0) FolderImage = WarningImage;
    // Cached indices belong to the previous editor's image list, which was destroyed with it, so
    // the cache starts empty.
    IconCount = 0;

    // Placement from the registry, kept on the screen and at least the minimum size.
    int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    DWORD x = 0xFFFFFFFF, y = 0xFFFFFFFF, w = 640, h = 460;
    std::vector<int> widths(COL_COUNT);
    HKEY k;
    bool haveKey = RegCreateKeyExA(HKEY_CURRENT_USER, AreaKey().c_str(), 0, nullptr, 0,
                                   KEY_ALL_ACCESS, nullptr, &k, nullptr) == ERROR_SUCCESS;
    // Falls back to the default when the key could not be opened, the value is missing, or it is
    // not a DWORD.
    auto get = [&](const char *name, DWORD def) {
        DWORD v = def, type = 0, size = 4;
        if (!haveKey ||
            RegQueryValueExA(k, name, nullptr, &type, (BYTE *)&v, &size) != ERROR_SUCCESS ||
            type != REG_DWORD)
            return def;
        return v;
    };
    w = get("Width", 640);
    h = get("Height", 460);
    x = get("X", 0xFFFFFFFF);
    y = get("Y", 0xFFFFFFFF);
    for (int c = 0; c < COL_COUNT; ++c) widths[c] = (int)get(kColumns[c].value, kColumns[c].width);
    if (haveKey) RegCloseKey(k);
    int width = std::max(640, std::min((int)w, sw)), height = std::max(460, std::min((int)h, sh));
    // 0xFFFFFFFF means no stored position, and the window is centred: 640 wide on a 1920 pixel
    // screen gives left = 640. Other values are taken as signed, so a position left of the screen
    // comes back negative.
    int left = x == 0xFFFFFFFF ? (sw - width) / 2 : (int)x,
        top = y == 0xFFFFFFFF ? (sh - height) / 2 : (int)y;
    // Pulls a stored position back onto the screen: x = 1800 with width 640 on 1920 pixels becomes
    // 1280. The outer max comes last, so a screen smaller than the minimum size yields 0 and not a
    // negative position.
    left = std::max(0, std::min(left, sw - width));
    top = std::max(0, std::min(top, sh - height));
    // The last two fields hold width and height, not right and bottom; WM_WINDOWPOSCHANGED and
    // WM_DESTROY use them the same way.
    placement = RECT{left, top, width, height};
    MoveWindow(dlg, left, top, width, height, FALSE);
    // Set only now, so the size messages of the MoveWindow above do not lay out the controls; the
    // direct call does it once.
    initialised = true;
    Layout();

    for (int c = 0; c < COL_COUNT; ++c) {
        std::string title = Res(kColumns[c].title);
        LVCOLUMNA col = {};
        col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
        col.fmt = kColumns[c].format;
        col.pszText = const_cast<char *>(title.c_str());
        col.cx = widths[c];
        SendMessageA(list, LVM_INSERTCOLUMNA, c, (LPARAM)&col);
    }
    ListView_SetExtendedListViewStyle(list, LVS_EX_GRIDLINES | LVS_EX_SUBITEMIMAGES |
                                                LVS_EX_FULLROWSELECT | LVS_EX_HEADERDRAGDROP |
                                                LVS_EX_INFOTIP);
    // The editor frees its image list itself.
    SetWindowLongPtrA(list, GWL_STYLE, GetWindowLongPtrA(list, GWL_STYLE) | LVS_SHAREIMAGELISTS);
    ListView_SetImageList(list, images, LVSIL_SMALL);
    ListView_SetTextColor(list, RGB(0, 0, 0));
    ListView_SetTextBkColor(list, RGB(255, 255, 255));
    ListView_SetBkColor(list, RGB(255, 255, 255));

    if (!albumPath[0]) {
        // Without a path, an album left over from an earlier unnamed session is offered for saving
        // before the new one starts.
        UnnamedAlbumCheck();
        changed = false;
        album->name[0] = album->comment[0] = 0;
        album->count = 0;
    }
    DragAcceptFiles(list, TRUE);
    // The original procedure is kept for ListProc to call and is put back in WM_DESTROY.
    listBaseProc = (WNDPROC)SetWindowLongPtrA(list, GWLP_WNDPROC, (LONG_PTR)ListProc);
    FillControls();
    // Twice a second: each tick times at most one row, so 40 new rows take about 20 seconds to
    // show their times.
    timer = SetTimer(dlg, 1, 500, nullptr);
}

// Fixed margins in pixels, with the list taking up the spare width and height. At a client width
// of 640, the list spans 14 to 524 and the buttons 538 to 626, which leaves 14 on each side of
// them.
void CAlbumEditDlg::Layout()
{
    if (!initialised) return;
    RECT c;
    GetClientRect(dlg, &c);
    int w = c.right, h = c.bottom;
    MoveWindow(GetDlgItem(dlg, IDC_ALBUM_NAME), 77, 12, w - 202, 21, TRUE);
    MoveWindow(GetDlgItem(dlg, IDC_ALBUM_COMMENT), 77, 42, w - 202, 21, TRUE);
    MoveWindow(list, 14, 108, w - 130, h - 124, TRUE);
    const struct {
        int id, x, y, width;
    } kTexts[] = {{IDC_ALBUM_NAME_LABEL, 14, 15, 60},    {IDC_ALBUM_COMMENT_LABEL, 14, 45, 60},
                  {IDC_ALBUM_TIMES_LABEL, 14, 80, 60},   {IDC_ALBUM_TIMES, 77, 80, 190},
                  {IDC_ALBUM_COUNTS_LABEL, 280, 80, 50}, {IDC_ALBUM_COUNTS, 332, 80, 100}};
    for (const auto &t : kTexts)
        if (GetDlgItem(dlg, t.id)) MoveWindow(GetDlgItem(dlg, t.id), t.x, t.y, t.width, 16, TRUE);
    const struct {
        int id, y;
    } kButtons[] = {{IDOK, 12},
                    {IDCANCEL, 42},
                    {IDC_ALBUM_NEW, 78},
                    {IDC_ALBUM_OPEN, 108},
                    {IDC_ALBUM_SAVEAS, 138},
                    {IDC_ALBUM_ADD, 180},
                    {IDC_ALBUM_INSERT, 210},
                    {IDC_ALBUM_REMOVE, 252},
                    {IDC_ALBUM_CLEAR, 282},
                    {IDC_ALBUM_UP, 324},
                    {IDC_ALBUM_DOWN, 354},
                    {IDC_ALBUM_EDIT, 396}};
    for (const auto &b : kButtons) MoveWindow(GetDlgItem(dlg, b.id), w - 102, b.y, 88, 22, TRUE);
    InvalidateRect(dlg, nullptr, TRUE);
}

// Rebuilds the controls from the album record and drops the present rows, so edits not yet
// collected are lost. Setting the name and comment also raises EN_CHANGE, which OnMessage ignores
// unless the field has the focus.
void CAlbumEditDlg::FillControls()
{
    SetDlgItemTextA(dlg, IDC_ALBUM_NAME, album->name);
    SetDlgItemTextA(dlg, IDC_ALBUM_COMMENT, album->comment);
    ListView_DeleteAllItems(list);
    for (int i = 0; i < album->count && i < kMaxRows; ++i)
        AddRow(album->entries[i].path, i, &album->entries[i], false);
    if (ListView_GetItemCount(list) > 0)
        ListView_SetItemState(list, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    RefreshCounts();
    UpdateButtons();
}

// Picks the icon for a row: the warning image for a file that does not exist, otherwise one shell
// icon per extension, cached for the first 20 extensions. Further or overlong extensions get the
// warning image as well.
int CAlbumEditDlg::FileImage(const char *path)
{
    if (!FileExists(path)) return WarningImage;
    std::string ext = Extension(path);
    for (int i = 0; i < IconCount; ++i)
        if (lstrcmpiA(IconCache[i].ext, ext.c_str()) == 0) return IconCache[i].image;
    if (IconCount >= 20 || ext.size() >= sizeof IconCache[0].ext) return WarningImage;
    // Only the extension is passed, so the shell supplies the icon of the file type without
    // touching the file.
    int image = AddShellIcon(images, ext.c_str(), FILE_ATTRIBUTE_NORMAL, SHGFI_USEFILEATTRIBUTES);
    if (image < 0) image = WarningImage;
    lstrcpynA(IconCache[IconCount].ext, ext.c_str(), sizeof IconCache[0].ext);
    IconCache[IconCount++].image = image;
    return image;
}

// Inserts a row before position row and returns the index the list gave it, or -1 when the list is
// full or refuses it. With a null entry, as for newly added files, index and comment start empty.
int CAlbumEditDlg::AddRow(const char *path, int row, const PVA_ALBUM_ENTRY *entry, bool select)
{
    if (ListView_GetItemCount(list) >= kMaxRows) return -1;
    char number[16];
    snprintf(number, sizeof number, "%3d", row + 1);
    LVITEMA it = {};
    it.mask = LVIF_TEXT | LVIF_IMAGE;
    it.iItem = row;
    it.pszText = number;
    it.iImage = FileImage(path);
    // The list may place the item elsewhere than asked, for instance when row lies beyond the end,
    // so the returned index is used for the subitems.
    row = (int)SendMessageA(list, LVM_INSERTITEMA, 0, (LPARAM)&it);
    if (row < 0) return -1;
    SetText(row, COL_INDEX, entry ? entry->index : "");
    SetText(row, COL_COMMENT, entry ? entry->comment : "");
    // Split without taking a double-byte character's trail byte for the backslash.
    std::vector<char> file(strlen(path) + 1), folderPart(strlen(path) + 1);
    SplitAtLastBackslash(path, file.data(), folderPart.data());
    bool split = FindChar(path, '\\') != nullptr;
    std::string folder = split ? folderPart.data() : "";
    SetText(row, COL_FILE, split ? file.data() : path);
    LVITEMA sub = {};
    sub.mask = LVIF_TEXT | LVIF_IMAGE;
    sub.iItem = row;
    sub.iSubItem = COL_FOLDER;
    sub.pszText = const_cast<char *>(folder.c_str());
    // "C:\a.mpg" leaves the folder "C:", which gets the drive icon; longer folders get the folder
    // icon.
    sub.iImage =
        folder.empty() || (folder.size() == 2 && folder[1] == ':') ? DriveImage : FolderImage;
    SendMessageA(list, LVM_SETITEMA, 0, (LPARAM)&sub);
    // Doubles as the mark for a time not yet known: OnTimer looks for exactly this text.
    SetText(row, COL_TIME, "00:00:00");
    if (select) ListView_SetItemState(list, row, LVIS_SELECTED, LVIS_SELECTED);
    ListView_RedrawItems(list, row, row);
    return row;
}

// Copies the controls back into the album record; it must run before the record is written, since
// adding, removing and moving change only the list.
void CAlbumEditDlg::CollectControls()
{
    char text[MAX_PATH];
    // The limit of 201 includes the terminator, so name and comment keep at most 200 characters.
    GetDlgItemTextA(dlg, IDC_ALBUM_NAME, text, 201);
    lstrcpynA(album->name, text, 201);
    GetDlgItemTextA(dlg, IDC_ALBUM_COMMENT, text, 201);
    lstrcpynA(album->comment, text, 201);
    int n = std::min(ListView_GetItemCount(list), kMaxRows);
    album->count = n;
    for (int i = 0; i < n; ++i) {
        // A joined path longer than an entry holds is cut, terminated, at 259 characters.
        std::string path = Text(i, COL_FOLDER) + "\\" + Text(i, COL_FILE);
        lstrcpynA(album->entries[i].path, path.c_str(), MAX_PATH);
        lstrcpynA(album->entries[i].index, Text(i, COL_INDEX).c_str(), MAX_PATH);
        lstrcpynA(album->entries[i].comment, Text(i, COL_COMMENT).c_str(), MAX_PATH);
    }
}

// Shows the totals with the selected part in brackets, such as "01:02:05 ( 00:30:00 )" and " 3 (
// 1 )". Rows not yet timed count as zero, so the sum grows as OnTimer fills them in.
void CAlbumEditDlg::RefreshCounts()
{
    int n = ListView_GetItemCount(list), total = 0, chosen = 0, selected = 0;
    for (int r = 0; r < n; ++r) {
        int s = TimeSeconds(Text(r, COL_TIME));
        total += s;
        if (ListView_GetItemState(list, r, LVIS_SELECTED)) {
            chosen += s;
            ++selected;
        }
    }
    char text[96];
    snprintf(text, sizeof text, "%02d:%02d:%02d ( %02d:%02d:%02d )", total / 3600, total / 60 % 60,
             total % 60, chosen / 3600, chosen / 60 % 60, chosen % 60);
    SetTextIfDifferent(GetDlgItem(dlg, IDC_ALBUM_TIMES), text);
    snprintf(text, sizeof text, "%2d ( %2d )", n, selected);
    SetTextIfDifferent(GetDlgItem(dlg, IDC_ALBUM_COUNTS), text);
}

// OK needs at least one row and a change; OnCommand checks the button's state again before it acts
// on IDOK.
void CAlbumEditDlg::UpdateButtons()
{
    int n = ListView_GetItemCount(list);
    bool selected = ListView_GetSelectedCount(list) > 0;
    EnableWindow(GetDlgItem(dlg, IDC_ALBUM_ADD), n < kMaxRows);
    EnableWindow(GetDlgItem(dlg, IDC_ALBUM_INSERT), n < kMaxRows);
    EnableWindow(GetDlgItem(dlg, IDC_ALBUM_REMOVE), selected);
    EnableWindow(GetDlgItem(dlg, IDC_ALBUM_CLEAR), selected);
    EnableWindow(GetDlgItem(dlg, IDC_ALBUM_EDIT), selected);
    EnableWindow(GetDlgItem(dlg, IDC_ALBUM_UP), n > 1);
    EnableWindow(GetDlgItem(dlg, IDC_ALBUM_DOWN), n > 1);
    EnableWindow(GetDlgItem(dlg, IDC_ALBUM_SAVEAS), n >= 1);
    EnableWindow(GetDlgItem(dlg, IDOK), n >= 1 && changed);
}

// ---- messages

INT_PTR CAlbumEditDlg::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_COMMAND:
        if (HIWORD(wParam) == EN_CHANGE &&
            (LOWORD(wParam) == IDC_ALBUM_NAME || LOWORD(wParam) == IDC_ALBUM_COMMENT)) {
            // EN_CHANGE also comes when the program sets the text. Only a field that has the focus
            // is being typed in, so only then does the album count as changed.
            if (GetFocus() == (HWND)lParam) SetChanged();
            return TRUE;
        }
        // Accepts button clicks and commands without a control, which have a zero lParam; other
        // control notifications are ignored.
        if (HIWORD(wParam) == BN_CLICKED || lParam == 0) OnCommand(LOWORD(wParam));
        return TRUE;
    case WM_USER + 201:
        if (wParam == VK_DELETE) OnCommand(IDC_ALBUM_REMOVE);
        return TRUE;
    case WM_NOTIFY:
        // A dialog procedure cannot return a notification's result directly; DWLP_MSGRESULT
        // carries it, and TRUE says it is set.
        SetWindowLongPtrA(dlg, DWLP_MSGRESULT, OnNotify(reinterpret_cast<NMHDR *>(lParam)));
        return TRUE;
    case WM_TIMER:
        if (wParam == timer) OnTimer();
        return TRUE;
    case WM_MOUSEMOVE:
        if (dragRow >= 0 && dragImage) ImageList_DragMove((short)LOWORD(lParam), (short)HIWORD(lParam));
        return TRUE;
    case WM_LBUTTONUP:
        if (dragRow >= 0) {
            // The coordinates are signed: with the mouse captured they turn negative left of or
            // above the dialog, and an unsigned LOWORD would make them huge.
            POINT p = {(short)LOWORD(lParam), (short)HIWORD(lParam)};
            ClientToScreen(dlg, &p);
            EndRowDrag(p);
        }
        return TRUE;
    case WM_MOUSEWHEEL: {
        // One row per wheel message, towards the end for a negative turn. The height is measured
        // on the first row, with 16 pixels assumed for an empty list.
        RECT r = {LVIR_BOUNDS, 0, 0, 0};
        int rowHeight =
            ListView_GetItemCount(list) && ListView_GetItemRect(list, 0, &r, LVIR_BOUNDS)
                ? r.bottom - r.top
                : 16;
        ListView_Scroll(list, 0, (short)HIWORD(wParam) < 0 ? rowHeight : -rowHeight);
        return TRUE;
    }
    case WM_SIZE: Layout(); return TRUE;
    case WM_GETMINMAXINFO: {
        MINMAXINFO *mm = reinterpret_cast<MINMAXINFO *>(lParam);
        mm->ptMinTrackSize.x = 640;
        mm->ptMinTrackSize.y = 460;
        return TRUE;
    }
    case WM_WINDOWPOSCHANGED:
        // Only the normal placement is remembered, so closing a minimised or maximised window
        // stores the size it had before.
        if (!IsIconic(dlg) && !IsZoomed(dlg)) {
            RECT r;
            GetWindowRect(dlg, &r);
            placement = RECT{r.left, r.top, r.right - r.left, r.bottom - r.top};
        }
        // Left to the default handling on purpose, since that is what produces WM_SIZE; returning
        // TRUE would stop Layout from being called.
        return FALSE;
    case WM_DESTROY: {
        // The parent gets WM_DESTROY before its children are destroyed, so the column widths can
        // still be read and the list's procedure put back. The image list is freed here because
        // LVS_SHAREIMAGELISTS keeps the control from doing so.
        if (timer) KillTimer(dlg, timer);
        timer = 0;
        HKEY k;
        if (RegCreateKeyExA(HKEY_CURRENT_USER, AreaKey().c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &k, nullptr) == ERROR_SUCCESS) {
            auto put = [&](const char *name, DWORD v) {
                RegSetValueExA(k, name, 0, REG_DWORD, (const BYTE *)&v, 4);
            };
            put("X", placement.left);
            put("Y", placement.top);
            put("Width", placement.right);
            put("Height", placement.bottom);
            for (int c = 0; c < COL_COUNT; ++c)
                put(kColumns[c].value, ListView_GetColumnWidth(list, c));
            RegCloseKey(k);
        }
        if (listBaseProc) SetWindowLongPtrA(list, GWLP_WNDPROC, (LONG_PTR)listBaseProc);
        if (images) ImageList_Destroy(images);
        images = nullptr;
        return FALSE;
    }
    }
    return FALSE;
}

LRESULT CAlbumEditDlg::OnNotify(NMHDR *nm)
{
    if (nm->hwndFrom != list) return 0;
    switch (nm->code) {
    case NM_DBLCLK: OnCommand(IDC_ALBUM_EDIT); return 0;
    case NM_CLICK:
        RefreshCounts();
        UpdateButtons();
        return 0;
    case LVN_ITEMCHANGED:
        // Move rewrites the rows with their states, and each write can notify; recounting the
        // whole list every time is skipped until it is done.
        if (!moving) {
            RefreshCounts();
            UpdateButtons();
        }
        return 0;
    case LVN_COLUMNCLICK: {
        int col = reinterpret_cast<NMLISTVIEW *>(nm)->iSubItem;
        if (col < 0 || col >= COL_COUNT) return 0;
        // The first click on a column sorts ascending, the next descending. The flags outlive the
        // dialog, so a new editor goes on from the last direction.
        Ascending[col] = !Ascending[col];
        // The callback compares texts: it is given the row indices.
        SortList = list;
        // The direction travels as the sign, and the added 1 gives column 0 a sign too: column 0
        // descending is -1, column 5 ascending is 6.
        ListView_SortItemsEx(list, CompareColumn, Ascending[col] ? col + 1 : -(col + 1));
        SetChanged();
        return 0;
    }
    case LVN_BEGINDRAG: {
        dragRow = reinterpret_cast<NMLISTVIEW *>(nm)->iItem;
        // The row's drag image, held at the arrow cursor's hotspot, follows the mouse.
        POINT origin = {0, 0};
        dragImage = ListView_CreateDragImage(list, dragRow, &origin);
        if (dragImage) {
            ICONINFO arrow = {};
            POINT hot = {0, 0};
            if (GetIconInfo(LoadCursor(nullptr, IDC_ARROW), &arrow)) {
                hot.x = (LONG)arrow.xHotspot, hot.y = (LONG)arrow.yHotspot;
                // GetIconInfo creates copies of both bitmaps, which the caller must delete.
                if (arrow.hbmMask) DeleteObject(arrow.hbmMask);
                if (arrow.hbmColor) DeleteObject(arrow.hbmColor);
            }
            POINT at = reinterpret_cast<NMLISTVIEW *>(nm)->ptAction;
            ImageList_BeginDrag(dragImage, 0, hot.x, hot.y);
            ClientToScreen(list, &at);
            ScreenToClient(dlg, &at);
            ImageList_DragEnter(dlg, at.x, at.y);
        }
        // With the capture, the dialog gets the mouse moves and the button release even outside
        // its window, so the drag comes to its end in EndRowDrag.
        SetCapture(dlg);
        return 0;
    }
    }
    return 0;
}

// Undoes the encoding of OnNotify: -3 means column 2, descending. Texts are compared, not numbers;
// the time column still sorts by length because its fields have fixed widths.
int CALLBACK CAlbumEditDlg::CompareColumn(LPARAM a, LPARAM b, LPARAM column)
{
    int col = (int)(column < 0 ? -column : column) - 1;
    char x[MAX_PATH] = {0}, y[MAX_PATH] = {0};
    ListView_GetItemText(SortList, (int)a, col, x, sizeof x);
    ListView_GetItemText(SortList, (int)b, col, y, sizeof y);
    int r = lstrcmpA(x, y);
    return column < 0 ? -r : r;
}

// Does two separate jobs per tick: finds the playing time of one row and scrolls the list during a
// drag.
void CAlbumEditDlg::OnTimer()
{
    int n = ListView_GetItemCount(list);
    if (n > 0) {
        // Goes round the rows one by one; the modulo also covers rows removed since the last tick.
        // With 3 rows the order is 0, 1, 2, 0.
        int row = nextTimedRow % n;
        nextTimedRow = (row + 1) % n;
        if (Text(row, COL_TIME) == "00:00:00") {
            std::string path = Text(row, COL_FOLDER) + "\\" + Text(row, COL_FILE);
            int ms = 0;
            typedef int (*GetFileTimeFn)(const char *, int *);
            GetFileTimeFn fn =
                media ? (GetFileTimeFn)(void *)GetProcAddress(media, "QPV_GetFileTime") : nullptr;
            // A zero return from the module discards whatever it put in ms. The row then stays at
            // "00:00:00" and is asked again on the next round.
            if (fn && !fn(path.c_str(), &ms)) ms = 0;
            // 3725900 ms gives 3725 s, shown as "01:02:05"; fractions of a second are dropped.
            int s = ms / 1000;
            char text[32];
            snprintf(text, sizeof text, "%02d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
            SetText(row, COL_TIME, text);
        }
    }
    RefreshCounts();
    if (dragRow >= 0) {  // scrolls the list while a row is dragged near its edges
        POINT p;
        GetCursorPos(&p);
        RECT lr;
        GetWindowRect(list, &lr);
        RECT ir = {LVIR_BOUNDS, 0, 0, 0};
        int rowHeight =
            n && ListView_GetItemRect(list, 0, &ir, LVIR_BOUNDS) ? ir.bottom - ir.top : 16;
        if (PtInRect(&lr, p)) {
            // The zone is two rows deep at the top and bottom edge, and each tick scrolls one row
            // while there is more to show.
            if (p.y < lr.top + 2 * rowHeight && ListView_GetTopIndex(list) > 0)
                ListView_Scroll(list, 0, -rowHeight);
            else if (p.y > lr.bottom - 2 * rowHeight &&
                     ListView_GetTopIndex(list) + ListView_GetCountPerPage(list) < n)
                ListView_Scroll(list, 0, rowHeight);
        }
    }
}

void CAlbumEditDlg::OnCommand(int id)
{
    switch (id) {
    case IDOK:
        if (IsWindowEnabled(GetDlgItem(dlg, IDOK))) OnOK();  // also when Enter asks for it
        break;
    case IDCANCEL: EndDialog(dlg, IDCANCEL); break;
    case IDC_ALBUM_NEW:
        // The question comes first, as the steps below throw away the current rows. Emptying
        // albumPath makes the album unnamed, so OK will write it to UnnamedAlbumPath.
        if (!AskDiscard()) break;
        UnnamedAlbumCheck();
        changed = false;
        album->name[0] = album->comment[0] = 0;
        albumPath[0] = 0;
        album->count = 0;
        FillControls();
        break;
    case IDC_ALBUM_OPEN: OpenAlbum(); break;
    case IDC_ALBUM_SAVEAS: SaveAsAlbum(); break;
    case IDC_ALBUM_ADD: AddFromMediaModule(true); break;
    case IDC_ALBUM_INSERT: AddFromMediaModule(false); break;
    case IDC_ALBUM_REMOVE: RemoveSelected(); break;
    case IDC_ALBUM_CLEAR:
        if (!AskDiscard()) break;
        // Unlike New, this drops only the entries; the record's name and comment and the path
        // stay.
        album->count = 0;
        changed = false;
        FillControls();
        break;
    case IDC_ALBUM_UP: Move(true); break;
    case IDC_ALBUM_DOWN: Move(false); break;
    case IDC_ALBUM_EDIT: EditEntry(); break;
    }
}

// True when the caller may throw the current album away: nothing was changed, or the user answered
// Yes.
bool CAlbumEditDlg::AskDiscard()
{
    if (!changed) return true;
    return MessageBoxA(dlg, Res(IDS_ALBUM_DISCARD).c_str(), "", MB_YESNO | MB_ICONEXCLAMATION) ==
           IDYES;
}

// Offers to save an unnamed album left on disk by an earlier OK. Yes deletes the file only after
// SaveAs succeeded, No deletes it at once, and Cancel keeps it. If the file is missing or
// unreadable, or memory is short, nothing is asked.
void CAlbumEditDlg::UnnamedAlbumCheck()
{
    std::string path = UnnamedAlbumPath(video);
    PVA_ALBUM *unnamed = new (std::nothrow) PVA_ALBUM;
    if (!unnamed) return;
    memset(unnamed, 0, sizeof *unnamed);
    if (FileExists(path.c_str()) && CAlbumLibrary::Read(path.c_str(), unnamed)) {
        // The unsaved album is deleted only on the user's answer, also before the editor shows.
        HWND owner = IsWindowVisible(dlg) ? dlg : GetWindow(dlg, GW_OWNER);
        int answer =
            MessageBoxA(owner, Res(video ? IDS_ALBUM_KEEP_VIDEO : IDS_ALBUM_KEEP_AUDIO).c_str(), "",
                        MB_YESNOCANCEL | MB_ICONQUESTION);
        if (answer == IDYES) {
            char target[MAX_PATH] = "";
            if (CAlbumLibrary::SaveAs(target, unnamed->name, video, unnamed))
                DeleteFileA(path.c_str());
        } else if (answer == IDNO) {
            DeleteFileA(path.c_str());
        }
    }
    delete unnamed;
}

// Writes the album, to the unnamed file when it has no path yet. The dialog ends with IDOK even if
// the write failed, after a message; only written tells the two apart.
void CAlbumEditDlg::OnOK()
{
    CollectControls();
    if (!albumPath[0]) lstrcpynA(albumPath, UnnamedAlbumPath(video).c_str(), MAX_PATH);
    written = CAlbumLibrary::Write(albumPath, album) != 0;
    if (!written) {
        std::string text = Res(IDS_ALBUM_WRITE_FAILED);
        if (text.empty()) text = "The album could not be written:";
        text += "\n";
        text += albumPath;
        MessageBoxA(dlg, text.c_str(), "", MB_OK | MB_ICONEXCLAMATION);
    }
    EndDialog(dlg, IDOK);
}

void CAlbumEditDlg::OpenAlbum()
{
    if (!AskDiscard()) return;
    UnnamedAlbumCheck();
    // One dialog record serves the process: every field that points into an editor is set again.
    static char filter[512];
    std::string f = Res(video ? IDS_ALBUM_VIDEO_FILTER : IDS_ALBUM_AUDIO_FILTER);
    memset(filter, 0, sizeof filter);
    // Two bytes stay free in the zeroed buffer, so the list ends with the double NUL that the file
    // dialog requires even after a full-length copy.
    lstrcpynA(filter, f.c_str(), sizeof filter - 2);
    // The resource separates its parts with '|', the dialog expects NULs: "Albums|*.val" becomes
    // two strings. The loop steps past each NUL it has just written and stops at the real end.
    for (char *p = filter; *p; ++p)
        if (*p == '|') *p = 0;
    // Static because OpenDialog keeps pointers to both texts after this method returns; file is a
    // local buffer, so its pointer is cleared below.
    static std::string title, folder;
    title = Res(IDS_ALBUM_OPEN_TITLE);
    folder = CAlbumLibrary::ProgramFolder();
    // Starts in the folder of the current album, or in the program folder when there is none.
    if (albumPath[0] && FindChar(albumPath, '\\')) {
        std::vector<char> folderPart(strlen(albumPath) + 1);
        SplitAtLastBackslash(albumPath, nullptr, folderPart.data());
        folder = folderPart.data();
    }
    char file[MAX_PATH];
    lstrcpynA(file, albumPath, MAX_PATH);
    OpenDialog.lStructSize = sizeof OpenDialog;
    OpenDialog.hwndOwner = dlg;
    OpenDialog.lpstrFilter = filter[0] ? filter : nullptr;
    OpenDialog.lpstrFile = file;
    OpenDialog.nMaxFile = MAX_PATH;
    OpenDialog.lpstrInitialDir = folder.c_str();
    OpenDialog.lpstrTitle = title.empty() ? nullptr : title.c_str();
    OpenDialog.lpstrDefExt = video ? "val" : "aal";
    OpenDialog.Flags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
    BOOL ok = GetOpenFileNameA(&OpenDialog);
    OpenDialog.lpstrFile = nullptr;  // the buffer ends with this call
    OpenDialog.hwndOwner = nullptr;
    if (!ok) return;
    if (CAlbumLibrary::Read(file, album)) {
        lstrcpynA(albumPath, file, MAX_PATH);
        // UpdateButtons enables OK only when changed is set, so the opened album can be confirmed
        // at once.
        changed = true;
        FillControls();
    }
}

// Collects the rows first, so the saved file holds what the list shows. albumPath moves to the new
// file only on success; otherwise OK still writes to the old one.
void CAlbumEditDlg::SaveAsAlbum()
{
    CollectControls();
    char name[MAX_PATH];
    GetDlgItemTextA(dlg, IDC_ALBUM_NAME, name, MAX_PATH);
    char path[MAX_PATH];
    lstrcpynA(path, albumPath, MAX_PATH);
    if (CAlbumLibrary::SaveAs(path, name, video, album) && path[0])
        lstrcpynA(albumPath, path, MAX_PATH);
}

// Lets the media module ask for files, then adds those of the album's kind. Without the module or
// its export, or when it returns zero, nothing changes.
void CAlbumEditDlg::AddFromMediaModule(bool append)
{
    typedef int (*SetDialogFn)(char *, int *, int);
    SetDialogFn fn =
        media ? (SetDialogFn)(void *)GetProcAddress(media, "QPV_SetMediaFileDialog") : nullptr;
    if (!fn) return;
    memset(fileList, 0, sizeof fileList);
    int count = 0;
    if (!fn(fileList, &count, append ? 1 : 0)) return;
    // Makes sure the list ends inside the buffer, whatever the module wrote, before it is searched
    // as a string.
    fileList[sizeof fileList - 1] = 0;
    HCURSOR old = SetCursor(LoadCursor(nullptr, IDC_WAIT));
    ListView_SetItemState(list, -1, 0, LVIS_SELECTED);
    std::vector<std::string> paths;
    // One path per line, with or without '\r' before the '\n'; the last line needs no '\n'. Empty,
    // overlong and unsuitable lines are skipped.
    for (const char *p = fileList; *p;) {
        const char *end = strchr(p, '\n');
        std::string path = end ? std::string(p, end - p) : std::string(p);
        if (!path.empty() && path.back() == '\r') path.pop_back();
        if (!path.empty() && path.size() < MAX_PATH && KindMatches(path.c_str()))
            paths.push_back(path);
        if (!end) break;
        p = end + 1;
    }
    int row = append ? ListView_GetItemCount(list)
                     : std::max(0, ListView_GetNextItem(list, -1, LVNI_SELECTED));
    {
        // The inner block ends the progress window, and so enables the dialog again, before
        // SetFocus gives the list the focus.
        CProgressWnd progress(dlg, IDS_ALBUM_PROGRESS, (int)paths.size());
        for (size_t i = 0; i < paths.size(); ++i) {
            // Cancel stops the loop but keeps the rows added so far.
            if (!progress.Step((int)i, paths[i].c_str())) break;
            // Moving on only after a successful insert puts the files one below the other in the
            // order the module gave them.
            if (AddRow(paths[i].c_str(), row, nullptr, true) >= 0) ++row;
        }
    }
    ListView_EnsureVisible(list, std::max(0, std::min(row, ListView_GetItemCount(list) - 1)),
                           FALSE);
    RefreshCounts();
    SetFocus(list);
    SetCursor(old);
    SetChanged();
}

void CAlbumEditDlg::RemoveSelected()
{
    int first = -1;
    // Each deletion shifts the rows below it, so the search starts again from the top instead of
    // going on from r.
    for (int r; (r = ListView_GetNextItem(list, -1, LVNI_SELECTED)) >= 0;) {
        if (first < 0) first = r;
        ListView_DeleteItem(list, r);
    }
    if (first < 0) return;
    int n = ListView_GetItemCount(list);
    if (n > 0) {
        // Selects the row that moved into the first gap, or the last one left: removing rows 3 and
        // 4 of five leaves three, and row 2 is selected.
        int sel = std::min(first, n - 1);
        ListView_SetItemState(list, sel, LVIS_SELECTED | LVIS_FOCUSED,
                              LVIS_SELECTED | LVIS_FOCUSED);
    }
    SetChanged();
    RefreshCounts();
}

// Moves the selected rows one step. The items themselves stay in place: the contents of all rows
// are copied, AlbumMoveOrder works out the new order, and everything is written back in that
// order.
void CAlbumEditDlg::Move(bool up)
{
    int n = ListView_GetItemCount(list);
    if (n < 2) return;
    // Everything a row shows: its texts, the icons of the first and the folder column, and its
    // selection and focus, so these travel with it.
    struct RowData {
        std::string texts[COL_COUNT];
        int image0, image4;
        UINT state;
    };
    std::vector<RowData> rows(n);
    std::vector<bool> selected(n);
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < COL_COUNT; ++c) rows[r].texts[c] = Text(r, c);
        LVITEMA it = {};
        it.mask = LVIF_IMAGE | LVIF_STATE;
        it.iItem = r;
        it.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessageA(list, LVM_GETITEMA, 0, (LPARAM)&it);
        rows[r].image0 = it.iImage;
        rows[r].state = it.state & (LVIS_SELECTED | LVIS_FOCUSED);
        it.mask = LVIF_IMAGE;
        it.iSubItem = COL_FOLDER;
        SendMessageA(list, LVM_GETITEMA, 0, (LPARAM)&it);
        rows[r].image4 = it.iImage;
        selected[r] = (rows[r].state & LVIS_SELECTED) != 0;
    }
    int result = -1;
    std::vector<int> order = AlbumMoveOrder(selected, up, &result);
    // A negative result means there is nothing to move, and the list is left as it was.
    if (result < 0) return;
    moving = true;
    for (int r = 0; r < n; ++r) {
        // order[r] names the old row whose contents go to position r. Reading from the copy is
        // essential, as the list is being overwritten.
        const RowData &d = rows[order[r]];
        for (int c = 0; c < COL_COUNT; ++c) SetText(r, c, d.texts[c].c_str());
        LVITEMA it = {};
        it.mask = LVIF_IMAGE | LVIF_STATE;
        it.iItem = r;
        it.iImage = d.image0;
        it.state = d.state;
        it.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessageA(list, LVM_SETITEMA, 0, (LPARAM)&it);
        it.mask = LVIF_IMAGE;
        it.iSubItem = COL_FOLDER;
        it.iImage = d.image4;
        SendMessageA(list, LVM_SETITEMA, 0, (LPARAM)&it);
    }
    moving = false;
    ListView_EnsureVisible(list, result, FALSE);
    SetChanged();
    RefreshCounts();
}

// Finishes a drag by repeating Move until the selection reaches the drop row. The drag image and
// capture are released first, so this also happens when the drop lies outside the list and nothing
// moves.
void CAlbumEditDlg::EndRowDrag(POINT screen)
{
    if (dragImage) {
        ImageList_DragLeave(dlg);
        ImageList_EndDrag();
        ImageList_Destroy(dragImage);
        dragImage = nullptr;
    }
    ReleaseCapture();
    int anchorDragged = dragRow;
    // Ends the drag state at once, so OnTimer stops scrolling and mouse moves are ignored again.
    dragRow = -1;
    RECT lr;
    GetWindowRect(list, &lr);
    if (!PtInRect(&lr, screen)) return;
    int n = ListView_GetItemCount(list);
    POINT p = screen;
    ScreenToClient(list, &p);
    LVHITTESTINFO hit = {};
    hit.pt = p;
    int drop = ListView_HitTest(list, &hit);
    // A drop on the empty space below the rows counts as a drop on the last one.
    if (drop < 0) drop = n - 1;
    int first = ListView_GetNextItem(list, -1, LVNI_SELECTED), last = first;
    for (int r = first; r >= 0; r = ListView_GetNextItem(list, r, LVNI_SELECTED)) last = r;
    if (first < 0) first = last = anchorDragged;
    // The end of the selection nearer to the drop is led to it. With rows 2 to 4 selected and a
    // drop on 7, the distances are 5 and 3, so row 4 leads: three steps down leave the block at 5
    // to 7.
    int anchor = std::abs(first - drop) <= std::abs(last - drop) ? first : last;
    for (int guard = 0; anchor != drop && guard < 2 * n; ++guard) {
        bool up = drop < anchor;
        if ((up && first == 0) || (!up && last == n - 1)) break;  // a step would wrap
        Move(up);
        anchor += up ? -1 : 1;
        first += up ? -1 : 1;
        last += up ? -1 : 1;
    }
}

// Edits index and comment of the first selected row only, even if more are selected. The strings
// are handed to EntryProc, which changes them only on OK.
void CAlbumEditDlg::EditEntry()
{
    int row = ListView_GetNextItem(list, -1, LVNI_SELECTED);
    if (row < 0) return;
    std::string texts[2] = {Text(row, COL_INDEX), Text(row, COL_COMMENT)};
    if (DialogBoxParamA(CAlbumLibrary::ResourceModule(), MAKEINTRESOURCEA(IDD_ALBUM_ENTRY), dlg,
                        EntryProc, (LPARAM)texts) != IDOK)
        return;
    SetText(row, COL_INDEX, texts[0].c_str());
    SetText(row, COL_COMMENT, texts[1].c_str());
    // Keeps the write inside the record's entry array when the list row number is used as its
    // index.
    if (row < 260) {
        lstrcpynA(album->entries[row].index, texts[0].c_str(), MAX_PATH);
        lstrcpynA(album->entries[row].comment, texts[1].c_str(), MAX_PATH);
    }
    SetChanged();
}
