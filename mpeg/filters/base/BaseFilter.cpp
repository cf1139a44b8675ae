/*
 * Implements the common part of a DirectShow filter: state changes, pin enumeration, the clock and
 * the link to the graph. It reaches the pins only through GetPinCount and GetPin, which derived
 * filters supply, and skips null pins. Stop, Pause and Run work under lock_ and start or stop the
 * connected pins; Run calls Pause with the lock held, so the lock must be re-entrant.
 * JoinFilterGraph sets the graph and event sink that QueryFilterInfo and NotifyEvent use later.
 */
#include "BaseFilter.h"

#include <string.h>
#include <evcode.h>
#include <vfwmsgs.h>

#include <new>
#include <vector>

#include "BasePin.h"

namespace {

// Walks a fixed snapshot of the pins and holds a reference on each, so they outlast later changes
// in the filter. The list must contain no null entry, which EnumPins sees to.
class CEnumPins final : public IEnumPins {
public:
    explicit CEnumPins(std::vector<IPin *> pins, size_t pos = 0) : pins_(std::move(pins)), pos_(pos)
    {
        for (IPin *p : pins_) p->AddRef();
    }
    ~CEnumPins()
    {
        for (IPin *p : pins_) p->Release();
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override
    {
        if (!out) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IEnumPins) return GetInterface(this, out);
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&ref_); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        LONG r = InterlockedDecrement(&ref_);
        if (!r) delete this;
        return ULONG(r);
    }
    HRESULT STDMETHODCALLTYPE Next(ULONG n, IPin **out, ULONG *got) override
    {
        if (!out) return E_POINTER;
        // With more than one pin requested, the caller needs the count to know how many entries
        // were filled.
        if (n != 1 && !got) return E_INVALIDARG;
        ULONG i = 0;
        for (; i < n && pos_ < pins_.size(); ++i) {
            out[i] = pins_[pos_++];
            out[i]->AddRef();
        }
        if (got) *got = i;
        // If three are requested and one is left, one entry is filled and the result is S_FALSE.
        return i == n ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG n) override
    {
        pos_ = pos_ + n > pins_.size() ? pins_.size() : pos_ + n;
        return pos_ < pins_.size() ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Reset() override
    {
        pos_ = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IEnumPins **out) override
    {
        if (!out) return E_POINTER;
        *out = new (std::nothrow) CEnumPins(pins_, pos_);
        if (!*out) return E_OUTOFMEMORY;
        (*out)->AddRef();
        return S_OK;
    }

private:
    // Starts at 0 because the first reference is added when the object is handed out: by AddRef in
    // Clone and by GetInterface in EnumPins.
    volatile LONG ref_ = 0;
    std::vector<IPin *> pins_;
    size_t pos_;
};

}  // namespace

CBaseFilter::CBaseFilter(const char *name, IUnknown *outer, CCritSec *lock, const CLSID &clsid)
    : CUnknown(name, outer), lock_(lock), clsid_(clsid)
{}

CBaseFilter::~CBaseFilter()
{
    if (clock_) clock_->Release();
}

HRESULT STDMETHODCALLTYPE CBaseFilter::NonDelegatingQueryInterface(REFIID iid, void **out)
{
    if (iid == IID_IBaseFilter || iid == IID_IMediaFilter || iid == IID_IPersist)
        return GetInterface(static_cast<IBaseFilter *>(this), out);
    if (iid == IID_IAMovieSetup) return GetInterface(static_cast<IAMovieSetup *>(this), out);
    return CUnknown::NonDelegatingQueryInterface(iid, out);
}

HRESULT STDMETHODCALLTYPE CBaseFilter::GetClassID(CLSID *clsid)
{
    if (!clsid) return E_POINTER;
    *clsid = clsid_;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseFilter::Stop()
{
    CAutoLock hold(lock_);
    HRESULT result = S_OK;
    if (state_ != State_Stopped) {
        for (int i = 0; i < GetPinCount(); ++i) {
            CBasePin *p = GetPin(i);
            if (p && p->IsConnected()) {
                HRESULT hr = p->Inactive();
                // The first error is kept for the caller, but the remaining pins are still stopped
                // and the filter ends up stopped in any case.
                if (FAILED(hr) && SUCCEEDED(result)) result = hr;
            }
        }
    }
    state_ = State_Stopped;
    return result;
}

HRESULT STDMETHODCALLTYPE CBaseFilter::Pause()
{
    CAutoLock hold(lock_);
    // Pins are activated only when leaving the stopped state; going from running to paused just
    // changes state_.
    if (state_ == State_Stopped) {
        for (int i = 0; i < GetPinCount(); ++i) {
            CBasePin *p = GetPin(i);
            if (p && p->IsConnected()) {
                HRESULT hr = p->Active();
                if (FAILED(hr)) return hr;
            }
        }
    }
    state_ = State_Paused;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseFilter::Run(REFERENCE_TIME start)
{
    CAutoLock hold(lock_);
    start_ = start;
    if (state_ == State_Stopped) {
        // A stopped filter passes through Pause so that its pins are active before it runs. If
        // that fails, the state is not set to running.
        HRESULT hr = Pause();
        if (FAILED(hr)) return hr;
    }
    state_ = State_Running;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseFilter::GetState(DWORD, FILTER_STATE *state)
{
    if (!state) return E_POINTER;
    *state = state_;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseFilter::SetSyncSource(IReferenceClock *clock)
{
    CAutoLock hold(lock_);
    // The new clock is referenced before the old one is released, so setting the same clock again
    // cannot destroy it.
    if (clock) clock->AddRef();
    if (clock_) clock_->Release();
    clock_ = clock;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseFilter::GetSyncSource(IReferenceClock **clock)
{
    if (!clock) return E_POINTER;
    CAutoLock hold(lock_);
    *clock = clock_;
    // The caller gets its own reference. Without a clock the result is null and still S_OK.
    if (clock_) clock_->AddRef();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseFilter::EnumPins(IEnumPins **out)
{
    if (!out) return E_POINTER;
    std::vector<IPin *> pins;
    {
        // The lock covers only the collecting of the pins.
        CAutoLock hold(lock_);
        for (int i = 0; i < GetPinCount(); ++i)
            if (CBasePin *p = GetPin(i)) pins.push_back(p);
    }
    CEnumPins *e = new (std::nothrow) CEnumPins(std::move(pins));
    if (!e) return E_OUTOFMEMORY;
    return GetInterface(e, reinterpret_cast<void **>(out));
}

HRESULT STDMETHODCALLTYPE CBaseFilter::FindPin(LPCWSTR id, IPin **out)
{
    if (!out || !id) return E_POINTER;
    *out = nullptr;
    CAutoLock hold(lock_);
    for (int i = 0; i < GetPinCount(); ++i) {
        CBasePin *p = GetPin(i);
        // A pin's id is its name, compared exactly and with case; the first match wins.
        if (p && wcscmp(p->Name(), id) == 0)
            return GetInterface(static_cast<IPin *>(p), reinterpret_cast<void **>(out));
    }
    return VFW_E_NOT_FOUND;
}

HRESULT STDMETHODCALLTYPE CBaseFilter::QueryFilterInfo(FILTER_INFO *info)
{
    if (!info) return E_POINTER;
    memcpy(info->achName, name_, sizeof name_);
    info->pGraph = graph_;
    // The caller has to release the graph pointer it receives.
    if (graph_) graph_->AddRef();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseFilter::JoinFilterGraph(IFilterGraph *graph, LPCWSTR name)
{
    CAutoLock hold(lock_);
    // Kept without a reference, since the graph holds its filters and a reference back would form
    // a cycle. A null graph means the filter is leaving.
    graph_ = graph;
    sink_ = nullptr;
    if (graph) {
        IMediaEventSink *sink = nullptr;
        // A graph without an event sink is accepted; sink_ stays null and NotifyEvent then returns
        // E_NOTIMPL.
        if (SUCCEEDED(
                graph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void **>(&sink)))) {
            sink_ = sink;
            sink->Release();  // a held reference would keep the graph alive through its filter
        }
    }
    name_[0] = 0;
    // Cuts a long name to fit and always writes the terminator.
    if (name) lstrcpynW(name_, name, MAX_FILTER_NAME);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseFilter::QueryVendorInfo(LPWSTR *)
{
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CBaseFilter::Register()
{
    // Without setup data there is nothing to register, which is reported as S_FALSE rather than an
    // error.
    return GetSetupData() ? E_NOTIMPL : S_FALSE;
}
HRESULT STDMETHODCALLTYPE CBaseFilter::Unregister()
{
    return GetSetupData() ? E_NOTIMPL : S_FALSE;
}

HRESULT CBaseFilter::NotifyEvent(long code, LONG_PTR p1, LONG_PTR p2)
{
    if (!sink_) return E_NOTIMPL;
    // EC_COMPLETE carries the sending filter as its second parameter, so it is filled in when the
    // caller passes 0.
    if (code == EC_COMPLETE && p2 == 0) p2 = LONG_PTR(AsFilter());
    return sink_->Notify(code, p1, p2);
}
