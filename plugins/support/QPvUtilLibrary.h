// The media suite's still-picture utility library (Plug-in\QPvUtil.dll under the suite's Path),
// loaded for one still save; usable only when all six functions exist.
#pragma once
#include <windows.h>

extern "C" {
typedef BOOL(__cdecl *UTIL_IsStillPictureDialogExist_fn)(void);
typedef BOOL(__cdecl *UTIL_SaveStillPicture_fn)(HWND owner, const void *dib);
typedef BOOL(__cdecl *UTIL_CloseDialog_fn)(void);
typedef BOOL(__cdecl *UTIL_DlgSaveStillImage_fn)(char *path, int width, int height,
                                                 const void *dib);
typedef BOOL(__cdecl *UTIL_SaveJpegFile_fn)(const char *path, const void *dib, int quality);
typedef BOOL(__cdecl *UTIL_SaveBitmapFile_fn)(const char *path, const void *dib, int size);
}

class QPvUtilLibrary {
public:
    QPvUtilLibrary();
    explicit QPvUtilLibrary(const char *dllPath) { Load(dllPath); }
    ~QPvUtilLibrary();
    QPvUtilLibrary(const QPvUtilLibrary &) = delete;
    QPvUtilLibrary &operator=(const QPvUtilLibrary &) = delete;

    bool IsLoaded() const { return module_ != nullptr; }
    // Asks for the target with the library's dialog, then saves a JPEG (".jpg"/".jpeg") or a
    // bitmap of dibSize bytes; false when not loaded, cancelled or the save failed.
    bool SaveStill(char *path, int width, int height, const void *dib, int dibSize);
    // The same for a packed DIB (header and rows), its size and dimensions from its header.
    bool SaveDib(const char *path, const void *dib);

    UTIL_IsStillPictureDialogExist_fn IsStillPictureDialogExist = nullptr;
    UTIL_SaveStillPicture_fn SaveStillPicture = nullptr;
    UTIL_CloseDialog_fn CloseDialog = nullptr;
    UTIL_DlgSaveStillImage_fn DlgSaveStillImage = nullptr;
    UTIL_SaveJpegFile_fn SaveJpegFile = nullptr;
    UTIL_SaveBitmapFile_fn SaveBitmapFile = nullptr;

    // A still saved through the utility: the engine's image taken once the utility loads, and
    // freed after; false when the utility or the image is missing.
    template <class Take, class Free> static BOOL SaveEngineStill(const char *path, Take take, Free free)
    {
        QPvUtilLibrary util;
        void *dib = nullptr;
        if (!util.IsLoaded() || !take(&dib)) return FALSE;
        util.SaveDib(path, dib);
        free();
        return TRUE;
    }

private:
    void Load(const char *dllPath);
    HMODULE module_ = nullptr;
};
