/*
 * Implements three control filters whose pins connect by major type alone and carry no data. The
 * crossbar and tuner check a request against fixed tables or ranges, keep the accepted value under
 * their own lock, then publish it through KovSetInput or KovSetChannel. The audio filter holds no
 * mode of its own: it reads and writes one atomic that KovTvAudioMode also returns. A refused
 * request leaves both the filter's value and the shared one unchanged.
 */
#include "KovFrontEndFilters.h"
#include "KovCapture.h"
#include "KovLiveFilter.h"
#include "MediaType.h"
#include <uuids.h>
#include <vfwmsgs.h>
#include <atomic>

namespace {

// Shared by every TV audio filter instance, so the mode outlives the filter that set it. Being
// atomic, it is read and written without a lock.
std::atomic<LONG> g_tvAudioMode{AMTVAUDIO_MODE_STEREO};

// The related field is an index into the same table: an input names its companion input, an output
// its companion output.
struct CrossbarPin {
    const wchar_t *name;
    LONG type, related;
};
// Order matters: Route and the default routing refer to these entries by index. Composite and
// S-video both name the line input (4) as their audio, while the line input can name only one
// partner and names composite (1).
const CrossbarPin kInputPins[CKovCrossbar::kInputs] = {
    {L"Video Tuner In", PhysConn_Video_Tuner, 3},
    {L"Video Composite In", PhysConn_Video_Composite, 4},
    {L"Video SVideo In", PhysConn_Video_SVideo, 4},
    {L"Audio Tuner In", PhysConn_Audio_Tuner, 0},
    {L"Audio Line In", PhysConn_Audio_Line, 1},
};
const CrossbarPin kOutputPins[CKovCrossbar::kOutputs] = {
    {L"Video Decoder Out", PhysConn_Video_VideoDecoder, 1},
    {L"Audio Decoder Out", PhysConn_Audio_AudioDecoder, 0},
};

// Works because the PhysConn audio values are numbered from PhysConn_Audio_Tuner upwards, above
// all the video ones.
bool IsAudio(LONG type)
{
    return type >= PhysConn_Audio_Tuner;
}

}  // namespace

LONG KovTvAudioMode()
{
    return g_tvAudioMode;
}

CAnalogOutPin::CAnalogOutPin(CBaseFilter *filter, CCritSec *lock, const wchar_t *name,
                             const GUID &major)
    : CBaseOutputPin("analog out", filter, lock, name), major_(major)
{}

// Only the major type is compared, so a peer may use any subtype or format block.
HRESULT CAnalogOutPin::CheckMediaType(const CMediaType *mt)
{
    return mt->majortype == major_ ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CAnalogOutPin::GetMediaType(int n, CMediaType *mt)
{
    if (n < 0) return E_INVALIDARG;
    // This is a success code, so a caller must compare with S_OK to know that a type was filled
    // in.
    if (n > 0) return VFW_S_NO_MORE_ITEMS;
    *mt = CMediaType(major_, GUID_NULL);
    return S_OK;
}

// Asks for a single one-byte buffer, the least that still gives the allocator nonzero properties;
// the prefix from props is kept.
HRESULT CAnalogOutPin::DecideBufferSize(IMemAllocator *alloc, ALLOCATOR_PROPERTIES *props)
{
    ALLOCATOR_PROPERTIES want = *props, got;
    want.cBuffers = 1;
    want.cbBuffer = 1;
    want.cbAlign = 1;
    return alloc->SetProperties(&want, &got);
}

CAnalogInPin::CAnalogInPin(CBaseFilter *filter, CCritSec *lock, const wchar_t *name,
                           const GUID &major, const GUID &category)
    : CBaseInputPin("analog in", filter, lock, name), CPinCategoryProperty(category),
      major_(major), category_(category)
{}

HRESULT STDMETHODCALLTYPE CAnalogInPin::NonDelegatingQueryInterface(REFIID iid, void **out)
{
    // The property set is offered only by a pin that has a category to report. The crossbar
    // creates its inputs with GUID_NULL, so they go on to the base class.
    if (iid == IID_IKsPropertySet && category_ != GUID_NULL)
        return GetInterface(static_cast<IKsPropertySet *>(this), out);
    return CBaseInputPin::NonDelegatingQueryInterface(iid, out);
}

HRESULT CAnalogInPin::CheckMediaType(const CMediaType *mt)
{
    return mt->majortype == major_ ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

CKovCrossbar::CKovCrossbar() : CBaseFilter("KOV Crossbar", nullptr, &lock_, GUID_NULL)
{
    for (int i = 0; i < kInputs; ++i)
        inputs_[i] = new CAnalogInPin(
            this, &lock_, kInputPins[i].name,
            IsAudio(kInputPins[i].type) ? MEDIATYPE_AnalogAudio : MEDIATYPE_AnalogVideo, GUID_NULL);
    for (int i = 0; i < kOutputs; ++i)
        outputs_[i] = new CAnalogOutPin(
            this, &lock_, kOutputPins[i].name,
            IsAudio(kOutputPins[i].type) ? MEDIATYPE_AnalogAudio : MEDIATYPE_AnalogVideo);
}

// The filter owns its pins and deletes them itself; GetPin hands out plain pointers without adding
// a reference.
CKovCrossbar::~CKovCrossbar()
{
    for (CBasePin *p : inputs_) delete p;
    for (CBasePin *p : outputs_) delete p;
}

HRESULT STDMETHODCALLTYPE CKovCrossbar::NonDelegatingQueryInterface(REFIID iid, void **out)
{
    if (iid == IID_IAMCrossbar) return GetInterface(static_cast<IAMCrossbar *>(this), out);
    return CBaseFilter::NonDelegatingQueryInterface(iid, out);
}

CBasePin *CKovCrossbar::GetPin(int n)
{
    if (n >= 0 && n < kInputs) return inputs_[n];
    // Outputs are numbered after the inputs: pins 0 to 4 are inputs, so pin 6 is outputs_[1], the
    // audio decoder.
    if (n >= kInputs && n < kInputs + kOutputs) return outputs_[n - kInputs];
    return nullptr;
}

HRESULT STDMETHODCALLTYPE CKovCrossbar::get_PinCounts(LONG *outputs, LONG *inputs)
{
    if (!outputs || !inputs) return E_POINTER;
    *outputs = kOutputs;
    *inputs = kInputs;
    return S_OK;
}

// Video inputs go to the video decoder output, audio inputs to the audio decoder output.
HRESULT STDMETHODCALLTYPE CKovCrossbar::CanRoute(LONG output, LONG input)
{
    if (output < 0 || output >= kOutputs || input < 0 || input >= kInputs) return E_INVALIDARG;
    // A video and audio mix within range gives S_FALSE, not an error.
    return IsAudio(kOutputPins[output].type) == IsAudio(kInputPins[input].type) ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE CKovCrossbar::Route(LONG output, LONG input)
{
    // Compares with S_OK because S_FALSE would pass a SUCCEEDED test. No lock is needed yet, as
    // CanRoute reads only constant tables.
    if (CanRoute(output, input) != S_OK) return E_INVALIDARG;
    CAutoLock hold(&lock_);
    routed_[output] = input;
    // Only the video output selects the shared input; an audio route is just remembered for
    // get_IsRoutedTo.
    if (output == 0)
        KovSetInput(input == 0 ? kKovInputTuner : input == 1 ? kKovInputComposite : kKovInputSVideo);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CKovCrossbar::get_IsRoutedTo(LONG output, LONG *input)
{
    if (!input) return E_POINTER;
    if (output < 0 || output >= kOutputs) return E_INVALIDARG;
    CAutoLock hold(&lock_);
    *input = routed_[output];
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CKovCrossbar::get_CrossbarPinInfo(WINBOOL isInput, LONG index,
                                                            LONG *related, LONG *type)
{
    if (!related || !type) return E_POINTER;
    // The same index means different pins by direction: 1 is composite as an input but the audio
    // decoder as an output.
    const CrossbarPin *pins = isInput ? kInputPins : kOutputPins;
    LONG count = isInput ? kInputs : kOutputs;
    if (index < 0 || index >= count) return E_INVALIDARG;
    *related = pins[index].related;
    *type = pins[index].type;
    return S_OK;
}

CKovTvTuner::CKovTvTuner() : CBaseFilter("KOV TV Tuner", nullptr, &lock_, GUID_NULL)
{
    out_ = new CAnalogOutPin(this, &lock_, L"Analog Video", MEDIATYPE_AnalogVideo);
}

CKovTvTuner::~CKovTvTuner()
{
    delete out_;
}

HRESULT STDMETHODCALLTYPE CKovTvTuner::NonDelegatingQueryInterface(REFIID iid, void **out)
{
    if (iid == IID_IAMTVTuner) return GetInterface(static_cast<IAMTVTuner *>(this), out);
    // IAMTVTuner extends IAMTuner, so both requests are served by the same object.
    if (iid == IID_IAMTuner) return GetInterface(static_cast<IAMTuner *>(this), out);
    return CBaseFilter::NonDelegatingQueryInterface(iid, out);
}

// Takes the input type as an argument because it is static; callers pass type_ while holding the
// lock.
void CKovTvTuner::Range(TunerInputType type, LONG *min, LONG *max)
{
    *min = 1;
    *max = type == TunerInputCable ? 113 : 62;
}

HRESULT STDMETHODCALLTYPE CKovTvTuner::put_Channel(LONG channel, LONG, LONG)
{
    // Held across check and store so that put_InputType cannot change the range in between.
    // Channel 63 is refused on antenna but accepted on cable.
    CAutoLock hold(&lock_);
    LONG min, max;
    Range(type_, &min, &max);
    if (channel < min || channel > max) return E_INVALIDARG;
    channel_ = channel;
    KovSetChannel(channel);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CKovTvTuner::get_Channel(LONG *channel, LONG *video, LONG *audio)
{
    if (!channel || !video || !audio) return E_POINTER;
    CAutoLock hold(&lock_);
    *channel = channel_;
    *video = *audio = 0;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CKovTvTuner::ChannelMinMax(LONG *min, LONG *max)
{
    if (!min || !max) return E_POINTER;
    CAutoLock hold(&lock_);
    Range(type_, min, max);
    return S_OK;
}

// The country code is only stored and returned; channel ranges and frequencies do not depend on
// it.
HRESULT STDMETHODCALLTYPE CKovTvTuner::put_CountryCode(LONG country)
{
    country_ = country;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CKovTvTuner::get_CountryCode(LONG *country)
{
    if (!country) return E_POINTER;
    *country = country_;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CKovTvTuner::put_TuningSpace(LONG space)
{
    space_ = space;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CKovTvTuner::get_TuningSpace(LONG *space)
{
    if (!space) return E_POINTER;
    *space = space_;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CKovTvTuner::SignalPresent(LONG *strength)
{
    if (!strength) return E_POINTER;
    *strength = AMTUNER_SIGNALPRESENT;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CKovTvTuner::put_Mode(AMTunerModeType mode)
{
    return mode == AMTUNER_MODE_TV ? S_OK : E_INVALIDARG;
}

HRESULT STDMETHODCALLTYPE CKovTvTuner::get_Mode(AMTunerModeType *mode)
{
    if (!mode) return E_POINTER;
    *mode = AMTUNER_MODE_TV;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CKovTvTuner::GetAvailableModes(LONG *modes)
{
    if (!modes) return E_POINTER;
    *modes = AMTUNER_MODE_TV;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CKovTvTuner::get_AvailableTVFormats(LONG *standards)
{
    if (!standards) return E_POINTER;
    *standards = AnalogVideo_NTSC_M;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CKovTvTuner::get_TVFormat(LONG *standard)
{
    return get_AvailableTVFormats(standard);
}

// Does no scan: a channel in range counts as having a signal. One out of range gives signal 0 and
// the error from put_Channel, and the tuned channel stays.
HRESULT STDMETHODCALLTYPE CKovTvTuner::AutoTune(LONG channel, LONG *signal)
{
    if (!signal) return E_POINTER;
    HRESULT hr = put_Channel(channel, 0, 0);
    *signal = SUCCEEDED(hr) ? 1 : 0;
    return hr;
}

HRESULT STDMETHODCALLTYPE CKovTvTuner::get_NumInputConnections(LONG *count)
{
    if (!count) return E_POINTER;
    *count = 1;
    return S_OK;
}

// There is one input connection, so index 0 is the only one accepted.
HRESULT STDMETHODCALLTYPE CKovTvTuner::put_InputType(LONG index, TunerInputType type)
{
    if (index != 0 || (type != TunerInputCable && type != TunerInputAntenna)) return E_INVALIDARG;
    CAutoLock hold(&lock_);
    type_ = type;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CKovTvTuner::get_InputType(LONG index, TunerInputType *type)
{
    if (!type) return E_POINTER;
    if (index != 0) return E_INVALIDARG;
    CAutoLock hold(&lock_);
    *type = type_;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CKovTvTuner::put_ConnectInput(LONG index)
{
    return index == 0 ? S_OK : E_INVALIDARG;
}

HRESULT STDMETHODCALLTYPE CKovTvTuner::get_ConnectInput(LONG *index)
{
    if (!index) return E_POINTER;
    *index = 0;
    return S_OK;
}

// Channels 6 MHz apart from 91.25 MHz (antenna) or 109.25 MHz (cable).
HRESULT STDMETHODCALLTYPE CKovTvTuner::get_VideoFrequency(LONG *hz)
{
    if (!hz) return E_POINTER;
    CAutoLock hold(&lock_);
    *hz = (type_ == TunerInputCable ? 109250000 : 91250000) + (channel_ - 1) * 6000000;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CKovTvTuner::get_AudioFrequency(LONG *hz)
{
    HRESULT hr = get_VideoFrequency(hz);
    // The sound carrier lies 4.5 MHz above the picture carrier: 95.75 MHz for antenna channel 1. A
    // null pointer was already refused by get_VideoFrequency.
    if (SUCCEEDED(hr)) *hz += 4500000;
    return hr;
}

CKovTvAudio::CKovTvAudio() : CBaseFilter("KOV TV Audio", nullptr, &lock_, GUID_NULL)
{
    out_ = new CAnalogOutPin(this, &lock_, L"Analog Audio", MEDIATYPE_AnalogAudio);
}

CKovTvAudio::~CKovTvAudio()
{
    delete out_;
}

HRESULT STDMETHODCALLTYPE CKovTvAudio::NonDelegatingQueryInterface(REFIID iid, void **out)
{
    if (iid == IID_IAMTVAudio) return GetInterface(static_cast<IAMTVAudio *>(this), out);
    return CBaseFilter::NonDelegatingQueryInterface(iid, out);
}

HRESULT STDMETHODCALLTYPE CKovTvAudio::GetHardwareSupportedTVAudioModes(LONG *modes)
{
    if (!modes) return E_POINTER;
    *modes = AMTVAUDIO_MODE_MONO | AMTVAUDIO_MODE_STEREO | AMTVAUDIO_MODE_LANG_B |
             AMTVAUDIO_MODE_LANG_C;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CKovTvAudio::GetAvailableTVAudioModes(LONG *modes)
{
    return GetHardwareSupportedTVAudioModes(modes);
}

HRESULT STDMETHODCALLTYPE CKovTvAudio::get_TVAudioMode(LONG *mode)
{
    if (!mode) return E_POINTER;
    *mode = g_tvAudioMode;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CKovTvAudio::put_TVAudioMode(LONG mode)
{
    LONG supported = 0;
    GetHardwareSupportedTVAudioModes(&supported);
    // Zero and any bit outside the supported set are refused, but combinations pass: stereo with
    // language B is stored as given, while language A fails.
    if (!mode || (mode & ~supported)) return E_INVALIDARG;
    g_tvAudioMode = mode;
    return S_OK;
}
