// Capture on the board: the video capture count, the audio input (its settings and the words
// shifted to the audio chip), the audio DMA and its capture ring in the common buffer, whose
// pages go to the session's audio stream, and the input levels.
#pragma once
#include "CodecRecords.h"
#include "VorlStream.h"
#include <cstdint>

namespace zorbin {

class CVorlCodec;

class CAudioCapture {
public:
    // The input select default follows the session's mode and option.
    CAudioCapture(CVorlCodec &codec, uint32_t mode, uint32_t option);

    // The capture ring's place in the common buffer (bus addresses).
    void Attached(uint32_t commonBufferBus);

    int32_t VideoCaptureOn();
    void VideoCaptureOff();
    int32_t StartAudioCapture(bool flag);
    int32_t StopAudioCapture(bool flag);
    // The audio capture count: the first start enables the ring's events and the DMA.
    int32_t CountedAudioStart();
    void CountedAudioStop();
    // One board event 0x2000: the ring's new pages to the session's audio stream.
    int32_t DeliverAudioPages();
    int32_t SetAudioSettings(const AudioInputSettings &s);
    void CopySettings(void *out);  // 36 bytes
    // The two input levels (left, right) as four bytes.
    void Levels(uint8_t *out);

    // Gain words of the PCM pass-through: left factor, right factor, percentage.
    void Gains(int32_t &left, int32_t &right, uint32_t &percentage) const;
    uint32_t SampleRate() const { return audio_.sampleRate; }

private:
    bool AudioInputEnable(bool on);

    CVorlCodec &codec_;
    mutable CriticalSection lock_;  // settings, audio words, capture counts, ring position, levels
    AudioInputSettings audio_{};
    uint16_t audioWords_[4] = {0x01FF, 0x03FF, 0x0520, 0x0609};
    uint32_t videoCaptures_ = 0;
    uint32_t audioCaptures_ = 0, audioInputEnables_ = 0, audioDmaEnables_ = 0;
    // Audio capture ring: bus addresses; 8 KB pages.
    uint32_t ringStart_ = 0, ringEnd_ = 0, ringPosition_ = 0;
    bool ringAligned_ = false, ringStarted_ = false;
    int16_t levels_[2] = {};
};

}  // namespace zorbin
