// Orvane.exe with the recording test plug-in in all four plug-in places: the mode switches and
// their fall-back, the player chosen by a file's extension, recordings through the DirectShow
// plug-in (request 7), the view request 9, the media library in the viewer, and what the viewer
// leaves in the registry (read back with Wine's reg).
#include "../ProtocolRecords.h"
#include "TestKit.h"
#include "ViewerProcessSupport.h"
#include <gtest/gtest.h>
#include <windows.h>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>

namespace {

using viewertest::WaitFor;

// A registry key as "reg export" writes it (UTF-16 text narrowed to its ASCII content).
std::string RegExport(const std::string &key, const std::string &folder)
{
    std::string file = folder + "export.reg";
    DeleteFileA(file.c_str());
    qvtest::ProgramResult r = qvtest::RunProgram("reg.exe export \"" + key + "\" \"" + file + "\" /y", 20000);
    if (!r.ended) return "";
    std::string text;
    for (unsigned char c : qvtest::ReadFileBytes(file))
        if (c && c != '\r' && c < 0x80) text += char(c);
    return text;
}

class ViewerModes : public ::testing::Test {
protected:
    void SetUp() override
    {
        const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = qvtest::FreshDirWindows(std::string("modes_") + info->name());
        std::string bin = qvtest::BinaryDirWindows();
        if (!bin.empty() && bin.back() == '\\') bin.pop_back();
        ASSERT_NO_FATAL_FAILURE(viewertest::InstallViewer(folder));
        CreateDirectoryA((folder + "Schedule").c_str(), nullptr);
        pluginLog = folder + "plugin.log";
        SetEnvironmentVariableA("QV_TESTPLUGIN_LOG", pluginLog.c_str());
        SetEnvironmentVariableA("QV_VIEWER_LOG", (folder + "viewer.log").c_str());
        SetEnvironmentVariableA("QV_TESTPLUGIN_FAIL", nullptr);
        SetEnvironmentVariableA("QV_TESTPLUGIN_REFUSE", nullptr);
        // A fresh settings key: the capture folder of this test, the card's mode.
        RegDeleteTreeOf("Software\\Quorvex\\Halyard\\Settings");
        RegDeleteTreeOf("Software\\Quorvex\\HALYARD\\PlayList");
        SetText(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\KOV7200", "Path", bin);
        SetText(HKEY_CURRENT_USER, "Software\\Quorvex\\Halyard\\Settings", "CapturePath", folder);
        SetText(HKEY_CURRENT_USER, "Software\\Quorvex\\Halyard\\Settings", "Mode", "MPEG");
        SetText(HKEY_CURRENT_USER, "Software\\Quorvex\\Halyard\\Settings", "CaptureFormat", "MPEG");
        results = folder + "Results";
        SetText(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\KOV7200\\BRAKEL", "ResultPath", results);
    }

    void TearDown() override
    {
        viewertest::EndViewer(process, true, 15000);
        RegDeleteTreeOf("Software\\Quorvex\\Halyard\\Settings");
    }

    static void RegDeleteTreeOf(const char *path)
    {
        HKEY key;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
        char name[256];
        while (RegEnumKeyA(key, 0, name, sizeof name) == ERROR_SUCCESS) {
            std::string sub = std::string(path) + "\\" + name;
            RegDeleteTreeOf(sub.c_str());
            if (RegDeleteKeyA(HKEY_CURRENT_USER, sub.c_str()) != ERROR_SUCCESS) break;
        }
        RegCloseKey(key);
        RegDeleteKeyA(HKEY_CURRENT_USER, path);
    }

    static void SetText(HKEY root, const char *path, const char *name, const std::string &value)
    {
        ASSERT_TRUE(qvtest::SetRegistryText(root, path, name, value)) << path << " " << name;
    }

    static void SetDword(const char *path, const char *name, DWORD value)
    {
        ASSERT_TRUE(qvtest::SetRegistryDword(HKEY_CURRENT_USER, path, name, value))
            << path << " " << name;
    }

    void Start()
    {
        SetEnvironmentVariableA("KOV72_SIMULATOR", "boards=1;flags=0x8001001");
        ASSERT_NO_FATAL_FAILURE(viewertest::StartViewer(folder, &process));
        ASSERT_NO_FATAL_FAILURE(viewertest::FindViewerWindows(&video, &control));
    }

    void ExitAndWait()
    {
        viewertest::SetEventIfOpen("HALYARD_EVENT_EXIT");
        ASSERT_EQ(DWORD(WAIT_OBJECT_0), WaitForSingleObject(process, 20000));
        CloseHandle(process);
        process = nullptr;
    }

    std::string Log() { return qvtest::ReadFileText(pluginLog); }
    bool LogHas(const std::string &line) { return Log().find(line) != std::string::npos; }
    // True when `later` is logged after `earlier`.
    bool LoggedInOrder(const std::string &earlier, const std::string &later)
    {
        std::string log = Log();
        size_t a = log.find(earlier);
        return a != std::string::npos && log.find(later, a) != std::string::npos;
    }
    void ClearLog() { DeleteFileA(pluginLog.c_str()); }
    LRESULT Command(UINT id) { return SendMessageA(control, WM_COMMAND, id, 0); }
    LRESULT CopyData(ULONG_PTR code, DWORD size, const void *data)
    {
        return viewertest::SendCopyData(video, nullptr, code, size, data);
    }
    bool CardHeld() { return CopyData(CopyDataCardHeld, 0, nullptr) == 1; }

    std::string folder, pluginLog, results;
    HANDLE process = nullptr;
    HWND video = nullptr, control = nullptr;
};

TEST_F(ViewerModes, SwitchesBetweenTheModesAndStoreTheLastOne)
{
    // The DirectShow group of the parameter set as the settings pages leave it.
    const char *ds = "Software\\Quorvex\\Halyard\\Settings\\Dll\\DS";
    SetText(HKEY_CURRENT_USER, ds, "VideoCodec", "Codec X");
    for (auto value : {std::make_pair("VideoWidth", 352), std::make_pair("VideoHeight", 240),
                       std::make_pair("AudioFrequency", 48000), std::make_pair("AudioBps", 192000)})
        SetDword(ds, value.first, DWORD(value.second));
    // A channel table the system wrote: the viewer reads it and writes it back with its own.
    std::string channels = folder + "Channel.ini";
    WritePrivateProfileStringA("7", "Name", "Seven", channels.c_str());
    WritePrivateProfileStringA("7", "Lock", "0", channels.c_str());
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, channels.c_str());
    Start();
    EXPECT_TRUE(LogHas("Ustrel.dll BLF_Initialize 7"));
    EXPECT_TRUE(CardHeld());
    // MPEG -> AVI (software encoder): the card plug-in ends before the DirectShow one starts.
    ClearLog();
    Command(40155);
    EXPECT_TRUE(LoggedInOrder("Ustrel.dll BLF_Terminate", "Ostrel.dll BLF_Initialize 7")) << Log();
    EXPECT_TRUE(LogHas("Ostrel.dll BLF_InitCapFilters"));
    // The parameter set's capture blocks reach the DirectShow plug-in, whose graph is rebuilt.
    EXPECT_TRUE(LoggedInOrder("Ostrel.dll BLF_InitCapFilters", "Ostrel.dll DS_SetVideoSetting 352x240 Codec X"))
        << Log();
    EXPECT_TRUE(LogHas("Ostrel.dll DS_SetAudioSetting 48000 16 192000")) << Log();
    EXPECT_TRUE(LoggedInOrder("Ostrel.dll DS_SetAudioSetting", "Ostrel.dll BLF_RebuildGraph")) << Log();
    EXPECT_TRUE(CardHeld());
    // AVI again is refused: nothing is torn down.
    ClearLog();
    Command(40155);
    EXPECT_FALSE(LogHas("BLF_Terminate")) << Log();
    // AVI -> MPEG.
    Command(40156);
    EXPECT_TRUE(LoggedInOrder("Ostrel.dll BLF_Terminate", "Ustrel.dll BLF_Initialize 7")) << Log();
    // MPEG -> DVD: the test machine has no CD-ROM drive, so the switch changes nothing.
    ClearLog();
    Command(40157);
    EXPECT_FALSE(LogHas("Ketrel.dll")) << Log();
    EXPECT_TRUE(CardHeld());
    // MPEG -> PLAYBACK: the card is released and the media library shows.
    Command(40196);
    EXPECT_TRUE(LogHas("Ustrel.dll BLF_Terminate"));
    EXPECT_FALSE(CardHeld());
    HWND library = FindWindowA(nullptr, "Media Library");
    ASSERT_NE(nullptr, library);
    EXPECT_TRUE(IsWindowVisible(library));
    // The library's window runs on the viewer's thread.
    EXPECT_EQ(GetWindowThreadProcessId(video, nullptr), GetWindowThreadProcessId(library, nullptr));
    // Back to AVI, then out: the stored mode and capture format are the last ones.
    Command(40155);
    EXPECT_TRUE(CardHeld());
    ExitAndWait();
    std::string reg = RegExport("HKCU\\Software\\Quorvex\\Halyard\\Settings", folder);
    EXPECT_NE(std::string::npos, reg.find("\"Mode\"=\"AVI\"")) << reg;
    EXPECT_NE(std::string::npos, reg.find("\"CaptureFormat\"=\"AVI\"")) << reg;
    EXPECT_NE(std::string::npos, reg.find("\"VideoWidth\"=dword:00000160")) << reg;
    EXPECT_NE(std::string::npos, reg.find("\"VideoCodec\"=\"Codec X\"")) << reg;
    EXPECT_NE(std::string::npos, reg.find("[HKEY_CURRENT_USER\\Software\\Quorvex\\Halyard\\Settings\\Dll\\KOV]"))
        << reg;
    EXPECT_EQ("Seven", qvtest::WineProfileString(channels, "7", "Name"));
    EXPECT_EQ("0", qvtest::WineProfileString(channels, "7", "Lock"));
    EXPECT_EQ("12", qvtest::WineProfileString(channels, "12", "DispCh"));
    EXPECT_EQ("0", qvtest::WineProfileString(channels, "C13", "Lock"));
}

TEST_F(ViewerModes, ModeThatDoesNotComeUpFallsBackToPlayback)
{
    SetEnvironmentVariableA("QV_TESTPLUGIN_FAIL", "BLF_InitCapFilters");
    Start();
    ClearLog();
    Command(40155);
    // The DirectShow plug-in came up but its capture filters did not: it is ended again and
    // the viewer stands in file playback, the card released.
    EXPECT_TRUE(LoggedInOrder("Ostrel.dll BLF_InitCapFilters", "Ostrel.dll BLF_Terminate")) << Log();
    EXPECT_FALSE(CardHeld());
    EXPECT_FALSE(LoggedInOrder("Ostrel.dll BLF_Terminate", "Ustrel.dll BLF_Initialize 7"));
    // The card's mode still comes up from there.
    Command(40156);
    EXPECT_TRUE(LogHas("Ustrel.dll BLF_Initialize 7"));
    EXPECT_TRUE(CardHeld());
}

TEST_F(ViewerModes, PlayerIsChosenByTheFilesExtension)
{
    Start();
    std::string avi = folder + "clip.avi", m2p = folder + "clip.m2p";
    qvtest::WriteFileText(avi, std::string(16, '\0'));
    qvtest::WriteFileText(m2p, std::string(16, '\0'));
    MediaPlayRequest play{};
    // An AVI file: the DirectShow plug-in only.
    snprintf(play.fileName, sizeof play.fileName, "%s", avi.c_str());
    ClearLog();
    EXPECT_EQ(1, CopyData(CopyDataMediaPlay, sizeof play, &play));
    EXPECT_TRUE(LogHas("Ostrel.dll BLF_SetMediaFile " + avi)) << Log();
    EXPECT_FALSE(LogHas("Ustrel2.dll BLF_SetMediaFile"));
    Command(40021);
    // An MPEG program stream in the card's mode: the second card plug-in first ...
    snprintf(play.fileName, sizeof play.fileName, "%s", m2p.c_str());
    ClearLog();
    EXPECT_EQ(1, CopyData(CopyDataMediaPlay, sizeof play, &play));
    EXPECT_TRUE(LogHas("Ustrel2.dll BLF_SetMediaFile " + m2p)) << Log();
    EXPECT_TRUE(LogHas("Ustrel2.dll BLF_Play"));
    EXPECT_FALSE(LogHas("Ostrel.dll BLF_SetMediaFile"));
    EXPECT_FALSE(CardHeld());
    // A user stop ends the file and brings the live mode it came from back.
    Command(40021);
    EXPECT_TRUE(LoggedInOrder("Ustrel2.dll BLF_Terminate", "Ustrel.dll BLF_Initialize 7")) << Log();
    EXPECT_TRUE(CardHeld());
}

// A playing file's position slider spans the medium: a click at three quarters of the slider
// seeks to three quarters of the file, and the slider reads that back.
TEST_F(ViewerModes, PlaybackSliderSeeksAlongTheFile)
{
    ASSERT_TRUE(viewertest::CopyDefaultSkin(qvtest::BinaryDirWindows(), folder));
    SetEnvironmentVariableA("QV_TESTPLUGIN_MEDIA_MS", "60000");
    Start();
    SetEnvironmentVariableA("QV_TESTPLUGIN_MEDIA_MS", nullptr);
    std::string m2p = folder + "clip.m2p";
    qvtest::WriteFileText(m2p, std::string(16, '\0'));
    MediaPlayRequest play{};
    snprintf(play.fileName, sizeof play.fileName, "%s", m2p.c_str());
    EXPECT_EQ(1, CopyData(CopyDataMediaPlay, sizeof play, &play));
    ASSERT_TRUE(LogHas("BLF_Play")) << Log();
    HWND slider = GetDlgItem(control, 1004);
    ASSERT_TRUE(slider) << "the Default skin's position slider";
    RECT r;
    GetClientRect(slider, &r);
    ClearLog();
    SendMessageA(slider, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(r.right * 3 / 4, r.bottom / 2));
    SendMessageA(slider, WM_LBUTTONUP, 0, MAKELPARAM(r.right * 3 / 4, r.bottom / 2));
    int position = int(SendMessageA(slider, WM_USER, 0, 0));
    EXPECT_NEAR(45000, position, 3000);
    std::string log = Log();
    size_t at = log.find("BLF_Set_Play_Position ");
    ASSERT_NE(std::string::npos, at) << log;
    EXPECT_NEAR(45000, atoi(log.c_str() + at + 22), 3000) << log;
    Command(40021);
}

// The panel names the playing file, or the channel and station of a recording played from
// the media library.
TEST_F(ViewerModes, PlayedFileIsNamedInThePanel)
{
    ASSERT_TRUE(viewertest::CopyDefaultSkin(qvtest::BinaryDirWindows(), folder));
    Start();
    std::string m2p = folder + "clip.m2p";
    qvtest::WriteFileText(m2p, std::string(16, '\0'));
    HWND info = GetDlgItem(control, 1007);
    ASSERT_TRUE(info) << "the Default skin's info field";
    char text[300] = "";
    auto shows = [&](const char *expected) {
        return WaitFor([&] {
            GetWindowTextA(info, text, sizeof text);
            return !strcmp(text, expected);
        });
    };
    MediaPlayRequest play{};
    snprintf(play.fileName, sizeof play.fileName, "%s", m2p.c_str());
    ASSERT_EQ(1, CopyData(CopyDataMediaPlay, sizeof play, &play));
    EXPECT_TRUE(shows("[clip.m2p]")) << text;
    Command(40021);
    play.channel = 5;
    snprintf(play.station, sizeof play.station, "Five");
    ASSERT_EQ(1, CopyData(CopyDataMediaPlay, sizeof play, &play));
    EXPECT_TRUE(shows("[Ch 5 Five]")) << text;
    Command(40021);
    // A name whose double-byte character ends in the byte of a backslash ("予" in code page 932)
    // is shown whole.
    if (GetACP() == 932) {
        const std::string name = "KOV \x98\x5e\x89\xe6\x97\x5c" "Clean.m2p";  // KOV 録画予Clean
        qvtest::WriteFileText(folder + name, std::string(16, '\0'));
        play = MediaPlayRequest{};
        snprintf(play.fileName, sizeof play.fileName, "%s", (folder + name).c_str());
        ASSERT_EQ(1, CopyData(CopyDataMediaPlay, sizeof play, &play));
        EXPECT_TRUE(shows(("[" + name + "]").c_str())) << text;
        Command(40021);
    }
}

// The visible picture windows the plug-ins made in the video window.
int ShownPictureWindows(HWND video)
{
    int shown = 0;
    for (HWND w = GetWindow(video, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) {
        char name[32] = "";
        GetClassNameA(w, name, sizeof name);
        if (!lstrcmpiA(name, "Static") && IsWindowVisible(w)) ++shown;
    }
    return shown;
}

// The live mode hides the plug-in's renderer window while it comes up; the picture is shown
// again at the start and when an input command brings the card back after a file.
TEST_F(ViewerModes, LivePictureIsShownAfterTheStartAndAfterAFile)
{
    Start();
    EXPECT_TRUE(WaitFor([&] { return ShownPictureWindows(video) == 1; }));
    std::string m2p = folder + "clip.m2p";
    qvtest::WriteFileText(m2p, std::string(16, '\0'));
    MediaPlayRequest play{};
    snprintf(play.fileName, sizeof play.fileName, "%s", m2p.c_str());
    ASSERT_EQ(1, CopyData(CopyDataMediaPlay, sizeof play, &play));
    ClearLog();
    Command(40016);
    EXPECT_TRUE(LoggedInOrder("Ustrel.dll BLF_Initialize 7", "Ustrel.dll BLF_SetVideoInputSource 2"))
        << Log();
    EXPECT_TRUE(CardHeld());
    EXPECT_EQ(1, ShownPictureWindows(video));
    EXPECT_TRUE(IsWindowVisible(video));
}

struct OwnedWindow {
    HWND owner;
    HWND found;
};

BOOL CALLBACK FindOwned(HWND w, LPARAM param)
{
    auto *search = reinterpret_cast<OwnedWindow *>(param);
    if (!IsWindowVisible(w) || GetWindow(w, GW_OWNER) != search->owner) return TRUE;
    search->found = w;
    return FALSE;
}

// A visible top-level window that owner owns; null when none.
HWND OwnedBy(HWND owner)
{
    OwnedWindow search = {owner, nullptr};
    EnumWindows(FindOwned, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

TEST_F(ViewerModes, RefusedFileTriesTheOtherPlayerAndReturnsToLiveView)
{
    SetEnvironmentVariableA("QV_TESTPLUGIN_FAIL", "BLF_SetMediaFile");
    Start();
    std::string m2p = folder + "broken.m2p";
    qvtest::WriteFileText(m2p, std::string(16, '\0'));
    MediaPlayRequest play{};
    snprintf(play.fileName, sizeof play.fileName, "%s", m2p.c_str());
    ClearLog();
    EXPECT_EQ(0, CopyData(CopyDataMediaPlay, sizeof play, &play));
    EXPECT_TRUE(LoggedInOrder("Ustrel2.dll BLF_SetMediaFile " + m2p, "Ostrel.dll BLF_SetMediaFile " + m2p))
        << Log();
    // The live input command brings the card's live view back.
    EXPECT_TRUE(WaitFor([&] { return LogHas("Ustrel.dll BLF_Initialize 7") || CardHeld(); }));
    // The user learns that the file could not be opened, after the request was answered.
    HWND box = nullptr;
    EXPECT_TRUE(WaitFor([&] { return (box = OwnedBy(control)) != nullptr; }))
        << "a message about the file";
    if (!box) return;
    char text[256] = "";
    GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
    EXPECT_EQ(qvtest::UiText("Cannot open file.", "ファイルを開くことができません。"), text);
    std::string shot = qvtest::OutputPathWindows("viewer_file_not_opened.png");
    EXPECT_TRUE(qvtest::Screenshot(shot)) << shot;
    // The viewer answers requests while the box is shown.
    EXPECT_NE(0x7777, CopyData(CopyDataCardHeld, 0, nullptr));
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(box); }));
    // A file that does not exist is not offered to the players, and not named as refused.
    std::string missing = folder + "missing.m2p";
    snprintf(play.fileName, sizeof play.fileName, "%s", missing.c_str());
    EXPECT_EQ(0, CopyData(CopyDataMediaPlay, sizeof play, &play));
    std::string viewerLog = qvtest::ReadFileText(folder + "viewer.log");
    EXPECT_NE(std::string::npos, viewerLog.find("no player could open \"" + m2p)) << viewerLog;
    EXPECT_EQ(std::string::npos, viewerLog.find(missing)) << viewerLog;
}

// The viewer's settings sheet (its tab control 1258), null when none is open.
HWND SettingsSheet()
{
    for (HWND w = FindWindowA("#32770", nullptr); w; w = FindWindowExA(nullptr, w, "#32770", nullptr))
        if (GetDlgItem(w, 1258) && IsWindowVisible(w)) return w;
    return nullptr;
}

// Properties in file playback: the shell's property sheet of the playing file (Wine's shell has
// no such sheet and answers with its own error box, owned by the viewer as well); once the file
// is gone, the viewer's own properties sheet at the input page.
TEST_F(ViewerModes, PropertiesOfThePlayingFileAreTheShells)
{
    Start();
    std::string avi = folder + "clip.avi";
    qvtest::WriteFileText(avi, std::string(16, '\0'));
    MediaPlayRequest play{};
    snprintf(play.fileName, sizeof play.fileName, "%s", avi.c_str());
    ASSERT_EQ(1, CopyData(CopyDataMediaPlay, sizeof play, &play));
    std::string viewerLog = folder + "viewer.log";
    PostMessageA(control, WM_COMMAND, 40101, 0);
    HWND shell = nullptr;
    EXPECT_TRUE(WaitFor([&] { return (shell = OwnedBy(control)) != nullptr; }))
        << "the shell's window for the file";
    EXPECT_EQ(nullptr, SettingsSheet()) << "not the viewer's own sheet";
    std::string shot = qvtest::OutputPathWindows("viewer_file_properties.png");
    EXPECT_TRUE(qvtest::Screenshot(shot)) << shot;
    if (shell) {
        PostMessageA(shell, WM_CLOSE, 0, 0);
        EXPECT_TRUE(WaitFor([&] { return !IsWindow(shell); }));
    }
    EXPECT_TRUE(WaitFor([&] {
        return qvtest::ReadFileText(viewerLog).find("file properties of " + avi + ": ") !=
               std::string::npos;
    })) << "the shell was asked for the playing file: "
        << qvtest::ReadFileText(viewerLog);

    ASSERT_TRUE(DeleteFileA(avi.c_str()));
    PostMessageA(control, WM_COMMAND, 40101, 0);
    HWND sheet = nullptr;
    EXPECT_TRUE(WaitFor([&] { return (sheet = SettingsSheet()) != nullptr; }))
        << "without the file: the viewer's properties sheet";
    if (sheet) {
        PostMessageA(sheet, WM_COMMAND, IDCANCEL, 0);
        EXPECT_TRUE(WaitFor([&] { return !IsWindow(sheet); }));
    }
    std::string log = qvtest::ReadFileText(viewerLog);
    size_t first = log.find("file properties of");
    EXPECT_EQ(std::string::npos, log.find("file properties of", first + 1))
        << "asked once: " << log;
}

// Request 7: the DirectShow plug-in records the item for its planned length; the result code,
// the dated result file and the media-library entry follow.
TEST_F(ViewerModes, PresetRequestRecordsThroughTheDirectShowPlugin)
{
    Start();
    SYSTEMTIME now;
    GetLocalTime(&now);
    if (now.wSecond >= 52)
        WaitFor([&] {
            GetLocalTime(&now);
            return now.wSecond < 52;
        }, 12000);
    std::string pra = folder + "Schedule\\_$000007.pra";
    std::string output = folder + "preset.mpg";
    qvtest::ProfileValues values = qvtest::ScheduleMinuteValues(now);
    values.insert(values.end(), {{"TV", "EndMargin", std::to_string(3 - (60 - now.wSecond))},
                                 {"TV", "ProgramTitle", "Late film"},
                                 {"TV", "CategoryName", "Films"},
                                 {"OUTPUT", "mpeg", output},
                                 {"OUTPUT", "mode", "0"},
                                 {"OUTPUT", "StartNumber", "7"},
                                 // The item's capture preset as the settings pages write it.
                                 {"INFORMATION", "Version", "1.01.001"},
                                 {"VIDEO", "Width", "352"},
                                 {"VIDEO", "Height", "240"},
                                 {"VIDEO", "Codec", "Preset Codec"},
                                 {"AUDIO", "Frequency", "32000"},
                                 {"AUDIO", "Bitrate", "8"},
                                 {"AUDIO", "BPS", "64000"}});
    qvtest::WriteProfileValues(pra, values);
    ViewerRecordingRequest request = viewertest::RecordingRequest(pra);
    ClearLog();
    EXPECT_EQ(0, CopyData(CopyDataRecordPreset, sizeof request, &request));
    EXPECT_TRUE(qvtest::EventSignalled("HALYARD_EVENT_RECORDING"));
    std::string numbered = folder + "preset07.mpg";
    EXPECT_TRUE(LogHas("Ostrel.dll BLF_Initialize 7")) << Log();
    EXPECT_TRUE(LogHas("Ostrel.dll BLF_SetMediaFile " + numbered)) << Log();
    EXPECT_TRUE(LoggedInOrder("Ostrel.dll DS_SetVideoSetting 352x240 Preset Codec",
                              "Ostrel.dll BLF_SetMediaFile"))
        << Log();
    EXPECT_TRUE(LogHas("Ostrel.dll DS_SetAudioSetting 32000 8 64000")) << Log();
    // The final name is written back for the scheduler.
    EXPECT_EQ(numbered, qvtest::WineProfileString(pra, "OUTPUT", "mpeg"));
    EXPECT_TRUE(WaitFor([&] { return LogHas("Ostrel.dll BLF_StartCapture 0"); }));
    EXPECT_TRUE(WaitFor([&] { return LogHas("Ostrel.dll BLF_Stop"); }, 20000)) << Log();
    EXPECT_TRUE(WaitFor([&] { return GetPrivateProfileIntA("RESULT", "KOVCODE", -1, pra.c_str()) == 0; }));
    EXPECT_TRUE(WaitFor([] { return !qvtest::EventSignalled("HALYARD_EVENT_RECORDING"); }));
    EXPECT_EQ(0, CopyData(CopyDataScheduledResult, 0, nullptr));
    // After the recording the parameter set's own blocks are back on the plug-in.
    EXPECT_TRUE(LoggedInOrder("Ostrel.dll BLF_Stop", "Ostrel.dll DS_SetVideoSetting 640x480")) << Log();

    // The media library holds the recording: its file, title as comment, category, finished.
    std::string comment, category;
    DWORD status = 0xFF;
    ASSERT_TRUE(viewertest::LibraryEntry(numbered, &comment, &status, &category));
    EXPECT_EQ("Late film", comment);
    EXPECT_EQ("Films", category);
    EXPECT_EQ(0u, status & 1) << "still marked as recording";
}

// A preset written by another version of the settings pages is not used: the request is declined
// before anything records.
TEST_F(ViewerModes, PresetOfAnotherVersionIsDeclined)
{
    Start();
    std::string pra = folder + "Schedule\\_$000017.pra";
    WritePrivateProfileStringA("TV", "Duration", "1", pra.c_str());
    WritePrivateProfileStringA("INFORMATION", "Version", "1.00.000", pra.c_str());
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, pra.c_str());
    ViewerRecordingRequest request = viewertest::RecordingRequest(pra);
    ClearLog();
    EXPECT_EQ(0, CopyData(CopyDataRecordPreset, sizeof request, &request));
    EXPECT_EQ(-1, CopyData(CopyDataScheduledResult, 0, nullptr));
    EXPECT_TRUE(WaitFor([] { return !qvtest::EventSignalled("HALYARD_EVENT_RECORDING"); }, 8000));
    EXPECT_FALSE(LogHas("BLF_StartCapture")) << Log();
    EXPECT_FALSE(LogHas("BLF_SetMediaFile")) << Log();
}

// With "FakeHwMode" the DirectShow plug-in stands in for the card's live mode; a recording is
// still made on the card, and the stand-in comes back after it.
TEST_F(ViewerModes, FakeHardwareModeStandsInForTheCard)
{
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER,
                                             "Software\\Quorvex\\Halyard\\Settings\\Dll\\DS", 0,
                                             nullptr, 0, KEY_WRITE, nullptr, &key, nullptr));
    DWORD on = 1;
    RegSetValueExA(key, "FakeHwMode", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&on), 4);
    RegCloseKey(key);
    Start();
    ClearLog();
    Command(40156);
    EXPECT_TRUE(LoggedInOrder("Ustrel.dll BLF_Terminate", "Ostrel.dll BLF_Initialize 7")) << Log();
    ClearLog();
    Command(40020);
    EXPECT_TRUE(LoggedInOrder("Ustrel.dll BLF_Initialize 7", "Ustrel.dll BLF_StartCapture 0"))
        << Log();
    Command(40021);
    EXPECT_TRUE(WaitFor([&] { return LoggedInOrder("Ustrel.dll BLF_Stop", "Ostrel.dll BLF_Initialize 7"); }))
        << Log();
    // A time shift is made on the card too, played there, and the stand-in comes back after it.
    ClearLog();
    Command(40023);
    EXPECT_TRUE(LoggedInOrder("Ustrel.dll BLF_Initialize 7", "Ustrel.dll BLF_StartCapture 2")) << Log();
    EXPECT_TRUE(LoggedInOrder("Ustrel.dll BLF_StartCapture 2", "Ustrel.dll BLF_Pause")) << Log();
    Command(40021);
    EXPECT_TRUE(WaitFor([&] { return LoggedInOrder("Ustrel.dll BLF_Stop", "Ostrel.dll BLF_Initialize 7"); }))
        << Log();
    ExitAndWait();
    std::string reg = RegExport("HKCU\\Software\\Quorvex\\Halyard\\Settings", folder);
    EXPECT_NE(std::string::npos, reg.find("\"Mode\"=\"AVI\"")) << reg;
    EXPECT_NE(std::string::npos, reg.find("\"CaptureFormat\"=\"MPEG\"")) << reg;
}

// Request 8 needs the Ivarel software encoders; without them (unregistered here, whatever an
// earlier test left) it is declined, 201 says so, and the card is released.
TEST_F(ViewerModes, SoftwareRequestWithoutTheEncodersIsDeclined)
{
    if (HMODULE ivarel = LoadLibraryA(qvtest::BinaryPathWindows("IvarelMpeg.dll").c_str())) {
        typedef HRESULT(STDAPICALLTYPE * Call)();
        if (Call unregister = reinterpret_cast<Call>(
                reinterpret_cast<void *>(GetProcAddress(ivarel, "DllUnregisterServer"))))
            unregister();
        FreeLibrary(ivarel);
    }
    Start();
    std::string pra = folder + "Schedule\\_$000008.pra";
    WritePrivateProfileStringA("TV", "Duration", "1", pra.c_str());
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, pra.c_str());
    ViewerRecordingRequest request = viewertest::RecordingRequest(pra);
    ClearLog();
    EXPECT_EQ(0, CopyData(CopyDataRecordSoftware, sizeof request, &request));
    EXPECT_TRUE(qvtest::EventSignalled("HALYARD_EVENT_RECORDING"));  // the decline pulse rises ...
    EXPECT_EQ(-1, CopyData(CopyDataScheduledResult, 0, nullptr));
    EXPECT_TRUE(WaitFor([] { return !qvtest::EventSignalled("HALYARD_EVENT_RECORDING"); }, 8000));  // ... and falls
    EXPECT_FALSE(LogHas("BLF_StartCapture"));
    EXPECT_FALSE(CardHeld());
}

TEST_F(ViewerModes, ViewRequestTunesTheItemsChannelWithoutRecording)
{
    Start();
    std::string pra = folder + "Schedule\\_$000009.pra";
    WritePrivateProfileStringA("TV", "AudioType", "1", pra.c_str());
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, pra.c_str());
    ViewerRecordingRequest view = viewertest::RecordingRequest(pra, 2, 2, 27);
    ClearLog();
    EXPECT_EQ(0, CopyData(CopyDataViewItem, sizeof view, &view));
    EXPECT_TRUE(LogHas("Ustrel.dll BLF_SetVideoInputSource 2")) << Log();
    EXPECT_TRUE(LogHas("Ustrel.dll KOV_SetTunerChannel 1 27")) << Log();
    EXPECT_FALSE(LogHas("BLF_StartCapture"));
    EXPECT_FALSE(qvtest::EventSignalled("HALYARD_EVENT_RECORDING"));
}

}  // namespace

namespace {

class ViewerStartAndRelease : public ViewerModes {
protected:
    static void ForceForeground(HWND window)
    {
        SetForegroundWindow(window);
        WaitFor([&] { return GetForegroundWindow() == window; }, 3000);
    }

    // A code-3 item of this minute in the viewer's schedule folder.
    std::string CurrentItem(const char *name)
    {
        SYSTEMTIME now;
        GetLocalTime(&now);
        std::string pra = folder + "Schedule\\" + name;
        EXPECT_TRUE(qvtest::WriteProfileValues(pra, qvtest::ScheduleMinuteValues(now)));
        return pra;
    }

    DWORD StoredDword(const char *path, const char *name, DWORD missing = 0xBADu)
    {
        DWORD value = missing, size = sizeof value;
        HKEY key;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return missing;
        RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE *>(&value), &size);
        RegCloseKey(key);
        return value;
    }

    std::string StoredText(const char *name)
    {
        char text[128] = "";
        DWORD size = sizeof text - 1;
        HKEY key;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, kSettings, 0, KEY_READ, &key) != ERROR_SUCCESS) return "";
        RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE *>(text), &size);
        RegCloseKey(key);
        return text;
    }

    static constexpr const char *kSettings = "Software\\Quorvex\\Halyard\\Settings";
};

// The recording manager takes the card with "HALYARD_EVENT_RELEASE_HW"; the scheduler's next
// code-3 request brings the card's live mode back and records.
TEST_F(ViewerStartAndRelease, ReleasedCardComesBackForTheNextRequest)
{
    Start();
    ClearLog();
    ASSERT_TRUE(viewertest::SetEventIfOpen("HALYARD_EVENT_RELEASE_HW"));
    ASSERT_TRUE(WaitFor([&] { return !CardHeld(); })) << Log();
    EXPECT_TRUE(LogHas("Ustrel.dll BLF_Terminate")) << Log();
    EXPECT_FALSE(qvtest::EventSignalled("HALYARD_EVENT_RELEASE_HW"));
    ClearLog();
    ViewerRecordingRequest request = viewertest::RecordingRequest(CurrentItem("_$000031.pra"));
    EXPECT_EQ(0, CopyData(CopyDataRecordCard, sizeof request, &request));
    EXPECT_EQ(1, CopyData(CopyDataScheduledResult, 0, nullptr));
    EXPECT_TRUE(qvtest::EventSignalled("HALYARD_EVENT_RECORDING"));
    EXPECT_TRUE(LogHas("Ustrel.dll BLF_Initialize 7")) << Log();
    EXPECT_TRUE(CardHeld());
    Command(40021);
    EXPECT_TRUE(WaitFor([] { return !qvtest::EventSignalled("HALYARD_EVENT_RECORDING"); }));
}

// A start with a file on the command line loads the parameter set: what exit saves of it is
// the user's, not the defaults.
TEST_F(ViewerStartAndRelease, StartWithAFileKeepsTheStoredDisplayAndDvdGroups)
{
    SetDword("Software\\Quorvex\\Halyard\\Settings\\Dll\\TOLVIN", "Disp", 0x30005);
    SetDword("Software\\Quorvex\\Halyard\\Settings\\Dll\\DVD", "AutoPlayEnable", 0);
    SetDword("Software\\Quorvex\\Halyard\\Settings\\Dll\\DVD", "UseIvNav", 0);
    std::string media = folder + "clip.mpg";
    qvtest::WriteFileText(media, std::string(16, '\0'));
    SetEnvironmentVariableA("KOV72_SIMULATOR", "boards=1;flags=0x8001001");
    process = qvtest::StartProgram("\"" + folder + "Orvane.exe\" \"" + media + "\"", folder);
    ASSERT_NE(nullptr, process);
    ASSERT_TRUE(WaitFor([] { return qvtest::EventSignalled("HALYARD_EVENT_INITIALIZED"); }, 30000));
    EXPECT_TRUE(WaitFor([&] { return LogHas("BLF_SetMediaFile " + media); })) << Log();
    ExitAndWait();
    EXPECT_EQ(0x30005u, StoredDword("Software\\Quorvex\\Halyard\\Settings\\Dll\\TOLVIN", "Disp"));
    EXPECT_EQ(0u, StoredDword("Software\\Quorvex\\Halyard\\Settings\\Dll\\DVD", "AutoPlayEnable"));
    EXPECT_EQ(0u, StoredDword("Software\\Quorvex\\Halyard\\Settings\\Dll\\DVD", "UseIvNav"));
}

// The DirectShow device cannot ask the card about an overlay; that is no refusal, so a start
// with /monitor:on keeps picture and sound.
TEST_F(ViewerStartAndRelease, DirectShowStartWithTheMonitorSwitchKeepsThePicture)
{
    SetText(HKEY_CURRENT_USER, kSettings, "Mode", "AVI");
    SetText(HKEY_CURRENT_USER, kSettings, "CaptureFormat", "AVI");
    SetDword("Software\\Quorvex\\Halyard\\Settings\\Dll\\DS", "UseNonSupportCodec", 1);
    SetEnvironmentVariableA("KOV72_SIMULATOR", "boards=1;flags=0x8001001");
    process = qvtest::StartProgram("\"" + folder + "Orvane.exe\" /monitor:on", folder);
    ASSERT_NE(nullptr, process);
    ASSERT_TRUE(WaitFor([] { return qvtest::EventSignalled("HALYARD_EVENT_INITIALIZED"); }, 30000));
    ASSERT_NO_FATAL_FAILURE(viewertest::FindViewerWindows(&video, &control));
    EXPECT_TRUE(LogHas("Ostrel.dll BLF_Initialize 7")) << Log();
    EXPECT_TRUE(IsWindowVisible(video));
    EXPECT_EQ(1, CopyData(CopyDataMonitorSwitch, 0, nullptr));  // picture on
}

// The stored pair "AVI" mode with the "MPEG" capture format is the DirectShow plug-in standing
// in for the card: after a restart it still records on the card, and the two live-mode
// commands move between it and the software encoder.
TEST_F(ViewerStartAndRelease, StandInForTheCardSurvivesARestartAndTradesWithSoftwareEncoding)
{
    SetText(HKEY_CURRENT_USER, kSettings, "Mode", "AVI");
    SetText(HKEY_CURRENT_USER, kSettings, "CaptureFormat", "MPEG");
    SetDword("Software\\Quorvex\\Halyard\\Settings\\Dll\\DS", "FakeHwMode", 1);
    Start();
    EXPECT_TRUE(LogHas("Ostrel.dll BLF_Initialize 7")) << Log();
    auto recordsOn = [&](const char *plugin) {
        ClearLog();
        Command(40020);
        bool on = LogHas(std::string(plugin) + " BLF_StartCapture 0");
        Command(40021);
        EXPECT_TRUE(WaitFor([] { return !qvtest::EventSignalled("HALYARD_EVENT_RECORDING"); }));
        return on;
    };
    EXPECT_TRUE(recordsOn("Ustrel.dll")) << Log();
    Command(40155);  // the software encoder
    EXPECT_TRUE(recordsOn("Ostrel.dll")) << Log();
    Command(40156);  // the stand-in again
    EXPECT_TRUE(recordsOn("Ustrel.dll")) << Log();
    ExitAndWait();
    EXPECT_EQ("AVI", StoredText("Mode"));
    EXPECT_EQ("MPEG", StoredText("CaptureFormat"));
}

// The video window is placed at "PosVideo", its moves are remembered and saved at the end of
// the session, and "VideoFixAspectRatio" makes its sizing follow the picture.
TEST_F(ViewerStartAndRelease, VideoWindowTakesItsPlaceAndAspectFromTheSettings)
{
    SetText(HKEY_CURRENT_USER, kSettings, "PosVideo", "210,160,400,300");
    SetDword(kSettings, "VideoFixAspectRatio", 1);
    Start();
    RECT r;
    GetWindowRect(video, &r);
    EXPECT_EQ(210, r.left);
    EXPECT_EQ(160, r.top);
    // Dragging the right edge: the height follows the 4:3 picture.
    RECT sizing = {r.left, r.top, r.left + 800, r.bottom};
    LRESULT adjusted = SendMessageA(video, WM_SIZING, WMSZ_RIGHT, reinterpret_cast<LPARAM>(&sizing));
    EXPECT_EQ(TRUE, adjusted);
    EXPECT_NE(r.bottom, sizing.bottom);
    ASSERT_TRUE(SetWindowPos(video, nullptr, 260, 180, 480, 360, SWP_NOZORDER | SWP_NOACTIVATE));
    GetWindowRect(video, &r);
    SendMessageA(video, WM_ENDSESSION, TRUE, 0);
    // The session ends without the viewer's own exit: what was saved is what WM_ENDSESSION wrote.
    TerminateProcess(process, 1);
    WaitForSingleObject(process, 10000);
    char expected[64];
    snprintf(expected, sizeof expected, "%ld,%ld,%ld,%ld", r.left, r.top, r.right - r.left,
             r.bottom - r.top);
    EXPECT_EQ(expected, StoredText("PosVideo"));
}

// A busy section ends with the arrow pointer (the cursors were loaded at start), not with none.
TEST_F(ViewerStartAndRelease, ModeSwitchEndsWithTheArrowPointer)
{
    Start();
    ForceForeground(video);
    Command(40155);
    CURSORINFO info{};
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetCursorInfo(&info));
    EXPECT_NE(nullptr, info.hCursor);
}

// The media library's button (40035) shows the hidden library and hides the shown one.
TEST_F(ViewerStartAndRelease, MediaLibraryButtonShowsAndHidesTheLibrary)
{
    Start();
    HWND library = FindWindowA(nullptr, "Media Library");
    ASSERT_NE(nullptr, library);
    bool shown = IsWindowVisible(library) != FALSE;
    Command(40035);
    EXPECT_EQ(!shown, IsWindowVisible(library) != FALSE);
    Command(40035);
    EXPECT_EQ(shown, IsWindowVisible(library) != FALSE);
}

// A manual recording from a live time shift ends the time shift first; while recording the
// record button opens the recording menu instead of starting another.
TEST_F(ViewerStartAndRelease, RecordFromATimeShiftEndsTheTimeShiftFirst)
{
    Start();
    Command(40023);
    ASSERT_TRUE(LogHas("Ustrel.dll BLF_StartCapture 2")) << Log();
    ClearLog();
    Command(40020);
    EXPECT_TRUE(LoggedInOrder("Ustrel.dll BLF_Stop", "Ustrel.dll BLF_StartCapture 0")) << Log();
    EXPECT_TRUE(qvtest::EventSignalled("HALYARD_EVENT_RECORDING"));
    ClearLog();
    Command(40020);
    EXPECT_FALSE(LogHas("BLF_StartCapture")) << Log();
    Command(40021);
    EXPECT_TRUE(WaitFor([] { return !qvtest::EventSignalled("HALYARD_EVENT_RECORDING"); }));
}

// The first start of the viewer for this user marks itself in the registry and makes the card's
// overlay window again once the whole parameter set is on the card; later starts do not.
TEST_F(ViewerStartAndRelease, FirstStartMakesTheCardsOverlayAgainOnce)
{
    const char *marker = "Software\\Quorvex\\Halyard\\TEMP";
    RegDeleteKeyA(HKEY_CURRENT_USER, marker);
    Start();
    HKEY key = nullptr;
    EXPECT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, marker, 0, KEY_READ, &key));
    if (key) RegCloseKey(key);
    std::string log = Log();
    size_t made = log.find("Ustrel.dll BLF_CreateOverlayWindow");
    size_t destroyed = log.find("Ustrel.dll BLF_DestroyOverlayWindow", made);
    ASSERT_NE(std::string::npos, destroyed) << log;
    EXPECT_NE(std::string::npos, log.find("Ustrel.dll BLF_CreateOverlayWindow", destroyed)) << log;
    ExitAndWait();
    ClearLog();
    Start();
    EXPECT_TRUE(LogHas("Ustrel.dll BLF_CreateOverlayWindow")) << Log();
    EXPECT_FALSE(LogHas("BLF_DestroyOverlayWindow")) << Log();
}

// Channels are tuned from their table entries: the entry's name reaches the card plug-in,
// channel up passes over an entry without its lock, and "DisableChannelInTS" holds the channel
// while live television is time-shifted.
TEST_F(ViewerStartAndRelease, ChannelSelectionFollowsTheTableAndTheTimeShiftLock)
{
    std::string channels = folder + "Channel.ini";
    WritePrivateProfileStringA("5", "Name", "Five", channels.c_str());
    WritePrivateProfileStringA("5", "Lock", "0", channels.c_str());
    WritePrivateProfileStringA("6", "Name", "Six", channels.c_str());
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, channels.c_str());
    SetDword("Software\\Quorvex\\Halyard\\Settings\\Dll\\KOV", "DisableChannelInTS", 1);
    Start();
    ClearLog();
    Command(50104);
    EXPECT_TRUE(LogHas("Ustrel.dll KOV_SetTunerChannel 0 5 Five")) << Log();
    Command(50103);
    ClearLog();
    Command(40031);
    EXPECT_FALSE(LogHas("KOV_SetTunerChannel 0 5")) << Log();
    EXPECT_TRUE(LogHas("Ustrel.dll KOV_SetTunerChannel 0 6 Six")) << Log();
    Command(40023);
    ASSERT_TRUE(LogHas("Ustrel.dll BLF_StartCapture 2")) << Log();
    ClearLog();
    Command(50104);
    Command(40031);
    EXPECT_FALSE(LogHas("KOV_SetTunerChannel")) << Log();
    Command(40021);
}

// Monitor mode brings the current mode's plug-in up again; the overlay update makes the live
// overlay again and selects the input once more.
TEST_F(ViewerStartAndRelease, MonitorModeAndOverlayUpdateRemakeTheLiveView)
{
    Start();
    ClearLog();
    Command(40013);
    EXPECT_TRUE(LoggedInOrder("Ustrel.dll BLF_Terminate", "Ustrel.dll BLF_Initialize 7")) << Log();
    EXPECT_TRUE(LogHas("Ustrel.dll BLF_CreateOverlayWindow")) << Log();
    EXPECT_TRUE(CardHeld());
    ClearLog();
    Command(40154);
    EXPECT_TRUE(LoggedInOrder("Ustrel.dll BLF_DestroyOverlayWindow", "Ustrel.dll BLF_CreateOverlayWindow"))
        << Log();
    EXPECT_TRUE(LogHas("Ustrel.dll BLF_SetVideoInputSource 2")) << Log();
}

// A video-processing choice other than none sets "FakeHwMode" in the card's mode, so the
// DirectShow plug-in stands in for the card; "None" clears it and the card comes back. The
// choice and the flag are stored with the parameter set.
TEST_F(ViewerStartAndRelease, VideoProcessingMovesBetweenTheCardAndItsStandIn)
{
    const char *ds = "Software\\Quorvex\\Halyard\\Settings\\Dll\\DS";
    Start();
    ClearLog();
    Command(42003);
    EXPECT_TRUE(LoggedInOrder("Ustrel.dll BLF_Terminate", "Ostrel.dll BLF_Initialize 7")) << Log();
    ClearLog();
    Command(42001);
    EXPECT_TRUE(LoggedInOrder("Ostrel.dll BLF_Terminate", "Ustrel.dll BLF_Initialize 7")) << Log();
    EXPECT_EQ(0u, StoredDword(ds, "FakeHwMode"));
    EXPECT_EQ(0u, StoredDword(ds, "Deinterlace"));
    ClearLog();
    Command(42005);
    Command(40155);  // the software encoder: the choice is stored when the mode is left
    EXPECT_EQ(1u, StoredDword(ds, "FakeHwMode"));
    EXPECT_EQ(4u, StoredDword(ds, "Deinterlace"));
    // The stand-in flag is not left to the next test of the prefix.
    ExitAndWait();
    SetDword(ds, "FakeHwMode", 0);
}

// The picture filter commands reach the capture device's decoder word on a board with the
// decoder chip: none clears both mode bits, the high noise reduction sets both.
TEST_F(ViewerStartAndRelease, PictureFilterReachesTheDecoderWord)
{
    SetText(HKEY_CURRENT_USER, kSettings, "Mode", "AVI");
    SetText(HKEY_CURRENT_USER, kSettings, "CaptureFormat", "AVI");
    SetDword("Software\\Quorvex\\Halyard\\Settings\\Dll\\DS", "UseNonSupportCodec", 1);
    Start();
    ASSERT_TRUE(LogHas("Ostrel.dll BLF_Initialize 7")) << Log();
    auto lastWord = [&]() -> long {
        std::string log = Log();
        size_t at = log.rfind("Ostrel.dll PropertySet 6 ");
        return at == std::string::npos ? -1 : atol(log.c_str() + at + 25);
    };
    for (auto c : {std::make_pair(1088u, 0xC), std::make_pair(1085u, 0), std::make_pair(1087u, 8)}) {
        ClearLog();
        Command(c.first);
        long word = lastWord();
        ASSERT_NE(-1, word) << c.first << "\n" << Log();
        EXPECT_EQ(c.second, word & 0xC) << c.first;
    }
}

}  // namespace
