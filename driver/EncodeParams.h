// The masked encode parameter blocks (video encode, frame, audio encode) and the ordered
// encoder command list they turn into; the list is sent to the encoder chip at every start.
#pragma once
#include "VorlStream.h"
#include <cstdint>
#include <list>

namespace zorbin {

#pragma pack(push, 1)
struct EncoderCommand {
    uint16_t base;     // used only when reading back
    uint16_t command;  // 0x8000 standard, 0x8002 parameter by index, 0x800A end of a set
    uint16_t index;
    uint16_t value;
    uint16_t value2;
};

struct VideoEncodeBlock {
    uint32_t mask;           // default 0x1FF7
    uint32_t mpegType;       // 1 MPEG-1, 2 MPEG-2
    uint32_t codingWord;     // profile and level byte, 0x48
    uint32_t pictureSwitch;
    uint16_t hOffset, vOffset;
    uint16_t width, height;
    uint32_t index49;
    uint32_t bitRate;        // units of 400 bit/s
    uint32_t vbvSize;        // units of 2048 bytes
    uint16_t m, n;
    uint32_t maxBitRate;     // units of 400 bit/s, 0 = constant
    uint32_t index51High;
    uint16_t frameLimit;     // 0 = none
    uint16_t aspect;         // 32 (4:3), 48 (16:9), 512
    uint32_t lowDelay;
};

struct FrameParamBlock {
    uint32_t mask;           // default 0x1F
    uint16_t pictureWord1, pictureWord2;
    uint32_t returnedOnly;   // 200
    uint32_t pictureSwitch;
    int32_t driftLimit;      // frames, -1 disables
    uint32_t underflowNotify;
    uint32_t reserved;
};

struct AudioEncodeBlock {
    uint32_t mask;           // default 0xFF
    uint32_t layer;
    uint32_t protection;
    uint32_t bitRate;        // bit/s
    uint32_t mode, modeExtension, copyright, original, emphasis;
};
#pragma pack(pop)
static_assert(sizeof(EncoderCommand) == 10, "EncoderCommand");
static_assert(sizeof(VideoEncodeBlock) == 56, "VideoEncodeBlock");
static_assert(sizeof(FrameParamBlock) == 28, "FrameParamBlock");
static_assert(sizeof(AudioEncodeBlock) == 36, "AudioEncodeBlock");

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
    std::list<EncoderCommand> Commands();   // a copy, taken under the lock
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

} // namespace zorbin
