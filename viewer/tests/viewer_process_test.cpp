// Orvane.exe as a process: start-up and shut-down, single instance, the window protocol, the
// command dispatcher against the recording test plug-in, and a failed plug-in load. Each test
// runs the viewer from a folder of its own with the test plug-in under the four plug-in names
// and the simulated card behind the encoder API.
#include "ProtocolRecords.h"
#include "TestKit.h"
#include "ViewerProcessSupport.h"
#include <gtest/gtest.h>
#include <windows.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>
#include <string>

namespace {
const DWORD kStartMs = 30000;

using viewertest::WaitFor;

void SetNamedEvent(const char *name)
{
    ASSERT_TRUE(viewertest::SetEventIfOpen(name)) << name;
}

class ViewerProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = qvtest::FreshDirWindows((std::string("viewer_") + info->name()).c_str());
        std::string bin = qvtest::BinaryDirWindows();
        bin.pop_back();
        ASSERT_NO_FATAL_FAILURE(viewertest::InstallViewer(folder));
        CreateDirectoryA((folder + "Schedule").c_str(), nullptr);
        CreateDirectoryA((folder + "Still").c_str(), nullptr);
        pluginLog = folder + "plugin.log";
        viewerLog = folder + "viewer.log";
        DeleteFileA(pluginLog.c_str());
        DeleteFileA(viewerLog.c_str());
        SetEnvironmentVariableA("QV_TESTPLUGIN_LOG", pluginLog.c_str());
        SetEnvironmentVariableA("QV_VIEWER_LOG", viewerLog.c_str());
        SetEnvironmentVariableA("QV_TESTPLUGIN_REFUSE", nullptr);
        SetEnvironmentVariableA("QV_TESTPLUGIN_FAIL", nullptr);
        // The simulated card with its tuner unit behind the encoder API of the build.
        SetEnvironmentVariableA("KOV72_SIMULATOR", "boards=1;flags=0x8001001");
        // The encoder API finds the driver library on the search path, as in an installed system
        // where the card software's folder is on it.
        ASSERT_TRUE(
            qvtest::SetRegistryText(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\KOV7200", "Path", bin));
        const char *settings = "Software\\Quorvex\\Halyard\\Settings";
        ASSERT_TRUE(qvtest::SetRegistryText(HKEY_CURRENT_USER, settings, "StillCapturePath",
                                            folder + "Still"));
        ASSERT_TRUE(qvtest::SetRegistryText(HKEY_CURRENT_USER, settings, "CapturePath", folder));
    }

    // Leaves no viewer behind for the next test.
    void TearDown() override { viewertest::EndViewer(process, true, 10000); }

    HANDLE Start(const std::string &arguments = "")
    {
        std::string commandLine =
            "\"" + folder + "Orvane.exe\"" + (arguments.empty() ? "" : " " + arguments);
        return qvtest::StartProgram(commandLine, folder);
    }

    // Starts the viewer and waits until it reports that it is ready.
    void StartReady()
    {
        ASSERT_NO_FATAL_FAILURE(viewertest::StartViewer(folder, &process));
        ASSERT_NO_FATAL_FAILURE(viewertest::FindViewerWindows(&video, &control));
    }

    // Exit through the named event; the viewer must end and report it.
    void ExitAndExpectClosed()
    {
        SetNamedEvent("HALYARD_EVENT_EXIT");
        ASSERT_EQ(DWORD(WAIT_OBJECT_0), WaitForSingleObject(process, 20000));
        DWORD code = 1;
        GetExitCodeProcess(process, &code);
        EXPECT_EQ(0u, code);
        EXPECT_EQ(nullptr, FindWindowA("Halyard_VideoWindowClass", nullptr));
    }

    std::string PluginLog() { return qvtest::ReadFileText(pluginLog); }
    std::string ViewerLogText() { return qvtest::ReadFileText(viewerLog); }
    bool PluginLogHas(const std::string &line)
    {
        return PluginLog().find(line) != std::string::npos;
    }
    void ClearPluginLog() { DeleteFileA(pluginLog.c_str()); }

    LRESULT Command(UINT id) { return SendMessageA(control, WM_COMMAND, id, 0); }

    LRESULT CopyData(ULONG_PTR code, DWORD size, const void *data)
    {
        return viewertest::SendCopyData(video, nullptr, code, size, data, 0);
    }

    std::string folder, pluginLog, viewerLog;
    HANDLE process = nullptr;
    HWND video = nullptr, control = nullptr;
};

TEST_F(ViewerProcess, StartsLiveAndEndsOnTheExitEventWithClosedSet)
{
    StartReady();
    EXPECT_TRUE(PluginLogHas("Ustrel.dll BLF_CanInitialize 7"));
    EXPECT_TRUE(PluginLogHas("Ustrel.dll BLF_Initialize 7"));
    EXPECT_TRUE(PluginLogHas("Ustrel.dll BLF_CreateOverlayWindow"));
    EXPECT_FALSE(qvtest::EventSignalled("HALYARD_EVENT_CLOSED"));
    // Suspend is refused while the viewer runs.
    EXPECT_EQ(LRESULT(BROADCAST_QUERY_DENY),
              SendMessageA(video, WM_POWERBROADCAST, PBT_APMQUERYSUSPEND, 0));
    HANDLE closed = OpenEventA(SYNCHRONIZE, FALSE, "HALYARD_EVENT_CLOSED");
    ASSERT_NE(nullptr, closed);
    ExitAndExpectClosed();
    EXPECT_EQ(DWORD(WAIT_OBJECT_0), WaitForSingleObject(closed, 0));
    CloseHandle(closed);
    EXPECT_TRUE(PluginLogHas("Ustrel.dll BLF_Terminate"));
}

TEST_F(ViewerProcess, SecondStartForwardsMonitorSwitchAndFileThenEnds)
{
    StartReady();
    EXPECT_EQ(1, CopyData(6, 0, nullptr));
    std::string media = folder + "clip with blanks.mpg";
    qvtest::WriteFileText(media, std::string(16, '\0'));
    HANDLE second = Start("/monitor:off \"" + media + "\"");
    ASSERT_NE(nullptr, second);
    ASSERT_EQ(DWORD(WAIT_OBJECT_0), WaitForSingleObject(second, 20000));
    CloseHandle(second);
    // Code 6 {0, 0} turned the picture off; code 5 opened the file with the player plug-in
    // (an MPEG file in the card's mode: the second card plug-in).
    EXPECT_EQ(0, CopyData(6, 0, nullptr));
    EXPECT_TRUE(PluginLogHas("Ustrel2.dll BLF_Initialize 3"));
    EXPECT_TRUE(PluginLogHas("Ustrel2.dll BLF_SetMediaFile " + media)) << PluginLog();
    // Only one viewer runs.
    EXPECT_EQ(DWORD(WAIT_TIMEOUT), WaitForSingleObject(process, 0));
    ExitAndExpectClosed();
}

TEST_F(ViewerProcess, MalformedRecordsOfEveryCodeAreRefused)
{
    StartReady();
    std::string bytes(2048, 'x');  // no NUL anywhere
    const struct {
        ULONG_PTR code;
        DWORD size;
    } bad[] = {{3, 0},    {3, 295},   {3, 297},   {5, 0},      {5, 261},
               {5, 2048}, {6, 4},     {7, 8},     {8, 296 * 2},
               {9, 1},    {10, 1319}, {10, 1321}, {777, 1031}, {777, 2048}};
    for (const auto &b : bad) {
        EXPECT_EQ(0, CopyData(b.code, b.size, bytes.data())) << b.code << " " << b.size;
        EXPECT_TRUE(IsWindow(video));
    }
    // A 260-byte path without NUL is read only to its end: no such file, answer 0.
    EXPECT_EQ(0, CopyData(5, 260, bytes.data()));
    // A null record for a code that needs one.
    EXPECT_EQ(0, CopyData(3, 296, nullptr));
    EXPECT_EQ(DWORD(WAIT_TIMEOUT), WaitForSingleObject(process, 0));
    EXPECT_EQ(1, CopyData(6, 0, nullptr));  // nothing changed the picture flag
    std::string log = ViewerLogText();
    size_t refused = 0;
    for (size_t at = log.find("refused"); at != std::string::npos; at = log.find("refused", at + 1))
        ++refused;
    EXPECT_GE(refused, sizeof bad / sizeof bad[0]) << log;
    ExitAndExpectClosed();
}

TEST_F(ViewerProcess, RequestsAnswerAsTheirCodesSay)
{
    StartReady();
    EXPECT_EQ(1, CopyData(202, 0, nullptr));  // live view on the card: the card is held
    // 9 views the item's input (the tuner) and answers 0; it never touches the recording event.
    Command(40014);
    ClearPluginLog();
    ViewerRecordingRequest view = viewertest::RecordingRequest(folder + "Schedule\\_$000002.pra");
    EXPECT_EQ(0, CopyData(9, sizeof view, &view));
    EXPECT_TRUE(PluginLogHas("Ustrel.dll BLF_SetVideoInputSource 2")) << PluginLog();
    EXPECT_FALSE(qvtest::EventSignalled("HALYARD_EVENT_RECORDING"));
    // 10 opens the named file with the player; a file that does not exist answers 0.
    std::string media = folder + "library item.mpg";
    qvtest::WriteFileText(media, std::string(16, '\0'));
    MediaPlayRequest play{};
    snprintf(play.fileName, sizeof play.fileName, "%s", (folder + "missing.mpg").c_str());
    ClearPluginLog();
    EXPECT_EQ(0, CopyData(10, sizeof play, &play));
    // The failed open sends the live input's command: the card's input is selected again.
    EXPECT_TRUE(WaitFor([&] { return PluginLogHas("Ustrel.dll BLF_SetVideoInputSource"); }))
        << PluginLog();
    snprintf(play.fileName, sizeof play.fileName, "%s", media.c_str());
    EXPECT_EQ(1, CopyData(10, sizeof play, &play));
    EXPECT_TRUE(PluginLogHas("Ustrel2.dll BLF_SetMediaFile " + media));
    EXPECT_EQ(0, CopyData(202, 0, nullptr));  // playing a file: the card is free
    // 777 shows a tip over a window and hides it with -1.
    TipTextRequest tip{};
    tip.anchorWindow = uint32_t(reinterpret_cast<UINT_PTR>(video));
    strcpy(tip.text, "tip text");
    EXPECT_EQ(0, CopyData(777, sizeof tip, &tip));
    tip.displayMs = -1;
    EXPECT_EQ(0, CopyData(777, sizeof tip, &tip));
    EXPECT_EQ(DWORD(WAIT_TIMEOUT), WaitForSingleObject(process, 0));
    ExitAndExpectClosed();
}

TEST_F(ViewerProcess, FullScreenLeavesTheStyleItFound)
{
    StartReady();
    LONG_PTR before =
        GetWindowLongPtrA(video, GWL_STYLE) & ~LONG_PTR(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);
    RECT windowBefore;
    GetWindowRect(video, &windowBefore);
    SendMessageA(video, WM_COMMAND, 40011, 0);
    LONG_PTR full = GetWindowLongPtrA(video, GWL_STYLE);
    EXPECT_EQ(0, full & (WS_THICKFRAME | WS_SYSMENU | WS_CAPTION));
    RECT covered;
    GetWindowRect(video, &covered);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), covered.right - covered.left);
    SendMessageA(video, WM_COMMAND, 40011, 0);
    EXPECT_EQ(before, GetWindowLongPtrA(video, GWL_STYLE) &
                          ~LONG_PTR(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE));
    RECT windowAfter;
    GetWindowRect(video, &windowAfter);
    EXPECT_EQ(windowBefore.left, windowAfter.left);
    EXPECT_EQ(windowBefore.right, windowAfter.right);
    EXPECT_EQ(windowBefore.bottom, windowAfter.bottom);
    ExitAndExpectClosed();
}

// The preview program beside the viewer (its Lumio decoder in the viewer's plug-in folder).
void InstallPreviewProgram(const std::string &folder)
{
    std::string bin = qvtest::BinaryDirWindows();
    bin.pop_back();
    CreateDirectoryA((folder + "Plug-in").c_str(), nullptr);
    ASSERT_TRUE(
        CopyFileA((bin + "\\Drovek.dll").c_str(), (folder + "Plug-in\\Drovek.dll").c_str(), FALSE));
    ASSERT_TRUE(CopyFileA((bin + "\\Sovrin.exe").c_str(), (folder + "Sovrin.exe").c_str(), FALSE));
    std::string halyard = folder.substr(0, folder.size() - 1);
    ASSERT_TRUE(qvtest::SetRegistryText(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\HALYARD", "Path", halyard));
}

void RemovePreviewProgramPath()
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\HALYARD", 0, KEY_WRITE, &key) ==
        ERROR_SUCCESS) {
        RegDeleteValueA(key, "Path");
        RegCloseKey(key);
    }
}

TEST_F(ViewerProcess, PreviewProgramTakesTheCardUntilItEnds)
{
    ASSERT_NO_FATAL_FAILURE(InstallPreviewProgram(folder));
    StartReady();
    ClearPluginLog();
    PostMessageA(control, WM_COMMAND, 40129, 0);
    HWND dialog = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (dialog = FindWindowA(nullptr, "Lumio Setup")) != nullptr; }));
    EXPECT_TRUE(PluginLogHas("Ustrel.dll BLF_Terminate"));
    EXPECT_FALSE(IsWindowEnabled(control));
    // While the preview program runs every command is ignored (the viewer's wait still takes
    // sent messages, so this returns once the command was handled).
    DWORD_PTR answer = 0;
    EXPECT_NE(0, SendMessageTimeoutA(control, WM_COMMAND, 40016, 0, SMTO_NORMAL, 10000, &answer));
    EXPECT_FALSE(PluginLogHas("BLF_SetVideoInputSource")) << PluginLog();
    PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(WaitFor([&] { return IsWindowEnabled(control) != FALSE; }));
    EXPECT_TRUE(WaitFor([&] { return PluginLogHas("Ustrel.dll BLF_Initialize 7"); }))
        << PluginLog();
    SetNamedEvent("HALYARD_EVENT_EXIT");
    EXPECT_EQ(DWORD(WAIT_OBJECT_0), WaitForSingleObject(process, 20000));
    RemovePreviewProgramPath();
}

// A close while the preview program runs ends the viewer (and frees its single-instance mutex)
// instead of leaving it without windows.
TEST_F(ViewerProcess, CloseWhileThePreviewRunsEndsTheViewer)
{
    ASSERT_NO_FATAL_FAILURE(InstallPreviewProgram(folder));
    StartReady();
    PostMessageA(control, WM_COMMAND, 40129, 0);
    HWND dialog = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (dialog = FindWindowA(nullptr, "Lumio Setup")) != nullptr; }));
    PostMessageA(video, WM_CLOSE, 0, 0);
    EXPECT_EQ(DWORD(WAIT_OBJECT_0), WaitForSingleObject(process, 20000));
    HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, "Halyard_CtrlWindowClass");
    EXPECT_EQ(nullptr, mutex);
    if (mutex) CloseHandle(mutex);
    DWORD sovrinId = 0;
    GetWindowThreadProcessId(dialog, &sovrinId);
    PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    if (HANDLE sovrin = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, sovrinId)) {
        if (WaitForSingleObject(sovrin, 10000) == WAIT_TIMEOUT) TerminateProcess(sovrin, 1);
        CloseHandle(sovrin);
    }
    RemovePreviewProgramPath();
}

void PumpMessagesHere()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
}

// A requester window of this process that keeps the status lines (code 4) sent to it.
std::vector<std::string> statusLines;
LRESULT CALLBACK RequesterProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COPYDATA) {
        auto *cds = reinterpret_cast<const COPYDATASTRUCT *>(lParam);
        if (cds->dwData == 4 && cds->lpData && cds->cbData)
            statusLines.emplace_back(static_cast<const char *>(cds->lpData), cds->cbData - 1);
        return 1;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// An item file of the current minute, one minute long, cut by its end margin to about 4 s from
// now (not begun in the minute's last seconds), with the extra values; the time it was made for.
SYSTEMTIME WriteFourSecondItem(const std::string &pra, const qvtest::ProfileValues &extra)
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    if (now.wSecond >= 55) {
        WaitFor(
            [&] {
                GetLocalTime(&now);
                return now.wSecond < 55;
            },
            10000);
    }
    DeleteFileA(pra.c_str());
    qvtest::ProfileValues values = qvtest::ScheduleMinuteValues(now);
    values.push_back({"TV", "EndMargin", std::to_string(4 - (60 - now.wSecond))});
    values.insert(values.end(), extra.begin(), extra.end());
    qvtest::WriteProfileValues(pra, values);
    return now;
}

TEST_F(ViewerProcess, RequestDuringARecordingIsRefusedWithAStatusLine)
{
    StartReady();
    HWND requester = qvtest::MakeMessageWindow("ViewerTestRequester", RequesterProc);
    ASSERT_NE(nullptr, requester);
    statusLines.clear();
    Command(40020);
    ASSERT_TRUE(qvtest::EventSignalled("HALYARD_EVENT_RECORDING"));
    // An item of this minute (a request without its item file is declined before this check).
    SYSTEMTIME now;
    GetLocalTime(&now);
    const std::string pra = folder + "Schedule\\_$000003.pra";
    ASSERT_TRUE(qvtest::WriteProfileValues(pra, qvtest::ScheduleMinuteValues(now)));
    ViewerRecordingRequest request = viewertest::RecordingRequest(pra);
    ASSERT_EQ(0, viewertest::SendCopyData(video, requester, 3, sizeof request, &request));
    ASSERT_EQ(1u, statusLines.size());
    EXPECT_EQ("    recording job was canceled because application was recording another job.",
              statusLines[0]);
    // The running recording keeps the event set through the decline pulse's end.
    EXPECT_TRUE(
        WaitFor([&] { return ViewerLogText().find("recording event kept") != std::string::npos; }));
    EXPECT_TRUE(qvtest::EventSignalled("HALYARD_EVENT_RECORDING"));
    Command(40021);
    EXPECT_TRUE(WaitFor([] { return !qvtest::EventSignalled("HALYARD_EVENT_RECORDING"); }));
    DestroyWindow(requester);
    ExitAndExpectClosed();
}

TEST_F(ViewerProcess, ScheduledRecordingRunsItsLengthAndWritesTheResult)
{
    std::string results = folder + "Results";
    ASSERT_TRUE(qvtest::SetRegistryText(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\KOV7200\\BRAKEL",
                                        "ResultPath", results));
    StartReady();
    HWND requester = qvtest::MakeMessageWindow("ViewerTestRequester", RequesterProc);
    statusLines.clear();

    std::string pra = folder + "Schedule\\_$000005.pra";
    std::string output = folder + "scheduled.mpg";
    DeleteFileA(output.c_str());
    SYSTEMTIME now =
        WriteFourSecondItem(pra, {{"TV", "ChannelName", "NHK"}, {"OUTPUT", "mpeg", output}});
    ViewerRecordingRequest request = viewertest::RecordingRequest(pra, 2, 1, 8);
    ClearPluginLog();
    ASSERT_EQ(0, viewertest::SendCopyData(video, requester, 3, sizeof request, &request));
    EXPECT_TRUE(qvtest::EventSignalled("HALYARD_EVENT_RECORDING"));
    EXPECT_EQ(1, CopyData(201, 4, "\0\0\0"));
    EXPECT_TRUE(PluginLogHas("Ustrel.dll KOV_SetTunerChannel 0 8 ")) << PluginLog();
    EXPECT_TRUE(PluginLogHas("Ustrel.dll BLF_SetMediaFile " + output)) << PluginLog();
    // The start timer begins the capture; the planned length ends it without any other request.
    EXPECT_TRUE(WaitFor([&] { return PluginLogHas("Ustrel.dll BLF_StartCapture 0"); }));
    EXPECT_TRUE(WaitFor([&] { return PluginLogHas("Ustrel.dll BLF_Stop"); }, 20000)) << PluginLog();
    EXPECT_TRUE(WaitFor([] { return !qvtest::EventSignalled("HALYARD_EVENT_RECORDING"); }));
    EXPECT_TRUE(
        WaitFor([&] { return GetPrivateProfileIntA("RESULT", "KOVCODE", -1, pra.c_str()) == 0; }));
    char parName[64];
    snprintf(parName, sizeof parName, "\\%04u%02u%02u-%02u%02u.par", now.wYear, now.wMonth,
             now.wDay, now.wHour, now.wMinute);
    EXPECT_EQ(0, int(GetPrivateProfileIntA("RESULT", "KOVCODE", -1, (results + parName).c_str())));
    WaitFor(
        [&] {
            PumpMessagesHere();
            return statusLines.size() >= 4;
        },
        2000);
    ASSERT_GE(statusLines.size(), 4u);
    EXPECT_NE(std::string::npos, statusLines[0].find("Start Time"));
    EXPECT_EQ("  Filename -- " + output, statusLines[1]);
    EXPECT_EQ("    Output file  -- " + output, statusLines[2]);
    EXPECT_EQ("  Result -- Recording is done.", statusLines.back());
    DestroyWindow(requester);
    ExitAndExpectClosed();
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\KOV7200\\BRAKEL");
}

// A recording whose start the plug-in refuses: its requester's log says so, and the item fails
// (code 14) without a retry when none is set.
TEST_F(ViewerProcess, RefusedRecordingStartIsNamedInTheRequestersLog)
{
    ASSERT_TRUE(qvtest::SetRegistryDword(HKEY_CURRENT_USER, "Software\\Quorvex\\KOV7200\\GRENLO",
                                         "RetryCount", 0));
    SetEnvironmentVariableA("QV_TESTPLUGIN_FAIL", "BLF_StartCapture");
    StartReady();
    HWND requester = qvtest::MakeMessageWindow("ViewerTestRequester", RequesterProc);
    statusLines.clear();
    std::string pra = folder + "Schedule\\_$000006.pra";
    WriteFourSecondItem(pra, {{"OUTPUT", "mpeg", folder + "refused.mpg"}});
    ViewerRecordingRequest request = viewertest::RecordingRequest(pra, 2, 1, 8);
    ClearPluginLog();
    ASSERT_EQ(0, viewertest::SendCopyData(video, requester, 3, sizeof request, &request));
    EXPECT_TRUE(WaitFor([&] { return PluginLogHas("Ustrel.dll BLF_StartCapture 0"); }));
    EXPECT_TRUE(
        WaitFor([&] { return GetPrivateProfileIntA("RESULT", "KOVCODE", -1, pra.c_str()) == 14; }))
        << ViewerLogText();
    // Status lines go in the build's language.
    const std::string line = "    Error occured in recording process.";
    bool named = WaitFor(
        [&] {
            PumpMessagesHere();
            for (const std::string &s : statusLines)
                if (s == line) return true;
            return false;
        },
        5000);
    EXPECT_TRUE(named) << ViewerLogText();
    DestroyWindow(requester);
    SetEnvironmentVariableA("QV_TESTPLUGIN_FAIL", nullptr);
    HKEY manager;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Quorvex\\KOV7200\\GRENLO", 0, KEY_SET_VALUE,
                      &manager) == ERROR_SUCCESS) {
        RegDeleteValueA(manager, "RetryCount");
        RegCloseKey(manager);
    }
    ExitAndExpectClosed();
}

TEST_F(ViewerProcess, DeclinedRecordingRequestPulsesTheEventAndReportsFailure)
{
    StartReady();
    EXPECT_EQ(0, CopyData(201, 4, "\0\0\0"));  // nothing scheduled yet
    HANDLE recording = OpenEventA(SYNCHRONIZE, FALSE, "HALYARD_EVENT_RECORDING");
    ASSERT_NE(nullptr, recording);

    // A parameter file outside the suite's folders is refused: the requester sees the pulse.
    ViewerRecordingRequest request{};
    request.input = 2;
    request.channel = 5;
    std::string elsewhere = qvtest::FreshDirWindows("viewer_elsewhere") + "item.pra";
    qvtest::WriteProfileValues(elsewhere, qvtest::ScheduleMinuteValues(SYSTEMTIME{}));
    snprintf(request.paramFile, sizeof request.paramFile, "%s", elsewhere.c_str());
    EXPECT_EQ(0, CopyData(3, sizeof request, &request));
    EXPECT_EQ(DWORD(WAIT_OBJECT_0), WaitForSingleObject(recording, 0));
    EXPECT_TRUE(WaitFor([&] { return WaitForSingleObject(recording, 0) == WAIT_TIMEOUT; }, 8000));
    EXPECT_NE(std::string::npos, ViewerLogText().find("outside")) << ViewerLogText();

    // Inside the folder but no such item file: declined, and 201 says so.
    snprintf(request.paramFile, sizeof request.paramFile, "%s",
             (folder + "Schedule\\_$000002.pra").c_str());
    EXPECT_EQ(0, CopyData(3, sizeof request, &request));
    EXPECT_EQ(DWORD(WAIT_OBJECT_0), WaitForSingleObject(recording, 0));
    EXPECT_EQ(-1, CopyData(201, 4, "\0\0\0"));
    EXPECT_TRUE(WaitFor([&] { return WaitForSingleObject(recording, 0) == WAIT_TIMEOUT; }, 8000));
    EXPECT_NE(std::string::npos, ViewerLogText().find("not found")) << ViewerLogText();

    // Inside the folder, an item whose time has passed (it began an hour ago, one minute long,
    // whatever the time of day): declined, and 201 says so.
    std::string pra = folder + "Schedule\\_$000001.pra";
    SYSTEMTIME began;
    GetLocalTime(&began);
    began.wHour = WORD((began.wHour + 23) % 24);
    ASSERT_TRUE(qvtest::WriteProfileValues(pra, qvtest::ScheduleMinuteValues(began)));
    snprintf(request.paramFile, sizeof request.paramFile, "%s", pra.c_str());
    EXPECT_EQ(0, CopyData(3, sizeof request, &request));
    EXPECT_EQ(DWORD(WAIT_OBJECT_0), WaitForSingleObject(recording, 0));
    EXPECT_EQ(-1, CopyData(201, 4, "\0\0\0"));
    EXPECT_TRUE(WaitFor([&] { return WaitForSingleObject(recording, 0) == WAIT_TIMEOUT; }, 8000));

    // A start hour or minute that is no time of day: declined with a status line, never read
    // as a date.
    HWND requester = qvtest::MakeMessageWindow("ViewerTestRequester", RequesterProc);
    ASSERT_NE(nullptr, requester);
    for (auto bad : {std::make_pair("StartHour", "24"), std::make_pair("StartMinute", "60"),
                     std::make_pair("StartHour", "-1")}) {
        SYSTEMTIME now;
        GetLocalTime(&now);
        qvtest::ProfileValues values = qvtest::ScheduleMinuteValues(now);
        values.push_back({"TV", bad.first, bad.second});
        ASSERT_TRUE(qvtest::WriteProfileValues(pra, values));
        statusLines.clear();
        ClearPluginLog();
        EXPECT_EQ(0, viewertest::SendCopyData(video, requester, 3, sizeof request, &request));
        EXPECT_EQ(-1, CopyData(201, 4, "\0\0\0")) << bad.first << " " << bad.second;
        EXPECT_EQ(1u, std::count(statusLines.begin(), statusLines.end(),
                                 "    Designated start time is not a time of day."))
            << bad.first << " " << bad.second;
        EXPECT_FALSE(PluginLogHas("BLF_SetMediaFile")) << PluginLog();
    }
    DestroyWindow(requester);
    EXPECT_TRUE(WaitFor([&] { return WaitForSingleObject(recording, 0) == WAIT_TIMEOUT; }, 8000));
    CloseHandle(recording);
    ExitAndExpectClosed();
}

// Requests 3 and 9 turn the record's channel into a command (50099 or 50199 plus the channel):
// a probe that sends channels outside the tables gets nothing posted, no recording, no tuning.
TEST_F(ViewerProcess, RequestsWithChannelsOutsideTheTablesPostNothing)
{
    StartReady();
    SYSTEMTIME now;
    GetLocalTime(&now);
    const std::string pra = folder + "Schedule\\_$000007.pra";
    ASSERT_TRUE(qvtest::WriteProfileValues(pra, qvtest::ScheduleMinuteValues(now)));
    const struct {
        int32_t band, channel;
    } bad[] = {{0, -10079}, {0, -10078}, {2, -10179}, {1, 63}, {2, 64}, {0, 0}, {5, 3}};
    for (ULONG_PTR code : {ULONG_PTR(3), ULONG_PTR(9)}) {
        for (const auto &b : bad) {
            ClearPluginLog();
            ViewerRecordingRequest request = viewertest::RecordingRequest(pra, 2, b.band, b.channel);
            EXPECT_EQ(0, CopyData(code, sizeof request, &request));
            PumpMessagesHere();
            std::string log = PluginLog();
            EXPECT_EQ(std::string::npos, log.find("BLF_StartCapture")) << code << " " << b.channel << log;
            EXPECT_EQ(std::string::npos, log.find("KOV_SetTunerChannel")) << code << " " << b.channel;
            EXPECT_EQ(std::string::npos, log.find("BLF_SetVideoInputSource")) << code << " " << b.channel;
            EXPECT_EQ(std::string::npos, log.find("BLF_Terminate")) << code << " " << b.channel;
            if (code == 3) EXPECT_EQ(-1, CopyData(201, 4, "\0\0\0"));
        }
    }
    EXPECT_EQ(1, CopyData(202, 0, nullptr));  // still live on the card
    EXPECT_TRUE(WaitFor([] { return !qvtest::EventSignalled("HALYARD_EVENT_RECORDING"); }, 8000));
    ExitAndExpectClosed();
}

// A scheduled recording requested while a file plays runs on the card beside the player: the
// card tunes the item's channel, the file plays on, and each of the two ends on its own (the
// recording first, the file first, the user's stop of each).
class HeldRecording : public ViewerProcess {
protected:
    void SetUp() override
    {
        ViewerProcess::SetUp();
        results = folder + "Results";
        ASSERT_TRUE(qvtest::SetRegistryText(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\KOV7200\\BRAKEL",
                                            "ResultPath", results));
        playEnd = CreateEventA(nullptr, TRUE, FALSE, "QV_TESTPLUGIN_PLAY_END");
        ASSERT_NE(nullptr, playEnd);
        StartReady();
        requester = qvtest::MakeMessageWindow("ViewerTestRequester", RequesterProc);
        ASSERT_NE(nullptr, requester);
        media = folder + "clip.mpg";
        qvtest::WriteFileText(media, std::string(16, '\0'));
    }

    void TearDown() override
    {
        if (requester) DestroyWindow(requester);
        ViewerProcess::TearDown();
        if (playEnd) CloseHandle(playEnd);
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\KOV7200\\BRAKEL");
    }

    void PlayFile()
    {
        ResetEvent(playEnd);
        ClearPluginLog();
        ASSERT_EQ(1, CopyData(5, DWORD(media.size() + 1), media.c_str()));
        ASSERT_TRUE(PluginLogHas("Ustrel2.dll BLF_Play")) << PluginLog();
    }

    // Requests an item of this minute that records for about `seconds` from now and waits
    // for its capture to start.
    void Request(int seconds)
    {
        SYSTEMTIME now;
        GetLocalTime(&now);
        // Not at the minute's end: the item's minute must still be the current one when read.
        if (now.wSecond >= 55) {
            WaitFor([&] {
                GetLocalTime(&now);
                return now.wSecond < 55;
            }, 10000);
        }
        pra = folder + "Schedule\\_$000021.pra";
        DeleteFileA(pra.c_str());
        qvtest::ProfileValues values = qvtest::ScheduleMinuteValues(now);
        values.insert(values.end(), {{"TV", "EndMargin", std::to_string(seconds - (60 - now.wSecond))},
                                     {"OUTPUT", "mpeg", folder + "held.mpg"}});
        ASSERT_TRUE(qvtest::WriteProfileValues(pra, values));
        ViewerRecordingRequest request = viewertest::RecordingRequest(pra, 2, 0, 8);
        ASSERT_EQ(0, viewertest::SendCopyData(video, requester, 3, sizeof request, &request));
        ASSERT_EQ(1, CopyData(201, 4, "\0\0\0")) << PluginLog();
        ASSERT_TRUE(qvtest::EventSignalled("HALYARD_EVENT_RECORDING"));
        ASSERT_TRUE(WaitFor([&] { return PluginLogHas("Ustrel.dll BLF_StartCapture 0"); }))
            << PluginLog();
    }

    int ResultCode() { return int(GetPrivateProfileIntA("RESULT", "KOVCODE", -1, pra.c_str())); }
    bool Recording() { return qvtest::EventSignalled("HALYARD_EVENT_RECORDING"); }
    // The file's player was stopped; the card's plug-in was not (yet).
    bool FileStoppedAlone()
    {
        return PluginLogHas("Ustrel2.dll BLF_Stop") && !PluginLogHas("Ustrel.dll BLF_Stop");
    }

    std::string results, media, pra;
    HANDLE playEnd = nullptr;
    HWND requester = nullptr;
};

TEST_F(HeldRecording, RecordingThatEndsFirstLeavesTheFilePlaying)
{
    PlayFile();
    Request(3);
    // The card took the item's input and channel while the file plays.
    EXPECT_TRUE(PluginLogHas("Ustrel.dll BLF_Initialize 7")) << PluginLog();
    EXPECT_TRUE(PluginLogHas("Ustrel.dll BLF_SetVideoInputSource 2")) << PluginLog();
    EXPECT_TRUE(PluginLogHas("Ustrel.dll KOV_SetTunerChannel 0 8")) << PluginLog();
    EXPECT_TRUE(WaitFor([&] { return !Recording(); }, 20000)) << PluginLog();
    EXPECT_TRUE(WaitFor([&] { return ResultCode() == 0; })) << PluginLog();
    EXPECT_TRUE(PluginLogHas("Ustrel.dll BLF_Stop"));
    EXPECT_FALSE(PluginLogHas("Ustrel2.dll BLF_Stop")) << PluginLog();
    // Its end is seen: the viewer goes back to the card's live view.
    ClearPluginLog();
    SetEvent(playEnd);
    EXPECT_TRUE(WaitFor([&] { return PluginLogHas("Ustrel2.dll BLF_Stop"); })) << PluginLog();
    EXPECT_TRUE(WaitFor([&] { return CopyData(202, 0, nullptr) == 1; })) << PluginLog();
    ExitAndExpectClosed();
}

TEST_F(HeldRecording, FileThatEndsFirstGivesTheViewBackToTheRecording)
{
    PlayFile();
    ClearPluginLog();
    Request(6);
    SetEvent(playEnd);
    EXPECT_TRUE(WaitFor([&] { return PluginLogHas("Ustrel2.dll BLF_Stop"); })) << PluginLog();
    EXPECT_TRUE(FileStoppedAlone()) << PluginLog();
    EXPECT_TRUE(Recording());
    // The exit is refused while the recording runs.
    EXPECT_TRUE(viewertest::SetEventIfOpen("HALYARD_EVENT_EXIT"));
    EXPECT_EQ(DWORD(WAIT_TIMEOUT), WaitForSingleObject(process, 1000));
    EXPECT_TRUE(WaitFor([&] { return !Recording(); }, 20000)) << PluginLog();
    EXPECT_TRUE(WaitFor([&] { return ResultCode() == 0; })) << PluginLog();
    ExitAndExpectClosed();
}

TEST_F(HeldRecording, UsersStopEndsTheFileThenTheRecording)
{
    PlayFile();
    ClearPluginLog();
    Request(50);
    Command(40021);
    EXPECT_TRUE(WaitFor([&] { return PluginLogHas("Ustrel2.dll BLF_Stop"); })) << PluginLog();
    EXPECT_TRUE(FileStoppedAlone()) << PluginLog();
    EXPECT_TRUE(Recording());
    Command(40021);
    EXPECT_TRUE(WaitFor([&] { return !Recording(); })) << PluginLog();
    EXPECT_TRUE(PluginLogHas("Ustrel.dll BLF_Stop"));
    EXPECT_TRUE(WaitFor([&] { return ResultCode() == 14; })) << PluginLog();
    ExitAndExpectClosed();
}

// What another process's window shows on the screen now, as one number.
unsigned ShownDigest(HWND window)
{
    RECT r;
    GetWindowRect(window, &r);
    HDC screen = GetDC(nullptr);
    unsigned digest = 2166136261u;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            digest = (digest ^ unsigned(GetPixel(screen, x, y))) * 16777619u;
    ReleaseDC(nullptr, screen);
    return digest;
}

// The distinct pictures a control showed during ms.
size_t PicturesShownWithin(HWND window, DWORD ms)
{
    std::vector<unsigned> seen;
    for (DWORD start = GetTickCount(); GetTickCount() - start < ms; Sleep(100)) {
        unsigned d = ShownDigest(window);
        if (std::find(seen.begin(), seen.end(), d) == seen.end()) seen.push_back(d);
    }
    return seen.size();
}

// The file keeps the picture: the record button blinks while the card records behind it, and
// stands still again once the recording has ended.
TEST_F(HeldRecording, RecordButtonBlinksWhileTheFileKeepsThePicture)
{
    PlayFile();
    HWND record = GetDlgItem(control, 40020);
    // The panel is read from the screen: shown, and above the video window.
    SetWindowPos(control, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW | SWP_NOACTIVATE);
    ASSERT_TRUE(record && WaitFor([&] { return IsWindowVisible(record) != FALSE; }));
    Request(50);
    EXPECT_GE(PicturesShownWithin(record, 2000), 2u);
    ASSERT_TRUE(viewertest::SetEventIfOpen("HALYARD_EVENT_REC_STOP"));
    EXPECT_TRUE(WaitFor([&] { return !Recording(); })) << PluginLog();
    EXPECT_EQ(1u, PicturesShownWithin(record, 1600));
    ExitAndExpectClosed();
}

// The recording manager's stop event ends the held recording alone; the file plays on.
TEST_F(HeldRecording, StopEventEndsTheHeldRecordingAndTheFilePlaysOn)
{
    PlayFile();
    ClearPluginLog();
    Request(50);
    ASSERT_TRUE(viewertest::SetEventIfOpen("HALYARD_EVENT_REC_STOP"));
    EXPECT_TRUE(WaitFor([&] { return !Recording(); })) << PluginLog();
    EXPECT_TRUE(WaitFor([&] { return ResultCode() == 14; })) << PluginLog();
    EXPECT_FALSE(PluginLogHas("Ustrel2.dll BLF_Stop")) << PluginLog();
    // Nothing holds the viewer any longer.
    ExitAndExpectClosed();
}

// The plug-in's own error text of a scheduled recording reaches the requester's status lines.
TEST_F(ViewerProcess, PluginErrorOfAScheduledRecordingReachesTheRequester)
{
    SetEnvironmentVariableA("QV_TESTPLUGIN_ERROR", "disk is write-protected");
    StartReady();
    SetEnvironmentVariableA("QV_TESTPLUGIN_ERROR", nullptr);
    HWND requester = qvtest::MakeMessageWindow("ViewerTestRequester", RequesterProc);
    ASSERT_NE(nullptr, requester);
    statusLines.clear();
    SYSTEMTIME now;
    GetLocalTime(&now);
    const std::string pra = folder + "Schedule\\_$000025.pra";
    ASSERT_TRUE(qvtest::WriteProfileValues(pra, qvtest::ScheduleMinuteValues(now)));
    ViewerRecordingRequest request = viewertest::RecordingRequest(pra);
    ASSERT_EQ(0, viewertest::SendCopyData(video, requester, 3, sizeof request, &request));
    auto has = [&](const char *line) {
        return std::find(statusLines.begin(), statusLines.end(), line) != statusLines.end();
    };
    EXPECT_TRUE(WaitFor([&] {
        PumpMessagesHere();
        return has("  Result -- disk is write-protected");
    })) << PluginLog();
    EXPECT_TRUE(has("    Error occured in recording process."));
    Command(40021);
    EXPECT_TRUE(WaitFor([] { return !qvtest::EventSignalled("HALYARD_EVENT_RECORDING"); }, 20000));
    DestroyWindow(requester);
}

TEST_F(ViewerProcess, CommandsReachThePlugin)
{
    SetEnvironmentVariableA("QV_TESTPLUGIN_REFUSE", "0:2");
    // The two cable channels that channel up and down reach carry their lock; the card plug-in
    // is given each entry's name.
    std::string channels = folder + "Channel.ini";
    for (const char *section : {"C13", "C63"}) {
        WritePrivateProfileStringA(section, "Name", section, channels.c_str());
        WritePrivateProfileStringA(section, "Lock", "1", channels.c_str());
    }
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, channels.c_str());
    StartReady();
    const char *tuner = "Ustrel.dll KOV_SetTunerChannel ";
    struct Step {
        std::vector<UINT> commands;
        std::string expected;  // a line the plug-in log must hold afterwards ("" = no tuning)
    } steps[] = {
        {{40016}, "Ustrel.dll BLF_SetVideoInputSource 2"},
        {{41005, 41002}, std::string(tuner) + "0 52 "},
        {{40100, 41001, 41003}, std::string(tuner) + "1 13 C13"},
        {{50161}, std::string(tuner) + "0 62 "},
        {{40031}, std::string(tuner) + "1 13 C13"},  // terrestrial 62 -> cable 13
        {{50100}, std::string(tuner) + "0 1 "},
        {{40032}, std::string(tuner) + "1 63 C63"},  // terrestrial 1 -> cable 63
        {{40031}, std::string(tuner) + "0 1 "},      // cable 63 wraps to terrestrial 1
        {{40031}, std::string(tuner) + "0 3 "},      // 2 is refused and skipped
        {{40014}, "Ustrel.dll BLF_SetVideoInputSource 0"},
        {{40018}, "Ustrel.dll BLF_SetVideoInputSource 1"},  // composite -> S-video
        {{40018}, "Ustrel.dll BLF_SetVideoInputSource 2"},  // S-video -> tuner (wraps)
        {{40019}, "Ustrel.dll BLF_SetVideoInputSource 1"},
        {{40044}, "Ustrel.dll BLF_Set_Audio_Output_Mode 4"},
        {{40040}, "Ustrel.dll BLF_Set_Audio_Output_Mode 2"},
        {{50457}, "Ustrel.dll DVD_SetAudioStream 7"},
        {{50531}, "Ustrel.dll DVD_SetSubpictureStream 31"},
        {{58901}, "Ustrel.dll DVD_SetTitle 0"},
        {{59999}, "Ustrel.dll DVD_SetChapter 998"},
        {{40161}, "Ustrel.dll DVD_SetDisplayMode 2"},
    };
    for (const Step &step : steps) {
        ClearPluginLog();
        for (UINT id : step.commands) Command(id);
        EXPECT_TRUE(PluginLogHas(step.expected)) << step.commands.front() << "\n" << PluginLog();
    }
    // A DVD range whose entry the plug-in lacks does nothing; 50532 acts in DVD mode only.
    ClearPluginLog();
    Command(50401);
    Command(50532);
    EXPECT_EQ("", PluginLog());
    // Window sizes set the picture area.
    Command(40007);
    RECT client;
    GetClientRect(video, &client);
    EXPECT_EQ(320, client.right);
    EXPECT_EQ(240, client.bottom);
    Command(40016);
    ClearPluginLog();
    // One digit waits for the 1200 ms commit.
    Command(41004);
    EXPECT_FALSE(PluginLogHas("KOV_SetTunerChannel"));
    EXPECT_TRUE(WaitFor([&] { return PluginLogHas(std::string(tuner) + "0 4 "); }, 5000))
        << PluginLog();
    ExitAndExpectClosed();
}

TEST_F(ViewerProcess, RecordingHoldsTheViewerUntilStopped)
{
    StartReady();
    Command(40016);  // the tuner input
    Command(40020);
    EXPECT_TRUE(PluginLogHas("Ustrel.dll BLF_SetMediaFile " + folder)) << PluginLog();
    EXPECT_TRUE(PluginLogHas("Ustrel.dll BLF_SetCallbackProc"));
    EXPECT_TRUE(PluginLogHas("Ustrel.dll BLF_StartCapture 0"));
    EXPECT_TRUE(qvtest::EventSignalled("HALYARD_EVENT_RECORDING"));

    // The recording keeps its channel: digits and channel up and down do not retune the card.
    ClearPluginLog();
    for (UINT id : {41005u, 41002u, 40031u, 40032u}) Command(id);
    EXPECT_FALSE(PluginLogHas("KOV_SetTunerChannel")) << PluginLog();

    // Neither WM_CLOSE, nor 40001, nor the exit event ends a recording viewer.
    SendMessageA(control, WM_CLOSE, 0, 0);
    Command(40001);
    SetNamedEvent("HALYARD_EVENT_EXIT");
    EXPECT_TRUE(WaitFor([] { return !qvtest::EventSignalled("HALYARD_EVENT_EXIT"); }));
    EXPECT_TRUE(IsWindow(video));
    EXPECT_EQ(DWORD(WAIT_TIMEOUT), WaitForSingleObject(process, 500));

    // Stop: the plug-in reports the finish from its own thread while it is still inside BLF_Stop.
    Command(40021);
    EXPECT_TRUE(PluginLogHas("Ustrel.dll BLF_Stop"));
    EXPECT_TRUE(WaitFor([] { return !qvtest::EventSignalled("HALYARD_EVENT_RECORDING"); }));
    ExitAndExpectClosed();
}

// The schedule commands start the scheduler program beside the viewer by its full path, with one
// switch each, and do not wait for it.
TEST_F(ViewerProcess, ScheduleCommandsStartTheSchedulerBesideTheViewer)
{
    ASSERT_TRUE(CopyFileA(qvtest::TestPathWindows("viewer_command_line_stub.exe").c_str(),
                          (folder + "Halvor.exe").c_str(), FALSE));
    std::string stubLog = folder + "stub.log";
    SetEnvironmentVariableA("QV_STUB_LOG", stubLog.c_str());
    StartReady();
    const struct {
        UINT id;
        const char *switchText;
    } cases[] = {{40198, "/list:show"}, {40199, "/add"}, {40200, "/iEPG:OpenURL"}};
    for (const auto &c : cases) {
        DeleteFileA(stubLog.c_str());
        PostMessageA(control, WM_COMMAND, c.id, 0);
        std::string line;
        EXPECT_TRUE(WaitFor([&] {
            line = qvtest::ReadFileText(stubLog);
            return line.find('\n') != std::string::npos;
        })) << c.id;
        EXPECT_EQ(0u, line.find("\"" + folder + "Halvor.exe\""))
            << "the full path, quoted: " << line;
        EXPECT_NE(std::string::npos, line.find(std::string(" ") + c.switchText + "\n")) << line;
    }
    SetEnvironmentVariableA("QV_STUB_LOG", nullptr);
    ExitAndExpectClosed();
}

TEST_F(ViewerProcess, SettingsPageCommandsOpenTheSettingsDialogAtTheirPages)
{
    StartReady();
    // Both ends of the page range, the lone ones and the channel page: each opens the settings
    // dialog with its page shown (a control that only that page has).
    const struct {
        UINT command;
        int control;
    } cases[] = {{40140, 1295}, {40148, 1363}, {40150, 1057}, {40158, 1405}, {1282, 1056}};
    for (const auto &c : cases) {
        ASSERT_TRUE(WaitFor([&] { return IsWindowEnabled(control) != FALSE; }));
        PostMessageA(control, WM_COMMAND, c.command, 0);
        HWND dialog = nullptr, page = nullptr;
        EXPECT_TRUE(WaitFor([&] {
            dialog = FindWindowA("#32770", "Orvane");
            page = dialog ? HWND(SendMessageA(dialog, WM_COMMAND, 40104, 0)) : nullptr;
            return page && GetDlgItem(page, c.control);
        })) << c.command;
        ASSERT_TRUE(dialog) << c.command;
        PostMessageA(dialog, WM_COMMAND, 1241, 0);
        EXPECT_TRUE(WaitFor([&] { return !IsWindow(dialog); })) << c.command;
    }
    ExitAndExpectClosed();
}

// While recording the options stay shut: each command returns at once, with nothing to answer.
TEST_F(ViewerProcess, OptionsStayShutWhileRecording)
{
    StartReady();
    Command(40020);
    ASSERT_TRUE(qvtest::EventSignalled("HALYARD_EVENT_RECORDING"));
    for (UINT id : {40140u, 1282u, 40049u}) {
        DWORD_PTR result = 0;
        EXPECT_NE(0, SendMessageTimeoutA(control, WM_COMMAND, id, 0, SMTO_NORMAL, 3000, &result)) << id;
    }
    Command(40021);
    ExitAndExpectClosed();
}

TEST_F(ViewerProcess, TimeLimitStopsTheRecordingFromTheViewersThread)
{
    StartReady();
    Command(40020);
    ASSERT_TRUE(PluginLogHas("Ustrel.dll BLF_StartCapture 0"));
    HWND recordTime = GetDlgItem(control, 1009), remaining = GetDlgItem(control, 1019);
    ASSERT_TRUE(recordTime && remaining);
    char text[32] = "";
    // Without a limit the remaining time reads " -:--:--"; the record time counts up.
    EXPECT_TRUE(WaitFor([&] {
        return GetWindowTextA(remaining, text, sizeof text) && !strcmp(text, " -:--:--");
    })) << text;
    EXPECT_TRUE(WaitFor([&] {
        return GetWindowTextA(recordTime, text, sizeof text) && !strcmp(text, " 0:00:01");
    })) << text;
    // +5 minutes counted from the time shown: a limit shows about 5 minutes.
    Command(40064);
    EXPECT_TRUE(WaitFor([&] {
        return GetWindowTextA(remaining, text, sizeof text) && !strncmp(text, " 0:04:5", 7);
    })) << text;
    EXPECT_FALSE(PluginLogHas("BLF_Stop"));
    // -5 minutes brings the limit to the time already recorded: the next progress ends it.
    Command(40067);
    EXPECT_TRUE(WaitFor([&] { return PluginLogHas("Ustrel.dll BLF_Stop"); })) << PluginLog();
    EXPECT_TRUE(WaitFor([] { return !qvtest::EventSignalled("HALYARD_EVENT_RECORDING"); }));
    // Back in live view the panel's remaining time is reset (the built-in skin has the field).
    EXPECT_TRUE(WaitFor([&] {
        return GetWindowTextA(remaining, text, sizeof text) && !strcmp(text, " -:--:--");
    })) << text;
    ExitAndExpectClosed();
}

TEST_F(ViewerProcess, StillCaptureWritesABitmapOthersCanRead)
{
    // The name's stem is the stored one.
    qvtest::ScopedRegistryText stem(HKEY_CURRENT_USER, "Software\\Quorvex\\Halyard\\Settings",
                                    "StillCaptureName", "Snap");
    StartReady();
    Command(40028);
    Command(40028);
    EXPECT_TRUE(PluginLogHas("Ustrel.dll BLF_GetImage"));
    std::vector<std::string> files;
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((folder + "Still\\Snap*.bmp").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
        do files.push_back(found.cFileName);
        while (FindNextFileA(find, &found));
        FindClose(find);
    }
    ASSERT_GE(files.size(), 2u);
    // Two captures in one second: the second carries a suffix.
    bool suffixed = false;
    for (const std::string &f : files)
        suffixed = suffixed || f.find("_00.bmp") != std::string::npos;
    if (files.size() == 2 && files[0].substr(0, 18) == files[1].substr(0, 18)) {
        EXPECT_TRUE(suffixed);
    }
    // 16 x 8 pixels, 8 bits with a 256-entry colour table.
    std::string bmp = qvtest::ReadFileText(folder + "Still\\" + files[0]);
    ASSERT_EQ(size_t(14 + 40 + 1024 + 128), bmp.size());
    EXPECT_EQ("BM", bmp.substr(0, 2));
    // An outside reader (ffmpeg on the host) decodes it: 16 x 8, 8-bit palette.
    std::string unixFile = folder.substr(2) + "Still\\" + files[0];
    for (char &c : unixFile)
        if (c == '\\') c = '/';
    std::string out = folder + "ffprobe.txt";
    std::string unixOut = out.substr(2);
    for (char &c : unixOut)
        if (c == '\\') c = '/';
    DeleteFileA(out.c_str());
    std::string command =
        "/bin/sh -c \"ffprobe -v error -show_entries stream=width,height,pix_fmt -of csv=p=0 '" +
        unixFile + "' > '" + unixOut + ".tmp' 2>&1; mv '" + unixOut + ".tmp' '" + unixOut + "'\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &info));
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    ASSERT_TRUE(
        WaitFor([&] { return GetFileAttributesA(out.c_str()) != INVALID_FILE_ATTRIBUTES; }, 20000));
    EXPECT_EQ("16,8,pal8", qvtest::ReadFileText(out).substr(0, 9)) << qvtest::ReadFileText(out);
    ExitAndExpectClosed();
}

TEST_F(ViewerProcess, WheelOverTheRightHalfChangesTheChannel)
{
    StartReady();
    Command(50120);  // terrestrial 21
    ClearPluginLog();
    RECT r;
    GetWindowRect(video, &r);
    POINT right = {r.right - 20, (r.top + r.bottom) / 2};
    SendMessageA(video, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), MAKELPARAM(right.x, right.y));
    EXPECT_TRUE(PluginLogHas("Ustrel.dll KOV_SetTunerChannel 0 22 ")) << PluginLog();
    ClearPluginLog();
    POINT left = {r.left + 20, (r.top + r.bottom) / 2};
    SendMessageA(video, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), MAKELPARAM(left.x, left.y));
    EXPECT_FALSE(PluginLogHas("KOV_SetTunerChannel")) << PluginLog();
    // The minimum size of the video window holds.
    SetWindowPos(video, nullptr, 0, 0, 10, 10, SWP_NOZORDER | SWP_NOMOVE);
    GetWindowRect(video, &r);
    EXPECT_GE(r.right - r.left, 120);
    EXPECT_GE(r.bottom - r.top, 80);
    ExitAndExpectClosed();
}

TEST_F(ViewerProcess, RemoteButtonsBecomeCommands)
{
    StartReady();
    UINT rc = RegisterWindowMessageA("QWM_RCBUTTONDOWN");
    Command(50110);  // terrestrial 11
    ClearPluginLog();
    SendMessageA(video, rc, 0x52494748, 0);  // "RIGH": channel up
    EXPECT_TRUE(PluginLogHas("Ustrel.dll KOV_SetTunerChannel 0 12 ")) << PluginLog();
    ClearPluginLog();
    SendMessageA(video, rc, 0x58595A00, 0);  // unknown
    SendMessageA(video, rc, 0x30000000, 0);  // "0" starts an entry
    SendMessageA(video, rc, 0x37000000, 0);  // "7" completes "07"
    EXPECT_TRUE(PluginLogHas("Ustrel.dll KOV_SetTunerChannel 0 7 ")) << PluginLog();
    SendMessageA(video, rc, 0x504F5745, 0);  // "POWE": exit
    ASSERT_EQ(DWORD(WAIT_OBJECT_0), WaitForSingleObject(process, 20000));
    EXPECT_TRUE(qvtest::EventSignalled("HALYARD_EVENT_CLOSED") ||
                OpenEventA(SYNCHRONIZE, FALSE, "HALYARD_EVENT_CLOSED") == nullptr);
}

TEST_F(ViewerProcess, MissingPluginStopsWithItsNameAndSetsClosed)
{
    DeleteFileA((folder + "Ustrel2.dll").c_str());
    // A previous run's signalled events must not read as this run's.
    HANDLE initialized = CreateEventA(nullptr, TRUE, TRUE, "HALYARD_EVENT_INITIALIZED");
    HANDLE closed = CreateEventA(nullptr, TRUE, TRUE, "HALYARD_EVENT_CLOSED");
    process = Start();
    ASSERT_NE(nullptr, process);
    // The box and its text: the static children that carry text (filled in once it is shown).
    HWND box = nullptr;
    std::string text;
    EXPECT_TRUE(WaitFor(
        [&] {
            box = FindWindowA("#32770", nullptr);
            text.clear();
            for (HWND child = box ? GetWindow(box, GW_CHILD) : nullptr; child;
                 child = GetWindow(child, GW_HWNDNEXT)) {
                char part[256] = "", cls[32] = "";
                GetClassNameA(child, cls, sizeof cls);
                if (!lstrcmpiA(cls, "Static") && GetWindowTextA(child, part, sizeof part))
                    text += part;
            }
            return !text.empty();
        },
        kStartMs));
    ASSERT_NE(nullptr, box);
    EXPECT_EQ("Can't load \"ustrel2.dll\".", text);
    EXPECT_EQ(DWORD(WAIT_TIMEOUT), WaitForSingleObject(initialized, 0));
    EXPECT_EQ(DWORD(WAIT_TIMEOUT), WaitForSingleObject(closed, 0));
    EXPECT_EQ(nullptr, FindWindowA("Halyard_VideoWindowClass", nullptr));
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    ASSERT_EQ(DWORD(WAIT_OBJECT_0), WaitForSingleObject(process, 20000));
    EXPECT_EQ(DWORD(WAIT_OBJECT_0), WaitForSingleObject(closed, 0));
    EXPECT_EQ(DWORD(WAIT_TIMEOUT), WaitForSingleObject(initialized, 0));
    CloseHandle(initialized);
    CloseHandle(closed);
}
}
