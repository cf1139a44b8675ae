/*
 * Converts between calendar fields and signed 32-bit second counts, and does date arithmetic on
 * those counts. A date-time and a span each hold a single count; constructors turn fields into it,
 * and the field getters convert it back through Windows' FILETIME. Sums and differences are
 * computed in 64 bits and then reduced by Wrap, so overflow wraps instead of being undefined.
 */
#include "DateTime.h"
#include <cstdint>

// 32-bit wrap-around arithmetic, done unsigned so that overflow is defined.
static LONG Wrap(int64_t v)
{
    // For example 2147483648, one more than the largest LONG, becomes -2147483648.
    return static_cast<LONG>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}

// C++ division rounds toward zero, while month carry needs rounding down: -1 / 12 is 0, but
// FloorDiv(-1, 12) is -1. The divisor must not be 0.
static int64_t FloorDiv(int64_t a, int64_t b)
{
    int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Leap days from year 1 up to and including year y (proleptic Gregorian).
static int64_t LeapDaysThrough(int64_t y)
{
    return FloorDiv(y, 4) - FloorDiv(y, 100) + FloorDiv(y, 400);
}

LONG DateFieldsToSeconds(const SYSTEMTIME &f)
{
    static const int daysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    // A month outside 1 to 12 runs into the neighbouring years.
    int64_t m = static_cast<int64_t>(f.wMonth) - 1;
    // Month 13 gives m = 12, so the year rises by one and m becomes 0 (January). Month 0 gives m =
    // -1, which is December of the year before.
    int64_t year = f.wYear + FloorDiv(m, 12);
    m -= FloorDiv(m, 12) * 12;
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // The leap day of the date's own year counts from 1 March on.
    int64_t leapDays = LeapDaysThrough(year - 1) + ((leap && m >= 2) ? 1 : 0);
    // For 2000-03-01 this is 730000 + 485 + 59 + 1 = 730545; less the 719528 epoch days that
    // leaves 11017 days. The day is not checked, so 31 April counts as 1 May.
    int64_t days = 365 * year + leapDays + daysBefore[m] + f.wDay;
    const int64_t epochDays = 365 * 1970 + LeapDaysThrough(1969) + 1;  // 1970-01-01
    int64_t secs = (((days - epochDays) * 24 + f.wHour) * 60 + f.wMinute) * 60 + f.wSecond;
    return Wrap(secs);
}

void SecondsToSystemTime(LONG seconds, SYSTEMTIME *out)
{
    // 100 ns units since 1601-01-01.
    uint64_t ticks =
        static_cast<uint64_t>(static_cast<int64_t>(seconds) + 11644473600LL) * 10000000ULL;
    FILETIME ft;
    // FILETIME holds the 64-bit count as two 32-bit halves. Negative seconds work too, because the
    // offset added above exceeds the largest negative LONG.
    ft.dwLowDateTime = static_cast<DWORD>(ticks);
    ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    FileTimeToSystemTime(&ft, out);
}

// Widening before multiplying keeps the products exact: 30000 days are 2592000000 seconds, which
// then wrap to -1702967296.
CDateTimeSpan::CDateTimeSpan(LONG days, LONG hours, LONG minutes, LONG secs)
    : seconds(Wrap(static_cast<int64_t>(days) * 86400 + static_cast<int64_t>(hours) * 3600 +
                   static_cast<int64_t>(minutes) * 60 + secs))
{}

CDateTimeSpan CDateTimeSpan::operator-(const CDateTimeSpan &other) const
{
    return CDateTimeSpan(Wrap(static_cast<int64_t>(seconds) - other.seconds));
}

// SYSTEMTIME fields are 16-bit, so values outside 0 to 65535 are reduced before the arithmetic
// sees them.
static SYSTEMTIME MakeFields(int year, int month, int day, int hour, int minute, int second)
{
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(year);
    st.wMonth = static_cast<WORD>(month);
    st.wDay = static_cast<WORD>(day);
    st.wHour = static_cast<WORD>(hour);
    st.wMinute = static_cast<WORD>(minute);
    st.wSecond = static_cast<WORD>(second);
    return st;
}

CDateTime::CDateTime(int year, int month, int day, int hour, int minute, int second)
    : seconds(DateFieldsToSeconds(MakeFields(year, month, day, hour, minute, second)))
{}

CDateTime::CDateTime(const SYSTEMTIME &fields) : seconds(DateFieldsToSeconds(fields)) {}

CDateTime CDateTime::Now()
{
    SYSTEMTIME st;
    GetLocalTime(&st);
    return CDateTime(st);
}

// Each field getter runs this whole conversion; ToSystemTime gives all fields for the price of
// one.
SYSTEMTIME CDateTime::Fields() const
{
    SYSTEMTIME st;
    SecondsToSystemTime(seconds, &st);
    return st;
}

int CDateTime::Year() const
{
    return Fields().wYear;
}
int CDateTime::Month() const
{
    return Fields().wMonth;
}
int CDateTime::Day() const
{
    return Fields().wDay;
}
int CDateTime::Hour() const
{
    return Fields().wHour;
}
int CDateTime::Minute() const
{
    return Fields().wMinute;
}
int CDateTime::Second() const
{
    return Fields().wSecond;
}

int CDateTime::ToSystemTime(SYSTEMTIME *out) const
{
    SecondsToSystemTime(seconds, out);
    return 1;
}

// Positive when this date is later. Dates 2^31 seconds (about 68 years) or more apart wrap and can
// change sign.
CDateTimeSpan CDateTime::Difference(const CDateTime &other) const
{
    return CDateTimeSpan(Wrap(static_cast<int64_t>(seconds) - other.seconds));
}

CDateTime CDateTime::operator-(const CDateTimeSpan &span) const
{
    return CDateTime(Wrap(static_cast<int64_t>(seconds) - span.Seconds()));
}

CDateTime CDateTime::operator+(const CDateTimeSpan &span) const
{
    return CDateTime(Wrap(static_cast<int64_t>(seconds) + span.Seconds()));
}

CDateTime &CDateTime::operator+=(const CDateTimeSpan &span)
{
    seconds = Wrap(static_cast<int64_t>(seconds) + span.Seconds());
    return *this;
}

CDateTime &CDateTime::operator-=(const CDateTimeSpan &span)
{
    seconds = Wrap(static_cast<int64_t>(seconds) - span.Seconds());
    return *this;
}
