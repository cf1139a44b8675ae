// A plug-in that records every call it receives, one line per call, into the file named by
// QV_TESTPLUGIN_LOG: "<module> <entry> <arguments>". QV_TESTPLUGIN_REFUSE lists channels it
// refuses to tune ("catv:number,..."); QV_TESTPLUGIN_FAIL lists entries that answer 0.
// QV_TESTPLUGIN_CAN lists the BLF_Can_Command numbers answered 1. A file played with BLF_Play
// reaches its end when the named event "QV_TESTPLUGIN_PLAY_END" is set. With QV_TESTPLUGIN_ERROR
// a recording's start reports that text as its error (5325, then 5323).
// Capture events reach the host from a thread of the plug-in's own, as real plug-ins send them.
#define BLF_PLUGIN_BUILD
#include "BlfPlugin.h"
#include <strmif.h>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
HMODULE self;
PluginCallback hostCallback;
int input = 0;
HWND overlay;
BYTE image[sizeof(BITMAPINFOHEADER) + 256 * 4 + 16 * 8];

std::string ModuleName()
{
    char path[MAX_PATH] = "";
    GetModuleFileNameA(self, path, sizeof path);
    const char *slash = strrchr(path, '\\');
    return slash ? slash + 1 : path;
}

void Log(const char *entry, const char *format = "", ...)
{
    char args[512] = "";
    va_list list;
    va_start(list, format);
    vsnprintf(args, sizeof args, format, list);
    va_end(list);
    const char *file = getenv("QV_TESTPLUGIN_LOG");
    if (!file) return;
    // One writer at a time across the four copies of this library in the host.
    HANDLE mutex = CreateMutexA(nullptr, FALSE, "QV_TESTPLUGIN_LOG_LOCK");
    WaitForSingleObject(mutex, 5000);
    if (FILE *f = fopen(file, "a")) {
        fprintf(f, "%s %s%s%s\n", ModuleName().c_str(), entry, args[0] ? " " : "", args);
        fclose(f);
    }
    ReleaseMutex(mutex);
    CloseHandle(mutex);
}

bool Fails(const char *entry)
{
    const char *list = getenv("QV_TESTPLUGIN_FAIL");
    if (!list) return false;
    std::string all = std::string(",") + list + ",";
    return all.find(std::string(",") + entry + ",") != std::string::npos;
}

bool Refused(int catv, int number)
{
    const char *list = getenv("QV_TESTPLUGIN_REFUSE");
    if (!list) return false;
    char item[32];
    snprintf(item, sizeof item, ",%d:%d,", catv, number);
    return (std::string(",") + list + ",").find(item) != std::string::npos;
}

DWORD WINAPI SendErrorEvents(void *)
{
    static char text[256];
    const char *error = getenv("QV_TESTPLUGIN_ERROR");
    snprintf(text, sizeof text, "%s", error ? error : "");
    PluginEventInfo info = {0, 0, 0};
    if (hostCallback) {
        hostCallback(kBlfEventErrorText, info, text);
        hostCallback(kBlfEventError, info, text);
    }
    return 0;
}

DWORD WINAPI SendEvent(void *code)
{
    PluginEventInfo info = {1000, 0, 30};
    if (hostCallback) hostCallback(UINT(reinterpret_cast<UINT_PTR>(code)), info, nullptr);
    return 0;
}

void SendEventFromThread(UINT code)
{
    HANDLE thread =
        CreateThread(nullptr, 0, SendEvent, reinterpret_cast<void *>(UINT_PTR(code)), 0, nullptr);
    if (thread) {
        WaitForSingleObject(thread, 5000);
        CloseHandle(thread);
    }
}
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void *)
{
    if (reason == DLL_PROCESS_ATTACH) self = instance;
    return TRUE;
}

#define RESULT(name) (Fails(#name) ? FALSE : TRUE)

BLF_EXPORT BOOL BLF_CALL BLF_CanInitialize(int type)
{
    Log("BLF_CanInitialize", "%d", type);
    return RESULT(BLF_CanInitialize);
}

BLF_EXPORT BOOL BLF_CALL BLF_Initialize(HWND, int type)
{
    Log("BLF_Initialize", "%d", type);
    return RESULT(BLF_Initialize);
}

void StopProgressOnTerminate();

BLF_EXPORT BOOL BLF_CALL BLF_Terminate(void)
{
    Log("BLF_Terminate");
    StopProgressOnTerminate();
    return TRUE;
}

char mediaFile[MAX_PATH];

BLF_EXPORT BOOL BLF_CALL BLF_SetMediaFile(const char *path)
{
    Log("BLF_SetMediaFile", "%s", path ? path : "(null)");
    if (Fails("BLF_SetMediaFile")) return FALSE;
    snprintf(mediaFile, sizeof mediaFile, "%s", path ? path : "");
    return TRUE;
}

BLF_EXPORT BOOL BLF_CALL BLF_GetMediaFile(char *buffer)
{
    Log("BLF_GetMediaFile");
    if (!buffer) return FALSE;
    snprintf(buffer, MAX_PATH, "%s", mediaFile);
    return TRUE;
}

BLF_EXPORT BOOL BLF_CALL BLF_InitCapFilters(void)
{
    Log("BLF_InitCapFilters");
    return RESULT(BLF_InitCapFilters);
}

BLF_EXPORT BOOL BLF_CALL BLF_SetCallbackProc(void *callback)
{
    Log("BLF_SetCallbackProc");
    hostCallback = reinterpret_cast<PluginCallback>(callback);
    return TRUE;
}

namespace {
HANDLE progressThread;
HANDLE progressStop;

// Progress events about every 200 ms with the time since the capture started.
DWORD WINAPI SendProgress(void *)
{
    DWORD start = GetTickCount();
    while (WaitForSingleObject(progressStop, 200) == WAIT_TIMEOUT) {
        PluginEventInfo info = {int32_t(GetTickCount() - start), 0, 0};
        if (hostCallback) hostCallback(kBlfEventProgress, info, nullptr);
    }
    return 0;
}

void StopProgress()
{
    if (!progressThread) return;
    SetEvent(progressStop);
    WaitForSingleObject(progressThread, 5000);
    CloseHandle(progressThread);
    CloseHandle(progressStop);
    progressThread = progressStop = nullptr;
}
}

BLF_EXPORT BOOL BLF_CALL BLF_StartCapture(int mode)
{
    Log("BLF_StartCapture", "%d", mode);
    if (Fails("BLF_StartCapture")) return FALSE;
    SendEventFromThread(kBlfEventStarted);
    if (mode == 0 && getenv("QV_TESTPLUGIN_ERROR")) {
        if (HANDLE thread = CreateThread(nullptr, 0, SendErrorEvents, nullptr, 0, nullptr)) {
            WaitForSingleObject(thread, 5000);
            CloseHandle(thread);
        }
    }
    StopProgress();
    progressStop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    progressThread = CreateThread(nullptr, 0, SendProgress, nullptr, 0, nullptr);
    return TRUE;
}

namespace {
bool playing, paused;
}

BLF_EXPORT BOOL BLF_CALL BLF_Stop(void)
{
    Log("BLF_Stop");
    if (Fails("BLF_Stop")) return FALSE;
    playing = false;
    StopProgress();
    // The finish event comes from the plug-in's thread while the host still waits in this call.
    SendEventFromThread(kBlfEventFinished);
    return TRUE;
}

BLF_EXPORT BOOL BLF_CALL BLF_Play(void)
{
    Log("BLF_Play");
    playing = true;
    paused = false;
    return TRUE;
}

// Running while a file plays, stopped once the test marks its end; nothing to say otherwise.
BLF_EXPORT int BLF_CALL BLF_GetStatus(void)
{
    if (!playing) return kBlfStatusNone;
    HANDLE end = OpenEventA(SYNCHRONIZE, FALSE, "QV_TESTPLUGIN_PLAY_END");
    bool ended = end && WaitForSingleObject(end, 0) == WAIT_OBJECT_0;
    if (end) CloseHandle(end);
    return ended ? kBlfStatusStopped : paused ? kBlfStatusPaused : kBlfStatusRunning;
}

BLF_EXPORT BOOL BLF_CALL BLF_Pause(void)
{
    Log("BLF_Pause");
    paused = true;
    return TRUE;
}

// QV_TESTPLUGIN_CAN lists the command numbers answered 1 (none unless set).
BLF_EXPORT BOOL BLF_CALL BLF_Can_Command(int command)
{
    const char *list = getenv("QV_TESTPLUGIN_CAN");
    if (!list) return FALSE;
    return (std::string(",") + list + ",").find("," + std::to_string(command) + ",") !=
           std::string::npos;
}

BLF_EXPORT BOOL BLF_CALL BLF_Set_Play_Position(int ms)
{
    Log("BLF_Set_Play_Position", "%d", ms);
    return TRUE;
}

// The medium's length in milliseconds when QV_TESTPLUGIN_MEDIA_MS gives one; otherwise it fails
// as a player without the entry would.
BLF_EXPORT BOOL BLF_CALL BLF_Get_Media_Time(int *ms)
{
    const char *length = getenv("QV_TESTPLUGIN_MEDIA_MS");
    if (!ms || !length) return FALSE;
    *ms = atoi(length);
    return TRUE;
}

BLF_EXPORT BOOL BLF_CALL KOV_Stop_Decode(void)
{
    Log("KOV_Stop_Decode");
    return TRUE;
}

BLF_EXPORT BOOL BLF_CALL BLF_SetVideoInputSource(int source)
{
    Log("BLF_SetVideoInputSource", "%d", source);
    input = source;
    return TRUE;
}

BLF_EXPORT BOOL BLF_CALL BLF_GetVideoInputSource(int *source)
{
    *source = input;
    return TRUE;
}

BLF_EXPORT BOOL BLF_CALL BLF_SetTunerChannel(int catv, int list, int number)
{
    Log("BLF_SetTunerChannel", "%d %d %d", catv, list, number);
    return Refused(catv, number) ? FALSE : TRUE;
}

BLF_EXPORT BOOL BLF_CALL KOV_SetTunerChannel(int catv, const int *channel, const char *name)
{
    Log("KOV_SetTunerChannel", "%d %d %s", catv, *channel, name ? name : "");
    return Refused(catv, *channel) ? FALSE : TRUE;
}

BLF_EXPORT BOOL BLF_CALL BLF_Set_Audio_Output_Mode(int mode)
{
    Log("BLF_Set_Audio_Output_Mode", "%d", mode);
    return TRUE;
}

BLF_EXPORT BOOL BLF_CALL BLF_Get_Video_Size(int *width, int *height)
{
    *width = 720;
    *height = 480;
    return TRUE;
}

BLF_EXPORT BOOL BLF_CALL BLF_CreateOverlayWindow(HWND parent, int left, int top, int right,
                                                 int bottom)
{
    Log("BLF_CreateOverlayWindow", "%d %d %d %d", left, top, right, bottom);
    overlay = CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE, left, top, right - left,
                              bottom - top, parent, nullptr, self, nullptr);
    return overlay != nullptr;
}

BLF_EXPORT BOOL BLF_CALL BLF_DestroyOverlayWindow(void)
{
    Log("BLF_DestroyOverlayWindow");
    if (overlay) DestroyWindow(overlay);
    overlay = nullptr;
    return TRUE;
}

BLF_EXPORT BOOL BLF_CALL BLF_GetOverlayWindow(HWND *window)
{
    *window = overlay;
    return overlay != nullptr;
}

// An 8-bit 16 x 8 picture: palette entry i is grey i, pixel (x, y) is 16 * y + x.
BLF_EXPORT BOOL BLF_CALL BLF_GetImage(void **dib)
{
    Log("BLF_GetImage");
    auto *header = reinterpret_cast<BITMAPINFOHEADER *>(image);
    *header = {};
    header->biSize = sizeof *header;
    header->biWidth = 16;
    header->biHeight = 8;
    header->biPlanes = 1;
    header->biBitCount = 8;
    header->biClrUsed = 256;
    BYTE *palette = image + sizeof *header;
    for (int i = 0; i < 256; ++i) {
        palette[4 * i] = palette[4 * i + 1] = palette[4 * i + 2] = BYTE(i);
        palette[4 * i + 3] = 0;
    }
    BYTE *pixels = palette + 256 * 4;
    for (int i = 0; i < 16 * 8; ++i) pixels[i] = BYTE(i);
    *dib = image;
    return TRUE;
}

// ---- DirectShow plug-in entries: device lists and the capture device's property set ----

namespace {
long liveLists;
long badReleases;
const DWORD kListMagic = 0x4C495354;

// The private property set of the maker's capture device: two words per selector.
class FakePropertySet : public IKsPropertySet {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void **out) override
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(InterlockedIncrement(&refs)); }
    ULONG STDMETHODCALLTYPE Release() override { return ULONG(InterlockedDecrement(&refs)); }
    HRESULT STDMETHODCALLTYPE Set(REFGUID, DWORD id, void *, DWORD, void *data, DWORD size) override
    {
        if (id != 1 || size < 8) return E_INVALIDARG;
        const DWORD *words = static_cast<const DWORD *>(data);
        Log("PropertySet", "%lu %lu", words[0], words[1]);
        if (words[0] < 32) values[words[0]] = words[1];
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Get(REFGUID, DWORD id, void *, DWORD, void *data, DWORD size,
                                  DWORD *returned) override
    {
        if (id != 1 || size < 8) return E_INVALIDARG;
        DWORD *words = static_cast<DWORD *>(data);
        DWORD selector = words[0];
        if (selector >= 32) return E_INVALIDARG;
        // First word: the capability byte of selector 6 (decoder chip, bit 2), else 1.
        words[0] = selector == 6 ? 4 : 1;
        words[1] = values[selector];
        if (returned) *returned = 8;
        // A device that answers the decoder selector without keeping it.
        return selector == 6 && decoderUnkept ? S_FALSE : S_OK;
    }
    HRESULT STDMETHODCALLTYPE QuerySupported(REFGUID, DWORD id, DWORD *support) override
    {
        if (support) *support = 3;
        return id == 1 ? S_OK : E_NOTIMPL;
    }
    LONG refs = 1;
    DWORD values[32] = {};
    bool decoderUnkept = false;
};
FakePropertySet propertySet;
}

BLF_EXPORT BOOL BLF_CALL BLF_EnumFilters(GUID, void **list, int *count)
{
    DWORD *block = new DWORD[2]{kListMagic, 0};
    *list = block;
    *count = 1;
    InterlockedIncrement(&liveLists);
    return TRUE;
}

BLF_EXPORT BOOL BLF_CALL BLF_ReleaseFilters(void **list, int *count)
{
    DWORD *block = static_cast<DWORD *>(*list);
    if (!block || block[0] != kListMagic) {
        InterlockedIncrement(&badReleases);
        return FALSE;
    }
    block[0] = 0;  // a second release of the same list is seen as bad (the memory is kept)
    InterlockedDecrement(&liveLists);
    *list = nullptr;
    *count = 0;
    return TRUE;
}

BLF_EXPORT BOOL BLF_CALL BLF_GetSelectedDeviceFriendlyName(int kind, char *name)
{
    strcpy(name, kind == 4 ? "KOV Capture" : "");
    return TRUE;
}

BLF_EXPORT BOOL BLF_CALL BLF_GetTunerChannelMinMax(int catv, int *min, int *max)
{
    *min = catv ? 13 : 1;
    *max = catv ? 113 : 62;
    return TRUE;
}

// The capture blocks: what was set is what is read back; the log shows the size, the codec, and
// the audio rate, bits and bytes per second as the block carries them.
BlfVideoSettingBlock videoSetting;
BlfAudioSettingBlock audioSetting;

BLF_EXPORT BOOL BLF_CALL DS_SetVideoSetting(BlfVideoSettingBlock settings)
{
    videoSetting = settings;
    int32_t width, height;
    memcpy(&width, settings.bytes + 560, 4);
    memcpy(&height, settings.bytes + 568, 4);
    char codec[257] = "";
    memcpy(codec, settings.bytes + 300, 256);
    Log("DS_SetVideoSetting", "%dx%d %s", int(width), int(height), codec);
    return TRUE;
}

BLF_EXPORT BOOL BLF_CALL DS_GetVideoSetting(BlfVideoSettingBlock *settings)
{
    *settings = videoSetting;
    return TRUE;
}

BLF_EXPORT BOOL BLF_CALL DS_SetAudioSetting(BlfAudioSettingBlock settings)
{
    audioSetting = settings;
    int32_t frequency, bits, bytes;
    memcpy(&frequency, settings.bytes + 540, 4);
    memcpy(&bits, settings.bytes + 548, 4);
    memcpy(&bytes, settings.bytes + 564, 4);
    Log("DS_SetAudioSetting", "%d %d %d", int(frequency), int(bits), int(bytes));
    return TRUE;
}

BLF_EXPORT BOOL BLF_CALL DS_GetAudioSetting(BlfAudioSettingBlock *settings)
{
    *settings = audioSetting;
    return TRUE;
}

BLF_EXPORT BOOL BLF_CALL BLF_RebuildGraph(void)
{
    Log("BLF_RebuildGraph");
    return TRUE;
}

BLF_EXPORT void *BLF_CALL DS_GetPtr_IKsPropertySet(void)
{
    return static_cast<IKsPropertySet *>(&propertySet);
}

// Test hooks: lists handed out and not yet released, and releases of unknown lists.
BLF_EXPORT long BLF_CALL TestPlugin_LiveLists(void)
{
    return liveLists;
}
BLF_EXPORT long BLF_CALL TestPlugin_BadReleases(void)
{
    return badReleases;
}
BLF_EXPORT long BLF_CALL TestPlugin_PropertyRefs(void)
{
    return propertySet.refs;
}
BLF_EXPORT long BLF_CALL TestPlugin_DecoderUnkept(void)
{
    propertySet.decoderUnkept = true;
    return 1;
}

// Picture parameters 0 to 7: 0 to 255, default 100 + the number; what is set is read back.
int videoParameters[8];

BLF_EXPORT BOOL BLF_CALL BLF_GetVideoParameter(int index, int *value)
{
    if (index < 0 || index > 7) return FALSE;
    *value = videoParameters[index];
    return TRUE;
}

BLF_EXPORT BOOL BLF_CALL BLF_SetVideoParameter(int index, int value)
{
    if (index < 0 || index > 7) return FALSE;
    Log("BLF_SetVideoParameter", "%d %d", index, value);
    videoParameters[index] = value;
    return TRUE;
}

BLF_EXPORT BOOL BLF_CALL BLF_GetVideoParameterRange(int index, int *min, int *max, int *step,
                                                    int *def, int *flags)
{
    if (index < 0 || index > 7) return FALSE;
    *min = 0;
    *max = 255;
    *step = 1;
    *def = 100 + index;
    *flags = 0;
    return TRUE;
}

void StopProgressOnTerminate()
{
    StopProgress();
}

// DVD entries (DVD_SetAngle is left out on purpose: a missing entry is skipped).
BLF_EXPORT BOOL BLF_CALL DVD_SetAudioStream(int n)
{
    Log("DVD_SetAudioStream", "%d", n);
    return TRUE;
}

BLF_EXPORT BOOL BLF_CALL DVD_SetSubpictureStream(int n)
{
    Log("DVD_SetSubpictureStream", "%d", n);
    return TRUE;
}

BLF_EXPORT BOOL BLF_CALL DVD_SetTitle(int n)
{
    Log("DVD_SetTitle", "%d", n);
    return TRUE;
}

BLF_EXPORT BOOL BLF_CALL DVD_SetChapter(int n)
{
    Log("DVD_SetChapter", "%d", n);
    return TRUE;
}

BLF_EXPORT BOOL BLF_CALL DVD_SetDisplayMode(int n)
{
    Log("DVD_SetDisplayMode", "%d", n);
    return TRUE;
}

// The time-shift settings the viewer's settings pages hand over.
BLF_EXPORT BOOL BLF_CALL KOV_Ts_SetParam(const char *folder, int minutes, int quality)
{
    Log("KOV_Ts_SetParam", "%s %d %d", folder ? folder : "(null)", minutes, quality);
    return TRUE;
}
