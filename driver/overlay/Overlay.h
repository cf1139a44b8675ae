// One DirectDraw overlay surface kept under an overlay window's client area. The card writes
// live video into it; an owner without a card gets colour bars.
#pragma once
#include "OverlayInterfaces.h"
#include <ddraw.h>
#include <vector>

// Overlay format words, passed unchanged to the codec and the still-image converters.
enum : DWORD {
    kOverlayFormatYuv = 0,
    kOverlayFormatRgb565 = 0x80000000u,
    kOverlayFormatRgb555 = 0x83000000u,
};

// Process-wide overlay settings shared by every overlay and overlay window.
struct OverlayProcessState {
    int frameSizeMode = 1;   // 2, 3, 4 force the surface size (see COverlay::Create)
    bool eraseBlack = true;  // the child window erases black until the next surface exists
};
OverlayProcessState &OverlayProcess();

class COverlay {
public:
    // Exactly one of codec and picture may be set (or neither). keyKind: 0 black, 1 white,
    // 2 magenta or the ini "KeyColor". monitor 0 = the primary display driver.
    COverlay(IOverlayCodec *codec, IOverlayPicture *picture, HWND window, int keyKind,
             HMONITOR monitor);
    ~COverlay();
    COverlay(const COverlay &) = delete;
    COverlay &operator=(const COverlay &) = delete;

    // 0 on success or when there is nothing to do (no size, a surface exists, or the window is
    // hidden unless ignoreVisibility); else the failing DirectDraw result, or E_FAIL when the
    // kernel driver gives no surface address.
    HRESULT Create(bool ignoreVisibility);
    // Hides the overlay and releases every DirectDraw object; 0.
    HRESULT Release();
    // Shows the surface over the stored client rectangle, clipped to the display; 0 when
    // nothing is visible or on success, else the UpdateOverlay result.
    HRESULT UpdatePosition();
    // Client origin moved to (x, y) in screen coordinates; re-creates on a monitor change.
    HRESULT Move(int x, int y);
    // New client size in pixels; the surface follows it up to the source picture size.
    HRESULT Resize(int cx, int cy);
    // Release then Create, keeping the picture of a paused codec overlay.
    HRESULT Recreate();
    // Without a buffer: *length = image size, 0. With one: copies the surface (the codec's
    // picture paused meanwhile); 1 without a surface or when *length is too small.
    int GetFrame(void *buffer, DWORD *length, DDSURFACEDESC *description);
    // Writes a picture saved by GetFrame back, scaled to the current surface; 0 or 1.
    int PutFrame(const void *buffer, DWORD length, const DDSURFACEDESC *description);
    // Periodic refresh (flips or a lock round trip). Never waits for the window thread: while
    // it creates or releases the surface the refresh is skipped with DDERR_WASSTILLDRAWING.
    HRESULT Refresh();
    int EffectiveHeight() const;

    COLORREF ColourKey() const { return colourKey; }
    int Width() const { return width; }
    int Height() const { return height; }
    DWORD Format() const { return format; }
    DWORD FourCC() const { return fourCC; }
    DWORD SurfaceAddress() const { return physicalAddress; }
    bool HasSurface() const { return overlay2 != nullptr; }
    // The DirectDraw object behind the surface (null without one).
    const IDirectDraw *DirectDrawObject() const { return directDraw; }
    RECT Destination() const { return destination; }

private:
    friend int ProbeOverlay(HMONITOR monitor, int width, int height);
    struct DeviceRecord {
        GUID guid;
        HMONITOR monitor;
    };
    static BOOL WINAPI CountDevice(GUID *guid, LPSTR, LPSTR, LPVOID context, HMONITOR);
    static BOOL WINAPI StoreDevice(GUID *guid, LPSTR, LPSTR, LPVOID context, HMONITOR monitor);

    void FindEnumerationEntry();
    void EnumerateDevices();
    HMONITOR WindowMonitor() const;
    int SourceWidth() const;
    int SourceHeight() const;
    HRESULT CreateLocked(bool ignoreVisibility);
    void ReleaseLocked();
    HRESULT LockSurface(IDirectDrawSurface *surface, DDSURFACEDESC *description, DWORD flags);
    bool QueryAddress(void *surface, DWORD *address);
    DWORD ComputeKeyValue(const DDSURFACEDESC &primary, bool *haveKey);
    HRESULT FillInterlaced(DDSURFACEDESC *locked);
    void SetupCodecVideoPort();
    int ReadSurface(void *buffer, DWORD *length, DDSURFACEDESC *description);
    bool ClipToDisplay(RECT *source, RECT *dest);

    IOverlayCodec *codec;
    IOverlayPicture *picture;
    HWND window;
    RECT destination{};  // client area in screen coordinates
    int keyKind;
    HMONITOR monitor;
    // Serialises the window thread's Create and Release with the codec thread's Refresh and
    // the session's GetFrame and PutFrame; guards every DirectDraw pointer below.
    CRITICAL_SECTION surfaceLock;
    IDirectDraw *directDraw = nullptr;
    IDirectDrawSurface *primary = nullptr;
    IDirectDrawSurface *overlay = nullptr;
    IDirectDrawSurface2 *overlay2 = nullptr;
    std::vector<DeviceRecord> devices;
    bool devicesListed = false;
    GUID directDrawDevice = GUID_NULL;  // device of directDraw; GUID_NULL = primary display driver
    int width = 0;
    int height = 0;
    COLORREF colourKey = 0;
    DWORD physicalAddress = 0;
    LONG pitch = 0;
    LONG bytesPerPixel = 0;
    DWORD format = 0;
    DWORD fourCC = 0;  // FOURCC of a YUV surface, 0 for RGB
    bool flipPending = true;
};

// Paints the eight colour bars (white, yellow, cyan, green, magenta, red, blue, black) into a
// locked surface of width x height pixels, in the surface's own layout: YUV in the byte order
// of fourCC ("YUY2" or "UYVY"), or 16-bit RGB 5-6-5 or 5-5-5 by the format word.
void PaintColourBars(BYTE *surface, LONG pitch, int width, int height, DWORD format, DWORD fourCC);

// DrvProbeOverlay: 0 when an overlay surface of that size can be created on the monitor's
// DirectDraw device (0 = primary display), else 2 (also for an empty size).
int ProbeOverlay(HMONITOR monitor, int width, int height);

// Releases the DirectDraw object that released overlays leave for the next one. Called when no
// session of the library is left (never from DllMain: the release may wait for threads).
void ReleaseIdleDirectDraw();
