// Still pictures: a packed DIB written as a BMP file.
#pragma once
#include <windows.h>

// Byte offset of the pixels in a packed DIB (header, colour masks, colour table); 0 when the
// header is not a BITMAPINFOHEADER or does not fit in byteCount.
DWORD PackedDibPixelOffset(const BITMAPINFOHEADER *header, DWORD byteCount);
// Writes a packed DIB (BITMAPINFOHEADER, colour table, pixels) of byteCount bytes as a BMP
// file. True when every write succeeded; false, with no file written, for a malformed DIB.
bool WriteBmpFile(const char *fileName, const void *packedDib, DWORD byteCount);
