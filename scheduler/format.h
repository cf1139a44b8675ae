// The recording format page of the item editor and the rules it applies: the drive's recordable
// minutes, the output path check and the output extension of the chosen format.
#pragma once
#include <windows.h>
#include <mstask.h>
#include <string>
#include "BaseDialog.h"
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
void GetOutputExtension(ScheduleRecord *record);

// The recordable minutes of the record's output drive at its format's rates (-1 for AVI).
long long RecordableMinutesOf(const ScheduleRecord &record);

class CScheduleSheet;
class CFormatPanel;
class CDvdvrPanel;

// The recording format page (template 114): the task list and, at its placeholder, the format
// panel (117) or the DVD-VR panel (126).
class CFormatPage : public CBasePropPage {
public:
    CFormatPage();
    ~CFormatPage() override;
    CScheduleSheet *Owner() const { return (CScheduleSheet *)Sheet(); }
    void OnInitDialog() override;
    void OnDestroy() override;
    void ReadControls() override;
    void UpdateControls() override;
    void OnCommand(UINT id, UINT code) override;
    void OnNotify(UINT id, NMHDR *header) override;
    // The leave check of Next and OK: the space question, then the path and its folder.
    bool Accept();

    CFormatPanel *formatPanel;
    CDvdvrPanel *dvdvrPanel;
    CBaseDialog *panelInUse = nullptr;
    long long minutes = -1;
    bool paramsOnly = false, isNew = false;
};

// The file-name dialog (template 127) on copies of the naming mode, start number and path;
// OK refuses a path that does not fit the record's field, with a message.
class CFileNameDialog : public CBaseDialog {
public:
    explicit CFileNameDialog(ScheduleRecord *record);
    void OnInitDialog() override;
    void ReadControls() override;
    void OnCommand(UINT id, UINT code) override;
    void OnOK() override;

    ScheduleRecord *record;
    uint32_t mode, startNumber;
    std::wstring path;
};

// The utility library's check of parameters for a DVD-VR import: 0 when they suit, -1 when the
// library or its export is missing.
int KovCheckParam(int a, int stream, int c, int videoBitRate, int samplingRate, int audioBitRate);
int KovCheckModule();

}  // namespace halvik
