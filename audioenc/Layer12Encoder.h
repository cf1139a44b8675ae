// Layer I and layer II encoders: polyphase filter bank, scale factors, sub-band model,
// per-frame joint-stereo decision, bit allocation and quantisation.
#ifndef WENDAL_LAYER12ENCODER_H
#define WENDAL_LAYER12ENCODER_H

#include "AudioEncoder.h"
#include "FilterBank.h"
#include "SubbandModel.h"
#include "Tables.h"

// State shared by layers I and II.
class CMpegAudioSubbandEncoder : public CMpegAudioEncoder {
public:
    explicit CMpegAudioSubbandEncoder(MpegAudioEncodeHandle *handle) : CMpegAudioEncoder(handle) {}
    int32_t Reset(const MpegAudioEncodeInfo &info) override;

    // Last computed signal-to-mask ratios (dB), for tests.
    float Smr(int ch, int sb) const { return smr_[ch][sb]; }

protected:
    // Filter bank for the frame's first blocks (32 PCM samples each); the new sub-band
    // samples also enter the model ring, whose position advances by the block count.
    void Analyse(int blocks);
    // Scale-factor index of the largest magnitude of count samples of one sub-band.
    int ScaleFactorIndex(int slot, int sb, int firstBlock, int count) const;
    // Runs the model and takes its SMR values.
    void RunModel();
    // First (sub-band, channel) below limit, not closed, whose MNR is under small and
    // under every MNR before it; false when there is none.
    // Allocations 0, states 0, MNR = -SMR.
    void ClearAllocation();
    bool SmallestMnr(int limit, float small, int &minSb, int &minCh) const;
    // Joint stereo: mode 1 and the widest bound whose estimated need fits adb.
    void ChooseBound(int32_t adb);
    // Bits the frame would need to meet every SMR at the current bound.
    virtual int32_t BitsNeeded() const = 0;

    static const int kJoint = 2;  // channel slot of (left + right) / 2
    CAnalysisFilterBank fb_;
    CSubbandModel model_;  // ring and history survive resets
    int ringPos_ = 0;
    float sample_[3][36][32];  // [slot][block][sub-band]
    int scf_[3][3][32];        // [slot][part][sub-band], 63 = not sent
    float smr_[2][32];
    int alloc_[2][32];
    int state_[2][32];  // 0 never raised, 1 raised, 2 closed
    float mnr_[2][32];
};

class CMpegAudioLayer1Encoder : public CMpegAudioSubbandEncoder {
public:
    explicit CMpegAudioLayer1Encoder(MpegAudioEncodeHandle *handle)
        : CMpegAudioSubbandEncoder(handle)
    {}

protected:
    int32_t FixedBits() const override;
    int32_t EncodeBody(int32_t budgetBits) override;

private:
    int32_t BitsNeeded() const override;
    void Allocate(int32_t adb);
};

class CMpegAudioLayer2Encoder : public CMpegAudioSubbandEncoder {
public:
    explicit CMpegAudioLayer2Encoder(MpegAudioEncodeHandle *handle)
        : CMpegAudioSubbandEncoder(handle)
    {}
    int32_t SetupChannels() override;
    int32_t FixedBits() const override;
    // Allocation table in use (0 to 4), for tests.
    int TableNumber() const { return tableNo_; }

protected:
    int32_t EncodeBody(int32_t budgetBits) override;

private:
    void ChooseScfsi();
    int32_t BitsNeeded() const override;
    void Allocate(int32_t adb);
    int ScfCount(int ch, int sb) const;
    int tableNo_ = -1;
    const AllocTable *table_ = nullptr;
    int scfsi_[2][32];
};

#endif
