/*
 * Turns the look settings into window changes. The sizing path runs from a percentage through
 * FitVideoWindow, which gathers source, client and work-area sizes for the shared calculation, to
 * SetVideoWindowSize, which adds margins and frame. The toggles change the shared Settings first
 * and then apply them, because the helpers they call read the new value from there.
 */
#include "ViewCommands.h"

#include "AppState.h"
#include "OverlayPlacement.h"
#include "PanelHost.h"
#include "PanelMath.h"
#include "PluginTable.h"
#include "RegistryKey.h"
#include "SettingsStore.h"
#include "SkinPanel.h"
#include "ViewerWindows.h"

UINT SizeCommandForPercent(int percent)
{
    return percent == 50 ? 40074 : percent == 200 ? 40076 : 40075;
}

void FitVideoWindow()
{
    HWND video = Viewer.videoWindow;
    if (!video) return;
    // 640 x 480 stands in until the plug-in reports a size with both sides above zero.
    int srcW = 640, srcH = 480;
    if (CPluginEntryTable *p = App.panelPlugin; p && p->BLF_Get_Video_Size) {
        int w = 0, h = 0;
        if (p->BLF_Get_Video_Size(&w, &h) && w > 0 && h > 0) srcW = w, srcH = h;
    }
    RECT client;
    GetClientRect(video, &client);
    const RECT &m = VideoMargins;
    skin::VideoSizing s;
    s.fixAspect = Settings.videoFixAspectRatio;
    s.useSizeRatio = Settings.videoUseSizeRatio;
    s.fullScreen = App.fullScreen;
    s.percent = Settings.videoSizeRatio;
    // The setting 43 means 4:3 and 169 means 16:9; any other value keeps the source's own
    // proportions, such as 720:576.
    s.ratioW = Settings.videoAspectRatio == 43 ? 4 : Settings.videoAspectRatio == 169 ? 16 : srcW;
    s.ratioH = Settings.videoAspectRatio == 43 ? 3 : Settings.videoAspectRatio == 169 ? 9 : srcH;
    // The margins are taken off so that the picture area, not the whole client area, is compared
    // with the wanted size.
    s.clientW = client.right - m.left - m.right;
    s.clientH = client.bottom - m.top - m.bottom;
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    RECT work;
    if (GetMonitorInfoA(MonitorFromWindow(video, MONITOR_DEFAULTTONEAREST), &monitor))
        work = monitor.rcWork;
    else
        SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    s.workW = work.right - work.left;
    s.workH = work.bottom - work.top;
    int32_t w = 0, h = 0;
    skin::ComputeVideoWindowSize(s, srcW, srcH, &w, &h);
    // A real change of size reaches the window's WM_SIZE handler, which places the overlay itself;
    // without one it has to be placed here.
    if (App.fullScreen || (w == s.clientW && h == s.clientH)) {
        UpdateOverlayPlacement(client, false);
        return;
    }
    SetVideoWindowSize(video, w, h);
}

// With margins of 10 on each side, 640 x 480 becomes 660 x 500 before the frame is added. The
// style flags must match those the video window is created with.
void ClientToWindowSize(SIZE *size)
{
    const RECT &m = VideoMargins;
    RECT r = {0, 0, size->cx + m.left + m.right, size->cy + m.top + m.bottom};
    AdjustWindowRectEx(&r, WS_POPUP | WS_SYSMENU | WS_THICKFRAME, FALSE, 0);
    size->cx = r.right - r.left;
    size->cy = r.bottom - r.top;
}

void SetVideoWindowSize(HWND window, int width, int height)
{
    SIZE size = {width, height};
    ClientToWindowSize(&size);
    SetWindowPos(window, nullptr, 0, 0, size.cx, size.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void SetVideoSizeRatio(int percent)
{
    Settings.videoUseSizeRatio = true;
    // An unsupported percentage falls back to 100, so 75 is stored as 100.
    Settings.videoSizeRatio = percent == 50 || percent == 200 ? percent : 100;
    FitVideoWindow();
}

void ToggleAlwaysOnTop()
{
    Settings.videoAlwaysTop = !Settings.videoAlwaysTop;
    ApplyTopmost();
}

void TogglePanelShown()
{
    Settings.videoShowPanel = !Settings.videoShowPanel;
    if (!Viewer.controlWindow) return;
    ShowWindow(Viewer.controlWindow, Settings.videoShowPanel ? SW_SHOW : SW_HIDE);
    // Showing the panel again can leave it outside the wanted band, so the order is applied anew.
    if (Settings.videoShowPanel) ApplyTopmost();
}

void UpdateRepeatDisplay()
{
    if (skin::SkinPanel *panel = ViewerPanel())
        panel->DrawPanelDisplay(skin::kRepeatDisplay, Settings.playRepeat ? 1 : 0, true);
}

void ToggleRepeatPlay()
{
    if (IsDvdMode()) return;
    Settings.playRepeat = !Settings.playRepeat;
    UpdateRepeatDisplay();
}

void WriteUseLumioSetting()
{
    CRegistryKey key;
    if (!key.Open(HKEY_CURRENT_USER, "Software\\Quorvex\\Halyard\\Settings\\Dll\\DS", "", true,
                  KEY_READ | KEY_WRITE))
        return;
    key.SetDword("", "UseLumio", Settings.lumio && LumioDsDecoderFound ? 8 : 0);
}

void ToggleLumioOption()
{
    Settings.lumio = !Settings.lumio;
    WriteUseLumioSetting();
}
