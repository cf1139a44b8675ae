// Application state of the viewer: mode, substate, the start-up options and the handles the
// windows, the event loop and the protocol share. Everything here is read and written on the
// viewer's thread only, unless a line says otherwise.
#pragma once
#include <windows.h>
#include "UiUtilities.h"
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

    // Mode: 0 no source, 1 live, 2 recording, 3 file playback, 4 playback ended outside a live
    // mode, 5 DVD; changed through SetAppState. Substates: live 1 picture, 3 time-shift playback,
    // 4 time shift paused; recording 1, 2 playback stopped, 3 playing the recording, 4 paused,
    // 6 scheduled and armed; playback and DVD 0 none, 1 playing, 4 paused, 5 stopped.
    int appMode = 0;
    int appSubstate = 0;
    // A recording held while a file plays (mode 2 and its substate; 5 when it ended meanwhile,
    // written by the plug-in's callback).
    int heldMode = 0;
    volatile LONG heldSubstate = 0;
    bool modeSwitchOk = false;
    // The DirectShow plug-in stands in for the card (the viewer shows MPEG formats).
    bool hardwareEncoderFlag = false;
    // Set by the stop command, cleared when a playback starts: no repeat play after a user stop.
    bool stopRequested = true;
    // The mode before a file was opened for playback.
    std::string previousMode = "PLAYBACK";
    // The file last opened for playback.
    std::string playingFile;
    int retryCount = 0;
    int retriesLeft = 0;
    int videoInput = 2;
    int channel = 1;
    bool cable = false;
    int audioMode = 4;
    // A channel was tuned since the live mode came up (the panel's audio-mode display waits
    // for it).
    bool channelTuned = false;
    // The recording time last shown (ms); the remaining-time limit is the settings store's
    // "CaptureLength" member. The plug-in's callback reads and writes both on its own thread.
    volatile LONG recordedMs = 0;
    char recordingDrive = 0;
    // timeGetTime at the start of the capture; the idle work checks the recording from it.
    DWORD captureStartMs = 0;
    int scheduledActive = 0;
    // 0 succeeded or none yet, 1 armed, 2 failed; also written on the plug-in's thread.
    volatile LONG scheduledResult = 0;
    bool previewRunning = false;
    bool menuFromRemote = false;
    // The media library's selection was made with the remote control's Enter key.
    bool libraryEnterFromRemote = false;
    bool fullScreen = false;
    bool minimised = false;
    bool appActive = false;
    bool errorPending = false;

    // The panic command muted the mixer; the video window's restore unmutes it.
    bool panicMuted = false;
    // A file was played through the second card plug-in: the process ends without unloading.
    bool secondCardPlayed = false;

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
    HWND mediaLibraryWindow = nullptr;
    HANDLE initializedEvent = nullptr;
    HANDLE closedEvent = nullptr;
    HANDLE recordingEvent = nullptr;
    HANDLE stopAckEvent = nullptr;
    HANDLE osdHideTimer = nullptr;
    HANDLE panelInfoTimer = nullptr;
    HANDLE panelInfoEvent = nullptr;
    HANDLE recEventResetTimer = nullptr;
    HMENU contextMenu = nullptr;
    HCURSOR hiddenCursor = nullptr;
    UINT rcButtonMessage = 0;
};

extern ViewerHandles Viewer;

// Changes the mode pair and tells the panel (the listener set below) to redraw for it.
void SetAppState(int mode, int substate);
// SetAppState with the pair unchanged.
void RefreshAppState();
typedef void (*AppStateListener)(int mode, int substate);
void SetAppStateListener(AppStateListener listener);
// Moves the recording pair aside while a file plays, and back.
void HoldRecording(int substate);
void ClearHeldRecording();

void SetHardwareEncoderFlag(bool on);
bool IsHardwareEncoderFlag();

// State queries: the one place that decides what recording, time shift, playback or DVD mean.
bool IsOutsideLiveRecordPlay();
bool IsLiveTimeShift();
bool IsRecordingTimeShift();
bool IsRecordingOrHeld();
bool IsTimeShiftOrRecording();
bool IsPlayingBack();
bool IsDvdMode();
bool IsPlaybackMode();
bool IsAviMode();
bool IsMpegMode();
bool IsSavedModeAvi();
bool IsSavedModeMpeg();
bool IsPlainLiveOrRecording();
bool IsRecording();
bool IsIdleViewState();
bool IsViewActive();
bool CanSwitchMode();
bool IsValidInputIndex(int index);
bool IsLiveOrRecordingState();
bool IsFakeHwModeSetting();
bool IsAviHardwareCodecs();
bool CanUseSoftwareEncoder();
bool IsDefaultVideoSource();
bool IsDefaultAudioSource();
bool IsOverlayCapableWidth(int width);
bool HasIvarelEncoderSet(const char *videoCodec, const char *audioCodec, const char *multiplexer);
bool HasCardApi();
bool HasCdromDrive();
bool HasTimeShiftFilters();
// The software encoder's two Ivarel encoders among the compressors, looked up each time.
bool HasSoftwareEncoderFilters();
bool HasDvdNavigator();

// The inputs of the current device: bit 1 composite, 2 S-Video, 4 tuner (the device's
// input-source word when it has one, else the probe at start-up; the tuner also when the board
// flags carry the tuner unit 0x1000). Inputs and their buttons are gated by this word.
DWORD DeviceInputs();
// The DVD plug-in reports a menu domain (2 or 3).
bool IsDvdMenuDomain();
HWND GetVideoWindow();
// The mode pair for the settings pages.
inline int GetAppMode() { return App.appMode; }
inline int GetAppSubstate() { return App.appSubstate; }
// The screen point (x, y) lies on the visible control: inside its rectangle in the control
// window's client coordinates, only the top height / divisor of it counting. The packed form
// takes the point as a mouse message's lParam (signed low and high words).
bool HitTestControl(HWND control, int x, int y, int divisor);
bool HitTestControl(HWND control, LPARAM point, int divisor);
// The device's board flags; 0x2000 the decoder-chip variant.
DWORD DeviceFlags();

// A named manual-reset event, created non-signalled; one that already exists (left over from
// an earlier run, or made by a client waiting for us) is reset, so its old state never reads as
// the state of this run.
HANDLE CreateFreshEvent(const char *name);

// Writes one line to the viewer's log (OutputDebugString, and the file named by QV_VIEWER_LOG
// when that variable is set).
void ViewerLog(const char *format, ...);

