// QPvUtil.dll, the media suite's still-picture utility (stand-in): the save dialog for a still
// picture and the writers of JPEG and bitmap files from a packed DIB.
#include "JpegWriter.h"
#include <windows.h>
#include <commdlg.h>
#include <atomic>
#include <cstring>
#include <vector>

namespace {

std::atomic<HWND> dialogWindow{nullptr};

UINT_PTR CALLBACK DialogHook(HWND hwnd, UINT msg, WPARAM, LPARAM)
{
    if (msg == WM_INITDIALOG)
        dialogWindow = GetParent(hwnd);  // the explorer-style dialog is the hook's parent
    else if (msg == WM_DESTROY)
        dialogWindow = nullptr;
    return 0;
}

// A packed DIB's pixels as top-down RGB rows; false for a form not handled (only 24 and 32 bits
// per pixel, uncompressed).
bool DibToRgb(const void *dib, int *width, int *height, std::vector<uint8_t> &rgb)
{
    if (!dib) return false;
    const auto *bi = static_cast<const BITMAPINFOHEADER *>(dib);
    if (bi->biSize < sizeof(BITMAPINFOHEADER) || (bi->biBitCount != 24 && bi->biBitCount != 32) ||
        (bi->biCompression != BI_RGB && bi->biCompression != BI_BITFIELDS) || bi->biWidth <= 0 ||
        bi->biHeight == 0)
        return false;
    int w = bi->biWidth, h = bi->biHeight < 0 ? -bi->biHeight : bi->biHeight;
    int bytes = bi->biBitCount / 8;
    size_t row = (size_t(w) * bytes + 3) & ~size_t(3);
    const uint8_t *bits = reinterpret_cast<const uint8_t *>(bi) + bi->biSize +
                          (bi->biCompression == BI_BITFIELDS ? 12 : 0) + bi->biClrUsed * 4;
    rgb.resize(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y) {
        const uint8_t *src = bits + row * size_t(bi->biHeight < 0 ? y : h - 1 - y);
        for (int x = 0; x < w; ++x) {
            uint8_t *d = &rgb[(size_t(y) * w + x) * 3];
            d[0] = src[x * bytes + 2], d[1] = src[x * bytes + 1], d[2] = src[x * bytes];
        }
    }
    *width = w;
    *height = h;
    return true;
}

bool WriteWhole(const char *path, const void *data, size_t size)
{
    HANDLE f =
        CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    DWORD done = 0;
    BOOL ok = WriteFile(f, data, DWORD(size), &done, nullptr) && done == size;
    CloseHandle(f);
    return ok;
}

size_t DibBytes(const BITMAPINFOHEADER *bi)
{
    int h = bi->biHeight < 0 ? -bi->biHeight : bi->biHeight;
    size_t row = (size_t(bi->biWidth) * bi->biBitCount / 8 + 3) & ~size_t(3);
    size_t colours =
        bi->biClrUsed ? bi->biClrUsed : (bi->biBitCount <= 8 ? (1u << bi->biBitCount) : 0);
    return bi->biSize + (bi->biCompression == BI_BITFIELDS ? 12 : 0) + colours * 4 + row * h;
}

}  // namespace

extern "C" {

__declspec(dllexport) BOOL __cdecl UTIL_IsStillPictureDialogExist(void)
{
    return dialogWindow.load() != nullptr;
}

__declspec(dllexport) BOOL __cdecl UTIL_CloseDialog(void)
{
    HWND w = dialogWindow;
    if (!w) return FALSE;
    PostMessageA(w, WM_COMMAND, IDCANCEL, 0);
    return TRUE;
}

// Asks where to save the still picture (JPEG or bitmap); path (MAX_PATH) holds the initial name
// and receives the choice. width and height are shown in the title.
__declspec(dllexport) BOOL
    __cdecl UTIL_DlgSaveStillImage(char *path, int width, int height, const void *)
{
    if (!path) return FALSE;
    char title[64];
    wsprintfA(title, "Save still picture (%d x %d)", width, height);
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = GetActiveWindow();
    ofn.lpstrFilter = "JPEG (*.jpg)\0*.jpg\0Bitmap (*.bmp)\0*.bmp\0";
    ofn.lpstrFile = path;
    ofn.nMaxFile = MAX_PATH;
    ofn.lpstrDefExt = "jpg";
    ofn.lpstrTitle = title;
    ofn.Flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_EXPLORER | OFN_ENABLEHOOK;
    ofn.lpfnHook = DialogHook;
    BOOL ok = GetSaveFileNameA(&ofn);
    dialogWindow = nullptr;
    return ok;
}

// quality: 1..100, or -1 for the default (75).
__declspec(dllexport) BOOL __cdecl UTIL_SaveJpegFile(const char *path, const void *dib, int quality)
{
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    if (!path || !DibToRgb(dib, &w, &h, rgb)) return FALSE;
    std::string jpeg = EncodeJpeg(rgb.data(), w, h, quality < 0 ? 75 : quality);
    return WriteWhole(path, jpeg.data(), jpeg.size());
}

// size: the packed DIB's bytes (0: computed from its header).
__declspec(dllexport) BOOL __cdecl UTIL_SaveBitmapFile(const char *path, const void *dib, int size)
{
    if (!path || !dib) return FALSE;
    const auto *bi = static_cast<const BITMAPINFOHEADER *>(dib);
    size_t bytes = size > 0 ? size_t(size) : DibBytes(bi);
    size_t colours =
        bi->biClrUsed ? bi->biClrUsed : (bi->biBitCount <= 8 ? (1u << bi->biBitCount) : 0);
    BITMAPFILEHEADER fh{};
    fh.bfType = 0x4D42;
    fh.bfSize = DWORD(sizeof fh + bytes);
    fh.bfOffBits =
        DWORD(sizeof fh + bi->biSize + (bi->biCompression == BI_BITFIELDS ? 12 : 0) + colours * 4);
    std::vector<uint8_t> file(sizeof fh + bytes);
    memcpy(file.data(), &fh, sizeof fh);
    memcpy(file.data() + sizeof fh, dib, bytes);
    return WriteWhole(path, file.data(), file.size());
}

// Asks for a target and saves the picture there, as JPEG or bitmap by the chosen extension.
__declspec(dllexport) BOOL __cdecl UTIL_SaveStillPicture(HWND, const void *dib)
{
    if (!dib) return FALSE;
    const auto *bi = static_cast<const BITMAPINFOHEADER *>(dib);
    char path[MAX_PATH] = "still.jpg";
    if (!UTIL_DlgSaveStillImage(path, bi->biWidth, bi->biHeight, dib)) return FALSE;
    const char *dot = strrchr(path, '.');
    if (dot && lstrcmpiA(dot, ".bmp") == 0) return UTIL_SaveBitmapFile(path, dib, 0);
    return UTIL_SaveJpegFile(path, dib, -1);
}

}  // extern "C"
