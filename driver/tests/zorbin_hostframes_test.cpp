// Host frame engine: BT.656 timing codes and blanking, field blocks, the command list and the
// four-block ring's states.
#include "HostFrames.h"
#include "PcmTone.h"
#include "ZorbinTestSupport.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

using namespace zorbin;

TEST(HostFrames, TimingCodesPerLine)
{
    struct Case {
        bool pal, secondFirst;
        uint32_t line;
        // The fourth byte of a BT.656 timing code: 0x40 is the field bit, 0x20 vertical blanking,
        // 0x10 set for EAV and clear for SAV, and the low four bits are protection bits derived
        // from those three. So 0x9D is EAV in field 0 outside blanking, and 0xEC is SAV in field 1
        // inside blanking.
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

// In memory a line begins with its 1440 picture bytes, 720 pixels of two bytes, then come the EAV,
// the blanking and, as the last four bytes, the SAV. At a pitch of 1716 that leaves 1716 - 1440 -
// 8 = 268 bytes of blanking.
TEST(HostFrames, DescribingKeepsThePictureArea)
{
    HostFrameGeometry g;
    // The fill value 0x5A is none of the bytes used for blanking or the fixed part of the codes,
    // so a stray write into the picture area shows up.
    std::vector<uint8_t> frame(g.Size(), 0x5A);
    DescribeHostFrame(frame.data(), g);
    for (uint32_t line = 0; line < 2 * g.pairs; ++line) {
        const uint8_t *l = &frame[size_t(line) * g.pitch];
        uint8_t eav, sav;
        HostFrameCodes(g, line, &eav, &sav);
        // The byte loops use ASSERT, which ends the test at the first wrong byte; EXPECT could
        // report up to 1440 failures for a single line.
        for (int i = 0; i < 1440; ++i)
            ASSERT_EQ(0x5A, l[i]) << "line " << line << " byte " << i;
        EXPECT_EQ((std::vector<uint8_t>{0xFF, 0, 0, eav}), std::vector<uint8_t>(l + 1440, l + 1444)) << line;
        EXPECT_EQ((std::vector<uint8_t>{0xFF, 0, 0, sav}), std::vector<uint8_t>(l + g.pitch - 4, l + g.pitch)) << line;
        // Blanking is written as pairs of chroma 0x80 and luma 0x10, so the loop steps by two and
        // relies on an even pitch.
        for (uint32_t b = 1444; b < g.pitch - 4; b += 2)
            ASSERT_TRUE(l[b] == 0x80 && l[b + 1] == 0x10) << "blanking, line " << line << " byte " << b;
    }
}

TEST(HostFrames, FieldBlocksAndCommandList)
{
    HostFrameGeometry g;
    // E is the size of the whole frame, so a + E is the first byte behind it. The first field's
    // block points there with words 2 and 3 besides giving the frame's start in word 1.
    uint32_t first[11], second[11], a = 0x10100000, E = g.Size();
    HostFieldBlocks(first, second, a, g);
    EXPECT_EQ((std::vector<uint32_t>{0x9000030C, a, a + E + 1, a + E, 0x40000010}), std::vector<uint32_t>(first, first + 5));
    EXPECT_EQ(a + g.pitch, second[2]);
    // The start address moves by one line between the two blocks: the first field now begins at a
    // + pitch and the second at a. It is found in word 1 of the first block but in word 2 of the
    // second.
    g.secondFieldFirst = true;
    HostFieldBlocks(first, second, a, g);
    EXPECT_EQ(a + g.pitch, first[1]) << "every field block begins one line later";
    EXPECT_EQ(a, second[2]) << "the second field begins at the frame start";
    g.secondFieldFirst = false;

    // The four frames lie 0x108180 = 1081728 bytes apart, which is exactly one PAL frame of 1728 *
    // 313 * 2 bytes.
    const uint32_t B = 0x10000000, ring[4] = {B + 0x100000, B + 0x208180, B + 0x310300, B + 0x418480};
    // One word more than the list needs, filled with a marker. It must still hold 0xDEADBEEF at
    // the end, which shows that the builder stops after its last word.
    std::vector<uint32_t> list(kCommandListWords + 1, 0xDEADBEEF);
    // The lead-in gets ring[2] rather than ring[0], so that a builder which took the first slot's
    // frame for the lead-in would be noticed. With the list at bus address B + 0xC000, the
    // expected B + 0xC014 is byte 20, or word 5, where the lead-in blocks start.
    BuildCommandList(list.data(), B, ring[2], ring, g);
    EXPECT_EQ((std::vector<uint32_t>{0x80000000, B + 0xC014, 0x90000140, 0x80000000, 0x50000000}),
              std::vector<uint32_t>(list.begin(), list.begin() + 5));
    // Six blocks of 11 words follow the five head words, alternating between the fields, so the
    // lead-in goes through its frame three times. Only the even blocks carry the frame's start in
    // word 1; the odd ones have the address behind the frame there.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(i % 2 ? ring[2] + E + 1 : ring[2], list[5 + 11 * i + 1]) << "lead-in block " << i;
    // A ring slot takes 28 words. Word 1 is the frame address that changes when a frame is queued,
    // and word 23 refers back to B + 0xC008, which is word 2 of the list head.
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(ring[k], list[kRingOffset / 4 + 28 * k + 1]) << k;
        EXPECT_EQ(B + 0xC008, list[kRingOffset / 4 + 28 * k + 23]) << k;
    }
    EXPECT_EQ(0x80000000u, list[183]);
    // The last word is the address of slot 0, which closes the ring and leaves the lead-in out of
    // the loop. The sizes add up: 5 head words, 6 * 11 for the lead-in, 4 * 28 for the slots and 2
    // closing words make 185.
    EXPECT_EQ(B + 0xC000 + kRingOffset, list[184]);
    EXPECT_EQ(0xDEADBEEFu, list[185]) << "185 words";
}

namespace {

// Runs the ring without a card: the four callbacks, in the order kick, start, stop and give back,
// only count their calls. They capture this, so a fixture must not be copied or moved, and list
// has to stay declared before ring, because ring is constructed from list.data().
struct RingFixture {
    std::vector<uint32_t> list = std::vector<uint32_t>(kCommandListWords);
    int kicks = 0, starts = 0, stops = 0, givenBack = 0;
    // What the start callback returns; a test sets it to a nonzero value to make the start fail.
    int32_t startResult = 0;
    CHostFrameRing ring{list.data(), 0x10000000, HostFrameGeometry(),
                        {[this] { ++kicks; }, [this] { ++starts; return startResult; }, [this] { ++stops; },
                         [this] { ++givenBack; }}};
    // Reads the frame address straight from the command list, so the tests see what the engine
    // would play and not the ring's own bookkeeping.
    uint32_t Slot(int k) const { return list[kRingOffset / 4 + 28 * k + 1]; }
};

} // namespace

// The start is held back until the fourth frame, when no slot is empty any more. Later frames
// overwrite slots that have been played, and a ring whose frames have all been played waits as
// starved until the next one arrives.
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
    // After the fifth frame the ring holds four unplayed ones, in slots 1, 2, 3 and 0, so it takes
    // four completions to run dry.
    for (int i = 0; i < 4; ++i)
        f.ring.FrameDone();
    EXPECT_EQ(CHostFrameRing::kStarved, f.ring.State());
    // The count is compared with its value before the call, since kicks may already have happened
    // while the ring was running.
    int kicks = f.kicks;
    EXPECT_EQ(0, f.ring.Queue(0x6000, false));
    EXPECT_EQ(CHostFrameRing::kRunning, f.ring.State());
    EXPECT_EQ(kicks + 1, f.kicks) << "a starved ring is kicked when a frame comes";
}

// A frame marked as last does not wait for the ring to fill: its address goes into all four slots
// and the engine starts at once. No tail is set here, so the first completion already stops the
// engine.
TEST(HostFrames, SingleLastFrameFillsTheRingAndDrains)
{
    RingFixture f;
    EXPECT_EQ(0, f.ring.Queue(0x7000, true));
    EXPECT_EQ(1, f.starts) << "starts at once";
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(0x7000u, f.Slot(k)) << k;
    EXPECT_EQ(CHostFrameRing::kDraining, f.ring.State());
    f.ring.FrameDone();
    EXPECT_EQ(1, f.stops) << "the last frame played stops stream 7";
    EXPECT_EQ(CHostFrameRing::kFinished, f.ring.State());

    // The result of the start callback comes back through Queue unchanged, and the ring stays at
    // kListBuilt instead of going on to kDraining.
    RingFixture failing;
    failing.startResult = 19;
    EXPECT_EQ(19, failing.ring.Queue(0x7000, true));
    EXPECT_EQ(CHostFrameRing::kListBuilt, failing.ring.State()) << "a failing start keeps the state";

    RingFixture full;
    full.startResult = 19;
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(0, full.ring.Queue(0x1000 * (i + 1), false));
    EXPECT_EQ(19, full.ring.Queue(0x4000, false)) << "the failed start when the ring fills is reported";
    EXPECT_EQ(CHostFrameRing::kListBuilt, full.ring.State());
}

// A configured pitch is used only if it is usable; otherwise the standard's own pitch, passed as
// the second argument, is returned. 1448 is the smallest that works, 1440 picture bytes plus two
// codes of four, and the odd 1721 is refused. The upper cases agree with a frame limit of 1081728
// bytes: 2056 * 526 = 1081456 fits, while 2058 * 526 = 1082508 does not.
TEST(HostFrames, IniLinePitchFallsBackWhenUnusable)
{
    struct Case {
        int value;
        uint32_t pairs, expected;
    } cases[] = {
        {0, 263, 1716},    {1720, 263, 1720}, {1721, 263, 1716}, {1446, 263, 1716}, {1448, 263, 1448},
        {-4, 313, 1728},   {1728, 313, 1728}, {1730, 313, 1728}, {2056, 263, 2056}, {2058, 263, 1716},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.expected, HostLinePitch(c.value, c.pairs == 313 ? 1728 : 1716, c.pairs)) << c.value << " " << c.pairs;
}

// The tail is the number of times the last frame is played again before the stop. With a tail of 7
// and three frames queued, nine completions cover the three frames and six replays, and the tenth,
// for the seventh replay, stops the engine.
TEST(HostFrames, DrainAfterTheLastFrameReplaysItForTheTail)
{
    RingFixture f;
    f.ring.SetTail(7);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(0, f.ring.Queue(0x1000 * (i + 1), i == 2));
    EXPECT_EQ(CHostFrameRing::kDraining, f.ring.State());
    EXPECT_EQ(0x3000u, f.Slot(3)) << "slots after the last frame replay it";
    for (int i = 0; i < 3 + 6; ++i)
        f.ring.FrameDone();
    EXPECT_EQ(0, f.stops) << "the last frame and six replays played";
    EXPECT_EQ(CHostFrameRing::kDraining, f.ring.State());
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(0x3000u, f.Slot(k)) << k;
    f.ring.FrameDone();
    EXPECT_EQ(1, f.stops);
    EXPECT_EQ(CHostFrameRing::kFinished, f.ring.State());
}

// DrainNow ends a stream in which no frame was marked as last, by treating the newest queued frame
// as the last one. What it has to do depends on whether the engine is running, starved or not yet
// started.
TEST(HostFrames, ClientStopDrainsFromRunningAndFromStarved)
{
    RingFixture running;
    for (uint32_t i = 0; i < 4; ++i)
        running.ring.Queue(0x1000 * (i + 1), false);
    running.ring.FrameDone();
    running.ring.Queue(0x5000, false);  // slot 0 again; newest
    EXPECT_TRUE(running.ring.DrainNow());
    EXPECT_EQ(CHostFrameRing::kDraining, running.ring.State());
    for (int i = 0; i < 4; ++i)
        running.ring.FrameDone();
    EXPECT_EQ(1, running.stops) << "the newest frame counts as the last";

    RingFixture starved;
    starved.ring.Queue(0x1000, false);
    // The refusal has no lasting effect: the three frames queued next still fill the ring and
    // start it, otherwise it could not reach kStarved below.
    EXPECT_FALSE(starved.ring.DrainNow()) << "the engine never started: nothing drains";
    for (uint32_t i = 1; i < 4; ++i)
        starved.ring.Queue(0x1000 * (i + 1), false);
    for (int i = 0; i < 4; ++i)
        starved.ring.FrameDone();
    ASSERT_EQ(CHostFrameRing::kStarved, starved.ring.State());
    int kicks = starved.kicks;
    // A starved engine is waiting, so setting the state alone would not end anything. The newest
    // frame, 0x4000, is put into all slots and the engine is kicked, and its next completion
    // brings the stop.
    EXPECT_TRUE(starved.ring.DrainNow());
    EXPECT_EQ(kicks + 1, starved.kicks) << "the waiting engine is let go";
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(0x4000u, starved.Slot(k)) << k;
    starved.ring.FrameDone();
    EXPECT_EQ(1, starved.stops) << "the newest frame already played: the tail (0) is over";
}

// ---- Frames fed by a client through stream 7, played and encoded by the simulated card ----

extern "C" int32_t WINAPI DrvDataRequest(Sess *, BufferDescriptor *);
// The settings go in as void *, so the compiler does not check which structure a caller passes;
// the tests here pass a DrvVideoSettings.
extern "C" int32_t WINAPI DrvSetVideoSettings(Sess *, void *);

namespace {

// Bounded by FedLuma: the highest value is 30 + 20 * 7 + 25 * 3 = 245, and a ninth frame would
// reach 265 and wrap in the uint8_t. Neighbouring frames differ by 20 in a quadrant, more than
// twice the tolerance of 6 in CheckPictures, so a picture cannot match two of them.
const uint32_t kFed = 8;

// Luma of fed frame i in quadrant q (0 top left, 1 top right, 2 bottom left, 3 bottom right).
uint8_t FedLuma(uint32_t i, unsigned q) { return uint8_t(30 + 20 * i + 25 * q); }

struct FeedCase {
    const char *name;
    bool pal, secondFieldFirst;
    bool stopWhileDraining;  // the client stops right after handing in the last frame
    const char *iniPitch;    // "VideoLineNTSC" / "VideoLinePAL" in quorvex.ini, or nullptr
};

// Fills the picture area of a frame record with frame i.
void PaintFrame(FrameBufferRecord *r, uint32_t i, bool pal)
{
    unsigned lines = pal ? 576 : 480;
    for (unsigned y = 0; y < lines; ++y) {
        uint8_t *row = r->active + size_t(y) * r->pitch;
        for (unsigned x = 0; x < 720; x += 2) {
            // Two pixels share four bytes, chroma and luma in turn, and chroma 128 keeps the
            // picture grey. For frame 2 at x = 400, y = 300 of 480 lines the quadrant is 3 and the
            // luma 30 + 40 + 75 = 145, written to bytes 801 and 803 of the row.
            uint8_t l = FedLuma(i, (x >= 360 ? 1 : 0) + (y >= lines / 2 ? 2 : 0));
            row[2 * x] = 128, row[2 * x + 1] = l, row[2 * x + 2] = 128, row[2 * x + 3] = l;
        }
    }
}

template <class F> bool WaitFor(F done, DWORD ms) { return qvtest::WaitUntil(done, ms); }

uint32_t ClientStreamState(Sess *s, uint32_t stream)
{
    // The call's result is ignored, so a failing call may leave the 0, which is neither of the
    // states 1 and 3 that the tests look for.
    uint32_t state = 0;
    DrvGetStreamStatus(s, stream, &state);
    return state;
}

// Takes an empty record (a frame of stream 7, a PCM slot of 13), waiting at most ms.
FrameBufferRecord *TakeRecord(Sess *s, CompletionObject *c, DWORD ms, uint32_t stream = 7)
{
    void *slot = nullptr;
    // A result of 1 means the request is pending and slot is filled in later. As slot is a local
    // variable, the function must not return before the request has either completed or been
    // cancelled.
    int32_t r = DrvGetData(s, stream, &slot, c);
    if (r == 1) {
        // A record handed over between the timeout and the cancel is still taken.
        if (WaitForSingleObject(c->event, ms) != WAIT_OBJECT_0 && DrvCancelCompletion(s, c) == 0)
            return nullptr;
        r = c->result;
    }
    return r == 0 ? static_cast<FrameBufferRecord *>(slot) : nullptr;
}

// Collects stream 6's filled buffers until none comes for 300 ms.
void Collect(Sess *s, CompletionObject *c, std::vector<uint8_t> &es)
{
    for (;;) {
        void *got = nullptr;
        int32_t r = DrvReleaseData(s, 6, &got, c);
        if (r == 1) {
            if (WaitForSingleObject(c->event, 300) != WAIT_OBJECT_0) {
                DrvCancelCompletion(s, c);
                return;
            }
            r = c->result;
        }
        if (r != 0 || !got)
            return;
        auto *b = static_cast<BufferDescriptor *>(got);
        // The bytes are copied before DrvReadStream hands the buffer back, because from then on it
        // can be filled again.
        es.insert(es.end(), b->data, b->data + b->length);
        DrvReadStream(s, 6, b);
    }
}

// One run: kFed distinct frames fed, the last one marked, the stream stopped after the
// drain; returns the encoded video.
std::vector<uint8_t> FeedRun(Sess *s, const FeedCase &c)
{
    // Failures in here are reported with EXPECT or ADD_FAILURE, since ASSERT cannot be used in a
    // function that returns a value. Cleanup therefore still runs after a failure.
    std::vector<uint8_t> es;
    CompletionObject *data, *out;
    DrvCreateCompletion(s, 0, &data);
    DrvCreateCompletion(s, 0, &out);
    EXPECT_EQ(0, DrvStreamControl(s, 6, 2, 0));
    // Declared at function level so that the buffers outlive the stop of stream 6 further down.
    ClientBuffers buffers(s, 64);
    EXPECT_EQ(0, DrvStreamControl(s, 7, 2, 0));
    for (uint32_t i = 0; i < kFed; ++i) {
        // Stream 7 has four frame records for eight frames, so from the fifth frame on this waits
        // until the ring gives a played one back.
        FrameBufferRecord *r = TakeRecord(s, data, 5000);
        if (!r) {
            ADD_FAILURE() << c.name << ": no empty frame for frame " << i;
            break;
        }
        EXPECT_EQ(16u, r->format);
        // A pitch from the ini file takes precedence over the standard's 1728 or 1716, and the
        // picture must follow it: at 1720 the active area starts 40 * 1720 = 68800 bytes into the
        // frame.
        EXPECT_EQ(c.iniPitch ? uint32_t(atoi(c.iniPitch)) : c.pal ? 1728u : 1716u, r->pitch) << c.name;
        EXPECT_EQ(r->data + r->pitch * (c.pal ? 48 : 40), r->active);
        PaintFrame(r, i, c.pal);
        if (i == kFed - 1)
            r->flags |= 0x1;
        EXPECT_EQ(0, DrvDataRequest(s, reinterpret_cast<BufferDescriptor *>(r)));
    }
    // Here the stop arrives while frames are still waiting to be played. It has to return within
    // five seconds and yet let the drain finish, because CheckPictures later insists on finding
    // the last fed frame.
    if (c.stopWhileDraining) {
        DWORD t = GetTickCount();
        EXPECT_EQ(0, DrvStreamControl(s, 7, 1, 0)) << c.name;
        EXPECT_LT(GetTickCount() - t, 5000u) << c.name;
    } else {
        EXPECT_TRUE(WaitFor([&] { return ClientStreamState(s, 7) == 3; }, 10000)) << c.name << ": the ring did not finish";
        EXPECT_EQ(0, DrvStreamControl(s, 7, 1, 0)) << c.name;
    }
    EXPECT_EQ(1u, ClientStreamState(s, 7)) << c.name;
    EXPECT_EQ(CHostFrameRing::kIdle, s->Codec()->HostFrames().RingState()) << c.name;
    EXPECT_FALSE(kov72::FindSimBoard(0)->FrameEngineRunning()) << c.name << ": the engine did not stop";
    // Nothing reads stream 6 before this point. Collecting has to come before stream 6 is stopped,
    // and only after stream 7 has ended, so that the video of the drained frames is included.
    Collect(s, out, es);
    EXPECT_EQ(0, DrvStreamControl(s, 6, 1, 0));
    DrvFreeCompletion(s, data);
    DrvFreeCompletion(s, out);
    return es;
}

// Decodes the video of `path` (a Unix path) and matches every picture to a fed frame: they must
// come in fed order, from the first to the last, each fed frame at least once. Returns the
// number of pictures.
size_t CheckPictures(const std::string &path, const FeedCase &c)
{
    const std::string raw = path + ".yuv";
    // With -v error ffmpeg prints only errors and -xerror makes it quit at one, so empty output
    // stands for a decode without errors.
    EXPECT_EQ("", RunCapture("/usr/bin/ffmpeg -v error -xerror -y -i " + path + " -map 0:v -f rawvideo -pix_fmt yuv420p " + raw))
        << c.name;
    unsigned w = 720, h = c.pal ? 576 : 480;
    std::vector<uint8_t> pictures = Load(raw);
    // A yuv420p picture has 1.5 bytes per pixel: 518400 bytes for 720x480 and 622080 for 720x576.
    // The division drops an incomplete picture at the end.
    size_t n = pictures.size() / (size_t(w) * h * 3 / 2);
    EXPECT_GE(n, size_t(kFed)) << c.name;
    // Leaves early because front() and back() below must not be called on an empty vector.
    if (n < kFed)
        return n;
    std::vector<int> order;
    for (size_t p = 0; p < n; ++p) {
        const uint8_t *y = pictures.data() + p * w * h * 3 / 2;  // the luma plane
        int match = -1;
        for (uint32_t i = 0; i < kFed && match < 0; ++i) {
            bool all = true;
            for (unsigned q = 0; q < 4; ++q) {
                // Samples the middle of each quadrant, far from the edges where coding blurs
                // neighbouring values. For 480 lines the points are x = 180 or 540 and y = 120 or
                // 360, and frame 2 should read about 70, 95, 120 and 145 there.
                unsigned cx = (q & 1) ? 540 : 180, cy = (q & 2) ? h * 3 / 4 : h / 4;
                all = all && std::abs(int(y[cy * w + cx]) - int(FedLuma(i, q))) <= 6;
            }
            if (all)
                match = int(i);
        }
        EXPECT_GE(match, 0) << c.name << ": picture " << p << " is no fed frame";
        order.push_back(match);
    }
    // Sorted order allows repeats, which the lead-in and the replays of the last frame produce,
    // but not a step back. Gaps are caught by the search for each fed frame below.
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end())) << c.name << " " << path << ": " << testing::PrintToString(order);
    EXPECT_EQ(0, order.front()) << c.name;
    EXPECT_EQ(int(kFed - 1), order.back()) << c.name << ": the last fed frame is missing";
    for (uint32_t i = 0; i < kFed; ++i)
        EXPECT_NE(order.end(), std::find(order.begin(), order.end(), int(i))) << c.name << ": frame " << i << " lost";
    return n;
}

void CheckDecoded(const std::vector<uint8_t> &es, const FeedCase &c, const std::string &file)
{
    ASSERT_GT(es.size(), 1000u) << c.name;
    std::string path = qvtest::OutputPath(file.c_str());
    Save(path, es);
    CheckPictures(path, c);
}

// Standard and field order, as a client sets them before it feeds frames.
void Configure(Sess *s, const FeedCase &c)
{
    const char *key = c.pal ? "VideoLinePAL" : "VideoLineNTSC";
    // The key only has to exist while the settings calls below run, and it is removed again at the
    // end so that it cannot affect a later case. Passing nullptr deletes a key, so a case without
    // its own pitch also clears a leftover one.
    WritePrivateProfileStringA("kov.zorbin.conf", key, c.iniPitch, "quorvex.ini");
    DrvVideoSettings v{};
    v.mask = 0x1;
    v.standard = c.pal ? 2 : 1;
    EXPECT_EQ(0, DrvSetVideoSettings(s, &v));
    VideoEncodeBlock p{};
    p.mask = 0x10;
    p.width = 720;
    p.height = c.pal ? 576 : 480;
    EXPECT_EQ(0, DrvSetVideoEncodeParams(s, &p));
    FrameParamBlock f{};
    f.mask = 0x4;
    f.pictureSwitch = c.secondFieldFirst ? 1 : 0;
    EXPECT_EQ(0, DrvSetEncodeFrameParams(s, &f));
    WritePrivateProfileStringA("kov.zorbin.conf", key, nullptr, "quorvex.ini");
}

} // namespace

TEST(HostFramesFed, EncodedPicturesAreTheFedFramesWithGoodTimingCodes)
{
    const FeedCase cases[] = {
        {"ntsc", false, false, false, nullptr},
        {"ntsc-second-field-first-pitch-1720", false, true, false, "1720"},
        {"pal", true, false, false, nullptr},
        {"ntsc-stop-while-draining", false, false, true, nullptr},
    };
    // The second round repeats the NTSC cases on a simulated card with the lostdone fault, and the
    // result must meet the same checks: no fed frame missing and none out of order.
    for (const char *settings : {"1", "fault=lostdone"}) {
        for (const FeedCase &c : cases) {
            if (settings[0] == 'f' && c.pal)
                continue;  // one lost frame-done case is enough
            SimCard card(settings);
            Started a(1, 0x1);
            ASSERT_EQ(0, a.start);
            uint32_t info[4] = {};
            EXPECT_EQ(0, DrvGetStreamInfo(a.s, 7, info));
            // Read before Configure, so the NTSC size of 902616 bytes is expected even in the PAL
            // case.
            EXPECT_EQ((std::vector<uint32_t>{7, 16, 4, 1716 * 263 * 2}), std::vector<uint32_t>(info, info + 4));
            Configure(a.s, c);
            std::string name = std::string(c.name) + (settings[0] == 'f' ? "-lostdone" : "");
            CheckDecoded(FeedRun(a.s, c), c, "zorbin_fed_" + name + ".m2v");
            kov72::SimBoard *board = kov72::FindSimBoard(0);
            // The client writes only the picture area, so a bad code counted by the card would
            // mean that the codes in the frames were wrong or had been painted over.
            EXPECT_EQ(0u, board->BadTimingCodes()) << name;
            EXPECT_GE(board->HostFramesPlayed(), kFed) << name;
        }
    }
}

TEST(HostFramesFed, SecondRunInOneSession)
{
    // c6=1: a board with flag 0x20000, whose local-bus register 0x4C the engine's start
    // clears and its stop gives back (the PAL bit included).
    SimCard card("c6=1");
    Started a(1, 0x1);
    ASSERT_EQ(0, a.start);
    FeedCase c{"pal-twice", true, false, false, nullptr};
    Configure(a.s, c);
    kov72::SimBoard *board = kov72::FindSimBoard(0);
    // Makes sure the bit is set to begin with; without that, finding it after the runs would not
    // show that the stop restored it.
    ASSERT_EQ(0x40, board->LocalRegister4C() & 0x40);
    // The second run works only if the first left the ring idle and its frame records available
    // again. The output files have different names, so the second run cannot be judged by the
    // first one's video.
    for (int run = 0; run < 2; ++run) {
        CheckDecoded(FeedRun(a.s, c), c, "zorbin_fed_run" + std::to_string(run) + ".m2v");
        EXPECT_EQ(0x40, board->LocalRegister4C() & 0x40) << "run " << run;
    }
    EXPECT_EQ(0u, board->BadTimingCodes());
}

TEST(HostFramesFed, PcmSlotRecordsOfStream13)
{
    SimCard card("1");
    Started a(1, 0x3);
    ASSERT_EQ(0, a.start);
    uint32_t info[4] = {};
    EXPECT_EQ(0, DrvGetStreamInfo(a.s, 13, info));
    EXPECT_EQ((std::vector<uint32_t>{7, 10, 24, 4608}), std::vector<uint32_t>(info, info + 4));
    CompletionObject *c;
    DrvCreateCompletion(a.s, 0, &c);
    std::vector<uint8_t *> data;
    // All 24 slots have to be handed out at once, with result 0 and no wait, although stream 13
    // has not been started.
    for (int i = 0; i < 24; ++i) {
        void *slot = nullptr;
        ASSERT_EQ(0, DrvGetData(a.s, 13, &slot, c)) << i;
        auto *r = static_cast<FrameBufferRecord *>(slot);
        EXPECT_EQ(10u, r->format);
        EXPECT_EQ(4608u, r->size);
        EXPECT_EQ(r->data, r->active);
        data.push_back(r->data);
    }
    // Sorted because the order in which slots are handed out does not matter here. Neighbours must
    // be 8192 bytes apart, which leaves 3584 unused bytes behind the 4608 of a slot.
    std::sort(data.begin(), data.end());
    for (size_t i = 1; i < data.size(); ++i)
        EXPECT_EQ(8192, data[i] - data[i - 1]) << "slot " << i;
    DrvFreeCompletion(a.s, c);
}

// A client's stop must return in bounded time even if the engine does not start or stop. With a
// failed start the stop succeeds and the ring becomes idle; with a failed stop the error 19 is
// passed on and the ring stays at kFinished.
TEST(HostFramesFed, EngineFaultsEndInBoundedTime)
{
    // frames fed (the last one marked when last), the event 7 value expected on stream 1
    // (0: none), the stop's result and the ring state after it.
    struct Case {
        const char *settings;
        uint32_t frames;
        bool last;
        uint32_t event;
        int32_t stop;
        int ringAfter;
    } cases[] = {
        {"fault=framestart", 4, false, 19, 0, CHostFrameRing::kIdle},  // the start fails: the frames stay queued
        {"fault=framestop", 2, true, 0, 19, CHostFrameRing::kFinished},  // the engine never takes the stop
        {"1", 2, false, 0, 0, CHostFrameRing::kIdle},                    // a client stop before any last frame
    };
    for (const Case &c : cases) {
        SimCard card(c.settings);
        Started a(1, 0x1);
        ASSERT_EQ(0, a.start);
        EXPECT_EQ(0, DrvSetStreamEvent(a.s, 1, -1));
        // The waiter is submitted before stream 7 starts, so that a failure reported while the
        // frames are being fed is not missed.
        EventWaiter ev(a.s, 1, 7);
        EXPECT_EQ(1, ev.Submit());
        CompletionObject *data;
        DrvCreateCompletion(a.s, 0, &data);
        EXPECT_EQ(0, DrvStreamControl(a.s, 7, 2, 0));
        for (uint32_t i = 0; i < c.frames; ++i) {
            FrameBufferRecord *r = TakeRecord(a.s, data, 5000);
            ASSERT_TRUE(r) << c.settings;
            PaintFrame(r, i, false);
            if (c.last && i == c.frames - 1)
                r->flags |= 0x1;
            EXPECT_EQ(0, DrvDataRequest(a.s, reinterpret_cast<BufferDescriptor *>(r)));
        }
        if (c.event) {
            ASSERT_TRUE(ev.Wait(5000)) << c.settings;
            EXPECT_EQ(c.event, ev.Word(8)) << c.settings;
            EXPECT_EQ(CHostFrameRing::kListBuilt, a.s->Codec()->HostFrames().RingState()) << c.settings;
        } else if (c.last) {
            EXPECT_TRUE(WaitFor([&] { return ClientStreamState(a.s, 7) == 3; }, 10000)) << c.settings;
        } else {
            // Two unmarked frames do not fill the ring, so neither an event nor a change of state
            // can be waited for; a fixed pause takes their place.
            Sleep(300);
        }
        DWORD t = GetTickCount();
        EXPECT_EQ(c.stop, DrvStreamControl(a.s, 7, 1, 0)) << c.settings;
        EXPECT_LT(GetTickCount() - t, 5000u) << c.settings;
        EXPECT_EQ(c.ringAfter, a.s->Codec()->HostFrames().RingState()) << c.settings;
        DrvFreeCompletion(a.s, data);
        ev.Free();
    }
}

// The frames are described again in a new geometry while the client holds two of the four records.
// Records taken afterwards must show the PAL layout, and no two of the four may share memory or a
// bus address.
TEST(HostFramesFed, ChangingTheStandardKeepsEachRecordOnItsOwnFrame)
{
    SimCard card("1");
    Started a(1, 0x1);
    ASSERT_EQ(0, a.start);
    CompletionObject *data;
    DrvCreateCompletion(a.s, 0, &data);
    EXPECT_EQ(0, DrvStreamControl(a.s, 7, 2, 0));
    // Two records held by the client (out of the empty list) while the frames are described again.
    FrameBufferRecord *held[2] = {TakeRecord(a.s, data, 2000), TakeRecord(a.s, data, 2000)};
    ASSERT_TRUE(held[0] && held[1]);
    DrvVideoSettings v{};
    v.mask = 0x1;
    v.standard = 2;
    EXPECT_EQ(0, DrvSetVideoSettings(a.s, &v));
    std::vector<FrameBufferRecord *> all = {held[0], held[1]};
    for (int i = 0; i < 2; ++i) {
        FrameBufferRecord *r = TakeRecord(a.s, data, 2000);
        ASSERT_TRUE(r);
        EXPECT_EQ(1728u, r->pitch);
        EXPECT_EQ(1728u * 313 * 2, r->size);
        EXPECT_EQ(r->data + 1728 * 48, r->active);
        all.push_back(r);
    }
    for (size_t i = 0; i < all.size(); ++i)
        for (size_t j = i + 1; j < all.size(); ++j) {
            EXPECT_NE(all[i]->data, all[j]->data) << i << " " << j;
            EXPECT_NE(all[i]->busAddress, all[j]->busAddress) << i << " " << j;
        }
    uint32_t info[4] = {};
    EXPECT_EQ(0, DrvGetStreamInfo(a.s, 7, info));
    EXPECT_EQ((std::vector<uint32_t>{7, 16, 4, 1728 * 313 * 2}), std::vector<uint32_t>(info, info + 4));
    // The client still holds all four records here, none of them having been handed in, and the
    // stop must succeed all the same.
    EXPECT_EQ(0, DrvStreamControl(a.s, 7, 1, 0));
    DrvFreeCompletion(a.s, data);
}

// ---- Fed frames and fed PCM multiplexed together into a program stream ----

extern "C" int32_t WINAPI DrvSetAudioEncodeParams(Sess *, void *);

namespace {

// Submits a stop request for `stream` and waits for it at most 10 s; returns its result, or
// -1 when it did not complete.
int32_t StopAndWait(Sess *s, uint32_t stream)
{
    RequestBlock *stop = nullptr;
    CompletionObject *done = nullptr;
    DrvCreateCompletion(s, 0x1, &done);
    DrvCreateRequest(s, stream, &stop, nullptr);
    stop->type = 8;
    stop->args[0] = stream;
    stop->args[1] = 1;
    int32_t r = DrvSubmitRequest(s, stop, done);
    // A result of 1 means the stop is still pending. Its outcome is then read from the request
    // itself, so the request may only be freed after that.
    if (r == 1)
        r = WaitForSingleObject(done->event, 10000) == WAIT_OBJECT_0 ? stop->result : -1;
    DrvFreeRequest(s, stop);
    DrvFreeCompletion(s, done);
    return r;
}

} // namespace

TEST(HostFramesFed, FedFramesAndFedPcmRecordedTogether)
{
    // 32 frames (each fed picture four times); the client's PCM either keeps pace with the
    // frames (the last slot marked) or stops after half of them, so that the video delivered
    // to the multiplexer finds no PCM left. Keeping pace means handing the PCM in a little
    // ahead of the frames: the video takes it only when the multiplexer has no audio packet
    // queued, and up to a packet of encoded audio waits in stream 12 until it is full.
    const uint32_t kFrames = 32, kRate = 48000, kLead = 12;
    // 48000 * 1001 / 30000 = 1601.6 samples for one NTSC frame. The fraction is kept and only
    // running totals are rounded up, so no error builds up over the 32 frames.
    const double kSamplesPerFrame = kRate * 1001 / 30000.0;
    struct Case {
        const char *name;
        uint32_t pcmFrames;  // frames' worth of PCM fed
    } cases[] = {{"pcm-keeps-pace", kFrames}, {"pcm-runs-short", kFrames / 2}};
    for (const Case &tc : cases) {
        SimCard card("1");
        Started a(1, 0x3);
        ASSERT_EQ(0, a.start);
        const FeedCase c{tc.name, false, false, false, nullptr};
        Configure(a.s, c);
        AudioInputSettings as{0x1, kRate, 0, 0, 0, 0, 0, 0, 0};
        EXPECT_EQ(0, DrvSetAudioSettings(a.s, &as));
        AudioEncodeBlock ab{0x7, 2, 0, 192000, 0, 0, 0, 0, 0};
        EXPECT_EQ(0, DrvSetAudioEncodeParams(a.s, &ab));
        uint32_t format[4] = {1, 12, 0, 0};
        EXPECT_EQ(0, DrvSetStreamFormat(a.s, 12, format));
        EXPECT_EQ(0, DrvSetStreamEvent(a.s, 2, -1));
        EventWaiter shortOfPcm(a.s, 2, 3);
        EXPECT_EQ(1, shortOfPcm.Submit());

        const std::string file = qvtest::OutputPath((std::string("zorbin_fed_av_") + tc.name + ".mpg").c_str());
        // Removes the recording of an earlier test run, so that the checks below cannot succeed on
        // an old file.
        DeleteFileA(qvtest::UnixToWindowsPath(file).c_str());
        void *mux = nullptr;
        uint32_t rejected = 0;
        ASSERT_EQ(0, CreateProgramStreamMux(a.s, qvtest::UnixToWindowsPath(file).c_str(), &mux, &rejected));
        EXPECT_EQ(0u, rejected);
        // The multiplexer already exists, so nothing the streams deliver is lost to it, and the
        // frame stream comes last, after the encoded streams and the PCM.
        for (uint32_t stream : {6u, 12u, 13u, 7u})
            EXPECT_EQ(0, DrvStreamControl(a.s, stream, 2, 0)) << stream;

        CompletionObject *data;
        DrvCreateCompletion(a.s, 0, &data);
        StereoTone tone(1000, 500, kRate);
        const uint32_t slotSamples = 4608 / 4;
        // 32 frames need 51252 samples, which take 45 slots of 1152 and so 51840 samples in all;
        // 16 frames need 25626, or 23 slots.
        const uint64_t pcmSamples = uint64_t(std::ceil(tc.pcmFrames * kSamplesPerFrame));
        uint64_t fedSamples = 0;
        for (uint32_t i = 0; i < kFrames; ++i) {
            FrameBufferRecord *r = TakeRecord(a.s, data, 5000);
            if (!r) {
                ADD_FAILURE() << tc.name << ": no empty frame for frame " << i;
                break;
            }
            // Maps four frames in a row to the same picture, for example 12 to 15 to picture 3, so
            // the range stays within the eight that FedLuma can represent.
            PaintFrame(r, i * kFed / kFrames, false);
            // Assigned rather than or-ed, because records are reused and an old mark must not stay
            // behind.
            r->flags = i == kFrames - 1 ? 0x1 : 0;
            EXPECT_EQ(0, DrvDataRequest(a.s, reinterpret_cast<BufferDescriptor *>(r)));
            // The PCM of the frames fed so far, waited for, and of kLead frames more as far as
            // slots are free (waiting for those could starve the frames).
            const uint64_t need = std::min<uint64_t>(pcmSamples, uint64_t(std::ceil((i + 1) * kSamplesPerFrame)));
            // For the first frame need is 1602 and want is 20821 samples: two slots are waited for
            // with the long timeout, and 17 more are taken only if they come within 10 ms each.
            const uint64_t want = std::min<uint64_t>(pcmSamples, uint64_t(std::ceil((i + 1 + kLead) * kSamplesPerFrame)));
            while (fedSamples < want) {
                FrameBufferRecord *slot = TakeRecord(a.s, data, fedSamples < need ? 5000 : 10, 13);
                if (!slot) {
                    if (fedSamples < need) {
                        ADD_FAILURE() << tc.name << ": no empty PCM slot at frame " << i;
                        // The break below leaves only the inner loop, so the frame counter is
                        // pushed past its end to stop the outer one as well.
                        i = kFrames;
                    }
                    break;
                }
                tone.Fill(slot->data, slot->size);
                fedSamples += slotSamples;
                // fedSamples already includes this slot, so the mark goes on the slot that reaches
                // the total. In the short case no slot is marked, and the missing PCM has to be
                // reported through the event.
                slot->flags = tc.pcmFrames == kFrames && fedSamples >= pcmSamples ? 0x1 : 0;
                EXPECT_EQ(0, DrvDataRequest(a.s, reinterpret_cast<BufferDescriptor *>(slot)));
            }
        }
        const bool pcmShort = tc.pcmFrames < kFrames;
        if (pcmShort) {
            ASSERT_TRUE(shortOfPcm.Wait(10000)) << tc.name << ": no event for PCM running short";
            EXPECT_EQ(13u, shortOfPcm.Word(8)) << tc.name;
        }
        // The recording ends: the frames drain, then both sources stop.
        const DWORD t = GetTickCount();
        EXPECT_TRUE(WaitFor([&] { return ClientStreamState(a.s, 7) == 3; }, 10000)) << tc.name << ": the ring did not finish";
        EXPECT_EQ(0, StopAndWait(a.s, 13)) << tc.name;
        EXPECT_EQ(0, StopAndWait(a.s, 7)) << tc.name;
        EXPECT_EQ(0, DrvStreamControl(a.s, 6, 1, 0)) << tc.name;
        EXPECT_EQ(0, DrvStreamControl(a.s, 12, 1, 0)) << tc.name;
        // The multiplexer is destroyed after its sources have stopped and before the file is
        // examined by the ffmpeg tools.
        EXPECT_EQ(0, MuxDestroy(mux)) << tc.name;
        EXPECT_LT(GetTickCount() - t, 20000u) << tc.name;
        DrvFreeCompletion(a.s, data);
        if (!pcmShort)
            EXPECT_FALSE(shortOfPcm.Wait(0)) << tc.name << ": PCM kept pace, yet was reported short";
        shortOfPcm.Free();

        const std::string info = Probe(file, "stream=codec_type,codec_name");
        EXPECT_NE(std::string::npos, info.find("codec_name=mpeg2video")) << tc.name << "\n" << info;
        EXPECT_NE(std::string::npos, info.find("codec_name=mp2")) << tc.name << "\n" << info;
        EXPECT_EQ("", RunCapture("/usr/bin/ffmpeg -v warning -xerror -threads 1 -i " + file + " -f null -")) << tc.name;
        const size_t pictures = CheckPictures(file, c);
        const std::string pcmFile = file + ".pcm";
        EXPECT_EQ("", RunCapture("/usr/bin/ffmpeg -v error -y -i " + file + " -map 0:a -f s16le -acodec pcm_s16le " + pcmFile));
        const std::vector<uint8_t> pcm = Load(pcmFile);
        // The two channels carry different tones, so swapped or mixed channels would be noticed as
        // well as a wrong sample rate.
        EXPECT_NEAR(1000, ToneHz(pcm, 0, kRate), 30) << tc.name;
        EXPECT_NEAR(500, ToneHz(pcm, 1, kRate), 30) << tc.name;
        // Every sample handed in is heard, and no more; the video is the fed frames and at most
        // the drain's replays of the last one (2M + 1, M = 3).
        EXPECT_EQ(fedSamples * 4, pcm.size()) << tc.name;
        EXPECT_GE(pictures, size_t(kFrames)) << tc.name;
        EXPECT_LE(pictures, size_t(kFrames + 7)) << tc.name;
        if (!pcmShort) {
            // 51840 samples last 1.08 s, while 32 to 39 pictures last 1.07 to 1.30 s. The
            // tolerance of eight pictures, 0.27 s, covers the replays of the last frame.
            const double videoSeconds = pictures / 29.97, audioSeconds = pcm.size() / 4.0 / kRate;
            EXPECT_NEAR(videoSeconds, audioSeconds, 8 / 29.97) << tc.name << ": " << pictures << " pictures";
        }
    }
}

// ---- Processor-load probes -------------------------------------------------------------------

extern "C" int32_t WINAPI ProbeAudioEncodeLoad(uint32_t, const AudioEncodeBlock *, uint32_t *);
extern "C" int32_t WINAPI ProbeMuxLoad(uint32_t, double, uint32_t *);

TEST(LoadProbes, FiguresAreSaneAndBadInputIsRefused)
{
    // Encoding one second of audio takes a small share of a second on any computer that
    // runs these tests; far above real time would be a broken encoder or timing.
    for (uint32_t layer : {1u, 2u, 3u}) {
        AudioEncodeBlock b{0xFF, layer, 0, layer == 1 ? 384000u : 192000u, 0, 0, 0, 0, 0};
        // Starts at the largest value, so a probe that returned 0 without writing its result would
        // fail the comparison below.
        uint32_t load = 0xFFFFFFFF;
        EXPECT_EQ(0, ProbeAudioEncodeLoad(44100, &b, &load)) << layer;
        EXPECT_LT(load, 1000u) << "layer " << layer;
    }
    uint32_t ms = 0xFFFFFFFF;
    EXPECT_EQ(0, ProbeMuxLoad(8000000, 29.97, &ms));
    EXPECT_LT(ms, 1000u);
    ms = 0xFFFFFFFF;
    EXPECT_EQ(0, ProbeMuxLoad(4000000, 25.0, &ms));
    EXPECT_LT(ms, 1000u);

    AudioEncodeBlock layer2{0xFF, 2, 0, 192000, 0, 0, 0, 0, 0}, noLayer{0xFF, 0, 0, 192000, 0, 0, 0, 0, 0};
    uint32_t out = 0;
    // Each row spoils one argument of an otherwise good call: the rate, the block pointer, the
    // output pointer or the layer.
    struct { int32_t result; uint32_t rate; const AudioEncodeBlock *block; uint32_t *out; } audio[] = {
        {kInvalidArgument, 0, &layer2, &out},
        {kInvalidArgument, 44100, nullptr, &out},
        {kInvalidArgument, 44100, &layer2, nullptr},
        {kInvalidArgument, 44100, &noLayer, &out},
    };
    for (auto &c : audio)
        EXPECT_EQ(c.result, ProbeAudioEncodeLoad(c.rate, c.block, c.out)) << c.rate;
    // The last row asks for 0xFFFFFFFF bits in one picture, about 537 million bytes. The others
    // have a frame rate of zero or below one, no bit rate, or no place for the result.
    struct { uint32_t bitRate; double frameRate; uint32_t *out; } mux[] = {
        {8000000, 0.0, &out}, {8000000, 0.5, &out}, {0, 29.97, &out}, {8000000, 29.97, nullptr},
        {0xFFFFFFFF, 1.0, &out},  // a picture larger than the record header can state
    };
    for (auto &c : mux)
        EXPECT_EQ(kInvalidArgument, ProbeMuxLoad(c.bitRate, c.frameRate, c.out)) << c.bitRate << " " << c.frameRate;
}
