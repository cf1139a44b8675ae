// Ostrel.dll, the viewer's DirectShow plug-in: the module's engine and the exports that reach it:
// the recorder engine (types 4 and 7) or the file player (types 3 and 5), one at a time.
#include "BlfPlugin.h"
#include "DshowHelpers.h"
#include "PlayerFront.h"
#include "OverlayProbe.h"
#include "RecorderEngine.h"
#include <mmsystem.h>
#include <uuids.h>
#include <cstdio>
#include <cstring>

// Expanding the lists into declarations lets BLF_CanInitialize call BLF_Initialize and
// BLF_Terminate, which are defined after it.
BLF_ENTRY_LIST(BLF_DECLARE_ENTRY)
BLF_EXTRA_ENTRY_LIST(BLF_DECLARE_ENTRY)

namespace {

// At most one engine exists: BLF_Initialize refuses while this pointer is set or g_player is
// active. Exports that serve both engines rely on that when they ask the player first and then
// fall through to the recorder.
RecorderEngine *g_recorder = nullptr;
PlayerFront g_player;
HMODULE g_module = nullptr;
bool g_comStarted = false;
// Cached answer: -1 not looked up yet, 0 at least one filter missing, 1 all four found. A filter
// installed later is not noticed until the module is loaded again.
int g_ivarelInstalled = -1;

// Whether [p, p + size) lies in committed, writable memory.
bool WritableRange(const void *p, size_t size)
{
    if (!p) return false;
    const char *at = static_cast<const char *>(p), *end = at + size;
    // VirtualQuery describes one run of pages with equal attributes, and a buffer can span
    // several. For example, 4 bytes at 0x10FFE end at 0x11002; if the first region ends at
    // 0x11000, at moves there and the second pass checks the remaining 2 bytes. A size of 0 passes
    // without a query once p is not null.
    while (at < end) {
        MEMORY_BASIC_INFORMATION info;
        if (!VirtualQuery(at, &info, sizeof info) || info.State != MEM_COMMIT) return false;
        const DWORD writable =
            PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
        // A guard page is committed and may carry a writable protection value, but touching it
        // raises an exception, so it counts as not writable.
        if (!(info.Protect & writable) || (info.Protect & PAGE_GUARD)) return false;
        at = static_cast<const char *>(info.BaseAddress) + info.RegionSize;
    }
    return true;
}

bool IvarelInstalled()
{
    if (g_ivarelInstalled < 0) {
        const char *names[] = {"Ivarel MPEG Video Encoder", "Ivarel MPEG Audio Encoder",
                               "Ivarel Multiplexer", "Ivarel Time Shift"};
        g_ivarelInstalled = 1;
        for (const char *n : names) {
            IBaseFilter *f = nullptr;
            if (!FindFilterByFriendlyName(CLSID_LegacyAmFilterCategory, n, &f)) {
                g_ivarelInstalled = 0;
                break;
            }
            f->Release();
        }
    }
    return g_ivarelInstalled == 1;
}

// The display overlay probe's outcome at the last picture engine's start (-1 before any).
int g_overlayProbe = -1;

// The flag is set once CoInitialize succeeds, which includes its S_FALSE answer for a thread
// initialized before. After a failure it stays false and the next call tries again.
void StartCom()
{
    if (!g_comStarted) g_comStarted = SUCCEEDED(CoInitialize(nullptr));
}

// COM is started first because IvarelInstalled looks filters up through it, and the settings are
// read with that answer. Without a status window the engine is deleted and its settings are not
// written back here; the null result leaves g_recorder null, so another start is possible.
RecorderEngine *NewRecorder(HWND host, int type)
{
    StartCom();
    RecorderEngine *engine = new RecorderEngine(host, type);
    engine->settings.Read(IvarelInstalled());
    if (!engine->CreateStatusWindow()) {
        delete engine;
        return nullptr;
    }
    return engine;
}

// Requires a recorder. The global is cleared before Terminate, so an export entered during the
// shutdown finds no engine instead of one half gone. The settings are written before the delete,
// since they live in the engine.
void EndRecorder(bool writeBack)
{
    RecorderEngine *engine = g_recorder;
    g_recorder = nullptr;
    engine->Terminate();
    if (writeBack) engine->settings.WriteBack(engine->CaptureMode());
    delete engine;
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    // Just the handle is kept, for the player. COM and engine startup wait for later calls,
    // outside the loader lock under which DllMain runs.
    if (reason == DLL_PROCESS_ATTACH) g_module = instance;
    return TRUE;
}

// A trial engine: a full engine life (for the recorder the settings read and written back), its
// answer that of the start. An engine that exists is left alone and the answer is 0.
BOOL BLF_CALL BLF_CanInitialize(int type)
{
    if (g_recorder || g_player.Active()) return FALSE;
    // The trial has no host window. COM stays started afterwards and g_overlayProbe keeps the
    // trial's outcome, as BLF_Terminate resets neither.
    BOOL ok = BLF_Initialize(nullptr, type);
    if (ok) BLF_Terminate();
    return ok;
}

// The checks that leave nothing to undo come first: an engine already there, an unknown type, an
// audio player without a mixer device. COM is started before the probe and the engines. The two
// player types go to the one g_player object, while the other two get a recorder made anew each
// time.
BOOL BLF_CALL BLF_Initialize(HWND host, int type)
{
    if (g_recorder || g_player.Active()) return FALSE;
    if (type != kBlfEnginePlayer && type != kBlfEngineAudioPlayer && type != kBlfEngineLive &&
        type != kBlfEngineFull)
        return FALSE;
    // The audio player needs a sound device.
    if (type == kBlfEngineAudioPlayer && mixerGetNumDevs() == 0) return FALSE;
    StartCom();
    // The display's overlay is probed for the picture engines; the engines keep the outcome.
    if (type != kBlfEngineAudioPlayer) g_overlayProbe = DisplayOverlayProbe() ? 1 : 0;
    if (type == kBlfEnginePlayer || type == kBlfEngineAudioPlayer)
        return g_player.Initialize(g_module, host, type);
    g_recorder = NewRecorder(host, type);
    return g_recorder != nullptr;
}

BOOL BLF_CALL BLF_Terminate(void)
{
    if (g_player.Active()) return g_player.Terminate();
    if (!g_recorder) return FALSE;
    EndRecorder(true);
    return TRUE;
}

BOOL BLF_CALL BLF_GetModuleName(char *buffer)
{
    // The name has 9 characters, which with the closing zero makes the 10 bytes checked.
    if (!WritableRange(buffer, 10)) return FALSE;
    strcpy(buffer, "qpvds.dll");
    return TRUE;
}

BOOL BLF_CALL BLF_Get_Module_Info(int *caps)
{
    if (!WritableRange(caps, 4)) return FALSE;
    if (g_player.Active()) {
        *caps = g_player.Type() == kBlfEnginePlayer ? 0x2D001F : 0x12FF00;
        return TRUE;
    }
    // With no engine the answer joins both player values: 0x2D001F | 0x12FF00 = 0x3FFF1F. A bit
    // added to either of them has to be added here to keep that true.
    if (!g_recorder) {
        *caps = 0x3FFF1F;
        return TRUE;
    }
    // A recorder reports a single bit for its current mode. For a mode other than 0 or 1 the call
    // fails and *caps is left as it was.
    switch (g_recorder->CaptureMode()) {
    case 0: *caps = 1; return TRUE;
    case 1: *caps = 0x10000; return TRUE;
    default: return FALSE;
    }
}

// One entry, two meanings: for the player the path is the media file, for a recorder it is the
// capture file. With no engine the null test on g_recorder gives FALSE.
BOOL BLF_CALL BLF_SetMediaFile(const char *path)
{
    if (g_player.Active()) return g_player.SetMediaFile(path);
    return g_recorder && g_recorder->SetCaptureFile(path);
}

BOOL BLF_CALL BLF_GetMediaFile(char *buffer)
{
    // The whole 260 bytes must be writable, however short the path, because the engine is not told
    // the buffer's size.
    if (g_player.Active()) return WritableRange(buffer, 260) && g_player.GetMediaFile(buffer);
    return g_recorder && WritableRange(buffer, 260) && g_recorder->GetCaptureFile(buffer);
}

BOOL BLF_CALL BLF_Can_Command(int command)
{
    // The player knows one command and the recorder two; others answer 0. The tuner buttons depend
    // on the recorder having a tuner at the moment of the call.
    if (g_player.Active()) return command == kBlfCmdStillPlayback && g_player.CanStill();
    if (!g_recorder) return FALSE;
    if (command == kBlfCmdTunerButtons) return g_recorder->Tuner() != nullptr;
    return command == kBlfCmdStillLive ? g_recorder->CanStill() : FALSE;
}

BOOL BLF_CALL BLF_SetOverlayParam(int, int)
{
    return FALSE;
}
BOOL BLF_CALL BLF_SetupDialog(HWND)
{
    return FALSE;
}

BOOL BLF_CALL BLF_Get_Video_Size(int *width, int *height)
{
    // Both pointers are checked before an engine is asked, so a bad one cannot leave the pair half
    // written. OpenVideo is tested as well, since the player may be active with no video open.
    if (!WritableRange(width, 4) || !WritableRange(height, 4)) return FALSE;
    if (g_player.Active()) return g_player.OpenVideo() && g_player.OpenVideo()->VideoSize(width, height);
    return g_recorder && g_recorder->GetVideoSize(width, height);
}

BOOL BLF_CALL BLF_Stop(void)
{
    if (g_player.Active()) return g_player.Stop();
    return g_recorder && g_recorder->StopCapture();
}
BOOL BLF_CALL BLF_SaveStillImage(const char *path)
{
    if (g_player.Active()) return g_player.SaveStillImage(path);
    return g_recorder && g_recorder->SaveStillImage(path);
}
BOOL BLF_CALL BLF_GetImage(void **dib)
{
    if (g_player.Active()) return WritableRange(dib, 4) && g_player.GetImage(dib);
    return g_recorder && WritableRange(dib, 4) && g_recorder->GetImage(dib);
}
BOOL BLF_CALL BLF_DeleteImage(void)
{
    if (g_player.Active()) return g_player.DeleteImage();
    return g_recorder && g_recorder->DeleteImage();
}
BOOL BLF_CALL BLF_SetMediaFileDialog(char *, int *)
{
    return FALSE;
}

BOOL BLF_CALL BLF_GetAudioFormat(void *record)
{
    if (!g_recorder || !WritableRange(record, 12)) return FALSE;
    const RecorderSettings &s = g_recorder->settings;
    // The caller's record is 12 bytes: rate at 0, bits at 4, channels at 6, bytes per second at 8.
    // It is filled in a local and copied, so the caller's pointer needs no particular alignment,
    // and the assertion stops the build if the size changes.
    struct {
        uint32_t rate;
        uint16_t bits, channels;
        uint32_t bytesPerSecond;
    } r = {static_cast<uint32_t>(s.audioFrequency), static_cast<uint16_t>(s.audioBits),
           static_cast<uint16_t>(s.audioChannels), static_cast<uint32_t>(s.audioBps)};
    static_assert(sizeof r == 12, "AudioFormatRecord");
    memcpy(record, &r, sizeof r);
    return TRUE;
}

BOOL BLF_CALL BLF_SetAudioFormat(int rate, int bitsAndChannels, int bytesPerSecond)
{
    // The format is kept only when the capture pin took it.
    return g_recorder && g_recorder->SetAudioFormat(rate, bitsAndChannels, bytesPerSecond);
}

BOOL BLF_CALL BLF_GetCaptureParam(void *record)
{
    if (!g_recorder || !WritableRange(record, 24)) return FALSE;
    // The double takes bytes 0 to 7 and the four integers follow at 8, 12, 16 and 20, which makes
    // 24. Here the limit's switch precedes its seconds, the reverse of the order in
    // BLF_GetCaptureInfo.
    struct {
        double fps;
        int32_t limitOn, limitSeconds, audio, reserved;
    } r = {g_recorder->settings.videoFps, g_recorder->TimeLimitEnabled(),
           static_cast<int32_t>(g_recorder->TimeLimitSeconds()), g_recorder->settings.captureAudio,
           0};
    static_assert(sizeof r == 24, "CaptureParamRecord");
    memcpy(record, &r, sizeof r);
    return TRUE;
}

BOOL BLF_CALL BLF_SetCaptureParam(const void *)
{
    // The record is not read; the answer says whether a recorder exists.
    return g_recorder != nullptr;
}

BOOL BLF_CALL BLF_GetCaptureMode(int *mode)
{
    if (!g_recorder || !WritableRange(mode, 4)) return FALSE;
    *mode = g_recorder->CaptureMode();
    return TRUE;
}

BOOL BLF_CALL BLF_SetCaptureMode(int)
{
    return g_recorder != nullptr;
}

BOOL BLF_CALL BLF_GetCaptureDrvInfo(char *name, char *second)
{
    if (!g_recorder || !WritableRange(name, 260) || !WritableRange(second, 1)) return FALSE;
    // A longer name is cut to 259 characters plus the closing zero. The second string comes back
    // empty, so one writable byte is enough for it.
    snprintf(name, 260, "%s", g_recorder->settings.videoSource);
    second[0] = 0;
    return TRUE;
}

BOOL BLF_CALL BLF_GetCaptureInfo(int *info)
{
    if (!g_recorder || !WritableRange(info, 8)) return FALSE;
    info[0] = static_cast<int>(g_recorder->TimeLimitSeconds());
    info[1] = g_recorder->TimeLimitEnabled();
    return TRUE;
}

BOOL BLF_CALL BLF_SetCallbackProc(void *callback)
{
    // A null callback is refused, so one that is set can be replaced through here but not removed.
    // It is stored in the engine and has to be set again after a new BLF_Initialize.
    if (!g_recorder || !callback) return FALSE;
    g_recorder->callback = reinterpret_cast<PluginCallback>(callback);
    return TRUE;
}

BOOL BLF_CALL BLF_StartCapture(int mode)
{
    return g_recorder && g_recorder->StartCapture(mode);
}

BOOL BLF_CALL BLF_CreateOverlayWindow(HWND parent, int l, int t, int r, int b)
{
    if (g_player.Active()) return g_player.CreateOverlayWindow(parent, l, t, r, b);
    // The recorder is given the parent alone and the rectangle is dropped; BLF_MoveOverlayWindow
    // is the call that passes it one.
    return g_recorder && g_recorder->CreateOverlayWindow(parent);
}

BOOL BLF_CALL BLF_DestroyOverlayWindow(void)
{
    if (g_player.Active()) return g_player.DestroyOverlayWindow();
    return g_recorder && g_recorder->DestroyOverlayWindow();
}

BOOL BLF_CALL BLF_MoveOverlayWindow(int left, int top, int right, int bottom)
{
    if (g_player.Active()) return g_player.MoveOverlayWindow(left, top, right, bottom);
    return g_recorder && g_recorder->MoveOverlayWindow(left, top, right, bottom);
}

BOOL BLF_CALL BLF_GetOverlayWindow(HWND *window)
{
    if (g_player.Active()) return WritableRange(window, 4) && g_player.GetOverlayWindow(window);
    return g_recorder && WritableRange(window, 4) && g_recorder->GetOverlayWindow(window);
}

BOOL BLF_CALL BLF_GetOverlayParam(int, int *value)
{
    // The parameter is refused, yet the value is set to 0 first, so a caller that ignores the
    // answer reads a defined number. The range export below does the same with a zeroed record.
    if (!g_recorder || !WritableRange(value, 4)) return FALSE;
    *value = 0;
    return FALSE;
}

BOOL BLF_CALL BLF_GetOverlayParamRange(int, OverlayParamRange *range)
{
    if (!g_recorder || !WritableRange(range, 16)) return FALSE;
    memset(range, 0, sizeof *range);
    return FALSE;
}

BOOL BLF_CALL BLF_Eject(int driveLetter, int open)
{
    return EjectMedia(driveLetter, open);
}

// Needs no engine, so a host can list the compressors before it starts one. The list goes back
// through BLF_ReleaseFilters, and its entries are what the property and compressor exports below
// take.
BOOL BLF_CALL BLF_EnumVideoCompressFilters(void **list, int *count)
{
    return EnumFilterCategory(CLSID_VideoCompressorCategory, reinterpret_cast<FilterEntry **>(list),
                              count);
}

BOOL BLF_CALL BLF_EnumAudioCompressFilters(void **list, int *count)
{
    return EnumFilterCategory(CLSID_AudioCompressorCategory, reinterpret_cast<FilterEntry **>(list),
                              count);
}

BOOL BLF_CALL BLF_EnumFilters(GUID category, void **list, int *count)
{
    return EnumFilterCategory(category, reinterpret_cast<FilterEntry **>(list), count);
}

BOOL BLF_CALL BLF_ReleaseFilters(void **list, int *count)
{
    return ReleaseFilterList(reinterpret_cast<FilterEntry **>(list), count);
}

BOOL BLF_CALL BLF_IsExistProperty(void *filter)
{
    // The pointer has to be a FilterEntry from the enumerations above, not an IBaseFilter, since
    // it is cast as it stands.
    return filter && FilterHasPropertyPages(static_cast<FilterEntry *>(filter));
}

BOOL BLF_CALL BLF_ShowPropertyDialog(HWND parent, void *filter)
{
    if (!filter || !FilterHasPropertyPages(static_cast<FilterEntry *>(filter))) return FALSE;
    return ShowFilterProperties(parent, static_cast<FilterEntry *>(filter)->filter);
}

// The entry's filter (made now if needed) becomes the compressor of the next graph.
static BOOL SetCompressFilter(bool video, void *filter)
{
    if (!g_recorder) return FALSE;
    auto *entry = static_cast<FilterEntry *>(filter);
    // An entry may carry a ready filter, or just a class id from which the filter is made now and
    // kept in the entry for the next use. An entry with neither is refused.
    if (entry && !entry->filter &&
        (!entry->clsid ||
         FAILED(CoCreateInstance(*entry->clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                 reinterpret_cast<void **>(&entry->filter))))) {
        entry->filter = nullptr;
        return FALSE;
    }
    // A null entry is accepted and passes null for both the filter and its name.
    g_recorder->SetCompressor(video, entry ? entry->filter : nullptr, entry ? entry->name : nullptr);
    return TRUE;
}

BOOL BLF_CALL BLF_SetVideoCompressFilter(void *filter)
{
    return SetCompressFilter(true, filter);
}

BOOL BLF_CALL BLF_SetAudioCompressFilter(void *filter)
{
    return SetCompressFilter(false, filter);
}

// kind 4: the video capture filter, 8: the audio capture filter.
BOOL BLF_CALL BLF_ShowSelectedFilterPropertyDialog(HWND parent, int kind)
{
    IBaseFilter *filter = g_recorder ? g_recorder->DeviceOfKind(kind) : nullptr;
    return filter && ShowFilterProperties(parent, filter);
}

// Closed caption is never enabled.
BLF_EXPORT BOOL BLF_CALL BLF_IsClosedCaptionEnabled(void)
{
    return FALSE;
}

BLF_EXPORT BOOL BLF_CALL BLF_CreateClosedCaptionWindow(void)
{
    return FALSE;
}

BLF_EXPORT BOOL BLF_CALL BLF_DestroyClosedCaptionWindow(void)
{
    return FALSE;
}

BOOL BLF_CALL BLF_RebuildGraph(void)
{
    if (!g_recorder) return FALSE;
    // The old graph goes down before the new one comes up: preview stopped, graph torn down,
    // filters released, then filters made, format applied, graph built and preview started. The
    // steps' own answers are not passed on; TRUE says that a recorder existed.
    g_recorder->StopPreview();
    if (g_recorder->AnyGraphBuilt()) g_recorder->Teardown();
    g_recorder->ReleaseFilters();
    g_recorder->InitCapFilters();
    g_recorder->ApplyVideoFormat();
    g_recorder->BuildPreviewGraph();
    g_recorder->StartPreview();
    return TRUE;
}

BOOL BLF_CALL BLF_BreakGraph(void)
{
    if (!g_recorder) return FALSE;
    // The first half of BLF_RebuildGraph, without the StopPreview. Teardown is skipped when no
    // graph stands, while the filters are released in both cases.
    if (g_recorder->AnyGraphBuilt()) g_recorder->Teardown();
    g_recorder->ReleaseFilters();
    return TRUE;
}

BOOL BLF_CALL BLF_BuildGraph(void)
{
    // The second half of BLF_RebuildGraph, with two differences: failing capture filters end it
    // with 0, and the preview is not started, which is left to BLF_StartPreview.
    if (!g_recorder || !g_recorder->InitCapFilters()) return FALSE;
    g_recorder->ApplyVideoFormat();
    g_recorder->BuildPreviewGraph();
    return TRUE;
}

BOOL BLF_CALL BLF_InitCapFilters(void)
{
    return g_recorder && g_recorder->InitCapFilters();
}
BOOL BLF_CALL BLF_BuildPreviewGraph(void)
{
    return g_recorder && g_recorder->BuildPreviewGraph();
}
BOOL BLF_CALL BLF_StartPreview(void)
{
    return g_recorder && g_recorder->StartPreview();
}
BOOL BLF_CALL BLF_StopPreview(void)
{
    return g_recorder && g_recorder->StopPreview();
}

// What comes back is the engine's stream configuration pointer, not the filter the export is named
// after.
void *BLF_CALL BLF_GetPtr_VideoCaptureFilter(void)
{
    return g_recorder ? g_recorder->VideoStreamConfig() : nullptr;
}
void *BLF_CALL BLF_GetPtr_AudioCaptureFilter(void)
{
    return g_recorder ? g_recorder->AudioStreamConfig() : nullptr;
}
void *BLF_CALL DS_GetPtr_IKsPropertySet(void)
{
    return g_recorder ? g_recorder->TakePropertySet() : nullptr;
}

BOOL BLF_CALL BLF_GetTunerChannelMinMax(int catv, int *min, int *max)
{
    return g_recorder && WritableRange(min, 4) && WritableRange(max, 4) &&
           g_recorder->GetTunerChannelMinMax(catv, min, max);
}

BOOL BLF_CALL BLF_SetTunerChannel(int catv, int list, int number)
{
    return g_recorder && g_recorder->SetTunerChannel(catv, list, number);
}

BOOL BLF_CALL BLF_GetTunerInfo(int catv, int which, void *record)
{
    return g_recorder && WritableRange(record, sizeof(BlfTunerInfoRecord)) &&
           g_recorder->GetTunerInfo(catv, which, static_cast<BlfTunerInfoRecord *>(record));
}

BOOL BLF_CALL BLF_SetVideoInputSource(int input)
{
    return g_recorder && g_recorder->SetVideoInputSource(input);
}

BOOL BLF_CALL BLF_GetVideoInputSource(int *input)
{
    return g_recorder && WritableRange(input, 4) && g_recorder->GetVideoInputSource(input);
}

BOOL BLF_CALL DS_GetVideoInputCap(int *caps)
{
    return g_recorder && WritableRange(caps, 4) && g_recorder->GetVideoInputCap(caps);
}

BOOL BLF_CALL BLF_Set_Audio_Output_Mode(int mode)
{
    return g_recorder && g_recorder->SetAudioOutputMode(mode);
}

void *BLF_CALL BLF_GetPtr_IAMTVTuner()
{
    return g_recorder ? g_recorder->Tuner() : nullptr;
}

void *BLF_CALL BLF_GetPtr_IAMTVAudio()
{
    return g_recorder ? g_recorder->TvAudio() : nullptr;
}

BOOL BLF_CALL BLF_GetVideoParameter(int index, int *value)
{
    return g_recorder && WritableRange(value, 4) && g_recorder->GetVideoParameter(index, value);
}

BOOL BLF_CALL BLF_SetVideoParameter(int index, int value)
{
    return g_recorder && g_recorder->SetVideoParameter(index, value);
}

BOOL BLF_CALL BLF_GetVideoParameterRange(int index, int *min, int *max, int *step, int *def,
                                         int *flags)
{
    if (!g_recorder || !WritableRange(min, 4) || !WritableRange(max, 4) ||
        !WritableRange(step, 4) || !WritableRange(def, 4) || !WritableRange(flags, 4))
        return FALSE;
    return g_recorder->GetVideoParameterRange(index, min, max, step, def, flags);
}

BOOL BLF_CALL BLF_SetVideoCaptureSource(int index, const char *name)
{
    if (!g_recorder) return FALSE;
    // Index and name go into the settings and nothing else happens here; a graph that is already
    // built is not touched.
    g_recorder->settings.videoDevice = index;
    CopyName(g_recorder->settings.videoSource, name);
    return TRUE;
}

BOOL BLF_CALL BLF_SetAudioCaptureSource(int index, const char *name)
{
    if (!g_recorder) return FALSE;
    g_recorder->settings.audioDevice = index;
    CopyName(g_recorder->settings.audioSource, name);
    return TRUE;
}

BOOL BLF_CALL BLF_GetVideoCaptureSource(int *index, char *name)
{
    if (!g_recorder || !WritableRange(index, 4) || !WritableRange(name, 260)) return FALSE;
    *index = g_recorder->settings.videoDevice;
    snprintf(name, 260, "%s", g_recorder->settings.videoSource);
    return TRUE;
}

BOOL BLF_CALL BLF_GetAudioCaptureSource(int *index, char *name)
{
    if (!g_recorder || !WritableRange(index, 4) || !WritableRange(name, 260)) return FALSE;
    *index = g_recorder->settings.audioDevice;
    snprintf(name, 260, "%s", g_recorder->settings.audioSource);
    return TRUE;
}

BOOL BLF_CALL BLF_GetSelectedDeviceFriendlyName(int kind, char *name)
{
    return g_recorder && WritableRange(name, 260) && g_recorder->DeviceName(kind, name);
}

// The block is passed by value, so its size is part of the call itself and host and module must
// agree on it to the byte.
BOOL BLF_CALL DS_SetVideoSetting(BlfVideoSettingBlock settings)
{
    if (!g_recorder) return FALSE;
    g_recorder->settings.FromVideoRecord(settings);
    return TRUE;
}

BOOL BLF_CALL DS_GetVideoSetting(BlfVideoSettingBlock *settings)
{
    if (!g_recorder || !WritableRange(settings, sizeof *settings)) return FALSE;
    // The refresh has to come first, because ToVideoRecord reads the settings that it brings up to
    // date. The audio export below keeps the same order.
    g_recorder->RefreshVideoFromPin();
    g_recorder->settings.ToVideoRecord(settings);
    return TRUE;
}

BOOL BLF_CALL DS_SetAudioSetting(BlfAudioSettingBlock settings)
{
    if (!g_recorder) return FALSE;
    g_recorder->settings.FromAudioRecord(settings);
    return TRUE;
}

BOOL BLF_CALL DS_GetAudioSetting(BlfAudioSettingBlock *settings)
{
    if (!g_recorder || !WritableRange(settings, sizeof *settings)) return FALSE;
    g_recorder->RefreshAudioFromPin();
    g_recorder->settings.ToAudioRecord(settings);
    return TRUE;
}

BOOL BLF_CALL IV_SetConfig(BlfEncoderConfigBlock config)
{
    if (!g_recorder) return FALSE;
    // A raw copy without conversion: the block must have the very layout of settings.iv, so a
    // field added on one side has to be added on the other.
    memcpy(&g_recorder->settings.iv, config.bytes, sizeof config.bytes);
    return TRUE;
}

BOOL BLF_CALL IV_GetConfig(BlfEncoderConfigBlock *config)
{
    if (!g_recorder || !config || !WritableRange(config, sizeof *config)) return FALSE;
    memcpy(config->bytes, &g_recorder->settings.iv, sizeof config->bytes);
    return TRUE;
}

BOOL BLF_CALL DS_SetShowVideoWindowFlag(int inMonitor, int inRecording, int inTimeShift)
{
    if (!g_recorder) return FALSE;
    g_recorder->settings.showInMon = inMonitor;
    g_recorder->settings.showInRec = inRecording;
    g_recorder->settings.showInTs = inTimeShift;
    return TRUE;
}

// These three reach both engines where they exist; with neither they answer their argument.
BOOL BLF_CALL DS_SetUseIvSCapFlag(int flags)
{
    // With no engine the argument itself is the answer, so 8 comes back as 8 and reads as success
    // while 0 reads as FALSE. Nothing is stored in that case, and the flag has to be sent again
    // once an engine runs.
    if (!g_recorder && !g_player.Active()) return flags;
    if (g_recorder) g_recorder->useIvSCap = flags;
    if (g_player.Active()) g_player.Engine()->SetUseIvSCap(flags);  // for the next file opened
    return TRUE;
}

BOOL BLF_CALL DS_SetUseLumioFlag(int flags)
{
    if (!g_recorder && !g_player.Active()) return flags;
    if (g_recorder) g_recorder->settings.useLumio = flags;
    if (g_player.Active()) g_player.SetUseLumio(flags);  // for the next file opened
    return TRUE;
}

BOOL BLF_CALL DS_SetConfig_IvSCap(StillCaptureConfig config)
{
    if (!g_recorder && !g_player.Active()) return config.deinterlace;
    if (g_recorder) {
        g_recorder->stillConfig = config;
        // The block is stored first because ApplyStillConfig gets no argument and can find it just
        // in the engine.
        g_recorder->ApplyStillConfig();
    }
    if (g_player.Active()) g_player.Engine()->SetStillConfig(config);
    return TRUE;
}

BOOL BLF_CALL KOV_Ts_SetDisableChannel(int inRecording, int inTimeShift)
{
    if (!g_recorder) return FALSE;
    g_recorder->settings.disableChannelInRec = inRecording;
    g_recorder->settings.disableChannelInTs = inTimeShift;
    return TRUE;
}

// The file player's transport (types 3 and 5); without an open file each answers 0.
int BLF_CALL BLF_GetStatus(void)
{
    return g_player.Status();
}
// Time shift's transport while it is requested or running.
static RecorderEngine *TimeShifting()
{
    // A recorder that is not time shifting yields null. The transport exports then fall through to
    // the player, which cannot be active beside a recorder, and so answer 0.
    return g_recorder && g_recorder->TimeShiftOn() ? g_recorder : nullptr;
}
BOOL BLF_CALL BLF_Play(void)
{
    if (RecorderEngine *ts = TimeShifting()) return ts->TsPlay();
    return g_player.Play();
}
BOOL BLF_CALL BLF_Pause(void)
{
    if (RecorderEngine *ts = TimeShifting()) return ts->TsPause();
    return g_player.Pause();
}
BOOL BLF_CALL BLF_Step(void)
{
    // Stepping asks for OpenVideo rather than Open because it needs pictures, so an open sound
    // file answers 0.
    return g_player.OpenVideo() && g_player.OpenVideo()->Step(1);
}
BOOL BLF_CALL BLF_Back(void)
{
    return g_player.OpenVideo() && g_player.OpenVideo()->Step(-1);
}
BOOL BLF_CALL BLF_Prev(void)
{
    return g_player.Open() && g_player.Open()->Seek(0);
}
BOOL BLF_CALL BLF_Next(void)
{
    return g_player.Open() && g_player.Open()->Next();
}
BOOL BLF_CALL BLF_Rew(int ms)
{
    if (RecorderEngine *ts = TimeShifting()) return ts->TsRew(ms);
    // The player has one signed jump, so going back 5000 ms becomes Jump(-5000). Time shift has a
    // call for each direction and takes 5000 as it is.
    return g_player.Open() && g_player.Open()->Jump(-ms);
}
BOOL BLF_CALL BLF_Ff(int ms)
{
    if (RecorderEngine *ts = TimeShifting()) return ts->TsFf(ms);
    return g_player.Open() && g_player.Open()->Jump(ms);
}
BOOL BLF_CALL BLF_Set_Rate(double rate)
{
    return g_player.Open() && g_player.Open()->SetRate(rate);
}
BOOL BLF_CALL BLF_Set_Play_Position(int ms)
{
    if (RecorderEngine *ts = TimeShifting()) return ts->TsSetPlayPosition(ms);
    return g_player.Open() && g_player.Open()->Seek(ms);
}
BOOL BLF_CALL BLF_Get_Play_Position(int *ms)
{
    // The pointer is tested first, so the player is not asked when there is nowhere to put the
    // answer. Time shift has no branch here; its times come from BLF_GetTsTime.
    return WritableRange(ms, 4) && g_player.Open() && g_player.Open()->Position(ms);
}
BOOL BLF_CALL BLF_Get_Media_Time(int *ms)
{
    return WritableRange(ms, 4) && g_player.Open() && g_player.Open()->Duration(ms);
}
BOOL BLF_CALL BLF_Get_Play_Frame(int *frame)
{
    // FrameIndex serves this export and the next: false asks for the current frame, true for the
    // file's frame total.
    return WritableRange(frame, 4) && g_player.OpenVideo() &&
           g_player.OpenVideo()->FrameIndex(frame, false);
}
BOOL BLF_CALL BLF_Get_Media_Frame(int *frames)
{
    return WritableRange(frames, 4) && g_player.OpenVideo() &&
           g_player.OpenVideo()->FrameIndex(frames, true);
}

// The file player's volume (IBasicAudio: hundredths of a decibel, -10000 to 0).
BOOL BLF_CALL BLF_GetVolume(int *volume)
{
    // BasicAudio is tested for null too, apart from the open file. The interface writes a long,
    // hence the local and the conversion.
    if (!WritableRange(volume, 4) || !g_player.Open() || !g_player.Open()->BasicAudio()) return FALSE;
    long v = 0;
    if (FAILED(g_player.Open()->BasicAudio()->get_Volume(&v))) return FALSE;
    *volume = static_cast<int>(v);
    return TRUE;
}
BOOL BLF_CALL BLF_SetVolume(int volume)
{
    // The number is not clamped here; a value that put_Volume refuses comes back as 0.
    return g_player.Open() && g_player.Open()->BasicAudio() &&
           SUCCEEDED(g_player.Open()->BasicAudio()->put_Volume(volume));
}

BOOL BLF_CALL BLF_GetTsTime(int *encMs, int *playMs, int *oldestMs)
{
    if (!WritableRange(encMs, 4) || !WritableRange(playMs, 4) || !WritableRange(oldestMs, 4))
        return FALSE;
    // Unlike the transport calls this has no player branch: without time shift it answers 0 and
    // the three values stay as they were.
    RecorderEngine *ts = TimeShifting();
    return ts && ts->TsGetTime(encMs, playMs, oldestMs);
}

BOOL BLF_CALL KOV_Ts_SetParam(const char *folder, int minutes, int quality)
{
    (void)quality;
    return g_recorder && g_recorder->SetTimeShiftParam(folder, minutes);
}

// A file's length through a player of its own; refused while a recorder engine exists.
BOOL BLF_CALL BLF_GetFileTime(const char *path, int *ms)
{
    // A writable *ms is cleared before the remaining checks, so a refused call leaves a length of
    // 0. An active player does not block the call, because the length is read by another one.
    if (!WritableRange(ms, 4)) return FALSE;
    *ms = 0;
    if (g_recorder || !path) return FALSE;
    // No engine may have been started yet, so COM cannot be taken for granted here.
    StartCom();
    return PlayerFront::FileLength(g_module, path, ms);
}
