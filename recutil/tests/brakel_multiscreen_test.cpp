// The multi-screen channel window over a live video window on the simulated card, through the
// library's exports: the grid of thumbnails with their labels (read back from the screen), the
// preview and pick of a channel, Escape tuning back, the close from outside. The channel the
// card is tuned to is read from the card's own traffic log (its tuner's synthesizer messages),
// apart from the library's tables.
#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include "ChannelCarriers.h"
#include "TestKit.h"
#include "brakel.h"
#include "channeltable.h"
#include "dialog_driver.h"
#include "encoderlib.h"
#include "libstate.h"
#include "multiscreen.h"

using namespace brakel;
using namespace brakel_test;

namespace {

const int kWidth = 640, kHeight = 480, kInset = 8;

template <typename Fn> Fn Proc(HMODULE m, const char *name)
{
    return reinterpret_cast<Fn>(reinterpret_cast<void *>(GetProcAddress(m, name)));
}

// Three enabled TV channels (and a fourth, disabled) in the library's table.
void FillTable()
{
    CChannelTable &t = TvTable();
    t.Clear();
    const char *names[] = {"Alpha", "Beta", "Gamma", "Delta"};
    for (int i = 0; i < 4; ++i) {
        ChannelRecord r{};
        r.size = sizeof r;
        r.channel = i + 1;
        r.enabled = i < 3;
        wsprintfA(r.label, "%d", i + 1);
        strcpy(r.name, names[i]);
        r.band = 0;
        t.records.push_back(r);
    }
}

// The host window with the card's live video in it, on the thread that runs the grid.
struct Live {
    HMODULE yarnel = nullptr;
    int client = 0;
    HWND host = nullptr, overlay = nullptr;
    std::string failed;  // the step that failed
    bool Open()
    {
        yarnel = LoadLibraryA("Yarnel.dll");
        if (!yarnel) return failed = "load", false;
        int id = 0;
        if (Proc<decltype(&ENC_GET_ID)>(yarnel, "ENC_GET_ID")(&id) != 0) return failed = "id", false;
        client = id;
        if (Proc<decltype(&ENC_Initialize_Ex)>(yarnel, "ENC_Initialize_Ex")(client, 0, nullptr))
            return failed = "initialise", false;
        const char *cls = qvtest::RegisterWindowClass("BrakelGridHost", DefWindowProcA,
                                                      (HBRUSH)GetStockObject(BLACK_BRUSH));
        host = CreateWindowExA(0, cls, "Grid host", WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight,
                               nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
        if (!host) return failed = "host", false;
        failed = "overlay";
        return Proc<decltype(&ENC_Create_Overlay_Window)>(
                           yarnel, "ENC_Create_Overlay_Window")(client, host, &overlay, kInset,
                                                                kInset, kWidth - 2 * kInset,
                                                                kHeight - 2 * kInset) == 0;
    }
    void Close()
    {
        if (yarnel && client) {
            Proc<decltype(&ENC_Destroy_Overlay_Window)>(yarnel, "ENC_Destroy_Overlay_Window")(client);
            Proc<decltype(&ENC_Terminate)>(yarnel, "ENC_Terminate")(client);
            Proc<decltype(&ENC_RELEASE_ID)>(yarnel, "ENC_RELEASE_ID")(client);
        }
        if (host) DestroyWindow(host);
        if (yarnel) FreeLibrary(yarnel);
    }
};

// The simulated card's traffic log, written by the card as it happens (one file for the whole
// process: the board is made once, with the settings of the first test).
const std::string &CardLogPath()
{
    static const std::string path = [] {
        char dir[MAX_PATH];
        GetTempPathA(sizeof dir, dir);
        std::string p = std::string(dir) + "brakel_multiscreen_card.log";
        DeleteFileA(p.c_str());
        return p;
    }();
    return path;
}

std::vector<uint32_t> TunedCarriers()
{
    return qvtest::SimulatedCardTunings(CardLogPath());
}

// Television channel c of the terrestrial plan as the card receives it.
uint32_t Carrier(int c)
{
    return CarrierKHz(1, uint32_t(c));
}

uint32_t LastTuned()
{
    std::vector<uint32_t> tuned = TunedCarriers();
    return tuned.empty() ? 0 : tuned.back();
}

// The mute field of the encoder's audio parameters (1 muted).
int MuteOf(HMODULE yarnel, int client)
{
    Audio_Parameter a{};
    if (Proc<decltype(&ENC_Get_Audio_Parameter)>(yarnel, "ENC_Get_Audio_Parameter")(client, &a))
        return -1;
    return a.inputSelect;
}

RECT OverlayRect(HWND host, HWND overlay)
{
    RECT r;
    GetWindowRect(overlay, &r);
    MapWindowPoints(nullptr, host, (POINT *)&r, 2);
    return r;
}

// The grid's call with its host and live video made on its thread.
struct Grid {
    explicit Grid(int columns = 3, int rows = 3)
        : run([this, columns, rows] {
              if (!live.Open()) {
                  ready = -1;
                  live.Close();
                  return -1;
              }
              ready = 1;
              int r = BRAKEL_MultiScreen(0, 1, live.client, live.host, live.overlay, columns, rows,
                                         2);
              after = OverlayRect(live.host, live.overlay);
              live.Close();
              return r;
          })
    {
        qvtest::WaitUntil([this] { return ready != 0; }, 20000);
    }
    // A grid a failed test left open is closed, so that its thread can end.
    ~Grid()
    {
        if (!run.WaitForEnd(0)) BRAKEL_MultiScreenOff(0);
    }
    Live live;
    std::atomic<int> ready{0};
    RECT after{};  // live video when the call returned
    ModalRun run;
};

// The host's client area as the screen shows it, as 0x00RRGGBB pixels.
struct Capture {
    std::vector<DWORD> px;
    int w = 0, h = 0;
    explicit Capture(HWND host)
    {
        RECT c;
        GetClientRect(host, &c);
        w = c.right, h = c.bottom;
        HDC dc = GetDC(host), mem = CreateCompatibleDC(dc);
        HBITMAP bmp = CreateCompatibleBitmap(dc, w, h);
        HGDIOBJ old = SelectObject(mem, bmp);
        BitBlt(mem, 0, 0, w, h, dc, 0, 0, SRCCOPY);
        SelectObject(mem, old);
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof bi.bmiHeader;
        bi.bmiHeader.biWidth = w;
        bi.bmiHeader.biHeight = -h;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        px.assign((size_t)w * h, 0);
        GetDIBits(mem, bmp, 0, h, px.data(), &bi, DIB_RGB_COLORS);
        DeleteObject(bmp);
        DeleteDC(mem);
        ReleaseDC(host, dc);
        for (DWORD &p : px) p &= 0xFFFFFF;
    }
    // Distinct colours and pure-green pixels in a rectangle.
    int Colours(int x0, int y0, int x1, int y1, int *green = nullptr) const
    {
        std::vector<DWORD> seen;
        int g = 0;
        for (int y = y0; y < y1; y += 2)
            for (int x = x0; x < x1; x += 2) {
                DWORD p = px[(size_t)y * w + x];
                if (p == 0x00FF00) ++g;
                if (std::find(seen.begin(), seen.end(), p) == seen.end()) seen.push_back(p);
            }
        if (green) *green = g;
        return (int)seen.size();
    }
};

// Cell c of the 2 x 2 grid inside the inset.
RECT Cell(int c)
{
    int w = (kWidth - 2 * kInset) / 2, h = (kHeight - 2 * kInset) / 2;
    RECT r{kInset + (c % 2) * w, kInset + (c / 2) * h, 0, 0};
    r.right = r.left + w;
    r.bottom = r.top + h;
    return r;
}

void ClickAt(HWND host, POINT p)
{
    PostMessageA(host, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(p.x, p.y));
    PostMessageA(host, WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y));
}

POINT Centre(const RECT &r)
{
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

class MultiScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        qvtest::PutBinOnPath();
        BRAKEL_InitValue(0x4, "KOV7200", 0);
        FillTable();
    }
    qvtest::SimulatedCardEnv card{("boards=1;flags=0x8001001;log=" + CardLogPath()).c_str()};
};

}  // namespace

// Three channels asked for in 3 x 3 fill a 2 x 2 grid: each of the first three cells shows the
// card's picture with its green label, the fourth stays black. A click previews a channel live
// in its cell, a second click on it picks it; live video returns to the whole host.
TEST_F(MultiScreen, GridShowsEachChannelAndASecondClickPicksIt)
{
    Grid grid;
    ASSERT_EQ(1, grid.ready.load()) << grid.live.failed;
    HWND host = grid.live.host, overlay = grid.live.overlay;
    ASSERT_TRUE(qvtest::WaitUntil([] { return CMultiScreenWnd::Current() != nullptr; }, 5000));
    // Every channel once (1.5 s apart), then the screen.
    bool shown = qvtest::WaitUntil(
        [&] {
            Capture cap(host);
            for (int c = 0; c < 3; ++c) {
                RECT r = Cell(c);
                if (cap.Colours(r.left + 4, r.top + 20, r.right - 4, r.bottom - 4) < 4) return false;
            }
            return true;
        },
        10000, 200);
    KeepScreenshot("multiscreen_grid");
    ASSERT_TRUE(shown);
    Capture cap(host);
    for (int c = 0; c < 3; ++c) {
        RECT r = Cell(c);
        int green = 0;
        cap.Colours(r.left + 2, r.top + 2, r.left + 36, r.top + 16, &green);
        EXPECT_GT(green, 3) << "label of cell " << c;
    }
    RECT empty = Cell(3);
    EXPECT_EQ(1, cap.Colours(empty.left + 4, empty.top + 4, empty.right - 4, empty.bottom - 4))
        << "the fourth cell is black";
    RECT hidden = OverlayRect(host, overlay);
    EXPECT_LE(hidden.right - hidden.left, 1) << "live video shrinks away";
    // A second grid while this one runs answers at once.
    EXPECT_EQ(1, BRAKEL_MultiScreen(0, 1, grid.live.client, host, overlay, 2, 2, 1));

    RECT second = Cell(1);
    ClickAt(host, Centre(second));
    ASSERT_TRUE(qvtest::WaitUntil(
        [&] {
            RECT o = OverlayRect(host, overlay);
            return o.left == second.left + 2 && o.top == second.top + 2;
        },
        5000))
        << OverlayRect(host, overlay).left << "," << OverlayRect(host, overlay).top << " "
        << OverlayRect(host, overlay).right << "," << OverlayRect(host, overlay).bottom;
    KeepScreenshot("multiscreen_preview");
    ClickAt(host, Centre(second));
    ASSERT_TRUE(grid.run.WaitForEnd(10000));
    EXPECT_EQ(1, grid.run.Result());
    EXPECT_EQ(2, TvTable().current.channel);
    EXPECT_STREQ("Beta", TvTable().current.name);
    EXPECT_EQ(Carrier(2), LastTuned()) << "the card stays on the picked channel";
    RECT inside{kInset, kInset, kWidth - kInset, kHeight - kInset};
    EXPECT_TRUE(EqualRect(&inside, &grid.after));
    EXPECT_EQ(nullptr, CMultiScreenWnd::Current());
}

// Escape gives up: live video is back over the host inside its inset and the channel shown
// before is tuned again; nothing is picked, the current record stays the one shown before.
TEST_F(MultiScreen, EscapeTunesBackAndRestoresLiveVideo)
{
    const size_t before = TunedCarriers().size();
    Grid grid;
    ASSERT_EQ(1, grid.ready.load()) << grid.live.failed;
    ASSERT_TRUE(qvtest::WaitUntil([] { return CMultiScreenWnd::Current() != nullptr; }, 5000));
    // Escape once the cycle has tuned another channel.
    ASSERT_TRUE(qvtest::WaitUntil(
        [&] { return TunedCarriers().size() > before && LastTuned() == Carrier(1); }, 5000));
    PostMessageA(grid.live.host, WM_KEYDOWN, VK_ESCAPE, 0);
    ASSERT_TRUE(grid.run.WaitForEnd(10000));
    EXPECT_EQ(1, grid.run.Result());
    EXPECT_EQ(2, TvTable().current.channel) << "the channel shown before";
    EXPECT_EQ(Carrier(2), LastTuned()) << "the card is tuned back";
    RECT inside{kInset, kInset, kWidth - kInset, kHeight - kInset};
    EXPECT_TRUE(EqualRect(&inside, &grid.after)) << grid.after.left << "," << grid.after.top
                                                 << " " << grid.after.right << ","
                                                 << grid.after.bottom;
}

// A click previews a channel: the card is tuned to it, live video plays in its cell with the
// sound on, and the cycle stops. A click on another cell resumes: the sound is muted, live video
// shrinks away, and the cycle starts again at the previewed channel.
TEST_F(MultiScreen, AClickPreviewsLiveAndAClickElsewhereResumesTheCycle)
{
    const size_t before = TunedCarriers().size();
    Grid grid;
    ASSERT_EQ(1, grid.ready.load()) << grid.live.failed;
    HWND host = grid.live.host, overlay = grid.live.overlay;
    HMODULE yarnel = grid.live.yarnel;
    const int client = grid.live.client;
    ASSERT_TRUE(qvtest::WaitUntil([] { return CMultiScreenWnd::Current() != nullptr; }, 5000));
    EXPECT_EQ(1, MuteOf(yarnel, client)) << "the grid mutes the sound";
    // The cycle's second step: Alpha sits in the first cell, the card is on Beta.
    ASSERT_TRUE(qvtest::WaitUntil(
        [&] { return TunedCarriers().size() >= before + 2 && LastTuned() == Carrier(2); }, 10000))
        << LastTuned();

    RECT first = Cell(0);
    ClickAt(host, Centre(first));
    ASSERT_TRUE(qvtest::WaitUntil([&] { return OverlayRect(host, overlay).left == first.left + 2; },
                                  5000));
    EXPECT_EQ(Carrier(1), LastTuned()) << "the previewed channel is tuned";
    RECT live = OverlayRect(host, overlay);
    EXPECT_EQ(first.top + 2, live.top);
    EXPECT_GT(live.right - live.left, 100) << "live video fills the cell";
    EXPECT_TRUE(qvtest::WaitUntil([&] { return MuteOf(yarnel, client) == 0; }, 2000))
        << "the preview is heard";
    KeepScreenshot("multiscreen_preview_alone");
    // No step of the cycle while the preview lasts (a step comes every 1.5 s).
    size_t tunes = TunedCarriers().size();
    EXPECT_FALSE(qvtest::WaitUntil([&] { return TunedCarriers().size() != tunes; }, 2500));
    EXPECT_EQ(Carrier(1), LastTuned());

    ClickAt(host, Centre(Cell(2)));
    ASSERT_TRUE(qvtest::WaitUntil(
        [&] {
            RECT o = OverlayRect(host, overlay);
            return o.right - o.left <= 1;
        },
        5000))
        << "live video shrinks away again";
    EXPECT_TRUE(qvtest::WaitUntil([&] { return MuteOf(yarnel, client) == 1; }, 2000));
    EXPECT_NE(nullptr, CMultiScreenWnd::Current()) << "a click elsewhere does not close the grid";
    EXPECT_FALSE(grid.run.WaitForEnd(0));
    // The next step grabs the previewed channel again, then the one after it.
    tunes = TunedCarriers().size();
    ASSERT_TRUE(qvtest::WaitUntil([&] { return TunedCarriers().size() >= tunes + 2; }, 10000));
    std::vector<uint32_t> tuned = TunedCarriers();
    EXPECT_EQ(Carrier(1), tuned[tunes]);
    EXPECT_EQ(Carrier(2), tuned[tunes + 1]);

    PostMessageA(host, WM_KEYDOWN, VK_ESCAPE, 0);
    ASSERT_TRUE(grid.run.WaitForEnd(10000));
    EXPECT_EQ(Carrier(2), LastTuned()) << "Escape tunes back to the channel shown before";
    EXPECT_EQ(2, TvTable().current.channel);
}

// BRAKEL_MultiScreenOff(0) closes the grid from outside without tuning back; with no grid it
// answers 0.
TEST_F(MultiScreen, CloseFromOutside)
{
    EXPECT_EQ(0, BRAKEL_MultiScreenOff(0));
    Grid grid;
    ASSERT_EQ(1, grid.ready.load()) << grid.live.failed;
    ASSERT_TRUE(qvtest::WaitUntil([] { return CMultiScreenWnd::Current() != nullptr; }, 5000));
    EXPECT_EQ(1, BRAKEL_MultiScreenOff(0));
    ASSERT_TRUE(grid.run.WaitForEnd(10000));
    EXPECT_EQ(1, grid.run.Result());
    EXPECT_EQ(0, TvTable().current.channel) << "nothing picked, no tune back";
}

// No client, or an empty list: nothing is shown.
TEST_F(MultiScreen, RefusalsAndEmptyList)
{
    EXPECT_EQ(0, BRAKEL_MultiScreen(0, 1, 0, nullptr, nullptr, 2, 2, 1));
    for (ChannelRecord &r : TvTable().records) r.enabled = 0;
    Grid grid;
    ASSERT_EQ(1, grid.ready.load()) << grid.live.failed;
    ASSERT_TRUE(grid.run.WaitForEnd(10000));
    EXPECT_EQ(1, grid.run.Result());
    EXPECT_EQ(2, TvTable().current.channel) << "the band's record at the current channel";
}

// A band whose channel numbers do not follow the positions (records in another order): the
// current channel is the record of that number, not the record at that position.
TEST_F(MultiScreen, CurrentChannelIsFoundByItsNumber)
{
    std::vector<ChannelRecord> &records = TvTable().records;
    std::swap(records[0], records[1]);  // Beta (2), Alpha (1), Gamma (3), Delta (4)
    for (ChannelRecord &r : records) r.enabled = 0;
    Grid grid;
    ASSERT_EQ(1, grid.ready.load()) << grid.live.failed;
    ASSERT_TRUE(grid.run.WaitForEnd(10000));
    EXPECT_EQ(2, TvTable().current.channel);
    EXPECT_STREQ("Beta", TvTable().current.name);
}
