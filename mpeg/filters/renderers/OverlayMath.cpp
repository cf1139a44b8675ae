/*
 * Works out what a DirectDraw overlay needs: the magenta destination key for a pixel format, the
 * flags for showing and flipping, and the copy of a packed frame into a surface. The functions
 * keep no state; FlipSequence tests the bob flags that UpdateFlags sets.
 */
#include "OverlayMath.h"

#include <strmif.h>
#include <dvdmedia.h>
#include <string.h>

namespace overlay {

bool DestKeyColour(const DDPIXELFORMAT &pf, const PALETTEENTRY *palette, UINT entries, DWORD *key)
{
    *key = 0;
    switch (pf.dwRGBBitCount) {
    case 8:
        // On a palette the key is an index, so without an exact magenta entry there is none to
        // give.
        for (UINT i = 0; i < entries; ++i)
            if (palette[i].peRed == 255 && palette[i].peGreen == 0 && palette[i].peBlue == 255) {
                *key = i;
                return true;
            }
        return false;
    case 15:
    case 16:
        if (pf.dwRBitMask == 0x7C00 && pf.dwGBitMask == 0x03E0 && pf.dwBBitMask == 0x001F)
            *key = 0x7C1F;
        else if (pf.dwRBitMask == 0xF800 && pf.dwGBitMask == 0x07E0 && pf.dwBBitMask == 0x001F)
            *key = 0xF81F;
        return true;
    case 24:
    case 32: *key = 0xFF00FF; return true;
    }
    return true;
}

DWORD UpdateFlags(bool bob, bool flipChain)
{
    DWORD flags = DDOVER_SHOW | DDOVER_KEYDEST;
    if (bob && flipChain) flags |= DDOVER_BOB | DDOVER_INTERLEAVED;
    return flags;
}

int FlipSequence(DWORD updateFlags, DWORD interlace, DWORD flips[2])
{
    const DWORD bob = DDOVER_BOB | DDOVER_INTERLEAVED;
    // Two flips, one per field, need both bob flags and an interlaced frame; otherwise one plain
    // flip shows it whole.
    if ((updateFlags & bob) != bob || !(interlace & AMINTERLACE_IsInterlaced)) {
        flips[0] = DDFLIP_WAIT;
        return 1;
    }
    bool evenFirst = (interlace & AMINTERLACE_Field1First) != 0;
    flips[0] = DDFLIP_WAIT | (evenFirst ? DDFLIP_EVEN : DDFLIP_ODD);
    flips[1] = DDFLIP_WAIT | (evenFirst ? DDFLIP_ODD : DDFLIP_EVEN);
    return 2;
}

void CopyFrame(const SurfaceView &s, const BYTE *data, LONG width, LONG height, LONG stride,
               bool yuy2)
{
    if (data) {
        if (DWORD(width) == s.width && DWORD(height) == s.height && stride == s.pitch) {
            memcpy(s.bits, data, size_t(height) * size_t(stride));
            return;
        }
        LONG rows = height < LONG(s.height) ? height : LONG(s.height);
        // The shorter row length bounds the copy, so neither side is overrun: stride 1408 into
        // pitch 1536 copies 1408 bytes a row.
        LONG bytes = stride < s.pitch ? stride : s.pitch;
        for (LONG y = 0; y < rows; ++y) memcpy(s.bits + y * s.pitch, data + y * stride, size_t(bytes));
        return;
    }
    // Stored low byte first, 0x8010 is luma 16 then chroma 128, the order of YUY2; UYVY has the
    // chroma first.
    WORD black = yuy2 ? 0x8010 : 0x1080;
    for (DWORD y = 0; y < s.height; ++y) {
        WORD *row = reinterpret_cast<WORD *>(s.bits + y * s.pitch);
        for (DWORD x = 0; x < s.width && LONG(x * 2 + 2) <= s.pitch; ++x) row[x] = black;
    }
}

}  // namespace overlay
