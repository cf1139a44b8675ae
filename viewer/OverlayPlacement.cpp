/*
 * Fits the video picture into the video window and places the plug-in's overlay on it. One helper
 * turns the client rectangle into two rectangles, the fitted picture and its widened form. The
 * widened one goes to the plug-in, and the difference between the two becomes a window region that
 * hides the added rim again. The margins come from the shared LiveOverscan, so a change there
 * shows at the next placement.
 */
#include "OverlayPlacement.h"

#include "AppState.h"
#include "OsdPanel.h"
#include "PanelMath.h"
#include "PluginTable.h"
#include "SettingsStore.h"
#include "ViewerWindows.h"

OverscanMargins LiveOverscan;

namespace {

// Live view or recording without time shift: the overscan margins apply.
bool PlainLiveOrRecording()
{
    return (App.appMode == 1 || App.appMode == 2) && App.appSubstate != 3 && App.appSubstate != 4;
}

skin::IntRect ToIntRect(const RECT &r)
{
    return {r.left, r.top, r.right, r.bottom};
}

}  // namespace

void GetPictureRatio(int *width, int *height)
{
    // A forced ratio yields 4 and 3 or 16 and 9 while the source yields pixels, so callers may use
    // the two numbers only as a proportion.
    if (Settings.videoAspectRatio == 43 || Settings.videoAspectRatio == 169) {
        *width = Settings.videoAspectRatio == 43 ? 4 : 16;
        *height = Settings.videoAspectRatio == 43 ? 3 : 9;
        return;
    }
    *width = 640;
    *height = 480;
    CPluginEntryTable *p = App.panelPlugin;
    int w = 0, h = 0;
    // Separate variables take the answer, so a failed call or a zero size leaves 640 x 480
    // standing and the ratio keeps two positive numbers.
    if (p && p->BLF_Get_Video_Size && p->BLF_Get_Video_Size(&w, &h) && w > 0 && h > 0)
        *width = w, *height = h;
}

namespace {

// The picture rectangle and, in live view, the same widened by the overscan margins.
void OverlayRects(const RECT &client, skin::IntRect *picture, skin::IntRect *widened)
{
    int width = 0, height = 0;
    GetPictureRatio(&width, &height);
    *picture = skin::ComputeVideoRect(ToIntRect(client), ToIntRect(VideoMargins),
                                      Settings.videoFixAspectRatio, width, height);
    *widened = PlainLiveOrRecording()
                   ? skin::AddOverscan(*picture, LiveOverscan.left, LiveOverscan.top,
                                       LiveOverscan.right, LiveOverscan.bottom)
                   : *picture;
}

}  // namespace

RECT ComputeOverlayRect(const RECT &client)
{
    skin::IntRect picture, widened;
    OverlayRects(client, &picture, &widened);
    return RECT{widened.left, widened.top, widened.right, widened.bottom};
}

bool UpdateOverlayPlacement(const RECT &client, bool create)
{
    CPluginEntryTable *p = App.panelPlugin;
    // Both entries are required even for a plain move.
    if (!p || !p->BLF_CreateOverlayWindow || !p->BLF_MoveOverlayWindow) return false;
    bool showing = App.appMode == 1 || App.appMode == 2 || App.appMode == 3;
    // DVD playback is not among the three modes above, so it gets through by its plug-in table
    // instead.
    if (!showing && App.currentPlugin != &DvdTable) return false;
    skin::IntRect picture, r;
    OverlayRects(client, &picture, &r);
    if (create && !p->CreateOverlayWindow(Viewer.videoWindow, r.left, r.top, r.right, r.bottom))
        return false;
    // The move follows a creation too, so both paths end with the same rectangle.
    p->BLF_MoveOverlayWindow(r.left, r.top, r.right, r.bottom);
    // The plug-in's own windows: the overscan cut off again in live view, no region otherwise.
    // The on-screen displays over the picture keep their own regions.
    HWND child = Viewer.videoWindow ? GetWindow(Viewer.videoWindow, GW_CHILD) : nullptr;
    // Hidden windows and the on-screen displays are stepped over; from the first window left, the
    // loop below goes down through first children.
    while (child && (!(GetWindowLongPtrA(child, GWL_STYLE) & WS_VISIBLE) || skin::IsOsdWindow(child)))
        child = GetWindow(child, GW_HWNDNEXT);
    for (; child; child = GetWindow(child, GW_CHILD)) {
        char name[32] = "";
        GetClassNameA(child, name, sizeof name);
        // The continue still runs the loop's step, so the windows inside this one get their
        // region.
        if (!lstrcmpA(name, "CBaseWndClass")) continue;
        if (PlainLiveOrRecording()) {
            int width = r.right - r.left, height = r.bottom - r.top;
            // Region coordinates count from the overlay's own corner. With a picture of 0 to 640
            // widened to -10 to 650, the width is 660 and the region runs from 10 to 650, which is
            // the 640 wide picture again. The system owns the region after this call, so it is not
            // deleted here.
            SetWindowRgn(child,
                         CreateRectRgn(picture.left - r.left, picture.top - r.top,
                                       width - (r.right - picture.right),
                                       height - (r.bottom - picture.bottom)),
                         TRUE);
        } else if (App.appMode == 3) {
            // A null region lifts the clipping that live view may have left on the window.
            SetWindowRgn(child, nullptr, TRUE);
        }
    }
    return true;
}

void RedrawVideoChild()
{
    HWND child = Viewer.videoWindow ? GetWindow(Viewer.videoWindow, GW_CHILD) : nullptr;
    if (!child) return;
    char name[32] = "";
    GetClassNameA(child, name, sizeof name);
    if (lstrcmpA(name, "CBaseWndClass"))
        if (HWND inner = GetWindow(child, GW_CHILD)) child = inner;
    // RDW_UPDATENOW has the window painted before the call returns.
    RedrawWindow(child, nullptr, nullptr, RDW_UPDATENOW | RDW_ERASE | RDW_INVALIDATE);
}
