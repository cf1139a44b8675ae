// The viewer's skinned menus: the option menu with the skin list, the main context menu and
// the builders of its submenus (DVD lists, capture mode, progressive filter).
#pragma once
#include "SkinMenu.h"
#include <windows.h>
#include <string>

class CPluginEntryTable;

// The viewer's menu (one for the process) and its two registered messages.
skin::SkinMenu &ViewerMenu();
void RegisterViewerMenus(HINSTANCE instance);
UINT MenuInitPopupMessage();
UINT MenuNotifyMessage();

// The point to open a menu at and its scale: from the remote control, the video window's corner
// at a scale by its width; otherwise the cursor at 100 %.
int GetMenuPlacement(POINT *point);
void ShowOptionMenu(HWND owner, int x, int y);
void ShowMainContextMenu(HWND owner, int x, int y);
// Submenus of the main context menu: "Overlay Color" with its three sliders at a position, and
// the Lumio popup (its preview command) in `after`'s popup (the root when null); the latter
// returns the position after it.
void AddOverlayColourMenu(skin::SkinMenu &menu, int position);
int AddLumioOptionMenu(skin::SkinMenu &menu, skin::SkinMenuItem *after, int position);
// The input menu and the sound menu at the lower-left corner of their panel buttons (or at the
// menu placement without them).
void ShowInputMenu(HWND owner);
void ShowSoundMenu(HWND owner);
// The recording menu (remaining-time limit) at the menu placement, while recording.
void ShowRecordingMenu(HWND owner);
// The input popup for the current devices; null when it would be empty.
HMENU BuildInputMenu();

// Builders: each clears `menu`, loads its submenu of the main menu and adds the lists the
// current plug-in reports; non-zero when the caller should enable the popup.
int BuildDvdTitleMenu(skin::SkinMenu &menu);
int BuildDvdAudioMenu(skin::SkinMenu &menu);
int BuildDvdSubpictureMenu(skin::SkinMenu &menu);
int BuildDvdAudioSubpictureMenu(skin::SkinMenu &menu);
int BuildDvdAngleMenu(skin::SkinMenu &menu);
int BuildDvdDisplayModeMenu(skin::SkinMenu &menu);
int BuildDvdChapterMenu(skin::SkinMenu &menu, int title);
int BuildCaptureModeMenu(skin::SkinMenu &menu);
int BuildProgressiveMenu(skin::SkinMenu &menu);

// Skin folder name behind an option-menu command 50000..50048 ("" when none).
std::string SkinNameOfCommand(UINT id);

// The owner's side of the menu messages (the control window answers them).
void OnMenuInitPopup(skin::SkinMenuWindow *window, int userValue);
void OnMenuNotify(skin::SkinMenuItem *item, skin::SkinMenuNotify *notify);
