/*
 * Samples enter at the input pin's Receive, which checks the streaming state under receiveLock_
 * and hands them to the filter's Receive; that fills an output sample through Transform and
 * delivers it. Connection, flush and end-of-stream calls run from a pin to a virtual hook of the
 * filter, and stream events then go on downstream. Two locks are shared: filterLock_ for state
 * changes and flushes, receiveLock_ for data. Stop takes filterLock_ first and receiveLock_
 * second, so code that holds receiveLock_ must not wait for filterLock_.
 */
#include "TransformFilter.h"

#include <vfwmsgs.h>

#include <new>

CTransformInputPin::CTransformInputPin(CTransformFilter *filter, CCritSec *lock)
    : CBaseInputPin("Transform Input Pin", filter, lock, L"XForm In"), transform_(filter)
{}

HRESULT CTransformInputPin::CheckMediaType(const CMediaType *mt)
{
    HRESULT hr = transform_->CheckInputType(mt);
    // Compared with S_OK, not FAILED: S_FALSE also refuses the type.
    if (hr != S_OK) return hr;
    CTransformOutputPin *out = transform_->Output();
    // With the output already connected, a new input type must still convert to the type in use
    // there.
    if (out->IsConnected()) return transform_->CheckTransform(mt, &out->CurrentMediaType());
    return S_OK;
}

HRESULT CTransformInputPin::SetMediaType(const CMediaType *mt)
{
    HRESULT hr = CBaseInputPin::SetMediaType(mt);
    return FAILED(hr) ? hr : transform_->SetMediaType(PINDIR_INPUT, mt);
}

HRESULT CTransformInputPin::CompleteConnect(IPin *peer)
{
    return transform_->CompleteConnect(PINDIR_INPUT, peer);
}

HRESULT CTransformInputPin::BreakConnect()
{
    return CBaseInputPin::BreakConnect();
}

HRESULT STDMETHODCALLTYPE CTransformInputPin::Receive(IMediaSample *sample)
{
    if (!sample) return E_POINTER;
    // Held through the whole transform and delivery, so Stop, which takes the same lock, waits for
    // the sample in progress.
    CAutoLock hold(&transform_->receiveLock_);
    HRESULT hr = CheckStreaming();
    if (hr != S_OK) return hr;
    return transform_->Receive(sample);
}

HRESULT STDMETHODCALLTYPE CTransformInputPin::EndOfStream()
{
    CAutoLock hold(&transform_->receiveLock_);
    HRESULT hr = CheckStreaming();
    if (hr != S_OK) return hr;
    // The hook runs before the end is passed on, so that a filter can still deliver data it holds.
    // The lock puts both after the last sample.
    transform_->EndOfStream();
    return transform_->Output()->DeliverEndOfStream();
}

HRESULT STDMETHODCALLTYPE CTransformInputPin::BeginFlush()
{
    // Takes lock_ and not receiveLock_: a streaming thread may hold the latter while it waits for
    // a buffer or for the downstream pin, and the flush must get past it.
    CAutoLock hold(lock_);
    CBaseInputPin::BeginFlush();
    transform_->BeginFlush();
    return transform_->Output()->DeliverBeginFlush();
}

HRESULT STDMETHODCALLTYPE CTransformInputPin::EndFlush()
{
    CAutoLock hold(lock_);
    // The reverse of BeginFlush: the filter resets its own state before the base class ends the
    // flush, and downstream hears last.
    transform_->EndFlush();
    CBaseInputPin::EndFlush();
    return transform_->Output()->DeliverEndFlush();
}

HRESULT STDMETHODCALLTYPE CTransformInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop,
                                                         double rate)
{
    CBaseInputPin::NewSegment(start, stop, rate);
    transform_->NewSegment(start, stop, rate);
    return transform_->Output()->DeliverNewSegment(start, stop, rate);
}

CTransformOutputPin::CTransformOutputPin(CTransformFilter *filter, CCritSec *lock)
    : CBaseOutputPin("Transform Output Pin", filter, lock, L"XForm Out"), transform_(filter)
{}

CTransformOutputPin::~CTransformOutputPin()
{
    // Matches the NonDelegatingAddRef made when the helper was created.
    if (position_) position_->NonDelegatingRelease();
}

HRESULT STDMETHODCALLTYPE CTransformOutputPin::NonDelegatingQueryInterface(REFIID iid, void **out)
{
    if (iid == IID_IMediaSeeking || iid == IID_IMediaPosition) {
        // Created on first request; the lock keeps two callers from each making one. The pin holds
        // one non-delegating reference, while the helper is aggregated on the pin's owner.
        CAutoLock hold(lock_);
        if (!position_) {
            HRESULT hr = S_OK;
            position_ = new (std::nothrow)
                CPosPassThru("Transform Pass Through", GetOwner(), &hr, transform_->Input());
            if (!position_) return E_OUTOFMEMORY;
            position_->NonDelegatingAddRef();
        }
        return position_->NonDelegatingQueryInterface(iid, out);
    }
    return CBaseOutputPin::NonDelegatingQueryInterface(iid, out);
}

// The output connects only after the input.
HRESULT CTransformOutputPin::CheckConnect(IPin *peer)
{
    if (!transform_->Input()->IsConnected()) return E_UNEXPECTED;
    return CBaseOutputPin::CheckConnect(peer);
}

HRESULT CTransformOutputPin::CheckMediaType(const CMediaType *mt)
{
    if (!transform_->Input()->IsConnected()) return E_UNEXPECTED;
    // An output type is judged against the input's current type, hence the need for a connected
    // input.
    return transform_->CheckTransform(&transform_->Input()->CurrentMediaType(), mt);
}

HRESULT CTransformOutputPin::GetMediaType(int n, CMediaType *mt)
{
    if (!transform_->Input()->IsConnected()) return E_UNEXPECTED;
    return transform_->GetMediaType(n, mt);
}

HRESULT CTransformOutputPin::SetMediaType(const CMediaType *mt)
{
    HRESULT hr = CBaseOutputPin::SetMediaType(mt);
    return FAILED(hr) ? hr : transform_->SetMediaType(PINDIR_OUTPUT, mt);
}

HRESULT CTransformOutputPin::DecideBufferSize(IMemAllocator *alloc, ALLOCATOR_PROPERTIES *props)
{
    return transform_->DecideBufferSize(alloc, props);
}

HRESULT CTransformOutputPin::CompleteConnect(IPin *peer)
{
    HRESULT hr = CBaseOutputPin::CompleteConnect(peer);
    return FAILED(hr) ? hr : transform_->CompleteConnect(PINDIR_OUTPUT, peer);
}

CTransformFilter::CTransformFilter(const char *name, IUnknown *outer, const CLSID &clsid)
    : CBaseFilter(name, outer, &filterLock_, clsid)
{
    // A failed allocation leaves a null pin and raises no error here; a derived constructor has to
    // test both pointers.
    input_ = new (std::nothrow) CTransformInputPin(this, &filterLock_);
    output_ = new (std::nothrow) CTransformOutputPin(this, &filterLock_);
}

CTransformFilter::~CTransformFilter()
{
    delete output_;
    delete input_;
}

CBasePin *CTransformFilter::GetPin(int n)
{
    return n == 0   ? static_cast<CBasePin *>(input_)
           : n == 1 ? static_cast<CBasePin *>(output_)
                    : nullptr;
}

HRESULT STDMETHODCALLTYPE CTransformFilter::Pause()
{
    CAutoLock hold(&filterLock_);
    // Streaming starts only on the way out of the stopped state, not from running to paused, and
    // only with both pins connected. A failure returns before the base class changes state.
    if (state_ == State_Stopped && input_->IsConnected() && output_->IsConnected()) {
        HRESULT hr = StartStreaming();
        if (FAILED(hr)) return hr;
    }
    return CBaseFilter::Pause();
}

HRESULT STDMETHODCALLTYPE CTransformFilter::Stop()
{
    CAutoLock hold(&filterLock_);
    if (state_ == State_Stopped) return S_OK;
    // Refuse new samples and release a delivery waiting for a buffer first, then wait for the
    // sample in progress: a streaming thread blocked in the allocator holds the receive lock.
    input_->Inactive();
    output_->Inactive();
    CAutoLock receive(&receiveLock_);
    // Called whenever the filter leaves paused or running, even if Pause skipped StartStreaming
    // because a pin was unconnected, so an override must cope with that.
    StopStreaming();
    state_ = State_Stopped;
    return S_OK;
}

HRESULT CTransformFilter::Receive(IMediaSample *in)
{
    // Without a downstream pin the sample is dropped and success returned, so upstream keeps
    // running.
    if (!output_->IsConnected()) return S_OK;
    IMediaSample *out = nullptr;
    HRESULT hr = output_->GetDeliveryBuffer(&out);
    if (FAILED(hr)) return hr;
    REFERENCE_TIME t0, t1;
    // A sample may carry both times, a start only, or none; in the last case SetTime is not
    // called.
    HRESULT times = in->GetTime(&t0, &t1);
    if (times == S_OK)
        out->SetTime(&t0, &t1);
    else if (times == VFW_S_NO_STOP_TIME)
        out->SetTime(&t0, nullptr);
    LONGLONG m0, m1;
    if (in->GetMediaTime(&m0, &m1) == S_OK) out->SetMediaTime(&m0, &m1);
    out->SetSyncPoint(in->IsSyncPoint() == S_OK);
    out->SetDiscontinuity(in->IsDiscontinuity() == S_OK);
    out->SetPreroll(in->IsPreroll() == S_OK);
    hr = Transform(in, out);
    // S_FALSE from Transform becomes S_OK, because S_FALSE returned from Receive would tell
    // upstream to stop sending. Errors go back as they are, and the output sample is released in
    // every case.
    if (hr == S_OK)
        hr = output_->Deliver(out);
    else if (hr == S_FALSE)
        hr = S_OK;
    out->Release();
    return hr;
}
