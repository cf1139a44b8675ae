/*
 * Works on byte strings one whole character at a time, for text searches, bounded copies,
 * comparison and path editing. NextChar alone decides how wide a character is, and the walks start
 * at the beginning of the text because a byte's role depends on the bytes before it. The path
 * functions build on these walks and change the caller's buffers in place, with lengths and
 * offsets counted in bytes. No state is kept between calls.
 */
#include "TextHelpers.h"
#include <cstring>

const char *NextChar(const char *p)
{
    // Staying on the terminator keeps a caller that steps once too often inside the text.
    if (*p == 0) return p;
    // A lead byte directly before the terminator counts as one byte, otherwise the step would jump
    // over the terminator.
    if (IsDBCSLeadByte(static_cast<BYTE>(*p)) && p[1] != 0) return p + 2;
    return p + 1;
}

// Last occurrence of a single-byte character c, skipping trail bytes.
static char *FindLastChar(char *text, char c)
{
    char *found = nullptr;
    for (char *p = text; *p; p = const_cast<char *>(NextChar(p)))
        if (*p == c) found = p;
    return found;
}

const char *FindChar(const char *text, char c)
{
    for (const char *p = text; *p; p = NextChar(p))
        if (*p == c) return p;
    return nullptr;
}

const char *FindLastOf(const char *text, const char *set)
{
    const char *found = nullptr;
    // The loop ends before *p is 0, which matters because strchr would find the terminator of set
    // as a match.
    for (const char *p = text; *p; p = NextChar(p))
        if (strchr(set, *p)) found = p;
    return found;
}

size_t FindLastOf(const std::string &text, const char *set)
{
    const char *found = FindLastOf(text.c_str(), set);
    return found ? size_t(found - text.c_str()) : std::string::npos;
}

size_t CopyText(char *dst, size_t size, const char *src)
{
    // Without this, size - 1 below would wrap to a huge limit.
    if (size == 0) return 0;
    size_t n = 0;
    const char *p = src;
    while (*p) {
        const char *next = NextChar(p);
        size_t len = static_cast<size_t>(next - p);
        // With size 4 and two double-byte characters, the first makes n 2 and the second would
        // need 4 of the 3 usable bytes, so 2 bytes are copied.
        if (n + len > size - 1) break;
        n += len;
        p = next;
    }
    // The length is settled before any byte moves, and memmove allows src and dst to overlap.
    std::memmove(dst, src, n);
    dst[n] = 0;
    return n;
}

static char UpperByte(char c)
{
    // CharUpperA treats an argument whose high part is zero as one character, not a pointer. The
    // BYTE cast stops values from 0x80 up from being sign-extended into something that looks like
    // an address.
    return static_cast<char>(reinterpret_cast<UINT_PTR>(
        CharUpperA(reinterpret_cast<LPSTR>(static_cast<UINT_PTR>(static_cast<BYTE>(c))))));
}

bool EqualNoCase(const char *a, const char *b)
{
    while (*a && *b) {
        size_t la = static_cast<size_t>(NextChar(a) - a), lb = static_cast<size_t>(NextChar(b) - b);
        if (la != lb) return false;
        if (la == 2) {
            if (a[0] != b[0] || a[1] != b[1]) return false;
        } else if (UpperByte(*a) != UpperByte(*b)) {
            return false;
        }
        a += la;
        b += lb;
    }
    // True only when both texts ended together: "ab" against "abc" leaves 0 against 'c'.
    return *a == *b;
}

bool HasExtension(const char *path, const char *ext)
{
    const char *dot = FindLastChar(const_cast<char *>(path), '.');
    // ext is given without its dot: "a.TXT" is compared as "TXT".
    return EqualNoCase(dot ? dot + 1 : path, ext);
}

void SplitAtLastBackslash(const char *path, char *filePart, char *folderPart)
{
    const char *slash = FindLastChar(const_cast<char *>(path), '\\');
    size_t folderLen = slash ? static_cast<size_t>(slash - path) : std::strlen(path);
    // The file part is taken first, so folderPart may be path itself. filePart may be path only
    // when folderPart is null, since the folder is read from path afterwards.
    if (filePart) {
        if (slash)
            std::memmove(filePart, slash + 1, std::strlen(slash + 1) + 1);
        else
            filePart[0] = 0;
    }
    if (folderPart) {
        std::memmove(folderPart, path, folderLen);
        folderPart[folderLen] = 0;
    }
}

const char *GetExtension(const char *path)
{
    const char *dot = nullptr;
    const char *p = path;
    for (; *p; p = NextChar(p)) {
        // A dot in a folder name is forgotten here, so "C:\a.b\c" has no extension.
        if (*p == '\\') dot = nullptr;
        else if (*p == '.') dot = p;
    }
    return dot ? dot : p;
}

const char *LastChar(const char *text)
{
    const char *last = text;
    for (const char *p = text; *p; p = NextChar(p)) last = p;
    return last;
}

void StripQuotes(char *text)
{
    if (text[0] != '"') return;
    size_t len = std::strlen(text);
    // Drop the opening quote, then the last character (whole, when double-byte).
    std::memmove(text, text + 1, len);
    // Stays null when the text was a lone quote and is now empty.
    char *last = nullptr;
    for (char *p = text; *p; p = const_cast<char *>(NextChar(p))) last = p;
    if (last) *last = 0;
}

static bool EndsWithBackslash(const char *text)
{
    // Looking at the final byte alone is not enough, since 0x5C may be the second half of a
    // double-byte character.
    const char *last = nullptr;
    for (const char *p = text; *p; p = NextChar(p)) last = p;
    return last && *last == '\\' && last[1] == 0;
}

bool AppendPath(char *buffer, const char *part, size_t size)
{
    size_t len = std::strlen(buffer), partLen = std::strlen(part);
    bool slash = len > 0 && partLen > 0 && !EndsWithBackslash(buffer);
    // Checked before any write. "C:\a" and "b" need 4 + 1 + 1 bytes plus the terminator, 7 in all.
    if (len + slash + partLen + 1 > size) return false;
    if (slash) buffer[len++] = '\\';
    std::memcpy(buffer + len, part, partLen + 1);
    return true;
}

bool AddTrailingBackslash(char *buffer, size_t size)
{
    size_t len = std::strlen(buffer);
    if (len == 0 || EndsWithBackslash(buffer)) return true;
    if (len + 2 > size) return false;
    buffer[len] = '\\';
    buffer[len + 1] = 0;
    return true;
}

void RemoveTrailingBackslash(char *buffer)
{
    size_t len = std::strlen(buffer);
    // Only the length is tested, so any 3-byte text keeps its final backslash.
    if (len != 3 && EndsWithBackslash(buffer)) buffer[len - 1] = 0;
}

const char *GetDelimitedField(const char *text, char delimiter, int field, char *buffer,
                              size_t size)
{
    if (size > 0) buffer[0] = 0;
    if (field < 1) return nullptr;
    const char *start = text;
    for (int i = 1; i < field; ++i) {
        const char *d = std::strchr(start, delimiter);
        // A zero delimiter makes strchr return the terminator, and stepping past that would leave
        // the text; only field 1, the whole text, is available then.
        if (!d || delimiter == 0) return nullptr;
        start = d + 1;
    }
    // For field 2 of "10,20,30", start is at offset 3 and end at 5, giving a length of 2.
    const char *end = std::strchr(start, delimiter);
    size_t len = end ? static_cast<size_t>(end - start) : std::strlen(start);
    if (size > 0) {
        // Cut at size - 1 bytes without splitting a double-byte character.
        size_t n = 0;
        for (const char *p = start; n < len;) {
            size_t step = static_cast<size_t>(NextChar(p) - p);
            if (n + step > len || n + step > size - 1) break;
            n += step;
            p += step;
        }
        std::memcpy(buffer, start, n);
        buffer[n] = 0;
    }
    return start;
}

char *DuplicateString(const char *text)
{
    if (!text) text = "";
    size_t length = std::strlen(text);
    char *copy = new char[length + 1];
    std::memcpy(copy, text, length + 1);
    return copy;
}

void ReplaceString(char **slot, const char *text)
{
    // Copying before the delete lets text point into the old *slot.
    char *copy = DuplicateString(text);
    delete[] *slot;
    *slot = copy;
}
