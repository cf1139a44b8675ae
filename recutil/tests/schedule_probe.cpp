// Run by the Task Scheduler in the schedule run test: writes its command line to "ran.txt" in
// its working folder, so the test sees that and how the job ran. (Wine's service hands a job
// its parameters alone as the command line, without the program name, so argv is not used.)
#include <windows.h>

int main()
{
    HANDLE h = CreateFileA("ran.tmp", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 1;
    const char *line = GetCommandLineA();
    DWORD written = 0;
    WriteFile(h, line, lstrlenA(line), &written, nullptr);
    CloseHandle(h);
    // Whole or not at all for the test that waits for the file.
    return MoveFileExA("ran.tmp", "ran.txt", MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
