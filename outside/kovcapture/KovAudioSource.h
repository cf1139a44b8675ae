// "KOV Audio(HALYARD ONLY)": the card's audio capture source, one capture pin of PCM (8 or 16
// bits, mono or stereo, 8000 to 48000 Hz as IAMStreamConfig sets) carrying the tone of the
// front end's input and channel.
#pragma once
#include "KovLiveFilter.h"
#include <mmreg.h>
#include <strmif.h>
#include <atomic>

class CKovAudioSource;

class CKovAudioPin : public CKovStreamPin, public IAMStreamConfig, public CPinCategoryProperty {
public:
    CKovAudioPin(CKovAudioSource *filter, CCritSec *lock);
    ~CKovAudioPin() override;
    DECLARE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void **out) override;

    HRESULT CheckMediaType(const CMediaType *mt) override;
    HRESULT GetMediaType(int n, CMediaType *mt) override;
    HRESULT DecideBufferSize(IMemAllocator *alloc, ALLOCATOR_PROPERTIES *props) override;

    // IAMStreamConfig
    HRESULT STDMETHODCALLTYPE SetFormat(AM_MEDIA_TYPE *mt) override;
    HRESULT STDMETHODCALLTYPE GetFormat(AM_MEDIA_TYPE **mt) override;
    HRESULT STDMETHODCALLTYPE GetNumberOfCapabilities(int *count, int *size) override;
    HRESULT STDMETHODCALLTYPE GetStreamCaps(int index, AM_MEDIA_TYPE **mt, BYTE *caps) override;

    // Samples delivered and skipped since the pin went active.
    long Delivered() const { return delivered_; }
    long Skipped() const { return skipped_; }

private:
    void Stream() override;
    void ResetCounts() override
    {
        delivered_ = 0;
        skipped_ = 0;
    }
    WAVEFORMATEX Format();

    CKovAudioSource *source_;
    CCritSec formatLock_;
    WAVEFORMATEX format_;
    std::atomic<long> delivered_{0}, skipped_{0};
};

class CKovAudioSource : public CKovLiveFilter {
public:
    static CUnknown *Create(IUnknown *outer, HRESULT *hr);
    explicit CKovAudioSource(IUnknown *outer);
    ~CKovAudioSource() override;
    int GetPinCount() override { return 1; }
    CBasePin *GetPin(int n) override;

private:
    CCritSec lock_;
    CKovAudioPin *pin_;
};
