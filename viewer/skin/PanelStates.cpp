/*
 * Turns an application mode and substate into a PanelState of button flags, visibility, slider and
 * status settings, without touching a window. PanelStateFor writes a few defaults, then one branch
 * per mode fills the maps, with two helpers for the navigation and tuner buttons. The maps keep
 * the last value written for an id, so the order of assignments decides the result, and a control
 * that a path does not write has no entry. ChannelLabelText stands apart and builds the label of a
 * tuner channel.
 */
#include "PanelStates.h"

#include <cstdio>

namespace skin {

namespace {

// Control ids, used as keys of both maps in PanelState. The digit buttons are addressed as kDigit0
// + i, so 41000 to 41009 must stay consecutive.
enum Id {
    kRecord = 40020,
    kTimeShift = 40030,
    kPlay = 40022,
    kStop = 40021,
    kPause = 40023,
    kOption = 40033,
    kMenu = 40112,
    kModeChange = 40157,
    kStill = 40028,
    kSound = 40039,
    kUp = 40031,
    kDown = 40032,
    kClear = 40056,
    kDigit0 = 41000,
    kLeft = 40019,
    kRight = 40018,
    kRemain = 1020,
    kPower = 40001,
    kRew = 40025,
    kFf = 40024,
    kStep = 1289,
    kBack = 1288,
    kPrev1 = 1014,
    kNext1 = 1015,
    kPrev2 = 40130,
    kNext2 = 40131
};

// kPrev1 and kNext1 stay hidden whatever `shown` says; firstOff disables just these two while the
// other six follow `enabled`.
void ShowNavigationButtons(PanelState &s, bool firstOff, bool shown, bool enabled)
{
    for (int id : {kRew, kFf, kStep, kBack, kPrev2, kNext2}) {
        s.shown[id] = shown;
        s.flags[id] = enabled ? kE : kD;
    }
    for (int id : {kPrev1, kNext1}) {
        s.shown[id] = false;
        s.flags[id] = enabled && !firstOff ? kE : kD;
    }
}

// With tunerPreset on, a digit is enabled only if its preset is in use: with presetUsed[3] alone
// set, 41003 gets kE, while the other nine digits and kClear get kD.
void ShowTunerButtons(PanelState &s, const PanelStateInputs &in, bool shown, bool enabled)
{
    for (int id : {kSound, kUp, kDown, kClear}) s.shown[id] = shown;
    for (int id : {kSound, kUp, kDown}) s.flags[id] = enabled ? kE : kD;
    s.flags[kClear] = enabled && !in.tunerPreset ? kE : kD;
    for (int i = 0; i < 10; ++i) {
        s.shown[kDigit0 + i] = shown;
        s.flags[kDigit0 + i] = enabled && (!in.tunerPreset || in.presetUsed[i]) ? kE : kD;
    }
}

}  // namespace

PanelState PanelStateFor(int mode, int sub, const PanelStateInputs &in)
{
    PanelState s;
    s.pauseSecondPictures = (mode == 3 || mode == 5) && (sub == 1 || sub == 4);
    s.flags[kOption] = kE;
    s.flags[kMenu] = kD;
    if (!in.hasCdromDrive) s.flags[kModeChange] = kD;
    // Modes above 5 leave with only the defaults set so far, so powerWindowEnabled keeps its
    // initial true here.
    if (mode > 5) return s;
    auto &f = s.flags;
    switch (mode) {
    case 1:
        s.group = 'M';
        if (sub == 1) {
            f[kRecord] = in.recordCapable ? kE : kD;
            f[kTimeShift] = in.directShowPlugin ? kD : kE;
            f[kPlay] = kE;
            f[kStop] = kD;
            // Which capability decides about pausing depends on the encoder: aviHardwareCodecs for
            // AVI or hardware encoding, otherwise the device's recordCapable.
            if (in.aviOrHardwareEncoder)
                f[kPause] = in.aviHardwareCodecs ? kE : kD;
            else
                f[kPause] = in.recordCapable ? kE : kD;
            s.positionSlider = 0;
            ShowNavigationButtons(s, false, true, false);
        } else if (sub == 3 || sub == 4) {
            s.group = 'P';
            f[kRecord] = in.timeShiftBuffering ? kE : kD;
            f[kTimeShift] = kDOn;
            f[kPlay] = kD;
            f[kStop] = kE;
            f[kPause] = kE;
            // Replaces the kE that was written before the switch; substate 1 keeps that default.
            f[kOption] = kD;
            s.blinkPlayTime = sub == 4;
            s.positionSlider = 1;
            ShowNavigationButtons(s, true, true, true);
            s.statusFrame = 3;
        }
        f[kStill] = in.canStill ? kE : kD;
        ShowTunerButtons(s, in, in.tunerButtonsShown, in.tunerInput);
        f[kLeft] = f[kRight] = kE;
        f[kRemain] = kD;
        f[kPower] = kE;
        break;
    case 2:
        s.group = 'R';
        s.statusFrame = 2;
        if (sub == 1 || sub == 2) {
            if (sub == 1) {
                f[kTimeShift] = kD;
                f[kPause] = f[kPlay] = kD;
            } else {
                // kOff clears only the switched-on look, so with the DirectShow plug-in the button
                // keeps whatever enabled state it had.
                f[kTimeShift] = in.directShowPlugin ? kOff : kE;
                f[kPause] = f[kPlay] = kE;
            }
            s.positionSlider = 0;
            ShowNavigationButtons(s, false, true, false);
        } else if (sub == 3 || sub == 4) {
            s.group = 'P';
            f[kTimeShift] = kD;
            f[kPause] = kE;
            f[kPlay] = sub == 4 ? kE : kD;
            s.blinkPlayTime = sub == 4;
            s.positionSlider = 1;
            ShowNavigationButtons(s, true, true, true);
            s.statusFrame = 4;
        }
        f[kRecord] = kEOn;
        f[kStop] = kE;
        f[kOption] = kD;
        f[kStill] = kD;
        // Tuner buttons work only in substates 1 and 2; in 3 and 4 they stay visible as configured
        // but are disabled.
        ShowTunerButtons(s, in, in.tunerButtonsShown, in.tunerInput && (sub == 1 || sub == 2));
        f[kLeft] = f[kRight] = kE;
        f[kRemain] = kE;
        f[kPower] = kD;
        break;
    case 3:
        s.group = 'P';
        s.statusFrame = 1;
        // Substate 0 sets its flags directly and leaves `shown` without navigation entries and
        // positionSlider at -1, meaning unchanged.
        if (sub == 0) {
            f[kPause] = kD;
            f[kPlay] = kE;
            f[kStop] = kD;
            f[kFf] = f[kRew] = kD;
            f[kPrev2] = f[kNext2] = kD;
        } else if (sub == 1 || sub == 4) {
            f[kPlay] = kDOn;
            f[kStop] = f[kPause] = kE;
            s.blinkPlayTime = sub == 4;
            s.positionSlider = 1;
            ShowNavigationButtons(s, false, true, true);
        } else if (sub == 5) {
            f[kPlay] = kEOn;
            f[kStop] = f[kPause] = kD;
            s.positionSlider = 0;
            ShowNavigationButtons(s, false, true, false);
        }
        f[kRecord] = kD;
        f[kTimeShift] = kD;
        f[kStill] = in.canStill ? kE : kD;
        ShowTunerButtons(s, in, true, false);
        f[kLeft] = f[kRight] = kD;
        f[kRemain] = kD;
        f[kPower] = kE;
        // Has to follow the substate branches, because ShowNavigationButtons enables both buttons
        // in substates 1 and 4.
        if (in.lumioUsable) f[kRew] = f[kFf] = kD;
        s.captureInfo = "MediaFile";
        // Tells the caller that captureInfo carries a value; modes 1 and 2 leave it false and so
        // supply no text.
        s.captureInfoSet = true;
        break;
    case 5:
        if (sub == 0 || sub == 5) {
            f[kPrev2] = f[kNext2] = kD;
            f[kPlay] = sub == 5 ? kEOn : kD;
            f[kStop] = f[kPause] = f[kStep] = kD;
            s.positionSlider = 0;
            ShowNavigationButtons(s, false, true, false);
            f[kPrev2] = f[kNext2] = kD;
            f[kStep] = kD;
        } else if (sub == 1 || sub == 4) {
            s.positionSlider = 1;
            ShowNavigationButtons(s, false, true, true);
            // In substate 1 the button is normally disabled with the on look, but fastMotion makes
            // it plain kE so it can be pressed; substate 4 gives kEOn either way.
            f[kPlay] = sub == 4 ? kEOn : in.fastMotion ? kE : kDOn;
            f[kPrev2] = f[kNext2] = kE;
            f[kStop] = f[kPause] = f[kStep] = kE;
            s.blinkPlayTime = sub == 4;
            s.statusFrame = 1;
        }
        // The tuner group is written by hand because kUp, kDown, kClear and kSound are enabled
        // here while the digits are not. Nothing is entered in `shown` for them.
        for (int i = 0; i < 10; ++i) f[kDigit0 + i] = kD;
        f[kUp] = f[kDown] = kE;
        f[kLeft] = f[kRight] = kD;
        f[kClear] = kE;
        f[kRecord] = kD;
        f[kTimeShift] = kE;
        f[kRemain] = kD;
        f[kPower] = kE;
        s.group = 'M';
        // Overrides the kD default; no other mode enables kMenu.
        f[kMenu] = kE;
        f[kOption] = kE;
        f[kSound] = kE;
        f[kStill] = in.canStill ? kE : kD;
        s.captureInfo = "DVD Video";
        s.captureInfoSet = true;
        break;
    // Negative modes also end up here.
    default:  // modes 0 and 4
        s.group = 'M';
        f[kRecord] = f[kTimeShift] = kD;
        f[kPlay] = kE;
        f[kStop] = f[kPause] = kD;
        ShowNavigationButtons(s, false, false, true);
        ShowTunerButtons(s, in, false, false);
        f[kStill] = kD;
        s.positionSlider = 0;
        f[kRemain] = kD;
        f[kLeft] = f[kRight] = kD;
        f[kOption] = kD;
        s.captureInfo.clear();
        // The flag is set with an empty string on purpose: it marks the text as cleared, not as
        // left alone.
        s.captureInfoSet = true;
        break;
    }
    s.powerWindowEnabled = !in.recordingOrHeld;
    return s;
}

// The number is padded to two places for terrestrial channels, which supplies the gap after the
// prefix: 4 with NEWS gives "Ch 4 NEWS", 12 gives "Ch12 NEWS". With noPrefix the padding stays, so
// the first becomes " 4 NEWS".
std::string ChannelLabelText(bool cable, int displayChannel, const std::string &name,
                             bool noPrefix)
{
    // Names are cut to 256 bytes by the format; with "C", a sign, ten digits, a space and the
    // terminator that is at most 270 bytes, so the buffer holds any result.
    char number[300];
    const char *prefix;
    if (cable) {
        prefix = "Ch ";
        if (name.empty())
            snprintf(number, sizeof number, "C%d", displayChannel);
        else
            snprintf(number, sizeof number, "C%d %.256s", displayChannel, name.c_str());
    } else if (!name.empty()) {
        prefix = "Ch";
        snprintf(number, sizeof number, "%2d %.256s", displayChannel, name.c_str());
    } else {
        prefix = "TV Ch";
        snprintf(number, sizeof number, "%2d", displayChannel);
    }
    return std::string(noPrefix ? "" : prefix) + number;
}

}  // namespace skin
