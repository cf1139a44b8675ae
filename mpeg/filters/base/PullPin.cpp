#include "PullPin.h"

#include <vfwmsgs.h>

namespace {
constexpr LONGLONG kUnits = 10000000;
// How long the loop waits before asking a growing stream for new bytes again.
constexpr DWORD kGrowPollMs = 100;
}  // namespace

CPullPin::CPullPin()
{
    stopEvent_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
}

CPullPin::~CPullPin()
{
    Disconnect();
    CloseHandle(stopEvent_);
}

HRESULT CPullPin::Connect(IUnknown *peer, IMemAllocator *preferred, ALLOCATOR_PROPERTIES *props)
{
    CAutoLock hold(&lock_);
    if (reader_) return VFW_E_ALREADY_CONNECTED;
    HRESULT hr = peer->QueryInterface(IID_IAsyncReader, reinterpret_cast<void **>(&reader_));
    if (FAILED(hr)) return VFW_E_NO_TRANSPORT;
    ALLOCATOR_PROPERTIES want = *props;
    hr = reader_->RequestAllocator(preferred, &want, &alloc_);
    if (FAILED(hr)) {
        reader_->Release();
        reader_ = nullptr;
        return hr;
    }
    LONGLONG total = 0, avail = 0;
    reader_->Length(&total, &avail);
    start_ = 0;
    stop_ = total;
    return S_OK;
}

HRESULT CPullPin::Disconnect()
{
    StopThread();
    CAutoLock hold(&lock_);
    if (alloc_) {
        alloc_->Decommit();
        alloc_->Release();
        alloc_ = nullptr;
    }
    if (reader_) {
        reader_->Release();
        reader_ = nullptr;
    }
    active_ = false;
    return S_OK;
}

HRESULT CPullPin::SetAllocatorProperties(ALLOCATOR_PROPERTIES *props)
{
    if (!alloc_) return VFW_E_NO_ALLOCATOR;
    ALLOCATOR_PROPERTIES actual;
    return alloc_->SetProperties(props, &actual);
}

HRESULT CPullPin::Active()
{
    CAutoLock hold(&lock_);
    if (!reader_) return VFW_E_NOT_CONNECTED;
    HRESULT hr = alloc_->Commit();
    if (FAILED(hr)) return hr;
    active_ = true;
    StartThread();
    return S_OK;
}

HRESULT CPullPin::Inactive()
{
    CAutoLock hold(&lock_);
    active_ = false;
    SetEvent(stopEvent_);
    // A thread waiting for a buffer wakes with "not committed".
    if (alloc_) alloc_->Decommit();
    StopThread();
    return S_OK;
}

HRESULT CPullPin::Seek(REFERENCE_TIME start, REFERENCE_TIME stop)
{
    CAutoLock hold(&lock_);
    if (!active_) {
        start_ = start / kUnits;
        stop_ = stop / kUnits;
        return S_OK;
    }
    // Flush first: downstream deliveries the thread may be blocked in return at once.
    OnBeginFlush();
    SetEvent(stopEvent_);
    alloc_->Decommit();
    StopThread();
    start_ = start / kUnits;
    stop_ = stop / kUnits;
    OnEndFlush();
    HRESULT hr = alloc_->Commit();
    if (FAILED(hr)) return hr;
    StartThread();
    return S_OK;
}

void CPullPin::StartThread()
{
    ResetEvent(stopEvent_);
    thread_ = CreateThread(nullptr, 0, ThreadProc, this, 0, nullptr);
}

void CPullPin::StopThread()
{
    if (!thread_) return;
    SetEvent(stopEvent_);
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    thread_ = nullptr;
}

DWORD WINAPI CPullPin::ThreadProc(void *self)
{
    static_cast<CPullPin *>(self)->Loop();
    return 0;
}

void CPullPin::Loop()
{
    LONGLONG pos = start_;
    const LONGLONG stop = stop_;
    while (WaitForSingleObject(stopEvent_, 0) != WAIT_OBJECT_0) {
        LONGLONG total = 0, avail = 0;
        HRESULT hr = reader_->Length(&total, &avail);
        if (FAILED(hr)) {
            OnError(hr);
            return;
        }
        // A stream that became shorter than the range asked of it was cut while it played:
        // what is missing is an error, not the end.
        if (total < stop && pos >= total) {
            OnError(HRESULT_FROM_WIN32(ERROR_HANDLE_EOF));
            return;
        }
        LONGLONG end = stop < total ? stop : total;
        if (pos >= end) {
            OnEndOfStream();
            return;
        }
        if (pos >= avail) {
            // A growing stream: its bytes arrive later.
            if (WaitForSingleObject(stopEvent_, kGrowPollMs) == WAIT_OBJECT_0) return;
            continue;
        }
        if (avail < end) end = avail;
        IMediaSample *sample = nullptr;
        hr = alloc_->GetBuffer(&sample, nullptr, nullptr, 0);
        if (FAILED(hr)) return;  // decommitted: stopping
        LONGLONG len = sample->GetSize();
        if (len > end - pos) len = end - pos;
        REFERENCE_TIME t0 = pos * kUnits, t1 = (pos + len) * kUnits;
        sample->SetTime(&t0, &t1);
        hr = reader_->SyncReadAligned(sample);
        if (FAILED(hr)) {
            sample->Release();
            OnError(hr);
            return;
        }
        LONG got = sample->GetActualDataLength();
        if (got <= 0) {
            sample->Release();
            // A growing stream may take back what it had said is there (a time-shift ring
            // started anew): its bytes arrive later.
            if (avail < total) {
                if (WaitForSingleObject(stopEvent_, kGrowPollMs) == WAIT_OBJECT_0) return;
                continue;
            }
            // Nothing where the length said bytes are: the stream was cut short.
            OnError(HRESULT_FROM_WIN32(ERROR_HANDLE_EOF));
            return;
        }
        pos += got;
        hr = OnReceive(sample);
        sample->Release();
        if (hr != S_OK) {
            if (FAILED(hr)) OnError(hr);
            return;
        }
    }
}
