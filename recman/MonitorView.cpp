/*
 * Runs the live-picture popup and the encoder's overlay window inside it. CreateMonitorWindow
 * makes both and needs an open session; ShowMonitor then shows the popup, and on the first show
 * the picture follows through two posted WM_MONITOR_SHOW steps. Mouse input on the overlay is
 * caught by a subclass and handed to the popup, whose WindowProc deals with size, menu and levels
 * itself and posts other commands to the owner. Dragged, stored and menu-chosen aspect sizes pass
 * through FitMonitorRect, and size or position changes end in PlaceOverlay, which has to move the
 * picture separately.
 */
#include "MonitorView.h"
#include <imm.h>
#include <cstdio>
#include "EncApi.h"
#include "ManagerSettings.h"
#include "ManagerStrings.h"
#include "TrayMenu.h"

// The name serves twice: decltype takes the function's type from the API header, and #name becomes
// the string that is looked up. The macro needs session_ in scope, so it works only inside the
// view's members, and its users test the pointer before calling through it.
#define ENC(name)                                                                                  \
    reinterpret_cast<decltype(&name)>(reinterpret_cast<void *>(session_.EncoderProc(#name)))

namespace {
const char kClass[] = "GrenloMonitor";
// The overlay finds its view through this window property, so the child's user data stays
// untouched.
const char kViewProp[] = "GrenloMonitorView";
// Made up of the 8-pixel grey band and the 4 bevel rings that Paint draws; changing one means
// changing the other.
const int kInset = 12;
const UINT_PTR kCursorTimer = 1;
}  // namespace

// The caller must keep the returned procedure, because OverlayInput passes on through it whatever
// the view doesn't take.
WNDPROC CMonitorVideoChild::Attach(HWND child, CChildView *view)
{
    // The property is set before the procedure, so the first message through WindowProc already
    // finds its view.
    SetPropA(child, kViewProp, view);
    return reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(child, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(WindowProc)));
}

LRESULT CALLBACK CMonitorVideoChild::WindowProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The property is gone once WM_NCDESTROY has been handled; a message after that gets the
    // default treatment instead of reaching a view.
    auto *view = static_cast<CChildView *>(GetPropA(w, kViewProp));
    return view ? view->OverlayInput(w, message, wParam, lParam)
                : DefWindowProcA(w, message, wParam, lParam);
}

// The minimum comes first and the aspect has the last word. With a frame of 40 by 40, aspect 1 and
// width leading, a rectangle 680 wide has a 640 wide picture, so its height becomes 40 + 640 * 3 /
// 4 = 520.
RECT FitMonitorRect(RECT r, bool moveRight, bool moveBottom, bool widthLeads, int frameWidth,
                    int frameHeight, int aspect)
{
    // The edge opposite the moving one is the anchor: dragging the left border must not shift the
    // right one.
    auto setWidth = [&](LONG w) {
        if (moveRight)
            r.right = r.left + w;
        else
            r.left = r.right - w;
    };
    auto setHeight = [&](LONG h) {
        if (moveBottom)
            r.bottom = r.top + h;
        else
            r.top = r.bottom - h;
    };
    if (r.right - r.left < frameWidth + 80) setWidth(frameWidth + 80);
    if (r.bottom - r.top < frameHeight + 60) setHeight(frameHeight + 60);
    // Another value, such as the 0 of a free aspect, leaves the rectangle at its size after the
    // minimum.
    if (aspect == 1 || aspect == 2) {
        // num / den is height over width. Multiplying before dividing keeps the integer result
        // close: a 60 high picture at 16:9 gets 60 * 16 / 9 = 106.
        int num = aspect == 1 ? 3 : 9, den = aspect == 1 ? 4 : 16;
        if (widthLeads)
            setHeight(frameHeight + (r.right - r.left - frameWidth) * num / den);
        else
            setWidth(frameWidth + (r.bottom - r.top - frameHeight) * den / num);
    }
    return r;
}

CChildView::CChildView(CCardSession &session, HWND owner) : session_(session), owner_(owner)
{
    // Only the aspect is asked for here; the destructor writes it back. The picture system is read
    // once, so the view keeps its picture height for life.
    ReadViewSettings(nullptr, nullptr, nullptr, nullptr, nullptr, &aspect_, nullptr);
    pal_ = PictureSystemIsPal();
}

CChildView::~CChildView()
{
    // The hidden state lives in the system's cursor counter and would outlast this object.
    ShowHiddenCursor();
    if (hwnd) {
        HWND w = hwnd;
        // A window destroyed while active still has its input context detached, so it gets it back
        // first.
        if (imeContext_) ImmAssociateContext(w, imeContext_);
        // User data and hwnd are cleared before DestroyWindow, so the messages of the destruction
        // don't find a view that is going away. An overlay still inside goes with the window, and
        // its WM_NCDESTROY reaches OverlayInput while the members are still alive.
        SetWindowLongPtrA(w, GWLP_USERDATA, 0);
        hwnd = nullptr;
        DestroyWindow(w);
    }
    WriteViewValue("FixAspect", aspect_);
}

// What a window needs beyond its picture: the system's borders plus the inset on both sides. A
// window 720 wide with a 704 wide client area gives 16 + 24 = 40. The client rectangle starts at
// 0, so its right and bottom are its size.
void CChildView::FrameSize(int *width, int *height) const
{
    RECT w, c;
    GetWindowRect(hwnd, &w);
    GetClientRect(hwnd, &c);
    *width = (w.right - w.left) - c.right + 2 * kInset;
    *height = (w.bottom - w.top) - c.bottom + 2 * kInset;
}

// Window and overlay are made separately, each only when absent. After DestroyOverlay a further
// call builds a new overlay in the existing window, and when the overlay fails the window stays
// for the next try. The placement is applied on each successful call.
bool CChildView::CreateMonitorWindow()
{
    if (!hwnd) {
        HINSTANCE module = GetModuleHandleA(nullptr);
        // For a later window the class already exists and registering fails; the result is
        // ignored, as CreateEx then uses the class already there.
        WNDCLASSA wc = {};
        wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
        wc.lpfnWndProc = CBaseWnd::StaticWindowProc;
        wc.hInstance = module;
        wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
        wc.lpszClassName = kClass;
        ::RegisterClassA(&wc);
        if (!CreateEx(0, kClass, "Grenlo", WS_POPUP | WS_THICKFRAME | WS_SYSMENU, 10, 10, 720, 480,
                      owner_, nullptr, module))
            return false;
        const bool tuner = (session_.CardFlags() & 4) != 0;
        SendMessageA(hwnd, WM_SETICON, ICON_BIG,
                     reinterpret_cast<LPARAM>(ManagerIcon(tuner ? 156 : 158, 32)));
        SendMessageA(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(ManagerIcon(128, 16)));
        // The context is fetched only to learn its handle for OnActivate. Each ImmGetContext needs
        // its release, and the handle stays associated with the window after it.
        if (HIMC imc = ImmGetContext(hwnd)) {
            imeContext_ = imc;
            ImmReleaseContext(hwnd, imc);
        }
        firstShow_ = true;
    }
    if (!overlay_) {
        if (session_.progress) session_.progress(ManagerString(IDS_SPLASH_OVERLAY));
        auto create = ENC(ENC_Create_Overlay_Window);
        RECT c;
        GetClientRect(hwnd, &c);
        HWND w = nullptr;
        // A missing function and a nonzero result both count as failure, and overlay_ then stays
        // null.
        if (!create || create(static_cast<uint32_t>(session_.Client()), hwnd, &w, kInset, kInset,
                              c.right - 2 * kInset, c.bottom - 2 * kInset) != 0)
            return false;
        overlay_ = w;
        overlayProc_ = CMonitorVideoChild::Attach(w, this);
    }
    if (session_.progress) session_.progress(ManagerString(IDS_SPLASH_POSITION));
    RECT r;
    GetWindowRect(hwnd, &r);
    ReadWindowPlacement("Overlay", &r);
    // The frame is measured on the real window, since border widths depend on the system. The
    // stored rectangle then keeps its top left corner and width while the height follows the
    // aspect.
    int fw, fh;
    FrameSize(&fw, &fh);
    r = FitMonitorRect(r, true, true, true, fw, fh, aspect_);
    FitWindowToWorkArea(hwnd, r);
    return true;
}

// Cases that return keep the message from the encoder's own procedure; those that break let it
// through as well.
LRESULT CChildView::OverlayInput(HWND w, UINT message, WPARAM wParam, LPARAM lParam)
{
    WNDPROC base = overlayProc_;
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_MOUSEMOVE: {
        // The casts keep the sign, because a position left of or above the child is negative.
        // Mapping shifts the origin: (0, 0) in a framed overlay is (12, 12) in the view.
        POINT p = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        MapWindowPoints(w, hwnd, &p, 1);
        PostMessageA(hwnd, message, wParam, MAKELPARAM(p.x, p.y));
        return 0;
    }
    case WM_LBUTTONDBLCLK: ShowWindow(hwnd, IsZoomed(hwnd) ? SW_RESTORE : SW_MAXIMIZE); break;
    // The position stays in the child's coordinates; the view's handlers for these two buttons
    // don't read it.
    case WM_RBUTTONDOWN: PostMessageA(hwnd, WM_RBUTTONDOWN, MK_RBUTTON, lParam); return 0;
    case WM_MBUTTONDOWN: PostMessageA(hwnd, WM_MBUTTONDOWN, MK_MBUTTON, lParam); return 0;
    // The last message of the child undoes the subclass and still goes to the old procedure.
    // overlay_ is cleared only if it is this window, so that a newer overlay isn't forgotten.
    case WM_NCDESTROY:
        RemovePropA(w, kViewProp);
        SetWindowLongPtrA(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(base));
        if (overlay_ == w) overlay_ = nullptr;
        break;
    default: break;
    }
    return base ? CallWindowProcA(base, w, message, wParam, lParam)
                : DefWindowProcA(w, message, wParam, lParam);
}

// Called before the session ends its overlay. The placement is stored only from a visible,
// unmaximised window, so a full-screen rectangle never replaces the normal one; a hidden window
// had its place stored by HideMonitor. With overlay_ null, PlaceOverlay does nothing until
// CreateMonitorWindow makes a new one.
void CChildView::DestroyOverlay()
{
    if (hwnd && IsWindowVisible(hwnd) && !IsZoomed(hwnd)) {
        RECT r;
        GetWindowRect(hwnd, &r);
        WriteWindowPlacement("Overlay", r);
    }
    overlay_ = nullptr;  // the session destroys it with its own call
}

void CChildView::ShowMonitor(bool topmost, bool noFrame)
{
    if (!hwnd) return;
    // Set before the window is shown, because painting and PlaceOverlay read noFrame_ during the
    // show.
    topmost_ = topmost;
    noFrame_ = noFrame;
    bool zoomed = ReadZoomed() == 1;
    ShowWindow(hwnd, zoomed ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
    // Going topmost first lifts the window above the others; dropping the state afterwards leaves
    // it in front of the ordinary windows.
    SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    if (!topmost_) SetWindowPos(hwnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetForegroundWindow(hwnd);
}

void CChildView::HideMonitor()
{
    if (!hwnd) return;
    // The maximised state is stored apart from the rectangle, so the next show can maximise and
    // still restore to the earlier normal place.
    WriteZoomed(IsZoomed(hwnd) ? 1 : 0);
    if (!IsZoomed(hwnd)) {
        RECT r;
        GetWindowRect(hwnd, &r);
        WriteWindowPlacement("Overlay", r);
    }
    ShowWindow(hwnd, SW_HIDE);
}

// From 250 Page Up gives 260, cut to 255; from 5 Page Down gives -5, raised to 0.
int CChildView::LevelAfterKey(int level, WPARAM key)
{
    switch (key) {
    case VK_PRIOR: level += 10; break;
    case VK_NEXT: level -= 10; break;
    case VK_END: level = 0; break;
    case VK_HOME: level = 255; break;
    default: break;
    }
    return level < 0 ? 0 : level > 255 ? 255 : level;
}

void CChildView::ShowHiddenCursor()
{
    // ShowCursor counts its calls, so one hide needs exactly one show. The flag keeps repeated
    // calls from pushing the counter up.
    if (!cursorHidden_) return;
    cursorHidden_ = false;
    ShowCursor(TRUE);
}

// Every second of the maximised monitor: the cursor goes when it rested inside the window for
// the whole tick and no menu is open.
void CChildView::CursorTick()
{
    POINT p;
    GetCursorPos(&p);
    RECT r;
    GetWindowRect(hwnd, &r);
    const bool rested = p.x == lastCursor_.x && p.y == lastCursor_.y;
    // Remembered before the early return, so the next tick compares with this one even when
    // nothing is hidden. A moved cursor therefore has to rest for a further full second.
    lastCursor_ = p;
    if (cursorHidden_ || menuOpen_ || !rested || !PtInRect(&r, p)) return;
    cursorHidden_ = true;
    ShowCursor(FALSE);
}

// The input method stays off the active monitor, so digit keys reach it.
void CChildView::OnActivate(bool active)
{
    HWND ime = ImmGetDefaultIMEWnd(hwnd);
    if (active) {
        // The detached context returned here can be dropped, since imeContext_ has held it since
        // the window was made.
        ImmAssociateContext(hwnd, nullptr);
        if (ime) SendMessageA(ime, WM_IME_CONTROL, IMC_CLOSESTATUSWINDOW, 0);
    } else {
        if (imeContext_) ImmAssociateContext(hwnd, imeContext_);
        if (ime) SendMessageA(ime, WM_IME_CONTROL, IMC_OPENSTATUSWINDOW, 0);
    }
}

// The sizing frame as a raised bevel: light on the left and top, dark on the right and bottom.
void CChildView::PaintFrame()
{
    HDC dc = GetWindowDC(hwnd);
    if (!dc) return;
    RECT w;
    GetWindowRect(hwnd, &w);
    // A window DC has its origin at the window's corner, not the screen's.
    OffsetRect(&w, -w.left, -w.top);
    const int width = GetSystemMetrics(SM_CXSIZEFRAME), height = GetSystemMetrics(SM_CYSIZEFRAME);
    HBRUSH light = CreateSolidBrush(RGB(200, 200, 200)), dark = CreateSolidBrush(RGB(70, 70, 70));
    RECT left = {0, 0, width, w.bottom}, top = {0, 0, w.right, height};
    RECT right = {w.right - width, 0, w.right, w.bottom},
         bottom = {0, w.bottom - height, w.right, w.bottom};
    FillRect(dc, &right, dark);
    FillRect(dc, &bottom, dark);
    // The light strips stop short of the bottom left and top right corners, which stay dark.
    left.bottom -= height;
    top.right -= width;
    FillRect(dc, &left, light);
    FillRect(dc, &top, light);
    DeleteObject(light);
    DeleteObject(dark);
    ReleaseDC(hwnd, dc);
}

// Fits the encoder's picture to the client area, less the inset when a frame is drawn: a client
// area of 744 by 504 holds a 720 by 480 picture. The move takes screen coordinates, so this must
// run after a plain move too. A hidden window or a closed session is left alone.
void CChildView::PlaceOverlay()
{
    if (!overlay_ || !IsWindowVisible(hwnd) || !session_.IsOpen()) return;
    RECT c;
    GetClientRect(hwnd, &c);
    if (!IsZoomed(hwnd) && !noFrame_) InflateRect(&c, -kInset, -kInset);
    if (c.right <= c.left || c.bottom <= c.top) return;
    if (auto resize = ENC(ENC_Resize_Overlay_Window))
        resize(static_cast<uint32_t>(session_.Client()), c.right - c.left, c.bottom - c.top);
    POINT p = {c.left, c.top};
    ClientToScreen(hwnd, &p);
    if (auto move = ENC(ENC_Move_Overlay_Window))
        move(static_cast<uint32_t>(session_.Client()), p.x, p.y);
}

// The middle size is 4:3 in square pixels: 768 by 576 for PAL, 640 by 480 otherwise. Other ids get
// 352 by half the height, 288 or 240.
void CChildView::SizeItem(UINT id, int *width, int *height) const
{
    int h = PictureHeight();
    switch (id) {
    case ID_MON_SIZE_720: *width = 720, *height = h; break;
    case ID_MON_SIZE_640: *width = pal_ ? 768 : 640, *height = h; break;
    default: *width = 352, *height = h / 2; break;
    }
}

void CChildView::SizeClient(int width, int height)
{
    // Restoring comes first, so that the borders are measured on the normal window. With 8-pixel
    // borders a 720 by 480 picture needs a client area of 744 by 504 and a window of 760 by 520.
    if (IsZoomed(hwnd)) ShowWindow(hwnd, SW_RESTORE);
    RECT w, c;
    GetWindowRect(hwnd, &w);
    GetClientRect(hwnd, &c);
    int extraW = (w.right - w.left) - c.right, extraH = (w.bottom - w.top) - c.bottom;
    SetWindowPos(hwnd, nullptr, 0, 0, width + 2 * kInset + extraW, height + 2 * kInset + extraH,
                 SWP_NOMOVE | SWP_NOZORDER);
}

void CChildView::OnCommand(UINT id)
{
    switch (id) {
    case ID_MON_ASPECT_43:
    case ID_MON_ASPECT_169: {
        int want = id == ID_MON_ASPECT_43 ? 1 : 2;
        // Choosing the checked aspect again frees the window. When maximised only the value
        // changes, and it takes effect at the next sizing.
        aspect_ = aspect_ == want ? 0 : want;
        if (!IsZoomed(hwnd)) {
            RECT r;
            GetWindowRect(hwnd, &r);
            int fw, fh;
            FrameSize(&fw, &fh);
            r = FitMonitorRect(r, true, true, true, fw, fh, aspect_);
            SetWindowPos(hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                         SWP_NOZORDER);
        }
        break;
    }
    case ID_MON_SIZE_720:
    case ID_MON_SIZE_640:
    case ID_MON_SIZE_352: {
        // The fixed sizes need a free aspect: 720 by 480 is 3:2, and a 4:3 rule would reshape it
        // at the next drag.
        aspect_ = 0;
        int w, h;
        SizeItem(id, &w, &h);
        SizeClient(w, h);
        break;
    }
    case ID_MON_FULL: ShowWindow(hwnd, IsZoomed(hwnd) ? SW_RESTORE : SW_MAXIMIZE); break;
    // The view doesn't hide itself; the owner gets the same command as from the system menu's
    // close and from WM_CLOSE.
    case ID_MON_CLOSE: PostMessageA(owner_, WM_COMMAND, 32771, 0); break;
    default: break;
    }
}

// The caller destroys the menu. It can be built without a window, and full screen is then
// unchecked.
HMENU CChildView::BuildContextMenu() const
{
    HMENU menu = LoadManagerPopup(150, 0, ManagerTextsJapanese());
    if (!menu) return nullptr;
    CheckMenuItem(menu, ID_MON_ASPECT_43, MF_BYCOMMAND | (aspect_ == 1 ? MF_CHECKED : MF_UNCHECKED));
    CheckMenuItem(menu, ID_MON_ASPECT_169, MF_BYCOMMAND | (aspect_ == 2 ? MF_CHECKED : MF_UNCHECKED));
    CheckMenuItem(menu, ID_MON_FULL,
                  MF_BYCOMMAND | (hwnd && IsZoomed(hwnd) ? MF_CHECKED : MF_UNCHECKED));
    const struct {
        UINT id, format;
    } sizes[] = {{ID_MON_SIZE_720, IDS_SIZE_720},
                 {ID_MON_SIZE_640, IDS_SIZE_640},
                 {ID_MON_SIZE_352, IDS_SIZE_352}};
    for (const auto &s : sizes) {
        int w, h;
        SizeItem(s.id, &w, &h);
        char text[64];
        // Each format must take the width and then the height as its two numbers; a text over 63
        // characters is cut.
        snprintf(text, sizeof text, ManagerString(s.format), w, h);
        ModifyMenuA(menu, s.id, MF_BYCOMMAND | MF_STRING, s.id, text);
    }
    return menu;
}

void CChildView::ShowContextMenu(POINT p)
{
    HMENU menu = BuildContextMenu();
    if (!menu) return;
    ShowHiddenCursor();
    // The menu's own message loop still delivers the cursor timer, so the flag must be up for as
    // long as the menu is open.
    menuOpen_ = true;
    UINT chosen = static_cast<UINT>(
        TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, p.x, p.y, 0, hwnd, nullptr));
    menuOpen_ = false;
    DestroyMenu(menu);
    // Posted, so the command runs after the menu is gone; 0 means that nothing was chosen.
    if (chosen) PostMessageA(hwnd, WM_COMMAND, chosen, 0);
}

void CChildView::Paint(HDC dc)
{
    // Without a frame the picture fills the client area, leaving nothing to draw around it.
    if (IsZoomed(hwnd) || noFrame_) return;
    RECT c;
    GetClientRect(hwnd, &c);
    HBRUSH grey = CreateSolidBrush(RGB(100, 100, 100));
    RECT band[4] = {{0, 0, c.right, 8},
                    {0, c.bottom - 8, c.right, c.bottom},
                    {0, 0, 8, c.bottom},
                    {c.right - 8, 0, c.right, c.bottom}};
    for (RECT &b : band) FillRect(dc, &b, grey);
    DeleteObject(grey);
    // The sunken bevel around the picture.
    RECT in = {8, 8, c.right - 8, c.bottom - 8};
    // Each ring lies one pixel further in, from 8 to 11, so the picture starts at 12. Dark on the
    // left and top and light opposite makes it look sunken.
    for (int i = 0; i < 4; ++i) {
        HPEN dark = CreatePen(PS_SOLID, 1, RGB(70, 70, 70));
        HPEN light = CreatePen(PS_SOLID, 1, RGB(200, 200, 200));
        HGDIOBJ old = SelectObject(dc, dark);
        MoveToEx(dc, in.left + i, in.bottom - 1 - i, nullptr);
        LineTo(dc, in.left + i, in.top + i);
        LineTo(dc, in.right - 1 - i, in.top + i);
        SelectObject(dc, light);
        LineTo(dc, in.right - 1 - i, in.bottom - 1 - i);
        LineTo(dc, in.left + i, in.bottom - 1 - i);
        // A pen must be out of the DC before it can be deleted.
        SelectObject(dc, old);
        DeleteObject(dark);
        DeleteObject(light);
    }
}

// A case that breaks also goes to the base class; one that returns ends here. Commands are posted
// to the owner rather than sent, so this call is over before the owner acts on them.
LRESULT CChildView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        Paint(dc);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_SIZE:
        // Maximised: the levels drop by 10 and the cursor hides when it rests; restored: full
        // levels and the cursor back.
        if (wParam == SIZE_MAXIMIZED) {
            session_.SetLevels(session_.LeftLevel() - 10, session_.RightLevel() - 10);
            // The flag tells whether a timer runs: a failed SetTimer leaves it false, and the next
            // maximising tries again.
            if (!cursorTimer_) cursorTimer_ = SetTimer(hwnd, kCursorTimer, 1000, nullptr) != 0;
        } else if (wParam == SIZE_RESTORED) {
            session_.SetLevels(255, 255);
            if (cursorTimer_) KillTimer(hwnd, kCursorTimer);
            cursorTimer_ = false;
            ShowHiddenCursor();
        }
        PlaceOverlay();
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_MOVE:
        PlaceOverlay();
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_TIMER:
        if (wParam == kCursorTimer) {
            CursorTick();
            return 0;
        }
        break;
    // The base draws the system's frame first and the bevel goes over it; the other order would
    // lose the bevel.
    case WM_NCPAINT:
        if (noFrame_) break;
        CBaseWnd::WindowProc(message, wParam, lParam);
        PaintFrame();
        return 0;
    case WM_NCACTIVATE:
        if (noFrame_) break;
        // Activation makes the system redraw the border, so the bevel is drawn again. TRUE lets
        // the change of activation go ahead.
        CBaseWnd::WindowProc(message, wParam, lParam);
        PaintFrame();
        return TRUE;
    case WM_ACTIVATE: OnActivate(LOWORD(wParam) != WA_INACTIVE); break;
    case WM_SIZING: {
        RECT *r = reinterpret_cast<RECT *>(lParam);
        int fw, fh;
        FrameSize(&fw, &fh);
        // These values suit the bottom border and the bottom right corner: height leads and the
        // right edge follows. Only the left and right borders let the width lead, and the corners
        // use the height.
        bool right = true, bottom = true, widthLeads = false;
        switch (wParam) {
        case WMSZ_LEFT: right = false, widthLeads = true; break;
        case WMSZ_RIGHT: widthLeads = true; break;
        case WMSZ_TOP:
        case WMSZ_TOPRIGHT: bottom = false; break;
        case WMSZ_TOPLEFT: right = false, bottom = false; break;
        case WMSZ_BOTTOMLEFT: right = false; break;
        default: break;
        }
        *r = FitMonitorRect(*r, right, bottom, widthLeads, fw, fh, aspect_);
        return TRUE;
    }
    case WM_SHOWWINDOW:
        // This message comes before the window is visible, when PlaceOverlay would do nothing. The
        // first show therefore keeps the picture off and posts a step that runs later; further
        // shows switch it on at once.
        if (wParam && firstShow_) {
            firstShow_ = false;
            if (auto show = ENC(ENC_Show_Overlay_Window))
                show(static_cast<uint32_t>(session_.Client()), 0);
            PostMessageA(hwnd, WM_MONITOR_SHOW, 0, 0);
        } else if (wParam && session_.IsOpen()) {
            if (overlay_) ShowWindow(overlay_, SW_SHOW);
            if (auto show = ENC(ENC_Show_Overlay_Window))
                show(static_cast<uint32_t>(session_.Client()), 1);
        } else if (overlay_) {
            ShowWindow(overlay_, SW_HIDE);
        }
        break;
    case WM_MONITOR_SHOW:
        // A late step of the first show does nothing once the monitor is hidden again or its
        // session is closing.
        if (!IsWindowVisible(hwnd) || !session_.IsOpen() || !overlay_) return 0;
        // Step 0 places the picture and posts step 1, which shows it, so it doesn't appear at its
        // old place.
        if (wParam == 0) {
            PlaceOverlay();
            InvalidateRect(hwnd, nullptr, TRUE);
            PostMessageA(hwnd, WM_MONITOR_SHOW, 1, 0);
        } else {
            if (overlay_) ShowWindow(overlay_, SW_SHOW);
            if (auto show = ENC(ENC_Show_Overlay_Window))
                show(static_cast<uint32_t>(session_.Client()), 1);
        }
        return 0;
    case WM_CONTEXTMENU: {
        POINT p = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        // The keyboard's menu key sends -1, -1 instead of a position.
        if (p.x == -1 && p.y == -1) GetCursorPos(&p);
        ShowContextMenu(p);
        return 0;
    }
    case WM_COMMAND: OnCommand(LOWORD(wParam)); return 0;
    case WM_LBUTTONDOWN:
        ShowHiddenCursor();
        // Passing the press on as one on the caption starts the system's move loop, so the window
        // can be dragged by its picture. The capture has to be released for that.
        if (!IsZoomed(hwnd)) {
            ReleaseCapture();
            SendMessageA(hwnd, WM_NCLBUTTONDOWN, HTCAPTION, 0);
        }
        return 0;
    case WM_LBUTTONDBLCLK: OnCommand(ID_MON_FULL); return 0;
    case WM_RBUTTONDOWN: ShowHiddenCursor(); break;
    case WM_MBUTTONDOWN:
        ShowHiddenCursor();
        // The tray's right-button menu at the cursor, without its Exit.
        PostMessageA(owner_, 0x46E, 1, WM_RBUTTONDOWN);
        return 0;
    case WM_MOUSEWHEEL:
        // The cast restores the sign: one notch down, -120, arrives as 65416. Only the direction
        // counts, and the commands are those of the Up and Down keys.
        PostMessageA(owner_, WM_COMMAND, static_cast<short>(HIWORD(wParam)) > 0 ? 32776 : 32777, 0);
        return 0;
    case WM_KEYDOWN: {
        UINT command = 0;
        switch (wParam) {
        case VK_LEFT: command = 32795; break;
        case VK_RIGHT: command = 32796; break;
        case VK_UP: command = 32776; break;
        case VK_DOWN: command = 32777; break;
        case VK_PRIOR:
        case VK_NEXT:
        case VK_END:
        case VK_HOME:
            // Outside the maximised state these keys are swallowed without effect.
            if (IsZoomed(hwnd))
                session_.SetLevels(LevelAfterKey(session_.LeftLevel(), wParam),
                                   LevelAfterKey(session_.RightLevel(), wParam));
            return 0;
        default: break;
        }
        if (command) PostMessageA(owner_, WM_COMMAND, command, 0);
        // Both rows give the same digit: '7' and VK_NUMPAD7 give 7, other keys -1. The high bit of
        // GetKeyState, a negative value, means that Ctrl is held.
        int digit = wParam >= '0' && wParam <= '9'                   ? static_cast<int>(wParam - '0')
                    : wParam >= VK_NUMPAD0 && wParam <= VK_NUMPAD9 ? static_cast<int>(wParam - VK_NUMPAD0)
                                                                   : -1;
        if (digit >= 0 && onDigit) onDigit(digit, GetKeyState(VK_CONTROL) < 0);
        return 0;
    }
    case WM_SYSCOMMAND:
        // The system uses the low four bits of a system command itself, so they are masked off.
        // The screen saver is refused while the monitor is visible.
        if ((wParam & 0xFFF0) == SC_SCREENSAVE && IsWindowVisible(hwnd)) return 0;
        if ((wParam & 0xFFF0) == SC_CLOSE) {
            PostMessageA(owner_, WM_COMMAND, 32771, 0);
            return 0;
        }
        break;
    case WM_CLOSE:
        // A visible monitor is hidden (its session closed once); a hidden one goes entirely.
        if (IsWindowVisible(hwnd))
            PostMessageA(owner_, WM_COMMAND, 32771, 0);
        else if (onHiddenClose)
            onHiddenClose();
        return 0;
    default: break;
    }
    return CBaseWnd::WindowProc(message, wParam, lParam);
}
