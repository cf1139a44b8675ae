// Loaders for the libraries of the card software, found through HKLM
// "Software\Quorvex\KOV7200" value "Path".
#pragma once
#include <windows.h>

class CModuleLoader {
public:
    CModuleLoader() = default;
    ~CModuleLoader() { Free(); }
    CModuleLoader(const CModuleLoader &) = delete;
    CModuleLoader &operator=(const CModuleLoader &) = delete;

    // Frees a loaded module first; loads fileName by its full path only.
    bool Load(const char *fileName);
    // The unload's result; 0 when nothing was loaded.
    BOOL Free();
    void *GetProc(const char *name) const;
    HMODULE Handle() const { return module; }

private:
    HMODULE module = nullptr;
};

class CCardModuleLoader {
public:
    explicit CCardModuleLoader(const char *fileName);
    virtual ~CCardModuleLoader() { Free(); }
    // Makes the card folder current while it loads the full path. Without a "Path" value nothing
    // is loaded: the bare name never goes to the library search.
    virtual bool Load();
    virtual void Free() { loader.Free(); }
    bool IsLoaded() const { return loader.Handle() != nullptr; }
    void *GetProc(const char *name) const { return loader.GetProc(name); }
    const char *Folder() const { return folder; }

protected:
    char folder[MAX_PATH] = "";
    char fullPath[MAX_PATH] = "";
    CModuleLoader loader;
};

// The encoder API with one client id, taken at load and released before the unload.
class CEncoderApiLoader : public CCardModuleLoader {
public:
    explicit CEncoderApiLoader(const char *fileName) : CCardModuleLoader(fileName) {}
    ~CEncoderApiLoader() override { Free(); }
    bool Load() override;
    void Free() override;
    // ENC_GET_ID's result; 1 when nothing is loaded.
    int GetEncoderId(int *id);
    int EncoderId() const { return encoderId; }

private:
    int encoderId = 0;
};
