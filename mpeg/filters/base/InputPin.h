// Input pin with IMemInputPin: allocator negotiation, flushing state and the streaming check.
#pragma once
#include "BasePin.h"

// Base for input pins fed through IMemInputPin. A derived pin can call this Receive first and
// process the sample only on S_OK, since the base does nothing with the data.
class CBaseInputPin : public CBasePin, public IMemInputPin {
public:
    CBaseInputPin(const char *objectName, CBaseFilter *filter, CCritSec *lock, const wchar_t *name);
    ~CBaseInputPin() override;
    DECLARE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void **out) override;

    HRESULT BreakConnect() override;
    HRESULT Inactive() override;
    // S_OK when a sample may be processed: connected, not stopped, not flushing (S_FALSE).
    HRESULT CheckStreaming();

    HRESULT STDMETHODCALLTYPE BeginFlush() override;
    HRESULT STDMETHODCALLTYPE EndFlush() override;

    HRESULT STDMETHODCALLTYPE GetAllocator(IMemAllocator **alloc) override;
    HRESULT STDMETHODCALLTYPE NotifyAllocator(IMemAllocator *alloc, BOOL readOnly) override;
    HRESULT STDMETHODCALLTYPE GetAllocatorRequirements(ALLOCATOR_PROPERTIES *props) override;
    HRESULT STDMETHODCALLTYPE Receive(IMediaSample *sample) override;
    HRESULT STDMETHODCALLTYPE ReceiveMultiple(IMediaSample **samples, long n, long *done) override;
    // S_OK tells the upstream pin that Receive may block.
    HRESULT STDMETHODCALLTYPE ReceiveCanBlock() override { return S_OK; }

    bool IsFlushing() const { return flushing_; }
    bool IsReadOnly() const { return readOnly_; }

protected:
    // Owned reference, null until GetAllocator or NotifyAllocator supplies one.
    IMemAllocator *allocator_ = nullptr;
    // BeginFlush and EndFlush write it without taking lock_, so they do not wait for a thread
    // holding that lock.
    volatile bool flushing_ = false;
    // Last value given to NotifyAllocator; BreakConnect leaves it as it was.
    bool readOnly_ = false;
};
