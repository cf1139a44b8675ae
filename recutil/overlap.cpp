/*
 * Tests whether two schedule triggers ever cover the same minute, using day numbers and minutes of
 * the day. DatesOf turns a trigger into a day range with a weekday mask, TriggersOverlap tries the
 * day offsets at which the two times can meet, and FindOverlappingJob runs that test over the
 * stored jobs until one hits.
 */
#include "overlap.h"

namespace brakel {

long DayNumber(int y, int m, int d)
{
    // Month overflow first, then the days-from-civil count (proleptic Gregorian).
    y += (m - 1) / 12 - ((m - 1) % 12 < 0 ? 1 : 0);
    // Wraps zero and negative months too: month 0 of 2024 becomes December 2023.
    m = ((m - 1) % 12 + 12) % 12 + 1;
    y -= m <= 2;
    long era = (y >= 0 ? y : y - 399) / 400;
    long yoe = y - era * 400;
    long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

int WeekdayOfDay(long day)
{
    // The +7 keeps days before 1970 in range: day -1 gives (-1 + 7 + 4) % 7 = 3, Wednesday.
    return (int)(((day % 7) + 7 + 4) % 7);
}  // 1970-01-01 was Thursday

static bool HasEndDate(const TASK_TRIGGER &t)
{
    return (t.rgFlags & TASK_TRIGGER_FLAG_HAS_END_DATE) && t.wEndYear != 0;
}

TriggerDates DatesOf(const TASK_TRIGGER &t)
{
    TriggerDates r;
    r.first = DayNumber(t.wBeginYear, t.wBeginMonth, t.wBeginDay);
    r.weekly = t.TriggerType == TASK_TIME_TRIGGER_WEEKLY;
    r.weekMask = r.weekly ? t.Type.Weekly.rgfDaysOfTheWeek : 0x7F;
    if (t.TriggerType == TASK_TIME_TRIGGER_ONCE)
        r.last = r.first;
    else if (HasEndDate(t))
        r.last = DayNumber(t.wEndYear, t.wEndMonth, t.wEndDay);
    else
        r.last = DayNumber(t.wBeginYear + 1, t.wBeginMonth, t.wBeginDay);
    return r;
}

bool TriggerDates::Contains(long day) const
{
    if (day < first || day > last) return false;
    return !weekly || (weekMask & (1 << WeekdayOfDay(day)));
}

static long FloorDiv(long a, long b)
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

bool TriggersOverlap(const TASK_TRIGGER &a, const TASK_TRIGGER &b)
{
    long da = (long)a.MinutesDuration, db = (long)b.MinutesDuration;
    if (da == 0 || db == 0) return false;
    // Example: 23:30 for 60 minutes against 00:10 for 30 gives sa = 1410, sb = 10 and kmin = kmax
    // = -1, so a must fire the day before b.
    long sa = a.wStartHour * 60 + a.wStartMinute, sb = b.wStartHour * 60 + b.wStartMinute;
    // Firings on days Da and Db meet when k = Da - Db satisfies
    // sb - sa - da + 1 <= k * 1440 <= sb - sa + db - 1.
    long kmin = -FloorDiv(-(sb - sa - da + 1), 1440);
    long kmax = FloorDiv(sb - sa + db - 1, 1440);
    TriggerDates A = DatesOf(a), B = DatesOf(b);
    for (long k = kmin; k <= kmax; ++k) {
        // Shifting B's range by k expresses it in a's days, so the loop visits only days inside
        // both ranges.
        long lo = A.first > B.first + k ? A.first : B.first + k;
        long hi = A.last < B.last + k ? A.last : B.last + k;
        for (long day = lo; day <= hi; ++day)
            if (A.Contains(day) && B.Contains(day - k)) return true;
    }
    return false;
}

}  // namespace brakel

#include "taskstore.h"

namespace brakel {

int FindOverlappingJob(CTaskStore &store, const TASK_TRIGGER &trigger, std::string *title)
{
    if (FAILED(store.OpenEnumeration())) return 1;
    int result = 1;
    for (;;) {
        TASK_TRIGGER other;
        std::string comment;
        int id = 0;
        HRESULT hr = store.ReadNextJob(&other, &comment, nullptr, &id, nullptr, false);
        // A failed read ends the loop just as the end of the list does, leaving result at 1.
        if (hr != S_OK) break;
        if (TriggersOverlap(trigger, other)) {
            if (title) *title = comment;
            result = 0;
            break;
        }
    }
    store.CloseEnumeration();
    return result;
}

}  // namespace brakel
