#include "VimbrelCore.h"

#include "VimbrelTables.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vimbrel {
namespace {

const size_t kPad = 64;  // zero bytes kept behind the buffered stream for the bit reader
const size_t kMaxUnit = size_t(8) << 20;

// Frame durations in 90 kHz units by frame_rate_code.
const int kFrameTicks[16] = {3003, 3754, 3750, 3600, 3003, 3000, 1800, 1502,
                             1500, 3003, 3003, 3003, 3003, 3003, 3003, 3003};

#if !defined(__SSE2__)
inline uint8_t Clip(int v)
{
    return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}
#endif

// Integer 8x8 inverse DCT: separable, 11-bit fixed-point cosines (Chen-Wang), columns then
// rows, four lanes at a time; accurate to the IEEE 1180 limits. Results are residuals in
// -256..255.
const int W1 = 2841, W2 = 2676, W3 = 2408, W5 = 1609, W6 = 1108, W7 = 565;

#if defined(__SSE2__)
inline void Transpose8(__m128i *r)
{
    __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
    __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
    __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
    __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
    __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    r[0] = _mm_unpacklo_epi64(b0, b4);
    r[1] = _mm_unpackhi_epi64(b0, b4);
    r[2] = _mm_unpacklo_epi64(b1, b5);
    r[3] = _mm_unpackhi_epi64(b1, b5);
    r[4] = _mm_unpacklo_epi64(b2, b6);
    r[5] = _mm_unpackhi_epi64(b2, b6);
    r[6] = _mm_unpacklo_epi64(b3, b7);
    r[7] = _mm_unpackhi_epi64(b3, b7);
}

inline __m128i Pair(int a, int b)
{
    return _mm_set_epi16(int16_t(b), int16_t(a), int16_t(b), int16_t(a), int16_t(b), int16_t(a),
                         int16_t(b), int16_t(a));
}

// floor((181 x + 128) / 256) exactly for any x: with x = 65536 h + l (l unsigned 16 bits),
// 256 * 181 h plus floor(181 l / 256) plus bit 7 of 181 l (the rounding half).
inline __m128i Mul181Sse(__m128i x)
{
    const __m128i high = _mm_set1_epi32(181 << 16), low = _mm_set1_epi32(181 << 8);
    __m128i h = _mm_slli_epi32(_mm_madd_epi16(x, high), 8);
    __m128i l = _mm_add_epi16(_mm_mulhi_epu16(x, low), _mm_srli_epi16(_mm_mullo_epi16(x, low), 15));
    return _mm_add_epi32(h, l);
}

// One 1-D pass over eight transforms at once (lane i: transform i, x[k]: its input k, 16 bits);
// the products are pairs of inputs multiplied and added in one step, inputs 0 and 4 scaled
// (by 2^11, second pass 2^8) the same way. Second pass: the products rounded by 3 bits, the
// sums by 14; first pass: by 8. The results saturate to 16 bits.
template <bool SECOND> inline void Pass(__m128i *x)
{
    const int scale = SECOND ? 256 : 2048, outShift = SECOND ? 14 : 8;
    const __m128i round0 = _mm_set1_epi32(SECOND ? 8192 : 128), four = _mm_set1_epi32(4);
    __m128i out[2][8];
    for (int half = 0; half < 2; ++half) {
        auto pair = [&](__m128i a, __m128i b) {
            return half ? _mm_unpackhi_epi16(a, b) : _mm_unpacklo_epi16(a, b);
        };
        auto product = [&](__m128i p, __m128i w) {
            __m128i v = _mm_madd_epi16(p, w);
            return SECOND ? _mm_srai_epi32(_mm_add_epi32(v, four), 3) : v;
        };
        __m128i p04 = pair(x[0], x[4]);
        __m128i p17 = pair(x[1], x[7]), p53 = pair(x[5], x[3]), p26 = pair(x[2], x[6]);
        __m128i x8 = _mm_add_epi32(_mm_madd_epi16(p04, Pair(scale, scale)), round0);
        __m128i x0 = _mm_add_epi32(_mm_madd_epi16(p04, Pair(scale, -scale)), round0);
        __m128i x4 = product(p17, Pair(W1, W7));
        __m128i x5 = product(p17, Pair(W7, -W1));
        __m128i x6 = product(p53, Pair(W5, W3));
        __m128i x7 = product(p53, Pair(W3, -W5));
        __m128i x3 = product(p26, Pair(W2, W6));
        __m128i x2 = product(p26, Pair(W6, -W2));
        __m128i x1 = _mm_add_epi32(x4, x6);
        x4 = _mm_sub_epi32(x4, x6);
        x6 = _mm_add_epi32(x5, x7);
        x5 = _mm_sub_epi32(x5, x7);
        x7 = _mm_add_epi32(x8, x3);
        x8 = _mm_sub_epi32(x8, x3);
        x3 = _mm_add_epi32(x0, x2);
        x0 = _mm_sub_epi32(x0, x2);
        x2 = Mul181Sse(_mm_add_epi32(x4, x5));
        x4 = Mul181Sse(_mm_sub_epi32(x4, x5));
        __m128i *o = out[half];
        o[0] = _mm_srai_epi32(_mm_add_epi32(x7, x1), outShift);
        o[1] = _mm_srai_epi32(_mm_add_epi32(x3, x2), outShift);
        o[2] = _mm_srai_epi32(_mm_add_epi32(x0, x4), outShift);
        o[3] = _mm_srai_epi32(_mm_add_epi32(x8, x6), outShift);
        o[4] = _mm_srai_epi32(_mm_sub_epi32(x8, x6), outShift);
        o[5] = _mm_srai_epi32(_mm_sub_epi32(x0, x4), outShift);
        o[6] = _mm_srai_epi32(_mm_sub_epi32(x3, x2), outShift);
        o[7] = _mm_srai_epi32(_mm_sub_epi32(x7, x1), outShift);
    }
    for (int k = 0; k < 8; ++k)
        x[k] = _mm_packs_epi32(out[0][k], out[1][k]);  // saturating to 16 bits
}

// The inverse DCT of b put into (intra) or added to the 8x8 pixels at d, b left zero. The
// residuals are not clamped to -256..255 first: the saturating add and pack give the same
// pixels.
void IdctPut(int16_t *b, uint8_t *d, int pitch, bool intra)
{
    // Columns first (lanes: columns, inputs: rows), then rows from the transposed result.
    __m128i x[8];
    const __m128i zero = _mm_setzero_si128();
    for (int k = 0; k < 8; ++k) {
        x[k] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + 8 * k));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(b + 8 * k), zero);
    }
    Pass<false>(x);
    Transpose8(x);
    Pass<true>(x);
    Transpose8(x);
    for (int k = 0; k < 8; ++k) {
        uint8_t *row = d + k * pitch;
        __m128i r = x[k];
        if (!intra)
            r = _mm_adds_epi16(
                r, _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(row)), zero));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(row), _mm_packus_epi16(r, r));
    }
}

// A block of one value v (-256..255) put or added.
void FlatPut(int v, uint8_t *d, int pitch, bool intra)
{
    __m128i r;
    if (intra) {
        r = _mm_set1_epi8(char(v < 0 ? 0 : v));
        for (int k = 0; k < 8; ++k) _mm_storel_epi64(reinterpret_cast<__m128i *>(d + k * pitch), r);
        return;
    }
    bool up = v >= 0;
    __m128i m = _mm_set1_epi8(char(std::min(up ? v : -v, 255)));
    for (int k = 0; k < 8; ++k) {
        __m128i *row = reinterpret_cast<__m128i *>(d + k * pitch);
        r = _mm_loadl_epi64(row);
        _mm_storel_epi64(row, up ? _mm_adds_epu8(r, m) : _mm_subs_epu8(r, m));
    }
}
#else
typedef int32_t V4 __attribute__((vector_size(16)));
// floor((181 x + 128) / 256) without overflow.
inline V4 Mul181(V4 x)
{
    return (x >> 8) * 181 + (((x & 255) * 181 + 128) >> 8);
}

// First pass over four columns: in[k] holds row k of those columns; out[k] likewise.
inline void IdctPass1(V4 *x)
{
    V4 x0 = (x[0] << 11) + 128, x1 = x[4] << 11, x2 = x[6], x3 = x[2];
    V4 x4 = x[1], x5 = x[7], x6 = x[5], x7 = x[3];
    V4 x8 = W7 * (x4 + x5);
    x4 = x8 + (W1 - W7) * x4;
    x5 = x8 - (W1 + W7) * x5;
    x8 = W3 * (x6 + x7);
    x6 = x8 - (W3 - W5) * x6;
    x7 = x8 - (W3 + W5) * x7;
    x8 = x0 + x1;
    x0 -= x1;
    x1 = W6 * (x3 + x2);
    x2 = x1 - (W2 + W6) * x2;
    x3 = x1 + (W2 - W6) * x3;
    x1 = x4 + x6;
    x4 -= x6;
    x6 = x5 + x7;
    x5 -= x7;
    x7 = x8 + x3;
    x8 -= x3;
    x3 = x0 + x2;
    x0 -= x2;
    x2 = Mul181(x4 + x5);
    x4 = Mul181(x4 - x5);
    x[0] = (x7 + x1) >> 8;
    x[1] = (x3 + x2) >> 8;
    x[2] = (x0 + x4) >> 8;
    x[3] = (x8 + x6) >> 8;
    x[4] = (x8 - x6) >> 8;
    x[5] = (x0 - x4) >> 8;
    x[6] = (x3 - x2) >> 8;
    x[7] = (x7 - x1) >> 8;
}

inline V4 Clamp(V4 v, int lo, int hi)
{
    V4 l = {lo, lo, lo, lo}, h = {hi, hi, hi, hi};
    v = v < l ? l : v;
    return v > h ? h : v;
}

inline void IdctPass2(V4 *x)
{
    V4 x0 = (x[0] << 8) + 8192, x1 = x[4] << 8, x2 = x[6], x3 = x[2];
    V4 x4 = x[1], x5 = x[7], x6 = x[5], x7 = x[3];
    V4 x8 = W7 * (x4 + x5) + 4;
    x4 = (x8 + (W1 - W7) * x4) >> 3;
    x5 = (x8 - (W1 + W7) * x5) >> 3;
    x8 = W3 * (x6 + x7) + 4;
    x6 = (x8 - (W3 - W5) * x6) >> 3;
    x7 = (x8 - (W3 + W5) * x7) >> 3;
    x8 = x0 + x1;
    x0 -= x1;
    x1 = W6 * (x3 + x2) + 4;
    x2 = (x1 - (W2 + W6) * x2) >> 3;
    x3 = (x1 + (W2 - W6) * x3) >> 3;
    x1 = x4 + x6;
    x4 -= x6;
    x6 = x5 + x7;
    x5 -= x7;
    x7 = x8 + x3;
    x8 -= x3;
    x3 = x0 + x2;
    x0 -= x2;
    x2 = Mul181(x4 + x5);
    x4 = Mul181(x4 - x5);
    x[0] = Clamp((x7 + x1) >> 14, -256, 255);
    x[1] = Clamp((x3 + x2) >> 14, -256, 255);
    x[2] = Clamp((x0 + x4) >> 14, -256, 255);
    x[3] = Clamp((x8 + x6) >> 14, -256, 255);
    x[4] = Clamp((x8 - x6) >> 14, -256, 255);
    x[5] = Clamp((x0 - x4) >> 14, -256, 255);
    x[6] = Clamp((x3 - x2) >> 14, -256, 255);
    x[7] = Clamp((x7 - x1) >> 14, -256, 255);
}

void Idct(int16_t *b)
{
    // Columns (lanes: four columns), the intermediate kept to 16 bits, then rows (lanes: four
    // rows) from a transposed copy.
    int32_t t[8][8];
    for (int half = 0; half < 2; ++half) {
        V4 x[8];
        for (int k = 0; k < 8; ++k)
            for (int l = 0; l < 4; ++l) x[k][l] = b[k * 8 + half * 4 + l];
        IdctPass1(x);
        for (int k = 0; k < 8; ++k) {
            x[k] = Clamp(x[k], -32768, 32767);
            for (int l = 0; l < 4; ++l) t[half * 4 + l][k] = x[k][l];  // t[column][row]
        }
    }
    for (int half = 0; half < 2; ++half) {
        V4 x[8];
        for (int k = 0; k < 8; ++k)
            for (int l = 0; l < 4; ++l)
                x[k][l] = t[k][half * 4 + l];  // lanes: rows half*4 + l, element k
        IdctPass2(x);
        for (int k = 0; k < 8; ++k)
            for (int l = 0; l < 4; ++l) b[(half * 4 + l) * 8 + k] = int16_t(x[k][l]);
    }
}

void IdctPut(int16_t *b, uint8_t *d, int pitch, bool intra)
{
    Idct(b);
    for (int y = 0; y < 8; ++y) {
        uint8_t *row = d + y * pitch;
        const int16_t *r = b + 8 * y;
        if (intra)
            for (int x = 0; x < 8; ++x) row[x] = Clip(r[x]);
        else
            for (int x = 0; x < 8; ++x) row[x] = Clip(row[x] + r[x]);
    }
    memset(b, 0, 64 * sizeof(int16_t));
}

void FlatPut(int v, uint8_t *d, int pitch, bool intra)
{
    for (int y = 0; y < 8; ++y) {
        uint8_t *row = d + y * pitch;
        for (int x = 0; x < 8; ++x) row[x] = Clip(intra ? v : row[x] + v);
    }
}
#endif

// Motion-compensated block copy with half-sample interpolation; average mixes into dst.
template <int W, int HX, int HY, bool AVG>
void McT(uint8_t *dst, int dstPitch, const uint8_t *src, int srcPitch, int h)
{
    for (int y = 0; y < h; ++y) {
        const uint8_t *s0 = src + y * srcPitch;
        const uint8_t *s1 = s0 + srcPitch;
        uint8_t *d = dst + y * dstPitch;
        for (int x = 0; x < W; ++x) {
            int v;
            if (!HX && !HY)
                v = s0[x];
            else if (HX && !HY)
                v = (s0[x] + s0[x + 1] + 1) >> 1;
            else if (!HX && HY)
                v = (s0[x] + s1[x] + 1) >> 1;
            else
                v = (s0[x] + s0[x + 1] + s1[x] + s1[x + 1] + 2) >> 2;
            d[x] = uint8_t(AVG ? (d[x] + v + 1) >> 1 : v);
        }
    }
}

#if defined(__SSE2__)
template <int W> inline __m128i Load(const uint8_t *p)
{
    if (W == 16) return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p));
}

template <int W> inline void Store(uint8_t *p, __m128i v)
{
    if (W == 16)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
    else
        _mm_storel_epi64(reinterpret_cast<__m128i *>(p), v);
}

// Rows of 8 are worked two at a time in one register (h is even).
inline __m128i Load2(const uint8_t *p, int pitch)
{
    return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)),
                              _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p + pitch)));
}

inline void Store2(uint8_t *p, int pitch, __m128i v)
{
    _mm_storel_epi64(reinterpret_cast<__m128i *>(p), v);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(p + pitch), _mm_unpackhi_epi64(v, v));
}

template <int W, int HX, int HY, bool AVG>
void McRows(uint8_t *dst, int dstPitch, const uint8_t *src, int srcPitch, int h)
{
    const __m128i z = _mm_setzero_si128(), two = _mm_set1_epi16(2);
    if (W == 8 && !(HX && HY)) {
        for (int y = 0; y < h; y += 2) {
            const uint8_t *s = src + y * srcPitch;
            uint8_t *d = dst + y * dstPitch;
            __m128i v = Load2(s, srcPitch);
            if (HX) v = _mm_avg_epu8(v, Load2(s + 1, srcPitch));
            if (HY) v = _mm_avg_epu8(v, Load2(s + srcPitch, srcPitch));
            if (AVG) v = _mm_avg_epu8(v, Load2(d, dstPitch));
            Store2(d, dstPitch, v);
        }
    } else if (!HY) {
        for (int y = 0; y < h; ++y) {
            const uint8_t *s = src + y * srcPitch;
            uint8_t *d = dst + y * dstPitch;
            __m128i v = Load<W>(s);
            if (HX) v = _mm_avg_epu8(v, Load<W>(s + 1));
            if (AVG) v = _mm_avg_epu8(v, Load<W>(d));
            Store<W>(d, v);
        }
    } else if (!HX) {
        __m128i above = Load<W>(src);
        for (int y = 0; y < h; ++y) {
            __m128i below = Load<W>(src + (y + 1) * srcPitch);
            uint8_t *d = dst + y * dstPitch;
            __m128i v = _mm_avg_epu8(above, below);
            if (AVG) v = _mm_avg_epu8(v, Load<W>(d));
            Store<W>(d, v);
            above = below;
        }
    } else {
        // (a + b + c + d + 2) >> 2 exactly: the sums of horizontal pairs in 16 bits, each line's
        // kept for the next.
        auto sums = [&](const uint8_t *s, __m128i &lo, __m128i &hi) {
            __m128i a = Load<W>(s), b = Load<W>(s + 1);
            lo = _mm_add_epi16(_mm_unpacklo_epi8(a, z), _mm_unpacklo_epi8(b, z));
            if (W == 16) hi = _mm_add_epi16(_mm_unpackhi_epi8(a, z), _mm_unpackhi_epi8(b, z));
        };
        __m128i lo0, hi0 = z, lo1, hi1 = z;
        sums(src, lo0, hi0);
        for (int y = 0; y < h; ++y) {
            sums(src + (y + 1) * srcPitch, lo1, hi1);
            uint8_t *d = dst + y * dstPitch;
            __m128i l = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(lo0, lo1), two), 2);
            __m128i v;
            if (W == 16)
                v = _mm_packus_epi16(
                    l, _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(hi0, hi1), two), 2));
            else
                v = _mm_packus_epi16(l, l);
            if (AVG) v = _mm_avg_epu8(v, Load<W>(d));
            Store<W>(d, v);
            lo0 = lo1;
            hi0 = hi1;
        }
    }
}
#else
template <int W, int HX, int HY, bool AVG>
void McRows(uint8_t *dst, int dstPitch, const uint8_t *src, int srcPitch, int h)
{
    McT<W, HX, HY, AVG>(dst, dstPitch, src, srcPitch, h);
}
#endif

template <int W>
void Mc(uint8_t *dst, int dstPitch, const uint8_t *src, int srcPitch, int h, int hx, int hy,
        bool average)
{
    switch ((hx << 2) | (hy << 1) | (average ? 1 : 0)) {
    case 0: McRows<W, 0, 0, false>(dst, dstPitch, src, srcPitch, h); break;
    case 1: McRows<W, 0, 0, true>(dst, dstPitch, src, srcPitch, h); break;
    case 2: McRows<W, 0, 1, false>(dst, dstPitch, src, srcPitch, h); break;
    case 3: McRows<W, 0, 1, true>(dst, dstPitch, src, srcPitch, h); break;
    case 4: McRows<W, 1, 0, false>(dst, dstPitch, src, srcPitch, h); break;
    case 5: McRows<W, 1, 0, true>(dst, dstPitch, src, srcPitch, h); break;
    case 6: McRows<W, 1, 1, false>(dst, dstPitch, src, srcPitch, h); break;
    default: McRows<W, 1, 1, true>(dst, dstPitch, src, srcPitch, h); break;
    }
}

inline void McBlock(uint8_t *dst, int dstPitch, const uint8_t *src, int srcPitch, int w, int h,
                    int hx, int hy, bool average)
{
    if (w == 16)
        Mc<16>(dst, dstPitch, src, srcPitch, h, hx, hy, average);
    else
        Mc<8>(dst, dstPitch, src, srcPitch, h, hx, hy, average);
}

// A block reaching outside its plane: the samples it reads, each outside one its nearest edge
// sample, copied first (kept apart from the common case for its stack copy).
__attribute__((noinline)) void McEdge(uint8_t *dst, int dstPitch, const uint8_t *plane, int pitch,
                                      int pw, int ph, int x, int y, int hx, int hy, int w, int h,
                                      bool average)
{
    uint8_t tmp[17 * 17];
    for (int j = 0; j <= h; ++j) {
        int yy = std::min(std::max(y + j, 0), ph - 1);
        for (int i = 0; i <= w; ++i) {
            int xx = std::min(std::max(x + i, 0), pw - 1);
            tmp[j * 17 + i] = plane[yy * pitch + xx];
        }
    }
    McBlock(dst, dstPitch, tmp, 17, w, h, hx, hy, average);
}

// One plane's block: (x, y) integer position in the source plane (lines of the field when
// the source is a field), half-sample flags; positions outside the plane read its edge.
inline void McPlane(uint8_t *dst, int dstPitch, const uint8_t *plane, int pitch, int pw, int ph,
                    int x, int y, int hx, int hy, int w, int h, bool average)
{
    if (x < 0 || y < 0 || x + w + hx > pw || y + h + hy > ph)
        McEdge(dst, dstPitch, plane, pitch, pw, ph, x, y, hx, hy, w, h, average);
    else
        McBlock(dst, dstPitch, plane + y * pitch + x, pitch, w, h, hx, hy, average);
}

// The n (1 to 32) bits from bit pos on.
inline uint32_t BitsAt(const uint8_t *p, size_t pos, int n)
{
    uint64_t w;
    memcpy(&w, p + (pos >> 3), 8);
    return uint32_t((__builtin_bswap64(w) << (pos & 7)) >> (64 - n));
}

// The AC coefficients of one block from coefficient n on, up to the end of block code, put in
// raster order; sum gains the values and ac the positions. Intra: level x weight / 16;
// non-intra: (2 level + sign) x weight / 32 (weights times the quantiser scale); both rounded
// towards zero, so worked on the magnitude. False on a bad code, more than 64 coefficients or
// a code that starts beyond the data (bit end); the zero bytes behind the data end any code.
template <bool MPEG2, bool INTRA>
bool Coefficients(const uint8_t *p, size_t &bitPos, size_t end, const DctVlc::Entry *table,
                  const uint8_t *scan, const uint16_t *mul, int16_t *blk, int n, int &sumOut,
                  int &acOut)
{
    const int pb = DctVlc::kPrimaryBits;
    const int bias = INTRA ? 0 : 1;
#if UINTPTR_MAX > 0xFFFFFFFFu
    // The next bits left-aligned in a 64-bit word, at least 32 of them the stream's before each
    // code (codes with their sign are at most 17 bits; an escape's fields are read apart).
    const uint8_t *q;
    uint64_t cache;
    int avail;
    auto load = [&](size_t pos) {
        q = p + (pos >> 3);
        uint64_t v;
        memcpy(&v, q, 8);
        cache = __builtin_bswap64(v) << (pos & 7);
        avail = 64 - int(pos & 7);
        q += 8;
    };
    auto position = [&] { return size_t(q - p) * 8 - size_t(avail); };
    auto skip = [&](int bits) {
        cache <<= bits;
        avail -= bits;
    };
#else
    // 32-bit registers: the next 32 bits looked at afresh for each code, 25 of them the
    // stream's (codes with their sign are at most 17 bits).
    size_t at0 = 0;
    uint32_t cache = 0;
    int avail = 32;
    auto load = [&](size_t pos) { at0 = pos; };
    auto position = [&] { return at0; };
    auto skip = [&](int bits) { at0 += size_t(bits); };
#endif
    load(bitPos);
    int sum = sumOut, ac = acOut;
    for (;;) {
#if UINTPTR_MAX > 0xFFFFFFFFu
        if (avail < 32) {
            if (position() > end) return false;
            uint32_t v;
            memcpy(&v, q, 4);
            cache |= uint64_t(__builtin_bswap32(v)) << (32 - avail);
            q += 4;
            avail += 32;
        }
        const int top = 64;
#else
        if (at0 > end) return false;
        memcpy(&cache, p + (at0 >> 3), 4);
        cache = __builtin_bswap32(cache) << (at0 & 7);
        const int top = 32;
        (void)avail;
#endif
        const DctVlc::Entry *e = &table[cache >> (top - pb)];
        if (e->run == kDctLink)
            e = &table[size_t(e->level) +
                       (uint32_t(cache >> (top - pb - e->len)) & ((1u << e->len) - 1))];
        int run = e->run, level;
        if (run < kDctEscape) {
            level = e->level;
            skip(e->len);
        } else if (run == kDctEnd) {
            if (position() > end) return false;
            skip(e->len);
            break;
        } else if (run == kDctInvalid) {
            return false;
        } else {
            size_t pos = position() + 6;
            run = int(BitsAt(p, pos, 6));
            pos += 6;
            if (MPEG2) {
                level = int(BitsAt(p, pos, 12));
                pos += 12;
                if (level >= 2048) level -= 4096;
            } else {
                level = int(BitsAt(p, pos, 8));
                pos += 8;
                if (level == 0 || level == 128) {
                    level = int(BitsAt(p, pos, 8)) - (level ? 256 : 0);
                    pos += 8;
                } else if (level > 128) {
                    level -= 256;
                }
            }
            if (level == 0) return false;
            load(pos);
        }
        n += run;
        if (n > 63) return false;
        int at = scan[n];
        int sign = level >> 31;  // 0 or -1
        int mag = ((2 * ((level ^ sign) - sign) + bias) * mul[at]) >> 5;
        if (!MPEG2 && mag) mag = (mag - 1) | 1;
        if (mag > 2047 - sign) mag = 2047 - sign;  // saturated to -2048..2047
        int v = (mag ^ sign) - sign;
        blk[at] = int16_t(v);
        sum += v;
        ac |= at;
        ++n;
    }
    bitPos = position();
    sumOut = sum;
    acOut = ac;
    return true;
}

}  // namespace

struct Decoder::Bits {
    const uint8_t *p;
    size_t pos;
    size_t end;
    // The next 32 bits, of which the first 25 are the stream's (no field or code read through
    // here is longer than 23 bits).
    uint32_t Peek() const
    {
        uint32_t w;
        memcpy(&w, p + (pos >> 3), 4);
        return __builtin_bswap32(w) << (pos & 7);
    }
    uint32_t Show(int n) const { return Peek() >> (32 - n); }
    uint32_t Get(int n)
    {
        uint32_t v = Show(n);
        pos += size_t(n);
        return v;
    }
    bool Over() const { return pos > end; }
    int Read(const Vlc &v)
    {
        uint32_t w = Peek();
        const Vlc::Entry *e = &v.table[w >> (32 - v.primaryBits)];
        if (e->len < 0) e = &v.table[size_t(e->sym) + ((w << v.primaryBits) >> (32 + e->len))];
        if (e->sym == kVlcInvalid) return -1;
        pos += size_t(e->len);
        return e->sym;
    }
};

Decoder::Decoder(OutputFn out) : out_(std::move(out)), tables_(&GetTables())
{
    memcpy(intraQ_, kDefaultIntra, 64);
    memset(nonIntraQ_, 16, 64);
    memset(blocks_, 0, sizeof blocks_);
    memset(pmv_, 0, sizeof pmv_);
    memset(mv_, 0, sizeof mv_);
    memset(fieldSelect_, 0, sizeof fieldSelect_);
    in_.assign(kPad, 0);
}

bool Decoder::Prime(const uint8_t *data, size_t bytes)
{
    if (bytes < 12 || data[0] != 0 || data[1] != 0 || data[2] != 1 || data[3] != 0xB3) return false;
    Status s = Feed(data, bytes, false, 0);
    if (s != Status::Ok) return false;
    // The header's last unit waits for a following start code: close it here.
    if (unitStart_ != SIZE_MAX) {
        Unit(in_.data() + unitStart_, inBytes_ - unitStart_, unitStart_);
        unitStart_ = SIZE_MAX;
        inBytes_ = 0;
        scanPos_ = 0;
        memset(in_.data(), 0, in_.size());
    }
    return haveSequence_;
}

Status Decoder::Feed(const uint8_t *data, size_t bytes, bool hasPts, int64_t pts)
{
    error_ = false;
    refused_ = false;
    if (hasPts) marks_.push_back(PtsMark{inBytes_, pts});
    in_.resize(inBytes_ + bytes + kPad);
    if (bytes) memcpy(in_.data() + inBytes_, data, bytes);
    inBytes_ += bytes;
    memset(in_.data() + inBytes_, 0, kPad);
    return Units(false);
}

Status Decoder::Drain()
{
    error_ = false;
    refused_ = false;
    Units(true);
    if (!refused_) {
        if (pictureStarted_) {
            pictureStarted_ = false;
            lastFieldStructure_ = 0;
            FinishFrame();
        } else if (cur_) {
            FinishFrame();
        }
    }
    if (!refused_ && ref_[1] && !ref_[1]->shown) Show(ref_[1]);
    return refused_ ? Status::Refused : error_ ? Status::Error : Status::Ok;
}

void Decoder::Forget()
{
    inBytes_ = 0;
    unitStart_ = SIZE_MAX;
    scanPos_ = 0;
    in_.assign(kPad, 0);
    marks_.clear();
    havePicture_ = pictureStarted_ = false;
    lastFieldStructure_ = 0;
    cur_ = ref_[0] = ref_[1] = nullptr;
    for (auto &f : pool_)
        if (f) f->shown = true;
    haveLastPts_ = false;
}

Status Decoder::Units(bool final)
{
    const uint8_t *p = in_.data();
    size_t n = inBytes_;
    size_t q = std::max(scanPos_, unitStart_ == SIZE_MAX ? size_t(0) : unitStart_ + 4);
    while (!refused_) {
        // Next start code prefix at q or later, with its code byte present.
        bool found = false;
        while (q + 3 < n) {
            if (p[q + 2] > 1)
                q += 3;
            else if (p[q + 2] == 0)
                ++q;
            else if (p[q] == 0 && p[q + 1] == 0) {
                found = true;
                break;
            } else
                q += 3;
        }
        if (!found) break;
        if (unitStart_ != SIZE_MAX && !Unit(p + unitStart_, q - unitStart_, unitStart_))
            error_ = true;
        unitStart_ = q;
        q += 4;
    }
    scanPos_ = q;
    // A unit without end that outgrows any picture's data is damage: it is dropped.
    if (unitStart_ != SIZE_MAX && n - unitStart_ > kMaxUnit) {
        unitStart_ = SIZE_MAX;
        error_ = true;
    }
    if (final && !refused_ && unitStart_ != SIZE_MAX) {
        if (!Unit(p + unitStart_, n - unitStart_, unitStart_)) error_ = true;
        unitStart_ = SIZE_MAX;
        scanPos_ = n;
    }
    // Drop consumed bytes (keep three that may begin a start code).
    size_t keep = unitStart_ != SIZE_MAX ? unitStart_ : (n > 3 ? n - 3 : 0);
    if (final && unitStart_ == SIZE_MAX) keep = n;
    if (keep > 0) {
        memmove(in_.data(), in_.data() + keep, n - keep + kPad);
        inBytes_ = n - keep;
        if (unitStart_ != SIZE_MAX) unitStart_ -= keep;
        scanPos_ = scanPos_ > keep ? scanPos_ - keep : 0;
        for (PtsMark &m : marks_) m.offset = m.offset > keep ? m.offset - keep : 0;
    }
    return refused_ ? Status::Refused : error_ ? Status::Error : Status::Ok;
}

bool Decoder::Unit(const uint8_t *p, size_t bytes, size_t offset)
{
    if (bytes < 4) return true;
    uint8_t code = p[3];
    auto endPicture = [&] {
        if (pictureStarted_) {
            pictureStarted_ = false;
            if (structure_ == 3 || secondField_) {
                lastFieldStructure_ = 0;
                FinishFrame();
            } else {
                lastFieldStructure_ = structure_;
                lastFieldType_ = type_;
            }
        }
    };
    if (code >= 0x01 && code <= 0xAF) {
        if (!havePicture_ || skipPicture_) return true;
        if (!pictureStarted_ && !StartPicture()) return !skipPicture_ ? false : true;
        if (skipPicture_) return true;
        return Slice(p, bytes, code - 1);
    }
    switch (code) {
    case 0x00: endPicture(); return PictureHeader(p, bytes, offset);
    case 0xB3:
        endPicture();
        havePicture_ = false;
        return SequenceHeader(p, bytes);
    case 0xB5: return Extension(p, bytes);
    case 0xB7:
        endPicture();
        havePicture_ = false;
        return true;
    case 0xB8:
        endPicture();
        havePicture_ = false;
        if (bytes >= 8) brokenLink_ = (p[7] >> 5) & 1;
        return true;
    default: return true;
    }
}

bool Decoder::SequenceHeader(const uint8_t *p, size_t bytes)
{
    if (bytes < 12) return false;
    int w = (p[4] << 4) | (p[5] >> 4);
    int h = ((p[5] & 15) << 8) | p[6];
    int frc = p[7] & 15;
    // Taller pictures carry a slice row extension that is not decoded.
    if (!w || !h || h > 2800) {
        haveSequence_ = false;
        return false;
    }
    Bits b{p, 11 * 8 + 6, bytes * 8};  // load_intra_quantiser_matrix, after the constrained flag
    uint8_t intra[64], nonIntra[64];
    memcpy(intra, kDefaultIntra, 64);
    memset(nonIntra, 16, 64);
    // Each matrix is read only when all its bits are there.
    if (b.Get(1)) {
        if (b.pos + 512 + 1 > b.end) return false;
        for (int i = 0; i < 64; ++i) intra[kZigzag[i]] = uint8_t(b.Get(8));
    }
    if (b.Get(1)) {
        if (b.pos + 512 > b.end) return false;
        for (int i = 0; i < 64; ++i) nonIntra[kZigzag[i]] = uint8_t(b.Get(8));
    }
    if (b.Over()) return false;
    for (int i = 0; i < 64; ++i)
        if (!intra[i] || !nonIntra[i]) return false;
    memcpy(intraQ_, intra, 64);
    memcpy(nonIntraQ_, nonIntra, 64);
    mulScale_ = -1;
    width_ = w;
    height_ = h;
    frameRateCode_ = frc;
    mpeg2_ = false;
    progressiveSequence_ = true;
    haveSequence_ = true;
    return true;
}

bool Decoder::Extension(const uint8_t *p, size_t bytes)
{
    if (bytes < 5) return true;
    int id = p[4] >> 4;
    if (id == 1) {
        if (bytes < 10) return false;
        int hExt = ((p[5] & 1) << 1) | (p[6] >> 7);
        int vExt = (p[6] >> 5) & 3;
        // 4:2:0 only, sizes below 4096 only: pictures of another sequence are not decoded.
        if (((p[5] >> 1) & 3) != 1 || hExt || vExt) {
            haveSequence_ = false;
            return false;
        }
        mpeg2_ = true;
        progressiveSequence_ = (p[5] >> 3) & 1;
    } else if (id == 8) {
        if (bytes < 9) return false;
        fCode_[0][0] = p[4] & 15;
        fCode_[0][1] = p[5] >> 4;
        fCode_[1][0] = p[5] & 15;
        fCode_[1][1] = p[6] >> 4;
        dcPrecision_ = (p[6] >> 2) & 3;
        structure_ = p[6] & 3;
        topFirst_ = p[7] >> 7;
        framePredFrameDct_ = (p[7] >> 6) & 1;
        concealment_ = (p[7] >> 5) & 1;
        qScaleType_ = (p[7] >> 4) & 1;
        intraVlc_ = (p[7] >> 3) & 1;
        alternateScan_ = (p[7] >> 2) & 1;
        progressiveFrame_ = p[8] >> 7;
        if (structure_ == 0) return false;
    } else if (id == 3) {
        Bits b{p, 36, bytes * 8};
        uint8_t m[64];
        for (uint8_t *target : {intraQ_, nonIntraQ_}) {
            if (b.pos + 1 > b.end) return false;
            if (!b.Get(1)) continue;
            if (b.pos + 512 > b.end) return false;
            bool zero = false;
            for (int i = 0; i < 64; ++i) {
                m[kZigzag[i]] = uint8_t(b.Get(8));
                zero |= !m[kZigzag[i]];
            }
            if (zero) return false;
            memcpy(target, m, 64);
            mulScale_ = -1;
        }
    }
    return true;
}

bool Decoder::PictureHeader(const uint8_t *p, size_t bytes, size_t offset)
{
    havePicture_ = false;
    skipPicture_ = false;
    // Time stamps of the pieces up to this start code: the latest one belongs to it.
    picHasPts_ = false;
    size_t used = 0;
    while (used < marks_.size() && marks_[used].offset <= offset) {
        picHasPts_ = true;
        picPts_ = marks_[used].pts;
        ++used;
    }
    marks_.erase(marks_.begin(), marks_.begin() + long(used));
    if (bytes < 8 || !haveSequence_) return bytes >= 8;
    Bits b{p, 32, bytes * 8};
    b.Get(10);
    type_ = int(b.Get(3));
    b.Get(16);
    fullPel_[0] = fullPel_[1] = false;
    if (type_ == 2 || type_ == 3) {
        fullPel_[0] = b.Get(1);
        fCode_[0][0] = fCode_[0][1] = int(b.Get(3));
    }
    if (type_ == 3) {
        fullPel_[1] = b.Get(1);
        fCode_[1][0] = fCode_[1][1] = int(b.Get(3));
    }
    // MPEG-2 fields come from the picture coding extension that follows.
    dcPrecision_ = 0;
    structure_ = 3;
    topFirst_ = true;
    framePredFrameDct_ = true;
    concealment_ = qScaleType_ = intraVlc_ = alternateScan_ = false;
    progressiveFrame_ = true;
    havePicture_ = true;
    if (type_ < 1 || type_ > 3) skipPicture_ = true;  // D pictures and reserved types are not shown
    return true;
}

bool Decoder::Allocate()
{
    int mbw = (width_ + 15) / 16;
    int mbh = progressiveSequence_ ? (height_ + 15) / 16 : 2 * ((height_ + 31) / 32);
    if (mbw == mbWidth_ && mbh == mbHeight_ && pool_[0]) return true;
    if (ref_[1] && !ref_[1]->shown) Show(ref_[1]);
    cur_ = ref_[0] = ref_[1] = nullptr;
    mbWidth_ = mbw;
    mbHeight_ = mbh;
    size_t luma = size_t(mbw) * 16 * size_t(mbh) * 16;
    for (auto &f : pool_) {
        f.reset(new Frame);
        f->mem.assign(luma + luma / 2, 0x80);
        f->plane[0] = f->mem.data();
        f->plane[1] = f->plane[0] + luma;
        f->plane[2] = f->plane[1] + luma / 4;
        f->stride[0] = mbw * 16;
        f->stride[1] = f->stride[2] = mbw * 8;
        f->shown = true;
    }
    return true;
}

Frame *Decoder::FreeFrame()
{
    for (auto &f : pool_)
        if (f.get() != ref_[0] && f.get() != ref_[1] && f.get() != cur_ && f->shown) return f.get();
    for (auto &f : pool_)
        if (f.get() != ref_[0] && f.get() != ref_[1] && f.get() != cur_) return f.get();
    return nullptr;
}

bool Decoder::StartPicture()
{
    if (!Allocate()) return false;
    bool field = structure_ != 3;
    if (field && lastFieldStructure_ && structure_ != lastFieldStructure_ && cur_) {
        // Second field of the open frame.
        secondField_ = true;
        lastFieldStructure_ = 0;
    } else {
        if (cur_) {  // a first field whose pair never came
            lastFieldStructure_ = 0;
            FinishFrame();
        }
        secondField_ = false;
        if ((type_ == 3 && (!ref_[0] || !ref_[1] || brokenLink_)) || (type_ == 2 && !ref_[1])) {
            skipPicture_ = true;  // references missing (start of stream, after a seek)
            lastFieldStructure_ = 0;
            return true;
        }
        if (type_ != 3) brokenLink_ = false;
        cur_ = FreeFrame();
        if (!cur_) return false;
        cur_->type = type_;
        cur_->width = width_;
        cur_->height = height_;
        cur_->progressive = progressiveFrame_;
        cur_->topFirst = field ? structure_ == 1 : topFirst_;
        cur_->hasPts = picHasPts_;
        cur_->pts = picPts_;
        cur_->shown = false;
    }
    pictureStarted_ = true;
    return true;
}

void Decoder::FinishFrame()
{
    Frame *f = cur_;
    cur_ = nullptr;
    if (!f) return;
    if (f->type == 3) {
        Show(f);
        return;
    }
    if (ref_[1] && !ref_[1]->shown) Show(ref_[1]);
    ref_[0] = ref_[1];
    ref_[1] = f;
}

bool Decoder::Show(Frame *f)
{
    if (f->hasPts) {
        lastPts_ = f->pts;
    } else if (haveLastPts_) {
        lastPts_ += kFrameTicks[frameRateCode_];
        f->pts = lastPts_;
    } else {
        lastPts_ = 0;
        f->pts = 0;
    }
    f->hasPts = true;
    haveLastPts_ = true;
    f->shown = true;
    if (refused_) return false;
    if (!out_(*f)) refused_ = true;
    return !refused_;
}

bool Decoder::MotionVector(Bits &b, int r, int s, int *dmv)
{
    const Tables &t = *tables_;
    // Field vectors in a frame picture (field and dual-prime motion): vertical in field lines,
    // predicted from and kept as frame lines.
    bool fieldInFrame = structure_ == 3 && (motionType_ == 1 || motionType_ == 3);
    for (int c = 0; c < 2; ++c) {
        int code = b.Read(t.motion);
        if (code < 0) return false;
        if (code && b.Get(1)) code = -code;
        int fc = fCode_[s][c];
        if (fc < 1 || fc > 9) return false;
        int rSize = fc - 1;
        int f = 1 << rSize;
        int delta = code;
        if (f != 1 && code != 0) {
            int residual = int(b.Get(rSize));
            int mag = (abs(code) - 1) * f + residual + 1;
            delta = code < 0 ? -mag : mag;
        }
        int pred = pmv_[r][s][c];
        if (fieldInFrame && c == 1) pred >>= 1;
        int v = pred + delta;
        if (v > 16 * f - 1)
            v -= 32 * f;
        else if (v < -16 * f)
            v += 32 * f;
        pmv_[r][s][c] = fieldInFrame && c == 1 ? v * 2 : v;
        mv_[r][s][c] = fullPel_[s] && !mpeg2_ ? v * 2 : v;
        if (dmv) dmv[c] = !b.Get(1) ? 0 : b.Get(1) ? -1 : 1;
    }
    return true;
}

// The vector scaled by the distance between the fields (in half field lines: m / 2), rounded
// away from zero for positive vectors, plus the differential; vertically one line more or less
// for the half-line offset between fields of opposite parity.
void Decoder::DualPrimeVectors(const int *dmv)
{
    const int mx = mv_[0][0][0], my = mv_[0][0][1];
    auto scaled = [](int v, int m) { return (v * m + (v > 0 ? 1 : 0)) >> 1; };
    if (structure_ == 3) {
        int m = topFirst_ ? 1 : 3;
        dualMv_[0][0] = scaled(mx, m) + dmv[0];
        dualMv_[0][1] = scaled(my, m) + dmv[1] - 1;
        dualMv_[1][0] = scaled(mx, 4 - m) + dmv[0];
        dualMv_[1][1] = scaled(my, 4 - m) + dmv[1] + 1;
    } else {
        dualMv_[0][0] = scaled(mx, 1) + dmv[0];
        dualMv_[0][1] = scaled(my, 1) + dmv[1] + (structure_ == 1 ? -1 : 1);
    }
}

// Prediction of direction s (0 forward, 1 backward) into the current macroblock.
void Decoder::Predict(int mbx, int mby, int s, bool average)
{
    Frame *ref = type_ == 3 && s == 0 ? ref_[0] : ref_[1];
    Frame *dst = cur_;
    int lumaH = mbHeight_ * 16;
    auto region = [&](Frame *src, int srcField, int dstField, int y, int h, const int *mv,
                      bool avg) {
        // y: first luma line of the region in the destination's frame or field lines.
        for (int c = 0; c < 3; ++c) {
            int shift = c ? 1 : 0;
            int stride = dst->stride[c];
            int pitch = srcField >= 0 ? stride * 2 : stride;
            int ph = (srcField >= 0 ? lumaH / 2 : lumaH) >> shift;
            int pw = (mbWidth_ * 16) >> shift;
            const uint8_t *plane = src->plane[c] + (srcField > 0 ? stride : 0);
            int dpitch = dstField >= 0 ? stride * 2 : stride;
            uint8_t *d = dst->plane[c] + (dstField > 0 ? stride : 0) + (y >> shift) * dpitch +
                         ((mbx * 16) >> shift);
            int vx = c ? mv[0] / 2 : mv[0];
            int vy = c ? mv[1] / 2 : mv[1];
            McPlane(d, dpitch, plane, pitch, pw, ph, ((mbx * 16) >> shift) + (vx >> 1),
                    (y >> shift) + (vy >> 1), vx & 1, vy & 1, 16 >> shift, h >> shift, avg);
        }
    };
    int parity = structure_ == 2 ? 1 : 0;
    if (motionType_ == 3) {
        // Dual prime (forward, P pictures): each field the average of the predictions from the
        // reference fields of both parities.
        if (structure_ == 3) {
            for (int f = 0; f < 2; ++f) region(ref, f, f, mby * 8, 8, mv_[0][0], false);
            for (int f = 0; f < 2; ++f) region(ref, 1 - f, f, mby * 8, 8, dualMv_[f], true);
        } else {
            // The field of the other parity is this frame's first field when this is the second.
            Frame *other = secondField_ ? cur_ : ref;
            region(ref, parity, parity, mby * 16, 16, mv_[0][0], false);
            region(other, 1 - parity, parity, mby * 16, 16, dualMv_[0], true);
        }
        return;
    }
    if (structure_ == 3) {
        if (motionType_ == 2 || !mpeg2_) {
            region(ref, -1, -1, mby * 16, 16, mv_[0][s], average);
        } else {
            for (int r = 0; r < 2; ++r)
                region(ref, fieldSelect_[r][s], r, mby * 8, 8, mv_[r][s], average);
        }
        return;
    }
    int parts = motionType_ == 2 ? 2 : 1;
    for (int r = 0; r < parts; ++r) {
        int sel = fieldSelect_[r][s];
        Frame *src = ref;
        if (type_ == 2 && secondField_ && sel != parity)
            src = cur_;  // the first field of this frame
        if (!src) src = cur_;
        region(src, sel, parity, mby * 16 + r * 8, parts == 2 ? 8 : 16, mv_[r][s], average);
    }
}

void Decoder::PredictMb(int mbx, int mby)
{
    bool average = false;
    if (mbFlags_ & kMbForward) {
        Predict(mbx, mby, 0, false);
        average = true;
    }
    if (mbFlags_ & kMbBackward) Predict(mbx, mby, 1, average);
}

void Decoder::SetQuant(int scale)
{
    qScale_ = scale;
    if (scale == mulScale_) return;
    for (int i = 0; i < 64; ++i) {
        mulIntra_[i] = uint16_t(scale * intraQ_[i]);
        mulInter_[i] = uint16_t(scale * nonIntraQ_[i]);
    }
    mulScale_ = scale;
}

bool Decoder::Block(Bits &b, int index, bool intra, int16_t *blk)
{
    const Tables &t = *tables_;
    const uint8_t *scan = alternateScan_ ? kAlternate : kZigzag;
    const uint16_t *mul;
    const DctVlc::Entry *table;
    int n = 0;
    int sum = 0;
    int ac = 0;
    if (intra) {
        int cc = index < 4 ? 0 : index - 3;
        int size = b.Read(cc ? t.dcChroma : t.dcLuma);
        if (size < 0) return false;
        int diff = 0;
        if (size) {
            int bits = int(b.Get(size));
            diff = bits < (1 << (size - 1)) ? bits - (1 << size) + 1 : bits;
        }
        dcPred_[cc] += diff;
        blk[0] = int16_t(dcPred_[cc] * (8 >> dcPrecision_));
        sum = blk[0];
        n = 1;
        mul = mulIntra_;
        table = t.dct[mpeg2_ && intraVlc_ ? 1 : 0].table.data();
    } else {
        mul = mulInter_;
        table = t.dct[0].table.data();
        if (b.Show(1)) {  // first coefficient: "1s" is run 0, level 1
            b.Get(1);
            int level = b.Get(1) ? -1 : 1;
            int v = ((2 * level + (level < 0 ? -1 : 1)) * mul[0]) / 32;
            if (!mpeg2_ && !(v & 1)) v -= v > 0 ? 1 : v < 0 ? -1 : 0;
            blk[0] = int16_t(v);
            sum = v;
            n = 1;
        }
    }
    bool ok;
    if (mpeg2_)
        ok = intra ? Coefficients<true, true>(b.p, b.pos, b.end, table, scan, mul, blk, n, sum, ac)
                   : Coefficients<true, false>(b.p, b.pos, b.end, table, scan, mul, blk, n, sum, ac);
    else
        ok = intra ? Coefficients<false, true>(b.p, b.pos, b.end, table, scan, mul, blk, n, sum, ac)
                   : Coefficients<false, false>(b.p, b.pos, b.end, table, scan, mul, blk, n, sum, ac);
    if (!ok) return false;
    if (mpeg2_ && !(sum & 1)) {
        blk[63] ^= 1;
        ac = 1;
    }
    dcOnly_[index] = !ac;
    return true;
}

void Decoder::PutBlocks(int mbx, int mby, int cbp, bool intra)
{
    Frame *f = cur_;
    bool fieldPic = structure_ != 3;
    int parity = structure_ == 2 ? 1 : 0;
    for (int i = 0; i < 6; ++i) {
        if (!(cbp & (32 >> i))) continue;
        int16_t *blk = blocks_[i];
        int c = i < 4 ? 0 : i - 3;
        int stride = f->stride[c];
        uint8_t *d;
        int pitch;
        if (c == 0) {
            int bx = mbx * 16 + (i & 1) * 8;
            if (fieldPic) {
                pitch = stride * 2;
                d = f->plane[0] + parity * stride + (mby * 16 + (i >> 1) * 8) * pitch + bx;
            } else if (dctType_) {
                pitch = stride * 2;
                d = f->plane[0] + (mby * 16 + (i >> 1)) * stride + bx;
            } else {
                pitch = stride;
                d = f->plane[0] + (mby * 16 + (i >> 1) * 8) * stride + bx;
            }
        } else {
            if (fieldPic) {
                pitch = stride * 2;
                d = f->plane[c] + parity * stride + mby * 8 * pitch + mbx * 8;
            } else {
                pitch = stride;
                d = f->plane[c] + mby * 8 * stride + mbx * 8;
            }
        }
        if (dcOnly_[i]) {
            // Only the DC coefficient: a flat block.
            int v = (blk[0] + 4) >> 3;
            blk[0] = 0;
            FlatPut(v < -256 ? -256 : v > 255 ? 255 : v, d, pitch, intra);
        } else {
            IdctPut(blk, d, pitch, intra);
        }
    }
}

bool Decoder::Slice(const uint8_t *p, size_t bytes, int row)
{
    const Tables &t = *tables_;
    int rows = structure_ == 3 ? mbHeight_ : mbHeight_ / 2;
    if (row >= rows) return false;
    Bits b{p, 32, bytes * 8};
    auto setQuant = [&](int code) {
        SetQuant(mpeg2_ && qScaleType_ ? kNonLinearQuant[code] : code * 2);
    };
    setQuant(int(b.Get(5)));
    while (b.Get(1)) {
        b.Get(8);
        if (b.Over()) return false;
    }
    int dcReset = 1 << (7 + dcPrecision_);
    auto resetDc = [&] { dcPred_[0] = dcPred_[1] = dcPred_[2] = dcReset; };
    resetDc();
    memset(pmv_, 0, sizeof pmv_);
    memset(mv_, 0, sizeof mv_);
    int parity = structure_ == 2 ? 1 : 0;
    int total = rows * mbWidth_;
    int addr = row * mbWidth_ - 1;
    bool first = true;
    lastFlags_ = 0;
    const Vlc &typeTable = t.mbType[type_ - 1];
    for (;;) {
        int inc = 0;
        for (;;) {
            int v = b.Read(t.mbAddr);
            if (v < 0 || b.Over()) return false;
            if (v == 34)
                inc += 33;
            else if (v != 35) {
                inc += v;
                break;
            }
        }
        if (first) {
            addr += inc;
            first = false;
        } else {
            // Skipped macroblocks.
            for (int k = 1; k < inc; ++k) {
                ++addr;
                if (addr >= total) return false;
                int mbx = addr % mbWidth_, mby = addr / mbWidth_;
                resetDc();
                if (type_ == 2) {
                    memset(pmv_, 0, sizeof pmv_);
                    memset(mv_, 0, sizeof mv_);
                    mbFlags_ = kMbForward;
                    motionType_ = structure_ == 3 ? 2 : 1;
                    fieldSelect_[0][0] = parity;
                } else if (type_ == 3) {
                    if (lastFlags_ & kMbIntra || !(lastFlags_ & (kMbForward | kMbBackward)))
                        return false;
                    mbFlags_ = lastFlags_;
                    motionType_ = lastMotionType_;
                } else {
                    return false;
                }
                PredictMb(mbx, mby);
            }
            ++addr;
        }
        if (addr >= total) return false;
        int mbx = addr % mbWidth_, mby = addr / mbWidth_;
        int flags = b.Read(typeTable);
        if (flags < 0) return false;
        motionType_ = 0;
        if (flags & (kMbForward | kMbBackward)) {
            if (!mpeg2_)
                motionType_ = 2;
            else if (structure_ == 3)
                motionType_ = framePredFrameDct_ ? 2 : int(b.Get(2));
            else
                motionType_ = int(b.Get(2));
            // Reserved; dual prime is for forward prediction of P pictures only.
            if (motionType_ == 0 || (motionType_ == 3 && type_ != 2)) return false;
        } else if ((flags & kMbIntra) && concealment_) {
            motionType_ = structure_ == 3 ? 2 : 1;
        }
        dctType_ = false;
        if (mpeg2_ && structure_ == 3 && !framePredFrameDct_ && (flags & (kMbIntra | kMbPattern)))
            dctType_ = b.Get(1);
        if (flags & kMbQuant) {
            int code = int(b.Get(5));
            if (!code) return false;
            setQuant(code);
        }
        bool intra = flags & kMbIntra;
        if (!intra) resetDc();
        auto vectors = [&](int s) {
            if (!mpeg2_) return MotionVector(b, 0, s);
            if (motionType_ == 3) {
                int dmv[2];
                if (!MotionVector(b, 0, s, dmv)) return false;
                for (int c = 0; c < 2; ++c) pmv_[1][s][c] = pmv_[0][s][c];
                DualPrimeVectors(dmv);
                return true;
            }
            if (structure_ == 3 && motionType_ == 2) {
                if (!MotionVector(b, 0, s)) return false;
                for (int c = 0; c < 2; ++c) pmv_[1][s][c] = pmv_[0][s][c];
                return true;
            }
            if (structure_ != 3 && motionType_ == 1) {
                fieldSelect_[0][s] = int(b.Get(1));
                if (!MotionVector(b, 0, s)) return false;
                for (int c = 0; c < 2; ++c) pmv_[1][s][c] = pmv_[0][s][c];
                return true;
            }
            for (int r = 0; r < 2; ++r) {
                fieldSelect_[r][s] = int(b.Get(1));
                if (!MotionVector(b, r, s)) return false;
            }
            return true;
        };
        if ((flags & kMbForward) || (intra && concealment_)) {
            if (!vectors(0)) return false;
        }
        if ((flags & kMbBackward) && !vectors(1)) return false;
        if (intra && concealment_) b.Get(1);
        if (intra && !concealment_) memset(pmv_, 0, sizeof pmv_);
        int cbp = 0;
        if (intra) {
            cbp = 63;
        } else if (flags & kMbPattern) {
            cbp = b.Read(t.cbp);
            if (cbp < 0) return false;
        }
        if (type_ == 2 && !intra && !(flags & kMbForward)) {
            // No motion compensation: zero vector from the same-parity field or the frame.
            memset(pmv_, 0, sizeof pmv_);
            memset(mv_, 0, sizeof mv_);
            flags |= kMbForward;
            motionType_ = structure_ == 3 ? 2 : 1;
            fieldSelect_[0][0] = parity;
        }
        for (int i = 0; i < 6; ++i)
            if (cbp & (32 >> i)) {
                if (!Block(b, i, intra, blocks_[i])) {
                    for (auto &blk : blocks_) memset(blk, 0, sizeof blk);
                    return false;
                }
            }
        mbFlags_ = flags;
        if (!intra) PredictMb(mbx, mby);
        PutBlocks(mbx, mby, cbp, intra);
        lastFlags_ = flags;
        lastMotionType_ = motionType_;
        if (b.Over()) return false;
        if (b.Show(23) == 0 || b.pos >= b.end) break;
    }
    return true;
}

}  // namespace vimbrel
