/*
 * Turns the bytes of a skin description into tags, and the text in them into numbers, colours,
 * page flags and keyword slots. CSkin::ReadTag fills a SkinTag, which SkinAttributes::Read then
 * sorts by keyword; values stay text until one of the parse functions converts them. Unreadable
 * numbers and colours give 0 and unknown keywords are skipped, so no error is reported for them.
 * Between calls only the position in the byte source and the caller's `used` page flags carry
 * over.
 */
#include "SkinTag.h"
#include "SkinModel.h"

#include <climits>

namespace skin {

// Runs one character at a time through three flags: inside a tag, reading a name or a value,
// inside quotes. An attribute counts only at its closing quote, so one cut off by ">" or the end
// of the source is left out of the count. The result is 0 for a tag without attributes as well as
// for a source with no more tags.
int CSkin::ReadTag(SkinByteSource &source, SkinTag &tag)
{
    for (int i = 0; i < kMaxSkinAttributes; ++i) {
        tag.names[i].clear();
        tag.values[i].clear();
    }
    tag.count = 0;
    bool inTag = false, nameMode = false, inQuotes = false, tooLong = false;
    int slot = 0;
    for (int c = source.Next(); c >= 0; c = source.Next()) {
        if (c == '<') {
            inTag = nameMode = true;
            continue;
        }
        if (c == '>') {
            if (inTag) return tag.count;
            continue;
        }
        // Drops text between tags, and control characters even inside quotes, so a tag may span
        // several lines.
        if (c < 32 || !inTag) continue;
        if (c == '"') {
            inQuotes = !inQuotes;
            if (!inQuotes) {
                if (slot < kMaxSkinAttributes) {
                    // The name and value are emptied together but the slot is still used up, which
                    // keeps slot equal to tag.count.
                    if (tooLong) {
                        tag.names[slot].clear();
                        tag.values[slot].clear();
                    }
                    ++tag.count;
                    ++slot;
                }
                tooLong = false;
                nameMode = true;
            }
            continue;
        }
        if (c == '=') {
            nameMode = !nameMode;
            continue;
        }
        if (slot >= kMaxSkinAttributes)
            continue;  // beyond the last kept attribute: read to the end of the tag, dropped
        std::string *target = nullptr;
        if (nameMode) {
            // Only leading spaces are skipped; inner ones belong to the name, as in "color trans".
            if (c != ' ' || !tag.names[slot].empty()) target = &tag.names[slot];
        } else if (inQuotes) {
            target = &tag.values[slot];
        }
        if (!target) continue;
        // The 259th byte still fits; the 260th marks the whole attribute as too long.
        if (target->size() < kMaxSkinText)
            target->push_back(static_cast<char>(c));
        else
            tooLong = true;
    }
    return tag.count;
}

int32_t ParseSkinNumber(const std::string &text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        v = v * 10 + (text[i] - '0');
        // Capping at 2147483648 on every digit keeps the product far inside 64 bits, and leaves
        // one more than INT32_MAX so that "-2147483648" comes out exactly.
        if (v > int64_t(INT32_MAX) + 1) v = int64_t(INT32_MAX) + 1;
    }
    if (negative) return static_cast<int32_t>(-v);
    return v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
}

namespace {

// Two characters as a hexadecimal byte, read like strtol base 16 on the pair: the digits up to
// the first other character.
uint32_t HexPair(char a, char b)
{
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    int hi = digit(a);
    if (hi < 0) return 0;
    int lo = digit(b);
    return lo < 0 ? static_cast<uint32_t>(hi) : static_cast<uint32_t>(hi * 16 + lo);
}

}  // namespace

uint32_t ParseSkinColour(const std::string &text)
{
    if (!text.empty() && text[0] == '#') {
        if (text.size() < 7) return 0;
        uint32_t r = HexPair(text[1], text[2]), g = HexPair(text[3], text[4]),
                 b = HexPair(text[5], text[6]);
        // Red goes in the low byte: "#FF8000" gives 255, 128 and 0, hence 0x000080FF.
        return r | (g << 8) | (b << 16);
    }
    return static_cast<uint32_t>(ParseSkinNumber(text));
}

// `item` is reset here but `used` is only added to, so the caller clears it once before the first
// list. "M0,R1,P" sets m[0], r[1] and all ten p flags.
void ParsePanelList(const std::string &text, PanelFlags &item, PanelFlags &used)
{
    item.Fill(0);
    for (size_t i = 0; i < text.size(); ++i) {
        int32_t *flags = nullptr, *usedFlags = nullptr;
        switch (text[i]) {
        case 'M':
            flags = item.m;
            usedFlags = used.m;
            break;
        case 'R':
            flags = item.r;
            usedFlags = used.r;
            break;
        case 'P':
            flags = item.p;
            usedFlags = used.p;
            break;
        default: continue;
        }
        if (i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9') {
            // One digit is taken per letter: "M12" sets page 1 and the "2" is skipped.
            int d = text[++i] - '0';
            flags[d] = usedFlags[d] = 1;
        } else {
            // A bare letter means every page of the group, and marks none of them as used.
            for (int k = 0; k < 10; ++k) flags[k] = 1;
        }
    }
}

namespace {

// Indexed by SkinKeyword, so the order must match that enum and no entry may be missing.
const char *const kKeywords[kSkinKeywordCount] = {"x",
                                                  "y",
                                                  "xs",
                                                  "ys",
                                                  "image",
                                                  "image1",
                                                  "image2",
                                                  "div",
                                                  "type",
                                                  "panel",
                                                  "color trans",
                                                  "color text",
                                                  "color back",
                                                  "color light",
                                                  "color shadow",
                                                  "color grayed",
                                                  "font size",
                                                  "align",
                                                  "blink",
                                                  "scroll",
                                                  "bold",
                                                  "color seltext",
                                                  "color selback",
                                                  "color sellight",
                                                  "color selshadow",
                                                  "color slider"};

}  // namespace

// The match is exact, including case; the empty name of a refused attribute gives -1.
int FindSkinKeyword(const std::string &name)
{
    for (int i = 0; i < kSkinKeywordCount; ++i)
        if (name == kKeywords[i]) return i;
    return -1;
}

// The first attribute names the tag's kind and subject, and also goes through the keyword loop
// like the others. Everything is reset first, so one object can serve tag after tag.
void SkinAttributes::Read(const SkinTag &tag)
{
    kind = tag.count > 0 ? tag.names[0] : std::string();
    subject = tag.count > 0 ? tag.values[0] : std::string();
    for (int i = 0; i < kSkinKeywordCount; ++i) {
        given[i] = false;
        value[i].clear();
    }
    for (int i = 0; i < tag.count; ++i) {
        int k = FindSkinKeyword(tag.names[i]);
        if (k >= 0) {
            given[k] = true;
            value[k] = tag.values[i];
        }
    }
}

bool JoinSkinPath(const std::string &folder, const std::string &name, std::string &out)
{
    // The 1 is for the backslash: 200 and 58 characters make 259 and fit, 200 and 59 are refused
    // with `out` unchanged.
    if (folder.size() + 1 + name.size() > kMaxSkinText) return false;
    out = folder + "\\" + name;
    return true;
}

}  // namespace skin
