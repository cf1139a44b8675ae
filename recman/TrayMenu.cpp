#include "TrayMenu.h"
#include <cwchar>

namespace {

struct Item {
    UINT id;  // 0 separator; a submenu when sub is set
    const char *text;
    const Item *sub = nullptr;
};

const Item kEnd = {0, nullptr};

const Item kPavilo[] = {
    {ID_PAVILO_RECORD, "&Recording by Pavilo"},
    {ID_PAVILO_KOV, "K&OV Mode"},
    {ID_PAVILO_PLAYER, "Video &Player Mode"},
    {ID_PAVILO_RECORDER, "Vidoe Re&cording Mode"},
    kEnd,
};

const Item kExt[] = {
    {ID_MULTI_SCREEN, "Multi Screen(&B)"},
    {ID_ALBUM_EDIT, "Album &Edit..."},
    kEnd,
};

#define NORMAL_ITEMS                                                                               \
    {ID_APP_ABOUT, "&About..."}, {0, ""}, {ID_MONITOR, "&Monitor"}, {ID_MUTE, "Mute &Sound"},      \
        {0, ""}, {ID_SCHEDULE_LIST, "Schedule &List..."},                                          \
        {ID_SCHEDULE_ADD, "Add &New Schedule..."}, {ID_IEPG_SITE, "&iEPG..."}, {0, ""},            \
        {1, "Execute &Pavilo", kPavilo}, {0, ""}, {ID_CHANNEL_SETTING, "Channel &Setting..."},     \
        {ID_INPUT_VIDEO_SETTING, "Input &Video Setting..."},                                       \
        {ID_MANAGER_SETTING, "&Grenlo Setting..."},                                                \
    {                                                                                              \
        0, ""                                                                                      \
    }

const Item kNormal[] = {NORMAL_ITEMS, {ID_APP_EXIT, "E&xit"}, kEnd};
const Item kExtended[] = {NORMAL_ITEMS, {1, "Ext", kExt}, {0, ""}, {ID_APP_EXIT, "E&xit"}, kEnd};
#undef NORMAL_ITEMS

// Texts are UTF-8; only the Japanese menus carry this item.
const char kViewerSchedulesText[] = "予約録画にHALYARDを使用する";

// Menu 160: the left menu while the viewer takes the scheduled recordings.
const Item kReducedLeft[] = {
    {ID_APP_ABOUT, "&About..."},
    {0, ""},
    {ID_MONITOR, "&Monitor"},
    {ID_MUTE, "Mute &Sound"},
    {0, ""},
    {ID_SCHEDULE_LIST, "Schedule &List..."},
    {ID_SCHEDULE_ADD, "Add &New Schedule..."},
    {ID_IEPG_SITE, "&iEPG..."},
    {0, ""},
    {ID_VIEWER_SCHEDULES, kViewerSchedulesText},
    {0, ""},
    {ID_MANAGER_SETTING, "&Grenlo Setting..."},
    {0, ""},
    {ID_APP_EXIT, "E&xit"},
    kEnd,
};

const Item kRec[] = {
    {ID_APP_ABOUT, "&About..."},
    {ID_CANCEL_RECORDING, "&Cancel Recorgin"},
    {0, ""},
    {ID_APP_EXIT, "E&xit"},
    kEnd,
};

const Item kSettings[] = {
    {ID_MANAGER_SETTING, "&Grenlo Setting..."},
    {ID_CHANNEL_SETTING, "Channel &Setting..."},
    {ID_INPUT_VIDEO_SETTING, "Input &Video Setting..."},
    kEnd,
};

const Item kInputs[] = {
    {ID_INPUT_COMPOSITE, "&COMPOSITE"},
    {ID_INPUT_SVIDEO, "&S-VIDEO"},
    {ID_INPUT_TUNER, "&TUNER"},
    kEnd,
};

const Item kRight[] = {
    {1, "Setting &Dialog", kSettings},
    {ID_PROPERTY, "&Property..."},
    {0, ""},
    {ID_MONITOR, "&Monitor"},
    {ID_MUTE, "Mute &Sound"},
    {1, "&Input", kInputs},
    {0, ""},
    {ID_TASK_SCHEDULER, "Open &Task Scheduler"},
    {ID_OPEN_LOG, "Open &Log file"},
    {0, ""},
    {ID_APP_EXIT, "E&xit"},
    kEnd,
};

const Item kReducedSettings[] = {
    {ID_MANAGER_SETTING, "&Grenlo Setting..."},
    kEnd,
};

// Menu 161: the right menu while the viewer takes the scheduled recordings.
const Item kReducedRight[] = {
    {1, "Setting &Dialog", kReducedSettings},
    {ID_PROPERTY, "&Property..."},
    {0, ""},
    {ID_MONITOR, "&Monitor"},
    {ID_MUTE, "Mute &Sound"},
    {0, ""},
    {ID_VIEWER_SCHEDULES, kViewerSchedulesText},
    {0, ""},
    {ID_TASK_SCHEDULER, "Open &Task Scheduler"},
    {ID_OPEN_LOG, "Open &Log file"},
    {0, ""},
    {ID_APP_EXIT, "E&xit"},
    kEnd,
};

bool Trimmed(UINT id, const ManagerState &s)
{
    if (id == ID_VIEWER_SCHEDULES) return !s.scheduleEnabled || s.monitorVisible || s.jobRuns;
    if (s.hasTuner) return false;
    return id == ID_PAVILO_RECORD || id == ID_IEPG_SITE || id == ID_PAVILO_KOV ||
           id == ID_INPUT_TUNER;
}

std::wstring FromUtf8(const char *text)
{
    int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    std::wstring w(n > 0 ? n : 1, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, -1, &w[0], n);
    w.resize(wcslen(w.c_str()));
    return w;
}

HMENU Build(const Item *items, const ManagerState &s)
{
    HMENU menu = CreatePopupMenu();
    bool skipSeparator = false;
    for (const Item *i = items; i->text; ++i) {
        if (i->sub) {
            HMENU sub = Build(i->sub, s);
            AppendMenuW(menu, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(sub),
                        FromUtf8(i->text).c_str());
            skipSeparator = false;
            continue;
        }
        if (i->id == 0) {
            if (!skipSeparator) AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
            skipSeparator = false;
            continue;
        }
        // A trimmed item goes with the separator that follows it.
        if (Trimmed(i->id, s)) {
            skipSeparator = (i + 1)->text && (i + 1)->id == 0 && !(i + 1)->sub;
            continue;
        }
        skipSeparator = false;
        UINT flags = MF_STRING;
        if (!CommandEnabled(i->id, s)) flags |= MF_GRAYED;
        if (CommandChecked(i->id, s)) flags |= MF_CHECKED;
        AppendMenuW(menu, flags, i->id, FromUtf8(i->text).c_str());
    }
    return menu;
}

// The Japanese menus 129 and 130: the viewer-schedules item and a separator after the schedule
// items (left) or before the Task Scheduler item (right).
void InsertViewerSchedules(HMENU menu, bool left, const ManagerState &s)
{
    if (Trimmed(ID_VIEWER_SCHEDULES, s)) return;
    int at = -1;
    for (int k = 0; k < GetMenuItemCount(menu); ++k) {
        const UINT id = GetMenuItemID(menu, k);
        if (left && (id == ID_SCHEDULE_LIST || id == ID_SCHEDULE_ADD || id == ID_IEPG_SITE))
            at = k + 2;  // past the separator that ends the schedule items
        if (!left && id == ID_TASK_SCHEDULER) at = k;
    }
    if (at < 0 || at > GetMenuItemCount(menu)) return;
    InsertMenuW(menu, at, MF_BYPOSITION | MF_STRING | (s.viewerSchedules ? MF_CHECKED : 0),
                ID_VIEWER_SCHEDULES, FromUtf8(kViewerSchedulesText).c_str());
    InsertMenuW(menu, at + 1, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
}

}  // namespace

bool CommandEnabled(UINT id, const ManagerState &s)
{
    bool monitorFree = s.monitorVisible && !s.multiScreen && !s.jobRuns;
    switch (id) {
    case ID_APP_EXIT:
    case ID_MONITOR: return !s.multiScreen;
    case ID_CHANNEL_SETTING:
    case ID_MANAGER_SETTING: return !s.multiScreen && !s.jobRuns;
    case ID_MULTI_SCREEN:
    case ID_CHANNEL_UP:
    case ID_CHANNEL_DOWN:
    case ID_INPUT_PREVIOUS:
    case ID_INPUT_NEXT:
    case ID_INPUT_VIDEO_SETTING: return monitorFree;
    case ID_IEPG_SITE: return s.guideSiteSet && s.hasTuner;
    case ID_PAVILO_RECORD: return !s.jobRuns && s.monitorVisible && s.input == 2;
    case ID_PAVILO_KOV:
        if (!s.hasTuner) return false;
        // fall through
    case ID_PAVILO_PLAYER:
    case ID_PAVILO_RECORDER: return !s.jobRuns && !s.monitorVisible && !s.paviloRunning;
    case ID_INPUT_COMPOSITE:
    case ID_INPUT_SVIDEO: return !s.jobRuns;
    case ID_INPUT_TUNER: return !s.jobRuns && s.hasTuner;
    default:
        if (id >= ID_PRESET_FIRST && id <= ID_PRESET_LAST) return s.monitorVisible && !s.jobRuns;
        return true;
    }
}

bool CommandChecked(UINT id, const ManagerState &s)
{
    switch (id) {
    case ID_MONITOR: return s.monitorVisible;
    case ID_MUTE: return s.muted;
    case ID_INPUT_COMPOSITE: return s.input == 0;
    case ID_INPUT_SVIDEO: return s.input == 1;
    case ID_INPUT_TUNER: return s.input == 2;
    case ID_VIEWER_SCHEDULES: return s.viewerSchedules;
    default: return false;
    }
}

HMENU BuildTrayMenu(const ManagerState &s, bool left, bool fromMonitor,
                    const std::vector<TrayChannel> *channels)
{
    const bool reduced = s.viewerSchedules && (!left || (!s.monitorVisible && !s.jobRuns));
    const Item *items = s.otherRecording ? kRec
                        : !left          ? (reduced ? kReducedRight : kRight)
                        : reduced        ? kReducedLeft
                        : s.extendedMenu ? kExtended
                                         : kNormal;
    HMENU menu = Build(items, s);
    if (s.japanese && !reduced && !s.otherRecording) InsertViewerSchedules(menu, left, s);
    if (!left && !s.otherRecording && channels && !channels->empty()) {
        UINT at = 0;
        for (const TrayChannel &c : *channels)
            InsertMenuA(menu, at++, MF_BYPOSITION | MF_STRING | (c.current ? MF_CHECKED : 0), c.id,
                        c.label.c_str());
        InsertMenuA(menu, at, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
    }
    if (!left && fromMonitor && s.monitorVisible) {
        // The monitor's middle button: no Exit at the end, nor the separator before it.
        int n = GetMenuItemCount(menu);
        if (n > 0 && GetMenuItemID(menu, n - 1) == ID_APP_EXIT) {
            DeleteMenu(menu, n - 1, MF_BYPOSITION);
            if (n > 1 && GetMenuItemID(menu, n - 2) == 0) {
                MENUITEMINFOA mi = {};
                mi.cbSize = sizeof mi;
                mi.fMask = MIIM_FTYPE;
                if (GetMenuItemInfoA(menu, n - 2, TRUE, &mi) && (mi.fType & MFT_SEPARATOR))
                    DeleteMenu(menu, n - 2, MF_BYPOSITION);
            }
        }
    }
    return menu;
}
