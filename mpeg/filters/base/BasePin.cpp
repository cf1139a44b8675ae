/*
 * Links two DirectShow pins by finding a media type both accept, and takes the link down again.
 * Connect gathers candidate types and hands each to AttemptConnection, which calls the peer's
 * ReceiveConnection; on success each side has recorded the type and holds a reference to the
 * other. The link state is connected_ and mt_, and Connect, ReceiveConnection and Disconnect
 * change it under the pin's lock while the filter is stopped. Subclasses steer the process by
 * overriding the check, complete and break hooks.
 */
#include "BasePin.h"

#include <string.h>
#include <vfwmsgs.h>

#include <new>
#include <vector>

#include "MediaType.h"

namespace {

// GUID_NULL in a field of the partial type is a wildcard, and a null partial type matches
// everything. The format block itself is not compared.
bool Matches(const AM_MEDIA_TYPE *partial, const AM_MEDIA_TYPE &mt)
{
    if (!partial) return true;
    return (partial->majortype == GUID_NULL || partial->majortype == mt.majortype) &&
           (partial->subtype == GUID_NULL || partial->subtype == mt.subtype) &&
           (partial->formattype == GUID_NULL || partial->formattype == mt.formattype);
}

// The subtype may stay GUID_NULL: major type and format type are enough for Connect to try this
// one type and skip enumeration.
bool FullySpecified(const AM_MEDIA_TYPE *mt)
{
    return mt && mt->majortype != GUID_NULL && mt->formattype != GUID_NULL;
}

// A snapshot of the pin's proposals.
class CEnumMediaTypes final : public IEnumMediaTypes {
public:
    CEnumMediaTypes(const std::vector<CMediaType> &types, size_t pos) : types_(types), pos_(pos) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override
    {
        if (!out) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IEnumMediaTypes) return GetInterface(this, out);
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
    HRESULT STDMETHODCALLTYPE Next(ULONG n, AM_MEDIA_TYPE **out, ULONG *got) override
    {
        if (!out) return E_POINTER;
        if (n != 1 && !got) return E_INVALIDARG;
        // With two types left, Next(3) fills two entries, sets *got to 2 and returns S_FALSE. The
        // caller frees each entry with DeleteMediaType.
        ULONG i = 0;
        for (; i < n && pos_ < types_.size(); ++i) {
            out[i] = CreateMediaType(&types_[pos_++]);
            if (!out[i]) break;
        }
        if (got) *got = i;
        return i == n ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG n) override
    {
        // The position is clamped to the end: with 4 types and position 3, Skip(5) leaves it at 4.
        pos_ = pos_ + n > types_.size() ? types_.size() : pos_ + n;
        return pos_ < types_.size() ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Reset() override
    {
        pos_ = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IEnumMediaTypes **out) override
    {
        if (!out) return E_POINTER;
        *out = new (std::nothrow) CEnumMediaTypes(types_, pos_);
        if (!*out) return E_OUTOFMEMORY;
        (*out)->AddRef();
        return S_OK;
    }

private:
    // Starts at zero, so whoever creates the enumerator must take the first reference, as Clone
    // and EnumMediaTypes do.
    volatile LONG ref_ = 0;
    std::vector<CMediaType> types_;
    size_t pos_;
};

}  // namespace

// The null outer makes the pin its own owner, so IPin reference calls reach the non-delegating
// methods below and from there the filter. A longer name is cut to MAX_PIN_NAME - 1 characters.
CBasePin::CBasePin(const char *objectName, CBaseFilter *filter, CCritSec *lock, const wchar_t *name,
                   PIN_DIRECTION dir)
    : CUnknown(objectName, nullptr), filter_(filter), lock_(lock), dir_(dir)
{
    if (name) lstrcpynW(name_, name, MAX_PIN_NAME);
}

CBasePin::~CBasePin()
{
    if (connected_) connected_->Release();
}

HRESULT STDMETHODCALLTYPE CBasePin::NonDelegatingQueryInterface(REFIID iid, void **out)
{
    if (iid == IID_IPin) return GetInterface(static_cast<IPin *>(this), out);
    return CUnknown::NonDelegatingQueryInterface(iid, out);
}

// The filter owns its pins: their references count on it.
ULONG STDMETHODCALLTYPE CBasePin::NonDelegatingAddRef()
{
    return filter_->AddRef();
}
ULONG STDMETHODCALLTYPE CBasePin::NonDelegatingRelease()
{
    // This may drop the filter's last reference, so no member may be used after the call.
    return filter_->Release();
}

HRESULT CBasePin::GetMediaType(int, CMediaType *)
{
    return E_UNEXPECTED;
}

HRESULT CBasePin::SetMediaType(const CMediaType *mt)
{
    mt_ = *mt;
    return S_OK;
}

HRESULT CBasePin::CheckConnect(IPin *peer)
{
    PIN_DIRECTION d;
    // An input needs an output and the reverse. A peer that cannot tell its direction is refused
    // as well.
    if (FAILED(peer->QueryDirection(&d)) || d == dir_) return VFW_E_INVALID_DIRECTION;
    return S_OK;
}

HRESULT CBasePin::CompleteConnect(IPin *)
{
    return S_OK;
}
HRESULT CBasePin::BreakConnect()
{
    return S_OK;
}

HRESULT CBasePin::AttemptConnection(IPin *receive, const AM_MEDIA_TYPE *amt)
{
    CMediaType mt(*amt);
    HRESULT hr = CheckMediaType(&mt);
    // Anything but S_OK is a refusal, S_FALSE included.
    if (hr != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
    // The peer is recorded before SetMediaType and CompleteConnect run, so overrides can already
    // use Peer().
    connected_ = receive;
    receive->AddRef();
    hr = SetMediaType(&mt);
    if (SUCCEEDED(hr)) hr = receive->ReceiveConnection(this, &mt);
    if (SUCCEEDED(hr)) {
        hr = CompleteConnect(receive);
        if (SUCCEEDED(hr)) return S_OK;
        // The peer has accepted and holds this pin by now, so it must be told to let go before
        // this side forgets it.
        receive->Disconnect();
    }
    connected_->Release();
    connected_ = nullptr;
    mt_.Clear();
    return FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
}

// Returns the last error that was more than a refused type. If the results are refused, E_FAIL,
// refused, the caller gets E_FAIL; if all are refused, it gets VFW_E_NO_ACCEPTABLE_TYPES.
HRESULT CBasePin::TryTypes(IPin *receive, const AM_MEDIA_TYPE *partial, IEnumMediaTypes *types)
{
    HRESULT last = VFW_E_NO_ACCEPTABLE_TYPES;
    AM_MEDIA_TYPE *mt = nullptr;
    while (types->Next(1, &mt, nullptr) == S_OK) {
        HRESULT hr =
            Matches(partial, *mt) ? AttemptConnection(receive, mt) : VFW_E_TYPE_NOT_ACCEPTED;
        DeleteMediaType(mt);
        if (SUCCEEDED(hr)) return hr;
        if (hr != VFW_E_TYPE_NOT_ACCEPTED) last = hr;
    }
    return last;
}

HRESULT STDMETHODCALLTYPE CBasePin::Connect(IPin *receive, const AM_MEDIA_TYPE *mt)
{
    if (!receive) return E_POINTER;
    CAutoLock hold(lock_);
    if (connected_) return VFW_E_ALREADY_CONNECTED;
    if (!filter_->IsStopped()) return VFW_E_NOT_STOPPED;
    HRESULT hr = CheckConnect(receive);
    if (FAILED(hr)) {
        // An overridden CheckConnect may have got part of the way, so BreakConnect must cope with
        // half-done work and with Peer() being null.
        BreakConnect();
        return hr;
    }
    if (FullySpecified(mt)) {
        hr = AttemptConnection(receive, mt);
    } else {
        hr = VFW_E_NO_ACCEPTABLE_TYPES;
        IEnumMediaTypes *types = nullptr;
        // This pin's own proposals come first; the peer's are tried only if none of them connects.
        if (SUCCEEDED(EnumMediaTypes(&types))) {
            hr = TryTypes(receive, mt, types);
            types->Release();
        }
        if (FAILED(hr) && SUCCEEDED(receive->EnumMediaTypes(&types))) {
            HRESULT hr2 = TryTypes(receive, mt, types);
            types->Release();
            // An error from the first round, say E_FAIL, outlives a failed second round. Only the
            // plain "no acceptable types" gives way to the peer's result.
            if (SUCCEEDED(hr2) || hr == VFW_E_NO_ACCEPTABLE_TYPES) hr = hr2;
        }
    }
    if (FAILED(hr)) BreakConnect();
    return hr;
}

// The passive half of Connect, called by the peer's AttemptConnection with one definite type. It
// repeats all the checks for this side and does not call back into the connector's connection
// methods.
HRESULT STDMETHODCALLTYPE CBasePin::ReceiveConnection(IPin *connector, const AM_MEDIA_TYPE *amt)
{
    if (!connector || !amt) return E_POINTER;
    CAutoLock hold(lock_);
    if (connected_) return VFW_E_ALREADY_CONNECTED;
    if (!filter_->IsStopped()) return VFW_E_NOT_STOPPED;
    HRESULT hr = CheckConnect(connector);
    if (FAILED(hr)) {
        BreakConnect();
        return hr;
    }
    CMediaType mt(*amt);
    if (CheckMediaType(&mt) != S_OK) {
        BreakConnect();
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    connected_ = connector;
    connector->AddRef();
    hr = SetMediaType(&mt);
    if (SUCCEEDED(hr)) hr = CompleteConnect(connector);
    if (FAILED(hr)) {
        // BreakConnect runs before the release, so an override can still reach the peer here.
        BreakConnect();
        connected_->Release();
        connected_ = nullptr;
        mt_.Clear();
    }
    return hr;
}

HRESULT STDMETHODCALLTYPE CBasePin::Disconnect()
{
    CAutoLock hold(lock_);
    if (!filter_->IsStopped()) return VFW_E_NOT_STOPPED;
    if (!connected_) return S_FALSE;
    HRESULT hr = BreakConnect();
    // If BreakConnect fails, the pin stays connected, with peer and type unchanged.
    if (FAILED(hr)) return hr;
    connected_->Release();
    connected_ = nullptr;
    mt_.Clear();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBasePin::ConnectedTo(IPin **pin)
{
    if (!pin) return E_POINTER;
    CAutoLock hold(lock_);
    *pin = connected_;
    // The caller has received null by now; only a connected peer gets a reference, which the
    // caller must release.
    if (!connected_) return VFW_E_NOT_CONNECTED;
    connected_->AddRef();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBasePin::ConnectionMediaType(AM_MEDIA_TYPE *mt)
{
    if (!mt) return E_POINTER;
    CAutoLock hold(lock_);
    if (!connected_) {
        // Cleared so that the caller finds no stale pointers in the structure on failure.
        memset(mt, 0, sizeof *mt);
        return VFW_E_NOT_CONNECTED;
    }
    return CopyMediaType(mt, &mt_);
}

HRESULT STDMETHODCALLTYPE CBasePin::QueryPinInfo(PIN_INFO *info)
{
    if (!info) return E_POINTER;
    info->pFilter = filter_->AsFilter();
    // The caller owns this reference and must release pFilter.
    info->pFilter->AddRef();
    info->dir = dir_;
    memcpy(info->achName, name_, sizeof name_);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBasePin::QueryDirection(PIN_DIRECTION *dir)
{
    if (!dir) return E_POINTER;
    *dir = dir_;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBasePin::QueryId(LPWSTR *id)
{
    if (!id) return E_POINTER;
    *id = CoTaskStrDup(name_);
    return *id ? S_OK : E_OUTOFMEMORY;
}

HRESULT STDMETHODCALLTYPE CBasePin::QueryAccept(const AM_MEDIA_TYPE *amt)
{
    if (!amt) return E_POINTER;
    CMediaType mt(*amt);
    return CheckMediaType(&mt) == S_OK ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE CBasePin::EnumMediaTypes(IEnumMediaTypes **out)
{
    if (!out) return E_POINTER;
    std::vector<CMediaType> types;
    // Asks for types 0, 1, 2 and so on until the answer is not S_OK. The base GetMediaType fails
    // at once, which gives an empty list, and Connect then depends on the peer's types.
    for (int i = 0;; ++i) {
        CMediaType mt;
        if (GetMediaType(i, &mt) != S_OK) break;
        types.push_back(mt);
    }
    CEnumMediaTypes *e = new (std::nothrow) CEnumMediaTypes(types, 0);
    if (!e) return E_OUTOFMEMORY;
    return GetInterface(e, reinterpret_cast<void **>(out));
}

HRESULT STDMETHODCALLTYPE CBasePin::QueryInternalConnections(IPin **, ULONG *)
{
    // By DirectShow convention this means that every input pin is connected to every output pin.
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CBasePin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop,
                                               double rate)
{
    segStart_ = start;
    segStop_ = stop;
    segRate_ = rate;
    return S_OK;
}
