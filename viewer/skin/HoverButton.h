// The panel's skinned controls: "QrvxButtonHover" (push buttons, text displays, toggle buttons
// and digit displays drawn from skin picture strips) and the slider "HalyardSliderClass".
#pragma once
#include "SkinModel.h"
#include "MemoryBitmap.h"
#include <windows.h>

namespace skin {

enum HoverKind { kPushButton = 0, kTextDisplay = 1, kToggleButton = 2, kDigitDisplay = 3 };

// What every control draws behind and around itself.
struct PanelLook {
    CSkin *skin = nullptr;  // the background behind the controls, the check mark, the frames
    COLORREF transparent = 0xFF00FF, grayed = 0x9F7F7F;
};

class CHoverButton;

// What CHoverButtonClass::CreateControl makes: a control of a kind for a skin item.
struct HoverControlDescription {
    HoverKind kind = kPushButton;
    int id = 0;       // the child window's identifier and the command of a click
    int command = 0;  // sent while the button is held (0: the button does not repeat)
    const SkinItem *item = nullptr;
    HWND parent = nullptr;  // used when the factory has no parent window of its own
    const PanelLook *look = nullptr;
    CHoverButton **store = nullptr;  // where the control object goes (null without a window)
};

// The control factory: the class "QrvxButtonHover" (the system button's, without double clicks,
// with the module's cursor 132; while BusyCount is above 0 the pointer over a control is the
// wait cursor) and the message "wm_lbuttondown_repeat".
class CHoverButtonClass {
public:
    // False when the system button class cannot be read or the class or the message cannot be
    // registered. Fills the two font templates from the icon-title font.
    bool Register(HINSTANCE module, HWND parentWindow);
    // A window for a present item (null otherwise): height = item height / frames.
    HWND CreateControl(const HoverControlDescription &description);

    HINSTANCE instance = nullptr;
    HWND parent = nullptr;
    HFONT fonts[2] = {nullptr, nullptr};
};
extern CHoverButtonClass HoverButtonClass;
// The icon-title font with width 0, no italic or underline, variable pitch: weight 400 and 600.
extern LOGFONTA HoverNormalFont, HoverBoldFont;
void ReleaseHoverButtonFonts();

// One control, owned by its window (deleted at WM_DESTROY).
class CHoverButton {
public:
    virtual ~CHoverButton();
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual void InitKind();
    virtual void PrepareColours();
    virtual void DrawPicture(CMemoryBitmap &canvas, const RECT &rc, int state);
    virtual void DrawCaption(HDC dc, const RECT &rc, int state);
    virtual HoverKind Kind() const = 0;
    // Picture sets 0 and 1 from the item's two pictures, strips of `frames` frames.
    virtual void SetPictures(const SkinPicture &first, const SkinPicture &second, int frames);
    virtual void BeginHover();
    virtual void OnRelease(int x, int y);
    virtual void DrawItem(const DRAWITEMSTRUCT *draw);

    // Subclasses the window and resets the state; with a window, takes its place in the parent
    // and runs InitKind.
    void Attach(HWND window);
    // Set 0 or 1; false for another index or an empty set. A push button takes the set's shape.
    bool SelectPictureSet(int index);
    int PictureSet() const { return frames == sets[1] ? 1 : 0; }
    // Flags: 1 enable, 2 disable, bit 2 (4) on.
    void SetState(int flags);
    // Blinking: a hidden picture (or caption) leaves only the background; redrawn at once.
    void SetPictureHidden(bool hidden);
    // One tick of a scrolling caption wider than its field: holds 10 ticks at the start and at
    // the end, else moves 3 pixels. True when the control must be redrawn.
    bool ScrollStep();

    bool hover = false, down = false, on = false;
    WNDPROC previousProc = nullptr;
    RECT place{};  // in the parent
    int pressedOffset = 1;
    int scrollOffset = 0, scrollPause = 0;
    COLORREF backColour = 0, textColour = 0, currentTextColour = 0;
    // [0] normal, [1] hover, [2] pressed, [3] disabled, [4] and [5] the toggle's off frames,
    // [6] the region source.
    CMemoryBitmap sets[2][7];
    CMemoryBitmap *frames = sets[0];
    char caption[256] = "";
    int fontSize = 12;
    int style = 5;       // bits 0 and 1: 0 left, 1 centre, 2 right
    int frameStyle = 1;  // 0 none, 1 raised on hover and sunken when pressed, 2 inset box, 3 sunken
    int repeat = 0;
    bool enabled = true, pictureHidden = false, bold = false, scroll = false;
    int command = 0;
    HWND window = nullptr;
    int captionWidth = 0, fieldWidth = 0;

protected:
    friend class CHoverButtonClass;
    COLORREF Key() const;
    // Centres a frame (an empty one falls back to [0]) in rc, with the check mark over it.
    void DrawFrame(CMemoryBitmap &canvas, const RECT &rc, const CMemoryBitmap &frame, int shift,
                   bool check = false);
    const PanelLook *look_ = nullptr;
};

class CPushButton : public CHoverButton {
public:
    HoverKind Kind() const override { return kPushButton; }
    void DrawPicture(CMemoryBitmap &canvas, const RECT &rc, int state) override;
};

class CTextDisplay : public CHoverButton {
public:
    HoverKind Kind() const override { return kTextDisplay; }
    void InitKind() override;
    void PrepareColours() override;
};

class CToggleButton : public CHoverButton {
public:
    HoverKind Kind() const override { return kToggleButton; }
    void SetPictures(const SkinPicture &first, const SkinPicture &second, int frames) override;
    void DrawPicture(CMemoryBitmap &canvas, const RECT &rc, int state) override;
    void OnRelease(int x, int y) override;
};

// Digits from a glyph strip of 13 columns: 0-9, other, ":", "-".
class CDigitDisplay : public CHoverButton {
public:
    HoverKind Kind() const override { return kDigitDisplay; }
    void InitKind() override;
    void PrepareColours() override;
    void DrawPicture(CMemoryBitmap &canvas, const RECT &rc, int state) override;
};

// The object of one of these controls; null for another window.
CHoverButton *HoverButtonOf(HWND button);

// The window-addressed forms used by the panel.
// The class "QrvxButtonHover" with the module's cursor 132; while BusyCount (a busy section
// runs) is above 0 the pointer over a control is the wait cursor.
bool RegisterHoverButtonClass(HINSTANCE instance);
// A control for a present item (null otherwise): window height = item height / frames. With
// repeatCommand nonzero the command repeats while the button is held: at once, after 200 ms,
// then every 40 ms.
HWND CreateHoverButton(HWND parent, HoverKind kind, int id, int repeatCommand, const SkinItem &item,
                       const PanelLook *look);
// Shows picture set 0 (the item's picture) or 1 (its second picture); false for another index
// or an empty set. A push button takes the set's shape as its window region.
bool SelectHoverPictureSet(HWND button, int index);
int HoverPictureSet(HWND button);
// Blinking: a hidden picture (or caption) leaves only the background; redrawn at once.
void SetHoverPictureHidden(HWND button, bool hidden);
bool HoverPictureHidden(HWND button);
// 0 left, 1 centre, 2 right (digit displays: the last glyph at the right edge).
void SetHoverAlignment(HWND button, int align);
// 0 none, 1 raised on hover and sunken when pressed, 2 inset box, 3 always sunken.
void SetHoverFrameStyle(HWND button, int style);
// Flags: 1 enable, 2 disable, bit 2 (4) on.
void SetHoverButtonState(HWND button, int flags);
bool HoverButtonEnabled(HWND button);
// One tick of a scrolling text display whose caption is wider than its field: holds 10 ticks at
// the start and at the end, else moves 3 pixels. True when the display must be redrawn.
bool HoverButtonScrollStep(HWND button);
int HoverButtonScrollOffset(HWND button);
bool HoverButtonOn(HWND button);
// The parent's WM_DRAWITEM: true when the item is one of these controls.
bool RelayDrawItem(const DRAWITEMSTRUCT *draw);

bool RegisterSliderClass(HINSTANCE instance);
// A slider over the panel; track and thumb may be null (not both). WM_USER reads the position;
// 0x404 limit, 0x405 position (wParam: redraw), 0x407 minimum, 0x408 maximum.
HWND CreateSlider(HWND parent, int id, const SkinItem &item, HBITMAP track, HBITMAP thumb,
                  const PanelLook *look);

}  // namespace skin
