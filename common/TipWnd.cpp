/*
 * Shows a line of text in a child strip across the parent, either until a timer destroys it or
 * until HideTip does. One global object holds the text and font, and ShowTip reuses its window
 * when there is one, so a new text replaces the old. The font lives as long as the window:
 * WM_CREATE makes it before ShowTip measures with it, and WM_DESTROY frees it.
 */
#include "TipWnd.h"

namespace {
CTipWnd tipWnd;
const UINT_PTR kHideTimer = 1;
const int kTextLeft = 4;  // pixels
}  // namespace

LRESULT CTipWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE: {
        LOGFONTA lf;
        GetObjectA(GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf);
        // Enlarges by a fifth and keeps the sign, which selects how the height is read: -11
        // becomes -13.
        lf.lfHeight = MulDiv(lf.lfHeight, 120, 100);
        lf.lfWeight = FW_BOLD;
        font = CreateFontIndirectA(&lf);
        return 0;
    }
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT rc;
        GetClientRect(hwnd, &rc);
        FillRect(dc, &rc, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        HGDIOBJ old = SelectObject(dc, font);
        SetTextColor(dc, RGB(255, 255, 255));
        SetBkMode(dc, TRANSPARENT);
        rc.left += kTextLeft;
        DrawTextA(dc, text.c_str(), -1, &rc, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        // The font must be out of the device context before WM_DESTROY can delete it.
        SelectObject(dc, old);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_TIMER:
        if (wParam == kHideTimer) {
            KillTimer(hwnd, kHideTimer);
            DestroyWindow(hwnd);
            return 0;
        }
        break;
    case WM_DESTROY:
        if (font) {
            DeleteObject(font);
            font = nullptr;
        }
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

bool ShowTip(HWND parent, const char *text, UINT displayMs)
{
    // text must not be null; WM_PAINT later draws from this stored copy.
    tipWnd.text = text;
    if (!tipWnd.Window()) {
        HINSTANCE inst = reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(parent, GWLP_HINSTANCE));
        if (!inst) inst = GetModuleHandleA(nullptr);
        tipWnd.RegisterClass(inst);  // false when already registered: fine
        // Created hidden with no size, because measuring the text needs the font from WM_CREATE.
        if (!tipWnd.CreateEx(0, CBaseWnd::kClassName, "", WS_CHILD, 0, 0, 0, 0, parent, nullptr,
                             inst))
            return false;
    }
    HWND strip = tipWnd.Window();
    RECT client;
    GetClientRect(parent, &client);
    SIZE extent{0, 0};
    HDC dc = GetDC(strip);
    HGDIOBJ old = SelectObject(dc, tipWnd.font);
    GetTextExtentPoint32A(dc, tipWnd.text.c_str(), static_cast<int>(tipWnd.text.size()), &extent);
    SelectObject(dc, old);
    ReleaseDC(strip, dc);
    int height = extent.cy + 5;
    // In a client area 200 high, a text 15 high gives a strip of 20, placed at 180 when timed.
    if (height > client.bottom) height = client.bottom;
    int width = client.right > extent.cx ? client.right : extent.cx;
    int top = 0;
    if (displayMs) {
        top = client.bottom - height;
        // Reusing the timer number restarts the countdown for a strip already showing.
        SetTimer(strip, kHideTimer, displayMs, nullptr);
    } else {
        // A countdown left from an earlier timed text would otherwise remove this one.
        KillTimer(strip, kHideTimer);
    }
    SetWindowPos(strip, HWND_TOP, 0, top, width, height, SWP_SHOWWINDOW);
    InvalidateRect(strip, nullptr, TRUE);
    UpdateWindow(strip);
    return true;
}

void HideTip()
{
    if (tipWnd.Window()) DestroyWindow(tipWnd.Window());
}
