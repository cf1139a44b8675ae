/*
 * Writes a packed DIB as a BMP file by putting a BITMAPFILEHEADER before the unchanged DIB bytes.
 * The pixel offset is worked out before the file is created, so a malformed DIB leaves an existing
 * file untouched.
 */
#include "BmpFile.h"

DWORD PackedDibPixelOffset(const BITMAPINFOHEADER *h, DWORD byteCount)
{
    if (byteCount < sizeof(BITMAPINFOHEADER) || h->biSize < sizeof(BITMAPINFOHEADER) ||
        h->biSize > byteCount)
        return 0;
    DWORD offset = h->biSize;
    // The three colour masks follow a plain 40-byte header; larger headers hold them inside.
    if (h->biCompression == BI_BITFIELDS && h->biSize == sizeof(BITMAPINFOHEADER))
        offset += 3 * sizeof(DWORD);
    DWORD colours = h->biClrUsed;
    // No count given: a palette picture carries its full table.
    if (colours == 0 && h->biBitCount >= 1 && h->biBitCount <= 8) colours = 1u << h->biBitCount;
    // Keeps the multiplication below from overflowing: at most 65536 * 4 = 262144 bytes.
    if (colours > 1u << 16) return 0;
    // An 8-bit picture with a 40-byte header and biClrUsed 0 gets 256 entries: 40 + 256 * 4 =
    // 1064.
    offset += colours * sizeof(RGBQUAD);
    return offset <= byteCount ? offset : 0;
}

bool WriteBmpFile(const char *fileName, const void *packedDib, DWORD byteCount)
{
    const BITMAPINFOHEADER *header = static_cast<const BITMAPINFOHEADER *>(packedDib);
    DWORD pixelOffset = PackedDibPixelOffset(header, byteCount);
    if (pixelOffset == 0) return false;
    HANDLE file = CreateFileA(fileName, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    BITMAPFILEHEADER fh{};
    fh.bfType = 0x4D42;  // "BM"
    fh.bfSize = byteCount + sizeof fh;
    fh.bfOffBits = sizeof fh + pixelOffset;
    DWORD written = 0;
    bool ok = WriteFile(file, &fh, sizeof fh, &written, nullptr) && written == sizeof fh;
    const BYTE *p = static_cast<const BYTE *>(packedDib);
    for (DWORD done = 0; ok && done < byteCount;) {
        // 40000 bytes go out as 16384, 16384 and 7232; a failed or short write ends the loop.
        DWORD piece = byteCount - done < 16384 ? byteCount - done : 16384;
        ok = WriteFile(file, p + done, piece, &written, nullptr) && written == piece;
        done += piece;
    }
    CloseHandle(file);
    return ok;
}
