/*
 * Writes MPEG-1 or MPEG-2 video pictures whose macroblocks are each one flat colour.
 * EncodeSimPicture sends the optional sequence and GOP headers, the picture header and then one
 * slice per macroblock row through a single SimBitWriter, and appends the result to the caller's
 * buffer. Macroblocks are intra coded with DC coefficients alone, even in P and B pictures, so no
 * picture needs another to be decoded. The colours are the caller's macroblock averages or,
 * without them, the test pattern.
 */
#include "SimMpegEncoder.h"

namespace kov72 {

// Appends the low `bits` bits of value, highest first. A partial byte stays in acc_ and used_
// between calls, so fields may straddle bytes; bits must not exceed 32, the width of value.
void SimBitWriter::Put(uint32_t value, unsigned bits)
{
    for (unsigned i = bits; i-- > 0;) {
        acc_ = (acc_ << 1) | ((value >> i) & 1);
        if (++used_ == 8) {
            bytes_.push_back(uint8_t(acc_));
            acc_ = 0;
            used_ = 0;
        }
    }
}

void SimBitWriter::Align()
{
    if (used_) Put(0, 8 - used_);
}

void SimBitWriter::StartCode(uint32_t code)
{
    // Start codes must begin on a byte boundary; with 3 bits pending, Align adds 5 zeros.
    Align();
    Put(0x000001, 24);
    Put(code, 8);
}

namespace {

// Table B.12 / B.13: dct_dc_size_luminance and dct_dc_size_chrominance {code, length}.
const uint16_t kDcLumaCode[12][2] = {{0x4, 3},  {0x0, 2},  {0x1, 2},   {0x5, 3},
                                     {0x6, 3},  {0xE, 4},  {0x1E, 5},  {0x3E, 6},
                                     {0x7E, 7}, {0xFE, 8}, {0x1FE, 9}, {0x1FF, 9}};
const uint16_t kDcChromaCode[12][2] = {{0x0, 2},  {0x1, 2},   {0x2, 2},    {0x6, 3},
                                       {0xE, 4},  {0x1E, 5},  {0x3E, 6},   {0x7E, 7},
                                       {0xFE, 8}, {0x1FE, 9}, {0x3FE, 10}, {0x3FF, 10}};

// Intra block with only its DC coefficient: dct_dc_size, dct_dc_differential, end of block.
void PutDcBlock(SimBitWriter &w, int dc, int &pred, bool chroma)
{
    int diff = dc - pred;
    // pred is the caller's variable, so the next block of the same component is coded against this
    // one.
    pred = dc;
    unsigned mag = unsigned(diff < 0 ? -diff : diff), size = 0;
    while (mag >> size) ++size;
    const uint16_t *code = chroma ? kDcChromaCode[size] : kDcLumaCode[size];
    w.Put(code[0], code[1]);
    // Negative differences are sent as diff + 2^size - 1, which makes their top bit 0. Going from
    // 180 to 162 gives -18: size 5, then 13 as 01101. A difference of 0 has size 0 and no bits
    // here.
    if (size) w.Put(uint32_t(diff > 0 ? diff : diff + (1 << size) - 1), size);
    w.Put(0x2, 2);  // end_of_block, Table B.14
}

// 3 x 5 digit font, one bit per macroblock, rows top to bottom, bit 2 = left column.
const uint8_t kFont[10][5] = {{7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7},
                              {5, 5, 7, 1, 1}, {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1},
                              {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}};

bool DigitPixel(uint32_t value, unsigned digits, unsigned col, unsigned row)
{
    unsigned d = col / 4, x = col % 4;
    if (d >= digits || x == 3 || row >= 5) return false;
    uint32_t v = value;
    // Drops the digits to the right of digit d: for 42 in two digits, d = 0 divides once and shows
    // 4, d = 1 shows 2. Short values get leading zeros.
    for (unsigned i = d + 1; i < digits; ++i) v /= 10;
    return (kFont[v % 10][row] >> (2 - x)) & 1;
}

unsigned FrameRateCode(const SimVideoFormat &f)
{
    return f.pal ? 3 : 4;
}

void PutSequenceHeaders(SimBitWriter &w, const SimVideoFormat &f)
{
    w.StartCode(0xB3);  // sequence_header
    w.Put(f.width & 0xFFF, 12);
    w.Put(f.height & 0xFFF, 12);
    w.Put(f.aspect, 4);
    w.Put(FrameRateCode(f), 4);
    // Low 18 bits of the rate; MPEG-2 carries the upper 12 in the sequence extension, as it does
    // the top 2 bits of width and height.
    w.Put(f.bitRate400 & 0x3FFFF, 18);
    w.Put(1, 1);  // marker_bit
    w.Put(f.vbv & 0x3FF, 10);
    w.Put(0, 1);  // constrained_parameters_flag
    w.Put(0, 2);  // no quantiser matrices
    // A decoder tells MPEG-1 from MPEG-2 by the absence of the sequence extension, so nothing may
    // follow here.
    if (f.mpeg1) return;
    w.StartCode(0xB5);  // sequence_extension
    w.Put(1, 4);
    w.Put(f.profileLevel & 0xFF, 8);
    w.Put(1, 1);  // progressive_sequence
    w.Put(1, 2);  // chroma_format 4:2:0
    w.Put(f.width >> 12, 2);
    w.Put(f.height >> 12, 2);
    w.Put(f.bitRate400 >> 18, 12);
    w.Put(1, 1);
    w.Put(0, 8);  // vbv_buffer_size_extension
    w.Put(f.lowDelay ? 1 : 0, 1);
    w.Put(0, 2);
    w.Put(0, 5);
    w.StartCode(0xB5);  // sequence_display_extension
    w.Put(2, 4);
    w.Put(f.pal ? 1 : 2, 3);  // video_format PAL / NTSC
    w.Put(0, 1);
    w.Put(f.displayWidth & 0x3FFF, 14);
    w.Put(1, 1);
    w.Put(f.displayHeight & 0x3FFF, 14);
}

void PutGopHeader(SimBitWriter &w, const SimVideoFormat &f, uint32_t frame)
{
    // The time code counts whole frames, 30 a second for NTSC: frame 1835 becomes 0:01:01 and
    // frame 5.
    unsigned fps = f.pal ? 25 : 30;
    uint32_t s = frame / fps;
    w.StartCode(0xB8);
    w.Put(0, 1);  // drop_frame_flag
    w.Put((s / 3600) % 24, 5);
    w.Put((s / 60) % 60, 6);
    w.Put(1, 1);
    w.Put(s % 60, 6);
    w.Put(frame % fps, 6);
    w.Put(1, 1);  // closed_gop: the leading B pictures use no earlier anchor
    w.Put(0, 1);
}

void PutPictureHeader(SimBitWriter &w, const SimVideoFormat &f, SimPictureType type, unsigned tref)
{
    w.StartCode(0x00);
    w.Put(tref & 0x3FF, 10);
    w.Put(type, 3);
    w.Put(0xFFFF, 16);  // vbv_delay: variable
    // MPEG-2 requires 7 here and puts the real f_codes in the picture coding extension below.
    unsigned fcode = f.mpeg1 ? 1 : 7;
    if (type != kPictureI) {
        w.Put(0, 1);
        w.Put(fcode, 3);
    }
    if (type == kPictureB) {
        w.Put(0, 1);
        w.Put(fcode, 3);
    }
    w.Put(0, 1);  // extra_bit_picture
    if (f.mpeg1) return;
    w.StartCode(0xB5);  // picture_coding_extension
    w.Put(8, 4);
    // 15 marks a direction the picture type does not use: both for I, backward for P, neither for
    // B.
    unsigned fwd = type == kPictureI ? 15 : 1, bwd = type == kPictureB ? 1 : 15;
    w.Put(fwd, 4);
    w.Put(fwd, 4);
    w.Put(bwd, 4);
    w.Put(bwd, 4);
    w.Put(0, 2);  // intra_dc_precision: 8 bits
    w.Put(3, 2);  // frame picture
    w.Put(0, 1);  // top_field_first
    w.Put(1, 1);  // frame_pred_frame_dct
    w.Put(0, 1);
    w.Put(0, 1);
    w.Put(0, 1);  // intra_vlc_format
    w.Put(0, 1);
    w.Put(0, 1);  // repeat_first_field
    w.Put(1, 1);  // chroma_420_type
    w.Put(1, 1);  // progressive_frame
    w.Put(0, 1);
}

}  // namespace

void SimTestPatternMacroblock(const SimVideoFormat &f, const SimPictureContent &c, unsigned mx,
                              unsigned my, uint8_t &y, uint8_t &cb, uint8_t &cr)
{
    // Rows 0-1: eight colour bars (75 %); row 2: frame counter in binary, 16 macroblocks
    // (MSB first, white = 1); row 3: source number in binary, 8 macroblocks; rows 4-8: the
    // source number in digits; rows 10-14: the frame counter's last five digits.
    static const uint8_t bars[8][3] = {{180, 128, 128}, {162, 44, 142}, {131, 156, 44},
                                       {112, 72, 58},   {84, 184, 198}, {65, 100, 212},
                                       {35, 212, 114},  {16, 128, 128}};
    unsigned cols = f.width / 16;
    cb = cr = 128;
    bool on = false;
    if (my < 2) {
        // Scales the column to a bar: with 45 columns, mx 5 gives bar 0 and mx 6 gives bar 1.
        const uint8_t *b = bars[mx * 8 / cols];
        y = b[0], cb = b[1], cr = b[2];
        return;
    }
    // The column limit keeps the shift count from wrapping below zero. Only the low 16 bits of the
    // counter show; frame 5 lights columns 13 and 15.
    if (my == 2)
        on = mx < 16 && ((c.frame >> (15 - mx)) & 1);
    else if (my == 3)
        on = mx < 8 && ((c.source >> (7 - mx)) & 1);
    else if (my >= 4 && my < 9)
        on = DigitPixel(c.source, 2, mx, my - 4);
    else if (my >= 10 && my < 15)
        on = DigitPixel(c.frame % 100000, 5, mx, my - 10);
    y = on ? 235 : 40;
}

bool SimChannelMark(const SimVideoFormat &f, uint32_t channel, unsigned mx, unsigned my)
{
    unsigned cols = f.width / 16;
    // The mark takes the last 8 columns, 37 to 44 of 45. Testing mx + 8 < cols first keeps the
    // subtraction below from wrapping, and 16 columns leave room for the source digits on the
    // left.
    if (!channel || cols < 16 || my < 4 || my >= 9 || mx + 8 < cols) return false;
    return DigitPixel(channel % 100, 2, mx - (cols - 8), my - 4);
}

void EncodeSimPicture(const SimVideoFormat &f, SimPictureType type, unsigned temporalRef,
                      bool gopStart, uint32_t gopFrame, const SimPictureContent &content,
                      std::vector<uint8_t> &out)
{
    SimBitWriter w;
    if (gopStart) {
        PutSequenceHeaders(w, f);
        PutGopHeader(w, f, gopFrame);
    }
    PutPictureHeader(w, f, type, temporalRef);
    unsigned cols = f.width / 16, rows = f.height / 16;
    for (unsigned my = 0; my < rows; ++my) {
        w.StartCode(1 + my);  // slice_start_code, one slice per macroblock row
        w.Put(8, 5);          // quantiser_scale_code
        w.Put(0, 1);          // extra_bit_slice
        // DC prediction restarts at 128 in every slice, the reset value for 8-bit DC precision; a
        // decoder does the same, so another start value would shift the colours.
        int predY = 128, predCb = 128, predCr = 128;
        for (unsigned mx = 0; mx < cols; ++mx) {
            w.Put(1, 1);  // macroblock_address_increment 1
            if (type == kPictureI)
                w.Put(1, 1);  // Table B.2 intra
            else
                w.Put(0x3, 5);  // Tables B.3 and B.4 intra: 0001 1
            uint8_t y, cb, cr;
            // Averages made for a larger or equal macroblock count are accepted; a shorter array
            // falls back to the test pattern, so the index below stays inside it.
            if (content.macroblocks && content.macroblocks->size() >= size_t(cols) * rows * 3) {
                const uint8_t *v = content.macroblocks->data() + (size_t(my) * cols + mx) * 3;
                y = v[0], cb = v[1], cr = v[2];
            } else {
                SimTestPatternMacroblock(f, content, mx, my, y, cb, cr);
            }
            // 4:2:0 order: four luma blocks, then Cb and Cr. At 8-bit precision a flat block's DC
            // level equals its sample value, so y goes in unscaled; after the first luma block the
            // other three code a difference of 0.
            for (int b = 0; b < 4; ++b) PutDcBlock(w, y, predY, false);
            PutDcBlock(w, cb, predCb, true);
            PutDcBlock(w, cr, predCr, true);
        }
    }
    std::vector<uint8_t> &bytes = w.Bytes();
    out.insert(out.end(), bytes.begin(), bytes.end());
}

}  // namespace kov72
