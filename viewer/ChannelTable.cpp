/*
 * Keeps the settings of the terrestrial and cable channels and moves them between memory and an
 * INI document. The flags choose the groups to handle (frequency, decoder, picture), and
 * ChannelAll covers these and the general values. The band routines walk the channel range, set
 * the channel number and band first, and leave the flagged groups to the per-channel routines,
 * which derive the section names from those two members. Loading and saving share the section and
 * key helpers, so what one writes the other finds.
 */
#include "ChannelTable.h"
#include "TextHelpers.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
const int kDefaultYcNr = 1, kDefaultReg3c = 24840, kDefaultReg3d = 2504, kDefaultGhost = 1;

// Nine numbers of at most 11 characters, 8 commas and the terminator make 108 bytes, so the
// callers' 128-byte buffers are enough.
void FormatPicture(char *out, size_t size, const int32_t v[9])
{
    snprintf(out, size, "%d,%d,%d,%d,%d,%d,%d,%d,%d", int(v[0]), int(v[1]), int(v[2]), int(v[3]),
             int(v[4]), int(v[5]), int(v[6]), int(v[7]), int(v[8]));
}
}

ChannelEntry *CChannelTables::Find(bool isCable, int channel)
{
    // The tables are indexed by the channel number itself. Outside the band's range the result is
    // null; the band loops stay inside it and so dereference without a test.
    if (isCable) return channel >= kCableFirst && channel <= kCableLast ? &cable[channel] : nullptr;
    return channel >= kTerrestrialFirst && channel <= kTerrestrialLast ? &terrestrial[channel]
                                                                        : nullptr;
}

const char *CChannelTables::PictureKey(const ChannelFormat &format)
{
    return format.decoderChip || format.directShow ? "InputParamMN" : "InputParam";
}

void CChannelTables::SectionNames(const ChannelEntry &entry, const ChannelFormat &format,
                                  char *own, char *values, size_t size)
{
    // The section own holds what all formats share, values what depends on the format. Cable
    // channel 13 gives "C13" and, with DirectShow, "C13DS"; terrestrial 13 gives "13" and "13DS".
    // Without DirectShow both names are the same section.
    snprintf(own, size, entry.band ? "C%d" : "%d", int(entry.channel));
    snprintf(values, size, "%s%s", own, format.directShow ? "DS" : "");
}

void CChannelTables::SetChannelDefaults(unsigned flags, ChannelEntry *entry,
                                        const int32_t picture[9])
{
    // ChannelAll implies each group. Name, lock and numbering are not touched here;
    // SetBandDefaults sets them.
    if (flags & (ChannelAll | ChannelFrequency)) entry->frequency = 0;
    if (flags & (ChannelAll | ChannelDecoder)) {
        entry->useParam = 1;
        entry->decoder.ycMode = kDefaultYcNr;
        entry->decoder.reg3c = kDefaultReg3c;
        entry->decoder.reg3d = kDefaultReg3d;
        entry->decoder.ghostReducer = kDefaultGhost;
    }
    if (flags & (ChannelAll | ChannelPicture)) memcpy(entry->picture, picture, sizeof entry->picture);
}

void CChannelTables::SetBandDefaults(unsigned flags, bool isCable, const int32_t picture[9])
{
    int first = isCable ? kCableFirst : kTerrestrialFirst;
    int last = isCable ? kCableLast : kTerrestrialLast;
    for (int n = first; n <= last; ++n) {
        ChannelEntry *e = Find(isCable, n);
        // These four members are set whatever the flags say, while the name, lock and reserved
        // members are reset only with ChannelAll.
        e->channel = n;
        e->band = isCable ? 1 : 0;
        e->preset = -1;
        e->displayChannel = n;
        if (flags & ChannelAll) {
            e->name[0] = 0;
            e->reserved1 = 0;
            memset(e->reserved2, 0, sizeof e->reserved2);
            e->channelCopy = n;
            e->lock = isCable ? 0 : 1;
        }
        SetChannelDefaults(flags, e, picture);
    }
}

void CChannelTables::LoadChannelParameters(const CIniDocument &doc, const ChannelFormat &format,
                                           unsigned flags, ChannelEntry *entry,
                                           const int32_t picture[9])
{
    char own[32], values[32];
    SectionNames(*entry, format, own, values, sizeof own);
    if (flags & (ChannelAll | ChannelFrequency)) entry->frequency = doc.GetInt(values, "Freq", 0);
    if (flags & (ChannelAll | ChannelDecoder)) {
        // A stored 0 is honoured: the flag reads back as it was written.
        entry->useParam = doc.GetInt(values, "UseParam", 1) ? 1 : 0;
        // The fallbacks are the same constants SetChannelDefaults uses, so a missing key and a
        // reset give the same value.
        entry->decoder.ycMode = doc.GetInt(values, "fYcNr", kDefaultYcNr);
        // Only the low 16 bits are kept: a stored 70000 becomes 4464.
        entry->decoder.reg3c = uint16_t(doc.GetInt(values, "w0x003c", kDefaultReg3c));
        entry->decoder.reg3d = uint16_t(doc.GetInt(values, "w0x003d", kDefaultReg3d));
        entry->decoder.ghostReducer = doc.GetInt(values, "fGR", kDefaultGhost);
    }
    if (flags & (ChannelAll | ChannelPicture)) {
        char def[128], text[1024];
        // The defaults are turned into text so that a missing key goes through the same parser as
        // a stored one.
        FormatPicture(def, sizeof def, picture);
        doc.GetString(values, PictureKey(format), def, text, sizeof text);
        // The defaults go in first because the parser skips empty fields. "10,,30" sets items 0
        // and 2 and leaves item 1 and items 3 to 8 at their defaults.
        memcpy(entry->picture, picture, sizeof entry->picture);
        const char *p = text;
        for (int i = 0; i < 9 && p; ++i) {
            const char *comma = strchr(p, ',');
            size_t n = comma ? size_t(comma - p) : strlen(p);
            // A field of 128 characters or more would not fit the buffer with its terminator and
            // is skipped, which also keeps the default. A field without digits is read as 0 by
            // atoi.
            if (n > 0 && n < 128) {
                char field[128];
                memcpy(field, p, n);
                field[n] = 0;
                entry->picture[i] = atoi(field);
            }
            // Without a further comma the null pointer ends the loop; fields after the ninth are
            // ignored.
            p = comma ? comma + 1 : nullptr;
        }
    }
}

void CChannelTables::LoadBand(const CIniDocument &doc, const ChannelFormat &format, unsigned flags,
                              bool isCable, const int32_t picture[9])
{
    int first = isCable ? kCableFirst : kTerrestrialFirst;
    int last = isCable ? kCableLast : kTerrestrialLast;
    for (int n = first; n <= last; ++n) {
        ChannelEntry *e = Find(isCable, n);
        // Channel and band must be set before SectionNames and LoadChannelParameters, which build
        // the section names from them.
        e->channel = n;
        e->band = isCable ? 1 : 0;
        if (flags & ChannelAll) {
            char own[32], values[32];
            SectionNames(*e, format, own, values, sizeof own);
            doc.GetString(own, "Name", "", e->name, sizeof e->name);
            e->preset = doc.GetInt(own, "Preset", -1);
            e->displayChannel = doc.GetInt(own, "DispCh", n);
            e->lock = doc.GetInt(own, "Lock", isCable ? 0 : 1);
            // The reserved members and channelCopy are not stored in the document, so they are
            // rebuilt at each full load.
            e->reserved1 = 0;
            memset(e->reserved2, 0, sizeof e->reserved2);
            e->channelCopy = n;
        }
        LoadChannelParameters(doc, format, flags, e, picture);
    }
}

void CChannelTables::SaveChannelParameters(CIniDocument &doc, const ChannelFormat &format,
                                           unsigned flags, const ChannelEntry &entry)
{
    char own[32], values[32];
    SectionNames(entry, format, own, values, sizeof own);
    // Groups that are not flagged are not written, so their keys in the document stay as they
    // were.
    if (flags & ChannelAll) {
        doc.SetInt(own, "Preset", entry.preset);
        doc.SetInt(own, "DispCh", entry.displayChannel);
        char name[sizeof entry.name];
        CopyText(name, sizeof name, entry.name);
        doc.SetString(own, "Name", name);
        doc.SetInt(own, "Lock", entry.lock);
    }
    if (flags & (ChannelAll | ChannelFrequency)) doc.SetInt(values, "Freq", entry.frequency);
    if (flags & (ChannelAll | ChannelDecoder)) {
        doc.SetInt(values, "UseParam", entry.useParam);
        doc.SetInt(values, "fYcNr", entry.decoder.ycMode);
        doc.SetInt(values, "w0x003c", entry.decoder.reg3c);
        doc.SetInt(values, "w0x003d", entry.decoder.reg3d);
        doc.SetInt(values, "fGR", entry.decoder.ghostReducer);
    }
    if (flags & (ChannelAll | ChannelPicture)) {
        char text[128];
        FormatPicture(text, sizeof text, entry.picture);
        // Uses the same key choice as loading. The decoder-chip and plain picture values have
        // different keys and can stand side by side in one section.
        doc.SetString(values, PictureKey(format), text);
    }
}

void CChannelTables::SaveBand(CIniDocument &doc, const ChannelFormat &format, unsigned flags,
                              bool isCable)
{
    int first = isCable ? kCableFirst : kTerrestrialFirst;
    int last = isCable ? kCableLast : kTerrestrialLast;
    for (int n = first; n <= last; ++n) SaveChannelParameters(doc, format, flags, *Find(isCable, n));
}

void CChannelTables::LoadArea(const CIniDocument &doc)
{
    // The area belongs to the whole document, not to a band or channel, and is handled apart from
    // the flags. A missing key leaves an empty string.
    doc.GetString("AREA", "Group", "", areaGroup, sizeof areaGroup);
    doc.GetString("AREA", "Prefecture", "", areaPrefecture, sizeof areaPrefecture);
    doc.GetString("AREA", "Receive", "", areaReceive, sizeof areaReceive);
}

void CChannelTables::SaveArea(CIniDocument &doc)
{
    doc.SetString("AREA", "Group", areaGroup);
    doc.SetString("AREA", "Prefecture", areaPrefecture);
    doc.SetString("AREA", "Receive", areaReceive);
}
