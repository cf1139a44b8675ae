#include "SolvaneCore.h"

#include "Layer3Tables.h"
#include "MpegConstants.h"
#include "Tables.h"

#include <math.h>
#include <string.h>

#include <vector>

namespace solvane {
namespace {

const float kPi = 3.14159265358979323846f;

// Scale-factor band bounds of the MPEG-2 low sampling frequencies (22.05, 24, 16 kHz).
const int16_t kSfbLongLsf[3][23] = {
    {0,   6,   12,  18,  24,  30,  36,  44,  54,  66,  80, 96,
     116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
    {0,   6,   12,  18,  24,  30,  36,  44,  54,  66,  80, 96,
     114, 136, 162, 194, 232, 278, 332, 394, 464, 540, 576},
    {0,   6,   12,  18,  24,  30,  36,  44,  54,  66,  80, 96,
     116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
};
// Bounds count the lines of one window, so they end at 192, a third of the 576 lines of a granule.
const int16_t kSfbShortLsf[3][14] = {
    {0, 4, 8, 12, 18, 24, 32, 42, 56, 74, 100, 132, 174, 192},
    {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 136, 180, 192},
    {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 134, 174, 192},
};
// Scale factors per partition of the low sampling frequencies: [slen row][long, short, mixed];
// rows 3 to 5 for the intensity-coded right channel.
const uint8_t kLsfPartitions[6][3][4] = {
    {{6, 5, 5, 5}, {9, 9, 9, 9}, {6, 9, 9, 9}},
    {{6, 5, 7, 3}, {9, 9, 12, 6}, {6, 9, 12, 6}},
    {{11, 10, 0, 0}, {18, 18, 0, 0}, {15, 18, 0, 0}},
    {{7, 7, 7, 0}, {12, 12, 12, 0}, {6, 15, 12, 0}},
    {{6, 6, 6, 3}, {12, 9, 9, 6}, {6, 12, 9, 6}},
    {{8, 8, 5, 0}, {15, 12, 9, 0}, {6, 18, 9, 0}},
};

// The result holds 23 bounds for 22 bands. rateIndex must be 0 to 2; ParseHeader refuses 3.
const int16_t *LongBands(const FrameHeader &h)
{
    return h.mpeg1 ? kSfbLong[h.rateIndex] : kSfbLongLsf[h.rateIndex];
}

const int16_t *ShortBands(const FrameHeader &h)
{
    return h.mpeg1 ? kSfbShort[h.rateIndex] : kSfbShortLsf[h.rateIndex];
}

// MSB-first bit reader over a buffer followed by at least four readable bytes; reads past the
// end give zeros from the padding only, callers bound their positions themselves.
struct Bits {
    const uint8_t *p;
    size_t bytes;
    // Position in bits from p, not in bytes; it keeps growing past the end, so callers can compare
    // it with their own limit.
    size_t pos;
    // Loads four bytes, drops the pos & 7 bits already used and keeps the top n. That leaves at
    // least 25 usable bits, so n must not exceed 25. At pos 12 with n = 4, byte 1 is loaded first,
    // shifted left by 4, and its low nibble is returned.
    uint32_t Get(int n)
    {
        // Without this, n = 0 would shift a 32-bit value by 32, which is undefined. Zero-width
        // fields do occur, for instance scale factors with a length of 0.
        if (n == 0) return 0;
        size_t byte = pos >> 3;
        uint32_t w = 0;
        for (int i = 0; i < 4; ++i) w = (w << 8) | (byte + i < bytes ? p[byte + i] : 0);
        w = (w << (pos & 7)) >> (32 - n);
        pos += n;
        return w;
    }
    uint32_t Bit()
    {
        size_t byte = pos >> 3;
        uint32_t b = byte < bytes ? (p[byte] >> (7 - (pos & 7))) & 1 : 0;
        ++pos;
        return b;
    }
};

// Process-wide tables, built once.
struct Tables {
    float window[512];  // synthesis window D
    float dctInv[64];   // 1 / (2 cos((2k + 1) pi / 2N)) for N = 32, 16, 8, 4, 2 at [N + k]
    // Holds i to the power 4/3. The last index, 8206, is 15 plus the largest 13-bit escape value,
    // and requantisation clamps to it.
    float pow43[8207];
    // Indexed by output sample first and spectral line second, so the inner loop of Hybrid walks
    // one row.
    float imdctLong[36][18];
    float imdctShort[12][6];
    float winLong[4][36];  // by block type (2 unused)
    float winShort[12];
    float cs[8], ca[8];
    // Left and right factors of the MPEG-1 intensity positions 0 to 6.
    float isRatio[7][2];
    // Huffman trees (node pairs; a negative entry is leaf -(value + 1)); one per code set.
    std::vector<int16_t> tree[34];

    Tables()
    {
        // Scales the window by 32 and rounds it to the nearest multiple of 1/65536.
        for (int i = 0; i < 512; ++i)
            window[i] = floorf(kAnalysisWindow[i] * 32.0f * 65536.0f + 0.5f) / 65536.0f;
        // The sizes share one array without colliding: N = 8 fills entries 8 to 11 and N = 16
        // fills 16 to 23.
        for (int n = 2; n <= 32; n *= 2)
            for (int k = 0; k < n / 2; ++k)
                dctInv[n + k] = float(0.5 / cos((2 * k + 1) * 3.14159265358979323846 / (2 * n)));
        for (int i = 0; i < 8207; ++i) pow43[i] = float(pow(double(i), 4.0 / 3.0));
        for (int i = 0; i < 36; ++i)
            for (int k = 0; k < 18; ++k)
                imdctLong[i][k] =
                    float(cos(3.14159265358979323846 / 72 * (2 * i + 19) * (2 * k + 1)));
        for (int i = 0; i < 12; ++i)
            for (int k = 0; k < 6; ++k)
                imdctShort[i][k] =
                    float(cos(3.14159265358979323846 / 24 * (2 * i + 7) * (2 * k + 1)));
        // Type 0 is a plain 36-point sine. Type 1 keeps its long rise, then holds 1, falls along a
        // short sine and ends in six zeros, which leads into short blocks; type 3 is its mirror
        // image and leads back out. Type 2 stays zero because short blocks use winShort.
        for (int i = 0; i < 36; ++i) {
            float s36 = sinf(kPi / 36 * (i + 0.5f));
            winLong[0][i] = s36;
            winLong[1][i] = i < 18   ? s36
                            : i < 24 ? 1.0f
                            : i < 30 ? sinf(kPi / 12 * (i - 18 + 0.5f))
                                     : 0.0f;
            winLong[3][i] = i < 6    ? 0.0f
                            : i < 12 ? sinf(kPi / 12 * (i - 6 + 0.5f))
                            : i < 18 ? 1.0f
                                     : s36;
            winLong[2][i] = 0.0f;
        }
        for (int i = 0; i < 12; ++i) winShort[i] = sinf(kPi / 12 * (i + 0.5f));
        const double ci[8] = {-0.6, -0.535, -0.33, -0.185, -0.095, -0.041, -0.0142, -0.0037};
        for (int i = 0; i < 8; ++i) {
            cs[i] = float(1.0 / sqrt(1.0 + ci[i] * ci[i]));
            ca[i] = float(ci[i] / sqrt(1.0 + ci[i] * ci[i]));
        }
        // The two factors add up to 1. Position 0 puts everything on the right, position 3 gives
        // tan(45 degrees) = 1 and so 0.5 each, and position 6 puts practically everything on the
        // left.
        for (int i = 0; i < 7; ++i) {
            double r = tan(i * 3.14159265358979323846 / 12);
            isRatio[i][0] = float(r / (1 + r));
            isRatio[i][1] = float(1 / (1 + r));
        }
        for (int t = 1; t < 34; ++t) {
            const HuffTable &h = kHuff[t];
            // Tables without codes keep an empty tree, so callers must test xlen before they
            // decode with one.
            if (!h.xlen) continue;
            std::vector<int16_t> &tr = tree[t];
            tr.assign(2, 0);
            // Tables 32 and 33 code quadruples of one-bit values, hence 16 entries; the others
            // code pairs (x, y) as x * xlen + y.
            int n = t >= 32 ? 16 : h.xlen * h.xlen;
            for (int v = 0; v < n; ++v) {
                int len = h.lens[v];
                if (!len) continue;
                int node = 0;
                // Walks the code from its top bit. Entry 0 means an empty branch, which works
                // because the root, node 0, is nobody's child, and leaves are offset by one so
                // that value 0 differs from empty. Code 01 for value 3 creates node 1 at tr[0] and
                // stores -4 at tr[3].
                for (int b = len - 1; b >= 0; --b) {
                    int bit = (h.codes[v] >> b) & 1;
                    if (b == 0) {
                        tr[node * 2 + bit] = int16_t(-(v + 1));
                    } else {
                        if (tr[node * 2 + bit] <= 0) {
                            // The new node's index is the pair count before the two entries are
                            // appended, so the assignment has to come first.
                            tr[node * 2 + bit] = int16_t(tr.size() / 2);
                            tr.push_back(0);
                            tr.push_back(0);
                        }
                        node = tr[node * 2 + bit];
                    }
                }
            }
        }
    }
};

// The function-local static is built on the first call, and the language makes that initialisation
// thread-safe. The result is read-only afterwards and shared by the decoders.
const Tables &T()
{
    static const Tables t;
    return t;
}

// X[m] = sum x[k] cos(pi m (2k + 1) / 2N), by even/odd splitting.
template <int N> inline void Dct(const float *x, float *X, const float *inv)
{
    if constexpr (N == 1) {
        X[0] = x[0];
    } else {
        float a[N / 2], b[N / 2], A[N / 2], B[N / 2];
        // The sums feed the even outputs and the differences, divided by 2 cos of their angle,
        // feed the odd ones, so each half is a transform of half the size.
        for (int k = 0; k < N / 2; ++k) {
            a[k] = x[k] + x[N - 1 - k];
            b[k] = (x[k] - x[N - 1 - k]) * inv[N + k];
        }
        Dct<N / 2>(a, A, inv);
        Dct<N / 2>(b, B, inv);
        for (int m = 0; m < N / 2; ++m) {
            X[2 * m] = A[m];
            // Because cos(2mt) + cos((2m + 2)t) = 2 cos(t) cos((2m + 1)t), an odd output is the
            // sum of two neighbouring B values. The one beyond the end would be cos of an odd
            // multiple of pi/2, which is zero.
            X[2 * m + 1] = B[m] + (m + 1 < N / 2 ? B[m + 1] : 0.0f);
        }
    }
}

// Clamps before converting, since an input of 1.0 scales to 32768, which int16_t cannot hold.
inline int16_t ToPcm(float x)
{
    float s = x * 32768.0f;
    if (s >= 32767.0f) return 32767;
    if (s <= -32768.0f) return -32768;
    return int16_t(lrintf(s));
}

// Follows one bit per step from the root to a leaf and returns the table value. An unassigned code
// or a position 32 bits past end returns 0, which callers cannot tell from a coded 0. The tree
// must not be empty.
int HuffDecode(Bits &b, const std::vector<int16_t> &tr, size_t end)
{
    int node = 0;
    for (;;) {
        if (b.pos >= end + 32) return 0;
        int next = tr[node * 2 + b.Bit()];
        if (next < 0) return -next - 1;
        if (next == 0) return 0;
        node = next;
    }
}

}  // namespace

// Needs four readable bytes. On false, h may already be partly overwritten and must not be used.
// The sync test wants twelve set bits, so streams with an eleven-bit sync are refused.
bool ParseHeader(const uint8_t *p, FrameHeader &h)
{
    if (p[0] != 0xFF || (p[1] & 0xF0) != 0xF0) return false;
    h.mpeg1 = (p[1] >> 3) & 1;
    // The field counts down: 3 is Layer I, 2 is Layer II and 1 is Layer III. The reserved 0
    // becomes 4 and is refused below.
    h.layer = 4 - ((p[1] >> 1) & 3);
    // The bit is inverted: a zero announces 16 check bits after the header, which the layer
    // decoders step over.
    h.crc = !(p[1] & 1);
    h.bitrateIndex = p[2] >> 4;
    h.rateIndex = (p[2] >> 2) & 3;
    h.padding = (p[2] >> 1) & 1;
    h.mode = p[3] >> 6;
    h.modeExt = (p[3] >> 4) & 3;
    // Bit rate index 0 is free format, which states no rate to compute a frame length from; index
    // 15 and rate index 3 have no table meaning.
    if (h.layer == 4 || h.bitrateIndex == 0 || h.bitrateIndex == 15 || h.rateIndex == 3)
        return false;
    h.channels = h.mode == 3 ? 1 : 2;
    h.sampleRate = mpeg::kAudioSampleRateHz[h.mpeg1][h.rateIndex];
    int kbps = mpeg::kAudioBitRateKbps[h.mpeg1][h.layer - 1][h.bitrateIndex];
    if (h.layer == 1) {
        h.frameBytes = (12000 * kbps / h.sampleRate + h.padding) * 4;
        h.samples = 384;
    } else if (h.layer == 2 || h.mpeg1) {
        // The length includes the header and the division rounds down: 128 kbit/s at 44100 Hz
        // gives 417 bytes, or 418 with padding.
        h.frameBytes = 144000 * kbps / h.sampleRate + h.padding;
        h.samples = 1152;
    } else {
        // Low-sampling-frequency Layer III carries one granule instead of two, so both the length
        // constant and the sample count are halved.
        h.frameBytes = 72000 * kbps / h.sampleRate + h.padding;
        h.samples = 576;
    }
    return true;
}

Decoder::Decoder()
{
    // Builds the shared tables now, so that the first frame does not pay for them.
    T();
    Reset();
}

// Clears what one frame hands to the next. With an empty reservoir, a following Layer III frame
// that refers back to earlier bytes comes out silent until enough data has been collected.
void Decoder::Reset()
{
    memset(v_, 0, sizeof v_);
    vPos_[0] = vPos_[1] = 0;
    memset(overlap_, 0, sizeof overlap_);
    memset(sfLong_, 0, sizeof sfLong_);
    resvBytes_ = 0;
}

// One slot of 32 sub-band samples into 32 PCM values.
void Decoder::Synthesis(int ch, const float *sb, float *pcm)
{
    const Tables &t = T();
    float X[32];
    Dct<32>(sb, X, t.dctInv);
    // The ring index steps backwards, so the vector at pos + n is n slots old and older ones need
    // no moving.
    int pos = vPos_[ch] = (vPos_[ch] + 15) & 15;
    float *v = v_[ch][pos];
    // Only 32 of the 64 matrixing values are distinct. Entry i stands for cosine index 16 + i:
    // index 32 is zero, and the higher ones mirror back with a changed sign, so entry 48 is -X[0].
    for (int i = 0; i < 16; ++i) v[i] = X[16 + i];
    v[16] = 0.0f;
    for (int i = 17; i <= 48; ++i) v[i] = -X[48 - i];
    for (int i = 49; i < 64; ++i) v[i] = -X[i - 48];
    float acc[32];
    for (int j = 0; j < 32; ++j) acc[j] = 0.0f;
    // Each step pairs the first half of an even-aged vector with the second half of the next older
    // one. The eight steps cover all 16 vectors and all 512 window values without building an
    // intermediate array.
    for (int m = 0; m < 8; ++m) {
        const float *a = v_[ch][(pos + 2 * m) & 15];
        const float *b = v_[ch][(pos + 2 * m + 1) & 15] + 32;
        const float *d = t.window + 64 * m;
        for (int j = 0; j < 32; ++j) acc[j] += d[j] * a[j] + d[j + 32] * b[j];
    }
    for (int j = 0; j < 32; ++j) pcm[j] = acc[j];
}

// pcm needs room for 2 * h.samples values, for mono as well. On a result other than Ok nothing is
// written to pcm, and the error returns come before synthesis or the reservoir is touched, so a
// bad frame leaves that history as it was.
FrameResult Decoder::DecodeFrame(const FrameHeader &h, const uint8_t *frame, int16_t *pcm)
{
    FrameResult r;
    if (h.layer == 1)
        r = DecodeLayer1(h, frame);
    else if (h.layer == 2)
        r = DecodeLayer2(h, frame);
    else
        r = DecodeLayer3(h, frame);
    if (r != FrameResult::Ok) return r;
    // Layer III has already run Synthesis for each granule; a second pass here would advance the
    // history twice.
    if (h.layer != 3) {
        int slots = h.samples / 32;
        for (int ch = 0; ch < h.channels; ++ch)
            for (int s = 0; s < slots; ++s) Synthesis(ch, sb_[ch][s], out_[ch] + 32 * s);
    }
    const float *l = out_[0];
    // For mono this is channel 0 again, so both output sides get the same samples.
    const float *rr = out_[h.channels - 1];
    for (int i = 0; i < h.samples; ++i) {
        pcm[2 * i] = ToPcm(l[i]);
        pcm[2 * i + 1] = ToPcm(rr[i]);
    }
    return FrameResult::Ok;
}

FrameResult Decoder::DecodeLayer1(const FrameHeader &h, const uint8_t *frame)
{
    Bits b{frame, size_t(h.frameBytes), 32u + (h.crc ? 16u : 0u)};
    int nch = h.channels;
    // In joint stereo, sub-bands from bound on share allocation and sample codes between the
    // channels. modeExt 0 to 3 gives 4, 8, 12 or 16; in other modes 32 means that nothing is
    // shared.
    int bound = h.mode == 1 ? (h.modeExt + 1) * 4 : 32;
    int alloc[2][32], sf[2][32];
    for (int sb = 0; sb < 32; ++sb)
        for (int ch = 0; ch < nch; ++ch) {
            if (sb < bound || ch == 0)
                alloc[ch][sb] = int(b.Get(4));
            else
                alloc[ch][sb] = alloc[0][sb];
            // Code 15 is forbidden in Layer I. The other non-zero codes mean one bit more than
            // their value, so 2 to 15 bits per sample.
            if (alloc[ch][sb] == 15) return FrameResult::Error;
        }
    for (int sb = 0; sb < 32; ++sb)
        for (int ch = 0; ch < nch; ++ch) sf[ch][sb] = alloc[ch][sb] ? int(b.Get(6)) : 0;
    for (int s = 0; s < 12; ++s)
        for (int sb = 0; sb < 32; ++sb) {
            int q[2] = {0, 0};
            for (int ch = 0; ch < nch; ++ch) {
                // The right channel takes the left's code and reads no bits, but is still scaled
                // with its own scale factor below.
                if (sb >= bound && ch == 1) {
                    q[1] = q[0];
                    continue;
                }
                if (alloc[ch][sb]) q[ch] = int(b.Get(alloc[ch][sb] + 1));
            }
            for (int ch = 0; ch < nch; ++ch) {
                int nb = alloc[ch][sb];
                float v = 0.0f;
                if (nb) {
                    // Centres the code around zero. Allocation 1 means 2 bits and 3 steps, so
                    // codes 0, 1 and 2 become -2/3, 0 and 2/3 before scaling.
                    int steps = (1 << (nb + 1)) - 1;
                    v = float(2 * q[ch] - steps + 1) / float(steps) *
                        kScaleFactor[sf[ch][sb] < 63 ? sf[ch][sb] : 62];
                }
                sb_[ch][s][sb] = v;
            }
        }
    return FrameResult::Ok;
}

FrameResult Decoder::DecodeLayer2(const FrameHeader &h, const uint8_t *frame)
{
    Bits b{frame, size_t(h.frameBytes), 32u + (h.crc ? 16u : 0u)};
    int nch = h.channels;
    int table;
    if (!h.mpeg1) {
        table = 4;
    } else {
        // The allocation table depends on the bit rate per channel: 192 kbit/s stereo at 44100 Hz
        // gives 96 and so table 1, while at 48000 Hz the same rate gives table 0.
        int c = mpeg::kAudioBitRateKbps[1][1][h.bitrateIndex] / nch;
        if (h.rateIndex == 1)
            table = c >= 56 ? 0 : 2;
        else if (c >= 56 && c <= 80)
            table = 0;
        else if (c >= 96)
            table = 1;
        else
            table = (h.rateIndex == 2 || c > 48) ? 3 : 2;
    }
    const AllocTable &at = GetAllocTable(table);
    int sblimit = at.sblimit;
    int bound = h.mode == 1 ? (h.modeExt + 1) * 4 : 32;
    // Sub-bands above the table's limit carry no data, so the shared region cannot start beyond
    // it.
    if (bound > sblimit) bound = sblimit;
    int alloc[2][32], scfsi[2][32], sf[2][32][3];
    for (int sb = 0; sb < sblimit; ++sb)
        for (int ch = 0; ch < nch; ++ch)
            alloc[ch][sb] = (sb < bound || ch == 0) ? int(b.Get(at.nbal[sb])) : alloc[0][sb];
    for (int sb = 0; sb < sblimit; ++sb)
        for (int ch = 0; ch < nch; ++ch) scfsi[ch][sb] = alloc[ch][sb] ? int(b.Get(2)) : 0;
    for (int sb = 0; sb < sblimit; ++sb)
        for (int ch = 0; ch < nch; ++ch) {
            int *s = sf[ch][sb];
            if (!alloc[ch][sb]) {
                s[0] = s[1] = s[2] = 0;
                continue;
            }
            // The selector says which of the three parts of the frame share a factor: 0 sends
            // three, 1 joins the first two, 2 sends one for all and 3 joins the last two. The bits
            // must be read in exactly this pattern or everything after them shifts.
            switch (scfsi[ch][sb]) {
            case 0:
                s[0] = int(b.Get(6));
                s[1] = int(b.Get(6));
                s[2] = int(b.Get(6));
                break;
            case 1:
                s[0] = s[1] = int(b.Get(6));
                s[2] = int(b.Get(6));
                break;
            case 2: s[0] = s[1] = s[2] = int(b.Get(6)); break;
            default:
                s[0] = int(b.Get(6));
                s[1] = s[2] = int(b.Get(6));
                break;
            }
            for (int i = 0; i < 3; ++i)
                if (s[i] > 62) s[i] = 62;
        }
    for (int gr = 0; gr < 12; ++gr) {
        for (int sb = 0; sb < sblimit; ++sb) {
            int q[2][3] = {{0, 0, 0}, {0, 0, 0}};
            for (int ch = 0; ch < nch; ++ch) {
                if (sb >= bound && ch == 1) {
                    // Leaving the loop is enough, because channel 1 is the last one.
                    memcpy(q[1], q[0], sizeof q[0]);
                    break;
                }
                int a = alloc[ch][sb];
                if (!a) continue;
                const QuantClass &qc = kQuantClass[at.cls[sb][a]];
                // A grouped code packs three samples as digits in base steps, lowest digit first.
                // With 3 steps, code 14 unpacks to 2, 1, 1.
                if (qc.group == 1) {
                    uint32_t code = b.Get(qc.bits);
                    for (int i = 0; i < 3; ++i) {
                        q[ch][i] = int(code % uint32_t(qc.steps));
                        code /= uint32_t(qc.steps);
                    }
                } else {
                    for (int i = 0; i < 3; ++i) q[ch][i] = int(b.Get(qc.bits));
                }
            }
            for (int ch = 0; ch < nch; ++ch) {
                int a = alloc[ch][sb];
                for (int i = 0; i < 3; ++i) {
                    float v = 0.0f;
                    if (a) {
                        // Twelve groups of three samples fill the 36 slots; gr >> 2 picks the
                        // scale factor, so each one serves four groups, or 12 samples.
                        int steps = kQuantClass[at.cls[sb][a]].steps;
                        v = float(2 * q[ch][i] - steps + 1) / float(steps) *
                            kScaleFactor[sf[ch][sb][gr >> 2]];
                    }
                    sb_[ch][gr * 3 + i][sb] = v;
                }
            }
        }
        // sb_ still holds an earlier frame, so the sub-bands without data must be cleared before
        // synthesis.
        for (int ch = 0; ch < nch; ++ch)
            for (int i = 0; i < 3; ++i)
                for (int sb = sblimit; sb < 32; ++sb) sb_[ch][gr * 3 + i][sb] = 0.0f;
    }
    return FrameResult::Ok;
}

FrameResult Decoder::DecodeLayer3(const FrameHeader &h, const uint8_t *frame)
{
    int nch = h.channels;
    bool lsf = !h.mpeg1;
    size_t sideStart = 4 + (h.crc ? 2 : 0);
    size_t sideBytes = lsf ? (nch == 1 ? 9 : 17) : (nch == 1 ? 17 : 32);
    // Also guarantees that the main data size computed further down is not negative.
    if (sideStart + sideBytes > size_t(h.frameBytes)) return FrameResult::Error;
    Bits b{frame, size_t(h.frameBytes), sideStart * 8};
    // Counts the bytes by which this frame's main data starts before its own main data area,
    // inside the reservoir.
    int mainDataBegin = int(b.Get(lsf ? 8 : 9));
    // Steps over the private bits, whose number depends on version and channel count.
    b.Get(lsf ? nch : (nch == 1 ? 5 : 3));
    for (int ch = 0; ch < nch; ++ch)
        for (int i = 0; i < 4; ++i) scfsi_[ch][i] = lsf ? 0 : int(b.Get(1));
    int granules = lsf ? 1 : 2;
    Granule gi[2][2];
    for (int gr = 0; gr < granules; ++gr)
        for (int ch = 0; ch < nch; ++ch) {
            Granule &g = gi[gr][ch];
            g.part23 = int(b.Get(12));
            g.bigValues = int(b.Get(9));
            g.globalGain = int(b.Get(8));
            g.sfCompress = int(b.Get(lsf ? 9 : 4));
            g.windowSwitching = int(b.Get(1));
            if (g.windowSwitching) {
                g.blockType = int(b.Get(2));
                g.mixed = int(b.Get(1));
                g.table[0] = int(b.Get(5));
                g.table[1] = int(b.Get(5));
                g.table[2] = 0;
                for (int w = 0; w < 3; ++w) g.subblockGain[w] = int(b.Get(3));
                g.region1Start = g.blockType == 2 && !g.mixed ? 36 : LongBands(h)[8];
                g.region2Start = 576;
            } else {
                g.blockType = 0;
                g.mixed = 0;
                for (int i = 0; i < 3; ++i) g.table[i] = int(b.Get(5));
                g.subblockGain[0] = g.subblockGain[1] = g.subblockGain[2] = 0;
                int r0 = int(b.Get(4)), r1 = int(b.Get(3));
                const int16_t *sfb = LongBands(h);
                g.region1Start = sfb[r0 + 1];
                // r0 + r1 + 2 can reach 24, but the table ends at index 22, so larger sums mean
                // the end of the spectrum.
                g.region2Start = r0 + r1 + 2 > 22 ? 576 : sfb[r0 + r1 + 2];
            }
            g.preflag = lsf ? 0 : int(b.Get(1));
            g.sfScale = int(b.Get(1));
            g.count1Table = int(b.Get(1));
            // A block type 0 with window switching is reserved; big values past the spectrum
            // cannot be coded.
            if ((g.windowSwitching && g.blockType == 0) || g.bigValues > 288)
                return FrameResult::Error;
        }
    // Append this frame's main data to the reservoir, keeping at most 2048 older bytes.
    size_t mainStart = sideStart + sideBytes;
    int mainBytes = h.frameBytes - int(mainStart);
    if (resvBytes_ > 2048) {
        // A frame can refer back at most 511 bytes, so the 2048 kept are ample. The regions may
        // overlap, hence memmove.
        memmove(resv_, resv_ + resvBytes_ - 2048, 2048);
        resvBytes_ = 2048;
    }
    // Must be worked out before resvBytes_ grows, as the reference counts back from the end of the
    // older data.
    bool haveData = mainDataBegin <= resvBytes_;
    int start = resvBytes_ - mainDataBegin;
    // The bytes are stored even if this frame cannot be decoded, because later frames may refer to
    // them.
    memcpy(resv_ + resvBytes_, frame + mainStart, size_t(mainBytes));
    resvBytes_ += mainBytes;
    memset(resv_ + resvBytes_, 0, 8);
    if (!haveData) {
        // The reservoir lacks the bytes this frame refers back to (first frame after a reset):
        // silence keeps the timing.
        memset(out_, 0, sizeof out_);
        // The overlap belongs to a granule that has no direct successor now, so it must not be
        // added to the next decoded one.
        memset(overlap_, 0, sizeof overlap_);
        return FrameResult::Ok;
    }
    // Bit position in the reservoir, moved on by Layer3Granule from channel to channel and from
    // granule to granule.
    size_t pos[2] = {size_t(start) * 8, 0};
    for (int gr = 0; gr < granules; ++gr)
        Layer3Granule(h, gr, gi[gr], resv_, size_t(resvBytes_), pos);
    return FrameResult::Ok;
}

// Decodes the spectra of both channels first, since Stereo needs them together, and then turns
// each into 576 samples at out_ + gr * 576. g holds one entry per channel.
void Decoder::Layer3Granule(const FrameHeader &h, int gr, const Granule (&g)[2], const uint8_t *buf,
                            size_t bufBytes, size_t (&bitPos)[2])
{
    const Tables &t = T();
    int nch = h.channels;
    const int16_t *sfbL = LongBands(h);
    const int16_t *sfbS = ShortBands(h);
    const int mixedLong = h.mpeg1 ? 8 : 6;  // long bands of a mixed block (36 lines)
    int nz[2] = {0, 0};
    for (int ch = 0; ch < nch; ++ch) {
        const Granule &gc = g[ch];
        Bits b{buf, bufBytes, bitPos[0]};
        size_t end = bitPos[0] + size_t(gc.part23);
        if (end > bufBytes * 8) end = bufBytes * 8;
        // Scale factors.
        int preflag = gc.preflag;
        // The nine-bit sfCompress packs four field lengths as mixed-radix digits, and its range
        // selects the partition row. Value 200 gives 200 >> 4 = 12, so lengths 2 and 2, and the
        // low four bits 8 give 2 and 0.
        if (!h.mpeg1) {
            int sfc = gc.sfCompress, slen[4], row;
            bool intensity = ch == 1 && h.mode == 1 && (h.modeExt & 1);
            if (intensity) {
                sfc >>= 1;  // the low bit is the intensity scale
                if (sfc < 180) {
                    slen[0] = sfc / 36;
                    slen[1] = sfc % 36 / 6;
                    slen[2] = sfc % 6;
                    slen[3] = 0;
                    row = 3;
                } else if (sfc < 244) {
                    sfc -= 180;
                    slen[0] = sfc >> 4;
                    slen[1] = (sfc >> 2) & 3;
                    slen[2] = sfc & 3;
                    slen[3] = 0;
                    row = 4;
                } else {
                    sfc -= 244;
                    slen[0] = sfc / 3;
                    slen[1] = sfc % 3;
                    slen[2] = slen[3] = 0;
                    row = 5;
                }
                preflag = 0;
            } else if (sfc < 400) {
                slen[0] = (sfc >> 4) / 5;
                slen[1] = (sfc >> 4) % 5;
                slen[2] = (sfc & 15) >> 2;
                slen[3] = sfc & 3;
                row = 0;
            } else if (sfc < 500) {
                sfc -= 400;
                slen[0] = (sfc >> 2) / 5;
                slen[1] = (sfc >> 2) % 5;
                slen[2] = sfc & 3;
                slen[3] = 0;
                row = 1;
            } else {
                sfc -= 500;
                slen[0] = sfc / 3;
                slen[1] = sfc % 3;
                slen[2] = slen[3] = 0;
                row = 2;
                preflag = 1;
            }
            bool shortBlock = gc.windowSwitching && gc.blockType == 2;
            int col = shortBlock ? (gc.mixed ? 2 : 1) : 0;
            int vals[40], maxv[40], n = 0;
            for (int part = 0; part < 4; ++part)
                for (int k = 0; k < kLsfPartitions[row][col][part]; ++k) {
                    // The largest value of a field marks a band without intensity coding, so it is
                    // kept for Ratio. A zero-length field has value 0 and maximum 0 and therefore
                    // counts as not coded so.
                    maxv[n] = (1 << slen[part]) - 1;
                    vals[n++] = int(b.Get(slen[part]));
                }
            n = 0;
            if (shortBlock) {
                int first = 0;
                if (gc.mixed) {
                    for (int sfb = 0; sfb < 6; ++sfb) {
                        isMaxLong_[sfb] = maxv[n];
                        sfLong_[ch][sfb] = vals[n++];
                    }
                    first = 3;
                }
                for (int sfb = first; sfb < 12; ++sfb) {
                    isMaxShort_[sfb] = maxv[n];  // one slen for the three windows
                    for (int w = 0; w < 3; ++w) sfShort_[ch][sfb][w] = vals[n++];
                }
                sfShort_[ch][12][0] = sfShort_[ch][12][1] = sfShort_[ch][12][2] = 0;
                // Band 12 has no transmitted scale factor, so its own is zero and it takes over
                // the limit of band 11.
                isMaxShort_[12] = isMaxShort_[11];
            } else {
                for (int sfb = 0; sfb < 21; ++sfb) {
                    // Both channels write these limits. Channel 1 comes last, so Stereo finds
                    // those of the right channel.
                    isMaxLong_[sfb] = maxv[sfb];
                    sfLong_[ch][sfb] = vals[sfb];
                }
                sfLong_[ch][21] = 0;
                isMaxLong_[21] = isMaxLong_[20];
            }
        }
        int slen1 = kSlen[0][gc.sfCompress & 15], slen2 = kSlen[1][gc.sfCompress & 15];
        if (h.mpeg1 && gc.windowSwitching && gc.blockType == 2) {
            int first = 0;
            if (gc.mixed) {
                for (int sfb = 0; sfb < 8; ++sfb) sfLong_[ch][sfb] = int(b.Get(slen1));
                first = 3;
            }
            for (int sfb = first; sfb < 12; ++sfb)
                for (int w = 0; w < 3; ++w)
                    sfShort_[ch][sfb][w] = int(b.Get(sfb < 6 ? slen1 : slen2));
            sfShort_[ch][12][0] = sfShort_[ch][12][1] = sfShort_[ch][12][2] = 0;
        } else if (h.mpeg1) {
            static const int kBands[5] = {0, 6, 11, 16, 21};
            for (int part = 0; part < 4; ++part) {
                // The second granule may reuse groups of the first one's long scale factors, which
                // are still in sfLong_; no bits are sent for them.
                if (gr == 1 && scfsi_[ch][part]) continue;
                for (int sfb = kBands[part]; sfb < kBands[part + 1]; ++sfb)
                    sfLong_[ch][sfb] = int(b.Get(part < 2 ? slen1 : slen2));
            }
            sfLong_[ch][21] = 0;
        }
        // Huffman-coded values.
        int is[576 + 4];
        int i = 0;
        int big = gc.bigValues * 2;
        for (; i < big; i += 2) {
            int region = i < gc.region1Start ? 0 : i < gc.region2Start ? 1 : 2;
            int tn = gc.table[region];
            const HuffTable &ht = kHuff[tn];
            // A table without codes stands for a pair of zeros and takes no bits.
            if (!ht.xlen) {
                is[i] = is[i + 1] = 0;
                continue;
            }
            int v = HuffDecode(b, t.tree[tn], end);
            int x = v / ht.xlen, y = v % ht.xlen;
            // 15 is an escape when the table has linbits, and the extra bits are added to it. The
            // stream order is x's extra bits, x's sign, y's extra bits, y's sign, and zeros have
            // no sign bit.
            if (x == 15 && ht.linbits) x += int(b.Get(ht.linbits));
            if (x && b.Bit()) x = -x;
            if (y == 15 && ht.linbits) y += int(b.Get(ht.linbits));
            if (y && b.Bit()) y = -y;
            is[i] = x;
            is[i + 1] = y;
        }
        const std::vector<int16_t> &c1 = t.tree[32 + gc.count1Table];
        // Quadruples have no count of their own; they run until the channel's bits or the spectrum
        // are used up.
        while (i <= 572 && b.pos < end) {
            int v = HuffDecode(b, c1, end);
            int q[4] = {(v >> 3) & 1, (v >> 2) & 1, (v >> 1) & 1, v & 1};
            for (int k = 0; k < 4; ++k)
                if (q[k] && b.Bit()) q[k] = -q[k];
            // A quadruple that reads past the end is not real data and is dropped, leaving zeros
            // there.
            if (b.pos > end) break;
            for (int k = 0; k < 4; ++k) is[i + k] = q[k];
            i += 4;
        }
        for (int j = i; j < 576 + 4; ++j) is[j] = 0;
        int count = i;
        while (count > 0 && is[count - 1] == 0) --count;
        nz[ch] = count;
        // Moves on by the stated length and not by where the reader stopped, so stuffing bits or
        // an overrun do not misplace the next channel.
        bitPos[0] = bitPos[0] + size_t(gc.part23);
        // Requantisation.
        float *xr = xr_[ch];
        float mult = gc.sfScale ? 1.0f : 0.5f;
        // 210 is unity gain and four steps double the amplitude: 214 gives 2 to the power 1.
        float gg = 0.25f * float(gc.globalGain - 210);
        int k = 0;
        auto put = [&](int from, int to, float gain) {
            for (int j = from; j < to; ++j) {
                int a = is[j] < 0 ? -is[j] : is[j];
                if (a > 8206) a = 8206;
                float val = a ? t.pow43[a] * gain : 0.0f;
                xr[j] = is[j] < 0 ? -val : val;
            }
        };
        if (gc.windowSwitching && gc.blockType == 2) {
            int sfb = 0;
            if (gc.mixed) {
                for (; sfb < mixedLong && k < count; ++sfb) {
                    float e = gg - mult * float(sfLong_[ch][sfb] + (preflag ? kPretab[sfb] : 0));
                    put(sfbL[sfb], sfbL[sfb + 1], exp2f(e));
                    k = sfbL[sfb + 1];
                }
                if (sfb == mixedLong) {
                    k = 36;
                    sfb = 3;
                } else {
                    sfb = 13;
                }
            }
            for (; sfb < 13 && k < count; ++sfb) {
                int width = sfbS[sfb + 1] - sfbS[sfb];
                // Short bands are stored window after window, each width lines long. One step of
                // subblock gain lowers its window by a factor of four.
                for (int w = 0; w < 3; ++w) {
                    float e =
                        gg - 2.0f * float(gc.subblockGain[w]) - mult * float(sfShort_[ch][sfb][w]);
                    put(k, k + width, exp2f(e));
                    k += width;
                }
            }
        } else {
            for (int sfb = 0; sfb < 22 && k < count; ++sfb) {
                float e = gg - mult * float(sfLong_[ch][sfb] + (preflag ? kPretab[sfb] : 0));
                put(sfbL[sfb], sfbL[sfb + 1], exp2f(e));
                k = sfbL[sfb + 1];
            }
        }
        // k is the end of the last band handled, which may lie beyond count; xr_ still holds an
        // older granule from there on.
        for (int j = k; j < 576; ++j) xr[j] = 0.0f;
    }
    if (nch == 2) Stereo(h, g[1], nz);
    for (int ch = 0; ch < nch; ++ch) {
        float out[18][32];
        // The stereo step can move energy into either channel, so both use the larger line count.
        Hybrid(ch, g[ch], sfbS, nch == 2 ? (nz[0] > nz[1] ? nz[0] : nz[1]) : nz[0], out);
        for (int s = 0; s < 18; ++s) Synthesis(ch, out[s], out_[ch] + gr * 576 + s * 32);
    }
}

// The left and right factors of an intensity position; false for a band not coded so (MPEG-1:
// position 7 and above; low sampling frequencies: the band's largest value). The low sampling
// frequencies scale one side down by the intensity scale (2^-1/4, or 2^-1/2 with the right
// channel's scale-factor-compression low bit) to the power (position + 1) / 2: the left for odd
// positions, the right for even ones.
bool Decoder::Ratio(const FrameHeader &h, const Granule &g1, int pos, int max, float *kl,
                    float *kr)
{
    if (h.mpeg1) {
        if (pos >= 7) return false;
        *kl = T().isRatio[pos][0];
        *kr = T().isRatio[pos][1];
        return true;
    }
    if (pos == max) return false;
    // Position 3 with a clear low bit gives 2^(-0.25 * 2), about 0.707, on the left and 1 on the
    // right. Position 0 gives 1 on both sides.
    float k = exp2f(-0.25f * float((g1.sfCompress & 1) + 1) * float((pos + 1) >> 1));
    *kl = pos & 1 ? k : 1.0f;
    *kr = pos & 1 ? 1.0f : k;
    return true;
}

// Rewrites both spectra in xr_ in place. Intensity comes first and marks its lines, so that
// mid/side decoding leaves them alone. g1 must be the right channel's granule, whose scale factors
// hold the intensity positions.
void Decoder::Stereo(const FrameHeader &h, const Granule &g1, int nz[2])
{
    if (h.mode != 1) return;
    bool ms = h.modeExt & 2, intensity = h.modeExt & 1;
    float *l = xr_[0], *r = xr_[1];
    // Lines from isStart on carry intensity stereo (per window for short blocks).
    bool isLine[576];
    memset(isLine, 0, sizeof isLine);
    if (intensity) {
        const int16_t *sfbL = LongBands(h);
        const int16_t *sfbS = ShortBands(h);
        if (g1.windowSwitching && g1.blockType == 2) {
            int lineBase = 0;
            int firstSfb = 0;
            if (g1.mixed) {
                lineBase = 36;
                firstSfb = 3;
            }
            // Each window has its own limit, as the right channel may end at a different band in
            // each of them.
            for (int w = 0; w < 3; ++w) {
                // Last short band of this window holding a non-zero right value.
                int last = -1, line = lineBase;
                for (int sfb = firstSfb; sfb < 13; ++sfb) {
                    int width = sfbS[sfb + 1] - sfbS[sfb];
                    const float *p = r + line + w * width;
                    for (int j = 0; j < width; ++j)
                        if (p[j] != 0.0f) last = sfb;
                    line += 3 * width;
                }
                line = lineBase;
                for (int sfb = firstSfb; sfb < 13; ++sfb) {
                    int width = sfbS[sfb + 1] - sfbS[sfb];
                    if (sfb > last) {
                        // Band 12 has no position of its own and uses that of band 11.
                        int band = sfb < 12 ? sfb : 11;
                        float kl, kr;
                        if (Ratio(h, g1, sfShort_[1][band][w], isMaxShort_[band], &kl, &kr))
                            for (int j = line + w * width; j < line + (w + 1) * width; ++j) {
                                isLine[j] = true;
                                float m = l[j];
                                l[j] = m * kl;
                                r[j] = m * kr;
                            }
                    }
                    line += 3 * width;
                }
            }
        } else {
            int sfb = 0;
            while (sfb < 22 && sfbL[sfb + 1] <= nz[1]) ++sfb;
            if (nz[1] > 0 && sfb < 22 && sfbL[sfb] < nz[1]) ++sfb;
            for (; sfb < 22; ++sfb) {
                int band = sfb < 21 ? sfb : 20;
                float kl, kr;
                // Such a band keeps isLine false and is still open to mid/side decoding.
                if (!Ratio(h, g1, sfLong_[1][band], isMaxLong_[band], &kl, &kr)) continue;
                for (int j = sfbL[sfb]; j < sfbL[sfb + 1]; ++j) {
                    isLine[j] = true;
                    float m = l[j];
                    l[j] = m * kl;
                    r[j] = m * kr;
                }
            }
        }
        // Intensity can fill the right channel up to the top, so the old counts no longer hold.
        nz[0] = nz[1] = 576;
    }
    if (ms) {
        int n = nz[0] > nz[1] ? nz[0] : nz[1];
        // 1/sqrt(2) keeps the total energy of the two channels unchanged.
        const float s = 0.70710678118654752f;
        for (int j = 0; j < n; ++j) {
            if (isLine[j]) continue;
            float m = l[j], d = r[j];
            l[j] = (m + d) * s;
            r[j] = (m - d) * s;
        }
        nz[0] = nz[1] = n;
    }
}

// Turns 576 spectral lines into 18 time slots of 32 sub-band samples. nz must not be smaller than
// the number of lines up to the last non-zero one, since sub-bands beyond it skip the transform.
// Run it once per granule and channel, as it replaces the saved overlap.
void Decoder::Hybrid(int ch, const Granule &g, const int16_t *sfbS, int nz, float (*out)[32])
{
    const Tables &t = T();
    float *xr = xr_[ch];
    bool shortBlocks = g.windowSwitching && g.blockType == 2;
    // Reorder short windows to sub-band order: lines (sub-band, window-interleaved).
    if (shortBlocks) {
        float tmp[576];
        int first = g.mixed ? 3 : 0;
        int line = g.mixed ? 36 : 0;
        memcpy(tmp, xr, sizeof tmp);
        for (int sfb = first; sfb < 13; ++sfb) {
            int width = sfbS[sfb + 1] - sfbS[sfb];
            for (int w = 0; w < 3; ++w)
                for (int j = 0; j < width; ++j) xr[line + 3 * j + w] = tmp[line + w * width + j];
            line += 3 * width;
        }
        // Interleaving moves non-zero lines upwards, so the old count no longer bounds them.
        nz = 576;
    }
    // Alias reduction between long-block sub-bands.
    int aliasBands = shortBlocks ? (g.mixed ? 2 : 0) : 32;
    int sbLimit = (nz + 17) / 18;
    if (sbLimit > 32) sbLimit = 32;
    // Runs through the boundary just above the last filled sub-band, because the butterflies
    // spread up to eight lines into the next one.
    for (int sb = 1; sb < aliasBands && sb <= sbLimit && sb < 32; ++sb) {
        float *p = xr + 18 * sb;
        for (int i = 0; i < 8; ++i) {
            float a = p[-1 - i], b = p[i];
            p[-1 - i] = a * t.cs[i] - b * t.ca[i];
            p[i] = b * t.cs[i] + a * t.ca[i];
        }
    }
    // Counts the sub-band that the last butterflies may have filled; otherwise its lines would be
    // skipped below.
    if (sbLimit < 32 && aliasBands > sbLimit) ++sbLimit;
    if (sbLimit > 32) sbLimit = 32;
    for (int sb = 0; sb < 32; ++sb) {
        float *ov = overlap_[ch][sb];
        float y[36];
        // An empty sub-band transforms to zeros, so just the saved half is output and the overlap
        // cleared.
        if (sb >= sbLimit) {
            for (int i = 0; i < 18; ++i) {
                // Odd samples of odd sub-bands change sign, undoing the frequency inversion of
                // those bands before synthesis.
                out[i][sb] = (sb & 1) && (i & 1) ? -ov[i] : ov[i];
                ov[i] = 0.0f;
            }
            continue;
        }
        const float *x = xr + 18 * sb;
        bool longBlock = !shortBlocks || (g.mixed && sb < 2);
        if (longBlock) {
            // The two long sub-bands of a mixed granule use the normal window, not the short block
            // type.
            int bt = shortBlocks ? 0 : g.blockType;
            const float *win = t.winLong[bt];
            for (int i = 0; i < 36; ++i) {
                const float *c = t.imdctLong[i];
                float s = 0.0f;
                for (int k = 0; k < 18; ++k) s += x[k] * c[k];
                y[i] = s * win[i];
            }
        } else {
            for (int i = 0; i < 36; ++i) y[i] = 0.0f;
            for (int w = 0; w < 3; ++w)
                for (int i = 0; i < 12; ++i) {
                    const float *c = t.imdctShort[i];
                    float s = 0.0f;
                    for (int k = 0; k < 6; ++k) s += x[3 * k + w] * c[k];
                    // The three 12-sample results start at 6, 12 and 18 and overlap by half, hence
                    // the addition. The first and last six values of y stay zero.
                    y[6 + 6 * w + i] += s * t.winShort[i];
                }
        }
        for (int i = 0; i < 18; ++i) {
            // The first half completes the previous granule's saved half and the second half waits
            // for the next one. ov[i] must be read before it is replaced.
            float v = y[i] + ov[i];
            ov[i] = y[i + 18];
            out[i][sb] = (sb & 1) && (i & 1) ? -v : v;
        }
    }
}

}  // namespace solvane
