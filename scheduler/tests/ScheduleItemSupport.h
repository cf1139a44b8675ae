// What the scheduler's test and its item-adding program share: the minute an item starts and
// the once-only trigger of its block.
#pragma once
#include <windows.h>
#include <mstask.h>

#include <cstring>

#include "../../recutil/brakel.h"

namespace halviktest {

// The next whole local minute at least minSeconds away (else the one after).
inline SYSTEMTIME NextWholeMinute(unsigned minSeconds)
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    FILETIME ft;
    SystemTimeToFileTime(&now, &ft);
    ULARGE_INTEGER t;
    t.LowPart = ft.dwLowDateTime, t.HighPart = ft.dwHighDateTime;
    const ULONGLONG minute = 60ull * 10000000, second = 10000000;
    ULONGLONG next = (t.QuadPart / minute + 1) * minute;
    if (next - t.QuadPart < minSeconds * second) next += minute;
    t.QuadPart = next;
    ft.dwLowDateTime = t.LowPart, ft.dwHighDateTime = t.HighPart;
    SYSTEMTIME at;
    FileTimeToSystemTime(&ft, &at);
    return at;
}

// A block for HALVOR_ScheduleItemAdd: the parameter file, a once-only trigger at `at` (two
// minutes long) and an empty account. The account strings are the caller's (empty texts).
inline void FillOnceBlock(ScheduleItemBlock *b, const char *paramFile, const SYSTEMTIME &at,
                          char *account, char *password)
{
    memset(b, 0, sizeof *b);
    b->size = sizeof *b;
    lstrcpynA(b->paramFile, paramFile, sizeof b->paramFile);
    b->trigger.cbTriggerSize = sizeof b->trigger;
    b->trigger.wBeginYear = at.wYear, b->trigger.wBeginMonth = at.wMonth;
    b->trigger.wBeginDay = at.wDay;
    b->trigger.wStartHour = at.wHour, b->trigger.wStartMinute = at.wMinute;
    b->trigger.MinutesDuration = 2;
    b->trigger.TriggerType = TASK_TIME_TRIGGER_ONCE;
    b->account = account, b->password = password;
}

}  // namespace halviktest
