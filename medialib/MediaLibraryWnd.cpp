/*
 * Shows a window with a category tree on the left and a list of media entries on the right, and
 * keeps the entries in a registry-backed store. Each list row owns a heap copy of its MLIB_ITEM,
 * kept as the row's parameter. Edits, plays and sorts change only those copies or the row order.
 * Switching category, refreshing or destroying the window writes the copies back through
 * StoreAllItems, which also frees them, so Reload or the end of the window has to follow. Menu,
 * toolbar, keyboard and forwarded commands meet in OnCommand, while OnNotify sorts out the list,
 * tree and tooltip notifications.
 */
#include "MediaLibraryWnd.h"
#include "MediaUtil.h"
#include "PathHelpers.h"
#include "PlayListDrag.h"
#include "TextHelpers.h"
#include "WindowHelpers.h"
#include "resource.h"
#include <shellapi.h>
#include <commdlg.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Used as left, top, width and height: right and bottom hold sizes, not coordinates. Being static,
// it carries the last position over to the next window object.
RECT CMediaLibraryWnd::placement = {0, 0, 600, 240};
// The category pane in dialog client coordinates. Only left and right are decided by the user or
// the default; Layout recomputes top and bottom. Left and right both zero means that no width was
// set yet.
RECT CMediaLibraryWnd::paneRect = {0, 0, 0, 0};

namespace {

const char kCommandClass[] = "MLIB_MainWindowClass";
// Registry value names, indexed by the COL_ constants just like kColumnDefaults, so the order of
// both arrays has to follow those constants. Changing a name loses the width users have stored
// under it.
const char *const kColumnValues[COL_COUNT] = {"ColumnWidthRecDate", "ColumnWidthChannel",
                                              "ColumnWidthType", "ColumnWidthLength",
                                              "ColumnWidthComment"};
const int kColumnDefaults[COL_COUNT] = {120, 100, 70, 60, 120};
const int kSplitGap = 3;

char LastFolder[MAX_PATH];  // last folder of the import and copy dialogs
// The edit control's own procedure, saved when EditProc replaces it. It sits at file level because
// EditProc is a plain callback without an object pointer.
WNDPROC EditBaseProc = nullptr;

// Ties the busy section to a scope, so that early returns, as in AddFile, also leave it and the
// enter and leave calls stay paired.
struct BusyCursor {
    BusyCursor() { EnterBusySection(); }
    ~BusyCursor() { LeaveBusySection(); }
};

int CompareText(const char *a, const char *b)
{
    int r = strcmp(a, b);  // byte order; on a common prefix the shorter text first
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

// Three-way comparison that returns exactly -1, 0 or 1, which lets CompareRows reverse the order
// by negating the result.
int CompareItems(const MLIB_ITEM &a, const MLIB_ITEM &b, int column)
{
    auto cmp = [](long long x, long long y) { return x < y ? -1 : x > y ? 1 : 0; };
    switch (column) {
    // Column -1 stands for the user's own order inside one category, as kept in LvIndex.
    case -1: return cmp(a.LvIndex, b.LvIndex);
    case COL_DATE: {
        const SYSTEMTIME &x = a.RecTime, &y = b.RecTime;
        // Packs the date into one number whose numeric order is the calendar order: 15 March 2024
        // becomes 20240315. The LL constant makes the sum 64 bits wide.
        int r = cmp(x.wYear * 10000LL + x.wMonth * 100 + x.wDay,
                    y.wYear * 10000LL + y.wMonth * 100 + y.wDay);
        if (r) return r;
        // Same packing for the time, down to milliseconds: 13:05:09.250 becomes 130509250. It is
        // reached only when the dates are equal.
        return cmp(x.wHour * 10000000LL + x.wMinute * 100000 + x.wSecond * 1000 + x.wMilliseconds,
                   y.wHour * 10000000LL + y.wMinute * 100000 + y.wSecond * 1000 + y.wMilliseconds);
    }
    case COL_CHANNEL: return cmp(a.Channel, b.Channel);
    case COL_LENGTH: return cmp(a.Length, b.Length);
    case COL_CATEGORY: return CompareText(a.Type, b.Type);
    case COL_COMMENT: return CompareText(a.Comment, b.Comment);
    default: return 0;
    }
}

// Last byte of every text forced to zero: a caller's record may not be terminated.
void TerminateTexts(MLIB_ITEM *it)
{
    it->Filename[sizeof it->Filename - 1] = 0;
    it->TvStation[sizeof it->TvStation - 1] = 0;
    it->Comment[sizeof it->Comment - 1] = 0;
    it->Type[sizeof it->Type - 1] = 0;
}

// Two records are the same entry when FormatItemKey gives the same text for both. That text is
// also the name of the store's subkey in DeleteItem, so other fields may differ, as they do when
// an entry is updated.
bool SameKey(const MLIB_ITEM &a, const MLIB_ITEM &b)
{
    char ka[32], kb[32];
    FormatItemKey(a, ka);
    FormatItemKey(b, kb);
    return strcmp(ka, kb) == 0;
}

void SetItemText(HWND list, int row, int col, const char *text)
{
    // LVM_SETITEMTEXT takes the row from wParam and only the subitem and text from the structure,
    // so no mask is needed.
    LVITEMA it = {};
    it.iSubItem = col;
    it.pszText = const_cast<char *>(text);
    SendMessageA(list, LVM_SETITEMTEXTA, row, (LPARAM)&it);
}

}  // namespace

// Passes WM_COMMAND on to the library dialog, so that commands sent to this hidden window end in
// OnCommand. Without an owner or an open dialog the command is dropped and 0 is returned.
LRESULT CLibraryCommandWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CREATE) return 0;
    if (message == WM_COMMAND) {
        if (owner && owner->Window())
            return SendMessageA(owner->Window(), WM_COMMAND, wParam, lParam);
        return 0;
    }
    return CBaseWnd::WindowProc(message, wParam, lParam);
}

CMediaLibraryWnd::CMediaLibraryWnd() : commandWnd(this) {}

CMediaLibraryWnd::~CMediaLibraryWnd()
{
    // The windows go first: the list and the tree still use the image list until they are
    // destroyed.
    Destroy();
    if (popup) DestroyMenu(popup);
    if (images) ImageList_Destroy(images);
}

bool CMediaLibraryWnd::StoreItem(MLIB_ITEM *item, bool newKey)
{
    return store.StoreItem(item, newKey);
}

bool CMediaLibraryWnd::LoadItem(const char *subKey, MLIB_ITEM *item, bool clearRecording)
{
    return store.LoadItem(subKey, item, clearRecording);
}

void CMediaLibraryWnd::MeasureItemLength(MLIB_ITEM *item)
{
    ::MeasureItemLength(item);
}

// Builds the hidden command window, then the dialog, then fills tree and list. Returns null if the
// dialog can't be created; the command window is taken down again in that case, while the menu
// stays with the object until the destructor.
HWND CMediaLibraryWnd::Create()
{
    popup = LoadMenuA(MLibInstance, MAKEINTRESOURCEA(IDM_POPUP));
    splitCursor = LoadCursorA(MLibInstance, MAKEINTRESOURCEA(IDC_VSPLIT));
    if (!splitCursor) splitCursor = LoadCursor(nullptr, IDC_SIZEWE);
    LoadBusyCursors();
    WNDCLASSA wc = {};
    // A class can be registered only once per module, so a second Create finds the existing
    // registration and skips this step.
    if (!GetClassInfoA(MLibInstance, kCommandClass, &wc)) {
        wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
        wc.lpfnWndProc = CBaseWnd::StaticWindowProc;
        wc.hInstance = MLibInstance;
        wc.lpszClassName = kCommandClass;
        RegisterClassA(&wc);
    }
    commandWnd.CreateEx(0, kCommandClass, "", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                        MLibInstance);
    // While this flag is set, OnTreeNotify ignores selection changes. Otherwise building the tree
    // could store and reload a list that isn't ready.
    creating = true;
    dialog = CreateDialogParamA(MLibInstance, MAKEINTRESOURCEA(IDD_LIBRARY), nullptr, MainProc,
                                (LPARAM)this);
    creating = false;
    if (!dialog) {
        if (commandWnd.Window()) DestroyWindow(commandWnd.Window());
        return nullptr;
    }
    LoadCategories();
    return dialog;
}

// DestroyWindow sends WM_DESTROY before it returns, and that handler still saves through the
// dialog member, so the member is cleared only afterwards. Calling it twice is harmless for the
// dialog because of the null test.
void CMediaLibraryWnd::Destroy()
{
    if (dialog) DestroyWindow(dialog);
    dialog = nullptr;
    if (commandWnd.Window()) DestroyWindow(commandWnd.Window());
}

// Gives the record owned by the row, not a copy. The result can be null after StoreAllItems or
// during a deletion, so callers test it before use.
MLIB_ITEM *CMediaLibraryWnd::RowItem(int row) const
{
    return reinterpret_cast<MLIB_ITEM *>(GetListItemParam(list, row));
}

// ---- dialog procedures

INT_PTR CALLBACK CMediaLibraryWnd::MainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    CMediaLibraryWnd *self;
    if (msg == WM_INITDIALOG) {
        self = reinterpret_cast<CMediaLibraryWnd *>(lParam);
        // The object pointer has to be stored before OnInitDialog, because the panes created there
        // find the object through this slot of their parent.
        SetWindowLongPtrA(hwnd, DWLP_USER, lParam);
        self->dialog = hwnd;
        self->OnInitDialog();
        return TRUE;
    }
    self = reinterpret_cast<CMediaLibraryWnd *>(GetWindowLongPtrA(hwnd, DWLP_USER));
    // Messages that arrive before WM_INITDIALOG find an empty slot and get the default handling.
    return self ? self->OnMessage(msg, wParam, lParam) : FALSE;
}

// Serves both child panes. Each holds one control that fills it, and commands, drops and
// notifications go on to the object of the parent dialog.
INT_PTR CALLBACK CMediaLibraryWnd::PaneProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    CMediaLibraryWnd *self =
        reinterpret_cast<CMediaLibraryWnd *>(GetWindowLongPtrA(GetParent(hwnd), DWLP_USER));
    switch (msg) {
    case WM_INITDIALOG: return FALSE;
    case WM_SIZE: {
        HWND child = GetWindow(hwnd, GW_CHILD);
        if (child) MoveWindow(child, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
        return TRUE;
    }
    case WM_COMMAND:
        if (self) self->OnCommand(LOWORD(wParam));
        return TRUE;
    case WM_DROPFILES:
        if (self) self->OnDropFiles((HDROP)wParam);
        return TRUE;
    case WM_NOTIFY:
        if (!self) return FALSE;
        // A dialog procedure's return value only says whether the message was handled; the
        // notification's real result travels in DWLP_MSGRESULT. Without this, refusing a collapse
        // or a label edit in OnTreeNotify would have no effect.
        SetWindowLongPtrA(hwnd, DWLP_MSGRESULT, self->OnNotify(reinterpret_cast<NMHDR *>(lParam)));
        return TRUE;
    }
    return FALSE;
}

// Subclass procedure of the comment box: Enter accepts the text, Escape gives it up.
LRESULT CALLBACK CMediaLibraryWnd::EditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // Claims all keys, so that the dialog manager doesn't turn Enter and Escape into its own
    // default button and cancel commands.
    if (msg == WM_GETDLGCODE)
        return DLGC_WANTALLKEYS | CallWindowProcA(EditBaseProc, hwnd, msg, wParam, lParam);
    if (msg == WM_KEYDOWN && (wParam == VK_RETURN || wParam == VK_ESCAPE)) {
        // The box is a child of the list and the list a child of the pane, hence two steps up.
        // PaneProc then hands the command to OnCommand.
        HWND pane = GetParent(GetParent(hwnd));
        // Posted rather than sent, so the box is hidden only after its own key handling has
        // finished.
        PostMessageA(pane, WM_COMMAND, wParam == VK_RETURN ? ID_EDIT_OK : ID_EDIT_CANCEL, 0);
        return 0;
    }
    // The characters belonging to the two keys are swallowed too, since a single-line edit control
    // beeps on them.
    if (msg == WM_CHAR && (wParam == '\r' || wParam == 27)) return 0;
    return CallWindowProcA(EditBaseProc, hwnd, msg, wParam, lParam);
}

INT_PTR CMediaLibraryWnd::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_COMMAND:
        // The dialog manager turns Escape into IDCANCEL. It is consumed here so that the key
        // neither closes the library nor reaches OnCommand.
        if (LOWORD(wParam) == IDCANCEL) return TRUE;
        OnCommand(LOWORD(wParam));
        return TRUE;
    case WM_NOTIFY:
        SetWindowLongPtrA(dialog, DWLP_MSGRESULT, OnNotify(reinterpret_cast<NMHDR *>(lParam)));
        return TRUE;
    case WM_CLOSE: MLib_ShowDlg(FALSE); return TRUE;
    case WM_SYSCOMMAND: {
        // Windows uses the low four bits of the command internally, so they are masked off before
        // comparing.
        UINT cmd = wParam & 0xFFF0;
        if ((cmd == SC_SCREENSAVE || cmd == SC_MONITORPOWER) && GetActiveWindow() == dialog) {
            // Reporting the message as handled with result 0 keeps the default handler from
            // starting the screen saver or switching the monitor off while this dialog is active.
            SetWindowLongPtrA(dialog, DWLP_MSGRESULT, 0);
            return TRUE;
        }
        return FALSE;
    }
    case WM_MOVE: {
        RECT r;
        GetWindowRect(dialog, &r);
        placement.left = r.left;
        placement.top = r.top;
        return FALSE;
    }
    case WM_SIZE:
        // A minimized window has no usable client area to lay out.
        if (wParam != SIZE_MINIMIZED) {
            if (status) SendMessageA(status, WM_SIZE, 0, 0);
            Layout();
        }
        return FALSE;
    case WM_DROPFILES: OnDropFiles((HDROP)wParam); return TRUE;
    case WM_SETCURSOR: {
        POINT pt;
        GetCursorPos(&pt);
        ScreenToClient(dialog, &pt);
        // The splitter is no window of its own, just the strip of dialog left bare between the
        // panes. With paneRect.right 100 and listLeft 103 it covers x = 101 and 102.
        if ((HWND)wParam == dialog && pt.x > paneRect.right && pt.x < listLeft) {
            SetCursor(splitCursor);
            SetWindowLongPtrA(dialog, DWLP_MSGRESULT, TRUE);
            return TRUE;
        }
        if (BusyCount > 0) {
            SetCursor(WaitCursor);
            SetWindowLongPtrA(dialog, DWLP_MSGRESULT, TRUE);
            return TRUE;
        }
        return FALSE;
    }
    case WM_LBUTTONDOWN: {
        int x = (short)LOWORD(lParam);
        if (x > paneRect.right && x < listLeft) {
            // Capture keeps the mouse messages coming when the pointer passes over the panes or
            // leaves the window.
            SetCapture(dialog);
            dragging = true;
            // -1 means that no tracking line is on the screen yet, so the first move has nothing
            // to erase.
            dragX = -1;
        }
        return TRUE;
    }
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP: {
        if (!dragging) return FALSE;
        RECT client;
        GetClientRect(dialog, &client);
        // With the mouse captured the position can lie outside the window and be negative, hence
        // the signed cast. The clamp keeps the splitter at least kSplitGap pixels from either
        // edge.
        int x = std::max<int>(kSplitGap,
                              std::min<int>((short)LOWORD(lParam), client.right - kSplitGap));
        RECT lp;
        GetWindowRect(listPane, &lp);
        // The drawing context uses dialog client coordinates while GetWindowRect gives screen
        // ones; the two points of the rectangle are converted together.
        MapWindowPoints(nullptr, dialog, (POINT *)&lp, 2);
        HDC dc = GetDC(dialog);
        if (dragX >= 0) {
            RECT old = {dragX - 1, lp.top, dragX + 1, lp.bottom};
            DrawFocusRect(dc, &old);  // XOR: drawing again erases
        }
        dragX = -1;
        if (msg == WM_MOUSEMOVE) {
            RECT line = {x - 1, lp.top, x + 1, lp.bottom};
            DrawFocusRect(dc, &line);
            dragX = x;
        }
        ReleaseDC(dialog, dc);
        if (msg == WM_LBUTTONUP) {
            dragging = false;
            ReleaseCapture();
            // Keeps the gap at kSplitGap: releasing at x = 200 gives a right edge of 199 and a
            // list starting at 202, so 200 and 201 become the new grab strip.
            paneRect.right = x - 1;
            listLeft = x + 2;
            Layout();
        }
        return TRUE;
    }
    case WM_DESTROY: {
        // The order matters. Open boxes must reach the records before StoreAllItems writes and
        // frees them. The controls can still be read here, since Windows sends WM_DESTROY to the
        // parent before its children are destroyed.
        CommitEdits();
        SaveCategoriesAndWidths();
        StoreAllItems(TreeView_GetSelection(tree));
        // Takes the subclass off again before the edit control itself goes away.
        if (edit && EditBaseProc) SetWindowLongPtrA(edit, GWLP_WNDPROC, (LONG_PTR)EditBaseProc);
        return FALSE;
    }
    }
    return FALSE;
}

// ---- creation and layout

void CMediaLibraryWnd::OnInitDialog()
{
    SetWindowTextA(dialog, "Media Library");
    SendMessageA(dialog, WM_SETICON, ICON_BIG,
                 (LPARAM)LoadIconA(MLibInstance, MAKEINTRESOURCEA(IDI_NEW)));
    DragAcceptFiles(dialog, TRUE);
    // Only the first window gets the default width of 100; later ones reuse the static rectangle
    // with the splitter where it was left.
    if (paneRect.left == 0 && paneRect.right == 0)
        paneRect = RECT{0, 0, 100, placement.bottom - 132};
    listLeft = paneRect.right + kSplitGap;
    CreateControls();
    // Moved only after the controls exist, because the resulting WM_SIZE runs Layout, which copies
    // the window's real rectangle into placement. An earlier move would leave the controls without
    // a layout.
    MoveWindow(dialog, placement.left, placement.top, placement.right, placement.bottom, FALSE);
    Layout();
}

// Creates the panes and all controls once per dialog. Later steps rely on earlier ones: the image
// list is needed by list and tree, and the edit and combo boxes need the list as their parent.
void CMediaLibraryWnd::CreateControls()
{
    categoryPane =
        CreateDialogParamA(MLibInstance, MAKEINTRESOURCEA(IDD_CATEGORY_PANE), dialog, PaneProc, 0);
    listPane =
        CreateDialogParamA(MLibInstance, MAKEINTRESOURCEA(IDD_LIST_PANE), dialog, PaneProc, 0);
    tree = GetDlgItem(categoryPane, IDC_TREE);
    list = GetDlgItem(listPane, IDC_LIST);
    DragAcceptFiles(listPane, TRUE);
    DragAcceptFiles(categoryPane, TRUE);

    images = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 6, 0);
    // The position in this array becomes the image index, so the order has to match the IMG_
    // constants used for rows and tree items.
    const int icons[] = {IDI_MPEG, IDI_MEDIA, IDI_NEW, IDI_MISSING, IDI_CATEGORY, IDI_CATEGORY_SEL};
    for (int id : icons) {
        HICON icon = (HICON)LoadImageA(MLibInstance, MAKEINTRESOURCEA(id), IMAGE_ICON, 16, 16, 0);
        // The image list keeps its own copy of the picture, so the icon can be destroyed at once.
        ImageList_AddIcon(images, icon);
        DestroyIcon(icon);
    }

    HFONT font = (HFONT)GetStockObject(DEFAULT_GUI_FONT);
    ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT);
    SendMessageA(list, WM_SETFONT, (WPARAM)font, FALSE);
    char titles[512], title[128];
    LoadLibString(IDS_COLUMNS, titles, sizeof titles);
    for (int c = 0; c < COL_COUNT; ++c) {
        // GetField counts fields from 1, columns from 0.
        GetField(titles, '\n', c + 1, title, sizeof title);
        LVCOLUMNA col = {};
        col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
        col.fmt = LVCFMT_LEFT;
        col.pszText = title;
        // The buffer starts with the default and is set to it again below, because a failed query
        // or a value of another type may already have changed it.
        DWORD width = kColumnDefaults[c], type = 0, size = 4;
        if (RegQueryValueExA(store.Key(), kColumnValues[c], nullptr, &type, (BYTE *)&width,
                             &size) != ERROR_SUCCESS ||
            type != REG_DWORD)
            width = kColumnDefaults[c];
        col.cx = (int)width;
        SendMessageA(list, LVM_INSERTCOLUMNA, c, (LPARAM)&col);
    }
    // The list and the tree share the image list; the window object frees it.
    SetWindowLongPtrA(list, GWL_STYLE, GetWindowLongPtrA(list, GWL_STYLE) | LVS_SHAREIMAGELISTS);
    ListView_SetImageList(list, images, LVSIL_SMALL);

    rebar = CreateWindowExA(WS_EX_TOOLWINDOW, REBARCLASSNAMEA, "",
                            WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN |
                                RBS_VARHEIGHT | CCS_NODIVIDER,
                            0, 0, 0, 0, dialog, (HMENU)IDC_REBAR, MLibInstance, nullptr);
    toolbar = CreateWindowExA(0, TOOLBARCLASSNAMEA, "",
                              WS_CHILD | WS_VISIBLE | TBSTYLE_FLAT | TBSTYLE_TOOLTIPS |
                                  CCS_NORESIZE | CCS_NODIVIDER | CCS_NOPARENTALIGN,
                              0, 0, 200, 22, rebar, (HMENU)IDC_TOOLBAR, MLibInstance, nullptr);
    // The toolbar has to know the structure size before any buttons are added.
    SendMessageA(toolbar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
    SendMessageA(toolbar, TB_SETBITMAPSIZE, 0, MAKELONG(16, 16));
    TBADDBITMAP bmp = {MLibInstance, IDB_TOOLBAR};
    SendMessageA(toolbar, TB_ADDBITMAP, 7, (LPARAM)&bmp);
    // All buttons but import start without TBSTATE_ENABLED, because they act on a selected row.
    // UpdateSelectionFeedback enables them as the selection allows.
    TBBUTTON buttons[] = {{0, ID_PLAY, 0, BTNS_BUTTON, {0}, 0, 0},
                          {1, ID_SAVEAS, 0, BTNS_BUTTON, {0}, 0, 0},
                          {2, ID_DELETE, 0, BTNS_BUTTON, {0}, 0, 0},
                          {3, ID_PROPERTY, 0, BTNS_BUTTON, {0}, 0, 0},
                          {4, ID_OPEN_FOLDER, 0, BTNS_BUTTON, {0}, 0, 0},
                          {0, 0, 0, BTNS_SEP, {0}, 0, 0},
                          {5, ID_IMPORT, TBSTATE_ENABLED, BTNS_BUTTON, {0}, 0, 0}};
    SendMessageA(toolbar, TB_ADDBUTTONSA, sizeof buttons / sizeof buttons[0], (LPARAM)buttons);
    REBARBANDINFOA band = {};
    band.cbSize = sizeof band;
    band.fMask = RBBIM_CHILD | RBBIM_CHILDSIZE | RBBIM_STYLE | RBBIM_SIZE;
    band.fStyle = RBBS_CHILDEDGE | RBBS_NOGRIPPER;
    band.hwndChild = toolbar;
    band.cxMinChild = 0;
    band.cyMinChild = 22;
    band.cx = 400;
    SendMessageA(rebar, RB_INSERTBANDA, (WPARAM)-1, (LPARAM)&band);

    status = CreateWindowExA(0, STATUSCLASSNAMEA, "", WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP, 0, 0,
                             0, 0, dialog, (HMENU)IDC_STATUS, MLibInstance, nullptr);

    SendMessageA(tree, WM_SETFONT, (WPARAM)font, FALSE);
    TreeView_SetImageList(tree, images, TVSIL_NORMAL);
    char rootName[256];
    LoadLibString(IDS_ALL_CATEGORIES, rootName, sizeof rootName);
    TVINSERTSTRUCTA ins = {};
    ins.hParent = TVI_ROOT;
    ins.hInsertAfter = TVI_FIRST;
    ins.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    ins.item.pszText = rootName;
    ins.item.iImage = IMG_CATEGORY;
    ins.item.iSelectedImage = IMG_CATEGORY_SEL;
    // The root stands for all categories. The categories are its children, and code all over the
    // class compares with this handle to tell "everything" from one category.
    root = (HTREEITEM)SendMessageA(tree, TVM_INSERTITEMA, 0, (LPARAM)&ins);

    // Parented to the list, so the subitem rectangles that the list reports can be used directly
    // as the box's position. It stays hidden until BeginEditComment.
    edit = CreateWindowExA(WS_EX_CLIENTEDGE, "EDIT", "", WS_CHILD | ES_AUTOHSCROLL, 0, 0, 0, 0,
                           list, (HMENU)IDC_COMMENT_EDIT, MLibInstance, nullptr);
    SendMessageA(edit, WM_SETFONT, (WPARAM)font, FALSE);
    // 511 characters plus the terminator fill the 512-byte buffer that CommitEdits reads into.
    SendMessageA(edit, EM_LIMITTEXT, 511, 0);
    EditBaseProc = (WNDPROC)SetWindowLongPtrA(edit, GWLP_WNDPROC, (LONG_PTR)EditProc);
    combo = CreateWindowExA(0, "COMBOBOX", "", WS_CHILD | WS_VSCROLL | CBS_DROPDOWNLIST, 0, 0, 0, 0,
                            list, (HMENU)IDC_CATEGORY_COMBO, MLibInstance, nullptr);
    SendMessageA(combo, WM_SETFONT, (WPARAM)font, FALSE);
}

// Fills the tree from the stored list, or from the resource defaults if there is no multi-string
// value. A stored but empty list counts as stored, so defaults don't return after the user has
// deleted every category.
void CMediaLibraryWnd::LoadCategories()
{
    std::vector<std::string> names;
    DWORD type = 0, size = 0;
    if (RegQueryValueExA(store.Key(), "Category", nullptr, &type, nullptr, &size) ==
            ERROR_SUCCESS &&
        type == REG_MULTI_SZ) {
        // The two extra zero bytes end the walk below even if the stored data lacks its
        // terminators.
        std::vector<char> buf(size + 2, 0);
        RegQueryValueExA(store.Key(), "Category", nullptr, &type, (BYTE *)buf.data(), &size);
        for (const char *p = buf.data(); *p; p += strlen(p) + 1) names.push_back(p);
    } else {
        char text[1024], name[256];
        LoadLibString(IDS_DEFAULT_CATEGORIES, text, sizeof text);
        for (int i = 1; GetField(text, '\n', i, name, sizeof name); ++i)
            if (name[0]) names.push_back(name);
    }
    // Selecting the root would otherwise trigger a reload from the notification; the list is
    // loaded once, explicitly, at the end.
    creating = true;
    for (const std::string &n : names) {
        TVINSERTSTRUCTA ins = {};
        ins.hParent = root;
        ins.hInsertAfter = TVI_SORT;
        ins.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
        ins.item.pszText = const_cast<char *>(n.c_str());
        ins.item.iImage = IMG_CATEGORY;
        ins.item.iSelectedImage = IMG_CATEGORY_SEL;
        SendMessageA(tree, TVM_INSERTITEMA, 0, (LPARAM)&ins);
    }
    TreeView_Expand(tree, root, TVE_EXPAND);
    TreeView_SelectItem(tree, root);
    creating = false;
    Reload("");
}

// Writes the category names in tree order and the current column widths. Tree and list must still
// exist, so it runs during WM_DESTROY.
void CMediaLibraryWnd::SaveCategoriesAndWidths()
{
    std::string multi;
    for (HTREEITEM it = TreeView_GetChild(tree, root); it; it = TreeView_GetNextSibling(tree, it)) {
        char name[256];
        CategoryName(it, name, sizeof name);
        multi.append(name);
        multi.push_back(0);
    }
    // A multi-string is a run of terminated names plus one more zero: News and Film become
    // "News\0Film\0\0". An empty list has no name to supply the first zero, so it is added here.
    if (multi.empty()) multi.push_back(0);
    multi.push_back(0);
    RegSetValueExA(store.Key(), "Category", 0, REG_MULTI_SZ, (const BYTE *)multi.data(),
                   (DWORD)multi.size());
    for (int c = 0; c < COL_COUNT; ++c) {
        DWORD w = (DWORD)ListView_GetColumnWidth(list, c);
        RegSetValueExA(store.Key(), kColumnValues[c], 0, REG_DWORD, (const BYTE *)&w, 4);
    }
}

// Places everything from the current client size, paneRect.left, paneRect.right and listLeft, so
// callers change those first and then call this.
void CMediaLibraryWnd::Layout()
{
    // Size messages can arrive while the dialog is still being built, before the bars exist.
    if (!dialog || !rebar) return;
    RECT client;
    GetClientRect(dialog, &client);
    RECT rr, sr;
    MoveWindow(rebar, 0, 0, client.right, 26, TRUE);
    GetWindowRect(rebar, &rr);
    // A status bar positions itself at the bottom when it gets WM_SIZE, so its height is read only
    // after this.
    SendMessageA(status, WM_SIZE, 0, 0);
    GetWindowRect(status, &sr);
    int parts[2] = {160, client.right};
    SendMessageA(status, SB_SETPARTS, 2, (LPARAM)parts);
    int top = rr.bottom - rr.top, bottom = client.bottom - (sr.bottom - sr.top);
    // In a very low window the bars would overlap; the panes then get height 0 instead of a
    // negative one.
    if (bottom < top) bottom = top;
    paneRect.top = top;
    paneRect.bottom = bottom;
    MoveWindow(categoryPane, paneRect.left, top, std::max<int>(0, paneRect.right - paneRect.left),
               bottom - top, TRUE);
    MoveWindow(listPane, listLeft, top, std::max<int>(0, client.right - listLeft), bottom - top,
               TRUE);
    RECT w;
    GetWindowRect(dialog, &w);
    // A minimized or maximized rectangle isn't remembered, so the next window opens at the last
    // normal size.
    if (!IsIconic(dialog) && !IsZoomed(dialog))
        placement = RECT{w.left, w.top, w.right - w.left, w.bottom - w.top};
}

// ---- rows

int CMediaLibraryWnd::AddRow(const MLIB_ITEM &item, int row)
{
    MLIB_ITEM *copy = new MLIB_ITEM(item);
    TerminateTexts(copy);
    if (row < 0) {
        row = AddListItem(list, "");
        if (row < 0) {
            delete copy;
            return -1;
        }
    } else {
        delete RowItem(row);
    }
    SetListItemParam(list, row, (LPARAM)copy);
    UpdateRowTexts(row);
    return row;
}

// Rebuilds all column texts and the icon from the row's record. It has to be called after changing
// a record, since the list holds its own copies of the texts.
void CMediaLibraryWnd::UpdateRowTexts(int row)
{
    MLIB_ITEM *it = RowItem(row);
    if (!it) return;
    char text[640];
    text[0] = 0;
    // Only some languages have a text for a recording in progress; the others show its date.
    if (it->Status & MLIB_STATUS_RECORDING) LoadLibString(IDS_RECORDING, text, sizeof text);
    if (!text[0]) {
        char days[256], day[32];
        LoadLibString(IDS_DAYS, days, sizeof days);
        // wDayOfWeek runs from 0 to 6 and picks fields 1 to 7. Anything larger picks field 8
        // instead of reading past the names.
        GetField(days, '\n', it->RecTime.wDayOfWeek > 6 ? 8 : it->RecTime.wDayOfWeek + 1, day,
                 sizeof day);
        snprintf(text, sizeof text, "%2d/%02d %s %2d:%02d", it->RecTime.wMonth, it->RecTime.wDay,
                 day, it->RecTime.wHour, it->RecTime.wMinute);
    }
    SetItemText(list, row, COL_DATE, text);
    if (it->Channel)
        snprintf(text, sizeof text, "[Ch %s%d] %s", it->CATV ? "C" : "", it->Channel,
                 it->TvStation);
    else
        snprintf(text, sizeof text, "%s", it->TvStation);
    SetItemText(list, row, COL_CHANNEL, text);
    SetItemText(list, row, COL_CATEGORY, it->Type);
    SetItemText(list, row, COL_COMMENT, it->Comment);
    // A negative length means not measured yet.
    if (it->Length < 0) {
        strcpy(text, "-:--:--");
    } else {
        // Milliseconds to hours, minutes and seconds: 5025000 ms are 5025 s, which show as
        // 1:23:45.
        int s = it->Length / 1000;
        snprintf(text, sizeof text, "%d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
    }
    SetItemText(list, row, COL_LENGTH, text);
    SetRowIcon(it, row);
}

// The order of the tests sets the priority: a running recording wins over a missing file, and a
// missing file over the not-played mark.
void CMediaLibraryWnd::SetRowIcon(MLIB_ITEM *it, int row)
{
    int image;
    if (it->Status & MLIB_STATUS_RECORDING)
        image = IMG_NEW;
    else if (!FileExists(it->Filename))
        image = IMG_MISSING;
    else if (it->Status & MLIB_STATUS_NOT_PLAYED)
        image = IMG_NEW;
    else
        image = IsMpegFile(it->Filename) ? IMG_MPEG : IMG_MEDIA;
    SetListItemImage(list, row, image);
}

void CMediaLibraryWnd::FreeRows()
{
    int n = ListView_GetItemCount(list);
    for (int r = 0; r < n; ++r) {
        // The parameter is cleared along with the record because deleting rows can send
        // notifications, and UpdateSelectionFeedback would then read a freed record through
        // RowItem.
        delete RowItem(r);
        SetListItemParam(list, r, 0);
    }
    ListView_DeleteAllItems(list);
}

// Replaces the list's contents with the stored entries of one category; an empty string means all.
// Whatever is still only in the row records is lost here, so callers that want to keep it run
// CommitEdits and StoreAllItems first.
void CMediaLibraryWnd::Reload(const char *category)
{
    // Boxes left open belong to rows that are about to go.
    ShowWindow(edit, SW_HIDE);
    ShowWindow(combo, SW_HIDE);
    editCommentRow = editCategoryRow = -1;
    FreeRows();
    std::vector<MLIB_ITEM *> items;
    char name[256];
    for (DWORD i = 0; store.EnumSubKey(i, name, sizeof name); ++i) {
        MLIB_ITEM *it = new MLIB_ITEM;
        // firstLoad is true only for the first fill of this object, so only then is LoadItem
        // called with clearRecording set.
        if (!LoadItem(name, it, firstLoad) ||
            (category[0] && strcmp(it->Type, category) != 0)) {
            delete it;
            continue;
        }
        items.push_back(it);
    }
    bool all = category[0] == 0;
    // With all entries shown they are grouped by category, and LvIndex decides within a group. The
    // stable sort leaves entries with equal indexes in the order the store listed them.
    std::stable_sort(items.begin(), items.end(), [all](const MLIB_ITEM *a, const MLIB_ITEM *b) {
        if (all) {
            int r = CompareText(a->Type, b->Type);
            if (r) return r < 0;
        }
        return a->LvIndex < b->LvIndex;
    });
    SendMessageA(list, WM_SETREDRAW, FALSE, 0);
    for (MLIB_ITEM *it : items) {
        // AddRow makes its own copy, so the loaded record is freed right after.
        AddRow(*it, -1);
        delete it;
    }
    SendMessageA(list, WM_SETREDRAW, TRUE, 0);
    // Records the order just built, so that a click on the category header now reverses it instead
    // of sorting the same way again.
    sortColumn = all ? COL_CATEGORY : -1;
    sortDescending = false;
    lastPlayed = -1;  // row numbers of the old list mean nothing now
    if (ListView_GetItemCount(list) > 0)
        ListView_SetItemState(list, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    UpdateSelectionFeedback();
    firstLoad = false;
}

// Writes every row's record to the store, frees it and leaves the row with a null parameter. The
// argument is the category the rows were shown under, which at a selection change is the old one
// and no longer the tree's selection.
void CMediaLibraryWnd::StoreAllItems(HTREEITEM category)
{
    int n = ListView_GetItemCount(list);
    for (int r = 0; r < n; ++r) {
        MLIB_ITEM *it = RowItem(r);
        if (!it) continue;
        // Under "All Categories" the rows are sorted by category: their order there is no category's.
        if (category != root) it->LvIndex = r;
        StoreItem(it, false);
        delete it;
        SetListItemParam(list, r, 0);
    }
}

// The list view passes the two row parameters, that is the records themselves, and the object
// pointer given to SortBy. Rows without a record compare as equal.
int CALLBACK CMediaLibraryWnd::CompareRows(LPARAM a, LPARAM b, LPARAM selfParam)
{
    CMediaLibraryWnd *self = reinterpret_cast<CMediaLibraryWnd *>(selfParam);
    const MLIB_ITEM *x = reinterpret_cast<const MLIB_ITEM *>(a);
    const MLIB_ITEM *y = reinterpret_cast<const MLIB_ITEM *>(b);
    if (!x || !y) return 0;
    int r = CompareItems(*x, *y, self->sortColumn);
    return self->sortDescending ? -r : r;
}

// Row numbers change here, so an open edit box, remembered by row number, has to be committed
// before.
void CMediaLibraryWnd::SortBy(int column, bool descending)
{
    sortColumn = column;
    sortDescending = descending;
    ListView_SortItems(list, CompareRows, (LPARAM)this);
}

// Brings status bar, toolbar and row icon in line with the first selected row. It also looks at
// the disk each time, so a file deleted meanwhile shows as missing once its row is selected.
void CMediaLibraryWnd::UpdateSelectionFeedback()
{
    int row = GetSelectedListItem(list);
    MLIB_ITEM *it = row >= 0 ? RowItem(row) : nullptr;
    char size[64] = "", path[MAX_PATH] = "";
    bool exists = false, recording = false;
    if (it) {
        SetRowIcon(it, row);
        WIN32_FIND_DATAA fd;
        HANDLE h = FindFirstFileA(it->Filename, &fd);
        exists = h != INVALID_HANDLE_VALUE;
        recording = (it->Status & MLIB_STATUS_RECORDING) != 0;
        if (exists) {
            FindClose(h);
            // Joins the two 32-bit halves of the size before dividing by 1024000. A file of
            // 2048000000 bytes gives 2000, shown as "2,000MB"; the %03 keeps the zeros after the
            // comma.
            unsigned long mb =
                (unsigned long)((((unsigned long long)fd.nFileSizeHigh << 32) | fd.nFileSizeLow) /
                                1024000);
            if (mb <= 999)
                snprintf(size, sizeof size, " %3luMB", mb);
            else
                snprintf(size, sizeof size, "%lu,%03luMB", mb / 1000, mb % 1000);
        } else {
            strcpy(size, " --");
        }
        CopyText(path, sizeof path, it->Filename);
    }
    SendMessageA(status, SB_SETTEXTA, 0, (LPARAM)size);
    SendMessageA(status, SB_SETTEXTA, 1, (LPARAM)path);
    // A recording can be played even when its file isn't found, but it can't be deleted while it
    // runs.
    SendMessageA(toolbar, TB_ENABLEBUTTON, ID_PLAY, it && (exists || recording));
    SendMessageA(toolbar, TB_ENABLEBUTTON, ID_SAVEAS, it && exists);
    SendMessageA(toolbar, TB_ENABLEBUTTON, ID_DELETE, it && !recording);
    SendMessageA(toolbar, TB_ENABLEBUTTON, ID_PROPERTY, it && exists);
    SendMessageA(toolbar, TB_ENABLEBUTTON, ID_OPEN_FOLDER, it && exists);
}

// ---- operations

void CMediaLibraryWnd::PlayItem(int row)
{
    MLIB_ITEM *it = RowItem(row);
    if (!it) return;
    if (!FileExists(it->Filename) && !(it->Status & MLIB_STATUS_RECORDING)) return;
    // The not-played mark goes only when the request was accepted, so a failed start leaves the
    // entry marked as new.
    if (SendMediaPlayRequest(dialog, *it)) {
        it->Status &= ~MLIB_STATUS_NOT_PLAYED;
        UpdateRowTexts(row);
    }
    // The length is measured late, on the first play of an entry that doesn't have one yet.
    if (it->Length < 0) {
        MeasureItemLength(it);
        UpdateRowTexts(row);
    }
}

// Adds one file as a new entry, with the file name as comment and the last write time as recording
// time. Returns false for a folder, a path that can't be read, a file already in the list or a
// failed insert.
bool CMediaLibraryWnd::AddFile(const char *path)
{
    DWORD attr = GetFileAttributesA(path);
    if (attr == INVALID_FILE_ATTRIBUTES || (attr & FILE_ATTRIBUTE_DIRECTORY)) return false;
    int n = ListView_GetItemCount(list);
    for (int r = 0; r < n; ++r) {
        MLIB_ITEM *it = RowItem(r);
        // Windows paths don't depend on case, so the comparison ignores it.
        if (it && CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, it->Filename, -1, path,
                                 -1) == CSTR_EQUAL)
            return false;
    }
    BusyCursor busy;
    MLIB_ITEM item;
    memset(&item, 0, sizeof item);
    MLIB_COPY(item.Filename, path);
    HTREEITEM cat = ContextOrSelected();
    // With the root selected Type stays empty from the memset, and the entry belongs to no
    // category.
    if (cat && cat != root) CategoryName(cat, item.Type, sizeof item.Type);
    char name[MAX_PATH];
    MLibSplitPath(item.Filename, nullptr, name);
    MLIB_COPY(item.Comment, name);
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(path, &fd);
    if (h != INVALID_HANDLE_VALUE) {
        FindClose(h);
        FILETIME local;
        FileTimeToLocalFileTime(&fd.ftLastWriteTime, &local);
        // File times are UTC while the list shows local time, hence the conversion first. If the
        // file isn't found the date stays zero.
        FileTimeToSystemTime(&local, &item.RecTime);
    }
    // Set to unknown beforehand, so a measurement that leaves the field alone shows as "-:--:--"
    // and not as a length of zero.
    item.Length = -1;
    MeasureItemLength(&item);
    return InsertMedia(&item, TRUE) == 0;
}

// Removes a row and its stored entry; running recordings are refused. With ask set, and only if
// the file exists, the user may have the file deleted too. Answering no keeps the file but still
// removes the entry, while a failed file deletion keeps both.
bool CMediaLibraryWnd::DeleteItem(int row, bool ask)
{
    MLIB_ITEM *it = RowItem(row);
    if (!it || (it->Status & MLIB_STATUS_RECORDING)) return false;
    if (ask && FileExists(it->Filename)) {
        char question[512], text[1024];
        LoadLibString(IDS_DELETE_QUESTION, question, sizeof question);
        snprintf(text, sizeof text, "%s\n\n%s", question, it->Filename);
        if (MessageBoxA(GetParent(list), text, "Media Library", MB_YESNO | MB_ICONQUESTION) ==
            IDYES) {
            // SHFileOperation expects a list of names ended by an empty one. The zeroed buffer
            // with two spare bytes supplies the second terminator.
            char from[MAX_PATH + 2] = {0};
            CopyText(from, MAX_PATH, it->Filename);
            SHFILEOPSTRUCTA op = {};
            op.hwnd = dialog;
            op.wFunc = FO_DELETE;
            op.pFrom = from;  // double-zero terminated
            op.fFlags = FOF_NOCONFIRMATION | FOF_SILENT | FOF_NOERRORUI;
            if (SHFileOperationA(&op) != 0 || op.fAnyOperationsAborted) return false;
        }
    }
    char key[32];
    // The key is built from the record, so this has to come before the record is freed.
    FormatItemKey(*it, key);
    store.DeleteSubKey(key);
    delete it;
    SetListItemParam(list, row, 0);
    ListView_DeleteItem(list, row);
    // Rows below the deleted one move up, and lastPlayed moves with them: with 5 played last,
    // deleting row 2 makes it 4. If the played row itself goes, nothing counts as played last.
    if (lastPlayed == row)
        lastPlayed = -1;
    else if (lastPlayed > row)
        --lastPlayed;
    return true;
}

void CMediaLibraryWnd::DeleteSelected()
{
    BusyCursor busy;
    int first = -1, from = -1;
    for (;;) {
        // After a deletion the next row takes over the same number, so the search goes on from the
        // same place. With rows 2 and 3 selected, deleting 2 turns 3 into 2, which the next pass
        // finds.
        int row = ListView_GetNextItem(list, from, LVNI_SELECTED);
        if (row < 0) break;
        if (DeleteItem(row, true)) {
            if (first < 0) first = row;
        } else {
            from = row;  // kept: look past it
        }
    }
    int n = ListView_GetItemCount(list);
    if (first >= 0 && n > 0) {
        // Selects the row that moved into the first gap, or the last row if the gap was at the
        // end.
        int sel = std::min(first, n - 1);
        ListView_SetItemState(list, sel, LVIS_SELECTED | LVIS_FOCUSED,
                              LVIS_SELECTED | LVIS_FOCUSED);
    }
    UpdateSelectionFeedback();
}

// Stores a record and shows it in the list. Returns 0 on success and 1 if storing or adding the
// row failed. The caller's item gets AssistIndex and, when a row is involved, LvIndex back.
int CMediaLibraryWnd::InsertMedia(MLIB_ITEM *item, BOOL isNew)
{
    MLIB_ITEM copy = *item;
    TerminateTexts(&copy);
    // Stored before any row exists, so a failure leaves the list unchanged. The AssistIndex in the
    // copy may be changed by this call, which is why it goes back to the caller.
    if (!StoreItem(&copy, isNew != FALSE)) return 1;
    item->AssistIndex = copy.AssistIndex;
    if (isNew) {
        int row = AddRow(copy, -1);
        if (row < 0) return 1;
        item->LvIndex = row;
        MLIB_ITEM *rowItem = RowItem(row);
        rowItem->LvIndex = row;
        // The row number is known only after the row was added, so the record is written a second
        // time, now under its existing key.
        StoreItem(rowItem, false);
        // The new row becomes the selection unless the user has several rows selected, which would
        // be disturbed.
        if (ListView_GetSelectedCount(list) < 2) {
            int sel = GetSelectedListItem(list);
            if (sel >= 0) ListView_SetItemState(list, sel, 0, LVIS_SELECTED | LVIS_FOCUSED);
            ListView_SetItemState(list, row, LVIS_SELECTED | LVIS_FOCUSED,
                                  LVIS_SELECTED | LVIS_FOCUSED);
        }
        return 0;
    }
    // An update looks for the row with the same key and replaces its record. Finding none still
    // counts as success, since the entry may belong to a category that isn't shown.
    int n = ListView_GetItemCount(list);
    for (int r = 0; r < n; ++r) {
        MLIB_ITEM *it = RowItem(r);
        if (it && SameKey(*it, copy)) {
            item->LvIndex = r;
            copy.LvIndex = r;
            AddRow(copy, r);
            ListView_RedrawItems(list, r, r);
            break;
        }
    }
    return 0;
}

// Removes the row of a recording in progress, leaving the file alone. Returns 0 if it was removed,
// and 1 if no such row is shown or the deletion failed.
int CMediaLibraryWnd::DeleteMediaInRec(const MLIB_ITEM *item)
{
    MLIB_ITEM key = *item;
    int n = ListView_GetItemCount(list);
    for (int r = 0; r < n; ++r) {
        MLIB_ITEM *it = RowItem(r);
        if (it && (it->Status & MLIB_STATUS_RECORDING) && SameKey(*it, key)) {
            // DeleteItem refuses rows with the recording flag, so the status is cleared first.
            it->Status = 0;
            return DeleteItem(r, false) ? 0 : 1;
        }
    }
    return 1;
}

// ---- editing

void CMediaLibraryWnd::BeginEditComment(int row)
{
    MLIB_ITEM *it = RowItem(row);
    if (!it) return;
    // There is one box for all rows, so an edit still open in another row is saved before the box
    // moves. This also resets editCommentRow, so the new row is set only afterwards.
    CommitEdits();
    RECT r;
    ListView_GetSubItemRect(list, row, COL_COMMENT, LVIR_BOUNDS, &r);
    MoveWindow(edit, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
    SetWindowTextA(edit, it->Comment);
    editCommentRow = row;
    ShowWindow(edit, SW_SHOW);
    SendMessageA(edit, EM_SETSEL, 0, -1);
    SetFocus(edit);
}

void CMediaLibraryWnd::BeginEditCategory(int row)
{
    MLIB_ITEM *it = RowItem(row);
    if (!it) return;
    CommitEdits();
    SendMessageA(combo, CB_RESETCONTENT, 0, 0);
    // The choices are read from the tree each time, so new and renamed categories appear without
    // further bookkeeping.
    for (HTREEITEM c = TreeView_GetChild(tree, root); c; c = TreeView_GetNextSibling(tree, c)) {
        char name[256];
        CategoryName(c, name, sizeof name);
        SendMessageA(combo, CB_ADDSTRING, 0, (LPARAM)name);
    }
    LRESULT sel = SendMessageA(combo, CB_FINDSTRING, (WPARAM)-1, (LPARAM)it->Type);
    SendMessageA(combo, CB_SETCURSEL, sel == CB_ERR ? 0 : sel, 0);
    RECT r;
    ListView_GetSubItemRect(list, row, COL_CATEGORY, LVIR_BOUNDS, &r);
    // For a combo box the height given here includes the dropped list, so 200 is not the height of
    // the visible field.
    MoveWindow(combo, r.left, r.top, r.right - r.left, 200, TRUE);
    editCategoryRow = row;
    ShowWindow(combo, SW_SHOW);
    SetFocus(combo);
    SendMessageA(combo, CB_SHOWDROPDOWN, TRUE, 0);
}

// Closes both boxes and copies their text into the row records and the visible cells. It writes
// nothing to the store. Anything that reorders, frees or reloads rows has to call it first,
// because the boxes remember only a row number; without an open edit it changes no record.
void CMediaLibraryWnd::CommitEdits()
{
    if (!list) return;
    ShowWindow(combo, SW_HIDE);
    ShowWindow(edit, SW_HIDE);
    char text[512];
    if (editCategoryRow >= 0) {
        MLIB_ITEM *it = RowItem(editCategoryRow);
        GetWindowTextA(combo, text, sizeof text);
        if (it) {
            MLIB_COPY(it->Type, text);  // bounded by the field, not by the box
            SetItemText(list, editCategoryRow, COL_CATEGORY, it->Type);
        }
        editCategoryRow = -1;
    }
    if (editCommentRow >= 0) {
        MLIB_ITEM *it = RowItem(editCommentRow);
        GetWindowTextA(edit, text, sizeof text);
        if (it) {
            MLIB_COPY(it->Comment, text);
            SetItemText(list, editCommentRow, COL_COMMENT, it->Comment);
        }
        editCommentRow = -1;
    }
}

// ---- categories

void CMediaLibraryWnd::CategoryName(HTREEITEM item, char *name, int size) const
{
    // Leaves an empty name if the tree doesn't fill the buffer.
    name[0] = 0;
    TVITEMA tv = {};
    tv.mask = TVIF_TEXT;
    tv.hItem = item;
    tv.pszText = name;
    tv.cchTextMax = size;
    SendMessageA(tree, TVM_GETITEMA, 0, (LPARAM)&tv);
}

// A menu opened on a tree item acts on that item, even when another one is selected; otherwise the
// selection counts.
HTREEITEM CMediaLibraryWnd::ContextOrSelected() const
{
    return contextItem ? contextItem : TreeView_GetSelection(tree);
}

// Compares without regard to case, so "News" and "news" count as one category. The item given as
// except is left out of the search.
bool CMediaLibraryWnd::CategoryExists(const char *name, HTREEITEM except)
{
    for (HTREEITEM c = TreeView_GetChild(tree, root); c; c = TreeView_GetNextSibling(tree, c)) {
        if (c == except) continue;
        char other[256];
        CategoryName(c, other, sizeof other);
        if (lstrcmpiA(other, name) == 0) return true;
    }
    return false;
}

// Adds a category under a free default name and opens its label for editing right away. Zeros are
// appended until the name is unused: a default of "New" becomes "New0", then "New00".
void CMediaLibraryWnd::NewCategory()
{
    char name[512];
    LoadLibString(IDS_NEW_CATEGORY, name, 256);
    while (CategoryExists(name, nullptr) && strlen(name) < 300) strcat(name, "0");
    // Gives up when the name would no longer fit the 256-byte buffers used for category names
    // elsewhere.
    if (strlen(name) >= 255) return;
    TVINSERTSTRUCTA ins = {};
    ins.hParent = root;
    ins.hInsertAfter = TVI_SORT;
    ins.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    ins.item.pszText = name;
    ins.item.iImage = IMG_CATEGORY;
    ins.item.iSelectedImage = IMG_CATEGORY_SEL;
    HTREEITEM item = (HTREEITEM)SendMessageA(tree, TVM_INSERTITEMA, 0, (LPARAM)&ins);
    TreeView_Expand(tree, root, TVE_EXPAND);
    SetFocus(tree);
    TreeView_EditLabel(tree, item);
}

// Changes the name in the stored entries, in the loaded rows and in the tree. Returns false
// without changing anything if the item is the root or the name is empty, too long or taken.
bool CMediaLibraryWnd::RenameCategory(HTREEITEM item, const char *newName)
{
    if (item == root || !newName || !newName[0] || strlen(newName) > 255) return false;
    // The item itself counts: a change of case alone is refused.
    if (CategoryExists(newName, nullptr)) return false;
    char oldName[256];
    CategoryName(item, oldName, sizeof oldName);
    char key[256];
    // Goes through the whole store, because entries of this category may not be in the list at the
    // moment.
    for (DWORD i = 0; store.EnumSubKey(i, key, sizeof key); ++i) {
        MLIB_ITEM it;
        if (LoadItem(key, &it, false) && strcmp(it.Type, oldName) == 0) {
            MLIB_COPY(it.Type, newName);
            StoreItem(&it, false);
        }
    }
    // The loaded rows need the new name as well: StoreAllItems writes them back later and would
    // otherwise restore the old one.
    int n = ListView_GetItemCount(list);
    for (int r = 0; r < n; ++r) {
        MLIB_ITEM *it = RowItem(r);
        if (it && strcmp(it->Type, oldName) == 0) {
            MLIB_COPY(it->Type, newName);
            UpdateRowTexts(r);
        }
    }
    TVITEMA tv = {};
    tv.mask = TVIF_TEXT;
    tv.hItem = item;
    tv.pszText = const_cast<char *>(newName);
    SendMessageA(tree, TVM_SETITEMA, 0, (LPARAM)&tv);
    TreeView_SortChildren(tree, root, FALSE);
    return true;
}

// Ends a drag: gives the selected rows the category under the point, which is in tree client
// coordinates. The root as target clears the category, and a point that hits no item changes
// nothing.
void CMediaLibraryWnd::MoveSelectedToCategory(POINT pt)
{
    TVHITTESTINFO hit = {};
    hit.pt = pt;
    HTREEITEM target = TreeView_HitTest(tree, &hit);
    if (!target) return;
    char name[256] = "";
    if (target != root) CategoryName(target, name, sizeof name);
    bool showingAll = TreeView_GetSelection(tree) == root;
    int n = 0;
    for (int r = ListView_GetNextItem(list, -1, LVNI_SELECTED); r >= 0;
         r = ListView_GetNextItem(list, r, LVNI_SELECTED)) {
        MLIB_ITEM *it = RowItem(r);
        if (!it) continue;
        MLIB_COPY(it->Type, name);
        // The high start value sorts the moved entries behind those already in the target, and n
        // keeps their order among themselves. Plain row numbers replace it once the target
        // category has been shown and stored.
        it->LvIndex = 0x40000000 + n++;
        StoreItem(it, false);
        if (showingAll) UpdateRowTexts(r);
    }
    // In a single category the moved rows no longer belong to the list. Each pass searches from
    // the start, because the deletion has shifted the rows.
    if (!showingAll) {
        for (int r; (r = ListView_GetNextItem(list, -1, LVNI_SELECTED)) >= 0;) {
            delete RowItem(r);
            SetListItemParam(list, r, 0);
            ListView_DeleteItem(list, r);
        }
        lastPlayed = -1;
        UpdateSelectionFeedback();
    }
}

// ---- commands

void CMediaLibraryWnd::PlayRelative(int step)
{
    int n = ListView_GetItemCount(list);
    if (n <= 0) return;  // nothing to play, and no modulo by zero
    // Adding n keeps the sum from going negative and wraps at both ends: with 5 rows, one back
    // from row 0 gives (0 + 5 - 1) % 5 = 4. If nothing was played yet, row 0 is taken for either
    // direction.
    int row = lastPlayed < 0 ? 0 : (lastPlayed + n + step) % n;
    lastPlayed = row;
    // Row -1 addresses all rows, so this clears the whole selection before one row is selected.
    ListView_SetItemState(list, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    ListView_SetItemState(list, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    ListView_EnsureVisible(list, row, FALSE);
    PlayItem(row);
}

void CMediaLibraryWnd::SelectRelative(int step)
{
    int n = ListView_GetItemCount(list);
    if (n <= 0) return;
    int sel = GetSelectedListItem(list);
    int row = sel < 0 ? (step > 0 ? 0 : std::max(0, n - 2)) : (sel + n + step) % n;
    ListView_SetItemState(list, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    ListView_SetItemState(list, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    ListView_EnsureVisible(list, row, FALSE);
}

// One entry point for toolbar, menus, keys and the hidden command window. Commands that act on a
// row take the current selection; category commands take ContextOrSelected.
void CMediaLibraryWnd::OnCommand(int id)
{
    HWND focus = GetFocus();
    switch (id) {
    case ID_PLAY: {
        int n = ListView_GetItemCount(list);
        int row = GetSelectedListItem(list);
        // Without a selection, play starts with the first row; an empty list does nothing.
        if (row < 0 && n > 0) row = 0;
        if (row < 0) break;
        lastPlayed = row;
        PlayItem(row);
        // Focus goes to the list only if it was already inside this visible window, so a play
        // command coming from elsewhere doesn't take it away from another window.
        if (focus && (focus == dialog || IsChild(dialog, focus)) && IsWindowVisible(dialog))
            SetFocus(list);
        break;
    }
    case ID_SAVEAS: SaveAsCopy(); break;
    case ID_DELETE:
        // The delete command means rows or a category, depending on which control has the focus;
        // with the focus anywhere else it does nothing.
        if (focus == list)
            DeleteSelected();
        else if (focus == tree)
            OnCommand(ID_DELETE_CATEGORY);
        break;
    case ID_EDIT_COMMENT: {
        int row = GetSelectedListItem(list);
        if (row >= 0) BeginEditComment(row);
        break;
    }
    case ID_PROPERTY: {
        MLIB_ITEM *it = RowItem(GetSelectedListItem(list));
        if (it && FileExists(it->Filename)) ShowFileProperties(dialog, it->Filename);
        break;
    }
    case ID_IMPORT: ImportFiles(); break;
    case ID_RENAME_CATEGORY: {
        HTREEITEM item = ContextOrSelected();
        if (item && item != root) {
            SetFocus(tree);
            TreeView_EditLabel(tree, item);
        }
        break;
    }
    case ID_DELETE_CATEGORY: {
        HTREEITEM item = ContextOrSelected();
        // Removes only the tree item. The entries keep their Type and can still be seen under the
        // root.
        if (item && item != root) TreeView_DeleteItem(tree, item);
        break;
    }
    case ID_NEW_CATEGORY: NewCategory(); break;
    case ID_OPEN_FOLDER: {
        MLIB_ITEM *it = RowItem(GetSelectedListItem(list));
        if (it && FileExists(it->Filename)) {
            char folder[MAX_PATH];
            MLibSplitPath(it->Filename, folder, nullptr);
            ShellExecuteA(dialog, nullptr, folder, nullptr, nullptr, SW_SHOW);
        }
        break;
    }
    case ID_EDIT_CATEGORY: {
        int row = GetSelectedListItem(list);
        if (row >= 0) BeginEditCategory(row);
        break;
    }
    case ID_EDIT_CANCEL:
        ShowWindow(edit, SW_HIDE);
        editCommentRow = -1;
        break;
    case ID_EDIT_OK: CommitEdits(); break;
    case ID_PLAY_NEXT: PlayRelative(1); break;
    case ID_PLAY_PREV: PlayRelative(-1); break;
    case ID_SELECT_PREV: SelectRelative(-1); break;
    case ID_SELECT_NEXT: SelectRelative(1); break;
    case ID_ENTER: {
        // Enter finishes a label edit if one is active, with FALSE meaning that the text is kept.
        // Otherwise it plays, provided the focus is in this window.
        HWND labelEdit = TreeView_GetEditControl(tree);
        if (labelEdit && focus == labelEdit)
            TreeView_EndEditLabelNow(tree, FALSE);
        else if (focus && (focus == dialog || IsChild(dialog, focus)))
            OnCommand(ID_PLAY);
        break;
    }
    case ID_CLOSE_VIEWER: {
        HWND viewer = FindWindowA("Halyard_VideoWindowClass", nullptr);
        // Posted, so this window doesn't wait for the other one to close.
        if (viewer) PostMessageA(viewer, WM_CLOSE, 0, 0);
        break;
    }
    case ID_UPDATE: {
        CommitEdits();
        HTREEITEM item = ContextOrSelected();
        StoreAllItems(item);
        char name[256] = "";
        if (item && item != root) CategoryName(item, name, sizeof name);
        Reload(name);
        break;
    }
    }
}

void CMediaLibraryWnd::ImportFiles()
{
    std::vector<char> buffer(5200, 0);
    OPENFILENAMEA ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = dialog;
    ofn.lpstrFilter =
        "Media file\0*.m2p;*.mp2;*.mpg;*.mpeg;*.avi;*.mpa;*.mpv;*.m2a;*.m2v\0*.*\0*.*\0";
    ofn.lpstrFile = buffer.data();
    ofn.nMaxFile = (DWORD)buffer.size();
    ofn.lpstrInitialDir = LastFolder[0] ? LastFolder : nullptr;
    ofn.lpstrTitle = "Import media files";
    ofn.Flags = OFN_ALLOWMULTISELECT | OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
    if (!GetOpenFileNameA(&ofn)) return;
    const char *first = buffer.data();
    // The dialog returns either one full path, or the folder followed by the separate file names,
    // each terminated, with an empty string at the end. An empty string right after the first one
    // therefore means that a single file was chosen.
    const char *next = first + strlen(first) + 1;
    if (!*next) {
        AddFile(first);
        MLibSplitPath(first, LastFolder, nullptr);
        return;
    }
    for (; *next; next += strlen(next) + 1) {
        char path[MAX_PATH];
        CopyText(path, sizeof path, first);
        // A combined path that doesn't fit is skipped and the remaining files still go in.
        if (AppendPath(path, next, sizeof path)) AddFile(path);
    }
    CopyText(LastFolder, sizeof LastFolder, first);
}

void CMediaLibraryWnd::SaveAsCopy()
{
    MLIB_ITEM *it = RowItem(GetSelectedListItem(list));
    if (!it || !FileExists(it->Filename)) return;
    char target[520] = {0};
    CopyText(target, sizeof target, it->Filename);
    OPENFILENAMEA ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = dialog;
    ofn.lpstrFilter = "Media file\0*.m2p;*.mpg;*.mpeg;*.avi\0*.*\0*.*\0";
    ofn.lpstrFile = target;
    ofn.nMaxFile = sizeof target;
    ofn.lpstrInitialDir = LastFolder[0] ? LastFolder : nullptr;
    ofn.lpstrTitle = "Save As...";
    ofn.Flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY;
    if (!GetSaveFileNameA(&ofn)) return;
    BusyCursor busy;
    // Both buffers are zeroed and two bytes larger than what is copied in, which gives the double
    // terminator the shell operation needs.
    char from[MAX_PATH + 2] = {0}, to[522] = {0};
    CopyText(from, MAX_PATH, it->Filename);
    CopyText(to, 520, target);
    SHFILEOPSTRUCTA op = {};
    op.hwnd = dialog;
    op.wFunc = FO_COPY;
    op.pFrom = from;
    op.pTo = to;
    SHFileOperationA(&op);
    MLibSplitPath(target, LastFolder, nullptr);
}

void CMediaLibraryWnd::OnDropFiles(HDROP drop)
{
    UINT count = DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        // One byte more than MAX_PATH, so a path that is too long shows up as length 260 and is
        // skipped, instead of being cut short without notice.
        char path[MAX_PATH + 1];
        if (!DragQueryFileA(drop, i, path, sizeof path) || strlen(path) >= MAX_PATH) continue;
        if (MLibHasExtension(path, "lnk")) {
            char target[MAX_PATH];
            // A shortcut that can't be resolved leaves the path as it is, so the .lnk file itself
            // is then offered to AddFile.
            if (ResolveShortcut(path, target, nullptr)) CopyText(path, sizeof path, target);
        }
        AddFile(path);
    }
    // Releases the memory Windows allocated for the drop; the handle is invalid after this.
    DragFinish(drop);
}

void CMediaLibraryWnd::ShowRowMenu()
{
    MLIB_ITEM *it = RowItem(GetSelectedListItem(list));
    bool exists = it && FileExists(it->Filename),
         recording = it && (it->Status & MLIB_STATUS_RECORDING);
    HMENU menu = GetSubMenu(popup, 0);
    EnableMenuItem(menu, ID_PLAY, (it && (exists || recording)) ? MF_ENABLED : MF_GRAYED);
    EnableMenuItem(menu, ID_SAVEAS, exists ? MF_ENABLED : MF_GRAYED);
    EnableMenuItem(menu, ID_DELETE, (it && !recording) ? MF_ENABLED : MF_GRAYED);
    EnableMenuItem(menu, ID_PROPERTY, exists ? MF_ENABLED : MF_GRAYED);
    POINT pt;
    GetCursorPos(&pt);
    int cmd = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, pt.x, pt.y, 0, dialog, nullptr);
    // With TPM_RETURNCMD the choice comes back here instead of as WM_COMMAND, and 0 means none.
    // Delete bypasses OnCommand, because its meaning there depends on the focus.
    if (cmd == ID_DELETE) {
        SetFocus(list);
        DeleteSelected();
    } else if (cmd) {
        OnCommand(cmd);
    }
}

void CMediaLibraryWnd::ShowTreeMenu()
{
    POINT pt, client;
    GetCursorPos(&pt);
    client = pt;
    ScreenToClient(tree, &client);
    TVHITTESTINFO hit = {};
    hit.pt = client;
    HTREEITEM item = TreeView_HitTest(tree, &hit);
    if (!item) return;
    // Valid only while the menu and its command run. It is reset at the end, so later commands go
    // back to the selected category.
    contextItem = item;
    HMENU menu = GetSubMenu(popup, 1);
    EnableMenuItem(menu, ID_RENAME_CATEGORY, item == root ? MF_GRAYED : MF_ENABLED);
    EnableMenuItem(menu, ID_DELETE_CATEGORY, item == root ? MF_GRAYED : MF_ENABLED);
    int cmd = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, pt.x, pt.y, 0, dialog, nullptr);
    if (cmd) OnCommand(cmd);
    contextItem = nullptr;
}

// ---- notifications

LRESULT CMediaLibraryWnd::OnNotify(NMHDR *nm)
{
    if (nm->hwndFrom == list || nm->hwndFrom == ListView_GetHeader(list)) return OnListNotify(nm);
    if (nm->hwndFrom == tree) return OnTreeNotify(nm);
    if (nm->code == TTN_GETDISPINFOA) {
        NMTTDISPINFOA *tip = reinterpret_cast<NMTTDISPINFOA *>(nm);
        static const struct {
            UINT cmd, text;
        } kTips[] = {{ID_PLAY, IDS_PLAY},     {ID_SAVEAS, IDS_SAVEAS},
                     {ID_DELETE, IDS_DELETE}, {ID_PROPERTY, IDS_PROPERTY},
                     {ID_IMPORT, IDS_IMPORT}, {ID_OPEN_FOLDER, IDS_OPENFOLDER}};
        for (const auto &t : kTips)
            if (t.cmd == nm->idFrom) {
                // With a module handle and a resource number in place of a text pointer, the
                // tooltip loads the string itself.
                tip->hinst = MLibInstance;
                tip->lpszText = MAKEINTRESOURCEA(t.text);
            }
    }
    return 0;
}

LRESULT CMediaLibraryWnd::OnListNotify(NMHDR *nm)
{
    switch (nm->code) {
    case LVN_COLUMNCLICK: {
        CommitEdits();
        int col = reinterpret_cast<NMLISTVIEW *>(nm)->iSubItem;
        // A click on the column already sorted by reverses the direction; another column starts
        // ascending.
        SortBy(col, col == sortColumn ? !sortDescending : false);
        return 0;
    }
    case LVN_ITEMCHANGED: {
        NMLISTVIEW *lv = reinterpret_cast<NMLISTVIEW *>(nm);
        // This notification comes for many kinds of change; the XOR lets through only those where
        // the selected or focused bit really flipped.
        if ((lv->uChanged & LVIF_STATE) &&
            ((lv->uNewState ^ lv->uOldState) & (LVIS_SELECTED | LVIS_FOCUSED)))
            UpdateSelectionFeedback();
        return 0;
    }
    case LVN_BEGINDRAG:
    case LVN_BEGINRDRAG:
        CommitEdits();
        BeginItemDrag(this);
        return 0;
    case LVN_ITEMACTIVATE:
        if (reinterpret_cast<NMITEMACTIVATE *>(nm)->iItem >= 0) OnCommand(ID_PLAY);
        return 0;
    case NM_CLICK: {
        // A click anywhere in the list ends the open edit before a new one may start in the
        // comment column.
        CommitEdits();
        NMITEMACTIVATE *ia = reinterpret_cast<NMITEMACTIVATE *>(nm);
        LVHITTESTINFO hit = {};
        hit.pt = ia->ptAction;
        if (ListView_SubItemHitTest(list, &hit) >= 0 && hit.iSubItem == COL_COMMENT)
            BeginEditComment(hit.iItem);
        return 0;
    }
    case NM_RCLICK:
        CommitEdits();
        if (GetSelectedListItem(list) >= 0) ShowRowMenu();
        return 0;
    }
    // Resizing or clicking a header would leave an open box in the wrong place, so it is committed
    // first.
    if (nm->code == HDN_ITEMCLICKA || nm->code == HDN_ITEMCLICKW || nm->code == HDN_BEGINTRACKA ||
        nm->code == HDN_BEGINTRACKW)
        CommitEdits();
    return 0;
}

LRESULT CMediaLibraryWnd::OnTreeNotify(NMHDR *nm)
{
    switch (nm->code) {
    case TVN_SELCHANGEDA:
    case TVN_SELCHANGEDW: {
        if (creating) return 0;
        NMTREEVIEWA *tv = reinterpret_cast<NMTREEVIEWA *>(nm);
        CommitEdits();
        // The rows still on display belong to the previous selection, so they are stored under
        // that one before the new category is loaded. Without a previous item they are treated as
        // the full list, which leaves LvIndex untouched.
        if (tv->itemOld.hItem)
            StoreAllItems(tv->itemOld.hItem);
        else
            StoreAllItems(root);
        char name[256] = "";
        if (tv->itemNew.hItem && tv->itemNew.hItem != root)
            CategoryName(tv->itemNew.hItem, name, sizeof name);
        Reload(name);
        return 0;
    }
    case TVN_ITEMEXPANDINGA:
    case TVN_ITEMEXPANDINGW: {
        NMTREEVIEWA *tv = reinterpret_cast<NMTREEVIEWA *>(nm);
        // TRUE forbids the change, so the root stays expanded.
        return tv->itemNew.hItem == root && (tv->action & TVE_COLLAPSE) ? TRUE : FALSE;
    }
    case TVN_BEGINLABELEDITA:
    case TVN_BEGINLABELEDITW:
        // TRUE cancels the edit: the root's label is fixed.
        return reinterpret_cast<NMTVDISPINFOA *>(nm)->item.hItem == root ? TRUE : FALSE;
    case TVN_ENDLABELEDITA: {
        NMTVDISPINFOA *di = reinterpret_cast<NMTVDISPINFOA *>(nm);
        // A null text means the user cancelled the edit.
        if (di->item.pszText) RenameCategory(di->item.hItem, di->item.pszText);
        return FALSE;  // the text was set here when accepted
    }
    case TVN_ENDLABELEDITW: {
        NMTVDISPINFOW *di = reinterpret_cast<NMTVDISPINFOW *>(nm);
        if (di->item.pszText) {
            char name[512];
            // The tree may send the wide form of the notification, while names are handled as ANSI
            // text everywhere else in the class.
            WideCharToMultiByte(CP_ACP, 0, di->item.pszText, -1, name, sizeof name, nullptr,
                                nullptr);
            RenameCategory(di->item.hItem, name);
        }
        return FALSE;
    }
    case NM_RCLICK: ShowTreeMenu(); return TRUE;
    }
    return 0;
}
