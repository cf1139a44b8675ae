// Text and path helpers over byte strings in the system (ANSI, possibly double-byte) code page.
// A double-byte character is never split and its trail byte is never taken for a backslash,
// a dot or a letter to fold.
#pragma once
#include <windows.h>
#include <cstddef>
#include <string>

// Next character of a byte string: one byte, or two for a lead byte followed by a trail byte.
const char *NextChar(const char *p);

// First occurrence of the single-byte character c, trail bytes skipped; null when none.
const char *FindChar(const char *text, char c);

// Last occurrence of any single-byte character of set, trail bytes skipped (a double-byte
// character may end in 0x5C, the backslash); null, or std::string::npos, when none.
const char *FindLastOf(const char *text, const char *set);
size_t FindLastOf(const std::string &text, const char *set);

// Copies src into dst of size bytes (size > 0): at most size - 1 bytes, never half of a
// double-byte character, always terminated. Returns the bytes copied.
size_t CopyText(char *dst, size_t size, const char *src);

// Equality ignoring case; double-byte characters must match exactly.
bool EqualNoCase(const char *a, const char *b);

// True when the text after the last "." (the whole text when there is none) equals ext,
// ignoring case.
bool HasExtension(const char *path, const char *ext);

// The text after the last backslash into filePart (empty when there is none) and the text
// before it into folderPart (the whole path when there is none). Either may be null; each
// needs room for strlen(path) + 1 bytes.
void SplitAtLastBackslash(const char *path, char *filePart, char *folderPart);

// The last "." after the last backslash, else the terminator.
const char *GetExtension(const char *path);
// The last character of text (its lead byte when double-byte); the terminator when empty.
const char *LastChar(const char *text);

// When text starts with a double quote, removes it and the last character ("\"" becomes "").
void StripQuotes(char *text);
inline void Unquote(char *text)
{
    StripQuotes(text);
}

// Appends part, with a backslash between when buffer is non-empty, lacks a final backslash and
// part is non-empty. False, buffer unchanged, when the result would not fit in size bytes.
bool AppendPath(char *buffer, const char *part, size_t size = MAX_PATH);
// Appends a backslash to a non-empty text that lacks one; false when it would not fit.
bool AddTrailingBackslash(char *buffer, size_t size = MAX_PATH);
// Removes a final backslash unless the text is a 3-character drive root such as "C:\".
void RemoveTrailingBackslash(char *buffer);

// A heap copy of text (new[]; the caller frees it with delete[]); an empty text for null.
char *DuplicateString(const char *text);
// Frees *slot (delete[]) and stores a heap copy of text there.
void ReplaceString(char **slot, const char *text);

// Copies field number field (from 1) of text split at delimiter into buffer (at most size - 1
// bytes, terminated) and returns where the field starts in text; null when text has fewer
// fields (buffer then holds an empty text).
const char *GetDelimitedField(const char *text, char delimiter, int field, char *buffer,
                              size_t size);
