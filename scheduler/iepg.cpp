/*
 * Parses a TV programme file held whole in memory, derives recording names and lengths from it,
 * and keeps the matching file association and guide site in the registry. Load fills text_ and the
 * getters search it afresh on each call, so they find nothing until a Load has succeeded. The time
 * getters pass through HourOf, MinuteOf and NumberOf into GetLength. File extensions travel
 * between the registry functions as one 32-bit number, converted by PackExtension and
 * UnpackExtension. The association functions depend on a backup value that SetIepgAssociation
 * writes and RestoreIepgAssociation uses up.
 */
#include "iepg.h"
#include "TextHelpers.h"
#include <vector>
#include <mbstring.h>
#include <cstdlib>
#include <cstring>

namespace halvik {
namespace {

const char kContentType[] = "Content-type: application/x-tv-program-info";
const char kFileType[] = "Quorvex.IEPGFile";

// Reads the named string value, or the key's default value when name is null. A missing value,
// another type or data over 260 bytes gives an empty string, so callers cannot tell these cases
// from a stored empty text.
std::string ReadDefault(HKEY key, const char *name)
{
    char value[261] = {};
    DWORD size = sizeof value - 1, type = 0;
    if (RegQueryValueExA(key, name, nullptr, &type, (BYTE *)value, &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return "";
    // Registry strings may be stored without their zero, so one is put after the bytes received.
    value[size < sizeof value ? size : sizeof value - 1] = 0;
    return value;
}

bool ValueExists(HKEY key, const char *name)
{
    return RegQueryValueExA(key, name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

// The size handed over counts the closing zero, as REG_SZ data should include it.
bool SetText(HKEY key, const char *name, const std::string &text)
{
    return RegSetValueExA(key, name, 0, REG_SZ, (const BYTE *)text.c_str(),
                          (DWORD)text.size() + 1) == ERROR_SUCCESS;
}

}  // namespace

// Reads the file in one piece and takes it over only after the last check. Because text_ is
// cleared first, a failed Load leaves the object empty instead of holding the former programme.
bool CIepgFile::Load(const char *path)
{
    text_.clear();
    HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD size = GetFileSize(h, nullptr);
    if (size == INVALID_FILE_SIZE || size > 16 * 1024 * 1024) {
        CloseHandle(h);
        return false;
    }
    // One byte more than the file, left at zero. The other methods rely on it: they use
    // text_.size() - 1 as the text's length.
    std::vector<char> buffer(size + 1, 0);
    DWORD got = 0;
    BOOL ok = ReadFile(h, buffer.data(), size, &got, nullptr);
    CloseHandle(h);
    if (!ok || got != size) return false;
    const size_t n = sizeof kContentType - 1;
    // Compares n bytes without regard to case, the literal's zero left out. Only the beginning
    // must match, so more text may follow on the first line.
    if (size < n || _mbsnbicmp((const unsigned char *)buffer.data(),
                               (const unsigned char *)kContentType, n) != 0)
        return false;
    text_.swap(buffer);
    return true;
}

// Walks the text line by line and returns the first match, ignoring case. The key is compared at a
// line's start only, so "date:" is not found inside another line. For "start: 21:30" the key
// "start:" gives "21:30".
std::string CIepgFile::GetValue(const char *key) const
{
    if (text_.empty() || !key || !*key) return "";
    const size_t keyLength = strlen(key);
    const char *text = text_.data();
    const size_t length = text_.size() - 1;
    for (size_t line = 0; line < length;) {
        if (length - line >= keyLength && _strnicmp(text + line, key, keyLength) == 0) {
            size_t p = line + keyLength;
            while (p < length && text[p] == ' ') ++p;
            size_t end = p;
            while (end < length && text[end] != '\r' && text[end] != '\n' && text[end] != 0) ++end;
            return std::string(text + p, end - p);
        }
        // Next line start.
        while (line < length && text[line] != '\r' && text[line] != '\n') ++line;
        // Takes "\r\n" as one line end, and a lone "\r" or "\n" as one too. Each pass moves at
        // least one byte on, so the loop ends.
        if (line < length && text[line] == '\r') ++line;
        if (line < length && text[line] == '\n') ++line;
    }
    return "";
}

// Works on wide characters because a double-byte character may contain the byte 0x5C, which a
// search by bytes would take for a backslash.
std::string CIepgFile::GetTitle() const
{
    // The title serves as a file name: it is cut to 512 characters, then to 512 bytes at a
    // character's end, so a long title keeps its separators turned as a short one does.
    const std::string value = GetValue("program-title:");
    if (value.empty()) return value;
    const int length = MultiByteToWideChar(CP_ACP, 0, value.c_str(), (int)value.size(), nullptr, 0);
    if (length <= 0) return value;
    std::wstring wide(length, L'\0');
    MultiByteToWideChar(CP_ACP, 0, value.c_str(), (int)value.size(), &wide[0], length);
    if (wide.size() > 512) wide.resize(512);
    for (wchar_t &c : wide) {
        if (c == L'/')
            c = 0xFF0F;
        else if (c == L'\\')
            c = 0xFFE5;
    }
    std::string back;
    for (wchar_t c : wide) {
        char bytes[8];
        // Converts one character at a time so that the byte limit never splits one: with 511 bytes
        // gathered, a two-byte character would make 513 and is left out with the rest.
        const int n = WideCharToMultiByte(CP_ACP, 0, &c, 1, bytes, sizeof bytes, nullptr, nullptr);
        if (n <= 0 || back.size() + n > 512) break;
        back.append(bytes, n);
    }
    return back;
}

// The body starts after the first empty line, written with either "\r\n" or "\n" line ends. It
// runs to the end of the file, without the zero added by Load.
std::string CIepgFile::GetBody() const
{
    if (text_.size() <= 6) return "";
    const char *t = text_.data();
    const size_t length = text_.size() - 1;
    for (size_t i = 0; i + 5 <= length; ++i) {
        if (i + 4 <= length && memcmp(t + i, "\r\n\r\n", 4) == 0)
            return std::string(t + i + 4, length - i - 4);
        if (memcmp(t + i, "\n\n", 2) == 0) return std::string(t + i + 2, length - i - 2);
    }
    return "";
}

// "21:30" gives "21", and a value without a colon is taken as the hour alone. An empty value or
// ":30" gives "0".
std::string CIepgFile::HourOf(const std::string &time)
{
    size_t colon = time.find(':');
    if (colon == std::string::npos) return time.empty() ? "0" : time;
    return colon ? time.substr(0, colon) : "0";
}

// "21:30" gives "30"; "21" and "21:" give "0".
std::string CIepgFile::MinuteOf(const std::string &time)
{
    size_t colon = time.find(':');
    if (colon == std::string::npos || colon + 1 >= time.size()) return "0";
    return time.substr(colon + 1);
}

// The cap keeps long digit runs from overflowing: "12345" stays 12345, but a sixth digit finds n
// at 10000 or more and turns it into 99999. GetLength can then multiply by 60 within an int.
int CIepgFile::NumberOf(const std::string &value)
{
    // For an empty or all-blank value this is npos, which fails the loop's first test and leaves
    // 0.
    size_t i = value.find_first_not_of(' ');
    int n = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i)
        n = n >= 10000 ? 99999 : n * 10 + (value[i] - '0');
    return n > 99999 ? 99999 : n;
}

int CIepgFile::GetLength() const
{
    // Hours are not reduced to a day, so late times written past 24 work: 24:30 to 25:00 is 1470
    // to 1500, 30 minutes.
    const int start = NumberOf(GetStartHour()) * 60 + NumberOf(GetStartMinute()) % 60;
    const int end = NumberOf(GetEndHour()) * 60 + NumberOf(GetEndMinute()) % 60;
    // An end before the start lies on the next day: 23:30 to 0:15 is 15 + 1440 - 1410 = 45. From
    // 30:00 to 1:00 this gives 60 + 1440 - 1800 = -300, which the return below turns into 1140.
    const int length = start > end ? end + 24 * 60 - start : end - start;
    // A start more than a day after the end (an hour of 24 and more against an early end) is
    // taken within one day, never as a negative length.
    return length >= 0 ? length : ((end - start) % (24 * 60) + 24 * 60) % (24 * 60);
}

// Puts the first character in the highest byte and leaves unused low bytes zero: ".tvp" and "tvp"
// both become 0x74767000. Characters after the fourth are dropped, so longer extensions do not
// survive the round trip.
uint32_t PackExtension(const char *extension)
{
    if (!extension) return 0;
    if (*extension == '.') ++extension;
    uint32_t packed = 0;
    // The cast to unsigned char matters for characters from 0x80 up: sign extension would
    // otherwise set the bits of the characters packed before.
    for (int i = 0; i < 4 && extension[i]; ++i)
        packed |= (uint32_t)(unsigned char)extension[i] << (24 - 8 * i);
    return packed;
}

// Stops at the first zero byte, so 0x74767000 gives ".tvp" and 0 gives just ".".
std::string UnpackExtension(uint32_t packed)
{
    std::string text = ".";
    for (int i = 0; i < 4; ++i) {
        char c = (char)(packed >> (24 - 8 * i));
        if (!c) break;
        text += c;
    }
    return text;
}

// "C:\Rec\old.m2p" with the title "News" gives "C:\Rec\News.m2p". The title goes in unchanged, so
// a backslash in it would name another folder; GetTitle has already replaced those.
std::string IepgOutputName(const char *current, const std::string &title)
{
    std::string folder(current ? current : "");
    // Either part can be as long as the whole name, so both buffers hold the full length and a
    // zero.
    std::vector<char> file(folder.size() + 1), head(folder.size() + 1);
    SplitAtLastBackslash(folder.c_str(), file.data(), head.data());
    // Without a backslash the whole name is the file: no folder is kept.
    folder = FindChar(folder.c_str(), '\\') ? std::string(head.data()) + "\\" : std::string();
    return folder + title + ".m2p";
}

// Gives -1 when the extension's key cannot be opened, 1 when it names this file type, and 0 when
// it names another or none.
int IsIepgAssociated(uint32_t packed)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, UnpackExtension(packed).c_str(), 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return -1;
    std::string type = ReadDefault(key, nullptr);
    RegCloseKey(key);
    return lstrcmpiA(type.c_str(), kFileType) == 0 ? 1 : 0;
}

// The open command is registered before the extension is pointed at it, so a failure in the first
// step leaves the extension as it was. A failure later on does not undo the steps already made.
bool SetIepgAssociation(uint32_t packed, const std::string &launcher)
{
    HKEY key;
    if (RegCreateKeyExA(HKEY_CLASSES_ROOT, "Quorvex.IEPGFile\\shell\\open\\command", 0, nullptr, 0,
                        KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    // The program's path quoted: a path with blanks would otherwise start another program.
    SetText(key, nullptr, "\"" + launcher + "\" \"%1\"");
    RegCloseKey(key);
    if (RegCreateKeyExA(HKEY_CLASSES_ROOT, UnpackExtension(packed).c_str(), 0, nullptr, 0,
                        KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    std::string former = ReadDefault(key, nullptr);
    // The former type is saved only when it is not this one. Otherwise a second call would
    // overwrite the backup with our own name, and RestoreIepgAssociation would have nothing to go
    // back to.
    if (lstrcmpiA(former.c_str(), kFileType) != 0) SetText(key, "HALYARD.bak", former);
    SetText(key, nullptr, kFileType);
    SetText(key, "Content Type", "application/x-tv-program-info");
    RegCloseKey(key);
    // The key exists by now, as creating the command key above also created its parents. Failing
    // to open it does not fail the association.
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, kFileType, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
        DWORD flags = 0x00010000;
        RegSetValueExA(key, "EditFlags", 0, REG_BINARY, (const BYTE *)&flags, sizeof flags);
        RegCloseKey(key);
    }
    // The reverse mapping, from content type to extension; the "Content Type" value above gives
    // the forward one.
    if (RegCreateKeyExA(HKEY_CLASSES_ROOT,
                        "MIME\\Database\\Content Type\\application/x-tv-program-info", 0, nullptr,
                        0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    SetText(key, "Extension", UnpackExtension(packed));
    RegCloseKey(key);
    return true;
}

// Puts the former type back only while the extension still names ours, so an association made by
// another program since then stays. The backup is removed in both cases. True means that the
// extension's key could be opened.
bool RestoreIepgAssociation(uint32_t packed)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, UnpackExtension(packed).c_str(), 0, KEY_READ | KEY_WRITE,
                      &key) != ERROR_SUCCESS)
        return false;
    if (lstrcmpiA(ReadDefault(key, nullptr).c_str(), kFileType) == 0)
        SetText(key, nullptr,
                ValueExists(key, "HALYARD.bak") ? ReadDefault(key, "HALYARD.bak") : "");
    RegDeleteValueA(key, "HALYARD.bak");
    RegCloseKey(key);
    return true;
}

// Returns the packed extension, 0 when there is none. The address is assigned only when a string
// is stored, so the caller's text stands as the default; a null address asks for the extension
// alone.
uint32_t ReadGuideSite(std::string *address)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Quorvex\\KOV7200\\GRENLO\\TvSite", 0, KEY_READ,
                      &key) != ERROR_SUCCESS)
        return 0;
    char url[512] = {};
    DWORD size = sizeof url - 1, type = 0;
    if (RegQueryValueExA(key, "Url", nullptr, &type, (BYTE *)url, &size) == ERROR_SUCCESS &&
        type == REG_SZ && address)
        *address = std::string(url, strnlen(url, sizeof url - 1));
    DWORD ext = 0;
    // The query above has overwritten size with the length of the address, so it is set again for
    // the number.
    size = sizeof ext;
    if (RegQueryValueExA(key, "Ext", nullptr, &type, (BYTE *)&ext, &size) != ERROR_SUCCESS ||
        type != REG_DWORD)
        ext = 0;
    RegCloseKey(key);
    return ext;
}

// The machine's list is opened only when the user's cannot be; the two are never merged. Each
// subkey is a site, with the address as its default value and the extension as text, unlike the
// packed number that WriteGuideSite stores.
bool FillGuideSiteList(HWND combo)
{
    const char kList[] = "Software\\Quorvex\\KOV7200\\GRENLO\\TvSiteList";
    HKEY list;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kList, 0, KEY_READ, &list) != ERROR_SUCCESS &&
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, kList, 0, KEY_READ, &list) != ERROR_SUCCESS)
        return false;
    char name[512];
    for (DWORD i = 0; RegEnumKeyA(list, i, name, sizeof name) == ERROR_SUCCESS; ++i) {
        HKEY site;
        if (RegOpenKeyExA(list, name, 0, KEY_READ, &site) != ERROR_SUCCESS) continue;
        char address[1024] = {}, ext[1024] = {};
        DWORD size = sizeof address - 1, type = 0;
        if (RegQueryValueExA(site, nullptr, nullptr, &type, (BYTE *)address, &size) != ERROR_SUCCESS ||
            type != REG_SZ)
            address[0] = 0;
        size = sizeof ext - 1;
        if (RegQueryValueExA(site, "ext", nullptr, &type, (BYTE *)ext, &size) != ERROR_SUCCESS ||
            type != REG_SZ)
            ext[0] = 0;
        RegCloseKey(site);
        // The site's key is already closed here, so skipping a site without an address leaks
        // nothing.
        if (!address[0]) continue;
        // The returned index says where the combo box put the entry, which in a sorted box need
        // not be the end. Negative results are errors, and no item data is set for them.
        const LRESULT at = SendMessageA(combo, CB_ADDSTRING, 0, (LPARAM)address);
        if (at >= 0) SendMessageA(combo, CB_SETITEMDATA, (WPARAM)at, (LPARAM)PackExtension(ext));
    }
    RegCloseKey(list);
    return true;
}

bool WriteGuideSite(const char *address, uint32_t packed)
{
    HKEY key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Quorvex\\KOV7200\\GRENLO\\TvSite", 0, nullptr,
                        0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    bool ok = SetText(key, "Url", address ? address : "");
    DWORD ext = packed;
    // The write stands before "&& ok" so that the extension is stored even when the address was
    // not.
    ok =
        RegSetValueExA(key, "Ext", 0, REG_DWORD, (const BYTE *)&ext, sizeof ext) == ERROR_SUCCESS &&
        ok;
    RegCloseKey(key);
    return ok;
}

}  // namespace halvik
