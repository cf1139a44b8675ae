/*
 * Converts dates to day numbers and back, and uses that to move task triggers between two clocks:
 * when a recording starts and when its job starts, a lead time earlier. ApplyRecordToTrigger goes
 * from recording to job, and ApplyTriggerToRecord goes back, using the start time the record kept.
 * The remaining functions work on whole days or minutes since 1970-01-01 of local time: whether an
 * occurrence is running, which date comes next, whether two patterns overlap and which job starts
 * first. Repeating patterns are decided by one shared test, OccursOn, with Period giving the
 * length of a cycle. Nothing is kept between calls; results go to the arguments or the return
 * value.
 */
#include "timing.h"
#include "ItemTimes.h"
#include <algorithm>

namespace halvik {

// Counts years from March, so that a leap day is the last day of its year and the month lengths
// follow one formula. A 400-year era has 146097 days, and 719468 moves day 0 to 1970-01-01. For
// 2000-03-01, era is 5 and doe 0, so the result is 5 * 146097 - 719468 = 11017.
long long DaysFromCivil(int y, int m, int d)
{
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = (unsigned)(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + (long long)doe - 719468;
}

// Inverse of DaysFromCivil, with the same March-based years. For day 0, era is 4, yoe 369 and doy
// 306, which gives mp 10 and thus January 1; the last step adds 1 to 1969 because January and
// February belong to the next civil year.
void CivilFromDays(long long z, int *year, int *month, int *day)
{
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = (unsigned)(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long y = (long long)yoe + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    *year = (int)(y + (m <= 2)), *month = (int)m, *day = (int)d;
}

// Day 0 was a Thursday, hence the 4. Adding 7 before the last remainder keeps days before 1970 in
// range: -1 gives (-1 + 7 + 4) % 7 = 3, Wednesday.
int Weekday(long long days)
{
    return (int)(((days % 7) + 7 + 4) % 7);
}

namespace {

long long MinutesOf(int y, int m, int d, int hour, int minute)
{
    return DaysFromCivil(y, m, d) * 1440 + hour * 60 + minute;
}

void SetDate(WORD *y, WORD *m, WORD *d, long long days)
{
    int yy, mm, dd;
    CivilFromDays(days, &yy, &mm, &dd);
    *y = (WORD)yy, *m = (WORD)mm, *d = (WORD)dd;
}

// Sunday is bit 0; one day back moves Monday's bit to Sunday's and Sunday's to Saturday's.
WORD ShiftDaysBack(WORD bits)
{
    return (WORD)(((bits >> 1) | ((bits & 1) << 6)) & 0x7f);
}
WORD ShiftDaysForward(WORD bits)
{
    return (WORD)(((bits << 1) | ((bits >> 6) & 1)) & 0x7f);
}

}  // namespace

// Expects a trigger that still holds the recording's times and turns it into the job's in place. A
// second call on the same trigger would take the job's times for the recording's and subtract the
// lead again. leadMinutes must be set in the record beforehand.
void ApplyRecordToTrigger(ScheduleRecord *r, TASK_TRIGGER *t)
{
    // The recording's own values have to be saved here, since the trigger's fields are overwritten
    // further down.
    r->duration = t->MinutesDuration;
    r->startHour = t->wStartHour;
    r->startMinute = t->wStartMinute;
    const long long lead = r->leadMinutes;
    const long long start =
        MinutesOf(t->wBeginYear, t->wBeginMonth, t->wBeginDay, t->wStartHour, t->wStartMinute);
    const long long jobStart = start - lead;
    // The number of midnights the lead crosses, zero or negative. A recording at 00:10 with a lead
    // of 15 minutes has its job at 23:55 the day before, so dayShift is -1; at 20:00 with the same
    // lead it is 0.
    const long long dayShift = jobStart / 1440 - (jobStart % 1440 < 0 ? 1 : 0) - start / 1440;
    long long jobDay = DaysFromCivil(t->wBeginYear, t->wBeginMonth, t->wBeginDay) + dayShift;
    r->beginDate[0] = (int16_t)t->wBeginYear, r->beginDate[1] = (int16_t)t->wBeginMonth;
    r->beginDate[2] = (int16_t)t->wBeginDay;
    SetDate(&t->wBeginYear, &t->wBeginMonth, &t->wBeginDay, jobDay);
    long long minuteOfDay = ((jobStart % 1440) + 1440) % 1440;
    t->wStartHour = (WORD)(minuteOfDay / 60);
    t->wStartMinute = (WORD)(minuteOfDay % 60);
    t->MinutesDuration = (DWORD)(r->duration + lead + 1);
    // The end date moves by as many days as the begin date, otherwise the last occurrence of a job
    // pulled back over midnight would fall outside the pattern or an extra one would be added.
    if (t->rgFlags & TASK_TRIGGER_FLAG_HAS_END_DATE) {
        r->endDate[0] = (int16_t)t->wEndYear, r->endDate[1] = (int16_t)t->wEndMonth,
        r->endDate[2] = (int16_t)t->wEndDay;
        SetDate(&t->wEndYear, &t->wEndMonth, &t->wEndDay,
                DaysFromCivil(t->wEndYear, t->wEndMonth, t->wEndDay) + dayShift);
    }
    if (t->TriggerType == TASK_TIME_TRIGGER_WEEKLY) {
        // One rotation of the weekday bits for each day the job moved back. With dayShift 0 the
        // bits stay as they are.
        for (long long k = 0; k > dayShift; --k)
            t->Type.Weekly.rgfDaysOfTheWeek = ShiftDaysBack(t->Type.Weekly.rgfDaysOfTheWeek);
        r->interval = (int16_t)t->Type.Weekly.WeeksInterval;
        r->daysOfWeek = (int16_t)t->Type.Weekly.rgfDaysOfTheWeek;
    } else if (t->TriggerType == TASK_TIME_TRIGGER_DAILY) {
        r->interval = (int16_t)t->Type.Daily.DaysInterval;
    }
}

// Needs the recording's start hour and minute already in the record, because the lead is worked
// out from them and not stored in the trigger. Duration is left alone.
void ApplyTriggerToRecord(ScheduleRecord *r, const TASK_TRIGGER &t)
{
    long long lead = (r->startHour * 60 + r->startMinute) - (t.wStartHour * 60 + t.wStartMinute);
    // A negative difference means the recording starts after midnight and the job before it: 00:10
    // against 23:55 is 10 - 1435 = -1425, and adding 1440 gives a lead of 15. A lead recovered
    // this way is therefore less than a day.
    if (lead < 0) lead += 1440;
    r->leadMinutes = (uint32_t)lead;
    const long long jobStart =
        MinutesOf(t.wBeginYear, t.wBeginMonth, t.wBeginDay, t.wStartHour, t.wStartMinute);
    // Days from the job's date to the recording's, 0 or 1 for dates from 1970 on; begin date, end
    // date and weekdays all move forward by it.
    const long long dayShift = (jobStart + lead) / 1440 - jobStart / 1440;
    int y, m, d;
    CivilFromDays(DaysFromCivil(t.wBeginYear, t.wBeginMonth, t.wBeginDay) + dayShift, &y, &m, &d);
    r->beginDate[0] = (int16_t)y, r->beginDate[1] = (int16_t)m, r->beginDate[2] = (int16_t)d;
    if (t.rgFlags & TASK_TRIGGER_FLAG_HAS_END_DATE) {
        CivilFromDays(DaysFromCivil(t.wEndYear, t.wEndMonth, t.wEndDay) + dayShift, &y, &m, &d);
        r->endDate[0] = (int16_t)y, r->endDate[1] = (int16_t)m, r->endDate[2] = (int16_t)d;
    }
    if (t.TriggerType == TASK_TIME_TRIGGER_WEEKLY) {
        WORD bits = t.Type.Weekly.rgfDaysOfTheWeek;
        for (long long k = 0; k < dayShift; ++k) bits = ShiftDaysForward(bits);
        r->interval = (int16_t)t.Type.Weekly.WeeksInterval;
        r->daysOfWeek = (int16_t)bits;
    } else if (t.TriggerType == TASK_TIME_TRIGGER_DAILY) {
        r->interval = (int16_t)t.Type.Daily.DaysInterval;
    }
}

namespace {
long long Period(const TASK_TRIGGER &t);
bool OccursOn(const TASK_TRIGGER &t, long long day);
}  // namespace

// Expects the job's trigger, with the lead already taken off. An occurrence counts as running from
// the job's start for the recording's duration plus the lead; the extra minute in MinutesDuration
// is not included. With 30 minutes and a lead of 5, it is true up to 34:59 after the start and
// false from 35:00.
bool ShouldRunNow(const TASK_TRIGGER &t, const ScheduleRecord &r, const SYSTEMTIME &now)
{
    // Seconds of local time since 1970.
    const long long nowSec = (DaysFromCivil(now.wYear, now.wMonth, now.wDay) * 86400LL) +
                             now.wHour * 3600 + now.wMinute * 60 + now.wSecond;
    const long long begin =
        MinutesOf(t.wBeginYear, t.wBeginMonth, t.wBeginDay, t.wStartHour, t.wStartMinute) * 60;
    long long occurrence;
    if (t.TriggerType == TASK_TIME_TRIGGER_ONCE) {
        occurrence = begin;
        if (occurrence - nowSec >= 1) return false;
    } else {
        // The latest occurrence that has begun: today's, or one of the days before while an
        // occurrence of that day could still last (a recording over midnight). Days the trigger
        // skips (intervals above 1, unselected weekdays, past its end) have none.
        const long long today = DaysFromCivil(now.wYear, now.wMonth, now.wDay);
        const long long lasts = (long long)r.duration + (long long)r.leadMinutes;
        // An occurrence of an hour needs today and yesterday checked (back is 1), one of 1500
        // minutes two days back. The cap by the period keeps a very long duration from stretching
        // the loop.
        const long long back = std::min(1 + lasts / 1440, Period(t) + 7);
        for (long long day = today; day >= today - back; --day) {
            occurrence = day * 86400LL + t.wStartHour * 3600 + t.wStartMinute * 60;
            if (occurrence > nowSec || !OccursOn(t, day)) continue;
            // The first match going backwards is the latest start, and all occurrences last
            // equally long, so an earlier one cannot still be running when this one has ended.
            return (nowSec - occurrence) / 60 < lasts;
        }
        return false;
    }
    const long long minutes = (nowSec - occurrence) / 60;
    return minutes < (long long)r.duration + (long long)r.leadMinutes;
}

namespace {

long long BeginDay(const TASK_TRIGGER &t)
{
    return DaysFromCivil(t.wBeginYear, t.wBeginMonth, t.wBeginDay);
}

long long EndDay(const TASK_TRIGGER &t)
{
    if (t.TriggerType == TASK_TIME_TRIGGER_ONCE) return BeginDay(t);
    // Without an end date the pattern is open; this day number lies far beyond any real date yet
    // leaves room to add the reach without overflow.
    if (!(t.rgFlags & TASK_TRIGGER_FLAG_HAS_END_DATE)) return (long long)1 << 40;
    return DaysFromCivil(t.wEndYear, t.wEndMonth, t.wEndDay);
}

// Length of the repeat cycle in days, never 0: an interval of 0 counts as 1, so that the
// remainders and divisions by it are defined.
long long Period(const TASK_TRIGGER &t)
{
    if (t.TriggerType == TASK_TIME_TRIGGER_DAILY)
        return t.Type.Daily.DaysInterval ? t.Type.Daily.DaysInterval : 1;
    if (t.TriggerType == TASK_TIME_TRIGGER_WEEKLY)
        return 7LL * (t.Type.Weekly.WeeksInterval ? t.Type.Weekly.WeeksInterval : 1);
    return 1;
}

// Tells whether the pattern has an occurrence starting on the given day number. Trigger types
// other than once, daily and weekly have none here.
bool OccursOn(const TASK_TRIGGER &t, long long day)
{
    const long long begin = BeginDay(t);
    if (day < begin || day > EndDay(t)) return false;
    switch (t.TriggerType) {
    case TASK_TIME_TRIGGER_ONCE: return day == begin;
    case TASK_TIME_TRIGGER_DAILY: return (day - begin) % Period(t) == 0;
    case TASK_TIME_TRIGGER_WEEKLY: {
        if (!(t.Type.Weekly.rgfDaysOfTheWeek & (1 << Weekday(day)))) return false;
        // Weeks are counted between the Sundays of both weeks, not in steps of seven days from the
        // begin date. With an interval of 2 and a begin on Wednesday, the next Monday gives 1 and
        // is skipped, while the Monday after it gives 2 and counts.
        const long long weeks = ((day - Weekday(day)) - (begin - Weekday(begin))) / 7;
        return weeks % (Period(t) / 7) == 0;
    }
    default: return false;
    }
}

long long Gcd(long long a, long long b)
{
    return b ? Gcd(b, a % b) : a;
}

}  // namespace

bool TriggersConflict(const TASK_TRIGGER &a, const TASK_TRIGGER &b)
{
    // A trigger without length occupies no time, and the types above weekly are not examined; both
    // are answered as having no overlap.
    if (a.MinutesDuration == 0 || b.MinutesDuration == 0) return true;
    if (!(a.TriggerType <= TASK_TIME_TRIGGER_WEEKLY) ||
        !(b.TriggerType <= TASK_TIME_TRIGGER_WEEKLY))
        return true;
    const long long startA = a.wStartHour * 60 + a.wStartMinute,
                    startB = b.wStartHour * 60 + b.wStartMinute;
    // Days an occurrence of b can reach an occurrence of a from, either way.
    const long long reach =
        (std::max<long long>(a.MinutesDuration, b.MinutesDuration) + 1440 * 2) / 1440 + 1;
    // The window starts the reach before the later begin and ends the reach after the earlier end.
    // If it is empty, the patterns are never active close enough to meet.
    const long long from = std::max(BeginDay(a), BeginDay(b)) - reach;
    const long long until = std::min(EndDay(a), EndDay(b)) + reach;
    if (from > until) return true;
    // Both patterns repeat with the least common multiple of their periods: one such span (and
    // the reach on either side) after both have begun shows every pairing there is.
    const long long pa = Period(a), pb = Period(b);
    // Dividing before multiplying keeps the number small. For every second day against weekly,
    // with a reach of 3, it is 2 / 1 * 7 + 6 + 7 = 27 days.
    const long long span = pa / Gcd(pa, pb) * pb + 2 * reach + 7;
    const long long last = std::min(until, from + span);
    for (long long day = from; day <= last; ++day) {
        if (!OccursOn(a, day)) continue;
        // The last minute is inclusive. 61 minutes from 20:00 cover 20:00 to 21:00, so a start at
        // 21:00 overlaps and one at 21:01 does not.
        const long long sA = day * 1440 + startA, eA = sA + a.MinutesDuration - 1;
        for (long long other = day - reach; other <= day + reach; ++other) {
            if (!OccursOn(b, other)) continue;
            const long long sB = other * 1440 + startB, eB = sB + b.MinutesDuration - 1;
            if (sA <= eB && sB <= eA) return false;
        }
    }
    return true;
}

}  // namespace halvik

namespace halvik {

// Searches for the next job start on the trigger and converts to the recording's date only at the
// end. The three outputs are written only when the result is true.
bool GetNextRunDate(const TASK_TRIGGER &t, const ScheduleRecord &r, const SYSTEMTIME &now,
                    int *year, int *month, int *day)
{
    const long long today = DaysFromCivil(now.wYear, now.wMonth, now.wDay);
    const long long nowMinute = today * 1440 + now.wHour * 60 + now.wMinute;
    const long long begin = DaysFromCivil(t.wBeginYear, t.wBeginMonth, t.wBeginDay);
    const int startOfDay = t.wStartHour * 60 + t.wStartMinute;
    long long date;
    if (t.TriggerType == TASK_TIME_TRIGGER_ONCE) {
        // A job due in the current minute still counts as next, since only an earlier minute is
        // refused.
        if (begin * 1440 + startOfDay < nowMinute) return false;
        date = begin;
    } else if (t.TriggerType == TASK_TIME_TRIGGER_DAILY ||
               t.TriggerType == TASK_TIME_TRIGGER_WEEKLY) {
        const bool hasEnd = (t.rgFlags & TASK_TRIGGER_FLAG_HAS_END_DATE) != 0;
        const long long end = hasEnd ? DaysFromCivil(t.wEndYear, t.wEndMonth, t.wEndDay) : 0;
        if (hasEnd && end * 1440 + startOfDay + (long long)t.MinutesDuration < nowMinute)
            return false;
        if (today < begin)
            date = begin;
        else
            date = today * 1440 + startOfDay < nowMinute ? today + 1 : today;
        if (t.TriggerType == TASK_TIME_TRIGGER_WEEKLY && !(t.Type.Weekly.rgfDaysOfTheWeek & 0x7f))
            return false;
        // Forward to a day the trigger runs on: a selected weekday of a week it runs in, a day
        // of its days interval. Within one period plus a week there is one unless it ended.
        const long long limit = date + Period(t) + 7;
        while (!OccursOn(t, date)) {
            if (++date > limit || (hasEnd && date > end)) return false;
        }
        if (hasEnd && date > end) return false;
    } else {
        return false;
    }
    // A job at 23:55 for a recording at 00:10 compares 0 with 23, so the date reported is the day
    // after the job's.
    if (r.startHour < t.wStartHour) ++date;
    CivilFromDays(date, year, month, day);
    return true;
}

// Job starts on or after 2036-12-31 are ignored, as that date is the starting value of the
// minimum. The output stays untouched when nothing is found, and may be null.
bool FindNextJobStart(const std::vector<NextRun> &runs, const SYSTEMTIME &now, long long *minute)
{
    const long long nowMinute =
        DaysFromCivil(now.wYear, now.wMonth, now.wDay) * 1440 + now.wHour * 60 + now.wMinute;
    const long long nowSecond = nowMinute * 60 + now.wSecond;
    long long best = DaysFromCivil(2036, 12, 31) * 1440;
    bool found = false;
    for (const NextRun &run : runs) {
        const long long candidate = DaysFromCivil(run.year, run.month, run.day) * 1440 +
                                    run.startHour * 60 + run.startMinute - run.leadMinutes;
        // Compared in seconds, so that a job due in this very minute counts only until it starts:
        // at 23:54:59 a start at 23:55 is still ahead, at 23:55:00 it is not.
        if (candidate * 60 > nowSecond && candidate < best) best = candidate, found = true;
    }
    if (found && minute) *minute = best;
    return found;
}

// Only the start time, duration and end margin enter the check; begin date, lead and repeat
// pattern do not affect the answer.
const char *ItemTimesRefused(const ScheduleRecord &r, const SYSTEMTIME &now)
{
    return itemtimes::Refused(r.startHour, r.startMinute, r.duration, (int32_t)r.endMargin, now);
}

}  // namespace halvik
