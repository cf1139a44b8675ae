// The channel-table converter on binary tables written by an independent script, read back
// with the system's profile reader.
#include "ChannelTable.h"
#include "TestKit.h"
#include <gtest/gtest.h>
#include <string>

namespace {
// Runs the generator script on the first call and then returns the remembered folder, so the tests
// share one set of tables. QV_SOURCE_DIR must be set, because a null pointer cannot become a
// std::string.
std::string Fixtures()
{
    static std::string folder;
    if (folder.empty()) {
        std::string unix = qvtest::OutputDir() + "fixtures/";
        std::string script = std::string(std::getenv("QV_SOURCE_DIR")) +
                             "/setup/tests/make_channel_dat.py";
        qvtest::CommandResult r =
            qvtest::RunHostCommand("python3 " + qvtest::ShellQuote(script) + " " +
                                   qvtest::ShellQuote(unix));
        // A failed script is recorded but does not stop the function; the tests that need the
        // files then fail by themselves.
        EXPECT_TRUE(r.Ok()) << r.Text();
        folder = qvtest::UnixToWindowsPath(unix);
    }
    return folder;
}

// An absent key reads as "<missing>", which lets the tests tell it from an empty value.
std::string Value(const std::string &ini, const char *section, const char *key)
{
    return qvtest::WineProfileString(ini, section, key);
}
}  // namespace

// Sections are named by channel number, with a C in front for CATV. Preset holds the number of the
// button that selects the channel, where the tenth button counts as 0.
TEST(Kestrow, ConvertsBandsPresetsAndRecords)
{
    std::string ini = qvtest::FreshDirWindows("good") + "Channel.ini";
    ASSERT_TRUE(ConvertChannelTable((Fixtures() + "good.dat").c_str(), ini.c_str()));
    EXPECT_EQ("Kanto", Value(ini, "AREA", "Group"));
    EXPECT_EQ("Tokyo", Value(ini, "AREA", "Prefecture"));
    EXPECT_EQ("UHF", Value(ini, "AREA", "Receive"));
    EXPECT_EQ("News", Value(ini, "3", "Name"));
    EXPECT_EQ("1", Value(ini, "3", "Lock"));
    EXPECT_EQ("103250", Value(ini, "3", "Freq"));
    EXPECT_EQ("0", Value(ini, "3", "Preset")) << "the tenth button, written last";
    EXPECT_EQ("2", Value(ini, "1", "Preset"));
    EXPECT_EQ("<missing>", Value(ini, "5", "Preset")) << "the eleventh button is not written";
    EXPECT_EQ("<missing>", Value(ini, "2", "Preset"));
    EXPECT_EQ("TV5", Value(ini, "5", "Name"));
    EXPECT_EQ("<missing>", Value(ini, "6", "Name"));
    EXPECT_EQ("<missing>", Value(ini, "C12", "Name")) << "records 1 to 12 of CATV";
    EXPECT_EQ("CATV13", Value(ini, "C13", "Name"));
    EXPECT_EQ("5", Value(ini, "C13", "Preset"));
    EXPECT_EQ("3", Value(ini, "C14", "Preset"));
    EXPECT_EQ("<missing>", Value(ini, "C15", "Preset")) << "its button selects a TV channel";
    EXPECT_EQ("100014", Value(ini, "C15", "Freq"));
}

// The bad record size costs only the channels: the conversion still succeeds and writes the AREA
// section.
TEST(Kestrow, RecordOfAnotherSizeEmptiesTheBand)
{
    std::string ini = qvtest::FreshDirWindows("size175") + "Channel.ini";
    ASSERT_TRUE(ConvertChannelTable((Fixtures() + "size175.dat").c_str(), ini.c_str()));
    EXPECT_EQ("G", Value(ini, "AREA", "Group"));
    EXPECT_EQ("<missing>", Value(ini, "1", "Name"));
}

TEST(Kestrow, UnusableFilesWriteNothing)
{
    for (const char *name : {"bad_header.dat", "long_text.dat", "many_records.dat",
                             "truncated.dat", "missing.dat"}) {
        // A fresh folder for each table, so an output left by one case cannot be blamed on the
        // next.
        std::string ini = qvtest::FreshDirWindows("bad") + "Channel.ini";
        EXPECT_FALSE(ConvertChannelTable((Fixtures() + name).c_str(), ini.c_str())) << name;
        EXPECT_FALSE(qvtest::FileExists(ini)) << name;
    }
}

// The order matters: a successful run leaves a Channel.ini, after which the program answers -1
// whatever the table, so the failing tables come first.
TEST(Kestrow, ProgramConvertsOnceAndAnswersMinusOneOtherwise)
{
    std::string card = qvtest::FreshDirWindows("card");
    std::string viewer = qvtest::FreshDirWindows("viewer");
    std::string program = qvtest::BinaryPathWindows("Kestrow.exe");
    // The exit code is unsigned; the cast turns 0xFFFFFFFF back into the -1 the tests compare
    // with.
    auto run = [&] { return static_cast<int>(qvtest::RunProgram("\"" + program + "\"", 60000).exitCode); };
    // Both paths are stored without their closing backslash, so the program has to add one itself.
    qvtest::ScopedRegistryText cardPath(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\KOV7200", "Path",
                                        card.substr(0, card.size() - 1));
    qvtest::ScopedRegistryText viewerPath(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\Halyard", "Path",
                                          viewer.substr(0, viewer.size() - 1));
    EXPECT_EQ(-1, run()) << "no CHANNEL.DAT";
    ASSERT_TRUE(CopyFileA((Fixtures() + "bad_header.dat").c_str(), (card + "CHANNEL.DAT").c_str(),
                          FALSE));
    EXPECT_EQ(-1, run()) << "a table of another version converts nothing";
    EXPECT_FALSE(qvtest::FileExists(viewer + "Channel.ini"));
    // FALSE lets the copy replace the bad table of the step before.
    ASSERT_TRUE(CopyFileA((Fixtures() + "good.dat").c_str(), (card + "CHANNEL.DAT").c_str(), FALSE));
    EXPECT_EQ(0, run());
    EXPECT_EQ("News", Value(viewer + "Channel.ini", "3", "Name"));
    // The text is kept so that the refused run can be shown to have left the file exactly as it
    // was.
    std::string converted = qvtest::ReadFileText(viewer + "Channel.ini");
    EXPECT_EQ(-1, run()) << "never over an existing Channel.ini";
    EXPECT_EQ(converted, qvtest::ReadFileText(viewer + "Channel.ini"));
}
