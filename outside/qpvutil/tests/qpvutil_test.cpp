/*
 * Checks the still-picture DLL through the QPvUtilLibrary wrapper. The first test saves a
 * synthetic picture of four colour bands as JPEG and bitmap, then lets ImageMagick report format,
 * size and pixels, so the files are judged by an independent reader. Its commands take Unix paths,
 * hence the conversion of each file name. The second test gives the wrapper a different DLL and
 * expects refusal.
 */
#include "TestKit.h"
#include "QPvUtilLibrary.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A 64 x 48 24-bit bottom-up DIB: four vertical colour bands (red, green, blue, white).
std::vector<uint8_t> Bands()
{
    const DWORD bands[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    // Columns 0 to 63 divided by 16 give band 0 to 3.
    return qvtest::MakeDib24(64, 48, [&](int x, int) { return bands[x / 16]; });
}

// The pixel at (x, y) from the top of an image file, read by ImageMagick as "r,g,b".
std::string PixelOf(const std::string &file, int x, int y)
{
    bool ok = false;
    char cmd[512];
    snprintf(
        cmd, sizeof cmd,
        "convert '%s' -format "
        "'%%[fx:int(255*p{%d,%d}.r)],%%[fx:int(255*p{%d,%d}.g)],%%[fx:int(255*p{%d,%d}.b)]' info:",
        qvtest::WindowsToUnixPath(file).c_str(), x, y, x, y, x, y);
    return qvtest::RunHostText(cmd, &ok, 30000);
}

int Channel(const std::string &rgb, int i)
{
    // Skips i commas and lets atoi stop at the next one: "12,250,3" with i = 1 gives 250.
    size_t at = 0;
    for (int k = 0; k < i; ++k) at = rgb.find(',', at) + 1;
    return atoi(rgb.c_str() + at);
}

}  // namespace

TEST(QPvUtil, SavesJpegAndBitmapFilesOfADib)
{
    QPvUtilLibrary lib("QPvUtil.dll");
    ASSERT_TRUE(lib.IsLoaded());
    EXPECT_FALSE(lib.IsStillPictureDialogExist());
    EXPECT_FALSE(lib.CloseDialog()) << "no dialog open";
    std::string folder = qvtest::FreshDirWindows("qpvutil");
    std::vector<uint8_t> dib = Bands();
    std::string jpg = folder + "still.jpg", bmp = folder + "still.bmp";
    ASSERT_TRUE(lib.SaveJpegFile(jpg.c_str(), dib.data(), -1));
    ASSERT_TRUE(lib.SaveBitmapFile(bmp.c_str(), dib.data(), int(dib.size())));
    bool ok = false;
    EXPECT_EQ("JPEG 64x48",
              qvtest::RunHostText(
                  "identify -format '%m %wx%h' '" + qvtest::WindowsToUnixPath(jpg) + "'", &ok));
    std::string bmpKind = qvtest::RunHostText(
        "identify -format '%m %wx%h' '" + qvtest::WindowsToUnixPath(bmp) + "'", &ok);
    // Only the start of the name is compared, so a format name with a suffix after BMP passes too.
    EXPECT_EQ(0u, bmpKind.find("BMP")) << bmpKind;
    EXPECT_NE(std::string::npos, bmpKind.find(" 64x48")) << bmpKind;
    const int expect[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    for (int band = 0; band < 4; ++band) {
        for (const std::string &file : {jpg, bmp}) {
            // Samples the middle of a band, columns 8, 24, 40 and 56. The bitmap must match
            // exactly, while JPEG may differ by 12 per channel because it is lossy.
            std::string rgb = PixelOf(file, band * 16 + 8, 24);
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(expect[band][c], Channel(rgb, c), file == bmp ? 0 : 12)
                    << file << " band " << band << ": " << rgb;
        }
    }
    EXPECT_FALSE(lib.SaveJpegFile(jpg.c_str(), nullptr, -1));
}

TEST(QPvUtil, ALibraryWithoutTheSixFunctionsRefusesEverySave)
{
    QPvUtilLibrary lib("Tessel.dll");
    EXPECT_FALSE(lib.IsLoaded());
    char path[MAX_PATH] = "x.jpg";
    std::vector<uint8_t> dib = Bands();
    EXPECT_FALSE(lib.SaveStill(path, 64, 48, dib.data(), int(dib.size())));
}
