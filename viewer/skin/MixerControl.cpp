/*
 * Opens one playback mixer through winmm and builds a tree from it: destinations own their source
 * lines, and lines own their controls. Open walks downward, each Load filling a line record and
 * LoadLine listing its controls; FindDestination, FindControl and Mute then work on that copy.
 * Reopening or closing discards the tree, so pointers into it last only until then. The speaker
 * muting at the end shares one model, a list of saved values and a counter, and expects a muting
 * to be followed by one restore.
 */
#include "MixerControl.h"

#include "VolumeMixer.h"

namespace skin {

namespace {

// The winmm calls take a generic object handle; MIXER_OBJECTF_HMIXER has to go with it so that the
// value is read as an open mixer and not as a device number.
HMIXEROBJ Obj(HMIXER mixer)
{
    return reinterpret_cast<HMIXEROBJ>(mixer);
}

}  // namespace

MixerLineControl::MixerLineControl(HMIXER mixer, const MIXERLINEA &line,
                                   const MIXERCONTROLA &control)
    : mixer(mixer), control(control), details{}
{
    bool uniform = (control.fdwControl & MIXERCONTROL_CONTROLF_UNIFORM) != 0;
    bool multiple = (control.fdwControl & MIXERCONTROL_CONTROLF_MULTIPLE) != 0;
    details.cbStruct = sizeof details;
    details.dwControlID = control.dwControlID;
    // A uniform control has one value for all channels, and a line reporting 0 channels still gets
    // one. A multiple control with 8 items on a stereo line needs 2 x 8 = 16 words, a uniform mute
    // only 1.
    details.cChannels = uniform || line.cChannels == 0 ? 1 : line.cChannels;
    details.cMultipleItems = multiple ? control.cMultipleItems : 0;
    valueCount =
        details.cChannels * (multiple && control.cMultipleItems ? control.cMultipleItems : 1);
}

bool MixerLineControl::GetDetails()
{
    // MIXERCONTROLDETAILS_BOOLEAN and _SIGNED/_UNSIGNED are all one 32-bit word.
    if (values.empty()) values.assign(valueCount, 0);
    details.cbDetails = sizeof(LONG);
    // The pointer is set again before each call because controls live by value in a vector, and a
    // stored pointer could go stale when an element is copied or its buffer replaced.
    details.paDetails = values.data();
    return mixerGetControlDetailsA(Obj(mixer), &details,
                                   MIXER_OBJECTF_HMIXER | MIXER_GETCONTROLDETAILSF_VALUE) ==
           MMSYSERR_NOERROR;
}

bool MixerLineControl::SetDetails()
{
    // An empty buffer means nothing was read yet, so zeros are not written to the device by
    // accident.
    if (values.empty()) return false;
    details.cbDetails = sizeof(LONG);
    details.paDetails = values.data();
    return mixerSetControlDetails(Obj(mixer), &details,
                                  MIXER_OBJECTF_HMIXER | MIXER_SETCONTROLDETAILSF_VALUE) ==
           MMSYSERR_NOERROR;
}

MixerLineControl *MixerLine::FindControl(DWORD controlType)
{
    // The result points into the vector and is invalid once LoadLine fills the line again.
    for (MixerLineControl &c : controls)
        if (c.control.dwControlType == controlType) return &c;
    return nullptr;
}

bool MixerLine::Mute(bool write, LONG *value)
{
    MixerLineControl *mute = FindControl(MIXERCONTROL_CONTROLTYPE_MUTE);
    if (!mute || !mute->GetDetails()) return false;
    if (write) {
        // Only the first word changes; GetDetails has just refreshed the others, so further
        // channels are written back as they were.
        mute->values[0] = *value;
        if (!mute->SetDetails()) return false;
    }
    *value = mute->values[0];
    return true;
}

bool MixerLine::LoadLine(DWORD flags)
{
    line.cbStruct = sizeof line;
    if (mixerGetLineInfoA(Obj(mixer), &line, MIXER_OBJECTF_HMIXER | flags) != MMSYSERR_NOERROR)
        return false;
    // Old controls go only after the line query succeeded; a failed query leaves them in place.
    controls.clear();
    if (line.cControls == 0) return true;
    std::vector<MIXERCONTROLA> list(line.cControls);
    MIXERLINECONTROLSA lc{};
    lc.cbStruct = sizeof lc;
    lc.dwLineID = line.dwLineID;
    lc.cControls = line.cControls;
    lc.cbmxctrl = sizeof(MIXERCONTROLA);
    lc.pamxctrl = list.data();
    // winmm checks the size field of the records it fills, so it is set before the call.
    for (MIXERCONTROLA &c : list) c.cbStruct = sizeof c;
    // A line whose controls cannot be listed stays, without controls.
    if (mixerGetLineControlsA(Obj(mixer), &lc, MIXER_OBJECTF_HMIXER | MIXER_GETLINECONTROLSF_ALL) ==
        MMSYSERR_NOERROR)
        for (const MIXERCONTROLA &c : list) controls.emplace_back(mixer, line, c);
    return true;
}

bool MixerSourceLine::Load(DWORD index)
{
    // A source is addressed by both numbers, destination and source; the record is cleared first
    // so that nothing of an earlier load remains.
    line = MIXERLINEA{};
    line.dwDestination = destination_;
    line.dwSource = index;
    return LoadLine(MIXER_GETLINEINFOF_SOURCE);
}

bool MixerDestinationLine::Load(DWORD index)
{
    line = MIXERLINEA{};
    line.dwDestination = index;
    if (!LoadLine(MIXER_GETLINEINFOF_DESTINATION)) return false;
    sources.clear();
    for (DWORD s = 0; s < line.cConnections; ++s) {
        std::unique_ptr<MixerLine> source(new MixerSourceLine(mixer, index));
        // A source that cannot be read is dropped, so a position in sources may differ from the
        // mixer's own source number.
        if (source->Load(s)) sources.push_back(std::move(source));
    }
    return true;
}

bool MixerControl::Open(HWND callbackWindow)
{
    // Closing first prevents a leaked handle and leaves the model empty if no device is found or
    // the open fails.
    Close();
    int chosen = ChoosePlaybackMixer();
    if (chosen < 0) return false;
    HMIXER opened = nullptr;
    if (mixerOpen(&opened, UINT(chosen), DWORD_PTR(callbackWindow), 0,
                  callbackWindow ? CALLBACK_WINDOW : 0) != MMSYSERR_NOERROR)
        return false;
    mixer = opened;
    device = UINT(chosen);
    caps = MIXERCAPSA{};
    mixerGetDevCapsA(UINT_PTR(mixer), &caps, sizeof caps);
    for (DWORD d = 0; d < caps.cDestinations; ++d) {
        std::unique_ptr<MixerLine> destination(new MixerDestinationLine(mixer));
        if (destination->Load(d)) destinations.push_back(std::move(destination));
    }
    return true;
}

void MixerControl::Close()
{
    // The lines hold copies of the handle, so they go before it is closed.
    destinations.clear();
    if (mixer) mixerClose(mixer);
    mixer = nullptr;
}

MixerLine *MixerControl::FindDestination(DWORD componentType)
{
    for (auto &d : destinations)
        if (d->line.dwComponentType == componentType) return d.get();
    return nullptr;
}

namespace {

MixerControl TheMixerControl;
// The saved mute of each speaker source but wave output, in line order; kNotRead for a line
// whose mute could not be read (it is left alone on the restore).
const LONG kNotRead = -1;
std::vector<LONG> SavedSourceMutes;
int MuteCount = 0;

bool IsWaveOut(const MixerLine &line)
{
    return line.line.dwComponentType == MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT;
}

}  // namespace

MixerControl &GlobalMixerControl()
{
    return TheMixerControl;
}

bool MuteSpeakerSources()
{
    if (MuteCount > 0) return false;
    // The count rises before the mixer is tried, so a muting without a mixer or speaker line still
    // succeeds and pairs with a restore.
    ++MuteCount;
    MixerControl &m = TheMixerControl;
    if (!m.IsOpen()) m.Open(nullptr);
    SavedSourceMutes.clear();
    MixerLine *speakers = m.FindDestination(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS);
    if (!speakers) return true;
    for (auto &source : speakers->sources) {
        if (IsWaveOut(*source)) continue;
        LONG value = 0;
        if (!source->Mute(false, &value)) {
            // The placeholder keeps the list in step with the source lines; without it each later
            // value would be restored to the wrong line.
            SavedSourceMutes.push_back(kNotRead);
            continue;
        }
        SavedSourceMutes.push_back(value);
        LONG on = 1;
        source->Mute(true, &on);
    }
    return true;
}

bool RestoreSpeakerSources()
{
    if (MuteCount <= 0) return false;
    --MuteCount;
    MixerLine *speakers = TheMixerControl.FindDestination(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS);
    if (speakers && !SavedSourceMutes.empty()) {
        size_t i = 0;
        for (auto &source : speakers->sources) {
            // The same skip as in the muting, so that saved value i meets the line it came from.
            if (IsWaveOut(*source)) continue;
            if (i >= SavedSourceMutes.size()) break;
            LONG value = SavedSourceMutes[i++];
            // Lines that were already muted get their 1 back and so stay muted.
            if (value != kNotRead) source->Mute(true, &value);
        }
    }
    SavedSourceMutes.clear();
    return true;
}

int SpeakerMuteCount()
{
    return MuteCount;
}

}  // namespace skin
