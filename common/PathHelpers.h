// File, path and shell helpers.
#pragma once
#include <windows.h>
#include <string>

// The program's own folder; empty until start-up fills it.
extern std::string ProgramFolder;

// True when FindFirstFile finds an entry (wildcards match as the system matches them).
bool FileExists(const char *name);
// For a 3-character drive root such as "C:\" (with bareDrive also a letter and colon such as
// "C:"), true when the drive exists; else FileExists.
bool PathExists(const char *path, bool bareDrive = false);
// True for the extensions mp2, mpeg, dat, mpg, mpv, mpa, m2p, m2v and m2a (case ignored); "dat"
// only with withDat.
bool IsMpegFileName(const char *fileName, bool withDat = true);
// WritePrivateProfileString of value as "%d"; the system's result.
BOOL WriteProfileInt(const char *section, const char *key, int value, const char *file);

// Rebuilds path with the long name of each component after the first backslash, as found on
// disk. False when path has no backslash, a component does not exist or the result does not
// fit in size bytes.
bool ExpandLongPath(const char *path, char *buffer, size_t size = MAX_PATH);
// The path of a special folder (CSIDL_...) into buffer (MAX_PATH bytes).
bool GetSpecialFolderPath(HWND window, int csidl, char *buffer);
// Loads a shell link and copies its target path into target (MAX_PATH bytes) and, when given,
// the target's find data. True when the link file loaded. COM must be initialised.
bool ResolveShortcut(const char *shortcut, char *target, WIN32_FIND_DATAA *findData);
// Opens the shell's property sheet of a file (the "properties" verb); the shell's result.
bool ShowFileProperties(HWND window, const char *path);
