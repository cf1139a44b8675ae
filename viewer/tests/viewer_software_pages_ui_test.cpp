// The software capture pages of the running viewer in the DirectShow mode over "KOV Capture"
// with the Ivarel encoders: every page opens from the settings tree (a screenshot of each), the
// software MPEG main page takes a Video CD by a message, the audio page offers only the bit
// rates the stream allows, OK stores them, a recording then has the Video CD's form (ffprobe)
// and the encoder filters run with the record the page stored, the same for a Super Video CD, and
// the progressive filter takes a filter. The software encoding page's codec notice and preset
// buttons are driven through their dialog and message boxes; the Hestle tuner unit's page writes
// to the registry and to the unit.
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
const char kStandIn[] = "Software\\Ivarel\\StandIn";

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

HWND ShownPage(HWND dialog)
{
    return HWND(SendMessageA(dialog, WM_COMMAND, 40104, 0));
}

// Row `row` of the settings tree chosen by a key (the first row by Home, the next by Down), once
// the tree has moved and the row's page shows.
HWND StepToRow(HWND dialog, int row)
{
    HWND tree = GetDlgItem(dialog, 1021);
    LRESULT before = SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CARET, 0);
    PostMessageA(tree, WM_KEYDOWN, row ? VK_DOWN : VK_HOME, 0);
    HWND page = nullptr;
    viewertest::WaitFor([&] {
        LRESULT now = SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CARET, 0);
        page = ShownPage(dialog);
        return (row == 0 || now != before) && page && IsWindowVisible(page);
    });
    qvtest::PumpMessagesFor(50);
    return ShownPage(dialog);
}

// Texts of the viewer (it speaks the user's language, Japanese here) are compared as UTF-8.
std::string Utf8(const wchar_t *wide)
{
    char text[2048] = "";
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, text, sizeof text, nullptr, nullptr);
    return text;
}
std::wstring Wide(const std::string &text)
{
    wchar_t wide[1024] = L"";
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide, 1024);
    return wide;
}

// A list entry of another process's combo box (the text crosses as UTF-16).
std::string ComboItem(HWND page, int id, int index)
{
    wchar_t wide[128] = L"";
    SendDlgItemMessageW(page, id, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(wide));
    return Utf8(wide);
}

std::string StoredText(const char *path, const char *name)
{
    wchar_t text[260] = L"";
    DWORD size = sizeof text;
    if (RegGetValueW(HKEY_CURRENT_USER, Wide(path).c_str(), Wide(name).c_str(), RRF_RT_REG_SZ, nullptr, text, &size) !=
        ERROR_SUCCESS)
        return "(missing)";
    return Utf8(text);
}

// A control's text; another process's controls answer only WM_GETTEXT itself.
std::string WindowText(HWND window)
{
    wchar_t wide[1024] = L"";
    SendMessageW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(wide));
    return Utf8(wide);
}

std::string ProfileText(const std::string &file, const char *section, const char *key)
{
    wchar_t text[260] = L"";
    GetPrivateProfileStringW(Wide(section).c_str(), Wide(key).c_str(), L"(missing)", text, 260, Wide(file).c_str());
    return Utf8(text);
}

// A message box of the viewer's process (a dialog with the box's text control), other than the
// settings dialog; its text goes to *text.
struct BoxSearch {
    DWORD processId;
    HWND besides, found;
};
BOOL CALLBACK MatchMessageBox(HWND window, LPARAM data)
{
    BoxSearch &s = *reinterpret_cast<BoxSearch *>(data);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    char name[16] = "";
    GetClassNameA(window, name, sizeof name);
    if (owner != s.processId || window == s.besides || strcmp(name, "#32770") || !IsWindowVisible(window) ||
        !GetDlgItem(window, 0xFFFF))
        return TRUE;
    s.found = window;
    return FALSE;
}
HWND FindMessageBox(DWORD processId, HWND besides, std::string *text)
{
    BoxSearch search = {processId, besides, nullptr};
    EnumWindows(MatchMessageBox, reinterpret_cast<LPARAM>(&search));
    if (search.found && text) *text = WindowText(GetDlgItem(search.found, 0xFFFF));
    return search.found;
}

// The encoder filters' values as the stand-in noted them when it started streaming.
int StandInValue(const char *filter, int code)
{
    std::string path = std::string("Software\\Ivarel\\StandIn\\") + filter;
    return StoredNumber(path.c_str(), ("Code" + std::to_string(code)).c_str());
}

// The software encoder record's values in "Dll\IV" and the code each filter takes it under.
const struct {
    const char *name, *filter;
    int code;
} kRecordCodes[] = {
    {"VideoWidth", "VideoEncoder", 3},         {"VideoHeight", "VideoEncoder", 4},
    {"VideoFrameRate", "VideoEncoder", 5},     {"VideoAspectRate", "VideoEncoder", 6},
    {"VideoFormat", "VideoEncoder", 7},        {"VideoMPEG2", "VideoEncoder", 8},
    {"VideoBitRate", "VideoEncoder", 9},       {"VideoSeqHdr", "VideoEncoder", 10},
    {"VideoGOPSize", "VideoEncoder", 11},      {"VideoSubGOPSize", "VideoEncoder", 12},
    {"VideoMotionVectorH", "VideoEncoder", 13}, {"VideoMotionVectorV", "VideoEncoder", 14},
    {"MPEGAudioSystemLayer", "AudioEncoder", 257}, {"MPEGAudioSamplingFreq", "AudioEncoder", 261},
    {"MPEGAudioBitRate", "AudioEncoder", 258},  {"MPEGAudioSystemMode", "AudioEncoder", 259},
    {"MuxPackSize", "Multiplexer", 513},        {"MuxPacketsPerPack", "Multiplexer", 514},
    {"MuxAddPadPacket", "Multiplexer", 516},    {"MuxFixedPack", "Multiplexer", 517},
    {"MuxMpeg2Mode", "Multiplexer", 515},
};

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
        ForgetCaptureValues();
        PutNumber(kDs, "FilterPageEnable", 1);
        CoInitialize(nullptr);
        ASSERT_TRUE(RegisterDeliverable("KovCapture.dll", true));
        ASSERT_TRUE(RegisterDeliverable("Lumsey.dll", true));
        ASSERT_TRUE(RegisterDeliverable("IvarelMpeg.dll", true));
    }
    void TearDown() override
    {
        viewertest::EndViewer(process);
        // Other tests expect a machine without the software encoders and the filter page.
        RegisterDeliverable("IvarelMpeg.dll", false);
        SHDeleteValueA(HKEY_CURRENT_USER, kDs, "FilterPageEnable");
        ForgetCaptureValues();
        SHDeleteKeyA(HKEY_CURRENT_USER, kIv);
        SHDeleteKeyA(HKEY_CURRENT_USER, kStandIn);
        SetRegistryText(HKEY_CURRENT_USER, kSettings, "Mode", "MPEG");
    }
    // The values these tests change go back to their defaults.
    static void ForgetCaptureValues()
    {
        for (const char *name : {"Deinterlace", "FakeHwMode", "UseIvSCap", "UseNonSupportCodec", "VideoCodec",
                                 "AudioCodec", "VideoFormatSubtype", "Preset", "VideoWidth", "VideoHeight",
                                 "AudioFrequency", "AudioChannel", "AudioBitrate", "AudioBps", "AudioFormat",
                                 "AudioCodecFrequency", "AudioCodecChannel", "AudioCodecBitrate", "AudioCodecBps",
                                 "AudioCodecFormat"})
            SHDeleteValueA(HKEY_CURRENT_USER, kDs, name);
    }
    size_t LogCount(const char *line)
    {
        std::string text = qvtest::ReadFileText(folder + "viewer.log");
        size_t n = 0;
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
        return n;
    }
    // The viewer started, then switched to the DirectShow capture mode.
    void StartInDirectShowMode()
    {
        viewertest::StartViewer(folder, &process);
        ASSERT_NO_FATAL_FAILURE(viewertest::FindViewerWindows(&video, &control));
        ASSERT_TRUE(WaitFor([&] { return IsWindowEnabled(control) != FALSE; }));
        SendMessageA(control, WM_COMMAND, 40155, 0);
        ASSERT_TRUE(WaitFor([&] { return LogCount("mode AVI up") == 1; }, 20000))
            << qvtest::ReadFileText(folder + "viewer.log");
    }
    HWND OpenSettings()
    {
        HWND dialog = nullptr;
        PostMessageA(control, WM_COMMAND, 40049, 0);
        EXPECT_TRUE(WaitFor([&] {
            dialog = FindWindowA("#32770", "Orvane");
            return dialog && IsWindowVisible(dialog) && ShownPage(dialog) != nullptr;
        })) << "the settings dialog";
        return dialog;
    }
    // The page holding the control, reached by walking the settings tree from its first row.
    static HWND FindPage(HWND dialog, int marker)
    {
        int rows = int(SendMessageA(GetDlgItem(dialog, 1021), TVM_GETCOUNT, 0, 0));
        for (int i = 0; i < rows; ++i) {
            HWND shown = StepToRow(dialog, i);
            if (shown && GetDlgItem(shown, marker)) return shown;
        }
        return nullptr;
    }
    static void CloseWithOk(HWND dialog)
    {
        PostMessageA(dialog, WM_COMMAND, 1240, 0);
        ASSERT_TRUE(WaitFor([&] { return !IsWindow(dialog); })) << "OK closes the dialog";
    }
    // A recording of a few seconds; its file name in the capture folder (pattern: its extension,
    // ".mpg" for an MPEG-1 system stream, ".m2p" for an MPEG-2 program stream).
    std::string Record(const char *pattern)
    {
        EXPECT_TRUE(WaitFor([&] { return IsWindowEnabled(control) != FALSE; }));
        std::vector<std::string> before = qvtest::FilesIn(folder, "*.*");
        PostMessageA(control, WM_COMMAND, 40020, 0);
        EXPECT_TRUE(WaitFor([] { return qvtest::EventSignalled("HALYARD_EVENT_RECORDING"); }, 20000))
            << qvtest::ReadFileText(folder + "viewer.log");
        qvtest::PumpMessagesFor(4000);
        PostMessageA(control, WM_COMMAND, 40021, 0);
        EXPECT_TRUE(WaitFor([] { return !qvtest::EventSignalled("HALYARD_EVENT_RECORDING"); }, 20000));
        // The recording itself: a capture result text (".txt") may be written beside it.
        for (const std::string &name : qvtest::FilesIn(folder, pattern))
            if (std::find(before.begin(), before.end(), name) == before.end()) return name;
        return std::string();
    }
    // A message box the viewer shows next; its text, and a press of one of its buttons.
    HWND WaitForMessageBox(HWND besides, std::string *text)
    {
        DWORD id = GetProcessId(process);
        HWND box = nullptr;
        EXPECT_TRUE(WaitFor([&] { return (box = FindMessageBox(id, besides, text)) != nullptr; })) << "a message box";
        return box;
    }
    void Answer(HWND besides, int button, const char *expected, const std::string &also = std::string())
    {
        std::string text;
        HWND box = WaitForMessageBox(besides, &text);
        if (!box) return;
        EXPECT_NE(std::string::npos, text.find(expected)) << text;
        if (!also.empty()) EXPECT_NE(std::string::npos, text.find(also)) << text;
        ASSERT_NE(nullptr, GetDlgItem(box, button)) << text;
        PostMessageA(GetDlgItem(box, button), BM_CLICK, 0, 0);
        EXPECT_TRUE(WaitFor([&] { return !IsWindow(box); })) << text;
    }

    std::string folder;
    HANDLE process = nullptr;
    HWND video = nullptr, control = nullptr;
};

// The stream of a recording as ffprobe reads it, and the encoder filters' values against the
// record the pages stored in "Dll\IV".
void ExpectDiscRecording(const std::string &folder, const std::string &recording, const char *entries,
                         const char *video)
{
    ASSERT_FALSE(recording.empty()) << qvtest::ReadFileText(folder + "viewer.log");
    std::string unix = qvtest::WindowsToUnixPath(folder + recording);
    EXPECT_EQ("mpeg", qvtest::ProbeCsv(unix, "-show_entries format=format_name"));
    EXPECT_EQ(video, qvtest::ProbeCsv(unix, std::string("-select_streams v:0 -show_entries stream=") + entries));
    EXPECT_EQ("mp2,44100,224000",
              qvtest::ProbeCsv(unix, "-select_streams a:0 -show_entries stream=codec_name,sample_rate,bit_rate"));
    for (const auto &c : kRecordCodes)
        EXPECT_EQ(StoredNumber(kIv, c.name), StandInValue(c.filter, c.code)) << c.name;
    EXPECT_EQ(std::min(StoredNumber(kIv, "MPEGAudioQuality"), 87), StandInValue("AudioEncoder", 260));
}

TEST_F(SoftwarePagesUi, PagesOpenFromTheTreeAndOkStoresWhatTheyTook)
{
    qvtest::SimulatedCardEnv card("boards=1;flags=0x8003001");
    ASSERT_NO_FATAL_FAILURE(StartInDirectShowMode());
    HWND dialog = OpenSettings();
    ASSERT_NE(nullptr, dialog);

    // Every row once: the software pages are among them.
    const struct {
        int control;
        const char *page;
    } marks[] = {{1226, "SW Encode Setting"}, {1391, "Progressive Filter"}, {1069, "SW-MPEG Setting"},
                 {1047, "SW-MPEG Video"},     {40097, "SW-MPEG Audio"}};
    HWND tree = GetDlgItem(dialog, 1021);
    int rows = int(SendMessageA(tree, TVM_GETCOUNT, 0, 0));
    std::set<std::string> seen;
    for (int i = 0; i < rows; ++i) {
        HWND page = StepToRow(dialog, i);
        ASSERT_TRUE(page && IsWindowVisible(page)) << "row " << i;
        for (const auto &m : marks) {
            if (!GetDlgItem(page, m.control) || seen.count(m.page)) continue;
            seen.insert(m.page);
            std::string shot = qvtest::OutputPathWindows(std::string("viewer_software_page_") +
                                                         std::to_string(m.control) + ".png");
            EXPECT_TRUE(qvtest::Screenshot(shot)) << shot;
        }
    }
    for (const auto &m : marks) EXPECT_TRUE(seen.count(m.page)) << m.page << " was not reached";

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

    ASSERT_NO_FATAL_FAILURE(CloseWithOk(dialog));
    EXPECT_EQ(2, StoredNumber(kIv, "MuxMpeg2Mode"));
    EXPECT_EQ(352, StoredNumber(kIv, "VideoWidth"));
    EXPECT_EQ(240, StoredNumber(kIv, "VideoHeight"));
    EXPECT_EQ(1150, StoredNumber(kIv, "VideoBitRate"));
    EXPECT_EQ(2324, StoredNumber(kIv, "MuxPackSize"));
    EXPECT_EQ(44100, StoredNumber(kIv, "MPEGAudioSamplingFreq"));

    // A recording through the DirectShow plug-in with the Video CD chosen above: MPEG-1 352 x 240
    // at 29.97 pictures/s and 1150 kbit/s, Layer II 44100 Hz; the filters ran with the record.
    SHDeleteKeyA(HKEY_CURRENT_USER, kStandIn);
    std::string recording = Record("*.mpg");
    ASSERT_NO_FATAL_FAILURE(ExpectDiscRecording(folder, recording, "codec_name,width,height,r_frame_rate,bit_rate",
                                                "mpeg1video,352,240,30000/1001,1150000"));
    EXPECT_EQ(0, StandInValue("VideoEncoder", 8));
    EXPECT_EQ(2324, StandInValue("Multiplexer", 513));

    // A Super Video CD of the NTSC standard: MPEG-2 480 x 480 at 29.97 pictures/s.
    dialog = OpenSettings();
    ASSERT_NE(nullptr, dialog);
    SendMessageA(dialog, WM_COMMAND, 40207, 0);
    qvtest::PumpMessagesFor(150);
    page = ShownPage(dialog);
    ASSERT_TRUE(page && GetDlgItem(page, 1060));
    SendDlgItemMessageA(page, 1060, BM_CLICK, 0, 0);
    ASSERT_NO_FATAL_FAILURE(CloseWithOk(dialog));
    EXPECT_EQ(3, StoredNumber(kIv, "MuxMpeg2Mode"));
    EXPECT_EQ(480, StoredNumber(kIv, "VideoWidth"));
    EXPECT_EQ(480, StoredNumber(kIv, "VideoHeight"));
    SHDeleteKeyA(HKEY_CURRENT_USER, kStandIn);
    recording = Record("*.m2p");
    // ffprobe gives no stream bit rate for MPEG-2 video; the encoder's is compared with the record.
    ASSERT_NO_FATAL_FAILURE(ExpectDiscRecording(folder, recording, "codec_name,width,height,r_frame_rate",
                                                "mpeg2video,480,480,30000/1001"));
    EXPECT_EQ(1, StandInValue("VideoEncoder", 8));
    EXPECT_EQ(3, StandInValue("Multiplexer", 515));

    // The progressive filter, in the dialog opened again: "Brend2" chosen in the list.
    dialog = OpenSettings();
    ASSERT_NE(nullptr, dialog);
    HWND filterPage = FindPage(dialog, 1391);
    ASSERT_NE(nullptr, filterPage);
    HWND filters = GetDlgItem(filterPage, 1391);
    EXPECT_EQ(5, int(SendMessageA(filters, CB_GETCOUNT, 0, 0)));
    SHDeleteKeyA(HKEY_CURRENT_USER, kStandIn);
    SendMessageA(filters, CB_SETCURSEL, 2, 0);
    SendMessageA(filterPage, WM_COMMAND, MAKEWPARAM(1391, CBN_SELCHANGE), LPARAM(filters));
    ASSERT_NO_FATAL_FAILURE(CloseWithOk(dialog));
    EXPECT_EQ(2, StoredNumber(kDs, "Deinterlace"));
    EXPECT_EQ(1, StoredNumber(kDs, "FakeHwMode"));
    // The 28-byte still-capture record as the filter of the next graph (a recording's) took it.
    ASSERT_FALSE(Record("*.m2p").empty());
    EXPECT_EQ(2, StandInValue("StillCapture", 0x602));
    // The other fields: as stored, or the record's defaults (the debug values are stored only in
    // the custom mode).
    const struct {
        const char *name;
        int code, byDefault;
    } still[] = {{"NoiseReduction", 0x603, 0}, {"Blanking", 0x604, 0}, {"Inplace", 0x601, 1}, {"TempRef", 0x609, 0},
                 {"Scaling", 0x605, 0}};
    for (const auto &v : still) {
        int stored = StoredNumber(kDs, v.name);
        EXPECT_EQ(stored < 0 ? v.byDefault : stored, StandInValue("StillCapture", v.code)) << v.name;
    }
}

// The software encoding page: the codec notice agreed to in its dialog shows the AVI codecs; the
// device's own format and an audio format of its list are chosen; presets are saved, overwritten,
// refused, loaded and deleted through their message boxes; OK stores what the page took.
TEST_F(SoftwarePagesUi, EncodingPageCodecNoticeFormatsAndPresets)
{
    qvtest::SimulatedCardEnv card("boards=1;flags=0x8003001");
    // The application folder, where the presets go to "Format".
    std::string appFolder = folder.substr(0, folder.size() - 1);
    qvtest::ScopedRegistryText app(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\HALYARD", "Path", appFolder);
    ASSERT_NO_FATAL_FAILURE(StartInDirectShowMode());
    HWND dialog = OpenSettings();
    ASSERT_NE(nullptr, dialog);
    HWND page = FindPage(dialog, 1226);
    ASSERT_NE(nullptr, page);
    // The Ivarel filters are there and the notice was never agreed to: the pair, no AVI codecs.
    EXPECT_EQ(BST_CHECKED, int(SendDlgItemMessageA(page, 1370, BM_GETCHECK, 0, 0)));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(page, 1327)));
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(page, 1376)));

    // "Not agreement" leaves the page as it was; "Agreement" shows the AVI codec lists.
    for (int button : {2, 1}) {
        PostMessageA(page, WM_COMMAND, MAKEWPARAM(1376, BN_CLICKED), LPARAM(GetDlgItem(page, 1376)));
        HWND notice = nullptr;
        ASSERT_TRUE(WaitFor([&] {
            notice = FindWindowW(L"#32770", L"ソフトウェアエンコーダ使用に関する許諾");
            return notice && IsWindowVisible(notice);
        }));
        EXPECT_NE(std::string::npos, WindowText(GetDlgItem(notice, 1378)).find("お客様のリスク"));
        if (button == 1) EXPECT_TRUE(qvtest::Screenshot(qvtest::OutputPathWindows("viewer_codec_notice.png")));
        PostMessageA(GetDlgItem(notice, button), BM_CLICK, 0, 0);
        ASSERT_TRUE(WaitFor([&] { return !IsWindow(notice); }));
        qvtest::PumpMessagesFor(200);
        EXPECT_EQ(button == 1, IsWindowVisible(GetDlgItem(page, 1327)) != FALSE) << "button " << button;
    }

    // "AVI Codec": the first codec is the device's own format, named from the subtype table.
    PostMessageA(GetDlgItem(page, 1369), BM_CLICK, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return SendDlgItemMessageA(page, 1369, BM_GETCHECK, 0, 0) == BST_CHECKED; }));
    ASSERT_TRUE(WaitFor([&] { return IsWindowEnabled(GetDlgItem(page, 1227)) != FALSE; })) << "the preset buttons";
    EXPECT_EQ("RGB 24 フォーマット", ComboItem(page, 1327, 0));
    SendDlgItemMessageA(page, 1327, CB_SETCURSEL, 0, 0);
    SendMessageA(page, WM_COMMAND, MAKEWPARAM(1327, CBN_SELCHANGE), LPARAM(GetDlgItem(page, 1327)));

    // Uncompressed audio: one format per capability of the device's pin (KOV Audio lists 28).
    EXPECT_EQ(28, int(SendDlgItemMessageA(page, 1362, CB_GETCOUNT, 0, 0)));
    EXPECT_EQ("48.000 KHz, 16 ビット, モノラル,  93.750 KByte/秒", ComboItem(page, 1362, 5));
    SendDlgItemMessageA(page, 1362, CB_SETCURSEL, 5, 0);
    SendMessageA(page, WM_COMMAND, MAKEWPARAM(1362, CBN_SELCHANGE), LPARAM(GetDlgItem(page, 1362)));
    EXPECT_TRUE(qvtest::Screenshot(qvtest::OutputPathWindows("viewer_software_page_avi.png")));

    auto click = [&](int id) { PostMessageA(page, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(GetDlgItem(page, id))); };
    auto name = [&](const char *utf8) {
        wchar_t wide[128] = L"";
        MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide, 128);
        SetDlgItemTextW(page, 1363, wide);
    };
    std::string file = folder + "Format\\Evening.mvi";
    // Save: a new name asks to register it and says where; the file carries the page's values.
    name("Evening");
    click(1227);
    ASSERT_NO_FATAL_FAILURE(Answer(dialog, IDYES, "プリセット名 'Evening' として登録しますか？", file));
    ASSERT_TRUE(WaitFor([&] { return GetFileAttributesA(file.c_str()) != INVALID_FILE_ATTRIBUTES; })) << file;
    EXPECT_EQ("1.01.001", ProfileText(file, "INFORMATION", "Version"));
    EXPECT_EQ("RGB 24 フォーマット", ProfileText(file, "VIDEO", "Codec"));
    EXPECT_EQ("{E436EB7D-524F-11CE-9F53-0020AF0BA770}", ProfileText(file, "VIDEO", "FormatSubtype"));
    EXPECT_EQ("48000", ProfileText(file, "AUDIO", "Frequency"));
    EXPECT_EQ("1", ProfileText(file, "AUDIO", "Channel"));
    EXPECT_TRUE(WaitFor([&] { return SendDlgItemMessageA(page, 1363, CB_GETCOUNT, 0, 0) == 1; })) << "the new entry";
    // Saving over it asks first; "No" keeps the file as it is.
    const char *edits[][3] = {{"VIDEO", "Width", "320"}, {"VIDEO", "Height", "240"}, {"AUDIO", "Frequency", "32000"},
                              {"AUDIO", "BPS", "64000"}};
    for (const auto &e : edits) WritePrivateProfileStringA(e[0], e[1], e[2], file.c_str());
    click(1227);
    ASSERT_NO_FATAL_FAILURE(Answer(dialog, IDNO, "プリセット名 'Evening' は既に使用されています。"));
    EXPECT_EQ("320", ProfileText(file, "VIDEO", "Width"));
    // Names refused: one a file cannot carry, and the text that stands for no preset.
    name("Eve/ning");
    click(1227);
    ASSERT_NO_FATAL_FAILURE(Answer(dialog, IDOK, "ファイル名に使用できない文字が含まれています", "Eve/ning"));
    name("（現在の設定）");
    click(1227);
    ASSERT_NO_FATAL_FAILURE(Answer(dialog, IDOK, "プリセット名を指定してください。"));
    // Load asks, then takes the file's values.
    name("Evening");
    click(1226);
    ASSERT_NO_FATAL_FAILURE(Answer(dialog, IDYES, "プリセット 'Evening' を読み込みますか？"));
    const char loaded[] = "32.000 KHz, 16 ビット, モノラル,  62.500 KByte/秒";
    EXPECT_TRUE(WaitFor([&] { return WindowText(GetDlgItem(page, 1362)) == loaded; }))
        << WindowText(GetDlgItem(page, 1362));
    // Delete asks, removes the file and the entry; a second delete finds no file.
    click(1228);
    ASSERT_NO_FATAL_FAILURE(Answer(dialog, IDYES, "プリセット 'Evening' を削除しても宜しいですか？"));
    EXPECT_TRUE(WaitFor([&] { return GetFileAttributesA(file.c_str()) == INVALID_FILE_ATTRIBUTES; })) << file;
    EXPECT_TRUE(WaitFor([&] { return SendDlgItemMessageA(page, 1363, CB_GETCOUNT, 0, 0) == 0; })) << "the entry";
    EXPECT_EQ("（現在の設定）", WindowText(GetDlgItem(page, 1363)));
    name("Evening");
    click(1228);
    ASSERT_NO_FATAL_FAILURE(Answer(dialog, IDOK, "プリセット 'Evening' は存在しないため"));

    ASSERT_NO_FATAL_FAILURE(CloseWithOk(dialog));
    EXPECT_EQ("RGB 24 フォーマット", StoredText(kDs, "VideoCodec"));
    EXPECT_EQ("{E436EB7D-524F-11CE-9F53-0020AF0BA770}", StoredText(kDs, "VideoFormatSubtype"));
    EXPECT_EQ(1, StoredNumber(kDs, "UseNonSupportCodec"));
    EXPECT_EQ(320, StoredNumber(kDs, "VideoWidth"));
    EXPECT_EQ(32000, StoredNumber(kDs, "AudioFrequency"));
    EXPECT_EQ(1, StoredNumber(kDs, "AudioChannel"));
    EXPECT_EQ(64000, StoredNumber(kDs, "AudioBps"));
    EXPECT_EQ(loaded, StoredText(kDs, "AudioFormat"));
    EXPECT_EQ("Evening", StoredText(kDs, "Preset"));
}

// The Hestle tuner unit's page in the card mode: a slider moved reaches the tuner-control key
// and the unit (the stand-in's log) at once; OK keeps it, Cancel after another move or after
// "Default" puts the kept value back in both.
TEST_F(SoftwarePagesUi, HestlePageWritesTheKeyAndTheUnit)
{
    qvtest::SimulatedCardEnv card("boards=1;flags=0x8003001");
    const char kTunerControl[] = "Software\\Quorvex\\Tuner Control";
    SHDeleteKeyA(HKEY_CURRENT_USER, kTunerControl);
    std::string unitLog = folder + "unit.log";
    SetEnvironmentVariableA("QV_TUNERUNIT_LOG", unitLog.c_str());
    ASSERT_TRUE(RegisterDeliverable("TunerUnitStandIn.dll", true));
    struct Unregister {
        ~Unregister()
        {
            RegisterDeliverable("TunerUnitStandIn.dll", false);
            SetEnvironmentVariableA("QV_TUNERUNIT_LOG", nullptr);
        }
    } unregister;
    viewertest::StartViewer(folder, &process);
    ASSERT_NO_FATAL_FAILURE(viewertest::FindViewerWindows(&video, &control));
    ASSERT_TRUE(WaitFor([&] { return IsWindowEnabled(control) != FALSE; }));

    // Bass (slider 1304, -16 to 15 around the stored 16) moved to 5: stored 21, word 0x01150000.
    auto move = [&](HWND page, int position) {
        HWND slider = GetDlgItem(page, 1304);
        SendMessageA(slider, TBM_SETPOS, TRUE, position);
        SendMessageA(page, WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, position), LPARAM(slider));
    };
    HWND dialog = OpenSettings();
    ASSERT_NE(nullptr, dialog);
    HWND page = FindPage(dialog, 1304);
    ASSERT_NE(nullptr, page) << "the Hestle page";
    EXPECT_TRUE(qvtest::Screenshot(qvtest::OutputPathWindows("viewer_hestle_page.png")));
    EXPECT_EQ(0, int(SendDlgItemMessageA(page, 1304, TBM_GETPOS, 0, 0)));
    move(page, 5);
    EXPECT_EQ("5", WindowText(GetDlgItem(page, 1311)));
    EXPECT_EQ(21, StoredNumber(kTunerControl, "HESTLE_BASS"));
    EXPECT_NE(std::string::npos, qvtest::ReadFileText(unitLog).find("audio mode 0x01150000"))
        << qvtest::ReadFileText(unitLog);
    ASSERT_NO_FATAL_FAILURE(CloseWithOk(dialog));
    EXPECT_EQ(21, StoredNumber(kTunerControl, "HESTLE_BASS"));

    dialog = OpenSettings();
    ASSERT_NE(nullptr, dialog);
    page = FindPage(dialog, 1304);
    ASSERT_NE(nullptr, page);
    EXPECT_EQ(5, int(SendDlgItemMessageA(page, 1304, TBM_GETPOS, 0, 0)));
    move(page, -16);
    EXPECT_EQ(0, StoredNumber(kTunerControl, "HESTLE_BASS"));
    DeleteFileA(unitLog.c_str());
    PostMessageA(dialog, WM_COMMAND, 1241, 0);
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(dialog); })) << "Cancel closes the dialog";
    EXPECT_EQ(21, StoredNumber(kTunerControl, "HESTLE_BASS"));
    EXPECT_NE(std::string::npos, qvtest::ReadFileText(unitLog).find("audio mode 0x01150000"))
        << qvtest::ReadFileText(unitLog);

    // "Default" sends every row's default (bass 16: 0x01100000); Cancel puts the kept 21 back.
    dialog = OpenSettings();
    ASSERT_NE(nullptr, dialog);
    page = FindPage(dialog, 1304);
    ASSERT_NE(nullptr, page);
    DeleteFileA(unitLog.c_str());
    PostMessageA(dialog, WM_COMMAND, 1314, 0);
    EXPECT_TRUE(WaitFor([&] { return StoredNumber(kTunerControl, "HESTLE_BASS") == 16; }));
    EXPECT_TRUE(WaitFor([&] { return SendDlgItemMessageA(page, 1304, TBM_GETPOS, 0, 0) == 0; }));
    EXPECT_NE(std::string::npos, qvtest::ReadFileText(unitLog).find("audio mode 0x01100000"))
        << qvtest::ReadFileText(unitLog);
    PostMessageA(dialog, WM_COMMAND, 1241, 0);
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(dialog); })) << "Cancel closes the dialog";
    EXPECT_EQ(21, StoredNumber(kTunerControl, "HESTLE_BASS"));
}

// In the card mode the agreed codec notice asks whether to change to the software mode; "Yes"
// saves the pages (the dialog closes) and the viewer changes to the DirectShow capture mode.
TEST_F(SoftwarePagesUi, CodecNoticeInTheCardModeOffersTheSoftwareMode)
{
    qvtest::SimulatedCardEnv card("boards=1;flags=0x8003001");
    viewertest::StartViewer(folder, &process);
    ASSERT_NO_FATAL_FAILURE(viewertest::FindViewerWindows(&video, &control));
    ASSERT_TRUE(WaitFor([&] { return IsWindowEnabled(control) != FALSE; }));
    HWND dialog = OpenSettings();
    ASSERT_NE(nullptr, dialog);
    HWND page = FindPage(dialog, 1376);
    ASSERT_NE(nullptr, page);
    PostMessageA(page, WM_COMMAND, MAKEWPARAM(1376, BN_CLICKED), LPARAM(GetDlgItem(page, 1376)));
    HWND notice = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        notice = FindWindowW(L"#32770", L"ソフトウェアエンコーダ使用に関する許諾");
        return notice && IsWindowVisible(notice);
    }));
    PostMessageA(GetDlgItem(notice, IDOK), BM_CLICK, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(notice); }));
    ASSERT_NO_FATAL_FAILURE(Answer(dialog, IDYES, "ソフトウェアモードに切り替える必要があります"));
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(dialog); })) << "the pages saved and closed";
    EXPECT_EQ(1, StoredNumber(kDs, "UseNonSupportCodec"));
    EXPECT_TRUE(WaitFor([&] { return LogCount("mode AVI up") == 1; }, 20000))
        << qvtest::ReadFileText(folder + "viewer.log");
}

}  // namespace
