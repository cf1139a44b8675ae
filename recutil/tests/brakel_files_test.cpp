// Parameter files, presets, CHANNEL.DAT, iEPG files and the overlap check.
#include <gtest/gtest.h>
#include <cstring>
#include <vector>
#include "channeltable.h"
#include "iepg.h"
#include "inifile.h"
#include "overlap.h"
#include "paramfile.h"
#include "test_util.h"

using namespace brakel;
using namespace brakel_test;

namespace {

// ---------------------------------------------------------------- parameter file

TEST(ParamFile, ReadersNormaliseStoredCodes)
{
    // The readers fall back to the current encoder table, which the whole process shares, so each
    // test that depends on it starts from the reset state.
    ResetCurrentEncoderTable();
    std::string f = qvtest::FreshDirWindows("brakel_pra") + "codes.pra";
    // Codes in range come back unchanged and others become a default, which is not 0 for every
    // key: Kind 7 and Stream 5 give 2, GOPPattern 5 gives 1.
    struct Row {
        const char *section;
        const char *key;
        const char *stored;
        int (*reader)(const char *);
        int expected;
    } rows[] = {
        {"MPEG", "Kind", "7", ReadKind, 2},
        {"MPEG", "Kind", "4", ReadKind, 4},
        {"MPEG", "Stream", "5", ReadStream, 2},
        {"MPEG", "Stream", "0", ReadStream, 0},
        {"VIDEO", "Size", "9", ReadSize, 0},
        {"VIDEO", "Size", "3", ReadSize, 3},
        {"VIDEO", "GOPPattern", "5", ReadGopPattern, 1},
        {"VIDEO", "Profile", "3", ReadProfile, 0},
        {"VIDEO", "Standard", "2", ReadStandard, 0},
        {"VIDEO", "Standard", "1", ReadStandard, 1},
        {"VIDEO", "BitrateMode", "2", ReadBitrateMode, 0},
        {"VIDEO", "AspectRatio", "1", ReadAspectRatio, 1},
        {"AUDIO", "Format", "2", ReadAudioFormat, 2},
        {"AUDIO", "Format", "3", ReadAudioFormat, 0},
        {"AUDIO", "Channel", "4", ReadAudioChannel, 0},
        {"AUDIO", "Emphasis", "3", ReadEmphasis, 0},
        {"VIDEO", "DVDVideoRecording", "4", ReadDvdVideoMode, 0},
    };
    for (const Row &r : rows) {
        // Starts from an empty file so that the reader sees just the one key under test.
        DeleteFileA(f.c_str());
        IniSetString(f.c_str(), r.section, r.key, r.stored);
        EXPECT_EQ(r.expected, r.reader(f.c_str())) << r.section << "/" << r.key << "=" << r.stored;
    }
    DeleteFileA(f.c_str());
    // A file without the encoder keys must give the same defaults as one with bad codes. Minute 60
    // and result -1 lie outside the real values, so a caller can tell that nothing was stored.
    IniSetString(f.c_str(), "TV", "Duration", "30");
    EXPECT_EQ(2, ReadStream(f.c_str()));
    EXPECT_EQ(2, ReadKind(f.c_str()));
    EXPECT_EQ(60, ReadStartMinute(f.c_str()));
    EXPECT_EQ(-1, ReadParamResultCode(f.c_str()));
    EXPECT_EQ(6000000u, CurrentEncoderTable().bitrate);
}

TEST(ParamFile, LoadingPresetZeroNormalisesTheCurrentTable)
{
    std::string f = qvtest::FreshDirWindows("brakel_pra") + "load.pra";
    // The rate and its maximum are limited separately, by kind, profile and size. Kinds 0 and 1
    // turn 500000 into 1000000 and 6000000 into 1800000; kind 4 ends at 1150000 from above and
    // from below; profile 1 brings 9000000 down to 4000000. Size 0 or 1 becomes 2 for kinds 0, 1
    // and 4.
    struct Row {
        int kind, profile, size;
        unsigned bitrate, bitrateMax, fs;
        unsigned wantSize, wantRate, wantMax, wantFs;
    } rows[] = {
        {0, 0, 0, 6000000, 6000000, 48000, 2, 1800000, 1800000, 48000},
        {1, 0, 1, 500000, 900000, 44100, 2, 1000000, 1000000, 44100},
        {4, 0, 0, 2000000, 1000000, 32000, 2, 1150000, 1150000, 32000},
        {2, 1, 0, 9000000, 1000000, 48000, 0, 4000000, 2000000, 48000},
        {3, 0, 1, 9000000, 1000000, 22050, 1, 8000000, 2000000, 48000},
        {2, 0, 3, 3000000, 20000000, 48000, 3, 4000000, 15000000, 48000},
        {2, 2, 0, 4000000000u, 6000000, 48000, 0, 15000000, 6000000, 48000},
    };
    for (const Row &r : rows) {
        DeleteFileA(f.c_str());
        IniSetInt(f.c_str(), "MPEG", "Kind", r.kind);
        IniSetInt(f.c_str(), "VIDEO", "Profile", r.profile);
        IniSetInt(f.c_str(), "VIDEO", "Size", r.size);
        // Written as unsigned because the last row's 4000000000 does not fit a signed 32-bit
        // number; read as negative it would end at the lower limit instead of 15000000.
        IniSetUInt(f.c_str(), "VIDEO", "Bitrate", r.bitrate);
        IniSetUInt(f.c_str(), "VIDEO", "BitrateMax", r.bitrateMax);
        IniSetUInt(f.c_str(), "AUDIO", "SamplingRate", r.fs);
        // Index 0 stands for the settings in the file: the call loads them into the shared current
        // table as well as returning them.
        const EncoderPreset *p = GetEncoderPreset(f.c_str(), 0);
        ASSERT_NE(nullptr, p);
        EXPECT_EQ(r.wantSize, p->size) << "kind " << r.kind;
        EXPECT_EQ(r.wantRate, p->bitrate) << "kind " << r.kind;
        EXPECT_EQ(r.wantMax, p->bitrateMax) << "kind " << r.kind;
        EXPECT_EQ(r.wantFs, p->samplingRate) << "kind " << r.kind;
        // The corrected value also goes back into the file, so the stored 22050 reads as 48000
        // after loading.
        EXPECT_EQ(std::to_string(r.wantFs), qvtest::WineProfileString(f, "AUDIO", "SamplingRate"));
    }
    // The loaded table is every later reader's fallback.
    std::string other = qvtest::FreshDirWindows("brakel_pra") + "other.pra";
    // This file has no video bitrate, so the reader answers with the 15000000 that the last row
    // left in the table.
    IniSetString(other.c_str(), "TV", "Duration", "5");
    EXPECT_EQ(15000000u, ReadVideoBitrate(other.c_str()));
    // The presets end at index 6; a higher index gives a null pointer, which callers have to
    // check.
    EXPECT_EQ(nullptr, GetEncoderPreset(f.c_str(), 7));
    // Puts the defaults back, since the loaded values would otherwise reach the tests that run
    // after this one.
    ResetCurrentEncoderTable();
}

TEST(ParamFile, PresetsAreWrittenWithDerivedNamesAndForeignKeysStay)
{
    ResetCurrentEncoderTable();
    HKEY k;
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExA(HKEY_CURRENT_USER,
                              "SOFTWARE\\Quorvex\\PAVILO\\Settings\\dll\\Video\\Recorder\\QPVKOV",
                              0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr));
    // The extensions of the derived names come from these registry values. The size of 5 counts
    // the four characters and the closing NUL.
    RegSetValueExA(k, "MPEG2VE", 0, REG_SZ, (const BYTE *)".m2v", 5);
    RegSetValueExA(k, "MPEG1VE", 0, REG_SZ, (const BYTE *)".m1v", 5);
    RegSetValueExA(k, "MPEG1AE", 0, REG_SZ, (const BYTE *)".mp2", 5);
    RegCloseKey(k);
    std::string f = qvtest::FreshDirWindows("brakel_pra") + "preset.pra";
    // The kind decides the pair of extensions: 2 gives .m2v and .m2a, 0 and 4 give .m1v and .mp2.
    // Index 0 comes last and still expects the reset table's 6000000, so writing presets 1 to 6
    // must not change that table.
    struct Row {
        int index;
        const char *kind;
        const char *size;
        const char *bitrate;
        const char *fs;
        const char *video;
        const char *audio;
    } rows[] = {
        {1, "2", "0", "8000000", "48000", "C:\\rec\\show.m2v", "C:\\rec\\show.m2a"},
        {2, "2", "0", "5000000", "48000", "C:\\rec\\show.m2v", "C:\\rec\\show.m2a"},
        {3, "2", "1", "3000000", "48000", "C:\\rec\\show.m2v", "C:\\rec\\show.m2a"},
        {4, "2", "2", "2000000", "48000", "C:\\rec\\show.m2v", "C:\\rec\\show.m2a"},
        {5, "0", "2", "1500000", "48000", "C:\\rec\\show.m1v", "C:\\rec\\show.mp2"},
        {6, "4", "2", "1150000", "44100", "C:\\rec\\show.m1v", "C:\\rec\\show.mp2"},
        {0, "2", "0", "6000000", "48000", "C:\\rec\\show.m2v", "C:\\rec\\show.m2a"},
    };
    for (const Row &r : rows) {
        // Each row starts from a file holding three keys that no preset owns. FormatType sits in
        // [OUTPUT], a section the call writes to, so replacing the whole section would lose it.
        qvtest::WriteFileText(f, "[TV]\r\nCategoryName=Drama\r\n[GENERAL]\r\nTaskType=4\r\n[OUTPUT]"
                                 "\r\nFormatType=2\r\n");
        ASSERT_EQ(1, WriteEncoderPreset(f.c_str(), r.index, "C:\\rec\\show.m2p", "C:\\a.val", 1));
        EXPECT_EQ(r.kind, qvtest::WineProfileString(f, "MPEG", "Kind")) << r.index;
        EXPECT_EQ("2", qvtest::WineProfileString(f, "MPEG", "Stream")) << r.index;
        EXPECT_EQ(r.size, qvtest::WineProfileString(f, "VIDEO", "Size")) << r.index;
        EXPECT_EQ(r.bitrate, qvtest::WineProfileString(f, "VIDEO", "Bitrate")) << r.index;
        // The presets write the same number for the rate and its maximum.
        EXPECT_EQ(r.bitrate, qvtest::WineProfileString(f, "VIDEO", "BitrateMax")) << r.index;
        EXPECT_EQ(r.fs, qvtest::WineProfileString(f, "AUDIO", "SamplingRate")) << r.index;
        EXPECT_EQ("224000", qvtest::WineProfileString(f, "AUDIO", "Bitrate")) << r.index;
        EXPECT_EQ("15", qvtest::WineProfileString(f, "VIDEO", "PictureCount")) << r.index;
        EXPECT_EQ(std::to_string(r.index), qvtest::WineProfileString(f, "TV", "ParamType"));
        // The elementary stream names are the mpeg name with its extension replaced: show.m2p
        // becomes show.m2v and show.m2a.
        EXPECT_EQ(r.video, qvtest::WineProfileString(f, "OUTPUT", "video")) << r.index;
        EXPECT_EQ(r.audio, qvtest::WineProfileString(f, "OUTPUT", "audio")) << r.index;
        EXPECT_EQ("C:\\rec\\show.m2p", qvtest::WineProfileString(f, "OUTPUT", "mpeg"));
        EXPECT_EQ("C:\\a.val", qvtest::WineProfileString(f, "OUTPUT", "album"));
        EXPECT_EQ("1", qvtest::WineProfileString(f, "OUTPUT", "mode"));
        EXPECT_EQ("Drama", qvtest::WineProfileString(f, "TV", "CategoryName"));
        EXPECT_EQ("4", qvtest::WineProfileString(f, "GENERAL", "TaskType"));
        EXPECT_EQ("2", qvtest::WineProfileString(f, "OUTPUT", "FormatType"));
    }
    // An index past the last preset is refused with 0, where a written preset returns 1.
    EXPECT_EQ(0, WriteEncoderPreset(f.c_str(), 7, "x", "", 0));
    // PCM audio is named ".wav".
    qvtest::WriteFileText(f, "");
    IniSetString(f.c_str(), "AUDIO", "Format", "1");
    // Loading index 0 puts audio format 1 into the current table before the same index is written
    // out, so the order of these two calls matters.
    GetEncoderPreset(f.c_str(), 0);
    WriteEncoderPreset(f.c_str(), 0, "C:\\rec\\pcm.m2p", "", 0);
    EXPECT_EQ("C:\\rec\\pcm.wav", qvtest::WineProfileString(f, "OUTPUT", "audio"));
    ResetCurrentEncoderTable();
}

// The three helpers edit a parameter file in place. They run one after the other on dst.pra, which
// is emptied or refilled between them, so the steps cannot be reordered freely.
TEST(ParamFile, CopiedKeysElementaryChoiceAndVantrelRules)
{
    ResetCurrentEncoderTable();
    std::string dir = qvtest::FreshDirWindows("brakel_pra");
    std::string src = dir + "src.pra", dst = dir + "dst.pra";
    qvtest::WriteFileText(src, "[MPEG]\r\nKind=3\r\n[VIDEO]\r\nBitrate=7000000\r\n");
    qvtest::WriteFileText(dst, "[VIDEO]\r\nSize=2\r\n[TV]\r\nTitle=keep\r\n");
    CopyEncoderKeys(dst.c_str(), src.c_str());
    EXPECT_EQ("3", qvtest::WineProfileString(dst, "MPEG", "Kind"));
    EXPECT_EQ("7000000", qvtest::WineProfileString(dst, "VIDEO", "Bitrate"));
    EXPECT_EQ("", qvtest::WineProfileString(dst, "VIDEO",
                                            "Size"));  // missing in the source: written empty
    EXPECT_EQ("keep", qvtest::WineProfileString(dst, "TV", "Title"));
    // Without a source file the values come from the current table: 6000000 replaces the 7000000
    // copied a moment ago.
    CopyEncoderKeys(dst.c_str(), nullptr);
    EXPECT_EQ("6000000", qvtest::WineProfileString(dst, "VIDEO", "Bitrate"));

    // A choice other than 0 turns the kind into its elementary form, 2 into 3 and 0 or 4 into 1,
    // while 3 stays. The choice also picks the stream: 1 gives 2, 2 gives 1 and 3 gives 0. Choice
    // 0 changes neither.
    struct Elem {
        int kind, choice, wantKind, wantStream;
    } elems[] = {{2, 1, 3, 2}, {3, 2, 3, 1}, {0, 3, 1, 0}, {4, 2, 1, 1}, {2, 0, 2, 2}};
    for (const Elem &e : elems) {
        qvtest::WriteFileText(dst, "");
        IniSetInt(dst.c_str(), "MPEG", "Kind", e.kind);
        // Choices 2 and 3 have to move the stream away from this starting value.
        IniSetInt(dst.c_str(), "MPEG", "Stream", 2);
        SetElementaryOutput(dst.c_str(), e.choice);
        EXPECT_EQ(e.wantKind, ReadKind(dst.c_str())) << e.kind << "/" << e.choice;
        EXPECT_EQ(e.wantStream, ReadStream(dst.c_str())) << e.kind << "/" << e.choice;
    }

    qvtest::WriteFileText(dst, "[VIDEO]\r\nSize=0\r\nBitrate=9000000\r\nBitrateMax=7000000\r\n["
                               "AUDIO]\r\nSamplingRate=32000\r\n");
    // Switching it on rewrites settings that do not fit: size 0 becomes 3, 9000000 drops to
    // 8000000 and 32000 becomes 48000. The maximum of 7000000 already fits and stays.
    ApplyVantrelCompatibility(dst.c_str(), true, false);
    EXPECT_EQ("1", qvtest::WineProfileString(dst, "OPTION", "Vantrel"));
    EXPECT_EQ("3", qvtest::WineProfileString(dst, "VIDEO", "Size"));
    EXPECT_EQ("8000000", qvtest::WineProfileString(dst, "VIDEO", "Bitrate"));
    EXPECT_EQ("7000000", qvtest::WineProfileString(dst, "VIDEO", "BitrateMax"));
    EXPECT_EQ("1", qvtest::WineProfileString(dst, "VIDEO", "GOPClosed"));
    EXPECT_EQ("48000", qvtest::WineProfileString(dst, "AUDIO", "SamplingRate"));
    EXPECT_EQ("1", qvtest::WineProfileString(dst, "AUDIO", "Protection"));
    // Switching it off removes the option key altogether and takes the size from 3 back to 0.
    ApplyVantrelCompatibility(dst.c_str(), false, false);
    EXPECT_EQ("<missing>", qvtest::WineProfileString(dst, "OPTION", "Vantrel"));
    EXPECT_EQ("0", qvtest::WineProfileString(dst, "VIDEO", "Size"));
    // The size is 0 at this point, so finding 0 again shows that the last argument keeps the
    // switch from forcing size 3.
    ApplyVantrelCompatibility(dst.c_str(), true, true);
    EXPECT_EQ("0", qvtest::WineProfileString(dst, "VIDEO", "Size"));
}

TEST(ParamFile, InputPictureKeysFollowDefaultsRegistryAndTheOldContrastKey)
{
    std::string f = qvtest::FreshDirWindows("brakel_pra") + "input.pra";
    // The key spelled Contranst is looked at first and Contrast second. 100 under the first wins
    // over 140, 200 there is passed over in favour of 140, and with neither key the result is the
    // built-in 74.
    struct Row {
        const char *contranst;
        const char *contrast;
        int want;
    } rows[] = {
        {"100", "140", 100}, {"200", "140", 140}, {nullptr, "140", 140}, {nullptr, nullptr, 74}};
    for (const Row &r : rows) {
        qvtest::WriteFileText(f, "");
        if (r.contranst) IniSetString(f.c_str(), "INPUT", "Contranst", r.contranst);
        if (r.contrast) IniSetString(f.c_str(), "INPUT", "Contrast", r.contrast);
        InputPictureSettings s;
        ReadInputPictureKeys(7, &s, f.c_str());
        EXPECT_EQ(r.want, s.contrast);
    }
    InputPictureSettings s = DefaultInputPictureSettings();
    s.brightness = 11;
    // Above 32767 on purpose: a signed 16-bit conversion on the way to the file would show up as a
    // negative number.
    s.w003c = 60000;
    WriteInputPictureKeys(f.c_str(), s, true, true);
    EXPECT_EQ("11", qvtest::WineProfileString(f, "INPUT", "Brightness"));
    EXPECT_EQ("60000", qvtest::WineProfileString(f, "INPUT", "w0x003c"));
    EXPECT_EQ("1", qvtest::WineProfileString(f, "INPUT", "ParamType"));
    // With both flags off the picture keys are taken out of the file, while the volume is still
    // written.
    WriteInputPictureKeys(f.c_str(), s, false, false);
    EXPECT_EQ("<missing>", qvtest::WineProfileString(f, "INPUT", "Brightness"));
    EXPECT_EQ("100", qvtest::WineProfileString(f, "INPUT", "Volume"));
    // A disabled setting falls back to the registry's value for the input, else the built-in one.
    HKEY k;
    ASSERT_EQ(
        ERROR_SUCCESS,
        RegCreateKeyExA(HKEY_CURRENT_USER,
                        "SOFTWARE\\Quorvex\\PAVILO\\Settings\\dll\\Video\\Recorder\\QPVKOV\\SVIDEO",
                        0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr));
    // Differs from the built-in 154, so the two sources cannot be confused.
    DWORD v = 33;
    RegSetValueExA(k, "InputBrightness", 0, REG_DWORD, (const BYTE *)&v, 4);
    RegSetValueExA(k, "InputHue", 0, REG_SZ, (const BYTE *)"5", 2);  // not a 4-byte number
    RegCloseKey(k);
    InputPictureSettings r;
    // Input 1 reads the SVIDEO subkey. Brightness was removed from the file above, so the
    // registry's 33 is used; the hue stored as text is ignored and gives the built-in 0, not 5.
    ReadInputPictureKeys(1, &r, f.c_str());
    EXPECT_EQ(33, r.brightness);
    EXPECT_EQ(0, r.hue);
    // Another input must not pick up the values stored for S-video.
    ReadInputPictureKeys(0, &r, f.c_str());
    EXPECT_EQ(154, r.brightness);
    EXPECT_EQ(24840, r.w003c);
    // Removes the subkey so that the stored brightness does not leak into later tests or runs.
    RegDeleteKeyA(HKEY_CURRENT_USER,
                  "SOFTWARE\\Quorvex\\PAVILO\\Settings\\dll\\Video\\Recorder\\QPVKOV\\SVIDEO");
}

// ---------------------------------------------------------------- CHANNEL.DAT

ChannelRecord MakeRecord(int channel, const char *name, int enabled, int band)
{
    ChannelRecord r;
    // Zeroing first leaves the fields not set below, such as preset and fineTune, at 0, and keeps
    // the bytes that go to the file predictable.
    memset(&r, 0, sizeof r);
    // The loader compares this with the record size it expects; the damaged-file test below shows
    // a band being dropped for 170.
    r.size = 176;
    r.channel = channel;
    r.enabled = enabled;
    strcpy(r.label, "ch");
    // Gives every channel its own frequency: channel 1 gets 96000, channel 4 gets 114000.
    r.frequencyKHz = 90000 + channel * 6000;
    r.band = band;
    strcpy(r.name, name);
    return r;
}

// Sets the state the tests below count on, in the global tables they share. TV has four records
// with channel 2 disabled, so three are enabled; presets hold record numbers counted from 1, with
// 0 for an empty slot, and three of the twelve are filled.
void FillTables()
{
    TvTable().Clear();
    CatvTable().Clear();
    TvTable().name = "Tokyo";
    TvTable().group = "Kanto";
    // Left empty on purpose, so that the file contains a text of length 0.
    TvTable().prefecture = "";
    TvTable().receive = "Tower";
    for (int i = 1; i <= 4; ++i) TvTable().records.push_back(MakeRecord(i, "station", i != 2, 0));
    TvTable().presets[0] = 1;
    TvTable().presets[2] = 3;
    TvTable().presets[11] = 4;
    CatvTable().name = "Cable";
    CatvTable().records.push_back(MakeRecord(1, "cable one", 1, 1));
}

uint32_t U32At(const std::string &s, size_t off)
{
    uint32_t v;
    // Copied byte by byte because the texts have varying lengths, so a number can sit at an offset
    // such as 210 that is not a multiple of four.
    memcpy(&v, s.data() + off, 4);
    return v;
}

TEST(ChannelFile, RoundTripWithTheFixedLayout)
{
    std::string path = qvtest::FreshDirWindows("brakel_chan") + "CHANNEL.DAT";
    FillTables();
    ASSERT_TRUE(SaveChannelFile(path));
    std::string bytes = qvtest::ReadFileText(path);
    // The title has 27 characters and is padded with NULs to 32 bytes.
    EXPECT_EQ(0, memcmp(bytes.data(), "CHANNEL TABLE  Version 1.00\0\0\0\0\0", 32));
    // The band name has a fixed length: its size is at 64, its text fills 68 to 195 and the band
    // tag follows at 196.
    EXPECT_EQ(128u, U32At(bytes, 64));
    EXPECT_EQ("Tokyo", std::string(bytes.data() + 68));
    EXPECT_EQ("TV  ", bytes.substr(196, 4));
    // The area texts that follow are packed: the length at 200 counts the NUL, the text takes 204
    // to 209 and the next length is at 210. An empty text is a bare 0 with no NUL after it.
    EXPECT_EQ(6u, U32At(bytes, 200));  // "Kanto" and its NUL
    EXPECT_EQ(0u, U32At(bytes, 210));  // empty Prefecture
    TvTable().Clear();
    CatvTable().Clear();
    // The names are blanked as well, so whatever is found after loading must have come from the
    // file.
    TvTable().name = CatvTable().name = "";
    ASSERT_TRUE(LoadChannelFile(path));
    ASSERT_EQ(4, TvTable().Count(0));
    // Count takes a kind: 0 counts all records, 1 the enabled ones, 2 the filled presets.
    EXPECT_EQ(3, TvTable().Count(1));
    EXPECT_EQ(3, TvTable().Count(2));
    EXPECT_EQ("Tokyo", TvTable().name);
    EXPECT_EQ("Kanto", TvTable().group);
    EXPECT_EQ("Tower", TvTable().receive);
    EXPECT_EQ(1, CatvTable().Count(0));
    EXPECT_STREQ("cable one", CatvTable().records[0].name);
}

// A band is loaded whole or left empty. Damage confined to one band keeps the file and the other
// band, while a bad header or a cut-off end fails the load, removes the file and empties both
// tables.
TEST(ChannelFile, DamagedFilesNeverLeaveHalfReadBands)
{
    std::string path = qvtest::FreshDirWindows("brakel_chan") + "CHANNEL.DAT";
    FillTables();
    ASSERT_TRUE(SaveChannelFile(path));
    const std::string good = qvtest::ReadFileText(path);
    // Adds up to 248 for the texts set by FillTables: tag, area texts with their lengths, twelve
    // one-byte preset slots and 8 more bytes. Changing those texts moves the offset, which the
    // next line checks through the record's size field.
    const size_t tvRecords = 196 + 4 + (4 + 6) + 4 + (4 + 6) + 4 + 12 + 8;  // first TV record
    ASSERT_EQ(176u, U32At(good, tvRecords));

    struct Case {
        const char *what;
        std::string bytes;
        bool result, fileKept;
        int tv, catv;
    };
    std::string badHeader = good;
    badHeader[3] = 'x';
    std::string badRecord = good;
    uint32_t s170 = 170;
    // The first TV record is intact, yet the whole TV band is expected empty. The CATV band after
    // it is still read.
    memcpy(&badRecord[tvRecords + 176], &s170, 4);  // second TV record
    std::string truncated = good.substr(0, good.size() - 20);
    std::string unterminated = good;
    memset(&unterminated[tvRecords + 16], 'A', 8);    // label without NUL
    memset(&unterminated[tvRecords + 44], 'B', 128);  // name without NUL
    // Byte 209 is the NUL of the six-byte text that starts at 204.
    unterminated[209] = 'X';                          // "Kanto" loses its NUL
    std::string badPreset = good;
    // Slot 2 was empty and now points to a record far beyond the four that exist.
    badPreset[tvRecords - 8 - 12 + 1] = (char)200;  // slot 2 -> record 200
    std::string longArea = good;
    uint32_t big = 4000;
    // The length at 200 belongs to the first area text. As the texts are packed, a length that
    // cannot be believed hides where everything after it begins.
    memcpy(&longArea[200], &big, 4);
    Case cases[] = {
        {"bad header", badHeader, false, false, 0, 0},
        {"record size 170", badRecord, true, true, 0, 1},
        {"truncated", truncated, false, false, 0, 0},
        {"unterminated texts", unterminated, true, true, 4, 1},
        {"preset out of range", badPreset, true, true, 4, 1},
        {"area text too long", longArea, true, true, 0, 0},  // CATV cannot be located
    };
    for (const Case &c : cases) {
        qvtest::WriteFileText(path, c.bytes);
        // The tables are filled before each load, so a count of 0 proves that the old records were
        // cleared and not merely that nothing was added.
        FillTables();
        EXPECT_EQ(c.result, LoadChannelFile(path)) << c.what;
        EXPECT_EQ(c.fileKept, qvtest::FileExists(path)) << c.what;
        EXPECT_EQ(c.tv, TvTable().Count(0)) << c.what;
        EXPECT_EQ(c.catv, CatvTable().Count(0)) << c.what;
    }
    // The loop only counted records; this load looks at how texts without a NUL were cut.
    qvtest::WriteFileText(path, unterminated);
    ASSERT_TRUE(LoadChannelFile(path));
    // The last byte of each fixed field is given up for the NUL: 8 bytes keep 7 characters and 128
    // keep 127.
    EXPECT_EQ(std::string(7, 'A'), TvTable().records[0].label);
    EXPECT_EQ(127u, strlen(TvTable().records[0].name));
    EXPECT_EQ("KantoX", TvTable().group.substr(0, 6));
    // Together with the line above this pins the text to exactly KantoX: the stored length of 6 is
    // the limit, and nothing of the next field is read.
    EXPECT_LE(TvTable().group.size(), 6u);
    // A file held open by its writer is not removed.
    qvtest::WriteFileText(path, good);
    // Share mode 0 keeps others from opening the file while this handle is open, so the load below
    // fails for a reason other than damage.
    HANDLE writer = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, writer);
    EXPECT_FALSE(LoadChannelFile(path));
    CloseHandle(writer);
    // Failing to open must not be handled like bad content, which would have deleted a good file.
    EXPECT_EQ(good, qvtest::ReadFileText(path));
    qvtest::WriteFileText(path, badPreset);
    ASSERT_TRUE(LoadChannelFile(path));
    ChannelRecord r;
    // The bad slot reads as empty, and the count of filled presets stays at 3 because slot 2 held
    // nothing before.
    EXPECT_EQ(0, TvTable().GetAt(2, 2, &r));
    EXPECT_EQ(3, TvTable().Count(2));
}

// The first argument picks the list: 0 all records, 1 enabled, 2 presets. The second is the step:
// 0 current, 1 first, 2 last, 3 next, 4 previous. The record passed in is both the starting point
// and the result, so each call continues from the one before.
TEST(ChannelTable, QueriesByKindAndStep)
{
    FillTables();
    CChannelTable &t = TvTable();
    ChannelRecord r;
    // A zeroed record names no channel, which makes the query for the current one return 0.
    memset(&r, 0, sizeof r);
    EXPECT_EQ(0, t.Get(0, 0, &r));  // no current record
    ASSERT_EQ(1, t.Get(1, 1, &r));
    EXPECT_EQ(1, r.channel);
    ASSERT_EQ(1, t.Get(1, 3, &r));
    EXPECT_EQ(3, r.channel);  // channel 2 is disabled
    ASSERT_EQ(1, t.Get(1, 4, &r));
    EXPECT_EQ(1, r.channel);
    // Channel 1 is the first enabled record, so there is nothing before it and the step returns 0.
    EXPECT_EQ(0, t.Get(1, 4, &r));
    ASSERT_EQ(1, t.Get(2, 2, &r));
    EXPECT_EQ(4, r.channel);
    // Presets are numbered from 1 in the record, so the slot at index 11 reports 12.
    EXPECT_EQ(12, r.preset);
    // Steps over the empty slots, from preset 12 straight to preset 3.
    ASSERT_EQ(1, t.Get(2, 4, &r));
    EXPECT_EQ(3, r.channel);
    EXPECT_EQ(3, r.preset);
    // In the list of all records the channel number serves as a zero-based index: 1 plus one step
    // is index 2, the record of channel 3.
    r.channel = 1;
    ASSERT_EQ(1, t.Get(0, 3, &r));
    EXPECT_EQ(3, r.channel);  // list index n + 1
    // GetAt counts from 1 within the chosen list: the enabled channels are 1, 3 and 4, so the
    // third is 4.
    ASSERT_EQ(1, t.GetAt(1, 3, &r));
    EXPECT_EQ(4, r.channel);
    // A position past the end gives 0, while a kind that does not exist gives -1.
    EXPECT_EQ(0, t.GetAt(0, 5, &r));
    EXPECT_EQ(-1, t.GetAt(3, 1, &r));
    t.Clear();
    // Kind 3 counts the slots themselves, so it stays at 12 even on a cleared table.
    EXPECT_EQ(12, t.Count(3));
    EXPECT_EQ(0, t.Count(2));
    EXPECT_EQ(-1, t.Count(4));
}

TEST(ChannelTable, ViewerChannelIniSuppliesNamesPresetsAndLocks)
{
    std::string ini = qvtest::FreshDirWindows("brakel_chan") + "Channel.ini";
    qvtest::WriteFileText(ini,
                          "[AREA]\r\nGroup=G\r\n[1]\r\nName=One\r\nPreset=0\r\nLock=0\r\nFreq=3\r\n"
                          "[2]\r\nName=Two\r\nPreset=44\r\n[14]\r\nName=Fourteen\r\nLock=1\r\n");
    TvTable().Clear();
    // The channel, band and enabled flag are set wrong on purpose, so that the values checked
    // below can only come from LoadIni.
    for (int i = 0; i < 14; ++i) TvTable().records.push_back(MakeRecord(99, "", 0, 2));
    TvTable().LoadIni(ini);
    const auto &recs = TvTable().records;
    EXPECT_STREQ("One", recs[0].name);
    // Preset 0 means the tenth slot: the record gets number 10 and the slot at index 9 gets record
    // number 1.
    EXPECT_EQ(10, recs[0].preset);
    EXPECT_EQ(1, TvTable().presets[9]);
    // The Lock value becomes the enabled flag, so Lock=0 switches the channel off.
    EXPECT_EQ(0, recs[0].enabled);
    EXPECT_EQ(3, recs[0].fineTune);
    EXPECT_EQ(0, recs[1].preset);  // out-of-range preset leaves the record alone
    EXPECT_EQ(1, recs[1].enabled);
    // Without a Lock key channel 12 ends up enabled and channel 13 disabled; channel 14 is enabled
    // because its section has Lock=1.
    EXPECT_EQ(1, recs[11].enabled);
    EXPECT_EQ(0, recs[12].enabled);
    EXPECT_EQ(1, recs[13].enabled);
    EXPECT_EQ(2, recs[1].channel);
    EXPECT_EQ(0, recs[1].band);
    EXPECT_EQ("G", TvTable().group);
}

// ---------------------------------------------------------------- iEPG

std::string Iepg(const std::string &header, const char *eol = "\r\n")
{
    // Lets the tests write headers with plain '\n' and choose the line end of the file. Every
    // line, the last one included, has to end with '\n', because the next line's start is worked
    // out from that position.
    std::string s;
    size_t start = 0;
    while (start < header.size()) {
        size_t nl = header.find('\n', start);
        s += header.substr(start, nl - start) + eol;
        start = nl + 1;
    }
    return s;
}

TEST(Iepg, StartAndDurationRules)
{
    std::string f = qvtest::FreshDirWindows("brakel_iepg") + "p.tvpi";
    // Hours from 24 on move the start to the next day: 24:30 on the 10th is 0:30 on the 11th. An
    // end before the start counts as the next day, so 22:00 to 01:00 is 180 minutes. Without a
    // colon 90 is expected as 0:30 and 120 as 0:00, which leaves 1440 - 30 = 1410.
    struct Row {
        const char *start;
        const char *end;
        int day, hour, minute, duration;
    } rows[] = {
        {"21:00", "22:54", 10, 21, 0, 114}, {"23:30", "24:30", 10, 23, 30, 60},
        {"24:30", "25:30", 11, 0, 30, 60},  {"9:00", "10:30", 10, 9, 0, 90},
        {"22:00", "01:00", 10, 22, 0, 180}, {"21:00", "21:00", 10, 21, 0, 0},
        {"90", "120", 10, 0, 30, 1410},
    };
    // Both line ends occur in the tests, and the rules must not depend on which one the file uses.
    for (const char *eol : {"\r\n", "\n"}) {
        for (const Row &r : rows) {
            qvtest::WriteFileText(
                f,
                Iepg(std::string("Content-type: application/x-tv-program-info; charset=shift_jis\n"
                                 "version: 1\nstation: NHK\nyear: 2002\nmonth: 12\ndate: 10\n"
                                 "start: ") +
                         r.start + "\nend: " + r.end + "\nprogram-title: T\n\nbody\n",
                     eol));
            CIepgParser p(f.c_str());
            ASSERT_TRUE(p.HasData());
            int duration = -1;
            SYSTEMTIME st = p.GetStartAndDuration(&duration);
            EXPECT_EQ(2002, st.wYear) << r.start;
            EXPECT_EQ(12, st.wMonth) << r.start;
            EXPECT_EQ(r.day, st.wDay) << r.start;
            EXPECT_EQ(r.hour, st.wHour) << r.start;
            EXPECT_EQ(r.minute, st.wMinute) << r.start;
            EXPECT_EQ(r.duration, duration) << r.start << "-" << r.end;
        }
    }
}

TEST(Iepg, ShiftJisFieldsKeysOnlyInTheHeaderAndRefusals)
{
    std::string dir = qvtest::FreshDirWindows("brakel_iepg");
    std::string f = dir + "sjis.tvpi";
    // Station "NHK sougou" and title "hyouji/A\B" in Shift_JIS; the first title byte pair ends
    // in 0x5C, which must not be taken for a backslash.
    qvtest::WriteFileText(
        f, "CONTENT-TYPE: Application/X-TV-Program-Info\r\n"
           "STATION: \x82\x6d\x82\x67\x82\x6a\x91\x8d\x8d\x87\r\n"
           "program-title:   \x95\x5c\x8e\xa6/A\\B\r\n"
           "program-subtitle: sub\r\n"
           "year: 2003\r\nmonth: 1\r\ndate: 2\r\nstart: 1:05\r\nend: 2:00\r\n"
           "\r\n"
           "\x94\xd4\x91\x67 end: 99:99 station: other\r\nprogram-title: not this\r\n");
    // The file mixes upper and lower case in the field names and in the content type; both are
    // accepted in any case.
    CIepgParser p(f.c_str());
    ASSERT_TRUE(p.HasData());
    EXPECT_EQ("\x82\x6d\x82\x67\x82\x6a\x91\x8d\x8d\x87", p.GetStation());
    // The slash and the backslash come back as the two-byte full-width characters 81 5E and 81 8F.
    // The literal is split because a hexadecimal escape would otherwise take the letters A and B
    // as further digits.
    EXPECT_EQ("\x95\x5c\x8e\xa6\x81\x5e"
              "A\x81\x8f"
              "B",
              p.GetTitle());
    EXPECT_EQ("sub", p.GetSubtitle());
    // The body also contains "end:", but the fields stop at the empty line.
    EXPECT_EQ("2:00", p.GetEnd());
    EXPECT_EQ("", p.GetVersion());
    EXPECT_EQ("\x94\xd4\x91\x67 end: 99:99 station: other\r\nprogram-title: not this\r\n",
              p.GetBody());
    int duration;
    p.GetStartAndDuration(&duration);
    EXPECT_EQ(55, duration);

    // Without the empty line that ends the header the fields are still read and the body is simply
    // empty.
    qvtest::WriteFileText(f,
                          "Content-type: application/x-tv-program-info\nstation: A\nstart: 1:00\n");
    CIepgParser noBody(f.c_str());
    EXPECT_EQ("", noBody.GetBody());
    EXPECT_EQ("1:00", noBody.GetStart());

    qvtest::WriteFileText(f, "Content-type: text/plain\nstation: A\n\nx");
    CIepgParser wrong(f.c_str());
    EXPECT_FALSE(wrong.HasData());
    // The error is the Windows code for opening or reading, so a readable file of the wrong type
    // has no data and yet reports 0.
    EXPECT_EQ(0u, wrong.GetError());
    EXPECT_EQ("", wrong.GetStation());
    // The file stops before the colon, so there is no value to compare.
    qvtest::WriteFileText(f, "Content-type");
    EXPECT_FALSE(CIepgParser(f.c_str()).HasData());
    CIepgParser missing((dir + "missing.tvpi").c_str());
    EXPECT_FALSE(missing.HasData());
    EXPECT_EQ((DWORD)ERROR_FILE_NOT_FOUND, missing.GetError());
    EXPECT_EQ("", missing.GetTitle());
}

TEST(Iepg, BecomesAOneTimeItem)
{
    std::string dir = qvtest::FreshDirWindows("brakel_iepg");
    std::string f = dir + "item.tvpi", pra = dir + "item.pra";
    qvtest::WriteFileText(
        f, "Content-type: application/x-tv-program-info; charset=shift_jis\r\n"
           "station: \x82\x6d\x82\x67\x82\x6a\r\nyear: 2002\r\nmonth: 12\r\ndate: 10\r\n"
           "start: 23:30\r\nend: 24:30\r\nprogram-title: \x83\x5c\x83\x74\x83\x67\r\n\r\n");
    CIepgParser p(f.c_str());
    TASK_TRIGGER t;
    // The 2 adds ten minutes: a 60 minute programme is stored as 70, and the trigger gets one
    // minute more, 71.
    ASSERT_TRUE(ApplyIepgToItem(p, 2, pra.c_str(), "Grenlo job (4).job", &t));
    EXPECT_EQ(TASK_TIME_TRIGGER_ONCE, t.TriggerType);
    EXPECT_EQ(2002, t.wBeginYear);
    EXPECT_EQ(10, t.wBeginDay);
    // The programme ends on the 11th at 0:30, but the trigger's end date stays on the day it
    // starts.
    EXPECT_EQ(10, t.wEndDay);
    EXPECT_EQ(23, t.wStartHour);
    EXPECT_EQ(30, t.wStartMinute);
    EXPECT_EQ(60u + 10 + 1, t.MinutesDuration);
    EXPECT_EQ("23", qvtest::WineProfileString(pra, "TV", "StartHour"));
    EXPECT_EQ("30", qvtest::WineProfileString(pra, "TV", "StartMinute"));
    EXPECT_EQ("70", qvtest::WineProfileString(pra, "TV", "Duration"));
    EXPECT_EQ("Grenlo job (4).job", qvtest::WineProfileString(pra, "TV", "job_name"));
    EXPECT_EQ("\x83\x5c\x83\x74\x83\x67", p.GetTitle());  // a trail byte 0x5C is no backslash
    qvtest::WriteFileText(f, "Content-type: application/x-tv-program-info\nyear: 2002\nmonth: "
                             "1\ndate: 1\nstart: 9:00\nend: 9:00\n");
    CIepgParser zero(f.c_str());
    // The item made above left this file behind; it has to go before the check that a refused
    // programme writes none.
    DeleteFileA(pra.c_str());
    EXPECT_FALSE(ApplyIepgToItem(zero, 0, pra.c_str(), "x", &t));
    EXPECT_FALSE(qvtest::FileExists(pra));
    CIepgParser none((dir + "none.tvpi").c_str());
    EXPECT_FALSE(ApplyIepgToItem(none, 0, pra.c_str(), "x", &t));
}

// ---------------------------------------------------------------- overlap check

TASK_TRIGGER Trigger(TASK_TRIGGER_TYPE type, int y, int mo, int d, int h, int mi, int duration,
                     int endY = 0, int endMo = 0, int endD = 0, WORD days = 0)
{
    TASK_TRIGGER t;
    memset(&t, 0, sizeof t);
    t.cbTriggerSize = sizeof t;
    t.TriggerType = type;
    t.wBeginYear = (WORD)y, t.wBeginMonth = (WORD)mo, t.wBeginDay = (WORD)d;
    t.wStartHour = (WORD)h, t.wStartMinute = (WORD)mi;
    t.MinutesDuration = (DWORD)duration;
    // Year 0 stands for no end date. The flag has to go with the date, as Minutes below looks at
    // the end date of a repeating trigger only when the flag is set.
    if (endY) {
        t.wEndYear = (WORD)endY, t.wEndMonth = (WORD)endMo, t.wEndDay = (WORD)endD;
        t.rgFlags = TASK_TRIGGER_FLAG_HAS_END_DATE;
    }
    // Type is a union, so just the member that belongs to the trigger type is filled. Both
    // intervals are 1 because Minutes counts every day or every week and does not look at them.
    if (type == TASK_TIME_TRIGGER_WEEKLY) {
        t.Type.Weekly.WeeksInterval = 1;
        t.Type.Weekly.rgfDaysOfTheWeek = days;
    } else if (type == TASK_TIME_TRIGGER_DAILY) {
        t.Type.Daily.DaysInterval = 1;
    }
    return t;
}

// Minute-by-minute oracle: the set of minutes a trigger covers, from its own definition.
std::vector<bool> Minutes(const TASK_TRIGGER &t, long origin, long days)
{
    // One entry for each minute from midnight of the origin day; the window must reach past the
    // end of the last occurrence.
    std::vector<bool> m((size_t)(days * 1440), false);
    long begin = DayNumber(t.wBeginYear, t.wBeginMonth, t.wBeginDay), end;
    // A one-time trigger runs on its begin day whatever its end date says. A repeating one without
    // an end date runs for a year, the same date a year later included.
    if (t.TriggerType == TASK_TIME_TRIGGER_ONCE)
        end = begin;
    else if (t.rgFlags & TASK_TRIGGER_FLAG_HAS_END_DATE)
        end = DayNumber(t.wEndYear, t.wEndMonth, t.wEndDay);
    else
        end = DayNumber(t.wBeginYear + 1, t.wBeginMonth, t.wBeginDay);
    for (long day = begin; day <= end; ++day) {
        if (t.TriggerType == TASK_TIME_TRIGGER_WEEKLY) {
            // The result is a bit number with Sunday as 0: day 0 gives 4, Thursday. Adding 7 keeps
            // the remainder positive for days before 1970.
            int wd = (int)((day % 7 + 7 + 4) % 7);  // 1970-01-01 was a Thursday
            if (!(t.Type.Weekly.rgfDaysOfTheWeek & (1 << wd))) continue;
        }
        long first = (day - origin) * 1440 + t.wStartHour * 60 + t.wStartMinute;
        // The end minute is not covered: 20:00 for 60 minutes sets 20:00 to 20:59, so a trigger at
        // 21:00 touches without overlapping. A run past midnight carries on into the next day's
        // entries, and at() throws if it leaves the window.
        for (long i = 0; i < (long)t.MinutesDuration; ++i) m.at((size_t)(first + i)) = true;
    }
    return m;
}

TEST(OverlapCheck, AgreesWithMinuteByMinuteBruteForce)
{
    using T = TASK_TRIGGER_TYPE;
    const T once = TASK_TIME_TRIGGER_ONCE, daily = TASK_TIME_TRIGGER_DAILY,
            weekly = TASK_TIME_TRIGGER_WEEKLY;
    // 2027-03-01 is a Monday.
    std::vector<TASK_TRIGGER> table = {
        Trigger(once, 2027, 3, 1, 20, 0, 60, 2027, 3, 1),
        Trigger(once, 2027, 3, 1, 23, 30, 60, 2027, 3, 1),  // crosses midnight
        Trigger(once, 2027, 3, 2, 0, 10, 30, 2027, 3, 2),
        Trigger(once, 2027, 3, 2, 20, 0, 60),  // Tuesday
        Trigger(once, 2027, 3, 1, 21, 0, 30),  // touches the first one
        Trigger(once, 2027, 3, 1, 23, 40, 10),
        Trigger(daily, 2027, 3, 1, 20, 30, 30),  // no end date: a year
        Trigger(daily, 2027, 3, 1, 0, 10, 30, 2027, 3, 3),
        Trigger(daily, 2027, 3, 5, 23, 50, 20, 2027, 3, 5),  // single day, crosses midnight
        Trigger(daily, 2027, 3, 3, 12, 0, 0),                // duration 0
        Trigger(weekly, 2027, 3, 1, 20, 0, 60, 0, 0, 0, TASK_MONDAY),
        Trigger(weekly, 2027, 3, 1, 23, 0, 120, 2027, 4, 30, TASK_SUNDAY),  // into Monday
        Trigger(weekly, 2027, 3, 8, 0, 30, 30, 2027, 3, 31, TASK_MONDAY | TASK_FRIDAY),
        Trigger(weekly, 2027, 3, 1, 6, 0, 1500, 2027, 3, 20, TASK_WEDNESDAY),  // longer than a day
        Trigger(once, 2027, 3, 4, 7, 0, 30, 2027, 3, 4),  // Thursday morning after it
        Trigger(once, 2028, 3, 1, 20, 45, 10),            // a year on: last day of the range
        Trigger(once, 2026, 12, 31, 23, 55, 10),
    };
    // The window opens the day before the earliest trigger and reaches into May 2028, past the
    // last day of the year-long ones.
    long origin = DayNumber(2026, 12, 30), days = 500;
    std::vector<std::vector<bool>> minutes;
    for (auto &t : table) minutes.push_back(Minutes(t, origin, days));
    // Every pair is tried in both orders, which also checks that the result does not depend on the
    // order, and each trigger is compared with itself; the one with duration 0 does not overlap
    // even itself.
    for (size_t i = 0; i < table.size(); ++i)
        for (size_t j = 0; j < table.size(); ++j) {
            bool expected = false;
            for (size_t m = 0; m < minutes[i].size() && !expected; ++m)
                expected = minutes[i][m] && minutes[j][m];
            EXPECT_EQ(expected, TriggersOverlap(table[i], table[j]))
                << "triggers " << i << " and " << j;
        }
    // Cases named for the check.
    EXPECT_TRUE(TriggersOverlap(Trigger(daily, 2027, 3, 1, 20, 0, 60),
                                Trigger(daily, 2027, 3, 1, 20, 30, 30)));
    // The one-time trigger runs from 23:30 to 0:30 and the daily one starts at 0:10, so they meet
    // after midnight.
    EXPECT_TRUE(TriggersOverlap(table[1], table[7]));
    // Same hour, but one runs on Mondays and the other on a Tuesday.
    EXPECT_FALSE(TriggersOverlap(table[10], table[3]));
    EXPECT_FALSE(TriggersOverlap(table[0], table[4]));
    EXPECT_FALSE(TriggersOverlap(table[9], table[6]));
}

}  // namespace
