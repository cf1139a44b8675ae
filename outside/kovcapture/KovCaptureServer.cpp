// KovCapture's class table: the video and the audio capture source.
#include "ComServer.h"
#include "KovAudioSource.h"
#include "KovCapture.h"
#include "KovCaptureSource.h"

// Defines the ids that KovCapture.h declares; the two differ only in the last digit of the first
// field.
const CLSID CLSID_KovCaptureSource = {
    0x6A1C5E10, 0x2B7D, 0x4C3A, {0x9E, 0x21, 0x7F, 0x5D, 0x0B, 0x3A, 0x4C, 0x01}};
const CLSID CLSID_KovAudioSource = {
    0x6A1C5E11, 0x2B7D, 0x4C3A, {0x9E, 0x21, 0x7F, 0x5D, 0x0B, 0x3A, 0x4C, 0x01}};

// Each row ties a filter name and class id to the function that creates it.
const ClassTemplate g_classTemplates[] = {
    {L"KOV Capture", &CLSID_KovCaptureSource, CKovCaptureSource::Create},
    {L"KOV Audio(HALYARD ONLY)", &CLSID_KovAudioSource, CKovAudioSource::Create},
};
// Keep equal to the number of rows above.
const int g_classTemplateCount = 2;
