/*
 * Turns a small index into a registry path, opens that key and reads typed values with fallbacks.
 * Open has to succeed first: on a closed key the getters return their defaults and SetDword does
 * nothing. GetDouble is built on GetString, as numbers with fractions are stored as text.
 */
#include "SettingsKey.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>

void SettingsKey::PathOf(int index, const char *subKey, HKEY *root, char *path, size_t size)
{
    const char *base = "Software\\Quorvex\\Halyard\\Settings\\Dll";
    const char *tail = "";
    *root = HKEY_CURRENT_USER;
    // Index 2 with subKey "X" gives Software\Quorvex\Halyard\Settings\Dll\Disc\DVD\X. An index
    // without a case, such as 4, uses the base path alone. Only 7 and 8 lie under the local
    // machine root.
    switch (index) {
    case 1: tail = "\\Video"; break;
    case 2: tail = "\\Disc\\DVD"; break;
    case 3: tail = "\\Disc\\VideoCD"; break;
    case 5: tail = "\\Video\\Player"; break;
    case 6: tail = "\\Video\\Recorder\\ClosedCaption"; break;
    case 7:
        base = "Software\\Quorvex\\Halyard\\Settings";
        *root = HKEY_LOCAL_MACHINE;
        break;
    case 8:
        base = "Software\\Quorvex\\Halyard\\Settings\\MPEG1 Coder";
        *root = HKEY_LOCAL_MACHINE;
        break;
    case 9: base = "Software\\Ivarel\\Common"; break;
    case 10: base = "Software\\Quorvex\\Lumio7300\\lumdsr"; break;
    default: break;
    }
    if (subKey && *subKey)
        snprintf(path, size, "%s%s\\%s", base, tail, subKey);
    else
        snprintf(path, size, "%s%s", base, tail);
}

bool SettingsKey::Open(int index, const char *subKey)
{
    Close();
    HKEY root;
    char path[512];
    PathOf(index, subKey, &root, path, sizeof path);
    DWORD disposition = 0;
    if (root == HKEY_LOCAL_MACHINE) {
        result_ = RegCreateKeyExA(root, path, 0, nullptr, 0,
                                  KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE, nullptr, &key_,
                                  &disposition);
        // Ordinary accounts often lack write access under the local machine root, so a plain
        // read-only open follows. A key opened this way serves reads but not SetDword.
        if (result_ != ERROR_SUCCESS) result_ = RegOpenKeyExA(root, path, 0, KEY_READ, &key_);
    } else {
        result_ = RegCreateKeyExA(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_,
                                  &disposition);
    }
    if (result_ != ERROR_SUCCESS) key_ = nullptr;
    return key_ != nullptr;
}

void SettingsKey::Close()
{
    if (key_) RegCloseKey(key_);
    key_ = nullptr;
}

DWORD SettingsKey::GetDword(const char *name, DWORD def) const
{
    DWORD value = 0, size = sizeof value, type = 0;
    // The size decides and not the type: any 4-byte value is accepted, while a shorter or longer
    // one gives def.
    if (!key_ ||
        RegQueryValueExA(key_, name, nullptr, &type, reinterpret_cast<BYTE *>(&value), &size) !=
            ERROR_SUCCESS ||
        size != sizeof value)
        return def;
    return value;
}

void SettingsKey::SetDword(const char *name, DWORD value)
{
    if (key_)
        RegSetValueExA(key_, name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value),
                       sizeof value);
}

// False means the value was not used: buffer then holds def, or is left as it was when def is
// null. Text longer than size - 1 is cut.
bool SettingsKey::GetString(const char *name, const char *def, char *buffer, size_t size) const
{
    if (!buffer || size == 0) return false;
    if (size > 260) size = 260;
    // One byte beyond the 260 read keeps an unterminated value terminated.
    char text[261] = {};
    DWORD got = 260, type = 0;
    if (key_ &&
        RegQueryValueExA(key_, name, nullptr, &type, reinterpret_cast<BYTE *>(text), &got) ==
            ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ)) {
        // got counts the bytes read, with the stored null if there is one, so this ends text
        // either way.
        text[got < 260 ? got : 260] = 0;
        lstrcpynA(buffer, text, static_cast<int>(size));
        return true;
    }
    if (def) lstrcpynA(buffer, def, static_cast<int>(size));
    return false;
}

double SettingsKey::GetDouble(const char *name, double def) const
{
    char text[261];
    // With a null default text stays unset on failure, so it must not reach strtod.
    if (!GetString(name, nullptr, text)) return def;
    char *end = nullptr;
    double v = strtod(text, &end);
    // end stays at text when no number was found: "abc" gives def, while "1.5x" gives 1.5.
    return end == text ? def : v;
}
