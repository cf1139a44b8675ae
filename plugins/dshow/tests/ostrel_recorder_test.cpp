// Ostrel.dll driven by a test host as the viewer drives it, over the capture device stand-in
// "KOV Capture" (KovCapture.dll) and the still-picture renderer (Lumsey.dll), in Wine's filter
// graph: engine life cycle, settings and their records, preview with its still image, AVI
// captures read back by ffprobe, the event order and summary, and the result log.
#include "TestKit.h"
#include "PluginHost.h"
#include "DshowHelpers.h"
#include "Ivarel.h"
#include "MixerControl.h"
#include "../../../encapi/tests/ToneOf.h"
#include <gtest/gtest.h>
#include <objbase.h>
#include <strmif.h>
#include <uuids.h>
#include <shlwapi.h>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using qvtest::RegisterServer;

const char kDllKey[] = "Software\\Quorvex\\Halyard\\Settings\\Dll";

void SetDword(const char *sub, const char *name, DWORD v)
{
    HKEY k;
    std::string path = std::string(kDllKey) + (sub[0] ? "\\" : "") + sub;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0,
                                             KEY_WRITE, nullptr, &k, nullptr));
    RegSetValueExA(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&v), 4);
    RegCloseKey(k);
}

void SetString(const char *sub, const char *name, const char *v)
{
    HKEY k;
    std::string path = std::string(kDllKey) + "\\" + sub;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0,
                                             KEY_WRITE, nullptr, &k, nullptr));
    RegSetValueExA(k, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(v),
                   static_cast<DWORD>(strlen(v) + 1));
    RegCloseKey(k);
}

bool GetDword(const char *sub, const char *name, DWORD *v)
{
    HKEY k;
    std::string path = std::string(kDllKey) + (sub[0] ? "\\" : "") + sub;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS)
        return false;
    DWORD size = 4;
    bool ok = RegQueryValueExA(k, name, nullptr, nullptr, reinterpret_cast<BYTE *>(v), &size) ==
              ERROR_SUCCESS;
    RegCloseKey(k);
    return ok;
}

template <typename T> T At(const uint8_t *b, size_t at)
{
    T v;
    memcpy(&v, b + at, sizeof v);
    return v;
}
template <typename T> void Put(uint8_t *b, size_t at, T v)
{
    memcpy(b + at, &v, sizeof v);
}

std::string Probe(const std::string &winPath, const std::string &args)
{
    return qvtest::ProbeCsv(qvtest::WindowsToUnixPath(winPath), args);
}

// Wine's mixer takes a set of a wave-out line's mute switch but neither applies it (a tone
// this process plays stays audible at the sound server) nor keeps it (a read returns success and
// leaves the value untouched). The plug-in's mixer calls are therefore watched in its import
// table, and the switches it sets are kept there, as a mixer keeps them: its reads get them back.
template <typename F> F PatchImport(HMODULE module, const char *dll, const char *name, F hook)
{
    BYTE *base = reinterpret_cast<BYTE *>(module);
    auto *nt = reinterpret_cast<IMAGE_NT_HEADERS *>(
        base + reinterpret_cast<IMAGE_DOS_HEADER *>(base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY &dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto *imp = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR *>(base + dir.VirtualAddress);
         imp->Name; ++imp) {
        if (lstrcmpiA(reinterpret_cast<char *>(base + imp->Name), dll) != 0) continue;
        auto *names = reinterpret_cast<IMAGE_THUNK_DATA *>(base + imp->OriginalFirstThunk);
        auto *slots = reinterpret_cast<IMAGE_THUNK_DATA *>(base + imp->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            auto *byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME *>(base + names->u1.AddressOfData);
            if (strcmp(reinterpret_cast<char *>(byName->Name), name) != 0) continue;
            DWORD old = 0;
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &old);
            F original = reinterpret_cast<F>(slots->u1.Function);
            slots->u1.Function = reinterpret_cast<DWORD_PTR>(hook);
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, old, &old);
            return original;
        }
    }
    return nullptr;
}

using MixerDetailsFn = MMRESULT(WINAPI *)(HMIXEROBJ, LPMIXERCONTROLDETAILS, DWORD);
MixerDetailsFn g_realGetDetails = nullptr, g_realSetDetails = nullptr;
std::map<DWORD, DWORD> g_mixerValues;  // control id -> the value last set

MMRESULT WINAPI KeptGetDetails(HMIXEROBJ mixer, LPMIXERCONTROLDETAILS d, DWORD flags)
{
    MMRESULT r = g_realGetDetails(mixer, d, flags);
    auto kept = g_mixerValues.find(d->dwControlID);
    if (r == MMSYSERR_NOERROR && (flags & MIXER_GETCONTROLDETAILSF_QUERYMASK) == 0 &&
        kept != g_mixerValues.end() && d->cbDetails == sizeof(DWORD)) {
        DWORD n = d->cChannels * (d->cMultipleItems ? d->cMultipleItems : 1);
        for (DWORD i = 0; i < n; ++i) static_cast<DWORD *>(d->paDetails)[i] = kept->second;
    }
    return r;
}

MMRESULT WINAPI KeptSetDetails(HMIXEROBJ mixer, LPMIXERCONTROLDETAILS d, DWORD flags)
{
    MMRESULT r = g_realSetDetails(mixer, d, flags);
    if (r == MMSYSERR_NOERROR && (flags & MIXER_SETCONTROLDETAILSF_QUERYMASK) == 0 &&
        d->cbDetails == sizeof(DWORD))
        g_mixerValues[d->dwControlID] = *static_cast<DWORD *>(d->paDetails);
    return r;
}

bool KeepPluginMixerValues(HMODULE plugin)
{
    g_realGetDetails = PatchImport(plugin, "winmm.dll", "mixerGetControlDetailsA", &KeptGetDetails);
    g_realSetDetails = PatchImport(plugin, "winmm.dll", "mixerSetControlDetails", &KeptSetDetails);
    return g_realGetDetails && g_realSetDetails;
}

// The mute switches of the speakers' wave-out lines as the plug-in left them ("-" never set);
// set >= 0 first sets them so.
std::vector<int> PluginWaveOutMutes(int set = -1)
{
    std::vector<int> mutes;
    MixerControl mixer;
    const MixerControl::Line *speakers =
        mixer.Open(nullptr) ? mixer.FindDestination(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS) : nullptr;
    if (!speakers) return mutes;
    for (const MixerControl::Line &source : speakers->sources) {
        const MixerControl::Control *mute = source.FindControl(MIXERCONTROL_CONTROLTYPE_MUTE);
        if (source.line.dwComponentType != MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT || !mute) continue;
        DWORD id = mute->control.dwControlID;
        if (set >= 0) g_mixerValues[id] = static_cast<DWORD>(set);
        auto kept = g_mixerValues.find(id);
        mutes.push_back(kept == g_mixerValues.end() ? -1 : static_cast<int>(kept->second));
    }
    return mutes;
}

std::string Joined(const std::vector<int> &v)
{
    std::string s;
    for (int x : v) s += (s.empty() ? "" : ",") + std::to_string(x);
    return s;
}

// The stream bytes a time-shift ring file has taken so far (its header, read while it is written).
long long RingWritten(const std::string &winPath)
{
    HANDLE f = CreateFileA(winPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return -1;
    uint8_t header[32] = {};
    DWORD got = 0;
    bool ok = ReadFile(f, header, sizeof header, &got, nullptr) && got == sizeof header &&
              memcmp(header, "TSRING01", 8) == 0;
    CloseHandle(f);
    return ok ? static_cast<long long>(At<uint64_t>(header, 16)) : -1;
}

// A packed DIB (header and bottom-up RGB24 rows) written as a bitmap file.
bool SaveDib(const void *dib, const std::string &winPath)
{
    const BITMAPINFOHEADER *h = static_cast<const BITMAPINFOHEADER *>(dib);
    DWORD rows = ((h->biWidth * 3 + 3) & ~3) * std::abs(h->biHeight);
    BITMAPFILEHEADER f = {};
    f.bfType = 0x4D42;
    f.bfOffBits = sizeof f + sizeof *h;
    f.bfSize = f.bfOffBits + rows;
    std::string bytes(reinterpret_cast<const char *>(&f), sizeof f);
    bytes.append(static_cast<const char *>(dib), sizeof *h + rows);
    return qvtest::WriteFileText(winPath, bytes);
}

// The screen under the host window, as a bitmap file.
void Screenshot(HWND window, const std::string &winPath)
{
    RECT r;
    GetWindowRect(window, &r);
    int w = r.right - r.left, h = r.bottom - r.top;
    HDC screen = GetDC(nullptr), mem = CreateCompatibleDC(screen);
    BITMAPINFOHEADER bi = {sizeof bi, w, h, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    void *bits = nullptr;
    HBITMAP bmp = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO *>(&bi), DIB_RGB_COLORS,
                                   &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(mem, bmp);
    BitBlt(mem, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
    GdiFlush();
    bi.biSizeImage = ((w * 3 + 3) & ~3) * h;
    std::vector<char> dib(sizeof bi + bi.biSizeImage);
    memcpy(dib.data(), &bi, sizeof bi);
    memcpy(dib.data() + sizeof bi, bits, bi.biSizeImage);
    SaveDib(dib.data(), winPath);
    SelectObject(mem, old);
    DeleteObject(bmp);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
}

using qvtest::DibPixel;

// A window of the viewer's video window class that keeps the on-screen texts sent to it.
struct TipTexts {
    static std::vector<std::pair<std::string, int>> &Got()
    {
        static std::vector<std::pair<std::string, int>> got;
        return got;
    }
    static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l)
    {
        if (m == WM_COPYDATA) {
            auto *cd = reinterpret_cast<COPYDATASTRUCT *>(l);
            if (cd->dwData == 777 && cd->cbData == 1032) {
                const char *text = static_cast<const char *>(cd->lpData) + sizeof(HWND);
                int showMs = 0;
                memcpy(&showMs, static_cast<const char *>(cd->lpData) + 1028, 4);
                Got().push_back({text, showMs});
            }
            return TRUE;
        }
        return DefWindowProcA(h, m, w, l);
    }
    TipTexts()
    {
        window = CreateWindowExA(0, qvtest::RegisterWindowClass("Halyard_VideoWindowClass", Proc),
                                 "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
        Got().clear();
    }
    ~TipTexts() { DestroyWindow(window); }
    HWND window;
};

class OstrelRecorder : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        CoInitialize(nullptr);
        ASSERT_TRUE(RegisterServer("KovCapture.dll"));  // "KOV Capture" and "KOV Audio(...)"
        ASSERT_TRUE(RegisterServer("Lumsey.dll"));
        ASSERT_TRUE(RegisterServer("IvarelMpeg.dll"));
        // The Ivarel filters as compressors only, not installed among the DirectShow filters:
        // an empty codec stays empty (uncompressed capture) rather than becoming the encoders.
        for (const char *clsid : {"{317DDB65-870E-11D3-9C32-00104B3801F6}", "{0CD2E141-8D60-11D3-9C32-00104B3801F6}",
                                  "{317DDB63-870E-11D3-9C32-00104B3801F7}", "{1D349B41-9B67-11D3-B718-00A0CC502E02}"})
            SHDeleteKeyA(HKEY_CLASSES_ROOT,
                         (std::string("CLSID\\{083863F1-70DE-11D0-BD40-00A0C911CE86}\\Instance\\") + clsid).c_str());
        ASSERT_TRUE(plugin.Load(qvtest::BinaryPathWindows("Ostrel.dll").c_str()));
        ASSERT_TRUE(KeepPluginMixerValues(GetModuleHandleA("Ostrel.dll")));
    }
    static void TearDownTestSuite() { qvtest::CallServerEntry("IvarelMpeg.dll", "DllUnregisterServer"); }
    void SetUp() override
    {
        SHDeleteKeyA(HKEY_CURRENT_USER, kDllKey);
        HostEvents().Clear();
        if (!host) host = CreateHostWindow();
    }
    void TearDown() override
    {
        if (plugin.BLF_Terminate) plugin.BLF_Terminate();
    }
    // A monitor engine (without audio capture unless asked), its preview in the host window;
    // still sets the still-capture configuration first.
    void StartMonitor(bool withAudio = false, const StillCaptureConfig *still = nullptr)
    {
        ASSERT_TRUE(plugin.BLF_Initialize(host, kBlfEngineFull));
        if (still) ASSERT_TRUE(plugin.DS_SetConfig_IvSCap(*still));
        BlfAudioSettingBlock audio = {};
        ASSERT_TRUE(plugin.DS_GetAudioSetting(&audio));
        Put<int32_t>(audio.bytes, 604, withAudio ? 1 : 0);
        ASSERT_TRUE(plugin.DS_SetAudioSetting(audio));
        ASSERT_TRUE(plugin.BLF_SetCallbackProc(reinterpret_cast<void *>(HostCallback)));
        ASSERT_TRUE(plugin.BLF_CreateOverlayWindow(host, 0, 0, 640, 480));
    }
    // Records for about ms milliseconds; returns the events of the capture.
    std::vector<HostEvent> Record(const std::string &file, DWORD ms)
    {
        HostEvents().Clear();
        EXPECT_TRUE(plugin.BLF_SetMediaFile(file.c_str()));
        EXPECT_TRUE(plugin.BLF_StartCapture(kBlfCaptureRecord));
        PumpUntil([] { return HostEvents().Count(kBlfEventProgress) >= 3; }, 10000);
        Pump(ms);
        EXPECT_TRUE(plugin.BLF_Stop());
        return HostEvents().Events();
    }
    static PluginTable plugin;
    static HWND host;
};
PluginTable OstrelRecorder::plugin;
HWND OstrelRecorder::host = nullptr;

TEST_F(OstrelRecorder, LifeCycleAndTheTrialEngine)
{
    char name[260] = {};
    ASSERT_TRUE(plugin.BLF_GetModuleName(name));
    EXPECT_STREQ("qpvds.dll", name);
    int caps = 0;
    EXPECT_TRUE(plugin.BLF_Get_Module_Info(&caps));
    EXPECT_EQ(0x3FFF1F, caps);
    EXPECT_FALSE(plugin.BLF_Initialize(host, 9));

    // The trial engine lives a whole engine life: its settings are read and written back.
    DWORD v = 0;
    EXPECT_FALSE(GetDword("DS", "Channel", &v));
    EXPECT_TRUE(plugin.BLF_CanInitialize(kBlfEngineLive));
    EXPECT_TRUE(GetDword("", "CaptureMode", &v));
    EXPECT_TRUE(GetDword("DS", "Channel", &v));
    SHDeleteKeyA(HKEY_CURRENT_USER, kDllKey);

    ASSERT_TRUE(plugin.BLF_Initialize(host, kBlfEngineLive));
    EXPECT_FALSE(plugin.BLF_Initialize(host, kBlfEngineFull));
    // A trial while an engine exists is refused and leaves that engine alone.
    EXPECT_FALSE(plugin.BLF_CanInitialize(kBlfEngineLive));
    int mode = -1;
    EXPECT_TRUE(plugin.BLF_GetCaptureMode(&mode));
    EXPECT_EQ(0, mode);
    EXPECT_TRUE(plugin.BLF_Get_Module_Info(&caps));
    EXPECT_EQ(1, caps);
    // Pointer checks: a NULL or read-only out pointer is refused without a crash.
    EXPECT_FALSE(plugin.BLF_GetCaptureMode(nullptr));
    EXPECT_FALSE(plugin.BLF_GetCaptureMode(reinterpret_cast<int *>(const_cast<char *>(kDllKey))));
    int value = 5;
    EXPECT_FALSE(plugin.BLF_GetOverlayParam(1, &value));
    EXPECT_EQ(0, value);

    // The time limit never fires (its seconds are fixed at the largest value), so it is not
    // reported as on, whatever "capture.time.on" says.
    uint8_t param[24];
    ASSERT_TRUE(plugin.BLF_GetCaptureParam(param));
    EXPECT_EQ(0, At<int32_t>(param, 8));
    int info[2] = {7, 7};
    ASSERT_TRUE(plugin.BLF_GetCaptureInfo(info));
    EXPECT_EQ(0, info[1]);

    EXPECT_TRUE(plugin.BLF_Terminate());
    EXPECT_FALSE(plugin.BLF_Terminate());
    EXPECT_TRUE(GetDword("", "CaptureMode", &v));
    EXPECT_TRUE(GetDword("", "FileOverWrite", &v));
    EXPECT_EQ(1u, v);
    EXPECT_TRUE(GetDword("DS", "Display", &v));
    EXPECT_EQ(4u, v);
}

TEST_F(OstrelRecorder, SettingsAsReadFromTheRegistry)
{
    struct Case {
        const char *what;
        void (*set)();
        void (*check)(const uint8_t *video, const uint8_t *audio);
    };
    const Case cases[] = {
        {"defaults", [] {},
         [](const uint8_t *v, const uint8_t *a) {
             EXPECT_STREQ("KOV Capture", reinterpret_cast<const char *>(v));
             EXPECT_STREQ("KOV Audio(HALYARD ONLY)", reinterpret_cast<const char *>(a));
             EXPECT_EQ(640, At<int32_t>(v, 560));
             EXPECT_EQ(480, At<int32_t>(v, 568));
             EXPECT_DOUBLE_EQ(29.97, At<double>(v, 576));
             EXPECT_EQ(16, At<int16_t>(a, 548));
             EXPECT_EQ(44100, At<int32_t>(a, 540));
         }},
        {"AudioBitrate 12 reads as 16", [] { SetDword("DS", "AudioBitrate", 12); },
         [](const uint8_t *, const uint8_t *a) { EXPECT_EQ(16, At<int16_t>(a, 548)); }},
        {"AudioBitrate 8 stays", [] { SetDword("DS", "AudioBitrate", 8); },
         [](const uint8_t *, const uint8_t *a) { EXPECT_EQ(8, At<int16_t>(a, 548)); }},
        {"empty VideoSource", [] { SetString("DS", "VideoSource", ""); },
         [](const uint8_t *v, const uint8_t *) {
             EXPECT_STREQ("KOV Capture", reinterpret_cast<const char *>(v));
         }},
        {"VideoFps 0 is refused", [] { SetString("DS", "VideoFps", "0"); },
         [](const uint8_t *v, const uint8_t *) { EXPECT_DOUBLE_EQ(29.97, At<double>(v, 576)); }},
        {"VideoFps 25", [] { SetString("DS", "VideoFps", "25.0"); },
         [](const uint8_t *v, const uint8_t *) { EXPECT_DOUBLE_EQ(25.0, At<double>(v, 576)); }},
        {"both Ivarel encoders: the encoder's size and rate",
         [] {
             SetString("DS", "VideoCodec", "Ivarel MPEG Video Encoder");
             SetString("DS", "AudioCodec", "Ivarel MPEG Audio Encoder");
             SetDword("IV", "VideoFrameRate", 3);
             SetString("DS", "VideoFps", "15");
             SetDword("DS", "VideoWidth", 160);
         },
         [](const uint8_t *v, const uint8_t *) {
             EXPECT_DOUBLE_EQ(25.0, At<double>(v, 576));
             EXPECT_EQ(320, At<int32_t>(v, 560));
             EXPECT_EQ(240, At<int32_t>(v, 568));
             EXPECT_EQ(1, At<int32_t>(v, 588));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SHDeleteKeyA(HKEY_CURRENT_USER, kDllKey);
        c.set();
        ASSERT_TRUE(plugin.BLF_Initialize(host, kBlfEngineLive));
        BlfVideoSettingBlock video = {};
        BlfAudioSettingBlock audio = {};
        ASSERT_TRUE(plugin.DS_GetVideoSetting(&video));
        ASSERT_TRUE(plugin.DS_GetAudioSetting(&audio));
        c.check(video.bytes, audio.bytes);
        ASSERT_TRUE(plugin.BLF_Terminate());
    }
}

TEST_F(OstrelRecorder, RecordsRoundTripByteExact)
{
    ASSERT_TRUE(plugin.BLF_Initialize(host, kBlfEngineLive));
    BlfVideoSettingBlock video = {};
    strcpy(reinterpret_cast<char *>(video.bytes), "Some Other Camera");
    const GUID subtype = {0x32595559, 0, 0x10, {0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71}};
    Put(video.bytes, 260, subtype);
    strcpy(reinterpret_cast<char *>(video.bytes + 300), "Some Codec");
    Put<int32_t>(video.bytes, 560, 352);
    Put<int32_t>(video.bytes, 568, 240);
    Put<double>(video.bytes, 576, 14.985);
    Put<int32_t>(video.bytes, 588, 1);
    Put<int32_t>(video.bytes, 596, 1);
    BlfVideoSettingBlock want = video;
    for (size_t at : {256, 276, 556, 564, 572, 584, 592, 600}) Put<int32_t>(want.bytes, at, 1);
    ASSERT_TRUE(plugin.DS_SetVideoSetting(video));
    BlfVideoSettingBlock back = {};
    ASSERT_TRUE(plugin.DS_GetVideoSetting(&back));
    EXPECT_EQ(0, memcmp(want.bytes, back.bytes, sizeof want.bytes));

    BlfAudioSettingBlock audio = {};
    strcpy(reinterpret_cast<char *>(audio.bytes), "Line In");
    strcpy(reinterpret_cast<char *>(audio.bytes + 280), "PCM");
    const int32_t words[][2] = {{540, 48000},  {564, 192000}, {572, 32000},
                                {596, 128000}, {604, 1},      {612, 1}};
    for (const auto &w : words) Put<int32_t>(audio.bytes, w[0], w[1]);
    Put<int16_t>(audio.bytes, 548, 16);
    Put<int16_t>(audio.bytes, 556, 2);
    Put<int16_t>(audio.bytes, 580, 8);
    Put<int16_t>(audio.bytes, 588, 1);
    BlfAudioSettingBlock wantAudio = audio;
    for (size_t at : {256, 536, 544, 552, 560, 568, 576, 584, 592, 600, 608, 616})
        Put<int32_t>(wantAudio.bytes, at, 1);
    ASSERT_TRUE(plugin.DS_SetAudioSetting(audio));
    BlfAudioSettingBlock backAudio = {};
    ASSERT_TRUE(plugin.DS_GetAudioSetting(&backAudio));
    EXPECT_EQ(0, memcmp(wantAudio.bytes, backAudio.bytes, sizeof wantAudio.bytes));
    // Audio became the master stream; the video record says so no more.
    ASSERT_TRUE(plugin.DS_GetVideoSetting(&back));
    EXPECT_EQ(0, At<int32_t>(back.bytes, 596));
    // A video record with its master flag 0 leaves audio the master; a zero rate is not taken.
    Put<int32_t>(video.bytes, 596, 0);
    Put<double>(video.bytes, 576, 0.0);
    ASSERT_TRUE(plugin.DS_SetVideoSetting(video));
    ASSERT_TRUE(plugin.DS_GetAudioSetting(&backAudio));
    EXPECT_EQ(1, At<int32_t>(backAudio.bytes, 612));
    ASSERT_TRUE(plugin.DS_GetVideoSetting(&back));
    EXPECT_DOUBLE_EQ(14.985, At<double>(back.bytes, 576));
    Put<int32_t>(audio.bytes, 612, 0);
    ASSERT_TRUE(plugin.DS_SetAudioSetting(audio));
    ASSERT_TRUE(plugin.DS_GetAudioSetting(&backAudio));
    EXPECT_EQ(0, At<int32_t>(backAudio.bytes, 612));

    BlfEncoderConfigBlock iv = {}, ivBack = {};
    ASSERT_TRUE(plugin.IV_GetConfig(&ivBack));
    const int32_t defaults[29] = {320, 240, 3000, 1, 15, 3, 8, 8, 2, 1, 4, 2, 2, 48000, 224,
                                  0,   75,  2048, 1, 0,  0, 1, 0, 0, 0, 0, 1, 0, 0};
    EXPECT_EQ(0, memcmp(defaults, ivBack.bytes, sizeof defaults));
    for (int i = 0; i < 116; ++i) iv.bytes[i] = static_cast<uint8_t>(i * 7 + 1);
    ASSERT_TRUE(plugin.IV_SetConfig(iv));
    ASSERT_TRUE(plugin.IV_GetConfig(&ivBack));
    EXPECT_EQ(0, memcmp(iv.bytes, ivBack.bytes, sizeof iv.bytes));
    EXPECT_FALSE(plugin.IV_GetConfig(nullptr));
    ASSERT_TRUE(plugin.BLF_Terminate());

    // Values changed through the records last only as long as the engine.
    ASSERT_TRUE(plugin.BLF_Initialize(host, kBlfEngineLive));
    ASSERT_TRUE(plugin.DS_GetVideoSetting(&back));
    EXPECT_EQ(640, At<int32_t>(back.bytes, 560));
    EXPECT_STREQ("KOV Capture", reinterpret_cast<const char *>(back.bytes));
}

TEST_F(OstrelRecorder, PreviewShowsTheTestPicture)
{
    // A child of the host's video window ahead of the renderer's is not taken for it.
    HWND decoy = CreateWindowExA(0, "STATIC", "decoy", WS_CHILD, 0, 0, 10, 10, host, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
    StartMonitor();
    HWND renderer = nullptr;
    ASSERT_TRUE(plugin.BLF_GetOverlayWindow(&renderer));
    EXPECT_NE(decoy, renderer);
    EXPECT_EQ(host, GetParent(renderer));
    DestroyWindow(decoy);
    char name[260] = {};
    ASSERT_TRUE(plugin.BLF_GetSelectedDeviceFriendlyName(4, name));
    EXPECT_STREQ("KOV Capture", name);
    int w = 0, h = 0;
    ASSERT_TRUE(plugin.BLF_Get_Video_Size(&w, &h));
    EXPECT_EQ(640, w);
    EXPECT_EQ(480, h);
    ASSERT_TRUE(plugin.BLF_Can_Command(kBlfCmdStillLive));
    void *first = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return plugin.BLF_GetImage(&first) != FALSE; }, 10000));
    std::vector<char> firstCopy(static_cast<char *>(first), static_cast<char *>(first) +
                                                                sizeof(BITMAPINFOHEADER) +
                                                                640 * 480 * 3);
    Pump(500);
    void *later = nullptr;
    ASSERT_TRUE(plugin.BLF_GetImage(&later));
    const BITMAPINFOHEADER *bh = static_cast<const BITMAPINFOHEADER *>(later);
    EXPECT_EQ(640, bh->biWidth);
    EXPECT_EQ(480, bh->biHeight);
    // Colour bars below the texts: white, yellow, cyan ... black.
    EXPECT_EQ(0xFFFFFFu, DibPixel(later, 20, 400));
    EXPECT_EQ(0xFFFF00u, DibPixel(later, 100, 400));
    EXPECT_EQ(0x00FFFFu, DibPixel(later, 180, 400));
    EXPECT_EQ(0x000000u, DibPixel(later, 620, 400));
    // The frame counter moves, the bars stay.
    EXPECT_NE(0, memcmp(firstCopy.data() + sizeof(BITMAPINFOHEADER), bh + 1, 640 * 3 * 480));
    EXPECT_TRUE(SaveDib(later, qvtest::OutputPathWindows("preview_still.bmp")));
    Pump(300);
    Screenshot(host, qvtest::OutputPathWindows("preview_window.bmp"));
    EXPECT_TRUE(plugin.BLF_DeleteImage());

    // Picture controls through the device's IAMVideoProcAmp.
    int min = -1, max = -1, step = -1, def = -1, flags = -1, value = -1;
    ASSERT_TRUE(plugin.BLF_GetVideoParameterRange(0, &min, &max, &step, &def, &flags));
    EXPECT_EQ(0, min);
    EXPECT_EQ(255, max);
    ASSERT_TRUE(plugin.BLF_SetVideoParameter(0, 200));
    ASSERT_TRUE(plugin.BLF_GetVideoParameter(0, &value));
    EXPECT_EQ(200, value);
    EXPECT_FALSE(plugin.BLF_SetVideoParameter(0, 999));
}

// Capture filters made first (BLF_InitCapFilters) get their monitor from BLF_CreateOverlayWindow.
TEST_F(OstrelRecorder, OverlayWindowOverFiltersMadeBeforeStartsTheMonitor)
{
    ASSERT_TRUE(plugin.BLF_Initialize(host, kBlfEngineFull));
    ASSERT_TRUE(plugin.BLF_InitCapFilters());
    HWND renderer = nullptr;
    EXPECT_FALSE(plugin.BLF_GetOverlayWindow(&renderer)) << "no monitor graph yet";
    ASSERT_TRUE(plugin.BLF_CreateOverlayWindow(host, 0, 0, 640, 480));
    ASSERT_TRUE(plugin.BLF_GetOverlayWindow(&renderer));
    EXPECT_EQ(host, GetParent(renderer));
    void *dib = nullptr;
    EXPECT_TRUE(PumpUntil([&] { return plugin.BLF_GetImage(&dib) != FALSE; }, 10000));
}

// A capture whose file cannot be created does not start; monitoring goes on.
TEST_F(OstrelRecorder, CaptureThatCannotStartLeavesTheMonitorRunning)
{
    StartMonitor();
    HostEvents().Clear();
    ASSERT_TRUE(plugin.BLF_SetMediaFile(
        (qvtest::OutputPathWindows("missing-folder") + "\\refused.avi").c_str()));
    EXPECT_FALSE(plugin.BLF_StartCapture(kBlfCaptureRecord));
    EXPECT_EQ(0u, HostEvents().Events().size());
    EXPECT_FALSE(plugin.BLF_Stop());
    void *first = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return plugin.BLF_GetImage(&first) != FALSE; }, 10000));
    // Time shift needs the Ivarel encoders.
    EXPECT_FALSE(plugin.BLF_StartCapture(kBlfCaptureTimeShift));
}

// Time shift through the Ivarel filters: the ring file beside the capture file, the start that
// stands paused, playback behind live and its transport, and the stop back to monitoring.
TEST_F(OstrelRecorder, TimeShiftPlaysBehindLive)
{
    SetString("DS", "VideoCodec", "Ivarel MPEG Video Encoder");
    SetString("DS", "AudioCodec", "Ivarel MPEG Audio Encoder");
    SetDword("DS", "ShowVideoWindowInTs", 0);  // a null renderer: no picture needed here
    // A nominal rate below the stand-in encoder's, so that the live point (in nominal bytes)
    // lies within what is written; a ring of five minutes at that rate.
    SetDword("IV", "VideoBitRate", 64);
    SetDword("IV", "MPEGAudioBitRate", 32);
    StartMonitor(false);
    std::string file = qvtest::OutputPathWindows("shift.m2p");
    ASSERT_TRUE(plugin.KOV_Ts_SetParam(qvtest::OutputPathWindows("").c_str(), 5, 0));
    int enc = -1, play = -1, oldest = -1;
    EXPECT_FALSE(plugin.BLF_GetTsTime(&enc, &play, &oldest));  // no time shift yet
    EXPECT_FALSE(plugin.BLF_Pause());
    HostEvents().Clear();
    ASSERT_TRUE(plugin.BLF_SetMediaFile(file.c_str()));
    char named[260] = {};
    ASSERT_TRUE(plugin.BLF_GetMediaFile(named));
    file = named;
    DeleteFileA((file + "Ts").c_str());
    PluginWaveOutMutes(0);
    ASSERT_TRUE(plugin.KOV_Ts_SetDisableChannel(0, 1));
    DWORD before = GetTickCount();
    ASSERT_TRUE(plugin.BLF_StartCapture(kBlfCaptureTimeShift));
    DWORD started = GetTickCount();
    // Channel changes disabled in time shift only: tuning and the input are refused now.
    EXPECT_FALSE(plugin.BLF_SetTunerChannel(0, 0, 20));
    EXPECT_FALSE(plugin.BLF_SetVideoInputSource(0));
    EXPECT_EQ("1", Joined(PluginWaveOutMutes()));  // muted while it stands paused
    EXPECT_GE(started - before, 3000u);  // the ring's first bytes, then three seconds more
    EXPECT_TRUE(qvtest::FileExists(file + "Ts"));
    ASSERT_TRUE(plugin.BLF_GetTsTime(&enc, &play, &oldest));
    EXPECT_EQ(0, play);
    EXPECT_EQ(0, oldest);
    EXPECT_FALSE(plugin.BLF_GetTsTime(&enc, nullptr, &oldest));
    ASSERT_GE(HostEvents().Events().size(), 1u);
    EXPECT_EQ(kBlfEventStarted, HostEvents().Events().front().code);

    // The recorded time is the stream written, at the nominal rate (the ring file's header
    // counts its bytes), without the elapsed time added once more.
    ASSERT_TRUE(PumpUntil([&] {
        return plugin.BLF_GetTsTime(&enc, &play, &oldest) && enc > 8000 &&
               GetTickCount() - started > 5000;
    }, 20000)) << "recorded " << enc << " ms, ring " << RingWritten(file + "Ts") << " bytes";
    const long long rate = 64 * 1024 + 32 * 1000;
    auto writtenMs = [&] { return RingWritten(file + "Ts") * 8 * 1000 / rate; };
    long long low = writtenMs();
    plugin.BLF_GetTsTime(&enc, &play, &oldest);
    long long high = writtenMs();
    EXPECT_LE(low - 1, enc);
    EXPECT_GE(high, enc);
    // Paused: the play position stays while the ring fills.
    int pausedAt = play;
    Pump(300);
    plugin.BLF_GetTsTime(&enc, &play, &oldest);
    EXPECT_EQ(pausedAt, play);
    // Positions set are read back (whole seconds), the start is the oldest position held.
    const struct {
        int set, read;
    } positions[] = {{2000, 2000}, {2999, 2000}, {-500, 0}, {4000, 4000}};
    for (const auto &c : positions) {
        SCOPED_TRACE(c.set);
        ASSERT_TRUE(plugin.BLF_Set_Play_Position(c.set));
        plugin.BLF_GetTsTime(&enc, &play, &oldest);
        EXPECT_NEAR(c.read, play, 1);
    }
    ASSERT_TRUE(plugin.BLF_Rew(600000));
    plugin.BLF_GetTsTime(&enc, &play, &oldest);
    EXPECT_EQ(0, play);
    EXPECT_EQ(0, oldest);
    ASSERT_TRUE(plugin.BLF_Set_Play_Position(pausedAt));
    plugin.BLF_GetTsTime(&enc, &pausedAt, &oldest);
    // Played: the read position moves on.
    ASSERT_TRUE(plugin.BLF_Play());
    EXPECT_EQ("0", Joined(PluginWaveOutMutes()));  // as they were
    int playing = 0;
    EXPECT_TRUE(PumpUntil([&] {
        int e, p, o;
        return plugin.BLF_GetTsTime(&e, &p, &o) && (playing = p) > pausedAt + 6000;
    }, 10000));
    ASSERT_TRUE(plugin.BLF_Pause());
    // Rewind by whole seconds: 1500 ms moves one second's worth of bytes back (first three
    // seconds back, away from the second before live that the play figure is kept below).
    int a = 0, b = 0;
    ASSERT_TRUE(plugin.BLF_Rew(3500));
    plugin.BLF_GetTsTime(&enc, &a, &oldest);
    ASSERT_LT(a, enc - 2000);
    ASSERT_GT(a, oldest + 1500);
    ASSERT_TRUE(plugin.BLF_Rew(1500));
    plugin.BLF_GetTsTime(&enc, &b, &oldest);
    EXPECT_NEAR(a - 1000, b, 1);
    // Fast forward never passes three seconds behind live (in bytes at the nominal rate; the
    // engine's start lies between the call and its return).
    ASSERT_TRUE(PumpUntil([&] { return GetTickCount() - started > 6000; }, 10000));
    ASSERT_TRUE(plugin.BLF_Ff(600000));
    DWORD now = GetTickCount();
    plugin.BLF_GetTsTime(&enc, &play, &oldest);
    EXPECT_GE(play, (static_cast<int>(now - started) / 1000 - 3) * 1000 - 1);
    EXPECT_LE(play, (static_cast<int>(now - before) / 1000 - 3) * 1000);
    EXPECT_LT(play, enc - 1000);

    ASSERT_TRUE(plugin.BLF_Stop());
    EXPECT_FALSE(plugin.BLF_GetTsTime(&enc, &play, &oldest));
    ASSERT_GE(HostEvents().Events().size(), 2u);
    EXPECT_EQ(kBlfEventFinished, HostEvents().Events().back().code);
    // Monitoring again.
    void *image = nullptr;
    EXPECT_TRUE(PumpUntil([&] { return plugin.BLF_GetImage(&image) != FALSE; }, 10000));
    // A ring of 1 minute records nothing beside it.
    EXPECT_FALSE(qvtest::FileExists(file));
}

// "TimeShift Time" 0: the multiplexed stream is also recorded into the capture file, which is
// kept as the recording when time shift ends.
TEST_F(OstrelRecorder, TimeShiftOfZeroMinutesRecordsTheCaptureFile)
{
    SetString("DS", "VideoCodec", "Ivarel MPEG Video Encoder");
    SetString("DS", "AudioCodec", "Ivarel MPEG Audio Encoder");
    SetDword("DS", "NonWaitTimeShift", 1);  // the picture shown in the host's video window
    SetDword("KOV", "TimeShift Time", 0);
    SetString("KOV", "TimeShift Path", qvtest::OutputPathWindows("").c_str());
    StartMonitor(false);
    ASSERT_TRUE(plugin.BLF_SetMediaFile(qvtest::OutputPathWindows("parallel.m2p").c_str()));
    char named[260] = {};
    ASSERT_TRUE(plugin.BLF_GetMediaFile(named));
    std::string file = named;
    DeleteFileA(file.c_str());
    HostEvents().Clear();
    PluginWaveOutMutes(1);  // muted before: muted again after
    DWORD before = GetTickCount();
    ASSERT_TRUE(plugin.BLF_StartCapture(kBlfCaptureTimeShift));
    DWORD started = GetTickCount();
    EXPECT_GE(started - before, 3000u);  // without the wait, still the settling time
    ASSERT_TRUE(PumpUntil([] { return HostEvents().Count(kBlfEventProgress) >= 20; }, 15000));
    PluginWaveOutMutes(0);
    ASSERT_TRUE(plugin.BLF_Play());
    EXPECT_EQ("1", Joined(PluginWaveOutMutes()));  // the switch as it was found
    Pump(1000);
    ASSERT_TRUE(plugin.BLF_Stop());
    DWORD stopped = GetTickCount();
    ASSERT_EQ(kBlfEventFinished, HostEvents().Events().back().code);
    EXPECT_EQ("mpeg2video,320,240",
              Probe(file, "-select_streams v:0 -show_entries stream=codec_name,width,height"));
    // The recording holds the whole time shift from the first run of the graph on, across the
    // stop that connects the playback side: the three seconds' settling inside the start too.
    double ms = 1000 * std::atof(Probe(file, "-show_entries format=duration").c_str());
    EXPECT_GT(ms, stopped - started + 2500.0) << "start " << started - before << " ms, then "
                                              << stopped - started << " ms";
    EXPECT_LT(ms, stopped - before + 500.0) << "start " << started - before << " ms, then "
                                            << stopped - started << " ms";
    int frames = std::atoi(
        Probe(file, "-count_frames -select_streams v:0 -show_entries stream=nb_read_frames").c_str());
    EXPECT_GT(frames, 30);
    EXPECT_EQ("", qvtest::DecodeErrors(qvtest::WindowsToUnixPath(file)));
}

TEST_F(OstrelRecorder, AviCaptureEventsAndFrameCount)
{
    StartMonitor();
    std::string file = qvtest::OutputPathWindows("capture.avi");
    DeleteFileA(file.c_str());
    std::vector<HostEvent> events = Record(qvtest::OutputPathWindows("capture.xyz"), 2000);
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(kBlfEventStarted, events.front().code);
    EXPECT_FALSE(events.front().hasText);
    EXPECT_EQ(kBlfEventFinished, events.back().code);
    size_t progress = 0;
    for (size_t i = 1; i + 1 < events.size(); ++i) {
        EXPECT_EQ(kBlfEventProgress, events[i].code);
        progress += events[i].code == kBlfEventProgress;
    }
    EXPECT_GE(progress, 15u);
    const HostEvent &end = events.back();
    ASSERT_TRUE(end.hasText);
    // The summary in the system's language (the tests run under a Japanese locale).
    std::string count = std::to_string(end.info.capturedFrames);
    EXPECT_TRUE(end.text.find("Captured " + count + " frames") != std::string::npos ||
                end.text.find(": " + count + "\r\n") != std::string::npos)
        << end.text;
    EXPECT_GE(end.info.elapsedMs, 2000);
    EXPECT_GT(end.info.capturedFrames, 40);
    // Figures are relative to the start: the preview's frames before it do not count.
    EXPECT_LE(end.info.capturedFrames, end.info.elapsedMs * 30 / 1000 + 3);
    EXPECT_GE(end.info.droppedFrames, 0);
    EXPECT_LE(end.info.droppedFrames, end.info.capturedFrames / 4);

    char got[260] = {};
    ASSERT_TRUE(plugin.BLF_GetMediaFile(got));
    EXPECT_EQ(file, std::string(got));
    // The file: as many pictures as the plug-in counted, of the capture size.
    std::string frames =
        Probe(file, "-select_streams v:0 -show_entries stream=codec_name,width,height");
    EXPECT_EQ("rawvideo,640,480", frames);
    // As many pictures as the plug-in counted, but for the few Wine's AVI multiplexer still held
    // in its queue when the graph stopped.
    int inFile = std::atoi(
        Probe(file, "-count_frames -select_streams v:0 -show_entries stream=nb_read_frames")
            .c_str());
    EXPECT_LE(inFile, end.info.capturedFrames);
    EXPECT_GE(inFile, end.info.capturedFrames - 8);
    bool ok = false;
    qvtest::RunHostText("ffmpeg -nostdin -v error -y -ss 1 -i '" + qvtest::WindowsToUnixPath(file) +
                            "' -frames:v 1 '" + qvtest::OutputDir() + "/capture_frame.png'",
                        &ok, 60000);
    EXPECT_TRUE(ok);
    // Back in monitor mode: the preview runs again.
    void *dib = nullptr;
    EXPECT_TRUE(PumpUntil([&] { return plugin.BLF_GetImage(&dib) != FALSE; }, 10000));
}

// A picture size set while the monitor runs reaches the device once the capture graph's window
// is set up (the connected pin takes it as a new connection), and stays for the monitor after.
TEST_F(OstrelRecorder, CaptureTakesTheVideoSizeSetWhileMonitoring)
{
    StartMonitor();
    int w = 0, h = 0;
    ASSERT_TRUE(plugin.BLF_Get_Video_Size(&w, &h));
    EXPECT_EQ(640, w);
    BlfVideoSettingBlock video = {};
    ASSERT_TRUE(plugin.DS_GetVideoSetting(&video));
    Put<int32_t>(video.bytes, 560, 320);
    Put<int32_t>(video.bytes, 568, 240);
    ASSERT_TRUE(plugin.DS_SetVideoSetting(video));
    ASSERT_TRUE(plugin.BLF_Get_Video_Size(&w, &h));
    EXPECT_EQ(640, w) << "taken only by the next graph";
    std::string file = qvtest::OutputPathWindows("resized.avi");
    DeleteFileA(file.c_str());
    std::vector<HostEvent> events = Record(file, 500);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(kBlfEventFinished, events.back().code);
    EXPECT_EQ("rawvideo,320,240",
              Probe(file, "-select_streams v:0 -show_entries stream=codec_name,width,height"));
    ASSERT_TRUE(plugin.BLF_Get_Video_Size(&w, &h));
    EXPECT_EQ(320, w);
    EXPECT_EQ(240, h);
    void *dib = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return plugin.BLF_GetImage(&dib) != FALSE; }, 10000));
    EXPECT_EQ(320, static_cast<const BITMAPINFOHEADER *>(dib)->biWidth) << "the monitor's picture";
}

// UseLumio bit value 1: the monitor's picture through the Lumio colour space converter into the
// Lumio renderer (added as "Video Renderer"), the captured sound into the same renderer; with
// the outside filters missing, the picture goes to the default renderer.
TEST_F(OstrelRecorder, LumioMonitorChainAndItsAbsence)
{
    const char kStandIn[] = "Software\\Quorvex\\Lumio7300\\StandIn";
    ASSERT_TRUE(RegisterServer("LumioDsr.dll"));
    struct Unregister {  // the Lumio filters change other graphs of the prefix
        ~Unregister() { qvtest::CallServerEntry("LumioDsr.dll", "DllUnregisterServer"); }
    } unregister;
    SetDword("DS", "UseLumio", 1);
    SetDword("DS", "GraphEdit", 1);
    SHDeleteKeyA(HKEY_CURRENT_USER, kStandIn);
    auto noted = [&](const char *name) {
        DWORD v = 0, size = sizeof v;
        RegGetValueA(HKEY_CURRENT_USER, kStandIn, name, RRF_RT_REG_DWORD, nullptr, &v, &size);
        return v;
    };
    const CLSID kLumioRenderer = {
        0x2E42FF7E, 0x7EDD, 0x4307, {0xB5, 0x01, 0xCC, 0x20, 0x44, 0xFB, 0x1C, 0x54}};
    // The monitor graph's Lumio renderer: its name, and whether its second input (sound) is taken.
    auto lumio = [&](std::wstring *name, bool *sound) {
        auto *graph = static_cast<IFilterGraph *>(RegisteredGraph(IID_IFilterGraph));
        IEnumFilters *filters = nullptr;
        bool found = false;
        if (graph && SUCCEEDED(graph->EnumFilters(&filters))) {
            IBaseFilter *f = nullptr;
            while (!found && filters->Next(1, &f, nullptr) == S_OK) {
                CLSID clsid = {};
                f->GetClassID(&clsid);
                if (IsEqualCLSID(kLumioRenderer, clsid)) {
                    found = true;
                    FILTER_INFO info = {};
                    f->QueryFilterInfo(&info);
                    if (info.pGraph) info.pGraph->Release();
                    *name = info.achName;
                    IPin *in = FilterPin(f, 0, 1), *peer = nullptr;
                    *sound = in && SUCCEEDED(in->ConnectedTo(&peer));
                    if (peer) peer->Release();
                    if (in) in->Release();
                }
                f->Release();
            }
            filters->Release();
        }
        if (graph) graph->Release();
        return found;
    };
    StartMonitor(true);
    EXPECT_TRUE(PumpUntil([&] { return noted("ConverterPictures") >= 20; }, 10000));
    EXPECT_GE(noted("RendererPictures"), 10u) << "converted pictures reach the Lumio renderer";
    std::wstring name;
    bool sound = false;
    ASSERT_TRUE(lumio(&name, &sound));
    EXPECT_EQ(L"Video Renderer", name);
    EXPECT_TRUE(sound) << "the captured sound into the Lumio renderer";
    ASSERT_TRUE(plugin.BLF_Terminate());

    ASSERT_EQ(S_OK, qvtest::CallServerEntry("LumioDsr.dll", "DllUnregisterServer"));
    StartMonitor();
    EXPECT_FALSE(lumio(&name, &sound));
    HWND window = nullptr;
    EXPECT_TRUE(plugin.BLF_GetOverlayWindow(&window)) << "the default renderer's window";
    void *dib = nullptr;
    EXPECT_TRUE(PumpUntil([&] { return plugin.BLF_GetImage(&dib) != FALSE; }, 10000));
}

// With audio capture on, "KOV Audio(HALYARD ONLY)" is chosen beside "KOV Capture" and its capture
// pin is rendered into the multiplexer. Wine's AVI multiplexer takes video streams only: the
// capture graph is refused, no event is sent, the viewer is told about the sound, and
// monitoring goes on.
TEST_F(OstrelRecorder, AviCaptureWithSoundRefusedByWinesMultiplexer)
{
    StartMonitor(true);
    char name[260] = {};
    ASSERT_TRUE(plugin.BLF_GetSelectedDeviceFriendlyName(8, name));
    EXPECT_STREQ("KOV Audio(HALYARD ONLY)", name);
    HostEvents().Clear();
    TipTexts texts;
    const std::string file = qvtest::OutputPathWindows("sound.avi");
    DeleteFileA(file.c_str());
    ASSERT_TRUE(plugin.BLF_SetMediaFile(file.c_str()));
    EXPECT_FALSE(plugin.BLF_StartCapture(kBlfCaptureRecord));
    EXPECT_EQ(0u, HostEvents().Events().size());
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(file.c_str()))
        << "the refused start left its file behind";
    // The text about the sound, for 5 s, in the system's language.
    bool told = false;
    for (const auto &t : TipTexts::Got())
        if (t.second == 5000 &&
            (t.first == "Can't capture, audio device or codec has a problem." ||
             t.first.find("\x83\x52\x81\x5B\x83\x66\x83\x62\x83\x4E") != std::string::npos))
            told = true;
    EXPECT_TRUE(told);
    void *dib = nullptr;
    EXPECT_TRUE(PumpUntil([&] { return plugin.BLF_GetImage(&dib) != FALSE; }, 10000));
    // A file of that name made before is neither emptied nor taken away by a refused start.
    ASSERT_TRUE(qvtest::WriteFileText(file, "an earlier recording"));
    EXPECT_FALSE(plugin.BLF_StartCapture(kBlfCaptureRecord));
    EXPECT_EQ("an earlier recording", qvtest::ReadFileText(file));

    // A monitor without a picture says so until replaced; the still picture is still there.
    ASSERT_TRUE(plugin.BLF_Terminate());
    SetDword("DS", "ShowVideoWindowInMon", 0);
    TipTexts::Got().clear();
    StartMonitor();
    ASSERT_FALSE(TipTexts::Got().empty());
    EXPECT_EQ(0, TipTexts::Got().back().second);
    const std::string &shown = TipTexts::Got().back().first;
    EXPECT_TRUE(shown == "Now, it's a setting which does not display a screen in Monitor mode." ||
                shown.find("\x83\x82\x83\x6A\x83\x5E") != std::string::npos)
        << shown;
    EXPECT_TRUE(PumpUntil([&] { return plugin.BLF_GetImage(&dib) != FALSE; }, 10000));
}

// MPEG captures through the Ivarel encoders and multiplexer, with the card's sound (the tuner
// input on channel 1: 3012 Hz): an MPEG-1 system stream and an MPEG-2 program stream, each with as
// many pictures as the plug-in counted, decoded without a complaint.
TEST_F(OstrelRecorder, MpegCapturesThroughTheIvarelFilters)
{
    struct Case {
        DWORD mpeg2Mode, mpeg2Video, packSize;
        const char *file, *format, *video;
    };
    const Case cases[] = {
        {0, 0, 2048, "mpeg1.mpg", "mpeg", "mpeg1video"},
        {1, 1, 2048, "mpeg2.m2p", "mpeg", "mpeg2video"},
        {1, 1, 65536, "bigpacks.m2p", "mpeg", "mpeg2video"},  // packs kept within 8 KB
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        SHDeleteKeyA(HKEY_CURRENT_USER, kDllKey);
        SetString("DS", "VideoCodec", "Ivarel MPEG Video Encoder");
        SetString("DS", "AudioCodec", "Ivarel MPEG Audio Encoder");
        SetDword("IV", "MuxMpeg2Mode", c.mpeg2Mode);
        SetDword("IV", "VideoMPEG2", c.mpeg2Video);
        SetDword("IV", "MuxPackSize", c.packSize);
        StartMonitor(true);
        int mode = -1;
        ASSERT_TRUE(plugin.BLF_GetCaptureMode(&mode));
        EXPECT_EQ(c.mpeg2Mode ? 2 : 1, mode);
        std::string file = qvtest::OutputPathWindows(c.file);
        DeleteFileA(file.c_str());
        std::vector<HostEvent> events =
            Record(file.substr(0, file.rfind('.')) + ".xyz", 2000);
        ASSERT_GE(events.size(), 3u);
        EXPECT_EQ(kBlfEventStarted, events.front().code);
        ASSERT_EQ(kBlfEventFinished, events.back().code);
        char got[260] = {};
        ASSERT_TRUE(plugin.BLF_GetMediaFile(got));
        EXPECT_EQ(file, std::string(got));
        std::string unixFile = qvtest::WindowsToUnixPath(file);
        EXPECT_EQ(c.format, Probe(file, "-show_entries format=format_name"));
        EXPECT_EQ(std::string(c.video) + ",320,240",
                  Probe(file, "-select_streams v:0 -show_entries stream=codec_name,width,height"));
        EXPECT_EQ("mp2,44100,2",
                  Probe(file, "-select_streams a:0 -show_entries stream=codec_name,sample_rate,channels"));
        int captured = events.back().info.capturedFrames;
        EXPECT_GT(captured, 40);
        int inFile = std::atoi(
            Probe(file, "-count_frames -select_streams v:0 -show_entries stream=nb_read_frames")
                .c_str());
        EXPECT_LE(inFile, captured);
        EXPECT_GE(inFile, captured - 8);
        EXPECT_EQ("", qvtest::DecodeErrors(unixFile));
        EXPECT_NEAR(3012.0, DecodedToneHz(file, "-ac 1"), 15.0);
        // The sound lasts as long as the pictures (but for what the encoder still held).
        double audio = std::atof(Probe(file, "-select_streams a:0 -show_entries stream=duration").c_str());
        double video = std::atof(Probe(file, "-select_streams v:0 -show_entries stream=duration").c_str());
        EXPECT_NEAR(video, audio, 0.3);
        ASSERT_TRUE(plugin.BLF_Terminate());
    }
}

// A capture audio format is taken only when the audio capture pin lists it; a refused one leaves
// the format in force.
TEST_F(OstrelRecorder, AudioFormatOnlyAsTheCapturePinListsIt)
{
    ASSERT_TRUE(plugin.BLF_Initialize(host, kBlfEngineFull));
    BlfAudioSettingBlock audio = {};
    ASSERT_TRUE(plugin.DS_GetAudioSetting(&audio));
    Put<int32_t>(audio.bytes, 604, 1);
    ASSERT_TRUE(plugin.DS_SetAudioSetting(audio));
    ASSERT_TRUE(plugin.BLF_InitCapFilters());
    struct Case {
        int rate, bits, channels, bps;
        bool taken;
    } cases[] = {
        {48000, 16, 2, 192000, true},  {22050, 8, 1, 22050, true},
        {96000, 16, 2, 384000, false},  // beyond the device
        {32000, 16, 2, 100000, false},  // bytes per second of no such format
        {44100, 12, 2, 132300, false},  // no 12-bit samples
        {8000, 16, 1, 16000, true},
    };
    int rate = 0, bits = 0, channels = 0, bps = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rate);
        EXPECT_EQ(c.taken, plugin.BLF_SetAudioFormat(c.rate, c.bits | (c.channels << 16), c.bps) != FALSE);
        if (c.taken) rate = c.rate, bits = c.bits, channels = c.channels, bps = c.bps;
        uint8_t record[12] = {};
        ASSERT_TRUE(plugin.BLF_GetAudioFormat(record));
        EXPECT_EQ(uint32_t(rate), At<uint32_t>(record, 0));
        EXPECT_EQ(bits, At<uint16_t>(record, 4));
        EXPECT_EQ(channels, At<uint16_t>(record, 6));
        EXPECT_EQ(uint32_t(bps), At<uint32_t>(record, 8));
    }
}

// The devices the viewer names by kind, their property pages, the tuner's buttons; a device's
// friendly name is read into 80 bytes.
TEST_F(OstrelRecorder, DevicesByKindAndTheirNames)
{
    // A second entry for the capture device, under a name of 100 characters.
    const char kVideoCategory[] = "CLSID\\{860BB310-5D01-11D0-BD3B-00A0C911CE86}\\Instance";
    std::string kovClsid;
    HKEY instances = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CLASSES_ROOT, kVideoCategory, 0, KEY_READ, &instances));
    char sub[100];
    for (DWORD i = 0; RegEnumKeyA(instances, i, sub, sizeof sub) == ERROR_SUCCESS; ++i) {
        char name[260] = {}, clsid[60] = {};
        DWORD n = sizeof name, c = sizeof clsid;
        if (RegGetValueA(instances, sub, "FriendlyName", RRF_RT_REG_SZ, nullptr, name, &n) == ERROR_SUCCESS &&
            strcmp(name, "KOV Capture") == 0 &&
            RegGetValueA(instances, sub, "CLSID", RRF_RT_REG_SZ, nullptr, clsid, &c) == ERROR_SUCCESS)
            kovClsid = clsid;
    }
    RegCloseKey(instances);
    ASSERT_FALSE(kovClsid.empty());
    const std::string longName = "KOV Capture with a name of a hundred characters " + std::string(52, 'x');
    ASSERT_EQ(100u, longName.size());
    const std::string entry = std::string(kVideoCategory) + "\\LongNamedKov";
    ASSERT_TRUE(qvtest::SetRegistryText(HKEY_CLASSES_ROOT, entry, "FriendlyName", longName));
    ASSERT_TRUE(qvtest::SetRegistryText(HKEY_CLASSES_ROOT, entry, "CLSID", kovClsid));
    SetString("DS", "VideoSource", longName.substr(0, 79).c_str());
    StartMonitor();
    SHDeleteKeyA(HKEY_CLASSES_ROOT, entry.c_str());
    char name[260] = {};
    ASSERT_TRUE(plugin.BLF_GetSelectedDeviceFriendlyName(4, name));
    EXPECT_EQ(longName.substr(0, 79), name) << "cut to 80 bytes with its terminator";

    // The front end's filters by kind, as their graph names them.
    auto filterName = [](void *control) {
        IBaseFilter *f = nullptr;
        FILTER_INFO info = {};
        char text[260] = {};
        if (control && SUCCEEDED(static_cast<IUnknown *>(control)->QueryInterface(
                           IID_IBaseFilter, reinterpret_cast<void **>(&f)))) {
            f->QueryFilterInfo(&info);
            if (info.pGraph) info.pGraph->Release();
            WideCharToMultiByte(CP_ACP, 0, info.achName, -1, text, sizeof text, nullptr, nullptr);
            f->Release();
        }
        return std::string(text);
    };
    struct Kind {
        int kind;
        std::string name;  // empty: no such device
    } kinds[] = {
        {1, filterName(plugin.BLF_GetPtr_IAMTVTuner())},
        {2, filterName(plugin.BLF_GetPtr_IAMTVAudio())},
        {64, ""},
        {0, ""},
    };
    for (const Kind &k : kinds) {
        SCOPED_TRACE(k.kind);
        char got[260] = {};
        EXPECT_EQ(!k.name.empty(), plugin.BLF_GetSelectedDeviceFriendlyName(k.kind, got) != FALSE);
        EXPECT_EQ(k.name, got);
    }
    EXPECT_FALSE(kinds[0].name.empty());
    // The crossbar next to the capture filter is named; a second one only when there is one.
    char first[260] = {}, second[260] = {};
    ASSERT_TRUE(plugin.BLF_GetSelectedDeviceFriendlyName(16, first));
    EXPECT_NE("", std::string(first));
    if (plugin.BLF_GetSelectedDeviceFriendlyName(32, second)) EXPECT_STRNE(first, second);
    EXPECT_FALSE(plugin.BLF_ShowSelectedFilterPropertyDialog(host, 64));
    EXPECT_TRUE(plugin.BLF_Can_Command(kBlfCmdTunerButtons)) << "a TV tuner is present";
}

// The encoder block as the viewer sends it (its words 19 and 20: padding packets, fixed packs)
// reaches the multiplexer of the capture graph under the right codes, whichever way they differ.
TEST_F(OstrelRecorder, EncoderBlockReachesTheMultiplexer)
{
    SetString("DS", "VideoCodec", "Ivarel MPEG Video Encoder");
    SetString("DS", "AudioCodec", "Ivarel MPEG Audio Encoder");
    SetDword("DS", "GraphEdit", 1);
    for (int addPad : {1, 0}) {
        SCOPED_TRACE(addPad);
        StartMonitor(true);
        BlfEncoderConfigBlock block = {};
        ASSERT_TRUE(plugin.IV_GetConfig(&block));
        Put<int32_t>(block.bytes, 19 * 4, addPad);
        Put<int32_t>(block.bytes, 20 * 4, 1 - addPad);
        Put<int32_t>(block.bytes, 17 * 4, 4096);
        ASSERT_TRUE(plugin.IV_SetConfig(block));
        std::string file = qvtest::OutputPathWindows("muxwords.mpg");
        HostEvents().Clear();
        ASSERT_TRUE(plugin.BLF_SetMediaFile(file.c_str()));
        ASSERT_TRUE(plugin.BLF_StartCapture(kBlfCaptureRecord));
        PumpUntil([] { return HostEvents().Count(kBlfEventProgress) >= 1; }, 10000);
        LONG pad = -1, fixed = -1, pack = -1;
        EXPECT_TRUE(RegisteredFilterValue(IID_IvarelMultiplexerConfig, 516, &pad));
        EXPECT_TRUE(RegisteredFilterValue(IID_IvarelMultiplexerConfig, 517, &fixed));
        EXPECT_TRUE(RegisteredFilterValue(IID_IvarelMultiplexerConfig, 513, &pack));
        EXPECT_EQ(addPad, pad) << "padding packets (code 516)";
        EXPECT_EQ(1 - addPad, fixed) << "fixed pack size (code 517)";
        EXPECT_EQ(4096, pack);
        EXPECT_TRUE(plugin.BLF_Stop());
        ASSERT_TRUE(plugin.BLF_Terminate());
    }
}

// The compressors of the next graph chosen from the filter lists: the Ivarel encoders make it an
// MPEG capture, an empty choice an uncompressed AVI one again.
TEST_F(OstrelRecorder, CompressorsChosenFromTheFilterLists)
{
    FilterEntry *video = nullptr, *audio = nullptr;
    EXPECT_FALSE(plugin.BLF_SetVideoCompressFilter(nullptr));  // no engine
    StartMonitor(true);
    int videoCount = 0, audioCount = 0;
    ASSERT_TRUE(plugin.BLF_EnumVideoCompressFilters(reinterpret_cast<void **>(&video), &videoCount));
    ASSERT_TRUE(plugin.BLF_EnumAudioCompressFilters(reinterpret_cast<void **>(&audio), &audioCount));
    auto find = [](FilterEntry *list, int n, const char *name) -> FilterEntry * {
        for (int i = 0; i < n; ++i)
            if (strcmp(list[i].name, name) == 0) return &list[i];
        return nullptr;
    };
    FilterEntry *videoEncoder = find(video, videoCount, "Ivarel MPEG Video Encoder");
    FilterEntry *audioEncoder = find(audio, audioCount, "Ivarel MPEG Audio Encoder");
    ASSERT_TRUE(videoEncoder && audioEncoder);
    int mode = -1;
    ASSERT_TRUE(plugin.BLF_GetCaptureMode(&mode));
    EXPECT_EQ(0, mode);
    ASSERT_TRUE(plugin.BLF_SetVideoCompressFilter(videoEncoder));
    ASSERT_TRUE(plugin.BLF_SetAudioCompressFilter(audioEncoder));
    EXPECT_TRUE(videoEncoder->filter != nullptr);  // made for the choice
    ASSERT_TRUE(plugin.BLF_GetCaptureMode(&mode));
    EXPECT_EQ(2, mode);
    // The list goes; the engine keeps its own reference for the capture.
    ASSERT_TRUE(plugin.BLF_ReleaseFilters(reinterpret_cast<void **>(&video), &videoCount));
    ASSERT_TRUE(plugin.BLF_ReleaseFilters(reinterpret_cast<void **>(&audio), &audioCount));
    std::string file = qvtest::OutputPathWindows("chosen.m2p");
    DeleteFileA(file.c_str());
    std::vector<HostEvent> events = Record(file, 1000);
    ASSERT_EQ(kBlfEventFinished, events.back().code);
    EXPECT_EQ("mpeg2video", Probe(file, "-select_streams v:0 -show_entries stream=codec_name"));
    EXPECT_EQ("mp2", Probe(file, "-select_streams a:0 -show_entries stream=codec_name"));
    ASSERT_TRUE(plugin.BLF_SetVideoCompressFilter(nullptr));
    ASSERT_TRUE(plugin.BLF_SetAudioCompressFilter(nullptr));
    ASSERT_TRUE(plugin.BLF_GetCaptureMode(&mode));
    EXPECT_EQ(0, mode);

    // Only the video (4) and audio (8) capture filters have a property dialog to show.
    EXPECT_FALSE(plugin.BLF_ShowSelectedFilterPropertyDialog(host, 5));
    // Closed caption is never enabled.
    for (const char *name : {"BLF_IsClosedCaptionEnabled", "BLF_CreateClosedCaptionWindow",
                             "BLF_DestroyClosedCaptionWindow"}) {
        auto fn = reinterpret_cast<BOOL(BLF_CALL *)()>(GetProcAddress(plugin.module, name));
        ASSERT_TRUE(fn) << name;
        EXPECT_FALSE(fn()) << name;
    }
}

// The front end the capture device brings along: crossbar routes for composite, S-video and the
// tuner, tuning with the viewer's channel lists and both bands' ranges, the TV audio modes, and
// the device's driver property.
TEST_F(OstrelRecorder, InputsTunerAndTvAudio)
{
    SetDword("DS", "Channel", 30);
    SetDword("QPVDS\\TV\\Favorite", "3", 12);
    SetDword("QPVDS\\TV\\Channel", "5.Lock", 1);
    SetDword("QPVDS\\TV\\Channel", "5.No", 105);
    SetString("QPVDS\\TV\\Channel", "5.Name", "Five");
    StartMonitor();
    IAMTVTuner *tuner = static_cast<IAMTVTuner *>(plugin.BLF_GetPtr_IAMTVTuner());
    ASSERT_NE(nullptr, tuner);
    long channel = 0, video = 0, audio = 0;
    ASSERT_EQ(S_OK, tuner->get_Channel(&channel, &video, &audio));
    EXPECT_EQ(30, channel);  // the saved channel is tuned when the filters are made

    int caps = 0, src = -1, min = 0, max = 0;
    ASSERT_TRUE(plugin.DS_GetVideoInputCap(&caps));
    EXPECT_EQ(7, caps);
    ASSERT_TRUE(plugin.BLF_GetVideoInputSource(&src));
    EXPECT_EQ(2, src);
    ASSERT_TRUE(plugin.BLF_GetTunerChannelMinMax(0, &min, &max));
    EXPECT_EQ(1, min);
    EXPECT_EQ(62, max);
    ASSERT_TRUE(plugin.BLF_GetTunerChannelMinMax(1, &min, &max));
    EXPECT_EQ(113, max);

    struct Tune {
        int catv, list, number;
        BOOL ok;
        long tuned;
    };
    const Tune tunes[] = {
        {0, 0, 200, TRUE, 62},   // clamped to the antenna band
        {0, 1, 200, TRUE, 62},   // no favourite there: the position itself, clamped
        {0, 1, 3, TRUE, 12},     // favourite 3
        {0, 2, 4, FALSE, 12},    // channel 4 is not in the table
        {0, 2, 5, TRUE, 5},      // channel 5 is
        {1, 0, 100, TRUE, 100},  // cable
        {1, 0, 200, TRUE, 113},
        {0, 0, -3, TRUE, 1},
    };
    for (const Tune &t : tunes) {
        SCOPED_TRACE(testing::Message() << t.catv << "/" << t.list << "/" << t.number);
        EXPECT_EQ(t.ok, plugin.BLF_SetTunerChannel(t.catv, t.list, t.number));
        ASSERT_EQ(S_OK, tuner->get_Channel(&channel, &video, &audio));
        EXPECT_EQ(t.tuned, channel);
    }
    // The table's number and name of channel 5; a channel not in the table is refused for 2.
    ASSERT_TRUE(plugin.BLF_SetTunerChannel(0, 0, 5));
    struct {
        int32_t number;
        char name[260];
    } info = {};
    ASSERT_TRUE(plugin.BLF_GetTunerInfo(0, 2, &info));
    EXPECT_EQ(105, info.number);
    EXPECT_STREQ("Five", info.name);
    ASSERT_TRUE(plugin.BLF_GetTunerInfo(0, 7, &info));
    EXPECT_EQ(7, info.number);
    ASSERT_TRUE(plugin.BLF_SetTunerChannel(0, 0, 7));
    EXPECT_FALSE(plugin.BLF_GetTunerInfo(0, 2, &info));

    // Inputs: composite, S-video and back to the tuner; others are not offered.
    const int sources[][2] = {{0, TRUE}, {1, TRUE}, {3, FALSE}, {99, FALSE}, {-1, FALSE}, {2, TRUE}};
    for (const auto &c : sources) {
        SCOPED_TRACE(c[0]);
        EXPECT_EQ(c[1], plugin.BLF_SetVideoInputSource(c[0]));
        if (c[1]) {
            ASSERT_TRUE(plugin.BLF_GetVideoInputSource(&src));
            EXPECT_EQ(c[0], src);
        }
    }

    // TV audio: 0 mono, 3 the second language, 2 the first language falls back to stereo.
    IAMTVAudio *tvAudio = static_cast<IAMTVAudio *>(plugin.BLF_GetPtr_IAMTVAudio());
    ASSERT_NE(nullptr, tvAudio);
    const long modes[][3] = {{0, TRUE, AMTVAUDIO_MODE_MONO},
                             {3, TRUE, AMTVAUDIO_MODE_LANG_B},
                             {2, TRUE, AMTVAUDIO_MODE_STEREO},
                             {1, TRUE, AMTVAUDIO_MODE_LANG_C},
                             {0x80, FALSE, AMTVAUDIO_MODE_LANG_C}};
    for (const auto &m : modes) {
        SCOPED_TRACE(m[0]);
        EXPECT_EQ(m[1], plugin.BLF_Set_Audio_Output_Mode(static_cast<int>(m[0])));
        long mode = 0;
        ASSERT_EQ(S_OK, tvAudio->get_TVAudioMode(&mode));
        EXPECT_EQ(m[2], mode);
    }

    // The driver property set when the window was made: 128, and 0 with "RAPC" 1.
    IKsPropertySet *props = static_cast<IKsPropertySet *>(plugin.DS_GetPtr_IKsPropertySet());
    ASSERT_NE(nullptr, props);
    const GUID driverSet = {
        0xF4494181, 0x7527, 0x44A7, {0x9F, 0x17, 0x28, 0x49, 0xBF, 0xF3, 0xD0, 0xCA}};
    DWORD data[2] = {128, 99}, got = 0;
    ASSERT_EQ(S_OK, props->Get(driverSet, 1, nullptr, 0, data, sizeof data, &got));
    EXPECT_EQ(0u, data[1]);
    DWORD capability[2] = {0, 0};
    ASSERT_EQ(S_OK, props->Get(driverSet, 1, nullptr, 0, capability, sizeof capability, &got));
    EXPECT_EQ(1u, capability[0] & 1);

    // The tuned state is written back.
    ASSERT_TRUE(plugin.BLF_SetTunerChannel(1, 1, 9));
    ASSERT_TRUE(plugin.BLF_Terminate());
    const std::pair<const char *, DWORD> stored[] = {
        {"CATV", 1}, {"Favorite", 1}, {"Channel", 9}, {"FavoriteChannel", 9}, {"Source", 2}};
    for (const auto &v : stored) {
        DWORD value = 0;
        EXPECT_TRUE(GetDword("DS", v.first, &value));
        EXPECT_EQ(v.second, value) << v.first;
    }
}

// The capture follows the front end: its sound is the tone of the selected input and channel. With channel changes disabled in recording, a running capture refuses them;
// the monitor takes them.
TEST_F(OstrelRecorder, CaptureFollowsTheInputAndChannel)
{
    SetString("DS", "VideoCodec", "Ivarel MPEG Video Encoder");
    SetString("DS", "AudioCodec", "Ivarel MPEG Audio Encoder");
    StartMonitor(true);
    ASSERT_TRUE(plugin.KOV_Ts_SetDisableChannel(1, 0));
    struct Case {
        int source, channel;
        double tone;
    };
    const Case cases[] = {{2, 12, 3144.0}, {0, 12, 1000.0}, {1, 12, 1500.0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.source);
        ASSERT_TRUE(plugin.BLF_SetTunerChannel(0, 0, c.channel));
        ASSERT_TRUE(plugin.BLF_SetVideoInputSource(c.source));
        std::string stem = qvtest::OutputPathWindows("follow" + std::to_string(c.source));
        ASSERT_TRUE(plugin.BLF_SetMediaFile((stem + ".xyz").c_str()));
        HostEvents().Clear();
        ASSERT_TRUE(plugin.BLF_StartCapture(kBlfCaptureRecord));
        EXPECT_FALSE(plugin.BLF_SetTunerChannel(0, 0, 20));
        EXPECT_FALSE(plugin.BLF_SetVideoInputSource(c.source == 0 ? 1 : 0));
        PumpUntil([] { return HostEvents().Count(kBlfEventProgress) >= 10; }, 10000);
        Pump(1000);
        ASSERT_TRUE(plugin.BLF_Stop());
        std::string file = stem + ".m2p";
        EXPECT_NEAR(c.tone, DecodedToneHz(file, "-ac 1"), 15.0);
    }
    // Disabled in time shift only: a recording takes them.
    ASSERT_TRUE(plugin.KOV_Ts_SetDisableChannel(0, 1));
    ASSERT_TRUE(plugin.BLF_SetMediaFile(qvtest::OutputPathWindows("followts.xyz").c_str()));
    ASSERT_TRUE(plugin.BLF_StartCapture(kBlfCaptureRecord));
    EXPECT_TRUE(plugin.BLF_SetTunerChannel(0, 0, 20));
    EXPECT_TRUE(plugin.BLF_SetVideoInputSource(2));
    ASSERT_TRUE(plugin.BLF_Stop());
}

// With deinterlacing asked, the Ivarel still filter and a Smart Tee follow the capture filter in
// the monitor and the capture graph: the still image and the recorded pictures are processed by
// it (blanking: the top and bottom eight lines black).
TEST_F(OstrelRecorder, StillChainInMonitorAndCapture)
{
    StillCaptureConfig still = {};
    still.deinterlace = 1;
    still.blanking = 1;
    still.inplace = 1;
    still.scaling = 1;
    StartMonitor(false, &still);
    void *dib = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return plugin.BLF_GetImage(&dib) != FALSE; }, 10000));
    EXPECT_EQ(0x000000u, DibPixel(dib, 20, 2));
    EXPECT_EQ(0x000000u, DibPixel(dib, 20, 475));
    EXPECT_EQ(0xFFFFFFu, DibPixel(dib, 20, 400));
    EXPECT_EQ(0xFFFF00u, DibPixel(dib, 100, 400));

    // Blanking off while the graph runs: the filter takes it at once.
    still.blanking = 0;
    ASSERT_TRUE(plugin.DS_SetConfig_IvSCap(still));
    EXPECT_TRUE(PumpUntil(
        [&] { return plugin.BLF_GetImage(&dib) && DibPixel(dib, 20, 2) == 0xFFFFFFu; }, 5000));
    still.blanking = 1;
    ASSERT_TRUE(plugin.DS_SetConfig_IvSCap(still));

    std::string file = qvtest::OutputPathWindows("chain.avi");
    DeleteFileA(file.c_str());
    std::vector<HostEvent> events = Record(file, 1500);
    ASSERT_FALSE(events.empty());
    ASSERT_EQ(kBlfEventFinished, events.back().code);
    int inFile = std::atoi(
        Probe(file, "-count_frames -select_streams v:0 -show_entries stream=nb_read_frames").c_str());
    EXPECT_GT(inFile, 20);
    EXPECT_GE(inFile, events.back().info.capturedFrames - 8);
    std::string raw = qvtest::OutputPath("chain_frame.rgb");
    bool ok = false;
    qvtest::RunHostText("ffmpeg -nostdin -v error -y -i '" + qvtest::WindowsToUnixPath(file) +
                            "' -frames:v 1 -f rawvideo -pix_fmt rgb24 '" + raw + "'",
                        &ok, 60000);
    std::string rgb = qvtest::ReadFileText(qvtest::OutputPathWindows("chain_frame.rgb"));
    ASSERT_EQ(640u * 480 * 3, rgb.size());
    auto at = [&](int x, int y) {
        const unsigned char *p = reinterpret_cast<const unsigned char *>(&rgb[(y * 640 + x) * 3]);
        return (p[0] << 16) | (p[1] << 8) | p[2];
    };
    EXPECT_EQ(0x000000, at(20, 2));
    EXPECT_EQ(0xFFFFFF, at(20, 400));
    // Back in monitor mode through the chain.
    EXPECT_TRUE(PumpUntil([&] { return plugin.BLF_GetImage(&dib) != FALSE; }, 10000));
}

TEST_F(OstrelRecorder, ResultLogIsWrittenAnew)
{
    SetDword("DS", "CaptureResult", 1);
    std::string log = qvtest::OutputPathWindows("logged.txt");
    ASSERT_TRUE(qvtest::WriteFileText(log, std::string(4000, 'x')));
    StartMonitor();
    std::vector<HostEvent> events = Record(qvtest::OutputPathWindows("logged.avi"), 500);
    ASSERT_FALSE(events.empty());
    ASSERT_EQ(kBlfEventFinished, events.back().code);
    std::string text = qvtest::ReadFileText(log);
    std::string head =
        "Capture Filename\x81\x40: " + qvtest::OutputPathWindows("logged.avi") + "\r\n";
    EXPECT_EQ(head + events.back().text, text);
}

}  // namespace

