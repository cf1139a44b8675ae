// The analogue front end of a board: the video decoder (serial-bus decoder or the MN673794),
// the video settings and the local decoder settings, the bridge's 0x3C and 0x4C shadows, the
// picture values with the "TREL" offsets, input detection and the field sync.
#pragma once
#include "CodecRecords.h"
#include "VorlStream.h"
#include <cstdint>

namespace zorbin {

class CVorlCodec;

class CVorlFrontEnd {
public:
    explicit CVorlFrontEnd(CVorlCodec &codec);

    // Board flags known at attach: boards with the MN673794 (0x2000) get its defaults.
    void Attached(uint32_t boardFlags);
    // The shadows read from the bridge when the codec starts; false when it does not answer.
    bool LoadShadows();

    int32_t VideoEnable();
    void VideoDisable();
    int32_t SetVideoSettings(const DrvVideoSettings &s);
    int32_t DetectVideoInput(uint32_t out[15]);
    // Request 0x101: the MN673794 switches and the tuner-unit switch.
    int32_t SetLocalDecoderSettings(const LocalDecoderSettings &s);
    // The MN673794 register set of a standard with the settings block and the ini overrides.
    void LoadDecoderRegisters(uint32_t standard);
    const DecoderRegister *DecoderRegisters() const { return mnSet_; }
    // Waits (bounded) for the field bit on boards that need it, then lets the field sync go.
    int32_t FieldSyncEnable();
    // The decoder's lock on the current input's signal.
    bool SignalLocked();

    // Copies of the settings blocks for the get requests (60 and 32 bytes).
    void CopyVideoSettings(void *out);
    void CopyLocalSettings(void *out);

    // Single words, read without the lock by the other parts.
    uint32_t Standard() const { return video_.standard; }
    bool Pal() const { return video_.standard != 1; }
    double FrameRate() const { return Pal() ? 25.0 : 29.97; }
    uint32_t Input() const { return video_.input; }
    uint32_t TunerUnitSwitch() const { return mnSettings_.tunerUnit; }
    uint16_t Local3C() const { return shadow3C_; }
    uint16_t Local4C() const { return shadow4C_; }
    // The bridge's overlay colour word (brightness, contrast, saturation).
    uint32_t OverlayColour() const
    {
        return video_.overlayBrightness << 24 | video_.overlayContrast << 16 |
               video_.overlaySaturation;
    }

private:
    // Picture offsets of the "TREL" setting, by board, tuner chip and input.
    struct PictureOffsets {
        int32_t brightness, contrast, hue, saturation, step;
    };
    int32_t ApplyVideoSettings(const DrvVideoSettings &s, int &hostStandard);
    PictureOffsets TrelOffsets(bool &ok);
    bool ApplyPicture(uint32_t mask);
    int32_t DetectDecoderInput(uint32_t out[15]);
    bool DecoderLocked();
    bool ReadDecoderStatus(uint16_t reg, uint16_t *value);
    bool WriteDecoder(uint8_t reg, uint8_t value);
    bool WriteShadow(uint32_t reg, uint16_t &shadow, uint16_t value);

    CVorlCodec &codec_;
    CriticalSection lock_;  // the settings blocks, the decoder image and set, the shadows
    DrvVideoSettings video_{};
    uint32_t videoEnables_ = 0;
    uint8_t decoderImage_[192][4] = {};
    DecoderRegister mnSet_[17] = {};
    LocalDecoderSettings mnSettings_{0x3F, 0, 1, 0x6108, 0x09C8, 0, 1, {0, 0}};
    uint16_t shadow3C_ = 0, shadow4C_ = 0;
};

}  // namespace zorbin
