// Schedule overlap test between Task Scheduler triggers.
#pragma once
#include <windows.h>
#include <mstask.h>
#include <string>

namespace brakel {

// Day number of a civil date (days since 1970-01-01; month and day may run over).
long DayNumber(int year, int month, int day);
int WeekdayOfDay(long day);  // 0 Sunday .. 6 Saturday

// The dates on which a trigger fires: once = its begin date; weekly = the dates of its range
// whose weekday is in the mask; any other type every date of its range. The range ends at the
// end date, or one year after the begin date for a repeating trigger without one.
struct TriggerDates {
    long first, last;
    bool weekly;
    WORD weekMask;
    bool Contains(long day) const;
};
TriggerDates DatesOf(const TASK_TRIGGER &t);

// True when some minute is covered by both triggers: each firing covers its start minute
// through start + duration - 1. A duration of 0 covers nothing.
bool TriggersOverlap(const TASK_TRIGGER &a, const TASK_TRIGGER &b);

}  // namespace brakel

namespace brakel {
class CTaskStore;
// 1 when no job of name patterns 1 and 2 overlaps the trigger; 0 when one does, with that job's
// comment (its programme title) in title.
int FindOverlappingJob(CTaskStore &store, const TASK_TRIGGER &trigger, std::string *title);
}  // namespace brakel
