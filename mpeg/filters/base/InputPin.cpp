/*
 * Implements the receiving end of a connection: it holds the allocator agreed with the upstream
 * pin and tells whether an incoming sample may be processed. GetAllocator offers an allocator,
 * NotifyAllocator replaces it with the one chosen, and BreakConnect lets it go. Receive only runs
 * CheckStreaming, which reads the flag that BeginFlush sets and EndFlush or Inactive clears.
 */
#include "InputPin.h"

#include <vfwmsgs.h>

#include "MemAllocator.h"

CBaseInputPin::CBaseInputPin(const char *objectName, CBaseFilter *filter, CCritSec *lock,
                             const wchar_t *name)
    : CBasePin(objectName, filter, lock, name, PINDIR_INPUT)
{}

CBaseInputPin::~CBaseInputPin()
{
    if (allocator_) allocator_->Release();
}

HRESULT STDMETHODCALLTYPE CBaseInputPin::NonDelegatingQueryInterface(REFIID iid, void **out)
{
    if (iid == IID_IMemInputPin) return GetInterface(static_cast<IMemInputPin *>(this), out);
    return CBasePin::NonDelegatingQueryInterface(iid, out);
}

HRESULT CBaseInputPin::BreakConnect()
{
    if (allocator_) {
        allocator_->Release();
        allocator_ = nullptr;
    }
    return S_OK;
}

HRESULT CBaseInputPin::Inactive()
{
    flushing_ = false;
    return S_OK;
}

HRESULT CBaseInputPin::CheckStreaming()
{
    // Tested before the flush flag, so a stopped pin answers with an error even during a flush.
    if (!IsConnected() || filter_->IsStopped()) return VFW_E_WRONG_STATE;
    if (flushing_) return S_FALSE;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseInputPin::BeginFlush()
{
    flushing_ = true;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseInputPin::EndFlush()
{
    flushing_ = false;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseInputPin::GetAllocator(IMemAllocator **out)
{
    if (!out) return E_POINTER;
    CAutoLock hold(lock_);
    if (!allocator_) {
        allocator_ = CMemAllocator::Create();
        if (!allocator_) return E_OUTOFMEMORY;
    }
    *out = allocator_;
    // The reference from Create stays in allocator_; this one belongs to the caller.
    allocator_->AddRef();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseInputPin::NotifyAllocator(IMemAllocator *alloc, BOOL readOnly)
{
    if (!alloc) return E_POINTER;
    CAutoLock hold(lock_);
    // AddRef comes before Release because alloc may be the allocator already held, whose last
    // reference could otherwise go here.
    alloc->AddRef();
    if (allocator_) allocator_->Release();
    allocator_ = alloc;
    readOnly_ = readOnly != FALSE;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES *)
{
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CBaseInputPin::Receive(IMediaSample *sample)
{
    if (!sample) return E_POINTER;
    return CheckStreaming();
}

HRESULT STDMETHODCALLTYPE CBaseInputPin::ReceiveMultiple(IMediaSample **samples, long n, long *done)
{
    if (!samples || !done) return E_POINTER;
    *done = 0;
    HRESULT hr = S_OK;
    for (long i = 0; i < n; ++i) {
        hr = Receive(samples[i]);
        // S_FALSE ends the batch too: if the third of five samples is refused, *done is 2 and that
        // refusal is returned.
        if (hr != S_OK) break;
        ++*done;
    }
    return hr;
}
