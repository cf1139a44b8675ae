// Timing rules against the platform's own calendar (FILETIME arithmetic and SYSTEMTIME weekdays).
#include <gtest/gtest.h>
#include "timing.h"

using namespace halvik;

namespace {

// Gives the time in FILETIME units, 100 ns each, so the tests can add and subtract times without
// using the calendar code they check. An impossible date fails the expectation.
ULONGLONG ToTicks(int y, int m, int d, int h, int mi)
{
    SYSTEMTIME s = {};
    s.wYear = (WORD)y, s.wMonth = (WORD)m, s.wDay = (WORD)d, s.wHour = (WORD)h,
    s.wMinute = (WORD)mi;
    FILETIME f;
    EXPECT_TRUE(SystemTimeToFileTime(&s, &f));
    ULARGE_INTEGER u;
    u.LowPart = f.dwLowDateTime, u.HighPart = f.dwHighDateTime;
    return u.QuadPart;
}

// The way back from ToTicks. The platform fills in wDayOfWeek here, which is where the tests get
// their weekdays from.
SYSTEMTIME FromTicks(ULONGLONG t)
{
    ULARGE_INTEGER u;
    u.QuadPart = t;
    FILETIME f = {u.LowPart, u.HighPart};
    SYSTEMTIME s;
    FileTimeToSystemTime(&f, &s);
    return s;
}

// 60 seconds of 10,000,000 ticks each.
const ULONGLONG kMinute = 600000000ull;

TEST(Calendar, DaysAndWeekdaysAgreeWithThePlatform)
{
    // Steps of 37 days give 405 dates up to 2041. As 37 leaves 2 when divided by 7, the weekday
    // moves on by two each time and all seven come up in turn.
    for (ULONGLONG t = ToTicks(1999, 12, 25, 0, 0); t < ToTicks(2041, 1, 1, 0, 0);
         t += 1440 * kMinute * 37) {
        SYSTEMTIME s = FromTicks(t);
        long long days = DaysFromCivil(s.wYear, s.wMonth, s.wDay);
        EXPECT_EQ(s.wDayOfWeek, Weekday(days)) << s.wYear << "-" << s.wMonth << "-" << s.wDay;
        int y, m, d;
        // The day number made above is turned back into a date, so the two functions are checked
        // against each other as well as against the platform.
        CivilFromDays(days, &y, &m, &d);
        EXPECT_EQ(s.wYear, y);
        EXPECT_EQ(s.wMonth, m);
        EXPECT_EQ(s.wDay, d);
    }
}

// The start given here is the recording's. The test works out the job's start from it by taking
// off the lead.
struct TriggerCase {
    const char *what;
    int y, m, d, h, mi;  // recording start
    int duration, lead;
    TASK_TRIGGER_TYPE type;
    // Bit 0 is Sunday and bit 6 Saturday, the same order as wDayOfWeek.
    WORD days;  // weekly days of the recording
    bool endDate;
};

// The trigger goes in with the recording's times and comes out with the job's, changed in place.
// Then the way back is tested on the same trigger. Most leads here cross midnight, where the date,
// the end date and the weekdays must move along with the hour.
TEST(Trigger, JobStartsTheLeadEarlierAndReadsBack)
{
    // Some results: 1 January 2027, 0:03 with a lead of 15 starts on 31 December 2026 at 23:48,
    // and 1 March 2028, 0:00 with a lead of 1 starts on 29 February at 23:59.
    const TriggerCase cases[] = {
        {"once, same day", 2026, 12, 18, 21, 0, 60, 5, TASK_TIME_TRIGGER_ONCE, 0, false},
        {"daily 23:30 lead 5", 2026, 12, 18, 23, 30, 60, 5, TASK_TIME_TRIGGER_DAILY, 0, true},
        {"weekly Sunday 0:10 lead 20 runs Saturday", 2026, 12, 20, 0, 10, 30, 20,
         TASK_TIME_TRIGGER_WEEKLY, 1, false},
        {"once across a new year", 2027, 1, 1, 0, 3, 10, 15, TASK_TIME_TRIGGER_ONCE, 0, true},
        {"across 29 February", 2028, 3, 1, 0, 0, 10, 1, TASK_TIME_TRIGGER_DAILY, 0, true},
        {"weekly Monday and Sunday 0:00 lead 1", 2026, 12, 21, 0, 0, 10, 1,
         TASK_TIME_TRIGGER_WEEKLY, 0x03, false},
        {"no lead", 2026, 6, 30, 12, 0, 1, 0, TASK_TIME_TRIGGER_ONCE, 0, false},
    };
    for (const TriggerCase &c : cases) {
        SCOPED_TRACE(c.what);
        TASK_TRIGGER t = {};
        t.cbTriggerSize = sizeof t;
        t.wBeginYear = (WORD)c.y, t.wBeginMonth = (WORD)c.m, t.wBeginDay = (WORD)c.d;
        t.wStartHour = (WORD)c.h, t.wStartMinute = (WORD)c.mi;
        t.MinutesDuration = (DWORD)c.duration;
        t.TriggerType = c.type;
        if (c.type == TASK_TIME_TRIGGER_WEEKLY)
            t.Type.Weekly.WeeksInterval = 1, t.Type.Weekly.rgfDaysOfTheWeek = c.days;
        if (c.type == TASK_TIME_TRIGGER_DAILY) t.Type.Daily.DaysInterval = 1;
        if (c.endDate) {
            // The end date is set to the begin date, so it has to move back a day whenever the
            // job's start does. Otherwise the last job would be allowed a day too long.
            t.rgFlags = TASK_TRIGGER_FLAG_HAS_END_DATE;
            t.wEndYear = (WORD)c.y, t.wEndMonth = (WORD)c.m, t.wEndDay = (WORD)c.d;
        }
        ScheduleRecord r;
        r.leadMinutes = (uint32_t)c.lead;
        ApplyRecordToTrigger(&r, &t);
        // The expected start comes from plain subtraction of ticks, independent of the day
        // arithmetic in ApplyRecordToTrigger.
        const SYSTEMTIME job = FromTicks(ToTicks(c.y, c.m, c.d, c.h, c.mi) - c.lead * kMinute);
        EXPECT_EQ(job.wYear, t.wBeginYear);
        EXPECT_EQ(job.wMonth, t.wBeginMonth);
        EXPECT_EQ(job.wDay, t.wBeginDay);
        EXPECT_EQ(job.wHour, t.wStartHour);
        EXPECT_EQ(job.wMinute, t.wStartMinute);
        // The job must last through the lead and the recording, plus one minute more: 60 minutes
        // with a lead of 5 give 66.
        EXPECT_EQ((DWORD)(c.duration + c.lead + 1), t.MinutesDuration);
        if (c.endDate) {
            EXPECT_EQ(job.wYear, t.wEndYear);
            EXPECT_EQ(job.wMonth, t.wEndMonth);
            EXPECT_EQ(job.wDay, t.wEndDay);
        }
        if (c.type == TASK_TIME_TRIGGER_WEEKLY) {
            // Each recording weekday's job falls on the platform's weekday of the job start.
            const SYSTEMTIME rec = FromTicks(ToTicks(c.y, c.m, c.d, c.h, c.mi));
            // The leads in the table are far shorter than a day, so the job falls on the
            // recording's weekday or on the one before.
            const int back = rec.wDayOfWeek != job.wDayOfWeek ? 1 : 0;
            // Each day bit moves back by "back", and Sunday wraps to Saturday. Monday and Sunday
            // at 0:00 with a lead of 1 are the bits 0x03, and become Sunday and Saturday, 0x41.
            WORD want = 0;
            for (int day = 0; day < 7; ++day)
                if (c.days & (1 << day)) want |= (WORD)(1 << ((day - back + 7) % 7));
            EXPECT_EQ(want, t.Type.Weekly.rgfDaysOfTheWeek);
        }
        // The job read back gives the recording's times.
        ScheduleRecord back;
        // The trigger knows only the job's start, so the recording's hour and minute must be in
        // the record before the call. A job at 23:50 and a recording at 0:10 then give the lead 20
        // and the date of the next day.
        back.startHour = (uint16_t)c.h, back.startMinute = (uint16_t)c.mi;
        ApplyTriggerToRecord(&back, t);
        EXPECT_EQ((uint32_t)c.lead, back.leadMinutes);
        EXPECT_EQ(c.y, back.beginDate[0]);
        EXPECT_EQ(c.m, back.beginDate[1]);
        EXPECT_EQ(c.d, back.beginDate[2]);
        if (c.type == TASK_TIME_TRIGGER_WEEKLY) {
            EXPECT_EQ((int16_t)c.days, back.daysOfWeek);
        }
    }
}

// A run counts as under way from its start up to its end. The start may lie on the day before, so
// a run over midnight has to be looked for by yesterday's date and weekday too.
TEST(RunNow, OnlyWhileTheOccurrenceLasts)
{
    struct Case {
        const char *what;
        int h, mi;
        TASK_TRIGGER_TYPE type;
        WORD days;
        int duration;
        bool want;
        // The members with defaults come last, so a row names only what differs: begin day,
        // interval, end day, then the day, hour and minute of now.
        int beginDay = 1;  // repeating triggers; once triggers begin on the 18th
        WORD interval = 1;
        // An end on the 17th rules out the run of the 18th, although its time of day would fit.
        int endDay = 0;                         // December; 0: no end date
        // The late rows ask on Saturday the 19th about a run from 23:30 that lasts 60 minutes: at
        // 0:10 it is under way, at 0:31 it is over. Weekly on Friday fits that Saturday and weekly
        // on Thursday does not.
        int nowDay = 18, nowH = 21, nowMi = 10;  // December 2026; the 18th is a Friday
    } cases[] = {
        {"once started ten minutes ago, lasts thirty", 21, 0, TASK_TIME_TRIGGER_ONCE, 0, 30, true},
        {"once ended a minute ago", 20, 39, TASK_TIME_TRIGGER_ONCE, 0, 30, false},
        {"once ahead", 21, 11, TASK_TIME_TRIGGER_ONCE, 0, 30, false},
        {"daily under way", 21, 0, TASK_TIME_TRIGGER_DAILY, 0, 30, true},
        {"weekly on Friday under way", 21, 0, TASK_TIME_TRIGGER_WEEKLY, 1 << 5, 30, true},
        {"weekly not on Friday", 21, 0, TASK_TIME_TRIGGER_WEEKLY, 1 << 4, 30, false},
        {"every second day on its day", 21, 0, TASK_TIME_TRIGGER_DAILY, 0, 30, true, 2, 2},
        {"every second day on the day between", 21, 0, TASK_TIME_TRIGGER_DAILY, 0, 30, false, 1,
         2},
        {"every second week in its week", 21, 0, TASK_TIME_TRIGGER_WEEKLY, 1 << 5, 30, true, 1, 2},
        {"every second week in the week between", 21, 0, TASK_TIME_TRIGGER_WEEKLY, 1 << 5, 30,
         false, 8, 2},
        {"daily that ended yesterday", 21, 0, TASK_TIME_TRIGGER_DAILY, 0, 30, false, 1, 1, 17},
        {"daily not begun yet", 21, 0, TASK_TIME_TRIGGER_DAILY, 0, 30, false, 19},
        {"daily over midnight, saved after midnight", 23, 30, TASK_TIME_TRIGGER_DAILY, 0, 60,
         true, 1, 1, 0, 19, 0, 10},
        {"weekly Friday over midnight, on Saturday", 23, 30, TASK_TIME_TRIGGER_WEEKLY, 1 << 5, 60,
         true, 1, 1, 0, 19, 0, 10},
        {"weekly Thursday over midnight, on Saturday", 23, 30, TASK_TIME_TRIGGER_WEEKLY, 1 << 4,
         60, false, 1, 1, 0, 19, 0, 10},
        {"daily over midnight, ended after midnight", 23, 30, TASK_TIME_TRIGGER_DAILY, 0, 60,
         false, 1, 1, 0, 19, 0, 31},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TASK_TRIGGER t = {};
        t.wBeginYear = 2026, t.wBeginMonth = 12, t.wBeginDay = 18, t.wStartHour = (WORD)c.h,
        t.wStartMinute = (WORD)c.mi;
        // For repeating triggers the begin day sets the rhythm. Every second day from the 2nd
        // meets the 18th, and from the 1st it meets the 17th and the 19th.
        if (c.type != TASK_TIME_TRIGGER_ONCE) t.wBeginDay = (WORD)c.beginDay;
        t.TriggerType = c.type;
        if (c.type == TASK_TIME_TRIGGER_WEEKLY) {
            t.Type.Weekly.rgfDaysOfTheWeek = c.days;
            // Counted in weeks from the begin: every second week from 1 December takes in the
            // 18th, while from the 8th the 18th falls in the week between.
            t.Type.Weekly.WeeksInterval = c.interval;
        } else if (c.type == TASK_TIME_TRIGGER_DAILY) {
            t.Type.Daily.DaysInterval = c.interval;
        }
        if (c.endDay) {
            t.rgFlags = TASK_TRIGGER_FLAG_HAS_END_DATE;
            t.wEndYear = 2026, t.wEndMonth = 12, t.wEndDay = (WORD)c.endDay;
        }
        ScheduleRecord r;
        // The trigger's MinutesDuration stays 0, so the length of the run has to come from the
        // record.
        r.duration = (uint32_t)c.duration;
        const SYSTEMTIME now = FromTicks(ToTicks(2026, 12, c.nowDay, c.nowH, c.nowMi));
        EXPECT_EQ(c.want, ShouldRunNow(t, r, now));
    }
}

}  // namespace

namespace {

// Builds a trigger in one expression for the tables below. daysOrInterval is the day interval of a
// daily trigger and the weekday bits of a weekly one, and a once trigger ignores it. An end year
// of 0 means no end date.
TASK_TRIGGER Make(TASK_TRIGGER_TYPE type, int y, int m, int d, int h, int mi, int minutes,
                  WORD daysOrInterval = 1, int endY = 0, int endM = 0, int endD = 0, WORD weeks = 1)
{
    TASK_TRIGGER t = {};
    t.cbTriggerSize = sizeof t;
    t.TriggerType = type;
    t.wBeginYear = (WORD)y, t.wBeginMonth = (WORD)m, t.wBeginDay = (WORD)d;
    t.wStartHour = (WORD)h, t.wStartMinute = (WORD)mi;
    t.MinutesDuration = (DWORD)minutes;
    if (type == TASK_TIME_TRIGGER_DAILY) t.Type.Daily.DaysInterval = daysOrInterval;
    if (type == TASK_TIME_TRIGGER_WEEKLY)
        t.Type.Weekly.rgfDaysOfTheWeek = daysOrInterval, t.Type.Weekly.WeeksInterval = weeks;
    if (endY) {
        t.rgFlags = TASK_TRIGGER_FLAG_HAS_END_DATE;
        t.wEndYear = (WORD)endY, t.wEndMonth = (WORD)endM, t.wEndDay = (WORD)endD;
    }
    return t;
}

// Bits of rgfDaysOfTheWeek, where Sunday is bit 0, so Monday is bit 1.
const WORD kMon = 1 << 1, kTue = 1 << 2, kWed = 1 << 3;

// TriggersConflict answers true when the two triggers do not overlap, the reverse of how its name
// reads. The column is called noConflict for that reason and is compared without a negation. A
// caller has to treat false as the conflict.
TEST(Conflict, Table)
{
    struct Case {
        const char *what;
        // The end of a run is not part of it: 21:00 with 60 minutes and 22:00 go together. Runs
        // over midnight reach into the next day, so 23:50 with 30 minutes lasts to 0:20 and meets
        // Saturday's 0:10.
        TASK_TRIGGER a, b;
        // Intervals are compared by their real dates. Every second day from the 1st and every
        // third from the 2nd meet on the 5th, so they conflict, while every second day from the
        // 1st and from the 2nd never meet. Triggers without an end date must be compared however
        // far ahead the other begins, here up to three years.
        bool noConflict;
    } cases[] = {
        {"weekly Monday 21:00-22:00 and 21:30-22:30",
         Make(TASK_TIME_TRIGGER_WEEKLY, 2026, 12, 1, 21, 0, 60, kMon),
         Make(TASK_TIME_TRIGGER_WEEKLY, 2026, 12, 1, 21, 30, 60, kMon), false},
        {"the same times on Monday and Tuesday",
         Make(TASK_TIME_TRIGGER_WEEKLY, 2026, 12, 1, 21, 0, 60, kMon),
         Make(TASK_TIME_TRIGGER_WEEKLY, 2026, 12, 1, 21, 30, 60, kTue), true},
        {"zero minutes never conflict", Make(TASK_TIME_TRIGGER_ONCE, 2026, 12, 18, 21, 0, 0),
         Make(TASK_TIME_TRIGGER_ONCE, 2026, 12, 18, 21, 0, 60), true},
        {"back to back", Make(TASK_TIME_TRIGGER_ONCE, 2026, 12, 18, 21, 0, 60),
         Make(TASK_TIME_TRIGGER_ONCE, 2026, 12, 18, 22, 0, 30), true},
        {"once over midnight against the next morning's once",
         Make(TASK_TIME_TRIGGER_ONCE, 2026, 12, 18, 23, 30, 60),
         Make(TASK_TIME_TRIGGER_ONCE, 2026, 12, 19, 0, 10, 10), false},
        {"daily over midnight against Saturday 0:10 weekly",
         Make(TASK_TIME_TRIGGER_DAILY, 2026, 12, 1, 23, 50, 30),
         Make(TASK_TIME_TRIGGER_WEEKLY, 2026, 12, 1, 0, 10, 5, 1 << 6), false},
        {"daily against weekly at other hours",
         Make(TASK_TIME_TRIGGER_DAILY, 2026, 12, 1, 7, 0, 30),
         Make(TASK_TIME_TRIGGER_WEEKLY, 2026, 12, 1, 8, 0, 30, kWed), true},
        {"daily against daily", Make(TASK_TIME_TRIGGER_DAILY, 2026, 12, 1, 7, 0, 30),
         Make(TASK_TIME_TRIGGER_DAILY, 2027, 5, 1, 7, 15, 30), false},
        {"open-ended daily against a once two years later",
         Make(TASK_TIME_TRIGGER_DAILY, 2026, 12, 1, 7, 0, 30),
         Make(TASK_TIME_TRIGGER_ONCE, 2028, 12, 18, 7, 10, 10), false},
        {"open-ended weekly against a weekly beginning three years later",
         Make(TASK_TIME_TRIGGER_WEEKLY, 2026, 12, 1, 7, 0, 30, kMon),
         Make(TASK_TIME_TRIGGER_WEEKLY, 2029, 12, 1, 7, 10, 10, kMon), false},
        {"ended daily against a later once",
         Make(TASK_TIME_TRIGGER_DAILY, 2026, 12, 1, 7, 0, 30, 1, 2026, 12, 31),
         Make(TASK_TIME_TRIGGER_ONCE, 2027, 1, 5, 7, 10, 10), true},
        {"every second day misses the odd days",
         Make(TASK_TIME_TRIGGER_DAILY, 2026, 12, 1, 7, 0, 30, 2),
         Make(TASK_TIME_TRIGGER_ONCE, 2026, 12, 4, 7, 10, 10), true},
        {"every second day meets the even days",
         Make(TASK_TIME_TRIGGER_DAILY, 2026, 12, 1, 7, 0, 30, 2),
         Make(TASK_TIME_TRIGGER_ONCE, 2026, 12, 5, 7, 10, 10), false},
        {"every second week misses the week between",
         Make(TASK_TIME_TRIGGER_WEEKLY, 2026, 11, 30, 21, 0, 60, kMon, 0, 0, 0, 2),
         Make(TASK_TIME_TRIGGER_ONCE, 2026, 12, 7, 21, 30, 10), true},
        {"every second week meets its own weeks",
         Make(TASK_TIME_TRIGGER_WEEKLY, 2026, 11, 30, 21, 0, 60, kMon, 0, 0, 0, 2),
         Make(TASK_TIME_TRIGGER_ONCE, 2026, 12, 14, 21, 30, 10), false},
        {"every second day against every third day at the same time",
         Make(TASK_TIME_TRIGGER_DAILY, 2026, 12, 1, 7, 0, 30, 2),
         Make(TASK_TIME_TRIGGER_DAILY, 2026, 12, 2, 7, 0, 30, 3), false},
        {"odd against even days", Make(TASK_TIME_TRIGGER_DAILY, 2026, 12, 1, 7, 0, 30, 2),
         Make(TASK_TIME_TRIGGER_DAILY, 2026, 12, 2, 7, 0, 30, 2), true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.noConflict, TriggersConflict(c.a, c.b)) << c.what;
        // The order of the two must not matter. Swapping them also puts the once, the later or the
        // longer trigger in the other place.
        EXPECT_EQ(c.noConflict, TriggersConflict(c.b, c.a)) << c.what << " (swapped)";
    }
}

// Next run dates checked against the platform's calendar: FILETIME days and SYSTEMTIME weekdays.
TEST(NextRun, DatesAgainstThePlatformCalendar)
{
    // Each row holds a trigger, the recording's hour, the time now and the date wanted. Whether a
    // run is still ahead is decided by the job's start in the trigger, but the date returned is
    // the recording's.
    struct Case {
        const char *what;
        TASK_TRIGGER_TYPE type;
        int by, bm, bd;  // trigger begin
        int th, tm;      // trigger start
        // The weekdays are those of the job and not of the recording, so the Sunday 0:10 row has
        // Saturday's bit, 1 << 6.
        WORD days;       // weekly
        bool end;
        int ey, em, ed;
        // An hour earlier than the trigger's means that the recording starts the day after its
        // job: a job on 19 December at 23:50 with recording hour 0 gives 20 December.
        int recordHour;               // the recording's start hour
        // Minutes count: with the job at 23:25, 23:24 still gives today and 23:26 gives tomorrow.
        int ny, nm, nd, nh, nmi;      // now
        bool has;
        int y, m, d;
        // Counted from the begin date. Every third day from 1 December falls on the 31st, and as
        // 20:00 has passed by 21:00 the next is 3 January. Every second week from Tuesday the 1st
        // has its next Monday on the 14th, since the 7th lies in the week between.
        WORD interval = 1;
    } cases[] = {
        {"once ahead", TASK_TIME_TRIGGER_ONCE, 2026, 12, 20, 21, 0, 0, false, 0, 0, 0, 21,
         2026, 12, 18, 10, 0, true, 2026, 12, 20},
        {"once passed", TASK_TIME_TRIGGER_ONCE, 2026, 12, 18, 9, 59, 0, false, 0, 0, 0, 10,
         2026, 12, 18, 10, 0, false, 0, 0, 0},
        {"daily, today still", TASK_TIME_TRIGGER_DAILY, 2026, 12, 1, 23, 25, 0, false, 0, 0, 0,
         23, 2026, 12, 18, 23, 24, true, 2026, 12, 18},
        {"daily, tomorrow once 23:25 passed", TASK_TIME_TRIGGER_DAILY, 2026, 12, 1, 23, 25, 0,
         false, 0, 0, 0, 23, 2026, 12, 18, 23, 26, true, 2026, 12, 19},
        {"daily over the year's end", TASK_TIME_TRIGGER_DAILY, 2026, 12, 1, 8, 0, 0, false, 0, 0,
         0, 8, 2026, 12, 31, 9, 0, true, 2027, 1, 1},
        {"daily ended", TASK_TIME_TRIGGER_DAILY, 2026, 12, 1, 8, 0, 0, true, 2026, 12, 10, 8,
         2026, 12, 18, 9, 0, false, 0, 0, 0},
        // Sunday 0:10 with a 20-minute lead: the job runs Saturday 23:50, the recording Sunday.
        {"weekly Sunday 0:10, job on Saturday", TASK_TIME_TRIGGER_WEEKLY, 2026, 12, 19, 23, 50,
         1 << 6, false, 0, 0, 0, 0, 2026, 12, 18, 12, 0, true, 2026, 12, 20},
        {"weekly Monday and Friday from Saturday", TASK_TIME_TRIGGER_WEEKLY, 2026, 12, 1, 20, 0,
         (1 << 1) | (1 << 5), false, 0, 0, 0, 20, 2026, 12, 19, 21, 0, true, 2026, 12, 21},
        {"weekly past its end date", TASK_TIME_TRIGGER_WEEKLY, 2026, 12, 1, 20, 0, 1 << 1, true,
         2026, 12, 20, 20, 2026, 12, 19, 21, 0, false, 0, 0, 0},
        {"begins later", TASK_TIME_TRIGGER_DAILY, 2027, 2, 28, 6, 0, 0, false, 0, 0, 0, 6, 2026,
         12, 18, 7, 0, true, 2027, 2, 28},
        // Intervals above 1: the days and weeks between have no run.
        {"every second day, from the day between", TASK_TIME_TRIGGER_DAILY, 2026, 12, 1, 20, 0, 0,
         false, 0, 0, 0, 20, 2026, 12, 18, 10, 0, true, 2026, 12, 19, 2},
        {"every second day, on its day", TASK_TIME_TRIGGER_DAILY, 2026, 12, 1, 20, 0, 0, false, 0,
         0, 0, 20, 2026, 12, 17, 10, 0, true, 2026, 12, 17, 2},
        {"every third day over the year's end", TASK_TIME_TRIGGER_DAILY, 2026, 12, 1, 20, 0, 0,
         false, 0, 0, 0, 20, 2026, 12, 31, 21, 0, true, 2027, 1, 3, 3},
        {"every second week on Monday, from the week between", TASK_TIME_TRIGGER_WEEKLY, 2026, 12,
         1, 20, 0, 1 << 1, false, 0, 0, 0, 20, 2026, 12, 5, 10, 0, true, 2026, 12, 14, 2},
        {"every second day past its end", TASK_TIME_TRIGGER_DAILY, 2026, 12, 1, 20, 0, 0, true,
         2026, 12, 18, 20, 2026, 12, 18, 10, 0, false, 0, 0, 0, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TASK_TRIGGER t = {};
        t.cbTriggerSize = sizeof t;
        t.TriggerType = c.type;
        t.wBeginYear = (WORD)c.by, t.wBeginMonth = (WORD)c.bm, t.wBeginDay = (WORD)c.bd;
        t.wStartHour = (WORD)c.th, t.wStartMinute = (WORD)c.tm;
        t.MinutesDuration = 30;
        if (c.type == TASK_TIME_TRIGGER_WEEKLY) {
            t.Type.Weekly.WeeksInterval = c.interval;
            t.Type.Weekly.rgfDaysOfTheWeek = c.days;
        } else if (c.type == TASK_TIME_TRIGGER_DAILY) {
            t.Type.Daily.DaysInterval = c.interval;
        }
        if (c.end) {
            t.rgFlags |= TASK_TRIGGER_FLAG_HAS_END_DATE;
            // The end date holds for the run found and not only for now: on 19 December the next
            // Monday is the 21st, which lies past an end on the 20th, so there is no next run.
            t.wEndYear = (WORD)c.ey, t.wEndMonth = (WORD)c.em, t.wEndDay = (WORD)c.ed;
        }
        ScheduleRecord r;
        r.startHour = (uint16_t)c.recordHour;
        const SYSTEMTIME now = FromTicks(ToTicks(c.ny, c.nm, c.nd, c.nh, c.nmi));
        int y = 0, m = 0, d = 0;
        ASSERT_EQ(c.has, GetNextRunDate(t, r, now, &y, &m, &d));
        // Without a next run there is no date to compare.
        if (!c.has) continue;
        const SYSTEMTIME want = FromTicks(ToTicks(c.y, c.m, c.d, 0, 0));
        EXPECT_EQ(want.wYear, y);
        EXPECT_EQ(want.wMonth, m);
        EXPECT_EQ(want.wDay, d);
        // A recording hour before the trigger's is left out, because there the bits name the job's
        // day and the date is the one after.
        if (c.type == TASK_TIME_TRIGGER_WEEKLY && c.recordHour >= c.th) {
            // The date falls on a chosen weekday (by the platform's weekday).
            EXPECT_TRUE(c.days & (1 << want.wDayOfWeek));
        }
    }
}

TEST(NextRun, EarliestJobStartLaterThanNow)
{
    // Five minutes before midnight, so the lead decides on which side of now a start falls.
    const SYSTEMTIME now = FromTicks(ToTicks(2026, 12, 18, 23, 55));
    // Tomorrow 0:10 with a 20-minute lead starts its job at 23:50 today: passed.
    std::vector<NextRun> runs = {{2026, 12, 19, 0, 10, 20}, {2026, 12, 19, 0, 30, 5},
                                 {2026, 12, 20, 0, 0, 0}};
    long long minute = 0;
    // The earliest recording is not the answer. Of the three job starts 23:50 today, 0:25 tomorrow
    // and 0:00 the day after, the first has passed and the second is the next.
    ASSERT_TRUE(FindNextJobStart(runs, now, &minute));
    // The result counts minutes from 1 January 1970, 0:00, so the expected value is the difference
    // of two tick counts divided by a minute's ticks.
    EXPECT_EQ((long long)((ToTicks(2026, 12, 19, 0, 25) - ToTicks(1970, 1, 1, 0, 0)) / kMinute),
              minute);
    // A start before now is no next start, and neither is an empty list. Both are answered false.
    EXPECT_FALSE(FindNextJobStart({{2026, 12, 18, 23, 50, 0}}, now, &minute));
    EXPECT_FALSE(FindNextJobStart({}, now, &minute));
}

}  // namespace

namespace {

// Item files whose times cannot be recorded are refused before the viewer is asked.
TEST(ItemTimes, RefusedWhenPassedEmptyOrOutOfRange)
{
    SYSTEMTIME now = {};
    // The 20 seconds matter: the end margins below are in seconds and put the end just before, on
    // or just after this time.
    now.wYear = 2026, now.wMonth = 3, now.wDay = 10, now.wHour = 21, now.wMinute = 30,
    now.wSecond = 20;
    struct Case {
        const char *what;
        int hour, minute;
        unsigned duration;
        // Seconds added to the end, or taken off when negative. From 21:29 with one minute, 19
        // ends at 21:30:19 and is over, 20 ends exactly now and is refused too, and 21 is still
        // running. Three minutes less 100 seconds also end at 21:30:20.
        int endMargin;
        // Besides items that are over, this covers values out of range: no length, more than 23
        // hours 59 minutes (1439 minutes), hour 24 and minute 60.
        bool refused;
    } cases[] = {
        {"starting now", 21, 30, 1, 0, false},
        {"running, its end 9 s ahead", 21, 0, 30, 29, false},
        {"ended with its end margin", 21, 29, 1, 19, true},
        {"ending exactly now", 21, 29, 1, 20, true},
        {"its end margin keeps it running", 21, 29, 1, 21, false},
        {"its end margin cut it off", 21, 29, 3, -100, true},
        {"long over", 20, 0, 30, 0, true},
        {"later this evening", 23, 50, 120, 0, false},
        {"no length", 21, 31, 0, 0, true},
        {"the longest length", 21, 31, 23 * 60 + 59, 0, false},
        {"longer than the longest", 21, 31, 24 * 60, 0, true},
        {"35792 minutes", 21, 31, 35792, 0, true},
        {"hour 24", 24, 0, 30, 0, true},
        {"minute 60", 21, 60, 30, 0, true},
    };
    for (const Case &c : cases) {
        ScheduleRecord r;
        r.startHour = (uint16_t)c.hour, r.startMinute = (uint16_t)c.minute;
        r.duration = c.duration;
        // The record keeps the margin unsigned, so -100 is stored as a huge number and has to be
        // read as signed again.
        r.endMargin = (uint32_t)c.endMargin;
        // A null result means that the item is accepted, and anything else is a refusal.
        EXPECT_EQ(c.refused, ItemTimesRefused(r, now) != nullptr) << c.what;
    }
    // Just after midnight an item of the evening before that still runs is not refused.
    SYSTEMTIME early = now;
    // The item holds only a time of day. Started at 23:50 for 60 minutes it runs until 0:50, so at
    // 0:10 its start must be looked for on the day before. Taken as today's 23:50 it would also
    // pass, but as one still to come.
    early.wDay = 11, early.wHour = 0, early.wMinute = 10;
    ScheduleRecord late;
    late.startHour = 23, late.startMinute = 50, late.duration = 60;
    EXPECT_EQ(nullptr, ItemTimesRefused(late, early));
}

}  // namespace
