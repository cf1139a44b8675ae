/*
 * Works out the buffer size, start wait, file number and seek target of a time shift in integer
 * arithmetic. The functions share no state, and -1 or false reports a refused request.
 */
#include "TimeShiftMath.h"
#include <algorithm>

int64_t TimeShiftBufferBytes(int minutes, int64_t videoBitRate, int64_t audioBitRate,
                             uint64_t freeBytes)
{
    if (minutes == -1) return int64_t(freeBytes / 10 * 7);
    if (minutes == 0) return 0;
    if (minutes < 0 || videoBitRate < 0 || audioBitRate < 0) return -1;
    int64_t bytesPerSecond = (videoBitRate + audioBitRate + 200000) / 8;
    // For 60 minutes at 8000000 + 384000 bit/s: 1073000 bytes a second, 3862800000 bytes in all,
    // cut to 3862799360.
    return int64_t(minutes) * bytesPerSecond * 60 / 1024 * 1024;
}

int64_t TimeShiftStartWaitMs(int64_t videoBitRate, int64_t audioBitRate)
{
    int64_t bytesPerSecond = (videoBitRate + audioBitRate) / 8;
    if (bytesPerSecond <= 0) return -1;
    int64_t ms = (int64_t(1) << 30) / bytesPerSecond;
    return ms < 2000 ? 2000 : ms;
}

unsigned TimeShiftUniqueNumber(int dayOfWeek, int hour, int minute, int second)
{
    return unsigned(dayOfWeek) * 1000000u + unsigned(hour) * 10000u + unsigned(minute) * 100u +
           unsigned(second);
}

bool GrowingSeekTarget(int requestMs, int64_t writerMs, int oldestMs, int64_t durationMs,
                       int *targetMs)
{
    // The upper bound also keeps the result within an int; on false, *targetMs is left untouched.
    if (writerMs < 0 || writerMs >= 720000000) return false;
    int64_t target = requestMs < 0 ? 0 : requestMs;
    if (oldestMs != 0 && target < int64_t(oldestMs) + 5000)
        target = std::min<int64_t>(int64_t(oldestMs) + 5000, writerMs - 5000);
    if (target > writerMs - 5000) target = std::max<int64_t>(writerMs - 5000, 0);
    if (durationMs >= 0 && target > durationMs) target = durationMs;
    // The ring's clamp can go negative: with the writer at 3000 ms it gives -2000, raised to 0
    // here.
    if (target < 0) target = 0;
    *targetMs = int(target);
    return true;
}
