/*
 * Converts packed 4:2:2 and 16-bit surface pixels to 24-bit blue, green, red rows, turning the
 * image upside down on the way. Each pixel passes through an intermediate 0x00BBGGRR word, which
 * PutBgr splits into bytes. The YUV path works on pairs of pixels, while both 16-bit formats share
 * one row walk and differ only in the function that unpacks a pixel.
 */
#include "PixelConvert.h"

namespace {

// Studio range (16..235) to full range: 156180629 / 2^27 = 1.16363...
const int64_t kRangeScale = 156180629;

int Clamp255(int v)
{
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

// The ends meet the full range exactly: 16 scales to 18 and gives 0, 235 scales to 273 and gives
// 255. No clamp is needed in between.
int ScaleLuma(int y)
{
    if (y <= 15) return 0;
    if (y > 235) return 255;
    return static_cast<int>((y * kRangeScale) >> 27) - 18;
}

int ScaleChroma(int c)
{
    // (c - 128) * 1.1636 truncated towards zero, in the fixed point of the luma scale.
    int64_t d = c - 128;
    // Shifting the magnitude, not the signed value, gives the truncation towards zero: 90 is -38
    // from the centre, scales to -44 and gives 84, where shifting a negative number would give 83.
    // 240 reaches 258 and is clamped.
    int64_t magnitude = ((d < 0 ? -d : d) * 256 * kRangeScale) >> 35;
    return Clamp255(static_cast<int>(d < 0 ? -magnitude : magnitude) + 128);
}

// Expects luma already in full range. For y 76, u 84, v 240 the sums are red 230, green 12 and
// blue just below 0, packed as 0x00000CE6.
uint32_t PackRgb(int y, int u, int v)
{
    // The factors are exact binary fractions, so double arithmetic truncates exactly.
    int r = Clamp255(static_cast<int>(y + 1.375 * (v - 128)));
    int g = Clamp255(static_cast<int>(y - 0.34375 * (u - 128) - 0.703125 * (v - 128)));
    int b = Clamp255(static_cast<int>(y + 1.734375 * (u - 128)));
    return static_cast<uint32_t>(b) << 16 | static_cast<uint32_t>(g) << 8 |
           static_cast<uint32_t>(r);
}

void PutBgr(uint8_t *out, uint32_t rgb)
{
    out[0] = static_cast<uint8_t>(rgb >> 16);
    out[1] = static_cast<uint8_t>(rgb >> 8);
    out[2] = static_cast<uint8_t>(rgb);
}

uint32_t Expand5(unsigned c)
{
    // Maps 31 to exactly 255, which a plain shift by 3 would not; 16 gives 131.
    return c * 255 / 31;
}

// Shared row walk of the 16-bit formats; toRgb maps a pixel to 0x00BBGGRR.
template <typename ToRgb>
void ConvertRgb16Image(uint8_t *destination, int width, int height, int destinationStride,
                       const uint8_t *source, int sourceStride, ToRgb toRgb)
{
    for (int y = 0; y < height; ++y) {
        // The row number is widened before the multiplication so that large images do not overflow
        // int. Padding at the end of destination rows is left unwritten.
        const uint8_t *in = source + static_cast<intptr_t>(y) * sourceStride;
        uint8_t *out = destination + static_cast<intptr_t>(height - 1 - y) * destinationStride;
        for (int x = 0; x < width; ++x)
            PutBgr(out + x * 3, toRgb(static_cast<unsigned>(in[x * 2] | in[x * 2 + 1] << 8)));
    }
}

}  // namespace

void YuvPairToRgb(const uint8_t *m, uint32_t *first, uint32_t *second, bool yuy2)
{
    int y0, u, y1, v;
    if (yuy2) {
        y0 = m[0], u = m[1], y1 = m[2], v = m[3];
    } else {
        u = m[0], y0 = m[1], v = m[2], y1 = m[3];
    }
    int scaledU = ScaleChroma(u);
    *first = PackRgb(ScaleLuma(y0), scaledU, v);
    *second = PackRgb(ScaleLuma(y1), scaledU, v);
}

void ConvertYuvImage(uint8_t *destination, int width, int height, int destinationStride,
                     const uint8_t *source, int sourceStride, bool yuy2)
{
    for (int y = 0; y < height; ++y) {
        const uint8_t *in = source + static_cast<intptr_t>(y) * sourceStride;
        uint8_t *out = destination + static_cast<intptr_t>(height - 1 - y) * destinationStride;
        for (int x = 0; x < width; x += 2) {
            uint32_t first, second;
            YuvPairToRgb(in + x * 2, &first, &second, yuy2);
            PutBgr(out + x * 3, first);
            // With an odd width the last pair is still read whole but only its first pixel is
            // stored. A width of 5 therefore needs 12 source bytes per row.
            if (x + 1 < width) PutBgr(out + x * 3 + 3, second);
        }
    }
}

void ConvertRgb565Image(uint8_t *destination, int width, int height, int destinationStride,
                        const uint8_t *source, int sourceStride)
{
    ConvertRgb16Image(destination, width, height, destinationStride, source, sourceStride,
                      [](unsigned p) {
                          // Green has six bits and is scaled by 63 instead of 31. 0xF800, pure
                          // red, becomes 0x000000FF.
                          return Expand5(p & 0x1F) << 16 | ((p >> 5) & 0x3F) * 255 / 63 << 8 |
                                 Expand5(p >> 11 & 0x1F);
                      });
}

void ConvertRgb555Image(uint8_t *destination, int width, int height, int destinationStride,
                        const uint8_t *source, int sourceStride)
{
    ConvertRgb16Image(
        destination, width, height, destinationStride, source, sourceStride, [](unsigned p) {
            // Red sits one bit lower than in the 5-6-5 format: 0x7C00 becomes 0x000000FF.
            return Expand5(p & 0x1F) << 16 | Expand5(p >> 5 & 0x1F) << 8 | Expand5(p >> 10 & 0x1F);
        });
}
