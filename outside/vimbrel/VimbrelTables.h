// Decoding tables of the MPEG video decoder: two-level look-up tables built once from the
// standard's variable-length codes.
#ifndef VIMBREL_TABLES_H
#define VIMBREL_TABLES_H

#include <stdint.h>

#include <vector>

namespace vimbrel {

enum MbFlags { kMbQuant = 1, kMbForward = 2, kMbBackward = 4, kMbPattern = 8, kMbIntra = 16 };

const int16_t kVlcInvalid = -1;

// Primary table indexed by the next primaryBits bits; an entry with a negative length links
// to a sub-table (sym = its offset, -len = its index bits); other lengths are the whole code's.
struct Vlc {
    struct Entry {
        int16_t sym;
        int16_t len;
    };
    int primaryBits = 0;
    std::vector<Entry> table;
};

const uint8_t kDctEscape = 200, kDctEnd = 201, kDctInvalid = 202, kDctLink = 203;

// Coefficient codes looked up with their sign bit: the primary table is indexed by the next
// kPrimaryBits bits. A kDctLink entry names a sub-table (level: its offset, len: its index
// bits, taken after the primary ones); other entries give the run (or kDctEscape, kDctEnd,
// kDctInvalid), the signed level and the length of the code with its sign bit.
struct DctVlc {
    static const int kPrimaryBits = 10;
    struct Entry {
        int16_t level;
        uint8_t run;
        uint8_t len;
    };
    std::vector<Entry> table;
};

struct Tables {
    Tables();
    Vlc mbAddr;     // 1 to 33, 34 escape, 35 stuffing
    Vlc mbType[3];  // I, P, B: MbFlags
    Vlc cbp;
    Vlc motion;  // magnitude 0 to 16 (sign bit follows when non-zero)
    Vlc dcLuma, dcChroma;
    DctVlc dct[2];  // B.14, B.15
};

const Tables &GetTables();

extern const uint8_t kZigzag[64];
extern const uint8_t kAlternate[64];
extern const uint8_t kDefaultIntra[64];
extern const uint8_t kNonLinearQuant[32];

}  // namespace vimbrel

#endif
