#include "FilterBank.h"

#include "Tables.h"

#include <math.h>
#include <mutex>
#include <string.h>

static const double kPi = 3.14159265358979323846;

namespace {

// The matrixing sb[i] = sum over k of cos((2i + 1)(k - 16) pi / 64) Y[k] becomes, after folding
// Y[0..63] into f[0] = Y[16], f[m] = Y[16 + m] + Y[16 - m] (m = 1 to 16) and
// f[16 + m] = Y[32 + m] - Y[64 - m] (m = 1 to 15), sb[i] = sum over m of cos((2i + 1) m pi / 64)
// f[m]: a 32-point DCT-III, computed with the even/odd split
//   X[k] = G[k] + H[k] / (2 cos((2k + 1) pi / 2N)),  X[N - 1 - k] = G[k] - H[k] / (...)
// where G is the N/2-point transform of the even inputs and H that of x[2m + 1] + x[2m - 1].
float g_half[64];  // 1 / (2 cos((2k + 1) pi / 2N)) for N = 32, 16, 8, 4, 2 at [N + k]
std::once_flag g_halfOnce;

void BuildFactors()
{
    for (int n = 2; n <= 32; n *= 2)
        for (int k = 0; k < n / 2; ++k)
            g_half[n + k] = (float)(0.5 / cos((2 * k + 1) * kPi / (2.0 * n)));
}

template <int N> struct Dct3 {
    static void Run(const float *x, float *out)
    {
        float even[N / 2], odd[N / 2], g[N / 2], h[N / 2];
        for (int m = 0; m < N / 2; ++m) {
            even[m] = x[2 * m];
            odd[m] = x[2 * m + 1] + (m ? x[2 * m - 1] : 0.0f);
        }
        Dct3<N / 2>::Run(even, g);
        Dct3<N / 2>::Run(odd, h);
        for (int k = 0; k < N / 2; ++k) {
            float t = h[k] * g_half[N + k];
            out[k] = g[k] + t;
            out[N - 1 - k] = g[k] - t;
        }
    }
};
template <> struct Dct3<1> {
    static void Run(const float *x, float *out) { out[0] = x[0]; }
};

}  // namespace

void CAnalysisFilterBank::Clear()
{
    std::call_once(g_halfOnce, BuildFactors);
    memset(window_, 0, sizeof window_);
    offset_[0] = offset_[1] = 0;
}

void CAnalysisFilterBank::Run(int ch, const int16_t *pcm, float sb[32])
{
    float *w = window_[ch];
    int off = offset_[ch];
    // Newest sample at the lowest position; the copy at +512 lets Z be read without wrap.
    for (int i = 0; i < 32; ++i) {
        float v = pcm[31 - i] * (1.0f / 32768.0f);
        w[off + i] = v;
        w[off + i + 512] = v;
    }
    const float *x = w + off;
    float y[64];
    for (int k = 0; k < 64; ++k) {
        float s = 0;
        for (int j = 0; j < 8; ++j) s += x[k + 64 * j] * kAnalysisWindow[k + 64 * j];
        y[k] = s;
    }
    offset_[ch] = (off - 32) & 511;

    float f[32];
    f[0] = y[16];
    for (int m = 1; m <= 16; ++m) f[m] = y[16 + m] + y[16 - m];
    for (int m = 1; m <= 15; ++m) f[16 + m] = y[32 + m] - y[64 - m];
    Dct3<32>::Run(f, sb);
}
