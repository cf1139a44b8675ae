/*
 * Creates the viewer's windows and runs their procedures. The video window owns the control
 * window; most input on the video window becomes a command posted or sent to the control window,
 * which dispatches it, while wheel and middle-button input on the panel travels back to the video
 * window. Closing is decided by the control window and ends in DestroyViewer, after which the
 * video window's WM_DESTROY saves the settings and ends the message loop. App.fullScreen and the
 * saved placements are shared by the sizing, painting and moving handlers, so the order in which
 * they change matters.
 */
#include "ViewerWindows.h"
#include "PanelHost.h"
#include "OverlayPlacement.h"
#include "Osd.h"
#include "AppState.h"
#include "SettingsStore.h"
#include "SettingsSheet.h"
#include "Commands.h"
#include "Protocol.h"
#include "Remote.h"
#include "Modes.h"
#include "PluginTable.h"
#include "CardDevice.h"
#include "TipWnd.h"
#include "ViewCommands.h"
#include "WindowHelpers.h"
#include "PathHelpers.h"
#include "TextHelpers.h"
#include <shellapi.h>
#include <commctrl.h>
#include <windowsx.h>

// Widths of the bands around the picture inside the client area; sizing, painting and the
// conversion to a window size all have to use the same values.
RECT VideoMargins;

namespace {
// Used both to create the video window and to measure its frame, so that the sizing limits and the
// painted border fit the real window.
const DWORD kVideoStyle = WS_POPUP | WS_SYSMENU | WS_THICKFRAME;
RECT savedRect;
LONG_PTR savedStyle;
// Moves of the control window are remembered once it has been created.
bool controlCreated;

// The window's rectangle as the settings keep it.
WindowRect RectOf(HWND window)
{
    WindowRect r{};
    GetWindowTopLeft(window, &r.left, &r.top);
    GetWindowSize(window, &r.width, &r.height);
    return r;
}

// The video window's rectangle is remembered outside full screen and minimise.
// The properties sheet's place is kept with the settings as "PosProperty".
void TakeSheetPlace()
{
    // An empty rectangle leaves the stored place as it was.
    RECT r = SettingsSheetPlace();
    if (r.right > r.left) Settings.posProperty = {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

// The full-screen rectangle and the off-screen place of a minimised window would otherwise be used
// at the next start.
void RememberVideoRect(HWND window)
{
    if (!App.fullScreen && !IsIconic(window)) Settings.posVideo = RectOf(window);
}

// Either field holding 0x80000000 marks the whole placement as unset.
bool VideoRectUnset()
{
    return Settings.posVideo.left == int(0x80000000) || Settings.posVideo.width == int(0x80000000);
}

// The control window goes first: its WM_DESTROY stops a playback and removes the overlay while the
// video window still exists. The video window's WM_DESTROY then saves the settings and posts the
// quit message.
void DestroyViewer()
{
    DestroyWindow(Viewer.controlWindow);
    DestroyWindow(Viewer.videoWindow);
}
}

namespace {
// An identifier without a string gives an empty text, because the buffer starts empty; longer
// strings are cut to 255 characters.
std::string TipString(UINT id)
{
    char text[256] = "";
    LoadStringA(Viewer.instance, id, text, sizeof text);
    return text;
}

// Texts that the languages may print with the skip time.
std::string TipFormat(UINT id)
{
    // The loaded string is itself the format. One without a placeholder comes out unchanged, as
    // surplus arguments are ignored.
    char text[256];
    snprintf(text, sizeof text, TipString(id).c_str(), Settings.playSkipTime);
    return text;
}
}  // namespace

// Picks the tip by control identifier and then by the state at the moment the tip is asked for, so
// the same button can change its text. An empty result means the control has no tip in this state.
std::string PanelTipText(int control)
{
    const bool dvd = IsDvdMode();
    const int mode = App.appMode, sub = App.appSubstate;
    const bool liveOrRecording = mode == 1 || mode == 2;
    switch (control) {
    case 40022: return TipString(sub == 2 ? 410 : 33);
    case 40030:
        if (mode == 2) return TipString(36);
        return mode == 1 ? TipString(34) : "";
    case 40021:
        if (mode == 3 || dvd) return TipString(37);
        if (mode == 2) return TipString(sub == 3 || sub == 4 ? 40 : 39);
        return mode == 1 ? TipString(38) : "";
    case 40020: return TipString(mode == 2 ? 94 : 35);
    case 40023:
        // In live view or a recording, substate 1 gives string 42, substate 2 gives 64 and the
        // rest give 41.
        if (liveOrRecording)
            return sub == 1 ? TipString(42) : sub == 2 ? TipString(64) : TipString(41);
        return mode == 3 || dvd ? TipString(41) : "";
    case 40130: return dvd ? TipString(401) : TipFormat(79);
    case 40131: return dvd ? TipString(402) : TipFormat(78);
    case 1014: return TipFormat(48);
    case 1015: return TipFormat(47);
    case 40039: return TipFormat(61);
    case 40031: return dvd ? TipString(407) : TipFormat(49);
    case 40032: return dvd ? TipString(405) : TipFormat(50);
    case 40035: {
        char text[256];
        // String 3 is put into the placeholder of string 63.
        snprintf(text, sizeof text, TipString(63).c_str(), TipString(3).c_str());
        return text;
    }
    case 40112: return dvd ? TipString(403) : TipFormat(86);
    case 40056: return dvd ? TipString(404) : "";
    case 41010: return dvd ? TipString(408) : "";
    case 40157: return TipString(dvd ? 1396 : 1395);
    default: return "";
    }
}

// Corrects a rectangle being dragged so that the area inside the frame keeps the picture's
// proportions. With a 640 x 480 picture and the right edge dragged until the inner area is 800 x
// 480, the height becomes 480 * 800 / 640 = 600 and the bottom moves down by 120. Returns true
// only when the rectangle was changed.
bool AdjustAspectRect(int edge, RECT *rect, int frameWidth, int frameHeight, int videoWidth,
                      int videoHeight)
{
    int w = rect->right - rect->left - frameWidth;
    int h = rect->bottom - rect->top - frameHeight;
    // Keeps zero out of the divisions below; a rectangle smaller than its frame is left alone.
    if (w <= 0 || h <= 0 || videoWidth <= 0 || videoHeight <= 0) return false;
    int newW = w, newH = h;
    switch (edge) {
    case WMSZ_TOP:
    case WMSZ_BOTTOM: newW = videoWidth * h / videoHeight; break;
    case WMSZ_LEFT:
    case WMSZ_RIGHT: newH = videoHeight * w / videoWidth; break;
    default: {
        // vw / vh against w / h without a division that truncates.
        long long picture = 1LL * videoWidth * h, dragged = 1LL * w * videoHeight;
        // A corner drag cuts the side that is too long. For a 640 x 480 picture dragged to 800 x
        // 480, 307200 is less than 384000, so the width goes back to 640; dragged to 640 x 600,
        // the height goes back to 480.
        if (picture > dragged)
            newH = videoHeight * w / videoWidth;
        else if (picture < dragged)
            newW = videoWidth * h / videoHeight;
        break;
    }
    }
    int dw = newW - w, dh = newH - h;
    if (dw == 0 && dh == 0) return false;
    // The correction is applied to the edges being dragged, so that the opposite corner stays
    // where it is.
    switch (edge) {
    case WMSZ_BOTTOMRIGHT:
    case WMSZ_BOTTOM:
    case WMSZ_RIGHT:
        rect->right += dw;
        rect->bottom += dh;
        break;
    case WMSZ_TOPRIGHT:
        rect->top -= dh;
        rect->right += dw;
        break;
    case WMSZ_BOTTOMLEFT:
        rect->bottom += dh;
        rect->left -= dw;
        break;
    // Top, left and top-left share this case. A top drag changes only the width and so moves the
    // left edge; a left drag changes only the height and moves the top.
    default:
        rect->top -= dh;
        rect->left -= dw;
        break;
    }
    return true;
}

// Plays the first dropped file only. The drop handle belongs to this function, which releases it
// on each path.
void OpenDroppedFile(HDROP drop)
{
    char name[MAX_PATH] = "";
    if (DragQueryFileA(drop, 0, name, sizeof name)) {
        char target[MAX_PATH] = "";
        // A shortcut that cannot be resolved is passed to PlayFile under its own name.
        if (HasExtension(name, "lnk") && ResolveShortcut(name, target, nullptr) && target[0])
            PlayFile(target);
        else
            PlayFile(name);
    }
    DragFinish(drop);
}

// Fills grey bands around a black picture area. With a client area of 660 x 500 and margins of 10,
// the picture runs from 10, 10 to 650, 490; a margin of 0 gives an empty band, which is skipped.
void PaintVideoBackground(HWND window, HDC dc)
{
    RECT client;
    GetClientRect(window, &client);
    HBRUSH margin = CreateSolidBrush(RGB(0x50, 0x50, 0x50));
    const RECT &m = VideoMargins;
    RECT bands[4] = {{0, 0, client.right, m.top},
                     {0, m.top, m.left, client.bottom},
                     {client.right - m.right, m.top, client.right, client.bottom},
                     {m.left, client.bottom - m.bottom, client.right - m.right, client.bottom}};
    for (const RECT &band : bands)
        if (band.right > band.left && band.bottom > band.top) FillRect(dc, &band, margin);
    DeleteObject(margin);
    RECT picture = {m.left, m.top, client.right - m.right, client.bottom - m.bottom};
    FillRect(dc, &picture, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
}

void OnVideoNcPaint(HWND window)
{
    DrawVideoFrame(window);
}

// Paints the border by hand in colours that follow App.appActive, so that flag has to be up to
// date before the call. In full screen there is no frame to paint.
void DrawVideoFrame(HWND window)
{
    if (App.fullScreen) return;
    RECT frame = {0, 0, 0, 0};
    AdjustWindowRectEx(&frame, kVideoStyle, FALSE, 0);
    // Adjusting an empty rectangle yields the frame alone: -8 to 8, for instance, is 16 wide and
    // gives a border of 8 on each side.
    int thick = (frame.right - frame.left) / 2;
    COLORREF face = App.appActive ? GetSysColor(COLOR_BTNFACE) : RGB(0x60, 0x60, 0x60);
    COLORREF light = App.appActive ? GetSysColor(COLOR_BTNHIGHLIGHT) : RGB(0xA0, 0xA0, 0xA0);
    COLORREF dark = App.appActive ? GetSysColor(COLOR_BTNSHADOW) : RGB(0, 0, 0);
    RECT outer;
    GetWindowRect(window, &outer);
    int w = outer.right - outer.left, h = outer.bottom - outer.top;
    // A window device context has its origin at the window's top left corner, so the bands are
    // given in window and not client coordinates.
    HDC dc = GetWindowDC(window);
    HBRUSH brush = CreateSolidBrush(face);
    RECT bands[4] = {
        {0, 0, thick, h}, {w - thick, 0, w, h}, {0, 0, w, thick}, {thick, h - thick, w - thick, h}};
    for (const RECT &band : bands) FillRect(dc, &band, brush);
    DeleteObject(brush);
    HPEN lightPen = CreatePen(PS_SOLID, 1, light), darkPen = CreatePen(PS_SOLID, 1, dark);
    // The former pen is kept because a pen must not be deleted while it is selected.
    HGDIOBJ old = SelectObject(dc, lightPen);
    MoveToEx(dc, 0, h - 1, nullptr);
    LineTo(dc, 0, 0);
    LineTo(dc, w - 1, 0);
    SelectObject(dc, darkPen);
    MoveToEx(dc, 0, h - 1, nullptr);
    LineTo(dc, w - 1, h - 1);
    LineTo(dc, w - 1, 0);
    SelectObject(dc, old);
    DeleteObject(lightPen);
    DeleteObject(darkPen);
    ReleaseDC(window, dc);
}

// Switches between the framed window and one covering the monitor; asking for the current state
// does nothing. App.fullScreen changes before SetWindowPos, because the move, size and paint
// messages sent during that call test it.
void SetFullScreen(bool on)
{
    HWND window = Viewer.videoWindow;
    if (on == App.fullScreen) return;
    if (on) {
        ShowWindow(Viewer.controlWindow, SW_HIDE);
        // Rectangle and style are taken before the style is stripped, since leaving full screen
        // restores both.
        GetWindowRect(window, &savedRect);
        savedStyle = GetWindowLongPtrA(window, GWL_STYLE);
        SetWindowLongPtrA(window, GWL_STYLE,
                          savedStyle & ~LONG_PTR(WS_CAPTION | WS_SYSMENU | WS_THICKFRAME |
                                                 WS_MINIMIZEBOX | WS_MAXIMIZEBOX));
        MONITORINFO info{};
        info.cbSize = sizeof info;
        GetMonitorInfoA(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info);
        App.fullScreen = true;
        // Uses the whole monitor rather than its work area, so the taskbar is covered too.
        // SWP_FRAMECHANGED makes the system take up the new style.
        SetWindowPos(window, nullptr, info.rcMonitor.left, info.rcMonitor.top,
                     info.rcMonitor.right - info.rcMonitor.left,
                     info.rcMonitor.bottom - info.rcMonitor.top,
                     SWP_NOZORDER | SWP_SHOWWINDOW | SWP_FRAMECHANGED);
    } else {
        SetWindowLongPtrA(window, GWL_STYLE, savedStyle);
        // With the flag already cleared, the messages from the SetWindowPos below remember the
        // restored rectangle instead of skipping it.
        App.fullScreen = false;
        SetWindowPos(window, nullptr, savedRect.left, savedRect.top,
                     savedRect.right - savedRect.left, savedRect.bottom - savedRect.top,
                     SWP_NOZORDER | SWP_FRAMECHANGED);
        ApplyTopmost();
        SetFocus(window);
    }
}

// Each class starts as a copy of the one before: the video class inherits the control class's icon
// and CS_DBLCLKS, without which no client-area double clicks arrive. The first failed registration
// ends the chain with false.
bool RegisterWindowClasses(HINSTANCE instance, HINSTANCE previous)
{
    if (previous) return true;
    WNDCLASSA dummy{};
    dummy.style = CS_HREDRAW | CS_VREDRAW;
    dummy.lpfnWndProc = DummyWindowProc;
    dummy.hInstance = instance;
    dummy.lpszClassName = "Halyard_DummyWindowClass";
    WNDCLASSA control = dummy;
    control.style |= CS_DBLCLKS;
    control.lpfnWndProc = ControlWindowProc;
    control.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(101));
    control.lpszClassName = "Halyard_CtrlWindowClass";
    WNDCLASSA video = control;
    video.lpfnWndProc = ViewerWindowProc;
    video.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_SIZEALL));
    video.lpszClassName = "Halyard_VideoWindowClass";
    return RegisterClassA(&dummy) && RegisterClassA(&control) && RegisterClassA(&video);
}

void UnregisterWindowClasses(HINSTANCE instance)
{
    UnregisterClassA("Halyard_CtrlWindowClass", instance);
    UnregisterClassA("Halyard_VideoWindowClass", instance);
}

// The video window comes first because it owns the control window. Needs the registered classes
// and loaded settings; false when either window could not be made.
bool CreateMainWindows(HINSTANCE instance, int showCommand)
{
    Viewer.contextMenu = LoadMenuA(instance, MAKEINTRESOURCEA(142));
    Viewer.hiddenCursor = LoadCursorA(instance, MAKEINTRESOURCEA(1001));
    Viewer.dummyWindow = CreateWindowA("Halyard_DummyWindowClass", App.caption, WS_OVERLAPPEDWINDOW,
                                       0, 0, 0, 0, nullptr, nullptr, instance, nullptr);
    // The saved placement; an unset one (0x80000000 is CW_USEDEFAULT) gets a picture of
    // 640 x 480 once the control window is made.
    // A popup has no default place of its own: an unset one starts at 100, 100.
    WindowRect at = Settings.posVideo;
    if (VideoRectUnset()) at = {100, 100, 640, 480};
    Viewer.videoWindow = CreateWindowExA(0, "Halyard_VideoWindowClass", App.caption, kVideoStyle,
                                         at.left, at.top, at.width, at.height, nullptr, nullptr,
                                         instance, nullptr);
    // Stays false until the stored position has been applied, so that WM_MOVE messages during
    // creation cannot overwrite it.
    controlCreated = false;
    Viewer.controlWindow = CreateWindowExA(
        0, "Halyard_CtrlWindowClass", App.caption, WS_POPUP, CW_USEDEFAULT, CW_USEDEFAULT,
        CW_USEDEFAULT, CW_USEDEFAULT, Viewer.videoWindow, nullptr, instance, nullptr);
    if (!Viewer.controlWindow || !Viewer.videoWindow) return false;
    // A positive width marks a stored placement; only its position is applied.
    if (Settings.posCtrl.width > 0)
        SetWindowPos(Viewer.controlWindow, nullptr, Settings.posCtrl.left, Settings.posCtrl.top, 0,
                     0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    controlCreated = true;
    const WindowRect &sheet = Settings.posProperty;
    if (sheet.width > 0 && sheet.height > 0)
        SetSettingsSheetPlace(RECT{sheet.left, sheet.top, sheet.left + sheet.width, sheet.top + sheet.height});
    ShowWindow(Viewer.videoWindow, showCommand);
    UpdateWindow(Viewer.videoWindow);
    if (!App.monitorPictureOn) ShowWindow(Viewer.videoWindow, SW_HIDE);
    // Runs after the stored positions are applied, as these may lie on a monitor that is no longer
    // connected.
    EnsureWindowOnMonitor(Viewer.controlWindow);
    EnsureWindowOnMonitor(Viewer.videoWindow);
    return true;
}

// Wheel turns that reach this window are handed to the video window, which decides what they do.
LRESULT CALLBACK DummyWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CREATE) return 0;
    if (message == WM_MOUSEWHEEL) {
        SendMessageA(Viewer.videoWindow, message, wParam, lParam);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// Handles the video window's input, sizing and end. Commands are mostly posted to the control
// window, so that the current message finishes before the command runs.
LRESULT CALLBACK ViewerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The second test keeps message 0 from being taken for a remote button while no message number
    // is set.
    if (message == Viewer.rcButtonMessage && message) {
        OnRemoteButton(Viewer.controlWindow, wParam, lParam);
        return 0;
    }
    switch (message) {
    case WM_CREATE:
        DragAcceptFiles(window, TRUE);
        SetWindowLongPtrA(window, GWL_STYLE, GetWindowLongPtrA(window, GWL_STYLE) | WS_MINIMIZEBOX);
        return 0;
    // The settings are written before the quit message ends the loop.
    case WM_DESTROY:
        HideTip();
        TakeSheetPlace();
        SaveAllSettings();
        PostQuitMessage(0);
        return 0;
    case WM_ENDSESSION:
        // A zero wParam means that the session goes on. Otherwise the process may end without a
        // WM_DESTROY, so the settings are saved now.
        if (wParam) {
            TakeSheetPlace();
            SaveAllSettings();
        }
        return 0;
    case WM_MOVE: RememberVideoRect(window); break;
    // The control window decides about closing, because it refuses while a recording runs.
    case WM_CLOSE: PostMessageA(Viewer.controlWindow, WM_CLOSE, 0, 0); return 0;
    case WM_PAINT: {
        // BeginPaint validates the region, without which WM_PAINT would keep coming; the drawing
        // itself is done in WM_ERASEBKGND.
        PAINTSTRUCT ps;
        BeginPaint(window, &ps);
        EndPaint(window, &ps);
        return 0;
    }
    case WM_ERASEBKGND: PaintVideoBackground(window, reinterpret_cast<HDC>(wParam)); return 1;
    case WM_NCHITTEST: {
        LRESULT hit = DefWindowProcA(window, message, wParam, lParam);
        // Reporting the picture as a caption lets the user drag the window by it. Clicks there
        // then arrive as non-client messages, which is why the cases below list both kinds. In
        // full screen the window must not be dragged.
        return !App.fullScreen && hit == HTCLIENT ? HTCAPTION : hit;
    }
    case WM_LBUTTONDBLCLK:
    case WM_NCLBUTTONDBLCLK:
        PostMessageA(Viewer.controlWindow, WM_COMMAND, CmdFullScreen, 0);
        return 0;
    case WM_MBUTTONUP:
    case WM_NCMBUTTONUP: PostMessageA(Viewer.controlWindow, WM_COMMAND, 40211, 0); return 0;
    case WM_MOUSEACTIVATE:
        // In full screen a click on the picture shows or hides the panel.
        if (App.fullScreen && HIWORD(lParam) == WM_LBUTTONDOWN)
            PostMessageA(Viewer.controlWindow, WM_COMMAND, 40038, 0);
        break;
    case WM_MOUSEMOVE:
    case WM_NCMOUSEMOVE:
        if (!App.fullScreen && BusyCount > 0) SetCursor(WaitCursor);
        break;
    case WM_RBUTTONUP:
    case WM_NCRBUTTONUP:
        PostMessageA(Viewer.controlWindow, WM_COMMAND, CmdContextMenu, 0);
        return 0;
    case WM_COMMAND:
        // Full screen is switched directly here; other commands are dispatched with the control
        // window as their window.
        if (LOWORD(wParam) == CmdFullScreen)
            SetFullScreen(!App.fullScreen);
        else
            DispatchCommand(Viewer.controlWindow, LOWORD(wParam), lParam);
        return 0;
    case WM_SYSCOMMAND:
        // The low four bits of wParam are used by the system and have to be masked off. Not
        // passing the message on keeps the screen saver and monitor power-down from starting.
        if ((wParam & 0xFFF0) == SC_SCREENSAVE || (wParam & 0xFFF0) == SC_MONITORPOWER) return 1;
        break;
    case WM_SIZING: {
        if (!Settings.videoFixAspectRatio) break;
        RECT frame = {0, 0, 0, 0};
        AdjustWindowRectEx(&frame, kVideoStyle, FALSE, 0);
        // These values hold when no plug-in can report a size.
        int vw = 640, vh = 480;
        if (App.currentPlugin && App.currentPlugin->BLF_Get_Video_Size)
            App.currentPlugin->BLF_Get_Video_Size(&vw, &vh);
        return AdjustAspectRect(int(wParam), reinterpret_cast<RECT *>(lParam),
                                frame.right - frame.left, frame.bottom - frame.top, vw, vh)
                   ? TRUE
                   : FALSE;
    }
    case WM_POWERBROADCAST:
        if (wParam == PBT_APMQUERYSUSPEND) return BROADCAST_QUERY_DENY;
        break;
    case WM_DROPFILES: OpenDroppedFile(reinterpret_cast<HDROP>(wParam)); return 0;
    case WM_SIZE:
        // In plain live view or recording the plug-in's window is hidden along with the viewer and
        // shown again below.
        if (wParam == SIZE_MINIMIZED) {
            if (IsPlainLiveOrRecording() && App.panelPlugin &&
                App.panelPlugin->subclassedVideoWindow)
                ShowWindow(App.panelPlugin->subclassedVideoWindow, SW_HIDE);
            App.minimised = true;
        } else {
            if (IsPlainLiveOrRecording()) {
                CurrentDevice->ENC_Show_Overlay_Window(1);
                if (App.panelPlugin && App.panelPlugin->subclassedVideoWindow)
                    ShowWindow(App.panelPlugin->subclassedVideoWindow, SW_SHOW);
            }
            // A panic mute ends when the window comes back from being minimised. The test for
            // muted matters because the call toggles: sound the user had already switched on would
            // be muted again.
            if (App.minimised && App.panicMuted) {
                App.panicMuted = false;
                if (PanelMuted() == 1) TogglePanelMute();
            }
            App.minimised = false;
            // A maximised rectangle is not stored, so the next start uses the normal size.
            if (wParam != SIZE_MAXIMIZED) RememberVideoRect(window);
            RECT client;
            GetClientRect(window, &client);
            UpdateOverlayPlacement(client, false);
        }
        break;
    case WM_NCPAINT:
        if (App.fullScreen) break;
        OnVideoNcPaint(window);
        return 0;
    case WM_ACTIVATEAPP:
        // Set before the frame is drawn, which takes its colours from it.
        App.appActive = wParam != 0;
        DrawVideoFrame(window);
        break;
    case WM_GETMINMAXINFO: {
        auto *info = reinterpret_cast<MINMAXINFO *>(lParam);
        RECT frame = {0, 0, 0, 0};
        AdjustWindowRectEx(&frame, kVideoStyle, FALSE, 0);
        int vw = 640, vh = 480;
        bool fixAspect = Settings.videoFixAspectRatio;
        if (fixAspect && App.currentPlugin && App.currentPlugin->BLF_Get_Video_Size)
            App.currentPlugin->BLF_Get_Video_Size(&vw, &vh);
        // The smallest picture is 120 wide and as high as the proportions ask: 720 x 576 gives 120
        // * 576 / 720 = 96. Without a fixed aspect ratio, or with a zero width, the height is 80.
        int minHeight = fixAspect && vw > 0 ? 120 * vh / vw : 80;
        info->ptMinTrackSize.x = 120 + (frame.right - frame.left);
        info->ptMinTrackSize.y = minHeight + (frame.bottom - frame.top);
        return 0;
    }
    case WM_MOUSEWHEEL: {
        bool up = GET_WHEEL_DELTA_WPARAM(wParam) > 0;
        // Wheel positions are screen coordinates and may be negative on a second monitor, so the
        // signed macros are needed.
        POINT pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        HWND under = WindowFromPoint(pt);
        UINT command = up ? CmdVolumeUp : CmdVolumeDown;
        if (!IsSameOrChildWindow(Viewer.controlWindow, under)) {
            RECT r;
            GetWindowRect(window, &r);
            // The right half of the video window changes the channel, or sends the DVD commands in
            // DVD mode; the left half and the panel change the volume. For a window from 100 to
            // 740 the right half starts at 420.
            if (PtInRect(&r, pt) && pt.x >= (r.left + r.right) / 2)
                command =
                    IsDvdMode() ? (up ? 40131u : 40130u) : UINT(up ? CmdChannelUp : CmdChannelDown);
        }
        SendMessageA(Viewer.controlWindow, WM_COMMAND, command, 0);
        return 0;
    }
    case WM_COPYDATA:
        return OnCopyData(window, reinterpret_cast<HWND>(wParam),
                          reinterpret_cast<const COPYDATASTRUCT *>(lParam));
    default: break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// Commands from both windows come together here. The panel sees each message first and may answer
// it, so the cases below only get what it leaves.
LRESULT CALLBACK ControlWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT panelResult = 0;
    if (PanelWindowMessage(window, message, wParam, lParam, &panelResult)) return panelResult;
    switch (message) {
    case WM_CREATE:
        DragAcceptFiles(window, TRUE);
        // The window handle is passed on explicitly because Viewer.controlWindow is assigned only
        // after CreateWindowExA returns.
        BuildControlPanel(window, StoredSkinName(0).c_str());
        // Without the skin's time fields, plain ones take the times.
        if (!GetDlgItem(window, kRecordTimeDisplay))
            CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE, 8, 8, 80, 16, window,
                            reinterpret_cast<HMENU>(INT_PTR(kRecordTimeDisplay)), Viewer.instance,
                            nullptr);
        if (!GetDlgItem(window, kRemainingTimeDisplay))
            CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE, 96, 8, 80, 16, window,
                            reinterpret_cast<HMENU>(INT_PTR(kRemainingTimeDisplay)), Viewer.instance,
                            nullptr);
        // An unset placement is sized now, before the start's own size command.
        if (VideoRectUnset()) DispatchCommand(window, 40006, 0);
        return 0;
    case WM_MOVE:
        if (controlCreated) Settings.posCtrl = RectOf(window);
        break;
    case WM_DESTROY:
        // A file playback is stopped before the overlay and then the panel are taken down, so the
        // plug-in does not play on into a destroyed window.
        if (App.appMode == 3 && App.activePlugin && App.activePlugin->BLF_Stop) {
            App.activePlugin->BLF_Stop();
            SetAppState(App.appMode, 5);
        }
        if (App.currentPlugin && App.currentPlugin->BLF_DestroyOverlayWindow)
            App.currentPlugin->DestroyOverlayWindow();
        DestroyViewerPanel();
        return 0;
    case WM_CLOSE:
        // While a recording runs or is held, the close is refused and only logged.
        if (!IsRecordingOrHeld()) {
            // A live time shift ends as the stop command ends it (its file, its sound).
            if (IsLiveTimeShift()) StopAndWait(kStopWaitMs);
            DestroyViewer();
        }
        else
            ViewerLog("close refused: recording");
        return 0;
    // Makes the whole background of the panel a handle for dragging it.
    case WM_NCHITTEST: return HTCAPTION;
    case WM_NOTIFY: {
        auto *info = reinterpret_cast<NMTTDISPINFOA *>(lParam);
        if (!info || info->hdr.code != TTN_GETDISPINFOA) break;
        // With TTF_IDISHWND the tool is named by its window handle instead of its identifier, so
        // the control number has to be looked up.
        int control = (info->uFlags & TTF_IDISHWND)
                          ? GetDlgCtrlID(reinterpret_cast<HWND>(info->hdr.idFrom))
                          : int(info->hdr.idFrom);
        // At most 80 bytes, kept in the record's own buffer.
        CopyText(info->szText, sizeof info->szText, PanelTipText(control).c_str());
        // Points into the record itself, so the text needs no storage that outlives this call.
        info->lpszText = info->szText;
        return 0;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == CmdFullScreen)
            SetFullScreen(!App.fullScreen);
        else
            DispatchCommand(window, LOWORD(wParam), lParam);
        return 0;
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == SC_SCREENSAVE || (wParam & 0xFFF0) == SC_MONITORPOWER) return 1;
        break;
    case WM_TIMER:
        if (wParam == 1) {
            // Killed at its first tick, so one arming commits the channel once.
            KillTimer(window, 1);
            PostMessageA(window, WM_COMMAND, CmdChannelCommit, 0);
        }
        return 0;
    case WM_APP_SETTEXT: {
        char *text = reinterpret_cast<char *>(lParam);
        if (IsWindow(reinterpret_cast<HWND>(wParam)))
            SetWindowTextA(reinterpret_cast<HWND>(wParam), text);
        // The message carries ownership of the text: the sender allocates it with new[] and must
        // not touch it afterwards. It is released even when the target window is gone.
        delete[] text;
        // The on-screen status is refreshed after the remaining-time field has its new text.
        if (GetDlgCtrlID(reinterpret_cast<HWND>(wParam)) == kRemainingTimeDisplay)
            RefreshStatusOsd();
        return 0;
    }
    // Sent to the video window so that one handler decides between volume and channel by the
    // pointer's position.
    case WM_MOUSEWHEEL: return SendMessageA(Viewer.videoWindow, message, wParam, lParam);
    case WM_MBUTTONUP:
    // The video window turns this into command 40211 and posts it back here.
    case WM_NCMBUTTONUP: return SendMessageA(Viewer.videoWindow, message, wParam, lParam);
    case WM_DISPLAYCHANGE: {
        // Placed once a row shorter, then right: the plug-in moves and repaints its overlay.
        RECT client;
        GetClientRect(Viewer.videoWindow, &client);
        RECT shorter = client;
        --shorter.bottom;
        UpdateOverlayPlacement(shorter, false);
        UpdateOverlayPlacement(client, false);
        return 0;
    }
    // A direct call to the other procedure, so files dropped on the panel open just as on the
    // picture.
    case WM_DROPFILES: return ViewerWindowProc(Viewer.videoWindow, message, wParam, lParam);
    default: break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}
