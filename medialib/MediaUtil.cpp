/*
 * Small helpers for paths, delimited text, rectangles kept in the registry and string resources.
 * Text is walked with NextChar rather than byte by byte, so the second byte of a double-byte
 * character is not mistaken for a separator. Rectangles are stored as four comma-separated
 * numbers, which GetRegRect reads back through ParseRectText and GetField.
 */
#include "MediaUtil.h"
#include "TextHelpers.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>

// LoadLibString takes its strings from this module, so it must be set before the first call.
HINSTANCE MLibInstance = nullptr;

// Compares the text after the last dot, ignoring case; ext is given without its dot. A path
// without a dot matches only an empty ext.
bool MLibHasExtension(const char *path, const char *ext)
{
    const char *dot = nullptr;
    for (const char *p = path; *p; p = NextChar(p))
        if (*p == '.') dot = p;
    const char *tail = dot ? dot + 1 : "";
    return lstrcmpiA(tail, ext) == 0;
}

bool IsMpegFile(const char *path)
{
    static const char *const kExt[] = {"mp2", "mpeg", "mpg", "mpv", "mpa", "m2p", "m2v", "m2a"};
    for (const char *e : kExt)
        if (MLibHasExtension(path, e)) return true;
    return false;
}

// "C:\TV\a.mpg" gives "C:\TV" and "a.mpg". Either output may be null; one that is given needs room
// for the whole path.
void MLibSplitPath(const char *path, char *folder, char *name)
{
    const char *slash = nullptr;
    for (const char *p = path; *p; p = NextChar(p))
        if (*p == '\\') slash = p;
    if (!slash) {
        if (name) strcpy(name, path);
        if (folder) folder[0] = 0;
        return;
    }
    if (name) strcpy(name, slash + 1);
    if (folder) {
        memcpy(folder, path, slash - path);
        folder[slash - path] = 0;
    }
}

// Fields count from 1: field 2 of "a,b,c" is "b". The result points into text, where the field is
// not terminated, and is null when there are too few fields. An empty field is still found.
const char *GetField(const char *text, char delimiter, int n, char *buffer, size_t size)
{
    if (size) buffer[0] = 0;
    const char *p = text;
    for (int i = 1; i < n; ++i) {
        while (*p && *p != delimiter) p = NextChar(p);
        if (!*p) return nullptr;
        ++p;
    }
    const char *start = p;
    size_t len = 0;
    while (*p && *p != delimiter) {
        const char *next = NextChar(p);
        // Stops before a character that would not fit whole, leaving one byte for the terminator.
        if (len + (next - p) <= size - 1)
            len += next - p;
        else
            break;
        p = next;
    }
    if (size) {
        memcpy(buffer, start, len);
        buffer[len] = 0;
    }
    return start;
}

bool SetRegRect(HKEY root, const char *path, const char *value, const RECT &rect)
{
    char text[64];
    snprintf(text, sizeof text, "%d,%d,%d,%d", (int)rect.left, (int)rect.top, (int)rect.right,
             (int)rect.bottom);
    HKEY k;
    if (RegCreateKeyExA(root, path, 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr) !=
        ERROR_SUCCESS)
        return false;
    bool ok = RegSetValueExA(k, value, 0, REG_SZ, (const BYTE *)text, (DWORD)strlen(text) + 1) ==
              ERROR_SUCCESS;
    RegCloseKey(k);
    return ok;
}

// Missing fields stay 0, so "10,20" gives left 10, top 20 and zeros for the rest.
void ParseRectText(const char *text, RECT *rect)
{
    LONG *f[4] = {&rect->left, &rect->top, &rect->right, &rect->bottom};
    *rect = RECT{0, 0, 0, 0};
    char field[32];
    for (int i = 0; i < 4; ++i) {
        if (!GetField(text, ',', i + 1, field, sizeof field)) break;
        *f[i] = strtol(field, nullptr, 10);
    }
}

bool GetRegRect(HKEY root, const char *path, const char *value, RECT *rect)
{
    char text[256] = {0};
    HKEY k;
    if (RegOpenKeyExA(root, path, 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
    // Holding back one byte of the zeroed buffer keeps the text terminated. Longer values fail the
    // query, and rect is then left unchanged.
    DWORD type = 0, size = sizeof text - 1;
    LONG r = RegQueryValueExA(k, value, nullptr, &type, (BYTE *)text, &size);
    RegCloseKey(k);
    if (r != ERROR_SUCCESS || type != REG_SZ || !text[0]) return false;
    ParseRectText(text, rect);
    return true;
}

void LoadLibString(UINT id, char *buffer, int size)
{
    if (!LoadStringA(MLibInstance, id, buffer, size)) buffer[0] = 0;
}
