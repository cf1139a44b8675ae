// The tuner channel records of Channel.ini: one section per channel ("%d" terrestrial 1..62,
// "C%d" cable 13..63) with the name and numbering, and the fine-tune, decoder-chip and picture
// values in the same section, or in "%dDS"/"C%dDS" while the DirectShow plug-in is current.
#pragma once
#include "EncApi.h"
#include "IniDocument.h"
#include <cstdint>

struct ChannelEntry {
    int32_t channel;
    int32_t band;  // 0 terrestrial, 1 cable
    int32_t preset;
    int32_t displayChannel;
    char name[256];
    int32_t useParam;  // the decoder record and picture values below apply on this channel
    int32_t channelCopy;
    int32_t reserved1;
    int32_t lock;  // nonzero: stepped through by channel up/down and tunable while recording
    int32_t reserved2[5];
    int32_t frequency;  // fine-tune value, 0 = the tuner table's own
    MN673794_Parameter decoder;
    int32_t picture[9];
};
static_assert(sizeof(ChannelEntry) == 95 * 4, "ChannelEntry");

// What an operation touches.
enum : unsigned {
    ChannelAll = 0x1,
    ChannelPicture = 0x10000000,
    ChannelDecoder = 0x20000000,
    ChannelFrequency = 0x40000000,
};

struct ChannelFormat {
    bool directShow = false;  // per-plug-in values in the "DS" sections
    bool decoderChip = false;  // picture key "InputParamMN"
};

class CChannelTables {
public:
    static const int kTerrestrialFirst = 1, kTerrestrialLast = 62;
    static const int kCableFirst = 13, kCableLast = 63;

    // The entry of a channel, null outside the band's range.
    ChannelEntry *Find(bool cable, int channel);

    void SetChannelDefaults(unsigned flags, ChannelEntry *entry, const int32_t picture[9]);
    void SetBandDefaults(unsigned flags, bool cable, const int32_t picture[9]);
    void LoadChannelParameters(const CIniDocument &doc, const ChannelFormat &format, unsigned flags,
                               ChannelEntry *entry, const int32_t picture[9]);
    void LoadBand(const CIniDocument &doc, const ChannelFormat &format, unsigned flags, bool cable,
                  const int32_t picture[9]);
    void SaveChannelParameters(CIniDocument &doc, const ChannelFormat &format, unsigned flags,
                               const ChannelEntry &entry);
    void SaveBand(CIniDocument &doc, const ChannelFormat &format, unsigned flags, bool cable);
    // Area texts of section "AREA".
    void LoadArea(const CIniDocument &doc);
    void SaveArea(CIniDocument &doc);

    static const char *PictureKey(const ChannelFormat &format);
    // Section names of an entry: its own, and the one of its per-plug-in values.
    static void SectionNames(const ChannelEntry &entry, const ChannelFormat &format,
                             char *own, char *values, size_t size);

    ChannelEntry terrestrial[kTerrestrialLast + 1] = {};
    ChannelEntry cable[kCableLast + 1] = {};
    char areaGroup[128] = "", areaPrefecture[128] = "", areaReceive[256] = "";
};
