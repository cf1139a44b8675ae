#include "IvarelFilters.h"
#include "MediaType.h"
#include <amvideo.h>
#include <uuids.h>
#include <vfwmsgs.h>
#include <algorithm>
#include <cstring>

namespace {

const VIDEOINFOHEADER *Rgb24(const AM_MEDIA_TYPE *mt)
{
    if (mt->majortype != MEDIATYPE_Video || mt->subtype != MEDIASUBTYPE_RGB24 ||
        mt->formattype != FORMAT_VideoInfo || !mt->pbFormat ||
        mt->cbFormat < sizeof(VIDEOINFOHEADER))
        return nullptr;
    const VIDEOINFOHEADER *vih = reinterpret_cast<const VIDEOINFOHEADER *>(mt->pbFormat);
    return vih->bmiHeader.biWidth > 0 && vih->bmiHeader.biHeight > 0 ? vih : nullptr;
}

const int kBlankLines = 8;

}  // namespace

CUnknown *CIvarelStillCapture::Create(IUnknown *outer, HRESULT *hr)
{
    *hr = S_OK;
    return new CIvarelStillCapture(outer);
}

CIvarelStillCapture::CIvarelStillCapture(IUnknown *outer)
    : CTransformFilter("Ivarel Still Capture", outer, CLSID_IvarelStillCapture),
      CIvarelConfig({{0x601, 1},
                     {0x602, 0},
                     {0x603, 0},
                     {0x604, 0},
                     {0x605, 1},
                     {0x606, 0},
                     {0x607, 0},
                     {0x608, 0},
                     {0x609, 0}})
{}

HRESULT STDMETHODCALLTYPE CIvarelStillCapture::NonDelegatingQueryInterface(REFIID iid, void **out)
{
    if (iid == IID_IvSCapConfig) return GetInterface(static_cast<IIvarelConfig *>(this), out);
    return CTransformFilter::NonDelegatingQueryInterface(iid, out);
}

HRESULT STDMETHODCALLTYPE CIvarelStillCapture::GetValue(LONG code, LONG *value)
{
    if (!value) return E_POINTER;
    if (code != 0x607 && code != 0x608) return CIvarelConfig::GetValue(code, value);
    CAutoLock hold(&imageLock_);
    if (code == 0x607) {
        *value = static_cast<LONG>(image_.size());
        return S_OK;
    }
    if (image_.empty()) return E_FAIL;
    memcpy(value, image_.data(), image_.size());
    return S_OK;
}

HRESULT CIvarelStillCapture::CheckInputType(const CMediaType *mt)
{
    return Rgb24(mt) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CIvarelStillCapture::CheckTransform(const CMediaType *in, const CMediaType *out)
{
    const VIDEOINFOHEADER *a = Rgb24(in), *b = Rgb24(out);
    return a && b && a->bmiHeader.biWidth == b->bmiHeader.biWidth &&
                   a->bmiHeader.biHeight == b->bmiHeader.biHeight
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CIvarelStillCapture::GetMediaType(int n, CMediaType *mt)
{
    if (n < 0) return E_INVALIDARG;
    if (n > 0) return VFW_S_NO_MORE_ITEMS;
    if (!Input()->IsConnected()) return E_UNEXPECTED;
    *mt = Input()->CurrentMediaType();
    return S_OK;
}

HRESULT CIvarelStillCapture::DecideBufferSize(IMemAllocator *alloc, ALLOCATOR_PROPERTIES *props)
{
    CMediaType mt = Input()->CurrentMediaType();
    const VIDEOINFOHEADER *vih = Rgb24(&mt);
    if (!vih) return E_UNEXPECTED;
    ALLOCATOR_PROPERTIES want = *props, got;
    want.cBuffers = std::max<long>(want.cBuffers, 4);
    want.cbBuffer = ((vih->bmiHeader.biWidth * 3 + 3) & ~3) * vih->bmiHeader.biHeight;
    if (want.cbAlign < 1) want.cbAlign = 1;
    HRESULT hr = alloc->SetProperties(&want, &got);
    if (FAILED(hr)) return hr;
    return got.cbBuffer < want.cbBuffer ? E_FAIL : S_OK;
}

HRESULT CIvarelStillCapture::Transform(IMediaSample *in, IMediaSample *out)
{
    CMediaType mt = Input()->CurrentMediaType();
    const VIDEOINFOHEADER *vih = Rgb24(&mt);
    if (!vih) return E_UNEXPECTED;
    int w = vih->bmiHeader.biWidth, h = vih->bmiHeader.biHeight;
    long stride = (w * 3 + 3) & ~3, size = stride * h;
    BYTE *src = nullptr, *dst = nullptr;
    in->GetPointer(&src);
    out->GetPointer(&dst);
    if (in->GetActualDataLength() < size || out->GetSize() < size) return S_FALSE;
    memcpy(dst, src, size);
    // Rows are bottom-up: picture line y is row h - 1 - y.
    auto line = [&](int y) { return dst + static_cast<size_t>(h - 1 - y) * stride; };
    if (Value(0x602))
        for (int y = 1; y < h; y += 2) memcpy(line(y), line(y - 1), stride);
    if (Value(0x604))
        for (int y = 0; y < std::min(kBlankLines, h); ++y) {
            memset(line(y), 0, stride);
            memset(line(h - 1 - y), 0, stride);
        }
    out->SetActualDataLength(size);
    CAutoLock hold(&imageLock_);
    BITMAPINFOHEADER header = vih->bmiHeader;
    header.biSizeImage = static_cast<DWORD>(size);
    image_.resize(sizeof header + size);
    memcpy(image_.data(), &header, sizeof header);
    memcpy(image_.data() + sizeof header, dst, size);
    return S_OK;
}
