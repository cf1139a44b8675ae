// Time shift and playback of the recording in progress through Ustrel.dll's exports, as the
// viewer calls them, on the simulated card: the encoder records into a plain buffer or a Tessel
// ring while the plug-in's player (Tessel's ring source and growing-file splitter, Pirel's
// decoders) plays it behind live; live pause, catching up, seeks kept inside what was recorded,
// the ring wrapping with its oldest time moving on, the stop that turns a plain buffer into a
// recording that ffmpeg decodes with the tuned channel's tone.
#include "TestKit.h"
#include "../../encapi/tests/ToneOf.h"
#include "PluginHost.h"
#include <objbase.h>
#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <set>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Tuner channel 12: 217.25 MHz, tone 3000 Hz + 2 Hz per MHz.
const int kChannel = 12;
const double kChannelTone = 3000 + 2 * 217.25;

int64_t SizeOf(const std::string &path)
{
    WIN32_FILE_ATTRIBUTE_DATA a;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &a)) return -1;
    return (int64_t(a.nFileSizeHigh) << 32) | a.nFileSizeLow;
}

BOOL CALLBACK FindCaptionStrip(HWND w, LPARAM lp)
{
    char name[64] = {};
    GetClassNameA(w, name, sizeof name);
    if (strcmp(name, "UstrelCaptionStrip") != 0) return TRUE;
    RECT r;
    GetWindowRect(w, &r);
    *reinterpret_cast<int *>(lp) = r.bottom - r.top;
    return FALSE;
}

// The caption strip among the windows under parent: its height, or 0 when there is none.
int CaptionStripHeight(HWND parent)
{
    int height = 0;
    EnumChildWindows(parent, FindCaptionStrip, reinterpret_cast<LPARAM>(&height));
    return height;
}

struct TsTime {
    int encoder = -1, play = -1, oldest = -1;
    BOOL ok = FALSE;
};

}  // namespace

class UstrelTimeShiftTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        CoInitialize(nullptr);
        registered = qvtest::CallServerEntry(qvtest::BinaryPathWindows("Pirel.dll"), "DllRegisterServer") ==
                         S_OK &&
                     qvtest::CallServerEntry(qvtest::BinaryPathWindows("Tessel.dll"), "DllRegisterServer") ==
                         S_OK;
        loaded = plugin.Load(qvtest::BinaryPathWindows("Ustrel.dll").c_str());
        host = CreateHostWindow();
    }
    static void TearDownTestSuite()
    {
        qvtest::CallServerEntry(qvtest::BinaryPathWindows("Tessel.dll"), "DllUnregisterServer");
        if (host) DestroyWindow(host);
    }
    // Starts the card's engine with the simulated card at the given settings and the time-shift
    // buffer's minutes and quality preset, live in a window on tuner channel 12.
    void Begin(const char *card, int minutes, int quality)
    {
        ASSERT_TRUE(loaded && registered);
        SetEnvironmentVariableA("KOV72_SIMULATOR", card);
        folder = qvtest::FreshDirWindows(
            ("ustrel_ts_" +
             std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()))
                .c_str());
        HostEvents().Clear();
        ResetHostMessages();
        ASSERT_TRUE(plugin.KOV_Ts_SetParam(folder.c_str(), minutes, quality));
        ASSERT_TRUE(plugin.BLF_CanInitialize(7));
        ASSERT_TRUE(plugin.BLF_Initialize(host, 7));
        started = true;
        ASSERT_TRUE(plugin.BLF_SetCallbackProc(reinterpret_cast<void *>(HostCallback)));
        ASSERT_TRUE(plugin.BLF_CreateOverlayWindow(host, 0, 0, 352, 240));
        ASSERT_TRUE(plugin.BLF_SetVideoInputSource(2));
        int channel[3] = {kChannel, 0, 1};
        ASSERT_TRUE(plugin.KOV_SetTunerChannel(0, channel, ""));
    }
    void TearDown() override
    {
        if (!started) return;
        // A test that failed half-way leaves no time shift running.
        if (plugin.BLF_GetTsTime(nullptr, nullptr, nullptr) || Time().ok) plugin.BLF_Stop();
        plugin.BLF_DestroyOverlayWindow();
        EXPECT_TRUE(plugin.BLF_Terminate());
        SetEnvironmentVariableA("KOV72_SIMULATOR", nullptr);
    }
    static TsTime Time()
    {
        TsTime t;
        t.ok = plugin.BLF_GetTsTime(&t.encoder, &t.play, &t.oldest);
        return t;
    }
    static int PositionMs()
    {
        int ms = -1;
        plugin.BLF_Get_Play_Position(&ms);
        return ms;
    }
    // The player's paused picture: its size and the colour bars. Kept as a BMP in
    // the test's output folder.
    static void ExpectPicture(int width, int height, const char *name)
    {
        void *dib = nullptr;
        ASSERT_TRUE(PumpUntil([&] { return plugin.BLF_GetImage(&dib) && dib; }, 5000));
        auto *h = static_cast<BITMAPINFOHEADER *>(dib);
        {
            int stride = (int(h->biWidth) * 3 + 3) / 4 * 4;
            DWORD bits = DWORD(stride * abs(h->biHeight));
            BITMAPFILEHEADER f{};
            f.bfType = 0x4D42;
            f.bfOffBits = sizeof f + sizeof *h;
            f.bfSize = f.bfOffBits + bits;
            std::string bytes(reinterpret_cast<const char *>(&f), sizeof f);
            bytes.append(static_cast<const char *>(dib), sizeof *h + bits);
            qvtest::WriteFileText(qvtest::OutputPathWindows(name), bytes);
        }
        EXPECT_EQ(width, h->biWidth);
        EXPECT_EQ(height, abs(h->biHeight));
        // The simulated card's colour bars: at least six colours of their eight.
        const BYTE *rows = reinterpret_cast<const BYTE *>(h + 1);
        int stride = (width * 3 + 3) / 4 * 4;
        std::set<uint32_t> colours;
        for (int y = 0; y < height; y += 4)
            for (int x = 0; x < width; x += 4) {
                const BYTE *px = rows + y * stride + x * 3;
                // Coarse levels: a decoded picture's colours vary a little.
                colours.insert(uint32_t(px[0] >> 5) << 16 | uint32_t(px[1] >> 5) << 8 | px[2] >> 5);
            }
        EXPECT_GE(colours.size(), 6u);
    }

    static PluginTable plugin;
    static bool loaded, registered;
    static HWND host;
    std::string folder;
    bool started = false;
};

PluginTable UstrelTimeShiftTest::plugin;
bool UstrelTimeShiftTest::loaded = false;
bool UstrelTimeShiftTest::registered = false;
HWND UstrelTimeShiftTest::host = nullptr;

TEST_F(UstrelTimeShiftTest, PlainBufferPlaysBehindLiveAndBecomesTheRecording)
{
    // 0 minutes: a plain buffer file; preset 1 (MPEG-2 720x480 at 5 Mbit/s).
    Begin("boards=1;flags=0x8003001", 0, 1);
    EXPECT_FALSE(Time().ok) << "no time shift yet";
    ASSERT_TRUE(plugin.BLF_SetMediaFile((folder + "shifted").c_str()));

    // While the buffer fills, the caption strip shows along the bottom of the picture.
    std::atomic<int> caption{0};
    std::atomic<bool> starting{true};
    std::thread watch([&] {
        while (starting && !caption) caption = CaptionStripHeight(host);
    });
    BOOL ok = plugin.BLF_StartCapture(2);
    starting = false;
    watch.join();
    ASSERT_TRUE(ok);
    EXPECT_EQ(20, caption.load());
    EXPECT_EQ(0, CaptionStripHeight(host)) << "hidden once playback is ready";
    EXPECT_FALSE(plugin.BLF_StartCapture(2)) << "time shift runs already";
    EXPECT_FALSE(plugin.BLF_Terminate()) << "refused during time shift";
    EXPECT_TRUE(PumpUntil([] { return HostMessageCount(kBlfStatusPaused) > 0; }, 2000));
    std::vector<std::string> buffers = qvtest::FilesIn(folder, "mpg??????????.m2p");
    ASSERT_EQ(1u, buffers.size());
    TsTime t = Time();
    ASSERT_TRUE(t.ok);
    EXPECT_GE(t.encoder, 2000);
    EXPECT_EQ(0, t.oldest) << "a plain buffer has no oldest time";
    EXPECT_TRUE(plugin.BLF_Can_Command(kBlfCmdStillLive)) << "the paused player's picture";
    ASSERT_TRUE(PumpUntil([] { return Time().encoder >= 5000; }, 10000));
    EXPECT_TRUE(plugin.BLF_Can_Command(kBlfCmdPlayRecording)) << "5 s of the buffer are written";

    // Play behind live: the card's overlay is taken off the display while the player shows the
    // picture (it gives no frame then), and comes back with live view at the stop.
    ASSERT_TRUE(plugin.BLF_Play());
    EXPECT_TRUE(PumpUntil([] { return HostMessageCount(kBlfStatusRunning) > 0; }, 2000));
    int id = 0;
    ASSERT_TRUE(plugin.KOV_GetEncID(&id));
    auto overlayFrame = reinterpret_cast<int(__cdecl *)(uint32_t, int)>(reinterpret_cast<void *>(
        GetProcAddress(GetModuleHandleA("Yarnel.dll"), "TUNER_GET_Overlay_Frame")));
    ASSERT_TRUE(overlayFrame);
    const BITMAPINFOHEADER *liveFrame = nullptr;
    EXPECT_NE(0, overlayFrame(uint32_t(id), int(reinterpret_cast<intptr_t>(&liveFrame))));
    ASSERT_TRUE(PumpUntil([] { return PositionMs() > 1500; }, 10000));
    t = Time();
    EXPECT_LT(t.play + 1000, t.encoder) << "playback is behind live";

    // Live pause: the picture stands while the encoder goes on.
    ASSERT_TRUE(plugin.BLF_Pause());
    int paused = PositionMs();
    int encoderAtPause = Time().encoder;
    Pump(2500);
    EXPECT_NEAR(paused, PositionMs(), 100);
    EXPECT_GE(Time().encoder, encoderAtPause + 2000);
    ExpectPicture(720, 480, "plain_paused.bmp");

    // Seeks stay inside what was recorded: ahead of live goes to 5 s before it.
    struct Seek {
        const char *what;
        int request;
        bool toLive;
    } seeks[] = {{"back", 1000, false}, {"ahead of live", 9999999, true}, {"before 0", -500, false}};
    for (const Seek &s : seeks) {
        SCOPED_TRACE(s.what);
        int encoder = Time().encoder;
        EXPECT_TRUE(plugin.BLF_Set_Play_Position(s.request));
        int at = PositionMs();
        if (s.toLive)
            EXPECT_NEAR(encoder - 5000, at, 1100);
        else
            EXPECT_NEAR(std::max(s.request, 0), at, 100);
    }
    // Catching up: play from the sought position again.
    ASSERT_TRUE(plugin.BLF_Play());
    int from = PositionMs();
    EXPECT_TRUE(PumpUntil([&] { return PositionMs() > from + 1000; }, 10000));

    // The stop ends playback and recording; the buffer becomes "shifted.m2p" in its folder.
    ASSERT_TRUE(plugin.BLF_Stop());
    EXPECT_FALSE(Time().ok);
    EXPECT_TRUE(PumpUntil(
        [&] { return overlayFrame(uint32_t(id), int(reinterpret_cast<intptr_t>(&liveFrame))) == 0; },
        5000))
        << "live view again";
    EXPECT_FALSE(plugin.BLF_Can_Command(kBlfCmdPlayRecording));
    EXPECT_FALSE(plugin.BLF_Can_Command(kBlfCmdStillLive)) << "no player";
    EXPECT_TRUE(PumpUntil([] { return HostEvents().Count(kBlfEventFinished) > 0; }, 20000));
    EXPECT_EQ(0u, HostEvents().Count(kBlfEventError));
    EXPECT_TRUE(qvtest::FilesIn(folder, "mpg??????????.m2p").empty());
    std::string recording = folder + "shifted.m2p";
    ASSERT_TRUE(qvtest::FileExists(recording));
    std::string streams = qvtest::ProbeCsv(qvtest::WindowsToUnixPath(recording),
                                           "-show_entries stream=codec_name,width");
    EXPECT_NE(std::string::npos, streams.find("mpeg2video,720")) << streams;
    EXPECT_NE(std::string::npos, streams.find("mp2")) << streams;
    EXPECT_EQ("", qvtest::DecodeErrors(qvtest::WindowsToUnixPath(recording)));
    EXPECT_NEAR(kChannelTone, DecodedToneHz(recording, "-af 'pan=mono|c0=c0'"), 12);
}

TEST_F(UstrelTimeShiftTest, RingWrapsAndItsOldestTimeMovesOn)
{
    // Six times the clock: a one-minute ring at preset 4 (MPEG-1 352x240 at 1.5 Mbit/s with
    // 224 kbit/s audio) fills in ten seconds. Its size: (1500000 + 224000 + 200000) / 8 x 60
    // bytes, rounded down to 1 KiB.
    Begin("boards=1;flags=0x8003001;speed=6", 1, 4);
    const int64_t capacity = int64_t(1924000 / 8) * 60 / 1024 * 1024;

    ASSERT_TRUE(plugin.BLF_StartCapture(2));
    std::vector<std::string> rings = qvtest::FilesIn(folder, "cts*.tmp");
    ASSERT_EQ(1u, rings.size());
    std::string ring = folder + rings[0];
    ASSERT_TRUE(plugin.BLF_Play());
    ASSERT_TRUE(PumpUntil([] { return PositionMs() > 500; }, 10000));

    // Wrapped: the file keeps its size, the oldest time moves on with the clock.
    ASSERT_TRUE(PumpUntil([] { return Time().oldest > 0; }, 60000)) << Time().encoder;
    EXPECT_LE(SizeOf(ring), capacity + 4096);
    EXPECT_GE(SizeOf(ring), capacity);
    int oldest = Time().oldest;
    EXPECT_TRUE(PumpUntil([&] { return Time().oldest >= oldest + 5000; }, 20000));
    TsTime t = Time();
    // A minute at the rates the size was reckoned with; the stream's own rate is a little lower.
    EXPECT_LE(t.encoder - t.oldest, 90000);
    EXPECT_GE(t.encoder - t.oldest, 55000);

    // The real-time player fell behind what the ring holds: it was moved on to the oldest data.
    EXPECT_TRUE(PumpUntil(
        [] {
            TsTime now = Time();
            return now.play >= now.oldest;
        },
        20000))
        << Time().play << " " << Time().oldest;
    // A seek before the oldest time lands 5 s after it.
    ASSERT_TRUE(plugin.BLF_Pause());
    t = Time();
    EXPECT_TRUE(plugin.BLF_Set_Play_Position(0));
    EXPECT_GE(PositionMs(), t.oldest + 4000);
    ExpectPicture(352, 240, "ring_paused.bmp");

    ASSERT_TRUE(plugin.BLF_Stop());
    EXPECT_FALSE(Time().ok);
    EXPECT_FALSE(qvtest::FileExists(ring)) << "the ring goes with the time shift";
    EXPECT_TRUE(PumpUntil([] { return HostEvents().Count(kBlfEventFinished) > 0; }, 20000));
    // The encoder records files again afterwards.
    ASSERT_TRUE(plugin.BLF_SetMediaFile((folder + "after").c_str()));
    ASSERT_TRUE(plugin.BLF_StartCapture(0));
    EXPECT_TRUE(PumpUntil([] { return HostEvents().Count(kBlfEventProgress) >= 5; }, 20000));
    ASSERT_TRUE(plugin.BLF_Stop());
    EXPECT_TRUE(PumpUntil([] { return HostEvents().Count(kBlfEventFinished) > 1; }, 20000));
    EXPECT_NE(std::string::npos,
              qvtest::ProbeCsv(qvtest::WindowsToUnixPath(folder + "after.mpg"),
                               "-show_entries stream=codec_name")
                  .find("mpeg1video"));
}

TEST_F(UstrelTimeShiftTest, RecordingInProgressPlaysFromFiveSeconds)
{
    Begin("boards=1;flags=0x8003001", 5, 1);
    ASSERT_TRUE(plugin.KOV_SetCaptureParam(16, 0));
    ASSERT_TRUE(plugin.BLF_SetMediaFile((folder + "chased").c_str()));
    EXPECT_FALSE(plugin.BLF_Play()) << "not recording";
    EXPECT_FALSE(plugin.BLF_Can_Command(kBlfCmdPlayRecording));
    ASSERT_TRUE(plugin.BLF_StartCapture(0));
    // Under five seconds recorded: refused without a message.
    EXPECT_FALSE(plugin.BLF_Can_Command(kBlfCmdPlayRecording));
    EXPECT_FALSE(plugin.BLF_Play());
    ASSERT_TRUE(PumpUntil(
        [] {
            std::vector<HostEvent> e = HostEvents().Events();
            return !e.empty() && e.back().info.elapsedMs >= 5200;
        },
        20000));
    // The host asks first, as the viewer does before it offers the playback.
    EXPECT_TRUE(plugin.BLF_Can_Command(kBlfCmdPlayRecording));
    EXPECT_FALSE(plugin.BLF_Can_Command(kBlfCmdStillLive)) << "no player yet";
    ASSERT_TRUE(plugin.BLF_Play());
    TsTime t = Time();
    EXPECT_TRUE(t.ok);
    EXPECT_GE(t.encoder, 5000);
    EXPECT_TRUE(PumpUntil([] { return PositionMs() > 1000; }, 10000));
    ASSERT_TRUE(plugin.BLF_Pause());
    EXPECT_TRUE(plugin.BLF_Can_Command(kBlfCmdStillLive));
    ExpectPicture(720, 480, "chase_paused.bmp");
    // The playback ends; the recording goes on.
    EXPECT_TRUE(plugin.KOV_Stop_Decode());
    EXPECT_FALSE(Time().ok);
    EXPECT_EQ(0u, HostEvents().Count(kBlfEventFinished));
    size_t ticks = HostEvents().Count(kBlfEventProgress);
    EXPECT_TRUE(PumpUntil([&] { return HostEvents().Count(kBlfEventProgress) > ticks + 3; }, 5000));
    ASSERT_TRUE(plugin.BLF_Stop());
    EXPECT_TRUE(PumpUntil([] { return HostEvents().Count(kBlfEventFinished) > 0; }, 20000));
    std::string recording = folder + "chased.m2p";
    ASSERT_TRUE(qvtest::FileExists(recording));
    EXPECT_EQ("", qvtest::DecodeErrors(qvtest::WindowsToUnixPath(recording)));
}

// Only a program stream plays while it is written: an elementary video recording is never
// offered, however long it runs.
TEST_F(UstrelTimeShiftTest, ElementaryRecordingIsNotOfferedForPlayback)
{
    Begin("boards=1;flags=0x8003001", 5, 1);
    ASSERT_TRUE(plugin.KOV_SetCaptureParam(2, 0));
    ASSERT_TRUE(plugin.BLF_SetMediaFile((folder + "video").c_str()));
    ASSERT_TRUE(plugin.BLF_StartCapture(0));
    ASSERT_TRUE(PumpUntil(
        [] {
            std::vector<HostEvent> e = HostEvents().Events();
            return !e.empty() && e.back().info.elapsedMs >= 5200;
        },
        20000));
    EXPECT_FALSE(plugin.BLF_Can_Command(kBlfCmdPlayRecording));
    ASSERT_TRUE(plugin.BLF_Stop());
    EXPECT_TRUE(PumpUntil([] { return HostEvents().Count(kBlfEventFinished) > 0; }, 20000));
}

// A ring time shift after another one ended: a new ring, a new player that plays it. The card
// keeps its live overlay while it records; the stop, which returns to it before the encoder
// stops, shows that one again.
TEST_F(UstrelTimeShiftTest, SecondRingTimeShiftPlays)
{
    Begin("boards=1;flags=0x8003001", 1, 4);
    HWND live = nullptr;
    ASSERT_TRUE(plugin.BLF_GetOverlayWindow(&live));
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(plugin.BLF_StartCapture(2));
        std::vector<std::string> rings = qvtest::FilesIn(folder, "cts*.tmp");
        ASSERT_EQ(1u, rings.size());
        ASSERT_TRUE(plugin.BLF_Play());
        EXPECT_TRUE(PumpUntil([] { return PositionMs() > 500; }, 10000)) << PositionMs();
        TsTime t = Time();
        EXPECT_TRUE(t.ok);
        EXPECT_LT(t.play, t.encoder);
        HWND shown = nullptr;
        EXPECT_TRUE(plugin.BLF_GetOverlayWindow(&shown));
        EXPECT_NE(live, shown) << "the player's picture";
        ASSERT_TRUE(plugin.BLF_Stop());
        EXPECT_TRUE(plugin.BLF_GetOverlayWindow(&shown));
        EXPECT_EQ(live, shown);
        EXPECT_TRUE(IsWindowVisible(live));
        EXPECT_FALSE(Time().ok);
        EXPECT_FALSE(qvtest::FileExists(folder + rings[0]));
        EXPECT_TRUE(PumpUntil(
            [&] { return HostEvents().Count(kBlfEventFinished) >= size_t(round); }, 20000));
    }
}
