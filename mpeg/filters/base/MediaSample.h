// IMediaSample over a buffer owned by an allocator; the last Release hands it back.
#pragma once
#include <windows.h>
#include <strmif.h>

class CBaseAllocator;

// Wraps bytes that belong to the allocator, which also makes and deletes the sample. The reference
// count covers only the time a user holds it: zero on the free list, one when GetBuffer lends it,
// and back to zero when the last Release returns it. The properties are plain fields without a
// lock.
class CMediaSample : public IMediaSample {
public:
    CMediaSample(const char *name, CBaseAllocator *allocator, BYTE *buffer, LONG size);
    virtual ~CMediaSample();
    // A copy would free the same type_ a second time.
    CMediaSample(const CMediaSample &) = delete;
    CMediaSample &operator=(const CMediaSample &) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE GetPointer(BYTE **buffer) override;
    LONG STDMETHODCALLTYPE GetSize() override { return size_; }
    HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME *start, REFERENCE_TIME *stop) override;
    HRESULT STDMETHODCALLTYPE SetTime(REFERENCE_TIME *start, REFERENCE_TIME *stop) override;
    HRESULT STDMETHODCALLTYPE IsSyncPoint() override { return sync_ ? S_OK : S_FALSE; }
    HRESULT STDMETHODCALLTYPE SetSyncPoint(BOOL v) override
    {
        sync_ = v != FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE IsPreroll() override { return preroll_ ? S_OK : S_FALSE; }
    HRESULT STDMETHODCALLTYPE SetPreroll(BOOL v) override
    {
        preroll_ = v != FALSE;
        return S_OK;
    }
    LONG STDMETHODCALLTYPE GetActualDataLength() override { return actual_; }
    HRESULT STDMETHODCALLTYPE SetActualDataLength(LONG n) override;
    HRESULT STDMETHODCALLTYPE GetMediaType(AM_MEDIA_TYPE **type) override;
    HRESULT STDMETHODCALLTYPE SetMediaType(AM_MEDIA_TYPE *type) override;
    HRESULT STDMETHODCALLTYPE IsDiscontinuity() override { return discontinuity_ ? S_OK : S_FALSE; }
    HRESULT STDMETHODCALLTYPE SetDiscontinuity(BOOL v) override
    {
        discontinuity_ = v != FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetMediaTime(LONGLONG *start, LONGLONG *stop) override;
    HRESULT STDMETHODCALLTYPE SetMediaTime(LONGLONG *start, LONGLONG *stop) override;

    // For allocators: points the sample at other bytes, and clears the per-use properties.
    void SetBuffer(BYTE *buffer, LONG size)
    {
        // The previous bytes are not freed, since the sample does not own them.
        buffer_ = buffer;
        size_ = size;
        actual_ = size;
    }
    // GetBuffer calls this before each loan; buffer_ and size_ stay as they are.
    void ResetProperties();
    BYTE *Buffer() const { return buffer_; }
    // Null while the sample is lent, but also at the tail of the list, so null alone does not
    // prove it is out.
    CMediaSample *nextFree = nullptr;  // the allocator's free list

protected:
    // Changed by interlocked calls, so references may be added and dropped on different threads.
    volatile LONG ref_ = 0;
    // Not counted by the sample; GetBuffer takes a reference on the allocator for each loan, which
    // keeps this pointer valid.
    CBaseAllocator *allocator_;

private:
    BYTE *buffer_;
    // actual_ is the number of bytes in use, which SetActualDataLength keeps within 0 to size_.
    LONG size_, actual_;
    REFERENCE_TIME start_ = 0, stop_ = 0;
    LONGLONG mediaStart_ = 0, mediaStop_ = 0;
    bool timeValid_ = false, stopValid_ = false, mediaTimeValid_ = false;
    bool sync_ = false, preroll_ = false, discontinuity_ = false;
    // Owned deep copy, null when no type is attached.
    AM_MEDIA_TYPE *type_ = nullptr;
};
