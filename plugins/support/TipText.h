// On-screen texts for the viewer: a WM_COPYDATA record (dwData 777) sent to the viewer's video
// window.
#pragma once
#include <windows.h>
#include <cstdint>

#pragma pack(push, 4)
struct TipTextRequest {
    HWND anchor;
    char text[1024];  // NUL-terminated, at most 1023 characters
    int32_t showMs;   // -1 hide; 0 show at the top until replaced; > 0 show at the bottom that long
};
#pragma pack(pop)
static_assert(sizeof(TipTextRequest) == 1032, "TipTextRequest");

const ULONG_PTR kTipTextCopyId = 777;
extern const char kViewerVideoWindowClass[];  // "Halyard_VideoWindowClass"

// Sends the text; false when no viewer video window exists.
bool SendTipText(HWND anchor, const char *text, int showMs);
// The same with string `id` of `module`'s string table.
bool SendTipTextId(HMODULE module, HWND anchor, UINT id, int showMs);
