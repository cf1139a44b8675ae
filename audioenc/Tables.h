// Standard tables of ISO/IEC 11172-3 and 13818-3 shared by the layer encoders.
#ifndef WENDAL_TABLES_H
#define WENDAL_TABLES_H

#include <stdint.h>

#include "MpegConstants.h"

// Analysis window C[i] of the polyphase filter bank (Table C.1).
extern const float kAnalysisWindow[512];

// Bit rates and sampling frequencies: mpeg::kAudioBitRateKbps and mpeg::kAudioSampleRateHz,
// by [version][...] (version 1 MPEG-1, 0 the lower sampling frequencies).

// Sampling frequencies in kHz as single-precision values, by [version][sampling index].
extern const float kSampleRateKHz[2][3];

// The 63 scale factors 2.0 x 2^(-k/3).
extern const float kScaleFactor[63];

// Layer II quantiser classes (Table C.4): steps, bits of one code (of a group of three for
// grouped classes), samples per code (3 = three separate codes, 1 = one grouped code).
struct QuantClass {
    int32_t steps;
    int32_t bits;
    int32_t group;  // 3: ungrouped (three codes of 'bits' bits), 1: grouped
    float snr;      // dB
    float a, b;     // quantisation coefficients A and B
};
extern const QuantClass kQuantClass[17];

// Layer II allocation table, expanded: for each sub-band the nbal and, per allocation index,
// the quantiser class (-1 for index 0, no allocation).
struct AllocTable {
    int32_t sblimit;
    int8_t nbal[32];
    int8_t cls[32][16];
};
// Tables B.2a, B.2b, B.2c, B.2d of 11172-3 (0 to 3) and B.1 of 13818-3 (4).
const AllocTable &GetAllocTable(int number);

#endif
