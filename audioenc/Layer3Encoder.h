// MPEG-1 layer III encoder: hybrid filter bank (polyphase + MDCT with window switching),
// iteration loops under a bit reservoir, Huffman coding, and the frame formatter that places
// main data behind main_data_begin.
#ifndef WENDAL_LAYER3ENCODER_H
#define WENDAL_LAYER3ENCODER_H

#include "AudioEncoder.h"
#include "FilterBank.h"
#include "Layer3Model.h"

struct GranuleInfo {
    int part2_3_length, big_values, global_gain, scalefac_compress, window_switching_flag;
    int block_type, mixed_block_flag, table_select[3], subblock_gain[3];
    int region0_count, region1_count, preflag, scalefac_scale, count1table_select;
    // Encoder's own use.
    int step;                        // quantiser step (global_gain - 210)
    int count1;                      // count1 quadruples
    int region1Start, region2Start;  // lines
    int part2Length;
};

class CMpegAudioLayer3Encoder : public CMpegAudioEncoder {
public:
    explicit CMpegAudioLayer3Encoder(MpegAudioEncodeHandle *handle) : CMpegAudioEncoder(handle) {}
    int32_t Reset(const MpegAudioEncodeInfo &info) override;
    int32_t EncodeFrame(uint8_t *&out, int32_t &written, const uint8_t *&in,
                        int32_t &used) override;
    int32_t Flush(uint8_t *&out, uint8_t *outEnd, int32_t &written) override;
    int32_t RoomNeeded() const override;

    // For tests: the last frame's granule information and scfsi.
    const GranuleInfo &Granule(int gr, int ch) const { return gi_[gr][ch]; }
    int Scfsi(int ch, int group) const { return scfsi_[ch][group]; }
    int ReservoirBits() const { return resvSize_; }

protected:
    int32_t EncodeBody(int32_t) override { return 0; }
    int32_t FixedBits() const override
    {
        return 32 + (info_.protection ? 16 : 0) + (channels_ == 1 ? 136 : 256);
    }

private:
    // Frame formatter.
    struct QueuedFrame {
        uint8_t side[38];  // header, CRC and side information
        int sideBytes;
        int frameBytes;
    };
    int32_t MainDataBegin() const;  // bytes
    bool PutMain(uint32_t value, int n);
    int32_t QueuedBytes() const;  // bytes the formatter still owes the stream

    void Mdct(int gr, int ch);
    void IterationLoop(int gr, int ch, float pe, const Layer3ModelResult &m, int meanBits);
    int32_t Quantise(int gr, int ch, int step);  // returns the largest ix
    int StepSearch(int gr, int ch, int start, int target);
    int InnerLoop(int gr, int ch, int &step, int target);
    int32_t CountBits(int gr, int ch);
    void WriteGranule(int gr, int ch);
    void BuildSide(QueuedFrame &f, int mainDataBegin);

    CAnalysisFilterBank fb_;
    CLayer3Model model_;
    float sbHist_[2][32][18];  // previous granule's sub-band samples
    float xr_[2][2][576];      // [gr][ch], short blocks in coding order
    float xr34_[576];          // |xr|^(3/4) of the granule in the loop
    int ix_[2][2][576];
    GranuleInfo gi_[2][2];
    int scalefac_[2][2][22][3];  // [gr][ch][band][window] (long: window 0)
    int scfsi_[2][4];
    int en_[2][2][21], xm_[2][2][21], enTot_[2][2];  // scfsi levels [gr][ch]
    bool levelsValid_[2][2];
    int stepSlot_[2][2];
    bool stepSlotSet_[2][2];
    int sfi_ = 0;  // sampling index for the band tables
    int sideBits_ = 0;
    int resvSize_ = 0, resvMax_ = 0;  // bits
    int ancillary_ = 0;               // stuffing bits after the main data of this frame

    QueuedFrame queue_[32];
    int queueHead_ = 0, queueCount_ = 0;
    int openRoom_ = 0;      // bits left in the frame being filled
    int32_t mainBits_ = 0;  // main-data bits written (headers not counted)
};

#endif
