// The capture parameter blocks of the DirectShow mode against a plug-in table that keeps what it
// is given: the blocks filled from the parameter group, the frame-rate text written back, the
// comparisons, and a graph rebuilt only when the settings or the encoder's key words changed.
#include "AppState.h"
#include "CaptureSettings.h"
#include "PluginTable.h"
#include <gtest/gtest.h>

#include <cstring>

namespace {

BlfVideoSettingBlock Video;
BlfAudioSettingBlock Audio;
BlfEncoderConfigBlock Encoder;
int Rebuilds;
int WidthStep;  // the plug-in rounds the width up to a multiple of this (0: takes it as given)

BOOL BLF_CALL SetVideo(BlfVideoSettingBlock b)
{
    if (WidthStep) {
        VideoCaptureSettings v;
        memcpy(&v, b.bytes, sizeof v);
        v.width = (v.width + WidthStep - 1) / WidthStep * WidthStep;
        memcpy(b.bytes, &v, sizeof v);
    }
    Video = b;
    return TRUE;
}
BOOL BLF_CALL GetVideo(BlfVideoSettingBlock *b)
{
    *b = Video;
    return TRUE;
}
BOOL BLF_CALL SetAudio(BlfAudioSettingBlock b)
{
    Audio = b;
    return TRUE;
}
BOOL BLF_CALL GetAudio(BlfAudioSettingBlock *b)
{
    *b = Audio;
    return TRUE;
}
// A plug-in that fills only the first 16 bits of the audio block it is asked for.
BOOL BLF_CALL GetAudioPartly(BlfAudioSettingBlock *b)
{
    memcpy(b->bytes, Audio.bytes, 2);
    return TRUE;
}
BOOL BLF_CALL SetConfig(BlfEncoderConfigBlock b)
{
    Encoder = b;
    return TRUE;
}
BOOL BLF_CALL GetConfig(BlfEncoderConfigBlock *b)
{
    *b = Encoder;
    return TRUE;
}
BOOL BLF_CALL Rebuild()
{
    ++Rebuilds;
    return TRUE;
}

class CaptureSettings : public ::testing::Test {
protected:
    void SetUp() override
    {
        memset(&Video, 0, sizeof Video);
        memset(&Audio, 0, sizeof Audio);
        memset(&Encoder, 0, sizeof Encoder);
        Rebuilds = WidthStep = 0;
        plugin.DS_SetVideoSetting = SetVideo;
        plugin.DS_GetVideoSetting = GetVideo;
        plugin.DS_SetAudioSetting = SetAudio;
        plugin.DS_GetAudioSetting = GetAudio;
        plugin.IV_SetConfig = SetConfig;
        plugin.IV_GetConfig = GetConfig;
        plugin.BLF_RebuildGraph = Rebuild;
        CaptureGroup = DirectShowCaptureGroup();
        CaptureGroup.videoSource = "KOV Capture";
        CaptureGroup.videoCodec = "Ivarel MPEG Video Encoder";
        CaptureGroup.videoFormatSubtype = "{32595559-0000-0010-8000-00AA00389B71}";
        CaptureGroup.videoWidth = 352;
        CaptureGroup.videoHeight = 240;
        CaptureGroup.videoFps = "29.970";
        CaptureGroup.audioSource = "KOV Audio(HALYARD ONLY)";
    }
    CPluginEntryTable plugin;
};

TEST_F(CaptureSettings, BlocksFromTheParameterGroup)
{
    VideoCaptureSettings v;
    FillVideoCaptureSettings(&v, CaptureGroup);
    EXPECT_STREQ("KOV Capture", v.device);
    EXPECT_EQ(1, v.deviceValid);
    EXPECT_EQ(0x32595559u, v.subtype.Data1) << "YUY2 from its registry text";
    EXPECT_EQ(0, v.subtypeValid) << "carried, not requested";
    EXPECT_EQ(352, v.width);
    EXPECT_DOUBLE_EQ(29.97, v.frameRate);
    EXPECT_EQ(1, v.videoMaster) << "master stream 0: video leads";
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(&v);
    for (size_t i = 604; i < sizeof v; ++i) ASSERT_EQ(0, bytes[i]) << i;

    CaptureGroup.videoFormatSubtype = "not a guid";
    FillVideoCaptureSettings(&v, CaptureGroup);
    EXPECT_EQ(GUID{}, v.subtype);

    AudioCaptureSettings a;
    FillAudioCaptureSettings(&a, CaptureGroup);
    EXPECT_STREQ("KOV Audio(HALYARD ONLY)", a.device);
    EXPECT_EQ(44100, a.frequency);
    EXPECT_EQ(16, a.bits);
    EXPECT_EQ(176400, a.bytesPerSecond);
    EXPECT_EQ(1, a.codecBitsValid);
    EXPECT_EQ(0, a.audioMaster);
    EXPECT_EQ(0, a.formatValid);

    // Written back, the frame rate becomes "%6.3f" text.
    v.frameRate = 23.976;
    DirectShowCaptureGroup back;
    StoreVideoCaptureSettings(v, &back);
    EXPECT_EQ("23.976", back.videoFps);
    EXPECT_EQ("", back.videoFormatSubtype);
    EXPECT_EQ(0, back.masterStream);
}

TEST_F(CaptureSettings, Comparisons)
{
    VideoCaptureSettings a, b;
    FillVideoCaptureSettings(&a, CaptureGroup);
    b = a;
    EXPECT_FALSE(VideoSettingsDiffer(a, b));
    b.deviceValid = 0;
    b.widthValid = 0;
    EXPECT_FALSE(VideoSettingsDiffer(a, b)) << "valid flags are not compared";
    b.frameRate = a.frameRate + 0.00005;
    EXPECT_FALSE(VideoSettingsDiffer(a, b)) << "within 0.0001";
    b.frameRate = a.frameRate + 0.001;
    EXPECT_TRUE(VideoSettingsDiffer(a, b));
    a.useFrameRate = b.useFrameRate = 0;
    EXPECT_FALSE(VideoSettingsDiffer(a, b)) << "an unused frame rate";
    b = a;
    b.compressor[200] = 'x';  // past the text's end, still compared byte for byte
    EXPECT_TRUE(VideoSettingsDiffer(a, b));

    AudioCaptureSettings x, y;
    FillAudioCaptureSettings(&x, CaptureGroup);
    y = x;
    EXPECT_FALSE(AudioSettingsDiffer(x, y));
    y.bitsValid = 0;
    EXPECT_FALSE(AudioSettingsDiffer(x, y));
    y.audioMaster = 1;
    EXPECT_TRUE(AudioSettingsDiffer(x, y)) << "the last numeric item";
    y = x;
    y.codecChannels = 1;
    EXPECT_TRUE(AudioSettingsDiffer(x, y));

    for (int w : {160, 239, 240, 480, 560, 720})
        EXPECT_TRUE(IsOverlayUnusableWidth(w)) << w;
    for (int w : {320, 352, 640, 704})
        EXPECT_FALSE(IsOverlayUnusableWidth(w)) << w;
}

TEST_F(CaptureSettings, GraphRebuiltOnlyWhenSomethingChanged)
{
    EXPECT_EQ(1, ApplyCaptureSettings(&plugin, nullptr, nullptr, nullptr));
    EXPECT_EQ(1, Rebuilds) << "the plug-in held other settings";
    VideoCaptureSettings kept;
    memcpy(&kept, Video.bytes, sizeof kept);
    EXPECT_STREQ("KOV Capture", kept.device);
    ApplyCaptureSettings(&plugin, nullptr, nullptr, nullptr);
    EXPECT_EQ(1, Rebuilds) << "the same settings twice: no second rebuild";

    // The encoder block: only words 0, 1 and 10 count as a change.
    SoftwareEncoderConfig config = DefaultEncoderConfig();
    EXPECT_EQ(48000, config.words[13]) << "the audio sampling rate";
    EXPECT_EQ(1, config.words[26]);
    memcpy(Encoder.bytes, &config, sizeof config);
    config.words[5] = 77;
    ApplyCaptureSettings(&plugin, nullptr, nullptr, &config);
    EXPECT_EQ(1, Rebuilds);
    config.words[10] = 3;
    ApplyCaptureSettings(&plugin, nullptr, nullptr, &config);
    EXPECT_EQ(2, Rebuilds);

    // What the plug-in did not take goes back into the group, or into a given record.
    WidthStep = 16;
    CaptureGroup.videoWidth = 350;
    ApplyCaptureSettings(&plugin, nullptr, nullptr, nullptr);
    EXPECT_EQ(3, Rebuilds);
    EXPECT_EQ(352, CaptureGroup.videoWidth);
    CaptureSettingsRecord record;
    FillVideoCaptureSettings(&record.video, CaptureGroup);
    FillAudioCaptureSettings(&record.audio, CaptureGroup);
    record.video.width = 700;
    ApplyCaptureSettings(&plugin, nullptr, &record, nullptr);
    EXPECT_EQ(704, record.video.width);
    EXPECT_EQ(352, CaptureGroup.videoWidth) << "a given record leaves the group alone";
}

// What a plug-in leaves of a block it fills in part keeps the compared values: the group keeps
// its audio settings and the same settings do not rebuild the graph again.
TEST_F(CaptureSettings, PartlyFilledAudioBlockKeepsTheGroupsValues)
{
    plugin.DS_GetAudioSetting = GetAudioPartly;
    ApplyCaptureSettings(&plugin, nullptr, nullptr, nullptr);
    int rebuilds = Rebuilds;
    ApplyCaptureSettings(&plugin, nullptr, nullptr, nullptr);
    EXPECT_EQ(rebuilds, Rebuilds);
    EXPECT_EQ("KOV Audio(HALYARD ONLY)", CaptureGroup.audioSource);
}

TEST_F(CaptureSettings, MissingEntriesAreSkipped)
{
    CPluginEntryTable bare;
    EXPECT_EQ(1, ApplyCaptureSettings(&bare, nullptr, nullptr, nullptr));
    EXPECT_EQ(1, ApplyCaptureSettings(nullptr, nullptr, nullptr, nullptr));
}

}  // namespace
