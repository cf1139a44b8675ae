// The multiplexer's view of the driver library's exchange records (options, output-callback and
// DVD blocks, buffer descriptors, requests), and the codec settings it is checked against.
#pragma once
#include "ZorbinInterface.h"
#include <cstdint>

#define MUX_STDCALL ZORBIN_STDCALL

// The exchange records are those of the driver library's interface.
using zorbin::BufferDescriptor;
using zorbin::MuxCallbackBlock;
using zorbin::MuxDvdBlock;
using zorbin::MuxDvdStartProc;
using zorbin::MuxDvdVobuProc;
using zorbin::MuxOptions;
using zorbin::MuxOutputProc;
using zorbin::MuxRequest;

// 90 kHz time stamp meaning "none".
constexpr int64_t kMuxNoTimeStamp = zorbin::kNoTimeStamp;

// What the multiplexer takes from the session's encode parameter blocks.
struct MuxCodecSettings {
    uint32_t videoMpegType;  // 1 or 2
    uint32_t videoBitRate;   // units of 400 bit/s
    uint32_t maxBitRate;     // units of 400 bit/s; 0 = constant rate
    uint32_t vbvSize;        // units of 2048 bytes
    uint16_t gopM, gopN;     // anchor distance, GOP length
    uint32_t ntsc;           // 1 NTSC (29.97 Hz), 0 PAL (25 Hz)
    uint32_t audioLayer;     // 1 or 2
    uint32_t audioBitRate;   // bit/s
    uint32_t sampleRate;     // Hz
};

// Upper bound of the MPEG audio bytes the software encoder can emit for `pcmBytes` of 16-bit
// stereo PCM at the given layer, bit rate (bit/s) and sample rate (Hz): whole frames, padding
// included, plus the frame a carried-over partial frame can complete.
uint32_t MuxAudioOutputBound(uint32_t pcmBytes, uint32_t layer, uint32_t bitRate,
                             uint32_t sampleRate);
// The same bound for the highest rate the multiplexer accepts (448 kbit/s layer I at 32 kHz).
uint32_t MuxAudioOutputBoundAnyRate(uint32_t pcmBytes);
