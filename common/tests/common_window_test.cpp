// CBaseWnd, the tip strip and the control and window helpers, under the test display.
#include "ControlHelpers.h"
#include "TipWnd.h"
#include "TestKit.h"
#include "UiTestUtil.h"
#include "WindowHelpers.h"
#include <gtest/gtest.h>
#include <string>

namespace {
// Exercises the window base class, the tip strip and the control and window helpers on real
// windows created in the test process. A test typically makes a parent bound to a RecordingWnd,
// creates controls in it, calls a helper and reads the result back with plain Win32 calls, so that
// a setter and its getter cannot hide the same mistake. Destroying the parent also destroys its
// children. The tip strip and the busy count are not tied to one test's objects, so their tests
// bring them back to the idle state before ending.
HINSTANCE Inst()
{
    return GetModuleHandleA(nullptr);
}

RECT RectInParent(HWND w)
{
    // GetWindowRect answers in screen coordinates. The mapping takes the rectangle as two points,
    // top left and bottom right, and moves both into the parent's client area.
    RECT rc;
    GetWindowRect(w, &rc);
    MapWindowPoints(nullptr, GetParent(w), reinterpret_cast<POINT *>(&rc), 2);
    return rc;
}
}  // namespace

TEST(BaseWnd, RegistersOnceAndBindsTheObject)
{
    // A class left registered by an earlier test would make the first registration fail. Windows
    // removes a class only when no window of it exists, so tests that use it must destroy their
    // windows.
    UnregisterClassA(CBaseWnd::kClassName, Inst());
    RecordingWnd first, second;
    EXPECT_TRUE(first.RegisterClass(Inst()));
    EXPECT_EQ(Inst(), first.Instance());
    EXPECT_FALSE(second.RegisterClass(Inst()));
    EXPECT_EQ(nullptr, second.Instance()) << "a refused registration leaves the object alone";
    WNDCLASSA wc;
    ASSERT_TRUE(GetClassInfoA(Inst(), CBaseWnd::kClassName, &wc));
    EXPECT_EQ(UINT(CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS), wc.style);

    HWND w = first.Create(0, "bound", WS_POPUP, nullptr);
    ASSERT_NE(nullptr, w);
    EXPECT_EQ(w, first.Window());
    EXPECT_EQ(1, first.creates);
    // The window procedure is static, so the window itself has to carry its object; the pointer is
    // kept in the user data slot.
    EXPECT_EQ(reinterpret_cast<LONG_PTR>(&first), GetWindowLongPtrA(w, GWLP_USERDATA));
    RECT rc;
    GetWindowRect(w, &rc);
    // Create takes no position or size, and the window starts with zero width.
    EXPECT_EQ(0, rc.right - rc.left);

    const char payload[] = "record";
    // sizeof counts the terminator, so seven bytes travel, and the comparison below uses an
    // explicit length to include that last zero byte.
    EXPECT_EQ(77, SendCopyData(w, nullptr, 3, sizeof payload, payload));
    EXPECT_EQ(3u, first.copyDataCode);
    EXPECT_EQ(std::string(payload, sizeof payload),
              std::string(first.copyDataBytes.begin(), first.copyDataBytes.end()));
    // A null target is answered with 0, which a caller can tell from the 77 above.
    EXPECT_EQ(0, SendCopyData(nullptr, nullptr, 3, sizeof payload, payload));

    DestroyWindow(w);
    EXPECT_EQ(nullptr, first.Window());
}

TEST(BaseWnd, RefusedCreationAndOtherClasses)
{
    RecordingWnd refusing;
    refusing.RegisterClass(Inst());
    // The object sees the creation message once and turns it down. Its window handle must then be
    // null again, or the object would go on using a destroyed window.
    refusing.refuseCreate = true;
    refusing.CreateEx(0, CBaseWnd::kClassName, "no", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                      Inst());
    EXPECT_EQ(nullptr, refusing.Window());
    EXPECT_EQ(1, refusing.creates);

    WNDCLASSA wc{};
    // A class registered by other code can use the same static procedure, provided that the window
    // is created through an object's CreateEx.
    wc.lpfnWndProc = CBaseWnd::StaticWindowProc;
    wc.hInstance = Inst();
    wc.lpszClassName = "QvOtherClass";
    RegisterClassA(&wc);
    RecordingWnd other;
    HWND w = other.CreateEx(0, "QvOtherClass", "other", WS_POPUP, 5, 5, 50, 40, nullptr, nullptr,
                            Inst());
    ASSERT_NE(nullptr, w);
    // RegisterClass was not called on this object, so the instance can only come from the creation
    // call.
    EXPECT_EQ(Inst(), other.Instance());
    SendMessageA(w, WM_COMMAND, 4242, 0);
    EXPECT_EQ(std::vector<UINT>{4242}, other.commands);
    DestroyWindow(w);
    EXPECT_EQ(nullptr, other.Window());
    // No object given: the creation fails.
    EXPECT_EQ(nullptr, CreateWindowExA(0, "QvOtherClass", "x", WS_POPUP, 0, 0, 1, 1, nullptr,
                                       nullptr, Inst(), nullptr));
}

TEST(TipWnd, PlacesReplacesAndExpires)
{
    RecordingWnd parentObj;
    HWND parent = MakeTopWindow(parentObj, 300, 200);
    ASSERT_NE(nullptr, parent);
    RECT client;
    GetClientRect(parent, &client);

    // 120 wide letters cannot fit in a parent of 300 pixels, which forces the strip beyond the
    // client width.
    std::string wide(120, 'W');
    ASSERT_TRUE(ShowTip(parent, wide.c_str(), 0));
    HWND strip = FindWindowExA(parent, nullptr, CBaseWnd::kClassName, nullptr);
    ASSERT_NE(nullptr, strip);
    EXPECT_TRUE(IsWindowVisible(strip));
    RECT rc = RectInParent(strip);
    EXPECT_EQ(0, rc.top) << "no display time: at the top";
    EXPECT_GT(rc.right - rc.left, client.right) << "a wide text widens the strip";
    EXPECT_GT(rc.bottom - rc.top, 5);
    EXPECT_LE(rc.bottom - rc.top, client.bottom);

    // The strip stays without a display time.
    for (int i = 0; i < 10; ++i) {
        // Timer messages are delivered only when the queue is pumped, so sleeping alone would
        // prove nothing. Ten rounds of 20 ms give a wrongly set timer about 200 ms to show itself.
        PumpMessages();
        Sleep(20);
    }
    ASSERT_TRUE(IsWindow(strip));

    ASSERT_TRUE(ShowTip(parent, "short", 150));
    EXPECT_EQ(strip, FindWindowExA(parent, nullptr, CBaseWnd::kClassName, nullptr))
        << "the strip is reused";
    rc = RectInParent(strip);
    EXPECT_EQ(client.bottom, rc.bottom) << "with a display time: at the bottom";
    // The short text brings the reused strip back to exactly the client width, so the earlier wide
    // size must not persist.
    EXPECT_EQ(client.right, rc.right - rc.left);

    // The comma expression pumps first and then tests the window. Without the pump the 150 ms
    // timer would never be handled and the wait would run to its 3000 ms limit.
    qvtest::WaitUntil([&] { return PumpMessages(), !IsWindow(strip); }, 3000);
    EXPECT_FALSE(IsWindow(strip)) << "the timer removes the strip";

    // The strip was destroyed by its timer, so this call succeeds only if the old handle is no
    // longer relied on and a new window is made.
    ASSERT_TRUE(ShowTip(parent, "again", 0));
    strip = FindWindowExA(parent, nullptr, CBaseWnd::kClassName, nullptr);
    ASSERT_NE(nullptr, strip);
    HideTip();
    // HideTip removes the window at once; no messages are pumped in between.
    EXPECT_FALSE(IsWindow(strip));
    DestroyWindow(parent);
}

TEST(ControlHelpers, ListView)
{
    RecordingWnd parentObj;
    HWND parent = MakeTopWindow(parentObj, 300, 200);
    HWND list = CreateWindowExA(0, WC_LISTVIEWA, "", WS_CHILD | WS_VISIBLE | LVS_REPORT, 0, 0, 280,
                                180, parent, nullptr, Inst(), nullptr);
    ASSERT_NE(nullptr, list);
    // Without this extended style the list has no check state images for the check helpers to work
    // on.
    SendMessageA(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_CHECKBOXES, LVS_EX_CHECKBOXES);
    const ListColumn columns[] = {{"Name", 100, LVCFMT_LEFT}, {"Size", 60, LVCFMT_RIGHT}};
    InsertListColumns(list, columns, 2);
    char text[32];
    LVCOLUMNA col{};
    col.mask = LVCF_TEXT | LVCF_WIDTH;
    col.pszText = text;
    col.cchTextMax = sizeof text;
    ASSERT_TRUE(SendMessageA(list, LVM_GETCOLUMNA, 1, reinterpret_cast<LPARAM>(&col)));
    EXPECT_STREQ("Size", text);
    EXPECT_EQ(60, col.cx);

    // Items are appended, and each call returns the new item's index, which the later calls use.
    EXPECT_EQ(0, AddListItem(list, "a"));
    EXPECT_EQ(1, AddListItem(list, "b"));
    EXPECT_EQ(2, AddListItem(list, "c"));
    EXPECT_EQ(3, AddEmptyListItem(list));
    // The planted character makes sure that the empty text read back comes from the control and
    // not from the buffer's earlier content.
    text[0] = 'x';
    LVITEMA empty{};
    empty.pszText = text;
    empty.cchTextMax = sizeof text;
    SendMessageA(list, LVM_GETITEMTEXTA, 3, reinterpret_cast<LPARAM>(&empty));
    EXPECT_STREQ("", text);
    EXPECT_TRUE(SetListItemText(list, 1, 1, "12 MB"));
    LVITEMA item{};
    item.iSubItem = 1;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    SendMessageA(list, LVM_GETITEMTEXTA, 1, reinterpret_cast<LPARAM>(&item));
    EXPECT_STREQ("12 MB", text);
    EXPECT_TRUE(SetListItemParam(list, 2, 0x5150));
    EXPECT_EQ(0x5150, GetListItemParam(list, 2));

    // -1 stands for no selection, both before the first selection and after it is cleared.
    // Selecting also moves the focus, which is checked separately because the list keeps the two
    // states apart.
    EXPECT_EQ(-1, GetSelectedListItem(list));
    SelectListItem(list, 2, true);
    EXPECT_EQ(2, GetSelectedListItem(list));
    EXPECT_EQ(UINT(LVIS_FOCUSED), SendMessageA(list, LVM_GETITEMSTATE, 2, LVIS_FOCUSED));
    SelectListItem(list, 2, false);
    EXPECT_EQ(-1, GetSelectedListItem(list));

    SetListItemCheck(list, 0, true);
    EXPECT_EQ(1, GetListItemCheck(list, 0));
    SetListItemCheck(list, 0, false);
    EXPECT_EQ(0, GetListItemCheck(list, 0));
    DestroyWindow(parent);
}

TEST(ControlHelpers, TreeTrackBarToolTipAndMenu)
{
    RecordingWnd parentObj;
    HWND parent = MakeTopWindow(parentObj, 300, 200);
    HWND tree = CreateWindowExA(0, WC_TREEVIEWA, "", WS_CHILD | WS_VISIBLE, 0, 0, 150, 100, parent,
                                nullptr, Inst(), nullptr);
    ASSERT_NE(nullptr, tree);
    // The last two arguments are the normal and the selected image; the child's 3 and 4 are read
    // back below.
    HTREEITEM root = InsertTreeItem(tree, "Root", TVI_ROOT, TVI_LAST, 1, 2);
    HTREEITEM child = InsertTreeItem(tree, "Child", root, TVI_LAST, 3, 4);
    ASSERT_NE(nullptr, child);
    char text[32];
    EXPECT_TRUE(GetTreeItemText(tree, child, text, sizeof text));
    EXPECT_STREQ("Child", text);
    EXPECT_EQ(root, reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_PARENT,
                                                             reinterpret_cast<LPARAM>(child))));
    EXPECT_TRUE(SetTreeItemParam(tree, child, 99));
    EXPECT_EQ(99, GetTreeItemParam(tree, child));
    TVITEMA tvi{};
    tvi.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    tvi.hItem = child;
    SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&tvi));
    EXPECT_EQ(3, tvi.iImage);
    EXPECT_EQ(4, tvi.iSelectedImage);

    HWND bar = CreateWindowExA(0, TRACKBAR_CLASSA, "", WS_CHILD | WS_VISIBLE, 0, 110, 150, 30,
                               parent, nullptr, Inst(), nullptr);
    ASSERT_NE(nullptr, bar);
    // The arguments are minimum, tick, maximum and position. The control's own tick list leaves
    // out the ticks at both ends of the range, so index 0 is the one at 15.
    SetTrackBarRangeAndTick(bar, 10, 15, 20, 12);
    EXPECT_EQ(10, SendMessageA(bar, TBM_GETRANGEMIN, 0, 0));
    EXPECT_EQ(20, SendMessageA(bar, TBM_GETRANGEMAX, 0, 0));
    EXPECT_EQ(15, SendMessageA(bar, TBM_GETTIC, 0, 0));
    EXPECT_EQ(12, GetTrackBarPos(bar));
    SetTrackBarRangeAndTick(bar, 10, 15, 20, -1);
    EXPECT_EQ(12, GetTrackBarPos(bar)) << "a negative position leaves it";
    SetTrackBarRange(bar, 0, 5, 3, false);
    EXPECT_EQ(5, SendMessageA(bar, TBM_GETRANGEMAX, 0, 0));
    SetTrackBarRange(bar, 0, 5, 3, true);
    EXPECT_EQ(3, GetTrackBarPos(bar));

    HWND tip = CreateWindowExA(0, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP, 0, 0, 0, 0,
                               parent, nullptr, Inst(), nullptr);
    ASSERT_NE(nullptr, tip);
    EXPECT_TRUE(AddToolTip(tip, parent, tree, "the tree"));
    // Here the text is a string resource number in the given module rather than a literal.
    EXPECT_TRUE(AddToolTipId(tip, parent, bar, Inst(), 4));
    EXPECT_EQ(2, SendMessageA(tip, TTM_GETTOOLCOUNT, 0, 0));
    TOOLINFOA ti{};
    // This size leaves out the structure's last member, which control libraries that do not know
    // it also accept. The tool is then found by its owner window and id together; the id is the
    // control's handle.
    ti.cbSize = TTTOOLINFOA_V2_SIZE;
    ti.hwnd = parent;
    ti.uId = reinterpret_cast<UINT_PTR>(bar);
    ti.lpszText = text;
    SendMessageA(tip, TTM_GETTEXTA, 0, reinterpret_cast<LPARAM>(&ti));
    EXPECT_STREQ("Test Product", text) << "string 4 of the test resources";

    HMENU menu = CreatePopupMenu();
    // The flag after the first number tells whether that number is a position or a command id.
    // "Checked" goes in at position 0, ahead of "First", and the third call goes before command
    // 100, so the ids end up as 101, 102, 100.
    EXPECT_TRUE(InsertMenuText(menu, 0, true, "First", 100, false));
    EXPECT_TRUE(InsertMenuText(menu, 0, true, "Checked", 101, true));
    EXPECT_TRUE(InsertMenuText(menu, 100, false, "Before first", 102, false));
    EXPECT_EQ(3, GetMenuItemCount(menu));
    EXPECT_EQ(101u, GetMenuItemID(menu, 0));
    EXPECT_EQ(102u, GetMenuItemID(menu, 1));
    EXPECT_TRUE(GetMenuState(menu, 101, MF_BYCOMMAND) & MF_CHECKED);
    EXPECT_FALSE(GetMenuState(menu, 100, MF_BYCOMMAND) & MF_CHECKED);
    GetMenuStringA(menu, 0, text, sizeof text, MF_BYPOSITION);
    EXPECT_STREQ("Checked", text);
    DestroyMenu(menu);
    DestroyWindow(parent);
}

TEST(WindowHelpers, PlacementAndBusyCursor)
{
    RecordingWnd parentObj;
    HWND parent = MakeTopWindow(parentObj, 300, 200);
    HWND child = CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE, 10, 20, 30, 40, parent,
                                 nullptr, Inst(), nullptr);
    RECT rc;
    // The right and bottom edges are inclusive, unlike those of GetWindowRect: 10 + 30 - 1 = 39
    // and 20 + 40 - 1 = 59.
    GetChildWindowRect(child, &rc);
    EXPECT_EQ(10, rc.left);
    EXPECT_EQ(20, rc.top);
    EXPECT_EQ(39, rc.right);
    EXPECT_EQ(59, rc.bottom);

    RECT before;
    // This puts the window outside the test display. The helper must bring it back to the origin
    // without resizing it.
    SetWindowPos(parent, nullptr, -5000, -5000, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    GetWindowRect(parent, &before);
    EnsureWindowOnMonitor(parent);
    GetWindowRect(parent, &rc);
    EXPECT_EQ(0, rc.left);
    EXPECT_EQ(0, rc.top);
    EXPECT_EQ(before.right - before.left, rc.right - rc.left);
    SetWindowPos(parent, nullptr, 40, 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    EnsureWindowOnMonitor(parent);
    GetWindowRect(parent, &rc);
    EXPECT_EQ(40, rc.left) << "a window on a monitor stays";
    EXPECT_TRUE(SetForegroundWindowNoLock(parent));
    EXPECT_EQ(parent, GetForegroundWindow());
    DestroyWindow(parent);

    // The cursor handles compared below have to be loaded before the first busy section.
    LoadBusyCursors();
    EnterBusySection();
    // Sections nest by counting. The first leave takes the count from 2 to 1 and keeps the wait
    // cursor; the arrow returns when it reaches 0.
    EnterBusySection();
    EXPECT_EQ(2, BusyCount);
    EXPECT_EQ(WaitCursor, GetCursor());
    LeaveBusySection();
    EXPECT_EQ(WaitCursor, GetCursor());
    LeaveBusySection();
    EXPECT_EQ(0, BusyCount);
    EXPECT_EQ(ArrowCursor, GetCursor());
}
