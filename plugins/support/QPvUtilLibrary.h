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

    UTIL_IsStillPictureDialogExist_fn IsStillPictureDialogExist = nullptr;
    UTIL_SaveStillPicture_fn SaveStillPicture = nullptr;
    UTIL_CloseDialog_fn CloseDialog = nullptr;
    UTIL_DlgSaveStillImage_fn DlgSaveStillImage = nullptr;
    UTIL_SaveJpegFile_fn SaveJpegFile = nullptr;
    UTIL_SaveBitmapFile_fn SaveBitmapFile = nullptr;

private:
    void Load(const char *dllPath);
    HMODULE module_ = nullptr;
};
