// Zelmot's process-wide state: its settings key, paths, the station list, the program list,
// and the binding of the scheduled-recording service library.
#pragma once
#include <windows.h>
#include <cstdint>
#include <string>
#include <vector>
#include "zelmot.h"

namespace zelmot {

extern const char kSettingsKey[];  // HKLM "Software\Quorvex\Zelquist\KOV"
extern const char kBrakelKey[];    // HKLM "Software\Quorvex\KOV7200\BRAKEL"

struct Settings {
    std::string dllName, syncChannels, prefArea, recordingPath;
    DWORD deviceFlag = 0x38;
    DWORD quality[3] = {1, 2, 6};  // HighQ, StdQ, LowQ
    DWORD miscFlag = 0, dvdVantrel = 0;
    bool hasStartMargin = false, hasEndMargin = false, hasPrepareTime = false;
    DWORD startMargin = 0, endMargin = 0, prepareTime = 0;
};

struct ListedProgram {
    AgentProgram program;
    int item;  // schedule item number 0..99
};

struct ModuleState {
    Settings settings;
    bool stationsBuilt = false;
    std::vector<std::string> stations;
    std::vector<ListedProgram> programs;
};

ModuleState &State();  // settings read on first use
void LoadSettings();
void SaveDialogSettings();  // the values the settings dialog edits
const std::vector<std::string> &Stations();
void DropStations();

// A quality preset 0..6 from a stored value; out-of-range values are refused (def).
DWORD ValidPreset(DWORD value, DWORD def);

// Text conversion: the module's literals are UTF-8, the agent's texts the ANSI code page.
std::string Ansi(const char *utf8);
// The first "_" at or after from that is a character of its own (not the trail byte of a
// double-byte character); npos when there is none.
size_t FindSeparator(const std::string &text, size_t from = 0);

// Registry helpers on HKEY_LOCAL_MACHINE; strings are stored without their terminating NUL.
bool ReadText(const char *key, const char *value, std::string *out);
bool WriteText(const char *key, const char *value, const std::string &text);
bool ReadDword(const char *key, const char *value, DWORD *out);
bool WriteDword(const char *key, const char *value, DWORD v);
bool ValueExists(const char *key, const char *value);
// LA and LP: protected for the current user with the platform's data protection.
bool WriteProtected(const char *value, const std::string &text);
std::string ReadProtected(const char *value);

HMODULE Module();
std::string ModuleFolder();     // with trailing backslash
std::string TemplatePath();     // the template when it exists (created on demand), else empty
std::string ResultFolderOfDll();  // drive and folder of DLLName followed by "Result"
void EnsureResultPath();        // ResultPath set to ResultFolderOfDll() when missing
std::string WithBackslash(std::string s);

// The scheduled-recording service library, loaded from HKLM "Software\Quorvex\Halyard" "Path"
// for one call and freed again.
class CServiceLibrary {
public:
    CServiceLibrary();
    ~CServiceLibrary();
    CServiceLibrary(const CServiceLibrary &) = delete;
    CServiceLibrary &operator=(const CServiceLibrary &) = delete;
    bool Loaded() const { return module_ != nullptr; }
    // The entry point as type F, null when the library or the entry is missing.
    template <class F> F Entry(const char *name) const
    {
        return reinterpret_cast<F>(reinterpret_cast<void *>(Lookup(name)));
    }

private:
    FARPROC Lookup(const char *name) const;
    HMODULE module_ = nullptr;
};

// Signatures of the service's entry points (C calling convention).
typedef int(__cdecl *HalvorItemAdd)(void *block, void *unused, int runNow);
typedef int(__cdecl *HalvorItemDel)(const char *path);
typedef int(__cdecl *HalvorItemInfo)(void *block, int *prepare);
typedef int(__cdecl *HalvorRecordableTime)(const char *path, const char *folder, int *seconds);
typedef int(__cdecl *HalvorDefaultParam)(const char *path);
typedef int(__cdecl *HalvorParamDialog)(HWND parent, const char *caption, const char *path);

// Bytes per second of a quality preset's recording (video + audio + 200000 bits).
uint64_t PresetBytesPerSecond(int preset);
// Bytes available to the caller on the drive of the folder, 0 when unknown.
uint64_t FreeBytesOf(const std::string &folder);

}  // namespace zelmot
