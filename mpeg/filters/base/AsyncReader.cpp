/*
 * Answers IAsyncReader calls from a CAsyncStream, either directly on the caller's thread or
 * through a queue served by one worker thread per pin. Request puts a sample on work_; Loop takes
 * it off, reads it with SyncReadAligned and puts it with its result on done_, where WaitForNext
 * collects it. listLock_ guards both lists and flushing_ but is not held during a read, so
 * requests can be queued meanwhile. FlushBegin moves queued requests to done_ as failed, and the
 * caller still has to collect them to get the samples back.
 */
#include "AsyncReader.h"

#include <string.h>
#include <vfwmsgs.h>

#include <new>

#include "MemAllocator.h"

namespace {
// Sample times carry byte positions multiplied by this factor.
constexpr LONGLONG kUnits = 10000000;
}

CAsyncOutputPin::CAsyncOutputPin(CAsyncReader *filter, CCritSec *lock, const wchar_t *name)
    : CBasePin("Async Output Pin", filter, lock, name, PINDIR_OUTPUT), reader_(filter)
{
    // workReady_ resets itself on each wake, which is enough because Loop then empties the whole
    // list. The other two are manual-reset: doneReady_ stays set while results wait, and quit_
    // stays set for good.
    workReady_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    doneReady_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    quit_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    thread_ = CreateThread(nullptr, 0, ThreadProc, this, 0, nullptr);
}

CAsyncOutputPin::~CAsyncOutputPin()
{
    // The worker must have ended before the events are closed, since it waits on two of them and
    // signals the third.
    SetEvent(quit_);
    if (thread_) {
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
    }
    FlushBegin();
    CloseHandle(workReady_);
    CloseHandle(doneReady_);
    CloseHandle(quit_);
}

HRESULT STDMETHODCALLTYPE CAsyncOutputPin::NonDelegatingQueryInterface(REFIID iid, void **out)
{
    if (iid == IID_IAsyncReader) return GetInterface(static_cast<IAsyncReader *>(this), out);
    return CBasePin::NonDelegatingQueryInterface(iid, out);
}

HRESULT CAsyncOutputPin::CheckMediaType(const CMediaType *mt)
{
    CAutoLock hold(lock_);
    const CMediaType &own = reader_->StreamType();
    if (mt->majortype != own.majortype) return S_FALSE;
    return own.subtype == GUID_NULL || mt->subtype == own.subtype ? S_OK : S_FALSE;
}

HRESULT CAsyncOutputPin::GetMediaType(int n, CMediaType *mt)
{
    if (n < 0) return E_INVALIDARG;
    if (n > 0) return VFW_S_NO_MORE_ITEMS;
    *mt = reader_->StreamType();
    return S_OK;
}

// The peer pulls: it needs no IMemInputPin of its own.
HRESULT CAsyncOutputPin::CheckConnect(IPin *peer)
{
    return CBasePin::CheckConnect(peer);
}

HRESULT STDMETHODCALLTYPE CAsyncOutputPin::RequestAllocator(IMemAllocator *preferred,
                                                            ALLOCATOR_PROPERTIES *props,
                                                            IMemAllocator **actual)
{
    if (!props || !actual) return E_POINTER;
    *actual = nullptr;
    ALLOCATOR_PROPERTIES want = *props, got;
    DWORD align = reader_->Stream()->Alignment();
    // The stream's alignment only raises the caller's request and never lowers it.
    if (want.cbAlign < LONG(align)) want.cbAlign = LONG(align);
    if (preferred) {
        // The peer's allocator is used if it accepts the properties; otherwise a new one is made.
        // Either way the caller receives a reference of its own.
        if (SUCCEEDED(preferred->SetProperties(&want, &got))) {
            preferred->AddRef();
            *actual = preferred;
            return S_OK;
        }
    }
    CMemAllocator *a = CMemAllocator::Create();
    if (!a) return E_OUTOFMEMORY;
    HRESULT hr = a->SetProperties(&want, &got);
    if (FAILED(hr)) {
        a->Release();
        return hr;
    }
    *actual = a;
    return S_OK;
}

HRESULT CAsyncOutputPin::ReadAt(LONGLONG pos, LONG length, BYTE *buffer, LONG *got)
{
    *got = 0;
    CAsyncStream *s = reader_->Stream();
    // Positioning and reading share one stream pointer. The lock spans both so that a SyncRead on
    // another thread cannot move the pointer in between.
    s->Lock();
    HRESULT hr = s->SetPointer(pos);
    DWORD read = 0;
    if (SUCCEEDED(hr)) hr = s->Read(buffer, DWORD(length), FALSE, &read);
    s->Unlock();
    if (FAILED(hr)) return hr;
    *got = LONG(read);
    // A short read, as at the end of the stream, is S_FALSE with the bytes read in *got.
    return read == DWORD(length) ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE CAsyncOutputPin::SyncReadAligned(IMediaSample *sample)
{
    if (!sample) return E_POINTER;
    REFERENCE_TIME t0, t1;
    HRESULT hr = sample->GetTime(&t0, &t1);
    if (FAILED(hr)) return hr;
    // Times 20480000000 and 40960000000 mean position 2048 and length 2048.
    LONGLONG pos = t0 / kUnits;
    LONGLONG len = t1 / kUnits - pos;
    // This bound also makes the later cast of len to LONG lossless.
    if (len < 0 || len > sample->GetSize()) return E_INVALIDARG;
    BYTE *p = nullptr;
    sample->GetPointer(&p);
    LONG got = 0;
    hr = ReadAt(pos, LONG(len), p, &got);
    // Set after a failed read too, when got is 0, so the sample does not keep an old length.
    sample->SetActualDataLength(got);
    return hr;
}

HRESULT STDMETHODCALLTYPE CAsyncOutputPin::SyncRead(LONGLONG pos, LONG length, BYTE *buffer)
{
    if (!buffer) return E_POINTER;
    LONG got = 0;
    return ReadAt(pos, length, buffer, &got);
}

HRESULT STDMETHODCALLTYPE CAsyncOutputPin::Length(LONGLONG *total, LONGLONG *available)
{
    if (!total || !available) return E_POINTER;
    *total = reader_->Stream()->Size(available);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CAsyncOutputPin::Request(IMediaSample *sample, DWORD_PTR user)
{
    if (!sample) return E_POINTER;
    CAutoLock hold(&listLock_);
    if (flushing_) return VFW_E_WRONG_STATE;
    sample->AddRef();
    work_.push_back(Request_{sample, user, S_OK});
    SetEvent(workReady_);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CAsyncOutputPin::WaitForNext(DWORD timeout, IMediaSample **sample,
                                                       DWORD_PTR *user)
{
    if (!sample || !user) return E_POINTER;
    *sample = nullptr;
    *user = 0;
    DWORD start = GetTickCount();
    for (;;) {
        {
            CAutoLock hold(&listLock_);
            if (!done_.empty()) {
                Request_ r = done_.front();
                done_.pop_front();
                if (done_.empty() && (work_.empty() || flushing_)) ResetEvent(doneReady_);
                *sample = r.sample;  // the reference taken by Request goes to the caller
                *user = r.user;
                return r.hr;
            }
            if (flushing_ && work_.empty()) return VFW_E_WRONG_STATE;
            // The reset happens under the lock that found done_ empty. Outside it, the worker
            // could add a result and set the event just before the reset, and the signal would be
            // lost.
            ResetEvent(doneReady_);
        }
        // The unsigned subtraction survives a wrap of the tick count. The timeout covers the whole
        // call, not each wait, and 0 checks the list once.
        DWORD spent = GetTickCount() - start;
        if (timeout != INFINITE && spent >= timeout) return VFW_E_TIMEOUT;
        WaitForSingleObject(doneReady_, timeout == INFINITE ? INFINITE : timeout - spent);
    }
}

HRESULT CAsyncOutputPin::FlushBegin()
{
    CAutoLock hold(&listLock_);
    flushing_ = true;
    // Queued requests complete at once as flushed; WaitForNext hands them back.
    for (Request_ &r : work_) {
        r.hr = VFW_E_WRONG_STATE;
        done_.push_back(r);
    }
    work_.clear();
    SetEvent(doneReady_);
    return S_OK;
}

HRESULT CAsyncOutputPin::FlushEnd()
{
    CAutoLock hold(&listLock_);
    flushing_ = false;
    // Results not yet collected keep the event set.
    if (done_.empty()) ResetEvent(doneReady_);
    return S_OK;
}

DWORD WINAPI CAsyncOutputPin::ThreadProc(void *self)
{
    static_cast<CAsyncOutputPin *>(self)->Loop();
    return 0;
}

void CAsyncOutputPin::Loop()
{
    HANDLE waits[2] = {quit_, workReady_};
    for (;;) {
        // quit_ comes first because the lowest signalled index wins when both are set.
        if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0) return;
        for (;;) {
            Request_ r;
            {
                CAutoLock hold(&listLock_);
                if (work_.empty()) break;
                r = work_.front();
                work_.pop_front();
            }
            // Runs without listLock_, so Request and the flush calls do not wait for the stream.
            r.hr = SyncReadAligned(r.sample);
            CAutoLock hold(&listLock_);
            done_.push_back(r);
            SetEvent(doneReady_);
        }
    }
}

CAsyncReader::CAsyncReader(const char *name, IUnknown *outer, CCritSec *lock, CAsyncStream *stream,
                           const CLSID &clsid, const wchar_t *pinName)
    : CBaseFilter(name, outer, lock, clsid), stream_(stream)
{
    pin_ = new (std::nothrow) CAsyncOutputPin(this, lock, pinName);
}

CAsyncReader::~CAsyncReader()
{
    // Deleting the pin waits for its worker, which may still be reading through stream_. The
    // stream is not freed here.
    delete pin_;
}

CBasePin *CAsyncReader::GetPin(int n)
{
    return n == 0 ? pin_ : nullptr;
}
