#include "IniDocument.h"
#include "BufferedFile.h"
#include "TextHelpers.h"
#include <cstdlib>
#include <cstdio>
#include <cstring>

CIniDocument::CIniDocument() : loaded(false), modified(false)
{
    fileName[0] = 0;
}

bool CIniDocument::Load(const char *name)
{
    loaded = false;
    CopyText(fileName, sizeof fileName, name);
    leadingLines.clear();
    sections.clear();
    CBufferedFile file;
    if (!file.Open(fileName, CBufferedFile::ModeRead))
        return false;
    DWORD size = GetFileSize(file.Handle(), nullptr);
    if (size == INVALID_FILE_SIZE || size == 0)
        return false;
    std::string text(size, '\0');
    DWORD got = file.Read(&text[0], size);
    file.Close();
    if (got == 0)
        return false;
    Parse(text.data(), got);
    loaded = true;
    modified = false;
    return true;
}

void CIniDocument::Parse(const char *text, size_t n)
{
    size_t pos = 0;
    while (pos < n) {
        // A line ends at LF (a CR before it belongs to the line end) or at the end of the text.
        const char *lf = static_cast<const char *>(std::memchr(text + pos, '\n', n - pos));
        size_t end = lf ? static_cast<size_t>(lf - text) : n;
        size_t next = lf ? end + 1 : n;
        if (lf && end > pos && text[end - 1] == '\r')
            --end;
        std::string line(text + pos, end - pos);
        pos = next;

        size_t close;
        if (!line.empty() && line[0] == '[' && (close = line.find(']')) != std::string::npos) {
            IniSection s;
            s.name = line.substr(1, close - 1);
            s.tail = line.substr(close + 1);
            sections.push_back(std::move(s));
            continue;
        }
        if (sections.empty()) {
            leadingLines.push_back(std::move(line));
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            sections.back().entries.push_back({std::move(line), std::string(), true});
        else
            sections.back().entries.push_back({line.substr(0, eq), line.substr(eq + 1), false});
    }
}

bool CIniDocument::Save(const char *name)
{
    if (name)
        CopyText(fileName, sizeof fileName, name);
    if (!fileName[0])
        return false;
    std::string out;
    for (const std::string &line : leadingLines)
        out += line + "\r\n";
    for (const IniSection &s : sections) {
        out += "[" + s.name + "]" + s.tail + "\r\n";
        for (const IniSection::Entry &e : s.entries) {
            if (e.raw)
                out += e.key + "\r\n";
            else if (!e.value.empty())
                out += e.key + "=" + e.value + "\r\n";
        }
    }
    CBufferedFile file;
    if (!file.Open(fileName, CBufferedFile::ModeWrite))
        return false;
    bool ok = file.WriteString(out.c_str());
    file.Close();
    if (!ok)
        return false;
    loaded = true;
    modified = false;
    return true;
}

const IniSection *CIniDocument::FindSection(const char *section) const
{
    for (const IniSection &s : sections)
        if (EqualNoCase(s.name.c_str(), section))
            return &s;
    return nullptr;
}

bool CIniDocument::Find(const char *section, const char *key, char *buffer, size_t size) const
{
    const IniSection *s = FindSection(section);
    if (!s)
        return false;
    for (const IniSection::Entry &e : s->entries) {
        if (!e.raw && EqualNoCase(e.key.c_str(), key)) {
            CopyText(buffer, size, e.value.c_str());
            return true;
        }
    }
    return false;
}

bool CIniDocument::Set(const char *section, const char *key, const char *value)
{
    IniSection *s = const_cast<IniSection *>(FindSection(section));
    if (!s) {
        sections.push_back(IniSection{section, std::string(), {}});
        s = &sections.back();
    }
    for (IniSection::Entry &e : s->entries) {
        if (!e.raw && EqualNoCase(e.key.c_str(), key)) {
            e.value = value;
            return true;
        }
    }
    // After the section's last pair, ahead of trailing kept lines such as blank separators.
    size_t at = s->entries.size();
    while (at > 0 && s->entries[at - 1].raw)
        --at;
    s->entries.insert(s->entries.begin() + static_cast<std::ptrdiff_t>(at), {key, value, false});
    return true;
}

int CIniDocument::GetInt(const char *section, const char *key, int def) const
{
    char value[512];
    if (!loaded || !Find(section, key, value, sizeof value))
        return def;
    return static_cast<int>(std::strtol(value, nullptr, 10));
}

bool CIniDocument::GetString(const char *section, const char *key, const char *def, char *buffer,
                             size_t size) const
{
    if (size == 0)
        return false;
    CopyText(buffer, size, def ? def : "");
    return loaded && Find(section, key, buffer, size);
}

void CIniDocument::SetInt(const char *section, const char *key, int value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    Set(section, key, text);
    modified = true;
}

void CIniDocument::SetString(const char *section, const char *key, const char *text)
{
    Set(section, key, text);
    modified = true;
}
