// The tuned channel's number as the simulated card's live picture shows it on the tuner input,
// read back apart from the card's own painter: two digits of a 3 x 5 font, one macroblock of the
// 45 x 30 picture (720 x 480) per dot, at macroblock columns 37-39 and 41-43, rows 4-8.
#pragma once
#include <string>

// lit(mx, my): whether macroblock (mx, my) of the picture is white. The number shown, or -1 when
// a digit matches no glyph (nothing painted there reads -1 too: "0" needs lit dots).
template <class Lit> int ChannelMarkShown(Lit lit)
{
    static const char *const kGlyphs[10] = {"111101101101111", "010110010010111", "111001111100111",
                                            "111001111001111", "101101111001001", "111100111001111",
                                            "111100111101111", "111001001001001", "111101111101111",
                                            "111101111001111"};
    int number = 0;
    for (unsigned d = 0; d < 2; ++d) {
        std::string dots;
        for (unsigned row = 0; row < 5; ++row)
            for (unsigned col = 0; col < 3; ++col) dots += lit(37 + 4 * d + col, 4 + row) ? '1' : '0';
        int digit = 0;
        while (digit < 10 && dots != kGlyphs[digit]) ++digit;
        if (digit == 10) return -1;
        number = number * 10 + digit;
    }
    return number;
}

// True when the 0x00RRGGBB (or 0xBBGGRR) pixel is light: the mark's white against the dark
// background of the picture's lower rows.
inline bool ChannelMarkLit(unsigned pixel)
{
    return ((pixel >> 16 & 0xFF) + (pixel >> 8 & 0xFF) + (pixel & 0xFF)) / 3 > 128;
}
