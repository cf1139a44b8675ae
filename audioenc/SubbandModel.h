// Psychoacoustic model of layers I and II, computed on the sub-band samples: short FFTs of
// the last 60 samples of each sub-band give an 88-line spectrum, over which a model-2 style
// analysis (57 Bark partitions, tonality by predictability, spreading, absolute threshold)
// yields the signal-to-mask ratio of sub-bands 0 to 29.
#ifndef WENDAL_SUBBANDMODEL_H
#define WENDAL_SUBBANDMODEL_H

class CSubbandModel {
public:
    static const int kRing = 60;   // sub-band samples kept per sub-band
    static const int kLines = 70;  // FFT lines of sub-bands 0 to 13

    // Ring of the last 60 samples per channel and sub-band; the frame encoder writes it.
    float ring[2][32][kRing];

    // Runs the model for channels 0 .. channels - 1; ringPos is the index of the oldest
    // sample. Writes smr[ch][0 .. 29] in dB (30 and 31 are left alone).
    void Run(int ringPos, int channels, float smr[2][32]);

private:
    struct Complex {
        float re, im;
    };
    // Per channel and line: current, previous and the one before.
    Complex hist_[2][kLines][3];
};

#endif
