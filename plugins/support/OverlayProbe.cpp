/*
 * Tries out on the real display whether an overlay surface can be created and keyed.
 * DisplayOverlayProbe creates the primary surface, then a small overlay in the best format on
 * offer, then sets a magenta destination key on the primary. A failing step leaves the one-pass
 * loop with result still false, and one block at the end releases whatever was created. Where
 * keying is not available or magenta is not in the palette, the overlay alone counts as success
 * and no key is set.
 */
#include "OverlayProbe.h"
#include <ddraw.h>

namespace {

template <typename T> void SafeRelease(T *&p)
{
    if (p) p->Release();
    p = nullptr;
}

bool SupportsFourCC(IDirectDraw *dd, DWORD fourcc)
{
    DWORD n = 0;
    // The first call asks just for the count, which sizes the array for the second.
    if (FAILED(dd->GetFourCCCodes(&n, nullptr)) || n == 0) return false;
    DWORD *codes = new DWORD[n];
    bool found = false;
    if (SUCCEEDED(dd->GetFourCCCodes(&n, codes)))
        for (DWORD i = 0; i < n && !found; ++i) found = codes[i] == fourcc;
    delete[] codes;
    return found;
}

// Returns null on failure; otherwise the caller owns the reference.
IDirectDrawSurface *CreateOverlay(IDirectDraw *dd, const DDPIXELFORMAT &format)
{
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    d.ddsCaps.dwCaps = DDSCAPS_OVERLAY | DDSCAPS_VIDEOMEMORY;
    d.dwWidth = 16;
    d.dwHeight = 16;
    d.ddpfPixelFormat = format;
    IDirectDrawSurface *s = nullptr;
    if (FAILED(dd->CreateSurface(&d, &s, nullptr))) return nullptr;
    return s;
}

DDPIXELFORMAT Rgb16(DWORD r, DWORD g, DWORD b)
{
    DDPIXELFORMAT f{};
    f.dwSize = sizeof f;
    f.dwFlags = DDPF_RGB;
    f.dwRGBBitCount = 16;
    f.dwRBitMask = r;
    f.dwGBitMask = g;
    f.dwBBitMask = b;
    return f;
}

}  // namespace

bool MagentaKeyFor(int bitCount, uint32_t redMask, uint32_t greenMask, uint32_t blueMask,
                   uint32_t *key)
{
    (void)greenMask;  // magenta: full red and blue, no green
    // Depths below 15 bits, palette surfaces among them, have no usable masks. With 5-6-5 masks
    // the key is 0xF800 | 0x001F = 0xF81F; on failure *key is left untouched.
    if (bitCount < 15 || bitCount > 32 || !redMask || !blueMask) return false;
    *key = redMask | blueMask;
    return true;
}

bool DisplayOverlayProbe()
{
    IDirectDraw *dd = nullptr;
    if (FAILED(DirectDrawCreate(nullptr, &dd, nullptr)) || !dd) return false;
    IDirectDrawSurface *primary = nullptr, *overlay = nullptr;
    IDirectDrawSurface2 *overlay2 = nullptr;
    bool result = false;
    do {
        // DirectDraw requires the cooperative level before a surface can be created; the normal
        // level accepts a null window.
        if (FAILED(dd->SetCooperativeLevel(nullptr, DDSCL_NORMAL))) break;
        DDSURFACEDESC pd{};
        pd.dwSize = sizeof pd;
        pd.dwFlags = DDSD_CAPS;
        pd.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
        if (FAILED(dd->CreateSurface(&pd, &primary, nullptr))) break;
        DDPIXELFORMAT format{};
        format.dwSize = sizeof format;
        bool rgb = false;
        // UYVY is preferred, then YUY2, and 5-6-5 RGB is the fallback when the driver lists
        // neither.
        if (SupportsFourCC(dd, MAKEFOURCC('U', 'Y', 'V', 'Y'))) {
            format.dwFlags = DDPF_FOURCC;
            format.dwFourCC = MAKEFOURCC('U', 'Y', 'V', 'Y');
        } else if (SupportsFourCC(dd, MAKEFOURCC('Y', 'U', 'Y', '2'))) {
            format.dwFlags = DDPF_FOURCC;
            format.dwFourCC = MAKEFOURCC('Y', 'U', 'Y', '2');
        } else {
            format = Rgb16(0xF800, 0x07E0, 0x001F);
            rgb = true;
        }
        overlay = CreateOverlay(dd, format);
        // The 5-5-5 retry applies just to the RGB fallback; a YUV overlay that cannot be created
        // ends the probe with false.
        if (!overlay && rgb) overlay = CreateOverlay(dd, Rgb16(0x7C00, 0x03E0, 0x001F));
        if (!overlay) break;
        if (FAILED(overlay->QueryInterface(IID_IDirectDrawSurface2,
                                           reinterpret_cast<void **>(&overlay2))))
            break;
        DDCAPS caps{};
        caps.dwSize = sizeof caps;
        // A failed GetCaps is treated like a missing destination key: the overlay exists, so the
        // answer is true.
        if (FAILED(dd->GetCaps(&caps, nullptr)) || !(caps.dwCKeyCaps & DDCKEYCAPS_DESTOVERLAY)) {
            result = true;
            break;
        }
        DDSURFACEDESC desc{};
        desc.dwSize = sizeof desc;
        if (FAILED(primary->GetSurfaceDesc(&desc))) break;
        const DDPIXELFORMAT &pf = desc.ddpfPixelFormat;
        DDCOLORKEY key{};
        // On an 8-bit display the key is a palette index. If entry 5 is (255, 0, 255), the key is
        // 5.
        if (pf.dwRGBBitCount == 8) {
            PALETTEENTRY entries[256];
            HDC dc = GetDC(nullptr);
            UINT n = GetSystemPaletteEntries(dc, 0, 256, entries);
            ReleaseDC(nullptr, dc);
            UINT i = 0;
            while (i < n && !(entries[i].peRed == 255 && entries[i].peGreen == 0 &&
                              entries[i].peBlue == 255))
                ++i;
            if (i == n) {
                result = true;
                break;
            }
            // Equal low and high values make the key a single colour instead of a range.
            key.dwColorSpaceLowValue = key.dwColorSpaceHighValue = i;
        } else {
            uint32_t packed = 0;
            if (!MagentaKeyFor(int(pf.dwRGBBitCount), pf.dwRBitMask, pf.dwGBitMask, pf.dwBBitMask,
                               &packed))
                break;
            key.dwColorSpaceLowValue = key.dwColorSpaceHighValue = packed;
        }
        result = SUCCEEDED(primary->SetColorKey(DDCKEY_DESTOVERLAY, &key));
    } while (false);
    // The overlay is hidden before its release. primary is valid here because it was created
    // before any overlay.
    if (overlay) overlay->UpdateOverlay(nullptr, primary, nullptr, DDOVER_HIDE, nullptr);
    SafeRelease(overlay2);
    SafeRelease(overlay);
    SafeRelease(primary);
    SafeRelease(dd);
    return result;
}
