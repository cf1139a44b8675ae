// The video window's overlay arithmetic, apart from DirectDraw: the destination key colour,
// the UpdateOverlay flags, the flips of one frame and the copy of a frame into a locked
// surface.
#pragma once
#include <windows.h>
#include <ddraw.h>

namespace overlay {

// A locked surface's memory as DirectDraw describes it.
struct SurfaceView {
    BYTE *bits;
    LONG pitch;
    DWORD width, height;
};

// The destination key for a primary of pixel format pf (palette: the system palette of an
// 8-bit desktop); false when no key can be set (no magenta in the palette).
bool DestKeyColour(const DDPIXELFORMAT &pf, const PALETTEENTRY *palette, UINT entries,
                   DWORD *key);
// The UpdateOverlay flags: bob de-interlacing only over a flip chain with its staging surface.
DWORD UpdateFlags(bool bob, bool flipChain);
// The Flip calls for one frame (flags of each, at most two); their count.
int FlipSequence(DWORD updateFlags, DWORD interlace, DWORD flips[2]);
// Copies a frame (width x height, stride bytes a row) into s; without data, fills every row
// with black: 0x8010 pixels for YUY2, 0x1080 for UYVY.
void CopyFrame(const SurfaceView &s, const BYTE *data, LONG width, LONG height, LONG stride,
               bool yuy2);

}  // namespace overlay
