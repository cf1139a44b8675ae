// Window, message and cursor helpers.
#pragma once
#include <windows.h>

// Takes and dispatches every pending message of the thread.
void PumpMessages();
// Dispatches every waiting message; with 0xFFFFFFFF returns once the queue is empty, otherwise
// keeps dispatching (waiting for messages between) until milliseconds have passed since the call.
void PumpMessages(DWORD milliseconds);

// The notification-area icon 1 of window: added with callback message, icon and tip (cut to 63
// bytes, whole characters), or deleted when add is false. The shell's result.
bool AddTrayIcon(HWND window, bool add, HICON icon, const char *tip, UINT callbackMessage);
// Changes the icon and tip of icon 1 of window.
bool ModifyTrayIcon(HWND window, HICON icon, const char *tip);
// WM_COPYDATA of (dwData, byteCount, data) to target, naming sender; the target's answer, 0
// when target is not a window.
LRESULT SendCopyData(HWND target, HWND sender, ULONG_PTR dwData, DWORD byteCount, const void *data);
// SetForegroundWindow; on Windows 98 (platform 1, version 4.10) with the foreground-lock
// time-out lifted around the call.
bool SetForegroundWindowNoLock(HWND window);
// Brings a window of another thread to the foreground by attaching the two threads' input.
void ForceForegroundWindow(HWND window);
// Moves a window that lies on no monitor to 0,0, keeping its size and z-order.
void EnsureWindowOnMonitor(HWND window);
// The window's client area in its parent's client coordinates, right and bottom inclusive.
void GetChildWindowRect(HWND window, RECT *rect);

// System colours, refreshed by LoadSystemColours.
extern COLORREF ColourButtonText, ColourGrayText, ColourButtonFace, ColourButtonShadow,
    ColourButtonHighlight;
void LoadSystemColours();

// Busy cursor: the hourglass shows while BusyCount is above 0.
extern HCURSOR ArrowCursor, WaitCursor;
extern int BusyCount;
void LoadBusyCursors();
void EnterBusySection();
void LeaveBusySection();
