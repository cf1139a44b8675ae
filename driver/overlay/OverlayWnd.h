// The overlay windows: a child window in the client's thread (COverlayWnd) or a top-level
// frame window in an overlay thread of its own (COverlayFrameWnd, COverlayThread). Each owns
// one COverlay kept under its client area.
#pragma once
#include "Overlay.h"
#include <BaseWnd.h>
#include <string>

class CCodecOverlay;

enum : UINT_PTR {
    kCaptionTimer = 100,  // 1000 ms after a caption change: the caption shrinks
    kRefreshTimer = 101,  // refresh intervals above 33 ms
};
// Posted to the child window by other threads: make the caption fresh in the window's thread.
const UINT kFreshCaptionMessage = WM_USER + 2;
// Posted likewise to start (wParam 1) or stop (0) the refresh timer.
const UINT kRefreshTimerMessage = WM_USER + 3;

// Registers the library's window class for the module that holds this code; its instance.
HINSTANCE OverlayWindowInstance();

class COverlayWnd : public CBaseWnd {
public:
    explicit COverlayWnd(CCodecOverlay *owner);
    // Deletes the overlay and both fonts; the window must be destroyed first.
    ~COverlayWnd() override;

    // Creates the window in the calling thread from the overlay window block; false on failure.
    bool CreateFromBlock(const OverlayWindowBlock &block);
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    COverlay *Overlay() const { return overlay; }
    // Caption shown large for one second (timer 100), then small.
    void MakeCaptionFresh();
    void StartRefreshTimer();
    void StopRefreshTimer();
    bool CaptionFresh() const { return captionFresh; }
    bool Narrow() const { return narrow; }
    // The caption text of the current mode and freshness ("" when none).
    std::string CaptionText() const;

private:
    void MakeFonts(int clientWidth);
    void DrawCaption(HDC dc);

    CCodecOverlay *owner;
    int keyKind = 2;
    COverlay *overlay = nullptr;
    UINT_PTR refreshTimer = 0;
    HFONT largeFont = nullptr;
    HFONT smallFont = nullptr;
    bool captionFresh = true;
    bool narrow = false;
};

class COverlayFrameWnd : public CBaseWnd {
public:
    explicit COverlayFrameWnd(IOverlayFrameOwner *owner);
    ~COverlayFrameWnd() override;

    // Creates the window from the owner's block without WS_VISIBLE; false on failure.
    bool CreateFromBlock();
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    COverlay *Overlay() const { return overlay; }

private:
    IOverlayFrameOwner *owner;
    int keyKind = 2;
    COverlay *overlay = nullptr;
};

// User-interface thread of a top-level overlay window: creates the frame window from the
// owner's block, shows it and runs its message loop until the window closes.
class COverlayThread {
public:
    explicit COverlayThread(IOverlayFrameOwner *owner);
    // Closes the thread handle; the thread must have ended.
    ~COverlayThread();
    COverlayThread(const COverlayThread &) = delete;
    COverlayThread &operator=(const COverlayThread &) = delete;

    // Starts the thread suspended and resumes it; false when it could not start.
    bool Start();
    HANDLE Handle() const { return thread; }
    bool IsRunning() const;

private:
    static DWORD WINAPI ThreadMain(void *self);
    bool InitInstance();
    int ExitInstance();

    IOverlayFrameOwner *owner;
    HANDLE thread = nullptr;
    COverlayFrameWnd *mainWindow = nullptr;  // deletes itself when destroyed
    HWND mainHwnd = nullptr;
};
