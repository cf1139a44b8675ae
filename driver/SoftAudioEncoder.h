// Software MPEG audio path of a codec: 32-bit stereo PCM words are scaled by the codec's audio
// gains and encoded one whole frame per encoder call, each frame flushed at once, so the
// output of a call is exactly its frames.
#pragma once
#include "EncodeParams.h"
#include "MpegAudioEncode.h"
#include <cstdint>

namespace zorbin {

class CAudioCapture;

class SoftAudioEncoder {
public:
    static constexpr uint32_t kBufferBytes = 16384;  // 4096 stereo sample frames
    static constexpr uint32_t kFrameRoom = 8192;     // output room offered to each frame

    explicit SoftAudioEncoder(const CAudioCapture *gains);
    ~SoftAudioEncoder();
    SoftAudioEncoder(const SoftAudioEncoder &) = delete;
    SoftAudioEncoder &operator=(const SoftAudioEncoder &) = delete;

    // Sampling frequency in Hz; parameters from the codec's audio encode block.
    void Configure(uint32_t samplingFrequency, const AudioEncodeBlock &params);
    // Returns the sample frames encoded (whole frames), 0 when the input only added to the
    // pending samples. frameOffsets receives frameCount + 1 entries; output must hold
    // (frames of the call) x kFrameRoom bytes.
    uint32_t Encode(const uint8_t *input, uint32_t inputBytes, uint8_t *output, uint32_t *totalBytes,
                    uint32_t *frameCount, uint32_t *frameOffsets, bool swapChannels);
    // Sample frames per audio frame (384 for layer I, else 1152).
    uint32_t FrameSamples() const { return info_.layer == 1 ? 384 : 1152; }
    uint32_t Pending() const { return uint32_t(pending_); }
    int32_t FramesEncoded() const { return framesEncoded_; }
    // Takes the last frame of the previous call back out of the count (a cut stream end).
    void DropLastFrame() { --framesEncoded_; }
    void ResetFramesEncoded() { framesEncoded_ = 0; }
    bool Ready() const { return handle_ && bufferA_ && bufferB_ && info_.layer != 0; }

private:
    const CAudioCapture *owner_;  // the gains; null in the load probe
    MpegAudioEncodeHandle *handle_ = nullptr;
    MpegAudioEncodeInfo info_{};
    uint8_t *bufferA_ = nullptr, *bufferB_ = nullptr;
    int32_t pending_ = 0;
    uint8_t *current_ = nullptr;
    int32_t framesEncoded_ = 0;
};

} // namespace zorbin
