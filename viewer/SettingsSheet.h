// The viewer's small property sheet (template 326): a tab control (1258) showing the property
// dialogs of the current channel, input or file, one tab per dialog. Pages are created on first
// selection and live in the sheet as child controls.
#pragma once
#include "BaseDlg.h"

#include <string>

struct ChannelEntry;

enum : UINT {
    kCmdSettingsOk = 1240,       // apply and close
    kCmdSettingsCancel = 1241,   // discard and close
    kCmdSettingsRestore = 1044,  // reload the stored values
    kCmdSettingsDefault = 1314,  // load the defaults
    kCmdSettingsUpdate = 1003,   // apply all pages, stay open
    kCmdSettingsRefresh = 1261,  // refresh the page shown
};

constexpr int kSheetMaxPages = 10;

// What the opener fills and the sheet reads (zero-filled before use).
struct PageList {
    CKeyedDlg *pages[kSheetMaxPages];
    int count;
    ChannelEntry *channel;
};

// The caption of a dialog template resource of either form ("" when it has none), in the ANSI
// code page, at most 511 bytes.
std::string LoadDialogCaption(HINSTANCE instance, WORD templateId);
// Turns a dialog made from a page template into a child control of its container.
void MakeSettingsChild(HWND page);

class CSettingsSheet : public CBaseDlg {
public:
    CSettingsSheet() : CBaseDlg(326) {}

    // Opens (or refills) the sheet with the visible pages among a, b, c; null when none is.
    HWND OpenPages(HINSTANCE instance, HWND parent, CKeyedDlg *a, CKeyedDlg *b, CKeyedDlg *c,
                   ChannelEntry *channel, bool activate);
    // lParam is a PageList *; an open sheet is refilled.
    HWND ShowModeless(HINSTANCE instance, HWND parent, LPARAM list) override;
    void FillTabs(const PageList &list);
    void CreatePage(int index);
    // Sends command to every created page window (none for 0) and forgets the pages.
    void ClosePages(UINT command);

    void OnInitDialog() override;
    void OnDestroy() override;
    void OnShow() override;
    void OnNotify(UINT controlId, NMHDR *header) override;
    void OnCommand(UINT id, UINT code) override;

    int Count() const { return count; }
    int Current() const { return current; }
    HWND PageWindow(int index) const { return index >= 0 && index < count ? pageWindows[index] : nullptr; }
    CKeyedDlg *Page(int index) const { return index >= 0 && index < count ? pages[index] : nullptr; }
    HWND Tab() const { return tab; }

private:
    HWND tab = nullptr;
    HWND pageWindows[kSheetMaxPages] = {};
    CKeyedDlg *pages[kSheetMaxPages] = {};
    int count = 0;
    ChannelEntry *channel = nullptr;
    int current = 0;
    PageList kept{};
};

// The one sheet of the program.
CSettingsSheet &SettingsSheet();
// Where the sheet opens and where it was last (screen rectangle; an empty one: not placed yet).
// The open sheet's place is its window's.
RECT SettingsSheetPlace();
void SetSettingsSheetPlace(const RECT &place);
