// Remote-control buttons: action codes of "QWM_RCBUTTONDOWN" (up to four ASCII characters
// packed big-endian, low bytes 0) and the viewer command each one gives in the general case.
#pragma once
#include <windows.h>

struct RemoteAction {
    DWORD code;
    UINT command;  // 0: handled specially
};

// The command of an action code in the general case; 0 for an unknown code.
UINT RemoteCommand(DWORD code);
// Packs a name ("PLAY") as an action code.
DWORD RemoteCode(const char *name);

void OnRemoteButton(HWND controlWindow, WPARAM code, LPARAM lParam);
