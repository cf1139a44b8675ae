// The manager's hidden main window: the job queue, its worker thread and the recording control.
#pragma once
#include <windows.h>
#include <deque>
#include <functional>
#include <string>
#include "BaseWnd.h"
#include "CardSession.h"
#include "CommandLine.h"
#include "JobPreparation.h"
#include "ManagerSettings.h"
#include "MonitorView.h"
#include "RecordingLog.h"
#include "RecordingInfoWnd.h"
#include "ChannelDigits.h"
#include "StandbyCountdown.h"
#include "TrayMenu.h"
#include "brakel.h"

enum : UINT {
    WM_GRENLO_TRAY = 0x46E,
    WM_GRENLO_STARTSTOP = 0x46F,
    WM_GRENLO_PLAY = 0x470,
    WM_GRENLO_IEPG = 0x471,
    WM_GRENLO_POWER = 0x472,
};

enum : UINT_PTR {
    kTimerOverlay = 100,
    kTimerChannelDigit = 101,
    kTimerJobEnd = 102,
    kTimerChannelOnly = 104,
    kTimerStartDelay = 105,
    kTimerCountdown = 106,
};

// One queued job: the received record and its own copy of the parameter file.
struct ManagerJob {
    ManagerStartCommand command;
    std::string paramFile;  // the copy (or the named file when no copy could be made)
    std::string namedFile;  // the file the job id names
    bool temporaryCopy = false;
    ~ManagerJob();
};

// The recording event's name on this system ("Global\..." on NT-family systems).
std::string RecordingEventName();
// The mutex's name for a window title.
std::string InstanceMutexName(const char *title);

// Writes the action's line and carries it out through the power seam: 0 hibernate, 1 standby,
// 2 reboot, 3 shut down, 4 power off, 5 log off. False for another action or a failed one.
bool CarryOutPowerAction(CRecordingLog &log, int action, bool ntFamily);

// The manager's registered window messages, registered at program load.
struct ManagerMessages {
    UINT scheduleList, scheduleAdd, openIepgUrl, queryDialogMode;
    static const ManagerMessages &Get()
    {
        static const ManagerMessages m = {RegisterWindowMessageA("QWM_GRENLO_SCHEDULE_LIST"),
                                          RegisterWindowMessageA("QWM_GRENLO_SCHEDULE_ADD"),
                                          RegisterWindowMessageA("QWM_GRENLO_OPEN_IEPG_URL"),
                                          RegisterWindowMessageA("QWM_GRENLO_QUERY_DIALOG_MODE")};
        return m;
    }
};

class CMainFrame : public CBaseWnd {
public:
    CMainFrame(const std::string &programFolder, uint32_t cardFlags);
    ~CMainFrame() override;

    bool CreateFrame(HINSTANCE instance, bool extendedMenu);
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    void SetStartedForJob() { startedForJob_ = true; }
    // The boards start-up found: their count and Y/C noise-reducer table.
    void SetBoards(int count, const uint8_t *ycNr);
    CRecordingLog &Log() { return log_; }
    size_t QueuedJobs() const { return queue_.size(); }
    // The countdown before the power action after the last job (nothing with StandbyMargin 0).
    void StartPowerCountdown();
    CStandbyCountdownDlg *Countdown() const { return countdown_; }
    CRecordingInfoWnd *RecordingInfo() const { return recInfo_; }
    // What the tray menus and the command rules see now.
    ManagerState State() const;
    CChildView *Monitor() const { return monitor_; }
    CCardSession &Session() { return session_; }
    bool Busy() const { return busy_; }
    // The monitor's band (0 TV, 1 CATV, 2 the third) and list (1 all, 2 presets): taken when the
    // utility library has channels of that kind, else the channel settings are asked for (false).
    bool SetBandKind(int band, int kind);
    // The utility library's channel count of a band's list (BRAKEL_GetTunerInfoCount).
    std::function<int(int band, int kind)> channelCount = [](int band, int kind) {
        return BRAKEL_GetTunerInfoCount(band, kind);
    };
    int Band() const { return band_; }
    int Kind() const { return kind_; }

private:
    static DWORD WINAPI RecordingWorkerThread(void *self);
    void RunWorker();
    static int RecordingCallback(int kind, intptr_t data, int value, void *user);

    LRESULT OnCopyData(HWND sender, const COPYDATASTRUCT *cds);
    void QueueJob(const ManagerStartCommand &command, const std::string &paramFile);
    LRESULT StartQueuedJob();
    bool PrepareCardJob(ManagerJob &job);
    bool StartCardRecordingJob(ManagerJob &job);
    bool StartViewerJob(ManagerJob &job);
    bool StartDvdVrJob(ManagerJob &job);
    void RestoreMonitorState();
    LRESULT StopJob();
    void FailStart();
    void RemoveFirstJob();
    void AddToMediaLibrary();
    static std::string ResultFileOf(const ManagerJob &job);
    bool GuideSiteReady() const;  // a guide-site address is set and the card has a tuner
    void WriteFailureResult(const ManagerJob &job, int code);
    void CreateRecordingEvent();
    void CloseRecordingEvent();
    void CancelCheck();
    void OnTimer(UINT_PTR id);
    void DoPowerAction(int action);
    void CloseCountdown();
    void OpenRecordingInfo(const ScheduleItemSummary &summary);
    void CloseRecordingInfo(const char *resultText);
    void PlayRecordingFile(const char *path);
    void CloseViewer();
    void OnTrayNotify(UINT mouseMessage);
    void ShowTrayMenu(bool left, bool fromMonitor);
    void OnCommand(UINT id);
    void RunModal(const std::function<void()> &dialog);
    void StartShell(const char *file, const char *parameters);
    void OpenLogFile();
    void EditAlbumCommand();
    void TestRecordingInfo();
    void OpenSettingsSheet();
    void SwitchScheduleProgram();
    void ToggleMonitor(bool unattended = false);
    void ScheduleOverlay(const ScheduleItemSummary *summary);
    void ShowOpenError();
    void CycleInput(bool next);
    void StartViewerMonitor();
    bool SelectChannel(int position);
    void ChannelStep(bool up);
    int ChannelPosition(const void *record) const;
    std::vector<TrayChannel> TrayChannels() const;
    void SaveViewValues();
    bool DigitsAccepted() const;
    void OnDigit(int digit, bool ctrl);
    bool CurrentChannel(void *record) const;
    void MultiScreen();
    void RecordByPavilo();
    void UpdateTray();
    void OnClose();

    CRecordingLog log_;
    ManagerOptions options_;
    CCardSession session_;
    CSpeakerMute speakers_;  // muted for a job of the outside DVD recording program
    HANDLE startEvent_ = nullptr, endEvent_ = nullptr, exitEvent_ = nullptr;
    HANDLE worker_ = nullptr;
    std::deque<ManagerJob *> queue_;
    bool trayAdded_ = false;
    bool busy_ = false;
    bool startedForJob_ = false;
    bool viewerRecording_ = false;
    bool noViewerAtFirstJob_ = false;
    bool extendedMenu_ = false;
    bool exiting_ = false;
    volatile LONG errorCode_ = 0;
    volatile LONG jobRunning_ = 0;  // read by the worker's cancel check
    volatile LONG bitrateNoted_ = 0;
    volatile LONG cancelRequested_ = 0;
    int retriesLeft_ = 0;
    bool jobIsCardRecording_ = false;
    // Monitor settings saved before a job changed them.
    bool savedMute_ = false;
    int savedKind_ = 3;
    int savedAudioMode_ = 1;
    // Requests this process posts to itself: 0x471 and 0x472 are taken only while one is pending.
    std::deque<std::string *> pendingIepg_;  // iEPG files handed over and not yet shown
    bool showingIepg_ = false;
    LONG pendingPower_ = 0;
    LONG pendingPlay_ = 0;
    void *recordingJob_ = nullptr;
    HANDLE recordingEvent_ = nullptr;
    std::string programFolder_;
    std::string mlibFile_, mlibStation_, mlibComment_;
    int mlibChannel_ = 0, mlibCatv_ = 0;
    int countdownElapsed_ = 0;
    CStandbyCountdownDlg *countdown_ = nullptr;
    CRecordingInfoWnd *recInfo_ = nullptr;
    CChildView *monitor_ = nullptr;
    bool monitorForJob_ = false;
    // The monitor's channel: band (0 TV, 1 CATV), list (1 all, 2 presets), positions in both.
    int band_ = 0, kind_ = 2, number_ = 1, favorite_ = 1;
    int boards_ = 1;
    CChannelDigits digits_;
    bool multiScreen_ = false;
    uint8_t ycNr_[10] = {0};
};
