// MPEG audio frame decoder: layers I, II and III of MPEG-1 and of the MPEG-2 low sampling
// frequencies (no intensity stereo there), float synthesis, 16-bit stereo output.
#ifndef SOLVANE_CORE_H
#define SOLVANE_CORE_H

#include <stddef.h>
#include <stdint.h>

namespace solvane {

struct FrameHeader {
    int mpeg1;  // 1 = MPEG-1, 0 = MPEG-2 low sampling frequencies
    int layer;  // 1 to 3
    int crc;    // 1 when a CRC word follows the header
    int bitrateIndex;
    int rateIndex;  // 0 to 2 within the version
    int padding;
    int mode;  // 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel
    int modeExt;
    int channels;
    int sampleRate;  // Hz
    int frameBytes;
    int samples;  // per channel: 384 or 1152 (576 for MPEG-2 layer III)
};

// Reads the four header bytes; false when they cannot start a frame this decoder takes
// (sync, reserved values, free format, MPEG-2.5).
bool ParseHeader(const uint8_t *p, FrameHeader &h);

enum class FrameResult { Ok, Error };

class Decoder {
public:
    Decoder();
    void Reset();
    // Decodes one complete frame (h parsed from its first bytes) into interleaved stereo.
    // pcm receives h.samples x 2 values.
    FrameResult DecodeFrame(const FrameHeader &h, const uint8_t *frame, int16_t *pcm);

private:
    struct Granule {
        int part23, bigValues, globalGain, sfCompress, windowSwitching, blockType, mixed;
        int table[3], subblockGain[3], region1Start, region2Start, preflag, sfScale, count1Table;
    };
    FrameResult DecodeLayer1(const FrameHeader &h, const uint8_t *frame);
    FrameResult DecodeLayer2(const FrameHeader &h, const uint8_t *frame);
    FrameResult DecodeLayer3(const FrameHeader &h, const uint8_t *frame);
    void Layer3Granule(const FrameHeader &h, int gr, const Granule (&g)[2], const uint8_t *buf,
                       size_t bufBytes, size_t (&bitPos)[2]);
    void Stereo(const FrameHeader &h, const Granule &g1, int nz[2]);
    static bool Ratio(const FrameHeader &h, const Granule &g1, int pos, int max, float *kl,
                      float *kr);
    void Hybrid(int ch, const Granule &g, const int16_t *sfbS, int nz, float (*out)[32]);
    void Synthesis(int ch, const float *sb, float *pcm);

    // Synthesis history: 16 blocks of 64 values per channel, newest at position vPos_.
    float v_[2][16][64];
    int vPos_[2];
    // Sub-band samples of the current frame for each channel: [slot][sub-band].
    float sb_[2][36][32];
    float out_[2][1152];

    // Layer III state.
    uint8_t resv_[4096 + 8];
    int resvBytes_;
    float xr_[2][576];
    int sfLong_[2][22];
    int sfShort_[2][13][3];
    // Low sampling frequencies with intensity stereo: the right channel's scale factors are
    // intensity positions, and a band's largest value (all bits set) marks it as not coded so.
    int isMaxLong_[22];
    int isMaxShort_[13];
    int scfsi_[2][4];
    float overlap_[2][32][18];
};

}  // namespace solvane

#endif
