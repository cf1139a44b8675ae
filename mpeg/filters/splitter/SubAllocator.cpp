/*
 * Hands out media samples that point into the ring instead of owning memory. CreateSample finds
 * the ring sample under a pointer, and the new sample keeps a reference on it, so that buffer
 * stays out of reuse until the new sample is deleted. Each sample also counts as a reference on
 * this allocator, which ReleaseBuffer gives back.
 */
#include "SubAllocator.h"

#include <vfwmsgs.h>

#include <new>

namespace {
// A "MediaSample" over ring bytes; it holds the ring sample until its own last release.
class CSubSample : public CMediaSample {
public:
    CSubSample(CBaseAllocator *owner, CMediaSample *ring, BYTE *p, LONG n)
        : CMediaSample("MediaSample", owner, p, n), ring_(ring)
    {
        ring_->AddRef();
    }
    ~CSubSample() override { ring_->Release(); }

private:
    CMediaSample *ring_;
};
}  // namespace

CSubAllocator::CSubAllocator(CSequentialAllocator *ring)
    : CBaseAllocator("SubAllocator", nullptr), ring_(ring)
{
    ring_->AddRef();
}

CSubAllocator::~CSubAllocator()
{
    ring_->Release();
}

CSubAllocator *CSubAllocator::Create(CSequentialAllocator *ring)
{
    CSubAllocator *a = new (std::nothrow) CSubAllocator(ring);
    if (a) a->NonDelegatingAddRef();
    return a;
}

IMediaSample *CSubAllocator::CreateSample(BYTE *p, LONG n)
{
    CMediaSample *owner = ring_->Owner(p);
    if (!owner) return nullptr;
    CSubSample *s = new (std::nothrow) CSubSample(this, owner, p, n);
    if (!s) return nullptr;
    s->AddRef();
    // Keeps this allocator alive while the sample is out; ReleaseBuffer drops it.
    NonDelegatingAddRef();
    return s;
}

HRESULT STDMETHODCALLTYPE CSubAllocator::Commit()
{
    CAutoLock hold(&lock_);
    committed_ = true;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CSubAllocator::Decommit()
{
    CAutoLock hold(&lock_);
    // Samples already out stay valid: their ring reference, not this flag, keeps the bytes.
    committed_ = false;
    return S_OK;
}

// Downstream gets samples from the splitter only.
HRESULT STDMETHODCALLTYPE CSubAllocator::GetBuffer(IMediaSample **sample, REFERENCE_TIME *,
                                                   REFERENCE_TIME *, DWORD)
{
    if (sample) *sample = nullptr;
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CSubAllocator::ReleaseBuffer(IMediaSample *sample)
{
    // Deleting first lets go of the ring sample; the release after it may destroy this allocator.
    delete static_cast<CSubSample *>(static_cast<CMediaSample *>(sample));
    NonDelegatingRelease();
    return S_OK;
}
