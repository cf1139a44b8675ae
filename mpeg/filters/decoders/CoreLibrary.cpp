#include "CoreLibrary.h"

#include <wchar.h>

bool PathBesideThisModule(const wchar_t *fileName, wchar_t *path, DWORD capacity)
{
    HMODULE self = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&PathBesideThisModule), &self))
        return false;
    DWORD n = GetModuleFileNameW(self, path, capacity);
    if (n == 0 || n >= capacity) return false;
    wchar_t *slash = wcsrchr(path, L'\\');
    if (!slash) slash = wcsrchr(path, L'/');
    size_t folder = slash ? size_t(slash - path) + 1 : 0;
    size_t name = wcslen(fileName);
    if (folder + name + 1 > capacity) return false;
    wmemcpy(path + folder, fileName, name + 1);
    return true;
}

CCoreLibrary::CCoreLibrary(const wchar_t *fileName)
{
    wchar_t path[MAX_PATH * 2];
    if (!PathBesideThisModule(fileName, path, sizeof path / sizeof path[0])) return;
    // The altered search order finds the core's own dependencies beside it too.
    module_ = LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

CCoreLibrary::~CCoreLibrary()
{
    if (module_) FreeLibrary(module_);
}

FARPROC CCoreLibrary::Entry(WORD ordinal) const
{
    return module_ ? GetProcAddress(module_, MAKEINTRESOURCEA(ordinal)) : nullptr;
}
