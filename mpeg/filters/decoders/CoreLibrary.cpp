/*
 * Builds full paths from the folder of the module containing this code, and uses them to load the
 * decoder core DLLs and to switch the current directory. SharedCore hands out process-wide library
 * objects, whose Entry then resolves exports by ordinal. A failed load is not reported at once:
 * module_ stays null, Entry returns null, and callers find out from the null entry points.
 */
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
    // GetModuleFileNameW returns the full capacity when it truncates, so n equal to capacity is a
    // failure too.
    if (n == 0 || n >= capacity) return false;
    wchar_t *slash = wcsrchr(path, L'\\');
    if (!slash) slash = wcsrchr(path, L'/');
    size_t folder = slash ? size_t(slash - path) + 1 : 0;
    size_t name = wcslen(fileName);
    if (folder + name + 1 > capacity) return false;
    // The count name + 1 takes in the terminator; an empty fileName therefore leaves the folder
    // with its trailing separator.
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

CCoreLibrary &SharedCore(const wchar_t *fileName)
{
    // Never freed: the cores stay loaded until the process ends (a free at unload would run
    // under the loader lock).
    static CCoreLibrary *solvane = new CCoreLibrary(L"Solvane.dll");
    static CCoreLibrary *vimbrel = new CCoreLibrary(L"Vimbrel.dll");
    return wcscmp(fileName, L"Vimbrel.dll") == 0 ? *vimbrel : *solvane;
}

CCoreFolderScope::CCoreFolderScope()
{
    DWORD n = GetCurrentDirectoryW(sizeof previous_ / sizeof previous_[0], previous_);
    if (n == 0 || n >= sizeof previous_ / sizeof previous_[0]) return;
    wchar_t folder[MAX_PATH * 2];
    if (!PathBesideThisModule(L"", folder, sizeof folder / sizeof folder[0])) return;
    size_t len = wcslen(folder);
    if (len > 3 && (folder[len - 1] == L'\\' || folder[len - 1] == L'/')) folder[len - 1] = 0;
    switched_ = SetCurrentDirectoryW(folder) != FALSE;
}

CCoreFolderScope::~CCoreFolderScope()
{
    if (switched_) SetCurrentDirectoryW(previous_);
}
