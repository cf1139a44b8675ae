// Orvane: start-up, the main loop and shut-down.
#include "ViewCommands.h"
#include "AppState.h"
#include "RcAction.h"
#include "Frelik.h"
#include "SettingsStore.h"
#include "CardDevice.h"
#include "Commands.h"
#include "MainLoop.h"
#include "PluginTable.h"
#include "PluginDevice.h"
#include "StartUp.h"
#include "TextHelpers.h"
#include "TimeShift.h"
#include "ViewerWindows.h"
#include "WindowHelpers.h"
#include <cstring>
#include <commctrl.h>
#include <objbase.h>
#include <ole2.h>

// Brings the viewer up, runs its message loop until it ends, then takes everything down. State
// passes between the steps through App, Viewer and Settings, so order matters: plug-ins and stored
// settings come before the windows, the windows before the device parameters, and those before
// live view or a pending media file. A failed plug-in load or window creation skips the loop but
// still reaches the common clean-up at the end. The exit code is 0 on each path.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand)
{
    Viewer.instance = instance;
    ParseCommandLine(commandLine);
    HANDLE mutex = nullptr;
    // The check can leave a handle behind even when it refuses the start, so that handle is closed
    // before returning; COM, plug-ins and windows do not exist yet.
    if (!CheckSingleInstance(&mutex)) {
        if (mutex) CloseHandle(mutex);
        return 0;
    }
    // GetVersionExA fails unless the structure's size is filled in first.
    App.osVersion.dwOSVersionInfoSize = sizeof App.osVersion;
    GetVersionExA(&App.osVersion);
    App.cardPresent = ProbeEncoderApi();
    ViewerLog("card: %d board(s), board %d, flags 0x%lx, inputs 0x%lx", App.boardCount,
              App.boardNumber, App.boardFlags, App.inputMask);
    Viewer.rcButtonMessage = RegisterWindowMessageA(RC_BUTTON_MESSAGE_NAME);
    InitCommonControls();
    INITCOMMONCONTROLSEX controls = {sizeof controls,
                                     ICC_BAR_CLASSES | ICC_DATE_CLASSES | ICC_COOL_CLASSES};
    InitCommonControlsEx(&controls);
    CoInitialize(nullptr);
    OleInitialize(nullptr);
    SetViewerThread(GetCurrentThreadId());
    LoadBusyCursors();

    GetModuleFileNameA(nullptr, App.appFolder, sizeof App.appFolder);
    // Cuts the module's path at its last backslash: C:\Tv\orvane.exe leaves C:\Tv, without a
    // trailing backslash.
    if (char *slash = strrchr(App.appFolder, '\\')) *slash = 0;
    SetCurrentDirectoryA(App.appFolder);
    LoadStringA(instance, 4, App.caption, sizeof App.caption);
    Viewer.initializedEvent = CreateFreshEvent("HALYARD_EVENT_INITIALIZED");
    Viewer.closedEvent = CreateFreshEvent("HALYARD_EVENT_CLOSED");
    Viewer.osdHideTimer = CreateWaitableTimerA(nullptr, FALSE, nullptr);
    Viewer.panelInfoTimer = CreateWaitableTimerA(nullptr, FALSE, nullptr);
    // Manual reset, unlike the two timers above: once set it stays signalled until code resets it.
    Viewer.panelInfoEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);

    FindLumioDecoder();
    bool started = LoadPlugins();
    Settings.Load();
    Settings.LoadChannelFile();
    WriteUseLumioSetting();
    FindTunerUnit();
    App.videoInput = Settings.videoInput;
    App.channel = Settings.tunerChannel;
    App.cable = Settings.tunerCatv != 0;
    if (started) {
        started =
            RegisterWindowClasses(instance, previous) && CreateMainWindows(instance, showCommand);
        if (!started) ViewerLog("start-up ended: the windows could not be created");
    }
    if (started) {
        Viewer.stopAckEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        Viewer.recordingEvent = CreateFreshEvent("HALYARD_EVENT_RECORDING");
        // The media library's window runs on this thread; its messages go through the loop.
        Viewer.mediaLibraryWindow = MLib_Initialize();
        if (!Viewer.mediaLibraryWindow) ViewerLog("media library window not created");
        Settings.LoadParameters(ParamAll);
        if (!App.pendingMediaPath.empty()) {
            // The file opens without a capture mode; only the decoder groups reach the device.
            Settings.ApplyParameters(ParamDecoderColour | ParamDecoderModes | ParamDecoderClip);
            ViewerLog("live view not started: a file was named");
        } else if (!StartLiveMode()) {
            ViewerLog("live view not started");
        }
        // A ratio of zero leaves the size alone. SendMessageA returns only after the command has
        // been handled, so that happens before the window is brought to the front.
        if (Settings.videoUseSizeRatio)
            SendMessageA(Viewer.controlWindow, WM_COMMAND,
                         SizeCommandForPercent(Settings.videoSizeRatio), 0);
        // The media library comes back as the user left it.
        if (MLib_GetShowDlg() == 1) MLib_ShowDlg(TRUE);
        ForceForegroundWindow(Viewer.videoWindow);
        ApplyTopmost();
        SetFocus(Viewer.videoWindow);
        if (IsDvdMode() && Settings.autoPlayEnable && App.currentPlugin &&
            App.currentPlugin->BLF_Play)
            App.currentPlugin->BLF_Play();
        if (IsAviMode() && PluginCardDevice.IsKovCapture()) PluginCardDevice.SetCaptureFlag16(false);
        RunMainEventLoop();
        ReleaseTunerUnit();
        ReleaseTimeShiftAudio();
        MLib_Terminate();
        Viewer.mediaLibraryWindow = nullptr;

        // The plug-in's own code runs here, so this must come before UnloadPlugins.
        if (App.currentPlugin && App.currentPlugin->BLF_Terminate)
            App.currentPlugin->BLF_Terminate();
        CurrentDevice->Close();
        CloseHandle(Viewer.recordingEvent);
        CloseHandle(Viewer.stopAckEvent);
        Viewer.recordingEvent = Viewer.stopAckEvent = nullptr;
        UnregisterWindowClasses(instance);
        if (!LumioDecoderFound) UnloadPlugins();
    } else {
        // Creation may have stopped halfway, so either handle can still be null.
        if (Viewer.controlWindow) DestroyWindow(Viewer.controlWindow);
        if (Viewer.videoWindow) DestroyWindow(Viewer.videoWindow);
    }
    // Signalled while the handle is still open, so a process waiting on the event is released
    // before the clean-up below.
    SetEvent(Viewer.closedEvent);
    for (HANDLE h : {Viewer.closedEvent, Viewer.initializedEvent, Viewer.panelInfoEvent,
                     Viewer.osdHideTimer, Viewer.panelInfoTimer, mutex})
        if (h) CloseHandle(h);
    OleUninitialize();
    CoUninitialize();
    // TerminateProcess ends the process at once, without the DLLs' detach calls. With
    // LumioDecoderFound set, the plug-ins are still loaded at this point.
    if (LumioDecoderFound || App.secondCardPlayed) TerminateProcess(GetCurrentProcess(), 0);
    return 0;
}
