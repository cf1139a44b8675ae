// A display object without a card: a top-level overlay window on its own user-interface
// thread whose surface shows colour bars (ordinals 77 and 78).
#pragma once
#include "OverlayWnd.h"
#include <atomic>

namespace zorbin {

class CPseudoCodec : public IOverlayFrameOwner, public IOverlayPicture {
public:
    CPseudoCodec(int clientWidth, int clientHeight);
    ~CPseudoCodec() override;
    CPseudoCodec(const CPseudoCodec &) = delete;
    CPseudoCodec &operator=(const CPseudoCodec &) = delete;

    // Probes the overlay and starts the window thread; 0, or 2 when either fails.
    int Create();
    // Closes the window when its thread still runs and waits for the thread.
    void Close();
    HWND Window() const { return window.load() ? window.load()->Window() : nullptr; }
    COverlayFrameWnd *FrameWindow() const { return window.load(); }
    int ProbeResult() const { return probeResult; }

    // IOverlayFrameOwner
    OverlayWindowBlock &WindowBlock() override { return block; }
    IOverlayCodec *OverlayCodec() override { return nullptr; }
    IOverlayPicture *OverlayPicture() override { return this; }
    void SetFrameWindow(COverlayFrameWnd *w) override { window = w; }
    HANDLE WindowCreatedEvent() override { return ready; }
    // IOverlayPicture: the client size.
    int PictureWidth() const override { return clientWidth; }
    int PictureHeight() const override { return clientHeight; }

private:
    int clientWidth, clientHeight;
    int probeResult = -1;  // 1 when the overlay probe succeeded, else 0
    OverlayWindowBlock block{};
    std::atomic<COverlayFrameWnd *> window{nullptr};
    COverlayThread *thread = nullptr;
    HANDLE ready;
};

}  // namespace zorbin
