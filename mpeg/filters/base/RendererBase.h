// Renderer base: a filter with one input pin "In" that hands every pin event to hooks, and
// answers IMediaSeeking and IMediaPosition through a pass-through to the upstream filter.
// No scheduling, waiting or end-of-stream timing: each renderer decides those in its hooks.
#pragma once
#include "BaseFilter.h"
#include "InputPin.h"
#include "PosPassThru.h"

class CRendererBaseFilter;

class CRendererBaseInputPin : public CBaseInputPin {
public:
    CRendererBaseInputPin(CRendererBaseFilter *filter, CCritSec *lock, HRESULT *hr);
    HRESULT CheckMediaType(const CMediaType *mt) override;
    HRESULT SetMediaType(const CMediaType *mt) override;
    HRESULT BreakConnect() override;
    HRESULT CompleteConnect(IPin *peer) override;
    HRESULT STDMETHODCALLTYPE EndOfStream() override;
    HRESULT STDMETHODCALLTYPE BeginFlush() override;
    HRESULT STDMETHODCALLTYPE EndFlush() override;
    HRESULT STDMETHODCALLTYPE Receive(IMediaSample *sample) override;

private:
    CRendererBaseFilter *renderer_;
};

class CRendererBaseFilter : public CBaseFilter {
public:
    CRendererBaseFilter(const char *name, IUnknown *outer, const CLSID &clsid, HRESULT *hr);
    ~CRendererBaseFilter() override;
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void **out) override;
    int GetPinCount() override { return 1; }
    CBasePin *GetPin(int n) override;
    HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR id, IPin **pin) override;

    // Hooks, called by the input pin:
    // the stream ended (after the pin's streaming check);
    virtual HRESULT EndOfStream() { return S_OK; }
    // upstream flushes (under the filter lock; the pin refuses samples in between);
    virtual HRESULT BeginFlush() { return S_OK; }
    virtual HRESULT EndFlush() { return S_OK; }
    // S_OK accepts the type for a connection;
    virtual HRESULT CheckMediaType(const CMediaType *mt) = 0;
    // the connection type was set;
    virtual HRESULT SetMediaType(const CMediaType *) { return S_OK; }
    // the connection is broken, or was completed (a failure refuses it);
    virtual HRESULT BreakConnect() { return S_OK; }
    virtual HRESULT CompleteConnect(IPin *) { return S_OK; }
    // a sample, on the streaming thread, with no state check made: the hook checks.
    virtual HRESULT Receive(IMediaSample *sample) = 0;

    CRendererBaseInputPin *InputPin();

protected:
    CCritSec filterLock_;
    // Free for the subclass's streaming state.
    CCritSec streamLock_;
    CRendererBaseInputPin *pin_ = nullptr;
    CPosPassThru *position_ = nullptr;
};
