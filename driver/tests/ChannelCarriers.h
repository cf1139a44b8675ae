// The channel plan as the tests know it, apart from the library's own tables.
#pragma once
#include <cstdint>

// Picture carrier in kHz of a television channel, from the channel plan (band 1: terrestrial).
inline uint32_t CarrierKHz(uint32_t band, uint32_t c)
{
    if (c <= 3)
        return 91250 + 6000 * (c - 1);
    if (c <= 7)
        return 171250 + 6000 * (c - 4);
    if (c <= 12)
        return 193250 + 6000 * (c - 8);
    if (band == 1)
        return 471250 + 6000 * (c - 13);
    if (c <= 21)
        return 109250 + 6000 * (c - 13);
    if (c == 22)
        return 165250;
    if (c == 23)
        return 223250;
    if (c <= 27)
        return 231250 + 6000 * (c - 24);
    return 253250 + 6000 * (c - 28);
}
