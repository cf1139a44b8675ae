// The manager's plain-text log "GRENLORC.LOG" beside its program, with its backup and its
// temporary file for the time the log is held elsewhere.
#pragma once
#include <windows.h>
#include <string>

struct ScheduleItemSummary;

class CRecordingLog {
public:
    // folder: where the log lives, with a final backslash (the program's folder).
    explicit CRecordingLog(const std::string &folder);
    ~CRecordingLog();
    CRecordingLog(const CRecordingLog &) = delete;
    CRecordingLog &operator=(const CRecordingLog &) = delete;

    void Open();
    void Close();
    void RetryOpen();  // in temporary mode: close and open again
    void Rotate();
    void Flush();

    void WriteMessage(unsigned id);
    void WriteStart(int retriesLeft, int retryCount);
    // outputForm false: the summary line and the file lines; true: the output-file lines only.
    void WriteSummary(const ScheduleItemSummary &s, bool outputForm);
    void WriteResult(const char *text, bool detailForm);
    void WriteLine(const char *text);

    bool IsOpen();
    bool TemporaryMode();
    // The file entries go to now.
    std::string CurrentFileName();
    const std::string &LogPath() const { return logPath_; }
    const std::string &BackupPath() const { return backupPath_; }
    const std::string &TempPath() const { return tempPath_; }

private:
    void OpenLocked();
    void CloseLocked();
    void MergeLocked();
    // One entry: the time stamp, then the text, then CR LF, under the lock.
    void Entry(const std::string &text);

    std::string logPath_, backupPath_, tempPath_;
    HANDLE file_ = INVALID_HANDLE_VALUE;
    bool temporary_ = false;
    CRITICAL_SECTION lock_;
};
