// The manager's registry store: keys, options and the record of the running recording.
#pragma once
#include <windows.h>
#include <string>

#define kUserKey    "SOFTWARE\\QUORVEX\\KOV7200\\GRENLO"
#define kMachineKey "SOFTWARE\\QUORVEX\\KOV7200\\GRENLO"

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

// A REG_DWORD option of the user key (4 bytes, no type test); fallback when absent.
DWORD ReadOption(const char *name, DWORD fallback);
void WriteOption(const char *name, DWORD value);
std::string ReadUserString(const char *name);
ManagerOptions ReadManagerOptions();

// The summary of the recording in progress (machine key "Recording", value "Info").
void StoreRecordingInfo(const ScheduleItemSummary &s);
bool ReadRecordingInfo(ScheduleItemSummary *s);
void DeleteRecordingInfo();

// The card's Y/C noise-reducer entry of a board (1..9) from the "Source" key.
int ReadYcNrEntry(int board);
