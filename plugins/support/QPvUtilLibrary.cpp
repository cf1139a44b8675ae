/*
 * Loads the still-picture DLL from the folder named in the registry and saves images through its
 * exports. Load binds the six functions or unloads the DLL again, so module_ alone tells whether
 * they can be called. SaveDib takes size and dimensions from the header and goes through
 * SaveStill.
 */
#include "QPvUtilLibrary.h"
#include <cstdio>
#include <cstring>

QPvUtilLibrary::QPvUtilLibrary()
{
    char folder[261] = {};
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\Pavilo", 0, nullptr, 0, KEY_READ,
                        nullptr, &key, nullptr) == ERROR_SUCCESS) {
        DWORD size = 260, type = 0;
        if (RegQueryValueExA(key, "Path", nullptr, &type, reinterpret_cast<BYTE *>(folder),
                             &size) != ERROR_SUCCESS)
            folder[0] = 0;
        // The read is limited to 260 bytes, so this last byte ends a value stored without a null.
        folder[260] = 0;
        RegCloseKey(key);
    }
    char path[400];
    snprintf(path, sizeof path, "%s\\Plug-in\\QPvUtil.dll", folder);
    Load(path);
}

template <typename F> static void Bind(HMODULE m, F &f, const char *name)
{
    f = reinterpret_cast<F>(reinterpret_cast<void *>(GetProcAddress(m, name)));
}

void QPvUtilLibrary::Load(const char *dllPath)
{
    module_ = LoadLibraryA(dllPath);
    if (!module_) return;
    Bind(module_, IsStillPictureDialogExist, "UTIL_IsStillPictureDialogExist");
    Bind(module_, SaveStillPicture, "UTIL_SaveStillPicture");
    Bind(module_, CloseDialog, "UTIL_CloseDialog");
    Bind(module_, DlgSaveStillImage, "UTIL_DlgSaveStillImage");
    Bind(module_, SaveJpegFile, "UTIL_SaveJpegFile");
    Bind(module_, SaveBitmapFile, "UTIL_SaveBitmapFile");
    // One missing export undoes the whole load; the pointers are cleared because they would point
    // into an unloaded module.
    if (!IsStillPictureDialogExist || !SaveStillPicture || !CloseDialog || !DlgSaveStillImage ||
        !SaveJpegFile || !SaveBitmapFile) {
        FreeLibrary(module_);
        module_ = nullptr;
        IsStillPictureDialogExist = nullptr;
        SaveStillPicture = nullptr;
        CloseDialog = nullptr;
        DlgSaveStillImage = nullptr;
        SaveJpegFile = nullptr;
        SaveBitmapFile = nullptr;
    }
}

QPvUtilLibrary::~QPvUtilLibrary()
{
    if (module_) FreeLibrary(module_);
}

bool QPvUtilLibrary::SaveStill(char *path, int width, int height, const void *dib, int dibSize)
{
    if (!module_ || !DlgSaveStillImage(path, width, height, dib)) return false;
    // The extension is read after the dialog, which gets the writable path, so its choice sets the
    // format. "A.JPG" is saved as JPEG; a name without a dot becomes a bitmap.
    const char *dot = strrchr(path, '.');
    bool jpeg = dot && (lstrcmpiA(dot, ".jpg") == 0 || lstrcmpiA(dot, ".jpeg") == 0);
    return jpeg ? SaveJpegFile(path, dib, -1) != FALSE
                : SaveBitmapFile(path, dib, dibSize) != FALSE;
}

bool QPvUtilLibrary::SaveDib(const char *path, const void *dib)
{
    const BITMAPINFOHEADER *h = static_cast<const BITMAPINFOHEADER *>(dib);
    // The dialog needs a writable buffer, so path is copied; a name chosen there does not reach
    // the caller.
    char target[MAX_PATH];
    snprintf(target, sizeof target, "%s", path ? path : "");
    // The header must carry biSizeImage: 230400 gives 40 + 230400 = 230440 bytes.
    int size = static_cast<int>(sizeof(BITMAPINFOHEADER) + h->biSizeImage);
    return SaveStill(target, h->biWidth, h->biHeight, dib, size);
}
