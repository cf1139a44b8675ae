/*
 * Fills a fixed-size record on the stack and passes it to the viewer's video window in a
 * synchronous message, so the record need not outlive the call.
 */
#include "TipText.h"
#include <cstring>

const char kViewerVideoWindowClass[] = "Halyard_VideoWindowClass";

bool SendTipText(HWND anchor, const char *text, int showMs)
{
    HWND viewer = FindWindowA(kViewerVideoWindowClass, nullptr);
    if (!viewer) return false;
    TipTextRequest r{};
    r.anchor = anchor;
    if (text) {
        // One byte stays free for the terminator: 1500 characters are cut to 1023.
        size_t n = strnlen(text, sizeof r.text - 1);
        memcpy(r.text, text, n);
        r.text[n] = 0;
    }
    r.showMs = showMs;
    COPYDATASTRUCT cd{kTipTextCopyId, sizeof r, &r};
    SendMessageA(viewer, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cd));
    // True tells that the window was found; its answer is not looked at.
    return true;
}

bool SendTipTextId(HMODULE module, HWND anchor, UINT id, int showMs)
{
    char text[1024] = {};
    LoadStringA(module, id, text, sizeof text);
    return SendTipText(anchor, text, showMs);
}
