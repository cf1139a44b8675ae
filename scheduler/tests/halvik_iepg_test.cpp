// iEPG files as guide sites hand them out (Shift_JIS, CR LF, header lines, an empty line, the
// programme text), the packed extension, the association and opening a file through the shell
// and through Wine's start.exe.
#include <gtest/gtest.h>
#include <shellapi.h>
#include <commctrl.h>
#include <prsht.h>
#include "TestKit.h"
#include "iepg.h"

using namespace halvik;

namespace {

// A guide site's file: station "ＮＨＫ総合", title "ニュース/天気", text "本日のニュース".
const char kPublicFile[] = "Content-type: application/x-tv-program-info; charset=shift_jis\r\n"
                           "version: 1\r\n"
                           "station: \x82\x6d\x82\x67\x82\x6a\x91\x8d\x8d\x87\r\n"
                           "year: 2026\r\n"
                           "month: 12\r\n"
                           "date: 18\r\n"
                           "start: 23:30\r\n"
                           "end: 24:30\r\n"
                           "program-title: \x83\x6a\x83\x85\x81\x5b\x83\x58/\x93\x56\x8b\x43\r\n"
                           "program-subtitle: \r\n"
                           "\r\n"
                           "\x96\x7b\x93\xfa\x82\xcc\x83\x6a\x83\x85\x81\x5b\x83\x58\r\n";

std::string Write(const char *name, const std::string &text)
{
    std::string path = qvtest::OutputPathWindows(name);
    qvtest::MakeDirs(qvtest::OutputDir());
    EXPECT_TRUE(qvtest::WriteFileText(path, text));
    return path;
}

TEST(Iepg, PublicLayoutReads)
{
    CIepgFile f;
    ASSERT_TRUE(f.Load(Write("public.tvpi", kPublicFile).c_str()));
    EXPECT_EQ("\x82\x6d\x82\x67\x82\x6a\x91\x8d\x8d\x87", f.GetStation());
    EXPECT_EQ("2026", f.GetYear());
    EXPECT_EQ("12", f.GetMonth());
    EXPECT_EQ("18", f.GetDate());
    EXPECT_EQ("23", f.GetStartHour());
    EXPECT_EQ("30", f.GetStartMinute());
    EXPECT_EQ("24", f.GetEndHour());
    EXPECT_EQ(60, f.GetLength());
    // The slash becomes the full-width solidus (0x81 0x5E in code page 932).
    EXPECT_EQ("\x83\x6a\x83\x85\x81\x5b\x83\x58\x81\x5e\x93\x56\x8b\x43", f.GetTitle());
    EXPECT_EQ("", f.GetSubtitle());
    EXPECT_EQ("\x96\x7b\x93\xfa\x82\xcc\x83\x6a\x83\x85\x81\x5b\x83\x58\r\n", f.GetBody());
}

TEST(Iepg, HeaderAndTimes)
{
    struct Case {
        const char *text;
        bool loads;
        const char *hour;
        const char *minute;
        int length;  // -1: within one day
    } cases[] = {
        {"CONTENT-TYPE: APPLICATION/X-TV-PROGRAM-INFO\r\nstart:23:30\r\nend: 00:30\r\n", true, "23",
         "30", 60},
        {"Content-type: application/x-tv-program-info\nstart: 23\nend: 23\n", true, "23", "0", 0},
        // Hours of 24 and more: a start a day after an early end is taken within one day.
        {"Content-type: application/x-tv-program-info\r\nstart: 30:00\r\nend: 0:00\r\n", true,
         "30", "00", 18 * 60},
        // No leading digits read as 0; a number past five digits stays bounded.
        {"Content-type: application/x-tv-program-info\r\nstart: -5:-10\r\nend: 1:00\r\n", true,
         "-5", "-10", 60},
        {"Content-type: application/x-tv-program-info\r\nstart: 99999999999:00\r\nend: 1:00\r\n",
         true, "99999999999", "00", -1},
        {"\r\nContent-type: application/x-tv-program-info\r\n", false, "", "", 0},
        {"Content-type: text/plain\r\n", false, "", "", 0},
    };
    int n = 0;
    for (const auto &c : cases) {
        CIepgFile f;
        EXPECT_EQ(c.loads,
                  f.Load(Write(("h" + std::to_string(n++) + ".tvpi").c_str(), c.text).c_str()))
            << c.text;
        if (!c.loads) continue;
        EXPECT_EQ(c.hour, f.GetStartHour());
        EXPECT_EQ(c.minute, f.GetStartMinute());
        if (c.length >= 0) {
            EXPECT_EQ(c.length, f.GetLength()) << c.text;
        } else {
            EXPECT_GE(f.GetLength(), 0) << c.text;
            EXPECT_LT(f.GetLength(), 24 * 60) << c.text;
        }
    }
    EXPECT_EQ(12, CIepgFile::NumberOf(" 12abc"));
    EXPECT_EQ(0, CIepgFile::NumberOf("-3"));
    EXPECT_EQ(99999, CIepgFile::NumberOf("123456789012"));
}

TEST(Iepg, KeysMatchOnlyAtLineStarts)
{
    CIepgFile f;
    ASSERT_TRUE(
        f.Load(Write("keys.tvpi",
                     "Content-type: application/x-tv-program-info\r\nsubstation: fake\r\n"
                     "program-title: a start: 01:00 inside\r\nstation: real\r\nstart: 21:00\r\n\r\n"
                     "station: in the body\r\n")
                   .c_str()));
    EXPECT_EQ("real", f.GetStation());
    EXPECT_EQ("21", f.GetStartHour());
    EXPECT_EQ("", f.GetEnd());
    CIepgFile empty;
    EXPECT_EQ("", empty.GetValue("station:"));
    EXPECT_EQ("", empty.GetBody());
}

// Titles longer than the 512 the conversion holds are cut at a character's end and keep no
// separator, whatever their length: a title becomes a file name.
TEST(Iepg, LongTitlesAreCutAndKeepNoSeparator)
{
    const std::string kana = "\x83\x5c";  // "ソ": its trail byte is a backslash's
    struct Case {
        const char *what;
        std::string title;
        size_t bytes;
    } cases[] = {
        {"600 single-byte characters", std::string(300, 'a') + "/..\\" + std::string(296, 'b'),
         512},
        {"300 double-byte characters and separators", [&] {
             std::string t;
             for (int i = 0; i < 150; ++i) t += kana + "/";
             for (int i = 0; i < 150; ++i) t += kana;
             return t;
         }(), 512},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CIepgFile f;
        ASSERT_TRUE(f.Load(Write("long.tvpi", "Content-type: application/x-tv-program-info\r\n"
                                              "program-title: " + c.title + "\r\n\r\n")
                               .c_str()));
        const std::string title = f.GetTitle();
        EXPECT_LE(title.size(), c.bytes);
        EXPECT_GE(title.size(), c.bytes - 1);
        wchar_t wide[1024] = {};
        const int n = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, title.c_str(),
                                          (int)title.size(), wide, 1024);
        ASSERT_GT(n, 0) << "whole characters only";
        for (int i = 0; i < n; ++i) {
            EXPECT_NE(L'/', wide[i]) << i;
            EXPECT_NE(L'\\', wide[i]) << i;
        }
    }
}

// The programme's output name keeps the folder of the default name, whose "予" (0x97 0x5C) holds
// a backslash byte.
TEST(Iepg, OutputNameKeepsTheFolderWhole)
{
    const std::string title = "\x83\x6a\x83\x85\x81\x5b\x83\x58";  // ニュース
    struct Case {
        const char *current, *expected;
    } cases[] = {
        {"C:\\Capture\\KOV \x98\x5e\x89\xe6\x97\x5c\x96\xf1 (3).m2p", "C:\\Capture\\"},
        {"C:\\\x97\x5c\x96\xf1\\KOV.m2p", "C:\\\x97\x5c\x96\xf1\\"},  // a folder named 予約
        {"C:\\a.m2p", "C:\\"},
        {"\\\\server\\share\\KOV \x97\x5c.m2p", "\\\\server\\share\\"},
        {"KOV \x97\x5c.m2p", ""},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(std::string(c.expected) + title + ".m2p", IepgOutputName(c.current, title))
            << c.current;
}

TEST(Iepg, PackedExtensions)
{
    EXPECT_EQ(0x74767069u, PackExtension("tvpi"));
    EXPECT_EQ(0x74767069u, PackExtension(".tvpi"));
    EXPECT_EQ(0x74760000u, PackExtension(".tv"));
    EXPECT_EQ(".tv", UnpackExtension(0x74760000u));
    EXPECT_EQ(".tvpi", UnpackExtension(PackExtension("tvpi")));
}

TEST(Iepg, AssociationKeepsAndGivesBackTheFormerType)
{
    const uint32_t ext = PackExtension("qvtp");
    RegDeleteKeyA(HKEY_CLASSES_ROOT, ".qvtp");
    EXPECT_EQ(-1, IsIepgAssociated(ext));
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CLASSES_ROOT, ".qvtp", 0, nullptr, 0,
                                             KEY_ALL_ACCESS, nullptr, &key, nullptr));
    RegSetValueExA(key, nullptr, 0, REG_SZ, (const BYTE *)"Other.File", 11);
    RegCloseKey(key);
    EXPECT_EQ(0, IsIepgAssociated(ext));
    ASSERT_TRUE(SetIepgAssociation(ext, "C:\\Program Files\\Quorvex\\Halvor.exe"));
    EXPECT_EQ(1, IsIepgAssociated(ext));
    char text[MAX_PATH] = {};
    LONG size = sizeof text;
    RegQueryValueA(HKEY_CLASSES_ROOT, "Quorvex.IEPGFile\\shell\\open\\command", text, &size);
    EXPECT_STREQ("\"C:\\Program Files\\Quorvex\\Halvor.exe\" \"%1\"", text);
    ASSERT_TRUE(RestoreIepgAssociation(ext));
    EXPECT_EQ(0, IsIepgAssociated(ext));
    size = sizeof text;
    RegQueryValueA(HKEY_CLASSES_ROOT, ".qvtp", text, &size);
    EXPECT_STREQ("Other.File", text);
    RegOpenKeyExA(HKEY_CLASSES_ROOT, ".qvtp", 0, KEY_READ, &key);
    EXPECT_NE(ERROR_SUCCESS,
              RegQueryValueExA(key, "HALYARD.bak", nullptr, nullptr, nullptr, nullptr));
    RegCloseKey(key);
    RegDeleteKeyA(HKEY_CLASSES_ROOT, ".qvtp");
    EXPECT_FALSE(RestoreIepgAssociation(ext));
}

// Opens the file as the shell does (ShellExecuteEx) or as a user does from Wine's console
// (start.exe with the file); the process handle of the opener when there is one.
HANDLE OpenThroughTheShell(const std::string &file, bool throughStart)
{
    if (!throughStart) {
        SHELLEXECUTEINFOA sei = {};
        sei.cbSize = sizeof sei;
        sei.fMask = SEE_MASK_NOCLOSEPROCESS;
        sei.lpFile = file.c_str();
        sei.nShow = SW_SHOWNORMAL;
        EXPECT_TRUE(ShellExecuteExA(&sei));
        return sei.hProcess;
    }
    char windows[MAX_PATH];
    GetWindowsDirectoryA(windows, sizeof windows);
    std::string command = std::string("\"") + windows + "\\command\\start.exe\" " + file;
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    EXPECT_TRUE(CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &si, &pi))
        << command;
    if (pi.hThread) CloseHandle(pi.hThread);
    return pi.hProcess;
}

TEST(Iepg, OpeningAFileReachesTheLauncherWithItsPath)
{
    // A folder with a blank: the association's quoting keeps the program path whole.
    const std::string app = qvtest::FreshDirWindows("app dir");
    for (const char *f : {"Halvik.dll", "Halvor.exe"})
        ASSERT_TRUE(CopyFileA(qvtest::BinaryPathWindows(f).c_str(), (app + f).c_str(), FALSE)) << f;
    qvtest::ScopedEnv tmp("TMP", app.c_str());
    qvtest::ScopedEnv temp("TEMP", app.c_str());
    // The viewer's channel table beside the scheduler names the file's station as channel 3.
    ASSERT_TRUE(qvtest::WriteFileText(app + "Channel.ini",
                                      "[3]\r\nName=\x82\x6d\x82\x67\x82\x6a\x91\x8d\x8d\x87\r\n"));
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\HALYARD", 0,
                                             nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
    char oldPath[MAX_PATH] = {};
    DWORD oldSize = sizeof oldPath;
    const bool hadPath =
        RegQueryValueExA(key, "Path", nullptr, nullptr, (BYTE *)oldPath, &oldSize) == ERROR_SUCCESS;
    RegSetValueExA(key, "Path", 0, REG_SZ, (const BYTE *)app.c_str(), (DWORD)app.size() + 1);
    // Through the shell: a file with a blank in its name under an extension of the test's own;
    // through start.exe: a guide site's ".tvpi" file (its former type given back afterwards).
    struct Case {
        const char *what, *extension, *name;
        bool throughStart;
    } cases[] = {{"ShellExecuteEx", "qvtq", "guide programme.qvtq", false},
                 {"start.exe", "tvpi", "guide.tvpi", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t ext = PackExtension(c.extension);
        const std::string dotted = std::string(".") + c.extension;
        const bool existed = IsIepgAssociated(ext) >= 0;
        ASSERT_TRUE(SetIepgAssociation(ext, app + "Halvor.exe"));
        // The association as the shell reads it from HKEY_CLASSES_ROOT.
        char type[64] = {}, command[MAX_PATH] = {};
        LONG size = sizeof type;
        RegQueryValueA(HKEY_CLASSES_ROOT, dotted.c_str(), type, &size);
        EXPECT_STREQ("Quorvex.IEPGFile", type);
        size = sizeof command;
        RegQueryValueA(HKEY_CLASSES_ROOT, "Quorvex.IEPGFile\\shell\\open\\command", command, &size);
        EXPECT_EQ("\"" + app + "Halvor.exe\" \"%1\"", std::string(command));
        // start.exe takes the path unquoted: the file lies in a folder without blanks.
        const std::string file =
            c.throughStart ? qvtest::OutputPathWindows(c.name) : app + c.name;
        qvtest::MakeDirs(qvtest::OutputDir());
        ASSERT_TRUE(qvtest::WriteFileText(file, kPublicFile));
        DeleteFileA((app + "HALYARD.log").c_str());
        HANDLE opener = OpenThroughTheShell(file, c.throughStart);
        EXPECT_TRUE(qvtest::WaitUntil(
            [&] {
                return qvtest::ReadFileText(app + "HALYARD.log").find(" iEPG file: " + file) !=
                       std::string::npos;
            },
            20000, 100))
            << qvtest::ReadFileText(app + "HALYARD.log");
        // The scheduler started for the file opens the add sheet with the programme's title and
        // the station's channel; cancelled, the scheduler stays resident and is ended.
        HWND sheet = nullptr;
        EXPECT_TRUE(qvtest::WaitUntil(
            [&] { return (sheet = FindWindowW(L"#32770", L"iEPG番組予約")) != nullptr; }, 20000, 100));
        if (sheet) {
            // The wizard opens on the programme's page; its details button leads to the date
            // and time page with the programme's date, start and length.
            HWND page = (HWND)SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0);
            char title[64] = {}, channel[64] = {};
            GetDlgItemTextA(page, 1054, title, sizeof title);
            EXPECT_STREQ("\x83\x6a\x83\x85\x81\x5b\x83\x58\x81\x5e\x93\x56\x8b\x43", title);  // ニュース／天気
            if (!c.throughStart) {
                EXPECT_TRUE(qvtest::Screenshot(qvtest::OutputPathWindows("iepg_add_sheet.png")));
            }
            SendMessageW(page, WM_COMMAND, MAKEWPARAM(1059, BN_CLICKED), (LPARAM)GetDlgItem(page, 1059));
            EXPECT_TRUE(qvtest::WaitUntil(
                [&] {
                    page = (HWND)SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0);
                    return page && GetDlgItem(page, 1003);
                },
                10000, 50));
            // The pickers' texts (the sheet is in the launcher's process).
            wchar_t date[64] = {}, start[16] = {}, length[16] = {};
            GetDlgItemTextW(page, 1003, date, 64);
            GetDlgItemTextW(page, 1004, start, 16);
            GetDlgItemTextW(page, 1006, length, 16);
            EXPECT_EQ(std::wstring(L"2026年12月18日 (金曜日)"), date);
            EXPECT_EQ(std::wstring(L"23:30"), start);
            EXPECT_EQ(std::wstring(L"01:00"), length);
            SendMessageW(sheet, PSM_SETCURSEL, 2, 0);
            page = (HWND)SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0);
            GetDlgItemTextA(page, 1036, title, sizeof title);
            GetDlgItemTextA(page, 1038, channel, sizeof channel);
            EXPECT_STREQ("\x83\x6a\x83\x85\x81\x5b\x83\x58\x81\x5e\x93\x56\x8b\x43", title);
            EXPECT_STREQ("[3] \x82\x6d\x82\x67\x82\x6a\x91\x8d\x8d\x87", channel);
            SendMessageW(sheet, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
        }
        HWND scheduler = nullptr;
        EXPECT_TRUE(qvtest::WaitUntil(
            [&] {
                return (scheduler = FindWindowA("Halyard_ScheduleWindowClass", nullptr)) != nullptr;
            },
            10000, 100));
        if (scheduler) {
            PostMessageA(scheduler, WM_COMMAND, 40004, 0);
            EXPECT_TRUE(qvtest::WaitUntil(
                [] { return FindWindowA("Halyard_ScheduleWindowClass", nullptr) == nullptr; },
                20000, 100));
        }
        if (opener) {
            EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(opener, 20000));
            CloseHandle(opener);
        }
        RestoreIepgAssociation(ext);
        if (!existed) RegDeleteKeyA(HKEY_CLASSES_ROOT, dotted.c_str());
    }
    if (hadPath)
        RegSetValueExA(key, "Path", 0, REG_SZ, (const BYTE *)oldPath, (DWORD)strlen(oldPath) + 1);
    else
        RegDeleteValueA(key, "Path");
    RegCloseKey(key);
}

TEST(Iepg, GuideSiteStore)
{
    std::string address = "unchanged";
    HKEY key;
    RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Quorvex\\KOV7200\\GRENLO", 0, nullptr, 0,
                    KEY_ALL_ACCESS, nullptr, &key, nullptr);
    RegDeleteKeyA(key, "TvSite");
    RegCloseKey(key);
    EXPECT_EQ(0u, ReadGuideSite(&address));
    EXPECT_EQ("unchanged", address);
    ASSERT_TRUE(WriteGuideSite("http://guide.example/", PackExtension("tvpi")));
    EXPECT_EQ(0x74767069u, ReadGuideSite(&address));
    EXPECT_EQ("http://guide.example/", address);
}

// A key with its subkeys (one level, as the site lists have).
void DeleteKeyTree(HKEY root, const char *path)
{
    HKEY key;
    if (RegOpenKeyExA(root, path, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
    char name[256];
    while (RegEnumKeyA(key, 0, name, sizeof name) == ERROR_SUCCESS)
        if (RegDeleteKeyA(key, name) != ERROR_SUCCESS) break;
    RegCloseKey(key);
    RegDeleteKeyA(root, path);
}

// The known guide sites: the user's list, else the machine's; sites without an address are left
// out; each entry carries its packed extension.
TEST(Iepg, GuideSiteListFromTheUserOrTheMachine)
{
    const char kList[] = "Software\\Quorvex\\KOV7200\\GRENLO\\TvSiteList";
    auto site = [&](HKEY root, const char *name, const char *address, const char *ext) {
        HKEY k;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(root, (std::string(kList) + "\\" + name).c_str(), 0,
                                                 nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr));
        RegSetValueExA(k, nullptr, 0, REG_SZ, (const BYTE *)address, (DWORD)strlen(address) + 1);
        RegSetValueExA(k, "ext", 0, REG_SZ, (const BYTE *)ext, (DWORD)strlen(ext) + 1);
        RegCloseKey(k);
    };
    DeleteKeyTree(HKEY_CURRENT_USER, kList);
    DeleteKeyTree(HKEY_LOCAL_MACHINE, kList);
    HWND combo = CreateWindowExA(0, "COMBOBOX", "", WS_POPUP | CBS_DROPDOWNLIST, 0, 0, 100, 100,
                                 nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, combo);
    EXPECT_FALSE(FillGuideSiteList(combo));
    site(HKEY_LOCAL_MACHINE, "a", "http://machine.example/", ".tvpi");
    site(HKEY_LOCAL_MACHINE, "b", "", "tv");
    ASSERT_TRUE(FillGuideSiteList(combo));
    ASSERT_EQ(1, (int)SendMessageA(combo, CB_GETCOUNT, 0, 0));
    char text[64] = {};
    SendMessageA(combo, CB_GETLBTEXT, 0, (LPARAM)text);
    EXPECT_STREQ("http://machine.example/", text);
    EXPECT_EQ(0x74767069, (int)SendMessageA(combo, CB_GETITEMDATA, 0, 0));
    SendMessageA(combo, CB_RESETCONTENT, 0, 0);
    site(HKEY_CURRENT_USER, "x", "http://user.example/", "tv");
    ASSERT_TRUE(FillGuideSiteList(combo));
    ASSERT_EQ(1, (int)SendMessageA(combo, CB_GETCOUNT, 0, 0));
    SendMessageA(combo, CB_GETLBTEXT, 0, (LPARAM)text);
    EXPECT_STREQ("http://user.example/", text);
    EXPECT_EQ(0x74760000, (int)SendMessageA(combo, CB_GETITEMDATA, 0, 0));
    DestroyWindow(combo);
    DeleteKeyTree(HKEY_CURRENT_USER, kList);
    DeleteKeyTree(HKEY_LOCAL_MACHINE, kList);
}

}  // namespace
