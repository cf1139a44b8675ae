// The schedule item editor: a property sheet with the date and time page, the recording
// settings page and the confirmation page over one record and its recording trigger, and the
// add and edit flows of the schedule list that store its result.
#pragma once
#include <windows.h>
#include <mstask.h>
#include "listwnd.h"
#include "record.h"

namespace halvik {

// The trigger in the record's recording times (begin date, start, length, repetition), as the
// sheet edits it; ApplyRecordToTrigger turns it into the job's trigger.
TASK_TRIGGER RecordingTrigger(const ScheduleRecord &record, const TASK_TRIGGER &jobTrigger);

// Runs the sheet on the record and trigger; true when the user confirmed with OK.
// caption: the sheet's title (its window is "#32770" with that caption); editing: the listed
// item being edited, left out of the overlap check (null when adding). paramsOnly: only the
// recording format and confirmation pages (isNewFile: the parameter file does not exist yet).
bool RunScheduleSheet(HWND parent, const wchar_t *caption, ScheduleRecord *record,
                      TASK_TRIGGER *trigger, const ScheduleListItem *editing,
                      bool paramsOnly = false, bool isNewFile = false);

// The sheet while it is open (the scheduler shows one at a time), else null.
HWND ScheduleSheetWindow();

// The list's add and edit: the sheet, then the item stored (SaveItem or EditItem); false when
// cancelled or the store failed (a message says which).
// iepgFile: a programme file whose title, times and station fill the new item, or null.
bool AddItemInteractive(HWND parent, const char *iepgFile = nullptr);
bool EditItemInteractive(HWND parent, const ScheduleListItem &item);

}  // namespace halvik
