/*
 * Brings one of two engines up and down, a hardware encoder session or a file player, on a single
 * shared CardPlugin object. The exported entries begin with ENTER(), which prepares COM and the
 * video window, and most then check the engine or session state. BLF_Initialize acquires the
 * session, registers the callbacks, loads the stored settings, takes a snapshot and lays the
 * quality preset and DVD-VR changes on top. BLF_Terminate puts the snapshot back and releases the
 * session. The KOV_ setters just store values in the object, which a later engine start uses or
 * overwrites.
 */
#include "CardPlugin.h"
#include "OverlayProbe.h"
#include "PathText.h"
#include "PirelGuids.h"
#include "SettingsKey.h"
#include <objbase.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// A function-local static is built at its first call, so its use does not depend on the order in
// which globals are initialised. DllMain runs Init() on it at attach, before a host can call an
// export.
CardPlugin &Plugin()
{
    static CardPlugin plugin;
    return plugin;
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    // Nothing that may load libraries or start COM here (loader lock): Enter() does that.
    if (reason == DLL_PROCESS_ATTACH) {
        // DllMain gets no thread attach or detach notices after this, so per-thread setup has to
        // happen in Enter().
        DisableThreadLibraryCalls(instance);
        Plugin().Init(instance);
    } else if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
        // Unloaded by FreeLibrary: the window and its class must not outlive the code, and the
        // unloading thread's COM goes back as the first entry on it found it.
        Plugin().window.Destroy();
        // Windows refuses to unregister a class while a window of it exists, hence the Destroy()
        // first.
        UnregisterClassA(kVideoFrameClass, instance);
        Plugin().EndCom();
    }
    return TRUE;
}

// Without the override, the first two characters of the path name the volume: D:\TV\a.mpg is
// looked up as D:\. A null path or one shorter than two characters then gives false.
bool VolumeFileSystem(const char *path, char *name, size_t size)
{
    char forced[64];
    DWORD n = GetEnvironmentVariableA("USTREL_FILESYSTEM", forced, sizeof forced);
    // An unset variable returns 0 and a text too long for the buffer returns the size it needs,
    // above 64, so both fall through to the real query.
    if (n > 0 && n < sizeof forced) {
        lstrcpynA(name, forced, int(size));
        return true;
    }
    if (!path || strlen(path) < 2) return false;
    char root[4] = {path[0], path[1], '\\', 0};
    return GetVolumeInformationA(root, nullptr, 0, nullptr, nullptr, nullptr, name, DWORD(size)) !=
           FALSE;
}

// Runs inside DllMain, so it does no more than store the module, create the events and fill in the
// size fields. defaultColors.flags stays 0, which BLF_Initialize takes to mean that the colours
// have not been read yet.
void CardPlugin::Init(HMODULE m)
{
    module = m;
    encoderStopped = CreateEventA(nullptr, FALSE, TRUE, nullptr);
    entryIdle = CreateEventA(nullptr, FALSE, TRUE, nullptr);
    captureStarted = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    encoderIdle = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    defaultColors.size = sizeof defaultColors;
    colors.size = sizeof colors;
}

// CoUninitialize acts on the calling thread, so it is called only on the thread that Enter()
// recorded; an unload from another thread skips it. comThread is cleared either way, so a second
// call does nothing.
void CardPlugin::EndCom()
{
    if (comThread && comThread == GetCurrentThreadId()) CoUninitialize();
    comThread = 0;
}

void CardPlugin::ReadCaptureFolder()
{
    // The capture folder: that of the viewer's capture file, else the temporary folder.
    char file[MAX_PATH] = {};
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\QUORVEX\\PAVILO\\Settings\\Video\\Tuner", 0,
                      KEY_READ, &key) == ERROR_SUCCESS) {
        // One byte less than the zeroed buffer, so a registry string stored without its terminator
        // still ends in 0.
        DWORD size = sizeof file - 1, type = 0;
        if (RegQueryValueExA(key, "CaptureFile", nullptr, &type, reinterpret_cast<BYTE *>(file),
                             &size) != ERROR_SUCCESS)
            file[0] = 0;
        RegCloseKey(key);
    }
    // D:\TV\a.mpg is cut to D:\TV. A missing value, or a name without a backslash, leads to the
    // temporary folder instead.
    char *slash = LastBackslash(file);
    if (slash) {
        *slash = 0;
        lstrcpynA(captureFolder, file, MAX_PATH);
    } else {
        GetTempPathA(MAX_PATH, captureFolder);
    }
    // The time-shift folder starts out equal to the capture folder; ReadEncoderSettings() or
    // KOV_Ts_SetParam() can replace it later.
    lstrcpynA(tsFolder, captureFolder, MAX_PATH);
}

// The thread-local flag limits CoInitialize to one call per thread; it is set even when that call
// fails, so the failure is not retried. The window and the capture folder follow whenever there is
// no window handle.
void CardPlugin::Enter()
{
    static thread_local bool comReady = false;
    if (!comReady) {
        // The first thread that enters (the host's) gives its COM back at the unload.
        if (SUCCEEDED(CoInitialize(nullptr)) && comThread == 0) comThread = GetCurrentThreadId();
        comReady = true;
    }
    if (!window.Handle()) {
        window.Create(module);
        ReadCaptureFolder();
    }
}

// A default extension is replaced only by a stored text that is not empty. The names follow the
// order of ext, and a text over 15 characters is cut to fit its 16-byte entry.
void CardPlugin::ReadCommonSettings()
{
    SettingsKey k(4, "KOV");
    const char *names[6] = {"MPEG1SS", "MPEG1VE", "MPEG1AE", "MPEG2PS", "MPEG2VE", "MPEG2AE"};
    for (int i = 0; i < 6; ++i) {
        char text[261];
        if (k.GetString(names[i], nullptr, text) && text[0]) lstrcpynA(ext[i], text, sizeof ext[i]);
    }
}

// Creates a renderer just to read its colour record. If a step fails the flags stay 0, so the next
// BLF_Initialize tries again.
void CardPlugin::ReadDefaultColors()
{
    IBaseFilter *renderer = nullptr;
    IVideoRendererSettings *settings = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_QuorvexVideoRenderer, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IBaseFilter, reinterpret_cast<void **>(&renderer))) &&
        SUCCEEDED(renderer->QueryInterface(IID_IVideoRendererSettings,
                                           reinterpret_cast<void **>(&settings)))) {
        DDCOLORCONTROL record = {};
        record.dwSize = sizeof record;
        if (SUCCEEDED(settings->GetColorControls(&record)))
            memcpy(&defaultColors, &record, sizeof defaultColors);
        // The copy brought over the size of the DirectDraw record, so the field is set back to
        // that of this structure.
        defaultColors.size = sizeof defaultColors;
    }
    // The renderer can exist without the settings interface, so each pointer is checked by itself.
    if (settings) settings->Release();
    if (renderer) renderer->Release();
}

// Starts from the encoder's current video record, so fields not named here keep their values. The
// results become the snapshot in BLF_Initialize, and so what BLF_Terminate puts back.
void CardPlugin::ReadEncoderSettings()
{
    SettingsKey k(4, "KOV");
    Video_Encode_Parameter_Ex v{};
    ENC(session, ENC_Get_Video_Encode_Parameter_Ex, &v);
    v.V_CodingMode = int32_t(k.GetDword("V_CodingMode", 2));
    v.ProfileAndLevel = int32_t(k.GetDword("ProfileAndLevel", 72));
    v.ConvertType = int32_t(k.GetDword("ConvertType", 0));
    v.EncodeType = int32_t(k.GetDword("EncodeType", 0));
    v.Bitrate = int32_t(k.GetDword("Bitrate", 6000000));
    v.GopPattern = int32_t(k.GetDword("GopPattern", 1));
    v.PictureInterval = uint16_t(k.GetDword("PictureInterval", 3));
    v.PicturePerGop = uint16_t(k.GetDword("PicturePerGop", 15));
    v.VbrPeak = int32_t(k.GetDword("VbrPeak", 8000000));
    v.ClosedGop = int32_t(k.GetDword("ClosedGop", 0));
    v.GopComplete = int32_t(k.GetDword("GopComplete", 0));
    v.AspectRatio = int32_t(k.GetDword("AspectRatio", 2));
    DWORD left = k.GetDword("ImageLeft", 0);
    v.ImageLeft = uint16_t(left);
    // A left offset narrows the picture in size class 0: ImageLeft 8 gives width 704, ImageLeft 0
    // leaves the width as read. The mask matches the 16 bits kept in v.ImageLeft, so 65536 counts
    // as no offset.
    if (v.ConvertType == 0 && (left & 0xFFFF)) v.Width = 704;
    ENC(session, ENC_Set_Video_Encode_Parameter_Ex, &v);
    ENC(session, ENC_Set_VideoCD_Mode, int(k.GetDword("VideoCDMode", 0)));
    ENC(session, ENC_Set_Audio_Encode_Volume, int(k.GetDword("InputVolume", 100)));
    ENC(session, ENC_Set_Audio_Format, int(k.GetDword("AudioFormat", 0)));
    Audio_Parameter a{};
    ENC(session, ENC_Get_Audio_Parameter, &a);
    a.SamplingFrequency = int32_t(k.GetDword("SamplingFrequency", 48000));
    ENC(session, ENC_Set_Audio_Parameter, &a);
    Audio_Encode_Parameter e{};
    e.Layer = int32_t(k.GetDword("Layer", 2));
    e.Protection = int32_t(k.GetDword("Protection", 0));
    e.AudioBitrate = int32_t(k.GetDword("AudioBitrate", 224000));
    e.Channel_Num = int32_t(k.GetDword("Channel_Num", 0));
    e.ModeEx = int32_t(k.GetDword("ModeEx", 0));
    e.Copyright = int32_t(k.GetDword("Copyright", 0));
    e.Original = int32_t(k.GetDword("Original", 0));
    e.Emphasis = int32_t(k.GetDword("Emphasis", 0));
    ENC(session, ENC_Set_Audio_Encode_Parameter, &e);

    captureType = int(k.GetDword("CaptureMode", 16));
    forceOverwrite = int(k.GetDword("ForceOverwrite", 0));
    if (!tsOverride) {
        tsMinutes = int(k.GetDword("TimeShift Time", 5));
        k.GetString("TimeShift Path", captureFolder, tsFolder);
        tsQuality = int(k.GetDword("TimeShift Quality", 1));
    }
    disableChannelInRec = int(k.GetDword("DisableChannelInRec", 0));
    disableChannelInTs = int(k.GetDword("DisableChannelInTS", 0));
}

namespace {

// Width and height of a picture size class for the video standard (1: 576 lines).
void SizeOfClass(int sizeClass, int standard, uint16_t *w, uint16_t *h, uint16_t *left)
{
    bool pal = standard == 1;
    switch (sizeClass) {
    case 1: *w = 352, *h = pal ? 288 : 240, *left = 4; break;
    case 2: *w = 352, *h = pal ? 576 : 480, *left = 4; break;
    // Class 0 and unknown classes get the full 720 width, so ConvertType can be passed in without
    // a range check.
    default: *w = 720, *h = pal ? 576 : 480, *left = 0; break;
    }
}

// Sets the audio parameters with the audio monitor stopped around the change when it runs.
void SetAudioParameters(EncoderSession &s, const Audio_Parameter &a)
{
    int monitor = 0;
    // A failed status query counts as not running, so this call does not start a monitor it has
    // not stopped.
    bool running = ENC(s, ENC_Get_Monitor_Status, &monitor) == 0 && monitor != 0;
    if (running) ENC(s, ENC_Stop_AudioMonitor);
    ENC(s, ENC_Set_Audio_Parameter, &a);
    if (running) ENC(s, ENC_Start_AudioMonitor);
}

}  // namespace

// tsQuality selects a row of presets: 2 gives coding mode 2, size class 2 and bitrate 3000000,
// which is 352 by 576 with left offset 4 when the standard is 1. Value 5 leaves the stored
// settings untouched. Other values outside 0 to 4 keep coding mode, size class and bitrate but
// still get the fixed GOP, size and audio values.
void CardPlugin::ApplyQualityPreset()
{
    struct Preset {
        int coding, sizeClass, bitrate;
    };
    static const Preset presets[5] = {
        {2, 0, 8000000}, {2, 0, 5000000}, {2, 2, 3000000}, {2, 1, 2000000}, {1, 1, 1500000}};
    if (tsQuality == 5) return;
    Video_Encode_Parameter_Ex v{};
    ENC(session, ENC_Get_Video_Encode_Parameter_Ex, &v);
    if (tsQuality >= 0 && tsQuality <= 4) {
        const Preset &p = presets[tsQuality];
        v.V_CodingMode = p.coding;
        v.ConvertType = p.sizeClass;
        v.Bitrate = p.bitrate;
        v.ProfileAndLevel = 72;
    }
    v.EncodeType = 0;
    v.GopPattern = 1;
    v.PictureInterval = 3;
    v.PicturePerGop = 15;
    // Set after the preset row is applied, so the peak equals the bitrate now in force and not the
    // stored VbrPeak.
    v.VbrPeak = v.Bitrate;
    v.ClosedGop = 0;
    v.GopComplete = 0;
    v.AspectRatio = 2;
    Video_Parameter vp{};
    ENC(session, ENC_Get_Video_Parameter, &vp);
    SizeOfClass(v.ConvertType, vp.standard, &v.Width, &v.Height, &v.ImageLeft);
    ENC(session, ENC_Set_Video_Encode_Parameter_Ex, &v);
    ENC(session, ENC_Set_VideoCD_Mode, 0);
    ENC(session, ENC_Set_Audio_Format, 0);
    Audio_Parameter a{};
    ENC(session, ENC_Get_Audio_Parameter, &a);
    a.SamplingFrequency = 48000;
    SetAudioParameters(session, a);
    Audio_Encode_Parameter e{};
    e.Layer = 2;
    e.AudioBitrate = 224000;
    ENC(session, ENC_Set_Audio_Encode_Parameter, &e);
}

// Has to follow ApplyQualityPreset(), which sets ClosedGop and GopComplete to 0 and would undo the
// values set here.
void CardPlugin::ApplyDvdVrAdjustment()
{
    if (!dvdVrMode) return;
    Video_Encode_Parameter_Ex v{};
    ENC(session, ENC_Get_Video_Encode_Parameter_Ex, &v);
    v.ProfileAndLevel = 72;
    v.GopPattern = 1;
    v.ClosedGop = 1;
    v.GopComplete = 1;
    // The 352-wide classes get offset 4. Full width becomes 704 with offset 8, centred in 720
    // since (720 - 704) / 2 = 8. With quality 5 the stored width and offset stay.
    if (v.ConvertType == 1 || v.ConvertType == 2)
        v.ImageLeft = 4;
    else if (v.ConvertType == 0 && tsQuality != 5)
        v.Width = 704, v.ImageLeft = 8;
    ENC(session, ENC_Set_Video_Encode_Parameter_Ex, &v);
    Audio_Parameter a{};
    ENC(session, ENC_Get_Audio_Parameter, &a);
    a.SamplingFrequency = 48000;
    SetAudioParameters(session, a);
    Audio_Encode_Parameter e{};
    ENC(session, ENC_Get_Audio_Encode_Parameter, &e);
    e.Protection = 1;
    e.AudioBitrate = 224000;
    e.Channel_Num = 0;
    e.Copyright = e.Original = e.Emphasis = 0;
    ENC(session, ENC_Set_Audio_Encode_Parameter, &e);
}

// Has to run before the preset and DVD-VR steps; taken later, it would hold their values and
// BLF_Terminate would restore those instead of the stored settings.
void CardPlugin::TakeSnapshot()
{
    ENC(session, ENC_Get_Video_Encode_Parameter_Ex, &snapshot.video);
    ENC(session, ENC_Get_VideoCD_Mode, &snapshot.videoCd);
    ENC(session, ENC_Get_Audio_Format, &snapshot.audioFormat);
    ENC(session, ENC_Get_Audio_Parameter, &snapshot.audio);
    ENC(session, ENC_Get_Audio_Encode_Parameter, &snapshot.audioEncode);
}

// Needs the session still held, as the ENC calls go through its library. Unlike
// SetAudioParameters() it does not ask for the monitor's state, but stops it and starts it again
// around the change.
void CardPlugin::RestoreSnapshot()
{
    ENC(session, ENC_Set_Video_Encode_Parameter_Ex, &snapshot.video);
    ENC(session, ENC_Set_VideoCD_Mode, snapshot.videoCd);
    ENC(session, ENC_Set_Audio_Format, snapshot.audioFormat);
    ENC(session, ENC_Stop_AudioMonitor);
    ENC(session, ENC_Set_Audio_Parameter, &snapshot.audio);
    ENC(session, ENC_Start_AudioMonitor);
    ENC(session, ENC_Set_Audio_Encode_Parameter, &snapshot.audioEncode);
}

// Asks the encoder itself, so the answer includes changes made by the preset. 0 stands for a
// failed query, also when no session is held.
int CardPlugin::CodingMode() const
{
    Video_Encode_Parameter_Ex v{};
    if (ENC(session, ENC_Get_Video_Encode_Parameter_Ex, &v) != 0) return 0;
    return v.V_CodingMode;
}

// ---- Engine life ---------------------------------------------------------------------------

#define BLF_ENTRY BLF_EXPORT
// Goes first in an entry, because DllMain leaves COM and the window unmade and the code after it
// may need both.
#define ENTER()   Plugin().Enter()

BLF_ENTRY BOOL BLF_CALL BLF_CanInitialize(int type)
{
    ENTER();
    CardPlugin &p = Plugin();
    if (p.engineState != kEngineNone) return FALSE;
    if (type == kBlfEngineLive || type == kBlfEngineFull) {
        // Probes with a session of its own; releasing it ends only the client this call took.
        bool held = p.session.IsHeld();
        // A session already held is left alone: held is tested first, so neither Acquire() nor the
        // Release() below touches its count.
        if (held || !p.session.Acquire(int(SettingsKey(4, "KOV").GetDword("CardNumber", 0))))
            return FALSE;
        BOOL ok = ENC(p.session, ENC_Can_Initialize) == 0;
        p.session.Release();
        return ok;
    }
    if (type != kBlfEnginePlayer) return FALSE;
    // The file player: its hidden window can be made (and goes again), and the display offers
    // an overlay.
    PlayerEngine probe;
    // The result is kept because the probe window is gone before the overlay test, which runs only
    // if the window could be made.
    bool made = probe.Create(p.module, nullptr);
    probe.Destroy();
    return made && DisplayOverlayProbe();
}

// A failure up to the callback registration releases the session and leaves engineState at
// kEngineNone. The player is stored in the object only after its window has been created, so a
// failed start leaves no half-made player behind.
BLF_ENTRY BOOL BLF_CALL BLF_Initialize(HWND host, int type)
{
    ENTER();
    CardPlugin &p = Plugin();
    if (p.engineState != kEngineNone) return FALSE;
    if (p.defaultColors.flags == 0) p.ReadDefaultColors();
    if (type == kBlfEnginePlayer) {
        p.ReadCommonSettings();
        auto *player = new PlayerEngine;
        if (!player->Create(p.module, host)) {
            delete player;
            return FALSE;
        }
        player->SetKeepAwakeWindow(p.window.Handle());
        player->SetOverlayRequired(true);
        p.player = player;
        p.engineType = type;
        p.hostWindow = host;
        p.engineState = kEnginePlayer;
        return TRUE;
    }
    if (type != kBlfEngineLive && type != kBlfEngineAudioRecord && type != kBlfEngineFull)
        return FALSE;
    p.engineType = type;
    p.hostWindow = host;
    p.ReadCommonSettings();
    if (!p.session.Acquire(int(SettingsKey(4, "KOV").GetDword("CardNumber", 0)))) return FALSE;
    // The test stops at the first failure, so no callbacks are registered with an encoder that did
    // not initialise.
    if (ENC(p.session, ENC_Initialize) != 0 ||
        ENC(p.session, ENC_Set_Callback, EncoderStatusProc, EncoderErrorProc,
            EncNotifyCallback(nullptr), EncQueryCallback(nullptr),
            EncSvobNotifyCallback(nullptr)) != 0) {
        p.session.Release();
        return FALSE;
    }
    p.engineState = kEngineEncoder;
    ENC(p.session, ENC_Set_Record_Time, 180, 0);
    p.ReadEncoderSettings();
    p.TakeSnapshot();
    p.ApplyQualityPreset();
    p.ApplyDvdVrAdjustment();
    // Comes after ReadEncoderSettings(), which loads captureType from CaptureMode and would
    // overwrite it.
    if (type == kBlfEngineAudioRecord) p.captureType = 1;
    p.captureActive = false;
    p.recording = false;
    // Both events are auto-reset, so a wait in an earlier run may have used up the signal; each
    // encoder start sets them again.
    SetEvent(p.encoderStopped);
    SetEvent(p.entryIdle);
    return TRUE;
}

// Refuses during time shift or chase play, which must be ended first. A running capture is stopped
// before the snapshot goes back, and the session is released last because the steps before it call
// through it. For a player engine just the window and the player are dealt with.
BLF_ENTRY BOOL BLF_CALL BLF_Terminate(void)
{
    ENTER();
    CardPlugin &p = Plugin();
    if (p.engineState == kEngineNone || p.engineState == kEngineTimeShift ||
        p.engineState == kEngineChase)
        return FALSE;
    p.window.Detach();
    BOOL ok = TRUE;
    delete p.player;
    p.player = nullptr;
    if (p.engineState == kEngineEncoder) {
        if (p.captureActive || p.recording) BLF_Stop();
        p.RestoreSnapshot();
        ok = ENC(p.session, ENC_Terminate) == 0;
        // Both callbacks are dropped here, so the host has to set its procedure again after the
        // next BLF_Initialize.
        p.callback = nullptr;
        p.fileCallback = nullptr;
        p.session.Release();
    }
    if (ok) p.engineState = kEngineNone;
    return ok;
}

// engineType decides which of the two signatures the pointer is cast to, so this belongs after
// BLF_Initialize; before the first one the type is -1 and the answer is FALSE. Null is refused, so
// it cannot be used to clear a callback.
BLF_ENTRY BOOL BLF_CALL BLF_SetCallbackProc(void *procedure)
{
    ENTER();
    CardPlugin &p = Plugin();
    if (!procedure) return FALSE;
    if (p.engineType == kBlfEngineLive || p.engineType == kBlfEngineFull) {
        p.callback = reinterpret_cast<PluginCallback>(procedure);
        return TRUE;
    }
    if (p.engineType == kBlfEngineAudioRecord) {
        p.fileCallback = reinterpret_cast<PluginFileCallback>(procedure);
        return TRUE;
    }
    return FALSE;
}

BLF_ENTRY BOOL BLF_CALL KOV_GetEncID(int *id)
{
    ENTER();
    CardPlugin &p = Plugin();
    if (!p.session.IsHeld() || p.session.Id() == 0) return FALSE;
    *id = int(p.session.Id());
    return TRUE;
}

// Either pointer may be null. The card reported is the one the session settled on, which can
// differ from the CardNumber setting.
BLF_ENTRY BOOL BLF_CALL KOV_GetCardNumberInfo(int *count, int *card)
{
    ENTER();
    CardPlugin &p = Plugin();
    if (!p.session.IsHeld()) return FALSE;
    if (count) *count = p.session.CodecCount();
    if (card) *card = p.session.CardNumber();
    return TRUE;
}

// A later encoder start loads captureType from the settings again, while dvdVrMode stays and is
// applied in ApplyDvdVrAdjustment() during that start.
BLF_ENTRY BOOL BLF_CALL KOV_SetCaptureParam(int type, int dvdVr)
{
    ENTER();
    Plugin().captureType = type;
    Plugin().dvdVrMode = dvdVr;
    return TRUE;
}

// A null folder keeps the current one, but minutes and quality are still taken. quality is the
// index used by ApplyQualityPreset(), where 5 means the stored encoder settings.
BLF_ENTRY BOOL BLF_CALL KOV_Ts_SetParam(const char *folder, int minutes, int quality)
{
    ENTER();
    CardPlugin &p = Plugin();
    if (folder) lstrcpynA(p.tsFolder, folder, MAX_PATH);
    p.tsMinutes = minutes;
    p.tsQuality = quality;
    // Read again from the settings at every engine start, these would be lost before use.
    p.tsOverride = true;
    return TRUE;
}

// Holds until the next encoder start, which loads both values from the settings again.
BLF_ENTRY BOOL BLF_CALL KOV_Ts_SetDisableChannel(int inRecording, int inTimeShift)
{
    ENTER();
    Plugin().disableChannelInRec = inRecording;
    Plugin().disableChannelInTs = inTimeShift;
    return TRUE;
}
