// The tray icon's menus and the enable rules of the main window's commands.
#pragma once
#include <windows.h>
#include <string>
#include <vector>

enum ManagerCommand : UINT {
    ID_MONITOR = 32771,
    ID_CHANNEL_SETTING = 32772,
    ID_MULTI_SCREEN = 32773,
    ID_ALBUM_EDIT = 32774,
    ID_CHANNEL_UP = 32776,
    ID_CHANNEL_DOWN = 32777,
    ID_SCHEDULE_LIST = 32778,
    ID_SCHEDULE_ADD = 32779,
    ID_IEPG_SITE = 32780,
    ID_MUTE = 32781,
    ID_RECINFO_TEST = 32788,
    ID_MANAGER_SETTING = 32792,
    ID_INPUT_PREVIOUS = 32795,
    ID_INPUT_NEXT = 32796,
    ID_PRESET_FIRST = 32804,
    ID_PRESET_LAST = 32815,
    ID_CANCEL_RECORDING = 32817,
    ID_PROPERTY = 32818,
    ID_PAVILO_RECORD = 32819,
    ID_PAVILO_KOV = 32820,
    ID_PAVILO_PLAYER = 32821,
    ID_PAVILO_RECORDER = 32822,
    ID_INPUT_VIDEO_SETTING = 32824,
    ID_OPEN_LOG = 32825,
    ID_TASK_SCHEDULER = 32826,
    ID_INPUT_COMPOSITE = 32829,
    ID_INPUT_SVIDEO = 32830,
    ID_INPUT_TUNER = 32831,
    ID_VIEWER_SCHEDULES = 32832,
    ID_APP_ABOUT = 57664,
    ID_APP_EXIT = 57665,
};

// What the menus and the command rules look at.
struct ManagerState {
    bool hasTuner = true;
    bool monitorVisible = false;
    bool multiScreen = false;
    bool jobRuns = false;         // a recording job of this manager
    bool otherRecording = false;  // the recording event exists and this manager runs no job
    bool muted = false;
    int input = 2;  // 0 composite, 1 S-Video, 2 tuner
    bool extendedMenu = false;
    bool guideSiteSet = false;
    bool paviloRunning = false;  // a window of the media suite exists
    bool viewerSchedules = false;  // the viewer is the program for scheduled recordings
    bool scheduleEnabled = true;   // the viewer can take scheduled recordings
    bool japanese = false;         // the menus of the Japanese resources
};

// False when the command's rule disables it in this state (it is then not carried out).
bool CommandEnabled(UINT id, const ManagerState &s);
// True when the command's item carries a check mark.
bool CommandChecked(UINT id, const ManagerState &s);

// A channel item of the right-button menu: its id (100 or less) and label.
struct TrayChannel {
    UINT id;
    std::string label;
    bool current;
};

// The popup of the left-button (left true) or right-button tray menu, trimmed and with its
// items enabled and checked for the state; fromMonitor drops the right menu's closing Exit;
// channels go at the top of the right menu. While the viewer takes the scheduled recordings the
// reduced menus (160 left, with the monitor hidden and no job; 161 right) are used: no media
// suite, multi-screen, album, input or channel items. The caller destroys it.
HMENU BuildTrayMenu(const ManagerState &s, bool left, bool fromMonitor,
                    const std::vector<TrayChannel> *channels = nullptr);

// A menu of the manager's resources in Japanese or English (the other language when the menu
// exists only there); nullptr when there is none. The caller destroys it.
HMENU LoadManagerMenu(UINT id, bool japanese);
// Popup index of that menu, on its own.
HMENU LoadManagerPopup(UINT id, int index, bool japanese);
