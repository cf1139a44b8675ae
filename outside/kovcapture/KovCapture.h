// The capture device stand-ins: "KOV Capture", a video capture source whose picture is colour
// bars with the frame counter, input and channel drawn in large digits, and "KOV Audio(HALYARD
// ONLY)", the card's audio capture source, whose tone follows the same input and channel.
#pragma once
#include <windows.h>

// {6A1C5E10-2B7D-4C3A-9E21-7F5D0B3A4C01}
extern const CLSID CLSID_KovCaptureSource;
// {6A1C5E11-2B7D-4C3A-9E21-7F5D0B3A4C01}
extern const CLSID CLSID_KovAudioSource;

// Draws the test picture into a bottom-up RGB24 frame (rows padded to 4 bytes).
void DrawTestPicture(unsigned char *bits, int width, int height, long frame, int input,
                     int channel);

// The card's analog front end, shared by its video and audio sources in one process: the
// selected input (0 composite, 1 S-video, 2 tuner) and the tuned channel.
enum { kKovInputComposite = 0, kKovInputSVideo = 1, kKovInputTuner = 2 };
int KovInput();
int KovChannel();
void KovSetInput(int input);
void KovSetChannel(int channel);
// The tone of an input: 1000 Hz on composite, 1500 Hz on S-video, 3000 Hz + 12 Hz per channel on
// the tuner; the left channel carries it at full level, the right at half.
double KovToneHz(int input, int channel);
