/*
 * Lets the tests look at the registry from outside the library, clear it, and run a second copy of
 * the test program while messages keep flowing.
 */
#include "MLibTestUtil.h"
#include "TestKit.h"
#include <cstdlib>

std::string OutFolder(const char *name)
{
    return qvtest::FreshDirWindows(name);
}

std::string RegQuery(const std::string &key)
{
    qvtest::CommandResult r =
        qvtest::RunHostCommand("wine reg query 'HKCU\\" + key + "' </dev/null", 60000);
    return r.Ok() ? r.out : "";
}

std::string RegLine(const std::string &output, const std::string &valueName)
{
    size_t pos = 0;
    while ((pos = output.find(valueName, pos)) != std::string::npos) {
        size_t lineStart = output.rfind('\n', pos);
        lineStart = lineStart == std::string::npos ? 0 : lineStart + 1;
        // A hit counts only as the first word of its line with a blank after it: "Type" matches "
        // Type    REG_SZ" but neither "Typed" nor a word inside a value's data.
        bool nameStarts = output.find_first_not_of(" \t", lineStart) == pos;
        size_t after = pos + valueName.size();
        if (nameStarts && after < output.size() &&
            (output[after] == ' ' || output[after] == '\t')) {
            size_t end = output.find('\n', pos);
            std::string line =
                output.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
            while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
            return line;
        }
        pos = after;
    }
    return "";
}

void DeleteKeyTree(const char *key)
{
    typedef LONG(WINAPI * DeleteTreeFn)(HKEY, LPCSTR);
    // Looked up at run time, so the program also starts where advapi32 lacks this function.
    DeleteTreeFn fn =
        (DeleteTreeFn)(void *)GetProcAddress(GetModuleHandleA("advapi32.dll"), "RegDeleteTreeA");
    if (fn) fn(HKEY_CURRENT_USER, key);
    // RegDeleteKeyA refuses a key that has subkeys, so the tree call has to come first.
    RegDeleteKeyA(HKEY_CURRENT_USER, key);
}

HANDLE StartSelf(const std::string &args)
{
    char exe[MAX_PATH];
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    std::string cmd = std::string("\"") + exe + "\" " + args;
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    // CreateProcessA takes a writable command line, hence &cmd[0] and not c_str().
    if (!CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return nullptr;
    CloseHandle(pi.hThread);
    // The caller owns this handle and must close it.
    return pi.hProcess;
}

bool WaitPumping(HANDLE process, DWORD timeoutMs)
{
    return PumpUntil([&] { return WaitForSingleObject(process, 0) == WAIT_OBJECT_0; }, timeoutMs);
}
