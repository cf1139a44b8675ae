#include "IniDocument.h"
#include "BufferedFile.h"
#include "TextHelpers.h"
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <initializer_list>

static const char kUtf8Mark[] = "\xEF\xBB\xBF";
static const char kLineEnd[] = "\r\n";
// Written lines: a section head (name, rest of the line) and a pair (key, value, line end).
static const char kSectionLine[] = "[%s]%s";
static const char kPairLine[] = "%s=%s%s";

// Appends format with each "%s" replaced by the next piece; pieces may hold NUL bytes, which a
// printf-style formatter would cut at.
static void AppendLine(std::string &out, const char *format,
                       std::initializer_list<std::string> pieces)
{
    auto piece = pieces.begin();
    for (const char *p = format; *p; ++p) {
        if (p[0] == '%' && p[1] == 's' && piece != pieces.end()) {
            out += *piece++;
            ++p;
        } else {
            out += *p;
        }
    }
}

CIniDocument::CIniDocument() : loaded(false), modified(false), utf8(false)
{
    fileName[0] = 0;
}

// Converts text between two code pages through UTF-16; the text unchanged when that fails.
static std::string Recode(const std::string &text, UINT from, UINT to)
{
    if (text.empty()) return text;
    int wn = MultiByteToWideChar(from, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (wn <= 0) return text;
    std::wstring wide(static_cast<size_t>(wn), L'\0');
    MultiByteToWideChar(from, 0, text.data(), static_cast<int>(text.size()), &wide[0], wn);
    int n = WideCharToMultiByte(to, 0, wide.data(), wn, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return text;
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(to, 0, wide.data(), wn, &out[0], n, nullptr, nullptr);
    return out;
}

std::string CIniDocument::ToDocument(const char *text) const
{
    return utf8 ? Recode(text, CP_ACP, CP_UTF8) : std::string(text);
}

std::string CIniDocument::FromDocument(const std::string &text) const
{
    return utf8 ? Recode(text, CP_UTF8, CP_ACP) : text;
}

// UTF-8 puts no ASCII byte inside a multi-byte character, so folding ASCII letters is enough.
static bool EqualAsciiNoCase(const std::string &a, const std::string &b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

bool CIniDocument::SameName(const std::string &stored, const std::string &wanted) const
{
    return utf8 ? EqualAsciiNoCase(stored, wanted) : EqualNoCase(stored.c_str(), wanted.c_str());
}

bool CIniDocument::Load(const char *name)
{
    loaded = false;
    utf8 = false;
    CopyText(fileName, sizeof fileName, name);
    leadingLines.clear();
    sections.clear();
    CBufferedFile file;
    if (!file.Open(fileName, CBufferedFile::ModeRead)) return false;
    DWORD size = GetFileSize(file.Handle(), nullptr);
    if (size == INVALID_FILE_SIZE || size == 0) return false;
    std::string text(size, '\0');
    DWORD got = file.Read(&text[0], size);
    file.Close();
    if (got == 0) return false;
    size_t skip = 0;
    if (got >= 3 && std::memcmp(text.data(), kUtf8Mark, 3) == 0) {
        utf8 = true;
        skip = 3;
    }
    Parse(text.data() + skip, got - skip);
    loaded = true;
    modified = false;
    return true;
}

void CIniDocument::Parse(const char *text, size_t n)
{
    size_t pos = 0;
    while (pos < n) {
        // A line ends at CR LF, LF, CR or the end of the text. Neither CR nor LF is ever a
        // trail byte.
        size_t end = pos;
        while (end < n && text[end] != '\r' && text[end] != '\n') ++end;
        size_t next = end;
        if (next < n) next += text[next] == '\r' && next + 1 < n && text[next + 1] == '\n' ? 2 : 1;
        std::string line(text + pos, end - pos);
        pos = next;

        // A trail byte of the system code page may be 0x5D; UTF-8 has no such bytes.
        const char *close = nullptr;
        if (!line.empty() && line[0] == '[')
            close = utf8 ? std::strchr(line.c_str(), ']') : FindChar(line.c_str(), ']');
        if (close) {
            size_t at = static_cast<size_t>(close - line.c_str());
            IniSection s;
            s.name = line.substr(1, at - 1);
            s.tail = line.substr(at + 1);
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
    if (name) CopyText(fileName, sizeof fileName, name);
    if (!fileName[0]) return false;
    // Lengths, not C strings: a kept line may hold NUL bytes.
    std::string out = utf8 ? kUtf8Mark : "";
    for (const std::string &line : leadingLines) out += line + kLineEnd;
    for (const IniSection &s : sections) {
        // The head's own tail (text after "]") stays before the line end.
        AppendLine(out, kSectionLine, {s.name, s.tail + kLineEnd});
        for (const IniSection::Entry &e : s.entries) {
            if (e.raw)
                out += e.key + kLineEnd;
            else
                AppendLine(out, kPairLine, {e.key, e.value, kLineEnd});
        }
    }
    CBufferedFile file;
    if (!file.Open(fileName, CBufferedFile::ModeWrite)) return false;
    bool ok = file.Write(out.data(), static_cast<DWORD>(out.size()));
    file.Close();
    if (!ok) return false;
    loaded = true;
    modified = false;
    return true;
}

const IniSection *CIniDocument::FindSection(const char *section) const
{
    std::string wanted = ToDocument(section);
    for (const IniSection &s : sections)
        if (SameName(s.name, wanted)) return &s;
    return nullptr;
}

bool CIniDocument::Find(const char *section, const char *key, char *buffer, size_t size) const
{
    const IniSection *s = FindSection(section);
    if (!s) return false;
    std::string wanted = ToDocument(key);
    for (const IniSection::Entry &e : s->entries) {
        if (!e.raw && SameName(e.key, wanted)) {
            CopyText(buffer, size, FromDocument(e.value).c_str());
            return true;
        }
    }
    return false;
}

// True when text survives the trip into the document's form and back.
bool CIniDocument::ReadsBack(const char *text) const
{
    return !utf8 || FromDocument(ToDocument(text)) == text;
}

bool CIniDocument::Set(const char *section, const char *key, const char *value)
{
    // The head line is parsed up to the first "]" that is no trail byte: a lone lead byte at
    // the end of the name would take the closing one.
    std::string head = std::string(section) + "]";
    if (std::strpbrk(section, "\r\n") ||
        FindChar(head.c_str(), ']') != head.c_str() + head.size() - 1 ||
        std::strpbrk(key, "\r\n=") || key[0] == '[' || std::strpbrk(value, "\r\n") ||
        !ReadsBack(section) || !ReadsBack(key) || !ReadsBack(value))
        return false;
    IniSection *s = const_cast<IniSection *>(FindSection(section));
    if (!s && !*value) return true;
    if (!s) {
        sections.push_back(IniSection{ToDocument(section), std::string(), {}});
        s = &sections.back();
    }
    std::string wanted = ToDocument(key);
    for (auto e = s->entries.begin(); e != s->entries.end(); ++e) {
        if (!e->raw && SameName(e->key, wanted)) {
            // An empty value deletes the key.
            if (*value)
                e->value = ToDocument(value);
            else
                s->entries.erase(e);
            return true;
        }
    }
    if (!*value) return true;
    // After the section's last pair, ahead of trailing kept lines such as blank separators.
    size_t at = s->entries.size();
    while (at > 0 && s->entries[at - 1].raw) --at;
    s->entries.insert(s->entries.begin() + static_cast<std::ptrdiff_t>(at),
                      {std::move(wanted), ToDocument(value), false});
    return true;
}

int CIniDocument::GetInt(const char *section, const char *key, int def) const
{
    char value[512];
    if (!loaded || !Find(section, key, value, sizeof value)) return def;
    return static_cast<int>(std::strtol(value, nullptr, 10));
}

bool CIniDocument::GetString(const char *section, const char *key, const char *def, char *buffer,
                             size_t size) const
{
    if (size == 0) return false;
    CopyText(buffer, size, def ? def : "");
    return loaded && Find(section, key, buffer, size);
}

void CIniDocument::SetInt(const char *section, const char *key, int value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    if (Set(section, key, text)) modified = true;
}

void CIniDocument::SetString(const char *section, const char *key, const char *text)
{
    if (Set(section, key, text)) modified = true;
}
