// The general model of the playback mixer: its destination lines, their source lines and every
// line's controls, read through winmm. The recording side mutes the speaker sources but wave
// output through it while the card records, and restores them afterwards.
#pragma once
#include <windows.h>
#include <mmsystem.h>

#include <memory>
#include <vector>

namespace skin {

// One control of a line with its details record and one 32-bit word per value (booleans for a
// mute control): channels (1 for a uniform control) x items (for a multiple control, else 1).
class MixerLineControl {
public:
    MixerLineControl(HMIXER mixer, const MIXERLINEA &line, const MIXERCONTROLA &control);

    // Reads the values into the buffer (allocated at first use).
    bool GetDetails();
    // Writes the buffer; false before the first GetDetails.
    bool SetDetails();

    HMIXER mixer;
    DWORD valueCount;
    MIXERCONTROLA control;
    MIXERCONTROLDETAILS details;
    std::vector<LONG> values;
};

class MixerLine {
public:
    explicit MixerLine(HMIXER mixer) : mixer(mixer) {}
    virtual ~MixerLine() = default;
    // Reads line `index` (a destination, or a source of the destination in the record) and its
    // controls.
    virtual bool Load(DWORD index) = 0;

    // The first control of a type; null when the line has none.
    MixerLineControl *FindControl(DWORD controlType);
    // Reads the line's mute; with write, first stores *value in its first word and sets it. The
    // value read or written comes back in *value. False without a mute control or on a failed call.
    bool Mute(bool write, LONG *value);

    HMIXER mixer;
    MIXERLINEA line{};
    std::vector<MixerLineControl> controls;
    std::vector<std::unique_ptr<MixerLine>> sources;  // a destination's source lines

protected:
    bool LoadLine(DWORD flags);
};

// A source line of the destination given at construction.
class MixerSourceLine : public MixerLine {
public:
    MixerSourceLine(HMIXER mixer, DWORD destination) : MixerLine(mixer), destination_(destination)
    {}
    bool Load(DWORD index) override;

private:
    DWORD destination_;
};

// A destination line and its sources.
class MixerDestinationLine : public MixerLine {
public:
    using MixerLine::MixerLine;
    bool Load(DWORD index) override;
};

class MixerControl {
public:
    MixerControl() = default;
    virtual ~MixerControl() { Close(); }
    MixerControl(const MixerControl &) = delete;
    MixerControl &operator=(const MixerControl &) = delete;

    // Opens the device the Sound Mapper prefers (device 0 otherwise) and reads every destination
    // that can be read, with its sources and controls. callbackWindow may be null.
    bool Open(HWND callbackWindow);
    void Close();
    bool IsOpen() const { return mixer != nullptr; }
    // The first destination of a component type; null when none.
    MixerLine *FindDestination(DWORD componentType);

    HMIXER mixer = nullptr;
    UINT device = 0;
    MIXERCAPSA caps{};
    std::vector<std::unique_ptr<MixerLine>> destinations;
};

// The process's model, opened without a callback window at its first use.
MixerControl &GlobalMixerControl();

// Mutes the speakers' source lines but wave output, saving their mutes; runs only while nothing
// is muted yet (a second call before the restore does nothing and returns false).
bool MuteSpeakerSources();
// Writes the saved mutes back in the same order; false when nothing was muted.
bool RestoreSpeakerSources();
// 1 between a muting and its restore, else 0.
int SpeakerMuteCount();

}  // namespace skin
