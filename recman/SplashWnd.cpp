/*
 * Shows one picture window centred on the screen with a line of status text, and takes it down
 * after 750 ms, on a key or button press, or when it loses activation. Show creates the object on
 * the heap and records it in current_, through which SetText, Hide and PreTranslate reach it.
 * Closing goes through DestroyWindow, and the handler of WM_NCDESTROY then deletes the object, so
 * a caller must not keep the pointer from Current() across message handling.
 */
#include "SplashWnd.h"

bool CSplashWnd::enabled_ = true;
CSplashWnd *CSplashWnd::current_ = nullptr;

namespace {
const char kClass[] = "GrenloSplash";
const int kSplashBitmap = 119;
const UINT_PTR kTimer = 1;
}  // namespace

CSplashWnd::~CSplashWnd()
{
    if (current_ == this) current_ = nullptr;
    if (picture_) DeleteObject(picture_);
}

void CSplashWnd::Show(HWND owner)
{
    if (!enabled_ || current_) return;
    HINSTANCE module = GetModuleHandleA(nullptr);
    // The class is registered on each call; a repeat fails without effect and the result is not
    // looked at.
    WNDCLASSA wc = {};
    wc.lpfnWndProc = CBaseWnd::StaticWindowProc;
    wc.hInstance = module;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.lpszClassName = kClass;
    ::RegisterClassA(&wc);
    HBITMAP picture = LoadBitmapA(module, MAKEINTRESOURCEA(kSplashBitmap));
    if (!picture) return;
    BITMAP size = {};
    GetObjectA(picture, sizeof size, &size);
    CSplashWnd *w = new (std::nothrow) CSplashWnd;
    if (!w) {
        DeleteObject(picture);
        return;
    }
    // From here the object owns the bitmap, and its destructor frees it.
    w->picture_ = picture;
    // On a 1024x768 screen a 400x300 picture lands at (312, 234).
    int x = (GetSystemMetrics(SM_CXSCREEN) - size.bmWidth) / 2;
    int y = (GetSystemMetrics(SM_CYSCREEN) - size.bmHeight) / 2;
    current_ = w;
    if (!w->CreateEx(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, kClass, "", WS_POPUP | WS_VISIBLE, x, y,
                     size.bmWidth, size.bmHeight, owner, nullptr, module)) {
        current_ = nullptr;
        delete w;
        return;
    }
    UpdateWindow(w->Window());
}

void CSplashWnd::SetText(const char *text)
{
    if (!enabled_ || !current_) return;
    current_->text_ = text ? text : "";
    // UpdateWindow paints inside this call, so the text appears even while the caller is busy and
    // handles no messages.
    InvalidateRect(current_->Window(), nullptr, TRUE);
    UpdateWindow(current_->Window());
}

void CSplashWnd::Hide()
{
    // DestroyWindow deletes the object before it returns, so current_ is cleared first and w is
    // not used afterwards.
    CSplashWnd *w = current_;
    current_ = nullptr;
    if (w && w->Window()) DestroyWindow(w->Window());
}

bool CSplashWnd::PreTranslate(const MSG &m)
{
    if (!current_) return false;
    // The message's window is not checked: a press meant for another window hides the splash too.
    switch (m.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_NCLBUTTONDOWN:
    case WM_NCRBUTTONDOWN:
    case WM_NCMBUTTONDOWN: Hide(); return true;
    default: return false;
    }
}

void CSplashWnd::Paint(HDC dc)
{
    RECT r;
    GetClientRect(hwnd, &r);
    // Bitmap 119 at the origin, the status text centred in its band near the bottom.
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ oldBitmap = SelectObject(memory, picture_);
    BitBlt(dc, 0, 0, r.right, r.bottom, memory, 0, 0, SRCCOPY);
    // The old bitmap goes back first, because a bitmap still selected into a DC cannot be deleted
    // later.
    SelectObject(memory, oldBitmap);
    DeleteDC(memory);
    if (!text_.empty()) {
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(255, 255, 255));
        HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
        // For a 400x300 client area the band runs from (45, 268) to (355, 292), 24 pixels high.
        RECT band = {45, r.bottom - 32, r.right - 45, r.bottom - 8};
        DrawTextA(dc, text_.c_str(), -1, &band, DT_CENTER | DT_SINGLELINE | DT_VCENTER);
        SelectObject(dc, old);
    }
}

LRESULT CSplashWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE: SetTimer(hwnd, kTimer, 750, nullptr); return 0;
    // Destroyed from its own queue, never inside the activation change that asked for it.
    case WM_TIMER:
        // A window timer repeats until killed, so the first tick ends it.
        KillTimer(hwnd, kTimer);
        PostMessageA(hwnd, WM_CLOSE, 0, 0);
        return 0;
    case WM_ACTIVATE:
        if (LOWORD(wParam) == WA_INACTIVE) PostMessageA(hwnd, WM_CLOSE, 0, 0);
        return 0;
    case WM_CLOSE:
        if (current_ == this) current_ = nullptr;
        DestroyWindow(hwnd);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        Paint(dc);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_DESTROY: {
        KillTimer(hwnd, kTimer);
        HWND owner = GetWindow(hwnd, GW_OWNER);
        if (owner) InvalidateRect(owner, nullptr, TRUE);
        return 0;
    }
    case WM_NCDESTROY:
        // This is the last message a window receives. The object detaches from the handle and
        // deletes itself, so no member may be touched after the delete.
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
        hwnd = nullptr;
        delete this;
        return 0;
    default: break;
    }
    return CBaseWnd::WindowProc(message, wParam, lParam);
}
