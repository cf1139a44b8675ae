// The environment checker under the test display: its sheet, its pages and its single
// instance.
#include "TestKit.h"
#include <gtest/gtest.h>
#include <commctrl.h>
#include <prsht.h>
#include <string>

namespace {
const char kTitle[] = "KOV Environment Checker ";

std::string Text(HWND w)
{
    char text[256] = "";
    SendMessageTimeoutA(w, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_NORMAL,
                        5000, nullptr);
    return text;
}
struct TitleSearch {
    const char *title;
    bool found;
};

BOOL CALLBACK FindTitle(HWND w, LPARAM p)
{
    auto *search = reinterpret_cast<TitleSearch *>(p);
    char text[64];
    if (GetWindowTextA(w, text, sizeof text) && std::string(text) == search->title && IsWindowVisible(w))
        search->found = true;
    return !search->found;
}

bool WindowShown(const char *title)
{
    TitleSearch search{title, false};
    EnumWindows(FindTitle, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Repaints the sheet in its own process (a message answered after the painting), then takes the
// picture.
void Shoot(HWND sheet, const char *name)
{
    RedrawWindow(sheet, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_ERASENOW);
    SendMessageTimeoutA(sheet, WM_NULL, 0, 0, SMTO_NORMAL, 5000, nullptr);
    EXPECT_TRUE(qvtest::Screenshot(qvtest::OutputPathWindows(name))) << name;
}
}  // namespace

TEST(QuimbelUi, SheetPagesAndSingleInstance)
{
    // The disk test runs on the first fixed drive (C:, the prefix's own), beside a file of the
    // user that takes the first test file name.
    const std::string folder = "C:\\";
    ASSERT_TRUE(qvtest::WriteFileText(folder + "KOV00.dat", "the user's file"));
    std::string program = "\"" + qvtest::BinaryPathWindows("Quimbel.exe") + "\"";
    HANDLE first = qvtest::StartProgram(program);
    ASSERT_NE(nullptr, first);
    HWND sheet = nullptr;
    ASSERT_TRUE(qvtest::WaitUntil([&] { return (sheet = FindWindowA(nullptr, kTitle)) != nullptr; },
                                  30000));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(sheet, IDOK))) << "OK is hidden";
    EXPECT_EQ("Close", Text(GetDlgItem(sheet, IDCANCEL)));

    // The overlay page tells what the adapter can do, in one of its texts.
    HWND page = nullptr;
    ASSERT_TRUE(qvtest::WaitUntil([&] {
        page = reinterpret_cast<HWND>(SendMessageA(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
        return page != nullptr;
    }, 10000));
    std::string status = Text(GetDlgItem(page, 1008));
    EXPECT_TRUE(status == "Overlay is not supported." || status == "Overlay cannot be used." ||
                status == "Overlay is supported." || status == "Overlay does not support streching." ||
                status.find("Overlay reduction coefficient is ") == 0)
        << status;
    Shoot(sheet, "quimbel_overlay.png");

    SendMessageA(sheet, PSM_SETCURSEL, 1, 0);
    HWND disk = reinterpret_cast<HWND>(SendMessageA(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
    ASSERT_NE(nullptr, disk);
    HWND list = GetDlgItem(disk, 1001);
    EXPECT_GE(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0), 1) << "the fixed drives are listed";
    Shoot(sheet, "quimbel_harddisk.png");

    // "&Test" on the selected first row: both passes show their progress, and the test file
    // goes again.
    ASSERT_EQ(0, SendMessageA(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
    PostMessageA(disk, WM_COMMAND, 1002, 0);
    bool writing = false, reading = false;
    EXPECT_TRUE(qvtest::WaitUntil([&] {
        writing = writing || WindowShown("Writing now...");
        reading = reading || WindowShown("Reading now...");
        return reading && !WindowShown("Reading now...") && IsWindowEnabled(sheet) &&
               !qvtest::FileExists(folder + "KOV01.dat");
    }, 60000, 2)) << "the test ends and removes its file";
    EXPECT_TRUE(writing);
    EXPECT_TRUE(reading);
    EXPECT_EQ("the user's file", qvtest::ReadFileText(folder + "KOV00.dat"));
    DeleteFileA((folder + "KOV00.dat").c_str());
    Shoot(sheet, "quimbel_harddisk_tested.png");
    SendMessageA(sheet, PSM_SETCURSEL, 2, 0);
    Shoot(sheet, "quimbel_version.png");

    // A second start ends at once and leaves the first running.
    qvtest::ProgramResult second = qvtest::RunProgram(program, 30000);
    EXPECT_TRUE(second.ended);
    EXPECT_EQ(0u, second.exitCode);
    EXPECT_TRUE(IsWindow(sheet));

    PostMessageA(sheet, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(first, 30000));
    DWORD code = 1;
    GetExitCodeProcess(first, &code);
    EXPECT_EQ(0u, code);
    CloseHandle(first);
}
