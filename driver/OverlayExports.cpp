// Ordinals of the overlay: probe, still image, detach and attach, frame size, caption mode and
// repaint interval. They run on the caller's thread, under the session's lock.
#include "CodecOverlay.h"
#include "DriverLibraryApp.h"
#include "ExportGuard.h"
#include "Overlay.h"
#include "VorlCodec.h"
#include "VorlSession.h"

using namespace zorbin;

namespace {

// The set operations answer the previous value through out (the value itself without a codec).
int32_t Previous(CVorlSession *s, int32_t fallback, uint32_t *out,
                 int32_t (*op)(CCodecOverlay &, uint32_t), uint32_t value)
{
    return ExportGuard([&] {
        int32_t previous = ExportGuard(
            s, fallback, [&](CVorlCodec &c) { return op(c.OverlayLink().Overlay(), value); });
        if (out) *out = uint32_t(previous);
        return int32_t(kOk);
    });
}

}  // namespace

#define EXPORT extern "C" int32_t WINAPI

EXPORT DrvProbeOverlay(HMONITOR monitor, int32_t width, int32_t height)
{
    return ExportGuard([&] {
        int32_t r = ProbeOverlay(monitor, width, height);
        // A probe outside any session keeps no DirectDraw object for later.
        if (!App().HasSessions()) ReleaseIdleDirectDraw();
        return r;
    });
}

EXPORT TunerGetOverlayFrame(CVorlSession *s, const BITMAPINFOHEADER **image)
{
    return ExportGuard([&] {
        *image = nullptr;
        return ExportGuard(s, kSystemFailure, [&](CVorlCodec &c) {
            return int32_t(c.OverlayLink().Overlay().GetOverlayFrame(image));
        });
    });
}

EXPORT TunerAttachOverlay(CVorlSession *s, uint32_t, uint32_t)
{
    return ExportGuard(s, kOk, [](CVorlCodec &c) {
        c.OverlayLink().Overlay().AttachOverlay();
        c.OverlayLink().SyncOverlayDetached();
        return int32_t(kOk);
    });
}

EXPORT TunerDetachOverlay(CVorlSession *s, uint32_t, uint32_t)
{
    return ExportGuard(s, kOk, [](CVorlCodec &c) {
        c.OverlayLink().Overlay().DetachOverlay();
        c.OverlayLink().SyncOverlayDetached();
        return int32_t(kOk);
    });
}

EXPORT TunerSetOverlayFrameSize(CVorlSession *s, uint32_t size, uint32_t *previous)
{
    return Previous(
        s, 2, previous,
        [](CCodecOverlay &o, uint32_t v) { return int32_t(o.SetOverlayFrameSize(int(v))); }, size);
}

EXPORT TunerSetOverlayFrameDisp(CVorlSession *s, uint32_t mode, uint32_t *previous)
{
    return Previous(
        s, 1, previous,
        [](CCodecOverlay &o, uint32_t v) { return int32_t(o.SetOverlayTextMode(v)); }, mode);
}

EXPORT TunerSetOverlayUpdateTime(CVorlSession *s, uint32_t ms, uint32_t *previous)
{
    return Previous(
        s, 0, previous,
        [](CCodecOverlay &o, uint32_t v) { return int32_t(o.SetOverlayUpdateTime(v)); }, ms);
}
