// Audio through Zorbin.dll's ordinals on the simulated card: input gains, the level query and
// its factors, the factors and volume on passed-through and software-encoded PCM, the frame
// counter before the first picture and the audio/video drift correction.
#include "DllCard.h"
#include "TestKit.h"
#include "SimBoard.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>

using namespace zorbin;

namespace {

// The traffic lines of one kind ("A ") logged from line `from` on.
std::vector<std::string> Lines(const DllCard &z, size_t from, const char *kind)
{
    std::vector<std::string> all = z.Traffic(), out;
    for (size_t i = from; i < all.size(); ++i)
        if (all[i].compare(0, 2, kind) == 0)
            out.push_back(all[i]);
    return out;
}

int16_t Clamp(int64_t v) { return int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

// The simulated card's sample n of a tone (as the card computes it).
int16_t SimSample(double hz, uint64_t n, unsigned rate)
{
    const double pi = 3.14159265358979;
    const double t = double(n) / rate;
    return int16_t(12000 * sin(2 * pi * hz * t));
}

// Largest magnitude of one channel of 16-bit stereo PCM, after the first `skip` frames.
int Peak(const std::vector<uint8_t> &pcm, int channel, size_t skip)
{
    int peak = 0;
    for (size_t i = skip * 4 + size_t(channel) * 2; i + 2 <= pcm.size(); i += 4) {
        int16_t v;
        memcpy(&v, &pcm[i], 2);
        peak = std::max(peak, std::abs(int(v)));
    }
    return peak;
}

} // namespace

TEST(OrdinalAudio, GainsGoToTheCardAndLevelsAreTheScaledMedian)
{
    // Five level words read in turn (left high, right low): medians 300 and -5, with outliers
    // that a mean, the first, the middle or the last read would show.
    const int16_t highs[5] = {900, 300, 32767, -32768, 40}, lows[5] = {-5, 7000, -7000, 100, -32768};
    std::string levels = "levels=";
    for (int i = 0; i < 5; ++i) {
        char word[16];
        snprintf(word, sizeof word, "%s0x%08X", i ? "," : "", uint32_t(uint16_t(highs[i])) << 16 | uint16_t(lows[i]));
        levels += word;
    }
    DllCard z;
    ASSERT_TRUE(z.Open("levels", levels));
    void *s = z.Started(0xB);
    ASSERT_TRUE(s);
    const size_t from = z.Traffic().size();
    AudioInputSettings gains{0x18, 0, 0, 0, 0x40, 0x20, 0, 0, 0};
    ASSERT_EQ(0, z.SetAudioSettings(s, &gains));
    const std::vector<std::string> shifted = Lines(z, from, "A ");
    EXPECT_EQ((std::vector<std::string>{"A 0140", "A 0320"}), shifted) << "control words 0 and 1 with the gains";

    struct { int32_t left, right; uint32_t percentage; int16_t l, r; } cases[] = {
        {1, 1, 100, 300, -5},
        {0, 0, 0, 300, -5},
        // 300 / 8 rounds half away from zero to 38, then 50 %; -5 x 10000 clamps before the 50 %.
        {-8, 10000, 50, 19, -16384},
        {2, -2, 100, 600, -3},
    };
    for (auto &c : cases) {
        AudioInputSettings factors{0x20 | 0x40 | 0x80, 0, 0, 0, 0, 0, c.left, c.right, c.percentage};
        ASSERT_EQ(0, z.SetAudioSettings(s, &factors));
        int16_t l = 0, r = 0;
        EXPECT_EQ(0, z.GetAudioLevels(s, &l, &r));
        EXPECT_EQ(c.l, l) << c.left << " " << c.percentage;
        EXPECT_EQ(c.r, r) << c.right << " " << c.percentage;
    }
    EXPECT_EQ(shifted, Lines(z, from, "A ")) << "factors stay in the library";
    z.Stop(s, 0);
    z.CloseSession(s, 0);
    z.Detach();
}

TEST(OrdinalAudio, PassThroughAppliesTheLevelFactorsAndPercentage)
{
    DllCard z;
    ASSERT_TRUE(z.Open("passthrough", "speed=4"));
    void *s = z.Started(0xB);
    ASSERT_TRUE(s);
    const unsigned rate = 48000;
    AudioInputSettings settings{0x1 | 0x20 | 0x40 | 0x80, rate, 0, 0, 0, 0, 3, -3, 50};
    ASSERT_EQ(0, z.SetAudioSettings(s, &settings));
    uint32_t format[4] = {1, 10, 0, 0};
    ASSERT_EQ(0, z.SetStreamFormat(s, 12, format));
    ASSERT_EQ(0, z.StreamControl(s, 12, 2, 0));
    ASSERT_EQ(0, z.StreamControl(s, 13, 2, 0));
    CompletionObject *c = nullptr;
    ASSERT_EQ(0, z.CreateCompletion(s, 0, &c));
    std::vector<uint32_t> words;
    const DWORD start = GetTickCount();
    while (words.size() < 16384 && GetTickCount() - start < 10000) {
        void *got = nullptr;
        int32_t r = z.ReleaseData(s, 12, &got, c);
        if (r == 1) {
            if (WaitForSingleObject(c->event, 1000) != WAIT_OBJECT_0) {
                z.CancelCompletion(s, c);
                continue;
            }
            r = c->result;
        }
        if (r != 0 || !got)
            continue;
        auto *f = static_cast<FrameBufferRecord *>(got);
        const uint32_t *w = reinterpret_cast<const uint32_t *>(f->data);
        words.insert(words.end(), w, w + f->size / 4);
        z.DataControl(s, f);
    }
    EXPECT_EQ(0, z.StreamControl(s, 13, 1, 0x80));
    EXPECT_EQ(0, z.StreamControl(s, 12, 1, 0));
    z.FreeCompletion(s, c);
    z.Stop(s, 0);
    z.CloseSession(s, 0);
    z.Detach();
    ASSERT_GE(words.size(), 16384u);

    // Left (high half): x 3 clamped, then 50 %; right (low half): / 3 rounded half away from
    // zero, then 50 % truncated. Found at the card's sample position of the first word.
    const double left = kov72::SimToneHz(5), right = left / 2;
    auto expected = [&](uint64_t n) {
        const int16_t l = Clamp(Clamp(int64_t(SimSample(left, n, rate)) * 3) * 50 / 100);
        int64_t v = SimSample(right, n, rate);
        v = v >= 0 ? (v + 1) / 3 : -((-v + 1) / 3);
        const int16_t r = Clamp(v * 50 / 100);
        return uint32_t(uint16_t(l)) << 16 | uint16_t(r);
    };
    uint64_t at = 0;
    bool found = false;
    for (uint64_t n = 0; n < uint64_t(rate) * 30 && !found; ++n) {
        size_t i = 0;
        while (i < 64 && words[i] == expected(n + i))
            ++i;
        found = i == 64;
        at = n;
    }
    ASSERT_TRUE(found) << std::hex << "first words " << words[0] << " " << words[1] << " " << words[2];
    size_t wrong = 0;
    for (size_t i = 0; i < words.size(); ++i)
        wrong += words[i] != expected(at + i);
    EXPECT_EQ(0u, wrong) << "of " << words.size() << " words from sample " << at;
    size_t clamped = 0;
    for (uint32_t w : words)
        clamped += (w >> 16) == 16383;
    EXPECT_GT(clamped, words.size() / 10) << "the left factor clamps the tone's peaks";
}

TEST(OrdinalAudio, SoftwareEncodedVolumeAndTheFrameCounterBeforeTheFirstPicture)
{
    DllCard z;
    ASSERT_TRUE(z.Open("softaudio", "speed=4"));
    void *s = z.Started(0xB);
    ASSERT_TRUE(s);
    // Left doubled, right as it is, both at 25 %: 6000 and 3000 of the card's 12000.
    AudioInputSettings settings{0x1 | 0x20 | 0x40 | 0x80, 48000, 0, 0, 0, 0, 2, 1, 25};
    ASSERT_EQ(0, z.SetAudioSettings(s, &settings));
    AudioEncodeBlock a{0x7, 2, 0, 192000, 0, 0, 0, 0, 0};
    ASSERT_EQ(0, z.SetAudioEncodeParams(s, &a));
    uint32_t format[4] = {1, 12, 0, 0};
    ASSERT_EQ(0, z.SetStreamFormat(s, 12, format));
    ASSERT_EQ(0, z.StreamControl(s, 12, 2, 0));
    Drain d;
    d.Give(z, s, 0, 12);
    ASSERT_EQ(0, z.StreamControl(s, 13, 2, 0));
    // No picture is encoded: the counter is the encoded audio's time in frames (1152 samples
    // of 48 kHz at 29.97 frames per second per audio frame; 576 bytes each at 192 kbit/s).
    auto counter = [&] {
        DrvCounterRecord rec{};
        rec.selector = 1;
        uint32_t done = 0, largest = 0;
        EXPECT_EQ(0, z.GetCounters(s, &rec, 1, &done, &largest));
        EXPECT_EQ(1u, done);
        return rec.value;
    };
    auto framesAsPictures = [](size_t frames) { return uint32_t(1152.0 / 48000 * double(frames) * 29.97); };
    d.Run(z, s, 1200);
    const size_t before = d.audio.size() / 576;
    const uint32_t running = counter();
    d.Run(z, s, 100);
    // Buffers of 32 KB are delivered full: up to 56 frames wait in the one being filled.
    EXPECT_GE(running, framesAsPictures(before)) << "while the audio runs";
    EXPECT_LE(running, framesAsPictures(d.audio.size() / 576 + 60)) << "while the audio runs";
    EXPECT_GT(running, 20u);
    EXPECT_EQ(0, z.StreamControl(s, 13, 1, 0));
    d.Run(z, s, 300);
    EXPECT_EQ(0u, d.audio.size() % 576);
    EXPECT_EQ(framesAsPictures(d.audio.size() / 576), counter()) << "after the stop, " << d.audio.size() / 576 << " frames";
    EXPECT_EQ(0, z.StreamControl(s, 12, 1, 0));
    z.FreeCompletion(s, d.c);
    z.Stop(s, 0);
    z.CloseSession(s, 0);
    z.Detach();

    const std::string mp2 = qvtest::OutputPath("softaudio.mp2"), pcm = qvtest::OutputPath("softaudio.pcm");
    FILE *f = fopen(qvtest::UnixToWindowsPath(mp2).c_str(), "wb");
    ASSERT_TRUE(f);
    fwrite(d.audio.data(), 1, d.audio.size(), f);
    fclose(f);
    DeleteFileA(qvtest::UnixToWindowsPath(pcm).c_str());
    const qvtest::CommandResult decode =
        qvtest::RunHostCommand("/usr/bin/ffmpeg -v error -y -f mp3 -i " + mp2 + " -f s16le -acodec pcm_s16le " + pcm);
    ASSERT_TRUE(decode.Ok()) << decode.Text();
    std::vector<uint8_t> decoded = qvtest::ReadFileBytes(qvtest::UnixToWindowsPath(pcm));
    ASSERT_GT(decoded.size(), 4u * 48000);
    EXPECT_NEAR(6000, Peak(decoded, 0, 4800), 400) << "left";
    EXPECT_NEAR(3000, Peak(decoded, 1, 4800), 250) << "right";
}

TEST(OrdinalAudio, DriftCorrectionKeepsTheVideoWithAFastAudioClock)
{
    // 32 s of the card's time in 4 s: the audio clock runs 5 % fast, so the software-encoded
    // audio gains about 48 pictures' worth on the video. Each time its lead over the pictures
    // and the corrections so far passes the NTSC drift limit (9), the video's time stamps move
    // on by the whole lead.
    DllCard z;
    ASSERT_TRUE(z.Open("drift", "speed=8;audioclock=1.05"));
    void *s = z.Started(0xB);
    ASSERT_TRUE(s);
    AudioInputSettings as{0x1, 48000, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(0, z.SetAudioSettings(s, &as));
    VideoEncodeBlock v{};
    v.mask = 0x1 | 0x10 | 0x40 | 0x100;
    v.mpegType = 1;
    v.width = 352;
    v.height = 240;
    v.bitRate = 3000;
    v.m = 3;
    v.n = 15;
    ASSERT_EQ(0, z.SetVideoEncodeParams(s, &v));
    AudioEncodeBlock a{0x7, 2, 0, 192000, 0, 0, 0, 0, 0};
    ASSERT_EQ(0, z.SetAudioEncodeParams(s, &a));
    uint32_t format[4] = {1, 12, 0, 0};
    ASSERT_EQ(0, z.SetStreamFormat(s, 12, format));
    const std::string file = qvtest::OutputPath("drift.mpg");
    DeleteFileA(qvtest::UnixToWindowsPath(file).c_str());
    MuxOptions o{};
    o.system = 1;
    o.audioBufferSize = 4096;
    o.videoBufferSize = 0xB800;
    o.packSize = 2324;
    void *mux = nullptr;
    uint32_t rejected = 0;
    ASSERT_EQ(0, z.MuxCreate(s, qvtest::UnixToWindowsPath(file).c_str(), &o, &mux, &rejected));
    for (uint32_t stream : {6u, 12u, 13u, 7u})
        ASSERT_EQ(0, z.StreamControl(s, stream, 2, 0)) << stream;
    Sleep(4000);  // the recording's length: nothing is polled
    EXPECT_TRUE(z.StopTogether(s, 7, 13));
    z.StreamControl(s, 6, 1, 0);
    z.StreamControl(s, 12, 1, 0);
    EXPECT_EQ(0, z.MuxDestroy(mux));
    z.Stop(s, 0);
    z.CloseSession(s, 0);
    z.Detach();

    // The pictures' time stamps in display order, in frames.
    const std::string out = qvtest::RunHostCommand("/usr/bin/ffprobe -v error -select_streams v -show_entries frame=pts -of csv=p=0 " + file).Text();
    std::vector<int64_t> pts;
    for (size_t at = 0; at < out.size();) {
        size_t end = out.find('\n', at);
        if (end == std::string::npos)
            end = out.size();
        const std::string line = out.substr(at, end - at);
        if (!line.empty() && line != "N/A")
            pts.push_back(std::atoll(line.c_str()));
        at = end + 1;
    }
    ASSERT_GT(pts.size(), 600u) << out.substr(0, 400);
    std::sort(pts.begin(), pts.end());
    // Pictures skipped by each correction. A correction inside a group of pictures moves the
    // anchor picture and the B pictures around it by the same amount at different points of
    // the display order: skips a few pictures apart are one correction.
    std::vector<int64_t> jumps;
    size_t last = 0;
    for (size_t i = 1; i < pts.size(); ++i) {
        const int64_t step = pts[i] - pts[i - 1];
        EXPECT_EQ(0, step % 3003) << "at picture " << i;
        if (step == 3003)
            continue;
        if (jumps.empty() || i - last > 4)
            jumps.push_back(0);
        jumps.back() += step / 3003 - 1;
        last = i;
    }
    int64_t total = 0;
    for (int64_t g : jumps) {
        EXPECT_GT(g, 9) << "a correction passes the limit";
        EXPECT_LT(g, 13) << "and takes the lead as it is";
        total += g;
    }
    EXPECT_GE(jumps.size(), 2u);
    // What the audio gained, less what is left below the limit (plus the audio's start lead).
    const double gained = 0.05 * double(pts.size());
    EXPECT_GE(double(total), gained - 10) << jumps.size() << " corrections over " << pts.size() << " pictures";
    EXPECT_LE(double(total), gained + 12) << jumps.size() << " corrections over " << pts.size() << " pictures";
}
