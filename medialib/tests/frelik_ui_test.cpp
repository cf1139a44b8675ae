// The media library window under the test display: categories, sorting, renaming, deleting,
// editing, drag and drop through the library's OLE objects, and what it stores on closing.
#include "Frelik.h"
#include "MLibTestUtil.h"
#include "MediaLibraryWnd.h"
#include "MediaUtil.h"
#include "PlayListDrag.h"
#include "resource.h"
#include "TestKit.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <ole2.h>
#include <shlobj.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// The path is relative to HKEY_CURRENT_USER. Values of the list itself sit directly under it, and
// each item has a subkey named by its key, so the helpers below append that key when they read an
// item's values.
const char kStore[] = "Software\\Quorvex\\HALYARD\\PlayList";

// The label is fetched into a local buffer and cut at 299 characters. A null or dead item leaves
// the buffer empty, so the result is then an empty string.
std::string TreeText(HWND tree, HTREEITEM item)
{
    char name[300] = "";
    TVITEMA tv = {};
    tv.mask = TVIF_TEXT;
    tv.hItem = item;
    tv.pszText = name;
    tv.cchTextMax = sizeof name;
    SendMessageA(tree, TVM_GETITEMA, 0, (LPARAM)&tv);
    return name;
}

// Walks only the direct children of the root item, in the order shown. The handles are copied into
// a vector first, so a caller may delete tree items while looping over the result.
std::vector<HTREEITEM> Categories(HWND tree)
{
    std::vector<HTREEITEM> items;
    for (HTREEITEM c = TreeView_GetChild(tree, TreeView_GetRoot(tree)); c;
         c = TreeView_GetNextSibling(tree, c))
        items.push_back(c);
    return items;
}

std::vector<std::string> CategoryNames(HWND tree)
{
    std::vector<std::string> names;
    for (HTREEITEM c : Categories(tree)) names.push_back(TreeText(tree, c));
    return names;
}

// The comparison is exact and case-sensitive, so a category that differs only in case counts as
// not found. Tests use the null result to prove that a category is gone.
HTREEITEM FindCategory(HWND tree, const std::string &name)
{
    for (HTREEITEM c : Categories(tree))
        if (TreeText(tree, c) == name) return c;
    return nullptr;
}

// Each row's item parameter is taken as a pointer to the record behind it. The tests fetch it anew
// after each step instead of holding it across a reload.
MLIB_ITEM *Row(HWND list, int row)
{
    return reinterpret_cast<MLIB_ITEM *>(GetListItemParam(list, row));
}

// A row without a record gives "?", so the comparison in the test fails with a readable list
// instead of dereferencing null.
std::vector<std::string> Comments(HWND list)
{
    std::vector<std::string> out;
    for (int r = 0; r < ListView_GetItemCount(list); ++r)
        out.push_back(Row(list, r) ? Row(list, r)->Comment : "?");
    return out;
}

// A missing value leaves the buffer as it was, so absent and empty both come back as an empty
// string.
std::string StoreText(const std::string &sub, const char *value)
{
    char buf[600] = "";
    DWORD size = sizeof buf;
    RegGetValueA(HKEY_CURRENT_USER, (std::string(kStore) + "\\" + sub).c_str(), value,
                 RRF_RT_REG_SZ, nullptr, buf, &size);
    return buf;
}

// The start value 0xDEADBEEF stays when the value is missing, so an absent index can't pass for an
// expected 0. An empty sub reads from the list's own key rather than from an item's subkey.
DWORD StoreDword(const std::string &sub, const char *value)
{
    DWORD v = 0xDEADBEEF, size = 4;
    RegGetValueA(HKEY_CURRENT_USER, (std::string(kStore) + (sub.empty() ? "" : "\\" + sub)).c_str(),
                 value, RRF_RT_REG_DWORD, nullptr, &v, &size);
    return v;
}

// Adds an item of the given second of 2007-07-07 10:00 through the export.
std::string AddItem(const std::string &type, const char *comment, int second)
{
    // The record holds bare pointers to the caller's strings, which have to live until the export
    // returns.
    MLIB_ADDITEM rec = {};
    rec.Filename = "C:\\nowhere\\file.m2p";
    rec.Comment = comment;
    rec.Type = type.c_str();
    rec.RecTime.wYear = 2007, rec.RecTime.wMonth = 7, rec.RecTime.wDay = 7, rec.RecTime.wHour = 10;
    rec.RecTime.wSecond = (WORD)second;
    rec.Length = 1000;
    EXPECT_EQ(0, MLib_AddItem(&rec));
    // The key the store is expected to use is the recording time written as digits, plus a suffix.
    // Positions 12 and 13 are the seconds: second 4 gives "20070707100004-000". The second must
    // lie between 0 and 59, and each test passes different ones so that the keys differ.
    char key[32];
    snprintf(key, sizeof key, "20070707100000-000");
    key[13] = (char)('0' + second % 10);
    key[12] = (char)('0' + second / 10);
    return key;
}

// The condition is never true, so messages are handled for the full time. It is for effects that
// come through posted messages and leave nothing to wait for.
void Pump(DWORD ms = 100)
{
    PumpUntil([] { return false; }, ms);
}

// Sends the list's parent the notification that a click on a column header would produce. It is
// sent, not posted, so the handler has run when this returns and the caller can compare the rows
// at once.
void ClickColumn(HWND list, int column)
{
    NMLISTVIEW nm = {};
    nm.hdr.hwndFrom = list;
    nm.hdr.idFrom = IDC_LIST;
    nm.hdr.code = LVN_COLUMNCLICK;
    nm.iItem = -1;
    nm.iSubItem = column;
    SendMessageA(GetParent(list), WM_NOTIFY, IDC_LIST, (LPARAM)&nm);
}

void SelectRows(HWND list, std::initializer_list<int> rows)
{
    // Index -1 addresses all rows, so the old selection and focus are cleared first. The rows then
    // get the selection only; a test that needs a focused row has to set LVIS_FOCUSED itself
    // afterwards.
    ListView_SetItemState(list, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    for (int r : rows) ListView_SetItemState(list, r, LVIS_SELECTED, LVIS_SELECTED);
}

// Takes the middle of the item's text, not of the whole line, and converts it to screen
// coordinates, which is what IDropTarget methods expect. The item must be visible, since the tree
// gives no rectangle for one that isn't.
POINTL ScreenPointOf(HWND tree, HTREEITEM item)
{
    RECT r;
    TreeView_GetItemRect(tree, item, &r, TRUE);
    POINT p = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ClientToScreen(tree, &p);
    return POINTL{p.x, p.y};
}

}  // namespace

// Gives each test an empty store, an OLE apartment and a folder of its own. Most tests then call
// Open, which fills the window handles; the last one builds its own window object and sets the
// same handles. Anything a test wants the library to find at start, such as a placement, has to be
// written between SetUp and Open.
class FrelikUi : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both keys are cleared before the test too, so that what an interrupted run left behind
        // can't change categories, order or window placement.
        DeleteKeyTree(kStore);
        DeleteKeyTree("Software\\Quorvex\\HALYARD\\Settings");
        // Drag and drop and the OLE clipboard need OleInitialize on the thread that owns the
        // windows.
        OleInitialize(nullptr);
        // The path ends in a separator: tests append file names to it directly, and one strips the
        // last character to get the folder's own name.
        folder = OutFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void TearDown() override
    {
        // The library closes first, while OLE is still up, and the store is deleted last because
        // closing writes to it. MLib_Terminate is also reached here after tests that have already
        // called it.
        MLib_Terminate();
        OleUninitialize();
        DeleteKeyTree(kStore);
    }
    // The library window through the exports, shown; tree and list found through it.
    void Open()
    {
        window = MLib_Initialize();
        ASSERT_NE(nullptr, window);
        ASSERT_FALSE(IsWindowVisible(window)) << "created hidden";
        MLib_ShowDlg(TRUE);
        ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(window) != FALSE; }, 5000));
        list = MLib_GetListView();
        tree = GetDlgItem(GetParent(FindWindowExA(window, nullptr, nullptr, nullptr)), IDC_TREE);
        // The tree sits one level down, inside a pane, and GetDlgItem looks only at direct
        // children. So each child of the main window is asked in turn until one has the tree.
        for (HWND c = GetWindow(window, GW_CHILD); c && !tree; c = GetWindow(c, GW_HWNDNEXT))
            tree = GetDlgItem(c, IDC_TREE);
        ASSERT_NE(nullptr, tree);
        Pump();
    }
    std::string folder;
    // These belong to the library's window and go stale when it is closed. A test that opens a
    // second window has to look the tree up again.
    HWND window = nullptr, list = nullptr, tree = nullptr;
};

TEST_F(FrelikUi, ListsCategoriesSortsAndKeepsEachCategorysOrderOnClosingUnderAllCategories)
{
    // The default categories come from the library's strings: their names are read from the tree.
    Open();
    std::vector<std::string> names = CategoryNames(tree);
    ASSERT_GE(names.size(), 2u);
    char rootName[64];
    LoadLibString(IDS_ALL_CATEGORIES, rootName, sizeof rootName);
    EXPECT_EQ(rootName, TreeText(tree, TreeView_GetRoot(tree)));
    // Any two default categories would do; the test only needs one to sort and another whose row
    // must stay out of it.
    const std::string drama = names[1], other = names[0];
    std::string kb = AddItem(drama, "b", 1), ka = AddItem(drama, "a", 2),
                kc = AddItem(drama, "c", 3);
    AddItem(other, "z", 4);
    AddItem("", "none", 5);
    ASSERT_TRUE(PumpUntil([&] { return ListView_GetItemCount(list) == 5; }, 5000))
        << "reloaded on the posted update";

    TreeView_SelectItem(tree, FindCategory(tree, drama));
    Pump();
    // Before any click the rows stand in the order they were added, which is neither ascending nor
    // descending, so both sorts below have something to change.
    EXPECT_EQ((std::vector<std::string>{"b", "a", "c"}), Comments(list));
    ClickColumn(list, COL_COMMENT);
    EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), Comments(list));
    // A second click on the same column turns the order round.
    ClickColumn(list, COL_COMMENT);
    EXPECT_EQ((std::vector<std::string>{"c", "b", "a"}), Comments(list));
    EXPECT_TRUE(qvtest::Screenshot(folder + "media_library.png"));

    TreeView_SelectItem(tree, TreeView_GetRoot(tree));  // stores the category's order
    Pump();
    ASSERT_EQ(5, ListView_GetItemCount(list));
    std::vector<std::string> all = Comments(list);
    EXPECT_EQ("none", all[0]) << "no category sorts first";
    // Picks the category's rows out of the full list in the order shown, which proves that the
    // order chosen inside the category carries over to All Categories.
    std::vector<std::string> dramaRows;
    for (int r = 0; r < 5; ++r)
        if (Row(list, r)->Type == drama) dramaRows.push_back(Row(list, r)->Comment);
    EXPECT_EQ((std::vector<std::string>{"c", "b", "a"}), dramaRows);

    // A width unlike the 120 read back for the untouched date column shows that the stored value
    // comes from the column as it stands at closing.
    ListView_SetColumnWidth(list, COL_COMMENT, 222);
    MLib_Terminate();
    // The descending order c, b, a becomes the indices 0, 1, 2. In the full list the item without
    // a category stands ahead of them, so numbering the rows from that view could not give c the
    // index 0.
    EXPECT_EQ(0u, StoreDword(kc, "LvIndex"));
    EXPECT_EQ(1u, StoreDword(kb, "LvIndex"));
    EXPECT_EQ(2u, StoreDword(ka, "LvIndex"))
        << "closing under All Categories keeps the category's order";
    EXPECT_EQ(222u, StoreDword("", "ColumnWidthComment"));
    EXPECT_EQ(120u, StoreDword("", "ColumnWidthRecDate"));
    std::string settings = RegQuery("Software\\Quorvex\\HALYARD\\Settings");
    EXPECT_NE("", RegLine(settings, "PosPL")) << settings;
    EXPECT_NE("", RegLine(settings, "PosPL_0")) << settings;
    EXPECT_EQ("ShowPL    REG_DWORD    0x1", RegLine(settings, "ShowPL")) << settings;
}

// Renaming is tried first with one stored item in the category, then creation and deletion. The
// names left in the tree are compared byte for byte with the stored list, and a second window has
// to read the same names back.
TEST_F(FrelikUi, RenamesCreatesAndDeletesCategoriesAndStoresTheListWithItsDoubleZero)
{
    Open();
    std::vector<std::string> names = CategoryNames(tree);
    ASSERT_GE(names.size(), 2u);
    std::string key = AddItem(names[0], "x", 1);
    ASSERT_TRUE(PumpUntil([&] { return ListView_GetItemCount(list) == 1; }, 5000));

    // The order of the cases matters. The empty name and the name of another category are refused,
    // so names[0] is still there for the accepted case. By the last case "aaa renamed" is the
    // first child, and giving it its own name in capitals is refused too.
    struct Case {
        std::string newName;
        bool accepted;
    } cases[] = {{"", false}, {names[1], false}, {"aaa renamed", true}, {"AAA RENAMED", false}};
    for (const Case &c : cases) {
        HTREEITEM item = c.accepted ? FindCategory(tree, names[0]) : Categories(tree)[0];
        std::string before = TreeText(tree, item);
        // The tree must have the focus before TreeView_EditLabel, or no edit box is created.
        SetFocus(tree);
        HWND labelEdit = TreeView_EditLabel(tree, item);
        ASSERT_NE(nullptr, labelEdit) << c.newName;
        SetWindowTextA(labelEdit, c.newName.c_str());
        // FALSE ends the edit by keeping the text, so the library gets to accept or refuse it.
        // TRUE, used for the new categories below, cancels the edit.
        TreeView_EndEditLabelNow(tree, FALSE);
        Pump();
        EXPECT_EQ(c.accepted ? c.newName : before, TreeText(tree, item))
            << "renaming to '" << c.newName << "'";
    }
    EXPECT_EQ("aaa renamed", StoreText(key, "Type")) << "stored items follow the new name";
    EXPECT_EQ("aaa renamed", std::string(Row(list, 0)->Type));
    EXPECT_EQ("aaa renamed", CategoryNames(tree)[0]) << "children sorted again";

    char base[64];
    LoadLibString(IDS_NEW_CATEGORY, base, sizeof base);
    // Each command creates a category and opens its label for editing. Cancelling that edit leaves
    // the category with the proposed name. As the base name is then taken, the second gets a "0"
    // appended and the third "00".
    for (int i = 0; i < 3; ++i) {
        SendMessageA(window, WM_COMMAND, ID_NEW_CATEGORY, 0);
        TreeView_EndEditLabelNow(tree, TRUE);
    }
    for (std::string n : {std::string(base), std::string(base) + "0", std::string(base) + "00"})
        EXPECT_NE(nullptr, FindCategory(tree, n)) << n;

    HTREEITEM doomed = FindCategory(tree, std::string(base) + "0");
    // The delete command acts on the selected category, so the doomed one is selected first.
    // Taking the middle of the three shows that names beginning alike are not mixed up.
    TreeView_SelectItem(tree, doomed);
    Pump();
    SendMessageA(window, WM_COMMAND, ID_DELETE_CATEGORY, 0);
    Pump();
    EXPECT_EQ(nullptr, FindCategory(tree, std::string(base) + "0"));
    // Read before closing, since the tree is gone afterwards.
    std::vector<std::string> kept = CategoryNames(tree);
    MLib_Terminate();

    // Each name is followed by a zero and the list by one more: "a" and "b" would be the five
    // bytes a, 0, b, 0, 0. The string is built with explicit characters because a C string would
    // stop at the first zero.
    std::string expected;
    for (const std::string &n : kept) expected += n + '\0';
    expected += '\0';
    char raw[4096];
    DWORD size = sizeof raw, type = 0;
    ASSERT_EQ(ERROR_SUCCESS, RegGetValueA(HKEY_CURRENT_USER, kStore, "Category",
                                          RRF_RT_ANY | RRF_NOEXPAND, &type, raw, &size));
    EXPECT_EQ((DWORD)REG_MULTI_SZ, type);
    // The size returned by the registry goes into the comparison, so a missing or surplus closing
    // zero fails as well.
    EXPECT_EQ(expected, std::string(raw, size));
    std::string out = RegQuery(kStore);
    EXPECT_NE(std::string::npos, RegLine(out, "Category").find("REG_MULTI_SZ")) << out;

    // Without categories the list is two zero bytes.
    window = MLib_Initialize();
    ASSERT_NE(nullptr, window);
    // The second window has a tree of its own, so the handle from the first one is replaced before
    // it is used.
    for (HWND c = GetWindow(window, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        if (GetDlgItem(c, IDC_TREE)) tree = GetDlgItem(c, IDC_TREE);
    EXPECT_EQ(kept, CategoryNames(tree)) << "read back from the store";
    // The items are deleted straight from the control, not through the command, so that closing
    // finds a tree with a root and no children.
    for (HTREEITEM c : Categories(tree)) TreeView_DeleteItem(tree, c);
    MLib_Terminate();
    // The earlier call overwrote size with the length it returned, so it is set back to the full
    // buffer.
    size = sizeof raw;
    ASSERT_EQ(ERROR_SUCCESS, RegGetValueA(HKEY_CURRENT_USER, kStore, "Category",
                                          RRF_RT_ANY | RRF_NOEXPAND, &type, raw, &size));
    EXPECT_EQ(std::string(2, '\0'), std::string(raw, size));
}

// The same item goes through three edits: a comment left open when the update comes, a category
// confirmed before it, and a comment cancelled. After each one the store is read, because the list
// alone would not show what was saved.
TEST_F(FrelikUi, OpenEditsAreCommittedBeforeAReload)
{
    Open();
    std::string names0 = CategoryNames(tree)[0], names1 = CategoryNames(tree)[1];
    std::string key = AddItem(names0, "old", 1);
    ASSERT_TRUE(PumpUntil([&] { return ListView_GetItemCount(list) == 1; }, 5000));
    SelectRows(list, {0});
    ListView_SetItemState(list, 0, LVIS_FOCUSED, LVIS_FOCUSED);
    SendMessageA(window, WM_COMMAND, ID_EDIT_COMMENT, 0);
    HWND edit = MLib_GetEdit();
    ASSERT_TRUE(IsWindowVisible(edit));
    SetWindowTextA(edit, "new comment");
    // The edit box is still open here. Its text must reach the store before the list is read
    // again, or the reload would bring "old" back.
    ASSERT_EQ(0, MLib_Update());
    EXPECT_FALSE(IsWindowVisible(edit));
    EXPECT_EQ("new comment", StoreText(key, "Comment"));

    SelectRows(list, {0});
    SendMessageA(window, WM_COMMAND, ID_EDIT_CATEGORY, 0);
    HWND combo = GetDlgItem(list, IDC_CATEGORY_COMBO);
    ASSERT_TRUE(IsWindowVisible(combo));
    SendMessageA(combo, CB_SHOWDROPDOWN, FALSE, 0);
    // The search starts before the first entry and takes the first one that begins with the given
    // text. The choice is then confirmed by the command below.
    SendMessageA(combo, CB_SELECTSTRING, (WPARAM)-1, (LPARAM)names1.c_str());
    SendMessageA(window, WM_COMMAND, ID_EDIT_OK, 0);
    // The row's record already carries the new category before the update; the store is checked
    // after it.
    EXPECT_EQ(names1, std::string(Row(list, 0)->Type));
    ASSERT_EQ(0, MLib_Update());
    EXPECT_EQ(names1, StoreText(key, "Type"));

    SelectRows(list, {0});
    SendMessageA(window, WM_COMMAND, ID_EDIT_COMMENT, 0);
    SetWindowTextA(edit, "dropped");
    // After the cancel, neither closing the box nor the update may write "dropped", so the comment
    // from the first step has to survive.
    SendMessageA(window, WM_COMMAND, ID_EDIT_CANCEL, 0);
    ASSERT_EQ(0, MLib_Update());
    EXPECT_EQ("new comment", StoreText(key, "Comment"));
}

namespace {

// SB_GETTEXT takes no buffer size, so the text of the part has to fit into the 300 bytes here.
std::string StatusText(HWND window, int part)
{
    HWND status = GetDlgItem(window, IDC_STATUS);
    char text[300] = "";
    SendMessageA(status, SB_GETTEXTA, part, (LPARAM)text);
    return text;
}

int RowImage(HWND list, int row)
{
    LVITEMA it = {};
    it.mask = LVIF_IMAGE;
    it.iItem = row;
    SendMessageA(list, LVM_GETITEMA, 0, (LPARAM)&it);
    return it.iImage;
}

}  // namespace

TEST_F(FrelikUi, DroppedFilesAreAddedOnceIntoTheCategoryOnShow)
{
    Open();
    std::string category = CategoryNames(tree)[0];
    // The category on show when the files arrive becomes their category, so it is selected before
    // the drop.
    TreeView_SelectItem(tree, FindCategory(tree, category));
    Pump();
    std::string mpeg = folder + "dropped.m2p", other = folder + "clip.avi";
    HANDLE h = CreateFileA(mpeg.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written;
    // The size is chosen to tell how megabytes are counted: 3000000 / 1048576 is about 2.86, and
    // the status bar is expected to show the whole part, 2.
    WriteFile(h, std::string(3000000, 'm').data(), 3000000, &written, nullptr);
    CloseHandle(h);
    CloseHandle(CreateFileA(other.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    std::string upper = mpeg;
    for (char &c : upper) c = (char)toupper((unsigned char)c);
    // A folder, a missing file and the same file in other case are not added.
    SendMessageA(window, WM_DROPFILES,
                 (WPARAM)qvtest::MakeDropFiles({mpeg, folder.substr(0, folder.size() - 1), folder + "gone.m2p",
                                   upper, other}),
                 0);
    Pump();
    ASSERT_EQ(2, ListView_GetItemCount(list));
    const MLIB_ITEM *it = Row(list, 0);
    EXPECT_EQ(mpeg, it->Filename);
    EXPECT_EQ(category, it->Type);
    EXPECT_STREQ("dropped.m2p", it->Comment);
    // A length of -1 marks an unknown one and is shown as dashes instead of a time.
    EXPECT_EQ(-1, it->Length) << "no plug-in loaded to measure";
    char length[32] = "";
    ListView_GetItemText(list, 0, COL_LENGTH, length, sizeof length);
    EXPECT_STREQ("-:--:--", length);
    EXPECT_EQ(IMG_MPEG, RowImage(list, 0));
    EXPECT_EQ(IMG_MEDIA, RowImage(list, 1));
    // The search starts before the first row, so the answer 1 also says that row 0 is not
    // selected.
    EXPECT_EQ(1, ListView_GetNextItem(list, -1, LVNI_SELECTED)) << "the newest row is selected";
    SelectRows(list, {0});
    ListView_SetItemState(list, 0, LVIS_FOCUSED, LVIS_FOCUSED);
    EXPECT_EQ("   2MB", StatusText(window, 0));
    EXPECT_EQ(mpeg, StatusText(window, 1));
    DeleteFileA(mpeg.c_str());
    // Moving the selection to the other row and back gives the library a fresh selection change
    // for row 0 now that its file is gone. The status text and the icon are checked only after
    // that.
    SelectRows(list, {1});
    SelectRows(list, {0});
    ListView_SetItemState(list, 0, LVIS_FOCUSED, LVIS_FOCUSED);
    EXPECT_EQ(" --", StatusText(window, 0)) << "a missing file";
    EXPECT_EQ(IMG_MISSING, RowImage(list, 0));
}

// Three rows are selected and the middle one is marked as in recording, so one Delete has to
// remove the rows on both sides of it and leave it alone. The second half sends Enter to an open
// label edit through the same message handler.
TEST_F(FrelikUi, DeletingASelectionKeepsTheRowInRecordingAndEnterEndsRenaming)
{
    Open();
    for (int i = 0; i < 3; ++i) {
        MLIB_ITEM item = {};
        snprintf(item.Filename, sizeof item.Filename, "C:\\gone\\%d.m2p",
                 i);  // missing: no question
        snprintf(item.Comment, sizeof item.Comment, "row%d", i);
        item.RecTime.wYear = 2008, item.RecTime.wMonth = 8, item.RecTime.wDay = 8,
        item.RecTime.wSecond = (WORD)i;
        item.Status = i == 1 ? MLIB_STATUS_RECORDING : 0;
        ASSERT_EQ(0, MLib_InsertMedia(&item, TRUE));
    }
    SelectRows(list, {0, 1, 2});
    SetFocus(list);
    // The key message is built by hand and offered to MLib_HandleMessage, as a host's message loop
    // would do. A true result says the library has consumed it.
    MSG del = {list, WM_KEYDOWN, VK_DELETE, 0x00530001, GetTickCount(), {0, 0}};
    EXPECT_TRUE(MLib_HandleMessage(&del)) << "Delete is the library's accelerator";
    Pump();
    EXPECT_EQ((std::vector<std::string>{"row1"}), Comments(list));
    // Rows 0 and 2 are deleted, so the first deleted index is 0, and row1 has moved up to it.
    EXPECT_TRUE(ListView_GetItemState(list, 0, LVIS_SELECTED))
        << "the row at the first deleted index";

    // Enter in the rename box ends the renaming and plays nothing.
    HTREEITEM item = Categories(tree)[0];
    SetFocus(tree);
    HWND labelEdit = TreeView_EditLabel(tree, item);
    ASSERT_NE(nullptr, labelEdit);
    SetWindowTextA(labelEdit, "zz entered");
    // Enter counts for the renaming only when it goes to the edit box, so the box gets the focus
    // and is the target of the message.
    SetFocus(labelEdit);
    MSG enter = {labelEdit, WM_KEYDOWN, VK_RETURN, 0x001C0001, GetTickCount(), {0, 0}};
    EXPECT_TRUE(MLib_HandleMessage(&enter));
    Pump();
    // No edit control means that the renaming has ended; the next check tells that it ended by
    // keeping the text rather than dropping it.
    EXPECT_EQ(nullptr, TreeView_GetEditControl(tree));
    EXPECT_NE(nullptr, FindCategory(tree, "zz entered"));
}

TEST_F(FrelikUi, PlacementIsReadBackAndLaysOutThePanes)
{
    HKEY k;
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Quorvex\\HALYARD\\Settings", 0, nullptr,
                              0, KEY_WRITE, nullptr, &k, nullptr));
    const char pos[] = "30,40,640,320", pane[] = "0,0,150";  // a missing field reads as 0
    // The sizes include the closing zero, which a REG_SZ value should carry. Both values are
    // written before Open because the placement is read when the window is created.
    RegSetValueExA(k, "PosPL", 0, REG_SZ, (const BYTE *)pos, sizeof pos);
    RegSetValueExA(k, "PosPL_0", 0, REG_SZ, (const BYTE *)pane, sizeof pane);
    RegCloseKey(k);
    Open();
    RECT w;
    GetWindowRect(window, &w);
    // The four fields are left, top, width and height, so the third and fourth are compared with
    // differences of the edges.
    EXPECT_EQ(30, w.left);
    EXPECT_EQ(40, w.top);
    EXPECT_EQ(640, w.right - w.left);
    EXPECT_EQ(320, w.bottom - w.top);
    RECT treePane, listPane;
    GetWindowRect(GetParent(tree), &treePane);
    GetWindowRect(GetParent(list), &listPane);
    // The third field of the pane's value is the width of the tree pane.
    EXPECT_EQ(150, treePane.right - treePane.left);
    EXPECT_EQ(treePane.right + 3, listPane.left) << "a 3-pixel splitter between the panes";

    // The splitter: pressed in the gap, released at x = 200 of the client area.
    POINT gap = {treePane.right + 1, (treePane.top + treePane.bottom) / 2};
    ScreenToClient(window, &gap);
    SendMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(gap.x, gap.y));
    // A stop at 120 on the way shows that the place of the release decides, not the first move.
    SendMessageA(window, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(120, gap.y));
    SendMessageA(window, WM_LBUTTONUP, 0, MAKELPARAM(200, gap.y));
    GetWindowRect(GetParent(tree), &treePane);
    GetWindowRect(GetParent(list), &listPane);
    POINT paneRight = {treePane.right, 0}, listLeft = {listPane.left, 0};
    ScreenToClient(window, &paneRight);
    ScreenToClient(window, &listLeft);
    // The gap is centred on the release point: at x = 200 it covers 199, 200 and 201, so the tree
    // pane ends at 199 and the list begins at 202.
    EXPECT_EQ(199, paneRight.x);
    EXPECT_EQ(202, listLeft.x);
    MLib_Terminate();
    char text[64] = "";
    DWORD size = sizeof text;
    RegGetValueA(HKEY_CURRENT_USER, "Software\\Quorvex\\HALYARD\\Settings", "PosPL", RRF_RT_REG_SZ,
                 nullptr, text, &size);
    // Moving the splitter leaves the outer window alone, so its placement goes back to the store
    // as it was read.
    EXPECT_STREQ("30,40,640,320", text);
    size = sizeof text;
    RegGetValueA(HKEY_CURRENT_USER, "Software\\Quorvex\\HALYARD\\Settings", "PosPL_0",
                 RRF_RT_REG_SZ, nullptr, text, &size);
    EXPECT_EQ(0, strncmp(text, "0,", 2)) << text;
    EXPECT_NE(nullptr, strstr(text, ",199,")) << text;
}

namespace {

// Called from a second thread while the dialog runs its own message loop. It tries one control id
// for the name box and falls back on the other when the dialog doesn't have it.
void SetFileName(HWND dialog, const std::string &text)
{
    HWND box = GetDlgItem(dialog, 0x47c);
    if (!box) box = GetDlgItem(dialog, 0x480);
    SetWindowTextA(box, text.c_str());
    // OK is posted rather than sent, so this thread does not wait for whatever the dialog does
    // before it closes.
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                 (LPARAM)GetDlgItem(dialog, IDOK));
}

}  // namespace

TEST_F(FrelikUi, ImportsFilesAndSavesACopyThroughTheFileDialogs)
{
    Open();
    std::string a = folder + "import_a.m2p", b = folder + "import_b.mpg";
    qvtest::WriteFileText(a, "aaaa");
    qvtest::WriteFileText(b, "bbbbbbbb");
    // The names typed into the import dialog carry no folder, so the current directory is set to
    // the one that holds them.
    SetCurrentDirectoryA(folder.c_str());
    // The dialogs run modally inside the posted commands; this thread answers them between.
    std::thread answer([&] {
        // Looks for the dialog by its title for up to 400 times 50 ms, 20 seconds, the same limit
        // as the wait on the main thread. If it never appears the thread ends anyway, so join
        // can't hang on it.
        HWND open = nullptr;
        for (int i = 0; i < 400 && !(open = FindWindowA("#32770", "Import media files")); ++i)
            Sleep(50);
        if (open) SetFileName(open, "\"import_a.m2p\" \"import_b.mpg\"");
    });
    // The command is posted so that the modal dialog opens inside PumpUntil. Sending it would
    // block this thread here until the dialog had been answered.
    PostMessageA(window, WM_COMMAND, ID_IMPORT, 0);
    EXPECT_TRUE(PumpUntil([&] { return ListView_GetItemCount(list) == 2; }, 20000));
    answer.join();
    ASSERT_EQ(2, ListView_GetItemCount(list));
    std::vector<std::string> paths = {Row(list, 0)->Filename, Row(list, 1)->Filename};
    // The order of the imported rows is not under test, so the paths are sorted before they are
    // compared.
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ((std::vector<std::string>{a, b}), paths);

    SelectRows(list, {0});
    ListView_SetItemState(list, 0, LVIS_FOCUSED, LVIS_FOCUSED);
    // The path is copied before the command runs, so the final comparison doesn't depend on the
    // row's record. Either imported file may stand in row 0.
    std::string source = Row(list, 0)->Filename;
    std::string copy = folder + "copy_of_row.m2p";
    std::thread save([&] {
        HWND dlg = nullptr;
        for (int i = 0; i < 400 && !(dlg = FindWindowA("#32770", "Save As...")); ++i) Sleep(50);
        if (dlg) SetFileName(dlg, copy);
    });
    PostMessageA(window, WM_COMMAND, ID_SAVEAS, 0);
    // The wait ends as soon as the file exists. The join and the pumping after it let the save
    // command finish before the contents are compared.
    EXPECT_TRUE(PumpUntil(
        [&] { return GetFileAttributesA(copy.c_str()) != INVALID_FILE_ATTRIBUTES; }, 20000));
    save.join();
    Pump();
    EXPECT_EQ(qvtest::ReadFileText(source), qvtest::ReadFileText(copy));
}

namespace {

// Absolute mouse input runs from 0 to 65535 across the primary screen, so pixels are scaled by the
// last pixel's index. On a screen 1024 wide, x = 100 becomes 100 * 65535 / 1023 = 6406.
// Multiplying first keeps the precision that integer division would lose.
void MouseTo(POINT p)
{
    INPUT in = {};
    in.type = INPUT_MOUSE;
    in.mi.dx = p.x * 65535 / (GetSystemMetrics(SM_CXSCREEN) - 1);
    in.mi.dy = p.y * 65535 / (GetSystemMetrics(SM_CYSCREEN) - 1);
    in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    SendInput(1, &in, sizeof in);
}

// The event carries no position and acts where the pointer is, so MouseTo has to come before it.
void MouseButton(bool down)
{
    INPUT in = {};
    in.type = INPUT_MOUSE;
    in.mi.dwFlags = down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
    SendInput(1, &in, sizeof in);
}

}  // namespace

// A real drag with the mouse: the list starts the drag, OLE runs it, the tree takes the drop.
TEST_F(FrelikUi, MouseDragMovesRowsOntoATreeCategory)
{
    Open();
    std::vector<std::string> names = CategoryNames(tree);
    ASSERT_GE(names.size(), 2u);
    std::string k1 = AddItem(names[0], "first", 1), k2 = AddItem(names[0], "second", 2);
    ASSERT_TRUE(PumpUntil([&] { return ListView_GetItemCount(list) == 2; }, 5000));
    TreeView_SelectItem(tree, FindCategory(tree, names[0]));
    Pump();
    // Real input goes to whatever lies under the pointer, so the window is brought to the front at
    // a fixed place and given time to settle before any coordinates are read.
    SetWindowPos(window, HWND_TOP, 100, 100, 700, 300, SWP_SHOWWINDOW);
    SetForegroundWindow(window);
    Pump(300);
    // Both rows are selected before the button goes down on the first one, so the drag has to
    // carry the whole selection.
    SelectRows(list, {0, 1});
    RECT row;
    ListView_GetItemRect(list, 0, &row, LVIR_LABEL);
    POINT from = {row.left + 10, (row.top + row.bottom) / 2};
    ClientToScreen(list, &from);
    RECT target;
    TreeView_GetItemRect(tree, FindCategory(tree, names[1]), &target, TRUE);
    POINT to = {(target.left + target.right) / 2, (target.top + target.bottom) / 2};
    ClientToScreen(tree, &to);
    // The mouse is moved from a second thread: this one is inside the drag loop meanwhile.
    std::thread mover([&] {
        MouseTo(from);
        Sleep(100);  // input pacing for the drag detection, not sequencing of results
        MouseButton(true);
        // The path is cut into 20 equal steps, and step 20 lands exactly on the target because the
        // product is formed before the division. From x = 300 to 160, step 1 is 300 - 140 / 20 =
        // 293. The pauses let the drag loop see each position.
        for (int i = 1; i <= 20; ++i) {
            Sleep(30);
            MouseTo(POINT{from.x + (to.x - from.x) * i / 20, from.y + (to.y - from.y) * i / 20});
        }
        Sleep(200);
        MouseTo(to);
        Sleep(200);
        MouseButton(false);
    });
    // Pumping here lets the list receive the press and start the drag, whose own loop then runs
    // inside this call. The wait ends when the drop has emptied the category on show.
    PumpUntil([&] { return ListView_GetItemCount(list) == 0; }, 8000);
    mover.join();
    Pump(300);
    EXPECT_EQ(0, ListView_GetItemCount(list)) << "the dragged rows left the category on show";
    EXPECT_EQ(names[1], StoreText(k1, "Type"));
    EXPECT_EQ(names[1], StoreText(k2, "Type"));
    // Dropped rows are numbered from 0x40000000 in the order they had in the list. That puts them
    // far behind the small indices, counted from 0, that a category gets when its order is stored.
    EXPECT_EQ(0x40000000u, StoreDword(k1, "LvIndex"));
    EXPECT_EQ(0x40000001u, StoreDword(k2, "LvIndex"));
}

namespace {

// Runs in a second process, started by the drag test with --clipboard. It writes what it read to a
// file, or the text "(no data)" if nothing came, so the test gets a difference it can print rather
// than a missing file.
int RunClipboardReader(const char *outFile)
{
    // Windows gives the same number to the same format name in every process of the session, so
    // this name has to match the one the library registers.
    UINT format = RegisterClipboardFormatA("cfHalyardPlayList");
    std::string bytes = "(no data)";
    // The clipboard can be held by another window at any moment, so opening and reading are tried
    // up to 50 times. The start text doubles as the mark that nothing has been read yet.
    for (int tries = 0; tries < 50 && bytes == "(no data)"; ++tries) {
        if (OpenClipboard(nullptr)) {
            // The handle still belongs to the clipboard. It is locked and copied but not freed,
            // and the copy is made before the clipboard is closed.
            HGLOBAL h = GetClipboardData(format);
            if (h) {
                const char *p = static_cast<const char *>(GlobalLock(h));
                bytes.assign(p, GlobalSize(h));
                GlobalUnlock(h);
            }
            CloseClipboard();
        }
        // Waits at most 100 ms and wakes earlier on a new message, so the whole effort is limited
        // to about 5 seconds of waiting.
        if (bytes == "(no data)") MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
    }
    HANDLE f = CreateFileA(outFile, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written;
    WriteFile(f, bytes.data(), (DWORD)bytes.size(), &written, nullptr);
    CloseHandle(f);
    return 0;
}

}  // namespace

// Calls the data object, drop source and drop target directly, without a mouse, so that each
// return value and effect can be checked. Three of four rows are moved to another category, then
// one row loses its category on the root.
TEST_F(FrelikUi, DragsRowsToACategoryThroughThePlayListObjects)
{
    // A library window object of this process, so that the drop target can be driven directly.
    CMediaLibraryWnd lib;
    ASSERT_NE(nullptr, lib.Create());
    window = lib.Window();
    ShowWindow(window, SW_SHOW);
    tree = lib.Tree();
    list = lib.ListView();
    std::vector<std::string> names = CategoryNames(tree);
    ASSERT_GE(names.size(), 3u);
    std::string k1 = AddItem(names[0], "one", 1), k2 = AddItem(names[0], "two", 2),
                k3 = AddItem(names[0], "three", 3);
    std::string k4 = AddItem(names[0], "stays", 4);
    TreeView_SelectItem(tree, FindCategory(tree, names[0]));
    Pump();
    ASSERT_EQ(4, ListView_GetItemCount(list));
    SelectRows(list, {0, 1, 2});

    IDataObject *data = CreatePlayListDataObject(HKEY_CURRENT_USER, "HALYARD\\PlayList");
    FORMATETC fmt = {(CLIPFORMAT)PlayListClipboardFormat(), nullptr, DVASPECT_CONTENT, -1,
                     TYMED_HGLOBAL};
    EXPECT_EQ(S_OK, data->QueryGetData(&fmt));
    FORMATETC text = {CF_TEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    EXPECT_EQ(S_FALSE, data->QueryGetData(&text));
    STGMEDIUM medium;
    EXPECT_EQ(STG_E_MEDIUMFULL, data->GetData(&text, &medium));
    IEnumFORMATETC *formats = nullptr;
    ASSERT_EQ(S_OK, data->EnumFormatEtc(DATADIR_GET, &formats));
    FORMATETC got[2];
    // The count starts at a wrong value to show that Next sets it. Two formats are asked for and
    // one exists, so the result is S_FALSE with a count of 1.
    ULONG n = 9;
    EXPECT_EQ(S_FALSE, formats->Next(2, got, &n));
    EXPECT_EQ(1u, n);
    EXPECT_EQ(fmt.cfFormat, got[0].cfFormat);
    formats->Release();
    EXPECT_EQ(OLE_S_USEREG, data->EnumFormatEtc(DATADIR_SET, &formats));

    // The block as another process reads it from the clipboard.
    ASSERT_EQ(S_OK, OleSetClipboard(data));
    std::string out = folder + "clipboard.bin";
    HANDLE reader = StartSelf("--clipboard \"" + out + "\"");
    ASSERT_NE(nullptr, reader);
    // This thread has to keep handling messages while it waits, since the OLE clipboard fetches
    // the data from its owner only when the other process asks for it.
    EXPECT_TRUE(WaitPumping(reader, 30000));
    CloseHandle(reader);
    // Takes the object off the clipboard, so OLE gives up its reference before the object is used
    // for the drops below.
    OleSetClipboard(nullptr);
    std::string block;
    {
        HANDLE f = CreateFileA(out.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        char buf[1024];
        DWORD got = 0;
        ReadFile(f, buf, sizeof buf, &got, nullptr);
        CloseHandle(f);
        block.assign(buf, got);
    }
    // The block starts with the root key as four little-endian bytes: 01 00 00 80 is 0x80000001,
    // HKEY_CURRENT_USER. The 16 characters of the path follow, and zeros fill the rest up to 261
    // bytes. The length 4 is given explicitly because the bytes contain zeros.
    std::string expected("\x01\x00\x00\x80", 4);
    expected += "HALYARD\\PlayList";
    expected.resize(261, '\0');
    EXPECT_EQ(expected, block);

    IDropSource *source = CreatePlayListDropSource();
    // Escape cancels even while the button is held. With no button down the drag ends in a drop,
    // and with the right button still down it goes on.
    EXPECT_EQ(DRAGDROP_S_CANCEL, source->QueryContinueDrag(TRUE, MK_LBUTTON));
    EXPECT_EQ(DRAGDROP_S_DROP, source->QueryContinueDrag(FALSE, 0));
    EXPECT_EQ(S_OK, source->QueryContinueDrag(FALSE, MK_RBUTTON));
    source->Release();

    IDropTarget *target = CreatePlayListDropTarget(tree, &lib);
    DWORD effect = 0;
    ASSERT_EQ(S_OK, target->DragEnter(data, MK_LBUTTON,
                                      ScreenPointOf(tree, FindCategory(tree, names[0])), &effect));
    EXPECT_EQ((DWORD)DROPEFFECT_NONE, effect) << "the category on show takes no drop";
    EXPECT_EQ(nullptr, TreeView_GetDropHilight(tree));
    // The point is taken once and used for both the move and the drop, so the drop lands on the
    // category that was highlighted.
    POINTL onTarget = ScreenPointOf(tree, FindCategory(tree, names[2]));
    target->DragOver(MK_LBUTTON, onTarget, &effect);
    EXPECT_EQ((DWORD)DROPEFFECT_MOVE, effect);
    EXPECT_EQ(FindCategory(tree, names[2]), TreeView_GetDropHilight(tree));
    // This leaves the pointer over the root, but the drop below brings its own point, and that
    // point decides the category.
    target->DragOver(MK_LBUTTON, ScreenPointOf(tree, TreeView_GetRoot(tree)), &effect);
    EXPECT_EQ((DWORD)DROPEFFECT_MOVE, effect) << "All Categories takes a drop";
    ASSERT_EQ(S_OK, target->Drop(data, MK_LBUTTON, onTarget, &effect));
    EXPECT_EQ(nullptr, TreeView_GetDropHilight(tree));
    EXPECT_EQ((std::vector<std::string>{"stays"}), Comments(list))
        << "moved rows left the category on show";
    const std::string moved[] = {k1, k2, k3};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(names[2], StoreText(moved[i], "Type")) << i;
        // As in the drag with the mouse, the moved rows are numbered upwards from 0x40000000 in
        // list order.
        EXPECT_EQ(0x40000000u + i, StoreDword(moved[i], "LvIndex")) << i;
    }
    // The fourth row was not selected, so it must keep its category.
    EXPECT_EQ(names[0], StoreText(k4, "Type"));

    // Under All Categories the rows stay in view and lose their category on a drop on the root.
    TreeView_SelectItem(tree, TreeView_GetRoot(tree));
    Pump();
    ASSERT_EQ(4, ListView_GetItemCount(list));
    // Only one row is selected this time. The list shows all categories, so the row must stay in
    // it after the drop and only its category changes.
    SelectRows(list, {0});
    std::string firstComment = Row(list, 0)->Comment;
    POINTL onRoot = ScreenPointOf(tree, TreeView_GetRoot(tree));
    target->DragEnter(data, MK_LBUTTON, onRoot, &effect);
    EXPECT_EQ((DWORD)DROPEFFECT_MOVE, effect);
    target->Drop(data, MK_LBUTTON, onRoot, &effect);
    EXPECT_EQ(4, ListView_GetItemCount(list));
    EXPECT_EQ("", std::string(Row(list, 0)->Type)) << firstComment;
    // The buffer starts as "?" so that an empty cell can only come from the list.
    char cell[64] = "?";
    ListView_GetItemText(list, 0, COL_CATEGORY, cell, sizeof cell);
    EXPECT_STREQ("", cell) << "the row is redrawn";
    target->DragLeave();
    // Starts at a value that is not expected, so the check shows that DragOver itself sets the
    // effect after the target has been left.
    DWORD none = 7;
    target->DragOver(MK_LBUTTON, onRoot, &none);
    EXPECT_EQ((DWORD)DROPEFFECT_NONE, none) << "no drop after leaving";
    // The target is released while the window object it was created with still exists.
    target->Release();
    data->Release();
    RedrawWindow(window, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    Pump();
    EXPECT_TRUE(qvtest::Screenshot(folder + "after_drop.png"));
    lib.Destroy();
}

int main(int argc, char **argv)
{
    // The window, its strings and other resources are looked up through this instance, here the
    // test program itself, so it is set before anything else uses the library.
    MLibInstance = GetModuleHandleA(nullptr);
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_BAR_CLASSES | ICC_COOL_CLASSES |
                                                ICC_LISTVIEW_CLASSES | ICC_TREEVIEW_CLASSES};
    InitCommonControlsEx(&icc);
    // The child process leaves here, before GoogleTest is set up, so it reads the clipboard and
    // runs no tests.
    if (argc >= 3 && strcmp(argv[1], "--clipboard") == 0) return RunClipboardReader(argv[2]);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
