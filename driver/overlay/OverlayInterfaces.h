// What the overlay needs of the objects behind it. The card codec implements IOverlayCodec;
// an owner without a card (the pseudo codec) implements IOverlayPicture; both kinds of owner
// of a top-level overlay window implement IOverlayFrameOwner.
#pragma once
#include <windows.h>

class COverlayFrameWnd;

// The card's overlay output as programmed by SetupVideoPort.
struct VideoPortSetup {
    DWORD surfaceAddress;  // bus address of the surface memory
    LONG pitch;            // bytes per surface row
    LONG bytesPerPixel;
    DWORD format;  // overlay format word (0 YUV, 0x80000000 RGB 5-6-5, 0x83000000 RGB 5-5-5)
    LONG horizontalStart;  // source rectangle left, pixels
    LONG firstLine;        // first video line taken
    LONG width;            // destination width, pixels
    LONG height;           // destination height, lines (the effective surface height)
};

// Owner of the codec's overlay; every call comes from the window thread, the codec thread or a
// session call, so an implementation keeps each of them short and never waits on a window.
class IOverlayCodec {
public:
    virtual ~IOverlayCodec() = default;
    // Overlay source rectangle {left, top, right, bottom}; right or bottom 0 = full picture.
    virtual RECT OverlaySourceRect() const = 0;
    // True when the video standard word is NTSC (1).
    virtual bool IsNtsc() const = 0;
    // The kernel driver's bus address of a locked surface pointer (control code 0x808 on the
    // codec's device, see QuerySurfaceAddressOnDevice). True on success, and true without
    // touching *address when the codec has no usable device.
    virtual bool QuerySurfaceAddress(void *surface, DWORD *address) = 0;
    // Bit 0 of the video port control word: the card writes YUY2 order.
    virtual void SetYuy2Order(bool yuy2) = 0;
    virtual bool Yuy2Order() const = 0;
    // Distance between the two flipped buffers (bytes) and the interlace mode word (0 or 1).
    virtual void SetOverlayBufferDistance(DWORD bytes) = 0;
    virtual void SetOverlayInterlaceMode(DWORD mode) = 0;
    virtual DWORD OverlayInterlaceMode() const = 0;
    // The detached flag kept by CCodecOverlay::Detached.
    virtual bool IsOverlayDetached() const = 0;
    // 1 pauses the picture, 0 resumes it; answers the previous state (1 also while detached),
    // or -1 when the card did not acknowledge a pause in time.
    virtual int PauseOverlay(int pause) = 0;
    virtual bool IsOverlayPaused() const = 0;
    virtual void StopVideoPort() = 0;
    virtual void SetupVideoPort(const VideoPortSetup &setup) = 0;
};

// An owner without a card: the overlay follows the window up to this picture size (pixels)
// and is filled with colour bars.
class IOverlayPicture {
public:
    virtual ~IOverlayPicture() = default;
    virtual int PictureWidth() const = 0;
    virtual int PictureHeight() const = 0;
};

// The overlay window block: a CREATESTRUCT-shaped block of twelve 32-bit words.
struct OverlayWindowBlock {
    DWORD creationParameter;
    DWORD instance;
    DWORD menu;
    DWORD parent;
    LONG height;
    LONG width;
    LONG y;
    LONG x;
    LONG style;
    DWORD title;      // const char * in the client's address space, or 0
    DWORD className;  // const char *, or 0 for the library's own class
    DWORD exStyle;
};
static_assert(sizeof(OverlayWindowBlock) == 48, "the block is exchanged as 48 bytes");

// Owner of a top-level overlay window running in its own thread (COverlayThread).
class IOverlayFrameOwner {
public:
    virtual ~IOverlayFrameOwner() = default;
    virtual OverlayWindowBlock &WindowBlock() = 0;
    // Exactly one of these is non-null.
    virtual IOverlayCodec *OverlayCodec() = 0;
    virtual IOverlayPicture *OverlayPicture() = 0;
    // Called on the overlay thread once the window exists (null again when it is destroyed).
    virtual void SetFrameWindow(COverlayFrameWnd *window) = 0;
    // Set by the overlay thread once its window exists.
    virtual HANDLE WindowCreatedEvent() = 0;
};

// Control code 0x808 (device type 0x1D, buffered) on an overlapped kernel device: the bus
// address of a locked surface pointer. True when the driver answered exactly 4 bytes.
bool QuerySurfaceAddressOnDevice(HANDLE device, void *surface, DWORD *address);
