// The environment checker's arithmetic: disk test blocks and file names, progress text, the
// overlay test's pixel conversions and overlay placement.
#pragma once
#include <windows.h>
#include <cstdint>
#include <string>

namespace quimbel {

const DWORD kTestBytes = 0x1400000;      // 20 MiB
const DWORD kLongTestBytes = 0x6400000;  // 100 MiB
const DWORD kBlockLimit = 0x18000;       // 96 KiB

// The write and read block: the cluster, or below 96 KiB the most whole clusters that fit in it.
DWORD TestBlockSize(DWORD clusterBytes);
// "<root>KOV%02d.dat" with the first number from 00 to 99 whose file does not exist; empty when
// every name is taken (a file of the user is never overwritten).
std::string TestFileName(const std::string &root);
// Free bytes of a drive from its cluster counts, in 64 bits.
ULONGLONG FreeBytes(DWORD freeClusters, DWORD sectorsPerCluster, DWORD bytesPerSector);
// The progress text: (position - low) x 100 / (high - low) as "%d%%" (100 kept, others modulo
// 100).
std::string ProgressText(int position, int low, int high);

// Overlay pixel formats of the test.
enum class PixelFormat { YUY2, UYVY, RGB565, RGB555 };
// Converts one row of 24-bit pixels (B, G, R bytes as in a DIB) of width pixels into out (2
// bytes per pixel).
void ConvertRow(PixelFormat format, const uint8_t *bgr, int width, uint8_t *out);

// The overlay's source and destination once the destination is cut to the screen; false when
// the destination lies wholly outside it (nothing to update).
bool PlaceOverlay(int sourceWidth, int sourceHeight, const RECT &destination, int screenWidth,
                  int screenHeight, RECT *sourceOut, RECT *destinationOut);

// The colour bars of one frame: bar i (0 to 7, left to right) shows colour (phase + i) mod 8.
COLORREF BarColour(int index);
// Left edge of bar i in a picture of width pixels: each bar width / 8 wide, the first taking
// width mod 8 as well.
int BarLeft(int index, int width);

}  // namespace quimbel
