// Stand-in for the outside signal-processing library: unscaled forward real FFTs of
// 2^order points (order 1 to 10).
#ifndef SORREL_H
#define SORREL_H

enum {
    NSP_Forw = 1,  // forward transform
    NSP_Init = 4   // prepare the tables for the length (buffers may be null)
};

// Forward: in holds 2^order floats; out receives bins 0 to 2^(order-1) of the discrete
// Fourier transform as (real, imaginary) pairs, 2^(order-1) + 1 of them, unscaled.
// in and out must not overlap. Returns 0, or -1 for an order outside 1 to 10.
int nspsRealFftNip(const float *in, float *out, int order, int flags);

// Releases the prepared tables. Later transforms still work (tables are made again).
void nspcFreeTwdTbls();

#endif
