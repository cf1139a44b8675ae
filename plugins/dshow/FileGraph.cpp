/*
 * Builds a DirectShow graph that plays one file: the graph renders the file itself, and the
 * picture end is then rebuilt where the options or the chosen renderer call for it. Build turns
 * the options into two switches and runs Attempt; on a failure it empties the graph and may run
 * Attempt once more with one switch off. What PinOf, Named and OtherVideoRenderer return belongs
 * to the caller, who hands it to Drop. Reshaping follows one order: find the video source pin, cut
 * what hangs below it, connect the replacement.
 */
#include "FileGraph.h"
#include "DshowHelpers.h"
#include "SettingsKey.h"
#include <uuids.h>
#include <vfwmsgs.h>

// The extern declarations in the header give these constants external linkage; without them a
// const at namespace scope would be private to this unit.
const CLSID CLSID_LumioVideoDecoder = {
    0x0F97A596, 0x6BF1, 0x4162, {0x86, 0x57, 0x25, 0x25, 0x55, 0x13, 0xEB, 0xAE}};
const CLSID CLSID_LumioAudioDecoder = {
    0x8016CD92, 0xAAAB, 0x4482, {0x95, 0x05, 0x10, 0x08, 0x31, 0xFE, 0x94, 0xE4}};
const CLSID CLSID_LumioRenderer = {
    0x2E42FF7E, 0x7EDD, 0x4307, {0xB5, 0x01, 0xCC, 0x20, 0x44, 0xFB, 0x1C, 0x54}};
const CLSID CLSID_LumioConverter = {
    0x0EE38626, 0x6CC5, 0x4FB0, {0x8C, 0x34, 0x83, 0xB9, 0x3A, 0xD0, 0xD0, 0xEC}};
const IID IID_LumioVideoDecoderConfig = {
    0xE59897BD, 0x7A42, 0x442A, {0xB7, 0x81, 0xE8, 0x98, 0x37, 0x5A, 0xDF, 0x09}};
const IID IID_LumioAudioDecoderConfig = {
    0xEC15FC14, 0xE4AE, 0x41A4, {0x8F, 0x12, 0x22, 0xE6, 0xAE, 0x71, 0x17, 0x1A}};

namespace {

const CLSID kStillCapture = {0xDB080360, 0x01B9, 0x11D4, {0x89, 0x8C, 0x00, 0xA0, 0xCC, 0x52, 0x11, 0xEF}};
const wchar_t kVideoDecoderName[] = L"Quorvex MPEG Video Decoder (Direct Show)";
const wchar_t kAudioDecoderName[] = L"Quorvex MPEG Audio Decoder (Direct Show)";

template <class I> void Drop(I *&p)
{
    if (p) p->Release();
    p = nullptr;
}

// The query writes through q.out, so pin stays null when nothing matches. As used here, direction
// 0 asks for an input and 1 for an output; connection 0 asks for a connected pin and 1 for a free
// one.
IPin *PinOf(IBaseFilter *f, int direction, int connection, int index)
{
    IPin *pin = nullptr;
    PinQuery q;
    q.filter = f;
    q.direction = direction;
    q.connection = connection;
    q.index = index;
    q.out = &pin;
    FindFilterPin(q);
    return pin;
}

IBaseFilter *Named(IGraphBuilder *graph, const wchar_t *name)
{
    IBaseFilter *f = nullptr;
    return SUCCEEDED(graph->FindFilterByName(name, &f)) ? f : nullptr;
}

// Everything downstream of an output pin: its peer's filter and all after it.
void RemoveDownstreamOf(IGraphBuilder *graph, IPin *out)
{
    IPin *peer = nullptr;
    if (FAILED(out->ConnectedTo(&peer)) || !peer) return;
    PIN_INFO info{};
    if (SUCCEEDED(peer->QueryPinInfo(&info)) && info.pFilter) {
        // The far end goes first, while this filter's connections still lead to it. Disconnect
        // works on one pin at a time, so both ends are released, and the output is then free for
        // ConnectPins.
        RemoveDownstream(graph, info.pFilter);
        graph->Disconnect(peer);
        graph->Disconnect(out);
        graph->RemoveFilter(info.pFilter);
        info.pFilter->Release();
    }
    peer->Release();
}

bool ConnectPins(IGraphBuilder *graph, IPin *out, IBaseFilter *to)
{
    IPin *in = PinOf(to, 0, 1, 0);
    // Connect may put converting filters between the two pins, so success does not mean that they
    // are joined directly.
    bool ok = in && SUCCEEDED(graph->Connect(out, in));
    Drop(in);
    return ok;
}

// The decoder setting: a negative value reads the decoder's instead of setting it.
void Configure(IBaseFilter *decoder, REFIID iid, int value)
{
    ILumioDecoderConfig *config = nullptr;
    if (FAILED(decoder->QueryInterface(iid, reinterpret_cast<void **>(&config))) || !config) return;
    if (value < 0) {
        int current = 0;
        config->Get(&current);
    } else {
        config->Set(value);
    }
    config->Release();
}

// The renderer the graph's rendering chose for the pictures, when it is not the one put in before
// the rendering (a renderer that takes no YUV, which the system's decoders may give).
IBaseFilter *OtherVideoRenderer(IGraphBuilder *graph, IBaseFilter *mine)
{
    IEnumFilters *e = nullptr;
    if (FAILED(graph->EnumFilters(&e))) return nullptr;
    IBaseFilter *f = nullptr, *found = nullptr;
    while (!found && e->Next(1, &f, nullptr) == S_OK) {
        // A renderer is taken to be a filter with a connected input and no connected output; the
        // media type below tells pictures from sound.
        IPin *in = f != mine && !CountConnected(f, 1) ? PinOf(f, 0, 0, 0) : nullptr;
        AM_MEDIA_TYPE t{};
        if (in && SUCCEEDED(in->ConnectionMediaType(&t))) {
            if (t.majortype == MEDIATYPE_Video) {
                found = f;
                // The Release at the end of the pass gives back the enumerator's reference, so the
                // result needs one of its own.
                f->AddRef();
            }
            // ConnectionMediaType fills a copy whose format block and pUnk the caller has to free.
            if (t.pbFormat) CoTaskMemFree(t.pbFormat);
            if (t.pUnk) t.pUnk->Release();
        }
        Drop(in);
        f->Release();
    }
    e->Release();
    return found;
}

// The pictures moved to the renderer put in before the rendering, which then left it aside;
// when they cannot be moved the rendering's own renderer stays and the unused one goes.
void MovePictures(IGraphBuilder *graph, IBaseFilter *mine)
{
    IBaseFilter *other = OtherVideoRenderer(graph, mine), *sourceFilter = nullptr;
    IPin *source = nullptr;
    if (other && FindVideoSourcePin(graph, other, &sourceFilter, &source)) {
        // The pin must be free before it can feed another filter. If the new connection then
        // fails, Render lets the graph choose an ending again.
        RemoveDownstreamOf(graph, source);
        if (!ConnectPins(graph, source, mine)) {
            graph->Render(source);
            graph->RemoveFilter(mine);
        }
    } else {
        graph->RemoveFilter(mine);
    }
    Drop(source);
    Drop(sourceFilter);
    Drop(other);
}

}  // namespace

// The maker's decoders join the graph before the file is rendered, so that the rendering takes
// them; their settings come from "...\Dll\LUMIO" and are copied for the Lumio renderer.
void FileGraph::AddLumioDecoders(IGraphBuilder *graph)
{
    IBaseFilter *video = nullptr, *audio = nullptr;
    if (FAILED(AddFilterByClsid(graph, CLSID_LumioVideoDecoder, &video, kVideoDecoderName))) video = nullptr;
    if (FAILED(AddFilterByClsid(graph, CLSID_LumioAudioDecoder, &audio, kAudioDecoderName))) audio = nullptr;
    // Settings are touched only with both decoders present. A lone decoder stays in the graph for
    // the rendering to use, and Attempt removes it if it is left unconnected.
    if (video && audio) {
        SettingsKey lumio(4, "LUMIO");
        Configure(video, IID_LumioVideoDecoderConfig, int(lumio.GetDword("DecodePriority", 0)));
        Configure(audio, IID_LumioAudioDecoderConfig, int(lumio.GetDword("AudioChannel", 0)));
        SettingsKey renderer(10, "");
        const struct {
            const char *name;
            DWORD def;
        } copies[] = {{"ShowOverlay", 1},
                      {"StretchHighQuality", 1},
                      {"Stretch640To720", 0},
                      {"StretchMoveOneLine", 0}};
        // A value missing from the source key is written out as its default, so ShowOverlay
        // arrives as 1 and Stretch640To720 as 0.
        for (const auto &c : copies) renderer.SetDword(c.name, lumio.GetDword(c.name, c.def));
    }
    Drop(video);
    Drop(audio);
}

FileGraph::Outcome FileGraph::Attempt(IGraphBuilder *graph, const wchar_t *path, bool lumio,
                                      bool still, IBaseFilter **stillOut)
{
    if (lumio) AddLumioDecoders(graph);
    IBaseFilter *renderer = nullptr;
    if (!lumio && !still) {
        // Filters already in the graph are tried first when it renders, so this one is put in
        // beforehand. With either switch on, the picture end is rebuilt later and gets its
        // renderer there.
        if (FAILED(AddFilterByClsid(graph, CLSID_VideoRenderer, &renderer, L"Video Renderer")))
            return kFailed;
    }
    HRESULT rendered = graph->RenderFile(path, nullptr);
    if (renderer) {
        if (SUCCEEDED(rendered) && !CountConnected(renderer, 0)) MovePictures(graph, renderer);
        Drop(renderer);
    }
    if (FAILED(rendered)) return kFailed;
    stillFromFilter_ = false;
    bool mixerAdded = false;
    if (lumio || still) {
        // Decoders the rendering left aside go.
        for (const wchar_t *name : {kVideoDecoderName, kAudioDecoderName}) {
            IBaseFilter *decoder = Named(graph, name);
            if (decoder && !CountConnected(decoder, 0)) graph->RemoveFilter(decoder);
            Drop(decoder);
        }
        // The video source: upstream of the renderer past the overlay connections.
        if (!FindVideoRenderer(graph, &renderer) || !renderer) return kFailed;
        IBaseFilter *sourceFilter = nullptr;
        IPin *source = nullptr;
        bool found = FindVideoSourcePin(graph, renderer, &sourceFilter, &source) != FALSE;
        Drop(renderer);
        Drop(sourceFilter);
        if (!found) return kFailed;
        RemoveDownstreamOf(graph, source);
        if (still) {
            IBaseFilter *filter = nullptr;
            if (FAILED(AddFilterByClsid(graph, kStillCapture, &filter, L"Ivarel Still Capture")) || !filter) {
                Drop(source);
                return kRetryWithoutStill;
            }
            IPin *next = nullptr;
            // The still filter sits in the middle of the chain: source feeds its input, and its
            // free output becomes the new source for the renderer.
            if (ConnectPins(graph, source, filter)) next = PinOf(filter, 1, 1, 0);
            Drop(source);
            if (!next) {
                filter->Release();
                return kRetryWithoutStill;
            }
            // Ownership moves twice here: source takes over the reference in next, and the caller
            // takes the one in filter, which Build drops if a later step fails.
            source = next;
            *stillOut = filter;
            stillFromFilter_ = true;
        }
        if (!lumio) {
            if (FAILED(AddFilterByClsid(graph, CLSID_VideoRenderer, &renderer, L"Video Renderer"))) {
                Drop(source);
                return kFailed;
            }
            bool ok;
            IBaseFilter *mixer = nullptr;
            // Without an Overlay Mixer on the system the renderer takes the source directly.
            if (!HasRgbMediaType(source) &&
                SUCCEEDED(AddFilterByClsid(graph, CLSID_OverlayMixer, &mixer, L"Overlay Mixer")) && mixer) {
                mixerAdded = true;
                ok = ConnectPins(graph, source, mixer) && ConnectFilters(graph, mixer, renderer);
            } else {
                ok = ConnectPins(graph, source, renderer);
            }
            Drop(mixer);
            Drop(renderer);
            Drop(source);
            if (!ok) return kFailed;
        } else {
            bool ok = SUCCEEDED(AddFilterByClsid(graph, CLSID_LumioRenderer, &renderer, L"Video Renderer")) &&
                      renderer && ConnectPins(graph, source, renderer);
            Drop(source);
            if (!ok) {
                Drop(renderer);
                return kRetryWithoutLumio;
            }
            // The sound plays through the Lumio renderer instead of the DirectSound renderer.
            IBaseFilter *sound = nullptr;
            if (FindDirectSoundRenderer(graph, &sound) && sound) {
                // The feeding pin has to be read while the connection still stands. ConnectPins
                // then looks for a free input on the Lumio renderer; the pictures already hold
                // one, so the sound needs another.
                IPin *in = PinOf(sound, 0, 0, 0), *out = nullptr;
                if (in) in->ConnectedTo(&out);
                Drop(in);
                sound->Release();
                if (out) {
                    RemoveDownstreamOf(graph, out);
                    ConnectPins(graph, out, renderer);
                }
                Drop(out);
            }
            Drop(renderer);
        }
    }
    if (!mixerAdded) StretchOverlayMixerInput(graph);
    return kDone;
}

bool FileGraph::Build(IGraphBuilder *graph, const wchar_t *path, IBaseFilter **still)
{
    *still = nullptr;
    bool lumio = (options_.useLumio & 8) != 0;
    // With everyMode 1, useIvSCap 8 gives 8 & 8 = 8 and turns the filter on, while 7 & 8 = 0
    // leaves it off. With everyMode 0 those bits are not looked at and a nonzero deinterlace turns
    // it on.
    bool stillFilter = options_.everyMode ? (options_.useIvSCap & 8) != 0 : options_.deinterlace != 0;
    for (int attempt = 0;; ++attempt) {
        Outcome outcome = Attempt(graph, path, lumio, stillFilter, still);
        if (outcome == kDone) break;
        // Clears the traces of the failed attempt, so that a second one starts on an empty graph
        // and a false return leaves *still null.
        if (*still) Drop(*still);
        RemoveAllFilters(graph);
        stillFromFilter_ = false;
        // Two attempts at most, with one switch changed between them: after kRetryWithoutStill the
        // second attempt keeps lumio as it was, and a second failure of whatever kind ends the
        // build.
        if (attempt > 0) return false;
        if (outcome == kRetryWithoutLumio) {
            lumio = false;
        } else if (outcome == kRetryWithoutStill) {
            stillFilter = false;
        } else {
            return false;
        }
    }
    SettingsKey(4, "DS").SetDword("SCapByUseOfIvSCap", stillFromFilter_ ? 1 : 0);
    return true;
}
