// Timing rules against the platform's own calendar (FILETIME arithmetic and SYSTEMTIME weekdays).
#include <gtest/gtest.h>
#include "timing.h"

using namespace halvik;

namespace {

ULONGLONG ToTicks(int y, int m, int d, int h, int mi) {
  SYSTEMTIME s = {};
  s.wYear = (WORD)y, s.wMonth = (WORD)m, s.wDay = (WORD)d, s.wHour = (WORD)h, s.wMinute = (WORD)mi;
  FILETIME f;
  EXPECT_TRUE(SystemTimeToFileTime(&s, &f));
  ULARGE_INTEGER u;
  u.LowPart = f.dwLowDateTime, u.HighPart = f.dwHighDateTime;
  return u.QuadPart;
}

SYSTEMTIME FromTicks(ULONGLONG t) {
  ULARGE_INTEGER u;
  u.QuadPart = t;
  FILETIME f = {u.LowPart, u.HighPart};
  SYSTEMTIME s;
  FileTimeToSystemTime(&f, &s);
  return s;
}

const ULONGLONG kMinute = 600000000ull;

TEST(Calendar, DaysAndWeekdaysAgreeWithThePlatform) {
  for (ULONGLONG t = ToTicks(1999, 12, 25, 0, 0); t < ToTicks(2041, 1, 1, 0, 0); t += 1440 * kMinute * 37) {
    SYSTEMTIME s = FromTicks(t);
    long long days = DaysFromCivil(s.wYear, s.wMonth, s.wDay);
    EXPECT_EQ(s.wDayOfWeek, Weekday(days)) << s.wYear << "-" << s.wMonth << "-" << s.wDay;
    int y, m, d;
    CivilFromDays(days, &y, &m, &d);
    EXPECT_EQ(s.wYear, y);
    EXPECT_EQ(s.wMonth, m);
    EXPECT_EQ(s.wDay, d);
  }
}

struct TriggerCase {
  const char* what;
  int y, m, d, h, mi;  // recording start
  int duration, lead;
  TASK_TRIGGER_TYPE type;
  WORD days;           // weekly days of the recording
  bool endDate;
};

TEST(Trigger, JobStartsTheLeadEarlierAndReadsBack) {
  const TriggerCase cases[] = {
    {"once, same day", 2026, 12, 18, 21, 0, 60, 5, TASK_TIME_TRIGGER_ONCE, 0, false},
    {"daily 23:30 lead 5", 2026, 12, 18, 23, 30, 60, 5, TASK_TIME_TRIGGER_DAILY, 0, true},
    {"weekly Sunday 0:10 lead 20 runs Saturday", 2026, 12, 20, 0, 10, 30, 20, TASK_TIME_TRIGGER_WEEKLY, 1, false},
    {"once across a new year", 2027, 1, 1, 0, 3, 10, 15, TASK_TIME_TRIGGER_ONCE, 0, true},
    {"across 29 February", 2028, 3, 1, 0, 0, 10, 1, TASK_TIME_TRIGGER_DAILY, 0, true},
    {"weekly Monday and Sunday 0:00 lead 1", 2026, 12, 21, 0, 0, 10, 1, TASK_TIME_TRIGGER_WEEKLY, 0x03, false},
    {"no lead", 2026, 6, 30, 12, 0, 1, 0, TASK_TIME_TRIGGER_ONCE, 0, false},
  };
  for (const TriggerCase& c : cases) {
    SCOPED_TRACE(c.what);
    TASK_TRIGGER t = {};
    t.cbTriggerSize = sizeof t;
    t.wBeginYear = (WORD)c.y, t.wBeginMonth = (WORD)c.m, t.wBeginDay = (WORD)c.d;
    t.wStartHour = (WORD)c.h, t.wStartMinute = (WORD)c.mi;
    t.MinutesDuration = (DWORD)c.duration;
    t.TriggerType = c.type;
    if (c.type == TASK_TIME_TRIGGER_WEEKLY) t.Type.Weekly.WeeksInterval = 1, t.Type.Weekly.rgfDaysOfTheWeek = c.days;
    if (c.type == TASK_TIME_TRIGGER_DAILY) t.Type.Daily.DaysInterval = 1;
    if (c.endDate) {
      t.rgFlags = TASK_TRIGGER_FLAG_HAS_END_DATE;
      t.wEndYear = (WORD)c.y, t.wEndMonth = (WORD)c.m, t.wEndDay = (WORD)c.d;
    }
    ScheduleRecord r;
    r.leadMinutes = (uint32_t)c.lead;
    ApplyRecordToTrigger(&r, &t);
    const SYSTEMTIME job = FromTicks(ToTicks(c.y, c.m, c.d, c.h, c.mi) - c.lead * kMinute);
    EXPECT_EQ(job.wYear, t.wBeginYear);
    EXPECT_EQ(job.wMonth, t.wBeginMonth);
    EXPECT_EQ(job.wDay, t.wBeginDay);
    EXPECT_EQ(job.wHour, t.wStartHour);
    EXPECT_EQ(job.wMinute, t.wStartMinute);
    EXPECT_EQ((DWORD)(c.duration + c.lead + 1), t.MinutesDuration);
    if (c.endDate) {
      EXPECT_EQ(job.wYear, t.wEndYear);
      EXPECT_EQ(job.wMonth, t.wEndMonth);
      EXPECT_EQ(job.wDay, t.wEndDay);
    }
    if (c.type == TASK_TIME_TRIGGER_WEEKLY) {
      // Each recording weekday's job falls on the platform's weekday of the job start.
      const SYSTEMTIME rec = FromTicks(ToTicks(c.y, c.m, c.d, c.h, c.mi));
      const int back = rec.wDayOfWeek != job.wDayOfWeek ? 1 : 0;
      WORD want = 0;
      for (int day = 0; day < 7; ++day)
        if (c.days & (1 << day)) want |= (WORD)(1 << ((day - back + 7) % 7));
      EXPECT_EQ(want, t.Type.Weekly.rgfDaysOfTheWeek);
    }
    // The job read back gives the recording's times.
    ScheduleRecord back;
    back.startHour = (uint16_t)c.h, back.startMinute = (uint16_t)c.mi;
    ApplyTriggerToRecord(&back, t);
    EXPECT_EQ((uint32_t)c.lead, back.leadMinutes);
    EXPECT_EQ(c.y, back.beginDate[0]);
    EXPECT_EQ(c.m, back.beginDate[1]);
    EXPECT_EQ(c.d, back.beginDate[2]);
    if (c.type == TASK_TIME_TRIGGER_WEEKLY) EXPECT_EQ((int16_t)c.days, back.daysOfWeek);
  }
}

TEST(RunNow, OnlyWhileTheOccurrenceLasts) {
  SYSTEMTIME now = FromTicks(ToTicks(2026, 12, 18, 21, 10));  // a Friday
  struct Case { const char* what; int h, mi; TASK_TRIGGER_TYPE type; WORD days; int duration; bool want; } cases[] = {
    {"once started ten minutes ago, lasts thirty", 21, 0, TASK_TIME_TRIGGER_ONCE, 0, 30, true},
    {"once ended a minute ago", 20, 39, TASK_TIME_TRIGGER_ONCE, 0, 30, false},
    {"once ahead", 21, 11, TASK_TIME_TRIGGER_ONCE, 0, 30, false},
    {"daily under way", 21, 0, TASK_TIME_TRIGGER_DAILY, 0, 30, true},
    {"weekly on Friday under way", 21, 0, TASK_TIME_TRIGGER_WEEKLY, 1 << 5, 30, true},
    {"weekly not on Friday", 21, 0, TASK_TIME_TRIGGER_WEEKLY, 1 << 4, 30, false},
  };
  for (const auto& c : cases) {
    TASK_TRIGGER t = {};
    t.wBeginYear = 2026, t.wBeginMonth = 12, t.wBeginDay = 18, t.wStartHour = (WORD)c.h, t.wStartMinute = (WORD)c.mi;
    if (c.type != TASK_TIME_TRIGGER_ONCE) t.wBeginDay = 1;
    t.TriggerType = c.type;
    t.Type.Weekly.rgfDaysOfTheWeek = c.days;
    ScheduleRecord r;
    r.duration = (uint32_t)c.duration;
    EXPECT_EQ(c.want, ShouldRunNow(t, r, now)) << c.what;
  }
}

}  // namespace
