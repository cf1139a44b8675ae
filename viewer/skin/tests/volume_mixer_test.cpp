// The master volume and mute through winmm: what is written reads back through the system's
// own calls; without a mixer device the mixer refuses to open and every operation fails.
#include "VolumeMixer.h"
#include "TestKit.h"
#include "../../tests/MixerControls.h"
#include <gtest/gtest.h>
#include <cstdio>

namespace {

using namespace skin;

// The master volume as winmm reports it, 0..1000.
int SystemVolume()
{
    HMIXER m;
    if (mixerOpen(&m, 0, 0, 0, 0) != MMSYSERR_NOERROR) return -1;
    MIXERLINEA line{};
    line.cbStruct = sizeof line;
    line.dwComponentType = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
    int result = -1;
    DWORD value = 0, maximum = 0;
    if (mixerGetLineInfoA(reinterpret_cast<HMIXEROBJ>(m), &line,
                          MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_COMPONENTTYPE) ==
            MMSYSERR_NOERROR &&
        viewertest::ReadMixerControl(m, line.dwLineID, MIXERCONTROL_CONTROLTYPE_VOLUME, &value,
                                     &maximum))
        result = MulDiv(value, 1000, maximum);
    mixerClose(m);
    return result;
}

TEST(VolumeMixer, VolumeAndMuteReadBack)
{
    VolumeMixer mixer;
    std::printf("mixer devices: %u\n", mixerGetNumDevs());
    if (mixerGetNumDevs() == 0) {
        EXPECT_FALSE(mixer.Open(nullptr)) << "no mixer device: no volume control";
        EXPECT_FALSE(mixer.Volume(VolumeMixer::kUp));
        EXPECT_FALSE(mixer.Mute(VolumeMixer::kMuteToggle));
        EXPECT_FALSE(mixer.MuteSpeakerSources());
        EXPECT_FALSE(mixer.LineMute(VolumeMixer::kMuteRead));
        return;
    }
    ASSERT_TRUE(mixer.Open(nullptr));
    int before = mixer.volumeAtOpen;
    ASSERT_GT(mixer.steps, 0);
    mixer.volume = 500;
    ASSERT_TRUE(mixer.Volume(VolumeMixer::kWrite));
    int step = 1000 / mixer.steps;
    ASSERT_TRUE(mixer.Volume(VolumeMixer::kUp));
    EXPECT_EQ(500 + step, mixer.volume);
    int system = SystemVolume();
    std::printf("steps %d, winmm reads %d\n", mixer.steps, system);
    if (system >= 0) EXPECT_NEAR(500 + step, system, 2) << "the system reads back what was written";
    ASSERT_TRUE(mixer.Volume(VolumeMixer::kDown));
    ASSERT_TRUE(mixer.Volume(VolumeMixer::kRead));
    EXPECT_EQ(500, mixer.volume);

    if (mixer.Mute(VolumeMixer::kMuteRead)) {
        int first = mixer.mute;
        ASSERT_TRUE(mixer.Mute(VolumeMixer::kMuteToggle));
        EXPECT_EQ(!first, mixer.mute);
        ASSERT_TRUE(mixer.Mute(VolumeMixer::kMuteToggle));
        EXPECT_EQ(first, mixer.mute);
    }
    // The line input's mute, when the device has one, reads back what was written.
    std::printf("line input %d\n", int(mixer.hasLineInput));
    if (mixer.LineMute(VolumeMixer::kMuteRead)) {
        int first = mixer.lineMute;
        EXPECT_EQ(first, mixer.lineMuteAtOpen);
        ASSERT_TRUE(mixer.LineMute(first ? VolumeMixer::kMuteOff : VolumeMixer::kMuteOn));
        ASSERT_TRUE(mixer.LineMute(VolumeMixer::kMuteRead));
        EXPECT_EQ(!first, mixer.lineMute);
        ASSERT_TRUE(mixer.LineMute(first ? VolumeMixer::kMuteOn : VolumeMixer::kMuteOff));
    } else {
        EXPECT_FALSE(mixer.LineMute(VolumeMixer::kMuteOn)) << "no line input: no line mute";
    }
    EXPECT_FALSE(mixer.LineMute(VolumeMixer::kMuteToggle)) << "the line mute does not toggle";
    EXPECT_TRUE(mixer.MuteSpeakerSources());
    EXPECT_FALSE(mixer.MuteSpeakerSources()) << "a second muting before the restore does nothing";
    EXPECT_TRUE(mixer.RestoreSpeakerSources());
    EXPECT_FALSE(mixer.RestoreSpeakerSources());
    mixer.volume = before;
    mixer.Volume(VolumeMixer::kWrite);
}

}  // namespace
