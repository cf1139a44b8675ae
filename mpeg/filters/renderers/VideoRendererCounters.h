// A private interface of the video renderer for tests: how often the DirectDraw overlay was
// built since the input was connected, and what the builds decided; and the picture shown now
// in any state (IBasicVideo gives it only while paused), as IBasicVideo's GetCurrentImage.
#pragma once
#include <windows.h>
#include <unknwn.h>

// {6D0B5E3A-91C4-4F7E-8A52-3C1F0E9B7D24}
static const GUID IID_IVideoRendererCounters = {
    0x6d0b5e3a, 0x91c4, 0x4f7e, {0x8a, 0x52, 0x3c, 0x1f, 0x0e, 0x9b, 0x7d, 0x24}};

// Overlay support of a connection: not yet tried, built, or refused (never tried again).
enum VideoOverlaySupport { kOverlayUntried = 0, kOverlayBuilt = 1, kOverlayRefused = 2 };

struct IVideoRendererCounters : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetOverlayBuilds(LONG *builds, LONG *support) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetShownImage(long *size, long *image) = 0;
};
