/*
 * Builds a DirectDraw overlay surface, shows it under a window's client area and, when there is a
 * codec, passes the surface's address and layout to the codec's video port. Resize and Move store
 * the client rectangle and re-create the surface when its size or monitor changes; creating it
 * does not show it, UpdatePosition does. A non-null overlay2 marks a usable surface for the
 * reading, writing and refreshing methods, and surfaceLock guards it between threads. Releasing an
 * overlay hands its DirectDraw object to a process-wide idle slot, from which the next overlay on
 * the same device takes it.
 */
#include "Overlay.h"
#include <algorithm>
#include <cstring>

namespace {

const char kIniFile[] = "quorvex.ini";
const char kIniSection[] = "kov.zorbin.conf";
const DWORD kFourCcUyvy = MAKEFOURCC('U', 'Y', 'V', 'Y');
const DWORD kFourCcYuy2 = MAKEFOURCC('Y', 'U', 'Y', '2');
const DWORD kIoctlSurfaceAddress =
    0x1D2020;  // CTL_CODE(0x1D, 0x808, METHOD_BUFFERED, FILE_ANY_ACCESS)

// DirectDraw enumeration level: 0 until first use, 0x500, or 0x600 with the extended entry.
int g_enumerationLevel = 0;
// Stays null unless g_enumerationLevel is 0x600, so the level has to be checked before a call
// through it.
LPDIRECTDRAWENUMERATEEXA g_enumerateEx = nullptr;

// The file name has no path, so Windows looks for it in the Windows directory, not beside the
// program. The cast to INT and back keeps all 32 bits, so a fallback such as 0x80008000 comes back
// unchanged.
UINT IniValue(const char *key, UINT fallback)
{
    return GetPrivateProfileIntA(kIniSection, key, static_cast<INT>(fallback), kIniFile);
}

template <typename T> void ReleaseInterface(T *&p)
{
    if (p) {
        p->Release();
        p = nullptr;
    }
}

// True for Windows NT before version 5. CreateLocked then leaves the frame size modes out and
// keeps the size it was given.
bool IsOldNt()
{
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    return GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_NT &&
           version.dwMajorVersion < 5;
}

// Passed as the context of both enumeration passes: the first raises limit, the second fills the
// two vectors, whose entries at the same index belong together.
struct EnumerationContext {
    std::vector<GUID> guids;
    std::vector<HMONITOR> monitors;
    size_t limit;
};

// Holds a critical section for the length of a scope, so each early return of a method that uses
// it also gives the lock back.
class CSurfaceGuard {
public:
    explicit CSurfaceGuard(CRITICAL_SECTION *lock) : lock(lock) { EnterCriticalSection(lock); }
    ~CSurfaceGuard() { LeaveCriticalSection(lock); }
    CSurfaceGuard(const CSurfaceGuard &) = delete;
    CSurfaceGuard &operator=(const CSurfaceGuard &) = delete;

private:
    CRITICAL_SECTION *lock;
};

// A DirectDraw object no overlay uses, kept for the next overlay on the same device: making
// one costs far more than its surfaces (under Wine a Direct3D device each time), and an overlay
// is made and released several times while a live view comes up (the probes, the window, each
// new frame size). Only an object without surfaces is kept, so each one serves one overlay at
// a time.
class CIdleDirectDraw {
public:
    CIdleDirectDraw() { InitializeCriticalSection(&lock); }
    // A kept object is left to the end of the process: its release may wait for threads.
    ~CIdleDirectDraw() { DeleteCriticalSection(&lock); }

    // Ownership moves to the caller and the slot becomes empty, so two overlays can't get the same
    // object. An object for another device stays where it is, and the caller gets null.
    IDirectDraw *Take(const GUID &device)
    {
        CSurfaceGuard guard(&lock);
        if (!object || device != objectDevice) return nullptr;
        IDirectDraw *taken = object;
        object = nullptr;
        return taken;
    }

    // The object is kept when the place is free, else released.
    void Keep(IDirectDraw *directDraw, const GUID &device)
    {
        {
            // The inner scope ends the lock before the Release below. That release may wait for
            // threads, and other users of the slot must not wait with it.
            CSurfaceGuard guard(&lock);
            if (!object) {
                object = directDraw;
                objectDevice = device;
                return;
            }
        }
        directDraw->Release();
    }

    void Drop()
    {
        // The pointer is taken out under the lock and released after it, for the same reason as in
        // Keep. An empty slot makes this a no-op.
        IDirectDraw *dropped;
        {
            CSurfaceGuard guard(&lock);
            dropped = object;
            object = nullptr;
        }
        if (dropped) dropped->Release();
    }

private:
    CRITICAL_SECTION lock;
    IDirectDraw *object = nullptr;
    GUID objectDevice = GUID_NULL;
};

CIdleDirectDraw &IdleDirectDraw()
{
    // Built on first use, so the critical section is initialised before Take, Keep or Drop can
    // enter it.
    static CIdleDirectDraw idle;
    return idle;
}

IDirectDraw *TakeIdleDirectDraw(const GUID &device)
{
    return IdleDirectDraw().Take(device);
}

void KeepIdleDirectDraw(IDirectDraw *directDraw, const GUID &device)
{
    IdleDirectDraw().Keep(directDraw, device);
}

}  // namespace

void ReleaseIdleDirectDraw()
{
    IdleDirectDraw().Drop();
}

OverlayProcessState &OverlayProcess()
{
    static OverlayProcessState state;
    return state;
}

// Sends the value of the surface pointer itself, not the memory it points to, as the input of the
// request. *address is written only after a complete 4-byte answer; on failure it keeps its old
// value, which FillInterlaced relies on.
bool QuerySurfaceAddressOnDevice(HANDLE device, void *surface, DWORD *address)
{
    OVERLAPPED overlapped{};
    // A manual-reset event of its own lets GetOverlappedResult wait for this one request, even if
    // others run on the same device handle.
    overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!overlapped.hEvent) return false;
    DWORD answer = 0, returned = 0;
    BOOL ok = DeviceIoControl(device, kIoctlSurfaceAddress, &surface, sizeof surface, &answer,
                              sizeof answer, &returned, &overlapped);
    // A pending request has to be waited for here, because the driver still uses overlapped and
    // answer, which live on this stack frame. GetLastError must be read before another call can
    // change it.
    if (!ok && GetLastError() == ERROR_IO_PENDING)
        ok = GetOverlappedResult(device, &overlapped, &returned, TRUE);
    CloseHandle(overlapped.hEvent);
    if (!ok || returned != sizeof answer) return false;
    *address = answer;
    return true;
}

// The codec wins when both sources are given: picture is then stored as null, so the later tests
// of picture can't paint bars over a codec's surface.
COverlay::COverlay(IOverlayCodec *codec, IOverlayPicture *picture, HWND window, int keyKind,
                   HMONITOR monitor)
    : codec(codec), picture(codec ? nullptr : picture), window(window), keyKind(keyKind),
      monitor(monitor)
{
    InitializeCriticalSection(&surfaceLock);
    FindEnumerationEntry();
}

COverlay::~COverlay()
{
    // Must come before the lock is deleted, since Release enters it.
    Release();
    DeleteCriticalSection(&surfaceLock);
}

BOOL WINAPI COverlay::CountDevice(GUID *guid, LPSTR, LPSTR, LPVOID context, HMONITOR)
{
    // The primary display driver arrives with a null guid and isn't counted. Returning TRUE keeps
    // the enumeration going.
    if (guid) static_cast<EnumerationContext *>(context)->limit++;
    return TRUE;
}

BOOL WINAPI COverlay::StoreDevice(GUID *guid, LPSTR, LPSTR, LPVOID context, HMONITOR monitor)
{
    auto *c = static_cast<EnumerationContext *>(context);
    // The limit from the counting pass caps the list, so a device that appears between the two
    // passes is left out.
    if (guid && c->guids.size() < c->limit) {
        c->guids.push_back(*guid);
        c->monitors.push_back(monitor);
    }
    return TRUE;
}

void COverlay::FindEnumerationEntry()
{
    // Runs its lookup once per process; later overlays find the level already set. Without the
    // extended entry the level stays at 0x500 and no device list can be made.
    if (g_enumerationLevel == 0) {
        g_enumerationLevel = 0x500;
        if (HMODULE ddraw = GetModuleHandleA("ddraw.dll")) {
            g_enumerateEx = reinterpret_cast<LPDIRECTDRAWENUMERATEEXA>(
                reinterpret_cast<void *>(GetProcAddress(ddraw, "DirectDrawEnumerateExA")));
            if (g_enumerateEx) g_enumerationLevel = 0x600;
        }
    }
}

void COverlay::EnumerateDevices()
{
    // Set before the work, so a failed enumeration isn't repeated at each Create. The list is then
    // empty, and CreateLocked falls back to the primary display driver.
    devicesListed = true;
    devices.clear();
    if (g_enumerationLevel < 0x600) return;
    // The primary display driver comes without a GUID and is not listed.
    EnumerationContext context{{}, {}, 0};
    if (FAILED(g_enumerateEx(CountDevice, &context, DDENUM_ATTACHEDSECONDARYDEVICES))) return;
    if (FAILED(g_enumerateEx(StoreDevice, &context, DDENUM_ATTACHEDSECONDARYDEVICES))) return;
    for (size_t i = 0; i < context.guids.size(); ++i)
        devices.push_back({context.guids[i], context.monitors[i]});
}

// Null stands for the primary display driver and is the answer without a window or with a single
// monitor. Move and Resize compare it with the stored monitor to notice a change.
HMONITOR COverlay::WindowMonitor() const
{
    if (!window || GetSystemMetrics(SM_CMONITORS) < 2) return nullptr;
    return MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
}

// Needs a codec. A source rectangle whose right edge is 0 counts as not set and gives 720;
// SourceHeight does the same with the bottom edge and the TV standard's line count.
int COverlay::SourceWidth() const
{
    RECT r = codec->OverlaySourceRect();
    return r.right ? r.right - r.left : 720;
}

int COverlay::SourceHeight() const
{
    RECT r = codec->OverlaySourceRect();
    if (r.bottom) return r.bottom - r.top;
    return codec->IsNtsc() ? 480 : 576;
}

// With a codec, a surface is either the full source height or at most half of it. For a source of
// 480 lines, a height of 480 stays 480, 400 becomes 240 and 200 stays 200.
int COverlay::EffectiveHeight() const
{
    if (!codec) return height;
    int source = SourceHeight();
    return height == source ? height : std::min(height, source / 2);
}

HRESULT COverlay::Create(bool ignoreVisibility)
{
    CSurfaceGuard guard(&surfaceLock);
    return CreateLocked(ignoreVisibility);
}

// Tries twice, 100 ms apart, to get over a surface that is busy for a moment. Its callers hold
// surfaceLock during the sleep, so Refresh skips its turn meanwhile. On success the caller owes an
// Unlock.
HRESULT COverlay::LockSurface(IDirectDrawSurface *surface, DDSURFACEDESC *description, DWORD flags)
{
    memset(description, 0, sizeof *description);
    description->dwSize = sizeof *description;
    HRESULT hr = surface->Lock(nullptr, description, flags, nullptr);
    if (FAILED(hr)) {
        Sleep(100);
        hr = surface->Lock(nullptr, description, flags, nullptr);
    }
    return hr;
}

bool COverlay::QueryAddress(void *surface, DWORD *address)
{
    if (codec) return codec->QuerySurfaceAddress(surface, address);
    // No codec: board 0's device, opened for the call. Without a card the address keeps its
    // value, so the probe works on a computer without one.
    HANDLE device = CreateFileA("\\\\.\\Kov7200", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (device == INVALID_HANDLE_VALUE) return true;
    bool ok = QuerySurfaceAddressOnDevice(device, surface, address);
    CloseHandle(device);
    return ok;
}

// Turns the key colour into a pixel value of the primary surface and stores the colour itself in
// colourKey. *haveKey turns false when the palette lacks the colour or the 16-bit masks are
// unknown; the overlay is then created without a colour key.
DWORD COverlay::ComputeKeyValue(const DDSURFACEDESC &primaryDesc, bool *haveKey)
{
    const DDPIXELFORMAT &pf = primaryDesc.ddpfPixelFormat;
    COLORREF key = keyKind == 0   ? RGB(0, 0, 0)
                   : keyKind == 1 ? RGB(255, 255, 255)
                                  : RGB(255, 0, 255);
    // The ini colour is not used on an 8-bit display, where the key has to be an exact match in
    // the system palette.
    if (keyKind == 2 && pf.dwRGBBitCount != 8) key = IniValue("KeyColor", 0xFF00FF);
    colourKey = key;
    DWORD r = GetRValue(key), g = GetGValue(key), b = GetBValue(key);
    *haveKey = true;
    switch (pf.dwRGBBitCount) {
    case 8: {
        PALETTEENTRY entries[256];
        HDC screen = GetDC(nullptr);
        UINT count = screen ? GetSystemPaletteEntries(screen, 0, 256, entries) : 0;
        if (screen) ReleaseDC(nullptr, screen);
        for (UINT i = 0; i < count; ++i)
            if (entries[i].peRed == r && entries[i].peGreen == g && entries[i].peBlue == b)
                return i;
        *haveKey = false;
        return 0;
    }
    // Each channel loses its low bits to fit the masks. Magenta (255, 0, 255) gives 0x7C1F in
    // 5-5-5 and 0xF81F in 5-6-5.
    case 15:
    case 16:
        if (pf.dwRBitMask == 0x7C00 && pf.dwGBitMask == 0x03E0 && pf.dwBBitMask == 0x001F)
            return (r >> 3) << 10 | (g >> 3) << 5 | b >> 3;
        if (pf.dwRBitMask == 0xF800 && pf.dwGBitMask == 0x07E0 && pf.dwBBitMask == 0x001F)
            return (r >> 3) << 11 | (g >> 2) << 5 | b >> 3;
        break;
    case 24:
    case 32:
        // A COLORREF has red in its low byte, so red and blue change places here: RGB(255, 128, 0)
        // is 0x0080FF as a COLORREF and 0xFF8000 as a pixel. With other masks the COLORREF is used
        // as it is.
        if (pf.dwRBitMask == 0xFF0000 && pf.dwGBitMask == 0x00FF00 && pf.dwBBitMask == 0x0000FF)
            return r << 16 | g << 8 | b;
        return key;
    default: break;
    }
    // Other layouts: no key we could compute reliably.
    *haveKey = false;
    return 0;
}

HRESULT COverlay::CreateLocked(bool ignoreVisibility)
{
    // An existing directDraw means the surface was already made, so a second Create changes
    // nothing. To apply a new size or monitor, Release has to come first, as in Recreate.
    if (width == 0 || height == 0 || directDraw) return 0;
    if (!ignoreVisibility && window && !IsWindowVisible(window)) return 0;

    // Every listed device has a monitor of its own, so the primary display driver (monitor 0)
    // needs no list: the devices are enumerated only when another monitor is asked for.
    if (monitor && !devicesListed) EnumerateDevices();
    // Stays null when no record matches the monitor, and DirectDrawCreate then opens the primary
    // display driver. directDrawDevice records the choice, so that the object is later kept under
    // the right device.
    GUID *device = nullptr;
    for (DeviceRecord &record : devices)
        if (record.monitor == monitor) {
            device = &record.guid;
            break;
        }
    directDrawDevice = device ? *device : GUID_NULL;
    directDraw = TakeIdleDirectDraw(directDrawDevice);
    HRESULT hr = directDraw ? S_OK : DirectDrawCreate(device, &directDraw, nullptr);
    if (FAILED(hr)) {
        directDraw = nullptr;
        return hr;
    }
    // Needed for a reused object too: its level was last set with the window of the overlay that
    // used it before.
    hr = directDraw->SetCooperativeLevel(window, DDSCL_NORMAL);
    if (FAILED(hr)) return hr;

    DDSURFACEDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    hr = directDraw->CreateSurface(&desc, &primary, nullptr);
    if (FAILED(hr)) return hr;

    // Picks the YUV layout from the codes the driver reports, UYVY before YUY2. If it stays 0, a
    // 16-bit RGB surface is tried below.
    fourCC = 0;
    DWORD codeCount = 0;
    if (SUCCEEDED(directDraw->GetFourCCCodes(&codeCount, nullptr)) && codeCount) {
        std::vector<DWORD> codes(codeCount);
        if (SUCCEEDED(directDraw->GetFourCCCodes(&codeCount, codes.data()))) {
            codes.resize(std::min<size_t>(codeCount, codes.size()));
            if (std::find(codes.begin(), codes.end(), kFourCcUyvy) != codes.end())
                fourCC = kFourCcUyvy;
            else if (std::find(codes.begin(), codes.end(), kFourCcYuy2) != codes.end())
                fourCC = kFourCcYuy2;
        }
    }

    OverlayProcessState &process = OverlayProcess();
    if (fourCC && !IsOldNt()) {
        int sourceWidth = codec ? SourceWidth() : 720;
        int sourceHeight = codec ? SourceHeight() : 480;
        // These modes overwrite the size that Resize stored. With a 720 x 480 source, mode 3 gives
        // 720 x 240 and mode 4 gives 352 x 240.
        switch (process.frameSizeMode) {
        case 2: width = 720, height = sourceHeight; break;
        case 3: width = sourceWidth, height = sourceHeight / 2; break;
        case 4: width = 352, height = sourceHeight / 2; break;
        default: break;
        }
    }
    if (process.eraseBlack) {
        // Cleared before the repaint is asked for, so the erase that follows no longer paints
        // black. This happens once, until the flag is set again.
        process.eraseBlack = false;
        if (window) InvalidateRect(window, nullptr, TRUE);
    }

    memset(&desc, 0, sizeof desc);
    desc.dwSize = sizeof desc;
    // With a back buffer the surface is a flipping chain, and flipPending makes the first Refresh
    // flip it. Without one there is nothing to flip.
    if (IniValue("BackBuffer", 0)) {
        desc.dwFlags =
            DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT | DDSD_BACKBUFFERCOUNT;
        desc.ddsCaps.dwCaps =
            DDSCAPS_OVERLAY | DDSCAPS_VIDEOMEMORY | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
        desc.dwBackBufferCount = 1;
        flipPending = true;
    } else {
        desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
        desc.ddsCaps.dwCaps = DDSCAPS_OVERLAY | DDSCAPS_VIDEOMEMORY;
        flipPending = false;
    }
    desc.dwWidth = width;
    desc.dwHeight = EffectiveHeight();
    desc.ddpfPixelFormat.dwSize = sizeof desc.ddpfPixelFormat;
    if (fourCC) {
        desc.ddpfPixelFormat.dwFlags = DDPF_FOURCC;
        desc.ddpfPixelFormat.dwFourCC = fourCC;
        format = kOverlayFormatYuv;
        if (codec) codec->SetYuy2Order(fourCC == kFourCcYuy2);
    } else {
        desc.ddpfPixelFormat.dwFlags = DDPF_RGB;
        desc.ddpfPixelFormat.dwRGBBitCount = 16;
        desc.ddpfPixelFormat.dwRBitMask = 0xF800;
        desc.ddpfPixelFormat.dwGBitMask = 0x07E0;
        desc.ddpfPixelFormat.dwBBitMask = 0x001F;
        format = kOverlayFormatRgb565;
    }
    hr = directDraw->CreateSurface(&desc, &overlay, nullptr);
    // Only the RGB form has a second choice: 5-5-5, which differs from 5-6-5 in the red and green
    // masks. The format word must follow, because the codec and the painting code go by it.
    if (FAILED(hr) && !fourCC) {
        desc.ddpfPixelFormat.dwRBitMask = 0x7C00;
        desc.ddpfPixelFormat.dwGBitMask = 0x03E0;
        format = kOverlayFormatRgb555;
        hr = directDraw->CreateSurface(&desc, &overlay, nullptr);
    }
    if (FAILED(hr)) {
        overlay = nullptr;
        return hr;
    }
    hr = overlay->QueryInterface(IID_IDirectDrawSurface2, reinterpret_cast<void **>(&overlay2));
    if (FAILED(hr)) {
        overlay2 = nullptr;
        return hr;
    }

    DDCAPS caps{};
    caps.dwSize = sizeof caps;
    hr = directDraw->GetCaps(&caps, nullptr);
    if (FAILED(hr)) return hr;
    // The key is set on the primary surface: the overlay then shows only where the screen holds
    // that colour. The step is left out when the hardware can't key on the destination.
    if ((caps.dwCaps & DDCAPS_COLORKEY) &&
        (caps.dwCKeyCaps & (DDCKEYCAPS_DESTOVERLAY | DDCKEYCAPS_DESTOVERLAYYUV))) {
        DDSURFACEDESC primaryDesc{};
        primaryDesc.dwSize = sizeof primaryDesc;
        hr = primary->GetSurfaceDesc(&primaryDesc);
        if (FAILED(hr)) return hr;
        bool haveKey = false;
        DWORD value = ComputeKeyValue(primaryDesc, &haveKey);
        if (haveKey) {
            DDCOLORKEY key{value, value};
            hr = primary->SetColorKey(DDCKEY_DESTOVERLAY, &key);
            if (FAILED(hr)) return hr;
        }
    }

    DDSURFACEDESC locked;
    // The driver is asked about the pointer a lock returns, so the address query, the pitch and
    // the first fill share this one lock.
    hr = LockSurface(overlay, &locked, 0);
    if (FAILED(hr)) return hr;
    if (!QueryAddress(locked.lpSurface, &physicalAddress)) {
        overlay->Unlock(nullptr);
        return E_FAIL;
    }
    pitch = locked.lPitch;
    bytesPerPixel = locked.ddpfPixelFormat.dwRGBBitCount / 8;
    if (bytesPerPixel == 0) bytesPerPixel = 2;  // every format used here has 16 bits per pixel
    BYTE *bits = static_cast<BYTE *>(locked.lpSurface);
    int rows = EffectiveHeight();
    if (picture) {
        PaintColourBars(bits, pitch, width, rows, format, fourCC);
    } else {
        // Fills only the visible bytes of each row, since the pitch may be larger than width times
        // bytesPerPixel.
        for (int y = 0; y < rows; ++y)
            memset(bits + static_cast<intptr_t>(y) * pitch, 0xFF,
                   static_cast<size_t>(width) * bytesPerPixel);
    }
    if (codec) {
        codec->SetOverlayBufferDistance(0);
        codec->SetOverlayInterlaceMode(0);
    }
    if (process.frameSizeMode == 2 && IniValue("Interlace", 0) == 1) {
        hr = FillInterlaced(&locked);
        if (FAILED(hr)) return hr;
    }
    overlay->Unlock(nullptr);
    // Comes last, because the setup copies the address, pitch, format and size settled above,
    // including a base address that FillInterlaced may have lowered.
    if (codec) SetupCodecVideoPort();
    return 0;
}

// Clears both buffers of the chain and learns how far apart they lie. It is entered with the
// surface locked, gives that lock up for the flip and takes a new one, which the caller's Unlock
// ends.
HRESULT COverlay::FillInterlaced(DDSURFACEDESC *locked)
{
    // The fallbacks are zero luma with neutral chroma in each byte order: 0x80008000 lies in
    // memory as 00 80 00 80 for YUY2, and 0x00800080 as 80 00 80 00 for UYVY.
    UINT fallback = fourCC == kFourCcYuy2 ? 0x80008000u : fourCC == kFourCcUyvy ? 0x00800080u : 0;
    DWORD pattern = IniValue("InterlaceBack", fallback);
    int rows = EffectiveHeight();
    size_t words = static_cast<size_t>(pitch) * rows / 4;
    std::fill_n(static_cast<DWORD *>(locked->lpSurface), words, pattern);
    overlay->Unlock(nullptr);
    overlay->Flip(nullptr, DDFLIP_WAIT);
    HRESULT hr = LockSurface(overlay, locked, 0);
    if (FAILED(hr)) return hr;
    // Both start equal, so a failed query for the second buffer gives a distance of 0.
    DWORD first = physicalAddress, second = physicalAddress;
    if (QueryAddress(locked->lpSurface, &second))
        std::fill_n(static_cast<DWORD *>(locked->lpSurface), words, pattern);
    // The codec gets the lower address and a positive distance, whichever buffer came first. With
    // 0x200000 and 0x1A0000 the base is 0x1A0000 and the distance 0x60000.
    physicalAddress = std::min(first, second);
    DWORD distance = first > second ? first - second : second - first;
    overlay->Flip(nullptr, DDFLIP_WAIT);
    if (codec) {
        codec->SetOverlayBufferDistance(distance);
        codec->SetOverlayInterlaceMode(1);
    }
    return 0;
}

void COverlay::SetupCodecVideoPort()
{
    RECT source = codec->OverlaySourceRect();
    VideoPortSetup setup{};
    setup.surfaceAddress = physicalAddress;
    setup.pitch = pitch;
    setup.bytesPerPixel = bytesPerPixel;
    setup.format = format;
    setup.horizontalStart = source.left;
    // The top edge counts frame lines and is halved to field lines before the offset for the TV
    // standard: a top of 16 gives 8 + 22 = 30 for NTSC.
    setup.firstLine = source.top / 2 + (codec->IsNtsc() ? 22 : 25);
    setup.width = width;
    setup.height = EffectiveHeight();
    codec->SetupVideoPort(setup);
}

HRESULT COverlay::Release()
{
    CSurfaceGuard guard(&surfaceLock);
    ReleaseLocked();
    return 0;
}

// The caller must hold surfaceLock. The video port stops first, since it was set up with the
// address of the surface about to go. The surfaces are released before the DirectDraw object,
// because the idle slot may only receive an object without surfaces. It can be called again with
// nothing left to release.
void COverlay::ReleaseLocked()
{
    if (codec) codec->StopVideoPort();
    if (overlay2) {
        overlay->UpdateOverlay(nullptr, primary, nullptr, DDOVER_HIDE, nullptr);
        ReleaseInterface(overlay2);
    }
    ReleaseInterface(overlay);
    ReleaseInterface(primary);
    if (directDraw) KeepIdleDirectDraw(directDraw, directDrawDevice);
    directDraw = nullptr;
}

// Cuts the destination to the display and shrinks the source in proportion, so the visible part
// keeps its scale. It returns false when nothing is visible or the display size can't be read. The
// source is expected to start at (0, 0), as UpdatePosition passes it.
bool COverlay::ClipToDisplay(RECT *source, RECT *dest)
{
    DDSURFACEDESC primaryDesc{};
    primaryDesc.dwSize = sizeof primaryDesc;
    if (FAILED(primary->GetSurfaceDesc(&primaryDesc))) return false;
    LONG W = primaryDesc.dwWidth, H = primaryDesc.dwHeight;
    LONG originX = 0, originY = 0;
    if (GetSystemMetrics(SM_CMONITORS) >= 2) {
        MONITORINFO info{};
        info.cbSize = sizeof info;
        if (monitor && GetMonitorInfoA(monitor, &info))
            originX = info.rcMonitor.left, originY = info.rcMonitor.top;
    }
    // Monitor-relative destination; every cut uses the rectangles as they were before any cut.
    const RECT d{dest->left - originX, dest->top - originY, dest->right - originX,
                 dest->bottom - originY};
    const RECT s = *source;
    // After this test the height is above zero whenever the top or bottom is cut, and the width
    // whenever the left or right is, so the divisions below have a positive divisor.
    if (d.bottom <= 0 || d.top >= H || d.right <= 0 || d.left >= W) return false;
    LONG sw = s.right - s.left, sh = s.bottom - s.top;
    LONG dw = d.right - d.left, dh = d.bottom - d.top;
    RECT cs = s, cd = d;
    if (d.top < 0) cs.top = -(sh * d.top / dh), cd.top = 0;
    if (d.left < 0) cs.left = -(sw * d.left / dw), cd.left = 0;
    if (d.bottom > H) cs.bottom = s.bottom - sh * (d.bottom - H) / dh, cd.bottom = H;
    if (d.right > W) cs.right = s.right - (d.right - W) * sw / dw, cd.right = W;
    // Integer division can leave an empty source when only a sliver is visible; at least one
    // column, and below one row, is kept for UpdateOverlay.
    if (cs.left >= cs.right) {
        cs.right = std::max<LONG>(cs.right, 1);
        cs.left = cs.right - 1;
    }
    if (cs.top >= cs.bottom) {
        cs.bottom = std::max<LONG>(cs.bottom, 1);
        cs.top = cs.bottom - 1;
    }
    *source = cs;
    *dest = cd;
    return true;
}

HRESULT COverlay::UpdatePosition()
{
    CSurfaceGuard guard(&surfaceLock);
    if (!overlay2) return 0;
    RECT source{0, 0, width, EffectiveHeight()};
    RECT dest = destination;
    if (!ClipToDisplay(&source, &dest)) return 0;
    return overlay->UpdateOverlay(&source, primary, &dest, DDOVER_SHOW | DDOVER_KEYDEST, nullptr);
}

HRESULT COverlay::Move(int x, int y)
{
    LONG w = destination.right - destination.left, h = destination.bottom - destination.top;
    destination = {x, y, x + w, y + h};
    HRESULT hr = 0;
    HMONITOR now = WindowMonitor();
    if (now != monitor) {
        // Stored before Create, which picks the DirectDraw device by it.
        monitor = now;
        Release();
        hr = Create(false);
    }
    if (window) InvalidateRect(window, nullptr, FALSE);
    return hr;
}

HRESULT COverlay::Resize(int cx, int cy)
{
    if (cx == 0 || cy == 0) return 0;
    // The rectangle keeps the full client size even where the surface is capped below. A 1024 x
    // 768 client over a 720 x 480 source gets a 720 x 480 surface, which UpdatePosition stretches.
    destination.right = destination.left + cx;
    destination.bottom = destination.top + cy;
    HMONITOR now = WindowMonitor();
    if (codec) {
        cx = std::min(cx, SourceWidth());
        cy = std::min(cy, SourceHeight());
        if (now != monitor || cx != width || cy != height) {
            int oldWidth = width, oldEffective = EffectiveHeight();
            width = cx, height = cy;
            // Compares effective heights, so a change without effect on the surface costs no
            // re-creation. With 480 source lines, going from 400 to 300 stays at 240 lines.
            if (now != monitor || width != oldWidth || EffectiveHeight() != oldEffective) {
                monitor = now;
                return Recreate();
            }
        }
        return 0;
    }
    if (picture) {
        cx = std::min(cx, picture->PictureWidth());
        cy = std::min(cy, picture->PictureHeight());
    }
    if (now != monitor || cx != width || cy != height) {
        monitor = now, width = cx, height = cy;
        return Recreate();
    }
    return 0;
}

HRESULT COverlay::Recreate()
{
    if (!codec) {
        Release();
        return Create(false);
    }
    // A detached overlay is left as it is; the new size is stored already and is used by the next
    // Create.
    if (codec->IsOverlayDetached()) return 0;
    bool paused = codec->IsOverlayPaused();
    std::vector<BYTE> saved;
    DDSURFACEDESC savedDesc{};
    if (paused) {
        DWORD size = 0;
        // The first call only asks for the size, the second copies. Both must run before Release,
        // which takes the picture away with the surface.
        if (GetFrame(nullptr, &size, &savedDesc) == 0 && size) {
            try {
                saved.resize(size);
            } catch (const std::bad_alloc &) {
                saved.clear();  // no memory: the paused picture is simply lost
            }
            if (!saved.empty() && GetFrame(saved.data(), &size, &savedDesc) != 0) saved.clear();
        }
        codec->PauseOverlay(0);
    }
    Release();
    HRESULT hr = Create(false);
    if (paused) {
        // Paused again before the picture is written back, so that live video doesn't overwrite
        // it. Without a saved picture, PutFrame gets null and writes nothing.
        codec->PauseOverlay(1);
        PutFrame(saved.empty() ? nullptr : saved.data(), static_cast<DWORD>(saved.size()),
                 &savedDesc);
    }
    return hr;
}

int COverlay::ReadSurface(void *buffer, DWORD *length, DDSURFACEDESC *description)
{
    CSurfaceGuard guard(&surfaceLock);
    if (!overlay2) return 1;
    DDSURFACEDESC locked;
    if (FAILED(LockSurface(overlay, &locked, DDLOCK_READONLY))) return 1;
    // Whole rows including their padding are counted, so the saved pitch is needed to read the
    // picture back: 480 rows with a pitch of 1440 take 691200 bytes.
    LONG rowBytes = locked.lPitch ? locked.lPitch : static_cast<LONG>(locked.dwWidth);
    DWORD size = static_cast<DWORD>(rowBytes) * locked.dwHeight;
    int result = 0;
    if (!buffer) {
        *length = size;
    } else if (*length >= size) {
        memcpy(buffer, locked.lpSurface, size);
        *length = size;
    } else {
        result = 1;
    }
    // Filled in even when the buffer is too small. The lpSurface in it is no longer valid after
    // the Unlock; PutFrame takes only the size and pitch from a saved description.
    if (description) *description = locked;
    overlay->Unlock(nullptr);
    return result;
}

int COverlay::GetFrame(void *buffer, DWORD *length, DDSURFACEDESC *description)
{
    // The pause goes to the card before the surface lock is taken: the codec thread's refresh
    // never waits for it.
    int previous = 1;
    if (buffer && codec) previous = codec->PauseOverlay(1);
    int result = ReadSurface(buffer, length, description);
    // A previous state of 1 means the codec was already paused, and it stays so. Without a codec,
    // or when only the size is asked for, previous keeps its initial 1.
    if (buffer && codec && previous != 1) {
        codec->PauseOverlay(0);
        if (previous == -1) {
            // ReadSurface has given the lock back, so the surface may be gone by now; overlay2 is
            // tested again under the lock before the port is set up from the surface's fields.
            CSurfaceGuard guard(&surfaceLock);
            codec->StopVideoPort();
            if (overlay2) SetupCodecVideoPort();
        }
    }
    return result;
}

int COverlay::PutFrame(const void *buffer, DWORD length, const DDSURFACEDESC *description)
{
    CSurfaceGuard guard(&surfaceLock);
    if (!overlay2) return 1;
    DDSURFACEDESC locked;
    if (FAILED(LockSurface(overlay, &locked, DDLOCK_WRITEONLY))) return 1;
    if (buffer && length && description) {
        const BYTE *src = static_cast<const BYTE *>(buffer);
        BYTE *dst = static_cast<BYTE *>(locked.lpSurface);
        LONG srcPitch =
            description->lPitch ? description->lPitch : static_cast<LONG>(description->dwWidth);
        LONG srcWidth = description->dwWidth, srcHeight = description->dwHeight;
        LONG dstWidth = locked.dwWidth, dstHeight = locked.dwHeight;
        // Equal size and pitch allow one block copy, capped by both the saved length and the
        // surface size.
        if (srcWidth == dstWidth && srcHeight == dstHeight &&
            description->lPitch == locked.lPitch) {
            memcpy(dst, src,
                   std::min<size_t>(length, static_cast<size_t>(locked.lPitch) * dstHeight));
        } else if (srcWidth && srcHeight && dstWidth && dstHeight) {
            // Nearest neighbour in whole macropixels (4 bytes YUV) or pixels (2 bytes RGB).
            LONG unit = format == kOverlayFormatYuv ? 4 : 2;
            for (LONG y = 0; y < dstHeight; ++y) {
                // Scales by row number: from 480 to 240 rows, row 100 is read from row 200. The
                // next test stops at the first row that would end beyond the saved data.
                LONG sy = std::min(y * srcHeight / dstHeight, srcHeight - 1);
                if (static_cast<DWORD>((sy + 1) * srcPitch) > length) break;
                const BYTE *srcRow = src + sy * srcPitch;
                BYTE *dstRow = dst + y * locked.lPitch;
                // x and sx count bytes, with 2 bytes per pixel in all the formats used here.
                for (LONG x = 0; x + unit <= 2 * dstWidth; x += unit) {
                    // Rounded up to a whole unit, because a copy that starts inside a YUV
                    // macropixel would mix up luma and chroma. From 360 to 720 pixels, byte 4 maps
                    // to 2 and is rounded to 4. Rounding may pass the end of the source row, which
                    // the next test catches.
                    LONG sx = (x * srcWidth / dstWidth + unit - 1) / unit * unit;
                    if (sx + unit > 2 * srcWidth) break;
                    memcpy(dstRow + x, srcRow + sx, unit);
                }
            }
        }
    }
    overlay->Unlock(nullptr);
    return 0;
}

HRESULT COverlay::Refresh()
{
    // Runs on the time-critical codec thread: while the window thread holds the surface the
    // refresh is skipped, as for a flip still in progress.
    if (!TryEnterCriticalSection(&surfaceLock)) return DDERR_WASSTILLDRAWING;
    HRESULT hr = 0;
    if (overlay2) {
        // Done once per flipping surface. With a single back buffer, two flips show both buffers
        // and return to the starting order.
        if (flipPending) {
            overlay->Flip(nullptr, DDFLIP_WAIT);
            overlay->Flip(nullptr, DDFLIP_WAIT);
            flipPending = false;
        }
        if (codec && codec->OverlayInterlaceMode() == 1) {
            // Asked first so that the Flip below, which waits, isn't entered while the last flip
            // is still running. The lock is taken without a guard here, so this early exit must
            // leave it by hand.
            hr = overlay->GetFlipStatus(DDGFS_ISFLIPDONE);
            if (hr == DDERR_WASSTILLDRAWING) {
                LeaveCriticalSection(&surfaceLock);
                return hr;
            }
            hr = overlay->Flip(nullptr, DDFLIP_WAIT);
        } else {
            DDSURFACEDESC locked{};
            locked.dwSize = sizeof locked;
            // Locks directly instead of through LockSurface, whose retry would put the codec
            // thread to sleep for 100 ms.
            hr = overlay->Lock(nullptr, &locked, 0, nullptr);
            if (SUCCEEDED(hr)) overlay->Unlock(nullptr);
        }
    }
    LeaveCriticalSection(&surfaceLock);
    return hr;
}

int ProbeOverlay(HMONITOR monitor, int width, int height)
{
    // Without a window there is no visibility test, and the size is set directly instead of
    // through Resize. The destructor releases the surfaces and offers the DirectDraw object to the
    // idle slot, where the real overlay can pick it up.
    COverlay probe(nullptr, nullptr, nullptr, 2, monitor);
    probe.width = width;
    probe.height = height;
    // Create also returns 0 when it has nothing to do, as for an empty size, so only HasSurface
    // proves that a surface was made.
    return probe.Create(false) == 0 && probe.HasSurface() ? 0 : 2;
}
