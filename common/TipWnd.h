// The transient text strip shown over a parent window (one global strip).
#pragma once
#include "BaseWnd.h"
#include <string>

class CTipWnd : public CBaseWnd {
public:
    // WM_CREATE makes the bold font, WM_PAINT draws the text white on black, timer 1 removes
    // the strip, WM_DESTROY frees the font.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    std::string text;
    HFONT font = nullptr;
};

// Shows text in the strip over parent: at the bottom for displayMs milliseconds, or at the top
// until HideTip when displayMs is 0. Creates the strip when it has no window; false when that
// fails.
bool ShowTip(HWND parent, const char *text, UINT displayMs);
// Destroys the strip's window when it exists.
void HideTip();
