// The analog front end upstream of "KOV Capture", as its driver would add it to the graph: a
// crossbar (tuner, composite and S-video video inputs with their related audio inputs), a TV
// tuner and a TV audio filter. Routing and tuning change the front end's input and channel,
// which the picture and the tone of both sources follow.
#pragma once
#include "BaseFilter.h"
#include "InputPin.h"
#include "OutputPin.h"
#include "KovLiveFilter.h"
#include <strmif.h>
#include <vfwmsgs.h>

// A pin of an analog connection: no samples flow over it.
class CAnalogOutPin : public CBaseOutputPin {
public:
    CAnalogOutPin(CBaseFilter *filter, CCritSec *lock, const wchar_t *name, const GUID &major);
    HRESULT CheckMediaType(const CMediaType *mt) override;
    HRESULT GetMediaType(int n, CMediaType *mt) override;
    HRESULT DecideBufferSize(IMemAllocator *alloc, ALLOCATOR_PROPERTIES *props) override;

private:
    GUID major_;
};

class CAnalogInPin : public CBaseInputPin, public CPinCategoryProperty {
public:
    // category: the pin category it reports (GUID_NULL: none).
    CAnalogInPin(CBaseFilter *filter, CCritSec *lock, const wchar_t *name, const GUID &major,
                 const GUID &category);
    DECLARE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void **out) override;
    HRESULT CheckMediaType(const CMediaType *mt) override;
    HRESULT STDMETHODCALLTYPE Receive(IMediaSample *) override { return S_FALSE; }

private:
    GUID major_, category_;
};

class CKovCrossbar : public CBaseFilter, public IAMCrossbar {
public:
    enum { kInputs = 5, kOutputs = 2 };
    CKovCrossbar();
    ~CKovCrossbar() override;
    DECLARE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void **out) override;
    int GetPinCount() override { return kInputs + kOutputs; }
    CBasePin *GetPin(int n) override;

    HRESULT STDMETHODCALLTYPE get_PinCounts(LONG *outputs, LONG *inputs) override;
    HRESULT STDMETHODCALLTYPE CanRoute(LONG output, LONG input) override;
    HRESULT STDMETHODCALLTYPE Route(LONG output, LONG input) override;
    HRESULT STDMETHODCALLTYPE get_IsRoutedTo(LONG output, LONG *input) override;
    HRESULT STDMETHODCALLTYPE get_CrossbarPinInfo(WINBOOL isInput, LONG index, LONG *related,
                                                  LONG *type) override;

private:
    CCritSec lock_;
    CBasePin *inputs_[kInputs];
    CBasePin *outputs_[kOutputs];
    LONG routed_[kOutputs] = {0, 3};
};

class CKovTvTuner : public CBaseFilter, public IAMTVTuner {
public:
    CKovTvTuner();
    ~CKovTvTuner() override;
    DECLARE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void **out) override;
    int GetPinCount() override { return 1; }
    CBasePin *GetPin(int n) override { return n == 0 ? out_ : nullptr; }

    HRESULT STDMETHODCALLTYPE put_Channel(LONG channel, LONG video, LONG audio) override;
    HRESULT STDMETHODCALLTYPE get_Channel(LONG *channel, LONG *video, LONG *audio) override;
    HRESULT STDMETHODCALLTYPE ChannelMinMax(LONG *min, LONG *max) override;
    HRESULT STDMETHODCALLTYPE put_CountryCode(LONG country) override;
    HRESULT STDMETHODCALLTYPE get_CountryCode(LONG *country) override;
    HRESULT STDMETHODCALLTYPE put_TuningSpace(LONG space) override;
    HRESULT STDMETHODCALLTYPE get_TuningSpace(LONG *space) override;
    HRESULT STDMETHODCALLTYPE Logon(HANDLE) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Logout() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SignalPresent(LONG *strength) override;
    HRESULT STDMETHODCALLTYPE put_Mode(AMTunerModeType mode) override;
    HRESULT STDMETHODCALLTYPE get_Mode(AMTunerModeType *mode) override;
    HRESULT STDMETHODCALLTYPE GetAvailableModes(LONG *modes) override;
    HRESULT STDMETHODCALLTYPE RegisterNotificationCallBack(IAMTunerNotification *, LONG) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE UnRegisterNotificationCallBack(IAMTunerNotification *) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_AvailableTVFormats(LONG *standards) override;
    HRESULT STDMETHODCALLTYPE get_TVFormat(LONG *standard) override;
    HRESULT STDMETHODCALLTYPE AutoTune(LONG channel, LONG *signal) override;
    HRESULT STDMETHODCALLTYPE StoreAutoTune() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE get_NumInputConnections(LONG *count) override;
    HRESULT STDMETHODCALLTYPE put_InputType(LONG index, TunerInputType type) override;
    HRESULT STDMETHODCALLTYPE get_InputType(LONG index, TunerInputType *type) override;
    HRESULT STDMETHODCALLTYPE put_ConnectInput(LONG index) override;
    HRESULT STDMETHODCALLTYPE get_ConnectInput(LONG *index) override;
    HRESULT STDMETHODCALLTYPE get_VideoFrequency(LONG *hz) override;
    HRESULT STDMETHODCALLTYPE get_AudioFrequency(LONG *hz) override;

    // Channel ranges: antenna 1..62, cable 1..113.
    static void Range(TunerInputType type, LONG *min, LONG *max);

private:
    CCritSec lock_;
    CAnalogOutPin *out_;
    TunerInputType type_ = TunerInputAntenna;
    LONG channel_ = 1, country_ = 81, space_ = 0;
};

class CKovTvAudio : public CBaseFilter, public IAMTVAudio {
public:
    CKovTvAudio();
    ~CKovTvAudio() override;
    DECLARE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void **out) override;
    int GetPinCount() override { return 1; }
    CBasePin *GetPin(int n) override { return n == 0 ? out_ : nullptr; }

    // Mono, stereo and the second and third languages; the first language alone is not
    // offered (a request for it is refused).
    HRESULT STDMETHODCALLTYPE GetHardwareSupportedTVAudioModes(LONG *modes) override;
    HRESULT STDMETHODCALLTYPE GetAvailableTVAudioModes(LONG *modes) override;
    HRESULT STDMETHODCALLTYPE get_TVAudioMode(LONG *mode) override;
    HRESULT STDMETHODCALLTYPE put_TVAudioMode(LONG mode) override;
    HRESULT STDMETHODCALLTYPE RegisterNotificationCallBack(IAMTunerNotification *, LONG) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE UnRegisterNotificationCallBack(IAMTunerNotification *) override
    {
        return E_NOTIMPL;
    }

private:
    CCritSec lock_;
    CAnalogOutPin *out_;
};

// The TV audio mode last put (shared like the input and channel).
LONG KovTvAudioMode();
