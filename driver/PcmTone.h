// Test helpers for 16-bit stereo PCM: a two-tone writer and a zero-crossing tone measure.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

// Writes a continuous sine of leftHz on the left channel and rightHz on the right.
struct StereoTone {
    double phase[2] = {0, 0}, step[2];
    StereoTone(double leftHz, double rightHz, unsigned rate)
        : step{2 * 3.14159265358979 * leftHz / rate, 2 * 3.14159265358979 * rightHz / rate}
    {}
    void Fill(uint8_t *data, uint32_t bytes)
    {
        for (uint32_t i = 0; i < bytes / 4; ++i)
            for (int ch = 0; ch < 2; ++ch) {
                const int16_t v = int16_t(8000 * std::sin(phase[ch]));
                phase[ch] += step[ch];
                memcpy(data + 4 * i + 2 * ch, &v, 2);
            }
    }
};

// Positive-going zero crossings per second of one channel of 16-bit stereo samples.
inline double ToneHz(const std::vector<uint8_t> &pcm, int channel, unsigned rate)
{
    const size_t frames = pcm.size() / 4;
    unsigned crossings = 0;
    int16_t previous = 0;
    for (size_t i = 0; i < frames; ++i) {
        int16_t v;
        memcpy(&v, pcm.data() + 4 * i + 2 * channel, 2);
        if (i && previous < 0 && v >= 0) ++crossings;
        previous = v;
    }
    return frames ? crossings * double(rate) / double(frames) : 0;
}
