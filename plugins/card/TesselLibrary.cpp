/*
 * Keeps one process-wide record of the loaded library and its five function pointers. Load finds
 * the DLL and binds the pointers, so it has to succeed before create, write, close, oldest or
 * setWindow is called. CreateFilter needs it only on its fallback path, when COM can't supply the
 * class.
 */
#include "TesselLibrary.h"
#include "PathText.h"
#include <objbase.h>
#include <cstring>

const GUID kClsidRingSource = {
    0xADC912F3, 0xD62A, 0x43C1, {0x8D, 0x75, 0x2A, 0x66, 0x5A, 0x64, 0xE9, 0x67}};
const GUID kClsidGrowingSplitter = {
    0x49B0DF88, 0x4BF2, 0x4D91, {0xBE, 0x79, 0xAA, 0x80, 0xBF, 0xF3, 0x8B, 0xBD}};

TesselLibrary &Tessel()
{
    static TesselLibrary library;
    return library;
}

namespace {

template <typename F> F Bind(HMODULE m, const char *name)
{
    return reinterpret_cast<F>(reinterpret_cast<void *>(GetProcAddress(m, name)));
}

}  // namespace

bool TesselLibrary::Load()
{
    // The search runs until a module is found; later calls just recheck the pointers, so a DLL
    // lacking one function fails every time.
    if (!module) {
        // Beside the module this code is linked into.
        HMODULE self = nullptr;
        // The address of Tessel() identifies the module holding this code, and the unchanged count
        // means no FreeLibrary is owed.
        GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                               GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCSTR>(&Tessel), &self);
        char path[MAX_PATH] = {};
        GetModuleFileNameA(self, path, MAX_PATH);
        char *slash = LastBackslash(path);
        // 11 is the ten letters of the name plus the terminator: a slash at index 248 still fits,
        // ending at 259.
        if (slash && size_t(slash - path) + 11 < MAX_PATH) {
            strcpy(slash + 1, "Tessel.dll");
            module = LoadLibraryA(path);
        }
        if (!module) module = LoadLibraryA("Tessel.dll");
        if (!module) return false;
        create = Bind<CreateFn>(module, "tsCreateFile");
        write = Bind<WriteFn>(module, "tsWriteFile");
        close = Bind<CloseFn>(module, "tsCloseHandle");
        oldest = Bind<OldestFn>(module, "tsGetMinAccessibleTime");
        setWindow = Bind<WindowFn>(module, "tsSetErrorMessageWnd");
    }
    return create && write && close && oldest && setWindow;
}

// Null on failure; otherwise the caller owns one reference and must release it.
IBaseFilter *TesselLibrary::CreateFilter(REFCLSID clsid)
{
    IBaseFilter *f = nullptr;
    if (SUCCEEDED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                   reinterpret_cast<void **>(&f))))
        return f;
    // Not registered: Tessel.dll's own class factory.
    if (!Load()) return nullptr;
    typedef HRESULT(STDAPICALLTYPE * GetClassFn)(REFCLSID, REFIID, void **);
    auto get = Bind<GetClassFn>(module, "DllGetClassObject");
    IClassFactory *factory = nullptr;
    if (!get || FAILED(get(clsid, IID_IClassFactory, reinterpret_cast<void **>(&factory))))
        return nullptr;
    factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void **>(&f));
    factory->Release();
    return f;
}
