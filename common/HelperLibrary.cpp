/*
 * Holds the module instance and Windows version record shared by the library, and builds string
 * and privilege helpers on them. InitHelperLibrary sets the instance, which resource loading then
 * uses through HelperInstance. Both formatting functions end in FormatInto.
 */
#include "HelperLibrary.h"
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace {
HINSTANCE libraryInstance;
OSVERSIONINFOA osVersion;
bool osVersionRead;

const size_t kFormatBufferSize = 10240;
const int kResourceStringChars = 4096;

void FormatInto(std::string &out, const char *format, va_list args)
{
    std::vector<char> buffer(kFormatBufferSize);
    // Over-long output is cut to 10239 characters plus the terminator and still returns a positive
    // length, so a negative result alone means failure and gives empty text. As out is assigned
    // afterwards, an argument may point into its old text.
    int n = std::vsnprintf(buffer.data(), buffer.size(), format, args);
    if (n < 0) buffer[0] = 0;
    out.assign(buffer.data());
}
}  // namespace

void InitHelperLibrary(HINSTANCE instance)
{
    libraryInstance = instance;
    // Forces a fresh read even if the record was already filled by an earlier use.
    osVersionRead = false;
    HelperOsVersion();
}

HINSTANCE HelperInstance()
{
    return libraryInstance ? libraryInstance : GetModuleHandleA(nullptr);
}

OSVERSIONINFOA &HelperOsVersion()
{
    if (!osVersionRead) {
        osVersion = OSVERSIONINFOA{};
        // GetVersionExA requires the size to be filled in beforehand, as it tells which form of
        // the record is passed.
        osVersion.dwOSVersionInfoSize = sizeof osVersion;
        GetVersionExA(&osVersion);
        osVersionRead = true;
    }
    return osVersion;
}

void FormatString(std::string &out, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    FormatInto(out, format, args);
    va_end(args);
}

bool LoadResourceString(std::string &out, UINT stringId)
{
    std::vector<char> text(kResourceStringChars + 1);
    int n = LoadStringA(HelperInstance(), stringId, text.data(), static_cast<int>(text.size()));
    out.assign(n > 0 ? text.data() : "");
    return n > 0;
}

void FormatResourceString(std::string &out, UINT stringId, ...)
{
    std::string format;
    // A missing string leaves the format empty, so out becomes empty and the arguments go unused.
    // The string's placeholders must match the arguments passed.
    LoadResourceString(format, stringId);
    va_list args;
    va_start(args, stringId);
    FormatInto(out, format.c_str(), args);
    va_end(args);
}

bool EnableProcessPrivilege(const char *privilegeName, bool enable)
{
    if (HelperOsVersion().dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) return true;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
        return false;
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    bool ok = LookupPrivilegeValueA(nullptr, privilegeName, &privileges.Privileges[0].Luid);
    if (ok) {
        // An attribute value of 0 disables the privilege but leaves it in the token, so it can be
        // enabled again.
        privileges.Privileges[0].Attributes = enable ? SE_PRIVILEGE_ENABLED : 0;
        // AdjustTokenPrivileges answers success for a privilege the token lacks; the last error
        // tells.
        ok = AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr) &&
             GetLastError() == ERROR_SUCCESS;
    }
    // Reached whether or not the lookup succeeded; the last error has been read by now, before
    // this call could change it.
    CloseHandle(token);
    return ok;
}
