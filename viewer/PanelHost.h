// The skinned control panel inside the viewer's control window.
#pragma once
#include <windows.h>
#include <string>
#include <vector>

namespace skin {
class SkinPanel;
}

// Builds the panel from the skin of that name (controls, size, region); false when no skin file
// was read.
bool BuildControlPanel(HWND controlWindow, const char *skinName);
void DestroyViewerPanel();
// Builds the panel again from another skin, keeping the info text, the maximize/restore choice
// and the state of the current mode.
bool RebuildControlPanel(HWND controlWindow, const char *skinName);
skin::SkinPanel *ViewerPanel();
// The skin in use ("" before the first build).
const char *PanelSkinName();
// Set by a rebuild until the next DVD refresh has read the title and length again.
bool PanelRebuiltSinceRefresh();
void ClearPanelRebuilt();
// Panel messages of the control window (owner drawing, background, the volume slider and the
// mixer's change notices); true when handled.
bool PanelWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT *result);
// The skins chosen for TV viewing (0), file playback (1) and DVD playback (2): the settings
// "Skin", "SkinFile" and "SkinDVD"; "Default" when none is stored.
std::string StoredSkinName(int which);
// The folders under the application's "Skin" folder, in search order, at most `most`.
std::vector<std::string> SkinFolderNames(size_t most);
void StoreSkinName(int which, const std::string &name);
// Entering live (1), playback (3) or DVD mode (5): builds the panel again when that mode's skin
// is not the one in use. True when it did.
bool EnsureModeSkin(int mode);
// The mixer's volume 0..1000, -1 without a mixer.
int PanelVolume();
// The mixer's mute: 1 muted, 0 not, -1 without a mixer or when it cannot be read.
int PanelMuted();
// Sets the mixer's volume (0..1000) and the volume slider.
void SetPanelVolume(int volume);
// One mixer step up or down (the volume buttons and the wheel).
void StepPanelVolume(bool up);
// Mutes or unmutes the mixer's master line and shows it on the panel and the status display.
void TogglePanelMute();
// The volume slider, the volume buttons and the volume display from the mixer (disabled and
// not drawn without one).
void UpdateVolumeDisplay();
// The mute button's state and the mute display from the mixer's mute.
void UpdateMuteDisplay();
// Shows the fields and displays of the shown group's page and redraws them with the backlight.
void ShowPanelPage();
// A panel control by its identifier, null when the skin has none.
HWND PanelControl(int id);
