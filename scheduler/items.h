// Schedule items: the scheduler's own jobs and the recording utility library's items.
#pragma once
#include <windows.h>
#include <mstask.h>
#include "binding.h"
#include "jobstore.h"
#include "record.h"

struct ScheduleItemBlock;

namespace halvik {

// Card MPEG items and items of the DVD-VR program belong to the recording utility library.
bool IsLibraryItem(const ScheduleRecord &record);
// The launcher for items recorded or viewed with the viewer; null (the recording manager) else.
std::string GetItemApplication(uint32_t taskType);
void BuildManagerItemBlock(const ScheduleRecord &record, const TASK_TRIGGER &trigger, char *account,
                           char *password, ScheduleItemBlock *block);

// The utility binding may be unloaded (library items then fail with 1).
HRESULT SaveItem(CJobStore *store, CUtilityBinding *utility, int id, ScheduleRecord *record,
                 const TASK_TRIGGER &trigger, const char *account, const char *password,
                 bool runNow);
// An edited item (id: the own job's id or the library item's id), by its kinds before and after.
// Whatever replaces the old item is made first: a failure leaves the old item and its file.
HRESULT EditItem(CJobStore *store, CUtilityBinding *utility, const ScheduleRecord &before, int id,
                 ScheduleRecord *after, const TASK_TRIGGER &trigger, const char *account,
                 const char *password, bool runNow);
HRESULT DeleteItem(CJobStore *store, CUtilityBinding *utility, const ScheduleRecord &record);

}  // namespace halvik

extern "C" {
int __cdecl HALVOR_ScheduleItemAdd(ScheduleItemBlock *block, void *unused, int runNow);
int __cdecl HALVOR_ScheduleItemDel(const char *path);
int __cdecl HALVOR_ScheduleItemInfo(ScheduleItemBlock *block, int *lead);
int __cdecl HALVOR_GetRecordableTime(const char *path, const char *folder, int *seconds);
int __cdecl HALVOR_GetDefaultParam(const char *path);
int __cdecl HALVOR_GetParamString();
// The parameters-only sheet over a parameter file: 0 when confirmed and written, 1 otherwise.
int __cdecl HALVOR_ParamDialog(HWND parent, const char *caption, const char *path);
int __cdecl HALVOR_Main(const char *modulePath, const char *commandLine);
}
