// DVD-Video information files. All numbers are big-endian; tables are found by sector numbers
// (2048 bytes) in the file's header.
#include "DvdIfo.h"
#include <cstdio>

namespace {

// Turns a DVD folder's IFO files into the title list of a DvdDisc. Read loads VIDEO_TS.IFO, walks
// its title table and, for each title, follows sector pointers and table offsets in the title
// set's own IFO down to chapters, program chains and cells. U16 and U32 give 0 beyond the end of
// the data, so a cut-off table mostly shows up as a zero count or number, which the range checks
// refuse. Cell times go through DecodeDvdTime and Ms to give chapter starts and lengths.
const size_t kSector = 2048;

// One decimal digit per nibble: 0x59 gives 5 * 10 + 9 = 59. Nibbles above 9 are not refused.
int Bcd(uint8_t b)
{
    return (b >> 4) * 10 + (b & 0xF);
}
uint16_t U16(const std::vector<uint8_t> &d, size_t at)
{
    return at + 2 <= d.size() ? uint16_t(d[at] << 8 | d[at + 1]) : 0;
}
uint32_t U32(const std::vector<uint8_t> &d, size_t at)
{
    // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would
    // overflow when shifted by 24.
    return at + 4 <= d.size() ? uint32_t(d[at]) << 24 | uint32_t(d[at + 1]) << 16 |
                                    uint32_t(d[at + 2]) << 8 | d[at + 3]
                              : 0;
}

// False only when the file cannot be opened. An empty file gives true and an empty vector, so
// callers check the size themselves.
bool ReadFile(const std::string &path, std::vector<uint8_t> *out)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return false;
    out->clear();
    uint8_t buffer[65536];
    size_t n;
    // Stops growing at 64 MiB; a longer file is cut there and still reported as read.
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0 && out->size() < (64u << 20))
        out->insert(out->end(), buffer, buffer + n);
    fclose(f);
    return true;
}

void ReadLanguage(const std::vector<uint8_t> &d, size_t at, DvdStreamAttr *a)
{
    if (at + 4 > d.size()) return;
    // Byte 0 bits 2-3 (audio) or bits 0-1 (sub-picture) tell whether a language code is given;
    // a code of letters is taken either way.
    char c0 = char(d[at + 2]), c1 = char(d[at + 3]);
    // Anything but two lowercase letters leaves the language as the empty string.
    if (c0 >= 'a' && c0 <= 'z' && c1 >= 'a' && c1 <= 'z') {
        a->language[0] = c0;
        a->language[1] = c1;
        a->language[2] = 0;
    }
}

}  // namespace

// Rate code 1 counts 25 frames a second, any other code 30. For example, 1 min 2 s and 15 frames
// at 30 give 62000 + 500 = 62500 ms.
int64_t DvdTime::Ms() const
{
    int64_t ms = ((int64_t(hours) * 60 + minutes) * 60 + seconds) * 1000;
    int fps = frameRate == 1 ? 25 : 30;
    return ms + frames * 1000 / fps;
}

// Needs four readable bytes at p. The last one holds both frames and rate: 0xD5 gives 15 frames
// (0x15) and rate code 3.
DvdTime DecodeDvdTime(const uint8_t *p)
{
    DvdTime t;
    t.hours = Bcd(p[0]);
    t.minutes = Bcd(p[1]);
    t.seconds = Bcd(p[2]);
    t.frames = Bcd(p[3] & 0x3F);
    t.frameRate = p[3] >> 6;
    return t;
}

// Members are filled in as the reading goes on, so after a false return they may be partly set.
// SetDVDDirectory therefore reads into a new DvdDisc and copies it only on success.
bool DvdDisc::Read(const std::string &folder, std::string *error)
{
    std::string base = folder;
    while (!base.empty() && (base.back() == '\\' || base.back() == '/')) base.pop_back();
    std::vector<uint8_t> vmg;
    // The given folder is tried first, then its VIDEO_TS subfolder; videoTs keeps the one that
    // worked, for the title set files and later for the VOBs.
    videoTs = base;
    if (!ReadFile(videoTs + "\\VIDEO_TS.IFO", &vmg)) {
        videoTs = base + "\\VIDEO_TS";
        if (!ReadFile(videoTs + "\\VIDEO_TS.IFO", &vmg)) {
            *error = "no VIDEO_TS.IFO";
            return false;
        }
    }
    if (vmg.size() < kSector || std::string(vmg.begin(), vmg.begin() + 12) != "DVDVIDEO-VMG") {
        *error = "VIDEO_TS.IFO is not a video manager file";
        return false;
    }
    titleSets = U16(vmg, 0x3E);
    hasFirstPlay = U32(vmg, 0x84) != 0;
    hasVmgMenu = U32(vmg, 0xC8) != 0;
    size_t tt = size_t(U32(vmg, 0xC4)) * kSector;
    int count = U16(vmg, tt);
    // Each entry takes 12 bytes after an 8-byte header, so two titles at offset 2048 need 2080
    // bytes. With this checked, the loop can index vmg directly.
    if (tt == 0 || count == 0 || count > 99 || tt + 8 + size_t(count) * 12 > vmg.size()) {
        *error = "bad title search table";
        return false;
    }
    titles.clear();
    // One slot per title set number, slot 0 unused, so that titles sharing a set read its file
    // once. An empty slot means not read yet.
    std::vector<std::vector<uint8_t>> vtsFiles(size_t(titleSets) + 1);
    for (int i = 0; i < count; ++i) {
        size_t e = tt + 8 + size_t(i) * 12;
        DvdTitle t;
        t.angles = vmg[e + 1] ? vmg[e + 1] : 1;
        int chapterCount = U16(vmg, e + 2);
        t.titleSet = vmg[e + 6];
        t.vtsTitle = vmg[e + 7];
        // Must come before the set number is used as an index into vtsFiles.
        if (t.titleSet < 1 || t.titleSet > titleSets) {
            *error = "title refers to a missing title set";
            return false;
        }
        std::vector<uint8_t> &vts = vtsFiles[size_t(t.titleSet)];
        if (vts.empty()) {
            char name[32];
            snprintf(name, sizeof name, "\\VTS_%02d_0.IFO", t.titleSet);
            if (!ReadFile(videoTs + name, &vts) || vts.size() < kSector ||
                std::string(vts.begin(), vts.begin() + 12) != "DVDVIDEO-VTS") {
                *error = std::string("cannot read") + name;
                return false;
            }
        }
        int audioCount = U16(vts, 0x202);
        for (int a = 0; a < audioCount && a < 8; ++a) {
            DvdStreamAttr attr;
            ReadLanguage(vts, 0x204 + size_t(a) * 8, &attr);
            t.audio.push_back(attr);
        }
        int spCount = U16(vts, 0x254);
        for (int s = 0; s < spCount && s < 32; ++s) {
            DvdStreamAttr attr;
            ReadLanguage(vts, 0x256 + size_t(s) * 6, &attr);
            t.subpictures.push_back(attr);
        }
        // Part-of-title table: the program chain and program of each chapter.
        size_t ptt = size_t(U32(vts, 0xC8)) * kSector;
        size_t pgcit = size_t(U32(vts, 0xCC)) * kSector;
        if (!ptt || !pgcit || t.vtsTitle < 1 || t.vtsTitle > U16(vts, ptt)) {
            *error = "bad part-of-title table";
            return false;
        }
        // Offsets in this table count from its own start, not from the file's: title 2 has its
        // offset at ptt + 12.
        size_t list = ptt + U32(vts, ptt + 8 + size_t(t.vtsTitle - 1) * 4);
        int pgcCount = U16(vts, pgcit);
        int64_t titleStart = -1;
        for (int c = 0; c < chapterCount; ++c) {
            // Each chapter entry is 4 bytes, chain number then program number. An entry beyond the
            // file reads as 0 and is refused below.
            int pgcn = U16(vts, list + size_t(c) * 4);
            int pgn = U16(vts, list + size_t(c) * 4 + 2);
            if (pgcn < 1 || pgcn > pgcCount) {
                *error = "chapter refers to a missing program chain";
                return false;
            }
            // Chain entries are 8 bytes, with the offset, relative to pgcit, in the last four.
            size_t pgc = pgcit + U32(vts, pgcit + 8 + size_t(pgcn - 1) * 8 + 4);
            if (pgc + 0xEC > vts.size()) {
                *error = "program chain outside the file";
                return false;
            }
            int programs = vts[pgc + 2], cells = vts[pgc + 3];
            if (c == 0) t.total = DecodeDvdTime(&vts[pgc + 4]);
            size_t map = pgc + U16(vts, pgc + 0xE6), playback = pgc + U16(vts, pgc + 0xE8);
            // The map needs one byte per program, the playback table 24 bytes per cell.
            if (pgn < 1 || pgn > programs || map + size_t(programs) > vts.size() ||
                playback + size_t(cells) * 24 > vts.size()) {
                *error = "bad program map";
                return false;
            }
            int first = vts[map + size_t(pgn) - 1];
            // The map gives each program's first cell, counted from 1; a program ends just before
            // the next one starts, and the last runs to the final cell. With map 1, 4, 6 and 8
            // cells, program 2 is cells 4 to 5 and program 3 cells 6 to 8.
            int last = pgn < programs ? vts[map + size_t(pgn)] - 1 : cells;
            DvdChapter ch;
            ch.firstCell = first;
            int64_t start = 0;
            for (int cell = 1; cell < first; ++cell)
                start += DecodeDvdTime(&vts[playback + size_t(cell - 1) * 24 + 4]).Ms();
            for (int cell = first; cell <= last && cell <= cells; ++cell)
                ch.lengthMs += DecodeDvdTime(&vts[playback + size_t(cell - 1) * 24 + 4]).Ms();
            // The first chapter sets the zero point: if chapters begin 10 s and 70 s into the
            // chain, their startMs values are 0 and 60000.
            if (titleStart < 0) titleStart = start;
            ch.startMs = start - titleStart;
            t.chapters.push_back(ch);
            // Taken once, and for the chain's whole cell list, even cells before the first
            // chapter, so that cell n is at cellSectors[n - 1] and firstCell can be used to look
            // it up.
            if (c == 0)
                for (int cell = 1; cell <= cells; ++cell)
                    t.cellSectors.emplace_back(U32(vts, playback + size_t(cell - 1) * 24 + 8),
                                               U32(vts, playback + size_t(cell - 1) * 24 + 20));
        }
        titles.push_back(t);
    }
    return true;
}
