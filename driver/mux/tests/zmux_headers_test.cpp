/*
 * Google tests that hand small byte arrays to the MPEG header parsers and time-stamp functions and
 * compare the decoded fields with known values. Video headers are assembled bit by bit, the audio
 * and system headers are literal bytes, and the last test reads the starts of real streams and of
 * a program stream that ffmpeg makes on the spot. The parsers return 0 on success and 35 when they
 * refuse the bytes, so output fields count only after a 0. Each test builds its own input and
 * shares no state with the others.
 */
#include "MpegConstants.h"
#include "MpegHeaders.h"
#include "MuxTestUtil.h"
#include <gtest/gtest.h>
#include <cstring>
#include <vector>

namespace {

// Most significant bit first, for hand-made headers.
struct BitWriter {
    std::vector<uint8_t> bytes;
    // Bits written so far. A byte is added whenever this is a multiple of 8, so `bytes.back()` in
    // Put is the byte being filled.
    int bits = 0;
    // Appends the low `n` bits of `v`. `n` may be at most 32, because `v` is shifted by up to n -
    // 1. Put(0x1B3, 32) gives the bytes 00 00 01 B3.
    void Put(uint32_t v, int n)
    {
        for (int i = n - 1; i >= 0; --i) {
            if (bits % 8 == 0)
                bytes.push_back(0);
            bytes.back() |= uint8_t(((v >> i) & 1) << (7 - bits % 8));
            ++bits;
        }
    }
};

// Without the extension this is 32+12+12+4+4+18+1+10+3 = 96 bits, or 12 bytes. The extension adds
// 32+4+8+44 = 88 bits, so the result is 23 bytes.
std::vector<uint8_t> SequenceHeader(uint32_t w, uint32_t h, uint32_t aspect, uint32_t rateCode, bool extension)
{
    BitWriter b;
    b.Put(0x1B3, 32);
    b.Put(w, 12);
    b.Put(h, 12);
    b.Put(aspect, 4);
    b.Put(rateCode, 4);
    // The bit rate counts units of 400 bit/s: 3750 is 1.5 Mbit/s. The single 1 after it is the
    // marker bit.
    b.Put(3750, 18);
    b.Put(1, 1);
    b.Put(112, 10);
    b.Put(0, 3);  // constrained parameters, no matrices: ends on a byte boundary
    if (extension) {
        b.Put(0x1B5, 32);
        b.Put(1, 4);     // sequence extension
        b.Put(0x48, 8);  // main profile, main level
        // The other 44 bits of the extension are zero. They take two calls because Put handles at
        // most 32 bits.
        b.Put(0, 32);
        b.Put(0, 12);
    }
    return b.bytes;
}

std::string Head(const std::string &path, size_t n)
{
    std::string s = qvtest::ReadFileText(path);
    return s.substr(0, n);
}

}  // namespace

TEST(MpegHeaders, TimeStampReaderAndBitReaderBounds)
{
    const uint8_t ts[5] = {0x31, 0x00, 0x05, 0xBF, 0x21};  // '0011', value 90000 + ...
    uint64_t v = uint64_t(mpeg::ReadTimeStamp(ts));
    // The sum is (2 << 15) + (0xBF << 7) + 0x10 = 65536 + 24448 + 16 = 90000, one second at 90
    // kHz.
    EXPECT_EQ(v, (uint64_t(0) << 30) | (0x00u << 22) | (0x02u << 15) | (0xBFu << 7) | (0x21u >> 1));
    // Written fields: prefix, value modulo 2^33 and every marker bit, read back.
    const struct {
        // 2^33 - 1 is the largest value that survives. 2^33 itself needs a 34th bit and reads back
        // as 0. The last entry alternates ones and zeros, so a part shifted by one bit shows.
        uint64_t in, out;
    } stamps[] = {{0, 0}, {1, 1}, {90000, 90000}, {(1ull << 33) - 1, (1ull << 33) - 1}, {1ull << 33, 0},
                  {0x155555555ull, 0x155555555ull}};
    for (const auto &c : stamps) {
        uint8_t f[5];
        mpeg::WriteTimeStamp(f, mpeg::kPtsBeforeDtsPrefix, c.in);
        EXPECT_EQ(f[0] >> 4, 3) << c.in;
        EXPECT_EQ(f[0] & 1, 1) << c.in;
        EXPECT_EQ(f[2] & 1, 1) << c.in;
        EXPECT_EQ(f[4] & 1, 1) << c.in;
        EXPECT_EQ(uint64_t(mpeg::ReadTimeStamp(f)), c.out) << c.in;
        uint8_t scr[6];
        // 299 is the largest extension, since 300 ticks of 27 MHz make one tick of 90 kHz.
        mpeg::WriteMpeg2Scr(scr, c.in, 299);
        EXPECT_EQ(scr[0] >> 6, 1) << c.in;
        EXPECT_EQ(scr[0] & 4, 4) << c.in;
        EXPECT_EQ(scr[2] & 4, 4) << c.in;
        EXPECT_EQ(scr[4] & 4, 4) << c.in;
        EXPECT_EQ(scr[5] & 1, 1) << c.in;
        EXPECT_EQ(uint64_t(mpeg::ReadMpeg2ScrBase(scr)), c.out) << c.in;
        EXPECT_EQ(mpeg::ReadMpeg2ScrExtension(scr), 299u) << c.in;
    }
    const uint8_t data[2] = {0xAB, 0xCD};
    MpegBitReader r(data, 2);
    uint32_t x = 0xDEAD;
    EXPECT_EQ(r.Read(12, &x), 12u);
    EXPECT_EQ(x, 0xABCu);
    // A read that asks for more than is left returns 0 and consumes nothing: the next read still
    // gets the final 4 bits, 0xD.
    EXPECT_EQ(r.Read(8, &x), 0u) << "only 4 bits are left";
    EXPECT_EQ(r.Read(4, &x), 4u);
    EXPECT_EQ(x, 0xDu);
    MpegBitReader s(data, 2);
    EXPECT_EQ(s.FindStartCode(0x1B3, 32), 0u);
}

TEST(MpegHeaders, AudioHeaderCases)
{
    struct Case {
        std::vector<uint8_t> bytes;
        // In the third case the header starts at the second nibble: FFF, then C (MPEG-1, layer II,
        // protection bit 0, so crc is 1), A (index 10, 192 kbit/s) and 4 (48 kHz).
        uint32_t result, layer, rate, sampleRate, crc;
    } cases[] = {
        {{0xFF, 0xFB, 0x90, 0x00}, 0, 3, 128000, 44100, 0},              // layer III index 9
        {{0xFF, 0xF5, 0x80, 0x00}, 0, 2, 64000, 22050, 0},               // ID 0 layer II index 8
        {{0x0F, 0xFF, 0xCA, 0x40, 0x00}, 0, 2, 192000, 48000, 1},        // sync on a nibble boundary
        {{0x12, 0xFF, 0xFE, 0xE0, 0x00}, 0, 1, 448000, 44100, 1},        // layer I 448k, after junk
        {{0xFF, 0xF9, 0x80, 0x00}, 35, 0, 0, 0, 0},                      // layer code 0
        {{0xFF, 0xFD, 0xF0, 0x00}, 35, 0, 0, 0, 0},                      // bit rate index 15
        {{0xFF, 0xFD, 0x8C, 0x00}, 35, 0, 0, 0, 0},                      // sampling index 3
        {{0xFF, 0xFD, 0x80, 0x02}, 35, 0, 0, 0, 0},                      // emphasis 2
        {{0xFF, 0xFD, 0x80}, 35, 0, 0, 0, 0},                            // fewer than 20 bits left
        {{0x00, 0x11, 0x22, 0x33}, 35, 0, 0, 0, 0},                      // no sync
    };
    for (const Case &c : cases) {
        uint32_t pair[2] = {7, 7};
        AudioHeaderInfo info;
        // The 0xEE fill, like the sevens in `pair`, makes a field that the parser leaves alone
        // differ from the expected value.
        std::memset(&info, 0xEE, sizeof info);
        const uint32_t r = ParseAudioHeader(c.bytes.data(), uint32_t(c.bytes.size()), pair, &info);
        EXPECT_EQ(r, c.result) << "case " << &c - cases;
        if (r == 0) {
            EXPECT_EQ(info.always255, 255u);
            EXPECT_EQ(info.layer, c.layer) << "case " << &c - cases;
            EXPECT_EQ(info.bitRate, c.rate) << "case " << &c - cases;
            EXPECT_EQ(info.crc, c.crc) << "case " << &c - cases;
            EXPECT_EQ(pair[0], 1u);
            EXPECT_EQ(pair[1], c.sampleRate) << "case " << &c - cases;
        }
    }
}

TEST(MpegHeaders, VideoHeaderCases)
{
    struct Case {
        std::vector<uint8_t> bytes;
        // Flag 2 goes with the extension and version 2, flag 4 with a recognised picture size. A
        // sizeClass of 99 means the parser left the field untouched, as for 704x480 and 640x480.
        uint32_t flags, version, standard, sizeClass, aspect;
    } cases[] = {
        {SequenceHeader(720, 576, 2, 3, true), 0x8D1 | 2 | 4, 2, 3, 0, 32},
        {SequenceHeader(704, 480, 3, 4, true), 0x8D1 | 2, 2, 1, 99, 48},
        {SequenceHeader(352, 240, 12, 4, false), 0x8D1 | 4, 1, 1, 1, 32},
        {SequenceHeader(352, 576, 8, 3, false), 0x8D1 | 4, 1, 3, 2, 32},
        {SequenceHeader(352, 288, 6, 3, false), 0x8D1 | 4, 1, 3, 1, 48},
        {SequenceHeader(640, 480, 1, 8, false), 0x8D1, 1, 0, 99, 1},
    };
    for (const Case &c : cases) {
        uint32_t pair[2] = {7, 7};
        VideoHeaderInfo info;
        std::memset(&info, 0, sizeof info);
        // Zero is a real class (720x576), so the field needs another starting value to show that
        // nothing was written.
        info.sizeClass = 99;
        ASSERT_EQ(ParseVideoHeader(c.bytes.data(), uint32_t(c.bytes.size()), pair, &info), 0u);
        EXPECT_EQ(info.flags, c.flags) << "case " << &c - cases;
        EXPECT_EQ(info.mpegVersion, c.version) << "case " << &c - cases;
        EXPECT_EQ(pair[1], c.standard) << "case " << &c - cases;
        EXPECT_EQ(info.sizeClass, c.sizeClass) << "case " << &c - cases;
        EXPECT_EQ(info.aspect, c.aspect) << "case " << &c - cases;
        EXPECT_EQ(info.bitRateValue, 3750u);
        EXPECT_EQ(info.vbvSizeValue, 112u);
        if (c.version == 2) {
            EXPECT_EQ(info.profileLevel, 0x48u);
        }
    }
    // Cut before the extension: reported as MPEG-1; cut inside the header: invalid.
    std::vector<uint8_t> h = SequenceHeader(720, 576, 2, 3, true);
    uint32_t pair[2];
    VideoHeaderInfo info{};
    // 12 bytes hold exactly the sequence header. 10 bytes are 80 bits and end two bits short of
    // the full 18-bit rate field.
    EXPECT_EQ(ParseVideoHeader(h.data(), 12, pair, &info), 0u);
    EXPECT_EQ(info.mpegVersion, 1u);
    EXPECT_EQ(ParseVideoHeader(h.data(), 10, pair, &info), 35u);
}

TEST(MpegHeaders, SystemHeaderCases)
{
    // The rate is the 22 bits between the markers of 80 07 D1: 0x7D1 >> 1 = 1000. Length 6 leaves
    // no room for stream entries, hence the count of 0.
    const uint8_t six[] = {0, 0, 1, 0xBB, 0, 6, 0x80, 0x07, 0xD1, 0x04, 0xE1, 0xFF};
    uint32_t rate = 0, flags = 0;
    uint16_t ab = 9, vb = 9, count = 9;
    ASSERT_EQ(ParseSystemHeader(six, sizeof six, &rate, &flags, &ab, &vb, &count), 0u);
    EXPECT_EQ(rate, 1000u);
    EXPECT_EQ(flags, 0xC0u | 0x100u);
    EXPECT_EQ(ab, 1u);
    EXPECT_EQ(vb, 1u);
    EXPECT_EQ(count, 0u);
    uint8_t bad[sizeof six];
    std::memcpy(bad, six, sizeof six);
    bad[11] = 0x80;  // reserved bits not all ones
    EXPECT_EQ(ParseSystemHeader(bad, sizeof bad, &rate, &flags, &ab, &vb, &count), 35u);
    EXPECT_EQ(ParseSystemHeader(six, 10, &rate, &flags, &ab, &vb, &count), 35u);
}

// Headers cut from ffmpeg-made files, checked against the settings they were made with.
TEST(MpegHeaders, HeadersOfFfmpegFiles)
{
    const std::string a = Head(Media("a48.mp2"), 64), a44 = Head(Media("a44.mp2"), 64);
    ASSERT_FALSE(a.empty());
    uint32_t pair[2] = {0, 0};
    AudioHeaderInfo ai{};
    ASSERT_EQ(ParseAudioHeader(a.data(), uint32_t(a.size()), pair, &ai), 0u);
    EXPECT_EQ(ai.layer, 2u);
    EXPECT_EQ(ai.bitRate, 192000u);
    EXPECT_EQ(pair[1], 48000u);
    ASSERT_EQ(ParseAudioHeader(a44.data(), uint32_t(a44.size()), pair, &ai), 0u);
    EXPECT_EQ(ai.bitRate, 224000u);
    EXPECT_EQ(pair[1], 44100u);

    const std::string v2 = Head(Media("v2_25.m2v"), 256), v1 = Head(Media("v1_25.m1v"), 256);
    VideoHeaderInfo vi{};
    ASSERT_EQ(ParseVideoHeader(v2.data(), uint32_t(v2.size()), pair, &vi), 0u);
    EXPECT_EQ(vi.mpegVersion, 2u);
    EXPECT_EQ(vi.width, 352);
    EXPECT_EQ(vi.height, 288);
    EXPECT_EQ(pair[1], 3u);
    EXPECT_EQ(vi.sizeClass, 1u);
    // The same 400 bit/s units as in the header: 1500000 / 400 = 3750.
    EXPECT_EQ(vi.bitRateValue, 1500000u / 400);
    ASSERT_EQ(ParseVideoHeader(v1.data(), uint32_t(v1.size()), pair, &vi), 0u);
    EXPECT_EQ(vi.mpegVersion, 1u);
    EXPECT_EQ(vi.bitRateValue, 1150000u / 400);

    // A system header from ffmpeg's program-stream muxer.
    const std::string dir = qvtest::FreshDirWindows("headers");
    bool ok;
    // ffmpeg gets Unix paths while the test opens the result under its native path. A run that
    // leaves no output is caught by the size check below.
    qvtest::RunHostText("ffmpeg -nostdin -v error -y -i " + qvtest::ShellQuote(qvtest::WindowsToUnixPath(Media("v2_25.m2v"))) + " -i " +
                qvtest::ShellQuote(qvtest::WindowsToUnixPath(Media("a48.mp2"))) + " -c copy -f vob " + qvtest::ShellQuote(qvtest::WindowsToUnixPath(dir) + "ff.vob"),
            &ok);
    const std::string ps = Head(dir + "ff.vob", 4096);
    ASSERT_GT(ps.size(), 100u);
    uint32_t rate = 0, flags = 0;
    uint16_t ab = 0, vb = 0, count = 0;
    ASSERT_EQ(ParseSystemHeader(ps.data(), uint32_t(ps.size()), &rate, &flags, &ab, &vb, &count), 0u);
    EXPECT_EQ(ab, 1u);
    EXPECT_EQ(vb, 1u);
    EXPECT_GE(count, 2u);
    // The rate must exceed what the video needs alone, 3750 units of 400 bit/s.
    EXPECT_GT(rate, 1500000u / 400);
}
