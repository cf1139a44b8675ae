/*
 * Loads an external encoder module, picks the driver and microcode it is to use, and calls its
 * data creation entry point with a bitmap and text colour of the library's own. Load must succeed
 * before CreateData can do anything, and the object then holds the module until it is destroyed.
 * CheckModule is separate from that state: it uses the same search for the file but releases the
 * module at once.
 */
#include "zunmodule.h"
#include "libstate.h"
#include "userio.h"
#include <vector>

namespace brakel {

namespace {
const char kSharedKey[] = "SOFTWARE\\Quorvex\\ZUNCompatible";
const char kEncoderKey[] = "SOFTWARE\\Quorvex\\ZUNCompatible\\Encoder";
const char kDefaultDriver[] = "Zorbin.dll";
const char kDefaultMicrocode[] = "v3ub32.ve3";
constexpr int kWizardBitmap = 3041;

typedef int (*SetModuleFn)(const char *, const char *);
typedef int (*CreateDataFn)(HWND, void *, int, DWORD);
typedef HBITMAP (*WizBitmapFn)(HBITMAP);
typedef COLORREF (*WizTextColorFn)(COLORREF);

// Gives null for a null module as well as for a missing export, so callers test one result for
// both.
template <typename Fn> Fn Proc(HMODULE m, const char *name)
{
    return m ? reinterpret_cast<Fn>(reinterpret_cast<void *>(GetProcAddress(m, name))) : nullptr;
}

// Drops drive, folder and extension, so "C:\\x\\Zorbin.dll" compares as "Zorbin".
std::string FileTitle(const std::string &path)
{
    char name[_MAX_FNAME];
    _splitpath(path.c_str(), nullptr, nullptr, name, nullptr);
    return name;
}
}  // namespace

CZunEncoderModule::CZunEncoderModule(const char *name) : name_(name && *name ? name : "ZunWENC.dll")
{}

CZunEncoderModule::~CZunEncoderModule()
{
    if (module_) FreeLibrary(module_);
}

// The registered shared folder is tried first and the system's normal search second, so a missing
// or outdated folder entry does not prevent loading.
HMODULE CZunEncoderModule::LoadModule(const std::string &name)
{
    std::string shared;
    if (RegReadString(HKEY_LOCAL_MACHINE, kSharedKey, "Shared", &shared) && !shared.empty()) {
        if (HMODULE m = LoadLibraryA((AddBackslash(shared) + name).c_str())) return m;
    }
    return LoadLibraryA(name.c_str());
}

bool CZunEncoderModule::Load()
{
    if (module_) return true;
    module_ = LoadModule(name_);
    if (!module_) return false;
    SetModuleFn setModule = Proc<SetModuleFn>(module_, "ZWENC_SetModule");
    // Set before the entry point is tested, so Driver and Microcode have values even for a module
    // that cannot be told which to use.
    driver_ = kDefaultDriver;
    microcode_ = kDefaultMicrocode;
    if (setModule) {
        HKEY k;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kEncoderKey, 0, KEY_READ, &k) != ERROR_SUCCESS) {
            setModule(driver_.c_str(), microcode_.c_str());
        } else {
            // The key is opened only to learn whether it exists; the reads below open it by path.
            RegCloseKey(k);
            std::string candidates[10], microcodes[10];
            int start = 0;
            // Counts down so that the lowest match is the last one assigned: with Zorbin at 3 and
            // 7, start is first 7 and then 3.
            for (int i = 9; i >= 0; --i) {
                char value[32];
                wsprintfA(value, "%u", (unsigned)i);
                RegReadString(HKEY_LOCAL_MACHINE, kEncoderKey, value, &candidates[i]);
                wsprintfA(value, "%u.Microcode", (unsigned)i);
                RegReadString(HKEY_LOCAL_MACHINE, kEncoderKey, value, &microcodes[i]);
                if (microcodes[i].empty()) microcodes[i] = kDefaultMicrocode;
                if (!candidates[i].empty() &&
                    lstrcmpiA(FileTitle(candidates[i]).c_str(), "Zorbin") == 0)
                    start = i;
            }
            // From the first Zorbin candidate up to 9, then from 1 up to it.
            std::vector<int> order;
            // With start 3 the order is 3 to 9, then 1 and 2. Candidate 0 is tried only when start
            // is 0.
            for (int i = start; i <= 9; ++i) order.push_back(i);
            for (int i = 1; i < start; ++i) order.push_back(i);
            bool found = false;
            for (int i : order) {
                if (candidates[i].empty()) continue;
                // Either bit of 0x101 means acceptance: a result of 0x100 ends the search, a
                // result of 2 does not.
                if (setModule(candidates[i].c_str(), microcodes[i].c_str()) & 0x101) {
                    driver_ = candidates[i];
                    microcode_ = microcodes[i];
                    found = true;
                    break;
                }
            }
            // Every candidate was refused, so the defaults are passed last, which keeps the
            // module's final call in step with driver_ and microcode_.
            if (!found) setModule(driver_.c_str(), microcode_.c_str());
        }
    }
    // A module without this export cannot be used. Clearing module_ makes Loaded false and lets a
    // later Load try again.
    if (!Proc<CreateDataFn>(module_, "ZWENC_CreateData")) {
        FreeLibrary(module_);
        module_ = nullptr;
        return false;
    }
    return true;
}

int CZunEncoderModule::CreateData(HWND window, void *data, int a, DWORD flags)
{
    CreateDataFn create = Proc<CreateDataFn>(module_, "ZWENC_CreateData");
    if (!create) return 0;
    WizBitmapFn wizBitmap = Proc<WizBitmapFn>(module_, "ZWENC_WizBitmap");
    WizTextColorFn wizColor = Proc<WizTextColorFn>(module_, "ZWENC_WizTextColor");
    // The appearance is changed only if both setters exist; otherwise the caller's flags go
    // through without the extra bits.
    if (!wizBitmap || !wizColor) return create(window, data, a, flags);
    HMODULE self = LibraryModule() ? LibraryModule() : GetModuleHandleA(nullptr);
    HBITMAP bitmap = (HBITMAP)LoadImageA(self, MAKEINTRESOURCEA(kWizardBitmap), IMAGE_BITMAP, 0, 0,
                                         LR_CREATEDIBSECTION);
    HBITMAP oldBitmap = wizBitmap(bitmap);
    COLORREF oldColor = wizColor(0xFFFFFF);
    int r = create(window, data, a, flags | 0x4003);
    // The old bitmap goes back before ours is deleted, or the module would be left holding a dead
    // handle.
    wizBitmap(oldBitmap);
    wizColor(oldColor);
    if (bitmap) DeleteObject(bitmap);
    return r;
}

bool CZunEncoderModule::CheckModule(HWND parent, const char *name)
{
    HMODULE m = LoadModule(name && *name ? name : "ZunWENC.dll");
    if (m) {
        FreeLibrary(m);
        return true;
    }
    // Read at once, before another system call can replace the code.
    DWORD error = GetLastError();
    char *text = nullptr;
    // The system allocates the text and stores its address in text, hence the cast and the
    // LocalFree. On failure text stays null and the message is empty.
    FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                       FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, error, 0, (char *)&text, 0, nullptr);
    ShowUserMessage(parent, text ? text : "", MB_OK | MB_ICONEXCLAMATION);
    if (text) LocalFree(text);
    return false;
}

}  // namespace brakel
