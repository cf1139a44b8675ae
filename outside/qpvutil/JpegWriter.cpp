/*
 * Turns rows of RGB bytes into a complete baseline JPEG held in one string. EncodeJpeg scales the
 * quantisation tables, writes the header segments, then walks the picture in 8x8 tiles and passes
 * the Y, Cb and Cr samples of each tile to EncodeBlock. That function transforms, quantises and
 * Huffman-codes a block through BitOut, which appends to the same string as the headers. The
 * headers must therefore be complete before the first coded bit, and the bits flushed before the
 * end marker. File and coder take their tables from the same arrays, which keeps a decoder in
 * step.
 */
#include "JpegWriter.h"
#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Annex K.1 quantisation tables (luminance, chrominance), natural order.
const uint8_t kLumaQ[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                            14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                            18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                            49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
const uint8_t kChromaQ[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                              24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                              99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                              99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
// Maps scan position to natural index (row * 8 + column): position 2 gives 8, the first
// coefficient of the second row. Coefficients and the stored quantisation tables both go through
// it and must keep the same order.
const uint8_t kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                             12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                             35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                             58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
// Annex K.3 Huffman tables: code counts per length 1..16, then the values.
const uint8_t kDcLumaBits[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
const uint8_t kDcLumaVals[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
const uint8_t kDcChromaBits[16] = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
const uint8_t kDcChromaVals[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
// The counts add up to the length of the value array, here 162, because the Huffman constructor
// reads exactly that many values.
const uint8_t kAcLumaBits[16] = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
const uint8_t kAcLumaVals[162] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61,
    0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52,
    0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25,
    0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45,
    0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64,
    0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99,
    0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6,
    0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3,
    0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8,
    0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};
const uint8_t kAcChromaBits[16] = {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77};
const uint8_t kAcChromaVals[162] = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61,
    0x71, 0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33,
    0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18,
    0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44,
    0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63,
    0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
    0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97,
    0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4,
    0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca,
    0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7,
    0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

// Both arrays are indexed by symbol, not by code. A symbol absent from the table keeps size 0.
struct Huffman {
    uint16_t code[256] = {};
    uint8_t size[256] = {};
    Huffman(const uint8_t bits[16], const uint8_t *vals)
    {
        uint16_t c = 0;
        int k = 0;
        // Codes of one length are consecutive, and the counter doubles when the length grows. For
        // kDcLumaBits, symbol 0 gets 00, symbols 1 to 5 get 010 to 110, and symbol 6 gets 1110.
        for (int len = 1; len <= 16; ++len) {
            for (int i = 0; i < bits[len - 1]; ++i, ++k) {
                code[vals[k]] = c++;
                size[vals[k]] = uint8_t(len);
            }
            c <<= 1;
        }
    }
};

class BitOut {
public:
    explicit BitOut(std::string &out) : out_(out) {}
    // Writes the low bits of value, highest first; higher bits are ignored, and a count of 0
    // writes nothing.
    void Put(uint32_t value, int bits)
    {
        for (int i = bits - 1; i >= 0; --i) {
            acc_ = uint8_t((acc_ << 1) | ((value >> i) & 1));
            if (++used_ == 8) {
                out_.push_back(char(acc_));
                if (acc_ == 0xFF) out_.push_back(0);  // byte stuffing
                acc_ = 0;
                used_ = 0;
            }
        }
    }
    // Pads the last byte with 1 bits, so a pending 101 becomes 10111111. Nothing is added when the
    // output already ends on a whole byte.
    void Flush()
    {
        while (used_) Put(1, 1);
    }

private:
    std::string &out_;
    uint8_t acc_ = 0;
    int used_ = 0;
};

void Marker(std::string &o, uint8_t m)
{
    o += char(0xFF), o += char(m);
}
// JPEG stores 16-bit numbers high byte first.
void Word(std::string &o, int v)
{
    o += char(v >> 8), o += char(v & 0xFF);
}

// Number of bits needed for the magnitude: 0 gives 0, and both 5 and -5 give 3.
int Category(int v)
{
    v = std::abs(v);
    int n = 0;
    while (v) {
        ++n;
        v >>= 1;
    }
    return n;
}

// prevDc carries the DC value from one block to the next, so the caller keeps a separate one for
// each colour component and passes blocks in scan order.
void EncodeBlock(BitOut &bits, const float block[64], const float q[64], int &prevDc,
                 const Huffman &dc, const Huffman &ac)
{
    // Forward DCT by its definition (8x8, separable), then quantisation.
    float tmp[64], coef[64];
    // The scale factors are folded into the cosines, so the two passes together give the standard
    // DCT scale: a flat block of 100 yields a DC coefficient of 800.
    static float cosTable[8][8];
    static bool ready = false;
    if (!ready) {
        for (int x = 0; x < 8; ++x)
            for (int u = 0; u < 8; ++u)
                cosTable[x][u] = float(std::cos((2 * x + 1) * u * 3.14159265358979323846 / 16) *
                                       (u ? 0.5 : 0.5 / std::sqrt(2.0)));
        ready = true;
    }
    // Rows first: tmp holds horizontal frequency u for each row y. The second pass then runs down
    // the columns.
    for (int y = 0; y < 8; ++y)
        for (int u = 0; u < 8; ++u) {
            float s = 0;
            for (int x = 0; x < 8; ++x) s += block[y * 8 + x] * cosTable[x][u];
            tmp[y * 8 + u] = s;
        }
    for (int u = 0; u < 8; ++u)
        for (int v = 0; v < 8; ++v) {
            float s = 0;
            for (int y = 0; y < 8; ++y) s += tmp[y * 8 + u] * cosTable[y][v];
            coef[v * 8 + u] = s;
        }
    int z[64];
    for (int i = 0; i < 64; ++i) z[i] = int(std::lround(coef[kZigzag[i]] / q[kZigzag[i]]));
    // Only the difference from the component's previous DC value is coded, and prevDc takes the
    // quantised value because that is what a decoder has.
    int diff = z[0] - prevDc;
    prevDc = z[0];
    int cat = Category(diff);
    bits.Put(dc.code[cat], dc.size[cat]);
    // Negative values are offset so that their top bit is 0: with three bits, 5 is written as 101
    // and -5 as 010. A difference of 0 needs no extra bits.
    if (cat) bits.Put(uint32_t(diff < 0 ? diff + (1 << cat) - 1 : diff), cat);
    int run = 0;
    for (int i = 1; i < 64; ++i) {
        if (z[i] == 0) {
            ++run;
            continue;
        }
        // A symbol has four bits for the run, so each full sixteen zeros go out as 0xF0. A run of
        // 20 before the value 3 becomes 0xF0, then 0x42 (run 4, two bits).
        while (run > 15) {
            bits.Put(ac.code[0xF0], ac.size[0xF0]);
            run -= 16;
        }
        int c = Category(z[i]);
        int sym = (run << 4) | c;
        bits.Put(ac.code[sym], ac.size[sym]);
        bits.Put(uint32_t(z[i] < 0 ? z[i] + (1 << c) - 1 : z[i]), c);
        run = 0;
    }
    // Trailing zeros are replaced by the end-of-block symbol. It is left out when the last
    // coefficient is non-zero, since the block is then already full.
    if (run) bits.Put(ac.code[0], ac.size[0]);
}

// cls is 0 for DC and 1 for AC. The length counts its own two bytes, so a table of 12 values gives
// 31.
void HuffmanSegment(std::string &o, int cls, int id, const uint8_t bits[16], const uint8_t *vals,
                    int count)
{
    Marker(o, 0xC4);
    Word(o, 2 + 1 + 16 + count);
    o += char((cls << 4) | id);
    o.append(reinterpret_cast<const char *>(bits), 16);
    o.append(reinterpret_cast<const char *>(vals), size_t(count));
}

}  // namespace

// rgb must hold width * height * 3 bytes without padding between rows.
std::string EncodeJpeg(const uint8_t *rgb, int width, int height, int quality)
{
    quality = std::clamp(quality, 1, 100);
    // A percentage for the base tables: quality 50 gives 100, 75 gives 50 and 25 gives 200. At 75
    // the first luminance step, 16, becomes 8. Quality 100 gives 0, and the lower clamp below then
    // makes each step 1, which also avoids dividing by zero.
    int scale = quality < 50 ? 5000 / quality : 200 - quality * 2;
    uint8_t qt[2][64];
    for (int i = 0; i < 64; ++i) {
        qt[0][i] = uint8_t(std::clamp((kLumaQ[i] * scale + 50) / 100, 1, 255));
        qt[1][i] = uint8_t(std::clamp((kChromaQ[i] * scale + 50) / 100, 1, 255));
    }
    std::string o;
    Marker(o, 0xD8);
    Marker(o, 0xE0);  // JFIF
    Word(o, 16);
    o.append("JFIF\0", 5);
    o += char(1), o += char(1), o += char(0);
    Word(o, 1), Word(o, 1);
    o += char(0), o += char(0);
    for (int t = 0; t < 2; ++t) {
        Marker(o, 0xDB);
        Word(o, 67);
        o += char(t);
        for (int i = 0; i < 64; ++i) o += char(qt[t][kZigzag[i]]);
    }
    Marker(o, 0xC0);  // baseline frame, three components, no subsampling
    Word(o, 17);
    o += char(8);
    Word(o, height), Word(o, width);
    o += char(3);
    for (int c = 0; c < 3; ++c) o += char(c + 1), o += char(0x11), o += char(c ? 1 : 0);
    HuffmanSegment(o, 0, 0, kDcLumaBits, kDcLumaVals, 12);
    HuffmanSegment(o, 1, 0, kAcLumaBits, kAcLumaVals, 162);
    HuffmanSegment(o, 0, 1, kDcChromaBits, kDcChromaVals, 12);
    HuffmanSegment(o, 1, 1, kAcChromaBits, kAcChromaVals, 162);
    Marker(o, 0xDA);
    Word(o, 12);
    o += char(3);
    // The high four bits choose the DC table and the low four the AC table, matching the ids given
    // to HuffmanSegment.
    for (int c = 0; c < 3; ++c) o += char(c + 1), o += char(c ? 0x11 : 0x00);
    o += char(0), o += char(63), o += char(0);

    Huffman dcL(kDcLumaBits, kDcLumaVals), acL(kAcLumaBits, kAcLumaVals);
    Huffman dcC(kDcChromaBits, kDcChromaVals), acC(kAcChromaBits, kAcChromaVals);
    float q[2][64];
    for (int i = 0; i < 64; ++i) q[0][i] = qt[0][i], q[1][i] = qt[1][i];
    BitOut bits(o);
    int prev[3] = {0, 0, 0};
    for (int by = 0; by < height; by += 8)
        for (int bx = 0; bx < width; bx += 8) {
            float blocks[3][64];
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x) {
                    // Tiles reaching past the right or bottom edge repeat the last column or row.
                    // At width 10 the second tile reads columns 8 and 9, then 9 six more times;
                    // the frame header keeps the true size.
                    int sx = std::min(bx + x, width - 1), sy = std::min(by + y, height - 1);
                    const uint8_t *p = rgb + (size_t(sy) * width + sx) * 3;
                    float r = p[0], g = p[1], b = p[2];
                    // Luminance is shifted to centre on zero. The chroma formulas are centred
                    // already, so white gives 127, 0, 0.
                    blocks[0][y * 8 + x] = 0.299f * r + 0.587f * g + 0.114f * b - 128;
                    blocks[1][y * 8 + x] = -0.168736f * r - 0.331264f * g + 0.5f * b;
                    blocks[2][y * 8 + x] = 0.5f * r - 0.418688f * g - 0.081312f * b;
                }
            // The order Y, Cb, Cr must match the component order in the scan header.
            EncodeBlock(bits, blocks[0], q[0], prev[0], dcL, acL);
            EncodeBlock(bits, blocks[1], q[1], prev[1], dcC, acC);
            EncodeBlock(bits, blocks[2], q[1], prev[2], dcC, acC);
        }
    bits.Flush();
    Marker(o, 0xD9);
    return o;
}
