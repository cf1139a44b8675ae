// The codec's overlay management: window geometry, creation and destruction of the overlay
// window, caption texts, frame-size and text modes, refresh interval, detach and attach, still
// image and the codec thread's tick. The card codec owns one and implements IOverlayCodec.
#pragma once
#include "OverlayWnd.h"
#include <atomic>
#include <vector>

// Process-wide overlay window settings, written by one caller at a time.
struct OverlayWindowSettings {
    DWORD textMode = 6;         // low 16 bits: caption mode; 0x10000 right, 0x20000 bottom
    DWORD refreshInterval = 0;  // ms, 0 = none
    LONGLONG lastRefresh = 0;   // performance counter
    LONGLONG frequency = 0;     // performance counter ticks per second, read once
    // The caption texts are set from the codec and session threads and read by the window's
    // thread: always through these two.
    void SetCaptions(const char *primary, const char *secondary);
    void Captions(std::string &primary, std::string &secondary);

    OverlayWindowSettings();
    ~OverlayWindowSettings();

private:
    CRITICAL_SECTION captionLock;
    std::string primaryCaption = "COM";
    std::string secondaryCaption;
};
OverlayWindowSettings &OverlayWindows();

class CCodecOverlay : public IOverlayFrameOwner {
public:
    explicit CCodecOverlay(IOverlayCodec *codec);
    ~CCodecOverlay() override;
    CCodecOverlay(const CCodecOverlay &) = delete;
    CCodecOverlay &operator=(const CCodecOverlay &) = delete;

    // Called by the codec constructor: clears the block and sizes a frame window around a
    // source picture of width x height pixels, at CW_USEDEFAULT, style 0x10CF0000.
    void InitOverlayGeometry(int sourceWidth, int sourceHeight);
    void SetEnabled(bool on) { enabled = on; }
    bool Available() const { return available; }
    bool Detached() const { return detached; }
    // Handle of the overlay window, 0 without one.
    HWND WindowHandle() const;
    COverlayWnd *ChildWindow() const { return child; }

    // 0, or 2 when the probe, the window or the thread failed. Called when the overlay stream
    // starts, in the thread that will serve a child window.
    int CreateOverlayWindow();
    // 0. Called when the overlay stream stops and when the codec goes away.
    int DestroyOverlayWindow();
    // Fills the child's client area with the key colour (key 1) or black.
    void PaintOverlayBackground(int key);
    // Null texts are empty.
    void SetOverlayCaption(const char *primary, const char *secondary);
    // Each answers the previous value; 0 only queries.
    int SetOverlayFrameSize(int mode);
    DWORD SetOverlayTextMode(DWORD mode);
    // Stores the interval (0 included) and answers the previous one.
    DWORD SetOverlayUpdateTime(DWORD ms);
    void AttachOverlay();
    void DetachOverlay();
    // A packed 24-bit DIB (header, then bottom-up rows) owned by this object until the next
    // call; 0, or 2 while detached, without an overlay or when the copy failed.
    int GetOverlayFrame(const BITMAPINFOHEADER **image);
    // Codec thread, on board events with field bits 0x400 or 0x100; 0.
    int OverlayTick();

    // IOverlayFrameOwner
    OverlayWindowBlock &WindowBlock() override { return block; }
    IOverlayCodec *OverlayCodec() override { return codec; }
    IOverlayPicture *OverlayPicture() override { return nullptr; }
    void SetFrameWindow(COverlayFrameWnd *window) override;
    HANDLE WindowCreatedEvent() override { return createdEvent; }

private:
    IOverlayCodec *codec;
    bool enabled = true;
    bool available = false;
    bool detached = false;
    OverlayWindowBlock block{};
    // Guards the child window pointer against the codec thread's tick and the session's still
    // image while the window thread creates or destroys it.
    CRITICAL_SECTION windowLock;
    COverlayWnd *child = nullptr;
    std::atomic<HWND> frameWindow{nullptr};  // set by the overlay thread
    COverlayThread *thread = nullptr;
    HANDLE createdEvent;
    std::vector<BYTE> image;
};
