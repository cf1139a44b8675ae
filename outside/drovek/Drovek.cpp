// Stand-in for the Lumio decoder plug-in: a picture window inside the host's window (colour
// bars with the frame count, redrawn at about 30 frames a second) and a setup dialog, titled
// "Lumio Setup", that runs modal until OK or Cancel closes it.
#define BLF_PLUGIN_BUILD
#include "BlfPlugin.h"
#include <cstdio>

namespace {
HINSTANCE self;
HWND host;
HWND picture;
volatile LONG frames;
const char kPictureClass[] = "DrovekPicture";

LRESULT CALLBACK PictureProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_TIMER:
        InterlockedIncrement(&frames);
        InvalidateRect(window, nullptr, FALSE);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        RECT client;
        GetClientRect(window, &client);
        static const COLORREF bars[] = {RGB(192, 192, 192), RGB(192, 192, 0), RGB(0, 192, 192),
                                        RGB(0, 192, 0),     RGB(192, 0, 192), RGB(192, 0, 0),
                                        RGB(0, 0, 192)};
        int width = client.right - client.left;
        for (int i = 0; i < 7; ++i) {
            RECT bar = {width * i / 7, 0, width * (i + 1) / 7, client.bottom};
            HBRUSH brush = CreateSolidBrush(bars[i]);
            FillRect(dc, &bar, brush);
            DeleteObject(brush);
        }
        char text[32];
        int n = snprintf(text, sizeof text, "%ld", frames);
        SetBkMode(dc, OPAQUE);
        TextOutA(dc, 8, 8, text, n);
        EndPaint(window, &ps);
        return 0;
    }
    default: return DefWindowProcA(window, message, wParam, lParam);
    }
}

// A dialog template in memory: the caption, one line of text, OK and Cancel.
struct DialogTemplate {
    alignas(4) WORD data[256];
    int size = 0;
    void Word(WORD w) { data[size++] = w; }
    void Text(const char *s)
    {
        while (*s) Word(WORD(*s++));
        Word(0);
    }
    void Align()
    {
        if (size % 2) Word(0);
    }
    void Item(DWORD style, short x, short y, short cx, short cy, WORD id, WORD cls,
              const char *text)
    {
        Align();
        Word(LOWORD(style));
        Word(HIWORD(style));
        Word(0);
        Word(0);
        Word(WORD(x));
        Word(WORD(y));
        Word(WORD(cx));
        Word(WORD(cy));
        Word(id);
        Word(0xFFFF);
        Word(cls);
        Text(text);
        Word(0);
    }
};

INT_PTR CALLBACK SetupProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_INITDIALOG) return TRUE;
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        EndDialog(dialog, LOWORD(wParam));
        return TRUE;
    }
    return FALSE;
}
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void *)
{
    if (reason == DLL_PROCESS_ATTACH) self = instance;
    return TRUE;
}

BLF_EXPORT BOOL BLF_CALL BLF_Initialize(HWND window, int type)
{
    if (type != kBlfEnginePlayer && type != kBlfEngineFull) return FALSE;
    host = window;
    WNDCLASSA wc{};
    wc.lpfnWndProc = PictureProc;
    wc.hInstance = self;
    wc.lpszClassName = kPictureClass;
    RegisterClassA(&wc);
    return TRUE;
}

BLF_EXPORT BOOL BLF_CALL BLF_Terminate(void)
{
    host = nullptr;
    return TRUE;
}

BLF_EXPORT BOOL BLF_CALL BLF_CreateOverlayWindow(HWND parent, int left, int top, int right,
                                                 int bottom)
{
    if (picture || !IsWindow(parent)) return FALSE;
    picture = CreateWindowExA(0, kPictureClass, "", WS_CHILD | WS_VISIBLE, left, top, right - left,
                              bottom - top, parent, nullptr, self, nullptr);
    if (picture) SetTimer(picture, 1, 33, nullptr);
    return picture != nullptr;
}

BLF_EXPORT BOOL BLF_CALL BLF_MoveOverlayWindow(int left, int top, int right, int bottom)
{
    // Called from the host's window thread and from its worker: posting keeps either from
    // waiting on the other.
    return picture && SetWindowPos(picture, nullptr, left, top, right - left, bottom - top,
                                   SWP_NOZORDER | SWP_NOACTIVATE | SWP_ASYNCWINDOWPOS);
}

BLF_EXPORT BOOL BLF_CALL BLF_DestroyOverlayWindow(void)
{
    if (!picture) return FALSE;
    PostMessageA(picture, WM_CLOSE, 0, 0);
    picture = nullptr;
    return TRUE;
}

BLF_EXPORT BOOL BLF_CALL BLF_SetupDialog(HWND)
{
    alignas(4) DialogTemplate t;
    t.Word(LOWORD(DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE));
    t.Word(HIWORD(DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE));
    t.Word(0);
    t.Word(0);
    t.Word(3);  // items
    t.Word(0);
    t.Word(0);
    t.Word(180);
    t.Word(60);
    t.Word(0);  // no menu
    t.Word(0);  // default class
    t.Text("Lumio Setup");
    t.Item(WS_CHILD | WS_VISIBLE, 8, 8, 164, 12, 100, 0x0082, "Lumio 7300 picture settings");
    t.Item(WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 60, 38, 50, 14, IDOK, 0x0080,
           "OK");
    t.Item(WS_CHILD | WS_VISIBLE | WS_TABSTOP, 120, 38, 50, 14, IDCANCEL, 0x0080, "Cancel");
    HWND owner = IsWindow(host) ? host : nullptr;
    return DialogBoxIndirectParamA(self, reinterpret_cast<LPCDLGTEMPLATEA>(t.data), owner,
                                   SetupProc, 0) == IDOK;
}
