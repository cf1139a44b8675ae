// The codec's link to its overlay: the overlay window and DirectDraw overlay (CCodecOverlay),
// what they ask of the card through IOverlayCodec, and the bridge's video port (set-up with
// its scalers, stop, pause) with the overlay's mode words.
#pragma once
#include "CodecRecords.h"
#include "VorlStream.h"
#include <windows.h>
#include <cstdint>
#include <memory>

class CCodecOverlay;
class IOverlayCodec;

namespace zorbin {

class CVorlCodec;

class COverlayLink {
public:
    explicit COverlayLink(CVorlCodec &codec);
    ~COverlayLink();

    CCodecOverlay &Overlay() { return *overlay_; }
    // The codec thread's tick at a video port event.
    int32_t OverlayTick();
    // At a video port frame event (0x400).
    void FrameEvent() { SetEvent(frameEvent_); }
    // Takes the detached flag over from the overlay before a video port call.
    void SyncOverlayDetached();

    // Video port for the overlay; pause returns the previous state, 1 while detached, -1 on a
    // missing frame event.
    int32_t SetupVideoPort(const VideoPortParams &v);
    int32_t StopVideoPort();
    int32_t PauseOverlay(uint32_t pause);

    // The overlay source rectangle of the get and set requests (16 bytes).
    void CopySource(void *out);
    void SetSource(const void *in);

private:
    class Adapter;
    struct Mode {
        uint32_t source[4];
        uint32_t control, bufferDistance, interlace, frameSizeMode, detached;
    };
    Mode Snapshot();

    CVorlCodec &codec_;
    CriticalSection lock_;  // the mode words and the source rectangle; no call out is made under it
    uint32_t overlaySource_[4] = {};
    uint32_t videoPortControl_ = 0;  // bit 0 YUY2 order; bit 3 (pause) added by the pause
    uint32_t overlayBufferDistance_ = 0, overlayInterlace_ = 0, overlayFrameSizeMode_ = 0;
    uint32_t overlayDetached_ = 0;
    HANDLE frameEvent_ = nullptr;  // set at each video port frame event (0x400)
    std::unique_ptr<IOverlayCodec> adapter_;
    std::unique_ptr<CCodecOverlay> overlay_;
};

}  // namespace zorbin
