// Output pin that pushes samples into the downstream IMemInputPin, with allocator choice.
#pragma once
#include "BasePin.h"

class CBaseOutputPin : public CBasePin {
public:
    CBaseOutputPin(const char *objectName, CBaseFilter *filter, CCritSec *lock,
                   const wchar_t *name);
    ~CBaseOutputPin() override;

    // Fills the buffer count and size the allocator must have (props holds the input pin's wishes).
    virtual HRESULT DecideBufferSize(IMemAllocator *alloc, ALLOCATOR_PROPERTIES *props) = 0;
    // Chooses the allocator: the input pin's, else a memory allocator of ours.
    virtual HRESULT DecideAllocator(IMemInputPin *input, IMemAllocator **alloc);

    HRESULT CheckConnect(IPin *peer) override;
    HRESULT CompleteConnect(IPin *peer) override;
    HRESULT BreakConnect() override;
    HRESULT Active() override;
    HRESULT Inactive() override;

    HRESULT STDMETHODCALLTYPE EndOfStream() override { return E_UNEXPECTED; }
    HRESULT STDMETHODCALLTYPE BeginFlush() override { return E_UNEXPECTED; }
    HRESULT STDMETHODCALLTYPE EndFlush() override { return E_UNEXPECTED; }

    HRESULT GetDeliveryBuffer(IMediaSample **sample);
    HRESULT Deliver(IMediaSample *sample);
    HRESULT DeliverEndOfStream();
    HRESULT DeliverBeginFlush();
    HRESULT DeliverEndFlush();
    HRESULT DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);
    IMemInputPin *Input() const { return input_; }

protected:
    IMemInputPin *input_ = nullptr;
    IMemAllocator *allocator_ = nullptr;
};
