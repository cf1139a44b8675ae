// Scheduled recording on the card: the request's parameter file gives input, channel, start,
// length and output name; the start timer begins the capture; the end writes the result code
// into the parameter file and its dated copy into the result folder.
#pragma once
#include "ProtocolRecords.h"
#include <string>

// Arms a recording for a request of code 3; false (with a status line where one applies) when
// it cannot be armed.
bool StartScheduledMpegRecording(const ViewerRecordingRequest &request, bool isRetry);
// The recording-start timer fired.
void OnScheduledStartTimer();
// The capture of a scheduled recording ended; reachedEnd when it ran its planned length.
void FinishScheduledRecording(bool reachedEnd);

// The start nearest to now among the item's time of day on the day before, that day and the
// day after (FILETIME units; startToday is the time of day on now's date).
long long NearestStart(long long now, long long startToday);
// Writes "KOVCODE" of section "RESULT" (replacing one an earlier run left).
void WriteResultCode(const char *paramFile, int code);
// The folder of HKLM "Software\Quorvex\KOV7200\BRAKEL" "ResultPath" with a final backslash,
// created when missing; "" when unset.
std::string GetResultFolder();
// Copies the parameter file to "<folder>YYYYMMDD-HHMM.par" of the item's start; when that name
// is taken, to "YYYYMMDD-HHMM_NN.par" (01..99).
bool BackupResultFile(const char *paramFile, const SYSTEMTIME &start);
