// The viewer's window protocol: WM_COPYDATA requests to the video window.
#pragma once
#include "ProtocolRecords.h"
#include <windows.h>
#include <string>

// The last channel of each band's table (terrestrial 50100-50161, cable 50200-50262).
const int kLastTerrestrialChannel = 62;
const int kLastCableChannel = 63;

// Why a record is refused; nullptr when its size fits the code's layout. Codes 201, 202 and
// unknown codes take any record.
const char *CheckCopyDataRecord(ULONG_PTR code, DWORD cbData, const void *data);

// Why a request's input, band and channel are refused; nullptr when they lie in the tables
// (or the input is not the tuner, whose channel is then unused).
const char *CheckRequestTuning(const ViewerRecordingRequest &record);

// Copies a fixed text field of size bytes up to its NUL or its end, whichever comes first.
std::string FixedText(const char *field, size_t size);

// True when path, made absolute, lies inside folder (a final backslash optional). ".." parts,
// another drive or a sibling folder with the same prefix all fail.
bool IsPathInsideFolder(const char *path, const char *folder);

// True when an item file lies in one of the suite's folders: the viewer's own or the card
// software's (HKLM "Software\Quorvex\KOV7200" "Path").
bool IsSuiteItemFile(const char *path);

// WM_COPYDATA of the video window; the answer.
LRESULT OnCopyData(HWND window, HWND sender, const COPYDATASTRUCT *copyData);

// Status line (code 4) to the last requester; false when it is gone or did not take it.
bool SendRequesterText(const char *text);

// Status texts of the string table.
enum : UINT {
    kStrStartSummary = 97,
    kStrItemFile = 98,
    kStrResultPrefix = 99,
    kStrRecordingError = 101,
    kStrTimeElapsed = 106,
    kStrOutputFile = 113,
    kStrNoComposite = 114,
    kStrNoSVideo = 115,
    kStrNoTuner = 116,
    kStrNoTimeOfDay = 117,
    kStrRetryStart = 118,
    kStrRecordingDone = 119,
    kStrRequestCanceled = 413,
    kStrCanceledBusy = 1380,
};
// The text of a string of the viewer's table ("" when it has none).
std::string ViewerString(UINT id);

// Sets "HALYARD_EVENT_RECORDING" and arms its reset timer for ms milliseconds.
void PulseRecordingEvent(int ms);
