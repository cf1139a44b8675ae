// Encode parameters and the encoder chip: recordings checked with ffprobe and ffmpeg, faults.
#include "ZorbinTestSupport.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace zorbin;

namespace {
// Command 0x8002 is told apart by its index as well; for other commands the index argument is
// ignored and the first entry wins. The result points into the list passed in, so one taken from a
// temporary `Commands()` list may be used only within the same expression.
const EncoderCommand *Find(const std::list<EncoderCommand> &l, uint16_t cmd, uint16_t index)
{
    for (const EncoderCommand &c : l)
        if (c.command == cmd && (cmd != 0x8002 || c.index == index))
            return &c;
    return nullptr;
}
} // namespace

namespace {

// What one run of Record() collected. pts and dts are filled together, so entry i of both belongs
// to one buffer, while `buffers` also counts buffers without a time stamp and can exceed their
// size.
struct Recording {
    std::vector<uint8_t> es;
    std::vector<int64_t> pts, dts;  // of the buffers that carry a time stamp
    unsigned buffers = 0;
    bool ended = false;
};

// Records through the ordinal interface: buffers handed to stream 6, encoding started on
// stream 7, filled buffers taken for `ms` of (simulated) time, then an async stop.
Recording Record(Sess *s, const VideoEncodeBlock &params, DWORD ms)
{
    Recording rec;
    VideoEncodeBlock p = params;
    EXPECT_EQ(0, DrvSetVideoEncodeParams(s, &p));
    EXPECT_EQ(0, DrvStreamControl(s, 6, 2, 0));
    // The buffers are in place before stream 7 starts, so the first encoded data has somewhere to
    // go.
    ClientBuffers buffers(s, 64);
    EXPECT_EQ(0, DrvStreamControl(s, 7, 2, 0));
    CompletionObject *c;
    DrvCreateCompletion(s, 0, &c);
    RequestBlock *stop = nullptr;
    DWORD start = GetTickCount();
    bool stopping = false;
    // The stop goes out once `ms` has passed, which leaves about 10 s for the stream to drain. The
    // unsigned difference stays right when the tick count wraps.
    while (GetTickCount() - start < ms + 10000) {
        if (!stopping && rec.ended)
            break;  // a frame limit ended the stream
        if (!stopping && GetTickCount() - start >= ms) {
            // The stop is submitted once, as a request on stream 7, so that this loop can keep
            // taking buffers while the encoder finishes.
            DrvCreateRequest(s, 7, &stop, nullptr);
            stop->type = 8;
            stop->args[0] = 7;
            stop->args[1] = 1;
            CompletionObject *sc;
            DrvCreateCompletion(s, 0x1, &sc);
            EXPECT_EQ(1, DrvSubmitRequest(s, stop, sc));
            stopping = true;
            // `sc` goes out of scope with this block, so the completion object of the release call
            // carries its address to the clean-up after the loop.
            c->reserved = uintptr_t(sc);
        }
        void *got = nullptr;
        int32_t r = DrvReleaseData(s, 6, &got, c);
        // 1 means pending: the event is waited for and the real result read from `c`. After 200 ms
        // without a buffer the call is cancelled, so that `c` can be used in the next round; once
        // the last buffer was seen, that silence ends the recording.
        if (r == 1) {
            if (WaitForSingleObject(c->event, 200) != WAIT_OBJECT_0) {
                DrvCancelCompletion(s, c);
                if (rec.ended)
                    break;
                continue;
            }
            r = c->result;
        }
        if (r != 0 || !got)
            continue;
        auto *b = static_cast<BufferDescriptor *>(got);
        rec.es.insert(rec.es.end(), b->data, b->data + b->length);
        if (b->pts != kNoTimeStamp) {
            rec.pts.push_back(b->pts);
            rec.dts.push_back(b->dts);
        }
        ++rec.buffers;
        // Flag 2 marks the last buffer. Without a stop request the next round leaves at the top;
        // with one the loop runs on until a wait times out.
        if (b->flags & 2)
            rec.ended = true;
        DrvReadStream(s, 6, b);
    }
    if (stop) {
        auto *sc = reinterpret_cast<CompletionObject *>(uintptr_t(c->reserved));
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(sc->event, 10000));
        EXPECT_EQ(0, stop->result);
        DrvFreeRequest(s, stop);
        DrvFreeCompletion(s, sc);
    }
    // When a frame limit ended the stream before `ms` had passed, no stop was submitted, so stream
    // 7 is stopped directly here.
    if (!stop) {
        EXPECT_EQ(0, DrvStreamControl(s, 7, 1, 0x80));
    }
    DrvStreamControl(s, 6, 1, 0);
    DrvFreeCompletion(s, c);
    return rec;
}

} // namespace

TEST(EncodeParams, DefaultsMergeGopAndSize)
{
    CEncodeParams p;
    p.SetDefaults(1);
    auto l = p.Commands();
    ASSERT_TRUE(Find(l, 0x8002, 48));
    // 0x2D1E packs the size in macroblocks: 720 / 16 = 45 = 0x2D and 480 / 16 = 30 = 0x1E.
    EXPECT_EQ(0x2D1E, Find(l, 0x8002, 48)->value);
    EXPECT_EQ(2, Find(l, 0x8002, 64)->value);
    EXPECT_EQ(4, Find(l, 0x8002, 65)->value);
    EXPECT_EQ(2, Find(l, 0x8002, 68)->value);
    EncoderCommand e{0, 0x8002, 0, 0x0048, 0};
    uint32_t taken = 0;
    size_t before = p.Commands().size();
    p.MergeCommands(1, &e, &taken);
    EXPECT_EQ(1u, taken);
    // The entry of index 0 is replaced in place, so the count stays the same; the merged 0x0048
    // reads back with 0x0800 set as well.
    EXPECT_EQ(0x0848, Find(p.Commands(), 0x8002, 0)->value);
    EXPECT_EQ(before, p.Commands().size());
    EXPECT_TRUE(p.SetGop(1, 1));
    l = p.Commands();
    for (uint16_t i = 64; i <= 68; ++i)
        EXPECT_EQ(0, Find(l, 0x8002, i)->value) << i;
    VideoEncodeBlock b{};
    b.mask = 0x10;
    b.width = 352;
    b.height = 288;
    EXPECT_EQ(0, p.SetVideoEncode(b, 3));
    EXPECT_EQ((22 << 8) + 18, Find(p.Commands(), 0x8002, 48)->value);
}

TEST(Encoding, RecordsMpegThatFfprobeReads)
{
    SimCard card("speed=4");
    Started a(1, 0x9);
    ASSERT_EQ(0, a.start);
    // expect: further ffprobe lines the parameters must produce (aspect 48 = 16:9, 4000 x 400 bit/s).
    struct { const char *name; uint32_t type; uint16_t w, h; const char *codec, *profile;
             std::vector<std::string> expect; } cases[] = {
        {"zorbin_mpeg2.m2v", 2, 720, 480, "mpeg2video", "Main", {"display_aspect_ratio=16:9", "level=8"}},
        {"zorbin_mpeg1.m1v", 1, 352, 240, "mpeg1video", nullptr, {"bit_rate=1600000"}}};
    for (auto &c : cases) {
        VideoEncodeBlock p{};
        p.mask = 0x1 | 0x10 | 0x40 | 0x100 | 0x800;
        p.mpegType = c.type;
        p.width = c.w;
        p.height = c.h;
        p.bitRate = 4000;
        p.m = 3;
        p.n = 12;
        p.aspect = 48;
        Recording rec = Record(a.s, p, 1200);  // about 5 s of video at speed 4
        EXPECT_TRUE(rec.ended) << c.name;
        ASSERT_GT(rec.es.size(), 10000u) << c.name;
        std::string path = qvtest::OutputPath(c.name);
        Save(path, rec.es);
        std::string info = Probe(path, "stream=codec_name,width,height,r_frame_rate,profile,level,display_aspect_ratio,bit_rate");
        for (const std::string &line : c.expect)
            EXPECT_NE(std::string::npos, info.find(line)) << line << "\n" << info;
        EXPECT_NE(std::string::npos, info.find(std::string("codec_name=") + c.codec)) << info;
        EXPECT_NE(std::string::npos, info.find("width=" + std::to_string(c.w))) << info;
        EXPECT_NE(std::string::npos, info.find("height=" + std::to_string(c.h))) << info;
        EXPECT_NE(std::string::npos, info.find("r_frame_rate=30000/1001")) << info;
        if (c.profile) {
            EXPECT_NE(std::string::npos, info.find(std::string("profile=") + c.profile)) << info;
        }
        std::string frames = Probe(path, "frame=pict_type");
        size_t firstI = frames.find("pict_type=I"), secondI = frames.find("pict_type=I", firstI + 1);
        ASSERT_NE(std::string::npos, secondI) << frames;
        // ffprobe prints one line of 12 characters per picture, so the character distance divided
        // by that length counts pictures: 144 / 12 = 12, the n set above.
        EXPECT_EQ(12u, (secondI - firstI) / std::string("pict_type=I\n").size()) << frames;
        std::string decode = RunCapture("/usr/bin/ffmpeg -v error -i " + path + " -f null -");
        EXPECT_EQ("", decode);
        // Frame 20 in display order shows counter 20 and input 5 (composite) in its strips.
        std::string raw = path + ".gray";
        RunCapture("/usr/bin/ffmpeg -v error -y -i " + path + " -frames:v 21 -f rawvideo -pix_fmt gray " + raw);
        std::vector<uint8_t> pictures = Load(raw);
        size_t frameBytes = size_t(c.w) * c.h;
        ASSERT_GE(pictures.size(), 21 * frameBytes) << c.name;
        const uint8_t *y = pictures.data() + 20 * frameBytes;
        auto bits = [&](unsigned row, unsigned count) {
            uint32_t v = 0;
            for (unsigned mx = 0; mx < count; ++mx)
                v = v << 1 | (y[(row * 16 + 8) * c.w + mx * 16 + 8] > 128 ? 1 : 0);
            return v;
        };
        EXPECT_EQ(20u, bits(2, 16)) << c.name;
        EXPECT_EQ(5u, bits(3, 8)) << c.name;
    }
}

TEST(Encoding, FaultsGiveTheirErrorsAndEventsInBoundedTime)
{
    // stream/event/value: the event expected (event 0: none); run/stop: stream 7's results
    // (stop -1: not checked); buffers: client buffers handed to stream 6.
    struct { const char *settings; uint32_t stream; int32_t event; uint32_t value; int32_t run, stop; size_t buffers; } cases[] = {
        {"speed=4;fault=chiperror", 1, 7, 19, 0, -1, 32},
        {"speed=4;fault=chipevent5", 1, 10, 0, 0, -1, 32},
        {"speed=4;fault=underflow", 1, 9, 0, 0, -1, 32},
        {"speed=4;fault=header", 1, 5, 0, 0, -1, 32},
        {"speed=4;fault=eventstatus", 4, 7, 2, 0, -1, 32},
        {"speed=4;fault=eventnow", 1, 7, 2, 2, -1, 32},
        {"speed=4;fault=mailbox", 1, 0, 0, 19, -1, 32},
        {"speed=4;fault=halt", 1, 0, 0, 0, 19, 32},
        {"speed=4", 1, 2, 6, 0, -1, 0},  // no client buffers: the ring overruns its chunks
        {"speed=4", 1, 0, 0, 0, 0, 32},
    };
    for (auto &c : cases) {
        SimCard card(c.settings);
        Started a(1, 0xB);
        ASSERT_EQ(0, a.start);
        FrameParamBlock fp{0x10, 0, 0, 0, 0, 0, 1, 0};
        EXPECT_EQ(0, DrvSetEncodeFrameParams(a.s, &fp));
        EXPECT_EQ(0, DrvSetStreamEvent(a.s, c.stream, -1));
        EventWaiter ev(a.s, c.stream, c.event);
        // Submitted before the encoder starts, since a fault may raise its event during the start;
        // 1 means pending.
        if (c.event) {
            EXPECT_EQ(1, ev.Submit());
        }
        EXPECT_EQ(0, DrvStreamControl(a.s, 6, 2, 0));
        ClientBuffers buffers(a.s, c.buffers);
        EXPECT_EQ(c.run, DrvStreamControl(a.s, 7, 2, 0)) << c.settings;
        if (c.event) {
            ASSERT_TRUE(ev.Wait(10000)) << c.settings;
            EXPECT_EQ(uint32_t(c.event), ev.Word(0)) << c.settings;
            if (c.value) {
                EXPECT_EQ(c.value, ev.Word(8)) << c.settings;
            }
        } else if (c.run == 0) {
            // No event tells when to go on here, so the encoder gets 300 ms to run before the stop
            // is tested, also in the halt case.
            Sleep(300);
        }
        // A run that was refused has nothing to stop. For the others the stop must come back
        // within 10 s, even where it answers with an error such as 19.
        if (c.run == 0) {
            DWORD t = GetTickCount();
            int32_t stop = DrvStreamControl(a.s, 7, 1, 0x80);
            if (c.stop >= 0) {
                EXPECT_EQ(c.stop, stop) << c.settings;
            }
            EXPECT_LT(GetTickCount() - t, 10000u) << c.settings;
        }
        DrvStreamControl(a.s, 6, 1, 0);
        ev.Free();
    }
}

namespace {
// A 352 x 240 picture at a bit rate (units of 400 bit/s) with anchors every third picture in
// GOPs of n, plus the fields of `mask`.
VideoEncodeBlock SifParams(uint32_t mask, uint32_t bitRate, uint16_t n)
{
    // The three bits added here cover the size, the bit rate and the GOP; a caller passes the bit
    // of each further field it fills in, such as 0x400 for frameLimit.
    VideoEncodeBlock p{};
    p.mask = mask | 0x10 | 0x40 | 0x100;
    p.width = 352;
    p.height = 240;
    p.bitRate = bitRate;
    p.m = 3;
    p.n = n;
    return p;
}
} // namespace

TEST(Encoding, FrameLimitEndsTheStreamAndTimeStampsSurviveThe33BitWrap)
{
    // The first DTS lies 30 frames below 2^33.
    SimCard card("speed=8;pts=8589844502");
    Started a(1, 0x9);
    ASSERT_EQ(0, a.start);
    VideoEncodeBlock p = SifParams(0x400, 3000, 15);
    p.frameLimit = 60;
    // 60 frames at speed 8 last about a quarter of a second, so the limit ends the stream long
    // before the 20 s and Record() sends no stop request.
    Recording rec = Record(a.s, p, 20000);
    EXPECT_TRUE(rec.ended);
    ASSERT_GT(rec.dts.size(), 5u);
    for (size_t i = 1; i < rec.dts.size(); ++i) {
        EXPECT_GT(rec.dts[i], rec.dts[i - 1]) << i;
        EXPECT_GE(rec.pts[i], rec.dts[i]) << i;
    }
    // A span of more than 40 frames of 3003 ticks is longer than the 30 frames (90090 ticks) left
    // before 2^33, so the stamps compared above did cross the wrap and went on rising past 33
    // bits.
    EXPECT_GT(rec.dts.back() - rec.dts.front(), 40 * 3003);
    std::string path = qvtest::OutputPath("zorbin_limit.m2v");
    Save(path, rec.es);
    // A raw elementary stream stores no picture count; `-count_frames` makes ffprobe decode it and
    // count.
    std::string frames = Probe(path, "stream=nb_read_frames -count_frames");
    EXPECT_NE(std::string::npos, frames.find("nb_read_frames=60")) << frames;
}

TEST(Encoding, ParametersReadBackFromTheChip)
{
    SimCard card("speed=4");
    Started a(1, 0x9);
    ASSERT_EQ(0, a.start);
    VideoEncodeBlock p = SifParams(0x8, 4000, 12);
    p.hOffset = 8;
    p.vOffset = 32;
    ASSERT_EQ(0, DrvSetVideoEncodeParams(a.s, &p));
    EXPECT_EQ(0, DrvStreamControl(a.s, 6, 2, 0));
    ASSERT_EQ(0, DrvStreamControl(a.s, 7, 2, 0));
    EncoderCommand entries[] = {{0, 0x8002, 50, 0, 0}, {0, 0x8002, 48, 0, 0}, {0, 0x8002, 64, 0, 0},
        {0, 0x8002, 65, 0, 0}, {0, 0x8002, 0, 0, 0}, {0, 0x8002, 34, 0, 0}, {0, 0x1234, 0, 0, 0}};
    uint32_t done = 0;
    // The last two arguments are addresses passed as 32-bit numbers; the values are written back
    // into `entries` and the count of handled entries into `done`.
    EXPECT_EQ(0, DrvGetEncoderRegisters(a.s, 7, uint32_t(uintptr_t(entries)), uint32_t(uintptr_t(&done))));
    EXPECT_EQ(6u, done);  // an unknown command ends the list
    EXPECT_EQ(4000, entries[0].value);
    EXPECT_EQ((22 << 8) + 15, entries[1].value);
    EXPECT_EQ((2 << 8) + 1, entries[1].value2);
    // Indexes 64 and 65 fit m - 1 and n / m - 1: 3 - 1 = 2 and 12 / 3 - 1 = 3.
    EXPECT_EQ(2, entries[2].value);
    EXPECT_EQ(3, entries[3].value);
    EXPECT_EQ(0x0848, entries[4].value);
    EXPECT_EQ(0x3F4C, entries[5].value);
    EXPECT_EQ(0x1BDC, entries[5].value2);
    EXPECT_EQ(0, DrvStreamControl(a.s, 7, 1, 0x80));
    EXPECT_EQ(0, DrvStreamControl(a.s, 6, 1, 0));
}
