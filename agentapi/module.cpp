/*
 * Keeps one process-wide state, filled from the registry on first use, and gives the rest of the
 * module its registry, text, path and disk helpers. State() loads the settings when nothing has
 * loaded them yet; SaveDialogSettings stores the edited ones and discards the station list, which
 * Stations() then splits anew on its next call. Settings texts are in the ANSI code page, so
 * splitting has to respect double-byte characters. The service library stays bound only for the
 * life of a CServiceLibrary object.
 */
#include "module.h"
#include "TextHelpers.h"
#include <wincrypt.h>
#include <cstring>

namespace zelmot {

const char kSettingsKey[] = "Software\\Quorvex\\Zelquist\\KOV";
const char kBrakelKey[] = "Software\\Quorvex\\KOV7200\\BRAKEL";

namespace {
const char kServiceKey[] = "Software\\Quorvex\\Halyard";

ModuleState g_state;
bool g_loaded = false;

// The caller closes the returned key. For writing, a missing key is created; for reading, it gives
// null, which the readers report as an absent value.
HKEY OpenKey(const char *key, bool write)
{
    HKEY k = nullptr;
    LONG r = write ? RegCreateKeyExA(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_READ | KEY_WRITE,
                                     nullptr, &k, nullptr)
                   : RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &k);
    return r == ERROR_SUCCESS ? k : nullptr;
}

std::string SystemDrive()
{
    char dir[MAX_PATH] = {0};
    GetSystemDirectoryA(dir, MAX_PATH);
    // Gives two characters such as "C:", or an empty string when the path does not begin with a
    // drive letter.
    return std::string(dir, dir[0] && dir[1] == ':' ? 2 : 0);
}
}  // namespace

std::string Ansi(const char *utf8)
{
    // The length -1 makes both conversions count the terminating NUL, so m is one more than the
    // text length and the final resize takes the NUL off again.
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    if (n <= 0) return std::string();
    std::wstring w(n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8, -1, &w[0], n);
    int m = WideCharToMultiByte(CP_ACP, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (m <= 0) return std::string();
    std::string s(m, '\0');
    WideCharToMultiByte(CP_ACP, 0, w.c_str(), -1, &s[0], m, nullptr, nullptr);
    s.resize(m - 1);
    return s;
}

size_t FindSeparator(const std::string &text, size_t from)
{
    // The scan starts at 0 even when from is larger, because a trail byte can only be told by
    // walking from the beginning. In code page 932 the bytes 83 5F form one character, and
    // stepping over 5F keeps it from counting as "_".
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '_' && i >= from) return i;
        if (IsDBCSLeadByte((BYTE)text[i])) ++i;
    }
    return std::string::npos;
}

bool ReadText(const char *key, const char *value, std::string *out)
{
    HKEY k = OpenKey(key, false);
    if (!k) return false;
    DWORD type = 0, size = 0;
    bool ok = RegQueryValueExA(k, value, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
              (type == REG_SZ || type == REG_EXPAND_SZ);
    if (ok) {
        // The extra zero byte ends values stored without a NUL, and the copy through c_str() cuts
        // at the first NUL. On failure *out keeps its old content, which is how LoadSettings keeps
        // its defaults.
        std::string buf(size + 1, '\0');
        ok = RegQueryValueExA(k, value, nullptr, &type, (BYTE *)&buf[0], &size) == ERROR_SUCCESS;
        if (ok) *out = std::string(buf.c_str());
    }
    RegCloseKey(k);
    return ok;
}

bool WriteText(const char *key, const char *value, const std::string &text)
{
    HKEY k = OpenKey(key, true);
    if (!k) return false;
    bool ok = RegSetValueExA(k, value, 0, REG_SZ, (const BYTE *)text.data(), (DWORD)text.size()) ==
              ERROR_SUCCESS;
    RegCloseKey(k);
    return ok;
}

bool ReadDword(const char *key, const char *value, DWORD *out)
{
    HKEY k = OpenKey(key, false);
    if (!k) return false;
    DWORD type = 0, v = 0, size = sizeof v;
    // A value of another type or length counts as absent and leaves *out unchanged.
    bool ok = RegQueryValueExA(k, value, nullptr, &type, (BYTE *)&v, &size) == ERROR_SUCCESS &&
              type == REG_DWORD && size == sizeof v;
    if (ok) *out = v;
    RegCloseKey(k);
    return ok;
}

bool WriteDword(const char *key, const char *value, DWORD v)
{
    HKEY k = OpenKey(key, true);
    if (!k) return false;
    bool ok = RegSetValueExA(k, value, 0, REG_DWORD, (const BYTE *)&v, sizeof v) == ERROR_SUCCESS;
    RegCloseKey(k);
    return ok;
}

bool ValueExists(const char *key, const char *value)
{
    HKEY k = OpenKey(key, false);
    if (!k) return false;
    bool ok = RegQueryValueExA(k, value, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    RegCloseKey(k);
    return ok;
}

bool WriteProtected(const char *value, const std::string &text)
{
    DATA_BLOB in{(DWORD)text.size(), (BYTE *)text.data()}, out{0, nullptr};
    if (!CryptProtectData(&in, L"Zelmot", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &out))
        return false;
    HKEY k = OpenKey(kSettingsKey, true);
    // CryptProtectData allocated the blob, so it is freed below even when the key could not be
    // opened.
    bool ok = k && RegSetValueExA(k, value, 0, REG_BINARY, out.pbData, out.cbData) == ERROR_SUCCESS;
    if (k) RegCloseKey(k);
    LocalFree(out.pbData);
    return ok;
}

// Each failure, from a missing key to data that cannot be unprotected, gives the empty string, so
// a caller cannot tell it from a stored empty text.
std::string ReadProtected(const char *value)
{
    HKEY k = OpenKey(kSettingsKey, false);
    if (!k) return std::string();
    DWORD type = 0, size = 0;
    std::string result;
    if (RegQueryValueExA(k, value, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        type == REG_BINARY && size) {
        std::string data(size, '\0');
        if (RegQueryValueExA(k, value, nullptr, &type, (BYTE *)&data[0], &size) == ERROR_SUCCESS) {
            DATA_BLOB in{size, (BYTE *)&data[0]}, out{0, nullptr};
            if (CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr,
                                   CRYPTPROTECT_UI_FORBIDDEN, &out)) {
                result.assign((const char *)out.pbData, out.cbData);
                result = result.c_str();
                // The plain text is wiped before its memory goes back to the heap; the copy in
                // result is left for the caller to wipe.
                SecureZeroMemory(out.pbData, out.cbData);
                LocalFree(out.pbData);
            }
        }
    }
    RegCloseKey(k);
    return result;
}

DWORD ValidPreset(DWORD value, DWORD def)
{
    // The value is unsigned, so a stored 0xFFFFFFFF also falls back to def. The limit 6 is the
    // last index of kRates in PresetBytesPerSecond.
    return value <= 6 ? value : def;
}

void LoadSettings()
{
    Settings s;
    ReadText(kSettingsKey, "DLLName", &s.dllName);
    if (!ReadText(kSettingsKey, "SyncChannels", &s.syncChannels))
        s.syncChannels = Ansi(u8"ＮＨＫ総合_ＮＨＫ教育");
    ReadDword(kSettingsKey, "DeviceFlag", &s.deviceFlag);
    ReadText(kSettingsKey, "PrefArea", &s.prefArea);
    const char *names[3] = {"HighQ", "StdQ", "LowQ"};
    for (int i = 0; i < 3; ++i) {
        DWORD v = 0;
        // An unusable number keeps the default: StdQ stored as 9 leaves 2.
        if (ReadDword(kSettingsKey, names[i], &v)) s.quality[i] = ValidPreset(v, s.quality[i]);
    }
    if (!ReadText(kSettingsKey, "RecordingPath", &s.recordingPath))
        s.recordingPath = SystemDrive() + "\\Zelquist";
    ReadDword(kSettingsKey, "MiscFlag", &s.miscFlag);
    ReadDword(kSettingsKey, "DVDVantrel", &s.dvdVantrel);
    // The flags tell a missing value from a stored 0. WriteReservation needs this for PrepareTime,
    // where a missing value must not replace the queried time.
    s.hasStartMargin = ReadDword(kSettingsKey, "StartMargin", &s.startMargin);
    s.hasEndMargin = ReadDword(kSettingsKey, "EndMargin", &s.endMargin);
    s.hasPrepareTime = ReadDword(kSettingsKey, "PrepareTime", &s.prepareTime);
    // Assigned to g_state directly, since State() would call this method again while g_loaded is
    // still false.
    g_state.settings = s;
    g_loaded = true;
}

ModuleState &State()
{
    if (!g_loaded) LoadSettings();
    return g_state;
}

void SaveDialogSettings()
{
    const Settings &s = State().settings;
    WriteText(kSettingsKey, "PrefArea", s.prefArea);
    WriteText(kSettingsKey, "SyncChannels", s.syncChannels);
    WriteDword(kSettingsKey, "HighQ", s.quality[0]);
    WriteDword(kSettingsKey, "StdQ", s.quality[1]);
    WriteDword(kSettingsKey, "LowQ", s.quality[2]);
    WriteText(kSettingsKey, "RecordingPath", s.recordingPath);
    // Only the lowest bit reaches the registry; higher bits last in memory until the settings are
    // loaded again.
    WriteDword(kSettingsKey, "MiscFlag", s.miscFlag & 1);
    WriteDword(kSettingsKey, "DVDVantrel", s.dvdVantrel);
    DropStations();
}

const std::vector<std::string> &Stations()
{
    ModuleState &m = State();
    if (!m.stationsBuilt) {
        m.stations.clear();
        const std::string &all = m.settings.syncChannels;
        size_t from = 0;
        // Empty pieces are dropped: "A__B" gives "A" at 0, nothing at 2 and "B" at 3, then from
        // becomes 5 and ends the loop. The returned reference shows an empty list once
        // DropStations has run.
        while (from <= all.size()) {
            size_t bar = FindSeparator(all, from);
            if (bar == std::string::npos) bar = all.size();
            if (bar > from) m.stations.push_back(all.substr(from, bar - from));
            from = bar + 1;
        }
        m.stationsBuilt = true;
    }
    return m.stations;
}

void DropStations()
{
    g_state.stationsBuilt = false;
    g_state.stations.clear();
}

HMODULE Module()
{
    HMODULE m = nullptr;
    // The address of this very function selects the module that contains it, not the host program.
    // The reference count stays as it is, so callers must not free the handle.
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       (LPCSTR)&Module, &m);
    return m;
}

std::string ModuleFolder()
{
    char path[MAX_PATH] = {0};
    GetModuleFileNameA(Module(), path, MAX_PATH);
    std::string s(path);
    // Without a backslash find_last_of gives npos, npos + 1 wraps to 0 and the result is empty.
    return s.substr(0, s.find_last_of('\\') + 1);
}

std::string WithBackslash(std::string s)
{
    if (s.empty() || s.back() != '\\') s += '\\';
    return s;
}

std::string TemplatePath()
{
    std::string folder = ModuleFolder() + "Schedule";
    std::string path = folder + "\\Zelmot.pra";
    if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) return path;
    CreateDirectoryA(folder.c_str(), nullptr);
    CServiceLibrary service;
    // The entry's return value is not used; whether the file exists afterwards decides the result.
    if (auto write = service.Entry<HalvorDefaultParam>("HALVOR_GetDefaultParam")) write(path.c_str());
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES ? path : std::string();
}

std::string ResultFolderOfDll()
{
    const std::string &dll = State().settings.dllName;
    size_t slash = FindLastOf(dll, "\\/");
    return (slash == std::string::npos ? std::string() : dll.substr(0, slash + 1)) + "Result";
}

void EnsureResultPath()
{
    // An existing value is kept even when it is empty.
    if (!ValueExists(kBrakelKey, "ResultPath")) WriteText(kBrakelKey, "ResultPath", ResultFolderOfDll());
}

CServiceLibrary::CServiceLibrary()
{
    std::string folder;
    if (!ReadText(kServiceKey, "Path", &folder) || folder.empty()) return;
    char previous[MAX_PATH] = {0};
    GetCurrentDirectoryA(MAX_PATH, previous);
    // The current directory is part of the DLL search order, so libraries that Halvik.dll links to
    // can be found in its folder. It belongs to the whole process and is therefore put back right
    // after loading.
    SetCurrentDirectoryA(folder.c_str());
    module_ = LoadLibraryA((WithBackslash(folder) + "Halvik.dll").c_str());
    SetCurrentDirectoryA(previous);
}

CServiceLibrary::~CServiceLibrary()
{
    // Pointers obtained from Entry are invalid from here on, so the object must outlive each call
    // through them.
    if (module_) FreeLibrary(module_);
}

FARPROC CServiceLibrary::Lookup(const char *name) const
{
    return module_ ? GetProcAddress(module_, name) : nullptr;
}

uint64_t PresetBytesPerSecond(int preset)
{
    static const uint32_t kRates[7] = {6224000, 8224000, 5224000, 3224000,
                                       2224000, 1744000, 1374000};
    if (preset < 0 || preset > 6) preset = 2;
    // Preset 2 gives (5224000 + 200000) / 8 = 678000. The 64-bit result lets a caller multiply by
    // seconds: two hours already exceed 32 bits.
    return (uint64_t(kRates[preset]) + 200000) / 8;
}

uint64_t FreeBytesOf(const std::string &folder)
{
    // Asking for the drive root, "D:\" for "D:\Rec\TV", works even when the folder does not exist
    // yet. Paths without a drive letter are passed as they are.
    std::string root = folder.size() >= 2 && folder[1] == ':' ? folder.substr(0, 2) + "\\" : folder;
    ULARGE_INTEGER avail{}, total{}, free{};
    if (!GetDiskFreeSpaceExA(root.c_str(), &avail, &total, &free)) return 0;
    return avail.QuadPart;
}

}  // namespace zelmot
