/*
 * Records from capture devices on one DirectShow graph, which is rebuilt as a monitor, a file
 * recording or a time-shift recording. InitCapFilters makes the graph and the device filters;
 * these stay, while Teardown removes what a build put behind them. StartCapture stops the monitor,
 * builds the recording and runs it; StopCapture reports the figures and goes back to the monitor.
 * A hidden status window brings the timer and the graph's events to the engine, and either may end
 * a recording. The flags previewBuilt_, captureBuilt_, previewRunning_ and capturing_ tell which
 * stage the graph is in and guard the steps.
 */
#include "RecorderEngine.h"
#include <vector>
#include "CaptureReport.h"
#include "CaptureFileWriter.h"
#include "FileGraph.h"
#include "PathText.h"
#include "MediaType.h"
#include "QPvUtilLibrary.h"
#include "SettingsKey.h"
#include "TipText.h"
#include <mmsystem.h>
#include <mmreg.h>
#include <amvideo.h>
#include <dvdmedia.h>
#include <evcode.h>
#include <uuids.h>
#include <vfwmsgs.h>
#include <cstdio>
#include <cstring>
#include <cwchar>

namespace {

// The still-picture renderer of the monitor graph ("Quorvex Still Capture").
const CLSID kQuorvexStillCapture = {
    0x517d7447, 0x3fb5, 0x4f5f, {0xac, 0x9d, 0x50, 0x30, 0x57, 0x8b, 0xfa, 0x00}};
const CLSID kIvarelMultiplexer = {
    0x317DDB63, 0x870E, 0x11D3, {0x9C, 0x32, 0x00, 0x10, 0x4B, 0x38, 0x01, 0xF7}};
// InsertStillChain puts this filter between the video device and a Smart Tee.
const CLSID kIvarelStillCapture = {
    0xDB080360, 0x01B9, 0x11D4, {0x89, 0x8C, 0x00, 0xA0, 0xCC, 0x52, 0x11, 0xEF}};

const CLSID kIvarelVideoDecoderId = {
    0x0246CA20, 0x776D, 0x11D2, {0x80, 0x10, 0x00, 0x10, 0x4B, 0x9B, 0x85, 0x92}};
const CLSID kIvarelAudioDecoderId = {
    0x7E2E0DC1, 0x31FD, 0x11D2, {0x9C, 0x21, 0x00, 0x10, 0x4B, 0x38, 0x01, 0xF6}};
const CLSID kIvarelDemultiplexerId = {
    0x317DDB73, 0x870E, 0x11D3, {0x9C, 0x32, 0x00, 0x10, 0x4B, 0x38, 0x01, 0xF7}};
const CLSID kIvarelTimeShiftId = {
    0x1D349B41, 0x9B67, 0x11D3, {0xB7, 0x18, 0x00, 0xA0, 0xCC, 0x50, 0x2E, 0x02}};
// Takes the place of the video renderer in time shift when showInTs is off, so that the video
// decoder still has something to connect to.
const CLSID kNullRendererId = {
    0xC1F400A4, 0x3F08, 0x11D3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};

// The graph posts this to the status window when events are waiting; OnGraphEvent then reads them.
const UINT kGraphEventMessage = WM_USER + 1;
// String table ids of the on-screen texts.
const UINT kTextAudioFormatChanged = 32824, kTextAudioProblem = 32825, kTextNoRecordingPicture = 32841,
           kTextNoMonitorPicture = 32843;
const UINT_PTR kProgressTimer = 102;
const char kStatusClass[] = "OstrelCaptureStatus";

// Takes the pointer by reference and clears it, so that Teardown and ReleaseFilters can run again,
// or over a half-made graph, without releasing anything twice.
template <typename T> void SafeRelease(T *&p)
{
    if (p) {
        p->Release();
        p = nullptr;
    }
}

// Asks for the system's language, not the user's. StopCapture passes the answer to SummaryText.
bool JapaneseSystem()
{
    return PRIMARYLANGID(GetSystemDefaultLangID()) == LANG_JAPANESE;
}

// A name cut to fit bytes (its terminator included), never inside a double-byte character.
void CutName(char *name, size_t bytes)
{
    size_t n = 0;
    while (name[n]) {
        // A lead byte with nothing after it counts as one byte, so the walk cannot step over the
        // terminator.
        size_t step = IsDBCSLeadByte(static_cast<BYTE>(name[n])) && name[n + 1] ? 2 : 1;
        // With bytes = 80 the cut falls where the next step would reach 80, so at most 79 bytes
        // stay. A double-byte character starting at 78 would end at 80 and is dropped whole.
        if (n + step >= bytes) break;
        n += step;
    }
    name[n] = 0;
}

// The device of a category whose whole friendly name equals want (case-insensitive), else the
// first one that skip() lets through; *name gets the chosen device's name. With nameBytes the
// names are read into that many bytes (longer ones are cut).
template <typename Skip>
IBaseFilter *ChooseDevice(const GUID &category, const char *want, char *name, Skip skip,
                          size_t nameBytes = 260)
{
    ICreateDevEnum *devices = nullptr;
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                                IID_ICreateDevEnum, reinterpret_cast<void **>(&devices))))
        return nullptr;
    IBaseFilter *chosen = nullptr;
    // The first pass takes only a device of the wanted name, the second any device that skip()
    // lets through. Each pass needs an enumerator of its own, as the first one has been read to
    // its end.
    for (int pass = 0; pass < 2 && !chosen; ++pass) {
        IEnumMoniker *e = nullptr;
        // An empty category answers S_FALSE and gives no enumerator, which a SUCCEEDED test would
        // let pass.
        if (devices->CreateClassEnumerator(category, &e, 0) != S_OK || !e) break;
        IMoniker *m = nullptr;
        while (!chosen && e->Next(1, &m, nullptr) == S_OK) {
            char friendly[260] = {};
            IPropertyBag *bag = nullptr;
            if (SUCCEEDED(m->BindToStorage(nullptr, nullptr, IID_IPropertyBag,
                                           reinterpret_cast<void **>(&bag)))) {
                VARIANT v;
                VariantInit(&v);
                if (SUCCEEDED(bag->Read(L"FriendlyName", &v, nullptr)) && v.vt == VT_BSTR)
                    WideCharToMultiByte(CP_ACP, 0, v.bstrVal, -1, friendly, sizeof friendly - 1,
                                        nullptr, nullptr);
                VariantClear(&v);
                bag->Release();
                // Cut before skip() and the comparison see it, so a long name has to be wanted in
                // its cut form to match.
                CutName(friendly, nameBytes);
            }
            bool take = !skip(friendly) && (pass == 1 || lstrcmpiA(friendly, want) == 0);
            // A device that cannot be bound leaves chosen null and the search goes on with the
            // next one. The name is written only for the device really taken, into a buffer that
            // must hold 260 bytes.
            if (take && SUCCEEDED(m->BindToObject(nullptr, nullptr, IID_IBaseFilter,
                                                  reinterpret_cast<void **>(&chosen))))
                snprintf(name, 260, "%s", friendly);
            m->Release();
        }
        e->Release();
    }
    devices->Release();
    // The caller owns the reference to the filter. Null means that no device passed skip() and
    // could be bound.
    return chosen;
}

// Here skip() refuses every name but the exact one, case included, so the second pass cannot fall
// back on some other compressor. An empty name means that no compressor is wanted.
IBaseFilter *CompressorByName(const GUID &category, const char *want)
{
    if (!want[0]) return nullptr;
    char name[260];
    IBaseFilter *f =
        ChooseDevice(category, want, name, [&](const char *n) { return strcmp(n, want) != 0; });
    return f;
}

// The engine pointer is stored after the window has been created, so messages sent during creation
// find none and go to the default procedure.
LRESULT CALLBACK StatusProc(HWND window, UINT message, WPARAM wp, LPARAM lp)
{
    RecorderEngine *engine =
        reinterpret_cast<RecorderEngine *>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (engine && message == WM_TIMER && wp == kProgressTimer) {
        engine->OnTimer();
        return 0;
    }
    if (engine && message == kGraphEventMessage) {
        engine->OnGraphEvent();
        return 0;
    }
    return DefWindowProcA(window, message, wp, lp);
}

// Turns text in the system's ANSI code page, in which this class keeps its names and paths, into
// the wide strings that the graph's methods take.
std::wstring Wide(const char *s)
{
    wchar_t w[MAX_PATH] = {};
    MultiByteToWideChar(CP_ACP, 0, s, -1, w, MAX_PATH);
    return w;
}

// The first filter of the graph that is a Smart Tee and its output pin of that name.
IPin *SmartTeeOutput(IGraphBuilder *graph, const wchar_t *pinName)
{
    // Null when there is no graph, no Smart Tee or no pin of that name. FindPin hands over a
    // reference, so the caller releases the pin.
    IEnumFilters *e = nullptr;
    if (!graph || FAILED(graph->EnumFilters(&e))) return nullptr;
    IBaseFilter *f = nullptr;
    IPin *found = nullptr;
    while (!found && e->Next(1, &f, nullptr) == S_OK) {
        CLSID clsid;
        if (SUCCEEDED(f->GetClassID(&clsid)) && clsid == CLSID_SmartTee)
            f->FindPin(pinName, &found);
        f->Release();
    }
    e->Release();
    return found;
}

}  // namespace

RecorderEngine::RecorderEngine(HWND host, int type) : host_(host), type_(type) {}

RecorderEngine::~RecorderEngine()
{
    Terminate();
}

bool RecorderEngine::CreateStatusWindow()
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = StatusProc;
    // The module is looked up by the address of StatusProc, so the window class belongs to the
    // plug-in and not to the host program. The reference count is left alone, so nothing has to be
    // freed later.
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&StatusProc), &wc.hInstance);
    wc.lpszClassName = kStatusClass;
    RegisterClassA(&wc);  // already registered by an earlier engine: kept
    // A message-only window: it is never shown and is there just to receive the timer and the
    // graph's events.
    status_ = CreateWindowExA(0, kStatusClass, "", WS_POPUP, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              wc.hInstance, nullptr);
    if (!status_) return false;
    SetWindowLongPtrA(status_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    return true;
}

void RecorderEngine::Terminate()
{
    // The order matters: StopCapture ends by building and starting the monitor again, so
    // StopPreview has to come after it. Teardown then works on a stopped graph, and the device
    // filters go last.
    StopCapture();
    StopPreview();
    Teardown();
    ReleaseFilters();
    DeleteImage();
    SafeRelease(handedPropertySet_);
    SafeRelease(chosenVideoCodec_);
    SafeRelease(chosenAudioCodec_);
    CloseLog();
    // Destroyed at the end, because StopCapture still stops its timer on this window and Teardown
    // takes the graph's notifications away from it.
    if (status_) {
        DestroyWindow(status_);
        status_ = nullptr;
    }
}

bool RecorderEngine::EnsureBuilder()
{
    // Made on demand, since the capture file can be set or asked for before InitCapFilters has
    // run.
    if (builder_) return true;
    return SUCCEEDED(CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_ICaptureGraphBuilder2,
                                      reinterpret_cast<void **>(&builder_)));
}

// Keeps a reference of its own to the compressor until the next choice or Terminate. A null filter
// clears the object and the name together, so that Compressor does not find the old one by name.
// The capture mode is derived from the settings and is worked out again after the change.
void RecorderEngine::SetCompressor(bool video, IBaseFilter *filter, const char *name)
{
    IBaseFilter *&chosen = video ? chosenVideoCodec_ : chosenAudioCodec_;
    SafeRelease(chosen);
    chosen = filter;
    if (chosen) chosen->AddRef();
    char *codec = video ? settings.videoCodec : settings.audioCodec;
    snprintf(codec, sizeof settings.videoCodec, "%s", filter && name ? name : "");
    RefreshCaptureMode();
}

// A compressor handed in as an object wins over the name in the settings. Both ways the caller
// gets a reference that it must release: the kept object is AddRef'd here, one found by name is
// newly made. Null means none is chosen or found.
IBaseFilter *RecorderEngine::Compressor(bool video)
{
    IBaseFilter *chosen = video ? chosenVideoCodec_ : chosenAudioCodec_;
    if (chosen) {
        chosen->AddRef();
        return chosen;
    }
    return video ? CompressorByName(CLSID_VideoCompressorCategory, settings.videoCodec)
                 : CompressorByName(CLSID_AudioCompressorCategory, settings.audioCodec);
}

void RecorderEngine::RefreshCaptureMode()
{
    mpegMode_ = settings.BothIvarel();
    // 0 stands for an AVI recording, 1 and 2 for the Ivarel encoders: a MuxMpeg2Mode of 1 or 3
    // gives 2, any other value, such as 0 or 2, gives 1. SetCaptureFile picks the file's extension
    // by this number.
    captureMode_ =
        mpegMode_ ? (settings.iv.MuxMpeg2Mode == 1 || settings.iv.MuxMpeg2Mode == 3 ? 2 : 1) : 0;
}

// Makes the video device, the graph, the interfaces of the capture pin, the analog front end and
// then the audio device. Without a video device the call fails; without an audio device sound is
// switched off and the call succeeds. The failures past the builder release what was made, and
// filtersReady_ is set only when the set is complete.
BOOL RecorderEngine::InitCapFilters()
{
    RefreshCaptureMode();
    if (!EnsureBuilder()) return FALSE;
    char name[260] = {};
    // Device names are read into 80 bytes.
    videoFilter_ = ChooseDevice(CLSID_VideoInputDeviceCategory, settings.videoSource, name,
                                [](const char *) { return false; }, 80);
    if (!videoFilter_) {
        ReleaseFilters();
        return FALSE;
    }
    // The Kov sound device belongs to the Kov video device. With another video source a saved
    // choice of it is cleared here, and the skip test further down keeps it from being taken as
    // the first device found.
    if (strcmp(settings.audioSource, kKovAudioName) == 0 &&
        strcmp(settings.videoSource, kKovCaptureName) != 0)
        settings.audioSource[0] = 0;
    // The settings now name the device really opened, which is the first one found when the wanted
    // one is absent.
    CopyName(settings.videoSource, name);
    snprintf(videoName_, sizeof videoName_, "%s", name);

    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                reinterpret_cast<void **>(&graph_)))) {
        ReleaseFilters();
        return FALSE;
    }
    // Undone by rot_.Remove in ReleaseFilters, ahead of the graph's release.
    if (settings.graphEdit) rot_.Add(graph_);
    // The builder must know the graph before it can find interfaces or render streams in it.
    builder_->SetFiltergraph(graph_);
    if (FAILED(graph_->AddFilter(videoFilter_, Wide(name).c_str()))) {
        ReleaseFilters();
        return FALSE;
    }
    // A device without this interface leaves videoConfig_ null; the format methods test for that
    // and then leave the device's format as it is.
    builder_->FindInterface(&PIN_CATEGORY_CAPTURE, nullptr, videoFilter_, IID_IAMStreamConfig,
                            reinterpret_cast<void **>(&videoConfig_));
    // The picture controls are looked for from the capture pin first and then on the filter
    // itself. With neither, procAmp_ stays null and the picture parameter calls answer FALSE.
    if (FAILED(builder_->FindInterface(&PIN_CATEGORY_CAPTURE, nullptr, videoFilter_,
                                       IID_IAMVideoProcAmp, reinterpret_cast<void **>(&procAmp_))))
        videoFilter_->QueryInterface(IID_IAMVideoProcAmp, reinterpret_cast<void **>(&procAmp_));

    // The analog front end: the crossbar routes, the TV tuner (tuned to the saved channel) and
    // TV audio.
    BuildRoutes();
    FindTunerAndAudio();
    if (tuner_)
        SetTunerChannel(settings.catv, settings.favorite,
                        settings.favorite ? settings.favoriteChannel : settings.channel);

    // A pin whose major type is not plain video, such as an interleaved DV stream, carries its own
    // sound, so no separate audio device is opened for it. Without a readable format plain video
    // is assumed.
    bool videoMajor = true;
    if (videoConfig_) {
        AM_MEDIA_TYPE *mt = nullptr;
        if (SUCCEEDED(videoConfig_->GetFormat(&mt)) && mt) {
            videoMajor = mt->majortype == MEDIATYPE_Video;
            DeleteMediaType(mt);
        }
    }
    if (!videoMajor) {
        settings.captureAudio = 0;
    } else {
        bool kovVideo = strcmp(settings.videoSource, kKovCaptureName) == 0;
        char audioName[260] = {};
        audioFilter_ =
            ChooseDevice(CLSID_AudioInputDeviceCategory, settings.audioSource, audioName,
                         [&](const char *n) { return strcmp(n, kKovAudioName) == 0 && !kovVideo; },
                         80);
        if (audioFilter_) {
            if (FAILED(graph_->AddFilter(audioFilter_, Wide(audioName).c_str()))) {
                ReleaseFilters();
                return FALSE;
            }
            CopyName(settings.audioSource, audioName);
            builder_->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio, audioFilter_,
                                    IID_IAMStreamConfig, reinterpret_cast<void **>(&audioConfig_));
            // The bits go in the low word and the channels in the high word. A refusal is let
            // pass: the pin then keeps the format it has.
            SetAudioFormat(settings.audioFrequency,
                           settings.audioBits | (settings.audioChannels << 16), settings.audioBps);
        } else {
            // No sound device is left to use, so later builds must not wait for one: they refuse
            // to run with captureAudio on and audioFilter_ null.
            settings.audioSource[0] = 0;
            settings.captureAudio = 0;
        }
    }
    filtersReady_ = true;
    return TRUE;
}

// Looks through the pin's listed formats for the first with the wanted subtype, writes the
// settings' size and rate into it and sets it. A running preview is stopped before, since the
// format cannot be changed while the graph streams. The StartPreview at the end does nothing
// unless a preview graph is built, so the method can also be called in the middle of a build.
void RecorderEngine::ApplyVideoFormat()
{
    if (!videoConfig_) return;
    StopPreview();
    GUID want = settings.videoSubtype;
    // No subtype in the settings means that the pin's present one is kept and only size and rate
    // change.
    if (want == GUID_NULL) {
        AM_MEDIA_TYPE *cur = nullptr;
        if (SUCCEEDED(videoConfig_->GetFormat(&cur)) && cur) {
            want = cur->subtype;
            DeleteMediaType(cur);
        }
    }
    int count = 0, size = 0;
    if (SUCCEEDED(videoConfig_->GetNumberOfCapabilities(&count, &size)) && size > 0) {
        // GetStreamCaps fills a block of the size that the device names. Its content is not used
        // here, but the call needs the room.
        BYTE *caps = new BYTE[size];
        bool done = false;
        for (int i = 0; i < count && !done; ++i) {
            AM_MEDIA_TYPE *mt = nullptr;
            if (FAILED(videoConfig_->GetStreamCaps(i, &mt, caps)) || !mt) continue;
            if (mt->formattype == FORMAT_VideoInfo && mt->subtype == want && mt->pbFormat) {
                VIDEOINFOHEADER *vih = reinterpret_cast<VIDEOINFOHEADER *>(mt->pbFormat);
                // The frame time is in units of 100 ns: 25 frames per second give 10000000 / 25 =
                // 400000. Without a usable rate the listed format keeps its own.
                if (settings.useFrameRate && settings.videoFps > 0.0)
                    vih->AvgTimePerFrame =
                        static_cast<REFERENCE_TIME>(10000000.0 / settings.videoFps);
                // With both Ivarel encoders the picture size comes from the encoder block, not
                // from the general video settings.
                int w = mpegMode_ ? settings.iv.VideoWidth : settings.videoWidth;
                int h = mpegMode_ ? settings.iv.VideoHeight : settings.videoHeight;
                vih->bmiHeader.biWidth = w;
                vih->bmiHeader.biHeight = h;
                // The size in bytes must agree with the new width and height: 24 bits at 320 x 240
                // give 24 * 320 * 240 / 8 = 230400. The sample size below takes the same figure.
                vih->bmiHeader.biSizeImage = vih->bmiHeader.biBitCount * w * h / 8;
                mt->lSampleSize = vih->bmiHeader.biSizeImage;
                // The result is not looked at: when the device refuses, it keeps its old format,
                // and no further listed format is tried.
                videoConfig_->SetFormat(mt);
                done = true;
            }
            DeleteMediaType(mt);
        }
        delete[] caps;
    }
    StartPreview();
}

// Joins the video device to the screen and to the still-picture filter. A running preview or a
// recording refuses the build, and a finished capture graph is torn down first, because both use
// the same device filters. The preview is rendered before the still filter is joined, as the
// latter may use a Smart Tee that the preview brought in.
BOOL RecorderEngine::BuildPreviewGraph()
{
    if (previewBuilt_) return TRUE;
    if (capturing_ || previewRunning_ || !videoFilter_ || (settings.captureAudio && !audioFilter_))
        return FALSE;
    if (captureBuilt_) Teardown();
    if (FAILED(AddFilterByClsid(graph_, kQuorvexStillCapture, &stillFilter_,
                                L"Quorvex Still Capture")))
        return FALSE;
    static const IID kStillImage = {
        0xfecb17cf, 0xbafd, 0x4c4c, {0xaf, 0xb9, 0x7d, 0xac, 0x7b, 0x73, 0x7d, 0x5b}};
    // Without this interface stillImage_ stays null. The monitor still works, but CanStill then
    // answers FALSE.
    stillFilter_->QueryInterface(kStillImage, reinterpret_cast<void **>(&stillImage_));
    // With everyMode each kind of graph has its own bit of useIvSCap: 1 for the monitor, 2 for a
    // file recording, 4 for time shift. A value of 5 thus puts the chain into the monitor and time
    // shift but not into a file recording. Without everyMode, stillConfig.deinterlace decides for
    // all three.
    bool stillChain = settings.everyMode ? (useIvSCap & 1) != 0 : stillConfig.deinterlace != 0;
    if (stillChain && !InsertStillChain()) return FALSE;
    if (settings.showInMon && FAILED(RenderMonitorPicture())) return FALSE;
    if (!settings.showInMon) ShowText(kTextNoMonitorPicture, 0);
    HRESULT hr = E_FAIL;
    // The still chain has already taken the device's output, so the still filter goes on the tee's
    // capture output instead.
    if (teeCapture_) {
        hr = ConnectFilters(graph_, teeCapture_, stillFilter_) ? S_OK : E_FAIL;
    } else {
        hr = builder_->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, videoFilter_, nullptr,
                                    stillFilter_);
        if (FAILED(hr)) {
            // The builder may have put a Smart Tee behind a device with a single output when it
            // rendered the preview. Its capture pin is then the place left to connect to.
            IPin *tee = SmartTeeOutput(graph_, L"Capture");
            hr = tee && ConnectFilters(graph_, tee, stillFilter_) ? S_OK : E_FAIL;
            SafeRelease(tee);
        }
    }
    if (FAILED(hr)) return FALSE;
    // Built once the window is set up (the set-up's format step starts no half-built preview).
    if (!SetupVideoWindow(settings.showInMon != 0)) return FALSE;
    // Set last, because StartPreview, which the format step calls, runs the graph as soon as this
    // flag is on.
    previewBuilt_ = true;
    return TRUE;
}

BOOL RecorderEngine::StartPreview()
{
    if (previewRunning_) return TRUE;
    if (!previewBuilt_ || !graph_) return FALSE;
    IMediaControl *control = nullptr;
    if (FAILED(graph_->QueryInterface(IID_IMediaControl, reinterpret_cast<void **>(&control))))
        return FALSE;
    HRESULT hr = control->Run();
    if (FAILED(hr)) {
        // A failed Run can leave some of the filters started, so the whole graph is brought back
        // to the stopped state.
        control->Stop();
        control->Release();
        return FALSE;
    }
    control->Release();
    previewRunning_ = true;
    return TRUE;
}

BOOL RecorderEngine::StopPreview()
{
    if (!previewRunning_) return FALSE;
    IMediaControl *control = nullptr;
    if (graph_ &&
        SUCCEEDED(graph_->QueryInterface(IID_IMediaControl, reinterpret_cast<void **>(&control)))) {
        control->Stop();
        control->Release();
    }
    // Cleared even when the graph gives no control interface, so that a later build is not
    // refused.
    previewRunning_ = false;
    return TRUE;
}

// Builds the recording from its end backwards: first the multiplexer and file writer, then the
// compressors and the still chain, and only then the streams that are joined to them. The picture
// on screen and the sound follow, then the window and the event notices. The caller must have
// stopped the preview, as a running one refuses the build. A failure after the output was begun
// ends in Teardown, which leaves the bare device filters.
BOOL RecorderEngine::BuildCaptureGraph()
{
    if (captureBuilt_) return TRUE;
    if (capturing_ || previewRunning_ || (settings.captureVideo && !videoFilter_) ||
        (settings.captureAudio && !audioFilter_))
        return FALSE;
    if (previewBuilt_) Teardown();
    // The free pin in the format of the settings as they are now (a size set while monitoring,
    // the encoder block's picture size): a connected pin keeps the one it has.
    if (!timeShiftRequested_) ApplyVideoFormat();
    // Time shift has a graph of its own, which cleans up after itself when it fails.
    if (timeShiftRequested_) return BuildTimeShiftGraph();
    std::wstring file = Wide(captureFile_);
    HRESULT hr;
    if (mpegMode_) {
        SettingsKey video(9, "Video");
        video.SetDword("VideoPeakBitRate", settings.iv.VideoBitRate);
        hr = CreateOutput(kIvarelMultiplexer, file.c_str());
        if (FAILED(hr) || !SetMultiplexerProperties(mux_, settings.iv)) {
            Teardown();
            return FALSE;
        }
    } else {
        hr = CreateOutput(CLSID_AviDest, file.c_str());
        if (FAILED(hr)) {
            Teardown();
            return FALSE;
        }
    }
    // Null when no compressor is chosen or found; RenderStream then leads the stream to the
    // multiplexer without one.
    IBaseFilter *videoCodec = Compressor(true);
    if (videoCodec) {
        // The encoder block is meant for the Ivarel encoder alone; any other compressor keeps its
        // own set-up.
        if (strcmp(settings.videoCodec, kIvarelVideoEncoderName) == 0)
            SetVideoEncoderProperties(videoCodec, settings.iv);
        // RenderStream accepts a compressor only when it is already in the graph.
        graph_->AddFilter(videoCodec, Wide(settings.videoCodec).c_str());
    }
    IBaseFilter *audioCodec = Compressor(false);
    if (audioCodec) {
        if (strcmp(settings.audioCodec, kIvarelAudioEncoderName) == 0)
            SetAudioEncoderProperties(audioCodec, settings.iv);
        graph_->AddFilter(audioCodec, Wide(settings.audioCodec).c_str());
    }
    bool stillChain = settings.everyMode ? (useIvSCap & 2) != 0 : stillConfig.deinterlace != 0;
    if (stillChain && !InsertStillChain()) {
        // The common releases further down are not reached from here, so both references are
        // dropped on this way out too.
        SafeRelease(videoCodec);
        SafeRelease(audioCodec);
        Teardown();
        return FALSE;
    }
    // The video capture stream: the Smart Tee's capture output with the chain.
    auto renderVideo = [&]() {
        if (teeCapture_)
            return builder_->RenderStream(nullptr, nullptr, teeCapture_, videoCodec, mux_);
        return builder_->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, videoFilter_,
                                      videoCodec, mux_);
    };
    bool ok = true;
    if (mpegMode_ && !settings.showInRec) ShowText(kTextNoRecordingPicture, 0);
    if (!mpegMode_) {
        IConfigAviMux *avi = nullptr;
        if (SUCCEEDED(mux_->QueryInterface(IID_IConfigAviMux, reinterpret_cast<void **>(&avi)))) {
            // Adds the old style of AVI index for players that read no other. A master stream is
            // named only with sound, since a single stream has nothing to keep in step with.
            avi->SetOutputCompatibilityIndex(TRUE);
            if (settings.captureAudio) avi->SetMasterStream(settings.masterStream);
            avi->Release();
        }
        IConfigInterleaving *interleaving = nullptr;
        if (SUCCEEDED(mux_->QueryInterface(IID_IConfigInterleaving,
                                           reinterpret_cast<void **>(&interleaving)))) {
            interleaving->put_Mode(INTERLEAVE_FULL);
            interleaving->Release();
        }
        // A device that gives sound and picture as one interleaved stream is served by this call.
        // Others refuse it and get the plain video stream.
        hr = builder_->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Interleaved, videoFilter_,
                                    nullptr, mux_);
        if (FAILED(hr)) hr = renderVideo();
        ok = SUCCEEDED(hr);
    } else {
        ok = SUCCEEDED(renderVideo());
    }
    if (ok && settings.showInRec) {
        // With the still chain the device's output is taken, so the interleaved try is passed over
        // and RenderPreview uses the tee's preview output.
        hr = teeCapture_ ? E_FAIL
                         : builder_->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Interleaved,
                                                  videoFilter_, nullptr, nullptr);
        if (FAILED(hr)) hr = RenderPreview();
        ok = SUCCEEDED(hr);
    }
    // The two flags tell two troubles apart: a sound stream that cannot be connected fails the
    // whole build, while a refused compressor format only leads to a message and the recording
    // goes on.
    bool audioFailed = false, codecFormatRefused = false;
    if (ok && settings.captureAudio) {
        hr = builder_->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio, audioFilter_,
                                    audioCodec, mux_);
        ok = SUCCEEDED(hr);
        audioFailed = !ok;
        // The compressor's output in the codec format of the settings.
        if (ok && audioCodec) codecFormatRefused = !SetCompressorAudioFormat(audioCodec);
    }
    SafeRelease(videoCodec);
    SafeRelease(audioCodec);
    if (ok) {
        // previewBuilt_ is off at this point, so the format step inside SetupVideoWindow starts
        // nothing. If the window set-up fails, Teardown clears captureBuilt_ again.
        captureBuilt_ = true;
        ok = SetupVideoWindow(settings.showInRec != 0) != FALSE;
    }
    // Without the event interface the build still counts as done; graph errors then do not end the
    // recording by themselves.
    if (ok &&
        SUCCEEDED(graph_->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void **>(&events_))))
        events_->SetNotifyWindow(reinterpret_cast<OAHWND>(status_), kGraphEventMessage, 0);
    if (!ok) {
        // Teardown ends with HideText, so the message about the sound has to be shown after it.
        Teardown();
        if (audioFailed) ShowText(kTextAudioProblem, 5000);
        return FALSE;
    }
    if (codecFormatRefused) ShowText(kTextAudioFormatChanged, 5000);
    return TRUE;
}

// The time-shift graph: capture -> Ivarel encoders -> multiplexer -> time-shift ring (and, with 0
// minutes, the capture file); the ring's playback side (demultiplexer, decoders, renderers) is
// added here and connected once the ring holds data (the demultiplexer learns its streams from
// it).
BOOL RecorderEngine::BuildTimeShiftGraph()
{
    // Once tsParamSet_ is on, tsMinutes_ wins over the time in the settings. Zero minutes switches
    // on the capture file beside the ring.
    const int minutes = tsParamSet_ ? tsMinutes_ : settings.timeShiftTime;
    parallelRecording_ = minutes == 0;
    // The video rate counts in units of 1024 and the sound rate in units of 1000: 4000 and 224
    // give 4096000 + 224000 = 4320000. Both are widened before they are multiplied, so that large
    // rates do not overflow 32 bits.
    bitRate_ = static_cast<long long>(settings.iv.VideoBitRate) * 1024 +
               static_cast<long long>(settings.iv.MPEGAudioBitRate) * 1000;
    // Stops at the first filter that cannot be made. Those made before it are held in members,
    // where the Teardown at the end finds them.
    bool ok = SUCCEEDED(AddFilterByClsid(graph_, kIvarelVideoDecoderId, &videoDecoder_,
                                         L"Ivarel Video Decoder")) &&
              SUCCEEDED(AddFilterByClsid(graph_, kIvarelAudioDecoderId, &audioDecoder_,
                                         L"Ivarel Audio Decoder")) &&
              SUCCEEDED(AddFilterByClsid(graph_, kIvarelMultiplexer, &mux_, L"Ivarel Multiplexer")) &&
              SetMultiplexerProperties(mux_, settings.iv) &&
              SUCCEEDED(AddFilterByClsid(graph_, kIvarelDemultiplexerId, &demux_,
                                         L"Ivarel Demultiplexer"));
    if (ok) {
        // The ring is opened before the filter joins the graph.
        ok = SUCCEEDED(CoCreateInstance(kIvarelTimeShiftId, nullptr, CLSCTX_INPROC_SERVER,
                                        IID_IBaseFilter, reinterpret_cast<void **>(&tsFilter_))) &&
             OpenTimeShiftBuffer(tsFilter_) &&
             SUCCEEDED(graph_->AddFilter(tsFilter_, L"Ivarel Time Shift"));
    }
    if (ok && settings.showInTs) {
        // Wine has no overlay mixer: the decoder goes to the renderer directly without one.
        if (FAILED(AddFilterByClsid(graph_, CLSID_OverlayMixer, &overlay_, L"Overlay Mixer")))
            overlay_ = nullptr;
        ok = SUCCEEDED(AddFilterByClsid(graph_, CLSID_VideoRenderer, &tsRenderer_, L"Video Renderer"));
    } else if (ok) {
        ok = SUCCEEDED(AddFilterByClsid(graph_, kNullRendererId, &tsRenderer_, L"Null Renderer"));
    }
    IBaseFilter *writer = nullptr;
    if (ok && parallelRecording_) {
        // The capture file from the multiplexer's second output (our file sink, as for captures).
        // The graph is stopped once to connect the playback side: the file goes on across it.
        auto *fileWriter = new CCaptureFileWriter();
        fileWriter->ContinueAcrossRuns();
        // The reference taken here is the method's own and is released further down on success and
        // failure alike. A writer that was added stays alive through the graph and sink_.
        writer = fileWriter->AsFilter();
        writer->AddRef();
        ok = SUCCEEDED(writer->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void **>(&sink_))) &&
             SUCCEEDED(graph_->AddFilter(writer, L"File writer"));
    }
    IBaseFilter *videoCodec = ok ? Compressor(true) : nullptr;
    IBaseFilter *audioCodec = ok ? Compressor(false) : nullptr;
    // The ring takes only encoded streams, so a missing video encoder fails the build, and so does
    // a missing sound encoder when sound is recorded.
    ok = ok && videoCodec && (!settings.captureAudio || audioCodec);
    if (ok) {
        SetVideoEncoderProperties(videoCodec, settings.iv);
        ok = SUCCEEDED(graph_->AddFilter(videoCodec, Wide(settings.videoCodec).c_str()));
    }
    if (ok && audioCodec) {
        SetAudioEncoderProperties(audioCodec, settings.iv);
        ok = SUCCEEDED(graph_->AddFilter(audioCodec, Wide(settings.audioCodec).c_str()));
    }
    bool stillChain = settings.everyMode ? (useIvSCap & 4) != 0 : stillConfig.deinterlace != 0;
    if (ok && stillChain) ok = InsertStillChain();
    if (ok) {
        // Both ways source ends up with a reference of its own, which is why the tee's pin is
        // AddRef'd: the one release below then fits either case. FindPin is told to give only a
        // pin that is not yet connected.
        IPin *source = teeCapture_;
        if (source) {
            source->AddRef();
        } else {
            builder_->FindPin(videoFilter_, PINDIR_OUTPUT, &PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video,
                              TRUE, 0, &source);
        }
        ok = source && ConnectFilters(graph_, source, videoCodec);
        SafeRelease(source);
    }
    if (ok && settings.captureAudio) {
        IPin *source = nullptr;
        builder_->FindPin(audioFilter_, PINDIR_OUTPUT, &PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio, TRUE,
                          0, &source);
        ok = source && ConnectFilters(graph_, source, audioCodec);
        SafeRelease(source);
    }
    ok = ok && ConnectFilters(graph_, videoCodec, mux_);
    if (ok && settings.captureAudio) ok = ConnectFilters(graph_, audioCodec, mux_);
    // The ring is connected before the file writer, which leaves the multiplexer's second output
    // for the file.
    ok = ok && ConnectFilters(graph_, mux_, tsFilter_);
    if (ok && parallelRecording_) {
        ok = ConnectFilters(graph_, mux_, writer) &&
             SUCCEEDED(sink_->SetFileName(Wide(captureFile_).c_str(), nullptr));
    }
    SafeRelease(writer);
    SafeRelease(videoCodec);
    SafeRelease(audioCodec);
    if (ok) {
        // No video window is set up yet, because the decoders have no input until
        // ConnectTimeShiftPlayback has run.
        captureBuilt_ = true;
        if (SUCCEEDED(graph_->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void **>(&events_))))
            events_->SetNotifyWindow(reinterpret_cast<OAHWND>(status_), kGraphEventMessage, 0);
        return TRUE;
    }
    Teardown();
    return FALSE;
}

// Joins the ring to the demultiplexer, each of its outputs to a decoder, and the decoders to the
// renderers. A decoder that got no stream is passed over, so a recording without sound still
// plays. The first connection that fails ends the call with false and leaves the earlier ones
// standing.
bool RecorderEngine::ConnectTimeShiftPlayback()
{
    if (!ConnectFilters(graph_, tsFilter_, demux_)) return false;
    // The demultiplexer's outputs go to the decoder that takes them.
    for (int i = 0;; ++i) {
        IPin *out = nullptr;
        PinQuery q;
        q.filter = demux_;
        q.direction = 1;
        q.connection = 1;
        // The index stays 0 because each round asks for the first output that is still free: the
        // one connected in the last round no longer counts. The loop ends when none is left.
        q.index = 0;
        q.out = &out;
        if (FindFilterPin(q) < 1 || !out) break;
        bool ok = ConnectFilters(graph_, out, videoDecoder_) || ConnectFilters(graph_, out, audioDecoder_);
        out->Release();
        // Up to five outputs are accepted, with i from 0 to 4; a sixth ends the call with false
        // and so bounds the loop.
        if (!ok || i > 4) return false;
    }
    if (CountConnected(videoDecoder_, 0)) {
        bool ok = overlay_ ? ConnectFilters(graph_, videoDecoder_, overlay_) &&
                                 ConnectFilters(graph_, overlay_, tsRenderer_)
                           : ConnectFilters(graph_, videoDecoder_, tsRenderer_);
        if (!ok && !overlay_) {
            // Wine's video renderer takes the decoder's pictures only through a converter the
            // graph finds.
            IPin *out = nullptr;
            PinQuery q;
            q.filter = videoDecoder_;
            q.direction = 1;
            q.connection = 1;
            q.index = 0;
            q.out = &out;
            ok = FindFilterPin(q) >= 1 && out && SUCCEEDED(graph_->Render(out));
            SafeRelease(out);
        }
        if (!ok) return false;
    }
    if (CountConnected(audioDecoder_, 0)) {
        IPin *out = nullptr;
        PinQuery q;
        q.filter = audioDecoder_;
        q.direction = 1;
        q.connection = 1;
        q.index = 0;
        q.out = &out;
        // Render lets the graph pick the sound renderer and any converter needed in front of it.
        bool ok = FindFilterPin(q) >= 1 && out && SUCCEEDED(graph_->Render(out));
        SafeRelease(out);
        if (!ok) return false;
    }
    return true;
}

// The multiplexer and the file writer behind it, as the graph builder's output file would make
// them (Wine's graph builder does not make them itself).
HRESULT RecorderEngine::CreateOutput(REFCLSID muxClsid, const wchar_t *file)
{
    // On failure mux_ and sink_ may already be set; the caller's Teardown removes them.
    HRESULT hr = AddFilterByClsid(graph_, muxClsid, &mux_, L"Mux");
    if (FAILED(hr)) return hr;
    // Wine's file writer offers its multiplexer no IStream, which Wine's AVI multiplexer needs.
    IBaseFilter *writer = (new CCaptureFileWriter())->AsFilter();
    writer->AddRef();
    // sink_ is kept beyond this call: SetCaptureFile renames an output that is already built
    // through it, and GetCaptureFile reads the name back from it.
    hr = writer->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void **>(&sink_));
    if (SUCCEEDED(hr)) hr = sink_->SetFileName(file, nullptr);
    if (SUCCEEDED(hr)) hr = graph_->AddFilter(writer, L"File Writer");
    if (SUCCEEDED(hr) && !ConnectFilters(graph_, mux_, writer)) hr = E_FAIL;
    writer->Release();
    return hr;
}

// The last step of the monitor and file builds: chooses the device's input, places the picture in
// the host's window if it is shown, and sets the format again. With captureVideo off there is
// nothing to do and the answer is TRUE.
BOOL RecorderEngine::SetupVideoWindow(bool show)
{
    if (!settings.captureVideo) return TRUE;
    if (!videoFilter_) return FALSE;
    SetVideoInputSource(settings.source);
    if (show) {
        if (FAILED(
                graph_->QueryInterface(IID_IVideoWindow, reinterpret_cast<void **>(&videoWindow_))))
            return FALSE;
        if (videoParent_) {
            RECT client;
            GetClientRect(videoParent_, &client);
            // The owner is set first: only as a child of that window do the child style and a
            // position counted from its client area make sense. The -1 below is the automation
            // value for true.
            videoWindow_->put_Owner(reinterpret_cast<OAHWND>(videoParent_));
            videoWindow_->put_WindowStyle(WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
            videoWindow_->SetWindowPosition(0, 0, client.right, client.bottom);
            videoWindow_->put_Visible(-1);
            // Comes after the owner is set, because the renderer's window is searched for inside
            // videoParent_.
            SubclassRenderer();
        }
    }
    // The settings' format once more (a device may refuse it on a connected pin).
    ApplyVideoFormat();
    return TRUE;
}

namespace {
// The window property that leads RendererSubclass to its engine. The renderer's window belongs to
// another component, so its user data is left alone.
const char kRecorderProp[] = "OstrelRecorder";

}  // namespace

void RecorderEngine::SubclassRenderer()
{
    // A window hooked earlier is given back first; otherwise its old procedure would be lost when
    // rendererProc_ is overwritten.
    RestoreRenderer();
    HWND w = videoParent_ ? FindRendererWindow(videoParent_, videoWindow_) : nullptr;
    if (!w) return;
    // Set before the procedure is exchanged, so that the first message through RendererSubclass
    // already finds the engine.
    SetPropA(w, kRecorderProp, this);
    rendererProc_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&RendererSubclass)));
    rendererWindow_ = w;
}

void RecorderEngine::RestoreRenderer()
{
    // The renderer may have destroyed its window by now, in which case only the members are
    // cleared.
    if (rendererWindow_ && IsWindow(rendererWindow_)) {
        // The old procedure is put back only while ours is still the current one. If another hook
        // was set on top of it, writing here would cut that one off.
        if (GetWindowLongPtrA(rendererWindow_, GWLP_WNDPROC) ==
            reinterpret_cast<LONG_PTR>(&RendererSubclass))
            SetWindowLongPtrA(rendererWindow_, GWLP_WNDPROC,
                              reinterpret_cast<LONG_PTR>(rendererProc_));
        RemovePropA(rendererWindow_, kRecorderProp);
    }
    rendererWindow_ = nullptr;
    rendererProc_ = nullptr;
}

LRESULT CALLBACK RecorderEngine::RendererSubclass(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    auto *self = static_cast<RecorderEngine *>(GetPropA(hwnd, kRecorderProp));
    WNDPROC previous = self ? self->rendererProc_ : nullptr;
    // In time shift the background is not erased: the picture would flash.
    if (self && msg == WM_ERASEBKGND && self->TimeShiftOn()) return 1;
    return previous ? CallWindowProcA(previous, hwnd, msg, wp, lp) : DefWindowProcA(hwnd, msg, wp, lp);
}

// The hook is taken off first, then the picture is hidden and parted from the host's window before
// the interface is released. A renderer that keeps its owner would go on sending messages to the
// host's window.
void RecorderEngine::HideVideoWindow()
{
    if (!videoWindow_) return;
    RestoreRenderer();
    videoWindow_->put_Visible(0);
    videoWindow_->put_Owner(0);
    SafeRelease(videoWindow_);
}

// Takes the graph back to the bare device filters, and can run on one that is half built because
// each step tests its pointer. The graph must be stopped, since filters do not disconnect while
// they stream. previewRunning_ and capturing_ are not touched: they belong to StopPreview and
// StopCapture.
void RecorderEngine::Teardown()
{
    // The notices are switched off first, so that no further event is posted to the status window
    // while the graph is taken apart.
    if (events_) events_->SetNotifyWindow(0, 0, 0);
    SafeRelease(events_);
    SafeRelease(droppedFrames_);
    SafeRelease(stillImage_);
    HideVideoWindow();
    if (graph_) {
        // Whatever hangs behind the two devices goes, compressors and renderers included, without
        // a list of what the build had put there.
        RemoveDownstream(graph_, videoFilter_);
        RemoveDownstream(graph_, audioFilter_);
        // Also what a failed build left unconnected.
        if (mux_) graph_->RemoveFilter(mux_);
        if (stillFilter_) graph_->RemoveFilter(stillFilter_);
        if (ivarelStill_) graph_->RemoveFilter(ivarelStill_);
        if (smartTee_) graph_->RemoveFilter(smartTee_);
        // The playback side may not be connected to anything in front of it, so each of its
        // filters is cleared from its own place and then removed.
        for (IBaseFilter *f : {tsFilter_, demux_, videoDecoder_, audioDecoder_, overlay_, tsRenderer_})
            if (f) RemoveDownstream(graph_, f), graph_->RemoveFilter(f);
    }
    SafeRelease(tsControl_);
    for (IBaseFilter **f : {&tsFilter_, &demux_, &videoDecoder_, &audioDecoder_, &overlay_, &tsRenderer_})
        SafeRelease(*f);
    ReleaseStillChain();
    SafeRelease(stillFilter_);
    SafeRelease(lumioRenderer_);
    SafeRelease(mux_);
    SafeRelease(sink_);
    captureBuilt_ = previewBuilt_ = false;
    HideText();
}

// The counterpart of InitCapFilters, called after Teardown. Interfaces of the filters are released
// before the filters, and the filters leave the graph before it is released. The builder goes as
// well; EnsureBuilder makes a new one when needed.
void RecorderEngine::ReleaseFilters()
{
    ReleaseFrontEnd();
    SafeRelease(videoConfig_);
    SafeRelease(audioConfig_);
    SafeRelease(procAmp_);
    SafeRelease(handedPropertySet_);
    rot_.Remove();
    if (graph_) {
        if (videoFilter_) graph_->RemoveFilter(videoFilter_);
        if (audioFilter_) graph_->RemoveFilter(audioFilter_);
    }
    SafeRelease(videoFilter_);
    SafeRelease(audioFilter_);
    SafeRelease(graph_);
    SafeRelease(builder_);
    filtersReady_ = false;
}

BOOL RecorderEngine::CreateOverlayWindow(HWND parent)
{
    videoParent_ = parent;
    // Filters that are ready are used as they are. Otherwise the remains of an earlier set are
    // cleared away, in the order preview, built graph, filters, before new ones are made.
    if (!filtersReady_) {
        StopPreview();
        if (AnyGraphBuilt()) Teardown();
        ReleaseFilters();
        if (!InitCapFilters()) return FALSE;
    }
    // Also over filters made before (BLF_InitCapFilters): the monitor is built and runs.
    ApplyVideoFormat();
    // A monitor that cannot be built or run does not fail the call; TRUE says that the device
    // filters are there.
    BuildPreviewGraph();
    StartPreview();
    SetDriverProperty(128, settings.rapc == 0 ? 128 : 0);
    return TRUE;
}

BOOL RecorderEngine::DestroyOverlayWindow()
{
    StopPreview();
    StopCapture();
    Teardown();
    ReleaseFilters();
    return TRUE;
}

BOOL RecorderEngine::MoveOverlayWindow(int l, int t, int r, int b)
{
    if (!videoWindow_) return FALSE;
    // The renderer takes a width and height, not edges: t = 20 and b = 260 give a height of 240.
    // The position counts from the host window's client area.
    return SUCCEEDED(videoWindow_->SetWindowPosition(l, t, r - l, b - t));
}

BOOL RecorderEngine::GetOverlayWindow(HWND *window)
{
    // Gives the window that SubclassRenderer hooked, so there is none until the picture has been
    // placed in a host window. OnTimer uses it to place the running figures.
    if (!videoWindow_ || !rendererWindow_ || !IsWindow(rendererWindow_)) return FALSE;
    *window = rendererWindow_;
    return TRUE;
}

// Reads the size from the capture pin's present format, not from the settings, which the device
// may have refused. The two values are left untouched when the answer is FALSE.
BOOL RecorderEngine::GetVideoSize(int *w, int *h)
{
    if (!videoConfig_) return FALSE;
    AM_MEDIA_TYPE *mt = nullptr;
    if (FAILED(videoConfig_->GetFormat(&mt)) || !mt) return FALSE;
    BOOL ok = FALSE;
    if (mt->formattype == FORMAT_VideoInfo && mt->pbFormat) {
        const VIDEOINFOHEADER *vih = reinterpret_cast<const VIDEOINFOHEADER *>(mt->pbFormat);
        *w = vih->bmiHeader.biWidth;
        *h = vih->bmiHeader.biHeight;
        ok = TRUE;
    }
    DeleteMediaType(mt);
    return ok;
}

BOOL RecorderEngine::SetCaptureFile(const char *path)
{
    if (!path || !path[0]) return FALSE;
    // The extension depends on the capture mode, so the mode is brought up to date before the name
    // is made.
    RefreshCaptureMode();
    char name[260];
    snprintf(name, sizeof name, "%s", path);
    // The caller's extension is replaced by the one of the capture mode, so the name in
    // captureFile_ can differ from the path given.
    if (char *dot = ExtensionDot(name)) *dot = 0;
    snprintf(captureFile_, sizeof captureFile_, "%s%s", name, settings.ExtensionOf(captureMode_));
    // A log still open belongs to the file set before.
    CloseLog();
    if (settings.captureResult) {
        char logName[260];
        // Without a log name of its own the log lies beside the recording: C:\v\a.avi gives
        // C:\v\a.txt.
        if (settings.captureResultFile[0]) {
            snprintf(logName, sizeof logName, "%s", settings.captureResultFile);
        } else {
            snprintf(logName, sizeof logName, "%s", captureFile_);
            if (char *d = ExtensionDot(logName)) *d = 0;
            // The count given to strncat leaves out the terminator, hence the 1 taken off the free
            // room.
            strncat(logName, ".txt", sizeof logName - strlen(logName) - 1);
        }
        // A log written anew: a shorter result must not leave the tail of an older one.
        log_ = CreateFileA(logName, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        // A log that cannot be made is reported but does not fail the call. log_ then holds
        // INVALID_HANDLE_VALUE, and the later writes are skipped.
        if (log_ == INVALID_HANDLE_VALUE) ShowMessage("Can't Create, Capture Result File");
    }
    if (!EnsureBuilder()) return FALSE;
    // An output that is already built takes the new name at once; otherwise the next build reads
    // it from captureFile_.
    if (sink_) sink_->SetFileName(Wide(captureFile_).c_str(), nullptr);
    return TRUE;
}

BOOL RecorderEngine::GetCaptureFile(char *buffer)
{
    buffer[0] = 0;
    if (!EnsureBuilder()) return FALSE;
    // The name held by the file writer wins and is copied back into captureFile_. GetCurFile
    // allocates the string, so it is freed here. The caller's buffer must have room for 260 bytes.
    if (sink_) {
        LPOLESTR name = nullptr;
        if (SUCCEEDED(sink_->GetCurFile(&name, nullptr)) && name) {
            WideCharToMultiByte(CP_ACP, 0, name, -1, captureFile_, sizeof captureFile_ - 1, nullptr,
                                nullptr);
            CoTaskMemFree(name);
        }
    }
    snprintf(buffer, 260, "%s", captureFile_);
    return TRUE;
}

void RecorderEngine::Statistics(long *dropped, long *captured)
{
    long d = 0, c = 0;
    if (droppedFrames_) {
        droppedFrames_->GetNumDropped(&d);
        droppedFrames_->GetNumNotDropped(&c);
        // The device's counters need not start at zero with the recording, so the figures read at
        // its start are taken off: a count of 5 with a base of 3 is reported as 2 dropped frames.
        // Without the interface both results are 0.
        d -= baseDropped_;
        c -= baseCaptured_;
    }
    *dropped = d;
    *captured = c;
}

void RecorderEngine::SendEvent(UINT code, const char *text)
{
    if (!callback) return;
    long dropped, captured;
    Statistics(&dropped, &captured);
    // The unsigned subtraction stays right when the tick count wraps: a start at 0xFFFFFF00 and a
    // reading of 0x100 give 0x200, or 512 ms.
    PluginEventInfo info = {static_cast<int32_t>(GetTickCount() - startTick_),
                            static_cast<int32_t>(dropped), static_cast<int32_t>(captured)};
    callback(code, info, text);
}

void RecorderEngine::CloseLog()
{
    // INVALID_HANDLE_VALUE, not null, stands for no log, as CreateFileA reports a failure that
    // way.
    if (log_ != INVALID_HANDLE_VALUE) {
        CloseHandle(log_);
        log_ = INVALID_HANDLE_VALUE;
    }
}

BOOL RecorderEngine::StartCapture(int mode)
{
    // A second start leaves the running recording alone and counts as success.
    if (capturing_) return TRUE;
    // A time shift asked for by a start that failed is not left for the next recording.
    BOOL ok = StartCaptureGraph(mode);
    if (!ok) timeShiftRequested_ = false;
    return ok;
}

// Stops and clears the monitor, builds the recording graph and runs it with the capture stream
// held back if the device allows that. Only then are the base figures taken and the start
// reported. When building or running fails, backToMonitor restores the monitor.
BOOL RecorderEngine::StartCaptureGraph(int mode)
{
    if (!captureFile_[0]) return FALSE;
    baseDropped_ = baseCaptured_ = 0;
    if (mode == kBlfCaptureTimeShift) {
        // Refused before the monitor is stopped, so the picture goes on.
        if (!mpegMode_) return FALSE;  // time shift needs the Ivarel encoders
        timeShiftRequested_ = true;
    }
    // BuildCaptureGraph refuses to work while the preview runs, and the old graph has to leave the
    // device's pins free.
    StopPreview();
    if (AnyGraphBuilt()) Teardown();
    // A start that fails takes away the file it made (the writer makes it as the graph starts).
    const bool existed = GetFileAttributesA(captureFile_) != INVALID_FILE_ATTRIBUTES;
    // Stops and releases the control interface handed to it, then tears the graph down before it
    // deletes the file, as the writer has to let go of it first. A file that was there before the
    // start is kept. The result is FALSE, so callers can return it directly.
    auto backToMonitor = [&](IMediaControl *control) {
        if (control) control->Stop(), control->Release();
        Teardown();
        if (!existed) DeleteFileA(captureFile_);
        BuildPreviewGraph();
        StartPreview();
        return FALSE;
    };
    if (!BuildCaptureGraph()) {
        timeShiftRequested_ = false;
        return backToMonitor(nullptr);
    }
    IMediaControl *control = nullptr;
    if (FAILED(graph_->QueryInterface(IID_IMediaControl, reinterpret_cast<void **>(&control))))
        return backToMonitor(nullptr);
    // The largest reference time is a moment that never comes. As the start time of the capture
    // stream it lets the whole graph run while nothing is passed on to the file; the preview has
    // no start time and so runs from the beginning.
    REFERENCE_TIME endOfTime = 0x7FFFFFFFFFFFFFFFLL;
    bool held = SUCCEEDED(builder_->ControlStream(&PIN_CATEGORY_PREVIEW, nullptr, nullptr, nullptr,
                                                  &endOfTime, 0, 0)) &&
                SUCCEEDED(builder_->ControlStream(&PIN_CATEGORY_CAPTURE, nullptr, nullptr,
                                                  &endOfTime, &endOfTime, 0, 0));
    // Where the streams cannot be controlled, the graph is paused first instead, which readies the
    // filters so that the later Run starts quickly.
    HRESULT hr = held ? control->Run() : control->Pause();
    // A graph that cannot start goes back to monitoring (Wine's AVI multiplexer refuses to
    // pause, and run without that it faults on its first sample).
    if (FAILED(hr)) return backToMonitor(control);
    if (!droppedFrames_)
        builder_->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, videoFilter_,
                                IID_IAMDroppedFrames, reinterpret_cast<void **>(&droppedFrames_));
    if (held) {
        // Without a start time the held stream now begins at once, with the graph already running.
        builder_->ControlStream(&PIN_CATEGORY_CAPTURE, nullptr, nullptr, nullptr, &endOfTime, 0, 0);
        if (droppedFrames_) {
            droppedFrames_->GetNumDropped(&baseDropped_);
            droppedFrames_->GetNumNotDropped(&baseCaptured_);
        }
    } else {
        // Here the base is read before Run, so that frames counted from the start of the graph
        // belong to the recording.
        if (droppedFrames_) {
            droppedFrames_->GetNumDropped(&baseDropped_);
            droppedFrames_->GetNumNotDropped(&baseCaptured_);
        }
        hr = control->Run();
        if (FAILED(hr)) return backToMonitor(control);
    }
    control->Release();
    if (timeShiftRequested_ && !EnterTimeShift()) return FALSE;
    // Set before the event goes out, because SendEvent reckons the elapsed time from startTick_.
    startTick_ = GetTickCount();
    capturing_ = true;
    SendEvent(kBlfEventStarted, nullptr);
    if (log_ != INVALID_HANDLE_VALUE) {
        char line[400];
        int n = snprintf(line, sizeof line, "Capture Filename\x81\x40: %s\r\n", captureFile_);
        DWORD written = 0;
        // A log that cannot be written in full is closed and the recording goes on without it.
        if (!WriteFile(log_, line, n, &written, nullptr) || written != static_cast<DWORD>(n)) {
            ShowMessage("Can't Write, Capture Result");
            CloseLog();
        }
    }
    // Ten times a second this leads to OnTimer, which sends progress and watches the time limit.
    // It needs a message loop on the thread that made the status window.
    SetTimer(status_, kProgressTimer, 100, nullptr);
    return TRUE;
}

// Stops the graph, works out and reports the figures, and then goes back to the monitor. FALSE
// means that nothing was being recorded or that the graph would not stop.
BOOL RecorderEngine::StopCapture()
{
    if (!capturing_) return FALSE;
    RestoreMutes();
    IMediaControl *control = nullptr;
    if (!graph_ ||
        FAILED(graph_->QueryInterface(IID_IMediaControl, reinterpret_cast<void **>(&control))))
        return FALSE;
    HRESULT hr = control->Stop();
    control->Release();
    // capturing_ stays on when the graph refuses to stop, so the call can be repeated.
    if (FAILED(hr)) return FALSE;
    capturing_ = false;
    timeShiftActive_ = tsPaused_ = false;
    KillTimer(status_, kProgressTimer);
    // Every capture end is reported, with zero figures when the pin keeps no statistics.
    long dropped, captured, average = 0;
    // The figures must be read now: BuildPreviewGraph tears down the capture graph, and
    // droppedFrames_ is released with it.
    Statistics(&dropped, &captured);
    if (droppedFrames_) droppedFrames_->GetAverageFrameSize(&average);
    long elapsed = static_cast<long>(GetTickCount() - startTick_);
    std::string text = SummaryText(ComputeFigures(elapsed, captured, average), captured, dropped,
                                   JapaneseSystem());
    if (log_ != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(log_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    }
    // capturing_ is already off here, so a StopCapture called from within the callback returns at
    // once.
    SendEvent(kBlfEventFinished, text.c_str());
    CloseLog();
    // This build first clears away the capture graph, which also releases the file writer.
    BuildPreviewGraph();
    StartPreview();
    return TRUE;
}

void RecorderEngine::OnTimer()
{
    if (!capturing_) return;
    SendEvent(kBlfEventProgress, nullptr);
    DWORD elapsed = GetTickCount() - startTick_;
    // Only whole seconds count: with a limit of 60, 59999 ms are still 59 and 60000 ms end the
    // recording. The return matters, since the monitor has taken the recording's place by then.
    if (settings.timeLimitOn && elapsed / 1000 >= timeLimitSeconds_) {
        StopCapture();
        return;
    }
    if (settings.realtimeResult && droppedFrames_) {
        long dropped, captured, average = 0;
        Statistics(&dropped, &captured);
        if (SUCCEEDED(droppedFrames_->GetAverageFrameSize(&average))) {
            std::string text = RealtimeText(
                ComputeFigures(static_cast<long>(elapsed), captured, average), captured, dropped);
            HWND anchor = nullptr;
            // Without a picture window there is nowhere to put the figures, and they are left out.
            if (GetOverlayWindow(&anchor)) SendTipText(anchor, text.c_str(), 100);
        }
    }
}

// Reads the queue until it is empty, as one message may stand for several events. An abort, a lost
// device or a stream that stopped with an error is only noted in the loop. The recording is
// stopped afterwards, because StopCapture leads to Teardown, which releases events_.
void RecorderEngine::OnGraphEvent()
{
    if (!events_) return;
    long code;
    LONG_PTR p1, p2;
    bool stop = false;
    while (events_ && events_->GetEvent(&code, &p1, &p2, 0) == S_OK) {
        // GetEvent may allocate what its parameters point to, so they are freed for each event,
        // also for those of no interest.
        events_->FreeEventParams(code, p1, p2);
        if (code == EC_ERRORABORT || code == EC_DEVICE_LOST || code == EC_STREAM_ERROR_STOPPED)
            stop = true;
    }
    if (stop) StopCapture();
}

namespace {
// Sets the capability of config whose rate, bytes per second, channels and bits all match; false
// when the pin's format is not audio, none matches or the pin refuses it.
bool SetListedAudioFormat(IAMStreamConfig *config, DWORD rate, DWORD bits, DWORD channels,
                          DWORD bytesPerSecond)
{
    AM_MEDIA_TYPE *current = nullptr;
    if (FAILED(config->GetFormat(&current)) || !current) return false;
    bool audio = current->majortype == MEDIATYPE_Audio;
    DeleteMediaType(current);
    int count = 0, size = 0;
    // The capability calls are made only when the pin's present format is sound; otherwise the
    // entries could not be compared with sound figures.
    if (!audio || FAILED(config->GetNumberOfCapabilities(&count, &size)) || size <= 0) return false;
    std::vector<BYTE> caps(static_cast<size_t>(size));
    bool ok = false;
    for (int i = 0; i < count && !ok; ++i) {
        AM_MEDIA_TYPE *mt = nullptr;
        if (FAILED(config->GetStreamCaps(i, &mt, caps.data())) || !mt) continue;
        // The block is read as a WAVEFORMATEX only when its type says so and it is long enough to
        // be one.
        if (mt->formattype == FORMAT_WaveFormatEx && mt->pbFormat &&
            mt->cbFormat >= sizeof(WAVEFORMATEX)) {
            const WAVEFORMATEX *wf = reinterpret_cast<const WAVEFORMATEX *>(mt->pbFormat);
            // All four figures must agree: 44100 Hz, 16 bits and 2 channels match a plain entry
            // only together with 176400 bytes per second. If the pin refuses a matching entry, the
            // search goes on with the next.
            if (wf->nSamplesPerSec == rate && wf->nAvgBytesPerSec == bytesPerSecond &&
                wf->nChannels == channels && wf->wBitsPerSample == bits)
                ok = SUCCEEDED(config->SetFormat(mt));
        }
        DeleteMediaType(mt);
    }
    return ok;
}
}  // namespace

BOOL RecorderEngine::SetAudioFormat(int rate, int bitsAndChannels, int bytesPerSecond)
{
    if (!audioConfig_) return TRUE;  // no pin: nothing to refuse
    // 0x00020010 splits into 0x10 = 16 bits and 2 channels.
    const DWORD bits = DWORD(bitsAndChannels & 0xFFFF), channels = DWORD(bitsAndChannels >> 16);
    if (!SetListedAudioFormat(audioConfig_, DWORD(rate), bits, channels, DWORD(bytesPerSecond)))
        return FALSE;
    // The settings change only once the pin has taken the format, so a refused one leaves them as
    // they were.
    settings.audioFrequency = rate;
    settings.audioBits = int(bits);
    settings.audioChannels = int(channels);
    settings.audioBps = bytesPerSecond;
    return TRUE;
}

bool RecorderEngine::SetCompressorAudioFormat(IBaseFilter *compressor)
{
    IPin *out = FilterPin(compressor, 1);
    IAMStreamConfig *config = nullptr;
    if (out) out->QueryInterface(IID_IAMStreamConfig, reinterpret_cast<void **>(&config));
    // The pin can be released already, as config holds a reference of its own.
    if (out) out->Release();
    if (!config) return true;  // a compressor without the interface keeps its own format
    bool ok = SetListedAudioFormat(config, DWORD(settings.codecFrequency), DWORD(settings.codecBits),
                                   DWORD(settings.codecChannels), DWORD(settings.codecBps));
    config->Release();
    return ok;
}

// Judges by the pin's present format: only the five uncompressed subtypes listed below count, and
// the monitor's still filter must have given its interface.
BOOL RecorderEngine::CanStill() const
{
    if (!stillImage_ || !videoConfig_) return FALSE;
    AM_MEDIA_TYPE *mt = nullptr;
    if (FAILED(videoConfig_->GetFormat(&mt)) || !mt) return FALSE;
    const GUID subtypes[] = {MEDIASUBTYPE_YUY2, MEDIASUBTYPE_UYVY, MEDIASUBTYPE_RGB24,
                             MEDIASUBTYPE_RGB555, MEDIASUBTYPE_RGB565};
    bool ok = false;
    if (mt->majortype == MEDIATYPE_Video)
        for (const GUID &g : subtypes) ok = ok || mt->subtype == g;
    DeleteMediaType(mt);
    return ok;
}

// Hands out a picture that stays the engine's own. It is valid until the next GetImage,
// DeleteImage or Terminate, and the caller must not free it.
BOOL RecorderEngine::GetImage(void **dib)
{
    if (!CanStill()) return FALSE;
    DeleteImage();
    long size = 0;
    // The first call, without a buffer, only asks for the size; the second fills the memory made
    // for it.
    if (FAILED(stillImage_->GetCurrentImage(&size, nullptr)) || size <= 0) return FALSE;
    image_ = malloc(size);
    if (!image_) return FALSE;
    if (FAILED(stillImage_->GetCurrentImage(&size, static_cast<BYTE *>(image_)))) {
        DeleteImage();
        return FALSE;
    }
    *dib = image_;
    return TRUE;
}

BOOL RecorderEngine::DeleteImage()
{
    free(image_);
    image_ = nullptr;
    return TRUE;
}

BOOL RecorderEngine::SaveStillImage(const char *path)
{
    // The utility gets the picture through the first function and gives it back through the
    // second, so a picture fetched earlier with GetImage is no longer valid afterwards.
    return QPvUtilLibrary::SaveEngineStill(
        path, [this](void **dib) { return GetImage(dib); }, [this] { DeleteImage(); });
}

BOOL RecorderEngine::GetVideoParameter(int index, int *value)
{
    if (!procAmp_) return FALSE;
    long v = 0, flags = 0;
    HRESULT hr = procAmp_->Get(index, &v, &flags);
    if (hr == S_OK) {
        *value = v;
        return TRUE;
    }
    // This one failure sets the value to 0, though the answer is still FALSE; other failures leave
    // the value as it was.
    if (hr == static_cast<HRESULT>(0x80070492)) *value = 0;
    return FALSE;
}

BOOL RecorderEngine::SetVideoParameter(int index, int value)
{
    // The manual flag takes the parameter out of the device's automatic control, which could
    // otherwise change the value again.
    return procAmp_ && procAmp_->Set(index, value, VideoProcAmp_Flags_Manual) == S_OK;
}

BOOL RecorderEngine::GetVideoParameterRange(int index, int *min, int *max, int *step, int *def,
                                            int *flags)
{
    if (!procAmp_) return FALSE;
    long a = 0, b = 0, c = 0, d = 0, e = 0;
    HRESULT hr = procAmp_->GetRange(index, &a, &b, &c, &d, &e);
    if (hr == S_OK) {
        *min = a;
        *max = b;
        *step = c;
        *def = d;
        *flags = e;
        return TRUE;
    }
    // A device that does not implement the range gets all five values set to 0 and the answer
    // FALSE; on other failures they are left untouched.
    if (hr == E_NOTIMPL) *min = *max = *step = *def = *flags = 0;
    return FALSE;
}

// The engine keeps the only reference, so the caller must not release the result. It is valid
// until the next call, ReleaseFilters or Terminate. Null means that there is no device or that it
// lacks the interface.
IKsPropertySet *RecorderEngine::TakePropertySet()
{
    SafeRelease(handedPropertySet_);
    if (videoFilter_)
        videoFilter_->QueryInterface(IID_IKsPropertySet,
                                     reinterpret_cast<void **>(&handedPropertySet_));
    return handedPropertySet_;
}

void RecorderEngine::RefreshVideoFromPin()
{
    if (!videoConfig_) return;
    AM_MEDIA_TYPE *mt = nullptr;
    if (FAILED(videoConfig_->GetFormat(&mt)) || !mt) return;
    if (mt->formattype == FORMAT_VideoInfo && mt->pbFormat) {
        const VIDEOINFOHEADER *vih = reinterpret_cast<const VIDEOINFOHEADER *>(mt->pbFormat);
        settings.videoWidth = vih->bmiHeader.biWidth;
        settings.videoHeight = vih->bmiHeader.biHeight;
        settings.videoSubtype = mt->subtype;
        // The reverse of the step in ApplyVideoFormat: a frame time of 400000 gives 25 frames per
        // second. A zero time would divide by zero, so the old rate is kept then.
        if (vih->AvgTimePerFrame > 0) settings.videoFps = 10000000.0 / vih->AvgTimePerFrame;
    }
    DeleteMediaType(mt);
}

// Takes the sound pin's present format into the settings. A format of another type or a block that
// is too short leaves them unchanged.
void RecorderEngine::RefreshAudioFromPin()
{
    if (!audioConfig_) return;
    AM_MEDIA_TYPE *mt = nullptr;
    if (FAILED(audioConfig_->GetFormat(&mt)) || !mt) return;
    if (mt->formattype == FORMAT_WaveFormatEx && mt->pbFormat &&
        mt->cbFormat >= sizeof(WAVEFORMATEX)) {
        const WAVEFORMATEX *wf = reinterpret_cast<const WAVEFORMATEX *>(mt->pbFormat);
        settings.audioFrequency = wf->nSamplesPerSec;
        settings.audioChannels = wf->nChannels;
        settings.audioBps = wf->nAvgBytesPerSec;
        settings.audioBits = wf->wBitsPerSample;
    }
    DeleteMediaType(mt);
}

// Puts the Ivarel still filter and a Smart Tee behind the video device. From then on the builds
// take the picture from the tee, and a teeCapture_ that is not null is their sign that the chain
// is in place. On false the parts made so far remain in the members for Teardown.
bool RecorderEngine::InsertStillChain()
{
    if (FAILED(AddFilterByClsid(graph_, kIvarelStillCapture, &ivarelStill_,
                                L"Ivarel Still Capture")) ||
        FAILED(AddFilterByClsid(graph_, CLSID_SmartTee, &smartTee_, L"Smart Tee")))
        return false;
    ivsCap_.Attach(ivarelStill_);
    // The still filter gets its settings before it is connected to the device.
    ApplyStillConfig();
    if (!ConnectFilters(graph_, videoFilter_, ivarelStill_) ||
        !ConnectFilters(graph_, ivarelStill_, smartTee_))
        return false;
    // The tee's first and second outputs: capture and preview.
    PinQuery capture = {smartTee_, 1, 1, 0, &teeCapture_};
    PinQuery preview = {smartTee_, 1, 1, 1, &teePreview_};
    // Both outputs are looked up before either is connected, so index 0 and index 1 count the same
    // set of free pins.
    FindFilterPin(capture);
    FindFilterPin(preview);
    return teeCapture_ && teePreview_;
}

void RecorderEngine::ReleaseStillChain()
{
    // Clearing the two pins also tells the next build to take the picture from the device again.
    // The settings object lets go of the still filter before that filter is released.
    SafeRelease(teeCapture_);
    SafeRelease(teePreview_);
    ivsCap_.Detach();
    SafeRelease(ivarelStill_);
    SafeRelease(smartTee_);
}

void RecorderEngine::ApplyStillConfig()
{
    ivsCap_.Apply(stillConfig);
}

// The monitor's picture: with UseLumio bit value 1 the preview stream through the Lumio colour
// space converter into the Lumio renderer, the captured sound into the same renderer; without
// those outside filters (or the bit) the preview into the default renderer.
HRESULT RecorderEngine::RenderMonitorPicture()
{
    if (settings.useLumio & 1) {
        IBaseFilter *converter = nullptr;
        HRESULT hr = AddFilterByClsid(graph_, CLSID_LumioConverter, &converter,
                                      L"Quorvex Color Space Converter");
        if (SUCCEEDED(hr))
            hr = AddFilterByClsid(graph_, CLSID_LumioRenderer, &lumioRenderer_, L"Video Renderer");
        if (SUCCEEDED(hr)) {
            // From here on, with both Lumio filters in the graph, a failure is returned as it is
            // and the default renderer is not tried. A sound stream that cannot join the renderer
            // fails the picture too.
            hr = teePreview_
                     ? builder_->RenderStream(nullptr, nullptr, teePreview_, converter, lumioRenderer_)
                     : builder_->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, videoFilter_,
                                              converter, lumioRenderer_);
            if (SUCCEEDED(hr) && audioFilter_) {
                HRESULT sound = builder_->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio,
                                                       audioFilter_, nullptr, lumioRenderer_);
                if (FAILED(sound)) hr = sound;
            }
            // The graph keeps the converter alive; the renderer stays in lumioRenderer_ until
            // Teardown.
            converter->Release();
            return hr;
        }
        // Without the outside filters the default renderer takes the picture.
        if (converter) graph_->RemoveFilter(converter), converter->Release();
        SafeRelease(lumioRenderer_);
    }
    return RenderPreview();
}

// Without a named renderer the builder picks the default one. With the still chain the stream
// starts at the tee's preview output, because the device's own output is already in use.
HRESULT RecorderEngine::RenderPreview()
{
    if (teePreview_) return builder_->RenderStream(nullptr, nullptr, teePreview_, nullptr, nullptr);
    return builder_->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, videoFilter_, nullptr,
                                  nullptr);
}

void RecorderEngine::ShowText(UINT id, int showMs)
{
    HMODULE module = nullptr;
    // The texts are loaded from the string table of the module that holds this code, not of the
    // host program, so the module is found by the address of StatusProc.
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&StatusProc), &module);
    SendTipTextId(module, TextAnchor(), id, showMs);
}

void RecorderEngine::HideText()
{
    SendTipText(TextAnchor(), "", -1);
}

// Texts go over the picture while the renderer's window lives, else over the host's window. Before
// CreateOverlayWindow neither exists and the result is null.
HWND RecorderEngine::TextAnchor() const
{
    return rendererWindow_ && IsWindow(rendererWindow_) ? rendererWindow_ : videoParent_;
}
