/*
 * Ties a window to an object and forwards its messages to the virtual WindowProc. Create and
 * CreateEx pass the object as creation parameter, and StaticWindowProc stores it in GWLP_USERDATA
 * at WM_CREATE; earlier messages go to DefWindowProcA. Both return hwnd, which is set during the
 * creation call and cleared after WM_DESTROY. Create uses the instance that RegisterClass or
 * CreateEx recorded.
 */
#include "BaseWnd.h"

const char CBaseWnd::kClassName[] = "CBaseWndClass";

LRESULT CBaseWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

bool CBaseWnd::RegisterClass(HINSTANCE inst)
{
    WNDCLASSA existing;
    if (GetClassInfoA(inst, kClassName, &existing)) return false;
    instance = inst;
    WNDCLASSA wc{};
    wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
    wc.lpfnWndProc = StaticWindowProc;
    wc.hInstance = inst;
    wc.lpszClassName = kClassName;
    return ::RegisterClassA(&wc) != 0;
}

HWND CBaseWnd::Create(DWORD exStyle, const char *title, DWORD style, HWND parent)
{
    CreateWindowExA(exStyle, kClassName, title, style, 0, 0, 0, 0, parent, nullptr, instance, this);
    return hwnd;
}

HWND CBaseWnd::CreateEx(DWORD exStyle, const char *className, const char *title, DWORD style, int x,
                        int y, int width, int height, HWND parent, HMENU menu, HINSTANCE inst)
{
    instance = inst;
    CreateWindowExA(exStyle, className, title, style, x, y, width, height, parent, menu, inst,
                    this);
    return hwnd;
}

LRESULT CALLBACK CBaseWnd::StaticWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    CBaseWnd *self = reinterpret_cast<CBaseWnd *>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (self) {
        LRESULT result = self->WindowProc(message, wParam, lParam);
        if (message == WM_DESTROY) self->hwnd = nullptr;
        return result;
    }
    if (message != WM_CREATE) return DefWindowProcA(window, message, wParam, lParam);
    const CREATESTRUCTA *cs = reinterpret_cast<const CREATESTRUCTA *>(lParam);
    self = static_cast<CBaseWnd *>(cs->lpCreateParams);
    // Answering -1 to WM_CREATE makes CreateWindowExA destroy the window and return null.
    if (!self) return -1;
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    self->hwnd = window;
    LRESULT result = self->WindowProc(message, wParam, lParam);
    if (result == -1) {
        // Refused: the window is destroyed without its object.
        SetWindowLongPtrA(window, GWLP_USERDATA, 0);
        // Create and CreateEx return this null. With the user data cleared as well, the remaining
        // messages go to DefWindowProcA.
        self->hwnd = nullptr;
    }
    return result;
}
