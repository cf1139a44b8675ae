// Recording control: output names, the media-library entry of the recording in progress, the
// encoder settings restored after a scheduled recording and the stop routine.
#pragma once
#include "Frelik.h"
#include <windows.h>
#include <string>

// The media-library item of the recording in progress (cleared at every naming).
extern MLIB_ITEM RecordingItem;

// The name of a new recording (purpose 2, in the capture folder) or time-shift file (any other
// purpose, in the time-shift folder): "H<year>-<mm>-<dd>_<hhmmss>.<ext>" of the local time now.
std::string MakeOutputName(int purpose);
// The same for a given folder, time and extension (leading dots of the extension removed).
std::string FormatOutputName(const char *folder, const SYSTEMTIME &time, const char *extension);

// Fills the item of the recording that starts and adds it to the library (marked recording);
// true when the library took it.
bool FillRecordingMediaItem(const char *title, const char *category);
// Writes the finished recording's name and length into its library entry.
bool InsertRecordingIntoLibrary();
// Clears the library's recording mark of the entry.
bool DeleteRecordingFromLibrary();

// The user's encoder settings again after a scheduled recording changed them.
void RestoreEncoderSettings();

// Ends what the viewer is doing (recording, held recording, time shift, file, DVD) and brings it
// to the state that follows; false only when a scheduled recording is retried instead.
bool StopRecording();
