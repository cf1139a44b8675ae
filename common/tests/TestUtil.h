// Helpers shared by the helper-layer tests.
#pragma once
#include <string>

// A fresh folder for this test under the build tree, as a Windows path with a final backslash.
std::string TestFolder(const char *name);
// The Unix path of a Windows path on drive Z: (the build tree is reachable there).
std::string UnixPath(const std::string &windowsPath);
void WriteFileBytes(const std::string &path, const std::string &bytes);
std::string ReadFileBytes(const std::string &path);
// Runs a shell command line on the Linux host and returns its standard output; waits at most
// timeoutMs. Sets *ok to false when the command could not run or did not finish in time.
std::string RunHostCommand(const std::string &shellCommand, bool *ok, unsigned timeoutMs = 20000);
// A value as Wine's own profile reader gives it, "<missing>" when absent.
std::string WineProfileString(const std::string &file, const char *section, const char *key);
