// KovCapture's category entries: the video source in the video input device category, the
// audio source in the audio input device category.
#include "CategoryServer.h"
#include "KovCapture.h"
#include <uuids.h>

const CategoryEntry g_categoryEntries[] = {
    {&CLSID_VideoInputDeviceCategory, &CLSID_KovCaptureSource, "KOV Capture"},
    {&CLSID_AudioInputDeviceCategory, &CLSID_KovAudioSource, "KOV Audio(HALYARD ONLY)"},
};
const int g_categoryEntryCount = 2;
