/*
 * Draws two texts over the video picture: a channel or input line, and a status line for volume,
 * recording time or DVD state. Each keeps one panel for the whole run, while the parent window is
 * looked up again at every show. Both take their corner from the high word of the display mode. An
 * input change raises a flag that alters the info line until a timer clears it and the line is
 * drawn again.
 */
#include "Osd.h"

#include "AppState.h"
#include "ChannelTable.h"
#include "MainLoop.h"
#include "OsdLayout.h"
#include "OsdPanel.h"
#include "PanelHost.h"
#include "PanelState.h"
#include "PluginTable.h"

#include <cstdio>
#include <cstring>
#include <string>

int OsdDisplayMode = 2;  // the channel number when it changes, top left
bool PanelInfoFlag;

namespace {

skin::OsdPanel &InfoPanel()
{
    static skin::OsdPanel panel;
    return panel;
}

skin::OsdPanel &StatusPanel()
{
    static skin::OsdPanel panel;
    return panel;
}

// The kind last asked for, 0 after a hide; it is kept even when nothing was drawn.
int lastStatusKind;

bool PlainLiveOrRecording()
{
    return (App.appMode == 1 || App.appMode == 2) && App.appSubstate != 3 && App.appSubstate != 4;
}

// The plug-in's video window when it has one, else the viewer's.
HWND OsdParent()
{
    CPluginEntryTable *p = App.panelPlugin;
    if (p && p->subclassedVideoWindow && IsWindow(p->subclassedVideoWindow))
        return p->subclassedVideoWindow;
    return Viewer.videoWindow;
}

int Corner()
{
    // The low word selects the info text: 0x00010002 gives corner 1 and text mode 2.
    return (OsdDisplayMode >> 16) & 0xFFFF;
}

void ArmHide(unsigned ms)
{
    if (Viewer.osdHideTimer) ArmTimerMs(Viewer.osdHideTimer, LONG(ms), 0);
}

}  // namespace

bool ShowInfoOsd(bool show)
{
    skin::OsdPanel &panel = InfoPanel();
    if (!show) {
        panel.Hide();
        return false;
    }
    HWND parent = OsdParent();
    // Nothing is hidden on this path, so a line already on screen is left as it is.
    if (!PlainLiveOrRecording() || !parent) return false;
    int display = 0;
    const ChannelEntry *entry = CurrentChannelEntry(&display);
    std::string text = skin::OsdInfoText(App.videoInput, App.cable, display,
                                         entry ? entry->name : "", OsdDisplayMode & 0xFFFF,
                                         PanelInfoFlag);
    return skin::ShowOsdText(panel, parent, text.c_str(), Corner(), PanelInfoFlag ? 150 : 300);
}

bool ShowStatusOsd(int kind, bool show)
{
    skin::OsdPanel &panel = StatusPanel();
    if (!show) {
        panel.Hide();
        lastStatusKind = 0;
        return true;
    }
    // Kind 1 redraws the remembered kind and leaves the hide timer alone, so refreshing does not
    // prolong the display.
    bool arm = kind != 1;
    if (kind == 1) kind = lastStatusKind;
    lastStatusKind = kind;
    HWND parent = OsdParent();
    // After a hide the remembered kind is 0, so a redraw request ends here.
    if (!parent || (kind != 2 && kind != 3)) return true;
    panel.Begin(parent, 240);
    skin::IntRect working = skin::OsdWorkingRect(panel.Target());
    int lineHeight = panel.Measure("X").cy;
    bool bottom = false;
    skin::IntRect box = skin::OsdStatusBox(working, Corner(), lineHeight, &bottom);
    panel.Place(box);
    panel.Fill();
    bool shown = false;
    unsigned hideMs = 5000;
    UINT align = DT_SINGLELINE | (bottom ? DT_BOTTOM : DT_TOP);
    if (kind == 3) {
        char text[128] = "";
        if (IsRecordingOrHeld()) {
            // Shown as it stands when the panel has no remaining-time field.
            char remaining[32] = " -:--:--";
            if (HWND field = PanelControl(1019)) GetWindowTextA(field, remaining, sizeof remaining);
            snprintf(text, sizeof text, "REC remaining time  %s", remaining);
            hideMs = 8000;
        } else if (IsDvdMode()) {
            // Fast motion goes before the chapter; the integer division turns 8000 into x8 and
            // 1500 into x1.
            int chapter = 0;
            CPluginEntryTable *p = App.currentPlugin;
            if (FastMotionOn())
                snprintf(text, sizeof text, "ScanSpeed x%d", FastMotionSpeed() / 1000);
            else if (p && p->DVD_GetChapter && p->DVD_GetChapter(&chapter))
                snprintf(text, sizeof text, "Chapter%3d", chapter);
        }
        if (text[0]) {
            panel.DrawText(text, box, align);
            shown = true;
        }
    } else {
        int volume = PanelVolume();
        if (volume >= 0) {
            panel.textColour = PanelMuted() == 1 ? 0x0000FF : 0x00FF00;
            std::string text = skin::OsdVolumeText(volume);
            SIZE size = panel.Measure(text.c_str());
            skin::IntRect line = box;
            // Keeps a free line below the text: with a bottom of 400 and a height of 20, the text
            // spans 360 to 380.
            if (bottom) line.top = box.bottom - 2 * size.cy;
            line.bottom = line.top + size.cy;
            panel.DrawText(text.c_str(), line, DT_SINGLELINE | DT_TOP);
            panel.FillRect(skin::OsdVolumeBar(box, volume, line.top, size.cy), panel.textColour);
            // The panel outlives this call, so the muted colour must not carry over to the next
            // text.
            panel.textColour = 0x00FF00;
            shown = true;
            hideMs = 2000;
        }
    }
    panel.End();
    if (arm) ArmHide(hideMs);
    if (!shown) panel.Hide();
    return true;
}

void RefreshStatusOsd()
{
    if (lastStatusKind && StatusPanel().Window()) ShowStatusOsd(1, true);
}

void AnnounceInputChange()
{
    // Set before the draw, which reads it for both text and size.
    PanelInfoFlag = true;
    if (Viewer.panelInfoTimer) ArmTimerMs(Viewer.panelInfoTimer, 3000, 0);
    ShowInfoOsd(true);
}

void OnPanelInfoTimer()
{
    PanelInfoFlag = false;
    ShowInfoOsd(true);
}
