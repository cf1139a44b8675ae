// Stand-in for one decoder runtime installer. It appends "<name> DXVA=<value at start>" to
// runtime_install.log in its own folder (the value "none" when the decoder's key is missing),
// then installs the decoder's setting: HKLM Software\Ivarel\Common\VideoDec "DXVA" = 1.
#include <windows.h>
#include <cstdio>
#include <string>

#ifndef RUNTIME_NAME
#error "RUNTIME_NAME names the installer"
#endif

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    if (n == 0 || n >= sizeof path) return 1;
    std::string folder(path, n);
    folder.erase(folder.find_last_of('\\') + 1);

    const char *key = "Software\\Ivarel\\Common\\VideoDec";
    std::string before = "none";
    HKEY k;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &k) == ERROR_SUCCESS) {
        DWORD value = 0, size = sizeof value;
        if (RegQueryValueExA(k, "DXVA", nullptr, nullptr, reinterpret_cast<BYTE *>(&value),
                             &size) == ERROR_SUCCESS)
            before = std::to_string(value);
        RegCloseKey(k);
    }
    if (FILE *f = std::fopen((folder + "runtime_install.log").c_str(), "ab")) {
        std::fprintf(f, "%s DXVA=%s\n", RUNTIME_NAME, before.c_str());
        std::fclose(f);
    }
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr) !=
        ERROR_SUCCESS)
        return 2;
    DWORD one = 1;
    RegSetValueExA(k, "DXVA", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&one), sizeof one);
    RegCloseKey(k);
    return 0;
}
