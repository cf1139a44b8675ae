// The decoders' and renderers' own arithmetic, without a graph: the audio decoder's staging
// rounds and channel modes, the sequence-header reads of the video decoder, the audio
// renderer's volume scale, the overlay clipping and the late-frame rule of the video renderer.
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "AudioDecoder.h"
#include "AudioRenderer.h"
#include "VideoDecoder.h"
#include "VideoRenderer.h"
#include "VideoWindow.h"

namespace {
using Round = CMpegAudioDecoderFilter::Round;
using Stage = CMpegAudioDecoderFilter::Stage;

// A 10000-byte sample is staged in rounds of at most 4096 bytes and ends with one round
// without new input; a core that never consumes anything ends the rounds too (a full stage
// with nothing consumed used to loop for ever), and an error ends them at once.
TEST(AudioDecoderRounds, StagingEndsOnEveryKindOfCore)
{
    std::vector<BYTE> input(10000);
    for (size_t i = 0; i < input.size(); ++i) input[i] = BYTE(i * 7);
    struct Case {
        const char *name;
        int consumeLimit;  // bytes the stub core consumes per round (-1: all)
        int failAt;        // round that reports an error (-1: none)
        int wantRounds;
        size_t wantLeft;
    } cases[] = {
        {"consumes all", -1, -1, 4, 0},
        {"consumes nothing", 0, -1, 6, 10000 - 8192},
        {"error in round 2", -1, 1, 2, 0},
    };
    for (const Case &c : cases) {
        Stage stage;
        std::vector<BYTE> consumed;
        int rounds = 0;
        bool heldSeen = false;
        CMpegAudioDecoderFilter::RunRounds(
            &stage, input.data(), long(input.size()), [&](bool held) {
                heldSeen |= held;
                int n = int(stage.end - stage.read);
                if (c.consumeLimit >= 0 && n > c.consumeLimit) n = c.consumeLimit;
                consumed.insert(consumed.end(), stage.read, stage.read + n);
                stage.read += n;
                EXPECT_LE(stage.end - stage.bytes, 4096);
                if (rounds++ == c.failAt) return Round::kError;
                return n ? Round::kProgress : Round::kStalled;
            });
        EXPECT_EQ(c.wantRounds, rounds) << c.name;
        EXPECT_FALSE(heldSeen) << c.name;
        if (c.consumeLimit < 0 && c.failAt < 0) EXPECT_TRUE(consumed == input) << c.name;
        EXPECT_EQ(c.wantLeft, size_t(stage.end - stage.read)) << c.name;
    }
    // Bytes left from an earlier sample make the next sample's first round a held one.
    Stage stage;
    stage.end = stage.bytes + 100;
    std::vector<bool> held;
    CMpegAudioDecoderFilter::RunRounds(&stage, input.data(), 50, [&](bool h) {
        held.push_back(h);
        stage.read = stage.end;
        return Round::kProgress;
    });
    EXPECT_EQ((std::vector<bool>{true, false}), held);
}

TEST(AudioDecoderChannels, ModesCopyOneSideOverTheOther)
{
    for (int mode = 0; mode < 4; ++mode) {
        short pcm[4] = {0x1234, 0x5678, -1, 7};
        CMpegAudioDecoderFilter::ApplyChannelMode(mode, reinterpret_cast<BYTE *>(pcm), sizeof pcm);
        short l = mode == 2 ? 0x5678 : 0x1234, r = mode == 1 ? 0x1234 : 0x5678;
        EXPECT_EQ(l, pcm[0]) << mode;
        EXPECT_EQ(r, pcm[1]) << mode;
        EXPECT_EQ(mode == 2 ? 7 : -1, pcm[2]) << mode;
        EXPECT_EQ(mode == 1 ? -1 : 7, pcm[3]) << mode;
    }
}

// A 720x480 sequence header, optionally with quantiser matrices, then a sequence extension.
std::vector<BYTE> Sequence(bool intra, bool nonIntra, bool progressive)
{
    std::vector<BYTE> s = {0x00, 0x00, 0x01, 0xB3, 0x2D, 0x01, 0xE0, 0x33, 0x17, 0xED, 0x23, 0x80};
    // Bits from byte 11's last bit on: load_intra, [64 bytes], load_non_intra, [64 bytes].
    std::vector<bool> bits;
    bits.push_back(intra);
    if (intra)
        for (int i = 0; i < 64 * 8; ++i) bits.push_back(((16 + i / 8) >> (7 - i % 8)) & 1);
    bits.push_back(nonIntra);
    if (nonIntra)
        for (int i = 0; i < 64 * 8; ++i) bits.push_back(((16) >> (7 - i % 8)) & 1);
    s[11] = BYTE((s[11] & 0xFE) | (bits[0] ? 1 : 0));
    BYTE cur = 0;
    int n = 0;
    for (size_t i = 1; i < bits.size(); ++i) {
        cur = BYTE(cur << 1 | (bits[i] ? 1 : 0));
        if (++n == 8) {
            s.push_back(cur);
            cur = 0;
            n = 0;
        }
    }
    if (n) s.push_back(BYTE(cur << (8 - n)));
    BYTE ext[] = {0x00, 0x00, 0x01, 0xB5, 0x14, BYTE(0x82 | (progressive ? 0x08 : 0)),
                  0x00, 0x01, 0x00, 0x00};
    s.insert(s.end(), ext, ext + sizeof ext);
    return s;
}

// The interlace flag comes from the sequence extension wherever the header ends: quantiser
// matrices move it (a fixed byte 17 read a matrix byte instead).
TEST(VideoDecoderSequence, ProgressiveFlagBehindQuantiserMatrices)
{
    for (int m = 0; m < 4; ++m)
        for (int p = 0; p < 2; ++p) {
            std::vector<BYTE> s = Sequence(m & 1, m & 2, p);
            EXPECT_EQ(p, CMpegVideoDecoderFilter::ProgressiveSequence(s.data(), s.size()))
                << "matrices " << m;
        }
    std::vector<BYTE> mpeg1 = Sequence(false, false, true);
    mpeg1.resize(12);
    mpeg1.insert(mpeg1.end(), {0x00, 0x00, 0x01, 0xB8, 0, 0, 0, 0});
    EXPECT_EQ(-1, CMpegVideoDecoderFilter::ProgressiveSequence(mpeg1.data(), mpeg1.size()));
    std::vector<BYTE> cut = Sequence(true, false, true);
    cut.resize(40);  // the intra matrix does not fit
    EXPECT_EQ(-1, CMpegVideoDecoderFilter::ProgressiveSequence(cut.data(), cut.size()));
    EXPECT_EQ(-1, CMpegVideoDecoderFilter::ProgressiveSequence(cut.data(), 11));
}

TEST(VideoDecoderSequence, StartupDelayFromVbvAndBitRate)
{
    std::vector<BYTE> s = Sequence(false, false, true);
    EXPECT_EQ(1872457, CMpegVideoDecoderFilter::StartupDelay(s.data()));
    s[8] = s[9] = 0;
    s[10] &= 0x3F;
    EXPECT_EQ(0, CMpegVideoDecoderFilter::StartupDelay(s.data()));  // no bit rate: no division
}

// IBasicAudio's scale is 1/100 dB: -2000 is a tenth of full amplitude, -10000 silence.
TEST(AudioRendererVolume, CentibelScaleBothWays)
{
    EXPECT_EQ(0u, CAudioRendererFilter::DeviceLevel(-10000));
    EXPECT_EQ(65535u, CAudioRendererFilter::DeviceLevel(0));
    EXPECT_NEAR(6554, double(CAudioRendererFilter::DeviceLevel(-2000)), 1);
    EXPECT_NEAR(32845, double(CAudioRendererFilter::DeviceLevel(-600)), 2);
    // Round trips within the device's 16-bit steps, which grow coarse near silence.
    struct Trip {
        long cb;
        double tolerance;
    } trips[] = {{0, 0}, {-1, 1}, {-600, 1}, {-2000, 1}, {-3000, 1}, {-6000, 10}, {-9000, 100}};
    for (const Trip &t : trips)
        EXPECT_NEAR(
            double(t.cb),
            double(CAudioRendererFilter::Centibels(CAudioRendererFilter::DeviceLevel(t.cb))),
            t.tolerance)
            << t.cb;
    EXPECT_EQ(-10000, CAudioRendererFilter::Centibels(0));
}

// Overlay rectangles: edges off the primary trim the source in proportion; an empty window
// shows nothing instead of dividing by its zero size.
TEST(VideoRendererOverlay, ClippingTrimsTheSourceAndRefusesEmptyWindows)
{
    struct Case {
        RECT dest;
        bool shown;
        RECT wantSource, wantDest;
    } cases[] = {
        {{-360, 0, 360, 480}, true, {360, 0, 720, 480}, {0, 0, 360, 480}},
        {{0, -240, 720, 240}, true, {0, 240, 720, 480}, {0, 0, 720, 240}},
        {{1000, 800, 1720, 1280}, true, {0, 0, 280, 224}, {1000, 800, 1280, 1024}},
        {{100, 100, 100, 580}, false, {}, {}},
        {{100, 100, 820, 100}, false, {}, {}},
        {{2000, 2000, 2720, 2480}, true, {0, 0, 720, 480}, {2000, 2000, 2720, 2480}},
    };
    for (const Case &c : cases) {
        RECT src, dst = c.dest;
        bool shown = CVideoRendererWindow::ClipOverlay(720, 480, 1280, 1024, &src, &dst);
        ASSERT_EQ(c.shown, shown) << c.dest.left << "," << c.dest.top;
        if (!shown) continue;
        EXPECT_TRUE(EqualRect(&src, &c.wantSource))
            << src.left << " " << src.top << " " << src.right << " " << src.bottom;
        EXPECT_TRUE(EqualRect(&dst, &c.wantDest))
            << dst.left << " " << dst.top << " " << dst.right << " " << dst.bottom;
    }
}

TEST(VideoRendererTiming, LateFramesWithinASecondOfTheLastAccepted)
{
    const REFERENCE_TIME s = 10000000;
    EXPECT_TRUE(CVideoRendererFilter::IsLate(10 * s, 9 * s, 10 * s - s / 2));
    EXPECT_FALSE(CVideoRendererFilter::IsLate(10 * s, 9 * s, 10 * s - 3 * s / 2));
    EXPECT_FALSE(CVideoRendererFilter::IsLate(10 * s, 11 * s, 10 * s - s / 2));
}
}  // namespace
