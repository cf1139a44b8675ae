// CMemoryBitmap pixels and the drawing helpers.
#include "Drawing.h"
#include "MemoryBitmap.h"
#include <gtest/gtest.h>

namespace {
// A COLORREF holds red in its low byte, whereas Pixel returns red in the high one: kRed is
// 0x0000FF, but a red pixel reads 0xFF0000.
const COLORREF kRed = RGB(255, 0, 0), kGreen = RGB(0, 255, 0), kBlue = RGB(0, 0, 255), kKey = RGB(255, 0, 255);

// Paints a rectangle between BeginDraw and EndDraw, so the drawing is finished before a test looks
// at the pixels. Right and bottom are exclusive, as in every RECT filled by GDI: {0, 0, 1, 1} is
// one pixel.
void Fill(CMemoryBitmap &bm, const RECT &rc, COLORREF c)
{
    HDC dc = bm.BeginDraw(nullptr);
    FillRectColour(dc, rc, c);
    bm.EndDraw();
}
} // namespace

TEST(MemoryBitmap, PixelsAreRgbAndColoursConvert)
{
    CMemoryBitmap bm;
    ASSERT_TRUE(bm.CreateDib(nullptr, 8, 4, 32));
    Fill(bm, RECT{0, 0, 8, 4}, kRed);
    Fill(bm, RECT{0, 0, 1, 1}, kBlue); // top-left: rows run top-down
    EXPECT_EQ(0x0000FFu, bm.Pixel(0, 0));
    EXPECT_EQ(0xFF0000u, bm.Pixel(7, 3));
    // Both arguments are COLORREFs, while the stored pixels have red and blue the other way round,
    // so this works only if they are converted. The blue pixel must survive.
    bm.ReplaceColour(kRed, kGreen);
    EXPECT_EQ(0x00FF00u, bm.Pixel(7, 3));
    EXPECT_EQ(0x0000FFu, bm.Pixel(0, 0));

    CMemoryBitmap copy;
    // Taken after the replacement, so the copy has to show the blue corner and the green rest.
    ASSERT_TRUE(copy.CopyFrom(nullptr, bm));
    EXPECT_EQ(8, copy.Width());
    EXPECT_EQ(0x0000FFu, copy.Pixel(0, 0));
    EXPECT_EQ(0x00FF00u, copy.Pixel(5, 2));

    CMemoryBitmap part;
    ASSERT_TRUE(part.CreateDib(nullptr, 4, 4, 32));
    // Puts the 2 x 2 pixels from the source's top-left corner at (1, 1). Target (1, 1) gets the
    // blue source pixel (0, 0), target (2, 2) the green (1, 1), and (0, 0) stays as created.
    part.CopyRectFrom(bm, 1, 1, 2, 2, 0, 0);
    EXPECT_EQ(0u, part.Pixel(0, 0));
    EXPECT_EQ(0x0000FFu, part.Pixel(1, 1));
    EXPECT_EQ(0x00FF00u, part.Pixel(2, 2));
}

// The source is red with one blue pixel at (1, 1), so each check shows both that pixels arrived
// and that they landed at the right offset.
TEST(MemoryBitmap, BlitsAndStretchesIntoDcs)
{
    CMemoryBitmap src, dest;
    ASSERT_TRUE(src.CreateDib(nullptr, 2, 2, 32));
    ASSERT_TRUE(dest.CreateDib(nullptr, 8, 8, 32));
    Fill(src, RECT{0, 0, 2, 2}, kRed);
    Fill(src, RECT{1, 1, 2, 2}, kBlue);
    HDC dc = dest.BeginDraw(nullptr);
    src.BlitTo(dc, 0, 0, 0, 0, 0, 0); // 0 sizes: the whole source
    // Doubles the source into the square from 4 to 7: source pixel (0, 0) covers 4 and 5 on each
    // axis, (1, 1) covers 6 and 7. Hence red at (5, 5) and blue at (6, 6).
    src.StretchTo(dc, 4, 4, 4, 4, 0, 0, 2, 2);
    dest.EndDraw();
    EXPECT_EQ(0xFF0000u, dest.Pixel(0, 0));
    EXPECT_EQ(0x0000FFu, dest.Pixel(1, 1));
    EXPECT_EQ(0u, dest.Pixel(2, 2));
    EXPECT_EQ(0xFF0000u, dest.Pixel(5, 5));
    EXPECT_EQ(0x0000FFu, dest.Pixel(6, 6));
    EXPECT_EQ(0x0000FFu, dest.Pixel(7, 7));

    CMemoryBitmap other;
    ASSERT_TRUE(other.CreateDib(nullptr, 4, 4, 32));
    // Zero sizes again mean the whole source: its pixel (1, 1) lands at (3, 3), and (1, 1) of the
    // target is left alone.
    src.BlitToBitmap(other, 2, 2, 0, 0, 0, 0);
    EXPECT_EQ(0x0000FFu, other.Pixel(3, 3));
    EXPECT_EQ(0u, other.Pixel(1, 1));
    CMemoryBitmap back;
    ASSERT_TRUE(back.CreateDib(nullptr, 2, 2, 32));
    HDC otherDc = other.BeginDraw(nullptr);
    // The zero sizes stand for the whole of back, and the last pair is the corner to read from.
    // The pixel at (0, 0) of other is black, so the red one proves that reading began at (2, 2).
    back.DrawFrom(otherDc, 0, 0, 0, 0, 2, 2);
    other.EndDraw();
    EXPECT_EQ(0xFF0000u, back.Pixel(0, 0));
    EXPECT_EQ(0x0000FFu, back.Pixel(1, 1));
}

TEST(MemoryBitmap, FromDeviceBitmap)
{
    HDC screen = GetDC(nullptr);
    HBITMAP ddb = CreateCompatibleBitmap(screen, 6, 5);
    HDC mem = CreateCompatibleDC(screen);
    HGDIOBJ old = SelectObject(mem, ddb);
    RECT all{0, 0, 6, 5};
    FillRectColour(mem, all, kRed);
    RECT corner{4, 3, 6, 5};
    FillRectColour(mem, corner, kBlue);
    // A bitmap can be selected into just one device context at a time, so it must be released here
    // before the calls below can read it.
    SelectObject(mem, old);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);

    CMemoryBitmap bm;
    // A null bitmap counts as success, not as an error.
    EXPECT_TRUE(bm.CreateFromBitmap(nullptr, nullptr));
    ASSERT_TRUE(bm.CreateFromBitmap(nullptr, ddb));
    EXPECT_EQ(6, bm.Width());
    EXPECT_EQ(5, bm.Height());
    EXPECT_EQ(32, bm.BitsPerPixel());
    EXPECT_EQ(0xFF0000u, bm.Pixel(0, 0));
    EXPECT_EQ(0x0000FFu, bm.Pixel(5, 4));
    // Takes 2 x 2 pixels from (4, 3) of the device bitmap, which is exactly the blue corner, and
    // replaces what the object held.
    ASSERT_TRUE(bm.CreateFromBitmapAt(nullptr, 2, 2, ddb, 4, 3));
    EXPECT_EQ(0x0000FFu, bm.Pixel(0, 0));
    // The device bitmap is still the test's own after both calls, so it is deleted here.
    DeleteObject(ddb);
}

TEST(MemoryBitmap, KeyColourTransparency)
{
    // Source: left half key colour, right half green. Destination: blue.
    CMemoryBitmap src, dest;
    ASSERT_TRUE(src.CreateDib(nullptr, 4, 2, 32));
    ASSERT_TRUE(dest.CreateDib(nullptr, 4, 2, 32));
    Fill(src, RECT{0, 0, 2, 2}, kKey);
    Fill(src, RECT{2, 0, 4, 2}, kGreen);
    Fill(dest, RECT{0, 0, 4, 2}, kBlue);

    // The top byte of a source pixel is ignored in the comparison and cleared on copy.
    static_cast<DWORD *>(src.Bits())[3] |= 0xAB000000;
    src.CopyKeyed(dest, 0, 0, 4, 2, 0, 0, kKey);
    EXPECT_EQ(0x0000FFu, dest.Pixel(0, 0));
    EXPECT_EQ(0x00FF00u, dest.Pixel(3, 0));
    // At (2, 1) only 2 columns and 1 row of the 4 x 2 destination remain, so the 10 x 10 asked for
    // must shrink to 2 x 1.
    src.CopyKeyed(dest, 2, 1, 10, 10, 0, 0, kKey); // clipped to both bitmaps
    // Gives the pixel back its plain colour before the mask is built from the same bitmap.
    static_cast<DWORD *>(src.Bits())[3] &= 0xFFFFFF;

    // The keyed copy left green in the right half; without a fresh blue the check at (3, 1) could
    // pass on old pixels.
    Fill(dest, RECT{0, 0, 4, 2}, kBlue);
    // Building the mask changes the image too, so the key colour can't be found in src from here
    // on.
    ASSERT_TRUE(src.BuildMask(kKey));
    EXPECT_EQ(0u, src.Pixel(0, 0)) << "key pixels become black in the image";
    src.BlitTransparent(dest, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(0x0000FFu, dest.Pixel(0, 1)) << "the destination shows through the key";
    EXPECT_EQ(0x00FF00u, dest.Pixel(3, 1));

    CMemoryBitmap rgb24;
    ASSERT_TRUE(rgb24.CreateDib(nullptr, 4, 2, 24));
    // A 24-bit bitmap is refused, and no mask may be left behind.
    EXPECT_FALSE(rgb24.BuildMask(kKey));
    EXPECT_EQ(nullptr, rgb24.MaskBitmap());
    CMemoryBitmap noMask;
    ASSERT_TRUE(noMask.CreateDib(nullptr, 4, 2, 32));
    Fill(noMask, RECT{0, 0, 4, 2}, kRed);
    // The source is all red, so any drawing at all would change the blue pixel checked next.
    noMask.BlitTransparent(dest, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(0x0000FFu, dest.Pixel(0, 1)) << "no mask: nothing drawn";
}

TEST(Drawing, RoundFrameColoursBySide)
{
    for (bool pressed : {false, true}) {
        CMemoryBitmap bm;
        ASSERT_TRUE(bm.CreateDib(nullptr, 20, 20, 32));
        HDC dc = bm.BeginDraw(nullptr);
        FillRectColour(dc, RECT{0, 0, 20, 20}, RGB(255, 255, 255));
        DrawRoundFrame(dc, RECT{0, 0, 20, 20}, pressed, 3, kRed, kGreen);
        bm.EndDraw();
        // Not pressed: top and left in colour B (green), bottom and right in colour A (red).
        DWORD light = pressed ? 0xFF0000u : 0x00FF00u, dark = pressed ? 0x00FF00u : 0xFF0000u;
        // The samples sit at the middle of each side, well away from the rounded corners. The last
        // row and column are 19, because the rectangle's 20 is exclusive.
        EXPECT_EQ(light, bm.Pixel(10, 0)) << "top, pressed " << pressed;
        EXPECT_EQ(light, bm.Pixel(0, 10)) << "left, pressed " << pressed;
        EXPECT_EQ(dark, bm.Pixel(10, 19)) << "bottom, pressed " << pressed;
        EXPECT_EQ(dark, bm.Pixel(19, 10)) << "right, pressed " << pressed;
        EXPECT_EQ(0xFFFFFFu, bm.Pixel(0, 0)) << "the corner is rounded off";
        // The middle keeps the white of the background: the frame doesn't fill its inside.
        EXPECT_EQ(0xFFFFFFu, bm.Pixel(10, 10));
    }
    CMemoryBitmap bm;
    ASSERT_TRUE(bm.CreateDib(nullptr, 5, 5, 32));
    HDC dc = bm.BeginDraw(nullptr);
    DrawLine(dc, 0, 2, 5, 2);
    bm.EndDraw();
    EXPECT_EQ(0u, bm.Pixel(4, 2)); // the default black pen
}
