#include "Tables.h"

#include <cmath>
#include <mutex>

// Hz / 1000 in float division, correctly rounded: the nearest floats to 22.05, 44.1, ...
#define KHZ(v, i) (float(mpeg::kAudioSampleRateHz[v][i]) / 1000.0f)
const float kSampleRateKHz[2][3] = {{KHZ(0, 0), KHZ(0, 1), KHZ(0, 2)},
                                    {KHZ(1, 0), KHZ(1, 1), KHZ(1, 2)}};
#undef KHZ

static float ScaleFactorValue(int k)
{
    return (float)(2.0 * std::pow(2.0, -k / 3.0));
}
const float kScaleFactor[63] = {
#define S(k) ScaleFactorValue(k)
    S(0),  S(1),  S(2),  S(3),  S(4),  S(5),  S(6),  S(7),  S(8),  S(9),  S(10), S(11), S(12),
    S(13), S(14), S(15), S(16), S(17), S(18), S(19), S(20), S(21), S(22), S(23), S(24), S(25),
    S(26), S(27), S(28), S(29), S(30), S(31), S(32), S(33), S(34), S(35), S(36), S(37), S(38),
    S(39), S(40), S(41), S(42), S(43), S(44), S(45), S(46), S(47), S(48), S(49), S(50), S(51),
    S(52), S(53), S(54), S(55), S(56), S(57), S(58), S(59), S(60), S(61), S(62),
#undef S
};

// A = steps / 2^ceil(log2(steps)), B = A - 1 (Table C.4).
#define QC(steps, bits, group, snr, pow2)                                                          \
    {                                                                                              \
        steps, bits, group, snr, (float)(steps) / (pow2), (float)(steps) / (pow2)-1.0f             \
    }
const QuantClass kQuantClass[17] = {
    QC(3, 5, 1, 7.00f, 4),           QC(5, 7, 1, 11.00f, 8),
    QC(7, 3, 3, 16.00f, 8),          QC(9, 10, 1, 20.84f, 16),
    QC(15, 4, 3, 25.28f, 16),        QC(31, 5, 3, 31.59f, 32),
    QC(63, 6, 3, 37.75f, 64),        QC(127, 7, 3, 43.84f, 128),
    QC(255, 8, 3, 49.89f, 256),      QC(511, 9, 3, 55.93f, 512),
    QC(1023, 10, 3, 61.96f, 1024),   QC(2047, 11, 3, 67.98f, 2048),
    QC(4095, 12, 3, 74.01f, 4096),   QC(8191, 13, 3, 80.03f, 8192),
    QC(16383, 14, 3, 86.05f, 16384), QC(32767, 15, 3, 92.01f, 32768),
    QC(65535, 16, 3, 98.01f, 65536),
};
#undef QC

namespace {

// Compact form of the allocation tables: runs of sub-bands sharing nbal and the list of
// classes for allocation indices 1 to 2^nbal - 1.
struct AllocRun {
    int8_t firstSb, lastSb, nbal;
    int8_t cls[15];
};

// Class lists (indices into kQuantClass).
#define ROW_4A                                                                                     \
    {                                                                                              \
        0, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16                                         \
    }
#define ROW_4B                                                                                     \
    {                                                                                              \
        0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 16                                           \
    }
#define ROW_3A                                                                                     \
    {                                                                                              \
        0, 1, 2, 3, 4, 5, 16                                                                       \
    }
#define ROW_2A                                                                                     \
    {                                                                                              \
        0, 1, 16                                                                                   \
    }
#define ROW_4C                                                                                     \
    {                                                                                              \
        0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15                                          \
    }
#define ROW_3C                                                                                     \
    {                                                                                              \
        0, 1, 3, 4, 5, 6, 7                                                                        \
    }
#define ROW_4L                                                                                     \
    {                                                                                              \
        0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14                                           \
    }
#define ROW_2L                                                                                     \
    {                                                                                              \
        0, 1, 3                                                                                    \
    }

const AllocRun kTableA[] = {{0, 2, 4, ROW_4A},
                            {3, 10, 4, ROW_4B},
                            {11, 22, 3, ROW_3A},
                            {23, 26, 2, ROW_2A},
                            {-1, -1, 0, {}}};
const AllocRun kTableB[] = {{0, 2, 4, ROW_4A},
                            {3, 10, 4, ROW_4B},
                            {11, 22, 3, ROW_3A},
                            {23, 29, 2, ROW_2A},
                            {-1, -1, 0, {}}};
const AllocRun kTableC[] = {{0, 1, 4, ROW_4C}, {2, 7, 3, ROW_3C}, {-1, -1, 0, {}}};
const AllocRun kTableD[] = {{0, 1, 4, ROW_4C}, {2, 11, 3, ROW_3C}, {-1, -1, 0, {}}};
const AllocRun kTableLsf[] = {
    {0, 3, 4, ROW_4L}, {4, 10, 3, ROW_3C}, {11, 29, 2, ROW_2L}, {-1, -1, 0, {}}};

AllocTable g_alloc[5];
std::once_flag g_allocOnce;

void Expand(const AllocRun *runs, AllocTable &t)
{
    for (int sb = 0; sb < 32; ++sb)
        for (int i = 0; i < 16; ++i) t.cls[sb][i] = -1;
    t.sblimit = 0;
    for (const AllocRun *r = runs; r->firstSb >= 0; ++r) {
        for (int sb = r->firstSb; sb <= r->lastSb; ++sb) {
            t.nbal[sb] = r->nbal;
            for (int i = 1; i < (1 << r->nbal); ++i) t.cls[sb][i] = r->cls[i - 1];
        }
        t.sblimit = r->lastSb + 1;
    }
}

}  // namespace

const AllocTable &GetAllocTable(int number)
{
    std::call_once(g_allocOnce, [] {
        Expand(kTableA, g_alloc[0]);
        Expand(kTableB, g_alloc[1]);
        Expand(kTableC, g_alloc[2]);
        Expand(kTableD, g_alloc[3]);
        Expand(kTableLsf, g_alloc[4]);
    });
    return g_alloc[number];
}
