// Stand-in of the card property program: appends its command line to "KovProp.log" beside
// itself and ends.
#include <windows.h>
#include <cstring>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    // A result of MAX_PATH means the path was cut off, so it cannot be used.
    if (n == 0 || n >= MAX_PATH) return 1;
    char *slash = strrchr(path, '\\');
    // The sizeof counts the terminating null, so the directory, the new name and its end fit into
    // path before strcpy.
    if (!slash || (size_t)(slash - path) + sizeof "\\KovProp.log" > MAX_PATH) return 1;
    strcpy(slash, "\\KovProp.log");
    // Append access puts each write at the end of the file, and sharing lets several runs log at
    // once.
    HANDLE f = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return 1;
    const char *line = GetCommandLineA();
    DWORD written = 0;
    WriteFile(f, line, (DWORD)strlen(line), &written, nullptr);
    WriteFile(f, "\r\n", 2, &written, nullptr);
    CloseHandle(f);
    return 0;
}
