// Panel and video-window arithmetic: the worked sizes, mixer steps, slider guards, overscan.
#include "PanelMath.h"
#include "TestKit.h"
#include <gtest/gtest.h>

namespace {

using namespace skin;

// The ratio enlarges one side of the source, then the percentage applies, then the work area
// limits the result. For 4:3, 720 x 480 keeps its width and grows to 720 * 3 / 4 = 540. For 3:4,
// 600 x 600 becomes 600 x 800, doubled 1200 x 1600, and the height limit of 700 leaves 525 x 700.
TEST(PanelMath, VideoWindowSizes)
{
    struct Case {
        int rw, rh, w0, h0, percent, workW, workH, w, h;
    } cases[] = {
        {16, 9, 720, 480, 200, 1024, 738, 1024, 576},  // 853x480, 1706x960, fitted to the width
        {4, 3, 720, 480, 100, 1024, 738, 720, 540},
        {4, 3, 640, 480, 100, 1024, 738, 640, 480},
        {3, 4, 600, 600, 200, 2000, 700, 525, 700},  // a tall result is limited by the height
    };
    for (const Case &c : cases) {
        VideoSizing s;
        s.ratioW = c.rw;
        s.ratioH = c.rh;
        s.percent = c.percent;
        s.workW = c.workW;
        s.workH = c.workH;
        int32_t w = 0, h = 0;
        ComputeVideoWindowSize(s, c.w0, c.h0, &w, &h);
        EXPECT_EQ(c.w, w) << c.rw << ":" << c.rh << " " << c.w0 << "x" << c.h0;
        EXPECT_EQ(c.h, h) << c.rw << ":" << c.rh << " " << c.w0 << "x" << c.h0;
    }
    VideoSizing s;  // zero ratio: the source size unscaled by the aspect
    s.ratioW = 0;
    int32_t w = 0, h = 0;
    ComputeVideoWindowSize(s, 640, 480, &w, &h);
    EXPECT_EQ(640, w);
    EXPECT_EQ(480, h);
}

TEST(PanelMath, VideoRectAndOverscan)
{
    IntRect win{0, 0, 800, 300}, none{};
    // A 4:3 picture 300 high is 400 wide, which leaves 200 on either side.
    IntRect r = ComputeVideoRect(win, none, true, 4, 3);
    EXPECT_EQ(200, r.left);
    EXPECT_EQ(600, r.right);
    // The margins of 50 leave 400 x 300. The picture is 400 * 9 / 16 = 225 high and centred in
    // that rest, so it starts at 87.
    r = ComputeVideoRect(IntRect{0, 0, 400, 400}, IntRect{0, 50, 0, 50}, true, 16, 9);
    EXPECT_EQ(50 + (300 - 225) / 2, r.top);
    EXPECT_EQ(r.top + 225, r.bottom);
    // Large sizes compare without overflow.
    r = ComputeVideoRect(IntRect{0, 0, 2000000000, 1000000000}, none, true, 16, 9);
    EXPECT_EQ(0, r.top);
    EXPECT_LT(r.right - r.left, 2000000000);

    // A margin is a per mille share of the enlarged picture: 1000 * 100 / (1000 - 100) = 111. At
    // 1000 the divisor would be 0, hence the clamp to 999.
    IntRect o = AddOverscan(IntRect{0, 0, 1000, 1000}, 100, 0, -5, 5000);
    EXPECT_EQ(-111, o.left);
    EXPECT_EQ(1000, o.right) << "negative margins clamp to 0";
    EXPECT_EQ(1000 + 1000 * 999, o.bottom) << "margins clamp to 999, never divide by zero";
}

// One less than cSteps is usable. In the rows from 26 on the result is 25, 50 or 100, which divide
// the range of 1000 evenly: 25 steps move the volume by 40, 100 steps by 10.
TEST(PanelMath, MixerSteps)
{
    struct {
        uint32_t cSteps;
        int32_t steps;
    } table[] = {{0, 0},   {1, 0},   {2, 1},     {25, 24},    {26, 25},
                 {33, 25}, {51, 50}, {101, 100}, {65536, 100}};
    for (auto &t : table) EXPECT_EQ(t.steps, MixerWorkingSteps(t.cSteps)) << t.cSteps;

    const uint32_t max16 = 65535;
    int32_t vol = 0;
    uint32_t raw = 0;
    // 65536 steps: written at 500, one step up reads back 510.
    ASSERT_TRUE(MixerVolumeStep(4, 100, max16, 0, 500, &vol, &raw));
    // The raw value written above is passed in as the device's reading, while the volume argument
    // is 0. The result of 510 shows that a step starts from the reading.
    ASSERT_TRUE(MixerVolumeStep(0, 100, max16, raw, 0, &vol, &raw));
    EXPECT_EQ(510, vol);
    // 33 steps work in 25: from 1000 one step down gives 960.
    ASSERT_TRUE(MixerVolumeStep(1, MixerWorkingSteps(33), max16, max16, 0, &vol, &raw));
    EXPECT_EQ(960, vol);
    ASSERT_TRUE(MixerVolumeStep(1, 25, max16, 0, 0, &vol, &raw));
    EXPECT_EQ(0, vol) << "no step below 0";
    EXPECT_FALSE(MixerVolumeStep(0, MixerWorkingSteps(1), max16, 0, 0, &vol, &raw))
        << "cSteps 1 is no control";
}

// The preferred name is looked for inside the device names without regard to case. Device 0 is the
// fallback for an empty or unmatched name, and an empty list gives -1.
TEST(PanelMath, MixerDeviceChoice)
{
    std::vector<std::string> devices = {"Wine Mixer", "Null Output (PulseAudio)", "USB Headset"};
    EXPECT_EQ(1, ChooseMixerDevice("null output", devices));
    EXPECT_EQ(2, ChooseMixerDevice("USB HEADSET", devices));
    EXPECT_EQ(0, ChooseMixerDevice("speakers", devices)) << "no match: device 0";
    EXPECT_EQ(0, ChooseMixerDevice("", devices));
    EXPECT_EQ(-1, ChooseMixerDevice("x", {}));
}

TEST(PanelMath, SliderGuards)
{
    SliderGeometry g;
    // The track is inset by half the thumb width of 10 at both ends: 5 on the left and 99 - 5 = 94
    // on the right.
    g.Layout(100, 20, 10, 12, true, 1);
    EXPECT_EQ(5, g.track.left);
    EXPECT_EQ(94, g.track.right);
    // Positions outside the track count as its ends.
    EXPECT_EQ(0, SliderValueFromX(g, -50, 0, 1000, 1000));
    EXPECT_EQ(700, SliderValueFromX(g, 500, 0, 1000, 700)) << "held at the limit";
    // An empty range must not lead to a division by zero.
    EXPECT_EQ(5, SliderValueFromX(g, 50, 5, 5, 5)) << "min = max";
    IntRect t = SliderThumbRect(g, 3, 3, 3);
    EXPECT_EQ(0, t.left);
    g.Layout(8, 20, 10, 12, true, 1);  // narrower than the thumb: zero-width track
    EXPECT_EQ(0, SliderValueFromX(g, 4, 0, 1000, 1000));
    t = SliderThumbRect(g, 500, 0, 1000);
    EXPECT_GE(t.right, t.left);
    EXPECT_LE(t.right, 7);
}

TEST(PanelMath, ColourKeyRegion)
{
    const uint32_t K = 0xFF00FF, O = 0x123456;  // key magenta (the same as COLORREF), other
    // 5x4: two clear rows, a row with a hole, a row of key only.
    uint32_t px[4][5] = {
        {O, O, O, O, O}, {O, O, O, O, O | 0xFF000000u}, {K, O, K, O, O}, {K, K, K, K, K}};
    // Rectangles exclude their right and bottom edges. The third row gives 1 to 2 and 3 to 5, the
    // last row nothing.
    std::vector<IntRect> r = ColourRegionRects(&px[0][0], 5, 4, 5, 0xFF00FF);
    ASSERT_EQ(3u, r.size());
    EXPECT_EQ(0, r[0].top);
    EXPECT_EQ(2, r[0].bottom) << "clear rows join, the top byte is ignored";
    EXPECT_EQ(1, r[1].left);
    EXPECT_EQ(2, r[1].right);
    EXPECT_EQ(3, r[2].left);
    EXPECT_EQ(5, r[2].right);
    uint32_t green[2] = {0x00FF00, 0x00FF00};  // key COLORREF 0x00FF00 is pixel 0x00FF00
    EXPECT_TRUE(ColourRegionRects(green, 2, 1, 2, 0x00FF00).empty());
    // COLORREF keeps red in the low byte while these pixels keep blue there. Magenta and green
    // read the same in both orders, so blue is the case that would reveal a missing swap.
    uint32_t blue = 0x0000FF;  // pixel blue = COLORREF 0xFF0000
    EXPECT_TRUE(ColourRegionRects(&blue, 1, 1, 1, 0xFF0000).empty());
}

TEST(PanelMath, ColourRegionSpansPerRow)
{
    const uint32_t K = 0xFF00FF, o = 0x102030;  // key (pixel form) and other
    const uint32_t px[4][6] = {
        {K, o, K, o, K, K}, {K, o, K, o, K, K}, {o, K, K, K, K, o}, {K, K, K, K, K, K}};
    // One span per row, from the first to the last pixel that is not the key, holes included: 1 to
    // 4 in the first row, 0 to 6 in the third.
    std::vector<IntRect> r = ColourRegionSpans(&px[0][0], 6, 4, 6, 0xFF00FF);
    ASSERT_EQ(2u, r.size()) << "equal spans of rows 0 and 1 join; the all-key row has none";
    // Returning 3 for a bound of 2 lets a caller notice that the picture has too many runs.
    EXPECT_EQ(3u, ColourRegionRects(&px[0][0], 6, 4, 6, 0xFF00FF, 2).size())
        << "the run list stops one past its bound";
    EXPECT_EQ(1, r[0].left);
    EXPECT_EQ(4, r[0].right);
    EXPECT_EQ(0, r[0].top);
    EXPECT_EQ(2, r[0].bottom);
    EXPECT_EQ(0, r[1].left);
    EXPECT_EQ(6, r[1].right);
    EXPECT_EQ(2, r[1].top);
    EXPECT_EQ(3, r[1].bottom);
}

// The limit is T less 5100, and 0 when T is smaller: 20000 gives 14900. In these rows the expected
// maximum is the larger of M and that limit.
TEST(PanelMath, TimeShiftSlider)
{
    struct Case {
        int32_t T, p, s, v, M, maximum, limit;
    } cases[] = {
        {20000, 10000, 0, 10000, 30000, 30000, 14900},
        {3000, 0, 0, 0, 0, 0, 0},                       // T below 5100 gives 0
        {90000, 10000, 0, 15000, 30000, 84900, 84900},  // the maximum grows to T
        {5100, 5, 30000, 5, 30000, 30000, 0},           // M = s: no division
        {40000, 20000, 0, 0, 30000, 34900, 34900},      // v = 0: no division
        // Hours in milliseconds: the ratios overflow 32 bits.
        {2000000000, 1900000000, 0, 1950000000, 2000000000, 2000000000, 1999994900},
    };
    for (const Case &c : cases) {
        // Starts at -1 so that an expected 0 has to be written by the call.
        int32_t limit = -1;
        EXPECT_EQ(c.maximum, TimeShiftSliderMaximum(c.T, c.p, c.s, c.v, c.M, &limit))
            << c.T << " " << c.v;
        EXPECT_EQ(c.limit, limit) << c.T;
    }
}

// The first delay is 200, the second is already 40, and it is still 40 at the fiftieth.
TEST(PanelMath, HoverRepeatSchedule)
{
    EXPECT_EQ(200u, HoverRepeatDelay(1));
    EXPECT_EQ(40u, HoverRepeatDelay(2));
    EXPECT_EQ(40u, HoverRepeatDelay(50));
}

}  // namespace
