// The small user-interface helpers the whole viewer shares: message boxes under the application
// caption, window tests, the status lines to the requester of a scheduled recording, the
// pointer-hide timer and the always-on-top switch.
#pragma once
#include <windows.h>

// Formats into a buffer of 2048 bytes and shows a message box under the application caption;
// the message box's result.
int ShowMessage(HWND owner, UINT type, const char *format, ...);
// The same with MB_ICONWARNING.
int ShowWarningMessage(HWND owner, const char *format, ...);
// A string of the viewer's table (at most 2048 bytes) with MB_ICONINFORMATION.
int ShowInfoMessageId(HWND owner, UINT id);

// b is a, or a child of a (false when either is null).
bool IsSameOrChildWindow(HWND a, HWND b);

// One status line to the requester: the result prefix (string 99) or four blanks, then the
// text, or the string of the identifier.
void SendResultText(const char *text, bool withPrefix = true);
void SendResultLine(UINT id, bool withPrefix = true);

// Arms the main loop's pointer-hide timer for 3000 ms, once.
void ArmPointerHideTimer();

// The video window and the media-library window into the topmost band when "VideoAlwaysTop" is
// set, else out of it, without moving or sizing them.
void ApplyTopmost();
