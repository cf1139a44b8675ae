// Solvane.dll and Vimbrel.dll bound by ordinal (as the decoder filters bind them) decode the
// build-time fixtures as ffmpeg does.
#include <gtest/gtest.h>
#include "TestKit.h"
#include <windows.h>

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "Solvane.h"
#include "Vimbrel.h"

namespace {

// Loads each decoder DLL, finds its entry points by ordinal, decodes a small fixture and compares
// the result with stored reference output. The audio test passes a staging buffer, and the decoder
// moves a read and a write pointer through input and output. The video test feeds chunks of the
// stream and gets pictures through a callback, which has the DLL write the pixels and collects
// them in a VideoRun. Both comparisons allow small rounding differences.
std::vector<uint8_t> Fixture(const char *name)
{
    return qvtest::ReadFileBytes(
        qvtest::UnixToWindowsPath(std::string(QV_DECODER_FIXTURES) + "/" + name));
}

// MAKEINTRESOURCEA packs the number into the name argument. A missing ordinal gives null, which
// the tests assert against before the first call.
template <typename Fn> Fn Ordinal(HMODULE m, int n)
{
    return reinterpret_cast<Fn>(reinterpret_cast<void *>(GetProcAddress(m, MAKEINTRESOURCEA(n))));
}

TEST(SolvaneDll, DecodesByOrdinalAsFfmpeg)
{
    HMODULE m = LoadLibraryA(qvtest::BinaryPathWindows("Solvane.dll").c_str());
    ASSERT_NE(nullptr, m);
    auto create = Ordinal<decltype(&SolvaneCreate)>(m, SOLVANE_ORD_CREATE);
    auto destroy = Ordinal<decltype(&SolvaneDestroy)>(m, SOLVANE_ORD_DESTROY);
    auto reset = Ordinal<decltype(&SolvaneReset)>(m, SOLVANE_ORD_RESET);
    auto held = Ordinal<decltype(&SolvaneDecodeHeld)>(m, SOLVANE_ORD_DECODE_HELD);
    auto decode = Ordinal<decltype(&SolvaneDecode)>(m, SOLVANE_ORD_DECODE);
    ASSERT_TRUE(create && destroy && reset && held && decode);
    std::vector<uint8_t> mp2 = Fixture("small.mp2"), ref = Fixture("small.pcm");
    ASSERT_GT(mp2.size(), 10000u);
    ASSERT_GT(ref.size(), 100000u);
    SolvaneDecoder *dec = create();
    ASSERT_NE(nullptr, dec);
    reset(dec);
    uint8_t stage[4096];
    size_t staged = 0, pos = 0;
    std::vector<uint8_t> out(4 * 4608), pcm;
    // Each round tops up the stage, decodes and moves the unread bytes to the front, so a frame
    // cut by the end of the stage is completed in the next round.
    for (int round = 0;; ++round) {
        size_t take = std::min(sizeof stage - staged, mp2.size() - pos);
        memcpy(stage + staged, mp2.data() + pos, take);
        staged += take;
        pos += take;
        const uint8_t *rd = stage;
        uint8_t *wr = out.data();
        int32_t status = 0, detail = 0;
        // Round 1 alone goes through the other entry point, in mid-stream; its output joins the
        // same PCM and is compared with the rest.
        int32_t r = (round == 1 ? held : decode)(dec, &rd, stage + staged, &status, &wr,
                                                 out.data() + out.size(), &detail);
        ASSERT_TRUE(r != 0 || status == 0);
        pcm.insert(pcm.end(), out.data(), wr);
        size_t used = size_t(rd - stage);
        memmove(stage, rd, staged - used);
        staged -= used;
        // The end needs all three: nothing consumed, nothing produced, no file bytes left. It
        // comes before the rate check, so the last, empty call need not report one.
        if (used == 0 && wr == out.data() && pos == mp2.size()) break;
        EXPECT_EQ(48000, detail);
    }
    destroy(dec);
    FreeLibrary(m);
    ASSERT_EQ(ref.size(), pcm.size());
    int maxDiff = 0;
    for (size_t i = 0; i + 1 < pcm.size(); i += 2) {
        int a = int16_t(pcm[i] | (pcm[i + 1] << 8)), b = int16_t(ref[i] | (ref[i + 1] << 8));
        maxDiff = std::max(maxDiff, abs(a - b));
    }
    EXPECT_LE(maxDiff, 2);
}

// Shared by the test and OnPicture through the user pointer. The callback uses write and dec, so
// both must be set before the first picture arrives.
struct VideoRun {
    VimbrelDecoder *dec = nullptr;
    int32_t(VIMBRELAPI *write)(VimbrelDecoder *, const VimbrelWrite *) = nullptr;
    std::vector<std::vector<uint8_t>> yuy2;
    std::vector<int64_t> pts;
    int width = 0, height = 0;
};

int32_t VIMBRELAPI OnPicture(void *user, const VimbrelPicture *p, const VimbrelPlanes *q)
{
    VideoRun *v = static_cast<VideoRun *>(user);
    if (p->user != user) return -1;
    v->width = p->width;
    v->height = p->height;
    std::vector<uint8_t> buf(size_t(p->width) * 2 * p->height);
    // The request as the video decoder filter fills it from the two records.
    uint32_t req[12];
    // Filled as raw 32-bit words, the buffer address in a single one, so this works only in a
    // 32-bit build. A row takes two bytes a pixel: 352 pixels give 704.
    req[0] = 2;
    req[1] = uint32_t(uintptr_t(buf.data()));
    req[2] = uint32_t(p->width * 2);
    req[3] = 0;
    req[4] = reinterpret_cast<const uint32_t *>(p)[10];
    req[5] = reinterpret_cast<const uint32_t *>(q)[0];
    req[6] = reinterpret_cast<const uint32_t *>(p)[6];
    req[7] = reinterpret_cast<const uint32_t *>(q)[1];
    req[8] = reinterpret_cast<const uint32_t *>(q)[2];
    req[9] = reinterpret_cast<const uint32_t *>(p)[8];
    req[10] = uint32_t(p->width);
    req[11] = uint32_t(p->height);
    if (v->write(v->dec, reinterpret_cast<const VimbrelWrite *>(req)) != 1) return -1;
    v->yuy2.push_back(std::move(buf));
    v->pts.push_back(*reinterpret_cast<const int64_t *>(reinterpret_cast<const uint8_t *>(p) + 56));
    return 0;
}

TEST(VimbrelDll, DecodesByOrdinalAsFfmpeg)
{
    HMODULE m = LoadLibraryA(qvtest::BinaryPathWindows("Vimbrel.dll").c_str());
    ASSERT_NE(nullptr, m);
    auto create = Ordinal<decltype(&VimbrelCreateDecoder)>(m, 2);
    auto destroy = Ordinal<decltype(&VimbrelDestroy)>(m, 3);
    auto flushEnd = Ordinal<decltype(&VimbrelFlushEnd)>(m, 4);
    auto decode = Ordinal<decltype(&VimbrelDecode)>(m, 5);
    auto flushBegin = Ordinal<decltype(&VimbrelFlushBegin)>(m, 7);
    auto write = Ordinal<decltype(&VimbrelWritePicture)>(m, 10);
    ASSERT_TRUE(create && destroy && flushEnd && decode && flushBegin && write);
    std::vector<uint8_t> es = Fixture("small.m2v"), ref = Fixture("small.yuv");
    ASSERT_GT(es.size(), 10000u);
    VideoRun run;
    run.write = write;
    uint32_t rec[6] = {uint32_t(uintptr_t(&run)),      0,  uint32_t(uintptr_t(&OnPicture)),
                       uint32_t(uintptr_t(es.data())), 22, 0};
    run.dec = create(reinterpret_cast<const VimbrelCreate *>(rec));
    ASSERT_NE(nullptr, run.dec);
    // Only the first chunk carries a time stamp; the decoder has to work out the times of the
    // later pictures itself.
    for (size_t pos = 0; pos < es.size(); pos += 3000)
        ASSERT_EQ(1, decode(run.dec, es.data() + pos,
                            uint32_t(std::min<size_t>(3000, es.size() - pos)),
                            pos == 0 ? 9000 : VIMBREL_NO_PTS));
    EXPECT_EQ(1, flushBegin(run.dec));
    EXPECT_EQ(1, flushEnd(run.dec));
    destroy(run.dec);
    FreeLibrary(m);
    ASSERT_EQ(25u, run.yuy2.size());
    ASSERT_EQ(352, run.width);
    ASSERT_EQ(288, run.height);
    size_t frame = 352 * 288 * 3 / 2;
    ASSERT_EQ(25 * frame, ref.size());
    double se = 0;
    for (size_t i = 0; i < 25; ++i) {
        // At 90 kHz, 3600 ticks are one picture at 25 per second; the last is due at 9000 + 24 x
        // 3600 = 95400.
        EXPECT_EQ(9000 + int64_t(i) * 3600, run.pts[i]);
        for (size_t p = 0; p < 352 * 288; ++p) {
            // Luma only: YUY2 holds it in the even bytes, the reference in the first 352 x 288
            // bytes of a frame.
            double d = double(run.yuy2[i][2 * p]) - double(ref[i * frame + p]);
            se += d * d;
        }
    }
    // Identical pictures would divide by zero, so they count as 99 dB. The 50 dB limit is a mean
    // squared error of about 0.65.
    double psnr = se == 0 ? 99 : 10 * log10(255.0 * 255.0 * 25 * 352 * 288 / se);
    EXPECT_GE(psnr, 50.0);
}

}  // namespace
