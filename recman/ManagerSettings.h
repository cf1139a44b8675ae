// The manager's registry store: keys, options and the record of the running recording.
#pragma once
#include <windows.h>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#define kUserKey    "SOFTWARE\\QUORVEX\\KOV7200\\GRENLO"
#define kMachineKey "SOFTWARE\\QUORVEX\\KOV7200\\GRENLO"
// Old roots of the manager's and the recording utility library's user settings: the manager's is
// read where the current root cannot be opened, and both are deleted when the manager ends.
#define kOldUserKey    "SOFTWARE\\QUORVEX\\GRENLO"
#define kOldLibraryKey "SOFTWARE\\QUORVEX\\BRAKEL"

struct ScheduleItemSummary;

// Options of the recording control, with their defaults when absent.
struct ManagerOptions {
    int recInfoTopmost = 1;
    int monitorTopmost = 0;
    int monitorNoFrame = 0;
    int recStartMargin = 2;
    int overlayMargin = 30;
    int standbyMargin = 0;
    int powerState = 1;
    int retryCount = 0;
    int preWrite = 0;
    int cardNumber = 0;
    std::string tvSite;
};

// Opens the user key (or its subkey) for reading: the current root, else the old one.
bool OpenUserKeyForReading(const char *subkey, HKEY *key);
// A REG_DWORD option of the user key (4 bytes, no type test); fallback when absent.
DWORD ReadOption(const char *name, DWORD fallback);
// A value of the current user key that counts only as a REG_DWORD of non-zero length
// (CardNumber, RetryCount, PreWrite); fallback otherwise.
DWORD ReadCheckedOption(const char *name, DWORD fallback);
// Deletes the old roots with their subkeys when the manager's old root exists (through the
// shell's light-weight utility library, loaded for it).
void DeleteOldSettingsRoots();
void WriteOption(const char *name, DWORD value);
std::string ReadUserString(const char *name);
ManagerOptions ReadManagerOptions();

// The summary of the recording in progress (machine key "Recording", value "Info").
void StoreRecordingInfo(const ScheduleItemSummary &s);
bool ReadRecordingInfo(ScheduleItemSummary *s);
void DeleteRecordingInfo();

// The card's Y/C noise-reducer entry of a board (1..9) from the "Source" key.
int ReadYcNrEntry(int board);

// A stored placement (user subkey "Overlay" or "Rec"): an absent value leaves that edge as it was.
void ReadWindowPlacement(const char *subkey, RECT *rect);
void WriteWindowPlacement(const char *subkey, const RECT &rect);
// The rectangle moved (size kept) so that it starts inside the work area.
RECT FitRectToWorkArea(RECT rect, const RECT &work);
void FitWindowToWorkArea(HWND window, const RECT &rect);

// The iEPG extension packed into 32 bits, first character in the top byte (one leading dot
// skipped), and back to its key name (".tvpi").
uint32_t PackExtension(const char *text);
std::string UnpackExtension(uint32_t packed);
// 1 when the extension's file type is the manager's, 0 for another, -1 without a key.
int IsIepgAssociated(uint32_t packed);
// The shell command that opens an iEPG file with the program.
std::string IepgOpenCommand(const std::string &program);
// Registers the program for the extension, keeping the former file type for the restore.
bool SetIepgAssociation(uint32_t packed, const std::string &program);
// Gives the extension back to its former file type.
void RestoreIepgAssociation(uint32_t packed);

// The guide site (user subkey "TvSite": Url, Ext) and the known sites ("TvSiteList").
std::string ReadGuideSite(uint32_t *packedExtension);
void WriteGuideSite(const std::string &url, uint32_t packedExtension);
std::vector<std::pair<std::string, uint32_t>> ReadGuideSiteList();

// A monitor view value (REG_SZ decimal: TunerType, ChType, Number, Favorite, Input, FixAspect,
// AudioType); fallback when absent or not text.
int ReadViewValue(const char *name, int fallback);
void WriteViewValue(const char *name, int value);
