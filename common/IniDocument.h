// A whole INI-style text file held in memory for reading and rewriting.
//
// Lines are "[name]" section heads and "key=value" pairs; keys and values are kept exactly (no
// blanks trimmed, no quotes or comments recognised). Every other line (comments, lines without
// "=", text before the first section, text after "]") is kept in place and written back
// unchanged, NUL bytes included. Files may end lines with CR LF, LF or CR alone and may lack a
// final line end; Save always writes CR LF. Text is in the system code page ("]" is never taken
// from a trail byte), or UTF-8 when the file starts with a UTF-8 byte order mark: the mark is
// written back, and names and values are converted to and from the system code page at this
// interface.
#pragma once
#include <windows.h>
#include <string>
#include <vector>

struct IniSection {
    // One line of the section: a key and value, or a line kept as it was read (raw).
    struct Entry {
        std::string key;  // the whole line when raw
        std::string value;
        bool raw;
    };
    std::string name;
    std::string tail;  // text after "]" on the head line
    std::vector<Entry> entries;
};

class CIniDocument {
public:
    CIniDocument();

    // Reads and parses the whole file. True, loaded and not modified, when at least one byte
    // was read; false for a missing, unreadable or empty file.
    bool Load(const char *fileName);
    // Writes the document to fileName, or to the loaded name when null (created anew).
    bool Save(const char *fileName = nullptr);

    // The value of the first matching key of the first section of that name (case ignored);
    // copied into buffer (at most size - 1 bytes, terminated). False when either is missing.
    bool Find(const char *section, const char *key, char *buffer, size_t size) const;
    // Replaces the first matching key's value, or appends the pair to the section, or appends
    // the section to the document; an empty value removes the first matching pair. False,
    // nothing changed, for text that would not read back as given: a CR or LF anywhere, "]" or
    // a final lone lead byte in the section, "=" in the key, a key starting "[", or text that
    // a UTF-8 document cannot hold.
    bool Set(const char *section, const char *key, const char *value);

    // The value as a signed decimal number (leading blanks and a sign accepted), def when not
    // loaded or not found.
    int GetInt(const char *section, const char *key, int def) const;
    // Copies def, then the found value over it (when loaded); true only when found.
    bool GetString(const char *section, const char *key, const char *def, char *buffer,
                   size_t size) const;
    void SetInt(const char *section, const char *key, int value);
    void SetString(const char *section, const char *key, const char *text);

    bool IsLoaded() const { return loaded; }
    bool IsModified() const { return modified; }
    const char *FileName() const { return fileName; }

private:
    void Parse(const char *text, size_t n);
    const IniSection *FindSection(const char *section) const;
    // Text of the caller's code page as the document stores it, and back.
    std::string ToDocument(const char *text) const;
    std::string FromDocument(const std::string &text) const;
    bool SameName(const std::string &stored, const std::string &wanted) const;
    bool ReadsBack(const char *text) const;

    char fileName[MAX_PATH];
    bool loaded;
    bool modified;
    bool utf8;                              // the file started with a UTF-8 byte order mark
    std::vector<std::string> leadingLines;  // lines before the first section
    std::vector<IniSection> sections;
};
