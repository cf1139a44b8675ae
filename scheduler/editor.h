// The schedule item editor: a property sheet over one schedule record and its recording trigger,
// run as the add wizard, as the edit tabs or with the format pages only, and the add and edit
// flows of the schedule list that store its result.
#pragma once
#include <windows.h>
#include <mstask.h>
#include <string>
#include "BaseDialog.h"
#include "IniDocument.h"
#include "binding.h"
#include "listwnd.h"
#include "record.h"

namespace halvik {

// The schedule folder's defaults of new items (HKCU ...\Settings\Scheduler) and encoder files.
extern const char kEditorDefaultsKey[];
extern const char kCardDefaultsFile[];      // "MPEGIV.pra": the card encoder's keys
extern const char kSoftwareDefaultsFile[];  // "MPEGKOV.pra": the software encoder's keys

class CScheduleSheet : public CBasePropSheet {
public:
    CScheduleSheet();

    ScheduleRecord record;
    CIniDocument channels;  // the viewer's "Channel.ini"
    std::string iepgFile;   // add mode from a programme file
    std::string station;
    TASK_TRIGGER trigger = {};
    bool isNew = true;
    bool paramsOnly = false;
    bool noFile = false;
    bool fromIepg = false;
    // Beyond the editor's own fields: the card the pages consult, the listed item being edited
    // (left out of the overlap check) and the caption of the parameters-only mode.
    CardState card;
    const ScheduleListItem *editing = nullptr;
    std::wstring caption;

    void OnInitDialog() override;
    // Adds the pages of the mode, runs the sheet; 1 when confirmed (OK or Finish).
    INT_PTR Run() override;

    // The channel table's name of a terrestrial (1..62) or cable (13..63) entry.
    std::string ChannelName(bool cable, int number) const;
    bool ChannelLocked(bool cable, int number) const;  // "Lock" not 0 (default 1)
};

// The channel of a station: terrestrial sections first, then cable, in four passes (the name
// against entries in use, against all, then the full-width form likewise). False when none.
bool FindStationChannel(const CIniDocument &channels, const std::string &station,
                        uint32_t *inputSourceType, int32_t *channelNumber);
// ASCII letters (and full-width small letters) to full-width capitals, digits and "+-=/_" to
// their full-width forms, in the system's code page; unchanged when it cannot be converted.
std::string ToFullWidth(const std::string &name);
// A start hour of 24 or more carried into the begin (and end) date, so that the job and the
// parameter file hold a real time of day.
void NormaliseTriggerStart(TASK_TRIGGER *trigger);

// The trigger in the record's recording times (begin date, start, length, repetition), as the
// sheet edits it; ApplyRecordToTrigger turns it into the job's trigger.
TASK_TRIGGER RecordingTrigger(const ScheduleRecord &record, const TASK_TRIGGER &jobTrigger);

// The sheet while it is open (the scheduler shows one at a time), else null.
HWND ScheduleSheetWindow();

// The list's add and edit: the sheet, then the item stored (SaveItem or EditItem); false when
// cancelled or the store failed (a message says which).
// iepgFile: a programme file whose title, times and station fill the new item, or null.
bool AddItemInteractive(HWND parent, const char *iepgFile = nullptr);
bool EditItemInteractive(HWND parent, const ScheduleListItem &item);

}  // namespace halvik
