// The video renderer's window and DirectDraw overlay: the window and its messages, the YUY2 or
// UYVY overlay (single surface, or a flip chain with a staging surface), its colour key,
// position and colour controls, frame uploads, and the renderer's IVideoWindow and IBasicVideo.
#pragma once
#include <windows.h>
#include <control.h>
#include <ddraw.h>
#include <strmif.h>
#include <amvideo.h>

#include "DispatchBase.h"
#include "InputPin.h"
#include "VideoRendererCounters.h"

class CVideoRendererFilter;
class CVideoRendererWindow;

class CVideoWindowControl : public IVideoWindow {
public:
    explicit CVideoWindowControl(CVideoRendererWindow *w) : w_(w) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    DECLARE_IDISPATCH
    HRESULT STDMETHODCALLTYPE put_Caption(BSTR v) override;
    HRESULT STDMETHODCALLTYPE get_Caption(BSTR *v) override;
    HRESULT STDMETHODCALLTYPE put_WindowStyle(long v) override;
    HRESULT STDMETHODCALLTYPE get_WindowStyle(long *v) override;
    HRESULT STDMETHODCALLTYPE put_WindowStyleEx(long v) override;
    HRESULT STDMETHODCALLTYPE get_WindowStyleEx(long *v) override;
    HRESULT STDMETHODCALLTYPE put_AutoShow(long v) override;
    HRESULT STDMETHODCALLTYPE get_AutoShow(long *v) override;
    HRESULT STDMETHODCALLTYPE put_WindowState(long v) override;
    HRESULT STDMETHODCALLTYPE get_WindowState(long *v) override;
    HRESULT STDMETHODCALLTYPE put_BackgroundPalette(long v) override;
    HRESULT STDMETHODCALLTYPE get_BackgroundPalette(long *v) override;
    HRESULT STDMETHODCALLTYPE put_Visible(long v) override;
    HRESULT STDMETHODCALLTYPE get_Visible(long *v) override;
    HRESULT STDMETHODCALLTYPE put_Left(long v) override;
    HRESULT STDMETHODCALLTYPE get_Left(long *v) override;
    HRESULT STDMETHODCALLTYPE put_Width(long v) override;
    HRESULT STDMETHODCALLTYPE get_Width(long *v) override;
    HRESULT STDMETHODCALLTYPE put_Top(long v) override;
    HRESULT STDMETHODCALLTYPE get_Top(long *v) override;
    HRESULT STDMETHODCALLTYPE put_Height(long v) override;
    HRESULT STDMETHODCALLTYPE get_Height(long *v) override;
    HRESULT STDMETHODCALLTYPE put_Owner(OAHWND v) override;
    HRESULT STDMETHODCALLTYPE get_Owner(OAHWND *v) override;
    HRESULT STDMETHODCALLTYPE put_MessageDrain(OAHWND v) override;
    HRESULT STDMETHODCALLTYPE get_MessageDrain(OAHWND *v) override;
    HRESULT STDMETHODCALLTYPE get_BorderColor(long *v) override;
    HRESULT STDMETHODCALLTYPE put_BorderColor(long v) override;
    HRESULT STDMETHODCALLTYPE get_FullScreenMode(long *v) override;
    HRESULT STDMETHODCALLTYPE put_FullScreenMode(long v) override;
    HRESULT STDMETHODCALLTYPE SetWindowForeground(long focus) override;
    HRESULT STDMETHODCALLTYPE NotifyOwnerMessage(OAHWND hwnd, long msg, LONG_PTR wp,
                                                 LONG_PTR lp) override;
    HRESULT STDMETHODCALLTYPE SetWindowPosition(long l, long t, long w, long h) override;
    HRESULT STDMETHODCALLTYPE GetWindowPosition(long *l, long *t, long *w, long *h) override;
    HRESULT STDMETHODCALLTYPE GetMinIdealImageSize(long *w, long *h) override;
    HRESULT STDMETHODCALLTYPE GetMaxIdealImageSize(long *w, long *h) override;
    HRESULT STDMETHODCALLTYPE GetRestorePosition(long *l, long *t, long *w, long *h) override;
    HRESULT STDMETHODCALLTYPE HideCursor(long hide) override;
    HRESULT STDMETHODCALLTYPE IsCursorHidden(long *hidden) override;

private:
    CVideoRendererWindow *w_;
    CDispatchTypeInfo dispatch_{IID_IVideoWindow};
};

class CBasicVideoControl : public IBasicVideo2 {
public:
    explicit CBasicVideoControl(CVideoRendererWindow *w) : w_(w) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    DECLARE_IDISPATCH
    HRESULT STDMETHODCALLTYPE get_AvgTimePerFrame(REFTIME *v) override;
    HRESULT STDMETHODCALLTYPE get_BitRate(long *v) override;
    HRESULT STDMETHODCALLTYPE get_BitErrorRate(long *v) override;
    HRESULT STDMETHODCALLTYPE get_VideoWidth(long *v) override;
    HRESULT STDMETHODCALLTYPE get_VideoHeight(long *v) override;
    HRESULT STDMETHODCALLTYPE put_SourceLeft(long v) override;
    HRESULT STDMETHODCALLTYPE get_SourceLeft(long *v) override;
    HRESULT STDMETHODCALLTYPE put_SourceWidth(long v) override;
    HRESULT STDMETHODCALLTYPE get_SourceWidth(long *v) override;
    HRESULT STDMETHODCALLTYPE put_SourceTop(long v) override;
    HRESULT STDMETHODCALLTYPE get_SourceTop(long *v) override;
    HRESULT STDMETHODCALLTYPE put_SourceHeight(long v) override;
    HRESULT STDMETHODCALLTYPE get_SourceHeight(long *v) override;
    HRESULT STDMETHODCALLTYPE put_DestinationLeft(long v) override;
    HRESULT STDMETHODCALLTYPE get_DestinationLeft(long *v) override;
    HRESULT STDMETHODCALLTYPE put_DestinationWidth(long v) override;
    HRESULT STDMETHODCALLTYPE get_DestinationWidth(long *v) override;
    HRESULT STDMETHODCALLTYPE put_DestinationTop(long v) override;
    HRESULT STDMETHODCALLTYPE get_DestinationTop(long *v) override;
    HRESULT STDMETHODCALLTYPE put_DestinationHeight(long v) override;
    HRESULT STDMETHODCALLTYPE get_DestinationHeight(long *v) override;
    HRESULT STDMETHODCALLTYPE SetSourcePosition(long l, long t, long w, long h) override;
    HRESULT STDMETHODCALLTYPE GetSourcePosition(long *l, long *t, long *w, long *h) override;
    HRESULT STDMETHODCALLTYPE SetDefaultSourcePosition() override;
    HRESULT STDMETHODCALLTYPE SetDestinationPosition(long l, long t, long w, long h) override;
    HRESULT STDMETHODCALLTYPE GetDestinationPosition(long *l, long *t, long *w, long *h) override;
    HRESULT STDMETHODCALLTYPE SetDefaultDestinationPosition() override;
    HRESULT STDMETHODCALLTYPE GetVideoSize(long *w, long *h) override;
    HRESULT STDMETHODCALLTYPE GetVideoPaletteEntries(long start, long n, long *got,
                                                     long *entries) override;
    HRESULT STDMETHODCALLTYPE GetCurrentImage(long *size, long *image) override;
    HRESULT STDMETHODCALLTYPE IsUsingDefaultSource() override;
    HRESULT STDMETHODCALLTYPE IsUsingDefaultDestination() override;
    HRESULT STDMETHODCALLTYPE GetPreferredAspectRatio(long *x, long *y) override;

private:
    CVideoRendererWindow *w_;
    CDispatchTypeInfo dispatch_{IID_IBasicVideo};
};

class CVideoRendererWindow {
public:
    CVideoRendererWindow(CVideoRendererFilter *filter, CCritSec *filterLock, CCritSec *streamLock);
    ~CVideoRendererWindow();

    // On the renderer thread: makes the window; false on failure.
    bool CreateRendererWindow();
    // Destroys the window (from any thread, through the renderer thread's queue).
    HRESULT ReleaseRendererWindow();
    HWND Window() const { return hwnd_; }
    void SetPin(CBaseInputPin *pin) { pin_ = pin; }
    bool AutoShow() const { return autoShow_; }

    // Copies a frame into the overlay (clears it to black when data is null); the DirectDraw
    // result, 0 without an overlay.
    HRESULT Upload(const BYTE *data, LONG width, LONG height, LONG stride);
    void SetInterlaceFlags(DWORD flags) { interlace_ = flags; }

    // Renderer settings.
    HRESULT GetColorControls(DDCOLORCONTROL *cc);
    HRESULT SetColorControls(const DDCOLORCONTROL *cc);
    int OverlayFlags() const { return (flip_ ? 1 : 0) | (bob_ ? 2 : 0); }
    void SetOverlayFlags(int flags)
    {
        flip_ = (flags & 1) != 0;
        bob_ = flip_ && (flags & 2);
    }
    DWORD UpdateFlags() const { return overlayFlags_; }

    // Overlay support is decided per connection: a new connection tries again.
    void ResetOverlaySupport();
    // On any thread but the renderer thread: builds the overlay now (when the connection's
    // support is not yet refused), so that no build waits for the window's show while frames
    // stream.
    void PrepareOverlay();
    LONG OverlayBuilds() const { return builds_; }
    LONG OverlaySupport() const { return support_; }

    // Overlay rectangles for a destination dest (relative to the monitor) on a primary of
    // W x H pixels showing a video of vw x vh; false when nothing can be shown.
    static bool ClipOverlay(LONG vw, LONG vh, LONG W, LONG H, RECT *src, RECT *dest);

    // IBasicVideo's current image: paused or running, unless anyState (the shown picture in
    // any state, for the renderer's test interface).
    HRESULT CurrentImage(long *size, long *image, bool anyState);

    IVideoWindow *VideoWindow() { return &videoWindow_; }
    IBasicVideo2 *BasicVideo() { return &basicVideo_; }
    IUnknown *Owner() const;

private:
    friend class CVideoWindowControl;
    friend class CBasicVideoControl;
    static LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    LRESULT OnMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    // The format of the connection in VIDEOINFOHEADER form (null when not connected).
    const VIDEOINFOHEADER *Format() const;
    bool NativeSize(LONG *w, LONG *h) const;
    HRESULT BuildSurfaces();
    // Builds when the connection's overlay has not been refused; a failed build refuses it.
    void TryBuildSurfaces();
    void ReleaseSurfaces();
    void PositionOverlay();
    void PaintBackground();
    void SizeLimits(MINMAXINFO *info, HWND owner);
    HRESULT FillSurface(IDirectDrawSurface *s, const BYTE *data, LONG width, LONG height,
                        LONG stride);

    CVideoRendererFilter *filter_;
    CCritSec *filterLock_;
    CCritSec *streamLock_;
    CBaseInputPin *pin_ = nullptr;
    HWND hwnd_ = nullptr;
    HWND owner_ = nullptr;
    HWND drain_ = nullptr;
    bool autoShow_ = true;
    LONG borderColor_ = 0;
    RECT source_ = {}, dest_ = {};
    bool defaultSource_ = true, defaultDest_ = true;

    IDirectDraw *ddraw_ = nullptr;
    IDirectDrawSurface *primary_ = nullptr;
    IDirectDrawSurface *front_ = nullptr;
    IDirectDrawSurface2 *overlay_ = nullptr;
    IDirectDrawSurface *back_ = nullptr;
    IDirectDrawSurface *staging_ = nullptr;
    DDCAPS caps_ = {};
    wchar_t monitor_[32] = {};
    DWORD overlayFlags_ = DDOVER_SHOW | DDOVER_KEYDEST;
    DDCOLORCONTROL colors_ = {};
    bool flip_ = false, bob_ = false;
    DWORD interlace_ = 0;
    volatile LONG builds_ = 0;
    volatile LONG support_ = kOverlayUntried;
    bool pendingClear_ = false, surfacesLost_ = false, positionAfterUpload_ = false;

    CVideoWindowControl videoWindow_{this};
    CBasicVideoControl basicVideo_{this};
};
