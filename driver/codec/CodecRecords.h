// The video port arguments of the overlay (the settings blocks of the codec's requests are
// records of the interface header).
#pragma once
#include "ZorbinInterface.h"
#include <cstdint>

namespace zorbin {

// Arguments of the video port set-up that the overlay runs (bus address, bytes, pixels).
struct VideoPortParams {
    uint32_t surfaceBus;     // A
    uint32_t pitch;          // P, bytes
    uint32_t bytesPerPixel;  // not used
    uint32_t format;         // F, pixel format word
    uint32_t left;           // L, horizontal start
    uint32_t firstLine;      // h0
    uint32_t unused[2];
    uint32_t width, height;  // W, H: destination
};

}  // namespace zorbin
