// What the tests that run Orvane.exe as a process share: the named events, waiting with this
// thread's messages served, registry values, and starting and ending the viewer.
#pragma once
#include "TestKit.h"
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include <functional>
#include <string>

namespace viewertest {

// Dispatches this thread's messages until done() holds, for at most ms.
inline bool WaitFor(const std::function<bool()> &done, unsigned ms = 10000)
{
    return qvtest::PumpUntil(done, ms);
}

using qvtest::SetRegistryDword;
using qvtest::SetRegistryText;

// Starts folder's Orvane.exe there and waits until it reports itself initialised.
inline void StartViewer(const std::string &folder, HANDLE *process)
{
    *process = qvtest::StartProgram("\"" + folder + "Orvane.exe\"", folder);
    ASSERT_NE(nullptr, *process);
    ASSERT_TRUE(WaitFor([] { return qvtest::EventSignalled("HALYARD_EVENT_INITIALIZED"); }, 30000));
}

// Copies the deliverables' Default skin into folder's "Skin" folder, where the viewer beside it
// looks for it.
inline bool CopyDefaultSkin(const std::string &bin, const std::string &folder)
{
    CreateDirectoryA((folder + "Skin").c_str(), nullptr);
    SHFILEOPSTRUCTA copy{};
    std::string from = bin + "\\Skin\\Default" + '\0', to = folder + "Skin\\Default" + '\0';
    copy.wFunc = FO_COPY;
    copy.pFrom = from.c_str();
    copy.pTo = to.c_str();
    copy.fFlags = FOF_NOCONFIRMATION | FOF_NOCONFIRMMKDIR | FOF_SILENT | FOF_NOERRORUI;
    return SHFileOperationA(&copy) == 0;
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
