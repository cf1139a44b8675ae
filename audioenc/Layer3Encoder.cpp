/*
 * Turns PCM into layer III frames, two granules of 576 lines per channel at a time. For a granule,
 * the model picks a block type and noise ratios, Mdct fills xr_, and IterationLoop quantises to
 * ix_ and leaves its choices in gi_ and scalefac_. BuildSide then packs those choices into a
 * queued frame, and WriteGranule sends the main data through PutMain, which emits a queued header
 * when the previous frame's area is full. Granule 0 must be done before granule 1, which uses its
 * sub-band history, scale factors and levels. Between frames resvSize_ must equal the space the
 * formatter still holds open.
 */
#include "Layer3Encoder.h"

#include "Layer3Tables.h"
#include "Tables.h"

#include <math.h>
#include <mutex>
#include <string.h>

static const double kPi = 3.14159265358979323846;

namespace {

const int kMaxStep = 45;  // global_gain = step + 210 must fit 8 bits
// The lowest step gives global_gain 40, and it is also the lowest start the flatness estimate in
// IterationLoop can yield (-100 - 70).
const int kMinStep = -170;
const int kMaxIx = 8206;  // 15 + the largest 13-bit linbits value

// Region subdivision (region0_count, region1_count) by the first long band at or above the
// end of the big values.
const int8_t kSubdivide[23][2] = {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 1}, {1, 1}, {1, 1},
                                  {1, 2}, {2, 2}, {2, 3}, {2, 3}, {3, 4}, {3, 4}, {3, 4}, {4, 5},
                                  {4, 5}, {4, 6}, {5, 6}, {5, 6}, {5, 7}, {6, 7}, {6, 7}};

// Tables shared by the encoder instances: BuildConsts fills them once under g_cOnce, and the
// coding code just reads them.
struct Layer3Consts {
    float cosL[18][36];
    float cosS[6][12];
    float win[4][36];
    float winS[12];
    float cs[8], ca[8];
    float pow43[kMaxIx + 1];
    // Indexed by table, then by the two values clamped to 15. Entries outside a table's xlen stay
    // 0, so a lookup with too small a table would look free instead of failing; callers must
    // choose a table that reaches the region's maximum.
    uint8_t pairBits[32][16][16];  // code length + sign bits + linbits at 15
};
Layer3Consts g_c;
std::once_flag g_cOnce;

void BuildConsts()
{
    // Long transform, 36 windowed samples to 18 lines; the next loop is the same formula scaled
    // down to 12 samples and 6 lines.
    for (int m = 0; m < 18; ++m)
        for (int k = 0; k < 36; ++k)
            g_c.cosL[m][k] = (float)cos(kPi / 72.0 * (2 * k + 19) * (2 * m + 1));
    for (int m = 0; m < 6; ++m)
        for (int k = 0; k < 12; ++k)
            g_c.cosS[m][k] = (float)cos(kPi / 24.0 * (2 * k + 7) * (2 * m + 1));
    // Windows by block_type: 0 is a full sine, 1 ends in the short slope and 3 begins with it, so
    // both overlap correctly with a neighbouring short block. Entry 2 is zero because short blocks
    // use winS instead.
    for (int i = 0; i < 36; ++i) {
        float s36 = (float)sin((i + 0.5) * kPi / 36.0);
        g_c.win[0][i] = s36;
        g_c.win[1][i] = i < 18   ? s36
                        : i < 24 ? 1.0f
                        : i < 30 ? (float)sin((i - 18 + 0.5) * kPi / 12.0)
                                 : 0.0f;
        g_c.win[3][i] = i < 6    ? 0.0f
                        : i < 12 ? (float)sin((i - 6 + 0.5) * kPi / 12.0)
                        : i < 18 ? 1.0f
                                 : s36;
        g_c.win[2][i] = 0.0f;
    }
    for (int i = 0; i < 12; ++i) g_c.winS[i] = (float)sin((i + 0.5) * kPi / 12.0);
    static const double kC[8] = {-0.6, -0.535, -0.33, -0.185, -0.095, -0.041, -0.0142, -0.0037};
    // Dividing by sqrt(1 + c*c) makes cs*cs + ca*ca = 1, so the alias butterflies in Mdct are
    // rotations and keep the energy of the two lines.
    for (int i = 0; i < 8; ++i) {
        double sq = sqrt(1.0 + kC[i] * kC[i]);
        g_c.cs[i] = (float)(1.0 / sq);
        g_c.ca[i] = (float)(kC[i] / sq);
    }
    for (int i = 0; i <= kMaxIx; ++i) g_c.pow43[i] = (float)pow((double)i, 4.0 / 3.0);
    for (int t = 1; t < 32; ++t) {
        const HuffTable &h = kHuff[t];
        // A table with no xlen has no codes; its pairBits stay at the zero of static storage.
        if (!h.xlen) continue;
        for (int x = 0; x < h.xlen; ++x)
            for (int y = 0; y < h.xlen; ++y) {
                // The codes cover magnitudes, so a nonzero value adds a sign bit. In a linbits
                // table 15 is the escape: the pair (15, 3) costs the code length, two sign bits
                // and one linbits field.
                int b = h.lens[x * h.xlen + y] + (x != 0) + (y != 0);
                if (h.linbits) b += (x == 15 ? h.linbits : 0) + (y == 15 ? h.linbits : 0);
                g_c.pairBits[t][x][y] = (uint8_t)b;
            }
    }
}

inline int Min15(int v)
{
    return v > 15 ? 15 : v;
}

// Bit cost of the pairs in [a, b) with table t. Both bounds must be even, since lines are read two
// at a time; table 0 stands for an all-zero region and costs nothing.
int PairRegionBits(const int *ix, int a, int b, int t)
{
    if (t == 0) return 0;
    int bits = 0;
    for (int i = a; i < b; i += 2) bits += g_c.pairBits[t][Min15(ix[i])][Min15(ix[i + 1])];
    return bits;
}

// Largest value in [a, b), or 0 for an empty range, which leads FirstTable to the free table 0.
int MaxOf(const int *ix, int a, int b)
{
    int m = 0;
    for (int i = a; i < b; ++i)
        if (ix[i] > m) m = ix[i];
    return m;
}

// First table whose values reach m (no bit-count comparison).
int FirstTable(int m)
{
    // The zero at index 4 marks a number that cannot be chosen, because 0 > m fails for any m
    // here.
    static const int kXlen[14] = {0, 2, 3, 3, 0, 4, 4, 6, 6, 6, 8, 8, 8, 16};
    if (m == 0) return 0;
    // A table with xlen n codes values up to n - 1: m = 3 skips the tables of length 2 and 3 and
    // gets 5, while m = 8 gets 13.
    if (m < 15) {
        for (int t = 1; t < 14; ++t)
            if (kXlen[t] > m) return t;
    }
    if (m == 15) return 15;
    // Above 15 the excess goes into linbits, so m = 20 leaves 5 and needs at least 3 of them (2^3
    // - 1 = 7).
    for (int t = 16; t < 24; ++t)
        if ((1 << kHuff[t].linbits) - 1 >= m - 15) return t;
    return 23;
}

// Table choice for a region of long (also start and stop) blocks; bits returns its count.
int ChooseTable(const int *ix, int a, int b, int &bits)
{
    // The maximum fixes the first usable table; the cases below then compare the tables of the
    // same reach by real bit count. The bits found here must agree with what WriteGranule later
    // emits.
    int m = MaxOf(ix, a, b);
    int t = FirstTable(m);
    bits = PairRegionBits(ix, a, b, t);
    // Equal cost moves to the other table.
    auto tryTable = [&](int other) {
        int ob = PairRegionBits(ix, a, b, other);
        if (ob <= bits) {
            bits = ob;
            t = other;
        }
    };
    switch (t) {
    case 0:
    case 1: break;
    case 2: tryTable(3); break;
    case 5: tryTable(6); break;
    case 13: tryTable(15); break;
    case 7:
    case 10: {
        // Three tables share this reach. The third wins when it is no dearer than the cheaper of
        // the first two, and the second wins a tie with the first: costs 40, 38, 38 select t + 2.
        int b0 = bits, b1 = PairRegionBits(ix, a, b, t + 1), b2 = PairRegionBits(ix, a, b, t + 2);
        if (b2 <= (b0 < b1 ? b0 : b1)) {
            t += 2;
            bits = b2;
        } else if (b1 <= b0) {
            t += 1;
            bits = b1;
        }
        break;
    }
    default: {
        // m >= 15: the first adequate linbits table of the second family if strictly better.
        int t2 = 24;
        if (m > 15)
            while (t2 < 31 && (1 << kHuff[t2].linbits) - 1 < m - 15) ++t2;
        int b2 = PairRegionBits(ix, a, b, t2);
        if (b2 < bits) {
            t = t2;
            bits = b2;
        }
        break;
    }
    }
    return t;
}

// Minimal MSB-first writer for the header and side information.
struct SideWriter {
    // Starts zeroed, because Put just ORs in the one bits. The largest content is the 256-bit
    // stereo side information, 32 bytes.
    uint8_t buf[40] = {};
    int bits = 0;
    void Put(uint32_t v, int n)
    {
        for (int i = n - 1; i >= 0; --i, ++bits)
            if ((v >> i) & 1) buf[bits >> 3] |= (uint8_t)(0x80 >> (bits & 7));
    }
};

}  // namespace

// Brings the encoder to the state before a first frame: no sub-band history, no remembered steps,
// an empty reservoir and an empty frame queue. The base Reset must succeed before info_ and
// channels_ are used below.
int32_t CMpegAudioLayer3Encoder::Reset(const MpegAudioEncodeInfo &info)
{
    std::call_once(g_cOnce, BuildConsts);
    if (!CMpegAudioEncoder::Reset(info)) return 0;
    fb_.Clear();
    model_.Invalidate();
    memset(sbHist_, 0, sizeof sbHist_);
    memset(scfsi_, 0, sizeof scfsi_);
    memset(levelsValid_, 0, sizeof levelsValid_);
    // Without a remembered step, the next non-silent granule in each slot estimates its start from
    // spectral flatness.
    memset(stepSlotSet_, 0, sizeof stepSlotSet_);
    memset(gi_, 0, sizeof gi_);
    sfi_ = info_.sampling_index;
    // Side information is 17 bytes for mono and 32 for two channels; BuildSide must write exactly
    // this many bits.
    sideBits_ = channels_ == 1 ? 136 : 256;
    resvSize_ = 0;
    resvMax_ = 0;
    queueHead_ = queueCount_ = 0;
    openRoom_ = 0;
    return 1;
}

// Main-data bytes still free in the open frame and the queued ones. Called before the current
// frame is queued, this is how far back its main data starts. With openRoom_ at 800 bits and one
// queued frame of 417 bytes, 36 of them header and side information, the result is 100 + 381 =
// 481.
int32_t CMpegAudioLayer3Encoder::MainDataBegin() const
{
    int32_t bytes = openRoom_ / 8;
    for (int i = 0; i < queueCount_; ++i) {
        const QueuedFrame &f = queue_[(queueHead_ + i) % 32];
        bytes += f.frameBytes - f.sideBytes;
    }
    return bytes;
}

// Like MainDataBegin, but counts whole queued frames, because their headers have not been written
// either.
int32_t CMpegAudioLayer3Encoder::QueuedBytes() const
{
    int32_t bytes = openRoom_ / 8;
    for (int i = 0; i < queueCount_; ++i) bytes += queue_[(queueHead_ + i) % 32].frameBytes;
    return bytes;
}

// Writes n bits of main data into the open frame, stepping over frame boundaries. With 4 bits of
// room and n = 10, the top 4 bits go out, the next queued header follows, then the low 6 bits.
// Zero n writes nothing and opens no frame. False means that no queued frame was left for the
// remaining bits; those already written stay until EncodeFrame rewinds.
bool CMpegAudioLayer3Encoder::PutMain(uint32_t value, int n)
{
    while (n > 0) {
        if (openRoom_ == 0) {
            if (queueCount_ == 0) return false;
            const QueuedFrame &f = queue_[queueHead_];
            // The header is emitted at the moment its area opens, so main data of a later frame
            // can fill the end of an earlier one.
            for (int i = 0; i < f.sideBytes; ++i) bw_.Put(f.side[i], 8);
            openRoom_ = (f.frameBytes - f.sideBytes) * 8;
            queueHead_ = (queueHead_ + 1) % 32;
            --queueCount_;
        }
        int take = n < openRoom_ ? n : openRoom_;
        bw_.Put(value >> (n - take), take);
        // Headers are left out of this count, so WriteGranule can measure a granule even when a
        // frame boundary falls inside it.
        mainBits_ += take;
        n -= take;
        openRoom_ -= take;
    }
    return true;
}

int32_t CMpegAudioLayer3Encoder::RoomNeeded() const
{
    // Bytes a frame call can put into the holding buffer: its main data (its own area plus
    // the reservoir) and the headers of the frames it opens.
    int32_t frame = NextFrameBytes();
    // 38 bytes is the largest header with CRC and side information; the extra one is for the frame
    // about to be queued.
    int32_t most = frame + resvSize_ / 8 + 38 * (queueCount_ + 1);
    int32_t release = bw_.Held() + most >= MpegBitWriter::kHoldLimit ? MpegBitWriter::kRelease : 0;
    return frame > release ? frame : release;
}

// Transforms one granule of pcm_ into xr_. The block type must already be in gi_, and a channel's
// granules must come in time order, because each call takes the previous sub-band samples from
// sbHist_ and replaces them.
void CMpegAudioLayer3Encoder::Mdct(int gr, int ch)
{
    GranuleInfo &g = gi_[gr][ch];
    float sb[18][32];
    // Each run takes 32 new samples and yields one sample per sub-band; 18 runs use up the
    // granule's 576.
    for (int b = 0; b < 18; ++b) fb_.Run(ch, &pcm_[ch][gr * 576 + 32 * b], sb[b]);
    float raw[576];
    for (int s = 0; s < 32; ++s) {
        float in[36];
        for (int k = 0; k < 18; ++k) {
            // The old sample must be read before it is overwritten below. It was stored after the
            // sign inversion, so it must not be inverted again.
            in[k] = sbHist_[ch][s][k];
            float v = sb[k][s];
            if ((s & 1) && (k & 1)) v = -v;  // frequency inversion of odd sub-bands
            in[18 + k] = v;
            sbHist_[ch][s][k] = v;
        }
        float *x = &raw[s * 18];
        if (g.block_type != 2) {
            const float *w = g_c.win[g.block_type];
            float z[36];
            for (int k = 0; k < 36; ++k) z[k] = w[k] * in[k];
            for (int m = 0; m < 18; ++m) {
                float acc = 0;
                for (int k = 0; k < 36; ++k) acc += z[k] * g_c.cosL[m][k];
                // The scale is 2/N for N output lines: 2/18 here and 2/6 in the short transform,
                // which keeps the two block kinds at a matching level.
                x[m] = acc * (1.0f / 9.0f);
            }
        } else {
            // Three overlapping windows of 12 start at samples 6, 12 and 18 of the 36. Their lines
            // are interleaved, so frequency m of window w lands at 3 * m + w.
            for (int w = 0; w < 3; ++w)
                for (int m = 0; m < 6; ++m) {
                    float acc = 0;
                    for (int k = 0; k < 12; ++k)
                        acc += g_c.winS[k] * in[6 + 6 * w + k] * g_c.cosS[m][k];
                    x[3 * m + w] = acc * (1.0f / 3.0f);
                }
        }
    }
    float *xr = xr_[gr][ch];
    if (g.block_type != 2) {
        // Alias reduction across the 31 sub-band borders, eight line pairs at each. Both lines are
        // read first, since each result needs both old values. Short blocks skip this.
        for (int s = 1; s < 32; ++s)
            for (int i = 0; i < 8; ++i) {
                float bu = raw[(s - 1) * 18 + 17 - i], bd = raw[s * 18 + i];
                raw[(s - 1) * 18 + 17 - i] = bu * g_c.cs[i] + bd * g_c.ca[i];
                raw[s * 18 + i] = bd * g_c.cs[i] - bu * g_c.ca[i];
            }
        memcpy(xr, raw, sizeof raw);
    } else {
        // Coding order: band by band, window by window, frequency within the band.
        const int16_t *sfb = kSfbShort[sfi_];
        for (int b = 0; b < 13; ++b) {
            int width = sfb[b + 1] - sfb[b];
            for (int w = 0; w < 3; ++w)
                for (int f = sfb[b]; f < sfb[b + 1]; ++f)
                    xr[3 * sfb[b] + w * width + f - sfb[b]] = raw[(f / 6) * 18 + 3 * (f % 6) + w];
        }
    }
}

// Fills ix_ with |xr|^(3/4) * 2^(-3/16 * step) + 0.4054, truncated. It reads xr34_, which must
// belong to this granule and carry its current amplification. A larger step gives smaller values:
// an xr34_ of 10 becomes 10 at step 0 and 6 at step 4.
int32_t CMpegAudioLayer3Encoder::Quantise(int gr, int ch, int step)
{
    int *ix = ix_[gr][ch];
    const float q = (float)pow(2.0, -0.1875 * step);
    int32_t maxIx = 0;
    for (int i = 0; i < 576; ++i) {
        float v = xr34_[i] * q + 0.4054f;
        // Capped before the cast, since converting a float beyond int range is undefined. The cap
        // still exceeds the 8192 limit in CountBits, so such a step is rejected.
        int iv = v > 100000.0f ? 100000 : (int)v;
        ix[i] = iv;
        if (iv > maxIx) maxIx = iv;
    }
    return maxIx;
}

// Counts the Huffman bits of ix_ and, as a side effect, sets the regions, tables and count1 fields
// in gi_. Those fields therefore describe the last quantisation counted. A result of 100000 means
// a value is too large to code; callers treat 10000 and above as that signal.
int32_t CMpegAudioLayer3Encoder::CountBits(int gr, int ch)
{
    GranuleInfo &g = gi_[gr][ch];
    const int *ix = ix_[gr][ch];
    if (MaxOf(ix, 0, 576) > 8192) return 100000;
    const int16_t *sfb = kSfbLong[sfi_];
    int bits = 0;
    // Short blocks code all 576 lines as pairs, with no count1 part. Region 0 is the first 36
    // lines and region 1 the rest, which leaves region 2 empty.
    if (g.block_type == 2) {
        g.count1 = 0;
        g.big_values = 288;
        g.region1Start = 36;
        g.region2Start = 576;
        g.table_select[0] = FirstTable(MaxOf(ix, 0, 36));
        g.table_select[1] = FirstTable(MaxOf(ix, 36, 576));
        g.table_select[2] = 0;
        bits = PairRegionBits(ix, 0, 36, g.table_select[0]) +
               PairRegionBits(ix, 36, 576, g.table_select[1]);
        g.count1table_select = 1;
        return bits;
    }
    int n = 576;
    while (n > 1 && ix[n - 1] == 0 && ix[n - 2] == 0) n -= 2;
    int count1 = 0;
    while (n > 3 && ix[n - 1] <= 1 && ix[n - 2] <= 1 && ix[n - 3] <= 1 && ix[n - 4] <= 1) {
        ++count1;
        n -= 4;
    }
    g.count1 = count1;
    g.big_values = n / 2;
    int end = 2 * g.big_values;
    if (g.big_values == 0) {
        g.region0_count = g.region1_count = 0;
        g.region1Start = g.region2Start = 0;
    } else if (g.block_type == 0) {
        // i is the first band edge at or above the end of the big values. For i = 13 the table
        // gives counts 3 and 4, so region 1 starts at sfb[4] and region 2 at sfb[9]; the loops
        // below lower the counts while those edges lie past the end.
        int i = 0;
        while (i < 22 && sfb[i] < end) ++i;
        int r0 = kSubdivide[i][0], r1 = kSubdivide[i][1];
        while (r0 > 0 && sfb[r0 + 1] > end) --r0;
        while (r1 > 0 && sfb[r0 + r1 + 2] > end) --r1;
        g.region0_count = r0;
        g.region1_count = r1;
        g.region1Start = sfb[r0 + 1];
        g.region2Start = sfb[r0 + r1 + 2];
    } else {
        // Start and stop blocks do not transmit these counts, as BuildSide shows, so the split is
        // fixed: region 1 runs from sfb[8] to the end and region 2 is empty.
        g.region0_count = 7;
        g.region1_count = 13;
        g.region1Start = sfb[8];
        g.region2Start = end;
    }
    // A count of 0 still spans one band, so with very few big values the edge can lie beyond them.
    // Cutting it back keeps count1 lines out of the pair regions.
    if (g.region1Start > end) g.region1Start = end;
    if (g.region2Start > end) g.region2Start = end;
    int b0, b1, b2;
    g.table_select[0] = ChooseTable(ix, 0, g.region1Start, b0);
    g.table_select[1] = ChooseTable(ix, g.region1Start, g.region2Start, b1);
    g.table_select[2] = ChooseTable(ix, g.region2Start, end, b2);
    bits = b0 + b1 + b2;
    // Prices the quadruples with both count1 tables. Table B takes 4 bits for any pattern and wins
    // ties; sign bits cost the same in both.
    int bitsA = 0, bitsB = 0;
    for (int i = end; i < end + 4 * count1; i += 4) {
        int idx = ix[i] * 8 + ix[i + 1] * 4 + ix[i + 2] * 2 + ix[i + 3];
        int nz = ix[i] + ix[i + 1] + ix[i + 2] + ix[i + 3];
        bitsA += kHuff[32].lens[idx] + nz;
        bitsB += 4 + nz;
    }
    g.count1table_select = bitsA < bitsB ? 0 : 1;
    return bits + (bitsA < bitsB ? bitsA : bitsB);
}

namespace {

// Bits taken by the scale factors. With widths 3 and 2, a short granule needs 18 * 5 = 90 and a
// long one 11 * 3 + 10 * 2 = 53; in granule 1, sharing group 0 saves 18 of those. This must match
// the scale factor loops in WriteGranule, or its length check fails.
int Part2Bits(const GranuleInfo &g, const int scfsi[4], int gr)
{
    int s1 = kSlen[0][g.scalefac_compress], s2 = kSlen[1][g.scalefac_compress];
    if (g.block_type == 2) return 18 * (s1 + s2);
    int bits = 0;
    if (!(gr == 1 && scfsi[0])) bits += 6 * s1;
    if (!(gr == 1 && scfsi[1])) bits += 5 * s1;
    if (!(gr == 1 && scfsi[2])) bits += 5 * s2;
    if (!(gr == 1 && scfsi[3])) bits += 5 * s2;
    return bits;
}

inline int ScfsiGroup(int band)
{
    return band < 6 ? 0 : band < 11 ? 1 : band < 16 ? 2 : 3;
}

// Base-2 logarithm truncated toward zero, so 1000 gives 9. Zero input gives 0, as do values
// between 0.5 and 2, and the scfsi decision treats a total level of 0 as nothing to compare.
inline int Log2Level(double v)
{
    return v > 0 ? (int)(log(v) / log(2.0)) : 0;
}

// A plain cast would truncate toward zero; this takes 2.5 to 3 and -2.5 to -3.
inline int RoundHalfAway(double v)
{
    return v >= 0 ? (int)(v + 0.5) : -(int)(-v + 0.5);
}

}  // namespace

// Chooses step and scale factors for one granule and channel. InnerLoop makes the bits fit, then
// bands whose noise exceeds xmin are amplified and the granule is quantised again, until no band
// is over or no further factor can be used. Amplification changes xr_ in place but keeps its
// signs, which WriteGranule needs later.
void CMpegAudioLayer3Encoder::IterationLoop(int gr, int ch, float pe, const Layer3ModelResult &mr,
                                            int meanBits)
{
    GranuleInfo &g = gi_[gr][ch];
    const bool isShort = g.block_type == 2;
    const int16_t *sfbL = kSfbLong[sfi_], *sfbS = kSfbShort[sfi_];
    float *xr = xr_[gr][ch];
    const float q = 1.41421356f;  // amplification step, sqrt(2)

    // Bands: long bands 0 to 20, or short bands 0 to 11 of each window (coding order).
    int nBands = isShort ? 36 : 21;
    int bStart[36], bEnd[36];
    float xmin[36];
    for (int i = 0; i < nBands; ++i) {
        if (isShort) {
            // Short bands are numbered with the window running fastest: i = 7 is band 2, window 1.
            int b = i / 3, w = i % 3, width = sfbS[b + 1] - sfbS[b];
            bStart[i] = 3 * sfbS[b] + w * width;
            bEnd[i] = bStart[i] + width;
        } else {
            bStart[i] = sfbL[i];
            bEnd[i] = sfbL[i + 1];
        }
        double en = 0;
        for (int k = bStart[i]; k < bEnd[i]; ++k) en += (double)xr[k] * xr[k];
        float ratio = isShort ? mr.ratioShort[i / 3][i % 3] : mr.ratioLong[i];
        // Allowed noise per line: the model's ratio times the band's mean energy.
        xmin[i] = (float)(ratio * en / (bEnd[i] - bStart[i]));
    }

    // scfsi levels; scfsi itself is decided at granule 1, only when neither granule is short.
    levelsValid_[gr][ch] = !isShort;
    if (!isShort) {
        double tot = 0;
        for (int b = 0; b < 21; ++b) {
            double en = 0;
            for (int k = bStart[b]; k < bEnd[b]; ++k) en += (double)xr[k] * xr[k];
            tot += en;
            en_[gr][ch][b] = Log2Level(en);
            xm_[gr][ch][b] = Log2Level(xmin[b]);
        }
        enTot_[gr][ch] = Log2Level(tot);
    }
    if (gr == 1) {
        for (int k = 0; k < 4; ++k) scfsi_[ch][k] = 0;
        if (levelsValid_[0][ch] && levelsValid_[1][ch] && enTot_[0][ch] != 0 &&
            enTot_[1][ch] != 0) {
            int sum = 0;
            for (int b = 0; b < 21; ++b) sum += abs(en_[0][ch][b] - en_[1][ch][b]);
            // Sharing needs similar spectra in both granules: first a total level difference under
            // 100 over the 21 bands, then, for each group, differences under 10 in both energy and
            // allowed noise.
            if (sum < 100) {
                static const int kGroup[5] = {0, 6, 11, 16, 21};
                for (int k = 0; k < 4; ++k) {
                    int se = 0, sx = 0;
                    for (int b = kGroup[k]; b < kGroup[k + 1]; ++b) {
                        se += abs(en_[0][ch][b] - en_[1][ch][b]);
                        sx += abs(xm_[0][ch][b] - xm_[1][ch][b]);
                    }
                    scfsi_[ch][k] = se < 10 && sx < 10;
                }
            }
        }
    }
    const bool reuse =
        gr == 1 && !isShort && (scfsi_[ch][0] | scfsi_[ch][1] | scfsi_[ch][2] | scfsi_[ch][3]);

    // Bits for this granule and channel.
    int maxBits = meanBits / channels_;
    // part2_3_length is a 12-bit field, so no granule may exceed 4095 bits.
    if (maxBits > 4095) maxBits = 4095;
    if (resvMax_ != 0) {
        // A demanding granule may borrow up to 60% of the reservoir, and a reservoir above 80% of
        // its limit is spent down in any case. With pe = 400, a mean of 600 and 1000 bits saved
        // out of 4088, the wish is 640, the loan 600 and maxBits 1200.
        int more = (int)(3.1f * pe) - meanBits / channels_;
        int add = more > 100 ? (more < resvSize_ * 6 / 10 ? more : resvSize_ * 6 / 10) : 0;
        int over = resvSize_ - resvMax_ * 8 / 10;
        maxBits += add > over ? add : over;
        if (maxBits > 4095) maxBits = 4095;
    }

    int(*sf)[3] = scalefac_[gr][ch];
    memset(sf, 0, sizeof scalefac_[gr][ch]);
    int bt = g.block_type, ws = g.window_switching_flag;
    // Clears the previous frame's choices but keeps the two fields EncodeFrame set from the
    // model's block type.
    memset(&g, 0, sizeof g);
    g.block_type = bt;
    g.window_switching_flag = ws;

    float maxAbs = 0;
    for (int k = 0; k < 576; ++k)
        if (fabsf(xr[k]) > maxAbs) maxAbs = fabsf(xr[k]);
    // A silent granule costs no bits. It leaves before the step search, so the remembered step
    // survives the silence, and the logarithms below do not have to deal with an all-zero
    // spectrum.
    if (maxAbs == 0.0f) {
        memset(ix_[gr][ch], 0, sizeof ix_[gr][ch]);
        CountBits(gr, ch);
        g.step = 0;
        g.global_gain = 210;
        g.part2_3_length = 0;
        return;
    }

    // Raises a band by sqrt(2) per count. xr34_ and xmin must move with xr: two counts double xr
    // and multiply xmin by 4, which keeps noise and threshold on one scale.
    auto amplify = [&](int band, int times) {
        float f = powf(q, (float)times), f34 = powf(f, 0.75f);
        for (int k = bStart[band]; k < bEnd[band]; ++k) {
            xr[k] *= f;
            xr34_[k] *= f34;
        }
        xmin[band] *= f * f;
    };
    for (int k = 0; k < 576; ++k) xr34_[k] = powf(fabsf(xr[k]), 0.75f);
    if (reuse) {
        // Bands whose scale factors are shared with granule 0 take them, and their level.
        for (int b = 0; b < 21; ++b)
            if (scfsi_[ch][ScfsiGroup(b)]) {
                sf[b][0] = scalefac_[0][ch][b][0];
                if (sf[b][0]) amplify(b, sf[b][0]);
            }
        g.preflag = gi_[0][ch].preflag;
        if (g.preflag)
            for (int b = 0; b < 21; ++b)
                if (kPretab[b] && !scfsi_[ch][ScfsiGroup(b)]) amplify(b, kPretab[b]);
    }

    // Start step: the slot's last value, else the flatness estimate.
    int start;
    if (stepSlotSet_[gr][ch]) {
        start = stepSlot_[gr][ch];
    } else {
        double l = 0, e = 0;
        for (int k = 0; k < 576; ++k)
            if (xr[k] != 0.0f) {
                double v = (double)xr[k] * xr[k];
                l += log(v);
                e += v;
            }
        int t = -100;
        if (e > 0) {
            // Geometric mean over arithmetic mean of the line energies. A value of 0.01 gives 8 *
            // ln(0.01), rounded to -37, and so a start at -107.
            double sfm = exp(l / 576.0) / (e / 576.0);
            t = RoundHalfAway(8.0 * log(sfm));
            if (t < -100) t = -100;
        }
        start = e > 0 ? t - 70 : -70;
        stepSlotSet_[gr][ch] = true;
    }

    int step = start, hufBits = 0;
    int savedSf[22][3], savedCompress = 0, savedPreflag = 0;
    memcpy(savedSf, sf, sizeof savedSf);
    savedCompress = g.scalefac_compress;
    savedPreflag = g.preflag;
    bool preDone = reuse;
    for (int pass = 1;; ++pass) {
        int part2 = Part2Bits(g, scfsi_[ch], gr);
        // Scale factors that leave no room for any Huffman data end the loop; the previous
        // pass stands.
        if (part2 > maxBits && pass > 1) break;
        // The search runs once per granule; later passes go on from the step reached so far. Its
        // result also becomes the starting point for the same granule and channel in the next
        // frame.
        if (pass == 1) {
            step = StepSearch(gr, ch, start, maxBits);
            stepSlot_[gr][ch] = step;
        }
        hufBits = InnerLoop(gr, ch, step, maxBits - part2);
        g.step = step;

        // Saved before any amplification below, so these factors belong to the ix_ just produced.
        // If the loop ends in this pass, they are restored and ix_ still matches them.
        memcpy(savedSf, sf, sizeof savedSf);
        savedCompress = g.scalefac_compress;
        savedPreflag = g.preflag;

        float xfsf[36];
        // The quantiser's inverse is ix^(4/3) * 2^(step/4); its distance from |xr| is the noise,
        // averaged per line for comparison with xmin.
        const float dq = (float)pow(2.0, step / 4.0);
        const int *ix = ix_[gr][ch];
        for (int i = 0; i < nBands; ++i) {
            float d = 0;
            for (int k = bStart[i]; k < bEnd[i]; ++k) {
                float e = fabsf(xr[k]) - g_c.pow43[ix[k] > kMaxIx ? kMaxIx : ix[k]] * dq;
                d += e * e;
            }
            xfsf[i] = d / (bEnd[i] - bStart[i]);
        }
        if (!isShort && !preDone) {
            preDone = true;
            if (!g.preflag && xfsf[17] > xmin[17] && xfsf[18] > xmin[18] && xfsf[19] > xmin[19] &&
                xfsf[20] > xmin[20]) {
                g.preflag = 1;
                for (int b = 0; b < 21; ++b)
                    if (kPretab[b]) amplify(b, kPretab[b]);
            }
        }
        int over = 0;
        bool allAmplified = true;
        for (int i = 0; i < nBands; ++i) {
            // Shared bands keep granule 0's factors, as no others are sent for them. They are also
            // left out of the width choice below for that reason.
            if (reuse && scfsi_[ch][ScfsiGroup(i)]) continue;
            int &s = isShort ? sf[i / 3][i % 3] : sf[i][0];
            if (xfsf[i] > xmin[i]) {
                ++s;
                amplify(i, 1);
                ++over;
            }
            if (s == 0) allAmplified = false;
        }
        // With every adjustable band amplified, further passes would mostly raise the whole
        // spectrum, so the saved pass is kept. If all four groups are shared, this ends the loop
        // after the first pass.
        if (allAmplified) break;
        int maxLo = 0, maxHi = 0;
        for (int i = 0; i < nBands; ++i) {
            if (reuse && scfsi_[ch][ScfsiGroup(i)]) continue;
            int s = isShort ? sf[i / 3][i % 3] : sf[i][0];
            bool lo = isShort ? i / 3 < 6 : i < 11;
            int &mx = lo ? maxLo : maxHi;
            if (s > mx) mx = s;
        }
        int found = -1;
        // Takes the first width pair that holds both maxima; a low-band factor of 5 needs at least
        // 3 bits. If none fits, the factors just raised cannot be sent and the saved ones are
        // used.
        for (int k = 0; k < 16 && found < 0; ++k)
            if (maxLo < (1 << kSlen[0][k]) && maxHi < (1 << kSlen[1][k])) found = k;
        if (found < 0) break;
        g.scalefac_compress = found;
        if (over == 0) break;
    }
    memcpy(sf, savedSf, sizeof savedSf);
    g.scalefac_compress = savedCompress;
    g.preflag = savedPreflag;
    g.part2_3_length = Part2Bits(g, scfsi_[ch], gr) + hufBits;
    CountBits(gr, ch);  // region fields of the kept quantisation
    g.global_gain = g.step + 210;
}

// Finds a starting step whose bit count is near a, relying on the count tending to fall as the
// step grows. The first count at s0 sets which side to search and how wide.
int CMpegAudioLayer3Encoder::StepSearch(int gr, int ch, int s0, int a)
{
    auto count = [&](int s) {
        Quantise(gr, ch, s);
        return CountBits(gr, ch);
    };
    int c0 = count(s0);
    int lo, hi;
    if (c0 >= a * 6 / 7 && c0 <= a * 7 / 6) {
        lo = c0 > a ? s0 : s0 - 4;
        hi = c0 > a ? s0 + 4 : s0;
    } else if (c0 < a / 3 || c0 > 3 * a) {
        lo = c0 > a ? s0 : kMinStep;
        hi = c0 > a ? 200 : s0;
    } else {
        // The further the count is from the target, the wider the bracket. For a = 700, a count of
        // 800 searches 4 steps up from s0, and 1000 searches 16.
        int w = (c0 >= a * 3 / 4 && c0 <= a * 4 / 3)   ? 8
                : (c0 >= a * 3 / 5 && c0 <= a * 5 / 3) ? 16
                                                       : 32;
        lo = c0 > a ? s0 : s0 - w;
        hi = c0 > a ? s0 + w : s0;
    }
    if (hi > kMaxStep) hi = kMaxStep;
    if (lo < kMinStep) lo = kMinStep;
    // A remembered step can lie just below kMinStep, because the return value is one less than the
    // step found; the bracket then collapses to one point.
    if (lo > hi) lo = hi;
    int mid = lo, prevMid = lo - 100, c = 30000;
    bool exceeded = false;
    // Bisection: too many bits raise lo, too few lower hi. It stops when the midpoint moves by at
    // most one; prevMid starts far away so the first round cannot stop for that reason.
    for (;;) {
        mid = (lo + hi) / 2;
        c = count(mid);
        if (c == a) break;
        if (c > a) {
            lo = mid;
            exceeded = true;
        } else {
            hi = mid;
        }
        if (abs(mid - prevMid) <= 1) break;
        prevMid = mid;
    }
    int step = mid;
    // Ends on the costly side of the target. If no count exceeded a, the value 30000 makes the
    // loop below move up from lo, and that loop also skips steps whose values cannot be coded.
    if (c < a) {
        step = lo;
        c = exceeded ? count(lo) : 30000;
    }
    while (c >= 10000 && step < kMaxStep) c = count(++step);
    return step - 1;
}

// Raises step until the granule fits in a bits and returns the count. On return ix_ and the region
// fields in gi_ belong to the returned step.
int CMpegAudioLayer3Encoder::InnerLoop(int gr, int ch, int &step, int a)
{
    // Cancels the first increment, so the given step is itself tried.
    --step;
    for (;;) {
        ++step;
        if (step > kMaxStep) step = kMaxStep;
        if (step < kMinStep) step = kMinStep;
        int maxIx = Quantise(gr, ch, step);
        if (maxIx > kMaxIx - 1 && step < kMaxStep) continue;
        int bits = CountBits(gr, ch);
        // At the largest step every value is 0: the loop always ends there.
        if (bits <= a || step >= kMaxStep) return bits;
        // This count is the uncodable signal and not a real size, so it must not drive the larger
        // jumps below.
        if (bits >= 10000) continue;
        // Larger overshoots skip steps, counting the increment at the loop's top: with a = 500,
        // 1300 bits move on by 4, 700 by 2 and 550 by 1.
        if (bits > (int)(2.4f * a)) step += 2;
        if (bits > (int)(1.2f * a)) step += 1;
    }
}

// Emits the scale factors, big-value pairs and quadruples in the order a decoder reads them. The
// fields in gi_ must still describe ix_, since tables and regions come from there.
void CMpegAudioLayer3Encoder::WriteGranule(int gr, int ch)
{
    const GranuleInfo &g = gi_[gr][ch];
    const int *ix = ix_[gr][ch];
    const float *xr = xr_[gr][ch];
    const int32_t start = mainBits_;
    const int s1 = kSlen[0][g.scalefac_compress], s2 = kSlen[1][g.scalefac_compress];
    bool ok = true;
    // scalefac_l / scalefac_s
    if (g.block_type == 2) {
        for (int b = 0; b < 12; ++b)
            for (int w = 0; w < 3; ++w) ok &= PutMain(scalefac_[gr][ch][b][w], b < 6 ? s1 : s2);
    } else {
        for (int b = 0; b < 21; ++b)
            if (!(gr == 1 && scfsi_[ch][ScfsiGroup(b)]))
                ok &= PutMain(scalefac_[gr][ch][b][0], b < 11 ? s1 : s2);
    }
    // huffmancodebits: big values in pairs, then count1 quadruples.
    const int end = 2 * g.big_values;
    for (int i = 0; i < end; i += 2) {
        int t = i < g.region1Start   ? g.table_select[0]
                : i < g.region2Start ? g.table_select[1]
                                     : g.table_select[2];
        // Table 0 has no codes; its region was counted as 0 bits and is known to be zero.
        if (t == 0) continue;
        const HuffTable &h = kHuff[t];
        int x = ix[i], y = ix[i + 1];
        int cx = Min15(x), cy = Min15(y);
        // Order within a pair is code, x linbits, x sign, y linbits, y sign. A value of 20 in a
        // linbits table is coded as 15 with 5 in the linbits.
        ok &= PutMain(h.codes[cx * h.xlen + cy], h.lens[cx * h.xlen + cy]);
        if (h.linbits && cx == 15) ok &= PutMain(x - 15, h.linbits);
        if (x) ok &= PutMain(xr[i] < 0, 1);
        if (h.linbits && cy == 15) ok &= PutMain(y - 15, h.linbits);
        if (y) ok &= PutMain(xr[i + 1] < 0, 1);
    }
    const HuffTable &c1 = kHuff[32 + g.count1table_select];
    for (int i = end; i < end + 4 * g.count1; i += 4) {
        int idx = ix[i] * 8 + ix[i + 1] * 4 + ix[i + 2] * 2 + ix[i + 3];
        ok &= PutMain(c1.codes[idx], c1.lens[idx]);
        for (int k = 0; k < 4; ++k)
            if (ix[i + k]) ok &= PutMain(xr[i + k] < 0, 1);
    }
    // The decoder finds the next granule by this length, so a difference of even one bit fails the
    // frame.
    if (mainBits_ - start != g.part2_3_length) ok = false;
    if (!ok) Error(MPEGAUDIO_ERR_FRAME_SIZE);
}

// Packs header, optional CRC and side information into f. The granules must be finished first.
// mainDataBegin is in bytes and must be measured before this frame joins the queue.
void CMpegAudioLayer3Encoder::BuildSide(QueuedFrame &f, int mainDataBegin)
{
    SideWriter side;
    side.Put(mainDataBegin, 9);           // main_data_begin
    side.Put(0, channels_ == 1 ? 5 : 3);  // private_bits
    for (int ch = 0; ch < channels_; ++ch)
        for (int k = 0; k < 4; ++k) side.Put(scfsi_[ch][k], 1);  // scfsi
    for (int gr = 0; gr < 2; ++gr)
        for (int ch = 0; ch < channels_; ++ch) {
            const GranuleInfo &g = gi_[gr][ch];
            side.Put(g.part2_3_length, 12);
            side.Put(g.big_values, 9);
            side.Put(g.global_gain, 8);
            side.Put(g.scalefac_compress, 4);
            side.Put(g.window_switching_flag, 1);
            // Both branches write 22 bits, which keeps a granule's record at 59 bits and the side
            // information at its fixed size.
            if (g.window_switching_flag) {
                side.Put(g.block_type, 2);
                side.Put(g.mixed_block_flag, 1);
                side.Put(g.table_select[0], 5);
                side.Put(g.table_select[1], 5);
                for (int w = 0; w < 3; ++w) side.Put(g.subblock_gain[w], 3);
            } else {
                for (int r = 0; r < 3; ++r) side.Put(g.table_select[r], 5);
                side.Put(g.region0_count, 4);
                side.Put(g.region1_count, 3);
            }
            side.Put(g.preflag, 1);
            side.Put(g.scalefac_scale, 1);
            side.Put(g.count1table_select, 1);
        }
    SideWriter head;
    head.Put(0xFFF, 12);
    head.Put(info_.version, 1);
    head.Put(4 - info_.layer, 2);
    // The header bit is inverted: 0 announces a CRC.
    head.Put(info_.protection ? 0 : 1, 1);
    head.Put(HeaderLow16(), 16);
    // The CRC covers the low half of the header and the side information, so the side bits have to
    // be complete before the header is assembled.
    if (info_.protection) {
        MpegCrc crc;
        crc.Add(HeaderLow16(), 16);
        for (int i = 0; i < side.bits; ++i) crc.Add((side.buf[i >> 3] >> (7 - (i & 7))) & 1, 1);
        head.Put(crc.Value(), 16);
    }
    int headBytes = head.bits / 8, sideBytes = side.bits / 8;
    memcpy(f.side, head.buf, headBytes);
    memcpy(f.side + headBytes, side.buf, sideBytes);
    f.sideBytes = headBytes + sideBytes;
}

int32_t CMpegAudioLayer3Encoder::EncodeFrame(uint8_t *&out, int32_t &written, const uint8_t *&in,
                                             int32_t &used)
{
    written = 0;
    used = 0;
    if (Failed()) return 0;
    // Everything a failed frame changes, to take it back whole.
    const MpegBitWriter::Mark mark = bw_.GetMark();
    const int saveHead = queueHead_, saveCount = queueCount_, saveRoom = openRoom_;
    const int saveResv = resvSize_;
    const float savePad = padAcc_;
    // Puts the bit writer, queue, reservoir and padding back to their values at entry. The
    // caller's input pointer has not moved at this point.
    auto fail = [&](int code) {
        bw_.Rewind(mark);
        queueHead_ = saveHead;
        queueCount_ = saveCount;
        openRoom_ = saveRoom;
        resvSize_ = saveResv;
        padAcc_ = savePad;
        Error(code);
        return 0;
    };

    const int frameBits = StartFrame();
    const int taken = TakeInput(in);
    const int mainBits = frameBits - 32 - sideBits_ - (info_.protection ? 16 : 0);
    const int meanBits = mainBits / 2;
    // The reservoir is limited by a 7680-bit buffer and by the 9-bit main_data_begin, 511 bytes or
    // 4088 bits. A 3336-bit frame leaves 4344, cut to 4088; a 7680-bit frame leaves no reservoir.
    resvMax_ = frameBits <= 7680 ? 7680 - frameBits : 0;
    if (resvMax_ > 4088) resvMax_ = 4088;
    const int mainDataBegin = MainDataBegin();
    // Both sides describe the same free space and must agree before coding starts. The queue also
    // needs a slot for this frame.
    if (mainDataBegin * 8 != resvSize_ || queueCount_ >= 31) return fail(MPEGAUDIO_ERR_FRAME_SIZE);

    const float rateHz = kSampleRateKHz[info_.version][info_.sampling_index] * 1000.0f;
    int sumBits = 0;
    for (int gr = 0; gr < 2; ++gr)
        for (int ch = 0; ch < channels_; ++ch) {
            Layer3ModelResult mr;
            int err = model_.Run(&pcm_[ch][gr * 576], ch, info_.layer, rateHz, mr);
            if (err && err != MPEGAUDIO_ERR_BLOCK_TYPE) return fail(err);
            GranuleInfo &g = gi_[gr][ch];
            // Mdct picks its window from this field, so it has to be set first.
            g.block_type = mr.blockType;
            g.window_switching_flag = mr.blockType != 0;
            Mdct(gr, ch);
            IterationLoop(gr, ch, mr.pe, mr, meanBits);
            // A running balance, so the next granule's budget sees what this one saved or
            // overspent.
            resvSize_ += meanBits / channels_ - g.part2_3_length;
            sumBits += g.part2_3_length;
        }
    // Exact account of the frame's main-data area (the integer divisions above drop bits),
    // so that the reservoir always equals the space the formatter holds open.
    resvSize_ = saveResv + mainBits - sumBits;
    if (resvSize_ < 0) return fail(MPEGAUDIO_ERR_FRAME_SIZE);
    int over = resvSize_ > resvMax_ ? resvSize_ - resvMax_ : 0;
    resvSize_ -= over;
    // Bits the reservoir cannot keep are ancillary data after the granules' main data:
    // inside part2_3_length a decoder would read them as Huffman codes.
    ancillary_ = over + resvSize_ % 8;
    resvSize_ -= resvSize_ % 8;

    QueuedFrame &f = queue_[(queueHead_ + queueCount_) % 32];
    f.frameBytes = frameBits / 8;
    BuildSide(f, mainDataBegin);
    // Queued before the main data is written, because PutMain may run into this frame's own area
    // and needs its header then.
    ++queueCount_;
    for (int gr = 0; gr < 2; ++gr)
        for (int ch = 0; ch < channels_; ++ch) WriteGranule(gr, ch);
    for (int left = ancillary_; left > 0; left -= 32)
        if (!PutMain(0, left > 32 ? 32 : left)) Error(MPEGAUDIO_ERR_FRAME_SIZE);
    // Once granules and stuffing are written, the space left open must equal the reservoir, or the
    // next frame's main_data_begin would point to the wrong place.
    if (Failed() || MainDataBegin() * 8 != resvSize_) return fail(MPEGAUDIO_ERR_FRAME_SIZE);
    if (!FinishFrame(out, written, mark, 8)) return fail(MPEGAUDIO_ERR_FRAME_SIZE);
    // Input is consumed just on success, after the last point that can fail.
    used = taken;
    in += taken;
    return 1;
}

// Ends the stream so far by padding the frames already begun or queued. If the output buffer is
// too small it returns 0 before changing the queue or the bit writer, so the call can be repeated
// with more room.
int32_t CMpegAudioLayer3Encoder::Flush(uint8_t *&out, uint8_t *outEnd, int32_t &written)
{
    written = 0;
    if (Failed()) return 0;
    if (outEnd - out < bw_.AllPending() + QueuedBytes()) return 0;
    // Complete the open frame and every queued one with zero bits, then restart the
    // reservoir: the next frame begins its main data in its own space.
    int32_t bits = openRoom_;
    for (int i = 0; i < queueCount_; ++i) {
        const QueuedFrame &f = queue_[(queueHead_ + i) % 32];
        bits += (f.frameBytes - f.sideBytes) * 8;
    }
    // Filling the areas also makes PutMain emit the queued headers in turn. Afterwards no space is
    // open, which is why the reservoir must be set to 0.
    for (; bits > 0; bits -= 32) PutMain(0, bits > 32 ? 32 : bits);
    resvSize_ = 0;
    lastFrameBits_ = bw_.BitCount();
    written = bw_.ReleaseAll(out);
    out += written;
    return 1;
}
