// What the tests that run Orvane.exe as a process share: the named events, waiting with this
// thread's messages served, registry values, and starting and ending the viewer.
#pragma once
#include "../ProtocolRecords.h"
#include "TestKit.h"
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace viewertest {

// Dispatches this thread's messages until done() holds, for at most ms.
inline bool WaitFor(const std::function<bool()> &done, unsigned ms = 10000)
{
    return qvtest::PumpUntil(done, ms);
}

using qvtest::SetRegistryDword;
using qvtest::SetRegistryText;

// The viewer installed in folder (Windows form, final separator): Orvane.exe and the plug-ins
// named in `shipped` from the deliverables, the test plug-in under the other plug-in names; the
// deliverables' folder first on PATH (the encoder API finds the driver library there).
inline void InstallViewer(const std::string &folder, const std::vector<std::string> &shipped = {})
{
    std::vector<std::string> fake;
    for (const char *name : {"Ostrel.dll", "Ustrel.dll", "Ustrel2.dll", "Ketrel.dll"})
        if (std::find(shipped.begin(), shipped.end(), name) == shipped.end()) fake.push_back(name);
    std::vector<std::string> real = shipped;
    real.push_back("Orvane.exe");
    ASSERT_TRUE(qvtest::CopyFromBin(real, folder));
    ASSERT_TRUE(qvtest::CopyTestModuleAs("viewer_test_plugin.dll", folder, fake));
    qvtest::PutBinOnPath();
}

// Sends a WM_COPYDATA request to the viewer's window `to` from `from` (may be null): the
// viewer's answer, or `unanswered` when none came within 10 s.
inline LRESULT SendCopyData(HWND to, HWND from, ULONG_PTR code, DWORD size, const void *data,
                            LRESULT unanswered = 0x7777)
{
    COPYDATASTRUCT cds = {code, size, const_cast<void *>(data)};
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutA(to, WM_COPYDATA, reinterpret_cast<WPARAM>(from),
                             reinterpret_cast<LPARAM>(&cds), SMTO_NORMAL, 10000, &answer))
        return unanswered;
    return LRESULT(answer);
}

// A recording or view request for the item file pra (Windows form), on input, band and channel.
inline ViewerRecordingRequest RecordingRequest(const std::string &pra, int32_t input = 0,
                                               int32_t tunerBand = 0, int32_t channel = 0)
{
    ViewerRecordingRequest r{};
    r.input = input;
    r.tunerBand = tunerBand;
    r.channel = channel;
    snprintf(r.paramFile, sizeof r.paramFile, "%s", pra.c_str());
    return r;
}

// The media library's entry whose file is path (compared without case): its comment and its
// category (each when asked for) and its status; false when there is none.
inline bool LibraryEntry(const std::string &path, std::string *comment, DWORD *status,
                         std::string *category = nullptr)
{
    HKEY list;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Quorvex\\HALYARD\\PlayList", 0, KEY_READ,
                      &list) != ERROR_SUCCESS)
        return false;
    bool found = false;
    char name[256];
    for (DWORD i = 0; !found && RegEnumKeyA(list, i, name, sizeof name) == ERROR_SUCCESS; ++i) {
        HKEY item;
        if (RegOpenKeyExA(list, name, 0, KEY_READ, &item) != ERROR_SUCCESS) continue;
        char text[600] = "";
        DWORD size = sizeof text - 1;
        RegQueryValueExA(item, "Filename", nullptr, nullptr, reinterpret_cast<BYTE *>(text), &size);
        if (lstrcmpiA(path.c_str(), text) == 0) {
            found = true;
            const std::pair<const char *, std::string *> fields[] = {{"Comment", comment},
                                                                     {"Type", category}};
            for (const auto &field : fields) {
                if (!field.second) continue;
                char value[600] = "";
                size = sizeof value - 1;
                RegQueryValueExA(item, field.first, nullptr, nullptr,
                                 reinterpret_cast<BYTE *>(value), &size);
                *field.second = value;
            }
            size = sizeof *status;
            RegQueryValueExA(item, "Status", nullptr, nullptr, reinterpret_cast<BYTE *>(status),
                             &size);
        }
        RegCloseKey(item);
    }
    RegCloseKey(list);
    return found;
}

// Starts folder's Orvane.exe there and waits until it reports itself initialised.
inline void StartViewer(const std::string &folder, HANDLE *process)
{
    *process = qvtest::StartProgram("\"" + folder + "Orvane.exe\"", folder);
    ASSERT_NE(nullptr, *process);
    ASSERT_TRUE(WaitFor([] { return qvtest::EventSignalled("HALYARD_EVENT_INITIALIZED"); }, 30000));
}

// The running viewer's video and control windows (both must be there).
inline void FindViewerWindows(HWND *video, HWND *control)
{
    *video = FindWindowA("Halyard_VideoWindowClass", nullptr);
    *control = FindWindowA("Halyard_CtrlWindowClass", nullptr);
    ASSERT_NE(nullptr, *video);
    ASSERT_NE(nullptr, *control);
}

// Sets a named event when it exists; true when it did.
inline bool SetEventIfOpen(const char *name)
{
    HANDLE h = OpenEventA(EVENT_MODIFY_STATE, FALSE, name);
    if (!h) return false;
    SetEvent(h);
    CloseHandle(h);
    return true;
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

// Asks a running viewer to exit by its named event (with stopRecording, after the stop command
// to its video window), ends it after waitMs, and closes the handle.
inline void EndViewer(HANDLE process, bool stopRecording = false, DWORD waitMs = 20000)
{
    if (!process) return;
    if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT) {
        if (stopRecording)
            if (HWND video = FindWindowA("Halyard_VideoWindowClass", nullptr))
                SendMessageTimeoutA(video, WM_COMMAND, 40021, 0, SMTO_ABORTIFHUNG, 5000, nullptr);
        SetEventIfOpen("HALYARD_EVENT_EXIT");
        if (WaitForSingleObject(process, waitMs) == WAIT_TIMEOUT) TerminateProcess(process, 1);
    }
    CloseHandle(process);
}

// Pixels of one exact colour ("#RRGGBB") in a screen rectangle of a screenshot, as the outside
// image tool counts them; -1 when the tool fails.
inline int CountColour(const std::string &png, const RECT &r, const char *colour)
{
    bool finished = false;
    char command[512];
    snprintf(command, sizeof command,
             "convert '%s' -crop %ldx%ld+%ld+%ld +repage -fill black +opaque '%s' -fill white "
             "-opaque '%s' -format '%%[fx:round(mean*w*h)]' info:",
             qvtest::WindowsToUnixPath(png).c_str(), r.right - r.left, r.bottom - r.top, r.left,
             r.top, colour, colour);
    std::string out = qvtest::RunHostText(command, &finished);
    return finished && !out.empty() ? atoi(out.c_str()) : -1;
}

}  // namespace viewertest
