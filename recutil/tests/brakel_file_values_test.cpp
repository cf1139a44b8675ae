// Values that must read back as meant: iEPG programmes after midnight (hours of 24 and above and
// an end before the start are the next day; a duration still not positive makes no item),
// parameter-file values with line ends are refused, and a CHANNEL.DAT band name that fills its
// 128 bytes reads as the 127 characters the writer keeps.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include "TestKit.h"
#include "channeltable.h"
#include "iepg.h"
#include "inifile.h"
#include "paramfile.h"

using namespace brakel;

namespace {

// The same file goes through the parser alone and then through ApplyIepgToItem, so a wrong time
// can be told apart from a wrong item.
TEST(IepgTimes, AfterMidnightStartsAndEnds)
{
    const std::string dir = qvtest::FreshDirWindows("brakel_file_values"), file = dir + "p.tvpi",
                      pra = dir + "p.pra";
    // An end before the start is moved on by one day, once. 30:00 to 29:00 compares 1800 with 1740
    // + 1440 = 3180 and gives 1380 minutes; 25:00 to 00:30 compares 1500 with 1470, is still
    // negative and is expected as 0.
    struct Row {
        const char *start, *end;
        int day, hour, minute, duration;  // duration 0: refused
    } rows[] = {
        {"25:00", "25:30", 11, 1, 0, 30},   {"24:30", "01:00", 11, 0, 30, 30},
        {"23:00", "00:30", 10, 23, 0, 90},  {"23:50", "23:40", 10, 23, 50, 1430},
        {"30:00", "29:00", 11, 6, 0, 1380}, {"25:00", "00:30", 11, 1, 0, 0},
        {"26:00", "02:00", 11, 2, 0, 0},    {"24:00", "00:00", 11, 0, 0, 0},
    };
    for (const Row &r : rows) {
        qvtest::WriteFileText(
            file,
            std::string("Content-type: application/x-tv-program-info\r\nyear: 2002\r\nmonth: 12\r\n"
                        "date: 10\r\nstart: ") +
                r.start + "\r\nend: " + r.end + "\r\n\r\n");
        const std::string what = std::string(r.start) + "-" + r.end;
        CIepgParser p(file.c_str());
        // Starts at -1 so that the rows expecting 0 fail if the parser leaves the variable alone.
        int duration = -1;
        SYSTEMTIME st = p.GetStartAndDuration(&duration);
        EXPECT_EQ(r.day, st.wDay) << what;
        EXPECT_EQ(r.hour, st.wHour) << what;
        EXPECT_EQ(r.minute, st.wMinute) << what;
        EXPECT_EQ(r.duration, duration) << what;
        // The item file of the previous row must be gone, or the check for a refused programme
        // would find that one.
        DeleteFileA(pra.c_str());
        TASK_TRIGGER t;
        // Filled with a pattern so that a trigger field that is not set cannot pass by chance as
        // zero or as the last row's value.
        memset(&t, 0xCC, sizeof t);
        EXPECT_EQ(r.duration > 0, ApplyIepgToItem(p, 1, pra.c_str(), "job", &t)) << what;
        if (r.duration > 0) {
            // With 1 as the second argument the item gets 5 extra minutes and the trigger one
            // more: 30 minutes become 35 in the file and 36 in the trigger.
            EXPECT_EQ(DWORD(r.duration + 5 + 1), t.MinutesDuration) << what;
            EXPECT_EQ(r.day, t.wBeginDay) << what;
            EXPECT_EQ(UINT(r.duration + 5),
                      GetPrivateProfileIntA("TV", "Duration", -1, pra.c_str()))
                << what;
        } else {
            // A refused programme must not leave even a partly written parameter file.
            EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(pra.c_str())) << what;
        }
    }
}

// The default text tells a missing key from one stored empty, which an empty default would hide.
std::string Profile(const std::string &file, const char *section, const char *key)
{
    char buf[512];
    GetPrivateProfileStringA(section, key, "<missing>", buf, sizeof buf, file.c_str());
    return buf;
}

TEST(FileValues, ParameterValuesWithLineEndsAreNotWritten)
{
    const std::string pra = qvtest::FreshDirWindows("brakel_file_values") + "values.pra";
    qvtest::WriteFileText(pra, "[TV]\r\nProgramTitle=old\r\n[MPEG]\r\nKind=2\r\n");
    // Written as they are, these would end the line early and put text of the title's choosing
    // into the file, such as a second [MPEG] section. A lone LF and a lone trailing CR count as
    // line ends too.
    const char *bad[] = {"News\r\n[MPEG]\r\nKind=0", "a\nKind=0", "cr\r"};
    for (const char *title : bad) {
        EXPECT_FALSE(IniSetString(pra.c_str(), "TV", "ProgramTitle", title)) << title;
        // The results of these two calls are not looked at, so reading the file back is what shows
        // the refusal.
        WriteProgramTitle(pra.c_str(), title);
        WriteOutputName(pra.c_str(), "album", title);
        EXPECT_EQ("old", ReadProgramTitle(pra.c_str())) << title;
        EXPECT_EQ("<missing>", Profile(pra, "OUTPUT", "album")) << title;
        EXPECT_EQ(2, ReadKind(pra.c_str())) << title;
    }
    // The refusal concerns the value and not the file: an ordinary title still replaces the old
    // one afterwards.
    EXPECT_TRUE(IniSetString(pra.c_str(), "TV", "ProgramTitle", "new"));
    EXPECT_EQ("new", ReadProgramTitle(pra.c_str()));
}

TEST(FileValues, FullBandNameReadsBackAsTheWriterKeepsIt)
{
    const std::string file = qvtest::FreshDirWindows("brakel_file_values") + "CHANNEL.DAT",
                      copy = qvtest::FreshDirWindows("brakel_file_values") + "COPY.DAT";
    TvTable().Clear();
    CatvTable().Clear();
    TvTable().name = "Tokyo";
    CatvTable().name = "Cable";
    ASSERT_TRUE(SaveChannelFile(file));
    std::string bytes = qvtest::ReadFileText(file);
    // Confirms that the TV band name starts at byte 68 before that area is overwritten; its 128
    // bytes end just before 196.
    ASSERT_EQ(std::string("Tokyo"), bytes.c_str() + 68);
    memset(&bytes[68], 'N', 128);  // the TV band name without its NUL
    qvtest::WriteFileText(file, bytes);
    ASSERT_TRUE(LoadChannelFile(file));
    EXPECT_EQ(std::string(127, 'N'), TvTable().name);
    ASSERT_TRUE(SaveChannelFile(copy));
    // Emptied so that the name compared below has to come from COPY.DAT and not from the first
    // load.
    TvTable().name = "";
    ASSERT_TRUE(LoadChannelFile(copy));
    EXPECT_EQ(std::string(127, 'N'), TvTable().name);
    // The overlong TV name must not disturb the band stored after it.
    EXPECT_EQ("Cable", CatvTable().name);
}

}  // namespace
