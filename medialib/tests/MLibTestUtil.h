// Helpers of the media library tests.
#pragma once
#include "TestKit.h"
#include <windows.h>
#include <string>

// A fresh folder in this test's output folder (Windows path, final backslash).
std::string OutFolder(const char *name);
// `wine reg query` of a key below HKCU as a Linux command: its output ("" when it did not run).
std::string RegQuery(const std::string &keyBelowHkcu);
// The line of value name in a `reg query` output ("" when absent).
std::string RegLine(const std::string &output, const std::string &valueName);
// Deletes a key tree below HKCU.
void DeleteKeyTree(const char *keyBelowHkcu);
// Starts this executable again with the given arguments; null on failure.
HANDLE StartSelf(const std::string &args);
// Waits for a process while dispatching this thread's messages; true when it ended in time.
bool WaitPumping(HANDLE process, DWORD timeoutMs);
// Dispatches messages until done() or the bound; true when done() held.
using qvtest::PumpUntil;
