// The environment checker under the test display: its sheet, its pages and its single
// instance.
#include "TestKit.h"
#include <gtest/gtest.h>
#include <commctrl.h>
#include <prsht.h>
#include <string>

namespace {
// Starts Quimbel.exe as a separate process and works it from outside with window messages, reading
// back its texts, controls and files. Each test finds the sheet by its title, waits for the
// current page, switches pages by index and at the end presses Cancel and waits for the process to
// exit. The sheet has to be closed before the next start, because a second instance ends at once
// while one is running. The blank at the end of the title counts, since FindWindowA compares the
// whole title.
const char kTitle[] = "KOV Environment Checker ";

// Asks the window itself with WM_GETTEXT, which works for controls of another process, where
// GetWindowTextA does not fetch a control's text. If no answer comes within five seconds, the
// result is the empty string.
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

// Returning FALSE ends the enumeration, so it stops at the first match. A hidden window with the
// right title does not count, which lets the caller see a progress window disappear even if it is
// only hidden.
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
    // The message's result is not checked: a sheet that does not answer delays the picture by five
    // seconds at most and does not block the test.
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
    // Four of the texts must match to the letter; the last is compared only by its beginning,
    // because a value follows it.
    EXPECT_TRUE(status == "Overlay is not supported." || status == "Overlay cannot be used." ||
                status == "Overlay is supported." || status == "Overlay does not support streching." ||
                status.find("Overlay reduction coefficient is ") == 0)
        << status;
    Shoot(sheet, "quimbel_overlay.png");

    // SendMessageA returns after the sheet has handled the switch, so the next call already gets
    // the new page's window.
    SendMessageA(sheet, PSM_SETCURSEL, 1, 0);
    HWND disk = reinterpret_cast<HWND>(SendMessageA(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
    ASSERT_NE(nullptr, disk);
    HWND list = GetDlgItem(disk, 1001);
    EXPECT_GE(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0), 1) << "the fixed drives are listed";
    Shoot(sheet, "quimbel_harddisk.png");

    // "&Test" on the selected first row: both passes show their progress, and the test file
    // goes again.
    ASSERT_EQ(0, SendMessageA(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
    // Posted, not sent: a sent command would hold this thread until its handler returned, and the
    // loop below could not watch the progress windows meanwhile.
    PostMessageA(disk, WM_COMMAND, 1002, 0);
    bool writing = false, reading = false;
    // Each progress window is up for only part of the wait, so a sighting is kept once made. The
    // wait ends when the reading window has been seen and is gone, the sheet accepts input again
    // and the test file is deleted.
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
    // Starts at 1 so that a failed GetExitCodeProcess cannot pass for exit code 0.
    DWORD code = 1;
    GetExitCodeProcess(first, &code);
    EXPECT_EQ(0u, code);
    CloseHandle(first);
}

namespace {
struct ChildSearch {
    const wchar_t *text;
    bool found;
};
// Compares wide text, so Japanese captions match whatever the ANSI code page. Text beyond 127
// characters is cut and would not match a longer search text.
BOOL CALLBACK FindChildText(HWND w, LPARAM p)
{
    auto *search = reinterpret_cast<ChildSearch *>(p);
    wchar_t text[128] = L"";
    GetWindowTextW(w, text, 128);
    if (wcscmp(text, search->text) == 0) search->found = true;
    return !search->found;
}
bool HasChildText(HWND parent, const wchar_t *text)
{
    ChildSearch search{text, false};
    EnumChildWindows(parent, FindChildText, reinterpret_cast<LPARAM>(&search));
    return search.found;
}
}  // namespace

// The resources of the system's language: texts of the pages and the readme's base name
// (beside this copy only "Quimbel.txt", the Japanese readme, lies).
TEST(QuimbelUi, ResourcesOfTheSystemLanguage)
{
    // A run checks only the language of the system it runs on; the other set of texts needs a
    // system set to that language.
    const bool japanese = PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_JAPANESE;
    const std::string dir = qvtest::FreshDirWindows("quimbel_language");
    ASSERT_TRUE(qvtest::CopyFromBin({"Quimbel.exe"}, dir));
    // As this is the only readme in the folder, control 1004 of the disk page should be visible
    // with the Japanese resources and hidden with the others.
    ASSERT_TRUE(qvtest::WriteFileText(dir + "Quimbel.txt", "readme"));
    HANDLE process = qvtest::StartProgram("\"" + dir + "Quimbel.exe\"");
    ASSERT_NE(nullptr, process);
    HWND sheet = nullptr;
    ASSERT_TRUE(qvtest::WaitUntil([&] { return (sheet = FindWindowA(nullptr, kTitle)) != nullptr; },
                                  30000));
    HWND overlay = nullptr;
    ASSERT_TRUE(qvtest::WaitUntil([&] {
        overlay = reinterpret_cast<HWND>(SendMessageA(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
        return overlay != nullptr;
    }, 10000));
    wchar_t status[256] = L"";
    GetWindowTextW(GetDlgItem(overlay, 1008), status, 256);
    const wchar_t *const english[] = {L"Overlay is not supported.", L"Overlay cannot be used.",
                                      L"Overlay is supported.", L"Overlay does not support streching."};
    // Same order as the English list, since one index serves both. A \x escape takes in every hex
    // digit that follows it, so plain text after one must not begin with 0-9 or a-f.
    const wchar_t *const localised[] = {L"\x30AA\x30FC\x30D0\x30FC\x30EC\x30A4\x306F\x30B5\x30DD\x30FC\x30C8\x3055\x308C\x3066\x3044\x307E\x305B\x3093\x3002",
                                        L"\x30AA\x30FC\x30D0\x30FC\x30EC\x30A4\x306F\x4F7F\x7528\x3067\x304D\x307E\x305B\x3093\x3002",
                                        L"\x30AA\x30FC\x30D0\x30FC\x30EC\x30A4\x306F\x30B5\x30DD\x30FC\x30C8\x3055\x308C\x3066\x3044\x307E\x3059\x3002",
                                        L"\x30AA\x30FC\x30D0\x30FC\x30EC\x30A4\x306F\x62E1\x5927\x30FB\x7E2E\x5C0F\x3092\x30B5\x30DD\x30FC\x30C8\x3057\x3066\x3044\x307E\x305B\x3093\x3002"};
    bool known = false;
    // One exact match is enough. The text with the reduction coefficient contains a value, so it
    // is searched for a fixed part instead.
    for (int i = 0; i < 4; ++i) known = known || wcscmp(status, japanese ? localised[i] : english[i]) == 0;
    EXPECT_TRUE(known || wcsstr(status, japanese ? L"\x7E2E\x5C0F\x4FC2\x6570" : L"reduction coefficient"))
        << "status in the wrong language";

    SendMessageA(sheet, PSM_SETCURSEL, 1, 0);
    HWND disk = reinterpret_cast<HWND>(SendMessageA(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
    ASSERT_NE(nullptr, disk);
    EXPECT_TRUE(HasChildText(disk, japanese ? L"\x30CF\x30FC\x30C9\x30C7\x30A3\x30B9\x30AF\x901F\x5EA6 ( KB / sec )"
                                            : L"Hard Disk Speed ( KB / sec )"));
    // "Quimbel" is the Japanese readme's base name, "Quimbel_E" the English one's.
    EXPECT_EQ(japanese, IsWindowVisible(GetDlgItem(disk, 1004)) != FALSE);
    Shoot(sheet, japanese ? "quimbel_harddisk_japanese.png" : "quimbel_harddisk_english.png");
    PostMessageA(sheet, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process, 30000));
    CloseHandle(process);
}
