/*
 * Copies each video picture to the output in its own format, with optional line doubling and
 * blackened edges, and keeps the latest result as a converted still image. Picture decides which
 * types are taken, at connection and again for each sample, and Stride gives the row size that
 * buffer sizing and copying share. Transform fills image_ while GetValue hands it out, so both
 * take imageLock_.
 */
#include "IvarelFilters.h"
#include "DibConvert.h"
#include "MediaType.h"
#include <amvideo.h>
#include <uuids.h>
#include <vfwmsgs.h>
#include <algorithm>
#include <cstring>

namespace {

// The pictures taken: RGB24 (rows bottom-up, padded to 4 bytes) or packed YUV 4:2:2 (YUY2,
// UYVY: rows top first, two bytes a pixel), with a format block; null for any other.
const VIDEOINFOHEADER *Picture(const AM_MEDIA_TYPE *mt, StillSource *kind = nullptr)
{
    if (mt->majortype != MEDIATYPE_Video || mt->formattype != FORMAT_VideoInfo || !mt->pbFormat ||
        mt->cbFormat < sizeof(VIDEOINFOHEADER))
        return nullptr;
    StillSource k;
    if (mt->subtype == MEDIASUBTYPE_RGB24)
        k = StillSource::kRgb24;
    else if (mt->subtype == MEDIASUBTYPE_YUY2)
        k = StillSource::kYuy2;
    else if (mt->subtype == MEDIASUBTYPE_UYVY)
        k = StillSource::kUyvy;
    else
        return nullptr;
    if (kind) *kind = k;
    const VIDEOINFOHEADER *vih = reinterpret_cast<const VIDEOINFOHEADER *>(mt->pbFormat);
    // A negative height, the sign of top-down rows, is refused, so callers can use biHeight
    // directly as the row count.
    return vih->bmiHeader.biWidth > 0 && vih->bmiHeader.biHeight > 0 ? vih : nullptr;
}

const int kBlankLines = 8;

// Bytes in a row: for a width of 5, RGB24 gives 15 + 3 = 18, cut to 16, and YUV, in whole pairs of
// pixels, gives 8.
long Stride(StillSource kind, long width)
{
    return kind == StillSource::kRgb24 ? (width * 3 + 3) & ~3 : width / 2 * 4;
}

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

// Code 0x607 gives the still's size in bytes, 0x608 the still itself. For 0x608, value must point
// at a buffer of the size told by 0x607, not at a single LONG.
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

HRESULT STDMETHODCALLTYPE CIvarelStillCapture::SetValue(LONG code, LONG value)
{
    HRESULT hr = CIvarelConfig::SetValue(code, value);
    if (SUCCEEDED(hr)) NoteSettings("StillCapture");
    return hr;
}

HRESULT CIvarelStillCapture::CheckInputType(const CMediaType *mt)
{
    return Picture(mt) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CIvarelStillCapture::CheckTransform(const CMediaType *in, const CMediaType *out)
{
    const VIDEOINFOHEADER *a = Picture(in), *b = Picture(out);
    // Both must match because Transform copies the picture whole, without converting or scaling.
    return a && b && in->subtype == out->subtype && a->bmiHeader.biWidth == b->bmiHeader.biWidth &&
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
    StillSource kind;
    const VIDEOINFOHEADER *vih = Picture(&mt, &kind);
    if (!vih) return E_UNEXPECTED;
    ALLOCATOR_PROPERTIES want = *props, got;
    want.cBuffers = std::max<long>(want.cBuffers, 4);
    // A full picture: 720 x 576 in YUY2 is 1440 x 576 = 829440 bytes. A smaller grant is refused
    // below, since Transform would drop its samples.
    want.cbBuffer = Stride(kind, vih->bmiHeader.biWidth) * vih->bmiHeader.biHeight;
    if (want.cbAlign < 1) want.cbAlign = 1;
    HRESULT hr = alloc->SetProperties(&want, &got);
    if (FAILED(hr)) return hr;
    return got.cbBuffer < want.cbBuffer ? E_FAIL : S_OK;
}

HRESULT CIvarelStillCapture::Transform(IMediaSample *in, IMediaSample *out)
{
    CMediaType mt = Input()->CurrentMediaType();
    StillSource kind;
    const VIDEOINFOHEADER *vih = Picture(&mt, &kind);
    if (!vih) return E_UNEXPECTED;
    int w = vih->bmiHeader.biWidth, h = vih->bmiHeader.biHeight;
    long stride = Stride(kind, w), size = stride * h;
    BYTE *src = nullptr, *dst = nullptr;
    in->GetPointer(&src);
    out->GetPointer(&dst);
    // S_FALSE drops the sample without an error in the DirectShow base classes; the former still
    // stays in place.
    if (in->GetActualDataLength() < size || out->GetSize() < size) return S_FALSE;
    memcpy(dst, src, size);
    // RGB rows are bottom-up: picture line y is row h - 1 - y; YUV rows are top first.
    const bool rgb = kind == StillSource::kRgb24;
    auto line = [&](int y) { return dst + static_cast<size_t>(rgb ? h - 1 - y : y) * stride; };
    // Odd lines repeat the line above, 1 from 0 and 3 from 2, counted in picture order for
    // bottom-up rows too.
    if (Value(0x602))
        for (int y = 1; y < h; y += 2) memcpy(line(y), line(y - 1), stride);
    if (Value(0x604)) {
        // Black: zero RGB, or Y 16 with neutral chroma.
        const BYTE yuy2[4] = {16, 128, 16, 128}, uyvy[4] = {128, 16, 128, 16};
        const BYTE *black = kind == StillSource::kYuy2 ? yuy2 : uyvy;
        // Bounded by h so that a picture under 8 lines stays inside the buffer; at 576 lines, 0 to
        // 7 and 568 to 575 turn black. Coming after the doubling, it has no picture line copied
        // over a black one.
        for (int y = 0; y < std::min(kBlankLines, h); ++y)
            for (BYTE *row : {line(y), line(h - 1 - y)}) {
                if (rgb) {
                    memset(row, 0, stride);
                    continue;
                }
                for (long x = 0; x + 4 <= stride; x += 4) memcpy(row + x, black, 4);
            }
    }
    out->SetActualDataLength(size);
    CAutoLock hold(&imageLock_);
    // Converted from dst, so the still shows the same doubling and black lines as the output. A
    // size of zero leaves it empty, and code 0x608 then fails.
    image_.resize(StillImageSize(vih->bmiHeader));
    if (!image_.empty())
        ConvertStill(vih->bmiHeader, kind, dst, static_cast<DWORD>(size), image_.data());
    return S_OK;
}
