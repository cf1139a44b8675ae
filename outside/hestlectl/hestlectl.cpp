// The external tuner unit's control program, as far as others see it: it holds the mutex
// "HESTLE_EXCLUSIVE" while it runs and ends when the event "HESTLE_CMD_EXIT" is set. Its command
// line and its end ("exit requested" or "timed out") go to HestleControl.log beside it.
// An optional number on the command line bounds its life in seconds (default 120).
#include <windows.h>
#include <cstdlib>
#include <cstring>

static void Note(const char *text)
{
    char path[MAX_PATH] = {0};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    char *slash = strrchr(path, '\\');
    if (!slash) return;
    lstrcpyA(slash + 1, "HestleControl.log");
    HANDLE f =
        CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return;
    DWORD put = 0;
    WriteFile(f, text, lstrlenA(text), &put, nullptr);
    WriteFile(f, "\r\n", 2, &put, nullptr);
    CloseHandle(f);
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR arguments, int)
{
    Note(arguments);
    int seconds = atoi(arguments);
    if (seconds <= 0) seconds = 120;
    HANDLE exclusive = CreateMutexA(nullptr, FALSE, "HESTLE_EXCLUSIVE");
    HANDLE exitEvent = CreateEventA(nullptr, TRUE, FALSE, "HESTLE_CMD_EXIT");
    if (!exclusive || !exitEvent) return 1;
    bool asked =
        WaitForSingleObject(exitEvent, static_cast<DWORD>(seconds) * 1000) == WAIT_OBJECT_0;
    Note(asked ? "exit requested" : "timed out");
    CloseHandle(exitEvent);
    CloseHandle(exclusive);
    return asked ? 0 : 2;
}
