/*
 * Does the sums behind the disk test and the overlay test, in free functions that keep no state
 * between calls. The disk side picks a block size, an unused file name, the free space and the
 * percentage to show. On the overlay side BarColour and BarLeft describe a picture, ConvertRow
 * packs its rows into the overlay's pixel format and PlaceOverlay cuts the rectangles to the
 * screen. Only TestFileName looks outside its arguments, at the disk.
 */
#include "QuimbelCore.h"
#include <algorithm>
#include <cstdio>

namespace quimbel {

DWORD TestBlockSize(DWORD clusterBytes)
{
    // Also guards the division below. Clusters of 4096 bytes give 24 x 4096 = 98304, those of
    // 65536 give one cluster, and 131072 is returned as it is.
    if (clusterBytes == 0) return 0;
    if (clusterBytes >= kBlockLimit) return clusterBytes;
    return clusterBytes * (kBlockLimit / clusterBytes);
}

// The root must end in a backslash, as the name is simply appended. The name is not reserved: the
// file exists only once the caller creates it.
std::string TestFileName(const std::string &root)
{
    for (int n = 0; n < 100; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "KOV%02d.dat", n);
        std::string path = root + name;
        if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) return path;
    }
    return std::string();
}

ULONGLONG FreeBytes(DWORD freeClusters, DWORD sectorsPerCluster, DWORD bytesPerSector)
{
    // The cast comes first so that both products are 64-bit: 2,000,000 clusters of 8 x 512 bytes
    // are 8,192,000,000, too many for a DWORD.
    return static_cast<ULONGLONG>(freeClusters) * sectorsPerCluster * bytesPerSector;
}

std::string ProgressText(int position, int low, int high)
{
    // The product is an int, so position - low may be at most 21,474,836. An empty or reversed
    // range shows 0%.
    int percent = high > low ? (position - low) * 100 / (high - low) : 0;
    if (percent != 100) percent %= 100;
    char text[16];
    std::snprintf(text, sizeof text, "%d%c", percent, '%');
    return text;
}

namespace {
uint8_t Clamp(int v)
{
    return static_cast<uint8_t>(std::min(255, std::max(0, v)));
}
}  // namespace

void ConvertRow(PixelFormat format, const uint8_t *bgr, int width, uint8_t *out)
{
    switch (format) {
    case PixelFormat::YUY2:
    case PixelFormat::UYVY:
        // Two pixels share one u and v, both taken from the left pixel. With an odd width the last
        // pixel is not written.
        for (int x = 0; x + 1 < width; x += 2) {
            const uint8_t *p0 = bgr + 3 * x, *p1 = p0 + 3;
            int b0 = p0[0], g0 = p0[1], r0 = p0[2], b1 = p1[0], g1 = p1[1], r1 = p1[2];
            // Weights are in 1/1024. White gives y = 254 and u = v = 128; pure blue gives u = 128
            // + 129 = 257, which Clamp cuts to 255.
            uint8_t y0 = Clamp((306 * r0 + 599 * g0 + 118 * b0) >> 10);
            uint8_t y1 = Clamp((306 * r1 + 599 * g1 + 118 * b1) >> 10);
            uint8_t u = Clamp(128 + (522 * b0 - 345 * g0 - 176 * r0) / 1024);
            uint8_t v = Clamp(128 + (522 * r0 - 435 * g0 - 86 * b0) / 1024);
            uint8_t *o = out + 2 * x;
            if (format == PixelFormat::YUY2) {
                o[0] = y0, o[1] = u, o[2] = y1, o[3] = v;
            } else {
                o[0] = u, o[1] = y0, o[2] = v, o[3] = y1;
            }
        }
        break;
    case PixelFormat::RGB565:
    case PixelFormat::RGB555:
        for (int x = 0; x < width; ++x) {
            const uint8_t *p = bgr + 3 * x;
            uint16_t pixel =
                format == PixelFormat::RGB565
                    ? static_cast<uint16_t>((p[2] >> 3) << 11 | (p[1] >> 2) << 5 | (p[0] >> 3))
                    : static_cast<uint16_t>((p[2] >> 3) << 10 | (p[1] >> 3) << 5 | (p[0] >> 3));
            // Low byte first: pure red is F800 in RGB565, stored as 00 F8.
            out[2 * x] = static_cast<uint8_t>(pixel & 0xFF);
            out[2 * x + 1] = static_cast<uint8_t>(pixel >> 8);
        }
        break;
    }
}

bool PlaceOverlay(int sourceWidth, int sourceHeight, const RECT &destination, int screenWidth,
                  int screenHeight, RECT *sourceOut, RECT *destinationOut)
{
    RECT d = destination, s{0, 0, sourceWidth, sourceHeight};
    if (d.bottom <= 0 || d.top >= screenHeight || d.right <= 0 || d.left >= screenWidth)
        return false;
    // Taken from the uncut rectangle, so each cut below uses the same scale; at least 1, to avoid
    // dividing by zero.
    const LONG dw = std::max<LONG>(1, destination.right - destination.left);
    const LONG dh = std::max<LONG>(1, destination.bottom - destination.top);
    if (d.top < 0) {
        // The part cut off is scaled to source lines: 120 lines above the screen, of 480 showing a
        // source of 240, skip 60 source lines.
        s.top += static_cast<LONG>(static_cast<LONGLONG>(-d.top) * sourceHeight / dh);
        d.top = 0;
    }
    if (d.bottom > screenHeight) {
        s.bottom -= static_cast<LONG>(static_cast<LONGLONG>(d.bottom - screenHeight) * sourceHeight / dh);
        d.bottom = screenHeight;
    }
    if (d.left < 0) {
        s.left += static_cast<LONG>(static_cast<LONGLONG>(-d.left) * sourceWidth / dw);
        d.left = 0;
    }
    if (d.right > screenWidth) {
        s.right -= static_cast<LONG>(static_cast<LONGLONG>(d.right - screenWidth) * sourceWidth / dw);
        d.right = screenWidth;
    }
    // An emptied source keeps one pixel.
    if (s.right <= s.left) s.right = s.left + 1;
    if (s.bottom <= s.top) s.bottom = s.top + 1;
    *sourceOut = s;
    *destinationOut = d;
    return true;
}

COLORREF BarColour(int index)
{
    static const COLORREF colours[8] = {RGB(255, 255, 255), RGB(255, 255, 0), RGB(0, 255, 255),
                                        RGB(0, 255, 0),     RGB(255, 0, 255), RGB(255, 0, 0),
                                        RGB(0, 0, 255),     RGB(0, 0, 0)};
    // The second modulo keeps a negative index in range: -1 gives 7, black.
    return colours[((index % 8) + 8) % 8];
}

int BarLeft(int index, int width)
{
    if (index <= 0) return 0;
    // For width 100 bars are 12 wide and the first 16, so bar 1 starts at 16 and index 8 gives
    // 100, the right edge.
    return width % 8 + index * (width / 8);
}

}  // namespace quimbel
