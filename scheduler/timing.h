// Calendar arithmetic between an item's recording times and its job's trigger.
#pragma once
#include <windows.h>
#include <mstask.h>
#include <vector>
#include "record.h"
#include "ItemTimes.h"

namespace halvik {

// The trigger holds the recording's begin date, start time, duration, type and end date; the
// record keeps the recording times and the lead minutes. The trigger then starts the job the lead
// time earlier and lasts the recording plus the lead plus one minute.
void ApplyRecordToTrigger(ScheduleRecord *record, TASK_TRIGGER *trigger);
// The recording times of a job read back from its trigger and the record's start time.
void ApplyTriggerToRecord(ScheduleRecord *record, const TASK_TRIGGER &trigger);
// True when the current occurrence is already under way at now (local time).
bool ShouldRunNow(const TASK_TRIGGER &trigger, const ScheduleRecord &record, const SYSTEMTIME &now);

// True when the two triggers' recordings never overlap. Every occurrence counts: repeating
// triggers without an end date repeat for ever, daily and weekly intervals above 1 skip their days.
bool TriggersConflict(const TASK_TRIGGER &a, const TASK_TRIGGER &b);

// The date of the item's next recording (none for a past single run or a repeat that ended);
// a recording that starts the day after its job's start time counts from that day.
bool GetNextRunDate(const TASK_TRIGGER &trigger, const ScheduleRecord &record, const SYSTEMTIME &now,
                    int *year, int *month, int *day);

// One item's next run date with its recording start and lead.
struct NextRun {
    int year, month, day;
    int startHour, startMinute;
    long long leadMinutes;
};
// The earliest job start (the recording start less its lead) later than now, in minutes since
// 1970-01-01 of local time; false when there is none.
bool FindNextJobStart(const std::vector<NextRun> &runs, const SYSTEMTIME &now, long long *minute);

constexpr uint32_t kLongestRecordingMinutes = itemtimes::kLongestMinutes;
// Why an item read from its parameter file cannot be recorded at now (itemtimes::Refused).
const char *ItemTimesRefused(const ScheduleRecord &record, const SYSTEMTIME &now);

// Days since 1970-01-01 of a civil date, and back; weekday 0 = Sunday.
long long DaysFromCivil(int year, int month, int day);
void CivilFromDays(long long days, int *year, int *month, int *day);
int Weekday(long long days);

}  // namespace halvik
