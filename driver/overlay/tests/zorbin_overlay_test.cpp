// The overlay under Wine's DirectDraw and the test display: surfaces, windows, the overlay
// thread, still images and the serialisation of the codec thread with the window thread.
#include "CodecOverlay.h"
#include "PixelConvert.h"
#include "TestKit.h"
#include <BmpFile.h>
#include <gtest/gtest.h>
#include <cstdio>
#include <functional>

namespace {

// Studio-range UYVY/YUY2 values of the test pattern's four vertical bands and their colours.
struct Band {
    BYTE y, u, v;
    COLORREF colour;
};
const Band kBands[4] = {
    {81, 90, 240, RGB(255, 0, 0)},
    {145, 54, 34, RGB(0, 255, 0)},
    {41, 240, 110, RGB(0, 0, 255)},
    {235, 128, 128, RGB(255, 255, 255)},
};

// A codec without a card: records what the overlay programs and plays the card, whose "DMA"
// writes the test pattern at the surface address it was given.
class FakeCodec : public IOverlayCodec {
public:
    RECT OverlaySourceRect() const override { return source; }
    bool IsNtsc() const override { return true; }
    bool QuerySurfaceAddress(void *surface, DWORD *address) override
    {
        *address = static_cast<DWORD>(reinterpret_cast<uintptr_t>(surface));
        return true;
    }
    void SetYuy2Order(bool on) override { yuy2 = on; }
    bool Yuy2Order() const override { return yuy2; }
    void SetOverlayBufferDistance(DWORD) override {}
    void SetOverlayInterlaceMode(DWORD mode) override { interlace = mode; }
    DWORD OverlayInterlaceMode() const override { return interlace; }
    bool IsOverlayDetached() const override { return manager && manager->Detached(); }
    int PauseOverlay(int pause) override
    {
        if (IsOverlayDetached()) return 1;
        int previous = paused;
        paused = pause;
        return previous;
    }
    bool IsOverlayPaused() const override { return paused != 0; }
    void StopVideoPort() override
    {
        ++stops;
        if (onStop) onStop();
    }
    void SetupVideoPort(const VideoPortSetup &setup) override
    {
        last = setup;
        ++setups;
        if (onSetup) onSetup();
    }

    // The card writing one frame of the pattern into the surface.
    void PaintPattern() const
    {
        BYTE *base = reinterpret_cast<BYTE *>(static_cast<uintptr_t>(last.surfaceAddress));
        for (int row = 0; row < last.height; ++row) {
            BYTE *m = base + static_cast<intptr_t>(row) * last.pitch;
            for (int x = 0; x < last.width; x += 2, m += 4) {
                const Band &b = kBands[x * 4 / last.width];
                if (yuy2)
                    m[0] = b.y, m[1] = b.u, m[2] = b.y, m[3] = b.v;
                else
                    m[0] = b.u, m[1] = b.y, m[2] = b.v, m[3] = b.y;
            }
        }
    }

    RECT source{};
    bool yuy2 = false;
    DWORD interlace = 0;
    int paused = 0;
    int stops = 0;
    int setups = 0;
    VideoPortSetup last{};
    CCodecOverlay *manager = nullptr;
    std::function<void()> onStop, onSetup;
};

class Picture : public IOverlayPicture {
public:
    int PictureWidth() const override { return 320; }
    int PictureHeight() const override { return 240; }
};

// The parent window a client would give.
HWND MakeParent(int width, int height)
{
    const char *name = qvtest::RegisterWindowClass("OverlayTestParent", DefWindowProcA,
                                                   static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
    HWND parent =
        CreateWindowExA(0, name, "parent", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 40, 40, width,
                        height, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    qvtest::PumpMessagesFor(50);
    return parent;
}

// The pixels of a window's client area as the window prints them (rows top-down, 0x00RRGGBB).
std::vector<DWORD> Screenshot(HWND window, int *width, int *height)
{
    RECT client;
    GetClientRect(window, &client);
    *width = client.right, *height = client.bottom;
    std::vector<DWORD> pixels(static_cast<size_t>(*width) * *height);
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), *width, -*height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void *bits = nullptr;
    HBITMAP dib = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, dib);
    PrintWindow(window, memory, PW_CLIENTONLY);
    GdiFlush();
    memcpy(pixels.data(), bits, pixels.size() * 4);
    SelectObject(memory, old);
    DeleteObject(dib);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return pixels;
}

// Pixel colours of a BMP file read by ImageMagick, as "r,g,b" per point.
std::vector<std::string> ReadPixelsWithImageMagick(const std::string &file,
                                                   const std::vector<POINT> &points)
{
    std::string format;
    for (const POINT &p : points)
        format += "%[pixel:p{" + std::to_string(p.x) + "," + std::to_string(p.y) + "}]\\n";
    bool ok = false;
    std::string out = qvtest::RunHostText("/usr/bin/convert '" + qvtest::WindowsToUnixPath(file) +
                                              "' -depth 8 -format '" + format + "' info:",
                                          &ok);
    std::vector<std::string> result;
    size_t start = 0;
    while (ok && start < out.size()) {
        size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        result.push_back(out.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

bool ParseColour(const std::string &text, int *r, int *g, int *b)
{
    // srgb(255,0,0) or a colour name such as "red" for exact primaries.
    if (sscanf(text.c_str(), "srgb(%d,%d,%d)", r, g, b) == 3) return true;
    struct Named {
        const char *name;
        int r, g, b;
    } names[] = {{"red", 255, 0, 0},
                 {"lime", 0, 255, 0},
                 {"blue", 0, 0, 255},
                 {"white", 255, 255, 255},
                 {"black", 0, 0, 0}};
    for (const Named &n : names)
        if (text == n.name) {
            *r = n.r, *g = n.g, *b = n.b;
            return true;
        }
    return false;
}

}  // namespace

// Asks for the overlay as a visible child window of `parent` at the given place.
void PlaceChild(CCodecOverlay &manager, HWND parent, int x, int y, int width, int height)
{
    OverlayWindowBlock &block = manager.WindowBlock();
    block.parent = static_cast<DWORD>(reinterpret_cast<uintptr_t>(parent));
    block.style = WS_CHILD | WS_VISIBLE;
    block.x = x, block.y = y, block.width = width, block.height = height;
}

TEST(Overlay, ProbeCreatesASurfaceWithoutCardOrWindow)
{
    EXPECT_EQ(ProbeOverlay(nullptr, 320, 240), 0);
    EXPECT_EQ(ProbeOverlay(nullptr, 0, 240), 2) << "an empty size is no overlay";
}

// A released overlay leaves its DirectDraw object for the next one (making one is what costs
// under Wine); an object whose surfaces are in use is never handed to another overlay.
TEST(Overlay, ReleasedOverlaysPassTheirDirectDrawObjectOnAndShownOnesKeepTheirs)
{
    Picture picture;
    COverlay first(nullptr, &picture, nullptr, 2, nullptr);
    COverlay second(nullptr, &picture, nullptr, 2, nullptr);
    ASSERT_EQ(first.Resize(320, 240), 0);
    ASSERT_TRUE(first.HasSurface());
    const IDirectDraw *used = first.DirectDrawObject();
    EXPECT_EQ(ProbeOverlay(nullptr, 160, 120), 0) << "a probe beside a shown overlay";
    ASSERT_EQ(second.Resize(320, 240), 0);
    ASSERT_TRUE(second.HasSurface());
    EXPECT_NE(second.DirectDrawObject(), used) << "two overlays at once, two objects";
    for (int round = 0; round < 3; ++round) {
        const IDirectDraw *before = first.DirectDrawObject();
        EXPECT_EQ(first.Release(), 0);
        EXPECT_EQ(first.DirectDrawObject(), nullptr);
        EXPECT_EQ(first.Create(false), 0) << "round " << round;
        EXPECT_TRUE(first.HasSurface()) << "round " << round;
        EXPECT_EQ(first.DirectDrawObject(), before) << "round " << round << ": the kept object";
        EXPECT_NE(first.DirectDrawObject(), second.DirectDrawObject()) << "round " << round;
    }
    DWORD size = 0;
    DDSURFACEDESC desc{};
    EXPECT_EQ(first.GetFrame(nullptr, &size, &desc), 0);
    EXPECT_EQ(second.GetFrame(nullptr, &size, &desc), 0);
}

TEST(Overlay, OwnerWithoutCardGetsColourBarsInTheSurfaceFormat)
{
    Picture picture;
    COverlay overlay(nullptr, &picture, nullptr, 2, nullptr);
    // Larger than the picture: the surface stops at the picture size.
    ASSERT_EQ(overlay.Resize(400, 300), 0);
    ASSERT_TRUE(overlay.HasSurface());
    EXPECT_EQ(overlay.Width(), 320);
    EXPECT_EQ(overlay.EffectiveHeight(), 240);
    // Wine lists both YUY2 and UYVY: UYVY wins.
    EXPECT_EQ(overlay.FourCC(), MAKEFOURCC('U', 'Y', 'V', 'Y'));
    EXPECT_EQ(overlay.Format(), kOverlayFormatYuv);

    DWORD size = 0;
    DDSURFACEDESC desc{};
    ASSERT_EQ(overlay.GetFrame(nullptr, &size, &desc), 0);
    ASSERT_GE(size, 320u * 2 * 240);
    std::vector<BYTE> surface(size);
    DWORD small = size - 1;
    EXPECT_EQ(overlay.GetFrame(surface.data(), &small, &desc), 1)
        << "a buffer too small is refused";
    ASSERT_EQ(overlay.GetFrame(surface.data(), &size, &desc), 0);
    std::vector<uint8_t> rgb(320 * 3 * 240);
    ConvertYuvImage(rgb.data(), 320, 240, 320 * 3, surface.data(), desc.lPitch, false);
    const COLORREF bars[8] = {0xFFFFFF, 0x00FFFF, 0xFFFF00, 0x00FF00,
                              0xFF00FF, 0x0000FF, 0xFF0000, 0x000000};
    for (int i = 0; i < 8; ++i) {
        const uint8_t *p = &rgb[(120 * 320 + i * 40 + 20) * 3];
        EXPECT_NEAR(p[2], GetRValue(bars[i]), 40) << "bar " << i;
        EXPECT_NEAR(p[1], GetGValue(bars[i]), 40) << "bar " << i;
        EXPECT_NEAR(p[0], GetBValue(bars[i]), 40) << "bar " << i;
    }
    EXPECT_EQ(overlay.Release(), 0);
    EXPECT_FALSE(overlay.HasSurface());
    EXPECT_EQ(overlay.GetFrame(nullptr, &size, &desc), 1) << "no surface, no frame";
}

TEST(Overlay, ChildWindowShowsTheCardPictureMovesResizesPausesAndResumes)
{
    FakeCodec codec;
    CCodecOverlay manager(&codec);
    codec.manager = &manager;
    manager.InitOverlayGeometry(720, 480);
    HWND parent = MakeParent(800, 600);
    ASSERT_TRUE(parent);
    PlaceChild(manager, parent, 10, 10, 640, 480);
    ASSERT_EQ(manager.CreateOverlayWindow(), 0);
    EXPECT_TRUE(manager.Available());
    HWND window = manager.WindowHandle();
    ASSERT_TRUE(window);
    EXPECT_TRUE(IsWindowVisible(window));
    qvtest::PumpMessagesFor(100);

    // The card was programmed with the surface: 640 x 480 of the NTSC 720 x 480 source.
    COverlay *overlay = manager.ChildWindow()->Overlay();
    ASSERT_TRUE(overlay->HasSurface());
    ASSERT_GE(codec.setups, 1);
    EXPECT_EQ(codec.last.width, 640);
    EXPECT_EQ(codec.last.height, 480);
    EXPECT_EQ(codec.last.firstLine, 22);
    EXPECT_EQ(codec.last.format, kOverlayFormatYuv);
    EXPECT_FALSE(codec.yuy2);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    EXPECT_EQ(overlay->Destination().left, origin.x);
    EXPECT_EQ(overlay->Destination().top, origin.y);
    EXPECT_EQ(overlay->Destination().right, origin.x + 640);

    // The window as printed: its background is the key colour (black before the first surface
    // when the display has no key). Wine neither shows overlay surfaces nor the GDI drawing of
    // a window bound to DirectDraw on the X display, so the picture and the caption are checked
    // through the surface and the caption text instead.
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    int w = 0, h = 0;
    std::vector<DWORD> shot = Screenshot(window, &w, &h);
    ASSERT_EQ(w, 640);
    COLORREF key = overlay->ColourKey();
    DWORD keyPixel = GetRValue(key) << 16 | GetGValue(key) << 8 | GetBValue(key);
    EXPECT_EQ(shot[static_cast<size_t>(400) * w + 500] & 0xFFFFFF, keyPixel) << "background";
    EXPECT_EQ(manager.ChildWindow()->CaptionText(), "COM");

    // A frame of the card's picture becomes a still image, read back by ImageMagick.
    codec.PaintPattern();
    const BITMAPINFOHEADER *image = nullptr;
    ASSERT_EQ(manager.GetOverlayFrame(&image), 0);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->biWidth, 640);
    EXPECT_EQ(image->biHeight, 480);
    EXPECT_EQ(image->biBitCount, 24);
    EXPECT_EQ(codec.paused, 0) << "the picture runs again after the copy";
    std::string file = qvtest::FreshDirWindows("overlay") + "still.bmp";
    ASSERT_TRUE(WriteBmpFile(file.c_str(), image, sizeof *image + image->biSizeImage));
    std::vector<POINT> points;
    for (int i = 0; i < 4; ++i) points.push_back({i * 160 + 80, 240});
    std::vector<std::string> colours = ReadPixelsWithImageMagick(file, points);
    ASSERT_EQ(colours.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        int r = -1, g = -1, b = -1;
        ASSERT_TRUE(ParseColour(colours[i], &r, &g, &b)) << colours[i];
        EXPECT_NEAR(r, GetRValue(kBands[i].colour), 30) << "band " << i << ": " << colours[i];
        EXPECT_NEAR(g, GetGValue(kBands[i].colour), 30) << "band " << i << ": " << colours[i];
        EXPECT_NEAR(b, GetBValue(kBands[i].colour), 30) << "band " << i << ": " << colours[i];
    }

    // Move: the overlay follows the client area.
    SetWindowPos(window, nullptr, 30, 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    qvtest::PumpMessagesFor(50);
    origin = {0, 0};
    ClientToScreen(window, &origin);
    EXPECT_EQ(overlay->Destination().left, origin.x);
    EXPECT_EQ(overlay->Destination().top, origin.y);

    // Resize to 600 x 300: one field of 240 lines; larger than the source: 720 x 480.
    struct Size {
        int cx, cy, width, height;
    } sizes[] = {{600, 300, 600, 240}, {780, 560, 720, 480}, {320, 200, 320, 200}};
    for (const Size &s : sizes) {
        SetWindowPos(window, nullptr, 0, 0, s.cx, s.cy, SWP_NOMOVE | SWP_NOZORDER);
        qvtest::PumpMessagesFor(30);
        EXPECT_TRUE(overlay->HasSurface()) << s.cx << "x" << s.cy;
        EXPECT_EQ(overlay->Width(), s.width) << s.cx << "x" << s.cy;
        EXPECT_EQ(overlay->EffectiveHeight(), s.height) << s.cx << "x" << s.cy;
        EXPECT_EQ(codec.last.height, s.height) << s.cx << "x" << s.cy;
        EXPECT_EQ(manager.ChildWindow()->Narrow(), s.cx < 320) << s.cx;
    }

    // A paused picture survives a re-creation.
    codec.PaintPattern();
    codec.paused = 1;
    SetWindowPos(window, nullptr, 0, 0, 640, 480, SWP_NOMOVE | SWP_NOZORDER);
    qvtest::PumpMessagesFor(30);
    EXPECT_EQ(codec.paused, 1);
    DWORD size = 0;
    DDSURFACEDESC desc{};
    ASSERT_EQ(overlay->GetFrame(nullptr, &size, &desc), 0);
    std::vector<BYTE> surface(size);
    ASSERT_EQ(overlay->GetFrame(surface.data(), &size, &desc), 0);
    EXPECT_EQ(surface[1], kBands[0].y) << "the saved picture was scaled into the new surface";
    EXPECT_EQ(surface[(640 - 4) * 2 + 1], kBands[3].y);
    codec.paused = 0;

    // Detach: the surface goes, the picture is paused, no still image; attach brings it back.
    manager.DetachOverlay();
    EXPECT_TRUE(manager.Detached());
    EXPECT_EQ(codec.paused, 1);
    EXPECT_FALSE(overlay->HasSurface());
    EXPECT_EQ(manager.GetOverlayFrame(&image), 2);
    int setups = codec.setups;
    manager.DetachOverlay();
    EXPECT_EQ(codec.setups, setups) << "detach on a detached overlay does nothing";
    manager.AttachOverlay();
    EXPECT_FALSE(manager.Detached());
    EXPECT_TRUE(overlay->HasSurface());
    EXPECT_EQ(codec.setups, setups + 1);
    manager.AttachOverlay();
    EXPECT_EQ(codec.setups, setups + 1) << "attach on an attached overlay does nothing";

    // Hidden: no surface; shown again: a new one.
    ShowWindow(window, SW_HIDE);
    EXPECT_FALSE(overlay->HasSurface());
    ShowWindow(window, SW_SHOW);
    EXPECT_TRUE(overlay->HasSurface());

    // The screen saver is refused while the window handles system commands.
    EXPECT_EQ(SendMessageA(window, WM_SYSCOMMAND, SC_SCREENSAVE, 0), 0);

    EXPECT_EQ(manager.DestroyOverlayWindow(), 0);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(manager.WindowHandle(), nullptr);
    DestroyWindow(parent);
}

TEST(Overlay, CaptionModesAndFonts)
{
    FakeCodec codec;
    CCodecOverlay manager(&codec);
    codec.manager = &manager;
    manager.InitOverlayGeometry(720, 480);
    HWND parent = MakeParent(400, 300);
    PlaceChild(manager, parent, 0, 0, 300, 200);
    ASSERT_EQ(manager.CreateOverlayWindow(), 0);
    COverlayWnd *window = manager.ChildWindow();
    EXPECT_TRUE(window->Narrow()) << "fonts for a client narrower than 320";

    struct Case {
        DWORD mode;
        const char *primary, *secondary, *fresh, *later;
    } cases[] = {
        {6, "COM", nullptr, "COM", "COM"},
        {6, "12", "NEWS", "12 : NEWS", "12"},
        {2, "12", "NEWS", "12", ""},
        {3, "12", "NEWS", "12", "12"},
        {4, "12", "NEWS", "12 : NEWS", ""},
        {5, "12", "", "12", "12"},
        {0x10003, "12", "NEWS", "12", "12"},
        {7, "12", "NEWS", "", ""},
        {5, "", "NEWS", "", ""},
    };
    for (const Case &c : cases) {
        manager.SetOverlayTextMode(c.mode);
        manager.SetOverlayCaption(c.primary, c.secondary);
        EXPECT_TRUE(window->CaptionFresh());
        EXPECT_EQ(window->CaptionText(), c.fresh) << "mode " << c.mode << " " << c.primary;
        SendMessageA(window->Window(), WM_TIMER, kCaptionTimer, 0);
        EXPECT_FALSE(window->CaptionFresh());
        EXPECT_EQ(window->CaptionText(), c.later) << "mode " << c.mode << " " << c.primary;
    }
    EXPECT_EQ(manager.SetOverlayTextMode(0), 5u) << "0 only queries";
    EXPECT_EQ(manager.SetOverlayUpdateTime(50), 0u);
    EXPECT_EQ(manager.SetOverlayUpdateTime(0), 50u);
    manager.DestroyOverlayWindow();
    DestroyWindow(parent);
}

// The codec sets captions from its own threads: the large caption still gives way to the small
// one a second later (the window's timer is set by the window's own thread).
TEST(Overlay, CaptionFromAnotherThreadShrinksAfterASecond)
{
    FakeCodec codec;
    CCodecOverlay manager(&codec);
    codec.manager = &manager;
    manager.InitOverlayGeometry(720, 480);
    HWND parent = MakeParent(400, 300);
    PlaceChild(manager, parent, 0, 0, 360, 240);
    ASSERT_EQ(manager.CreateOverlayWindow(), 0);
    COverlayWnd *window = manager.ChildWindow();
    manager.SetOverlayTextMode(6);
    qvtest::PumpMessagesFor(1300);
    ASSERT_FALSE(window->CaptionFresh()) << "the first caption timer has fired";

    struct Caller {
        static DWORD WINAPI Run(void *m)
        {
            static_cast<CCodecOverlay *>(m)->SetOverlayCaption("12", "NEWS");
            return 0;
        }
    };
    HANDLE other = CreateThread(nullptr, 0, Caller::Run, &manager, 0, nullptr);
    ASSERT_TRUE(other);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(other, 5000));
    CloseHandle(other);
    EXPECT_TRUE(window->CaptionFresh());
    EXPECT_EQ(window->CaptionText(), "12 : NEWS");
    for (int i = 0; i < 40 && window->CaptionFresh(); ++i) qvtest::PumpMessagesFor(50);
    EXPECT_FALSE(window->CaptionFresh()) << "timer 100 ran in the window's thread";
    EXPECT_EQ(window->CaptionText(), "12");
    manager.DestroyOverlayWindow();
    DestroyWindow(parent);
}

TEST(Overlay, TopLevelWindowRunsInItsOwnThreadAndKeepsItsGeometry)
{
    FakeCodec codec;
    CCodecOverlay manager(&codec);
    codec.manager = &manager;
    manager.InitOverlayGeometry(320, 240);
    ASSERT_EQ(manager.CreateOverlayWindow(), 0);
    HWND window = manager.WindowHandle();
    ASSERT_TRUE(window);
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_NE(GetWindowThreadProcessId(window, nullptr), GetCurrentThreadId());
    wchar_t title[40] = {};
    RECT client;
    GetClientRect(window, &client);
    GetWindowTextW(window, title, 40);
    wchar_t expected[40];
    swprintf(expected, 40, L"%d\x00D7%d", static_cast<int>(client.right),
             static_cast<int>(client.bottom));
    EXPECT_STREQ(title, expected);
    EXPECT_EQ(manager.CreateOverlayWindow(), 0) << "a second start keeps the window";

    // Moved and resized by the user, then closed: the block keeps the geometry.
    SetWindowPos(window, nullptr, 120, 80, 400, 330, SWP_NOZORDER);
    GetClientRect(window, &client);
    GetWindowTextW(window, title, 40);
    swprintf(expected, 40, L"%d\x00D7%d", static_cast<int>(client.right),
             static_cast<int>(client.bottom));
    EXPECT_STREQ(title, expected) << "title follows the size";
    SendMessageA(window, WM_CLOSE, 0, 0);
    qvtest::WaitUntil([&] { return !IsWindow(window); }, 1000);
    EXPECT_FALSE(IsWindow(window));
    const OverlayWindowBlock &block = manager.WindowBlock();
    EXPECT_EQ(block.x, 120);
    EXPECT_EQ(block.y, 80);
    EXPECT_EQ(block.width, 400);
    EXPECT_EQ(block.height, 330);
    EXPECT_EQ(manager.CreateOverlayWindow(), 0)
        << "a closed window stays closed until the stream stops";
    EXPECT_EQ(manager.WindowHandle(), nullptr);
    EXPECT_EQ(manager.DestroyOverlayWindow(), 0);

    // The next window opens where the last one was.
    ASSERT_EQ(manager.CreateOverlayWindow(), 0);
    window = manager.WindowHandle();
    ASSERT_TRUE(window);
    RECT r;
    GetWindowRect(window, &r);
    EXPECT_EQ(r.left, 120);
    EXPECT_EQ(r.right - r.left, 400);
    // A minimised window closes without storing its rectangle.
    ShowWindow(window, SW_MINIMIZE);
    SendMessageA(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(manager.DestroyOverlayWindow(), 0);
    EXPECT_EQ(block.x, 120);
    EXPECT_EQ(block.style & WS_MINIMIZE, 0);
}

TEST(Overlay, CodecThreadNeverRunsInsideTheWindowThreadsSurfaceWork)
{
    FakeCodec codec;
    COverlay overlay(&codec, nullptr, nullptr, 2, nullptr);
    ASSERT_EQ(overlay.Resize(320, 240), 0);
    ASSERT_TRUE(overlay.HasSurface());

    // While Release runs (here inside its video-port stop), a still-image copy from another
    // thread waits for it, and a refresh from the codec thread is skipped.
    struct Probe {
        COverlay *overlay;
        int frameResult = -1;
        HRESULT refreshResult = 0;
        static DWORD WINAPI GetFrameThread(void *p)
        {
            auto *self = static_cast<Probe *>(p);
            DWORD size = 0;
            DDSURFACEDESC desc{};
            self->frameResult = self->overlay->GetFrame(nullptr, &size, &desc);
            return 0;
        }
        static DWORD WINAPI RefreshThread(void *p)
        {
            auto *self = static_cast<Probe *>(p);
            self->refreshResult = self->overlay->Refresh();
            return 0;
        }
    } probe{&overlay};
    bool blockedDuringRelease = false;
    HANDLE frameThread = nullptr;
    bool probed = false;
    codec.onStop = [&] {
        if (probed) return;
        probed = true;
        frameThread = CreateThread(nullptr, 0, Probe::GetFrameThread, &probe, 0, nullptr);
        blockedDuringRelease = WaitForSingleObject(frameThread, 200) == WAIT_TIMEOUT;
        HANDLE refresh = CreateThread(nullptr, 0, Probe::RefreshThread, &probe, 0, nullptr);
        EXPECT_EQ(WaitForSingleObject(refresh, 2000), WAIT_OBJECT_0)
            << "refresh waited for the window thread";
        CloseHandle(refresh);
    };
    overlay.Release();
    ASSERT_TRUE(frameThread);
    EXPECT_TRUE(blockedDuringRelease) << "GetFrame ran while the surface was being released";
    EXPECT_EQ(WaitForSingleObject(frameThread, 5000), WAIT_OBJECT_0);
    CloseHandle(frameThread);
    EXPECT_EQ(probe.frameResult, 1) << "after the release there is no surface to read";
    EXPECT_EQ(probe.refreshResult, DDERR_WASSTILLDRAWING);
    EXPECT_EQ(overlay.Refresh(), 0) << "without a surface the refresh does nothing";
}
