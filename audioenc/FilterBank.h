// Polyphase analysis filter bank of ISO/IEC 11172-3 (layers I, II and III).
#ifndef WENDAL_FILTERBANK_H
#define WENDAL_FILTERBANK_H

#include <stdint.h>

class CAnalysisFilterBank {
public:
    // Zeroes both channels' input windows (first block after a reset).
    void Clear();
    // Takes 32 new PCM samples of a channel (oldest first) and gives its 32 sub-band samples.
    void Run(int ch, const int16_t *pcm, float sb[32]);

private:
    float window_[2][1024];   // input window, stored twice so reads need no wrap
    int offset_[2] = {0, 0};  // write offset, 0 to 511, moving down by 32 per block
};

#endif
