// DVD time codes: the BCD hours/minutes/seconds/frames word of EC_DVD_CURRENT_TIME and the
// HMSF record of the navigator's title times.
#pragma once
#include <cstdint>

inline int BcdByte(uint32_t b)
{
    return int((b >> 4) & 0xF) * 10 + int(b & 0xF);
}

// Milliseconds of a BCD time word: hours in bits 0-7, minutes 8-15, seconds 16-23; frames dropped.
inline int BcdTimeToMs(uint32_t code)
{
    return ((BcdByte(code & 0xFF) * 3600) + (BcdByte((code >> 8) & 0xFF) * 60) +
            BcdByte((code >> 16) & 0xFF)) *
           1000;
}
