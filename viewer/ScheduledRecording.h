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

// Writes "KOVCODE" of section "RESULT" unless the file holds one already.
void WriteResultCode(const char *paramFile, int code);
// The folder of HKLM "Software\Quorvex\KOV7200\BRAKEL" "ResultPath" with a final backslash,
// created when missing; "" when unset.
std::string GetResultFolder();
// Copies the parameter file to "<folder>YYYYMMDD-HHMM.par" of the item's start.
bool BackupResultFile(const char *paramFile, const SYSTEMTIME &start);
