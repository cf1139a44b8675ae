#include "SettingsDialog.h"

#include "AppState.h"
#include "PanelHost.h"

#include <cstdio>
#include <cstring>

CSettingsTreeDialog SettingsDialog;

namespace {
const int kTree = 1021, kCaptionBar = 1245, kFrame = 1246, kDefault = 1314, kRestore = 1044,
          kModeChange = 1315, kOk = 1240, kCancel = 1241, kUpdate = 1003;
const int kSkinCombos[3] = {1364, 1365, 1366};
}  // namespace

std::string LoadDialogCaption(HINSTANCE instance, WORD templateId)
{
    HRSRC resource = FindResourceA(instance, MAKEINTRESOURCEA(templateId), MAKEINTRESOURCEA(5));
    if (!resource) return "";
    HGLOBAL loaded = LoadResource(instance, resource);
    const WORD *words = loaded ? static_cast<const WORD *>(LockResource(loaded)) : nullptr;
    DWORD size = SizeofResource(instance, resource);
    if (!words || size < 32) return "";
    // The caption follows the empty menu and class words: word 15 of an extended template
    // (0xFFFF in its second word), word 11 of a plain one.
    size_t at = words[1] == 0xFFFF ? 15 : 11;
    if ((at + 1) * 2 > size) return "";
    const wchar_t *caption = reinterpret_cast<const wchar_t *>(words + at);
    size_t room = size / 2 - at, length = 0;
    while (length < room && caption[length]) ++length;
    char text[512] = "";
    WideCharToMultiByte(CP_ACP, 0, caption, int(length), text, sizeof text - 1, nullptr, nullptr);
    return text;
}

void MakeChildPage(HWND page)
{
    LONG_PTR style = GetWindowLongPtrA(page, GWL_STYLE);
    style &= ~LONG_PTR(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME);
    style &= 0x3F33FB7F;
    style |= WS_CHILD | DS_CONTROL;
    SetWindowLongPtrA(page, GWL_STYLE, style);
    LONG_PTR exStyle = GetWindowLongPtrA(page, GWL_EXSTYLE);
    exStyle &= ~LONG_PTR(WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE);
    SetWindowLongPtrA(page, GWL_EXSTYLE, exStyle | WS_EX_CONTROLPARENT);
}

// ---------------------------------------------------------------------------------------------

void CPanelDesignPage::OnInitDialog()
{
    std::vector<std::string> names = SkinFolderNames(100);
    if (names.empty()) names.push_back("Default");
    for (int combo : kSkinCombos) {
        HWND box = GetDlgItem(hwnd, combo);
        SendMessageA(box, CB_RESETCONTENT, 0, 0);
        for (const std::string &name : names)
            SendMessageA(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    }
    UpdateControls();
}

void CPanelDesignPage::UpdateControls()
{
    for (int i = 0; i < 3; ++i) {
        HWND box = GetDlgItem(hwnd, kSkinCombos[i]);
        std::string stored = StoredSkinName(i);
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
        if (name[0]) StoreSkinName(i, name);
    }
}

void CPanelDesignPage::OnCommand(UINT id, UINT)
{
    if (id == kRestore) UpdateControls();
}

// ---------------------------------------------------------------------------------------------

CSettingsTreeDialog::CSettingsTreeDialog() : CBaseDlg(329) {}

void CSettingsTreeDialog::OnInitDialog()
{
    SetWindowTextA(hwnd, App.caption);
    HWND tree = GetDlgItem(hwnd, kTree);
    TreeView_SetBkColor(tree, RGB(128, 128, 128));
    TreeView_SetTextColor(tree, RGB(255, 254, 245));
    nodes_ = {{-1, &about}, {0, &panelDesign}, {0, &recording}, {0, &timeShift}};
    for (size_t i = 0; i < nodes_.size(); ++i) {
        SettingsTreeNode &node = nodes_[i];
        node.item = nullptr;
        bool parentShown = node.parent < 0 || nodes_[size_t(node.parent)].item;
        if (!parentShown || !node.page->IsVisible()) continue;
        std::string label = node.page->GetTreeLabel();
        if (label.empty()) label = LoadDialogCaption(instance, node.page->TemplateId());
        TVINSERTSTRUCTA insert{};
        insert.hParent = node.parent < 0 ? TVI_ROOT : nodes_[size_t(node.parent)].item;
        insert.hInsertAfter = TVI_LAST;
        insert.item.mask = TVIF_TEXT | TVIF_PARAM;
        insert.item.pszText = const_cast<char *>(label.c_str());
        insert.item.lParam = LPARAM(i);
        node.item = reinterpret_cast<HTREEITEM>(
            SendMessageA(tree, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&insert)));
        if (node.item) TreeView_EnsureVisible(tree, node.item);
    }
    int chosen = 0;
    for (size_t i = 0; i < nodes_.size(); ++i)
        if (requestedPage && nodes_[i].page == requestedPage && nodes_[i].item) chosen = int(i);
    requestedPage = nullptr;
    EnableWindow(GetDlgItem(hwnd, kModeChange), FALSE);  // mode switching comes from the viewer
    SelectNode(chosen);
}

void CSettingsTreeDialog::SelectNode(int index)
{
    if (index < 0 || index >= int(nodes_.size()) || !nodes_[size_t(index)].item) return;
    HWND tree = GetDlgItem(hwnd, kTree);
    if (TreeView_GetSelection(tree) == nodes_[size_t(index)].item)
        ShowPage(nodes_[size_t(index)].page);
    else
        TreeView_SelectItem(tree, nodes_[size_t(index)].item);
}

void CSettingsTreeDialog::ShowPage(CSettingsPage *page)
{
    if (!page) return;
    if (!page->IsReady()) {
        if (shown_) shown_->Release();
        if (!page->Prepare()) return;
    }
    if (shown_ && shown_ != page && shown_->Window()) ShowWindow(shown_->Window(), SW_HIDE);
    if (!page->Window()) {
        HWND window = page->ShowModeless(instance, hwnd, 0);
        if (!window) return;
        MakeChildPage(window);
        SetParent(window, hwnd);
        RECT frame;
        GetWindowRect(GetDlgItem(hwnd, kFrame), &frame);
        MapWindowPoints(nullptr, hwnd, reinterpret_cast<POINT *>(&frame), 2);
        InflateRect(&frame, -2, -2);
        SetWindowPos(window, HWND_TOP, frame.left, frame.top, frame.right - frame.left,
                     frame.bottom - frame.top, SWP_FRAMECHANGED);
    }
    shown_ = page;
    ShowWindow(page->Window(), SW_SHOW);
    SetFocus(GetDlgItem(hwnd, kTree));
    InvalidateRect(GetDlgItem(hwnd, kCaptionBar), nullptr, TRUE);
    for (int id : {kDefault, kRestore}) {
        bool can = id == kDefault ? page->HasDefaultButton() : page->HasRestoreButton();
        ShowWindow(GetDlgItem(hwnd, id), can ? SW_SHOW : SW_HIDE);
        EnableWindow(GetDlgItem(hwnd, id), can);
    }
}

void CSettingsTreeDialog::SendToPages(UINT command)
{
    for (const SettingsTreeNode &node : nodes_)
        if (node.page->Window()) SendMessageA(node.page->Window(), WM_COMMAND, command, 0);
}

void CSettingsTreeDialog::OnCommand(UINT id, UINT)
{
    switch (id) {
    case IDCANCEL: SendMessageA(hwnd, WM_COMMAND, kCancel, 0); break;
    case kUpdate: SendToPages(kOk); break;
    case kRestore:
    case kDefault:
        if (shown_ && shown_->Window()) SendMessageA(shown_->Window(), WM_COMMAND, id, 0);
        break;
    case kOk:
        // Every opened page's edits are checked first; a refused one is shown and nothing
        // is applied.
        for (size_t i = 0; i < nodes_.size(); ++i) {
            auto *page = dynamic_cast<CSheetPage *>(nodes_[i].page);
            if (!page || !page->Window() || page->Validate()) continue;
            SelectNode(int(i));
            return;
        }
        SendToPages(id);
        End(0);
        break;
    case kCancel:
        SendToPages(id);
        End(0);
        break;
    default: break;
    }
}

void CSettingsTreeDialog::OnDestroy()
{
    shown_ = nullptr;
    if (parent) PostMessageA(parent, WM_COMMAND, 40103, 0);
}

void CSettingsTreeDialog::OnNotify(UINT controlId, NMHDR *header)
{
    if (controlId != UINT(kTree) || !header) return;
    if (header->code == TVN_ITEMEXPANDINGA || header->code == TVN_ITEMEXPANDINGW) {
        auto *view = reinterpret_cast<NMTREEVIEWA *>(header);
        bool top = !nodes_.empty() && view->itemNew.hItem == nodes_[0].item;
        SetWindowLongPtrA(hwnd, DWLP_MSGRESULT, top && view->action == TVE_COLLAPSE);
    } else if (header->code == TVN_SELCHANGEDA || header->code == TVN_SELCHANGEDW) {
        auto *view = reinterpret_cast<NMTREEVIEWA *>(header);
        size_t index = size_t(view->itemNew.lParam);
        if (index < nodes_.size()) ShowPage(nodes_[index].page);
    }
}

void CSettingsTreeDialog::OnDrawItem(UINT controlId, DRAWITEMSTRUCT *item)
{
    if (controlId != UINT(kCaptionBar) || !item) return;
    HDC dc = item->hDC;
    RECT r = item->rcItem;
    HBRUSH back = CreateSolidBrush(RGB(128, 128, 128));
    FillRect(dc, &r, back);
    DeleteObject(back);
    char text[300] = "";
    HWND tree = GetDlgItem(hwnd, kTree);
    TVITEMA tv{};
    tv.mask = TVIF_TEXT;
    tv.hItem = TreeView_GetSelection(tree);
    tv.pszText = text;
    tv.cchTextMax = 256;
    if (tv.hItem) SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&tv));
    if (shown_ && shown_->GetNote()[0])
        snprintf(text + strlen(text), sizeof text - strlen(text), " %s", shown_->GetNote());
    LOGFONTA font{};
    HFONT base = reinterpret_cast<HFONT>(SendMessageA(item->hwndItem, WM_GETFONT, 0, 0));
    GetObjectA(base ? base : GetStockObject(DEFAULT_GUI_FONT), sizeof font, &font);
    font.lfWeight = 700;
    font.lfHeight += font.lfHeight < 0 ? -2 : 2;
    HFONT bold = CreateFontIndirectA(&font);
    HGDIOBJ oldFont = SelectObject(dc, bold);
    const COLORREF ink = RGB(255, 254, 245);
    int k = (font.lfHeight < 0 ? -font.lfHeight : font.lfHeight) * 3 / 10;
    int x = r.left + 10, m = (r.top + r.bottom) / 2;
    HBRUSH brush = CreateSolidBrush(ink);
    HPEN pen = CreatePen(PS_SOLID, 1, ink);
    HGDIOBJ oldBrush = SelectObject(dc, brush), oldPen = SelectObject(dc, pen);
    POINT marker[3] = {{x, m - k}, {x + 5 * k / 2, m - k}, {x + 5 * k / 4, m + k}};
    Polygon(dc, marker, 3);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(brush);
    DeleteObject(pen);
    SetTextColor(dc, ink);
    SetBkMode(dc, TRANSPARENT);
    r.left = x + 5 * k / 2 + 7;
    DrawTextA(dc, text, -1, &r, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    SelectObject(dc, oldFont);
    DeleteObject(bold);
}

HWND OpenSettingsDialog(HWND owner)
{
    if (HWND open = SettingsDialog.Window()) {
        SetForegroundWindow(open);
        return open;
    }
    HWND window = SettingsDialog.ShowModeless(Viewer.instance, owner, 0);
    if (window) ShowWindow(window, SW_SHOW);
    return window;
}
