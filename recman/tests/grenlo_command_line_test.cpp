// The manager's command line: switches as the recording utility library writes them into a job,
// and the start command each becomes.
#include <gtest/gtest.h>
#include <cstring>
#include "CommandLine.h"

namespace {

// Each line is parsed by a fresh object, which is then copied out whole, so no switch of an
// earlier line carries over into the next check.
ManagerStartCommand CommandOf(const char *line, CManagerCommandLineInfo *out = nullptr)
{
    CManagerCommandLineInfo info;
    info.Parse(line);
    if (out) *out = info;
    return info.StartCommand();
}

}  // namespace

TEST(CommandLine, JobSwitchesBecomeTheStartCommand)
{
    struct Case {
        const char *line;
        int32_t id, input, band;
        uint32_t channel;
        int32_t audio;
        // The last six numbers of a row follow this order: 0, 1, 0, 0, 0, 0 means capture alone.
        // For the audio column, main is 1, sub 2, mix 3 and mono 4, and 1 is also expected without
        // /at. The band is 1 for tv, 2 for catv, 4 for fm and 0 for the two line inputs.
        uint8_t overlay, capture, mute, dvdvr, disabled, viewer;
    } cases[] = {
        // Without /capture the job only shows the channel, and always shows it.
        {"/id:5 /tuner:tv /ch:12 /at:main", 5, 2, 1, 12, 1, 1, 0, 0, 0, 0, 0},
        {"/id:5 /capture /tuner:tv /ch:12 /at:mix", 5, 2, 1, 12, 3, 0, 1, 0, 0, 0, 0},
        {"/id:7 /overlay /capture /mute /ch:27 /tuner:catv /at:sub", 7, 2, 2, 27, 2, 1, 1, 1, 0, 0,
         0},
        {"/id:1 /capture /tuner:sv /at:mono", 1, 1, 0, 0, 4, 0, 1, 0, 0, 0, 0},
        {"/id:1 /capture /tuner:com /at:main", 1, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0},
        {"/id:2 /capture /tuner:fm", 2, 2, 4, 0, 1, 0, 1, 0, 0, 0, 0},
        {"/id:3 /dvdvr /tuner:tv /ch:4 /at:main /disable", 3, 2, 1, 4, 1, 1, 0, 0, 1, 1, 0},
        {"/id:4 /overlay /halyard /tuner:tv /ch:4 /at:main", 4, 2, 1, 4, 1, 1, 0, 0, 0, 0, 1},
        {"-ID:9 -CAPTURE -Tuner:TV -CH:3", 9, 2, 1, 3, 1, 0, 1, 0, 0, 0,
         0},                                                          // case and '-' as well
        {"/id:8 /ch: /capture", 8, 2, 1, 0, 1, 0, 1, 0, 0, 0, 0},     // a bare prefix gives 0
        {"/dvdvrl /id:6 /capture", 6, 2, 1, 0, 1, 0, 1, 0, 1, 0, 0},  // any switch "dvdvr..."
    };
    for (const Case &c : cases) {
        ManagerStartCommand m = CommandOf(c.line);
        // Names the command line in any failure below, since all rows share the same expectations.
        SCOPED_TRACE(c.line);
        EXPECT_EQ(c.id, m.jobId);
        EXPECT_EQ(c.input, m.input);
        EXPECT_EQ(c.band, m.band);
        EXPECT_EQ(c.channel, m.channel);
        EXPECT_EQ(c.audio, m.audioMode);
        EXPECT_EQ(c.overlay, m.overlay);
        EXPECT_EQ(c.capture, m.capture);
        EXPECT_EQ(c.mute, m.mute);
        EXPECT_EQ(c.dvdvr, m.dvdvr);
        EXPECT_EQ(c.disabled, m.disabled);
        EXPECT_EQ(c.viewer, m.viewer);
        // The reserved bytes must be zero for every row, so a switch that writes into them fails
        // here.
        static const uint8_t zeros[130] = {0};
        EXPECT_EQ(0, memcmp(zeros, m.reserved26, sizeof m.reserved26));
        EXPECT_EQ(0u, m.reserved156);
    }
}

TEST(CommandLine, WithoutAJobOnlyAFileOrNothing)
{
    // The same object is handed in for each line and overwritten by CommandOf, so each block of
    // checks sees only the line before it.
    CManagerCommandLineInfo info;
    CommandOf("", &info);
    EXPECT_TRUE(info.empty);
    EXPECT_EQ(-1, info.jobId);
    CommandOf("\"C:\\guide files\\show.tvpi\" /extmenu", &info);
    EXPECT_FALSE(info.empty);
    EXPECT_EQ(-1, info.jobId);
    EXPECT_EQ("C:\\guide files\\show.tvpi", info.fileName);
    EXPECT_TRUE(info.extendedMenu);
    // An id beyond the 32-bit range is no id.
    CommandOf("/id:99999999999 /capture", &info);
    // 99999999999 is above 2147483647, the largest 32-bit signed value, and must give -1 as if no
    // id were there, not a truncated number.
    EXPECT_EQ(-1, info.jobId);
}

// Only the tuner, channel and mute switches are passed on, in upper case after /VT; /id and
// /pavilo are left out, and /MUTE appears only when the job asks for it.
TEST(CommandLine, MediaSuiteParameters)
{
    CManagerCommandLineInfo info;
    CommandOf("/id:3 /pavilo /tuner:catv /ch:27 /mute", &info);
    EXPECT_TRUE(info.mediaSuite);
    EXPECT_EQ("/VT /TUNER:CATV /CH:27 /MUTE", info.MediaSuiteParameters());
    CommandOf("/id:3 /pavilo /tuner:tv /ch:4", &info);
    EXPECT_EQ("/VT /TUNER:TV /CH:4", info.MediaSuiteParameters());
}

// A quoted name ends at its closing quote, so the space in the folder does not cut it. The blank
// after the name is kept, and a line that starts with a switch has no name to skip and comes back
// whole.
TEST(CommandLine, ProgramNameIsSkipped)
{
    EXPECT_STREQ(" /id:1", SkipProgramName("\"C:\\Program Files\\Grenlo.exe\" /id:1"));
    EXPECT_STREQ(" /id:1", SkipProgramName("Grenlo.exe /id:1"));
    EXPECT_STREQ("", SkipProgramName("Grenlo.exe"));
    EXPECT_STREQ("/id:1 /capture", SkipProgramName("/id:1 /capture"));
}
