/*
 * Shows a running recording in a small self-painted dialog with time line, progress bar and
 * toolbar. Create builds the window and disables its owner; Start sets the length and a timer,
 * whose ticks go through Update to Redraw, and this fills an off-screen bitmap that Paint copies.
 * A confirmed stop sets a flag, which PollCancel reports while it also pumps the window's
 * messages. Details and notices appear in a popup that deletes itself. Destroy stores the place,
 * enables the owner and unhooks the bar before the window goes.
 */
#include "RecordingInfoWnd.h"
#include <commctrl.h>
#include <cstdio>
#include <cstring>
#include <vector>
#include "ManagerSettings.h"
#include "ManagerStrings.h"
#include "TextHelpers.h"

namespace {

const char kPopupClass[] = "GrenloRecordingInfoPopup";
const UINT_PTR kTimer = 1, kPopupTimer = 2;
const int kWidth = 240, kHeight = 72;

const int kLineWidth = 168, kLineHeight = 14;

// Toolbar resource 136: version, button width and height, count, then the commands (0 a gap).
struct ToolbarData {
    // items is declared with one entry but stands for count of them, read directly from the
    // resource's memory.
    WORD version, width, height, count;
    WORD items[1];
};
const WORD kToolbarType = 241;

// The buffer starts as a copy of the path, which gives it room for the result; taking it through
// c_str cuts off what remains behind the terminator. A path without a backslash, such as "a.mpg",
// comes back as it is.
std::string NameAndExtension(const char *path)
{
    std::string name(path);
    SplitAtLastBackslash(path, &name[0], nullptr);
    return FindChar(path, '\\') ? std::string(name.c_str()) : std::string(path);
}

// The sizes are tenths of a point: at 96 dpi 100 gives 13 pixels and 66 gives 9. The minus sign
// asks for character height rather than cell height. The caller owns the font.
HFONT PopupFont(bool details)
{
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    LOGFONTA f = {};
    f.lfHeight = -MulDiv(details ? 100 : 66, dpi, 720);
    f.lfCharSet = DEFAULT_CHARSET;
    lstrcpynA(f.lfFaceName, ManagerString(IDS_INFO_FONT), LF_FACESIZE);
    return CreateFontIndirectA(&f);
}


}  // namespace

CRecordingInfoPopup::~CRecordingInfoPopup()
{
    if (font_) DeleteObject(font_);
}

// The popup object belongs to its window and is deleted in WM_NCDESTROY. Callers hold only the
// handle and must test it with IsWindow, as the popup closes by itself.
HWND CRecordingInfoPopup::Open(HWND owner, const RECT &r, const std::string &text, bool details,
                               int redLine)
{
    HINSTANCE module = GetModuleHandleA(nullptr);
    WNDCLASSA pc = {};
    pc.lpfnWndProc = WindowProc;
    pc.hInstance = module;
    pc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    pc.lpszClassName = kPopupClass;
    ::RegisterClassA(&pc);
    auto *popup = new CRecordingInfoPopup;
    popup->text_ = text;
    popup->font_ = PopupFont(details);
    popup->redLine_ = redLine;
    HWND w = CreateWindowExA(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kPopupClass, "",
                             WS_POPUP | WS_BORDER, r.left, r.top, r.right - r.left,
                             r.bottom - r.top, owner, nullptr, module, popup);
    // Without a window no WM_NCDESTROY will delete the object, so it is done here.
    if (!w) {
        delete popup;
        return nullptr;
    }
    // The popup takes no focus, and UpdateWindow paints it at once instead of waiting for the next
    // paint message.
    ShowWindow(w, SW_SHOWNOACTIVATE);
    UpdateWindow(w);
    return w;
}

// Black, the lines in cyan 10 pixels from the left, 10 pixels down for the first and 20 further
// for each next; the extension line in red.
void CRecordingInfoPopup::Paint(HWND w)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(w, &ps);
    RECT r;
    GetClientRect(w, &r);
    FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    HGDIOBJ old = font_ ? SelectObject(dc, font_) : nullptr;
    SetBkMode(dc, TRANSPARENT);
    int y = 10, index = 0;
    size_t at = 0;
    // The comparison includes the end, so an empty text still counts as one line. For "a\nb" the
    // start goes 0, 2, 4 and the loop ends, 4 being past the size of 3.
    while (at <= text_.size()) {
        size_t end = text_.find('\n', at);
        if (end == std::string::npos) end = text_.size();
        std::string line = text_.substr(at, end - at);
        // A redLine_ of -1 matches no line, as the index starts at 0.
        SetTextColor(dc, index++ == redLine_ ? RGB(255, 0, 0) : RGB(0, 255, 255));
        TextOutA(dc, 10, y, line.c_str(), static_cast<int>(line.size()));
        y += 20;
        at = end + 1;
    }
    if (old) SelectObject(dc, old);
    EndPaint(w, &ps);
}

LRESULT CALLBACK CRecordingInfoPopup::WindowProc(HWND w, UINT message, WPARAM wParam,
                                                 LPARAM lParam)
{
    // Null until WM_CREATE has stored the object, so earlier messages get the default treatment.
    auto *self = reinterpret_cast<CRecordingInfoPopup *>(GetWindowLongPtrA(w, GWLP_USERDATA));
    switch (message) {
    case WM_CREATE: {
        auto *cs = reinterpret_cast<CREATESTRUCTA *>(lParam);
        SetWindowLongPtrA(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
        // Three seconds of display; a click or the loss of activation ends it sooner.
        SetTimer(w, kPopupTimer, 3000, nullptr);
        return 0;
    }
    case WM_TIMER:
    case WM_LBUTTONDOWN: DestroyWindow(w); return 0;
    case WM_ACTIVATE:
        if (LOWORD(wParam) == WA_INACTIVE) DestroyWindow(w);
        return 0;
    case WM_PAINT:
        if (self) {
            self->Paint(w);
            return 0;
        }
        break;
    case WM_NCDESTROY:
        // The last message of the window, so nothing can use the object afterwards.
        delete self;
        SetWindowLongPtrA(w, GWLP_USERDATA, 0);
        break;
    default: break;
    }
    return DefWindowProcA(w, message, wParam, lParam);
}

// Nine characters, one for each cell that DrawTimeLine copies: 3725 seconds elapsed give
// "E01:02:05". Hours wrap at 100 to keep the width, and a negative time shows as zero.
std::string TimeLineCells(bool elapsedMode, long seconds)
{
    if (seconds < 0) seconds = 0;
    char text[32];
    snprintf(text, sizeof text, "%c%02ld:%02ld:%02ld", elapsedMode ? 'E' : 'R',
             (seconds / 3600) % 100, (seconds / 60) % 60, seconds % 60);
    return text;
}

// At most three characters, to fit the three small cells: type 3 with channel 13 gives "M13", type
// 2 with channel 4 gives "04M". Other cases give an empty text and nothing is drawn.
std::string ChannelCells(int inputSourceType, int channel)
{
    char text[16] = {0};
    if (inputSourceType == 3 && channel > 12)
        snprintf(text, sizeof text, "M%02d", channel % 100);
    else if (inputSourceType == 2)
        snprintf(text, sizeof text, "%02dM", channel % 100);
    return text;
}

CRecordingInfoWnd::CRecordingInfoWnd()
{
    // Zeroed, so OutputName finds no name until a summary has been read.
    memset(&summary_, 0, sizeof summary_);
    // The question is a member so that it can be replaced; this default blocks in a message box
    // over the window.
    ask = [this](const std::string &q) {
        return MessageBoxA(hwnd, q.c_str(), ManagerString(IDS_PROGRAM_NAME),
                           MB_YESNO | MB_ICONQUESTION) == IDYES;
    };
}

CRecordingInfoWnd::~CRecordingInfoWnd()
{
    // The window goes first, because its painting uses the bitmaps and the brush deleted below.
    Destroy();
    for (HGDIOBJ o : {static_cast<HGDIOBJ>(stateStart_), static_cast<HGDIOBJ>(stateRec_),
                      static_cast<HGDIOBJ>(smallDigits_), static_cast<HGDIOBJ>(digits_),
                      static_cast<HGDIOBJ>(pattern_), static_cast<HGDIOBJ>(line_)})
        if (o) DeleteObject(o);
}

// The flat toolbar of resource 136, its buttons' tips the strings of their commands.
void CRecordingInfoWnd::CreateToolbar(HINSTANCE module)
{
    HRSRC r = FindResourceA(module, MAKEINTRESOURCEA(136), MAKEINTRESOURCEA(kToolbarType));
    const auto *data = r ? static_cast<const ToolbarData *>(LockResource(LoadResource(module, r)))
                         : nullptr;
    // Without usable data toolbar_ stays null, and the rest of the window works without it.
    if (!data || data->version != 1 || data->count == 0) return;
    std::vector<TBBUTTON> buttons;
    int image = 0;
    for (WORD i = 0; i < data->count; ++i) {
        TBBUTTON b = {};
        b.idCommand = data->items[i];
        if (b.idCommand == 0) {
            b.fsStyle = TBSTYLE_SEP;
        } else {
            // Only real buttons take an image: a command, a gap and a command use images 0 and 1.
            b.iBitmap = image++;
            b.fsState = TBSTATE_ENABLED;
            b.fsStyle = TBSTYLE_BUTTON;
        }
        buttons.push_back(b);
    }
    toolbar_ = CreateToolbarEx(hwnd,
                               WS_CHILD | WS_VISIBLE | TBSTYLE_FLAT | TBSTYLE_TOOLTIPS |
                                   CCS_NORESIZE | CCS_NODIVIDER | CCS_NOPARENTALIGN,
                               136, image, module, 136, buttons.data(),
                               static_cast<int>(buttons.size()), data->width, data->height,
                               data->width, data->height, sizeof(TBBUTTON));
    // The style bits stop the bar from placing itself, so it is sized here: 4 buttons of width 16
    // give 24 * 4 + 8 = 104 pixels.
    if (toolbar_)
        SetWindowPos(toolbar_, nullptr, 6, 38, (data->width + 8) * image + 8, data->height + 9,
                     SWP_NOZORDER | SWP_NOACTIVATE);
}

// job points to the place of the job's handle, not to the handle, so the job may come later; it is
// read anew at each use and may be null. The owner stays disabled until Destroy, which makes the
// modeless dialog act as a modal one.
bool CRecordingInfoWnd::Create(HWND owner, void *const *job, bool topmost)
{
    job_ = job;
    owner_ = owner;
    HINSTANCE module = GetModuleHandleA(nullptr);
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_PROGRESS_CLASS | ICC_BAR_CLASSES};
    InitCommonControlsEx(&icc);

    RECT work = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    // The default place is the lower right corner: in a work area of 1920 by 1040 the window
    // starts at (1680, 968). The fitting afterwards covers a stored place that no longer suits the
    // screen.
    RECT r = {work.right - kWidth, work.bottom - kHeight, work.right, work.bottom};
    ReadWindowPlacement("Rec", &r);
    r = FitRectToWorkArea(r, work);
    if (owner) EnableWindow(owner, FALSE);
    const DLGTEMPLATE *t = ManagerDialogTemplate(IDD_RECINFO);
    HWND dlg = t ? CreateDialogIndirectParamA(module, t, owner, DialogProc,
                                              reinterpret_cast<LPARAM>(this))
                 : nullptr;
    // A failed creation must enable the owner again, as no Destroy with a window will do it.
    if (!dlg) {
        hwnd = nullptr;
        if (owner) EnableWindow(owner, TRUE);
        return false;
    }
    // hwnd was set by DialogProc in WM_INITDIALOG, during the creation call.
    SetWindowTextA(hwnd, ManagerString(IDS_PROGRAM_NAME));
    // The layout is in pixels: the window at its place, the bar below the time line.
    SetWindowPos(hwnd, topmost ? HWND_TOPMOST : nullptr, r.left, r.top, r.right - r.left,
                 r.bottom - r.top, SWP_NOACTIVATE | (topmost ? 0 : SWP_NOZORDER));
    progress_ = GetDlgItem(hwnd, IDC_RECINFO_PROGRESS);
    if (progress_) {
        RECT c;
        GetClientRect(hwnd, &c);
        SetWindowPos(progress_, nullptr, 6, 26, c.right - 12, 8, SWP_NOZORDER | SWP_NOACTIVATE);
        SendMessageA(progress_, PBM_SETRANGE32, 0, 100);
        SendMessageA(progress_, PBM_SETPOS, 0, 0);
        // Stored before the procedure is exchanged, because ProgressProc needs it to find this
        // object. The old procedure is kept for forwarding and for Destroy.
        SetWindowLongPtrA(progress_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        progressProc_ = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(
            progress_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ProgressProc)));
    }
    stateStart_ = LoadBitmapA(module, MAKEINTRESOURCEA(130));
    stateRec_ = LoadBitmapA(module, MAKEINTRESOURCEA(131));
    smallDigits_ = LoadBitmapA(module, MAKEINTRESOURCEA(133));
    digits_ = LoadBitmapA(module, MAKEINTRESOURCEA(135));
    // The brush keeps its own copy of the pattern, so the bitmap can go at once.
    if (HBITMAP tile = LoadBitmapA(module, MAKEINTRESOURCEA(134))) {
        pattern_ = CreatePatternBrush(tile);
        DeleteObject(tile);
    }
    {
        // The bitmap is made for the screen's DC: a new memory DC holds a monochrome bitmap and
        // would give a line without colour.
        HDC screen = GetDC(nullptr);
        line_ = CreateCompatibleBitmap(screen, kLineWidth, kLineHeight);
        ReleaseDC(nullptr, screen);
    }
    CreateToolbar(module);
    // Play stays off until Start knows an output name.
    if (toolbar_) SendMessageA(toolbar_, TB_ENABLEBUTTON, ID_RECINFO_PLAY, FALSE);
    // Read before the first Update, which takes the channel cells from the summary. State 1 shows
    // the start image.
    ReadSummary();
    Update(0, 1);
    ShowWindow(hwnd, SW_SHOWNOACTIVATE);
    return true;
}

// The structure's size must be filled in before the call. The old summary is replaced only on
// success, so a failed call loses nothing.
void CRecordingInfoWnd::ReadSummary()
{
    if (!job_ || !*job_) return;
    ScheduleItemSummary s;
    memset(&s, 0, sizeof s);
    s.size = sizeof s;
    if (BRAKEL_GetRecordingInfo(*job_, 0, &s)) summary_ = s;
}

// The first name present wins, in the order mpeg, video, audio. The pointer leads into summary_,
// so the next ReadSummary can change its text.
const char *CRecordingInfoWnd::OutputName() const
{
    if (summary_.mpeg[0]) return summary_.mpeg;
    if (summary_.video[0]) return summary_.video;
    if (summary_.audio[0]) return summary_.audio;
    return nullptr;
}

void CRecordingInfoWnd::Start(long durationSeconds)
{
    // A second start is ignored, so the start tick of a running recording stays. A duration of 0
    // leaves the way open for a later call.
    if (duration_ != 0) return;
    duration_ = durationSeconds;
    startTick_ = GetTickCount();
    ReadSummary();
    if (hwnd) {
        if (toolbar_)
            SendMessageA(toolbar_, TB_ENABLEBUTTON, ID_RECINFO_PLAY, OutputName() != nullptr);
        // Ten ticks a second for a display in seconds: a new second shows within about a tenth,
        // and Update drops the ticks between.
        SetTimer(hwnd, kTimer, 100, nullptr);
    }
    channelCells_ = ChannelCells(summary_.inputSourceType, summary_.channel);
}

void CRecordingInfoWnd::Update(long elapsed, int state)
{
    // Stored before the early return, so a new state within the same second isn't lost but appears
    // with the next redraw.
    state_ = state;
    shownElapsed_ = elapsed;
    // An empty time line means that nothing has been drawn yet, so the first call draws whatever
    // the second is.
    if (elapsed == lastElapsed_ && !timeLine_.empty()) return;
    lastElapsed_ = elapsed;
    channelCells_ = ChannelCells(summary_.inputSourceType, summary_.channel);
    Redraw();
}

int CRecordingInfoWnd::Progress() const
{
    // The bar's own position is the value; the calculation stands in when there is no bar. 90 of
    // 600 seconds give 15, and the result stays within 0 to 100.
    if (progress_) return static_cast<int>(SendMessageA(progress_, PBM_GETPOS, 0, 0));
    long total = TotalSeconds();
    if (total <= 0) return 0;
    long p = shownElapsed_ * 100 / total;
    return p > 100 ? 100 : static_cast<int>(p < 0 ? 0 : p);
}

void CRecordingInfoWnd::Redraw()
{
    if (progress_) {
        long total = TotalSeconds();
        // A total of 0, as before a start, must not be divided by.
        long p = total > 0 ? shownElapsed_ * 100 / total : 0;
        SendMessageA(progress_, PBM_SETPOS, p > 100 ? 100 : p < 0 ? 0 : p, 0);
    }
    // The text has to be ready before DrawTimeLine turns it into pixels, and the window is
    // invalidated last, without erasing, so that it doesn't flicker.
    timeLine_ =
        TimeLineCells(elapsedMode_, elapsedMode_ ? shownElapsed_ : Remaining(shownElapsed_));
    DrawTimeLine();
    if (hwnd) InvalidateRect(hwnd, nullptr, FALSE);
}

void CRecordingInfoWnd::ToggleMode()
{
    elapsedMode_ = !elapsedMode_;
    // Update would skip a second that is already shown, so the change of mode redraws directly.
    Redraw();
}

void CRecordingInfoWnd::OnTimer()
{
    long total = TotalSeconds();
    if (total == 0) return;
    // The unsigned subtraction stays right when the tick counter wraps after about 49.7 days.
    long elapsed = static_cast<long>((GetTickCount() - startTick_) / 1000);
    // The remaining time stops at the end of the recording, while the elapsed time counts on.
    if (elapsedMode_ || elapsed <= total) Update(elapsed, 0);
}

// Meant to be called repeatedly by the code that waits for the recording, as it handles the
// waiting messages of the window and its children. hwnd is tested again on each pass, because a
// handler may destroy the window.
bool CRecordingInfoWnd::PollCancel()
{
    MSG m;
    while (hwnd && PeekMessageA(&m, hwnd, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
    // Reading and clearing in one step reports each stop request once.
    return InterlockedExchange(&cancel_, 0) != 0;
}

void CRecordingInfoWnd::Finish()
{
    // The counting ends but the window stays until Destroy.
    if (hwnd) KillTimer(hwnd, kTimer);
    finished_ = true;
    if (hwnd) InvalidateRect(hwnd, nullptr, FALSE);
}

void CRecordingInfoWnd::ShowText(const char *text)
{
    // A null text opens an empty popup, which covers the window itself.
    OpenPopup(text ? text : "", false);
}

// May be called again, as the destructor does: without a window only the popup is looked at.
void CRecordingInfoWnd::Destroy()
{
    if (popup_ && IsWindow(popup_)) DestroyWindow(popup_);
    popup_ = nullptr;
    if (!hwnd) return;
    RECT r;
    if (GetWindowRect(hwnd, &r)) WriteWindowPlacement("Rec", r);
    KillTimer(hwnd, kTimer);
    // The owner is enabled while this window still exists; otherwise the system would give the
    // activation to another program's window.
    if (owner_ && IsWindow(owner_)) EnableWindow(owner_, TRUE);
    if (imeContext_) ImmAssociateContext(hwnd, imeContext_);
    if (toolbar_ && toolbarImeContext_) ImmAssociateContext(toolbar_, toolbarImeContext_);
    imeContext_ = toolbarImeContext_ = nullptr;
    HWND w = hwnd;
    // With this link cut, DialogProc leaves the messages of the destruction to the default.
    SetWindowLongPtrA(w, DWLP_USER, 0);
    // The bar gets its own procedure back before the handles are cleared, so ProgressProc is not
    // called for a bar that is being destroyed.
    if (progress_ && progressProc_)
        SetWindowLongPtrA(progress_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(progressProc_));
    hwnd = nullptr;
    toolbar_ = progress_ = nullptr;  // children, destroyed with the window
    DestroyWindow(w);
}

std::string CRecordingInfoWnd::DetailsText() const
{
    char line[600];
    std::string text;
    auto add = [&](const char *s) {
        if (!text.empty()) text += '\n';
        text += s;
    };
    if (summary_.channel != 0) {
        // The summary's texts are read up to their field sizes, so one that fills its field
        // without a terminator is still cut in time; the string adds the terminator for the
        // format.
        snprintf(line, sizeof line, ManagerString(IDS_INFO_STATION),
                 std::string(summary_.channelName, strnlen(summary_.channelName, 128)).c_str());
        add(line);
        snprintf(line, sizeof line, ManagerString(IDS_INFO_CHANNEL),
                 std::string(summary_.chDisp, strnlen(summary_.chDisp, 8)).c_str());
        add(line);
    } else {
        static const char *const kInputs[] = {"Composite", "S-VIDEO", "Tuner", "Tuner"};
        int t = summary_.inputSourceType;
        // A type outside 0 to 3 gives an empty name instead of a read past the table.
        snprintf(line, sizeof line, ManagerString(IDS_INFO_INPUT), t >= 0 && t <= 3 ? kInputs[t] : "");
        add(line);
    }
    snprintf(line, sizeof line, ManagerString(IDS_INFO_START), summary_.startHour,
             summary_.startMinute);
    add(line);
    // duration_ counts seconds, the summary minutes. 5400 seconds are 90 minutes, shown as 1 and
    // 30; before Start the summary's value is used.
    unsigned minutes = duration_ ? static_cast<unsigned>(duration_ / 60)
                                 : static_cast<unsigned>(summary_.duration);
    snprintf(line, sizeof line, ManagerString(IDS_INFO_DURATION), minutes / 60, minutes % 60);
    add(line);
    // OpenPopup counts on this place to colour the line red: index 4 after station, channel, start
    // and duration, or 3 when one input line replaces the first two. A line added above must
    // change its numbers.
    if (extraMinutes_) {
        snprintf(line, sizeof line, ManagerString(IDS_INFO_EXTENSION), extraMinutes_ / 60,
                 extraMinutes_ % 60);
        add(line);
    }
    for (const char *name : {summary_.mpeg, summary_.video, summary_.audio}) {
        std::string n(name, strnlen(name, 260));
        if (n.empty()) continue;
        snprintf(line, sizeof line, ManagerString(IDS_INFO_FILE), NameAndExtension(n.c_str()).c_str(), "");
        add(line);
    }
    std::string album(summary_.album, strnlen(summary_.album, 260));
    if (!album.empty()) {
        snprintf(line, sizeof line, ManagerString(IDS_INFO_ALBUM), NameAndExtension(album.c_str()).c_str(), "");
        add(line);
    } else {
        add(ManagerString(IDS_INFO_NO_ALBUM));
    }
    return text;
}

void CRecordingInfoWnd::OpenPopup(const std::string &text, bool details)
{
    if (!hwnd) return;
    // The old popup may have closed itself, so its handle is tested first; only one is open at a
    // time.
    if (popup_ && IsWindow(popup_)) DestroyWindow(popup_);
    RECT r;
    GetWindowRect(hwnd, &r);
    if (details) {
        // The details stand directly above the window, at its width and 170 pixels high.
        r.bottom = r.top;
        r.top -= 170;
    }
    // The extension line comes after the station (or input), start and duration lines.
    int redLine = details && extraMinutes_ ? (summary_.channel != 0 ? 4 : 3) : -1;
    popup_ = CRecordingInfoPopup::Open(hwnd, r, text, details, redLine);
}

void CRecordingInfoWnd::OnCommand(UINT id)
{
    switch (id) {
    case ID_RECINFO_DETAILS: OpenPopup(DetailsText(), true); break;
    case ID_RECINFO_EXTEND: {
        long minutes = duration_ / 60;
        // The question's %1 is the extra minutes in all, %2 the recording's new length.
        std::string q = ManagerString(IDS_ASK_EXTEND);
        auto put = [&q](const char *mark, long value) {
            size_t at = q.find(mark);
            // Only the first mark is replaced, and a text without it stays as it is.
            if (at != std::string::npos) q.replace(at, 2, std::to_string(value));
        };
        // For a recording of 3600 seconds with 5 extra minutes already, the question names 10 and
        // 60 + 5 + 5 = 70.
        put("%1", extraMinutes_ + 5);
        put("%2", minutes + extraMinutes_ + 5);
        // A refusal leaves the job and the count unchanged. The count also grows without a job,
        // and the details open with the new total.
        if (!ask(q)) break;
        if (job_ && *job_) BRAKEL_AddRecordingTime(*job_, 5);
        extraMinutes_ += 5;
        Redraw();
        OpenPopup(DetailsText(), true);
        break;
    }
    case ID_RECINFO_CANCEL:
        if (ask(ManagerString(IDS_ASK_STOP))) {
            // Set before the callback, so that code called from it already finds the request
            // through PollCancel.
            InterlockedExchange(&cancel_, 1);
            if (onCancel) onCancel();
        }
        break;
    case ID_RECINFO_PLAY: {
        const char *name = OutputName();
        if (onPlay) onPlay(name);
        break;
    }
    default: break;
    }
}

// The input method stays off the active window and its toolbar; it comes back when it is left.
void CRecordingInfoWnd::OnActivate(bool active)
{
    HWND ime = ImmGetDefaultIMEWnd(hwnd);
    if (active) {
        HIMC own = ImmAssociateContext(hwnd, nullptr);
        // A second activation gets null back, as the context is already detached; keeping only
        // real handles saves the first one for the return.
        if (own) imeContext_ = own;
        if (toolbar_) {
            HIMC bar = ImmAssociateContext(toolbar_, nullptr);
            if (bar) toolbarImeContext_ = bar;
        }
        if (ime) SendMessageA(ime, WM_IME_CONTROL, IMC_CLOSESTATUSWINDOW, 0);
    } else {
        if (imeContext_) ImmAssociateContext(hwnd, imeContext_);
        if (toolbar_ && toolbarImeContext_) ImmAssociateContext(toolbar_, toolbarImeContext_);
        if (ime) SendMessageA(ime, WM_IME_CONTROL, IMC_OPENSTATUSWINDOW, 0);
    }
}

// The time line into its off-screen bitmap: the mode mark, hh:mm:ss in 10-pixel cells from x =
// 10, the state image at x = 100, and the channel number in small digits at its right end.
void CRecordingInfoWnd::DrawTimeLine()
{
    // Without the digits or the target bitmap there is no time line, and Paint still draws the
    // rest.
    if (!line_ || !digits_) return;
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen), src = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    HGDIOBJ oldLine = SelectObject(dc, line_);
    RECT all = {0, 0, kLineWidth, kLineHeight};
    FillRect(dc, &all, pattern_ ? pattern_ : static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    HGDIOBJ oldSrc = SelectObject(src, digits_);
    // timeLine_: the mark ('E' or 'R') and "hh:mm:ss".
    for (size_t i = 0; i < timeLine_.size() && i < 9; ++i) {
        const char c = timeLine_[i];
        // The digit strip has ten digits of 10 pixels, then the colon at 100, R at 110 and E at
        // 120; '7' is copied from 70.
        const int from = c == 'E' ? 120 : c == 'R' ? 110 : c == ':' ? 100 : 10 * (c - '0');
        BitBlt(dc, static_cast<int>(10 * i), 0, 10, 14, src, from, 0, SRCCOPY);
    }
    // A finished recording shows the second image whatever the last state was.
    HBITMAP state = finished_ ? stateRec_ : state_ == 1 ? stateStart_ : stateRec_;
    if (state) {
        SelectObject(src, state);
        BitBlt(dc, 100, 0, 30, 14, src, 0, 0, SRCCOPY);
    }
    if (smallDigits_ && !channelCells_.empty()) {
        SelectObject(src, smallDigits_);
        // The cells start at 130, 137 and 144, right behind the state image, which ends at 130.
        const int x[] = {kLineWidth - 38, kLineWidth - 31, kLineWidth - 24};
        for (size_t i = 0; i < channelCells_.size() && i < 3; ++i) {
            const char c = channelCells_[i];
            // The mark is 7 pixels wide before the digits (CATV), 14 after them (TV).
            const int width = c == 'M' ? (i == 0 ? 7 : 14) : 7;
            // In the small strip the ten digits take 7 pixels each, so the mark starts at 70. The
            // 10-pixel height at y = 4 ends level with the 14-pixel line.
            BitBlt(dc, x[i], 4, width, 10, src, c == 'M' ? 70 : 7 * (c - '0'), 0, SRCCOPY);
        }
    }
    // The original bitmaps go back before the DCs are deleted. A bitmap can be selected in only
    // one DC at a time, and Paint selects line_ into its own.
    SelectObject(src, oldSrc);
    SelectObject(dc, oldLine);
    DeleteDC(src);
    DeleteDC(dc);
}

void CRecordingInfoWnd::Paint(HDC dc)
{
    RECT c;
    GetClientRect(hwnd, &c);
    FillRect(dc, &c, pattern_ ? pattern_ : static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    // Frame: white outside, then two inset rings, light on the top and left, dark below and right.
    HBRUSH white = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    FrameRect(dc, &c, white);
    for (int ring = 1; ring <= 2; ++ring) {
        RECT r = {c.left + ring, c.top + ring, c.right - ring, c.bottom - ring};
        HPEN light = CreatePen(PS_SOLID, 1, RGB(200, 200, 200));
        HPEN dark = CreatePen(PS_SOLID, 1, RGB(70, 70, 70));
        HGDIOBJ old = SelectObject(dc, light);
        // The four lines form one path from the bottom left corner. The pen changes at the top
        // right, where the dark part goes on from the current position.
        MoveToEx(dc, r.left, r.bottom - 1, nullptr);
        LineTo(dc, r.left, r.top);
        LineTo(dc, r.right - 1, r.top);
        SelectObject(dc, dark);
        LineTo(dc, r.right - 1, r.bottom - 1);
        LineTo(dc, r.left, r.bottom - 1);
        SelectObject(dc, old);
        DeleteObject(light);
        DeleteObject(dark);
    }
    if (line_) {
        HDC mem = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(mem, line_);
        BitBlt(dc, 6, 6, kLineWidth, kLineHeight, mem, 0, 0, SRCCOPY);
        SelectObject(mem, old);
        DeleteDC(mem);
    }
}

// The bar paints itself: a white frame, the done part green, the rest the window's pattern.
void CRecordingInfoWnd::PaintProgress(HWND bar, HDC dc)
{
    RECT c;
    GetClientRect(bar, &c);
    POINT at = {0, 0};
    MapWindowPoints(bar, hwnd, &at, 1);
    // The pattern must line up with the window around the bar: for a bar at (6, 26) the brush
    // origin moves to (-6, -26), the window's corner as seen from the bar.
    SetBrushOrgEx(dc, -at.x, -at.y, nullptr);
    FrameRect(dc, &c, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    RECT inner = c;
    InflateRect(&inner, -1, -1);
    RECT done = inner, rest = inner;
    // One edge divides both parts, so they neither overlap nor leave a gap: with an inner width of
    // 200 and 25 percent done, the first 50 pixels are green.
    done.right = rest.left = inner.left + (inner.right - inner.left) * Progress() / 100;
    HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
    FillRect(dc, &done, green);
    DeleteObject(green);
    FillRect(dc, &rest, pattern_ ? pattern_ : static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
}

// Takes over only the painting. The other messages go to the control's own procedure, which keeps
// the position that Progress reads back.
LRESULT CALLBACK CRecordingInfoWnd::ProgressProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto *self = reinterpret_cast<CRecordingInfoWnd *>(GetWindowLongPtrA(w, GWLP_USERDATA));
    if (!self) return DefWindowProcA(w, message, wParam, lParam);
    switch (message) {
    // Claims the erasing as done, since PaintProgress covers the whole bar; erasing first would
    // flicker.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(w, &ps);
        self->PaintProgress(w, dc);
        EndPaint(w, &ps);
        return 0;
    }
    case WM_PRINTCLIENT: self->PaintProgress(w, reinterpret_cast<HDC>(wParam)); return 0;
    default: break;
    }
    return CallWindowProcA(self->progressProc_, w, message, wParam, lParam);
}

INT_PTR CALLBACK CRecordingInfoWnd::DialogProc(HWND dlg, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        auto *self = reinterpret_cast<CRecordingInfoWnd *>(lParam);
        // Messages before this one find no object and get the dialog's default.
        SetWindowLongPtrA(dlg, DWLP_USER, lParam);
        self->hwnd = dlg;
        return FALSE;  // no focus to a control
    }
    auto *self = reinterpret_cast<CRecordingInfoWnd *>(GetWindowLongPtrA(dlg, DWLP_USER));
    LRESULT result = 0;
    if (!self || !self->OnMessage(message, wParam, lParam, &result)) return FALSE;
    // A dialog procedure's return value only says that the message was handled; the result itself
    // has to go through this slot.
    SetWindowLongPtrA(dlg, DWLP_MSGRESULT, result);
    return TRUE;
}

// True means handled, with the answer in result; false leaves the message to the dialog's default.
bool CRecordingInfoWnd::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT *result)
{
    *result = 0;
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        Paint(dc);
        EndPaint(hwnd, &ps);
        return true;
    }
    case WM_ERASEBKGND: *result = 1; return true;
    case WM_TIMER:
        if (wParam == kTimer) OnTimer();
        return true;
    case WM_COMMAND:
        // Escape and the close command ask to cancel; Enter does nothing.
        if (LOWORD(wParam) == IDCANCEL)
            PostMessageA(hwnd, WM_COMMAND, ID_RECINFO_CANCEL, 0);
        else if (LOWORD(wParam) != IDOK)
            OnCommand(LOWORD(wParam));
        return true;
    case WM_ACTIVATE: OnActivate(LOWORD(wParam) != WA_INACTIVE); return false;
    case WM_NOTIFY: {
        // A tool button's tip: the string with its command's number.
        auto *tip = reinterpret_cast<NMTTDISPINFOA *>(lParam);
        if (tip->hdr.code == TTN_GETDISPINFOA) {
            // The text is handed over by pointer, without a copy here, so it must stay valid after
            // the return.
            tip->lpszText = const_cast<char *>(ManagerString(static_cast<UINT>(tip->hdr.idFrom)));
            return true;
        }
        return false;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        POINT p = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        // The mark and time within the line bitmap, which Paint puts at (6, 6). A click there
        // changes the mode; one elsewhere starts a drag of the whole window. Double clicks count
        // as presses, so a fast second click isn't lost.
        RECT line = {6, 6, 106, 20};
        if (PtInRect(&line, p)) {
            ToggleMode();
            return true;
        }
        dragging_ = true;
        dragged_ = false;
        dragOrigin_ = p;
        SetCapture(hwnd);
        return true;
    }
    case WM_MOUSEMOVE:
        if (dragging_) {
            POINT p = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
            // The window follows the mouse, so the cursor returns to the same client point after
            // each move and the difference is just the new step: from (50, 40) to (53, 40) moves
            // it 3 to the right. Without the test, the mouse message caused by the move itself
            // would move it again.
            if (p.x != dragOrigin_.x || p.y != dragOrigin_.y) {
                RECT r;
                GetWindowRect(hwnd, &r);
                SetWindowPos(hwnd, nullptr, r.left + p.x - dragOrigin_.x,
                             r.top + p.y - dragOrigin_.y, 0, 0,
                             SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
                dragged_ = true;
            }
        }
        return true;
    case WM_LBUTTONUP:
        if (dragging_) {
            dragging_ = false;
            ReleaseCapture();
        }
        return true;
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == SC_CLOSE) {
            // Closing only asks the stop question, by way of OnCommand; the window itself stays
            // until Destroy.
            PostMessageA(hwnd, WM_COMMAND, ID_RECINFO_CANCEL, 0);
            return true;
        }
        return false;
    case WM_KEYDOWN:
        // Without the dialog manager in the loop, Escape reaches the dialog as a key.
        if (wParam == VK_ESCAPE) {
            PostMessageA(hwnd, WM_COMMAND, ID_RECINFO_CANCEL, 0);
            return true;
        }
        return false;
    case WM_CLOSE: PostMessageA(hwnd, WM_COMMAND, ID_RECINFO_CANCEL, 0); return true;
    case WM_POWERBROADCAST:
        // Only the two queries are refused, with the window brought to the front; other power
        // events get TRUE.
        if (wParam == PBT_APMQUERYSUSPEND || wParam == PBT_APMQUERYSTANDBY) {
            SetForegroundWindow(hwnd);
            *result = BROADCAST_QUERY_DENY;
        } else {
            *result = TRUE;
        }
        return true;
    // Zero refuses the end of the Windows session while this window exists.
    case WM_QUERYENDSESSION: *result = 0; return true;
    default: return false;
    }
}
