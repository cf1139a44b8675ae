// The splitter input's allocator: N buffers of S bytes in one block form a ring filled in
// address order, so pulled data stays contiguous; the parser consumes it in place and the
// output samples point into it (SubAllocator). A ring buffer is reused only when the parser
// and every output sample inside it are done with it.
#pragma once
#include <vector>

#include "MemAllocator.h"

class CSequentialAllocator : public CMemAllocator {
public:
    static CSequentialAllocator *Create();  // with one reference
    CSequentialAllocator() : CMemAllocator("Sequential Memory Allocator", nullptr) {}

    // A pulled sample: held (one reference) until its bytes are consumed.
    HRESULT Received(IMediaSample *sample);
    // The bytes received and not consumed.
    void Pending(BYTE **p, LONG *n);
    // Consumes n pending bytes, releasing ring buffers left behind.
    HRESULT Consume(LONG n);
    void ConsumeAll() { Consume(pending_); }
    // The ring sample whose buffer holds p (null outside the ring).
    CMediaSample *Owner(const BYTE *p);
    LONG PendingBytes() const { return pending_; }

protected:
    HRESULT Alloc() override;
    void Free() override;
    CMediaSample *TakeFree() override;

private:
    // Moves the pending bytes to the ring start when they reach its end.
    HRESULT Wrap();
    void ReleaseHeld(int index);
    std::vector<CMediaSample *> index_;  // buffer index -> its sample
    std::vector<bool> held_;             // buffer index -> held by the parser
    int write_ = 0;                      // buffer the next GetBuffer hands out
    LONG read_ = 0;                      // offset of the first unconsumed byte
    LONG pending_ = 0;
};
