// "KOV Capture": one capture pin of RGB24 frames at the size and rate IAMStreamConfig sets,
// with dropped-frame counts and picture controls.
#pragma once
#include "KovLiveFilter.h"
#include "OutputPin.h"
#include "KovCapture.h"
#include "KovFrontEndFilters.h"
#include <map>
#include <strmif.h>
#include <atomic>

class CKovCaptureSource;

class CKovCapturePin : public CKovStreamPin,
                       public IAMStreamConfig,
                       public IAMDroppedFrames,
                       public CPinCategoryProperty {
public:
    CKovCapturePin(CKovCaptureSource *filter, CCritSec *lock);
    ~CKovCapturePin() override;
    DECLARE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void **out) override;

    HRESULT CheckMediaType(const CMediaType *mt) override;
    HRESULT GetMediaType(int n, CMediaType *mt) override;
    HRESULT DecideBufferSize(IMemAllocator *alloc, ALLOCATOR_PROPERTIES *props) override;
    HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE *mt) override;

    // IAMStreamConfig
    HRESULT STDMETHODCALLTYPE SetFormat(AM_MEDIA_TYPE *mt) override;
    HRESULT STDMETHODCALLTYPE GetFormat(AM_MEDIA_TYPE **mt) override;
    HRESULT STDMETHODCALLTYPE GetNumberOfCapabilities(int *count, int *size) override;
    HRESULT STDMETHODCALLTYPE GetStreamCaps(int index, AM_MEDIA_TYPE **mt, BYTE *caps) override;
    // IAMDroppedFrames
    HRESULT STDMETHODCALLTYPE GetNumDropped(long *dropped) override;
    HRESULT STDMETHODCALLTYPE GetNumNotDropped(long *notDropped) override;
    HRESULT STDMETHODCALLTYPE GetDroppedInfo(long size, long *array, long *copied) override;
    HRESULT STDMETHODCALLTYPE GetAverageFrameSize(long *average) override;

private:
    void Stream() override;
    void ResetCounts() override
    {
        delivered_ = 0;
        dropped_ = 0;
        bytes_ = 0;
    }
    void MakeType(int width, int height, REFERENCE_TIME perFrame, CMediaType *mt) const;

    CKovCaptureSource *source_;
    CCritSec formatLock_;
    int width_ = 640, height_ = 480;
    REFERENCE_TIME perFrame_ = 333667;
    std::atomic<long> delivered_{0}, dropped_{0};
    std::atomic<long long> bytes_{0};
};

// With its analog video input, which joining a graph connects to the front end it brings along,
// and the driver's private property set {F4494181-7527-44A7-9F17-2849BFF3D0CA} (id 1, 8 bytes:
// selector and value): selector 0 reads the capability word (bit 0: the built-in tuner can be
// switched off), 1 the tuner-off flag, 6 the decoder word; every selector set is kept.
class CKovCaptureSource : public CKovLiveFilter, public IAMVideoProcAmp, public IKsPropertySet {
public:
    static CUnknown *Create(IUnknown *outer, HRESULT *hr);
    CKovCaptureSource(IUnknown *outer);
    ~CKovCaptureSource() override;
    DECLARE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void **out) override;
    int GetPinCount() override { return 2; }
    HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph *graph, LPCWSTR name) override;
    CBasePin *GetPin(int n) override;

    HRESULT STDMETHODCALLTYPE GetRange(long property, long *min, long *max, long *step, long *def,
                                       long *flags) override;
    HRESULT STDMETHODCALLTYPE Set(long property, long value, long flags) override;
    HRESULT STDMETHODCALLTYPE Get(long property, long *value, long *flags) override;

    HRESULT STDMETHODCALLTYPE Set(REFGUID set, DWORD id, void *instance, DWORD instanceSize,
                                  void *data, DWORD size) override;
    HRESULT STDMETHODCALLTYPE Get(REFGUID set, DWORD id, void *instance, DWORD instanceSize,
                                  void *data, DWORD size, DWORD *returned) override;
    HRESULT STDMETHODCALLTYPE QuerySupported(REFGUID set, DWORD id, DWORD *support) override;

    int Input() const { return KovInput(); }
    int Channel() const { return KovChannel(); }

private:
    CCritSec lock_;
    void LeaveFrontEnd();
    CKovCapturePin *pin_;
    CAnalogInPin *analogIn_;
    IBaseFilter *frontEnd_[3] = {};  // crossbar, TV tuner, TV audio while in a graph
    std::map<DWORD, DWORD> driverValues_;
    long procAmp_[10] = {128, 128, 0, 128, 0, 0, 0, 0, 0, 0};
};
