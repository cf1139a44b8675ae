/*
 * Turns 24-bit RGB pictures into YUY2 of the same size. RgbSize is the common gate: the type
 * checks, the buffer sizing and the conversion all take width, height and row order from it and so
 * agree on them. Once the input is connected, GetMediaType derives the single output type from it,
 * and DecideBufferSize asks for buffers to match. StartStreaming resets the picture count, which
 * Transform then advances and reports through NoteStandIn.
 */
#include "LumioConverter.h"
#include "LumioRenderer.h"
#include <amvideo.h>
#include <uuids.h>
#include <vfwmsgs.h>
#include <algorithm>
#include <new>

const CLSID CLSID_LumioConverterStandIn = {
    0x0EE38626, 0x6CC5, 0x4FB0, {0x8C, 0x34, 0x83, 0xB9, 0x3A, 0xD0, 0xD0, 0xEC}};

namespace {

// The results are meaningful only when this returns true. A negative height marks rows stored top
// first and comes back as a positive h with topDown set. The width must be even because two
// neighbouring pixels share one U and one V.
bool RgbSize(const AM_MEDIA_TYPE *mt, int *w, int *h, bool *topDown)
{
    if (mt->majortype != MEDIATYPE_Video || mt->subtype != MEDIASUBTYPE_RGB24 ||
        mt->formattype != FORMAT_VideoInfo || !mt->pbFormat ||
        mt->cbFormat < sizeof(VIDEOINFOHEADER))
        return false;
    const BITMAPINFOHEADER &b = reinterpret_cast<const VIDEOINFOHEADER *>(mt->pbFormat)->bmiHeader;
    *w = b.biWidth;
    *h = b.biHeight < 0 ? -b.biHeight : b.biHeight;
    *topDown = b.biHeight < 0;
    return b.biBitCount == 24 && *w > 0 && *h > 0 && *w % 2 == 0;
}

// The conversion's own results lie between 16 and 240, so this is a guard for changed
// coefficients.
BYTE Clamp(int v)
{
    return BYTE(std::min(255, std::max(0, v)));
}

}  // namespace

// An object that could not be allocated is reported both ways, by the null result and by
// E_OUTOFMEMORY.
CUnknown *CLumioConverter::Create(IUnknown *outer, HRESULT *hr)
{
    auto *c = new (std::nothrow) CLumioConverter(outer);
    *hr = c ? S_OK : E_OUTOFMEMORY;
    return c;
}

CLumioConverter::CLumioConverter(IUnknown *outer)
    : CTransformFilter("Quorvex Color Space Converter", outer, CLSID_LumioConverterStandIn)
{}

HRESULT CLumioConverter::CheckInputType(const CMediaType *mt)
{
    int w, h;
    bool topDown;
    return RgbSize(mt, &w, &h, &topDown) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CLumioConverter::CheckTransform(const CMediaType *in, const CMediaType *out)
{
    int w, h;
    bool topDown;
    if (!RgbSize(in, &w, &h, &topDown)) return VFW_E_TYPE_NOT_ACCEPTED;
    if (out->majortype != MEDIATYPE_Video || out->subtype != MEDIASUBTYPE_YUY2 ||
        out->formattype != FORMAT_VideoInfo || !out->pbFormat ||
        out->cbFormat < sizeof(VIDEOINFOHEADER))
        return VFW_E_TYPE_NOT_ACCEPTED;
    const BITMAPINFOHEADER &b = reinterpret_cast<const VIDEOINFOHEADER *>(out->pbFormat)->bmiHeader;
    // Both signs of the height are accepted, because Transform writes the rows top first in either
    // case.
    return b.biWidth == w && (b.biHeight == h || b.biHeight == -h) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CLumioConverter::GetMediaType(int n, CMediaType *mt)
{
    if (n < 0) return E_INVALIDARG;
    if (n > 0) return VFW_S_NO_MORE_ITEMS;
    // The output type is built from the input's format block, which CheckInputType has vetted only
    // once the pin is connected.
    if (!Input()->IsConnected()) return E_UNEXPECTED;
    const CMediaType &in = Input()->CurrentMediaType();
    VIDEOINFOHEADER vih = *reinterpret_cast<const VIDEOINFOHEADER *>(in.pbFormat);
    int w = vih.bmiHeader.biWidth, h = std::abs(vih.bmiHeader.biHeight);
    vih.bmiHeader.biHeight = h;
    vih.bmiHeader.biBitCount = 16;
    vih.bmiHeader.biCompression = MAKEFOURCC('Y', 'U', 'Y', '2');
    // Two bytes a pixel without row padding: 320 x 240 gives 153600.
    vih.bmiHeader.biSizeImage = DWORD(w * 2 * h);
    *mt = CMediaType(MEDIATYPE_Video, MEDIASUBTYPE_YUY2);
    mt->SetFormat(FORMAT_VideoInfo, &vih, sizeof vih);
    mt->bFixedSizeSamples = TRUE;
    mt->lSampleSize = LONG(vih.bmiHeader.biSizeImage);
    return S_OK;
}

HRESULT CLumioConverter::DecideBufferSize(IMemAllocator *alloc, ALLOCATOR_PROPERTIES *props)
{
    const CMediaType &in = Input()->CurrentMediaType();
    int w, h;
    bool topDown;
    if (!RgbSize(&in, &w, &h, &topDown)) return E_UNEXPECTED;
    ALLOCATOR_PROPERTIES want = *props, got;
    // Keeps a larger count asked for downstream, but at least two buffers.
    want.cBuffers = std::max<long>(want.cBuffers, 2);
    want.cbBuffer = w * 2 * h;
    if (want.cbAlign < 1) want.cbAlign = 1;
    HRESULT hr = alloc->SetProperties(&want, &got);
    if (FAILED(hr)) return hr;
    // An allocator may report success and still grant less than asked, and Transform needs room
    // for a whole picture.
    return got.cbBuffer < want.cbBuffer ? E_FAIL : S_OK;
}

HRESULT CLumioConverter::StartStreaming()
{
    pictures_ = 0;
    return S_OK;
}

// Y from each pixel, U and V from the mean of each pair, rows written top first.
HRESULT CLumioConverter::Transform(IMediaSample *in, IMediaSample *out)
{
    const CMediaType &mt = Input()->CurrentMediaType();
    int w, h;
    bool topDown;
    if (!RgbSize(&mt, &w, &h, &topDown)) return E_UNEXPECTED;
    // Source rows are padded to four bytes: width 322 gives 966 bytes, stride 968.
    const int stride = (w * 3 + 3) & ~3;
    BYTE *src = nullptr, *dst = nullptr;
    in->GetPointer(&src);
    out->GetPointer(&dst);
    // A short input or a small output buffer leaves the picture unconverted and uncounted.
    if (in->GetActualDataLength() < stride * h || out->GetSize() < w * 2 * h) return S_FALSE;
    for (int y = 0; y < h; ++y) {
        // Bottom-up sources are read from their last row, so output row 0 is the top in both
        // cases.
        const BYTE *line = src + size_t(topDown ? y : h - 1 - y) * stride;
        BYTE *o = dst + size_t(y) * w * 2;
        for (int x = 0; x < w; x += 2) {
            // Six source bytes, two pixels as B, G, R, become four bytes in the order Y, U, Y, V.
            const BYTE *p = line + x * 3;
            int b0 = p[0], g0 = p[1], r0 = p[2], b1 = p[3], g1 = p[4], r1 = p[5];
            int r = (r0 + r1) / 2, g = (g0 + g1) / 2, b = (b0 + b1) / 2;
            // Fixed-point weights in 256ths, with 128 added for rounding. White gives (220 * 255 +
            // 128) / 256 = 219, so Y is 235; black gives 16. For greys the U and V weights cancel
            // out, leaving 128.
            o[x * 2 + 0] = Clamp(16 + (66 * r0 + 129 * g0 + 25 * b0 + 128) / 256);
            o[x * 2 + 1] = Clamp(128 + (-38 * r - 74 * g + 112 * b + 128) / 256);
            o[x * 2 + 2] = Clamp(16 + (66 * r1 + 129 * g1 + 25 * b1 + 128) / 256);
            o[x * 2 + 3] = Clamp(128 + (112 * r - 94 * g - 18 * b + 128) / 256);
        }
    }
    out->SetActualDataLength(w * 2 * h);
    if (++pictures_ % 10 == 0) NoteStandIn("ConverterPictures", pictures_);
    return S_OK;
}
