/*
 * Keeps the library's one shared state and wraps its registry, path and text conversion work.
 * Settings live under Lib().settingsRoot in the current user's hive: OpenSection finds the key for
 * reads and may fall back to a common one, while writes go to the model's key and create it if
 * needed. Integers are stored as decimal strings on top of the string functions. The viewer checks
 * build on each other, from installed to taking part to owning the schedule.
 */
#include "libstate.h"
#include <vector>
#include <mbstring.h>

namespace brakel {

const char kRecorderKey[] = "SOFTWARE\\Quorvex\\PAVILO\\Settings\\dll\\Video\\Recorder\\QPVKOV";
static const char kViewerKey[] = "SOFTWARE\\Quorvex\\HALYARD";
static const char kManagerKey[] = "SOFTWARE\\Quorvex\\KOV7200\\GRENLO";

LibraryState &Lib()
{
    // Built on the first call, so code that runs during static initialisation can already use it.
    static LibraryState state;
    return state;
}

static HMODULE g_module = nullptr;
void SetLibraryModule(HMODULE module)
{
    g_module = module;
}
HMODULE LibraryModule()
{
    return g_module;
}

std::string LibraryFolder()
{
    char path[MAX_PATH] = {0};
    GetModuleFileNameA(g_module, path, MAX_PATH);
    // The search goes by whole characters, because the second byte of a double-byte character can
    // equal the backslash code. Cutting after the slash keeps the trailing backslash.
    char *slash = (char *)_mbsrchr((unsigned char *)path, '\\');
    if (slash) slash[1] = 0;
    return path;
}

std::string AddBackslash(std::string s)
{
    // _mbsdec steps back one whole character, so a trail byte with the backslash's code is not
    // taken for a separator. An empty string stays empty, as a lone backslash would mean the root
    // of the drive.
    if (!s.empty() &&
        *_mbsdec((unsigned char *)s.c_str(), (unsigned char *)s.c_str() + s.size()) != '\\')
        s += '\\';
    return s;
}

bool FileExistsA(const std::string &path)
{
    // Access 0 asks for no read or write right, so a file in use by others can still be found.
    // FILE_FLAG_BACKUP_SEMANTICS lets the open work on folders, which therefore count as existing
    // too.
    HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
}

std::wstring MbToWide(const std::string &s)
{
    // Length -1 makes n include the terminating NUL, which the later resize cuts off. If the
    // conversion fails, n is 0 and the one-character buffer yields an empty string.
    int n = MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, nullptr, 0);
    std::wstring w(n > 0 ? n : 1, L'\0');
    MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, &w[0], n);
    w.resize(wcslen(w.c_str()));
    return w;
}

std::string WideToMb(const std::wstring &w)
{
    int n = WideCharToMultiByte(CP_ACP, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string s(n > 0 ? n : 1, '\0');
    WideCharToMultiByte(CP_ACP, 0, w.c_str(), -1, &s[0], n, nullptr, nullptr);
    s.resize(strlen(s.c_str()));
    return s;
}

bool RegReadString(HKEY root, const char *key, const char *value, std::string *out)
{
    HKEY k;
    if (RegOpenKeyExA(root, key, 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
    char buf[1024] = {0};
    // The last byte is held back because registry strings may lack their NUL. Data over 1023 bytes
    // makes the query fail, and the function returns false with *out untouched. REG_EXPAND_SZ text
    // is returned with its variables unexpanded.
    DWORD type = 0, size = sizeof buf - 1;
    LONG r = RegQueryValueExA(k, value, nullptr, &type, (BYTE *)buf, &size);
    RegCloseKey(k);
    if (r != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
    buf[sizeof buf - 1] = 0;
    *out = buf;
    return true;
}

bool RegReadDword(HKEY root, const char *key, const char *value, DWORD *out)
{
    HKEY k;
    if (RegOpenKeyExA(root, key, 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
    DWORD type = 0, v = 0, size = sizeof v;
    LONG r = RegQueryValueExA(k, value, nullptr, &type, (BYTE *)&v, &size);
    RegCloseKey(k);
    if (r != ERROR_SUCCESS || type != REG_DWORD || size != 4) return false;
    *out = v;
    return true;
}

static bool OpenSection(const char *section, bool fallback, HKEY *k)
{
    // The fallback depends on the key, not the value: once the model's section opens, a value
    // missing from it is not looked up in the common section.
    std::string key = Lib().settingsRoot + "\\" + section;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, k) == ERROR_SUCCESS) return true;
    if (!fallback) return false;
    key = std::string("SOFTWARE\\Quorvex\\BRAKEL\\") + section;
    return RegOpenKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, k) == ERROR_SUCCESS;
}

std::string ReadSettingString(const char *section, const char *value, bool fallback)
{
    HKEY k;
    if (!OpenSection(section, fallback, &k)) return "";
    char buf[1024] = {0};
    DWORD type = 0, size = sizeof buf - 1;
    LONG r = RegQueryValueExA(k, value, nullptr, &type, (BYTE *)buf, &size);
    RegCloseKey(k);
    if (r != ERROR_SUCCESS || type != REG_SZ) return "";
    buf[sizeof buf - 1] = 0;
    return buf;
}

int ReadSettingInt(const char *section, const char *value, int def, bool fallback)
{
    std::string s = ReadSettingString(section, value, fallback);
    // Only an empty or missing value gives def; text without a number, such as "abc", gives 0
    // through atoi.
    if (s.empty()) return def;
    return atoi(s.c_str());
}

DWORD ReadSettingBinary(const char *section, const char *value, void *data, DWORD size,
                        bool fallback)
{
    HKEY k;
    if (!OpenSection(section, fallback, &k)) return 0;
    DWORD type = 0, got = size;
    LONG r = RegQueryValueExA(k, value, nullptr, &type, (BYTE *)data, &got);
    RegCloseKey(k);
    // A value larger than the caller's buffer fails the query and counts as 0 bytes, the same as a
    // missing one.
    return r == ERROR_SUCCESS && type == REG_BINARY ? got : 0;
}

void WriteSettingBinary(const char *section, const char *value, const void *data, DWORD size)
{
    std::string key = Lib().settingsRoot + "\\" + section;
    HKEY k;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k,
                        nullptr) != ERROR_SUCCESS)
        return;
    RegSetValueExA(k, value, 0, REG_BINARY, (const BYTE *)data, size);
    RegCloseKey(k);
}

void WriteSettingString(const char *section, const char *value, const char *text)
{
    std::string key = Lib().settingsRoot + "\\" + section;
    HKEY k;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k,
                        nullptr) != ERROR_SUCCESS)
        return;
    // The length of a REG_SZ value includes its NUL, hence the + 1.
    RegSetValueExA(k, value, 0, REG_SZ, (const BYTE *)text, (DWORD)strlen(text) + 1);
    RegCloseKey(k);
}

void WriteSettingInt(const char *section, const char *value, int v)
{
    char t[16];
    wsprintfA(t, "%d", v);
    WriteSettingString(section, value, t);
}

bool ViewerInstalled(std::string *folder)
{
    std::string path;
    if (!RegReadString(HKEY_LOCAL_MACHINE, kViewerKey, "Path", &path)) return false;
    if (folder) *folder = path;
    return true;
}

bool ViewerTakesPartInScheduling()
{
    DWORD schedule = 0;
    return ViewerInstalled() &&
           RegReadDword(HKEY_LOCAL_MACHINE, kViewerKey, "Schedule", &schedule) && schedule != 0;
}

bool ViewerOwnsScheduling()
{
    // Once the viewer takes part, it owns scheduling by default: a missing manager key, or a
    // missing or empty ScheduleApp, gives true. Only a ScheduleApp naming another program gives
    // false; the comparison ignores case.
    if (!ViewerTakesPartInScheduling()) return false;
    HKEY k;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kManagerKey, 0, KEY_READ, &k) != ERROR_SUCCESS)
        return true;
    RegCloseKey(k);
    std::string app;
    if (!RegReadString(HKEY_LOCAL_MACHINE, kManagerKey, "ScheduleApp", &app) || app.empty())
        return true;
    return lstrcmpiA(app.c_str(), "HALYARD") == 0;
}

}  // namespace brakel
