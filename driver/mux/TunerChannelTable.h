// Built-in tuner channel tables (country 0, "JAPAN") and the per-codec copy that holds the
// channels' fine-tune values.
#pragma once
#include <cstdint>
#include <memory>

#pragma pack(push, 1)
// One channel: labels, carrier and the four synthesizer bytes sent after the device address.
struct TunerChannelEntry {
    char label[8];        // zero-terminated ("1", "C13", "76.0")
    char label2[8];       // ("1", "M1", "S1", "76.0")
    uint32_t frequency;   // carrier in kHz; in entry 0 the band's channel base
    uint8_t address;      // tuner device address, 0xC2
    uint8_t dividerHigh;  // synthesizer divider, big-endian
    uint8_t dividerLow;
    uint8_t control;   // 0xCE television, 0x88 FM
    uint8_t bandByte;  // 0xA0 low VHF, 0x90 high VHF, 0x30 UHF, 0xA4 FM
    uint8_t zero[3];
};
#pragma pack(pop)
static_assert(sizeof(TunerChannelEntry) == 28, "TunerChannelEntry layout");

enum TunerBand : uint32_t { TunerBandTerrestrial = 1, TunerBandCable = 2, TunerBandFm = 4 };

// Read-only built-in band of country 0; null for any other band. *entries gets its length.
const TunerChannelEntry *BuiltInTunerBand(uint32_t band, uint32_t *entries);

// The codec's channel tables: a band is copied from the built-in data on first use.
class CTunerChannelTable {
public:
    CTunerChannelTable();
    ~CTunerChannelTable();
    // The band copy and its highest channel index (62, 63 or 141); null for a country other than
    // 0, and null with *highest = -1 for an unknown band or when memory runs out.
    TunerChannelEntry *GetBand(uint32_t country, uint32_t band, int32_t *highest);
    // Drops the copy; the next use starts again from the built-in values.
    void FreeBand(uint32_t band);
    // Entry index of a channel number (FM channels count in 100 kHz: 760 = 76.0 MHz = entry 1).
    int32_t ChannelIndex(uint32_t band, int32_t channel);
    // Fine tune of entry i in synthesizer steps (62.5 kHz television, 31.25 kHz FM).
    int32_t FineTune(uint32_t band, int32_t i);
    // Sets the fine tune of entry i (1 to highest) to t steps from the built-in divider; the
    // offset is applied to the whole 16-bit divider, so it carries into the high byte.
    void SetFineTune(uint32_t band, int32_t i, int32_t t);
    // The steps of the tuner exports that work on the tables:
    // TunerSelectChannel: band = low 3 bits of bandAndFlags; flag 0x20 frees the band copy first
    // (the built-in values return). *entry gets the channel's entry and *fineTune its fine tune;
    // *tune says whether the tuner is to be tuned (not with flag 0x10 nor for the placeholder
    // entry 0). Returns 0, or 2 when the band has no table or the channel is out of range.
    uint32_t Select(uint32_t country, int32_t channel, uint32_t bandAndFlags,
                    const TunerChannelEntry **entry, int32_t *fineTune, bool *tune);
    // TunerGetChannelCount: the band's highest channel index (62, 63, 141), -1 for no band.
    int32_t ChannelCount(uint32_t country, uint32_t band);
    // TunerSetChannelParam: sets the fine tune of a channel (index 1 to highest); anything else
    // is ignored.
    void SetChannelParam(uint32_t country, uint32_t bandAndFlags, int32_t channel,
                         int32_t fineTune);
    // Copies "JAPAN" with its zero for country 0 when size allows; returns the length copied.
    static uint32_t CountryName(uint32_t country, char *buffer, uint32_t size);

private:
    static int Slot(uint32_t band);
    std::unique_ptr<TunerChannelEntry[]> bands_[3];
};

inline uint16_t TunerDivider(const TunerChannelEntry &e)
{
    return uint16_t((e.dividerHigh << 8) | e.dividerLow);
}
