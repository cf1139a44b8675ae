/*
 * Shows a grid of channel thumbnails in a borrowed host window, using one tuner that visits the
 * channels in turn. Run builds the list, puts HostProc in front of the host's own window procedure
 * and pumps messages until closing_ is set. Timer ticks lead to Step, which tunes a channel and
 * stores a frame in its cell. A click starts Preview with live video in that cell, and the next
 * click or key goes to Resume, which picks the channel or cycles on. Each way out passes through
 * Close, and g_current links HostProc to the object.
 */
#include "multiscreen.h"
#include "brakel.h"
#include "encoderlib.h"
#include <cstring>
#include <string>

namespace brakel {

namespace {
const UINT_PTR kCycleTimer = 0x4D53;
const UINT kCycleMs = 1500;
CMultiScreenWnd *g_current = nullptr;

int TunerBand(int band)
{
    // Used for the preview and for tuning back; Step passes 33 or 34 in the same argument instead.
    return band == 1 ? 2 : 1;
}

HWND RootOf(HWND w)
{
    HWND r = GetAncestor(w, GA_ROOT);
    return r ? r : w;
}
}  // namespace

CMultiScreenWnd *CMultiScreenWnd::Current()
{
    return g_current;
}

CMultiScreenWnd::CMultiScreenWnd(int client, int band, HWND host, HWND overlay)
    : client_(client), band_(band), host_(host), overlay_(overlay)
{
    // Manual reset: once Close has set the event it stays set, so neither wait in Run can miss it.
    closing_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    thread_ = GetCurrentThreadId();
    // A registered number is unique in the system, so it cannot clash with the host's own
    // messages.
    closeMessage_ = RegisterWindowMessageA("BrakelMultiScreenClose");
    g_current = this;
}

CMultiScreenWnd::~CMultiScreenWnd()
{
    for (Cell &c : cells_)
        if (c.thumb) DeleteObject(c.thumb);
    if (offscreen_) DeleteObject(offscreen_);
    if (closing_) CloseHandle(closing_);
    if (g_current == this) g_current = nullptr;
}

void CMultiScreenWnd::CloseFromOutside(int select)
{
    // Set before closing, because Run reads it after its loop to choose between tuning back and
    // reporting the pick. From another thread the close is only posted, so this may return while
    // the grid is still up.
    tuneBack_ = select == 1;
    if (GetCurrentThreadId() == thread_)
        Close();
    else
        PostMessageA(host_, closeMessage_, 0, 0);
}

// Returns false before it touches the host when the band is not 0 or 1, has no table, or the list
// is empty. After a shown grid it returns true and either sets *tunedBack or fills *picked, not
// both.
bool CMultiScreenWnd::Run(int kind, int columns, int rows, int currentChannel,
                          ChannelRecord *picked, bool *tunedBack)
{
    *picked = ChannelRecord{};
    *tunedBack = false;
    CChannelTable *table = band_ == 0 || band_ == 1 ? TableOfBand(band_) : nullptr;
    if (!table) return false;
    ChannelRecord current{};
    if (table->FindRecord(currentChannel, &current) || table->GetAt(0, currentChannel, &current) == 1)
        table->current = current;
    if (kind == 1) {
        // list_ holds pointers into table->records, so that vector must not grow or be replaced
        // while the grid runs.
        for (const ChannelRecord &r : table->records)
            if (r.enabled) list_.push_back(&r);
    } else if (kind == 2) {
        for (int slot = 0; slot < 12; ++slot) {
            // Presets are positions counted from 1: preset value 3 means records[2], and 0 or a
            // value past the end is skipped.
            int position = table->presets[slot];
            if (position >= 1 && position <= (int)table->records.size())
                list_.push_back(&table->records[position - 1]);
        }
    }
    if (list_.empty()) return false;

    for (HWND w = overlay_; w; w = GetParent(w)) SetForegroundWindow(w);
    // From here on the host's messages reach OnHostMessage. A return added below this line would
    // first have to restore oldProc_.
    oldProc_ = (WNDPROC)SetWindowLongPtrA(host_, GWLP_WNDPROC, (LONG_PTR)HostProc);

    columns_ = columns < 1 ? 1 : columns;
    rows_ = rows < 1 ? 1 : rows;
    // A list too short for the requested grid gets larger cells: 7 channels in a 4 by 4 grid
    // become 3 by 3, while 12 channels keep 4 by 4 with empty cells.
    if ((int)list_.size() < columns_ * rows_) {
        if (list_.size() <= 4)
            columns_ = rows_ = 2;
        else if (list_.size() <= 9)
            columns_ = rows_ = 3;
    }
    // The overlay must be measured before a preview moves it, since Close uses these margins to
    // put it back. Layout needs both the margins and the assigned cells.
    MeasureMargins();
    MakeOffscreen(false);
    cells_.assign(columns_ * rows_, Cell{});
    EncCall(ENC_Resize_Overlay_Window, client_, 0, 0);
    EncCall(ENC_Show_Overlay_Window, client_, 1);
    Layout();
    InvalidateRect(host_, nullptr, FALSE);
    SetTimer(host_, kCycleTimer, kCycleMs, nullptr);
    // Fetches the first picture at once, without waiting for the first tick.
    Step();

    while (WaitForSingleObject(closing_, 0) == WAIT_TIMEOUT) {
        // Sleeps until the event is set or a message arrives; the loop condition then checks the
        // event again after the pump.
        MsgWaitForMultipleObjects(1, &closing_, FALSE, INFINITE, QS_ALLINPUT);
        PumpPending();
    }

    SetWindowLongPtrA(host_, GWLP_WNDPROC, (LONG_PTR)oldProc_);
    InvalidateRect(host_, nullptr, TRUE);
    if (tuneBack_) {
        Tuner_Channel_Info info{};
        EncCall(TUNER_SELECT_Channel, client_, currentChannel, TunerBand(band_), &info,
                (const char *)nullptr);
        *tunedBack = true;
    } else {
        *picked = picked_;
    }
    return true;
}

// True means the key is consumed and not dispatched. During a preview any key resumes cycling
// without a pick; while cycling only Escape counts, and it closes the grid.
bool CMultiScreenWnd::FilterKey(const MSG &msg)
{
    if (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN) return false;
    if (state_ == State::Previewing) {
        POINT none{-1, -1};
        Resume(none, false);
        return true;
    }
    if (state_ != State::Cycling || msg.wParam != VK_ESCAPE) return false;
    // Escape counts while the host, the grid or the media suite's window is active.
    HWND root = RootOf(msg.hwnd), active = GetForegroundWindow();
    char title[16] = "";
    if (active) GetWindowTextA(RootOf(active), title, sizeof title);
    if (root == RootOf(host_) || (active && RootOf(active) == RootOf(host_)) ||
        strcmp(title, "PAVILO") == 0) {
        Close();
        return true;
    }
    return false;
}

bool CMultiScreenWnd::PumpPending()
{
    MSG msg;
    // The state is checked on each turn because a dispatched message may close the grid. The
    // result tells Step whether it is still open.
    while (state_ != State::Closed && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            // WM_QUIT is posted again so that the caller's own message loop still sees it after
            // Run returns.
            PostQuitMessage((int)msg.wParam);
            Close();
            break;
        }
        if (FilterKey(msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return state_ != State::Closed;
}

void CMultiScreenWnd::MeasureMargins()
{
    RECT client, ov;
    GetClientRect(host_, &client);
    GetWindowRect(overlay_, &ov);
    // The rectangle is converted as two points from screen to host client coordinates. With a
    // client 800 wide and an overlay from 10 to 780, the left margin is 10 and the right one 20;
    // an overlay edge outside the client gives 0.
    MapWindowPoints(nullptr, host_, (POINT *)&ov, 2);
    margins_.left = ov.left > 0 ? ov.left : 0;
    margins_.top = ov.top > 0 ? ov.top : 0;
    margins_.right = client.right - ov.right > 0 ? client.right - ov.right : 0;
    margins_.bottom = client.bottom - ov.bottom > 0 ? client.bottom - ov.bottom : 0;
}

RECT CMultiScreenWnd::InnerArea() const
{
    RECT c;
    GetClientRect(host_, &c);
    c.left += margins_.left;
    c.top += margins_.top;
    c.right -= margins_.right;
    c.bottom -= margins_.bottom;
    // A host smaller than its margins yields an empty area instead of a negative size.
    if (c.right < c.left) c.right = c.left;
    if (c.bottom < c.top) c.bottom = c.top;
    return c;
}

void CMultiScreenWnd::Layout()
{
    RECT a = InnerArea();
    // Whole-pixel cells, each inset by 2 on all sides. An area 640 wide with 3 columns gives w =
    // 213: from the area's left edge, column 0 spans 2 to 211 and column 1 spans 215 to 424, with
    // a 4-pixel gap between them.
    int w = (a.right - a.left) / columns_, h = (a.bottom - a.top) / rows_;
    for (size_t i = 0; i < cells_.size(); ++i) {
        int col = (int)i % columns_, row = (int)i / columns_;
        RECT &r = cells_[i].rect;
        r.left = a.left + col * w + 2;
        r.top = a.top + row * h + 2;
        r.right = a.left + (col + 1) * w - 2;
        r.bottom = a.top + (row + 1) * h - 2;
    }
}

void CMultiScreenWnd::MakeOffscreen(bool keepPicture)
{
    RECT c;
    GetClientRect(host_, &c);
    // At least 1 by 1, because a minimised host has an empty client area.
    SIZE size{c.right > 1 ? c.right : 1, c.bottom > 1 ? c.bottom : 1};
    HDC screen = GetDC(host_);
    // Made from the window's DC: a new memory DC holds a monochrome bitmap, and one made
    // compatible with it would be monochrome too.
    HBITMAP fresh = CreateCompatibleBitmap(screen, size.cx, size.cy);
    HDC dc = CreateCompatibleDC(screen), old = CreateCompatibleDC(screen);
    HGDIOBJ prev = SelectObject(dc, fresh);
    RECT all{0, 0, size.cx, size.cy};
    FillRect(dc, &all, (HBRUSH)GetStockObject(BLACK_BRUSH));
    // The old picture is stretched to the new size, so thumbnails stay visible until Step fetches
    // new ones.
    if (keepPicture && offscreen_) {
        HGDIOBJ prevOld = SelectObject(old, offscreen_);
        SetStretchBltMode(dc, HALFTONE);
        StretchBlt(dc, 0, 0, size.cx, size.cy, old, 0, 0, offSize_.cx, offSize_.cy, SRCCOPY);
        SelectObject(old, prevOld);
    }
    // A bitmap can be selected into only one DC at a time, so it has to be released before
    // PaintCell or Paint selects it.
    SelectObject(dc, prev);
    DeleteDC(dc);
    DeleteDC(old);
    ReleaseDC(host_, screen);
    if (offscreen_) DeleteObject(offscreen_);
    offscreen_ = fresh;
    offSize_ = size;
}

void CMultiScreenWnd::Step()
{
    // PumpPending can dispatch another timer tick and so call Step again; stepping_ stops that
    // recursion. State and list are checked after pumping, because a message may have started a
    // preview or closed the grid, and Close empties cells_, which would make the modulo below
    // divide by zero.
    if (stepping_) return;
    stepping_ = true;
    bool go = PumpPending() && state_ == State::Cycling && !list_.empty();
    stepping_ = false;
    if (!go) return;
    size_t index = next_ % list_.size();
    const ChannelRecord *r = list_[index];
    Tuner_Channel_Info info{};
    EncCall(TUNER_SELECT_Channel, client_, r->channel, band_ == 1 ? 34 : 33, &info,
            (const char *)nullptr);
    const BITMAPINFOHEADER *frame = nullptr;
    // Without a frame, the cell keeps its earlier picture and the cycle moves on.
    if (EncCall(TUNER_GET_Overlay_Frame, client_, (int)(intptr_t)&frame) == 0 && frame) {
        // A list longer than the grid wraps around: with 16 cells, index 17 replaces the picture
        // in cell 1.
        Cell &cell = cells_[index % cells_.size()];
        HDC screen = GetDC(host_);
        // The pixel data is taken to start right after the header.
        HBITMAP thumb = CreateDIBitmap(screen, frame, CBM_INIT, frame + 1,
                                       (const BITMAPINFO *)frame, DIB_RGB_COLORS);
        ReleaseDC(host_, screen);
        if (thumb) {
            if (cell.thumb) DeleteObject(cell.thumb);
            cell.thumb = thumb;
            cell.used = true;
            // The copy ties the cell to the channel its picture shows, so a click selects that one
            // even after next_ has moved on.
            cell.record = *r;
            PaintCell(index % cells_.size());
        }
    }
    next_ = index + 1;
    if (next_ >= list_.size()) {
        // At the end of the list, cells still showing the previous round are blanked. With 20
        // channels and 16 cells, 20 % 16 = 4, so cells 4 to 15 are cleared and keep only their
        // rectangles; an exact multiple leaves nothing to clear.
        if (next_ % cells_.size() != 0)
            for (size_t i = next_ % cells_.size(); i < cells_.size(); ++i) {
                Cell &c = cells_[i];
                if (c.thumb) DeleteObject(c.thumb);
                c = Cell{c.rect};
                PaintCell(i);
            }
        next_ = 0;
    }
}

// Draws into the off-screen bitmap only; invalidating the cell lets the next WM_PAINT copy it to
// the window.
void CMultiScreenWnd::PaintCell(size_t i)
{
    Cell &cell = cells_[i];
    HDC screen = GetDC(host_);
    HDC dc = CreateCompatibleDC(screen);
    HGDIOBJ prev = SelectObject(dc, offscreen_);
    if (cell.thumb) {
        BITMAP bm;
        GetObject(cell.thumb, sizeof bm, &bm);
        HDC src = CreateCompatibleDC(screen);
        HGDIOBJ prevSrc = SelectObject(src, cell.thumb);
        SetStretchBltMode(dc, HALFTONE);
        StretchBlt(dc, cell.rect.left, cell.rect.top, cell.rect.right - cell.rect.left,
                   cell.rect.bottom - cell.rect.top, src, 0, 0, bm.bmWidth, bm.bmHeight, SRCCOPY);
        SelectObject(src, prevSrc);
        DeleteDC(src);
    } else {
        FillRect(dc, &cell.rect, (HBRUSH)GetStockObject(BLACK_BRUSH));
    }
    SelectObject(dc, prev);
    DeleteDC(dc);
    ReleaseDC(host_, screen);
    InvalidateRect(host_, &cell.rect, FALSE);
}

void CMultiScreenWnd::Paint(HDC dc)
{
    HDC mem = CreateCompatibleDC(dc);
    HGDIOBJ prev = SelectObject(mem, offscreen_);
    BitBlt(dc, 0, 0, offSize_.cx, offSize_.cy, mem, 0, 0, SRCCOPY);
    SelectObject(mem, prev);
    DeleteDC(mem);
    // The captions are drawn on the window at each paint and not into offscreen_, so stretching
    // that bitmap on a resize does not distort them.
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 255, 0));
    HGDIOBJ font = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    for (const Cell &c : cells_) {
        if (!c.used) continue;
        // strnlen bounds the read to the array, as a label that fills it may have no NUL.
        std::string text(c.record.label, strnlen(c.record.label, sizeof c.record.label));
        size_t nameLength = strnlen(c.record.name, sizeof c.record.name);
        text += " - ";
        // A name of 128 characters or more is left out, so the caption ends after the dash.
        if (nameLength < 128) text.append(c.record.name, nameLength);
        RECT r = c.rect;
        r.left += 4, r.top += 2;
        DrawTextA(dc, text.c_str(), (int)text.size(), &r, DT_SINGLELINE | DT_NOPREFIX | DT_LEFT);
    }
    SelectObject(dc, font);
}

// Gives -1 for a point in the margins or in the gaps between cells.
int CMultiScreenWnd::CellAt(POINT p) const
{
    for (size_t i = 0; i < cells_.size(); ++i)
        if (PtInRect(&cells_[i].rect, p)) return (int)i;
    return -1;
}

void CMultiScreenWnd::SetMute(int value)
{
    if (!mutedByGrid_) return;
    Audio_Parameter a{};
    // The whole block is read first, so the other audio fields are written back as they were.
    if (EncCall(ENC_Get_Audio_Parameter, client_, &a) != 0) return;
    a.inputSelect = value;  // the third word: the mute field
    EncCall(ENC_Set_Audio_Parameter, client_, &a);
}

void CMultiScreenWnd::Preview(int i)
{
    Cell &cell = cells_[i];
    // The timer stops first, so that no tick tunes away from the previewed channel.
    KillTimer(host_, kCycleTimer);
    state_ = State::Previewing;
    previewCell_ = i;
    picked_ = cell.record;
    // The cell's channel as the band holds it now, found by its number (numbers need not follow
    // the positions in the band).
    ChannelRecord r = cell.record;
    if (CChannelTable *table = TableOfBand(band_)) table->FindRecord(cell.record.channel, &r);
    Tuner_Channel_Info info{};
    EncCall(TUNER_SELECT_Channel, client_, r.channel, TunerBand(band_), &info,
            (const char *)nullptr);
    // Hidden while it moves, so the video does not show at its former place after the channel
    // change.
    EncCall(ENC_Show_Overlay_Window, client_, 0);
    PlaceOverlay(cell.rect);
    EncCall(ENC_Show_Overlay_Window, client_, 1);
    SetMute(0);
    // With the capture set, the host receives clicks even where another window of its thread lies
    // under the mouse, so the next click can end the preview.
    SetCapture(host_);
}

void CMultiScreenWnd::Resume(POINT click, bool isClick)
{
    if (GetCapture() == host_) ReleaseCapture();
    SetMute(1);
    int cell = isClick ? CellAt(click) : -1;
    // A second click in the previewed cell is the pick: clearing tuneBack_ makes Run report
    // picked_. Another cell, a gap or a key continues the cycle.
    if ((cell >= 0 && cell == previewCell_) || list_.empty()) {
        tuneBack_ = false;
        Close();
        return;
    }
    // Cycling again from the previewed channel.
    state_ = State::Cycling;
    // Restarts at the previewed channel, so its cell is the first to be refreshed. If the list
    // holds the channel twice, the later entry wins; if it is not there, next_ stays as it was.
    for (size_t i = 0; i < list_.size(); ++i)
        if (list_[i]->channel == picked_.channel) next_ = i;
    previewCell_ = -1;
    EncCall(ENC_Resize_Overlay_Window, client_, 0, 0);
    SetTimer(host_, kCycleTimer, kCycleMs, nullptr);
}

// The live video window onto r of the host: the window itself, then the encoder's picture
// (its size, and its place in screen coordinates).
void CMultiScreenWnd::PlaceOverlay(const RECT &r)
{
    int w = (int)(r.right - r.left), h = (int)(r.bottom - r.top);
    SetWindowPos(overlay_, nullptr, r.left, r.top, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
    EncCall(ENC_Resize_Overlay_Window, client_, w, h);
    POINT p{r.left, r.top};
    ClientToScreen(host_, &p);
    EncCall(ENC_Move_Overlay_Window, client_, (int)p.x, (int)p.y);
}

void CMultiScreenWnd::Close()
{
    // Close can be reached several times, by key, message, WM_QUIT or the host's destruction; only
    // the first call does the work.
    if (state_ == State::Closed) return;
    KillTimer(host_, kCycleTimer);
    if (GetCapture() == host_) ReleaseCapture();
    for (Cell &c : cells_)
        if (c.thumb) DeleteObject(c.thumb);
    cells_.clear();
    // Set before the queue is drained, so messages dispatched below go to the host's old procedure
    // and a nested Close returns at once.
    state_ = State::Closed;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            PostQuitMessage((int)msg.wParam);
            break;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    // Puts the overlay back into the area inside the measured margins, at the host's present size.
    // The event is set last, when the video is in place again.
    RECT a = InnerArea();
    EncCall(ENC_Show_Overlay_Window, client_, 0);
    PlaceOverlay(a);
    EncCall(ENC_Show_Overlay_Window, client_, 1);
    SetEvent(closing_);
}

LRESULT CALLBACK CMultiScreenWnd::HostProc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    // A window procedure gets no object pointer, so the object comes from g_current; if it is gone
    // or belongs to another host, default handling applies.
    CMultiScreenWnd *self = g_current;
    if (!self || self->host_ != w) return DefWindowProcA(w, m, wp, lp);
    return self->OnHostMessage(m, wp, lp);
}

LRESULT CMultiScreenWnd::OnHostMessage(UINT m, WPARAM wp, LPARAM lp)
{
    if (m == closeMessage_) {
        Close();
        return 0;
    }
    if (state_ != State::Closed) {
        switch (m) {
        // Paint covers the client area from the off-screen bitmap, so erasing first would only
        // cause flicker.
        case WM_ERASEBKGND: return 1;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(host_, &ps);
            Paint(dc);
            EndPaint(host_, &ps);
            return 0;
        }
        case WM_TIMER:
            // Timers of the host itself go on to its old procedure.
            if (wp != kCycleTimer) break;
            if (state_ == State::Cycling) Step();
            return 0;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: {
            // The casts keep the sign: with the mouse captured, x can be -5, which LOWORD alone
            // would turn into 65531.
            POINT p{(short)LOWORD(lp), (short)HIWORD(lp)};
            if (state_ == State::Previewing) {
                Resume(p, true);
            } else {
                int cell = CellAt(p);
                if (cell >= 0 && cells_[cell].used) Preview(cell);
            }
            return 0;
        }
        case WM_MOVE:
        case WM_SIZE: {
            // The host handles the move or resize first, so the grid then measures the final
            // client area.
            LRESULT r = CallWindowProcA(oldProc_, host_, m, wp, lp);
            if (state_ == State::Previewing) {
                POINT none{-1, -1};
                // Not a click, so this cannot count as a pick. It also returns the state to
                // Cycling, which lets a WM_SIZE during a preview go on to the new layout below.
                Resume(none, false);
            }
            if (m == WM_SIZE && state_ == State::Cycling) {
                MakeOffscreen(true);
                Layout();
                MSG drop;
                // Removes a pending tick so that no channel step follows directly on the resize;
                // pending ticks of the host's other timers are dropped with it.
                while (PeekMessageA(&drop, host_, WM_TIMER, WM_TIMER, PM_REMOVE)) {}
                InvalidateRect(host_, nullptr, FALSE);
            }
            return r;
        }
        case WM_DESTROY: {
            // Close runs while the host still exists, because it positions the overlay by the
            // host's client area. The old procedure is restored here too, as the window will be
            // gone when Run tries to do so.
            Close();
            SetWindowLongPtrA(host_, GWLP_WNDPROC, (LONG_PTR)oldProc_);
            return CallWindowProcA(oldProc_, host_, m, wp, lp);
        }
        default: break;
        }
    }
    // Messages not handled above, and those arriving after the grid has closed, go to the host's
    // own procedure.
    return CallWindowProcA(oldProc_, host_, m, wp, lp);
}

}  // namespace brakel
