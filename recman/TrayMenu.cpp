/*
 * Builds the tray popups from menu resources and holds the rules that decide which commands are
 * enabled or checked. BuildTrayMenu picks a menu and a popup for the state, LoadManagerPopup
 * detaches that popup from its bar, and Apply trims it and sets each remaining command through
 * CommandEnabled and CommandChecked. Channel items and the removal of Exit come last, on the
 * finished popup. The rules depend only on the id and the ManagerState passed in, so menu and
 * command handling can share them.
 */
#include "TrayMenu.h"

namespace {

bool Trimmed(UINT id, const ManagerState &s)
{
    // This item has its own rule, tested first, so it applies with or without a tuner.
    if (id == ID_VIEWER_SCHEDULES) return !s.scheduleEnabled || s.monitorVisible || s.jobRuns;
    if (s.hasTuner) return false;
    return id == ID_PAVILO_RECORD || id == ID_IEPG_SITE || id == ID_PAVILO_KOV ||
           id == ID_INPUT_TUNER;
}

bool IsSeparator(HMENU menu, int at)
{
    MENUITEMINFOW mi = {};
    mi.cbSize = sizeof mi;
    mi.fMask = MIIM_FTYPE | MIIM_SUBMENU;
    return GetMenuItemInfoW(menu, at, TRUE, &mi) && (mi.fType & MFT_SEPARATOR) && !mi.hSubMenu;
}

// Trims the items the state has no use for (each with the separator that follows it) and sets
// the others' enabled and checked states, submenus included.
void Apply(HMENU menu, const ManagerState &s)
{
    // The index moves on only past items that stay, since a deletion shifts the next item into its
    // place. If item 3 is trimmed, the separator from 4 is now at 3 and goes too.
    for (int i = 0; i < GetMenuItemCount(menu);) {
        if (HMENU sub = GetSubMenu(menu, i)) {
            Apply(sub, s);
            ++i;
            continue;
        }
        const UINT id = GetMenuItemID(menu, i);
        // Separators report id 0, and an item that opens a submenu reports -1; neither has a
        // command rule.
        if (id == 0 || id == static_cast<UINT>(-1)) {
            ++i;
            continue;
        }
        if (Trimmed(id, s)) {
            DeleteMenu(menu, i, MF_BYPOSITION);
            if (i < GetMenuItemCount(menu) && IsSeparator(menu, i))
                DeleteMenu(menu, i, MF_BYPOSITION);
            continue;
        }
        EnableMenuItem(menu, i, MF_BYPOSITION | (CommandEnabled(id, s) ? MF_ENABLED : MF_GRAYED));
        CheckMenuItem(menu, i,
                      MF_BYPOSITION | (CommandChecked(id, s) ? MF_CHECKED : MF_UNCHECKED));
        ++i;
    }
}

}  // namespace

HMENU LoadManagerMenu(UINT id, bool japanese)
{
    HMODULE module = GetModuleHandleA(nullptr);
    const LANGID language = japanese ? MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT)
                                     : MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
    // The language is asked for explicitly, so the choice follows the flag and not the thread's
    // language. The second lookup accepts any language when the menu lacks the wanted one.
    HRSRC r = FindResourceExW(module, reinterpret_cast<LPCWSTR>(RT_MENU), MAKEINTRESOURCEW(id),
                              language);
    if (!r) r = FindResourceW(module, MAKEINTRESOURCEW(id), reinterpret_cast<LPCWSTR>(RT_MENU));
    const void *data = r ? LockResource(LoadResource(module, r)) : nullptr;
    return data ? LoadMenuIndirectW(data) : nullptr;
}

HMENU LoadManagerPopup(UINT id, int index, bool japanese)
{
    HMENU bar = LoadManagerMenu(id, japanese);
    if (!bar) return nullptr;
    HMENU popup = GetSubMenu(bar, index);
    // RemoveMenu only detaches the popup; DeleteMenu, or destroying the bar with the popup still
    // attached, would destroy it as well.
    if (popup) RemoveMenu(bar, index, MF_BYPOSITION);  // the popup outlives the bar
    DestroyMenu(bar);
    return popup;
}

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
    // Recording from the monitor needs it visible, while the suite's other commands below need it
    // hidden.
    case ID_PAVILO_RECORD: return !s.jobRuns && s.monitorVisible && s.input == 2;
    case ID_PAVILO_KOV:
        // Needs a tuner, and then the same conditions as the player and recorder.
        if (!s.hasTuner) return false;
        // fall through
    case ID_PAVILO_PLAYER:
    case ID_PAVILO_RECORDER: return !s.jobRuns && !s.monitorVisible && !s.paviloRunning;
    case ID_INPUT_COMPOSITE:
    case ID_INPUT_SVIDEO: return !s.jobRuns;
    case ID_INPUT_TUNER: return !s.jobRuns && s.hasTuner;
    default:
        // The presets need the visible monitor; ids without a rule here, such as mute or the log,
        // stay enabled.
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
    // The right menu is reduced whenever the viewer takes the schedules; the left one only with
    // the monitor hidden and no job. With the monitor visible, left therefore gives 129 and right
    // 161.
    const bool reduced = s.viewerSchedules && (!left || (!s.monitorVisible && !s.jobRuns));
    const UINT id = left ? (reduced ? 160 : 129) : (reduced ? 161 : 130);
    // Another program's recording comes first and selects popup 1, even with the extended menu on.
    const int popup = s.otherRecording ? 1 : left && s.extendedMenu ? 2 : 0;
    HMENU menu = LoadManagerPopup(id, popup, s.japanese);
    // The caller gets an empty popup to show and destroy when the resource is missing.
    if (!menu) return CreatePopupMenu();
    Apply(menu, s);
    // Inserted after Apply, which would clear their check marks because CommandChecked is false
    // for their ids. Three channels take positions 0 to 2 and the separator 3.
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
            // With eight items Exit was at 7 and the separator is at 6. Id 0 alone does not prove
            // a separator, so the type is checked before deleting.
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
