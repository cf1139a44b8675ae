// Pull-model source: a filter with one output pin answering IAsyncReader over a byte
// stream, with a request queue served by a worker thread.
#pragma once
#include <strmif.h>

#include <deque>

#include "BaseFilter.h"
#include "BasePin.h"

// The byte stream behind the reader; the engine calls only these.
class CAsyncStream {
public:
    virtual ~CAsyncStream() = default;
    virtual HRESULT SetPointer(LONGLONG pos) = 0;
    // Reads at most count bytes at the pointer into buffer; *read gets the bytes read.
    virtual HRESULT Read(BYTE *buffer, DWORD count, BOOL aligned, LPDWORD read) = 0;
    // Total length (a growing stream reports a large bound); *available the bytes there now.
    virtual LONGLONG Size(LONGLONG *available = nullptr) = 0;
    virtual DWORD Alignment() = 0;
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
};

class CAsyncReader;

class CAsyncOutputPin : public CBasePin, public IAsyncReader {
public:
    CAsyncOutputPin(CAsyncReader *filter, CCritSec *lock, const wchar_t *name);
    ~CAsyncOutputPin() override;
    DECLARE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void **out) override;

    HRESULT CheckMediaType(const CMediaType *mt) override;
    HRESULT GetMediaType(int n, CMediaType *mt) override;
    HRESULT CheckConnect(IPin *peer) override;
    HRESULT STDMETHODCALLTYPE EndOfStream() override { return E_UNEXPECTED; }
    // IPin's and IAsyncReader's BeginFlush and EndFlush share one slot each: an output pin
    // receives no IPin flush, so both carry the reader's.
    HRESULT STDMETHODCALLTYPE BeginFlush() override { return FlushBegin(); }
    HRESULT STDMETHODCALLTYPE EndFlush() override { return FlushEnd(); }

    HRESULT STDMETHODCALLTYPE RequestAllocator(IMemAllocator *preferred,
                                               ALLOCATOR_PROPERTIES *props,
                                               IMemAllocator **actual) override;
    HRESULT STDMETHODCALLTYPE Request(IMediaSample *sample, DWORD_PTR user) override;
    HRESULT STDMETHODCALLTYPE WaitForNext(DWORD timeout, IMediaSample **sample,
                                          DWORD_PTR *user) override;
    HRESULT STDMETHODCALLTYPE SyncReadAligned(IMediaSample *sample) override;
    HRESULT STDMETHODCALLTYPE SyncRead(LONGLONG pos, LONG length, BYTE *buffer) override;
    HRESULT STDMETHODCALLTYPE Length(LONGLONG *total, LONGLONG *available) override;
    HRESULT FlushBegin();
    HRESULT FlushEnd();

private:
    struct Request_ {
        IMediaSample *sample;
        DWORD_PTR user;
        HRESULT hr;
    };
    static DWORD WINAPI ThreadProc(void *self);
    void Loop();
    HRESULT ReadAt(LONGLONG pos, LONG length, BYTE *buffer, LONG *got);

    CAsyncReader *reader_;
    HANDLE thread_ = nullptr;
    HANDLE workReady_, doneReady_, quit_;
    // Guards both lists and the flushing flag ("CAsyncIo Work List", "CAsyncIo Done List").
    CCritSec listLock_;
    std::deque<Request_> work_;
    std::deque<Request_> done_;
    bool flushing_ = false;
};

class CAsyncReader : public CBaseFilter {
public:
    CAsyncReader(const char *name, IUnknown *outer, CCritSec *lock, CAsyncStream *stream,
                 const CLSID &clsid, const wchar_t *pinName);
    ~CAsyncReader() override;
    int GetPinCount() override { return 1; }
    CBasePin *GetPin(int n) override;
    // The type the output pin offers; GUID_NULL subtype accepts any subtype of the major type.
    virtual const CMediaType &StreamType() = 0;
    CAsyncStream *Stream() const { return stream_; }

protected:
    CAsyncStream *stream_;
    CAsyncOutputPin *pin_ = nullptr;
};
