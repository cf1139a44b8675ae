// The viewer's settings dialog: a tree of settings pages on the left, the chosen page in a frame
// on the right, a caption bar above it and the Default, Restore, OK, Cancel and Mode Change
// buttons. Pages are created on their first selection and live until the dialog ends.
#pragma once
#include "BaseDlg.h"
#include "PropertiesSheet.h"

#include <commctrl.h>
#include <string>
#include <vector>

// The caption of a dialog template resource ("" when there is none).
std::string LoadDialogCaption(HINSTANCE instance, WORD templateId);
// Turns a dialog made from a page template into a child control of its container.
void MakeChildPage(HWND page);

// The top page: the program's name and version.
class CAboutPage : public CSettingsPage {
public:
    CAboutPage() : CSettingsPage(345, 0, 0) {}
    bool IsVisible() override { return true; }
    BOOL HasDefaultButton() override { return FALSE; }
    BOOL HasRestoreButton() override { return FALSE; }
    void OnCommand(UINT, UINT) override {}
};

// "Panel Design": the skins for TV viewing, file playback and DVD playback.
class CPanelDesignPage : public CSettingsPage {
public:
    CPanelDesignPage() : CSettingsPage(344, 0, 0) {}
    bool IsVisible() override { return true; }
    BOOL HasDefaultButton() override { return FALSE; }
    void OnInitDialog() override;
    void UpdateControls() override;
    void OnApply() override;
    void OnCommand(UINT id, UINT code) override;
};

struct SettingsTreeNode {
    int parent;  // index of the parent node, -1 for the top
    CSettingsPage *page;
    HTREEITEM item = nullptr;
};

class CSettingsTreeDialog : public CBaseDlg {
public:
    CSettingsTreeDialog();
    void OnInitDialog() override;
    void OnDestroy() override;
    void OnCommand(UINT id, UINT code) override;
    void OnNotify(UINT controlId, NMHDR *header) override;
    void OnDrawItem(UINT controlId, DRAWITEMSTRUCT *item) override;

    // Selects a node of the tree (shows its page).
    void SelectNode(int index);
    CSettingsPage *ShownPage() const { return shown_; }
    const std::vector<SettingsTreeNode> &Nodes() const { return nodes_; }

    CSettingsPage *requestedPage = nullptr;
    CAboutPage about;
    CPanelDesignPage panelDesign;
    CRecordingPage recording;
    CTimeShiftPage timeShift;

private:
    void ShowPage(CSettingsPage *page);
    void SendToPages(UINT command);

    std::vector<SettingsTreeNode> nodes_;
    CSettingsPage *shown_ = nullptr;
};

extern CSettingsTreeDialog SettingsDialog;
// Opens the settings dialog modeless beside owner (or brings the open one forward); its window.
HWND OpenSettingsDialog(HWND owner);
