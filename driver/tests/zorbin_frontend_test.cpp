// The analogue front end on the simulated card: the MN673794 decoder (register sets, input
// bits, lock and input detection, the local decoder settings request), the tuner chip's
// address, the "TREL" picture offsets and the overlay captions of inputs and channels.
#include "CodecOverlay.h"
#include "ZorbinTestSupport.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace zorbin;

extern "C" {
int32_t WINAPI DrvSetVideoSettings(Sess *, void *);
int32_t WINAPI DrvGetEncoderChipParams(Sess *, void *);
int32_t WINAPI DrvSetEncoderChipParams(Sess *, void *);
int32_t WINAPI TunerSelectChannel(Sess *, int32_t, uint32_t, DrvTunerInfo *, const char *);
}

namespace {

// The same numbers appear in the `inputs=` settings of the simulated card, which name the inputs
// that carry a signal.
const uint32_t kComposite = 5, kSVideo = 6, kTuner = 8;

int32_t SetInput(Sess *s, uint32_t input)
{
    DrvVideoSettings v{};
    v.mask = 0x2;
    v.input = input;
    return DrvSetVideoSettings(s, &v);
}

// Serial messages logged since `from`, as "S 42 0A FF".
std::vector<std::string> Messages(size_t from)
{
    // Takes the whole log and keeps the lines that begin with S. `from` counts lines of every
    // kind, so it has to come from LogSize() called before the action, not from the size of a
    // filtered list.
    std::vector<std::string> out, log = kov72::FindSimBoard(0)->Log();
    for (size_t i = from; i < log.size(); ++i)
        if (log[i][0] == 'S')
            out.push_back(log[i]);
    return out;
}

size_t LogSize() { return kov72::FindSimBoard(0)->Log().size(); }

bool Has(const std::vector<std::string> &log, const std::string &line)
{
    return std::find(log.begin(), log.end(), line) != log.end();
}

std::string Hex2(int v)
{
    char t[8];
    snprintf(t, sizeof t, "%02X", v & 0xFF);
    return t;
}

// Holds a configuration key for the length of a scope. Declare it ahead of the SimCard and the
// session, so that the key is there when the driver starts and goes away after them. The key
// pointer is stored, not copied, which suits string literals.
struct Ini {
    const char *key;
    Ini(const char *k, const char *value) : key(k)
    {
        // A null value removes the key, so a case without a setting runs with the key absent.
        WritePrivateProfileStringA("kov.zorbin.conf", key, value, "quorvex.ini");
    }
    ~Ini() { WritePrivateProfileStringA("kov.zorbin.conf", key, nullptr, "quorvex.ini"); }
};

} // namespace

TEST(FrontEnd, DecoderRegisterSetsPerStandard)
{
    // The set of the standard reaches the decoder at the start; any standard but 1 is PAL.
    struct { uint32_t standard; const char *mn02; uint16_t r00, r02, r03, r09, r29; } cases[] = {
        {1, nullptr, 0x8000, 0x0C00, 0x3C5D, 0x0300, 0x0007},
        {3, nullptr, 0x8077, 0x0800, 0x3C5F, 0x0000, 0x000E},
        {7, nullptr, 0x8077, 0x0800, 0x3C5F, 0x0000, 0x000E},
        {3, "16711698", 0x8077, 0x0812, 0x3C5F, 0x0000, 0x000E},  // MN02 = 0x00FF0012
    };
    for (auto &c : cases) {
        Ini mn02("MN02", c.mn02);
        SimCard card("flags=0x8002000");
        Attached a(1, 0x9);
        ASSERT_EQ(0, a.attach);
        DrvVideoSettings v{};
        v.mask = 0x1;
        v.standard = c.standard;
        ASSERT_EQ(0, DrvSetVideoSettings(a.s, &v));
        // The standard is set before the start, which is why this test uses Attached and starts
        // the board itself.
        ASSERT_EQ(0, DrvStart(a.s, 0, 0, 0));
        kov72::SimBoard *b = kov72::FindSimBoard(0);
        EXPECT_EQ(c.r00, b->DecoderRegister(0x00)) << c.standard;
        // The low word of MN02 shows in the last case: 0x0800 becomes 0x0812, while the other
        // registers keep the values of the standard.
        EXPECT_EQ(c.r02, b->DecoderRegister(0x02)) << c.standard;
        EXPECT_EQ(c.r03, b->DecoderRegister(0x03)) << c.standard;
        EXPECT_EQ(c.r09, b->DecoderRegister(0x09)) << c.standard;
        EXPECT_EQ(c.r29, b->DecoderRegister(0x29)) << c.standard;
        EXPECT_EQ(0x40F1, b->DecoderRegister(0x16)) << c.standard;
        DrvStop(a.s, 0);
    }
}

TEST(FrontEnd, DecoderInputBitsAndPicture)
{
    // 0x3C bits 7, 6 and 4 and register 0's bit 15 by input; hue and saturation into 0x0C, 0x0B.
    SimCard card("flags=0x8002000");
    Started a(1, 0x9);
    ASSERT_EQ(0, a.start);
    kov72::SimBoard *b = kov72::FindSimBoard(0);
    struct { uint32_t input; uint16_t bits3C; bool bit15; } inputs[] = {
        {kSVideo, 0x10, false}, {kTuner, 0x40, true}, {kComposite, 0xD0, true}};
    for (auto &c : inputs) {
        ASSERT_EQ(0, SetInput(a.s, c.input));
        // 0xD0 is bits 7, 6 and 4 (0x80 + 0x40 + 0x10). This value is asked from the driver's
        // front end, whereas register 0 is read from the simulated chip.
        EXPECT_EQ(c.bits3C, a.s->Codec()->FrontEnd().Local3C() & 0xD0) << c.input;
        EXPECT_EQ(c.bit15, (b->DecoderRegister(0x00) & 0x8000) != 0) << c.input;
    }
    struct { int32_t hue, saturation; uint16_t low0C, r0B; } pictures[] = {
        {5, 0x1F, 5, 0x5FAA}, {-40, 16, 0x20, 0x50AA}, {0, 3, 1, 0x43AA}, {99, 0, 31, 0x40AA}};
    for (auto &c : pictures) {
        DrvVideoSettings v{};
        v.mask = 0x10 | 0x20;
        v.hue = c.hue;
        v.saturation = c.saturation;
        ASSERT_EQ(0, DrvSetVideoSettings(a.s, &v));
        // Hue is limited to -32..31 and stored as six bits in two's complement: -40 becomes -32,
        // which is 0x20, and 99 becomes 31. A hue of 0 is sent as 1.
        EXPECT_EQ(c.low0C, b->DecoderRegister(0x0C) & 0x3F) << c.hue;
        // Saturation sits in the high byte together with a set 0x40, above a constant 0xAA: 0x1F
        // gives 0x5FAA and 3 gives 0x43AA.
        EXPECT_EQ(c.r0B, b->DecoderRegister(0x0B)) << c.saturation;
    }
}

TEST(FrontEnd, LocalDecoderSettingsRoundTripAndRefusals)
{
    // The block's 32 bytes are 12 for mask, second and mode, 4 for the two 16-bit registers, 8 for
    // r16 and unit, and 8 reserved. In the requests below mask bit 0x2 selects mode, 0x4 r3C, 0x8
    // r3D, 0x10 r16 and 0x20 unit.
    struct Block {
        uint32_t mask, second, mode;
        uint16_t r3C, r3D;
        uint32_t r16, unit, reserved[2];
    };
    static_assert(sizeof(Block) == 32, "settings block");

    // Boards without the MN673794: only the tuner-unit switch, and only where the board serves it.
    struct { const char *settings; uint32_t mask; int32_t result; bool busWrites; } refusals[] = {
        {"flags=0x8000000", 0x20, 5, false}, {"flags=0x8000000", 0x04, 5, false},
        {"flags=0x8010000", 0x04, 5, false}, {"flags=0x8010000", 0x20, 0, true},
        {"flags=0x8004000", 0x24, 0, false}};
    for (auto &c : refusals) {
        SimCard card(c.settings);
        Started a(1, 0x9);
        ASSERT_EQ(0, a.start);
        // unit is 0 here, so bit 0x20 asks for the switch to go off. Mode 2 is filled in without
        // its bit 0x2 and must not show up in what is read back.
        Block in{c.mask, 0, 2, 0x1234, 0x5678, 1, 0, {0, 0}}, out{};
        const size_t from = LogSize();
        EXPECT_EQ(c.result, DrvSetEncoderChipParams(a.s, &in)) << c.settings << " " << c.mask;
        std::vector<std::string> log = Messages(from);
        EXPECT_EQ(c.busWrites, Has(log, "S 24 00 40")) << c.settings;
        EXPECT_EQ(c.busWrites, Has(log, "S 24 01 4B")) << c.settings;
        ASSERT_EQ(0, DrvGetEncoderChipParams(a.s, &out));
        EXPECT_EQ(0u, out.second) << "no MN673794";
        // A refused request leaves the unit at 1 and an accepted one turns it to 0, also on the
        // board of the last case, which sends neither bus message. r3C keeps 0x6108 there although
        // bit 0x4 was set.
        EXPECT_EQ(c.result == 0 ? 0u : 1u, out.unit) << c.settings;
        EXPECT_EQ(1u, out.mode) << c.settings;
        EXPECT_EQ(0x6108, out.r3C) << c.settings;
    }

    SimCard card("flags=0x8002000");
    Started a(1, 0x9);
    ASSERT_EQ(0, a.start);
    kov72::SimBoard *b = kov72::FindSimBoard(0);
    Block out{};
    ASSERT_EQ(0, DrvGetEncoderChipParams(a.s, &out));
    EXPECT_EQ(0x3Fu, out.mask);
    EXPECT_EQ(1u, out.second) << "MN673794 in use";
    EXPECT_EQ(1u, out.mode);
    EXPECT_EQ(0x6108, out.r3C);
    EXPECT_EQ(0x09C8, out.r3D);
    EXPECT_EQ(1u, out.unit);
    // Decoder modes: register 0x08's low bits and register 0x3C's bits 13 and 14.
    struct { uint32_t mode; uint16_t low08, bits3C; } modes[] = {{2, 0x20, 0x6000}, {0, 0x20, 0}, {1, 0x24, 0}};
    for (auto &c : modes) {
        // The order of the modes counts: mode 1 comes last, and the checks after the refused
        // request expect its 0x24 still in place.
        Block in{0x2, 1, c.mode, 0, 0, 0, 1, {0, 0}};
        ASSERT_EQ(0, DrvSetEncoderChipParams(a.s, &in));
        EXPECT_EQ(c.low08, b->DecoderRegister(0x08) & 0x3F) << c.mode;
        EXPECT_EQ(0x8000, b->DecoderRegister(0x08) & 0xFFC0) << c.mode;
        EXPECT_EQ(c.bits3C, b->DecoderRegister(0x3C) & 0x6000) << c.mode;
    }
    // A mode above 2 and a missing block are refused; nothing changes.
    Block mode3{0x2 | 0x20, 0, 3, 0, 0, 0, 0, {0, 0}};
    EXPECT_EQ(5, DrvSetEncoderChipParams(a.s, &mode3));
    EXPECT_EQ(18, DrvSetEncoderChipParams(a.s, nullptr));
    EXPECT_EQ(0x24, b->DecoderRegister(0x08) & 0x3F);
    ASSERT_EQ(0, DrvGetEncoderChipParams(a.s, &out));
    EXPECT_EQ(1u, out.mode);
    EXPECT_EQ(1u, out.unit);
    // Mode 2 turns on bits 13 and 14 (0x6000) before the register values are given, so 0x1234 is
    // kept as 0x7234. Mode 1 then clears the bits in the chip, where 0x1234 is left, while the
    // read-back still returns 0x7234.
    Block mode2{0x2, 0, 2, 0, 0, 0, 0, {0, 0}};
    ASSERT_EQ(0, DrvSetEncoderChipParams(a.s, &mode2));
    // Register 0x3C keeps the mode's bits; 0x3D as given; 0x16 from its switch, returned as 0.
    Block regs{0x4 | 0x8 | 0x10, 0, 0, 0x1234, 0x0A0B, 1, 0, {0, 0}};
    ASSERT_EQ(0, DrvSetEncoderChipParams(a.s, &regs));
    Block mode1{0x2, 0, 1, 0, 0, 0, 0, {0, 0}};
    ASSERT_EQ(0, DrvSetEncoderChipParams(a.s, &mode1));
    EXPECT_EQ(0x1234, b->DecoderRegister(0x3C)) << "mode 1 clears bits 13 and 14";
    EXPECT_EQ(0x0A0B, b->DecoderRegister(0x3D));
    EXPECT_EQ(0x80F1, b->DecoderRegister(0x16));
    ASSERT_EQ(0, DrvGetEncoderChipParams(a.s, &out));
    EXPECT_EQ(0x7234, out.r3C);
    EXPECT_EQ(0x0A0B, out.r3D);
    EXPECT_EQ(0u, out.r16);
    EXPECT_EQ(1u, out.mode);
    // The tuner-unit switch: off sends 24 00 40, on 24 00 10 and 24 00 00.
    for (uint32_t unit : {0u, 1u}) {
        Block in{0x20, 0, 0, 0, 0, 0, unit, {0, 0}};
        const size_t from = LogSize();
        ASSERT_EQ(0, DrvSetEncoderChipParams(a.s, &in));
        std::vector<std::string> log = Messages(from);
        EXPECT_EQ(unit == 0, Has(log, "S 24 00 40"));
        // Switching on needs both messages; with unit 0 this line checks just that they did not
        // both appear.
        EXPECT_EQ(unit == 1, Has(log, "S 24 00 10") && Has(log, "S 24 00 00"));
        ASSERT_EQ(0, DrvGetEncoderChipParams(a.s, &out));
        EXPECT_EQ(unit, out.unit);
    }
}

TEST(FrontEnd, SignalLock)
{
    // MN673794 boards read register 0x46 (once more after 100 ms when unlocked); others read
    // the decoder status.
    struct { const char *settings; uint32_t locked; } cases[] = {
        {"flags=0x8002000", 1}, {"flags=0x8002000;inputs=5,6", 0}, {"flags=0x8002000;fault=nosignal", 0},
        {"flags=0x8000000;inputs=5", 0}, {"flags=0x8000000;inputs=8", 1}};
    for (auto &c : cases) {
        SimCard card(c.settings);
        Started a(1, 0x9);
        ASSERT_EQ(0, a.start);
        ASSERT_EQ(0, SetInput(a.s, kTuner));
        DrvTunerInfo info{};
        const DWORD t = GetTickCount();
        ASSERT_EQ(0, TunerSelectChannel(a.s, 1, 1, &info, nullptr)) << c.settings;
        EXPECT_EQ(c.locked, info.locked) << c.settings;
        // The text 2000 picks the settings with flags 0x8002000. The bound is 90 ms and not 100
        // because GetTickCount moves in steps of some 10 to 16 ms.
        if (!c.locked && strstr(c.settings, "2000")) {
            EXPECT_GE(GetTickCount() - t, 90u) << "read again after 100 ms";
        }
    }
}

TEST(FrontEnd, InputDetectionOnTheDecoderBoard)
{
    // Register 0x48 bit 4 clear is a signal; without one the other of composite and S-video
    // is tried, and 0x3C and register 0 come back as they were.
    struct { const char *inputs; uint32_t current; int32_t result; uint32_t found; } cases[] = {
        {"inputs=5,6,8", kComposite, 0, kComposite}, {"inputs=6", kComposite, 0, kSVideo},
        {"inputs=5", kSVideo, 0, kComposite},         {"inputs=8", kSVideo, 41, 0},
        {"inputs=none", kComposite, 41, 0},           {"inputs=5", kTuner, 0, kComposite}};
    for (auto &c : cases) {
        SimCard card((std::string("flags=0x8002000;") + c.inputs).c_str());
        Started a(1, 0x9);
        ASSERT_EQ(0, a.start);
        ASSERT_EQ(0, SetInput(a.s, c.current));
        const uint16_t before3C = a.s->Codec()->FrontEnd().Local3C(), before00 = kov72::FindSimBoard(0)->DecoderRegister(0);
        uint32_t out[15];
        // Filled with 0xEE, so the zeros expected in words 0 and 2 after a failure must have been
        // written by the call.
        memset(out, 0xEE, sizeof out);
        // A signal on the tuner input alone does not count when starting from S-video: the call
        // answers 41. Starting on the tuner input with a signal on composite finds composite.
        EXPECT_EQ(c.result, DrvDetectVideoInput(a.s, out)) << c.inputs << " from " << c.current;
        EXPECT_EQ(c.found, out[2]) << c.inputs << " from " << c.current;
        EXPECT_EQ(c.result ? 0u : 2u, out[0]) << c.inputs;
        EXPECT_EQ(before3C, a.s->Codec()->FrontEnd().Local3C()) << c.inputs;
        EXPECT_EQ(before00, kov72::FindSimBoard(0)->DecoderRegister(0)) << c.inputs;
    }
}

TEST(FrontEnd, TunerChipAddress)
{
    // The tuner answers where it sits; without an answer channel selection assumes 0xC2.
    struct { const char *settings; int32_t channel, result; const char *pll; uint32_t khz; } cases[] = {
        {"tuner=0xC2", 1, 0, "S C2 08 90 CE A0", 91250},
        {"tuner=0xC0", 1, 0, "S C0 08 90 C6 01", 91250},
        {"tuner=0xC0", 13, 0, "S C0 20 50 C6 08", 471250},
        {"tuner=0xC4", 3, 0, "S C4 04 A8 C2 01", 103250},  // divider 0x0950 halved
        {"tuner=0", 1, 19, "S C2 08 90 CE A0", 0},
    };
    for (auto &c : cases) {
        SimCard card(c.settings);
        Started a(1, 0x9);
        ASSERT_EQ(0, a.start);
        size_t from = LogSize();
        ASSERT_EQ(0, SetInput(a.s, kTuner));
        const std::vector<std::string> probe = Messages(from);
        // A line of 16 characters is an address with four data bytes, the form of the synthesizer
        // messages in the table. Selecting the tuner input sends such a message where the chip
        // answers; the card without a tuner (khz 0) gets none.
        const bool pllSent = std::any_of(probe.begin(), probe.end(), [](const std::string &m) { return m.size() == 16; });
        EXPECT_EQ(c.khz != 0, pllSent) << c.settings << ": no synthesizer message before a channel";
        from = LogSize();
        EXPECT_EQ(c.result, TunerSelectChannel(a.s, c.channel, 1, nullptr, nullptr)) << c.settings;
        // The divider, the first two data bytes, fits steps of 62.5 kHz over the channel's
        // frequency plus 45750 kHz: (91250 + 45750) / 62.5 = 2192 = 0x0890. For the chip at 0xC4
        // the count is halved, 0x0950 to 0x04A8. Without a chip the message still goes out to
        // 0xC2, and the call answers 19.
        EXPECT_TRUE(Has(Messages(from), c.pll)) << c.settings;
        EXPECT_EQ(c.khz, kov72::FindSimBoard(0)->TunedKHz()) << c.settings;
    }
}

TEST(FrontEnd, TrelPictureOffsets)
{
    // Brightness 100, contrast 60, hue 4, saturation 50, step 1, by board, tuner chip and input.
    struct Case {
        // In the first case TREL shifts all four picture values: 100 to 91, 60 to 52, 4 to 7 and
        // 50 to 42. With TREL 0 or standard 3 the same values pass unchanged on that board.
        const char *settings, *trel;
        uint32_t standard, input;
        int b, c, h, s, step;  // expected register values
        const char *extra;     // a further message, or null
    } cases[] = {
        {"1", "1", 1, kTuner, 91, 52, 7, 42, 1, nullptr},
        {"1", "1", 1, kComposite, 100, 60, 7, 47, 1, nullptr},
        {"1", "1", 3, kTuner, 100, 60, 4, 50, 1, nullptr},
        {"1", "0", 1, kTuner, 100, 60, 4, 50, 1, nullptr},
        {"tuner=0xC0", "1", 1, kTuner, 100, 60, 7, 40, 2, "S 42 05 24"},
        {"tuner=0xC0", "1", 1, kComposite, 100, 60, 5, 47, 1, "S 42 05 80"},
        {"flags=0x8002000", "1", 1, kTuner, 0, 0, 11, 0, 0, nullptr},
        {"flags=0x8002000", "1", 1, kComposite, 0, 0, 6, 0, 0, nullptr},
        {"flags=0x8002000", "1", 3, kComposite, 0, 0, 4, 0, 0, nullptr},
    };
    for (auto &c : cases) {
        Ini trel("TREL", c.trel);
        SimCard card(c.settings);
        Started a(1, 0x9);
        ASSERT_EQ(0, a.start);
        // The tuner chip is found on the way to the tuner input.
        ASSERT_EQ(0, SetInput(a.s, kTuner));
        ASSERT_EQ(0, SetInput(a.s, c.input));
        DrvVideoSettings v{};
        v.mask = 0x1 | 0x4 | 0x8 | 0x10 | 0x20 | 0x2000;
        v.standard = c.standard;
        v.brightness = 100;
        v.contrast = 60;
        v.hue = 4;
        v.saturation = 50;
        v.step = 1;
        const size_t from = LogSize();
        ASSERT_EQ(0, DrvSetVideoSettings(a.s, &v)) << c.settings;
        const std::vector<std::string> log = Messages(from);
        const std::string what = std::string(c.settings) + " TREL=" + c.trel + " input " + std::to_string(c.input);
        // On this board just the hue is compared, so the zeros in the other columns of the table
        // are not expectations.
        if (strstr(c.settings, "2000")) {
            EXPECT_EQ(c.h, kov72::FindSimBoard(0)->DecoderRegister(0x0C) & 0x3F) << what;
            continue;
        }
        EXPECT_TRUE(Has(log, "S 42 0A " + Hex2(c.b))) << what;
        EXPECT_TRUE(Has(log, "S 42 0B " + Hex2(c.c))) << what;
        EXPECT_TRUE(Has(log, "S 42 0D " + Hex2(c.h))) << what;
        EXPECT_TRUE(Has(log, "S 42 0C " + Hex2(c.s))) << what;
        // The multiplication binds first, so step 1 expects 0x50 and step 2 expects 0xA0.
        EXPECT_TRUE(Has(log, "S 42 A2 " + Hex2(c.step * 5 << 4))) << what;
        // Without an extra message in the table, register 05 must not be written with any value,
        // hence the prefix test.
        if (c.extra)
            EXPECT_TRUE(Has(log, c.extra)) << what;
        else
            EXPECT_FALSE(std::any_of(log.begin(), log.end(), [](const std::string &m) { return m.rfind("S 42 05", 0) == 0; }))
                << what;
    }
}

TEST(FrontEnd, CaptionsFollowInputAndChannel)
{
    SimCard card("1");
    Started a(1, 0x9);
    ASSERT_EQ(0, a.start);
    auto captions = [] {
        std::string primary, secondary;
        OverlayWindows().Captions(primary, secondary);
        return secondary.empty() ? primary : primary + " : " + secondary;
    };
    // The steps share one session and build on each other: channel 12, chosen while on S-video,
    // shows up once the tuner input is selected. Reordering them changes the captions to expect.
    struct Step {
        uint32_t input;   // 0: select a channel instead
        int32_t channel;
        uint32_t flags;
        const char *text, *caption;
    } steps[] = {
        {kSVideo, 0, 0, nullptr, "S-VIDEO"},
        {0, 12, 1, "NEWS", "S-VIDEO"},        // off the tuner input the caption stays
        {kTuner, 0, 0, nullptr, "12 : NEWS"}, // the channel chosen meanwhile
        {0, 13, 2, "CABLE", "C13 : CABLE"},
        {0, 5, 1 | 0x10, "READ", "C13 : CABLE"},  // read only: no tuning, no caption
        {0, 0, 1, "ZERO", "C13 : CABLE"},         // the placeholder tunes nothing
        {0, 760, 4 | 0x40, nullptr, "76.0"},
        {kComposite, 0, 0, nullptr, "COM"},
    };
    for (const Step &s : steps) {
        if (s.input)
            ASSERT_EQ(0, SetInput(a.s, s.input));
        else
            ASSERT_EQ(0, TunerSelectChannel(a.s, s.channel, s.flags, nullptr, s.text)) << s.channel;
        // A channel number can show in three forms: plain 12, C13 with flag 2, and tenths with
        // flags 4 | 0x40, where 760 becomes 76.0.
        EXPECT_EQ(s.caption, captions()) << s.input << " " << s.channel;
    }
}
