// The plug-ins' settings key: a registry key chosen by index from a fixed table, with reads that
// fall back to a default and writes that do nothing when the key could not be opened.
#pragma once
#include <windows.h>
#include <cstddef>

class SettingsKey {
public:
    SettingsKey() = default;
    SettingsKey(int index, const char *subKey) { Open(index, subKey); }
    ~SettingsKey() { Close(); }
    SettingsKey(const SettingsKey &) = delete;
    SettingsKey &operator=(const SettingsKey &) = delete;

    // Creates the key when missing. Indexes 7 and 8 are under HKLM (read and write, else
    // read-only), every other index under HKCU.
    bool Open(int index, const char *subKey);
    void Close();
    bool IsOpen() const { return key_ != nullptr; }
    LONG OpenResult() const { return result_; }

    DWORD GetDword(const char *name, DWORD def) const;
    void SetDword(const char *name, DWORD value);
    // Reads a string of up to 260 bytes into buffer (size bytes, at most 260 used), always
    // terminated within it; else copies def there when given.
    bool GetString(const char *name, const char *def, char *buffer, size_t size) const;
    template <size_t N> bool GetString(const char *name, const char *def, char (&buffer)[N]) const
    {
        return GetString(name, def, buffer, N);
    }
    double GetDouble(const char *name, double def) const;

    // The path of an index (below its root), with subKey appended; root set to HKCU or HKLM.
    static void PathOf(int index, const char *subKey, HKEY *root, char *path, size_t size);

private:
    HKEY key_ = nullptr;
    LONG result_ = ERROR_INVALID_HANDLE;
};
