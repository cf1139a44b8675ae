#include "Sorrel.h"

#include <cmath>
#include <mutex>

static const double kPi = 3.14159265358979323846;

namespace {

const int kMaxOrder = 10;

// Per order: twiddles e^(-2 pi i k / N) for k < N / 2 and the bit-reversal permutation of
// N / 2 (the real transform runs as a half-length complex one).
struct Tables {
    float cosTab[1 << kMaxOrder];
    float sinTab[1 << kMaxOrder];
};

Tables g_tables;
std::once_flag g_tablesOnce;

// One table at the largest length serves every shorter one (stride 2^(10 - order)).
void Prepare()
{
    std::call_once(g_tablesOnce, [] {
        const int n = 1 << kMaxOrder;
        for (int k = 0; k < n; ++k) {
            double a = 2.0 * kPi * k / n;
            g_tables.cosTab[k] = (float)std::cos(a);
            g_tables.sinTab[k] = (float)-std::sin(a);
        }
    });
}

// In-place radix-2 complex FFT of m points (m a power of two, m <= 512), twiddles taken
// from the 1024-point table.
void ComplexFft(float *re, float *im, int m)
{
    for (int i = 1, j = 0; i < m; ++i) {
        int bit = m >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) {
            float t = re[i];
            re[i] = re[j];
            re[j] = t;
            t = im[i];
            im[i] = im[j];
            im[j] = t;
        }
    }
    for (int len = 2; len <= m; len <<= 1) {
        int half = len >> 1;
        int step = (1 << kMaxOrder) / len;  // e^(-2 pi i k / len) on the 1024-point grid
        for (int i = 0; i < m; i += len) {
            for (int k = 0; k < half; ++k) {
                float wr = g_tables.cosTab[k * step];
                float wi = g_tables.sinTab[k * step];
                int a = i + k, b = a + half;
                float tr = re[b] * wr - im[b] * wi;
                float ti = re[b] * wi + im[b] * wr;
                re[b] = re[a] - tr;
                im[b] = im[a] - ti;
                re[a] += tr;
                im[a] += ti;
            }
        }
    }
}

}  // namespace

int nspsRealFftNip(const float *in, float *out, int order, int flags)
{
    if (order < 1 || order > kMaxOrder) return -1;
    Prepare();
    if (flags & NSP_Init) return 0;
    if (!(flags & NSP_Forw) || !in || !out) return -1;

    const int n = 1 << order;
    const int m = n / 2;
    const int stride = 1 << (kMaxOrder - order);  // index of e^(-2 pi i k / n) = k * stride
    if (m == 1) {
        out[0] = in[0] + in[1];
        out[1] = 0;
        out[2] = in[0] - in[1];
        out[3] = 0;
        return 0;
    }
    // z[k] = x[2k] + i x[2k+1], an m-point complex FFT, then split into the real spectrum.
    float re[512], im[512];
    for (int k = 0; k < m; ++k) {
        re[k] = in[2 * k];
        im[k] = in[2 * k + 1];
    }
    ComplexFft(re, im, m);
    for (int k = 0; k <= m; ++k) {
        int k1 = k % m, k2 = (m - k) % m;
        float zr = re[k1], zi = im[k1];
        float cr = re[k2], ci = -im[k2];                       // conjugate of Z[m - k]
        float er = 0.5f * (zr + cr), ei = 0.5f * (zi + ci);    // even part
        float orr = 0.5f * (zi - ci), oi = -0.5f * (zr - cr);  // odd part: (Z - Z*) / 2i
        float wr = g_tables.cosTab[k * stride];                // k * stride <= 512
        float wi = g_tables.sinTab[k * stride];
        out[2 * k] = er + orr * wr - oi * wi;
        out[2 * k + 1] = ei + orr * wi + oi * wr;
    }
    return 0;
}

void nspcFreeTwdTbls()
{
    // The tables are a fixed static block: nothing to release, and later transforms keep
    // working as the interface requires.
}
