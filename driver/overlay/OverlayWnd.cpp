/*
 * Turns window messages into calls on one COverlay per window: WM_CREATE makes it, showing creates
 * its surface, hiding releases it, and move, size and paint messages keep it in step with the
 * client area. The child window also draws a caption and runs two timers, which it sets and kills
 * in its own thread. The frame window has neither; COverlayThread creates it, shows it and pumps
 * its messages until WM_CLOSE posts the quit. Caption text, text mode and refresh interval come
 * from the shared OverlayWindows() state, so they are read afresh at each use.
 */
#include "CodecOverlay.h"
#include <cstdio>

namespace {

// "ＭＳ ゴシック"
const wchar_t kCaptionFace[] = L"\xFF2D\xFF33 \x30B4\x30B7\x30C3\x30AF";
const LONG kWsMinMax = WS_MINIMIZE | WS_MAXIMIZE;

// The caller owns the font and must delete it. A negative lfHeight asks for character height
// without internal leading: 48 points at 96 dpi give -64.
HFONT MakePointFont(HDC dc, int points)
{
    LOGFONTW font{};
    font.lfHeight = -MulDiv(points, GetDeviceCaps(dc, LOGPIXELSY), 72);
    font.lfCharSet = DEFAULT_CHARSET;
    wcscpy(font.lfFaceName, kCaptionFace);
    return CreateFontIndirectW(&font);
}

void FillClient(HWND window, HDC dc, COLORREF colour)
{
    RECT client;
    GetClientRect(window, &client);
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &client, brush);
    DeleteObject(brush);
}

bool IsScreenSaverCommand(WPARAM wParam)
{
    // The system uses the low four bits of a WM_SYSCOMMAND wParam itself, so they are masked off:
    // 0xF142 still counts as SC_SCREENSAVE (0xF140).
    return (wParam & 0xFFF0) == SC_SCREENSAVE;
}

// The style is a parameter of its own so that the frame window can leave out WS_VISIBLE without
// changing the block. The class is registered at first use, and a class already known under that
// name is taken as it is.
HWND CreateFromOverlayBlock(CBaseWnd *wnd, const OverlayWindowBlock &block, LONG style)
{
    HINSTANCE instance = OverlayWindowInstance();
    const char *className =
        block.className ? reinterpret_cast<const char *>(block.className) : CBaseWnd::kClassName;
    WNDCLASSA existing;
    if (!GetClassInfoA(instance, className, &existing)) {
        WNDCLASSA wc{};
        // The two redraw styles invalidate the whole client area on a size change, so a WM_PAINT
        // follows and checks the overlay position. No background brush is set; the WM_ERASEBKGND
        // handlers fill the client area.
        wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
        wc.lpfnWndProc = CBaseWnd::StaticWindowProc;
        wc.hInstance = instance;
        wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
        wc.lpszClassName = className;
        RegisterClassA(&wc);
    }
    const char *title = block.title ? reinterpret_cast<const char *>(block.title) : "";
    return wnd->CreateEx(block.exStyle, className, title, static_cast<DWORD>(style), block.x,
                         block.y, block.width, block.height, reinterpret_cast<HWND>(block.parent),
                         reinterpret_cast<HMENU>(block.menu), instance);
}

}  // namespace

HINSTANCE OverlayWindowInstance()
{
    HMODULE module = nullptr;
    // Looking up the module by an address inside it finds the DLL when this code lives in one,
    // where a null name would give the executable. The reference count is left alone, so nothing
    // has to be freed.
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<const char *>(&OverlayWindowInstance), &module);
    return module;
}

COverlayWnd::COverlayWnd(CCodecOverlay *owner) : owner(owner) {}

COverlayWnd::~COverlayWnd()
{
    delete overlay;
    if (largeFont) DeleteObject(largeFont);
    if (smallFont) DeleteObject(smallFont);
}

bool COverlayWnd::CreateFromBlock(const OverlayWindowBlock &block)
{
    return CreateFromOverlayBlock(this, block, block.style) != nullptr;
}

// The flag changes at once in the calling thread, so CaptionText answers with the fresh text
// straight away. Only the timer and the repaint wait for the posted message, which calls this
// method again in the window's thread. Setting a timer that is already running restarts its
// second.
void COverlayWnd::MakeCaptionFresh()
{
    captionFresh = true;
    // A timer belongs to the window's own thread: other threads ask it by message.
    if (GetWindowThreadProcessId(hwnd, nullptr) != GetCurrentThreadId()) {
        PostMessageA(hwnd, kFreshCaptionMessage, 0, 0);
        return;
    }
    SetTimer(hwnd, kCaptionTimer, 1000, nullptr);
    InvalidateRect(hwnd, nullptr, TRUE);
}

void COverlayWnd::StartRefreshTimer()
{
    if (GetWindowThreadProcessId(hwnd, nullptr) != GetCurrentThreadId()) {
        PostMessageA(hwnd, kRefreshTimerMessage, 1, 0);
        return;
    }
    DWORD interval = OverlayWindows().refreshInterval;
    // Intervals of 33 ms or less start no timer here: 50 gives a refresh every 50 ms, 33 gives
    // none.
    if (interval > 33) refreshTimer = SetTimer(hwnd, kRefreshTimer, interval, nullptr);
}

void COverlayWnd::StopRefreshTimer()
{
    if (GetWindowThreadProcessId(hwnd, nullptr) != GetCurrentThreadId()) {
        PostMessageA(hwnd, kRefreshTimerMessage, 0, 0);
        return;
    }
    // A nonzero refreshTimer marks a timer that was started, so a second stop does nothing.
    if (refreshTimer) {
        KillTimer(hwnd, kRefreshTimer);
        refreshTimer = 0;
    }
}

// Both fonts are replaced together: a client 300 pixels wide gets 24 and 12 points, one of 320
// gets 48 and 24. The old fonts can be deleted because DrawCaption never leaves one selected in a
// device context.
void COverlayWnd::MakeFonts(int clientWidth)
{
    if (largeFont) DeleteObject(largeFont);
    if (smallFont) DeleteObject(smallFont);
    narrow = clientWidth < 320;
    HDC dc = GetDC(hwnd);
    largeFont = MakePointFont(dc, narrow ? 24 : 48);
    smallFont = MakePointFont(dc, narrow ? 12 : 24);
    ReleaseDC(hwnd, dc);
    UpdateWindow(hwnd);
}

// The low word of the text mode picks the text, the high word only its place. With "12" and
// "NEWS", mode 6 gives "12 : NEWS" while fresh and "12" afterwards; mode 4 gives nothing
// afterwards. An empty primary caption suppresses the secondary one too, and modes outside 2 to 6
// give no text.
std::string COverlayWnd::CaptionText() const
{
    std::string primary, secondary;
    OverlayWindows().Captions(primary, secondary);
    if (primary.empty()) return std::string();
    std::string both = secondary.empty() ? primary : primary + " : " + secondary;
    std::string text;
    switch (OverlayWindows().textMode & 0xFFFF) {
    case 2: text = captionFresh ? primary : ""; break;
    case 3: text = primary; break;
    case 4: text = captionFresh ? both : ""; break;
    case 5: text = both; break;
    case 6: text = captionFresh ? both : primary; break;
    default: break;
    }
    return text.substr(0, 255);
}

void COverlayWnd::DrawCaption(HDC dc)
{
    std::string text = CaptionText();
    HFONT font = captionFresh ? largeFont : smallFont;
    // The fonts are null until the first WM_SHOWWINDOW or a WM_SIZE has made them.
    if (text.empty() || !font) return;
    RECT r;
    GetClientRect(hwnd, &r);
    InflateRect(&r, -12, -12);
    UINT format = DT_SINGLELINE;
    DWORD mode = OverlayWindows().textMode;
    if (mode & 0x10000) format |= DT_RIGHT;
    // DT_BOTTOM takes effect only together with DT_SINGLELINE. Mode 0x10003 means text choice 3,
    // right-aligned at the top.
    if (mode & 0x20000) format |= DT_BOTTOM;
    int saved = SaveDC(dc);
    SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 255, 0));
    DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &r, format);
    // Restoring the context deselects the font, which MakeFonts may delete later.
    RestoreDC(dc, saved);
}

// Handlers other than WM_CREATE use overlay without a null check, so they rely on WM_CREATE having
// run.
LRESULT COverlayWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        overlay = new COverlay(owner->OverlayCodec(), nullptr, hwnd, keyKind, nullptr);
        break;
    case WM_ERASEBKGND: {
        COLORREF colour = OverlayProcess().eraseBlack ? RGB(0, 0, 0) : overlay->ColourKey();
        FillClient(hwnd, reinterpret_cast<HDC>(wParam), colour);
        return 1;
    }
    case WM_TIMER:
        if (wParam == kCaptionTimer) {
            // Window timers repeat, so this one is killed to make the caption shrink once.
            KillTimer(hwnd, kCaptionTimer);
            captionFresh = false;
            narrow = false;
            InvalidateRect(hwnd, nullptr, TRUE);
        } else if (wParam == kRefreshTimer) {
            overlay->Refresh();
        }
        return 0;
    case WM_PAINT: {
        // A nonzero answer drops the surface, but the caption is still painted.
        if (overlay->UpdatePosition() != 0) overlay->Release();
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        DrawCaption(dc);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_MOVE: {
        LRESULT r = DefWindowProcA(hwnd, message, wParam, lParam);
        POINT origin{0, 0};
        // A child's WM_MOVE carries coordinates relative to its parent, while the overlay needs
        // screen coordinates. A child at 10,10 in a parent whose client area starts at 40,40
        // passes 50,50.
        ClientToScreen(hwnd, &origin);
        overlay->Move(origin.x, origin.y);
        return r;
    }
    case WM_SIZE: {
        LRESULT r = DefWindowProcA(hwnd, message, wParam, lParam);
        int cx = static_cast<short>(LOWORD(lParam)), cy = static_cast<short>(HIWORD(lParam));
        overlay->Resize(cx, cy);
        // Fonts are rebuilt only when the width class changes, not at every size step.
        if (narrow != (cx < 320)) MakeFonts(cx);
        return r;
    }
    case WM_SHOWWINDOW: {
        LRESULT r = DefWindowProcA(hwnd, message, wParam, lParam);
        if (wParam) {
            RECT client;
            GetClientRect(hwnd, &client);
            MakeFonts(client.right);
        }
        // While detached, neither showing nor hiding touches the surface or the refresh timer;
        // only the fonts are made.
        if (owner->Detached()) return r;
        if (wParam) {
            // The window becomes visible only after this message.
            overlay->Create(true);
            SetTimer(hwnd, kCaptionTimer, 1000, nullptr);
            StartRefreshTimer();
        } else {
            // Set before the invalidation so that the next erase paints black instead of the
            // colour key.
            OverlayProcess().eraseBlack = true;
            InvalidateRect(hwnd, nullptr, TRUE);
            overlay->Release();
            StopRefreshTimer();
        }
        return r;
    }
    case WM_SYSCOMMAND:
        // Returning without the default procedure keeps the command from starting the screen
        // saver.
        if (IsScreenSaverCommand(wParam)) return 0;
        break;
    // The position goes to Move unconverted, so the sender must pack screen coordinates into
    // lParam.
    case WM_USER:
        overlay->Move(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
        return 0;
    case WM_USER + 1:
        overlay->Resize(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
        return 0;
    case kFreshCaptionMessage: MakeCaptionFresh(); return 0;
    case kRefreshTimerMessage:
        if (wParam)
            StartRefreshTimer();
        else
            StopRefreshTimer();
        return 0;
    default: break;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

COverlayFrameWnd::COverlayFrameWnd(IOverlayFrameOwner *owner) : owner(owner) {}

COverlayFrameWnd::~COverlayFrameWnd()
{
    delete overlay;
}

bool COverlayFrameWnd::CreateFromBlock()
{
    const OverlayWindowBlock &block = owner->WindowBlock();
    // InitInstance shows the window later, after the owner has received its pointer.
    return CreateFromOverlayBlock(this, block, block.style & ~WS_VISIBLE) != nullptr;
}

LRESULT COverlayFrameWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        overlay =
            new COverlay(owner->OverlayCodec(), owner->OverlayPicture(), hwnd, keyKind, nullptr);
        break;
    case WM_CLOSE:
        if (owner->OverlayCodec()) {
            // The next window opens where the user left this one.
            OverlayWindowBlock &block = owner->WindowBlock();
            LONG style = GetWindowLongA(hwnd, GWL_STYLE);
            block.style = style;
            // The rectangle of a minimised or maximised window is not its normal place, so the
            // block keeps the earlier one. The maximised style is kept, the minimised one is
            // removed.
            if (!(style & kWsMinMax)) {
                RECT r;
                GetWindowRect(hwnd, &r);
                block.x = r.left, block.y = r.top;
                block.width = r.right - r.left, block.height = r.bottom - r.top;
            }
            block.style &= ~WS_MINIMIZE;
        }
        DestroyWindow(hwnd);
        // DestroyWindow has already deleted this object through WM_NCDESTROY, so no member may be
        // used from here on. The quit message ends the loop in ThreadMain.
        PostQuitMessage(0);
        return 0;
    case WM_ERASEBKGND:
        FillClient(hwnd, reinterpret_cast<HDC>(wParam), overlay->ColourKey());
        return 1;
    case WM_PAINT: {
        if (overlay->UpdatePosition() != 0) overlay->Release();
        PAINTSTRUCT ps;
        BeginPaint(hwnd, &ps);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_MOVE: {
        LRESULT r = DefWindowProcA(hwnd, message, wParam, lParam);
        // For a top-level window lParam already holds screen coordinates. The casts keep the sign
        // on monitors left of the primary one: 0xFFF6 is -10.
        overlay->Move(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
        return r;
    }
    case WM_SIZE: {
        LRESULT r = DefWindowProcA(hwnd, message, wParam, lParam);
        int cx = static_cast<short>(LOWORD(lParam)), cy = static_cast<short>(HIWORD(lParam));
        overlay->Resize(cx, cy);
        wchar_t title[40];
        swprintf(title, 40, L"%d\x00D7%d", cx, cy);
        SetWindowTextW(hwnd, title);
        return r;
    }
    case WM_SHOWWINDOW: {
        LRESULT r = DefWindowProcA(hwnd, message, wParam, lParam);
        if (wParam)
            overlay->Create(true);
        else
            overlay->Release();
        return r;
    }
    case WM_SYSCOMMAND:
        if (IsScreenSaverCommand(wParam)) return 0;
        break;
    case WM_NCDESTROY: {
        // The frame window deletes itself once destroyed.
        LRESULT r = DefWindowProcA(hwnd, message, wParam, lParam);
        owner->SetFrameWindow(nullptr);
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
        hwnd = nullptr;
        delete this;
        return r;
    }
    default: break;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

COverlayThread::COverlayThread(IOverlayFrameOwner *owner) : owner(owner) {}

COverlayThread::~COverlayThread()
{
    if (thread) CloseHandle(thread);
}

bool COverlayThread::Start()
{
    // Starting suspended ensures that the handle is stored in thread before ThreadMain can run.
    thread = CreateThread(nullptr, 0, ThreadMain, this, CREATE_SUSPENDED, nullptr);
    if (!thread) return false;
    ResumeThread(thread);
    return true;
}

bool COverlayThread::IsRunning() const
{
    DWORD code = 0;
    // ThreadMain returns 0 or 1, so its exit code cannot be mistaken for STILL_ACTIVE (259).
    return thread && GetExitCodeThread(thread, &code) && code == STILL_ACTIVE;
}

DWORD WINAPI COverlayThread::ThreadMain(void *param)
{
    auto *self = static_cast<COverlayThread *>(param);
    if (!self->InitInstance()) return 1;
    MSG msg;
    // The loop ends on WM_QUIT (0) and also on an error (-1).
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return static_cast<DWORD>(self->ExitInstance());
}

// The event is set last, so a thread woken by it finds the owner's window pointer set and the
// window already shown as its style asks. On failure this method sets no event and the thread ends
// with code 1, so a waiter has to watch the thread as well.
bool COverlayThread::InitInstance()
{
    mainWindow = new COverlayFrameWnd(owner);
    if (!mainWindow->CreateFromBlock()) {
        delete mainWindow;
        mainWindow = nullptr;
        return false;
    }
    owner->SetFrameWindow(mainWindow);
    HWND window = mainHwnd = mainWindow->Window();
    ShowWindow(window, (owner->WindowBlock().style & WS_VISIBLE) ? SW_SHOW : SW_HIDE);
    UpdateWindow(window);
    SetEvent(owner->WindowCreatedEvent());
    return true;
}

int COverlayThread::ExitInstance()
{
    // A window still open when the loop ended (a quit posted from elsewhere) goes with the thread.
    if (mainHwnd && IsWindow(mainHwnd)) DestroyWindow(mainHwnd);
    // The pointer is only dropped, because the frame window deleted itself in WM_NCDESTROY. The
    // separate handle lets the check above avoid touching an object that may be gone.
    mainWindow = nullptr;
    mainHwnd = nullptr;
    return 0;
}
