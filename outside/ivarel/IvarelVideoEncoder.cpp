/*
 * Encodes RGB24 pictures as MPEG-1 or MPEG-2 video, one coded picture for each input sample. The
 * settings held by the configuration base choose the output subtype offered at connection and,
 * read anew for each picture, its size, bit rate and GOP length. RgbSize guards both the
 * connection and Transform. StartStreaming resets the picture count that places each picture in
 * its GOP, so it must run before the first sample.
 */
#include "IvarelFilters.h"
#include "MediaType.h"
#include "MpegGuids.h"
#include "SimMpegEncoder.h"
#include <amvideo.h>
#include <uuids.h>
#include <vfwmsgs.h>
#include <algorithm>
#include <cstring>

namespace {

// Bytes in an output buffer; a coded picture that does not fit its buffer makes Transform fail.
const LONG kMaxPicture = 512 * 1024;

// The values in w and h count only when it returns true. Both must be whole macroblocks: 720 x 576
// is 45 x 36 of them, while a width of 360 is refused. A negative height means top-down rows and
// comes back positive.
bool RgbSize(const AM_MEDIA_TYPE *mt, int *w, int *h)
{
    if (mt->majortype != MEDIATYPE_Video || mt->subtype != MEDIASUBTYPE_RGB24 ||
        mt->formattype != FORMAT_VideoInfo || !mt->pbFormat ||
        mt->cbFormat < sizeof(VIDEOINFOHEADER))
        return false;
    const BITMAPINFOHEADER &b = reinterpret_cast<const VIDEOINFOHEADER *>(mt->pbFormat)->bmiHeader;
    *w = b.biWidth;
    *h = b.biHeight < 0 ? -b.biHeight : b.biHeight;
    return *w > 0 && *h > 0 && *w % 16 == 0 && *h % 16 == 0 && *w <= 720 && *h <= 576;
}

}  // namespace

CUnknown *CIvarelVideoEncoder::Create(IUnknown *outer, HRESULT *hr)
{
    *hr = S_OK;
    return new CIvarelVideoEncoder(outer);
}

// Codes: 3 width, 4 height, 5 frame rate, 6 aspect, 7 format, 8 MPEG-2, 9 bit rate (kbit/s),
// 10 sequence header, 11 GOP size, 12 sub-GOP size, 13/14 motion vector ranges, 16, 17 peak rate.
CIvarelVideoEncoder::CIvarelVideoEncoder(IUnknown *outer)
    : CTransformFilter("Ivarel MPEG Video Encoder", outer, CLSID_IvarelVideoEncoder),
      CIvarelConfig({{3, 320},
                     {4, 240},
                     {5, 4},
                     {6, 2},
                     {7, 2},
                     {8, 1},
                     {9, 3000},
                     {10, 1},
                     {11, 15},
                     {12, 3},
                     {13, 8},
                     {14, 8},
                     {16, 0},
                     {17, 3000}})
{}

HRESULT STDMETHODCALLTYPE CIvarelVideoEncoder::NonDelegatingQueryInterface(REFIID iid, void **out)
{
    if (iid == IID_IvarelVideoEncoderConfig)
        return GetInterface(static_cast<IIvarelConfig *>(this), out);
    return CTransformFilter::NonDelegatingQueryInterface(iid, out);
}

HRESULT CIvarelVideoEncoder::CheckInputType(const CMediaType *mt)
{
    int w, h;
    return RgbSize(mt, &w, &h) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CIvarelVideoEncoder::CheckTransform(const CMediaType *in, const CMediaType *out)
{
    if (FAILED(CheckInputType(in))) return VFW_E_TYPE_NOT_ACCEPTED;
    GUID want = Mpeg2() ? QV_MEDIASUBTYPE_MPEG2_VIDEO : MEDIASUBTYPE_MPEG1Payload;
    return out->majortype == MEDIATYPE_Video && out->subtype == want ? S_OK
                                                                      : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CIvarelVideoEncoder::GetMediaType(int n, CMediaType *mt)
{
    if (n < 0) return E_INVALIDARG;
    if (n > 0) return VFW_S_NO_MORE_ITEMS;
    if (!Input()->IsConnected()) return E_UNEXPECTED;
    *mt = CMediaType(MEDIATYPE_Video,
                     Mpeg2() ? QV_MEDIASUBTYPE_MPEG2_VIDEO : MEDIASUBTYPE_MPEG1Payload);
    // Coded pictures differ in size, and only the first of a GOP is marked as a sync point; these
    // two flags tell the next filter so.
    mt->bFixedSizeSamples = FALSE;
    mt->bTemporalCompression = TRUE;
    return S_OK;
}

HRESULT CIvarelVideoEncoder::DecideBufferSize(IMemAllocator *alloc, ALLOCATOR_PROPERTIES *props)
{
    ALLOCATOR_PROPERTIES want = *props, got;
    want.cBuffers = std::max<long>(want.cBuffers, 8);
    want.cbBuffer = kMaxPicture;
    if (want.cbAlign < 1) want.cbAlign = 1;
    HRESULT hr = alloc->SetProperties(&want, &got);
    if (FAILED(hr)) return hr;
    return got.cbBuffer < want.cbBuffer ? E_FAIL : S_OK;
}

HRESULT CIvarelVideoEncoder::StartStreaming()
{
    // Transform takes the place in the GOP from this count, so a new run opens with the sequence
    // headers.
    pictures_ = 0;
    NoteSettings("VideoEncoder");
    return S_OK;
}

// Every picture is intra coded from its macroblocks' mean colours, at the configured size (codes
// 3 and 4; the input's size when unset): each macroblock takes the mean of the 16 x 16 input
// pixels at its scaled place. A GOP of "GOP size" pictures, each GOP led by the sequence headers.
HRESULT CIvarelVideoEncoder::Transform(IMediaSample *in, IMediaSample *out)
{
    int w, h;
    CMediaType mt = Input()->CurrentMediaType();
    if (!RgbSize(&mt, &w, &h)) return E_UNEXPECTED;
    bool topDown = reinterpret_cast<const VIDEOINFOHEADER *>(mt.pbFormat)->bmiHeader.biHeight < 0;
    BYTE *src = nullptr;
    in->GetPointer(&src);
    int stride = (w * 3 + 3) & ~3;
    if (in->GetActualDataLength() < stride * h) return S_FALSE;
    // The settings win over the input's size: with the defaults an accepted input comes out at 320
    // x 240, and only values under 16 fall back to its own.
    int ow = Value(3) >= 16 ? int(Value(3)) : w, oh = Value(4) >= 16 ? int(Value(4)) : h;
    int cols = ow / 16, rows = oh / 16;
    macroblocks_.assign(static_cast<size_t>(cols) * rows * 3, 0);
    for (int my = 0; my < rows; ++my)
        for (int mx = 0; mx < cols; ++mx) {
            // Clamped so that the 16 pixels stay inside the input: from 320 to 720 wide, block 44
            // starts at 44 * 16 * 320 / 720 = 312, moved to 304.
            int x0 = std::min(mx * 16 * w / ow, w - 16), y0 = std::min(my * 16 * h / oh, h - 16);
            long r = 0, g = 0, b = 0;
            for (int y = 0; y < 16; ++y) {
                int row = y0 + y;
                const BYTE *line = src + static_cast<size_t>(topDown ? row : h - 1 - row) * stride;
                for (int x = 0; x < 16; ++x) {
                    const BYTE *p = line + (x0 + x) * 3;
                    b += p[0], g += p[1], r += p[2];
                }
            }
            double R = r / 256.0, G = g / 256.0, B = b / 256.0;
            uint8_t *v = &macroblocks_[(static_cast<size_t>(my) * cols + mx) * 3];
            // Y, Cb and Cr in the video range; the extra 0.5 makes the cut to an integer round.
            // White, 255 in each colour, gives 235.5 and so 235, with both chroma values at 128.
            v[0] = static_cast<uint8_t>(16.5 + 0.257 * R + 0.504 * G + 0.098 * B);
            v[1] = static_cast<uint8_t>(128.5 - 0.148 * R - 0.291 * G + 0.439 * B);
            v[2] = static_cast<uint8_t>(128.5 + 0.439 * R - 0.368 * G - 0.071 * B);
        }
    kov72::SimVideoFormat f;
    f.mpeg1 = !Mpeg2();
    f.width = f.displayWidth = ow;
    f.height = f.displayHeight = oh;
    f.pal = Value(5) == 3;
    // In units of 400 bit/s: 3000 kbit/s becomes 7500. A zero or negative setting counts as 1
    // kbit/s.
    f.bitRate400 = static_cast<uint32_t>(std::max<LONG>(Value(9), 1) * 1000 / 400);
    f.vbv = f.mpeg1 ? 20 : 112;
    f.aspect = f.mpeg1 ? 1 : static_cast<unsigned>(std::min<LONG>(std::max<LONG>(Value(6), 1), 4));
    // At least 1, as it divides below. With 15, pictures 0, 15 and 30 start a GOP and carry the
    // sync mark.
    unsigned gop = static_cast<unsigned>(std::max<LONG>(Value(11), 1));
    unsigned inGop = static_cast<unsigned>(pictures_ % gop);
    kov72::SimPictureContent content;
    content.macroblocks = &macroblocks_;
    coded_.clear();
    kov72::EncodeSimPicture(f, kov72::kPictureI, inGop, inGop == 0,
                            static_cast<uint32_t>(pictures_), content, coded_);
    // Counted before the size check, so a picture that does not fit still uses up its place in the
    // GOP.
    ++pictures_;
    BYTE *dst = nullptr;
    out->GetPointer(&dst);
    if (static_cast<long>(coded_.size()) > out->GetSize()) return E_FAIL;
    memcpy(dst, coded_.data(), coded_.size());
    out->SetActualDataLength(static_cast<long>(coded_.size()));
    out->SetSyncPoint(inGop == 0);
    return S_OK;
}
