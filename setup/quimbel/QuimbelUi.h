// The environment checker's sheet and pages.
#pragma once
#include "BaseDialog.h"
#include "DiskSpeed.h"
#include <string>

class CQuimbelSheet;

// Message text of a string with %1 (and %2) inserts.
std::string LoadText(UINT id);
std::string FormatText(UINT id, const char *first, const char *second = nullptr);
// A message box of the checker (caption: the checker's title).
void ShowMessage(HWND owner, const std::string &text);
// The system's text of an error code.
std::string SystemErrorText(DWORD error);

class CPageHarddisk : public CBasePropPage {
public:
    CPageHarddisk() : CBasePropPage(105) {}
    void OnInitDialog() override;
    void OnCommand(UINT id, UINT code) override;
    void RunTest();
    quimbel::DiskSpeedTester tester;
};

class CPageOverlay;

class CPageAbout : public CBasePropPage {
public:
    CPageAbout() : CBasePropPage(100) {}
};

class CQuimbelSheet : public CBasePropSheet {
public:
    CQuimbelSheet();
    ~CQuimbelSheet() override;
    void OnInitDialog() override;
    INT_PTR Run() override;
    void OpenReadme(const char *anchor);
    bool HasReadme() const { return !readmePath.empty(); }

    std::string caption, readmePath;
    bool readmeIsText = false;
    CPageOverlay *overlay;
    CPageHarddisk harddisk;
    CPageAbout about;
};

// The overlay page (dialog 104), in Overlay.cpp.
CPageOverlay *CreateOverlayPage();
void DestroyOverlayPage(CPageOverlay *page);
CBasePropPage *OverlayPageBase(CPageOverlay *page);

int QuimbelMain(HINSTANCE instance);
