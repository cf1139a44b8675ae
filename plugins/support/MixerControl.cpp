/*
 * Picks the mixer device that matches the sound mapper's playback name, opens it and takes a
 * snapshot of its lines and controls. Open walks the destinations and their sources through
 * ReadLine, which stores control descriptions but no current values. Mute later fetches live
 * values with ReadValues on a copy of a control. Pointers and references into the snapshot last
 * until the next Open or Close, because Close clears it. IsMakersPlaybackDevice works without an
 * open mixer.
 */
#include "MixerControl.h"
#include <cstring>

// size must be at least 1. Whatever fails, name ends up as a terminated string, empty if there is
// no usable REG_SZ value.
void SoundMapperPlayback(char *name, size_t size)
{
    name[0] = 0;
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Microsoft\\Multimedia\\Sound Mapper", 0,
                        nullptr, 0, KEY_READ, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    DWORD bytes = static_cast<DWORD>(size - 1), type = 0;
    if (RegQueryValueExA(key, "Playback", nullptr, &type, reinterpret_cast<BYTE *>(name), &bytes) !=
            ERROR_SUCCESS ||
        type != REG_SZ)
        bytes = 0;
    // Registry strings may be stored without a null. At most size - 1 bytes were read, so there is
    // room to end the text here.
    name[bytes < size ? bytes : size - 1] = 0;
    RegCloseKey(key);
    CharLowerA(name);
}

UINT MixerControl::DeviceForPlaybackName(const char *playback)
{
    // An empty name must stop here, as strstr would find it in the first device name it is tried
    // on.
    if (!playback || !*playback) return 0;
    char wanted[260];
    lstrcpynA(wanted, playback, sizeof wanted);
    CharLowerA(wanted);
    UINT n = mixerGetNumDevs();
    for (UINT i = 0; i < n; ++i) {
        MIXERCAPSA caps{};
        if (mixerGetDevCapsA(i, &caps, sizeof caps) != MMSYSERR_NOERROR) continue;
        CharLowerA(caps.szPname);
        if (strstr(caps.szPname, wanted)) return i;
    }
    // 0 stands both for a match on the first device and for no match.
    return 0;
}

bool MixerControl::Open(HWND callback)
{
    Close();
    if (mixerGetNumDevs() == 0) return false;
    char playback[260];
    SoundMapperPlayback(playback, sizeof playback);
    device_ = DeviceForPlaybackName(playback);
    // The window flag goes in only with a real window. On failure mixer_ is nulled, so IsOpen and
    // Close see a closed mixer.
    if (mixerOpen(&mixer_, device_, reinterpret_cast<DWORD_PTR>(callback), 0,
                  MIXER_OBJECTF_MIXER | (callback ? CALLBACK_WINDOW : 0)) != MMSYSERR_NOERROR) {
        mixer_ = nullptr;
        return false;
    }
    mixerGetDevCapsA(device_, &caps_, sizeof caps_);
    for (DWORD d = 0; d < caps_.cDestinations; ++d) {
        MIXERLINEA line{};
        line.cbStruct = sizeof line;
        line.dwDestination = d;
        Line dest;
        // An unreadable destination is skipped, so an index into destinations_ can differ from the
        // line's dwDestination.
        if (!ReadLine(line, MIXER_GETLINEINFOF_DESTINATION, dest)) continue;
        for (DWORD s = 0; s < dest.line.cConnections; ++s) {
            MIXERLINEA src{};
            src.cbStruct = sizeof src;
            src.dwDestination = d;
            src.dwSource = s;
            Line source;
            if (ReadLine(src, MIXER_GETLINEINFOF_SOURCE, source)) dest.sources.push_back(source);
        }
        // push_back stores a copy, so the sources have to be collected before this point.
        destinations_.push_back(dest);
    }
    return true;
}

void MixerControl::Close()
{
    if (mixer_) mixerClose(mixer_);
    mixer_ = nullptr;
    destinations_.clear();
}

// The caller fills cbStruct and the indexes that flags calls for. False means the line itself
// could not be read; if just its controls fail, the line is kept with an empty control list and
// the result is true.
bool MixerControl::ReadLine(MIXERLINEA &line, DWORD flags, Line &out)
{
    if (mixerGetLineInfoA(reinterpret_cast<HMIXEROBJ>(mixer_), &line,
                          MIXER_OBJECTF_HMIXER | flags) != MMSYSERR_NOERROR)
        return false;
    out.line = line;
    if (line.cControls == 0) return true;
    std::vector<MIXERCONTROLA> controls(line.cControls);
    MIXERLINECONTROLSA lc{};
    lc.cbStruct = sizeof lc;
    lc.dwLineID = line.dwLineID;
    lc.cControls = line.cControls;
    lc.cbmxctrl = sizeof(MIXERCONTROLA);
    lc.pamxctrl = controls.data();
    if (mixerGetLineControlsA(reinterpret_cast<HMIXEROBJ>(mixer_), &lc,
                              MIXER_OBJECTF_HMIXER | MIXER_GETLINECONTROLSF_ALL) !=
        MMSYSERR_NOERROR)
        return true;
    for (const MIXERCONTROLA &c : controls) {
        Control entry{c, {}};
        // A multiple-item control with 4 items gets 4 value slots, any other control gets 1. There
        // is at least one slot, which lets Mute read values[0] without a check.
        DWORD items = (c.fdwControl & MIXERCONTROL_CONTROLF_MULTIPLE) ? c.cMultipleItems : 1;
        entry.values.resize(items ? items : 1);
        out.controls.push_back(entry);
    }
    return true;
}

bool MixerControl::ReadValues(Control &c)
{
    MIXERCONTROLDETAILS d{};
    d.cbStruct = sizeof d;
    d.dwControlID = c.control.dwControlID;
    // One channel makes the mixer treat the channels as uniform, so values needs one entry per
    // item and not per channel. cMultipleItems has to be 0 for controls without the multiple flag.
    d.cChannels = 1;
    d.cMultipleItems =
        (c.control.fdwControl & MIXERCONTROL_CONTROLF_MULTIPLE) ? c.control.cMultipleItems : 0;
    d.cbDetails = sizeof(MIXERCONTROLDETAILS_UNSIGNED);
    d.paDetails = c.values.data();
    return mixerGetControlDetailsA(reinterpret_cast<HMIXEROBJ>(mixer_), &d,
                                   MIXER_OBJECTF_HMIXER | MIXER_GETCONTROLDETAILSF_VALUE) ==
           MMSYSERR_NOERROR;
}

const MixerControl::Control *MixerControl::Line::FindControl(DWORD type) const
{
    for (const Control &c : controls)
        if (c.control.dwControlType == type) return &c;
    return nullptr;
}

const MixerControl::Line *MixerControl::FindDestination(DWORD componentType) const
{
    for (const Line &l : destinations_)
        if (l.line.dwComponentType == componentType) return &l;
    return nullptr;
}

int MixerControl::Mute(const Line &line, int set)
{
    const Control *found = line.FindControl(MIXERCONTROL_CONTROLTYPE_MUTE);
    if (!found || !mixer_) return -1;
    // Works on a copy: line is const, and its stored values are not refreshed by this call. A
    // closed mixer or a failed read also gives -1.
    Control c = *found;
    if (!ReadValues(c)) return -1;
    if (set >= 0) {
        // Each pass sets one more item and sends the whole array. With two items and set = 1 the
        // mixer gets {1, old} and then {1, 1}.
        for (size_t i = 0; i < c.values.size(); ++i) {
            c.values[i].dwValue = static_cast<DWORD>(set);
            MIXERCONTROLDETAILS d{};
            d.cbStruct = sizeof d;
            d.dwControlID = c.control.dwControlID;
            d.cChannels = 1;
            d.cMultipleItems = (c.control.fdwControl & MIXERCONTROL_CONTROLF_MULTIPLE)
                                   ? c.control.cMultipleItems
                                   : 0;
            d.cbDetails = sizeof(MIXERCONTROLDETAILS_UNSIGNED);
            d.paDetails = c.values.data();
            mixerSetControlDetails(reinterpret_cast<HMIXEROBJ>(mixer_), &d,
                                   MIXER_OBJECTF_HMIXER | MIXER_SETCONTROLDETAILSF_VALUE);
        }
        // Reads back so that the return value reflects the device and not just the request.
        ReadValues(c);
    }
    return static_cast<int>(c.values[0].dwValue);
}

bool IsMakersPlaybackDevice()
{
    UINT n = mixerGetNumDevs();
    if (n == 0) return false;
    char playback[260];
    SoundMapperPlayback(playback, sizeof playback);
    if (strstr(playback, "quorvex")) return true;
    // The playback name did not match, so the mixers are searched, and the first one that matches
    // decides. A match at index 0 gives true; a match at index 2 gives true only on the NT
    // platform.
    for (UINT i = 0; i < n; ++i) {
        MIXERCAPSA caps{};
        if (mixerGetDevCapsA(i, &caps, sizeof caps) != MMSYSERR_NOERROR) continue;
        CharLowerA(caps.szPname);
        if (strstr(caps.szPname, "quorvex")) {
            OSVERSIONINFOA v{};
            v.dwOSVersionInfoSize = sizeof v;
            GetVersionExA(&v);
            return i == 0 || v.dwPlatformId == VER_PLATFORM_WIN32_NT;
        }
    }
    return false;
}
