// The on-screen displays over the picture: the info OSD (input or channel) and the status OSD
// (volume with its level bar, recording remaining time, DVD chapter or scan speed).
#pragma once

// The OSD mode word ("Disp"): low 16 bits the content mode, high 16 bits the info OSD's corner.
extern int OsdDisplayMode;
// Set for a few seconds after an input or channel change: the info OSD shows large.
extern bool PanelInfoFlag;

// Shows or refreshes (show) or hides the info OSD; false when nothing is shown.
bool ShowInfoOsd(bool show);
// Kind 2 the volume, 3 the status text, 1 the last kind again (without re-arming the hide
// timer); show false hides it.
bool ShowStatusOsd(int kind, bool show);
// The status display again with its current text, when it is shown (the remaining time moved).
void RefreshStatusOsd();
// An input or channel change: the large info OSD for 3 seconds.
void AnnounceInputChange();
// The panel-info timer ended: the info OSD in its lasting form.
void OnPanelInfoTimer();
