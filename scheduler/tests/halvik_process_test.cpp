// The scheduler's command line, its window-message records and its log lines.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>
#include "TestKit.h"
#include "binding.h"
#include "listwnd.h"
#include "process.h"

using namespace halvik;

namespace {

// One SchedulerCommand is parsed into again and again, so the false expectations also prove that
// ParseCommandLine clears what an earlier call set: halvor is true after the first line and false
// after the second, and the id goes from 12 back to -1.
TEST(CommandLine, SwitchesAndFile)
{
    std::string dir = qvtest::FreshDirWindows("cmdline");
    // The space in the name is why the command line below has to quote the path. The file is
    // really created, because a path that does not exist leaves c.file empty, as the "no such"
    // case shows.
    std::string file = dir + "my program.tvpi";
    ASSERT_TRUE(qvtest::WriteFileText(file, "x"));
    SchedulerCommand c;
    ParseCommandLine("/id:7 /halvor /halyard", &c);
    EXPECT_TRUE(c.hasId && c.halvor && c.halyard);
    EXPECT_EQ(7, c.id);
    EXPECT_FALSE(c.test || c.list || c.add || c.overlay || c.mute || c.capture);
    // Switches match in any letter case, and the double space between two of them yields no empty
    // argument that upsets the rest.
    ParseCommandLine("/ID:12  /Overlay /mute /capture", &c);
    EXPECT_EQ(12, c.id);
    EXPECT_TRUE(c.overlay && c.mute && c.capture && !c.halvor);
    // "/add" implies the list, so both flags are set by one switch. Without "/id:" the id is -1
    // and hasId is false.
    ParseCommandLine("/add", &c);
    EXPECT_TRUE(c.add && c.list && !c.hasId);
    EXPECT_EQ(-1, c.id);
    ParseCommandLine(("\"" + file + "\" /iEPG:OpenURL").c_str(), &c);
    EXPECT_EQ(file, c.file);
    EXPECT_TRUE(c.guideUrl);
    // A missing file drops only the path. Parsing goes on, so "/test" behind it still counts.
    ParseCommandLine("\"C:\\no such\\file.tvpi\" /test", &c);
    EXPECT_TRUE(c.file.empty());
    EXPECT_TRUE(c.test);

    SchedulerCommandWire w = ToWire(c);
    EXPECT_EQ(1, w.test);
    EXPECT_EQ(-1, w.id);
    ParseCommandLine("/id:3 /halvor", &c);
    w = ToWire(c);
    // The record crosses between processes as raw bytes, so its layout is pinned by offset: the id
    // 3 lies at byte 24 and set flags read 1 at bytes 20 and 32. Moving or resizing a field in
    // SchedulerCommandWire breaks these lines.
    const unsigned char *b = (const unsigned char *)&w;
    EXPECT_EQ(1, b[20]);
    EXPECT_EQ(3, b[24]);
    EXPECT_EQ(1, b[32]);
    // Bytes 4 to 19 belong to fields that neither "/id:3" nor "/halvor" sets, so they must be zero
    // and not left over from the "/test" parse before.
    for (int i = 4; i < 20; ++i) EXPECT_EQ(0, b[i]);
}

TEST(CopyData, TextIsBoundedByItsSize)
{
    char text[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};  // no terminating zero
    // The size says 5 of the 8 bytes, so the text ends at "abcde". Reading on to a zero would run
    // through "fgh" and past the array.
    COPYDATASTRUCT cds = {4, 5, text};
    EXPECT_EQ("abcde", CopyDataText(&cds));
    // The array is 6 bytes long with its closing zero. The text ends at the first zero inside it,
    // so "cd" is dropped although the size covers it.
    char zero[] = "ab\0cd";
    COPYDATASTRUCT z = {4, 6, zero};
    EXPECT_EQ("ab", CopyDataText(&z));
    // Size 0 comes with a null pointer, which must not be read.
    COPYDATASTRUCT empty = {4, 0, nullptr};
    EXPECT_EQ("", CopyDataText(&empty));
}

// Carries the wanted process id into EnumWindows and the window found back out, through the one
// LPARAM the callback gets.
struct Found {
    HWND w;
    DWORD pid;
};
// Returning TRUE asks EnumWindows for the next window, and FALSE ends the search at the first one
// of the wanted process. When none matches, w stays null and the caller's wait tries again.
BOOL CALLBACK FindWindowOf(HWND w, LPARAM p)
{
    auto *f = (Found *)p;
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    if (pid != f->pid) return TRUE;
    f->w = w;
    return FALSE;
}

TEST(CopyData, ActingRequestsOnlyFromTheSuitesPrograms)
{
    // No window, and a number that is not expected to be one, both lead to no process and must be
    // answered with false.
    EXPECT_FALSE(SenderIsSuiteProgram(nullptr));
    EXPECT_FALSE(SenderIsSuiteProgram((HWND)(INT_PTR)0x1234567));
    // A window of a program outside the suite's folders (Wine's own notepad).
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi;
    // CreateProcessA takes the command line as a writable string, so it is an array and not a
    // literal.
    char cmd[] = "notepad.exe";
    ASSERT_TRUE(
        CreateProcessA(nullptr, cmd, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    Found found = {nullptr, pi.dwProcessId};
    // The new process opens its window some time after CreateProcessA returns, so the windows are
    // listed again every 50 ms for up to 15 s.
    qvtest::WaitUntil(
        [&] {
            EnumWindows(FindWindowOf, (LPARAM)&found);
            return found.w != nullptr;
        },
        15000, 50);
    ASSERT_NE(nullptr, found.w);
    EXPECT_FALSE(SenderIsSuiteProgram(found.w));
    // The program is ended only after the check, since the check needs its window and its process
    // to be still there.
    TerminateProcess(pi.hProcess, 0);
    CloseHandle(pi.hThread), CloseHandle(pi.hProcess);
    // A window of this test program, which lies beside the library.
    HWND own =
        CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    EXPECT_TRUE(SenderIsSuiteProgram(own));
    DestroyWindow(own);
}

TEST(CopyData, TableTakesBoundedTextsAndJobsOnlyFromTheSuite)
{
    std::string dir = qvtest::FreshDirWindows("table");
    // HALYARD.log is found through the temporary folder, so both variables point to the test's own
    // folder and the log read below holds only what this test caused.
    qvtest::ScopedEnv tmp("TMP", dir.c_str());
    qvtest::ScopedEnv temp("TEMP", dir.c_str());
    // The X lies just behind the 5 bytes the size names. If it shows up in the log, the size was
    // not kept.
    char text[6] = {'a', 'b', 'c', 'd', 'e', 'X'};
    COPYDATASTRUCT line = {4, 5, text};
    HandleSchedulerCopyData(nullptr, 0, &line);
    // Written as it stands, this text would put a second line with a time stamp of its own into
    // the log. The line break must go and leave one line, "one20000101 00:00 two".
    char forged[] = "one\r\n20000101 00:00 two";
    COPYDATASTRUCT two = {4, sizeof forged, forged};
    HandleSchedulerCopyData(nullptr, 0, &two);
    COPYDATASTRUCT empty = {4, 0, nullptr};
    HandleSchedulerCopyData(nullptr, 0, &empty);
    char nothing[1] = {0};
    COPYDATASTRUCT zeroLength = {4, 1, nothing};  // a text of no characters
    HandleSchedulerCopyData(nullptr, 0, &zeroLength);
    // Message 1 with an empty text names no file. Like the two empty texts of message 4 before it,
    // it must leave no line, which the count of two below checks.
    COPYDATASTRUCT noFile = {1, 1, nothing};
    HandleSchedulerCopyData(nullptr, 0, &noFile);
    SchedulerCommand c;
    ParseCommandLine("/id:5 /halvor", &c);
    SchedulerCommandWire wire = ToWire(c);
    COPYDATASTRUCT job = {3, sizeof wire, &wire};
    HandleSchedulerCopyData(nullptr, 0, &job);  // no sender named
    // 35 bytes are fewer than the job record needs. It is sent with a window that is accepted as
    // sender, so the size alone is the reason to refuse it.
    COPYDATASTRUCT shortJob = {3, 35, &wire};
    HWND own =
        CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    HandleSchedulerCopyData(nullptr, (WPARAM)own, &shortJob);  // too short
    PowerActionRequest power = {3, 0};
    COPYDATASTRUCT powerData = {301, sizeof power, &power};
    HandleSchedulerCopyData(nullptr, 0, &powerData);  // no sender named
    std::string log = qvtest::ReadFileText(dir + "HALYARD.log");
    // Seven messages have been sent by now, but only "abcde" and the joined "one..." text may have
    // made lines. The empty ones, the jobs and the power request add nothing.
    EXPECT_EQ(2, (int)std::count(log.begin(), log.end(), '\n')) << log;
    EXPECT_NE(std::string::npos, log.find("abcde\r\n")) << log;
    EXPECT_EQ(std::string::npos, log.find("X")) << log;
    EXPECT_NE(std::string::npos, log.find("one20000101 00:00 two\r\n")) << log;
    EXPECT_EQ(std::string::npos, log.find(" job ")) << log;
    EXPECT_EQ(std::string::npos, log.find("power")) << log;
    // From a program of the suite the job is taken.
    HandleSchedulerCopyData(nullptr, (WPARAM)own, &job);
    // The same two records that were refused with sender 0 are now taken, so nothing but the
    // sender decides. The window is destroyed after both calls because the sender is looked up
    // through it.
    HandleSchedulerCopyData(nullptr, (WPARAM)own, &powerData);
    DestroyWindow(own);
    // The string read earlier is a snapshot, so the file has to be read again to see the new
    // lines.
    log = qvtest::ReadFileText(dir + "HALYARD.log");
    EXPECT_NE(std::string::npos, log.find(" job 5:")) << log;
    EXPECT_NE(std::string::npos, log.find(" power request 3")) << log;
}

TEST(Log, LinesAreStampedAndSingle)
{
    std::string dir = qvtest::FreshDirWindows("log");
    qvtest::ScopedEnv tmp("TMP", dir.c_str());
    qvtest::ScopedEnv temp("TEMP", dir.c_str());
    // An assertion and not an expectation: if the path were another one, the lines below would be
    // written to a log outside the test's folder.
    ASSERT_EQ(dir + "HALYARD.log", CSchedulerLog::Path());
    SYSTEMTIME at = {};
    // One-digit parts are filled up with zeros, so this time becomes "20030203 09:05". The text
    // follows at once, without a space between.
    at.wYear = 2003, at.wMonth = 2, at.wDay = 3, at.wHour = 9, at.wMinute = 5;
    // "　　視聴します" in code page 932.
    const char text[] = "\x81\x40\x81\x40\x8e\x8b\x92\xae\x82\xb5\x82\xdc\x82\xb7";
    ASSERT_TRUE(CSchedulerLog::WriteLine(text, at));
    ASSERT_TRUE(CSchedulerLog::WriteLine("forged\r\n20030203 09:05 line", at));
    // Comparing the whole file shows three things at once: the code page 932 bytes pass unchanged,
    // the second call appends, and its line break is removed.
    EXPECT_EQ(std::string("20030203 09:05") + text +
                  "\r\n20030203 09:05forged20030203 09:05 line\r\n",
              qvtest::ReadFileText(dir + "HALYARD.log"));
    // Held open without sharing by another program: the line is lost, and said so.
    HANDLE h = CreateFileA((dir + "HALYARD.log").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                           0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    // Share mode 0 makes a further open fail even within the same process, so WriteLine cannot
    // reach the file and has to return false.
    EXPECT_FALSE(CSchedulerLog::WriteLine("lost", at));
    CloseHandle(h);
}

TEST(Result, FileNamedByTheItemsStart)
{
    std::string dir = qvtest::FreshDirWindows("result");
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\KOV7200\\BRAKEL", 0, nullptr,
                              0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
    // The machine's own ResultPath is kept here and put back at the end. "had" tells a value that
    // was absent from one that was there but empty.
    char old[MAX_PATH] = {};
    DWORD size = sizeof old, type = 0;
    bool had =
        RegQueryValueExA(key, "ResultPath", nullptr, &type, (BYTE *)old, &size) == ERROR_SUCCESS;
    // The size of a REG_SZ value counts the terminating zero, hence the 1 added.
    RegSetValueExA(key, "ResultPath", 0, REG_SZ, (const BYTE *)dir.c_str(), (DWORD)dir.size() + 1);
    SYSTEMTIME start = {};
    start.wYear = 2026, start.wMonth = 12, start.wDay = 18, start.wHour = 6, start.wMinute = 5;
    // Created anew: what an earlier file of that minute held is gone.
    ASSERT_TRUE(qvtest::WriteFileText(dir + "20261218-0605.par",
                                      "[OTHER]\r\nKEPT=1\r\n[RESULT]\r\nKOVCODE=0\r\n"));
    // The file name comes from the start time, year to minute with leading zeros: 18 December
    // 2026, 6:05 gives 20261218-0605.par.
    EXPECT_TRUE(WriteResultFile(start, -1));
    EXPECT_EQ("-1", qvtest::WineProfileString(dir + "20261218-0605.par", "RESULT", "KOVCODE"));
    // The exact text matters: writing just the one key into the old file would give the same
    // KOVCODE but leave the [OTHER] section standing.
    EXPECT_EQ("[RESULT]\r\nKOVCODE=-1\r\n", qvtest::ReadFileText(dir + "20261218-0605.par"));
    if (had)
        RegSetValueExA(key, "ResultPath", 0, REG_SZ, (const BYTE *)old, size);
    else
        RegDeleteValueA(key, "ResultPath");
    RegCloseKey(key);
}

// One modal dialog at a time: a second request while one runs is answered 2 without running.
TEST(SchedulerProcess, ModalDialogsOneAtATime)
{
    EXPECT_EQ(0, ModalDialogDepth());
    // The -1 start values cannot be mistaken for a real depth or for an answer of 0, 1 or 2.
    int inner = -1, depthInside = -1;
    bool secondRan = false;
    // The inner call is made while the outer function is still running. It gets 2 back at once,
    // while the outer call returns its own function's 1.
    EXPECT_EQ(1, RunModalDialog([&] {
                  depthInside = ModalDialogDepth();
                  inner = RunModalDialog([&] {
                      secondRan = true;
                      return 1;
                  });
                  return 1;
              }));
    EXPECT_EQ(1, depthInside);
    EXPECT_EQ(2, inner);
    EXPECT_FALSE(secondRan);
    EXPECT_EQ(0, ModalDialogDepth());
    // This also shows that the guard was released: a guard still held would answer 2 here.
    EXPECT_EQ(0, RunModalDialog([] { return 0; }));  // the dialog's own result (cancelled)
}

// The shipped library carries its resources: the tray and row icons with 16-pixel images, the
// row bitmap of two images, the tray and list menus, the list's keys and the countdown dialog.
TEST(SchedulerProcess, ResourcesInTheLibrary)
{
    // Loaded as a data file, the library gives its resources without its start-up code being run.
    HMODULE dll = LoadLibraryExA(qvtest::BinaryPathWindows("Halvik.dll").c_str(), nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(nullptr, dll);
    for (int id : {106, 139, 137, 142, 143, 144}) {
        HICON icon = (HICON)LoadImageA(dll, MAKEINTRESOURCEA(id), IMAGE_ICON, 16, 16, 0);
        ASSERT_NE(nullptr, icon) << id;
        ICONINFO info = {};
        // GetIconInfo hands out new copies of both bitmaps, so the caller deletes them as well as
        // the icon itself.
        ASSERT_TRUE(GetIconInfo(icon, &info));
        BITMAP bm = {};
        GetObjectA(info.hbmColor, sizeof bm, &bm);
        EXPECT_EQ(16, bm.bmWidth) << id;
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        DestroyIcon(icon);
    }
    HBITMAP rows = LoadBitmapA(dll, MAKEINTRESOURCEA(108));
    ASSERT_NE(nullptr, rows);
    BITMAP bm = {};
    GetObjectA(rows, sizeof bm, &bm);
    // Two images of 16 pixels side by side make a bitmap 32 wide and 16 high.
    EXPECT_EQ(32, bm.bmWidth);
    EXPECT_EQ(16, bm.bmHeight);
    DeleteObject(rows);

    // Menu 115: the command ids of each sub-menu in order (0 a separator, -1 a pop-up).
    HMENU menu = LoadMenuA(dll, MAKEINTRESOURCEA(115));
    ASSERT_NE(nullptr, menu);
    ASSERT_EQ(8, GetMenuItemCount(menu));
    // Turns one menu into a list of numbers, so that order, separators and pop-ups are compared in
    // one go. A separator has the id 0, and a pop-up has no command id and is entered as -1.
    auto ids = [](HMENU m) {
        std::vector<int> out;
        for (int i = 0; i < GetMenuItemCount(m); ++i)
            out.push_back(GetSubMenu(m, i) ? -1 : (int)GetMenuItemID(m, i));
        return out;
    };
    EXPECT_EQ((std::vector<int>{1020, 1019, 0, 1018}), ids(GetSubMenu(menu, 0)));
    EXPECT_EQ((std::vector<int>{-1, 40005, 0, 40003, 0, 40001, 40002, 0, 40009, 40004}),
              ids(GetSubMenu(menu, 1)));
    EXPECT_EQ((std::vector<int>{40007, 0, 40008}), ids(GetSubMenu(GetSubMenu(menu, 1), 0)));
    EXPECT_EQ((std::vector<int>{40010, 0, 40004}), ids(GetSubMenu(menu, 2)));
    EXPECT_EQ(40023, (int)GetMenuItemID(GetSubMenu(menu, 3), 0));
    EXPECT_EQ(40046, (int)GetMenuItemID(GetSubMenu(menu, 4), 11));
    // The first entry is out of sequence: 40022 comes first, then the ids run from 40011 at
    // position 1 to 40021 at position 11.
    const std::vector<int> minutes = ids(GetSubMenu(menu, 5));
    ASSERT_EQ(12u, minutes.size());
    EXPECT_EQ(40022, minutes[0]);
    EXPECT_EQ(40011, minutes[1]);
    EXPECT_EQ(40021, minutes[11]);
    EXPECT_EQ((std::vector<int>{40047, 40048, 40049, 40050}), ids(GetSubMenu(menu, 6)));
    EXPECT_EQ((std::vector<int>{40006, 40051}), ids(GetSubMenu(menu, 7)));
    wchar_t text[64] = {};
    // The text is read as UTF-16, so the comparison does not depend on the code page the test runs
    // under.
    GetMenuStringW(GetSubMenu(menu, 1), 40004, text, 64, MF_BYCOMMAND);
    EXPECT_STREQ(L"アプリケーションの終了(&X)", text);
    DestroyMenu(menu);

    // Accelerators 109: Insert, Delete, Enter, F5 and Esc to the list's commands.
    HACCEL keys = LoadAcceleratorsA(dll, MAKEINTRESOURCEA(109));
    ASSERT_NE(nullptr, keys);
    // Room for eight, so that a key too many would show in the count of five and not be cut off.
    ACCEL table[8] = {};
    ASSERT_EQ(5, CopyAcceleratorTableA(keys, table, 8));
    const std::pair<WORD, WORD> expected[] = {
        {VK_INSERT, 1018}, {VK_DELETE, 1019}, {VK_RETURN, 1020}, {VK_F5, 1021}, {VK_ESCAPE, 1041}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(expected[i].first, table[i].key) << i;
        EXPECT_EQ(expected[i].second, table[i].cmd) << i;
        // Without FVIRTKEY the key number would be taken as a character code, and Insert or F5
        // would never match.
        EXPECT_TRUE(table[i].fVirt & FVIRTKEY) << i;
    }
    DestroyAcceleratorTable(keys);
    EXPECT_NE(nullptr, FindResourceA(dll, MAKEINTRESOURCEA(138), (LPCSTR)RT_DIALOG));
    FreeLibrary(dll);
}

}  // namespace
