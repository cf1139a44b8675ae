// The ring source filter: a Tessel ring file offered through IAsyncReader in stream offsets.
// Bytes the writer has already overwritten read as zeros, and the window registered for the
// file is told (0xC00, wParam 1) so that the player moves on to what the ring still holds.
#pragma once
#include "AsyncReader.h"
#include "MediaType.h"
#include "TesselFilters.h"
#include "Tessel.h"
#include <string>

class CRingStream : public CAsyncStream {
public:
    static constexpr LONGLONG kGrowingLength = 0x0000008000000000LL;
    ~CRingStream() override { Close(); }
    HRESULT Open(const char *name);
    void Close();
    HRESULT SetPointer(LONGLONG pos) override;
    HRESULT Read(BYTE *buffer, DWORD count, BOOL aligned, LPDWORD read) override;
    LONGLONG Size(LONGLONG *available) override;
    DWORD Alignment() override { return 1; }
    void Lock() override { lock_.Lock(); }
    void Unlock() override { lock_.Unlock(); }
    // The readable range and the stream's base clock (ITesselRange).
    bool Range(LONGLONG *first, LONGLONG *oldestPack, LONGLONG *baseClock);

private:
    bool Refresh();
    CCritSec lock_;
    HANDLE ring_ = INVALID_HANDLE_VALUE;
    std::string name_;
    TesselHeader header_{};
    LONGLONG pos_ = 0;
    bool behind_ = false;  // told the window about overwritten bytes; reset once caught up
};

class CRingSourceFilter : public CAsyncReader, public IFileSourceFilter, public ITesselRange {
public:
    static CUnknown *Create(IUnknown *outer, HRESULT *hr);
    CRingSourceFilter(IUnknown *outer, HRESULT *hr);
    ~CRingSourceFilter() override;
    DECLARE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void **out) override;

    HRESULT STDMETHODCALLTYPE Load(LPCOLESTR name, const AM_MEDIA_TYPE *type) override;
    HRESULT STDMETHODCALLTYPE GetCurFile(LPOLESTR *name, AM_MEDIA_TYPE *type) override;
    HRESULT STDMETHODCALLTYPE GetRange(LONGLONG *first, LONGLONG *oldestPack,
                                       LONGLONG *baseClock) override;
    const CMediaType &StreamType() override { return type_; }

private:
    CCritSec filterLock_;
    CRingStream stream_;
    std::wstring name_;
    CMediaType type_;
};
