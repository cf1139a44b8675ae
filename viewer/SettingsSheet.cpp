/*
 * Shows up to ten property dialogs as the tabs of one modeless sheet. OpenPages gathers the
 * visible dialogs into a PageList; ShowModeless then refills an open sheet, or keeps a copy that
 * OnInitDialog passes to FillTabs once the tab control exists. FillTabs creates the first page,
 * and OnNotify creates another when its tab is first selected. OnCommand forwards the buttons to
 * the page shown or to the created pages, then ends the dialog if asked. The sheet's last place is
 * kept in savedSheetRect between openings.
 */
#include "SettingsSheet.h"

#include "WindowHelpers.h"

#include <commctrl.h>
#include <cstring>

namespace {

constexpr UINT kTabControl = 1258;

RECT savedSheetRect{};  // the sheet's last place

// Skips a menu or class field of a dialog template: 0x0000 (none), 0xFFFF and an ordinal, or a
// zero-terminated Unicode name. False when the field runs past the end.
bool SkipNameOrOrdinal(const WORD *words, size_t count, size_t &at)
{
    if (at >= count) return false;
    if (words[at] == 0x0000) {
        ++at;
        return true;
    }
    if (words[at] == 0xFFFF) {
        // Marker and ordinal take two words, so a marker at word 13 moves at to 15. at may end
        // equal to count, and the next reader has to test it before reading a word.
        at += 2;
        return at <= count;
    }
    while (at < count && words[at]) ++at;
    if (at >= count) return false;
    ++at;
    return true;
}

}  // namespace

// Walks the raw template without creating the dialog: it skips the fixed header, then menu and
// class, and converts the title that follows. A missing resource or a field running past the end
// gives "".
std::string LoadDialogCaption(HINSTANCE instance, WORD templateId)
{
    HRSRC resource = FindResourceA(instance, MAKEINTRESOURCEA(templateId), MAKEINTRESOURCEA(5));
    if (!resource) return "";
    HGLOBAL loaded = LoadResource(instance, resource);
    const WORD *words = loaded ? static_cast<const WORD *>(LockResource(loaded)) : nullptr;
    size_t count = SizeofResource(instance, resource) / sizeof(WORD);
    if (!words) return "";
    // DLGTEMPLATEEX: dlgVer, signature 0xFFFF, helpID, exStyle, style, cDlgItems, x, y, cx, cy
    // (13 words); DLGTEMPLATE: style, exStyle, cdit, x, y, cx, cy (9 words). Then menu, class.
    size_t at = count >= 2 && words[1] == 0xFFFF ? 13 : 9;
    if (!SkipNameOrOrdinal(words, count, at) || !SkipNameOrOrdinal(words, count, at)) return "";
    size_t length = 0;
    while (at + length < count && words[at + length]) ++length;
    if (at + length >= count) return "";  // no terminator inside the resource
    char text[512] = "";
    int n = WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<const wchar_t *>(words + at),
                                int(length), text, sizeof text - 1, nullptr, nullptr);
    text[n > 0 ? n : 0] = '\0';
    return text;
}

void MakeSettingsChild(HWND page)
{
    LONG_PTR style = GetWindowLongPtrA(page, GWL_STYLE);
    style &= ~LONG_PTR(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME);
    style &= 0x3F33FB7F;
    style |= WS_CHILD | DS_CONTROL;
    SetWindowLongPtrA(page, GWL_STYLE, style);
    LONG_PTR exStyle = GetWindowLongPtrA(page, GWL_EXSTYLE);
    exStyle &= ~LONG_PTR(WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE);
    // WS_EX_CONTROLPARENT lets keyboard navigation in the sheet step into the page's own controls.
    SetWindowLongPtrA(page, GWL_EXSTYLE, exStyle | WS_EX_CONTROLPARENT);
}

CSettingsSheet &SettingsSheet()
{
    static CSettingsSheet sheet;
    return sheet;
}

RECT SettingsSheetPlace()
{
    if (HWND open = SettingsSheet().Window()) GetWindowRect(open, &savedSheetRect);
    return savedSheetRect;
}

void SetSettingsSheetPlace(const RECT &place)
{
    savedSheetRect = place;
}

HWND CSettingsSheet::OpenPages(HINSTANCE inst, HWND parentWindow, CKeyedDlg *a, CKeyedDlg *b,
                               CKeyedDlg *c, ChannelEntry *channelEntry, bool activate)
{
    PageList list;
    std::memset(&list, 0, sizeof list);
    for (CKeyedDlg *page : {a, b, c})
        if (page && page->IsVisible()) list.pages[list.count++] = page;
    if (list.count == 0) return nullptr;
    list.channel = channelEntry;
    HWND foreground = GetForegroundWindow();
    // The list lives on this stack frame. That is enough, because ShowModeless either reads it at
    // once or copies it into kept.
    HWND window = ShowModeless(inst, parentWindow, reinterpret_cast<LPARAM>(&list));
    if (!window) return nullptr;
    ShowWindow(window, activate ? SW_SHOW : SW_SHOWNA);
    // Creating the dialog can take the foreground even though SW_SHOWNA does not, so the earlier
    // foreground window gets it back.
    if (!activate && foreground) SetForegroundWindow(foreground);
    return window;
}

HWND CSettingsSheet::ShowModeless(HINSTANCE inst, HWND parentWindow, LPARAM list)
{
    const PageList *pageList = reinterpret_cast<const PageList *>(list);
    if (hwnd) {
        if (pageList) FillTabs(*pageList);
        return hwnd;
    }
    // Copied because the base class is called with 0 and the list is needed later, in
    // OnInitDialog.
    if (pageList) kept = *pageList;
    else std::memset(&kept, 0, sizeof kept);
    return CBaseDlg::ShowModeless(inst, parentWindow, 0);
}

void CSettingsSheet::FillTabs(const PageList &list)
{
    // The old pages have to go first: ClosePages clears the pages array that is filled next.
    // Command 2 is IDCANCEL, so refilling dismisses the old page windows as a cancel.
    ClosePages(2);
    count = list.count < 0 ? 0 : list.count > kSheetMaxPages ? kSheetMaxPages : list.count;
    for (int i = 0; i < count; ++i) pages[i] = list.pages[i];
    channel = list.channel;
    TabCtrl_DeleteAllItems(tab);
    for (int i = 0; i < count; ++i) {
        std::string text = pages[i] ? LoadDialogCaption(instance, pages[i]->TemplateId()) : "";
        TCITEMA item{};
        item.mask = TCIF_TEXT;
        item.pszText = const_cast<char *>(text.c_str());
        SendMessageA(tab, TCM_INSERTITEMA, WPARAM(i), reinterpret_cast<LPARAM>(&item));
    }
    current = 0;
    if (count == 0) return;
    TabCtrl_SetCurSel(tab, 0);
    CreatePage(0);
    if (pageWindows[0]) ShowWindow(pageWindows[0], SW_SHOW);
}

void CSettingsSheet::CreatePage(int index)
{
    if (index < 0 || index >= count || !pages[index]) return;
    HWND page = pages[index]->ShowModeless(instance, hwnd, reinterpret_cast<LPARAM>(channel));
    pageWindows[index] = page;
    if (!page) return;
    // The styles change before SetParent, which itself leaves WS_CHILD and WS_POPUP as they are.
    MakeSettingsChild(page);
    SetParent(page, hwnd);
    RECT tabRect, client, first{};
    GetWindowRect(tab, &tabRect);
    MapWindowPoints(nullptr, hwnd, reinterpret_cast<POINT *>(&tabRect), 2);
    GetClientRect(tab, &client);
    TabCtrl_GetItemRect(tab, 0, &first);
    // The page fills the tab control below its labels with a margin of 2. With the tab at (7,7), a
    // client area of 300 x 200 and labels ending at 20, the page sits at (9,29) and measures 296 x
    // 176.
    SetWindowPos(page, HWND_TOP, tabRect.left + 2, tabRect.top + 2 + first.bottom,
                 client.right - 4, client.bottom - first.bottom - 4, SWP_NOACTIVATE);
}

void CSettingsSheet::ClosePages(UINT command)
{
    for (int i = 0; i < kSheetMaxPages; ++i) {
        if (command != 0 && pageWindows[i] && IsWindow(pageWindows[i]))
            SendMessageA(pageWindows[i], WM_COMMAND, command, 0);
        pageWindows[i] = nullptr;
        pages[i] = nullptr;
    }
}

void CSettingsSheet::OnInitDialog()
{
    // A corner at (0,0) counts as not placed yet, and the dialog then stays where it was created.
    // Only the position is restored, not the size.
    if (savedSheetRect.left != 0 || savedSheetRect.top != 0) {
        SetWindowPos(hwnd, nullptr, savedSheetRect.left, savedSheetRect.top, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        EnsureWindowOnMonitor(hwnd);
    }
    tab = GetDlgItem(hwnd, kTabControl);
    FillTabs(kept);
}

void CSettingsSheet::OnDestroy()
{
    // Read here because the window still exists; SettingsSheetPlace falls back on this copy once
    // the sheet is closed.
    GetWindowRect(hwnd, &savedSheetRect);
    count = 0;
    for (int i = 0; i < kSheetMaxPages; ++i) pageWindows[i] = nullptr, pages[i] = nullptr;
    tab = nullptr;
}

void CSettingsSheet::OnShow()
{
    if (current < count && pages[current] && pageWindows[current]) {
        pages[current]->ReadControls();
        pages[current]->UpdateControls();
    }
}

void CSettingsSheet::OnNotify(UINT controlId, NMHDR *header)
{
    if (controlId != kTabControl || header->code != TCN_SELCHANGE) return;
    int next = TabCtrl_GetCurSel(tab);
    if (next < 0 || next >= count || next == current) return;
    // Creation comes before hiding the old page. If it fails, the tab still becomes current with
    // no page in it, and selecting it again later retries.
    if (!pageWindows[next]) CreatePage(next);
    if (pageWindows[current]) ShowWindow(pageWindows[current], SW_HIDE);
    if (pageWindows[next]) ShowWindow(pageWindows[next], SW_SHOW);
    current = next;
}

void CSettingsSheet::OnCommand(UINT id, UINT)
{
    switch (id) {
    case IDOK:
    case IDCANCEL:
        // Posted rather than sent, so the sheet closes after the present message is done. IDOK and
        // IDCANCEL both end as kCmdSettingsCancel.
        PostMessageA(hwnd, WM_COMMAND, kCmdSettingsCancel, 0);
        break;
    case kCmdSettingsRestore:
    case kCmdSettingsDefault:
        if (current < count && pageWindows[current])
            SendMessageA(pageWindows[current], WM_COMMAND, id, 0);
        break;
    case kCmdSettingsOk:
    case kCmdSettingsCancel:
        // The pages get the command while their windows still exist; End follows.
        ClosePages(id);
        End(0);
        break;
    default:
        break;
    }
}
