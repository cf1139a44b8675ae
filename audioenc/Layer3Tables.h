// Standard tables of MPEG-1 layer III (ISO/IEC 11172-3): scale-factor bands, pretab, slen,
// Huffman codes.
#ifndef WENDAL_LAYER3TABLES_H
#define WENDAL_LAYER3TABLES_H

#include <stdint.h>

// Scale-factor band bounds (lines) by sampling index (44.1, 48, 32 kHz).
extern const int16_t kSfbLong[3][23];   // 22 long bands
extern const int16_t kSfbShort[3][14];  // 13 short bands (lines of one window)
extern const int8_t kPretab[22];
extern const int8_t kSlen[2][16];  // slen1, slen2 by scalefac_compress

// Huffman code tables 0 to 31 (pairs) and 32, 33 (count1 tables A and B).
struct HuffTable {
    int xlen;  // values per row (0: table not used)
    int linbits;
    const uint16_t *codes;  // [x * xlen + y]
    const uint8_t *lens;
};
extern const HuffTable kHuff[34];

#endif
