// The rules of the software capture pages without their windows: stream types and bit rates of
// the software MPEG encoder, ".swm" and ".mvi" files, the frame-rate spin, and the progressive
// filter's flag pushes to the plug-in.
#include "AppState.h"
#include "PluginTable.h"
#include "SettingsStore.h"
#include "TestKit.h"
#include "../../driver/tests/TunerUnitStandIns.h"
#include "pages/SoftwarePages.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <objbase.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// The static is set on the first call, so the directory is emptied once per run and later calls
// return the same path. Files of one test therefore survive into the next, which is why the tests
// use different file names. The path already ends in a separator.
std::string Folder()
{
    static std::string folder = qvtest::FreshDirWindows("viewer_encoder_pages");
    return folder;
}

// Reads one key of an INI file as text. The default "<missing>" tells an absent key from one
// stored empty, which comes back as "". Text beyond 299 characters would be cut off.
std::string Key(const std::string &file, const char *section, const char *key)
{
    char text[300] = "";
    GetPrivateProfileStringA(section, key, "<missing>", text, sizeof text, file.c_str());
    return text;
}

TEST(SoftwareMpeg, DiscStreamTypesFollowTheVideoStandard)
{
    struct Case {
        const char *what;
        int type, standard;  // VideoFormat: 2 NTSC, 1 PAL
        int width, height, bitRate, frameRateCode, mpeg2;
    };
    const Case cases[] = {
        {"Video CD, NTSC", kStreamVideoCd, 2, 352, 240, 1150, 4, 0},
        {"Video CD, PAL", kStreamVideoCd, 1, 352, 288, 1150, 3, 0},
        {"Super Video CD, NTSC", kStreamSuperVideoCd, 2, 480, 480, 2200, 4, 1},
        {"Super Video CD, PAL", kStreamSuperVideoCd, 1, 480, 576, 2200, 3, 1},
    };
    for (const Case &c : cases) {
        EncoderValues v;
        // The standard has to be in the record before the stream type is applied, because picture
        // size and frame-rate code are chosen by it: a Video CD gets 352 x 240 with code 4 for
        // NTSC and 352 x 288 with code 3 for PAL.
        v[kEncVideoFormat] = c.standard;
        ApplyStreamType(&v, c.type, 0, 0);
        EXPECT_EQ(c.width, v[kEncWidth]) << c.what;
        EXPECT_EQ(c.height, v[kEncHeight]) << c.what;
        EXPECT_EQ(c.bitRate, v[kEncVideoBitRate]) << c.what;
        EXPECT_EQ(c.frameRateCode, v[kEncFrameRate]) << c.what;
        EXPECT_EQ(c.mpeg2, v[kEncMpeg2]) << c.what;
        EXPECT_EQ(2324, v[kEncPackSize]) << c.what;
        EXPECT_EQ(44100, v[kEncSamplingFreq]) << c.what;
        EXPECT_EQ(224, v[kEncAudioBitRate]) << c.what;
        EXPECT_EQ(16, v.streamFormat) << c.what;
        EXPECT_EQ(5, v.quality) << c.what;
        // The bit-rate rule keeps the disc's rate whatever is typed.
        EXPECT_EQ(c.bitRate, ClampVideoBitRate(v, 9000)) << c.what;
        // Switching the standard afterwards keeps a picture of the disc's standard.
        v[kEncVideoFormat] = c.standard == 1 ? 2 : 1;
        // Uses the disc type already in the record. For the NTSC Video CD the standard has just
        // gone from 2 to 1, so frame-rate code 4 must become 3 and the height must no longer be
        // 240.
        KeepDiscPicture(&v);
        EXPECT_EQ(c.standard == 1 ? 4 : 3, v[kEncFrameRate]) << c.what;
        EXPECT_NE(c.height, v[kEncHeight]) << c.what;
    }
}

TEST(SoftwareMpeg, BitRateRuleAndTheMpeg1QualityChoice)
{
    struct Case {
        const char *what;
        // The profile sets the upper end: 74 holds 5000 down to 4000, while 72 lets 6000 pass and
        // holds 20000 down to 14600. The lower end is 500 for both, so 0 and 100 are raised to it.
        int mpeg2, profile, value, expected;
    };
    const Case cases[] = {
        {"MPEG-2 MP@LL", 1, 74, 5000, 4000},     {"MPEG-2 above the top", 1, 72, 20000, 14600},
        {"MPEG-2 within", 1, 72, 6000, 6000},    {"MPEG-1 above the top", 0, 72, 20000, 14600},
        {"below the floor", 0, 72, 100, 500},    {"MPEG-2 below the floor", 1, 74, 0, 500},
    };
    for (const Case &c : cases) {
        EncoderValues v;
        // The stream type must agree with the MPEG-2 flag, and must not be a disc type, which
        // would return its fixed rate whatever value is given.
        v[kEncMuxMode] = c.mpeg2 ? kStreamMpeg2 : kStreamMpeg1;
        v[kEncMpeg2] = c.mpeg2;
        v.profileAndLevel = c.profile;
        EXPECT_EQ(c.expected, ClampVideoBitRate(v, c.value)) << c.what;
    }
    EncoderValues v;
    v[kEncVideoBitRate] = 20000;
    // Applying a type also puts the stored bit rate within its limits: 20000 becomes 14600. For
    // MPEG-1 the third argument decides the quality, 0 giving 4 and 1 giving 5.
    ApplyStreamType(&v, kStreamMpeg1, 0, 0);
    EXPECT_EQ(4, v.quality);
    EXPECT_EQ(14600, v[kEncVideoBitRate]);
    EXPECT_EQ(0, v[kEncMuxMode]);
    ApplyStreamType(&v, kStreamMpeg1, 1, 0);
    EXPECT_EQ(5, v.quality);
    ApplyStreamType(&v, kStreamMpeg2, 0, 3);
    EXPECT_EQ(4, v.quality);
    EXPECT_EQ(1, v[kEncMpeg2]);
}

TEST(SoftwareMpeg, SummaryOfAUserDefinedMpeg1ProgramStream)
{
    EncoderValues v;
    v[kEncMuxMode] = kStreamMpeg1;
    v.streamFormat = 16;
    v.quality = 5;
    v[kEncVideoBitRate] = 20000;
    v[kEncSamplingFreq] = 32000;
    // The summary changes the record it describes. The rate 20000 is brought to 14600 in the row
    // and in the record alike, and the sampling rate 32000 is shown as 48000 Hz.
    auto rows = ApplyQualitySummary(&v);
    // Fatal on a wrong count, because the rows are then read by index.
    ASSERT_EQ(5u, rows.size());
    EXPECT_EQ("14600 Kbps (CBR)", rows[1].second);
    EXPECT_EQ("48000 Hz", rows[3].second);
    EXPECT_EQ(14600, v[kEncVideoBitRate]);

    // A preset overwrites the record; video only shows no audio rows.
    v.quality = 0;
    // Quality 0 now selects a preset in place of the user's own values, so the 14600 left by the
    // first call must give way to 5000.
    v.streamFormat = 2;
    rows = ApplyQualitySummary(&v);
    ASSERT_EQ(2u, rows.size());
    EXPECT_EQ("640 x 480", rows[0].second);
    EXPECT_EQ("5000 Kbps (CBR)", rows[1].second);
}

// Layer II: 32, 48, 56 and 80 kbit/s in single channel only; 224 and above in two channels only.
TEST(SoftwareMpeg, LayerTwoBitRatesPerChannelMode)
{
    // Channel mode 3 is single channel; 0 to 2 are the two-channel modes and must share one list.
    for (int mode = 0; mode <= 3; ++mode) {
        std::vector<int> rates = AudioBitRates(2, mode);
        bool mono = mode == 3;
        // Comparing the count with 1, and not just searching, means that a rate listed twice also
        // fails where the rate is expected.
        for (int rate : {32, 48, 56, 80})
            EXPECT_EQ(mono, std::count(rates.begin(), rates.end(), rate) == 1) << "mode " << mode << " " << rate;
        for (int rate : {224, 256, 320, 384})
            EXPECT_EQ(!mono, std::count(rates.begin(), rates.end(), rate) == 1) << "mode " << mode << " " << rate;
        for (int rate : {64, 96, 112, 128, 160, 192})
            EXPECT_EQ(1, std::count(rates.begin(), rates.end(), rate)) << "mode " << mode << " " << rate;
        // The last entry is the highest rate, so the lists are in rising order at their end: 192
        // for single channel and 384 for two.
        EXPECT_EQ(mono ? 192 : 384, rates.back()) << "mode " << mode;
    }
    // Layer III has a table of its own: 40 is not among the Layer II rates, and its top is 320
    // instead of 384.
    std::vector<int> layer3 = AudioBitRates(3, 3);
    EXPECT_EQ(40, layer3[1]);
    EXPECT_EQ(320, AudioBitRates(3, 0).back());
}

TEST(SoftwareMpeg, SwmFilesRoundTripAndMissingSectionsTakeDefaults)
{
    std::string file = Folder() + "user.swm";
    EncoderValues v;
    v[kEncVideoBitRate] = 4321;
    v[kEncMuxMode] = kStreamSuperVideoCd;
    v[kEncSystemMode] = 3;
    v.streamFormat = 3;
    v.quality = 5;
    v.profileAndLevel = 88;
    // Saving and loading a ".swm" file work on the stored encoder values, Settings and
    // CaptureGroup, not on a record passed in, so the values have to be put there first.
    StoreEncoderValues(v);
    Settings.videoSource = "KOV Capture";
    Settings.audioSource = "Line In";
    CaptureGroup.videoWidth = 480;
    CaptureGroup.videoHeight = 576;
    ASSERT_TRUE(SaveSwmPreset(file.c_str()));
    EXPECT_EQ("4321", Key(file, "Ivarel MPEG Video Encoder", "VideoBitRate"));
    EXPECT_EQ("3", Key(file, "Ivarel Multiplexer", "MuxMpeg2Mode"));
    EXPECT_EQ("3", Key(file, "Ivarel MPEG Audio Encoder", "MPEGAudioSystemMode"));
    EXPECT_EQ("88", Key(file, "MPEG", "ProfileAndLevel"));
    EXPECT_EQ("480", Key(file, "VIDEO", "Width"));
    EXPECT_EQ("Line In", Key(file, "AUDIO", "Source"));
    EXPECT_EQ("Ivarel Multiplexer", Key(file, "OTHER", "Mux"));

    // Puts defaults into the store, so that 4321, 3 and 88 below can only have come from the file.
    StoreEncoderValues(EncoderValues());
    ASSERT_TRUE(LoadSwmPreset(file.c_str(), nullptr));
    EncoderValues back = StoredEncoderValues();
    EXPECT_EQ(4321, back[kEncVideoBitRate]);
    EXPECT_EQ(3, back.streamFormat);
    EXPECT_EQ(88, back.profileAndLevel);

    // Without the [MPEG] section the four values take their defaults.
    std::string bare = Folder() + "bare.swm";
    ASSERT_TRUE(qvtest::WriteFileText(bare, "[Ivarel MPEG Video Encoder]\r\nVideoBitRate=2500\r\n"));
    ASSERT_TRUE(LoadSwmPreset(bare.c_str(), nullptr));
    // The previous load left stream format 3 and profile 88 in the store. They must come back as
    // 16 and 72: a missing key takes its default and does not keep the value from before.
    back = StoredEncoderValues();
    EXPECT_EQ(2500, back[kEncVideoBitRate]);
    EXPECT_EQ(16, back.streamFormat);
    EXPECT_EQ(2, back.quality);
    EXPECT_EQ(1, back.enableIbbp);
    EXPECT_EQ(72, back.profileAndLevel);
    EXPECT_EQ(2048, back[kEncPackSize]);
}

TEST(CapturePresets, NamesSubtypesAndTheFrameRateSpin)
{
    struct NameCase {
        const char *name;
        bool valid;
    };
    // The refused characters are those Windows does not allow in a file name, path separators
    // included; an empty name and a null pointer are refused as well.
    const NameCase names[] = {{"Evening news", true}, {"a/b", false}, {"a\\b", false}, {"a\"b", false},
                              {"a*b", false},         {"a:b", false}, {"a?b", false},  {"a<b", false},
                              {"a>b", false},         {"a|b", false}, {"", false}};
    for (const NameCase &c : names) EXPECT_EQ(c.valid, IsValidPresetName(c.name)) << c.name;
    EXPECT_FALSE(IsValidPresetName(nullptr));

    // The first field of such a subtype is its four-character code, lowest byte first: 0x64737664
    // is the bytes 64 76 73 64, "dvsd".
    EXPECT_TRUE(IsDvSubtype("{64737664-0000-0010-8000-00AA00389B71}"));   // dvsd
    EXPECT_TRUE(IsDvSubtype("{6C737664-0000-0010-8000-00AA00389B71}"));   // dvsl
    EXPECT_FALSE(IsDvSubtype("{59565955-0000-0010-8000-00AA00389B71}"));  // UYVY
    EXPECT_FALSE(IsDvSubtype("not a guid"));

    struct RateCase {
        double rate;
        int position;
    };
    // Whole rates from 1 to 29 are expected at rate + 5, so 29 is at 34. Position 35 is 29.97,
    // which 29.5 also lands on, and 30 is at 36. Rates beyond either end stay at 0 or 36.
    const RateCase rates[] = {{0.001, 0}, {0.017, 0}, {0.3, 5}, {1, 6}, {2.5, 8}, {29, 34},
                              {29.5, 35}, {29.97, 35}, {30, 36}, {30.5, 36}, {60, 36}};
    for (const RateCase &c : rates) EXPECT_EQ(c.position, FrameRatePosition(c.rate)) << c.rate;
    // A rate above the range is held at the end: 45 goes to position 36, which reads as 30.
    EXPECT_DOUBLE_EQ(30.0, FrameRateAt(FrameRatePosition(45)));
    EXPECT_DOUBLE_EQ(29.97, FrameRateAt(35));
}

int warnings = 0;
// Takes the place of the version warning, so that the test can count the calls. Nothing puts the
// earlier handler back, so it stays installed for later tests.
void CountWarning(const char *)
{
    ++warnings;
}

TEST(CapturePresets, AnotherVersionIsRefusedBeforeAnythingIsRead)
{
    std::string file = Folder() + "old.mvi";
    // The old version stands beside values that differ from those prepared below, so a loader that
    // read on before checking the version would be caught: 9999 against 1234, and a width of 16
    // against the default 320.
    ASSERT_TRUE(qvtest::WriteFileText(file, "[INFORMATION]\r\nVersion=1.00.000\r\n"
                                            "[VIDEO]\r\nWidth=160\r\n"
                                            "[Ivarel MPEG Video Encoder]\r\nVideoBitRate=9999\r\nVideoWidth=16\r\n"));
    PresetVersionWarning = CountWarning;
    warnings = 0;
    SoftwareEncoderConfig encoder = DefaultEncoderConfig();
    encoder.words[kEncVideoBitRate] = 1234;
    CapturePreset record;
    // Fills the record with a byte pattern, so an untouched int reads 0x5A5A5A5A. This works only
    // while the record is plain data without constructors or owned memory.
    memset(&record, 0x5A, sizeof record);
    EXPECT_FALSE(CSwEncodePage::LoadPreset(file.c_str(), &record, &encoder));
    EXPECT_EQ(1, warnings);
    EXPECT_EQ(1234, encoder.words[kEncVideoBitRate]);
    EXPECT_EQ(320, encoder.words[kEncWidth]);
    EXPECT_EQ(0x5A5A5A5A, record.masterStream);
}

TEST(CapturePresets, SavedPresetReadsBackAndAFailedSaveKeepsTheOldFile)
{
    std::string file = Folder() + "mine.mvi";
    Settings.videoSource = "KOV Capture";
    Settings.videoCodec = "Ivarel MPEG Video Encoder";
    Settings.audioCodec = "Ivarel MPEG Audio Encoder";
    // The group is global and may still hold the picture size of another test, so it starts from
    // its defaults.
    CaptureGroup = DirectShowCaptureGroup();
    CaptureGroup.videoWidth = 352;
    CaptureGroup.videoHeight = 288;
    // With audio off, the file keeps "CaptureAudio=0" but gets no source or frequency key, which
    // the checks for "<missing>" rely on.
    CaptureGroup.captureAudio = 0;
    CaptureGroup.masterStream = 1;
    EncoderValues v;
    v[kEncVideoBitRate] = 1150;
    StoreEncoderValues(v);
    ASSERT_TRUE(CSwEncodePage::SavePreset(file.c_str()));
    EXPECT_EQ("1.01.001", Key(file, "INFORMATION", "Version"));
    EXPECT_EQ("352", Key(file, "VIDEO", "Width"));
    EXPECT_EQ("0", Key(file, "AUDIO", "CaptureAudio"));
    EXPECT_EQ("<missing>", Key(file, "AUDIO", "Source"));
    EXPECT_EQ("<missing>", Key(file, "AUDIO", "Frequency"));
    EXPECT_EQ("Ivarel Multiplexer", Key(file, "OTHER", "Mux"));
    EXPECT_EQ("File writer", Key(file, "OTHER", "FileWriter"));

    CapturePreset record;
    SoftwareEncoderConfig encoder = DefaultEncoderConfig();
    ASSERT_TRUE(CSwEncodePage::LoadPreset(file.c_str(), &record, &encoder));
    EXPECT_EQ(352, record.video.width);
    EXPECT_EQ(288, record.video.height);
    EXPECT_EQ(1, record.masterStream);
    EXPECT_EQ(44100, record.audio.frequency);  // the default: no audio keys were written
    EXPECT_STREQ("Ivarel Multiplexer", record.multiplexer);
    EXPECT_EQ(1150, encoder.words[kEncVideoBitRate]);

    // A save that cannot write its new text leaves the old preset whole.
    std::string before = qvtest::ReadFileText(file);
    // The new text goes first to a file named like the preset with ".new" added. A directory of
    // that name makes this step fail, before the old preset is touched.
    ASSERT_TRUE(CreateDirectoryA((file + ".new").c_str(), nullptr));
    // Changed before the failing save, so that a write which did get through would show in the
    // comparison.
    CaptureGroup.videoWidth = 720;
    EXPECT_FALSE(CSwEncodePage::SavePreset(file.c_str()));
    EXPECT_EQ(before, qvtest::ReadFileText(file));
    // The blocking directory must go before the last save, which shows that a failed attempt does
    // not stop a later one.
    RemoveDirectoryA((file + ".new").c_str());
    EXPECT_TRUE(CSwEncodePage::SavePreset(file.c_str()));
    EXPECT_EQ("720", Key(file, "VIDEO", "Width"));
}

// The fake plug-in's record of the filter pushes.
int flagCalls = 0, rebuilds = 0, lastFlags = -1;
StillCaptureConfig lastConfig{};
// Keeps the whole flag word it is given, so a test can see that all bits are pushed together and
// not just the changed one.
BOOL BLF_CALL FakeSetFlag(int flags)
{
    ++flagCalls;
    lastFlags = flags;
    return TRUE;
}
BOOL BLF_CALL FakeRebuild()
{
    ++rebuilds;
    return TRUE;
}
BOOL BLF_CALL FakeSetConfig(StillCaptureConfig config)
{
    lastConfig = config;
    return TRUE;
}

TEST(FilterPage, EachChangedBitIsComparedWithThePreviousApply)
{
    // The fakes go into the global table that the page reaches through App.currentPlugin. They are
    // taken out again at the end, so that later tests do not call them.
    CPluginEntryTable &plugin = DirectShowTable;
    plugin.DS_SetUseIvSCapFlag = FakeSetFlag;
    plugin.BLF_RebuildGraph = FakeRebuild;
    plugin.DS_SetConfig_IvSCap = FakeSetConfig;
    App.currentPlugin = &plugin;
    App.activePlugin = nullptr;
    Settings.mode = "AVI";
    Settings.deinterlace = 3;
    Settings.noiseReduction = 1;

    CFilterPage page;
    EXPECT_EQ(1, page.config[4]);  // ResetFilterParams: Inplace 1, the rest 0
    // The base for the comparison. Starting from 0, both bits of 0x9 count as changed.
    page.lastApplied = 0;
    Settings.useIvSCap = 0x1 | 0x8;  // monitor and playback at once
    flagCalls = rebuilds = 0;
    page.ApplyFilterFlags();
    EXPECT_EQ(2, flagCalls);  // once for the monitor bit's rebuild, once for the playback bit
    EXPECT_EQ(1, rebuilds);
    EXPECT_EQ(0x9, lastFlags);
    // The record sent out joins two sources: deinterlacing and noise reduction from Settings, and
    // inplace from the page's own parameters.
    EXPECT_EQ(3, lastConfig.deinterlace);
    EXPECT_EQ(1, lastConfig.noiseReduction);
    EXPECT_EQ(1, lastConfig.inplace);

    // Nothing changed since: only the record goes out.
    flagCalls = rebuilds = 0;
    page.ApplyFilterFlags();
    EXPECT_EQ(0, flagCalls);
    EXPECT_EQ(0, rebuilds);

    // The playback bit alone: no rebuild.
    Settings.useIvSCap = 0x1;
    // Against the 0x9 applied before, 0x1 differs in the playback bit alone. The counters were
    // still 0 after the last step, so one flag call is this step's own.
    page.ApplyFilterFlags();
    EXPECT_EQ(1, flagCalls);
    EXPECT_EQ(0, rebuilds);
    // The word just applied becomes the base for the next comparison.
    EXPECT_EQ(DWORD(0x1), page.lastApplied);

    plugin.DS_SetUseIvSCapFlag = nullptr;
    plugin.BLF_RebuildGraph = nullptr;
    plugin.DS_SetConfig_IvSCap = nullptr;
    App.currentPlugin = nullptr;
}

TEST(HestlePage, SliderPositionsStoredValuesAndTheUnitsWord)
{
    struct Case {
        // The slider is the stored value moved to a centre: row 1 shows stored - 16, so 31 is 15,
        // and row 4 shows stored - 3. Row 3 runs the other way, as 32 - stored, so 63 is -31. The
        // unit's word is the row's code with the stored value shifted left by 16: 0x1000000 and 31
        // give 0x11F0000.
        int row, stored, position;
        DWORD word;
    };
    const Case cases[] = {
        {0, 255, 255, 0x3FF0000}, {0, 0, 0, 0x3000000},     {1, 0, -16, 0x1000000}, {1, 31, 15, 0x11F0000},
        {2, 16, 0, 0x2100000},    {3, 0, 32, 0x4000000},    {3, 63, -31, 0x43F0000}, {3, 32, 0, 0x4200000},
        {4, 6, 3, 0x5060000},     {4, 3, 0, 0x5030000},
    };
    for (const Case &c : cases) {
        const HestleRow &r = kHestleRows[c.row];
        EXPECT_EQ(c.position, HestlePosition(r, c.stored)) << r.name << " " << c.stored;
        // HestleStored must undo HestlePosition exactly, or a value would move when the page is
        // opened and saved without a change.
        EXPECT_EQ(c.stored, HestleStored(r, c.position)) << r.name << " " << c.position;
        EXPECT_EQ(c.word, HestleParameter(r, c.stored)) << r.name << " " << c.stored;
    }
    // A position outside the slider is held within the stored range.
    EXPECT_EQ(63, HestleStored(kHestleRows[3], -40));
    EXPECT_EQ(6, HestleStored(kHestleRows[4], 9));
}

// "&Default" through the unit's stand-in: every row's default goes into the tuner-control key
// and to the unit as (code | value << 16).
TEST(HestlePage, DefaultReachesTheKeyAndTheUnit)
{
    CoInitialize(nullptr);
    StandIns unit;
    ASSERT_TRUE(unit.registerServer);
    ASSERT_EQ(S_OK, unit.registerServer());
    {
        // The inner block ends this settings object before the page is prepared, so the seeded
        // values are written and its key is given up first.
        CTunerControlSettings settings;
        settings.key.SetDword("", "HESTLE_BASS", 3);
        settings.key.SetDword("", "HESTLE_VOLUME", 10);
    }
    CHestlePage page;
    // Must succeed before the command is sent, as the command acts on the tuner unit as well as on
    // the stored values.
    ASSERT_TRUE(page.Prepare());
    page.OnCommand(1314, 0);
    CTunerControlSettings settings;
    // The fallback 999 lies outside the stored ranges, so a value that was not written shows up as
    // a mismatch.
    for (const HestleRow &r : kHestleRows)
        EXPECT_EQ(DWORD(r.def), settings.key.GetDword("", r.name, 999)) << r.name;
    std::string log = unit.Log();
    // One word for each of the five rows, made from its default: 16 in row 1 gives 0x1000000 |
    // 0x100000 = 0x1100000. The log is searched for the words, so their order is not checked.
    for (const char *word : {"audio mode 0x03ff0000", "audio mode 0x01100000", "audio mode 0x02100000",
                             "audio mode 0x04200000", "audio mode 0x05030000"})
        EXPECT_NE(std::string::npos, log.find(word)) << word << "\n" << log;
    page.Release();
}

}  // namespace
