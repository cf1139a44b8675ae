// Transform filter: one input pin ("XForm In"), one output pin ("XForm Out"); every input
// sample becomes an output sample through Transform. Types, allocator negotiation, end of
// stream, flushing and new segments pass through; the output pin answers IMediaSeeking and
// IMediaPosition by passing them upstream.
#pragma once
#include "BaseFilter.h"
#include "InputPin.h"
#include "OutputPin.h"
#include "PosPassThru.h"

class CTransformFilter;

class CTransformInputPin : public CBaseInputPin {
public:
    CTransformInputPin(CTransformFilter *filter, CCritSec *lock);
    HRESULT CheckMediaType(const CMediaType *mt) override;
    HRESULT SetMediaType(const CMediaType *mt) override;
    HRESULT CompleteConnect(IPin *peer) override;
    HRESULT BreakConnect() override;
    HRESULT STDMETHODCALLTYPE Receive(IMediaSample *sample) override;
    HRESULT STDMETHODCALLTYPE EndOfStream() override;
    HRESULT STDMETHODCALLTYPE BeginFlush() override;
    HRESULT STDMETHODCALLTYPE EndFlush() override;
    HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop,
                                         double rate) override;

private:
    CTransformFilter *transform_;
};

class CTransformOutputPin : public CBaseOutputPin {
public:
    CTransformOutputPin(CTransformFilter *filter, CCritSec *lock);
    ~CTransformOutputPin() override;
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void **out) override;
    HRESULT CheckConnect(IPin *peer) override;
    HRESULT CheckMediaType(const CMediaType *mt) override;
    HRESULT GetMediaType(int n, CMediaType *mt) override;
    HRESULT SetMediaType(const CMediaType *mt) override;
    HRESULT DecideBufferSize(IMemAllocator *alloc, ALLOCATOR_PROPERTIES *props) override;
    HRESULT CompleteConnect(IPin *peer) override;

private:
    CTransformFilter *transform_;
    CPosPassThru *position_ = nullptr;
};

class CTransformFilter : public CBaseFilter {
public:
    CTransformFilter(const char *name, IUnknown *outer, const CLSID &clsid);
    ~CTransformFilter() override;
    int GetPinCount() override { return 2; }
    CBasePin *GetPin(int n) override;
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE Pause() override;

    // S_OK for an input type the filter takes.
    virtual HRESULT CheckInputType(const CMediaType *mt) = 0;
    // S_OK when in can be turned into out.
    virtual HRESULT CheckTransform(const CMediaType *in, const CMediaType *out) = 0;
    // The n-th output type proposed for the connected input type; VFW_S_NO_MORE_ITEMS after.
    virtual HRESULT GetMediaType(int n, CMediaType *mt) = 0;
    // Sets the output allocator's buffer count and size.
    virtual HRESULT DecideBufferSize(IMemAllocator *alloc, ALLOCATOR_PROPERTIES *props) = 0;
    // Fills out from in; S_FALSE drops the sample without delivering it.
    virtual HRESULT Transform(IMediaSample *in, IMediaSample *out) = 0;
    // A connection type was set on a pin.
    virtual HRESULT SetMediaType(PIN_DIRECTION dir, const CMediaType *mt)
    {
        (void)dir;
        (void)mt;
        return S_OK;
    }
    // Streaming begins (stopped to paused) and ends (to stopped).
    virtual HRESULT StartStreaming() { return S_OK; }
    virtual HRESULT StopStreaming() { return S_OK; }
    // Input events before they pass downstream.
    virtual HRESULT EndOfStream() { return S_OK; }
    virtual HRESULT BeginFlush() { return S_OK; }
    virtual HRESULT EndFlush() { return S_OK; }
    virtual HRESULT NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) { return S_OK; }
    // A pin's connection was completed with peer (a failure refuses it).
    virtual HRESULT CompleteConnect(PIN_DIRECTION dir, IPin *peer)
    {
        (void)dir;
        (void)peer;
        return S_OK;
    }

    CTransformInputPin *Input() const { return input_; }
    CTransformOutputPin *Output() const { return output_; }

protected:
    friend class CTransformInputPin;
    // Gets an output sample, copies the sample properties, transforms and delivers; called
    // under the receive lock after the streaming check.
    virtual HRESULT Receive(IMediaSample *sample);

    CCritSec filterLock_;
    // Serialises Receive with Stop.
    CCritSec receiveLock_;
    CTransformInputPin *input_ = nullptr;
    CTransformOutputPin *output_ = nullptr;
};
