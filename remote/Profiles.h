// Profiles (.rcm files), the six profile slots, presets and the manager's registry settings.
#pragma once
#include "RcTables.h"
#include <windows.h>
#include <string>

// Profile kinds.
enum ProfileKind : int32_t {
    kKindNone = 0,
    kKindViewer = 1,       // "HALYARD"
    kKindIvarelDvd4 = 2,   // "IvarelDVD4"
    kKindIvarelDvd = 3,    // "IvarelDVD"
    kKindIvarelDvr = 4,    // "IvarelDVR"
    kKindOther = 5,
};
// The kind an .rcm's app name gives (exact, case-sensitive; anything else is kKindOther).
int32_t KindFromAppName(const char *appName);
// The kind a preset's appID gives (case ignored; anything else is kKindOther).
int32_t KindFromAppId(const char *appId);

constexpr size_t kProfileTextMax = 255;  // longest name, class or caption kept

// One .rcm profile: the target application and what each of the 56 buttons does for it.
class TargetProfile {
public:
    std::string appName;        // also the slot's text in the tray menu and tip
    std::string windowClass;    // FindWindow's class, empty = any
    std::string windowCaption;  // FindWindow's caption, empty = any
    int32_t kind = kKindNone;
    int32_t tag[kButtonCount] = {};   // RcActionTag or 0
    int32_t vkey[kButtonCount] = {};  // 0 = none
    int32_t shift[kButtonCount] = {};
    int32_t ctrl[kButtonCount] = {};
    int32_t alt[kButtonCount] = {};

    void Reset();
    // Reads file (relative names from the manager's folder). False, profile untouched, when the
    // file does not exist.
    bool Load(const char *file, bool absolute);
    // Writes [Application] app/class/caption and [Assign] B_... into fullPath (not emptied first).
    // False when a write fails.
    bool Save(const char *fullPath) const;
    HWND FindTargetWindow() const;
    // Carries out receiver code for the target window: posts the tag or synthesises the key.
    // False when the kind is 0, no target window exists or the code names no button.
    bool HandleButton(int code) const;
};

struct ProfileSlot {
    const char *name;         // "P1" to "P6"
    std::string programPath;  // what starts the target application
    TargetProfile profile;
    HANDLE process = nullptr;  // a program this slot started, until it ends
    bool loaded = false;       // holds a usable profile

    // Brings the target window to the front, or starts the program. False when the slot holds
    // no profile, or no window exists and the program cannot be started.
    bool Activate();
};
constexpr int kSlotCount = 6;
extern ProfileSlot Slots[kSlotCount];
// The slots in order, null-terminated.
extern ProfileSlot *const SlotTable[kSlotCount + 1];

struct PresetEntry {
    std::string programPath;  // for kind 5
    std::string file;         // full path of the .rcm
    std::string appName;
    int32_t kind = kKindNone;
};

// HKLM Software\Quorvex\TAMSEL\Settings and its Preset sub-key.
#define TAMSEL_SETTINGS_KEY "Software\\Quorvex\\TAMSEL\\Settings"
#define TAMSEL_PRESET_KEY "Software\\Quorvex\\TAMSEL\\Settings\\Preset"

// Program paths of the known applications: true and path (MAX_PATH bytes) when the registry
// names a folder that holds the program.
bool GetOwnAppPath(char *path);
bool GetIvarelDVD4Path(char *path);
bool GetIvarelDVDPath(char *path);
bool GetIvarelDVRPath(char *path);
// The program path of a known kind (1 to 4); false for other kinds or when not installed.
bool GetKnownAppPath(int32_t kind, char *path);

// The manager's folder joined with name (backslash between unless the folder is empty or ends
// with one).
std::string InManagerFolder(const char *name);

void LoadDefaultProfile(int slot);
void LoadProfileSlot(int slot);
// Every slot from the registry and its files; the number of slots.
int LoadAllProfiles();
// Every slot into "App%02d.rcm" and the registry. False when a profile could not be written; that
// slot keeps its registry values.
bool SaveAllProfiles();

// Reads the ExitNoVelt setting (default 1).
DWORD ReadExitNoVelt();
bool WriteExitNoVelt(DWORD value);
