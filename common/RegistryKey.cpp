#include "RegistryKey.h"
#include "TextHelpers.h"
#include <cstring>
#include <string>

CRegistryKey::CRegistryKey(HKEY root, const char *name, REGSAM access, bool create)
{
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
    Close();
    std::string path;
    if (!parent)
        path = std::string("Software\\Quorvex\\") + name;
    else if (!*parent)
        path = name;
    else
        path = std::string(parent) + "\\" + name;
    HKEY key = nullptr;
    LONG rc;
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
    if (!subKey || !*subKey) return hkey;
    HKEY key = nullptr;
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
    if (rc != ERROR_SUCCESS || type != REG_DWORD || size != sizeof value) return def;
    return value;
}

bool CRegistryKey::SetString(const char *subKey, const char *valueName, const char *text)
{
    return WriteValue(subKey, valueName, REG_SZ, text, static_cast<DWORD>(std::strlen(text) + 1));
}

int CRegistryKey::GetString(const char *subKey, const char *valueName, char *buffer, DWORD size,
                            const char *def)
{
    if (size == 0) return 0;
    buffer[0] = 0;
    if (def) CopyText(buffer, size, def);
    if (!hkey) return 0;
    bool failed;
    HKEY key = OpenSubKey(subKey, false, &failed);
    if (failed) return 0;
    // Read into a scratch copy so a failed or oversized read leaves the default in place.
    std::string data(size, '\0');
    DWORD type = 0, got = size;
    LONG rc =
        RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE *>(&data[0]), &got);
    if (key != hkey) RegCloseKey(key);
    if (rc != ERROR_SUCCESS) return 0;
    data.resize(got);
    // A stored text may lack its terminator: cut it to fit, whole characters only.
    size_t end = data.find('\0');
    if (end != std::string::npos) data.resize(end);
    return static_cast<int>(CopyText(buffer, size, data.c_str()));
}
