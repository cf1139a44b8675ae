// The wave output mixer: the device chosen by the sound mapper's playback name, its destination
// lines with their source lines and controls, and the mute switch of a line.
#pragma once
#include <windows.h>
#include <mmsystem.h>
#include <vector>

class MixerControl {
public:
    struct Control {
        MIXERCONTROLA control;
        std::vector<MIXERCONTROLDETAILS_UNSIGNED>
            values;  // one channel; item count for multiple-item controls
    };
    struct Line {
        MIXERLINEA line;
        std::vector<Control> controls;
        std::vector<Line> sources;
        const Control *FindControl(DWORD type) const;
    };

    ~MixerControl() { Close(); }
    // callback: a window for MM_MIXM_ notifications, or NULL.
    bool Open(HWND callback);
    void Close();
    bool IsOpen() const { return mixer_ != nullptr; }
    UINT DeviceId() const { return device_; }
    const MIXERCAPSA &Caps() const { return caps_; }
    const std::vector<Line> &Destinations() const { return destinations_; }
    // The destination line of a component type (MIXERLINE_COMPONENTTYPE_DST_...), or NULL.
    const Line *FindDestination(DWORD componentType) const;
    // Reads the line's mute switch, first writing `set` (0 or 1) to every channel when set >= 0;
    // returns the current value, or -1 when the line has no mute control.
    int Mute(const Line &line, int set = -1);

    // The device a playback name selects: the first whose lower-cased name contains it, else 0.
    static UINT DeviceForPlaybackName(const char *playback);

private:
    bool ReadLine(MIXERLINEA &line, DWORD flags, Line &out);
    bool ReadValues(Control &c);

    HMIXER mixer_ = nullptr;
    UINT device_ = 0;
    MIXERCAPSA caps_{};
    std::vector<Line> destinations_;
};

// The sound mapper's playback device name, lower-cased (empty when not set).
void SoundMapperPlayback(char *name, size_t size);
// The maker's sound device plays the wave output.
bool IsMakersPlaybackDevice();
