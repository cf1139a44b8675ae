// The skinned popup menus under the test display: items from a menu resource, keyboard and
// mouse, submenus, the slider item's notifications, shrinking to the work area, opening
// leftwards at the right edge, closing on focus loss, and a screenshot of an open menu.
#include "SkinMenu.h"
#include "TestKit.h"
#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {

using namespace skin;

// Message numbers obtained at run time by SetUp. They are 0 until the first registration.
UINT InitPopup, Notify;
std::vector<int> Commands;
std::vector<int> InitPopupValues;
std::vector<int> SliderValues;  // code 2 notifications
int RightClicks;

// Plays the menu's owner and records what reaches it in the variables above. A notification
// carries a pointer to a struct that is answered in place: code 0 asks for a slider's range, code
// 1 for its current value, and code 2 reports a new value. Code 0 with an id that is none of the
// three sliders counts as a right click.
LRESULT CALLBACK OwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COMMAND) {
        Commands.push_back(LOWORD(wParam));
        return 0;
    }
    // The owner window is created before the first registration, when InitPopup is still 0.
    // Without the first test, WM_NULL would be taken for it.
    if (message && message == InitPopup) {
        InitPopupValues.push_back(int(lParam));
        return 0;
    }
    if (message && message == Notify) {
        auto *n = reinterpret_cast<SkinMenuNotify *>(lParam);
        if (n->code == 0 && n->id == 1304) {  // an owner's answer out of order
            n->minimum = 100;
            n->maximum = -100;
            n->step = 0;
            n->def = 5000;
        } else if (n->code == 0 && n->id == 1305) {  // the widest range there is
            n->minimum = INT_MIN;
            n->maximum = INT_MAX;
            n->step = 1;
            n->def = 0;
        } else if (n->code == 0 && n->id == 1303) {
            n->minimum = 0;
            n->maximum = 1000;
            n->step = 10;
            n->def = 500;
        } else if (n->code == 0) {
            ++RightClicks;
        } else if (n->code == 1) {
            // The wide slider starts at its very maximum, which makes the next step up the
            // overflow case.
            n->value = n->id == 1305 ? INT_MAX : 500;
        } else if (n->code == 2) {
            SliderValues.push_back(n->value);
        }
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// Items of a menu window that got a window (what the user sees).
int ShownItems(const SkinMenuWindow &w)
{
    // Dropped separators and items of a closed menu have no visible window and are left out of the
    // count.
    int n = 0;
    for (const SkinMenuItem *item : w.Items())
        if (item->Window() && IsWindowVisible(item->Window())) ++n;
    return n;
}

// Gives each test an owner window, an empty menu and cleared records. The records are file-level
// variables because a window procedure has no access to the fixture.
class SkinMenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        HINSTANCE instance = GetModuleHandleA(nullptr);
        const char *name = qvtest::RegisterWindowClass(
            "SkinMenuTestOwner", OwnerProc, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
        owner = CreateWindowExA(0, name, "Owner", WS_POPUP | WS_VISIBLE, 20, 20, 200, 150, nullptr,
                                nullptr, instance, nullptr);
        ASSERT_TRUE(owner);
        InitPopup = RegisterSkinMenuClasses(instance, &Notify);
        ASSERT_NE(0u, InitPopup);
        ASSERT_NE(0u, Notify);
        // A test may have set its own colours, and they are not tied to a particular menu.
        ResetSkinMenuColors();
        Commands.clear();
        InitPopupValues.clear();
        SliderValues.clear();
        RightClicks = 0;
        // The menu closes when it loses the focus, so the owner is brought to the front before one
        // is opened.
        SetForegroundWindow(owner);
        qvtest::PumpMessagesFor(50);
    }
    void TearDown() override
    {
        // The menu goes first, while the owner it was opened for still exists.
        menu.Clear();
        if (owner) DestroyWindow(owner);
        if (other) DestroyWindow(other);
        // Handles what the destroyed windows left in the queue, so that it does not reach the next
        // test.
        qvtest::PumpMessagesFor(20);
    }
    // Video, (separator, separator), Audio > {Main, Sub}, disabled Record, separator, Exit.
    HMENU ResourceMenu()
    {
        // The caller owns the result. The tests destroy it straight after LoadMenu, which takes
        // the submenu with it, so the loaded items may not rely on the handle.
        HMENU m = CreatePopupMenu();
        AppendMenuA(m, MF_STRING | MF_CHECKED, 40014, "Video");
        AppendMenuA(m, MF_SEPARATOR, 0, nullptr);
        AppendMenuA(m, MF_SEPARATOR, 0, nullptr);
        HMENU sub = CreatePopupMenu();
        AppendMenuA(sub, MF_STRING, 40040, "Main");
        AppendMenuA(sub, MF_STRING, 40041, "Sub");
        AppendMenuA(m, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), "Sound");
        AppendMenuA(m, MF_STRING | MF_GRAYED, 40020, "REC");
        AppendMenuA(m, MF_STRING, 0, "");  // no text: skipped
        AppendMenuA(m, MF_SEPARATOR, 0, nullptr);
        AppendMenuA(m, MF_STRING, 40001, "Exit");
        return m;
    }
    // The message is sent and therefore handled at once. The pumping afterwards delivers what the
    // handler posted, such as the WM_COMMAND of a chosen item.
    void Key(HWND w, UINT key)
    {
        SendMessageA(w, WM_KEYDOWN, key, 0);
        qvtest::PumpMessagesFor(20);
    }
    HWND Focused() { return GetFocus(); }

    HWND owner = nullptr, other = nullptr;
    SkinMenu menu;
};

TEST_F(SkinMenuTest, ResourceItemsKeyboardAndCommand)
{
    HMENU m = ResourceMenu();
    menu.LoadMenu(m);
    DestroyMenu(m);
    // Eight entries are appended and the one without text is left out. Opening then drops the
    // doubled separator, which leaves Video 0, separator 1, Sound 2, REC 3, separator 4 and Exit
    // 5. The selection checks below use these positions.
    ASSERT_EQ(7u, menu.Root().Items().size()) << "the item without text is skipped";
    // The second argument is the user value reported to the owner, the last one says that the menu
    // was opened from the keyboard.
    ASSERT_TRUE(menu.Open(owner, 2, 60, 60, true));
    EXPECT_FALSE(menu.Open(owner, 2, 60, 60, false)) << "an open menu does not open again";
    qvtest::PumpMessagesFor(50);
    SkinMenuWindow &root = menu.Root();
    ASSERT_TRUE(root.Window());
    EXPECT_EQ(6u, root.Items().size()) << "two separators in a row show as one";
    EXPECT_EQ(6, ShownItems(root));
    ASSERT_FALSE(InitPopupValues.empty());
    EXPECT_EQ(2, InitPopupValues[0]) << "WM_MENU_INITPOPUP carries the user value";
    EXPECT_TRUE(root.FindItem(40014)->Checked());
    EXPECT_FALSE(root.FindItem(40020)->Enabled());

    // From the keyboard the first item is selected; Down skips the separator.
    EXPECT_EQ(0, root.Selected());
    Key(root.Window(), VK_DOWN);
    EXPECT_EQ(2, root.Selected()) << "Sound";
    Key(root.Window(), VK_DOWN);
    EXPECT_EQ(5, root.Selected()) << "the disabled REC and the separator are skipped";
    Key(root.Window(), VK_DOWN);
    EXPECT_EQ(0, root.Selected()) << "wraps to the first";
    Key(root.Window(), VK_UP);
    EXPECT_EQ(5, root.Selected()) << "wraps to the last";

    // A click on the disabled command does nothing.
    HWND rec = root.FindItem(40020)->Window();
    // Sent straight to the item's window, so neither the real pointer nor its position matters.
    SendMessageA(rec, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    qvtest::PumpMessagesFor(20);
    EXPECT_TRUE(menu.IsOpen());
    EXPECT_TRUE(Commands.empty());

    // A right click on a command reports it.
    SendMessageA(root.FindItem(40001)->Window(), WM_RBUTTONUP, 0, MAKELPARAM(5, 5));
    EXPECT_EQ(1, RightClicks);

    // Return on Exit closes the menu and posts its command to the owner.
    Key(root.Window(), VK_RETURN);
    EXPECT_FALSE(menu.IsOpen());
    ASSERT_EQ(1u, Commands.size());
    EXPECT_EQ(40001, Commands[0]);
}

TEST_F(SkinMenuTest, SubmenusAndEscape)
{
    HMENU m = ResourceMenu();
    menu.LoadMenu(m);
    DestroyMenu(m);
    ASSERT_TRUE(menu.Open(owner, 0, 60, 60, false));
    qvtest::PumpMessagesFor(30);
    SkinMenuWindow &root = menu.Root();
    EXPECT_EQ(-1, root.Selected()) << "opened by mouse: nothing selected";
    // With nothing selected, the first Down goes to Video and the second passes the separator to
    // Sound.
    Key(root.Window(), VK_DOWN);
    Key(root.Window(), VK_DOWN);
    SkinMenuItem *sound = root.Items()[2];
    ASSERT_EQ(kMenuPopup, sound->Kind());
    Key(root.Window(), VK_RIGHT);
    SkinMenuWindow *sub = sound->Submenu();
    ASSERT_TRUE(sub && sub->Window()) << "Right opens the submenu";
    EXPECT_EQ(sound, root.OpenItem());
    EXPECT_EQ(0, sub->Selected()) << "and selects its first item";
    RECT item, subRect;
    GetWindowRect(sound->Window(), &item);
    GetWindowRect(sub->Window(), &subRect);
    EXPECT_EQ(item.right, subRect.left) << "opens at the item's right edge";
    EXPECT_EQ(item.top, subRect.top);
    // One report came from the root and one from the submenu.
    EXPECT_EQ(2, int(InitPopupValues.size())) << "each menu window reports its showing";

    // Escape in the submenu closes only the submenu.
    Key(Focused() ? Focused() : sub->Window(), VK_ESCAPE);
    EXPECT_FALSE(sub->Window());
    EXPECT_TRUE(menu.IsOpen());
    EXPECT_EQ(nullptr, root.OpenItem());

    // Enter on the popup opens it again; a click on Sub posts 40041.
    Key(root.Window(), VK_RETURN);
    // The same submenu object gets a window again, so the pointer taken earlier is still good
    // after closing.
    ASSERT_TRUE(sub->Window());
    // A click inside a submenu closes the whole menu, and its command still arrives at the owner
    // of the root.
    SendMessageA(sub->FindItem(40041)->Window(), WM_LBUTTONUP, 0, MAKELPARAM(4, 4));
    qvtest::PumpMessagesFor(20);
    EXPECT_FALSE(menu.IsOpen());
    ASSERT_EQ(1u, Commands.size());
    EXPECT_EQ(40041, Commands[0]);

    // Escape at the root closes the menu.
    ASSERT_TRUE(menu.Open(owner, 0, 60, 60, true));
    qvtest::PumpMessagesFor(20);
    Key(menu.Root().Window(), VK_ESCAPE);
    EXPECT_FALSE(menu.IsOpen());
}

TEST_F(SkinMenuTest, FocusElsewhereClosesTheMenu)
{
    menu.AddCommand(nullptr, -1, "One", 1);
    menu.AddCommand(nullptr, -1, "Two", 2);
    // Checked before opening, so the later true has to come from this menu's closing.
    EXPECT_FALSE(MenuClosedByFocusLoss());
    ASSERT_TRUE(menu.Open(owner, 0, 60, 60, true));
    qvtest::PumpMessagesFor(30);
    ASSERT_TRUE(menu.IsOpen());
    // A second window of the same class and thread, which lets SetFocus move the focus away
    // without any user input.
    other = CreateWindowExA(0, "SkinMenuTestOwner", "Other", WS_POPUP | WS_VISIBLE, 300, 20, 100,
                            100, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    SetFocus(other);
    qvtest::PumpMessagesFor(30);
    EXPECT_FALSE(menu.IsOpen());
    EXPECT_TRUE(MenuClosedByFocusLoss());
    // Closing by focus loss must not count as choosing the selected item.
    EXPECT_TRUE(Commands.empty());
}

TEST_F(SkinMenuTest, VolumeSliderSteps)
{
    menu.AddCommand(nullptr, -1, "Mute", 40045);
    // Position 0 puts the slider before the Mute item added earlier, where -1 would append it.
    SkinMenuItem *volume = menu.AddSliderPopup(nullptr, 0, "Volume", 1303);
    ASSERT_TRUE(volume);
    ASSERT_EQ(volume, menu.Root().Items()[0]) << "inserted at position 0";
    ASSERT_TRUE(menu.Open(owner, 0, 60, 60, true));
    qvtest::PumpMessagesFor(20);
    // Opening from the keyboard selected the first item, which is Volume, so Right opens its
    // slider.
    Key(menu.Root().Window(), VK_RIGHT);
    ASSERT_TRUE(volume->Submenu()->Window());
    SkinMenuItem *slider = volume->Submenu()->Items()[0];
    ASSERT_EQ(kMenuSlider, slider->Kind());
    ASSERT_TRUE(slider->Window());
    EXPECT_EQ(500, slider->SliderValues().value) << "the owner answered the value query";
    EXPECT_EQ(10, slider->SliderValues().step);
    RECT r;
    GetClientRect(slider->Window(), &r);
    EXPECT_EQ(56, r.right);
    EXPECT_EQ(182, r.bottom);

    // The rows form a chain in which each starts from the value the one before left: 500 - 3 * 10
    // = 470, then 480, 490, back to the default 500, 530 and 520. Reordering them changes the
    // expected numbers. The wheel amount travels as a signed 16-bit number in the high word.
    struct Case {
        UINT message;
        WPARAM wParam;
        int expect;
        const char *what;
    } cases[] = {
        {WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(-WHEEL_DELTA)), 470, "a notch down is three steps"},
        {WM_KEYDOWN, VK_UP, 480, "Up adds a step"},
        {WM_KEYDOWN, VK_ADD, 490, "so does +"},
        {WM_KEYDOWN, VK_RIGHT, 500, "Right returns to the default"},
        {WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), 530, "a notch up"},
        {WM_KEYDOWN, VK_SUBTRACT, 520, "- takes a step"},
    };
    for (const Case &c : cases) {
        SendMessageA(slider->Window(), c.message, c.wParam, 0);
        ASSERT_FALSE(SliderValues.empty()) << c.what;
        EXPECT_EQ(c.expect, SliderValues.back()) << c.what;
    }
    // A click at the top of the track is the maximum, at its bottom the minimum.
    SendMessageA(slider->Window(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 16));
    SendMessageA(slider->Window(), WM_LBUTTONUP, 0, MAKELPARAM(20, 16));
    EXPECT_EQ(1000, SliderValues.back());
    SendMessageA(slider->Window(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 165));
    SendMessageA(slider->Window(), WM_LBUTTONUP, 0, MAKELPARAM(20, 165));
    // 149 pixels below the maximum, the click is just short of the lower end and gives 6. A click
    // is thus not rounded to the step of 10.
    EXPECT_EQ(6, SliderValues.back());
    // The up arrow steps and repeats while held.
    size_t before = SliderValues.size();
    SendMessageA(slider->Window(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 8));
    qvtest::PumpMessagesFor(300);
    SendMessageA(slider->Window(), WM_LBUTTONUP, 0, MAKELPARAM(20, 8));
    EXPECT_GE(SliderValues.size() - before, 3u) << "at once and every 50 ms";
    // Ties the value to the count: each notification must have moved the slider by exactly one
    // step of 10, so three of them end at 36.
    EXPECT_EQ(6 + 10 * int(SliderValues.size() - before), SliderValues.back());
    EXPECT_TRUE(Commands.empty()) << "the slider posts no command";
}

// The owner's answers are not taken as they come. For 1304 the swapped ends are put in order, the
// step of 0 becomes 1 and the default of 5000 is cut to 100. The range of 1305 spans all of int,
// so its width does not fit an int.
TEST_F(SkinMenuTest, SliderRangesFromTheOwnerAreKeptUsable)
{
    SkinMenuItem *odd = menu.AddSliderPopup(nullptr, -1, "Odd", 1304);
    SkinMenuItem *wide = menu.AddSliderPopup(nullptr, -1, "Wide", 1305);
    ASSERT_TRUE(menu.Open(owner, 0, 60, 60, true));
    qvtest::PumpMessagesFor(20);
    Key(menu.Root().Window(), VK_RIGHT);
    ASSERT_TRUE(odd->Submenu()->Window());
    const SkinMenuItem *slider = odd->Submenu()->Items()[0];
    EXPECT_EQ(-100, slider->SliderValues().minimum);
    EXPECT_EQ(100, slider->SliderValues().maximum);
    EXPECT_EQ(1, slider->SliderValues().step);
    EXPECT_EQ(100, slider->SliderValues().def) << "the default within the range";
    // The owner answered 500 as the current value. A notch up must still leave the slider at 100.
    SendMessageA(slider->Window(), WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), 0);
    EXPECT_EQ(100, slider->SliderValues().value);

    // Sent to the root although the first submenu is open: Down moves on to Wide and Right opens
    // its slider.
    Key(menu.Root().Window(), VK_DOWN);
    Key(menu.Root().Window(), VK_RIGHT);
    ASSERT_TRUE(wide->Submenu()->Window());
    slider = wide->Submenu()->Items()[0];
    // The count checked at the end then covers the key, the click and the wheel of this slider
    // alone.
    SliderValues.clear();
    // The value is INT_MAX already, and adding the step of 1 in 32 bits would wrap to a negative
    // number.
    SendMessageA(slider->Window(), WM_KEYDOWN, VK_UP, 0);
    EXPECT_EQ(INT_MAX, slider->SliderValues().value) << "no overflow past the maximum";
    SendMessageA(slider->Window(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 165));
    SendMessageA(slider->Window(), WM_LBUTTONUP, 0, MAKELPARAM(20, 165));
    EXPECT_LT(slider->SliderValues().value, INT_MIN / 2) << "near the bottom of the track";
    // With a range this wide and a step of 1, the work done for one notch has to stay bounded,
    // which the count below checks.
    SendMessageA(slider->Window(), WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(-WHEEL_DELTA)), 0);
    EXPECT_GE(slider->SliderValues().value, INT_MIN);
    EXPECT_LE(SliderValues.size(), 1003u) << "a notch is at most a thousand steps";
}

TEST_F(SkinMenuTest, TallMenuShrinksAndRightEdgeOpensLeftwards)
{
    RECT work;
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    // Eighty items of 18 pixels would need 1440 pixels, more than the test display is expected to
    // offer.
    for (int i = 0; i < 80; ++i) menu.AddCommand(nullptr, -1, "A rather long menu item", 100 + i);
    ASSERT_TRUE(menu.Open(owner, 0, 10, 10, false));
    qvtest::PumpMessagesFor(30);
    SkinMenuWindow &root = menu.Root();
    ASSERT_TRUE(root.Window());
    RECT r;
    GetWindowRect(root.Window(), &r);
    std::printf("work %ld x %ld, menu %ld x %ld at scale %d\n", work.right - work.left,
                work.bottom - work.top, r.right - r.left, r.bottom - r.top, root.Scale());
    // The scale is a percentage. It has to fall below 100 for the menu to fit but may not go under
    // 50.
    EXPECT_LT(root.Scale(), 100);
    EXPECT_GE(root.Scale(), 50);
    EXPECT_LT(r.bottom - r.top, 80 * 18) << "the items shrank with the scale";
    EXPECT_GE(r.top, work.top);
    // Closed before Clear, since the menu is then rebuilt with other items.
    menu.Close();

    // Near the right edge the root and its submenus open to the left.
    menu.Clear();
    // Three levels are needed, because the last check is about a submenu opened from a submenu
    // that already went left.
    SkinMenuItem *outer = menu.AddPopup(nullptr, -1, "Outer", 0);
    SkinMenuItem *inner = menu.AddPopup(outer, -1, "Inner", 0);
    menu.AddCommand(inner, -1, "Deepest", 7);
    // Leaves 20 pixels to the right of the opening point, too few for the menu, so it has to open
    // to the other side.
    int x = work.right - 20;
    ASSERT_TRUE(menu.Open(owner, 0, x, 100, true));
    qvtest::PumpMessagesFor(30);
    GetWindowRect(root.Window(), &r);
    // The menu's right edge lies exactly on the point it was opened at.
    EXPECT_EQ(x - (r.right - r.left), r.left) << "the root moved left of the point";
    EXPECT_TRUE(root.Leftwards());
    Key(root.Window(), VK_RIGHT);
    ASSERT_TRUE(outer->Submenu()->Window());
    RECT outerItem, sub;
    GetWindowRect(outer->Window(), &outerItem);
    GetWindowRect(outer->Submenu()->Window(), &sub);
    EXPECT_EQ(outerItem.left, sub.right) << "the submenu ends at its item's left";
    Key(outer->Submenu()->Window(), VK_RIGHT);
    ASSERT_TRUE(inner->Submenu()->Window());
    RECT innerItem, deepest;
    GetWindowRect(inner->Window(), &innerItem);
    GetWindowRect(inner->Submenu()->Window(), &deepest);
    EXPECT_EQ(innerItem.left, deepest.right) << "and its own submenu keeps opening leftwards";
}

TEST_F(SkinMenuTest, ScreenshotOfAnOpenMenu)
{
    // Sets all seven colours that the picture depends on. The test checks that the screenshot was
    // written, not its pixels.
    SkinMenuColours look;  // the Default skin's menu colours
    look.back = 0x342A26;
    look.text = 0xF4ECE8;
    look.selBack = 0xC87C3C;
    look.selText = 0xFFFFFF;
    look.light = 0x685850;
    look.shadow = 0x181210;
    look.slider = 0x96FF78;
    SetSkinMenuColors(look);
    HMENU m = ResourceMenu();
    menu.LoadMenu(m);
    DestroyMenu(m);
    menu.AddSliderPopup(nullptr, 0, "Volume", 1303);
    ASSERT_TRUE(menu.Open(owner, 0, 80, 80, true));
    qvtest::PumpMessagesFor(30);
    // The slider was inserted first and is selected by the keyboard opening, so Right opens it and
    // the picture shows the root together with the slider.
    Key(menu.Root().Window(), VK_RIGHT);
    qvtest::PumpMessagesFor(100);
    std::string png = qvtest::OutputPathWindows("menu_open.png");
    EXPECT_TRUE(qvtest::Screenshot(png)) << png;
    // The colours would otherwise stay in force after this menu is gone.
    ResetSkinMenuColors();
}

}  // namespace
