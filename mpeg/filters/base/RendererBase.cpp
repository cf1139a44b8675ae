/*
 * Connects a renderer's single input pin to hooks on its filter. The pin forwards connection
 * steps, samples, flushes and end of stream to renderer_, combining several of them with the
 * CBaseInputPin behaviour in an order that matters. The filter creates the pin and the seeking
 * pass-through on first use, under filterLock_, and keeps both until its destructor.
 */
#include "RendererBase.h"

#include <string.h>
#include <vfwmsgs.h>

#include <new>

CRendererBaseInputPin::CRendererBaseInputPin(CRendererBaseFilter *filter, CCritSec *lock, HRESULT *)
    : CBaseInputPin("Renderer Input Pin", filter, lock, L"In"), renderer_(filter)
{}

HRESULT CRendererBaseInputPin::CheckMediaType(const CMediaType *mt)
{
    return renderer_->CheckMediaType(mt);
}

HRESULT CRendererBaseInputPin::SetMediaType(const CMediaType *mt)
{
    // The base goes first, so the hook runs only for a type the pin has accepted.
    HRESULT hr = CBaseInputPin::SetMediaType(mt);
    return FAILED(hr) ? hr : renderer_->SetMediaType(mt);
}

HRESULT CRendererBaseInputPin::BreakConnect()
{
    // The hook runs before the base breaks the connection, and its result is ignored.
    renderer_->BreakConnect();
    return CBaseInputPin::BreakConnect();
}

// A failing hook refuses the connection (its result is passed on).
HRESULT CRendererBaseInputPin::CompleteConnect(IPin *peer)
{
    HRESULT hr = renderer_->CompleteConnect(peer);
    // Other success codes, such as S_FALSE, are turned into S_OK.
    return FAILED(hr) ? hr : S_OK;
}

HRESULT STDMETHODCALLTYPE CRendererBaseInputPin::EndOfStream()
{
    HRESULT hr = CheckStreaming();
    // Anything but S_OK, S_FALSE included, keeps the event from the hook.
    if (hr != S_OK) return hr;
    renderer_->EndOfStream();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CRendererBaseInputPin::BeginFlush()
{
    CAutoLock hold(lock_);
    // The pin starts flushing before the hook runs, and EndFlush reverses the order, so the hook
    // can clear its state while samples are still refused.
    CBaseInputPin::BeginFlush();
    return renderer_->BeginFlush();
}

HRESULT STDMETHODCALLTYPE CRendererBaseInputPin::EndFlush()
{
    CAutoLock hold(lock_);
    renderer_->EndFlush();
    return CBaseInputPin::EndFlush();
}

HRESULT STDMETHODCALLTYPE CRendererBaseInputPin::Receive(IMediaSample *sample)
{
    if (!sample) return E_POINTER;
    return renderer_->Receive(sample);
}

CRendererBaseFilter::CRendererBaseFilter(const char *name, IUnknown *outer, const CLSID &clsid,
                                         HRESULT *)
    : CBaseFilter(name, outer, &filterLock_, clsid)
{}

CRendererBaseFilter::~CRendererBaseFilter()
{
    // The pass-through goes first because it holds a plain pointer to the pin.
    if (position_) position_->NonDelegatingRelease();
    delete pin_;
}

CRendererBaseInputPin *CRendererBaseFilter::InputPin()
{
    CAutoLock hold(&filterLock_);
    if (!pin_) {
        HRESULT hr = S_OK;
        pin_ = new (std::nothrow) CRendererBaseInputPin(this, &filterLock_, &hr);
        if (pin_ && FAILED(hr)) {
            delete pin_;
            pin_ = nullptr;
        }
    }
    return pin_;
}

CBasePin *CRendererBaseFilter::GetPin(int n)
{
    return n == 0 ? InputPin() : nullptr;
}

HRESULT STDMETHODCALLTYPE CRendererBaseFilter::FindPin(LPCWSTR id, IPin **out)
{
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!id || wcscmp(id, L"In") != 0) return VFW_E_NOT_FOUND;
    CBasePin *p = GetPin(0);
    if (!p) return E_OUTOFMEMORY;
    // GetPin lends its pointer without a reference; GetInterface adds the one the caller receives.
    return GetInterface(static_cast<IPin *>(p), reinterpret_cast<void **>(out));
}

HRESULT STDMETHODCALLTYPE CRendererBaseFilter::NonDelegatingQueryInterface(REFIID iid, void **out)
{
    if (iid == IID_IMediaPosition || iid == IID_IMediaSeeking) {
        if (!out) return E_POINTER;
        // GetPin takes this lock again on the same thread, so it has to be recursive.
        CAutoLock hold(&filterLock_);
        if (!position_) {
            CBasePin *pin = GetPin(0);
            if (!pin) return E_OUTOFMEMORY;
            HRESULT hr = S_OK;
            position_ =
                new (std::nothrow) CPosPassThru("Renderer Pass Through", GetOwner(), &hr, pin);
            if (!position_) return E_OUTOFMEMORY;
            if (FAILED(hr)) {
                delete position_;
                position_ = nullptr;
                return E_NOINTERFACE;
            }
            // The filter's own reference, dropped in the destructor. It is nondelegating, as a
            // delegating one would count on the owner and keep the filter alive.
            position_->NonDelegatingAddRef();
        }
        return position_->NonDelegatingQueryInterface(iid, out);
    }
    return CBaseFilter::NonDelegatingQueryInterface(iid, out);
}
