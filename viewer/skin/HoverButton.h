// The panel's skinned controls: "QrvxButtonHover" (push buttons, text displays, toggle buttons
// and digit displays drawn from skin picture strips) and the slider "HalyardSliderClass".
#pragma once
#include "SkinModel.h"
#include <windows.h>

class CMemoryBitmap;

namespace skin {

enum HoverKind { kPushButton = 0, kTextDisplay = 1, kToggleButton = 2, kDigitDisplay = 3 };

// What every control draws behind and around itself.
struct PanelLook {
    const CMemoryBitmap *background = nullptr;  // the panel picture, in panel client coordinates
    const CMemoryBitmap *check = nullptr;       // drawn over a button that is on
    COLORREF transparent = 0xFF00FF, grayed = 0x9F7F7F, shadow = 0, light = 0xFFDFDF;
};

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
HWND CreateSkinSlider(HWND parent, int id, const SkinItem &item, HBITMAP track, HBITMAP thumb,
                      const PanelLook *look);

}  // namespace skin
