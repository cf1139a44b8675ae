// The settings blocks of the codec's requests (video, decoder, audio input) and the video
// port arguments of the overlay.
#pragma once
#include <cstdint>

namespace zorbin {

// Arguments of the video port set-up that the overlay runs (bus address, bytes, pixels).
struct VideoPortParams {
    uint32_t surfaceBus;    // A
    uint32_t pitch;         // P, bytes
    uint32_t bytesPerPixel; // not used
    uint32_t format;        // F, pixel format word
    uint32_t left;          // L, horizontal start
    uint32_t firstLine;     // h0
    uint32_t unused[2];
    uint32_t width, height; // W, H: destination
};

#pragma pack(push, 1)
struct DrvVideoSettings {
    uint32_t mask;
    uint32_t standard;    // 1 NTSC, else PAL
    uint32_t input;       // 5 composite, 6 S-video, 8 tuner
    int32_t brightness, contrast, hue, saturation;
    uint32_t stored28;
    uint32_t overlayBrightness, overlayContrast, overlaySaturation, overlayEnable;
    uint32_t stored48;
    int32_t aperture, step;
};
struct DecoderRegister {
    uint8_t reg;
    uint8_t zero;
    uint16_t value;
};
struct LocalDecoderSettings {
    uint32_t mask;          // default 0x3F
    uint32_t inUse;         // 1 on boards with flag 0x2000
    uint32_t decoderMode;   // 0, 1 or 2; default 1
    uint16_t reg3C, reg3D;  // defaults 0x6108, 0x09C8
    uint32_t reg16Switch;
    uint32_t tunerUnit;     // default 1
    uint32_t reserved[2];
};
struct AudioInputSettings {
    uint32_t mask, sampleRate, inputSelect, monitor, leftGain, rightGain;
    int32_t leftFactor, rightFactor;
    uint32_t percentage;
};
#pragma pack(pop)
static_assert(sizeof(DrvVideoSettings) == 60, "DrvVideoSettings");
static_assert(sizeof(AudioInputSettings) == 36, "AudioInputSettings");
static_assert(sizeof(LocalDecoderSettings) == 32, "LocalDecoderSettings");
static_assert(sizeof(DecoderRegister) == 4, "DecoderRegister");

} // namespace zorbin
