/*
 * Reads and writes private-profile values as text. Both number readers fetch the text through
 * IniGetString and pass it to ParseNumber, which tells a stored 0 from no number at all. Both
 * number writers format decimal text and go through IniSetString, so its line-end check covers
 * them too.
 */
#include "inifile.h"
#include <cstdlib>
#include <cstring>
#include <vector>

namespace brakel {

std::string IniGetString(const char *file, const char *section, const char *key, const char *def,
                         size_t maxChars)
{
    // One element more than maxChars for the NUL; a longer value comes back cut to maxChars
    // characters.
    std::vector<char> buf(maxChars + 1, 0);
    GetPrivateProfileStringA(section, key, def, buf.data(), (DWORD)buf.size(), file);
    return std::string(buf.data());
}

static bool ParseNumber(const std::string &s, bool isSigned, long long *out)
{
    const char *p = s.c_str();
    while (*p == ' ' || *p == '\t') ++p;
    char *end = nullptr;
    long long v = isSigned ? strtoll(p, &end, 10) : (long long)strtoull(p, &end, 10);
    // Without digits strtoll leaves end at p, so "" and "abc" fail, while "12abc" gives 12.
    if (end == p) return false;
    *out = v;
    return true;
}

int IniGetInt(const char *file, const char *section, const char *key, int def)
{
    long long v;
    // The empty default makes a missing key fail the parse, which then yields def.
    if (!ParseNumber(IniGetString(file, section, key, "", 63), true, &v)) return def;
    return (int)v;
}

uint32_t IniGetUInt(const char *file, const char *section, const char *key, uint32_t def)
{
    long long v;
    if (!ParseNumber(IniGetString(file, section, key, "", 63), false, &v)) return def;
    return (uint32_t)v;
}

bool IniSetString(const char *file, const char *section, const char *key, const char *value)
{
    // A line end would end the value early and put the rest into the file as lines of its own.
    if (value && strpbrk(value, "\r\n")) return false;
    return WritePrivateProfileStringA(section, key, value, file) != FALSE;
}

void IniSetInt(const char *file, const char *section, const char *key, int value)
{
    char t[16];
    wsprintfA(t, "%d", value);
    IniSetString(file, section, key, t);
}

void IniSetUInt(const char *file, const char *section, const char *key, uint32_t value)
{
    char t[16];
    wsprintfA(t, "%u", value);
    IniSetString(file, section, key, t);
}

void IniFlush(const char *file)
{
    // With all three names null, Windows flushes its cached copy of the file.
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, file);
}

}  // namespace brakel
