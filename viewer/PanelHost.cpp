/*
 * Owns the skinned panel and the volume mixer and routes the control window's messages to them. A
 * build reads the skin, opens the mixer if there is none yet, and replays the current mode and
 * substate into the new controls; later state changes arrive through the listener that the first
 * build sets. Since a mode change can itself ask for another skin, a flag keeps a build from
 * starting a second one inside itself. Volume and mute go to the mixer, and the slider, buttons
 * and displays are then set from what it reports. Either object may be missing, which callers see
 * as null, -1 or a call without effect.
 */
#include "PanelHost.h"

#include "AppState.h"
#include "Menus.h"
#include "PluginTable.h"
#include "Osd.h"
#include "PanelState.h"
#include "RegistryKey.h"
#include "SettingsStore.h"
#include "SkinPanel.h"
#include "ViewCommands.h"
#include "VolumeMixer.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <windowsx.h>

namespace {

// Null before the first build and after DestroyViewerPanel. One object serves every skin, since a
// rebuild calls Build on it again.
std::unique_ptr<skin::SkinPanel> Panel;
std::unique_ptr<skin::VolumeMixer> Mixer;  // none: the viewer runs without volume control
// The name last asked for, kept even when its files could not be read; EnsureModeSkin compares
// with it, so it does not build the same name again at each mode change.
std::string SkinName;
bool Rebuilt;
bool Building;  // a build runs: state changes inside it do not rebuild again
// Indexed by the same 0 to 2 as SkinNameSlot; the two must keep one order, or a choice would be
// saved under another mode's value.
const char *const kSkinValues[3] = {"Skin", "SkinFile", "SkinDVD"};
const char kSettingsKey[] = "Software\\Quorvex\\Halyard\\Settings";

}  // namespace

void UpdateVolumeDisplay()
{
    if (!Panel) return;
    HWND slider = Panel->Control(skin::kVolumeSliderId);
    // This read has to succeed before Mixer->volume counts as current further down.
    bool haveVolume = Mixer && Mixer->Volume(skin::VolumeMixer::kRead);
    if (slider) {
        // The slider gets the mixer's own scale of 0 to 1000, so values pass both ways without
        // conversion.
        SendMessageA(slider, WM_USER + 7, 0, 0);
        SendMessageA(slider, WM_USER + 8, 0, 1000);
        SendMessageA(slider, WM_USER + 4, 0, 1000);
        // While the user drags, the slider holds the mouse capture and its position is left alone,
        // so a change notice cannot pull it from under the pointer. An unreadable volume puts it
        // in the middle, at 500.
        if (GetCapture() != slider)
            SendMessageA(slider, WM_USER + 5, TRUE, haveVolume ? Mixer->volume : 500);
        EnableWindow(slider, haveVolume);
    }
    // The volume buttons work through the mixer only.
    for (int id : {1290, 1291})
        if (HWND w = Panel->Control(id)) EnableWindow(w, haveVolume);
    if (haveVolume) Panel->DrawVolumeDisplay(Mixer->volume, true);
}

void UpdateMuteDisplay()
{
    if (!Panel) return;
    HWND mute = Panel->Control(40045);
    bool muteRead = Mixer && Mixer->Mute(skin::VolumeMixer::kMuteRead);
    // The button shows 5 when muted, 1 when not and 2 when the mute cannot be read; in that last
    // case the display keeps its earlier picture.
    if (mute) skin::SetHoverButtonState(mute, muteRead ? (Mixer->mute ? 5 : 1) : 2);
    if (muteRead) Panel->DrawPanelDisplay(skin::kMuteDisplay, Mixer->mute ? 1 : 0, true);
}

void ShowPanelPage()
{
    if (Panel) Panel->ShowPanelPage();
}

namespace {

// The volume slider and mute button follow the mixer; without one they stay disabled.
void ShowMixerState()
{
    UpdateVolumeDisplay();
    UpdateMuteDisplay();
}

}  // namespace

bool BuildControlPanel(HWND controlWindow, const char *skinName)
{
    HINSTANCE instance =
        reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(controlWindow, GWLP_HINSTANCE));
    static bool registered = false;
    // The flag stays false when a window class fails to register, so the next build tries again.
    if (!registered) {
        registered =
            skin::RegisterHoverButtonClass(instance) && skin::RegisterSliderClass(instance);
        RegisterViewerMenus(instance);
        // From now on every state change redraws the panel at once.
        SetAppStateListener(ApplyPanelState);
    }
    if (!Panel) Panel.reset(new skin::SkinPanel(instance));
    std::string folder = App.appFolder;
    if (folder.empty() || folder.back() != '\\') folder += '\\';
    // ApplyPanelState below calls EnsureModeSkin, which would start a rebuild within this build if
    // the flag were not set.
    Building = true;
    bool read = Panel->Build(controlWindow, folder, skinName);
    SkinName = skinName ? skinName : "";
    // The mixer outlives a change of skin. If it does not open, the object is dropped, and the
    // null pointer tells the rest that there is no volume control.
    if (!Mixer) {
        Mixer.reset(new skin::VolumeMixer);
        if (!Mixer->Open(controlWindow)) Mixer.reset();
    }
    ShowMixerState();
    UpdateRepeatDisplay();
    // Forced, because the remembered second may equal the new one and an unforced call would then
    // leave the new control without text. The -1 gives the dashes.
    SetPlayTime(-1, true);
    SetRecordTime(-1, true);
    ResetRemainingTime();
    SetInfoText("");
    Panel->SetBacklight(App.appActive);
    // The new slider has no range yet, so in mode 3 the media length is read again.
    if (App.appMode == 3) SetPositionRangeFromMedia();
    ApplyPanelState(App.appMode, App.appSubstate);
    Building = false;
    InvalidateRect(controlWindow, nullptr, TRUE);
    return read;
}

// The three skin names live in the settings store, so that saving the settings keeps the choice.
static char *SkinNameSlot(int which)
{
    switch (which) {
    case 0: return Settings.skin;
    case 1: return Settings.skinFile;
    case 2: return Settings.skinDvd;
    default: return nullptr;
    }
}

std::string StoredSkinName(int which)
{
    // An index outside 0 to 2 has no slot and ends up at "Default", as an empty slot does.
    const char *name = SkinNameSlot(which);
    return name && name[0] ? name : "Default";
}

void StoreSkinName(int which, const std::string &name)
{
    char *slot = SkinNameSlot(which);
    if (!slot) return;
    // A name too long for the slot is cut, and the registry gets the cut text, so both copies
    // agree.
    snprintf(slot, sizeof Settings.skin, "%s", name.c_str());
    CRegistryKey key;
    if (key.Open(HKEY_CURRENT_USER, kSettingsKey, "", true, KEY_WRITE))
        key.SetString("", kSkinValues[which], slot);
}

std::vector<std::string> SkinFolderNames(size_t most)
{
    std::vector<std::string> names;
    char pattern[MAX_PATH + 16];
    snprintf(pattern, sizeof pattern, "%s\\Skin\\*.*", App.appFolder);
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern, &found);
    // Without a Skin folder the list is empty.
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
        if (!strcmp(found.cFileName, ".") || !strcmp(found.cFileName, "..")) continue;
        if (names.size() < most) names.push_back(found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return names;
}

bool EnsureModeSkin(int mode)
{
    if (Building || !Panel || !Viewer.controlWindow) return false;
    // Mode 1 gives 0, mode 3 gives 1 and mode 5 gives 2. Others, such as recording (2), keep the
    // panel they find.
    int which = mode == 1 ? 0 : mode == 3 ? 1 : mode == 5 ? 2 : -1;
    if (which < 0) return false;
    std::string wanted = StoredSkinName(which);
    // Upper and lower case count as equal, as in Windows folder names, so "default" against
    // "Default" builds nothing.
    if (!_stricmp(wanted.c_str(), SkinName.c_str())) return false;
    RebuildControlPanel(Viewer.controlWindow, wanted.c_str());
    return true;
}

bool RebuildControlPanel(HWND controlWindow, const char *skinName)
{
    // Read before the build, which writes its own info text; the control is looked up again
    // afterwards because the skin has changed.
    char info[300] = "";
    if (HWND field = PanelControl(1007)) GetWindowTextA(field, info, sizeof info);
    HWND maximize = PanelControl(40002);
    // Controls 40002 and 1010 are shown in turn, one hidden while the other is visible. A skin
    // without 40002 counts as showing it.
    bool maximizeShown = !maximize || IsWindowVisible(maximize);
    // The window stays hidden while its controls and region change, and SW_SHOWNA later brings it
    // back without activating it.
    ShowWindow(controlWindow, SW_HIDE);
    bool read = BuildControlPanel(controlWindow, skinName);
    if (HWND field = PanelControl(1007)) SetWindowTextA(field, info);
    if (HWND w = PanelControl(40002)) ShowWindow(w, maximizeShown ? SW_SHOWNA : SW_HIDE);
    if (HWND w = PanelControl(1010)) ShowWindow(w, maximizeShown ? SW_HIDE : SW_SHOWNA);
    ShowWindow(controlWindow, SW_SHOWNA);
    // Makes the next DVD refresh read the length again, which the new position slider lacks.
    Rebuilt = true;
    return read;
}

skin::SkinPanel *ViewerPanel()
{
    return Panel.get();
}

const char *PanelSkinName()
{
    return SkinName.c_str();
}

bool PanelRebuiltSinceRefresh()
{
    return Rebuilt;
}

void ClearPanelRebuilt()
{
    Rebuilt = false;
}

void SetPanelVolume(int volume)
{
    if (!Mixer) return;
    // Values outside the range are pulled to its ends: 1200 becomes 1000 and -5 becomes 0.
    Mixer->volume = volume < 0 ? 0 : volume > 1000 ? 1000 : volume;
    Mixer->Volume(skin::VolumeMixer::kWrite);
    // Reads the mixer back, so the panel shows the level it reports.
    ShowMixerState();
    ShowStatusOsd(2, true);
}

void TogglePanelMute()
{
    // A toggle that fails leaves the panel and the status display as they were.
    if (!Mixer || !Mixer->Mute(skin::VolumeMixer::kMuteToggle)) return;
    ShowMixerState();
    ShowStatusOsd(2, true);
}

void StepPanelVolume(bool up)
{
    if (!Mixer) return;
    Mixer->Volume(up ? skin::VolumeMixer::kUp : skin::VolumeMixer::kDown);
    ShowMixerState();
    ShowStatusOsd(2, true);
}

void DestroyViewerPanel()
{
    Panel.reset();
    Mixer.reset();
    skin::ReleaseHoverButtonFonts();
}

int PanelVolume()
{
    // Gives the value the mixer object last held, without a new read; PanelMuted, by contrast,
    // asks the mixer each time.
    return Mixer ? Mixer->volume : -1;
}

int PanelMuted()
{
    if (!Mixer || !Mixer->Mute(skin::VolumeMixer::kMuteRead)) return -1;
    return Mixer->mute ? 1 : 0;
}

HWND PanelControl(int id)
{
    return Panel ? Panel->Control(id) : nullptr;
}

namespace {

// A right click on the panel: the backlight display opens the main context menu, any other
// place the option menu.
void OpenPanelMenu(HWND window, POINT screen)
{
    POINT at;
    // The position found here counts only for a menu opened from the remote control. Otherwise the
    // menu opens at the click, and the click also decides which menu it is.
    int scale = GetMenuPlacement(&at);
    ViewerMenu().SetScale(scale);
    if (!App.menuFromRemote) at = screen;
    POINT client = screen;
    ScreenToClient(window, &client);
    if (Panel->DisplayAt(client) == "backlight")
        ShowMainContextMenu(window, at.x, at.y);
    else
        ShowOptionMenu(window, at.x, at.y);
}

}  // namespace

bool PanelWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT *result)
{
    if (!Panel) return false;
    // The test for a nonzero message keeps WM_NULL from matching a menu message whose number is 0.
    if (message && message == MenuInitPopupMessage()) {
        OnMenuInitPopup(reinterpret_cast<skin::SkinMenuWindow *>(wParam), int(lParam));
        *result = 0;
        return true;
    }
    if (message && message == MenuNotifyMessage()) {
        OnMenuNotify(reinterpret_cast<skin::SkinMenuItem *>(wParam),
                     reinterpret_cast<skin::SkinMenuNotify *>(lParam));
        *result = 0;
        return true;
    }
    switch (message) {
    case WM_NCRBUTTONUP:
    case WM_RBUTTONUP: {
        POINT p = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        // WM_RBUTTONUP carries client coordinates and WM_NCRBUTTONUP screen coordinates; the menu
        // code expects the latter.
        if (message == WM_RBUTTONUP) ClientToScreen(window, &p);
        OpenPanelMenu(window, p);
        *result = 0;
        return true;
    }
    // The menus already open on button release, so this message is taken without any action.
    case WM_CONTEXTMENU: *result = 0; return true;
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK: {
        POINT p = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ScreenToClient(window, &p);
        std::string display = Panel->DisplayAt(p);
        // Repeat and mute send their command and still return false, so the click goes on to the
        // caller; a click on the backlight display is used up by the page change.
        if (display == "repeat") {
            SendMessageA(window, WM_COMMAND, 40029, 0);
        } else if (display == "mute") {
            SendMessageA(window, WM_COMMAND, 40045, 0);
        } else if (display == "backlight") {
            Panel->AdvancePage();
            *result = 0;
            return true;
        }
        return false;
    }
    case WM_HSCROLL: {
        HWND position = Panel->Control(skin::kPositionSliderId);
        // Both sliders report through WM_HSCROLL, and lParam tells which one it is. The message
        // counts as handled even when the mode allows no seek.
        if (position && reinterpret_cast<HWND>(lParam) == position) {
            // A seek: playback, DVD or time shift.
            bool seekable = App.appMode == 3 || IsDvdMode() ||
                            ((App.appMode == 1 || App.appMode == 2) &&
                             (App.appSubstate == 3 || App.appSubstate == 4));
            CPluginEntryTable *p = App.activePlugin ? App.activePlugin : App.currentPlugin;
            if (seekable && p && p->BLF_Set_Play_Position) {
                p->BLF_Set_Play_Position(int(SendMessageA(position, WM_USER, 0, 0)));
                // The reset lets the play time of a live time shift go back; otherwise the highest
                // time shown so far would stay.
                RefreshPanelPosition(true);
            }
            *result = 0;
            return true;
        }
        HWND slider = Panel->Control(skin::kVolumeSliderId);
        if (!slider || reinterpret_cast<HWND>(lParam) != slider) return false;
        if (Mixer) {
            // The slider already stands where the user put it, so its value is just passed on to
            // the mixer.
            Mixer->volume = int(SendMessageA(slider, WM_USER, 0, 0));
            Mixer->Volume(skin::VolumeMixer::kWrite);
            ShowStatusOsd(2, true);
        }
        *result = 0;
        return true;
    }
    case MM_MIXM_CONTROL_CHANGE:
        ShowMixerState();
        // Unlike ShowStatusOsd, this updates a display that is already up, so a volume change made
        // in another program does not bring one onto the screen.
        RefreshStatusOsd();
        *result = 0;
        return true;
    case WM_DRAWITEM:
        if (!skin::RelayDrawItem(reinterpret_cast<const DRAWITEMSTRUCT *>(lParam))) return false;
        *result = TRUE;
        return true;
    // Reporting the background as erased avoids a separate erase before WM_PAINT draws it. Until a
    // skin has given the panel a width, both messages are left to the caller.
    case WM_ERASEBKGND: *result = 1; return Panel->Width() > 0;
    case WM_PAINT: {
        if (Panel->Width() <= 0) return false;
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        Panel->PaintBackground(dc, ps.rcPaint);
        EndPaint(window, &ps);
        *result = 0;
        return true;
    }
    }
    return false;
}
