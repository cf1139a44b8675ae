// The setup library: version, locale and board checks, closing programs, the associations and
// their backups, the shell extension's registration and the wave-device settings.
#include "SetupCore.h"
#include "SetupExports.h"
#include "TestKit.h"
#include "VeltSim.h"
#include <gtest/gtest.h>
#include <shlwapi.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

using namespace setup;

namespace {
// The test program serves as a sample file with a version: the tests below rely on its being
// 10.00.000.
std::string ThisProgram()
{
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, sizeof path);
    return path;
}
}  // namespace

TEST(SetupVersions, ComparedAsNumbers)
{
    struct Case {
        const char *a, *b;
        int sign;
    } cases[] = {
        {"10.00.000", "2.00.000", 1},  // below as text
        {"2.0.0", "2.00.000", 0},      // below as text
        {"1.99.999", "2.00.000", -1},
        {"2.00.001", "2.00.000", 1},
        {"2, 0, 0, 1", "2.00.000", 1},
    };
    for (const Case &c : cases) {
        Version a, b;
        ASSERT_TRUE(ParseVersion(c.a, &a)) << c.a;
        ASSERT_TRUE(ParseVersion(c.b, &b)) << c.b;
        int got = CompareVersions(a, b);
        // Only the sign of the answer is checked, so CompareVersions may return a number of any
        // size.
        EXPECT_EQ(c.sign, (got > 0) - (got < 0)) << c.a << " against " << c.b;
    }
    Version v;
    EXPECT_FALSE(ParseVersion("beta", &v));

    // Digits after the second decimal are dropped, not rounded, a single decimal counts as tenths
    // ("1.5" is 150), and text that does not start with a number gives -1.
    struct Hundredths {
        const char *text;
        long value;
    } values[] = {{"1.15", 115}, {"1.5", 150}, {"10.00", 1000}, {"10.01", 1001}, {"2", 200},
                  {"1.159", 115}, {"x1.0", -1}};
    for (const Hundredths &h : values)
        EXPECT_EQ(h.value, ProductVersionHundredths(h.text)) << h.text;
}

TEST(SetupVersions, ProductVersionOfAFile)
{
    // "10.00": with the factor 100.1 it would pass a minimum of 1001 (10.01).
    std::string self = ThisProgram();
    // The minimum itself is enough: version 1000 passes 1000 and fails 1001. A file that does not
    // exist fails even a minimum of 0.
    EXPECT_EQ(1, CheckKovVersion(self.c_str(), 1000));
    EXPECT_EQ(0, CheckKovVersion(self.c_str(), 1001));
    EXPECT_EQ(0, CheckKovVersion("C:\\no such file.exe", 0));
}

// CheckHalyardVersion answers 0 both for a viewer that is new enough and for an empty path, so an
// installation that cannot be found does not count as an old one.
TEST(SetupVersions, InstalledViewerTenIsNotOlderThanTwo)
{
    std::string folder = qvtest::FreshDirWindows("viewer folder");
    ASSERT_TRUE(CopyFileA(ThisProgram().c_str(), (folder + "Orvane.exe").c_str(), FALSE));
    std::string path = folder.substr(0, folder.size() - 1);
    {
        // The block ends the life of this registry value before the empty one is set under the
        // same name.
        qvtest::ScopedRegistryText value(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\HALYARD", "Path",
                                         path);
        EXPECT_EQ(0, CheckHalyardVersion()) << "10.00.000 is newer than 2.00.000";
    }
    qvtest::ScopedRegistryText empty(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\HALYARD", "Path", "");
    EXPECT_EQ(0, CheckHalyardVersion());
}

// A language identifier can stand for a locale here because the default sort order is 0. The
// second language part decides within a row: French gives 3 but Canadian French 1. Code 0 means no
// known system, for a language or a region without an entry.
TEST(SetupLocales, TvSystemByLocale)
{
    struct Case {
        LCID locale;
        int code;
    } cases[] = {
        {MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_UK), 2},
        {MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), 1},
        {MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_MACAU), 0},
        {MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_TRADITIONAL), 1},
        {MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT), 1},
        {MAKELANGID(LANG_FRENCH, SUBLANG_FRENCH_CANADIAN), 1},
        {MAKELANGID(LANG_FRENCH, SUBLANG_FRENCH), 3},
        {MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN), 2},
        {MAKELANGID(LANG_RUSSIAN, SUBLANG_DEFAULT), 3},
        {MAKELANGID(LANG_ARABIC, SUBLANG_ARABIC_EGYPT), 2},
        {MAKELANGID(LANG_ARABIC, SUBLANG_ARABIC_QATAR), 0},
        {MAKELANGID(LANG_ENGLISH, 20), 0},  // no such sub-row
        {0x7F, 0},                          // no such row
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.code, VideoFormatForLocale(c.locale)) << std::hex << c.locale;
}

// Run with LANG set for the Wine process and QV_EXPECT_TV_SYSTEM the answer.
TEST(SetupLocales, DefaultLocaleOfTheProcess)
{
    const char *expected = std::getenv("QV_EXPECT_TV_SYSTEM");
    // A normal run has no expected answer for the machine's own locale, so the test is skipped and
    // not failed.
    if (!expected) GTEST_SKIP() << "run by the locale runs";
    EXPECT_EQ(std::atoi(expected), CheckVideoFormat()) << std::hex << GetUserDefaultLCID();
}

// Each row sets up a list of boards and asks one check function about it, so the rows cover both
// the matching of models and the walk along the list.
TEST(SetupBoards, ModelsFromTheBoardWalk)
{
    struct Case {
        const char *boards;
        // The calling convention is part of the pointer type; without WINAPI the exported
        // functions could not be stored here on 32-bit Windows.
        int(WINAPI *check)();
        int expected;
    } cases[] = {
        {"60004:1", CheckTarrow3200, 0},
        {"60401:1", CheckTarrow3200, 1},
        {"60005:2,60006:1", CheckTarrow3300, 1},  // the first is of another kind
        {"60003:1", CheckTarrow3300, 0},
        {"60003:1,6000A:1", CheckTarrow3300, 1},  // the walk goes on past a failed test
        {"61401:1", CheckTarrow3100, 1},
        {"62401:1", CheckTarrow3100, 0},
        {"", CheckTarrow3200, 0},
    };
    for (const Case &c : cases) {
        SetEnvironmentVariableA("BRALTO_BOARDS", c.boards);
        EXPECT_EQ(c.expected, c.check()) << c.boards;
    }
    // A null value removes the variable, so later tests do not see simulated boards.
    SetEnvironmentVariableA("BRALTO_BOARDS", nullptr);
}

namespace {
// A window of the class and title in a thread of its own, which answers its messages or, when
// hung, blocks without taking them.
struct ProgramWindow {
    // Returns once the window exists, or after ten seconds, so a test can start searching for it
    // at once. The events are made before the thread, which uses both.
    ProgramWindow(const char *cls, const char *title, bool hung) : hung(hung)
    {
        // Manual reset, so that once set the event stays set and the thread cannot miss it,
        // whichever wait it is in.
        release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        // Window messages go to the thread that created the window, so creation, message loop and
        // destruction all have to happen here.
        thread = std::thread([this, cls, title] {
            window = CreateWindowA(qvtest::RegisterWindowClass(cls, Proc), title, WS_POPUP, 0, 0,
                                   10, 10, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
            SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
            SetEvent(ready);
            if (this->hung) {
                // The thread takes no messages while it waits, which is what makes the window look
                // hung. The 30 seconds are only a limit in case the destructor is never reached.
                WaitForSingleObject(release, 30000);
            } else {
                MSG msg;
                // WAIT_OBJECT_0 is the release event and the value after it means that messages
                // are waiting. Release or 30 seconds without a message ends the loop.
                while (MsgWaitForMultipleObjects(1, &release, FALSE, 30000, QS_ALLINPUT) ==
                       WAIT_OBJECT_0 + 1)
                    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
            }
            DestroyWindow(window);
        });
        WaitForSingleObject(ready, 10000);
    }
    ~ProgramWindow()
    {
        // Release first, then join, then close: the thread still waits on the event until it has
        // ended, and a std::thread that was not joined would end the program.
        SetEvent(release);
        thread.join();
        CloseHandle(release);
        CloseHandle(ready);
    }
    static LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp)
    {
        // Null for the messages sent during CreateWindow, because the pointer is stored only
        // afterwards; those go to the default procedure.
        auto *self = reinterpret_cast<ProgramWindow *>(GetWindowLongPtrA(w, GWLP_USERDATA));
        if (m == WM_SYSCOMMAND && self) {
            // Windows uses the low four bits of this value itself, so they are masked off before
            // the comparison. The request is noted and not carried out: the window stays until the
            // destructor runs.
            self->closeAsked = (wp & 0xFFF0) == SC_CLOSE;
            return 0;
        }
        return DefWindowProcA(w, m, wp, lp);
    }
    bool hung;
    HANDLE release, ready;
    HWND window = nullptr;
    // Set by the window's thread and read by the test.
    volatile bool closeAsked = false;
    std::thread thread;
};
}  // namespace

// The close functions answer 1 when they found a window and 0 when there was none, whether or not
// the window reacted.
TEST(SetupClose, AsksTheProgramsAndDoesNotHangOnAHungOne)
{
    EXPECT_EQ(0, CloseTamsel()) << "nothing to close";
    {
        ProgramWindow manager("GrenloTestFrame", "Grenlo MainWindow", false);
        EXPECT_EQ(1, CloseRecordingManager());
        EXPECT_TRUE(manager.closeAsked);
    }
    ProgramWindow hung("Halyard_ScheduleWindowClass", "", true);
    DWORD start = GetTickCount();
    EXPECT_EQ(1, CloseHalvor());
    // The window stays blocked for up to 30 seconds, so a call that waited for its answer without
    // a limit would break the 15-second bound.
    EXPECT_LT(GetTickCount() - start, 15000u) << "a hung scheduler held up the installer";
    // The request never reached the window procedure, since the blocked thread takes no messages.
    EXPECT_FALSE(hung.closeAsked);
}

namespace {
// Returns the complete listing of a key with its subkeys and values. Comparing two listings
// therefore also finds a leftover value or subkey, which reading single values would miss. Error
// output goes into the same text, so a missing key gives a text too.
std::string RegQuery(const std::string &key)
{
    std::string out = qvtest::OutputPathWindows("reg_query.txt");
    std::string line = "cmd /c reg query \"" + key + "\" /s > \"" + out + "\" 2>&1";
    qvtest::RunProgram(line, 60000);
    return qvtest::ReadFileText(out);
}

// Tells three cases apart: "<no key>" when the key cannot be opened, "<missing>" when the value
// cannot be read, and otherwise its text. An empty value name stands for the key's default value.
std::string ClassDefault(const char *key, const char *value = "")
{
    HKEY k;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key, 0, KEY_READ, &k) != ERROR_SUCCESS) return "<no key>";
    char data[1024] = "";
    // Registry text need not end in a zero. The array starts zeroed and its last byte is held
    // back, so the text is closed in any case.
    DWORD size = sizeof data - 1;
    LONG rc = RegQueryValueExA(k, value, nullptr, nullptr, reinterpret_cast<BYTE *>(data), &size);
    RegCloseKey(k);
    return rc == ERROR_SUCCESS ? std::string(data) : "<missing>";
}

void SetClassDefault(const char *key, const char *value, const char *text)
{
    HKEY k;
    // Creates the key if it is not there. A failed ASSERT leaves only this helper, not the test
    // that called it.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CLASSES_ROOT, key, 0, nullptr, 0, KEY_WRITE,
                                             nullptr, &k, nullptr));
    // The length of a REG_SZ value includes the closing zero.
    RegSetValueExA(k, value, 0, REG_SZ, reinterpret_cast<const BYTE *>(text),
                   static_cast<DWORD>(std::strlen(text) + 1));
    RegCloseKey(k);
}

// Removes the key with its subkeys. The result is ignored, as the key may not exist.
void DeleteClassTree(const char *key)
{
    SHDeleteKeyA(HKEY_CLASSES_ROOT, key);
}

// Gives each test a registered player, whose path reappears in the command expected for audio CDs.
// TearDown also runs after a failed assertion, so neither tree leaks into the next test.
class SetupAssociations : public testing::Test {
protected:
    void SetUp() override
    {
        SetClassDefault("Quorvex.AudioFile\\shell\\open\\command", "",
                        "\"C:\\Program Files\\Quorvex\\Pavilo.exe\" \"%1\"");
    }
    void TearDown() override
    {
        DeleteClassTree("Quorvex.AudioFile");
        DeleteClassTree("AudioCD");
    }
};
}  // namespace

TEST_F(SetupAssociations, ExtensionTakenOverAndGivenBackAsItWas)
{
    SetClassDefault(".mpg", "", "WMP.MpegFile");
    SetClassDefault(".mpg", "Content Type", "video/mpeg");
    // Taken after the foreign association is complete and before the suite touches it; the last
    // comparison goes back to this text.
    std::string before = RegQuery("HKCR\\.mpg");
    ASSERT_NE(std::string::npos, before.find("WMP.MpegFile")) << before;

    EXPECT_EQ(1, EntryFileExt(140));
    EXPECT_EQ("Quorvex.VideoFile", ClassDefault(".mpg"));
    EXPECT_EQ("WMP.MpegFile", ClassDefault(".mpg", "PAVILO.bak"));
    // Without a check for its own entry, the second call would save the suite's class as the
    // backup and the original would be lost.
    EXPECT_EQ(1, EntryFileExt(140)) << "a second take-over keeps the backup";
    EXPECT_EQ("WMP.MpegFile", ClassDefault(".mpg", "PAVILO.bak"));
    // An unknown number is answered with 0 where a take-over gives 1.
    EXPECT_EQ(0, EntryFileExt(999));

    EXPECT_EQ(0, QF_fileExt(0));
    // The whole listing must match, so the Content Type has to survive and the PAVILO.bak value
    // has to be gone.
    EXPECT_EQ(before, RegQuery("HKCR\\.mpg"));
    DeleteClassTree(".mpg");
}

// Mode 2 follows mode 1 without a give-back between them, so the album rows are met a second time
// and their backup must still name the first owner.
TEST_F(SetupAssociations, ModesTakeOverTheirRowsAndGiveThemBack)
{
    SetClassDefault(".wav", "", "soundrec");
    SetClassDefault(".aal", "", "OtherAlbum");
    std::string wav = RegQuery("HKCR\\.wav"), aal = RegQuery("HKCR\\.aal");

    EXPECT_EQ(0, QF_fileExt(1));
    EXPECT_EQ("soundrec", ClassDefault(".wav")) << "mode 1 takes only the album and CD rows";
    EXPECT_EQ("Quorvex.AudioAlbumFile", ClassDefault(".aal"));
    EXPECT_EQ("Quorvex.AudioCDInfoFile", ClassDefault(".aci"));

    EXPECT_EQ(0, QF_fileExt(2));
    EXPECT_EQ("Quorvex.AudioFile", ClassDefault(".wav"));
    EXPECT_EQ("Quorvex.VideoFile", ClassDefault(".vob"));
    EXPECT_EQ("OtherAlbum", ClassDefault(".aal", "PAVILO.bak")) << "taken once, backed up once";

    // The uninstaller's entry point gives the associations back as QF_fileExt(0) does in the other
    // tests.
    EXPECT_EQ(0, UninstInitialize());
    EXPECT_EQ(wav, RegQuery("HKCR\\.wav"));
    EXPECT_EQ(aal, RegQuery("HKCR\\.aal"));
    DeleteClassTree(".aal");
    // This key did not exist before the test, so it is removed by hand and not compared.
    DeleteClassTree(".aci");
}

// The CD player's command is guarded in the same way as an extension, with one more difficulty:
// the suite has to recognise its own command by the program name, because there is no class name
// to compare.
TEST_F(SetupAssociations, PlayTypeKeepsTheGenuineBackup)
{
    SetClassDefault("AudioCD\\shell\\play\\command", "", "cdplayer.exe /play");
    std::string before = RegQuery("HKCR\\AudioCD");
    EXPECT_EQ(1, EntryFileType(101));
    EXPECT_EQ("\"C:\\Program Files\\Quorvex\\Pavilo.exe\" /AUDIOCD",
              ClassDefault("AudioCD\\shell\\play\\command"));
    EXPECT_EQ("cdplayer.exe /play", ClassDefault("AudioCD\\shell\\play\\command", "PAVILO.bak"));
    EXPECT_EQ("play", ClassDefault("AudioCD\\shell"));

    // The suite's command in other letters is still the suite's: no backup of it.
    SetClassDefault("AudioCD\\shell\\play\\command", "", "C:\\SUITE\\PAVILO.EXE /AUDIOCD");
    // The command in place differs from the one written before in folder, quotes and letter case.
    // If it were taken for another program's, it would overwrite the backup of cdplayer.exe.
    EXPECT_EQ(1, EntryFileType(101));
    EXPECT_EQ("cdplayer.exe /play", ClassDefault("AudioCD\\shell\\play\\command", "PAVILO.bak"));

    EXPECT_EQ(0, QF_fileExt(0));
    EXPECT_EQ("cdplayer.exe /play", ClassDefault("AudioCD\\shell\\play\\command"));
    // Giving back also deletes the backup, so a later take-over starts afresh.
    EXPECT_EQ("<missing>", ClassDefault("AudioCD\\shell\\play\\command", "PAVILO.bak"));
    EXPECT_EQ(0, EntryFileType(104));
}

// The function goes from the extension to its class, from there to the open command, and returns
// the program's path without quotes and arguments.
TEST_F(SetupAssociations, CheckExtNamesOnlyAnExistingProgramWithinItsBuffer)
{
    std::string folder = qvtest::FreshDirWindows("check ext");
    std::string program = folder + "Player.exe";
    // Only the existence of the file counts, so two bytes of content are enough.
    ASSERT_TRUE(qvtest::WriteFileText(program, "MZ"));
    SetClassDefault(".qvsx", "", "Quorvex.SetupTestFile");
    SetClassDefault("Quorvex.SetupTestFile\\shell\\open\\command", "",
                    ("\"" + program + "\" /play \"%1\"").c_str());
    char out[MAX_PATH + 8];
    // The fill shows afterwards whether the function wrote to the buffer, which it must not do
    // when it fails.
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(0, QF_checkExt(".qvsx", out));
    EXPECT_EQ(program, out);

    // 3 + 300 + 4 = 307 characters, longer than MAX_PATH, which is 260.
    std::string longCommand = "C:\\" + std::string(300, 'a') + ".exe";
    // Three ways to fail: a file that does not exist, a command without a path, and a path too
    // long for the buffer.
    for (const char *command : {"C:\\missing\\Player.exe %1", "notepad", longCommand.c_str()}) {
        SetClassDefault("Quorvex.SetupTestFile\\shell\\open\\command", "", command);
        std::memset(out, 'x', sizeof out);
        EXPECT_EQ(-1, QF_checkExt(".qvsx", out)) << command;
        EXPECT_EQ('x', out[0]) << "buffer untouched";
    }
    EXPECT_EQ(-1, QF_checkExt(".qvsnone", out));
    DeleteClassTree(".qvsx");
    DeleteClassTree("Quorvex.SetupTestFile");
}

// An argument of 1 registers the library named in the registry and 0 removes its registration;
// both answer 1 when the registration program succeeds.
TEST(SetupShellExtension, RegistrationRunsQuotedAndReportsTheExitCode)
{
    // The space in the folder name is deliberate: an unquoted path would be split there and the
    // library not found.
    std::string folder = qvtest::FreshDirWindows("shell ext");
    std::string server = folder + "TELWIN.DLL";
    ASSERT_TRUE(CopyFileA(qvtest::BinaryPathWindows("TELWIN.DLL").c_str(), server.c_str(), FALSE));
    const char *key = "SOFTWARE\\Quorvex\\Shell Extensions\\TELWIN.DLL";
    const char *clsid = "CLSID\\{6C1B52E0-4D1A-4F0B-9A3E-5E7A1C2D9B41}\\InprocServer32";
    {
        qvtest::ScopedRegistryText value(HKEY_LOCAL_MACHINE, key, "", server);
        EXPECT_EQ(1, QF_regsvr32(1));
        std::string registered = ClassDefault(clsid);
        EXPECT_NE(std::string::npos, registered.find("TELWIN.DLL")) << registered;
        EXPECT_EQ(1, QF_regsvr32(0));
        // The key itself has to be gone, not just its value.
        EXPECT_EQ("<no key>", ClassDefault(clsid));
    }
    qvtest::ScopedRegistryText missing(HKEY_LOCAL_MACHINE, key, "", folder + "NONE.DLL");
    EXPECT_EQ(-1, QF_regsvr32(1)) << "the registration program failed";
    // The last argument false asks for removal, which adds /u. Both paths are quoted, the
    // program's as well as the library's.
    EXPECT_EQ("\"C:\\windows\\system32\\REGSVR32.EXE\" /s /u \"C:\\a b\\T.DLL\"",
              Regsvr32CommandLine("C:\\windows\\system32\\REGSVR32.EXE", "C:\\a b\\T.DLL", false));
}

TEST(SetupWave, DeviceNamesAndThePreferredDevice)
{
    char name[40];
    std::memset(name, 'x', sizeof name);
    // A buffer of 31 bytes is refused and left untouched, while the 40 bytes used below are
    // accepted. On a machine without sound devices the answer is -1 as well, so the check holds
    // there too.
    EXPECT_EQ(-1, QF_waveDevCaps(0, 0, name, 31));
    EXPECT_EQ('x', name[0]);
    EXPECT_EQ(-1, QF_waveDevCaps(0, 1000, name, sizeof name));

    const char *mapper = "SOFTWARE\\Microsoft\\Multimedia\\Sound Mapper";
    qvtest::ScopedRegistryText keep(HKEY_CURRENT_USER, mapper, "Playback", "");
    // Device numbers start at 1 here and 0 stands for no preference, whereas QF_waveDevCaps
    // numbers its first device 0.
    EXPECT_EQ(0, QF_changeCurrentDev(0, 0));
    EXPECT_EQ(0, QF_getCurrentDev(0)) << "none preferred";
    // The rest needs a real device, so it is left out where there is none.
    if (QF_waveGetNumDevs(0) > 0) {
        ASSERT_EQ(0, QF_waveDevCaps(0, 0, name, sizeof name));
        EXPECT_EQ(0, QF_changeCurrentDev(0, 1));
        EXPECT_EQ(1, QF_getCurrentDev(0)) << name;
    }
}

TEST(SetupChecks, DorvikRegistryAndServicePack)
{
    const char *inf = "Software\\Quorvex\\Dorvik\\Inf";
    // Removes what an earlier run may have left; otherwise the check for a missing key could not
    // be relied on.
    RegDeleteKeyA(HKEY_CURRENT_USER, inf);
    EXPECT_EQ(0, CheckDorvikRegistry());
    {
        qvtest::ScopedRegistryText version(HKEY_CURRENT_USER, inf, "version", "1.0");
        EXPECT_EQ(1, CheckDorvikRegistry());
    }
    RegDeleteKeyA(HKEY_CURRENT_USER, inf);
    OSVERSIONINFOA v{};
    // GetVersionEx requires the structure's size to be set before the call.
    v.dwOSVersionInfoSize = sizeof v;
    GetVersionExA(&v);
    // Above major version 4 the answer must be 1 whatever the service pack. The next line adds the
    // reverse: an older system must not answer 1.
    EXPECT_EQ(v.dwMajorVersion > 4 ? 1 : GetServicePack(), GetServicePack());
    EXPECT_EQ(v.dwMajorVersion > 4, GetServicePack() == 1);
    EXPECT_EQ(0, InstInitialize()) << "none of the hindering programs runs";
}

TEST(SetupChecks, ReceiverNeedsItsMakerAndProductStrings)
{
    // Lives through the whole loop. Rows that name its pipe can open the receiver; the last row
    // names another pipe and has to fail for that reason alone.
    VeltReportFeed feed("NadrikVelt");  // the receiver's reports, so that it opens for reading
    struct Row {
        const char *simulator;  // VELT_SIMULATOR
        int found;
    } rows[] = {
        {"pipe=NadrikVelt", 1},  // "Quorvex" / "Oskel-1"
        {"pipe=NadrikVelt;maker=Quor;name=Velt", 1},
        {"pipe=NadrikVelt;name=Velt", 0},  // "Quorvex" / "Velt": no such receiver
        {"pipe=NadrikVelt;maker=Quor;name=Oskel-1", 0},
        {"pipe=NadrikVelt;name=Velt Receiver", 0},
        {"pipe=NadrikVelt;pages=1", 0},     // a keyboard collection only
        {"pipe=NadrikVelt;pages=1,12", 1},  // the receiver's collection second
        {"pipe=NadrikVelt;product=0x0402", 0},
        {"pipe=NoReports", 0},  // found, but it cannot be opened for reading
    };
    for (const Row &r : rows) {
        SetEnvironmentVariableA("VELT_SIMULATOR", r.simulator);
        // Comes after the variable is set and before the check, so each row starts from its own
        // settings and not from the state of the row before.
        VeltSimReset();
        EXPECT_EQ(r.found, CheckVelt()) << r.simulator;
    }
    SetEnvironmentVariableA("VELT_SIMULATOR", nullptr);
    // With the variable gone the simulator is reset once more, so the last check and later tests
    // see no simulated receiver.
    VeltSimReset();
    EXPECT_EQ(0, CheckVelt()) << "no receiver on this machine";
}
