// Scheduled recording: the request's parameter file gives input, channel, start, length, output
// name and encoder settings; the start timer begins the capture; the end writes the result code
// into the parameter file and its dated copy into the result folder, or retries a failed card
// recording under a "[Retry NN]" name.
#pragma once
#include "ProtocolRecords.h"
#include <windows.h>
#include <functional>
#include <string>

// Arms a card recording for a request of code 3 (and every retry); false (with a status line
// where one applies) when it cannot be armed.
bool StartScheduledMpegRecording(const ViewerRecordingRequest &request, bool isRetry);
// Arms a recording through the DirectShow plug-in (codes 7 and 8) with the encoder settings
// already in place.
bool StartScheduledPresetRecording(const ViewerRecordingRequest &request, bool isRetry);
// The same for a request with the default software-encoder settings (code 8).
bool StartScheduledSoftwareRecording(const ViewerRecordingRequest &request, bool isRetry);
// Code 9: the item's input, band and channel in live view, without recording.
bool ViewScheduledItem(const ViewerRecordingRequest &request);
// The recording-start timer fired.
void OnScheduledStartTimer();
// The end of a scheduled recording: posts the retry and answers false when one is due, else
// restores the encoder settings and writes the result code and result file.
bool CompleteScheduledRecording();
// Command 40201: the card plug-in brought up again and the kept request armed as a retry.
void RetryScheduledRecording();
// The kept request of the recording in progress.
const ViewerRecordingRequest &ScheduledRequest();

// The output name of an item by the naming rules ("OUTPUT" "mode" 0 numbered from StartNumber,
// 1 overwrite, 2 dated " (YYYYMMDD-HHMM)"; "[Retry NN]" on a retry); "" when no free name.
std::string ChooseScheduledName(const std::string &output, int mode, int startNumber,
                                bool isRetry, const SYSTEMTIME &start,
                                const std::function<bool(const std::string &)> &exists);

// The item's start among its time of day on the day before, that day and the day after
// (FILETIME units; startToday is the time of day on now's date, length the item's duration).
long long NearestStart(long long now, long long startToday, long long length);
// Writes "KOVCODE" of section "RESULT" (replacing one an earlier run left).
void WriteResultCode(const char *paramFile, int code);
// The folder of HKLM "Software\Quorvex\KOV7200\BRAKEL" "ResultPath" with a final backslash,
// created when missing; "" when unset.
std::string GetResultFolder();
// Copies the parameter file to "<folder>YYYYMMDD-HHMM.par" of the item's start; when that name
// is taken, to "YYYYMMDD-HHMM_NN.par" (01..99).
bool BackupResultFile(const char *paramFile, const SYSTEMTIME &start);
