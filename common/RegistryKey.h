// One open registry key, closed with the object.
#pragma once
#include <windows.h>
#include <string>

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
    // With textOnly, a value that is not REG_SZ reads as missing (0, buffer keeps def).
    int GetString(const char *subKey, const char *valueName, char *buffer, DWORD size,
                  const char *def, bool textOnly = false);
    // The REG_SZ value (up to 2048 bytes), def when it is missing or of another type.
    std::string GetStringValue(const char *subKey, const char *valueName, const char *def);

    // Raw access to the open key itself; each true on success, false while no key is open.
    bool SetValue(const char *valueName, DWORD type, const void *data, DWORD size);
    bool QueryValue(const char *valueName, DWORD *type, void *data, DWORD *size);
    // Value or sub-key number index (from 0): its name into name (nameSize bytes), for values
    // also its type and data (each may be null). False past the last one.
    bool EnumValue(DWORD index, char *name, DWORD nameSize, DWORD *type = nullptr,
                   void *data = nullptr, DWORD *dataSize = nullptr);
    bool EnumKey(DWORD index, char *name, DWORD nameSize);
    // Deletes a sub-key that has no sub-keys of its own, or a value.
    bool DeleteKey(const char *subKey);
    bool DeleteValue(const char *valueName);
    // True when the sub-key can be opened for reading.
    bool HasSubKey(const char *subKey);
    // True unless the value is reported missing.
    bool HasValue(const char *valueName);
    // A rectangle as the text "left,top,right,bottom".
    bool SetRect(const char *subKey, const char *valueName, const RECT &rect);
    // Clears rect and takes the decimal fields present in the stored text; false, rect
    // untouched, when the value is missing.
    bool GetRect(const char *subKey, const char *valueName, RECT *rect);

private:
    bool WriteValue(const char *subKey, const char *valueName, DWORD type, const void *data,
                    DWORD size);
    HKEY OpenSubKey(const char *subKey, bool forWrite, bool *failed);

    HKEY hkey = nullptr;
};
