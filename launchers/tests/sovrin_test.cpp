// Sovrin as a process: its window, the decoder plug-in's setup dialog, the registry change it
// makes for the dialog and undoes, the recovery of an interrupted run, and the exit codes.
#include "TestKit.h"
#include <gtest/gtest.h>
#include <windows.h>
#include <functional>
#include <string>

namespace {
const REGSAM kAccess = KEY_READ | KEY_WRITE;

// Turns the host path in QV_BIN_DIR into a Windows path: "/opt/bin" becomes "Z:\opt\bin". The
// variable must be set, since a std::string cannot be built from null.
std::string BinFolder()
{
    std::string bin = "Z:" + std::string(getenv("QV_BIN_DIR"));
    for (char &c : bin)
        if (c == '/') c = '\\';
    return bin;
}

// Checks the condition at least once, then every 20 ms until the time is up. The unsigned
// difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 is 32 ms.
bool WaitFor(const std::function<bool()> &done, DWORD ms = 20000)
{
    DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start > ms) return false;
        Sleep(20);
    }
    return true;
}

// A failed ASSERT in a helper leaves only the helper; the calling test is marked as failed but
// runs on.
void SetString(const char *key, const char *name, const std::string &value)
{
    ASSERT_TRUE(qvtest::SetRegistryText(HKEY_LOCAL_MACHINE, key, name, value));
}

void SetDword(const char *key, const char *name, DWORD value)
{
    ASSERT_TRUE(qvtest::SetRegistryDword(HKEY_LOCAL_MACHINE, key, name, value));
}

// A missing key or value is no failure, so this serves for clearing up whatever state a test left.
void DeleteValue(const char *key, const char *name)
{
    HKEY k;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, kAccess, &k) == ERROR_SUCCESS) {
        RegDeleteValueA(k, name);
        RegCloseKey(k);
    }
}

// The value's text, "<missing>" when absent.
std::string GetValue(const char *key, const char *name)
{
    HKEY k;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &k) != ERROR_SUCCESS)
        return "<missing>";
    char buffer[MAX_PATH] = "";
    DWORD size = sizeof buffer, type = 0;
    LONG r = RegQueryValueExA(k, name, nullptr, &type, reinterpret_cast<BYTE *>(buffer), &size);
    RegCloseKey(k);
    if (r != ERROR_SUCCESS) return "<missing>";
    // Numbers come back as decimal text, so a mark of 1 compares equal to "1".
    return type == REG_DWORD ? std::to_string(*reinterpret_cast<DWORD *>(buffer))
                             : std::string(buffer);
}

const char kHalyard[] = "Software\\Quorvex\\HALYARD";
const char kSuite[] = "Software\\Quorvex\\PAVILO";

class SovrinTest : public ::testing::Test {
protected:
    // Each test runs a copy of the program in its own folder, with the registry values cleared. No
    // decoder is found until InstallDecoder is called.
    void SetUp() override
    {
        folder = qvtest::FreshDirWindows("sovrin");
        ASSERT_TRUE(CopyFileA((BinFolder() + "\\Sovrin.exe").c_str(),
                              (folder + "Sovrin.exe").c_str(), FALSE));
        CreateDirectoryA((folder + "Plug-in").c_str(), nullptr);
        DeleteFileA((folder + "Plug-in\\Drovek.dll").c_str());
        DeleteValue(kHalyard, "Path");
        DeleteValue(kHalyard, "SovrinStatus");
        DeleteValue(kSuite, "Path");
        // Without this value the program skips the registry's decoder list and looks only in the
        // viewer's Plug-in folder.
        DeleteValue("Software\\Quorvex\\Lumio7300", "Path");
    }
    void TearDown() override
    {
        if (process) {
            // A test that failed halfway may leave the program running; a wait of 0 ms just asks
            // whether it is.
            if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT) TerminateProcess(process, 1);
            CloseHandle(process);
        }
        DeleteValue(kHalyard, "Path");
        DeleteValue(kHalyard, "SovrinStatus");
        DeleteValue(kSuite, "Path");
    }
    void Start()
    {
        process = qvtest::StartProgram("\"" + folder + "Sovrin.exe\"", folder);
        ASSERT_NE(nullptr, process);
    }
    // If the program does not end in time, the expectation fails and the returned code is
    // STILL_ACTIVE (259).
    DWORD ExitCode(DWORD waitMs = 20000)
    {
        EXPECT_EQ(DWORD(WAIT_OBJECT_0), WaitForSingleObject(process, waitMs));
        DWORD code = 0;
        GetExitCodeProcess(process, &code);
        return code;
    }
    void InstallDecoder()
    {
        ASSERT_TRUE(CopyFileA((BinFolder() + "\\Drovek.dll").c_str(),
                              (folder + "Plug-in\\Drovek.dll").c_str(), FALSE));
        // folder ends in a backslash, which is cut off before the path goes into the registry.
        std::string viewerFolder = folder.substr(0, folder.size() - 1);
        SetString(kHalyard, "Path", viewerFolder);
    }
    std::string folder;
    // Owned by the fixture: Start sets it and TearDown closes it.
    HANDLE process = nullptr;
};

// With no viewer path in the registry the search finds nothing, and WinMain returns -1 before any
// worker thread is started.
TEST_F(SovrinTest, EndsWithMinusOneWithoutADecoder)
{
    Start();
    EXPECT_EQ(DWORD(-1), ExitCode());
}

// No decoder is installed, so the run ends with -1. The undo comes before the decoder search, and
// both values are gone all the same.
TEST_F(SovrinTest, UndoesTheMarkOfAnInterruptedRun)
{
    SetDword(kHalyard, "SovrinStatus", 1);
    SetString(kSuite, "Path", "C:\\left\\behind");
    Start();
    EXPECT_EQ(DWORD(-1), ExitCode());
    EXPECT_EQ("<missing>", GetValue(kHalyard, "SovrinStatus"));
    EXPECT_EQ("<missing>", GetValue(kSuite, "Path"));
}

TEST_F(SovrinTest, ShowsThePictureAndTheSetupDialogUntilItCloses)
{
    InstallDecoder();
    SetString(kSuite, "Path", "");  // present but empty: set for the dialog, written back empty
    Start();
    HWND dialog = nullptr, preview = nullptr;
    // The window appears before the decoder is loaded and the dialog comes later from the worker,
    // so both are awaited together.
    ASSERT_TRUE(WaitFor([&] {
        dialog = FindWindowA(nullptr, "Lumio Setup");
        preview = FindWindowA("Lumio_PreviewWindow", nullptr);
        return dialog && preview;
    }));
    RECT client;
    GetClientRect(preview, &client);
    EXPECT_EQ(720, client.right);
    EXPECT_EQ(480, client.bottom);
    char title[64] = "";
    GetWindowTextA(preview, title, sizeof title);
    EXPECT_STREQ("Lumio (720 x 480)", title);
    // The program changes the registry before it opens the dialog, so both values can be read as
    // soon as the dialog exists.
    EXPECT_EQ(folder + "Plug-in", GetValue(kSuite, "Path"));
    EXPECT_EQ("1", GetValue(kHalyard, "SovrinStatus"));

    // The minimum size holds, and the title follows every resize.
    SetWindowPos(preview, nullptr, 0, 0, 20, 20, SWP_NOZORDER | SWP_NOMOVE);
    RECT outer;
    GetWindowRect(preview, &outer);
    EXPECT_GE(outer.right - outer.left, 160);
    EXPECT_GE(outer.bottom - outer.top, 120);
    SetWindowPos(preview, nullptr, 0, 0, 400, 300, SWP_NOZORDER | SWP_NOMOVE);
    GetClientRect(preview, &client);
    char expected[64];
    // Built from the real client size, because 400 x 300 is the outer size and the frame's
    // thickness varies.
    snprintf(expected, sizeof expected, "Lumio (%d x %d)", int(client.right), int(client.bottom));
    // The title is set by another process, so it is polled for rather than read once.
    EXPECT_TRUE(WaitFor(
        [&] {
            GetWindowTextA(preview, title, sizeof title);
            return !strcmp(title, expected);
        },
        5000))
        << title << " / " << expected;
    // The user cannot close the preview window itself.
    PostMessageA(preview, WM_CLOSE, 0, 0);

    // OK closes the dialog, which lets the worker restore the registry and end; WinMain then
    // returns 0.
    PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(0u, ExitCode());
    // Empty rather than "<missing>", because the value existed before the run.
    EXPECT_EQ("", GetValue(kSuite, "Path"));
    EXPECT_EQ("<missing>", GetValue(kHalyard, "SovrinStatus"));
}
}
