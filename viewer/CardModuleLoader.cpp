/*
 * Loads a card library from the registered folder and, for the encoder API, pairs the load with
 * taking a client id. The constructor only builds the path; Load does the work and refuses when no
 * path was built. Free may be repeated, which the chain of destructors relies on.
 */
#include "CardModuleLoader.h"
#include "RegistryKey.h"
#include "TextHelpers.h"

bool CModuleLoader::Load(const char *fileName)
{
    Free();
    module = LoadLibraryA(fileName);
    return module != nullptr;
}

BOOL CModuleLoader::Free()
{
    if (!module) return FALSE;
    BOOL result = FreeLibrary(module);
    module = nullptr;
    return result;
}

void *CModuleLoader::GetProc(const char *name) const
{
    return module ? reinterpret_cast<void *>(GetProcAddress(module, name)) : nullptr;
}

CCardModuleLoader::CCardModuleLoader(const char *fileName)
{
    CRegistryKey key;
    if (!key.Open(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\KOV7200", "", false, KEY_READ)) return;
    if (key.GetString("", "Path", folder, sizeof folder, "") <= 0) {
        folder[0] = 0;
        return;
    }
    CopyText(fullPath, sizeof fullPath, folder);
    // A path that does not fit is emptied, so Load refuses it rather than trying a cut-off name.
    if (!AppendPath(fullPath, fileName, sizeof fullPath)) fullPath[0] = 0;
}

bool CCardModuleLoader::Load()
{
    if (!fullPath[0]) return false;
    char previous[MAX_PATH] = "";
    GetCurrentDirectoryA(sizeof previous, previous);
    SetCurrentDirectoryA(folder);
    bool loaded = loader.Load(fullPath);
    if (previous[0]) SetCurrentDirectoryA(previous);
    return loaded;
}

bool CEncoderApiLoader::Load()
{
    if (!CCardModuleLoader::Load()) return false;
    // The return value tells whether the library was loaded, not whether an id was obtained.
    GetEncoderId(&encoderId);
    return true;
}

void CEncoderApiLoader::Free()
{
    if (IsLoaded()) {
        using ReleaseFn = int(__cdecl *)(unsigned);
        // The release has to come before the unload, because the function lives in the library.
        if (auto release = reinterpret_cast<ReleaseFn>(GetProc("ENC_RELEASE_ID")))
            release(unsigned(encoderId));
        encoderId = 0;
    }
    CCardModuleLoader::Free();
}

int CEncoderApiLoader::GetEncoderId(int *id)
{
    using GetIdFn = int(__cdecl *)(int *);
    auto getId = reinterpret_cast<GetIdFn>(GetProc("ENC_GET_ID"));
    return getId ? getId(id) : 1;
}
