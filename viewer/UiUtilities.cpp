#include "UiUtilities.h"

#include "AppState.h"
#include "MainLoop.h"
#include "Protocol.h"
#include "SettingsStore.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

int ShowFormatted(HWND owner, UINT type, const char *format, va_list args)
{
    char text[2048];
    vsnprintf(text, sizeof text, format, args);
    return MessageBoxA(owner, text, App.caption, type);
}

bool IsTopmost(HWND window)
{
    return (GetWindowLongPtrA(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
}

struct OwnedList {
    HWND owner;
    HWND found[8];
    int count;
};

BOOL CALLBACK CollectOwned(HWND window, LPARAM param)
{
    auto *list = reinterpret_cast<OwnedList *>(param);
    if (GetWindow(window, GW_OWNER) == list->owner && list->count < 8)
        list->found[list->count++] = window;
    return TRUE;
}

// Puts a top-level window and the windows it owns into the topmost band or out of it. Some
// window systems insert a window after the popups it owns and leave its band as it was when they
// already stand directly above it (the panel under its own tooltip); then the owned windows are
// let go for the move, take the order themselves and are owned again.
void SetTopmost(HWND window, bool on)
{
    const UINT flags = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE;
    HWND after = on ? HWND_TOPMOST : HWND_NOTOPMOST;
    OwnedList owned{window, {}, 0};
    EnumThreadWindows(GetWindowThreadProcessId(window, nullptr), CollectOwned,
                      reinterpret_cast<LPARAM>(&owned));
    SetWindowPos(window, after, 0, 0, 0, 0, flags);
    bool done = IsTopmost(window) == on;
    for (int i = 0; i < owned.count; ++i) done = done && IsTopmost(owned.found[i]) == on;
    if (done) return;
    for (int i = 0; i < owned.count; ++i) SetWindowLongPtrA(owned.found[i], GWLP_HWNDPARENT, 0);
    SetWindowPos(window, after, 0, 0, 0, 0, flags);
    for (int i = 0; i < owned.count; ++i) {
        SetWindowPos(owned.found[i], after, 0, 0, 0, 0, flags);
        SetWindowLongPtrA(owned.found[i], GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(window));
    }
}

}  // namespace

int ShowMessage(HWND owner, UINT type, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int result = ShowFormatted(owner, type, format, args);
    va_end(args);
    return result;
}

int ShowWarningMessage(HWND owner, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int result = ShowFormatted(owner, MB_ICONWARNING, format, args);
    va_end(args);
    return result;
}

int ShowInfoMessageId(HWND owner, UINT id)
{
    char text[2048] = "";
    LoadStringA(Viewer.instance ? Viewer.instance : GetModuleHandleA(nullptr), id, text,
                sizeof text);
    return MessageBoxA(owner, text, App.caption, MB_ICONINFORMATION);
}

bool IsSameOrChildWindow(HWND a, HWND b)
{
    return a && b && (a == b || IsChild(a, b));
}

void SendResultText(const char *text, bool withPrefix)
{
    std::string line = withPrefix ? ViewerString(kStrResultPrefix) : "    ";
    SendRequesterText((line + (text ? text : "")).c_str());
}

void SendResultLine(UINT id, bool withPrefix)
{
    SendResultText(ViewerString(id).c_str(), withPrefix);
}

void ArmPointerHideTimer()
{
    ArmTimerMs(LoopHandles[LoopPointerHideTimer], 3000, 0);
}

void ApplyTopmost()
{
    // The panel is owned by the video window and follows its order.
    for (HWND window : {Viewer.videoWindow, Viewer.mediaLibraryWindow})
        if (window && IsWindow(window)) SetTopmost(window, Settings.videoAlwaysTop);
}
