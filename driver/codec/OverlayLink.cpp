// The codec's side of the overlay: what the DirectDraw overlay and its windows ask of the card
// (video port, pause, surface bus address, source rectangle), and the codec thread's tick.
#include "OverlayLink.h"
#include "CodecOverlay.h"
#include "GeskException.h"
#include "Overlay.h"
#include "VorlCodec.h"
#include <cstring>

namespace zorbin {

// Nested so that it can reach the link's private state. It holds only a reference, so the link has
// to outlive it.
class COverlayLink::Adapter : public IOverlayCodec {
public:
    explicit Adapter(COverlayLink &link) : l(link) {}

    RECT OverlaySourceRect() const override
    {
        Lock hold(l.lock_);
        return RECT{LONG(l.overlaySource_[0]), LONG(l.overlaySource_[1]), LONG(l.overlaySource_[2]),
                    LONG(l.overlaySource_[3])};
    }
    bool IsNtsc() const override { return l.codec_.FrontEnd().Standard() == 1; }
    bool QuerySurfaceAddress(void *surface, DWORD *address) override
    {
        // Without a device the call succeeds and leaves *address as the caller set it.
        if (!l.codec_.HasDevice()) return true;
        // The driver call exchanges 4 bytes each way, so the surface pointer is passed as 32 bits.
        uint32_t pointer = uint32_t(uintptr_t(surface)), bus = 0;
        if (!l.codec_.DeviceCall(0x808, &pointer, 4, &bus, 4)) return false;
        *address = bus;
        return true;
    }
    void SetYuy2Order(bool yuy2) override
    {
        Lock hold(l.lock_);
        // Only bit 0 carries the byte order; the other control bits are kept.
        l.videoPortControl_ = (l.videoPortControl_ & ~1u) | (yuy2 ? 1 : 0);
    }
    bool Yuy2Order() const override { return l.videoPortControl_ & 1; }
    void SetOverlayBufferDistance(DWORD bytes) override
    {
        Lock hold(l.lock_);
        l.overlayBufferDistance_ = bytes;
    }
    void SetOverlayInterlaceMode(DWORD mode) override
    {
        Lock hold(l.lock_);
        l.overlayInterlace_ = mode;
    }
    DWORD OverlayInterlaceMode() const override { return l.overlayInterlace_; }
    bool IsOverlayDetached() const override { return l.overlay_ && l.overlay_->Detached(); }
    int PauseOverlay(int pause) override
    {
        if (!l.codec_.HasBridge()) return 0;
        // Refreshes the detached flag first, so that a Snapshot taken during the operation sees
        // the overlay's present state.
        l.SyncOverlayDetached();
        return l.PauseOverlay(uint32_t(pause));
    }
    bool IsOverlayPaused() const override
    {
        return l.codec_.HasBridge() && (l.codec_.Bridge().Read(0x10) & 8);
    }
    void StopVideoPort() override
    {
        if (!l.codec_.HasBridge()) return;
        l.SyncOverlayDetached();
        l.StopVideoPort();
    }
    void SetupVideoPort(const VideoPortSetup &s) override
    {
        if (!l.codec_.HasBridge()) return;
        l.SyncOverlayDetached();
        {
            // The frame size mode is copied at each set-up, which keeps Snapshot from reading the
            // overlay's process-wide settings itself.
            Lock hold(l.lock_);
            l.overlayFrameSizeMode_ = uint32_t(OverlayProcess().frameSizeMode);
        }
        // Filled by position, so the order has to follow VideoPortParams; the {0, 0} stands for
        // its two unused words.
        VideoPortParams v{s.surfaceAddress, uint32_t(s.pitch),           uint32_t(s.bytesPerPixel),
                          s.format,         uint32_t(s.horizontalStart), uint32_t(s.firstLine),
                          {0, 0},           uint32_t(s.width),           uint32_t(s.height)};
        l.SetupVideoPort(v);
    }

private:
    COverlayLink &l;
};

COverlayLink::COverlayLink(CVorlCodec &codec) : codec_(codec)
{
    // An auto-reset event, initially unsignaled: one signal releases one wait.
    frameEvent_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (!frameEvent_) throw GeskMemoryException();
    adapter_.reset(new Adapter(*this));
    // The overlay receives the raw adapter pointer, so the adapter has to exist first.
    overlay_.reset(new CCodecOverlay(adapter_.get()));
    // Standard 1 is NTSC with 480 lines; other standards get 576.
    overlay_->InitOverlayGeometry(720, codec_.FrontEnd().Standard() == 1 ? 480 : 576);
}

COverlayLink::~COverlayLink()
{
    // The overlay goes before the adapter it points to.
    overlay_.reset();
    adapter_.reset();
    if (frameEvent_) CloseHandle(frameEvent_);
}

void COverlayLink::SyncOverlayDetached()
{
    // The overlay is asked before lock_ is taken, so its code does not run under this lock.
    const uint32_t detached = overlay_ && overlay_->Detached() ? 1 : 0;
    Lock hold(lock_);
    overlayDetached_ = detached;
}

int32_t COverlayLink::OverlayTick()
{
    return overlay_ ? overlay_->OverlayTick() : 0;
}

// One lock covers all the copies, so the fields belong together and the caller can work from them
// without holding it.
COverlayLink::Mode COverlayLink::Snapshot()
{
    Lock hold(lock_);
    Mode m;
    memcpy(m.source, overlaySource_, sizeof m.source);
    m.control = videoPortControl_;
    m.bufferDistance = overlayBufferDistance_;
    m.interlace = overlayInterlace_;
    m.frameSizeMode = overlayFrameSizeMode_;
    m.detached = overlayDetached_;
    return m;
}

void COverlayLink::CopySource(void *out)
{
    Lock hold(lock_);
    memcpy(out, overlaySource_, sizeof overlaySource_);
}

void COverlayLink::SetSource(const void *in)
{
    Lock hold(lock_);
    // Copies the full size of overlaySource_, so the caller's block has to be at least that large.
    // The lock keeps OverlaySourceRect from returning a half-written rectangle.
    memcpy(overlaySource_, in, sizeof overlaySource_);
}

}  // namespace zorbin
