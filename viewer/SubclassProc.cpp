// The procedure the viewer installs on a plug-in's video window. It may run on a plug-in's
// thread: mouse input goes to the viewer's thread through the mouse ring or by posting, never
// by a SendMessage that would wait for the viewer while the viewer waits for the plug-in.
#include "AppState.h"
#include "MainLoop.h"
#include "PluginTable.h"

namespace {
// Set by a button press and cleared by the next mouse move, so one press starts at most one window
// drag.
volatile LONG dragArmed;
DWORD viewerThread;

// Passes a message on to the procedure the plug-in's window had before; without a panel plug-in or
// a saved procedure the system default answers.
LRESULT CallPluginProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    CPluginEntryTable *panel = App.panelPlugin;
    WNDPROC saved = panel ? panel->savedProc : nullptr;
    return saved ? CallWindowProcA(saved, window, message, wParam, lParam)
                 : DefWindowProcA(window, message, wParam, lParam);
}

// The entry is pushed before the event is set, so that the loop finds it when it wakes.
void Queue(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    MainMouseRing.Push(window, message, wParam, lParam);
    SetEvent(LoopHandles[LoopRingEvent]);
}
}

// Until this is called the id is 0, which the window procedure treats as running on the viewer's
// own thread.
void SetViewerThread(DWORD threadId)
{
    viewerThread = threadId;
}

LRESULT CALLBACK OverlayWndSubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (IsPlayingBack() || IsDvdMode()) {
        switch (message) {
        case WM_MOUSEACTIVATE:
            if (HIWORD(lParam) == WM_LBUTTONDOWN) InterlockedExchange(&dragArmed, 1);
            break;
        case WM_MOUSEMOVE:
            if (dragArmed && (wParam & MK_LBUTTON)) {
                // The casts to short keep the sign: client coordinates turn negative left of or
                // above the window.
                POINT pt = {short(LOWORD(lParam)), short(HIWORD(lParam))};
                ClientToScreen(window, &pt);
                Queue(window, WM_SYSCOMMAND, 0xF012, MAKELPARAM(pt.x, pt.y));
            }
            InterlockedExchange(&dragArmed, 0);
            SetCursor(LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW)));
            ArmPointerHideTimer();
            break;
        default:
            if (message >= WM_LBUTTONDOWN && message <= WM_RBUTTONUP) {
                if (message == WM_LBUTTONDOWN) InterlockedExchange(&dragArmed, 1);
                Queue(window, message, wParam, lParam);
                // A double click ends here, while the other queued buttons also reach the
                // plug-in's own procedure.
                if (message == WM_LBUTTONDBLCLK) return 0;
            }
            break;
        }
    } else if (IsLiveOrRecordingState()) {
        bool mouse = message >= WM_MOUSEFIRST && message <= 0x20A;
        bool frame = message == WM_NCCREATE || message == WM_NCDESTROY || message == WM_NCHITTEST ||
                     message == WM_NCACTIVATE || (message >= 0xA0 && message <= 0xA9);
        if (mouse || frame) {
            // On the viewer's own thread the send is a direct call and cannot deadlock. From
            // another thread mouse messages are posted, but frame messages need their answer at
            // once and so fall through to the plug-in's procedure.
            if (GetCurrentThreadId() == viewerThread || !viewerThread)
                return SendMessageA(Viewer.videoWindow, message, wParam, lParam);
            if (mouse) {
                PostMessageA(Viewer.videoWindow, message, wParam, lParam);
                return 0;
            }
        }
    }
    return CallPluginProc(window, message, wParam, lParam);
}
