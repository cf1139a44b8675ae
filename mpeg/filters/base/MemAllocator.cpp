/*
 * Lends out a fixed set of samples and makes GetBuffer callers wait when none is free.
 * SetProperties comes first, Commit creates the samples through Alloc, and GetBuffer and
 * ReleaseBuffer then move them off and onto a free list under lock_. Decommit refuses new requests
 * at once but frees the samples only when all are back, so the last ReleaseBuffer may do that
 * work.
 */
#include "MemAllocator.h"

#include <vfwmsgs.h>

#include <new>

CBaseAllocator::CBaseAllocator(const char *name, IUnknown *outer) : CUnknown(name, outer)
{
    // Starts at 0 and is raised only by WakeWaiters, by one count for each waiting thread.
    released_ = CreateSemaphoreA(nullptr, 0, 0x7FFFFFFF, nullptr);
}

CBaseAllocator::~CBaseAllocator()
{
    CloseHandle(released_);
}

HRESULT STDMETHODCALLTYPE CBaseAllocator::NonDelegatingQueryInterface(REFIID iid, void **out)
{
    if (iid == IID_IMemAllocator) return GetInterface(static_cast<IMemAllocator *>(this), out);
    return CUnknown::NonDelegatingQueryInterface(iid, out);
}

HRESULT STDMETHODCALLTYPE CBaseAllocator::SetProperties(ALLOCATOR_PROPERTIES *request,
                                                        ALLOCATOR_PROPERTIES *actual)
{
    if (!request || !actual) return E_POINTER;
    CAutoLock hold(&lock_);
    if (committed_) return VFW_E_ALREADY_COMMITTED;
    if (allocated_ && freeCount_ != allocatedCount_) return VFW_E_BUFFERS_OUTSTANDING;
    // A power of two has one bit set, so the AND gives zero: 16 & 15 is 0 and passes, 24 & 23 is
    // 16 and fails.
    if (request->cbAlign <= 0 || (request->cbAlign & (request->cbAlign - 1))) return VFW_E_BADALIGN;
    if (allocated_) Free();
    props_ = *request;
    *actual = props_;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseAllocator::GetProperties(ALLOCATOR_PROPERTIES *props)
{
    if (!props) return E_POINTER;
    CAutoLock hold(&lock_);
    *props = props_;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseAllocator::Commit()
{
    CAutoLock hold(&lock_);
    if (committed_) return S_OK;
    // If samples were still out at the last Decommit, the old set exists and is put back to use.
    if (!allocated_) {
        if (props_.cBuffers <= 0 || props_.cbBuffer <= 0) return VFW_E_SIZENOTSET;
        HRESULT hr = Alloc();
        if (FAILED(hr)) return hr;
        allocated_ = true;
    }
    committed_ = true;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseAllocator::Decommit()
{
    CAutoLock hold(&lock_);
    committed_ = false;
    if (allocated_ && freeCount_ == allocatedCount_) {
        Free();
        allocated_ = false;
    }
    // Threads blocked in GetBuffer wake, find committed_ false and return VFW_E_NOT_COMMITTED;
    // without this they could wait for ever.
    WakeWaiters();
    return S_OK;
}

CMediaSample *CBaseAllocator::TakeFree()
{
    return PopFree();
}

CMediaSample *CBaseAllocator::PopFree()
{
    CMediaSample *s = free_;
    if (s) {
        free_ = s->nextFree;
        s->nextFree = nullptr;
        --freeCount_;
    }
    return s;
}

void CBaseAllocator::PutFree(CMediaSample *s)
{
    s->nextFree = free_;
    free_ = s;
    ++freeCount_;
}

void CBaseAllocator::WakeWaiters()
{
    // All waiters wake even for one returned sample; those that find none register again in
    // WaitForRelease.
    if (waiters_) ReleaseSemaphore(released_, waiters_, nullptr);
    waiters_ = 0;
}

void CBaseAllocator::WaitForRelease()
{
    // Counted before unlocking, so a release that falls between Unlock and the wait still leaves a
    // semaphore count for this thread.
    ++waiters_;
    lock_.Unlock();
    WaitForSingleObject(released_, INFINITE);
    lock_.Lock();
}

HRESULT STDMETHODCALLTYPE CBaseAllocator::GetBuffer(IMediaSample **out, REFERENCE_TIME *,
                                                    REFERENCE_TIME *, DWORD flags)
{
    if (!out) return E_POINTER;
    *out = nullptr;
    CAutoLock hold(&lock_);
    // Waking up promises no sample, so the commit state and the list are checked afresh each
    // round.
    for (;;) {
        if (!committed_) return VFW_E_NOT_COMMITTED;
        CMediaSample *s = TakeFree();
        if (s) {
            s->ResetProperties();
            s->AddRef();
            NonDelegatingAddRef();  // each sample out keeps the allocator alive
            *out = s;
            return S_OK;
        }
        if (flags & AM_GBF_NOWAIT) return VFW_E_TIMEOUT;
        WaitForRelease();
    }
}

HRESULT STDMETHODCALLTYPE CBaseAllocator::ReleaseBuffer(IMediaSample *sample)
{
    if (!sample) return E_POINTER;
    {
        CAutoLock hold(&lock_);
        CMediaSample *s = static_cast<CMediaSample *>(sample);
        PutFree(s);
        OnReturned(s);
        WakeWaiters();
        if (!committed_ && allocated_ && freeCount_ == allocatedCount_) {
            Free();
            allocated_ = false;
        }
    }
    // Drops the reference GetBuffer took. It may be the last and delete this object, so the lock
    // is already released and no member is used afterwards.
    NonDelegatingRelease();
    return S_OK;
}

CMemAllocator::~CMemAllocator()
{
    // Done here because Free is virtual, and the base destructor could no longer reach this
    // class's version.
    if (allocated_) Free();
}

CMemAllocator *CMemAllocator::Create()
{
    CMemAllocator *a = new (std::nothrow) CMemAllocator("Memory Allocator", nullptr);
    if (a) a->NonDelegatingAddRef();
    return a;
}

HRESULT CMemAllocator::Alloc()
{
    LONG align = props_.cbAlign;
    // Rounds prefix plus data up to a multiple of align, so each slot starts aligned: 1000 + 4
    // with align 16 gives 1019 / 16 = 63, times 16 = 1008.
    bufferStride_ = (props_.cbBuffer + props_.cbPrefix + align - 1) / align * align;
    block_ = static_cast<BYTE *>(
        VirtualAlloc(nullptr, SIZE_T(bufferStride_) * props_.cBuffers, MEM_COMMIT, PAGE_READWRITE));
    if (!block_) return E_OUTOFMEMORY;
    for (LONG i = 0; i < props_.cBuffers; ++i) {
        // The sample points past its prefix, and its size leaves the prefix out.
        CMediaSample *s = new (std::nothrow) CMediaSample(
            "Sample", this, block_ + i * bufferStride_ + props_.cbPrefix, props_.cbBuffer);
        if (!s) {
            // The samples made so far are already on the free list, so Free finds them and the
            // block.
            Free();
            return E_OUTOFMEMORY;
        }
        PutFree(s);
        ++allocatedCount_;
    }
    return S_OK;
}

void CMemAllocator::Free()
{
    while (CMediaSample *s = PopFree()) delete s;
    allocatedCount_ = 0;
    if (block_) VirtualFree(block_, 0, MEM_RELEASE);
    block_ = nullptr;
}
