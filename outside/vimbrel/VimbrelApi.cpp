// Exported entry points of Vimbrel.dll over the decoder, and the packed 4:2:2 writer.
#include "Vimbrel.h"
#include "VimbrelCore.h"

#include <stddef.h>
#include <string.h>

#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(VimbrelCreate) == 24, "creation record: six words");
static_assert(sizeof(VimbrelWrite) == 48, "write request: twelve words");
static_assert(offsetof(VimbrelPicture, width) == 16 && offsetof(VimbrelPicture, luma) == 24 &&
                  offsetof(VimbrelPicture, cb) == 32 && offsetof(VimbrelPicture, cr) == 40 &&
                  offsetof(VimbrelPicture, pts) == 56,
              "picture record layout");
#endif

struct VimbrelDecoder {
    explicit VimbrelDecoder(const VimbrelCreate &r)
        : record(r), core([this](const vimbrel::Frame &f) { return Deliver(f); })
    {}
    bool Deliver(const vimbrel::Frame &f);

    VimbrelCreate record;
    vimbrel::Decoder core;
    const vimbrel::Frame *current = nullptr;
};

bool VimbrelDecoder::Deliver(const vimbrel::Frame &f)
{
    VimbrelPicture pic;
    memset(&pic, 0, sizeof pic);
    pic.user = record.user;
    pic.type = uint32_t(f.type);
    pic.progressive = f.progressive ? 1 : 0;
    pic.topFirst = f.topFirst ? 1 : 0;
    pic.width = f.width;
    pic.height = f.height;
    pic.luma = f.plane[0];
    pic.cb = f.plane[1];
    pic.cr = f.plane[2];
    pic.pts = f.pts;
    VimbrelPlanes planes;
    planes.lumaStride = f.stride[0];
    planes.chromaStride = f.stride[1];
    planes.chromaHeight = (f.height + 1) / 2;
    current = &f;
    int32_t r = record.callback(record.user, &pic, &planes);
    current = nullptr;
    return r == 0;
}

namespace {

int32_t Result(vimbrel::Status s)
{
    return s == vimbrel::Status::Ok ? 1 : s == vimbrel::Status::Refused ? 0 : -1;
}

}  // namespace

extern "C" {

VimbrelDecoder *VIMBRELAPI VimbrelCreateDecoder(const VimbrelCreate *record)
{
    if (!record || !record->callback) return nullptr;
    VimbrelDecoder *dec = new (std::nothrow) VimbrelDecoder(*record);
    if (!dec) return nullptr;
    if (record->sequenceHeader && record->sequenceHeaderBytes &&
        !dec->core.Prime(record->sequenceHeader, record->sequenceHeaderBytes)) {
        delete dec;
        return nullptr;
    }
    return dec;
}

void VIMBRELAPI VimbrelDestroy(VimbrelDecoder *dec)
{
    delete dec;
}

int32_t VIMBRELAPI VimbrelFlushEnd(VimbrelDecoder *dec)
{
    if (!dec) return 0;
    dec->core.Forget();
    return 1;
}

int32_t VIMBRELAPI VimbrelDecode(VimbrelDecoder *dec, const uint8_t *data, uint32_t bytes,
                                 int64_t pts)
{
    if (!dec || (!data && bytes)) return -1;
    return Result(dec->core.Feed(data, bytes, pts != VIMBREL_NO_PTS, pts));
}

int32_t VIMBRELAPI VimbrelFlushBegin(VimbrelDecoder *dec)
{
    if (!dec) return -1;
    return Result(dec->core.Drain());
}

int32_t VIMBRELAPI VimbrelWritePicture(VimbrelDecoder *dec, const VimbrelWrite *req)
{
    if (!dec || !req || !dec->current || req->format != 2 || !req->dest) return 0;
    const vimbrel::Frame &f = *dec->current;
    int w = req->width, h = req->height;
    if (w <= 0 || h <= 0 || w > f.width || h > f.height || req->destStride < 2 * w) return 0;
    bool uyvy;
    if (req->order == 0 || req->order == VIMBREL_FOURCC('Y', 'U', 'Y', '2'))
        uyvy = false;
    else if (req->order == VIMBREL_FOURCC('U', 'Y', 'V', 'Y'))
        uyvy = true;
    else
        return 0;
    const int ys = f.stride[0], cs = f.stride[1];
    for (int y = 0; y < h; ++y) {
        // 4:2:0 chroma lines to 4:2:2: a progressive frame takes the nearest frame line pair,
        // an interlaced one the chroma line of the same field.
        int cy = f.progressive ? y >> 1 : ((y >> 2) << 1) | (y & 1);
        const uint8_t *yl = f.plane[0] + y * ys;
        const uint8_t *ul = f.plane[1] + cy * cs;
        const uint8_t *vl = f.plane[2] + cy * cs;
        uint8_t *d = req->dest + ptrdiff_t(y) * req->destStride;
        int x = 0;
#if defined(__SSE2__)
        for (; x + 16 <= w; x += 16) {
            __m128i yy = _mm_loadu_si128(reinterpret_cast<const __m128i *>(yl + x));
            __m128i uv =
                _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(ul + x / 2)),
                                  _mm_loadl_epi64(reinterpret_cast<const __m128i *>(vl + x / 2)));
            __m128i a = uyvy ? _mm_unpacklo_epi8(uv, yy) : _mm_unpacklo_epi8(yy, uv);
            __m128i b = uyvy ? _mm_unpackhi_epi8(uv, yy) : _mm_unpackhi_epi8(yy, uv);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(d), a);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(d + 16), b);
            d += 32;
        }
#endif
        for (; x + 1 < w; x += 2) {
            uint8_t y0 = yl[x], y1 = yl[x + 1];
            uint8_t u = ul[x >> 1], v = vl[x >> 1];
            if (uyvy) {
                d[0] = u;
                d[1] = y0;
                d[2] = v;
                d[3] = y1;
            } else {
                d[0] = y0;
                d[1] = u;
                d[2] = y1;
                d[3] = v;
            }
            d += 4;
        }
        if (x < w) {  // odd width: the last sample with its blue difference only
            d[0] = uyvy ? ul[x >> 1] : yl[x];
            d[1] = uyvy ? yl[x] : ul[x >> 1];
        }
    }
    return 1;
}

}  // extern "C"
