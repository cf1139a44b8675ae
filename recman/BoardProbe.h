// The capture boards as the card driver library reports them.
#pragma once
#include <cstdint>

struct BoardProbeResult {
    uint32_t cardFlags = 3;  // bit 0 composite, bit 1 S-Video, bit 2 tuner
    uint8_t ycNr[10] = {0};
    uint8_t ghostReducer[10] = {0};
    int boards = 0;
    bool attached = false;
};

// Binds Zorbin.dll by ordinal and reads every board's information.
BoardProbeResult ProbeBoards();
