// The control panel built from the Default skin under the test display: controls and their
// identifiers against the control table, the key-colour region, auto-repeat timing at the
// parent, a rebuild from inside a repeated command, and screenshots of two panel states.
#include "SkinPanel.h"
#include "BmpFile.h"
#include "TestKit.h"
#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <vector>

namespace {

using namespace skin;

// One WM_COMMAND as PanelProc received it: the low word of wParam and the tick count on arrival.
// The auto-repeat test works out its delays from these ticks, so they are taken at the parent and
// not at the button.
struct Command {
    int id;
    DWORD tick;
};
// PanelProc is a plain callback without a pointer to the fixture, so this list and the three
// variables below are how tests and window procedure share state. A test that needs a clean list
// relies on SetUp having emptied it.
std::vector<Command> Commands;
// Borrowed from the fixture's unique_ptr. It is null outside a running test, and PanelProc checks
// for that before it uses the panel.
SkinPanel *Panel = nullptr;
// A one-shot request to PanelProc: the next 40026 command rebuilds the panel and clears the flag.
bool RebuildOnRepeat = false;
std::string AppFolder;

// Plays the owner of the panel: it relays owner-draw requests, paints the panel's picture and
// records commands. Messages it does not handle, WM_NOTIFY among them, go to DefWindowProcA.
LRESULT CALLBACK PanelProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_DRAWITEM:
        // Windows sends owner-draw requests to the parent, not to the control, so they have to be
        // handed on from here. A request the relay declines falls through to the default
        // procedure.
        if (RelayDrawItem(reinterpret_cast<const DRAWITEMSTRUCT *>(lParam))) return TRUE;
        break;
    // A nonzero result tells Windows that the background is dealt with; WM_PAINT then draws the
    // panel's picture over it.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        // BeginPaint and EndPaint run even while there is no panel. They validate the update
        // region, and without them Windows would keep sending WM_PAINT.
        if (Panel) Panel->PaintBackground(dc, ps.rcPaint);
        EndPaint(window, &ps);
        return 0;
    }
    case WM_COMMAND:
        // Recorded before the rebuild below, so the command that triggers the rebuild is in the
        // list too; RebuildFromARepeatedCommand counts exactly that one.
        Commands.push_back({LOWORD(wParam), GetTickCount()});
        if (RebuildOnRepeat && LOWORD(wParam) == 40026 && Panel) {
            // Cleared before Build runs, so a further 40026 command, even one that arrives during
            // the rebuild, does not start another.
            RebuildOnRepeat = false;
            Panel->Build(window, AppFolder, "Default");  // destroys the button that is repeating
        }
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

class SkinPanelTest : public ::testing::Test {
protected:
    // The control classes must be registered before Build creates windows of them, and Panel is
    // set before Build so that a paint message arriving meanwhile finds it.
    void SetUp() override
    {
        HINSTANCE instance = GetModuleHandleA(nullptr);
        // SetUp runs for each test in the same process, so both registration functions must also
        // report success when their class already exists.
        ASSERT_TRUE(RegisterHoverButtonClass(instance));
        ASSERT_TRUE(RegisterSliderClass(instance));
        WNDCLASSA wc{};
        wc.lpfnWndProc = PanelProc;
        wc.hInstance = instance;
        wc.lpszClassName = "SkinPanelTestWindow";
        wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
        // The result is not checked: the class outlives the test's window, so in later tests of
        // the same process this call fails and CreateWindowExA uses the class registered by the
        // first.
        RegisterClassA(&wc);
        // Topmost, so ordinary windows do not cover the panel while its pixels are captured.
        window = CreateWindowExA(WS_EX_TOPMOST, "SkinPanelTestWindow", "Panel", WS_POPUP, 40, 40,
                                 100, 100, nullptr, nullptr, instance, nullptr);
        ASSERT_TRUE(window);
        AppFolder = qvtest::BinaryDirWindows();
        // Skin folders are formed by appending "Skin\\" straight to the application folder, so the
        // path has to end in a backslash. An empty path becomes a single backslash.
        if (AppFolder.empty() || AppFolder.back() != '\\') AppFolder += '\\';
        panel.reset(new SkinPanel(instance));
        Panel = panel.get();
        ASSERT_TRUE(panel->Build(window, AppFolder, "Default"));
        // Shown without activation, so the test run does not take the keyboard focus from another
        // window.
        ShowWindow(window, SW_SHOWNOACTIVATE);
        UpdateWindow(window);
        // Drops whatever arrived while the panel was built and first shown, so a test counts only
        // the commands it causes itself.
        Commands.clear();
    }
    // The order matters: Panel is cleared first, so messages sent while the controls and the
    // window are destroyed do not reach a dead object. The panel goes before the parent window it
    // was built on. GoogleTest calls this even when SetUp stopped at a failed assertion, hence the
    // check of the window.
    void TearDown() override
    {
        Panel = nullptr;
        panel.reset();
        if (window) DestroyWindow(window);
    }
    void Pump(unsigned ms) { qvtest::PumpMessagesFor(ms); }

    HWND window = nullptr;
    std::unique_ptr<SkinPanel> panel;
};

TEST_F(SkinPanelTest, ControlsRegionAndScreenshots)
{
    EXPECT_EQ(320, panel->Width());
    EXPECT_EQ(124, panel->Height());
    size_t count = 0;
    const PanelControl *table = PanelControlTable(&count);
    int made = 0;
    for (size_t i = 0; i < count; ++i) {
        const PanelControl &c = table[i];
        // Text and digit displays are looked up among the model's areas, the other kinds among its
        // buttons. A new display kind in the control table has to be added to this condition.
        const auto &items = c.kind == kTextDisplay || c.kind == kDigitDisplay
                                ? panel->Model().areas
                                : panel->Model().buttons;
        const SkinItem &item = items.at(c.item);
        HWND w = panel->Control(c.id);
        // A control has a window exactly when the skin describes its item. Table entries the skin
        // leaves out are skipped and do not count in made.
        EXPECT_EQ(item.present, w != nullptr) << c.item;
        if (!w) continue;
        ++made;
        char cls[64] = "";
        GetClassNameA(w, cls, sizeof cls);
        EXPECT_STREQ("QrvxButtonHover", cls) << c.item;
        EXPECT_EQ(c.id, GetDlgCtrlID(w)) << c.item;
        RECT r;
        GetWindowRect(w, &r);
        // GetWindowRect gives screen coordinates while the skin's x and y are relative to the
        // panel. Mapping the rectangle as two points converts both corners at once.
        MapWindowPoints(nullptr, window, reinterpret_cast<POINT *>(&r), 2);
        EXPECT_EQ(item.x, r.left) << c.item;
        EXPECT_EQ(item.y, r.top) << c.item;
        // A push or toggle button's picture holds its frames one below the other and the item's
        // height covers them all, while the window shows one frame. The play button's 72 rows in 4
        // frames give a window 18 high.
        int frames = c.kind == kPushButton || c.kind == kToggleButton ? item.frames : 1;
        EXPECT_EQ(item.height / frames, r.bottom - r.top) << c.item;
    }
    EXPECT_EQ(24 + 2 + 5, made) << "the Default skin's 24 buttons (previous and next twice), the "
                                   "info and capture-info areas and three time areas";
    EXPECT_EQ(4, panel->Model().buttons.at("play").frames);
    EXPECT_EQ(18, panel->Model().buttons.at("play").height / 4);
    for (int id : {kPositionSliderId, kVolumeSliderId}) {
        char cls[64] = "";
        ASSERT_TRUE(panel->Control(id)) << id;
        GetClassNameA(panel->Control(id), cls, sizeof cls);
        EXPECT_STREQ("HalyardSliderClass", cls);
    }
    EXPECT_EQ(8, panel->Model().sliders.at("volume").height)
        << "a bar slider is half its track's height";

    // A tip for every control: table texts, the rest supplied by the owner on request.
    ASSERT_TRUE(panel->Tooltips());
    EXPECT_EQ(panel->Controls().size(),
              size_t(SendMessageA(panel->Tooltips(), TTM_GETTOOLCOUNT, 0, 0)));
    char tip[256] = "";
    TOOLINFOA ti{};
    // The V2 size leaves out the structure's last member, which older versions of the common
    // controls do not know; they refuse a structure of the full size.
    ti.cbSize = TTTOOLINFOA_V2_SIZE;
    ti.hwnd = window;
    // The tool is found by the pair of owner window and id, and here the id is the control's
    // window handle, not its command number.
    ti.uId = reinterpret_cast<UINT_PTR>(panel->Control(40024));
    ti.lpszText = tip;
    SendMessageA(panel->Tooltips(), TTM_GETTEXTA, 0, reinterpret_cast<LPARAM>(&ti));
    EXPECT_STREQ("Fast Forward", tip);

    // GetWindowRgn copies into a region that must already exist, so an empty one is made first.
    // The copy belongs to the test, which deletes it. ERROR would mean that the window has no
    // region at all.
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    ASSERT_NE(ERROR, GetWindowRgn(window, region));
    EXPECT_FALSE(PtInRegion(region, 0, 0)) << "the rounded corner is keyed out";
    EXPECT_FALSE(PtInRegion(region, 319, 123));
    EXPECT_TRUE(PtInRegion(region, 160, 60));
    EXPECT_TRUE(PtInRegion(region, 0, 62));
    RECT box;
    GetRgnBox(region, &box);
    // The right edge of a region box is exclusive, so 320 means that column 319, the last of the
    // panel, is still partly visible.
    EXPECT_EQ(320, box.right);
    DeleteObject(region);

    // MPEG live mode (1, 1), then file playback (3, 1), as the mode table sets the panel.
    PanelStateInputs in;
    // The same inputs serve both states below; only the mode numbers passed to PanelStateFor
    // change.
    in.tunerInput = true;
    panel->Apply(PanelStateFor(1, 1, in));
    SetWindowTextA(panel->Control(1007), "CH 12  MPEG live");
    SetWindowTextA(panel->Control(1008), " -:--:--");
    SetWindowTextA(panel->Control(1009), "01:23:45");
    SendMessageA(panel->Control(kVolumeSliderId), WM_USER + 8, 0, 1000);
    SendMessageA(panel->Control(kVolumeSliderId), WM_USER + 4, 0, 1000);
    SendMessageA(panel->Control(kVolumeSliderId), WM_USER + 5, 1, 700);
    EXPECT_FALSE(HoverButtonEnabled(panel->Control(40024))) << "fast forward off in live mode";
    EXPECT_TRUE(HoverButtonEnabled(panel->Control(40020)));
    EXPECT_FALSE(IsWindowVisible(panel->Control(1014))) << "the first previous/next pair is hidden";
    EXPECT_TRUE(IsWindowVisible(panel->Control(40130)));
    EXPECT_FALSE(IsWindowEnabled(panel->Control(kPositionSliderId)));
    // RDW_UPDATENOW with RDW_ALLCHILDREN paints the panel and its controls before the call
    // returns. The pump that follows handles what is still queued before the screen is captured.
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    Pump(300);
    EXPECT_TRUE(qvtest::Screenshot(qvtest::OutputPathWindows("panel_live.png")));

    panel->Apply(PanelStateFor(3, 1, in));
    EXPECT_TRUE(HoverButtonOn(panel->Control(40022))) << "play shown on while playing";
    EXPECT_FALSE(HoverButtonEnabled(panel->Control(40020)));
    EXPECT_TRUE(HoverButtonEnabled(panel->Control(40024)));
    EXPECT_TRUE(IsWindowEnabled(panel->Control(kPositionSliderId)));
    SetWindowTextA(panel->Control(1007), "holiday-2026.mpg");
    SetWindowTextA(panel->Control(1008), "00:12:07");
    SetWindowTextA(panel->Control(1009), "00:45:00");
    HWND pos = panel->Control(kPositionSliderId);
    SendMessageA(pos, WM_USER + 8, 0, 1000);
    SendMessageA(pos, WM_USER + 4, 0, 1000);
    SendMessageA(pos, WM_USER + 5, 1, 400);
    EXPECT_EQ(400, SendMessageA(pos, WM_USER, 0, 0));
    // WM_USER + 4 sets the limit, WM_USER + 5 the position, and WM_USER reads the position back.
    // With the limit at 300, a request for 900 reads back as 300.
    SendMessageA(pos, WM_USER + 4, 0, 300);
    SendMessageA(pos, WM_USER + 5, 1, 900);
    EXPECT_EQ(300, SendMessageA(pos, WM_USER, 0, 0)) << "held at the limit";
    // The limit is raised again before the position is set. In the other order the request for 400
    // would be held at 300 and the screenshot would show the wrong place.
    SendMessageA(pos, WM_USER + 4, 0, 1000);
    SendMessageA(pos, WM_USER + 5, 1, 400);
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    Pump(300);
    EXPECT_TRUE(qvtest::Screenshot(qvtest::OutputPathWindows("panel_playback.png")));
}

TEST_F(SkinPanelTest, AutoRepeatCountsAtTheParent)
{
    // The control's identifier is 1289, but the command it sends to the parent is 40026, so the
    // lookup and the count use different numbers.
    HWND step = panel->Control(1289);
    ASSERT_TRUE(step);
    // Taken before the press is posted, so the first delay includes the time the message waits in
    // the queue; the bound of 150 ms leaves room for that.
    DWORD down = GetTickCount();
    // Posted, not sent, so the press is handled inside the message pump, in the same way as real
    // mouse input.
    PostMessageA(step, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    auto repeats = [] {
        return std::count_if(Commands.begin(), Commands.end(),
                             [](const Command &c) { return c.id == 40026; });
    };
    // The lambda pumps messages first and then tests the count. Six commands give one initial
    // delay and at least four repeat gaps, and the assertion ends the test before t[0] and t[1]
    // are read from a list that is too short.
    ASSERT_TRUE(
        qvtest::WaitUntil([&] { return qvtest::PumpMessagesFor(5), repeats() >= 6; }, 5000));
    PostMessageA(step, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    std::vector<DWORD> t;
    for (const Command &c : Commands)
        if (c.id == 40026) t.push_back(c.tick);
    // Tick counts are unsigned, so the differences stay right even when the counter wraps to zero
    // between two commands. The bounds lie a little under the nominal 200 and 40 ms because
    // GetTickCount advances in steps of some 10 to 16 ms.
    EXPECT_LT(t[0] - down, 150u) << "the first command at once";
    EXPECT_GE(t[1] - t[0], 190u) << "the second after 200 ms";
    std::vector<DWORD> gaps;
    // Starts at 2 to leave out the longer wait between the first and second commands, which would
    // distort the repeat rate.
    for (size_t i = 2; i < t.size(); ++i) gaps.push_back(t[i] - t[i - 1]);
    std::sort(gaps.begin(), gaps.end());
    EXPECT_GE(gaps.front(), 30u);
    // The median is bounded, not the largest gap, so a single stall of the machine does not fail
    // the test. Sorted gaps of 31, 47, 47 and 200 give index 4 / 2 = 2, which is 47.
    EXPECT_LT(gaps[gaps.size() / 2], 150u) << "then every 40 ms";
    // GetAsyncKeyState reads the real mouse button, which posted messages do not change. The pump
    // runs before the first check, so the posted release gets its chance to be handled before the
    // commands are counted.
    ASSERT_TRUE(qvtest::WaitUntil(
        [&] { return qvtest::PumpMessagesFor(5), !(GetAsyncKeyState(VK_LBUTTON) & 0x8000); },
        1000));
    size_t after = repeats();
    // Longer than the 200 ms initial delay and several 40 ms intervals, so a repeat timer left
    // running would add to the count.
    Pump(250);
    EXPECT_EQ(after, static_cast<size_t>(repeats())) << "no repeat after the release";
}

TEST_F(SkinPanelTest, RebuildFromARepeatedCommand)
{
    HWND step = panel->Control(1289);
    ASSERT_TRUE(step);
    RebuildOnRepeat = true;
    // PanelProc answers the resulting 40026 command by rebuilding, which destroys the very button
    // whose command is being handled. The button's code must therefore not rely on its window
    // after notifying the parent.
    SendMessageA(step, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    // step still holds the old handle, so IsWindow turning false shows that the old button has
    // been destroyed.
    EXPECT_TRUE(qvtest::WaitUntil([&] { return qvtest::PumpMessagesFor(5), !IsWindow(step); }, 2000))
        << "the panel was rebuilt from inside the command";
    // Long enough for the 200 ms delay and several repeats, had the old button's timer outlived
    // its window.
    Pump(400);
    size_t repeats = std::count_if(Commands.begin(), Commands.end(),
                                   [](const Command &c) { return c.id == 40026; });
    EXPECT_EQ(1u, repeats) << "the destroyed button repeats no more";
    EXPECT_TRUE(panel->Control(1289)) << "the new panel has its step button";
}

// A 24-bit BMP file whose pixels colour(x, y) gives (0x00RRGGBB).
void WriteBmp(const std::string &path, int w, int h, const std::function<DWORD(int, int)> &colour)
{
    std::vector<uint8_t> dib = qvtest::MakeDib24(w, h, colour);
    // ASSERT_TRUE returns from the function it stands in, so it needs a void function and ends
    // only this helper, not the test that called it.
    ASSERT_TRUE(WriteBmpFile(path.c_str(), dib.data(), DWORD(dib.size()))) << path;
}

TEST_F(SkinPanelTest, VolumeAndMuteDisplays)
{
    const DWORD red = 0xFF0000, blue = 0x0000FF, green = 0x00FF00, yellow = 0xFFFF00;
    std::string app = qvtest::FreshDirWindows("levels");
    std::string skin = app + "Skin\\Levels\\";
    ASSERT_TRUE(qvtest::MakeDirs(skin));
    WriteBmp(skin + "main.bmp", 200, 60, [](int, int) { return DWORD(0x404040); });
    // The upper ten rows are the lit picture and the lower ten the unlit one, in colours that tell
    // at one pixel which half was drawn.
    WriteBmp(skin + "volume.bmp", 100, 20, [&](int, int y) { return y < 10 ? red : blue; });
    WriteBmp(skin + "mute.bmp", 16, 20, [&](int, int y) { return y < 10 ? green : yellow; });
    // Build is given the folder and the skin's name and finds the description at
    // Skin\Levels\Levels.pvs below that folder, so the directory and the file must both carry the
    // name.
    ASSERT_TRUE(qvtest::WriteFileText(skin + "Levels.pvs",
                                      "<control=\"main\" image=\"main.bmp\" color trans=\"#FF00FF\">\r\n"
                                      "<disp=\"volume\" image=\"volume.bmp\" x=\"10\" y=\"10\">\r\n"
                                      "<disp=\"mute\" image=\"mute.bmp\" x=\"150\" y=\"10\" div=\"2\">\r\n"));
    ASSERT_TRUE(panel->Build(window, app, "Levels"));
    ASSERT_EQ(200, panel->Width());
    // Kept as a reference, so the pixel checks below see the result of each drawing call without
    // fetching the picture again.
    const CMemoryBitmap &shown = panel->Picture();
    // Volume 500 on a 100-pixel picture: columns 0-49 from the upper half, 50-99 the lower.
    const struct {
        int volume, column;
        DWORD colour;
    } cases[] = {{500, 0, red},   {500, 49, red},   {500, 50, blue}, {500, 99, blue},
                 {0, 0, blue},    {1000, 99, red},  {10, 0, red},    {10, 1, blue}};
    // The display starts at x 10, y 10, so column c is read at 10 + c, in the display's third row.
    // Volume 10 of 1000 lights 10 * 100 / 1000 = 1 column: column 0 is red and column 1 already
    // blue. Volume 0 lights none and 1000 reaches column 99.
    for (const auto &c : cases) {
        panel->DrawVolumeDisplay(c.volume, false);
        EXPECT_EQ(c.colour, shown.Pixel(10 + c.column, 12) & 0xFFFFFF)
            << "volume " << c.volume << " column " << c.column;
    }
    // The file is 20 rows high but the display covers only panel rows 10 to 19, so row 25 still
    // has the background.
    EXPECT_EQ(0x404040u, shown.Pixel(10, 25) & 0xFFFFFF) << "half the picture's height only";
    panel->DrawPanelDisplay(kMuteDisplay, 1, false);
    EXPECT_EQ(yellow, shown.Pixel(155, 15) & 0xFFFFFF) << "muted";
    panel->DrawPanelDisplay(kMuteDisplay, 0, false);
    EXPECT_EQ(green, shown.Pixel(155, 15) & 0xFFFFFF);
    panel->DrawPanelDisplay(kMuteDisplay, -1, false);
    EXPECT_EQ(0x404040u, shown.Pixel(155, 15) & 0xFFFFFF) << "frame -1 erases the display";
    // The hit test goes by the display's place and not by what is drawn: it still finds the
    // display after the erase. Its height is one frame, 20 / 2 = 10 rows, so row 25 is outside.
    EXPECT_EQ("mute", panel->DisplayAt(POINT{155, 15}));
    EXPECT_EQ("", panel->DisplayAt(POINT{155, 25}));
}

// The blink timer: a status display marked "blink" shows its current frame and nothing in
// turn, and keeps that frame; without the mark it stays as drawn.
TEST_F(SkinPanelTest, StatusDisplayMarkedBlinkAlternatesWithTheTimer)
{
    const DWORD frameColour[5] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF};
    std::string app = qvtest::FreshDirWindows("status_blink");
    for (const char *blink : {"on", "off"}) {
        SCOPED_TRACE(blink);
        std::string name = std::string("Lamp") + blink;
        std::string skin = app + "Skin\\" + name + "\\";
        ASSERT_TRUE(qvtest::MakeDirs(skin));
        WriteBmp(skin + "main.bmp", 100, 40, [](int, int) { return DWORD(0x404040); });
        // Fifty rows divided by div="5" give frames of ten rows, so y / 10 is the frame number and
        // each frame has its own colour.
        WriteBmp(skin + "status.bmp", 10, 50, [&](int, int y) { return frameColour[y / 10]; });
        ASSERT_TRUE(qvtest::WriteFileText(
            skin + name + ".pvs",
            "<control=\"main\" image=\"main.bmp\" color trans=\"#FF00FF\">\r\n"
            "<disp=\"status\" image=\"status.bmp\" x=\"20\" y=\"10\" div=\"5\" blink=\"" +
                std::string(blink) + "\">\r\n"));
        ASSERT_TRUE(panel->Build(window, app, name));
        const CMemoryBitmap &shown = panel->Picture();
        panel->DrawPanelDisplay(kStatusDisplay, 2, false);
        ASSERT_EQ(frameColour[2], shown.Pixel(25, 15) & 0xFFFFFF);
        std::vector<DWORD> seen;
        // The blink step is called directly instead of waiting for a timer, so the sequence does
        // not depend on timing. Four ticks cover two full turns.
        for (int tick = 0; tick < 4; ++tick) {
            panel->StepBlinking();
            seen.push_back(shown.Pixel(25, 15) & 0xFFFFFF);
        }
        // The first tick hides the display, so the background comes first, and the frame that
        // returns must be number 2 again, not the first or the next one.
        if (std::string(blink) == "on")
            EXPECT_EQ((std::vector<DWORD>{0x404040, frameColour[2], 0x404040, frameColour[2]}),
                      seen);
        else
            EXPECT_EQ(std::vector<DWORD>(4, frameColour[2]), seen);
    }
}

}  // namespace

namespace {

// A scrolling text display: a caption that fits never moves; a longer one holds 10 ticks at
// the start, moves 3 pixels a tick past its end, holds 10 ticks there and starts again.
TEST_F(SkinPanelTest, ScrollingTextHoldsThenMovesThenRestarts)
{
    SkinItem item;
    item.present = true;
    item.x = 2, item.y = 2, item.width = 60, item.height = 16;
    item.scroll = true;
    item.align = 0;
    item.text = "short";
    HWND display = CreateHoverButton(window, kTextDisplay, 1500, 0, item, nullptr);
    ASSERT_TRUE(display);
    UpdateWindow(display);
    // Thirty ticks go well past the ten-tick hold, so a caption that was merely waiting to move
    // would be caught.
    for (int i = 0; i < 30; ++i) EXPECT_FALSE(HoverButtonScrollStep(display)) << "it fits";

    SetWindowTextA(display, "A caption far wider than the sixty pixels of its field");
    RedrawWindow(display, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    // Does what the owner of a display has to do on each tick: step, then repaint only when the
    // step reports a change. The result is true when the offset changed.
    auto tick = [&] {
        bool redraw = HoverButtonScrollStep(display);
        if (redraw) RedrawWindow(display, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        return redraw;
    };
    // Nine ticks report no change and the tenth makes the first move, so the hold of ten includes
    // the tick that ends it.
    for (int i = 0; i < 9; ++i) EXPECT_FALSE(tick()) << "holding at the start, tick " << i;
    EXPECT_EQ(0, HoverButtonScrollOffset(display));
    EXPECT_TRUE(tick());
    EXPECT_EQ(3, HoverButtonScrollOffset(display));
    int moves = 1, last = 3;
    // Every true tick must add exactly 3 to the offset. The limit of 1000 moves keeps a caption
    // that never stops from hanging the test.
    while (tick() && moves < 1000) {
        EXPECT_EQ(last + 3, HoverButtonScrollOffset(display));
        last = HoverButtonScrollOffset(display);
        ++moves;
    }
    ASSERT_LT(moves, 1000) << "it stops at the end";
    EXPECT_GT(last, 0);
    // The false tick that ended the loop above was already the first of this hold, so eight more
    // make nine, and the tenth returns to the start.
    for (int i = 0; i < 8; ++i) EXPECT_FALSE(tick()) << "holding at the end, tick " << i;
    EXPECT_TRUE(tick());
    EXPECT_EQ(0, HoverButtonScrollOffset(display)) << "back to the start";
    EXPECT_FALSE(tick()) << "and holding there again";
    // A new caption starts at its beginning.
    SetWindowTextA(display, "Another caption that is also much too wide for the field");
    RedrawWindow(display, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    EXPECT_EQ(0, HoverButtonScrollOffset(display));
    // Hidden, it does not move.
    ShowWindow(display, SW_HIDE);
    for (int i = 0; i < 30; ++i) EXPECT_FALSE(HoverButtonScrollStep(display));
    // This display was created by the test directly and not by the panel, so the test destroys it.
    DestroyWindow(display);
}

// A caption starts at the left edge of its field whatever the item's alignment, in the item's
// text colour although the display is a disabled window.
TEST_F(SkinPanelTest, CaptionStartsAtTheLeftInItsOwnColour)
{
    SkinItem item;
    item.present = true;
    item.x = 2, item.y = 30, item.width = 120, item.height = 16;
    item.align = 1;  // centred
    item.textColour = RGB(255, 255, 255);
    // Narrow letters keep the caption short, so alignment shows clearly: a caption 20 pixels wide
    // would start at (120 - 20) / 2 = 50 if it were centred.
    item.text = "iiii";
    HWND display = CreateHoverButton(window, kTextDisplay, 1501, 0, item, nullptr);
    ASSERT_TRUE(display);
    EXPECT_FALSE(IsWindowEnabled(display));
    RedrawWindow(display, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    HDC dc = GetDC(display);
    int left = -1, right = -1;
    // Goes column by column and leaves a column at its first white pixel. The first such column
    // becomes left and the last one right. White reads the same in either byte order, so no
    // conversion from COLORREF is needed.
    for (int x = 0; x < item.width; ++x)
        for (int y = 0; y < item.height; ++y)
            if ((GetPixel(dc, x, y) & 0xFFFFFF) == 0xFFFFFF) {
                if (left < 0) left = x;
                right = x;
                break;
            }
    ReleaseDC(display, dc);
    ASSERT_GE(left, 0) << "the caption is drawn in the item's colour";
    EXPECT_LE(left, 6) << "from the left edge, not centred";
    EXPECT_LT(right, item.width / 2);
    DestroyWindow(display);
}

}  // namespace

namespace {

BOOL CALLBACK CountChild(HWND, LPARAM n)
{
    ++*reinterpret_cast<int *>(n);
    return TRUE;
}

// EnumChildWindows also visits hidden windows and children of children, so windows left over from
// an earlier panel are counted even when Control no longer finds them.
int ChildCount(HWND parent)
{
    int count = 0;
    EnumChildWindows(parent, CountChild, reinterpret_cast<LPARAM>(&count));
    return count;
}

// Takes the first child with identifier 1013; returning FALSE ends the enumeration. When there is
// none the output is not written, so the caller sets it to null beforehand.
BOOL CALLBACK FindLogo(HWND w, LPARAM out)
{
    if (GetDlgCtrlID(w) != 1013) return TRUE;
    *reinterpret_cast<HWND *>(out) = w;
    return FALSE;
}

// Without a readable skin file the panel is the built-in skin: its background, buttons and
// time displays from the program's bitmap resources at the built-in places.
TEST_F(SkinPanelTest, BuiltInSkinWithoutASkinFile)
{
    std::string none = qvtest::FreshDirWindows("noskin");
    std::string broken = qvtest::FreshDirWindows("brokenskin");
    ASSERT_TRUE(qvtest::MakeDirs(broken + "Skin\\Broken\\"));  // a folder without a description
    for (const std::string &app : {none, broken}) {
        // False reports that the requested skin was not read, not that there is no panel: the
        // checks that follow expect a complete built-in one.
        EXPECT_FALSE(panel->Build(window, app, "Default")) << app;
        EXPECT_EQ(280, panel->Width()) << "background resource 178";
        EXPECT_EQ(114, panel->Height());
        // Positions are relative to the panel. Buttons 40021 and 40022 adjoin without a gap: the
        // first starts at 10 and is 18 wide, the second starts at 28.
        const struct {
            int id, x, y, w, h;
        } placed[] = {{40021, 10, 70, 18, 16}, {40022, 28, 70, 18, 16}, {40045, 178, 40, 16, 15},
                      {40017, 253, 18, 18, 18}, {40001, 260, 1, 13, 11}, {1008, 12, 30, 55, 12},
                      {1019, 78, 42, 60, 12}};
        for (const auto &p : placed) {
            HWND w = panel->Control(p.id);
            ASSERT_TRUE(w) << p.id;
            RECT r;
            GetWindowRect(w, &r);
            MapWindowPoints(nullptr, window, reinterpret_cast<POINT *>(&r), 2);
            EXPECT_EQ(p.x, r.left) << p.id;
            EXPECT_EQ(p.y, r.top) << p.id;
            EXPECT_EQ(p.w, r.right - r.left) << p.id;
            EXPECT_EQ(p.h, r.bottom - r.top) << p.id;
        }
        EXPECT_FALSE(panel->Control(1007)) << "the built-in info area has no picture";
        EXPECT_FALSE(panel->Control(kPositionSliderId)) << "nor do the sliders";
    }
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    ASSERT_NE(ERROR, GetWindowRgn(window, region));
    EXPECT_FALSE(PtInRegion(region, 0, 0)) << "rounded corners keyed out";
    EXPECT_TRUE(PtInRegion(region, 140, 60));
    DeleteObject(region);
    SetWindowTextA(panel->Control(1008), " 1:23:45");
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    Pump(300);
    // The buttons' glyphs (light grey) and the digits (green) reached the screen.
    EXPECT_GT(qvtest::ShownPixels(panel->Control(40022), 0xEBEBF0), 10) << "play glyph";
    EXPECT_GT(qvtest::ShownPixels(panel->Control(40021), 0xEBEBF0), 10) << "stop glyph";
    EXPECT_GT(qvtest::ShownPixels(panel->Control(1008), 0x78FF96), 20) << "time digits";
    EXPECT_TRUE(qvtest::Screenshot(qvtest::OutputPathWindows("panel_builtin.png")));
}

// A skin with logos, a text display with a picture and a toggle mute button of four frames
// (on, on pressed, off, off pressed), each frame its own colour.
class PictureSkin : public SkinPanelTest {
protected:
    void SetUp() override
    {
        // The base class first builds the Default skin, so the Build below already replaces an
        // existing panel, and the tests start from a rebuilt one.
        SkinPanelTest::SetUp();
        app = qvtest::FreshDirWindows("pictures");
        std::string skin = app + "Skin\\Pictures\\";
        ASSERT_TRUE(qvtest::MakeDirs(skin));
        WriteBmp(skin + "main.bmp", 200, 60, [](int, int) { return DWORD(0x404040); });
        WriteBmp(skin + "logo.bmp", 20, 10, [](int, int) { return DWORD(0x0000FF); });
        WriteBmp(skin + "plate.bmp", 30, 12, [](int, int) { return DWORD(0xFF8000); });
        const DWORD frames[4] = {kOn, kOnPressed, kOff, kOffPressed};
        // Four frames of 12 rows each make the 48 rows, so y / 12 selects the frame's colour.
        WriteBmp(skin + "mute.bmp", 16, 48, [&](int, int y) { return frames[y / 12]; });
        ASSERT_TRUE(qvtest::WriteFileText(
            skin + "Pictures.pvs",
            "<control=\"main\" image=\"main.bmp\">\r\n"
            "<button=\"----logo\" image=\"logo.bmp\" x=\"4\" y=\"4\" div=\"1\">\r\n"
            "<button=\"----logo\" image=\"logo.bmp\" x=\"30\" y=\"4\" div=\"1\">\r\n"
            "<area=\"info\" image=\"plate.bmp\" x=\"60\" y=\"4\" xs=\"40\" ys=\"14\">\r\n"
            "<button=\"mute\" image=\"mute.bmp\" x=\"120\" y=\"4\" div=\"4\">\r\n"
            "<button=\"iconlogo\" image=\"logo.bmp\" x=\"4\" y=\"30\" div=\"1\">\r\n"
            "<button=\"option\" image=\"logo.bmp\" x=\"30\" y=\"30\" div=\"1\">\r\n"
            "<button=\"left\" image=\"logo.bmp\" x=\"56\" y=\"30\" div=\"1\">\r\n"
            "<button=\"right\" image=\"logo.bmp\" x=\"82\" y=\"30\" div=\"1\">\r\n"
            "<button=\"input\" image=\"logo.bmp\" x=\"108\" y=\"30\" div=\"1\">\r\n"));
        ASSERT_TRUE(panel->Build(window, app, "Pictures"));
        RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        Pump(200);
    }
    // These have a value but no definition outside the class, which is enough while they are only
    // copied. Passing one directly to EXPECT_EQ would bind it to a reference and could fail to
    // link; the tests copy them into tables first.
    static const DWORD kOn = 0xFF0000, kOnPressed = 0xFFFF00, kOff = 0x00FF00, kOffPressed = 0x00FFFF;
    std::string app;
};

TEST_F(PictureSkin, RebuildsLeaveTheSameWindows)
{
    // Counts the actual child windows, because two logos cannot be told apart through a lookup by
    // identifier. Nine are expected, and a rebuild that failed to destroy one would raise the
    // number.
    int first = ChildCount(window);
    EXPECT_EQ(2 + 1 + 1 + 2 + 3, first)
        << "two logos, the info field, mute, icon logo, option, left, right and input";
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(panel->Build(window, app, "Pictures"));
        EXPECT_EQ(first, ChildCount(window)) << "rebuild " << i + 1;
    }
}

TEST_F(PictureSkin, LogosAndTextDisplaysShowTheirPictures)
{
    HWND logo = nullptr;
    EnumChildWindows(window, FindLogo, reinterpret_cast<LPARAM>(&logo));
    ASSERT_TRUE(logo);
    // All 200 pixels must have the logo's colour, so a picture that is cut off or partly overdrawn
    // fails.
    EXPECT_EQ(20 * 10, qvtest::ShownPixels(logo, 0x0000FF)) << "the whole logo picture";
    HWND info = panel->Control(1007);
    ASSERT_TRUE(info);
    SetWindowTextA(info, "hidden by the picture");
    RedrawWindow(info, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    // The 30 by 12 picture sits in a 40 by 14 field, with 5 pixels free at the sides and 1 above
    // and below. Finding all 360 of its pixels also proves that no letter of the caption was drawn
    // over it.
    EXPECT_EQ(30 * 12, qvtest::ShownPixels(info, 0xFF8000)) << "the picture, centred, and no caption";
    EXPECT_TRUE(qvtest::Screenshot(qvtest::OutputPathWindows("panel_pictures.png")));
}

// The icon logo opens the option menu, and its tip says so; the option button customises; the
// previous and next input buttons select the input. The input menu button's tip comes from its
// owner on request.
TEST_F(PictureSkin, TipsOfTheIconLogoOptionAndInputButtons)
{
    const struct {
        int id;
        const char *tip;
    } tips[] = {{1283, "Option Menu"},
                {40033, "Customize"},
                {40019, "Input select"},
                {40018, "Input select"}};
    for (const auto &t : tips) {
        ASSERT_TRUE(panel->Control(t.id)) << t.id;
        char tip[256] = "";
        TOOLINFOA ti{};
        ti.cbSize = TTTOOLINFOA_V2_SIZE;
        ti.hwnd = window;
        ti.uId = reinterpret_cast<UINT_PTR>(panel->Control(t.id));
        ti.lpszText = tip;
        SendMessageA(panel->Tooltips(), TTM_GETTEXTA, 0, reinterpret_cast<LPARAM>(&ti));
        EXPECT_STREQ(t.tip, tip) << t.id;
    }
    // PanelProc does not answer tooltip notifications, so for this control the test reads the
    // tool's record and not a finished text.
    ASSERT_TRUE(panel->Control(40017));
    TOOLINFOA ti{};
    ti.cbSize = TTTOOLINFOA_V2_SIZE;
    ti.hwnd = window;
    ti.uId = reinterpret_cast<UINT_PTR>(panel->Control(40017));
    char text[256] = "";
    ti.lpszText = text;  // a callback tool answers LPSTR_TEXTCALLBACK in place of its text
    ASSERT_TRUE(
        SendMessageA(panel->Tooltips(), TTM_GETTOOLINFOA, 0, reinterpret_cast<LPARAM>(&ti)));
    // LPSTR_TEXTCALLBACKA is a marker value and not the address of a string, so the pointer itself
    // is compared; a string comparison would try to read from it.
    EXPECT_EQ(LPSTR_TEXTCALLBACKA, ti.lpszText) << "the input menu button's tip is its owner's";
    EXPECT_EQ(100, SendMessageA(panel->Tooltips(), TTM_GETDELAYTIME, TTDT_INITIAL, 0));
}

TEST_F(PictureSkin, MuteToggleShowsItsStateFrame)
{
    HWND mute = panel->Control(40045);
    ASSERT_TRUE(mute);
    // Flag 4 makes the difference: 1 shows the off frame and 5, which is 1 + 4, the on frame.
    // Ending on 1 leaves the button off, which the click below depends on.
    const struct {
        int flags;
        DWORD shown;
    } states[] = {{1, kOff}, {5, kOn}, {1, kOff}};
    for (const auto &s : states) {
        SetHoverButtonState(mute, s.flags);
        RedrawWindow(mute, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        EXPECT_EQ(16 * 12, qvtest::ShownPixels(mute, s.shown)) << "flags " << s.flags;
    }
    // Released inside it toggles; released outside it keeps its state.
    SendMessageA(mute, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(4, 4));
    // The press and the release are both inside the 16 by 12 button, which was off after the loop,
    // so it must now be on.
    SendMessageA(mute, WM_LBUTTONUP, 0, MAKELPARAM(4, 4));
    EXPECT_TRUE(HoverButtonOn(mute));
    SendMessageA(mute, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(4, 4));
    // The point 40, 40 lies outside the button, so this release must cancel the click. Had it
    // toggled, the button would be off again.
    SendMessageA(mute, WM_LBUTTONUP, 0, MAKELPARAM(40, 40));
    EXPECT_TRUE(HoverButtonOn(mute));
    // Gives up any mouse capture still held after the simulated presses, so later input does not
    // go to this button.
    ReleaseCapture();
}

// A background of alternating one-pixel runs shapes the panel at once, coarsely: one span per
// row instead of 160000 rectangles.
TEST_F(SkinPanelTest, ManyTransparentRunsShapeThePanelQuickly)
{
    std::string app = qvtest::FreshDirWindows("stripes");
    std::string skin = app + "Skin\\Stripes\\";
    ASSERT_TRUE(qvtest::MakeDirs(skin));
    // A chessboard: pixels with an odd sum of x and y have the key colour. Half of the 800 * 400
    // pixels stay opaque, each a run of its own, which makes the 160000 rectangles.
    WriteBmp(skin + "main.bmp", 800, 400, [](int x, int y) {
        return (x + y) % 2 ? DWORD(0xFF00FF) : DWORD(0x203040);
    });
    ASSERT_TRUE(qvtest::WriteFileText(skin + "Stripes.pvs", "<control=\"main\" image=\"main.bmp\">"));
    DWORD began = GetTickCount();
    ASSERT_TRUE(panel->Build(window, app, "Stripes"));
    // The time is only printed, not checked, so a slow machine does not fail the test.
    std::printf("built in %lu ms\n", GetTickCount() - began);
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    // With one span per row, even rows run from 0 up to 799 and odd rows from 1 up to 800. The
    // region is therefore not a plain rectangle, yet its box still covers the whole 800 by 400.
    ASSERT_EQ(COMPLEXREGION, GetWindowRgn(window, region));
    RECT box;
    GetRgnBox(region, &box);
    EXPECT_EQ(0, box.left);
    EXPECT_EQ(0, box.top);
    EXPECT_EQ(800, box.right);
    EXPECT_EQ(400, box.bottom);
    // Called without a buffer, GetRegionData returns the size it needs. Taking off the header and
    // dividing by the 16 bytes of a RECT gives the number of rectangles: 6400 bytes of them would
    // be 400.
    DWORD size = GetRegionData(region, 0, nullptr);
    EXPECT_LE((size - sizeof(RGNDATAHEADER)) / sizeof(RECT), kMaxRegionRects);
    DeleteObject(region);
    // A picture under the bound keeps its exact shape.
    CMemoryBitmap small;
    ASSERT_TRUE(small.CreateDib(nullptr, 64, 8, 32));
    // The same chessboard in 64 by 8 has only 256 single-pixel runs. Stride is in bytes, so it is
    // divided by 4 to index the 32-bit pixels.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 64; ++x)
            static_cast<DWORD *>(small.Bits())[y * small.Stride() / 4 + x] =
                (x + y) % 2 ? 0xFF00FF : 0x203040;
    HRGN exact = BuildColourRegion(small, RGB(255, 0, 255));
    ASSERT_TRUE(exact);
    EXPECT_TRUE(PtInRegion(exact, 0, 0));
    EXPECT_FALSE(PtInRegion(exact, 1, 0));
    EXPECT_TRUE(PtInRegion(exact, 1, 1));
    DeleteObject(exact);
}

// The skin's frame: sunken puts the shadow colour on the top and left edges, raised the light
// colour; a radius rounds the corners off instead of drawing them square.
TEST_F(SkinPanelTest, ThreeDFrameColoursAndRoundedCorners)
{
    const CSkin &skin = panel->Model();
    const DWORD shadow = ColourToPixel(skin.shadow), light = ColourToPixel(skin.light),
                paper = 0x102030;
    // With equal colours a sunken and a raised frame would look the same, and the checks below
    // would prove nothing.
    ASSERT_NE(shadow, light);
    const struct {
        bool sunken;
        int radius;
    } cases[] = {{true, 0}, {false, 0}, {true, 4}, {false, 4}};
    for (const auto &c : cases) {
        CMemoryBitmap bm;
        ASSERT_TRUE(bm.CreateDib(nullptr, 24, 16, 32));
        HDC dc = bm.BeginDraw(nullptr);
        RECT all = {0, 0, 24, 16};
        // RGB puts red in the lowest byte, while a pixel read back has it in the third, so this
        // brush appears as 0x102030, the value of paper.
        HBRUSH brush = CreateSolidBrush(RGB(0x10, 0x20, 0x30));
        FillRect(dc, &all, brush);
        DeleteObject(brush);
        skin.Draw3DFrame(dc, all, c.sunken, c.radius);
        bm.EndDraw();
        // Raised is sunken with the two colours exchanged, so one set of checks serves all four
        // cases. The rectangle's right and bottom are exclusive, which puts those edges on column
        // 23 and row 15.
        DWORD topLeft = c.sunken ? shadow : light, bottomRight = c.sunken ? light : shadow;
        auto at = [&](int x, int y) { return bm.Pixel(x, y) & 0xFFFFFF; };
        std::string what = std::string(c.sunken ? "sunken" : "raised") + " radius " +
                           std::to_string(c.radius);
        EXPECT_EQ(topLeft, at(12, 0)) << what << ": top";
        EXPECT_EQ(topLeft, at(0, 8)) << what << ": left";
        EXPECT_EQ(bottomRight, at(12, 15)) << what << ": bottom on the last row";
        EXPECT_EQ(bottomRight, at(23, 8)) << what << ": right on the last column";
        EXPECT_EQ(paper, at(12, 8)) << what << ": inside untouched";
        if (c.radius == 0) {
            EXPECT_EQ(topLeft, at(0, 0)) << what << ": square corner";
            EXPECT_EQ(bottomRight, at(23, 15)) << what;
        } else {
            for (POINT corner : {POINT{0, 0}, POINT{23, 0}, POINT{0, 15}, POINT{23, 15}})
                EXPECT_EQ(paper, at(corner.x, corner.y))
                    << what << ": corner " << corner.x << "," << corner.y << " cut off";
            // The arc joins the edges inside the corner square.
            int arc = 0;
            // With radius 4 the corner square covers 0 to 3. Row 0 and column 0 are left out
            // because the straight edges may run there, so a match can only come from the arc.
            for (int y = 1; y < 4; ++y)
                for (int x = 1; x < 4; ++x) arc += at(x, y) == topLeft;
            EXPECT_GT(arc, 0) << what << ": top-left arc";
            arc = 0;
            // The same test mirrored: the last row, 15, and the last column, 23, are left out.
            for (int y = 12; y < 15; ++y)
                for (int x = 20; x < 23; ++x) arc += at(x, y) == bottomRight;
            EXPECT_GT(arc, 0) << what << ": bottom-right arc";
        }
    }
}

// The backlight display is part of the background: the panel and every control painted over it
// show its upper half while lit and its lower half otherwise.
TEST_F(SkinPanelTest, BacklightShowsBehindTheControls)
{
    const DWORD lit = 0xE0C020, dark = 0x203080;
    std::string app = qvtest::FreshDirWindows("backlight");
    std::string skin = app + "Skin\\Light\\";
    ASSERT_TRUE(qvtest::MakeDirs(skin));
    WriteBmp(skin + "main.bmp", 200, 60, [](int, int) { return DWORD(0x404040); });
    WriteBmp(skin + "light.bmp", 40, 20, [&](int, int y) { return y < 10 ? lit : dark; });
    // The display covers columns 5 to 44 and rows 5 to 14. The info field, at 10, 8 and 20 by 5,
    // lies wholly inside it and has no picture of its own, so all of it must show the backlight.
    ASSERT_TRUE(qvtest::WriteFileText(skin + "Light.pvs",
                                      "<control=\"main\" image=\"main.bmp\">\r\n"
                                      "<disp=\"backlight\" image=\"light.bmp\" x=\"5\" y=\"5\">\r\n"
                                      "<area=\"info\" x=\"10\" y=\"8\" xs=\"20\" ys=\"5\">\r\n"));
    ASSERT_TRUE(panel->Build(window, app, "Light"));
    HWND info = panel->Control(1007);
    ASSERT_TRUE(info);
    // An empty caption, since letters would cover some of the pixels counted below.
    SetWindowTextA(info, "");
    // As the viewer's control window: the panel's own painting leaves its controls alone.
    SetWindowLongA(window, GWL_STYLE, GetWindowLongA(window, GWL_STYLE) | WS_CLIPCHILDREN);
    // Lit twice, so the change is checked in both directions and not only from the state after
    // Build.
    for (bool on : {true, false, true}) {
        panel->SetBacklight(on);
        EXPECT_EQ(on, panel->Backlight());
        UpdateWindow(window);  // paints what the change invalidated, the controls over it too
        UpdateWindow(info);
        DWORD want = on ? lit : dark, other = on ? dark : lit;
        EXPECT_EQ(want, panel->Picture().Pixel(6, 6) & 0xFFFFFF) << "panel picture, on " << on;
        EXPECT_EQ(0x404040u, panel->Picture().Pixel(6, 16) & 0xFFFFFF) << "half its height only";
        EXPECT_EQ(20 * 5, qvtest::ShownPixels(info, want)) << "behind the info field, on " << on;
        EXPECT_EQ(0, qvtest::ShownPixels(info, other)) << "on " << on;
        // The count of 400 includes the 100 pixels that the info field painted itself, so both
        // windows have to be up to date before it is taken.
        EXPECT_EQ(40 * 10, qvtest::ShownPixels(window, want)) << "the panel, on " << on;
    }
}

// The blink list hides and shows its controls' pictures on every tick; a control joins once,
// and one taken out while hidden is shown again.
TEST_F(SkinPanelTest, BlinkListTogglesItsControls)
{
    HWND play = panel->Control(40022), stop = panel->Control(40021);
    ASSERT_TRUE(play && stop);
    panel->AddBlinkingDisplay(play);
    panel->AddBlinkingDisplay(play);  // a second entry would toggle it back on the same tick
    EXPECT_TRUE(panel->Blinking(play));
    EXPECT_FALSE(panel->Blinking(stop));
    panel->StepBlinking();
    EXPECT_TRUE(HoverPictureHidden(play));
    EXPECT_FALSE(HoverPictureHidden(stop));
    panel->StepBlinking();
    EXPECT_FALSE(HoverPictureHidden(play));
    // A third step hides the picture again, because the removal below is meant to happen while the
    // control is hidden.
    panel->StepBlinking();
    ASSERT_TRUE(HoverPictureHidden(play));
    panel->RemoveBlinkingDisplay(play);
    EXPECT_FALSE(panel->Blinking(play));
    EXPECT_FALSE(HoverPictureHidden(play)) << "shown again when it leaves the list";
    panel->RemoveBlinkingDisplay(play);  // not in the list: nothing changes
    // Had an entry for the button survived the removal, this tick would hide it again.
    panel->StepBlinking();
    EXPECT_FALSE(HoverPictureHidden(play));
    panel->AddBlinkingDisplay(stop);
    // Build destroys the windows the list refers to, so blinking has to pass to the new window of
    // the same control. Stop was in the list and goes on; play had left it and must not come back.
    ASSERT_TRUE(panel->Build(window, AppFolder, "Default"));
    EXPECT_FALSE(panel->Blinking(stop)) << "the old window is gone";
    EXPECT_TRUE(panel->Blinking(panel->Control(40021))) << "the new stop button blinks on";
    EXPECT_FALSE(panel->Blinking(panel->Control(40022)));
}

// A slider window is made only from its creation record with a picture.
TEST_F(SkinPanelTest, SliderNeedsItsRecordAndAPicture)
{
    HINSTANCE instance = GetModuleHandleA(nullptr);
    // The last argument is the creation record. Without it the slider refuses to be created, and
    // CreateWindowExA returns null.
    EXPECT_EQ(nullptr, CreateWindowExA(0, "HalyardSliderClass", "", WS_CHILD | WS_VISIBLE, 0, 0,
                                       50, 8, window, nullptr, instance, nullptr))
        << "no creation record";
    SkinItem item;
    item.present = true;
    item.width = 50;
    item.height = 8;
    EXPECT_EQ(nullptr, CreateSlider(window, 1004, item, nullptr, nullptr, nullptr))
        << "neither track nor thumb";
    CMemoryBitmap track;
    ASSERT_TRUE(track.CreateDib(nullptr, 50, 8, 32));
    // The first of the three trailing arguments is the track; it suffices without the others.
    HWND slider = CreateSlider(window, 1004, item, track.Bitmap(), nullptr, nullptr);
    EXPECT_TRUE(slider) << "a track alone will do";
    // The slider was made from the track's bitmap, so it is destroyed here, before track goes out
    // of scope.
    if (slider) DestroyWindow(slider);
}

}  // namespace
