/*
 * Checks the pixel converters on small surfaces whose right answers are known beforehand.
 * Hand-written buffers pin down byte order, row order, channel expansion and writes past the
 * picture width. The last test makes a round trip instead: it paints colour bars into a surface,
 * converts that to 24-bit rows and compares the middle of each bar with its colour. The tests
 * share no state, only the helper that reads one pixel back.
 */
#include "Overlay.h"
#include "PixelConvert.h"
#include <gtest/gtest.h>
#include <vector>

namespace {

struct Bgr {
    int b, g, r;
};

Bgr PixelAt(const std::vector<uint8_t> &rows, int stride, int x, int y)
{
    // Rows count in memory order, so y = 0 is the first row stored, which is the bottom row of a
    // bottom-up image. With stride 4, pixel (0, 1) starts at byte 4.
    const uint8_t *p = rows.data() + static_cast<size_t>(y) * stride + x * 3;
    return {p[0], p[1], p[2]};
}

} // namespace

TEST(PixelConvert, LumaRangeEndsAndYuvByteOrders)
{
    // Y0 = 16 (black) and Y1 = 235 (white), neutral chroma, in both byte orders.
    const uint8_t yuy2[4] = {16, 128, 235, 128};
    const uint8_t uyvy[4] = {128, 16, 128, 235};
    for (bool isYuy2 : {true, false}) {
        // Both start at 1, which is neither expected colour, so a pixel left unwritten fails the
        // checks.
        uint32_t first = 1, second = 1;
        YuvPairToRgb(isYuy2 ? yuy2 : uyvy, &first, &second, isYuy2);
        EXPECT_EQ(first, 0u) << "yuy2=" << isYuy2;
        EXPECT_EQ(second, 0xFFFFFFu) << "yuy2=" << isYuy2;
    }
    // Pure red in studio range (Y 81, U 90, V 240) comes out near full red, in 0x00BBGGRR.
    const uint8_t red[4] = {90, 81, 240, 81};
    uint32_t first = 0, second = 0;
    YuvPairToRgb(red, &first, &second, false);
    EXPECT_EQ(first, second);
    EXPECT_GE(first & 0xFF, 220u);
    EXPECT_LE(first >> 8 & 0xFF, 20u);
    EXPECT_LE(first >> 16 & 0xFF, 10u);
}

TEST(PixelConvert, Rgb16FieldsAndBottomUpRows)
{
    // 0x0821 has a 1 in every 565 field: five bits give 8 and six bits give 4. A full five-bit
    // field must reach 255, not the 248 that a plain shift by three leaves. 0x8421 sets the top
    // bit, which 555 must ignore.
    struct Case {
        uint16_t pixel;
        bool is565;
        Bgr expected;
    } cases[] = {
        {0xFFFF, true, {255, 255, 255}}, {0x0821, true, {8, 4, 8}},   {0xF800, true, {0, 0, 255}},
        {0x07E0, true, {0, 255, 0}},     {0x7FFF, false, {255, 255, 255}}, {0x8421, false, {8, 8, 8}},
        {0x7C00, false, {0, 0, 255}},
    };
    for (const Case &c : cases) {
        // Two rows: the pixel on top, zero below; the output is bottom-up.
        uint8_t source[4] = {static_cast<uint8_t>(c.pixel), static_cast<uint8_t>(c.pixel >> 8), 0, 0};
        std::vector<uint8_t> out(8, 0xAA);
        if (c.is565)
            ConvertRgb565Image(out.data(), 1, 2, 4, source, 2);
        else
            ConvertRgb555Image(out.data(), 1, 2, 4, source, 2);
        Bgr top = PixelAt(out, 4, 0, 1), bottom = PixelAt(out, 4, 0, 0);
        EXPECT_EQ(top.b, c.expected.b) << std::hex << c.pixel;
        EXPECT_EQ(top.g, c.expected.g) << std::hex << c.pixel;
        EXPECT_EQ(top.r, c.expected.r) << std::hex << c.pixel;
        EXPECT_EQ(bottom.b + bottom.g + bottom.r, 0) << std::hex << c.pixel;
        // Width 1 writes three bytes per row: the padding keeps its sentinel.
        EXPECT_EQ(out[3], 0xAA);
        EXPECT_EQ(out[7], 0xAA);
    }
}

TEST(PixelConvert, OddWidthYuvWritesTheLastPixelAlone)
{
    const uint8_t source[8] = {128, 235, 128, 235, 128, 16, 128, 16};  // UYVY: white, white, black, black
    // Three pixels fill bytes 0 to 8, so byte 9 is where a fourth pixel would begin.
    std::vector<uint8_t> out(12, 0xAA);
    ConvertYuvImage(out.data(), 3, 1, 12, source, 8, false);
    EXPECT_EQ(PixelAt(out, 12, 1, 0).g, 255);
    EXPECT_EQ(PixelAt(out, 12, 2, 0).g, 0);
    EXPECT_EQ(out[9], 0xAA) << "the fourth pixel was written";
}

TEST(ColourBars, WrittenInTheByteOrderOfTheSurface)
{
    const COLORREF bars[8] = {0xFFFFFF, 0x00FFFF, 0xFFFF00, 0x00FF00, 0xFF00FF, 0x0000FF, 0xFF0000, 0x000000};
    const int width = 160, height = 8, pitch = width * 2, stride = width * 3;
    for (DWORD fourCC : {MAKEFOURCC('Y', 'U', 'Y', '2'), MAKEFOURCC('U', 'Y', 'V', 'Y')}) {
        const bool yuy2 = fourCC == MAKEFOURCC('Y', 'U', 'Y', '2');
        std::vector<BYTE> surface(pitch * height, 0);
        PaintColourBars(surface.data(), pitch, width, height, kOverlayFormatYuv, fourCC);
        std::vector<uint8_t> rgb(stride * height);
        ConvertYuvImage(rgb.data(), width, height, stride, surface.data(), pitch, yuy2);
        // Each bar is 160 / 8 = 20 pixels wide, and sampling its middle, x = 70 for bar 3, keeps
        // clear of the edges.
        for (int i = 0; i < 8; ++i) {
            Bgr p = PixelAt(rgb, stride, i * 20 + 10, 4);
            // The YUV round trip is not exact; a tolerance of 40 still tells a channel at 0 from
            // one at 255.
            EXPECT_NEAR(p.r, GetRValue(bars[i]), 40) << "bar " << i << " yuy2=" << yuy2;
            EXPECT_NEAR(p.g, GetGValue(bars[i]), 40) << "bar " << i << " yuy2=" << yuy2;
            EXPECT_NEAR(p.b, GetBValue(bars[i]), 40) << "bar " << i << " yuy2=" << yuy2;
        }
    }
    // 16-bit surfaces get their own layout.
    for (DWORD format : {kOverlayFormatRgb565, kOverlayFormatRgb555}) {
        std::vector<BYTE> surface(pitch * height, 0);
        PaintColourBars(surface.data(), pitch, width, height, format, 0);
        std::vector<uint8_t> rgb(stride * height);
        if (format == kOverlayFormatRgb565)
            ConvertRgb565Image(rgb.data(), width, height, stride, surface.data(), pitch);
        else
            ConvertRgb555Image(rgb.data(), width, height, stride, surface.data(), pitch);
        for (int i = 0; i < 8; ++i) {
            Bgr p = PixelAt(rgb, stride, i * 20 + 10, 4);
            // Bar channels are 0 or 255, which five and six bits hold exactly, so no tolerance is
            // needed.
            EXPECT_EQ(p.r, GetRValue(bars[i])) << "bar " << i << " format " << std::hex << format;
            EXPECT_EQ(p.g, GetGValue(bars[i])) << "bar " << i << " format " << std::hex << format;
            EXPECT_EQ(p.b, GetBValue(bars[i])) << "bar " << i << " format " << std::hex << format;
        }
    }
}
