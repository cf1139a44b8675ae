// The external tuner unit: three DirectShow filters (TV tuner, TV audio, crossbar) that tune,
// switch inputs and set the sound for board 1 instead of the card's own tuner.
#pragma once
#include "TvAudio.h"
#include <memory>
#include <string>
#include <vector>

class HestleUnit {
public:
    struct DeviceEntry {
        IUnknown *object;  // the category's interface
        char friendlyName[128];
        CLSID clsid;
        DWORD selected;
    };

    // Finds and sets up the filters unless "HESTLE" in quorvex.ini is 0. The calling thread
    // must have COM initialised; otherwise the unit stays empty.
    HestleUnit();
    ~HestleUnit();
    HestleUnit(const HestleUnit &) = delete;
    HestleUnit &operator=(const HestleUnit &) = delete;

    // True when all three filters are chosen and the audio filter reports present (0x8000000)
    // and powered (0x80000000).
    bool PresentAndPowered();
    // The audio filter's mode with its low 16 bits cleared; 0 without the filter.
    DWORD StateBits();
    // Input codes 5 composite, 6 S-video, 8 tuner; others are connector types.
    void RouteInput(int input);
    // bandFlags low 3 bits: 1 antenna, 2 cable.
    void Tune(long channel, DWORD bandFlags);
    // Bits 16 to 18: 1 language A, 2 language B, 3 stereo then language C, 4 mono, else stereo.
    void SetAudioMode(DWORD flags);
    // 0 stereo available, 64 mono, 128 a language mode, 192 none.
    BYTE AvailableAudio();
    // Settings 0x1000000 (bass) to 0x6000000 (ghost); only the low byte of value counts.
    void SetProperty(DWORD id, DWORD value);

    const DeviceEntry *ChosenTuner() const { return chosenTuner; }
    const DeviceEntry *ChosenAudio() const { return chosenAudio; }
    const DeviceEntry *ChosenCrossbar() const { return chosenCrossbar; }
    DWORD AudioMode() const { return audioMode; }

private:
    void Setup();
    void Choose(std::vector<DeviceEntry> &list, DeviceEntry *entry, const DeviceEntry **chosen);
    void RouteInputLocked(int input);

    // Codec threads and board-information callers share the unit; one call at a time.
    CRITICAL_SECTION lock;
    IAMTVTuner *tuner = nullptr;
    IAMTVAudioUnit *audio = nullptr;
    IAMCrossbar *crossbar = nullptr;
    const DeviceEntry *chosenTuner = nullptr;
    const DeviceEntry *chosenAudio = nullptr;
    const DeviceEntry *chosenCrossbar = nullptr;
    std::vector<DeviceEntry> all, tuners, audios, crossbars;
    DWORD audioMode = 0;
};

// The process's unit. Users hold the returned reference for the length of a call, so a
// re-creation (board information power retries) or the last detach never frees a unit that a
// codec thread is still using.
std::shared_ptr<HestleUnit> AcquireHestleUnit();
// Builds a new unit and puts it in place of the old one (freed by its last user).
void RecreateHestleUnit();
void DestroyHestleUnit();
