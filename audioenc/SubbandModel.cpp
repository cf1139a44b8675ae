/*
 * Computes signal-to-mask ratios in dB for sub-bands 0 to 29 from stored sub-band samples instead
 * of PCM. Run transforms sub-bands 0 to 13 in pairs with short FFTs and takes plain energies for
 * 14 to 31, giving 88 lines. These are gathered into 57 partitions, spread and compared with
 * thresholds, and the worst partition of a sub-band sets its ratio. The tables are built once and
 * shared by all instances, while hist_ carries the last transforms of a channel from one call to
 * the next. The caller fills ring beforehand and passes the index of its oldest sample.
 */
#include "SubbandModel.h"

#include "Sorrel.h"

#include <float.h>
#include <math.h>
#include <mutex>
#include <string.h>

static const double kPi = 3.14159265358979323846;

namespace {

const int kParts = 57;

const float kBark[kParts] = {
    0.00f,  0.43f,  0.86f,  1.29f,  1.72f,  2.15f,  2.58f,  3.01f,  3.45f,  3.88f,  4.28f,  4.67f,
    5.06f,  5.42f,  5.77f,  6.11f,  6.73f,  7.61f,  8.44f,  9.21f,  9.88f,  10.51f, 11.11f, 11.65f,
    12.24f, 12.85f, 13.41f, 13.94f, 14.42f, 14.86f, 15.32f, 15.79f, 16.26f, 16.73f, 17.19f, 17.62f,
    18.05f, 18.45f, 18.83f, 19.21f, 19.60f, 20.00f, 20.38f, 20.74f, 21.12f, 21.48f, 21.84f, 22.20f,
    22.56f, 22.91f, 23.26f, 23.60f, 23.95f, 24.30f, 24.65f, 25.00f, 25.33f};

// Partition bounds on the 512-line grid of the absolute threshold.
const int kBound[kParts + 1] = {0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,
                                12,  13,  14,  15,  16,  19,  22,  25,  28,  31,  34,  37,
                                40,  44,  48,  52,  56,  60,  64,  69,  74,  80,  86,  93,
                                100, 108, 116, 124, 134, 144, 155, 166, 177, 192, 207, 222,
                                243, 264, 286, 314, 342, 371, 401, 431, 469, 512};

// Distance in dB from energy to threshold for a fully tonal partition; Run blends it with 5.5 dB
// for noise.
const float kTmn[kParts] = {24.5f, 24.5f, 24.5f, 24.5f, 24.5f, 24.5f, 24.5f, 24.5f, 24.5f, 24.5f,
                            24.5f, 24.5f, 24.5f, 24.5f, 24.5f, 24.5f, 24.5f, 24.5f, 24.5f, 24.5f,
                            24.5f, 25.0f, 25.6f, 26.2f, 26.7f, 27.4f, 27.9f, 28.4f, 28.9f, 29.4f,
                            29.8f, 30.3f, 30.8f, 31.2f, 31.7f, 32.1f, 32.5f, 32.9f, 33.3f, 33.7f,
                            34.1f, 34.5f, 34.9f, 35.2f, 35.6f, 36.0f, 36.3f, 36.7f, 37.1f, 37.4f,
                            37.8f, 38.1f, 38.4f, 38.8f, 39.1f, 39.5f, 39.8f};

// Lower limit of that distance. The blend is never below 5.5 dB, so only the entries of partitions
// 3 to 20 can take effect.
const float kMinval[kParts] = {
    0,    0,    0,    20,   20,   20,   20,   20,   20,   20,   20,   20,   20,   20,   20,
    17,   17,   15,   10,   7,    7,    4.4f, 4.5f, 4.5f, 4.5f, 4.5f, 4.5f, 4.5f, 4.5f, 4.5f,
    4.5f, 4.5f, 4.5f, 4.5f, 4.5f, 4.5f, 4.5f, 4.5f, 4.5f, 4.5f, 4.5f, 4.5f, 4.5f, 4.5f, 4.5f,
    4.5f, 4.5f, 4.5f, 4.5f, 4.5f, 4.5f, 4.5f, 4.5f, 4.5f, 4.5f, 4.5f, 3.5f};

// Absolute threshold (dB), one entry per 1, 2, 4 or 8 lines of the 512-line grid.
const float kAbsThr[132] = {
    45.05f, 25.87f, 18.70f, 14.85f, 12.41f, 10.72f, 9.47f,  8.50f,  7.73f,  7.10f,  6.56f,  6.11f,
    5.72f,  5.37f,  5.07f,  4.79f,  4.55f,  4.32f,  4.11f,  3.92f,  3.74f,  3.57f,  3.40f,  3.25f,
    3.10f,  2.95f,  2.81f,  2.67f,  2.53f,  2.39f,  2.25f,  2.11f,  1.97f,  1.83f,  1.68f,  1.53f,
    1.38f,  1.23f,  1.07f,  0.90f,  0.74f,  0.56f,  0.39f,  0.21f,  0.02f,  -0.17f, -0.36f, -0.56f,
    -0.96f, -1.37f, -1.79f, -2.21f, -2.63f, -3.03f, -3.41f, -3.77f, -4.09f, -4.37f, -4.60f, -4.78f,
    -4.91f, -4.97f, -4.98f, -4.92f, -4.81f, -4.65f, -4.43f, -4.17f, -3.87f, -3.54f, -3.19f, -2.82f,
    -2.06f, -1.33f, -0.64f, -0.04f, 0.47f,  0.89f,  1.23f,  1.51f,  1.74f,  1.93f,  2.11f,  2.28f,
    2.45f,  2.63f,  2.82f,  3.03f,  3.25f,  3.49f,  3.74f,  4.02f,  4.32f,  4.64f,  4.98f,  5.35f,
    6.15f,  7.07f,  8.10f,  9.25f,  10.54f, 11.97f, 13.56f, 15.30f, 17.23f, 19.33f, 21.64f, 24.15f,
    26.88f, 29.84f, 33.04f, 36.51f, 40.24f, 44.26f, 48.58f, 53.21f, 58.17f, 63.48f, 69.13f, 69.13f,
    69.13f, 69.13f, 69.13f, 69.13f, 69.13f, 69.13f, 69.13f, 69.13f, 69.13f, 69.13f, 69.13f, 69.13f};

// FFT pairs of sub-bands (2p, 2p + 1).
struct PairParam {
    // n is 2 to the power of order, and n * step is 32, so one 32-point window serves all lengths.
    // blocks * hop is 36 in each row, which keeps the transforms evenly spaced across calls if the
    // ring advances by 36 samples. The first row reads up to index 54, so kRing must be at least
    // 55.
    int n, order, blocks, hop, step, t0, firstLine;
};
const PairParam kPairs[7] = {{32, 5, 2, 18, 1, 5, 0},  {16, 4, 6, 6, 2, 8, 32},
                             {8, 3, 9, 4, 4, 12, 48},  {4, 2, 18, 2, 8, 13, 56},
                             {4, 2, 18, 2, 8, 13, 60}, {4, 2, 18, 2, 8, 13, 64},
                             {2, 1, 36, 1, 16, 14, 68}};

// Runs of lines spread over partitions (first line, last line, first part, last part, g).
struct LineRun {
    // Gives partitions p0 to p1 one line each until the lines left are exactly g per partition
    // left, then g lines each.
    int first, last, p0, p1, g;
};
const LineRun kRuns[7] = {{0, 31, 0, 20, 3},   {32, 47, 21, 29, 2}, {48, 55, 30, 35, 2},
                          {56, 59, 36, 39, 2}, {60, 63, 40, 42, 2}, {64, 67, 43, 45, 2},
                          {68, 85, 46, 56, 2}};

// Partitions of each sub-band 0 to 29 (first, last).
const int kSbParts[30][2] = {{0, 15},  {16, 20}, {21, 25}, {26, 29}, {30, 33}, {34, 35},
                             {36, 37}, {38, 39}, {40, 41}, {42, 42}, {43, 44}, {45, 45},
                             {46, 46}, {47, 47}, {48, 48}, {49, 49}, {50, 50}, {50, 50},
                             {51, 51}, {51, 51}, {52, 52}, {52, 52}, {53, 53}, {53, 53},
                             {54, 54}, {54, 54}, {55, 55}, {55, 55}, {56, 56}, {56, 56}};

// Filled inside call_once and only read afterwards, so instances can share it without a lock.
struct ModelTables {
    float window[32];
    float spread[kParts][kParts];  // [masker k][maskee b]
    float rnorm[kParts];
    float qthr[kParts];
    int linePart[88];  // partition of each line, -1 for none
};
ModelTables g_t;
std::once_flag g_once;

// Weight for a maskee d scaled Bark above the masker, negative d meaning below. d = 0 gives about
// 1, the extra dip reaches -8 dB at d = 1.5, and anything under -100 dB counts as 0.
double Spread(double d)
{
    double y = d - 0.5;
    double t = y * y - 2.0 * y;
    if (t > 0) t = 0;
    double u = d + 0.474;
    double s = 15.811389 + 7.5 * u - 17.5 * sqrt(1.0 + u * u);
    return s < -100 ? 0.0 : pow(10.0, (8.0 * t + s) / 10.0);
}

void BuildTables()
{
    for (int l = 0; l < 32; ++l) g_t.window[l] = (float)(0.5 - 0.5 * cos((l + 0.5) * kPi / 16.0));
    for (int k = 0; k < kParts; ++k)
        for (int b = 0; b < kParts; ++b)
            g_t.spread[k][b] = (float)Spread(1.05 * (kBark[b] - kBark[k]));
    for (int b = 0; b < kParts; ++b) {
        double s = 0;
        for (int j = 0; j < kParts; ++j) s += Spread(1.05 * (kBark[b] - kBark[j]));
        // Cancels the total weight arriving at partition b, so a flat spectrum keeps its level
        // after spreading.
        g_t.rnorm[b] = (float)(1.0 / s);
    }
    float grid[512];
    for (int line = 0; line < 512; ++line) {
        int e;
        if (line < 48)
            e = line;
        else if (line < 96)
            e = 48 + (line - 48) / 2;
        else if (line < 192)
            e = 72 + (line - 96) / 4;
        else
            e = 96 + (line - 192) / 8;
        if (e > 131) e = 131;
        grid[line] = (float)(pow(10.0, kAbsThr[e] / 10.0) * 0.000172424316 * 0.000172424316);
    }
    for (int b = 0; b < kParts; ++b) {
        // The most sensitive line of the partition sets its absolute threshold.
        float m = grid[kBound[b]];
        for (int l = kBound[b]; l < kBound[b + 1]; ++l)
            if (grid[l] < m) m = grid[l];
        g_t.qthr[b] = m;
    }
    for (int l = 0; l < 88; ++l) g_t.linePart[l] = -1;
    for (const LineRun &r : kRuns) {
        int line = r.first;
        for (int p = r.p0; p <= r.p1; ++p) {
            int linesLeft = r.last - line + 1, partsLeft = r.p1 - p + 1;
            int take = linesLeft == partsLeft * r.g ? r.g : 1;
            for (int i = 0; i < take && line <= r.last; ++i) g_t.linePart[line++] = p;
        }
    }
    // Prepares the transform lengths the model uses.
    for (int order = 5; order >= 1; --order) nspsRealFftNip(nullptr, nullptr, order, NSP_Init);
}

}  // namespace

void CSubbandModel::Run(int ringPos, int channels, float smr[2][32])
{
    std::call_once(g_once, BuildTables);
    for (int ch = 0; ch < channels; ++ch) {
        // The sub-band samples in time order, oldest first.
        float x[32][kRing];
        // Unrolls the ring, so that the fixed offsets below count from the oldest sample.
        for (int sb = 0; sb < 32; ++sb)
            for (int t = 0; t < kRing; ++t) x[sb][t] = ring[ch][sb][(ringPos + t) % kRing];

        float e[88], c[88];
        static const float kZero[kRing] = {};
        // Pairs must be handled in ascending order, because each one needs the odd sub-band of the
        // pair before it.
        const float *g = kZero;  // odd sub-band of the previous pair (guard)
        for (int p = 0; p < 7; ++p) {
            const PairParam &pp = kPairs[p];
            const float *a = x[2 * p], *b = x[2 * p + 1];
            const int n = pp.n;
            float eu[32] = {}, uu[32] = {}, du[32] = {};
            for (int m = 0; m < pp.blocks; ++m) {
                int t = pp.t0 + m * pp.hop;
                float xa[32], xb[32], spa[34], spb[34];
                float guard = 0;
                for (int i = 0; i < n; ++i) {
                    // Picks every step-th window value starting at step / 2; for n = 2 these are
                    // entries 8 and 24.
                    float w = g_t.window[pp.step / 2 + i * pp.step];
                    xa[i] = w * a[t + i];
                    xb[i] = w * b[t + i];
                    guard += w * g[t + i];
                }
                nspsRealFftNip(xa, spa, pp.order, NSP_Forw);
                nspsRealFftNip(xb, spb, pp.order, NSP_Forw);
                Complex y[32];
                const int half = n / 2;
                y[0] = {0.707f * spa[0], 0.707f * guard};
                for (int k = 1; k < half; ++k) y[k] = {spa[2 * k], spa[2 * k + 1]};
                // The top lines of the two sub-bands meet in the middle of the pair and are also
                // real, so they are merged in the same way.
                y[half] = {0.707f * spa[2 * half], 0.707f * spb[2 * half]};
                for (int j = 0; j <= half - 2; ++j) {
                    int src = half - 1 - j;
                    y[half + 1 + j] = {spb[2 * src], -spb[2 * src + 1]};
                }
                for (int k = 0; k < n; ++k) {
                    // The history is shifted once per block and outlives the call, so the first
                    // blocks are predicted from the previous call.
                    Complex(&hl)[3] = hist_[ch][pp.firstLine + k];
                    hl[2] = hl[1];
                    hl[1] = hl[0];
                    hl[0] = y[k];
                    Complex X = hl[0], P1 = hl[1], P2 = hl[2];
                    // X' = P1 * (P1 / P2)
                    float den = P2.re * P2.re + P2.im * P2.im;
                    // The prediction repeats the last change in magnitude and phase: P2 = 1 and P1
                    // = i give -1. If P2 is 0 the quotient is NaN, which reaches c but not the
                    // energy eu.
                    float qr = (P1.re * P2.re + P1.im * P2.im) / den;
                    float qi = (P1.im * P2.re - P1.re * P2.im) / den;
                    float pr = P1.re * qr - P1.im * qi;
                    float pi = P1.re * qi + P1.im * qr;
                    float xx = X.re * X.re + X.im * X.im;
                    float dr = X.re - pr, di = X.im - pi;
                    eu[k] += xx;
                    uu[k] += dr * dr + di * di;
                    du[k] += pr * pr + pi * pi + xx;
                }
            }
            for (int k = 0; k < n; ++k) {
                // Brings the transform lengths to a similar scale. For a steady tone, blocks * n *
                // n * (32 / n) is 2048 for n = 32, 3072 for 16 and 2304 for the shorter ones.
                float ek = (float)(32 / n) * eu[k];
                e[pp.firstLine + k] = ek;
                // Energy times relative prediction error, so that summing over lines later gives
                // an energy-weighted mean.
                c[pp.firstLine + k] = ek * sqrtf(uu[k] / du[k]);
            }
            g = b;
        }
        for (int sb = 14; sb < 32; ++sb) {
            float s = 0;
            // Uses 36 samples of one sub-band as a single line, 70 to 87. Nothing is predicted
            // here; the fixed 0.3 corresponds to a tonality of about 0.22.
            for (int t = 12; t <= 47; ++t) s += x[sb][t] * x[sb][t];
            e[70 + sb - 14] = 7.111f * s;
            c[70 + sb - 14] = 0.3f * e[70 + sb - 14];
        }
        {
            float s = 0;
            for (int m = 0; m < 18; ++m) {
                float v = x[13][12 + 2 * m] + x[13][13 + 2 * m];
                s += v * v;
            }
            e[70] += 4.0f * s;
        }

        float E[kParts] = {}, C[kParts] = {};
        for (int l = 0; l < 88; ++l) {
            int p = g_t.linePart[l];
            // Lines that belong to no partition, such as 86 and 87, are left out of the masking
            // sums.
            if (p >= 0) {
                E[p] += e[l];
                C[p] += c[l];
            }
        }
        float ratio[kParts];
        for (int b = 0; b < kParts; ++b) {
            float ecb = 0, ct = 0;
            // Maskers are limited to eight partitions below and seven above b, clipped at the ends
            // of the table.
            int k0 = b - 8 < 0 ? 0 : b - 8, k1 = b + 7 > kParts - 1 ? kParts - 1 : b + 7;
            for (int k = k0; k <= k1; ++k) {
                ecb += g_t.spread[k][b] * E[k];
                ct += g_t.spread[k][b] * C[k];
            }
            float tb = -0.299f - 0.43f * logf(ct / ecb);
            // NaN (undefined tonality) is taken as noise-like.
            if (!(tb > 0.0f))
                tb = 0.0f;
            else if (tb > 1.0f)
                tb = 1.0f;
            float snr = tb * kTmn[b] + (1.0f - tb) * 5.5f;
            if (snr < kMinval[b]) snr = kMinval[b];
            float nb = ecb * g_t.rnorm[b] * powf(10.0f, -snr / 10.0f);
            // The absolute threshold is above 0, so the division below is defined even for
            // silence.
            float thr = nb > g_t.qthr[b] ? nb : g_t.qthr[b];
            ratio[b] = E[b] / thr;
        }
        for (int sb = 0; sb < 30; ++sb) {
            // The partition with the highest energy over threshold decides. Sub-bands that share
            // one, such as 16 and 17 with partition 50, get the same value.
            float m = ratio[kSbParts[sb][0]];
            for (int b = kSbParts[sb][0] + 1; b <= kSbParts[sb][1]; ++b)
                if (ratio[b] > m) m = ratio[b];
            // A sub-band whose partitions hold no energy yields minus infinity. Entries 30 and 31
            // of smr are not written and keep the caller's values.
            smr[ch][sb] = 10.0f * log10f(m);
        }
    }
}
