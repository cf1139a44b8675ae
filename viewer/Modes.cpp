#include "Modes.h"
#include "TimeShift.h"
#include "AppState.h"
#include "CaptureSettings.h"
#include "CardDevice.h"
#include "Commands.h"
#include "Frelik.h"
#include "PanelHost.h"
#include "PanelState.h"
#include "PathHelpers.h"
#include "PluginDevice.h"
#include "PluginTable.h"
#include "SettingsStore.h"
#include "SettingsDialog.h"
#include "TextHelpers.h"
#include "WindowHelpers.h"
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

bool ModeIs(const char *text)
{
    return Settings.mode == text;
}

void TerminatePlugin(CPluginEntryTable *plugin)
{
    if (!plugin) return;
    plugin->DestroyOverlayWindow();
    if (plugin->BLF_Terminate) plugin->BLF_Terminate();
}

}  // namespace

void PlaceVideoWindow(CPluginEntryTable *plugin)
{
    if (!plugin || !Viewer.videoWindow) return;
    RECT client;
    GetClientRect(Viewer.videoWindow, &client);
    plugin->CreateOverlayWindow(Viewer.videoWindow, 0, 0, client.right, client.bottom);
}

namespace {

struct BusySection {
    BusySection() { EnterBusySection(); }
    ~BusySection() { LeaveBusySection(); }
};

// The first start of the viewer for this user on the NT family: the marker key is made then.
bool IsFirstStart()
{
    if (App.osVersion.dwPlatformId != VER_PLATFORM_WIN32_NT) return false;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Quorvex\\Halyard\\TEMP", 0, KEY_READ, &key) ==
        ERROR_SUCCESS) {
        RegCloseKey(key);
        return false;
    }
    if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Quorvex\\Halyard\\TEMP", 0, nullptr, 0,
                        KEY_WRITE, nullptr, &key, nullptr) == ERROR_SUCCESS)
        RegCloseKey(key);
    return true;
}

// The live branch of ApplyMode; answers whether the overlay is possible.
bool ApplyLiveMode(bool *initResult, bool atStart, bool monitorGiven)
{
    CPluginEntryTable *plugin = App.currentPlugin;
    bool initialised = plugin && plugin->BLF_Initialize &&
                       (!plugin->BLF_CanInitialize || plugin->BLF_CanInitialize(kBlfEngineFull) == 1) &&
                       plugin->BLF_Initialize(Viewer.videoWindow, kBlfEngineFull) == 1;
    if (initResult) *initResult = initialised;
    if (!initialised) return false;
    App.channelTuned = false;
    SetAppState(1, 1);
    if (!CurrentDevice->Open()) {
        if (plugin->BLF_Terminate) plugin->BLF_Terminate();
        SetAppState(0, 0);
        return false;
    }
    if (IsAviMode() && (!plugin->BLF_InitCapFilters || !plugin->BLF_InitCapFilters())) {
        CurrentDevice->Close();
        if (plugin->BLF_Terminate) plugin->BLF_Terminate();
        CurrentDevice->inputSources = 0;
        SetAppState(0, 0);
        return false;
    }
    Settings.LoadParameters(ParamAll);
    // The mode comes up with the sound's input deselected; the monitor switch turns it on.
    Settings.audioParameter.inputSelect = 1;
    CurrentDevice->ENC_Set_Audio_Parameter(reinterpret_cast<INT_PTR>(&Settings.audioParameter));
    int canOverlay = CurrentDevice->ENC_Can_Overlay_Window(0, 160, 120);
    bool overlay = canOverlay == 0;
    PlaceVideoWindow(plugin);
    if (canOverlay == 1 && monitorGiven) {
        App.monitorPictureOn = App.monitorSoundOn = false;
        ShowWindow(Viewer.videoWindow, SW_HIDE);
    } else if (App.monitorPictureOn) {
        ShowWindow(Viewer.videoWindow, SW_SHOW);
    } else if (monitorGiven) {
        ShowWindow(Viewer.videoWindow, SW_HIDE);
    }
    // The overlay shows the picture: the plug-in's own renderer window stays hidden until the
    // monitor switch that follows every mode start shows it with the picture.
    if (overlay && App.panelPlugin && App.panelPlugin->subclassedVideoWindow)
        ShowWindow(App.panelPlugin->subclassedVideoWindow, SW_HIDE);
    bool firstStart = atStart && !monitorGiven && IsFirstStart();
    Settings.ApplyParameters(ParamAll);
    if (firstStart && IsMpegMode()) {
        // The card's overlay window is made again once the whole parameter set is on the card.
        plugin->DestroyOverlayWindow();
        PlaceVideoWindow(plugin);
    }
    // The panel was told of the live state before the encoder block was read.
    UpdateFormatDisplay();
    if (IsAviMode()) {
        // The DirectShow plug-in captures with the parameter set's blocks; what it kept is stored.
        ApplyCaptureSettings(plugin, nullptr, nullptr, nullptr);
        Settings.TakeCaptureGroup();
        int inputs = 0;
        if (CurrentDevice->ENC_Get_Video_Input_Source_Ex(reinterpret_cast<INT_PTR>(&inputs), 0, 0) == 0)
            CurrentDevice->inputSources = inputs;
        char name[256] = "";
        if (plugin->BLF_GetSelectedDeviceFriendlyName &&
            plugin->BLF_GetSelectedDeviceFriendlyName(4, name) &&
            EqualNoCase(name, "Microsoft DV Camera and VCR"))
            App.videoInput = 9;
        CurrentDevice->ENC_Get_Codec_Config(reinterpret_cast<INT_PTR>(&CurrentDevice->codecConfig));
    }
    if (App.videoInput == 2 && !(DeviceInputs() & 4)) App.videoInput = 0;
    SendInputCommand(App.videoInput);
    ChooseLiveModePages();
    App.modeSwitchOk = true;
    return overlay;
}

// Leaves the current mode: the parameter set is saved, the plug-ins in use terminated.
void LeaveMode(bool currentToo)
{
    Settings.SaveParameters(ParamAll);
    if (App.activePlugin && App.activePlugin != App.currentPlugin) TerminatePlugin(App.activePlugin);
    if (currentToo) TerminatePlugin(App.currentPlugin);
    ClearHeldRecording();
}

// Mode names a switch falls back to when its mode does not come up.
std::string FallbackMode()
{
    return ModeIs("DVD") ? "DVD" : "PLAYBACK";
}

}  // namespace

void SelectModePlugin()
{
    if (ModeIs("AVI")) {
        App.currentPlugin = &DirectShowTable;
        CurrentDevice = &PluginCardDevice;
    } else if (ModeIs("MPEG")) {
        App.currentPlugin = &CardTable;
        CurrentDevice = &CardApiDevice;
    } else if (ModeIs("DVD")) {
        App.currentPlugin = &DvdTable;
        CurrentDevice = &NoCardDevice;
        MLib_ShowDlg(FALSE);
    } else {
        App.currentPlugin = &SecondCardTable;
        CurrentDevice = &DefaultCardDevice;
        SetAppState(3, 0);
        if (ModeIs("PLAYBACK")) MLib_ShowDlg(TRUE);
    }
    App.activePlugin = App.panelPlugin = App.currentPlugin;
}

bool ApplyMode(bool *initResult, bool atStart, bool monitorGiven)
{
    BusySection busy;
    // A mode comes up without a time shift: what one took from the sound is given back, also
    // when its plug-in never confirmed the stop.
    ReleaseTimeShiftAudio();
    if (initResult) *initResult = false;
    CurrentDevice->Close();
    SelectModePlugin();
    App.modeSwitchOk = false;
    if (IsPlaybackMode()) {
        App.previousMode = "PLAYBACK";
        Settings.LoadParameters(ParamAll);
        ViewerLog("mode PLAYBACK");
        return false;
    }
    if (App.activePlugin == &DvdTable && App.appMode != 5) {
        App.modeSwitchOk = true;
        CPluginEntryTable *dvd = &DvdTable;
        if (dvd->BLF_Initialize) dvd->BLF_Initialize(Viewer.videoWindow, kBlfEngineDvd);
        Settings.LoadParameters(ParamAll);
        if (dvd->BLF_SetMediaFile && dvd->BLF_SetMediaFile(Settings.driveLetter)) {
            bool play = Settings.autoPlayEnable || App.startInDvd;
            App.startInDvd = false;
            SetAppState(5, play ? 1 : 5);
        } else {
            SetAppState(5, 0);
        }
        PlaceVideoWindow(dvd);
        ViewerLog("mode DVD");
        return false;
    }
    bool overlay = ApplyLiveMode(initResult, atStart, monitorGiven);
    ViewerLog("mode %s %s", Settings.mode.c_str(), App.modeSwitchOk ? "up" : "not up");
    return overlay;
}

int SwitchToAviMode(int softwareOnly)
{
    // A recording keeps its mode and its capture format.
    if (!CanSwitchMode()) return 0;
    // The flag and the format move also when the DirectShow mode is up already: that is how
    // the stand-in for the card and the software encoder trade places.
    SetHardwareEncoderFlag(!softwareOnly);
    Settings.captureFormat = App.hardwareEncoderFlag ? "MPEG" : "AVI";
    RefreshAppState();
    if (IsAviMode()) return 0;
    if (IsLiveTimeShift()) StopAndWait(kStopWaitMs);
    LeaveMode(true);
    std::string fallback = FallbackMode();
    Settings.mode = "AVI";
    ApplyMode(nullptr, false, false);
    if (!App.modeSwitchOk) {
        Settings.mode = fallback;
        ApplyMode(nullptr, false, false);
    }
    SetMonitor(true, true, true);
    return 1;
}

int SwitchToMpegMode(int keepWindowState, int noRedirect)
{
    if (!noRedirect && IsFakeHwModeSetting()) return SwitchToAviMode(0);
    RefreshAppState();
    if (!CanSwitchMode() || IsMpegMode()) return 0;
    if (IsLiveTimeShift()) StopAndWait(kStopWaitMs);
    Settings.SaveParameters(ParamAll);
    if (App.currentPlugin != App.activePlugin && App.currentPlugin != &CardTable)
        TerminatePlugin(App.currentPlugin);
    TerminatePlugin(App.activePlugin);
    ClearHeldRecording();
    std::string fallback = FallbackMode();
    Settings.captureFormat = "MPEG";
    Settings.mode = "MPEG";
    ApplyMode(nullptr, false, keepWindowState != 0);
    if (!App.modeSwitchOk) {
        Settings.mode = fallback;
        ApplyMode(nullptr, false, false);
    }
    if (!keepWindowState) SetMonitor(true, true, true);
    return 1;
}

int SwitchToMpegModeDirect()
{
    return SwitchToMpegMode(0, 1);
}

int SwitchToAviModeSoftware()
{
    return SwitchToAviMode(1);
}

int SwitchToDvdMode()
{
    if (!CanSwitchMode() || IsDvdMode() || !HasCdromDrive()) return 0;
    if (IsLiveTimeShift()) StopAndWait(kStopWaitMs);
    Settings.SaveParameters(ParamAll);
    MLib_ShowDlg(FALSE);
    if (App.activePlugin != App.currentPlugin) TerminatePlugin(App.activePlugin);
    TerminatePlugin(App.currentPlugin);
    ClearHeldRecording();
    Settings.mode = "DVD";
    ApplyMode(nullptr, false, false);
    if (IsDvdMode() && Settings.autoPlayEnable && App.activePlugin && App.activePlugin->BLF_Play)
        App.activePlugin->BLF_Play();
    return 1;
}

int SwitchToPlaybackMode()
{
    RefreshAppState();
    if (!CanSwitchMode() || IsPlaybackMode()) return 0;
    if (IsLiveTimeShift()) StopAndWait(kStopWaitMs);
    Settings.SaveParameters(ParamAll);
    SendMessageA(Viewer.controlWindow, WM_COMMAND, 40122, 0);
    MLib_ShowDlg(TRUE);
    TerminatePlugin(App.activePlugin);
    if (App.currentPlugin != App.activePlugin) TerminatePlugin(App.currentPlugin);
    Settings.mode = "PLAYBACK";
    SetAppState(3, 0);
    ApplyMode(nullptr, false, false);
    RefreshAppState();
    return 1;
}

bool ReturnToLiveMode(int input)
{
    App.previousMode = "PLAYBACK";
    App.videoInput = input;
    // Both switches end with the picture and sound on (the renderer window the mode hid, too).
    if (Settings.captureFormat == "MPEG") {
        SwitchToMpegMode(0, 0);
        return IsMpegMode();
    }
    if (Settings.captureFormat == "AVI") {
        SwitchToAviMode(1);
        return IsAviMode();
    }
    return false;
}

bool StartLiveMode()
{
    // The software capture format needs the software encoders or the stand-in mode.
    if (Settings.captureFormat == "AVI" && !CanUseSoftwareEncoder() && !IsFakeHwModeSetting())
        Settings.captureFormat = Settings.mode = "MPEG";
    if (ModeIs("DVD") && !HasCdromDrive()) Settings.captureFormat = Settings.mode = "MPEG";
    if (ModeIs("PLAYBACK")) Settings.mode = Settings.captureFormat == "AVI" ? "AVI" : "MPEG";
    // The DirectShow plug-in with the card's capture format stands in for the card.
    SetHardwareEncoderFlag(ModeIs("AVI") && Settings.captureFormat == "MPEG");
    if (App.startInDvd) Settings.mode = "DVD";
    if (App.startInTv) Settings.mode = Settings.captureFormat;
    bool initResult = false;
    bool overlay = ApplyMode(&initResult, true, App.monitorSwitchGiven);
    SetMonitor(App.monitorPictureOn, App.monitorSoundOn, true);
    if (App.hardwareEncoderFlag) SwitchToMpegMode(0, 0);
    if (App.appMode == 1 && App.monitorPictureOn && App.modeSwitchOk && !overlay) {
        // Noted, not shown in a box: a modal box here would hold the start (and every program
        // that waits for the viewer to be ready) until someone answers it.
        char text[128] = "";
        LoadStringA(Viewer.instance, 32, text, sizeof text);
        ViewerLog("%s", text);
    } else if (!App.modeSwitchOk) {
        ViewerLog("mode \"%s\" did not come up; playback mode", Settings.mode.c_str());
        Settings.mode = "PLAYBACK";
        ApplyMode(nullptr, false, false);
        return false;
    }
    return true;
}

void SendStopCommand()
{
    // The stop command clears nothing of the repeat setting: a stop asked for by the viewer
    // itself is no user's choice.
    bool repeat = Settings.playRepeat;
    SendMessageA(Viewer.controlWindow, WM_COMMAND, CmdStop, 0);
    Settings.playRepeat = repeat;
}

void PostExitCommand()
{
    PostMessageA(Viewer.videoWindow, WM_COMMAND, CmdExit, 0);
}

bool StopAndWait(DWORD timeoutMs)
{
    // Never unbounded: a plug-in that does not confirm must not hold the viewer.
    if (timeoutMs == 0) timeoutMs = kStopWaitMs;
    BusySection busy;
    if (Viewer.stopAckEvent) ResetEvent(Viewer.stopAckEvent);
    SendStopCommand();
    DWORD begin = GetTickCount();
    for (;;) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                PostQuitMessage(int(msg.wParam));
                return false;
            }
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        if (!Viewer.stopAckEvent ||
            MsgWaitForMultipleObjects(1, &Viewer.stopAckEvent, FALSE, 500, QS_ALLINPUT) ==
                WAIT_OBJECT_0)
            return true;
        if (GetTickCount() - begin >= timeoutMs) {
            ViewerLog("stop not confirmed by the plug-in within %lu ms", timeoutMs);
            return false;
        }
    }
}

bool StartPlayback()
{
    BusySection busy;
    CPluginEntryTable *player = App.activePlugin;
    if (!player || !player->BLF_Play || !player->BLF_Play()) return false;
    App.stopRequested = false;
    SetAppState(3, 1);
    return true;
}

// The video-capture product's decoder takes its four stretch and overlay values from the
// viewer's settings.
static void CopyLumioDecoderValues()
{
    const struct {
        const char *name;
        DWORD fallback;
    } values[] = {{"StretchMoveOneLine", 0}, {"Stretch640To720", 0}, {"StretchHighQuality", 1},
                  {"ShowOverlay", 1}};
    HKEY from = nullptr, to = nullptr;
    RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Quorvex\\Halyard\\Settings\\Dll\\LUMIO", 0,
                  KEY_READ, &from);
    if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Quorvex\\Lumio7300\\lumdsr", 0, nullptr, 0,
                        KEY_WRITE, nullptr, &to, nullptr) == ERROR_SUCCESS) {
        for (const auto &v : values) {
            DWORD value = v.fallback, size = sizeof value, type = 0;
            if (!from ||
                RegQueryValueExA(from, v.name, nullptr, &type, reinterpret_cast<BYTE *>(&value),
                                 &size) != ERROR_SUCCESS ||
                type != REG_DWORD)
                value = v.fallback;
            RegSetValueExA(to, v.name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value),
                           sizeof value);
        }
        RegCloseKey(to);
    }
    if (from) RegCloseKey(from);
}

namespace {

const UINT kStrCannotOpenFile = 810;

void CALLBACK ShowFileNotOpened(HWND, UINT, UINT_PTR timer, DWORD)
{
    KillTimer(nullptr, timer);
    char text[256] = "";
    LoadStringA(Viewer.instance, kStrCannotOpenFile, text, sizeof text);
    ShowMessage(Viewer.controlWindow, MB_OK | MB_ICONEXCLAMATION, "%s", text);
}

// A file that exists but no player could open is named to the user once the request that asked
// for it has been answered: the box does not hold a program waiting on its request.
void NoticeFileNotOpened(const char *path)
{
    ViewerLog("no player could open \"%s\"", path);
    SetTimer(nullptr, 0, 0, ShowFileNotOpened);
}

}  // namespace

bool OpenMediaWithPlugin(const char *path, const MediaPlayRequest *request)
{
    if ((App.appMode == 2 && IsPlayingBack()) || !path || !path[0] || !FileExists(path))
        return false;
    BusySection busy;
    // A live time shift ends (its file, its sound) before a file takes the picture.
    if (IsRecordingTimeShift() || IsLiveTimeShift()) StopAndWait(kStopWaitMs);
    const char *dot = GetExtension(path);
    std::string ext = *dot ? dot + 1 : "";
    std::vector<char> fileName(strlen(path) + 1);
    SplitAtLastBackslash(path, fileName.data(), nullptr);
    bool mpegFile = false;
    for (const char *known : {"mp2", "mpeg", "dat", "mpg", "mpv", "mpa", "m2p", "m2v", "m2a"})
        if (EqualNoCase(ext.c_str(), known)) mpegFile = true;
    CPluginEntryTable *first = &DirectShowTable, *fallback = &DirectShowTable;
    if (LumioDecoderFound && Settings.lumio) {
        // The video-capture product's decoder plays every file through the DirectShow plug-in.
    } else if (mpegFile && (!IsSavedModeAvi() || App.hardwareEncoderFlag)) {
        first = &SecondCardTable;
        fallback = &DirectShowTable;
    } else if (mpegFile) {
        first = &DirectShowTable;
        fallback = &SecondCardTable;
    }
    bool terminated = false;
    if (App.appMode == 1 || App.appMode == 3 || IsDvdMode()) {
        CPluginEntryTable *active = App.activePlugin;
        if (active) {
            active->DestroyOverlayWindow();
            if (active != first || IsAviMode() || active == &DirectShowTable) {
                if (active->BLF_Terminate) active->BLF_Terminate();
                terminated = true;
            }
        }
    }
    if (LumioDecoderFound && Settings.lumio) CopyLumioDecoderValues();
    CPluginEntryTable *tried = first;
    bool keepRunning = first == App.activePlugin && !(IsPlaybackMode() && App.appSubstate == 0) &&
                       !ModeIs("AVI") && !terminated;
    bool opened = false;
    if (first->BLF_Initialize && (keepRunning || first->BLF_Initialize(Viewer.videoWindow,
                                                                       kBlfEnginePlayer) == 1))
        opened = first->BLF_SetMediaFile && first->BLF_SetMediaFile(path);
    if (!opened && fallback != first) {
        if (first->BLF_Terminate) first->BLF_Terminate();
        tried = fallback;
        opened = fallback->BLF_Initialize &&
                 fallback->BLF_Initialize(Viewer.videoWindow, kBlfEnginePlayer) == 1 &&
                 fallback->BLF_SetMediaFile && fallback->BLF_SetMediaFile(path);
    }
    App.activePlugin = tried;
    if (opened) {
        if (App.appMode == 2) {
            SetMonitor(false, false, false);
            HoldRecording(App.appSubstate);
            AddBlinkingDisplay(PanelControl(kRecordTimeDisplayId));
        }
        App.panelPlugin = App.activePlugin;
        App.playingFile = path;
        if (tried == &SecondCardTable) App.secondCardPlayed = true;
        SetAppState(3, 1);
        PlaceVideoWindow(tried);
        if (!App.monitorPictureOn) ShowWindow(Viewer.videoWindow, SW_SHOW);
        SetPositionRangeFromMedia();
        // The panel names the file, or the channel a recording came from.
        char label[300];
        if (request && request->channel)
            snprintf(label, sizeof label, "Ch%2d %s", int(request->channel), request->station);
        else
            snprintf(label, sizeof label, "%s", fileName[0] ? fileName.data() : path);
        SetChannelLabel(label);
        SetInfoText("");
        return true;
    }
    if (tried->BLF_Terminate) tried->BLF_Terminate();
    if (App.heldMode == 2) {
        int substate = int(App.heldSubstate);
        ClearHeldRecording();
        RemoveBlinkingDisplay(PanelControl(kRecordTimeDisplayId));
        SetAppState(2, substate);
        SetMonitor(App.monitorPictureOn, App.monitorSoundOn, true);
    }
    App.activePlugin = App.panelPlugin = App.currentPlugin;
    if (App.appMode != 2) SetAppState(0, 0);
    NoticeFileNotOpened(path);
    return false;
}

bool PlayFile(const char *path, const MediaPlayRequest *request)
{
    bool enterFromRemote = App.libraryEnterFromRemote;
    App.libraryEnterFromRemote = false;
    if ((IsAviMode() && IsRecordingOrHeld()) || IsRecordingTimeShift()) return false;
    if (request && (request->status & 1)) {
        // The entry is the recording in progress: watch it through the time shift.
        if (App.appMode == 2 && App.appSubstate == 2)
            PostMessageA(Viewer.controlWindow, WM_COMMAND, 40030, 0);
        return true;
    }
    if (App.appMode == 3 && App.activePlugin && App.activePlugin->BLF_Stop)
        App.activePlugin->BLF_Stop();
    std::string keptMode = Settings.mode;
    if (OpenMediaWithPlugin(path, request)) {
        if (Settings.mode != "PLAYBACK") App.previousMode = Settings.mode;
        Settings.mode = "PLAYBACK";
        // Chosen with the remote in full screen: the library leaves the picture.
        if (request && App.fullScreen && enterFromRemote && Viewer.mediaLibraryWindow)
            ShowWindow(Viewer.mediaLibraryWindow, SW_MINIMIZE);
        return StartPlayback();
    }
    if (App.appMode != 2) {
        if (keptMode == "MPEG" || keptMode == "AVI")
            PostMessageA(Viewer.controlWindow, WM_COMMAND, InputCommandOf(App.videoInput), 0);
        else
            SwitchToPlaybackMode();
    }
    return false;
}

BYTE SetMonitor(bool pictureOn, bool soundOn, bool remember)
{
    if (remember) {
        App.monitorPictureOn = pictureOn;
        App.monitorSoundOn = soundOn;
    }
    if (!App.modeSwitchOk) return 0;
    BYTE result = 0;
    if (IsPlainLiveOrRecording()) {
        if (remember && Viewer.videoWindow) ShowWindow(Viewer.videoWindow, pictureOn ? SW_SHOW : SW_HIDE);
        if (App.panelPlugin && App.panelPlugin->subclassedVideoWindow)
            ShowWindow(App.panelPlugin->subclassedVideoWindow, pictureOn ? SW_SHOW : SW_HIDE);
        CurrentDevice->ENC_Show_Overlay_Window(pictureOn ? 1 : 0);
        Audio_Parameter audio = Settings.audioParameter;
        CurrentDevice->ENC_Get_Audio_Parameter(reinterpret_cast<INT_PTR>(&audio));
        audio.inputSelect = soundOn ? 0 : 1;
        Settings.audioParameter.inputSelect = audio.inputSelect;
        result = BYTE(CurrentDevice->ENC_Set_Audio_Parameter(reinterpret_cast<INT_PTR>(&audio)));
    }
    if (pictureOn) return result;
    // Without a picture the viewer stays operable through its panel.
    if (!Settings.videoShowPanel) SendMessageA(Viewer.controlWindow, WM_COMMAND, 40117, 0);
    if (!IsWindowVisible(Viewer.controlWindow)) ShowWindow(Viewer.controlWindow, SW_SHOW);
    SetFocus(Viewer.controlWindow);
    return result;
}
