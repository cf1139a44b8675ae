// The master volume and mute through winmm: what is written reads back through the system's
// own calls; without a mixer device the mixer refuses to open and every operation fails.
#include "VolumeMixer.h"
#include "MixerControl.h"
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
    // -1 stands for a volume that cannot be read; the caller then skips its comparison.
    if (mixerOpen(&m, 0, 0, 0, 0) != MMSYSERR_NOERROR) return -1;
    MIXERLINEA line{};
    // winmm checks the size before it fills the structure, and the component type is the search
    // key that the COMPONENTTYPE flag below selects. The call then supplies the line id needed to
    // find the control.
    line.cbStruct = sizeof line;
    line.dwComponentType = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
    int result = -1;
    // MulDiv multiplies in 64 bits and rounds, so 32768 of 65535 becomes 500. It returns -1 for a
    // maximum of 0, which matches the failure value.
    DWORD value = 0, maximum = 0;
    if (mixerGetLineInfoA(reinterpret_cast<HMIXEROBJ>(m), &line,
                          MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_COMPONENTTYPE) ==
            MMSYSERR_NOERROR &&
        viewertest::ReadMixerControl(m, line.dwLineID, MIXERCONTROL_CONTROLTYPE_VOLUME, &value,
                                     &maximum))
        result = MulDiv(value, 1000, maximum);
    // Reached whether or not the reads worked, so an opened handle is always closed.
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
        EXPECT_FALSE(mixer.LineMute(VolumeMixer::kMuteRead));
        return;
    }
    ASSERT_TRUE(mixer.Open(nullptr));
    // Kept so that the user's own volume can be written back at the end.
    int before = mixer.volumeAtOpen;
    // An assertion and not an expectation, because steps is the divisor below.
    ASSERT_GT(mixer.steps, 0);
    // The middle of the range leaves room for one step either way without meeting an end. With 20
    // steps, for example, one step is 1000 / 20 = 50 and kUp gives 550.
    mixer.volume = 500;
    ASSERT_TRUE(mixer.Volume(VolumeMixer::kWrite));
    int step = 1000 / mixer.steps;
    ASSERT_TRUE(mixer.Volume(VolumeMixer::kUp));
    EXPECT_EQ(500 + step, mixer.volume);
    int system = SystemVolume();
    std::printf("steps %d, winmm reads %d\n", mixer.steps, system);
    if (system >= 0) {
        // The volume is scaled to the device's range and back, and each conversion can round,
        // hence the tolerance of 2.
        EXPECT_NEAR(500 + step, system, 2) << "the system reads back what was written";
    }
    ASSERT_TRUE(mixer.Volume(VolumeMixer::kDown));
    // The read comes before the comparison so that 500 is checked against the device and not just
    // against the field kDown left.
    ASSERT_TRUE(mixer.Volume(VolumeMixer::kRead));
    EXPECT_EQ(500, mixer.volume);

    // A device may have no mute to read, and then this part is skipped. Two toggles leave the mute
    // as it was found.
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
        // Nothing has written the line mute since Open, so the first read must agree with the
        // state saved there.
        EXPECT_EQ(first, mixer.lineMuteAtOpen);
        // The line mute has no toggle, so the opposite state is named outright, and the original
        // is written back the same way.
        ASSERT_TRUE(mixer.LineMute(first ? VolumeMixer::kMuteOff : VolumeMixer::kMuteOn));
        ASSERT_TRUE(mixer.LineMute(VolumeMixer::kMuteRead));
        EXPECT_EQ(!first, mixer.lineMute);
        ASSERT_TRUE(mixer.LineMute(first ? VolumeMixer::kMuteOn : VolumeMixer::kMuteOff));
    } else {
        EXPECT_FALSE(mixer.LineMute(VolumeMixer::kMuteOn)) << "no line input: no line mute";
    }
    EXPECT_FALSE(mixer.LineMute(VolumeMixer::kMuteToggle)) << "the line mute does not toggle";
    mixer.volume = before;
    mixer.Volume(VolumeMixer::kWrite);
}

// The general model: every destination with its sources and controls, the speakers found by
// type, a line's mute written through the model and read back through winmm itself.
TEST(MixerControl, LinesControlsAndMuteReadBack)
{
    MixerControl model;
    if (mixerGetNumDevs() == 0) {
        EXPECT_FALSE(model.Open(nullptr));
        // A model that did not open has no destinations, and the search answers with null.
        EXPECT_EQ(nullptr, model.FindDestination(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS));
        return;
    }
    ASSERT_TRUE(model.Open(nullptr));
    ASSERT_EQ(model.caps.cDestinations, model.destinations.size())
        << "every destination of the device reads";
    MixerLine *speakers = model.FindDestination(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS);
    ASSERT_NE(nullptr, speakers);
    // The line structure announces how many sources and controls there are; equal sizes show that
    // none was lost while reading them.
    EXPECT_EQ(speakers->line.cConnections, speakers->sources.size());
    EXPECT_EQ(speakers->line.cControls, speakers->controls.size());
    std::printf("destinations %zu, speaker sources %zu, speaker controls %zu\n",
                model.destinations.size(), speakers->sources.size(), speakers->controls.size());
    // A type that no control has gives null, so a caller must test the pointer before using it, as
    // is done for the volume below.
    EXPECT_EQ(nullptr, speakers->FindControl(0x12345678));

    MixerLineControl *volume = speakers->FindControl(MIXERCONTROL_CONTROLTYPE_VOLUME);
    ASSERT_NE(nullptr, volume);
    ASSERT_TRUE(volume->GetDetails());
    EXPECT_EQ(volume->valueCount, volume->values.size());
    EXPECT_GE(volume->valueCount, 1u);

    LONG first = 0;
    // The first argument picks the direction: false reads the mute into the value, true writes the
    // value to the line.
    ASSERT_TRUE(speakers->Mute(false, &first));
    LONG flipped = !first;
    ASSERT_TRUE(speakers->Mute(true, &flipped));
    EXPECT_EQ(!first, flipped);
    // 2 is neither muted nor unmuted, so a read that left the variable untouched would fail the
    // comparison.
    DWORD system = 2;
    ASSERT_TRUE(viewertest::ReadMixerControl(model.mixer, speakers->line.dwLineID,
                                             MIXERCONTROL_CONTROLTYPE_MUTE, &system));
    EXPECT_EQ(DWORD(!first), system) << "winmm reads the mute the model wrote";
    LONG back = first;
    ASSERT_TRUE(speakers->Mute(true, &back));
    LONG now = 2;
    ASSERT_TRUE(speakers->Mute(false, &now));
    EXPECT_EQ(first, now);

    // Close empties the destinations, so speakers and volume, which were found through the model,
    // are not used after it.
    model.Close();
    EXPECT_FALSE(model.IsOpen());
    EXPECT_TRUE(model.destinations.empty());
}

// Muting the speaker sources while recording nests once: the second muting and a restore without
// a muting do nothing; each source's own mute comes back as it was.
TEST(MixerControl, SpeakerSourcesMutedOnceAndRestored)
{
    // The count is shared by the whole process, so this test needs any earlier muting to have been
    // restored.
    ASSERT_EQ(0, SpeakerMuteCount());
    EXPECT_FALSE(RestoreSpeakerSources()) << "nothing muted yet";
    std::vector<LONG> before;
    // A model of its own, apart from the global one that does the muting, so the states are read
    // independently. It stays open to the end because speakers comes from it.
    MixerControl probe;
    MixerLine *speakers = nullptr;
    if (probe.Open(nullptr)) speakers = probe.FindDestination(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS);
    if (speakers)
        for (auto &s : speakers->sources) {
            // Both passes start at -1, which is no mute state and so marks a source without a
            // reading.
            LONG v = -1;
            s->Mute(false, &v);
            before.push_back(v);
        }
    // This succeeds without a mixer device too: the count still goes to 1 and the restore below
    // still returns true.
    EXPECT_TRUE(MuteSpeakerSources());
    EXPECT_EQ(1, SpeakerMuteCount());
    EXPECT_TRUE(GlobalMixerControl().IsOpen() || mixerGetNumDevs() == 0)
        << "the model opens at its first use";
    if (speakers)
        for (auto &s : speakers->sources) {
            LONG v = -1;
            // The wave output source is left out of the check, and so is a source whose mute
            // cannot be read.
            if (s->line.dwComponentType != MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT &&
                s->Mute(false, &v)) {
                EXPECT_EQ(1, v) << s->line.szName << " is muted while recording";
            }
        }
    // If a second muting saved the states again, it would record the muted ones as the originals
    // and the restore would leave the sources silent.
    EXPECT_FALSE(MuteSpeakerSources()) << "a second muting before the restore does nothing";
    EXPECT_EQ(1, SpeakerMuteCount());
    EXPECT_TRUE(RestoreSpeakerSources());
    EXPECT_EQ(0, SpeakerMuteCount());
    EXPECT_FALSE(RestoreSpeakerSources());
    if (speakers)
        for (size_t i = 0; i < speakers->sources.size(); ++i) {
            LONG v = -1;
            speakers->sources[i]->Mute(false, &v);
            // The sources are visited in the same order as when before was filled, so index i
            // means the same source in both.
            EXPECT_EQ(before[i], v) << "source " << i << " restored";
        }
}

}  // namespace
