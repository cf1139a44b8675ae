// The manager's texts in the table of the system's language, as its programs write them.
#pragma once
#include <windows.h>
#include <cstdio>
#include <string>
#include "ManagerStrings.h"

inline std::string Text(unsigned id)
{
    return ManagerString(id);
}
template <class... Args>
std::string TextOf(unsigned id, Args... args)
{
    char buffer[1024];
    snprintf(buffer, sizeof buffer, ManagerString(id), args...);
    return buffer;
}
// The text of an id up to its first conversion ("%...").
inline std::string TextBefore(unsigned id)
{
    std::string t = ManagerString(id);
    return t.substr(0, t.find('%'));
}
// The end of the log's summary line from its duration on, with the channel name in its place.
inline std::string SummaryEnd(const char *channel)
{
    std::string t = ManagerString(IDS_SUMMARY);
    size_t at = t.find("%u");  // the duration's conversion
    t = at == std::string::npos ? t : t.substr(at + 2);
    size_t name = t.find("%s");
    if (name != std::string::npos) t.replace(name, 2, channel);
    return t;
}
// A UTF-8 text in the ANSI code page (the manager's texts are handed out so).
inline std::string Ansi(const char *utf8)
{
    wchar_t wide[1024];
    if (!MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide, 1024)) return "";
    char ansi[2048];
    if (!WideCharToMultiByte(CP_ACP, 0, wide, -1, ansi, sizeof ansi, nullptr, nullptr)) return "";
    return ansi;
}
inline std::string ErrorText(int error)
{
    return EncoderErrorText(error);
}
