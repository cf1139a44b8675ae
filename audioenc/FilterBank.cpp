#include "FilterBank.h"

#include "Tables.h"

#include <math.h>
#include <mutex>
#include <string.h>

static const double kPi = 3.14159265358979323846;

namespace {

// Matrixing after folding Y[0..63] into 32 values: f[0] = Y[16], f[m] = Y[16 + m] + Y[16 - m]
// (m = 1 to 16), f[16 + m] = Y[32 + m] - Y[64 - m] (m = 1 to 15); M[i][j] is the cosine of
// sub-band i at the folded index j.
float g_matrix[32][32];
std::once_flag g_matrixOnce;

void BuildMatrix()
{
    for (int i = 0; i < 32; ++i) {
        for (int m = 0; m <= 16; ++m)
            g_matrix[i][m] = (float)cos((2 * i + 1) * m * kPi / 64.0);
        for (int m = 1; m <= 15; ++m)
            g_matrix[i][16 + m] = (float)cos((2 * i + 1) * (16 + m) * kPi / 64.0);
    }
}

} // namespace

void CAnalysisFilterBank::Clear()
{
    std::call_once(g_matrixOnce, BuildMatrix);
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
        for (int j = 0; j < 8; ++j)
            s += x[k + 64 * j] * kAnalysisWindow[k + 64 * j];
        y[k] = s;
    }
    offset_[ch] = (off - 32) & 511;

    float f[32];
    f[0] = y[16];
    for (int m = 1; m <= 16; ++m)
        f[m] = y[16 + m] + y[16 - m];
    for (int m = 1; m <= 15; ++m)
        f[16 + m] = y[32 + m] - y[64 - m];
    for (int i = 0; i < 32; ++i) {
        const float *row = g_matrix[i];
        float s = 0;
        for (int j = 0; j < 32; ++j)
            s += row[j] * f[j];
        sb[i] = s;
    }
}
