#include "Layer12Encoder.h"

#include <float.h>
#include <math.h>
#include <string.h>

namespace {

// Number of scale factors sent per scfsi value.
const int kScfPerScfsi[4] = {3, 2, 1, 2};

// Quantiser code of a normalised sample x (|x| <= 1) for a class (11172-3 2.4.3.3.3).
inline uint32_t Quantise(float x, const QuantClass &q, int w)
{
    // The top bit of the code is set for t >= 0 and the lower w bits hold the truncated fraction.
    // With w = 2, t = 0.5 gives 2 + 4 = 6 and t = -0.5 gives 0.5 * 4 = 2.
    float t = q.a * x + q.b;
    int32_t code = t >= 0 ? (int32_t)(t * (float)(1 << w)) + (1 << w)
                          : (int32_t)((t + 1.0f) * (float)(1 << w));
    if (code < 0) code = 0;
    if (code > q.steps - 1) code = q.steps - 1;
    return (uint32_t)code;
}

// w with 2^w <= steps < 2^(w + 1).
inline int StepBits(int32_t steps)
{
    // 7 steps give 2 and 9 steps give 3.
    int w = 0;
    while ((2 << w) <= steps) ++w;
    return w;
}

// Layer I: quantiser class of allocation a (2^(a + 1) - 1 levels).
inline int Layer1Class(int a)
{
    // Entries 1 and 3 of the class table are skipped: a = 3 maps to 4 and a = 14 to 15.
    return a == 1 ? 0 : a == 2 ? 2 : a + 1;
}
inline float Layer1Snr(int a)
{
    return a == 0 ? 0.0f : kQuantClass[Layer1Class(a)].snr;
}

}  // namespace

int32_t CMpegAudioSubbandEncoder::Reset(const MpegAudioEncodeInfo &info)
{
    if (!CMpegAudioEncoder::Reset(info)) return 0;
    // Only the write position restarts. Blocks of the previous stream stay in the ring until new
    // ones overwrite them.
    ringPos_ = 0;
    fb_.Clear();
    memset(sample_, 0, sizeof sample_);
    memset(scf_, 0, sizeof scf_);
    memset(alloc_, 0, sizeof alloc_);
    memset(state_, 0, sizeof state_);
    return 1;
}

void CMpegAudioSubbandEncoder::Analyse(int blocks)
{
    for (int b = 0; b < blocks; ++b) {
        for (int ch = 0; ch < channels_; ++ch) {
            float *s = sample_[ch][b];
            fb_.Run(ch, &pcm_[ch][32 * b], s);
            for (int sb = 0; sb < 32; ++sb)
                model_.ring[ch][sb][(ringPos_ + b) % CSubbandModel::kRing] = s[sb];
        }
        // The ring outlives a reset, so a mono stream must overwrite the second channel with
        // silence or the blocks of an earlier stereo stream would remain there.
        if (channels_ == 1)
            for (int sb = 0; sb < 32; ++sb)
                model_.ring[1][sb][(ringPos_ + b) % CSubbandModel::kRing] = 0.0f;
    }
    ringPos_ = (ringPos_ + blocks) % CSubbandModel::kRing;
}

int CMpegAudioSubbandEncoder::ScaleFactorIndex(int slot, int sb, int firstBlock, int count) const
{
    // Searches from the smallest factor upwards for the first that covers the peak, which keeps
    // the normalised samples within -1 to 1. A peak of 0.9 gets index 3 (factor 1.0), since index
    // 4 is about 0.79. Silence gets 62, and a peak above the whole table falls back to 0.
    float m = 0;
    for (int b = firstBlock; b < firstBlock + count; ++b) {
        float v = fabsf(sample_[slot][b][sb]);
        if (v > m) m = v;
    }
    for (int k = 62; k >= 0; --k)
        if (kScaleFactor[k] >= m) return k;
    return 0;
}

void CMpegAudioSubbandEncoder::RunModel()
{
    // The fill value marks sub-bands the model leaves alone: ClearAllocation closes them and
    // BitsNeeded charges nothing for them. The ring position passed on must already be past the
    // frame's newest block.
    for (int ch = 0; ch < 2; ++ch)
        for (int sb = 0; sb < 32; ++sb) smr_[ch][sb] = -FLT_MAX;
    model_.Run(ringPos_, channels_, smr_);
}

void CMpegAudioSubbandEncoder::ClearAllocation()
{
    for (int ch = 0; ch < 2; ++ch)
        for (int sb = 0; sb < 32; ++sb) {
            alloc_[ch][sb] = 0;
            // Sub-bands the model does not compute (30 and 31) never receive bits.
            state_[ch][sb] = smr_[ch][sb] == -FLT_MAX ? 2 : 0;
            mnr_[ch][sb] = 0.0f - smr_[ch][sb];
        }
}

bool CMpegAudioSubbandEncoder::SmallestMnr(int limit, float small, int &minSb, int &minCh) const
{
    // The comparison is strict, so equal ratios go to the lowest sub-band, and within it to the
    // left channel.
    minSb = minCh = -1;
    // Both channels also at and above the bound: the right channel's SMR may be the one
    // that needs the shared allocation.
    for (int sb = 0; sb < limit; ++sb)
        for (int ch = 0; ch < channels_; ++ch)
            if (state_[ch][sb] != 2 && mnr_[ch][sb] < small) {
                small = mnr_[ch][sb];
                minSb = sb;
                minCh = ch;
            }
    return minSb >= 0;
}

void CMpegAudioSubbandEncoder::ChooseBound(int32_t adb)
{
    // Every frame of a joint-stereo stream says joint stereo: decoders and demultiplexers take
    // a mode field that changes between frames for a broken stream (ffmpeg drops the leading
    // frames until two agree). The widest bound that fits is taken, as low as bound 4.
    info_.mode = 1;
    // Tries bounds 16, 12, 8 and 4, clipped to the sub-band limit; with a limit of 8 the first
    // three are the same. BitsNeeded reads bound_, so it is set before each estimate. When nothing
    // fits, extension 0 stays in force and Allocate gives out what the budget allows. The header
    // takes the mode extension from info_, so this must run before WriteHeader.
    for (int ext = 3; ext >= 0; --ext) {
        info_.mode_extension = ext;
        int b = JointStereoBound(info_.layer, ext);
        bound_ = b < sblimit_ ? b : sblimit_;
        if (BitsNeeded() <= adb) break;
    }
}

// ---------------------------------------------------------------------------------------
// Layer I

int32_t CMpegAudioLayer1Encoder::FixedBits() const
{
    // Allocation fields are 4 bits, one per channel below the bound and one shared above it.
    // Without CRC, joint stereo at bound 4 needs 32 + 128 + 16 = 176 bits and plain stereo 32 +
    // 128 + 128 = 288.
    int bound = info_.mode == 1 ? JointStereoBound(1, 0) : 32;
    return 32 + (info_.protection ? 16 : 0) + 4 * 32 + 4 * (channels_ - 1) * bound;
}

int32_t CMpegAudioLayer1Encoder::BitsNeeded() const
{
    int32_t bits = 32 + (info_.protection ? 16 : 0) + 4 * 32 + 4 * (channels_ - 1) * bound_;
    for (int sb = 0; sb < 32; ++sb) {
        bool joint = channels_ == 2 && sb >= bound_;
        for (int ch = 0; ch < (joint ? 1 : channels_); ++ch) {
            float smr = smr_[ch][sb];
            // A shared allocation has to satisfy the more demanding channel.
            if (joint && smr_[1][sb] > smr) smr = smr_[1][sb];
            int k = 0;
            while (k < 14 && Layer1Snr(k) - smr < 0) ++k;
            // Twelve samples of k + 1 bits plus a 6-bit scale factor make 6 * (2k + 3); a joint
            // sub-band sends two scale factors for one set of samples. For k = 3 that is 54 bits,
            // or 60 when joint.
            if (k > 0) bits += joint ? 6 * (2 * k + 2 + channels_) : 6 * (2 * k + 3);
        }
    }
    return bits;
}

void CMpegAudioLayer1Encoder::Allocate(int32_t adb)
{
    // Takes off everything whose size is already known, leaving the bits for scale factors and
    // samples.
    adb -= 32 + 4 * 32 + 4 * (channels_ - 1) * bound_ + (info_.protection ? 16 : 0);
    ClearAllocation();
    int32_t spent = 0;
    for (;;) {
        int sb, ch;
        // The search limit follows the left channel's sub-band 0: the loop ends once no open entry
        // is below that MNR plus 1, and bits still unspent then go to the ancillary fill.
        if (!SmallestMnr(32, mnr_[0][0] + 1.0f, sb, ch)) break;
        bool joint = channels_ == 2 && sb >= bound_;
        // The first raise buys twelve 2-bit samples and the scale factors: 30 bits, or 36 for a
        // joint sub-band. Each later raise adds one bit to twelve samples.
        int32_t cost = state_[ch][sb] == 0 ? 6 * (joint ? channels_ : 1) + 24 : 12;
        if (spent + cost > adb) {
            // Closing only this sub-band lets a cheaper raise elsewhere still use the remaining
            // bits. As each pass either raises or closes an entry, the loop must end.
            state_[ch][sb] = 2;
        } else {
            ++alloc_[ch][sb];
            state_[ch][sb] = alloc_[ch][sb] == 14 ? 2 : 1;
            mnr_[ch][sb] = Layer1Snr(alloc_[ch][sb]) - smr_[ch][sb];
            spent += cost;
        }
        if (joint) {
            // The writer takes a joint sub-band's allocation from channel 0 but tests both
            // channels when sending scale factors, so the two entries must match. The MNR uses
            // each channel's own SMR, so the worse channel drives the next raise.
            const int other = 1 - ch;
            alloc_[other][sb] = alloc_[ch][sb];
            state_[other][sb] = state_[ch][sb];
            mnr_[other][sb] = Layer1Snr(alloc_[other][sb]) - smr_[other][sb];
        }
    }
}

int32_t CMpegAudioLayer1Encoder::EncodeBody(int32_t adb)
{
    Analyse(12);
    for (int ch = 0; ch < channels_; ++ch)
        for (int sb = 0; sb < 32; ++sb) scf_[ch][0][sb] = ScaleFactorIndex(ch, sb, 0, 12);
    // The average is prepared for all sub-bands because the bound is not chosen until the model
    // has run.
    if (configuredMode_ == 1) {
        for (int b = 0; b < 12; ++b)
            for (int sb = 0; sb < 32; ++sb)
                sample_[kJoint][b][sb] = (sample_[0][b][sb] + sample_[1][b][sb]) * 0.5f;
        for (int sb = 0; sb < 32; ++sb) scf_[kJoint][0][sb] = ScaleFactorIndex(kJoint, sb, 0, 12);
    }
    RunModel();

    if (configuredMode_ == 1) ChooseBound(adb);
    Allocate(adb);

    const int32_t start = bw_.BitCount();
    if (info_.protection) {
        // The CRC word precedes the allocation in the stream, so it is computed from alloc_ rather
        // than from bits already written. It must cover the same fields, in the same order and
        // widths, as the writing loop below.
        MpegCrc crc;
        crc.Add(HeaderLow16(), 16);
        for (int sb = 0; sb < 32; ++sb)
            for (int ch = 0; ch < ((channels_ == 2 && sb >= bound_) ? 1 : channels_); ++ch)
                crc.Add(alloc_[ch][sb], 4);
        WriteHeader();
        bw_.Put(crc.Value(), 16);
    } else {
        WriteHeader();
    }
    for (int sb = 0; sb < 32; ++sb)
        for (int ch = 0; ch < ((channels_ == 2 && sb >= bound_) ? 1 : channels_); ++ch)
            bw_.Put(alloc_[ch][sb], 4);  // allocation
    for (int sb = 0; sb < 32; ++sb)
        for (int ch = 0; ch < channels_; ++ch)
            if (alloc_[ch][sb]) bw_.Put(scf_[ch][0][sb], 6);  // scalefactor
    for (int b = 0; b < 12; ++b)
        for (int sb = 0; sb < 32; ++sb) {
            bool joint = channels_ == 2 && sb >= bound_;
            for (int ch = 0; ch < (joint ? 1 : channels_); ++ch) {
                int a = alloc_[ch][sb];
                if (!a) continue;
                // Joint samples are normalised by the average's own scale factor, which is not
                // sent. The stream carries the left and right factors instead, so the decoder
                // gives the shared waveform each channel's level.
                int slot = joint ? kJoint : ch;
                const QuantClass &q = kQuantClass[Layer1Class(a)];
                float x = sample_[slot][b][sb] / kScaleFactor[scf_[slot][0][sb]];
                bw_.Put(Quantise(x, q, a), a + 1);  // sample
            }
        }
    int32_t used = bw_.BitCount() - start;
    // Failure comes after bits have entered the writer, so the frame has to be rewound to a mark
    // taken before it.
    if (used > adb) return 0;
    // Put takes at most 32 bits, so 70 left over are written as 32, 32 and 6.
    for (int32_t left = adb - used; left > 0; left -= 32)
        bw_.Put(0, left > 32 ? 32 : left);  // ancillary
    return 1;
}

// ---------------------------------------------------------------------------------------
// Layer II

int32_t CMpegAudioLayer2Encoder::SetupChannels()
{
    channels_ = info_.mode == 3 ? 1 : 2;
    int no = 4;
    if (info_.version == 1) {
        // The table depends on the rate per channel. At 44.1 kHz, 192 kbit/s stereo is 96 per
        // channel and takes table 1, 128 takes table 0 and 64 takes table 2. Versions other than 1
        // keep table 4.
        int c = mpeg::kAudioBitRateKbps[1][1][info_.bitrate_index] / channels_;
        int f = info_.sampling_index == 0 ? 44 : info_.sampling_index == 1 ? 48 : 32;
        if (f == 48)
            no = c > 55 ? 0 : c > 48 ? 3 : 2;
        else if (c >= 56 && c <= 80)
            no = 0;
        else if (c >= 96)
            no = 1;
        else
            no = (f == 32 || c > 48) ? 3 : 2;
    }
    // tableNo_ starts at -1, so the first call loads a table; FixedBits and the allocation code
    // dereference table_ and need this call first.
    if (no != tableNo_) {
        tableNo_ = no;
        table_ = &GetAllocTable(no);
    }
    sblimit_ = table_->sblimit;
    bound_ = sblimit_;
    // This bound comes from the configured extension; ChooseBound replaces it in each joint-stereo
    // frame.
    if (info_.mode == 1) {
        int b = JointStereoBound(2, info_.mode_extension);
        if (b < 0) {
            Error(MPEGAUDIO_ERR_BOUND);
            return 0;
        }
        bound_ = b < sblimit_ ? b : sblimit_;
    }
    return bound_ > 0;
}

int32_t CMpegAudioLayer2Encoder::FixedBits() const
{
    int bound = info_.mode == 1 ? JointStereoBound(2, 0) : sblimit_;
    int32_t bits = 32 + (info_.protection ? 16 : 0);
    for (int sb = 0; sb < sblimit_; ++sb) bits += table_->nbal[sb] * (sb < bound ? channels_ : 1);
    return bits;
}

int CMpegAudioLayer2Encoder::ScfCount(int ch, int sb) const
{
    // Valid only after ChooseScfsi has run for the frame.
    return kScfPerScfsi[scfsi_[ch][sb]];
}

void CMpegAudioLayer2Encoder::ChooseScfsi()
{
    // Pattern table of Annex C: 0 = 123, 1 = 122, 2 = 133, 3 = 113, 4 = 111, 5 = 444,
    // 6 = 333, 7 = 222; row = class of dscf1, column = class of dscf2.
    static const int kPattern[5][5] = {
        {0, 1, 1, 2, 0}, {3, 4, 4, 5, 3}, {4, 4, 4, 6, 3}, {7, 7, 7, 6, 0}, {0, 1, 1, 2, 0}};
    // Differences of at most -3, -2 to -1, 0, 1 to 2, and 3 or more form classes 0 to 4. Indices
    // 10, 12, 12 give -2 and 0, classes 1 and 2, hence pattern 4: all three become 10 and one
    // factor is sent.
    auto cls = [](int d) { return d <= -3 ? 0 : d <= -1 ? 1 : d == 0 ? 2 : d <= 2 ? 3 : 4; };
    for (int ch = 0; ch < channels_; ++ch)
        for (int sb = 0; sb < sblimit_; ++sb) {
            // The three parts of a sub-band lie 32 entries apart. A smaller index is a larger
            // factor, and each pattern shares the smallest index among those it merges, so
            // normalised samples stay within range.
            int *s = &scf_[ch][0][sb];
            int s0 = s[0], s1 = s[32], s2 = s[64];
            int &f = scfsi_[ch][sb];
            switch (kPattern[cls(s0 - s1)][cls(s1 - s2)]) {
            case 0: f = 0; break;
            case 1:
                f = 3;
                s2 = s1;
                break;
            case 2:
                f = 3;
                s1 = s2;
                break;
            case 3:
                f = 1;
                s1 = s0;
                break;
            case 4:
                f = 2;
                s1 = s2 = s0;
                break;
            case 5:
                f = 2;
                s0 = s1 = s2 = s0 < s2 ? s0 : s2;
                break;
            case 6:
                f = 2;
                s0 = s1 = s2;
                break;
            case 7:
                f = 2;
                s0 = s2 = s1;
                break;
            }
            // The merged indices are stored back because the quantiser must divide by the factor
            // the decoder will multiply with.
            s[0] = s0;
            s[32] = s1;
            s[64] = s2;
        }
}

int32_t CMpegAudioLayer2Encoder::BitsNeeded() const
{
    int32_t bits = 32 + (info_.protection ? 16 : 0);
    for (int sb = 0; sb < sblimit_; ++sb) bits += table_->nbal[sb] * (sb < bound_ ? channels_ : 1);
    for (int sb = 0; sb < sblimit_; ++sb) {
        bool joint = channels_ == 2 && sb >= bound_;
        const int maxK = (1 << table_->nbal[sb]) - 2;
        for (int ch = 0; ch < (joint ? 1 : channels_); ++ch) {
            float smr = smr_[ch][sb];
            if (joint && smr_[1][sb] > smr) smr = smr_[1][sb];
            int k = 0;
            while (k < maxK && (k == 0 ? 0.0f : kQuantClass[table_->cls[sb][k]].snr) - smr < 0) ++k;
            if (k > 0) {
                const QuantClass &q = kQuantClass[table_->cls[sb][k]];
                // A part has four groups of three samples, twelve groups per frame, each sent as
                // three codes or one combined code. A 5-bit combined code costs 60 bits and three
                // 3-bit codes cost 108.
                bits += 12 * q.bits * q.group;
                bits +=
                    joint ? 6 * (ScfCount(0, sb) + ScfCount(1, sb)) + 4 : 6 * ScfCount(ch, sb) + 2;
            }
        }
    }
    return bits;
}

void CMpegAudioLayer2Encoder::Allocate(int32_t adb)
{
    adb -= 32 + (info_.protection ? 16 : 0);
    for (int sb = 0; sb < sblimit_; ++sb) adb -= table_->nbal[sb] * (sb < bound_ ? channels_ : 1);
    ClearAllocation();
    int32_t spent = 0;
    for (;;) {
        int sb, ch;
        // With this high ceiling, raising goes on until the affordable steps run out or the
        // sub-bands reach their top allocation.
        if (!SmallestMnr(sblimit_, 999999.0f, sb, ch)) break;
        bool joint = channels_ == 2 && sb >= bound_;
        int cur = alloc_[ch][sb];
        // An entry at its top allocation is closed, so cur + 1 stays within the sub-band's row.
        const QuantClass &next = kQuantClass[table_->cls[sb][cur + 1]];
        int32_t cost = 12 * next.bits * next.group;
        if (state_[ch][sb] == 1) {
            const QuantClass &q = kQuantClass[table_->cls[sb][cur]];
            // A raise replaces the samples already paid for, so only the difference counts: from
            // 5-bit to 7-bit combined codes it is 84 - 60 = 24. Scale factors and scfsi are
            // charged at the first raise only.
            cost -= 12 * q.bits * q.group;
        } else {
            cost += joint ? 4 + 6 * (ScfCount(0, sb) + ScfCount(1, sb)) : 2 + 6 * ScfCount(ch, sb);
        }
        if (spent + cost > adb) {
            state_[ch][sb] = 2;
        } else {
            alloc_[ch][sb] = cur + 1;
            state_[ch][sb] = cur + 1 == (1 << table_->nbal[sb]) - 1 ? 2 : 1;
            mnr_[ch][sb] = next.snr - smr_[ch][sb];
            spent += cost;
        }
        if (joint) {
            const int other = 1 - ch;
            alloc_[other][sb] = alloc_[ch][sb];
            state_[other][sb] = state_[ch][sb];
            mnr_[other][sb] =
                (alloc_[other][sb] ? kQuantClass[table_->cls[sb][alloc_[other][sb]]].snr : 0.0f) -
                smr_[other][sb];
        }
    }
}

int32_t CMpegAudioLayer2Encoder::EncodeBody(int32_t adb)
{
    // Three parts of 12 blocks; each part is 384 PCM samples.
    for (int part = 0; part < 3; ++part) {
        for (int b = 0; b < 12; ++b) {
            for (int ch = 0; ch < channels_; ++ch) {
                float *s = sample_[ch][part * 12 + b];
                fb_.Run(ch, &pcm_[ch][part * 384 + 32 * b], s);
                // ringPos_ stays put until all 36 blocks are in, hence the part offset here.
                for (int sb = 0; sb < 32; ++sb)
                    model_.ring[ch][sb][(ringPos_ + part * 12 + b) % CSubbandModel::kRing] = s[sb];
            }
            if (channels_ == 1)
                for (int sb = 0; sb < 32; ++sb)
                    model_.ring[1][sb][(ringPos_ + part * 12 + b) % CSubbandModel::kRing] = 0.0f;
        }
    }
    for (int ch = 0; ch < channels_; ++ch)
        for (int part = 0; part < 3; ++part)
            for (int sb = 0; sb < 32; ++sb)
                scf_[ch][part][sb] = sb < sblimit_ ? ScaleFactorIndex(ch, sb, part * 12, 12) : 63;
    if (configuredMode_ == 1) {
        for (int b = 0; b < 36; ++b)
            for (int sb = 0; sb < sblimit_; ++sb)
                sample_[kJoint][b][sb] = (sample_[0][b][sb] + sample_[1][b][sb]) * 0.5f;
        for (int part = 0; part < 3; ++part)
            for (int sb = 0; sb < sblimit_; ++sb)
                scf_[kJoint][part][sb] = ScaleFactorIndex(kJoint, sb, part * 12, 12);
    }
    // Must come before RunModel, which expects the position after the new blocks.
    ringPos_ = (ringPos_ + 36) % CSubbandModel::kRing;
    RunModel();
    // Has to precede ChooseBound and Allocate, as both count scale-factor bits through scfsi_.
    ChooseScfsi();

    if (configuredMode_ == 1) ChooseBound(adb);
    Allocate(adb);

    auto chans = [&](int sb) { return (channels_ == 2 && sb >= bound_) ? 1 : channels_; };
    const int32_t start = bw_.BitCount();
    if (info_.protection) {
        MpegCrc crc;
        crc.Add(HeaderLow16(), 16);
        for (int sb = 0; sb < sblimit_; ++sb)
            for (int ch = 0; ch < chans(sb); ++ch) crc.Add(alloc_[ch][sb], table_->nbal[sb]);
        // Layer II also protects scfsi, sent for both channels even where they share an
        // allocation.
        for (int sb = 0; sb < sblimit_; ++sb)
            for (int ch = 0; ch < channels_; ++ch)
                if (alloc_[ch][sb]) crc.Add(scfsi_[ch][sb], 2);
        WriteHeader();
        bw_.Put(crc.Value(), 16);
    } else {
        WriteHeader();
    }
    for (int sb = 0; sb < sblimit_; ++sb)
        for (int ch = 0; ch < chans(sb); ++ch)
            bw_.Put(alloc_[ch][sb], table_->nbal[sb]);  // allocation
    for (int sb = 0; sb < sblimit_; ++sb)
        for (int ch = 0; ch < channels_; ++ch)
            if (alloc_[ch][sb]) bw_.Put(scfsi_[ch][sb], 2);  // scfsi
    for (int sb = 0; sb < sblimit_; ++sb)
        for (int ch = 0; ch < channels_; ++ch) {
            if (!alloc_[ch][sb]) continue;
            switch (scfsi_[ch][sb]) {  // scalefactor
            case 0:
                bw_.Put(scf_[ch][0][sb], 6);
                bw_.Put(scf_[ch][1][sb], 6);
                bw_.Put(scf_[ch][2][sb], 6);
                break;
            case 1:
            case 3:
                // Value 1 shares a factor between parts 0 and 1, value 3 between parts 1 and 2.
                // Parts 0 and 2 therefore hold both distinct factors in either case.
                bw_.Put(scf_[ch][0][sb], 6);
                bw_.Put(scf_[ch][2][sb], 6);
                break;
            default: bw_.Put(scf_[ch][0][sb], 6); break;
            }
        }
    for (int part = 0; part < 3; ++part)
        for (int gr = 0; gr < 4; ++gr)
            for (int sb = 0; sb < sblimit_; ++sb) {
                bool joint = channels_ == 2 && sb >= bound_;
                for (int ch = 0; ch < chans(sb); ++ch) {
                    int a = alloc_[ch][sb];
                    if (!a) continue;
                    const QuantClass &q = kQuantClass[table_->cls[sb][a]];
                    const int w = StepBits(q.steps);
                    const int slot = joint ? kJoint : ch;
                    const float scale = 1.0f / kScaleFactor[scf_[slot][part][sb]];
                    uint32_t c[3];
                    for (int i = 0; i < 3; ++i)
                        c[i] = Quantise(sample_[slot][part * 12 + gr * 3 + i][sb] * scale, q, w);
                    if (q.group == 3) {  // samplecode
                        bw_.Put(c[0], q.bits);
                        bw_.Put(c[1], q.bits);
                        bw_.Put(c[2], q.bits);
                    } else {
                        // The first sample is the lowest digit in base steps. With 3 steps, codes
                        // 2, 1, 0 give 2 + 3 * 1 = 5, and the largest result, 26, fits 5 bits.
                        bw_.Put(c[0] + q.steps * (c[1] + q.steps * c[2]), q.bits);
                    }
                }
            }
    int32_t used = bw_.BitCount() - start;
    if (used > adb) return 0;
    for (int32_t left = adb - used; left > 0; left -= 32)
        bw_.Put(0, left > 32 ? 32 : left);  // ancillary
    return 1;
}
