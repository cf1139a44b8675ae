// One object per window, reached from the window handle through GWLP_USERDATA.
#pragma once
#include <windows.h>

class CBaseWnd {
public:
    CBaseWnd() = default;
    // Leaves the window alone: the owner destroys it.
    virtual ~CBaseWnd() = default;
    CBaseWnd(const CBaseWnd &) = delete;
    CBaseWnd &operator=(const CBaseWnd &) = delete;

    // Called for every message once the window carries this object (from WM_CREATE on);
    // returns the message result. Answering -1 to WM_CREATE refuses the creation. The base
    // passes the message to DefWindowProc.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);

    // Registers "CBaseWndClass" for instance and records instance in the object; false, the
    // object unchanged, when the class is already registered for it.
    bool RegisterClass(HINSTANCE instance);
    // A "CBaseWndClass" window at 0,0 of size 0,0 with the recorded instance; the window, or
    // null when creation failed or WindowProc refused it.
    HWND Create(DWORD exStyle, const char *title, DWORD style, HWND parent);
    // A window of any class whose procedure is StaticWindowProc; records instance.
    HWND CreateEx(DWORD exStyle, const char *className, const char *title, DWORD style, int x,
                  int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance);

    static LRESULT CALLBACK StaticWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    HWND Window() const { return hwnd; }
    HINSTANCE Instance() const { return instance; }

    static const char kClassName[];

protected:
    HINSTANCE instance = nullptr;
    HWND hwnd = nullptr;
};
