/*
 * Turns a DirectShow subtype GUID into display text by scanning a fixed table for the GUID's first
 * 32-bit word. The remaining twelve bytes are not compared, so two GUIDs that share that word get
 * the same name. The result points at a string literal or at "Unknown", so it is not null and
 * needs no freeing.
 */
#include "MediaSubtype.h"

// Puts the first character in the lowest byte, the order FOURCC codes have in memory:
// 'Y','U','Y','2' gives 0x32595559.
static constexpr DWORD FourCC(char a, char b, char c, char d)
{
    // The cast to BYTE comes first because char may be signed, and a sign-extended character would
    // set the bits of those above it.
    return static_cast<DWORD>(static_cast<BYTE>(a)) |
           static_cast<DWORD>(static_cast<BYTE>(b)) << 8 |
           static_cast<DWORD>(static_cast<BYTE>(c)) << 16 |
           static_cast<DWORD>(static_cast<BYTE>(d)) << 24;
}

namespace {
struct SubtypeName {
    DWORD data1;
    const char *name;
};

// FOURCC subtypes carry the code in Data1; the others are the first word of the
// DirectShow subtype GUID.
const SubtypeName kSubtypeNames[] = {
    {FourCC('Y', 'V', 'U', '9'), "YVU9"},
    {FourCC('Y', '4', '1', '1'), "YUV 411"},
    {FourCC('Y', '4', '1', 'P'), "Y41P"},
    {FourCC('Y', 'U', 'Y', '2'), "YUY2"},
    {FourCC('Y', 'V', 'Y', 'U'), "YVYU"},
    {FourCC('U', 'Y', 'V', 'Y'), "UYVY"},
    {FourCC('Y', 'V', '1', '2'), "YV12"},
    {FourCC('Y', '2', '1', '1'), "YUV 211"},
    {FourCC('C', 'L', 'J', 'R'), "Cirrus Logic Jr YUV 411"},
    {FourCC('I', 'F', '0', '9'), "Indeo YVU9"},
    {FourCC('C', 'P', 'L', 'A'), "Cinepak UYVY"},
    {FourCC('M', 'J', 'P', 'G'), "Motion JPEG"},
    {FourCC('T', 'V', 'M', 'J'), "TrueVision MJPG"},
    {FourCC('W', 'A', 'K', 'E'), "MJPG (WAKE)"},
    {FourCC('C', 'F', 'C', 'C'), "MJPG (CFCC)"},
    {FourCC('I', 'J', 'P', 'G'), "Intergraph JPEG"},
    {FourCC('P', 'l', 'u', 'm'), "Plum MJPG"},
    {0xe436eb78, "RGB 1"},
    {0xe436eb79, "RGB 4"},
    {0xe436eb7a, "RGB 8"},
    {0xe436eb7b, "RGB 565"},
    {0xe436eb7c, "RGB 555"},
    {0xe436eb7d, "RGB 24"},
    {0xe436eb7e, "RGB 32"},
    {0xe436eb7f, "Hardware Overlay"},
    {0xe436eb89, "QuickTime"},
    {FourCC('r', 'p', 'z', 'a'), "Quicktime RPZA"},
    {FourCC('s', 'm', 'c', ' '), "Quicktime SMC"},
    {FourCC('r', 'l', 'e', ' '), "Quicktime RLE"},
    {FourCC('j', 'p', 'e', 'g'), "Quicktime JPEG"},
    {FourCC('d', 'v', 's', 'd'), "DV"},
    {FourCC('d', 'v', 'h', 'd'), "high-definition DV"},
    {FourCC('d', 'v', 's', 'l'), "Long play DV"},
    {0xe436eb80, "MPEG1 Packet"},
    {0xe436eb81, "MPEG1 Payload"},
    {0x5a9b6a40, "Video port (Video)"},
    {0x5a9b6a41, "Video port (VBI)"},
};
}  // namespace

const char *MediaSubtypeName(const GUID &subtype)
{
    // Codes are compared as numbers, so letter case counts: "dvsd" is found but "DVSD" is not.
    for (const SubtypeName &entry : kSubtypeNames)
        if (entry.data1 == subtype.Data1) return entry.name;
    return "Unknown";
}
