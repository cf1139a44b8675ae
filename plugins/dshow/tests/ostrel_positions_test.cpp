// Time-shift positions and times: the ring's byte positions (from the capture start) as the
// times the transport reports, and the play positions it seeks to, before and after the ring
// has wrapped.
#include "TimeShiftPositions.h"
#include <gtest/gtest.h>

namespace {

const long long kRate = 8000;  // bits/s: 1000 bytes a second

TEST(OstrelPositions, TimesOfThePositions)
{
    struct Case {
        const char *name;
        LONGLONG read, write, oldest;
        long long enc, play, oldestMs;
    };
    const Case cases[] = {
        {"at the start", 0, 500, 0, 500, 0, 0},
        {"paused behind live", 4000, 10000, 0, 10000, 4000, 0},
        {"the play time a second behind the recorded one", 9800, 10000, 0, 10000, 9000, 0},
        {"wrapped: the oldest time is the oldest byte's", 70000, 100000, 40000, 100000, 70000, 40000},
        {"truncated to whole ms", 1, 2, 0, 2, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TsTimes t = TsTimesOf(c.read, c.write, c.oldest, kRate);
        EXPECT_EQ(c.enc, t.encMs);
        EXPECT_EQ(c.play, t.playMs);
        EXPECT_EQ(c.oldestMs, t.oldestMs);
    }
    TsTimes none = TsTimesOf(100, 200, 0, 0);  // no rate: nothing to report
    EXPECT_EQ(0, none.encMs);
}

// A play position set is the one reported back, also long after the ring has wrapped.
TEST(OstrelPositions, PlayPositionsRoundTrip)
{
    struct Case {
        int ms;
        long elapsedMs;
        LONGLONG bytes;
    };
    const Case cases[] = {
        {2000, 10000, 2000}, {2999, 10000, 2000},  {-500, 10000, 0},
        {50000, 10000, 10000},  // not past the elapsed time
        {95000, 120000, 95000},  // two minutes into a one-minute ring: still held
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ms);
        LONGLONG at = TsPlayPosition(c.ms, c.elapsedMs, kRate);
        EXPECT_EQ(c.bytes, at);
        TsTimes t = TsTimesOf(at, 120000, 60000, kRate);
        if (at >= 60000) EXPECT_EQ(c.bytes, t.playMs);
    }
    EXPECT_EQ(3000, TsBytes(kRate, 3));
    EXPECT_EQ(LONGLONG(3) * 1000 * 1000 * 1000, TsBytes(8000000, 3000));  // beyond 32 bits
}

}  // namespace
