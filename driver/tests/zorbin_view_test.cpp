// The library's overlay through its ordinals on the simulated card: the overlay stream opens a
// child window whose surface the card paints with its live test picture; still images, pause,
// move, resize, detach and attach, and the overlay probe.
#include "Kov72Device.h"
#include "SimBoard.h"
#include "SimMpegEncoder.h"
#include "ZorbinExports.h"
#include "ZorbinTestSupport.h"
#include "BmpFile.h"
#include "ChannelMark.h"
#include "Overlay.h"
#include "PseudoCodec.h"
#include "TestKit.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
int32_t WINAPI DrvProbeOverlay(HMONITOR, int32_t, int32_t);
int32_t WINAPI DrvGetOverlayWindow(Sess *, uint32_t *);
int32_t WINAPI DrvSetOverlayWindow(Sess *, void *);
int32_t WINAPI TunerGetOverlayFrame(Sess *, const BITMAPINFOHEADER **);
int32_t WINAPI TunerAttachOverlay(Sess *, uint32_t, uint32_t);
int32_t WINAPI TunerDetachOverlay(Sess *, uint32_t, uint32_t);
int32_t WINAPI TunerSetOverlayFrameSize(Sess *, uint32_t, uint32_t *);
int32_t WINAPI TunerSetOverlayFrameDisp(Sess *, uint32_t, uint32_t *);
int32_t WINAPI TunerSetOverlayUpdateTime(Sess *, uint32_t, uint32_t *);
int32_t WINAPI DrvSetVideoSettings(Sess *, void *);
int32_t WINAPI TunerSelectChannel(Sess *, int32_t, uint32_t, zorbin::DrvTunerInfo *, const char *);
int32_t WINAPI PseudoCodecCreate(int32_t, int32_t, zorbin::CPseudoCodec **, HWND *);
int32_t WINAPI PseudoCodecDestroy(zorbin::CPseudoCodec *);
}

namespace {

HWND MakeParent()
{
    return CreateWindowExA(0, qvtest::RegisterWindowClass("ZorbinViewParent", DefWindowProcA),
                           "parent", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 20, 20, 800, 600,
                           nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
}

// The overlay stream started in a 640 x 480 child window of parent at (10, 10).
int32_t StartOverlay(Sess *s, HWND parent)
{
    OverlayWindowBlock block{};
    block.parent = DWORD(uintptr_t(parent));
    block.style = WS_CHILD | WS_VISIBLE;
    block.x = 10, block.y = 10, block.width = 640, block.height = 480;
    if (int32_t r = DrvSetOverlayWindow(s, &block)) return r;
    return DrvStreamControl(s, 9, 2, 0);
}

// A card session of mode 1 with the overlay stream pair, attached and started.
struct Card : StartedCard {
    Card() : StartedCard("1", 1, 5) {}
};

struct Rgb {
    int r, g, b;
};

// The simulated card's picture colour of a macroblock, as RGB (BT.601 studio range).
Rgb Expected(unsigned mx, unsigned my, uint32_t frame)
{
    kov72::SimVideoFormat f;
    uint8_t y, cb, cr;
    kov72::SimTestPatternMacroblock(f, kov72::SimPictureContent{frame, 5}, mx, my, y, cb, cr);
    double c = 1.164 * (y - 16), d = cb - 128, e = cr - 128;
    auto clamp = [](double v) { return std::clamp(int(v + 0.5), 0, 255); };
    return {clamp(c + 1.596 * e), clamp(c - 0.392 * d - 0.813 * e), clamp(c + 2.017 * d)};
}

// The still image as a 24-bit BMP file, decoded by ImageMagick into top-down RGB rows.
std::vector<uint8_t> DecodeWithImageMagick(const BITMAPINFOHEADER *image, int *width, int *height)
{
    std::string folder = qvtest::FreshDirWindows("zorbin_view"), bmp = folder + "still.bmp",
                rgb = folder + "still.rgb";
    if (!WriteBmpFile(bmp.c_str(), image, sizeof *image + image->biSizeImage)) return {};
    bool ok = false;
    std::string size = qvtest::RunHostText(
        "/usr/bin/identify -format '%w %h %m %z' '" + qvtest::WindowsToUnixPath(bmp) +
            "' && /usr/bin/convert '" + qvtest::WindowsToUnixPath(bmp) + "' -depth 8 rgb:'" +
            qvtest::WindowsToUnixPath(rgb) + "'",
        &ok);
    char kind[16] = {};
    int depth = 0;
    if (!ok || sscanf(size.c_str(), "%d %d %15s %d", width, height, kind, &depth) != 4 ||
        std::string(kind).compare(0, 3, "BMP") != 0 || depth != 8)
        return {};
    std::string bytes = qvtest::ReadFileText(rgb);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Bytes of the still image's DIB rows that show the frame counter (macroblock row 2).
std::vector<uint8_t> CounterRows(Sess *s)
{
    const BITMAPINFOHEADER *image = nullptr;
    if (TunerGetOverlayFrame(s, &image) != 0 || !image) return {};
    LONG row = (image->biWidth * 3 + 3) & ~3;
    LONG top = image->biHeight * 40 / 480;  // counter row, from the top
    const uint8_t *bits =
        reinterpret_cast<const uint8_t *>(image + 1) + (image->biHeight - 1 - top) * row;
    return std::vector<uint8_t>(bits, bits + row);
}

}  // namespace

TEST(ZorbinView, ProbeAndOverlaySettingsWithoutAWindow)
{
    EXPECT_EQ(0, DrvProbeOverlay(nullptr, 160, 120));
    EXPECT_EQ(2, DrvProbeOverlay(nullptr, 0, 0));
    Card card;
    uint32_t previous = 99, window = 99;
    EXPECT_EQ(0, DrvGetOverlayWindow(card.s, &window));
    EXPECT_EQ(0u, window);
    EXPECT_EQ(0, TunerSetOverlayFrameSize(card.s, 0, &previous));
    EXPECT_EQ(1u, previous);
    EXPECT_EQ(0, TunerSetOverlayFrameDisp(card.s, 0, &previous));
    EXPECT_EQ(6u, previous);
    EXPECT_EQ(0, TunerSetOverlayUpdateTime(card.s, 50, &previous));
    EXPECT_EQ(0u, previous);
    EXPECT_EQ(0, TunerSetOverlayUpdateTime(card.s, 0, &previous));
    EXPECT_EQ(50u, previous);
    const BITMAPINFOHEADER *image = reinterpret_cast<const BITMAPINFOHEADER *>(1);
    EXPECT_EQ(2, TunerGetOverlayFrame(card.s, &image)) << "no overlay window, no still image";
    EXPECT_EQ(nullptr, image);
}

TEST(ZorbinView, OverlayStreamShowsTheLiveCardPicture)
{
    HWND parent = MakeParent();
    ASSERT_TRUE(parent);
    {
        Card card;
        ASSERT_EQ(0, StartOverlay(card.s, parent));
        uint32_t handle = 0;
        ASSERT_EQ(0, DrvGetOverlayWindow(card.s, &handle));
        HWND window = HWND(uintptr_t(handle));
        ASSERT_TRUE(IsWindow(window));
        EXPECT_EQ(parent, GetParent(window));
        qvtest::PumpMessagesFor(300);

        // A still image of the live picture: a valid 24-bit BMP whose colours are the card's.
        const BITMAPINFOHEADER *image = nullptr;
        ASSERT_EQ(0, TunerGetOverlayFrame(card.s, &image));
        ASSERT_TRUE(image);
        EXPECT_EQ(24, image->biBitCount);
        EXPECT_EQ(640, image->biWidth);
        EXPECT_EQ(480, image->biHeight);
        int w = 0, h = 0;
        std::vector<uint8_t> rgb = DecodeWithImageMagick(image, &w, &h);
        ASSERT_EQ(size_t(640 * 480 * 3), rgb.size());
        // Rows 0-1 and 3 of macroblocks (colour bars, input number 5 in binary) do not change
        // from frame to frame; the surface is 640 wide for the 720-pixel source.
        for (unsigned my : {0u, 1u, 3u}) {
            for (unsigned mx = 0; mx < 45; mx += 3) {
                int x = int(mx * 16 + 8) * 640 / 720, y = int(my * 16 + 8);
                const uint8_t *p = &rgb[(size_t(y) * 640 + x) * 3];
                Rgb e = Expected(mx, my, 0);
                EXPECT_NEAR(e.r, p[0], 24) << mx << "," << my;
                EXPECT_NEAR(e.g, p[1], 24) << mx << "," << my;
                EXPECT_NEAR(e.b, p[2], 24) << mx << "," << my;
            }
        }

        // Live: the frame counter moves; paused: it stands; resumed: it moves again.
        std::vector<uint8_t> a = CounterRows(card.s);
        qvtest::PumpMessagesFor(150);
        std::vector<uint8_t> b = CounterRows(card.s);
        ASSERT_FALSE(a.empty());
        EXPECT_NE(a, b) << "the picture is live";
        EXPECT_EQ(0, TunerSetOverlayPause(card.s, 1));
        qvtest::PumpMessagesFor(100);
        a = CounterRows(card.s);
        qvtest::PumpMessagesFor(150);
        EXPECT_EQ(a, CounterRows(card.s)) << "paused";
        EXPECT_EQ(1, TunerSetOverlayPause(card.s, 0));
        qvtest::PumpMessagesFor(150);
        EXPECT_NE(a, CounterRows(card.s)) << "resumed";

        // Move and resize: the card follows the new surface size.
        SetWindowPos(window, nullptr, 40, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        qvtest::PumpMessagesFor(50);
        RECT r;
        GetWindowRect(window, &r);
        EXPECT_EQ(60, r.left);
        SetWindowPos(window, nullptr, 0, 0, 320, 240, SWP_NOMOVE | SWP_NOZORDER);
        qvtest::PumpMessagesFor(300);
        ASSERT_EQ(0, TunerGetOverlayFrame(card.s, &image));
        EXPECT_EQ(320, image->biWidth);
        EXPECT_EQ(240, image->biHeight);
        rgb = DecodeWithImageMagick(image, &w, &h);
        ASSERT_EQ(size_t(320 * 240 * 3), rgb.size());
        for (unsigned mx = 0; mx < 45; mx += 5) {
            const uint8_t *p = &rgb[(size_t(4) * 320 + (mx * 16 + 8) * 320 / 720) * 3];
            Rgb e = Expected(mx, 0, 0);
            EXPECT_NEAR(e.r, p[0], 24) << mx;
            EXPECT_NEAR(e.g, p[1], 24) << mx;
            EXPECT_NEAR(e.b, p[2], 24) << mx;
        }

        // Detached: no still image; attached again: the picture is back.
        EXPECT_EQ(0, TunerDetachOverlay(card.s, 0, 0));
        EXPECT_EQ(2, TunerGetOverlayFrame(card.s, &image));
        EXPECT_EQ(0, TunerAttachOverlay(card.s, 0, 0));
        qvtest::PumpMessagesFor(200);
        EXPECT_EQ(0, TunerGetOverlayFrame(card.s, &image));

        // Stopping the overlay stream closes the window.
        EXPECT_EQ(0, DrvStreamControl(card.s, 9, 1, 0));
        EXPECT_FALSE(IsWindow(window));
        ASSERT_EQ(0, DrvGetOverlayWindow(card.s, &handle));
        EXPECT_EQ(0u, handle);
    }
    DestroyWindow(parent);
}

// On the tuner input the live picture shows the tuned television channel's number (its mark in
// the top right corner), read from the still image; none before a channel is tuned, none on FM.
TEST(ZorbinView, TunerInputShowsTheTunedChannelsNumber)
{
    HWND parent = MakeParent();
    ASSERT_TRUE(parent);
    {
        Card card;
        zorbin::DrvVideoSettings vs{};
        vs.mask = 0x2;
        vs.input = 8;
        ASSERT_EQ(0, DrvSetVideoSettings(card.s, &vs));
        ASSERT_EQ(0, StartOverlay(card.s, parent));
        auto shown = [&] {
            const BITMAPINFOHEADER *image = nullptr;
            if (TunerGetOverlayFrame(card.s, &image) != 0 || !image || image->biBitCount != 24)
                return -2;
            const LONG w = image->biWidth, h = image->biHeight, row = (w * 3 + 3) & ~3;
            const uint8_t *bits = reinterpret_cast<const uint8_t *>(image + 1);
            return ChannelMarkShown([&](unsigned mx, unsigned my) {
                LONG x = LONG(mx * 16 + 8) * w / 720, y = LONG(my * 16 + 8) * h / 480;
                const uint8_t *p = bits + (h - 1 - y) * row + x * 3;
                return ChannelMarkLit(unsigned(p[2]) << 16 | p[1] << 8 | p[0]);
            });
        };
        qvtest::PumpMessagesFor(300);
        EXPECT_EQ(-1, shown()) << "no channel tuned";
        // Flag 0x40 sends the synthesizer message alone. Band 1 terrestrial, 2 cable, 4 FM
        // (channel = 100 kHz units).
        const struct {
            uint32_t band;
            int32_t channel;
            int expected;
        } cases[] = {{1, 1, 1},   {1, 3, 3},   {1, 4, 4},   {1, 12, 12}, {1, 13, 13}, {1, 62, 62},
                     {2, 13, 13}, {2, 21, 21}, {2, 22, 22}, {2, 23, 23}, {2, 24, 24}, {2, 63, 63},
                     {4, 800, -1}, {2, 5, 5}};
        for (const auto &c : cases) {
            zorbin::DrvTunerInfo info{};
            ASSERT_EQ(0, TunerSelectChannel(card.s, c.channel, c.band | 0x40, &info, "text"))
                << c.band << " " << c.channel;
            EXPECT_TRUE(qvtest::WaitUntil([&] { return shown() == c.expected; }, 2000))
                << c.band << " " << c.channel << ": " << shown();
        }
        // Another input shows no mark although the tuner stays on its channel.
        vs.input = 6;
        ASSERT_EQ(0, DrvSetVideoSettings(card.s, &vs));
        EXPECT_TRUE(qvtest::WaitUntil([&] { return shown() == -1; }, 2000)) << shown();
        EXPECT_EQ(0, DrvStreamControl(card.s, 9, 1, 0));
    }
    DestroyWindow(parent);
}

TEST(ZorbinView, PseudoCodecShowsColourBarsWithoutACard)
{
    SetEnvironmentVariableA(kov72::kSimulatorVariable, nullptr);
    zorbin::CPseudoCodec *codec = nullptr;
    HWND window = nullptr;
    ASSERT_EQ(0, PseudoCodecCreate(320, 240, &codec, &window));
    ASSERT_TRUE(codec);
    ASSERT_TRUE(IsWindow(window));
    EXPECT_EQ(1, codec->ProbeResult());
    RECT frame, client;
    GetWindowRect(window, &frame);
    GetClientRect(window, &client);
    EXPECT_EQ(320 + 4 * GetSystemMetrics(SM_CXBORDER) + 2 * GetSystemMetrics(SM_CXFRAME),
              frame.right - frame.left);
    EXPECT_EQ(240 + 4 * GetSystemMetrics(SM_CYBORDER) + 2 * GetSystemMetrics(SM_CYFRAME) +
                  GetSystemMetrics(SM_CYCAPTION),
              frame.bottom - frame.top);
    wchar_t title[32] = {};
    GetWindowTextW(window, title, 32);
    EXPECT_EQ(std::to_wstring(client.right) + L"\u00D7" + std::to_wstring(client.bottom), title);

    // The surface holds eight bars; luma (306 R + 599 G + 118 B) / 1024 in the FOURCC's order.
    COverlay *overlay = codec->FrameWindow()->Overlay();
    DWORD size = 0;
    DDSURFACEDESC desc{};
    qvtest::WaitUntil([&] { return overlay->HasSurface(); }, 1000);
    ASSERT_EQ(0, overlay->GetFrame(nullptr, &size, &desc));
    std::vector<BYTE> surface(size);
    ASSERT_EQ(0, overlay->GetFrame(surface.data(), &size, &desc));
    bool yuy2 = desc.ddpfPixelFormat.dwFourCC == MAKEFOURCC('Y', 'U', 'Y', '2');
    ASSERT_TRUE(yuy2 || desc.ddpfPixelFormat.dwFourCC == MAKEFOURCC('U', 'Y', 'V', 'Y'));
    const int luma[8] = {254, 225, 178, 149, 105, 76, 29, 0};
    int width = int(desc.dwWidth);
    for (int bar = 0; bar < 8; ++bar) {
        int x = (bar * width / 8 + width / 16) & ~1;
        for (int row : {0, int(desc.dwHeight) - 1}) {
            const BYTE *pair = &surface[size_t(row) * desc.lPitch + size_t(x) * 2];
            EXPECT_NEAR(luma[bar], yuy2 ? pair[0] : pair[1], 2) << "bar " << bar << " row " << row;
        }
    }
    EXPECT_EQ(0, PseudoCodecDestroy(codec));
    EXPECT_FALSE(IsWindow(window));

    // Larger than the screen: a window of exactly the screen size.
    ASSERT_EQ(0, PseudoCodecCreate(5000, 5000, &codec, &window));
    RECT r;
    GetWindowRect(window, &r);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), r.right - r.left);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), r.bottom - r.top);
    // Closed by the user first: destroying only deletes the object.
    PostMessageA(window, WM_CLOSE, 0, 0);
    qvtest::WaitUntil([&] { return !IsWindow(window); }, 2000);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(0, PseudoCodecDestroy(codec));
}
