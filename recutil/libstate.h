// Library-wide state of the recording utility library and its registry layout.
#pragma once
#include <windows.h>
#include <string>

namespace brakel {

struct LibraryState {
    DWORD cardFlags = 0;  // bit 0x4: first-series card
    bool pictureControl = false;
    bool ghostReducer = false;
    std::string model = "KOV7200";
    std::string settingsRoot = "SOFTWARE\\QUORVEX\\KOV7200\\BRAKEL";
    std::string appName = "KOV7200";  // caption of every message box
    volatile LONG dialogOpen = 0;     // at most one library dialog at a time
    bool volumeWarningShown = false;
};
LibraryState &Lib();

constexpr DWORD kFirstSeriesCard = 0x4;

// The module whose folder holds CHANNEL.DAT, Schedule\ and Grenlo.exe (null: the program).
void SetLibraryModule(HMODULE module);
HMODULE LibraryModule();
std::string LibraryFolder();  // with trailing backslash

// Registry helpers. Reads of a section fall back to "SOFTWARE\Quorvex\BRAKEL\<section>" when
// the model's key is missing.
int ReadSettingInt(const char *section, const char *value, int def = 0, bool fallback = true);
void WriteSettingInt(const char *section, const char *value, int v);
std::string ReadSettingString(const char *section, const char *value, bool fallback = true);
void WriteSettingString(const char *section, const char *value, const char *text);
// REG_BINARY values: the bytes read (0 when missing or of another type).
DWORD ReadSettingBinary(const char *section, const char *value, void *data, DWORD size,
                        bool fallback = true);
void WriteSettingBinary(const char *section, const char *value, const void *data, DWORD size);

bool RegReadString(HKEY root, const char *key, const char *value, std::string *out);
bool RegReadDword(HKEY root, const char *key, const char *value, DWORD *out);

bool ViewerInstalled(std::string *folder = nullptr);
bool ViewerTakesPartInScheduling();
bool ViewerOwnsScheduling();

extern const char kRecorderKey[];  // the media suite's recorder settings (HKCU)

std::string AddBackslash(std::string s);
bool FileExistsA(const std::string &path);
std::string WideToMb(const std::wstring &w);
std::wstring MbToWide(const std::string &s);

// RAII guard of the dialog-open mark: cleared on every exit of a dialog export.
class DialogMark {
public:
    DialogMark() : held_(InterlockedCompareExchange(&Lib().dialogOpen, 1, 0) == 0) {}
    ~DialogMark()
    {
        if (held_) InterlockedExchange(&Lib().dialogOpen, 0);
    }
    bool Held() const { return held_; }
    DialogMark(const DialogMark &) = delete;
    DialogMark &operator=(const DialogMark &) = delete;

private:
    bool held_;
};

}  // namespace brakel
