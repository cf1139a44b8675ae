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
std::string WineProfileString(const std::string& file, const char* section, const char* key);
}  // namespace brakel_test
