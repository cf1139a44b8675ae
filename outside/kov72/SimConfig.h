// Settings of the simulated card, read from the environment variable KOV72_SIMULATOR:
// "1" for the defaults, or "key=value;key=value" with the keys below.
#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace kov72 {

struct SimConfig {
    unsigned boards = 1;                     // "boards"
    uint32_t flags = 0x8000000;              // "flags": every board's flags (0x80D)
    double speed = 1.0;                      // "speed": clock acceleration (1 = real time)
    std::set<unsigned> liveInputs{5, 6, 8};  // "inputs": e.g. "5,8"; "none" for no signal
    bool unalignedAudioRing = false;         // "unaligned=1": DMA base + 0xD0000 not 8 KB aligned
    uint32_t audioStatus = 0x10;             // "audiostatus": byte read from 0x85
    bool probeC6 = false;                    // "c6=1": serial device 0xC6 answers
    uint64_t ptsStart = 0;                   // "pts": first DTS in 90 kHz ticks
    unsigned tunerAddress =
        0xC2;  // "tuner": serial address of the tuner chip (0xC0, 0xC2, 0xC4; 0 none)
    std::set<std::string> faults;  // "fault": comma list, see SimBoard.h
    double audioClock = 1.0;       // "audioclock": the audio clock's rate against the card's
    std::vector<uint32_t> levels;  // "levels": words the level register gives in turn, capture off
    std::string logFile;           // "log": file that receives each traffic line as it happens

    bool Has(const char *fault) const { return faults.count(fault) != 0; }
    static SimConfig Parse(const std::string &text);
    static bool FromEnvironment(SimConfig &out);  // false when the variable is not set
};

}  // namespace kov72
