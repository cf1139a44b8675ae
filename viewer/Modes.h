// The four capture modes ("MPEG" card, "AVI" DirectShow, "DVD", "PLAYBACK" files), the routine
// that brings the chosen one up, the switches between them, file playback that borrows a
// playback plug-in while the live mode stays chosen, and the monitor switch.
#pragma once
#include "ProtocolRecords.h"
#include <windows.h>

class CPluginEntryTable;
// The plug-in's overlay window made over the video window's client area.
void PlaceVideoWindow(CPluginEntryTable *plugin);
// Binds the plug-in table and card device of Settings.mode.
void SelectModePlugin();
// Brings the mode of Settings.mode up; answers whether the overlay is possible. initResult
// receives whether the live plug-in initialised. ModeSwitchOk tells whether it came up.
bool ApplyMode(bool *initResult, bool atStart, bool monitorGiven);
int SwitchToAviMode(int softwareOnly);
int SwitchToMpegMode(int keepWindowState, int noRedirect);
int SwitchToDvdMode();
int SwitchToPlaybackMode();
// SwitchToMpegMode (0, 1) and SwitchToAviMode (1).
int SwitchToMpegModeDirect();
int SwitchToAviModeSoftware();
// The stop command, the "PlayRepeat" setting kept as it was.
void SendStopCommand();
// Command 40001 (exit) posted to the video window.
void PostExitCommand();

// An input chosen outside the card's and the DirectShow live modes: the mode of the capture
// format comes up with that input; true when it is current after.
bool ReturnToLiveMode(int input);
// The start-up mode: the stored one, falling back to "PLAYBACK" when it does not come up.
bool StartLiveMode();

// Opens a media file (or a media-library play request) and plays it.
bool PlayFile(const char *path, const MediaPlayRequest *request = nullptr);
bool OpenMediaWithPlugin(const char *path, const MediaPlayRequest *request);
bool StartPlayback();
// Sends the stop command and dispatches messages until the plug-in confirms, or until
// timeoutMs (0: kStopWaitMs); false, and a log line, when it never confirmed within the limit.
const DWORD kStopWaitMs = 10000;
bool StopAndWait(DWORD timeoutMs);

// Picture and card sound on or off; remember stores them as the monitor flags.
BYTE SetMonitor(bool pictureOn, bool soundOn, bool remember);
