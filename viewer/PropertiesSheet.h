// The viewer's properties sheet: up to three settings pages on tabs, opened modeless by the
// property commands (input, channel, display and playback pages). OK checks every page, then
// each takes its edits over and stores them; Cancel leaves everything as it was.
#pragma once
#include "BaseDlg.h"
#include "ChannelTable.h"

#include <windows.h>
#include <vector>

// A page of the properties sheet: its edits are checked before any page applies them.
class CSheetPage : public CSettingsPage {
public:
    using CSettingsPage::CSettingsPage;
    bool IsVisible() override { return true; }
    // False (after telling the user and focusing the field) when an edit is not acceptable.
    virtual bool Validate() { return true; }
    void OnCommand(UINT, UINT) override {}
};

// Picture values of the current input (brightness, hue, contrast, saturation, sharpness).
class CInputPage : public CSheetPage {
public:
    CInputPage() : CSheetPage(349, 0, 0) {}
    void OnInitDialog() override;
    void OnHScroll(HWND control, UINT code, int position) override;
    void OnApply() override;
};

// The channel entry the sheet was opened with: name, fine tuning, skipped by channel up/down.
class CChannelPage : public CSheetPage {
public:
    CChannelPage() : CSheetPage(346, 0, 0) {}
    bool IsVisible() override;
    void OnInitDialog() override;
    bool Validate() override;
    void OnApply() override;
    ChannelEntry *entry = nullptr;
};

// The video window: on top, panel shown, fixed aspect and its ratio, size ratio.
class CDisplayPage : public CSheetPage {
public:
    CDisplayPage() : CSheetPage(347, 0, 0) {}
    void OnInitDialog() override;
    void OnApply() override;
    void OnCommand(UINT id, UINT code) override;
};

// File playback: repeat play and the skip time.
class CPlaybackPage : public CSheetPage {
public:
    CPlaybackPage() : CSheetPage(348, 0, 0) {}
    void OnInitDialog() override;
    bool Validate() override;
    void OnApply() override;
};

class CSettingsSheet : public CBaseDlg {
public:
    CSettingsSheet() : CBaseDlg(330) {}
    // Opens (or refills) the sheet with the visible ones of the given pages; the channel entry
    // goes to the channel page. Null when no page is visible. Shown activated only when
    // `activate`; the foreground goes back to the window that had it.
    HWND OpenPages(HINSTANCE module, HWND owner, CSheetPage *page1, CSheetPage *page2,
                   CSheetPage *page3, ChannelEntry *channel, bool activate);
    void OnInitDialog() override;
    void OnDestroy() override;
    void OnCommand(UINT id, UINT code) override;
    void OnNotify(UINT controlId, NMHDR *header) override;
    const std::vector<CSheetPage *> &Pages() const { return pages_; }

private:
    void ShowPage(size_t index);
    void ClosePages();
    std::vector<CSheetPage *> pages_;
    size_t shown_ = 0;
};

extern CSettingsSheet PropertiesSheet;
extern CInputPage InputPage;
extern CChannelPage ChannelPage;
extern CDisplayPage DisplayPage;
extern CPlaybackPage PlaybackPage;

// Sends the open sheet IDOK and ends it (the viewer does so before recordings and requests).
void ClosePropertiesSheet();
// The property commands 40101, 40102, 40133, 40134.
void OpenPropertiesCommand(UINT id);
// The sheet at the channel pages with the tuned channel's entry (a right-click on a channel).
HWND OpenChannelPages();

// Settings-dialog page "Time Shift": the buffer time (0 with recording, -1 automatic, 1 to 999
// minutes) and the time-shift folder.
class CTimeShiftPage : public CSheetPage {
public:
    CTimeShiftPage() : CSheetPage(350, 0, 0) {}
    void OnInitDialog() override;
    void OnCommand(UINT id, UINT code) override;
    bool Validate() override;
    void OnApply() override;
};

// Settings-dialog page "Recording": the capture folder and the still-capture folder and name.
class CRecordingPage : public CSheetPage {
public:
    CRecordingPage() : CSheetPage(351, 0, 0) {}
    void OnInitDialog() override;
    bool Validate() override;
    void OnApply() override;
};
