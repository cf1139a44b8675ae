// Pull loop over an upstream IAsyncReader: a thread reads the byte range in allocator-sized
// blocks and hands each sample to OnReceive; the byte range can be changed while it runs.
#pragma once
#include <strmif.h>

#include "ComBase.h"

class CPullPin {
public:
    CPullPin();
    virtual ~CPullPin();
    CPullPin(const CPullPin &) = delete;
    CPullPin &operator=(const CPullPin &) = delete;

    // Gets the reader of peer and agrees the allocator (preferred, with props as asked).
    HRESULT Connect(IUnknown *peer, IMemAllocator *preferred, ALLOCATOR_PROPERTIES *props);
    HRESULT Disconnect();
    // Sets the allocator properties again (after the stream's read size is known).
    HRESULT SetAllocatorProperties(ALLOCATOR_PROPERTIES *props);
    HRESULT Active();    // commits the allocator and starts the thread at the range start
    HRESULT Inactive();  // stops the thread and decommits
    // Byte range in 100 ns scaled units (byte x 10000000), the pull range convention.
    // While active the thread is stopped, OnBeginFlush and OnEndFlush called, and restarted.
    HRESULT Seek(REFERENCE_TIME start, REFERENCE_TIME stop);
    IAsyncReader *Reader() const { return reader_; }
    IMemAllocator *Allocator() const { return alloc_; }

protected:
    // On the pull thread: a filled sample (the caller releases it afterwards); a result other
    // than S_OK ends the loop.
    virtual HRESULT OnReceive(IMediaSample *sample) = 0;
    virtual HRESULT OnEndOfStream() = 0;
    // A read or Receive failure (not called for S_FALSE).
    virtual void OnError(HRESULT hr) = 0;
    virtual HRESULT OnBeginFlush() = 0;
    virtual HRESULT OnEndFlush() = 0;

private:
    static DWORD WINAPI ThreadProc(void *self);
    void Loop();
    void StartThread();
    void StopThread();

    IAsyncReader *reader_ = nullptr;
    IMemAllocator *alloc_ = nullptr;
    LONGLONG start_ = 0, stop_ = 0;  // bytes
    HANDLE thread_ = nullptr;
    HANDLE stopEvent_;
    bool active_ = false;
    // Serialises Active, Inactive and Seek.
    CCritSec lock_;
};
