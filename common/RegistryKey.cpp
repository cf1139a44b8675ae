/*
 * Owns one registry key handle and reads, writes, lists and deletes beneath it. Open must succeed
 * first; without a key, reads give their default and the other calls return false. The typed
 * setters end in WriteValue, which together with the typed getters can address a sub-key through
 * OpenSubKey, opened for that call alone. Rectangles are stored as text through the string
 * methods. Close runs on destruction and before each new Open.
 */
#include "RegistryKey.h"
#include "HelperLibrary.h"
#include "TextHelpers.h"
#include <cstdio>
#include <cstring>
#include <string>

CRegistryKey::CRegistryKey(HKEY root, const char *name, REGSAM access, bool create)
{
    // The empty parent makes name a full path below root. A constructor returns no result, so a
    // failed open shows only when later calls fail.
    Open(root, name, "", create, access);
}

CRegistryKey::~CRegistryKey()
{
    Close();
}

void CRegistryKey::Close()
{
    if (hkey) {
        RegCloseKey(hkey);
        hkey = nullptr;
    }
}

bool CRegistryKey::Open(HKEY root, const char *name, const char *parent, bool create, REGSAM access)
{
    // The old key is closed before the attempt, so a failed Open leaves no key rather than the
    // previous one.
    Close();
    std::string path;
    // Null and empty parents differ: null places name under the program's fixed Software branch,
    // "" uses name as it stands, and parent "A" with name "B" gives "A\B".
    if (!parent)
        FormatString(path, "Software\\Quorvex\\%s", name);
    else if (!*parent)
        path = name;
    else
        FormatString(path, "%s\\%s", parent, name);
    // A local handle is used so that hkey is set only after success.
    HKEY key = nullptr;
    LONG rc;
    // Creating also opens a key that already exists, keeping its contents.
    if (create)
        rc = RegCreateKeyExA(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access,
                             nullptr, &key, nullptr);
    else
        rc = RegOpenKeyExA(root, path.c_str(), 0, access, &key);
    if (rc != ERROR_SUCCESS) return false;
    hkey = key;
    return true;
}

// The key the value lives in: hkey itself, or the sub-key opened for the call (the caller
// closes it when it differs from hkey). Null with *failed set when it cannot be had.
HKEY CRegistryKey::OpenSubKey(const char *subKey, bool forWrite, bool *failed)
{
    *failed = false;
    // Without a sub-key the object's own handle is returned, with the access it was opened with.
    if (!subKey || !*subKey) return hkey;
    HKEY key = nullptr;
    // Writing creates a missing sub-key; reading must not, so there a missing one counts as
    // failure.
    LONG rc = forWrite ? RegCreateKeyExA(hkey, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                         KEY_READ | KEY_WRITE, nullptr, &key, nullptr)
                       : RegOpenKeyExA(hkey, subKey, 0, KEY_READ, &key);
    if (rc != ERROR_SUCCESS) {
        *failed = true;
        return nullptr;
    }
    return key;
}

bool CRegistryKey::WriteValue(const char *subKey, const char *valueName, DWORD type,
                              const void *data, DWORD size)
{
    if (!hkey) return false;
    bool failed;
    HKEY key = OpenSubKey(subKey, true, &failed);
    if (failed) return false;
    LONG rc = RegSetValueExA(key, valueName, 0, type, static_cast<const BYTE *>(data), size);
    // Comparing the handles tells a sub-key opened for this call from hkey, which must stay open
    // for later calls.
    if (key != hkey) RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

bool CRegistryKey::SetDword(const char *subKey, const char *valueName, DWORD value)
{
    return WriteValue(subKey, valueName, REG_DWORD, &value, sizeof value);
}

DWORD CRegistryKey::GetDword(const char *subKey, const char *valueName, DWORD def)
{
    if (!hkey) return def;
    bool failed;
    HKEY key = OpenSubKey(subKey, false, &failed);
    if (failed) return def;
    DWORD value = 0, type = 0, size = sizeof value;
    LONG rc =
        RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE *>(&value), &size);
    if (key != hkey) RegCloseKey(key);
    // A value of another type or length gives the default, even a four-byte binary one.
    if (rc != ERROR_SUCCESS || type != REG_DWORD || size != sizeof value) return def;
    return value;
}

bool CRegistryKey::SetString(const char *subKey, const char *valueName, const char *text)
{
    // The terminator is stored too, so "abc" takes 4 bytes. The text must not be null.
    return WriteValue(subKey, valueName, REG_SZ, text, static_cast<DWORD>(std::strlen(text) + 1));
}

// A result of 0 means no text was read, though buffer may then hold the default; a stored empty
// text replaces the default and is not told apart by the result.
int CRegistryKey::GetString(const char *subKey, const char *valueName, char *buffer, DWORD size,
                            const char *def, bool textOnly)
{
    if (size == 0) return 0;
    // Keeps the buffer terminated on the early returns when there is no default.
    buffer[0] = 0;
    if (def) CopyText(buffer, size, def);
    if (!hkey) return 0;
    bool failed;
    HKEY key = OpenSubKey(subKey, false, &failed);
    if (failed) return 0;
    // Read into a scratch copy so a failed or oversized read leaves the default in place.
    std::string data(size, '\0');
    // The size passed in is the capacity and comes back as the bytes stored. With size 4, "abc"
    // and its terminator just fit, while "abcd" needs 5 and fails, leaving the default.
    DWORD type = 0, got = size;
    LONG rc =
        RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE *>(&data[0]), &got);
    if (key != hkey) RegCloseKey(key);
    // With textOnly, expandable strings (REG_EXPAND_SZ) are refused as well, since only REG_SZ
    // passes.
    if (rc != ERROR_SUCCESS || (textOnly && type != REG_SZ)) return 0;
    data.resize(got);
    // A stored text may lack its terminator: cut it to fit, whole characters only.
    size_t end = data.find('\0');
    if (end != std::string::npos) data.resize(end);
    return static_cast<int>(CopyText(buffer, size, data.c_str()));
}

std::string CRegistryKey::GetStringValue(const char *subKey, const char *valueName, const char *def)
{
    // Stored text over 2048 bytes, terminator included, gives the default. A null default gives an
    // empty string.
    char text[2048];
    GetString(subKey, valueName, text, sizeof text, def, true);
    return text;
}

bool CRegistryKey::SetValue(const char *valueName, DWORD type, const void *data, DWORD size)
{
    return WriteValue(nullptr, valueName, type, data, size);
}

// Works on the open key itself and passes the data on raw: size holds the capacity on entry and
// the byte count afterwards, and text may come without a terminator.
bool CRegistryKey::QueryValue(const char *valueName, DWORD *type, void *data, DWORD *size)
{
    return hkey && RegQueryValueExA(hkey, valueName, nullptr, type, static_cast<BYTE *>(data),
                                    size) == ERROR_SUCCESS;
}

// Call with index 0, 1, 2 and so on until false. The name length is a local copy, so the caller's
// is not updated, while dataSize is and must be set again before each call. A buffer that is too
// small also ends in false.
bool CRegistryKey::EnumValue(DWORD index, char *name, DWORD nameSize, DWORD *type, void *data,
                             DWORD *dataSize)
{
    return hkey && RegEnumValueA(hkey, index, name, &nameSize, nullptr, type,
                                 static_cast<BYTE *>(data), dataSize) == ERROR_SUCCESS;
}

bool CRegistryKey::EnumKey(DWORD index, char *name, DWORD nameSize)
{
    return hkey && RegEnumKeyExA(hkey, index, name, &nameSize, nullptr, nullptr, nullptr,
                                 nullptr) == ERROR_SUCCESS;
}

bool CRegistryKey::DeleteKey(const char *subKey)
{
    // The system refuses to delete a key that still has sub-keys, so those must be deleted first.
    return hkey && RegDeleteKeyA(hkey, subKey) == ERROR_SUCCESS;
}

bool CRegistryKey::DeleteValue(const char *valueName)
{
    return hkey && RegDeleteValueA(hkey, valueName) == ERROR_SUCCESS;
}

bool CRegistryKey::HasSubKey(const char *subKey)
{
    if (!hkey) return false;
    HKEY key = nullptr;
    if (RegOpenKeyExA(hkey, subKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

bool CRegistryKey::HasValue(const char *valueName)
{
    // No data is fetched. Any result other than "not found" counts as present.
    return hkey && RegQueryValueExA(hkey, valueName, nullptr, nullptr, nullptr, nullptr) !=
                       ERROR_FILE_NOT_FOUND;
}

bool CRegistryKey::SetRect(const char *subKey, const char *valueName, const RECT &rect)
{
    // Four 32-bit numbers of at most 11 characters, three commas and the terminator need 48 bytes.
    char text[64];
    std::snprintf(text, sizeof text, "%ld,%ld,%ld,%ld", rect.left, rect.top, rect.right,
                  rect.bottom);
    return SetString(subKey, valueName, text);
}

bool CRegistryKey::GetRect(const char *subKey, const char *valueName, RECT *rect)
{
    char text[64];
    // A missing or empty value leaves the caller's rectangle unchanged.
    if (GetString(subKey, valueName, text, sizeof text, nullptr) == 0) return false;
    *rect = RECT{};
    // Fields the text lacks stay 0: "10,20" gives left 10, top 20, right 0 and bottom 0, and still
    // returns true.
    long fields[4] = {0, 0, 0, 0};
    std::sscanf(text, "%ld,%ld,%ld,%ld", &fields[0], &fields[1], &fields[2], &fields[3]);
    rect->left = fields[0];
    rect->top = fields[1];
    rect->right = fields[2];
    rect->bottom = fields[3];
    return true;
}
