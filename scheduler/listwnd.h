// The schedule list: every item (the service's own jobs and the recording utility library's
// items) as rows of a list view with its buttons, refreshed every 3 seconds.
#pragma once
#include <windows.h>
#include <mstask.h>
#include <functional>
#include <string>
#include <vector>
#include "binding.h"
#include "jobstore.h"
#include "record.h"
#include "timing.h"

namespace halvik {

struct ScheduleListItem {
    int id = -1;
    int kind = 0;  // 0 own job, 1 library item
    ScheduleRecord record;
    TASK_TRIGGER trigger = {};
    bool fileMissing = false;
    bool hasNext = false;
    int next[3] = {};  // year, month, day of the next run
};

// Own jobs first, then the library's items (none without the library).
std::vector<ScheduleListItem> LoadScheduleItems(CJobStore *store, CUtilityBinding *utility,
                                                const SYSTEMTIME &now);
// The next job starts of the rows, for the power rule of the engine.
std::vector<NextRun> NextRunsOf(const std::vector<ScheduleListItem> &items);
// The first row (other than the one being edited, when given) whose job overlaps the trigger's;
// false with its title when there is one, true when none overlaps.
bool FindConflictingItem(const std::vector<ScheduleListItem> &items, const TASK_TRIGGER &trigger,
                         const ScheduleListItem *editing, std::string *title);
// Text of a column 0 to 6.
std::wstring ListColumnText(const ScheduleListItem &item, int column);
// -1, 0 or +1 for the column's order (ascending), before the user's sort order is applied.
int CompareListItems(const ScheduleListItem &a, const ScheduleListItem &b, int column);
// True when the rows name the same items with the same times and channels.
bool SameListItem(const ScheduleListItem &a, const ScheduleListItem &b);

// The list dialog: a child of the list frame that fills it. trayMode: close hides the frame.
HWND CreateScheduleList(HWND frame, bool trayMode);
HWND ScheduleListWindow();
// Refreshes the list unless a modal dialog of the scheduler is open.
void RefreshScheduleList();
// The scheduler's modal dialog on screen (an editor sheet, the settings, a question), else null.
HWND OpenModalDialog();
// Runs one of the scheduler's modal dialogs (they are shown one at a time): when one is already
// open it is brought to the front and the result is 2 without running; otherwise run's result.
int RunModalDialog(const std::function<int()> &run);
// How many modal dialogs run now (0 or 1).
int ModalDialogDepth();
// The add sheet for the programme of an iEPG file.
void AddScheduleItemFromIepg(const char *file);

}  // namespace halvik
