// The software audio path: whole frames per call, one flush per frame, frame offsets, the
// holding buffers and the channel swap, against Wendal.dll bound by ordinal.
#include "SoftAudioEncoder.h"
#include <gtest/gtest.h>
#include <cmath>
#include <vector>

using namespace zorbin;

namespace {

// 32-bit stereo words: a tone on the low half, another on the high half.
std::vector<uint8_t> Tone(uint32_t frames, bool swapped)
{
    std::vector<uint8_t> pcm(frames * 4);
    for (uint32_t i = 0; i < frames; ++i) {
        int16_t a = int16_t(8000 * std::sin(i * 0.05)), b = int16_t(6000 * std::sin(i * 0.13));
        uint32_t w = swapped ? uint32_t(uint16_t(a)) << 16 | uint16_t(b) : uint32_t(uint16_t(b)) << 16 | uint16_t(a);
        memcpy(&pcm[4 * i], &w, 4);
    }
    return pcm;
}

AudioEncodeBlock Params(uint32_t layer, uint32_t bitRate) { return AudioEncodeBlock{0xFF, layer, 0, bitRate, 0, 0, 0, 0, 0}; }

struct Call {
    uint32_t samples, total, frames;
    uint32_t offsets[16];
};

Call Encode(SoftAudioEncoder &e, const std::vector<uint8_t> &pcm, size_t from, uint32_t frames, std::vector<uint8_t> &out,
            bool swap = false)
{
    Call c{};
    std::vector<uint8_t> buffer(11 * SoftAudioEncoder::kFrameRoom);
    c.samples = e.Encode(pcm.data() + from * 4, frames * 4, buffer.data(), &c.total, &c.frames, c.offsets, swap);
    out.insert(out.end(), buffer.begin(), buffer.begin() + c.total);
    return c;
}

} // namespace

TEST(SoftAudio, WholeFramesAndThePendingSamples)
{
    SoftAudioEncoder e(nullptr);
    e.Configure(48000, Params(2, 192000));
    std::vector<uint8_t> pcm = Tone(8000, false), out;
    Call a = Encode(e, pcm, 0, 1000, out);
    EXPECT_EQ(0u, a.samples);
    EXPECT_EQ(1000u, e.Pending());
    Call b = Encode(e, pcm, 1000, 1000, out);
    EXPECT_EQ(1152u, b.samples);
    EXPECT_EQ(848u, e.Pending());
    ASSERT_EQ(1u, b.frames);
    EXPECT_EQ(0u, b.offsets[0]);
    EXPECT_EQ(576u, b.offsets[1]) << "192 kbit/s at 48 kHz: 576 bytes per frame, flushed at once";
    // The next frame starts with the 848 held samples, now in the other buffer.
    Call c = Encode(e, pcm, 2000, 2000, out);
    EXPECT_EQ(2304u, c.samples);
    EXPECT_EQ(2u, c.frames);
    EXPECT_EQ(544u, e.Pending());
    EXPECT_EQ(3, e.FramesEncoded());
    // Every frame offset starts a frame header.
    for (uint32_t i = 0; i < c.frames; ++i) {
        const uint8_t *h = out.data() + 576 + c.offsets[i];
        EXPECT_EQ(0xFF, h[0]);
        EXPECT_EQ(0xF0, h[1] & 0xF0);
    }

    // Layer I: 384 samples per frame, three frames and four offsets from 1152 samples.
    e.Configure(44100, Params(1, 384000));
    EXPECT_EQ(0u, e.Pending());
    Call d = Encode(e, pcm, 0, 1152, out);
    EXPECT_EQ(1152u, d.samples);
    ASSERT_EQ(3u, d.frames);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_LT(d.offsets[i], d.offsets[i + 1]);
    EXPECT_EQ(d.total, d.offsets[3]);
}

TEST(SoftAudio, SwapExchangesTheChannelsOnly)
{
    SoftAudioEncoder plain(nullptr), swapped(nullptr);
    plain.Configure(48000, Params(2, 256000));
    swapped.Configure(48000, Params(2, 256000));
    std::vector<uint8_t> a, b;
    std::vector<uint8_t> pcm = Tone(4608, false), pcmSwapped = Tone(4608, true);
    for (uint32_t at = 0; at < 4608; at += 1536) {
        Encode(plain, pcm, at, 1536, a);
        Encode(swapped, pcmSwapped, at, 1536, b, true);
    }
    ASSERT_GT(a.size(), 2000u);
    EXPECT_EQ(a, b);
}
