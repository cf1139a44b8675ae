/*
 * Builds the television and FM channel tables for one country and keeps an editable copy of each
 * band per object. The built-in tables are computed once, on first use, and stay constant; GetBand
 * copies a band from them the first time it is asked for. Fine tuning changes only the divider
 * bytes in the copy, so a fine-tune value is not stored but worked out as the copy's divider minus
 * the built-in one. A channel number becomes an entry index by subtracting the frequency field of
 * entry 0, which is a placeholder and not a real channel. Freeing a band discards its tuning and
 * invalidates entry pointers handed out earlier.
 */
#include "TunerChannelTable.h"
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Indexed by slot, in step with kBandIds and bands_. The lengths must equal the BuiltIn arrays and
// the counts from BuiltInTunerBand, because GetBand sizes the copy from one and reports the
// highest index from the other.
const uint32_t kEntries[3] = {63, 64, 142};
const uint32_t kBandIds[3] = {TunerBandTerrestrial, TunerBandCable, TunerBandFm};

// Copies a label, cut to its field and terminated.
template <size_t N>
void CopyLabel(char (&to)[N], const char *from)
{
    // At most N - 1 characters are taken, which leaves room for the zero written below.
    const size_t n = strnlen(from, N - 1);
    std::memcpy(to, from, n);
    to[n] = '\0';
}

void SetLabels(TunerChannelEntry &e, const char *a, const char *b)
{
    CopyLabel(e.label, a);
    CopyLabel(e.label2, b);
}

void SetDivider(TunerChannelEntry &e, uint32_t divider)
{
    e.dividerHigh = uint8_t(divider >> 8);
    e.dividerLow = uint8_t(divider);
}

// Television: divider = (f + 45750 kHz IF) / 62.5 kHz.
void Television(TunerChannelEntry &e, uint32_t khz, uint8_t bandByte)
{
    e.frequency = khz;
    e.address = 0xC2;
    // Doubling first keeps the 62.5 kHz step in integers: channel 1 gives (91250 + 45750) * 2 /
    // 125 = 2192, stored as 0x08 and 0x90.
    SetDivider(e, (khz + 45750) * 2 / 125);
    e.control = 0xCE;
    e.bandByte = bandByte;
}

// Terrestrial channels 1 to 12 (shared by the cable band).
void VhfChannel(TunerChannelEntry &e, int c)
{
    char n[12];  // any int; labels keep their first 7 characters
    std::snprintf(n, sizeof n, "%d", c);
    SetLabels(e, n, n);
    if (c <= 3)
        Television(e, 91250 + 6000 * (c - 1), 0xA0);
    else if (c <= 7)
        Television(e, 171250 + 6000 * (c - 4), 0x90);
    else
        Television(e, 193250 + 6000 * (c - 8), 0x90);
}

void Placeholder(TunerChannelEntry &e, uint32_t base, uint8_t bandByte)
{
    SetLabels(e, "0", "0");
    e.frequency = base;
    e.bandByte = bandByte;
}

struct BuiltIn {
    TunerChannelEntry terrestrial[63], cable[64], fm[142];
    BuiltIn()
    {
        // Clears what the code below leaves unset: the placeholders' address, divider and control
        // bytes, and the tail of each label field.
        std::memset(this, 0, sizeof *this);
        Placeholder(terrestrial[0], 0, 0x91);
        for (int c = 1; c <= 62; ++c) {
            if (c <= 12) {
                VhfChannel(terrestrial[c], c);
            } else {
                char n[8];
                std::snprintf(n, sizeof n, "%d", c);
                SetLabels(terrestrial[c], n, n);
                Television(terrestrial[c], 471250 + 6000 * (c - 13), 0x30);
            }
        }
        Placeholder(cable[0], 0, 0x91);
        for (int c = 1; c <= 63; ++c) {
            TunerChannelEntry &e = cable[c];
            if (c <= 12) {
                VhfChannel(e, c);
                continue;
            }
            char a[8], b[8];
            std::snprintf(a, sizeof a, "C%d", c);
            if (c <= 22) {
                std::snprintf(b, sizeof b, "M%d", c - 12);
                // C13 to C21 run from 109250 to 157250 kHz in 6 MHz steps; C22 lies 8 MHz above
                // C21, so it is given by itself.
                Television(e, c == 22 ? 165250 : 109250 + 6000 * (c - 13), 0xA0);
            } else {
                std::snprintf(b, sizeof b, "S%d", c - 22);
                // The 6 MHz raster restarts twice: C23 is 223250, C24 to C27 run from 231250 to
                // 249250, and C28 starts again at 253250.
                Television(e, c == 23 ? 223250 : c <= 27 ? 231250 + 6000 * (c - 24) : 253250 + 6000 * (c - 28),
                           0x90);
            }
            SetLabels(e, a, b);
        }
        // Base 759 makes channel 760 entry 1 (76.0 MHz) and channel 900 entry 141 (90.0 MHz).
        Placeholder(fm[0], 759, 0xA4);
        for (int i = 1; i <= 141; ++i) {
            TunerChannelEntry &e = fm[i];
            const uint32_t khz = 76000 + 100 * (i - 1);
            char n[8];
            std::snprintf(n, sizeof n, "%u.%u", khz / 1000, khz % 1000 / 100);
            SetLabels(e, n, n);
            e.frequency = khz;
            // Adding 62, half of 125 rounded down, rounds to nearest: 76.1 MHz gives 469462 / 125
            // = 3755.
            e.address = 0xC2;
            // (f + 41250 kHz IF) / 31.25 kHz, to the nearest step.
            SetDivider(e, ((khz + 41250) * 4 + 62) / 125);
            e.control = 0x88;
            e.bandByte = 0xA4;
        }
    }
};

const BuiltIn &Tables()
{
    static const BuiltIn tables;
    return tables;
}

}  // namespace

const TunerChannelEntry *BuiltInTunerBand(uint32_t band, uint32_t *entries)
{
    const BuiltIn &t = Tables();
    switch (band) {
    case TunerBandTerrestrial: *entries = 63; return t.terrestrial;
    case TunerBandCable: *entries = 64; return t.cable;
    case TunerBandFm: *entries = 142; return t.fm;
    default: *entries = 0; return nullptr;
    }
}

CTunerChannelTable::CTunerChannelTable() = default;
CTunerChannelTable::~CTunerChannelTable() = default;

int CTunerChannelTable::Slot(uint32_t band)
{
    for (int i = 0; i < 3; ++i)
        if (kBandIds[i] == band)
            return i;
    return -1;
}

// The highest index is set before the country is checked, so a known band reports it for any
// country even though the result is null.
TunerChannelEntry *CTunerChannelTable::GetBand(uint32_t country, uint32_t band, int32_t *highest)
{
    const int slot = Slot(band);
    *highest = slot < 0 ? -1 : int32_t(kEntries[slot]) - 1;
    if (country != 0 || slot < 0)
        return nullptr;
    if (!bands_[slot]) {
        uint32_t n;
        const TunerChannelEntry *src = BuiltInTunerBand(band, &n);
        // A failed allocation leaves the slot empty, so a later call tries again.
        bands_[slot].reset(new (std::nothrow) TunerChannelEntry[n]);
        if (!bands_[slot]) {
            *highest = -1;
            return nullptr;
        }
        std::memcpy(bands_[slot].get(), src, n * sizeof *src);
    }
    return bands_[slot].get();
}

void CTunerChannelTable::FreeBand(uint32_t band)
{
    const int slot = Slot(band);
    if (slot >= 0)
        bands_[slot].reset();
}

int32_t CTunerChannelTable::ChannelIndex(uint32_t band, int32_t channel)
{
    int32_t highest;
    const TunerChannelEntry *t = GetBand(0, band, &highest);
    return t ? channel - int32_t(t[0].frequency) : -1;
}

int32_t CTunerChannelTable::FineTune(uint32_t band, int32_t i)
{
    int32_t highest;
    uint32_t n;
    const TunerChannelEntry *t = GetBand(0, band, &highest);
    const TunerChannelEntry *b = BuiltInTunerBand(band, &n);
    // Testing t also covers b, since both are null for an unknown band.
    if (!t || i < 0 || i > highest)
        return 0;
    return int32_t(TunerDivider(t[i])) - int32_t(TunerDivider(b[i]));
}

void CTunerChannelTable::SetFineTune(uint32_t band, int32_t i, int32_t t)
{
    int32_t highest;
    uint32_t n;
    TunerChannelEntry *table = GetBand(0, band, &highest);
    const TunerChannelEntry *b = BuiltInTunerBand(band, &n);
    if (!table || i < 1 || i > highest)
        return;
    // Counts from the built-in divider, not the current one, so repeated calls replace the offset
    // and t = 0 restores the channel. For channel 1, t = 120 turns 0x0890 into 0x0908.
    SetDivider(table[i], uint16_t(TunerDivider(b[i]) + t));
}

uint32_t CTunerChannelTable::Select(uint32_t country, int32_t channel, uint32_t bandAndFlags,
                                    const TunerChannelEntry **entry, int32_t *fineTune, bool *tune)
{
    const uint32_t band = bandAndFlags & 7;
    *entry = nullptr;
    *fineTune = 0;
    *tune = false;
    // Must come before GetBand, which then makes a fresh copy with no fine tuning.
    if (bandAndFlags & 0x20)
        FreeBand(band);
    int32_t highest;
    const TunerChannelEntry *t = GetBand(country, band, &highest);
    if (!t)
        return 2;
    const int32_t i = channel - int32_t(t[0].frequency);
    if (i < 0 || i > highest)
        return 2;
    *entry = &t[i];
    *fineTune = FineTune(band, i);
    *tune = !(bandAndFlags & 0x10) && i != 0;
    return 0;
}

int32_t CTunerChannelTable::ChannelCount(uint32_t country, uint32_t band)
{
    int32_t highest;
    GetBand(country, band, &highest);
    return highest;
}

void CTunerChannelTable::SetChannelParam(uint32_t country, uint32_t bandAndFlags, int32_t channel, int32_t fineTune)
{
    const uint32_t band = bandAndFlags & 7;
    int32_t highest;
    const TunerChannelEntry *t = GetBand(country, band, &highest);
    // SetFineTune does the range check, so the placeholder and channels outside the band change
    // nothing.
    if (t)
        SetFineTune(band, channel - int32_t(t[0].frequency), fineTune);
}

uint32_t CTunerChannelTable::CountryName(uint32_t country, char *buffer, uint32_t size)
{
    if (country != 0 || size < 6)
        return 0;
    std::memcpy(buffer, "JAPAN", 6);
    return 6;
}
