// The kit's runner, paths and folders: the pieces every other test leans on.
#include "TestKit.h"
#include <gtest/gtest.h>
#include <cstdlib>
#ifdef _WIN32
#include <windows.h>
#endif

using namespace qvtest;

// The native build keeps one form for both directions, so only the Windows build shows a real
// conversion; the space in the folder name must come through unquoted.
TEST(Paths, UnixAndWindowsFormsRoundTrip)
{
    const std::string unixPath = "/work/some dir/file.mpg";
    const std::string win = UnixToWindowsPath(unixPath);
#ifdef _WIN32
    EXPECT_EQ("Z:\\work\\some dir\\file.mpg", win);
    // A lower-case drive letter is accepted too, although UnixToWindowsPath writes it in upper
    // case.
    EXPECT_EQ("/tmp/x", WindowsToUnixPath("z:\\tmp\\x"));
#else
    EXPECT_EQ(unixPath, win);
#endif
    EXPECT_EQ(unixPath, WindowsToUnixPath(win));
    // A single-quoted shell string cannot hold a quote, so each one closes the string, adds an
    // escaped quote and reopens it: it's becomes 'it'\''s'.
    EXPECT_EQ("'it'\\''s'", ShellQuote("it's"));
}

TEST(Folders, OutputLiesOutsideTheBinaryFolderAndFreshDirStartsEmpty)
{
    const std::string out = OutputDir();
    // Callers append file names straight to this text, so the final separator is part of the
    // contract.
    ASSERT_EQ('/', out.back());
    const char *configured = std::getenv("QV_TEST_OUT");  // set by qv_add_test
    if (configured)
        EXPECT_EQ(std::string(configured) + "/", out);
    else
        EXPECT_NE(std::string::npos, out.find("/test-out/testkit_test/")) << out;
    // Both sides are in Windows form; comparing the Unix form would never match and the check
    // would prove nothing.
    EXPECT_EQ(std::string::npos, UnixToWindowsPath(out).find(BinaryDirWindows())) << out;

    // The first call only provides a folder to fill. The second call, below, is the one under
    // test: it must return the same path and remove a file at the top as well as a nested tree.
    std::string dir = FreshDirWindows("fresh");
    ASSERT_TRUE(MakeDirs(dir + "sub\\deeper"));
    ASSERT_TRUE(WriteFileText(dir + "sub\\deeper\\a.txt", "a"));
    ASSERT_TRUE(WriteFileText(dir + "b.txt", "b"));
    EXPECT_EQ("b", ReadFileText(dir + "b.txt"));
    EXPECT_EQ(dir, FreshDirWindows("fresh"));
    EXPECT_FALSE(FileExists(dir + "b.txt"));
    // FileExists also answers true for a folder, as the next check shows, so false here means that
    // the subfolder itself is gone and not just its contents.
    EXPECT_FALSE(FileExists(dir + "sub"));
    EXPECT_TRUE(FileExists(dir));
}

TEST(HostCommand, OutputErrorStatusAndQuotesComeBack)
{
    // The shell's printf repeats its format for each argument, so 42 and the quoted 'a b' give
    // "42|a b|". This shows that double quotes, single quotes, $ and the space all reach the shell
    // intact. A non-zero exit still counts as finished, but not as Ok.
    CommandResult r = RunHostCommand("printf '%s|' \"$((6*7))\" 'a b'; echo oops >&2; exit 3");
    EXPECT_TRUE(r.started);
    EXPECT_TRUE(r.finished);
    EXPECT_EQ(3, r.status);
    EXPECT_FALSE(r.Ok());
    EXPECT_EQ("42|a b|", r.out);
    EXPECT_EQ("oops\n", r.err);
    EXPECT_TRUE(RunHostCommand("true").Ok());
}

TEST(HostCommand, ACommandPastItsBoundIsEndedAndReported)
{
    // The bound of one second falls inside the sleep. What was printed before it must be kept, and
    // the exact comparison of out also shows that "late" was never printed.
    CommandResult r = RunHostCommand("echo started; sleep 30; echo late", 1000);
    EXPECT_TRUE(r.started);
    EXPECT_FALSE(r.finished);
    EXPECT_EQ("started\n", r.out);
    EXPECT_NE(std::string::npos, r.Text().find("did not finish")) << r.Text();
}

TEST(HostCommand, FfprobeReadsWhatFfmpegMade)
{
    // FreshDir gives the Unix form, which ffmpeg and ffprobe need; the tone is one second of mono
    // sound at 8000 Hz, the two values read back below.
    const std::string file = FreshDir("media") + "tone.wav";
    ASSERT_TRUE(Ffmpeg("-v error -f lavfi -i sine=frequency=500:sample_rate=8000:duration=1 " +
                       ShellQuote(file))
                    .Ok());
    const std::string entries = ProbeEntries(file, "stream=sample_rate,channels");
    EXPECT_EQ("8000", FieldOf(entries, "sample_rate")) << entries;
    EXPECT_EQ("1", FieldOf(entries, "channels")) << entries;
    EXPECT_EQ("8000,1", ProbeCsv(file, "-show_entries stream=sample_rate,channels"));
    EXPECT_EQ("", FieldOf(entries, "missing"));
}

TEST(Environment, ScopedSettingsReachChildrenAndAreRestored)
{
    // ${NAME-unset} without a colon prints "unset" only when the variable is absent, so a removed
    // variable can be told from an empty one.
    const std::string echo = "echo \"${QV_TESTKIT_PROBE-unset}|${KOV72_SIMULATOR-unset}\"";
    // Either variable may already be set by whoever runs the tests, so the end state is compared
    // with this text rather than with a fixed one.
    const std::string before = RunHostCommand(echo).out;
    {
        ScopedEnv outer("QV_TESTKIT_PROBE", "outer");
        {
            ScopedEnv inner("QV_TESTKIT_PROBE", "inner");
            SimulatedCardEnv card("speed=4");
            EXPECT_EQ("inner|speed=4\n", RunHostCommand(echo).out);
        }
        // Only the start is compared: the second field is back to its value from outside the test,
        // which is not known here.
        EXPECT_EQ(0u, RunHostCommand(echo).out.find("outer|"));
    }
    EXPECT_EQ(before, RunHostCommand(echo).out);
}

TEST(Waiting, WaitUntilReturnsOnceTheConditionHoldsAndGivesUpAtItsBound)
{
    int polls = 0;
    // The condition holds on the third call alone; a fourth call would make it false again. The
    // count of 3 therefore shows that polling stops at the first true answer.
    EXPECT_TRUE(WaitUntil([&] { return ++polls == 3; }, 5000, 1));
    EXPECT_EQ(3, polls);
    EXPECT_FALSE(WaitUntil([] { return false; }, 30, 5));
}

#ifdef _WIN32
// Run by ProgramsPastTheirBoundAreEnded: a program that does not end by itself.
TEST(Program, DISABLED_NeverEnds)
{
    // Nothing sets this event, so the wait lasts its full 60 seconds; that limit lets the process
    // end by itself should nobody terminate it.
    HANDLE never = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    WaitForSingleObject(never, 60000);
    CloseHandle(never);
}

TEST(Program, ExitCodesComeBackAndProgramsPastTheirBoundAreEnded)
{
    ProgramResult r = RunProgram("cmd.exe /c exit 7", 30000);
    EXPECT_TRUE(r.started);
    EXPECT_TRUE(r.ended);
    EXPECT_EQ(7u, r.exitCode);

    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    // The unsigned difference of two tick counts stays right even when the counter wraps. Its
    // limit of 20 seconds lies well below the child's 60, so passing means the child was ended
    // early and not waited out.
    const DWORD t0 = GetTickCount();
    // The program starts itself as the child. The path is quoted in case it holds spaces, and the
    // first flag is needed because gtest skips tests whose names begin with DISABLED_.
    r = RunProgram(
        std::string("\"") + self +
            "\" --gtest_also_run_disabled_tests --gtest_filter=Program.DISABLED_NeverEnds",
        1500);
    EXPECT_TRUE(r.started);
    EXPECT_FALSE(r.ended);
    EXPECT_LT(GetTickCount() - t0, 20000u);

    EXPECT_FALSE(RunProgram("no_such_program_here.exe", 1000).started);
}

TEST(Program, TestProgramsLieApartFromTheDeliverablesWhichStayReachable)
{
    EXPECT_NE(TestDirWindows(), BinaryDirWindows());
    EXPECT_TRUE(FileExists(TestPathWindows("testkit_test.exe")));
    EXPECT_FALSE(FileExists(BinaryPathWindows("testkit_test.exe")));
    // bin/ is on PATH for the tests, and off it inside a ScopedBinOffPath.
    char found[MAX_PATH];
    // With a null path, SearchPathA looks in the program's own folder and the current folder as
    // well as on PATH; it returns 0 when nothing is found.
    const bool onPath = SearchPathA(nullptr, "Zorbin.dll", nullptr, MAX_PATH, found, nullptr) > 0;
    EXPECT_TRUE(onPath);
    {
        ScopedBinOffPath alone;
        // Finding nothing here also shows that the DLL lies neither beside the test program nor in
        // the current folder, so the hit above came through PATH.
        EXPECT_EQ(0u, SearchPathA(nullptr, "Zorbin.dll", nullptr, MAX_PATH, found, nullptr));
    }
    EXPECT_EQ(onPath, SearchPathA(nullptr, "Zorbin.dll", nullptr, MAX_PATH, found, nullptr) > 0);
}

TEST(Registry, ScopedTextComesBackOrGoesAway)
{
    const std::string key = "Software\\QvTestKit";
    // A missing key and a missing value both read as "<absent>", which keeps them apart from a
    // value that is present but empty.
    auto read = [&](const char *name) {
        HKEY h;
        std::string text = "<absent>";
        if (RegOpenKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS)
            return text;
        char value[64] = {};
        // One byte is held back, so the zeroed buffer still ends the text when the stored value
        // has no terminator.
        DWORD size = sizeof value - 1;
        if (RegQueryValueExA(h, name, nullptr, nullptr, reinterpret_cast<BYTE *>(value), &size) ==
            ERROR_SUCCESS)
            text = value;
        RegCloseKey(h);
        return text;
    };
    // Kept has an earlier value and Fresh has none, so the two scoped objects cover both ways of
    // restoring: writing the old text back and deleting the value.
    ASSERT_TRUE(SetRegistryText(HKEY_CURRENT_USER, key, "Kept", "before"));
    {
        ScopedRegistryText kept(HKEY_CURRENT_USER, key, "Kept", "during");
        ScopedRegistryText fresh(HKEY_CURRENT_USER, key, "Fresh", "new");
        EXPECT_EQ("during", read("Kept"));
        EXPECT_EQ("new", read("Fresh"));
    }
    EXPECT_EQ("before", read("Kept"));
    EXPECT_EQ("<absent>", read("Fresh"));
    RegDeleteKeyA(HKEY_CURRENT_USER, key.c_str());
}

TEST(Program, StartedInItsFolderAndEventsSeenFromOutside)
{
    const std::string dir = FreshDirWindows("started");
    // The redirection uses a relative name, so where.txt lands in dir only if the program really
    // started there.
    HANDLE p = StartProgram("cmd.exe /c echo here>where.txt", dir);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(p, 30000));
    CloseHandle(p);
    EXPECT_TRUE(FileExists(dir + "where.txt"));
    EXPECT_EQ(nullptr, StartProgram("no_such_program_here.exe"));

    EXPECT_FALSE(EventSignalled("QvTestKitEvent"));
    // The event is manual-reset, so a successful wait does not clear it. The three states are
    // checked in turn: no such event, present but not set, and set.
    HANDLE e = CreateEventA(nullptr, TRUE, FALSE, "QvTestKitEvent");
    EXPECT_FALSE(EventSignalled("QvTestKitEvent"));
    SetEvent(e);
    EXPECT_TRUE(EventSignalled("QvTestKitEvent"));
    EXPECT_TRUE(EventSignalled("QvTestKitEvent"));  // left set
    CloseHandle(e);
}

namespace {
UINT FirstProcSaw, SecondProcSaw;
LRESULT CALLBACK FirstProc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    // Messages below WM_APP, such as those sent while a window is created, are left out so that
    // they cannot overwrite the value the test looks for.
    if (m >= WM_APP) FirstProcSaw = m;
    return DefWindowProcA(w, m, wp, lp);
}
LRESULT CALLBACK SecondProc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    if (m >= WM_APP) SecondProcSaw = m;
    return DefWindowProcA(w, m, wp, lp);
}
}  // namespace

// Rows are stored from the bottom and padded to four bytes; colours land as blue, green, red
// and read back as they were given.
TEST(Dib24, BottomUpPaddedRows)
{
    // Three pixels take 9 bytes, padded to 12, so the two rows fill 24 bytes. Only the top left
    // pixel differs, which makes its place in the data easy to find.
    std::vector<unsigned char> dib =
        MakeDib24(3, 2, [](int x, int y) { return DWORD(y == 0 && x == 0 ? 0x112233 : 0x0000FF); });
    const auto *h = reinterpret_cast<const BITMAPINFOHEADER *>(dib.data());
    EXPECT_EQ(3, h->biWidth);
    EXPECT_EQ(2, h->biHeight);
    EXPECT_EQ(24, h->biBitCount);
    EXPECT_EQ(24u, h->biSizeImage) << "two rows of 9 bytes padded to 12";
    ASSERT_EQ(sizeof *h + 24, dib.size());
    // A 24-bit DIB made this way has no colour table, so the rows follow the header directly.
    const unsigned char *rows = dib.data() + sizeof *h;
    EXPECT_EQ((std::vector<unsigned char>{0x33, 0x22, 0x11}),
              std::vector<unsigned char>(rows + 12, rows + 15))
        << "the top row is the last one stored";
    EXPECT_EQ((std::vector<unsigned char>{0xFF, 0, 0}), std::vector<unsigned char>(rows, rows + 3));
    EXPECT_EQ((std::vector<unsigned char>{0, 0, 0}),
              std::vector<unsigned char>(rows + 9, rows + 12))
        << "padding";
    EXPECT_EQ(0x112233u, DibPixel(dib.data(), 0, 0));
    // Pixel (2, 0) lies at byte 12 + 2 * 3 = 18 of the rows, and pixel (0, 1) at byte 0.
    EXPECT_EQ(0x0000FFu, DibPixel(dib.data(), 2, 0));
    EXPECT_EQ(0x0000FFu, DibPixel(dib.data(), 0, 1));
}

// A class name registered twice keeps its first procedure; message windows get their messages.
TEST(Windows, ClassKeepsItsFirstProcedure)
{
    EXPECT_STREQ("QvTestKitClass", RegisterWindowClass("QvTestKitClass", FirstProc));
    // The class exists already, so the SecondProc given here must have no effect on the window.
    HWND a = MakeMessageWindow("QvTestKitClass", SecondProc);
    ASSERT_NE(nullptr, a);
    // Sending to a window of the same thread calls its procedure directly, so the result can be
    // checked at once without a message loop.
    SendMessageA(a, WM_APP + 1, 0, 0);
    EXPECT_EQ(UINT(WM_APP + 1), FirstProcSaw);
    EXPECT_EQ(0u, SecondProcSaw);
    HWND b = MakeMessageWindow("QvTestKitOther", SecondProc);
    ASSERT_NE(nullptr, b);
    // Message-only windows are found only when HWND_MESSAGE is given as the parent, so a match
    // proves the kind of window.
    EXPECT_EQ(b, FindWindowExA(HWND_MESSAGE, nullptr, "QvTestKitOther", nullptr)) << "message-only";
    SendMessageA(b, WM_APP + 2, 0, 0);
    EXPECT_EQ(UINT(WM_APP + 2), SecondProcSaw);
    DestroyWindow(a);
    DestroyWindow(b);
}

// Later values of a key win, the file is readable at once, and a file that cannot be written
// (no such folder) is reported.
TEST(Profile, ValuesAreWrittenInOrderAndFlushed)
{
    const std::string file = FreshDirWindows("profile") + "item.pra";
    ProfileValues values = ScheduleEncoderValues(false);
    // This is appended after the encoder settings, which hold a Bitrate of their own; reading
    // 4000000 back shows that the last write wins.
    values.push_back({"VIDEO", "Bitrate", "4000000"});
    ASSERT_TRUE(WriteProfileValues(file, values));
    EXPECT_EQ("4000000", WineProfileString(file, "VIDEO", "Bitrate"));
    EXPECT_EQ("2", WineProfileString(file, "MPEG", "Stream"));
    EXPECT_EQ("<missing>", WineProfileString(file, "VIDEO", "GOPPattern"));
    // Writing into the existing file replaces the value: Bitrate returns to 6000000, and
    // PictureCount appears because the full set was asked for.
    ASSERT_TRUE(WriteProfileValues(file, ScheduleEncoderValues(true)));
    EXPECT_EQ("6000000", WineProfileString(file, "VIDEO", "Bitrate"));
    EXPECT_EQ("15", WineProfileString(file, "VIDEO", "PictureCount"));
    const std::string unwritable = FreshDirWindows("profile_unwritable") + "no\\such\\item.pra";
    EXPECT_FALSE(WriteProfileValues(unwritable, values));

    // Only the hour and minute matter to these checks; they are written without leading zeros, so
    // 07:05 gives "7" and "5".
    SYSTEMTIME at = {};
    at.wHour = 7, at.wMinute = 5;
    ASSERT_TRUE(WriteProfileValues(file, ScheduleMinuteValues(at)));
    EXPECT_EQ("7", WineProfileString(file, "TV", "StartHour"));
    EXPECT_EQ("5", WineProfileString(file, "TV", "StartMinute"));
    EXPECT_EQ("1", WineProfileString(file, "TV", "Duration"));
}

TEST(Program, CopiesFromBinAndOfTestModulesReportWhatIsMissing)
{
    const std::string dir = FreshDirWindows("copies");
    EXPECT_TRUE(CopyFromBin({"Zorbin.dll"}, dir));
    EXPECT_TRUE(FileExists(dir + "Zorbin.dll"));
    // One missing name makes the whole call false, even though the other file can be found.
    EXPECT_FALSE(CopyFromBin({"no_such_file.dll", "Zorbin.dll"}, dir));
    EXPECT_TRUE(CopyTestModuleAs("testkit_test.exe", dir, {"a.exe", "b.exe"}));
    EXPECT_TRUE(FileExists(dir + "a.exe") && FileExists(dir + "b.exe"));
    EXPECT_FALSE(CopyTestModuleAs("no_such_module.dll", dir, {"c.dll"}));
    EXPECT_FALSE(FileExists(dir + "c.dll"));
}

// The deliverables' folder goes first on PATH once, however often it is asked for.
TEST(Program, BinGoesFirstOnPathOnce)
{
    // A fixed PATH allows an exact comparison below, and the real one returns when the object
    // goes.
    ScopedEnv path("PATH", "C:\\windows\\system32");
    PutBinOnPath();
    char first[32768];
    GetEnvironmentVariableA("PATH", first, sizeof first);
    std::string bin = BinaryDirWindows();
    // The folder comes with a final separator, which the PATH entry does not carry.
    bin.pop_back();
    EXPECT_EQ(bin + ";C:\\windows\\system32", std::string(first));
    PutBinOnPath();
    char second[32768];
    GetEnvironmentVariableA("PATH", second, sizeof second);
    EXPECT_STREQ(first, second);
}

#endif
