// Allocator without memory: samples over bytes inside the sequential allocator's ring, each
// holding the ring sample it points into until released.
#pragma once
#include "SequentialAllocator.h"

class CSubAllocator : public CBaseAllocator {
public:
    explicit CSubAllocator(CSequentialAllocator *ring);
    ~CSubAllocator() override;
    static CSubAllocator *Create(CSequentialAllocator *ring);  // with one reference

    // A sample over [p, p + n), one reference for the caller; null when p is outside the ring.
    IMediaSample *CreateSample(BYTE *p, LONG n);

    HRESULT STDMETHODCALLTYPE Commit() override;
    HRESULT STDMETHODCALLTYPE Decommit() override;
    HRESULT STDMETHODCALLTYPE GetBuffer(IMediaSample **sample, REFERENCE_TIME *start,
                                        REFERENCE_TIME *stop, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE ReleaseBuffer(IMediaSample *sample) override;

protected:
    HRESULT Alloc() override { return S_OK; }
    void Free() override {}

private:
    CSequentialAllocator *ring_;
};
