// Helpers shared by the library's tests (the test kit does the rest).
#pragma once
#include <windows.h>
#include <string>
#include "TestKit.h"

namespace brakel_test {
// A Linux program's output and errors, run through the kit's runner (bounded at a minute).
std::string RunUnix(const std::string &cmd);
// Writes a fresh parameter file for an item that starts this minute and lasts one, waiting for the
// next minute when fewer than ten seconds of this one are left; returns the start.
SYSTEMTIME WriteItemOfThisMinute(const std::string &pra, const char *title);
// Deletes every job of the library's name patterns from the prefix's Task Scheduler.
void RemoveLibraryJobs();
}  // namespace brakel_test
