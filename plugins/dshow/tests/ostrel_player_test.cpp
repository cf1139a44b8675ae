// Ostrel.dll's file player (engine types 3 and 5) driven by a test host: a file played to its
// end through Pirel's filters in Wine's graph, seeks, the transport's ends, a still picture, and
// the audio player without a window.
#include "PluginHost.h"
#include "TestKit.h"
#include <gtest/gtest.h>
#include <objbase.h>
#include <shlwapi.h>
#include <mmsystem.h>
#include <string>

namespace {

using qvtest::RegisterServer;

// A 3 s clip: MPEG-1 video 352 x 288 at 25 pictures/s (one-picture GOPs) and 440 Hz.
std::string Clip()
{
    std::string file = qvtest::FreshDirWindows("clips") + "clip.mpg";
    qvtest::CommandResult r = qvtest::Ffmpeg(
        "-v error -y -f lavfi -i testsrc=size=352x288:rate=25 -f lavfi -i sine=frequency=440 -t 3 "
        "-c:v mpeg1video -b:v 1500k -g 1 -c:a mp2 -ar 44100 -f mpeg '" +
        qvtest::WindowsToUnixPath(file) + "'");
    EXPECT_TRUE(r.Ok()) << r.Text();
    return file;
}

const char kLumio[] = "Software\\Quorvex\\Halyard\\Settings\\Dll\\LUMIO";
const char kLumdsr[] = "Software\\Quorvex\\Lumio7300\\lumdsr";
const char kStandIn[] = "Software\\Quorvex\\Lumio7300\\StandIn";
const char kLumioRendererKey[] = "CLSID\\{2E42FF7E-7EDD-4307-B501-CC2044FB1C54}";
const char kStillCaptureKey[] = "CLSID\\{DB080360-01B9-11D4-898C-00A0CC5211EF}";
const char kDs[] = "Software\\Quorvex\\Halyard\\Settings\\Dll\\DS";

// A DWORD under HKCU, or def when absent.
DWORD ReadDword(const char *key, const char *name, DWORD def)
{
    DWORD value = def, size = sizeof value;
    if (RegGetValueA(HKEY_CURRENT_USER, key, name, RRF_RT_REG_DWORD, nullptr, &value, &size) !=
        ERROR_SUCCESS)
        return def;
    return value;
}

using qvtest::DibPixel;

class OstrelPlayer : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        CoInitialize(nullptr);
        ASSERT_TRUE(RegisterServer("Pirel.dll"));
        ASSERT_TRUE(RegisterServer("MpegMap.dll"));  // the graph's file rendering finds Pirel
        ASSERT_TRUE(RegisterServer("IvarelMpeg.dll"));  // the still filter
        ASSERT_TRUE(plugin.Load(qvtest::BinaryPathWindows("Ostrel.dll").c_str()));
    }
    // The mapper entries change what other graphs of the prefix are built from: taken out again.
    // Registered, the Ivarel filters would count as installed for the prefix's other tests.
    static void TearDownTestSuite()
    {
        qvtest::CallServerEntry("MpegMap.dll", "DllUnregisterServer");
        qvtest::CallServerEntry("IvarelMpeg.dll", "DllUnregisterServer");
    }
    void SetUp() override
    {
        if (!host) host = CreateHostWindow();
    }
    void TearDown() override { plugin.BLF_Terminate(); }
    static PluginTable plugin;
    static HWND host;
};
PluginTable OstrelPlayer::plugin;
HWND OstrelPlayer::host = nullptr;

TEST_F(OstrelPlayer, PlaysAFileToItsEndSeeksAndTakesAStill)
{
    std::string file = Clip();
    // A file's length needs no engine, and is refused beside a recorder.
    int length = -1;
    ASSERT_TRUE(plugin.BLF_GetFileTime(file.c_str(), &length));
    EXPECT_NEAR(3000, length, 200);
    ASSERT_TRUE(plugin.BLF_Initialize(host, kBlfEngineLive));
    EXPECT_FALSE(plugin.BLF_GetFileTime(file.c_str(), &length));
    EXPECT_EQ(0, length);
    ASSERT_TRUE(plugin.BLF_Terminate());

    ASSERT_TRUE(plugin.BLF_CanInitialize(kBlfEnginePlayer));
    ASSERT_TRUE(plugin.BLF_Initialize(host, kBlfEnginePlayer));
    // One engine at a time: neither a recorder nor a second player.
    EXPECT_FALSE(plugin.BLF_Initialize(host, kBlfEngineFull));
    EXPECT_FALSE(plugin.BLF_CanInitialize(kBlfEnginePlayer));
    EXPECT_FALSE(plugin.BLF_Play());  // no file yet
    // The picture's window is the renderer's own, placed once a file's graph exists.
    EXPECT_FALSE(plugin.BLF_CreateOverlayWindow(host, 0, 0, 352, 288));
    EXPECT_FALSE(plugin.BLF_SetMediaFile(""));
    ASSERT_TRUE(plugin.BLF_SetMediaFile(file.c_str()));
    ASSERT_TRUE(plugin.BLF_CreateOverlayWindow(host, 8, 6, 360, 294));
    HWND renderer = nullptr;
    ASSERT_TRUE(plugin.BLF_GetOverlayWindow(&renderer));
    EXPECT_EQ(host, GetParent(renderer));
    auto placed = [&] {
        RECT r;
        GetWindowRect(renderer, &r);
        MapWindowPoints(nullptr, host, reinterpret_cast<POINT *>(&r), 2);
        return r;
    };
    RECT r = placed();
    EXPECT_EQ(8, r.left);
    EXPECT_EQ(6, r.top);
    EXPECT_EQ(352, r.right - r.left);
    EXPECT_EQ(288, r.bottom - r.top);
    ASSERT_TRUE(plugin.BLF_MoveOverlayWindow(0, 0, 176, 144));
    r = placed();
    EXPECT_EQ(0, r.left);
    EXPECT_EQ(176, r.right - r.left);
    EXPECT_EQ(144, r.bottom - r.top);
    EXPECT_EQ(0u, ReadDword(kDs, "SCapByUseOfIvSCap", 9));
    char name[MAX_PATH] = {};
    ASSERT_TRUE(plugin.BLF_GetMediaFile(name));
    EXPECT_EQ(file, name);
    int ms = 0, frames = 0;
    ASSERT_TRUE(plugin.BLF_Get_Media_Time(&ms));
    EXPECT_NEAR(3000, ms, 200);
    ASSERT_TRUE(plugin.BLF_Get_Media_Frame(&frames));
    EXPECT_NEAR(75, frames, 5);
    int caps = 0, width = 0, height = 0;
    ASSERT_TRUE(plugin.BLF_Get_Module_Info(&caps));
    EXPECT_EQ(0x2D001F, caps);
    ASSERT_TRUE(plugin.BLF_Get_Video_Size(&width, &height));
    EXPECT_EQ(352, width);
    EXPECT_EQ(288, height);

    // Seeks, clamped to the file.
    const int seeks[][2] = {{1000, 1000}, {-500, 0}, {99999, 3000}};
    for (const auto &s : seeks) {
        SCOPED_TRACE(s[0]);
        EXPECT_TRUE(plugin.BLF_Set_Play_Position(s[0]));
        ASSERT_TRUE(plugin.BLF_Get_Play_Position(&ms));
        EXPECT_NEAR(s[1], ms, 80);
    }
    EXPECT_TRUE(plugin.BLF_Set_Play_Position(1000));
    EXPECT_TRUE(plugin.BLF_Rew(5000));
    ASSERT_TRUE(plugin.BLF_Get_Play_Position(&ms));
    EXPECT_NEAR(0, ms, 80);
    EXPECT_TRUE(plugin.BLF_Ff(1500));
    ASSERT_TRUE(plugin.BLF_Get_Play_Position(&ms));
    EXPECT_NEAR(1500, ms, 80);

    // A still of the paused picture: the clip's size.
    ASSERT_TRUE(plugin.BLF_Can_Command(kBlfCmdStillPlayback));
    ASSERT_TRUE(plugin.BLF_Pause());
    void *dib = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return plugin.BLF_GetImage(&dib) != FALSE; }, 10000));
    const BITMAPINFOHEADER *h = static_cast<const BITMAPINFOHEADER *>(dib);
    EXPECT_EQ(352, h->biWidth);
    EXPECT_EQ(288, std::abs(h->biHeight));
    EXPECT_TRUE(plugin.BLF_DeleteImage());
    ASSERT_TRUE(plugin.BLF_GetImage(&dib));  // a new one

    // Played to the end: running, then stopped and back at the start.
    ResetHostMessages();
    ASSERT_TRUE(plugin.BLF_Play());
    EXPECT_TRUE(PumpUntil([] { return HostMessageCount(kBlfStatusStopped) > 0; }, 15000));
    EXPECT_EQ(1, HostMessageCount(kBlfStatusRunning));
    EXPECT_EQ(kBlfStatusStopped, plugin.BLF_GetStatus());
    ASSERT_TRUE(plugin.BLF_Get_Play_Position(&ms));
    EXPECT_EQ(0, ms);

    // The still configuration reaches the player: with deinterlacing the Ivarel still filter
    // joins the next graph, and its blanking clears the picture's top lines.
    const unsigned top = DibPixel(dib, 176, 2);
    StillCaptureConfig still{};
    still.deinterlace = 1;
    still.blanking = 1;
    still.inplace = 1;
    ASSERT_TRUE(plugin.DS_SetConfig_IvSCap(still));
    ASSERT_TRUE(plugin.BLF_SetMediaFile(file.c_str()));
    ASSERT_TRUE(plugin.BLF_Set_Play_Position(1500));
    EXPECT_EQ(1u, ReadDword(kDs, "SCapByUseOfIvSCap", 0));  // the still comes from the filter
    ASSERT_TRUE(plugin.BLF_Pause());
    ASSERT_TRUE(PumpUntil([&] { return plugin.BLF_GetImage(&dib) != FALSE; }, 10000));
    // Video black (Y 16) where the top lines were blanked; the middle keeps the picture.
    auto dark = [](unsigned rgb) {
        return (rgb >> 16) <= 0x20 && ((rgb >> 8) & 0xFF) <= 0x20 && (rgb & 0xFF) <= 0x20;
    };
    EXPECT_TRUE(dark(DibPixel(dib, 176, 2))) << std::hex << DibPixel(dib, 176, 2);
    EXPECT_FALSE(dark(top)) << std::hex << top;
    EXPECT_FALSE(dark(DibPixel(dib, 176, 144))) << std::hex << DibPixel(dib, 176, 144);
    ASSERT_TRUE(plugin.BLF_Stop());

    EXPECT_TRUE(plugin.BLF_DestroyOverlayWindow());
    EXPECT_NE(host, GetParent(renderer));
    EXPECT_FALSE(plugin.BLF_GetOverlayWindow(&renderer));
    EXPECT_FALSE(plugin.BLF_Play());  // the video player needs its window
    EXPECT_TRUE(plugin.BLF_Terminate());
    EXPECT_FALSE(plugin.BLF_Get_Media_Time(&ms));
    // With no engine the still configuration answers its first field.
    EXPECT_EQ(1, plugin.DS_SetConfig_IvSCap(still));
}

// The Lumio chain asked for: the Lumio decoders join the graph with the "LUMIO" settings (a
// negative value reads the decoder's instead of setting it) and the renderer's settings are
// copied; with no Lumio renderer on the system the file plays through the standard renderers.
TEST_F(OstrelPlayer, LumioChainWithoutItsRendererPlaysThroughTheStandardOnes)
{
    std::string file = Clip();
    ASSERT_TRUE(RegisterServer("LumioDsr.dll"));
    ASSERT_EQ(ERROR_SUCCESS, SHDeleteKeyA(HKEY_CLASSES_ROOT, kLumioRendererKey));
    SHDeleteKeyA(HKEY_CURRENT_USER, kStandIn);
    SHDeleteKeyA(HKEY_CURRENT_USER, kLumdsr);
    SHDeleteKeyA(HKEY_CURRENT_USER, kLumio);
    ASSERT_TRUE(qvtest::SetRegistryDword(HKEY_CURRENT_USER, kLumio, "DecodePriority", 3));
    ASSERT_TRUE(qvtest::SetRegistryDword(HKEY_CURRENT_USER, kLumio, "AudioChannel", DWORD(-1)));
    ASSERT_TRUE(qvtest::SetRegistryDword(HKEY_CURRENT_USER, kLumio, "ShowOverlay", 0));
    ASSERT_TRUE(qvtest::SetRegistryDword(HKEY_CURRENT_USER, kLumio, "Stretch640To720", 1));

    ASSERT_TRUE(plugin.BLF_Initialize(host, kBlfEnginePlayer));
    ASSERT_TRUE(plugin.DS_SetUseLumioFlag(8));
    ASSERT_TRUE(plugin.BLF_SetMediaFile(file.c_str()));
    ASSERT_TRUE(plugin.BLF_CreateOverlayWindow(host, 0, 0, 352, 288));
    EXPECT_EQ(3u, ReadDword(kStandIn, "VideoValue", 99));
    EXPECT_EQ(1u, ReadDword(kStandIn, "AudioReads", 0));
    EXPECT_EQ(99u, ReadDword(kStandIn, "AudioValue", 99));  // read, never set
    // Set values and defaults alike reach the renderer's key.
    const struct {
        const char *name;
        DWORD value;
    } copied[] = {{"ShowOverlay", 0}, {"StretchHighQuality", 1}, {"Stretch640To720", 1},
                  {"StretchMoveOneLine", 0}};
    for (const auto &c : copied) EXPECT_EQ(c.value, ReadDword(kLumdsr, c.name, 99)) << c.name;
    EXPECT_EQ(0u, ReadDword(kDs, "SCapByUseOfIvSCap", 9));
    EXPECT_TRUE(plugin.BLF_Can_Command(kBlfCmdStillPlayback));

    ResetHostMessages();
    ASSERT_TRUE(plugin.BLF_Play());
    EXPECT_TRUE(PumpUntil([] { return HostMessageCount(kBlfStatusStopped) > 0; }, 15000));

    // Lumio off again: the decoders are not asked.
    SHDeleteKeyA(HKEY_CURRENT_USER, kStandIn);
    ASSERT_TRUE(plugin.DS_SetUseLumioFlag(0));
    ASSERT_TRUE(plugin.BLF_SetMediaFile(file.c_str()));
    EXPECT_EQ(99u, ReadDword(kStandIn, "VideoValue", 99));
    EXPECT_TRUE(plugin.BLF_Terminate());
    SHDeleteKeyA(HKEY_CURRENT_USER, kLumio);
    EXPECT_TRUE(RegisterServer("LumioDsr.dll"));
}

// With the Lumio renderer the pictures, through the still-capture filter when asked for, and the
// sound go to it: the DirectSound renderer is taken out.
TEST_F(OstrelPlayer, LumioChainPlaysThroughTheLumioRenderer)
{
    std::string file = Clip();
    ASSERT_TRUE(RegisterServer("LumioDsr.dll"));
    const bool stills[] = {false, true};
    ASSERT_TRUE(plugin.BLF_Initialize(host, kBlfEnginePlayer));
    ASSERT_TRUE(plugin.DS_SetUseLumioFlag(8));
    for (bool still : stills) {
        SCOPED_TRACE(still);
        StillCaptureConfig config{};
        config.deinterlace = still;
        config.inplace = 1;
        ASSERT_TRUE(plugin.DS_SetConfig_IvSCap(config));
        SHDeleteKeyA(HKEY_CURRENT_USER, kStandIn);
        ASSERT_TRUE(plugin.BLF_SetMediaFile(file.c_str()));
        ASSERT_TRUE(plugin.BLF_CreateOverlayWindow(host, 0, 0, 352, 288));
        EXPECT_EQ(still ? 1u : 0u, ReadDword(kDs, "SCapByUseOfIvSCap", 9));
        EXPECT_TRUE(plugin.BLF_Can_Command(kBlfCmdStillPlayback));
        ResetHostMessages();
        ASSERT_TRUE(plugin.BLF_Play());
        EXPECT_TRUE(PumpUntil([] { return HostMessageCount(kBlfStatusStopped) > 0; }, 15000));
        EXPECT_EQ(1u, ReadDword(kStandIn, "RendererSound", 0));
        EXPECT_NEAR(75, int(ReadDword(kStandIn, "RendererPictures", 0)), 3);
    }
    EXPECT_TRUE(plugin.BLF_Terminate());
}

// Which setting asks for the still-capture filter, and a system without it: the file plays
// without the filter, its pictures taken from the renderer.
TEST_F(OstrelPlayer, StillFilterChoiceAndItsAbsence)
{
    std::string file = Clip();
    ASSERT_TRUE(RegisterServer("IvarelMpeg.dll"));
    const struct {
        DWORD everyMode;
        int useIvSCap, deinterlace;
        bool registered;
        DWORD fromFilter;
    } cases[] = {
        {1, 8, 0, true, 1},   // every mode: "UseIvSCap" bit value 8 decides
        {1, 4, 1, true, 0},   // ... and deinterlacing does not
        {0, 0, 1, false, 0},  // asked for by deinterlacing, but not on the system
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.everyMode << " " << c.useIvSCap << " " << c.deinterlace);
        ASSERT_TRUE(qvtest::SetRegistryDword(HKEY_CURRENT_USER, kDs, "EveryMode", c.everyMode));
        if (!c.registered)
            ASSERT_EQ(ERROR_SUCCESS, SHDeleteKeyA(HKEY_CLASSES_ROOT, kStillCaptureKey));
        ASSERT_TRUE(plugin.BLF_Initialize(host, kBlfEnginePlayer));
        StillCaptureConfig config{};
        config.deinterlace = c.deinterlace;
        config.inplace = 1;
        ASSERT_TRUE(plugin.DS_SetConfig_IvSCap(config));
        ASSERT_TRUE(plugin.DS_SetUseIvSCapFlag(c.useIvSCap));
        EXPECT_TRUE(plugin.BLF_SetMediaFile(file.c_str()));
        ASSERT_TRUE(plugin.BLF_CreateOverlayWindow(host, 0, 0, 352, 288));
        EXPECT_EQ(c.fromFilter, ReadDword(kDs, "SCapByUseOfIvSCap", 9));
        EXPECT_TRUE(plugin.BLF_Can_Command(kBlfCmdStillPlayback));
        ASSERT_TRUE(plugin.BLF_Set_Play_Position(1000));
        ASSERT_TRUE(plugin.BLF_Pause());
        void *dib = nullptr;
        EXPECT_TRUE(PumpUntil([&] { return plugin.BLF_GetImage(&dib) != FALSE; }, 10000));
        if (dib) EXPECT_EQ(352, static_cast<const BITMAPINFOHEADER *>(dib)->biWidth);
        EXPECT_TRUE(plugin.BLF_Terminate());
        if (!c.registered) ASSERT_TRUE(RegisterServer("IvarelMpeg.dll"));
    }
    qvtest::SetRegistryDword(HKEY_CURRENT_USER, kDs, "EveryMode", 0);
}

// Pirel's splitter opens no file without video (it times a stream by its GOP time codes): the
// audio player plays the sound of a file with pictures and shows none of them.
TEST_F(OstrelPlayer, AudioPlayerPlaysWithoutAWindow)
{
    std::string file = Clip();
    if (mixerGetNumDevs() == 0) {
        EXPECT_FALSE(plugin.BLF_Initialize(host, kBlfEngineAudioPlayer)) << "no sound device";
        return;
    }
    ASSERT_TRUE(plugin.BLF_Initialize(host, kBlfEngineAudioPlayer));
    int caps = 0;
    ASSERT_TRUE(plugin.BLF_Get_Module_Info(&caps));
    EXPECT_EQ(0x12FF00, caps);
    int volume = 0;
    EXPECT_FALSE(plugin.BLF_GetVolume(&volume));  // no file yet
    EXPECT_FALSE(plugin.BLF_CreateOverlayWindow(host, 0, 0, 352, 288));
    ASSERT_TRUE(plugin.BLF_SetMediaFile(file.c_str()));
    int ms = 0;
    ASSERT_TRUE(plugin.BLF_Get_Media_Time(&ms));
    EXPECT_NEAR(3000, ms, 200);
    // The volume in hundredths of a decibel, -10000 to 0.
    volume = 1;
    ASSERT_TRUE(plugin.BLF_SetVolume(-2500));
    ASSERT_TRUE(plugin.BLF_GetVolume(&volume));
    EXPECT_EQ(-2500, volume);
    EXPECT_FALSE(plugin.BLF_SetVolume(100));
    EXPECT_FALSE(plugin.BLF_GetVolume(nullptr));
    // No picture operations in the audio player.
    EXPECT_FALSE(plugin.BLF_Step());
    EXPECT_FALSE(plugin.BLF_Can_Command(kBlfCmdStillPlayback));
    ASSERT_TRUE(plugin.BLF_Set_Play_Position(2000));
    ResetHostMessages();
    ASSERT_TRUE(plugin.BLF_Play());
    EXPECT_TRUE(PumpUntil([] { return HostMessageCount(kBlfStatusStopped) > 0; }, 15000));
    EXPECT_TRUE(plugin.BLF_Terminate());
}

}  // namespace
