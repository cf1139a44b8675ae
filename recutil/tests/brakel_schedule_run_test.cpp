// The prefix's Task Scheduler runs due jobs once its service is started: a one-time job at the
// next minute runs a probe program, which leaves a file behind.
#include <gtest/gtest.h>
#include <mstask.h>
#include <cstdio>
#include <cstring>
#include <string>
#include "TestKit.h"
#include "taskstore.h"

namespace {

// Keeps the trailing backslash so callers can append a file name directly. With no backslash in
// the path, rfind gives npos, npos + 1 wraps to 0 and the result is empty.
std::string ProgramFolder()
{
    char exe[MAX_PATH];
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    std::string s = exe;
    return s.substr(0, s.rfind('\\') + 1);
}

std::wstring Wide(const std::string &s)
{
    wchar_t w[MAX_PATH * 2];
    // Length -1 converts the terminating null too, which the return needs to build the string from
    // w.
    MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, w, MAX_PATH * 2);
    return w;
}

TEST(ScheduleRun, AOneTimeJobAtTheNextMinuteRunsItsProgram)
{
    const std::string bin = ProgramFolder();
    const std::string probe = bin + "brakel_schedule_probe.exe";
    ASSERT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(probe.c_str())) << probe;
    const std::string out = qvtest::FreshDirWindows("brakel_schedule_run");
    const std::string marker = out + "ran.txt";
    // A marker already present would end the wait below at once and pass the test without any run.
    DeleteFileA(marker.c_str());
    // Woken by changes of names in the output folder, and once a second in case one is missed.
    HANDLE change = FindFirstChangeNotificationA(out.c_str(), FALSE, FILE_NOTIFY_CHANGE_FILE_NAME);
    ASSERT_NE(INVALID_HANDLE_VALUE, change);

    ASSERT_EQ(0u, brakel::CTaskStore::StartTaskSchedulerService());
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    ITaskScheduler *scheduler = nullptr;
    ASSERT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_CTaskScheduler, nullptr, CLSCTX_INPROC_SERVER,
                                           IID_ITaskScheduler, (void **)&scheduler)));
    const std::wstring name = L"QvScheduleRunTest" + std::to_wstring(GetCurrentProcessId());
    // Clears a job of the same name before creating it; the result is ignored because normally
    // there is none.
    scheduler->Delete(name.c_str());
    ITask *task = nullptr;
    ASSERT_TRUE(SUCCEEDED(
        scheduler->NewWorkItem(name.c_str(), CLSID_CTask, IID_ITask, (IUnknown **)&task)));
    EXPECT_TRUE(SUCCEEDED(task->SetApplicationName(Wide(probe).c_str())));
    EXPECT_TRUE(SUCCEEDED(task->SetParameters(L"scheduled")));
    EXPECT_TRUE(SUCCEEDED(task->SetWorkingDirectory(Wide(out).c_str())));
    // An empty account name means the local system account, which takes no password.
    EXPECT_TRUE(SUCCEEDED(task->SetAccountInformation(L"", nullptr)));

    // The next whole minute of local time.
    FILETIME now, next;
    SYSTEMTIME local;
    GetLocalTime(&local);
    SystemTimeToFileTime(&local, &now);
    ULARGE_INTEGER t;
    t.LowPart = now.dwLowDateTime, t.HighPart = now.dwHighDateTime;
    const ULONGLONG minute = 60ull * 10000000;
    // FILETIME counts 100 ns units. The division drops the seconds and + 1 moves strictly forward:
    // 10:15:42 and 10:15:00 both give 10:16, so the trigger is not set in a minute already begun.
    t.QuadPart = (t.QuadPart / minute + 1) * minute;
    next.dwLowDateTime = t.LowPart, next.dwHighDateTime = t.HighPart;
    SYSTEMTIME at;
    FileTimeToSystemTime(&next, &at);

    WORD index = 0;
    ITaskTrigger *trigger = nullptr;
    ASSERT_TRUE(SUCCEEDED(task->CreateTrigger(&index, &trigger)));
    TASK_TRIGGER tt = {};
    tt.cbTriggerSize = sizeof tt;
    tt.wBeginYear = at.wYear, tt.wBeginMonth = at.wMonth, tt.wBeginDay = at.wDay;
    tt.wStartHour = at.wHour, tt.wStartMinute = at.wMinute;
    tt.TriggerType = TASK_TIME_TRIGGER_ONCE;
    EXPECT_TRUE(SUCCEEDED(trigger->SetTrigger(&tt)));
    trigger->Release();
    IPersistFile *file = nullptr;
    ASSERT_TRUE(SUCCEEDED(task->QueryInterface(IID_IPersistFile, (void **)&file)));
    // The program, account and trigger exist only in the task object until this save, so it must
    // follow all the setters.
    ASSERT_TRUE(SUCCEEDED(file->Save(nullptr, TRUE)));
    file->Release();

    // Due within a minute; the service looks at its jobs when they change and when one is due.
    const DWORD start = GetTickCount();
    while (GetFileAttributesA(marker.c_str()) == INVALID_FILE_ATTRIBUTES &&
           GetTickCount() - start < 150000) {
        // A signalled handle must be re-armed or the next waits would return at once; after a
        // timeout it is still armed.
        if (WaitForSingleObject(change, 1000) == WAIT_OBJECT_0) FindNextChangeNotification(change);
    }
    FindCloseChangeNotification(change);
    const DWORD waited = GetTickCount() - start;
    HRESULT status = E_FAIL;
    // Read while the job still exists, for the failure message below.
    task->GetStatus(&status);
    task->Release();
    // Deleted before the marker is asserted, so a job that never ran isn't left registered.
    scheduler->Delete(name.c_str());
    scheduler->Release();
    CoUninitialize();
    ASSERT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(marker.c_str()))
        << "the job did not run within " << waited << " ms (status 0x" << std::hex << status << ")";
    // Sharing write access lets the open succeed even if the probe still holds the file for
    // writing.
    HANDLE h = CreateFileA(marker.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    char line[1024] = {0};
    DWORD got = 0;
    // Reading one byte less than the zeroed buffer keeps the text terminated for strstr.
    ReadFile(h, line, sizeof line - 1, &got, nullptr);
    CloseHandle(h);
    EXPECT_NE(nullptr, strstr(line, "scheduled")) << line;
    std::printf("command line of the scheduled run: %s\n", line);
}

}  // namespace
