/*
 * Draws text on a key-coloured 32-bit bitmap, cuts a child window to the pixels that differ from
 * the key and lets that window paint itself from the bitmap. A drawing runs Begin, Place, Fill,
 * DrawText, End, with Measure possible once Begin has set up a canvas. The device context, font
 * and bitmap are tied together: ReleaseFont takes them apart before the bitmap is replaced or
 * shown. ShowOsdText is the whole sequence for one line of text.
 */
#include "OsdPanel.h"

#include "SkinFiles.h"

#include "BaseWnd.h"

namespace skin {

namespace {

const COLORREF kKey = 0xFF00FF;
const char kOsdProperty[] = "QrvxOsd";

// The panel's window: paints the panel's bitmap and never takes input.
class OsdWindow : public CBaseWnd {
public:
    // Only a reference is kept. The panel declares its bitmap before the window object, so the
    // bitmap is destroyed after it.
    explicit OsdWindow(const CMemoryBitmap &bitmap) : bitmap_(bitmap) {}
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_PAINT) {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            RECT rc;
            GetClientRect(hwnd, &rc);
            if (bitmap_.Bitmap()) bitmap_.BlitTo(dc, 0, 0, rc.right, rc.bottom, 0, 0);
            EndPaint(hwnd, &ps);
            return 0;
        }
        // Reporting the background as erased avoids a flash, as WM_PAINT covers the whole client
        // area.
        if (message == WM_ERASEBKGND) return 1;
        // Window properties have to be removed before their window is gone.
        if (message == WM_DESTROY) RemovePropA(hwnd, kOsdProperty);
        return CBaseWnd::WindowProc(message, wParam, lParam);
    }

private:
    const CMemoryBitmap &bitmap_;
};

}  // namespace

HFONT CreateOsdFont(int32_t scale, int32_t smallest, int32_t largest)
{
    LOGFONTA lf{};
    GetObjectA(GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf);
    lf.lfHeight = OsdFontHeight(lf.lfHeight, scale, smallest, largest);
    lf.lfWidth = 0;
    lf.lfWeight = 900;
    // Smoothed edges would mix text and key colour; such pixels differ from the key and would
    // remain as a fringe around the letters.
    lf.lfQuality = NONANTIALIASED_QUALITY;
    return CreateFontIndirectA(&lf);
}

IntRect GetOsdTargetRect(HWND window)
{
    RECT r{};
    HRGN scratch = CreateRectRgn(0, 0, 0, 0);
    int kind = GetWindowRgn(window, scratch);
    // GetWindowRgn returns ERROR for a window without a region, which leads to the client
    // rectangle.
    if (kind != ERROR && kind != NULLREGION)
        GetRgnBox(scratch, &r);
    else
        GetClientRect(window, &r);
    DeleteObject(scratch);
    return IntRect{r.left, r.top, r.right, r.bottom};
}

OsdPanel::~OsdPanel()
{
    ReleaseFont();
    if (window_ && IsWindow(window_)) DestroyWindow(window_);
}

void OsdPanel::ReleaseFont()
{
    if (font_) {
        // A font must not be deleted while selected, so the old one goes back first; only then
        // does the bitmap leave the context.
        SelectObject(dc_, oldFont_);
        DeleteObject(font_);
        font_ = nullptr;
        bitmap_.EndDraw();
        dc_ = nullptr;
    }
}

void OsdPanel::Begin(HWND parent, int32_t denominator)
{
    // Clipping keeps the parent from painting over the panel when it draws its own picture.
    SetWindowLongPtrA(parent, GWL_STYLE,
                      GetWindowLongPtrA(parent, GWL_STYLE) | WS_CLIPCHILDREN | WS_CLIPSIBLINGS);
    // A child window belongs to one parent here, so another parent gets a new window.
    if (parent != parent_ && window_) {
        DestroyWindow(window_);
        window_ = nullptr;
    }
    parent_ = parent;
    if (!window_) {
        HINSTANCE instance = GetModuleHandleA(nullptr);
        object_.reset(new OsdWindow(bitmap_));
        object_->RegisterClass(instance);  // false when it is registered already
        window_ = object_->CreateEx(0, CBaseWnd::kClassName, "",
                                    WS_CHILD | WS_CLIPSIBLINGS | WS_DISABLED, 0, 0, 0, 0, parent,
                                    nullptr, instance);
        if (window_) SetPropA(window_, kOsdProperty, reinterpret_cast<HANDLE>(1));
    }
    ReleaseFont();
    denominator_ = denominator > 0 ? denominator : 300;
    textColour = 0x00FF00;
    // A provisional canvas: it gives Measure a context with the right font and sets the target,
    // both needed before the real box can be known.
    Place(IntRect{0, 0, 100, 100});
}

void OsdPanel::Place(const IntRect &box)
{
    box_ = box;
    ReleaseFont();
    int w = box.right - box.left, h = box.bottom - box.top;
    bitmap_.Free();
    // An empty box or a failed bitmap leaves no context, and measuring and drawing then do
    // nothing.
    if (w <= 0 || h <= 0 || !bitmap_.CreateDib(nullptr, w, h, 32)) return;
    dc_ = bitmap_.BeginDraw(nullptr);
    target_ = GetOsdTargetRect(parent_);
    // The size follows the target's width, and its height sets the upper limit: 640 by 480 with
    // denominator 300 gives scale 213 and at most 60.
    font_ = CreateOsdFont(OsdFontScale(target_.right - target_.left, denominator_), 10,
                          (target_.bottom - target_.top) / 8);
    oldFont_ = SelectObject(dc_, font_);
    SetBkMode(dc_, TRANSPARENT);
    SetTextColor(dc_, textColour);
}

SIZE OsdPanel::Measure(const char *text) const
{
    SIZE size{0, 0};
    if (dc_) GetTextExtentPoint32A(dc_, text, int(strlen(text)), &size);
    return size;
}

void OsdPanel::Fill()
{
    FillRect(box_, kKey);
}

void OsdPanel::DrawText(const char *text, const IntRect &r, UINT format)
{
    if (!dc_) return;
    // Callers give parent coordinates, while the bitmap starts at the box's corner.
    RECT rc{r.left - box_.left, r.top - box_.top, r.right - box_.left, r.bottom - box_.top};
    SetTextColor(dc_, textColour);
    ::DrawTextA(dc_, text, -1, &rc, format | DT_NOPREFIX);
}

void OsdPanel::FillRect(const IntRect &r, COLORREF colour)
{
    if (!dc_) return;
    RECT rc{r.left - box_.left, r.top - box_.top, r.right - box_.left, r.bottom - box_.top};
    HBRUSH brush = CreateSolidBrush(colour);
    ::FillRect(dc_, &rc, brush);
    DeleteObject(brush);
}

void OsdPanel::End()
{
    if (!window_) return;
    // GDI may still hold drawing calls in its batch; they must reach the bitmap before its pixels
    // are examined.
    GdiFlush();
    ReleaseFont();  // the bitmap leaves the drawing DC before the window copies it
    MoveWindow(window_, box_.left, box_.top, box_.right - box_.left, box_.bottom - box_.top, FALSE);
    // Windows owns the region after a successful call, so it is not deleted here.
    SetWindowRgn(window_, BuildColourRegion(bitmap_, kKey), TRUE);
    // Shown without activation, so the focus stays where it was.
    ShowWindow(window_, SW_SHOWNA);
    InvalidateRect(window_, nullptr, TRUE);
    UpdateWindow(window_);
    RECT t{target_.left, target_.top, target_.right, target_.bottom};
    // The parent repaints the target as well, which clears what an earlier, differently shaped
    // text covered.
    RedrawWindow(parent_, &t, nullptr, RDW_ERASENOW | RDW_ERASE | RDW_INVALIDATE);
}

void OsdPanel::Hide()
{
    if (!window_) return;
    RECT t{target_.left, target_.top, target_.right, target_.bottom};
    InvalidateRect(parent_, &t, TRUE);
    DestroyWindow(window_);
    window_ = nullptr;
}

bool ShowOsdText(OsdPanel &panel, HWND parent, const char *text, int corner, int32_t denominator)
{
    if (!text || !*text) {
        panel.Hide();
        return false;
    }
    panel.Begin(parent, denominator);
    IntRect working = OsdWorkingRect(panel.Target());
    // Begin has selected the final font, and Place selects one of the same size while the target
    // is unchanged, so this size fits the box.
    SIZE size = panel.Measure(text);
    IntRect box = OsdInfoBox(working, corner, size.cx, size.cy);
    panel.Place(box);
    panel.Fill();
    panel.DrawText(text, box, DT_SINGLELINE);
    panel.End();
    return true;
}

bool IsOsdWindow(HWND window)
{
    return window && GetPropA(window, kOsdProperty) != nullptr;
}

}  // namespace skin
