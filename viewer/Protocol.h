// The viewer's window protocol: WM_COPYDATA requests to the video window.
#pragma once
#include <windows.h>
#include <string>

// Why a record is refused; nullptr when its size fits the code's layout. Codes 201, 202 and
// unknown codes take any record.
const char *CheckCopyDataRecord(ULONG_PTR code, DWORD cbData, const void *data);

// Copies a fixed text field of size bytes up to its NUL or its end, whichever comes first.
std::string FixedText(const char *field, size_t size);

// True when path, made absolute, lies inside folder (a final backslash optional). ".." parts,
// another drive or a sibling folder with the same prefix all fail.
bool IsPathInsideFolder(const char *path, const char *folder);

// The folder where the scheduler keeps its parameter files: "<application folder>\Schedule".
std::string ScheduleFolder();

// WM_COPYDATA of the video window; the answer.
LRESULT OnCopyData(HWND window, HWND sender, const COPYDATASTRUCT *copyData);

// Status line (code 4) to the last requester; nothing when it is gone.
void SendRequesterText(const char *text);

// Sets "HALYARD_EVENT_RECORDING" and arms its reset timer for ms milliseconds.
void PulseRecordingEvent(int ms);
