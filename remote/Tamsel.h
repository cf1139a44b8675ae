// The remote-control manager's process state and its program-level operations. One thread (the
// main thread) owns all of it; the read thread only posts command 40002.
#pragma once
#include "Profiles.h"
#include <windows.h>

#define TAMSEL_WINDOW_CLASS "TAMSEL_WindowClass"
#define TAMSEL_MUTEX_NAME "MTX_TAMSEL"
#define TAMSEL_TITLE "Quorvex RC Manager"

// Commands of the main window.
enum : UINT {
    kCommandExit = 40001,
    kCommandTestDialog = 40003,
    kCommandTrayMenu = 40004,
    kCommandOptions = 40005,
    kCommandFirstSlot = 41000,
};
constexpr UINT kTrayMessage = 0x8064;
// Resources.
enum : int {
    kIconReceiver = 102,
    kMenuTray = 103,
    kIconReceiverViewer = 106,
    kIconNoReceiver = 107,
};

struct ManagerState {
    HINSTANCE instance = nullptr;
    HANDLE mutex = nullptr;
    HANDLE reservedEvent = nullptr;  // never set; keeps the wait list's first place
    HANDLE viewerEvent = nullptr;    // TAMSEL_HALYARD
    HANDLE timer = nullptr;          // re-probe after device changes
    HWND window = nullptr;
    HMENU menu = nullptr;
    UINT buttonMessage = 0;
    bool startup = false;
    bool sheetOpen = false;
    bool activating = false;  // a slot's program is being waited for
    ProfileSlot *current = nullptr;
    bool viewerPresent = false;
};
extern ManagerState Manager;

int TamselMain(HINSTANCE instance, HINSTANCE previous, const char *commandLine, int show);
LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void OnCommand(HWND window, WPARAM wParam, LPARAM lParam);
void OnTrayNotify(HWND window, UINT iconId, UINT mouseMessage);
bool SelectProfile(int slot);
bool HandleProfileButton(int code);
void SendKeyStroke(HWND window, int virtualKey, int shiftKey, int ctrlKey, int altKey);
bool ArmTimer(HANDLE timer, LONG milliseconds, LONG period);
// Starts a slot's program: the path as the program (quoted in the command line) when it names a
// file; a command line that quotes its program is passed as it stands; anything else is refused
// (an unquoted path with spaces could start another program).
bool StartSlotProgram(const std::string &path, PROCESS_INFORMATION *process);
// Waits up to timeoutMs for the target window to be shown, handling messages meanwhile.
HWND WaitForTargetWindow(const TargetProfile &profile, DWORD timeoutMs);
// The viewer's signal: makes the viewer's slot current or drops it.
void OnViewerSignal();
