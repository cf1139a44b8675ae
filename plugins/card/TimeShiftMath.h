// The arithmetic of a time-shift start: the ring buffer's size, the wait before the player opens
// the buffer, and the number that names the ring file.
#pragma once
#include <cstdint>

// Bytes of ring buffer for `minutes` at the given rates (bit/s): minutes x ((video + audio +
// 200000) / 8) x 60 in 64 bits, rounded down to a multiple of 1024. minutes -1: 7/10 of freeBytes.
// 0 minutes: 0 (a plain growing file). Negative results are never returned: other negative minutes
// and a rate sum that does not fit give -1 (refused).
int64_t TimeShiftBufferBytes(int minutes, int64_t videoBitRate, int64_t audioBitRate,
                             uint64_t freeBytes);

// Milliseconds to let the encoder fill about 1 MiB before the player opens the buffer: 2^30 /
// ((video + audio) / 8), at least 2000; -1 when the rates add up to less than 8 bit/s (refused,
// instead of a division by zero).
int64_t TimeShiftStartWaitMs(int64_t videoBitRate, int64_t audioBitRate);

// The unique number of the ring file's name from the local time: day of week x 1000000 + hour x
// 10000 + minute x 100 + second (the system uses its low 16 bits as four hexadecimal digits).
unsigned TimeShiftUniqueNumber(int dayOfWeek, int hour, int minute, int second);

// The target of a seek while the file is written. writerMs: the writer's time, else the
// duration (negative: neither known); oldestMs: the ring's oldest time (0: none). A request
// before oldest + 5 s goes to min(oldest + 5 s, writer - 5 s), one after writer - 5 s to
// max(writer - 5 s, 0); never past durationMs (when >= 0). False when the writer's time is not
// known or 720000000 ms or more: the seek does not move.
bool GrowingSeekTarget(int requestMs, int64_t writerMs, int oldestMs, int64_t durationMs,
                       int *targetMs);
