// What the simulated card keeps for every process of the system that opens it, as a card's
// kernel driver does: the front end's registers (the serial-bus decoder, the MN673794, the
// local-bus board registers, the tuner synthesizer's last message) and the board's traffic.
// One named page-file mapping per board, made by the first process that opens the board and
// zero filled, which is the power-on state; it lasts while any process holds the board.
// The bridge's register window, the encoder chip, the DMA buffer and the board events stay
// with the process that drives them.
#pragma once
#include <windows.h>
#include <cstdint>
#include <string>
#include <vector>

namespace kov72 {

const unsigned kSimTrafficLines = 16384;

struct SimTrafficLine {
    volatile LONG serial;  // number of the line from 1; 0 while it is being written
    char text[44];
};

struct SimSharedState {
    uint8_t decoder[256];     // serial-bus decoder at 0x42, by register
    uint16_t decoderMn[128];  // MN673794 registers as last written
    uint16_t board3C, board3D, board4C;
    uint8_t tunerPll[4];  // divider high, low, control, band
    volatile LONG trafficCount;
    SimTrafficLine traffic[kSimTrafficLines];
};

// Name of board `index`'s mapping.
std::string SimSharedName(unsigned index);

// Opens (or makes) board `index`'s shared state; *mapping receives the mapping's handle, null
// when the state could not be shared and a private one was made instead.
SimSharedState *AttachSimShared(unsigned index, HANDLE *mapping);
void DetachSimShared(SimSharedState *state, HANDLE mapping);

// Appends one traffic line (cut to 43 characters).
void AddSimTraffic(SimSharedState &state, const std::string &line);

// The traffic of board `index` as every process that opened it caused it, oldest first (the
// last kSimTrafficLines lines); empty when no process holds the board.
std::vector<std::string> SimTraffic(unsigned index);

}  // namespace kov72
