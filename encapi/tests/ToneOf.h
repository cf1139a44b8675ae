// Frequency of a recording's audio, measured on its decoded samples, and the WAV header check.
#pragma once
#include "TestKit.h"
#include <gtest/gtest.h>
#include <cstdint>
#include <cstring>
#include <string>

// The sample data size of a WAV file of more than 46 bytes (its header), checked against the
// file's length and its RIFF size.
inline uint32_t CheckedWaveDataBytes(const std::string &data)
{
    uint32_t riff = 0, bytes = 0;
    memcpy(&riff, &data[4], 4);
    memcpy(&bytes, &data[42], 4);
    EXPECT_EQ(data.size() - 46, bytes);
    EXPECT_EQ(bytes + 38, riff);
    return bytes;
}

// Frequency (Hz) of the first audio stream of a file, decoded by ffmpeg to 48 kHz mono with the
// given channel options (e.g. "-ac 1"), from the zero crossings of its samples.
inline double DecodedToneHz(const std::string &winPath, const std::string &channelOptions)
{
    bool ok = false;
    std::string raw = winPath + ".raw";
    qvtest::RunHostText("ffmpeg -nostdin -v error -y -i '" + qvtest::WindowsToUnixPath(winPath) +
                            "' " + channelOptions + " -ar 48000 -f s16le '" +
                            qvtest::WindowsToUnixPath(raw) + "'",
                        &ok, 60000);
    std::string pcm = qvtest::ReadFileText(raw);
    size_t n = pcm.size() / 2, crossings = 0;
    const int16_t *v = reinterpret_cast<const int16_t *>(pcm.data());
    for (size_t i = 1; i < n; ++i) crossings += (v[i - 1] < 0) != (v[i] < 0);
    return n ? crossings / 2.0 / (n / 48000.0) : 0;
}
