// The settings dialog of the running viewer: Orvane.exe on the simulated card. The tree is
// walked row by row with a screenshot of every page; the page commands open their pages; values
// changed by messages reach the registry on OK and not on Cancel, "&Restore" shows the stored
// ones again; the time-shift length reaches the plug-in that records; the picture values, channel,
// fine tune and processing set on the tuner page and the composite dialog are read from this
// process on the card the viewer drives.
#include "../ProtocolRecords.h"
#include "Kov72Device.h"
#include "SimBoard.h"
#include "TestKit.h"
#include "ViewerProcessSupport.h"
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {
using viewertest::SetRegistryText;
using viewertest::WaitFor;

const char kSettings[] = "Software\\Quorvex\\Halyard\\Settings";
const char kKov[] = "Software\\Quorvex\\Halyard\\Settings\\Dll\\KOV";

int StoredNumber(const char *path, const char *name)
{
    DWORD value = 0, size = sizeof value;
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return -1;
    LONG got = RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE *>(&value), &size);
    RegCloseKey(key);
    return got == ERROR_SUCCESS ? int(value) : -1;
}

void PutNumber(const char *path, const char *name, DWORD value)
{
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_WRITE, nullptr,
                                             &key, nullptr));
    RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value), 4);
    RegCloseKey(key);
}

// The page window shown by the settings dialog (it answers 40104 with it).
HWND ShownPage(HWND dialog)
{
    return HWND(SendMessageA(dialog, WM_COMMAND, 40104, 0));
}

bool Checked(HWND page, int id)
{
    return SendDlgItemMessageA(page, id, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// The page shown on a settings sheet: its visible child dialog.
HWND SheetPage(HWND sheet)
{
    for (HWND page = GetWindow(sheet, GW_CHILD); page; page = GetWindow(page, GW_HWNDNEXT))
        if (page != GetDlgItem(sheet, 1258) && IsWindowVisible(page) && GetWindow(page, GW_CHILD)) return page;
    return nullptr;
}

HWND OpenSheet()
{
    for (HWND w = FindWindowA("#32770", nullptr); w; w = FindWindowExA(nullptr, w, "#32770", nullptr))
        if (GetDlgItem(w, 1258) && IsWindowVisible(w)) return w;
    return nullptr;
}

std::string QuorvexIni()
{
    char path[MAX_PATH] = "";
    GetWindowsDirectoryA(path, sizeof path);
    return std::string(path) + "\\quorvex.ini";
}

std::string IniText(const char *key)
{
    char text[64] = "";
    GetPrivateProfileStringA("KOV.Zorbin.conf", key, "(none)", text, sizeof text, QuorvexIni().c_str());
    return text;
}

// The card as this process sees it beside the viewer, opened through the card's device (the
// card keeps its front end for every process that opens it): the MN673794's picture registers
// read over the local bus, the tuner's last synthesizer message from the card's traffic.
class CardFromOutside {
public:
    CardFromOutside() : device_(kov72::OpenSimulatedDevice(0)) {}
    ~CardFromOutside()
    {
        device_.reset();
        kov72::ResetSimBoards();
    }
    bool Open() const { return device_ != nullptr; }
    uint16_t Local(unsigned reg)
    {
        device_->Write32(0, 0x80, 0x10000 | reg);
        return uint16_t(device_->Read32(0, 0x88));
    }
    uint16_t Decoder(unsigned reg) { return Local((reg | 0x80) * 2); }
    int Hue()
    {
        const int h = Decoder(0x0C) & 0x3F;
        return h >= 32 ? h - 64 : h;
    }
    int Saturation() { return (Decoder(0x0B) >> 8) & 0x1F; }
    // The processing block as the decoder holds it: mode bits of 0x08, the two noise-reduction
    // words 0x3C and 0x3D.
    std::vector<uint16_t> Processing()
    {
        return {uint16_t(Decoder(0x08) & 0x3F), Decoder(0x3C), Decoder(0x3D)};
    }
    // Terrestrial channel (1-3) and fine tune of the last tuning: picture carriers from
    // 91.25 MHz 6 MHz (96 divider steps) apart, one divider step per fine-tune step.
    std::pair<int, int> Tuning() const
    {
        std::vector<std::string> traffic = kov72::SimTraffic(0);
        for (auto line = traffic.rbegin(); line != traffic.rend(); ++line) {
            unsigned address, high, low, control, band;
            char more;
            if (std::sscanf(line->c_str(), "S %x %x %x %x %x %c", &address, &high, &low, &control, &band, &more) !=
                    5 ||
                address != 0xC2)
                continue;
            const int first = (91250 + 45750) * 2 / 125, steps = int(high << 8 | low) - first;
            const int channel = (steps + 48) / 96 + 1;
            return {channel, steps - 96 * (channel - 1)};
        }
        return {0, 0};
    }

private:
    std::unique_ptr<kov72::IDevice> device_;
};

// Moves a slider of a page as the user's drag ends.
void Slide(HWND page, int id, int position)
{
    HWND bar = GetDlgItem(page, id);
    SendMessageA(bar, TBM_SETPOS, TRUE, position);
    SendMessageA(page, WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, position), reinterpret_cast<LPARAM>(bar));
}

class SettingsUi : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = qvtest::FreshDirWindows("viewer_settings_ui");
        std::string bin = qvtest::BinaryDirWindows();
        if (!bin.empty() && bin.back() == '\\') bin.pop_back();
        ASSERT_NO_FATAL_FAILURE(viewertest::InstallViewer(folder, {"Ustrel.dll"}));
        SetEnvironmentVariableA("QV_TESTPLUGIN_LOG", (folder + "plugin.log").c_str());
        SetEnvironmentVariableA("QV_VIEWER_LOG", (folder + "viewer.log").c_str());
        SetRegistryText(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\KOV7200", "Path", bin);
        SetRegistryText(HKEY_CURRENT_USER, kSettings, "CapturePath", folder);
        SetRegistryText(HKEY_CURRENT_USER, kSettings, "VideoInput", "TV Tuner");
        SetRegistryText(HKEY_CURRENT_USER, kSettings, "Mode", "MPEG");
        SetRegistryText(HKEY_CURRENT_USER, kSettings, "CaptureFormat", "MPEG");
        PutNumber(kSettings, "TunerChannel", 1);
        PutNumber(kSettings, "TunerCATV", 0);
        for (const char *name : {"DisableChannelInRec", "VideoCDMode", "V_CodingMode", "TimeShift Quality",
                                 "Bitrate", "TimeShift Time", "TimeShift Path"})
            Forget(kKov, name);
    }
    void TearDown() override
    {
        viewertest::EndViewer(process);
        SetRegistryText(HKEY_CURRENT_USER, kSettings, "Mode", "MPEG");
        SetRegistryText(HKEY_CURRENT_USER, kSettings, "CaptureFormat", "MPEG");
        for (const char *name : {"DisableChannelInRec", "VideoCDMode", "V_CodingMode", "TimeShift Quality",
                                 "Bitrate", "TimeShift Time", "TimeShift Path"})
            Forget(kKov, name);
        Forget("Software\\Quorvex\\Halyard\\Settings\\Dll\\DS", "UseNonSupportCodec");
    }
    static void Forget(const char *path, const char *name)
    {
        HKEY key;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_WRITE, &key) != ERROR_SUCCESS) return;
        RegDeleteValueA(key, name);
        RegCloseKey(key);
    }
    void Start()
    {
        viewertest::StartViewer(folder, &process);
        ASSERT_NO_FATAL_FAILURE(viewertest::FindViewerWindows(&video, &control));
        ASSERT_TRUE(WaitFor([&] { return GetDlgItem(control, 40020) != nullptr; })) << "the panel";
    }
    // The settings dialog opened by a command, with its page shown.
    void Open(UINT command, HWND *dialog, HWND *page)
    {
        ASSERT_TRUE(WaitFor([&] { return IsWindowEnabled(control) != FALSE; }));
        PostMessageA(control, WM_COMMAND, command, 0);
        ASSERT_TRUE(WaitFor([&] {
            *dialog = FindWindowA("#32770", "Orvane");
            return *dialog && IsWindowVisible(*dialog) && (*page = ShownPage(*dialog)) != nullptr;
        })) << "the settings dialog for " << command;
    }
    void Close(HWND dialog, UINT button)
    {
        PostMessageA(dialog, WM_COMMAND, button, 0);
        ASSERT_TRUE(WaitFor([&] { return !IsWindow(dialog); })) << button << " closes the dialog";
    }
    std::string Log()
    {
        FILE *file = fopen((folder + "plugin.log").c_str(), "rb");
        if (!file) return "";
        std::string text(1 << 20, '\0');
        text.resize(fread(&text[0], 1, text.size(), file));
        fclose(file);
        return text;
    }

    std::string folder;
    HANDLE process = nullptr;
    HWND video = nullptr, control = nullptr;
};

TEST_F(SettingsUi, TheTreeReachesEveryPageWithAScreenshotOfEach)
{
    qvtest::SimulatedCardEnv card("boards=1;flags=0x8003007");
    ASSERT_NO_FATAL_FAILURE(Start());
    // The remote's "S1" button opens the dialog.
    HWND dialog = nullptr, page = nullptr;
    SendMessageA(video, RegisterWindowMessageA("QWM_RCBUTTONDOWN"), 0x53310000, 0);
    ASSERT_TRUE(WaitFor([&] {
        dialog = FindWindowA("#32770", "Orvane");
        return dialog && IsWindowVisible(dialog) && (page = ShownPage(dialog)) != nullptr;
    })) << "the settings dialog from the remote";
    EXPECT_FALSE(IsWindowEnabled(control)) << "the panel waits while the dialog is open";
    HWND tree = GetDlgItem(dialog, 1021);
    int rows = int(SendMessageA(tree, TVM_GETCOUNT, 0, 0));
    // A control that only one page has, by page.
    const struct {
        int control;
        const char *page;
    } marks[] = {{1363, "top page"},      {1056, "TV Channel"},    {1264, "picture hub"},
                 {1262, "input picture"}, {1236, "tuner"},         {1124, "Overlay"},
                 {1250, "OSD"},           {1097, "Video Position"}, {1102, "Playback"},
                 {1108, "Time Shifting"}, {1076, "Capture"},       {1057, "MPEG Format"},
                 {1128, "MPEG Video"},    {40090, "MPEG Audio"},   {1364, "Panel Design"},
                 {1107, "Extensions"},    {1411, "Media Association"}, {1295, "Other"},
                 {1405, "DVD Playback"}};
    std::set<std::string> seen;
    std::set<HWND> windows;
    PostMessageA(tree, WM_KEYDOWN, VK_HOME, 0);
    for (int i = 0; i < rows; ++i) {
        HWND before = page;
        if (i) {
            PostMessageA(tree, WM_KEYDOWN, VK_DOWN, 0);
            // The next row's page is up (a page that prepares first takes longer).
            WaitFor([&] { return ShownPage(dialog) != before; });
        }
        qvtest::PumpMessagesFor(150);
        page = ShownPage(dialog);
        ASSERT_TRUE(page && IsWindowVisible(page)) << "row " << i;
        EXPECT_EQ(dialog, GetParent(page)) << "a child of the dialog";
        windows.insert(page);
        for (const auto &m : marks)
            if (GetDlgItem(page, m.control)) seen.insert(m.page);
        char name[64];
        snprintf(name, sizeof name, "viewer_settings_row%02d.png", i);
        std::string shot = qvtest::OutputPathWindows(name);
        EXPECT_TRUE(qvtest::Screenshot(shot)) << shot;
    }
    for (const auto &m : marks) EXPECT_TRUE(seen.count(m.page)) << m.page << " was not reached";
    EXPECT_GE(windows.size(), seen.size()) << "each row its own page";
    ASSERT_NO_FATAL_FAILURE(Close(dialog, 1241));
    EXPECT_TRUE(WaitFor([&] { return IsWindowEnabled(control) != FALSE; })) << "enabled again";
}

TEST_F(SettingsUi, PageCommandsOpenTheirPagesAndOkCancelAndRestoreActOnTheRegistry)
{
    qvtest::SimulatedCardEnv card("boards=1;flags=0x8003007");
    ASSERT_NO_FATAL_FAILURE(Start());
    HWND dialog = nullptr, page = nullptr;

    // "Capture...": a check stored on OK.
    ASSERT_NO_FATAL_FAILURE(Open(40142, &dialog, &page));
    ASSERT_TRUE(GetDlgItem(page, 1076)) << "the Capture page";
    EXPECT_FALSE(Checked(page, 1030));
    SendDlgItemMessageA(page, 1030, BM_CLICK, 0, 0);
    ASSERT_NO_FATAL_FAILURE(Close(dialog, 1240));
    EXPECT_EQ(1, StoredNumber(kKov, "DisableChannelInRec"));

    // "Capture Format...": Video CD, one preset, stored with its rate on OK.
    ASSERT_NO_FATAL_FAILURE(Open(40150, &dialog, &page));
    ASSERT_TRUE(GetDlgItem(page, 1057)) << "the MPEG Format page";
    SendDlgItemMessageA(page, 1059, BM_CLICK, 0, 0);
    EXPECT_EQ(1, int(SendDlgItemMessageA(page, 1066, CB_GETCOUNT, 0, 0))) << "Video CD: the user's preset";
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, 1061))) << "no stream choice for Video CD";
    std::string shot = qvtest::OutputPathWindows("viewer_settings_mpeg_vcd.png");
    EXPECT_TRUE(qvtest::Screenshot(shot)) << shot;
    ASSERT_NO_FATAL_FAILURE(Close(dialog, 1240));
    EXPECT_EQ(1, StoredNumber(kKov, "VideoCDMode"));
    EXPECT_EQ(1, StoredNumber(kKov, "V_CodingMode"));
    EXPECT_EQ(1150000, StoredNumber(kKov, "Bitrate"));

    // MPEG-2, then Cancel: nothing stored, and the next opening shows Video CD again.
    ASSERT_NO_FATAL_FAILURE(Open(40150, &dialog, &page));
    EXPECT_TRUE(Checked(page, 1059));
    SendDlgItemMessageA(page, 1058, BM_CLICK, 0, 0);
    EXPECT_TRUE(Checked(page, 1058));
    // "&Restore" puts the stored kind back on the page at once.
    SendMessageA(dialog, WM_COMMAND, 1044, 0);
    EXPECT_TRUE(Checked(page, 1059)) << "restored";
    SendDlgItemMessageA(page, 1058, BM_CLICK, 0, 0);
    ASSERT_NO_FATAL_FAILURE(Close(dialog, 1241));
    EXPECT_EQ(1, StoredNumber(kKov, "VideoCDMode")) << "Cancel stored nothing";
    ASSERT_NO_FATAL_FAILURE(Open(40150, &dialog, &page));
    EXPECT_TRUE(Checked(page, 1059)) << "Cancel put the stored kind back";
    // "&Default": MPEG-2 at 6000000 bit/s with the "Normal" preset, shown at once.
    SendMessageA(dialog, WM_COMMAND, 1314, 0);
    EXPECT_TRUE(Checked(page, 1058));
    ASSERT_NO_FATAL_FAILURE(Close(dialog, 1240));
    EXPECT_EQ(0, StoredNumber(kKov, "VideoCDMode"));
    EXPECT_EQ(2, StoredNumber(kKov, "V_CodingMode"));

    // "Video Input...": the picture hub; its tuner button selects the tuner page.
    ASSERT_NO_FATAL_FAILURE(Open(40143, &dialog, &page));
    ASSERT_TRUE(GetDlgItem(page, 1263)) << "the picture hub";
    SendDlgItemMessageA(page, 1263, BM_CLICK, 0, 0);
    EXPECT_TRUE(WaitFor([&] { return GetDlgItem(ShownPage(dialog), 1236) != nullptr; })) << "the tuner page";
    ASSERT_NO_FATAL_FAILURE(Close(dialog, 1241));
}

// "&Mode Change" saves the pages, switches from the card's live mode to the software encoder
// (the DirectShow plug-in comes up) and opens the settings dialog again.
TEST_F(SettingsUi, ModeChangeSwitchesToTheSoftwareEncoderAndReopens)
{
    qvtest::SimulatedCardEnv card("boards=1;flags=0x8003007");
    ASSERT_NO_FATAL_FAILURE(Start());
    HWND dialog = nullptr, page = nullptr;
    ASSERT_NO_FATAL_FAILURE(Open(40142, &dialog, &page));
    SendDlgItemMessageA(page, 1030, BM_CLICK, 0, 0);
    // Not from a click (code 1): no question first.
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(1315, 1), 0);
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(dialog); })) << "closed with OK";
    EXPECT_EQ(1, StoredNumber(kKov, "DisableChannelInRec")) << "the pages were saved first";
    EXPECT_TRUE(WaitFor([&] { return Log().find("Ostrel.dll BLF_Initialize") != std::string::npos; }, 20000))
        << Log();
    HWND again = nullptr;
    EXPECT_TRUE(WaitFor([&] {
        again = FindWindowA("#32770", "Orvane");
        return again && IsWindowVisible(again) && ShownPage(again);
    }, 20000)) << "opened again";
    if (again) {
        ASSERT_NO_FATAL_FAILURE(Close(again, 1241));
    }
}

// With the software capture mode the DirectShow plug-in is current: the buffer length chosen on
// "Time Shifting" reaches it when the page applies, and again on OK.
TEST_F(SettingsUi, TheTimeShiftLengthReachesTheDirectShowPlugin)
{
    SetRegistryText(HKEY_CURRENT_USER, kSettings, "Mode", "AVI");
    SetRegistryText(HKEY_CURRENT_USER, kSettings, "CaptureFormat", "AVI");
    PutNumber("Software\\Quorvex\\Halyard\\Settings\\Dll\\DS", "UseNonSupportCodec", 1);
    qvtest::SimulatedCardEnv card("boards=1;flags=0x8001001");
    ASSERT_NO_FATAL_FAILURE(Start());
    HWND dialog = nullptr, page = nullptr;
    ASSERT_NO_FATAL_FAILURE(Open(40144, &dialog, &page));
    ASSERT_TRUE(GetDlgItem(page, 1108)) << "the Time Shifting page";
    SendDlgItemMessageA(page, 1108, BM_CLICK, 0, 0);
    SendDlgItemMessageA(page, 1347, BM_CLICK, 0, 0);
    HWND minutes = GetDlgItem(page, 1112);
    SetWindowTextA(minutes, "45");
    SendMessageA(page, WM_COMMAND, MAKEWPARAM(1112, EN_KILLFOCUS), reinterpret_cast<LPARAM>(minutes));
    EXPECT_TRUE(WaitFor([&] { return Log().find("Ostrel.dll KOV_Ts_SetParam") != std::string::npos &&
                                     Log().find(" 45 ") != std::string::npos; }))
        << Log();
    ASSERT_NO_FATAL_FAILURE(Close(dialog, 1240));
    EXPECT_EQ(45, StoredNumber(kKov, "TimeShift Time"));
}

// Every dialog of every settings sheet, tab by tab, each with a screenshot: the channel's General
// and Frequency (tuner properties), the PC screen's General, OSD and Overscan, the inputs' General,
// and while a file plays the player's General and Overscan.
TEST_F(SettingsUi, EverySheetDialogIsShownOnItsTab)
{
    qvtest::SimulatedCardEnv card("boards=1;flags=0x8003007");
    ASSERT_NO_FATAL_FAILURE(Start());
    const struct {
        UINT command;
        const char *name;
        std::vector<int> marks;  // a control of each tab's dialog, in tab order
        bool playing;            // opened while a file plays
    } sheets[] = {
        {40101, "channel", {1233, 1236}, false},
        {40102, "screen", {1124, 1250, 1097}, false},
        {40133, "composite", {1262}, false},
        {40134, "svideo", {1262}, false},
        {40102, "playback", {1102, 1097}, true},
    };
    for (const auto &s : sheets) {
        if (s.playing) {
            // An MPEG program stream in the card's mode: the second card plug-in plays it.
            std::string file = folder + "clip.m2p";
            qvtest::WriteFileText(file, std::string(16, '\0'));
            MediaPlayRequest play{};
            snprintf(play.fileName, sizeof play.fileName, "%s", file.c_str());
            ASSERT_EQ(1, viewertest::SendCopyData(video, nullptr, CopyDataMediaPlay, sizeof play, &play));
            ASSERT_TRUE(WaitFor([&] { return Log().find("Ustrel2.dll BLF_Play") != std::string::npos; })) << Log();
        }
        ASSERT_TRUE(WaitFor([&] { return IsWindowEnabled(control) != FALSE; }));
        PostMessageA(control, WM_COMMAND, s.command, 0);
        HWND sheet = nullptr;
        ASSERT_TRUE(WaitFor([&] { return (sheet = OpenSheet()) != nullptr; })) << s.command;
        HWND tab = GetDlgItem(sheet, 1258);
        ASSERT_TRUE(WaitFor([&] { return int(SendMessageA(tab, TCM_GETITEMCOUNT, 0, 0)) == int(s.marks.size()); }))
            << s.name << ": " << SendMessageA(tab, TCM_GETITEMCOUNT, 0, 0) << " tabs";
        std::set<HWND> pages;
        for (size_t i = 0; i < s.marks.size(); ++i) {
            if (i) {
                SetForegroundWindow(sheet);
                PostMessageA(tab, WM_KEYDOWN, VK_RIGHT, 0);
            }
            HWND page = nullptr;
            EXPECT_TRUE(WaitFor([&] {
                page = SheetPage(sheet);
                return page && GetDlgItem(page, s.marks[i]) && int(SendMessageA(tab, TCM_GETCURSEL, 0, 0)) == int(i);
            })) << s.name << " tab " << i;
            pages.insert(page);
            qvtest::PumpMessagesFor(150);
            char name[64];
            snprintf(name, sizeof name, "viewer_sheet_%s_tab%zu.png", s.name, i);
            std::string shot = qvtest::OutputPathWindows(name);
            EXPECT_TRUE(qvtest::Screenshot(shot)) << shot;
        }
        EXPECT_EQ(s.marks.size(), pages.size()) << s.name << ": each tab its own dialog";
        PostMessageA(sheet, WM_COMMAND, 1241, 0);
        ASSERT_TRUE(WaitFor([&] { return !IsWindow(sheet); })) << s.name << ": Cancel closes the sheet";
    }
}

// "Other" writes the card driver's switches into quorvex.ini on OK only; "&Default" shows the
// driver's defaults.
TEST_F(SettingsUi, OtherPageWritesTheDriverSwitchesOnOk)
{
    const char *keys[] = {"VideoLineNTSC", "RAPC", "BackBuffer"};
    std::map<std::string, std::string> before;
    for (const char *key : keys) before[key] = IniText(key);
    for (const char *key : keys) WritePrivateProfileStringA("KOV.Zorbin.conf", key, nullptr, QuorvexIni().c_str());
    qvtest::SimulatedCardEnv card("boards=1;flags=0x8003007");
    ASSERT_NO_FATAL_FAILURE(Start());
    HWND dialog = nullptr, page = nullptr;
    ASSERT_NO_FATAL_FAILURE(Open(40140, &dialog, &page));
    ASSERT_TRUE(GetDlgItem(page, 1295)) << "the Other page";
    EXPECT_FALSE(Checked(page, 1295));
    EXPECT_FALSE(Checked(page, 1297));
    SendDlgItemMessageA(page, 1295, BM_CLICK, 0, 0);
    SendDlgItemMessageA(page, 1297, BM_CLICK, 0, 0);
    ASSERT_NO_FATAL_FAILURE(Close(dialog, 1241));
    EXPECT_EQ("(none)", IniText("VideoLineNTSC")) << "Cancel wrote nothing";

    ASSERT_NO_FATAL_FAILURE(Open(40140, &dialog, &page));
    EXPECT_FALSE(Checked(page, 1295)) << "Cancel kept nothing";
    SendDlgItemMessageA(page, 1295, BM_CLICK, 0, 0);
    SendDlgItemMessageA(page, 1297, BM_CLICK, 0, 0);
    ASSERT_NO_FATAL_FAILURE(Close(dialog, 1240));
    EXPECT_EQ("1600", IniText("VideoLineNTSC"));
    EXPECT_EQ("1", IniText("BackBuffer"));
    EXPECT_EQ("1", IniText("RAPC")) << "unchanged switches are written as shown";

    ASSERT_NO_FATAL_FAILURE(Open(40140, &dialog, &page));
    EXPECT_TRUE(Checked(page, 1295)) << "read back from quorvex.ini";
    EXPECT_TRUE(Checked(page, 1297));
    SendMessageA(dialog, WM_COMMAND, 1314, 0);
    EXPECT_FALSE(Checked(page, 1295)) << "the default";
    ASSERT_NO_FATAL_FAILURE(Close(dialog, 1240));
    EXPECT_EQ("0", IniText("VideoLineNTSC"));
    EXPECT_EQ("0", IniText("BackBuffer"));

    for (const char *key : keys)
        WritePrivateProfileStringA("KOV.Zorbin.conf", key, before[key] == "(none)" ? nullptr : before[key].c_str(),
                                   QuorvexIni().c_str());
}

// The TV Channel page's preset commands (the preset menu's items) on the current channel: stored
// in Channel.ini on OK only, and "None" stored as -1.
TEST_F(SettingsUi, PresetOfTheCurrentChannelReachesChannelIniOnOk)
{
    qvtest::SimulatedCardEnv card("boards=1;flags=0x8003007");
    ASSERT_NO_FATAL_FAILURE(Start());
    std::string ini = folder + "Channel.ini";
    auto preset = [&] { return int(GetPrivateProfileIntA("1", "Preset", -7, ini.c_str())); };
    HWND dialog = nullptr, page = nullptr;
    ASSERT_NO_FATAL_FAILURE(Open(1282, &dialog, &page));
    ASSERT_TRUE(GetDlgItem(page, 1056)) << "the TV Channel page";
    int before = preset();
    int chosen = before == 3 ? 4 : 3;
    SendMessageA(page, WM_COMMAND, 41000 + chosen, 0);
    ASSERT_NO_FATAL_FAILURE(Close(dialog, 1241));
    EXPECT_EQ(before, preset()) << "Cancel stored nothing";

    ASSERT_NO_FATAL_FAILURE(Open(1282, &dialog, &page));
    SendMessageA(page, WM_COMMAND, 41000 + chosen, 0);
    ASSERT_NO_FATAL_FAILURE(Close(dialog, 1240));
    EXPECT_EQ(chosen, preset());

    ASSERT_NO_FATAL_FAILURE(Open(1282, &dialog, &page));
    SendMessageA(page, WM_COMMAND, 40138, 0);
    ASSERT_NO_FATAL_FAILURE(Close(dialog, 1240));
    EXPECT_EQ(-1, preset()) << "no preset";
}

// The tuner page on the card: its channel arrow, hue, saturation, fine tune and the channel's own
// processing reach the card at once; after OK this process reads them on the card, and Cancel and "&Restore" put the stored
// ones back on it.
TEST_F(SettingsUi, TunerPageValuesAreOnTheCardAfterOkAndBackAfterCancelAndRestore)
{
    qvtest::SimulatedCardEnv card("boards=1;flags=0x8003007");
    ASSERT_NO_FATAL_FAILURE(Start());
    CardFromOutside outside;
    ASSERT_TRUE(outside.Open());
    ASSERT_TRUE(WaitFor([&] { return outside.Tuning().first == 1; })) << "channel 1 tuned";
    EXPECT_EQ(0, outside.Tuning().second);

    HWND dialog = nullptr, page = nullptr;
    auto openTunerPage = [&] {
        ASSERT_NO_FATAL_FAILURE(Open(40143, &dialog, &page));
        SendDlgItemMessageA(page, 1263, BM_CLICK, 0, 0);
        ASSERT_TRUE(WaitFor([&] { return GetDlgItem(page = ShownPage(dialog), 1236) != nullptr; })) << "tuner page";
    };
    ASSERT_NO_FATAL_FAILURE(openTunerPage());
    SendMessageA(page, WM_COMMAND, 1231, 0);
    ASSERT_TRUE(WaitFor([&] { return outside.Tuning().first == 2; })) << "the arrow tuned channel 2";
    Slide(page, 1078, 10);  // hue
    Slide(page, 1072, 25);  // saturation
    Slide(page, 1236, 25);  // fine tune +5
    if (Checked(page, 1237)) SendDlgItemMessageA(page, 1237, BM_CLICK, 0, 0);  // the channel's own settings
    SendDlgItemMessageA(page, 1087, BM_CLICK, 0, 0);  // noise reduction "Low"
    const std::vector<uint16_t> low = {0x20, 0x6108, 0x09C8};
    EXPECT_EQ(low, outside.Processing());
    EXPECT_EQ(10, outside.Hue()) << "sent at once";
    EXPECT_EQ(25, outside.Saturation());
    EXPECT_EQ(std::make_pair(2, 5), outside.Tuning());
    ASSERT_NO_FATAL_FAILURE(Close(dialog, 1240));
    EXPECT_EQ(10, outside.Hue());
    EXPECT_EQ(25, outside.Saturation());
    EXPECT_EQ(std::make_pair(2, 5), outside.Tuning());
    EXPECT_EQ(low, outside.Processing());
    EXPECT_EQ(5, int(GetPrivateProfileIntA("2", "Freq", -99, (folder + "Channel.ini").c_str())));

    // Changed again, then Cancel: the stored values are on the card again.
    ASSERT_NO_FATAL_FAILURE(openTunerPage());
    Slide(page, 1078, -6);
    Slide(page, 1072, 4);
    Slide(page, 1236, 12);
    SendDlgItemMessageA(page, 1088, BM_CLICK, 0, 0);  // "High"
    ASSERT_EQ(0x6208, outside.Processing()[1]);
    ASSERT_EQ(-6, outside.Hue());
    ASSERT_EQ(std::make_pair(2, -8), outside.Tuning());
    ASSERT_NO_FATAL_FAILURE(Close(dialog, 1241));
    EXPECT_EQ(10, outside.Hue()) << "Cancel";
    EXPECT_EQ(25, outside.Saturation());
    EXPECT_EQ(std::make_pair(2, 5), outside.Tuning());
    EXPECT_EQ(low, outside.Processing());

    // "&Restore" on the open page does the same.
    ASSERT_NO_FATAL_FAILURE(openTunerPage());
    Slide(page, 1078, 3);
    Slide(page, 1072, 30);
    Slide(page, 1236, 30);
    SendDlgItemMessageA(page, 1086, BM_CLICK, 0, 0);  // Y/C separation
    ASSERT_EQ(0x24, outside.Processing()[0]);
    ASSERT_EQ(std::make_pair(2, 10), outside.Tuning());
    SendMessageA(dialog, WM_COMMAND, 1044, 0);
    EXPECT_EQ(10, outside.Hue()) << "Restore";
    EXPECT_EQ(25, outside.Saturation());
    EXPECT_EQ(std::make_pair(2, 5), outside.Tuning());
    EXPECT_EQ(low, outside.Processing());
    EXPECT_EQ(25, int(SendDlgItemMessageA(page, 1236, TBM_GETPOS, 0, 0))) << "the page shows the stored fine tune";
    std::string shot = qvtest::OutputPathWindows("viewer_settings_tuner_restored.png");
    EXPECT_TRUE(qvtest::Screenshot(shot)) << shot;
    ASSERT_NO_FATAL_FAILURE(Close(dialog, 1241));
}

// "Composite..." switches the card to the composite input and opens its General dialog on the
// sheet: hue and saturation moved there are on the card, read from this process, after OK; Cancel
// and "&Restore" put the stored ones back on it.
TEST_F(SettingsUi, CompositeDialogValuesAreOnTheCardAfterOkAndBackAfterCancelAndRestore)
{
    qvtest::SimulatedCardEnv card("boards=1;flags=0x8003007");
    ASSERT_NO_FATAL_FAILURE(Start());
    CardFromOutside outside;
    ASSERT_TRUE(outside.Open());
    HWND sheet = nullptr, page = nullptr;
    auto openDialog = [&] {
        ASSERT_TRUE(WaitFor([&] { return IsWindowEnabled(control) != FALSE; }));
        PostMessageA(control, WM_COMMAND, 40133, 0);
        ASSERT_TRUE(WaitFor([&] { return (sheet = OpenSheet()) && (page = SheetPage(sheet)) && GetDlgItem(page, 1262); }))
            << "the composite input's General dialog";
    };
    auto closeWith = [&](UINT button) {
        PostMessageA(sheet, WM_COMMAND, button, 0);
        ASSERT_TRUE(WaitFor([&] { return !IsWindow(sheet); })) << button << " closes the sheet";
    };
    ASSERT_NO_FATAL_FAILURE(openDialog());
    // The board's input select (bits 6 and 7 of board register 0x3C): 3 is the composite input.
    EXPECT_TRUE(WaitFor([&] { return (outside.Local(0x3C) >> 6 & 3) == 3; })) << outside.Local(0x3C);
    Slide(page, 1078, -12);
    Slide(page, 1072, 20);
    EXPECT_EQ(-12, outside.Hue()) << "sent at once";
    EXPECT_EQ(20, outside.Saturation());
    ASSERT_NO_FATAL_FAILURE(closeWith(1240));
    EXPECT_EQ(-12, outside.Hue());
    EXPECT_EQ(20, outside.Saturation());

    ASSERT_NO_FATAL_FAILURE(openDialog());
    Slide(page, 1078, 7);
    Slide(page, 1072, 3);
    ASSERT_EQ(7, outside.Hue());
    ASSERT_NO_FATAL_FAILURE(closeWith(1241));
    EXPECT_EQ(-12, outside.Hue()) << "Cancel";
    EXPECT_EQ(20, outside.Saturation());

    ASSERT_NO_FATAL_FAILURE(openDialog());
    Slide(page, 1078, 5);
    Slide(page, 1072, 9);
    ASSERT_EQ(9, outside.Saturation());
    SendMessageA(sheet, WM_COMMAND, 1044, 0);
    EXPECT_EQ(-12, outside.Hue()) << "Restore";
    EXPECT_EQ(20, outside.Saturation());
    EXPECT_EQ(-12, int(SendDlgItemMessageA(page, 1078, TBM_GETPOS, 0, 0))) << "shown on the dialog";
    ASSERT_NO_FATAL_FAILURE(closeWith(1241));
    RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Quorvex\\Halyard\\Settings\\Dll\\KOV\\Composite");
}

}  // namespace
