// The album editor under the test display, driven from a second thread by window messages:
// files added through the media module's dialog with their play times measured from real MPEG
// files, the album written and read back, placement stored, faults on writing and on the
// unnamed album.
#include "AlbumEditorIds.h"
#include "AlbumMove.h"
#include "MLibTestUtil.h"
#include "TestKit.h"
#include "mirrow.h"
#include <gtest/gtest.h>
#include <commctrl.h>
#include <shlobj.h>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

const char kSubKey[] = "AlbumEditorTest";
// Has to end in kSubKey, because PvA_Initialize appends that to the base path and the tests read
// the registry through this constant.
const char kAreaKey[] = "Software\\Quorvex\\AlbumEditorTest";
// Set in main before the tests run and shared by all of them.
HPVA Album = nullptr;
HMODULE Resources = nullptr, VideoModule = nullptr;
// Ends in a backslash, so file names are appended directly.
std::string MediaFolder;
std::vector<std::pair<std::string, double>> MediaFiles;  // name, seconds by ffprobe

// Signature of the media module's QPV_GetFileTime: nonzero on success, with the play time in
// milliseconds stored through the pointer.
typedef int (*GetFileTimeFn)(const char *, int *);

// Two MPEG-2 program streams of known length, made once by ffmpeg.
void MakeMediaFiles()
{
    // SetUp calls this for each test; the filled list keeps the clips from being made again.
    if (!MediaFiles.empty()) return;
    MediaFolder = OutFolder("album_media");
    // Different lengths let the tests notice times that end up in the wrong row.
    for (int seconds : {3, 5}) {
        std::string name = "clip" + std::to_string(seconds) + ".mpg";
        // The commands run on the host and need its form of the path, while the tests go on using
        // the Windows form.
        std::string unix = qvtest::WindowsToUnixPath(MediaFolder + name);
        qvtest::RunHostCommand("ffmpeg -v error -y -f lavfi -i testsrc=size=352x288:rate=25 -t " +
                                   std::to_string(seconds) + " -c:v mpeg2video -g 12 -an -f vob '" +
                                   unix + "' </dev/null",
                               120000);
        // The csv=p=0 format prints the bare number, which atof can read directly.
        std::string d =
            qvtest::RunHostCommand("ffprobe -v error -show_entries format=duration -of csv=p=0 '" +
                                   unix + "'")
                .out;
        MediaFiles.push_back({name, atof(d.c_str())});
    }
}

// Polls the visible top-level dialogs until one matches, and gives null after the timeout. A null
// title or owner matches anything, whereas an empty title matches only a dialog without a caption.
HWND WaitWindow(const char *title, HWND owner, DWORD timeoutMs = 20000)
{
    HWND found = nullptr;
    DWORD start = GetTickCount();
    while (!found && GetTickCount() - start < timeoutMs) {
        // Passing the last window found as the starting point moves the search on to the next
        // dialog.
        for (HWND w = FindWindowExA(nullptr, nullptr, "#32770", nullptr); w;
             w = FindWindowExA(nullptr, w, "#32770", nullptr)) {
            char text[256] = "";
            GetWindowTextA(w, text, sizeof text);
            if (IsWindowVisible(w) && (!title || strcmp(text, title) == 0) &&
                (!owner || GetWindow(w, GW_OWNER) == owner)) {
                found = w;
                break;
            }
        }
        if (!found) Sleep(20);  // polls another thread's window with a bound
    }
    return found;
}

// Tests the condition before the clock, so it is evaluated at least once and a condition that
// already holds costs no wait. False means the time ran out.
bool WaitFor(const std::function<bool()> &done, DWORD timeoutMs = 20000)
{
    DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start > timeoutMs) return false;
        Sleep(20);
    }
    return true;
}

void Click(HWND dlg, int id)
{
    // Posted, not sent: a button that opens a modal dialog would hold a sent message until that
    // dialog closes, and the driver that has to close it would be stuck.
    PostMessageA(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)GetDlgItem(dlg, id));
}

std::string ItemText(HWND list, int row, int col)
{
    char buf[300] = "";
    // The list belongs to another thread but to the same process, so the control can write
    // straight into this buffer. Texts are cut to 299 characters.
    ListView_GetItemText(list, row, col, buf, sizeof buf);
    return buf;
}

// Presses Add and picks the given names in the media module's file dialog (its folder is the
// process's current folder).
bool AddThroughMediaDialog(HWND editor, const std::vector<std::string> &names)
{
    Click(editor, IDC_ALBUM_ADD);
    HWND files = WaitWindow("Add video files", nullptr);
    if (!files) return false;
    std::string text;
    // The file dialog takes several names when each is quoted, as in "clip3.mpg" "clip5.mpg". The
    // names have no folder, so they resolve only while MediaFolder is the current one.
    for (const std::string &n : names) text += "\"" + n + "\" ";
    HWND box = GetDlgItem(files, 0x47c);  // the file name box
    // The name box may have either id, so the second is tried when the first is missing.
    if (!box) box = GetDlgItem(files, 0x480);
    if (!box) return false;
    SetWindowTextA(box, text.c_str());
    HWND list = GetDlgItem(editor, IDC_ALBUM_LIST);
    // Counted before OK is posted; afterwards new rows could already be included and the wait
    // would never see the expected total.
    int before = ListView_GetItemCount(list);
    Click(files, IDOK);
    // Done when the rows are in and the progress window has given the editor back.
    return WaitFor([&] {
        return !IsWindow(files) && ListView_GetItemCount(list) == before + (int)names.size() &&
               IsWindowEnabled(editor);
    });
}

std::string RoundedTime(double seconds)
{
    // Rounds to the nearest second: 3725.6 becomes 3726, which is 1 hour, 2 minutes and 6 seconds,
    // shown as 01:02:06.
    int s = (int)(seconds + 0.5);
    char t[16];
    snprintf(t, sizeof t, "%02d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
    return t;
}

class AlbumEditor : public ::testing::Test {
protected:
    void SetUp() override
    {
        MakeMediaFiles();
        // A fatal failure in SetUp keeps the test body from running, so the bodies can index both
        // clips.
        ASSERT_EQ(2u, MediaFiles.size());
        SetCurrentDirectoryA(MediaFolder.c_str());
        // Each test gets an output folder of its own name, which keeps album files of different
        // tests apart.
        folder = OutFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    // Runs the editor on this thread while driver works on a second one.
    int Run(const std::function<int()> &open, const std::function<void()> &driver)
    {
        // The driver has to be started first, because open() stays in the dialog's modal loop
        // until the driver has closed the editor.
        std::thread t(driver);
        int result = open();
        // Once joined, the variables that the driver filled by reference can be read without a
        // race.
        t.join();
        return result;
    }
    std::string folder;
};

}  // namespace

TEST(AlbumMove, MovesTheSelectionAsOneBlockAndWrapsAtTheEnds)
{
    struct Case {
        std::vector<bool> selected;
        bool up;
        // Position i holds the old index of the row that ends up there: {0, 2, 5, 1, 3, 4} puts
        // old row 2 in second place.
        std::vector<int> order;
        // The row the move aims at: one above the first selected row going up, or one below the
        // last going down. In the first case that is 2 - 1 = 1. Past an end it wraps, so moving
        // row 0 of four up gives 3 and moving the last one down gives 0. With nothing selected it
        // is -1 and the order stays.
        int result;
    } cases[] = {
        {{0, 0, 1, 0, 0, 1}, true, {0, 2, 5, 1, 3, 4}, 1},
        {{1, 0, 1, 0}, true, {1, 3, 0, 2}, 3},
        {{0, 1, 0, 1}, false, {1, 3, 0, 2}, 0},
        {{1, 0, 0, 1, 0, 0}, false, {1, 2, 4, 0, 3, 5}, 4},
        {{0, 0, 1, 0}, false, {0, 1, 3, 2}, 3},
        {{0, 0, 0}, true, {0, 1, 2}, -1},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        // No case expects -2, so a result that was left unset shows up.
        int result = -2;
        EXPECT_EQ(cases[i].order, AlbumMoveOrder(cases[i].selected, cases[i].up, &result))
            << "case " << i;
        EXPECT_EQ(cases[i].result, result) << "case " << i;
    }
}

TEST_F(AlbumEditor, MediaModuleMeasuresRealMpegFiles)
{
    GetFileTimeFn fn = (GetFileTimeFn)(void *)GetProcAddress(VideoModule, "QPV_GetFileTime");
    // Fatal, since the calls below go through this pointer.
    ASSERT_NE(nullptr, fn);
    for (const auto &f : MediaFiles) {
        int ms = -1;
        ASSERT_NE(0, fn((MediaFolder + f.first).c_str(), &ms)) << f.first;
        // The clip's container and the module may differ slightly on the length; for an exact 3
        // second clip, 2900 to 3100 ms would pass.
        EXPECT_NEAR(f.second * 1000, ms, 100) << f.first;
    }
    std::string text = folder + "not_mpeg.mpg";
    // The extension says MPEG but the bytes hold no start code, so the module has to judge by
    // content to return 0.
    qvtest::WriteFileText(text, std::string(4096, 'x'));
    int ms = -1;
    EXPECT_EQ(0, fn(text.c_str(), &ms));
    EXPECT_EQ(0, fn((folder + "missing.mpg").c_str(), &ms));
}

TEST_F(AlbumEditor, AddsFilesWithTheirTimesSavesAnAlbumAndStoresThePlacement)
{
    std::string path = folder + "my.val";
    HWND list = nullptr;
    std::vector<std::string> times;
    std::string counts;
    int result =
        Run([&] { return PvA_EditAlbumFile(Album, path.c_str(), VideoModule, nullptr); },
            [&] {
                HWND editor = WaitWindow("Album Editor", nullptr);
                if (!editor) return;
                list = GetDlgItem(editor, IDC_ALBUM_LIST);
                if (!AddThroughMediaDialog(editor, {MediaFiles[0].first, MediaFiles[1].first}))
                    return;
                // Times may arrive after the rows, so the driver waits until neither row shows
                // zero. A timeout isn't checked here; it surfaces in the comparison of times after
                // the run.
                WaitFor([&] {
                    return ListView_GetItemCount(list) == 2 && ItemText(list, 0, 5) != "00:00:00" &&
                           ItemText(list, 1, 5) != "00:00:00";
                });
                for (int r = 0; r < ListView_GetItemCount(list); ++r)
                    times.push_back(ItemText(list, r, 5));
                SetDlgItemTextA(editor, IDC_ALBUM_NAME, "Holiday");
                SetDlgItemTextA(editor, IDC_ALBUM_COMMENT, "two clips");
                // These four numbers come back in hexadecimal in the registry check below: 40 is
                // 0x28, 50 is 0x32, 700 is 0x2bc and 520 is 0x208.
                MoveWindow(editor, 40, 50, 700, 520, TRUE);
                // The counts text is refreshed by the editor's own thread, so it is polled; the
                // last text read is kept for the comparison after the run.
                WaitFor([&] {
                    char c[64] = "";
                    GetDlgItemTextA(editor, IDC_ALBUM_COUNTS, c, sizeof c);
                    counts = c;
                    return counts == " 2 (  2 )";
                });
                // RDW_UPDATENOW makes the window and its children paint before the call returns,
                // so the screenshot shows the new size.
                RedrawWindow(editor, nullptr, nullptr,
                             RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
                qvtest::Screenshot(folder + "album_editor.png");
                Click(editor, IDOK);
            });
    ASSERT_EQ(IDOK, result);
    // Fatal because both entries are indexed next; a driver that gave up early leaves the vector
    // empty.
    ASSERT_EQ(2u, times.size());
    EXPECT_EQ(RoundedTime(MediaFiles[0].second), times[0]);
    EXPECT_EQ(RoundedTime(MediaFiles[1].second), times[1]);
    EXPECT_EQ(" 2 (  2 )", counts);

    // Static to keep its 203,324 bytes off the stack.
    static PVA_ALBUM album;
    ASSERT_EQ(1, PvA_LoadAlbumFile(Album, path.c_str(), &album));
    EXPECT_STREQ("Holiday", album.name);
    EXPECT_STREQ("two clips", album.comment);
    ASSERT_EQ(2, album.count);
    EXPECT_EQ(MediaFolder + MediaFiles[0].first, album.entries[0].path);
    EXPECT_EQ(MediaFolder + MediaFiles[1].first, album.entries[1].path);

    std::string out = RegQuery(std::string(kAreaKey) + "\\Dlg\\Album");
    struct Row {
        const char *value;
        // The driver touches no column, so the Column values are what the editor stores by itself.
        // This depends on main having cleared the key before the run.
        const char *expected;
    } rows[] = {{"X", "0x28"},           {"Y", "0x32"},          {"Width", "0x2bc"},
                {"Height", "0x208"},     {"ColumnTime", "0x2d"}, {"ColumnNumber", "0x28"},
                {"ColumnFolder", "0x78"}};
    for (const Row &r : rows)
        EXPECT_EQ(std::string(r.value) + "    REG_DWORD    " + r.expected, RegLine(out, r.value))
            << out;
}

TEST_F(AlbumEditor, RowsMoveSortAndTakeEntryTextsCutTo259)
{
    std::string path = folder + "entries.val";
    std::vector<std::string> afterUp, afterSort, afterDrag;
    int dragImages = 0, dragsEnded = 0;
    size_t indexLength = 0;
    // Reads column 3, the file name, from top to bottom, which is how the row order is compared
    // after each step.
    auto files = [&](HWND list) {
        std::vector<std::string> out;
        for (int r = 0; r < ListView_GetItemCount(list); ++r) out.push_back(ItemText(list, r, 3));
        return out;
    };
    int result = Run([&] { return PvA_EditAlbumFile(Album, path.c_str(), VideoModule, nullptr); },
                     [&] {
                         HWND editor = WaitWindow("Album Editor", nullptr);
                         if (!editor || !AddThroughMediaDialog(
                                            editor, {MediaFiles[0].first, MediaFiles[1].first}))
                             return;
                         HWND list = GetDlgItem(editor, IDC_ALBUM_LIST);
                         // Index -1 addresses all rows, so this clears the selection that adding
                         // the files may have left.
                         ListView_SetItemState(list, -1, 0, LVIS_SELECTED);
                         ListView_SetItemState(list, 1, LVIS_SELECTED, LVIS_SELECTED);
                         // Sent, so the move is complete when the call returns and the next line
                         // reads the new order. Moving row 1 up gives clip5, clip3.
                         SendMessageA(editor, WM_COMMAND, MAKEWPARAM(IDC_ALBUM_UP, BN_CLICKED), 0);
                         afterUp = files(list);
                         // Imitates the notification of a click on a column header: no item, and
                         // the column in iSubItem. Sorting by file name turns clip5, clip3 back
                         // into clip3, clip5.
                         NMLISTVIEW nm = {};
                         nm.hdr.hwndFrom = list;
                         nm.hdr.idFrom = IDC_ALBUM_LIST;
                         nm.hdr.code = LVN_COLUMNCLICK;
                         nm.iItem = -1;
                         nm.iSubItem = 3;
                         SendMessageA(editor, WM_NOTIFY, IDC_ALBUM_LIST, (LPARAM)&nm);
                         afterSort = files(list);
                         // A row drag shows the row's picture while it runs; dropped on the top
                         // row it moves the row there (twice: the order is as before).
                         for (int pass = 0; pass < 2; ++pass) {
                             ListView_SetItemState(list, -1, 0, LVIS_SELECTED);
                             ListView_SetItemState(list, 1, LVIS_SELECTED, LVIS_SELECTED);  // the click
                             NMLISTVIEW drag = {};
                             drag.hdr.hwndFrom = list;
                             drag.hdr.idFrom = IDC_ALBUM_LIST;
                             drag.hdr.code = LVN_BEGINDRAG;
                             drag.iItem = 1;
                             SendMessageA(editor, WM_NOTIFY, IDC_ALBUM_LIST, (LPARAM)&drag);
                             // A drag image exists only between the start and the end of an
                             // image-list drag, so this counts the drags that really show a
                             // picture.
                             if (ImageList_GetDragImage(nullptr, nullptr)) ++dragImages;
                             RECT top = {LVIR_BOUNDS, 0, 0, 0};
                             ListView_GetItemRect(list, 0, &top, LVIR_BOUNDS);
                             // A point just inside the first row.
                             POINT at = {top.left + 5, top.top + 2};
                             ClientToScreen(list, &at);
                             // The button release goes to the editor, not the list, so the point
                             // is converted through screen coordinates into the editor's client
                             // area.
                             ScreenToClient(editor, &at);
                             SendMessageA(editor, WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y));
                             // No drag image after the release means that the drag was ended; both
                             // passes must get here.
                             if (!ImageList_GetDragImage(nullptr, nullptr)) ++dragsEnded;
                             // The first pass gives clip5, clip3 and is kept. The second drags
                             // clip3 back to the top, so the entry edited next is clip3, as the
                             // final check of entries[0].path expects.
                             if (pass == 0) afterDrag = files(list);
                         }
                         ListView_SetItemState(list, -1, 0, LVIS_SELECTED);
                         ListView_SetItemState(list, 0, LVIS_SELECTED, LVIS_SELECTED);
                         Click(editor, IDC_ALBUM_EDIT);
                         HWND entry = WaitWindow("Album Entry", nullptr);
                         if (!entry) return;
                         // 300 characters exceed the 259 that fit a 260-byte field, so the text
                         // has to be cut.
                         SetDlgItemTextA(entry, IDC_ENTRY_INDEX, std::string(300, 'i').c_str());
                         SetDlgItemTextA(entry, IDC_ENTRY_COMMENT, "short");
                         Click(entry, IDOK);
                         // The row gets the new text after the entry dialog has ended; reading it
                         // earlier could return the old one.
                         WaitFor([&] { return !IsWindow(entry); });
                         indexLength = ItemText(list, 0, 1).size();
                         Click(editor, IDOK);
                     });
    ASSERT_EQ(IDOK, result);
    EXPECT_EQ((std::vector<std::string>{MediaFiles[1].first, MediaFiles[0].first}), afterUp);
    EXPECT_EQ((std::vector<std::string>{MediaFiles[0].first, MediaFiles[1].first}), afterSort);
    EXPECT_EQ((std::vector<std::string>{MediaFiles[1].first, MediaFiles[0].first}), afterDrag);
    EXPECT_EQ(2, dragImages);
    EXPECT_EQ(2, dragsEnded);
    EXPECT_EQ(259u, indexLength);
    // The file holds the whole 259 characters; the album reader reads lines of at most 259
    // characters, so that line is checked in the file itself.
    std::string text = qvtest::ReadFileText(path);
    // Quotes and line end are part of the search, so a value longer or shorter than 259 characters
    // doesn't match. index_000 belongs to the first row.
    EXPECT_NE(std::string::npos, text.find("index_000 = \"" + std::string(259, 'i') + "\"\r\n"))
        << text;
    static PVA_ALBUM album;
    ASSERT_EQ(1, PvA_LoadAlbumFile(Album, path.c_str(), &album));
    ASSERT_EQ(2, album.count);
    EXPECT_STREQ("short", album.entries[0].comment);
    EXPECT_EQ(MediaFolder + MediaFiles[0].first, album.entries[0].path);
}

TEST_F(AlbumEditor, DroppedFilesOfTheKindFillAtMost99Rows)
{
    std::string audio = folder + "song.mp3";
    qvtest::WriteFileText(audio, "ID3");
    // The same clip 100 times shows that duplicates get rows of their own. With the audio file in
    // front, 101 paths are dropped, one of the wrong kind and one more than the list takes.
    std::vector<std::string> paths(100, MediaFolder + MediaFiles[0].first);
    paths.insert(paths.begin(), audio);
    int rows = -1;
    // Both start as the opposite of what is expected, so a driver that never found the editor
    // fails the test.
    bool addEnabled = true, okEnabled = false;
    int result = Run(
        [&] {
            return PvA_EditAlbumFile(Album, (folder + "dropped.val").c_str(), VideoModule, nullptr);
        },
        [&] {
            HWND editor = WaitWindow("Album Editor", nullptr);
            if (!editor) return;
            HWND list = GetDlgItem(editor, IDC_ALBUM_LIST);
            // Sent, so the drop has been handled when the rows are counted on the next line.
            SendMessageA(list, WM_DROPFILES, (WPARAM)qvtest::MakeDropFiles(paths), 0);
            rows = ListView_GetItemCount(list);
            addEnabled = IsWindowEnabled(GetDlgItem(editor, IDC_ALBUM_ADD)) != FALSE;
            okEnabled = IsWindowEnabled(GetDlgItem(editor, IDOK)) != FALSE;
            Click(editor, IDCANCEL);
        });
    EXPECT_EQ(IDCANCEL, result);
    EXPECT_EQ(99, rows) << "the audio file is skipped and the list stops at 99";
    // With 99 rows the list is full, so adding is blocked while the album can still be accepted.
    EXPECT_FALSE(addEnabled);
    EXPECT_TRUE(okEnabled);
}

// A file whose double-byte character ends in the byte of a backslash ("予" in code page 932):
// its row shows the whole name and its own folder.
TEST_F(AlbumEditor, RowOfANameWithABackslashTrailByteKeepsItWhole)
{
    // In another code page these bytes stand for different characters, and 0x5c could be a real
    // backslash.
    if (GetACP() != 932) GTEST_SKIP() << "needs the double-byte code page 932";
    // The literal is split after \x5c because a hex escape takes every hex digit that follows, and
    // the C of "Clean" is one.
    const std::string name = "KOV \x98\x5e\x89\xe6\x97\x5c" "Clean.mpg";  // KOV 録画予Clean
    ASSERT_TRUE(qvtest::WriteFileText(folder + name, "x"));
    char files[1][260] = {};
    snprintf(files[0], sizeof files[0], "%s", (folder + name).c_str());
    std::string path = folder + "dbcs.val";
    // The null handle is fine here: PvA_CreateAlbumFile makes no use of it.
    ASSERT_EQ(1, PvA_CreateAlbumFile(nullptr, path.c_str(), files, TRUE));
    std::string file, where;
    int result = Run([&] { return PvA_EditAlbumFile(Album, path.c_str(), VideoModule, nullptr); },
                     [&] {
                         HWND editor = WaitWindow("Album Editor", nullptr);
                         if (!editor) return;
                         HWND list = GetDlgItem(editor, IDC_ALBUM_LIST);
                         // Opening an existing album fills the list on the editor's thread, so the
                         // row is waited for before columns 3 (name) and 4 (folder) are read.
                         WaitFor([&] { return ListView_GetItemCount(list) == 1; });
                         file = ItemText(list, 0, 3);
                         where = ItemText(list, 0, 4);
                         Click(editor, IDCANCEL);
                     });
    EXPECT_EQ(IDCANCEL, result);
    // A bytewise search for the last backslash would stop inside the character and show
    // "Clean.mpg" as the name.
    EXPECT_EQ(name, file);
    // The folder column has no closing backslash, while the fixture's folder ends in one.
    EXPECT_EQ(folder.substr(0, folder.size() - 1), where);
}

TEST_F(AlbumEditor, FailedWriteOnOkIsReportedAndDoesNotBecomeCurrent)
{
    // The current album points into a folder that doesn't exist, so the write on OK has to fail.
    PvA_SetCurrentAlbumFile(Album, "Z:\\no_such_folder_here\\lost.val", TRUE);
    std::string report;
    int result = Run([&] { return PvA_EditCurrentAlbumFile(Album, TRUE, VideoModule, nullptr); },
                     [&] {
                         HWND editor = WaitWindow("Album Editor", nullptr);
                         if (!editor || !AddThroughMediaDialog(editor, {MediaFiles[0].first}))
                             return;
                         Click(editor, IDOK);
                         // Found by its owner, since the caption of the message box is not part of
                         // the test.
                         HWND box = WaitWindow(nullptr, editor);
                         if (!box) return;
                         char text[512] = "";
                         GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
                         report = text;
                         // The report is modal; until it is closed the editor can't return and Run
                         // would not finish.
                         Click(box, IDOK);
                     });
    // The editor still ends with IDOK after a failed write, which is why PvA_EditCurrentAlbumFile
    // also asks Written() before it stores the path.
    EXPECT_EQ(IDOK, result);
    EXPECT_NE(std::string::npos, report.find("lost.val")) << report;
    char current[260] = "";
    PvA_GetCurrentAlbumFile(Album, current, TRUE);
    EXPECT_STREQ("Z:\\no_such_folder_here\\lost.val", current);
}

TEST_F(AlbumEditor, OpenDialogTakesTheCurrentEditorsPathEachTime)
{
    // The second pass is the real check: a file name remembered from the first editor would show
    // first.val again.
    for (const char *name : {"first.val", "second.val"}) {
        std::string path = folder + name;
        std::string shown;
        Run([&] { return PvA_EditAlbumFile(Album, path.c_str(), VideoModule, nullptr); },
            [&] {
                HWND editor = WaitWindow("Album Editor", nullptr);
                if (!editor) return;
                Click(editor, IDC_ALBUM_OPEN);
                HWND open = WaitWindow("Open Album", nullptr);
                if (!open) return;
                HWND box = GetDlgItem(open, 0x47c);
                if (!box) box = GetDlgItem(open, 0x480);
                char text[300] = "";
                GetWindowTextA(box, text, sizeof text);
                shown = text;
                Click(open, IDCANCEL);
                // The nested dialog has to be gone before the editor is cancelled, so that the two
                // modal loops end in order.
                WaitFor([&] { return !IsWindow(open); });
                Click(editor, IDCANCEL);
            });
        // Searched for rather than compared, because the box may show the name with or without its
        // folder.
        EXPECT_NE(std::string::npos, shown.find(name)) << "file name box shows '" << shown << "'";
    }
}

// The unnamed album lives in the program's folder: this part runs in a copy of the test program
// in its own output folder.
TEST_F(AlbumEditor, UnnamedAlbumIsWrittenOnOkAndDeletedOnlyOnTheUsersAnswer)
{
    // The variable tells the two processes apart: without it this is the parent, which prepares
    // and starts the copy; with it, the copy, which runs the part below.
    if (!getenv("QV_ALBUM_COPY")) {
        std::string copyFolder = folder;
        ASSERT_TRUE(CopyFileA(qvtest::TestPathWindows("album_editor_test.exe").c_str(),
                              (copyFolder + "album_editor_test.exe").c_str(), FALSE));
        // The copy loads its libraries by bare name, so they are placed beside it in the new
        // folder.
        for (const char *f : {"Mirrow.dll", "PaviloRes.dll", "QPVVO.dll", "Doveck.dll"})
            ASSERT_TRUE(CopyFileA(qvtest::BinaryPathWindows(f).c_str(), (copyFolder + f).c_str(),
                                  FALSE))
                << f;
        // The child inherits the environment as it is at CreateProcess, so the variable is set
        // before that call and removed right after it.
        SetEnvironmentVariableA("QV_ALBUM_COPY", "1");
        std::string cmd =
            "\"" + copyFolder + "album_editor_test.exe\" --gtest_filter=AlbumEditor.Unnamed*";
        // The filter limits the copy to this one test.
        STARTUPINFOA si = {};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi = {};
        ASSERT_TRUE(CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr,
                                   copyFolder.c_str(), &si, &pi));
        SetEnvironmentVariableA("QV_ALBUM_COPY", nullptr);
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(pi.hProcess, 120000));
        // Starts nonzero so that a failed query can't pass for a good run; the test program
        // returns 0 when its tests pass.
        DWORD code = 99;
        GetExitCodeProcess(pi.hProcess, &code);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        EXPECT_EQ(0u, code) << "the copy's run of this test failed";
        return;
    }
    char exe[MAX_PATH];
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    // Copies the program path up to and including its last backslash: "C:\t\album_editor_test.exe"
    // gives "C:\t\album_video.$$$".
    std::string unnamed = std::string(exe, strrchr(exe, '\\') + 1) + "album_video.$$$";
    // A file left by an earlier run would bring up the question before the editor, which this
    // first run doesn't answer.
    DeleteFileA(unnamed.c_str());
    // An empty setting makes the editor start without a path, which is the unnamed album.
    PvA_SetCurrentAlbumFile(Album, "", TRUE);

    int result = Run([&] { return PvA_EditCurrentAlbumFile(Album, TRUE, VideoModule, nullptr); },
                     [&] {
                         HWND editor = WaitWindow("Album Editor", nullptr);
                         if (!editor || !AddThroughMediaDialog(editor, {MediaFiles[0].first}))
                             return;
                         Click(editor, IDOK);
                     });
    ASSERT_EQ(IDOK, result);
    ASSERT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(unnamed.c_str()));
    char current[260] = "";
    PvA_GetCurrentAlbumFile(Album, current, TRUE);
    // The editor was opened with an empty path, so the stored one can only come from its
    // AlbumPath() after the write.
    EXPECT_EQ(unnamed, current);

    // A new album with the unnamed one on disk: the question comes first; Cancel keeps the file,
    // No deletes it.
    PvA_SetCurrentAlbumFile(Album, "", TRUE);
    // Cancel has to come first: it leaves the file in place for the second pass, where No deletes
    // it. The setting stays empty in between because each pass cancels the editor.
    for (int answer : {IDCANCEL, IDNO}) {
        bool asked = false;
        Run([&] { return PvA_EditCurrentAlbumFile(Album, TRUE, VideoModule, nullptr); },
            [&] {
                HWND question = WaitWindow("", nullptr);
                // The list control exists in the editor alone, so this check keeps an editor
                // window that has no caption yet from being taken for the question.
                if (question && !GetDlgItem(question, IDC_ALBUM_LIST)) {
                    asked = true;
                    Click(question, answer);
                }
                HWND editor = WaitWindow("Album Editor", nullptr);
                if (editor) Click(editor, IDCANCEL);
            });
        EXPECT_TRUE(asked) << "answer " << answer;
        bool exists = GetFileAttributesA(unnamed.c_str()) != INVALID_FILE_ATTRIBUTES;
        // True on both sides after Cancel, false on both after No.
        EXPECT_EQ(answer == IDCANCEL, exists) << "answer " << answer;
    }
}

int main(int argc, char **argv)
{
    // The list view and progress classes must be registered before a dialog that contains them is
    // created, or its creation fails.
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_LISTVIEW_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&icc);
    ::testing::InitGoogleTest(&argc, argv);
    Resources = LoadLibraryA("PaviloRes.dll");
    VideoModule = LoadLibraryA("QPVVO.dll");
    if (!Resources || !VideoModule) {
        fprintf(stderr, "PaviloRes.dll or QPVVO.dll missing\n");
        return 1;
    }
    // A placement stored by an earlier run would be picked up by the editor and change the values
    // the placement test expects.
    DeleteKeyTree((std::string(kAreaKey) + "\\Dlg\\Album").c_str());
    // The resources are loaded above because the editor takes its templates and texts from the
    // module passed here.
    Album = PvA_Initialize(Resources, kSubKey);
    int r = RUN_ALL_TESTS();
    // Comes after the last test, since it puts back the resource module that the dialogs use.
    PvA_Terminate(Album);
    return r;
}
