// Recording jobs run inside the calling process: the timed job drives the encoder library,
// the DVD-VR job drives the outside DVD-VR program. One job exists per process at a time.
#pragma once
#include <windows.h>
#include <cstdint>
#include <string>
#include "brakel.h"

namespace brakel {

// 0 when the DVD-VR recording program can be used, -1 when not, or the system error code of a
// failed load of its drive library.
int VantrelAvailable();


enum JobKind {
    kProgress = 0,
    kPlannedLength = 1,
    kStarted = 2,
    kClosed = 3,
    kError = 4,
    kEncoderEvent = 5,
    kOutputFinished = 6,
    kEnded = 7
};
enum OutputType { kAudioOutput = 1, kVideoOutput = 2, kMuxOutput = 16 };

// The item's start: today at the start hour and minute; tomorrow when it is now 23 o'clock and
// the start hour is 0; yesterday when yesterday's start is still running (an item that began
// before midnight and is started after it).
SYSTEMTIME ItemStart(const SYSTEMTIME &now, int hour, int minute, int durationMinutes);
int64_t SecondsBetween(const SYSTEMTIME &from, const SYSTEMTIME &to);
SYSTEMTIME AddSeconds(const SYSTEMTIME &t, int64_t seconds);
// The result file of a parameter file in the result folder (empty when none is configured).
std::string ResultFileName(const char *paramFile, const SYSTEMTIME &now);

class RecordingJob {
public:
    RecordingJob(const char *paramFile, int flags, RecordingJobCallback callback, void *user);
    virtual ~RecordingJob();
    RecordingJob(const RecordingJob &) = delete;
    RecordingJob &operator=(const RecordingJob &) = delete;

    // Called in slot order by the exports and the worker thread.
    virtual int FinishOutput(int type, char *buffer, int size) = 0;  // 1 when the name was copied
    virtual bool BeginRecording() = 0;  // worker thread, at a timer tick while not recording
    virtual bool Start() = 0;           // caller's thread; false after reporting the failure
    virtual void Stop() = 0;            // sets done and ends the recording
    virtual void Close() = 0;           // caller's thread, never the worker's
    virtual void CheckTime(int64_t totalSeconds) = 0;  // worker thread, each tick while recording
    virtual void AddToAlbum(const std::string &file, bool video) = 0;
    virtual void NoteResult(int code) = 0;
    virtual bool HoldsEncoderReference() const = 0;

    void WriteResult();
    void AddMinutes(int minutes) { InterlockedExchangeAdd(&duration_, minutes); }
    const std::string &ParamFile() const { return paramFile_; }

protected:
    void Notify(int kind, intptr_t data, int value);
    bool StartWorker();
    void JoinWorker();                  // waits for the worker thread and deletes it
    bool CheckEndTime(int place9Data);  // false (after kind 4, place 9) when the end has passed
    SYSTEMTIME StartTime() const;

    std::string paramFile_, title_;
    int flags_;
    RecordingJobCallback callback_;
    void *user_;
    HANDLE done_, timeUp_, abort_;  // manual-reset
    HANDLE thread_ = nullptr;
    volatile LONG recording_ = 0;
    int startHour_ = 0, startMinute_ = 60;
    volatile LONG duration_ = 60;  // minutes, read at each tick
    int mediaMask_ = 0;            // 1 audio, 2 video, 3 both, 16 multiplexed
    std::string outputs_[3];       // multiplexed, video, audio

private:
    static DWORD WINAPI WorkerMain(void *self);
    void RunWorker();
};

class CTimedRecordingJob : public RecordingJob {
public:
    CTimedRecordingJob(int client, const char *paramFile, int flags, RecordingJobCallback cb,
                       void *user);
    ~CTimedRecordingJob() override;
    int FinishOutput(int type, char *buffer, int size) override;
    bool BeginRecording() override;
    bool Start() override;
    void Stop() override;
    void Close() override;
    void CheckTime(int64_t totalSeconds) override;
    void AddToAlbum(const std::string &file, bool video) override;
    void NoteResult(int code) override;
    bool HoldsEncoderReference() const override { return true; }

    // Encoder callbacks, delivered through the library-wide current job.
    void OnStatus(int code);
    void OnError(int value);
    void UnregisterCallbacks();

private:
    void ApplyInputPicture();
    void ApplyVideoCoding();
    void ApplyAudio();
    bool PrepareOutput(int type);
    std::string &OutputName(int type);
    void RestoreVideoCdMode();

    int client_;
    int videoCdBefore_ = -1;     // the client's Video CD mode before this job set it (-1: not set)
    CRITICAL_SECTION stopLock_;  // orders Stop against the worker and the callback threads
    bool callbacksRegistered_ = false;
};

class CDvdVrJob : public RecordingJob {
public:
    CDvdVrJob(const char *paramFile, int flags, RecordingJobCallback cb, void *user);
    ~CDvdVrJob() override;
    int FinishOutput(int, char *, int) override { return 1; }
    bool BeginRecording() override;
    bool Start() override;
    void Stop() override;
    void Close() override;
    void CheckTime(int64_t totalSeconds) override;
    void AddToAlbum(const std::string &, bool) override {}
    void NoteResult(int code) override;
    bool HoldsEncoderReference() const override { return false; }
    static std::string BuildProgramCommandLine(const char *paramFile, int durationMinutes);
    static UINT ExitCodeMessage(DWORD code);  // string id, 0 for none

private:
    HANDLE process_ = nullptr;
    volatile LONG seconds_ = 0;
    volatile LONG exitCode_ = STILL_ACTIVE;
    bool resultWritten_ = false;
    bool closing_ = false;
};

}  // namespace brakel
