// Whether the display can show a DirectDraw overlay: creates a small overlay surface in a YUV
// (else 16-bit RGB) format and sets the primary surface's overlay colour key.
#pragma once
#include <windows.h>
#include <cstdint>

bool DisplayOverlayProbe();

// The overlay key colour (magenta) packed for a surface of this depth and masks; 8-bit surfaces
// use a palette index instead and return false here.
bool MagentaKeyFor(int bitCount, uint32_t redMask, uint32_t greenMask, uint32_t blueMask,
                   uint32_t *key);
