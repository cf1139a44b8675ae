// Stand-in for the channel-search library. Station data (424 bytes, owned by the caller):
//   0   char[15] Group, 15 char[15] Prefecture, 30 char[15] Receive
//   45  12 x { u8 channel (0 none), char[28] station name }   (ends at 393)
// Areas come from "PresetTbl.ini" (see the file).
#include <windows.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Set by Tunvisk_SetIniFile and used by each later lookup. Nothing is cached from the file, so an
// edit to the table shows at the next call.
static std::string g_ini;
static const int kPresetBase = 45, kPresetSize = 29;

// The API packs the names as null-terminated strings one after another and ends the list with an
// empty one. The zero-filled buffer makes a failed read come out as an empty list.
static std::vector<std::string> Sections()
{
    std::vector<char> buf(32768, 0);
    GetPrivateProfileSectionNamesA(buf.data(), (DWORD)buf.size(), g_ini.c_str());
    std::vector<std::string> out;
    for (const char *p = buf.data(); *p; p += strlen(p) + 1) out.push_back(p);
    return out;
}

static void Fill(const std::string &section, unsigned char *data)
{
    // Presets skipped below keep channel 0, which Tunvisk_GetAllocChannel reports as unassigned.
    memset(data, 0, 424);
    size_t a = section.find('|'), b = section.find('|', a + 1);
    std::string parts[3] = {section.substr(0, a), section.substr(a + 1, b - a - 1),
                            section.substr(b + 1)};
    // The length passed to lstrcpynA includes the terminator, so a part is cut to 14 characters.
    for (int i = 0; i < 3; ++i)
        lstrcpynA(reinterpret_cast<char *>(data + 15 * i), parts[i].c_str(), 15);
    for (int preset = 1; preset <= 12; ++preset) {
        char key[8], value[64] = {0};
        wsprintfA(key, "%d", preset);
        GetPrivateProfileStringA(section.c_str(), key, "", value, sizeof value, g_ini.c_str());
        // Preset 1 starts at byte 45, preset 2 at 74 and preset 12 at 364.
        unsigned char *slot = data + kPresetBase + (preset - 1) * kPresetSize;
        // atoi stops at the comma: "27,North" gives channel 27 and the name "North".
        int channel = atoi(value);
        const char *comma = strchr(value, ',');
        // The channel has to fit one byte, and 0 is taken as the empty mark.
        if (channel <= 0 || channel > 255 || !comma) continue;
        slot[0] = (unsigned char)channel;
        lstrcpynA(reinterpret_cast<char *>(slot + 1), comma + 1, kPresetSize - 1);
    }
}

// Not 0 when the table can be read.
extern "C" int Tunvisk_SetIniFile(const char *path)
{
    g_ini = path ? path : "";
    return !g_ini.empty() && GetFileAttributesA(g_ini.c_str()) != INVALID_FILE_ATTRIBUTES &&
           !Sections().empty();
}

// The first section whose second and third parts both match exactly wins; its group is not
// compared. Without a match, data is left as it was.
extern "C" int Tunvisk_GetChannel(const char *prefecture, const char *receive, unsigned char *data)
{
    if (!data || !prefecture || !receive) return 0;
    for (const std::string &s : Sections()) {
        size_t a = s.find('|'), b = s.find('|', a + 1);
        if (a == std::string::npos || b == std::string::npos) continue;
        if (s.substr(a + 1, b - a - 1) == prefecture && s.substr(b + 1) == receive) {
            Fill(s, data);
            return 1;
        }
    }
    return 0;
}

extern "C" int Tunvisk_GetAllocChannel(const unsigned char *data, int preset, int *channel,
                                       char *name)
{
    if (!data || preset < 1 || preset > 12) return 0;
    const unsigned char *slot = data + kPresetBase + (preset - 1) * kPresetSize;
    if (!slot[0]) return 0;
    if (channel) *channel = slot[0];
    // The caller's name buffer needs 28 bytes, terminator included.
    if (name) lstrcpynA(name, reinterpret_cast<const char *>(slot + 1), kPresetSize - 1);
    return 1;
}

// No wizard pages here: the first area of the group (or of the table) is chosen.
extern "C" int Tunvisk_SelectWizard(HWND, const char *group, unsigned char *data)
{
    if (!data) return 0;
    std::vector<std::string> sections = Sections();
    for (const std::string &s : sections)
        if (group && *group && s.compare(0, strlen(group) + 1, std::string(group) + "|") == 0) {
            Fill(s, data);
            return 12325;
        }
    if (sections.empty()) return 0;
    Fill(sections[0], data);
    return 12325;
}
