// The capture file's clocks across runs: packs and PES packets of a later run continue the clock
// of the run before, in MPEG-1 system and MPEG-2 program streams.
#include "MpegConstants.h"
#include "StreamRestamp.h"
#include <gtest/gtest.h>
#include <cstdint>
#include <vector>

namespace {

using namespace mpeg;

// One pack as a multiplexer delivers it: the pack header with its clock, one video PES packet
// with a PTS (and a DTS), and a few payload bytes.
std::vector<uint8_t> Pack(bool mpeg2, uint64_t scr, uint64_t pts, uint64_t dts)
{
    std::vector<uint8_t> p = {0, 0, 1, kPackStartCode};
    if (mpeg2) {
        p.resize(14);
        WriteMpeg2Scr(&p[4], scr, 0);
        p[10] = 0x01, p[11] = 0x86, p[12] = 0xA3, p[13] = 0xF8;  // mux rate, no stuffing
    } else {
        p.resize(12);
        WriteTimeStamp(&p[4], kPtsPrefix, scr);
        p[9] = 0x80, p[10] = 0x01, p[11] = 0x01;
    }
    const uint8_t payload[] = {0, 0, 1, 0xB3, 0x14, 0x00};  // start codes in the payload stay
    size_t head = p.size();
    p.insert(p.end(), {0, 0, 1, kVideoStream, 0, 0});
    if (mpeg2) p.insert(p.end(), {0x80, 0xC0, 10});
    size_t stamps = p.size();
    p.resize(p.size() + 10);
    WriteTimeStamp(&p[stamps], kPtsBeforeDtsPrefix, pts);
    WriteTimeStamp(&p[stamps + 5], kDtsPrefix, dts);
    p.insert(p.end(), payload, payload + sizeof payload);
    size_t length = p.size() - head - 6;
    p[head + 4] = uint8_t(length >> 8), p[head + 5] = uint8_t(length);
    return p;
}

struct Clocks {
    uint64_t scr, pts, dts;
};

Clocks Read(bool mpeg2, const std::vector<uint8_t> &p)
{
    size_t stamps = mpeg2 ? 14 + 9 : 12 + 6;
    return {mpeg2 ? uint64_t(ReadMpeg2ScrBase(&p[4])) : uint64_t(ReadTimeStamp(&p[4])),
            uint64_t(ReadTimeStamp(&p[stamps])), uint64_t(ReadTimeStamp(&p[stamps + 5]))};
}

TEST(OstrelRestamp, LaterRunsContinueTheClock)
{
    for (bool mpeg2 : {false, true}) {
        SCOPED_TRACE(mpeg2 ? "MPEG-2 program stream" : "MPEG-1 system stream");
        StreamRestamp r;
        // The first run stays as it is.
        std::vector<uint8_t> first = Pack(mpeg2, 90000, 135000, 132000);
        std::vector<uint8_t> copy = first;
        r.Process(copy.data(), copy.size());
        EXPECT_EQ(first, copy);
        EXPECT_EQ(90000u, r.LastClock());
        // A run after 0.5 s stopped starts its clock at 0: moved on to 1.5 s, its stamps with it.
        r.NewRun(45000);
        std::vector<uint8_t> second = Pack(mpeg2, 0, 45000, 42000);
        second.insert(second.end(), {0, 0, 1, kProgramEndCode});
        std::vector<uint8_t> tail(second.end() - 10, second.end());
        r.Process(second.data(), second.size());
        Clocks c = Read(mpeg2, second);
        EXPECT_EQ(135000u, c.scr);
        EXPECT_EQ(180000u, c.pts);
        EXPECT_EQ(177000u, c.dts);
        EXPECT_EQ(tail, std::vector<uint8_t>(second.end() - 10, second.end()));  // payload kept
        std::vector<uint8_t> later = Pack(mpeg2, 3000, 48000, 45000);
        r.Process(later.data(), later.size());
        EXPECT_EQ(138000u, Read(mpeg2, later).scr);
        EXPECT_EQ(138000u, r.LastClock());
    }
}

TEST(OstrelRestamp, UnparsedBytesAreLeftAlone)
{
    StreamRestamp r;
    std::vector<uint8_t> odd = {0, 0, 2, 0xBA, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    std::vector<uint8_t> copy = odd;
    r.Process(copy.data(), copy.size());
    EXPECT_EQ(odd, copy);
    // A packet whose length runs past the buffer is not touched.
    std::vector<uint8_t> cut = Pack(true, 900, 900, 900);
    cut.resize(cut.size() - 3);
    r.NewRun(0);
    copy = cut;
    r.Process(copy.data(), copy.size());
    EXPECT_EQ(std::vector<uint8_t>(cut.begin() + 14, cut.end()),
              std::vector<uint8_t>(copy.begin() + 14, copy.end()));
}

}  // namespace
