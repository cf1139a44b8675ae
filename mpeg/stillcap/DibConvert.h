// The still picture of a video frame as a 24-bit bottom-up DIB: a BITMAPINFOHEADER and the
// pixel rows, from packed YUV 4:2:2 (YUY2, UYVY), RGB24, RGB565 or RGB555.
#pragma once
#include <windows.h>

enum class StillSource { kYuy2, kUyvy, kRgb24, kRgb565, kRgb555 };

// Bytes of the DIB (header and rows) for the connection header, or 0 when its size is unusable
// (width or height 0, or a picture beyond 2 GB).
DWORD StillImageSize(const BITMAPINFOHEADER& src);

// Writes the DIB for the frame in data (length bytes) into dib (capacity StillImageSize bytes).
// Rows the sample does not hold in full are left black; nothing outside either buffer is read
// or written. A negative height (a top-down source) gives the same upright picture.
void ConvertStill(const BITMAPINFOHEADER& src, StillSource kind, const BYTE* data, DWORD length, BYTE* dib);

// One YUV pixel pair to B, G, R, B, G, R (the video renderer's conversion).
void YuvPairToBgr(int y0, int y1, int u, int v, BYTE* out);
