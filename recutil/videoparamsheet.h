// The video parameter sheet: the overlay picture and the capture input's picture controls and
// decoder-chip processing of one card, changed live, stored on OK, put back on Cancel.
#pragma once
#include "BaseDialog.h"
#include "EncApi.h"
#include <string>

namespace brakel {

// A page whose changes reach the card at once: OK stores them, Cancel puts the card back.
class CPicturePage : public CBasePropPage {
public:
    using CBasePropPage::CBasePropPage;
    void OnNotify(UINT controlId, NMHDR *header) override;

protected:
    virtual void Store() = 0;
    virtual void Restore() = 0;
};

class CVideoParamOverlayPage : public CPicturePage {
public:
    enum { IDD = 111 };
    explicit CVideoParamOverlayPage(int client);
    void OnInitDialog() override;
    void OnCommand(UINT id, UINT code) override;
    void OnHScroll(HWND control, UINT code, int position) override;

private:
    void Show(const Overlay_Parameter &p);
    void Restore() override;
    void Store() override;
    int client_;
    Overlay_Parameter restore_{};
};

class CVideoParamInputPage : public CPicturePage {
public:
    enum { IDD = 3043 };
    explicit CVideoParamInputPage(int client);
    void OnInitDialog() override;
    void OnCommand(UINT id, UINT code) override;
    void OnHScroll(HWND control, UINT code, int position) override;
    // The card's input may have changed under the page: Y/C separation and ghost reduction
    // follow it.
    void InputCheck();

private:
    struct Control {
        bool valid = false;
        Video_Parameter_Range_Ex range{};
        int restore = 0;
        int stored = 0;
    };
    bool ReadChip(MN673794_Parameter *chip);
    void SetSlider(int i, int value, bool toCard);
    void ShowChip(int index, bool ghost);
    void Defaults();
    void Restore() override;
    void Load();
    void Save();
    void Store() override;
    bool VideoProcessingEnabled() const;

    int client_;
    Control controls_[6];
    bool noChip_ = false;
    bool ghostSupported_ = false;
    bool chipRestoreValid_ = false;
    int32_t restoreMode_ = 0, restoreGhost_ = 0;
    uint16_t restore3c_ = 0, restore3d_ = 0;
    std::string folder_;
};

class CVideoParamSheet : public CBasePropSheet {
public:
    // flags: 0x1 the overlay page, 0x10 the input page.
    CVideoParamSheet(int client, DWORD flags, HWND parent);
    ~CVideoParamSheet() override;
    // IDOK or IDCANCEL.
    int RunSheet();
    void OnInitDialog() override;

private:
    static LRESULT CALLBACK SheetProc(HWND w, UINT m, WPARAM wp, LPARAM lp);
    std::string caption_;
    CVideoParamOverlayPage overlay_;
    CVideoParamInputPage input_;
    bool hasInput_;
    WNDPROC oldProc_ = nullptr;
};

}  // namespace brakel
