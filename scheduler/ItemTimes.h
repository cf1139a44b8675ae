// Whether an item's times, as its parameter file gives them, can still be recorded. Shared by the
// scheduler (Halvik) and the recording manager (Grenlo): header only.
#pragma once
#include <windows.h>
#include <cstdint>

namespace itemtimes {

// The longest recording an item may ask for: the editor's largest length, 23 hours 59 minutes.
constexpr uint32_t kLongestMinutes = 23 * 60 + 59;

inline long long SecondsOf(const SYSTEMTIME &t)
{
    FILETIME ft;
    SYSTEMTIME day = t;
    day.wHour = day.wMinute = day.wSecond = day.wMilliseconds = 0;
    if (!SystemTimeToFileTime(&day, &ft)) return 0;
    const unsigned long long ticks =
        (static_cast<unsigned long long>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    return static_cast<long long>(ticks / 10000000ULL) + t.wHour * 3600LL + t.wMinute * 60LL +
           t.wSecond;
}

// Why the item cannot be recorded at now: null when it can, else a log text. Start hours 0 to
// 23 and minutes 0 to 59, a length of 1 minute to the longest, and an end (its end margin in
// seconds included) that has not passed; the start is the occurrence of the start time nearest to
// now (within 12 hours), as the viewer takes it.
inline const char *Refused(unsigned startHour, unsigned startMinute, unsigned duration,
                           int endMargin, const SYSTEMTIME &now)
{
    if (startHour > 23 || startMinute > 59) return " the item's start time is out of range";
    if (duration == 0 || duration > kLongestMinutes) return " the item's length is out of range";
    const long long nowSecond = SecondsOf(now);
    long long start = nowSecond - (now.wHour * 3600LL + now.wMinute * 60LL + now.wSecond) +
                      startHour * 3600LL + startMinute * 60LL;
    if (start - nowSecond > 12 * 3600) start -= 86400;
    if (nowSecond - start > 12 * 3600) start += 86400;
    if (nowSecond >= start + duration * 60LL + endMargin)
        return " the item's recording time has passed";
    return nullptr;
}

}  // namespace itemtimes
