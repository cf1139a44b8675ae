// The software capture pages of the running viewer in the DirectShow mode over "KOV Capture"
// with the Ivarel encoders: every page opens from the settings tree (a screenshot of each), the
// software MPEG main page takes a Video CD by a message, the audio page offers only the bit
// rates the stream allows, OK stores them, a recording then has the Video CD's form (ffprobe),
// and the progressive filter takes a filter.
#include "TestKit.h"
#include "ViewerProcessSupport.h"
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <shlwapi.h>

#include <algorithm>
#include <cstdio>
#include <vector>
#include <set>
#include <string>

namespace {
using viewertest::SetRegistryText;
using viewertest::WaitFor;

const char kSettings[] = "Software\\Quorvex\\Halyard\\Settings";
const char kDs[] = "Software\\Quorvex\\Halyard\\Settings\\Dll\\DS";
const char kIv[] = "Software\\Quorvex\\Halyard\\Settings\\Dll\\IV";

int StoredNumber(const char *path, const char *name)
{
    DWORD value = 0, size = sizeof value;
    if (RegGetValueA(HKEY_CURRENT_USER, path, name, RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS)
        return -1;
    return int(value);
}

void PutNumber(const char *path, const char *name, DWORD value)
{
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr));
    RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value), 4);
    RegCloseKey(key);
}

bool RegisterDeliverable(const char *dll, bool on)
{
    HMODULE m = LoadLibraryA(qvtest::BinaryPathWindows(dll).c_str());
    if (!m) return false;
    typedef HRESULT(STDAPICALLTYPE * Call)();
    Call call = reinterpret_cast<Call>(
        reinterpret_cast<void *>(GetProcAddress(m, on ? "DllRegisterServer" : "DllUnregisterServer")));
    return call && SUCCEEDED(call());
}

// The stand-in server enters only its compressors in their categories; an installation of the
// Ivarel filters also lists all four among the DirectShow filters, which is what the viewer
// looks for before it offers the software MPEG pages.
const struct {
    const char *name, *clsid;
} kIvarelFilters[] = {
    {"Ivarel MPEG Video Encoder", "{317DDB65-870E-11D3-9C32-00104B3801F6}"},
    {"Ivarel MPEG Audio Encoder", "{0CD2E141-8D60-11D3-9C32-00104B3801F6}"},
    {"Ivarel Multiplexer", "{317DDB63-870E-11D3-9C32-00104B3801F7}"},
    {"Ivarel Time Shift", "{1D349B41-9B67-11D3-B718-00A0CC502E02}"},
};
std::string LegacyInstance(const char *clsid)
{
    return std::string("CLSID\\{083863F1-70DE-11D0-BD40-00A0C911CE86}\\Instance\\") + clsid;
}
void ListIvarelFilters(bool on)
{
    for (const auto &f : kIvarelFilters) {
        std::string path = LegacyInstance(f.clsid);
        if (!on) {
            SHDeleteKeyA(HKEY_CLASSES_ROOT, path.c_str());
            continue;
        }
        SetRegistryText(HKEY_CLASSES_ROOT, path.c_str(), "FriendlyName", f.name);
        SetRegistryText(HKEY_CLASSES_ROOT, path.c_str(), "CLSID", f.clsid);
    }
}

HWND ShownPage(HWND dialog)
{
    return HWND(SendMessageA(dialog, WM_COMMAND, 40104, 0));
}

// A list entry of another process's combo box (the text crosses as UTF-16).
std::string ComboItem(HWND page, int id, int index)
{
    wchar_t wide[64] = L"";
    SendDlgItemMessageW(page, id, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(wide));
    char text[64] = "";
    WideCharToMultiByte(CP_ACP, 0, wide, -1, text, sizeof text, nullptr, nullptr);
    return text;
}

class SoftwarePagesUi : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = qvtest::FreshDirWindows("viewer_software_pages_ui");
        std::string bin = qvtest::BinaryDirWindows();
        if (!bin.empty() && bin.back() == '\\') bin.pop_back();
        ASSERT_NO_FATAL_FAILURE(viewertest::InstallViewer(folder, {"Ustrel.dll"}));
        ASSERT_TRUE(CopyFileA(qvtest::BinaryPathWindows("Ostrel.dll").c_str(), (folder + "Ostrel.dll").c_str(), FALSE));
        SetEnvironmentVariableA("QV_VIEWER_LOG", (folder + "viewer.log").c_str());
        SetEnvironmentVariableA("QV_TESTPLUGIN_LOG", (folder + "plugin.log").c_str());
        SetRegistryText(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\KOV7200", "Path", bin);
        SetRegistryText(HKEY_CURRENT_USER, kSettings, "CapturePath", folder);
        SetRegistryText(HKEY_CURRENT_USER, kSettings, "Mode", "MPEG");
        SetRegistryText(HKEY_CURRENT_USER, kSettings, "CaptureFormat", "MPEG");
        SHDeleteKeyA(HKEY_CURRENT_USER, kIv);
        for (const char *name : {"Deinterlace", "FakeHwMode", "UseIvSCap", "UseNonSupportCodec"})
            SHDeleteValueA(HKEY_CURRENT_USER, kDs, name);
        PutNumber(kDs, "FilterPageEnable", 1);
        CoInitialize(nullptr);
        ASSERT_TRUE(RegisterDeliverable("KovCapture.dll", true));
        ASSERT_TRUE(RegisterDeliverable("Lumsey.dll", true));
        ASSERT_TRUE(RegisterDeliverable("IvarelMpeg.dll", true));
        ListIvarelFilters(true);
    }
    void TearDown() override
    {
        viewertest::EndViewer(process);
        // Other tests expect a machine without the software encoders and the filter page.
        ListIvarelFilters(false);
        RegisterDeliverable("IvarelMpeg.dll", false);
        SHDeleteValueA(HKEY_CURRENT_USER, kDs, "FilterPageEnable");
        SHDeleteValueA(HKEY_CURRENT_USER, kDs, "FakeHwMode");
        SHDeleteValueA(HKEY_CURRENT_USER, kDs, "Deinterlace");
        SHDeleteKeyA(HKEY_CURRENT_USER, kIv);
        SetRegistryText(HKEY_CURRENT_USER, kSettings, "Mode", "MPEG");
    }
    size_t LogCount(const char *line)
    {
        std::string text = qvtest::ReadFileText(folder + "viewer.log");
        size_t n = 0;
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
        return n;
    }

    std::string folder;
    HANDLE process = nullptr;
    HWND video = nullptr, control = nullptr;
};

TEST_F(SoftwarePagesUi, PagesOpenFromTheTreeAndOkStoresWhatTheyTook)
{
    qvtest::SimulatedCardEnv card("boards=1;flags=0x8003001");
    viewertest::StartViewer(folder, &process);
    ASSERT_NO_FATAL_FAILURE(viewertest::FindViewerWindows(&video, &control));
    ASSERT_TRUE(WaitFor([&] { return IsWindowEnabled(control) != FALSE; }));
    SendMessageA(control, WM_COMMAND, 40155, 0);
    ASSERT_TRUE(WaitFor([&] { return LogCount("mode AVI up") == 1; }, 20000))
        << qvtest::ReadFileText(folder + "viewer.log");

    HWND dialog = nullptr;
    PostMessageA(control, WM_COMMAND, 40049, 0);
    ASSERT_TRUE(WaitFor([&] {
        dialog = FindWindowA("#32770", "Orvane");
        return dialog && IsWindowVisible(dialog) && ShownPage(dialog) != nullptr;
    })) << "the settings dialog";

    // Every row once: the software pages are among them.
    const struct {
        int control;
        const char *page;
    } marks[] = {{1226, "SW Encode Setting"}, {1391, "Progressive Filter"}, {1069, "SW-MPEG Setting"},
                 {1047, "SW-MPEG Video"},     {40097, "SW-MPEG Audio"}};
    HWND tree = GetDlgItem(dialog, 1021);
    int rows = int(SendMessageA(tree, TVM_GETCOUNT, 0, 0));
    std::set<std::string> seen;
    HWND filterPage = nullptr;
    PostMessageA(tree, WM_KEYDOWN, VK_HOME, 0);
    for (int i = 0; i < rows; ++i) {
        if (i) PostMessageA(tree, WM_KEYDOWN, VK_DOWN, 0);
        qvtest::PumpMessagesFor(150);
        HWND page = ShownPage(dialog);
        ASSERT_TRUE(page && IsWindowVisible(page)) << "row " << i;
        for (const auto &m : marks) {
            if (!GetDlgItem(page, m.control) || seen.count(m.page)) continue;
            seen.insert(m.page);
            if (m.control == 1391) filterPage = page;
            std::string shot = qvtest::OutputPathWindows(std::string("viewer_software_page_") +
                                                         std::to_string(m.control) + ".png");
            EXPECT_TRUE(qvtest::Screenshot(shot)) << shot;
        }
    }
    for (const auto &m : marks) EXPECT_TRUE(seen.count(m.page)) << m.page << " was not reached";

    ASSERT_NE(nullptr, filterPage);

    // The software MPEG main page (40207): Video CD.
    SendMessageA(dialog, WM_COMMAND, 40207, 0);
    qvtest::PumpMessagesFor(150);
    HWND page = ShownPage(dialog);
    ASSERT_TRUE(page && GetDlgItem(page, 1069));
    SendDlgItemMessageA(page, 1059, BM_CLICK, 0, 0);
    EXPECT_EQ(1, int(SendDlgItemMessageA(page, 1066, CB_GETCOUNT, 0, 0))) << "Video CD: the user's preset";
    // The summary: size and bit rate of the video, format, rate and bit rate of the audio.
    EXPECT_EQ(5, int(SendDlgItemMessageA(page, 1227, LVM_GETITEMCOUNT, 0, 0)));
    EXPECT_TRUE(qvtest::Screenshot(qvtest::OutputPathWindows("viewer_software_page_vcd.png")));

    // The audio page (40209): Layer II stereo without 80 kbit/s.
    SendMessageA(dialog, WM_COMMAND, 40209, 0);
    qvtest::PumpMessagesFor(150);
    page = ShownPage(dialog);
    ASSERT_TRUE(page && GetDlgItem(page, 40097));
    int count = int(SendDlgItemMessageA(page, 1043, CB_GETCOUNT, 0, 0));
    ASSERT_EQ(10, count);
    EXPECT_EQ("64", ComboItem(page, 1043, 0));
    EXPECT_EQ("96", ComboItem(page, 1043, 1));
    EXPECT_EQ("384", ComboItem(page, 1043, count - 1));

    PostMessageA(dialog, WM_COMMAND, 1240, 0);
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(dialog); })) << "OK closes the dialog";
    EXPECT_EQ(2, StoredNumber(kIv, "MuxMpeg2Mode"));
    EXPECT_EQ(352, StoredNumber(kIv, "VideoWidth"));
    EXPECT_EQ(240, StoredNumber(kIv, "VideoHeight"));
    EXPECT_EQ(1150, StoredNumber(kIv, "VideoBitRate"));
    EXPECT_EQ(2324, StoredNumber(kIv, "MuxPackSize"));
    EXPECT_EQ(44100, StoredNumber(kIv, "MPEGAudioSamplingFreq"));

    // A recording of a few seconds through the DirectShow plug-in with the Video CD chosen above.
    ASSERT_TRUE(WaitFor([&] { return IsWindowEnabled(control) != FALSE; }));
    std::vector<std::string> before = qvtest::FilesIn(folder, "*.*");
    PostMessageA(control, WM_COMMAND, 40020, 0);
    ASSERT_TRUE(WaitFor([] { return qvtest::EventSignalled("HALYARD_EVENT_RECORDING"); }, 20000))
        << qvtest::ReadFileText(folder + "viewer.log");
    qvtest::PumpMessagesFor(4000);
    PostMessageA(control, WM_COMMAND, 40021, 0);
    ASSERT_TRUE(WaitFor([] { return !qvtest::EventSignalled("HALYARD_EVENT_RECORDING"); }, 20000));
    std::string recording;
    // The recording itself: a capture result text (".txt") may be written beside it.
    for (const std::string &name : qvtest::FilesIn(folder, "*.mpg"))
        if (std::find(before.begin(), before.end(), name) == before.end()) recording = name;
    ASSERT_FALSE(recording.empty()) << qvtest::ReadFileText(folder + "viewer.log");
    std::string unix = qvtest::WindowsToUnixPath(folder + recording);
    EXPECT_EQ("mpeg", qvtest::ProbeCsv(unix, "-show_entries format=format_name"));
    // A Video CD stream: MPEG-1 352 x 240 at 29.97 pictures/s and 1150 kbit/s, Layer II 44100 Hz.
    EXPECT_EQ("mpeg1video,352,240,30000/1001,1150000",
              qvtest::ProbeCsv(unix, "-select_streams v:0 -show_entries stream=codec_name,width,height,"
                                     "r_frame_rate,bit_rate"));
    EXPECT_EQ("mp2,44100,224000",
              qvtest::ProbeCsv(unix, "-select_streams a:0 -show_entries stream=codec_name,sample_rate,bit_rate"));

    // The progressive filter, in the dialog opened again: "Brend2" chosen in the list.
    PostMessageA(control, WM_COMMAND, 40049, 0);
    ASSERT_TRUE(WaitFor([&] {
        dialog = FindWindowA("#32770", "Orvane");
        return dialog && IsWindowVisible(dialog) && ShownPage(dialog) != nullptr;
    })) << "the settings dialog again";
    tree = GetDlgItem(dialog, 1021);
    filterPage = nullptr;
    PostMessageA(tree, WM_KEYDOWN, VK_HOME, 0);
    for (int i = 0; i < rows && !filterPage; ++i) {
        if (i) PostMessageA(tree, WM_KEYDOWN, VK_DOWN, 0);
        qvtest::PumpMessagesFor(150);
        HWND shown = ShownPage(dialog);
        if (shown && GetDlgItem(shown, 1391)) filterPage = shown;
    }
    ASSERT_NE(nullptr, filterPage);
    HWND filters = GetDlgItem(filterPage, 1391);
    EXPECT_EQ(5, int(SendMessageA(filters, CB_GETCOUNT, 0, 0)));
    SendMessageA(filters, CB_SETCURSEL, 2, 0);
    SendMessageA(filterPage, WM_COMMAND, MAKEWPARAM(1391, CBN_SELCHANGE), LPARAM(filters));
    PostMessageA(dialog, WM_COMMAND, 1240, 0);
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(dialog); })) << "OK closes the dialog";
    EXPECT_EQ(2, StoredNumber(kDs, "Deinterlace"));
    EXPECT_EQ(1, StoredNumber(kDs, "FakeHwMode"));
}

}  // namespace
