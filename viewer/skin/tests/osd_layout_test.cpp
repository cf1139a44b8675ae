// On-screen display: font heights, the info text per content mode, boxes per corner, volume.
#include "OsdLayout.h"
#include "TestKit.h"
#include <gtest/gtest.h>

namespace {

using namespace skin;

// The scale is a rounded percentage, 640 * 100 / 150 = 427, and the height is -11 * 427 / 100 =
// -47. The last two arguments bound the size, and the sign of the stock height is kept.
TEST(OsdLayout, FontHeights)
{
    // 640 x 480 with a stock height of -11: transient, permanent and status fonts.
    struct {
        int32_t denominator, scale, height;
    } rows[] = {{150, 427, -47}, {300, 213, -23}, {240, 267, -29}};
    for (auto &r : rows) {
        EXPECT_EQ(r.scale, OsdFontScale(640, r.denominator));
        EXPECT_EQ(r.height, OsdFontHeight(-11, OsdFontScale(640, r.denominator), 10, 480 / 8));
    }
    // -110 before the bound of 60 applies.
    EXPECT_EQ(-60, OsdFontHeight(-11, 1000, 10, 60)) << "at most an eighth of the height";
    // 11 at 10 percent is about 1, raised to the minimum of 10.
    EXPECT_EQ(10, OsdFontHeight(11, 10, 10, 60));
    EXPECT_EQ(-10, OsdFontHeight(-11, 100, 10, 4)) << "the smallest wins when the two cross";
}

// With channel input, mode 5 ignores panelInfo and mode 1 shows nothing either way. Mode 6 keeps
// the number and adds the name when panelInfo is set; modes 2 and 4 need it to show any text.
TEST(OsdLayout, InfoTextByMode)
{
    struct {
        int mode;
        bool panelInfo;
        const char *text;
    } rows[] = {{6, true, "12 : NEWS"}, {6, false, "12"},       {1, true, ""},
                {1, false, ""},         {5, true, "12 : NEWS"}, {5, false, "12 : NEWS"},
                {2, true, "12"},        {2, false, ""},         {3, false, "12"},
                {4, false, ""},         {4, true, "12 : NEWS"}};
    for (auto &r : rows)
        EXPECT_EQ(r.text, OsdInfoText(2, false, 12, "NEWS", r.mode, r.panelInfo))
            << r.mode << " " << r.panelInfo;
    EXPECT_EQ("C25", OsdInfoText(2, true, 25, "", 5, false));
    EXPECT_EQ("S-VIDEO", OsdInfoText(1, false, 0, "", 5, false));
    EXPECT_EQ("", OsdInfoText(7, false, 0, "", 5, false));
}

TEST(OsdLayout, CornersAndVolume)
{
    // The margin is a fiftieth of each side, rounded down: 640 / 50 = 12 and 480 / 50 = 9.
    IntRect w = OsdWorkingRect(IntRect{0, 0, 640, 480});
    EXPECT_EQ(12, w.left);
    EXPECT_EQ(9, w.top);
    EXPECT_EQ(628, w.right);
    EXPECT_EQ(471, w.bottom);
    IntRect info = OsdInfoBox(w, kBottomRight, 100, 30);
    EXPECT_EQ(528, info.left);
    EXPECT_EQ(441, info.top);
    // Starts as the opposite of the expected answer, so the check proves that the call wrote it.
    bool bottom = true;
    IntRect status = OsdStatusBox(w, kBottomRight, 20, &bottom);
    EXPECT_FALSE(bottom);
    EXPECT_EQ(9, status.top) << "the status OSD along the top edge";
    EXPECT_EQ(49, status.bottom);
    // The status box takes the edge opposite the info corner, here 471 - 40 = 431.
    status = OsdStatusBox(w, kTopLeft, 20, &bottom);
    EXPECT_TRUE(bottom);
    EXPECT_EQ(431, status.top);
    EXPECT_EQ("VOLUME  50%", OsdVolumeText(500));
    IntRect bar = OsdVolumeBar(IntRect{10, 0, 210, 40}, 500, 0, 20);
    EXPECT_EQ(110, bar.right) << "half the panel width";
    EXPECT_EQ(24, bar.top);
    EXPECT_EQ(40, bar.bottom);
}

}  // namespace
