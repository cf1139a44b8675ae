/*
 * Opens a set of VOB files as one run of sectors and takes single sectors apart. A sector filled
 * by VobSet::Read can be handed to SplitPack, whose packets point into that sector buffer instead
 * of copying it, so the buffer must stay unchanged while they are in use. The packet of private
 * stream 2 with substream 0 then feeds VobuTimes and PciButtons, which check stream, substream and
 * size before they read fixed offsets.
 */
#include "VobStream.h"

namespace {

// The bytes 21 00 05 BF 21 give 2 << 15 | 191 << 7 | 16 = 90000, one second.
int64_t Pts(const uint8_t *p)
{
    // 33 bits in five bytes with marker bits (ISO/IEC 13818-1, PES header).
    return int64_t(p[0] >> 1 & 7) << 30 | int64_t(p[1]) << 22 | int64_t(p[2] >> 1) << 15 |
           int64_t(p[3]) << 7 | int64_t(p[4] >> 1);
}
uint32_t U32(const uint8_t *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

}  // namespace

bool SplitPack(const uint8_t *s, std::vector<PesPacket> *packets)
{
    packets->clear();
    if (s[0] != 0 || s[1] != 0 || s[2] != 1 || s[3] != 0xBA) return false;
    // MPEG-2 pack header: 14 bytes and the stuffing its last byte counts.
    size_t at = (s[4] & 0xC0) == 0x40 ? 14 + (s[13] & 7) : 12;
    while (at + 6 <= kVobSector) {
        // Without a start code the rest of the sector is dropped, but the packets found so far
        // stay and the result is still true.
        if (s[at] != 0 || s[at + 1] != 0 || s[at + 2] != 1) break;
        uint8_t id = s[at + 3];
        size_t length = size_t(s[at + 4]) << 8 | s[at + 5];
        size_t end = at + 6 + length;
        if (end > kVobSector) end = kVobSector;
        if (id == 0xBB || id == 0xBE || id == kStreamPrivate2) {
            // System header and padding carry no stream data; navigation packets have no PES
            // header extension.
            if (id == kStreamPrivate2 && end > at + 7) {
                PesPacket p;
                p.stream = id;
                p.substream = s[at + 6];
                p.payload = s + at + 7;
                p.size = end - at - 7;
                packets->push_back(p);
            }
            at = end;
            continue;
        }
        if (at + 9 > end) break;
        size_t header = 9 + size_t(s[at + 8]);
        PesPacket p;
        p.stream = id;
        // The PTS takes five bytes behind the nine fixed ones, so both the declared header and the
        // packet must reach 14 bytes.
        if ((s[at + 7] & 0x80) && header >= 14 && at + 14 <= end) {
            p.hasPts = true;
            p.pts = Pts(s + at + 9);
        }
        size_t payload = at + header;
        // A header length that runs past the packet leaves an empty payload instead of a negative
        // size.
        if (payload > end) payload = end;
        if (id == kStreamPrivate1 && payload < end) p.substream = s[payload++];
        p.payload = s + payload;
        p.size = end - payload;
        packets->push_back(p);
        at = end;
    }
    return true;
}

bool VobuTimes(const PesPacket &pci, int64_t *start, int64_t *end)
{
    // The two times fill bytes 12 to 19.
    if (pci.stream != kStreamPrivate2 || pci.substream != 0 || pci.size < 20) return false;
    *start = U32(pci.payload + 12);
    *end = U32(pci.payload + 16);
    return true;
}

std::vector<DvdButton> PciButtons(const PesPacket &pci)
{
    // Highlight information at 0x60 of the PCI: its general part (22 bytes, the button count at
    // 17), three colour groups (24 bytes), then 36 button records of 18 bytes.
    std::vector<DvdButton> buttons;
    const size_t hli = 0x60, table = hli + 22 + 24;
    if (pci.stream != kStreamPrivate2 || pci.substream != 0 || pci.size < table + 18)
        return buttons;
    const uint8_t *p = pci.payload;
    if ((p[hli + 1] & 3) == 0) return buttons;  // no highlight information
    int count = p[hli + 17];
    // The count byte is capped by the 36 records of the table and by the bytes present.
    for (int i = 0; i < count && i < 36 && table + size_t(i + 1) * 18 <= pci.size; ++i) {
        const uint8_t *b = p + table + size_t(i) * 18;
        DvdButton button;
        // Coordinates are 10 bits wide and share the middle byte: 1A 42 6C gives left 0x1A4 = 420
        // and right 0x26C = 620.
        button.left = (b[0] & 0x3F) << 4 | b[1] >> 4;
        button.right = (b[1] & 3) << 8 | b[2];
        button.top = (b[3] & 0x3F) << 4 | b[4] >> 4;
        button.bottom = (b[4] & 3) << 8 | b[5];
        button.upper = b[6] & 0x3F;
        button.lower = b[7] & 0x3F;
        button.toLeft = b[8] & 0x3F;
        button.toRight = b[9] & 0x3F;
        for (int k = 0; k < 8; ++k) button.command[k] = b[10 + k];
        buttons.push_back(button);
    }
    return buttons;
}

bool VobSet::Open(const std::string &videoTs, int titleSet, bool menu)
{
    Close();
    for (int part = menu ? 0 : 1; part <= (menu ? 0 : 9); ++part) {
        char name[32];
        if (titleSet == 0)
            snprintf(name, sizeof name, "\\VIDEO_TS.VOB");
        else
            snprintf(name, sizeof name, "\\VTS_%02d_%d.VOB", titleSet, part);
        FILE *f = fopen((videoTs + name).c_str(), "rb");
        // The first missing part ends the set, so parts behind a gap in the numbering are not
        // opened.
        if (!f) break;
        fseek(f, 0, SEEK_END);
        long bytes = ftell(f);
        files_.push_back(f);
        // A partial sector at a file's end is not counted.
        sectors_.push_back(bytes > 0 ? uint32_t(bytes / long(kVobSector)) : 0);
        total_ += sectors_.back();
    }
    return !files_.empty();
}

void VobSet::Close()
{
    for (FILE *f : files_) fclose(f);
    files_.clear();
    sectors_.clear();
    total_ = 0;
}

bool VobSet::Read(uint32_t sector, uint8_t *out)
{
    // With files of 100 and 50 sectors, sector 120 becomes sector 20 of the second file.
    for (size_t i = 0; i < files_.size(); ++i) {
        if (sector < sectors_[i]) {
            return fseek(files_[i], long(sector) * long(kVobSector), SEEK_SET) == 0 &&
                   fread(out, 1, kVobSector, files_[i]) == kVobSector;
        }
        sector -= sectors_[i];
    }
    return false;
}
