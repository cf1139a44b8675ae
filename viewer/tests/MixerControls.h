// A mixer line's control read through winmm, for the tests that check what the viewer set.
#pragma once
#include <windows.h>
#include <mmsystem.h>

namespace viewertest {

// The value of the control of type controlType on line lineId of mixer m (its first channel)
// and the control's upper bound; false when the line has no such control or it cannot be read.
inline bool ReadMixerControl(HMIXER m, DWORD lineId, DWORD controlType, DWORD *value,
                             DWORD *maximum = nullptr)
{
    MIXERCONTROLA control{};
    MIXERLINECONTROLSA controls{};
    controls.cbStruct = sizeof controls;
    controls.dwLineID = lineId;
    controls.dwControlType = controlType;
    controls.cControls = 1;
    controls.cbmxctrl = sizeof control;
    controls.pamxctrl = &control;
    if (mixerGetLineControlsA(reinterpret_cast<HMIXEROBJ>(m), &controls,
                              MIXER_GETLINECONTROLSF_ONEBYTYPE | MIXER_OBJECTF_HMIXER) !=
        MMSYSERR_NOERROR)
        return false;
    // One 32-bit value a channel, whether unsigned (volume) or boolean (mute).
    MIXERCONTROLDETAILS_UNSIGNED v{};
    MIXERCONTROLDETAILS details{};
    details.cbStruct = sizeof details;
    details.dwControlID = control.dwControlID;
    details.cChannels = 1;
    details.cbDetails = sizeof v;
    details.paDetails = &v;
    if (mixerGetControlDetailsA(reinterpret_cast<HMIXEROBJ>(m), &details,
                                MIXER_GETCONTROLDETAILSF_VALUE | MIXER_OBJECTF_HMIXER) !=
        MMSYSERR_NOERROR)
        return false;
    *value = v.dwValue;
    if (maximum) *maximum = control.Bounds.dwMaximum;
    return true;
}

}  // namespace viewertest
