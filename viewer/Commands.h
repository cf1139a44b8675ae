// Command identifiers of the viewer and the dispatcher that carries them out.
#pragma once
#include "BlfPlugin.h"
#include "Modes.h"
#include <windows.h>
#include <string>

enum ViewerCommand : UINT {
    CmdStopRec = 1272,
    CmdExit = 40001,
    CmdMaximize = 40002,
    CmdFullScreen = 40011,
    CmdContextMenu = 40012,
    CmdMonitorMode = 40013,
    CmdInputComposite = 40014,
    CmdInputSVideo = 40015,
    CmdInputTuner = 40016,
    CmdNextInput = 40018,
    CmdPrevInput = 40019,
    CmdRecord = 40020,
    CmdStop = 40021,
    CmdPlay = 40022,
    CmdPause = 40023,
    CmdTimeShift = 40030,
    CmdStill = 40028,
    CmdChannelUp = 40031,
    CmdChannelDown = 40032,
    CmdOptionKey = 40033,
    CmdAudioMain = 40040,
    CmdAudioStereo = 40044,
    CmdOptions = 40049,
    CmdVolumeUp = 40110,
    CmdVolumeDown = 40111,
    CmdChannelCancel = 40056,
    CmdChannelCable = 40100,
    CmdProperties = 40101,
    CmdPcScreen = 40102,
    CmdSheetClosed = 40103,
    CmdPreview = 40129,
    CmdPresetKeys = 40137,
    CmdDirectKeys = 40139,
    CmdCaptureDevice = 40197,
    CmdScheduleList = 40198,
    CmdScheduleAdd = 40199,
    CmdScheduleEpg = 40200,
    CmdRecordRetry = 40201,
    CmdSoftwareEncode = 40155,
    CmdLiveMode = 40156,
    CmdDvdVideo = 40157,
    CmdDvdPlayback = 40195,
    CmdFilePlayback = 40196,
    CmdPluginEvent = 40202,
    CmdPlayRestart = 40212,
    CmdDigit0 = 41000,
    CmdChannelCommit = 41010,
};

// Control-window displays written by the plug-in's callback (through WM_APP_SETTEXT): the
// panel's recording-time and remaining-time fields.
const int kRecordTimeDisplay = 1009;
const int kRemainingTimeDisplay = 1019;

// Private message of the control window: lParam is a heap copy of a display text (new[]) for
// the window in wParam, set on the viewer's thread and freed there.
const UINT WM_APP_SETTEXT = WM_APP + 1;

void DispatchCommand(HWND controlWindow, UINT id, LPARAM lParam);
// The commands that open the settings dialog at one of its pages.
bool IsSettingsPageCommand(UINT id);

// Hands the stored video-processing choice ("Deinterlace", 0 none to 4 median) to the plug-in.
void ApplyVideoProcessing();

// Pending channel-number entry ("" when none).
const std::string &ChannelEntryText();


// The plug-in's event callback (any thread).
LRESULT WINAPI OnPluginEvent(UINT code, PluginEventInfo info, const char *text);

// Starts the capture of a recording on the current plug-in (callback, BLF_StartCapture(0)),
// enters the recording state (held while a file plays), adds the media-library entry with the
// title and category (null for a manual recording) and sets the handshake event; false when it
// did not start.
bool StartPluginCapture(const char *title = nullptr, const char *category = nullptr);
// The input and the channel through the current plug-in, without the input command (which
// would end a file playback): used while a recording is made beside one.
bool SelectInputAndRefresh(int input);
// Channel digits pick preset buttons (40137) instead of typing a number (40139).
bool PresetKeysOn();
bool TuneChannelAndRefresh(bool cable, int channel);


// Still capture into folder (the name stem follows it); the file written, "" when none.
std::string CaptureStill(const char *folder, const char *stem);
