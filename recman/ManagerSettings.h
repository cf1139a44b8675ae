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
// The seven options of the main frame (RecInfoTM to PowerState), in that order.
void WriteManagerOptions(const ManagerOptions &o);

// Single values: SplashScreen (default 1); CardNumber, RetryCount and PreWrite (default 0, a
// REG_DWORD of non-zero length only); Zoomed (REG_SZ "0" or "1").
int ReadSplashScreen();
void WriteSplashScreen(int value);
int ReadCardNumber();
void WriteCardNumber(int value);
int ReadRetryCount();
void WriteRetryCount(int value);
int ReadPreWrite();
void WritePreWrite(int value);
int ReadZoomed();
void WriteZoomed(int value);

// The record of the recording in progress (machine key "Recording", created volatile, value
// "Info"): written, or deleted when record or length is 0.
void WriteRecordingInfo(const void *record, DWORD length);
// The stored length, or 0 when the value is absent, of another length or not REG_BINARY; the
// buffer (expected bytes) is zeroed first.
DWORD ReadRecordingInfo(void *buffer, DWORD expected);

// The capability tables of the installed boards (machine key "Source"): the Input bits and the
// Y/C noise-reducer and ghost-reducer entries by board number (0 to 9), one byte each in a
// 40-byte value.
void WriteSourceTables(DWORD input, const uint8_t *ycNr, const uint8_t *ghostReducer,
                       int count);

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
// One combo box line per known site, its packed extension as the item data.
void FillGuideSiteList(HWND combo);

// A monitor view value (REG_SZ decimal: TunerType, ChType, Number, Favorite, Input, FixAspect,
// AudioType); fallback when absent or not text.
int ReadViewValue(const char *name, int fallback);
void WriteViewValue(const char *name, int value);
// The seven monitor view values: what is stored is filled in (a null pointer is skipped), the
// rest keeps the caller's default. FixAspect reads back as 1 or 0.
void ReadViewSettings(int *tunerType, int *chType, int *number, int *favorite, int *input,
                      int *fixAspect, int *audioType);
void WriteViewSettings(int tunerType, int chType, int number, int favorite, int input,
                       int fixAspect, int audioType);
