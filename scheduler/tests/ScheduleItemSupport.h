// What the scheduler's tests and its item-adding program share: the minute an item starts and
// the once-only trigger of its block.
#pragma once
#include <windows.h>
#include <mstask.h>

#include <cstring>

#include "../../recutil/brakel.h"

namespace halviktest {

constexpr ULONGLONG kSecond = 10000000, kMinute = 60 * kSecond;  // in 100 ns

// The local time now, in 100 ns.
inline ULONGLONG LocalTicks()
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    FILETIME ft;
    SystemTimeToFileTime(&now, &ft);
    return (ULONGLONG(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

inline ULONGLONG TicksOfTime(const SYSTEMTIME &at)
{
    FILETIME ft;
    SystemTimeToFileTime(&at, &ft);
    return (ULONGLONG(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

inline SYSTEMTIME TimeOfTicks(ULONGLONG ticks)
{
    FILETIME ft;
    ft.dwLowDateTime = DWORD(ticks), ft.dwHighDateTime = DWORD(ticks >> 32);
    SYSTEMTIME at;
    FileTimeToSystemTime(&ft, &at);
    return at;
}

// The local time `seconds` from now (before now when negative).
inline SYSTEMTIME LocalTimeIn(int seconds)
{
    return TimeOfTicks((ULONGLONG)((long long)LocalTicks() + (long long)seconds * (long long)kSecond));
}

// The next whole local minute at least minSeconds away (else the one after).
inline SYSTEMTIME NextWholeMinute(unsigned minSeconds)
{
    const ULONGLONG now = LocalTicks();
    ULONGLONG next = (now / kMinute + 1) * kMinute;
    if (next - now < minSeconds * kSecond) next += kMinute;
    return TimeOfTicks(next);
}

// A trigger that runs once at `at`'s minute, for `minutes`.
inline TASK_TRIGGER OnceTrigger(const SYSTEMTIME &at, WORD minutes)
{
    TASK_TRIGGER trigger = {};
    trigger.cbTriggerSize = sizeof trigger;
    trigger.wBeginYear = at.wYear, trigger.wBeginMonth = at.wMonth, trigger.wBeginDay = at.wDay;
    trigger.wStartHour = at.wHour, trigger.wStartMinute = at.wMinute;
    trigger.MinutesDuration = minutes;
    trigger.TriggerType = TASK_TIME_TRIGGER_ONCE;
    return trigger;
}

// A block for HALVOR_ScheduleItemAdd: the parameter file, a once-only trigger at `at` (two
// minutes long) and an empty account. The account strings are the caller's (empty texts).
inline void FillOnceBlock(ScheduleItemBlock *b, const char *paramFile, const SYSTEMTIME &at,
                          char *account, char *password)
{
    memset(b, 0, sizeof *b);
    b->size = sizeof *b;
    lstrcpynA(b->paramFile, paramFile, sizeof b->paramFile);
    b->trigger = OnceTrigger(at, 2);
    b->account = account, b->password = password;
}

}  // namespace halviktest
