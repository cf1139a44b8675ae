/*
 * Takes one window through the detached, overlay and player states and handles the messages posted
 * to it. Create must come first; Attach works only from the detached state, and Detach returns
 * there by hiding the window, so the same handle can be attached again. In overlay mode the
 * encoder session has an overlay window inside this one, which is kept in step through WM_SIZE,
 * Move and SwitchMode. An overlay the encoder does not destroy is remembered for the next overlay
 * attach. Stop messages carry an arming count that ties them to their recording.
 */
#include "VideoFrameWnd.h"
#include "CardPlugin.h"
#include "RendererPlacement.h"

const char kVideoFrameClass[] = "UstrelVideoFrameWnd";

bool CVideoFrameWnd::Create(HINSTANCE instance)
{
    if (hwnd_) return true;
    WNDCLASSA wc{};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = Proc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.lpszClassName = kVideoFrameClass;
    RegisterClassA(&wc);
    // The object goes along as the creation parameter, which Proc stores at WM_NCCREATE. Until
    // this call returns hwnd_ is still null, so Proc leaves the creation messages to the default
    // procedure.
    hwnd_ = CreateWindowExA(0, kVideoFrameClass, "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                            instance, this);
    // Created set, so a wait made before any recording or playback returns at once.
    if (!recordingDone) recordingDone = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    if (!playbackDone) playbackDone = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    return hwnd_ != nullptr;
}

void CVideoFrameWnd::Destroy()
{
    if (hwnd_) DestroyWindow(hwnd_);
    hwnd_ = nullptr;
}

bool CVideoFrameWnd::Attach(HWND parent, Mode mode, const RECT &r)
{
    if (mode_ != kDetached || !hwnd_ || !parent) return false;
    SetParent(hwnd_, parent);
    LONG style = GetWindowLongA(hwnd_, GWL_STYLE);
    // WS_POPUP and WS_CHILD exclude each other, so one replaces the other; SWP_FRAMECHANGED below
    // makes the new style take effect.
    SetWindowLongA(hwnd_, GWL_STYLE, (style & ~WS_POPUP) | WS_CHILD | WS_CLIPCHILDREN);
    parent_ = parent;
    SetWindowPos(hwnd_, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_NOZORDER | SWP_FRAMECHANGED);
    ShowWindow(hwnd_, SW_SHOW);
    if (mode == kOverlay) {
        // The overlay takes the window's client size (the encoder API refuses an empty one).
        RECT client;
        GetClientRect(hwnd_, &client);
        HWND overlay = nullptr;
        if (ReuseKeptOverlay(&overlay)) {
            ENC(Plugin().session, ENC_Resize_Overlay_Window, int(client.right),
                int(client.bottom));
        } else if (ENC(Plugin().session, ENC_Create_Overlay_Window, hwnd_, &overlay, 0, 0,
                       int(client.right), int(client.bottom)) != 0) {
            mode_ = kPlayer;  // detach without the overlay call, keeping the encoder's error
            Detach();
            return false;
        }
        overlay_ = overlay;
    }
    // Set only once the overlay stands: the WM_SIZE sent while the window is placed above still
    // finds kDetached and makes no encoder call.
    mode_ = mode;
    return true;
}

bool CVideoFrameWnd::ReuseKeptOverlay(HWND *overlay)
{
    HWND kept = keptOverlay_, current = nullptr;
    // Forgotten before the checks, so a kept overlay is tried once; if it fails them, Attach goes
    // on to create a new one.
    keptOverlay_ = nullptr;
    // Still the session's overlay, in this window (a new session has none).
    if (!kept || ENC(Plugin().session, ENC_Get_Overlay_Window, &current) != 0 || current != kept ||
        !IsChild(hwnd_, kept))
        return false;
    if (ENC(Plugin().session, ENC_Show_Overlay_Window, 1) != 0) return false;
    *overlay = kept;
    return true;
}

void CVideoFrameWnd::Detach()
{
    if (mode_ == kDetached) return;
    // The caption is a child of the overlay or of this window, so it goes first; destroying the
    // overlay would otherwise take it along and leave caption_ pointing at a dead window.
    HideCaption();
    if (mode_ == kOverlay && ENC(Plugin().session, ENC_Destroy_Overlay_Window) != 0 && overlay_) {
        ENC(Plugin().session, ENC_Show_Overlay_Window, 0);
        // Remembered only when the encoder did not destroy it, for ReuseKeptOverlay at the next
        // overlay attach.
        keptOverlay_ = overlay_;
    }
    overlay_ = nullptr;
    LONG style = GetWindowLongA(hwnd_, GWL_STYLE);
    // The exchange of styles in Attach, undone: the window is a hidden popup again and still
    // receives posted messages and timers.
    SetWindowLongA(hwnd_, GWL_STYLE, (style & ~WS_CHILD) | WS_POPUP);
    ShowWindow(hwnd_, SW_HIDE);
    SetParent(hwnd_, nullptr);
    parent_ = nullptr;
    mode_ = kDetached;
}

bool CVideoFrameWnd::Move(const RECT &r)
{
    if (mode_ == kDetached) return false;
    // A change of size reaches the overlay through the WM_SIZE this causes; only the position has
    // to be passed on below.
    MoveWindow(hwnd_, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
    PlaceCaption();
    if (mode_ == kPlayer) return true;
    if (!parent_) return false;
    POINT p{r.left, r.top};
    // The encoder is given screen coordinates: with the parent's client origin at (100, 50), a
    // rectangle at (10, 20) gives (110, 70).
    ClientToScreen(parent_, &p);
    return ENC(Plugin().session, ENC_Move_Overlay_Window, int(p.x), int(p.y)) == 0;
}

bool CVideoFrameWnd::SwitchMode(Mode mode)
{
    if (mode_ == mode) return true;
    if (mode_ == kDetached || !parent_) return false;
    HWND parent = parent_;
    RECT r;
    GetWindowRect(hwnd_, &r);
    // GetWindowRect gives screen coordinates, while Attach places a child in its parent's client
    // coordinates.
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT *>(&r), 2);
    EncoderSession &s = Plugin().session;
    if (mode == kPlayer) {
        // Live to player: the card's overlay is taken off the display and hidden, not
        // destroyed; the switch back to live shows it again.
        if (ENC(s, TUNER_DETACH_Overlay, 0, 0) != 0) return false;
        ENC(s, ENC_Resize_Overlay_Window, 0, 0);
        ENC(s, ENC_Show_Overlay_Window, 0);
        // Detach clears overlay_, so the handle is held here and stored as the kept overlay
        // afterwards.
        HWND overlay = overlay_;
        mode_ = kPlayer;  // detached without an overlay call
        Detach();
        keptOverlay_ = overlay;
        return Attach(parent, kPlayer, r);
    }
    // Player to live: a failed attach of the overlay leaves the window detached.
    ShowWindow(hwnd_, SW_HIDE);
    Detach();
    if (ENC(s, TUNER_ATTACH_Overlay, 0, 0) != 0) return false;
    if (!Attach(parent, kOverlay, r)) return false;
    // Placed again one pixel taller first, so that the overlay is worked out anew.
    MoveWindow(hwnd_, r.left, r.top, r.right - r.left, r.bottom - r.top + 1, TRUE);
    MoveWindow(hwnd_, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
    HWND overlay = nullptr;
    // Asks the session for its overlay after the moves; if it reports none, the handle from Attach
    // stays.
    if (ENC(s, ENC_Get_Overlay_Window, &overlay) == 0 && overlay) overlay_ = overlay;
    ShowWindow(hwnd_, SW_SHOW);
    ENC(s, ENC_Show_Overlay_Window, 1);
    return true;
}

namespace {
const char kCaptionClass[] = "UstrelCaptionStrip";
}

LRESULT CALLBACK CVideoFrameWnd::CaptionProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    auto *self = reinterpret_cast<CVideoFrameWnd *>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    // Painting fills the whole strip, so erasing first would only add flicker.
    if (msg == WM_ERASEBKGND) return 1;
    if (msg == WM_PAINT && self) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT r;
        GetClientRect(hwnd, &r);
        FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        HGDIOBJ old = self->captionFont_ ? SelectObject(dc, self->captionFont_) : nullptr;
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(255, 255, 255));
        r.left += 5;
        DrawTextA(dc, self->captionText_, -1, &r, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
        // The strip's font outlives this paint, so it must not stay selected in the device
        // context.
        if (old) SelectObject(dc, old);
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
}

void CVideoFrameWnd::PlaceCaption()
{
    if (!caption_) return;
    HWND owner = GetParent(caption_);
    RECT box;
    // GetWindowRgn copies into a region that already exists, hence the empty one, which is deleted
    // again below.
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    // The window's region box, else its client rectangle.
    if (GetWindowRgn(owner, region) == ERROR || GetRgnBox(region, &box) == ERROR)
        GetClientRect(owner, &box);
    DeleteObject(region);
    // A box with its bottom at 480 puts the strip from 460 to 480, above its sibling windows.
    SetWindowPos(caption_, HWND_TOP, box.left, box.bottom - 20, box.right - box.left, 20,
                 SWP_SHOWWINDOW);
}

void CVideoFrameWnd::ShowCaption(const char *text)
{
    // Cuts the text to 255 characters and a terminator; null becomes an empty line.
    lstrcpynA(captionText_, text ? text : "", sizeof captionText_);
    if (!caption_) {
        HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(hwnd_, GWLP_HINSTANCE));
        WNDCLASSA wc{};
        wc.lpfnWndProc = CaptionProc;
        wc.hInstance = instance;
        wc.lpszClassName = kCaptionClass;
        RegisterClassA(&wc);
        // The owner is chosen only when the strip is made, so a later call with the strip showing
        // changes just its text and place.
        HWND owner = overlay_ ? overlay_ : hwnd_;
        caption_ = CreateWindowExA(0, kCaptionClass, "", WS_CHILD, 0, 0, 0, 0, owner, nullptr,
                                   instance, nullptr);
        if (!caption_) return;
        SetWindowLongPtrA(caption_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        if (!captionFont_) {
            bool ja = PRIMARYLANGID(GetSystemDefaultLangID()) == LANG_JAPANESE;
            HDC screen = GetDC(nullptr);
            // Nine points in pixels: at 96 dpi 9 x 96 / 72 = 12, negative to ask for character
            // height rather than cell height.
            int height = -MulDiv(9, GetDeviceCaps(screen, LOGPIXELSY), 72);
            ReleaseDC(nullptr, screen);
            captionFont_ = CreateFontA(height, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0,
                                       0, 0, ja ? "MS UI Gothic" : "Arial");
        }
    }
    PlaceCaption();
    InvalidateRect(caption_, nullptr, TRUE);
    // Paints now instead of waiting for the queue to run empty.
    UpdateWindow(caption_);
}

void CVideoFrameWnd::HideCaption()
{
    if (caption_) DestroyWindow(caption_);
    caption_ = nullptr;
}

void CVideoFrameWnd::SetClip(const RECT &r)
{
    ClampClip(r, clip);
}

void CVideoFrameWnd::ArmStopOnEnd(bool timeShift)
{
    // Counted up before the flags are set, so a message from the earlier arming no longer matches
    // by the time there is a flag for it to take.
    ++armed_;
    stopOnEnd = true;
    if (timeShift) stopOnEndTs = true;
}

void CVideoFrameWnd::PostStopOnEnd(WPARAM kind)
{
    // Posted rather than called, so the stop runs on the window's thread whichever thread reports
    // the end.
    PostMessageA(hwnd_, kMsgStopOnEnd, kind, LPARAM(armed_.load()));
}

void CVideoFrameWnd::OnStopOnEnd(WPARAM wp, LPARAM lp)
{
    // Posted for an earlier recording: ignored. The player's end of a time shift's playback comes
    // with 0 (the player lives only within the time shift it ends).
    if (lp != 0 && LONG(lp) != armed_.load()) return;
    // The exchange tests and clears in one step: of several messages for one arming and kind, only
    // the first stops the recording.
    if ((wp == 0 && stopOnEnd.exchange(false)) || (wp == 1 && stopOnEndTs.exchange(false)))
        BLF_Stop();
}

LRESULT CALLBACK CVideoFrameWnd::Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_NCCREATE) {
        auto *cs = reinterpret_cast<CREATESTRUCTA *>(lp);
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    auto *self = reinterpret_cast<CVideoFrameWnd *>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    // Covers messages that arrive before WM_NCCREATE has stored the object or before Create has
    // stored the handle.
    if (!self || self->hwnd_ != hwnd) return DefWindowProcA(hwnd, msg, wp, lp);
    return self->OnMessage(msg, wp, lp);
}

LRESULT CVideoFrameWnd::OnMessage(UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg) {
    case WM_SIZE:
        if (mode_ == kOverlay)
            ENC(Plugin().session, ENC_Resize_Overlay_Window, int(LOWORD(lp)), int(HIWORD(lp)));
        return 0;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd_, &ps);
        FillRect(dc, &ps.rcPaint, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        EndPaint(hwnd_, &ps);
        return 0;
    }
    case WM_SYSCOMMAND:
        // The system uses the low four bits of wParam itself, so they are masked off. Returning 0
        // keeps the screen saver from starting.
        if ((wp & 0xFFF0) == SC_SCREENSAVE) return 0;
        break;
    case WM_LBUTTONDBLCLK:
        // Passed to the host without its position; the class needs CS_DBLCLKS for this message to
        // come at all.
        if (parent_) PostMessageA(parent_, WM_LBUTTONDBLCLK, 0, 0);
        break;
    // Without ES_CONTINUOUS the keep-awake call only resets the idle timers once, so it has to be
    // repeated on each tick of its timer.
    case WM_TIMER:
        if (wp == kTickTimer)
            Plugin().OnTick();
        else if (wp == kKeepAwakeTimer)
            SetThreadExecutionState(ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED);
        return 0;
    case kMsgStartTicks: SetTimer(hwnd_, kTickTimer, 200, nullptr); return 0;
    case kMsgStopTicks: KillTimer(hwnd_, kTickTimer); return 0;
    case kMsgStopOnEnd: OnStopOnEnd(wp, lp); return 0;
    case kMsgTimeShiftSeek: Plugin().OnTimeShiftSeek(wp); return 0;
    case kMsgEncoderError:
        Plugin().TakeSample();
        Plugin().SendEvent(kBlfEventError, int(wp));
        return 0;
    default: break;
    }
    return DefWindowProcA(hwnd_, msg, wp, lp);
}
