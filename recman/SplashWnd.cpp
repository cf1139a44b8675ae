#include "SplashWnd.h"

bool CSplashWnd::enabled_ = true;
CSplashWnd *CSplashWnd::current_ = nullptr;

namespace {
const char kClass[] = "GrenloSplash";
const int kWidth = 360, kHeight = 200;
const UINT_PTR kTimer = 1;
}  // namespace

CSplashWnd::~CSplashWnd()
{
    if (current_ == this) current_ = nullptr;
}

void CSplashWnd::Show(HWND owner)
{
    if (!enabled_ || current_) return;
    HINSTANCE module = GetModuleHandleA(nullptr);
    WNDCLASSA wc = {};
    wc.lpfnWndProc = CBaseWnd::StaticWindowProc;
    wc.hInstance = module;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.lpszClassName = kClass;
    ::RegisterClassA(&wc);
    CSplashWnd *w = new (std::nothrow) CSplashWnd;
    if (!w) return;
    int x = (GetSystemMetrics(SM_CXSCREEN) - kWidth) / 2;
    int y = (GetSystemMetrics(SM_CYSCREEN) - kHeight) / 2;
    current_ = w;
    if (!w->CreateEx(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, kClass, "", WS_POPUP | WS_VISIBLE, x, y,
                     kWidth, kHeight, owner, nullptr, module)) {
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
    InvalidateRect(current_->Window(), nullptr, TRUE);
    UpdateWindow(current_->Window());
}

void CSplashWnd::Hide()
{
    CSplashWnd *w = current_;
    current_ = nullptr;
    if (w && w->Window()) DestroyWindow(w->Window());
}

bool CSplashWnd::PreTranslate(const MSG &m)
{
    if (!current_) return false;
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
    // The picture: a dark band with the program's name.
    TRIVERTEX v[2] = {{0, 0, 0x1000, 0x2000, 0x5000, 0},
                      {r.right, r.bottom, 0x0000, 0x8000, 0xC000, 0}};
    GRADIENT_RECT g = {0, 1};
    GradientFill(dc, v, 2, &g, 1, GRADIENT_FILL_RECT_V);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 255, 255));
    HFONT big = CreateFontA(-36, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Arial");
    HGDIOBJ old = SelectObject(dc, big);
    RECT title = {0, 40, r.right, 100};
    DrawTextA(dc, "Grenlo", -1, &title, DT_CENTER | DT_SINGLELINE | DT_VCENTER);
    SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    DeleteObject(big);
    if (!text_.empty()) {
        RECT band = {45, r.bottom - 32, r.right - 45, r.bottom - 8};
        DrawTextA(dc, text_.c_str(), -1, &band, DT_CENTER | DT_SINGLELINE | DT_VCENTER);
    }
    SelectObject(dc, old);
}

LRESULT CSplashWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE: SetTimer(hwnd, kTimer, 750, nullptr); return 0;
    // Destroyed from its own queue, never inside the activation change that asked for it.
    case WM_TIMER:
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
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
        hwnd = nullptr;
        delete this;
        return 0;
    default: break;
    }
    return CBaseWnd::WindowProc(message, wParam, lParam);
}
