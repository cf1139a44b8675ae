/*
 * Runs the settings dialog: it fills a tree with pages, shows the page of the selected row in the
 * frame and routes commands. SetPages must come before OnInitDialog, which copies the table into
 * nodes and inserts the rows; each tree item carries a pointer to its node. Selecting a row, by
 * the user or through SelectNode, comes back as a notification to OnSelChanged, the place where
 * pages are prepared, created and swapped. shownPage and shownWindow then steer the caption bar,
 * the buttons and the forwarding of commands. OK and Cancel go to every page window before the
 * dialog ends.
 */
#include "SettingsTree.h"

#include <cstdlib>
#include <vector>

namespace {

constexpr UINT kTree = 1021;
constexpr UINT kCaptionBar = 1245;
constexpr UINT kPageFrame = 1246;
constexpr UINT kDefaultButton = 1314;
constexpr UINT kRestoreButton = 1044;
constexpr UINT kIconId = 117;
constexpr UINT kStrToHardwareMode = 1401;
constexpr UINT kStrToSoftwareMode = 1400;
constexpr UINT kCmdSettingsClosed = 40103;
constexpr UINT kCmdShownPageWindow = 40104;
constexpr int kTimeShiftingNode = 13;

constexpr COLORREF kBackColour = RGB(128, 128, 128);
constexpr COLORREF kTextColour = RGB(255, 254, 245);
constexpr COLORREF kLineColour = RGB(178, 175, 168);

// Parent row of each row (-1: the tree's root).
constexpr int kParentNode[kSettingsNodeCount] = {
    -1, 0, 0, 2, 2, 2, 2, 6, 6, 6, 2, 10, 2, 0, 0, 14, 15, 15, 14, 18, 19, 19, 0, 14, 0, 0, 0, 0,
};

// Commands that pick a row of the tree.
struct NodeCommand {
    UINT id;
    int node;
};
// Several commands may lead to one row: 1243 and 1282 both pick row 1. OnCommand searches this
// table first, so an id listed here never reaches the later stages.
constexpr NodeCommand kNodeCommands[] = {
    {1242, 16}, {1243, 1}, {1282, 1}, {1244, 3}, {1247, 4}, {1248, 5},
    {1249, 6},  {1250, 10}, {40207, 19}, {40208, 20}, {40209, 21},
};
// Commands forwarded to the page shown.
constexpr UINT kPageCommands[] = {1044, 1231, 1232, 1261, 1270, 1314};

// Kept as a variable because parentItem holds an address: the top row points here, and the other
// rows point at their parent's item.
const HTREEITEM treeRoot = TVI_ROOT;

}  // namespace

// Returns a reference so that callers can assign through it. It starts as null and outlives the
// dialog object; OnInitDialog only compares the pointer with its rows and does not call through
// it.
CSettingsPage *&LastSettingsPage()
{
    static CSettingsPage *last = nullptr;
    return last;
}

// Only stores the table. OnInitDialog reads it, so a call while the dialog is open has no effect
// until the next opening.
void CSettingsTreeDialog::SetPages(const PageTable &pages)
{
    for (int i = 0; i < kSettingsNodeCount; ++i) pageTable[i] = pages[i];
}

void CSettingsTreeDialog::OnInitDialog()
{
    cardSettingsChanged = 0;
    for (int i = 0; i < kSettingsNodeCount; ++i) {
        SettingsTreeNode &node = nodes[i];
        node.enabled = 1;
        node.spare = 0;
        node.item = nullptr;
        // The address is taken now and read at insertion, when the parent's item is filled in.
        // This works because every row's parent has a smaller index in kParentNode; a new row must
        // keep that order.
        node.parentItem = kParentNode[i] < 0 ? &treeRoot : &nodes[kParentNode[i]].item;
        node.insertAfter = kParentNode[i] < 0 ? TVI_ROOT : TVI_LAST;
        node.page = pageTable[i];
    }
    nodes[kSettingsNodeCount] = SettingsTreeNode{};
    shownWindow = nullptr;
    shownPage = nullptr;

    char title[256] = "";
    LoadStringA(instance, kStrProductName, title, sizeof title);
    SetWindowTextA(hwnd, title);
    HICON icon = static_cast<HICON>(
        LoadImageA(instance, MAKEINTRESOURCEA(kIconId), IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR));
    if (icon) SendMessageA(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));

    tree = GetDlgItem(hwnd, kTree);
    TreeView_SetBkColor(tree, kBackColour);
    TreeView_SetTextColor(tree, kTextColour);
    TreeView_SetLineColor(tree, kLineColour);
    if (PRIMARYLANGID(GetUserDefaultLangID()) == LANG_JAPANESE)
        TreeView_SetItemHeight(tree, TreeView_GetItemHeight(tree) + 2);

    for (int i = 0; i < kSettingsNodeCount; ++i) {
        SettingsTreeNode &node = nodes[i];
        // A skipped row takes its whole branch with it: if row 18 has no visible page, row 19 is
        // skipped, and so are 20 and 21 below it.
        bool parentShown = kParentNode[i] < 0 || nodes[kParentNode[i]].item != nullptr;
        if (!parentShown || !node.page || !node.page->IsVisible()) continue;
        std::string label = node.page->GetTreeLabel() ? node.page->GetTreeLabel() : "";
        // A page without a label of its own is listed under the caption of its dialog template.
        if (label.empty()) label = LoadDialogCaption(instance, node.page->TemplateId());
        TVINSERTSTRUCTA insert{};
        insert.hParent = *node.parentItem;
        insert.hInsertAfter = TVI_LAST;  // appended after the earlier siblings either way
        insert.item.mask = TVIF_TEXT | TVIF_PARAM;
        insert.item.pszText = const_cast<char *>(label.c_str());
        // OnSelChanged gets the node back from this value, so nodes must not move while the tree
        // exists.
        insert.item.lParam = reinterpret_cast<LPARAM>(&node);
        node.item = reinterpret_cast<HTREEITEM>(
            SendMessageA(tree, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&insert)));
        // Making a row visible expands its parents, so the tree starts fully opened.
        if (node.item) TreeView_EnsureVisible(tree, node.item);
    }

    auto indexOf = [this](CSettingsPage *page) {
        if (!page) return -1;
        for (int i = 0; i < kSettingsNodeCount; ++i)
            if (nodes[i].page == page && nodes[i].item) return i;
        return -1;
    };
    // The requested page wins, then the page shown last, then row 0. The last page is tried only
    // when nothing was requested: a requested page without a row leads straight to row 0.
    int chosen = indexOf(requestedPage);
    if (chosen < 0 && !requestedPage) chosen = indexOf(LastSettingsPage());
    if (chosen < 0) chosen = 0;
    // The request counts for one opening only.
    requestedPage = nullptr;
    // A page that is not ready would need Prepare during opening, so the dialog starts on row 13
    // instead.
    if (nodes[chosen].page && !nodes[chosen].page->IsReady()) chosen = kTimeShiftingNode;
    SelectNode(chosen);
}

// Rows that were never inserted, and indexes out of range, are ignored, so callers may pass any
// row number.
void CSettingsTreeDialog::SelectNode(int index)
{
    if (index < 0 || index >= kSettingsNodeCount || !nodes[index].item) return;
    TreeView_SelectItem(tree, nodes[index].item);
    TreeView_EnsureVisible(tree, nodes[index].item);
}

void CSettingsTreeDialog::OnDestroy()
{
    // Posted, not sent, so the parent does not handle the closing in the middle of this window's
    // destruction.
    PostMessageA(parent, WM_COMMAND, kCmdSettingsClosed, 0);
    shownWindow = nullptr;
    shownPage = nullptr;
    tree = nullptr;
}

void CSettingsTreeDialog::OnNotify(UINT controlId, NMHDR *header)
{
    if (controlId != kTree) return;
    NMTREEVIEWA *change = reinterpret_cast<NMTREEVIEWA *>(header);
    switch (header->code) {
    case TVN_ITEMEXPANDINGA:
    case TVN_ITEMEXPANDINGW: {
        // The top row cannot be collapsed, because that would hide the whole tree.
        bool refuse = (change->action & TVE_COLLAPSE) && change->itemNew.hItem == nodes[0].item;
        // A dialog procedure hands a notification's result back through DWLP_MSGRESULT; TRUE
        // forbids the change.
        SetWindowLongPtrA(hwnd, DWLP_MSGRESULT, refuse ? TRUE : FALSE);
        break;
    }
    case TVN_SELCHANGEDA:
    case TVN_SELCHANGEDW:
        OnSelChanged(change);
        break;
    default:
        break;
    }
}

// Swaps the shown page. All checks that can refuse come first, so shownPage, shownWindow and the
// last page change only once the new page is accepted.
void CSettingsTreeDialog::OnSelChanged(NMTREEVIEWA *change)
{
    TVITEMA query{};
    query.mask = TVIF_PARAM;
    query.hItem = change->itemNew.hItem;
    if (!query.hItem || !TreeView_GetItem(tree, &query)) return;
    SettingsTreeNode *node = reinterpret_cast<SettingsTreeNode *>(query.lParam);
    if (!node || !node->page) return;
    CSettingsPage *page = node->page;
    // Also ends the nested call that arises when a failed Prepare puts the selection back on the
    // shown page.
    if (page == shownPage) return;

    if (!page->IsReady()) {
        HCURSOR previous = SetCursor(LoadCursorA(nullptr, IDC_WAIT));
        // The shown page releases before the new one prepares; the order matters when both need
        // the same resource.
        if (shownPage) shownPage->Release();
        bool prepared = page->Prepare();
        SetCursor(previous);
        if (!prepared) {
            // The old page stays shown: put the tree's selection back on it.
            for (int i = 0; i < kSettingsNodeCount; ++i)
                if (shownPage && nodes[i].page == shownPage && nodes[i].item) {
                    TreeView_SelectItem(tree, nodes[i].item);
                    break;
                }
            return;
        }
    }

    if (shownWindow) ShowWindow(shownWindow, SW_HIDE);
    // A page's window is created on its first selection and afterwards only hidden and shown, so
    // its controls keep their contents between visits.
    HWND window = page->Window();
    if (!window) {
        window = page->ShowModeless(instance, hwnd, 0);
        if (window) {
            MakeSettingsChild(window);
            SetParent(window, hwnd);
            RECT frame;
            GetWindowRect(GetDlgItem(hwnd, kPageFrame), &frame);
            // The rectangle is mapped as two points, from screen to dialog coordinates, which
            // SetWindowPos expects for a child window.
            MapWindowPoints(nullptr, hwnd, reinterpret_cast<POINT *>(&frame), 2);
            // Leaves a border of 2 pixels on each side: a frame of 300 by 200 gives a page of 296
            // by 196.
            SetWindowPos(window, HWND_TOP, frame.left + 2, frame.top + 2,
                         frame.right - frame.left - 4, frame.bottom - frame.top - 4,
                         SWP_NOACTIVATE);
        }
    }
    LastSettingsPage() = page;
    shownPage = page;
    shownWindow = window;
    if (window) ShowWindow(window, SW_SHOW);
    SetFocus(tree);
    // The caption shows the selected row's text and the page's note, so it is redrawn only after
    // shownPage has been set.
    InvalidateRect(GetDlgItem(hwnd, kCaptionBar), nullptr, TRUE);
    UpdateButtons(page);
}

void CSettingsTreeDialog::UpdateButtons(CSettingsPage *page)
{
    auto offer = [this](UINT id, bool on) {
        HWND button = GetDlgItem(hwnd, id);
        ShowWindow(button, on ? SW_SHOW : SW_HIDE);
        EnableWindow(button, on);
    };
    offer(kDefaultButton, page->HasDefaultButton() != 0);
    offer(kRestoreButton, page->HasRestoreButton() != 0);
    HWND mode = GetDlgItem(hwnd, kCmdModeChange);
    ShowWindow(mode, SW_SHOW);
    // An unset callback counts as no. The button then stays visible but disabled, and keeps the
    // text it had.
    bool canChange = canChangeMode && canChangeMode();
    EnableWindow(mode, canChange);
    if (canChange) {
        char text[128] = "";
        bool avi = savedModeIsAvi && savedModeIsAvi();
        LoadStringA(instance, avi ? kStrToHardwareMode : kStrToSoftwareMode, text, sizeof text);
        SetWindowTextA(mode, text);
    }
}

// Gives an empty string for a null item or a failed query; longer texts are cut to 255 characters.
std::string CSettingsTreeDialog::ItemText(HTREEITEM item) const
{
    char text[256] = "";
    TVITEMA query{};
    query.mask = TVIF_TEXT;
    query.hItem = item;
    query.pszText = text;
    query.cchTextMax = sizeof text;
    if (!item || !TreeView_GetItem(tree, &query)) return "";
    return text;
}

void CSettingsTreeDialog::OnDrawItem(UINT controlId, DRAWITEMSTRUCT *item)
{
    if (controlId != kCaptionBar) return;
    HDC dc = item->hDC;
    RECT rect = item->rcItem;
    HBRUSH back = CreateSolidBrush(kBackColour);
    FillRect(dc, &rect, back);
    DeleteObject(back);

    // OnDestroy clears tree, so a late paint draws no row text.
    std::string text = tree ? ItemText(TreeView_GetSelection(tree)) : "";
    const char *note = shownPage ? shownPage->GetNote() : nullptr;
    if (note && *note) text += std::string(" ") + note;

    LOGFONTA logFont{};
    HFONT controlFont = reinterpret_cast<HFONT>(SendMessageA(item->hwndItem, WM_GETFONT, 0, 0));
    if (!controlFont) controlFont = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    GetObjectA(controlFont, sizeof logFont, &logFont);
    logFont.lfWeight = FW_BOLD;
    // The height may be negative (character height) or positive (cell height); the sign decides
    // the direction, so the font grows by 2 either way.
    logFont.lfHeight += logFont.lfHeight < 0 ? -2 : 2;
    HFONT font = CreateFontIndirectA(&logFont);
    HGDIOBJ oldFont = SelectObject(dc, font);
    HBRUSH brush = CreateSolidBrush(kTextColour);
    HPEN pen = CreatePen(PS_SOLID, 1, kTextColour);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    SetTextColor(dc, kTextColour);
    SetBkMode(dc, TRANSPARENT);

    // The marker scales with the font. For a height of -14, k is 4: the triangle is 10 wide and 8
    // high, its tip 5 to the right of x, and the text starts at x + 17.
    int k = std::abs(int(logFont.lfHeight)) * 3 / 10;
    int x = rect.left + 10;
    int m = (rect.top + rect.bottom) / 2;
    POINT marker[3] = {{x, m - k}, {x + 5 * k / 2, m - k}, {x + 5 * k / 4, m + k}};
    Polygon(dc, marker, 3);
    RECT textRect = rect;
    textRect.left = x + 5 * k / 2 + 7;
    // DT_NOPREFIX draws an ampersand in a label as it is instead of underlining the next letter.
    DrawTextA(dc, text.c_str(), -1, &textRect, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);

    // The old objects go back first, since GDI objects must not be deleted while selected into a
    // device context.
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldFont);
    DeleteObject(pen);
    DeleteObject(brush);
    DeleteObject(font);
}

// Works in three stages: commands that pick a row, commands for the shown page alone, then the
// dialog's own.
void CSettingsTreeDialog::OnCommand(UINT id, UINT)
{
    for (const NodeCommand &command : kNodeCommands)
        if (command.id == id) {
            SelectNode(command.node);
            return;
        }
    for (UINT forwarded : kPageCommands)
        if (forwarded == id) {
            if (shownWindow) SendMessageA(shownWindow, WM_COMMAND, id, 0);
            return;
        }
    // Every page that has a window, once each.
    auto createdPages = [this] {
        std::vector<HWND> windows;
        for (int i = 0; i < kSettingsNodeCount; ++i) {
            HWND window = nodes[i].page ? nodes[i].page->Window() : nullptr;
            // One page may stand in several rows; without this check it would receive the same
            // command more than once.
            bool seen = false;
            for (HWND w : windows) seen = seen || w == window;
            if (window && !seen) windows.push_back(window);
        }
        return windows;
    };
    switch (id) {
    case IDCANCEL:
        // Esc and the close box take the same path as the Cancel button, so the pages hear of it
        // too.
        SendMessageA(hwnd, WM_COMMAND, kCmdSettingsCancel, 0);
        break;
    case kCmdSettingsUpdate:
        // Applies the pages' values as OK does, but without End, so the dialog stays open.
        for (HWND window : createdPages()) SendMessageA(window, WM_COMMAND, kCmdSettingsOk, 0);
        break;
    case kCmdSettingsOk:
    case kCmdSettingsCancel: {
        if (sheet && sheet->Window() && IsChild(hwnd, sheet->Window())) {
            HWND sheetWindow = sheet->Window();
            SendMessageA(sheetWindow, WM_COMMAND, IDOK, 0);
            // A modal dialog must be ended with EndDialog, a modeless one destroyed.
            if (sheet->IsModal()) EndDialog(sheetWindow, 0);
            else DestroyWindow(sheetWindow);
            sheet = nullptr;
        }
        // The list is complete before the first message goes out, so a page that destroys its
        // window does not disturb the loop.
        for (HWND window : createdPages()) SendMessageA(window, WM_COMMAND, id, 0);
        End(0);
        break;
    }
    case kCmdShownPageWindow:
        // The sender gets the window handle as the result of its SendMessage.
        SetWindowLongPtrA(hwnd, DWLP_MSGRESULT, reinterpret_cast<LONG_PTR>(shownWindow));
        break;
    case 40109:
    case 40154:
        PostMessageA(parent, WM_COMMAND, id, 0);
        break;
    default:
        break;
    }
}
