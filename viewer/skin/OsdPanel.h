// One on-screen display panel: a disabled child window over the video, shaped by a region to
// the pixels of its green text (drawn without antialiasing on the key colour 0xFF00FF).
#pragma once
#include "MemoryBitmap.h"
#include "OsdLayout.h"
#include "BaseWnd.h"
#include <windows.h>

#include <memory>

namespace skin {

HFONT CreateOsdFont(int32_t scalePercent, int32_t smallest, int32_t largest);
// The parent's window-region bounding box, or its client rectangle without a region.
IntRect GetOsdTargetRect(HWND window);

class OsdPanel {
public:
    ~OsdPanel();
    void Begin(HWND parent, int32_t denominator);
    void Place(const IntRect &box);
    void Fill();
    void DrawText(const char *text, const IntRect &rect, UINT format);
    void FillRect(const IntRect &rect, COLORREF colour);
    void End();
    void Hide();

    SIZE Measure(const char *text) const;
    HWND Window() const { return window_; }
    const IntRect &Target() const { return target_; }
    COLORREF textColour = 0x00FF00;

private:
    void ReleaseFont();

    HWND parent_ = nullptr, window_ = nullptr;
    HDC dc_ = nullptr;
    HFONT font_ = nullptr;
    HGDIOBJ oldFont_ = nullptr;
    IntRect target_, box_;
    int32_t denominator_ = 300;
    CMemoryBitmap bitmap_;
    std::unique_ptr<CBaseWnd> object_;  // the window's object ("CBaseWndClass")
};

// Whether a window is an on-screen display panel's.
bool IsOsdWindow(HWND window);

// The info OSD of a text in a corner of the parent; false when there is no text.
bool ShowOsdText(OsdPanel &panel, HWND parent, const char *text, int corner, int32_t denominator);

}  // namespace skin
