// Placing the plug-in's overlay inside the video window: the picture rectangle less the window's
// margins, centred at the picture's ratio, widened by the overscan margins in live view.
#pragma once
#include <windows.h>

// Overscan margins of the live picture in tenths of a percent (left, top, right, bottom).
struct OverscanMargins {
    int left = 0, top = 0, right = 0, bottom = 0;
};
extern OverscanMargins LiveOverscan;
// The picture's ratio: 4:3 or 16:9 by the aspect setting ("VideoAspectRatio" 43 or 169), else
// the source size (640 x 480 until the plug-in reports another).
void GetPictureRatio(int *width, int *height);

// The overlay rectangle for a client rectangle of the video window.
RECT ComputeOverlayRect(const RECT &client);
// Creates (create) or moves the panel plug-in's overlay for a client rectangle of the video
// window; false when the plug-in cannot overlay or the mode shows no picture.
bool UpdateOverlayPlacement(const RECT &client, bool create);
// Redraws the video window's picture child at once: its first child, or that child's first
// child when the first is the plug-in's own window (not "CBaseWndClass") holding one.
void RedrawVideoChild();
