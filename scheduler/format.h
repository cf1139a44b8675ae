// The recording format page of the item editor and the rules it applies: the drive's recordable
// minutes, the output path check and the output extension of the chosen format.
#pragma once
#include <windows.h>
#include <mstask.h>
#include <string>
#include "record.h"

namespace halvik {

// Minutes the drive of path can still record at the given rates, -1 when unknown (no drive
// root in the path, or the drive cannot be asked).
long long GetRecordableMinutes(const char *path, unsigned videoBitsPerSecond,
                               unsigned audioBitsPerSecond);

enum class OutputPathCheck { Ok, Refused, BadCharacter };
// Refuses empty and over-long paths and paths with characters a file name cannot hold; an
// accepted path is written back with "/" turned into "\" and runs of backslashes made single.
OutputPathCheck ValidateOutputPath(char *path, size_t size);

// The extension of the record's format and streams on its output path (card extensions from the
// card plug-in's settings; AVI always ".avi").
void ApplyOutputExtension(ScheduleRecord *record);

// The recordable minutes of the record's output drive at its format's rates (-1 for AVI).
long long RecordableMinutesOf(const ScheduleRecord &record);

// The format page's dialog procedure; lParam of its PROPSHEETPAGE points at a FormatPageState.
struct FormatPageState {
    ScheduleRecord *record;
    const TASK_TRIGGER *trigger;
    bool paramsOnly;
    bool isNew;
    bool hardware;  // the card has the hardware MPEG encoder
    long long minutes = -1;
};
INT_PTR CALLBACK FormatPageProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam);

}  // namespace halvik
