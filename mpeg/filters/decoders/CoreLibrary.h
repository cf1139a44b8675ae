// A decoder core DLL loaded by full path from the folder of the module that holds this code,
// with its entry points looked up by ordinal. The process's current directory is never used
// or changed.
#pragma once
#include <windows.h>

class CCoreLibrary {
public:
    // fileName: the core's file name, e.g. L"Solvane.dll".
    explicit CCoreLibrary(const wchar_t *fileName);
    ~CCoreLibrary();
    CCoreLibrary(const CCoreLibrary &) = delete;
    CCoreLibrary &operator=(const CCoreLibrary &) = delete;

    bool Loaded() const { return module_ != nullptr; }
    // The export with this ordinal, or null.
    FARPROC Entry(WORD ordinal) const;
    template <class F> F Get(WORD ordinal) const
    {
        return reinterpret_cast<F>(reinterpret_cast<void *>(Entry(ordinal)));
    }

private:
    HMODULE module_ = nullptr;
};

// The full path of fileName in the folder of the module containing this code (false when it
// does not fit).
bool PathBesideThisModule(const wchar_t *fileName, wchar_t *path, DWORD capacity);
