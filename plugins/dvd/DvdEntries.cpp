// Ketrel.dll's entry points: the BLF_ engine, window and transport entries over the DVD engine,
// the DVD_ commands, and the names that answer 0.
#include "DvdEngine.h"
#include "GopTime.h"
#include "Ivarel.h"
#include "OverlayProbe.h"
#include <objbase.h>
#include <cstdio>
#include <cstring>

HINSTANCE g_ketrelModule = nullptr;

namespace {
// COM for the thread that made the engine, from BLF_Initialize to BLF_Terminate.
DWORD g_comThread = 0;
}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    if (reason == DLL_PROCESS_ATTACH) {
        g_ketrelModule = instance;
        DisableThreadLibraryCalls(instance);
    } else if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
        // Unloaded with an engine left: no graph is stopped or released under the loader lock
        // (the filters' threads could not end); nothing of this library stays in use.
        if (g_dvd) g_dvd->Abandon();
        g_dvd = nullptr;
        UnregisterClassA(kDvdEventClass, instance);
    }
    return TRUE;
}

#define KETREL_ENTRY extern "C"

namespace {

bool Writable(void *p, size_t n)
{
    return p && !IsBadWritePtr(p, n);
}

// The engine with its DVD interfaces, or NULL.
DvdEngine *Dvd()
{
    return g_dvd && g_dvd->info && g_dvd->control ? g_dvd : nullptr;
}

BOOL Waited(HRESULT hr, IDvdCmd *cmd)
{
    if (FAILED(hr)) return FALSE;
    DvdEngine::Wait(cmd);
    return TRUE;
}

BOOL ShowMenu(DVD_MENU_ID id)
{
    DvdEngine *e = g_dvd;
    if (!e) return FALSE;
    if (!e->inMenu && e->playState != kDvdPlaying && e->playState != kDvdScanning) e->Play();
    if (!e->graphBuilt || !e->control) return FALSE;
    IDvdCmd *cmd = nullptr;
    if (!Waited(e->control->ShowMenu(id, DVD_CMD_FLAG_Flush, &cmd), cmd)) return FALSE;
    e->inMenu = true;
    e->menuId = int(id);
    e->SetResetOnStop(FALSE);
    e->playState = kDvdPlaying;
    return TRUE;
}

void WriteMinMax(int *min, int minValue, int *max, int maxValue)
{
    if (min) *min = minValue;
    if (max) *max = maxValue;
}

BOOL LanguageName(HRESULT hr, LCID lcid, char *buffer, int size)
{
    if (FAILED(hr)) return FALSE;
    if (buffer && size > 0) GetLocaleInfoA(lcid, LOCALE_SLANGUAGE, buffer, size);
    return TRUE;
}

}  // namespace

// ---- Engine life ---------------------------------------------------------------------------

KETREL_ENTRY BOOL BLF_CALL BLF_Initialize(HWND, int type)
{
    if (g_dvd || type != kBlfEngineDvd) return FALSE;
    if (!DisplayOverlayProbe()) {
        char text[256] = "", caption[128] = "";
        LoadStringA(g_ketrelModule, 21, text, sizeof text);
        LoadStringA(g_ketrelModule, 99, caption, sizeof caption);
        MessageBoxA(nullptr, text, caption, MB_OK | MB_ICONEXCLAMATION);
        return FALSE;
    }
    HRESULT com = CoInitialize(nullptr);
    g_comThread = SUCCEEDED(com) ? GetCurrentThreadId() : 0;
    g_dvd = new DvdEngine;
    return TRUE;
}

KETREL_ENTRY BOOL BLF_CALL BLF_Terminate(void)
{
    if (!g_dvd) return FALSE;
    delete g_dvd;
    g_dvd = nullptr;
    if (g_comThread && g_comThread == GetCurrentThreadId()) CoUninitialize();
    g_comThread = 0;
    return TRUE;
}

// A probe: with an engine already there the answer is 0 and that engine is left alone; only an
// engine this call created is terminated.
KETREL_ENTRY BOOL BLF_CALL BLF_CanInitialize(int type)
{
    if (g_dvd) return FALSE;
    BOOL ok = BLF_Initialize(nullptr, type);
    if (ok) BLF_Terminate();
    return ok;
}

KETREL_ENTRY BOOL BLF_CALL BLF_SetMediaFile(const char *path)
{
    if (!g_dvd || !g_dvd->graphBuilt || !g_dvd->control || !path) return FALSE;
    wchar_t wide[261];
    if (!MultiByteToWideChar(CP_ACP, 0, path, -1, wide, 261)) return FALSE;
    wide[260] = 0;
    return SUCCEEDED(g_dvd->control->SetDVDDirectory(wide));
}

// ---- Window ---------------------------------------------------------------------------------

KETREL_ENTRY BOOL BLF_CALL BLF_CreateOverlayWindow(HWND parent, int left, int top, int right,
                                                   int bottom)
{
    return g_dvd ? g_dvd->Attach(parent, left, top, right, bottom) : FALSE;
}

KETREL_ENTRY BOOL BLF_CALL BLF_DestroyOverlayWindow(void)
{
    if (!g_dvd) return FALSE;
    g_dvd->Detach();
    return TRUE;
}

KETREL_ENTRY BOOL BLF_CALL BLF_MoveOverlayWindow(int left, int top, int right, int bottom)
{
    if (!g_dvd || !g_dvd->videoWindow) return FALSE;
    return SUCCEEDED(g_dvd->videoWindow->SetWindowPosition(left, top, right - left, bottom - top));
}

KETREL_ENTRY BOOL BLF_CALL BLF_GetOverlayWindow(HWND *out)
{
    if (!g_dvd || !Writable(out, sizeof *out)) return FALSE;
    *out = g_dvd->rendererWindow;
    return TRUE;
}

// ---- Transport ------------------------------------------------------------------------------

KETREL_ENTRY BOOL BLF_CALL BLF_Play(void)
{
    return g_dvd ? g_dvd->Play() : FALSE;
}
KETREL_ENTRY BOOL BLF_CALL BLF_Stop(void)
{
    return g_dvd ? g_dvd->Stop() : FALSE;
}
KETREL_ENTRY BOOL BLF_CALL BLF_Pause(void)
{
    return g_dvd ? g_dvd->PauseToggle() : FALSE;
}
KETREL_ENTRY BOOL BLF_CALL BLF_Back(void)
{
    return FALSE;
}
KETREL_ENTRY BOOL BLF_CALL BLF_Rew(int speed)
{
    return g_dvd ? g_dvd->Scan(speed, false) : FALSE;
}
KETREL_ENTRY BOOL BLF_CALL BLF_Ff(int speed)
{
    return g_dvd ? g_dvd->Scan(speed, true) : FALSE;
}
KETREL_ENTRY BOOL BLF_CALL BLF_Set_Rate(double)
{
    return FALSE;
}

KETREL_ENTRY BOOL BLF_CALL BLF_Step(void)
{
    if (!g_dvd || !g_dvd->graph) return FALSE;
    IVideoFrameStep *step = nullptr;
    if (FAILED(g_dvd->graph->QueryInterface(IID_IVideoFrameStep, reinterpret_cast<void **>(&step))))
        return FALSE;
    BOOL ok = FALSE;
    if (step->CanStep(0, nullptr) != S_FALSE) {
        g_dvd->mediaControl->Pause();
        g_dvd->SetResetOnStop(FALSE);
        g_dvd->playState = kDvdPaused;
        ok = SUCCEEDED(step->Step(1, nullptr));
    }
    step->Release();
    return ok;
}

KETREL_ENTRY BOOL BLF_CALL BLF_Prev(void)
{
    DvdEngine *e = Dvd();
    if (!e) return FALSE;
    HRESULT hr = e->control->PlayPrevChapter(DVD_CMD_FLAG_Flush, nullptr);
    return SUCCEEDED(hr) || hr == VFW_E_DVD_OPERATION_INHIBITED;
}

KETREL_ENTRY BOOL BLF_CALL BLF_Next(void)
{
    DvdEngine *e = Dvd();
    if (!e) return FALSE;
    IDvdCmd *cmd = nullptr;
    HRESULT hr = e->control->PlayNextChapter(DVD_CMD_FLAG_Flush, &cmd);
    if (hr == VFW_E_DVD_OPERATION_INHIBITED) return TRUE;
    return Waited(hr, cmd);
}

KETREL_ENTRY BOOL BLF_CALL BLF_Get_Media_Time(int *ms)
{
    DvdEngine *e = Dvd();
    if (!e || !Writable(ms, sizeof *ms) || e->domain != DVD_DOMAIN_Title) return FALSE;
    DVD_HMSF_TIMECODE t = {};
    ULONG flags = 0;
    if (FAILED(e->info->GetTotalTitleTime(&t, &flags))) return FALSE;
    *ms = t.bHours * 3600000 + t.bMinutes * 60000 + t.bSeconds * 1000;
    e->frameRateCode = flags;
    return TRUE;
}

KETREL_ENTRY BOOL BLF_CALL BLF_Set_Play_Position(int ms)
{
    DvdEngine *e = Dvd();
    int length = 0;
    if (!e || !e->mediaPosition || !BLF_Get_Media_Time(&length) || ms < 0 || ms > length)
        return FALSE;
    DVD_HMSF_TIMECODE t = {};
    t.bHours = BYTE(ms / 3600000);
    t.bMinutes = BYTE(ms % 3600000 / 60000);
    t.bSeconds = BYTE(ms % 60000 / 1000);
    t.bFrames = BYTE(e->frameRateCode);
    bool played = false;
    if (e->playState != kDvdPlaying && e->playState != kDvdScanning) {
        e->Play();
        played = true;
    }
    HRESULT hr = e->control->PlayAtTimeInTitle(ULONG(e->title), &t, DVD_CMD_FLAG_Flush, nullptr);
    if (played) e->PauseToggle();
    return SUCCEEDED(hr);
}

KETREL_ENTRY BOOL BLF_CALL BLF_Get_Play_Position(int *ms)
{
    if (!g_dvd || !Writable(ms, sizeof *ms) || !g_dvd->graphBuilt) return FALSE;
    *ms = g_dvd->currentTimeMs;
    return TRUE;
}

KETREL_ENTRY int BLF_CALL BLF_GetStatus(void)
{
    if (!g_dvd) return 0;
    switch (g_dvd->playState) {
    case kDvdStopped: return kBlfStatusStopped;
    case kDvdPlaying: return kBlfStatusRunning;
    case kDvdPaused: return kBlfStatusPaused;
    case kDvdScanning: return kBlfStatusScanning;
    default: return 0;
    }
}

KETREL_ENTRY BOOL BLF_CALL BLF_Can_Command(int)
{
    return FALSE;
}

KETREL_ENTRY BOOL BLF_CALL BLF_Get_Video_Size(int *width, int *height)
{
    if (!Writable(width, sizeof *width) || !Writable(height, sizeof *height)) return FALSE;
    *width = 0;
    *height = 0;
    return FALSE;
}

KETREL_ENTRY BOOL BLF_CALL BLF_GetFileTime(const char *path, int *ms)
{
    if (!path || !Writable(ms, sizeof *ms)) return FALSE;
    return LastGopTimeMs(path, ms);
}

KETREL_ENTRY BOOL BLF_CALL BLF_DeleteImage(void)
{
    if (!g_dvd) return FALSE;
    free(g_dvd->lastImage);
    g_dvd->lastImage = nullptr;
    return TRUE;
}

KETREL_ENTRY BOOL BLF_CALL BLF_GetImage(void **dib)
{
    if (!g_dvd || !g_dvd->basicVideo || !Writable(dib, sizeof *dib)) return FALSE;
    BLF_DeleteImage();
    long size = 0;
    if (FAILED(g_dvd->basicVideo->GetCurrentImage(&size, nullptr)) || size <= 0) return FALSE;
    void *buffer = malloc(size_t(size));
    if (!buffer) return FALSE;
    if (FAILED(g_dvd->basicVideo->GetCurrentImage(&size, static_cast<long *>(buffer)))) {
        free(buffer);
        return FALSE;
    }
    g_dvd->lastImage = buffer;
    *dib = buffer;
    return TRUE;
}

KETREL_ENTRY BOOL BLF_CALL BLF_GetVideoInputSource(int *input)
{
    if (!input) return FALSE;
    *input = 15;
    return TRUE;
}

KETREL_ENTRY BOOL BLF_CALL BLF_GetOverlayParam(int type, int *value)
{
    if (!g_dvd || !Writable(value, sizeof *value)) return FALSE;
    if (type == kBlfParamBrightness || type == kBlfParamHue || type == kBlfParamSaturation) {
        *value = 8;  // the engine keeps no picture values: the middle of the range
        return TRUE;
    }
    *value = 0;
    return FALSE;
}

KETREL_ENTRY BOOL BLF_CALL BLF_GetOverlayParamRange(int type, OverlayParamRange *out)
{
    if (!Writable(out, sizeof *out)) return FALSE;
    if (type == kBlfParamBrightness || type == kBlfParamHue || type == kBlfParamSaturation)
        *out = OverlayParamRange{1, 0, 16, 8};
    else
        *out = OverlayParamRange{0, 0, 0, 0};
    return TRUE;
}

KETREL_ENTRY BOOL BLF_CALL BLF_Get_Module_Info(int *caps)
{
    if (!Writable(caps, sizeof *caps)) return FALSE;
    *caps = g_dvd ? 0 : 0x280000;
    return TRUE;
}

KETREL_ENTRY BOOL BLF_CALL BLF_GetModuleName(char *buffer)
{
    if (!Writable(buffer, 11)) return FALSE;
    strcpy(buffer, "qpvdvd.dll");
    return TRUE;
}

KETREL_ENTRY BOOL BLF_CALL BLF_Eject(int driveLetter, int open)
{
    return EjectMedia(driveLetter, open);
}

KETREL_ENTRY BOOL BLF_CALL BLF_SetupDialog(HWND)
{
    return FALSE;
}

KETREL_ENTRY BOOL BLF_CALL BLF_GetVolume(int *volume)
{
    if (!Writable(volume, sizeof *volume)) return FALSE;
    return FALSE;
}

// One body for the names that answer 0.
extern "C" BOOL BLF_CALL KetrelNotAvailable(void)
{
    return FALSE;
}

// ---- Still capture and navigator choice -----------------------------------------------------

KETREL_ENTRY BOOL BLF_CALL DS_SetUseIvSCapFlag(int flags)
{
    if (!g_dvd) return FALSE;
    g_dvd->useIvSCap = DWORD(flags);
    return TRUE;
}

KETREL_ENTRY BOOL BLF_CALL DS_SetConfig_IvSCap(StillCaptureConfig config)
{
    if (!g_dvd) return FALSE;
    g_dvd->stillConfig = config;
    g_dvd->ApplyStillCapture();
    return TRUE;
}

KETREL_ENTRY BOOL BLF_CALL DVD_SetFlag_MsNavOnly(int flag)
{
    if (!g_dvd) return FALSE;
    g_dvd->msNavOnly = DWORD(flag);
    return TRUE;
}

KETREL_ENTRY BOOL BLF_CALL DVD_SetFlag_UseIvNav(int flag)
{
    if (!g_dvd) return FALSE;
    g_dvd->useIvNav = DWORD(flag);
    return TRUE;
}

// ---- DVD commands ---------------------------------------------------------------------------

KETREL_ENTRY BOOL BLF_CALL DVD_ShowRootMenu(void)
{
    return ShowMenu(DVD_MENU_Root);
}
KETREL_ENTRY BOOL BLF_CALL DVD_ShowTitleMenu(void)
{
    return ShowMenu(DVD_MENU_Title);
}
KETREL_ENTRY BOOL BLF_CALL DVD_ShowAngleMenu(void)
{
    return ShowMenu(DVD_MENU_Angle);
}
KETREL_ENTRY BOOL BLF_CALL DVD_ShowAudioMenu(void)
{
    return ShowMenu(DVD_MENU_Audio);
}
KETREL_ENTRY BOOL BLF_CALL DVD_ShowChapterMenu(void)
{
    return ShowMenu(DVD_MENU_Chapter);
}
KETREL_ENTRY BOOL BLF_CALL DVD_ShowSubpictureMenu(void)
{
    return ShowMenu(DVD_MENU_Subpicture);
}

KETREL_ENTRY BOOL BLF_CALL DVD_ResumeFromMenu(void)
{
    DvdEngine *e = g_dvd;
    if (!e || !e->inMenu || !e->control) return FALSE;
    IDvdCmd *cmd = nullptr;
    if (!Waited(e->control->Resume(DVD_CMD_FLAG_Flush, &cmd), cmd)) return FALSE;
    e->inMenu = false;
    return TRUE;
}

KETREL_ENTRY BOOL BLF_CALL DVD_ReturnFromSubmenu(void)
{
    DvdEngine *e = g_dvd;
    if (!e || !e->inMenu || !e->control) return FALSE;
    IDvdCmd *cmd = nullptr;
    if (!Waited(e->control->ReturnFromSubmenu(DVD_CMD_FLAG_Flush, &cmd), cmd)) return FALSE;
    e->inMenu = false;
    return TRUE;
}

KETREL_ENTRY BOOL BLF_CALL DVD_GetAngleMinMax(int *min, int *max)
{
    DvdEngine *e = Dvd();
    ULONG count = 0, current = 0;
    if (!e || FAILED(e->info->GetCurrentAngle(&count, &current))) return FALSE;
    WriteMinMax(min, 1, max, int(count));
    return TRUE;
}

KETREL_ENTRY BOOL BLF_CALL DVD_SetAngle(int angle)
{
    DvdEngine *e = Dvd();
    ULONG count = 0, current = 0;
    if (!e || FAILED(e->info->GetCurrentAngle(&count, &current)) || angle < 1 ||
        ULONG(angle) > count)
        return FALSE;
    IDvdCmd *cmd = nullptr;
    return Waited(e->control->SelectAngle(ULONG(angle), DVD_CMD_FLAG_Flush, &cmd), cmd);
}

KETREL_ENTRY BOOL BLF_CALL DVD_GetAngle(int *angle)
{
    DvdEngine *e = Dvd();
    ULONG count = 0, current = 0;
    if (!e || FAILED(e->info->GetCurrentAngle(&count, &current))) return FALSE;
    if (angle) *angle = int(current);
    return TRUE;
}

KETREL_ENTRY BOOL BLF_CALL DVD_GetChapterMinMaxInTitle(int title, int *min, int *max)
{
    DvdEngine *e = Dvd();
    if (!e || e->domain == DVD_DOMAIN_Stop) return FALSE;
    ULONG count = 0;
    if (FAILED(e->info->GetNumberOfChapters(ULONG(title ? title : e->title), &count))) return FALSE;
    WriteMinMax(min, 1, max, int(count));
    return TRUE;
}

KETREL_ENTRY BOOL BLF_CALL DVD_GetChapterMinMax(int *min, int *max)
{
    return DVD_GetChapterMinMaxInTitle(0, min, max);
}

KETREL_ENTRY BOOL BLF_CALL DVD_SetChapterInTitle(int title, int chapter)
{
    DvdEngine *e = Dvd();
    if (!e || e->domain == DVD_DOMAIN_Stop) return FALSE;
    ULONG t = ULONG(title ? title : e->title);
    ULONG count = 0;
    if (chapter < 1 || FAILED(e->info->GetNumberOfChapters(t, &count)) || ULONG(chapter) > count)
        return FALSE;
    IDvdCmd *cmd = nullptr;
    return Waited(e->control->PlayChapterInTitle(t, ULONG(chapter), DVD_CMD_FLAG_Flush, &cmd), cmd);
}

KETREL_ENTRY BOOL BLF_CALL DVD_SetChapter(int chapter)
{
    return DVD_SetChapterInTitle(0, chapter);
}
KETREL_ENTRY BOOL BLF_CALL DVD_SetTitle(int title)
{
    return DVD_SetChapterInTitle(title, 1);
}

KETREL_ENTRY BOOL BLF_CALL DVD_GetChapter(int *chapter)
{
    if (!g_dvd || !Writable(chapter, sizeof *chapter)) return FALSE;
    *chapter = g_dvd->chapter;
    return g_dvd->chapter != 0;
}

KETREL_ENTRY BOOL BLF_CALL DVD_GetTitle(int *title)
{
    if (!g_dvd || !Writable(title, sizeof *title)) return FALSE;
    *title = g_dvd->title;
    return g_dvd->title != 0;
}

KETREL_ENTRY BOOL BLF_CALL DVD_GetTitleMinMax(int *min, int *max)
{
    DvdEngine *e = Dvd();
    if (!e) return FALSE;
    int count = 0;
    HRESULT hr = S_OK;
    for (ULONG t = 1; t <= 99; ++t) {
        DVD_MenuAttributes menu;
        DVD_TitleAttributes attributes;
        hr = e->info->GetTitleAttributes(t, &menu, &attributes);
        if (FAILED(hr)) break;
        ++count;
    }
    WriteMinMax(min, 1, max, count);
    return hr == E_INVALIDARG;
}

KETREL_ENTRY BOOL BLF_CALL DVD_SaveBookmark(void)
{
    return FALSE;
}
KETREL_ENTRY BOOL BLF_CALL DVD_RestoreBookmark(void)
{
    return FALSE;
}

KETREL_ENTRY BOOL BLF_CALL DVD_SetDisplayMode(int mode)
{
    DvdEngine *e = Dvd();
    return e && SUCCEEDED(e->control->SelectVideoModePreference(ULONG(mode)));
}

KETREL_ENTRY BOOL BLF_CALL DVD_SetAudioStream(int stream)
{
    DvdEngine *e = Dvd();
    IDvdCmd *cmd = nullptr;
    return e && Waited(e->control->SelectAudioStream(ULONG(stream), DVD_CMD_FLAG_Flush, &cmd), cmd);
}

KETREL_ENTRY BOOL BLF_CALL DVD_GetAudioStream(int *stream)
{
    DvdEngine *e = Dvd();
    ULONG count = 0, current = 0;
    if (!e || !Writable(stream, sizeof *stream) ||
        FAILED(e->info->GetCurrentAudio(&count, &current)))
        return FALSE;
    *stream = int(current);
    return TRUE;
}

KETREL_ENTRY BOOL BLF_CALL DVD_GetAudioStreamMinMax(int *min, int *max)
{
    DvdEngine *e = Dvd();
    ULONG count = 0, current = 0;
    if (!e || FAILED(e->info->GetCurrentAudio(&count, &current))) return FALSE;
    WriteMinMax(min, 0, max, count ? int(count) - 1 : 0);
    return TRUE;
}

KETREL_ENTRY BOOL BLF_CALL DVD_SetSubpictureStream(int stream)
{
    DvdEngine *e = Dvd();
    if (!e) return FALSE;
    BOOL on = stream != 63;
    IDvdCmd *cmd = nullptr;
    HRESULT first, second;
    if (e->builtByHand) {
        // The Ivarel navigator takes the stream first, then the on/off state.
        first = e->control->SelectSubpictureStream(ULONG(stream), DVD_CMD_FLAG_Flush, nullptr);
        second = e->control->SetSubpictureState(on, DVD_CMD_FLAG_Flush, nullptr);
    } else {
        first = e->control->SetSubpictureState(on, DVD_CMD_FLAG_Flush, nullptr);
        second = e->control->SelectSubpictureStream(ULONG(stream), DVD_CMD_FLAG_Flush, &cmd);
        if (SUCCEEDED(second)) DvdEngine::Wait(cmd);
    }
    return SUCCEEDED(first) && SUCCEEDED(second);
}

KETREL_ENTRY BOOL BLF_CALL DVD_GetSubpictureStream(int *stream)
{
    DvdEngine *e = Dvd();
    ULONG count = 0, current = 0;
    BOOL disabled = FALSE;
    if (!e || !Writable(stream, sizeof *stream) ||
        FAILED(e->info->GetCurrentSubpicture(&count, &current, &disabled)))
        return FALSE;
    *stream = disabled ? 63 : int(current);
    return TRUE;
}

KETREL_ENTRY BOOL BLF_CALL DVD_GetSubpictureStreamMinMax(int *min, int *max)
{
    DvdEngine *e = Dvd();
    ULONG count = 0, current = 0;
    BOOL disabled = FALSE;
    if (!e || FAILED(e->info->GetCurrentSubpicture(&count, &current, &disabled))) return FALSE;
    WriteMinMax(min, 0, max, count ? int(count) - 1 : 0);
    return TRUE;
}

KETREL_ENTRY BOOL BLF_CALL DVD_GetAudioLanguage(int stream, char *buffer, int size)
{
    DvdEngine *e = Dvd();
    LCID lcid = 0;
    if (!e) return FALSE;
    HRESULT hr = e->info->GetAudioLanguage(ULONG(stream), &lcid);
    return LanguageName(hr, lcid, buffer, size);
}

KETREL_ENTRY BOOL BLF_CALL DVD_GetSubpictureLanguage(int stream, char *buffer, int size)
{
    DvdEngine *e = Dvd();
    LCID lcid = 0;
    if (!e) return FALSE;
    HRESULT hr = e->info->GetSubpictureLanguage(ULONG(stream), &lcid);
    return LanguageName(hr, lcid, buffer, size);
}

KETREL_ENTRY BOOL BLF_CALL DVD_GetDomain(int *domain)
{
    if (!g_dvd || !Writable(domain, sizeof *domain)) return FALSE;
    *domain = g_dvd->domain;
    return g_dvd->domain != 0;
}

KETREL_ENTRY BOOL BLF_CALL DVD_GetMenuId(int *id)
{
    if (!g_dvd || !Writable(id, sizeof *id)) return FALSE;
    *id = g_dvd->inMenu ? g_dvd->menuId : 0;
    return TRUE;
}

KETREL_ENTRY BOOL BLF_CALL DVD_GetCurrentUOPS(int *uops)
{
    DvdEngine *e = Dvd();
    if (!e || !e->graphBuilt || !Writable(uops, sizeof *uops)) return FALSE;
    ULONG value = 0;
    if (FAILED(e->info->GetCurrentUOPS(&value))) return FALSE;
    *uops = int(value);
    return TRUE;
}
