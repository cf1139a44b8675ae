/*
 * Keeps the TV and CATV channel tables in memory, moves them to and from one binary file and
 * answers queries on their records. Loading checks a fixed header, fills the TV table and then the
 * CATV table, and lays the viewer's settings over the result; saving writes the bands in that same
 * order. Loads, saves and queries share two static tables, so a load replaces what later queries
 * see. Preset slots refer to records by 1-based position, while other lookups go by the channel
 * number stored in the record.
 */
#include "channeltable.h"
#include "inifile.h"
#include "libstate.h"
#include <cstring>

namespace brakel {

static const char kHeader[] = "CHANNEL TABLE  Version 1.00";

// The tag is four bytes, padded with blanks, and goes to the file without a NUL. The fifth byte
// lets Tag() serve as a C string.
CChannelTable::CChannelTable(const char tag[4], bool cable) : cable_(cable)
{
    memcpy(tag_, tag, 4);
    tag_[4] = 0;
}

void CChannelTable::Clear()
{
    records.clear();
    memset(presets, 0, sizeof presets);
    current = ChannelRecord{};
}

CChannelTable &TvTable()
{
    static CChannelTable t("TV  ", false);
    return t;
}
CChannelTable &CatvTable()
{
    static CChannelTable t("CATV", true);
    return t;
}
// Band codes other than 0 and 1 have no table and give null, so callers must test the result.
CChannelTable *TableOfBand(int band)
{
    return band == 0 ? &TvTable() : band == 1 ? &CatvTable() : nullptr;
}

std::string ChannelFilePath()
{
    return LibraryFolder() + "CHANNEL.DAT";
}

// Changes records already loaded and adds none, so it must run after the binary file is read. A
// missing file changes nothing. Area texts fall back to their present values, whereas a missing
// Name empties the record's name.
void CChannelTable::LoadIni(const std::string &ini)
{
    if (!FileExistsA(ini)) return;
    const char *f = ini.c_str();
    group = IniGetString(f, "AREA", "Group", group.c_str(), 127);
    prefecture = IniGetString(f, "AREA", "Prefecture", prefecture.c_str(), 127);
    receive = IniGetString(f, "AREA", "Receive", receive.c_str(), 127);
    for (size_t i = 0; i < records.size(); ++i) {
        ChannelRecord &r = records[i];
        char section[16];
        // Sections go by position from 1: the third record reads section 3 for TV and C3 for CATV.
        wsprintfA(section, cable_ ? "C%d" : "%d", (int)i + 1);
        std::string n = IniGetString(f, section, "Name", "", 127);
        memset(r.name, 0, sizeof r.name);
        memcpy(r.name, n.c_str(), n.size());
        int preset = IniGetInt(f, section, "Preset", -1);
        if (preset >= 0 && preset <= 12) {
            // Preset 0 stands for slot 10, so Preset=0 on record 25 puts 25 in presets[9]. The
            // default of -1 falls outside the range and leaves the slots alone. If two records
            // name one slot, the later one takes it.
            int slot = preset == 0 ? 10 : preset;
            r.preset = slot;
            presets[slot - 1] = (uint8_t)(i + 1);
        }
        r.channel = (int32_t)i + 1;
        r.band = cable_ ? 1 : 0;
        r.enabled = IniGetInt(f, section, "Lock", i < 12 ? 1 : 0);
        r.fineTune = IniGetInt(f, section, "Freq", 0);
    }
}

// Kind 3 gives the number of slots, filled or not; kind 2 counts the filled ones, or 0 when there
// are no records to name. An unknown kind gives -1, distinct from an empty table's 0.
int CChannelTable::Count(int kind) const
{
    switch (kind) {
    case 0: return (int)records.size();
    case 1: {
        int n = 0;
        for (auto &r : records) n += r.enabled ? 1 : 0;
        return n;
    }
    case 2: {
        if (records.empty()) return 0;
        int n = 0;
        for (uint8_t p : presets) n += p ? 1 : 0;
        return n;
    }
    case 3: return 12;
    }
    return -1;
}

int CChannelTable::FindByChannel(int channel) const
{
    for (size_t i = 0; i < records.size(); ++i)
        if (records[i].channel == channel) return (int)i;
    return -1;
}

// A slot points at a 1-based record position; slots naming no record count as empty.
bool CChannelTable::PresetRecord(int slot, ChannelRecord *out) const
{
    if (slot < 1 || slot > 12) return false;
    int pos = presets[slot - 1];
    if (pos < 1 || pos > (int)records.size()) return false;
    *out = records[pos - 1];
    out->preset = slot;
    return true;
}

// Returns -1 for an unknown kind, 0 when nothing matches and 1 with the record in io. Steps 1 and
// 2 go to the first and last entry, 3 and 4 move on from the one in io, and 0 gives the current
// record. On 0 or -1 io is left unchanged.
int CChannelTable::Get(int kind, int step, ChannelRecord *io) const
{
    if (kind < 0 || kind > 2) return -1;
    if (step == 0) {
        if (current.channel == 0) return 0;
        *io = current;
        return 1;
    }
    if (records.empty()) return 0;
    int n = (int)records.size();
    if (kind == 0) {
        int idx;
        if (step == 1)
            idx = 0;
        else if (step == 2)
            idx = n - 1;
        else if (step == 3)
            idx = io->channel >= n - 1 ? n - 1 : io->channel + 1;
        else if (step == 4)
            idx = io->channel <= 1 ? 1 : io->channel - 1;
        else
            return 0;
        if (idx < 0 || idx >= n) return 0;
        *io = records[idx];
        return 1;
    }
    if (kind == 1) {
        int from, dir;
        if (step == 1)
            from = 0, dir = 1;
        else if (step == 2)
            from = n - 1, dir = -1;
        else if (step == 3 || step == 4) {
            int at = FindByChannel(io->channel);
            if (at < 0) return 0;
            dir = step == 3 ? 1 : -1;
            from = at + dir;
        } else {
            return 0;
        }
        // Disabled records are stepped over: with channels 1 and 4 of four enabled, step 3 from
        // channel 1 gives channel 4. Running off either end gives 0, with no wrap-around.
        for (int i = from; i >= 0 && i < n; i += dir)
            if (records[i].enabled) {
                *io = records[i];
                return 1;
            }
        return 0;
    }
    int from, dir;
    if (step == 1)
        from = 1, dir = 1;
    else if (step == 2)
        from = 12, dir = -1;
    else if (step == 3)
        from = io->preset + 1, dir = 1;
    else if (step == 4)
        from = io->preset - 1, dir = -1;
    else
        return 0;
    ChannelRecord r;
    // With slots 2 and 7 filled, step 3 from preset 2 gives 7, and from preset 7 gives 0.
    for (int s = from; s >= 1 && s <= 12; s += dir)
        if (PresetRecord(s, &r)) {
            *io = r;
            return 1;
        }
    return 0;
}

bool CChannelTable::FindRecord(int channel, ChannelRecord *out) const
{
    int i = FindByChannel(channel);
    if (i < 0) return false;
    *out = records[i];
    return true;
}

int CChannelTable::GetAt(int kind, int position, ChannelRecord *out) const
{
    if (kind < 0 || kind > 2) return -1;
    if (records.empty()) return 0;
    if (kind == 0) {
        if (position < 1 || position > (int)records.size()) return 0;
        *out = records[position - 1];
        return 1;
    }
    if (kind == 1) {
        // The position counts enabled records alone: with the second of three disabled, position 2
        // is the third record.
        int seen = 0;
        for (auto &r : records)
            if (r.enabled && ++seen == position) {
                *out = r;
                return 1;
            }
        return 0;
    }
    return PresetRecord(position, out) ? 1 : 0;
}

namespace {

class FileReader {
public:
    explicit FileReader(HANDLE h) : h_(h) {}
    // A short read sets io_error too, so a truncated file fails as a whole and not just as one
    // band.
    bool Read(void *p, DWORD n)
    {
        DWORD got = 0;
        if (!ReadFile(h_, p, n, &got, nullptr) || got != n) {
            io_error = true;
            return false;
        }
        return true;
    }
    bool U32(uint32_t *v) { return Read(v, 4); }
    bool io_error = false;

private:
    HANDLE h_;
};

// Reads one band block; false fails the band (io_error tells an I/O failure apart).
bool ReadBand(FileReader &in, CChannelTable &t)
{
    char tag[4];
    if (!in.Read(tag, 4) || memcmp(tag, t.Tag(), 4) != 0) return false;
    std::string *areas[3] = {&t.group, &t.prefecture, &t.receive};
    for (std::string *area : areas) {
        uint32_t len;
        if (!in.U32(&len)) return false;
        // A zero length has no bytes behind it and leaves the area text the table already had,
        // since Clear() does not touch it.
        if (len == 0) continue;
        if (len > 128) return false;
        char buf[129] = {0};
        if (!in.Read(buf, len)) return false;
        buf[len < 128 ? len : 127] =
            0;  // a text without its NUL is cut to the 127 the writer keeps
        *area = buf;
    }
    uint32_t n;
    if (!in.U32(&n) || n != 12) return false;
    if (!in.Read(t.presets, 12)) return false;
    uint32_t recSize, count;
    // Records are read straight into the packed struct, so the file's record size must equal its
    // 176 bytes.
    if (!in.U32(&recSize) || recSize != sizeof(ChannelRecord) || !in.U32(&count)) return false;
    if (count > 1000) return false;  // far more channels than any band has
    // A record with a wrong size field fails the band, but the rest is still read so the next
    // band starts at its own offset.
    bool recordsOk = true;
    for (uint32_t i = 0; i < count; ++i) {
        ChannelRecord r;
        if (!in.Read(&r, sizeof r)) return false;
        if (r.size != sizeof r) recordsOk = false;
        // Forced terminators let these arrays be used as C strings even when the file fills them
        // completely.
        r.label[7] = r.label2[7] = r.name[127] = 0;
        t.records.push_back(r);
    }
    if (!recordsOk) return false;
    // Preset slots may only name records of this band.
    for (uint8_t &p : t.presets)
        if (p > t.records.size()) p = 0;
    return true;
}

}  // namespace

static bool FailFile(const std::string &path)
{
    TvTable().Clear();
    CatvTable().Clear();
    DeleteFileA(path.c_str());
    return false;
}

bool LoadChannelFile(const std::string &path)
{
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        // Missing, or held by a writer: empty tables, but never delete a table another process is
        // storing.
        TvTable().Clear();
        CatvTable().Clear();
        return false;
    }
    FileReader in(h);
    char header[33] = {0};
    char skip[32];
    // The text sits zero-padded in the first half of a 64-byte block, and the 33rd byte of header
    // ends it for strcmp. The second half is read just to move the file position on.
    bool ok = in.Read(header, 32) && strcmp(header, kHeader) == 0 && in.Read(skip, 32);
    CChannelTable *bands[2] = {&TvTable(), &CatvTable()};
    for (int b = 0; ok && b < 2; ++b) {
        CChannelTable &t = *bands[b];
        uint32_t len;
        if (!in.U32(&len)) break;
        if (len >= 1 && len <= 128) {
            char name[129] = {0};
            if (!in.Read(name, len)) break;
            name[127] = 0;  // the writer keeps names of at most 127 characters
            t.name = name;
        }
        t.Clear();
        // Bad content empties this band and the loop goes on to the next; a read error ends the
        // loop and fails the file.
        if (!ReadBand(in, t)) {
            t.Clear();
            if (in.io_error) break;
        }
    }
    // Closed before FailFile, because this handle does not share delete access and would make
    // DeleteFileA fail.
    CloseHandle(h);
    if (!ok || in.io_error) return FailFile(path);
    ApplyViewerChannelIni();
    return true;
}

void ApplyViewerChannelIni()
{
    std::string folder;
    if (!ViewerOwnsScheduling() || !ViewerInstalled(&folder) || folder.empty()) return;
    std::string ini = AddBackslash(folder) + "Channel.ini";
    TvTable().LoadIni(ini);
    CatvTable().LoadIni(ini);
}

namespace {
class FileWriter {
public:
    explicit FileWriter(HANDLE h) : h_(h) {}
    // After the first failure later writes do nothing, so SaveChannelFile can test ok once at the
    // end.
    void Write(const void *p, DWORD n)
    {
        DWORD put = 0;
        if (ok && (!WriteFile(h_, p, n, &put, nullptr) || put != n)) ok = false;
    }
    void U32(uint32_t v) { Write(&v, 4); }
    // The stored length includes the NUL: five characters give a length of 6 and six bytes. An
    // empty text is a bare 0.
    void Text(const std::string &s)
    {
        if (s.empty()) {
            U32(0);
            return;
        }
        U32((uint32_t)s.size() + 1);
        Write(s.c_str(), (DWORD)s.size() + 1);
    }
    bool ok = true;

private:
    HANDLE h_;
};
}  // namespace

bool SaveChannelFile(const std::string &path)
{
    // Nothing is shared, so a load in another process cannot open the file and does not read half
    // a table.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    FileWriter out(h);
    char block[64] = {0};
    memcpy(block, kHeader, sizeof kHeader);
    out.Write(block, 64);
    for (CChannelTable *t : {&TvTable(), &CatvTable()}) {
        char name[128] = {0};
        // The field is a fixed 128 bytes; a name that does not fit with its NUL is written as
        // zeros.
        if (t->name.size() < 128) memcpy(name, t->name.c_str(), t->name.size());
        out.U32(128);
        out.Write(name, 128);
        out.Write(t->Tag(), 4);
        // Area texts longer than the reader's 128-byte limit are cut so the file reads back.
        for (const std::string *area : {&t->group, &t->prefecture, &t->receive})
            out.Text(area->substr(0, 127));
        out.U32(12);
        out.Write(t->presets, 12);
        out.U32(sizeof(ChannelRecord));
        out.U32((uint32_t)t->records.size());
        for (const ChannelRecord &r : t->records) out.Write(&r, sizeof r);
    }
    CloseHandle(h);
    if (!out.ok) DeleteFileA(path.c_str());
    return out.ok;
}

}  // namespace brakel
