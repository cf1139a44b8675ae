// The note of a recording manager that works on a job: while a job runs, the manager keeps its
// process (id and start time) and the job's result file under HKEY_CURRENT_USER
// "Software\Quorvex\KOV7200\GRENLO\RunningJob". A manager that ends without finishing the job
// (killed, crashed) leaves the note behind; whoever finds it with its process gone (the next
// manager, the resident scheduler) writes the failed result (KOVCODE -1) that the manager never
// wrote, and removes the note. Shared by Grenlo and Halvik: header only.
#pragma once
#include <windows.h>
#include <cstdio>
#include <cstring>
#include <string>

namespace jobowner {

constexpr const char *kKey = "Software\\Quorvex\\KOV7200\\GRENLO\\RunningJob";

inline unsigned long long ProcessStartOf(HANDLE process)
{
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
    return (static_cast<unsigned long long>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

inline unsigned long long NowFileTime()
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return (static_cast<unsigned long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

// Notes this process as the owner of the job whose result goes to resultFile.
inline bool Note(const std::string &resultFile)
{
    HKEY key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return false;
    const DWORD pid = GetCurrentProcessId();
    const unsigned long long started = ProcessStartOf(GetCurrentProcess()), noted = NowFileTime();
    bool ok = RegSetValueExA(key, "Result", 0, REG_SZ, reinterpret_cast<const BYTE *>(resultFile.c_str()),
                             static_cast<DWORD>(resultFile.size() + 1)) == ERROR_SUCCESS;
    ok = ok && RegSetValueExA(key, "Process", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&pid),
                              sizeof pid) == ERROR_SUCCESS;
    ok = ok && RegSetValueExA(key, "Started", 0, REG_QWORD, reinterpret_cast<const BYTE *>(&started),
                              sizeof started) == ERROR_SUCCESS;
    ok = ok && RegSetValueExA(key, "Noted", 0, REG_QWORD, reinterpret_cast<const BYTE *>(&noted),
                              sizeof noted) == ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
}

// The noted process id and start time; false when there is no note.
inline bool ReadOwner(DWORD *pid, unsigned long long *started)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    DWORD size = sizeof *pid;
    *pid = 0, *started = 0;
    RegQueryValueExA(key, "Process", nullptr, nullptr, reinterpret_cast<BYTE *>(pid), &size);
    size = sizeof *started;
    RegQueryValueExA(key, "Started", nullptr, nullptr, reinterpret_cast<BYTE *>(started), &size);
    RegCloseKey(key);
    return true;
}

// The note is this process's: its id and its start (ids are reused, also at once).
inline bool IsOwn(DWORD pid, unsigned long long started)
{
    return pid == GetCurrentProcessId() && started == ProcessStartOf(GetCurrentProcess());
}

// Removes the note when it is this process's.
inline void Clear()
{
    DWORD pid = 0;
    unsigned long long started = 0;
    if (ReadOwner(&pid, &started) && IsOwn(pid, started)) RegDeleteKeyA(HKEY_CURRENT_USER, kKey);
}

// True when the noted owner's process is gone (or the id now names another process).
inline bool OwnerGone(DWORD pid, unsigned long long started)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | SYNCHRONIZE, FALSE, pid);
    if (!process) return true;
    const bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
    const bool other = ProcessStartOf(process) != started;
    CloseHandle(process);
    return ended || other;
}

// The failed result of a job whose owner died; the file of a result written after the note
// (the manager finished but died before removing the note) is kept. True when one was written.
inline bool CollectDeadOwner()
{
    DWORD pid = 0;
    unsigned long long started = 0, noted = 0;
    if (!ReadOwner(&pid, &started) || IsOwn(pid, started) || !OwnerGone(pid, started)) return false;
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    char result[MAX_PATH + 1] = {0};
    DWORD textSize = MAX_PATH, qsize = sizeof noted;
    RegQueryValueExA(key, "Noted", nullptr, nullptr, reinterpret_cast<BYTE *>(&noted), &qsize);
    RegQueryValueExA(key, "Result", nullptr, nullptr, reinterpret_cast<BYTE *>(result), &textSize);
    RegCloseKey(key);
    RegDeleteKeyA(HKEY_CURRENT_USER, kKey);
    if (!result[0]) return false;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (GetFileAttributesExA(result, GetFileExInfoStandard, &data)) {
        const unsigned long long written =
            (static_cast<unsigned long long>(data.ftLastWriteTime.dwHighDateTime) << 32) |
            data.ftLastWriteTime.dwLowDateTime;
        if (written >= noted) return false;
    }
    HANDLE file = CreateFileA(result, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const char text[] = "[RESULT]\r\nKOVCODE=-1\r\n";
    DWORD wrote = 0;
    const bool ok = WriteFile(file, text, sizeof text - 1, &wrote, nullptr) && wrote == sizeof text - 1;
    CloseHandle(file);
    return ok;
}

}  // namespace jobowner
