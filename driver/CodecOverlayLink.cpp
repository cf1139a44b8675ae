// The codec's side of the overlay: what the DirectDraw overlay and its windows ask of the card
// (video port, pause, surface bus address, source rectangle), and the codec thread's tick.
#include "CodecOverlay.h"
#include "Overlay.h"
#include "VorlCodec.h"

namespace zorbin {

// Gives the overlay a narrow interface to the codec: its calls read or set codec fields, or pass
// on to codec methods of the same purpose. Calls that touch the card return quietly while there is
// no bridge. Before a pause, stop or setup the detached flag is copied from the overlay, so that
// the codec works with its current state. The codec owns both this link and the overlay, and
// passes its tick on to the overlay.
class CVorlCodec::OverlayLink : public IOverlayCodec {
public:
    explicit OverlayLink(CVorlCodec &codec) : c(codec) {}

    RECT OverlaySourceRect() const override
    {
        return RECT{LONG(c.overlaySource_[0]), LONG(c.overlaySource_[1]), LONG(c.overlaySource_[2]),
                    LONG(c.overlaySource_[3])};
    }
    bool IsNtsc() const override { return c.video_.standard == 1; }
    bool QuerySurfaceAddress(void *surface, DWORD *address) override
    {
        // Without a device this reports success and leaves *address unchanged.
        if (!c.device_)
            return true;
        uint32_t pointer = uint32_t(uintptr_t(surface)), bus = 0;
        if (!c.DeviceCall(0x808, &pointer, 4, &bus, 4))
            return false;
        *address = bus;
        return true;
    }
    // Only bit 0 changes; the other port control bits keep their values.
    void SetYuy2Order(bool yuy2) override { c.videoPortControl_ = (c.videoPortControl_ & ~1u) | (yuy2 ? 1 : 0); }
    bool Yuy2Order() const override { return c.videoPortControl_ & 1; }
    void SetOverlayBufferDistance(DWORD bytes) override { c.overlayBufferDistance_ = bytes; }
    void SetOverlayInterlaceMode(DWORD mode) override { c.overlayInterlace_ = mode; }
    DWORD OverlayInterlaceMode() const override { return c.overlayInterlace_; }
    bool IsOverlayDetached() const override { return c.overlay_ && c.overlay_->Detached(); }
    int PauseOverlay(int pause) override
    {
        if (!c.bridge_)
            return 0;
        c.SyncOverlayDetached();
        return c.PauseOverlay(uint32_t(pause));
    }
    bool IsOverlayPaused() const override { return c.bridge_ && (c.bridge_->Read(0x10) & 8); }
    void StopVideoPort() override
    {
        if (!c.bridge_)
            return;
        c.SyncOverlayDetached();
        c.StopVideoPort();
    }
    void SetupVideoPort(const VideoPortSetup &s) override
    {
        if (!c.bridge_)
            return;
        c.SyncOverlayDetached();
        c.overlayFrameSizeMode_ = uint32_t(OverlayProcess().frameSizeMode);
        VideoPortParams v{s.surfaceAddress, uint32_t(s.pitch), uint32_t(s.bytesPerPixel), s.format,
                          uint32_t(s.horizontalStart), uint32_t(s.firstLine), {0, 0}, uint32_t(s.width),
                          uint32_t(s.height)};
        c.SetupVideoPort(v);
    }

private:
    CVorlCodec &c;
};

void CVorlCodec::CreateOverlay()
{
    // The link must exist first, because the overlay is handed its raw pointer.
    overlayLink_.reset(new OverlayLink(*this));
    overlay_.reset(new CCodecOverlay(overlayLink_.get()));
    // Standard 1 gives 720 by 480, any other value 720 by 576.
    overlay_->InitOverlayGeometry(720, video_.standard == 1 ? 480 : 576);
}

void CVorlCodec::SyncOverlayDetached() { overlayDetached_ = overlay_ && overlay_->Detached() ? 1 : 0; }

int32_t CVorlCodec::OverlayTick() { return overlay_ ? overlay_->OverlayTick() : 0; }

} // namespace zorbin
