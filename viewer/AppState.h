// Application state of the viewer: mode, substate, the start-up options and the handles the
// windows, the event loop and the protocol share. Everything here is read and written on the
// viewer's thread only, unless a line says otherwise.
#pragma once
#include <windows.h>
#include <string>

class CPluginEntryTable;

struct AppStateData {
    // Start-up options (command line).
    std::string pendingMediaPath;
    bool startInDvd = false;
    bool startInTv = false;
    bool monitorSwitchGiven = false;
    bool monitorPictureOn = true;
    bool monitorSoundOn = true;

    // Encoder-API probe.
    int boardCount = 0;
    int boardNumber = 0;
    DWORD boardFlags = 0;
    int boardUseCount = 0;
    DWORD inputMask = 3;
    bool cardPresent = false;

    OSVERSIONINFOA osVersion{};
    char appFolder[MAX_PATH] = "";
    char caption[128] = "Orvane";

    // Mode: 0 idle, 1 live, 2 recording, 3 playback, 5 DVD. Substate as the dispatcher uses it.
    int appMode = 0;
    int appSubstate = 0;
    bool heldRecording = false;
    bool modeSwitchOk = false;
    int videoInput = 2;
    int channel = 1;
    bool cable = false;
    int audioMode = 4;
    // Remaining-time limit of the recording in ms (-1 none) and the recording time last shown;
    // the plug-in's callback reads and clears them on its own thread.
    volatile LONG remainingRecordMs = -1;
    volatile LONG recordedMs = 0;
    char recordingDrive = 0;
    int scheduledActive = 0;
    // 0 succeeded or none yet, 1 armed, 2 failed; also written on the plug-in's thread.
    volatile LONG scheduledResult = 0;
    bool previewRunning = false;
    bool menuFromRemote = false;
    bool fullScreen = false;
    bool minimised = false;
    bool appActive = false;
    bool errorPending = false;

    CPluginEntryTable *currentPlugin = nullptr;
    CPluginEntryTable *activePlugin = nullptr;
    CPluginEntryTable *panelPlugin = nullptr;
};

extern AppStateData App;

// The windows and kernel objects of the running viewer.
struct ViewerHandles {
    HINSTANCE instance = nullptr;
    HWND dummyWindow = nullptr;
    HWND videoWindow = nullptr;
    HWND controlWindow = nullptr;
    HANDLE initializedEvent = nullptr;
    HANDLE closedEvent = nullptr;
    HANDLE recordingEvent = nullptr;
    HANDLE stopAckEvent = nullptr;
    HANDLE osdHideTimer = nullptr;
    HANDLE panelInfoTimer = nullptr;
    HANDLE panelInfoEvent = nullptr;
    HANDLE recEventResetTimer = nullptr;
    HMENU contextMenu = nullptr;
    UINT rcButtonMessage = 0;
};

extern ViewerHandles Viewer;

// State predicates.
inline bool IsRecordingOrHeld()
{
    return App.appMode == 2 || App.heldRecording;
}
inline bool IsDvdMode()
{
    return App.appMode == 5;
}
inline bool IsPlayingBack()
{
    return App.appMode == 3;
}
inline bool IsLiveOrRecordingState()
{
    return App.appMode == 1 || App.appMode == 2;
}
inline bool IsIdleViewState()
{
    return App.appMode == 1 && App.appSubstate == 1;
}

// A named manual-reset event, created non-signalled; one that already exists (left over from
// an earlier run, or made by a client waiting for us) is reset, so its old state never reads as
// the state of this run.
HANDLE CreateFreshEvent(const char *name);

// Writes one line to the viewer's log (OutputDebugString, and the file named by QV_VIEWER_LOG
// when that variable is set).
void ViewerLog(const char *format, ...);

// Formats into a bounded buffer and shows a message box under the application caption.
int ShowMessage(HWND owner, UINT type, const char *format, ...);
