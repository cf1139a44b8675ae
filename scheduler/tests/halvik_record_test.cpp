// Schedule parameter files read into the record and written back, and the encoder presets.
#include <gtest/gtest.h>
#include <cstring>
#include "IniDocument.h"
#include "TestKit.h"
#include "record.h"

using namespace halvik;

namespace {

// Makes the output folder first, since the file cannot be created without it, and returns the path
// for the readers. The test name's file is overwritten on each run.
std::string Write(const char *name, const std::string &text)
{
    std::string path = qvtest::OutputPathWindows(name);
    qvtest::MakeDirs(qvtest::OutputDir());
    EXPECT_TRUE(qvtest::WriteFileText(path, text));
    return path;
}

// Loads the file anew on each call, so it shows what is on disk and not what a record holds. The
// buffer starts as "<missing>", which is what comes back for a key that is not there.
std::string Value(const std::string &path, const char *section, const char *key)
{
    CIniDocument d;
    d.Load(path.c_str());
    char buf[256] = "<missing>";
    d.Find(section, key, buf, sizeof buf);
    return buf;
}

// Each case reads a short file, checks the card fields made from it and writes the record back.
// The keys are codes and not the values themselves: Kind=3 with Stream=2 becomes MPEG version 2
// with stream 3, and Kind=4 becomes version 1.
TEST(ParameterFile, CardKeysReadThroughTheirMappings)
{
    struct Case {
        const char *text;
        int version, stream, width, height, offset, flag704, bitrate, sizeKey;
    } cases[] = {
        // No FormatType: a card item; preset 2 fills what the file lacks.
        {"[TV]\r\nDuration=30\r\n", 2, 16, 720, 480, 0, 0, 5000000, 0},
        {"[MPEG]\r\nKind=3\r\nStream=2\r\n", 2, 3, 720, 480, 0, 0, 5000000, 0},
        {"[VIDEO]\r\nSize=3\r\nStandard=1\r\n", 2, 16, 704, 576, 8, 1, 5000000, 3},
        {"[VIDEO]\r\nBitrate=5000123\r\n", 2, 16, 720, 480, 0, 0, 5000000, 0},
        {"[VIDEO]\r\nSize=2\r\n", 2, 16, 352, 240, 4, 0, 5000000, 2},
        {"[MPEG]\r\nKind=4\r\n", 1, 16, 720, 480, 0, 0, 5000000, 0},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // The counter gives each case its own file, so one case's written keys cannot be read by
        // the next.
        std::string path = Write(("card" + std::to_string(n++) + ".pra").c_str(), c.text);
        ScheduleRecord r;
        ReadParameterFile(&r, path.c_str());
        EXPECT_EQ(2, r.formatType);
        EXPECT_EQ(c.version, r.card.mpegVersion);
        EXPECT_EQ(c.stream, r.card.stream);
        EXPECT_EQ(c.width, r.card.width);
        EXPECT_EQ(c.height, r.card.height);
        EXPECT_EQ(c.offset, r.card.offsetX);
        EXPECT_EQ((uint32_t)c.flag704, r.card.width704);
        EXPECT_EQ(c.bitrate, r.card.videoBitrate);
        // Written back, the size and kind keys read as they were given.
        EXPECT_TRUE(WriteParameterFile(r, false));
        // A file that had no Size key has one after writing, with the value 0. For the others the
        // code comes back out of the record, such as 3 for the 704 by 576 picture.
        EXPECT_EQ(std::to_string(c.sizeKey), Value(path, "VIDEO", "Size"));
    }
}

// The record holds version 2 and stream 3 for these keys, so writing has to undo the mapping and
// not store the numbers it holds.
TEST(ParameterFile, KindAndStreamRoundTrip)
{
    std::string path = Write("kind.pra", "[MPEG]\r\nKind=3\r\nStream=2\r\n");
    ScheduleRecord r;
    ReadParameterFile(&r, path.c_str());
    ASSERT_TRUE(WriteParameterFile(r, false));
    EXPECT_EQ("3", Value(path, "MPEG", "Kind"));
    EXPECT_EQ("2", Value(path, "MPEG", "Stream"));
}

TEST(ParameterFile, ChannelBelowOneReadsAsOneAndTextsStay)
{
    for (const char *channel : {"0", "-5"}) {
        // The title is in code page 932, where the second byte of a character can look like ASCII:
        // 0x5b in it is a "[" and must not be taken for the start of a section.
        std::string path =
            Write("channel.pra", std::string("[TV]\r\nChannelNumber=") + channel +
                                     "\r\nProgramTitle=\x83\x6a\x83\x85\x81\x5b\x83\x58\r\n");
        ScheduleRecord r;
        ReadParameterFile(&r, path.c_str());
        EXPECT_EQ(1, r.channelNumber) << channel;
        EXPECT_STREQ("\x83\x6a\x83\x85\x81\x5b\x83\x58", r.programTitle);
    }
}

// Reading a file that does not exist is no error for the caller. The record is filled with
// defaults, among them card preset 2's bitrate of 5000000 and the software preset 18.
TEST(ParameterFile, MissingFileGivesTheDefaults)
{
    ScheduleRecord r;
    ReadParameterFile(&r, qvtest::OutputPathWindows("absent.pra").c_str());
    EXPECT_EQ(2, r.formatType);
    EXPECT_EQ(2u, r.inputSourceType);
    EXPECT_EQ(-1, r.powerState);
    EXPECT_EQ(5000000, r.card.videoBitrate);
    EXPECT_EQ(18, r.software.v[kParamTypeIV]);
}

TEST(ParameterFile, DvdVrItemWritesOnlyItsKeys)
{
    std::string path = qvtest::OutputPathWindows("dvdvr.pra");
    ScheduleRecord r;
    // The record was not read from a file, so its path has to be set by hand. WriteParameterFile
    // takes no path of its own and writes to the one in the record.
    strcpy(r.path, path.c_str());
    r.taskType = 3;
    r.formatType = 2;
    r.dvdSize = 2;
    strcpy(r.dvdvrDrive, "E:");
    ASSERT_TRUE(WriteParameterFile(r, false));
    EXPECT_EQ("2", Value(path, "VIDEO", "Size"));
    EXPECT_EQ("E:", Value(path, "OPTION", "DVDVRDrive"));
    // Task type 3 leaves out the card encoder's keys although formatType is 2 here, so their
    // absence is checked too.
    EXPECT_EQ("<missing>", Value(path, "MPEG", "Kind"));
    EXPECT_EQ("<missing>", Value(path, "VIDEO", "Bitrate"));
}

TEST(ParameterFile, SoftwareKeysGoToTheirSections)
{
    std::string path = qvtest::OutputPathWindows("software.pra");
    ScheduleRecord r;
    strcpy(r.path, path.c_str());
    r.formatType = 3;
    ResetSoftwarePreset(&r.software, 16);
    ASSERT_TRUE(WriteParameterFile(r, false));
    EXPECT_EQ("1150", Value(path, "Ivarel MPEG Video Encoder", "VideoBitRate"));
    EXPECT_EQ("2324", Value(path, "Ivarel Multiplexer", "MuxPackSize"));
    EXPECT_EQ("1", Value(path, "Ivarel MPEG Audio Encoder", "AudioStream"));
    // The Codec key holds the name of the section in which the video encoder's values stand.
    EXPECT_EQ("Ivarel MPEG Video Encoder", Value(path, "VIDEO", "Codec"));
    ScheduleRecord back;
    ReadParameterFile(&back, path.c_str());
    // Compares the whole set byte by byte, so a software value that is not written, or is read
    // from the wrong section, fails here even if no line above names it.
    EXPECT_EQ(0, memcmp(&r.software, &back.software, sizeof r.software));
}

// The highest bitrate equals the normal one in each preset. Presets 5 and 6 are MPEG-1, and of the
// six only the last has the Video CD flag and 44100 Hz.
TEST(Presets, TableValues)
{
    struct Row {
        int preset, version, size, flag704, rate, vcd, sampling;
    } rows[] = {{1, 2, 0, 1, 8000000, 0, 48000}, {2, 2, 0, 1, 5000000, 0, 48000},
                {3, 2, 2, 0, 3000000, 0, 48000}, {4, 2, 1, 0, 2000000, 0, 48000},
                {5, 1, 1, 0, 1500000, 0, 48000}, {6, 1, 1, 0, 1150000, 1, 44100}};
    for (const Row &row : rows) {
        CardEncoderSet c;
        ResetCardPreset(&c, row.preset, 0);
        EXPECT_EQ(row.preset, c.paramType);
        EXPECT_EQ(row.version, c.mpegVersion) << row.preset;
        EXPECT_EQ(row.size, c.sizeCode) << row.preset;
        EXPECT_EQ((uint32_t)row.flag704, c.width704) << row.preset;
        EXPECT_EQ(row.rate, c.videoBitrate) << row.preset;
        EXPECT_EQ((uint32_t)row.rate, c.bitrateMax) << row.preset;
        EXPECT_EQ(row.vcd, c.videoCd) << row.preset;
        EXPECT_EQ((uint32_t)row.sampling, c.samplingRate) << row.preset;
    }
}

TEST(Presets, SoftwareVideoCdIsVideoCdSized)
{
    SoftwareEncoderSet s;
    ResetSoftwarePreset(&s, 16);
    EXPECT_EQ(352, s.v[kVideoWidth]);
    EXPECT_EQ(240, s.v[kVideoHeight]);
    EXPECT_EQ(0, s.v[kVideoMPEG2]);
    EXPECT_EQ(44100, s.v[kMPEGAudioSamplingFreq]);
    // The same set is used again on purpose: 352 must still be there after the call, because an
    // unknown number leaves the other values as preset 16 made them.
    ResetSoftwarePreset(&s, 99);  // another number only sets the preset number
    EXPECT_EQ(99, s.v[kParamTypeIV]);
    EXPECT_EQ(352, s.v[kVideoWidth]);
}

// A preset name is joined to a folder, so whatever could lead out of it is refused: both kinds of
// slash, a drive colon, ".." and the empty name. A space or a single dot is fine.
TEST(Presets, AviPresetNamesAreFileNamesOnly)
{
    for (const char *bad : {"..\\x.ini", "a\\b.ini", "c:x", "../up", "..", "", "sub/x"})
        EXPECT_FALSE(IsPlainPresetName(bad)) << bad;
    for (const char *good : {"DV.ini", "MPEG1 high.ini"})
        EXPECT_TRUE(IsPlainPresetName(good)) << good;
}

}  // namespace
