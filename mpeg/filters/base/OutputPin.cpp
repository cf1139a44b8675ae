/*
 * Connects to a downstream input pin, settles an allocator with it and pushes samples and stream
 * events to it. CheckConnect obtains input_, CompleteConnect fills allocator_, and BreakConnect
 * gives both back. In between, Active commits the allocator so that GetDeliveryBuffer can lend
 * buffers for Deliver, and Inactive decommits it.
 */
#include "OutputPin.h"

#include <vfwmsgs.h>

#include "MemAllocator.h"

CBaseOutputPin::CBaseOutputPin(const char *objectName, CBaseFilter *filter, CCritSec *lock,
                               const wchar_t *name)
    : CBasePin(objectName, filter, lock, name, PINDIR_OUTPUT)
{}

CBaseOutputPin::~CBaseOutputPin()
{
    // In a destructor this runs this class's version, not an override in a derived class.
    BreakConnect();
}

HRESULT CBaseOutputPin::CheckConnect(IPin *peer)
{
    HRESULT hr = CBasePin::CheckConnect(peer);
    if (FAILED(hr)) return hr;
    // The reference obtained here stays in input_ until BreakConnect.
    if (FAILED(peer->QueryInterface(IID_IMemInputPin, reinterpret_cast<void **>(&input_))))
        return VFW_E_NO_TRANSPORT;
    return S_OK;
}

HRESULT CBaseOutputPin::DecideAllocator(IMemInputPin *input, IMemAllocator **out)
{
    ALLOCATOR_PROPERTIES props = {};
    input->GetAllocatorRequirements(&props);
    // CBaseInputPin answers E_NOTIMPL and leaves props zeroed, and CBaseAllocator::SetProperties
    // refuses an alignment of 0.
    if (props.cbAlign == 0) props.cbAlign = 1;
    IMemAllocator *a = nullptr;
    if (SUCCEEDED(input->GetAllocator(&a))) {
        // On success the reference from GetAllocator passes to the caller; on a refusal by either
        // side it is dropped and an allocator made here is tried.
        if (SUCCEEDED(DecideBufferSize(a, &props)) && SUCCEEDED(input->NotifyAllocator(a, FALSE))) {
            *out = a;
            return S_OK;
        }
        a->Release();
    }
    a = CMemAllocator::Create();
    if (!a) return E_OUTOFMEMORY;
    // props still carries whatever the first DecideBufferSize call wrote into it.
    HRESULT hr = DecideBufferSize(a, &props);
    if (SUCCEEDED(hr)) hr = input->NotifyAllocator(a, FALSE);
    if (FAILED(hr)) {
        a->Release();
        return hr;
    }
    *out = a;
    return S_OK;
}

HRESULT CBaseOutputPin::CompleteConnect(IPin *)
{
    return DecideAllocator(input_, &allocator_);
}

HRESULT CBaseOutputPin::BreakConnect()
{
    if (allocator_) {
        allocator_->Decommit();
        allocator_->Release();
        allocator_ = nullptr;
    }
    if (input_) {
        input_->Release();
        input_ = nullptr;
    }
    return S_OK;
}

HRESULT CBaseOutputPin::Active()
{
    return allocator_ ? allocator_->Commit() : VFW_E_NO_ALLOCATOR;
}
HRESULT CBaseOutputPin::Inactive()
{
    return allocator_ ? allocator_->Decommit() : S_OK;
}

HRESULT CBaseOutputPin::GetDeliveryBuffer(IMediaSample **sample)
{
    if (!allocator_) return VFW_E_NO_ALLOCATOR;
    // Flags of 0 allow waiting, so with a CBaseAllocator this blocks until a sample returns or the
    // allocator is decommitted.
    return allocator_->GetBuffer(sample, nullptr, nullptr, 0);
}

HRESULT CBaseOutputPin::Deliver(IMediaSample *sample)
{
    // The sample is not released here; the caller still holds its reference.
    return input_ ? input_->Receive(sample) : VFW_E_NOT_CONNECTED;
}

HRESULT CBaseOutputPin::DeliverEndOfStream()
{
    return connected_ ? connected_->EndOfStream() : VFW_E_NOT_CONNECTED;
}
HRESULT CBaseOutputPin::DeliverBeginFlush()
{
    return connected_ ? connected_->BeginFlush() : VFW_E_NOT_CONNECTED;
}
HRESULT CBaseOutputPin::DeliverEndFlush()
{
    return connected_ ? connected_->EndFlush() : VFW_E_NOT_CONNECTED;
}
HRESULT CBaseOutputPin::DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    // Called on this pin too, before the peer and even when there is none.
    NewSegment(start, stop, rate);
    return connected_ ? connected_->NewSegment(start, stop, rate) : VFW_E_NOT_CONNECTED;
}
