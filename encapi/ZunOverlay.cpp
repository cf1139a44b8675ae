/*
 * Places, sizes, shows and hides the overlay window that the driver makes from a CREATESTRUCT. No
 * window handle is kept here: methods that need one ask the driver again. Create hands over the
 * description and has the session start the monitor, and Move and Resize do nothing while the
 * monitor is stopped. Show stores its argument even then, so that StartMonitor can bring it back
 * through ReapplyShow. The source rectangle lives in the driver, and changing it under an existing
 * window restarts the monitor.
 */
#include "ZunOverlay.h"
#include "ZunSession.h"
#include <algorithm>

namespace {
// The calling application's main window: its first visible top-level window without owner.
BOOL CALLBACK FindMainWindow(HWND w, LPARAM p)
{
    if (GetWindow(w, GW_OWNER) == nullptr && IsWindowVisible(w)) {
        *reinterpret_cast<HWND *>(p) = w;
        // Ends the enumeration, so the first match stays; without a match the caller's null
        // remains.
        return FALSE;
    }
    return TRUE;
}
}  // namespace

// Gives the driver a default description until Create replaces it. EnumThreadWindows sees only the
// calling thread's windows, so a parent is found only when this runs on the thread that owns it.
CZunOverlay::CZunOverlay(CZunSession &session) : session_(session)
{
    CREATESTRUCTA cs{};
    cs.cx = 720;
    cs.cy = 480;
    cs.x = cs.y = CW_USEDEFAULT;
    HWND main = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), FindMainWindow, reinterpret_cast<LPARAM>(&main));
    cs.hwndParent = main;
    cs.style = main ? WS_CHILD : WS_OVERLAPPEDWINDOW;
    if (session_.Drv()) Driver().SetOverlayWindow(session_.Drv(), &cs);
}

int CZunOverlay::Create(HWND parent, HWND *out, int x, int y, int width, int height)
{
    DrvSession s = session_.Drv();
    if (!session_.MonitorRunning()) {
        if (!s) return kErrNotPossible;
        // Must be set before StartMonitor, which sends video_ to the driver.
        session_.Video().overlayEnable = 1;
        width = std::min(width, 720);
        // A request for 800 by 600 becomes 720 by 576 under PAL and 720 by 480 otherwise.
        height = std::min(height, session_.Pal() ? 576 : 480);
        CREATESTRUCTA cs{};
        cs.hwndParent = parent;
        cs.cy = height;
        cs.cx = width;
        cs.y = y;
        cs.x = x;
        cs.style = WS_CHILD;
        int err = Driver().SetOverlayWindow(s, &cs);
        if (!err) err = session_.StartMonitor();
        if (err) return err;
    }
    HWND w = nullptr;
    Driver().GetOverlayWindow(s, &w);
    *out = w;
    if (!w) return kErrNotPossible;
    width_ = width;
    height_ = height;
    // The returned previous state is what Hide restores. Execution state belongs to a thread, so
    // Hide has to run on this same thread to undo it.
    savedExec_ = SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED);
    return 0;
}

int CZunOverlay::Hide()
{
    if (!session_.MonitorRunning()) return 0;
    if (!session_.Drv()) return kErrNotPossible;
    int err = session_.StopMonitor();
    session_.Video().overlayEnable = 0;
    if (savedExec_) {
        SetThreadExecutionState(ES_CONTINUOUS);
        SetThreadExecutionState(savedExec_);
        savedExec_ = 0;
    }
    return err;
}

// 0 with *w null: nothing to do.
int CZunOverlay::CurrentWindow(HWND *w)
{
    *w = nullptr;
    if (!session_.MonitorRunning()) return 0;
    if (!session_.Drv()) return kErrNotPossible;
    Driver().GetOverlayWindow(session_.Drv(), w);
    return 0;
}

int CZunOverlay::Move(int x, int y)
{
    HWND w;
    int err = CurrentWindow(&w);
    if (err || !w) return err;
    // Both coordinates share one LPARAM, y in the high word and x in the low. The mask keeps a
    // negative x out of y's half: x -5, y 10 gives 0x000AFFFB.
    LPARAM lp =
        static_cast<LPARAM>((static_cast<uint32_t>(y) << 16) | (static_cast<uint32_t>(x) & 0xFFFF));
    return PostMessageA(w, WM_USER, 0, lp) ? 0 : kErrHandOff;
}

int CZunOverlay::Resize(int width, int height)
{
    HWND w;
    int err = CurrentWindow(&w);
    if (err || !w) return err;
    if (!SetWindowPos(w, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER))
        return kErrHandOff;
    // Recorded only once the window has really taken the size.
    width_ = width;
    height_ = height;
    return 0;
}

int CZunOverlay::Show(int show)
{
    // Stored before the window lookup, so a call made while the monitor is stopped still counts at
    // the next start.
    show_ = show;
    HWND w;
    int err = CurrentWindow(&w);
    if (err || !w) return err;
    if (!PostMessageA(w, WM_SHOWWINDOW, show, 0)) return kErrHandOff;
    RECT r;
    GetWindowRect(w, &r);
    int cx = r.right - r.left, cy = r.bottom - r.top;
    if (!SetWindowPos(w, nullptr, 0, 0, cx, cy,
                      SWP_NOZORDER | SWP_NOMOVE | (show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW)))
        return kErrHandOff;
    if ((err = Move(r.left, r.top)) != 0) return err;
    return Resize(cx, cy);
}

void CZunOverlay::ReapplyShow()
{
    Show(show_);
}

int CZunOverlay::Window(HWND *out)
{
    *out = nullptr;
    if (session_.MonitorRunning() && session_.Drv()) Driver().GetOverlayWindow(session_.Drv(), out);
    return 0;
}

int CZunOverlay::GetSource(Overlay_Rect *out)
{
    if (!session_.Drv()) return kErrNotPossible;
    RECT r{};
    int err = Driver().GetOverlaySource(session_.Drv(), &r);
    if (err) return err;
    // An all-zero rectangle from the driver stands for the whole picture, so the client gets real
    // bounds.
    if (!r.left && !r.top && !r.right && !r.bottom) r = RECT{0, 0, 720, session_.Pal() ? 576 : 480};
    *out = Overlay_Rect{r.left, r.top, r.right, r.bottom};
    return 0;
}

int CZunOverlay::SetSource(const Overlay_Rect &in)
{
    DrvSession s = session_.Drv();
    if (!s) return kErrNotPossible;
    int maxH = session_.Pal() ? 576 : 480;
    RECT r{in.left, in.top, in.right, in.bottom};
    if (!r.left && !r.top && !r.right && !r.bottom) {
        r = RECT{0, 0, 720, maxH};
    } else {
        // Order is checked before the limits are applied: 100 to 800 passes and is then cut to 100
        // to 720.
        if (r.right <= r.left || r.bottom <= r.top) return kErrParam;
        r.right = std::min<LONG>(r.right, 720);
        r.left = std::min(r.left, r.right);
        r.bottom = std::min<LONG>(r.bottom, maxH);
        r.top = std::min(r.top, r.bottom);
    }
    RECT cur{};
    Driver().GetOverlaySource(s, &cur);
    if (!cur.left && !cur.top && !cur.right && !cur.bottom) cur = RECT{0, 0, 720, maxH};
    // An unchanged source returns here and spares the running picture a restart.
    if (EqualRect(&cur, &r)) return 0;
    int err = Driver().SetOverlaySource(s, &r);
    if (err) return err;
    HWND w = nullptr;
    if (session_.MonitorRunning() && (Driver().GetOverlayWindow(s, &w), w)) {
        RECT wr;
        // Read before the stop, because Move and Resize put the window back to this rectangle
        // after the restart.
        GetWindowRect(w, &wr);
        session_.StopMonitor();
        if ((err = session_.StartMonitor()) != 0) return err;
        Move(wr.left, wr.top);
        Resize(wr.right - wr.left, wr.bottom - wr.top);
    }
    return 0;
}
