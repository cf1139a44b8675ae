// Reader of iEPG program-guide files ("application/x-tv-program-info").
#pragma once
#include <windows.h>
#include <ctime>
#include <string>
#include <vector>

namespace brakel {

class CIepgParser {
public:
    explicit CIepgParser(const char *path);
    bool HasData() const { return !data_.empty(); }
    DWORD GetError() const { return error_; }
    std::string GetValue(const char *key) const;
    std::string GetVersion() const { return GetValue("version:"); }
    std::string GetStation() const { return GetValue("station:"); }
    std::string GetYear() const { return GetValue("year:"); }
    std::string GetMonth() const { return GetValue("month:"); }
    std::string GetDate() const { return GetValue("date:"); }
    std::string GetStart() const { return GetValue("start:"); }
    std::string GetEnd() const { return GetValue("end:"); }
    std::string GetSubtitle() const { return GetValue("program-subtitle:"); }
    std::string GetTitle() const;
    std::string GetBody() const;
    // The start as local standard time (no daylight saving; all zero for a date that is no date)
    // and the duration in whole minutes, 0 when the end, a day on at most, is not after the start.
    SYSTEMTIME GetStartAndDuration(int *durationMinutes) const;

private:
    size_t HeaderEnd() const;
    std::vector<char> data_;  // file content plus a terminating NUL; empty without data
    DWORD error_ = 0;
};

}  // namespace brakel

#include <mstask.h>

namespace brakel {

// What a schedule item takes from an iEPG file: a one-time trigger on the start date whose
// duration is the programme's plus 5 minutes per "Add" step (0..12) plus 1, and the parameter
// file's StartHour, StartMinute, Duration (with the extension) and job_name. False (nothing
// written) when there is no positive duration.
bool ApplyIepgToItem(const CIepgParser &parser, int addStep, const char *paramFile,
                     const char *jobName, TASK_TRIGGER *trigger);

}  // namespace brakel
