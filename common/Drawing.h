// Small GDI drawing helpers.
#pragma once
#include <windows.h>

// A rounded 3-D frame in one-pixel pens: the top-right arc, top edge, top-left arc, left edge
// and bottom-left arc in colourA when pressed (colourB otherwise), the bottom edge,
// bottom-right arc and right edge in the other colour. Corner arcs lie in squares of side
// 2 x radius; the frame's right and bottom are the rectangle's minus 1.
void DrawRoundFrame(HDC dc, const RECT &rect, bool pressed, int radius, COLORREF colourA,
                    COLORREF colourB);
void DrawLine(HDC dc, int x1, int y1, int x2, int y2);
// Fills with a solid brush made for the call.
void FillRectColour(HDC dc, const RECT &rect, COLORREF colour);
