// Local date-times and spans as whole seconds: signed 32-bit counts from 1970-01-01 00:00:00,
// local time, no time-zone or daylight-saving step.
#pragma once
#include <windows.h>

// Seconds of the calendar fields (year, month, day, hour, minute, second; day of week and
// milliseconds ignored). Plain arithmetic: an hour of 24 runs into the next day, a month of 13
// into the next year. The count wraps modulo 2^32 into the signed range.
LONG DateFieldsToSeconds(const SYSTEMTIME &fields);
// The calendar fields of a count of seconds (day of week filled, milliseconds 0).
void SecondsToSystemTime(LONG seconds, SYSTEMTIME *out);

class CDateTimeSpan {
public:
    CDateTimeSpan(LONG days, LONG hours, LONG minutes, LONG seconds);
    explicit CDateTimeSpan(LONG seconds = 0) : seconds(seconds) {}
    CDateTimeSpan(const CDateTimeSpan &) = default;
    CDateTimeSpan &operator=(const CDateTimeSpan &) = default;
    virtual ~CDateTimeSpan() = default;

    LONG Seconds() const { return seconds; }
    CDateTimeSpan operator-(const CDateTimeSpan &other) const;
    bool operator>(const CDateTimeSpan &other) const { return seconds > other.seconds; }

private:
    LONG seconds;
};

class CDateTime {
public:
    CDateTime(int year, int month, int day, int hour, int minute, int second);
    explicit CDateTime(const SYSTEMTIME &fields);
    explicit CDateTime(LONG seconds = 0) : seconds(seconds) {}
    CDateTime(const CDateTime &) = default;
    CDateTime &operator=(const CDateTime &) = default;
    virtual ~CDateTime() = default;

    // The current local time.
    static CDateTime Now();

    LONG Seconds() const { return seconds; }
    int Year() const;
    int Month() const;
    int Day() const;
    int Hour() const;
    int Minute() const;
    int Second() const;
    int ToSystemTime(SYSTEMTIME *out) const;

    bool operator<(const CDateTime &other) const { return seconds < other.seconds; }
    bool operator>(const CDateTime &other) const { return seconds > other.seconds; }
    // This minus other.
    CDateTimeSpan Difference(const CDateTime &other) const;
    CDateTime operator-(const CDateTimeSpan &span) const;
    CDateTime operator+(const CDateTimeSpan &span) const;
    CDateTime &operator+=(const CDateTimeSpan &span);
    CDateTime &operator-=(const CDateTimeSpan &span);

private:
    SYSTEMTIME Fields() const;

    LONG seconds;
};
