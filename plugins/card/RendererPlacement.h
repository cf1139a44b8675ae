// Where a player's renderer window goes inside the video window when the host clips the picture:
// the clipped margins fall outside the client area.
#pragma once
#include <windows.h>

// Clip amounts in thousandths of the picture, each held to 0..999 (1000 would mean no picture and
// a division by zero).
void ClampClip(const RECT &clip, int out[4]);
// The renderer's rectangle for a client size and clip (left, top, right, bottom thousandths).
RECT PlaceRenderer(int width, int height, const int clip[4]);
