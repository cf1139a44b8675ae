/*
 * Converts between bytes and time in double arithmetic, cutting fractions toward zero: 2 s at
 * 8000000 bits/s is 2000000 bytes, and TsTimesOf turns that position back into 2000 ms.
 */
#include "TimeShiftPositions.h"
#include <algorithm>

LONGLONG TsBytes(long long bitRate, long long seconds)
{
    return static_cast<LONGLONG>(static_cast<double>(bitRate) * seconds / 8);
}

TsTimes TsTimesOf(LONGLONG read, LONGLONG write, LONGLONG oldest, long long bitRate)
{
    TsTimes t;
    // A rate of zero or less answers all zeros, ahead of the division.
    if (bitRate <= 0) return t;
    auto ms = [&](LONGLONG x) {
        return static_cast<long long>(static_cast<double>(x) * 8 / static_cast<double>(bitRate) * 1000);
    };
    t.encMs = std::max<long long>(ms(write), 0);
    t.playMs = std::max<long long>(std::min(ms(read), t.encMs - 1000), 0);
    t.oldestMs = std::max<long long>(std::min(ms(oldest), t.encMs - 1000), 0);
    return t;
}

LONGLONG TsPlayPosition(int ms, long elapsedMs, long long bitRate)
{
    long long s = std::max<long long>(std::min<long long>(ms / 1000, elapsedMs / 1000), 0);
    return TsBytes(bitRate, s);
}
