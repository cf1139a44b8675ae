// The channel-table converter: the card software's binary channel table (CHANNEL.DAT) to the
// viewer's text channel table (Channel.ini).
#pragma once
#include <windows.h>
#include <cstdint>
#include <string>
#include <vector>

const int kMaxBandRecords = 128;
const uint32_t kChannelRecordSize = 176;
const uint32_t kMaxBandText = 128;

struct ChannelEntry {
    int32_t lock = 0, freq = 0;
    std::string name;
};

// One band of the binary table ("TV  " or "CATV").
class ChannelTable {
public:
    explicit ChannelTable(const char *tag) : tag(tag) {}

    // Outcome of reading a part of the file: read, the band left empty as the format allows
    // (reading went on or stopped where the format says), or the file is unusable (cut short,
    // or a text or record count beyond the table's room).
    enum Result { Ok, Empty, Bad };
    // The band title: a length, then 128 bytes when it is 1 to 128.
    Result ReadName(HANDLE file);
    // Tag, three texts, the preset bytes and the records.
    Result Read(HANDLE file);

    std::string tag, title, group, prefecture, receive;
    unsigned char presets[12] = {};
    std::vector<ChannelEntry> records;
};

// Converts binary into ini (created or extended). False, nothing written, when the binary file
// cannot be read, has another header or is unusable.
bool ConvertChannelTable(const char *binaryPath, const char *iniPath);
// The program: 0 when it converted, -1 when it did nothing.
int KestrowMain();
