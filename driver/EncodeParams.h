// The masked encode parameter blocks (video encode, frame, audio encode) and the ordered
// encoder command list they turn into; the list is sent to the encoder chip at every start.
#pragma once
#include "VorlStream.h"
#include "ZorbinInterface.h"
#include <cstdint>
#include <list>

namespace zorbin {

class CEncodeParams {
public:
    // Defaults for a standard (1 NTSC, else PAL).
    void SetDefaults(uint32_t standard);

    bool AddCommand(uint32_t command, uint32_t index, uint32_t value, uint32_t value2);
    int32_t MergeCommands(uint32_t count, const EncoderCommand *entries, uint32_t *taken);
    int32_t SetVideoEncode(const VideoEncodeBlock &b, uint32_t standard);
    bool SetGop(uint32_t m, uint32_t n);
    // Returns true when the picture-structure switch changed the list (stream notice).
    bool SetFrameParams(const FrameParamBlock &b, uint32_t standard);
    void SetAudioEncode(const AudioEncodeBlock &b);
    void SetDriftLimit(int32_t frames) { frame_.driftLimit = frames; }

    const VideoEncodeBlock &Video() const { return video_; }
    const FrameParamBlock &Frame() const { return frame_; }
    const AudioEncodeBlock &Audio() const { return audio_; }
    std::list<EncoderCommand> Commands();  // a copy, taken under the lock
    CriticalSection &ParameterLock() { return lock_; }

private:
    void Merge(EncoderCommand e);  // lock held
    uint16_t IndexZeroWord() const;

    CriticalSection lock_;  // guards commands_
    std::list<EncoderCommand> commands_;
    VideoEncodeBlock video_{};
    FrameParamBlock frame_{};
    AudioEncodeBlock audio_{};
};

}  // namespace zorbin
