// Native tests of the MPEG audio decoder core against ffmpeg's decoder, on streams made by
// ffmpeg, twolame, LAME and the suite's own encoder core, and on low-sampling-frequency layer III
// frames with intensity stereo written by the test.
#include "MpegAudioEncode.h"
#include "Solvane.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include "TestKit.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

const WendalApi kEncoder = {
    MpegAudioEncodeInit,    MpegAudioEncodeTerm,  MpegAudioEncodeGetFatalError,
    MpegAudioEncodeSetInfo, MpegAudioEncodeReset, MpegAudioEncodeSetCategoryCode,
    MpegAudioEncode,        MpegAudioEncodeFlush};

bool WriteWav(const std::string &path, const std::vector<int16_t> &pcm, int rate)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return false;
    uint32_t data = uint32_t(pcm.size() * 2);
    auto u32 = [&](uint32_t v) { fwrite(&v, 4, 1, f); };
    auto u16 = [&](uint16_t v) { fwrite(&v, 2, 1, f); };
    fwrite("RIFF", 1, 4, f);
    u32(36 + data);
    fwrite("WAVEfmt ", 1, 8, f);
    u32(16);
    u16(1);
    u16(2);
    u32(uint32_t(rate));
    u32(uint32_t(rate * 4));
    u16(4);
    u16(16);
    fwrite("data", 1, 4, f);
    u32(data);
    fwrite(pcm.data(), 2, pcm.size(), f);
    fclose(f);
    return true;
}

struct DecodeRun {
    std::vector<int16_t> pcm;  // interleaved stereo
    int errors = 0;
    int rate = 0;
};

// Feeds the stream as the audio decoder filter does: a 4096-byte staging buffer refilled
// from input pieces of the given size, one decode call per round, output buffers of four
// frames of PCM.
DecodeRun DecodeStream(const std::vector<uint8_t> &data, size_t piece, bool held = false)
{
    DecodeRun run;
    SolvaneDecoder *dec = SolvaneCreate();
    EXPECT_NE(nullptr, dec);
    uint8_t stage[4096];
    size_t staged = 0;
    std::vector<uint8_t> out(4 * 4608);
    size_t pos = 0;
    int idle = 0;
    while (idle < 2) {
        size_t take = std::min(std::min(sizeof stage - staged, piece), data.size() - pos);
        if (take) memcpy(stage + staged, data.data() + pos, take);
        staged += take;
        pos += take;
        const uint8_t *rd = stage;
        uint8_t *wr = out.data();
        int32_t status = 0, detail = 0;
        int32_t r = (held ? SolvaneDecodeHeld : SolvaneDecode)(
            dec, &rd, stage + staged, &status, &wr, out.data() + out.size(), &detail);
        if (r == 0 && status != 0) ++run.errors;
        if (detail) run.rate = detail;
        EXPECT_TRUE(rd >= stage && rd <= stage + staged);
        EXPECT_TRUE(wr >= out.data() && wr <= out.data() + out.size());
        size_t n = size_t(wr - out.data()) / 2;
        run.pcm.insert(run.pcm.end(), reinterpret_cast<int16_t *>(out.data()),
                       reinterpret_cast<int16_t *>(out.data()) + n);
        size_t used = size_t(rd - stage);
        memmove(stage, rd, staged - used);
        staged -= used;
        if (pos == data.size() && used == 0 && n == 0) ++idle;
    }
    SolvaneDestroy(dec);
    return run;
}

struct Compare {
    int maxDiff = 0;
    double meanDiff = 0;
    size_t compared = 0;
};

// Ours (stereo) against ffmpeg's decode with its own channel count, sample by sample.
Compare CompareWith(const std::vector<int16_t> &ours, const std::vector<int16_t> &ref, int refCh)
{
    Compare c;
    size_t frames = std::min(ours.size() / 2, ref.size() / size_t(refCh));
    double sum = 0;
    for (size_t i = 0; i < frames; ++i)
        for (int ch = 0; ch < 2; ++ch) {
            int a = ours[2 * i + ch];
            int b = ref[i * refCh + (refCh == 1 ? 0 : ch)];
            int d = abs(a - b);
            c.maxDiff = std::max(c.maxDiff, d);
            sum += d;
        }
    c.compared = frames;
    c.meanDiff = frames ? sum / (2.0 * frames) : 0;
    return c;
}

struct Case {
    const char *name;
    std::string make;  // shell command making the file from in.wav (and maybe in_mono.wav)
    const char *file;
    const char *ffDecoder;
    int channels;
};

class Fixtures : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = qvtest::OutputDir();
        std::vector<int16_t> pcm = MakeSignal(Signal::Music, 44100, 44100 * 3);
        ASSERT_TRUE(WriteWav(dir_ + "/in.wav", pcm, 44100));
        std::vector<int16_t> pcm48 = MakeSignal(Signal::Sweep, 48000, 48000 * 2);
        ASSERT_TRUE(WriteWav(dir_ + "/in48.wav", pcm48, 48000));
        std::vector<int16_t> pcm32 = MakeSignal(Signal::Noise, 32000, 32000 * 2);
        ASSERT_TRUE(WriteWav(dir_ + "/in32.wav", pcm32, 32000));
    }
    static std::string dir_;
};
std::string Fixtures::dir_;

// Maximum per-sample difference to ffmpeg's float decoders: both decoders synthesise in
// single precision, they differ in rounding only (measured: at most 1 LSB).
const int kMaxDiff = 2;

TEST_F(Fixtures, MatchesFfmpegOnOtherEncoders)
{
    const std::string d = dir_;
    const Case cases[] = {
        {"ffmpeg layer II 192k stereo",
         "ffmpeg -nostdin -v error -y -i in.wav -c:a mp2 -b:a 192k l2_ff.mp2", "l2_ff.mp2",
         "mp2float", 2},
        {"ffmpeg layer II 64k mono 48k",
         "ffmpeg -nostdin -v error -y -i in48.wav -ac 1 -c:a mp2 -b:a 64k l2_mono.mp2",
         "l2_mono.mp2", "mp2float", 1},
        {"ffmpeg layer II 32k 96k",
         "ffmpeg -nostdin -v error -y -i in32.wav -c:a mp2 -b:a 96k l2_32.mp2", "l2_32.mp2",
         "mp2float", 2},
        {"ffmpeg layer II 24 kHz (MPEG-2)",
         "ffmpeg -nostdin -v error -y -i in48.wav -ar 24000 -c:a mp2 -b:a 64k l2_lsf.mp2",
         "l2_lsf.mp2", "mp2float", 2},
        {"twolame joint stereo 128k", "twolame --quiet -m j -b 128 in.wav l2_tl.mp2", "l2_tl.mp2",
         "mp2float", 2},
        {"twolame 384k with CRC", "twolame --quiet --protect -b 384 in48.wav l2_tl384.mp2",
         "l2_tl384.mp2", "mp2float", 2},
        {"lame joint stereo 128k", "lame --quiet -t -m j -b 128 in.wav l3_lame.mp3", "l3_lame.mp3",
         "mp3float", 2},
        {"lame VBR", "lame --quiet -t -V 2 in.wav l3_vbr.mp3", "l3_vbr.mp3", "mp3float", 2},
        {"lame stereo 320k 48k", "lame --quiet -t -m s -b 320 in48.wav l3_320.mp3", "l3_320.mp3",
         "mp3float", 2},
        {"lame mono 64k 32k", "lame --quiet -t -m m -b 64 in32.wav l3_mono.mp3", "l3_mono.mp3",
         "mp3float", 1},
        {"lame short blocks", "lame --quiet -t -b 96 --short in32.wav l3_short.mp3", "l3_short.mp3",
         "mp3float", 2},
        {"lame joint stereo 64k", "lame --quiet -t -m j -b 64 --resample 44.1 in.wav l3_low.mp3",
         "l3_low.mp3", "mp3float", 2},
        {"lame 22.05 kHz joint stereo 48k (MPEG-2)",
         "lame --quiet -t -m j -b 48 --resample 22.05 in.wav l3_22.mp3", "l3_22.mp3", "mp3float",
         2},
        // ffmpeg's decoder puts the 24 kHz long band bound at line 330 where the standard (and
        // LAME) have 332: this case is checked against LAME's decoder instead.
        {"lame 24 kHz stereo 96k (MPEG-2)",
         "lame --quiet -t -m s -b 96 --resample 24 in48.wav l3_24.mp3", "l3_24.mp3", "lame", 2},
        {"lame 16 kHz mono 40k (MPEG-2)",
         "lame --quiet -t -m m -b 40 --resample 16 in.wav l3_16.mp3", "l3_16.mp3", "mp3float", 1},
        {"lame 22.05 kHz short blocks (MPEG-2)",
         "lame --quiet -t -b 64 --short --resample 22.05 in32.wav l3_22s.mp3", "l3_22s.mp3",
         "mp3float", 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string out, err;
        ASSERT_EQ(0, RunCommand("cd '" + d + "' && " + c.make, out, err)) << err;
        std::vector<uint8_t> data = qvtest::ReadFileBytes(d + "/" + c.file);
        ASSERT_GT(data.size(), 1000u);
        std::vector<int16_t> ref;
        DecodeRun ours = DecodeStream(data, 1500);
        if (std::string(c.ffDecoder) == "lame") {
            // LAME's decoder leaves out the 529 samples of decoder delay; it writes raw PCM.
            ASSERT_EQ(0, RunCommand("cd '" + d + "' && lame --quiet --decode -t " + c.file + " " +
                                        c.file + ".raw",
                                    out, err))
                << err;
            std::vector<uint8_t> raw = qvtest::ReadFileBytes(d + "/" + c.file + ".raw");
            ref.resize(raw.size() / 2);
            memcpy(ref.data(), raw.data(), ref.size() * 2);
            ASSERT_GT(ours.pcm.size(), size_t(529 * 2));
            ours.pcm.erase(ours.pcm.begin(), ours.pcm.begin() + 529 * 2);
            ours.pcm.resize(std::min(ours.pcm.size(), ref.size()));
        } else {
            ASSERT_TRUE(
                Decode(d + "/" + c.file, c.channels, ref, err, "-c:a " + std::string(c.ffDecoder)))
                << err;
        }
        EXPECT_EQ(0, ours.errors);
        EXPECT_EQ(ref.size() / c.channels, ours.pcm.size() / 2);
        Compare cmp = CompareWith(ours.pcm, ref, c.channels);
        EXPECT_GT(cmp.compared, 40000u);
        EXPECT_LE(cmp.maxDiff, kMaxDiff) << "mean " << cmp.meanDiff;
        printf("%-34s max %d mean %.4f over %zu frames\n", c.name, cmp.maxDiff, cmp.meanDiff,
               cmp.compared);
    }
}

// The suite's own encoder core makes all three layers; its streams go through ffmpeg and
// through this decoder.
TEST_F(Fixtures, MatchesFfmpegOnOwnEncoder)
{
    struct Own {
        int layer, rate, kbps, mode, protection;
        const char *ffDecoder;
    };
    const Own cases[] = {
        {1, 44100, 384, 0, 0, "mp1float"}, {1, 48000, 192, 3, 1, "mp1float"},
        {1, 32000, 256, 1, 0, "mp1float"}, {2, 44100, 256, 1, 1, "mp2float"},
        {2, 48000, 96, 3, 0, "mp2float"},  {2, 22050, 64, 0, 0, "mp2float"},
        {3, 44100, 128, 0, 0, "mp3float"}, {3, 48000, 256, 2, 1, "mp3float"},
        {3, 32000, 64, 3, 0, "mp3float"},
    };
    for (const Own &c : cases) {
        std::string name = "layer " + std::to_string(c.layer) + " " + std::to_string(c.rate) +
                           " Hz " + std::to_string(c.kbps) + "k mode " + std::to_string(c.mode);
        SCOPED_TRACE(name);
        MpegAudioEncodeInfo info;
        memset(&info, 0, sizeof info);
        ASSERT_EQ(1, MpegAudioEncodeSetInfo(&info, c.layer, c.rate, c.kbps));
        info.mode = c.mode;
        info.protection = c.protection;
        std::vector<int16_t> pcm = MakeSignal(Signal::Music, c.rate, c.rate * 2);
        std::vector<uint8_t> data;
        std::string err;
        ASSERT_TRUE(EncodeStream(kEncoder, info, pcm, false, data, err)) << err;
        std::string path = dir_ + "/own_" + std::to_string(c.layer) + "_" + std::to_string(c.rate) +
                           "_" + std::to_string(c.mode) + ".mpa";
        ASSERT_TRUE(WriteFile(path, data));
        int channels = c.mode == 3 ? 1 : 2;
        std::vector<int16_t> ref;
        ASSERT_TRUE(Decode(path, channels, ref, err, std::string("-c:a ") + c.ffDecoder)) << err;
        DecodeRun ours = DecodeStream(data, 999);
        EXPECT_EQ(0, ours.errors);
        EXPECT_EQ(c.rate, ours.rate);
        EXPECT_EQ(ref.size() / channels, ours.pcm.size() / 2);
        Compare cmp = CompareWith(ours.pcm, ref, channels);
        EXPECT_GT(cmp.compared, size_t(c.rate));
        EXPECT_LE(cmp.maxDiff, kMaxDiff) << "mean " << cmp.meanDiff;
        printf("own %-30s max %d mean %.4f over %zu frames\n", name.c_str(), cmp.maxDiff,
               cmp.meanDiff, cmp.compared);
        // Piece sizes and the ordinal used change nothing.
        DecodeRun other = DecodeStream(data, 4096, true);
        EXPECT_EQ(ours.pcm, other.pcm);
    }
}

// Damaged streams: truncated at every few bytes, bytes overwritten, garbage between frames.
// Each run ends (the harness stops when nothing is consumed or written), stays inside its
// buffers (the harness checks the pointers, the sanitizers the rest) and still decodes the
// intact frames.
TEST_F(Fixtures, DamagedStreamsEndCleanly)
{
    std::string out, err;
    ASSERT_EQ(0, RunCommand("cd '" + dir_ +
                                "' && lame --quiet -t -b 128 in.wav dmg.mp3 && "
                                "ffmpeg -nostdin -v error -y -i in.wav -c:a mp2 -b:a 128k dmg.mp2",
                            out, err))
        << err;
    for (const char *file : {"dmg.mp3", "dmg.mp2"}) {
        SCOPED_TRACE(file);
        std::vector<uint8_t> data = qvtest::ReadFileBytes(dir_ + "/" + file);
        ASSERT_GT(data.size(), 20000u);
        DecodeRun whole = DecodeStream(data, 4096);
        // Truncated: the output is a prefix of the whole decode, whole frames only.
        for (size_t cut : {size_t(3), size_t(417), size_t(5000), data.size() / 2 + 7}) {
            std::vector<uint8_t> part(data.begin(), data.begin() + cut);
            DecodeRun r = DecodeStream(part, 4096);
            ASSERT_LE(r.pcm.size(), whole.pcm.size());
            EXPECT_TRUE(std::equal(r.pcm.begin(), r.pcm.end(), whole.pcm.begin())) << cut;
        }
        // Overwritten bytes and inserted garbage.
        std::vector<uint8_t> bad = data;
        uint32_t seed = 12345;
        for (size_t i = 0; i < bad.size(); i += 701) {
            seed = seed * 1103515245u + 12345u;
            bad[i] = uint8_t(seed >> 16);
        }
        bad.insert(bad.begin() + 3000, 500, 0xFF);
        DecodeRun r = DecodeStream(bad, 777);
        EXPECT_GT(r.pcm.size(), whole.pcm.size() / 2);
        EXPECT_LE(r.pcm.size(), whole.pcm.size() + 2 * 1152 * 4);
    }
}

// Intensity stereo of the low sampling frequencies. No encoder at hand makes it (LAME has no
// intensity stereo), so layer III frames at 22.05 kHz are written here: spectra of +-1 values in
// count1 quadruples (table B: the inverted four bits, then the signs), the left channel up to
// band 18, the right one up to a random band, above which the left carries both channels at the
// right channel's intensity positions; intensity stereo alone and with middle/side, both
// intensity scales, and the right channel's scale factors in both slen layouts whose bands all
// have bits. Positions stay below a band's largest value (which marks a band without
// intensity stereo: ffmpeg's decoder ignores that mark).
struct LsfIntensityWriter {
    std::vector<uint8_t> bytes;
    size_t bit = 0;
    uint32_t seed = 777;
    int Random(int n)
    {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 16) % uint32_t(n));
    }
    void Put(uint32_t v, int n)
    {
        for (int i = n - 1; i >= 0; --i, ++bit) {
            if (bit / 8 >= bytes.size()) bytes.push_back(0);
            bytes[bit / 8] |= uint8_t(((v >> i) & 1) << (7 - bit % 8));
        }
    }
    struct Channel {
        int sfCompress;
        int slen[4];
        int counts[4];
        std::vector<int> sf;       // per band
        std::vector<int> values;   // -1, 0, 1 per line, a multiple of 4 lines
    };
    // Scale factors (part 2) and quadruples (part 3) of a channel into main.
    static void Main(LsfIntensityWriter &m, const Channel &c)
    {
        size_t n = 0;
        for (int part = 0; part < 4; ++part)
            for (int k = 0; k < c.counts[part]; ++k) m.Put(uint32_t(c.sf[n++]), c.slen[part]);
        for (size_t i = 0; i < c.values.size(); i += 4) {
            uint32_t q = 0;
            for (int k = 0; k < 4; ++k) q = q << 1 | (c.values[i + size_t(k)] != 0);
            m.Put(15 - q, 4);
            for (int k = 0; k < 4; ++k)
                if (c.values[i + size_t(k)]) m.Put(c.values[i + size_t(k)] < 0, 1);
        }
    }
    void Frame(int index)
    {
        static const int kBands[23] = {0,   6,   12,  18,  24,  30,  36,  44,  54,  66,  80, 96,
                                       116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576};
        const int modeExt = index & 1 ? 3 : 1, scale = (index >> 1) & 1;
        const bool row4 = (index >> 2) & 1;
        Channel left{197, {2, 2, 1, 1}, {6, 5, 5, 5}, {}, {}};  // slen row 0
        // Right: row 3 slen 2, 2, 2 (compress 86) or row 4 slen 2, 3, 3, 0 (compress 227).
        Channel right = row4 ? Channel{227 << 1 | scale, {2, 3, 3, 0}, {6, 6, 6, 3}, {}, {}}
                             : Channel{86 << 1 | scale, {2, 2, 2, 0}, {7, 7, 7, 0}, {}, {}};
        for (Channel *c : {&left, &right}) {
            int band = 0;
            for (int part = 0; part < 4; ++part)
                for (int k = 0; k < c->counts[part]; ++k, ++band) {
                    int top = (1 << c->slen[part]) - 1;  // the largest value: not used
                    c->sf.push_back(top > 0 ? Random(top) : 0);
                }
        }
        int rightEnd = kBands[2 + Random(10)];
        for (int i = 0; i < kBands[18]; ++i) left.values.push_back(Random(3) - 1);
        for (int i = 0; i < rightEnd; ++i) right.values.push_back(Random(3) - 1);
        right.values.back() = 1;  // the right channel's last band ends where it was meant to
        LsfIntensityWriter main;
        Main(main, left);
        size_t leftBits = main.bit;
        Main(main, right);
        size_t rightBits = main.bit - leftBits;
        // Header: MPEG-2 layer III, no CRC, 160 kbit/s, 22.05 kHz, joint stereo.
        bit = bytes.size() * 8;
        size_t start = bytes.size();
        Put(0xFFF3, 16);
        Put(0xE << 4 | 0 << 2 | 0 << 1 | 0, 8);
        Put(1 << 6 | modeExt << 4, 8);
        // Side information.
        Put(0, 8);  // main_data_begin
        Put(0, 2);  // private bits
        for (const Channel *c : {&left, &right}) {
            Put(uint32_t(c == &left ? leftBits : rightBits), 12);
            Put(0, 9);     // big_values
            Put(190, 8);   // global_gain
            Put(uint32_t(c->sfCompress), 9);
            Put(0, 1);     // window switching
            Put(0, 15);    // table_select
            Put(0, 7);     // region counts
            Put(0, 1);     // scalefac_scale
            Put(1, 1);     // count1 table B
        }
        EXPECT_LE(main.bytes.size(), 522u - 21u);
        bytes.insert(bytes.end(), main.bytes.begin(), main.bytes.end());
        bytes.resize(start + 522, 0);  // 72 x 160000 / 22050 bytes
        bit = bytes.size() * 8;
    }
};

TEST(LowSamplingFrequencies, IntensityStereoMatchesFfmpeg)
{
    const std::string d = qvtest::OutputDir();
    LsfIntensityWriter w;
    for (int i = 0; i < 40; ++i) w.Frame(i);
    std::string path = d + "/lsf_intensity.mp3";
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    fwrite(w.bytes.data(), 1, w.bytes.size(), f);
    fclose(f);
    DecodeRun ours = DecodeStream(w.bytes, 1000);
    EXPECT_EQ(0, ours.errors);
    std::vector<int16_t> ref;
    std::string err;
    ASSERT_TRUE(Decode(path, 2, ref, err, "-c:a mp3float")) << err;
    EXPECT_EQ(40u * 576u, ours.pcm.size() / 2);
    EXPECT_EQ(ref.size(), ours.pcm.size());
    Compare cmp = CompareWith(ours.pcm, ref, 2);
    EXPECT_LE(cmp.maxDiff, kMaxDiff) << "mean " << cmp.meanDiff;
    // The right channel is mostly the left one's intensity copy: it is not silent above its
    // own coded lines.
    double right = 0;
    for (size_t i = 1; i < ours.pcm.size(); i += 2) right += abs(ours.pcm[i]);
    EXPECT_GT(right / double(ours.pcm.size() / 2), 20.0);
    printf("LSF intensity stereo: max %d mean %.4f over %zu frames\n", cmp.maxDiff, cmp.meanDiff,
           cmp.compared);
}

TEST(Interface, RefusesBadArguments)
{
    SolvaneDecoder *dec = SolvaneCreate();
    ASSERT_NE(nullptr, dec);
    uint8_t in[8] = {0xFF, 0xFD, 0x90, 0x00}, out[16];
    const uint8_t *rd = in;
    uint8_t *wr = out;
    int32_t status = 0, detail = 0;
    rd = in + 4;
    EXPECT_EQ(0, SolvaneDecode(dec, &rd, in + 2, &status, &wr, out + 16, &detail));
    EXPECT_EQ(SOLVANE_ERR_ARGUMENT, status);
    rd = in;
    status = 0;
    EXPECT_EQ(0, SolvaneDecode(nullptr, &rd, in + 8, &status, &wr, out + 16, &detail));
    EXPECT_EQ(SOLVANE_ERR_ARGUMENT, status);
    // A frame start with too little output room: nothing consumed, no error.
    status = 0;
    EXPECT_EQ(0, SolvaneDecode(dec, &rd, in + 4, &status, &wr, out + 16, &detail));
    EXPECT_EQ(0, status);
    EXPECT_EQ(in, rd);
    EXPECT_EQ(out, wr);
    SolvaneReset(dec);
    SolvaneDestroy(dec);
    SolvaneReset(nullptr);
    SolvaneDestroy(nullptr);
}

}  // namespace
