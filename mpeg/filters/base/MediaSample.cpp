/*
 * Implements a media sample that is reused: when its count drops to zero it goes back to its
 * allocator instead of being destroyed. The allocator resets it and adds the first reference
 * before lending it again. Times and media type are optional, and their getters report a missing
 * value by a status code.
 */
#include "MediaSample.h"

#include <vfwmsgs.h>

#include "MediaType.h"
#include "MemAllocator.h"

CMediaSample::CMediaSample(const char *, CBaseAllocator *allocator, BYTE *buffer, LONG size)
    : allocator_(allocator), buffer_(buffer), size_(size), actual_(size)
{}

CMediaSample::~CMediaSample()
{
    DeleteMediaType(type_);
}

HRESULT STDMETHODCALLTYPE CMediaSample::QueryInterface(REFIID iid, void **out)
{
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IMediaSample) {
        *out = static_cast<IMediaSample *>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CMediaSample::AddRef()
{
    return InterlockedIncrement(&ref_);
}

ULONG STDMETHODCALLTYPE CMediaSample::Release()
{
    LONG r = InterlockedDecrement(&ref_);
    // This call may delete the sample or let another thread take it, so the result comes from the
    // local r and no member is read afterwards.
    if (r == 0) allocator_->ReleaseBuffer(this);
    return ULONG(r);
}

void CMediaSample::ResetProperties()
{
    timeValid_ = stopValid_ = mediaTimeValid_ = false;
    sync_ = preroll_ = discontinuity_ = false;
    DeleteMediaType(type_);
    type_ = nullptr;
    // A reused sample counts its full buffer as data again, not the length its last user set.
    actual_ = size_;
}

HRESULT STDMETHODCALLTYPE CMediaSample::GetPointer(BYTE **buffer)
{
    if (!buffer) return E_POINTER;
    *buffer = buffer_;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CMediaSample::GetTime(REFERENCE_TIME *start, REFERENCE_TIME *stop)
{
    if (!start || !stop) return E_POINTER;
    if (!timeValid_) return VFW_E_SAMPLE_TIME_NOT_SET;
    *start = start_;
    if (stopValid_) {
        *stop = stop_;
        return S_OK;
    }
    *stop = start_ + 1;
    // With no stop time the caller gets start + 1 (start 500 gives stop 501), and this success
    // code marks the stop as made up.
    return VFW_S_NO_STOP_TIME;
}

HRESULT STDMETHODCALLTYPE CMediaSample::SetTime(REFERENCE_TIME *start, REFERENCE_TIME *stop)
{
    timeValid_ = start != nullptr;
    // A stop without a start does not count: SetTime(nullptr, &t) leaves both unset, and two nulls
    // clear the times.
    stopValid_ = start && stop;
    if (start) start_ = *start;
    if (stop) stop_ = *stop;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CMediaSample::SetActualDataLength(LONG n)
{
    // Both ends are allowed: a 4096-byte buffer takes 0 to 4096, and a refused length leaves
    // actual_ unchanged.
    if (n < 0 || n > size_) return VFW_E_BUFFER_OVERFLOW;
    actual_ = n;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CMediaSample::GetMediaType(AM_MEDIA_TYPE **type)
{
    if (!type) return E_POINTER;
    *type = nullptr;
    if (!type_) return S_FALSE;
    *type = CreateMediaType(type_);
    return *type ? S_OK : E_OUTOFMEMORY;
}

HRESULT STDMETHODCALLTYPE CMediaSample::SetMediaType(AM_MEDIA_TYPE *type)
{
    // The old type goes first, so after E_OUTOFMEMORY the sample has no type at all.
    DeleteMediaType(type_);
    type_ = nullptr;
    if (!type) return S_OK;
    type_ = CreateMediaType(type);
    return type_ ? S_OK : E_OUTOFMEMORY;
}

HRESULT STDMETHODCALLTYPE CMediaSample::GetMediaTime(LONGLONG *start, LONGLONG *stop)
{
    if (!start || !stop) return E_POINTER;
    if (!mediaTimeValid_) return VFW_E_MEDIA_TIME_NOT_SET;
    *start = mediaStart_;
    *stop = mediaStop_;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CMediaSample::SetMediaTime(LONGLONG *start, LONGLONG *stop)
{
    mediaTimeValid_ = start && stop;
    if (mediaTimeValid_) {
        mediaStart_ = *start;
        mediaStop_ = *stop;
    }
    return S_OK;
}
