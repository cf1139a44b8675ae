/*
 * Keeps an image in a DIB section whose pixels are reached both by GDI blits and by direct loops
 * over its memory. The creating methods go through CreateDib, which first discards the old image
 * and mask. Blits select the bitmap into a shared DC and take it out again, because GDI lets a
 * bitmap be in only one DC at a time; a BeginDraw must therefore be ended before the bitmap is
 * blitted. GdiFlush stands between GDI drawing and direct pixel access, since GDI may batch its
 * calls. Transparent drawing needs BuildMask first.
 */
#include "MemoryBitmap.h"
#include <cstring>

HDC CMemoryBitmap::sharedDc[2];
int CMemoryBitmap::instanceCount;

CMemoryBitmap::CMemoryBitmap()
{
    std::memset(&header, 0, sizeof header);
    // The count is tested before it is raised, so just the first living instance makes the DCs.
    if (instanceCount++ == 0) {
        for (HDC &dc : sharedDc) {
            dc = CreateCompatibleDC(nullptr);
            // GDI uses these colours when a monochrome bitmap is blitted to a colour one: 0 bits
            // take the destination DC's text colour, 1 bits its background colour.
            SetTextColor(dc, RGB(255, 255, 255));
            SetBkColor(dc, RGB(0, 0, 0));
        }
    }
}

CMemoryBitmap::~CMemoryBitmap()
{
    Free();
    if (--instanceCount == 0) {
        for (HDC &dc : sharedDc) {
            DeleteDC(dc);
            dc = nullptr;
        }
    }
}

void CMemoryBitmap::Free()
{
    // A bitmap still selected into a DC cannot be deleted, so the drawing DC goes first.
    EndDraw();
    if (bitmap) DeleteObject(bitmap);
    if (maskBitmap) DeleteObject(maskBitmap);
    bitmap = maskBitmap = nullptr;
    bits = maskBits = nullptr;
    // With a depth of 0 the 32-bit pixel methods return at once instead of touching the released
    // memory.
    width = height = bitsPerPixel = 0;
}

bool CMemoryBitmap::CreateDib(HDC dc, int w, int h, int bpp)
{
    // The old image is gone even when creation fails; the object is then empty.
    Free();
    std::memset(&header, 0, sizeof header);
    header.biSize = sizeof header;
    header.biWidth = w;
    header.biHeight = -h;  // rows run top-down
    header.biPlanes = 1;
    header.biBitCount = static_cast<WORD>(bpp);
    header.biCompression = BI_RGB;
    // Only a screen DC obtained here is released below; a DC passed in stays the caller's.
    HDC screen = dc ? dc : GetDC(nullptr);
    bitmap = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO *>(&header), DIB_RGB_COLORS,
                              &bits, nullptr, 0);
    if (!dc) ReleaseDC(nullptr, screen);
    if (!bitmap) {
        bits = nullptr;
        return false;
    }
    width = w;
    height = h;
    bitsPerPixel = bpp;
    return true;
}

bool CMemoryBitmap::CopyFrom(HDC dc, const CMemoryBitmap &other)
{
    // The mask is not copied, and this object's own mask is lost. The other bitmap must be a
    // different object, because its pixels would be freed before the copy.
    if (!CreateDib(dc, other.width, other.height, other.bitsPerPixel)) return false;
    GdiFlush();
    // Equal width and depth give equal strides, so one block copy covers all rows with their
    // padding. A 24-bit row 5 pixels wide has 120 bits, rounded up to 128, which is 16 bytes.
    std::memcpy(bits, other.bits, static_cast<size_t>(Stride()) * static_cast<size_t>(height));
    return true;
}

bool CMemoryBitmap::CreateFromBitmapAt(HDC dc, int w, int h, HBITMAP source, int x, int y)
{
    if (!CreateDib(dc, w, h, 32)) return false;
    Blit(bitmap, source, 0, 0, w, h, x, y, SRCCOPY);
    return true;
}

bool CMemoryBitmap::CreateFromBitmap(HDC dc, HBITMAP source)
{
    // A null source leaves the present image as it was.
    if (!source) return true;
    BITMAP bm;
    if (!GetObjectA(source, sizeof bm, &bm)) return false;
    return CreateFromBitmapAt(dc, bm.bmWidth, bm.bmHeight, source, 0, 0);
}

HDC CMemoryBitmap::BeginDraw(HDC dc)
{
    // One drawing DC exists at a time, so a second BeginDraw invalidates the handle the first one
    // returned.
    EndDraw();
    drawDc = CreateCompatibleDC(dc);
    previousObject = SelectObject(drawDc, bitmap);
    return drawDc;
}

void CMemoryBitmap::EndDraw()
{
    if (drawDc) {
        // Putting the previous object back releases the bitmap for the blits and for deletion.
        SelectObject(drawDc, previousObject);
        DeleteDC(drawDc);
        drawDc = nullptr;
        previousObject = nullptr;
    }
}

// BitBlt from source to dest through the two shared DCs; 0 sizes stand for the source
// bitmap's (this object's) full width and height.
void CMemoryBitmap::Blit(HBITMAP dest, HBITMAP source, int x, int y, int w, int h, int sx, int sy,
                         DWORD rop) const
{
    if (!dest || !source) return;
    HGDIOBJ oldSrc = SelectObject(sharedDc[0], source);
    HGDIOBJ oldDst = SelectObject(sharedDc[1], dest);
    // Zero sizes are replaced by those of the object the method is called on, whichever bitmap is
    // the destination.
    BitBlt(sharedDc[1], x, y, w ? w : width, h ? h : height, sharedDc[0], sx, sy, rop);
    SelectObject(sharedDc[1], oldDst);
    SelectObject(sharedDc[0], oldSrc);
    GdiFlush();
}

void CMemoryBitmap::DrawFrom(HDC source, int x, int y, int w, int h, int sx, int sy)
{
    if (!bitmap) return;
    HGDIOBJ old = SelectObject(sharedDc[1], bitmap);
    // Here 0 stands for the size of this bitmap, the destination, as the source is a bare DC.
    BitBlt(sharedDc[1], x, y, w ? w : width, h ? h : height, source, sx, sy, SRCCOPY);
    SelectObject(sharedDc[1], old);
    GdiFlush();
}

void CMemoryBitmap::CopyRectFrom(const CMemoryBitmap &source, int x, int y, int w, int h, int sx,
                                 int sy)
{
    // Called on the source object so that zero sizes mean the source's width and height.
    source.Blit(bitmap, source.bitmap, x, y, w, h, sx, sy, SRCCOPY);
}

void CMemoryBitmap::BlitTo(HDC dc, int x, int y, int w, int h, int sx, int sy) const
{
    if (!bitmap) return;
    HGDIOBJ old = SelectObject(sharedDc[0], bitmap);
    BitBlt(dc, x, y, w ? w : width, h ? h : height, sharedDc[0], sx, sy, SRCCOPY);
    SelectObject(sharedDc[0], old);
}

void CMemoryBitmap::BlitToBitmap(CMemoryBitmap &dest, int x, int y, int w, int h, int sx,
                                 int sy) const
{
    Blit(dest.bitmap, bitmap, x, y, w, h, sx, sy, SRCCOPY);
}

void CMemoryBitmap::BlitTransparent(CMemoryBitmap &dest, int x, int y, int w, int h, int sx,
                                    int sy) const
{
    if (!maskBitmap) return;
    // The order matters. Where the mask is white, AND keeps the destination and OR adds the
    // image's 0, so 0x123456 stays 0x123456. Where it is black, AND clears the destination to 0
    // and OR puts in the image pixel.
    Blit(dest.bitmap, maskBitmap, x, y, w, h, sx, sy, SRCAND);
    Blit(dest.bitmap, bitmap, x, y, w, h, sx, sy, SRCPAINT);
}

void CMemoryBitmap::StretchTo(HDC dc, int x, int y, int w, int h, int sx, int sy, int sw,
                              int sh) const
{
    if (!bitmap) return;
    HGDIOBJ old = SelectObject(sharedDc[0], bitmap);
    // Sizes go to GDI as given; 0 does not stand for the full size here.
    StretchBlt(dc, x, y, w, h, sharedDc[0], sx, sy, sw, sh, SRCCOPY);
    SelectObject(sharedDc[0], old);
}

DWORD CMemoryBitmap::Pixel(int x, int y) const
{
    if (bitsPerPixel != 32 || x < 0 || y < 0 || x >= width || y >= height) return 0;
    GdiFlush();
    // 32-bit rows have no padding, so the width serves as the row step.
    return static_cast<const DWORD *>(bits)[y * width + x];
}

void CMemoryBitmap::CopyKeyed(CMemoryBitmap &dest, int dx, int dy, int w, int rows, int sx, int sy,
                              COLORREF key) const
{
    if (bitsPerPixel != 32 || dest.bitsPerPixel != 32) return;
    GdiFlush();
    // Pixels hold red and blue the other way round: RGB(255, 0, 0) is 0x0000FF as a COLORREF and
    // 0xFF0000 as a pixel.
    DWORD k = ColourToPixel(key);
    const DWORD *src = static_cast<const DWORD *>(bits);
    DWORD *dst = static_cast<DWORD *>(dest.bits);
    for (int r = 0; r < rows; ++r) {
        int syy = sy + r, dyy = dy + r;
        // Clipping skips rows without shifting the rest: with sy = -2 the first two rows are
        // dropped and source row 0 lands on dy + 2.
        if (syy < 0 || syy >= height || dyy < 0 || dyy >= dest.height) continue;
        for (int c = 0; c < w; ++c) {
            int sxx = sx + c, dxx = dx + c;
            if (sxx < 0 || sxx >= width || dxx < 0 || dxx >= dest.width) continue;
            DWORD p = src[syy * width + sxx] & 0xFFFFFF;
            if (p != k) dst[dyy * dest.width + dxx] = p;
        }
    }
}

bool CMemoryBitmap::BuildMask(COLORREF key)
{
    // The image itself is changed, so a later call with the same key other than black no longer
    // finds the pixels cleared by this one.
    if (bitsPerPixel != 32 || !bitmap) return false;
    if (maskBitmap) DeleteObject(maskBitmap);
    maskBits = nullptr;
    // Using the image's own header gives the mask the same size, depth and row order, so one index
    // serves both below.
    maskBitmap = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO *>(&header), DIB_RGB_COLORS,
                                  &maskBits, nullptr, 0);
    if (!maskBitmap) return false;
    GdiFlush();
    DWORD k = ColourToPixel(key);
    DWORD *image = static_cast<DWORD *>(bits);
    DWORD *mask = static_cast<DWORD *>(maskBits);
    for (int i = 0; i < width * height; ++i) {
        if ((image[i] & 0xFFFFFF) == k) {
            // Key pixels must be 0 for the SRCPAINT step to leave the destination alone. Black
            // pixels that are not the key get a black mask and are still drawn.
            image[i] = 0;
            mask[i] = 0xFFFFFF;
        } else {
            mask[i] = 0;
        }
    }
    return true;
}

void CMemoryBitmap::ReplaceColour(COLORREF from, COLORREF to)
{
    if (bitsPerPixel != 32) return;
    GdiFlush();
    // The converted colour has a zero top byte, so replaced pixels lose whatever theirs held.
    DWORD f = ColourToPixel(from), t = ColourToPixel(to);
    DWORD *image = static_cast<DWORD *>(bits);
    for (int i = 0; i < width * height; ++i)
        if ((image[i] & 0xFFFFFF) == f) image[i] = t;
}
