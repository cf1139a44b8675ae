// The recorder engine's analog front end: the crossbar route list and input selection, the TV
// tuner's ranges and tuning with the viewer's channel lists, the TV audio mode and the capture
// device's driver property.
#include "RecorderEngine.h"
#include "SettingsKey.h"
#include <uuids.h>
#include <cstdio>
#include <cstring>

namespace {

// Input numbers of the viewer and their physical connector types.
const long kConnectorOfSource[] = {PhysConn_Video_Composite, PhysConn_Video_SVideo,
                                   PhysConn_Video_Tuner,     PhysConn_Video_RGB,
                                   PhysConn_Video_YRYBY,     PhysConn_Video_SerialDigital,
                                   PhysConn_Video_ParallelDigital, PhysConn_Video_SCSI,
                                   PhysConn_Video_AUX,       PhysConn_Video_1394,
                                   PhysConn_Video_USB,       PhysConn_Video_VideoDecoder,
                                   PhysConn_Video_VideoEncoder, PhysConn_Video_SCART,
                                   PhysConn_Video_Black};
// Fifteen entries, so the viewer's input numbers run from 0 to 14.
const int kSources = sizeof kConnectorOfSource / sizeof kConnectorOfSource[0];

// The n-th pin of a direction on a filter (held).
IPin *NthPin(IBaseFilter *filter, PIN_DIRECTION want, long n)
{
    IEnumPins *e = nullptr;
    if (FAILED(filter->EnumPins(&e))) return nullptr;
    IPin *p = nullptr, *found = nullptr;
    long seen = 0;
    while (!found && e->Next(1, &p, nullptr) == S_OK) {
        PIN_DIRECTION dir;
        // The count moves on only for pins of the wanted direction, so n = 1 is the second such
        // pin whatever lies between. The match keeps the reference Next gave it, and the caller
        // releases it.
        if (SUCCEEDED(p->QueryDirection(&dir)) && dir == want && seen++ == n)
            found = p;
        else
            p->Release();
    }
    e->Release();
    return found;
}

// The index of a pin among its filter's pins of the same direction; -1 when not found.
long IndexOf(IBaseFilter *filter, IPin *pin)
{
    PIN_DIRECTION dir;
    if (FAILED(pin->QueryDirection(&dir))) return -1;
    // The loop has no upper bound of its own: NthPin answers null past the last pin, and that ends
    // it.
    for (long i = 0;; ++i) {
        IPin *p = NthPin(filter, dir, i);
        if (!p) return -1;
        bool same = p == pin;
        p->Release();
        if (same) return i;
    }
}

// Stays GUID_NULL when the pin has no property set or does not tell its category, so such a pin
// never matches the analog video category BuildRoutes looks for.
GUID PinCategory(IPin *pin)
{
    GUID category = GUID_NULL;
    IKsPropertySet *props = nullptr;
    if (SUCCEEDED(pin->QueryInterface(IID_IKsPropertySet, reinterpret_cast<void **>(&props)))) {
        DWORD got = 0;
        props->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category,
                   sizeof category, &got);
        props->Release();
    }
    return category;
}

// The buffer must hold at least 259 bytes. It is emptied first, so an object that is no filter
// leaves an empty name.
void FilterName(IUnknown *object, char *name)
{
    IBaseFilter *filter = nullptr;
    name[0] = 0;
    if (FAILED(object->QueryInterface(IID_IBaseFilter, reinterpret_cast<void **>(&filter)))) return;
    FILTER_INFO info = {};
    if (SUCCEEDED(filter->QueryFilterInfo(&info))) {
        WideCharToMultiByte(CP_ACP, 0, info.achName, -1, name, 259, nullptr, nullptr);
        // QueryFilterInfo hands out the graph with a reference, which would keep the graph alive
        // if not given back.
        if (info.pGraph) info.pGraph->Release();
    }
    filter->Release();
}

// The channel-list key of a band: "QPVDS\TV\..." (antenna) or "QPVDS\CATV\...".
void ListKey(int catv, const char *list, char *path, size_t size)
{
    snprintf(path, size, "QPVDS\\%s\\%s", catv ? "CATV" : "TV", list);
}

// Reads one number of a list, such as "5" under "QPVDS\CATV\Favorite"; def is the answer for an
// absent value.
DWORD ListValue(int catv, const char *list, const char *name, DWORD def)
{
    char path[64];
    ListKey(catv, list, path, sizeof path);
    return SettingsKey(0, path).GetDword(name, def);
}

}  // namespace

// Starts a search at each analog video input of the capture filter and stops at the first one that
// gives a route, so the list describes a single capture pin. ReleaseFrontEnd has to empty the list
// before it is built anew.
void RecorderEngine::BuildRoutes()
{
    for (long i = 0;; ++i) {
        IPin *pin = NthPin(videoFilter_, PINDIR_INPUT, i);
        if (!pin) break;
        if (PinCategory(pin) == PIN_CATEGORY_ANALOGVIDEOIN) {
            std::vector<RouteHop> chain;
            SearchRoutes(pin, 0, chain);
        }
        pin->Release();
        if (!routes_.empty()) break;
    }
    currentRoute_ = 0;
}

// Walks upstream from an input pin to the crossbar output feeding it, then recurses into each
// video input that output can take. Below the first level, a pin with no connection or with no
// crossbar behind it is an outside connector and ends a route; at depth 0 the same finding means
// there is no crossbar at all.
RecorderEngine::SearchResult RecorderEngine::SearchRoutes(IPin *input, int depth,
                                                          std::vector<RouteHop> &chain)
{
    IPin *out = nullptr;
    if (FAILED(input->ConnectedTo(&out)) || !out) return depth ? kOutsideReached : kSearchFailed;
    PIN_INFO info = {};
    out->QueryPinInfo(&info);
    IAMCrossbar *crossbar = nullptr;
    if (!info.pFilter || FAILED(info.pFilter->QueryInterface(
                             IID_IAMCrossbar, reinterpret_cast<void **>(&crossbar)))) {
        if (info.pFilter) info.pFilter->Release();
        out->Release();
        return depth ? kOutsideReached : kSearchFailed;
    }
    // Crossbar pin numbers and the filter's pin order are taken to agree: this index goes to the
    // crossbar calls, and input number i is later fetched as the i-th input pin.
    long outIndex = IndexOf(info.pFilter, out);
    out->Release();
    // The first two different crossbars met are kept for DeviceOfKind and DeviceName. One reached
    // again by another path stops at its own slot and is not entered twice; a third finds no slot
    // but is still searched.
    for (int slot = 0; slot < 2; ++slot) {
        if (crossbars_[slot] == info.pFilter) break;
        if (crossbars_[slot]) continue;
        crossbars_[slot] = info.pFilter;
        crossbars_[slot]->AddRef();
        FilterName(info.pFilter, crossbarNames_[slot]);
        break;
    }
    long outputs = 0, inputs = 0, relatedOut = -1, outType = 0;
    crossbar->get_PinCounts(&outputs, &inputs);
    crossbar->get_CrossbarPinInfo(FALSE, outIndex, &relatedOut, &outType);
    for (long i = 0; i < inputs; ++i) {
        long relatedIn = -1, inType = 0;
        // Connector types from PhysConn_Audio_Tuner upward are sound inputs; those are switched
        // through the related pins of the video inputs instead. CanRoute answers S_FALSE for an
        // impossible pair, a success code, hence the test against S_OK.
        if (FAILED(crossbar->get_CrossbarPinInfo(TRUE, i, &relatedIn, &inType)) ||
            inType >= PhysConn_Audio_Tuner || crossbar->CanRoute(outIndex, i) != S_OK)
            continue;
        // Drops the hops left by the previous input's deeper search. At depth 1 only the first
        // crossbar's hop stays before this input's is added.
        chain.resize(depth);
        chain.push_back({crossbar, i, outIndex, relatedIn, relatedOut, inType, outType, depth});
        IPin *next = NthPin(info.pFilter, PINDIR_INPUT, i);
        if (!next) continue;
        // Only a connector end adds a route here. When another crossbar lies behind the pin the
        // answer is kSearched, and the nested call has already added its own routes.
        if (SearchRoutes(next, depth + 1, chain) == kOutsideReached) {
            // The chain runs from the capture device outward, the route the other way round, so
            // front() is the outside connector whose type the input selection compares.
            std::vector<RouteHop> route(chain.rbegin(), chain.rend());
            // Each stored hop owns a reference, as the local one is released below;
            // ReleaseFrontEnd gives them back hop by hop.
            for (RouteHop &hop : route) hop.crossbar->AddRef();
            routes_.push_back(route);
        }
        next->Release();
    }
    crossbar->Release();
    info.pFilter->Release();
    return kSearched;
}

// Switches every crossbar of the route, beginning at the outside connector. The index must be
// below routes_.size(), which the caller sees to.
HRESULT RecorderEngine::SelectRoute(size_t index)
{
    HRESULT hr = E_FAIL;
    for (const RouteHop &hop : routes_[index]) {
        hr = hop.crossbar->Route(hop.videoOut, hop.videoIn);
        // A related pin of -1 means no sound pin goes with the video pin; with both present the
        // sound follows the picture.
        if (hop.relatedIn != -1 && hop.relatedOut != -1)
            hr = hop.crossbar->Route(hop.relatedOut, hop.relatedIn);
    }
    currentRoute_ = index;
    return hr;
}

// Keeps the first filter in the graph that offers each interface; one filter may serve as both.
// The interface pointers stay held until ReleaseFrontEnd.
void RecorderEngine::FindTunerAndAudio()
{
    IEnumFilters *e = nullptr;
    if (!graph_ || FAILED(graph_->EnumFilters(&e))) return;
    IBaseFilter *f = nullptr;
    while (e->Next(1, &f, nullptr) == S_OK) {
        if (!tuner_ &&
            SUCCEEDED(f->QueryInterface(IID_IAMTVTuner, reinterpret_cast<void **>(&tuner_))))
            FilterName(f, tunerName_);
        if (!tvAudio_ &&
            SUCCEEDED(f->QueryInterface(IID_IAMTVAudio, reinterpret_cast<void **>(&tvAudio_))))
            FilterName(f, tvAudioName_);
        f->Release();
    }
    e->Release();
    if (!tuner_) return;
    // Both bands' ranges, the connection's input type restored after.
    TunerInputType saved = TunerInputAntenna;
    // ChannelMinMax answers for the input type in force, so each band has to be set before its
    // range is read. If the present type cannot be read, antenna is what gets restored.
    tuner_->get_InputType(0, &saved);
    tuner_->put_InputType(0, TunerInputCable);
    tuner_->ChannelMinMax(&cableMin_, &cableMax_);
    tuner_->put_InputType(0, TunerInputAntenna);
    tuner_->ChannelMinMax(&antennaMin_, &antennaMax_);
    tuner_->put_InputType(0, saved);
}

// Gives back the references taken by SearchRoutes and FindTunerAndAudio. The cleared pointers make
// a second call harmless and let the next search fill them again, since it skips an interface
// already held.
void RecorderEngine::ReleaseFrontEnd()
{
    for (std::vector<RouteHop> &route : routes_)
        for (RouteHop &hop : route) hop.crossbar->Release();
    routes_.clear();
    currentRoute_ = 0;
    if (tuner_) tuner_->Release();
    if (tvAudio_) tvAudio_->Release();
    tuner_ = nullptr;
    tvAudio_ = nullptr;
    tunerName_[0] = tvAudioName_[0] = 0;
    for (int slot = 0; slot < 2; ++slot) {
        if (crossbars_[slot]) crossbars_[slot]->Release();
        crossbars_[slot] = nullptr;
        crossbarNames_[slot][0] = 0;
    }
}

// The kinds are single bit values, one per call: a sum such as 3 answers null. The caller gets a
// borrowed pointer and must not release it.
IBaseFilter *RecorderEngine::DeviceOfKind(int kind) const
{
    IUnknown *object = nullptr;
    switch (kind) {
    case 1: object = tuner_; break;
    case 2: object = tvAudio_; break;
    case 4: return videoFilter_;
    case 8: return audioFilter_;
    case 16: return crossbars_[0];
    case 32: return crossbars_[1];
    default: return nullptr;
    }
    // The tuner's and the TV audio's filters, through their control interfaces (no reference
    // kept: the engine holds the object).
    IBaseFilter *filter = nullptr;
    if (object && SUCCEEDED(object->QueryInterface(IID_IBaseFilter, reinterpret_cast<void **>(&filter))))
        filter->Release();
    return filter;
}

// The buffer must hold 260 bytes and stays untouched on false. Kinds 4 and 8 answer the names in
// the settings, without a look at the filters.
bool RecorderEngine::DeviceName(int kind, char *name) const
{
    const char *text = nullptr;
    switch (kind) {
    case 1: text = tuner_ ? tunerName_ : nullptr; break;
    case 2: text = tvAudio_ ? tvAudioName_ : nullptr; break;
    case 4: text = settings.videoSource; break;
    case 8: text = settings.audioSource; break;
    case 16: text = crossbars_[0] ? crossbarNames_[0] : nullptr; break;
    case 32: text = crossbars_[1] ? crossbarNames_[1] : nullptr; break;
    default: break;
    }
    if (!text) return false;
    snprintf(name, 260, "%s", text);
    return true;
}

// Nothing is refused until the capture is built; from then on time shift and plain recording each
// have their own setting. Input selection obeys this as well as tuning.
bool RecorderEngine::ChannelChangeRefused() const
{
    if (!captureBuilt_) return false;
    return TimeShiftOn() ? settings.disableChannelInTs != 0 : settings.disableChannelInRec != 0;
}

// Answers the ranges FindTunerAndAudio stored, without asking the tuner.
BOOL RecorderEngine::GetTunerChannelMinMax(int catv, int *min, int *max)
{
    *min = catv ? cableMin_ : antennaMin_;
    *max = catv ? cableMax_ : antennaMax_;
    return TRUE;
}

// List 0 takes the number as a channel, list 1 as a favorite to look up, and list 2 as a channel
// that must be marked in the channel list. If favorite 5 holds 23, channel 23 is tuned and the
// settings keep channel 23 and favorite 5.
BOOL RecorderEngine::SetTunerChannel(int catv, int list, int number)
{
    if (!tuner_ || ChannelChangeRefused()) return FALSE;
    long channel = number;
    char name[32];
    if (list == 1) {
        snprintf(name, sizeof name, "%d", number);
        // A favorite with no entry stands for the channel of its own number.
        channel = static_cast<long>(ListValue(catv, "Favorite", name, static_cast<DWORD>(number)));
    } else if (list == 2) {
        snprintf(name, sizeof name, "%d%s", number, ".Lock");
        // An absent ".Lock" value counts as 0, so a channel not in the list is refused before the
        // tuner is touched.
        if (!ListValue(catv, "Channel", name, 0)) return FALSE;
    }
    tuner_->put_InputType(0, catv ? TunerInputCable : TunerInputAntenna);
    long min = 0, max = 0;
    // Read after the input type is set, because the limits are those of the band now chosen. With
    // a range of 2 to 69, a request for 80 tunes 69.
    if (FAILED(tuner_->ChannelMinMax(&min, &max))) return FALSE;
    if (channel < min) channel = min;
    if (channel > max) channel = max;
    if (FAILED(tuner_->put_Channel(channel, AMTUNER_SUBCHAN_DEFAULT, AMTUNER_SUBCHAN_DEFAULT)))
        return FALSE;
    // Stored only once the tuner has accepted the channel, so a failed change leaves the settings
    // as they were; the channel is the limited one.
    settings.catv = catv;
    settings.favorite = list;
    settings.channel = static_cast<int>(channel);
    if (list) settings.favoriteChannel = number;
    return TRUE;
}

// Picks a channel n, then reads its "n.No" and "n.Name" values. Which 0 is the current channel, 1
// the current favorite's, 2 the current one if marked in the list, and a different value is itself
// the channel: 23 reads "23.No" and "23.Name".
BOOL RecorderEngine::GetTunerInfo(int catv, int which, BlfTunerInfoRecord *record)
{
    char name[32];
    int n = which;
    if (which == 0 || which == 2) {
        n = settings.channel;
    } else if (which == 1) {
        snprintf(name, sizeof name, "%d", settings.favoriteChannel);
        n = static_cast<int>(ListValue(catv, "Favorite", name,
                                       static_cast<DWORD>(settings.favoriteChannel)));
    }
    if (which == 2) {
        snprintf(name, sizeof name, "%d%s", n, ".Lock");
        if (!ListValue(catv, "Channel", name, 0)) return FALSE;
    }
    snprintf(name, sizeof name, "%d%s", n, ".No");
    // A channel without a number of its own shows n.
    record->channelNumber = static_cast<int32_t>(ListValue(catv, "Channel", name, n));
    snprintf(name, sizeof name, "%d%s", n, ".Name");
    char path[64];
    ListKey(catv, "Channel", path, sizeof path);
    char text[260] = {};
    SettingsKey(0, path).GetString(name, "", text);
    snprintf(record->name, sizeof record->name, "%s", text);
    return TRUE;
}

// Takes the first route whose outside connector has the wanted type, so of two composite inputs
// the one found first is used. The source is remembered only after the switch succeeds.
BOOL RecorderEngine::SetVideoInputSource(int src)
{
    if (routes_.empty() || ChannelChangeRefused()) return FALSE;
    if (src < 0 || src >= kSources) return FALSE;
    long type = kConnectorOfSource[src];
    // A tuner connector is of no use without a tuner to control.
    if (type == PhysConn_Video_Tuner && !tuner_) return FALSE;
    for (size_t i = 0; i < routes_.size(); ++i)
        if (routes_[i].front().inType == type) {
            if (FAILED(SelectRoute(i))) return FALSE;
            settings.source = src;
            return TRUE;
        }
    return FALSE;
}

// Without crossbar routes the stored setting is the answer; otherwise the current route's
// connector is looked up, and a type not in the table answers 0.
BOOL RecorderEngine::GetVideoInputSource(int *src)
{
    if (routes_.empty()) {
        *src = settings.source;
        return TRUE;
    }
    long type = routes_[currentRoute_].front().inType;
    *src = 0;
    for (int i = 0; i < kSources; ++i)
        if (kConnectorOfSource[i] == type) *src = i;
    return TRUE;
}

// Adds up bits over the routes: 1 composite, 2 S-Video, 4 tuner, so composite and tuner give 5.
// Other connector types add nothing.
BOOL RecorderEngine::GetVideoInputCap(int *caps)
{
    if (routes_.empty()) return FALSE;
    *caps = 0;
    for (const std::vector<RouteHop> &route : routes_) {
        long type = route.front().inType;
        // The tuner bit also needs a name found by FindTunerAndAudio.
        if (type == PhysConn_Video_Tuner && tunerName_[0]) *caps |= 4;
        if (type == PhysConn_Video_Composite) *caps |= 1;
        if (type == PhysConn_Video_SVideo) *caps |= 2;
    }
    return TRUE;
}

// Modes 0 to 3 are the viewer's numbers and are translated; other values go to the device
// unchanged.
BOOL RecorderEngine::SetAudioOutputMode(int mode)
{
    long supported = 0;
    if (!tvAudio_ || FAILED(tvAudio_->GetHardwareSupportedTVAudioModes(&supported))) return FALSE;
    long want = mode;
    switch (mode) {
    case 0: want = AMTVAUDIO_MODE_MONO; break;
    case 1: want = AMTVAUDIO_MODE_LANG_C; break;
    case 2: want = AMTVAUDIO_MODE_LANG_A; break;
    case 3: want = AMTVAUDIO_MODE_LANG_B; break;
    default: break;
    }
    if (SUCCEEDED(tvAudio_->put_TVAudioMode(want))) return TRUE;
    // A set that cannot give the first language alone plays stereo.
    if (want == AMTVAUDIO_MODE_LANG_A)
        return SUCCEEDED(tvAudio_->put_TVAudioMode(AMTVAUDIO_MODE_STEREO));
    return FALSE;
}

// Sends the pair {selector, value} as the data of property 1 in the driver's own set. A missing
// capture filter or a driver that does not know the property makes this do nothing, with no report
// to the caller.
void RecorderEngine::SetDriverProperty(DWORD selector, DWORD value)
{
    static const GUID kDriverSet = {
        0xF4494181, 0x7527, 0x44A7, {0x9F, 0x17, 0x28, 0x49, 0xBF, 0xF3, 0xD0, 0xCA}};
    IKsPropertySet *props = nullptr;
    if (!videoFilter_ || FAILED(videoFilter_->QueryInterface(
                             IID_IKsPropertySet, reinterpret_cast<void **>(&props))))
        return;
    DWORD support = 0;
    if (SUCCEEDED(props->QuerySupported(kDriverSet, 1, &support))) {
        // Passed as the instance data of the call; static, so its 64 KB stay off the stack.
        static BYTE scratch[65536];
        DWORD data[2] = {selector, value};
        props->Set(kDriverSet, 1, scratch, sizeof scratch, data, sizeof data);
    }
    props->Release();
}
