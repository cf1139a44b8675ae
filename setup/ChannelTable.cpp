/*
 * Converts a binary channel table with two bands, TV and CATV, into an ini file with one section
 * per channel. KestrowMain finds both folders in the registry and starts the conversion, which
 * reads the bands in file order through one handle, so each read depends on the one before having
 * consumed exactly its bytes. A band ends as Ok, Empty or Bad, and only Bad discards the whole
 * file. The ini file is written after all reading has succeeded, so a damaged table leaves no
 * partial output.
 */
#include "ChannelTable.h"
#include "PathHelpers.h"
#include "RegistryKey.h"
#include <cstring>

namespace {
// ReadFile also succeeds with fewer bytes at the end of a file, so the count is compared too; a
// truncated table thus counts as failure.
bool ReadExact(HANDLE file, void *data, DWORD size)
{
    DWORD got = 0;
    return ReadFile(file, data, size, &got, nullptr) && got == size;
}

bool ReadU32(HANDLE file, uint32_t *value)
{
    return ReadExact(file, value, sizeof *value);
}

int32_t I32At(const unsigned char *record, size_t offset)
{
    int32_t v;
    std::memcpy(&v, record + offset, sizeof v);
    return v;
}

// A text of the given length: the bytes up to the first NUL.
bool ReadText(HANDLE file, uint32_t length, std::string *out)
{
    // The extra zero byte ends the text even if the file holds none. The caller limits the length
    // before this allocation.
    std::vector<char> bytes(length + 1, '\0');
    if (length && !ReadExact(file, bytes.data(), length)) return false;
    *out = bytes.data();
    return true;
}
}  // namespace

// The name field has a fixed width: kMaxBandText bytes are read whatever the length says. For an
// unusable length only the four length bytes have been consumed.
ChannelTable::Result ChannelTable::ReadName(HANDLE file)
{
    uint32_t length = 0;
    if (!ReadU32(file, &length)) return Bad;
    if (length == 0 || length > kMaxBandText) return Empty;
    char bytes[kMaxBandText + 1] = {};
    if (!ReadExact(file, bytes, kMaxBandText)) return Bad;
    title = bytes;
    return Ok;
}

// Bad means that the data ran out or a limit was exceeded; Empty means that the layout is not the
// expected one, and reading stops at that point without skipping the rest. Texts read before an
// Empty result stay set.
ChannelTable::Result ChannelTable::Read(HANDLE file)
{
    char found[4];
    if (!ReadExact(file, found, sizeof found)) return Bad;
    if (std::memcmp(found, tag.data(), sizeof found) != 0) return Empty;
    std::string *texts[] = {&group, &prefecture, &receive};
    for (std::string *text : texts) {
        uint32_t length = 0;
        if (!ReadU32(file, &length)) return Bad;
        if (length > kMaxBandText) return Bad;
        if (!ReadText(file, length, text)) return Bad;
    }
    uint32_t presetCount = 0, recordSize = 0, count = 0;
    if (!ReadU32(file, &presetCount)) return Bad;
    if (presetCount != sizeof presets) return Empty;
    if (!ReadExact(file, presets, sizeof presets)) return Bad;
    if (!ReadU32(file, &recordSize) || !ReadU32(file, &count)) return Bad;
    if (recordSize != kChannelRecordSize || count == 0) return Empty;
    if (count > static_cast<uint32_t>(kMaxBandRecords)) return Bad;
    for (uint32_t i = 0; i < count; ++i) {
        unsigned char record[kChannelRecordSize];
        if (!ReadExact(file, record, sizeof record)) return Bad;
        uint32_t size;
        std::memcpy(&size, record, sizeof size);
        // Each record repeats its own size in the first four bytes. A mismatch means that the
        // records are out of step, so those already collected are dropped as well.
        if (size != kChannelRecordSize) {
            records.clear();
            return Empty;
        }
        // Ends the text fields inside the record. The name starts at offset 44, so the zero at 171
        // limits it to 127 characters and keeps the conversion from running past the array.
        record[23] = record[31] = record[171] = 0;
        ChannelEntry entry;
        entry.lock = I32At(record, 12);
        entry.freq = I32At(record, 36);
        entry.name = reinterpret_cast<const char *>(record + 44);
        records.push_back(entry);
    }
    return Ok;
}

namespace {
void WriteChannel(const char *section, int preset, const ChannelEntry &e, const char *ini)
{
    // A negative preset means that no button selects this channel, and the key is then not
    // written.
    if (preset >= 0) WriteProfileInt(section, "Preset", preset, ini);
    WritePrivateProfileStringA(section, "Name", e.name.c_str(), ini);
    WriteProfileInt(section, "Lock", e.lock, ini);
    WriteProfileInt(section, "Freq", e.freq, ini);
}

// The button value of preset button j (0 to 9): j + 1, the tenth button 0.
int ButtonValue(int j)
{
    return j == 9 ? 0 : j + 1;
}
}  // namespace

bool ConvertChannelTable(const char *binaryPath, const char *iniPath)
{
    HANDLE file = CreateFileA(binaryPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    char header[33] = {}, ignored[32];
    bool usable = ReadExact(file, header, 32) && ReadExact(file, ignored, sizeof ignored) &&
                  std::strcmp(header, "CHANNEL TABLE  Version 1.00") == 0;
    ChannelTable tv("TV  "), catv("CATV");
    // Each band is read whole before the next; a band the format leaves empty ends the reading
    // of the file at that point only for that band's own part.
    for (ChannelTable *band : {&tv, &catv}) {
        if (!usable) break;
        if (band->ReadName(file) == ChannelTable::Bad || band->Read(file) == ChannelTable::Bad)
            usable = false;
    }
    CloseHandle(file);
    if (!usable) return false;

    WritePrivateProfileStringA("AREA", "Group", tv.group.c_str(), iniPath);
    WritePrivateProfileStringA("AREA", "Prefecture", tv.prefecture.c_str(), iniPath);
    WritePrivateProfileStringA("AREA", "Receive", tv.receive.c_str(), iniPath);
    // Channels are numbered from 1, in the section names as in the presets. If presets[9] is 5,
    // section "5" gets Preset 0; when several buttons name one channel, the last one wins.
    for (size_t i = 1; i <= tv.records.size(); ++i) {
        int preset = -1;
        for (int j = 0; j < 10; ++j)
            if (tv.presets[j] == i) preset = ButtonValue(j);
        WriteChannel(std::to_string(i).c_str(), preset, tv.records[i - 1], iniPath);
    }
    // Cable channels below 13 are left out, and sections are named "C13" and up. A button goes to
    // a cable channel only if the TV band leaves that button at 0.
    for (size_t n = 13; n <= catv.records.size(); ++n) {
        int preset = -1;
        for (int j = 0; j < 10; ++j)
            if (catv.presets[j] == n && tv.presets[j] == 0) preset = ButtonValue(j);
        WriteChannel(("C" + std::to_string(n)).c_str(), preset, catv.records[n - 1], iniPath);
    }
    // A call with all names null flushes the cached ini data to disk.
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, iniPath);
    return true;
}

namespace {
std::string FolderOf(const char *key)
{
    CRegistryKey k(HKEY_LOCAL_MACHINE, key, KEY_READ, false);
    char path[260];
    if (k.GetString("", "Path", path, sizeof path, nullptr) == 0) return std::string();
    return path;
}
}  // namespace

// Returns 0 after a conversion and -1 otherwise. An existing Channel.ini ends the run before
// anything is written, so a user's channel list is not replaced.
int KestrowMain()
{
    std::string card = FolderOf("Software\\Quorvex\\KOV7200");
    if (card.empty()) return -1;
    std::string binary = card + "\\CHANNEL.DAT";
    if (!FileExists(binary.c_str())) return -1;
    std::string viewer = FolderOf("Software\\Quorvex\\Halyard");
    if (viewer.empty()) return -1;
    std::string ini = viewer + "\\Channel.ini";
    if (FileExists(ini.c_str())) return -1;
    return ConvertChannelTable(binary.c_str(), ini.c_str()) ? 0 : -1;
}
