// Ustrel.dll driven by a test host as the viewer drives it, over the built Yarnel.dll and
// Zorbin.dll with the simulated card: live overlay and its still image, picture controls read back
// through the encoder API, inputs and channels, recordings of every capture type decoded by
// ffmpeg, the events and their order, disk full, the split-part chain on FAT volumes.
#include "TestKit.h"
#include "../../encapi/tests/ToneOf.h"
#include "EncApi.h"
#include "PluginHost.h"
#include "SimMpegEncoder.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Tuner channel 12: 217.25 MHz, tone 3000 Hz + 2 Hz per MHz.
const int kChannel = 12;
const double kChannelTone = 3000 + 2 * 217.25;

std::string Probe(const std::string &winPath, const std::string &args)
{
    return qvtest::ProbeCsv(qvtest::WindowsToUnixPath(winPath), args);
}

std::string DecodeErrors(const std::string &winPath)
{
    return qvtest::DecodeErrors(qvtest::WindowsToUnixPath(winPath));
}

bool Exists(const std::string &path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

template <typename F> F EncProc(const char *name)
{
    return reinterpret_cast<F>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleA("Yarnel.dll"), name)));
}

}  // namespace

// The extension table the viewer stores for the plug-in (its own defaults differ: MPEG-2 audio is
// ".m2a" there): the tests expect the plug-in's defaults.
void ForgetStoredExtensions()
{
    HKEY k;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Quorvex\\Halyard\\Settings\\Dll\\KOV", 0,
                      KEY_SET_VALUE, &k) != ERROR_SUCCESS)
        return;
    for (const char *name : {"MPEG1SS", "MPEG1VE", "MPEG1AE", "MPEG2PS", "MPEG2VE", "MPEG2AE"})
        RegDeleteValueA(k, name);
    RegCloseKey(k);
}

class UstrelCardTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ForgetStoredExtensions();
        // QV_CARD_FAULT: a fault of the simulated card for this process (its own CTest run).
        std::string settings = "boards=1;flags=0x8003001";
        if (const char *fault = getenv("QV_CARD_FAULT")) settings += std::string(";fault=") + fault;
        SetEnvironmentVariableA("KOV72_SIMULATOR", settings.c_str());
        loaded = plugin.Load("Ustrel.dll");
        host = CreateHostWindow();
    }
    void SetUp() override
    {
        ASSERT_TRUE(loaded);
        folder = qvtest::FreshDirWindows(
            ("ustrel_" +
             std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()))
                .c_str());
        HostEvents().Clear();
        ResetHostMessages();
        SetEnvironmentVariableA("USTREL_FILESYSTEM", nullptr);
        ASSERT_TRUE(plugin.BLF_CanInitialize(7));
        ASSERT_TRUE(plugin.BLF_Initialize(host, 7));
        ASSERT_TRUE(plugin.BLF_SetCallbackProc(reinterpret_cast<void *>(HostCallback)));
        ASSERT_TRUE(plugin.KOV_GetEncID(&id));
    }
    void TearDown() override
    {
        plugin.BLF_DestroyOverlayWindow();
        EXPECT_TRUE(plugin.BLF_Terminate());
        SetEnvironmentVariableA("USTREL_FILESYSTEM", nullptr);
    }

    void Tune()
    {
        ASSERT_TRUE(plugin.BLF_SetVideoInputSource(2));
        int channel[3] = {kChannel, 0, 1};
        ASSERT_TRUE(plugin.KOV_SetTunerChannel(0, channel, ""));
    }
    // Records for ten progress ticks (2 s), then stops; waits for the 5321.
    void RecordTwoSeconds()
    {
        ASSERT_TRUE(plugin.BLF_StartCapture(0));
        EXPECT_TRUE(PumpUntil([] { return HostEvents().Count(kBlfEventProgress) >= 10; }, 20000))
            << HostEvents().Trace();
        EXPECT_TRUE(plugin.BLF_Stop());
        // A loaded machine can take long to finish a recording: the bound only stops a hang.
        EXPECT_TRUE(PumpUntil([] { return HostEvents().Count(kBlfEventFinished) > 0; }, 60000))
            << HostEvents().Trace();
    }
    // The temporary name the encoder writes (mpg plus ten date digits).
    std::string TemporaryName()
    {
        std::vector<std::string> found = qvtest::FilesIn(folder, "mpg??????????.m2p");
        return found.size() == 1 ? folder + found[0] : std::string();
    }

    // A text of the plug-in's string table, in the language the plug-in uses.
    static std::string Resource(UINT id)
    {
        char text[512] = {};
        LoadStringA(plugin.module, id, text, sizeof text);
        return text;
    }

    static PluginTable plugin;
    static bool loaded;
    static HWND host;
    std::string folder;
    int id = 0;
};

PluginTable UstrelCardTest::plugin;
bool UstrelCardTest::loaded = false;
HWND UstrelCardTest::host = nullptr;

TEST_F(UstrelCardTest, EngineLifeFollowsTheCallingOrder)
{
    EXPECT_FALSE(plugin.BLF_Initialize(host, 7)) << "an engine exists";
    EXPECT_FALSE(plugin.BLF_CanInitialize(7)) << "an engine exists";
    // The probe refused above touched nothing: the engine's client still answers.
    auto status = EncProc<decltype(&ENC_Get_Status)>("ENC_Get_Status");
    ASSERT_TRUE(status);
    int state = 0;
    EXPECT_EQ(0, status(uint32_t(id), &state));
    EXPECT_EQ(3, state);
    EXPECT_FALSE(plugin.BLF_SetCallbackProc(nullptr));
    int count = 0, card = 0;
    EXPECT_TRUE(plugin.KOV_GetCardNumberInfo(&count, &card));
    EXPECT_EQ(1, count);
    EXPECT_EQ(1, card);
    EXPECT_FALSE(plugin.BLF_CanInitialize(6));
    // Outside time shift its times are zeros.
    int ts[3] = {7, 7, 7};
    EXPECT_FALSE(plugin.BLF_GetTsTime(&ts[0], &ts[1], &ts[2]));
    EXPECT_EQ(0, ts[0] | ts[1] | ts[2]);
}

TEST_F(UstrelCardTest, LiveOverlayStillShowsTheSelectedInput)
{
    ASSERT_TRUE(plugin.BLF_CreateOverlayWindow(host, 0, 0, 720, 480))
        << "error " << EncProc<decltype(&ENC_Get_Last_Error)>("ENC_Get_Last_Error")(uint32_t(id));
    EXPECT_FALSE(plugin.BLF_CreateOverlayWindow(host, 0, 0, 720, 480)) << "already attached";
    HWND overlay = nullptr;
    EXPECT_TRUE(plugin.BLF_GetOverlayWindow(&overlay));
    EXPECT_TRUE(IsWindow(overlay));
    EXPECT_TRUE(plugin.BLF_MoveOverlayWindow(10, 10, 730, 490));
    // The simulated picture numbers its source: composite 5, S-video 6, tuner 8.
    const uint32_t sources[3] = {5, 6, 8};
    for (int input : {0, 1, 2}) {
        SCOPED_TRACE(input);
        ASSERT_TRUE(plugin.BLF_SetVideoInputSource(input));
        if (input == 2) {
            int channel[3] = {kChannel, 0, 1};
            ASSERT_TRUE(plugin.KOV_SetTunerChannel(0, channel, ""));
        }
        int back = -1;
        EXPECT_TRUE(plugin.BLF_GetVideoInputSource(&back));
        EXPECT_EQ(input, back);
        void *dib = nullptr;
        Pump(400);
        ASSERT_TRUE(PumpUntil([&] { return plugin.BLF_GetImage(&dib) && dib; }, 5000));
        const auto *bi = static_cast<const BITMAPINFOHEADER *>(dib);
        ASSERT_EQ(24, bi->biBitCount);
        int w = bi->biWidth, h = std::abs(bi->biHeight);
        LONG row = (w * 3 + 3) & ~3;
        const uint8_t *bits = reinterpret_cast<const uint8_t *>(bi + 1);
        // Colour bars (macroblock rows 0, 1) and the input number in binary (row 3) of the
        // simulated picture: they match the selected input's picture and not the other's.
        int matchSelected = 0, matchOther = 0, samples = 0;
        for (unsigned my : {0u, 1u, 3u}) {
            for (unsigned mx = 0; mx < 45; ++mx) {
                int x = int(mx * 16 + 8) * w / 720, y = int(my * 16 + 8) * h / 480;
                const uint8_t *p = bits + size_t(h - 1 - y) * row + size_t(x) * 3;
                auto looksLike = [&](uint32_t source) {
                    kov72::SimVideoFormat f;
                    uint8_t Y, cb, cr;
                    kov72::SimTestPatternMacroblock(f, kov72::SimPictureContent{0, source}, mx, my,
                                                    Y, cb, cr);
                    double c = 1.164 * (Y - 16), d = cb - 128, e = cr - 128;
                    int r = std::clamp(int(c + 1.596 * e + 0.5), 0, 255),
                        g = std::clamp(int(c - 0.392 * d - 0.813 * e + 0.5), 0, 255),
                        b = std::clamp(int(c + 2.017 * d + 0.5), 0, 255);
                    return std::abs(r - p[2]) < 24 && std::abs(g - p[1]) < 24 &&
                           std::abs(b - p[0]) < 24;
                };
                ++samples;
                matchSelected += looksLike(sources[input]);
                matchOther += looksLike(sources[(input + 1) % 3]);
            }
        }
        EXPECT_EQ(samples, matchSelected);
        EXPECT_LT(matchOther, samples);
    }
    EXPECT_TRUE(plugin.BLF_DestroyOverlayWindow());
    void *dib = nullptr;
    EXPECT_FALSE(plugin.BLF_GetImage(&dib)) << "no overlay, no still";
}

TEST_F(UstrelCardTest, PictureControlsReadBackThroughTheEncoderApi)
{
    auto getOverlay = EncProc<decltype(&ENC_Get_Overlay_Parameter)>("ENC_Get_Overlay_Parameter");
    ASSERT_TRUE(getOverlay);
    struct Case {
        int type, value;
        int32_t Overlay_Parameter::*field;
    } cases[] = {{kBlfParamBrightness, 100, &Overlay_Parameter::brightness},
                 {kBlfParamContrast, 40, &Overlay_Parameter::contrast},
                 {kBlfParamSaturation, 90, &Overlay_Parameter::saturation}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_TRUE(plugin.BLF_SetOverlayParam(c.type, c.value));
        Overlay_Parameter o{};
        ASSERT_EQ(0, getOverlay(uint32_t(id), &o));
        EXPECT_EQ(c.value, o.*c.field);
        int back = -1;
        EXPECT_TRUE(plugin.BLF_GetOverlayParam(c.type, &back));
        EXPECT_EQ(c.value, back);
    }
    EXPECT_FALSE(plugin.BLF_SetOverlayParam(kBlfParamHue, 1));
    OverlayParamRange r{9, 9, 9, 9};
    EXPECT_TRUE(plugin.BLF_GetOverlayParamRange(kBlfParamHue, &r));
    EXPECT_EQ(0, r.valid | r.min | r.max | r.def);
    EXPECT_TRUE(plugin.BLF_GetOverlayParamRange(kBlfParamBrightness, &r));
    EXPECT_EQ(1, r.valid);
    EXPECT_EQ(255, r.max);
    EXPECT_EQ(124, r.def);
    int standard = -1;
    EXPECT_TRUE(plugin.BLF_GetVideoStandard(&standard));
    EXPECT_EQ(0, standard);
    int w = 0, h = 0;
    EXPECT_TRUE(plugin.BLF_Get_Video_Size(&w, &h));
    EXPECT_EQ(720, w);
    EXPECT_EQ(480, h);
}

TEST_F(UstrelCardTest, VideoSizeNeverGoesNegative)
{
    auto getEnc =
        EncProc<decltype(&ENC_Get_Video_Encode_Parameter_Ex)>("ENC_Get_Video_Encode_Parameter_Ex");
    auto setEnc =
        EncProc<decltype(&ENC_Set_Video_Encode_Parameter_Ex)>("ENC_Set_Video_Encode_Parameter_Ex");
    Video_Encode_Parameter_Ex v{};
    ASSERT_EQ(0, getEnc(uint32_t(id), &v));
    v.ConvertType = 0;
    v.Width = 720;
    v.ImageLeft = 8;
    ASSERT_EQ(0, setEnc(uint32_t(id), &v));
    int w = -1, h = -1;
    EXPECT_TRUE(plugin.BLF_Get_Video_Size(&w, &h));
    EXPECT_EQ(704, w);
    v.ImageLeft = 400;
    if (setEnc(uint32_t(id), &v) == 0) {
        w = h = -1;
        EXPECT_FALSE(plugin.BLF_Get_Video_Size(&w, &h));
        EXPECT_EQ(-1, w);
    }
}

TEST_F(UstrelCardTest, MediaFileStaysInsideTheCallersBuffer)
{
    std::string longName = "C:\\" + std::string(400, 'a') + ".m2p";
    EXPECT_TRUE(plugin.BLF_SetMediaFile(longName.c_str()));
    char buffer[300];
    memset(buffer, 'x', sizeof buffer);
    EXPECT_TRUE(plugin.BLF_GetMediaFile(buffer));
    EXPECT_LT(strlen(buffer), size_t(MAX_PATH));
    for (size_t i = MAX_PATH; i < sizeof buffer; ++i) ASSERT_EQ('x', buffer[i]) << i;
    EXPECT_TRUE(plugin.BLF_SetMediaFile("D:\\rec\\show.mpg"));
    EXPECT_TRUE(plugin.BLF_GetMediaFile(buffer));
    EXPECT_STREQ("D:\\rec\\show.m2p", buffer) << "program stream of MPEG-2";
}

// Every capture type records the tuned channel; the events arrive in order with their texts.
TEST_F(UstrelCardTest, RecordingsOfEachCaptureTypeDecodeWithTheChannelsTone)
{
    Tune();
    struct Case {
        int type;
        const char *video, *audio;  // final names
        const char *videoCodec;
    } cases[] = {{16, "show.m2p", "show.m2p", "mpeg2video"},
                 {2, "show.m2v", nullptr, "mpeg2video"},
                 {3, "show.m2v", "show.mpa", "mpeg2video"},
                 {1, nullptr, "show.mpa", nullptr}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        std::string sub =
            qvtest::FreshDirWindows(("ustrel_record_type" + std::to_string(c.type)).c_str());
        HostEvents().Clear();
        ASSERT_TRUE(plugin.KOV_SetCaptureParam(c.type, 0));
        ASSERT_TRUE(plugin.BLF_SetMediaFile((sub + "show.mpg").c_str()));
        RecordTwoSeconds();
        int canPlay = plugin.BLF_Can_Command(3);
        EXPECT_EQ(0, canPlay);

        // Events: 5320 first, ticks, then 5321 with the summary; no error.
        std::vector<HostEvent> ev = HostEvents().Events();
        ASSERT_GE(ev.size(), 3u);
        EXPECT_EQ(kBlfEventStarted, ev.front().code);
        EXPECT_FALSE(ev.front().hasText);
        EXPECT_EQ(kBlfEventFinished, ev.back().code);
        // The files were renamed by the stop: the 5321 comes without the summary.
        EXPECT_FALSE(ev.back().hasText) << ev.back().text;
        // Each recording counts from 0: the encoder's counter still holds the previous
        // recording's frames when it reports the start.
        EXPECT_EQ(0, ev.front().info.elapsedMs);
        EXPECT_EQ(0, ev.front().info.capturedFrames);
        int last = 0;
        for (size_t i = 1; i + 1 < ev.size(); ++i) {
            EXPECT_EQ(kBlfEventProgress, ev[i].code) << i << " " << ev[i].text << "\n"
                                                     << HostEvents().Trace();
            EXPECT_GE(ev[i].info.elapsedMs, last);
            EXPECT_EQ(0, ev[i].info.droppedFrames);
            last = ev[i].info.elapsedMs;
        }
        if (c.type != 1) {
            EXPECT_GT(ev.back().info.capturedFrames, 30);
        }

        // Files: the final names only, no temporary name left.
        EXPECT_TRUE(qvtest::FilesIn(sub, "mpg*").empty());
        if (c.video) {
            std::string v = sub + c.video;
            ASSERT_TRUE(Exists(v)) << v;
            std::string streams = Probe(v, "-show_entries stream=codec_name");
            EXPECT_NE(std::string::npos, streams.find(c.videoCodec)) << streams;
            EXPECT_EQ("", DecodeErrors(v));
            int ms = -1;
            EXPECT_TRUE(plugin.BLF_GetFileTime(v.c_str(), &ms))
                << "a GOP header with its time code";
            EXPECT_GE(ms, 0);
        }
        if (c.audio) {
            std::string a = sub + c.audio;
            ASSERT_TRUE(Exists(a)) << a;
            EXPECT_NE(std::string::npos, Probe(a, "-show_entries stream=codec_name").find("mp2"));
            EXPECT_NEAR(kChannelTone, DecodedToneHz(a, "-af 'pan=mono|c0=c0'"), 12);
        }
    }
    EXPECT_EQ(0, HostMessageCount(kBlfEncodeErrorNotice));
}

// BLF_StartRecord names the encoder's files as a recording's start does: for two elementary
// streams both go to this start's temporary names beside the media file, whatever names an earlier
// recording left in the encoder.
TEST_F(UstrelCardTest, StartRecordNamesBothFilesOfThisStart)
{
    auto setFile = EncProc<decltype(&ENC_Set_Movie_File)>("ENC_Set_Movie_File");
    auto getFile = EncProc<decltype(&ENC_Get_Movie_File)>("ENC_Get_Movie_File");
    ASSERT_TRUE(setFile && getFile);
    std::string stale = qvtest::FreshDirWindows("ustrel_startrecord_stale");
    ASSERT_EQ(0, setFile(id, 1, (stale + "earlier.mpa").c_str()));
    ASSERT_EQ(0, setFile(id, 2, (stale + "earlier.m2v").c_str()));
    ASSERT_TRUE(plugin.KOV_SetCaptureParam(3, 0));
    ASSERT_TRUE(plugin.BLF_SetMediaFile((folder + "show.mpg").c_str()));
    ASSERT_TRUE(plugin.BLF_StartRecord());
    char video[MAX_PATH] = {}, audio[MAX_PATH] = {};
    ASSERT_EQ(0, getFile(id, 2, video));
    ASSERT_EQ(0, getFile(id, 1, audio));
    std::string v = video, a = audio;
    ASSERT_EQ(0u, v.find(folder + "mpg")) << v;
    EXPECT_EQ(".m2v", v.substr(v.size() - 4));
    EXPECT_EQ(v.substr(0, v.size() - 4) + ".mpa", a);
    auto status = EncProc<decltype(&ENC_Get_Status)>("ENC_Get_Status");
    int state = 0;
    EXPECT_TRUE(PumpUntil([&] { return status(id, &state) == 0 && state == 7; }, 15000));
    Pump(1000);
    EXPECT_TRUE(plugin.BLF_StopRecord());
    EXPECT_TRUE(PumpUntil([&] { return status(id, &state) == 0 && state != 7; }, 30000));
    // No renaming by BLF_StopRecord: the temporary names hold the two streams.
    EXPECT_TRUE(PumpUntil([&] { return Exists(a) && Exists(v); }, 10000)) << a;
    EXPECT_TRUE(qvtest::FilesIn(stale, "*").empty());
    EXPECT_NE(std::string::npos, Probe(a, "-show_entries stream=codec_name").find("mp2"));
    ASSERT_TRUE(plugin.KOV_SetCaptureParam(16, 0));
}

// A full disk: 5325 with the bare text, then 5323 with the formatted one, then 5321, and the host
// window gets 0x470 once.
TEST_F(UstrelCardTest, DiskFullReportsTheErrorOnce)
{
    // An elementary stream, which the encoder API writes itself, and a program stream, which
    // the driver's multiplexer writes: both name the full disk.
    struct Case {
        int type;
        const char *file;
    } cases[] = {{2, "full.m2v"}, {16, "full.m2p"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        HostEvents().Clear();
        ResetHostMessages();
        std::string small = folder + "small" + std::to_string(c.type);
        CreateDirectoryA(small.c_str(), nullptr);
        qvtest::CommandResult mounted = qvtest::RunHostCommand(
            "mount -t tmpfs -o size=256k tmpfs '" + qvtest::WindowsToUnixPath(small) + "'");
        ASSERT_TRUE(mounted.Ok()) << mounted.Text();
        ASSERT_TRUE(plugin.KOV_SetCaptureParam(c.type, 0));
        ASSERT_TRUE(plugin.BLF_SetMediaFile((small + "\\" + c.file).c_str()));
        ASSERT_TRUE(plugin.BLF_StartCapture(0));
        EXPECT_TRUE(PumpUntil([] { return HostEvents().Count(kBlfEventFinished) > 0; }, 30000));
        EXPECT_TRUE(PumpUntil([] { return HostMessageCount(kBlfEncodeErrorNotice) > 0; }, 5000));
        Pump(300);
        plugin.BLF_Stop();
        qvtest::RunHostCommand("umount '" + qvtest::WindowsToUnixPath(small) + "'");

        std::vector<HostEvent> ev = HostEvents().Events();
        auto at = [&](UINT code) {
            return std::find_if(ev.begin(), ev.end(),
                                [&](const HostEvent &e) { return e.code == code; });
        };
        auto text = at(kBlfEventErrorText), error = at(kBlfEventError),
             finished = at(kBlfEventFinished);
        ASSERT_NE(ev.end(), text);
        ASSERT_NE(ev.end(), error);
        ASSERT_NE(ev.end(), finished);
        EXPECT_EQ(error - 1, text) << "5325 just before its 5323";
        EXPECT_LT(error, finished);
        EXPECT_EQ(Resource(700 + 37), text->text);
        EXPECT_NE(std::string::npos, error->text.find("\n" + Resource(700 + 37) + "\n\n"))
            << error->text;
        EXPECT_EQ(": 37", error->text.substr(error->text.size() - 4));
        if (PRIMARYLANGID(GetSystemDefaultLangID()) != LANG_JAPANESE) {
            EXPECT_EQ("encode error\nNot enough disk space.\n\nerror code: 37", error->text);
        }
        EXPECT_EQ(1, HostMessageCount(kBlfEncodeErrorNotice));
    }
    ASSERT_TRUE(plugin.KOV_SetCaptureParam(16, 0));
}

// A name whose double-byte character ends in the byte of a backslash ("予" in code page 932): the
// recording is written beside it and takes the whole name.
TEST_F(UstrelCardTest, NameWithABackslashTrailByteIsKeptWhole)
{
    if (GetACP() != 932) GTEST_SKIP() << "needs the double-byte code page 932";
    ASSERT_TRUE(plugin.KOV_SetCaptureParam(16, 0));
    const std::string name = "KOV \x98\x5e\x89\xe6\x97\x5c" "Clean";  // KOV 録画予Clean
    ASSERT_TRUE(plugin.BLF_SetMediaFile((folder + name + ".mpg").c_str()));
    char set[MAX_PATH] = {};
    ASSERT_TRUE(plugin.BLF_GetMediaFile(set));
    EXPECT_EQ(folder + name + ".m2p", set);
    RecordTwoSeconds();
    EXPECT_EQ(std::vector<std::string>{name + ".m2p"}, qvtest::FilesIn(folder, "*"));
    WIN32_FILE_ATTRIBUTE_DATA a{};
    ASSERT_TRUE(GetFileAttributesExA((folder + name + ".m2p").c_str(), GetFileExInfoStandard, &a));
    EXPECT_GT(a.nFileSizeLow, 100000u) << "two seconds of the program stream";
}

// A start the card cannot carry out (run with QV_CARD_FAULT=run: the encoder chip refuses to run)
// leaves no file of its own, keeps what the final names held before, and is reported to the host.
TEST_F(UstrelCardTest, FailedStartLeavesNoFileAndKeepsTheEarlierOne)
{
    struct Case {
        int type;
        std::vector<std::string> earlier;  // files made before, under the final names
    } cases[] = {{16, {}}, {16, {"show.m2p"}}, {2, {}}, {3, {"show.m2v", "show.mpa"}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        SCOPED_TRACE(c.earlier.size());
        std::string sub = qvtest::FreshDirWindows(
            ("ustrel_failed_start" + std::to_string(c.type) + "_" + std::to_string(c.earlier.size()))
                .c_str());
        for (const std::string &name : c.earlier)
            ASSERT_TRUE(qvtest::WriteFileText(sub + name, "earlier " + name));
        HostEvents().Clear();
        ResetHostMessages();
        ASSERT_TRUE(plugin.KOV_SetCaptureParam(c.type, 0));
        ASSERT_TRUE(plugin.BLF_SetMediaFile((sub + "show.mpg").c_str()));
        BOOL started = plugin.BLF_StartCapture(0);
        if (started) {
            EXPECT_TRUE(PumpUntil([] { return HostEvents().Count(kBlfEventFinished) > 0; }, 30000))
                << HostEvents().Trace();
        }
        plugin.BLF_Stop();
        Pump(300);
        EXPECT_FALSE(started && HostEvents().Count(kBlfEventError) == 0)
            << "the failure reaches the host: " << HostEvents().Trace();
        if (started) {
            EXPECT_EQ(1, HostMessageCount(kBlfEncodeErrorNotice));
        }
        std::vector<std::string> left = qvtest::FilesIn(sub, "*");
        std::sort(left.begin(), left.end());
        std::vector<std::string> expected = c.earlier;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(expected, left);
        for (const std::string &name : c.earlier)
            EXPECT_EQ("earlier " + name, qvtest::ReadFileText(sub + name));
    }
    ASSERT_TRUE(plugin.KOV_SetCaptureParam(16, 0));
}

// A recording that ends by itself (its time limit) is stopped and finished on the host's thread,
// where the plug-in's window gets the end. A host that lets no message through still gets its 5321
// within the plug-in's bound, after a time-out error; the files are finished once it pumps again.
TEST_F(UstrelCardTest, RecordingEndingByItselfIsFinishedOnTheHostsThread)
{
    auto setLimit = EncProc<decltype(&ENC_Set_Record_Time)>("ENC_Set_Record_Time");
    ASSERT_TRUE(setLimit);
    ASSERT_EQ(0, setLimit(uint32_t(id), 1, 1));
    ASSERT_TRUE(plugin.KOV_SetCaptureParam(16, 0));
    const std::string pumped = folder + "pumped.m2p", unattended = folder + "unattended.m2p";

    ASSERT_TRUE(plugin.BLF_SetMediaFile(pumped.c_str()));
    ASSERT_TRUE(plugin.BLF_StartCapture(0));
    EXPECT_TRUE(PumpUntil([] { return HostEvents().Count(kBlfEventFinished) > 0; }, 20000));
    EXPECT_TRUE(PumpUntil([&] { return Exists(pumped); }, 5000));
    EXPECT_EQ(0u, HostEvents().Count(kBlfEventError));
    EXPECT_EQ(kBlfStatusStopped, plugin.BLF_GetStatus());

    HostEvents().Clear();
    ResetHostMessages();
    ASSERT_TRUE(plugin.BLF_SetMediaFile(unattended.c_str()));
    ASSERT_TRUE(plugin.BLF_StartCapture(0));
    // No message pumped: the stop cannot run.
    EXPECT_TRUE(
        qvtest::WaitUntil([] { return HostEvents().Count(kBlfEventFinished) > 0; }, 60000, 50));
    std::vector<HostEvent> ev = HostEvents().Events();
    std::vector<UINT> codes;
    for (const HostEvent &e : ev) codes.push_back(e.code);
    EXPECT_EQ((std::vector<UINT>{kBlfEventStarted, kBlfEventErrorText, kBlfEventError,
                                 kBlfEventFinished}),
              codes);
    if (codes.size() == 4) {
        EXPECT_EQ(Resource(700 + kErrTimeout), ev[1].text);
        EXPECT_EQ(": 26", ev[2].text.substr(ev[2].text.size() - 4)) << ev[2].text;
    }
    EXPECT_FALSE(Exists(unattended)) << "not finished before the stop ran";
    EXPECT_TRUE(PumpUntil([&] { return Exists(unattended); }, 10000));
    EXPECT_TRUE(qvtest::FilesIn(folder, "mpg*").empty());
    EXPECT_EQ(1, HostMessageCount(kBlfEncodeErrorNotice));
    EXPECT_EQ(0, setLimit(uint32_t(id), 180, 0));
}

// Recordings stopped one after another, each next one started as soon as the last 5321 arrived,
// before the host let its window's messages through (the plug-in's stop message for the ended
// recording still waits there): each recording runs until its own stop, and its 5321 follows.
TEST_F(UstrelCardTest, EachRecordingRunsUntilItsOwnStop)
{
    ASSERT_TRUE(plugin.KOV_SetCaptureParam(16, 0));
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        HostEvents().Clear();
        std::string name = folder + "take" + std::to_string(i) + ".m2p";
        ASSERT_TRUE(plugin.BLF_SetMediaFile(name.c_str()));
        ASSERT_TRUE(plugin.BLF_StartCapture(0));
        EXPECT_TRUE(PumpUntil([] { return HostEvents().Count(kBlfEventProgress) >= 8; }, 20000))
            << HostEvents().Trace();
        EXPECT_EQ(0u, HostEvents().Count(kBlfEventFinished)) << HostEvents().Trace();
        EXPECT_EQ(kBlfStatusRunning, plugin.BLF_GetStatus());
        ASSERT_TRUE(plugin.BLF_Stop());
        // The stop finishes the files; the 5321 needs no message of the host's.
        EXPECT_TRUE(
            qvtest::WaitUntil([] { return HostEvents().Count(kBlfEventFinished) > 0; }, 20000, 20))
            << HostEvents().Trace();
        EXPECT_EQ(0u, HostEvents().Count(kBlfEventError));
        EXPECT_TRUE(Exists(name));
    }
    Pump(300);
    EXPECT_EQ(0, HostMessageCount(kBlfEncodeErrorNotice));
}

// On a FAT volume the parts the encoder writes are moved with the file into one chain under the
// final name; nothing existing is replaced, and a locked part leaves the recording whole under its
// temporary name, reported to the host.
TEST_F(UstrelCardTest, SplitPartsFollowTheFileOnFatVolumes)
{
    SetEnvironmentVariableA("USTREL_FILESYSTEM", "FAT32");
    enum Kind { kPlain, kFinalExists, kPartLocked };
    for (Kind kind : {kPlain, kFinalExists, kPartLocked}) {
        SCOPED_TRACE(kind);
        std::string sub =
            qvtest::FreshDirWindows(("ustrel_split_case" + std::to_string(kind)).c_str());
        std::string finalName = sub + "show.m2p";
        if (kind == kFinalExists) qvtest::WriteFileText(finalName, "older recording");
        HostEvents().Clear();
        ResetHostMessages();
        ASSERT_TRUE(plugin.BLF_SetMediaFile(finalName.c_str()));
        ASSERT_TRUE(plugin.BLF_StartCapture(0));
        std::string temp;
        folder = sub;
        EXPECT_TRUE(PumpUntil([&] { return !(temp = TemporaryName()).empty(); }, 5000));
        ASSERT_FALSE(temp.empty());
        // Parts as the encoder writes them past its split size.
        qvtest::WriteFileText(temp + ".000", "part zero");
        qvtest::WriteFileText(temp + ".001", "part one");
        HANDLE lock = INVALID_HANDLE_VALUE;
        if (kind == kPartLocked)
            lock = CreateFileA((temp + ".001").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0,
                               nullptr);
        Pump(500);
        EXPECT_TRUE(plugin.BLF_Stop());
        if (lock != INVALID_HANDLE_VALUE) CloseHandle(lock);
        EXPECT_TRUE(PumpUntil([] { return HostEvents().Count(kBlfEventFinished) > 0; }, 20000));
        Pump(200);
        if (kind == kPlain) {
            EXPECT_TRUE(Exists(finalName));
            EXPECT_EQ("part zero", qvtest::ReadFileText(finalName + ".000"));
            EXPECT_EQ("part one", qvtest::ReadFileText(finalName + ".001"));
            EXPECT_FALSE(Exists(temp));
            EXPECT_EQ(0u, HostEvents().Count(kBlfEventError));
            EXPECT_EQ("", DecodeErrors(finalName));
        } else {
            if (kind == kFinalExists) {
                EXPECT_EQ("older recording", qvtest::ReadFileText(finalName));
            } else {
                EXPECT_FALSE(Exists(finalName));
            }
            EXPECT_FALSE(Exists(finalName + ".000"));
            EXPECT_TRUE(Exists(temp));
            EXPECT_EQ("part zero", qvtest::ReadFileText(temp + ".000"));
            EXPECT_EQ("part one", qvtest::ReadFileText(temp + ".001"));
            std::vector<HostEvent> ev = HostEvents().Events();
            auto text = std::find_if(ev.begin(), ev.end(), [](const HostEvent &e) {
                return e.code == kBlfEventErrorText;
            });
            ASSERT_NE(ev.end(), text);
            EXPECT_NE(std::string::npos, text->text.find(temp)) << text->text;
            EXPECT_TRUE(
                PumpUntil([] { return HostMessageCount(kBlfEncodeErrorNotice) > 0; }, 5000));
            EXPECT_EQ(1, HostMessageCount(kBlfEncodeErrorNotice));
        }
    }
}

namespace {
std::atomic<uint32_t> streamedBytes{0};
void WINAPI CountBytes(const void *, uint32_t bytes, uint32_t)
{
    streamedBytes += bytes;
}
}  // namespace

// What time shift's ring mode asks of the encoder API: buffer streaming chosen on a client already
// initialised for files (state 3) takes effect at the next record start, and files again after it.
TEST_F(UstrelCardTest, BufferStreamingChosenWhileIdleTakesEffectAtTheNextStart)
{
    auto setMedia = EncProc<decltype(&ENC_Set_Media)>("ENC_Set_Media");
    auto getBss = EncProc<decltype(&ENC_Get_BSS_Parameter)>("ENC_Get_BSS_Parameter");
    auto setBss = EncProc<decltype(&ENC_Set_BSS_Parameter)>("ENC_Set_BSS_Parameter");
    auto initMovie = EncProc<decltype(&ENC_Init_Movie)>("ENC_Init_Movie");
    auto record = EncProc<decltype(&ENC_Record_Movie)>("ENC_Record_Movie");
    auto stop = EncProc<decltype(&ENC_Stop)>("ENC_Stop");
    auto lastError = EncProc<decltype(&ENC_Get_Last_Error)>("ENC_Get_Last_Error");
    uint32_t h = uint32_t(id);
    ASSERT_EQ(0, setMedia(h, 2)) << lastError(h);
    BSS_Parameter b{};
    ASSERT_EQ(0, getBss(h, &b)) << lastError(h);
    b.kind = 1;
    b.callback = CountBytes;
    b.bufferSize = 32768;
    b.bufferCount = 32;
    b.user = 7;
    ASSERT_EQ(0, setBss(h, &b)) << lastError(h);
    streamedBytes = 0;
    ASSERT_EQ(0, initMovie(h)) << lastError(h);
    ASSERT_EQ(0, record(h, 16)) << lastError(h);
    EXPECT_TRUE(PumpUntil([] { return streamedBytes.load() >= 65536; }, 15000))
        << streamedBytes.load();
    EXPECT_EQ(0, stop(h)) << lastError(h);
    EXPECT_TRUE(PumpUntil([] { return HostEvents().Count(kBlfEventFinished) > 0; }, 15000));
    EXPECT_TRUE(qvtest::FileExists(folder) && qvtest::FilesIn(folder, "*").empty())
        << "no file was written";

    // Files again: a recording through the plug-in writes its file.
    ASSERT_EQ(0, setMedia(h, 0)) << lastError(h);
    HostEvents().Clear();
    ASSERT_TRUE(plugin.BLF_SetMediaFile((folder + "after.m2p").c_str()));
    RecordTwoSeconds();
    EXPECT_TRUE(qvtest::FileExists(folder + "after.m2p"));
}

// While recording, the channel lock refuses input and channel changes; capture parameters and
// information come from the encoder; the command table of a full engine.
TEST_F(UstrelCardTest, ChannelLockCaptureParametersAndCommands)
{
    BlfCaptureParam p{};
    p.frameRate = -1;
    ASSERT_TRUE(plugin.BLF_GetCaptureParam(&p));
    EXPECT_DOUBLE_EQ(29.97, p.frameRate);
    EXPECT_EQ(1, p.hasAudio);
    EXPECT_EQ(180, p.limitSeconds);  // set when the engine starts, not enabled
    EXPECT_EQ(0, p.limitEnabled);
    int info[2] = {-1, -1};
    EXPECT_TRUE(plugin.BLF_GetCaptureInfo(info));
    EXPECT_EQ(180, info[0]);
    int mode = 0;
    EXPECT_TRUE(plugin.BLF_GetCaptureMode(&mode));
    EXPECT_EQ(2, mode);
    EXPECT_TRUE(plugin.BLF_Can_Command(1));
    EXPECT_FALSE(plugin.BLF_Can_Command(0));
    EXPECT_TRUE(plugin.BLF_Can_Command(4)) << "the tuner input exists";
    EXPECT_FALSE(plugin.BLF_Can_Command(99));

    EXPECT_TRUE(plugin.KOV_SetMpegExt(".mpg", ".mpv", ".mpa", ".vob", ".m2v", ".m2a"));
    ASSERT_TRUE(plugin.BLF_SetMediaFile((folder + "locked.mpg").c_str()));
    char name[MAX_PATH];
    EXPECT_TRUE(plugin.BLF_GetMediaFile(name));
    EXPECT_EQ(folder + "locked.vob", name);

    EXPECT_TRUE(plugin.KOV_Ts_SetDisableChannel(1, 0));
    ASSERT_TRUE(plugin.BLF_StartCapture(0));
    EXPECT_FALSE(plugin.BLF_StartCapture(0)) << "a recording runs";
    EXPECT_EQ(kBlfStatusRunning, plugin.BLF_GetStatus());
    EXPECT_FALSE(plugin.BLF_SetVideoInputSource(1)) << "channel lock while recording";
    int channel[3] = {kChannel, 0, 1};
    EXPECT_FALSE(plugin.KOV_SetTunerChannel(0, channel, ""));
    EXPECT_TRUE(plugin.BLF_Stop());
    EXPECT_TRUE(PumpUntil([] { return HostEvents().Count(kBlfEventFinished) > 0; }, 15000));
    EXPECT_EQ(kBlfStatusStopped, plugin.BLF_GetStatus());
    EXPECT_TRUE(plugin.BLF_SetVideoInputSource(1)) << "no lock when idle";
    EXPECT_TRUE(qvtest::FileExists(folder + "locked.vob"));
    EXPECT_TRUE(plugin.KOV_Ts_SetDisableChannel(0, 0));
    EXPECT_TRUE(plugin.KOV_SetMpegExt(".mpg", ".mpv", ".mpa", ".m2p", ".m2v", ".mpa"));
}

namespace {
std::mutex fileEventLock;
std::vector<std::pair<UINT, std::string>> fileEvents;
LRESULT WINAPI FileCallback(UINT code, PluginFileEventInfo info)
{
    std::lock_guard<std::mutex> hold(fileEventLock);
    fileEvents.push_back(
        {code, std::string(info.fileName, strnlen(info.fileName, sizeof info.fileName))});
    return 0;
}
size_t FileEventCount(UINT code)
{
    std::lock_guard<std::mutex> hold(fileEventLock);
    return size_t(std::count_if(fileEvents.begin(), fileEvents.end(),
                                [&](const auto &e) { return e.first == code; }));
}
}  // namespace

// Engine type 6 records audio only and reports through PluginFileCallback with the file's name;
// type 4 has no tuner input.
TEST(UstrelEngineTypes, AudioRecordingReportsTheFileAndTheReducedEngineHasNoTuner)
{
    qvtest::SimulatedCardEnv card("boards=1;flags=0x8003001");
    ForgetStoredExtensions();
    PluginTable plugin;
    ASSERT_TRUE(plugin.Load("Ustrel.dll"));
    HWND host = CreateHostWindow();
    std::string folder = qvtest::FreshDirWindows("ustrel_engine_types");

    EXPECT_FALSE(plugin.BLF_CanInitialize(6));
    ASSERT_TRUE(plugin.BLF_Initialize(host, 6));
    EXPECT_FALSE(plugin.BLF_SetCallbackProc(nullptr));
    ASSERT_TRUE(plugin.BLF_SetCallbackProc(reinterpret_cast<void *>(FileCallback)));
    ASSERT_TRUE(plugin.BLF_SetMediaFile((folder + "voice.mpg").c_str()));
    ASSERT_TRUE(plugin.BLF_StartCapture(0));
    EXPECT_TRUE(PumpUntil([] { return FileEventCount(kBlfEventProgress) >= 5; }, 15000));
    EXPECT_TRUE(plugin.BLF_Stop());
    EXPECT_TRUE(PumpUntil([] { return FileEventCount(kBlfEventFinished) > 0; }, 15000));
    {
        std::lock_guard<std::mutex> hold(fileEventLock);
        ASSERT_FALSE(fileEvents.empty());
        EXPECT_EQ(kBlfEventStarted, fileEvents.front().first);
        EXPECT_NE(std::string::npos, fileEvents.front().second.find(folder + "mpg"))
            << fileEvents.front().second;
    }
    EXPECT_TRUE(qvtest::FileExists(folder + "voice.mpa"));
    EXPECT_TRUE(plugin.BLF_Terminate());

    ASSERT_TRUE(plugin.BLF_Initialize(host, 4));
    EXPECT_FALSE(plugin.BLF_SetVideoInputSource(2)) << "no tuner in the reduced engine";
    EXPECT_TRUE(plugin.BLF_SetVideoInputSource(1));
    EXPECT_TRUE(plugin.BLF_Can_Command(2));
    EXPECT_FALSE(plugin.BLF_Can_Command(3));
    EXPECT_TRUE(plugin.BLF_Terminate());
    EXPECT_FALSE(plugin.BLF_Terminate()) << "no engine";
    FreeLibrary(plugin.module);
    DestroyWindow(host);
}

// A recording started while the live overlay and its sound run, as the viewer records: the
// program stream carries the whole length with the channel's tone, and the monitor still runs.
TEST_F(UstrelCardTest, RecordingWithTheOverlayShownDecodes)
{
    ASSERT_TRUE(plugin.BLF_CreateOverlayWindow(host, 0, 0, 720, 480));
    Tune();
    ASSERT_TRUE(plugin.KOV_SetCaptureParam(16, 0));
    ASSERT_TRUE(plugin.BLF_SetMediaFile((folder + "overlay.mpg").c_str()));
    RecordTwoSeconds();
    EXPECT_EQ(0, HostEvents().Count(kBlfEventError));
    std::string file = folder + "overlay.m2p";
    EXPECT_GT(qvtest::ReadFileBytes(file).size(), 100000u);
    EXPECT_EQ("", DecodeErrors(file));
    EXPECT_NEAR(kChannelTone, DecodedToneHz(file, "-af 'pan=mono|c0=c0'"), 12);
    int monitor = 0;
    EXPECT_EQ(0, EncProc<decltype(&ENC_Get_Monitor_Status)>("ENC_Get_Monitor_Status")(uint32_t(id),
                                                                                      &monitor));
    EXPECT_EQ(1, monitor);
}
