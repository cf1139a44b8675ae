// Host frame engine: BT.656 timing codes and blanking, field blocks, the command list and the
// four-block ring's states.
#include "HostFrames.h"
#include <gtest/gtest.h>
#include <vector>

using namespace zorbin;

TEST(HostFrames, TimingCodesPerLine)
{
    struct Case {
        bool pal, secondFirst;
        uint32_t line;
        uint8_t eav, sav;
    } cases[] = {
        {false, false, 0, 0xF1, 0xEC},   {false, false, 1, 0xB6, 0xAB},   {false, false, 4, 0xF1, 0xEC},
        {false, false, 5, 0xF1, 0xEC},   {false, false, 6, 0xB6, 0xAB},   {false, false, 35, 0xF1, 0xEC},
        {false, false, 36, 0x9D, 0x80},  {false, false, 37, 0xDA, 0xC7},  {false, false, 523, 0xDA, 0xC7},
        {false, false, 524, 0x9D, 0x80}, {false, false, 525, 0xF1, 0xEC}, {true, false, 0, 0xF1, 0xEC},
        {true, false, 1, 0xB6, 0xAB},    {true, false, 3, 0xF1, 0xEC},    {true, false, 4, 0xB6, 0xAB},
        {true, false, 48, 0x9D, 0x80},   {true, false, 623, 0xDA, 0xC7},  {true, false, 624, 0xB6, 0xAB},
        {true, false, 625, 0xF1, 0xC7},  // PAL pair 312 ends with SAV C7
        // Field order flag: the frame's odd line is the first line of a pair.
        {false, true, 0, 0xB6, 0xAB},    {false, true, 1, 0xF1, 0xEC},    {true, true, 624, 0xF1, 0xC7},
    };
    for (const Case &c : cases) {
        HostFrameGeometry g;
        g.pal = c.pal;
        g.pitch = c.pal ? 1728 : 1716;
        g.pairs = c.pal ? 313 : 263;
        g.secondFieldFirst = c.secondFirst;
        uint8_t eav = 0, sav = 0;
        HostFrameCodes(g, c.line, &eav, &sav);
        EXPECT_EQ(c.eav, eav) << c.pal << c.secondFirst << " line " << c.line;
        EXPECT_EQ(c.sav, sav) << c.pal << c.secondFirst << " line " << c.line;
    }
}

TEST(HostFrames, DescribingKeepsThePictureArea)
{
    HostFrameGeometry g;
    // The fill byte 0x5A occurs neither in the blanking pair 80 10 nor in the code prefix FF 00
    // 00, so a write that strays into the picture is seen.
    std::vector<uint8_t> frame(g.Size(), 0x5A);
    DescribeHostFrame(frame.data(), g);
    for (uint32_t line = 0; line < 2 * g.pairs; ++line) {
        const uint8_t *l = &frame[size_t(line) * g.pitch];
        uint8_t eav, sav;
        HostFrameCodes(g, line, &eav, &sav);
        // A line holds 1440 picture bytes, the EAV in bytes 1440 to 1443, blanking pairs, and the
        // SAV in its last 4 bytes. With a pitch of 1716 the blanking covers 1444 to 1711, which is
        // 134 pairs.
        for (int i = 0; i < 1440; ++i)
            ASSERT_EQ(0x5A, l[i]) << "line " << line << " byte " << i;
        EXPECT_EQ((std::vector<uint8_t>{0xFF, 0, 0, eav}), std::vector<uint8_t>(l + 1440, l + 1444)) << line;
        EXPECT_EQ((std::vector<uint8_t>{0xFF, 0, 0, sav}), std::vector<uint8_t>(l + g.pitch - 4, l + g.pitch)) << line;
        for (uint32_t b = 1444; b < g.pitch - 4; b += 2)
            ASSERT_TRUE(l[b] == 0x80 && l[b + 1] == 0x10) << "blanking, line " << line << " byte " << b;
    }
}

TEST(HostFrames, FieldBlocksAndCommandList)
{
    HostFrameGeometry g;
    uint32_t first[11], second[11], a = 0x10100000, E = g.Size();
    HostFieldBlocks(first, second, a, g);
    EXPECT_EQ((std::vector<uint32_t>{0x9000030C, a, a + E + 1, a + E, 0x40000010}), std::vector<uint32_t>(first, first + 5));
    // The first block has its start address in word 1, the second in word 2. That is why the
    // checks for the two blocks look at different words.
    EXPECT_EQ(a + g.pitch, second[2]);
    g.secondFieldFirst = true;
    HostFieldBlocks(first, second, a, g);
    EXPECT_EQ(a + g.pitch, first[1]) << "every field block begins one line later";
    EXPECT_EQ(a, second[2]) << "the second field begins at the frame start";
    g.secondFieldFirst = false;

    // The frame addresses lie 0x108180 bytes apart, which is 1728 * 626, the size of a PAL frame
    // with 313 pairs.
    const uint32_t B = 0x10000000, ring[4] = {B + 0x100000, B + 0x208180, B + 0x310300, B + 0x418480};
    std::vector<uint32_t> list(kCommandListWords + 1, 0xDEADBEEF);
    BuildCommandList(list.data(), B, ring[2], ring, g);
    EXPECT_EQ((std::vector<uint32_t>{0x80000000, B + 0xC014, 0x90000140, 0x80000000, 0x50000000}),
              std::vector<uint32_t>(list.begin(), list.begin() + 5));
    // Lead-in blocks are 11 words long and start at word 5. Both fields come from the frame given
    // as the third argument, here ring[2], and not from ring[0].
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(i % 2 ? ring[2] + E + 1 : ring[2], list[5 + 11 * i + 1]) << "lead-in block " << i;
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(ring[k], list[kRingOffset / 4 + 28 * k + 1]) << k;
        EXPECT_EQ(B + 0xC008, list[kRingOffset / 4 + 28 * k + 23]) << k;
    }
    EXPECT_EQ(0x80000000u, list[183]);
    // The last word points at the first ring entry and not at the list's start, so the lead-in
    // stays outside the repeated part.
    EXPECT_EQ(B + 0xC000 + kRingOffset, list[184]);
    EXPECT_EQ(0xDEADBEEFu, list[185]) << "185 words";
}

namespace {

// The callbacks capture this and the ring keeps a pointer to the list's words, so a fixture must
// stay where it was built. The list and the counters are declared before the ring because members
// are initialised in that order.
struct RingFixture {
    std::vector<uint32_t> list = std::vector<uint32_t>(kCommandListWords);
    int kicks = 0, starts = 0, stops = 0, givenBack = 0;
    int32_t startResult = 0;
    CHostFrameRing ring{list.data(), 0x10000000, HostFrameGeometry(),
                        {[this] { ++kicks; }, [this] { ++starts; return startResult; }, [this] { ++stops; },
                         [this] { ++givenBack; }}};
    uint32_t Slot(int k) const { return list[kRingOffset / 4 + 28 * k + 1]; }
};

} // namespace

TEST(HostFrames, RingStartsWhenFullRefillsAndStarves)
{
    RingFixture f;
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(0, f.ring.Queue(0x1000 * (i + 1), false));
        EXPECT_EQ(i < 3 ? 0 : 1, f.starts) << i;
    }
    EXPECT_EQ(CHostFrameRing::kRunning, f.ring.State());
    EXPECT_EQ(0u, f.ring.WriteIndex());
    EXPECT_EQ(0x1000u, f.list[5 + 1]) << "lead-in plays the first frame";
    f.ring.FrameDone();  // slot 0 played
    EXPECT_EQ(1, f.givenBack);
    EXPECT_EQ(0, f.ring.Queue(0x5000, false));
    EXPECT_EQ(0x5000u, f.Slot(0)) << "the fifth frame goes into slot 0 again";
    EXPECT_EQ(2u, f.ring.WriteIndex());
    // Five frames were queued and one has played, so these four completions use up the rest and
    // leave the ring starved.
    for (int i = 0; i < 4; ++i)
        f.ring.FrameDone();
    EXPECT_EQ(CHostFrameRing::kStarved, f.ring.State());
    int kicks = f.kicks;
    EXPECT_EQ(0, f.ring.Queue(0x6000, false));
    EXPECT_EQ(CHostFrameRing::kRunning, f.ring.State());
    EXPECT_EQ(kicks + 1, f.kicks) << "a starved ring is kicked when a frame comes";
}

TEST(HostFrames, SingleLastFrameFillsTheRingAndDrains)
{
    RingFixture f;
    EXPECT_EQ(0, f.ring.Queue(0x7000, true));
    EXPECT_EQ(1, f.starts) << "starts at once";
    // With no further frame to come, the same address goes into all four slots, so whichever slot
    // plays next has a valid picture.
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(0x7000u, f.Slot(k)) << k;
    EXPECT_EQ(CHostFrameRing::kDraining, f.ring.State());
    f.ring.FrameDone();
    EXPECT_EQ(1, f.stops) << "the last frame played stops stream 7";
    EXPECT_EQ(CHostFrameRing::kFinished, f.ring.State());

    RingFixture failing;
    failing.startResult = 19;
    EXPECT_EQ(19, failing.ring.Queue(0x7000, true));
    EXPECT_EQ(CHostFrameRing::kListBuilt, failing.ring.State()) << "a failing start keeps the state";
}
