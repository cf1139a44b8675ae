#include "TimeShift.h"
#include "AppState.h"
#include "Commands.h"
#include "Modes.h"
#include "OverlayPlacement.h"
#include "PanelState.h"
#include "PluginDevice.h"
#include "PluginTable.h"
#include "SettingsDialog.h"
#include "Recording.h"
#include "SettingsStore.h"
#include "ViewCommands.h"
#include "MixerControl.h"
#include "WindowHelpers.h"
#include <memory>
#include <string>

namespace {

enum AudioHeld { kNothing = 0, kCaptureFlag16 = 1, kSpeakerMutes = 2 };
AudioHeld audioHeld = kNothing;

// The DirectShow plug-in's live sound goes to the speakers while its time shift plays the
// buffer: the card's own audio device is told by flag 16, any other source is muted at the mixer.
void TakeTimeShiftAudio()
{
    if (!IsAviMode() || audioHeld != kNothing) return;
    if (IsDefaultAudioSource()) {
        PluginCardDevice.SetCaptureFlag16(true);
        audioHeld = kCaptureFlag16;
        ViewerLog("time shift: capture flag 16 set");
    } else if (skin::MuteSpeakerSources()) {
        audioHeld = kSpeakerMutes;
        ViewerLog("time shift: speaker sources muted");
    }
}

void ShowVideoIfPictureOff()
{
    if (!App.monitorPictureOn && Viewer.videoWindow) ShowWindow(Viewer.videoWindow, SW_SHOW);
}

void PlaceOverlay()
{
    if (!Viewer.videoWindow) return;
    RECT client;
    GetClientRect(Viewer.videoWindow, &client);
    UpdateOverlayPlacement(client, false);
}

void SubclassAgain(CPluginEntryTable *plugin)
{
    if (plugin && Viewer.videoWindow) plugin->SubclassVideoWindow(Viewer.videoWindow);
}

// Waits ms with the viewer's messages served (the plug-in's windows keep painting).
void PumpFor(DWORD ms)
{
    DWORD begin = GetTickCount();
    while (GetTickCount() - begin < ms) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                PostQuitMessage(int(msg.wParam));
                return;
            }
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
}

// Names the time-shift file, takes the live sound and starts the capture in time-shift mode
// on plugin; what it took is given back when the start fails. restore: the plug-in's video
// window is restored here first.
bool StartTimeShiftCapture(CPluginEntryTable *plugin, bool restore)
{
    if (!plugin || !plugin->BLF_StartCapture || !plugin->BLF_SetCallbackProc) return false;
    std::string name = MakeOutputName(1);
    // The plug-in keeps its own buffer name when it refuses this one.
    if (plugin->BLF_SetMediaFile) plugin->BLF_SetMediaFile(name.c_str());
    if (restore) ShowVideoIfPictureOff();
    TakeTimeShiftAudio();
    InterlockedExchange(&App.recordedMs, 0);
    if (restore) plugin->RestoreVideoWindow();
    BOOL started = plugin->BLF_SetCallbackProc(reinterpret_cast<void *>(&OnPluginEvent)) &&
                   plugin->BLF_StartCapture(kBlfCaptureTimeShift);
    ViewerLog("time shift %s: %s", started ? "started" : "not started", name.c_str());
    if (!started) ReleaseTimeShiftAudio();
    return started != 0;
}

// Pause in live view: the time shift starts with the picture standing still while the capture
// goes on.
void StartPausedTimeShift()
{
    ClosePropertiesSheet();
    EnterBusySection();
    if (IsHardwareEncoderFlag()) {
        SwitchToMpegModeDirect();
        if (!IsMpegMode()) {
            LeaveBusySection();
            return;
        }
    }
    CPluginEntryTable *plugin = App.activePlugin ? App.activePlugin : App.currentPlugin;
    if (!StartTimeShiftCapture(plugin, true)) {
        SubclassAgain(plugin);
        LeaveBusySection();
        return;
    }
    SetAppState(1, 4);
    if (IsMpegMode()) {
        if (plugin->BLF_Play) plugin->BLF_Play();
        if (plugin->BLF_Set_Play_Position) plugin->BLF_Set_Play_Position(0);
        PlaceOverlay();
        PumpFor(350);
        if (plugin->BLF_Pause) plugin->BLF_Pause();
    }
    SetPlayTime(0, true);
    SubclassAgain(plugin);
    LeaveBusySection();
}

// Play and pause of a recording in progress shown from where the recording time stands.
void PauseRecordingPlayback(CPluginEntryTable *plugin)
{
    ShowVideoIfPictureOff();
    plugin->RestoreVideoWindow();
    bool played = plugin->BLF_Play && plugin->BLF_Play();
    if (played) {
        if (plugin->BLF_Pause) plugin->BLF_Pause();
        if (plugin->BLF_Set_Play_Position) plugin->BLF_Set_Play_Position(int(App.recordedMs));
        SetAppState(2, 4);
        PlaceOverlay();
    }
    SubclassAgain(plugin);
}
}  // namespace

int TimeShiftAudioHeld()
{
    return audioHeld;
}

void ReleaseTimeShiftAudio()
{
    AudioHeld held = audioHeld;
    audioHeld = kNothing;
    if (held == kCaptureFlag16) {
        PluginCardDevice.SetCaptureFlag16(false);
        ViewerLog("time shift: capture flag 16 cleared");
    } else if (held == kSpeakerMutes) {
        skin::RestoreSpeakerSources();
        ViewerLog("time shift: speaker sources restored");
    }
}

void PauseCommand()
{
    CPluginEntryTable *plugin = App.activePlugin ? App.activePlugin : App.currentPlugin;
    if (!plugin) return;
    if (FastMotionOn()) {
        StopFastMotion();
        if (IsDvdMode() && plugin->BLF_Pause) plugin->BLF_Pause();
        return;
    }
    int mode = App.appMode, substate = App.appSubstate;
    if (mode == 1 && substate == 1) {
        StartPausedTimeShift();
    } else if (mode == 2 && substate == 2) {
        PauseRecordingPlayback(plugin);
    } else if (mode == 3 || mode == 5) {
        if (substate == 1 && plugin->BLF_Pause && plugin->BLF_Pause())
            SetAppState(mode, 4);
        else if (substate == 4 && plugin->BLF_Play && plugin->BLF_Play())
            SetAppState(mode, 1);
    } else if (mode == 1 || mode == 2) {
        if (substate == 3 && plugin->BLF_Pause && plugin->BLF_Pause())
            SetAppState(mode, 4);
        else if (substate == 4 && plugin->BLF_Play && plugin->BLF_Play())
            SetAppState(mode, 3);
    }
}

void TimeShiftCommand()
{
    ClosePropertiesSheet();
    EnterBusySection();
    CPluginEntryTable *current = App.currentPlugin, *panel = App.panelPlugin;
    if (IsRecordingOrHeld() && !IsPlayingBack() && App.appSubstate != 1) {
        ShowVideoIfPictureOff();
        if (panel) panel->RestoreVideoWindow();
        if (current && current->BLF_Play && current->BLF_Play()) SetAppState(App.appMode, 3);
        SubclassAgain(panel);
        PlaceOverlay();
    } else if (App.appMode == 1 && App.appSubstate == 4) {
        if (current && current->BLF_Play && current->BLF_Play()) SetAppState(1, 3);
    } else if (App.appMode == 1 && App.appSubstate == 1 && current) {
        ShowVideoIfPictureOff();
        if (panel) panel->RestoreVideoWindow();
        // A time shift that did not start has nothing to play; one that started but does not
        // play stands paused, so that it can still be resumed or stopped.
        if (StartTimeShiftCapture(current, false))
            SetAppState(1, current->BLF_Play && current->BLF_Play() ? 3 : 4);
        SubclassAgain(panel);
        PlaceOverlay();
    }
    LeaveBusySection();
}

bool StopLiveTimeShift(CPluginEntryTable *plugin)
{
    // Kept as a recording when the time-shift time is 0.
    bool recording = Settings.timeShiftTime == 0;
    if (App.panelPlugin) App.panelPlugin->RestoreVideoWindow();
    if (App.panelPlugin == &DirectShowTable) App.panelPlugin->RestoreVideoWindow();
    App.retriesLeft = 0;
    if (!plugin || !plugin->BLF_Stop || !plugin->BLF_Stop()) {
        ViewerLog("time shift: the plug-in refused to stop");
        SubclassAgain(App.panelPlugin);
        return false;
    }
    if (recording) {
        // The DirectShow plug-in writes a file worth keeping only with the Ivarel encoders.
        if (!(App.currentPlugin == &DirectShowTable && !IsAviHardwareCodecs()))
            FillRecordingMediaItem(nullptr, nullptr);
        InsertRecordingIntoLibrary();
    }
    App.stopRequested = true;
    if (App.panelPlugin == &DirectShowTable) SubclassAgain(App.panelPlugin);
    StopRecording();
    return true;
}

void StopRecordingPlayback(CPluginEntryTable *plugin)
{
    if (App.panelPlugin) App.panelPlugin->RestoreVideoWindow();
    if (plugin && plugin->KOV_Stop_Decode) plugin->KOV_Stop_Decode();
    SetPlayTime(-1, false);
    SetAppState(App.appMode, 2);
    SubclassAgain(App.panelPlugin);
    FitVideoWindow();
    SetMonitor(App.monitorPictureOn, App.monitorSoundOn, true);
}
