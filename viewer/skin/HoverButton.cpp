#include "HoverButton.h"

#include "MemoryBitmap.h"
#include "PanelMath.h"
#include "SkinFiles.h"
#include "WindowHelpers.h"

#include <climits>
#include <cstring>
#include <string>

namespace skin {

namespace {

const char kHoverClass[] = "QrvxButtonHover";
const char kSliderClass[] = "HalyardSliderClass";
const UINT_PTR kRepeatTimer = 1;
WNDPROC ButtonProc = nullptr;
UINT RepeatMessage = 0;  // "wm_lbuttondown_repeat"

struct HoverButton {
    HoverKind kind = kPushButton;
    int id = 0, repeatCommand = 0;
    bool hover = false, down = false, on = false;
    int pressedOffset = 1;
    int frameStyle = 1;
    int align = 1;
    int fontSize = 12;
    bool bold = false;
    COLORREF textColour = 0, backColour = 0;
    // Scrolling text: the caption's width when last drawn, the shown text, the offset of its
    // first column (pixels) and the ticks still to hold.
    bool pictureHidden = false;  // blinking: only the background is drawn
    bool scroll = false;
    int captionWidth = 0, fieldWidth = 0, scrollOffset = 0, scrollPause = 0;
    char caption[256] = "";
    // Two picture sets (from the item's picture and its second picture): [0] normal, [1] hover,
    // [2] pressed, [3] disabled, [4] and [5] the toggle's off frames, [6] the region source.
    CMemoryBitmap sets[2][7];
    CMemoryBitmap *frames = sets[0];
    HWND window = nullptr;
    const PanelLook *look = nullptr;
    RECT place{};  // in the parent
};


HoverButton *ObjectOf(HWND window)
{
    return reinterpret_cast<HoverButton *>(GetWindowLongPtrA(window, GWLP_USERDATA));
}

// A set from a strip of n frames: 0 normal, 1 pressed, 2 hover, 3 disabled (made from normal
// when missing: black to transparent, other colours to grayed). The toggle button takes four
// fixed frames instead: on, on pressed, off, off pressed.
void SetPictures(HoverButton &b, CMemoryBitmap *set, HBITMAP strip, int stripW, int stripH, int n)
{
    if (!strip || n <= 0) return;
    if (b.kind == kToggleButton) {
        int fh = stripH / 4;
        if (fh <= 0) return;
        const int slots[4] = {0, 2, 4, 5};
        for (int k = 0; k < 4; ++k)
            set[slots[k]].CreateFromBitmapAt(nullptr, stripW, fh, strip, 0, k * stripH / 4);
        set[6].CopyFrom(nullptr, set[0]);
        return;
    }
    int fh = stripH / n;
    if (fh <= 0) return;
    const int order[4] = {0, 2, 1, 3};  // frame index of normal, hover, pressed, disabled
    for (int slot = 0; slot < 4; ++slot) {
        int k = order[slot];
        if (k < n) set[slot].CreateFromBitmapAt(nullptr, stripW, fh, strip, 0, k * stripH / n);
    }
    if (set[0].Bitmap()) set[6].CopyFrom(nullptr, set[0]);
    if (n > 1) b.pressedOffset = 0;
    if (n > 2) b.frameStyle = 0;
    if (n <= 3 && set[0].Bitmap() && b.look) {
        CMemoryBitmap &d = set[3];
        d.CopyFrom(nullptr, set[0]);
        d.ReplaceColour(RGB(0, 0, 0), b.look->transparent);
        DWORD key = ColourToPixel(b.look->transparent), grey = ColourToPixel(b.look->grayed);
        if (d.BitsPerPixel() == 32)
            for (int y = 0; y < d.Height(); ++y) {
                DWORD *row =
                    reinterpret_cast<DWORD *>(static_cast<char *>(d.Bits()) + y * d.Stride());
                for (int x = 0; x < d.Width(); ++x)
                    if ((row[x] & 0xFFFFFF) != key) row[x] = grey;
            }
    }
}

void Frame3D(HDC dc, const RECT &r, bool sunken, const PanelLook &look)
{
    COLORREF a = sunken ? look.shadow : look.light, b = sunken ? look.light : look.shadow;
    HPEN pa = CreatePen(PS_SOLID, 1, a), pb = CreatePen(PS_SOLID, 1, b);
    HGDIOBJ old = SelectObject(dc, pa);
    MoveToEx(dc, r.left, r.bottom - 1, nullptr);
    LineTo(dc, r.left, r.top);
    LineTo(dc, r.right - 1, r.top);
    SelectObject(dc, pb);
    LineTo(dc, r.right - 1, r.bottom - 1);
    LineTo(dc, r.left, r.bottom - 1);
    SelectObject(dc, old);
    DeleteObject(pa);
    DeleteObject(pb);
}

void DrawButton(HoverButton &b, HWND window, const DRAWITEMSTRUCT *d)
{
    RECT rc = d->rcItem;
    int w = rc.right - rc.left, h = rc.bottom - rc.top;
    if (w <= 0 || h <= 0) return;
    bool enabled = IsWindowEnabled(window) != FALSE;
    int state = (d->itemState & ODS_SELECTED) ? 2 : b.hover ? 1 : 0;
    CMemoryBitmap canvas;
    if (!canvas.CreateDib(nullptr, w, h, 32)) return;
    if (b.look && b.look->background)
        canvas.CopyRectFrom(*b.look->background, 0, 0, w, h, b.place.left, b.place.top);
    COLORREF key = b.look ? b.look->transparent : 0xFF00FF;
    bool picture = b.frames[0].Bitmap() != nullptr;
    if (b.pictureHidden) {
        // Blinking off: the background behind the control only.
    } else if (picture && (b.kind == kPushButton || b.kind == kToggleButton || b.kind == kTextDisplay)) {
        CMemoryBitmap *f = &b.frames[0];
        int shift = 0;
        if (b.kind == kToggleButton) {
            f = &b.frames[state == 2 ? (b.on ? 2 : 5) : (b.on ? 0 : 4)];
        } else if (b.kind == kPushButton) {
            if (state == 0 && !enabled)
                f = &b.frames[3];
            else if (state == 1)
                f = &b.frames[1];
            else if (state == 2) {
                f = &b.frames[2];
                shift = b.pressedOffset;
            }
        }
        if (!f->Bitmap()) f = &b.frames[0];
        int fx = (w - f->Width() + 1) / 2 + shift, fy = (h - f->Height() + 1) / 2 + shift;
        f->CopyKeyed(canvas, fx, fy, f->Width(), f->Height(), 0, 0, key);
        const CMemoryBitmap *check = b.look ? b.look->check : nullptr;
        if (b.kind == kPushButton && b.on && check && check->Bitmap())
            check->CopyKeyed(canvas, fx, fy, check->Width(), check->Height(), 0, 0, key);
    } else if (b.kind == kDigitDisplay && b.frames[0].Bitmap()) {
        char text[256] = "";
        GetWindowTextA(window, text, sizeof text);
        const CMemoryBitmap &g = b.frames[0];
        int gw = g.Width() / 13, len = static_cast<int>(strlen(text));
        int x = (b.align & 3) == 2 ? w - gw * len + 1 : 0, y = (h - g.Height()) / 2;
        for (int i = 0; i < len && gw > 0; ++i, x += gw) {
            char c = text[i];
            int col = c >= '0' && c <= '9' ? c - '0' : c == ':' ? 11 : c == '-' ? 12 : 10;
            g.CopyKeyed(canvas, x, y, gw, g.Height(), col * gw, 0, key);
        }
    }
    HDC dc = d->hDC;
    canvas.BlitTo(dc, 0, 0, w, h, 0, 0);
    if (b.kind == kTextDisplay && !picture && !b.pictureHidden) {
        char text[256] = "";
        GetWindowTextA(window, text, sizeof text);
        LOGFONTA lf{};
        SystemParametersInfoA(SPI_GETICONTITLELOGFONT, sizeof lf, &lf, 0);
        lf.lfHeight = -b.fontSize;
        lf.lfWidth = 0;
        lf.lfWeight = b.bold ? 600 : 400;
        HFONT font = CreateFontIndirectA(&lf);
        HGDIOBJ old = SelectObject(dc, font);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, enabled || b.kind == kTextDisplay ? b.textColour : b.look->grayed);
        RECT t = rc;
        t.left += 3;
        t.right -= 3;
        UINT align = (b.align & 3) == 0 ? DT_LEFT : (b.align & 3) == 2 ? DT_RIGHT : DT_CENTER;
        if (strcmp(text, b.caption) != 0) {
            memcpy(b.caption, text, sizeof b.caption);
            b.scrollOffset = 0;
        }
        SIZE extent{};
        GetTextExtentPoint32A(dc, text, int(strlen(text)), &extent);
        b.captionWidth = extent.cx;
        b.fieldWidth = t.right - t.left;
        int overflow = b.captionWidth - b.fieldWidth;
        if (b.scroll && overflow > 0) {
            // A long caption holds at its start and end and scrolls in between (ScrollStep).
            if (b.scrollOffset == 0 || b.scrollOffset > overflow) b.scrollPause = 10;
            int saved = SaveDC(dc);
            IntersectClipRect(dc, t.left, t.top, t.right, t.bottom);
            RECT moved = t;
            moved.left -= b.scrollOffset;
            moved.right = moved.left + b.captionWidth;
            DrawTextA(dc, text, -1, &moved, DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
            RestoreDC(dc, saved);
        } else {
            DrawTextA(dc, text, -1, &t,
                      align | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
        }
        SelectObject(dc, old);
        DeleteObject(font);
    }
    if (!b.look) return;
    if (b.frameStyle == 1 && state) {
        Frame3D(dc, rc, state == 2, *b.look);
    } else if (b.frameStyle == 2) {
        // An inset box: sunken, and one pixel inside it raised (sunken only while pressed).
        Frame3D(dc, rc, true, *b.look);
        if (state != 2) {
            RECT inner = {rc.left + 1, rc.top + 1, rc.right - 1, rc.bottom - 1};
            Frame3D(dc, inner, false, *b.look);
        }
    } else if (b.frameStyle == 3) {
        Frame3D(dc, rc, true, *b.look);
    }
}

// Sends the repeated command; the object may be gone afterwards (the parent may rebuild the panel).
void SendRepeat(HWND window, int command)
{
    HWND parent = GetParent(window);
    if (parent) SendMessageA(parent, WM_COMMAND, MAKEWPARAM(command, 0), 0);
}

LRESULT CALLBACK HoverButtonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    HoverButton *b = ObjectOf(window);
    if (!b) return ButtonProc ? CallWindowProcA(ButtonProc, window, message, wParam, lParam) : 0;
    if (message == RepeatMessage && RepeatMessage) {
        // wParam: the delay before the next command while the button stays down.
        if (!b->down || !b->repeatCommand) return 0;
        SetTimer(window, kRepeatTimer, UINT(wParam), nullptr);
        SendRepeat(window, b->repeatCommand);  // the panel may be rebuilt: b is not used after
        return 0;
    }
    switch (message) {
    case WM_LBUTTONDOWN: {
        b->down = true;
        b->hover = false;
        LRESULT r = CallWindowProcA(ButtonProc, window, message, wParam, lParam);
        // The first command at once, the next after 200 ms of holding, then every 40 ms.
        if (b->repeatCommand && RepeatMessage)
            PostMessageA(window, RepeatMessage, HoverRepeatDelay(1), 1);
        return r;
    }
    case WM_TIMER:
        if (wParam != kRepeatTimer) break;
        KillTimer(window, kRepeatTimer);
        if (b->down && b->repeatCommand && RepeatMessage)
            PostMessageA(window, RepeatMessage, HoverRepeatDelay(2), 1);
        return 0;
    case WM_LBUTTONUP:
    case WM_CAPTURECHANGED:
        b->down = false;
        if (message == WM_LBUTTONUP) {
            b->hover = true;
            // A toggle switches when the button is released inside it.
            RECT client;
            GetClientRect(window, &client);
            POINT at = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
            if (b->kind == kToggleButton && PtInRect(&client, at)) {
                b->on = !b->on;
                InvalidateRect(window, nullptr, TRUE);
            }
        }
        KillTimer(window, kRepeatTimer);
        break;
    case WM_MOUSEMOVE:
        if (BusyCount > 0) SetCursor(LoadCursor(nullptr, IDC_WAIT));
        if (!b->down && !b->hover) {
            b->hover = true;
            TRACKMOUSEEVENT t{sizeof t, TME_LEAVE, window, 0};
            TrackMouseEvent(&t);
            InvalidateRect(window, nullptr, TRUE);
        }
        break;
    case WM_MOUSELEAVE:
        b->hover = false;
        InvalidateRect(window, nullptr, TRUE);
        break;
    case WM_ERASEBKGND: return 1;
    case WM_DESTROY:
        KillTimer(window, kRepeatTimer);
        SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ButtonProc));
        SetWindowLongPtrA(window, GWLP_USERDATA, 0);
        delete b;
        return CallWindowProcA(ButtonProc, window, message, wParam, lParam);
    }
    return CallWindowProcA(ButtonProc, window, message, wParam, lParam);
}

// The slider object.
struct Slider {
    const CMemoryBitmap *track = nullptr, *thumb = nullptr;
    CMemoryBitmap trackPic, thumbPic;
    int type = 1;
    int32_t minimum = 0, maximum = 0, limit = 0, position = 0;
    SliderGeometry g;
    RECT place{};
    const PanelLook *look = nullptr;
};

void SliderDrag(HWND window, Slider &s, int x)
{
    s.position = SliderValueFromX(s.g, x, s.minimum, s.maximum, s.limit);
    InvalidateRect(window, nullptr, FALSE);
    UpdateWindow(window);
    HWND parent = GetParent(window);
    if (parent)
        SendMessageA(parent, WM_HSCROLL, SB_THUMBPOSITION, reinterpret_cast<LPARAM>(window));
}

void PaintSlider(HWND window, Slider &s, HDC dc)
{
    CMemoryBitmap canvas;
    if (!canvas.CreateDib(nullptr, s.g.width, s.g.height, 32)) return;
    if (s.look && s.look->background)
        canvas.CopyRectFrom(*s.look->background, 0, 0, s.g.width, s.g.height, s.place.left,
                            s.place.top);
    COLORREF key = s.look ? s.look->transparent : 0xFF00FF;
    IntRect t = SliderThumbRect(s.g, s.position, s.minimum, s.maximum);
    if (s.type == 2) {
        const CMemoryBitmap *p = s.track;
        if (p && p->Bitmap() && s.maximum > s.minimum && p->Height() >= 2 * s.g.height) {
            int split = (t.left + t.right) / 2 + 1;
            p->CopyKeyed(canvas, 0, 0, split, s.g.height, 0, 0, key);
            int right = s.g.width < p->Width() ? s.g.width : p->Width();
            if (right > split)
                p->CopyKeyed(canvas, split, 0, right - split, s.g.height, split, p->Height() / 2,
                             key);
        }
    } else {
        if (s.track && s.track->Bitmap())
            s.track->CopyKeyed(canvas, 0, 0, s.track->Width(), s.track->Height(), 0, 0, key);
        if (s.maximum > s.minimum && s.thumb && s.thumb->Bitmap())
            s.thumb->CopyKeyed(canvas, t.left, t.top, s.thumb->Width(), s.thumb->Height(), 0, 0,
                               key);
    }
    canvas.BlitTo(dc, 0, 0, s.g.width, s.g.height, 0, 0);
    (void)window;
}

LRESULT CALLBACK SliderProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    Slider *s = reinterpret_cast<Slider *>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (message == WM_NCCREATE) {
        auto *cs = reinterpret_cast<CREATESTRUCTA *>(lParam);
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
        return DefWindowProcA(window, message, wParam, lParam);
    }
    if (!s) return DefWindowProcA(window, message, wParam, lParam);
    switch (message) {
    case WM_USER: return s->position;
    case WM_USER + 4:
        s->limit =
            static_cast<int32_t>(lParam) < s->maximum ? static_cast<int32_t>(lParam) : s->maximum;
        return 0;
    case WM_USER + 5:
        s->position =
            static_cast<int32_t>(lParam) < s->limit ? static_cast<int32_t>(lParam) : s->limit;
        if (wParam) InvalidateRect(window, nullptr, FALSE);
        return 0;
    case WM_USER + 7:
    case WM_USER + 8:
        (message == WM_USER + 7 ? s->minimum : s->maximum) = static_cast<int32_t>(lParam);
        if (wParam) InvalidateRect(window, nullptr, FALSE);
        return 0;
    case WM_SIZE: {
        int w = LOWORD(lParam), h = HIWORD(lParam);
        bool haveThumb = s->thumb && s->thumb->Bitmap();
        s->g.Layout(w, h, haveThumb ? s->thumb->Width() : 0, haveThumb ? s->thumb->Height() : 0,
                    haveThumb, s->type);
        GetWindowRect(window, &s->place);
        MapWindowPoints(nullptr, GetParent(window), reinterpret_cast<POINT *>(&s->place), 2);
        return 0;
    }
    case WM_LBUTTONDOWN:
        SetCapture(window);
        SliderDrag(window, *s, static_cast<short>(LOWORD(lParam)));
        return 0;
    case WM_MOUSEMOVE:
        if ((wParam & MK_LBUTTON) && GetCapture() == window)
            SliderDrag(window, *s, static_cast<short>(LOWORD(lParam)));
        return 0;
    case WM_LBUTTONUP: ReleaseCapture(); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        PaintSlider(window, *s, dc);
        EndPaint(window, &ps);
        return 0;
    }
    case WM_NCDESTROY:
        SetWindowLongPtrA(window, GWLP_USERDATA, 0);
        delete s;
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

bool RegisterHoverButtonClass(HINSTANCE instance)
{
    WNDCLASSA wc;
    if (!GetClassInfoA(nullptr, "Button", &wc)) return false;
    ButtonProc = wc.lpfnWndProc;
    wc.hInstance = instance;
    wc.style &= ~CS_DBLCLKS;
    wc.lpszClassName = kHoverClass;
    wc.hCursor = LoadCursorA(instance, MAKEINTRESOURCEA(132));
    if (!wc.hCursor) wc.hCursor = LoadCursor(nullptr, IDC_HAND);
    UnregisterClassA(kHoverClass, instance);
    if (!RegisterClassA(&wc)) return false;
    RepeatMessage = RegisterWindowMessageA("wm_lbuttondown_repeat");
    return RepeatMessage != 0;
}

HWND CreateHoverButton(HWND parent, HoverKind kind, int id, int repeatCommand, const SkinItem &item,
                       const PanelLook *look)
{
    if (!item.present || !ButtonProc) return nullptr;
    int frames = item.frames > 0 ? item.frames : 1;
    int h = item.height / frames;
    if (kind != kPushButton && kind != kToggleButton)
        h = item.height;  // areas: the height is the text field's, the picture a glyph strip
    HWND window = CreateWindowExA(
        0, kHoverClass, item.text.c_str(), WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | BS_OWNERDRAW,
        item.x, item.y, item.width, h, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
        reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(parent, GWLP_HINSTANCE)), nullptr);
    if (!window) return nullptr;
    auto *b = new HoverButton;
    b->kind = kind;
    b->id = id;
    b->repeatCommand = repeatCommand;
    b->look = look;
    b->align = item.align;
    b->fontSize = item.fontSize;
    b->bold = item.bold;
    b->textColour = item.textColour;
    b->backColour = item.backColour;
    b->scroll = kind == kTextDisplay && item.scroll;
    b->frameStyle = (kind == kTextDisplay || kind == kDigitDisplay) ? 2 : 1;
    b->window = window;
    SetRect(&b->place, item.x, item.y, item.x + item.width, item.y + h);
    int n = kind == kDigitDisplay ? 1 : frames;
    SetPictures(*b, b->sets[0], static_cast<HBITMAP>(item.image.handle), item.image.width,
                item.image.height, n);
    SetPictures(*b, b->sets[1], static_cast<HBITMAP>(item.image2.handle), item.image2.width,
                item.image2.height, n);
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(b));
    SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(HoverButtonProc));
    if (kind == kTextDisplay || kind == kDigitDisplay) EnableWindow(window, FALSE);
    SelectHoverPictureSet(window, 0);
    return window;
}

bool SelectHoverPictureSet(HWND button, int index)
{
    HoverButton *b = button ? ObjectOf(button) : nullptr;
    if (!b || index < 0 || index > 1 || !b->sets[index][0].Bitmap()) return false;
    b->frames = b->sets[index];
    if (b->kind == kPushButton && b->frames[6].Bitmap() && b->look)
        SetWindowRgn(button, BuildColourRegion(b->frames[6], b->look->transparent), TRUE);
    InvalidateRect(button, nullptr, TRUE);
    return true;
}

int HoverPictureSet(HWND button)
{
    HoverButton *b = button ? ObjectOf(button) : nullptr;
    return b && b->frames == b->sets[1] ? 1 : 0;
}

void SetHoverPictureHidden(HWND button, bool hidden)
{
    HoverButton *b = button ? ObjectOf(button) : nullptr;
    if (!b) return;
    b->pictureHidden = hidden;
    RedrawWindow(button, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

bool HoverPictureHidden(HWND button)
{
    HoverButton *b = button ? ObjectOf(button) : nullptr;
    return b && b->pictureHidden;
}

void SetHoverAlignment(HWND button, int align)
{
    HoverButton *b = button ? ObjectOf(button) : nullptr;
    if (!b) return;
    b->align = align;
    InvalidateRect(button, nullptr, TRUE);
}

void SetHoverFrameStyle(HWND button, int style)
{
    HoverButton *b = button ? ObjectOf(button) : nullptr;
    if (!b) return;
    b->frameStyle = style;
    InvalidateRect(button, nullptr, TRUE);
}

void SetHoverButtonState(HWND button, int flags)
{
    HoverButton *b = button ? ObjectOf(button) : nullptr;
    if (!b) return;
    b->on = (flags & 4) != 0;
    if (flags & 1) EnableWindow(button, TRUE);
    if (flags & 2) EnableWindow(button, FALSE);
    InvalidateRect(button, nullptr, TRUE);
}

bool HoverButtonScrollStep(HWND button)
{
    HoverButton *b = button ? ObjectOf(button) : nullptr;
    if (!b || !b->scroll || !IsWindowVisible(button) || b->captionWidth <= b->fieldWidth)
        return false;
    if (b->scrollPause > 0) {
        if (--b->scrollPause > 0) return false;
        b->scrollOffset = b->scrollOffset == 0 ? 3 : 0;
        return true;
    }
    b->scrollOffset = b->scrollOffset > INT_MAX - 3 ? 0 : b->scrollOffset + 3;
    return true;
}

int HoverButtonScrollOffset(HWND button)
{
    HoverButton *b = button ? ObjectOf(button) : nullptr;
    return b ? b->scrollOffset : 0;
}

bool HoverButtonEnabled(HWND button)
{
    return button && IsWindowEnabled(button);
}

bool HoverButtonOn(HWND button)
{
    HoverButton *b = button ? ObjectOf(button) : nullptr;
    return b && b->on;
}

bool RelayDrawItem(const DRAWITEMSTRUCT *draw)
{
    if (!draw || !draw->hwndItem) return false;
    char name[32] = "";
    GetClassNameA(draw->hwndItem, name, sizeof name);
    HoverButton *b = strcmp(name, kHoverClass) == 0 ? ObjectOf(draw->hwndItem) : nullptr;
    if (!b) return false;
    DrawButton(*b, draw->hwndItem, draw);
    return true;
}

bool RegisterSliderClass(HINSTANCE instance)
{
    WNDCLASSA wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = SliderProc;
    wc.hInstance = instance;
    wc.lpszClassName = kSliderClass;
    UnregisterClassA(kSliderClass, instance);
    return RegisterClassA(&wc) != 0;
}

HWND CreateSkinSlider(HWND parent, int id, const SkinItem &item, HBITMAP track, HBITMAP thumb,
                      const PanelLook *look)
{
    WNDCLASSA registered;
    HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(parent, GWLP_HINSTANCE));
    if (!item.present || (!track && !thumb) || !GetClassInfoA(instance, kSliderClass, &registered))
        return nullptr;
    auto *s = new Slider;
    s->look = look;
    s->type = item.sliderType;
    if (track && s->trackPic.CreateFromBitmap(nullptr, track)) s->track = &s->trackPic;
    if (thumb && s->thumbPic.CreateFromBitmap(nullptr, thumb)) s->thumb = &s->thumbPic;
    HWND window = CreateWindowExA(0, kSliderClass, "", WS_CHILD | WS_VISIBLE, item.x, item.y,
                                  item.width, item.height, parent,
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, s);
    return window;  // a failed creation has deleted s at WM_NCDESTROY
}

}  // namespace skin
