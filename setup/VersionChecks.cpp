/*
 * Fetches version texts from a file's resources and turns them into numbers that can be compared.
 * ReadVersionString supplies the text; from there ParseVersion with CompareVersions works on four
 * separate fields, while ProductVersionHundredths gives a single number. No state is kept between
 * calls.
 */
#include "SetupCore.h"
#include <cctype>
#include <cstdio>
#include <vector>

namespace setup {

// "2, 0, 15 beta" gives 2, 0, 15, 0: reading stops at the first thing that is neither separator
// nor digit, and what was read stays valid.
bool ParseVersion(const char *text, Version *out)
{
    *out = Version();
    const char *p = text;
    while (*p == ' ') ++p;
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    for (int i = 0; i < 4; ++i) {
        unsigned value = 0;
        while (std::isdigit(static_cast<unsigned char>(*p))) {
            value = value * 10 + static_cast<unsigned>(*p - '0');
            // The cap keeps the next multiplication by 10 within 32 bits, however long the run of
            // digits.
            if (value > 0xFFFFFF) value = 0xFFFFFF;
            ++p;
        }
        out->field[i] = value;
        // Fields are separated by dots (or, in some resources, commas with blanks).
        while (*p == ' ') ++p;
        if (*p != '.' && *p != ',') break;
        ++p;
        while (*p == ' ') ++p;
        if (!std::isdigit(static_cast<unsigned char>(*p))) break;
    }
    return true;
}

// Fields compare as numbers, so 1.10 is above 1.9.
int CompareVersions(const Version &a, const Version &b)
{
    for (int i = 0; i < 4; ++i)
        if (a.field[i] != b.field[i]) return a.field[i] < b.field[i] ? -1 : 1;
    return 0;
}

long ProductVersionHundredths(const char *text)
{
    const char *p = text;
    while (*p == ' ') ++p;
    if (!std::isdigit(static_cast<unsigned char>(*p))) return -1;
    long whole = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        whole = whole * 10 + (*p++ - '0');
        // Larger numbers are refused so that whole * 100 still fits a long.
        if (whole > 10000000) return -1;
    }
    long fraction = 0;
    if (*p == '.') {
        ++p;
        // Two rounds always run, so "1.5" becomes 50 hundredths, and the third digit of "1.159" is
        // ignored.
        for (int digits = 0; digits < 2; ++digits) {
            fraction *= 10;
            if (std::isdigit(static_cast<unsigned char>(*p))) fraction += *p++ - '0';
        }
    }
    return whole * 100 + fraction;
}

bool ReadVersionString(const char *path, const char *name, std::string *out)
{
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(path, &handle);
    if (size == 0) return false;
    std::vector<char> data(size);
    if (!GetFileVersionInfoA(path, 0, size, data.data())) return false;
    struct Translation {
        WORD language, codePage;
    } *translation = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(data.data(), "\\VarFileInfo\\Translation",
                        reinterpret_cast<void **>(&translation), &length) ||
        length < sizeof(Translation))
        return false;
    char query[128];
    // Language and code page form eight hex digits, for example 040904b0 for 0x0409 and 0x04B0.
    std::snprintf(query, sizeof query, "\\StringFileInfo\\%04x%04x\\%s", translation->language,
                  translation->codePage, name);
    char *value = nullptr;
    if (!VerQueryValueA(data.data(), query, reinterpret_cast<void **>(&value), &length) || !value)
        return false;
    // value points into data, so the text is copied before the buffer goes; strnlen leaves out the
    // closing zero.
    out->assign(value, strnlen(value, length));
    return true;
}

}  // namespace setup
