/*
 * Turns packed 4:2:2 pictures into padded bottom-up 24-bit rows, two pixels at a time.
 * CheckInputType settles what may come in, GetMediaType derives the single output type from the
 * connected input, and CheckTransform holds a proposed output to the same picture size.
 * DecideBufferSize takes the sample size from the agreed output type, and Transform relies on the
 * earlier checks for an even width. Formats are read from the connected pins when needed, so the
 * class keeps no state of its own.
 */
#include "ColourConverter.h"
#include "DibConvert.h"
#include <amvideo.h>
#include <dvdmedia.h>
#include <uuids.h>
#include <vfwmsgs.h>
#include <new>

// {9D106F08-F2EB-41D1-9396-8413F9D19F07}
const CLSID CLSID_PlatformColourConverter = {
    0x9d106f08, 0xf2eb, 0x41d1, {0x93, 0x96, 0x84, 0x13, 0xf9, 0xd1, 0x9f, 0x07}};

namespace {

// The input's picture header (VIDEOINFOHEADER or VIDEOINFOHEADER2), or null.
const BITMAPINFOHEADER *PictureOf(const CMediaType *mt)
{
    if (!mt->pbFormat) return nullptr;
    // bmiHeader sits at a different offset in the two forms, so the format type picks the cast,
    // and the size check keeps the read inside the format block.
    if (mt->formattype == FORMAT_VideoInfo && mt->cbFormat >= sizeof(VIDEOINFOHEADER))
        return &reinterpret_cast<const VIDEOINFOHEADER *>(mt->pbFormat)->bmiHeader;
    if (mt->formattype == FORMAT_VideoInfo2 && mt->cbFormat >= sizeof(VIDEOINFOHEADER2))
        return &reinterpret_cast<const VIDEOINFOHEADER2 *>(mt->pbFormat)->bmiHeader;
    return nullptr;
}

}  // namespace

CUnknown *CColourConverterFilter::Create(IUnknown *outer, HRESULT *hr)
{
    auto *f = new (std::nothrow) CColourConverterFilter(outer);
    if (!f) *hr = E_OUTOFMEMORY;
    return f;
}

CColourConverterFilter::CColourConverterFilter(IUnknown *outer)
    : CTransformFilter("Platform Colour Converter", outer, CLSID_PlatformColourConverter)
{
}

HRESULT CColourConverterFilter::CheckInputType(const CMediaType *mt)
{
    if (mt->majortype != MEDIATYPE_Video ||
        (mt->subtype != MEDIASUBTYPE_YUY2 && mt->subtype != MEDIASUBTYPE_UYVY))
        return VFW_E_TYPE_NOT_ACCEPTED;
    const BITMAPINFOHEADER *b = PictureOf(mt);
    // The width must be even because four bytes carry two pixels that share their colour. A
    // negative height passes here; the code that uses it takes the absolute value.
    return b && b->biWidth > 0 && b->biWidth % 2 == 0 && b->biHeight != 0 ? S_OK
                                                                            : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CColourConverterFilter::GetMediaType(int n, CMediaType *mt)
{
    if (n < 0) return E_INVALIDARG;
    if (n > 0) return VFW_S_NO_MORE_ITEMS;
    const CMediaType &in = Input()->CurrentMediaType();
    const BITMAPINFOHEADER *src = PictureOf(&in);
    if (!src) return E_UNEXPECTED;
    const VIDEOINFOHEADER *head = reinterpret_cast<const VIDEOINFOHEADER *>(in.pbFormat);
    VIDEOINFOHEADER v{};
    v.AvgTimePerFrame = head->AvgTimePerFrame;  // the first 48 bytes are alike in both forms
    LONG h = src->biHeight < 0 ? -src->biHeight : src->biHeight;
    BITMAPINFOHEADER &b = v.bmiHeader;
    b.biSize = sizeof b;
    b.biWidth = src->biWidth;
    b.biHeight = h;
    b.biPlanes = 1;
    b.biBitCount = 24;
    b.biCompression = BI_RGB;
    // Rows are padded to a multiple of four bytes: 350 pixels give 1050 bytes, rounded up to 1052,
    // times the height.
    b.biSizeImage = DWORD(((src->biWidth * 3 + 3) & ~3) * h);
    mt->Clear();
    mt->majortype = MEDIATYPE_Video;
    mt->subtype = MEDIASUBTYPE_RGB24;
    mt->bFixedSizeSamples = TRUE;
    mt->bTemporalCompression = FALSE;
    mt->lSampleSize = b.biSizeImage;
    return mt->SetFormat(FORMAT_VideoInfo, &v, sizeof v) ? S_OK : E_OUTOFMEMORY;
}

HRESULT CColourConverterFilter::CheckTransform(const CMediaType *in, const CMediaType *out)
{
    if (CheckInputType(in) != S_OK || out->subtype != MEDIASUBTYPE_RGB24 ||
        out->formattype != FORMAT_VideoInfo)
        return VFW_E_TYPE_NOT_ACCEPTED;
    // CheckInputType has already found a picture header in the input, so only b can still be null.
    // The output height must be positive, which in a DIB means bottom up, the order Transform
    // writes.
    const BITMAPINFOHEADER *a = PictureOf(in), *b = PictureOf(out);
    LONG ha = a->biHeight < 0 ? -a->biHeight : a->biHeight;
    return b && b->biWidth == a->biWidth && b->biHeight == ha && b->biBitCount == 24
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CColourConverterFilter::CompleteConnect(PIN_DIRECTION dir, IPin *peer)
{
    if (dir != PINDIR_OUTPUT) return S_OK;
    PIN_INFO info{};
    if (FAILED(peer->QueryPinInfo(&info)) || !info.pFilter) return VFW_E_TYPE_NOT_ACCEPTED;
    // The peer counts as a renderer until one of its pins reports itself as an output, which also
    // ends the loop. A peer whose pins can't be enumerated passes.
    bool renderer = true;
    IEnumPins *pins = nullptr;
    if (SUCCEEDED(info.pFilter->EnumPins(&pins))) {
        IPin *p = nullptr;
        while (renderer && pins->Next(1, &p, nullptr) == S_OK) {
            PIN_DIRECTION d;
            renderer = FAILED(p->QueryDirection(&d)) || d != PINDIR_OUTPUT;
            p->Release();
        }
        pins->Release();
    }
    info.pFilter->Release();
    return renderer ? S_OK : VFW_E_NO_ACCEPTABLE_TYPES;
}

HRESULT CColourConverterFilter::DecideBufferSize(IMemAllocator *alloc, ALLOCATOR_PROPERTIES *props)
{
    long size = Output()->CurrentMediaType().lSampleSize;
    props->cBuffers = 2;
    props->cbBuffer = size;
    if (props->cbAlign < 1) props->cbAlign = 1;
    ALLOCATOR_PROPERTIES actual;
    HRESULT hr = alloc->SetProperties(props, &actual);
    if (FAILED(hr)) return hr;
    // The allocator may settle on other values than those asked for, so the size it really gives
    // is checked.
    return actual.cbBuffer < size ? E_INVALIDARG : S_OK;
}

HRESULT CColourConverterFilter::Transform(IMediaSample *in, IMediaSample *out)
{
    const CMediaType &type = Input()->CurrentMediaType();
    const BITMAPINFOHEADER *src = PictureOf(&type);
    BYTE *from = nullptr, *to = nullptr;
    if (!src || FAILED(in->GetPointer(&from)) || FAILED(out->GetPointer(&to))) return E_UNEXPECTED;
    const bool uyvy = type.subtype == MEDIASUBTYPE_UYVY;
    const LONG w = src->biWidth, h = src->biHeight < 0 ? -src->biHeight : src->biHeight;
    // With an even width the input stride is exactly two bytes a pixel (350 gives 700). The output
    // stride must use the same padding as GetMediaType.
    const LONG inStride = ((16 * w + 31) / 32) * 4, outStride = (w * 3 + 3) & ~3;
    const long have = in->GetActualDataLength();
    if (out->GetSize() < outStride * h) return E_UNEXPECTED;
    for (LONG y = 0; y < h; ++y) {
        // YUV rows run top down; the DIB's bottom up.
        BYTE *row = to + (h - 1 - y) * outStride;
        // A short sample lacks the full data for this row, so the row is made black instead of
        // reading past the sample's end.
        if ((y + 1) * inStride > have) {
            memset(row, 0, size_t(outStride));
            continue;
        }
        const BYTE *p = from + y * inStride;
        for (LONG x = 0; x + 1 < w; x += 2, p += 4) {
            // UYVY stores U, Y0, V, Y1 and YUY2 stores Y0, U, Y1, V; both are handed over as Y0,
            // Y1, U, V.
            if (uyvy)
                YuvPairToBgr(p[1], p[3], p[0], p[2], row + x * 3);
            else
                YuvPairToBgr(p[0], p[2], p[1], p[3], row + x * 3);
        }
    }
    out->SetActualDataLength(outStride * h);
    return S_OK;
}
