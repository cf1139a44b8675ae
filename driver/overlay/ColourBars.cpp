/*
 * Paints a test picture of eight vertical colour bars into a surface as packed 4:2:2 YUV or 16-bit
 * RGB. GDI draws and stretches the bars, they are read back as 24-bit rows, and each row is then
 * converted into the surface's format. If the size is not positive or the drawing fails, the
 * surface is left untouched.
 */
#include "Overlay.h"
#include <vector>

namespace {

int Clamp255(int v)
{
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

// The bars drawn at 640 x 480 and stretched to width x height, as bottom-up 24-bit rows.
bool DrawBars(int width, int height, std::vector<BYTE> *dib, int *stride)
{
    // COLORREF keeps red in the low byte, so the order is white, yellow, cyan, green, magenta,
    // red, blue, black.
    static const COLORREF kBars[8] = {0xFFFFFF, 0x00FFFF, 0xFFFF00, 0x00FF00,
                                      0xFF00FF, 0x0000FF, 0xFF0000, 0x000000};
    const int kWidth = 640, kHeight = 480;
    HDC screen = GetDC(nullptr);
    HDC barsDc = CreateCompatibleDC(screen);
    HDC sizedDc = CreateCompatibleDC(screen);
    // Made from the screen DC because a new memory DC holds a monochrome bitmap, and bitmaps
    // compatible with it would lose the colours.
    HBITMAP bars = CreateCompatibleBitmap(screen, kWidth, kHeight);
    HBITMAP sized = CreateCompatibleBitmap(screen, width, height);
    bool ok = false;
    if (barsDc && sizedDc && bars && sized) {
        HGDIOBJ oldBars = SelectObject(barsDc, bars);
        int barWidth = kWidth / 8, x = 0;
        for (int i = 0; i < 8; ++i) {
            // The first bar takes the remainder of the division; 640 / 8 leaves none, so each is
            // 80 wide.
            int w = barWidth + (i == 0 ? kWidth % 8 : 0);
            RECT r{x, 0, x + w, kHeight};
            HBRUSH brush = CreateSolidBrush(kBars[i]);
            FillRect(barsDc, &r, brush);
            DeleteObject(brush);
            x += w;
        }
        HGDIOBJ oldSized = SelectObject(sizedDc, sized);
        StretchBlt(sizedDc, 0, 0, width, height, barsDc, 0, 0, kWidth, kHeight, SRCCOPY);
        // GetDIBits requires a bitmap that is not selected into a DC, and a selected bitmap cannot
        // be deleted either.
        SelectObject(sizedDc, oldSized);
        SelectObject(barsDc, oldBars);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 24;
        info.bmiHeader.biCompression = BI_RGB;
        *stride = (width * 3 + 3) & ~3;
        dib->assign(static_cast<size_t>(*stride) * height, 0);
        ok = GetDIBits(sizedDc, sized, 0, height, dib->data(), &info, DIB_RGB_COLORS) == height;
    }
    if (sized) DeleteObject(sized);
    if (bars) DeleteObject(bars);
    if (sizedDc) DeleteDC(sizedDc);
    if (barsDc) DeleteDC(barsDc);
    ReleaseDC(nullptr, screen);
    return ok;
}

}  // namespace

void PaintColourBars(BYTE *surface, LONG pitch, int width, int height, DWORD format, DWORD fourCC)
{
    std::vector<BYTE> dib;
    int stride = 0;
    if (width <= 0 || height <= 0 || !DrawBars(width, height, &dib, &stride)) return;
    const bool yuy2 = fourCC == MAKEFOURCC('Y', 'U', 'Y', '2');
    for (int y = 0; y < height; ++y) {
        // The DIB is bottom-up and the surface top-down: with 480 rows, surface row 0 reads DIB
        // row 479.
        const BYTE *in = dib.data() + static_cast<size_t>(height - 1 - y) * stride;  // B, G, R
        BYTE *out = surface + static_cast<intptr_t>(y) * pitch;
        if (format == kOverlayFormatYuv) {
            for (int x = 0; x + 1 < width; x += 2) {
                const BYTE *p0 = in + x * 3, *p1 = p0 + 3;
                // The weights are scaled by 1024. Pure red gives 306 * 255 / 1024 = 76 for Y,
                // while its V reaches 129 + 128 = 257 and is clamped to 255.
                int y0 = Clamp255((306 * p0[2] + 599 * p0[1] + 118 * p0[0]) / 1024);
                int y1 = Clamp255((306 * p1[2] + 599 * p1[1] + 118 * p1[0]) / 1024);
                // Both pixels of a pair share one U and one V, taken from the first pixel alone.
                int u = Clamp255((-176 * p0[2] - 345 * p0[1] + 522 * p0[0]) / 1024 + 128);
                int v = Clamp255((522 * p0[2] - 435 * p0[1] - 86 * p0[0]) / 1024 + 128);
                BYTE *m = out + x * 2;
                if (yuy2) {
                    m[0] = static_cast<BYTE>(y0), m[1] = static_cast<BYTE>(u);
                    m[2] = static_cast<BYTE>(y1), m[3] = static_cast<BYTE>(v);
                } else {
                    // Any other fourCC gets the chroma bytes first: U, Y0, V, Y1.
                    m[0] = static_cast<BYTE>(u), m[1] = static_cast<BYTE>(y0);
                    m[2] = static_cast<BYTE>(v), m[3] = static_cast<BYTE>(y1);
                }
            }
        } else {
            const bool rgb555 = format == kOverlayFormatRgb555;
            for (int x = 0; x < width; ++x) {
                const BYTE *p = in + x * 3;
                // Full red becomes 0x7C00 in 555 and 0xF800 in 565, where green has six bits. A
                // format that is neither YUV nor 555 is written as 565.
                WORD word =
                    rgb555 ? static_cast<WORD>((p[2] >> 3) << 10 | (p[1] >> 3) << 5 | p[0] >> 3)
                           : static_cast<WORD>((p[2] >> 3) << 11 | (p[1] >> 2) << 5 | p[0] >> 3);
                out[x * 2] = static_cast<BYTE>(word);
                out[x * 2 + 1] = static_cast<BYTE>(word >> 8);
            }
        }
    }
}
