// The viewer's settings: the settings dialog with its page tree (the options commands) and the
// settings sheet with the property dialogs of the current channel, input or output (the property
// commands). The page objects live here for the whole run, built in one place in a defined order.
#pragma once
#include "SettingsSheet.h"
#include "SettingsTree.h"

class CKeyedDlg;
class CSettingsPage;

extern CSettingsTreeDialog SettingsDialog;

// At a live mode start: the tuner page and the channel's General dialog of the card variant with
// flag 0x2000 in the card's mode, else the standard ones.
void ChooseLiveModePages();
// The page of a tree row (null when the row has none), and the row of a page command (-1 when
// the command names no page).
CSettingsPage *SettingsTreePage(int row);
int SettingsRowOfCommand(UINT id);
// True when the settings dialog has the page of a page command.
bool SettingsPageBuilt(UINT id);
// The input "General" dialog (328).
CKeyedDlg &InputGeneralDialog();

// The options commands (40049, 40033, the page commands 40140-40148, 40150, 40158 and 1282):
// opens the settings dialog at the command's page beside owner, or brings the open one forward
// (1282 then selects the channel page). Null when it cannot open now.
HWND OpenSettingsDialog(HWND owner, UINT command = 40049);
// 40103: the settings dialog has closed.
void OnSettingsDialogClosed();

// Sends the open sheet IDOK and ends it (the viewer does so before recordings and requests).
void ClosePropertiesSheet();
// The property commands 40101, 40102, 40133, 40134.
void OpenPropertiesCommand(UINT id);
// The sheet at the channel dialogs with the tuned channel's entry (a right-click on a channel).
HWND OpenChannelPages();
// After a channel or an input change: an open sheet follows it.
void SettingsSheetFollowChannel();
void SettingsSheetFollowInput();
