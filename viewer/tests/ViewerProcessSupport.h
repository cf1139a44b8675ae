// What the tests that run Orvane.exe as a process share: the named events, waiting with this
// thread's messages served, registry values, and starting and ending the viewer.
#pragma once
#include "TestKit.h"
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>

namespace viewertest {

// Asks done() every 20 ms, dispatching this thread's messages between, for at most ms.
inline bool WaitFor(const std::function<bool()> &done, unsigned ms = 10000)
{
    return qvtest::WaitUntil(
        [&] {
            MSG msg;
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
            return done();
        },
        ms, 20);
}

inline void SetRegistryText(HKEY root, const char *path, const char *name,
                            const std::string &value)
{
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExA(root, path, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr));
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()),
                   DWORD(value.size() + 1));
    RegCloseKey(key);
}

// Starts folder's Orvane.exe there and waits until it reports itself initialised.
inline void StartViewer(const std::string &folder, HANDLE *process)
{
    std::string commandLine = "\"" + folder + "Orvane.exe\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                               folder.c_str(), &startup, &info));
    CloseHandle(info.hThread);
    *process = info.hProcess;
    ASSERT_TRUE(WaitFor([] { return qvtest::EventSignalled("HALYARD_EVENT_INITIALIZED"); }, 30000));
}

// Asks a running viewer to exit by its named event, ends it after 20 s, and closes the handle.
inline void EndViewer(HANDLE process)
{
    if (!process) return;
    if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT) {
        if (HANDLE exit = OpenEventA(EVENT_MODIFY_STATE, FALSE, "HALYARD_EVENT_EXIT")) {
            SetEvent(exit);
            CloseHandle(exit);
        }
        if (WaitForSingleObject(process, 20000) == WAIT_TIMEOUT) TerminateProcess(process, 1);
    }
    CloseHandle(process);
}

}  // namespace viewertest
