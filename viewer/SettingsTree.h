// The viewer's settings dialog (template 329): a tree of settings pages (1021) on the left, the
// selected page in the frame 1246, an owner-drawn caption bar (1245) above it and the buttons
// "&Default", "&Restore", "OK", "&Cancel" and "&Mode Change".
#pragma once
#include "SettingsSheet.h"

#include <commctrl.h>
#include <functional>

constexpr int kSettingsNodeCount = 28;

struct SettingsTreeNode {
    BYTE enabled;               // always 1
    DWORD spare;                // cleared
    HTREEITEM item;             // 0 until inserted
    const HTREEITEM *parentItem;  // the parent node's item, or the tree's root for the top node
    HTREEITEM insertAfter;      // TVI_ROOT or TVI_LAST: both append after earlier siblings
    CSettingsPage *page;
};

class CSettingsTreeDialog : public CBaseDlg {
public:
    // The page of each tree row, in row order (see SettingsTree.cpp); null rows are not shown.
    using PageTable = CSettingsPage *[kSettingsNodeCount];

    CSettingsTreeDialog() : CBaseDlg(329) {}
    void SetPages(const PageTable &pages);

    void OnInitDialog() override;
    void OnDestroy() override;
    void OnNotify(UINT controlId, NMHDR *header) override;
    void OnDrawItem(UINT controlId, DRAWITEMSTRUCT *item) override;
    void OnCommand(UINT id, UINT code) override;

    // Selects a row in the tree (which shows its page through TVN_SELCHANGED).
    void SelectNode(int index);
    const SettingsTreeNode &Node(int index) const { return nodes[index]; }
    CSettingsPage *ShownPage() const { return shownPage; }
    HWND ShownWindow() const { return shownWindow; }

    CSettingsPage *requestedPage = nullptr;  // set by the opener before showing the dialog
    BYTE cardSettingsChanged = 0;            // set by pages whose OK changes the card driver
    // The viewer's answers for "&Mode Change": whether switching is possible now, and whether
    // the saved capture mode is "AVI". Unset: the button is shown disabled.
    std::function<bool()> canChangeMode;
    std::function<bool()> savedModeIsAvi;
    // The settings sheet that may sit inside this dialog (closed with it on OK and Cancel).
    CSettingsSheet *sheet = nullptr;

private:
    void OnSelChanged(NMTREEVIEWA *change);
    void UpdateButtons(CSettingsPage *page);
    std::string ItemText(HTREEITEM item) const;

    PageTable pageTable = {};
    SettingsTreeNode nodes[kSettingsNodeCount + 1] = {};  // ended by a null entry
    HWND tree = nullptr;
    HWND shownWindow = nullptr;
    CSettingsPage *shownPage = nullptr;
};

// The page shown last in the settings dialog, for this run.
CSettingsPage *&LastSettingsPage();
