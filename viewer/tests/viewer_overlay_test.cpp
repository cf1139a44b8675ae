// The overlay's place in the video window: the picture at its ratio inside the margins, widened
// by the overscan margins in live view with the plug-in's window cut back to the picture, and
// left alone in modes without a picture or by a plug-in that cannot overlay.
#include "AppState.h"
#include "OverlayPlacement.h"
#include "PluginTable.h"
#include "SettingsStore.h"
#include "ViewerWindows.h"
#include <gtest/gtest.h>

namespace {

RECT Moved;
int Moves;
BOOL BLF_CALL Create(HWND, int, int, int, int)
{
    return TRUE;
}
BOOL BLF_CALL Move(int l, int t, int r, int b)
{
    Moved = RECT{l, t, r, b};
    ++Moves;
    return TRUE;
}
BOOL BLF_CALL Size(int *w, int *h)
{
    *w = 720;
    *h = 480;
    return TRUE;
}

class OverlayPlacement : public ::testing::Test {
protected:
    void SetUp() override
    {
        video = CreateWindowA("STATIC", "", WS_POPUP, 0, 0, 800, 600, nullptr, nullptr, nullptr,
                              nullptr);
        ASSERT_TRUE(video);
        child = CreateWindowA("STATIC", "", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, video, nullptr,
                              nullptr, nullptr);
        Viewer.videoWindow = video;
        plugin.BLF_CreateOverlayWindow = Create;
        plugin.BLF_MoveOverlayWindow = Move;
        plugin.BLF_Get_Video_Size = Size;
        App.panelPlugin = App.currentPlugin = &plugin;
        App.appMode = 1;
        App.appSubstate = 1;
        VideoMargins = RECT{0, 0, 0, 0};
        Settings.videoFixAspectRatio = true;
        Settings.videoAspectRatio = 0;  // the source's own ratio
        LiveOverscan = OverscanMargins();
        Moves = 0;
    }
    void TearDown() override
    {
        App.panelPlugin = App.currentPlugin = nullptr;
        App.appMode = App.appSubstate = 0;
        Viewer.videoWindow = nullptr;
        LiveOverscan = OverscanMargins();
        Settings.videoFixAspectRatio = false;
        Settings.videoAspectRatio = 43;
        DestroyWindow(video);
    }
    HWND video = nullptr, child = nullptr;
    CPluginEntryTable plugin;
    const RECT client = {0, 0, 800, 600};
};

TEST_F(OverlayPlacement, PictureAtItsRatioWidenedByTheOverscan)
{
    // 720 x 480 in 800 x 600: 800 x 533, 33 rows free above and 34 below.
    ASSERT_TRUE(UpdateOverlayPlacement(client, false));
    EXPECT_EQ(1, Moves);
    EXPECT_EQ(0, Moved.left);
    EXPECT_EQ(33, Moved.top);
    EXPECT_EQ(800, Moved.right);
    EXPECT_EQ(566, Moved.bottom);

    // 1 % left and right, 2 % top and bottom: w x l / (1000 - l) more on each side.
    LiveOverscan = OverscanMargins{10, 20, 10, 20};
    ASSERT_TRUE(UpdateOverlayPlacement(client, false));
    EXPECT_EQ(0 - 800 * 10 / 990, Moved.left);
    EXPECT_EQ(800 + 800 * 10 / 990, Moved.right);
    EXPECT_EQ(33 - 533 * 20 / 980, Moved.top);
    EXPECT_EQ(566 + 533 * 20 / 980, Moved.bottom);
    RECT region;
    ASSERT_NE(ERROR, GetWindowRgnBox(child, &region)) << "the plug-in's window is cut back";
    EXPECT_EQ(800 * 10 / 990, region.left);
    EXPECT_EQ(533 * 20 / 980, region.top);
    EXPECT_EQ(800 + 800 * 10 / 990, region.right);
    EXPECT_EQ(533 + 533 * 20 / 980, region.bottom);

    // Playback: no overscan, and the region is taken away; the window's margins still count.
    App.appMode = 3;
    VideoMargins = RECT{10, 20, 30, 40};
    ASSERT_TRUE(UpdateOverlayPlacement(client, false));
    EXPECT_EQ(10, Moved.left);
    EXPECT_EQ(770, Moved.right);
    EXPECT_EQ(ERROR, GetWindowRgnBox(child, &region));
}

// The aspect setting and the fix-aspect flag count at the next placement, with no restart.
TEST_F(OverlayPlacement, AspectSettingShapesThePictureAtOnce)
{
    const struct {
        int aspect;
        bool fix;
        RECT expected;
    } cases[] = {
        {169, true, {0, 75, 800, 525}},  // 16:9 in 800 x 600: 800 x 450
        {43, true, {0, 0, 800, 600}},    // 4:3 fills it
        {0, true, {0, 33, 800, 566}},    // the source's 720 x 480
        {169, false, {0, 0, 800, 600}},  // no fixed ratio: the whole window
    };
    for (const auto &c : cases) {
        Settings.videoAspectRatio = c.aspect;
        Settings.videoFixAspectRatio = c.fix;
        ASSERT_TRUE(UpdateOverlayPlacement(client, false));
        EXPECT_EQ(c.expected.left, Moved.left) << c.aspect << " fix " << c.fix;
        EXPECT_EQ(c.expected.top, Moved.top) << c.aspect << " fix " << c.fix;
        EXPECT_EQ(c.expected.right, Moved.right) << c.aspect << " fix " << c.fix;
        EXPECT_EQ(c.expected.bottom, Moved.bottom) << c.aspect << " fix " << c.fix;
    }
}

TEST_F(OverlayPlacement, NothingWithoutAPictureOrAnOverlay)
{
    App.appMode = 0;
    EXPECT_FALSE(UpdateOverlayPlacement(client, false));
    App.appMode = 5;
    EXPECT_FALSE(UpdateOverlayPlacement(client, false)) << "DVD mode without the DVD table";
    App.appMode = 1;
    plugin.BLF_MoveOverlayWindow = nullptr;
    EXPECT_FALSE(UpdateOverlayPlacement(client, false));
    EXPECT_EQ(0, Moves);
    App.panelPlugin = nullptr;
    EXPECT_FALSE(UpdateOverlayPlacement(client, false));
}

}  // namespace
