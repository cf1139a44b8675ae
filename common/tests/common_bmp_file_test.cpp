// The BMP writer, read back by ImageMagick on the host.
#include "BmpFile.h"
#include "TestKit.h"
#include <gtest/gtest.h>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One case of the test: the packed DIB handed to the writer, together with the offset and the
// colour the finished file must show.
struct Picture {
    const char *name;
    std::vector<BYTE> dib;
    DWORD pixelOffset; // expected in the file header
    int r, g, b;       // colour of the top-left pixel
};

// A 4 x 2 bottom-up DIB whose top row (the last one stored) starts with one marked pixel.
Picture Make(const char *name, WORD bits, DWORD compression, DWORD clrUsed)
{
    // The expected colour starts at black; the switch below raises just one channel to 255, so
    // mixed-up channels show in the comparison.
    Picture p{name, {}, 0, 0, 0, 0};
    BITMAPINFOHEADER h{};
    h.biSize = sizeof h;
    h.biWidth = 4;
    h.biHeight = 2;
    h.biPlanes = 1;
    h.biBitCount = bits;
    h.biCompression = compression;
    h.biClrUsed = clrUsed;
    // Rows are padded to a multiple of 4 bytes. At 24 bits: (96 + 31) / 32 = 3, so 12 bytes; at 1
    // bit: (4 + 31) / 32 = 1, so 4 bytes although the four pixels need only half a byte.
    DWORD stride = ((4 * bits + 31) / 32) * 4;
    h.biSizeImage = stride * 2;
    std::vector<BYTE> table;
    // With BI_BITFIELDS and the 40-byte header the three channel masks stand between header and
    // pixels, so they take part in the pixel offset just as a colour table does.
    if (compression == BI_BITFIELDS) {
        DWORD masks[3];
        if (bits == 16) {
            masks[0] = 0xF800; masks[1] = 0x07E0; masks[2] = 0x001F;
        } else {
            masks[0] = 0xFF0000; masks[1] = 0x00FF00; masks[2] = 0x0000FF;
        }
        table.assign(reinterpret_cast<BYTE *>(masks), reinterpret_cast<BYTE *>(masks) + sizeof masks);
    }
    // A biClrUsed of 0 means a full table up to 8 bits (256 entries at 8 bits) and no table above
    // that. The pal8_used4 case has just 4 entries.
    DWORD colours = clrUsed ? clrUsed : (bits <= 8 ? 1u << bits : 0);
    for (DWORD i = 0; i < colours; ++i) {
        // Entry 1 is pure red (stored blue, green, red, 0); the others grey.
        RGBQUAD q = i == 1 ? RGBQUAD{0, 0, 255, 0} : RGBQUAD{128, 128, 128, 0};
        table.insert(table.end(), reinterpret_cast<BYTE *>(&q), reinterpret_cast<BYTE *>(&q) + 4);
    }
    // Zero pixels are index 0, grey, in the palette formats and black in the others, so only the
    // marked pixel can give the expected colour.
    std::vector<BYTE> pixels(h.biSizeImage, 0);
    BYTE *top = &pixels[stride]; // bottom-up: the second stored row is the top one
    switch (bits) {
    case 1: top[0] = 0x80; p.r = 255; break;             // index 1
    case 4: top[0] = 0x10; p.r = 255; break;             // index 1
    case 8: top[0] = 1; p.r = 255; break;                // index 1
    case 16: top[0] = 0x00; top[1] = 0xF8; p.r = 255; break; // 565 red
    case 24: top[0] = 255; p.b = 255; break;             // blue, green, red order
    case 32: top[1] = 255; p.g = 255; break;             // green
    }
    // The 14 is the size of the file header in front of the DIB. Examples: rgb24 gives 14 + 40 =
    // 54, bf16 adds 12 bytes of masks for 66, pal8_used4 adds 16 for 70, pal8_full adds 1024 for
    // 1078.
    p.pixelOffset = 14 + sizeof h + static_cast<DWORD>(table.size());
    const BYTE *hb = reinterpret_cast<const BYTE *>(&h);
    p.dib.assign(hb, hb + sizeof h);
    p.dib.insert(p.dib.end(), table.begin(), table.end());
    p.dib.insert(p.dib.end(), pixels.begin(), pixels.end());
    return p;
}

} // namespace

// Writes every picture and checks its bytes first, gathering one shell command, then runs identify
// once for the lot. The output lines therefore come in the order of the vector.
TEST(BmpFile, EveryLayoutOpensInImageMagick)
{
    std::vector<Picture> pictures = {
        Make("rgb24", 24, BI_RGB, 0),      Make("pal8_full", 8, BI_RGB, 0), Make("pal8_used4", 8, BI_RGB, 4),
        Make("pal4_full", 4, BI_RGB, 0),   Make("pal1_full", 1, BI_RGB, 0), Make("bf16", 16, BI_BITFIELDS, 0),
        Make("bf32", 32, BI_BITFIELDS, 0), Make("rgb32", 32, BI_RGB, 0),
    };
    std::string dir = qvtest::FreshDirWindows("bmp");
    std::string command;
    for (const Picture &p : pictures) {
        std::string file = dir + p.name + ".bmp";
        ASSERT_TRUE(WriteBmpFile(file.c_str(), p.dib.data(), static_cast<DWORD>(p.dib.size()))) << p.name;
        std::string bytes = qvtest::ReadFileText(file);
        ASSERT_EQ(p.dib.size() + 14, bytes.size()) << p.name;
        BITMAPFILEHEADER fh;
        std::memcpy(&fh, bytes.data(), sizeof fh);
        // The letters "BM" read as a little-endian word.
        EXPECT_EQ(0x4D42, fh.bfType) << p.name;
        EXPECT_EQ(bytes.size(), fh.bfSize) << p.name;
        EXPECT_EQ(p.pixelOffset, fh.bfOffBits) << p.name;
        EXPECT_EQ(0, std::memcmp(bytes.data() + 14, p.dib.data(), p.dib.size())) << p.name;
        // The fx channels run from 0 to 1; adding 0.5 rounds before int cuts. Error text is sent
        // to the same output, so it turns up in the comparison, and the semicolon lets the next
        // picture run after a failure.
        command += "/usr/bin/identify -format '%w %h %[fx:int(255*p{0,0}.r+0.5)] %[fx:int(255*p{0,0}.g+0.5)] "
                   "%[fx:int(255*p{0,0}.b+0.5)]\\n' '" + qvtest::WindowsToUnixPath(file) + "' 2>&1; ";
    }
    bool ran;
    std::string out = qvtest::RunHostText(command, &ran);
    ASSERT_TRUE(ran) << "identify did not run";
    std::istringstream lines(out);
    for (const Picture &p : pictures) {
        std::string line;
        ASSERT_TRUE(std::getline(lines, line)) << p.name << ": no output in\n" << out;
        std::ostringstream expected;
        expected << "4 2 " << p.r << " " << p.g << " " << p.b;
        EXPECT_EQ(expected.str(), line) << p.name;
    }
}

TEST(BmpFile, RefusesMalformedDibs)
{
    std::string dir = qvtest::FreshDirWindows("bmp_bad");
    Picture p = Make("pal8", 8, BI_RGB, 0);
    std::string file = dir + "short.bmp";
    // Cut inside the colour table, and shorter than a header.
    EXPECT_FALSE(WriteBmpFile(file.c_str(), p.dib.data(), 40 + 100));
    EXPECT_FALSE(WriteBmpFile(file.c_str(), p.dib.data(), 20));
    // Neither refused call may leave a file behind, not even an empty one.
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(file.c_str()));
    // Here the DIB is good and only the folder is missing, so the refusal comes from the file
    // side.
    EXPECT_FALSE(WriteBmpFile((dir + "no\\such\\dir.bmp").c_str(), p.dib.data(), static_cast<DWORD>(p.dib.size())));
}
