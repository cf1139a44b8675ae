// The TV and CATV channel tables and their binary file CHANNEL.DAT.
#pragma once
#include <windows.h>
#include <cstdint>
#include <string>
#include <vector>

namespace brakel {

#pragma pack(push, 1)
struct ChannelRecord {      // exported record, 176 bytes, little-endian
    uint32_t size;          // 176
    int32_t channel;        // 1-based position in its band
    uint8_t descriptor[4];  // part of the tuner's channel descriptor, carried unchanged
    int32_t enabled;        // "Lock"
    char label[8];          // NUL at 23
    char label2[8];         // NUL at 31
    uint32_t frequencyKHz;
    int32_t fineTune;  // "Freq", 0 = none
    int32_t preset;    // slot 1..12, 0 = none
    char name[128];    // NUL at 171
    int32_t band;      // 0 TV, 1 CATV, 2 a third band
};
#pragma pack(pop)
static_assert(sizeof(ChannelRecord) == 176, "ChannelRecord is 176 bytes");

class CChannelTable {
public:
    CChannelTable(const char tag[4], bool cable);
    const char *Tag() const { return tag_; }
    bool IsCable() const { return cable_; }
    void Clear();  // records, presets and current record; the name and area texts stay

    std::string name, group, prefecture, receive;
    std::vector<ChannelRecord> records;
    uint8_t presets[12] = {0};  // slot 1..12 -> 1-based record position, 0 = empty
    ChannelRecord current{};

    // Applies the viewer's Channel.ini (names, presets, Lock, Freq) to the records.
    void LoadIni(const std::string &iniPath);

    // Exported queries: kind 0 all, 1 enabled, 2 preset slots.
    int Count(int kind) const;
    int Get(int kind, int step, ChannelRecord *io) const;
    int GetAt(int kind, int position, ChannelRecord *out) const;
    // The record whose channel number is channel (numbers need not follow the positions).
    bool FindRecord(int channel, ChannelRecord *out) const;

private:
    char tag_[5];
    bool cable_;
    int FindByChannel(int channel) const;
    bool PresetRecord(int slot, ChannelRecord *out) const;
};

CChannelTable &TvTable();
CChannelTable &CatvTable();
CChannelTable *TableOfBand(int band);

// CHANNEL.DAT in the given path. Returns true on success; see the failure rules in the .cpp.
bool LoadChannelFile(const std::string &path);
bool SaveChannelFile(const std::string &path);
std::string ChannelFilePath();  // beside the library
// Applies Channel.ini from the viewer's folder when the viewer owns scheduled recording.
void ApplyViewerChannelIni();

}  // namespace brakel
