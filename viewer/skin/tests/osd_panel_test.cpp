// The on-screen display over a 640 x 480 window: font size, corner, the region of its glyphs.
#include "OsdPanel.h"
#include "TestKit.h"
#include <gtest/gtest.h>

namespace {

using namespace skin;

LRESULT CALLBACK VideoProc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    if (m == WM_ERASEBKGND) {
        RECT rc;
        GetClientRect(w, &rc);
        FillRect(reinterpret_cast<HDC>(wp), &rc, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
        return 1;
    }
    return DefWindowProcA(w, m, wp, lp);
}

TEST(OsdPanel, InfoInTheCornerShapedToItsText)
{
    WNDCLASSA wc{};
    wc.lpfnWndProc = VideoProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "OsdTestVideo";
    RegisterClassA(&wc);
    RECT frame{0, 0, 640, 480};
    AdjustWindowRect(&frame, WS_POPUP, FALSE);
    HWND video =
        CreateWindowA("OsdTestVideo", "", WS_POPUP | WS_VISIBLE, 20, 20, frame.right - frame.left,
                      frame.bottom - frame.top, nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_TRUE(video);
    OsdPanel panel;
    ASSERT_TRUE(ShowOsdText(panel, video, "12 : NEWS", kBottomRight, 150));
    HWND osd = panel.Window();
    ASSERT_TRUE(osd);
    EXPECT_TRUE(IsWindowVisible(osd));
    EXPECT_FALSE(IsWindowEnabled(osd)) << "the display takes no input";
    RECT r;
    GetWindowRect(osd, &r);
    MapWindowPoints(nullptr, video, reinterpret_cast<POINT *>(&r), 2);
    EXPECT_EQ(640 - 640 / 50, r.right) << "in the bottom right corner of the working rectangle";
    EXPECT_EQ(480 - 480 / 50, r.bottom);

    LOGFONTA stock{};
    GetObjectA(GetStockObject(DEFAULT_GUI_FONT), sizeof stock, &stock);
    int32_t height = OsdFontHeight(stock.lfHeight, OsdFontScale(640, 150), 10, 60);
    int h = r.bottom - r.top;
    EXPECT_GE(h, (height < 0 ? -height : height)) << "the text line of the transient font";
    EXPECT_LE(h, (height < 0 ? -height : height) * 2);

    HRGN region = CreateRectRgn(0, 0, 0, 0);
    ASSERT_EQ(COMPLEXREGION, GetWindowRgn(osd, region)) << "shaped to the glyphs";
    EXPECT_FALSE(PtInRegion(region, 0, 0)) << "the key colour around the text is cut out";
    DeleteObject(region);
    qvtest::PumpMessagesFor(200);
    HDC dc = GetDC(video);  // the glyphs reached the screen (the panel paints its bitmap)
    int green = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; x += 2) green += GetPixel(dc, x, y) == RGB(0, 255, 0);
    ReleaseDC(video, dc);
    EXPECT_GT(green, 50);
    EXPECT_TRUE(qvtest::Screenshot(qvtest::OutputPathWindows("osd_info.png")));

    EXPECT_FALSE(ShowOsdText(panel, video, "", kBottomRight, 300)) << "nothing to show hides it";
    EXPECT_FALSE(panel.Window());
    DestroyWindow(video);
}

}  // namespace
