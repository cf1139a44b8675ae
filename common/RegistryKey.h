// One open registry key, closed with the object.
#pragma once
#include <windows.h>

class CRegistryKey {
public:
    CRegistryKey() = default;
    // Opens name as given (empty parent) at once.
    CRegistryKey(HKEY root, const char *name, REGSAM access, bool create);
    virtual ~CRegistryKey();
    CRegistryKey(const CRegistryKey &) = delete;
    CRegistryKey &operator=(const CRegistryKey &) = delete;

    // Closes any open key, then opens (or with create, creates) a key below root: with a null
    // parent "Software\Quorvex\<name>", with an empty parent name itself, else
    // "<parent>\<name>". False, no key open, on failure.
    bool Open(HKEY root, const char *name, const char *parent, bool create, REGSAM access);
    void Close();
    HKEY Handle() const { return hkey; }

    // The value setters write into the named sub-key (created when missing) when subKey is
    // non-empty; the getters read from it. All answer the real result of the access.
    bool SetDword(const char *subKey, const char *valueName, DWORD value);
    // The stored REG_DWORD, or def when the key, sub-key or value is missing or the value is not
    // a 4-byte REG_DWORD.
    DWORD GetDword(const char *subKey, const char *valueName, DWORD def);
    bool SetString(const char *subKey, const char *valueName, const char *text);
    // Puts def (or an empty text) into buffer, then the stored value over it; the text always
    // ends within size bytes. Returns the length read, 0 when nothing was read (buffer then
    // keeps def).
    int GetString(const char *subKey, const char *valueName, char *buffer, DWORD size,
                  const char *def);

private:
    bool WriteValue(const char *subKey, const char *valueName, DWORD type, const void *data,
                    DWORD size);
    HKEY OpenSubKey(const char *subKey, bool forWrite, bool *failed);

    HKEY hkey = nullptr;
};
