/*
 * Runs the renderer's window and the DirectDraw overlay that shows through its key-coloured client
 * area. On the renderer thread the window procedure builds the surfaces when the window is shown
 * or asked to prepare, releases them when it is hidden or minimised, and places the overlay on
 * each paint. Upload copies frames into the surfaces from the streaming or the renderer thread.
 * The surface pointers are exchanged under the stream lock, so a frame meets either a full set or
 * none. The two control classes at the end offer IVideoWindow and IBasicVideo over the same window
 * object.
 */
#include "VideoWindow.h"
#include "OverlayMath.h"

#include <dvdmedia.h>
#include <uuids.h>
#include <evcode.h>
#include <vfwmsgs.h>

#include <string.h>

#include "DibConvert.h"
#include "VideoRenderer.h"

#ifndef OATRUE
// Automation's true is -1 and not 1: a caller that passes 1 to put_Visible gets E_INVALIDARG.
#define OATRUE  (-1)
#define OAFALSE (0)
#endif

namespace {
const wchar_t kClassName[] = L"VideoRendererWindowClass";
const UINT kClearMessage = 0x8001;
const UINT kFitMessage = 0x8002;
// Posted by PrepareOverlay with an event handle in wParam, which the window sets when the attempt
// is over.
const UINT kBuildMessage = 0x8003;
const DWORD kYuy2 = MAKEFOURCC('Y', 'U', 'Y', '2');
// With all four bits an overlay can be scaled both ways in both directions, and SizeLimits has
// nothing to restrict.
const DWORD kShrinkStretch = DDFXCAPS_OVERLAYSHRINKX | DDFXCAPS_OVERLAYSHRINKY |
                             DDFXCAPS_OVERLAYSTRETCHX | DDFXCAPS_OVERLAYSTRETCHY;

// Takes the pointer by reference and clears it, so a second call on the same member does nothing.
template <class T> void SafeRelease(T *&p)
{
    if (p) p->Release();
    p = nullptr;
}

// Carries the search through the enumeration: the monitor's device name goes in, the GUID of the
// DirectDraw device driving it comes out, valid only when found is set.
struct MonitorSearch {
    const wchar_t *device;
    GUID guid;
    bool found;
};

// Compares each device's monitor with the wanted name. FALSE ends the enumeration at the first
// match; an entry without a monitor cannot match.
BOOL WINAPI FindDevice(GUID *guid, LPSTR, LPSTR, LPVOID context, HMONITOR monitor)
{
    MonitorSearch *s = static_cast<MonitorSearch *>(context);
    MONITORINFOEXW info;
    info.cbSize = sizeof info;
    if (monitor && GetMonitorInfoW(monitor, &info) && wcscmp(info.szDevice, s->device) == 0) {
        // A null guid means the default device; MakeOverlay turns GUID_NULL back into a null
        // pointer.
        s->guid = guid ? *guid : GUID_NULL;
        s->found = true;
        return FALSE;
    }
    return TRUE;
}

// The destination colour key for the primary's pixel format.
bool KeyColour(IDirectDrawSurface *primary, DWORD *key)
{
    DDPIXELFORMAT pf = {};
    pf.dwSize = sizeof pf;
    if (FAILED(primary->GetPixelFormat(&pf))) return false;
    PALETTEENTRY entries[256];
    UINT n = 0;
    // Only an 8-bit desktop has a palette to search. For other depths n stays 0 and entries is
    // left unset, so it may be read only up to n.
    if (pf.dwRGBBitCount == 8) {
        HDC dc = GetDC(nullptr);
        n = GetSystemPaletteEntries(dc, 0, 256, entries);
        ReleaseDC(nullptr, dc);
    }
    return overlay::DestKeyColour(pf, entries, n, key);
}

// The DirectDraw objects of an overlay while it is being made.
struct OverlaySurfaces {
    IDirectDraw *ddraw = nullptr;
    IDirectDrawSurface *primary = nullptr, *front = nullptr, *back = nullptr,
                       *staging = nullptr;
    IDirectDrawSurface2 *overlay = nullptr;
    void Release()
    {
        // Each object goes before the one it came from: overlay is a second interface of front,
        // back is attached to front, and the DirectDraw object that made them all is last.
        SafeRelease(overlay);
        SafeRelease(staging);
        SafeRelease(back);
        SafeRelease(front);
        SafeRelease(primary);
        SafeRelease(ddraw);
    }
};

// The device driving the monitor, its primary and a vw x vh overlay of the FOURCC (a flip
// chain with a staging surface when flip is set); the first DirectDraw error, or E_FAIL when
// the device does not list the FOURCC.
HRESULT MakeOverlay(HWND hwnd, const wchar_t *monitor, LONG vw, LONG vh, DWORD fourcc, bool flip,
                    OverlaySurfaces *made, DDCAPS *caps)
{
    // On an error made may already hold some of the objects; releasing them is left to the caller.
    MonitorSearch search = {monitor, GUID_NULL, false};
    DirectDrawEnumerateExA(FindDevice, &search, DDENUM_ATTACHEDSECONDARYDEVICES);
    // No enumerated device drives the window's monitor: the default device.
    HRESULT hr = DirectDrawCreate(search.found && search.guid != GUID_NULL ? &search.guid : nullptr,
                                  &made->ddraw, nullptr);
    if (FAILED(hr)) return hr;
    IDirectDraw *dd = made->ddraw;
    if (FAILED(hr = dd->GetCaps(caps, nullptr))) return hr;
    if (FAILED(hr = dd->SetCooperativeLevel(hwnd, DDSCL_NORMAL))) return hr;
    DDSURFACEDESC d = {};
    d.dwSize = sizeof d;
    d.dwFlags = DDSD_CAPS;
    d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    // The overlay is laid over this surface: its pixel format decides the key colour and its size
    // the limits for clipping.
    if (FAILED(hr = dd->CreateSurface(&d, &made->primary, nullptr))) return hr;
    DWORD count = 0;
    // The first call, without an array, only gives the number of codes; the second fills an array
    // of that size.
    dd->GetFourCCCodes(&count, nullptr);
    bool listed = false;
    if (count) {
        DWORD *codes = new DWORD[count];
        if (SUCCEEDED(dd->GetFourCCCodes(&count, codes)))
            for (DWORD i = 0; i < count; ++i) listed |= codes[i] == fourcc;
        delete[] codes;
    }
    if (!listed) return E_FAIL;
    DDSURFACEDESC o = {};
    o.dwSize = sizeof o;
    o.dwWidth = DWORD(vw);
    o.dwHeight = DWORD(vh);
    o.ddpfPixelFormat.dwSize = sizeof o.ddpfPixelFormat;
    o.ddpfPixelFormat.dwFlags = DDPF_FOURCC;
    o.ddpfPixelFormat.dwFourCC = fourcc;
    if (flip) {
        o.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT | DDSD_BACKBUFFERCOUNT;
        o.ddsCaps.dwCaps = DDSCAPS_COMPLEX | DDSCAPS_FLIP | DDSCAPS_OVERLAY;
        // Three back buffers and the visible surface make a chain of four.
        o.dwBackBufferCount = 3;
        if (FAILED(hr = dd->CreateSurface(&o, &made->front, nullptr))) return hr;
        DDSCAPS back = {DDSCAPS_BACKBUFFER};
        // A flip exchanges the memory behind the surfaces and not the objects, so this one pointer
        // remains the buffer to draw into after each flip.
        if (FAILED(hr = made->front->GetAttachedSurface(&back, &made->back))) return hr;
        DDSURFACEDESC s = o;
        s.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
        // The staging surface has the same size and format but lies outside the chain. It keeps
        // the frame across a flip, so that bob can blit it a second time.
        s.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY;
        if (FAILED(hr = dd->CreateSurface(&s, &made->staging, nullptr))) return hr;
    } else {
        o.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
        o.ddsCaps.dwCaps = DDSCAPS_OVERLAY | DDSCAPS_VIDEOMEMORY;
        if (FAILED(hr = dd->CreateSurface(&o, &made->front, nullptr))) return hr;
    }
    // This is one more reference on the front surface and needs a release of its own.
    return made->front->QueryInterface(IID_IDirectDrawSurface2,
                                       reinterpret_cast<void **>(&made->overlay));
}
}  // namespace

// The probe overlay exists only during construction. It leaves its colour values in colors_ and
// the device's abilities in caps_, so that GetColorControls has an answer before a real overlay is
// built.
CVideoRendererWindow::CVideoRendererWindow(CVideoRendererFilter *filter, CCritSec *filterLock,
                                           CCritSec *streamLock)
    : filter_(filter), filterLock_(filterLock), streamLock_(streamLock)
{
    colors_.dwSize = sizeof colors_;
    // Probe the colour controls of a YUY2 overlay on the default device.
    IDirectDraw *dd = nullptr;
    if (SUCCEEDED(DirectDrawCreate(nullptr, &dd, nullptr))) {
        caps_.dwSize = sizeof caps_;
        dd->GetCaps(&caps_, nullptr);
        dd->SetCooperativeLevel(nullptr, DDSCL_NORMAL);
        DDSURFACEDESC d = {};
        d.dwSize = sizeof d;
        d.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
        d.ddsCaps.dwCaps = DDSCAPS_OVERLAY | DDSCAPS_VIDEOMEMORY;
        d.dwWidth = 720;
        d.dwHeight = 480;
        d.ddpfPixelFormat.dwSize = sizeof d.ddpfPixelFormat;
        d.ddpfPixelFormat.dwFlags = DDPF_FOURCC;
        d.ddpfPixelFormat.dwFourCC = kYuy2;
        IDirectDrawSurface *s = nullptr;
        if (SUCCEEDED(dd->CreateSurface(&d, &s, nullptr))) {
            IDirectDrawSurface2 *s2 = nullptr;
            if (SUCCEEDED(
                    s->QueryInterface(IID_IDirectDrawSurface2, reinterpret_cast<void **>(&s2)))) {
                IDirectDrawColorControl *cc = nullptr;
                if (SUCCEEDED(s2->QueryInterface(IID_IDirectDrawColorControl,
                                                 reinterpret_cast<void **>(&cc)))) {
                    if (FAILED(cc->GetColorControls(&colors_))) {
                        // A failed call may have written part of the record. With dwFlags at zero
                        // no colour control counts as available, and the property page enables no
                        // slider.
                        memset(&colors_, 0, sizeof colors_);
                        colors_.dwSize = sizeof colors_;
                    }
                    cc->Release();
                }
                s2->Release();
            }
            s->Release();
        }
        dd->Release();
    }
}

CVideoRendererWindow::~CVideoRendererWindow()
{
    ReleaseSurfaces();
}

// The object that counts references for both control objects: the filter, or the outer object when
// the filter is aggregated.
IUnknown *CVideoRendererWindow::Owner() const
{
    return filter_->GetOwner();
}

// Has to run on the renderer thread, whose loop will serve the window. A false result ends that
// thread and makes the filter's join fail.
bool CVideoRendererWindow::CreateRendererWindow()
{
    WNDCLASSW wc = {};
    wc.style = 0x100B;
    wc.lpfnWndProc = WndProc;
    wc.hInstance = CurrentModule();
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    // Without a class brush Windows erases nothing by itself; WM_ERASEBKGND fills in the key
    // colour or black.
    wc.hbrBackground = nullptr;
    wc.lpszClassName = kClassName;
    RegisterClassW(&wc);  // fails harmlessly when another renderer registered it
    // The last argument reaches WndProc in WM_NCCREATE, where it is stored with the window.
    hwnd_ = CreateWindowExW(0, kClassName, L"Video Renderer Window", 0x02CF0000, 0, 0, 320, 240,
                            nullptr, nullptr, CurrentModule(), this);
    return hwnd_ != nullptr;
}

// The surfaces go first, while there is still a window to paint. The send returns after the window
// is destroyed, so the renderer thread must still be in its loop; a second call finds no window
// and does nothing.
HRESULT CVideoRendererWindow::ReleaseRendererWindow()
{
    if (!hwnd_) return S_OK;
    ReleaseSurfaces();
    // The window belongs to the renderer thread; it destroys it when asked by message.
    SendMessageW(hwnd_, WM_USER + 0x100, 0, 0);
    hwnd_ = nullptr;
    return S_OK;
}

LRESULT CALLBACK CVideoRendererWindow::WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_NCCREATE) {
        CREATESTRUCTW *cs = reinterpret_cast<CREATESTRUCTW *>(lp);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, LONG_PTR(cs->lpCreateParams));
    }
    CVideoRendererWindow *self =
        reinterpret_cast<CVideoRendererWindow *>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // Messages that come before WM_NCCREATE, or after the pointer was cleared for destruction,
    // find no object and get the default treatment.
    if (!self) return DefWindowProcW(hwnd, msg, wp, lp);
    return self->OnMessage(hwnd, msg, wp, lp);
}

LRESULT CVideoRendererWindow::OnMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    // With a message drain set, WM_MOUSEACTIVATE and the listed ranges are posted to the drain
    // window and not handled here. MA_NOACTIVATE keeps the click from activating this window.
    // Messages sent by another thread are excepted, as their sender waits for an answer that a
    // post cannot give.
    if (drain_ && !InSendMessage() &&
        (msg == WM_MOUSEACTIVATE || (msg >= 0x00A0 && msg <= 0x00A9) ||
         (msg >= 0x0100 && msg <= 0x0107) || (msg >= 0x0200 && msg <= 0x0209))) {
        PostMessageW(drain_, msg, wp, lp);
        return msg == WM_MOUSEACTIVATE ? MA_NOACTIVATE : 0;
    }
    switch (msg) {
    case WM_USER + 0x100:
        // Cleared before DestroyWindow, so that the messages which the destruction causes no
        // longer reach this object.
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        DestroyWindow(hwnd);
        return 0;
    // The overlay does not follow the window by itself; the paint asked for here places it anew.
    case WM_MOVE: InvalidateRect(hwnd, nullptr, FALSE); break;
    case WM_SIZE:
        if (wp == SIZE_MINIMIZED) ReleaseSurfaces();
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case WM_ERASEBKGND: PaintBackground(); return TRUE;
    case WM_SHOWWINDOW:
        if (!wp) {
            ReleaseSurfaces();
        } else {
            // A posted show request also shows the window.
            if (!IsWindowVisible(hwnd)) ShowWindow(hwnd, SW_SHOWNOACTIVATE);
            // The order matters: without surfaces PositionOverlay returns at once.
            TryBuildSurfaces();
            PositionOverlay();
        }
        if (!wp && IsWindowVisible(hwnd) && !InSendMessage()) ShowWindow(hwnd, SW_HIDE);
        break;
    case WM_PAINT:
        PositionOverlay();
        // Nothing is drawn between BeginPaint and EndPaint here, so the area has to be validated
        // by hand; otherwise Windows would go on asking for the same paint.
        ValidateRect(hwnd, nullptr);
        return 0;
    case WM_GETMINMAXINFO:
        // The default limits are filled in first, and SizeLimits then replaces those the overlay
        // cannot meet.
        DefWindowProcW(hwnd, msg, wp, lp);
        SizeLimits(reinterpret_cast<MINMAXINFO *>(lp), nullptr);
        return 0;
    case WM_WINDOWPOSCHANGED:
        if (ddraw_) {
            MONITORINFOEXW info;
            info.cbSize = sizeof info;
            // The surfaces belong to the device of the monitor they were built for, so a window
            // that has moved to another one gets new surfaces there.
            if (GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &info) &&
                wcscmp(info.szDevice, monitor_) != 0) {
                ReleaseSurfaces();
                TryBuildSurfaces();
            }
        }
        break;
    case WM_DISPLAYCHANGE:
        // Set before the release, which then leaves out the call that hides the overlay: the mode
        // these surfaces were made for is gone.
        surfacesLost_ = true;
        ReleaseSurfaces();
        // Another mode may offer what this one did not.
        support_ = kOverlayUntried;
        break;
    case kBuildMessage:
        TryBuildSurfaces();
        PositionOverlay();
        // Set whether or not a build succeeded, because PrepareOverlay waits for the end of the
        // attempt.
        SetEvent(reinterpret_cast<HANDLE>(wp));
        return 0;
    case kClearMessage:
        // Without surfaces the clear is remembered, and BuildSurfaces then uploads black in place
        // of the shown frame.
        if (ddraw_) {
            Upload(nullptr, 0, 0, 0);
            PositionOverlay();
        } else {
            pendingClear_ = true;
        }
        return 0;
    case kFitMessage: {
        LONG w, h;
        if (!NativeSize(&w, &h)) return 0;
        RECT wr, cr;
        GetWindowRect(hwnd, &wr);
        GetClientRect(hwnd, &cr);
        // The frame around the client area is added to the picture's size: a window 336 wide with
        // a client area of 320 becomes 736 wide for a 720 pixel picture.
        SetWindowPos(hwnd, nullptr, 0, 0, w + (wr.right - wr.left) - cr.right,
                     h + (wr.bottom - wr.top) - cr.bottom,
                     SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOMOVE);
        return 0;
    }
    case WM_CLOSE:
        // Closing only hides the window and reports it to the graph; the window lives until the
        // filter leaves the graph.
        ShowWindow(hwnd, SW_HIDE);
        filter_->NotifyEvent(EC_USERABORT, 0, 0);
        return 0;
    case WM_PALETTECHANGED: filter_->NotifyEvent(EC_PALETTE_CHANGED, 0, 0); break;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

// The one place that chooses between the filter's copy, for FORMAT_VideoInfo2, and the
// connection's own block. Null stands for no usable connection. The result points into the pin's
// or the filter's data and is good only while the connection lasts.
const VIDEOINFOHEADER *CVideoRendererWindow::Format() const
{
    if (!pin_ || !pin_->IsConnected()) return nullptr;
    if (const VIDEOINFOHEADER *copy = filter_->Info2Copy()) return copy;
    const CMediaType &mt = pin_->CurrentMediaType();
    return mt.formattype == FORMAT_VideoInfo
               ? reinterpret_cast<const VIDEOINFOHEADER *>(mt.pbFormat)
               : nullptr;
}

// On false the two values are left unset, so the result has to be tested before they are used.
bool CVideoRendererWindow::NativeSize(LONG *w, LONG *h) const
{
    const VIDEOINFOHEADER *v = Format();
    if (!v) return false;
    *w = v->bmiHeader.biWidth;
    *h = v->bmiHeader.biHeight < 0 ? -v->bmiHeader.biHeight : v->bmiHeader.biHeight;
    return true;
}

void CVideoRendererWindow::PaintBackground()
{
    if (!hwnd_) return;
    HDC dc = GetDC(hwnd_);
    RECT r;
    GetClientRect(hwnd_, &r);
    // The overlay shows where these pixels are visible. The fill is the magenta that DestKeyColour
    // makes its key from, and the two have to agree.
    if (primary_ && overlay_) {
        HBRUSH key = CreateSolidBrush(RGB(255, 0, 255));
        FillRect(dc, &r, key);
        DeleteObject(key);
    } else {
        FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    }
    ReleaseDC(hwnd_, dc);
}

// S_OK alone does not mean that surfaces exist: it is also the answer when they were there
// already, or when a window, a client area or a format is lacking. TryBuildSurfaces looks at
// ddraw_ to tell.
HRESULT CVideoRendererWindow::BuildSurfaces()
{
    RECT cr;
    if (ddraw_ || !hwnd_ || !GetClientRect(hwnd_, &cr) || cr.right == 0 || cr.bottom == 0)
        return S_OK;
    LONG vw, vh;
    const VIDEOINFOHEADER *format = Format();
    if (!format || !NativeSize(&vw, &vh)) return S_OK;
    // Counts the attempts that really begin, whether they succeed or not; calls that return above
    // are left out.
    InterlockedIncrement(&builds_);
    MONITORINFOEXW info;
    info.cbSize = sizeof info;
    GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &info);
    // Remembered so that WM_WINDOWPOSCHANGED can notice a move to another monitor.
    wcsncpy(monitor_, info.szDevice, 31);
    // The DirectDraw objects are made without the stream lock (the frames and the still image
    // go on meanwhile) and handed over under it.
    OverlaySurfaces made;
    DDCAPS caps = {};
    caps.dwSize = sizeof caps;
    HRESULT hr = MakeOverlay(hwnd_, monitor_, vw, vh, format->bmiHeader.biCompression, flip_,
                             &made, &caps);
    if (FAILED(hr)) {
        // Nothing has reached the members yet, so a partial set is dropped here without touching
        // the window's state.
        made.Release();
        return hr;
    }
    CAutoLock stream(streamLock_);
    ddraw_ = made.ddraw;
    primary_ = made.primary;
    front_ = made.front;
    back_ = made.back;
    staging_ = made.staging;
    overlay_ = made.overlay;
    caps_ = caps;
    // A key is set only where the device can key on the destination. The low and high ends are
    // equal, so exactly one colour lets the overlay through.
    if ((caps_.dwCaps & DDCAPS_COLORKEY) &&
        (caps_.dwCKeyCaps & (DDCKEYCAPS_DESTOVERLAY | DDCKEYCAPS_DESTOVERLAYYUV))) {
        DWORD key;
        if (KeyColour(primary_, &key)) {
            DDCOLORKEY ck = {key, key};
            primary_->SetColorKey(DDCKEY_DESTOVERLAY, &ck);
        }
    }
    // Gives the new overlay the colours kept from before. The call takes the stream lock again,
    // which a critical section allows to the thread that already holds it.
    SetColorControls(&colors_);
    // Bob needs both the chain and the staging surface. The flags are kept for each later
    // UpdateOverlay and for the choice of flips in Upload.
    overlayFlags_ = overlay::UpdateFlags(bob_, back_ && staging_);
    PaintBackground();
    if (pendingClear_) {
        Upload(nullptr, 0, 0, 0);
        pendingClear_ = false;
    } else {
        filter_->UploadShown();
    }
    surfacesLost_ = false;
    // The next upload will post a paint, and with it the overlay gets its place.
    positionAfterUpload_ = true;
    return S_OK;
}

// The guarded way to BuildSurfaces. If the build had nothing to work with (S_OK but no ddraw_),
// the support stays untried and a later show tries again.
void CVideoRendererWindow::TryBuildSurfaces()
{
    if (ddraw_ || support_ == kOverlayRefused) return;
    if (FAILED(BuildSurfaces())) {
        // A device without the format's overlay stays without one: building again on every
        // show would hold the frames (and the still image) for each attempt.
        ReleaseSurfaces();
        support_ = kOverlayRefused;
    } else if (ddraw_) {
        support_ = kOverlayBuilt;
    }
}

void CVideoRendererWindow::ResetOverlaySupport()
{
    support_ = kOverlayUntried;
    builds_ = 0;
}

// Has the window thread build the overlay and waits up to ten seconds for it. The caller must not
// hold the stream lock, which the build needs to hand over its surfaces; Pause calls this before
// it takes that lock.
void CVideoRendererWindow::PrepareOverlay()
{
    if (!hwnd_ || support_ == kOverlayRefused) return;
    // Posted behind what the window already has queued (a hide after a stop releases the
    // surfaces), and waited for while serving the messages sent to this thread: the window may
    // be the child of one of its windows.
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!done) return;
    if (PostMessageW(hwnd_, kBuildMessage, WPARAM(done), 0)) {
        DWORD end = GetTickCount() + 10000;
        for (;;) {
            LONG left = LONG(end - GetTickCount());
            DWORD w = MsgWaitForMultipleObjects(1, &done, FALSE, left > 0 ? DWORD(left) : 0,
                                                QS_SENDMESSAGE);
            // Only a sent message keeps the loop going; the event, the end of the time or a failed
            // wait leaves it.
            if (w != WAIT_OBJECT_0 + 1) break;
            MSG msg;
            PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
        }
    }
    // The window thread may still hold the event when the wait ran out: it is left to it.
    if (WaitForSingleObject(done, 0) == WAIT_OBJECT_0) CloseHandle(done);
}

// May be called with nothing built, and from the window's thread or the one that takes the filter
// out of its graph. The lock keeps the surfaces from vanishing under a running upload.
void CVideoRendererWindow::ReleaseSurfaces()
{
    CAutoLock stream(streamLock_);
    // UpdateOverlay wants the primary as an IDirectDrawSurface2, so that interface is fetched just
    // for the hide.
    if (overlay_ && primary_ && !surfacesLost_) {
        IDirectDrawSurface2 *primary2 = nullptr;
        if (SUCCEEDED(primary_->QueryInterface(IID_IDirectDrawSurface2,
                                               reinterpret_cast<void **>(&primary2)))) {
            overlay_->UpdateOverlay(nullptr, primary2, nullptr, DDOVER_HIDE, nullptr);
            primary2->Release();
        }
    }
    SafeRelease(overlay_);
    // Kept only to know whether there was anything to release; after the releases below it must
    // not be used as a pointer.
    IDirectDraw *had = ddraw_;
    SafeRelease(staging_);
    SafeRelease(back_);
    SafeRelease(front_);
    SafeRelease(primary_);
    SafeRelease(ddraw_);
    // With overlay_ now null this paints black, as the key colour would otherwise stay on the
    // screen as plain magenta.
    if (had) PaintBackground();
}

// Cuts dst, given in the primary's coordinates, to its W x H area and trims src by the same share.
// A 720 wide picture drawn 360 wide from x = -100 loses 100 * 720 / 360 = 200 source columns: src
// starts at 200 and dst at 0. False means that there is nothing to show.
bool CVideoRendererWindow::ClipOverlay(LONG vw, LONG vh, LONG W, LONG H, RECT *src, RECT *dst)
{
    *src = RECT{0, 0, vw, vh};
    LONG dw = dst->right - dst->left, dh = dst->bottom - dst->top;
    // An empty destination shows nothing (and gives no ratio to trim by).
    if (dw <= 0 || dh <= 0 || vw <= 0 || vh <= 0) return false;
    // A destination wholly off the surface is not trimmed, since moving its edges to the border
    // would turn it inside out.
    bool outside = dst->right <= 0 || dst->bottom <= 0 || dst->left >= W || dst->top >= H;
    if (!outside) {
        if (dst->top < 0) {
            // dh and dw keep the untrimmed size, so opposite edges are cut by the same ratio. The
            // products are formed in 64 bits.
            src->top = LONG(LONGLONG(-dst->top) * vh / dh);
            dst->top = 0;
        }
        if (dst->left < 0) {
            src->left = LONG(LONGLONG(-dst->left) * vw / dw);
            dst->left = 0;
        }
        if (dst->bottom > H) {
            src->bottom -= LONG(LONGLONG(vh) * (dst->bottom - H) / dh);
            dst->bottom = H;
        }
        if (dst->right > W) {
            // For a 720 wide picture at x = 1800 to 2160 on a 1920 wide surface, 720 * 240 / 360 =
            // 480 columns go: src ends at 240 and dst at 1920.
            src->right -= LONG(LONGLONG(vw) * (dst->right - W) / dw);
            dst->right = W;
        }
    }
    // Keeps the source at least one column wide and not below zero: 0 to 0 would become 0 to 1.
    // The rows are treated alike below.
    if (src->left >= src->right) {
        if (src->right < 1) src->right = 1;
        src->left = src->right - 1;
    }
    if (src->top >= src->bottom) {
        if (src->bottom < 1) src->bottom = 1;
        src->top = src->bottom - 1;
    }
    return true;
}

// Lays the overlay over the client area as it is now. Without surfaces, a window or a format it
// does nothing, so it can be called at any time.
void CVideoRendererWindow::PositionOverlay()
{
    CAutoLock stream(streamLock_);
    if (!primary_ || !overlay_ || !hwnd_) return;
    LONG vw, vh;
    if (!NativeSize(&vw, &vh)) return;
    RECT dst;
    GetClientRect(hwnd_, &dst);
    MapWindowPoints(hwnd_, nullptr, reinterpret_cast<POINT *>(&dst), 2);
    MONITORINFO mi;
    mi.cbSize = sizeof mi;
    // The client area is in screen coordinates by now, while the primary starts at its own
    // monitor's corner: on a monitor that begins at x = 1920, screen x 2000 becomes 80.
    if (GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &mi))
        OffsetRect(&dst, -mi.rcMonitor.left, -mi.rcMonitor.top);
    DDSURFACEDESC d = {};
    d.dwSize = sizeof d;
    if (FAILED(primary_->GetSurfaceDesc(&d))) return;
    RECT src;
    IDirectDrawSurface2 *primary2 = nullptr;
    if (FAILED(primary_->QueryInterface(IID_IDirectDrawSurface2,
                                        reinterpret_cast<void **>(&primary2))))
        return;
    if (ClipOverlay(vw, vh, LONG(d.dwWidth), LONG(d.dwHeight), &src, &dst))
        overlay_->UpdateOverlay(&src, primary2, &dst, overlayFlags_, nullptr);
    primary2->Release();
}

// Holds a window to the picture's size in each direction in which the overlay cannot be scaled.
// owner is the window being sized when the video window is its child, null when it is the video
// window itself. Without surfaces or with full scaling the limits stay as they came.
void CVideoRendererWindow::SizeLimits(MINMAXINFO *info, HWND owner)
{
    LONG vw, vh;
    if (!NativeSize(&vw, &vh) || !ddraw_ || (caps_.dwFXCaps & kShrinkStretch) == kShrinkStretch)
        return;
    RECT wr, cr;
    GetWindowRect(owner ? owner : hwnd_, &wr);
    GetClientRect(hwnd_, &cr);
    // All that surrounds the client area is added to the picture: an owner 800 wide around a 640
    // wide client area needs 720 + 800 - 640 = 880 for a 720 pixel picture.
    LONG w = vw + (wr.right - wr.left) - cr.right, h = vh + (wr.bottom - wr.top) - cr.bottom;
    if (!(caps_.dwFXCaps & DDFXCAPS_OVERLAYSHRINKX)) info->ptMinTrackSize.x = w;
    if (!(caps_.dwFXCaps & DDFXCAPS_OVERLAYSHRINKY)) info->ptMinTrackSize.y = h;
    if (!(caps_.dwFXCaps & DDFXCAPS_OVERLAYSTRETCHX)) info->ptMaxTrackSize.x = w;
    if (!(caps_.dwFXCaps & DDFXCAPS_OVERLAYSTRETCHY)) info->ptMaxTrackSize.y = h;
}

// Writes a frame, or black when data is null, into one surface. The caller holds the stream lock,
// and each successful lock of the surface is paired with the unlock whose result is returned.
HRESULT CVideoRendererWindow::FillSurface(IDirectDrawSurface *s, const BYTE *data, LONG width,
                                          LONG height, LONG stride)
{
    DDSURFACEDESC d = {};
    d.dwSize = sizeof d;
    HRESULT hr = s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr);
    if (FAILED(hr)) return hr;
    // The pitch is the surface's own row distance and may exceed the bytes of a row, so it is
    // passed on beside the size.
    overlay::SurfaceView view = {static_cast<BYTE *>(d.lpSurface), d.lPitch, d.dwWidth, d.dwHeight};
    overlay::CopyFrame(view, data, width, height, stride,
                       pin_->CurrentMediaType().subtype == MEDIASUBTYPE_YUY2);
    return s->Unlock(nullptr);
}

// Brings one frame to the overlay, by the staging surface and the flip chain when they exist,
// otherwise straight into the visible surface. Without an overlay the answer is S_OK, so
// ShowDueFrame does not abort the graph while the window is hidden. Null data asks for black.
HRESULT CVideoRendererWindow::Upload(const BYTE *data, LONG width, LONG height, LONG stride)
{
    CAutoLock stream(streamLock_);
    if (!overlay_ || !front_) return S_OK;
    HRESULT hr;
    if (staging_ && back_) {
        if (FAILED(hr = FillSurface(staging_, data, width, height, stride))) return hr;
        DDSURFACEDESC d = {};
        d.dwSize = sizeof d;
        staging_->GetSurfaceDesc(&d);
        // Black has no size of its own and covers the whole staging surface; a frame is blitted
        // only as far as it reaches.
        RECT r = {0, 0, data ? width : LONG(d.dwWidth), data ? height : LONG(d.dwHeight)};
        if (FAILED(hr = back_->BltFast(0, 0, staging_, &r, DDBLTFAST_WAIT))) return hr;
        // Bob flips each field: the staging surface goes into the new back buffer between.
        DWORD flips[2];
        int n = overlay::FlipSequence(overlayFlags_, interlace_, flips);
        for (int i = 0; i < n; ++i) {
            if (i > 0 && FAILED(hr = back_->BltFast(0, 0, staging_, &r, DDBLTFAST_WAIT))) return hr;
            if (FAILED(hr = front_->Flip(nullptr, flips[i]))) return hr;
        }
    } else if (FAILED(hr = FillSurface(front_, data, width, height, stride))) {
        return hr;
    }
    // The first upload after a build has the overlay placed. The request is posted, since this may
    // be the streaming thread and it holds the lock that the placing needs.
    if (positionAfterUpload_) {
        positionAfterUpload_ = false;
        PostMessageW(hwnd_, WM_PAINT, 0, 0);
    }
    return S_OK;
}

HRESULT CVideoRendererWindow::GetColorControls(DDCOLORCONTROL *cc)
{
    if (!cc) return E_POINTER;
    CAutoLock stream(streamLock_);
    *cc = colors_;
    return S_OK;
}

// Kept when applied, or when no overlay exists to apply it to; an overlay that refuses it (or
// has no colour controls) leaves the kept record as it was. The answer is S_OK either way:
// GetColorControls tells what is in force.
HRESULT CVideoRendererWindow::SetColorControls(const DDCOLORCONTROL *cc)
{
    if (!cc) return E_POINTER;
    CAutoLock stream(streamLock_);
    // A copy, since the caller may pass colors_ itself, as BuildSurfaces does, and the driver's
    // call takes a record that is not const.
    DDCOLORCONTROL record = *cc;
    if (!overlay_) {
        colors_ = record;
        return S_OK;
    }
    IDirectDrawColorControl *control = nullptr;
    if (FAILED(overlay_->QueryInterface(IID_IDirectDrawColorControl,
                                        reinterpret_cast<void **>(&control))))
        return S_OK;
    HRESULT hr = control->SetColorControls(&record);
    control->Release();
    if (SUCCEEDED(hr)) colors_ = record;
    return S_OK;
}

// Works in two steps: with a null image it stores the bytes needed in *size, and with a buffer it
// converts the shown frame into it. Without a frame so far the answer is E_FAIL.
HRESULT CVideoRendererWindow::CurrentImage(long *size, long *image, bool anyState)
{
    if (!size) return E_POINTER;
    if (!pin_ || !pin_->IsConnected()) return VFW_E_NOT_CONNECTED;
    // Paused or running: the last picture shown is kept until the filter stops (the plug-ins'
    // still pictures of a playing graph are taken this way).
    if (!anyState && filter_->State() == State_Stopped) return VFW_E_NOT_PAUSED;
    const VIDEOINFOHEADER *v = Format();
    if (!v) return E_OUTOFMEMORY;
    DWORD need = StillImageSize(v->bmiHeader);
    if (!image) {
        *size = long(need);
        return S_OK;
    }
    // On this second step *size is read as the size of the caller's buffer.
    if (need == 0 || DWORD(*size) < need) return E_OUTOFMEMORY;
    // Held to the end, so that the renderer thread cannot release the shown sample during the
    // conversion.
    CAutoLock stream(streamLock_);
    IMediaSample *shown = filter_->ShownSample();
    if (!shown) return E_FAIL;
    BYTE *data = nullptr;
    HRESULT hr = shown->GetPointer(&data);
    if (FAILED(hr)) return hr;
    // CheckMediaType admits only the YUY2 and UYVY subtypes, so what is not YUY2 is read as UYVY.
    StillSource kind =
        v->bmiHeader.biCompression == kYuy2 ? StillSource::kYuy2 : StillSource::kUyvy;
    ConvertStill(v->bmiHeader, kind, data, DWORD(shown->GetActualDataLength()),
                 reinterpret_cast<BYTE *>(image));
    return S_OK;
}

// IVideoWindow.

HRESULT STDMETHODCALLTYPE CVideoWindowControl::QueryInterface(REFIID iid, void **out)
{
    return w_->Owner()->QueryInterface(iid, out);
}
ULONG STDMETHODCALLTYPE CVideoWindowControl::AddRef()
{
    return w_->Owner()->AddRef();
}
ULONG STDMETHODCALLTYPE CVideoWindowControl::Release()
{
    return w_->Owner()->Release();
}

// Declares hwnd for the rest of the method, so it can stand only once in a body. The error here
// means that there is no window, whether or not the pin is connected.
#define WINDOW_OR_FAIL                                                                             \
    HWND hwnd = w_->hwnd_;                                                                         \
    if (!hwnd) return VFW_E_NOT_CONNECTED

HRESULT STDMETHODCALLTYPE CVideoWindowControl::put_Caption(BSTR v)
{
    WINDOW_OR_FAIL;
    return SetWindowTextW(hwnd, v ? v : L"") ? S_OK : E_FAIL;
}
HRESULT STDMETHODCALLTYPE CVideoWindowControl::get_Caption(BSTR *v)
{
    if (!v) return E_POINTER;
    WINDOW_OR_FAIL;
    // A longer caption is cut to 255 characters. The caller has to free the string returned.
    wchar_t text[256] = L"";
    GetWindowTextW(hwnd, text, 256);
    *v = SysAllocString(text);
    return *v ? S_OK : E_OUTOFMEMORY;
}
HRESULT STDMETHODCALLTYPE CVideoWindowControl::put_WindowStyle(long v)
{
    WINDOW_OR_FAIL;
    if (v & (WS_DISABLED | WS_ICONIC | WS_MAXIMIZE | WS_MINIMIZE | WS_HSCROLL | WS_VSCROLL))
        return E_INVALIDARG;
    SetWindowLongW(hwnd, GWL_STYLE, v);
    // Windows keeps the frame's measurements from the old style; SWP_FRAMECHANGED makes it work
    // them out again.
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED | SWP_NOACTIVATE);
    return S_OK;
}
HRESULT STDMETHODCALLTYPE CVideoWindowControl::get_WindowStyle(long *v)
{
    if (!v) return E_POINTER;
    WINDOW_OR_FAIL;
    *v = GetWindowLongW(hwnd, GWL_STYLE);
    return S_OK;
}
HRESULT STDMETHODCALLTYPE CVideoWindowControl::put_WindowStyleEx(long v)
{
    WINDOW_OR_FAIL;
    SetWindowLongW(hwnd, GWL_EXSTYLE, v);
    return S_OK;
}
HRESULT STDMETHODCALLTYPE CVideoWindowControl::get_WindowStyleEx(long *v)
{
    if (!v) return E_POINTER;
    WINDOW_OR_FAIL;
    *v = GetWindowLongW(hwnd, GWL_EXSTYLE);
    return S_OK;
}
// Changes nothing on the screen now: the filter's Pause and Stop read it when they decide whether
// to show or hide the window. Any value but zero counts as true.
HRESULT STDMETHODCALLTYPE CVideoWindowControl::put_AutoShow(long v)
{
    w_->autoShow_ = v != 0;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE CVideoWindowControl::get_AutoShow(long *v)
{
    if (!v) return E_POINTER;
    *v = w_->autoShow_ ? OATRUE : OAFALSE;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE CVideoWindowControl::put_WindowState(long v)
{
    WINDOW_OR_FAIL;
    ShowWindow(hwnd, v);
    return S_OK;
}
// The tests run from hidden to normal, so a window that is both hidden and minimised is reported
// as hidden.
HRESULT STDMETHODCALLTYPE CVideoWindowControl::get_WindowState(long *v)
{
    if (!v) return E_POINTER;
    WINDOW_OR_FAIL;
    *v = !IsWindowVisible(hwnd) ? SW_HIDE
         : IsIconic(hwnd)       ? SW_MINIMIZE
         : IsZoomed(hwnd)       ? SW_MAXIMIZE
                                : SW_SHOW;
    return S_OK;
}
// The value is checked but not kept; get_BackgroundPalette answers OAFALSE in any case.
HRESULT STDMETHODCALLTYPE CVideoWindowControl::put_BackgroundPalette(long v)
{
    return v == OATRUE || v == OAFALSE ? S_OK : E_INVALIDARG;
}
HRESULT STDMETHODCALLTYPE CVideoWindowControl::get_BackgroundPalette(long *v)
{
    if (!v) return E_POINTER;
    *v = OAFALSE;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE CVideoWindowControl::put_Visible(long v)
{
    WINDOW_OR_FAIL;
    if (v != OATRUE && v != OAFALSE) return E_INVALIDARG;
    // The WM_SHOWWINDOW that follows from this builds the surfaces or releases them.
    ShowWindow(hwnd, v ? SW_SHOWNORMAL : SW_HIDE);
    return S_OK;
}
HRESULT STDMETHODCALLTYPE CVideoWindowControl::get_Visible(long *v)
{
    if (!v) return E_POINTER;
    WINDOW_OR_FAIL;
    *v = IsWindowVisible(hwnd) ? OATRUE : OAFALSE;
    return S_OK;
}
// Reads the whole position, replaces one value and writes it back, as the setters for width, top
// and height do. The width stays, so the right edge moves along.
HRESULT STDMETHODCALLTYPE CVideoWindowControl::put_Left(long v)
{
    long l, t, w, h;
    GetWindowPosition(&l, &t, &w, &h);
    return SetWindowPosition(v, t, w, h);
}
// A null v is caught by the pointer test in GetWindowPosition; the other single getters rely on it
// too.
HRESULT STDMETHODCALLTYPE CVideoWindowControl::get_Left(long *v)
{
    long t, w, h;
    return GetWindowPosition(v, &t, &w, &h);
}
HRESULT STDMETHODCALLTYPE CVideoWindowControl::put_Width(long v)
{
    long l, t, w, h;
    GetWindowPosition(&l, &t, &w, &h);
    return SetWindowPosition(l, t, v, h);
}
HRESULT STDMETHODCALLTYPE CVideoWindowControl::get_Width(long *v)
{
    long l, t, h;
    return GetWindowPosition(&l, &t, v, &h);
}
HRESULT STDMETHODCALLTYPE CVideoWindowControl::put_Top(long v)
{
    long l, t, w, h;
    GetWindowPosition(&l, &t, &w, &h);
    return SetWindowPosition(l, v, w, h);
}
HRESULT STDMETHODCALLTYPE CVideoWindowControl::get_Top(long *v)
{
    long l, w, h;
    return GetWindowPosition(&l, v, &w, &h);
}
HRESULT STDMETHODCALLTYPE CVideoWindowControl::put_Height(long v)
{
    long l, t, w, h;
    GetWindowPosition(&l, &t, &w, &h);
    return SetWindowPosition(l, t, w, v);
}
HRESULT STDMETHODCALLTYPE CVideoWindowControl::get_Height(long *v)
{
    long l, t, w;
    return GetWindowPosition(&l, &t, &w, v);
}
// Makes the video window a child of v, or a top-level window again when v is zero. From then on
// positions are relative to the parent's client area, and the owner's frame counts in SizeLimits
// when it passes on WM_GETMINMAXINFO.
HRESULT STDMETHODCALLTYPE CVideoWindowControl::put_Owner(OAHWND v)
{
    WINDOW_OR_FAIL;
    w_->owner_ = HWND(v);
    LONG style = GetWindowLongW(hwnd, GWL_STYLE);
    // A window with a parent needs WS_CHILD, which excludes WS_POPUP; the style is in place before
    // SetParent is called.
    if (v)
        style = (style & ~WS_POPUP) | WS_CHILD;
    else
        style = (style & ~WS_CHILD);
    SetWindowLongW(hwnd, GWL_STYLE, style);
    SetParent(hwnd, HWND(v));
    return S_OK;
}
HRESULT STDMETHODCALLTYPE CVideoWindowControl::get_Owner(OAHWND *v)
{
    if (!v) return E_POINTER;
    *v = OAHWND(w_->owner_);
    return S_OK;
}
// Zero turns the drain off, and the window handles its mouse and keyboard messages itself again.
HRESULT STDMETHODCALLTYPE CVideoWindowControl::put_MessageDrain(OAHWND v)
{
    w_->drain_ = HWND(v);
    return S_OK;
}
HRESULT STDMETHODCALLTYPE CVideoWindowControl::get_MessageDrain(OAHWND *v)
{
    if (!v) return E_POINTER;
    *v = OAHWND(w_->drain_);
    return S_OK;
}
HRESULT STDMETHODCALLTYPE CVideoWindowControl::get_BorderColor(long *v)
{
    if (!v) return E_POINTER;
    *v = w_->borderColor_;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE CVideoWindowControl::put_BorderColor(long v)
{
    w_->borderColor_ = v;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE CVideoWindowControl::get_FullScreenMode(long *v)
{
    if (!v) return E_POINTER;
    *v = OAFALSE;
    return S_OK;
}
// E_NOTIMPL tells the filter graph manager that this renderer has no full-screen mode of its own.
HRESULT STDMETHODCALLTYPE CVideoWindowControl::put_FullScreenMode(long)
{
    return E_NOTIMPL;
}
// The window comes to the top in either case; focus only decides whether it is activated as well.
HRESULT STDMETHODCALLTYPE CVideoWindowControl::SetWindowForeground(long focus)
{
    WINDOW_OR_FAIL;
    if (focus != OATRUE && focus != OAFALSE) return E_INVALIDARG;
    SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | (focus ? 0 : SWP_NOACTIVATE));
    return S_OK;
}
// A child window does not get these messages of top-level windows, so its owner passes them on.
// Colour, palette and display changes are sent and thus done on return; paint and show are posted.
// WM_GETMINMAXINFO is answered here in the caller's own structure. Other messages, and calls
// without a window, are ignored with S_OK.
HRESULT STDMETHODCALLTYPE CVideoWindowControl::NotifyOwnerMessage(OAHWND, long msg, LONG_PTR wp,
                                                                  LONG_PTR lp)
{
    HWND hwnd = w_->hwnd_;
    if (!hwnd) return S_OK;
    switch (msg) {
    case WM_SYSCOLORCHANGE:
    case WM_PALETTECHANGED:
    case WM_DISPLAYCHANGE: SendMessageW(hwnd, UINT(msg), WPARAM(wp), LPARAM(lp)); break;
    case WM_PAINT: PostMessageW(hwnd, WM_PAINT, 0, 0); break;
    case WM_SHOWWINDOW: PostMessageW(hwnd, WM_SHOWWINDOW, WPARAM(wp), LPARAM(lp)); break;
    case WM_GETMINMAXINFO: w_->SizeLimits(reinterpret_cast<MINMAXINFO *>(lp), w_->owner_); break;
    }
    return S_OK;
}
// The coordinates are those of the parent's client area for an owned window and of the screen
// otherwise, the same as GetWindowPosition gives back.
HRESULT STDMETHODCALLTYPE CVideoWindowControl::SetWindowPosition(long l, long t, long w, long h)
{
    WINDOW_OR_FAIL;
    return SetWindowPos(hwnd, nullptr, l, t, w, h, SWP_NOZORDER | SWP_NOACTIVATE) ? S_OK : E_FAIL;
}
HRESULT STDMETHODCALLTYPE CVideoWindowControl::GetWindowPosition(long *l, long *t, long *w, long *h)
{
    if (!l || !t || !w || !h) return E_POINTER;
    WINDOW_OR_FAIL;
    RECT r;
    GetWindowRect(hwnd, &r);
    HWND parent = GetParent(hwnd);
    // GetWindowRect answers in screen coordinates, while SetWindowPos takes a child's place
    // relative to its parent: screen x 300 under a client area that starts at 250 becomes 50.
    if (parent) MapWindowPoints(nullptr, parent, reinterpret_cast<POINT *>(&r), 2);
    *l = r.left;
    *t = r.top;
    *w = r.right - r.left;
    *h = r.bottom - r.top;
    return S_OK;
}
// The picture's own size is the ideal one, and GetMaxIdealImageSize gives the same answer.
HRESULT STDMETHODCALLTYPE CVideoWindowControl::GetMinIdealImageSize(long *w, long *h)
{
    if (!w || !h) return E_POINTER;
    LONG vw, vh;
    if (!w_->NativeSize(&vw, &vh)) return VFW_E_NOT_CONNECTED;
    *w = vw;
    *h = vh;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE CVideoWindowControl::GetMaxIdealImageSize(long *w, long *h)
{
    return GetMinIdealImageSize(w, h);
}
// Reads the placement that Windows keeps for the normal state, so the answer also holds while the
// window is minimised or maximised.
HRESULT STDMETHODCALLTYPE CVideoWindowControl::GetRestorePosition(long *l, long *t, long *w,
                                                                  long *h)
{
    if (!l || !t || !w || !h) return E_POINTER;
    WINDOW_OR_FAIL;
    WINDOWPLACEMENT p = {};
    p.length = sizeof p;
    GetWindowPlacement(hwnd, &p);
    *l = p.rcNormalPosition.left;
    *t = p.rcNormalPosition.top;
    *w = p.rcNormalPosition.right - p.rcNormalPosition.left;
    *h = p.rcNormalPosition.bottom - p.rcNormalPosition.top;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE CVideoWindowControl::HideCursor(long)
{
    return S_OK;
}
HRESULT STDMETHODCALLTYPE CVideoWindowControl::IsCursorHidden(long *hidden)
{
    if (!hidden) return E_POINTER;
    *hidden = OAFALSE;
    return S_OK;
}

// IBasicVideo.

HRESULT STDMETHODCALLTYPE CBasicVideoControl::QueryInterface(REFIID iid, void **out)
{
    return w_->Owner()->QueryInterface(iid, out);
}
ULONG STDMETHODCALLTYPE CBasicVideoControl::AddRef()
{
    return w_->Owner()->AddRef();
}
ULONG STDMETHODCALLTYPE CBasicVideoControl::Release()
{
    return w_->Owner()->Release();
}

// Tests the out pointer before the connection and declares v for the rest of the method. v points
// at data that belongs to the connection, so it must not be kept beyond the call.
#define FORMAT_OR_FAIL(p)                                                                          \
    if (!(p)) return E_POINTER;                                                                    \
    const VIDEOINFOHEADER *v = w_->Format();                                                       \
    if (!v) return VFW_E_NOT_CONNECTED

// The format counts in units of 100 ns: 400000 / 10000000.0 gives 0.04 seconds, or 25 frames a
// second.
HRESULT STDMETHODCALLTYPE CBasicVideoControl::get_AvgTimePerFrame(REFTIME *t)
{
    FORMAT_OR_FAIL(t);
    *t = v->AvgTimePerFrame / 10000000.0;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE CBasicVideoControl::get_BitRate(long *r)
{
    FORMAT_OR_FAIL(r);
    *r = long(v->dwBitRate);
    return S_OK;
}
HRESULT STDMETHODCALLTYPE CBasicVideoControl::get_BitErrorRate(long *r)
{
    FORMAT_OR_FAIL(r);
    *r = long(v->dwBitErrorRate);
    return S_OK;
}
HRESULT STDMETHODCALLTYPE CBasicVideoControl::get_VideoWidth(long *r)
{
    long h;
    return GetVideoSize(r, &h);
}
HRESULT STDMETHODCALLTYPE CBasicVideoControl::get_VideoHeight(long *r)
{
    long w;
    return GetVideoSize(&w, r);
}
HRESULT STDMETHODCALLTYPE CBasicVideoControl::GetVideoSize(long *w, long *h)
{
    if (!w || !h) return E_POINTER;
    LONG vw, vh;
    if (!w_->NativeSize(&vw, &vh)) return VFW_E_NOT_CONNECTED;
    *w = vw;
    *h = vh;
    return S_OK;
}

// Makes the put_ and get_ pair for one value of a rectangle. field names one of the locals l, t, w
// and h, so the setter reads the whole rectangle, overwrites that local and writes all four back.
// put_SourceWidth(360) on a default 720 x 480 source ends in SetSourcePosition(0, 0, 360, 480).
#define RECT_PROPERTY(Name, rect, field, isWidth, isHeight, setter)                                \
    HRESULT STDMETHODCALLTYPE CBasicVideoControl::put_##Name(long x)                               \
    {                                                                                              \
        long l = 0, t = 0, w = 0, h = 0;                                                           \
        HRESULT hr = Get##setter##Position(&l, &t, &w, &h);                                        \
        if (FAILED(hr)) return hr;                                                                 \
        field = x;                                                                                 \
        return Set##setter##Position(l, t, w, h);                                                  \
    }                                                                                              \
    HRESULT STDMETHODCALLTYPE CBasicVideoControl::get_##Name(long *x)                              \
    {                                                                                              \
        if (!x) return E_POINTER;                                                                  \
        long l = 0, t = 0, w = 0, h = 0;                                                           \
        HRESULT hr = Get##setter##Position(&l, &t, &w, &h);                                        \
        *x = field;                                                                                \
        return hr;                                                                                 \
    }
// Each setter must leave a valid rectangle, so the order of calls counts: on a full 720 wide
// source put_SourceLeft(100) fails, because 100 + 720 exceeds 720, until the width has been
// reduced.
RECT_PROPERTY(SourceLeft, source_, l, 0, 0, Source)
RECT_PROPERTY(SourceTop, source_, t, 0, 0, Source)
RECT_PROPERTY(SourceWidth, source_, w, 1, 0, Source)
RECT_PROPERTY(SourceHeight, source_, h, 0, 1, Source)
RECT_PROPERTY(DestinationLeft, dest_, l, 0, 0, Destination)
RECT_PROPERTY(DestinationTop, dest_, t, 0, 0, Destination)
RECT_PROPERTY(DestinationWidth, dest_, w, 1, 0, Destination)
RECT_PROPERTY(DestinationHeight, dest_, h, 0, 1, Destination)

HRESULT STDMETHODCALLTYPE CBasicVideoControl::SetSourcePosition(long l, long t, long w, long h)
{
    LONG vw, vh;
    if (!w_->NativeSize(&vw, &vh)) return VFW_E_NOT_CONNECTED;
    // The source may not be empty or reach beyond the picture: with 720 columns, l = 20 and w =
    // 700 just fit, and w = 701 is refused.
    if (l < 0 || t < 0 || w <= 0 || h <= 0 || l + w > vw || t + h > vh) return E_INVALIDARG;
    w_->source_ = RECT{l, t, l + w, t + h};
    w_->defaultSource_ = false;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE CBasicVideoControl::GetSourcePosition(long *l, long *t, long *w, long *h)
{
    if (!l || !t || !w || !h) return E_POINTER;
    LONG vw, vh;
    if (!w_->NativeSize(&vw, &vh)) return VFW_E_NOT_CONNECTED;
    // The default follows the current format, so it changes with a new connection, while a
    // rectangle that was set stays as it is.
    RECT r = w_->defaultSource_ ? RECT{0, 0, vw, vh} : w_->source_;
    *l = r.left;
    *t = r.top;
    *w = r.right - r.left;
    *h = r.bottom - r.top;
    return S_OK;
}
// The default is restored even without a connection; the result only tells whether there is a
// format to take it from.
HRESULT STDMETHODCALLTYPE CBasicVideoControl::SetDefaultSourcePosition()
{
    w_->defaultSource_ = true;
    return w_->Format() ? S_OK : E_OUTOFMEMORY;
}
HRESULT STDMETHODCALLTYPE CBasicVideoControl::SetDestinationPosition(long l, long t, long w, long h)
{
    // Only the extent is tested. Left and top may be negative, since a destination can begin
    // outside the window.
    if (w <= 0 || h <= 0) return E_INVALIDARG;
    w_->dest_ = RECT{l, t, l + w, t + h};
    w_->defaultDest_ = false;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE CBasicVideoControl::GetDestinationPosition(long *l, long *t, long *w,
                                                                     long *h)
{
    if (!l || !t || !w || !h) return E_POINTER;
    RECT r = w_->dest_;
    // The default destination is the client area at the time of the call, and an empty rectangle
    // while there is no window.
    if (w_->defaultDest_) {
        r = RECT{0, 0, 0, 0};
        if (w_->hwnd_) GetClientRect(w_->hwnd_, &r);
    }
    *l = r.left;
    *t = r.top;
    *w = r.right - r.left;
    *h = r.bottom - r.top;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE CBasicVideoControl::SetDefaultDestinationPosition()
{
    w_->defaultDest_ = true;
    return S_OK;
}
// The accepted 4:2:2 formats carry no palette, so the answer does not depend on the arguments.
HRESULT STDMETHODCALLTYPE CBasicVideoControl::GetVideoPaletteEntries(long, long, long *, long *)
{
    return VFW_E_NO_PALETTE_AVAILABLE;
}
HRESULT STDMETHODCALLTYPE CBasicVideoControl::GetCurrentImage(long *size, long *image)
{
    return w_->CurrentImage(size, image, false);
}
// S_FALSE is the answer no, yet it counts as success, so callers have to compare with S_OK and not
// use SUCCEEDED.
HRESULT STDMETHODCALLTYPE CBasicVideoControl::IsUsingDefaultSource()
{
    return w_->defaultSource_ ? S_OK : S_FALSE;
}
HRESULT STDMETHODCALLTYPE CBasicVideoControl::IsUsingDefaultDestination()
{
    return w_->defaultDest_ ? S_OK : S_FALSE;
}
// Gives the picture's size in pixels as the ratio, not reduced: 720 x 480 gives 720 and 480, not 3
// and 2.
HRESULT STDMETHODCALLTYPE CBasicVideoControl::GetPreferredAspectRatio(long *x, long *y)
{
    if (!x || !y) return E_POINTER;
    LONG vw, vh;
    if (!w_->NativeSize(&vw, &vh)) return VFW_E_NOT_CONNECTED;
    *x = vw;
    *y = vh;
    return S_OK;
}
