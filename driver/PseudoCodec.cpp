/*
 * Runs an overlay window that needs no card. The constructor sizes the frame around the wanted
 * client area, Create probes the overlay and starts the thread that owns the window, and Close
 * asks the window to go and joins the thread. That thread takes its geometry, picture size and
 * created event from this object, so the object has to outlive it. The exports hand an object out
 * only after Create has succeeded.
 */
#include "PseudoCodec.h"
#include "ExportGuard.h"
#include "Overlay.h"
#include "ZorbinInterface.h"
#include <new>

namespace zorbin {

CPseudoCodec::CPseudoCodec(int w, int h) : clientWidth(w), clientHeight(h)
{
    ready = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    int width = w + 4 * GetSystemMetrics(SM_CXBORDER) + 2 * GetSystemMetrics(SM_CXFRAME);
    int height = h + 4 * GetSystemMetrics(SM_CYBORDER) + 2 * GetSystemMetrics(SM_CYFRAME) +
                 GetSystemMetrics(SM_CYCAPTION);
    int screenWidth = GetSystemMetrics(SM_CXSCREEN), screenHeight = GetSystemMetrics(SM_CYSCREEN);
    // A frame wider than the screen is cut to it and the client loses the same excess: on a 1024
    // screen, a client of 1024 with 10 pixels of border becomes 1014.
    if (width > screenWidth) {
        clientWidth -= width - screenWidth;
        width = screenWidth;
    }
    if (height > screenHeight) {
        clientHeight -= height - screenHeight;
        height = screenHeight;
    }
    block.width = width;
    block.height = height;
    block.x = block.y = CW_USEDEFAULT;
    block.style = LONG(WS_VISIBLE | WS_OVERLAPPEDWINDOW);
}

CPseudoCodec::~CPseudoCodec()
{
    Close();
    CloseHandle(ready);
}

int CPseudoCodec::Create()
{
    probeResult = ProbeOverlay(nullptr, block.width, block.height) == 0 ? 1 : 0;
    if (!probeResult) return kSystemFailure;
    if (thread) return kOk;
    thread = new COverlayThread(this);
    if (thread->Start()) {
        HANDLE handles[2] = {thread->Handle(), ready};
        // The thread handle is waited on too, so a thread that ends without making its window ends
        // the wait. Only the event, second in the array, counts as success.
        if (WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) return kOk;
    }
    delete thread;
    thread = nullptr;
    return kSystemFailure;
}

void CPseudoCodec::Close()
{
    if (!thread) return;
    if (thread->IsRunning()) {
        if (HWND w = Window()) PostMessageA(w, WM_CLOSE, 0, 0);
        WaitForSingleObject(thread->Handle(), INFINITE);
    }
    delete thread;
    thread = nullptr;
    window = nullptr;
}

}  // namespace zorbin

using namespace zorbin;

extern "C" int32_t WINAPI PseudoCodecCreate(int32_t width, int32_t height, CPseudoCodec **object,
                                            HWND *window)
{
    return ExportGuard([&] {
        *object = nullptr;
        if (window) *window = nullptr;
        CPseudoCodec *codec = new (std::nothrow) CPseudoCodec(width, height);
        if (!codec) return int32_t(kSystemFailure);
        int32_t r = codec->Create();
        if (r != kOk) {
            delete codec;
            return r;
        }
        *object = codec;
        if (window) *window = codec->Window();
        return int32_t(kOk);
    });
}

extern "C" int32_t WINAPI PseudoCodecDestroy(CPseudoCodec *object)
{
    return ExportGuard([&] {
        // Deleting null does nothing; otherwise the destructor closes the window and waits for its
        // thread.
        delete object;
        return int32_t(kOk);
    });
}
