/*
 * Paints a synthetic picture into the caller's 24-bit bottom-up buffer: eight vertical colour
 * bars, then two labels of black digits on white bands. The upper label carries the frame number,
 * the lower one the input and the channel. Labels pass from DrawText to Fill, where clipping
 * happens, so small pictures lose parts of a label instead of being overrun. Nothing is kept
 * between calls; the picture follows from the arguments alone.
 */
#include "KovCapture.h"
#include <cstdio>
#include <cstring>

namespace {

// 3 x 5 digit glyphs, one row per 3 bits (top row first).
const unsigned char kGlyphs[10][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}};

const unsigned char kBars[8][3] = {  // B, G, R
    {255, 255, 255}, {0, 255, 255}, {255, 255, 0}, {0, 255, 0},
    {255, 0, 255},   {0, 0, 255},   {255, 0, 0},   {0, 0, 0}};

void Fill(unsigned char *bits, int stride, int height, int x, int y, int w, int h, unsigned char v)
{
    for (int row = y; row < y + h; ++row) {
        if (row < 0 || row >= height) continue;
        unsigned char *line = bits + static_cast<size_t>(height - 1 - row) * stride;
        for (int col = x; col < x + w; ++col)
            if (col >= 0 && col * 3 + 2 < stride)
                line[col * 3] = line[col * 3 + 1] = line[col * 3 + 2] = v;
    }
}

// Black digits on a white band, cell pixels square.
void DrawText(unsigned char *bits, int stride, int height, int x, int y, int cell, const char *text)
{
    int n = static_cast<int>(strlen(text));
    // A character takes four cells, three of glyph and one of gap; six characters give a band 25
    // cells wide, with a one-cell margin.
    Fill(bits, stride, height, x - cell, y - cell, (n * 4 + 1) * cell, 7 * cell, 255);
    for (int i = 0; i < n; ++i) {
        // A space or a minus sign draws nothing but still uses up its place.
        if (text[i] < '0' || text[i] > '9') continue;
        const unsigned char *g = kGlyphs[text[i] - '0'];
        for (int r = 0; r < 5; ++r)
            for (int c = 0; c < 3; ++c)
                if (g[r] & (4 >> c))
                    Fill(bits, stride, height, x + (i * 4 + c) * cell, y + r * cell, cell, cell, 0);
    }
}

}  // namespace

void DrawTestPicture(unsigned char *bits, int width, int height, long frame, int input, int channel)
{
    // Rows are padded to four bytes: width 333 gives 999 bytes, stride 1000.
    int stride = (width * 3 + 3) & ~3;
    for (int row = 0; row < height; ++row) {
        unsigned char *line = bits + static_cast<size_t>(row) * stride;
        for (int col = 0; col < width; ++col) memcpy(line + col * 3, kBars[col * 8 / width], 3);
    }
    int cell = width >= 480 ? 8 : 4;
    char text[32];
    snprintf(text, sizeof text, "%06ld", frame % 1000000);
    DrawText(bits, stride, height, cell * 2, cell * 2, cell, text);
    snprintf(text, sizeof text, "%d %03d", input, channel);
    DrawText(bits, stride, height, cell * 2, cell * 10, cell, text);
}
