// The album, new-album and drive dialogs under the test display, driven by messages: the albums
// of a folder listed and a new one written through the album library, the drives with their
// free space.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <string>
#include "TestKit.h"
#include "albumdlgs.h"
#include "dialog_driver.h"
#include "libstate.h"
#include "mirrow.h"
#include "strings.h"

using namespace brakel;
using namespace brakel_test;

// Byte counts up to 32 bits, megabytes (rounded) above, digits grouped by three.
TEST(DriveInfoDialog, FreeSpaceText)
{
    const struct {
        uint64_t bytes;
        const char *text;
    } cases[] = {
        {0, "0 [ BYTE ]"},
        {999, "999 [ BYTE ]"},
        {1234567, "1,234,567 [ BYTE ]"},
        {4294967295ull, "4,294,967,295 [ BYTE ]"},
        {4294967296ull, "4,096 [ MB ]"},
        {5368709120ull, "5,120 [ MB ]"},
        {5368709120ull + 524288, "5,121 [ MB ]"},
        {2199023255552ull, "2,097,152 [ MB ]"},
    };
    for (const auto &c : cases) {
        char text[50];
        ASSERT_TRUE(CDriveInfoDialog::FreeSpaceText(c.bytes, text, sizeof text));
        EXPECT_STREQ(c.text, text);
    }
    char small[4];
    EXPECT_FALSE(CDriveInfoDialog::FreeSpaceText(1, small, sizeof small));
}

// The drive of the tests' files is offered with its free space and preselected; OK hands it back.
TEST(DriveInfoDialog, ListsTheDrivesAndHandsTheChosenOneBack)
{
    std::string root = qvtest::OutputPathWindows("x").substr(0, 3);  // "Z:\"
    std::string chosen;
    ModalRun run([&] {
        CDriveInfoDialog d(root);
        INT_PTR r = d.Run(nullptr);
        chosen = d.root;
        return (int)r;
    });
    HWND dlg = run.WaitForDialog();
    ASSERT_NE(nullptr, dlg);
    HWND list = GetDlgItem(dlg, 1004);
    int sel = ListView_GetNextItem(list, -1, LVNI_SELECTED);
    ASSERT_GE(sel, 0);
    char space[64] = "";
    ListView_GetItemText(list, sel, 2, space, sizeof space);
    EXPECT_TRUE(strstr(space, " [ MB ]") || strstr(space, " [ BYTE ]")) << space;
    KeepScreenshot("drive_info_dialog");
    Click(dlg, IDOK);
    ASSERT_TRUE(run.WaitForEnd());
    EXPECT_EQ(IDOK, run.Result());
    EXPECT_EQ(root, chosen);
}

// The folder's albums follow "Do not register."; the name given selects its album; a new album
// is written into the folder and selected; OK hands its name over.
TEST(AlbumDialog, ListsTheFolderAndCreatesANewAlbum)
{
    std::string dir = qvtest::FreshDirWindows("albums");
    HPVA pva = PvA_Initialize(nullptr, nullptr);
    ASSERT_TRUE(PvA_CreateAlbumFile(pva, (dir + "Evening.val").c_str(), nullptr, TRUE));
    ASSERT_TRUE(PvA_CreateAlbumFile(pva, (dir + "Morning.val").c_str(), nullptr, TRUE));
    PvA_Terminate(pva);
    std::string folder = dir.substr(0, dir.size() - 1), name = "morn";
    ModalRun run([&] { return (int)CAlbumDialog(&folder, &name).Run(nullptr); });
    HWND dlg = run.WaitForDialog();
    ASSERT_NE(nullptr, dlg);
    HWND list = GetDlgItem(dlg, 3103);
    EXPECT_EQ(3, SendMessageA(list, CB_GETCOUNT, 0, 0));
    char text[MAX_PATH] = "";
    SendMessageA(list, CB_GETLBTEXT, 0, (LPARAM)text);
    EXPECT_EQ(LoadLibString(32839), text);
    SendMessageA(list, CB_GETLBTEXT, SendMessageA(list, CB_GETCURSEL, 0, 0), (LPARAM)text);
    EXPECT_STREQ("Morning", text);
    EXPECT_EQ(dir, ItemText(dlg, 3147));

    PostMessageA(dlg, WM_COMMAND, 3104, 0);
    HWND ask = run.WaitForDialog(dlg);
    ASSERT_NE(nullptr, ask);
    SetDlgItemTextA(ask, 3105, "News");
    EXPECT_EQ("News", ItemText(ask, 3105));
    KeepScreenshot("new_album_dialog");
    Click(ask, IDOK);
    ASSERT_TRUE(qvtest::WaitUntil([&] { return qvtest::FileExists(dir + "News.val"); }, 5000));
    ASSERT_TRUE(qvtest::WaitUntil([&] { return SendMessageA(list, CB_GETCOUNT, 0, 0) == 4; }, 5000));
    SendMessageA(list, CB_GETLBTEXT, SendMessageA(list, CB_GETCURSEL, 0, 0), (LPARAM)text);
    EXPECT_STREQ("News", text);
    KeepScreenshot("album_dialog");
    Click(dlg, IDOK);
    ASSERT_TRUE(run.WaitForEnd());
    EXPECT_EQ(IDOK, run.Result());
    EXPECT_EQ("News", name);
    EXPECT_EQ(dir, folder);
}

// An album whose name ends a double-byte character in 0x5C ("予" in code page 932) is listed
// whole, not cut at that byte.
TEST(AlbumDialog, NameWithABackslashTrailByteIsListedWhole)
{
    if (GetACP() != 932) GTEST_SKIP() << "needs the double-byte code page 932";
    const std::string name = "\x97\x5c\x92\xe8";  // 予定
    std::string dir = qvtest::FreshDirWindows("albums_dbcs");
    HPVA pva = PvA_Initialize(nullptr, nullptr);
    ASSERT_TRUE(PvA_CreateAlbumFile(pva, (dir + name + ".val").c_str(), nullptr, TRUE));
    PvA_Terminate(pva);
    std::string folder = dir.substr(0, dir.size() - 1), chosen = name;
    ModalRun run([&] { return (int)CAlbumDialog(&folder, &chosen).Run(nullptr); });
    HWND dlg = run.WaitForDialog();
    ASSERT_NE(nullptr, dlg);
    HWND list = GetDlgItem(dlg, 3103);
    ASSERT_EQ(2, SendMessageA(list, CB_GETCOUNT, 0, 0));
    char text[MAX_PATH] = "";
    SendMessageA(list, CB_GETLBTEXT, 1, (LPARAM)text);
    EXPECT_EQ(name, text);
    Click(dlg, IDCANCEL);
    ASSERT_TRUE(run.WaitForEnd());
}
