// The capture device stand-in: "KOV Capture", a video capture source whose picture is colour
// bars with the frame counter, input and channel drawn in large digits.
#pragma once
#include <windows.h>

// {6A1C5E10-2B7D-4C3A-9E21-7F5D0B3A4C01}
extern const CLSID CLSID_KovCaptureSource;

// Draws the test picture into a bottom-up RGB24 frame (rows padded to 4 bytes).
void DrawTestPicture(unsigned char *bits, int width, int height, long frame, int input,
                     int channel);
