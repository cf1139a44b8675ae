// The outside encoder module of the second card series ("ZunWENC.dll").
#pragma once
#include <windows.h>
#include <string>

namespace brakel {

class CZunEncoderModule {
public:
    explicit CZunEncoderModule(const char *name = nullptr);  // null: "ZunWENC.dll"
    ~CZunEncoderModule();
    CZunEncoderModule(const CZunEncoderModule &) = delete;
    CZunEncoderModule &operator=(const CZunEncoderModule &) = delete;

    bool Load();  // nothing when loaded already
    bool Loaded() const { return module_ != nullptr; }
    // The driver module and microcode given to ZWENC_SetModule by the last successful load.
    const std::string &Driver() const { return driver_; }
    const std::string &Microcode() const { return microcode_; }
    // ZWENC_CreateData with the library's wizard bitmap and white text installed for the call;
    // 0 when the module or the entry point is missing.
    int CreateData(HWND window, void *data, int a, DWORD flags);
    // Loads and frees the module; shows the system's error text when it cannot be loaded.
    static bool CheckModule(HWND parent, const char *name = nullptr);

private:
    static HMODULE LoadModule(const std::string &name);
    HMODULE module_ = nullptr;
    std::string name_, driver_, microcode_;
};

}  // namespace brakel
