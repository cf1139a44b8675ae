// The on-screen display over a 640 x 480 window: font size, corner, the region of its glyphs.
#include "OsdPanel.h"
#include "TestKit.h"
#include "../../tests/ViewerProcessSupport.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using namespace skin;

// Paints a plain grey background, which can be mistaken neither for the green glyphs nor for the
// magenta key colour when pixels are counted. Returning 1 tells Windows that the background is
// done.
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
    RECT frame{0, 0, 640, 480};
    AdjustWindowRect(&frame, WS_POPUP, FALSE);
    HWND video = CreateWindowA(qvtest::RegisterWindowClass("OsdTestVideo", VideoProc), "",
                               WS_POPUP | WS_VISIBLE, 20, 20, frame.right - frame.left,
                               frame.bottom - frame.top, nullptr, nullptr,
                               GetModuleHandleA(nullptr), nullptr);
    ASSERT_TRUE(video);
    OsdPanel panel;
    ASSERT_TRUE(ShowOsdText(panel, video, "12 : NEWS", kBottomRight, 150));
    HWND osd = panel.Window();
    ASSERT_TRUE(osd);
    EXPECT_TRUE(IsWindowVisible(osd));
    EXPECT_FALSE(IsWindowEnabled(osd)) << "the display takes no input";
    RECT r;
    GetWindowRect(osd, &r);
    // Converts both corners from screen to client coordinates of the video window. The edge checks
    // and the GetPixel loop below depend on this.
    MapWindowPoints(nullptr, video, reinterpret_cast<POINT *>(&r), 2);
    EXPECT_EQ(640 - 640 / 50, r.right) << "in the bottom right corner of the working rectangle";
    EXPECT_EQ(480 - 480 / 50, r.bottom);

    LOGFONTA stock{};
    GetObjectA(GetStockObject(DEFAULT_GUI_FONT), sizeof stock, &stock);
    // The expected size is computed from the system's own GUI font, whose height can differ
    // between machines. A stock height of -11 gives -47, so the box must be 47 to 94 pixels high.
    int32_t height = OsdFontHeight(stock.lfHeight, OsdFontScale(640, 150), 10, 60);
    int h = r.bottom - r.top;
    EXPECT_GE(h, (height < 0 ? -height : height)) << "the text line of the transient font";
    EXPECT_LE(h, (height < 0 ? -height : height) * 2);

    // GetWindowRgn copies into a region that must already exist, and the copy belongs to the
    // caller. A plain rectangle would come back as SIMPLEREGION.
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    ASSERT_EQ(COMPLEXREGION, GetWindowRgn(osd, region)) << "shaped to the glyphs";
    EXPECT_FALSE(PtInRegion(region, 0, 0)) << "the key colour around the text is cut out";
    DeleteObject(region);
    // Lets the panel handle its pending paint messages before the pixels are read.
    qvtest::PumpMessagesFor(200);
    HDC dc = GetDC(video);  // the glyphs reached the screen (the panel paints its bitmap)
    int green = 0;
    // Samples every second column, which is enough to pass the threshold of 50 and halves the slow
    // GetPixel calls.
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; x += 2) green += GetPixel(dc, x, y) == RGB(0, 255, 0);
    ReleaseDC(video, dc);
    EXPECT_GT(green, 50);
    EXPECT_TRUE(qvtest::Screenshot(qvtest::OutputPathWindows("osd_info.png")));

    // Empty text also destroys the panel's window, as the next check shows.
    EXPECT_FALSE(ShowOsdText(panel, video, "", kBottomRight, 300)) << "nothing to show hides it";
    EXPECT_FALSE(panel.Window());
    DestroyWindow(video);
}

// The picture under the display is painted all the time from another thread, as a card's overlay
// paints its frames: the screen shows the display's green glyphs over it and none of the key
// colour around them.
struct PicturePainter {
    // Shared by two threads: the test sets stop, the painter counts frames. The object lives on
    // the test's stack, so the thread has to finish before the test returns.
    HWND window = nullptr;
    volatile LONG stop = 0;
    volatile LONG frames = 0;
};

// Thread body that repaints six vertical bars until stop is set. The flag is looked at once per
// frame, so the thread ends after at most one more picture and its pause.
DWORD WINAPI PaintColourBars(void *p)
{
    auto *painter = static_cast<PicturePainter *>(p);
    const COLORREF bars[] = {RGB(192, 192, 192), RGB(192, 192, 0), RGB(0, 192, 192),
                             RGB(0, 0, 192),     RGB(192, 0, 0),   RGB(16, 16, 16)};
    while (!painter->stop) {
        HDC dc = GetDC(painter->window);
        RECT rc;
        GetClientRect(painter->window, &rc);
        for (int i = 0; i < 6; ++i) {
            // Multiplying before dividing makes neighbouring bars share an edge and the last one
            // end at the window's edge. At a width of 640 the first bar covers 0 to 106.
            RECT bar{rc.right * i / 6, 0, rc.right * (i + 1) / 6, rc.bottom};
            HBRUSH brush = CreateSolidBrush(bars[i]);
            FillRect(dc, &bar, brush);
            DeleteObject(brush);
        }
        ReleaseDC(painter->window, dc);
        InterlockedIncrement(&painter->frames);
        Sleep(20);  // the picture's frame rate
    }
    return 0;
}

TEST(OsdPanel, OverAPicturePaintedByAnotherThreadOnlyTheGlyphsShow)
{
    // Topmost: other tests' windows share the display and must not cover the screenshot.
    const char *picture = qvtest::RegisterWindowClass("OsdTestPicture", VideoProc);
    HWND video = CreateWindowExA(WS_EX_TOPMOST, picture, "", WS_POPUP | WS_VISIBLE, 40, 40, 640,
                                 480, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_TRUE(video);
    OsdPanel panel;
    PicturePainter painter;
    painter.window = video;
    // The display sets its parent's clipping of children, as it does over the card's window.
    ASSERT_TRUE(ShowOsdText(panel, video, "12 : NEWS", kTopLeft, 150));
    HANDLE thread = CreateThread(nullptr, 0, PaintColourBars, &painter, 0, nullptr);
    // Ten frames are drawn over the first text, then ten more over the changed one, so both the
    // first showing and a redraw have to survive the painter.
    EXPECT_TRUE(qvtest::PumpUntil([&] { return painter.frames >= 10; }, 5000));
    ASSERT_TRUE(ShowOsdText(panel, video, "13 : NEWS", kTopLeft, 150)) << "redrawn over it";
    EXPECT_TRUE(qvtest::PumpUntil([&] { return painter.frames >= 20; }, 5000));
    std::string png = qvtest::OutputPathWindows("osd_over_picture.png");
    EXPECT_TRUE(qvtest::Screenshot(png)) << png;
    RECT r;
    // Left in screen coordinates, because the screenshot covers the screen and not the window.
    GetWindowRect(panel.Window(), &r);
    EXPECT_EQ(0, viewertest::CountColour(png, r, "#FF00FF")) << "no key colour on the screen";
    EXPECT_GT(viewertest::CountColour(png, r, "#00FF00"), 50) << "the glyphs on the screen";
    // A square of 20 x 20 = 400 pixels near the picture's left edge, inside the first bar. A full
    // count shows that the panel does not stop the picture from being painted beside it.
    RECT below{r.left, r.bottom + 10, r.left + 20, r.bottom + 30};
    EXPECT_EQ(400, viewertest::CountColour(png, below, "#C0C0C0"))
        << "the picture's first bar below it";
    // The painter is stopped and joined before its window is destroyed.
    InterlockedExchange(&painter.stop, 1);
    WaitForSingleObject(thread, 5000);
    CloseHandle(thread);
    DestroyWindow(video);
}

}  // namespace
