// Libraries of the card software loaded by name from its folder, each entry point looked up at
// each call; and the scheduler's text log "HALYARD.log" in the user's temporary folder.
#pragma once
#include <windows.h>
#include <cstdint>
#include <string>

struct ScheduleItemBlock;

namespace halvik {

class CLibraryBinding {
public:
    // folder: the card software folder (HKLM Software\Quorvex\KOV7200 "Path") unless given.
    explicit CLibraryBinding(const char *fileName, const char *folder = nullptr);
    virtual ~CLibraryBinding();
    CLibraryBinding(const CLibraryBinding &) = delete;
    CLibraryBinding &operator=(const CLibraryBinding &) = delete;
    virtual bool Load();
    virtual BOOL Unload();
    bool Loaded() const { return module_ != nullptr; }
    // The entry point of that name as a function pointer of type T, null when missing.
    template <class T> T Entry(const char *name) const
    {
        return module_
                   ? reinterpret_cast<T>(reinterpret_cast<void *>(GetProcAddress(module_, name)))
                   : nullptr;
    }
    const std::string &FilePath() const { return path_; }

protected:
    std::string folder_, path_;
    HMODULE module_ = nullptr;
};

class CEncoderBinding : public CLibraryBinding {
public:
    explicit CEncoderBinding(const char *folder = nullptr) : CLibraryBinding("Yarnel.dll", folder)
    {}
    ~CEncoderBinding() override { Unload(); }
    bool Load() override;
    BOOL Unload() override;
    uint32_t Id() const { return id_; }
    int GetCodecConfig(void *record16);
    int SetCodecNumber(int card);
    int GetVideoInputSourceEx(int *mask);

private:
    uint32_t id_ = 0;
    bool haveId_ = false;
};

class CUtilityBinding : public CLibraryBinding {
public:
    explicit CUtilityBinding(const char *folder = nullptr) : CLibraryBinding("Brakel.dll", folder)
    {}
    int ScheduleItemNum();
    int ScheduleItemGet(int index, ScheduleItemBlock *block);
    int ScheduleItemDel(const char *path);
    int ScheduleItemAdd(ScheduleItemBlock *block, const char *application, int runNow);
    int ScheduleItemChange(int id, ScheduleItemBlock *block, int runNow);
    int GetParamFileName(int id, char *buffer, int size);
    int CloseVantrel();    // -1 when missing
    int KovCheckModule();  // -1 when missing
};

// The outside DVD drive library, loaded while a page lists DVD drives.
class CDriveBinding : public CLibraryBinding {
public:
    explicit CDriveBinding(const char *folder = nullptr) : CLibraryBinding("Morlin.dll", folder) {}
    int GetSelectDrive();             // 0 when missing
    int GetFirstDrive(void *drive);   // 0: no drives (also when missing)
    int GetNextDrive(void *drive);    // 0: no more drives (also when missing)
};

// The card state that the probe gives.
struct CardState {
    uint32_t boardFlags = 0;  // bit 0: hardware MPEG encoder
    int inputMask = 0;        // bit 2: tuner
    bool noReprobe = false;
};
// Probes with the encoder API loaded for that time only.
void ProbeCard(CardState *state, const char *folder = nullptr);

// The card software folder with a trailing backslash, or empty.
std::string CardSoftwareFolder();

class CSchedulerLog {
public:
    static std::string Path();  // GetTempPath + "HALYARD.log"
    // One line: "yyyymmdd hh:mm" and the text, CR and LF in the text removed, then CR LF.
    static bool WriteLine(const char *text);
    static bool WriteLine(const char *text, const SYSTEMTIME &at);
    static bool Show();
};

}  // namespace halvik
