// The launcher runs HALVOR_Main of the Halvik.dll beside it and returns its result; without the
// library it ends with -1.
#include <windows.h>
#include <gtest/gtest.h>
#include "TestKit.h"

namespace {

TEST(Halvor, StartedFromAnotherFolderFindsTheLibraryBesideIt)
{
    std::string elsewhere = qvtest::FreshDirWindows("elsewhere");
    char saved[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, saved);
    ASSERT_TRUE(SetCurrentDirectoryA(elsewhere.c_str()));
    // "/test" with no scheduler running does nothing and returns 0.
    qvtest::ProgramResult r =
        qvtest::RunProgram("\"" + qvtest::BinaryPathWindows("Halvor.exe") + "\" /test", 30000);
    SetCurrentDirectoryA(saved);
    ASSERT_TRUE(r.started && r.ended);
    EXPECT_EQ(0u, r.exitCode);
}

TEST(Halvor, WithoutTheLibraryEndsWithMinusOne)
{
    std::string lonely = qvtest::FreshDirWindows("lonely");
    ASSERT_TRUE(CopyFileA(qvtest::BinaryPathWindows("Halvor.exe").c_str(),
                          (lonely + "Halvor.exe").c_str(), FALSE));
    char saved[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, saved);
    SetCurrentDirectoryA(lonely.c_str());
    qvtest::ScopedBinOffPath alone;  // the library is looked for along the search path too
    qvtest::ProgramResult r = qvtest::RunProgram("\"" + lonely + "Halvor.exe\" /test", 30000);
    SetCurrentDirectoryA(saved);
    ASSERT_TRUE(r.started && r.ended);
    EXPECT_EQ(0xFFFFFFFFu, r.exitCode);
}

TEST(Halvor, ALibraryWithoutTheEntryEndsWithMinusOne)
{
    std::string dir = qvtest::FreshDirWindows("noentry");
    ASSERT_TRUE(CopyFileA(qvtest::BinaryPathWindows("Halvor.exe").c_str(),
                          (dir + "Halvor.exe").c_str(), FALSE));
    // Any library under that name that lacks HALVOR_Main.
    ASSERT_TRUE(CopyFileA(qvtest::BinaryPathWindows("Halvik.dll").c_str(),
                          (dir + "Halvik.dll").c_str(), FALSE));
    HANDLE h = CreateFileA((dir + "Halvik.dll").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    // Rename the export in the name table: "HALVOR_Main" becomes "HALVOR_Mair".
    DWORD size = GetFileSize(h, nullptr);
    std::string bytes(size, '\0');
    DWORD got = 0;
    ReadFile(h, &bytes[0], size, &got, nullptr);
    size_t at = bytes.find(std::string("HALVOR_Main\0", 12));
    ASSERT_NE(std::string::npos, at);
    bytes[at + 10] = 'r';
    SetFilePointer(h, 0, nullptr, FILE_BEGIN);
    DWORD wrote = 0;
    WriteFile(h, bytes.data(), size, &wrote, nullptr);
    CloseHandle(h);
    qvtest::ProgramResult r = qvtest::RunProgram("\"" + dir + "Halvor.exe\" /test", 30000);
    ASSERT_TRUE(r.started && r.ended);
    EXPECT_EQ(0xFFFFFFFFu, r.exitCode);
}

}  // namespace

namespace {

// Started as the prefix's Task Scheduler starts a job: the application named apart, the command
// line holding the job's parameters alone. The job id still reaches the scheduler, whose log
// (in this test's temporary folder) names it.
TEST(Halvor, ParametersWithoutTheProgramNameReachTheScheduler)
{
    std::string temp = qvtest::FreshDirWindows("temp");
    qvtest::ScopedEnv tmp("TMP", temp.c_str());
    qvtest::ScopedEnv tmp2("TEMP", temp.c_str());
    std::string program = qvtest::BinaryPathWindows("Halvor.exe");
    char params[] = "/id:42 /halvor /halyard";
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi;
    ASSERT_TRUE(CreateProcessA(program.c_str(), params, nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &si, &pi));
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(pi.hProcess, 30000));
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread), CloseHandle(pi.hProcess);
    EXPECT_EQ(0u, code);
    std::string log = qvtest::ReadFileText(temp + "HALYARD.log");
    EXPECT_NE(std::string::npos, log.find(" job 42:")) << log;
    // No item of that id: nothing is recorded, and the log says so.
    EXPECT_NE(std::string::npos, log.find("nothing recorded")) << log;
}

}  // namespace
