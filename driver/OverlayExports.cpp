// Ordinals of the overlay: probe, still image, detach and attach, frame size, caption mode and
// repaint interval. They run on the caller's thread, under the session's lock.
#include "CodecOverlay.h"
#include "GeskException.h"
#include "Overlay.h"
#include "VorlCodec.h"
#include "VorlSession.h"
#include <new>

using namespace zorbin;

namespace {

// Runs f on the session's codec; without a codec the answer is fallback.
template <class F> int32_t WithOverlay(CVorlSession *s, int32_t fallback, F f)
{
    try {
        Lock hold(s->lock_);
        CVorlCodec *codec = s->Codec();
        return codec ? f(*codec) : fallback;
    } catch (const GeskException &e) {
        return e.Error();
    } catch (const std::bad_alloc &) {
        return kNoMapping;
    }
}

// The set operations answer the previous value through out (the value itself without a codec).
int32_t Previous(CVorlSession *s, int32_t fallback, uint32_t *out, int32_t (*op)(CCodecOverlay &, uint32_t),
                 uint32_t value)
{
    int32_t previous = WithOverlay(s, fallback, [&](CVorlCodec &c) { return op(c.Overlay(), value); });
    if (out)
        *out = uint32_t(previous);
    return kOk;
}

} // namespace

#define EXPORT extern "C" int32_t WINAPI

EXPORT DrvProbeOverlay(HMONITOR monitor, int32_t width, int32_t height) { return ProbeOverlay(monitor, width, height); }

EXPORT TunerGetOverlayFrame(CVorlSession *s, const BITMAPINFOHEADER **image)
{
    *image = nullptr;
    return WithOverlay(s, kSystemFailure, [&](CVorlCodec &c) { return int32_t(c.Overlay().GetOverlayFrame(image)); });
}

EXPORT TunerAttachOverlay(CVorlSession *s, uint32_t, uint32_t)
{
    return WithOverlay(s, kOk, [](CVorlCodec &c) {
        c.Overlay().AttachOverlay();
        c.SyncOverlayDetached();
        return int32_t(kOk);
    });
}

EXPORT TunerDetachOverlay(CVorlSession *s, uint32_t, uint32_t)
{
    return WithOverlay(s, kOk, [](CVorlCodec &c) {
        c.Overlay().DetachOverlay();
        c.SyncOverlayDetached();
        return int32_t(kOk);
    });
}

EXPORT TunerSetOverlayFrameSize(CVorlSession *s, uint32_t size, uint32_t *previous)
{
    return Previous(s, 2, previous, [](CCodecOverlay &o, uint32_t v) { return int32_t(o.SetOverlayFrameSize(int(v))); },
                    size);
}

EXPORT TunerSetOverlayFrameDisp(CVorlSession *s, uint32_t mode, uint32_t *previous)
{
    return Previous(s, 1, previous, [](CCodecOverlay &o, uint32_t v) { return int32_t(o.SetOverlayTextMode(v)); }, mode);
}

EXPORT TunerSetOverlayUpdateTime(CVorlSession *s, uint32_t ms, uint32_t *previous)
{
    return Previous(s, 0, previous, [](CCodecOverlay &o, uint32_t v) { return int32_t(o.SetOverlayUpdateTime(v)); }, ms);
}
