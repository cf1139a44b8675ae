// An off-screen DIB section (rows top-down) with an optional transparency mask. 32-bit pixels
// hold 0x00RRGGBB; COLORREF arguments (0x00BBGGRR) are converted before comparing.
// A width or height of 0 in a blit means the whole bitmap's width or height.
#pragma once
#include <windows.h>

class CMemoryBitmap {
public:
    CMemoryBitmap();
    virtual ~CMemoryBitmap();
    CMemoryBitmap(const CMemoryBitmap &) = delete;
    CMemoryBitmap &operator=(const CMemoryBitmap &) = delete;

    // Deletes the drawing DC, the bitmap and the mask.
    void Free();
    // A DIB section of that size and depth on dc (the screen when null).
    bool CreateDib(HDC dc, int width, int height, int bitsPerPixel);
    // A copy of other's size, depth and pixels.
    bool CopyFrom(HDC dc, const CMemoryBitmap &other);
    // A 32-bit DIB of width x height filled from source starting at x, y.
    bool CreateFromBitmapAt(HDC dc, int width, int height, HBITMAP source, int x, int y);
    // A 32-bit DIB of source's size filled from it; true at once for a null source.
    bool CreateFromBitmap(HDC dc, HBITMAP source);

    // A DC compatible with dc with the bitmap selected, until EndDraw.
    HDC BeginDraw(HDC dc);
    void EndDraw();

    void DrawFrom(HDC source, int x, int y, int width, int height, int sx, int sy);
    void CopyRectFrom(const CMemoryBitmap &source, int x, int y, int width, int height, int sx,
                      int sy);
    void BlitTo(HDC dc, int x, int y, int width, int height, int sx, int sy) const;
    void BlitToBitmap(CMemoryBitmap &dest, int x, int y, int width, int height, int sx,
                      int sy) const;
    // Mask with SRCAND, then the image with SRCPAINT; nothing without a mask.
    void BlitTransparent(CMemoryBitmap &dest, int x, int y, int width, int height, int sx,
                         int sy) const;
    void StretchTo(HDC dc, int x, int y, int width, int height, int sx, int sy, int sw,
                   int sh) const;
    // 32-bit to 32-bit only: copies the block pixel by pixel, skipping pixels equal to key
    // (low 24 bits), writing the others with the top byte cleared. Clipped to both bitmaps.
    void CopyKeyed(CMemoryBitmap &dest, int dx, int dy, int width, int rows, int sx, int sy,
                   COLORREF key) const;
    // 32-bit only: a mask that is white where the image is key (the image pixel becoming 0)
    // and black elsewhere.
    bool BuildMask(COLORREF key);
    // Every pixel whose low 24 bits equal from becomes to (32-bit only).
    void ReplaceColour(COLORREF from, COLORREF to);

    int Width() const { return width; }
    int Height() const { return height; }
    int BitsPerPixel() const { return bitsPerPixel; }
    HBITMAP Bitmap() const { return bitmap; }
    HBITMAP MaskBitmap() const { return maskBitmap; }
    void *Bits() const { return bits; }
    // Pixel of a 32-bit bitmap as 0x00RRGGBB (0 outside).
    DWORD Pixel(int x, int y) const;
    int Stride() const { return ((width * bitsPerPixel + 31) / 32) * 4; }

private:
    void Blit(HBITMAP dest, HBITMAP source, int x, int y, int width, int height, int sx, int sy,
              DWORD rop) const;

    HDC drawDc = nullptr;
    HGDIOBJ previousObject = nullptr;
    BITMAPINFOHEADER header;
    HBITMAP bitmap = nullptr;
    HBITMAP maskBitmap = nullptr;
    void *bits = nullptr;
    void *maskBits = nullptr;
    int width = 0, height = 0, bitsPerPixel = 0;

    // Two screen-compatible memory DCs shared by all instances (text white, background
    // black), made by the first instance and deleted with the last.
    static HDC sharedDc[2];
    static int instanceCount;
};

// 0x00BBGGRR to the 0x00RRGGBB of 32-bit DIB pixels.
inline DWORD ColourToPixel(COLORREF c)
{
    return (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
}
