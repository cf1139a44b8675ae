// The control panel built from a skin: the background and its key-colour region, one control
// per present item with the panel's control identifiers, and the two sliders.
#pragma once
#include "HoverButton.h"
#include "MemoryBitmap.h"
#include "PanelStates.h"
#include "SkinFiles.h"

#include <map>
#include <memory>
#include <string>

namespace skin {

struct PanelControl {
    const char *item;  // skin item name ("----logo" for logos)
    HoverKind kind;
    int id;
    int repeatCommand;
};
// The fixed table binding skin items to controls.
const PanelControl *PanelControlTable(size_t *count);

const int kPositionSliderId = 1004;
const int kVolumeSliderId = 1002;

class SkinPanel {
public:
    explicit SkinPanel(HINSTANCE module);
    ~SkinPanel();

    // Loads the skin and (re)creates the controls in panel; sizes the panel to the background
    // and shapes it by the key colour. False when no skin file was read (the built-in skin
    // stays, without controls for missing pictures).
    bool Build(HWND panel, const std::string &appFolder, const std::string &skinName);
    void Destroy();

    HWND Control(int id) const;
    HWND Tooltips() const { return tips_; }
    // The tip text of a control; empty for controls whose text the owner supplies on request.
    static const char *TipText(int id);
    // Enables, switches on, shows and hides the controls as a mode's panel state says.
    void Apply(const PanelState &state);
    const std::map<int, HWND> &Controls() const { return controls_; }
    const SkinModel &Model() const { return model_; }
    // Paints the panel picture (WM_PAINT / WM_ERASEBKGND of the panel).
    void PaintBackground(HDC dc, const RECT &area) const;
    int Width() const { return background_.Width(); }
    int Height() const { return background_.Height(); }

private:
    void CreateTooltips(HWND owner);

    WinPictureLoader loader_;
    SkinModel model_;
    CMemoryBitmap background_, check_;
    PanelLook look_;
    HWND panel_ = nullptr, tips_ = nullptr;
    std::map<int, HWND> controls_;
};

}  // namespace skin
