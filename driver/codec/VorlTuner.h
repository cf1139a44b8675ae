// The board's tuner: channel selection from the built-in channel tables through the tuner's
// synthesizer on the serial bus, the country, the audio processor's mode and the caption of
// the tuned channel.
#pragma once
#include "TunerChannelTable.h"
#include "VorlStream.h"
#include "ZorbinInterface.h"
#include <cstdint>
#include <string>

namespace zorbin {

class CVorlCodec;

class CVorlTuner {
public:
    explicit CVorlTuner(CVorlCodec &codec) : codec_(codec) {}

    int32_t SelectChannel(int32_t channel, uint32_t flags, DrvTunerInfo *info, const char *text);
    int32_t GetChannelCount(uint32_t band, uint32_t *count);
    int32_t SetChannelFineTune(const uint32_t block[4]);
    int32_t SetAudioMode(uint32_t flags);
    void SetCountry(uint32_t index);
    uint32_t Country();

    // Switching to the tuner input: probe, the stored synthesizer message again, the audio mode.
    void TunerInputSequence();
    // The overlay caption of the current input: "COM", "S-VIDEO", or the channel's caption and text.
    void ShowInputCaption();
    // The audio processor mode word as its three-byte message.
    bool SendAudioMode();

    // Single words, read without the lock by the other parts.
    uint8_t Address() const { return pll_[0]; }  // serial address of the tuner chip, 0 until probed
    uint16_t AudioProcessorMode() const { return audioProcessorMode_; }

private:
    bool TuneSequence(const uint8_t pll[5], uint32_t flags);

    CVorlCodec &codec_;
    CriticalSection lock_;  // channel tables, country, synthesizer message, captions, audio mode
    CTunerChannelTable channels_;
    uint32_t country_ = 0;
    uint8_t pll_[5] = {};  // last synthesizer message; its address byte is 0 until probed
    std::string channelCaption_, channelText_;
    uint16_t audioProcessorMode_ = 0x84;
};

}  // namespace zorbin
