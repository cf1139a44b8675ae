/*
 * Both scans keep the latest match while stepping with CharNextA; path must not be null.
 */
#include "PathText.h"
#include <windows.h>

const char *LastBackslash(const char *path)
{
    const char *found = nullptr;
    for (const char *p = path; *p; p = CharNextA(p))
        if (*p == '\\') found = p;
    return found;
}

const char *ExtensionDot(const char *path)
{
    const char *dot = nullptr;
    for (const char *p = path; *p; p = CharNextA(p)) {
        // Drops dots in folder names: "a.b\c" has no extension.
        if (*p == '\\')
            dot = nullptr;
        else if (*p == '.')
            dot = p;
    }
    return dot;
}
