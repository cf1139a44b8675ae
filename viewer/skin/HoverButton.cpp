/*
 * Draws and runs skinned owner-draw buttons, text and digit displays, and a separate slider window
 * class. CreateControl makes a system-button window, ties a CHoverButton to it through the
 * window's user data and subclasses it; the object then lives until WM_DESTROY deletes it. Mouse
 * messages only change state and invalidate, and painting comes back from the parent's WM_DRAWITEM
 * through RelayDrawItem. Register must succeed before controls are created, and
 * RegisterSliderClass before sliders. The free functions at the end take window handles and look
 * the object up each time.
 */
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
// The system button's procedure, saved by Register; while it is null CreateControl makes no
// windows.
WNDPROC ButtonProc = nullptr;
UINT RepeatMessage = 0;  // "wm_lbuttondown_repeat"

CHoverButton *ObjectOf(HWND window)
{
    // Null during window creation, because CreateControl stores the pointer only after
    // CreateWindowExA has returned.
    return reinterpret_cast<CHoverButton *>(GetWindowLongPtrA(window, GWLP_USERDATA));
}

// Sends the repeated command; the object may be gone afterwards (the parent may rebuild the panel).
void SendRepeat(HWND window, int command)
{
    HWND parent = GetParent(window);
    if (parent) SendMessageA(parent, WM_COMMAND, MAKEWPARAM(command, 0), 0);
}

// Frame k of a strip of n frames into slot, masked with the key colour.
void CutFrame(CMemoryBitmap &slot, HBITMAP strip, int stripW, int stripH, int n, int k,
              COLORREF key)
{
    // Frames are stacked from top to bottom. Multiplying before dividing spreads a remainder: a
    // strip 101 high with 3 frames gives frames 33 high starting at 0, 33 and 67.
    if (slot.CreateFromBitmapAt(nullptr, stripW, stripH / n, strip, 0, k * stripH / n))
        slot.BuildMask(key);
}

LRESULT CALLBACK HoverButtonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    CHoverButton *b = ObjectOf(window);
    if (!b) return ButtonProc ? CallWindowProcA(ButtonProc, window, message, wParam, lParam) : 0;
    return b->WindowProc(message, wParam, lParam);
}

}  // namespace

LOGFONTA HoverNormalFont{}, HoverBoldFont{};
CHoverButtonClass HoverButtonClass;

CHoverButton::~CHoverButton() = default;

COLORREF CHoverButton::Key() const
{
    return look_ ? look_->transparent : 0xFF00FF;
}

// Resets the state to defaults, so CreateControl must apply the item's values afterwards. It also
// runs with a null window, and then stops after the defaults.
void CHoverButton::Attach(HWND w)
{
    window = w;
    hover = down = on = false;
    enabled = true;
    pictureHidden = false;
    scrollOffset = scrollPause = 0;
    bold = false;
    fontSize = 12;
    style = 5;
    pressedOffset = 1;
    command = 0;
    frameStyle = 1;
    repeat = 0;
    if (!window) return;
    // From here messages arrive at HoverButtonProc, so the user data must already hold this
    // object.
    previousProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(HoverButtonProc)));
    // The place in the parent's client coordinates tells DrawItem which piece of the panel
    // background lies under the control.
    GetWindowRect(window, &place);
    MapWindowPoints(nullptr, GetParent(window), reinterpret_cast<POINT *>(&place), 2);
    // Comes after the defaults because the display kinds replace frame style 1 with 2.
    InitKind();
}

LRESULT CHoverButton::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Window and previous procedure are copied to locals because the object may be deleted before
    // the last call that needs them.
    HWND w = window;
    WNDPROC previous = previousProc ? previousProc : ButtonProc;
    // The second test keeps message 0 from being taken for a repeat while no message is
    // registered.
    if (message == RepeatMessage && RepeatMessage) {
        // wParam: the delay before the next command while the button stays down.
        if (!down || !repeat) return 0;
        // The timer is set before the command is sent, since nothing of the object may be touched
        // after SendRepeat.
        SetTimer(w, kRepeatTimer, UINT(wParam), nullptr);
        SendRepeat(w, command ? command : GetDlgCtrlID(w));  // the object may be gone after
        return 0;
    }
    switch (message) {
    case WM_LBUTTONDOWN: {
        down = true;
        hover = false;
        BeginHover();
        LRESULT r = CallWindowProcA(previous, w, message, wParam, lParam);
        // The first command at once, the next after 200 ms of holding, then every 40 ms.
        if (repeat == 1 && RepeatMessage) PostMessageA(w, RepeatMessage, HoverRepeatDelay(1), 1);
        return r;
    }
    case WM_TIMER:
        if (wParam != kRepeatTimer) break;
        // The timer works as a single shot: each tick posts one repeat message, and handling that
        // message sets the timer again with the delay it carries. Releasing the button clears down
        // and breaks the chain.
        KillTimer(w, kRepeatTimer);
        if (down && repeat && RepeatMessage) PostMessageA(w, RepeatMessage, HoverRepeatDelay(2), 1);
        return 0;
    case WM_LBUTTONUP:
    // Losing the capture without a button release must also end the repeating, but it does not
    // count as a release for OnRelease.
    case WM_CAPTURECHANGED:
        down = false;
        if (message == WM_LBUTTONUP) {
            hover = true;
            // Runs before the system button sees the release and notifies the parent, so a toggle
            // already has its new state when the click arrives. The signed casts matter because
            // coordinates turn negative left of or above the button.
            OnRelease(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
        }
        KillTimer(w, kRepeatTimer);
        break;
    case WM_MOUSEMOVE:
        if (BusyCount > 0) SetCursor(LoadCursor(nullptr, IDC_WAIT));
        // Hover starts once per visit; further moves neither repaint nor ask for leave tracking
        // again.
        if (!down && !hover) BeginHover();
        break;
    case WM_MOUSELEAVE:
        hover = false;
        InvalidateRect(w, nullptr, TRUE);
        break;
    // DrawItem covers the whole area with its canvas, so erasing first would only flicker.
    case WM_ERASEBKGND: return 1;
    case WM_DESTROY:
        KillTimer(w, kRepeatTimer);
        // Procedure and user data are put back before the delete, so later messages such as
        // WM_NCDESTROY go straight to the system button.
        SetWindowLongPtrA(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
        SetWindowLongPtrA(w, GWLP_USERDATA, 0);
        delete this;
        return CallWindowProcA(previous, w, message, wParam, lParam);
    }
    return CallWindowProcA(previous, w, message, wParam, lParam);
}

void CHoverButton::InitKind()
{
    frameStyle = 1;
}

// Hook for the colour of disabled captions, called after DrawItem has set it to the grayed one.
// The displays disable themselves, so they override it to keep their normal text colour.
void CHoverButton::PrepareColours() {}

void CHoverButton::DrawPicture(CMemoryBitmap &canvas, const RECT &rc, int state)
{
    (void)state;
    DrawFrame(canvas, rc, frames[0], 0);
}

void CHoverButton::DrawFrame(CMemoryBitmap &canvas, const RECT &rc, const CMemoryBitmap &frame,
                             int shift, bool check)
{
    // A slot the strip did not fill falls back to the normal frame, for example hover with a
    // two-frame strip.
    const CMemoryBitmap *f = frame.Bitmap() ? &frame : &frames[0];
    int w = rc.right - rc.left, h = rc.bottom - rc.top;
    // Centres the frame, with an odd spare pixel going to the left and top: a frame 10 wide in 21
    // starts at (21 - 10 + 1) / 2 = 6. The check picture uses the same corner.
    int fx = (w - f->Width() + 1) / 2 + shift, fy = (h - f->Height() + 1) / 2 + shift;
    f->CopyKeyed(canvas, fx, fy, f->Width(), f->Height(), 0, 0, Key());
    const CMemoryBitmap *mark = look_ && look_->skin ? &look_->skin->checkPicture : nullptr;
    if (check && mark && mark->Bitmap())
        mark->CopyKeyed(canvas, fx, fy, mark->Width(), mark->Height(), 0, 0, Key());
}

void CHoverButton::DrawCaption(HDC dc, const RECT &rc, int state)
{
    char text[256] = "";
    GetWindowTextA(window, text, sizeof text);
    LOGFONTA lf = bold ? HoverBoldFont : HoverNormalFont;
    // A positive height asks GDI for the cell height, not the character height.
    lf.lfHeight = fontSize;
    lf.lfQuality = NONANTIALIASED_QUALITY;
    HFONT font = CreateFontIndirectA(&lf);
    HGDIOBJ old = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, enabled ? textColour : currentTextColour);
    RECT t = rc;
    if (frameStyle != 0) {
        t.left += 2;
        t.right -= 2;
        t.top += 1;
    }
    if (state == 2) OffsetRect(&t, 1, 1);
    // A new text starts again at its beginning; otherwise it would appear with the old text's
    // scroll offset.
    if (strcmp(text, caption) != 0) {
        memcpy(caption, text, sizeof caption);
        scrollOffset = 0;
    }
    SIZE extent{};
    GetTextExtentPoint32A(dc, text, int(strlen(text)), &extent);
    // Both widths are kept for ScrollStep, which has no device context to measure with.
    captionWidth = extent.cx;
    fieldWidth = t.right - t.left;
    int overflow = captionWidth - fieldWidth;
    if (scroll && overflow > 0) {
        // A long caption holds at its start and end and scrolls in between (ScrollStep).
        if (scrollOffset == 0 || scrollOffset > overflow) scrollPause = 10;
        int saved = SaveDC(dc);
        IntersectClipRect(dc, t.left, t.top, t.right, t.bottom);
        RECT moved = t;
        moved.left -= scrollOffset;
        moved.right = moved.left + captionWidth;
        DrawTextA(dc, text, -1, &moved, DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        RestoreDC(dc, saved);
    } else {
        // Captions start at the left edge whatever the alignment; a long one is cut at the field.
        DrawTextA(dc, text, -1, &t, DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    }
    // A font must be selected out of the device context before it can be deleted.
    SelectObject(dc, old);
    DeleteObject(font);
}

// Fills the slots of both picture sets from vertical strips of n frames. Slots 0 to 3 are normal,
// hover, pressed and disabled, and slot 6 is a second copy of normal that SelectPictureSet shapes
// the window from. A missing strip leaves its set empty, which SelectPictureSet refuses.
void CHoverButton::SetPictures(const SkinPicture &first, const SkinPicture &second, int n)
{
    const SkinPicture *pictures[2] = {&first, &second};
    COLORREF key = Key();
    for (int s = 0; s < 2; ++s) {
        HBITMAP strip = static_cast<HBITMAP>(pictures[s]->handle);
        int stripW = pictures[s]->width, stripH = pictures[s]->height;
        if (!strip || n <= 0 || stripH / n <= 0) continue;
        CMemoryBitmap *set = sets[s];
        // Strips hold pressed before hover, so slots 1 and 2 are crossed over.
        const int order[4] = {0, 2, 1, 3};  // frame of normal, hover, pressed, disabled
        for (int slot = 0; slot < 4; ++slot)
            if (order[slot] < n) CutFrame(set[slot], strip, stripW, stripH, n, order[slot], key);
        if (set[0].Bitmap()) set[6].CopyFrom(nullptr, set[0]);
        // A pressed frame of its own replaces the one-pixel shift, and a hover frame of its own
        // replaces the drawn 3D frame.
        if (n > 1) pressedOffset = 0;
        if (n > 2) frameStyle = 0;
        if (n <= 3 && set[0].Bitmap()) {
            // Disabled, made from normal: black to transparent, other colours to grayed.
            CMemoryBitmap &d = set[3];
            d.CopyFrom(nullptr, set[0]);
            // Must precede the graying loop, which would otherwise turn black into grey instead of
            // leaving it transparent.
            d.ReplaceColour(RGB(0, 0, 0), key);
            DWORD k = ColourToPixel(key), grey = ColourToPixel(look_ ? look_->grayed : 0x9F7F7F);
            if (d.BitsPerPixel() == 32)
                for (int y = 0; y < d.Height(); ++y) {
                    DWORD *row =
                        reinterpret_cast<DWORD *>(static_cast<char *>(d.Bits()) + y * d.Stride());
                    for (int x = 0; x < d.Width(); ++x)
                        if ((row[x] & 0xFFFFFF) != k) row[x] = grey;
                }
            // The mask is built last because it has to match the recoloured pixels.
            d.BuildMask(key);
        }
    }
}

void CHoverButton::BeginHover()
{
    hover = true;
    // Windows reports a leave once per request, so tracking is asked for at each new hover.
    TRACKMOUSEEVENT t{sizeof t, TME_LEAVE, window, 0};
    TrackMouseEvent(&t);
    InvalidateRect(window, nullptr, TRUE);
}

void CHoverButton::OnRelease(int, int) {}

// Paints background, picture or caption, and frame, in that order. The window is asked for its
// enabled state each time, so an EnableWindow call from elsewhere shows too.
void CHoverButton::DrawItem(const DRAWITEMSTRUCT *d)
{
    RECT rc = d->rcItem;
    int w = rc.right - rc.left, h = rc.bottom - rc.top;
    if (w <= 0 || h <= 0) return;
    enabled = IsWindowEnabled(window) != FALSE;
    // Pressed wins over hover: 2 is pressed, 1 hover, 0 normal.
    int state = (d->itemState & ODS_SELECTED) ? 2 : hover ? 1 : 0;
    currentTextColour = look_ ? look_->grayed : 0x9F7F7F;
    PrepareColours();
    CMemoryBitmap canvas;
    if (!canvas.CreateDib(nullptr, w, h, 32)) return;
    if (look_ && look_->skin) look_->skin->CopyBackground(canvas, 0, 0, w, h, place.left, place.top);
    bool picture = frames[0].Bitmap() != nullptr;
    if (!pictureHidden && picture) DrawPicture(canvas, rc, state);
    HDC dc = d->hDC;
    canvas.BlitTo(dc, 0, 0, w, h, 0, 0);
    // Captions go on the control's own DC (the canvas copy is opaque); blinking hides them too.
    if (!pictureHidden && !picture) DrawCaption(dc, rc, state);
    if (!look_ || !look_->skin) return;
    const CSkin &skin = *look_->skin;
    // Style 1 draws a frame only under the mouse, raised on hover and sunken while pressed.
    if (frameStyle == 1 && state) {
        skin.Draw3DFrame(dc, rc, state == 2, 0);
    } else if (frameStyle == 2) {
        // An inset box: sunken, and one pixel inside it raised (sunken only while pressed).
        skin.Draw3DFrame(dc, rc, true, 0);
        if (state != 2) {
            RECT inner = {rc.left + 1, rc.top + 1, rc.right - 1, rc.bottom - 1};
            skin.Draw3DFrame(dc, inner, false, 0);
        }
    } else if (frameStyle == 3) {
        skin.Draw3DFrame(dc, rc, true, 0);
    }
}

// Makes set 0 or 1 current and returns false, changing nothing, when the index is out of range or
// the set has no normal frame.
bool CHoverButton::SelectPictureSet(int index)
{
    if (index < 0 || index > 1 || !sets[index][0].Bitmap()) return false;
    frames = sets[index];
    // A push button takes the outline of its picture, so clicks on the transparent parts miss it.
    // After SetWindowRgn the system owns the region, and it must not be deleted here.
    if (Kind() == kPushButton && window && frames[6].Bitmap())
        SetWindowRgn(window, BuildColourRegion(frames[6], Key()), TRUE);
    if (window) InvalidateRect(window, nullptr, TRUE);
    return true;
}

// Bit 4 is the on state and is replaced by every call, so flags without it switch the button off.
// Bit 1 enables and bit 2 disables; with neither the enabled state stays, and with both the button
// ends up disabled.
void CHoverButton::SetState(int flags)
{
    on = (flags & 4) != 0;
    if (flags & 1) {
        enabled = true;
        if (window) EnableWindow(window, TRUE);
    }
    if (flags & 2) {
        enabled = false;
        if (window) EnableWindow(window, FALSE);
    }
    if (window) InvalidateRect(window, nullptr, TRUE);
}

void CHoverButton::SetPictureHidden(bool hidden)
{
    pictureHidden = hidden;
    // Repaints at once instead of waiting for the next paint message, so blinking keeps its
    // rhythm.
    if (window) RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

// Advances a long caption by one step and returns true when the caller should repaint; it does not
// invalidate by itself.
bool CHoverButton::ScrollStep()
{
    if (!window || !scroll || !IsWindowVisible(window) || captionWidth <= fieldWidth) return false;
    if (scrollPause > 0) {
        // A pause of 10 gives nine idle steps, and the tenth moves on: from the start to offset 3,
        // from the end back to 0.
        if (--scrollPause > 0) return false;
        scrollOffset = scrollOffset == 0 ? 3 : 0;
        return true;
    }
    // Only painting notices the end of the text, so without paints the offset keeps growing and
    // has to wrap before it overflows.
    scrollOffset = scrollOffset > INT_MAX - 3 ? 0 : scrollOffset + 3;
    return true;
}

void CPushButton::DrawPicture(CMemoryBitmap &canvas, const RECT &rc, int state)
{
    if (state == 1) {
        DrawFrame(canvas, rc, frames[1], 0, on);
    } else if (state == 2) {
        DrawFrame(canvas, rc, frames[2], pressedOffset, on);
    } else {
        DrawFrame(canvas, rc, enabled ? frames[0] : frames[3], 0, on);
    }
}

void CTextDisplay::InitKind()
{
    frameStyle = 2;
    // A disabled window gets no mouse input, so a display can be neither pressed nor hovered.
    if (window) EnableWindow(window, FALSE);
}

void CTextDisplay::PrepareColours()
{
    currentTextColour = textColour;
}

void CDigitDisplay::InitKind()
{
    frameStyle = 2;
    if (window) EnableWindow(window, FALSE);
}

void CDigitDisplay::PrepareColours()
{
    currentTextColour = textColour;
}

// Ignores the second picture and the frame count, since a toggle's strip is always cut in four.
// Only set 0 is filled, so choosing set 1 fails.
void CToggleButton::SetPictures(const SkinPicture &first, const SkinPicture &, int)
{
    HBITMAP strip = static_cast<HBITMAP>(first.handle);
    if (!strip || first.height / 4 <= 0) return;
    // Four fixed frames: on, on pressed, off, off pressed.
    const int slots[4] = {0, 2, 4, 5};
    for (int k = 0; k < 4; ++k)
        CutFrame(sets[0][slots[k]], strip, first.width, first.height, 4, k, Key());
    sets[0][6].CopyFrom(nullptr, sets[0][0]);
}

void CToggleButton::DrawPicture(CMemoryBitmap &canvas, const RECT &rc, int state)
{
    // Slots 0 and 2 show on, released and pressed; 4 and 5 show off, released and pressed.
    DrawFrame(canvas, rc, frames[state == 2 ? (on ? 2 : 5) : (on ? 0 : 4)], 0);
}

void CToggleButton::OnRelease(int x, int y)
{
    // A toggle switches when the button is released inside it.
    RECT client;
    GetClientRect(window, &client);
    POINT at = {x, y};
    // The button holds the capture while pressed, so the release can arrive from outside, and then
    // the state stays.
    if (!PtInRect(&client, at)) return;
    on = !on;
    InvalidateRect(window, nullptr, TRUE);
}

void CDigitDisplay::DrawPicture(CMemoryBitmap &canvas, const RECT &rc, int)
{
    char text[256] = "";
    GetWindowTextA(window, text, sizeof text);
    const CMemoryBitmap &g = frames[0];
    int w = rc.right - rc.left, h = rc.bottom - rc.top;
    // The picture is a row of 13 equal glyph columns: the ten digits, one for any other character,
    // colon and minus. The text "-5:3" uses columns 12, 5, 11 and 3.
    int gw = g.Width() / 13, len = static_cast<int>(strlen(text));
    // Alignment 2 puts the text at the right: four glyphs 13 wide in a field of 60 start at 60 -
    // 52 + 1 = 9. Other alignments start at the left edge.
    int x = (style & 3) == 2 ? w - gw * len + 1 : 0, y = (h - g.Height()) / 2;
    for (int i = 0; i < len && gw > 0; ++i, x += gw) {
        char c = text[i];
        int col = c >= '0' && c <= '9' ? c - '0' : c == ':' ? 11 : c == '-' ? 12 : 10;
        g.CopyKeyed(canvas, x, y, gw, g.Height(), col * gw, 0, Key());
    }
}

void ReleaseHoverButtonFonts()
{
    for (HFONT &f : HoverButtonClass.fonts) {
        if (f) DeleteObject(f);
        f = nullptr;
    }
}

// Builds the hover class from the system button's class and prepares the message and fonts the
// controls share. It can be called again, but registering fails while windows of the old class
// still exist.
bool CHoverButtonClass::Register(HINSTANCE module, HWND parentWindow)
{
    ReleaseHoverButtonFonts();
    WNDCLASSA wc;
    if (!GetClassInfoA(nullptr, "Button", &wc)) return false;
    ButtonProc = wc.lpfnWndProc;
    instance = module;
    parent = parentWindow;
    wc.hInstance = module;
    // Without double-click messages the second of two quick clicks arrives as an ordinary press,
    // which WindowProc handles.
    wc.style &= ~CS_DBLCLKS;
    wc.lpszClassName = kHoverClass;
    wc.hCursor = LoadCursorA(module, MAKEINTRESOURCEA(132));
    if (!wc.hCursor) wc.hCursor = LoadCursor(nullptr, IDC_HAND);
    UnregisterClassA(kHoverClass, module);
    if (!RegisterClassA(&wc)) return false;
    RepeatMessage = RegisterWindowMessageA("wm_lbuttondown_repeat");
    if (!RepeatMessage) return false;
    LOGFONTA lf{};
    SystemParametersInfoA(SPI_GETICONTITLELOGFONT, sizeof lf, &lf, 0);
    // Width 0 lets GDI choose a width that fits the height, which DrawCaption sets for each
    // control.
    lf.lfWidth = 0;
    lf.lfItalic = FALSE;
    lf.lfUnderline = FALSE;
    lf.lfPitchAndFamily = BYTE((lf.lfPitchAndFamily & ~3) | VARIABLE_PITCH);
    HoverNormalFont = HoverBoldFont = lf;
    HoverNormalFont.lfWeight = 400;
    HoverBoldFont.lfWeight = 600;
    return true;
}

// Creates the window and its object and returns the window, or null when the item is absent,
// Register has not run or creation fails. The window owns the object from then on.
HWND CHoverButtonClass::CreateControl(const HoverControlDescription &d)
{
    const SkinItem &item = *d.item;
    HWND window = nullptr;
    if (item.present && ButtonProc) {
        int frames = item.frames > 0 ? item.frames : 1;
        // The item's height spans the whole strip, so a button is one frame high: 80 with 4 frames
        // gives 20.
        int h = item.height / frames;
        if (d.kind != kPushButton && d.kind != kToggleButton)
            h = item.height;  // areas: the height is the text field's, the picture a glyph strip
        // A parent given to Register takes precedence over the one in the description.
        HWND owner = parent ? parent : d.parent;
        // BS_OWNERDRAW makes the parent receive WM_DRAWITEM, which it has to hand to RelayDrawItem
        // for the control to appear.
        window = CreateWindowExA(
            0, kHoverClass, item.text.c_str(),
            WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | BS_OWNERDRAW, item.x, item.y, item.width, h,
            owner, reinterpret_cast<HMENU>(static_cast<INT_PTR>(d.id)),
            reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(owner, GWLP_HINSTANCE)), nullptr);
    }
    CHoverButton *b = nullptr;
    switch (d.kind) {
    case kPushButton: b = new CPushButton; break;
    case kTextDisplay: b = new CTextDisplay; break;
    case kToggleButton: b = new CToggleButton; break;
    case kDigitDisplay: b = new CDigitDisplay; break;
    }
    if (b) {
        b->look_ = d.look;
        // Stored before Attach, which installs the procedure that looks the object up here.
        if (window) SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(b));
        b->Attach(window);
    }
    if (b && window) {
        b->style = (b->style & ~3) | (item.align & 3);
        b->fontSize = item.fontSize;
        b->bold = item.bold;
        b->textColour = item.textColour;
        b->backColour = item.backColour;
        b->command = d.command;
        b->repeat = d.command ? 1 : 0;
        b->scroll = d.kind == kTextDisplay && item.scroll;
        if (item.image.Loaded() || item.image2.Loaded()) {
            b->SetPictures(item.image, item.image2,
                           d.kind == kDigitDisplay ? 1 : (item.frames > 0 ? item.frames : 1));
            b->SelectPictureSet(0);
        }
    }
    if (d.store) *d.store = window ? b : nullptr;
    if (b && !window) delete b;  // nothing to address without a window
    return window;
}

CHoverButton *HoverButtonOf(HWND button)
{
    if (!button) return nullptr;
    char name[32] = "";
    GetClassNameA(button, name, sizeof name);
    // The class check comes first because user data in another kind of window would not be a
    // CHoverButton.
    return strcmp(name, kHoverClass) == 0 ? ObjectOf(button) : nullptr;
}

namespace {

// The slider object.
struct Slider {
    // These point at the pictures below, or stay null when a picture could not be made, so a
    // Slider must not be copied.
    const CMemoryBitmap *track = nullptr, *thumb = nullptr;
    CMemoryBitmap trackPic, thumbPic;
    int type = 1;
    // limit is a ceiling for position that may lie below maximum, so the range can be drawn
    // further than the value may go.
    int32_t minimum = 0, maximum = 0, limit = 0, position = 0;
    SliderGeometry g;
    RECT place{};
    const PanelLook *look = nullptr;
};

void SliderDrag(HWND window, Slider &s, int x)
{
    s.position = SliderValueFromX(s.g, x, s.minimum, s.maximum, s.limit);
    // The slider is repainted before the parent is told, so the thumb follows the mouse even if
    // the parent's handler is slow.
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
    if (s.look && s.look->skin)
        s.look->skin->CopyBackground(canvas, 0, 0, s.g.width, s.g.height, s.place.left,
                                     s.place.top);
    COLORREF key = s.look ? s.look->transparent : 0xFF00FF;
    IntRect t = SliderThumbRect(s.g, s.position, s.minimum, s.maximum);
    if (s.type == 2) {
        const CMemoryBitmap *p = s.track;
        // Type 2 is a bar whose picture holds two halves, one above the other: the upper is drawn
        // up to the thumb's centre and the lower beyond it. A thumb from 40 to 50 splits at 46.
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
        // With an empty range there is no position to show, so the thumb is left out.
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
        // Without its creation record, or with neither picture, the slider is not made.
        auto *cs = reinterpret_cast<CREATESTRUCTA *>(lParam);
        auto *made = static_cast<Slider *>(cs->lpCreateParams);
        if (!made || (!made->track && !made->thumb)) {
            // Ownership came with the creation call, and no user data is set yet, so WM_NCDESTROY
            // could not free it.
            delete made;
            return FALSE;
        }
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(made));
        return DefWindowProcA(window, message, wParam, lParam);
    }
    // Some messages arrive before WM_NCCREATE, when there is no object yet.
    if (!s) return DefWindowProcA(window, message, wParam, lParam);
    switch (message) {
    case WM_USER: return s->position;
    // Set maximum first, then limit, then position, since each is cut to the one before. With
    // maximum 100 and limit 80, a position of 90 becomes 80; both ceilings start at 0.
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
        // The geometry used for hit testing and painting is worked out here; without a thumb its
        // size counts as 0.
        s->g.Layout(w, h, haveThumb ? s->thumb->Width() : 0, haveThumb ? s->thumb->Height() : 0,
                    haveThumb, s->type);
        GetWindowRect(window, &s->place);
        MapWindowPoints(nullptr, GetParent(window), reinterpret_cast<POINT *>(&s->place), 2);
        return 0;
    }
    case WM_LBUTTONDOWN:
        // The capture keeps the drag going outside the window, where x may be negative, hence the
        // signed cast.
        SetCapture(window);
        SliderDrag(window, *s, static_cast<short>(LOWORD(lParam)));
        return 0;
    case WM_MOUSEMOVE:
        // Needs the slider's own capture, so a drag that began in another window does not move it
        // in passing.
        if ((wParam & MK_LBUTTON) && GetCapture() == window)
            SliderDrag(window, *s, static_cast<short>(LOWORD(lParam)));
        return 0;
    case WM_LBUTTONUP: ReleaseCapture(); return 0;
    case WM_ERASEBKGND:
        // The panel background under the slider.
        if (s->look && s->look->skin)
            s->look->skin->DrawBackground(reinterpret_cast<HDC>(wParam), 0, 0, s->g.width,
                                          s->g.height, s->place.left, s->place.top);
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        PaintSlider(window, *s, dc);
        EndPaint(window, &ps);
        return 0;
    }
    case WM_NCDESTROY:
        SetWindowLongPtrA(window, GWLP_USERDATA, 0);
        // WM_NCDESTROY is the last message a window gets, so nothing can ask for the object after
        // this.
        delete s;
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

bool RegisterHoverButtonClass(HINSTANCE instance)
{
    // No fixed parent is set, so each control goes to the parent given when it is created.
    return HoverButtonClass.Register(instance, nullptr);
}

HWND CreateHoverButton(HWND parent, HoverKind kind, int id, int repeatCommand, const SkinItem &item,
                       const PanelLook *look)
{
    HoverControlDescription d;
    d.kind = kind;
    d.id = id;
    d.command = repeatCommand;
    d.item = &item;
    d.parent = parent;
    d.look = look;
    return HoverButtonClass.CreateControl(d);
}

bool SelectHoverPictureSet(HWND button, int index)
{
    CHoverButton *b = HoverButtonOf(button);
    return b && b->SelectPictureSet(index);
}

int HoverPictureSet(HWND button)
{
    CHoverButton *b = HoverButtonOf(button);
    // 0 is also the answer for a window that is not a hover button.
    return b ? b->PictureSet() : 0;
}

void SetHoverPictureHidden(HWND button, bool hidden)
{
    if (CHoverButton *b = HoverButtonOf(button)) b->SetPictureHidden(hidden);
}

bool HoverPictureHidden(HWND button)
{
    CHoverButton *b = HoverButtonOf(button);
    return b && b->pictureHidden;
}

void SetHoverAlignment(HWND button, int align)
{
    CHoverButton *b = HoverButtonOf(button);
    if (!b) return;
    // Only the low two bits hold the alignment; the other style bits are kept.
    b->style = (b->style & ~3) | (align & 3);
    InvalidateRect(button, nullptr, TRUE);
}

void SetHoverFrameStyle(HWND button, int style)
{
    CHoverButton *b = HoverButtonOf(button);
    if (!b) return;
    b->frameStyle = style;
    InvalidateRect(button, nullptr, TRUE);
}

void SetHoverButtonState(HWND button, int flags)
{
    if (CHoverButton *b = HoverButtonOf(button)) b->SetState(flags);
}

bool HoverButtonScrollStep(HWND button)
{
    CHoverButton *b = HoverButtonOf(button);
    return b && b->ScrollStep();
}

int HoverButtonScrollOffset(HWND button)
{
    CHoverButton *b = HoverButtonOf(button);
    return b ? b->scrollOffset : 0;
}

bool HoverButtonEnabled(HWND button)
{
    return button && IsWindowEnabled(button);
}

bool HoverButtonOn(HWND button)
{
    CHoverButton *b = HoverButtonOf(button);
    return b && b->on;
}

// For the parent's WM_DRAWITEM handler; false means the item is not a hover button and the parent
// has to draw it itself.
bool RelayDrawItem(const DRAWITEMSTRUCT *draw)
{
    CHoverButton *b = draw ? HoverButtonOf(draw->hwndItem) : nullptr;
    if (!b) return false;
    b->DrawItem(draw);
    return true;
}

bool RegisterSliderClass(HINSTANCE instance)
{
    WNDCLASSA wc{};
    // The thumb and bar depend on the window's size, so any resize repaints all of it.
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = SliderProc;
    wc.hInstance = instance;
    wc.lpszClassName = kSliderClass;
    UnregisterClassA(kSliderClass, instance);
    return RegisterClassA(&wc) != 0;
}

HWND CreateSlider(HWND parent, int id, const SkinItem &item, HBITMAP track, HBITMAP thumb,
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
    // The new window takes over s through its creation parameter and frees it in WM_NCDESTROY.
    HWND window = CreateWindowExA(0, kSliderClass, "", WS_CHILD | WS_VISIBLE, item.x, item.y,
                                  item.width, item.height, parent,
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, s);
    return window;  // a failed creation has deleted s
}

}  // namespace skin
