// Variable-length code tables of ISO/IEC 13818-2 Annex B and the decoding tables built from
// them.
#include "VimbrelTables.h"

#include <string.h>

namespace vimbrel {
namespace {

// The code is right-aligned in the word and len counts its leading zeros, so {0x3, 3} is the bit
// string 011. Equal values with different lengths are different codes.
struct Code {
    uint16_t code;
    uint8_t len;
};

// B.1 macroblock_address_increment 1 to 33, then escape (value 34) and stuffing (35).
const Code kMbAddr[35] = {
    {0x1, 1},   {0x3, 3},   {0x2, 3},   {0x3, 4},   {0x2, 4},   {0x3, 5},   {0x2, 5},
    {0x7, 7},   {0x6, 7},   {0xb, 8},   {0xa, 8},   {0x9, 8},   {0x8, 8},   {0x7, 8},
    {0x6, 8},   {0x17, 10}, {0x16, 10}, {0x15, 10}, {0x14, 10}, {0x13, 10}, {0x12, 10},
    {0x23, 11}, {0x22, 11}, {0x21, 11}, {0x20, 11}, {0x1f, 11}, {0x1e, 11}, {0x1d, 11},
    {0x1c, 11}, {0x1b, 11}, {0x1a, 11}, {0x19, 11}, {0x18, 11}, {0x8, 11},  {0xf, 11},
};

// B.2 to B.4 macroblock_type, as flag sets.
struct TypeCode {
    // Right-aligned as in Code: in kTypeP, 0x1 stands for seven different... bit strings told
    // apart by len.
    uint16_t code;
    uint8_t len;
    // The union of MbFlags bits that becomes the symbol TypeSym returns.
    uint8_t flags;
};
// The number of entries is repeated in kCount of the Tables constructor, so a change here or in
// the P and B lists must be made there too.
const TypeCode kTypeI[] = {{0x1, 1, kMbIntra}, {0x1, 2, kMbIntra | kMbQuant}};
const TypeCode kTypeP[] = {
    {0x1, 1, kMbForward | kMbPattern},
    {0x1, 2, kMbPattern},
    {0x1, 3, kMbForward},
    {0x3, 5, kMbIntra},
    {0x2, 5, kMbQuant | kMbForward | kMbPattern},
    {0x1, 5, kMbQuant | kMbPattern},
    {0x1, 6, kMbQuant | kMbIntra},
};
const TypeCode kTypeB[] = {
    {0x2, 2, kMbForward | kMbBackward},
    {0x3, 2, kMbForward | kMbBackward | kMbPattern},
    {0x2, 3, kMbBackward},
    {0x3, 3, kMbBackward | kMbPattern},
    {0x2, 4, kMbForward},
    {0x3, 4, kMbForward | kMbPattern},
    {0x3, 5, kMbIntra},
    {0x2, 5, kMbQuant | kMbForward | kMbBackward | kMbPattern},
    {0x3, 6, kMbQuant | kMbForward | kMbPattern},
    {0x2, 6, kMbQuant | kMbBackward | kMbPattern},
    {0x1, 6, kMbQuant | kMbIntra},
};

// B.9 coded_block_pattern (4:2:0): code, length, pattern.
struct CbpCode {
    uint16_t code;
    uint8_t len;
    // Block i of the macroblock is coded when bit 32 >> i is set; 60 is binary 111100, the four
    // luma blocks without the two chroma ones.
    uint8_t cbp;
};
const CbpCode kCbp[] = {
    {0x7, 3, 60},  {0xd, 4, 4},   {0xc, 4, 8},   {0xb, 4, 16},  {0xa, 4, 32},  {0x13, 5, 12},
    {0x12, 5, 48}, {0x11, 5, 20}, {0x10, 5, 40}, {0xf, 5, 28},  {0xe, 5, 44},  {0xd, 5, 52},
    {0xc, 5, 56},  {0xb, 5, 1},   {0xa, 5, 61},  {0x9, 5, 2},   {0x8, 5, 62},  {0xf, 6, 24},
    {0xe, 6, 36},  {0xd, 6, 3},   {0xc, 6, 63},  {0x17, 7, 5},  {0x16, 7, 9},  {0x15, 7, 17},
    {0x14, 7, 33}, {0x13, 7, 6},  {0x12, 7, 10}, {0x11, 7, 18}, {0x10, 7, 34}, {0x1f, 8, 7},
    {0x1e, 8, 11}, {0x1d, 8, 19}, {0x1c, 8, 35}, {0x1b, 8, 13}, {0x1a, 8, 49}, {0x19, 8, 21},
    {0x18, 8, 41}, {0x17, 8, 14}, {0x16, 8, 50}, {0x15, 8, 22}, {0x14, 8, 42}, {0x13, 8, 15},
    {0x12, 8, 51}, {0x11, 8, 23}, {0x10, 8, 43}, {0xf, 8, 25},  {0xe, 8, 37},  {0xd, 8, 26},
    {0xc, 8, 38},  {0xb, 8, 29},  {0xa, 8, 45},  {0x9, 8, 53},  {0x8, 8, 57},  {0x7, 8, 30},
    {0x6, 8, 46},  {0x5, 8, 54},  {0x4, 8, 58},  {0x7, 9, 31},  {0x6, 9, 47},  {0x5, 9, 55},
    {0x4, 9, 59},  {0x3, 9, 27},  {0x2, 9, 39},  {0x1, 9, 0},
};

// B.10 motion_code magnitudes 0 to 16, without the sign bit.
const Code kMotion[17] = {
    {0x1, 1},   {0x1, 2},  {0x1, 3},  {0x1, 4},  {0x3, 6},  {0x5, 7},
    {0x4, 7},   {0x3, 7},  {0xb, 9},  {0xa, 9},  {0x9, 9},  {0x11, 10},
    {0x10, 10}, {0xf, 10}, {0xe, 10}, {0xd, 10}, {0xc, 10},
};

// B.12 and B.13 dct_dc_size.
const Code kDcLuma[12] = {{0x4, 3},  {0x0, 2},  {0x1, 2},  {0x5, 3},  {0x6, 3},   {0xe, 4},
                          {0x1e, 5}, {0x3e, 6}, {0x7e, 7}, {0xfe, 8}, {0x1fe, 9}, {0x1ff, 9}};
// The longest code has 10 bits against 9 for luma, which is why the two tables get different
// primary widths.
const Code kDcChroma[12] = {{0x0, 2},  {0x1, 2},  {0x2, 2},  {0x6, 3},   {0xe, 4},    {0x1e, 5},
                            {0x3e, 6}, {0x7e, 7}, {0xfe, 8}, {0x1fe, 9}, {0x3fe, 10}, {0x3ff, 10}};

// B.14 and B.15 dct_coefficients: 111 run/level pairs in the order of kRun/kLevel, then escape
// and end of block. Codes without the sign bit.
const Code kDct0[113] = {
    {0x3, 2},   {0x4, 4},   {0x5, 5},   {0x6, 7},   {0x26, 8},  {0x21, 8},  {0xa, 10},  {0x1d, 12},
    {0x18, 12}, {0x13, 12}, {0x10, 12}, {0x1a, 13}, {0x19, 13}, {0x18, 13}, {0x17, 13}, {0x1f, 14},
    {0x1e, 14}, {0x1d, 14}, {0x1c, 14}, {0x1b, 14}, {0x1a, 14}, {0x19, 14}, {0x18, 14}, {0x17, 14},
    {0x16, 14}, {0x15, 14}, {0x14, 14}, {0x13, 14}, {0x12, 14}, {0x11, 14}, {0x10, 14}, {0x18, 15},
    {0x17, 15}, {0x16, 15}, {0x15, 15}, {0x14, 15}, {0x13, 15}, {0x12, 15}, {0x11, 15}, {0x10, 15},
    {0x3, 3},   {0x6, 6},   {0x25, 8},  {0xc, 10},  {0x1b, 12}, {0x16, 13}, {0x15, 13}, {0x1f, 15},
    {0x1e, 15}, {0x1d, 15}, {0x1c, 15}, {0x1b, 15}, {0x1a, 15}, {0x19, 15}, {0x13, 16}, {0x12, 16},
    {0x11, 16}, {0x10, 16}, {0x5, 4},   {0x4, 7},   {0xb, 10},  {0x14, 12}, {0x14, 13}, {0x7, 5},
    {0x24, 8},  {0x1c, 12}, {0x13, 13}, {0x6, 5},   {0xf, 10},  {0x12, 12}, {0x7, 6},   {0x9, 10},
    {0x12, 13}, {0x5, 6},   {0x1e, 12}, {0x14, 16}, {0x4, 6},   {0x15, 12}, {0x7, 7},   {0x11, 12},
    {0x5, 7},   {0x11, 13}, {0x27, 8},  {0x10, 13}, {0x23, 8},  {0x1a, 16}, {0x22, 8},  {0x19, 16},
    {0x20, 8},  {0x18, 16}, {0xe, 10},  {0x17, 16}, {0xd, 10},  {0x16, 16}, {0x8, 10},  {0x15, 16},
    {0x1f, 12}, {0x1a, 12}, {0x19, 12}, {0x17, 12}, {0x16, 12}, {0x1f, 13}, {0x1e, 13}, {0x1d, 13},
    {0x1c, 13}, {0x1b, 13}, {0x1f, 16}, {0x1e, 16}, {0x1d, 16}, {0x1c, 16}, {0x1b, 16}, {0x1, 6},
    {0x2, 2},
};
// Entry i must stand for the same run/level pair as entry i of kDct0, since RunLevel serves both
// lists.
const Code kDct1[113] = {
    {0x02, 2},  {0x06, 3},  {0x07, 4},  {0x1c, 5},  {0x1d, 5},  {0x05, 6},  {0x04, 6},  {0x7b, 7},
    {0x7c, 7},  {0x23, 8},  {0x22, 8},  {0xfa, 8},  {0xfb, 8},  {0xfe, 8},  {0xff, 8},  {0x1f, 14},
    {0x1e, 14}, {0x1d, 14}, {0x1c, 14}, {0x1b, 14}, {0x1a, 14}, {0x19, 14}, {0x18, 14}, {0x17, 14},
    {0x16, 14}, {0x15, 14}, {0x14, 14}, {0x13, 14}, {0x12, 14}, {0x11, 14}, {0x10, 14}, {0x18, 15},
    {0x17, 15}, {0x16, 15}, {0x15, 15}, {0x14, 15}, {0x13, 15}, {0x12, 15}, {0x11, 15}, {0x10, 15},
    {0x02, 3},  {0x06, 5},  {0x79, 7},  {0x27, 8},  {0x20, 8},  {0x16, 13}, {0x15, 13}, {0x1f, 15},
    {0x1e, 15}, {0x1d, 15}, {0x1c, 15}, {0x1b, 15}, {0x1a, 15}, {0x19, 15}, {0x13, 16}, {0x12, 16},
    {0x11, 16}, {0x10, 16}, {0x05, 5},  {0x07, 7},  {0xfc, 8},  {0x0c, 10}, {0x14, 13}, {0x07, 5},
    {0x26, 8},  {0x1c, 12}, {0x13, 13}, {0x06, 6},  {0xfd, 8},  {0x12, 12}, {0x07, 6},  {0x04, 9},
    {0x12, 13}, {0x06, 7},  {0x1e, 12}, {0x14, 16}, {0x04, 7},  {0x15, 12}, {0x05, 7},  {0x11, 12},
    {0x78, 7},  {0x11, 13}, {0x7a, 7},  {0x10, 13}, {0x21, 8},  {0x1a, 16}, {0x25, 8},  {0x19, 16},
    {0x24, 8},  {0x18, 16}, {0x05, 9},  {0x17, 16}, {0x07, 9},  {0x16, 16}, {0x0d, 10}, {0x15, 16},
    {0x1f, 12}, {0x1a, 12}, {0x19, 12}, {0x17, 12}, {0x16, 12}, {0x1f, 13}, {0x1e, 13}, {0x1d, 13},
    {0x1c, 13}, {0x1b, 13}, {0x1f, 16}, {0x1e, 16}, {0x1d, 16}, {0x1c, 16}, {0x1b, 16}, {0x01, 6},
    {0x06, 4},
};

// Runs and levels of the 111 pairs: run 0 levels 1-40, run 1 levels 1-18, run 2 1-5, run 3
// 1-4, runs 4-6 1-3, runs 7-16 1-2, runs 17-31 level 1.
void RunLevel(int i, int &run, int &level)
{
    // Index of the first pair of each run from 0 to 16; the gap to the next entry is the number of
    // levels of that run, such as 58 - 40 = 18 for run 1.
    static const int kFirst[] = {0, 40, 58, 63, 67, 70, 73, 76, 78, 80, 82, 84, 86, 88, 90, 92, 94};
    // From here on each run has one pair, so the index gives the run directly: 96 is run 17 and
    // 110 is run 31.
    if (i >= 96) {
        run = 17 + (i - 96);
        level = 1;
        return;
    }
    // Finds the last run that starts at or before i. For i = 59 the search passes 40 and 58 and
    // stops before 63, giving run 2 and level 59 - 58 + 1 = 2.
    int r = 0;
    while (r < 16 && kFirst[r + 1] <= i) ++r;
    run = r;
    level = i - kFirst[r] + 1;
}

// Works in three passes: find the longest code behind each primary prefix, append a sub-table for
// each such prefix, then fill in the symbols. No code may be the beginning of another, or entries
// and links would overwrite each other. primaryBits may be at most 12, the size of maxLen.
void Build(Vlc &v, int primaryBits, const Code *codes, const int16_t *syms, int n)
{
    v.primaryBits = primaryBits;
    // Bit patterns that no code claims keep this entry, which is how a reader recognises a bad
    // code.
    v.table.assign(size_t(1) << primaryBits, Vlc::Entry{kVlcInvalid, 0});
    // Sub-tables for prefixes with longer codes: their size from the longest code.
    int maxLen[1 << 12];
    memset(maxLen, 0, sizeof maxLen);
    for (int i = 0; i < n; ++i)
        if (codes[i].len > primaryBits) {
            // The first primaryBits bits of the long code. With 8 primary bits, {0x17, 10} gives
            // 0x17 >> 2 = 5.
            int prefix = codes[i].code >> (codes[i].len - primaryBits);
            if (codes[i].len > maxLen[prefix]) maxLen[prefix] = codes[i].len;
        }
    for (int p = 0; p < (1 << primaryBits); ++p)
        if (maxLen[p]) {
            int subBits = maxLen[p] - primaryBits;
            // Links are offsets rather than pointers, so they survive the reallocation in resize.
            // They are stored in 16 signed bits, which limits the whole table to 32768 entries.
            int offset = int(v.table.size());
            v.table.resize(v.table.size() + (size_t(1) << subBits), Vlc::Entry{kVlcInvalid, 0});
            v.table[size_t(p)] = Vlc::Entry{int16_t(offset), int16_t(-subBits)};
        }
    for (int i = 0; i < n; ++i) {
        int len = codes[i].len, code = codes[i].code;
        if (len <= primaryBits) {
            // A short code owns every index that begins with it: {0x3, 3} with 8 primary bits
            // fills the 32 entries from 0x60 to 0x7f.
            int fill = primaryBits - len;
            for (int k = 0; k < (1 << fill); ++k)
                v.table[size_t((code << fill) | k)] = Vlc::Entry{syms[i], int16_t(len)};
        } else {
            int prefix = code >> (len - primaryBits);
            Vlc::Entry head = v.table[size_t(prefix)];
            // The second pass stored the width negated as the mark of a link.
            int subBits = -head.len;
            int rest = code & ((1 << (len - primaryBits)) - 1);
            // A sub-table is sized for its longest code, so shorter ones are repeated here too. In
            // the address table prefix 4 has 3 index bits; {0x13, 10} leaves rest 3 and fill 1,
            // taking entries 6 and 7, while {0x23, 11} takes entry 3 alone.
            int fill = subBits - (len - primaryBits);
            for (int k = 0; k < (1 << fill); ++k)
                v.table[size_t(head.sym + ((rest << fill) | k))] =
                    Vlc::Entry{syms[i], int16_t(len)};
        }
    }
}

// Reduces any of the code structs to plain Code entries and asks sym for the symbol of each index,
// so that Build needs to know only one layout.
template <class C>
void BuildFrom(Vlc &v, int primaryBits, const C *codes, int n, int16_t (*sym)(int))
{
    // n must not exceed 128; the longest list passed in is kCbp with 64 entries.
    Code c[128];
    int16_t s[128];
    for (int i = 0; i < n; ++i) {
        c[i] = Code{codes[i].code, codes[i].len};
        s[i] = sym(i);
    }
    Build(v, primaryBits, c, s, n);
}

const TypeCode *g_typeTables[3] = {kTypeI, kTypeP, kTypeB};
// Selects the list TypeSym reads. The sym argument is a plain function pointer taking only an
// index, so the choice has to travel through this variable and be set before BuildFrom is called.
int g_typeIndex;
int16_t TypeSym(int i)
{
    return g_typeTables[g_typeIndex][i].flags;
}
int16_t CbpSym(int i)
{
    return kCbp[i].cbp;
}
// For lists whose position is already the value: motion magnitudes and DC sizes.
int16_t IndexSym(int i)
{
    return int16_t(i);
}

// Build can carry only one 16-bit symbol per code, so each code gets its index in what as its
// symbol, and the finished table is then translated entry by entry into run, level and length.
void BuildDct(DctVlc &d, const Code *codes)
{
    // Each run/level pair twice, with its sign bit 0 (positive) and 1; then escape and end.
    Code c[224];
    int16_t syms[224];
    DctVlc::Entry what[224];
    // Ends at 111 * 2 + 2 = 224, exactly the size of the arrays.
    int n = 0;
    for (int i = 0; i < 111; ++i) {
        int run, level;
        RunLevel(i, run, level);
        for (int sign = 0; sign < 2; ++sign) {
            // The sign becomes the last bit of the code: {0x3, 2} turns into 110 for level 1 and
            // 111 for level -1, both 3 bits long. The longest codes grow from 16 to 17 bits, but
            // their leading zeros keep the value within 16.
            c[n] = Code{uint16_t((codes[i].code << 1) | sign), uint8_t(codes[i].len + 1)};
            what[n] = DctVlc::Entry{int16_t(sign ? -level : level), uint8_t(run), c[n].len};
            syms[n] = int16_t(n);
            ++n;
        }
    }
    // Escape and end of block have no sign bit and are entered once. The escape's length covers
    // only its own 6 bits, not the run and level that follow it in the stream.
    c[n] = codes[111];
    what[n] = DctVlc::Entry{0, kDctEscape, codes[111].len};
    syms[n] = int16_t(n);
    ++n;
    c[n] = codes[112];
    what[n] = DctVlc::Entry{0, kDctEnd, codes[112].len};
    syms[n] = int16_t(n);
    ++n;
    Vlc v;
    Build(v, DctVlc::kPrimaryBits, c, syms, n);
    // Both tables have the same layout, so the sub-table offsets can be copied unchanged.
    d.table.resize(v.table.size());
    for (size_t i = 0; i < v.table.size(); ++i) {
        const Vlc::Entry &e = v.table[i];
        // Links must be sorted out first and invalid entries next: a link's sym is an offset and
        // an invalid one is -1, and neither may index what.
        if (e.len < 0)
            d.table[i] = DctVlc::Entry{e.sym, kDctLink, uint8_t(-e.len)};
        else if (e.sym == kVlcInvalid)
            d.table[i] = DctVlc::Entry{0, kDctInvalid, 0};
        else
            d.table[i] = what[e.sym];
    }
}

}  // namespace

// Except for mbAddr and the two coefficient tables, each primary width equals the longest code of
// its list, so those tables have no sub-tables and one look-up decides.
Tables::Tables()
{
    // The symbol is the position plus one, which puts escape at 34 and stuffing at 35.
    BuildFrom(mbAddr, 8, kMbAddr, 35, [](int i) { return int16_t(i + 1); });
    for (int t = 0; t < 3; ++t) {
        g_typeIndex = t;
        static const int kCount[3] = {2, 7, 11};
        BuildFrom(mbType[t], 6, g_typeTables[t], kCount[t], TypeSym);
    }
    BuildFrom(cbp, 9, kCbp, int(sizeof kCbp / sizeof kCbp[0]), CbpSym);
    BuildFrom(motion, 10, kMotion, 17, IndexSym);
    BuildFrom(dcLuma, 9, kDcLuma, 12, IndexSym);
    BuildFrom(dcChroma, 10, kDcChroma, 12, IndexSym);
    BuildDct(dct[0], kDct0);
    BuildDct(dct[1], kDct1);
}

// The tables are built on the first call, and the language makes that initialisation happen once
// even when threads race for it. Every caller gets the same object.
const Tables &GetTables()
{
    static const Tables t;
    return t;
}

// Maps a position in coding order to a raster position: the third coefficient goes to 8, which is
// row 1, column 0.
const uint8_t kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                             12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                             35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                             58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
// Same mapping as kZigzag, but it runs down the columns sooner, starting 0, 8, 16, 24.
const uint8_t kAlternate[64] = {0,  8,  16, 24, 1, 9,  2,  10, 17, 25, 32, 40, 48, 56, 57, 49,
                                41, 33, 26, 18, 3, 11, 4,  12, 19, 27, 34, 42, 50, 58, 35, 43,
                                51, 59, 20, 28, 5, 13, 6,  14, 21, 29, 36, 44, 52, 60, 37, 45,
                                53, 61, 22, 30, 7, 15, 23, 31, 38, 46, 54, 62, 39, 47, 55, 63};
// In raster order, unlike the scans' coding order, with the DC weight first.
const uint8_t kDefaultIntra[64] = {8,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37,
                                   19, 22, 26, 27, 29, 34, 34, 38, 22, 22, 26, 27, 29, 34, 37, 40,
                                   22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32, 35, 40, 48, 58,
                                   26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83};
// Indexed by the 5-bit scale code. Steps are 1 up to 8, 2 up to 24, 4 up to 56 and 8 up to 112;
// code 16, for example, gives 24.
const uint8_t kNonLinearQuant[32] = {0,  1,  2,  3,  4,  5,  6,  7,  8,   10, 12,
                                     14, 16, 18, 20, 22, 24, 28, 32, 36,  40, 44,
                                     48, 52, 56, 64, 72, 80, 88, 96, 104, 112};

}  // namespace vimbrel
