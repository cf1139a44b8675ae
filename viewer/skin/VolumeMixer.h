// The master volume (0..1000) and mute of the playback device through the winmm mixer (the
// speaker sources' muting while the card records is MixerControl's).
#pragma once
#include <windows.h>
#include <mmsystem.h>

#include <vector>

namespace skin {

// The mixer device whose product name (lower-cased) holds the Sound Mapper's playback device
// name, device 0 when none does or no name is set; -1 without any mixer device.
int ChoosePlaybackMixer();

class VolumeMixer {
public:
    enum VolumeOp { kUp = 0, kDown = 1, kRead = 2, kWrite = 4, kReadAtOpen = 5 };
    enum MuteOp { kMuteOn = 0, kMuteOff = 1, kMuteRead = 2, kMuteToggle = 3, kMuteReadAtOpen = 4 };

    VolumeMixer() = default;
    ~VolumeMixer();
    VolumeMixer(const VolumeMixer &) = delete;
    VolumeMixer &operator=(const VolumeMixer &) = delete;

    // Opens the device the Sound Mapper prefers (device 0 otherwise); false without a mixer or
    // without a speakers (or undefined) destination: the viewer runs on without volume control.
    bool Open(HWND callbackWindow);
    void Close();
    bool IsOpen() const { return mixer_ != nullptr; }

    bool Volume(int op);
    bool Mute(int op);
    // The line-in (or auxiliary) source's mute: kMuteOn, kMuteOff, kMuteRead into lineMute,
    // kMuteReadAtOpen into lineMuteAtOpen; false without such a source or its mute control.
    bool LineMute(int op);

    int volume = 1000, mute = 0, volumeAtOpen = 1000, muteAtOpen = 0;
    int lineMute = 0, lineMuteAtOpen = 0;
    bool hasLineInput = false;  // a line-in or auxiliary source was found
    int steps = 0;

private:
    bool GetValue(const MIXERCONTROLA &control, LONG *value) const;
    bool SetValue(const MIXERCONTROLA &control, LONG value) const;

    HMIXER mixer_ = nullptr;
    DWORD masterLine_ = 0;
    bool haveVolume_ = false, haveMute_ = false, haveLineMute_ = false;
    MIXERCONTROLA volumeControl_{}, muteControl_{}, lineMuteControl_{};
};

}  // namespace skin
