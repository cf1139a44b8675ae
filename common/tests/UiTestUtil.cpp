#include "UiTestUtil.h"

LRESULT RecordingWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE: ++creates; return refuseCreate ? -1 : 0;
    case WM_COMMAND: commands.push_back(LOWORD(wParam)); return 0;
    case WM_COPYDATA: {
        const COPYDATASTRUCT *cds = reinterpret_cast<const COPYDATASTRUCT *>(lParam);
        copyDataCode = cds->dwData;
        const char *p = static_cast<const char *>(cds->lpData);
        copyDataBytes.assign(p, p + cds->cbData);
        return 77;
    }
    }
    return CBaseWnd::WindowProc(message, wParam, lParam);
}

HWND MakeTopWindow(RecordingWnd &wnd, int clientWidth, int clientHeight)
{
    HINSTANCE inst = GetModuleHandleA(nullptr);
    wnd.RegisterClass(inst);  // false when already registered
    // Without a caption: Wine waits two seconds for the window manager when a captioned window
    // goes away.
    HWND w = wnd.CreateEx(0, CBaseWnd::kClassName, "test", WS_POPUP | WS_CLIPCHILDREN, 20, 20,
                          clientWidth, clientHeight, nullptr, nullptr, inst);
    if (w) {
        ShowWindow(w, SW_SHOWNOACTIVATE);
        UpdateWindow(w);
    }
    return w;
}
