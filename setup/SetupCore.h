// The setup library's logic, shared by Nadrik.dll and its tests.
#pragma once
#include <windows.h>
#include <string>

namespace setup {

// TV system of a locale: 1 NTSC, 2 PAL, 3 SECAM, 0 none.
int VideoFormatForLocale(LCID locale);

// A version text such as "2.00.000" or "1.15" as numbers: up to four dot-separated decimal
// fields (missing ones 0); false when the text does not start with a digit.
struct Version {
    unsigned field[4] = {0, 0, 0, 0};
};
bool ParseVersion(const char *text, Version *out);
// Negative, 0 or positive as a is below, equal to or above b, field by field.
int CompareVersions(const Version &a, const Version &b);
// A product version text "major.minor" as major x 100 + the first two decimals of the
// fraction ("1.15" 115, "1.5" 150, "10.01" 1001); -1 when the text has no leading number.
long ProductVersionHundredths(const char *text);
// The version resource string name ("FileVersion", "ProductVersion") of a file's first
// translation; false when the file or the string is missing.
bool ReadVersionString(const char *path, const char *name, std::string *out);

// The walk over the graphics boards of the board utility library; test gives the model test.
int CheckTarrowBoards(bool (*test)(DWORD boardId));
bool IsTarrow3100(DWORD id);
bool IsTarrow3200(DWORD id);
bool IsTarrow3300(DWORD id);

// Finds the window (by title or class) and asks it to close with WM_SYSCOMMAND SC_CLOSE,
// waiting at most timeoutMs for its answer, then pauses pauseMs. 1 when found, else 0.
int CloseProgramWindow(const char *className, const char *title, DWORD timeoutMs, DWORD pauseMs);

// Registry default value of HKCR\key (empty when missing); false when the key is missing.
bool ReadClassDefault(const char *key, std::string *out);
// The media suite's program as the audio files' open command names it: the text up to and
// including "Pavilo.exe" (case ignored); false when missing or not naming the suite.
bool MediaSuitePath(std::string *out);
// Whether text names the media suite's program (case ignored).
bool NamesMediaSuite(const std::string &text);

// The command line of the registration program: "<program>" /s [/u ] "<server>".
std::string Regsvr32CommandLine(const std::string &program, const std::string &server,
                                bool registerServer);

}  // namespace setup
