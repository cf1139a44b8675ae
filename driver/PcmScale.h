// Level scaling of 16-bit samples shared by the audio levels query and the PCM pass-through.
#pragma once
#include <cstdint>

namespace zorbin {

inline int16_t Clamp16(int64_t v)
{
    return int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

// Factor f: 0 or 1 leave s; f > 1 multiplies (clamped); f < 0 divides by |f|, rounding half
// away from zero.
inline int16_t ScaleByFactor(int16_t s, int32_t f)
{
    if (f == 0 || f == 1) return s;
    if (f > 1) return Clamp16(int64_t(s) * f);
    int64_t d = -int64_t(f), v = s;
    return Clamp16(v >= 0 ? (v + d / 2) / d : -((-v + d / 2) / d));
}

// Percentage q: 0 and 100 leave s; else s * q / 100 truncated toward zero (clamped).
inline int16_t ScaleByPercent(int16_t s, uint32_t q)
{
    if (q == 0 || q == 100) return s;
    return Clamp16(int64_t(s) * int64_t(q) / 100);
}

}  // namespace zorbin
