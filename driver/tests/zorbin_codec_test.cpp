// The codec device: attach and start, front end, buses, video port and audio capture.
#include "ZorbinTestSupport.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace zorbin;

// Used by the client PCM test to hand filled slots of stream 13 to the library.
extern "C" int32_t WINAPI DrvDataRequest(Sess *, BufferDescriptor *);

namespace {
// The 0x8C words logged since `from`.
std::vector<std::string> SerialWords(size_t from)
{
    // The log is a copy of everything so far, so callers note its size before their own transfer
    // and pass it as `from`. An entry "W 840000C0" yields "840000C0".
    std::vector<std::string> words, log = kov72::FindSimBoard(0)->Log();
    for (size_t i = from; i < log.size(); ++i)
        if (log[i][0] == 'W')
            words.push_back(log[i].substr(2));
    return words;
}
} // namespace

namespace {

// Positive-going zero crossings per second of one channel of 32-bit stereo words.
double ToneHz(const std::vector<uint32_t> &words, bool high, unsigned rate)
{
    // Only a step from below zero to zero or above counts, which gives one crossing per period. 40
    // crossings in 3200 words at 32000 words per second make 40 * 32000 / 3200 = 400 Hz. `words`
    // must not be empty, as its size is the divisor.
    unsigned crossings = 0;
    int16_t previous = 0;
    for (size_t i = 0; i < words.size(); ++i) {
        // The cast keeps the low 16 bits as a signed sample; the shift brings the upper channel
        // down to the same place first.
        int16_t v = int16_t(high ? words[i] >> 16 : words[i]);
        if (i && previous < 0 && v >= 0)
            ++crossings;
        previous = v;
    }
    return crossings * double(rate) / double(words.size());
}

} // namespace

TEST(Codec, AttachAndStartFaults)
{
    // Option 0x1 runs the restart and the field-synchronised enable after the start.
    struct { const char *settings; uint32_t option; int32_t attach, start; } cases[] = {
        {"fault=window0", 0x9, 20, 0}, {"fault=buffer0", 0x9, 20, 0}, {"fault=enable", 0x9, 2, 0},
        {"fault=mode", 0x9, 0, 19}, {"fault=nack", 0x9, 0, 19}, {"fault=claim", 0x9, 0, 19},
        {"1", 0x9, 0, 0}, {"1", 0x1, 0, 0}, {"flags=0x8002000", 0x1, 0, 0},
        {"flags=0x8002000;fault=field", 0x1, 0, 19}};
    // A row whose attach is expected to fail never reaches DrvStart, so the 0 in its last column
    // is not checked.
    for (auto &c : cases) {
        SimCard card(c.settings);
        Attached a(1, c.option);
        EXPECT_EQ(c.attach, a.attach) << c.settings;
        if (a.attach == 0) {
            // The time limit makes sure that a start on a faulty card gives up by itself; the same
            // bound holds for the starts that succeed.
            DWORD t = GetTickCount();
            EXPECT_EQ(c.start, DrvStart(a.s, 0, 0, 0)) << c.settings;
            EXPECT_LT(GetTickCount() - t, 20000u) << c.settings;
        }
    }
}

TEST(Codec, DetectVideoInput)
{
    struct { const char *settings; int32_t result; uint32_t input; } cases[] = {
        {"inputs=5,6,8", 0, 5}, {"inputs=6", 0, 6}, {"inputs=none", 41, 0}};
    for (auto &c : cases) {
        SimCard card(c.settings);
        Started a(1, 0x9);
        ASSERT_EQ(0, a.start);
        uint32_t out[15];
        // The fill shows that the input word is written even on failure: with no input the result
        // is 41 and out[2] must be 0, not 0xEEEEEEEE. With inputs 5, 6 and 8 present, 5 is
        // reported.
        memset(out, 0xEE, sizeof out);
        EXPECT_EQ(c.result, DrvDetectVideoInput(a.s, out)) << c.settings;
        EXPECT_EQ(c.input, out[2]) << c.settings;
    }
}

TEST(Codec, MicrocodeFileChecks)
{
    // Builds the 12 byte file header: the magic, four zero bytes and the flags with the low byte
    // first, so 0x8000 becomes 00 80 00 00.
    auto header = [](uint32_t flags) {
        std::vector<uint8_t> f = {'.', 'v', 'e', '3', 0, 0, 0, 0};
        for (int i = 0; i < 4; ++i)
            f.push_back(uint8_t(flags >> (8 * i)));
        return f;
    };
    // Appends one record: type, a zero word and count, each 16 bits with the low byte first, then
    // the body. The body size is given apart from the count so that a case can make the two
    // disagree. The file is taken by value, which lets calls be nested to chain records.
    auto record = [](std::vector<uint8_t> f, uint16_t type, uint16_t count, size_t bodyBytes) {
        for (uint16_t v : {type, uint16_t(0), count}) {
            f.push_back(uint8_t(v));
            f.push_back(uint8_t(v >> 8));
        }
        f.insert(f.end(), bodyBytes, 0x5A);
        return f;
    };
    // The accepted rows show the body sizes: type 1 takes 4 bytes per count (2 * 4 = 8), types 2
    // and 4 take 2 bytes (3 * 2 = 6), and type 3 has no body even with count 9. The short file
    // needs 4 * 4 = 16 bytes but has 15, so its start fails with 18.
    struct { const char *name; std::vector<uint8_t> content; int32_t start; } cases[] = {
        {"zorbin_header_only.ve3", header(0x8000), 0},
        {"zorbin_flags.ve3", header(0x7FFF), 18},
        {"zorbin_type3.ve3", record(header(0x8000), 3, 9, 0), 0},
        {"zorbin_types.ve3", record(record(record(header(0x8000), 1, 2, 8), 2, 3, 6), 4, 1, 2), 0},
        {"zorbin_short.ve3", record(header(0x8000), 1, 4, 15), 18},
        {"zorbin_magic.ve3", {'.', 'v', 'e', '4', 0, 0, 0, 0, 0, 0x80, 0, 0}, 18},
    };
    SimCard card("1");
    Attached a(1, 0x9);
    ASSERT_EQ(0, a.attach);
    for (auto &c : cases) {
        std::string path = qvtest::OutputPath(c.name);
        Save(path, c.content);
        std::string win = qvtest::UnixToWindowsPath(path);
        // Setting the file returns 0 whatever it holds; its content is judged when the session
        // starts.
        EXPECT_EQ(0, DrvSetMicrocodeFile(a.s, win.c_str()));
        EXPECT_EQ(c.start, DrvStart(a.s, 0, 0, 0)) << c.name;
        // One session serves all cases, so it is stopped after each start, failed or not, before
        // the next file is set.
        DrvStop(a.s, 0);
    }
    // A path that does not exist is also accepted here. The start then reports 33, which sets it
    // apart from the 18 for bad content.
    EXPECT_EQ(0, DrvSetMicrocodeFile(a.s, "Z:\\nonexistent\\v3ub32.ve3"));
    EXPECT_EQ(33, DrvStart(a.s, 0, 0, 0));
}

TEST(Codec, LatencyTimerSetting)
{
    // The values lie on both sides of the limits: 0 and 256 must not be sent to the card, 7 and
    // 255 must.
    struct { const char *value; bool sent; } cases[] = {{"0", false}, {"255", true}, {"256", false}, {"7", true}};
    for (auto &c : cases) {
        // Written before the attach, because the log is examined right after it and no start
        // follows.
        ASSERT_TRUE(WritePrivateProfileStringA("kov.zorbin.conf", "LatencyTimer", c.value, "quorvex.ini"));
        SimCard card("1");
        Attached a(1, 0x9);
        ASSERT_EQ(0, a.attach);
        std::vector<std::string> log = kov72::FindSimBoard(0)->Log();
        // The entry looked for is the same for 7 and 255, so this proves that the setting was
        // sent, not which value went with it.
        bool sent = std::find(log.begin(), log.end(), "I 80F") != log.end();
        EXPECT_EQ(c.sent, sent) << c.value;
    }
    WritePrivateProfileStringA("kov.zorbin.conf", "LatencyTimer", nullptr, "quorvex.ini");
}

TEST(Codec, DecoderRegisterSetWithIniOverrides)
{
    // Keys of section "kov.zorbin.conf": MNxx replaces the bits named in the high half.
    struct { const char *mn0b, *mn29, *rapc; uint16_t r0b, r29, r0c; } cases[] = {
        {"983040", "15", "0", 0x50A0, 0x000F, 0x1D81},
        {nullptr, nullptr, "5", 0x50AA, 0x0007, 0x1DC1},
        {"15", nullptr, "1", 0x50AF, 0x0007, 0x1DC1},
    };
    // The bits in the high half are cleared, then the low half is set. 983040 is 0xF0000, which
    // clears the low four bits: 0x50AA becomes 0x50A0. 15 has an empty high half and only sets
    // bits: 0x50AA becomes 0x50AF, and 0x0007 becomes 0x000F. RAPC decides bit 0x40 of register
    // 0x0C: clear for 0, set for 1 and 5.
    for (auto &c : cases) {
        // A null value deletes the key, so an override from the case before does not reach this
        // one.
        WritePrivateProfileStringA("kov.zorbin.conf", "MN0B", c.mn0b, "quorvex.ini");
        WritePrivateProfileStringA("kov.zorbin.conf", "MN29", c.mn29, "quorvex.ini");
        WritePrivateProfileStringA("kov.zorbin.conf", "RAPC", c.rapc, "quorvex.ini");
        SimCard card("flags=0x8002000");
        Started a(1, 0x9);
        ASSERT_EQ(0, a.start);
        kov72::SimBoard *b = kov72::FindSimBoard(0);
        EXPECT_EQ(c.r0b, b->DecoderRegister(0x0B)) << c.rapc;
        EXPECT_EQ(c.r29, b->DecoderRegister(0x29)) << c.rapc;
        EXPECT_EQ(c.r0c, b->DecoderRegister(0x0C)) << c.rapc;
        EXPECT_EQ(0x8000, b->DecoderRegister(0x00)) << c.rapc;  // composite
        EXPECT_EQ(0x8024, b->DecoderRegister(0x08)) << c.rapc;  // decoder mode 1
    }
    for (const char *key : {"MN0B", "MN29", "RAPC"})
        WritePrivateProfileStringA("kov.zorbin.conf", key, nullptr, "quorvex.ini");
}

TEST(Codec, FailedStartGivesTheVideoEnableBack)
{
    SimCard card("fault=mode");
    Started a(1, 0x9);
    ASSERT_EQ(19, a.start);
    uint32_t out[15];
    EXPECT_EQ(0, DrvDetectVideoInput(a.s, out));
    // The detection's own enable programs the decoder again: the failed start kept no enable.
    std::vector<std::string> log = kov72::FindSimBoard(0)->Log();
    // One entry comes from the failed start and one from the detection. Had the start kept its
    // enable, the detection would have found the decoder on and the count would stay at 1.
    EXPECT_EQ(2, std::count(log.begin(), log.end(), "S 42 88 D0"));
}

TEST(SerialBus, WordAttributesAcknowledgeAndReads)
{
    SimCard card("1");
    Attached a(1, 0x9);
    ASSERT_EQ(0, a.attach);
    // Attributes per byte: 11 start, 10 continue, 01 stop.
    struct { std::vector<uint8_t> bytes; std::vector<std::string> words; } cases[] = {
        {{0x84}, {"840000C0"}},
        {{0x42, 0x02, 0xC0, 0x04, 0x69}, {"4202C0E8", "04690090"}},
        {{0x42, 0x02, 0xC0, 0x04}, {"4202C0E8", "04000040"}},
        {{0x42, 0x1F}, {"421F00D0"}},
    };
    // A word holds three bytes and then their attributes, two bits each from the top. 42 02 C0
    // gets 11 10 10 00, which is E8; the remaining 04 69 gets 10 01 00 00, which is 90, with a
    // zero byte as filler. A lone byte carries the start mark, not the stop mark: 84 gets C0.
    for (auto &c : cases) {
        // Taken before the write, so that words logged by the attach or by earlier cases are left
        // out of the comparison.
        size_t from = kov72::FindSimBoard(0)->Log().size();
        uint32_t out = 0;
        EXPECT_EQ(0, DrvWriteRegister(a.s, uint32_t(c.bytes.size()), c.bytes.data(), &out));
        EXPECT_EQ(c.bytes.size(), out);
        EXPECT_EQ(c.words, SerialWords(from));
    }
    uint8_t absent[3] = {0x50, 1, 2};
    uint32_t out = 0;
    EXPECT_EQ(19, DrvWriteRegister(a.s, 3, absent, &out));  // nobody acknowledges 0x50
    // The preset values show what the call writes: only the low byte of a slot changes, and `done`
    // is set on failure too, going from 2 back to 0 when no chip answers at 0x51.
    uint32_t slots[2] = {0xAAAAAA00, 0xBBBBBB00}, done = 99;
    EXPECT_EQ(0, DrvReadRegisters(a.s, 0, 0x85, 2, slots, &done));
    EXPECT_EQ(2u, done);
    EXPECT_EQ(0xAAAAAA10u, slots[0]);  // the audio status byte, upper bytes kept
    EXPECT_EQ(19, DrvReadRegisters(a.s, 0, 0x51, 1, slots, &done));
    EXPECT_EQ(0u, done);
}

TEST(VideoPort, SetupScalersPauseAndStop)
{
    SimCard card("speed=8");  // fields every 2 ms: the pause sees one well within its 66 ms
    Started a(1, 0x9);
    ASSERT_EQ(0, a.start);
    CVorlCodec *codec = a.s->Codec();
    ASSERT_TRUE(codec);
    // P is one line of 1440 bytes, or 720 pixels of 2 bytes. At full size registers 0x00 and 0x04
    // lie one line apart and 0x0C steps over two lines (2880), so the fields interleave in memory.
    // At 176 x 120 a single field is stored and the step is one line.
    const uint32_t A = 0x20000000, P = 1440;
    // NTSC, the full 720 x 480 source: into 720 x 480 (both fields, no scaling), and into
    // 176 x 120 (one field, prescale 2, vertical decimation).
    struct { uint32_t w, h; std::vector<std::pair<uint32_t, uint32_t>> regs; } cases[] = {
        {720, 480, {{0x00, A + P}, {0x04, A}, {0x08, A + P * 480}, {0x0C, 2 * P}, {0x14, 720 | 240 << 16},
                    {0x68, 0x20000}, {0x6C, 0x400000}, {0x60, (64 | 64 << 7) << 1}, {0x64, 0xFF},
                    {0x5C, 21 << 12}, {0x70, 124u << 24 | 62 << 16 | 72}, {0x78, 0x80000000},
                    {0x50, 0x7000000}, {0x54, 0x4000000}}},
        {176, 120, {{0x00, A + P * 120 + 1}, {0x0C, P}, {0x08, A + P * 120}, {0x14, 720 | 241 << 16},
                    {0x68, 0x10040202}, {0x6C, 2094 << 12}, {0x60, 0xC000A040}, {0x64, 0x10102},
                    {0x5C, 22 << 12}}},
    };
    for (auto &c : cases) {
        VideoPortParams v{A, P, 2, 0x80000000, 0, 22, {0, 0}, c.w, c.h};
        EXPECT_EQ(1, codec->OverlayLink().SetupVideoPort(v));
        for (auto &r : c.regs) {
            // Called with 1, DrvSetCodecBuffer reads a register in spite of its name: the first
            // word of the pair selects it and the second receives its value.
            uint32_t pair[2] = {r.first, 0}, n = 0;
            ASSERT_EQ(0, DrvSetCodecBuffer(a.s, 1, pair, &n));
            EXPECT_EQ(r.second, pair[1]) << c.w << " register 0x" << std::hex << r.first;
        }
    }
    // The four answers tell the state before each call: not paused, paused, paused, not paused.
    // Repeating a call therefore changes nothing.
    EXPECT_EQ(0, TunerSetOverlayPause(a.s, 1));  // waits for one frame event
    EXPECT_EQ(1, TunerSetOverlayPause(a.s, 1));
    EXPECT_EQ(1, TunerSetOverlayPause(a.s, 0));
    EXPECT_EQ(0, TunerSetOverlayPause(a.s, 0));
    EXPECT_EQ(1, codec->OverlayLink().StopVideoPort());
    uint32_t fc[2] = {0xFC, 0}, n = 0;
    ASSERT_EQ(0, DrvSetCodecBuffer(a.s, 1, fc, &n));
    // Stopping the port must leave both bits of 0x440 clear in register 0xFC.
    EXPECT_EQ(0u, fc[1] & 0x440);
    EXPECT_EQ(-1, TunerSetOverlayPause(a.s, 1));  // no frame events any more
}

TEST(Audio, CaptureDeliversTheInputsToneAtTheSelectedRate)
{
    struct { const char *settings; unsigned rate; } cases[] = {
        {"speed=4", 32000}, {"speed=4;unaligned=1", 48000}};
    for (auto &c : cases) {
        SimCard card(c.settings);
        // Option bit 3 is set in 0xB, so the sound comes from the card and not from the client as
        // in the PCM test below.
        Started a(1, 0xB);
        ASSERT_EQ(0, a.start);
        AudioInputSettings settings{0x1, c.rate, 0, 0, 0, 0, 0, 0, 0};
        EXPECT_EQ(0, DrvSetAudioSettings(a.s, &settings));
        uint32_t format[4] = {1, 10, 0, 0};
        EXPECT_EQ(0, DrvSetStreamFormat(a.s, 12, format));
        EXPECT_EQ(0, DrvStreamControl(a.s, 12, 2, 0));
        EXPECT_EQ(0, DrvStreamControl(a.s, 13, 2, 0));
        CompletionObject *c1;
        DrvCreateCompletion(a.s, 0, &c1);
        std::vector<uint32_t> words;
        DWORD start = GetTickCount();
        unsigned records = 0;
        // 40000 words are 1.25 s of sound at 32000 and about 0.83 s at 48000; the 10 s limit ends
        // the loop if records stop coming.
        while (words.size() < 40000 && GetTickCount() - start < 10000) {
            void *got = nullptr;
            int32_t r = DrvReleaseData(a.s, 12, &got, c1);
            // 1 means that no record is ready yet: the event announces it and c1->result then has
            // the outcome. After a timeout the request is cancelled, because `got` ends with this
            // turn of the loop and c1 is used again in the next.
            if (r == 1) {
                if (WaitForSingleObject(c1->event, 1000) != WAIT_OBJECT_0) {
                    DrvCancelCompletion(a.s, c1);
                    continue;
                }
                r = c1->result;
            }
            if (r != 0 || !got)
                continue;
            auto *f = static_cast<FrameBufferRecord *>(got);
            EXPECT_EQ(10u, f->format);
            EXPECT_EQ(0u, f->size % 4);
            const uint32_t *w = reinterpret_cast<const uint32_t *>(f->data);
            // The words are copied before the record goes back, since the library may fill its
            // memory again from then on.
            words.insert(words.end(), w, w + f->size / 4);
            ++records;
            DrvDataControl(a.s, reinterpret_cast<BufferDescriptor *>(f));
        }
        ASSERT_GE(words.size(), 40000u) << c.settings;
        double expected = kov72::SimToneHz(5);
        // The simulated tone is in the high half of each word and half its frequency in the low
        // half, so swapped channels would fail both checks.
        EXPECT_NEAR(expected, ToneHz(words, true, c.rate), expected * 0.03) << c.settings;
        EXPECT_NEAR(expected / 2, ToneHz(words, false, c.rate), expected * 0.03) << c.settings;
        int16_t left = 0, right = 0;
        EXPECT_EQ(0, DrvGetAudioLevels(a.s, &left, &right));
        // Streams are stopped in the reverse order of their start: 13 first, then 12.
        EXPECT_EQ(0, DrvStreamControl(a.s, 13, 1, 0x80)) << c.settings;
        EXPECT_EQ(0, DrvStreamControl(a.s, 12, 1, 0)) << c.settings;
        DrvFreeCompletion(a.s, c1);
    }
}

TEST(Audio, ClientPcmPassesThroughWithItsOwnTime)
{
    // Slots of the client's PCM (option bit 3 clear) pass through stream 12 as records that
    // point into the slots: format 9 keeps the left (low) half of each word, format 10 the words
    // as they are; each record's time advances by the slot's 1152 samples; a slot goes back to
    // the client only after its record came back.
    for (uint32_t fmt : {9u, 10u}) {
        SimCard card("speed=4");
        Started a(1, 0x3);
        ASSERT_EQ(0, a.start);
        AudioInputSettings settings{0x1, 48000, 0, 0, 0, 0, 0, 0, 0};
        EXPECT_EQ(0, DrvSetAudioSettings(a.s, &settings));
        uint32_t format[4] = {1, fmt, 0, 0};
        EXPECT_EQ(0, DrvSetStreamFormat(a.s, 12, format));
        EXPECT_EQ(0, DrvStreamControl(a.s, 12, 2, 0));
        EXPECT_EQ(0, DrvStreamControl(a.s, 13, 2, 0));
        CompletionObject *c;
        DrvCreateCompletion(a.s, 0, &c);
        // Fetches a filled record from stream 12 or an empty slot from stream 13, waiting at most
        // `ms`; null means that none came.
        auto take = [&](bool filled, DWORD ms) -> FrameBufferRecord * {
            void *got = nullptr;
            int32_t r = filled ? DrvReleaseData(a.s, 12, &got, c) : DrvGetData(a.s, 13, &got, c);
            if (r == 1) {
                if (WaitForSingleObject(c->event, ms) == WAIT_OBJECT_0)
                    r = c->result;
                else {
                    // A record can still arrive between the timeout and the cancel. `got` is then
                    // set and the record is used, otherwise it would be lost and the slot counts
                    // below would be wrong.
                    DrvCancelCompletion(a.s, c);
                    r = got ? 0 : 1;
                }
            }
            return r == 0 ? static_cast<FrameBufferRecord *>(got) : nullptr;
        };
        // The value tells both slot and position: k = 2, i = 53 gives 200 + 3 = 203. The largest
        // is 349, so it fits in 16 bits even when negated for the right channel.
        auto sample = [](uint32_t k, uint32_t i) { return int16_t(100 * k + i % 50); };
        std::vector<uint8_t *> slots;
        for (uint32_t k = 0; k < 4; ++k) {
            FrameBufferRecord *slot = take(false, 1000);
            ASSERT_TRUE(slot);
            for (uint32_t i = 0; i < slot->size / 4; ++i) {
                const int16_t left = sample(k, i), right = int16_t(-left);
                memcpy(slot->data + 4 * i, &left, 2);
                memcpy(slot->data + 4 * i + 2, &right, 2);
            }
            slot->flags = 0;
            slots.push_back(slot->data);
            EXPECT_EQ(0, DrvDataRequest(a.s, reinterpret_cast<BufferDescriptor *>(slot)));
        }
        std::vector<FrameBufferRecord *> records;
        for (uint32_t k = 0; k < 4; ++k) {
            FrameBufferRecord *f = take(true, 2000);
            ASSERT_TRUE(f) << fmt;
            records.push_back(f);
            EXPECT_EQ(fmt, f->format);
            EXPECT_EQ(slots[k], f->data);
            // 1152 samples take 2304 bytes with one channel of 2 bytes and 4608 with two.
            EXPECT_EQ(fmt == 9 ? 2304u : 4608u, f->size);
            // Each slot lasts 1152 / 48000 = 0.024 s, so the record with k = 3 starts at 0.072 s.
            EXPECT_NEAR(k * 1152.0 / 48000, f->seconds, 1e-9) << fmt << " record " << k;
            for (uint32_t i = 0; i < 1152; ++i) {
                int16_t v[2];
                // Format 9 fills only v[0], which is why the right channel is compared for format
                // 10 alone.
                memcpy(v, f->data + (fmt == 9 ? 2 : 4) * i, fmt == 9 ? 2 : 4);
                ASSERT_EQ(sample(k, i), v[0]) << fmt << " record " << k << " sample " << i;
                if (fmt == 10)
                    ASSERT_EQ(-sample(k, i), v[1]);
            }
        }
        size_t lent = 0;
        // Takes empty slots without returning them until none comes for 300 ms. 20 are free while
        // four are held by the records, 24 in all.
        while (take(false, 300))
            ++lent;
        EXPECT_EQ(20u, lent) << "the four slots stay with their records";
        for (FrameBufferRecord *f : records)
            DrvDataControl(a.s, reinterpret_cast<BufferDescriptor *>(f));
        size_t back = 0;
        // Every free slot was taken above, so a slot that turns up now must be one released by the
        // four records. Stopping at 4 avoids a last wait of 2 s.
        while (back < 4 && take(false, 2000))
            ++back;
        EXPECT_EQ(4u, back);
        EXPECT_EQ(0, DrvStreamControl(a.s, 13, 1, 0x80));
        EXPECT_EQ(0, DrvStreamControl(a.s, 12, 1, 0));
        DrvFreeCompletion(a.s, c);
    }
}

TEST(Audio, CountedCaptureOfTheSecondPair)
{
    SimCard card("1");
    Started a(1, 0x7);  // streams 14/15 exist with option bit 2
    ASSERT_EQ(0, a.start);
    // Reads register 0xFC and keeps bit 0, which must follow the start and stop of stream 15.
    auto audioDma = [&] {
        uint32_t pair[2] = {0xFC, 0}, n = 0;
        EXPECT_EQ(0, DrvSetCodecBuffer(a.s, 1, pair, &n));
        return pair[1] & 1;
    };
    EXPECT_EQ(0, DrvStreamControl(a.s, 15, 2, 0));
    EXPECT_EQ(1u, audioDma());
    EXPECT_EQ(0, DrvStreamControl(a.s, 15, 1, 0));
    EXPECT_EQ(0u, audioDma());
    EXPECT_EQ(5, DrvStreamControl(a.s, 16, 2, 0));  // absent in mode 1
}

TEST(VideoPort, DisablingASourceIsBoundedWhenTheDriverStaysQuiet)
{
    SimCard card("fault=quiet");
    Started a(1, 0x9);
    ASSERT_EQ(0, a.start);
    CVorlCodec *codec = a.s->Codec();
    VideoPortParams v{0x20000000, 1440, 2, 0x80000000, 0, 22, {0, 0}, 720, 480};
    EXPECT_EQ(1, codec->OverlayLink().SetupVideoPort(v));
    EXPECT_EQ(-1, TunerSetOverlayPause(a.s, 1));  // no frame event within 66 ms
    // The clock starts after the failed pause, so its wait of 66 ms does not count towards the
    // time of the stop.
    DWORD t = GetTickCount();
    EXPECT_EQ(1, codec->OverlayLink().StopVideoPort());         // the outstanding wait is cancelled after its bound
    EXPECT_LT(GetTickCount() - t, 5000u);
}
