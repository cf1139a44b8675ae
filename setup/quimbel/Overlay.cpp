// The overlay page: which overlay formats and sizes the display adapter takes, and a test
// window with moving colour bars in an overlay of the chosen format.
#include "ControlHelpers.h"
#include "QuimbelCore.h"
#include "QuimbelUi.h"
#include <ddraw.h>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace quimbel;

namespace {
// The two RGB layouts get DWORD codes of the same kind as the FOURCC formats, so one value names
// any format here. SetPixelFormat turns them into bit masks and does not pass them on as FOURCC
// codes.
const DWORD kR565 = 0x35363552, kR555 = 0x35353552;
const DWORD kYUY2 = MAKEFOURCC('Y', 'U', 'Y', '2'), kUYVY = MAKEFOURCC('U', 'Y', 'V', 'Y');
// The index is shared: TestSizes fills its results in this order, and the page's sizeKind and the
// test window's kind select from it.
const int kSizes[3][2] = {{720, 480}, {352, 480}, {352, 240}};

#pragma pack(push, 1)
// Result for one format. Only records with listed set appear in the page's list, whose items hold
// pointers to them.
struct FormatRecord {
    DWORD code;
    BYTE listed, ok720x480, ok352x480, ok352x240;
};
#pragma pack(pop)
static_assert(sizeof(FormatRecord) == 8, "FormatRecord");

// Describes a format to DirectDraw. The RGB codes become 16-bit masks, with 6 bits of green for
// 565 (0x07E0) and 5 for 555 (0x03E0); other codes go in as FOURCC.
void SetPixelFormat(DDPIXELFORMAT *pf, DWORD code)
{
    *pf = DDPIXELFORMAT{};
    pf->dwSize = sizeof *pf;
    if (code == kR565 || code == kR555) {
        pf->dwFlags = DDPF_RGB;
        pf->dwRGBBitCount = 16;
        pf->dwRBitMask = code == kR565 ? 0xF800 : 0x7C00;
        pf->dwGBitMask = code == kR565 ? 0x07E0 : 0x03E0;
        pf->dwBBitMask = 0x001F;
    } else {
        pf->dwFlags = DDPF_FOURCC;
        pf->dwFourCC = code;
    }
}

// The fallback is YUY2, so a further format needs its own line here before it may be listed.
PixelFormat FormatOf(DWORD code)
{
    if (code == kR565) return PixelFormat::RGB565;
    if (code == kR555) return PixelFormat::RGB555;
    if (code == kUYVY) return PixelFormat::UYVY;
    return PixelFormat::YUY2;
}

// A FOURCC holds its letters in memory order, so its bytes are the name. The length 4 is given
// because no terminator follows them.
std::string FormatName(DWORD code)
{
    if (code == kR565) return "RGB 565";
    if (code == kR555) return "RGB 555";
    return std::string(reinterpret_cast<const char *>(&code), 4);
}

// Owns the DirectDraw object and the primary surface and records what the adapter can do. The test
// window borrows both through a pointer, so it must be gone before Release runs.
class OverlayTester {
public:
    ~OverlayTester() { Release(); }
    // On failure, whatever was already created stays in the members until Release. The primary
    // surface is needed later as the target over which the overlay is placed and as the holder of
    // the colour key.
    bool Init(HWND window)
    {
        if (FAILED(DirectDrawCreate(nullptr, &ddraw, nullptr))) return false;
        if (FAILED(ddraw->SetCooperativeLevel(window, DDSCL_NORMAL))) return false;
        caps = DDCAPS{};
        caps.dwSize = sizeof caps;
        if (FAILED(ddraw->GetCaps(&caps, nullptr))) return false;
        DDSURFACEDESC sd{};
        sd.dwSize = sizeof sd;
        sd.dwFlags = DDSD_CAPS;
        sd.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
        return SUCCEEDED(ddraw->CreateSurface(&sd, &primary, nullptr));
    }
    // Needs a successful Init. It appends to formats, and the page takes pointers into that vector
    // afterwards, so it must not run again while the list is filled.
    void Scan()
    {
        DWORD count = 0;
        // The first call asks only for the number of codes; the second fills an array of that
        // size.
        if (SUCCEEDED(ddraw->GetFourCCCodes(&count, nullptr)) && count) {
            std::vector<DWORD> codes(count);
            if (SUCCEEDED(ddraw->GetFourCCCodes(&count, codes.data())))
                for (DWORD i = 0; i < count; ++i) formats.push_back({codes[i], 0, 0, 0, 0});
        }
        for (FormatRecord &f : formats)
            if (f.code == kYUY2 || f.code == kUYVY) {
                f.listed = 1;
                TestSizes(&f);
            }
        // The RGB layouts are tried directly instead of being looked up among the FOURCC codes.
        // They are kept only if at least one size works, whereas a reported YUY2 or UYVY is listed
        // even if all sizes fail.
        for (DWORD code : {kR565, kR555}) {
            FormatRecord f{code, 1, 0, 0, 0};
            TestSizes(&f);
            if (f.ok720x480 || f.ok352x480 || f.ok352x240) formats.push_back(f);
        }
    }
    void TestSizes(FormatRecord *f)
    {
        BYTE *ok[3] = {&f->ok720x480, &f->ok352x480, &f->ok352x240};
        for (int s = 0; s < 3; ++s) *ok[s] = TestSize(f->code, kSizes[s][0], kSizes[s][1]);
    }
    // Finds out by trying: it creates an overlay surface of the given format and size, locks it
    // and releases it again. As a side effect it may set usable for the whole adapter.
    BYTE TestSize(DWORD code, int width, int height)
    {
        DDSURFACEDESC sd{};
        sd.dwSize = sizeof sd;
        sd.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
        sd.ddsCaps.dwCaps = DDSCAPS_OVERLAY | DDSCAPS_VIDEOMEMORY;
        sd.dwWidth = width;
        sd.dwHeight = height;
        SetPixelFormat(&sd.ddpfPixelFormat, code);
        IDirectDrawSurface *surface = nullptr;
        HRESULT hr = ddraw->CreateSurface(&sd, &surface, nullptr);
        bool rgb = code == kR565 || code == kR555;
        // Any answer other than "no overlay hardware" shows that overlays exist, even a failure
        // such as too little video memory. A refused RGB pixel format proves nothing and is left
        // out.
        if (hr != DDERR_NOOVERLAYHW && !(rgb && hr == DDERR_INVALIDPIXELFORMAT)) usable = true;
        if (FAILED(hr) || !surface) return 0;
        BYTE result = 0;
        IDirectDrawSurface2 *s2 = nullptr;
        if (SUCCEEDED(surface->QueryInterface(IID_IDirectDrawSurface2, reinterpret_cast<void **>(&s2)))) {
            DDSURFACEDESC lock{};
            lock.dwSize = sizeof lock;
            // Creation alone is not enough for a good result: DrawFrame writes the pixels through
            // a lock, so a surface that cannot be locked counts as failed.
            if (SUCCEEDED(s2->Lock(nullptr, &lock, DDLOCK_READONLY | DDLOCK_WAIT, nullptr))) {
                s2->Unlock(nullptr);
                result = 1;
            }
            s2->Release();
        }
        surface->Release();
        return result;
    }
    // Runs from the page's OnDestroy and again from the destructor; the cleared pointers make the
    // second call do nothing.
    void Release()
    {
        if (primary) primary->Release();
        if (ddraw) ddraw->Release();
        primary = nullptr;
        ddraw = nullptr;
    }
    IDirectDraw *ddraw = nullptr;
    IDirectDrawSurface *primary = nullptr;
    DDCAPS caps{};
    bool usable = false, initialised = false;
    std::vector<FormatRecord> formats;
};
}  // namespace

class CPageOverlay : public CBasePropPage {
public:
    CPageOverlay() : CBasePropPage(104) {}
    ~CPageOverlay() override;
    void OnInitDialog() override;
    void OnDestroy() override;
    void OnCommand(UINT id, UINT code) override;
    void OnNotify(UINT id, NMHDR *header) override;
    void StartTest();
    OverlayTester tester;
    int sizeKind = 0;
};

// The test window: one at a time.
class OverlayTestWindow;
// Set before the window is created and cleared in WM_NCDESTROY, so destroying the window is enough
// to reset it.
static OverlayTestWindow *testWindow;

// An object tied to the life of its window: Open allocates it, WM_NCCREATE links it to the handle,
// WM_DESTROY releases its surfaces and WM_NCDESTROY deletes it. Close it with DestroyWindow, not
// with delete.
class OverlayTestWindow {
public:
    static void Open(OverlayTester *tester, DWORD code, int kind, bool flip, bool bob);
    static LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp);
    bool Create();
    bool DrawFrame();
    void Place();
    void SetClientSize(int width, int height);
    void Destroy();

    HWND window = nullptr;
    OverlayTester *tester = nullptr;
    DWORD code = 0;
    int kind = 0, width = 720, height = 480, phase = 0;
    bool flip = false, bob = false, shownError = false;
    // With flip set, pictures are built in offscreen, copied to back and brought to overlay by a
    // flip. Without it only overlay exists and is written directly.
    IDirectDrawSurface *overlay = nullptr, *back = nullptr, *offscreen = nullptr;
    DDSURFACEDESC primaryDesc{};
};

void OverlayTestWindow::Open(OverlayTester *tester, DWORD code, int kind, bool flip, bool bob)
{
    // DestroyWindow works synchronously, so the old window has released its overlay surface before
    // the new one asks for its own.
    if (testWindow) DestroyWindow(testWindow->window);
    auto *t = new OverlayTestWindow;
    t->tester = tester, t->code = code, t->kind = kind, t->flip = flip, t->bob = bob;
    t->width = kSizes[kind][0];
    t->height = kSizes[kind][1];
    static ATOM cls = 0;
    if (!cls) {
        WNDCLASSA wc{};
        wc.lpfnWndProc = Proc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
        // The background is the magenta that Create sets as colour key: the overlay shows through
        // wherever the window is painted in it. Brush and key must change together.
        wc.hbrBackground = CreateSolidBrush(RGB(255, 0, 255));
        wc.lpszClassName = "QuimbelOverlayTest";
        cls = RegisterClassA(&wc);
    }
    // Only an estimate of the outer size; SetClientSize corrects it once the surfaces exist.
    int w = t->width + 4 * GetSystemMetrics(SM_CXBORDER) + 2 * GetSystemMetrics(SM_CXFRAME);
    int h = t->height + GetSystemMetrics(SM_CYCAPTION) + 4 * GetSystemMetrics(SM_CYBORDER) +
            2 * GetSystemMetrics(SM_CYFRAME);
    testWindow = t;
    t->window = CreateWindowA("QuimbelOverlayTest", "", WS_CAPTION | WS_SYSMENU | WS_THICKFRAME,
                              10, 10, w, h, nullptr, nullptr, GetModuleHandleA(nullptr), t);
    if (!t->window) {
        testWindow = nullptr;
        delete t;
        return;
    }
    ShowWindow(t->window, SW_SHOW);
    if (!t->Create() || !t->DrawFrame()) {
        ShowWindow(t->window, SW_HIDE);
        // Destroying the window also deletes t through WM_NCDESTROY, so t must not be used after
        // this call.
        DestroyWindow(t->window);
        return;
    }
    // A change of size sends WM_SIZE, and its handler calls Place. Earlier WM_SIZE and WM_MOVE
    // messages had no effect because the overlay did not exist yet.
    t->SetClientSize(t->width, t->height);
    SetTimer(t->window, 100, 500, nullptr);
}

// Creates the surfaces and sets the colour key. On failure it shows a message and returns false;
// what is left in the members is released when the caller destroys the window.
bool OverlayTestWindow::Create()
{
    DDSURFACEDESC sd{};
    sd.dwSize = sizeof sd;
    sd.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
    sd.ddsCaps.dwCaps = DDSCAPS_OVERLAY | DDSCAPS_VIDEOMEMORY;
    // A flip chain of one front and three back buffers. The capability flags are replaced, not
    // extended, because a chain is requested as a complex flipping surface.
    if (flip) {
        sd.dwFlags |= DDSD_BACKBUFFERCOUNT;
        sd.dwBackBufferCount = 3;
        sd.ddsCaps.dwCaps = DDSCAPS_COMPLEX | DDSCAPS_FLIP | DDSCAPS_OVERLAY;
    }
    sd.dwWidth = width;
    sd.dwHeight = height;
    SetPixelFormat(&sd.ddpfPixelFormat, code);
    HRESULT hr = tester->ddraw ? tester->ddraw->CreateSurface(&sd, &overlay, nullptr) : E_FAIL;
    if (FAILED(hr) || !overlay) {
        ShowMessage(window, LoadText(hr == DDERR_NOOVERLAYHW ? 119 : 118));
        return false;
    }
    if (flip) {
        DDSCAPS backCaps{DDSCAPS_BACKBUFFER};
        if (FAILED(overlay->GetAttachedSurface(&backCaps, &back))) {
            ShowMessage(window, LoadText(126));
            return false;
        }
        // Starting from sd keeps size and pixel format equal to the overlay's, which DrawFrame's
        // plain copy needs. The new flags drop the back buffer count.
        DDSURFACEDESC od = sd;
        od.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
        od.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY;
        if (FAILED(tester->ddraw->CreateSurface(&od, &offscreen, nullptr))) {
            ShowMessage(window, LoadText(127));
            back->Release();
            back = nullptr;
            return false;
        }
    }
    primaryDesc = DDSURFACEDESC{};
    primaryDesc.dwSize = sizeof primaryDesc;
    tester->primary->GetSurfaceDesc(&primaryDesc);
    // The key is set only if the adapter reports destination keying for overlays. It has to be
    // given in the primary surface's own pixel format, hence the cases by colour depth.
    if ((tester->caps.dwCaps & DDCAPS_COLORKEY) &&
        (tester->caps.dwCKeyCaps & (DDCKEYCAPS_DESTOVERLAY | DDCKEYCAPS_DESTOVERLAYYUV))) {
        const DDPIXELFORMAT &pf = primaryDesc.ddpfPixelFormat;
        DWORD key = 0;
        bool haveKey = true;
        // At 8 bits a pixel is a palette index, so the key is the position of pure magenta in the
        // system palette. If the palette lacks it, no key is set.
        if (pf.dwRGBBitCount == 8) {
            PALETTEENTRY entries[256];
            HDC dc = GetDC(nullptr);
            UINT n = GetSystemPaletteEntries(dc, 0, 256, entries);
            ReleaseDC(nullptr, dc);
            haveKey = false;
            for (UINT i = 0; i < n; ++i)
                if (entries[i].peRed == 255 && entries[i].peGreen == 0 && entries[i].peBlue == 255) {
                    key = i;
                    haveKey = true;
                    break;
                }
        } else if (pf.dwRGBBitCount == 15 || pf.dwRGBBitCount == 16) {
            // Full red and blue without green: 0x7C00 + 0x1F = 0x7C1F with 5 bits of green, 0xF800
            // + 0x1F = 0xF81F with 6.
            key = pf.dwRBitMask == 0x7C00 ? 0x7C1F : 0xF81F;
        } else {
            key = 0xFF00FF;
        }
        if (haveKey) {
            // Both ends of the key range are equal, so exactly one colour matches.
            DDCOLORKEY ck{key, key};
            tester->primary->SetColorKey(DDCKEY_DESTOVERLAY, &ck);
        }
    }
    return true;
}

// Draws eight bars at 720x480, scales them into a 24-bit DIB of the overlay's size and converts
// that row by row into the surface. False means the picture could not be written; failures in
// copying or flipping show a message and still return true.
bool OverlayTestWindow::DrawFrame()
{
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP pattern = CreateCompatibleBitmap(screen, 720, 480);
    HGDIOBJ old = SelectObject(dc, pattern);
    for (int i = 0; i < 8; ++i) {
        // The last bar ends at 720 by rule, so rounding in BarLeft cannot leave a gap at the right
        // edge.
        RECT bar{BarLeft(i, 720), 0, i == 7 ? 720 : BarLeft(i + 1, 720), 480};
        HBRUSH brush = CreateSolidBrush(BarColour(phase + i));
        FillRect(dc, &bar, brush);
        DeleteObject(brush);
    }
    HDC sized = CreateCompatibleDC(screen);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = width;
    // A positive height makes the DIB bottom-up, which is why the copy below reverses the rows.
    bi.bmiHeader.biHeight = height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 24;
    void *bits = nullptr;
    HBITMAP dib = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ oldSized = SelectObject(sized, dib);
    StretchBlt(sized, 0, 0, width, height, dc, 0, 0, 720, 480, SRCCOPY);
    // GDI may still hold the stretch in its batch; the bits are read directly below, so it has to
    // be finished first.
    GdiFlush();
    bool ok = false;
    IDirectDrawSurface *target = flip ? offscreen : overlay;
    DDSURFACEDESC lock{};
    lock.dwSize = sizeof lock;
    if (target && bits && SUCCEEDED(target->Lock(nullptr, &lock, DDLOCK_WAIT, nullptr))) {
        // DIB rows are padded to a multiple of 4 bytes. The present widths need no padding (352
        // gives 1056, 720 gives 2160), but others would.
        const int stride = (width * 3 + 3) & ~3;
        const uint8_t *rows = static_cast<const uint8_t *>(bits);
        // The DIB's first row (the picture's last) goes to the surface's last row.
        for (int y = 0; y < height; ++y)
            ConvertRow(FormatOf(code), rows + y * stride, width,
                       static_cast<uint8_t *>(lock.lpSurface) + (height - 1 - y) * lock.lPitch);
        target->Unlock(nullptr);
        ok = true;
    }
    // A bitmap cannot be deleted while it is selected into a device context, so the old objects go
    // back first.
    SelectObject(sized, oldSized);
    DeleteObject(dib);
    DeleteDC(sized);
    SelectObject(dc, old);
    DeleteObject(pattern);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    // Shifts the colours by one bar for the next frame. The value runs from 0 to 7, so at one
    // frame every 500 ms it repeats after 4 seconds.
    phase = (phase + 1) % 8;
    if (!ok) return false;
    if (flip) {
        if (FAILED(back->BltFast(0, 0, offscreen, nullptr, DDBLTFAST_WAIT))) {
            ShowMessage(window, LoadText(124));
            return true;
        }
        // Shows the same picture once for the odd and once for the even field. After the first
        // flip back stands for another buffer of the chain, so the picture has to be copied again
        // before the second.
        if (bob) {
            if (FAILED(overlay->Flip(nullptr, DDFLIP_WAIT | DDFLIP_ODD))) ShowMessage(window, LoadText(125));
            else if (FAILED(back->BltFast(0, 0, offscreen, nullptr, DDBLTFAST_WAIT))) ShowMessage(window, LoadText(124));
            else if (FAILED(overlay->Flip(nullptr, DDFLIP_WAIT | DDFLIP_EVEN))) ShowMessage(window, LoadText(125));
        } else if (FAILED(overlay->Flip(nullptr, DDFLIP_WAIT))) {
            ShowMessage(window, LoadText(124));
        }
    }
    return true;
}

// Fits the overlay to the window's present client area on the screen. It does nothing before
// Create has made the overlay, and keeps the last position when PlaceOverlay finds no rectangles.
void OverlayTestWindow::Place()
{
    if (!overlay || !tester->primary) return;
    RECT client;
    GetClientRect(window, &client);
    // Converts the rectangle as two corner points; a null target window means screen coordinates,
    // which UpdateOverlay needs on the primary surface.
    MapWindowPoints(window, nullptr, reinterpret_cast<POINT *>(&client), 2);
    RECT source, destination;
    if (!PlaceOverlay(width, height, client, static_cast<int>(primaryDesc.dwWidth),
                      static_cast<int>(primaryDesc.dwHeight), &source, &destination))
        return;
    // DDOVER_KEYDEST limits the overlay to pixels in the key colour, so other windows and the text
    // stay in front of it.
    overlay->UpdateOverlay(&source, tester->primary, &destination, DDOVER_SHOW | DDOVER_KEYDEST,
                           nullptr);
}

// "Window Size <client width> - <client height>".
static void SetSizeCaption(HWND window)
{
    RECT r;
    GetClientRect(window, &r);
    char caption[64];
    std::snprintf(caption, sizeof caption, "Window Size %u - %u", static_cast<unsigned>(r.right),
                  static_cast<unsigned>(r.bottom));
    SetWindowTextA(window, caption);
}

// Takes the wanted client size and adds the frame that the current style implies. The caption then
// reads the size back, so it tells the real one even if the system limited the window.
void OverlayTestWindow::SetClientSize(int w, int h)
{
    RECT r{0, 0, w, h};
    AdjustWindowRect(&r, static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE)), FALSE);
    SetWindowPos(window, nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
                 SWP_NOMOVE | SWP_NOZORDER);
    SetSizeCaption(window);
}

void OverlayTestWindow::Destroy()
{
    // KillTimer leaves ticks already in the queue. They are removed here so that none of them
    // draws on the surfaces released below.
    KillTimer(window, 100);
    MSG msg;
    while (PeekMessageA(&msg, window, WM_TIMER, WM_TIMER, PM_REMOVE)) {
    }
    if (back) back->Release();
    if (offscreen) offscreen->Release();
    if (overlay) overlay->Release();
    back = offscreen = overlay = nullptr;
}

LRESULT CALLBACK OverlayTestWindow::Proc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    auto *self = reinterpret_cast<OverlayTestWindow *>(GetWindowLongPtrA(w, GWLP_USERDATA));
    // Links object and handle before CreateWindowA returns, since the messages sent during
    // creation already need both. Anything that arrives earlier finds no object and goes to the
    // default handler.
    if (m == WM_NCCREATE) {
        self = static_cast<OverlayTestWindow *>(reinterpret_cast<CREATESTRUCTA *>(lp)->lpCreateParams);
        SetWindowLongPtrA(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        self->window = w;
    }
    if (!self) return DefWindowProcA(w, m, wp, lp);
    switch (m) {
    case WM_TIMER:
        if (wp == 100 && !self->DrawFrame()) ShowMessage(w, LoadText(118));
        return 0;
    case WM_MOVE:
    case WM_SIZE:
        // The overlay does not follow the window by itself, so each move or change of size has to
        // place it again.
        self->Place();
        break;
    case WM_ACTIVATE:
        // Posted, not sent, so the window closes only after the activation change has been
        // handled.
        if (LOWORD(wp) == WA_INACTIVE) PostMessageA(w, WM_CLOSE, 0, 0);
        break;
    case WM_CONTEXTMENU: {
        HMENU menu = LoadMenuA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(128));
        HMENU popup = GetSubMenu(menu, 0);
        // The tick shows whether the window is maximised at this moment. The choice itself comes
        // back as WM_COMMAND to this window.
        CheckMenuItem(popup, 32775, IsZoomed(w) ? MF_CHECKED : MF_UNCHECKED);
        TrackPopupMenu(popup, TPM_RIGHTBUTTON, LOWORD(lp), HIWORD(lp), 0, w, nullptr);
        DestroyMenu(menu);
        return 0;
    }
    case WM_COMMAND: {
        static const int sizes[4][2] = {{720, 480}, {352, 480}, {352, 240}, {640, 480}};
        UINT id = LOWORD(wp);
        // The ids map straight to the table: 32771 is 720x480 and 32774 is 640x480. Only the
        // window changes; the overlay surface keeps its own size.
        if (id >= 32771 && id <= 32774) {
            if (IsZoomed(w)) {
                SetWindowLongA(w, GWL_STYLE, GetWindowLongA(w, GWL_STYLE) | 0xCF0000);
                ShowWindow(w, SW_RESTORE);
            }
            self->SetClientSize(sizes[id - 32771][0], sizes[id - 32771][1]);
        } else if (id == 32775) {
            if (IsZoomed(w)) {
                SetWindowLongA(w, GWL_STYLE, GetWindowLongA(w, GWL_STYLE) | 0xCF0000);
                ShowWindow(w, SW_RESTORE);
            } else {
                // Takes the caption and frame bits away before maximising, so the client area can
                // fill the screen. Both ways back set the same bits again before restoring.
                SetWindowLongA(w, GWL_STYLE, GetWindowLongA(w, GWL_STYLE) & ~0xCF0000);
                ShowWindow(w, SW_MAXIMIZE);
            }
            SetSizeCaption(w);
        } else if (id == 32776) {
            DestroyWindow(w);
        }
        return 0;
    }
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(w, &ps);
        RECT r;
        GetClientRect(w, &r);
        // The text starts a quarter of the way down: at a client height of 480 it begins at 120.
        r.top += (r.bottom - r.top) / 4;
        std::string name = FormatName(self->code);
        std::string text = self->flip ? FormatText(122, name.c_str(), self->bob ? "BOB" : "FLIP")
                                      : FormatText(110, name.c_str());
        // A transparent text background keeps the key colour between the letters, so the overlay
        // is hidden only by the letters themselves.
        SetBkMode(dc, TRANSPARENT);
        DrawTextA(dc, text.c_str(), -1, &r, DT_CENTER | DT_WORDBREAK);
        EndPaint(w, &ps);
        return 0;
    }
    case WM_DESTROY:
        self->Destroy();
        return 0;
    case WM_NCDESTROY:
        // The last message of the window, and so the place to delete the object. The handle's
        // pointer is cleared first so that nothing can reach the deleted object through it.
        if (testWindow == self) testWindow = nullptr;
        SetWindowLongPtrA(w, GWLP_USERDATA, 0);
        delete self;
        return 0;
    }
    return DefWindowProcA(w, m, wp, lp);
}

CPageOverlay::~CPageOverlay()
{
    // The test window points to the tester member, so it must go before the members are destroyed.
    if (testWindow) DestroyWindow(testWindow->window);
}

// Probes the adapter, then either fills the list and the stretch text or disables the controls.
// Overlay support needs both the capability flag and a test surface that did not fail for lack of
// hardware.
void CPageOverlay::OnInitDialog()
{
    CheckRadioButton(hwnd, 1005, 1007, 1005);
    tester.initialised = tester.Init(hwnd);
    if (tester.initialised) tester.Scan();
    const DDCAPS &caps = tester.caps;
    bool overlayCaps = tester.initialised && (caps.dwCaps & DDCAPS_OVERLAY);
    bool usable = overlayCaps && tester.usable;
    if (!overlayCaps) SetDlgItemTextA(hwnd, 1008, LoadText(111).c_str());
    else if (!usable) SetDlgItemTextA(hwnd, 1008, LoadText(119).c_str());
    HWND list = GetDlgItem(hwnd, 1000);
    if (usable) {
        SendMessageA(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0x421, 0x421);
        const char *titles[] = {"720x480", "352x480", "352x240"};
        InsertListColumn(list, 0, "KIND", 72, LVCFMT_LEFT);
        for (int i = 0; i < 3; ++i)
            InsertListColumn(list, i + 1, titles[i], 8 * static_cast<int>(std::strlen(titles[i])),
                             LVCFMT_CENTER);
        std::string ok = LoadText(128), ng = LoadText(129);
        for (FormatRecord &f : tester.formats) {
            if (!f.listed) continue;
            int row = AddListItem(list, FormatName(f.code).c_str());
            // The item keeps the address of the record inside the vector, so formats must not grow
            // or shrink from here on.
            SetListItemParam(list, row, reinterpret_cast<LPARAM>(&f));
            SetListItemText(list, row, 1, (f.ok720x480 ? ok : ng).c_str());
            SetListItemText(list, row, 2, (f.ok352x480 ? ok : ng).c_str());
            SetListItemText(list, row, 3, (f.ok352x240 ? ok : ng).c_str());
        }
        if (SendMessageA(list, LVM_GETITEMCOUNT, 0, 0) > 0) SelectListItem(list, 0, true);
        if (Sheet() && !static_cast<CQuimbelSheet *>(Sheet())->HasReadme())
            ShowWindow(GetDlgItem(hwnd, 1004), SW_HIDE);
        if (caps.dwCaps & DDCAPS_OVERLAYSTRETCH) {
            // The factor is counted in thousandths: 1 to 999 gives a fixed text, while other
            // values are shown as a number, for example 1300 as "1.300".
            DWORD stretch = caps.dwMinOverlayStretch;
            if (stretch >= 1 && stretch <= 999) {
                SetDlgItemTextA(hwnd, 1008, LoadText(113).c_str());
            } else {
                char factor[32];
                std::snprintf(factor, sizeof factor, "%4.3f", stretch / 1000.0);
                SetDlgItemTextA(hwnd, 1008, FormatText(117, factor).c_str());
            }
        } else {
            SetDlgItemTextA(hwnd, 1008, LoadText(116).c_str());
        }
        // Control 1011 selects the odd and even flips in DrawFrame, so it is offered only if the
        // adapter can flip by field.
        if (!(caps.dwCaps2 & DDCAPS2_CANFLIPODDEVEN)) EnableWindow(GetDlgItem(hwnd, 1011), FALSE);
    } else {
        for (int id : {1002, 1004, 1009, 1005, 1006, 1007, 1000}) EnableWindow(GetDlgItem(hwnd, id), FALSE);
    }
}

void CPageOverlay::OnDestroy()
{
    // The test window still uses the tester's DirectDraw object and primary surface, so it is
    // closed before they are released.
    if (testWindow) DestroyWindow(testWindow->window);
    tester.Release();
}

// Keeps the two boxes consistent, since 1011 works only on a flip chain: clearing 1010 clears
// 1011, and ticking 1011 ticks 1010.
void CPageOverlay::OnCommand(UINT id, UINT)
{
    if (id == 1010 && IsDlgButtonChecked(hwnd, 1010) != BST_CHECKED)
        CheckDlgButton(hwnd, 1011, BST_UNCHECKED);
    if (id == 1011 && IsDlgButtonChecked(hwnd, 1011) == BST_CHECKED)
        CheckDlgButton(hwnd, 1010, BST_CHECKED);
    if (id == 1002) StartTest();
    if (id == 1004 && Sheet()) static_cast<CQuimbelSheet *>(Sheet())->OpenReadme("#overlay");
}

// The test is started by posting the command of button 1002, so it takes the same path as a click
// and runs after the list has finished its notification.
void CPageOverlay::OnNotify(UINT id, NMHDR *header)
{
    CBasePropPage::OnNotify(id, header);
    // Only a double click or an activation opens a test window; selection changes do not.
    if (id == 1000 && (header->code == NM_DBLCLK || header->code == LVN_ITEMACTIVATE))
        PostMessageA(hwnd, WM_COMMAND, 1002, 0);
}

void CPageOverlay::StartTest()
{
    // The radio buttons give the index into kSizes; if neither 1006 nor 1007 is set, 720x480 is
    // used.
    sizeKind = IsDlgButtonChecked(hwnd, 1006) ? 1 : IsDlgButtonChecked(hwnd, 1007) ? 2 : 0;
    HWND list = GetDlgItem(hwnd, 1000);
    int row = GetSelectedListItem(list);
    // With no row selected the request is dropped silently; a row without a record gets a message
    // instead.
    if (row < 0) return;
    auto *record = reinterpret_cast<FormatRecord *>(GetListItemParam(list, row));
    if (!record) {
        ShowMessage(hwnd, LoadText(115));
        return;
    }
    OverlayTestWindow::Open(&tester, record->code, sizeKind,
                            IsDlgButtonChecked(hwnd, 1010) == BST_CHECKED,
                            IsDlgButtonChecked(hwnd, 1011) == BST_CHECKED);
}

// The caller owns the page and gives it back through DestroyOverlayPage.
CPageOverlay *CreateOverlayPage()
{
    return new CPageOverlay;
}

void DestroyOverlayPage(CPageOverlay *page)
{
    delete page;
}

// The class is defined in this file, so the conversion to its base is done here for callers that
// know only its name.
CBasePropPage *OverlayPageBase(CPageOverlay *page)
{
    return page;
}
