// State of the helper library in a module that uses its fuller form (dialog and sheet bases,
// resource strings, privileges): the module instance and the system's version record.
#pragma once
#include <windows.h>
#include <string>

// Called once by the owning module at load: every dialog, sheet, page and string of the library
// comes from instance unless an object names its own module.
void InitHelperLibrary(HINSTANCE instance);
// The instance given to InitHelperLibrary; the process's program module before that.
HINSTANCE HelperInstance();
// The system's version record, read by InitHelperLibrary (or on first use).
OSVERSIONINFOA &HelperOsVersion();

// Formats into a 10 240-byte buffer (longer results are cut) and assigns it to out.
void FormatString(std::string &out, const char *format, ...);
// The format from the string table of the library's module (at most 4096 characters; empty
// when missing), then as FormatString.
void FormatResourceString(std::string &out, UINT stringId, ...);
// Assigns string stringId of the library's module (at most 4096 characters; empty when
// missing); true when the string exists.
bool LoadResourceString(std::string &out, UINT stringId);

// Enables or disables a privilege of this process's token. True at once on the Windows 95/98
// family (platform id 1), which has no tokens; otherwise the result of the adjustment (false
// also when the privilege is not held).
bool EnableProcessPrivilege(const char *privilegeName, bool enable);
