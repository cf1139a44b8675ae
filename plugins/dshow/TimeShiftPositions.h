// Time-shift positions: the ring's positions count the stream's bytes from the capture start, and
// at the nominal rate (bits per second) a byte position is a time since the start. These turn
// one into the other for the transport: the times it reports and the positions it seeks to.
#pragma once
#include <windows.h>

struct TsTimes {
    long long encMs = 0, playMs = 0, oldestMs = 0;  // ms since the capture start
};

// Bytes of `seconds` of stream at the nominal rate (64-bit arithmetic).
LONGLONG TsBytes(long long bitRate, long long seconds);
// The recorded time, the play position and the oldest time held, from the read, write and
// oldest positions; the play and oldest times stay a second behind the recorded time.
TsTimes TsTimesOf(LONGLONG read, LONGLONG write, LONGLONG oldest, long long bitRate);
// The read position of a play position of ms (whole seconds, within 0 and the elapsed time).
LONGLONG TsPlayPosition(int ms, long elapsedMs, long long bitRate);
