/*
 * Draws lines, filled rectangles and a rounded two-colour frame on a device context the caller
 * supplies. The frame is built from DrawLine calls and arcs that meet at the corners. Pens and
 * brushes are made per call and deleted again.
 */
#include "Drawing.h"

void DrawLine(HDC dc, int x1, int y1, int x2, int y2)
{
    MoveToEx(dc, x1, y1, nullptr);
    // LineTo leaves out the end pixel itself; in the frame, the adjoining arc covers it.
    LineTo(dc, x2, y2);
}

void FillRectColour(HDC dc, const RECT &rect, COLORREF colour)
{
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

void DrawRoundFrame(HDC dc, const RECT &rect, bool pressed, int r, COLORREF colourA,
                    COLORREF colourB)
{
    // A rectangle's right and bottom lie just outside it, so the last drawn pixels are one less: a
    // width of 20 from 0 ends at 19.
    const int left = rect.left, top = rect.top, right = rect.right - 1, bottom = rect.bottom - 1,
              d = 2 * r;
    int oldDirection = SetArcDirection(dc, AD_COUNTERCLOCKWISE);
    HPEN first = CreatePen(PS_SOLID, 1, pressed ? colourA : colourB);
    HPEN second = CreatePen(PS_SOLID, 1, pressed ? colourB : colourA);
    HGDIOBJ oldPen = SelectObject(dc, first);
    // Each arc runs counter-clockwise from its start point to its end point.
    Arc(dc, right - d, top, right + 1, top + d + 1, right, top + r, right - r, top);  // top right
    DrawLine(dc, right - r, top, left + r, top);
    Arc(dc, left, top, left + d + 1, top + d + 1, left + r, top, left, top + r);  // top left
    DrawLine(dc, left, top + r, left, bottom - r);
    Arc(dc, left, bottom - d, left + d + 1, bottom + 1, left, bottom - r, left + r,
        bottom);  // bottom left
    // The colour changes at the bottom-left and top-right corners, which gives the raised or
    // pressed look.
    SelectObject(dc, second);
    DrawLine(dc, left + r, bottom, right - r, bottom);
    Arc(dc, right - d, bottom - d, right + 1, bottom + 1, right - r, bottom, right,
        bottom - r);  // bottom right
    DrawLine(dc, right, bottom - r, right, top + r);
    // The pens must be out of the device context before they are deleted.
    SelectObject(dc, oldPen);
    DeleteObject(first);
    DeleteObject(second);
    SetArcDirection(dc, oldDirection);
}
