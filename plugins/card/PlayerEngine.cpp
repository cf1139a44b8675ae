/*
 * Plays an MPEG file through a DirectShow graph. Open closes the former graph, finds out whether
 * the file is still being written, lets Build assemble source, splitter, decoders and renderers,
 * and then fetches the control interfaces; Close takes it all down again. The stream flags
 * gathered while pins are rendered decide which sound and picture interfaces Open asks for. Graph
 * events go to a hidden window, whose procedure asks Status and passes an end of playback to Post,
 * which rewinds the graph and tells the host. Growing files are built and sought in their own way.
 */
#include "PlayerEngine.h"
#include "RendererPlacement.h"
#include "OverlayProbe.h"
#include "BlfPlugin.h"
#include "DshowHelpers.h"
#include "PirelGuids.h"
#include "SettingsKey.h"
#include "TesselLibrary.h"
#include "TimeShiftMath.h"
#include <evcode.h>
#include <uuids.h>
#include <vfwmsgs.h>
#include <cstdio>
#include <cwchar>

namespace {

const char kHiddenClass[] = "UstrelPlayerEvents";

// Clears the pointer as well, so dropping the same member twice does no harm and later null tests
// hold.
template <class I> void Drop(I *&p)
{
    if (p) p->Release();
    p = nullptr;
}

IBaseFilter *Make(REFCLSID clsid)
{
    // A class that cannot be created leaves f null, which is how callers see the failure.
    IBaseFilter *f = nullptr;
    CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                     reinterpret_cast<void **>(&f));
    return f;
}

// Direction 1 is an output and 0 an input. The caller releases the pin it gets.
IPin *PinOf(IBaseFilter *f, int direction, int index)
{
    return FilterPin(f, direction, index);
}

// Copies the pin's first media type without its format block and unknown pointer. The copy
// therefore needs no freeing, but it serves only to compare types, not to read a format.
bool FirstType(IPin *pin, AM_MEDIA_TYPE *type)
{
    IEnumMediaTypes *e = nullptr;
    if (FAILED(pin->EnumMediaTypes(&e)) || !e) return false;
    AM_MEDIA_TYPE *t = nullptr;
    bool ok = e->Next(1, &t, nullptr) == S_OK && t;
    e->Release();
    if (!ok) return false;
    *type = *t;
    if (t->pbFormat) CoTaskMemFree(t->pbFormat);
    if (t->pUnk) t->pUnk->Release();
    CoTaskMemFree(t);
    type->pbFormat = nullptr;
    type->cbFormat = 0;
    type->pUnk = nullptr;
    return true;
}

// Connects the first output pin of from to the first input pin of to, directly.
bool ConnectFirst(IGraphBuilder *g, IBaseFilter *from, int outIndex, IBaseFilter *to)
{
    IPin *out = PinOf(from, 1, outIndex), *in = PinOf(to, 0, 0);
    // ConnectDirect puts no other filter in between, so pins that do not fit each other fail here.
    bool ok = out && in && SUCCEEDED(g->ConnectDirect(out, in, nullptr));
    if (out) out->Release();
    if (in) in->Release();
    return ok;
}

// On success the caller holds a reference besides the graph's and must release it; on failure out
// is untouched and nothing stays behind.
bool AddNew(IGraphBuilder *g, REFCLSID clsid, IBaseFilter **out)
{
    IBaseFilter *f = Make(clsid);
    if (!f) return false;
    if (FAILED(g->AddFilter(f, nullptr))) {
        f->Release();
        return false;
    }
    *out = f;
    return true;
}

// Build uses this to turn away the system source for MPEG-1 content and start again with the other
// filters.
bool IsMpeg1Subtype(const GUID &s)
{
    return s == MEDIASUBTYPE_MPEG1System || s == MEDIASUBTYPE_MPEG1VideoCD ||
           s == MEDIASUBTYPE_MPEG1Video || s == MEDIASUBTYPE_MPEG1Audio ||
           s == MEDIASUBTYPE_MPEG1Packet || s == MEDIASUBTYPE_MPEG1Payload ||
           s == MEDIASUBTYPE_MPEG1AudioPayload;
}

// A class id from the settings' braced form; false when the text is not one.
bool SettingClsid(const char *name, CLSID *clsid)
{
    char text[261] = {};
    if (!SettingsKey(4, "KOV").GetString(name, "", text) || !text[0]) return false;
    // A braced class id has 38 characters. Text too long for 64 makes the conversion return 0, and
    // the setting counts as not given.
    wchar_t wide[64];
    if (!MultiByteToWideChar(CP_ACP, 0, text, -1, wide, 64)) return false;
    return SUCCEEDED(CLSIDFromString(wide, clsid));
}

}  // namespace

bool PlayerEngine::Create(HINSTANCE instance, HWND host)
{
    // One hidden window per engine: a second Create fails until Destroy has run.
    if (hidden_) return false;
    SettingsKey ds(4, "DS");
    struct {
        const char *name;
        DWORD *value;
    } values[] = {{"Deinterlace", &ds_.deinterlace}, {"NoiseReduction", &ds_.noiseReduction},
                  {"Blanking", &ds_.blanking},       {"Transform", &ds_.transform},
                  {"Inplace", &ds_.inplace},         {"TempRef", &ds_.tempRef},
                  {"Scaling", &ds_.scaling},         {"UseIvSCap", &ds_.useIvSCap},
                  {"GraphEdit", &ds_.graphEdit},     {"EveryMode", &ds_.everyMode}};
    // Each member's present value is passed as the default, so a missing setting leaves it as it
    // was.
    for (auto &v : values) *v.value = ds.GetDword(v.name, *v.value);
    WNDCLASSA wc{};
    wc.lpfnWndProc = Proc;
    wc.hInstance = instance;
    wc.lpszClassName = kHiddenClass;
    // The result is not tested, since the class may still be registered from an earlier Create;
    // creating the window shows whether it exists.
    RegisterClassA(&wc);
    hidden_ = CreateWindowExA(0, kHiddenClass, "", WS_POPUP, 0, 0, 0, 0, host, nullptr, instance,
                              nullptr);
    if (!hidden_) return false;
    // Messages sent during the window's creation arrive before this is set; Proc finds no engine
    // then and uses the default handling.
    SetWindowLongPtrA(hidden_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    host_ = host;
    lastPosted_ = 0;
    return true;
}

void PlayerEngine::Destroy()
{
    // The graph goes first, because it sends its events to the hidden window.
    Close();
    if (hidden_) DestroyWindow(hidden_);
    hidden_ = nullptr;
    delete[] lastImage_;
    lastImage_ = nullptr;
}

LRESULT CALLBACK PlayerEngine::Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    auto *self = reinterpret_cast<PlayerEngine *>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (self && msg == kBlfGraphEventMessage) {
        int status = self->Status();
        // Running and paused are posted by Play and Pause themselves. What is left is stopped, or
        // none, which Post ignores.
        if (status != kBlfStatusRunning && status != kBlfStatusPaused) self->Post(status);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
}

bool PlayerEngine::Open(const char *path)
{
    // The former file is closed even if the new path turns out to be empty or missing.
    Close();
    if (!path || !path[0]) return false;
    lstrcpynA(path_, path, MAX_PATH);
    if (GetFileAttributesA(path_) == INVALID_FILE_ATTRIBUTES) return false;
    // A file or any of its parts held by a writer is played as a growing file.
    growing_ = HoldOf(path_) == FileHold::kWritten;
    // Looks at name.000, name.001 and so on, and ends at the first number that does not exist or
    // the first part held by a writer.
    for (int i = 0; !growing_; ++i) {
        char part[MAX_PATH + 8];
        snprintf(part, sizeof part, "%s.%03d", path_, i);
        if (GetFileAttributesA(part) == INVALID_FILE_ATTRIBUTES) break;
        growing_ = HoldOf(part) == FileHold::kWritten;
    }
    // A complete file is shown on the display's overlay: the display must offer one.
    if (overlayRequired_ && !growing_ && !DisplayOverlayProbe()) return false;
    if (!Build()) {
        Close();
        return false;
    }
    // Without control and events the engine cannot run, so either one missing fails the open. The
    // position interface is optional, and its users test it for null.
    if (FAILED(graph_->QueryInterface(IID_IMediaControl, reinterpret_cast<void **>(&control_))) ||
        FAILED(graph_->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void **>(&events_)))) {
        Close();
        return false;
    }
    if (ds_.graphEdit) rot_.Add(graph_);
    graph_->QueryInterface(IID_IMediaPosition, reinterpret_cast<void **>(&position_));
    // Bit 1 stands for sound and bit 2 for picture, as set while the graph was built.
    if (streamFlags_ & 1)
        graph_->QueryInterface(IID_IBasicAudio, reinterpret_cast<void **>(&audio_));
    if (streamFlags_ & 2) {
        HRESULT hr = graph_->QueryInterface(IID_IBasicVideo, reinterpret_cast<void **>(&video_));
        // A graph without this interface still plays: VideoSize, FrameMs and Grab then report
        // failure. Other errors close the file.
        if (FAILED(hr) && hr != E_NOINTERFACE) {
            Close();
            return false;
        }
        graph_->QueryInterface(IID_IVideoWindow, reinterpret_cast<void **>(&window_));
        // Keeps the video window from appearing by itself when the graph runs; Play and
        // ShowRenderer make it visible.
        if (window_) window_->put_AutoShow(0);
    }
    events_->SetNotifyWindow(OAHWND(hidden_), kBlfGraphEventMessage, 0);
    events_->SetNotifyFlags(0);
    // Ties the path to the video window in the library; Close passes null for the same path to
    // undo it.
    if (growing_ && Tessel().Load()) Tessel().setWindow(path_, link_.videoWindow);
    // The filters are new, so the look kept by the engine has to be given to them again.
    ApplyLook();
    // Lets the first status of this file reach the host even if it equals the last one of the file
    // before.
    lastPosted_ = 0;
    return true;
}

void PlayerEngine::ApplyLook()
{
    // Either settings pointer can be null, for instance behind a decoder chosen in the settings;
    // its part is then skipped.
    if (audioSettings_) audioSettings_->SetOutputChannel(look_.audioChannelMode);
    if (!rendererSettings_) return;
    if (look_.colorsSet)
        rendererSettings_->SetColorControls(reinterpret_cast<const DDCOLORCONTROL *>(&look_.colors));
    // No bob while the still-capture filter deinterlaces.
    int flags = look_.overlayFlags;
    // The same choice as InsertStillCapture makes for a complete file. With deinterlacing on,
    // flags of 3 become 1.
    if (ds_.everyMode ? (ds_.useIvSCap & 8) != 0 : ds_.deinterlace != 0) flags &= ~2;
    rendererSettings_->SetOverlayFlags(flags);
}

// The values are kept in ds_, so graphs built later get them too, not just the one playing.
void PlayerEngine::SetStillConfig(const StillCaptureConfig &c)
{
    ds_.deinterlace = DWORD(c.deinterlace);
    ds_.noiseReduction = DWORD(c.noiseReduction);
    ds_.blanking = DWORD(c.blanking);
    ds_.transform = DWORD(c.transform);
    ds_.inplace = DWORD(c.inplace);
    ds_.tempRef = DWORD(c.tempRef);
    ds_.scaling = DWORD(c.scaling);
    ApplyStillConfig();
}

void PlayerEngine::ApplyStillConfig()
{
    StillCaptureConfig c{int32_t(ds_.deinterlace), int32_t(ds_.noiseReduction),
                         int32_t(ds_.blanking),    int32_t(ds_.transform),
                         int32_t(ds_.inplace),     int32_t(ds_.tempRef),
                         int32_t(ds_.scaling)};
    // Only the copy changes: ds_.deinterlace keeps the setting and still decides whether the
    // filter is inserted.
    if (useLumio_ & 8) c.deinterlace = 0;
    stillConfig_.Apply(c);
}

void PlayerEngine::InsertStillCapture(IBaseFilter *decoder)
{
    static const CLSID kStillCapture = {
        0xDB080360, 0x01B9, 0x11D4, {0x89, 0x8C, 0x00, 0xA0, 0xCC, 0x52, 0x11, 0xEF}};
    // A growing file looks at bit 4 of useIvSCap alone. A complete one looks at bit 8 when
    // everyMode is set, else at the deinterlace setting.
    bool wanted = growing_ ? (ds_.useIvSCap & 4) != 0
                           : (ds_.everyMode ? (ds_.useIvSCap & 8) != 0 : ds_.deinterlace != 0);
    if (!wanted) return;
    IBaseFilter *still = nullptr;
    // Absent on this system: its creation fails and the step is left out.
    if (FAILED(AddFilterByClsid(graph_, kStillCapture, &still, L"Ivarel Still Capture")) || !still)
        return;
    // A filter that will not connect is taken out again and stillCapture_ stays null, so RenderPin
    // joins the decoder straight to the renderer.
    if (!ConnectFilters(graph_, decoder, still)) {
        graph_->RemoveFilter(still);
        still->Release();
        return;
    }
    // The member takes over the reference, which Close or a failed build releases.
    stillCapture_ = still;
    stillConfig_.Attach(still);
    ApplyStillConfig();
}

// A decoder named in the settings: the pin into it directly, its outputs of the same major type
// rendered by the graph.
bool PlayerEngine::RenderForeign(IPin *pin, const AM_MEDIA_TYPE &type, REFCLSID clsid, bool video)
{
    IBaseFilter *decoder = nullptr;
    if (!AddNew(graph_, clsid, &decoder)) return false;
    IPin *in = PinOf(decoder, 0, 0);
    bool ok = in && SUCCEEDED(graph_->ConnectDirect(pin, in, &type));
    if (in) in->Release();
    // Tries three outputs at most and stops at the first one that fails to render. Outputs of
    // another major type stay unconnected and are no failure.
    for (int i = 0; ok && i < 3; ++i) {
        IPin *out = PinOf(decoder, 1, i);
        if (!out) break;
        AM_MEDIA_TYPE t{};
        if (FirstType(out, &t) && t.majortype == type.majortype) ok = SUCCEEDED(graph_->Render(out));
        out->Release();
    }
    decoder->Release();
    if (ok && video) StretchOverlayMixerInput(graph_);
    return ok;
}

// A ring comes before the own flag, and that before the system's reader. systemSource is true only
// for the last, as its splitter is handled differently.
bool PlayerEngine::AddSource(bool own, IBaseFilter **out, bool *systemSource)
{
    *systemSource = !own && !ring_;
    IBaseFilter *source = nullptr;
    if (ring_) {
        source = Tessel().CreateFilter(kClsidRingSource);
        if (!source) return false;
        if (FAILED(graph_->AddFilter(source, nullptr))) {
            source->Release();
            return false;
        }
    } else if (!AddNew(graph_, own ? CLSID_QuorvexFileSource : CLSID_AsyncReader, &source)) {
        return false;
    }
    IFileSourceFilter *load = nullptr;
    wchar_t wide[MAX_PATH];
    MultiByteToWideChar(CP_ACP, 0, path_, -1, wide, MAX_PATH);
    // The ring source is given the stream type; the file sources find their own.
    AM_MEDIA_TYPE stream{};
    stream.majortype = MEDIATYPE_Stream;
    stream.subtype = GUID_NULL;
    bool ok = SUCCEEDED(source->QueryInterface(IID_IFileSourceFilter,
                                               reinterpret_cast<void **>(&load))) &&
              SUCCEEDED(load->Load(wide, ring_ ? &stream : nullptr));
    Drop(load);
    // The filter is still in the graph at this point; the callers clear it with RemoveAllFilters
    // when their build fails.
    if (!ok) {
        source->Release();
        return false;
    }
    *out = source;
    return true;
}

bool PlayerEngine::Build()
{
    // A graph that already exists is kept, so a rebuild needs Close first.
    if (graph_) return true;
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                reinterpret_cast<void **>(&graph_))))
        return false;
    // A recipe serves complete files outside a ring; its failure is final and does not fall back
    // to the passes below.
    if (recipe_ && !growing_ && !ring_) return BuildByRecipe();
    bool own = chase_ || SettingsKey(4, "KOV").GetDword("UseOriginalFilter", 0) != 0;
    if (growing_) {
        if (BuildGrowing(own)) return true;
        Drop(graph_);
        return false;
    }
    // The system source and splitter where asked for and able; an MPEG-1 source type, a splitter
    // that cannot be made or a stream it cannot render rebuilds the graph with Pirel's filters.
    for (int pass = 0; pass < 2; ++pass, own = true) {
        // A failed pass may have set bits already, so each one starts from none.
        streamFlags_ = 0;
        IBaseFilter *source = nullptr, *splitter = nullptr;
        bool system = false, ok = AddSource(own, &source, &system);
        if (ok && system) {
            IPin *out = PinOf(source, 1, 0);
            AM_MEDIA_TYPE t{};
            bool mpeg1 = out && FirstType(out, &t) && IsMpeg1Subtype(t.subtype);
            if (out) out->Release();
            // The source did load, but failing here is what leads to the second pass.
            if (mpeg1) ok = false;
        }
        if (ok) ok = AddNew(graph_, own ? CLSID_QuorvexMpegSplitter : CLSID_MMSPLITTER, &splitter);
        bool retry = false;
        if (ok) ok = ConnectFirst(graph_, source, 0, splitter) && RenderSplitter(splitter, system, &retry);
        // The graph keeps its own references, so the local ones go whether or not the pass worked.
        Drop(source);
        Drop(splitter);
        // RenderSplitter returns true when it asks for a retry, so the request is turned into a
        // failure here.
        if (ok && retry) ok = false;
        if (ok) {
            graph_->SetDefaultSyncSource();
            return true;
        }
        // Released before the next pass, which fetches these pointers again and would otherwise
        // overwrite and leak them.
        Drop(audioSettings_);
        Drop(rendererSettings_);
        stillConfig_.Detach();
        Drop(stillCapture_);
        RemoveAllFilters(graph_);
        if (own) break;
    }
    Drop(graph_);
    return false;
}

bool PlayerEngine::BuildByRecipe()
{
    wchar_t wide[MAX_PATH];
    MultiByteToWideChar(CP_ACP, 0, path_, -1, wide, MAX_PATH);
    IBaseFilter *still = nullptr;
    // The recipe hands back the still-capture filter, if it made one, and the engine keeps that
    // reference.
    if (!recipe_->Build(graph_, wide, &still)) {
        RemoveAllFilters(graph_);
        Drop(graph_);
        return false;
    }
    // The streams played: the major types of the graph's connections.
    streamFlags_ = 0;
    IEnumFilters *filters = nullptr;
    if (SUCCEEDED(graph_->EnumFilters(&filters))) {
        IBaseFilter *f = nullptr;
        // Walks each filter's input pins by rising index until none is found. Looking at inputs
        // alone meets each connection once.
        while (filters->Next(1, &f, nullptr) == S_OK) {
            for (int i = 0;; ++i) {
                IPin *in = nullptr;
                PinQuery q;
                q.filter = f;
                q.direction = 0;
                q.connection = 0;
                q.index = i;
                q.out = &in;
                FindFilterPin(q);
                if (!in) break;
                AM_MEDIA_TYPE t{};
                // Fails for a pin that is not connected, which is then passed over. The type comes
                // with a format block and perhaps an interface, both freed here.
                if (SUCCEEDED(in->ConnectionMediaType(&t))) {
                    if (t.majortype == MEDIATYPE_Audio) streamFlags_ |= 1;
                    if (t.majortype == MEDIATYPE_Video) streamFlags_ |= 2;
                    if (t.pbFormat) CoTaskMemFree(t.pbFormat);
                    if (t.pUnk) t.pUnk->Release();
                }
                in->Release();
            }
            f->Release();
        }
        filters->Release();
    }
    if (still) {
        stillCapture_ = still;
        stillConfig_.Attach(still);
        ApplyStillConfig();
    }
    graph_->SetDefaultSyncSource();
    return true;
}

// A file still being written: its source (the ring's, else Pirel's file source, which shares the
// file with its writer and follows it as it grows; the system's reader does neither) into
// Tessel's growing-file splitter.
bool PlayerEngine::BuildGrowing(bool)
{
    // Fixed to true, whatever the caller asked for, so AddSource cannot choose the system's
    // reader.
    const bool own = true;
    streamFlags_ = 0;
    IBaseFilter *source = nullptr, *splitter = Tessel().CreateFilter(kClsidGrowingSplitter);
    bool system = false;
    // The tests run in this order, so a missing splitter ends the build before a source is opened.
    bool ok = splitter && SUCCEEDED(graph_->AddFilter(splitter, nullptr)) &&
              AddSource(own, &source, &system) && ConnectFirst(graph_, source, 0, splitter) &&
              RenderSplitter(splitter);
    Drop(source);
    Drop(splitter);
    if (ok) {
        graph_->SetDefaultSyncSource();
        return true;
    }
    Drop(audioSettings_);
    Drop(rendererSettings_);
    stillConfig_.Detach();
    Drop(stillCapture_);
    RemoveAllFilters(graph_);
    return false;
}

bool PlayerEngine::RenderSplitter(IBaseFilter *splitter, bool systemSource, bool *retry)
{
    IPin *pins[2] = {nullptr, nullptr};
    AM_MEDIA_TYPE types[2] = {};
    int n = 0;
    // Takes two outputs at most and stops at the first that is missing or has no type. n counts
    // the usable pins, which are the ones rendered and released below.
    for (; n < 2; ++n) {
        pins[n] = PinOf(splitter, 1, n);
        if (!pins[n] || !FirstType(pins[n], &types[n])) {
            if (pins[n]) pins[n]->Release();
            pins[n] = nullptr;
            break;
        }
    }
    bool ok = n > 0;
    // A type other than audio counts as video, the same split RenderPin makes.
    const bool videoFirst = n > 0 && types[0].majortype != MEDIATYPE_Audio;
    if (ok && systemSource && videoFirst) {
        // Behind the system's source a splitter that gives its video first is not played:
        // the graph is built again with Pirel's filters.
        *retry = true;
    } else {
        // Behind the system's source the pins go from the last to the first.
        for (int k = 0; k < n && ok; ++k) {
            // Two pins go 1, 0 behind the system's source and 0, 1 otherwise.
            int i = systemSource ? n - 1 - k : k;
            ok = RenderPin(pins[i], types[i]);
        }
    }
    for (int i = 0; i < n; ++i) pins[i]->Release();
    return ok;
}

bool PlayerEngine::RenderPin(IPin *pin, const AM_MEDIA_TYPE &type)
{
    bool audio = type.majortype == MEDIATYPE_Audio;
    // Set before a decoder exists, so the flags are only meaningful once the build has succeeded.
    streamFlags_ |= audio ? 1 : 2;
    // A decoder of the settings' choice other than Pirel's.
    CLSID chosen;
    const CLSID &own = audio ? CLSID_QuorvexMpegAudioDecoder : CLSID_QuorvexMpegVideoDecoder;
    // Naming the default decoder in the settings is the same as naming none: both take the path
    // below, which also gets the settings interfaces.
    if (SettingClsid(audio ? "Audio Decoder" : "Video Decoder", &chosen) && chosen != own)
        return RenderForeign(pin, type, chosen, !audio);
    IBaseFilter *decoder = nullptr, *renderer = nullptr;
    if (!AddNew(graph_, audio ? CLSID_QuorvexMpegAudioDecoder : CLSID_QuorvexMpegVideoDecoder,
                &decoder))
        return false;
    IPin *in = PinOf(decoder, 0, 0);
    bool ok = in && SUCCEEDED(graph_->ConnectDirect(pin, in, nullptr));
    if (in) in->Release();
    if (ok && audio) {
        decoder->QueryInterface(IID_IAudioDecoderSettings,
                                reinterpret_cast<void **>(&audioSettings_));
        // The system's sound renderer, else Pirel's null renderer (no sound device).
        ok = AddNew(graph_, CLSID_DSoundRender, &renderer) &&
             ConnectFirst(graph_, decoder, 0, renderer);
        // The renderer that failed must leave the graph before the null one is tried, or it would
        // stay there unconnected. If it was never created there is nothing to remove.
        if (!ok && renderer) {
            graph_->RemoveFilter(renderer);
            Drop(renderer);
        }
        if (!ok)
            ok = AddNew(graph_, CLSID_QuorvexNullRenderer, &renderer) &&
                 ConnectFirst(graph_, decoder, 0, renderer);
    } else if (ok) {
        InsertStillCapture(decoder);
        // The picture comes from the still-capture filter if InsertStillCapture kept one, else
        // from the decoder.
        ok = AddNew(graph_, CLSID_QuorvexVideoRenderer, &renderer) &&
             ConnectFirst(graph_, stillCapture_ ? stillCapture_ : decoder, 0, renderer);
        if (ok)
            renderer->QueryInterface(IID_IVideoRendererSettings,
                                     reinterpret_cast<void **>(&rendererSettings_));
    }
    Drop(decoder);
    Drop(renderer);
    return ok;
}

void PlayerEngine::Close()
{
    ended_ = false;
    // The timer Post starts when playback runs.
    if (keepAwake_) KillTimer(keepAwake_, 1);
    // Without a graph there are no interfaces to release, so repeated calls and calls from a
    // failed Open end here.
    if (!graph_) {
        growing_ = false;
        return;
    }
    if (control_) control_->Stop();
    // Events are cut off before the teardown, so the hidden window is not told about a graph that
    // is going away.
    if (events_) {
        events_->SetNotifyFlags(AM_MEDIAEVENT_NONOTIFY);
        events_->SetNotifyWindow(0, 0, 0);
    }
    if (window_) {
        // The window is hidden and loses its owner while its interface is still held; otherwise it
        // could remain a child of the frame.
        window_->put_Visible(0);
        window_->put_Owner(0);
    }
    // Needs growing_ and path_ as Open left them, so it comes before the flag is cleared.
    if (growing_ && Tessel().Load()) Tessel().setWindow(path_, nullptr);
    growing_ = false;
    stillConfig_.Detach();
    Drop(stillCapture_);
    Drop(audioSettings_);
    Drop(rendererSettings_);
    Drop(window_);
    Drop(video_);
    Drop(audio_);
    Drop(position_);
    Drop(events_);
    Drop(control_);
    // The engine's own pointers into the filters are released above, then the filters leave the
    // graph, then the graph goes.
    RemoveAllFilters(graph_);
    Drop(graph_);
    rot_.Remove();
}

// Waits until a state change is complete: 500 tries of 10 ms, about 5 seconds at most. Without a
// graph it returns at once.
void PlayerEngine::WaitSteady()
{
    OAFilterState s;
    for (int i = 0; i < 500 && control_ && control_->GetState(10, &s) == VFW_S_STATE_INTERMEDIATE;
         ++i)
        ;
}

// Only stored; the next PlaceRenderer uses it.
void PlayerEngine::SetClip(const int clip[4])
{
    for (int i = 0; i < 4; ++i) clip_[i] = clip[i];
}

void PlayerEngine::PlaceRenderer(HWND frame)
{
    if (!window_ || !frame) return;
    RECT r;
    GetClientRect(frame, &r);
    window_->put_Owner(OAHWND(frame));
    window_->put_WindowStyle(WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
    // Mouse and keyboard messages of the video window go to the frame.
    window_->put_MessageDrain(OAHWND(frame));
    // The free function works out the rectangle. A client area starts at 0, 0, so right and bottom
    // are its width and height.
    RECT placed = ::PlaceRenderer(r.right, r.bottom, clip_);
    window_->SetWindowPosition(placed.left, placed.top, placed.right - placed.left,
                               placed.bottom - placed.top);
}

bool PlayerEngine::AttachRenderer(HWND owner, int l, int t, int w, int h)
{
    // Fails only for want of a window interface or owner.
    if (!window_ || !owner) return false;
    window_->put_Owner(OAHWND(owner));
    window_->put_WindowStyle(WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
    window_->put_WindowStyleEx(0);
    window_->put_MessageDrain(OAHWND(owner));
    // A renderer with a window of no kind (the Lumio one) refuses each of these: nothing to place.
    window_->SetWindowPosition(l, t, w, h);
    return true;
}

bool PlayerEngine::MoveRenderer(int l, int t, int w, int h)
{
    return window_ && SUCCEEDED(window_->SetWindowPosition(l, t, w, h));
}

void PlayerEngine::DetachRenderer()
{
    if (!window_) return;
    // Undoes AttachRenderer while the graph stays open; the window is hidden before it loses its
    // owner.
    window_->put_AutoShow(0);
    window_->put_Visible(0);
    window_->put_MessageDrain(0);
    window_->put_Owner(0);
}

void PlayerEngine::ShowRenderer()
{
    if (window_) window_->put_Visible(-1);
}

bool PlayerEngine::VideoSize(int *width, int *height)
{
    long w = 0, h = 0;
    // A size of zero or less counts as a failure, and the outputs are written only when both
    // values are good.
    if (!video_ || FAILED(video_->get_SourceWidth(&w)) || FAILED(video_->get_SourceHeight(&h)) ||
        w <= 0 || h <= 0)
        return false;
    *width = int(w);
    *height = int(h);
    return true;
}

BOOL PlayerEngine::Play(HWND frame)
{
    if (!graph_ || !control_ || !position_) return FALSE;
    int pos = 0, length = 0;
    // At the end of the file playback starts over: position and length both 60000 lead to a seek
    // to 0.
    if (Position(&pos) && Duration(&length) && length - pos < 1) Seek(0);
    int oldest = growing_ ? OldestMs() : 0;
    // What lay at this position is no longer held, so playback goes on 5 seconds after the oldest:
    // at 2000 with an oldest of 10000 it moves to 15000.
    if (growing_ && Position(&pos) && pos < oldest) Seek(oldest + 5000);
    // Pausing a stopped graph loads its first picture, so there is something to show when the
    // window becomes visible.
    if (Status() == kBlfStatusStopped) control_->Pause();
    PlaceRenderer(frame);
    if (window_) window_->put_Visible(-1);
    REFTIME now = 0;
    if (SUCCEEDED(position_->get_CurrentPosition(&now))) position_->put_CurrentPosition(now);
    // The seek to the present position must have settled before the graph is run.
    WaitSteady();
    if (FAILED(control_->Run())) return FALSE;
    if (frame) InvalidateRect(frame, nullptr, FALSE);
    Post(kBlfStatusRunning);
    return TRUE;
}

BOOL PlayerEngine::Pause()
{
    if (!control_ || FAILED(control_->Pause())) return FALSE;
    Post(kBlfStatusPaused);
    return TRUE;
}

void PlayerEngine::Stop()
{
    if (control_) control_->Stop();
    // Post rewinds too, but does nothing if stopped was the last status posted, so the rewind is
    // done here as well.
    Seek(0);
    Post(kBlfStatusStopped);
}

BOOL PlayerEngine::Seek(int ms)
{
    if (!position_) return FALSE;
    // Negative targets become 0, so Step and Jump may go past the start.
    int target = ms > 0 ? ms : 0, length = 0;
    bool haveLength = Duration(&length);
    if (growing_) {
        // Kept within what the writer has written and the ring still holds.
        int writer = 0;
        // The writer's own position is preferred, then the file's length; -1 says that neither is
        // known.
        int64_t w = link_.writerMs && link_.writerMs(&writer) ? writer : haveLength ? length : -1;
        // When no target can be given the position stays as it is, and the caller still gets TRUE.
        if (!GrowingSeekTarget(target, w, OldestMs(), haveLength ? length : -1, &target))
            return TRUE;
    } else if (haveLength && target > length) {
        target = length;
    }
    // The interface counts in seconds: 1500 ms is passed as 1.5.
    if (FAILED(position_->put_CurrentPosition(target / 1000.0))) return FALSE;
    WaitSteady();
    return TRUE;
}

bool PlayerEngine::Position(int *ms)
{
    // The time comes in seconds and is cut to whole milliseconds.
    REFTIME t = 0;
    if (!position_ || FAILED(position_->get_CurrentPosition(&t))) return false;
    *ms = int(t * 1000.0);
    return true;
}

bool PlayerEngine::Duration(int *ms)
{
    REFTIME t = 0;
    if (!position_ || FAILED(position_->get_Duration(&t))) return false;
    *ms = int(t * 1000.0);
    return true;
}

bool PlayerEngine::FrameMs(int *ms)
{
    REFTIME t = 0;
    // About 0.03337 seconds per frame becomes 33 ms. A result of 0 is refused below, as FrameIndex
    // divides by it.
    if (!video_ || FAILED(video_->get_AvgTimePerFrame(&t)) || t <= 0) return false;
    *ms = int(t * 1000.0);
    return *ms > 0;
}

BOOL PlayerEngine::SetRate(double rate)
{
    return position_ && SUCCEEDED(position_->put_Rate(rate));
}

BOOL PlayerEngine::Step(int direction)
{
    int pos = 0, frame = 0;
    // Pausing comes first, so the position read here does not run on. From 1000 with frames of 33
    // ms, a direction of -1 seeks to 967.
    if (!Pause() || !Position(&pos) || !FrameMs(&frame)) return FALSE;
    return Seek(pos + direction * frame);
}

BOOL PlayerEngine::Next()
{
    int length = 0;
    // Leaves the file by going to its end and stopping, which also posts stopped to the host.
    if (!Duration(&length) || !Seek(length)) return FALSE;
    Stop();
    for (int i = 0; i < 300; ++i) {  // at most 3 s
        int status = Status();
        if (status == kBlfStatusStopped || status == kBlfStatusNone) break;
        Sleep(10);
    }
    return TRUE;
}

BOOL PlayerEngine::Jump(int ms)
{
    int pos = 0;
    return Position(&pos) && Seek(pos + ms);  // Seek keeps the target within the file
}

bool PlayerEngine::FrameIndex(int *frame, bool ofDuration)
{
    int at = 0, each = 0;
    // At 1000 ms with frames of 33 ms this gives 30; as both are whole milliseconds, the index is
    // approximate.
    if (!(ofDuration ? Duration(&at) : Position(&at)) || !FrameMs(&each)) return false;
    *frame = at / each;
    return true;
}

int PlayerEngine::Status()
{
    if (!control_ || !events_) return kBlfStatusNone;
    long code = 0;
    LONG_PTR a = 0, b = 0;
    // Takes one event from the queue, waiting at most 1 ms. The end of playback is seen just once
    // that way, so ended_ remembers it until Post or Close clears it.
    if (SUCCEEDED(events_->GetEvent(&code, &a, &b, 1))) {
        events_->FreeEventParams(code, a, b);
        if (code == EC_COMPLETE) ended_ = true;
    }
    if (ended_) return kBlfStatusStopped;
    OAFilterState s;
    // While a state change is still under way the call succeeds and gives the state being entered.
    HRESULT hr = control_->GetState(1, &s);
    if (FAILED(hr)) return kBlfStatusNone;
    return s == State_Running  ? kBlfStatusRunning
           : s == State_Paused ? kBlfStatusPaused
                               : kBlfStatusStopped;
}

void PlayerEngine::Post(int code)
{
    // Each status is sent once until another follows, so Proc and Play or Stop may report the same
    // one.
    if (code == lastPosted_ || code == kBlfStatusNone) return;
    lastPosted_ = code;
    // Cleared now, so that after the rewind Status reads the graph's real state again.
    ended_ = false;
    // Fires every 5 seconds in the keepAwake_ window. A pause leaves it running; stopping ends it.
    if (keepAwake_ && code == kBlfStatusRunning) SetTimer(keepAwake_, 1, 5000, nullptr);
    if (keepAwake_ && code == kBlfStatusStopped) KillTimer(keepAwake_, 1);
    // Open keeps control_ only together with events_, so testing one covers both.
    if (code == kBlfStatusStopped && control_) {
        // The end of playback: rewound and hidden, without an event of its own.
        events_->SetNotifyFlags(AM_MEDIAEVENT_NONOTIFY);
        if (window_) window_->put_Visible(0);
        control_->Stop();
        if (position_) position_->put_CurrentPosition(0);
        events_->SetNotifyFlags(0);
        if (growing_) {
            // The end of a growing file's playback ends the time shift it belongs to.
            if (link_.videoWindow) PostMessageA(link_.videoWindow, 0x800, 1, 0);
            if (link_.playbackDone) SetEvent(link_.playbackDone);
        }
    }
    // The status code itself is the message number, so it must not clash with other messages of
    // the host window.
    if (host_) PostMessageA(host_, UINT(code), 0, 0);
}

void PlayerEngine::FreeImage()
{
    delete[] lastImage_;
    lastImage_ = nullptr;
}

BITMAPINFOHEADER *PlayerEngine::Grab()
{
    long width = 0, height = 0;
    if (!video_ || FAILED(video_->get_SourceWidth(&width)) ||
        FAILED(video_->get_SourceHeight(&height)) || width <= 0 || height <= 0)
        return nullptr;
    // Rows are rounded up to 4 bytes and 40 bytes are added for the header: 718 by 576 gives 2156
    // * 576 + 40 = 1241896.
    long size = ((width * 3 + 3) / 4) * 4 * height + 40;
    // The image returned by the last call becomes invalid here, even if this one fails.
    delete[] lastImage_;
    lastImage_ = new BYTE[size]();
    // After a failure the buffer stays in lastImage_ and is freed by the next Grab, FreeImage or
    // Destroy.
    if (FAILED(video_->GetCurrentImage(&size, reinterpret_cast<long *>(lastImage_))))
        return nullptr;
    return reinterpret_cast<BITMAPINFOHEADER *>(lastImage_);
}
