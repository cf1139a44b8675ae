// The scheduled recording engine: queued items recorded by the viewer, one after the other.
#pragma once
#include <windows.h>
#include <cstdint>
#include <deque>
#include <string>
#include "record.h"

namespace halvik {

#pragma pack(push, 4)
struct ViewerRecordingRequest {  // 296 bytes
    int32_t jobId;
    int32_t input;
    int32_t band;
    int32_t channel;
    int32_t audio;
    int32_t overlay;
    int32_t recordWithViewer;
    int32_t mute;
    char paramFile[260];
    int32_t taskType;
};
#pragma pack(pop)
static_assert(sizeof(ViewerRecordingRequest) == 296, "ViewerRecordingRequest");

ViewerRecordingRequest BuildViewerRequest(const ScheduleRecord &record, int jobId,
                                          const char *paramCopy);
DWORD ViewerRequestCode(const ScheduleRecord &record);  // dwData 9, 3, 8 or 7

// Power actions go through this seam (tests replace it; the real one ends the session).
typedef void (*PowerActionFn)(int action);
void SetPowerActionFn(PowerActionFn fn);
void ExecutePowerAction(int action);
// The action's text (code page 932), as the countdown and the log show it; empty outside 0 to 4.
const char *PowerActionText(int action);
// The tray's state while items run: 0 idle, 1 request sent, 2 the viewer acknowledged.
typedef void (*TrayStateFn)(int state);
void SetTrayStateFn(TrayStateFn fn);

class CRecordingEngine;
// The countdown before a power action: true when it ran out, false when the user cancelled it
// (a key, a click, the mouse really moved), the recording manager began a recording, the engine
// took a new item, or a countdown is already on screen. 0 seconds: true at once.
bool ShowPowerCountdown(int action, int seconds, const CRecordingEngine *engine = nullptr);
// "StandbyMargin" of the recording manager's settings in seconds (0 counts as 20).
int StandbyMarginSeconds();
// The countdown's window while one runs (class "Halvik_PowerCountdown"), else null.
HWND PowerCountdownWindow();

class CRecordingEngine {
public:
    CRecordingEngine();
    ~CRecordingEngine();
    CRecordingEngine(const CRecordingEngine &) = delete;
    CRecordingEngine &operator=(const CRecordingEngine &) = delete;

    // Queues an item read from its parameter file (copied to a temporary file first).
    bool Queue(const char *paramFile, int jobId, bool overlay, bool mute);
    bool Busy() const { return busy_; }
    bool Idle() const { return !busy_ && queue_.empty(); }
    HANDLE Timer() const { return timer_; }
    void ArmRecordingTimer(bool useMargin);
    void StartScheduledRecording();
    // The running item's viewer stopped recording (or vanished): collect the outcome.
    void Poll();
    void FinishScheduledRecording(int result);
    void SetOwnerWindow(HWND owner) { owner_ = owner; }
    void SetExitAfterJob(bool exitAfterJob) { exitAfterJob_ = exitAfterJob; }
    // A power action that must wait until the process ends; -1 none.
    int DeferredPowerAction() const { return deferredPower_; }

    static bool StartViewer(bool monitorOn, bool tv);
    static bool CloseViewer();

private:
    struct Item {
        ScheduleRecord record;
        int jobId;
        std::string copy;  // temporary copy of the parameter file
    };
    Item current_;
    bool viewerStarted_ = false;
    std::deque<Item> queue_;
    bool busy_ = false;
    bool running_ = false;
    HANDLE timer_ = nullptr;
    HANDLE recording_ = nullptr;
    HWND owner_ = nullptr;
    bool exitAfterJob_ = false;
    int deferredPower_ = -1;
};

// Result file of an item started at startHour:startMinute; yesterday's date when the current hour
// is below the start hour (a recording over midnight).
bool WriteRecordingResult(const ScheduleRecord &record, int code, const SYSTEMTIME &now);

// True when the viewer records in another window station; only looks at the viewer's objects.
bool IsViewerRecordingElsewhere();

}  // namespace halvik
