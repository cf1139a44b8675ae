/*
 * Presents a ring file as a byte stream whose offsets keep counting from the first byte ever
 * written. The filter's Load opens the ring through its stream object, and each read, size or
 * range query then fetches the ring header again, since the writer keeps moving both ends. Reads
 * that fall behind the writer still succeed with zeros, which keeps the stream offsets in step
 * while the player is told.
 */
#include "RingSource.h"
#include <uuids.h>
#include <cstring>
#include <new>
#include <vector>

HRESULT CRingStream::Open(const char *name)
{
    Close();
    ring_ = tsCreateFile(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr, 0);
    if (ring_ == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    name_ = name;
    if (!Refresh()) {
        Close();
        return E_FAIL;
    }
    return S_OK;
}

void CRingStream::Close()
{
    if (ring_ != INVALID_HANDLE_VALUE) tsCloseHandle(ring_);
    ring_ = INVALID_HANDLE_VALUE;
    pos_ = 0;
    behind_ = false;
}

bool CRingStream::Refresh()
{
    return ring_ != INVALID_HANDLE_VALUE && tessel::ReadState(ring_, &header_);
}

HRESULT CRingStream::SetPointer(LONGLONG pos)
{
    if (pos < 0) return E_INVALIDARG;
    pos_ = pos;
    return S_OK;
}

HRESULT CRingStream::Read(BYTE *buffer, DWORD count, BOOL, LPDWORD read)
{
    *read = 0;
    if (!Refresh()) return E_UNEXPECTED;
    LONGLONG written = LONGLONG(header_.written);
    LONGLONG first = header_.written > header_.capacity ? written - LONGLONG(header_.capacity) : 0;
    // At the end of what is written so far, a read succeeds with 0 bytes.
    if (pos_ >= written) return S_OK;
    DWORD n = DWORD(written - pos_ < LONGLONG(count) ? written - pos_ : count);
    DWORD lost = 0;
    // With capacity 1000 and 2500 bytes written, the oldest byte is 1500: a read of 300 at 1400
    // gives 100 zeros, then 200 bytes from the ring.
    if (pos_ < first) {
        // Overwritten: zeros (no start code), and the player is told to move on.
        lost = DWORD(first - pos_ < LONGLONG(n) ? first - pos_ : n);
        memset(buffer, 0, lost);
        if (!behind_) tessel::Notify(name_.c_str(), 1);
        behind_ = true;
    } else {
        // Cleared by a read that starts at or after the oldest byte, so one run of late reads
        // posts a single notice.
        behind_ = false;
    }
    if (n > lost && !tessel::ReadStream(ring_, uint64_t(pos_ + lost), buffer + lost, n - lost)) {
        // Overwritten while it was read: zeros too.
        memset(buffer + lost, 0, n - lost);
        if (!behind_) tessel::Notify(name_.c_str(), 1);
        behind_ = true;
    }
    pos_ += n;
    *read = n;
    return S_OK;
}

LONGLONG CRingStream::Size(LONGLONG *available)
{
    Refresh();
    if (available) *available = LONGLONG(header_.written);
    // While the writer is open the total is a fixed huge length and only the available count is
    // real; after closing, both are the bytes written.
    return header_.closed ? LONGLONG(header_.written) : kGrowingLength;
}

bool CRingStream::Range(LONGLONG *first, LONGLONG *oldestPack, LONGLONG *baseClock)
{
    // The splitter gets here through ITesselRange, outside the stream's Read path, so the lock is
    // taken here to protect the shared header_.
    CAutoLock hold(&lock_);
    if (!Refresh()) return false;
    LONGLONG f = header_.written > header_.capacity
                     ? LONGLONG(header_.written - header_.capacity)
                     : 0;
    *first = f;
    *oldestPack = LONGLONG(header_.oldestOffset) > f ? LONGLONG(header_.oldestOffset) : f;
    *baseClock = header_.hasFirst ? LONGLONG(header_.firstClock) : -1;
    return true;
}

CUnknown *CRingSourceFilter::Create(IUnknown *outer, HRESULT *hr)
{
    return new (std::nothrow) CRingSourceFilter(outer, hr);
}

CRingSourceFilter::CRingSourceFilter(IUnknown *outer, HRESULT *hr)
    : CAsyncReader("Tessel Ring Source", outer, &filterLock_, &stream_, CLSID_TesselRingSource,
                   L"Output"),
      type_(MEDIATYPE_Stream, GUID_NULL)
{
    if (!pin_) *hr = E_OUTOFMEMORY;
}

CRingSourceFilter::~CRingSourceFilter()
{
    stream_.Close();
}

HRESULT STDMETHODCALLTYPE CRingSourceFilter::NonDelegatingQueryInterface(REFIID iid, void **out)
{
    if (iid == IID_IFileSourceFilter)
        return GetInterface(static_cast<IFileSourceFilter *>(this), out);
    if (iid == IID_ITesselRange) return GetInterface(static_cast<ITesselRange *>(this), out);
    return CAsyncReader::NonDelegatingQueryInterface(iid, out);
}

HRESULT STDMETHODCALLTYPE CRingSourceFilter::Load(LPCOLESTR name, const AM_MEDIA_TYPE *type)
{
    if (!name) return E_POINTER;
    CAutoLock hold(&filterLock_);
    name_ = name;
    type_ = type ? CMediaType(*type) : CMediaType(MEDIATYPE_Stream, GUID_NULL);
    // The ring functions take an ANSI name. Passing -1 as the length makes the count include the
    // terminator.
    int len = WideCharToMultiByte(CP_ACP, 0, name, -1, nullptr, 0, nullptr, nullptr);
    std::vector<char> ansi(len > 0 ? len : 1);
    WideCharToMultiByte(CP_ACP, 0, name, -1, ansi.data(), len, nullptr, nullptr);
    return stream_.Open(ansi.data());
}

HRESULT STDMETHODCALLTYPE CRingSourceFilter::GetCurFile(LPOLESTR *name, AM_MEDIA_TYPE *type)
{
    if (!name) return E_POINTER;
    CAutoLock hold(&filterLock_);
    *name = name_.empty() ? nullptr : CoTaskStrDup(name_.c_str());
    if (!name_.empty() && !*name) return E_OUTOFMEMORY;
    if (type) return CopyMediaType(type, &type_);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CRingSourceFilter::GetRange(LONGLONG *first, LONGLONG *oldestPack,
                                                      LONGLONG *baseClock)
{
    if (!first || !oldestPack || !baseClock) return E_POINTER;
    return stream_.Range(first, oldestPack, baseClock) ? S_OK : E_FAIL;
}
