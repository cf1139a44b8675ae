// Helpers shared by the library's tests (the test kit does the rest).
#pragma once
#include <windows.h>
#include <string>
#include "TestKit.h"

namespace brakel_test {
// A Linux program's output and errors, run through the kit's runner (bounded at a minute).
std::string RunUnix(const std::string& cmd);
std::string WineProfileString(const std::string& file, const char* section, const char* key);
}  // namespace brakel_test
