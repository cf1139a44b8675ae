#include "RendererPlacement.h"

void ClampClip(const RECT &clip, int out[4])
{
    const LONG v[4] = {clip.left, clip.top, clip.right, clip.bottom};
    for (int i = 0; i < 4; ++i) out[i] = v[i] < 0 ? 0 : v[i] > 999 ? 999 : int(v[i]);
}

RECT PlaceRenderer(int w, int h, const int c[4])
{
    // A side clipped by fraction f of the shown picture needs a margin of size * f / (1 - f).
    auto margin = [](int size, int perMille) {
        return int(double(size) * perMille / (1000 - perMille));
    };
    int cl = margin(w, c[0]), ct = margin(h, c[1]), cr = margin(w, c[2]), cb = margin(h, c[3]);
    return RECT{-cl, -ct, w + cr, h + cb};
}
