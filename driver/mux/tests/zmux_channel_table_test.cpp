/*
 * Checks CTunerChannelTable against values worked out here from the channel plan. The helpers turn
 * a channel number into a carrier frequency and that into the divider expected in the entry, so a
 * wrong table value shows up channel by channel. The other tests cover fine tuning, which alters
 * an entry's divider until it is reset, the country name, and selection by channel, band and
 * flags.
 */
#include "TunerChannelTable.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <string>

namespace {

// Expected carrier of a television channel in kHz, from the channel plan.
uint32_t TerrestrialKhz(int c)
{
    // Channels are 6000 kHz apart within a group but not between groups: 7 lies at 189250 and 8 at
    // 193250, only 4000 higher, so the groups need separate bases.
    if (c <= 3) return 91250 + 6000 * (c - 1);
    if (c <= 7) return 171250 + 6000 * (c - 4);
    if (c <= 12) return 193250 + 6000 * (c - 8);
    return 471250 + 6000 * (c - 13);
}

// Channels 22 and 23 stand alone because the spacing breaks on both sides: 21 is at 157250, 22 at
// 165250, 23 at 223250 and 24 at 231250.
uint32_t CableKhz(int c)
{
    if (c <= 12) return TerrestrialKhz(c);
    if (c <= 21) return 109250 + 6000 * (c - 13);
    if (c == 22) return 165250;
    if (c == 23) return 223250;
    if (c <= 27) return 231250 + 6000 * (c - 24);
    return 253250 + 6000 * (c - 28);
}

void ExpectEntry(const TunerChannelEntry &e, uint32_t khz, double ifKhz, double stepKhz, const std::string &where)
{
    EXPECT_EQ(e.frequency, khz) << where;
    // The divider is carrier plus intermediate frequency, counted in tuner steps. Terrestrial
    // channel 1 gives (91250 + 45750) / 62.5 = 2192 = 0x0890. FM needs the rounding: 78900 kHz
    // gives 120150 / 31.25 = 3844.8, hence 3845 = 0x0F05.
    const long divider = std::lround((khz + ifKhz) / stepKhz);
    EXPECT_EQ(TunerDivider(e), divider) << where;
    EXPECT_EQ(e.address, 0xC2) << where;
    EXPECT_EQ(e.zero[0] | e.zero[1] | e.zero[2], 0) << where;
}

}  // namespace

TEST(TunerChannelTable, EveryChannelFollowsTheChannelPlan)
{
    CTunerChannelTable t;
    int32_t highest = 0;
    const TunerChannelEntry *ter = t.GetBand(0, TunerBandTerrestrial, &highest);
    ASSERT_NE(ter, nullptr);
    EXPECT_EQ(highest, 62);
    // Entry 0 is a placeholder, so channel numbers index the table directly and the loop starts at
    // 1.
    for (int c = 1; c <= 62; ++c) {
        const std::string where = "terrestrial " + std::to_string(c);
        ExpectEntry(ter[c], TerrestrialKhz(c), 45750, 62.5, where);
        EXPECT_STREQ(ter[c].label, std::to_string(c).c_str()) << where;
        EXPECT_EQ(ter[c].control, 0xCE) << where;
        EXPECT_EQ(ter[c].bandByte, c <= 3 ? 0xA0 : c <= 12 ? 0x90 : 0x30) << where;
    }
    const TunerChannelEntry *cab = t.GetBand(0, TunerBandCable, &highest);
    ASSERT_NE(cab, nullptr);
    EXPECT_EQ(highest, 63);
    for (int c = 1; c <= 63; ++c) {
        const std::string where = "cable " + std::to_string(c);
        ExpectEntry(cab[c], CableKhz(c), 45750, 62.5, where);
        std::string l1 = c <= 12 ? std::to_string(c) : "C" + std::to_string(c);
        // Channel 13 is C13 and M1, 22 is C22 and M10, and 23 is C23 and S1.
        std::string l2 = c <= 12 ? l1 : c <= 22 ? "M" + std::to_string(c - 12) : "S" + std::to_string(c - 22);
        EXPECT_EQ(std::string(cab[c].label), l1) << where;
        EXPECT_EQ(std::string(cab[c].label2), l2) << where;
        // The byte follows the frequency, not the number: 0xA0 up to 165250 kHz (channel 22), 0x90
        // from 171250 kHz (channel 4).
        EXPECT_EQ(cab[c].bandByte, c <= 3 || (c >= 13 && c <= 22) ? 0xA0 : 0x90) << where;
    }
    const TunerChannelEntry *fm = t.GetBand(0, TunerBandFm, &highest);
    ASSERT_NE(fm, nullptr);
    EXPECT_EQ(highest, 141);
    for (int i = 1; i <= 141; ++i) {
        const uint32_t khz = 76000 + 100 * (i - 1);
        const std::string where = "fm " + std::to_string(i);
        ExpectEntry(fm[i], khz, 41250, 31.25, where);
        char label[8];
        std::snprintf(label, sizeof label, "%.1f", khz / 1000.0);
        EXPECT_STREQ(fm[i].label, label) << where;
        EXPECT_EQ(fm[i].control, 0x88) << where;
        EXPECT_EQ(fm[i].bandByte, 0xA4) << where;
    }
    // Spot values and the placeholders.
    EXPECT_EQ(ter[1].dividerHigh, 0x08);
    EXPECT_EQ(ter[1].dividerLow, 0x90);
    EXPECT_EQ(TunerDivider(ter[62]), 0x32B0);
    // ChannelIndex takes the frequency in 100 kHz units: 760 is entry 1 and 789 is entry 30.
    EXPECT_EQ(t.ChannelIndex(TunerBandFm, 760), 1);
    EXPECT_EQ(TunerDivider(fm[t.ChannelIndex(TunerBandFm, 789)]), 0x0F05);
    EXPECT_EQ(TunerDivider(fm[1]), 0x0EA8);
    EXPECT_EQ(ter[0].frequency, 0u);
    EXPECT_EQ(ter[0].bandByte, 0x91);
    EXPECT_EQ(fm[0].frequency, 759u);
    EXPECT_STREQ(fm[0].label, "0");
    // An unknown band gives no table and sets the highest channel to -1.
    EXPECT_EQ(t.GetBand(0, 3, &highest), nullptr);
    EXPECT_EQ(highest, -1);
    EXPECT_EQ(t.GetBand(1, TunerBandTerrestrial, &highest), nullptr);
}

TEST(TunerChannelTable, FineTuneCarriesAcrossTheDividerBytesAndReadsBack)
{
    CTunerChannelTable t;
    int32_t highest;
    TunerChannelEntry *ter = t.GetBand(0, TunerBandTerrestrial, &highest);
    t.SetFineTune(TunerBandTerrestrial, 1, 3);
    EXPECT_EQ(ter[1].dividerLow, 0x93);
    EXPECT_EQ(t.FineTune(TunerBandTerrestrial, 1), 3);
    // 0x0890 + 0x80 = 0x0910 and 0x0890 - 0xA0 = 0x07F0: the high byte follows.
    const struct { int32_t tune; uint16_t divider; } cases[] = {{0x80, 0x0910}, {-0xA0, 0x07F0}, {0, 0x0890}};
    for (const auto &c : cases) {
        // Each value counts from the built-in divider, not from the previous setting: -0xA0 after
        // 0x80 must give 0x07F0, where adding up would give 0x0870.
        t.SetFineTune(TunerBandTerrestrial, 1, c.tune);
        EXPECT_EQ(TunerDivider(ter[1]), c.divider) << "fine tune " << c.tune;
        EXPECT_EQ(t.FineTune(TunerBandTerrestrial, 1), c.tune);
    }
    // Out of range entries are ignored; freeing the band restores the built-in values.
    t.SetFineTune(TunerBandTerrestrial, 0, 5);
    t.SetFineTune(TunerBandTerrestrial, 63, 5);
    EXPECT_EQ(TunerDivider(ter[0]), 0);
    t.SetFineTune(TunerBandTerrestrial, 1, 7);
    t.FreeBand(TunerBandTerrestrial);
    // The band is fetched again because FreeBand ends the use of the earlier pointer.
    ter = t.GetBand(0, TunerBandTerrestrial, &highest);
    EXPECT_EQ(TunerDivider(ter[1]), 0x0890);
    EXPECT_EQ(t.FineTune(TunerBandTerrestrial, 1), 0);
    uint32_t n;
    EXPECT_EQ(TunerDivider(BuiltInTunerBand(TunerBandTerrestrial, &n)[1]), 0x0890) << "built-in data untouched";
}

TEST(TunerChannelTable, CountryName)
{
    char buf[8];
    std::memset(buf, 'x', sizeof buf);
    // The size must include the terminator: JAPAN needs 6 bytes. With 5 the call returns 0 and
    // leaves the buffer as it was, which the x fill makes visible.
    EXPECT_EQ(CTunerChannelTable::CountryName(0, buf, 5), 0u);
    EXPECT_EQ(buf[0], 'x');
    EXPECT_EQ(CTunerChannelTable::CountryName(0, buf, 6), 6u);
    EXPECT_STREQ(buf, "JAPAN");
    EXPECT_EQ(CTunerChannelTable::CountryName(1, buf, 8), 0u);
}

TEST(TunerChannelTable, ExportSteps)
{
    CTunerChannelTable t;
    const TunerChannelEntry *e = nullptr;
    int32_t fine = 99;
    // Starts as true so that the false expected below must have been written by Select.
    bool tune = true;
    // Channel 0 of band 1: the placeholder, nothing tuned.
    EXPECT_EQ(t.Select(0, 0, 1, &e, &fine, &tune), 0u);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->frequency, 0u);
    EXPECT_FALSE(tune);
    // Fine tune set through the parameter step, read back by selection; flag 0x20 restores.
    t.SetChannelParam(0, 1, 1, 3);
    EXPECT_EQ(t.Select(0, 1, 1, &e, &fine, &tune), 0u);
    EXPECT_EQ(fine, 3);
    EXPECT_EQ(e->dividerLow, 0x93);
    EXPECT_TRUE(tune);
    // The band shares this argument with the flags: 1 is the band, 0x20 and 0x10 are added to it.
    EXPECT_EQ(t.Select(0, 1, 1 | 0x20 | 0x10, &e, &fine, &tune), 0u);
    EXPECT_EQ(fine, 0);
    EXPECT_EQ(e->dividerLow, 0x90);
    EXPECT_FALSE(tune) << "flag 0x10 looks up without tuning";
    // FM channels count in 100 kHz; out-of-range channels and unknown bands give 2.
    EXPECT_EQ(t.Select(0, 760, 4, &e, &fine, &tune), 0u);
    EXPECT_EQ(e->frequency, 76000u);
    // Each pair lies just outside its band or names an unknown one: terrestrial ends at 62 and
    // cable at 63. FM runs from 760 to 900, that is 141 channels, with 759 as the placeholder's
    // number, so 758 and 901 are the nearest bad values.
    const struct { int32_t channel; uint32_t band; } bad[] = {{63, 1}, {-1, 1}, {64, 2}, {758, 4}, {901, 4}, {1, 3}};
    for (const auto &b : bad)
        EXPECT_EQ(t.Select(0, b.channel, b.band, &e, &fine, &tune), 2u) << b.channel << " band " << b.band;
    EXPECT_EQ(t.Select(1, 1, 1, &e, &fine, &tune), 2u) << "no other country";
    EXPECT_EQ(t.ChannelCount(0, 1), 62);
    EXPECT_EQ(t.ChannelCount(0, 2), 63);
    EXPECT_EQ(t.ChannelCount(0, 4), 141);
    EXPECT_EQ(t.ChannelCount(0, 3), -1);
    t.SetChannelParam(0, 1, 0, 5);  // the placeholder is never tuned
    // Band 3 does not exist, so this call must have no effect on the terrestrial entries.
    t.SetChannelParam(0, 3, 1, 5);
    EXPECT_EQ(t.Select(0, 0, 1, &e, &fine, &tune), 0u);
    EXPECT_EQ(fine, 0);
}
