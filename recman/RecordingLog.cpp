/*
 * Appends time-stamped lines to a recording log that can be used from several threads. Public
 * methods take the lock and leave the file work to the Locked helpers, which expect it to be held.
 * When the main log can't be opened, entries go to a temporary file beside it. Once the main log
 * opens again, the merge appends those entries to it and removes the temporary file. Rotation
 * moves an old or large log to a single backup and starts a new one.
 */
#include "RecordingLog.h"
#include "ManagerStrings.h"
#include "brakel.h"
#include <cstdio>
#include <cstring>

namespace {

class Lock {
public:
    explicit Lock(CRITICAL_SECTION &cs) : cs_(cs) { EnterCriticalSection(&cs_); }
    ~Lock() { LeaveCriticalSection(&cs_); }
    Lock(const Lock &) = delete;
    Lock &operator=(const Lock &) = delete;

private:
    CRITICAL_SECTION &cs_;
};

// A short write counts as failure; size 0 succeeds without touching the file.
bool WriteAll(HANDLE h, const void *data, DWORD size)
{
    DWORD done = 0;
    return size == 0 || (WriteFile(h, data, size, &done, nullptr) && done == size);
}

// The arguments must match the placeholders of the string behind id. Results are cut at 1023
// characters.
std::string Format(unsigned id, ...)
{
    char buf[1024];
    va_list args;
    va_start(args, id);
    vsnprintf(buf, sizeof buf, ManagerString(id), args);
    va_end(args);
    return buf;
}

}  // namespace

CRecordingLog::CRecordingLog(const std::string &folder)
    : logPath_(folder + "GRENLORC.LOG"), backupPath_(folder + "GRENLOBK.LOG")
{
    // Replaces the four characters ".LOG", giving GRENLORC.tmp in the same folder. The folder must
    // end with its separator, since names are appended directly.
    tempPath_ = logPath_.substr(0, logPath_.size() - 4) + ".tmp";
    InitializeCriticalSection(&lock_);
}

CRecordingLog::~CRecordingLog()
{
    Close();
    DeleteCriticalSection(&lock_);
}

void CRecordingLog::Open()
{
    Lock l(lock_);
    OpenLocked();
}

void CRecordingLog::OpenLocked()
{
    if (file_ != INVALID_HANDLE_VALUE) return;
    // Sharing reads only makes this fail while another handle has the log open for writing, which
    // leads to the temporary file.
    file_ = CreateFileA(logPath_.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                        OPEN_ALWAYS, FILE_ATTRIBUTE_ARCHIVE, nullptr);
    if (file_ == INVALID_HANDLE_VALUE) {
        // Kept, not truncated: entries of an earlier open that are not merged yet stay.
        file_ = CreateFileA(tempPath_.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_ARCHIVE, nullptr);
        if (file_ == INVALID_HANDLE_VALUE) return;
        temporary_ = true;
    } else {
        temporary_ = false;
        MergeLocked();
    }
    SetFilePointer(file_, 0, nullptr, FILE_END);
}

void CRecordingLog::Close()
{
    Lock l(lock_);
    CloseLocked();
}

void CRecordingLog::CloseLocked()
{
    // Merging needs file_ still open. In temporary mode nothing is merged, and the entries wait
    // for a later open.
    if (!temporary_) MergeLocked();
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
    temporary_ = false;
}

void CRecordingLog::RetryOpen()
{
    Lock l(lock_);
    if (!temporary_) return;
    // The temporary handle must be closed first, because the merge opens that file with no
    // sharing. If the main log is still unavailable, OpenLocked continues at the end of the
    // temporary file.
    CloseLocked();
    OpenLocked();
}

void CRecordingLog::Flush()
{
    Lock l(lock_);
    if (file_ != INVALID_HANDLE_VALUE) FlushFileBuffers(file_);
}

bool CRecordingLog::IsOpen()
{
    Lock l(lock_);
    return file_ != INVALID_HANDLE_VALUE;
}

bool CRecordingLog::TemporaryMode()
{
    Lock l(lock_);
    return temporary_;
}

std::string CRecordingLog::CurrentFileName()
{
    Lock l(lock_);
    return temporary_ ? tempPath_ : logPath_;
}

void CRecordingLog::MergeLocked()
{
    if (temporary_ || file_ == INVALID_HANDLE_VALUE) return;
    if (GetFileAttributesA(tempPath_.c_str()) == INVALID_FILE_ATTRIBUTES) return;
    HANDLE t = CreateFileA(tempPath_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (t == INVALID_HANDLE_VALUE) return;
    if (GetFileSize(t, nullptr) > 0) {
        SetFilePointer(file_, 0, nullptr, FILE_END);
        char piece[1023];
        DWORD got = 0;
        while (ReadFile(t, piece, sizeof piece, &got, nullptr) && got > 0)
            WriteAll(file_, piece, got);
        WriteAll(file_, "\r\n", 2);
        // Emptied before the delete, so that if the delete fails the next merge finds size 0 and
        // doesn't copy the entries twice.
        SetFilePointer(t, 0, nullptr, FILE_BEGIN);
        SetEndOfFile(t);
    }
    CloseHandle(t);
    DeleteFileA(tempPath_.c_str());
}

void CRecordingLog::Rotate()
{
    Lock l(lock_);
    if (file_ == INVALID_HANDLE_VALUE || temporary_) return;
    MergeLocked();
    DWORD size = GetFileSize(file_, nullptr);
    char head[9] = {0};
    DWORD got = 0;
    // The first eight characters are the date stamp of the oldest entry. A log that doesn't begin
    // with "20" is left alone, whatever its size.
    if (size >= 8) {
        SetFilePointer(file_, 0, nullptr, FILE_BEGIN);
        if (!ReadFile(file_, head, 8, &got, nullptr)) got = 0;
    }
    if (got == 8 && head[0] == '2' && head[1] == '0') {
        // Today at 00:00 minus seven days, as a date stamp.
        SYSTEMTIME now;
        GetLocalTime(&now);
        now.wHour = now.wMinute = now.wSecond = now.wMilliseconds = 0;
        FILETIME ft;
        SystemTimeToFileTime(&now, &ft);
        ULARGE_INTEGER t;
        t.LowPart = ft.dwLowDateTime;
        t.HighPart = ft.dwHighDateTime;
        // FILETIME counts 100-nanosecond units, 10000000 to the second.
        t.QuadPart -= 7ull * 86400 * 10000000;
        ft.dwLowDateTime = t.LowPart;
        ft.dwHighDateTime = t.HighPart;
        SYSTEMTIME limit;
        FileTimeToSystemTime(&ft, &limit);
        char limitText[16];
        snprintf(limitText, sizeof limitText, "%04u%02u%02u", limit.wYear, limit.wMonth,
                 limit.wDay);
        // Year-month-day digits compare as text in date order. On the 10th the limit is the 3rd: a
        // log begun on the 2nd is rotated, one begun on the 3rd stays unless it exceeds 32768
        // bytes.
        if (memcmp(limitText, head, 8) > 0 || size > 32768) {
            CloseHandle(file_);
            // OpenLocked returns at once if file_ still holds a handle value.
            file_ = INVALID_HANDLE_VALUE;
            DeleteFileA(backupPath_.c_str());
            if (!MoveFileA(logPath_.c_str(), backupPath_.c_str())) DeleteFileA(logPath_.c_str());
            OpenLocked();
        }
    }
    if (file_ != INVALID_HANDLE_VALUE) SetFilePointer(file_, 0, nullptr, FILE_END);
}

// The text follows the 14-character stamp with no separator; empty text leaves a line with the
// stamp alone. Without an open file the entry is dropped.
void CRecordingLog::Entry(const std::string &text)
{
    Lock l(lock_);
    if (file_ == INVALID_HANDLE_VALUE) return;
    SYSTEMTIME now;
    GetLocalTime(&now);
    char stamp[32];
    snprintf(stamp, sizeof stamp, "%04u%02u%02u %02u:%02u", now.wYear, now.wMonth, now.wDay,
             now.wHour, now.wMinute);
    SetFilePointer(file_, 0, nullptr, FILE_END);
    if (!WriteAll(file_, stamp, static_cast<DWORD>(strlen(stamp)))) return;
    WriteAll(file_, text.data(), static_cast<DWORD>(text.size()));
    WriteAll(file_, "\r\n", 2);
}

void CRecordingLog::WriteMessage(unsigned id)
{
    Entry(ManagerString(id));
}

void CRecordingLog::WriteStart(int retriesLeft, int retryCount)
{
    // With retryCount 3, retriesLeft 3 is the first start and retriesLeft 1 logs retry 2.
    if (retriesLeft == retryCount)
        Entry(ManagerString(IDS_START));
    else
        Entry(Format(IDS_RETRY_START, static_cast<unsigned>(retryCount - retriesLeft)));
}

void CRecordingLog::WriteSummary(const ScheduleItemSummary &s, bool outputForm)
{
    if (!outputForm) {
        // The extra byte ends a name that fills its whole field.
        char name[sizeof s.channelName + 1];
        memcpy(name, s.channelName, sizeof s.channelName);
        name[sizeof s.channelName] = 0;
        Entry(Format(IDS_SUMMARY, s.startHour, s.startMinute, static_cast<unsigned>(s.duration),
                     name));
    }
    const char *const files[] = {s.mpeg, s.video, s.audio};
    for (const char *f : files) {
        char name[261];
        // Copies 260 bytes whatever the name's length, so each field must be at least that large.
        // Empty names get no line.
        memcpy(name, f, 260);
        name[260] = 0;
        if (name[0]) Entry(Format(outputForm ? IDS_OUTPUT_FILE : IDS_FILE, name));
    }
}

// Null text writes only the stamp, while an empty string still writes the label.
void CRecordingLog::WriteResult(const char *text, bool detailForm)
{
    if (!text) {
        Entry("");
        return;
    }
    Entry(std::string(ManagerString(detailForm ? IDS_DETAIL : IDS_RESULT)) + (text ? text : ""));
}

void CRecordingLog::WriteLine(const char *text)
{
    Entry(text ? text : "");
}
