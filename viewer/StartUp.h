// Command line, single instance and encoder-API probe of the viewer's start-up.
#pragma once
#include <windows.h>
#include <string>
#include <vector>

// Splits a command line at single blanks and rejoins a field that opens a double quote with
// the following fields until one ends with a quote. Fields are bounded (516 bytes for the first
// part of a token, 260 for each continuation).
std::vector<std::string> SplitCommandLine(const char *commandLine);

// Fills the start-up options of App from the command line; nothing for null.
void ParseCommandLine(const char *commandLine);

// True when this process is to go on; false when another viewer (or the media suite, or a busy
// recording manager) was brought forward instead. A second viewer forwards the monitor switch
// (WM_COPYDATA 6) and the file (5) first. The single-instance mutex is handed out in *mutex.
bool CheckSingleInstance(HANDLE *mutex);

// Loads the encoder API from the card software's folder and reads the board; the card-present
// flag.
bool ProbeEncoderApi();
