// Native tests of the encoder core (built with AddressSanitizer and UBSan).
#include "AudioEncoder.h"
#include "FilterBank.h"
#include "Layer12Encoder.h"
#include "Layer3Encoder.h"
#include "MpegAudioEncode.h"
#include "Sorrel.h"
#include "Tables.h"
#include "TestHooks.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <float.h>
#include <math.h>
#include <cmath>
#include <string.h>
#include <thread>

namespace {

const WendalApi kApi = {MpegAudioEncodeInit,  MpegAudioEncodeTerm,
                        MpegAudioEncodeGetFatalError, MpegAudioEncodeSetInfo,
                        MpegAudioEncodeReset, MpegAudioEncodeSetCategoryCode,
                        MpegAudioEncode,      MpegAudioEncodeFlush};

MpegAudioEncodeInfo MakeInfo(int layer, int rate, int kbps, int mode, int protection = 0)
{
    MpegAudioEncodeInfo info;
    memset(&info, 0, sizeof info);
    EXPECT_EQ(1, MpegAudioEncodeSetInfo(&info, layer, rate, kbps))
        << "layer " << layer << " rate " << rate << " kbps " << kbps;
    info.mode = mode;
    info.protection = protection;
    info.original = 1;
    return info;
}

// ---------------------------------------------------------------------------------------

// First in the file: the process-wide tables are still unbuilt here. Several boards may start
// at once, so the first frames of several encoders run on several threads together.
TEST(Tables, BuiltOnceWhenFirstFramesRunConcurrently)
{
    const int layers[4] = {1, 2, 3, 2};
    std::vector<uint8_t> results[4];
    std::vector<int16_t> pcm = MakeSignal(Signal::Music, 44100, 4 * 1152);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            MpegAudioEncodeInfo info;
            memset(&info, 0, sizeof info);
            MpegAudioEncodeSetInfo(&info, layers[t], 44100, 128);
            std::string err;
            EncodeStream(kApi, info, pcm, false, results[t], err);
        });
    for (std::thread &th : threads)
        th.join();
    for (int t = 0; t < 4; ++t) {
        MpegAudioEncodeInfo info;
        memset(&info, 0, sizeof info);
        MpegAudioEncodeSetInfo(&info, layers[t], 44100, 128);
        std::vector<uint8_t> again;
        std::string err;
        ASSERT_TRUE(EncodeStream(kApi, info, pcm, false, again, err)) << err;
        EXPECT_FALSE(again.empty());
        EXPECT_EQ(again, results[t]) << "layer " << layers[t];
    }
}

TEST(SetInfo, MapsRateAndBitRateOrRefuses)
{
    struct Row { int layer, rate, kbps, ok, version, bitrateIndex, samplingIndex; };
    const Row rows[] = {
        {2, 44100, 128, 1, 1, 8, 0}, {2, 44100, 144, 0, 0, 0, 0}, {3, 22050, 144, 1, 0, 13, 0},
        {1, 48000, 448, 1, 1, 14, 1}, {2, 16000, 8, 1, 0, 1, 2}, {1, 24000, 256, 1, 0, 14, 1},
        {3, 32000, 320, 1, 1, 14, 2}, {2, 11025, 128, 0, 0, 0, 0}, {4, 44100, 128, 0, 0, 0, 0},
        {0, 44100, 128, 0, 0, 0, 0}, {2, 44100, 0, 0, 0, 0, 0},
    };
    for (const Row &r : rows) {
        MpegAudioEncodeInfo info;
        memset(&info, 0x5A, sizeof info);
        MpegAudioEncodeInfo before = info;
        int32_t res = MpegAudioEncodeSetInfo(&info, r.layer, r.rate, r.kbps);
        SCOPED_TRACE(testing::Message() << r.layer << "/" << r.rate << "/" << r.kbps);
        ASSERT_EQ(r.ok, res);
        if (!r.ok) {
            EXPECT_EQ(0, memcmp(&info, &before, sizeof info));
            continue;
        }
        EXPECT_EQ(r.version, info.version);
        EXPECT_EQ(r.layer, info.layer);
        EXPECT_EQ(r.bitrateIndex, info.bitrate_index);
        EXPECT_EQ(r.samplingIndex, info.sampling_index);
        EXPECT_EQ(before.mode, info.mode);   // caller's fields untouched
        EXPECT_EQ(before.protection, info.protection);
    }
}

TEST(Handle, LifeCycleAndLayerChange)
{
    EXPECT_EQ(1, MpegAudioEncodeTerm(nullptr));
    MpegAudioEncodeHandle *h = MpegAudioEncodeInit();
    ASSERT_NE(nullptr, h);
    EXPECT_EQ(0, MpegAudioEncodeGetFatalError(h));
    EXPECT_EQ(1, MpegAudioEncodeSetCategoryCode(h, 1, 2));
    // Encode and flush need a layer encoder.
    uint8_t buf[16];
    uint8_t *o = buf;
    int32_t w = -1;
    EXPECT_EQ(0, MpegAudioEncodeFlush(h, &o, buf + sizeof buf, &w));
    EXPECT_EQ(0, w);

    MpegAudioEncodeInfo l2 = MakeInfo(2, 48000, 192, 0);
    ASSERT_EQ(1, MpegAudioEncodeReset(h, &l2));
    void *block = h->stateBlock;
    EXPECT_EQ(0u, (uintptr_t)h->encoder % 8);
    ASSERT_EQ(1, MpegAudioEncodeReset(h, &l2));
    EXPECT_EQ(block, h->stateBlock);   // same layer keeps the state block
    MpegAudioEncodeInfo l1 = MakeInfo(1, 48000, 192, 0);
    ASSERT_EQ(1, MpegAudioEncodeReset(h, &l1));
    EXPECT_EQ(1, h->layer);
    EXPECT_EQ(1, MpegAudioEncodeTerm(h));
}

TEST(Reset, RefusesInvalidInfoAndRecordsIt)
{
    struct Row { const char *what; int field, value; };
    // field: 0 layer, 1 bit-rate index, 2 sampling index, 3 mode, 4 version, 5 mode ext (joint)
    const Row rows[] = {{"layer 0", 0, 0},          {"layer 4", 0, 4},
                        {"bit-rate index 0", 1, 0}, {"bit-rate index 15", 1, 15},
                        {"sampling index 3", 2, 3}, {"mode 4", 3, 4},
                        {"version 2", 4, 2},        {"mode extension 4", 5, 4}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        MpegAudioEncodeHandle *h = MpegAudioEncodeInit();
        MpegAudioEncodeInfo info = MakeInfo(2, 44100, 128, 0);
        int *f[] = {&info.layer, &info.bitrate_index, &info.sampling_index, &info.mode,
                    &info.version, &info.mode_extension};
        *f[r.field] = r.value;
        if (r.field == 5)
            info.mode = 1;
        EXPECT_EQ(0, MpegAudioEncodeReset(h, &info));
        EXPECT_NE(0, MpegAudioEncodeGetFatalError(h));
        // Nothing is encoded after a refused reset.
        std::vector<uint8_t> in(4608), out(8192);
        const uint8_t *ip = in.data();
        uint8_t *op = out.data();
        int32_t w = -1, u = -1;
        EXPECT_GE(0, MpegAudioEncode(h, &op, op + out.size(), &w, &ip, ip + in.size(), &u));
        EXPECT_EQ(0, w);
        EXPECT_EQ(0, u);
        // A good reset clears the error.
        MpegAudioEncodeInfo good = MakeInfo(2, 44100, 128, 0);
        EXPECT_EQ(1, MpegAudioEncodeReset(h, &good));
        EXPECT_EQ(0, MpegAudioEncodeGetFatalError(h));
        MpegAudioEncodeTerm(h);
    }
}

// Every layer, rate, bit rate and mode: a reset either refuses the combination or gives
// frames of exactly the length their headers announce.
TEST(Reset, RefusesFramesThatCannotHoldTheirFixedPart)
{
    static const int kRates[6] = {44100, 48000, 32000, 22050, 24000, 16000};
    std::vector<int16_t> noise = MakeSignal(Signal::Noise, 48000, 2 * 1152);
    int refused = 0;
    for (int layer = 1; layer <= 3; ++layer)
        for (int rate : kRates)
            for (int index = 1; index <= 14; ++index)
                for (int mode = 0; mode < 4; ++mode)
                    for (int crc = 0; crc < 2; ++crc) {
                        MpegAudioEncodeInfo info = MakeInfo(layer, rate, 32, mode, crc);
                        if (layer == 3 && (info.version == 0 || mode == 1))
                            continue;   // not encoded at all
                        info.bitrate_index = index;
                        SCOPED_TRACE(testing::Message() << "layer " << layer << " " << rate
                                     << " Hz index " << index << " mode " << mode << " crc " << crc);
                        MpegAudioEncodeHandle *h = MpegAudioEncodeInit();
                        int ok = MpegAudioEncodeReset(h, &info);
                        int error = MpegAudioEncodeGetFatalError(h);
                        MpegAudioEncodeTerm(h);
                        if (!ok) {
                            ++refused;
                            // Only layer I at its lowest rate in two full channels.
                            EXPECT_EQ(1, layer);
                            EXPECT_EQ(1, index);
                            EXPECT_TRUE(mode == 0 || mode == 2);
                            EXPECT_TRUE(rate == 44100 || rate == 48000);
                            EXPECT_EQ(MPEGAUDIO_ERR_BAD_INFO, error);
                            continue;
                        }
                        if (layer == 3)
                            continue;
                        std::vector<uint8_t> out;
                        std::string err;
                        ASSERT_TRUE(EncodeStream(kApi, info, noise, false, out, err)) << err;
                        size_t end = 0;
                        std::vector<FrameHeader> f = WalkFrames(out, &end);
                        EXPECT_EQ(out.size(), end);
                        EXPECT_GE(f.size(), 2u);
                    }
    EXPECT_EQ(8, refused);   // 2 rates x 2 modes x 2 (with and without CRC)
}

// Header fields from the caller: one-bit fields take any non-zero value as 1, two-bit
// fields out of range are refused; nothing spills into the neighbouring fields.
TEST(Reset, HeaderFieldsStayInTheirBits)
{
    struct Row {
        const char *what;
        int MpegAudioEncodeInfo::*field;
        int value;
        int accepted, expect;   // expect: the field's header value
    };
    const Row rows[] = {
        {"private_bit 2", &MpegAudioEncodeInfo::private_bit, 2, 1, 1},
        {"private_bit -1", &MpegAudioEncodeInfo::private_bit, -1, 1, 1},
        {"copyright 6", &MpegAudioEncodeInfo::copyright, 6, 1, 1},
        {"original 0", &MpegAudioEncodeInfo::original, 0, 1, 0},
        {"original 0x100", &MpegAudioEncodeInfo::original, 0x100, 1, 1},
        {"emphasis 3", &MpegAudioEncodeInfo::emphasis, 3, 1, 3},
        {"emphasis -1", &MpegAudioEncodeInfo::emphasis, -1, 0, 0},
        {"emphasis 4", &MpegAudioEncodeInfo::emphasis, 4, 0, 0},
        {"mode_extension 2 in stereo", &MpegAudioEncodeInfo::mode_extension, 2, 1, 2},
        {"mode_extension 7 in stereo", &MpegAudioEncodeInfo::mode_extension, 7, 0, 0},
        {"mode_extension -1 in stereo", &MpegAudioEncodeInfo::mode_extension, -1, 0, 0},
        {"padding 2", &MpegAudioEncodeInfo::padding, 2, 1, -1},
    };
    for (int layer = 1; layer <= 3; ++layer)
        for (const Row &r : rows) {
            SCOPED_TRACE(testing::Message() << "layer " << layer << " " << r.what);
            MpegAudioEncodeInfo info = MakeInfo(layer, 44100, 128, 0);
            info.*(r.field) = r.value;
            MpegAudioEncodeHandle *h = MpegAudioEncodeInit();
            EXPECT_EQ(r.accepted, MpegAudioEncodeReset(h, &info));
            EXPECT_EQ(r.accepted ? 0 : MPEGAUDIO_ERR_BAD_INFO, MpegAudioEncodeGetFatalError(h));
            MpegAudioEncodeTerm(h);
            if (!r.accepted)
                continue;
            std::vector<uint8_t> out;
            std::string err;
            ASSERT_TRUE(EncodeStream(kApi, info, MakeSignal(Signal::Music, 44100, 4 * 1152),
                                     false, out, err)) << err;
            std::vector<FrameHeader> f = WalkFrames(out, nullptr);
            ASSERT_FALSE(f.empty());
            for (const FrameHeader &x : f) {
                EXPECT_EQ(info.bitrate_index, x.bitrateIndex);
                EXPECT_EQ(0, x.samplingIndex);
                EXPECT_EQ(0, x.mode);
                int got[] = {x.privateBit, x.copyright, x.original, x.emphasis, x.modeExtension};
                int want[] = {0, 0, 1, 0, 0};
                int *slot = r.field == &MpegAudioEncodeInfo::private_bit ? &want[0]
                          : r.field == &MpegAudioEncodeInfo::copyright ? &want[1]
                          : r.field == &MpegAudioEncodeInfo::original ? &want[2]
                          : r.field == &MpegAudioEncodeInfo::emphasis ? &want[3]
                          : r.field == &MpegAudioEncodeInfo::mode_extension ? &want[4] : nullptr;
                if (slot)
                    *slot = r.expect;
                for (int i = 0; i < 5; ++i)
                    EXPECT_EQ(want[i], got[i]) << "field " << i;
            }
            // Padding still follows the rule: frames 1 to 12 of 128 kbit/s at 44.1 kHz are
            // padded in layer II (a frame of 418 bytes).
            if (layer == 2)
                EXPECT_EQ(418, f[0].length);
        }
}

void *FailingAlloc(size_t) { return nullptr; }

TEST(Reset, ReportsOutOfMemory)
{
    MpegAudioEncodeHandle *h = MpegAudioEncodeInit();
    ASSERT_NE(nullptr, h);
    WendalSetAllocatorForTest(FailingAlloc);
    EXPECT_EQ(nullptr, MpegAudioEncodeInit());
    MpegAudioEncodeInfo info = MakeInfo(2, 44100, 128, 0);
    EXPECT_EQ(0, MpegAudioEncodeReset(h, &info));
    WendalSetAllocatorForTest(nullptr);
    EXPECT_EQ(MPEGAUDIO_ERR_NO_MEMORY, MpegAudioEncodeGetFatalError(h));
    EXPECT_EQ(nullptr, h->encoder);
    uint8_t buf[64];
    uint8_t *o = buf;
    int32_t w = -1;
    EXPECT_EQ(0, MpegAudioEncodeFlush(h, &o, buf + sizeof buf, &w));
    // The next reset tries again.
    EXPECT_EQ(1, MpegAudioEncodeReset(h, &info));
    EXPECT_EQ(0, MpegAudioEncodeGetFatalError(h));
    MpegAudioEncodeTerm(h);
}

// ---------------------------------------------------------------------------------------
// Bit writer and CRC

TEST(BitWriter, MsbFirstPartialByteAndRelease)
{
    MpegBitWriter bw;
    bw.Reset();
    bw.Put(0x5, 3);                          // 101
    EXPECT_EQ(3, bw.BitCount());
    EXPECT_EQ(0, bw.Held());
    uint8_t out[8] = {0xEE, 0xEE};
    EXPECT_EQ(1, bw.ReleaseAll(out));        // completed with five zero bits
    EXPECT_EQ(0xA0, out[0]);
    EXPECT_EQ(0xEE, out[1]);

    bw.Reset();
    bw.Put(0xFFF, 12);
    bw.Put(0xABCD1234u, 32);
    bw.Put(0, 0);
    bw.Put1(1);
    bw.Put(0x7F, 7);
    uint8_t b[8];
    ASSERT_EQ(7, bw.ReleaseAll(b));
    const uint8_t want[7] = {0xFF, 0xFA, 0xBC, 0xD1, 0x23, 0x4F, 0xF0};
    EXPECT_EQ(0, memcmp(want, b, 7));
}

TEST(Crc, Crc16OfTheStandard)
{
    // Generator 0x8005, register preset to 0xFFFF, most significant bit first.
    MpegCrc crc;
    for (const char *p = "123456789"; *p; ++p)
        crc.Add((uint8_t)*p, 8);
    EXPECT_EQ(0xAEE7, crc.Value());
}

// ---------------------------------------------------------------------------------------
// Encode loop and holding buffer

struct Encoder {
    MpegAudioEncodeHandle *h;
    explicit Encoder(const MpegAudioEncodeInfo &info) : h(MpegAudioEncodeInit())
    {
        EXPECT_EQ(1, MpegAudioEncodeReset(h, &info));
    }
    ~Encoder() { MpegAudioEncodeTerm(h); }
};

TEST(Encode, WholeFramesOnlyAndRoomCheck)
{
    MpegAudioEncodeInfo info = MakeInfo(2, 48000, 192, 0);   // 576-byte frames
    Encoder e(info);
    std::vector<uint8_t> in(3 * 4608 + 100), out(8192, 0xEE);
    const uint8_t *ip = in.data();
    uint8_t *op = out.data();
    int32_t w = -1, u = -1;
    // Too little input: nothing done.
    EXPECT_EQ(0, MpegAudioEncode(e.h, &op, op + out.size(), &w, &ip, ip + 4607, &u));
    EXPECT_EQ(0, w);
    EXPECT_EQ(0, u);
    // Three frames fit: all input used, nothing released before a flush.
    EXPECT_EQ(1, MpegAudioEncode(e.h, &op, op + out.size(), &w, &ip, in.data() + in.size(), &u));
    EXPECT_EQ(3 * 4608, u);
    EXPECT_EQ(0, w);
    EXPECT_EQ(in.data() + 3 * 4608, ip);
    EXPECT_EQ(out.data(), op);
    // Room one byte short of a frame: stops before it.
    ip = in.data();
    EXPECT_EQ(0, MpegAudioEncode(e.h, &op, op + 575, &w, &ip, in.data() + 4608, &u));
    EXPECT_EQ(0, u);
    // Flush releases exactly the held frames and respects the room.
    EXPECT_EQ(0, MpegAudioEncodeFlush(e.h, &op, op + 3 * 576 - 1, &w));
    EXPECT_EQ(0, w);
    EXPECT_EQ(0xEE, out[0]);
    EXPECT_EQ(1, MpegAudioEncodeFlush(e.h, &op, op + 3 * 576, &w));
    EXPECT_EQ(3 * 576, w);
    EXPECT_EQ(0xFF, out[0]);
    EXPECT_EQ(0xFD, out[1]);
    EXPECT_EQ(0xA4, out[2]);
    EXPECT_EQ(0xEE, out[3 * 576]);
}

TEST(Encode, HoldingBufferReleases4092AtOnceAndNeverPastTheEnd)
{
    MpegAudioEncodeInfo info = MakeInfo(2, 32000, 256, 0);   // 1152-byte frames
    Encoder e(info);
    std::vector<uint8_t> in(4608), out(16384, 0xEE);
    int32_t total = 0, w, u;
    uint8_t *op = out.data();
    // Frames 1 to 3 (3456 bytes) stay held; frame 4 brings 4608 bytes: 4092 are released.
    for (int i = 0; i < 4; ++i) {
        const uint8_t *ip = in.data();
        ASSERT_EQ(1, MpegAudioEncode(e.h, &op, out.data() + out.size(), &w, &ip, ip + 4608, &u));
        total += w;
        EXPECT_EQ(i < 3 ? 0 : 4092, w) << "frame " << i;
    }
    EXPECT_EQ(4092, total);
    // The fifth frame would release 4092 bytes again (4 + 1152 + ... no: 516 + 1152 held),
    // so a small room is enough until the buffer fills; a room below a frame stops.
    const uint8_t *ip = in.data();
    uint8_t *end = op + 1151;
    EXPECT_EQ(0, MpegAudioEncode(e.h, &op, end, &w, &ip, ip + 4608, &u));
    EXPECT_EQ(0xEE, *op);
    EXPECT_EQ(1, MpegAudioEncodeFlush(e.h, &op, out.data() + out.size(), &w));
    EXPECT_EQ(4 * 1152 - 4092, w);
    // The whole stream is four valid frames.
    out.resize(op - out.data());
    size_t end2 = 0;
    EXPECT_EQ(4u, WalkFrames(out, &end2).size());
    EXPECT_EQ(out.size(), end2);
}

TEST(Encode, RoomForReleaseIsRequired)
{
    // With 3456 bytes held, the next frame releases 4092 bytes: a room of one frame is not
    // enough, and nothing is written past it.
    MpegAudioEncodeInfo info = MakeInfo(2, 32000, 256, 0);
    Encoder e(info);
    std::vector<uint8_t> in(4608), out(8192, 0xEE);
    uint8_t *op = out.data();
    int32_t w, u;
    for (int i = 0; i < 3; ++i) {
        const uint8_t *ip = in.data();
        ASSERT_EQ(1, MpegAudioEncode(e.h, &op, op + 1152, &w, &ip, ip + 4608, &u));
    }
    const uint8_t *ip = in.data();
    EXPECT_EQ(0, MpegAudioEncode(e.h, &op, op + 4091, &w, &ip, ip + 4608, &u));
    EXPECT_EQ(0, u);
    EXPECT_EQ(1, MpegAudioEncode(e.h, &op, op + 4092, &w, &ip, ip + 4608, &u));
    EXPECT_EQ(4092, w);
    EXPECT_EQ(0xEE, out[4092]);
}

// Random formats, input lengths (odd ones too) and output rooms, in buffers of exactly the
// given size (AddressSanitizer catches any write or read outside them).
TEST(Robustness, RandomCallsStayInsideTheBuffers)
{
    uint32_t seed = 2024;
    auto rnd = [&seed](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    static const int kRates[6] = {44100, 48000, 32000, 22050, 24000, 16000};
    std::vector<int16_t> music = MakeSignal(Signal::Music, 48000, 6 * 1152);
    for (int iter = 0; iter < 120; ++iter) {
        MpegAudioEncodeInfo info;
        memset(&info, 0, sizeof info);
        int layer = 1 + rnd(3), rate = kRates[rnd(6)];
        info.version = rate >= 32000;
        info.layer = layer;
        info.sampling_index = rnd(6) % 3;
        info.bitrate_index = 1 + rnd(14);
        info.mode = rnd(4);
        info.mode_extension = rnd(4);
        info.protection = rnd(2);
        MpegAudioEncodeHandle *h = MpegAudioEncodeInit();
        int32_t ok = MpegAudioEncodeReset(h, &info);
        SCOPED_TRACE(testing::Message() << "iteration " << iter << " layer " << layer);
        EXPECT_EQ(ok == 1, MpegAudioEncodeGetFatalError(h) == 0);
        for (int call = 0; call < 4; ++call) {
            size_t inBytes = rnd(3 * 4608 + 3);
            size_t room = rnd(4) == 0 ? rnd(64) : rnd(6000);
            std::vector<uint8_t> in((const uint8_t *)music.data(), (const uint8_t *)music.data() + inBytes);
            std::vector<uint8_t> out(room ? room : 1);
            const uint8_t *ip = in.data();
            uint8_t *op = out.data();
            int32_t w = -7, u = -7;
            int32_t r = MpegAudioEncode(h, &op, out.data() + room, &w, &ip, in.data() + inBytes, &u);
            EXPECT_TRUE(r == -1 || r == 0 || r == 1) << r;
            EXPECT_GE(w, 0);
            EXPECT_LE((size_t)w, room);
            EXPECT_EQ(out.data() + w, op);
            EXPECT_EQ(in.data() + u, ip);
            EXPECT_EQ(0u, u % (layer == 1 ? 1536u : 4608u));
            if (r == -1) {
                EXPECT_NE(0, MpegAudioEncodeGetFatalError(h));
            }
            room = rnd(3000);
            std::vector<uint8_t> tail(room ? room : 1);
            op = tail.data();
            r = MpegAudioEncodeFlush(h, &op, tail.data() + room, &w);
            EXPECT_LE((size_t)w, room);
            EXPECT_EQ(r == 1 ? (size_t)w : 0u, (size_t)(op - tail.data()));
        }
        MpegAudioEncodeTerm(h);
    }
}

// ---------------------------------------------------------------------------------------
// Frame geometry

TEST(Padding, PatternsOfTheWorkedExamples)
{
    struct Row { int layer, rate, kbps; const char *pattern; int frameBytes; };
    const Row rows[] = {
        {2, 44100, 128, "111111111111", 417}, {2, 48000, 192, "000000000000", 576},
        {1, 44100, 192, "000100010001", 208}, {2, 44100, 224, "010101001010", 731},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << "layer " << r.layer << " " << r.rate << " " << r.kbps);
        MpegAudioEncodeInfo info = MakeInfo(r.layer, r.rate, r.kbps, 0);
        int frames = 12, spf = r.layer == 1 ? 384 : 1152;
        std::vector<int16_t> pcm = MakeSignal(Signal::Music, r.rate, frames * spf);
        std::vector<uint8_t> out;
        std::string err;
        ASSERT_TRUE(EncodeStream(kApi, info, pcm, false, out, err)) << err;
        size_t end = 0;
        std::vector<FrameHeader> f = WalkFrames(out, &end);
        ASSERT_EQ(12u, f.size());
        EXPECT_EQ(out.size(), end);
        std::string pattern;
        for (const FrameHeader &h : f) {
            pattern += (char)('0' + h.padding);
            EXPECT_EQ(r.frameBytes + h.padding * (r.layer == 1 ? 4 : 1), h.length);
        }
        EXPECT_EQ(r.pattern, pattern);
        // The independent reader agrees on the packet sizes.
        std::string path = ScratchPath("padding.mp2");
        ASSERT_TRUE(WriteFile(path, out));
        std::vector<int> sizes = ProbePacketSizes(path);
        ASSERT_EQ(f.size(), sizes.size());
        for (size_t i = 0; i < sizes.size(); ++i)
            EXPECT_EQ(f[i].length, sizes[i]) << "frame " << i;
    }
}

TEST(Padding, ResetRestartsThePattern)
{
    MpegAudioEncodeInfo info = MakeInfo(1, 44100, 192, 0);
    std::vector<int16_t> pcm = MakeSignal(Signal::Sine, 44100, 5 * 384);
    std::vector<uint8_t> a, b;
    std::string err;
    ASSERT_TRUE(EncodeStream(kApi, info, pcm, false, a, err)) << err;
    ASSERT_TRUE(EncodeStream(kApi, info, pcm, true, b, err)) << err;
    EXPECT_EQ(a, b);   // flushing changes nothing in the stream
    std::vector<FrameHeader> f = WalkFrames(a, nullptr);
    ASSERT_EQ(5u, f.size());
    EXPECT_EQ(1, f[3].padding);
    EXPECT_EQ(0, f[4].padding);
}

// ---------------------------------------------------------------------------------------
// Round trips through ffmpeg

struct RoundTrip {
    int layer, rate, kbps, mode;
    Signal signal;
    double minSnr;   // dB, worst channel
    int protection;
};

void CheckRoundTrip(const RoundTrip &r, bool flushEach)
{
    SCOPED_TRACE(testing::Message() << "layer " << r.layer << " " << r.rate << " Hz "
                                    << r.kbps << " kbit/s mode " << r.mode << " "
                                    << SignalName(r.signal) << " crc " << r.protection);
    MpegAudioEncodeInfo info = MakeInfo(r.layer, r.rate, r.kbps, r.mode, r.protection);
    int spf = r.layer == 1 ? 384 : 1152;
    int frames = (r.rate / spf) * 3 / 4 + 4;   // about 0.75 s
    std::vector<int16_t> pcm = MakeSignal(r.signal, r.rate, frames * spf);
    std::vector<uint8_t> out;
    std::string err;
    ASSERT_TRUE(EncodeStream(kApi, info, pcm, flushEach, out, err)) << err;
    size_t end = 0;
    std::vector<FrameHeader> f = WalkFrames(out, &end);
    ASSERT_EQ((size_t)frames, f.size());
    EXPECT_EQ(out.size(), end);
    for (const FrameHeader &h : f) {
        EXPECT_EQ(r.layer, h.layer);
        EXPECT_EQ(info.version, h.version);
        EXPECT_EQ(r.protection ? 1 : 0, h.protection);
        // Joint stereo too: the bound changes per frame, the mode field never.
        EXPECT_EQ(r.mode, h.mode);
    }
    std::string path = ScratchPath("roundtrip.mp" + std::to_string(r.layer));
    ASSERT_TRUE(WriteFile(path, out));
    int channels = r.mode == 3 ? 1 : 2;
    std::vector<int16_t> dec;
    std::string ffErr;
    EXPECT_TRUE(Decode(path, channels, dec, ffErr, r.protection ? "-err_detect crccheck" : ""));
    EXPECT_EQ("", ffErr);
    EXPECT_EQ(std::to_string(r.rate), ProbeStreamField(path, "sample_rate"));
    EXPECT_EQ(std::to_string(channels), ProbeStreamField(path, "channels"));
    for (int ch = 0; ch < channels; ++ch) {
        int lag = -1;
        double snr = AlignedSnr(pcm, 2, ch, dec, channels, 2000, &lag);
        EXPECT_GE(snr, r.minSnr) << "channel " << ch << " lag " << lag;
        printf("  layer %d %5d Hz %3d kbit/s mode %d %-5s crc %d ch %d: SNR %.1f dB lag %d\n",
               r.layer, r.rate, r.kbps, r.mode, SignalName(r.signal), r.protection, ch, snr,
               lag);
    }
}

TEST(RoundTrip, LayersOneAndTwoDecodeCleanly)
{
    // Floors: about 3 dB under the measured SNR of each case.
    const RoundTrip rows[] = {
        // MPEG-1 layer II, every rate and mode, a spread of bit rates
        {2, 44100, 128, 0, Signal::Music, 13, 0},
        {2, 44100, 192, 0, Signal::Sweep, 45, 0},
        {2, 48000, 256, 2, Signal::Noise, 4, 0},
        {2, 32000, 64, 3, Signal::Music, 15, 0},
        {2, 44100, 96, 1, Signal::Music, 16, 0},
        {2, 48000, 384, 0, Signal::Sine, 70, 1},
        {2, 32000, 48, 3, Signal::Sine, 12, 0},
        // MPEG-2 low sampling frequencies, layer II
        {2, 22050, 64, 0, Signal::Music, 11, 0},
        {2, 24000, 160, 2, Signal::Sweep, 25, 1},
        {2, 16000, 32, 3, Signal::Sine, 42, 0},
        {2, 22050, 48, 1, Signal::Music, 11, 0},
        // Layer I
        {1, 44100, 192, 0, Signal::Music, 13, 0},
        {1, 48000, 384, 2, Signal::Noise, 8, 1},
        {1, 32000, 128, 3, Signal::Sweep, 55, 0},
        {1, 44100, 128, 1, Signal::Music, 13, 0},
        {1, 22050, 128, 0, Signal::Music, 16, 0},
        {1, 16000, 64, 3, Signal::Sine, 70, 1},
        {1, 24000, 96, 1, Signal::Sweep, 27, 0},
    };
    for (const RoundTrip &r : rows)
        CheckRoundTrip(r, false);
}


// ---------------------------------------------------------------------------------------
// Layers I and II: model, table choice, joint stereo

struct Layer2Run {
    Encoder e;
    explicit Layer2Run(const MpegAudioEncodeInfo &info) : e(info) {}
    CMpegAudioLayer2Encoder *Enc() { return static_cast<CMpegAudioLayer2Encoder *>(e.h->encoder); }
    std::vector<uint8_t> Frames(const std::vector<int16_t> &pcm)
    {
        std::vector<uint8_t> out(65536);
        const uint8_t *in = (const uint8_t *)pcm.data();
        uint8_t *o = out.data();
        int32_t w, u;
        EXPECT_EQ(1, MpegAudioEncode(e.h, &o, out.data() + out.size(), &w, &in,
                                     in + pcm.size() * 2, &u));
        EXPECT_EQ(1, MpegAudioEncodeFlush(e.h, &o, out.data() + out.size(), &w));
        out.resize(o - out.data());
        return out;
    }
};

TEST(Layer2, AllocationTableByBitRatePerChannel)
{
    struct Row { int rate, kbps, mode, table, sblimit; };
    const Row rows[] = {{44100, 96, 0, 2, 8},   {44100, 192, 0, 1, 30}, {32000, 48, 3, 3, 12},
                        {48000, 128, 0, 0, 27}, {44100, 128, 3, 1, 30}, {22050, 64, 0, 4, 30}};
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << r.rate << " " << r.kbps << " mode " << r.mode);
        Layer2Run run(MakeInfo(2, r.rate, r.kbps, r.mode));
        EXPECT_EQ(r.table, run.Enc()->TableNumber());
        EXPECT_EQ(r.sblimit, GetAllocTable(r.table).sblimit);
    }
}

// The fast transform against the filter bank's defining sums, in double precision: windowed
// input Z = C x X, Y[k] = sum of Z[k + 64 j], sb[i] = sum of cos((2i + 1)(k - 16) pi / 64) Y[k].
TEST(FilterBank, FastTransformMatchesTheDefinition)
{
    CAnalysisFilterBank fb;
    fb.Clear();
    uint32_t seed = 7;
    std::vector<int16_t> pcm(32 * 60);
    for (size_t i = 0; i < pcm.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        // Noise and a full-scale tone near the top of sub-band 0 (the largest factors).
        pcm[i] = (int16_t)(i < 32 * 30 ? (int)(seed >> 16) - 32768
                                       : lrint(32767 * sin(2 * M_PI * 0.0151 * i)));
    }
    double worst = 0;
    for (int b = 0; b < 60; ++b) {
        float sb[32];
        fb.Run(0, &pcm[32 * b], sb);
        double x[512];   // newest sample first
        for (int i = 0; i < 512; ++i) {
            int at = 32 * b + 31 - i;
            x[i] = at >= 0 ? pcm[at] / 32768.0 : 0.0;
        }
        double y[64] = {};
        for (int i = 0; i < 512; ++i)
            y[i % 64] += kAnalysisWindow[i] * x[i];
        for (int i = 0; i < 32; ++i) {
            double ref = 0;
            for (int k = 0; k < 64; ++k)
                ref += cos((2 * i + 1) * (k - 16) * M_PI / 64.0) * y[k];
            worst = std::max(worst, fabs(ref - sb[i]));
        }
    }
    EXPECT_LT(worst, 2e-6);
}

TEST(SubbandModel, SilenceToneAndNoise)
{
    // Silence: no sub-band ever needs bits.
    Layer2Run silent(MakeInfo(2, 44100, 192, 3));
    silent.Frames(std::vector<int16_t>(2 * 1152 * 2, 0));
    for (int sb = 0; sb < 30; ++sb)
        EXPECT_TRUE(std::isinf(silent.Enc()->Smr(0, sb)) && silent.Enc()->Smr(0, sb) < 0) << sb;
    EXPECT_EQ(-FLT_MAX, silent.Enc()->Smr(0, 30));   // never computed
    EXPECT_EQ(-FLT_MAX, silent.Enc()->Smr(1, 0));    // mono: channel 0 only

    // A tone in sub-band 0 is more tonal (higher SMR) than noise of the same energy there.
    std::vector<int16_t> tone(2 * 1152 * 3), noise(2 * 1152 * 3);
    uint32_t seed = 1;
    for (size_t i = 0; i < tone.size() / 2; ++i) {
        tone[2 * i] = (int16_t)(8000 * sin(2 * 3.14159265 * 300.0 * i / 44100.0));
        // Noise low-passed into sub-band 0 (below 689 Hz) by a moving average of 32.
        seed = seed * 1664525u + 1013904223u;
        noise[2 * i] = (int16_t)((int)(seed >> 20) - 2048);
    }
    for (size_t i = tone.size() / 2 - 1; i >= 32; --i) {
        int s = 0;
        for (int k = 0; k < 32; ++k)
            s += noise[2 * (i - k)];
        noise[2 * i] = (int16_t)(s / 4);
    }
    Layer2Run t(MakeInfo(2, 44100, 192, 3)), n(MakeInfo(2, 44100, 192, 3));
    t.Frames(tone);
    n.Frames(noise);
    EXPECT_GT(t.Enc()->Smr(0, 0), n.Enc()->Smr(0, 0) + 5);

    // The tables do not depend on the sampling frequency.
    Layer2Run a(MakeInfo(2, 44100, 192, 0)), b(MakeInfo(2, 48000, 192, 0));
    std::vector<int16_t> music = MakeSignal(Signal::Music, 44100, 3 * 1152);
    a.Frames(music);
    b.Frames(music);
    for (int sb = 0; sb < 30; ++sb)
        EXPECT_EQ(a.Enc()->Smr(0, sb), b.Enc()->Smr(0, sb)) << sb;
}

TEST(JointStereo, EveryFrameSaysJointAndTheBoundFollowsTheNeed)
{
    for (int layer = 1; layer <= 2; ++layer) {
        SCOPED_TRACE(testing::Message() << "layer " << layer);
        int spf = layer == 1 ? 384 : 1152;
        MpegAudioEncodeInfo info = MakeInfo(layer, 48000, layer == 1 ? 128 : 112, 1);
        std::vector<uint8_t> out;
        std::string err;
        ASSERT_TRUE(EncodeStream(kApi, info, std::vector<int16_t>(2 * spf * 3, 0), false, out, err));
        // Silence: the widest bound (mode extension 3) and every allocation 0, so the rest of
        // the frame after the header is zero.
        std::vector<FrameHeader> fs = WalkFrames(out, nullptr);
        ASSERT_EQ(3u, fs.size());
        for (const FrameHeader &f : fs) {
            EXPECT_EQ(1, f.mode);
            EXPECT_EQ(3, f.modeExtension);
        }
        for (int i = 4; i < fs[0].length; ++i)
            EXPECT_EQ(0, out[i]) << "byte " << i;

        // Loud wide-band noise needs a narrower bound.
        std::vector<uint8_t> loud;
        ASSERT_TRUE(EncodeStream(kApi, info, MakeSignal(Signal::Noise, 48000, spf * 6), false, loud,
                                 err));
        int narrower = 0;
        for (const FrameHeader &f : WalkFrames(loud, nullptr)) {
            EXPECT_EQ(1, f.mode);
            narrower += f.modeExtension < 3;
        }
        EXPECT_GT(narrower, 0);
    }
}

// Loud sound, silence, loud sound in joint stereo (the bound changes): ffmpeg's demuxer
// requires the first two headers to agree in their mode fields and drops frames until they
// do, so every frame must decode.
TEST(JointStereo, DecoderKeepsTheLeadingFrames)
{
    for (int layer = 1; layer <= 2; ++layer) {
        SCOPED_TRACE(testing::Message() << "layer " << layer);
        int spf = layer == 1 ? 384 : 1152, frames = 40;
        // A loud first frame, then silence (the widest bound fits), then loud again.
        std::vector<int16_t> pcm = MakeSignal(Signal::Noise, 44100, frames * spf);
        std::fill(pcm.begin() + 2 * spf, pcm.begin() + 2 * 6 * spf, 0);
        std::vector<uint8_t> out;
        std::string err;
        ASSERT_TRUE(EncodeStream(kApi, MakeInfo(layer, 44100, layer == 1 ? 128 : 112, 1), pcm, false,
                                 out, err)) << err;
        std::string path = ScratchPath("joint-lead.mpa");
        ASSERT_TRUE(WriteFile(path, out));
        std::vector<int16_t> dec;
        ASSERT_TRUE(Decode(path, 2, dec, err)) << err;
        EXPECT_EQ((size_t)2 * frames * spf, dec.size());
    }
}

// In joint stereo the allocation above the bound is shared; the search must also look at
// the right channel there. Left: many low tones that need more bits than the frame has;
// right: the same and a loud high tone.
TEST(JointStereo, RightChannelAboveTheBoundIsCoded)
{
    for (int layer = 1; layer <= 2; ++layer) {
        SCOPED_TRACE(testing::Message() << "layer " << layer);
        int spf = layer == 1 ? 384 : 1152, frames = layer == 1 ? 100 : 36;
        std::vector<int16_t> pcm(2 * (size_t)frames * spf);
        for (size_t i = 0; i < pcm.size() / 2; ++i) {
            double t = i / 44100.0, low = 0;
            for (int k = 0; k < 40; ++k)
                low += 0.015 * sin(2 * M_PI * (100 + 73 * k) * t + k * k);
            pcm[2 * i] = (int16_t)lrint(32767 * low);
            pcm[2 * i + 1] = (int16_t)lrint(32767 * (low + 0.3 * sin(2 * M_PI * 14000 * t)));
        }
        std::vector<uint8_t> out;
        std::string err;
        ASSERT_TRUE(EncodeStream(kApi, MakeInfo(layer, 44100, layer == 1 ? 64 : 112, 1), pcm, false,
                                 out, err)) << err;
        for (const FrameHeader &f : WalkFrames(out, nullptr))
            ASSERT_LT(JointStereoBound(layer, f.modeExtension) * 689, 14000);   // 14 kHz above it
        std::string path = ScratchPath("joint-right.mpa");
        ASSERT_TRUE(WriteFile(path, out));
        std::vector<int16_t> dec;
        ASSERT_TRUE(Decode(path, 2, dec, err)) << err;
        double snr = AlignedSnr(pcm, 2, 1, dec, 2, 2000, nullptr);
        printf("  layer %d joint stereo, right channel: SNR %.1f dB\n", layer, snr);
        EXPECT_GT(snr, 10.0);   // under 1 dB (layer I) and 12 dB (layer II) when not searched
    }
}

// ---------------------------------------------------------------------------------------
// Layer III stream structure

// main_data_begin of every frame (the 9 bits after the header and the CRC).
std::vector<int> MainDataBegins(const std::vector<uint8_t> &data)
{
    std::vector<int> v;
    for (const FrameHeader &f : WalkFrames(data, nullptr)) {
        size_t p = f.offset + 4 + (f.protection ? 2 : 0);
        v.push_back(data[p] << 1 | data[p + 1] >> 7);
    }
    return v;
}

// Clicks after steady sound, to force short blocks.
std::vector<int16_t> Clicks(int rate, int frames)
{
    std::vector<int16_t> pcm = MakeSignal(Signal::Sine, rate, frames * 1152);
    for (size_t i = 0; i < pcm.size() / 2; ++i) {
        pcm[2 * i] /= 8;
        pcm[2 * i + 1] /= 8;
        if (i % 4000 > 3000 && i % 4000 < 3040) {
            pcm[2 * i] = (int16_t)((i & 1) ? 30000 : -30000);
            pcm[2 * i + 1] = (int16_t)((i & 2) ? 30000 : -30000);
        }
    }
    return pcm;
}

struct FrameLog {
    std::vector<int> blockTypes[2];          // per channel, granule after granule
    int framesWithShort = 0, framesWithScfsi = 0, scfsiWithShort = 0;
};

// Encodes frame by frame through the interface and records the layer III decisions.
std::vector<uint8_t> EncodeLogged(const MpegAudioEncodeInfo &info, const std::vector<int16_t> &pcm,
                                  bool flushEach, FrameLog &log)
{
    Encoder e(info);
    auto *enc = static_cast<CMpegAudioLayer3Encoder *>(e.h->encoder);
    std::vector<uint8_t> out, room(8192);
    const uint8_t *in = (const uint8_t *)pcm.data(), *end = in + pcm.size() * 2;
    int channels = info.mode == 3 ? 1 : 2;
    while (end - in >= 4608) {
        uint8_t *o = room.data();
        int32_t w, u;
        EXPECT_EQ(1, MpegAudioEncode(e.h, &o, o + room.size(), &w, &in, in + 4608, &u));
        out.insert(out.end(), room.data(), room.data() + w);
        if (flushEach) {
            o = room.data();
            EXPECT_EQ(1, MpegAudioEncodeFlush(e.h, &o, o + room.size(), &w));
            out.insert(out.end(), room.data(), room.data() + w);
        }
        bool shortSeen = false, scfsiSeen = false;
        for (int ch = 0; ch < channels; ++ch) {
            for (int gr = 0; gr < 2; ++gr) {
                log.blockTypes[ch].push_back(enc->Granule(gr, ch).block_type);
                shortSeen |= enc->Granule(gr, ch).block_type == 2;
            }
            for (int k = 0; k < 4; ++k)
                scfsiSeen |= enc->Scfsi(ch, k) != 0;
        }
        log.framesWithShort += shortSeen;
        log.framesWithScfsi += scfsiSeen;
        log.scfsiWithShort += shortSeen && scfsiSeen;
    }
    uint8_t *o = room.data();
    int32_t w;
    EXPECT_EQ(1, MpegAudioEncodeFlush(e.h, &o, o + room.size(), &w));
    out.insert(out.end(), room.data(), room.data() + w);
    return out;
}

void ExpectCleanDecode(const std::vector<uint8_t> &out, const char *name, int channels)
{
    std::string path = ScratchPath(name);
    ASSERT_TRUE(WriteFile(path, out));
    std::vector<int16_t> dec;
    std::string err;
    EXPECT_TRUE(Decode(path, channels, dec, err, "-err_detect crccheck"));
    EXPECT_EQ("", err);
    EXPECT_GT(dec.size(), 0u);
}

TEST(Layer3, FlushRestartsTheReservoirAndPadsExactly)
{
    MpegAudioEncodeInfo info = MakeInfo(3, 44100, 128, 0);
    std::vector<int16_t> pcm = MakeSignal(Signal::Music, 44100, 40 * 1152);
    FrameLog log;
    std::vector<uint8_t> flushed = EncodeLogged(info, pcm, true, log);
    size_t end = 0;
    std::vector<FrameHeader> f = WalkFrames(flushed, &end);
    EXPECT_EQ(40u, f.size());
    EXPECT_EQ(flushed.size(), end);   // nothing re-emitted: the stream is its frames
    for (int mdb : MainDataBegins(flushed))
        EXPECT_EQ(0, mdb);
    ExpectCleanDecode(flushed, "flushed.mp3", 2);

    // Without flushes the reservoir is used, and a flush in the middle starts it again.
    FrameLog log2;
    std::vector<uint8_t> plain = EncodeLogged(info, pcm, false, log2);
    std::vector<int> mdb = MainDataBegins(plain);
    ASSERT_EQ(40u, mdb.size());
    EXPECT_EQ(0, mdb[0]);
    int used = 0;
    for (int m : mdb)
        used += m > 0;
    EXPECT_GT(used, 10);
    ExpectCleanDecode(plain, "plain.mp3", 2);
}

TEST(Layer3, NoReservoirAt320kbps48kHz)
{
    MpegAudioEncodeInfo info = MakeInfo(3, 48000, 320, 0);
    std::vector<int16_t> pcm = MakeSignal(Signal::Music, 48000, 12 * 1152);
    FrameLog log;
    std::vector<uint8_t> out = EncodeLogged(info, pcm, false, log);
    for (int mdb : MainDataBegins(out))
        EXPECT_EQ(0, mdb);
    ExpectCleanDecode(out, "r320.mp3", 2);
}

TEST(Layer3, BlockTypesSwitchThroughStartAndStop)
{
    MpegAudioEncodeInfo info = MakeInfo(3, 44100, 128, 0);
    FrameLog log;
    std::vector<uint8_t> out = EncodeLogged(info, Clicks(44100, 30), false, log);
    EXPECT_GT(log.framesWithShort, 0);
    for (int ch = 0; ch < 2; ++ch) {
        const std::vector<int> &b = log.blockTypes[ch];
        // Allowed successions: long to long or start, start to short, short to short or
        // stop, stop to long or start.
        static const bool kAllowed[4][4] = {{1, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 1, 1}, {1, 1, 0, 0}};
        for (size_t i = 1; i < b.size(); ++i)
            EXPECT_TRUE(kAllowed[b[i - 1]][b[i]]) << "granule " << i << ": " << b[i - 1] << " -> " << b[i];
    }
    ExpectCleanDecode(out, "clicks.mp3", 2);
}

TEST(Layer3, ScfsiIsZeroInFramesWithShortBlocks)
{
    // Steady sound uses scfsi; the clicks bring short blocks, where it must be 0.
    MpegAudioEncodeInfo info = MakeInfo(3, 48000, 192, 3);
    FrameLog log;
    std::vector<int16_t> pcm = Clicks(48000, 40);
    std::vector<uint8_t> out = EncodeLogged(info, pcm, false, log);
    EXPECT_GT(log.framesWithShort, 0);
    EXPECT_GT(log.framesWithScfsi, 0);
    EXPECT_EQ(0, log.scfsiWithShort);
    ExpectCleanDecode(out, "scfsi.mp3", 1);
}

TEST(Layer3, LowestBitRatesWithShortBlocksEnd)
{
    // Short blocks with large scale factors can need more side bits than a granule has:
    // every frame must still end and decode.
    struct Row { int rate, kbps, mode; };
    const Row rows[] = {{48000, 32, 0}, {32000, 32, 3}, {44100, 40, 2}};
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << r.rate << " Hz " << r.kbps << " kbit/s");
        MpegAudioEncodeInfo info = MakeInfo(3, r.rate, r.kbps, r.mode);
        FrameLog log;
        std::vector<uint8_t> out = EncodeLogged(info, Clicks(r.rate, 20), true, log);
        EXPECT_GT(log.framesWithShort, 0);
        ExpectCleanDecode(out, "lowrate.mp3", r.mode == 3 ? 1 : 2);
    }
}

TEST(Layer3, SilentGranulesCostNothing)
{
    MpegAudioEncodeInfo info = MakeInfo(3, 44100, 128, 3);
    std::vector<int16_t> pcm(2 * 4 * 1152, 0);
    FrameLog log;
    Encoder e(info);
    auto *enc = static_cast<CMpegAudioLayer3Encoder *>(e.h->encoder);
    std::vector<uint8_t> room(8192), all;
    const uint8_t *in = (const uint8_t *)pcm.data();
    for (int i = 0; i < 4; ++i) {
        uint8_t *o = room.data();
        int32_t w, u;
        ASSERT_EQ(1, MpegAudioEncode(e.h, &o, o + room.size(), &w, &in, in + 4608, &u));
        all.insert(all.end(), room.data(), room.data() + w);
    }
    for (int gr = 0; gr < 2; ++gr) {
        const GranuleInfo &g = enc->Granule(gr, 0);
        EXPECT_EQ(210, g.global_gain);
        EXPECT_EQ(0, g.big_values);
        EXPECT_EQ(0, g.count1);
        EXPECT_EQ(0, g.table_select[0]);
        EXPECT_EQ(0, g.scalefac_compress);
        EXPECT_EQ(0, g.block_type);
    }
    // The reservoir is full: stuffing keeps main_data_begin within its 9 bits, and the
    // stuffed silence followed by sound decodes cleanly.
    EXPECT_LE(enc->ReservoirBits(), 4088);
    std::vector<int16_t> music = MakeSignal(Signal::Music, 44100, 8 * 1152);
    for (int i = 0; i < 8; ++i) {
        const uint8_t *m = (const uint8_t *)music.data() + i * 4608;
        uint8_t *o = room.data();
        int32_t w, u;
        ASSERT_EQ(1, MpegAudioEncode(e.h, &o, o + room.size(), &w, &m, m + 4608, &u));
        all.insert(all.end(), room.data(), room.data() + w);
    }
    uint8_t *o = room.data();
    int32_t w;
    ASSERT_EQ(1, MpegAudioEncodeFlush(e.h, &o, o + room.size(), &w));
    all.insert(all.end(), room.data(), room.data() + w);
    size_t end = 0;
    EXPECT_EQ(12u, WalkFrames(all, &end).size());
    EXPECT_EQ(all.size(), end);
    ExpectCleanDecode(all, "silence.mp3", 1);
}

TEST(Layer3, FlushRefusesTooSmallRoom)
{
    MpegAudioEncodeInfo info = MakeInfo(3, 44100, 128, 0);
    Encoder e(info);
    std::vector<int16_t> pcm = MakeSignal(Signal::Music, 44100, 2 * 1152);
    std::vector<uint8_t> out(8192, 0xEE);
    const uint8_t *in = (const uint8_t *)pcm.data();
    uint8_t *o = out.data();
    int32_t w, u;
    ASSERT_EQ(1, MpegAudioEncode(e.h, &o, o + out.size(), &w, &in, in + 2 * 4608, &u));
    EXPECT_EQ(0, w);
    // Two padded frames of 418 bytes are owed; one byte less is refused, nothing written.
    EXPECT_EQ(0, MpegAudioEncodeFlush(e.h, &o, o + 835, &w));
    EXPECT_EQ(0, w);
    EXPECT_EQ(0xEE, out[0]);
    EXPECT_EQ(1, MpegAudioEncodeFlush(e.h, &o, o + 836, &w));
    EXPECT_EQ(836, w);
    EXPECT_EQ(0xEE, out[836]);
}

TEST(Reset, LayerThreeCombinationsRefused)
{
    MpegAudioEncodeHandle *h = MpegAudioEncodeInit();
    MpegAudioEncodeInfo lsf = MakeInfo(3, 22050, 64, 0);
    EXPECT_EQ(0, MpegAudioEncodeReset(h, &lsf));
    EXPECT_EQ(MPEGAUDIO_ERR_L3_VERSION, MpegAudioEncodeGetFatalError(h));
    MpegAudioEncodeInfo joint = MakeInfo(3, 44100, 128, 1);
    EXPECT_EQ(0, MpegAudioEncodeReset(h, &joint));
    EXPECT_EQ(MPEGAUDIO_ERR_L3_JOINT_STEREO, MpegAudioEncodeGetFatalError(h));
    MpegAudioEncodeTerm(h);
}

TEST(Crc, AcceptedByTheDecoderAndItsCorruptionCaught)
{
    for (int layer = 1; layer <= 3; ++layer) {
        SCOPED_TRACE(testing::Message() << "layer " << layer);
        // Layer II in joint stereo; layer I in stereo, because the reference decoder checks a
        // fixed 256 bits in layer I stereo, where ISO/IEC 11172-3 protects only the
        // transmitted allocations (fewer in joint stereo).
        MpegAudioEncodeInfo info = MakeInfo(layer, 44100, 128, layer == 2 ? 1 : 0, 1);
        std::vector<uint8_t> out;
        std::string err;
        ASSERT_TRUE(EncodeStream(kApi, info, MakeSignal(Signal::Music, 44100, 44100 / 4), false,
                                 out, err));
        std::vector<FrameHeader> f = WalkFrames(out, nullptr);
        ASSERT_GT(f.size(), 4u);
        for (const FrameHeader &h : f)
            EXPECT_EQ(1, h.protection);
        ExpectCleanDecode(out, "crc.mpa", 2);
        out[f[3].offset + 4] ^= 0x01;   // one bit of frame 3's CRC word
        std::string path = ScratchPath("crc-bad.mpa");
        ASSERT_TRUE(WriteFile(path, out));
        std::vector<int16_t> dec;
        Decode(path, 2, dec, err, "-err_detect crccheck");
        EXPECT_NE(std::string::npos, err.find("CRC")) << err;
    }
}

TEST(RoundTrip, LayerThreeDecodesCleanly)
{
    const RoundTrip rows[] = {
        {3, 44100, 128, 0, Signal::Music, 17, 0},
        {3, 44100, 192, 0, Signal::Sweep, 70, 0},
        {3, 48000, 320, 2, Signal::Noise, 12, 0},
        {3, 32000, 64, 3, Signal::Music, 19, 0},
        {3, 48000, 96, 3, Signal::Sine, 75, 1},
        {3, 32000, 32, 0, Signal::Music, 12, 0},
        {3, 44100, 256, 2, Signal::Music, 27, 1},
    };
    for (const RoundTrip &r : rows)
        CheckRoundTrip(r, false);
}

// Sound broken by silences: the reservoir fills in the silences and its overflow must be
// ancillary data, not part of a granule (where a decoder reads it as Huffman codes, reports
// "overread" and plays bursts). Every bit rate, since the stuffing lengths differ.
TEST(Layer3, ReservoirOverflowIsNotReadAsMainData)
{
    const int rate = 44100, second = rate;
    std::vector<int16_t> pcm = MakeSignal(Signal::Music, rate, 4 * second + 2 * 1152);
    for (int part = 1; part < 4; part += 2)   // seconds 1 and 3 silent, then a little sound
        std::fill(pcm.begin() + 2 * part * second, pcm.begin() + 2 * (part + 1) * second, 0);
    static const int kRates[] = {96, 112, 128, 160, 192, 224, 256, 320};
    double lastSnr = 0;
    for (int kbps : kRates) {
        SCOPED_TRACE(testing::Message() << kbps << " kbit/s");
        std::vector<uint8_t> out;
        std::string err;
        ASSERT_TRUE(EncodeStream(kApi, MakeInfo(3, rate, kbps, 0), pcm, false, out, err)) << err;
        std::string path = ScratchPath("stuffing.mp3"), raw = ScratchPath("stuffing.raw");
        ASSERT_TRUE(WriteFile(path, out));
        std::string log;
        ASSERT_EQ(0, RunCommand("ffmpeg -nostdin -v verbose -y -i '" + path +
                                "' -f s16le -ac 2 '" + raw + "'", err, log));
        EXPECT_EQ(std::string::npos, log.find("overread")) << log.substr(0, 2000);
        std::vector<int16_t> dec;
        ASSERT_TRUE(Decode(path, 2, dec, err)) << err;
        // Decoded silence stays silent: from 0.1 s into each silent second (past the codec
        // delay and the tail of the last note) to its end.
        ASSERT_GE(dec.size(), 2 * 4 * (size_t)second);
        for (int part = 1; part < 4; part += 2) {
            int peak = 0;
            for (size_t i = 2 * (part * second + second / 10); i < 2 * (size_t)(part + 1) * second; ++i)
                peak = std::max(peak, abs((int)dec[i]));
            EXPECT_LE(peak, 2) << "second " << part;
        }
        // More bits, less noise: the SNR rises with the bit rate.
        double snr = (AlignedSnr(pcm, 2, 0, dec, 2, 2000, nullptr) +
                      AlignedSnr(pcm, 2, 1, dec, 2, 2000, nullptr)) / 2;
        printf("  layer III %d kbit/s, sound and silence: SNR %.1f dB\n", kbps, snr);
        EXPECT_GT(snr, lastSnr + 0.5);
        lastSnr = snr;
    }
}

// The driver library flushes after every frame: each flush completes the open frames and
// restarts the reservoir, and the stream must still decode without a single complaint.
TEST(RoundTrip, FlushAfterEveryFrameDecodesCleanly)
{
    const RoundTrip rows[] = {
        {1, 48000, 256, 1, Signal::Music, 13, 0},
        {2, 44100, 192, 0, Signal::Music, 13, 1},
        {2, 24000, 96, 3, Signal::Music, 11, 0},
        {3, 44100, 128, 0, Signal::Music, 14, 0},
        {3, 48000, 64, 3, Signal::Music, 14, 1},
        {3, 32000, 96, 3, Signal::Music, 14, 0},
    };
    for (const RoundTrip &r : rows)
        CheckRoundTrip(r, true);
}

} // namespace
