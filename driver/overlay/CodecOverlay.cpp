/*
 * Creates, paints, reads and tears down the codec's overlay window. Creation probes the display
 * first, then either builds a child window in the calling thread, when the block names a parent,
 * or starts a thread for a frame window and waits for its signal. Of the later requests, those
 * that reach the picture go through the child pointer, while the frame window is known here only
 * by its handle. The window lock covers each change of the child pointer, so the codec thread's
 * tick and the still image never meet a window being replaced. Text mode, refresh interval and
 * captions are process-wide settings shared by all codecs.
 */
#include "CodecOverlay.h"
#include "PixelConvert.h"
#include <new>

OverlayWindowSettings::OverlayWindowSettings()
{
    InitializeCriticalSection(&captionLock);
}

OverlayWindowSettings::~OverlayWindowSettings()
{
    DeleteCriticalSection(&captionLock);
}

void OverlayWindowSettings::SetCaptions(const char *primary, const char *secondary)
{
    EnterCriticalSection(&captionLock);
    // A null text becomes an empty one here because building a std::string from a null pointer is
    // undefined.
    primaryCaption = primary ? primary : "";
    secondaryCaption = secondary ? secondary : "";
    LeaveCriticalSection(&captionLock);
}

void OverlayWindowSettings::Captions(std::string &primary, std::string &secondary)
{
    EnterCriticalSection(&captionLock);
    primary = primaryCaption;
    secondary = secondaryCaption;
    LeaveCriticalSection(&captionLock);
}

OverlayWindowSettings &OverlayWindows()
{
    static OverlayWindowSettings settings;
    return settings;
}

CCodecOverlay::CCodecOverlay(IOverlayCodec *codec) : codec(codec)
{
    InitializeCriticalSection(&windowLock);
    // Auto-reset and initially unset: the wait in CreateOverlayWindow consumes the signal, so the
    // next creation starts from an unset event.
    createdEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
}

CCodecOverlay::~CCodecOverlay()
{
    // Must come first: it takes the window lock and may wait for a thread that uses the event. It
    // also calls the codec, which therefore has to outlive this object.
    DestroyOverlayWindow();
    CloseHandle(createdEvent);
    DeleteCriticalSection(&windowLock);
}

void CCodecOverlay::InitOverlayGeometry(int sourceWidth, int sourceHeight)
{
    block = OverlayWindowBlock{};
    // The outer size is the picture plus its borders. With a frame of 4, a border of 1 and a
    // caption of 19, a 320 x 240 source gives 320 + 8 + 4 = 332 by 240 + 8 + 4 + 19 = 271.
    block.width =
        sourceWidth + 2 * GetSystemMetrics(SM_CXFRAME) + 4 * GetSystemMetrics(SM_CXBORDER);
    block.height = sourceHeight + 2 * GetSystemMetrics(SM_CYFRAME) +
                   4 * GetSystemMetrics(SM_CYBORDER) + GetSystemMetrics(SM_CYCAPTION);
    block.x = block.y = CW_USEDEFAULT;
    block.style = static_cast<LONG>(WS_VISIBLE | WS_OVERLAPPEDWINDOW);
}

HWND CCodecOverlay::WindowHandle() const
{
    if (child) return child->Window();
    return frameWindow.load();
}

void CCodecOverlay::SetFrameWindow(COverlayFrameWnd *window)
{
    frameWindow = window ? window->Window() : nullptr;
}

int CCodecOverlay::CreateOverlayWindow()
{
    if (!enabled) return 0;
    available = ProbeOverlay(nullptr, block.width, block.height) == 0;
    if (!available) return 2;
    if (block.parent) {
        if (child) return 0;
        auto *window = new COverlayWnd(this);
        // The window is built before it is published in child, so other threads see either no
        // window or a complete one, and a failed one can be deleted without the lock.
        if (!window->CreateFromBlock(block)) {
            delete window;
            return 2;
        }
        EnterCriticalSection(&windowLock);
        child = window;
        LeaveCriticalSection(&windowLock);
        return 0;
    }
    if (thread) return 0;
    thread = new COverlayThread(this);
    if (!thread->Start()) {
        delete thread;
        thread = nullptr;
        return 2;
    }
    // The thread handle is signalled when the thread ends, so a thread that exits without creating
    // its window ends the wait too. Only index 1, the event, means success.
    HANDLE handles[2] = {thread->Handle(), createdEvent};
    if (WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) return 0;
    delete thread;
    thread = nullptr;
    return 2;
}

int CCodecOverlay::DestroyOverlayWindow()
{
    // Attaching works only while the codec is still paused, so it has to precede the unpause
    // below.
    if (detached) AttachOverlay();
    if (codec->IsOverlayPaused()) codec->PauseOverlay(0);
    if (!enabled || !available) return 0;
    if (thread) {
        if (thread->IsRunning()) {
            // The close request is posted to the window's own thread, and the thread object is
            // deleted only once that thread has ended.
            if (HWND window = frameWindow.load()) PostMessageA(window, WM_CLOSE, 0, 0);
            WaitForSingleObject(thread->Handle(), INFINITE);
        }
        delete thread;
        thread = nullptr;
    } else if (child) {
        // The lock is held through the whole destruction: a tick skips meanwhile, and
        // GetOverlayFrame waits and then finds no child. Windows lets only the creating thread
        // destroy a window, so this branch must run there.
        EnterCriticalSection(&windowLock);
        COverlayWnd *window = child;
        child = nullptr;
        if (window->Window()) DestroyWindow(window->Window());
        delete window;
        LeaveCriticalSection(&windowLock);
    }
    frameWindow = nullptr;
    return 0;
}

void CCodecOverlay::PaintOverlayBackground(int key)
{
    HWND window = WindowHandle();
    if (!window) return;
    COLORREF colour = RGB(0, 0, 0);
    // The key colour comes from the child's overlay; with a frame window, key 1 paints black as
    // well.
    if (key == 1 && child) colour = child->Overlay()->ColourKey();
    HDC dc = GetDC(window);
    RECT client;
    GetClientRect(window, &client);
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &client, brush);
    DeleteObject(brush);
    ReleaseDC(window, dc);
    InvalidateRect(window, nullptr, TRUE);
}

void CCodecOverlay::SetOverlayCaption(const char *primary, const char *secondary)
{
    OverlayWindows().SetCaptions(primary, secondary);
    EnterCriticalSection(&windowLock);
    if (child) child->MakeCaptionFresh();
    LeaveCriticalSection(&windowLock);
}

int CCodecOverlay::SetOverlayFrameSize(int mode)
{
    OverlayProcessState &process = OverlayProcess();
    int previous = process.frameSizeMode;
    // An unchanged mode returns early, which spares the overlay a rebuild.
    if (mode == 0 || mode == previous) return previous;
    process.frameSizeMode = mode;
    if (child) {
        PaintOverlayBackground(0);
        // The overlay is created anew only when Release answers 0. The area is black during the
        // change and gets the key colour back afterwards.
        if (child->Overlay()->Release() == 0) child->Overlay()->Create(false);
        PaintOverlayBackground(1);
    }
    return previous;
}

DWORD CCodecOverlay::SetOverlayTextMode(DWORD mode)
{
    OverlayWindowSettings &s = OverlayWindows();
    DWORD previous = s.textMode;
    if (mode == 0 || mode == previous) return previous;
    s.textMode = mode;
    if (child) child->MakeCaptionFresh();
    return previous;
}

DWORD CCodecOverlay::SetOverlayUpdateTime(DWORD ms)
{
    OverlayWindowSettings &s = OverlayWindows();
    DWORD previous = s.refreshInterval;
    s.refreshInterval = ms;
    if (child) {
        // Intervals above 33 ms run on the child's timer, while 1 to 33 ms are served by
        // OverlayTick.
        if (ms > 33)
            child->StartRefreshTimer();
        else if (ms == 0)
            child->StopRefreshTimer();
    }
    return previous;
}

void CCodecOverlay::AttachOverlay()
{
    // The codec stays paused after attaching; lifting the pause is left to the caller. If a
    // condition fails, the overlay remains detached.
    if (!detached || !child || !child->Overlay() || !codec->IsOverlayPaused()) return;
    child->Overlay()->Create(false);
    detached = false;
}

void CCodecOverlay::DetachOverlay()
{
    if (detached || !child) return;
    codec->PauseOverlay(1);
    detached = true;
    OverlayProcess().eraseBlack = true;
    InvalidateRect(child->Window(), nullptr, TRUE);
    // UpdateWindow forces the repaint now, so the window is painted before the overlay is released
    // instead of at some later message.
    UpdateWindow(child->Window());
    child->Overlay()->Release();
}

int CCodecOverlay::GetOverlayFrame(const BITMAPINFOHEADER **out)
{
    EnterCriticalSection(&windowLock);
    int result = 2;
    COverlay *overlay = child ? child->Overlay() : nullptr;
    DWORD size = 0;
    DDSURFACEDESC desc{};
    // The first GetFrame call passes no buffer and only learns the size and dimensions; the second
    // one copies the pixels.
    if (!detached && overlay && overlay->GetFrame(nullptr, &size, &desc) == 0 && size) {
        int width = static_cast<int>(desc.dwWidth), height = static_cast<int>(desc.dwHeight);
        // DIB rows are padded to four bytes: a width of 322 needs 966 bytes and gets 968.
        DWORD rowLength = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
        DWORD needed = rowLength * height + sizeof(BITMAPINFOHEADER);
        try {
            // The buffer only grows and is reused, so the next call overwrites the picture handed
            // out before.
            if (image.size() < needed) image.assign(needed, 0);
            std::vector<BYTE> surface(size);
            auto *header = reinterpret_cast<BITMAPINFOHEADER *>(image.data());
            *header = BITMAPINFOHEADER{};
            header->biSize = sizeof *header;
            header->biWidth = width;
            header->biHeight = height;
            header->biPlanes = 1;
            header->biBitCount = 24;
            header->biCompression = BI_RGB;
            header->biSizeImage = rowLength * height;
            if (overlay->GetFrame(surface.data(), &size, &desc) == 0) {
                BYTE *pixels = image.data() + sizeof *header;
                int pitch = desc.lPitch ? desc.lPitch : width;
                DWORD format = overlay->Format();
                if (format == kOverlayFormatRgb565)
                    ConvertRgb565Image(pixels, width, height, rowLength, surface.data(), pitch);
                else if (format == kOverlayFormatRgb555)
                    ConvertRgb555Image(pixels, width, height, rowLength, surface.data(), pitch);
                else
                    ConvertYuvImage(pixels, width, height, rowLength, surface.data(), pitch,
                                    codec->Yuy2Order());
                *out = header;
                result = 0;
            }
        } catch (const std::bad_alloc &) {
            // Caught here because an exception leaving the function would keep the window lock
            // held.
            result = 2;
        }
    }
    LeaveCriticalSection(&windowLock);
    return result;
}

int CCodecOverlay::OverlayTick()
{
    OverlayWindowSettings &s = OverlayWindows();
    LARGE_INTEGER now;
    if (!s.frequency) {
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        s.frequency = frequency.QuadPart;
    }
    QueryPerformanceCounter(&now);
    // Multiplying before dividing keeps the milliseconds: at 10,000,000 ticks per second, 160,000
    // ticks give 16.
    LONGLONG elapsedMs = (now.QuadPart - s.lastRefresh) * 1000 / s.frequency;
    // Interlace mode ignores the interval and refreshes from 16 ms on. Otherwise every interval
    // from 1 to 33 shares one threshold, first met at 31 ms.
    bool due = codec->OverlayInterlaceMode()
                   ? elapsedMs > 15
                   : s.refreshInterval >= 1 && s.refreshInterval <= 33 && elapsedMs > 30;
    if (!due) return 0;
    // The codec thread never waits for the window thread: a window being created or destroyed
    // just skips this tick.
    if (!TryEnterCriticalSection(&windowLock)) return 0;
    if (child && child->Overlay()) {
        // The time advances only when a refresh is made, so a tick skipped for the lock is still
        // due at the next call.
        s.lastRefresh = now.QuadPart;
        child->Overlay()->Refresh();
    }
    LeaveCriticalSection(&windowLock);
    return 0;
}
