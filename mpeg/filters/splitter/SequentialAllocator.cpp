#include "SequentialAllocator.h"

#include <string.h>
#include <vfwmsgs.h>

#include <new>

CSequentialAllocator *CSequentialAllocator::Create()
{
    CSequentialAllocator *a = new (std::nothrow) CSequentialAllocator();
    if (a) a->NonDelegatingAddRef();
    return a;
}

HRESULT CSequentialAllocator::Alloc()
{
    props_.cbAlign = 1;
    props_.cbPrefix = 0;
    HRESULT hr = CMemAllocator::Alloc();
    if (FAILED(hr)) return hr;
    index_.assign(props_.cBuffers, nullptr);
    held_.assign(props_.cBuffers, false);
    for (CMediaSample *s = free_; s; s = s->nextFree)
        index_[(s->Buffer() - block_) / bufferStride_] = s;
    write_ = 0;
    read_ = 0;
    pending_ = 0;
    return S_OK;
}

void CSequentialAllocator::Free()
{
    index_.clear();
    held_.clear();
    CMemAllocator::Free();
}

// Only the buffer at the write position goes out: the ring fills in address order.
CMediaSample *CSequentialAllocator::TakeFree()
{
    if (index_.empty()) return nullptr;
    CMediaSample *want = index_[write_];
    CMediaSample **link = &free_;
    while (*link && *link != want) link = &(*link)->nextFree;
    if (!*link) return nullptr;
    *link = want->nextFree;
    want->nextFree = nullptr;
    --freeCount_;
    write_ = (write_ + 1) % props_.cBuffers;
    return want;
}

CMediaSample *CSequentialAllocator::Owner(const BYTE *p)
{
    CAutoLock hold(&lock_);
    if (!block_ || p < block_ || p >= block_ + bufferStride_ * props_.cBuffers) return nullptr;
    return index_[(p - block_) / bufferStride_];
}

HRESULT CSequentialAllocator::Received(IMediaSample *sample)
{
    CAutoLock hold(&lock_);
    BYTE *p = nullptr;
    sample->GetPointer(&p);
    if (!block_ || p < block_) return E_UNEXPECTED;
    int i = int((p - block_) / bufferStride_);
    if (i >= props_.cBuffers || held_[i]) return E_UNEXPECTED;
    // The data must continue the pending run.
    if (block_ + read_ + pending_ != p) {
        if (pending_ != 0) return E_UNEXPECTED;
        read_ = LONG(p - block_);
    }
    sample->AddRef();
    held_[i] = true;
    pending_ += sample->GetActualDataLength();
    return S_OK;
}

void CSequentialAllocator::Pending(BYTE **p, LONG *n)
{
    CAutoLock hold(&lock_);
    *p = block_ ? block_ + read_ : nullptr;
    *n = pending_;
}

void CSequentialAllocator::ReleaseHeld(int i)
{
    // The ring may have been freed by the release before (held_ is empty then).
    if (size_t(i) >= held_.size() || !held_[i]) return;
    held_[i] = false;
    // Released outside the lock: the last release re-enters ReleaseBuffer.
    lock_.Unlock();
    index_[i]->Release();
    lock_.Lock();
}

HRESULT CSequentialAllocator::Consume(LONG n)
{
    CAutoLock hold(&lock_);
    if (n < 0 || n > pending_) return E_INVALIDARG;
    if (!block_) return S_OK;
    const LONG ring = bufferStride_ * props_.cBuffers;
    for (LONG b = read_ / bufferStride_; b < (read_ + n) / bufferStride_ && b < props_.cBuffers;
         ++b)
        ReleaseHeld(int(b));
    read_ += n;
    pending_ -= n;
    if (pending_ == 0 && read_ % bufferStride_ != 0) {
        ReleaseHeld(int(read_ / bufferStride_));
        read_ = (read_ / bufferStride_ + 1) * bufferStride_;
    }
    if (read_ + pending_ >= ring) return Wrap();
    return S_OK;
}

// Pending bytes at the ring end move to just below the buffers the next reads fill, so the
// run stays contiguous; the buffers they need at the ring start must be free (the pull
// thread and this call are the only takers), else the bytes cannot move and the call fails.
HRESULT CSequentialAllocator::Wrap()
{
    const int count = props_.cBuffers;
    if (pending_ == 0) {
        read_ = 0;
        write_ = 0;
        return S_OK;
    }
    int k = int((pending_ + bufferStride_ - 1) / bufferStride_);
    int first = int(read_ / bufferStride_);
    if (k > first) return VFW_E_BUFFER_OVERFLOW;  // would overwrite itself
    std::vector<CMediaSample *> taken;
    write_ = 0;
    for (int i = 0; i < k; ++i) {
        CMediaSample *s;
        while (!(s = TakeFree())) {
            if (!committed_) {
                // Back as they were taken: unreferenced.
                for (CMediaSample *t : taken) PutFree(t);
                return VFW_E_NOT_COMMITTED;
            }
            WaitForRelease();
        }
        taken.push_back(s);
    }
    // Held by the parser from here on.
    for (CMediaSample *s : taken) {
        s->AddRef();
        NonDelegatingAddRef();
    }
    LONG dest = k * bufferStride_ - pending_;
    memmove(block_ + dest, block_ + read_, size_t(pending_));
    for (int b = first; b < count; ++b) ReleaseHeld(b);
    for (int i = 0; i < k; ++i) held_[i] = true;
    read_ = dest;
    return S_OK;
}
