// The environment checker's arithmetic, its disk test on a folder mapped as a drive, and the
// overlay test's conversions read back by ffmpeg as raw video.
#include "DiskSpeed.h"
#include "QuimbelCore.h"
#include "MappedDrive.h"
#include "TestKit.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <string>
#include <vector>

using namespace quimbel;

namespace {
// Checks the environment checker's arithmetic, disk test and overlay code against results worked
// out beforehand. The disk tests work in fresh folders and record the progress calls, so that a
// full run, a cancel and a refusal can be told apart by captions and steps. The overlay tests
// compare single pixels first, then pass whole frames through ffmpeg as a second reader of the
// same byte layouts. Placement is checked on whole rectangles through Same, or on single edges.
bool Same(const RECT &a, const RECT &b)
{
    return EqualRect(&a, &b) != FALSE;
}
}  // namespace

TEST(QuimbelDisk, BlocksNamesProgressAndRoom)
{
    // The expected block is the largest multiple of the cluster within 0x18000 (98304) bytes, or
    // the cluster itself when that is larger. For 40960, two clusters make 81920 and three would
    // make 122880, so two are used.
    struct Block {
        DWORD cluster, block;
    } blocks[] = {{4096, 0x18000}, {65536, 65536}, {131072, 131072}, {512, 0x18000},
                  {0x10000 + 0x8000, 0x18000}, {40960, 81920}};
    for (const Block &b : blocks) EXPECT_EQ(b.block, TestBlockSize(b.cluster)) << b.cluster;

    // The percentage is the position's share of the range: 50 in 0 to 200 gives 25%. In the last
    // case low equals high, where a plain division would be by zero, and 0% is expected.
    struct Progress {
        int position, low, high;
        const char *text;
    } texts[] = {{0, 0, 99, "0%"}, {99, 0, 99, "100%"}, {50, 0, 200, "25%"}, {5, 5, 5, "0%"}};
    for (const Progress &p : texts)
        EXPECT_EQ(p.text, ProgressText(p.position, p.low, p.high)) << p.position << "/" << p.high;

    // 3 000 000 free clusters of 4 KiB: past what 32 bits hold.
    EXPECT_EQ(12288000000ULL, FreeBytes(3000000, 8, 512));
}

TEST(QuimbelDisk, NeverTakesAUsersFileName)
{
    // The lowest free number wins, and an empty string means that 00 to 99 are all in use. The
    // root must end in a separator, since the name is appended to it directly.
    std::string root = qvtest::FreshDirWindows("names");
    EXPECT_EQ(root + "KOV00.dat", TestFileName(root));
    ASSERT_TRUE(qvtest::WriteFileText(root + "KOV00.dat", "mine"));
    EXPECT_EQ(root + "KOV01.dat", TestFileName(root));
    for (int n = 1; n < 100; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "KOV%02d.dat", n);
        ASSERT_TRUE(qvtest::WriteFileText(root + name, "mine"));
    }
    EXPECT_EQ("", TestFileName(root)) << "every name is taken";
}

namespace {
// Records what the tester reports instead of showing it. Step counts the call before it decides,
// so the cancelling call is included, and its true result asks the tester to stop.
class CountingProgress : public IPassProgress {
public:
    void Begin(UINT caption, int low, int high) override
    {
        captions.push_back(caption);
        lastHigh = high;
        (void)low;
    }
    bool Step(int position) override
    {
        ++steps;
        return cancelAt >= 0 && position == cancelAt;
    }
    void End() override { ++ends; }
    std::vector<UINT> captions;
    // With cancelAt at -1 no position cancels, because Step first requires it to be zero or more.
    int steps = 0, ends = 0, lastHigh = 0, cancelAt = -1;
};

}  // namespace

TEST(QuimbelDisk, MeasuresAMappedDriveAndRemovesItsFile)
{
    std::string folder = qvtest::FreshDirWindows("mapped drive");
    MappedDrive drive(folder);
    ASSERT_FALSE(drive.root.empty()) << "no drive letter could be mapped";
    if (GetDriveTypeA(drive.root.c_str()) != DRIVE_FIXED)
        GTEST_SKIP() << "the mapped drive is not a fixed disk here: "
                     << GetDriveTypeA(drive.root.c_str());

    // Written through the folder but met by the tester through the drive letter, as both lead to
    // the same directory. It occupies the first name, so the tester has to move on to KOV01.dat.
    ASSERT_TRUE(qvtest::WriteFileText(folder + "KOV00.dat", "the user's file"));
    DiskSpeedTester tester;
    CountingProgress progress;
    DiskSpeedTester::Result r = tester.Test(drive.root, progress);
    EXPECT_EQ(drive.root + "KOV01.dat", r.fileName);
    EXPECT_EQ(DiskSpeedTester::Measured, r.outcome) << "error " << tester.lastError << " steps " << progress.steps << " passes " << progress.captions.size() << " high " << progress.lastHigh;
    EXPECT_TRUE(r.totalBytes == kTestBytes || r.totalBytes == kLongTestBytes);
    ASSERT_GE(progress.captions.size(), 1u);
    EXPECT_EQ(108u, progress.captions.front());
    if (r.outcome == DiskSpeedTester::Measured) {
        EXPECT_EQ(109u, progress.captions.back());
        EXPECT_GT(r.writeSpeed, 0u);
        EXPECT_GT(r.readSpeed, 0u);
    }
    // Begin adds one caption for each pass, so equal counts mean that every pass begun was also
    // ended.
    EXPECT_EQ(progress.captions.size(), static_cast<size_t>(progress.ends));
    EXPECT_FALSE(qvtest::FileExists(folder + "KOV01.dat")) << "the test file is removed";
    EXPECT_EQ("the user's file", qvtest::ReadFileText(folder + "KOV00.dat"));

    // A cancel during the write ends the test without a read pass.
    CountingProgress cancelling;
    // Positions 0, 1, 2 and 3 are reported and the last one cancels, which makes the four steps
    // expected below.
    cancelling.cancelAt = 3;
    r = tester.Test(drive.root, cancelling);
    EXPECT_EQ(DiskSpeedTester::WriteFailed, r.outcome);
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(std::vector<UINT>{108}, cancelling.captions);
    EXPECT_EQ(4, cancelling.steps);
    EXPECT_FALSE(qvtest::FileExists(folder + "KOV01.dat"));

    // Every name taken: the user's files stay as they are.
    for (int n = 1; n < 100; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "KOV%02d.dat", n);
        ASSERT_TRUE(qvtest::WriteFileText(folder + name, "mine"));
    }
    r = tester.Test(drive.root, progress);
    EXPECT_EQ(DiskSpeedTester::NoFileName, r.outcome);
    EXPECT_EQ("mine", qvtest::ReadFileText(folder + "KOV99.dat"));
}

TEST(QuimbelOverlay, ConversionOfKnownPixels)
{
    // White, then red: Y from each pixel, U and V from the first.
    const uint8_t bgr[6] = {255, 255, 255, 0, 0, 255};
    // For two pixels YUY2 holds Y0 U Y1 V and UYVY holds U Y0 V Y1. White gives the neutral 128
    // for U and V, and red adds only its Y: 0.299 * 255 is 76.2, kept as 76.
    uint8_t out[4];
    ConvertRow(PixelFormat::YUY2, bgr, 2, out);
    EXPECT_EQ((std::vector<uint8_t>{254, 128, 76, 128}), std::vector<uint8_t>(out, out + 4));
    ConvertRow(PixelFormat::UYVY, bgr, 2, out);
    EXPECT_EQ((std::vector<uint8_t>{128, 254, 128, 76}), std::vector<uint8_t>(out, out + 4));
    // Blue first: U held at 255, V truncated toward zero (-21.4 gives -21).
    const uint8_t blue[6] = {255, 0, 0, 255, 0, 0};
    ConvertRow(PixelFormat::YUY2, blue, 2, out);
    EXPECT_EQ(255, out[1]);
    EXPECT_EQ(107, out[3]);
    // Both formats are 16-bit words with the low byte first. Red is 0xF800 in 5-6-5 and 0x7C00 in
    // 5-5-5, where the top bit stays clear.
    ConvertRow(PixelFormat::RGB565, bgr, 2, out);
    EXPECT_EQ((std::vector<uint8_t>{0xFF, 0xFF, 0x00, 0xF8}), std::vector<uint8_t>(out, out + 4));
    ConvertRow(PixelFormat::RGB555, bgr, 2, out);
    EXPECT_EQ((std::vector<uint8_t>{0xFF, 0x7F, 0x00, 0x7C}), std::vector<uint8_t>(out, out + 4));
}

TEST(QuimbelOverlay, ConvertedBarsReadByFfmpeg)
{
    const int width = 720, height = 16;
    std::vector<uint8_t> row(width * 3);
    for (int i = 0; i < 8; ++i) {
        // The last bar runs to the full width, so no pixel at the right edge stays unfilled.
        int right = i == 7 ? width : BarLeft(i + 1, width);
        COLORREF c = BarColour(i);
        for (int x = BarLeft(i, width); x < right; ++x) {
            row[3 * x] = GetBValue(c), row[3 * x + 1] = GetGValue(c), row[3 * x + 2] = GetRValue(c);
        }
    }
    struct Case {
        PixelFormat format;
        const char *pixFmt;
        int tolerance;
    } cases[] = {{PixelFormat::YUY2, "yuyv422", 40},
                 {PixelFormat::UYVY, "uyvy422", 40},
                 {PixelFormat::RGB565, "rgb565le", 8},
                 {PixelFormat::RGB555, "rgb555le", 8}};
    for (const Case &c : cases) {
        // All four formats take two bytes per pixel: 1440 bytes a row, 23040 for the 16 rows.
        std::vector<uint8_t> frame(width * 2 * height);
        for (int y = 0; y < height; ++y) ConvertRow(c.format, row.data(), width, &frame[y * width * 2]);
        std::string raw = qvtest::OutputPath(std::string(c.pixFmt) + ".raw");
        std::string rgb = qvtest::OutputPath(std::string(c.pixFmt) + ".rgb");
        ASSERT_TRUE(qvtest::WriteFileText(qvtest::UnixToWindowsPath(raw),
                                          std::string(frame.begin(), frame.end())));
        qvtest::CommandResult r = qvtest::Ffmpeg(
            "-v error -y -f rawvideo -pix_fmt " + std::string(c.pixFmt) + " -s 720x16 -i " +
            qvtest::ShellQuote(raw) + " -f rawvideo -pix_fmt rgb24 " + qvtest::ShellQuote(rgb));
        ASSERT_TRUE(r.Ok()) << r.Text();
        std::vector<unsigned char> back = qvtest::ReadFileBytes(qvtest::UnixToWindowsPath(rgb));
        ASSERT_EQ(static_cast<size_t>(width * height * 3), back.size());
        for (int i = 0; i < 8; ++i) {
            // Eight bars over 720 pixels average 90 each, so 45 pixels in is near the middle, away
            // from edges where a pixel pair shares one U and V across two colours.
            int x = BarLeft(i, width) + 45, y = height / 2;
            const unsigned char *p = &back[(y * width + x) * 3];
            COLORREF want = BarColour(i);
            EXPECT_NEAR(GetRValue(want), p[0], c.tolerance) << c.pixFmt << " bar " << i;
            EXPECT_NEAR(GetGValue(want), p[1], c.tolerance) << c.pixFmt << " bar " << i;
            EXPECT_NEAR(GetBValue(want), p[2], c.tolerance) << c.pixFmt << " bar " << i;
        }
    }
}

TEST(QuimbelOverlay, PlacementCutsToTheScreen)
{
    RECT source, destination;
    // Half off the left edge: the right half of the picture in the visible half.
    ASSERT_TRUE(PlaceOverlay(720, 480, RECT{-360, 100, 360, 580}, 1280, 1024, &source, &destination));
    // 360 columns lie left of the screen, and picture and window have the same size, so the source
    // loses exactly 360 columns too.
    EXPECT_TRUE(Same(source, RECT{360, 0, 720, 480}));
    EXPECT_TRUE(Same(destination, RECT{0, 100, 360, 580}));
    ASSERT_TRUE(PlaceOverlay(352, 240, RECT{1100, 900, 1452, 1140}, 1280, 1024, &source, &destination));
    // 1280 - 1100 leaves 180 columns and 1024 - 900 leaves 124 rows, again without scaling.
    EXPECT_EQ(180, source.right);
    EXPECT_EQ(124, source.bottom);
    // The first window ends at column -80 and the second begins at row 1024, just below the last
    // visible row, so neither has a part to show.
    EXPECT_FALSE(PlaceOverlay(720, 480, RECT{-800, 0, -80, 480}, 1280, 1024, &source, &destination));
    EXPECT_FALSE(PlaceOverlay(720, 480, RECT{0, 1024, 720, 1504}, 1280, 1024, &source, &destination));
}
