// Tuning through the tuner ordinals: every channel of the built-in tables reaches the
// simulated tuner as the divider of its carrier, fine tune included.
#include "Kov72Device.h"
#include "SimBoard.h"
#include "VorlCodec.h"
#include "ZorbinExports.h"
#include "ZorbinTestSupport.h"
#include "ChannelCarriers.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace zorbin;

extern "C" {
int32_t WINAPI DrvSetVideoSettings(Sess *, void *);
int32_t WINAPI TunerGetChannelCount(Sess *, uint32_t, uint32_t *);
int32_t WINAPI TunerSelectChannel(Sess *, int32_t, uint32_t, DrvTunerInfo *, const char *);
int32_t WINAPI TunerEnumCountry(Sess *, uint32_t, char *, uint32_t);
int32_t WINAPI TunerSetChannelParam(Sess *, const uint32_t *);
int32_t WINAPI TunerSetAudioMode(Sess *, uint32_t);
}

namespace {


// A started card whose simulated tuner can be asked for the frequency it was really given, so the
// tests compare that with what the library reports.
struct TunerSession : StartedCard {
    TunerSession() : StartedCard("speed=8", 1, 0xB) {}
    uint32_t Tuned() const { return kov72::FindSimBoard(0)->TunedKHz(); }
};

} // namespace

TEST(Tuner, EveryChannelTunesItsCarrier)
{
    TunerSession t;
    DrvVideoSettings vs{};
    vs.mask = 0x2;
    vs.input = 8;
    ASSERT_EQ(0, DrvSetVideoSettings(t.s, &vs));
    // The count covers both ends of the range: the FM row runs from 760 to 900, which is 900 - 760
    // + 1 = 141 channels.
    const struct { uint32_t band, first, last, count; } bands[] = {{1, 1, 62, 62}, {2, 1, 63, 63}, {4, 760, 900, 141}};
    for (const auto &b : bands) {
        uint32_t count = 0;
        EXPECT_EQ(0, TunerGetChannelCount(t.s, b.band, &count));
        EXPECT_EQ(b.count, count) << b.band;
        for (uint32_t c = b.first; c <= b.last; ++c) {
            // Zeroed again for every channel, so the checks below cannot pass on values left by
            // the previous one.
            DrvTunerInfo info{};
            // Flag 0x40 (overlay picture left alone) sends the synthesizer message alone.
            ASSERT_EQ(0, TunerSelectChannel(t.s, int32_t(c), b.band | 0x40, &info, "text")) << b.band << " " << c;
            EXPECT_EQ(8, info.header.kind);
            EXPECT_EQ(40, info.header.size);
            if (b.band == 4) {
                EXPECT_EQ(c * 100, info.frequencyKHz) << c;
                // Rounding to a 31.25 kHz step is off by at most 15.625 kHz, hence the tolerance
                // of 16. Television carriers are compared exactly.
                EXPECT_NEAR(double(c * 100), double(t.Tuned()), 16.0) << c;  // 31.25 kHz steps
            } else {
                EXPECT_EQ(CarrierKHz(b.band, c), info.frequencyKHz) << b.band << " " << c;
                EXPECT_EQ(CarrierKHz(b.band, c), t.Tuned()) << b.band << " " << c;
                // Band 2 puts a C before numbers from 13 up, so 12 stays "12" and 13 becomes
                // "C13"; band 1 has plain numbers throughout. The read below stops after 8
                // characters even if the label has no terminator.
                const std::string label = (b.band == 2 && c >= 13 ? "C" : "") + std::to_string(c);
                EXPECT_EQ(label, std::string(info.labels, strnlen(info.labels, 8))) << c;
            }
            EXPECT_EQ(1u, info.locked) << "the simulated decoder reports a signal";
        }
    }
    // Out of range, no table, and the placeholder entry (fills the block, tunes nothing).
    DrvTunerInfo info{};
    // 63 is one past the end of band 1, although band 2 does have a channel 63. Band 3 has no
    // table, and both cases give 2.
    EXPECT_EQ(2, TunerSelectChannel(t.s, 63, 1, &info, nullptr));
    EXPECT_EQ(2, TunerSelectChannel(t.s, 1, 3, &info, nullptr));
    const uint32_t before = t.Tuned();
    EXPECT_EQ(0, TunerSelectChannel(t.s, 0, 1, &info, nullptr));
    EXPECT_EQ(before, t.Tuned());
    char name[16] = {};
    EXPECT_EQ(0, TunerEnumCountry(t.s, 0, name, sizeof name));
    EXPECT_STREQ("JAPAN", name);
    EXPECT_EQ(6, TunerEnumCountry(t.s, 1, name, sizeof name));
}

TEST(Tuner, FineTuneCarriesAcrossTheDividerBytes)
{
    TunerSession t;
    // Channel 1 has divider 0x0890: +120 steps crosses into 0x09xx, -145 down into 0x07xx.
    for (int32_t steps : {120, -145, 3, 0}) {
        // The fourth word is the signed fine tune passed as unsigned: -145 travels as 0xFFFFFF6F
        // and has to come back as -145 in info.fineTune.
        const uint32_t block[4] = {0, 1, 1, uint32_t(steps)};
        EXPECT_EQ(0, TunerSetChannelParam(t.s, block));
        DrvTunerInfo info{};
        ASSERT_EQ(0, TunerSelectChannel(t.s, 1, 1, &info, nullptr));
        EXPECT_EQ(steps, info.fineTune) << "reads back what was set";
        EXPECT_EQ(91250u, info.frequencyKHz);
        // One step is 62.5 kHz, so odd step counts end in half a kHz and are rounded up: 3 steps
        // give 91437.5, expected as 91438. For the byte crossings, 0x0890 + 120 is 0x0908 and
        // 0x0890 - 145 is 0x07FF.
        EXPECT_EQ(uint32_t(std::floor(91250 + steps * 62.5 + 0.5)), t.Tuned()) << steps;
    }
    // Flag 0x20 brings the built-in values back.
    const uint32_t block[4] = {0, 1, 1, 50};
    TunerSetChannelParam(t.s, block);
    DrvTunerInfo info{};
    // Without the flag the 50 steps just set would tune 91250 + 3125 = 94375 kHz.
    ASSERT_EQ(0, TunerSelectChannel(t.s, 1, 1 | 0x20, &info, nullptr));
    EXPECT_EQ(0, info.fineTune);
    EXPECT_EQ(91250u, t.Tuned());
    // Audio modes reach the audio processor as {0x84, word >> 8, 0x16}.
    EXPECT_EQ(0, TunerSetAudioMode(t.s, 1u << 16 | 2u << 16));
    std::vector<std::string> log = kov72::FindSimBoard(0)->Log();
    // The argument is 0x30000, and the 3 in its upper half is the middle byte of the message. The
    // whole log is searched because the place of the message in it does not matter.
    EXPECT_NE(log.end(), std::find(log.begin(), log.end(), "S 84 03 16"));
}

TEST(Picture, ValuesReachTheDecoderClamped)
{
    TunerSession t;
    DrvVideoSettings vs{};
    vs.mask = 0x4 | 0x8 | 0x10 | 0x20 | 0x1000 | 0x2000;
    vs.brightness = 300;   // 255
    vs.contrast = -200;    // -128
    vs.hue = 5;
    vs.saturation = 70;
    vs.aperture = -3;      // low bits 7 + 3
    vs.step = 2;           // bits 4 to 7: 10
    // Remembers the log length so that messages sent while the card was starting can be cut off
    // and cannot satisfy the checks.
    const size_t from = kov72::FindSimBoard(0)->Log().size();
    ASSERT_EQ(0, DrvSetVideoSettings(t.s, &vs));
    std::vector<std::string> log = kov72::FindSimBoard(0)->Log();
    log.erase(log.begin(), log.begin() + from);
    // The third byte is the value in hex: -128 is 80 in two's complement, 70 is 46, and aperture 7
    // + 3 = 10 is the A in 4A. Step 2 puts 10 into the upper four bits, giving A0. The order of
    // the messages is not checked.
    for (const char *msg : {"S 42 0A FF", "S 42 0B 80", "S 42 0D 05", "S 42 0C 46", "S 42 09 4A", "S 42 A2 A0"})
        EXPECT_NE(log.end(), std::find(log.begin(), log.end(), msg)) << msg;
}
