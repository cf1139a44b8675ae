// Stand-in for the second card series' encoder module. ZWENC_SetModule accepts a driver module
// whose file is present and answers 0x101; ZWENC_CreateData fills the caller's 16-byte block with
// the module, the flags and the wizard settings in force during the call.
#include <windows.h>
#include <cstring>
#include <string>

static std::string g_driver, g_microcode;
static HBITMAP g_bitmap;
static COLORREF g_textColor;

extern "C" int ZWENC_SetModule(const char *driver, const char *microcode)
{
    if (!driver || !microcode) return 0;
    HMODULE m = LoadLibraryExA(driver, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!m) return 0;
    FreeLibrary(m);
    g_driver = driver;
    g_microcode = microcode;
    return 0x101;
}

extern "C" HBITMAP ZWENC_WizBitmap(HBITMAP bitmap)
{
    HBITMAP old = g_bitmap;
    g_bitmap = bitmap;
    return old;
}

extern "C" COLORREF ZWENC_WizTextColor(COLORREF color)
{
    COLORREF old = g_textColor;
    g_textColor = color;
    return old;
}

struct ZunData {
    DWORD flags;
    DWORD moduleSet;
    DWORD hasBitmap;
    COLORREF textColor;
};

extern "C" int ZWENC_CreateData(HWND, void *data, int, DWORD flags)
{
    if (!data) return 0;
    ZunData d = {flags, g_driver.empty() ? 0u : 1u, g_bitmap ? 1u : 0u, g_textColor};
    memcpy(data, &d, sizeof d);
    return 1;
}
