/*
 * Controls the master volume and mute of one winmm mixer device, plus the mute of a line-in or
 * auxiliary source feeding it. Opening picks a device, finds its speaker line, stores the control
 * descriptors with a flag for each one found, and reads the starting values. The later volume and
 * mute calls give up when the handle or their flag is missing, and otherwise go through one shared
 * getter and setter. The step arithmetic is left to PanelMath. Closing clears the handle and the
 * flags, which is why reopening and destruction both begin with it.
 */
#include "VolumeMixer.h"

#include "PanelMath.h"

#include <string>

namespace skin {

namespace {

// The preferred playback device's name; the key is only read.
std::string SoundMapperPlayback()
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Microsoft\\Multimedia\\Sound Mapper", 0,
                      KEY_READ, &key) != ERROR_SUCCESS)
        return std::string();
    char name[261] = "";
    // One byte is held back for a terminator, because registry strings may be stored without one.
    // A value longer than 260 bytes makes the query fail, which gives an empty name.
    DWORD size = sizeof name - 1, type = 0;
    LONG r =
        RegQueryValueExA(key, "Playback", nullptr, &type, reinterpret_cast<BYTE *>(name), &size);
    RegCloseKey(key);
    if (r != ERROR_SUCCESS || type != REG_SZ) return std::string();
    // The size is a byte count: an unterminated "Wave1" gives 5 and name[5] becomes 0. When the
    // terminator was stored and counted, a second zero lands behind it.
    name[size < sizeof name ? size : sizeof name - 1] = 0;
    return name;
}

// Asks the line for a single control of the given type and fills *out with its descriptor. A
// control that exists but is disabled returns false too, so callers treat it as absent.
bool FirstControl(HMIXER mixer, DWORD lineId, DWORD type, MIXERCONTROLA *out)
{
    MIXERLINECONTROLSA lc{};
    lc.cbStruct = sizeof lc;
    lc.dwLineID = lineId;
    lc.dwControlType = type;
    lc.cControls = 1;
    lc.cbmxctrl = sizeof *out;
    lc.pamxctrl = out;
    out->cbStruct = sizeof *out;
    if (mixerGetLineControlsA(reinterpret_cast<HMIXEROBJ>(mixer), &lc,
                              MIXER_OBJECTF_HMIXER | MIXER_GETLINECONTROLSF_ONEBYTYPE) !=
        MMSYSERR_NOERROR)
        return false;
    return !(out->fdwControl & MIXERCONTROL_CONTROLF_DISABLED);
}

}  // namespace

int ChoosePlaybackMixer()
{
    UINT count = mixerGetNumDevs();
    std::vector<std::string> names;
    for (UINT i = 0; i < count; ++i) {
        MIXERCAPSA caps{};
        // A device that cannot be queried still gets an empty entry, so that a position in names
        // stays equal to the mixer device number.
        names.push_back(mixerGetDevCapsA(i, &caps, sizeof caps) == MMSYSERR_NOERROR ? caps.szPname
                                                                                    : "");
    }
    return ChooseMixerDevice(SoundMapperPlayback(), names);
}

VolumeMixer::~VolumeMixer()
{
    Close();
}

void VolumeMixer::Close()
{
    if (mixer_) mixerClose(mixer_);
    mixer_ = nullptr;
    haveVolume_ = haveMute_ = haveLineMute_ = hasLineInput = false;
}

bool VolumeMixer::Open(HWND callbackWindow)
{
    Close();
    int device = ChoosePlaybackMixer();
    if (device < 0) return false;
    HMIXER mixer = nullptr;
    if (mixerOpen(&mixer, UINT(device), DWORD_PTR(callbackWindow), 0,
                  callbackWindow ? CALLBACK_WINDOW : 0) != MMSYSERR_NOERROR)
        return false;
    MIXERCAPSA caps{};
    // An open handle is accepted here in place of a device number. If the query fails, caps stays
    // zeroed, the loop below sees no destinations and the open fails.
    mixerGetDevCapsA(UINT_PTR(mixer), &caps, sizeof caps);
    bool found = false;
    MIXERLINEA master{};
    for (DWORD d = 0; d < caps.cDestinations && !found; ++d) {
        master = MIXERLINEA{};
        master.cbStruct = sizeof master;
        master.dwDestination = d;
        if (mixerGetLineInfoA(reinterpret_cast<HMIXEROBJ>(mixer), &master,
                              MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_DESTINATION) !=
            MMSYSERR_NOERROR)
            continue;
        found = master.dwComponentType == MIXERLINE_COMPONENTTYPE_DST_SPEAKERS ||
                master.dwComponentType == MIXERLINE_COMPONENTTYPE_DST_UNDEFINED;
    }
    // The handle is still local at this point and Close() knows nothing of it, so it has to be
    // released here.
    if (!found) {
        mixerClose(mixer);
        return false;
    }
    mixer_ = mixer;
    masterLine_ = master.dwLineID;
    haveVolume_ =
        FirstControl(mixer, masterLine_, MIXERCONTROL_CONTROLTYPE_VOLUME, &volumeControl_);
    steps = haveVolume_ ? MixerWorkingSteps(volumeControl_.Metrics.cSteps) : 0;
    if (steps <= 0) haveVolume_ = false;  // a control of 0 or 1 steps cannot be stepped
    haveMute_ = FirstControl(mixer, masterLine_, MIXERCONTROL_CONTROLTYPE_MUTE, &muteControl_);
    for (DWORD s = 0; s < master.cConnections; ++s) {
        MIXERLINEA src{};
        src.cbStruct = sizeof src;
        src.dwDestination = master.dwDestination;
        src.dwSource = s;
        if (mixerGetLineInfoA(reinterpret_cast<HMIXEROBJ>(mixer), &src,
                              MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_SOURCE) !=
                MMSYSERR_NOERROR ||
            src.dwComponentType == MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT)
            continue;
        if (src.dwComponentType == MIXERLINE_COMPONENTTYPE_SRC_LINE ||
            src.dwComponentType == MIXERLINE_COMPONENTTYPE_SRC_AUXILIARY) {
            hasLineInput = true;  // the last such source wins
            // Reassigned for every matching source: a later one without a usable mute turns the
            // flag off although hasLineInput stays true.
            haveLineMute_ =
                FirstControl(mixer, src.dwLineID, MIXERCONTROL_CONTROLTYPE_MUTE, &lineMuteControl_);
        }
    }
    // These reads fill the AtOpen members and leave volume and mute as they were. Their results
    // are ignored, as a device may lack the controls.
    Volume(kReadAtOpen);
    Mute(kMuteReadAtOpen);
    LineMute(kMuteReadAtOpen);
    lineMute = lineMuteAtOpen;
    return true;
}

// Reads a volume or a mute alike, since both fit one 32-bit detail. *value is written only on
// success.
bool VolumeMixer::GetValue(const MIXERCONTROLA &control, LONG *value) const
{
    MIXERCONTROLDETAILS_SIGNED v{};
    MIXERCONTROLDETAILS d{};
    d.cbStruct = sizeof d;
    d.dwControlID = control.dwControlID;
    d.cChannels = 1;  // treated as uniform
    d.cbDetails = sizeof v;
    d.paDetails = &v;
    if (mixerGetControlDetailsA(reinterpret_cast<HMIXEROBJ>(mixer_), &d,
                                MIXER_OBJECTF_HMIXER | MIXER_GETCONTROLDETAILSF_VALUE) !=
        MMSYSERR_NOERROR)
        return false;
    *value = v.lValue;
    return true;
}

bool VolumeMixer::SetValue(const MIXERCONTROLA &control, LONG value) const
{
    MIXERCONTROLDETAILS_SIGNED v{};
    v.lValue = value;
    MIXERCONTROLDETAILS d{};
    d.cbStruct = sizeof d;
    d.dwControlID = control.dwControlID;
    d.cChannels = 1;
    d.cbDetails = sizeof v;
    d.paDetails = &v;
    return mixerSetControlDetails(reinterpret_cast<HMIXEROBJ>(mixer_), &d,
                                  MIXER_OBJECTF_HMIXER | MIXER_SETCONTROLDETAILSF_VALUE) ==
           MMSYSERR_NOERROR;
}

// Steps start from the level read from the device, while kWrite skips the read and sends the
// volume member. With 33 raw steps, 25 are used, so one kDown from 1000 gives 960.
bool VolumeMixer::Volume(int op)
{
    if (!mixer_ || !haveVolume_) return false;
    LONG raw = 0;
    if (op != kWrite && !GetValue(volumeControl_, &raw)) return false;
    int32_t newVolume = 0;
    uint32_t newRaw = 0;
    if (!MixerVolumeStep(op == kReadAtOpen ? kRead : op, steps, volumeControl_.Bounds.dwMaximum,
                         DWORD(raw), volume, &newVolume, &newRaw))
        return false;
    if (op == kReadAtOpen) {
        volumeAtOpen = newVolume;
        return true;
    }
    // The member changes after the device has accepted the value, so a failed write keeps the old
    // one.
    if (op != kRead && !SetValue(volumeControl_, LONG(newRaw))) return false;
    volume = newVolume;
    return true;
}

bool VolumeMixer::Mute(int op)
{
    if (!mixer_ || !haveMute_) return false;
    LONG value = 0;
    if (op == kMuteOn || op == kMuteOff) {
        value = op == kMuteOn ? 1 : 0;
        if (!SetValue(muteControl_, value)) return false;
    } else {
        if (!GetValue(muteControl_, &value)) return false;
        if (op == kMuteToggle) {
            // Turns whatever nonzero value the device reported into 0, and 0 into 1.
            value = !value;
            if (!SetValue(muteControl_, value)) return false;
        }
    }
    (op == kMuteReadAtOpen ? muteAtOpen : mute) = value ? 1 : 0;
    return true;
}

// Unlike Mute, this refuses kMuteToggle and unknown operations before touching the device.
bool VolumeMixer::LineMute(int op)
{
    if (!mixer_ || !hasLineInput || !haveLineMute_) return false;
    LONG value = 0;
    if (op == kMuteOn || op == kMuteOff) {
        value = op == kMuteOn ? 1 : 0;
        if (!SetValue(lineMuteControl_, value)) return false;
    } else if (op == kMuteRead || op == kMuteReadAtOpen) {
        if (!GetValue(lineMuteControl_, &value)) return false;
    } else {
        return false;
    }
    (op == kMuteReadAtOpen ? lineMuteAtOpen : lineMute) = value ? 1 : 0;
    return true;
}

}  // namespace skin
