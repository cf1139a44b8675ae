// The viewer's live time shift through Orvane.exe: on the simulated card with the card plug-in
// Ustrel.dll (start paused, play, pause, resume, stop; with the time-shift time 0 the buffer
// becomes a recording that ffprobe reads and the media library lists; a ring buffer is
// dropped), and with the recording test plug-in in the DirectShow mode, where the live sound
// taken at the start is given back on every way the time shift ends.
#include "TestKit.h"
#include "../ProtocolRecords.h"
#include "ViewerProcessSupport.h"
#include "MixerControls.h"
#include <gtest/gtest.h>
#include <windows.h>
#include <mmsystem.h>
#include <objbase.h>
#include <shlwapi.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using viewertest::LibraryEntry;
using viewertest::SetRegistryDword;
using viewertest::SetRegistryText;
using viewertest::WaitFor;

const char *kSettings = "Software\\Quorvex\\Halyard\\Settings";
const char *kCardKey = "Software\\Quorvex\\Halyard\\Settings\\Dll\\KOV";
const char *kDsKey = "Software\\Quorvex\\Halyard\\Settings\\Dll\\DS";

// The files of a folder matching a pattern.
std::vector<std::string> FilesLike(const std::string &folder, const char *pattern)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((folder + pattern).c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        if (strcmp(found.cFileName, ".") && strcmp(found.cFileName, ".."))
            names.push_back(found.cFileName);
    } while (FindNextFileA(find, &found));
    FindClose(find);
    return names;
}

// The seconds a time display of the control window shows ("H:MM:SS"); -1 when it shows none.
int DisplaySeconds(HWND control, int id)
{
    char text[32] = "";
    DWORD_PTR copied = 0;
    if (HWND display = GetDlgItem(control, id))
        SendMessageTimeoutA(display, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text),
                            SMTO_ABORTIFHUNG, 5000, &copied);
    int h, m, sec;
    return sscanf(text, "%d:%d:%d", &h, &m, &sec) == 3 ? (h * 60 + m) * 60 + sec : -1;
}

LONGLONG FileSize(const std::string &path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return -1;
    return (LONGLONG(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// The mute switches of the speaker destination's source lines (all but wave output) of mixer 0,
// read from this process; empty without a mixer or without such lines.
std::vector<LONG> SpeakerSourceMutes()
{
    std::vector<LONG> mutes;
    HMIXER mixer;
    if (mixerGetNumDevs() == 0 || mixerOpen(&mixer, 0, 0, 0, MIXER_OBJECTF_MIXER) != MMSYSERR_NOERROR)
        return mutes;
    MIXERCAPSA caps{};
    mixerGetDevCapsA(UINT_PTR(mixer), &caps, sizeof caps);
    for (DWORD d = 0; d < caps.cDestinations; ++d) {
        MIXERLINEA dest{};
        dest.cbStruct = sizeof dest;
        dest.dwDestination = d;
        if (mixerGetLineInfoA(reinterpret_cast<HMIXEROBJ>(mixer), &dest,
                              MIXER_GETLINEINFOF_DESTINATION | MIXER_OBJECTF_HMIXER) != MMSYSERR_NOERROR ||
            dest.dwComponentType != MIXERLINE_COMPONENTTYPE_DST_SPEAKERS)
            continue;
        for (DWORD s = 0; s < dest.cConnections; ++s) {
            MIXERLINEA source{};
            source.cbStruct = sizeof source;
            source.dwDestination = d;
            source.dwSource = s;
            if (mixerGetLineInfoA(reinterpret_cast<HMIXEROBJ>(mixer), &source,
                                  MIXER_GETLINEINFOF_SOURCE | MIXER_OBJECTF_HMIXER) != MMSYSERR_NOERROR ||
                source.dwComponentType == MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT)
                continue;
            DWORD mute = 0;
            if (viewertest::ReadMixerControl(mixer, source.dwLineID, MIXERCONTROL_CONTROLTYPE_MUTE,
                                             &mute))
                mutes.push_back(LONG(mute));
        }
    }
    mixerClose(mixer);
    return mutes;
}

class ViewerTimeShift : public ::testing::Test {
protected:
    // The card plug-in's player: Pirel's decoders and Tessel's ring source and growing-file
    // splitter.
    static void SetUpTestSuite()
    {
        CoInitialize(nullptr);
        registered =
            qvtest::CallServerEntry(qvtest::BinaryPathWindows("Pirel.dll"), "DllRegisterServer") == S_OK &&
            qvtest::CallServerEntry(qvtest::BinaryPathWindows("Tessel.dll"), "DllRegisterServer") == S_OK;
    }
    static void TearDownTestSuite()
    {
        qvtest::CallServerEntry(qvtest::BinaryPathWindows("Tessel.dll"), "DllUnregisterServer");
    }
    static bool registered;

    void SetUp() override
    {
        const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = qvtest::FreshDirWindows(std::string("timeshift_") + info->name());
        shiftFolder = folder + "Shift\\";
        CreateDirectoryA(shiftFolder.c_str(), nullptr);
        std::string bin = qvtest::BinaryDirWindows();
        if (!bin.empty() && bin.back() == '\\') bin.pop_back();
        ASSERT_TRUE(CopyFileA((bin + "\\Orvane.exe").c_str(), (folder + "Orvane.exe").c_str(), FALSE));
        ASSERT_TRUE(viewertest::CopyDefaultSkin(bin, folder));
        static bool pathSet;
        if (!pathSet) {
            char path[8192] = "";
            GetEnvironmentVariableA("PATH", path, sizeof path);
            SetEnvironmentVariableA("PATH", (bin + ";" + path).c_str());
            pathSet = true;
        }
        viewerLog = folder + "viewer.log";
        SetEnvironmentVariableA("QV_VIEWER_LOG", viewerLog.c_str());
        SetEnvironmentVariableA("QV_TESTPLUGIN_LOG", (folder + "plugin.log").c_str());
        SetEnvironmentVariableA("QV_TESTPLUGIN_FAIL", nullptr);
        SetEnvironmentVariableA("QV_TESTPLUGIN_CAN", nullptr);
        SHDeleteKeyA(HKEY_CURRENT_USER, kSettings);
        SetRegistryText(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\KOV7200", "Path", bin);
        SetRegistryText(HKEY_CURRENT_USER, kSettings, "CapturePath", folder);
        SetRegistryText(HKEY_CURRENT_USER, kCardKey, "TimeShift Path", shiftFolder);
        bin_ = bin;
    }

    void TearDown() override
    {
        viewertest::EndViewer(process);
        process = nullptr;
        SHDeleteKeyA(HKEY_CURRENT_USER, kSettings);
    }

    // Plug-ins beside the viewer: the real card plug-in (card) or the recording test plug-in
    // in every place.
    void PlacePlugins(bool card)
    {
        for (const char *name : {"Ostrel.dll", "Ustrel.dll", "Ustrel2.dll", "Ketrel.dll"}) {
            std::string from = card && !strcmp(name, "Ustrel.dll")
                                   ? bin_ + "\\Ustrel.dll"
                                   : qvtest::TestPathWindows("viewer_test_plugin.dll");
            ASSERT_TRUE(CopyFileA(from.c_str(), (folder + name).c_str(), FALSE)) << name;
        }
    }

    void Start()
    {
        viewertest::StartViewer(folder, &process);
        control = FindWindowA("Halyard_CtrlWindowClass", nullptr);
        ASSERT_NE(nullptr, control);
    }

    LRESULT Command(UINT id) { return SendMessageA(control, WM_COMMAND, id, 0); }
    std::string Log() { return qvtest::ReadFileText(viewerLog); }
    // The viewer's state pair as it last logged a change.
    std::string State()
    {
        std::string log = Log();
        size_t at = log.rfind("state ");
        if (at == std::string::npos) return "";
        size_t end = log.find_first_of("\r\n", at);
        return log.substr(at + 6, end == std::string::npos ? std::string::npos : end - at - 6);
    }
    bool WaitState(const char *pair, unsigned ms = 15000)
    {
        return WaitFor([&] { return State() == pair; }, ms);
    }
    // From (2,2): the time-shift command plays the recording in progress (whilePlaying runs
    // then), pause and play move between paused and playing, the first stop ends only the
    // playback; pause from the recording without playback shows it paused at the recorded time.
    void PlayTheRunningRecording(const std::function<void()> &whilePlaying)
    {
        Command(40030);
        ASSERT_EQ("2,3", State()) << Log();
        whilePlaying();
        Command(40023);
        EXPECT_EQ("2,4", State());
        Command(40022);
        EXPECT_EQ("2,3", State());
        Command(40021);
        EXPECT_EQ("2,2", State()) << "the first stop ends the playback only";
        EXPECT_TRUE(qvtest::EventSignalled("HALYARD_EVENT_RECORDING"));
        Command(40023);
        EXPECT_EQ("2,4", State()) << Log();
    }
    size_t Count(const std::string &text)
    {
        std::string log = Log();
        size_t n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
        return n;
    }

    std::string folder, shiftFolder, viewerLog, bin_;
    HANDLE process = nullptr;
    HWND control = nullptr;
};
bool ViewerTimeShift::registered;

// Time-shift time 0: the pause command starts the time shift with the picture held while the
// card goes on writing; play, pause and the time-shift command move between playing and paused;
// the stop keeps the buffer as "H<date>_<time>.m2p" in the time-shift folder, an MPEG-2 program
// stream, entered in the media library as a finished recording.
TEST_F(ViewerTimeShift, CardTimeShiftWithRecordingBecomesARecording)
{
    qvtest::SimulatedCardEnv card("boards=1;flags=0x8003001");
    ASSERT_TRUE(registered);
    SetRegistryDword(HKEY_CURRENT_USER, kCardKey, "TimeShift Time", 0);
    SetRegistryDword(HKEY_CURRENT_USER, kCardKey, "V_CodingMode", 2);
    SetRegistryDword(HKEY_CURRENT_USER, kCardKey, "CaptureMode", 16);
    PlacePlugins(true);
    Start();
    Command(40023);
    ASSERT_TRUE(WaitState("1,4")) << Log();
    // Paused: the buffer grows all the same.
    std::vector<std::string> buffers = FilesLike(shiftFolder, "mpg*");
    ASSERT_EQ(1u, buffers.size()) << Log();
    std::string buffer = shiftFolder + buffers[0];
    LONGLONG before = FileSize(buffer);
    EXPECT_TRUE(WaitFor([&] { return FileSize(buffer) > before + 100000; }, 10000))
        << "the capture goes on while the picture stands";
    // Resume with the time-shift command: the play time (1008) runs behind the recording time
    // (1009) by the pause; skipping forward catches up to a few seconds behind live.
    EXPECT_TRUE(WaitFor([&] { return DisplaySeconds(control, 1009) >= 12; }, 20000));
    Command(40030);
    EXPECT_EQ("1,3", State());
    int played = -1, recorded = -1;
    EXPECT_TRUE(WaitFor([&] {
        played = DisplaySeconds(control, 1008);
        recorded = DisplaySeconds(control, 1009);
        return played >= 0 && recorded >= played + 9;
    }, 5000)) << played << " of " << recorded;
    Command(40131);
    EXPECT_TRUE(WaitFor([&] {
        played = DisplaySeconds(control, 1008);
        recorded = DisplaySeconds(control, 1009);
        return played >= recorded - 7 && played < recorded;
    }, 5000)) << played << " of " << recorded;
    EXPECT_EQ("1,3", State());
    Command(40023);
    EXPECT_EQ("1,4", State());
    Command(40022);
    EXPECT_EQ("1,3", State());
    qvtest::PumpMessagesFor(1500);
    Command(40021);
    EXPECT_TRUE(WaitState("1,1")) << Log();

    std::vector<std::string> kept = FilesLike(shiftFolder, "H*.m2p");
    ASSERT_EQ(1u, kept.size()) << Log();
    EXPECT_TRUE(FilesLike(shiftFolder, "mpg*").empty()) << "the buffer is renamed, not copied";
    std::string file = shiftFolder + kept[0];
    int y, mo, d, h, mi, s;
    EXPECT_EQ(6, sscanf(kept[0].c_str(), "H%4d-%2d-%2d_%2d%2d%2d.m2p", &y, &mo, &d, &h, &mi, &s))
        << kept[0];
    std::string unix = qvtest::WindowsToUnixPath(file);
    EXPECT_EQ("mpeg", qvtest::ProbeCsv(unix, "-show_entries format=format_name"));
    EXPECT_EQ("mpeg2video",
              qvtest::ProbeCsv(unix, "-select_streams v -show_entries stream=codec_name"));
    EXPECT_GT(atof(qvtest::ProbeCsv(unix, "-show_entries format=duration").c_str()), 2.0);
    DWORD status = 0xFF;
    EXPECT_TRUE(WaitFor([&] { return LibraryEntry(file, nullptr, &status); }, 5000)) << Log();
    EXPECT_EQ(0u, status & 1) << "still marked as recording";
    // Live view again: a manual recording starts.
    Command(40020);
    EXPECT_TRUE(WaitState("2,1")) << Log();
    Command(40021);
    EXPECT_TRUE(WaitState("1,1")) << Log();
}

// A recording played while it runs (the recording test plug-in in the card's place, saying it
// can): the time-shift command plays it, pause holds it at the recorded time, play resumes, the
// first stop ends only the playback and the second the recording.
TEST_F(ViewerTimeShift, RecordingIsPlayedBackWhileItRuns)
{
    qvtest::SimulatedCardEnv card("boards=1;flags=0x8003001");
    SetEnvironmentVariableA("QV_TESTPLUGIN_CAN", "3");
    PlacePlugins(false);
    Start();
    Command(40020);
    ASSERT_TRUE(WaitState("2,2")) << Log();
    // No mode switch while recording: the refused one changes nothing.
    Command(40155);
    EXPECT_EQ("2,2", State());
    EXPECT_EQ(std::string::npos,
              qvtest::ReadFileText(folder + "plugin.log").find("Ostrel.dll BLF_Initialize"));
    PlayTheRunningRecording([] {});
    EXPECT_NE(std::string::npos,
              qvtest::ReadFileText(folder + "plugin.log").find("Ustrel.dll BLF_Set_Play_Position"));
    Command(40021);
    EXPECT_EQ("2,2", State());
    Command(40021);
    EXPECT_TRUE(WaitState("1,1")) << Log();
    std::string plugin = qvtest::ReadFileText(folder + "plugin.log");
    size_t play = plugin.find("Ustrel.dll BLF_Play");
    size_t stopDecode = plugin.find("Ustrel.dll KOV_Stop_Decode");
    size_t stop = plugin.find("Ustrel.dll BLF_Stop");
    ASSERT_NE(std::string::npos, play) << plugin;
    EXPECT_NE(std::string::npos, plugin.find("Ustrel.dll BLF_Pause", play)) << plugin;
    EXPECT_NE(std::string::npos, stopDecode) << plugin;
    EXPECT_LT(stopDecode, stop) << plugin;
    SetEnvironmentVariableA("QV_TESTPLUGIN_CAN", nullptr);
}

// The same through the card plug-in: once 5 seconds of the program stream are written the
// viewer offers the playback (2,2); the time-shift command plays the recording behind its own
// writing, pause and play move between paused and playing, the first stop ends the playback
// and the second the recording, which ffprobe reads.
TEST_F(ViewerTimeShift, CardRecordingIsPlayedBackWhileItRuns)
{
    qvtest::SimulatedCardEnv card("boards=1;flags=0x8003001");
    ASSERT_TRUE(registered);
    SetRegistryDword(HKEY_CURRENT_USER, kCardKey, "V_CodingMode", 2);
    SetRegistryDword(HKEY_CURRENT_USER, kCardKey, "CaptureMode", 16);
    PlacePlugins(true);
    Start();
    Command(40020);
    ASSERT_TRUE(WaitState("2,1")) << Log();
    ASSERT_TRUE(WaitState("2,2", 20000)) << Log();
    EXPECT_GE(DisplaySeconds(control, 1009), 5);
    PlayTheRunningRecording([&] {
        int played = -1, recorded = -1;
        EXPECT_TRUE(WaitFor([&] {
            played = DisplaySeconds(control, 1008);
            recorded = DisplaySeconds(control, 1009);
            return played >= 2 && recorded > played;
        }, 10000)) << played << " of " << recorded;
    });
    Command(40021);
    EXPECT_EQ("2,2", State());
    Command(40021);
    ASSERT_TRUE(WaitState("1,1")) << Log();

    std::vector<std::string> kept = FilesLike(folder, "H*.m2p");
    ASSERT_EQ(1u, kept.size()) << Log();
    std::string unix = qvtest::WindowsToUnixPath(folder + kept[0]);
    EXPECT_EQ("mpeg2video",
              qvtest::ProbeCsv(unix, "-select_streams v -show_entries stream=codec_name"));
    EXPECT_GT(atof(qvtest::ProbeCsv(unix, "-show_entries format=duration").c_str()), 5.0);
}

// Any other time-shift time: a ring buffer, dropped at the stop; nothing enters the library.
TEST_F(ViewerTimeShift, CardRingTimeShiftLeavesNoFile)
{
    qvtest::SimulatedCardEnv card("boards=1;flags=0x8003001");
    ASSERT_TRUE(registered);
    SetRegistryDword(HKEY_CURRENT_USER, kCardKey, "TimeShift Time", 1);
    PlacePlugins(true);
    Start();
    Command(40030);
    ASSERT_TRUE(WaitState("1,3")) << Log();
    EXPECT_EQ(1u, FilesLike(shiftFolder, "cts*").size()) << Log();
    qvtest::PumpMessagesFor(1500);
    Command(40021);
    EXPECT_TRUE(WaitState("1,1")) << Log();
    EXPECT_TRUE(FilesLike(shiftFolder, "*.*").empty());
    std::string log = Log();
    size_t named = log.find("time shift started: ");
    ASSERT_NE(std::string::npos, named);
    std::string name = log.substr(named + 20, log.find_first_of("\r\n", named) - named - 20);
    DWORD status = 0;
    EXPECT_FALSE(LibraryEntry(name, nullptr, &status));

    // The recording manager asks for the card during a time shift: the time shift ends first.
    Command(40023);
    ASSERT_TRUE(WaitState("1,4")) << Log();
    if (HANDLE release = OpenEventA(EVENT_MODIFY_STATE, FALSE, "HALYARD_EVENT_RELEASE_HW")) {
        SetEvent(release);
        CloseHandle(release);
    }
    // The card goes with the live mode: the viewer falls back to playback mode.
    EXPECT_TRUE(WaitState("3,0", 20000)) << Log();
    EXPECT_TRUE(Log().find("state 1,1", Log().rfind("time shift started")) != std::string::npos)
        << Log();
    EXPECT_TRUE(FilesLike(shiftFolder, "*.*").empty());
}

// The DirectShow mode with a sound source of its own: the speaker sources are muted for the time
// shift and given back when the start fails, at the stop, at a mode switch and at the exit.
TEST_F(ViewerTimeShift, SpeakerMutesComeBackOnEveryWayOut)
{
    if (mixerGetNumDevs() == 0) GTEST_SKIP() << "no mixer device here";
    qvtest::SimulatedCardEnv card("boards=1;flags=0x8003001");
    PlacePlugins(false);
    SetRegistryText(HKEY_CURRENT_USER, kSettings, "Mode", "AVI");
    SetRegistryText(HKEY_CURRENT_USER, kSettings, "CaptureFormat", "AVI");
    // The software capture format stays chosen without the Ivarel encoders only with this.
    SetRegistryDword(HKEY_CURRENT_USER, kDsKey, "UseNonSupportCodec", 1);
    SetRegistryText(HKEY_CURRENT_USER, kDsKey, "AudioSource", "Line Audio");
    std::vector<LONG> mutesBefore = SpeakerSourceMutes();
    const char *muted = "time shift: speaker sources muted";
    const char *restored = "time shift: speaker sources restored";

    SetEnvironmentVariableA("QV_TESTPLUGIN_FAIL", "BLF_StartCapture");
    Start();
    Command(40023);
    EXPECT_EQ(1u, Count(muted)) << Log();
    EXPECT_EQ(1u, Count(restored)) << "a start that fails gives the sound back";
    EXPECT_EQ("1,1", State());
    viewertest::EndViewer(process);
    process = nullptr;
    DeleteFileA(viewerLog.c_str());

    SetEnvironmentVariableA("QV_TESTPLUGIN_FAIL", nullptr);
    Start();
    struct Way {
        const char *name;
        UINT command;
        const char *after;
    } ways[] = {{"stop", 40021, "1,1"}, {"live mode switch", 40156, nullptr}};
    for (const Way &way : ways) {
        SCOPED_TRACE(way.name);
        size_t mutedBefore = Count(muted), restoredBefore = Count(restored);
        Command(40023);
        ASSERT_TRUE(WaitState("1,4")) << Log();
        EXPECT_EQ(mutedBefore + 1, Count(muted));
        EXPECT_EQ(mutedBefore, restoredBefore);
        Command(way.command);
        EXPECT_TRUE(WaitFor([&] { return Count(restored) == restoredBefore + 1; })) << Log();
        if (way.after) {
            EXPECT_EQ(way.after, State());
        }
        EXPECT_EQ(mutesBefore, SpeakerSourceMutes());
        // Back in the DirectShow mode for the next way.
        if (way.command == 40156) {
            Command(40155);
            ASSERT_TRUE(WaitState("1,1")) << Log();
        }
    }
    // A file opened from the media library while the time shift runs: the time shift ends first.
    size_t restoredBefore = Count(restored);
    Command(40023);
    ASSERT_TRUE(WaitState("1,4")) << Log();
    std::string clip = folder + "clip.avi";
    qvtest::WriteFileText(clip, std::string(16, '\0'));
    MediaPlayRequest play{};
    snprintf(play.fileName, sizeof play.fileName, "%s", clip.c_str());
    COPYDATASTRUCT cds = {CopyDataMediaPlay, sizeof play, &play};
    DWORD_PTR answer = 0;
    SendMessageTimeoutA(FindWindowA("Halyard_VideoWindowClass", nullptr), WM_COPYDATA, 0,
                        reinterpret_cast<LPARAM>(&cds), SMTO_NORMAL, 20000, &answer);
    EXPECT_EQ(1u, answer);
    EXPECT_EQ(restoredBefore + 1, Count(restored)) << Log();
    EXPECT_EQ("3,1", State());
    Command(40021);
    ASSERT_TRUE(WaitState("1,1")) << Log();

    // The exit while the time shift runs.
    restoredBefore = Count(restored);
    Command(40023);
    ASSERT_TRUE(WaitState("1,4")) << Log();
    viewertest::SetEventIfOpen("HALYARD_EVENT_EXIT");
    ASSERT_EQ(DWORD(WAIT_OBJECT_0), WaitForSingleObject(process, 20000));
    CloseHandle(process);
    process = nullptr;
    EXPECT_EQ(restoredBefore + 1, Count(restored)) << Log();
    EXPECT_EQ(mutesBefore, SpeakerSourceMutes());
}

// A manual recording the plug-in refuses to start leaves live view: no recording state, no
// handshake event, and the viewer still ends on the exit event.
TEST_F(ViewerTimeShift, RefusedRecordingStartLeavesLiveView)
{
    qvtest::SimulatedCardEnv card("boards=1;flags=0x8003001");
    PlacePlugins(false);
    SetEnvironmentVariableA("QV_TESTPLUGIN_FAIL", "BLF_StartCapture");
    Start();
    Command(40020);
    EXPECT_EQ("1,1", State()) << Log();
    EXPECT_FALSE(qvtest::EventSignalled("HALYARD_EVENT_RECORDING"));
    viewertest::SetEventIfOpen("HALYARD_EVENT_EXIT");
    EXPECT_EQ(DWORD(WAIT_OBJECT_0), WaitForSingleObject(process, 20000));
}

// A plug-in that never confirms the stop: the mode switch waits a bounded time, says so, goes on,
// and the sound comes back all the same.
TEST_F(ViewerTimeShift, UnconfirmedStopIsBoundedAndGivesTheSoundBack)
{
    if (mixerGetNumDevs() == 0) GTEST_SKIP() << "no mixer device here";
    qvtest::SimulatedCardEnv card("boards=1;flags=0x8003001");
    PlacePlugins(false);
    SetRegistryText(HKEY_CURRENT_USER, kSettings, "Mode", "AVI");
    SetRegistryText(HKEY_CURRENT_USER, kSettings, "CaptureFormat", "AVI");
    // The software capture format stays chosen without the Ivarel encoders only with this.
    SetRegistryDword(HKEY_CURRENT_USER, kDsKey, "UseNonSupportCodec", 1);
    SetRegistryText(HKEY_CURRENT_USER, kDsKey, "AudioSource", "Line Audio");
    SetEnvironmentVariableA("QV_TESTPLUGIN_FAIL", "BLF_Stop");
    Start();
    Command(40023);
    ASSERT_TRUE(WaitState("1,4")) << Log();
    DWORD begin = GetTickCount();
    Command(40156);
    DWORD took = GetTickCount() - begin;
    EXPECT_GE(took, 9000u);
    EXPECT_LT(took, 30000u);
    EXPECT_EQ(1u, Count("stop not confirmed by the plug-in within 10000 ms")) << Log();
    EXPECT_EQ(1u, Count("time shift: speaker sources restored")) << Log();
    EXPECT_EQ("1,1", State());
}

// The card's own audio device is told by capture flag 16 instead, and that is cleared again.
TEST_F(ViewerTimeShift, DefaultAudioSourceTakesCaptureFlag16ForTheTimeShift)
{
    qvtest::SimulatedCardEnv card("boards=1;flags=0x8003001");
    PlacePlugins(false);
    SetRegistryText(HKEY_CURRENT_USER, kSettings, "Mode", "AVI");
    SetRegistryText(HKEY_CURRENT_USER, kSettings, "CaptureFormat", "AVI");
    // The software capture format stays chosen without the Ivarel encoders only with this.
    SetRegistryDword(HKEY_CURRENT_USER, kDsKey, "UseNonSupportCodec", 1);
    Start();
    Command(40023);
    ASSERT_TRUE(WaitState("1,4")) << Log();
    EXPECT_EQ(1u, Count("time shift: capture flag 16 set")) << Log();
    EXPECT_EQ(0u, Count("speaker sources muted"));
    Command(40021);
    EXPECT_TRUE(WaitState("1,1")) << Log();
    EXPECT_EQ(1u, Count("time shift: capture flag 16 cleared")) << Log();
}

}  // namespace
