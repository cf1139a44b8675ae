// Stand-in for the DVD drive library: the DVD-VR program is the file "Vantrel.exe" beside it.
#include <windows.h>
#include <cstdlib>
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

// The DVD-RAM drives: the letters of MORLIN_DRIVES (none when unset), the program's drive
// MORLIN_SELECT, and the disc check's answer MORLIN_MEDIA (0 when unset).
static std::string Setting(const char *name)
{
    char value[64] = {0};
    DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
    return n && n < sizeof value ? value : "";
}

struct DriveInfo {
    DWORD size;
    BYTE drive;
    BYTE rest[31];
};

static int DriveAfter(int previous, DriveInfo *info)
{
    std::string drives = Setting("MORLIN_DRIVES");
    for (char c : drives) {
        int d = (c & ~0x20) - 'A';
        if (d > previous && d < 26) {
            if (info && info->size >= 5) info->drive = (BYTE)d;
            return 1;
        }
    }
    return 0;
}

extern "C" int Morlin_GetFirstDrive(int, DriveInfo *info)
{
    return DriveAfter(-1, info);
}

extern "C" int Morlin_GetNextDrive(int previous, DriveInfo *info)
{
    return DriveAfter(previous, info);
}

extern "C" int Morlin_GetSelectDrive()
{
    std::string s = Setting("MORLIN_SELECT");
    return s.empty() ? 'D' : s[0];
}

extern "C" int Morlin_CheckMedia(const char *)
{
    return atoi(Setting("MORLIN_MEDIA").c_str());
}
