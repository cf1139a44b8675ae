// Which panel controls are enabled, switched on and shown for an application mode and
// substate: a pure table, applied to the windows by the viewer.
#pragma once

#include <map>
#include <string>

namespace skin {

// Control states: E enabled, D disabled, with "on" (the switched-on look); Off only switches
// the look off and leaves the enabled state as it is.
enum ButtonFlags { kOff = 0, kE = 1, kD = 2, kEOn = 5, kDOn = 6 };

struct PanelStateInputs {
    bool recordCapable = true;      // device capability bit value 1
    bool directShowPlugin = false;  // the current plug-in is the DirectShow table
    bool aviOrHardwareEncoder = false;
    bool aviHardwareCodecs = false;  // or the hardware encoder flag
    bool timeShiftBuffering = false;
    bool canStill = true;  // the panel plug-in answers the still command
    bool tunerButtonsShown = true;
    bool tunerInput = false;  // VideoInput 2
    bool tunerPreset = false;
    bool presetUsed[10] = {};  // a channel entry has this preset number
    bool recordingOrHeld = false;
    bool hasCdromDrive = true;
    bool lumioUsable = false;
    bool fastMotion = false;
};

struct PanelState {
    std::map<int, int> flags;   // control id -> ButtonFlags
    std::map<int, bool> shown;  // control id -> shown
    char group = 'M';
    int statusFrame = 0;
    int positionSlider = -1;  // -1 unchanged, 0 disabled, 1 enabled
    bool blinkPlayTime = false;
    bool powerWindowEnabled = true;
    bool pauseSecondPictures = false;
    std::string captureInfo;
    bool captureInfoSet = false;
};

PanelState PanelStateFor(int mode, int substate, const PanelStateInputs &in);

// The info field's label of a tuner channel entry (display channel, name): cable "Ch C13 NEWS"
// or "Ch C13", terrestrial "Ch 4 NEWS" or "TV Ch 4"; noPrefix (the info area of type 1) leaves
// "Ch "/"Ch"/"TV Ch" out.
std::string ChannelLabelText(bool cable, int displayChannel, const std::string &name,
                             bool noPrefix);

}  // namespace skin
