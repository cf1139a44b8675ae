// Stand-in for the DVD drive library: the DVD-VR program is the file "Vantrel.exe" beside it.
#include <windows.h>
#include <string>

static HINSTANCE g_module;

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) g_module = instance;
    return TRUE;
}

static std::string ProgramPath()
{
    char path[MAX_PATH] = {0};
    GetModuleFileNameA(g_module, path, MAX_PATH);
    std::string s = path;
    return s.substr(0, s.rfind('\\') + 1) + "Vantrel.exe";
}

// With a buffer: copies the program's path (when it fits). Returns 1 when the program is there.
extern "C" int Morlin_EnableVantrel(char *buffer, int size)
{
    std::string path = ProgramPath();
    bool present = GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    if (buffer && size > 0) {
        buffer[0] = 0;
        if ((int)path.size() < size) lstrcpyA(buffer, path.c_str());
    }
    return present ? 1 : 0;
}
