// Helpers shared by the library's tests.
#pragma once
#include <windows.h>
#include <string>

namespace brakel_test {
void ClearFolder(const std::string& dir);  // creates it, or deletes the files in it
std::string TempDir(const char* name);  // a fresh folder under the temporary folder, with '\'
void WriteText(const std::string& path, const std::string& bytes);
std::string ReadText(const std::string& path);
bool Exists(const std::string& path);
// QV_BIN_DIR/name/ as a Unix path (empty without QV_BIN_DIR), and a Unix path as seen from Wine.
std::string BuildSubfolder(const char* name);
std::string WinPath(const std::string& unixPath);
// Runs a Linux program through the shell and returns its output. Wine cannot wait on a Linux
// process, so the shell marks the end with a file in unixDir, polled for at most a minute.
std::string RunUnixIn(const std::string& unixDir, const std::string& cmd);
std::string WineProfileString(const std::string& file, const char* section, const char* key);
// Writes a fresh parameter file for an item that starts this minute and lasts one, waiting for the
// next minute when fewer than ten seconds of this one are left; returns the start.
SYSTEMTIME WriteItemOfThisMinute(const std::string& pra, const char* title);
}  // namespace brakel_test
