// Intra-only MPEG-1 / MPEG-2 video writer of the simulated encoder chip: every macroblock is
// intra coded with its DC coefficients only (ISO/IEC 11172-2, ISO/IEC 13818-2), which is
// cheap and still decodes to a recognisable test picture.
#pragma once
#include <cstdint>
#include <vector>

namespace kov72 {

struct SimVideoFormat {
    bool mpeg1 = false;
    unsigned width = 720, height = 480;  // pixels, multiples of 16
    bool pal = false;                    // 25 Hz, else 30000/1001 Hz
    unsigned profileLevel = 0x48;        // MPEG-2 profile_and_level_indication
    bool lowDelay = false;
    uint32_t bitRate400 = 10000;  // units of 400 bit/s
    unsigned vbv = 112;           // units of 16 kbit
    unsigned aspect = 2;          // aspect_ratio_information
    unsigned displayWidth = 720, displayHeight = 480;
    unsigned m = 3, n = 15;  // anchor distance and GOP length
};

// What the picture shows; read back from decoded frames by the tests.
struct SimPictureContent {
    uint32_t frame = 0;   // display-order frame counter
    uint32_t source = 5;  // input (5, 6, 8) or tuned channel
    // A picture from the host instead of the test picture: Y, Cb, Cr per macroblock, rows of
    // width / 16 macroblocks (empty: the test picture).
    const std::vector<uint8_t> *macroblocks = nullptr;
};

class SimBitWriter {
public:
    void Put(uint32_t value, unsigned bits);
    void StartCode(uint32_t code);  // byte-aligns with zero bits, then 00 00 01 code
    void Align();
    std::vector<uint8_t> &Bytes()
    {
        Align();
        return bytes_;
    }

private:
    std::vector<uint8_t> bytes_;
    uint32_t acc_ = 0;
    unsigned used_ = 0;
};

enum SimPictureType { kPictureI = 1, kPictureP = 2, kPictureB = 3 };

// Appends one access unit (sequence and GOP headers when gopStart) to out.
void EncodeSimPicture(const SimVideoFormat &f, SimPictureType type, unsigned temporalRef,
                      bool gopStart, uint32_t gopFrame, const SimPictureContent &content,
                      std::vector<uint8_t> &out);

// Luma of macroblock (mx, my) of the test picture, and its chroma.
void SimTestPatternMacroblock(const SimVideoFormat &f, const SimPictureContent &c, unsigned mx,
                              unsigned my, uint8_t &y, uint8_t &cb, uint8_t &cr);

// The tuned channel's number as the live picture shows it on the tuner input: two digits in the
// test picture's font, white, in the top right corner under the bars (macroblock rows 4-8,
// columns cols - 8 to cols - 2, 4 columns per digit). True for a lit macroblock; never for
// channel 0 (none tuned).
bool SimChannelMark(const SimVideoFormat &f, uint32_t channel, unsigned mx, unsigned my);

}  // namespace kov72
