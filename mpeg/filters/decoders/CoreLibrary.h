// A decoder core DLL loaded by full path from the folder of the module that holds this code,
// with its entry points looked up by ordinal.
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

// The core of that name, loaded on first use and kept for the life of the filter set: loading
// and freeing it per filter leaves handles behind on every unload.
CCoreLibrary &SharedCore(const wchar_t *fileName);

// Makes the folder of the module containing this code the process's current directory for
// the scope (a core's creation reads its files from there), and restores the previous one.
class CCoreFolderScope {
public:
    CCoreFolderScope();
    ~CCoreFolderScope();
    CCoreFolderScope(const CCoreFolderScope &) = delete;
    CCoreFolderScope &operator=(const CCoreFolderScope &) = delete;

private:
    wchar_t previous_[MAX_PATH * 2];
    bool switched_ = false;
};

// The full path of fileName in the folder of the module containing this code (false when it
// does not fit).
bool PathBesideThisModule(const wchar_t *fileName, wchar_t *path, DWORD capacity);
