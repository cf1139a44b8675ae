// IBaseFilter with the stopped / paused / running states, pins given by the subclass,
// the graph's event sink, and the setup hook that keeps filters out of the filter mapper.
#pragma once
#include <strmif.h>

#include "ComBase.h"

class CBasePin;

class CBaseFilter : public CUnknown, public IBaseFilter, public IAMovieSetup {
public:
    // lock: the filter's interface lock, owned by the subclass.
    CBaseFilter(const char *name, IUnknown *outer, CCritSec *lock, const CLSID &clsid);
    ~CBaseFilter() override;
    DECLARE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void **out) override;

    // Pins: count and the n-th one (no reference added; null out of range).
    virtual int GetPinCount() = 0;
    virtual CBasePin *GetPin(int n) = 0;

    HRESULT STDMETHODCALLTYPE GetClassID(CLSID *clsid) override;
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE Pause() override;
    HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) override;
    HRESULT STDMETHODCALLTYPE GetState(DWORD ms, FILTER_STATE *state) override;
    HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock *clock) override;
    HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock **clock) override;
    HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins **pins) override;
    HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR id, IPin **pin) override;
    HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO *info) override;
    HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph *graph, LPCWSTR name) override;
    HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR *info) override;
    HRESULT STDMETHODCALLTYPE Register() override;
    HRESULT STDMETHODCALLTYPE Unregister() override;

    // The setup record the filter mapper would receive; none, so Register enters nothing.
    virtual const void *GetSetupData() { return nullptr; }
    // Sends an event to the graph (nothing when not in a graph).
    HRESULT NotifyEvent(long code, LONG_PTR p1, LONG_PTR p2);
    bool IsStopped() const { return state_ == State_Stopped; }
    bool IsActive() const { return state_ != State_Stopped; }
    FILTER_STATE State() const { return state_; }
    IFilterGraph *Graph() const { return graph_; }
    CCritSec *FilterLock() const { return lock_; }
    IBaseFilter *AsFilter() { return static_cast<IBaseFilter *>(this); }

protected:
    CCritSec *lock_;
    FILTER_STATE state_ = State_Stopped;
    REFERENCE_TIME start_ = 0;
    IReferenceClock *clock_ = nullptr;
    IFilterGraph *graph_ = nullptr;    // not held: the graph holds the filter
    IMediaEventSink *sink_ = nullptr;  // not held, as the graph
    WCHAR name_[MAX_FILTER_NAME] = {};
    CLSID clsid_;
};
