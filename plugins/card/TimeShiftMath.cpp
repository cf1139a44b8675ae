#include "TimeShiftMath.h"

int64_t TimeShiftBufferBytes(int minutes, int64_t videoBitRate, int64_t audioBitRate,
                             uint64_t freeBytes)
{
    if (minutes == -1) return int64_t(freeBytes / 10 * 7);
    if (minutes == 0) return 0;
    if (minutes < 0 || videoBitRate < 0 || audioBitRate < 0) return -1;
    int64_t bytesPerSecond = (videoBitRate + audioBitRate + 200000) / 8;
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
