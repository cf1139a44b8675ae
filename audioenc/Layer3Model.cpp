/*
 * Computes, for one granule of one channel, the perceptual entropy, the block type and the
 * threshold-to-energy ratios that tell a layer III encoder how much noise a band can hide. Run
 * builds the tables through Build when they are not ready, transforms the latest samples, groups
 * energy and unpredictability into partitions, spreads them and derives thresholds. The ratios and
 * block type handed out stem from the previous call, though the current entropy can still change
 * that type. Channel 0 has to run first in a granule, because it alone flips the history slot both
 * channels share.
 */
#include "Layer3Model.h"

#include "AudioEncoder.h"
#include "Layer3Tables.h"
#include "Sorrel.h"

#include <math.h>
#include <mutex>
#include <string.h>

static const double kPi = 3.14159265358979323846;

namespace {

// Converts Hz to the Bark scale: 1000 Hz gives 13 * atan(0.76) + 3.5 * atan(0.018), about 8.5.
double Bark(double f)
{
    return 13.0 * atan(0.00076 * f) + 3.5 * atan((f / 7500.0) * (f / 7500.0));
}

// Absolute threshold of hearing (dB SPL), floored at 20 Hz and capped at 60 dB.
double AthDb(double f)
{
    double k = (f < 20.0 ? 20.0 : f) / 1000.0;
    double db =
        3.64 * pow(k, -0.8) - 6.5 * exp(-0.6 * (k - 3.3) * (k - 3.3)) + 1e-3 * k * k * k * k;
    return db > 60.0 ? 60.0 : db;
}

// Spreading function of the maskee b by the masker j (Bark values).
double Spread(double bb, double bj, bool maskerBelow)
{
    // Masking falls off half as fast towards higher frequencies as towards lower ones. At x = 0
    // the curve is about 0 dB, so a partition masks itself with weight 1.
    double x = (bb - bj) * (maskerBelow ? 1.5 : 3.0);
    double t = 0;
    // A dip that is 0 dB at both ends of the interval and -8 dB at x = 1.5.
    if (x >= 0.5 && x <= 2.5) t = 8.0 * ((x - 0.5) * (x - 0.5) - 2.0 * (x - 0.5));
    double y = 15.811389 + 7.5 * (x + 0.474) - 17.5 * sqrt(1.0 + (x + 0.474) * (x + 0.474));
    return y <= -60.0 ? 0.0 : pow(10.0, (t + y) / 10.0);
}

// Splits the lines 0 .. lines - 1 of an FFT of n points into partitions of at most a third
// of a critical band. Returns the partition count.
int MakePartitions(int lines, int n, double rate, int maxParts, int *partOfLine, float *numlines,
                   float *bval)
{
    int count = 0, first = 0;
    while (first < lines && count < maxParts) {
        double b0 = Bark(first * rate / n);
        int last = first;
        while (last + 1 < lines && Bark((last + 1) * rate / n) - b0 < 1.0 / 3.0) ++last;
        // The last partition allowed takes all remaining lines, so that partOfLine is set for
        // every line and stays below maxParts.
        if (count == maxParts - 1) last = lines - 1;
        for (int l = first; l <= last; ++l) partOfLine[l] = count;
        numlines[count] = (float)(last - first + 1);
        bval[count] = (float)Bark(0.5 * (first + last) * rate / n);
        ++count;
        first = last + 1;
    }
    return count;
}

// Level of a full-scale 16-bit sine in one line of a Hann-windowed n-point FFT, taken as
// 96 dB SPL for the absolute threshold.
double FullScaleLine(int n)
{
    // The peak line of a sine is its amplitude times n / 2, and the Hann window's mean of one half
    // makes that n / 4. For n = 1024 the result is about 7.04e13.
    double a = 32767.0 * n / 4.0;
    return a * a;
}

}  // namespace

int CLayer3Model::Build(int rate, int layer)
{
    static const int kRates[6] = {16000, 22050, 24000, 32000, 44100, 48000};
    bool known = false;
    for (int r : kRates) known |= r == rate;
    if (!known) return MPEGAUDIO_ERR_MODEL_RATE;
    if (layer != 3) return MPEGAUDIO_ERR_MODEL_LAYER;
    static std::once_flag fftOnce;
    std::call_once(fftOnce, [] {
        nspsRealFftNip(nullptr, nullptr, 10, NSP_Init);
        nspsRealFftNip(nullptr, nullptr, 8, NSP_Init);
    });

    for (int i = 0; i < 1024; ++i)
        window_[i] = (float)(0.5 * (1.0 - cos(2.0 * kPi * (i - 0.5) / 1024.0)));
    for (int i = 0; i < 256; ++i)
        windowS_[i] = (float)(0.5 * (1.0 - cos(2.0 * kPi * (i - 0.5) / 256.0)));

    float numlinesS[kMaxShort];
    nLong_ = MakePartitions(513, 1024, rate, kMaxLong, partOfLine_, numlines_, bval_);
    nShort_ = MakePartitions(129, 256, rate, kMaxShort, partOfLineS_, numlinesS, bvalS_);

    const double fsLong = FullScaleLine(1024), fsShort = FullScaleLine(256);
    for (int b = 0; b < nLong_; ++b) {
        // Tone-masking requirement: 24.5 dB in the low partitions down to 0 at the top.
        double z = bval_[b];
        // The segments meet at their ends: z = 13 gives 12 dB from either side, and z = 9.5 gives
        // 24.5 - 6.25 = 18.25 dB.
        minval_[b] = (float)(z < 6    ? 24.5
                             : z < 13 ? 24.5 - (z - 6) * 12.5 / 7
                             : z < 22 ? 12 - (z - 13) * 12 / 9
                                      : 0);
        double sum = 0, q = 0;
        for (int j = 0; j < nLong_; ++j) {
            spread_[b][j] = (float)Spread(bval_[b], bval_[j], j < b);
            sum += spread_[b][j];
        }
        // Divides out the total spreading weight, so equal energy in all partitions keeps its
        // level. The sum cannot be 0, as j == b adds about 1.
        norm_[b] = (float)(1.0 / sum);
        for (int l = 0; l < 513; ++l)
            if (partOfLine_[l] == b)
                q += pow(10.0, (AthDb(l * (double)rate / 1024) - 96.0) / 10.0) * fsLong;
        qthr_[b] = (float)q;
    }
    for (int b = 0; b < nShort_; ++b) {
        double sum = 0, q = 0;
        for (int j = 0; j < nShort_; ++j) {
            spreadS_[b][j] = (float)Spread(bvalS_[b], bvalS_[j], j < b);
            sum += spreadS_[b][j];
        }
        normS_[b] = (float)(1.0 / sum);
        snrS_[b] = (float)(-8.24 + 3.7 * bvalS_[b] / 25.0);  // -8.24 dB low to about -4.5 high
        for (int l = 0; l < 129; ++l)
            if (partOfLineS_[l] == b)
                q += pow(10.0, (AthDb(l * (double)rate / 256) - 96.0) / 10.0) * fsShort;
        qthrS_[b] = (float)q;
    }

    // Band weights: the share of each partition's FFT lines inside the band's frequencies.
    int sfi = rate == 48000 ? 1 : rate == 32000 ? 2 : 0;
    // The weights below are accumulated with +=, so a rebuild after Invalidate must start from
    // zero.
    memset(bandW_, 0, sizeof bandW_);
    memset(bandWS_, 0, sizeof bandWS_);
    for (int band = 0; band < 21; ++band) {
        // Rescales band bounds from 576 coder lines to 512 FFT lines over the same frequency
        // range; a bound of 36 becomes 32.
        double lo = kSfbLong[sfi][band] * 512.0 / 576.0,
               hi = kSfbLong[sfi][band + 1] * 512.0 / 576.0;
        for (int l = 0; l < 513; ++l) {
            double ov = fmin(hi, l + 0.5) - fmax(lo, l - 0.5);
            if (ov > 0) bandW_[band][partOfLine_[l]] += (float)(ov / numlines_[partOfLine_[l]]);
        }
    }
    for (int band = 0; band < 12; ++band) {
        double lo = kSfbShort[sfi][band] * 128.0 / 192.0,
               hi = kSfbShort[sfi][band + 1] * 128.0 / 192.0;
        for (int l = 0; l < 129; ++l) {
            double ov = fmin(hi, l + 0.5) - fmax(lo, l - 0.5);
            if (ov > 0) bandWS_[band][partOfLineS_[l]] += (float)(ov / numlinesS[partOfLineS_[l]]);
        }
    }
    // Set last, so a Build that fails leaves the flag false and the next Run tries again. The
    // per-channel history is not touched by a rebuild.
    ready_ = true;
    return 0;
}

int CLayer3Model::Run(const int16_t *pcm, int ch, int layer, float rateHz, Layer3ModelResult &out)
{
    int err = 0;
    if (!ready_) {
        // Once the tables are ready, rateHz and layer are ignored until Invalidate is called. On
        // failure out is left unwritten.
        err = Build((int)lrintf(rateHz), layer);
        if (err) return err;
    }
    // Copied before the end of this call overwrites them, which keeps the ratios in step with the
    // delayed block type.
    memcpy(out.ratioLong, ratioLong_[ch], sizeof out.ratioLong);
    memcpy(out.ratioShort, ratioShort_[ch], sizeof out.ratioShort);
    // After the flip, toggle_ names the slot written in the previous granule. The other slot holds
    // the one before; it is read for the prediction and then overwritten with the current values.
    if (ch == 0) toggle_ ^= 1;
    const int oldSlot = toggle_, oldestSlot = toggle_ ^ 1;

    int16_t *buf = buf_[ch];
    // Keeps 768 old samples ahead of the 576 new ones. The regions overlap, hence memmove. The
    // long window reads samples 0 to 1023, and the three short ones together read 256 to 767,
    // around the same centre.
    memmove(buf, buf + 576, 768 * sizeof(int16_t));
    memcpy(buf + 768, pcm, 576 * sizeof(int16_t));

    // Long transform.
    float x[1024], spectrum[1026];
    for (int i = 0; i < 1024; ++i) x[i] = window_[i] * (float)buf[i];
    nspsRealFftNip(x, spectrum, 10, NSP_Forw);
    float e[513], cw[513];
    for (int k = 0; k <= 512; ++k) {
        float re = spectrum[2 * k], im = spectrum[2 * k + 1];
        float en = re * re + im * im;
        e[k] = en <= 0.0005f ? 0.0005f : en;
        if (k < 6) {
            float phi = en <= 0.0005f ? 0.0f : atan2f(im, re);
            float r = sqrtf(e[k]);
            // Extends magnitude and phase in a straight line: magnitudes of 10 and then 12 predict
            // 14.
            float rp = 2.0f * r_[oldSlot][ch][k] - r_[oldestSlot][ch][k];
            float pp = 2.0f * phi_[oldSlot][ch][k] - phi_[oldestSlot][ch][k];
            float dr = re - rp * cosf(pp), di = im - rp * sinf(pp);
            // The error cannot exceed the sum of both magnitudes, so cw runs from 0 (fully
            // predicted) to 1.
            float den = r + fabsf(rp);
            cw[k] = den != 0.0f ? sqrtf(dr * dr + di * di) / den : 0.0f;
            r_[oldestSlot][ch][k] = r;
            phi_[oldestSlot][ch][k] = phi;
        }
    }
    // Short transforms.
    float es[3][129], res[3][129], ims[3][129];
    for (int s = 0; s < 3; ++s) {
        float xs[256], ss[258];
        for (int i = 0; i < 256; ++i) xs[i] = windowS_[i] * (float)buf[256 + 128 * s + i];
        nspsRealFftNip(xs, ss, 8, NSP_Forw);
        for (int k = 0; k <= 128; ++k) {
            res[s][k] = ss[2 * k];
            ims[s][k] = ss[2 * k + 1];
            float en = res[s][k] * res[s][k] + ims[s][k] * ims[s][k];
            es[s][k] = en <= 0.0005f ? 0.0005f : en;
        }
    }
    // Unpredictability of lines 6 to 205 from the short transforms, in groups of four.
    for (int j = 6; j < 206; j += 4) {
        int k = (j + 2) / 4;
        float phi0 = es[0][k] > 0.0005f ? atan2f(ims[0][k], res[0][k]) : 0.0f;
        float phi2 = es[2][k] > 0.0005f ? atan2f(ims[2][k], res[2][k]) : 0.0f;
        float rp = 2.0f * sqrtf(es[0][k]) - sqrtf(es[2][k]);
        float pp = 2.0f * phi0 - phi2;
        float dr = res[1][k] - rp * cosf(pp), di = ims[1][k] - rp * sinf(pp);
        float den = sqrtf(es[1][k]) + fabsf(rp);
        float c = den != 0.0f ? sqrtf(dr * dr + di * di) / den : 0.0f;
        for (int i = j; i < j + 4 && i < 206; ++i) cw[i] = c;
    }
    for (int k = 206; k <= 512; ++k) cw[k] = 0.4f;

    float eb[kMaxLong] = {}, cb[kMaxLong] = {};
    for (int k = 0; k <= 512; ++k) {
        eb[partOfLine_[k]] += e[k];
        cb[partOfLine_[k]] += e[k] * cw[k];
    }
    float thr[kMaxLong];
    float pe = 0;
    for (int b = 0; b < nLong_; ++b) {
        float ecb = 0, ct = 0;
        // Maskers more than three partitions above b are dropped; one Bark above, their weight is
        // already near -51 dB.
        int top = b + 3 < nLong_ - 1 ? b + 3 : nLong_ - 1;
        for (int j = 0; j <= top; ++j) {
            ecb += spread_[b][j] * eb[j];
            ct += spread_[b][j] * cb[j];
        }
        float tb = 0;
        if (ecb != 0) {
            float r = ct / ecb;
            // Maps mean unpredictability to tonality: 0.05 gives about 0.99 and 0.5 gives about 0.
            // The lower limit of 0.01 keeps the logarithm finite.
            tb = -0.299f - 0.43f * logf(r > 0.01f ? r : 0.01f);
            tb = tb < 0 ? 0 : tb > 1 ? 1 : tb;
        }
        float snr = 29.0f * tb + 6.0f * (1.0f - tb);
        if (snr < minval_[b]) snr = minval_[b];
        float nb = ecb * norm_[b] * powf(10.0f, -snr / 10.0f);
        float t = nb;
        // Pre-echo control: the threshold may not jump far above the last two calls. With nb = 100
        // and earlier values 30 and 2 the limits are 60 and 32, so t = 32. Zeroed history leaves
        // just the absolute threshold.
        if (2.0f * nb1_[ch][b] < t) t = 2.0f * nb1_[ch][b];
        if (16.0f * nb2_[ch][b] < t) t = 16.0f * nb2_[ch][b];
        thr[b] = qthr_[b] > t ? qthr_[b] : t;
        // The unlimited nb is stored, so the limit does not feed back into later calls. nb2_ must
        // be taken before nb1_ is replaced.
        nb2_[ch][b] = nb1_[ch][b];
        nb1_[ch][b] = nb;
        // Only partitions whose energy exceeds the threshold add entropy, weighted by their line
        // count. Adding 1 keeps the logarithm finite.
        float l = logf((thr[b] + 1.0f) / (eb[b] + 1.0f));
        if (l < 0) pe -= numlines_[b] * l;
    }
    out.pe = pe;

    // Block type, decided one granule ahead.
    int prev = blockType_[ch], next;
    // A high entropy also changes the pending type, since a short block needs a start or another
    // short block before it. From state 0, entropies of 900, 2500, 900 and 900 hand out types 0,
    // 1, 2 and 3.
    if (pe >= 1800.0f) {
        next = 2;
        if (prev == 0)
            prev = 1;
        else if (prev == 3)
            prev = 2;
    } else if (prev == 2) {
        next = 3;
    } else if (prev == 1) {
        // next is set to 0, 2 or 3 and never to 1, so a stored 1 is inconsistent state. The call
        // still completes, and the error is returned at the end.
        err = MPEGAUDIO_ERR_BLOCK_TYPE;
        next = 0;
    } else {
        next = 0;
    }
    out.blockType = prev;
    blockType_[ch] = next;

    // Ratios for the next call.
    if (next == 2) {
        // Only the set that matches next is refreshed; the other keeps its older values. Short
        // thresholds use neither tonality nor the limits from earlier calls.
        for (int s = 0; s < 3; ++s) {
            float ebs[kMaxShort] = {}, thrs[kMaxShort];
            for (int k = 0; k <= 128; ++k) ebs[partOfLineS_[k]] += es[s][k];
            for (int b = 0; b < nShort_; ++b) {
                float ecb = 0;
                int top = b + 3 < nShort_ - 1 ? b + 3 : nShort_ - 1;
                for (int j = 0; j <= top; ++j) ecb += spreadS_[b][j] * ebs[j];
                // snrS_ is already negative, so it is applied without the sign change used for
                // long blocks.
                float nb = ecb * normS_[b] * powf(10.0f, snrS_[b] / 10.0f);
                thrs[b] = qthrS_[b] > nb ? qthrS_[b] : nb;
            }
            for (int band = 0; band < 12; ++band) {
                float en = 0, thm = 0;
                for (int b = 0; b < nShort_; ++b) {
                    en += bandWS_[band][b] * ebs[b];
                    thm += bandWS_[band][b] * thrs[b];
                }
                ratioShort_[ch][band][s] = en > 0 ? thm / en : 0.0f;
            }
        }
    } else {
        for (int band = 0; band < 21; ++band) {
            float en = 0, thm = 0;
            for (int b = 0; b < nLong_; ++b) {
                en += bandW_[band][b] * eb[b];
                thm += bandW_[band][b] * thr[b];
            }
            // Threshold over energy: 0.01 means noise has to stay 20 dB below the band. A band
            // without energy gets 0.
            ratioLong_[ch][band] = en > 0 ? thm / en : 0.0f;
        }
    }
    return err;
}
