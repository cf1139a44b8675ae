// Scheduled recordings end to end: this program stands for the scheduler, writes a parameter
// file as it does and sends the request (WM_COPYDATA 3) to Orvane.exe, which records through the
// card plug-in Ustrel.dll on the simulated card. The file is decoded by ffmpeg; the result code,
// its dated copy and the answer to 201 are read back.
#include "../../encapi/tests/ToneOf.h"
#include "ProtocolRecords.h"
#include "TestKit.h"
#include "ViewerProcessSupport.h"
#include <gtest/gtest.h>
#include <windows.h>
#include <objbase.h>
#include <shlwapi.h>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {
// Terrestrial channel 12: 217.25 MHz; the simulated tuner's tone is 3000 Hz + 2 Hz per MHz.
const int kChannel = 12;
const double kChannelTone = 3000 + 2 * 217.25;

void PumpMessages()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
}

using viewertest::WaitFor;

// The status lines (code 4) the viewer sends to the requester window.
std::vector<std::string> statusLines;
LRESULT CALLBACK RequesterProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COPYDATA) {
        auto *cds = reinterpret_cast<const COPYDATASTRUCT *>(lParam);
        if (cds->dwData == CopyDataStatusLine && cds->lpData && cds->cbData)
            statusLines.emplace_back(static_cast<const char *>(cds->lpData), cds->cbData - 1);
        return 1;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

using viewertest::SetRegistryDword;
using viewertest::SetRegistryText;

class ViewerSchedule : public ::testing::Test {
protected:
    void SetUp() override
    {
        const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = qvtest::FreshDirWindows((std::string("schedule_") + info->name()).c_str());
        std::string bin = qvtest::BinaryDirWindows();
        if (!bin.empty() && bin.back() == '\\') bin.pop_back();
        ASSERT_NO_FATAL_FAILURE(viewertest::InstallViewer(folder, {"Ustrel.dll"}));
        CreateDirectoryA((folder + "Schedule").c_str(), nullptr);
        results = folder + "Results";
        SetEnvironmentVariableA("QV_VIEWER_LOG", (folder + "viewer.log").c_str());
        SetEnvironmentVariableA("QV_TESTPLUGIN_LOG", (folder + "plugin.log").c_str());
        SetRegistryText(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\KOV7200", "Path", bin);
        SetRegistryText(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\KOV7200\\BRAKEL", "ResultPath",
                        results);
        // The card's encoder settings start from their defaults, whatever an earlier run stored.
        SHDeleteKeyA(HKEY_CURRENT_USER, "Software\\Quorvex\\Halyard\\Settings\\Dll\\KOV");
        SetRegistryText(HKEY_CURRENT_USER, "Software\\Quorvex\\Halyard\\Settings", "CapturePath",
                        folder);
    }

    void TearDown() override
    {
        if (requester) DestroyWindow(requester);
        viewertest::EndViewer(process);
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\KOV7200\\BRAKEL");
    }

    void StartViewer()
    {
        process = qvtest::StartProgram("\"" + folder + "Orvane.exe\"", folder);
        ASSERT_NE(nullptr, process);
        ASSERT_TRUE(WaitFor([] { return qvtest::EventSignalled("HALYARD_EVENT_INITIALIZED"); }, 30000));
        video = FindWindowA("Halyard_VideoWindowClass", nullptr);
        ASSERT_NE(nullptr, video);
        requester = qvtest::MakeMessageWindow("ScheduleTestRequester", RequesterProc);
        ASSERT_NE(nullptr, requester);
        statusLines.clear();
    }

    // A parameter file as the scheduler writes it: the item of the current minute, one minute
    // long, its end margin cutting it to about `seconds` from now; encoder preset 0 (MPEG-2
    // program stream).
    SYSTEMTIME WriteItem(const std::string &pra, const std::string &output, int seconds,
                         const std::vector<std::vector<std::string>> &overrides = {})
    {
        const SYSTEMTIME now = qvtest::LocalTimeByMinuteSecond(49);
        DeleteFileA(pra.c_str());
        qvtest::ProfileValues values = qvtest::ScheduleEncoderValues(true);
        for (const auto &v : qvtest::ScheduleMinuteValues(now)) values.push_back(v);
        values.insert(values.end(),
                      {{"TV", "EndMargin", std::to_string(seconds - (60 - now.wSecond))},
                       {"TV", "ChannelName", "Channel 12"},
                       {"TV", "ProgramTitle", "Evening news"},
                       {"OUTPUT", "mpeg", output},
                       {"OUTPUT", "mode", "0"}});
        for (const auto &o : overrides) values.push_back({o[0], o[1], o[2]});
        qvtest::WriteProfileValues(pra, values);
        return now;
    }

    LRESULT Send(ULONG_PTR code, DWORD size, const void *data)
    {
        return viewertest::SendCopyData(video, requester, code, size, data);
    }

    std::string folder, results;
    HANDLE process = nullptr;
    HWND video = nullptr, requester = nullptr;
};

TEST_F(ViewerSchedule, CardRequestRecordsTheTunedChannelAndReportsSuccess)
{
    qvtest::SimulatedCardEnv card("boards=1;flags=0x8003001");
    StartViewer();
    std::string pra = folder + "Schedule\\_$000001.pra";
    std::string output = folder + "scheduled.m2p";
    SYSTEMTIME start = WriteItem(pra, output, 5);

    ViewerRecordingRequest request = viewertest::RecordingRequest(pra, 2, 1, kChannel);
    request.jobId = 1;
    EXPECT_EQ(0, Send(CopyDataRecordCard, sizeof request, &request));
    EXPECT_TRUE(qvtest::EventSignalled("HALYARD_EVENT_RECORDING"));
    EXPECT_EQ(1, Send(CopyDataScheduledResult, 0, nullptr));  // armed, not finished

    // The planned length ends the recording by itself.
    EXPECT_TRUE(WaitFor(
        [&] {
            return GetPrivateProfileIntA("RESULT", "KOVCODE", UINT(-1), pra.c_str()) != UINT(-1);
        },
        40000));
    EXPECT_EQ(0, int(GetPrivateProfileIntA("RESULT", "KOVCODE", UINT(-1), pra.c_str())))
        << qvtest::ReadFileText(folder + "viewer.log");
    EXPECT_TRUE(WaitFor([] { return !qvtest::EventSignalled("HALYARD_EVENT_RECORDING"); }, 10000));
    EXPECT_EQ(0, Send(CopyDataScheduledResult, 0, nullptr));

    char parName[64];
    snprintf(parName, sizeof parName, "\\%04u%02u%02u-%02u%02u.par", start.wYear, start.wMonth,
             start.wDay, start.wHour, start.wMinute);
    EXPECT_EQ(
        0, int(GetPrivateProfileIntA("RESULT", "KOVCODE", UINT(-1), (results + parName).c_str())));

    // A program stream of about the planned length with the tuned channel's tone on the left.
    ASSERT_TRUE(qvtest::FileExists(output));
    std::string unix = qvtest::WindowsToUnixPath(output);
    EXPECT_GT(qvtest::ReadFileBytes(output).size(), 100000u);
    EXPECT_EQ("mpeg", qvtest::ProbeCsv(unix, "-show_entries format=format_name"));
    EXPECT_EQ("mpeg2video",
              qvtest::ProbeCsv(unix, "-select_streams v -show_entries stream=codec_name"));
    double seconds = atof(qvtest::ProbeCsv(unix, "-show_entries format=duration").c_str());
    EXPECT_GT(seconds, 2.0);
    EXPECT_LT(seconds, 9.0);
    EXPECT_NEAR(kChannelTone, DecodedToneHz(output, "-af 'pan=mono|c0=c0'"), 12);

    WaitFor(
        [] {
            return !statusLines.empty() && statusLines.back() == "  Result -- Recording is done.";
        },
        3000);
    ASSERT_GE(statusLines.size(), 4u);
    EXPECT_EQ("    Output file  -- " + output, statusLines[2]);
    EXPECT_EQ("  Result -- Recording is done.", statusLines.back());
}
}  // namespace

namespace {
// A recording the card cannot write (the output's folder is missing): result code 14 in the
// parameter file and its copy, 201 answers the failure, the event falls, and the viewer still
// ends on the exit event.
TEST_F(ViewerSchedule, FailedRecordingWritesCode14AndLeavesTheViewerFreeToExit)
{
    qvtest::SimulatedCardEnv card("boards=1;flags=0x8003001");
    // One retry: the item is tried twice, and its result is written once, after the last.
    SetRegistryDword(HKEY_CURRENT_USER, "Software\\Quorvex\\KOV7200\\GRENLO", "RetryCount", 1);
    StartViewer();
    std::string pra = folder + "Schedule\\_$000002.pra";
    std::string output = folder + "missing\\scheduled.mpg";
    // The item asks for MPEG-1; the user's MPEG-2 settings must be back after its failed start.
    SYSTEMTIME start = WriteItem(pra, output, 5, {{"MPEG", "Kind", "1"}});
    WritePrivateProfileStringA("RESULT", "KOVCODE", "0", pra.c_str());  // left by an earlier run

    ViewerRecordingRequest request = viewertest::RecordingRequest(pra, 2, 1, kChannel);
    request.jobId = 2;
    EXPECT_EQ(0, Send(CopyDataRecordCard, sizeof request, &request));
    EXPECT_TRUE(WaitFor(
        [&] { return GetPrivateProfileIntA("RESULT", "KOVCODE", 0, pra.c_str()) == 14; }, 30000))
        << qvtest::ReadFileText(folder + "viewer.log");
    EXPECT_EQ(-1, Send(CopyDataScheduledResult, 0, nullptr));
    EXPECT_TRUE(WaitFor([] { return !qvtest::EventSignalled("HALYARD_EVENT_RECORDING"); }, 10000));
    char parName[64];
    snprintf(parName, sizeof parName, "\\%04u%02u%02u-%02u%02u.par", start.wYear, start.wMonth,
             start.wDay, start.wHour, start.wMinute);
    EXPECT_EQ(
        14, int(GetPrivateProfileIntA("RESULT", "KOVCODE", UINT(-1), (results + parName).c_str())));
    int retries = 0;
    for (const std::string &line : statusLines)
        if (line.find("-- retry") != std::string::npos) ++retries;
    EXPECT_EQ(1, retries);
    std::string par = parName;
    EXPECT_FALSE(qvtest::FileExists(results + par.substr(0, par.size() - 4) + "_01.par"));
    RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Quorvex\\KOV7200\\GRENLO");

    // A manual recording now is the user's MPEG-2 program stream.
    HWND control = FindWindowA("Halyard_CtrlWindowClass", nullptr);
    SendMessageA(control, WM_COMMAND, 40020, 0);
    EXPECT_TRUE(WaitFor([] { return qvtest::EventSignalled("HALYARD_EVENT_RECORDING"); }, 5000));
    qvtest::PumpMessagesFor(2500);
    SendMessageA(control, WM_COMMAND, 40021, 0);
    EXPECT_TRUE(WaitFor([] { return !qvtest::EventSignalled("HALYARD_EVENT_RECORDING"); }, 10000));
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((folder + "H*.m2p").c_str(), &found);
    ASSERT_NE(INVALID_HANDLE_VALUE, find) << qvtest::ReadFileText(folder + "viewer.log");
    FindClose(find);
    EXPECT_EQ("mpeg2video",
              qvtest::ProbeCsv(qvtest::WindowsToUnixPath(folder + found.cFileName),
                               "-select_streams v -show_entries stream=codec_name"));

    ASSERT_TRUE(viewertest::SetEventIfOpen("HALYARD_EVENT_EXIT"));
    ASSERT_EQ(DWORD(WAIT_OBJECT_0), WaitForSingleObject(process, 20000));
    DWORD code = 1;
    GetExitCodeProcess(process, &code);
    EXPECT_EQ(0u, code);
}
}  // namespace

namespace {
using viewertest::LibraryEntry;

DWORD UserSetting(const char *name)
{
    HKEY key;
    DWORD value = 0xDEAD, size = sizeof value;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Quorvex\\Halyard\\Settings\\Dll\\KOV", 0,
                      KEY_READ, &key) == ERROR_SUCCESS) {
        RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE *>(&value), &size);
        RegCloseKey(key);
    }
    return value;
}

// The item's encoder settings reach the card (MPEG-1 system stream, 352x240, 16:9, its bit
// rate) under a dated name; the user's settings are kept, and the library gets the recording.
TEST_F(ViewerSchedule, ItemsEncoderSettingsReachTheStreamUnderADatedName)
{
    qvtest::SimulatedCardEnv card("boards=1;flags=0x8003001");
    StartViewer();
    std::string pra = folder + "Schedule\\_$000003.pra";
    std::string output = folder + "item.mpg";
    SYSTEMTIME start = WriteItem(pra, output, 5,
                                 {{"MPEG", "Kind", "1"},
                                  {"MPEG", "Stream", "2"},
                                  {"VIDEO", "Size", "2"},
                                  {"VIDEO", "Bitrate", "1500000"},
                                  {"VIDEO", "BitrateMax", "1500000"},
                                  {"VIDEO", "AspectRatio", "1"},
                                  {"OUTPUT", "mode", "2"}});
    char dated[64];
    snprintf(dated, sizeof dated, "item (%04u%02u%02u-%02u%02u).mpg", start.wYear, start.wMonth,
             start.wDay, start.wHour, start.wMinute);
    std::string file = folder + dated;

    ViewerRecordingRequest request = viewertest::RecordingRequest(pra, 2, 1, kChannel);
    EXPECT_EQ(0, Send(CopyDataRecordCard, sizeof request, &request));
    EXPECT_TRUE(WaitFor(
        [&] {
            return GetPrivateProfileIntA("RESULT", "KOVCODE", UINT(-1), pra.c_str()) != UINT(-1);
        },
        40000));
    EXPECT_EQ(0, int(GetPrivateProfileIntA("RESULT", "KOVCODE", UINT(-1), pra.c_str())))
        << qvtest::ReadFileText(folder + "viewer.log");
    EXPECT_EQ(file, qvtest::WineProfileString(pra, "OUTPUT", "mpeg"));

    ASSERT_TRUE(qvtest::FileExists(file));
    std::string unix = qvtest::WindowsToUnixPath(file);
    EXPECT_EQ("mpeg", qvtest::ProbeCsv(unix, "-show_entries format=format_name"));
    EXPECT_EQ("mpeg1video,352,240,1500000",
              qvtest::ProbeCsv(unix, "-select_streams v -show_entries "
                                     "stream=codec_name,width,height,bit_rate"));
    EXPECT_EQ("mp2", qvtest::ProbeCsv(unix, "-select_streams a -show_entries stream=codec_name"));
    // The item's 16:9 picture.
    unsigned across = 0, down = 0;
    std::string aspect =
        qvtest::ProbeCsv(unix, "-select_streams v -show_entries stream=display_aspect_ratio");
    ASSERT_EQ(2, sscanf(aspect.c_str(), "%u:%u", &across, &down)) << aspect;
    EXPECT_NEAR(16.0 / 9, double(across) / down, 0.05) << aspect;
    // The user's own encoder settings stay the card's MPEG-2 ones.
    EXPECT_EQ(2u, UserSetting("V_CodingMode"));

    std::string comment;
    DWORD status = 0xFF;
    EXPECT_TRUE(WaitFor([&] { return LibraryEntry(file, &comment, &status); }, 5000));
    EXPECT_EQ("Evening news", comment);
    EXPECT_EQ(0u, status & 1);

    // The card has the user's settings again: a manual recording is the MPEG-2 program stream.
    HWND control = FindWindowA("Halyard_CtrlWindowClass", nullptr);
    SendMessageA(control, WM_COMMAND, 40020, 0);
    EXPECT_TRUE(WaitFor([] { return qvtest::EventSignalled("HALYARD_EVENT_RECORDING"); }, 5000));
    qvtest::PumpMessagesFor(2500);
    SendMessageA(control, WM_COMMAND, 40021, 0);
    EXPECT_TRUE(WaitFor([] { return !qvtest::EventSignalled("HALYARD_EVENT_RECORDING"); }, 10000));
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((folder + "H*.m2p").c_str(), &found);
    ASSERT_NE(INVALID_HANDLE_VALUE, find);
    FindClose(find);
    EXPECT_EQ("mpeg2video,720,480",
              qvtest::ProbeCsv(qvtest::WindowsToUnixPath(folder + found.cFileName),
                               "-select_streams v -show_entries stream=codec_name,width,height"));
}
}  // namespace

namespace {
void SetCardSetting(const char *name, DWORD value)
{
    SetRegistryDword(HKEY_CURRENT_USER, "Software\\Quorvex\\Halyard\\Settings\\Dll\\KOV", name, value);
}

// Manual recordings through the card: "H<date>_<time>.<ext>" in the capture folder, the stored
// coding and stream type decide the extension and what the file is, the stored recording time
// ends each by itself, and each enters the media library.
TEST_F(ViewerSchedule, ManualRecordingsFollowTheStoredEncoderSettings)
{
    qvtest::SimulatedCardEnv card("boards=1;flags=0x8003001");
    struct {
        int coding, captureMode;
        const char *ext, *streams;
    } rows[] = {
        {1, 16, "mpg", "mpeg1video,mp2"},
        {2, 16, "m2p", "mpeg2video,mp2"},
        {2, 2, "m2v", "mpeg2video"},
        {2, 1, "m2a", "mp2"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.ext);
        SetCardSetting("V_CodingMode", DWORD(r.coding));
        SetCardSetting("CaptureMode", DWORD(r.captureMode));
        SetCardSetting("RecTime", 3);
        SetCardSetting("RecTimeEnabled", 1);
        StartViewer();
        HWND control = FindWindowA("Halyard_CtrlWindowClass", nullptr);
        ASSERT_NE(nullptr, control);
        SendMessageA(control, WM_COMMAND, 40020, 0);
        EXPECT_TRUE(WaitFor([] { return qvtest::EventSignalled("HALYARD_EVENT_RECORDING"); }, 5000));
        // The planned length ends the recording without a stop command.
        EXPECT_TRUE(WaitFor([] { return !qvtest::EventSignalled("HALYARD_EVENT_RECORDING"); }, 20000));
        WIN32_FIND_DATAA found;
        std::string pattern = folder + "H*." + r.ext;
        HANDLE find = FindFirstFileA(pattern.c_str(), &found);
        ASSERT_NE(INVALID_HANDLE_VALUE, find) << qvtest::ReadFileText(folder + "viewer.log");
        FindClose(find);
        std::string name = found.cFileName;
        int y, mo, d, h, mi, sec;
        char ext[8] = "";
        EXPECT_EQ(7, sscanf(name.c_str(), "H%4d-%2d-%2d_%2d%2d%2d.%7s", &y, &mo, &d, &h, &mi, &sec,
                            ext))
            << name;
        EXPECT_STREQ(r.ext, ext);
        std::string file = folder + name;
        std::string streams = qvtest::ProbeCsv(qvtest::WindowsToUnixPath(file),
                                               "-show_entries stream=codec_name");
        // The audio and video streams (a program stream also carries data streams without a
        // codec name).
        std::string named;
        size_t at = 0;
        while (at <= streams.size()) {
            size_t end = streams.find_first_of(",\n", at);
            if (end == std::string::npos) end = streams.size();
            std::string codec = streams.substr(at, end - at);
            if (!codec.empty()) named += (named.empty() ? "" : ",") + codec;
            at = end + 1;
        }
        EXPECT_EQ(r.streams, named);
        std::string comment;
        DWORD status = 0xFF;
        EXPECT_TRUE(WaitFor([&] { return LibraryEntry(file, &comment, &status); }, 5000));
        EXPECT_EQ(0u, status & 1);

        ASSERT_TRUE(viewertest::SetEventIfOpen("HALYARD_EVENT_EXIT"));
        ASSERT_EQ(DWORD(WAIT_OBJECT_0), WaitForSingleObject(process, 20000));
        CloseHandle(process);
        process = nullptr;
        DestroyWindow(requester);
        requester = nullptr;
        DeleteFileA(file.c_str());
    }
    SHDeleteKeyA(HKEY_CURRENT_USER, "Software\\Quorvex\\Halyard\\Settings\\Dll\\KOV");
}
}  // namespace

namespace {
// Calls DllRegisterServer or DllUnregisterServer of a COM server among the deliverables.
bool RegisterDeliverable(const char *dll, bool on)
{
    HMODULE m = LoadLibraryA(qvtest::BinaryPathWindows(dll).c_str());
    if (!m) return false;
    typedef HRESULT(STDAPICALLTYPE * Call)();
    Call call = reinterpret_cast<Call>(reinterpret_cast<void *>(
        GetProcAddress(m, on ? "DllRegisterServer" : "DllUnregisterServer")));
    return call && SUCCEEDED(call());
}

// Request 8 through the real DirectShow plug-in with the Ivarel encoders: the item's capture
// preset and software encoder sections reach the stream (ffprobe: MPEG-2 program stream of the
// item's size), and the result code is written.
TEST_F(ViewerSchedule, SoftwareRequestRecordsWithTheItemsEncoderSettings)
{
    qvtest::SimulatedCardEnv card("boards=1;flags=0x8003001");
    CoInitialize(nullptr);
    ASSERT_TRUE(CopyFileA(qvtest::BinaryPathWindows("Ostrel.dll").c_str(),
                          (folder + "Ostrel.dll").c_str(), FALSE));
    ASSERT_TRUE(RegisterDeliverable("KovCapture.dll", true));
    ASSERT_TRUE(RegisterDeliverable("Lumsey.dll", true));
    ASSERT_TRUE(RegisterDeliverable("IvarelMpeg.dll", true));
    struct Unregister {
        // Other tests expect a machine without the software encoders.
        ~Unregister() { RegisterDeliverable("IvarelMpeg.dll", false); }
    } unregister;
    StartViewer();
    std::string pra = folder + "Schedule\\_$000008.pra";
    std::string output = folder + "software.m2p";
    WriteItem(pra, output, 6,
              {{"INFORMATION", "Version", "1.01.001"},
               {"VIDEO", "Source", "KOV Capture"},
               {"VIDEO", "Codec", "Ivarel MPEG Video Encoder"},
               {"VIDEO", "Width", "352"},
               {"VIDEO", "Height", "240"},
               {"AUDIO", "Source", "KOV Audio(HALYARD ONLY)"},
               {"AUDIO", "Codec", "Ivarel MPEG Audio Encoder"},
               {"AUDIO", "Bitrate", "16"},
               {"Ivarel MPEG Video Encoder", "VideoWidth", "352"},
               {"Ivarel MPEG Video Encoder", "VideoHeight", "240"},
               {"Ivarel MPEG Video Encoder", "VideoBitRate", "2000"},
               {"Ivarel MPEG Video Encoder", "VideoMPEG2", "1"},
               {"Ivarel Multiplexer", "MuxMpeg2Mode", "1"},
               {"Ivarel Multiplexer", "MuxPackSize", "4096"},
               {"Ivarel Multiplexer", "MuxAddPadPacket", "1"},
               {"Ivarel Multiplexer", "MuxFixedPack", "0"}});
    // What the multiplexer of the viewer's graph starts with (the stand-in notes it).
    const char kMuxNotes[] = "Software\\Ivarel\\StandIn\\Multiplexer";
    SHDeleteKeyA(HKEY_CURRENT_USER, kMuxNotes);
    ViewerRecordingRequest request = viewertest::RecordingRequest(pra, 2, 1, kChannel);
    request.jobId = 8;
    EXPECT_EQ(0, Send(CopyDataRecordSoftware, sizeof request, &request));
    EXPECT_EQ(1, Send(CopyDataScheduledResult, 0, nullptr))
        << qvtest::ReadFileText(folder + "viewer.log");
    EXPECT_TRUE(WaitFor(
        [&] {
            return GetPrivateProfileIntA("RESULT", "KOVCODE", UINT(-1), pra.c_str()) != UINT(-1);
        },
        40000));
    EXPECT_EQ(0, int(GetPrivateProfileIntA("RESULT", "KOVCODE", UINT(-1), pra.c_str())))
        << qvtest::ReadFileText(folder + "viewer.log");
    EXPECT_TRUE(WaitFor([] { return !qvtest::EventSignalled("HALYARD_EVENT_RECORDING"); }, 10000));

    ASSERT_TRUE(qvtest::FileExists(output)) << qvtest::ReadFileText(folder + "viewer.log");
    std::string unix = qvtest::WindowsToUnixPath(output);
    EXPECT_EQ("mpeg", qvtest::ProbeCsv(unix, "-show_entries format=format_name"));
    EXPECT_EQ("mpeg2video,352,240",
              qvtest::ProbeCsv(unix, "-select_streams v:0 -show_entries stream=codec_name,width,height"));
    EXPECT_EQ("mp2", qvtest::ProbeCsv(unix, "-select_streams a:0 -show_entries stream=codec_name"));
    // The item's multiplexer words in their places: pack size, padding packets, fixed packs.
    const struct {
        const char *code;
        DWORD value;
    } mux[] = {{"Code513", 4096}, {"Code516", 1}, {"Code517", 0}};
    for (const auto &m : mux) {
        DWORD value = 99, size = sizeof value;
        EXPECT_EQ(ERROR_SUCCESS, RegGetValueA(HKEY_CURRENT_USER, kMuxNotes, m.code,
                                              RRF_RT_REG_DWORD, nullptr, &value, &size))
            << m.code;
        EXPECT_EQ(m.value, value) << m.code;
    }
}
// The mode switches with the real plug-ins: the card's mode, the DirectShow mode over the
// "KOV Capture" device with the Ivarel encoders, file playback (the card released), the card's
// mode again, DVD refused without a CD-ROM drive; the last live mode is stored.
TEST_F(ViewerSchedule, ModesSwitchWithTheRealPlugins)
{
    qvtest::SimulatedCardEnv card("boards=1;flags=0x8003001");
    CoInitialize(nullptr);
    ASSERT_TRUE(CopyFileA(qvtest::BinaryPathWindows("Ostrel.dll").c_str(),
                          (folder + "Ostrel.dll").c_str(), FALSE));
    ASSERT_TRUE(RegisterDeliverable("KovCapture.dll", true));
    ASSERT_TRUE(RegisterDeliverable("Lumsey.dll", true));
    ASSERT_TRUE(RegisterDeliverable("IvarelMpeg.dll", true));
    struct Unregister {
        ~Unregister() { RegisterDeliverable("IvarelMpeg.dll", false); }
    } unregister;
    SetRegistryText(HKEY_CURRENT_USER, "Software\\Quorvex\\Halyard\\Settings", "Mode", "MPEG");
    StartViewer();
    std::string log = folder + "viewer.log";
    auto count = [&](const char *line) {
        std::string text = qvtest::ReadFileText(log);
        size_t n = 0;
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
        return n;
    };
    HWND control = FindWindowA("Halyard_CtrlWindowClass", nullptr);
    ASSERT_NE(nullptr, control);
    EXPECT_EQ(1u, count("mode MPEG up"));
    EXPECT_EQ(1, Send(CopyDataCardHeld, 0, nullptr));
    SendMessageA(control, WM_COMMAND, 40155, 0);
    EXPECT_EQ(1u, count("mode AVI up")) << qvtest::ReadFileText(log);
    EXPECT_EQ(1, Send(CopyDataCardHeld, 0, nullptr));
    SendMessageA(control, WM_COMMAND, 40156, 0);
    EXPECT_EQ(2u, count("mode MPEG up")) << qvtest::ReadFileText(log);
    SendMessageA(control, WM_COMMAND, 40196, 0);
    EXPECT_EQ(1u, count("mode PLAYBACK")) << qvtest::ReadFileText(log);
    EXPECT_EQ(0, Send(CopyDataCardHeld, 0, nullptr));
    SendMessageA(control, WM_COMMAND, 40155, 0);
    EXPECT_EQ(2u, count("mode AVI up")) << qvtest::ReadFileText(log);
    SendMessageA(control, WM_COMMAND, 40156, 0);
    EXPECT_EQ(3u, count("mode MPEG up")) << qvtest::ReadFileText(log);
    SendMessageA(control, WM_COMMAND, 40157, 0);
    EXPECT_EQ(0u, count("mode DVD"));
    EXPECT_EQ(1, Send(CopyDataCardHeld, 0, nullptr));
    ASSERT_TRUE(viewertest::SetEventIfOpen("HALYARD_EVENT_EXIT"));
    ASSERT_EQ(DWORD(WAIT_OBJECT_0), WaitForSingleObject(process, 20000));
    CloseHandle(process);
    process = nullptr;
    char mode[16] = "";
    DWORD size = sizeof mode;
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Quorvex\\Halyard\\Settings",
                                           0, KEY_READ, &key));
    RegQueryValueExA(key, "Mode", nullptr, nullptr, reinterpret_cast<BYTE *>(mode), &size);
    RegCloseKey(key);
    EXPECT_STREQ("MPEG", mode);
}
}  // namespace
