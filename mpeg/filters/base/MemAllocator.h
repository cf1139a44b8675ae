// IMemAllocator: a free list of samples, commit and decommit, and GetBuffer waiting for a
// release. CMemAllocator owns one block holding every buffer.
#pragma once
#include <strmif.h>

#include "ComBase.h"
#include "MediaSample.h"

class CBaseAllocator : public CUnknown, public IMemAllocator {
public:
    CBaseAllocator(const char *name, IUnknown *outer);
    ~CBaseAllocator() override;
    DECLARE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void **out) override;

    HRESULT STDMETHODCALLTYPE SetProperties(ALLOCATOR_PROPERTIES *request,
                                            ALLOCATOR_PROPERTIES *actual) override;
    HRESULT STDMETHODCALLTYPE GetProperties(ALLOCATOR_PROPERTIES *props) override;
    HRESULT STDMETHODCALLTYPE Commit() override;
    HRESULT STDMETHODCALLTYPE Decommit() override;
    HRESULT STDMETHODCALLTYPE GetBuffer(IMediaSample **sample, REFERENCE_TIME *start,
                                        REFERENCE_TIME *stop, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE ReleaseBuffer(IMediaSample *sample) override;

protected:
    // Makes the samples of props_ (called by Commit under the lock when none exist).
    virtual HRESULT Alloc() = 0;
    // Deletes the samples once all are back and the allocator is decommitted.
    virtual void Free() = 0;
    // Chooses the free sample GetBuffer hands out; null keeps the caller waiting.
    virtual CMediaSample *TakeFree();
    // Unlinks the head of the free list whatever TakeFree would choose (for Free: every
    // sample goes, also those TakeFree of a subclass would not hand out now); null when empty.
    CMediaSample *PopFree();
    // Called under the lock when a sample returns.
    virtual void OnReturned(CMediaSample *) {}
    void PutFree(CMediaSample *s);
    void WakeWaiters();
    // Waits for a release with the lock held on entry and exit.
    void WaitForRelease();

    CCritSec lock_;
    ALLOCATOR_PROPERTIES props_ = {};
    bool committed_ = false;
    bool allocated_ = false;
    LONG allocatedCount_ = 0;  // samples made by Alloc
    LONG freeCount_ = 0;
    CMediaSample *free_ = nullptr;

private:
    HANDLE released_;
    LONG waiters_ = 0;
};

class CMemAllocator : public CBaseAllocator {
public:
    CMemAllocator(const char *name, IUnknown *outer) : CBaseAllocator(name, outer) {}
    ~CMemAllocator() override;
    static CMemAllocator *Create();  // with one reference

protected:
    HRESULT Alloc() override;
    void Free() override;
    BYTE *block_ = nullptr;
    LONG bufferStride_ = 0;  // bytes from one buffer to the next
};
