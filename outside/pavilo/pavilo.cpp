// The media suite's program, as far as the recording manager starts it: every start appends its
// command line (without the program name) as one line to PAVILO.log in its own folder.
#include <windows.h>
#include <cstring>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR arguments, int)
{
    char path[MAX_PATH] = {0};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    char *slash = strrchr(path, '\\');
    if (!slash) return 1;
    lstrcpyA(slash + 1, "PAVILO.log");
    HANDLE f =
        CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return 1;
    DWORD put = 0;
    WriteFile(f, arguments, lstrlenA(arguments), &put, nullptr);
    WriteFile(f, "\r\n", 2, &put, nullptr);
    CloseHandle(f);
    return 0;
}
