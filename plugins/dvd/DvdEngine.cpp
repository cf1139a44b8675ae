// The DVD engine: settings, the graph (system DVD graph builder or built by hand around the Ivarel
// navigator), play states, the subclassed renderer window and the navigator's events.
#include "DvdEngine.h"
#include "DvdTime.h"
#include "Ivarel.h"
#include "OverlayProbe.h"
#include "SettingsKey.h"
#include <cstdio>

DvdEngine *g_dvd = nullptr;
extern HINSTANCE g_ketrelModule;

namespace {

const CLSID CLSID_IvarelNavigator = {
    0xAABC1235, 0x776D, 0x11D2, {0x80, 0x10, 0x00, 0x10, 0x4B, 0x9B, 0x85, 0x92}};
const CLSID CLSID_IvarelStillCapture = {
    0xDB080360, 0x01B9, 0x11D4, {0x89, 0x8C, 0x00, 0xA0, 0xCC, 0x52, 0x11, 0xEF}};
const CLSID CLSID_IvarelVideoDecoder = {
    0x0246CA20, 0x776D, 0x11D2, {0x80, 0x10, 0x00, 0x10, 0x4B, 0x9B, 0x85, 0x92}};
const CLSID CLSID_IvarelAudioDecoder = {
    0x7E2E0DC1, 0x31FD, 0x11D2, {0x9C, 0x21, 0x00, 0x10, 0x4B, 0x38, 0x01, 0xF6}};
// Pirel's decoders and renderers, used when the Ivarel decoders are not installed.
const CLSID CLSID_PirelVideoDecoder = {
    0x2ba3a850, 0x27e5, 0x11d4, {0xb4, 0xa2, 0x00, 0xa0, 0xc9, 0xb3, 0x22, 0x66}};
const CLSID CLSID_PirelAudioDecoder = {
    0x968f30f0, 0x15d0, 0x11d4, {0xb4, 0x90, 0x00, 0xa0, 0xc9, 0xb3, 0x22, 0x66}};
const CLSID CLSID_PirelVideoRenderer = {
    0x8608f5e0, 0x313e, 0x11d4, {0xb4, 0xab, 0x00, 0xa0, 0xc9, 0xb3, 0x22, 0x66}};
const CLSID CLSID_PirelAudioRenderer = {
    0x90b0ef80, 0x1be7, 0x11d4, {0xb4, 0x99, 0x00, 0xa0, 0xc9, 0xb3, 0x22, 0x66}};

enum FilterSlot { kNav, kStill, kLine21, kMixer, kVDec, kADec, kVRend, kARend };

// Whether the Ivarel navigator is registered: looked up once per process.
int g_ivNavPresent = -1;

template <class T> void SafeRelease(T *&p)
{
    if (p) {
        p->Release();
        p = nullptr;
    }
}

// The pin of a filter by direction and index among all its pins of that direction.
IPin *PinAt(IBaseFilter *filter, int direction, int index, bool unconnectedOnly)
{
    if (!filter) return nullptr;
    IPin *pin = nullptr;
    PinQuery q;
    q.filter = filter;
    q.direction = direction;
    q.connection = unconnectedOnly ? 1 : -1;
    q.index = index;
    q.out = &pin;
    FindFilterPin(q);
    return pin;
}

// Connects when both pins exist; a navigator or decoder without the pin leaves that branch out.
void ConnectPins(IGraphBuilder *graph, IPin *out, IPin *in)
{
    if (out && in) graph->Connect(out, in);
    if (out) out->Release();
    if (in) in->Release();
}

}  // namespace

DvdEngine::DvdEngine()
{
    SettingsKey dvd(4, "DVD");
    dvd.GetString("DriveLetter", "Q:", driveLetter);
    skipFirstPlay = dvd.GetDword("SkipFirstPlay", 0);
    graphEdit = dvd.GetDword("GraphEdit", 0);
    useIvNav = dvd.GetDword("UseIvNav", 1);
    SettingsKey ds(4, "DS");
    useIvSCap = ds.GetDword("UseIvSCap", 0);
    everyMode = ds.GetDword("EveryMode", 0);
    stillConfig.deinterlace = int32_t(ds.GetDword("Deinterlace", 0));
    stillConfig.noiseReduction = int32_t(ds.GetDword("NoiseReduction", 0));
    stillConfig.blanking = int32_t(ds.GetDword("Blanking", 0));
    stillConfig.transform = int32_t(ds.GetDword("Transform", 0));
    stillConfig.inplace = int32_t(ds.GetDword("Inplace", 1));
    stillConfig.tempRef = int32_t(ds.GetDword("TempRef", 0));
    stillConfig.scaling = int32_t(ds.GetDword("Scaling", 0));
}

DvdEngine::~DvdEngine()
{
    rot.Remove();
    if (mediaControl) {
        OAFilterState state = State_Stopped;
        mediaControl->GetState(100, &state);
        if (state != State_Stopped) Stop();
    }
    Detach();
    ReleaseAll();
    graphBuilt = false;
    playState = kDvdNoGraph;
    free(lastImage);
}

void DvdEngine::ErrorBox(UINT id, const char *caption)
{
    char text[512] = "", title[128] = "";
    LoadStringA(g_ketrelModule, id, text, sizeof text);
    if (!caption) {
        LoadStringA(g_ketrelModule, 99, title, sizeof title);
        caption = title;
    }
    MessageBoxA(rendererWindow, text, caption, MB_OK | MB_ICONEXCLAMATION);
}

void DvdEngine::ReleaseAll()
{
    if (mediaEvent) mediaEvent->SetNotifyWindow(0, 0, 0);
    SafeRelease(info);
    SafeRelease(control);
    SafeRelease(mediaEvent);
    SafeRelease(mediaPosition);
    SafeRelease(basicVideo);
    SafeRelease(videoWindow);
    SafeRelease(mediaControl);
    for (IBaseFilter *&f : filters) SafeRelease(f);
    SafeRelease(graph);
    SafeRelease(dvdBuilder);
    builtByHand = false;
}

bool DvdEngine::BuildGraph()
{
    if (g_ivNavPresent < 0) {
        IBaseFilter *found = nullptr;
        g_ivNavPresent =
            FindFilterByFriendlyName(CLSID_LegacyAmFilterCategory, "Ivarel Navigator", &found) ? 1
                                                                                               : 0;
        SafeRelease(found);
    }
    if (!g_ivNavPresent) useIvNav = 0;
    bool ok = useIvNav && !msNavOnly ? BuildByHand() : BuildWithDvdGraphBuilder();
    if (!ok) return false;
    control->SelectDefaultSubpictureLanguage(GetUserDefaultLCID(), DVD_SP_EXT_NotSpecified);
    control->SelectDefaultAudioLanguage(GetUserDefaultLCID(), DVD_AUD_EXT_NotSpecified);
    if (graphEdit) {
        rot.Remove();
        if (!rot.Add(graph)) rot.Remove();
    }
    graphBuilt = true;
    return true;
}

bool DvdEngine::BuildWithDvdGraphBuilder()
{
    playState = kDvdNoGraph;
    if (FAILED(CoCreateInstance(CLSID_DvdGraphBuilder, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IDvdGraphBuilder, reinterpret_cast<void **>(&dvdBuilder)))) {
        ErrorBox(20);
        return false;
    }
    wchar_t volume[260];
    MultiByteToWideChar(CP_ACP, 0, driveLetter, -1, volume, 260);
    AM_DVD_RENDERSTATUS status = {};
    HRESULT hr = dvdBuilder->RenderDvdVideoVolume(volume, AM_DVD_HWDEC_PREFER, &status);
    if (FAILED(hr)) {
        if (hr == VFW_E_DVD_DECNOTENOUGH) {
            ErrorBox(17);
        } else {
            char text[101] = "", caption[128] = "";
            FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, DWORD(hr), 0, text, sizeof text,
                           nullptr);
            LoadStringA(g_ketrelModule, 99, caption, sizeof caption);
            MessageBoxA(nullptr, text, caption, MB_OK);
        }
        ReleaseAll();
        return false;
    }
    bool ok =
        SUCCEEDED(dvdBuilder->GetDvdInterface(IID_IDvdInfo2, reinterpret_cast<void **>(&info))) &&
        SUCCEEDED(
            dvdBuilder->GetDvdInterface(IID_IDvdControl2, reinterpret_cast<void **>(&control))) &&
        SUCCEEDED(dvdBuilder->GetFiltergraph(&graph)) &&
        SUCCEEDED(
            graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void **>(&mediaControl))) &&
        SUCCEEDED(
            graph->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void **>(&mediaEvent))) &&
        SUCCEEDED(dvdBuilder->GetDvdInterface(IID_IVideoWindow,
                                              reinterpret_cast<void **>(&videoWindow))) &&
        SUCCEEDED(
            graph->QueryInterface(IID_IMediaPosition, reinterpret_cast<void **>(&mediaPosition)));
    if (!ok) {
        ReleaseAll();
        ErrorBox(20);
        return false;
    }
    graph->QueryInterface(IID_IBasicVideo, reinterpret_cast<void **>(&basicVideo));
    playState = kDvdStopped;
    return true;
}

bool DvdEngine::BuildByHand()
{
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                reinterpret_cast<void **>(&graph)))) {
        ErrorBox(20);
        return false;
    }
    builtByHand = true;
    struct Wanted {
        FilterSlot slot;
        const CLSID *clsid;
        const CLSID *fallback;  // Pirel's filter for the same place
        const wchar_t *name;
        bool optional;  // the line-21 decoder and overlay mixer may be missing
    } wanted[] = {
        {kNav, &CLSID_IvarelNavigator, nullptr, L"Ivarel Navigator", false},
        {kStill, &CLSID_IvarelStillCapture, nullptr, L"Ivarel Still Capture", false},
        {kLine21, &CLSID_Line21Decoder, nullptr, L"Line 21 Decoder", true},
        {kMixer, &CLSID_OverlayMixer, nullptr, L"Overlay Mixer", true},
        {kVDec, &CLSID_IvarelVideoDecoder, &CLSID_PirelVideoDecoder, L"Ivarel Video Decoder",
         false},
        {kADec, &CLSID_IvarelAudioDecoder, &CLSID_PirelAudioDecoder, L"Ivarel Audio Decoder",
         false},
        {kVRend, &CLSID_VideoRenderer, &CLSID_PirelVideoRenderer, L"Video Renderer", false},
        {kARend, &CLSID_DSoundRender, &CLSID_PirelAudioRenderer, L"Default DirectSound Device",
         false},
    };
    for (const Wanted &w : wanted) {
        if (w.slot == kStill && !(everyMode && (useIvSCap & 0x10))) continue;
        HRESULT hr = AddFilterByClsid(graph, *w.clsid, &filters[w.slot], w.name);
        if (FAILED(hr) && w.slot == kNav) {
            // A navigator registered under that name with a class id of its own.
            IBaseFilter *found = nullptr;
            if (FindFilterByFriendlyName(CLSID_LegacyAmFilterCategory, "Ivarel Navigator",
                                         &found)) {
                hr = graph->AddFilter(found, w.name);
                if (SUCCEEDED(hr))
                    filters[kNav] = found;
                else
                    found->Release();
            }
        }
        if (FAILED(hr) && w.fallback)
            hr = AddFilterByClsid(graph, *w.fallback, &filters[w.slot], w.name);
        if (FAILED(hr) && !w.optional) {
            ReleaseAll();
            ErrorBox(20);
            return false;
        }
    }
    ApplyStillCapture();

    IBaseFilter **f = filters;
    ConnectPins(graph, PinAt(f[kNav], 1, 0, false), PinAt(f[kVDec], 0, 0, false));
    ConnectPins(graph, PinAt(f[kNav], 1, 2, false), PinAt(f[kVDec], 0, 1, false));
    // The picture goes through the still-capture filter and the mixer when they are there.
    IBaseFilter *videoSink = f[kMixer] ? f[kMixer] : f[kVRend];
    if (f[kStill]) {
        ConnectPins(graph, PinAt(f[kVDec], 1, 0, false), PinAt(f[kStill], 0, 0, true));
        ConnectPins(graph, PinAt(f[kStill], 1, 0, true), PinAt(videoSink, 0, 0, true));
    } else {
        ConnectPins(graph, PinAt(f[kVDec], 1, 0, false), PinAt(videoSink, 0, 0, true));
    }
    if (f[kMixer]) ConnectPins(graph, PinAt(f[kMixer], 1, 0, true), PinAt(f[kVRend], 0, 0, true));
    // The system's renderer may refuse the decoder's packed YUV pictures: Pirel's takes them.
    if (IPin *idle = PinAt(f[kVRend], 0, 0, true)) {
        idle->Release();
        IPin *picture = PinAt(f[kMixer] ? f[kMixer] : f[kStill] ? f[kStill] : f[kVDec], 1, 0, true);
        if (picture) {
            graph->RemoveFilter(f[kVRend]);
            SafeRelease(f[kVRend]);
            if (SUCCEEDED(AddFilterByClsid(graph, CLSID_PirelVideoRenderer, &f[kVRend],
                                           L"Video Renderer")))
                ConnectPins(graph, picture, PinAt(f[kVRend], 0, 0, true));
            else
                picture->Release();
        }
    }
    if (f[kLine21]) {
        ConnectPins(graph, PinAt(f[kVDec], 1, 1, false), PinAt(f[kLine21], 0, 0, true));
        if (f[kMixer])
            ConnectPins(graph, PinAt(f[kLine21], 1, 0, true), PinAt(f[kMixer], 0, 0, true));
    }
    if (f[kMixer]) ConnectPins(graph, PinAt(f[kVDec], 1, 0, true), PinAt(f[kMixer], 0, 0, true));
    ConnectPins(graph, PinAt(f[kNav], 1, 1, false), PinAt(f[kADec], 0, 0, true));
    ConnectPins(graph, PinAt(f[kADec], 1, 0, true), PinAt(f[kARend], 0, 0, true));

    bool ok =
        SUCCEEDED(
            graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void **>(&mediaControl))) &&
        SUCCEEDED(
            graph->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void **>(&mediaEvent))) &&
        SUCCEEDED(
            graph->QueryInterface(IID_IMediaPosition, reinterpret_cast<void **>(&mediaPosition))) &&
        SUCCEEDED(graph->QueryInterface(IID_IBasicVideo, reinterpret_cast<void **>(&basicVideo))) &&
        SUCCEEDED(
            graph->QueryInterface(IID_IVideoWindow, reinterpret_cast<void **>(&videoWindow))) &&
        SUCCEEDED(f[kNav]->QueryInterface(IID_IDvdInfo2, reinterpret_cast<void **>(&info))) &&
        SUCCEEDED(f[kNav]->QueryInterface(IID_IDvdControl2, reinterpret_cast<void **>(&control)));
    if (!ok) {
        ReleaseAll();
        ErrorBox(20);
        return false;
    }
    wchar_t volume[260];
    MultiByteToWideChar(CP_ACP, 0, driveLetter, -1, volume, 260);
    control->SetDVDDirectory(volume);
    control->SetOption(DVD_ResetOnStop, TRUE);
    playState = kDvdStopped;
    return true;
}

void DvdEngine::ApplyStillCapture()
{
    if (!filters[kStill]) return;
    IvSCapConfig config;
    if (!config.Attach(filters[kStill])) return;
    config.Apply(stillConfig);
}

BOOL DvdEngine::Play()
{
    if (!EnsureGraph()) return FALSE;
    switch (playState) {
    case kDvdStopped: {
        HRESULT run = mediaControl->Run();
        Sleep(1500);
        control->PlayForwards(1.0, DVD_CMD_FLAG_Flush | DVD_CMD_FLAG_Block, nullptr);
        DVD_DOMAIN d = DVD_DOMAIN_Stop;
        info->GetCurrentDomain(&d);
        if (SUCCEEDED(run) && d != DVD_DOMAIN_Stop) {
            SetResetOnStop(FALSE);
            playState = kDvdPlaying;
            return TRUE;
        }
        Stop();
        SetResetOnStop(TRUE);
        playState = kDvdStopped;
        return FALSE;
    }
    case kDvdPlaying: {
        DVD_DOMAIN d = DVD_DOMAIN_Stop;
        info->GetCurrentDomain(&d);
        if (d == DVD_DOMAIN_Stop) {
            SetResetOnStop(TRUE);
            playState = kDvdStopped;
            return FALSE;
        }
        if (still) {
            HRESULT hr = control->StillOff();
            if (SUCCEEDED(hr)) still = false;
            return SUCCEEDED(hr);
        }
        return TRUE;
    }
    case kDvdPaused:
    case kDvdScanning: {
        HRESULT hr = control->PlayForwards(1.0, DVD_CMD_FLAG_Flush | DVD_CMD_FLAG_Block, nullptr);
        if (playState == kDvdPaused && SUCCEEDED(hr)) hr = mediaControl->Run();
        if (FAILED(hr)) return FALSE;
        SetResetOnStop(FALSE);
        playState = kDvdPlaying;
        return TRUE;
    }
    default: return FALSE;
    }
}

BOOL DvdEngine::Stop()
{
    if (!control || !mediaControl) return FALSE;
    control->PlayForwards(1.0, DVD_CMD_FLAG_Flush | DVD_CMD_FLAG_Block, nullptr);
    control->Stop();
    SetResetOnStop(TRUE);
    if (FAILED(mediaControl->Stop())) return FALSE;
    playState = kDvdStopped;
    return TRUE;
}

BOOL DvdEngine::PauseToggle()
{
    if (!mediaControl) return FALSE;
    if (playState == kDvdPaused) {
        mediaControl->Run();
        playState = kDvdPlaying;
    } else {
        mediaControl->Pause();
        playState = kDvdPaused;
    }
    SetResetOnStop(FALSE);
    return TRUE;
}

BOOL DvdEngine::Scan(int speed, bool forward)
{
    if (!EnsureGraph()) return FALSE;
    scanSpeed = speed;
    if (playState != kDvdPlaying && playState != kDvdScanning) {
        mediaControl->Run();
        playState = kDvdPlaying;
    }
    HRESULT hr = forward ? control->PlayForwards(speed, DVD_CMD_FLAG_Flush, nullptr)
                         : control->PlayBackwards(speed, DVD_CMD_FLAG_Flush, nullptr);
    if (FAILED(hr)) return FALSE;
    playState = kDvdScanning;
    return TRUE;
}

BOOL DvdEngine::Attach(HWND parent, int left, int top, int right, int bottom)
{
    if (!EnsureGraph() || !videoWindow) return FALSE;
    Detach();
    videoWindow->put_Owner(reinterpret_cast<OAHWND>(parent));
    videoWindow->put_WindowStyle(WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
    videoWindow->put_WindowStyleEx(0);
    videoWindow->SetWindowPosition(left, top, right - left, bottom - top);
    videoWindow->put_AutoShow(OAFALSE);
    rendererWindow = GetWindow(parent, GW_CHILD);
    if (!rendererWindow) return FALSE;
    WNDCLASSA wc = {};
    wc.lpfnWndProc = EventProc;
    wc.hInstance = g_ketrelModule;
    wc.lpszClassName = kDvdEventClass;
    RegisterClassA(&wc);  // fails harmlessly when registered already
    eventWindow = CreateWindowExA(0, wc.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  g_ketrelModule, nullptr);
    oldProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(rendererWindow, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(RendererProc)));
    mediaEvent->SetNotifyWindow(reinterpret_cast<OAHWND>(rendererWindow), kDvdGraphEvent, 0);
    return TRUE;
}

void DvdEngine::Detach()
{
    if (rendererWindow && oldProc && IsWindow(rendererWindow))
        SetWindowLongPtrA(rendererWindow, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(oldProc));
    if (mediaEvent) mediaEvent->SetNotifyWindow(0, 0, 0);
    if (eventWindow) DestroyWindow(eventWindow);
    eventWindow = nullptr;
    rendererWindow = nullptr;
    oldProc = nullptr;
}

void DvdEngine::Abandon()
{
    if (rendererWindow && oldProc && IsWindow(rendererWindow))
        SetWindowLongPtrA(rendererWindow, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(oldProc));
    if (eventWindow) DestroyWindow(eventWindow);
    eventWindow = nullptr;
    rendererWindow = nullptr;
    oldProc = nullptr;
}

LRESULT CALLBACK DvdEngine::EventProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == kDvdGraphEvent) {
        if (g_dvd && g_dvd->eventWindow == hwnd) g_dvd->HandleGraphEvents();
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
}

LRESULT CALLBACK DvdEngine::RendererProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    DvdEngine *e = g_dvd;
    WNDPROC old = e && e->rendererWindow == hwnd ? e->oldProc : nullptr;
    if (!old) return DefWindowProcA(hwnd, msg, wp, lp);
    switch (msg) {
    case WM_KEYUP: {
        HRESULT hr = S_OK;
        if (!e->control) return 1;
        switch (wp) {
        case VK_RETURN: hr = e->control->ActivateButton(); break;
        case VK_LEFT: hr = e->control->SelectRelativeButton(DVD_Relative_Left); break;
        case VK_UP: hr = e->control->SelectRelativeButton(DVD_Relative_Upper); break;
        case VK_RIGHT: hr = e->control->SelectRelativeButton(DVD_Relative_Right); break;
        case VK_DOWN: hr = e->control->SelectRelativeButton(DVD_Relative_Lower); break;
        default: return 1;
        }
        return FAILED(hr) ? 1 : 0;
    }
    case WM_MOUSEMOVE:
        if (e->control) {
            POINT pt = {short(LOWORD(lp)), short(HIWORD(lp))};
            HRESULT hr = e->control->SelectAtPosition(pt);
            SetCursor(LoadCursor(nullptr, SUCCEEDED(hr) ? IDC_HAND : IDC_ARROW));
        }
        break;
    case WM_LBUTTONDOWN:
        if (e->control) {
            POINT pt = {short(LOWORD(lp)), short(HIWORD(lp))};
            e->control->ActivateAtPosition(pt);
        }
        break;
    case kDvdGraphEvent:
        if (e->eventWindow && GetWindowThreadProcessId(hwnd, nullptr) !=
                                  GetWindowThreadProcessId(e->eventWindow, nullptr))
            PostMessageA(e->eventWindow, kDvdGraphEvent, wp, lp);
        else
            e->HandleGraphEvents();
        return 0;
    default: break;
    }
    return CallWindowProcA(old, hwnd, msg, wp, lp);
}

void DvdEngine::HandleGraphEvents()
{
    if (!mediaEvent || handlingEvents) return;
    handlingEvents = true;
    long code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    while (mediaEvent && SUCCEEDED(mediaEvent->GetEvent(&code, &p1, &p2, 10))) {
        switch (code) {
        case EC_DVD_DOMAIN_CHANGE:
            domain = int(p1);
            switch (p1) {
            case DVD_DOMAIN_FirstPlay:
                firstPlaySeen = true;
                if (videoWindow) videoWindow->put_Visible(OATRUE);
                break;
            case DVD_DOMAIN_Title:
                inMenu = false;
                if (videoWindow) videoWindow->put_Visible(OATRUE);
                break;
            case DVD_DOMAIN_Stop: {
                // An event of a stop already left behind (the host played again before the
                // event came) must not stop the new playback.
                DVD_DOMAIN now = DVD_DOMAIN_Stop;
                if (info && SUCCEEDED(info->GetCurrentDomain(&now)) && now != DVD_DOMAIN_Stop)
                    break;
                Stop();
                if (videoWindow) videoWindow->put_Visible(OAFALSE);
                break;
            }
            case DVD_DOMAIN_VideoManagerMenu:
            case DVD_DOMAIN_VideoTitleSetMenu:
                inMenu = true;
                if (videoWindow) videoWindow->put_Visible(OATRUE);
                if (firstPlaySeen) {
                    if (skipFirstPlay && control) {
                        IDvdCmd *cmd = nullptr;
                        if (SUCCEEDED(control->Resume(DVD_CMD_FLAG_Flush, &cmd))) Wait(cmd);
                    }
                    firstPlaySeen = false;
                }
                break;
            default:
                if (videoWindow) videoWindow->put_Visible(OAFALSE);
                break;
            }
            break;
        case EC_DVD_TITLE_CHANGE: title = int(p1); break;
        case EC_DVD_CHAPTER_START: chapter = int(p1); break;
        case EC_DVD_VALID_UOPS_CHANGE: validUops = ~ULONG(p1); break;
        case EC_DVD_STILL_ON:
            if (p1 == 1) still = true;
            break;
        case EC_DVD_STILL_OFF: still = false; break;
        case EC_DVD_CURRENT_TIME: currentTimeMs = BcdTimeToMs(uint32_t(p1)); break;
        case EC_DVD_ERROR:
            switch (p1) {
            case 1:
            case 3:
            case 4:
            case 5:
            case 7:
            case 8:
                ErrorBox(UINT(p1));
                if (mediaControl) mediaControl->Stop();
                break;
            default: break;
            }
            break;
        case EC_DVD_WARNING:
            if (p1 >= 4 && p1 <= 6) ErrorBox(UINT(p1 + 10), "Warning");
            break;
        case EC_DVD_NO_FP_PGC:
            if (control) control->PlayTitle(1, DVD_CMD_FLAG_None, nullptr);
            break;
        case EC_DVD_PLAYBACK_RATE_CHANGE:
            if (p1 == 10000 && mediaControl) {
                OAFilterState state = State_Stopped;
                mediaControl->GetState(100, &state);
                if (state == State_Stopped) {
                    SetResetOnStop(TRUE);
                    playState = kDvdStopped;
                } else if (state == State_Paused) {
                    SetResetOnStop(FALSE);
                    playState = kDvdPaused;
                } else if (playState != kDvdStopped) {
                    SetResetOnStop(FALSE);
                    playState = kDvdPlaying;
                }
            }
            break;
        case EC_DVD_PLAYBACK_STOPPED:
            if (mediaControl) mediaControl->Stop();
            break;
        case EC_DVD_DISC_EJECTED: Stop(); break;
        case EC_DVD_DISC_INSERTED: Play(); break;
        default: break;
        }
        if (mediaEvent) mediaEvent->FreeEventParams(code, p1, p2);
    }
    handlingEvents = false;
}
