// Psychoacoustic model of layer III (a model-2 analysis on 1024- and 256-point FFTs of the
// PCM): perceptual entropy, allowed-distortion ratios per scale-factor band and the block
// type, one granule ahead.
#ifndef WENDAL_LAYER3MODEL_H
#define WENDAL_LAYER3MODEL_H

#include <stdint.h>

struct Layer3ModelResult {
    float pe;                 // perceptual entropy of this call
    float ratioLong[21];      // from the previous call
    float ratioShort[12][3];  // [band][window], from the previous call
    int blockType;            // 0 normal, 1 start, 2 short, 3 stop
};

class CLayer3Model {
public:
    static const int kMaxLong = 72;
    static const int kMaxShort = 48;

    // Rebuilds the tables on the next call (new stream or sampling frequency).
    void Invalidate() { ready_ = false; }
    // One granule of one channel: 576 new samples. Returns an error code (0 = none).
    int Run(const int16_t *pcm, int ch, int layer, float rateHz, Layer3ModelResult &out);

private:
    int Build(int rate, int layer);

    // Per-stream tables.
    bool ready_ = false;
    int nLong_ = 0, nShort_ = 0;
    int partOfLine_[513];
    int partOfLineS_[129];
    float numlines_[kMaxLong], minval_[kMaxLong], qthr_[kMaxLong], norm_[kMaxLong], bval_[kMaxLong];
    float qthrS_[kMaxShort], normS_[kMaxShort], snrS_[kMaxShort], bvalS_[kMaxShort];
    float spread_[kMaxLong][kMaxLong];
    float spreadS_[kMaxShort][kMaxShort];
    // Weight of each partition in each scale-factor band (long 21, short 12).
    float bandW_[21][kMaxLong];
    float bandWS_[12][kMaxShort];
    float window_[1024], windowS_[256];

    // Per-channel state (zero when the encoder is created).
    int16_t buf_[2][1344];
    float r_[2][2][6], phi_[2][2][6];  // [slot][ch][line] of lines 0 to 5
    int toggle_ = 0;
    float nb1_[2][kMaxLong], nb2_[2][kMaxLong];
    int blockType_[2];  // decision of the previous call
    float ratioLong_[2][21], ratioShort_[2][12][3];
};

#endif
