// Ustrel.dll's file player (engine type 3) driven by the test host over Pirel's filters: a
// 4-second program stream made by ffmpeg with a start time code plays to its end, seeks, steps,
// rewinds and grabs its picture, and steps show the next frame inside a group of pictures; a
// read-only copy plays as an ordinary file; the decoders named in
// the settings and the still-capture settings.
#include "TestKit.h"
#include "PluginHost.h"
#include "PirelGuids.h"
#include <objbase.h>
#include <strmif.h>
#include <cstring>
#include <gtest/gtest.h>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string g_file, g_readOnly;

}  // namespace

class UstrelPlayerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        CoInitialize(nullptr);
        ASSERT_EQ(S_OK, qvtest::CallServerEntry("Pirel.dll", "DllRegisterServer"));
        std::string folder = qvtest::FreshDirWindows("ustrel_player");
        g_file = folder + "show.mpg";
        g_readOnly = folder + "readonly.mpg";
        // 100 frames at 25 Hz, each its own GOP (a seek lands on the GOP that holds its target,
        // so steps of one frame need one-frame GOPs): the last GOP header carries 01:02:06.
        qvtest::CommandResult r = qvtest::Ffmpeg(
            "-v error -y -f lavfi -i testsrc=size=352x240:rate=25 -f lavfi "
            "-i sine=frequency=1000:sample_rate=48000 -t 4 -c:v mpeg2video -b:v 4M -g 1 "
            "-c:a mp2 -b:a 192k -timecode 01:02:03:00 -f vob '" +
            qvtest::WindowsToUnixPath(g_file) + "'");
        ASSERT_TRUE(r.Ok()) << r.Text();
        ASSERT_TRUE(CopyFileA(g_file.c_str(), g_readOnly.c_str(), FALSE));
        SetFileAttributesA(g_readOnly.c_str(), FILE_ATTRIBUTE_READONLY);
        ASSERT_TRUE(plugin.Load("Ustrel.dll"));
        host = CreateHostWindow();
    }
    static void TearDownTestSuite()
    {
        SetFileAttributesA(g_readOnly.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (host) DestroyWindow(host);
    }
    void SetUp() override
    {
        ASSERT_TRUE(plugin.BLF_CanInitialize(kBlfEnginePlayer));
        ASSERT_TRUE(plugin.BLF_Initialize(host, kBlfEnginePlayer));
        ASSERT_TRUE(plugin.BLF_CreateOverlayWindow(host, 0, 0, 352, 240));
        ResetHostMessages();
    }
    void TearDown() override
    {
        plugin.BLF_DestroyOverlayWindow();
        EXPECT_TRUE(plugin.BLF_Terminate());
    }
    static int PositionMs()
    {
        int ms = -1;
        EXPECT_TRUE(plugin.BLF_Get_Play_Position(&ms));
        return ms;
    }

    static PluginTable plugin;
    static HWND host;
};
PluginTable UstrelPlayerTest::plugin;
HWND UstrelPlayerTest::host = nullptr;

TEST_F(UstrelPlayerTest, FileTimeIsTheLastGopTimeCode)
{
    int ms = 0;
    EXPECT_TRUE(plugin.BLF_GetFileTime(g_file.c_str(), &ms));
    EXPECT_EQ(3726000, ms);
    EXPECT_FALSE(plugin.BLF_GetFileTime(g_file.c_str(), nullptr));
}

TEST_F(UstrelPlayerTest, PlaysToTheEndAndRewinds)
{
    int ms = 0;
    // Without a file every transport entry refuses.
    EXPECT_FALSE(plugin.BLF_Play());
    EXPECT_FALSE(plugin.BLF_Get_Media_Time(&ms));
    ASSERT_TRUE(plugin.BLF_SetMediaFile(g_file.c_str()));
    ASSERT_TRUE(plugin.BLF_Get_Media_Time(&ms));
    EXPECT_NEAR(4000, ms, 200);
    EXPECT_FALSE(plugin.BLF_Get_Media_Time(nullptr));
    EXPECT_TRUE(plugin.BLF_Can_Command(0));
    EXPECT_FALSE(plugin.BLF_Can_Command(kBlfCmdStillPlayback)) << "nothing shown yet";
    ASSERT_TRUE(plugin.BLF_Play());
    EXPECT_EQ(kBlfStatusRunning, plugin.BLF_GetStatus());
    EXPECT_FALSE(plugin.KOV_Stop_Decode()) << "the file player's engine keeps its player";
    EXPECT_EQ(kBlfStatusRunning, plugin.BLF_GetStatus());
    // While it plays, timer 1 of the plug-in's video window keeps the display on.
    HWND renderer = nullptr;
    ASSERT_TRUE(plugin.BLF_GetOverlayWindow(&renderer));
    HWND frame = GetParent(renderer);
    EXPECT_TRUE(KillTimer(frame, 1)) << "no keep-awake timer while playing";
    SetTimer(frame, 1, 5000, nullptr);
    EXPECT_TRUE(plugin.BLF_Can_Command(kBlfCmdStillPlayback));
    // The host asking without letting messages through reads the graph's end before the
    // player's event window does: the end is reported all the same.
    bool shown = true;
    for (int i = 0; i < 2000 && shown; ++i)
        if ((shown = plugin.BLF_Can_Command(kBlfCmdStillPlayback) != 0)) Sleep(10);
    EXPECT_FALSE(shown);
    EXPECT_TRUE(PumpUntil([] { return HostMessageCount(kBlfStatusStopped) > 0; }, 5000));
    EXPECT_EQ(1, HostMessageCount(kBlfStatusRunning));
    EXPECT_EQ(kBlfStatusStopped, plugin.BLF_GetStatus());
    EXPECT_FALSE(plugin.BLF_Can_Command(kBlfCmdStillPlayback));
    EXPECT_EQ(0, PositionMs());
    EXPECT_FALSE(KillTimer(frame, 1)) << "the timer ends with the playback";
    // Play after the end starts from the beginning again.
    ResetHostMessages();
    ASSERT_TRUE(plugin.BLF_Play());
    EXPECT_TRUE(PumpUntil([] { return PositionMs() > 300; }, 5000));
    EXPECT_EQ(1, HostMessageCount(kBlfStatusRunning));
    EXPECT_TRUE(plugin.BLF_Stop());
    EXPECT_EQ(0, PositionMs());
}

// A recording whose sequence headers give a size the video decoder cannot decode (4095 x 4095)
// is refused when it is opened, rather than playing its sound for ever without a picture; the
// same file with its own size plays.
TEST_F(UstrelPlayerTest, UndecodablePictureSizeIsRefusedAtOpen)
{
    std::string bytes = qvtest::ReadFileText(g_file);
    ASSERT_GT(bytes.size(), 1000u);
    int headers = 0;
    for (size_t i = 0; i + 7 < bytes.size(); ++i)
        if (bytes.compare(i, 4, std::string("\0\0\1\xB3", 4)) == 0) {
            bytes[i + 4] = bytes[i + 5] = bytes[i + 6] = '\xFF';
            ++headers;
        }
    ASSERT_GT(headers, 0);
    std::string huge = qvtest::FreshDirWindows("ustrel_player_huge") + "huge.mpg";
    ASSERT_TRUE(qvtest::WriteFileText(huge, bytes));
    EXPECT_FALSE(plugin.BLF_SetMediaFile(huge.c_str()));
    EXPECT_FALSE(plugin.BLF_Play());
    EXPECT_EQ(0, HostMessageCount(kBlfStatusRunning));
    ASSERT_TRUE(plugin.BLF_SetMediaFile(g_file.c_str()));
    EXPECT_TRUE(plugin.BLF_Play());
    EXPECT_TRUE(plugin.BLF_Stop());
}

TEST_F(UstrelPlayerTest, SeeksStepsAndGrabsThePicture)
{
    ASSERT_TRUE(plugin.BLF_SetMediaFile(g_file.c_str()));
    ASSERT_TRUE(plugin.BLF_Pause());
    EXPECT_EQ(kBlfStatusPaused, plugin.BLF_GetStatus());
    EXPECT_TRUE(PumpUntil([] { return HostMessageCount(kBlfStatusPaused) == 1; }, 2000));

    int frames = 0, frame = -1;
    EXPECT_TRUE(plugin.BLF_Get_Media_Frame(&frames));
    EXPECT_NEAR(100, frames, 5);
    struct Step {
        const char *what;
        BOOL (*act)();
        int to;  // expected position after, ms; -1 the end, -2 1500 before the position
    } steps[] = {
        {"seek", [] { return plugin.BLF_Set_Play_Position(2000); }, 2000},
        {"step", [] { return plugin.BLF_Step(); }, 2040},
        {"back", [] { return plugin.BLF_Back(); }, 2000},
        {"ff", [] { return plugin.BLF_Ff(1000); }, 3000},
        {"ff past the end", [] { return plugin.BLF_Ff(5000); }, -1},
        {"rew", [] { return plugin.BLF_Rew(1500); }, -2},
        {"rew past the start", [] { return plugin.BLF_Rew(9000); }, 0},
        {"seek before the start", [] { return plugin.BLF_Set_Play_Position(-50); }, 0},
    };
    int length = 0;
    ASSERT_TRUE(plugin.BLF_Get_Media_Time(&length));
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        int before = PositionMs();
        EXPECT_TRUE(s.act());
        int want = s.to == -1 ? length : s.to == -2 ? before - 1500 : s.to;
        EXPECT_NEAR(want, PositionMs(), 40);
    }
    EXPECT_TRUE(plugin.BLF_Set_Play_Position(1000));
    EXPECT_TRUE(plugin.BLF_Get_Play_Frame(&frame));
    EXPECT_EQ(25, frame);
    EXPECT_TRUE(plugin.BLF_Prev());
    EXPECT_EQ(0, PositionMs());

    // The paused picture: the test pattern's size, a frame of colour.
    void *dib = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return plugin.BLF_GetImage(&dib) && dib; }, 5000));
    auto *h = static_cast<BITMAPINFOHEADER *>(dib);
    EXPECT_EQ(352, h->biWidth);
    EXPECT_EQ(240, abs(h->biHeight));
    const BYTE *rows = reinterpret_cast<const BYTE *>(h + 1);
    int distinct = 0;
    for (int x = 1; x < 352 * 3; ++x) distinct += rows[120 * 1056 + x] != rows[120 * 1056 + x - 1];
    EXPECT_GT(distinct, 10);

    EXPECT_TRUE(plugin.BLF_Set_Rate(2.0));
    EXPECT_TRUE(plugin.BLF_Next());
    EXPECT_EQ(kBlfStatusStopped, plugin.BLF_GetStatus());
}

// Steps land on the frame after the one shown, inside groups of pictures too: a 25 Hz file with
// open groups of 12 (from frame 10 on, each opening with two B pictures), the pictures compared
// with ffmpeg's decode of the same file.
TEST_F(UstrelPlayerTest, StepsShowTheNextFrameInsideAGroup)
{
    std::string file = qvtest::FreshDirWindows("ustrel_player_steps") + "open_gop.mpg";
    std::string u = qvtest::WindowsToUnixPath(file);
    qvtest::CommandResult r = qvtest::Ffmpeg(
        "-v error -y -f lavfi -i testsrc=size=352x240:rate=25 -f lavfi "
        "-i sine=frequency=1000:sample_rate=48000 -t 4 -c:v mpeg2video -b:v 4M -g 12 -bf 2 "
        "-c:a mp2 -b:a 192k -f vob '" + u + "'");
    ASSERT_TRUE(r.Ok()) << r.Text();
    r = qvtest::Ffmpeg("-v error -y -i '" + u +
                       "' -map 0:v:0 -vf scale=in_range=pc:out_range=pc:in_color_matrix=bt601,"
                       "vflip -pix_fmt bgr24 -f rawvideo '" + u + ".bgr'");
    ASSERT_TRUE(r.Ok()) << r.Text();
    std::vector<unsigned char> frames = qvtest::ReadFileBytes(file + ".bgr");
    const size_t kRow = 352 * 3, kFrame = kRow * 240;
    ASSERT_EQ(100 * kFrame, frames.size());
    // The ffmpeg frame the grabbed picture (24-bit, bottom-up) is closest to.
    auto shown = [&](double *error) {
        void *dib = nullptr;
        if (!PumpUntil([&] { return plugin.BLF_GetImage(&dib) && dib; }, 5000)) return -1;
        const BYTE *rows = reinterpret_cast<const BYTE *>(static_cast<BITMAPINFOHEADER *>(dib) + 1);
        int best = -1;
        *error = 1e9;
        for (size_t f = 0; f < 100; ++f) {
            uint64_t sum = 0;
            for (size_t y = 0; y < 240; y += 2)
                for (size_t x = 0; x < kRow; x += 3)
                    sum += abs(int(rows[y * kRow + x]) - int(frames[f * kFrame + y * kRow + x]));
            double e = double(sum) / (120 * 352);
            if (e < *error) {
                *error = e;
                best = int(f);
            }
        }
        return best;
    };
    ASSERT_TRUE(plugin.BLF_SetMediaFile(file.c_str()));
    ASSERT_TRUE(plugin.BLF_Pause());
    // From inside groups (40, 26) and from the last frame of a group onto the next group's
    // leading B picture (57, 45).
    for (int from : {40, 57, 45, 26}) {
        SCOPED_TRACE(from);
        ASSERT_TRUE(plugin.BLF_Set_Play_Position(from * 40));
        double error;
        EXPECT_EQ(from, shown(&error));
        EXPECT_LT(error, 12.0);
        ASSERT_TRUE(plugin.BLF_Step());
        EXPECT_EQ(from + 1, shown(&error));
        EXPECT_LT(error, 12.0);
    }
    EXPECT_TRUE(plugin.BLF_Stop());
}

TEST_F(UstrelPlayerTest, ReadOnlyFileIsAnOrdinaryFile)
{
    ASSERT_TRUE(plugin.BLF_SetMediaFile(g_readOnly.c_str()));
    int ms = 0;
    EXPECT_TRUE(plugin.BLF_Get_Media_Time(&ms));
    EXPECT_NEAR(4000, ms, 200);
    ASSERT_TRUE(plugin.BLF_Play());
    EXPECT_TRUE(PumpUntil([] { return HostMessageCount(kBlfStatusStopped) > 0; }, 20000));
}

namespace {

// A value under the plug-in's settings key (HKCU ...\Dll\<sub>), removed again at scope end.
class ScopedSetting {
public:
    ScopedSetting(const char *sub, const char *name, const char *text, DWORD number = 0)
        : path_(std::string("Software\\Quorvex\\Halyard\\Settings\\Dll\\") + sub), name_(name)
    {
        HKEY k = nullptr;
        RegCreateKeyExA(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &k, nullptr);
        if (text)
            RegSetValueExA(k, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(text),
                           DWORD(strlen(text) + 1));
        else
            RegSetValueExA(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&number),
                           sizeof number);
        RegCloseKey(k);
    }
    ~ScopedSetting()
    {
        HKEY k = nullptr;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, path_.c_str(), 0, KEY_ALL_ACCESS, &k) ==
            ERROR_SUCCESS) {
            RegDeleteValueA(k, name_.c_str());
            RegCloseKey(k);
        }
    }

private:
    std::string path_, name_;
};

}  // namespace

TEST_F(UstrelPlayerTest, DecoderChoiceFromTheSettings)
{
    struct Case {
        const char *what;
        const char *name;
        const char *clsid;
        bool opens;
    } cases[] = {
        {"Pirel's audio decoder named", "Audio Decoder", "{968F30F0-15D0-11D4-B490-00A0C9B32266}",
         true},
        {"a decoder that cannot be made", "Video Decoder", "{00000000-1111-2222-3333-444455556666}",
         false},
        {"not a class id: Pirel's", "Video Decoder", "Vimbrel", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScopedSetting s("KOV", c.name, c.clsid);
        EXPECT_EQ(c.opens, plugin.BLF_SetMediaFile(g_file.c_str()) != FALSE);
        int ms = 0;
        EXPECT_EQ(c.opens, plugin.BLF_Get_Media_Time(&ms) != FALSE);
    }
}

template <class I> I *GraphFilterWith(REFIID iid)
{
    return static_cast<I *>(RegisteredGraphFilter(iid));
}

// The picture controls of the player states reach the open graph at once: colour controls and
// each picture parameter over them, overlay flags, the decoder's output channel, the clip of the
// renderer's window; the video's size.
TEST_F(UstrelPlayerTest, PictureControlsReachThePlayingGraph)
{
    ScopedSetting graphEdit("DS", "GraphEdit", nullptr, 1);
    ASSERT_TRUE(plugin.BLF_Terminate());
    ASSERT_TRUE(plugin.BLF_Initialize(host, kBlfEnginePlayer));
    ASSERT_TRUE(plugin.BLF_CreateOverlayWindow(host, 0, 0, 640, 480));

    // The defaults are the renderer's own record.
    BlfColorControl defaults = {};
    ASSERT_TRUE(plugin.KOV_SD_GetDeafultColorControls(&defaults));
    IBaseFilter *fresh = nullptr;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_QuorvexVideoRenderer, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IBaseFilter, reinterpret_cast<void **>(&fresh)));
    IVideoRendererSettings *freshSettings = nullptr;
    ASSERT_EQ(S_OK, fresh->QueryInterface(IID_IVideoRendererSettings,
                                          reinterpret_cast<void **>(&freshSettings)));
    DDCOLORCONTROL own = {};
    freshSettings->GetColorControls(&own);
    freshSettings->Release();
    fresh->Release();
    EXPECT_EQ(40u, defaults.size);
    EXPECT_EQ(0, memcmp(reinterpret_cast<const BYTE *>(&own) + 4,
                        reinterpret_cast<const BYTE *>(&defaults) + 4, 36));

    // No colour controls set: no parameter exists.
    int value = -1;
    OverlayParamRange range = {9, 9, 9, 9};
    EXPECT_FALSE(plugin.BLF_GetOverlayParam(kBlfParamBrightness, &value));
    EXPECT_EQ(0, value);
    EXPECT_FALSE(plugin.BLF_GetOverlayParamRange(kBlfParamBrightness, &range));
    EXPECT_EQ(0, range.valid + range.min + range.max + range.def);
    EXPECT_FALSE(plugin.BLF_SetOverlayParam(kBlfParamBrightness, 10));

    // The file's graph is open (Wine's overlays take no colour controls: the renderer keeps
    // them while it has none, before it shows a picture).
    ASSERT_TRUE(plugin.BLF_SetMediaFile(g_file.c_str()));
    BlfColorControl colors = defaults;
    colors.flags = 1 | 2 | 0x20;  // brightness, contrast, gamma
    colors.brightness = 5000;
    colors.contrast = 12000;
    colors.gamma = 220;
    EXPECT_FALSE(plugin.KOV_SD_SetColorControls(3, nullptr));
    ASSERT_TRUE(plugin.KOV_SD_SetColorControls(3, &colors));
    struct Param {
        int type;
        bool exists;
        int value;
        OverlayParamRange range;
    } params[] = {
        {kBlfParamBrightness, true, 5000, {1, 0, 10000, defaults.brightness}},
        {kBlfParamContrast, true, 12000, {1, 0, 20000, defaults.contrast}},
        {kBlfParamGamma, true, 220, {1, 1, 500, defaults.gamma}},
        {kBlfParamHue, false, 0, {0, 0, 0, 0}},
        {kBlfParamSaturation, false, 0, {0, 0, 0, 0}},
        {kBlfParamSharpness, false, 0, {0, 0, 0, 0}},
        {32, false, 0, {0, 0, 0, 0}},
    };
    for (const Param &c : params) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(c.exists, plugin.BLF_GetOverlayParam(c.type, &value) != FALSE);
        EXPECT_EQ(c.value, value);
        EXPECT_EQ(c.exists, plugin.BLF_GetOverlayParamRange(c.type, &range) != FALSE);
        EXPECT_EQ(0, memcmp(&c.range, &range, sizeof range));
        EXPECT_EQ(c.exists, plugin.BLF_SetOverlayParam(c.type, c.value + 1) != FALSE);
    }
    IVideoRendererSettings *renderer = GraphFilterWith<IVideoRendererSettings>(IID_IVideoRendererSettings);
    ASSERT_TRUE(renderer);
    DDCOLORCONTROL applied = {};
    renderer->GetColorControls(&applied);
    EXPECT_EQ(5001, applied.lBrightness);
    EXPECT_EQ(12001, applied.lContrast);
    EXPECT_EQ(221, applied.lGamma);

    ASSERT_TRUE(plugin.BLF_Play());
    ASSERT_TRUE(plugin.KOV_SD_SetOverlayControl(1));
    int flags = -1;
    renderer->GetOverlayFlags(&flags);
    EXPECT_EQ(1, flags);
    renderer->Release();
    IAudioDecoderSettings *decoder = GraphFilterWith<IAudioDecoderSettings>(IID_IAudioDecoderSettings);
    ASSERT_TRUE(decoder);
    ASSERT_TRUE(plugin.KOV_SD_SetAudioChannelMixMode(2));
    int channel = -1;
    decoder->GetOutputChannel(&channel);
    EXPECT_EQ(2, channel);
    decoder->Release();

    // A clip of 100 thousandths on the left: the renderer's window starts left of the client area.
    EXPECT_FALSE(plugin.KOV_SD_SetOverlayClip(nullptr));
    RECT clip = {100, 0, 0, 0};
    ASSERT_TRUE(plugin.KOV_SD_SetOverlayClip(&clip));
    HWND rendererWindow = nullptr;
    ASSERT_TRUE(plugin.BLF_GetOverlayWindow(&rendererWindow));
    RECT placed;
    GetWindowRect(rendererWindow, &placed);
    MapWindowPoints(nullptr, GetParent(rendererWindow), reinterpret_cast<POINT *>(&placed), 2);
    EXPECT_EQ(-71, placed.left);
    EXPECT_EQ(711, placed.right - placed.left);
    EXPECT_EQ(480, placed.bottom - placed.top);

    int w = 0, h = 0;
    EXPECT_TRUE(plugin.BLF_Get_Video_Size(&w, &h));
    EXPECT_EQ(352, w);
    EXPECT_EQ(240, h);
    EXPECT_FALSE(plugin.BLF_Get_Video_Size(nullptr, &h));
    EXPECT_TRUE(plugin.BLF_Stop());
    // What was set holds for the next file too.
    ASSERT_TRUE(plugin.BLF_SetMediaFile(g_file.c_str()));
    renderer = GraphFilterWith<IVideoRendererSettings>(IID_IVideoRendererSettings);
    ASSERT_TRUE(renderer);
    renderer->GetColorControls(&applied);
    EXPECT_EQ(5001, applied.lBrightness);
    renderer->Release();
    clip = RECT{0, 0, 0, 0};
    plugin.KOV_SD_SetOverlayClip(&clip);
    EXPECT_TRUE(plugin.KOV_SD_SetColorControls(0, &defaults));
}

TEST_F(UstrelPlayerTest, StillCaptureSettingsNeedAPlayer)
{
    StillCaptureConfig config{1, 0, 0, 0, 1, 0, 0};
    EXPECT_TRUE(plugin.DS_SetUseIvSCapFlag(8));
    EXPECT_TRUE(plugin.DS_SetConfig_IvSCap(config));
    // Deinterlacing asks for the still-capture filter; where it is not installed the file plays
    // without it.
    ScopedSetting deinterlace("DS", "Deinterlace", nullptr, 1);
    ASSERT_TRUE(plugin.BLF_Terminate());
    ASSERT_TRUE(plugin.BLF_Initialize(host, kBlfEnginePlayer));
    ASSERT_TRUE(plugin.BLF_CreateOverlayWindow(host, 0, 0, 352, 240));
    ASSERT_TRUE(plugin.BLF_SetMediaFile(g_file.c_str()));
    ASSERT_TRUE(plugin.BLF_Play());
    EXPECT_TRUE(PumpUntil([] { return PositionMs() > 300; }, 5000));
    EXPECT_TRUE(plugin.BLF_Stop());
    plugin.BLF_DestroyOverlayWindow();
    ASSERT_TRUE(plugin.BLF_Terminate());
    EXPECT_FALSE(plugin.DS_SetUseIvSCapFlag(8)) << "no player";
    EXPECT_FALSE(plugin.DS_SetConfig_IvSCap(config));
    ASSERT_TRUE(plugin.BLF_Initialize(host, kBlfEnginePlayer));
}

TEST_F(UstrelPlayerTest, FileStillBeingWrittenPlaysAsItGrows)
{
    // Half the recording, held open by its writer.
    std::string whole = qvtest::ReadFileText(g_file);
    ASSERT_GT(whole.size(), 100000u);
    std::string growing = qvtest::FreshDirWindows("ustrel_player_growing") + "growing.mpg";
    HANDLE writer = CreateFileA(growing.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, writer);
    DWORD done = 0;
    size_t half = whole.size() / 2;
    ASSERT_TRUE(WriteFile(writer, whole.data(), DWORD(half), &done, nullptr));
    ASSERT_TRUE(plugin.BLF_SetMediaFile(growing.c_str()));
    int ms = 0;
    ASSERT_TRUE(plugin.BLF_Get_Media_Time(&ms));
    EXPECT_NEAR(2000, ms, 400);
    ASSERT_TRUE(plugin.BLF_Play());
    // The rest arrives while it plays: the length grows and playback goes past the first half.
    ASSERT_TRUE(WriteFile(writer, whole.data() + half, DWORD(whole.size() - half), &done, nullptr));
    EXPECT_TRUE(PumpUntil([&] { return plugin.BLF_Get_Media_Time(&ms) && ms > 3600; }, 5000));
    EXPECT_TRUE(PumpUntil([] { return PositionMs() > 2800; }, 10000)) << PositionMs();
    EXPECT_TRUE(plugin.BLF_Stop());
    CloseHandle(writer);
}
