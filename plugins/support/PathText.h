// Path splitting over byte strings in the system code page: a double-byte character whose trail
// byte is 0x5C (such as "予" in code page 932) is never taken for a backslash.
#pragma once

// The last backslash of path; null when it has none.
const char *LastBackslash(const char *path);
inline char *LastBackslash(char *path)
{
    return const_cast<char *>(LastBackslash(static_cast<const char *>(path)));
}
// The last "." after the last backslash; null when the file name has none.
const char *ExtensionDot(const char *path);
inline char *ExtensionDot(char *path)
{
    return const_cast<char *>(ExtensionDot(static_cast<const char *>(path)));
}
