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
#include <vector>

namespace skin {

struct PanelControl {
    const char *item;  // skin item name ("----logo" for logos)
    HoverKind kind;
    int id;
    int repeatCommand;
};
// The fixed table binding skin items to controls.
const PanelControl *PanelControlTable(size_t *count);

// The picture displays drawn into the panel picture, with their fixed frame counts.
enum PanelDisplay { kAudioDisplay, kStatusDisplay, kRepeatDisplay, kMuteDisplay, kDisplayCount };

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
    // The tip text of a control from module's string table; empty for controls whose text the
    // owner supplies on request.
    static std::string TipText(HINSTANCE module, int id);
    // Enables, switches on, shows and hides the controls as a mode's panel state says.
    void Apply(const PanelState &state);
    const std::map<int, HWND> &Controls() const { return controls_; }
    const CSkin &Model() const { return model_; }
    // Paints the panel picture (WM_PAINT / WM_ERASEBKGND of the panel).
    void PaintBackground(HDC dc, const RECT &area);
    int Width() const { return model_.backgroundPicture.Width(); }
    int Height() const { return model_.backgroundPicture.Height(); }

    // Panel pages: the shown group ('M', 'R' or 'P') and each group's page (0..9). A group whose
    // page the skin does not use falls back to page 0.
    void SelectGroup(char group);
    char Group() const { return "MRP"[model_.selection.group]; }
    int Page() const { return model_.selection.page[model_.selection.group]; }
    const PanelSelection &Selection() const { return model_.selection; }
    bool PageUsed(int group, int page) const;
    // The next page of the shown group that the skin uses, wrapping; true when it changed (the
    // new page is shown).
    bool AdvancePage();
    // Shows the text and time fields and the picture displays of the current page and redraws
    // the displays and the backlight into the panel picture.
    void ShowPanelPage();
    // A picture display's frame (-1 erases it); update copies it to the window at once.
    void DrawPanelDisplay(PanelDisplay display, int frame, bool update);
    int DisplayFrame(PanelDisplay display) const { return frames_[display]; }
    // The volume display (0..1000): columns up to volume x width / 1000 from the upper half of
    // its picture, the rest from the lower half.
    void DrawVolumeDisplay(int volume, bool update);
    // The panel picture (background and displays), for checks of what the panel shows.
    const CMemoryBitmap &Picture() const { return picture_; }
    // Lit while the viewer is the active application (the backlight display is part of the
    // background every control paints behind itself).
    void SetBacklight(bool on);
    bool Backlight() const { return model_.Backlight(); }
    // The display under a point of the panel's client area: "backlight", "repeat", "mute" or
    // another display name; "" for none.
    std::string DisplayAt(POINT client) const;
    // One tick of the scrolling text displays: those that moved are redrawn at once.
    void StepScrolling();
    // The blink list: controls whose picture (or caption) the blink timer hides and shows. A
    // control already in the list is not added again; a rebuild keeps the list by identifier.
    void AddBlinkingDisplay(HWND control);
    // Takes the control out of the list (its first entry) and shows its picture again; nothing
    // when it is not in the list.
    void RemoveBlinkingDisplay(HWND control);
    bool Blinking(HWND control) const;
    // One blink tick: every control of the list toggles its picture, and a status display the
    // skin marks "blink" shows its frame and nothing in turn.
    void StepBlinking();
    // Whether a field or display is shown on the current page.
    bool ShownOnPage(const SkinItem &item) const;
    bool OnShownPage(const PanelFlags &flags) const;

private:
    void CreatePanelTooltips(HWND owner);
    void DrawDisplay(const SkinItem &item, const CMemoryBitmap &picture, int frames, int frame,
                     bool update);
    const SkinItem *DisplayItem(const char *name) const;

    HINSTANCE module_;
    WinPictureLoader loader_;
    CSkin model_;
    CMemoryBitmap picture_;  // the background with the picture displays drawn in
    CMemoryBitmap displayPictures_[kDisplayCount], volumePicture_;
    int volume_ = -1;  // -1: not drawn
    int frames_[kDisplayCount] = {0, 0, 0, 0};
    struct PageEntry {
        HWND window;
        PanelFlags flags;
    };
    std::vector<PageEntry> pageEntries_;
    PanelLook look_;
    HWND panel_ = nullptr, tips_ = nullptr;
    std::map<int, HWND> controls_;
    std::vector<HWND> created_;  // every window the build made, logos included
    std::vector<HWND> scrolling_;
    std::vector<HWND> blinking_;
    bool statusBlankPhase_ = false;  // the blinking status display is blank on this tick
};

}  // namespace skin
