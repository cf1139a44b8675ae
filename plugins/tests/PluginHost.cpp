#include "PluginHost.h"
#include <map>

EventLog &HostEvents()
{
    static EventLog log;
    return log;
}

LRESULT WINAPI HostCallback(UINT code, PluginEventInfo info, const char *text)
{
    HostEvents().Add(code, info, text);
    return 0;
}

namespace {
std::mutex messageLock;
std::map<UINT, int> messages;

LRESULT CALLBACK HostProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg >= WM_USER) {
        std::lock_guard<std::mutex> hold(messageLock);
        ++messages[msg];
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
}
}  // namespace

HWND CreateHostWindow()
{
    const char *name = qvtest::RegisterWindowClass("PluginTestHost", HostProc,
                                                   static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
    HWND w = CreateWindowExA(0, name, "host", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE, 0,
                             0, 800, 600, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    return w;
}

int HostMessageCount(UINT message)
{
    std::lock_guard<std::mutex> hold(messageLock);
    return messages[message];
}

void ResetHostMessages()
{
    std::lock_guard<std::mutex> hold(messageLock);
    messages.clear();
}

void Pump(DWORD ms)
{
    PumpUntil([] { return false; }, ms);
}

