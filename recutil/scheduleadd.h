// The schedule-add sheet: a new item (wizard), a changed item (property sheet) or an item from an
// iEPG file (wizard), with its pages Date, Channel, DVD-VR, Output, Password, Confirm and iEPG.
#pragma once
#include "BaseDialog.h"
#include "iepg.h"
#include "paramfile.h"
#include "taskstore.h"
#include <mstask.h>
#include <memory>
#include <string>

namespace brakel {

class CScheduleAddSheet;

// The result of a wizard that was finished.
constexpr int kWizardFinish = 0x3025;

// Texts of the pages: printf into a string; a string-table text with its %1 replaced.
std::string TextPrintf(const char *format, ...);
std::string TextWith1(UINT id, const std::string &arg);

// Buttons and controls of a page by id.
inline bool Checked(HWND dlg, int id)
{
    return IsDlgButtonChecked(dlg, id) == BST_CHECKED;
}
inline void Check(HWND dlg, int id, bool on)
{
    CheckDlgButton(dlg, id, on ? BST_CHECKED : BST_UNCHECKED);
}
inline void Show(HWND dlg, int id, bool on)
{
    ShowWindow(GetDlgItem(dlg, id), on ? SW_SHOW : SW_HIDE);
}
inline void EnableId(HWND dlg, int id, bool on)
{
    EnableWindow(GetDlgItem(dlg, id), on);
}

// ---- Rules of the sheet, free of windows -------------------------------------------------

// Local times as 100 ns ticks (FILETIME arithmetic).
ULONGLONG TimeToTicks(const SYSTEMTIME &t);
SYSTEMTIME TicksToTime(ULONGLONG ticks);
constexpr ULONGLONG kMinuteTicks = 600000000ULL;

// Moves the trigger's start back by prepare minutes (weekly days one back when the start moves
// onto the previous day) and lengthens it by as much.
void ApplyPrepareTime(TASK_TRIGGER *trigger, int prepareMinutes);
// Whole minutes between the job's start and the file's start ("StartHour" 0 counting as 24
// whenever the trigger's hour is not 0).
int PrepareMinutesOf(const TASK_TRIGGER &trigger, int fileStartHour, int fileStartMinute);
// The item's last end has not passed (repeating items without an end date never pass).
bool ItemTimeNotPassed(const TASK_TRIGGER &trigger, int startHour, int startMinute,
                       int durationMinutes, const SYSTEMTIME &now);
// The item's recording runs at now (duration and prepare minutes counted from its start).
bool ItemRunningNow(const TASK_TRIGGER &trigger, int durationMinutes, int prepareMinutes,
                    const SYSTEMTIME &now);
// A station written in half-width letters and signs, in the full-width form of channel lists.
bool NormaliseStationName(const std::string &station, std::string *normalised);
// Duration between two times of day in minutes; equal times give a whole day.
int DurationBetween(const SYSTEMTIME &start, const SYSTEMTIME &end);

// File-name checks of the output page; questions and messages go through ask (text, box type
// -> IDYES/IDNO/IDOK). The name is normalised in place; false leaves the page open.
using AskUser = int (*)(void *context, const std::string &text, UINT type);
bool CheckOutputFileName(std::string *name, bool checkExisting, bool overwrite, AskUser ask,
                         void *context);
// Possible recording minutes on freeBytes for the bit rates (0 without a rate).
unsigned PossibleMinutes(ULONGLONG freeBytes, unsigned videoBitrate, unsigned audioBitrate);

// ---- Pages --------------------------------------------------------------------------------

class CScheduleAddPage : public CBasePropPage {
public:
    CScheduleAddPage(WORD templateId, CScheduleAddSheet *sheet);
    void OnNotify(UINT controlId, NMHDR *header) override;
    CScheduleAddSheet &Owner() const { return *owner_; }

protected:
    // 0 shows the page, -1 declines it (the wizard passes on in the same direction).
    virtual LONG_PTR OnSetActive() { return 0; }
    virtual bool OnLeave() { return true; }
    // 0 goes on, -1 stays.
    virtual LONG_PTR OnWizardNext() { return 0; }
    virtual LONG_PTR OnWizardBack() { return 0; }
    virtual bool OnWizardFinish() { return true; }
    // OK of a changed item: false keeps the sheet open on this page.
    virtual bool OnApplyChanges() { return true; }
    virtual void OnControlNotify(UINT controlId, NMHDR *header) { (void)controlId, (void)header; }
    void SetButtons(DWORD flags);
    int Ask(const std::string &text, UINT type);
    bool Wizard() const;
    CScheduleAddSheet *owner_;
};

class CScheduleAddIepg : public CScheduleAddPage {
public:
    explicit CScheduleAddIepg(CScheduleAddSheet *sheet) : CScheduleAddPage(3017, sheet) {}
    void OnInitDialog() override;

protected:
    LONG_PTR OnSetActive() override;
    LONG_PTR OnWizardNext() override;
};

class CScheduleAddDate : public CScheduleAddPage {
public:
    explicit CScheduleAddDate(CScheduleAddSheet *sheet) : CScheduleAddPage(108, sheet) {}
    void OnInitDialog() override;
    void OnCommand(UINT id, UINT code) override;

protected:
    LONG_PTR OnSetActive() override;
    bool OnLeave() override;
    LONG_PTR OnWizardNext() override;
    bool OnApplyChanges() override;
    void OnControlNotify(UINT controlId, NMHDR *header) override;

private:
    int Mode() const;
    void Enable();
    void ShowTimes();
    void ReadPickers();
    void Recompute();
    void HourMenu(UINT button, bool pm, bool start);
    void MinuteMenu(bool start);
    void DurationMenu();
    void UpdateWizardButtons();
    bool LastEndInFuture();
    bool Store();
    WORD Days() const;
    SYSTEMTIME first_{}, last_{}, start_{}, end_{}, duration_{};
};

class CScheduleAddChannel : public CScheduleAddPage {
public:
    explicit CScheduleAddChannel(CScheduleAddSheet *sheet) : CScheduleAddPage(3019, sheet) {}
    void OnInitDialog() override;
    void OnCommand(UINT id, UINT code) override;
    const std::string &PrepareText() const { return prepare_; }

protected:
    LONG_PTR OnSetActive() override;
    bool OnLeave() override;
    LONG_PTR OnWizardNext() override;
    bool OnApplyChanges() override;

private:
    void ReadRegistry();
    void WriteRegistry();
    int Input() const;
    int TaskType() const;
    int Band() const { return Input() == 2 ? 0 : 1; }
    int FillChannels(const std::string &station);
    void Enable();
    void InputChanged();
    void TaskTypeChanged();
    bool Apply();
    bool ReadRange(int id, int low, int high, int *value);
    bool tuner_ = false;
    int input_ = 2, audio_ = 0, mute_ = 0, taskPos_ = 0, preset_ = 0, wake_ = 1;
    int channelPos_ = 0, margin_ = 10, endMargin_ = 0, channelNumber_ = 0;
    bool taskByData_ = false;
    int taskData_ = 0;
    std::string prepare_ = "1";
    InputPictureSettings picture_{};
};

class CScheduleAddDvdVR : public CScheduleAddPage {
public:
    explicit CScheduleAddDvdVR(CScheduleAddSheet *sheet) : CScheduleAddPage(3044, sheet) {}
    ~CScheduleAddDvdVR() override;
    void OnInitDialog() override;
    void OnCommand(UINT id, UINT code) override;
    // Test seam: the process-wide drive set back to "not scanned".
    static void ForgetDrives();

protected:
    LONG_PTR OnSetActive() override;
    LONG_PTR OnWizardNext() override;
    bool OnApplyChanges() override;

private:
    void FillDrives();
    void ModeChanged();
    void UseProgramSetting();
    void CheckMedia();
    void Write();
    HMODULE morlin_ = nullptr;
};

class CScheduleAddOutput : public CScheduleAddPage {
public:
    explicit CScheduleAddOutput(CScheduleAddSheet *sheet) : CScheduleAddPage(107, sheet) {}
    void OnInitDialog() override;
    void OnCommand(UINT id, UINT code) override;
    std::string QualityLabel() const;
    bool HasAlbum() const;

protected:
    LONG_PTR OnSetActive() override;
    bool OnLeave() override;
    LONG_PTR OnWizardNext() override;
    LONG_PTR OnWizardBack() override;
    bool OnApplyChanges() override;

private:
    int Quality() const;
    int StreamForm() const;
    void FillStreams();
    void StreamChanged();
    void QualityChanged(bool buttons);
    void Texts();
    void EnableImportCheck();
    void SetExtension(bool mpeg2);
    void ShowAlbum();
    void Refer();
    void Setting();
    void Load();
    void Save();
    void Album();
    bool Validate();
    bool Write();
    void ReadRegistry();
    void WriteRegistry();
    std::string mpeg1_ = ".mpg", mpeg2_ = ".m2p";
    std::string paramFolder_, albumFolder_, albumName_, manualFile_;
    bool edited_ = false, checkExisting_ = true, checkSpace_ = true, importShown_ = false;
    bool filling_ = false;
    int quality_ = 2, overlay_ = 1, overwrite_ = 0, import_ = 0, stream_ = 0, addType_ = 0;
};

class CScheduleAddPassword : public CScheduleAddPage {
public:
    explicit CScheduleAddPassword(CScheduleAddSheet *sheet);
    void OnInitDialog() override;
    void OnCommand(UINT id, UINT code) override;
    bool SkipFlag() const { return skip_; }
    bool accountRequired = false;
    std::string account, password;

protected:
    LONG_PTR OnSetActive() override;
    LONG_PTR OnWizardNext() override;
    LONG_PTR OnWizardBack() override;
    bool OnApplyChanges() override;

private:
    bool Store();
    bool skip_ = false;
};

class CScheduleAddConfirm : public CScheduleAddPage {
public:
    explicit CScheduleAddConfirm(CScheduleAddSheet *sheet) : CScheduleAddPage(3020, sheet) {}

protected:
    LONG_PTR OnSetActive() override;
    LONG_PTR OnWizardBack() override;
    bool OnWizardFinish() override;
};

// ---- Sheet --------------------------------------------------------------------------------

class CScheduleAddSheet : public CBasePropSheet {
public:
    // A new item (id -1 or no path) or a changed item (an id and a path, even an empty one).
    CScheduleAddSheet(CTaskStore *store, HWND parent, int id, const char *paramFile);
    // An item from an iEPG file; the band (0 TV, 1 CATV, -1 none) is set afterwards.
    CScheduleAddSheet(CTaskStore *store, const char *iepgFile, HWND parent);
    ~CScheduleAddSheet() override;
    void SetBand(int value) { band = value; }
    // Shows the sheet and stores the item: IDOK, kWizardFinish, or IDCANCEL when nothing was stored.
    int RunSheet();
    void OnInitDialog() override;

    // The open sheet's window, if any; brings it to the front.
    static HWND OpenWindow();
    static void BringOpenSheetForward();
    // Posted to the sheet to bring it forward. The number is also the sheet's own PSM_SETCURSEL:
    // only a message carrying kBringForwardMark is taken as the request.
    static const UINT kBringForward = WM_USER + 101;
    static const LPARAM kBringForwardMark = 0x4252464C;

    // Changed items: the Output and DVD-VR pages follow the task type.
    void PagesForTaskType(int type);
    bool NtPlatform() const { return nt; }
    std::string ChannelTitle() const;
    std::string PrepareText() const;
    CScheduleAddOutput *OutputPage() const { return output_.get(); }
    CScheduleAddPassword *PasswordPage() const { return password_.get(); }
    const CIepgParser *Iepg() const { return iepg_.get(); }

    bool iepgMode = false;
    bool newItem = true;
    int taskType = 0;
    bool showDatePage = true;
    int band = -1;
    bool nt = true;
    TASK_TRIGGER trigger{};
    TaskItem item;
    std::string paramFile;
    CTaskStore *store;
    int id = -1;
    std::string prepareText;
    bool disabled = false;
    bool checkAccount = false;
    int channelNumber = 0;
    int durationMinutes = 60;
    std::string iepgTitle, iepgStation;

private:
    void Build();
    void Foreground();
    bool Finish(bool create);
    HPROPSHEETPAGE CreatePage(CScheduleAddPage *page);
    static LRESULT CALLBACK SheetProc(HWND w, UINT m, WPARAM wp, LPARAM lp);
    std::unique_ptr<CScheduleAddIepg> iepgPage_;
    std::unique_ptr<CScheduleAddDate> date_;
    std::unique_ptr<CScheduleAddChannel> channel_;
    std::unique_ptr<CScheduleAddDvdVR> dvdvr_;
    std::unique_ptr<CScheduleAddOutput> output_;
    std::unique_ptr<CScheduleAddPassword> password_;
    std::unique_ptr<CScheduleAddConfirm> confirm_;
    std::unique_ptr<CIepgParser> iepg_;
    std::string caption_;
    HWND parentWindow_;
    bool noPages_ = false, reserved_ = false, finished_ = false;
    bool outputShown_ = false, dvdvrShown_ = false;
    WNDPROC oldProc_ = nullptr;
    friend class CScheduleAddConfirm;
};

// The account page alone in a small sheet (BRAKEL_ScheduleItemInfo); false when cancelled.
bool RunAccountSheet(HWND parent, std::string *account, std::string *password);

}  // namespace brakel
