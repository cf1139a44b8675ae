// iEPG program files (a content-type line, "key: value" lines, an empty line, the programme
// text), the iEPG file-type association and the guide-site store.
#pragma once
#include <windows.h>
#include <cstdint>
#include <string>
#include <vector>

namespace halvik {

class CIepgFile {
public:
    // True when the file was read and begins with "Content-type: application/x-tv-program-info".
    bool Load(const char *path);
    // The value of a key that begins a line (its colon included): blanks after the key skipped,
    // up to the line's end. Empty when no line begins with the key.
    std::string GetValue(const char *key) const;
    std::string GetTitle() const;  // "/" and "\" turned into full-width forms
    std::string GetStation() const { return GetValue("station:"); }
    std::string GetSubtitle() const { return GetValue("program-subtitle:"); }
    std::string GetYear() const { return GetValue("year:"); }
    std::string GetMonth() const { return GetValue("month:"); }
    std::string GetDate() const { return GetValue("date:"); }
    std::string GetStart() const { return GetValue("start:"); }
    std::string GetEnd() const { return GetValue("end:"); }
    std::string GetStartHour() const { return HourOf(GetStart()); }
    std::string GetStartMinute() const { return MinuteOf(GetStart()); }
    std::string GetEndHour() const { return HourOf(GetEnd()); }
    std::string GetEndMinute() const { return MinuteOf(GetEnd()); }
    std::string GetBody() const;
    int GetLength() const;  // minutes, 0 to a day less a minute for times given out of order
    // The leading decimal digits of a value (blanks skipped), 0 without any, at most 99999.
    static int NumberOf(const std::string &value);

private:
    static std::string HourOf(const std::string &time);
    static std::string MinuteOf(const std::string &time);
    std::vector<char> text_;  // zero-terminated
};

// The output name for a programme: the current name's folder (split multi-byte-safely: a
// double-byte character's trail byte may be 0x5C) with the title and ".m2p".
std::string IepgOutputName(const char *current, const std::string &title);

uint32_t PackExtension(const char *extension);
std::string UnpackExtension(uint32_t packed);

int IsIepgAssociated(uint32_t packed);
// launcher: the program the association starts (quoted in the command).
bool SetIepgAssociation(uint32_t packed, const std::string &launcher);
bool RestoreIepgAssociation(uint32_t packed);

uint32_t ReadGuideSite(std::string *address);
bool WriteGuideSite(const char *address, uint32_t packed);
// The known guide sites (TvSiteList of the current user, else of the machine) into a combo box,
// each with its packed extension as item data; false when neither list exists.
bool FillGuideSiteList(HWND combo);

}  // namespace halvik
