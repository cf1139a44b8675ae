/*
 * Reads a TV programme guide file and turns it into a one-time task trigger. The constructor loads
 * the whole file and keeps it only if it begins with the expected content type; otherwise the
 * buffer is empty and GetValue, GetBody and GetTitle return empty strings. ApplyIepgToItem takes
 * start and duration from the parser, fills the trigger and passes the lengthened recording time
 * and the job name on with the parameter file name.
 */
#include "iepg.h"
#include <mbstring.h>
#include <cstdlib>
#include <cstring>

namespace brakel {

static const char kContentType[] = "Content-type: application/x-tv-program-info";

CIepgParser::CIepgParser(const char *path)
{
    HANDLE h =
        CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error_ = GetLastError();
        return;
    }
    DWORD high = 0, size = GetFileSize(h, &high);
    if (size == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) {
        error_ = GetLastError();
        CloseHandle(h);
        return;
    }
    // A nonzero high word means 4 GB or more. The limit also keeps size + 1 from wrapping.
    if (high != 0 || size > 16 * 1024 * 1024) {  // a guide file is a few kilobytes
        error_ = ERROR_FILE_TOO_LARGE;
        CloseHandle(h);
        return;
    }
    try {
        // The extra zero byte ends the text for the string functions. The other methods subtract
        // it again with size() - 1, so they must rule out an empty buffer first.
        data_.assign(size + 1, 0);
    } catch (...) {
        data_.clear();
        CloseHandle(h);
        return;
    }
    DWORD got = 0;
    if (!ReadFile(h, data_.data(), size, &got, nullptr) || got != size) {
        error_ = got != size && GetLastError() == NO_ERROR ? ERROR_HANDLE_EOF : GetLastError();
        data_.clear();
    }
    CloseHandle(h);
    size_t n = sizeof kContentType - 1;
    // The comparison ignores case and counts bytes. A file of another type only empties the
    // buffer; error_ is not changed.
    if (!data_.empty() && (size < n || _mbsnbicmp((const unsigned char *)data_.data(),
                                                  (const unsigned char *)kContentType, n) != 0))
        data_.clear();
}

// The header runs to the first empty line; keys are looked up only there, at line starts, so
// a key word inside the free text or inside another value is never taken.
size_t CIepgParser::HeaderEnd() const
{
    // Needs a non-empty buffer, or the subtraction wraps around; GetValue checks that before
    // calling.
    size_t len = data_.size() - 1;
    for (size_t i = 0; i + 1 < len; ++i) {
        if (data_[i] == '\n' && data_[i + 1] == '\n') return i;
        if (i + 3 < len && data_[i] == '\r' && data_[i + 1] == '\n' && data_[i + 2] == '\r' &&
            data_[i + 3] == '\n')
            return i;
    }
    return len;
}

std::string CIepgParser::GetValue(const char *key) const
{
    if (data_.empty()) return "";
    size_t end = HeaderEnd(), klen = strlen(key);
    const char *buf = data_.data();
    for (size_t pos = 0; pos < end;) {
        size_t eol = pos;
        while (eol < end && buf[eol] != '\r' && buf[eol] != '\n') ++eol;
        // The key includes its colon and the first matching line wins. With the key "start:", the
        // line "start: 19:30" gives "19:30".
        if (eol - pos >= klen &&
            _mbsnbicmp((const unsigned char *)buf + pos, (const unsigned char *)key, klen) == 0) {
            size_t v = pos + klen;
            while (v < eol && buf[v] == ' ') ++v;
            return std::string(buf + v, eol - v);
        }
        pos = eol;
        while (pos < end && (buf[pos] == '\r' || buf[pos] == '\n')) ++pos;
    }
    return "";
}

std::string CIepgParser::GetBody() const
{
    if (data_.empty()) return "";
    size_t len = data_.size() - 1;
    const char *b = data_.data();
    for (size_t i = 0; i + 5 <= len; ++i) {
        if (i + 4 <= len && memcmp(b + i, "\r\n\r\n", 4) == 0)
            return std::string(b + i + 4, len - i - 4);
        if (memcmp(b + i, "\n\n", 2) == 0) return std::string(b + i + 2, len - i - 2);
    }
    return "";
}

std::string CIepgParser::GetTitle() const
{
    std::string v = GetValue("program-title:");
    if (v.empty()) return v;
    // The replacement is done on wide characters because in some double-byte code pages the second
    // byte of a character can equal a backslash. Both separators become full-width signs, so the
    // title no longer contains path separators.
    wchar_t w[513] = {0};
    int n = MultiByteToWideChar(CP_ACP, 0, v.c_str(), -1, w, 512);
    if (n <= 0) return v;
    for (wchar_t *p = w; *p; ++p) {
        if (*p == L'/')
            *p = 0xFF0F;
        else if (*p == L'\\')
            *p = 0xFFE5;
    }
    char out[513] = {0};
    int m = WideCharToMultiByte(CP_ACP, 0, w, -1, out, 512, nullptr, nullptr);
    if (m <= 0) return v;
    return out;
}

static void SplitTime(const std::string &s, int *hour, int *minute)
{
    size_t colon = s.find(':');
    if (colon == std::string::npos) {
        *hour = 0;
        *minute = atoi(s.c_str()) % 60;
        return;
    }
    *hour = atoi(s.substr(0, colon).c_str());
    *minute = atoi(s.c_str() + colon + 1) % 60;
}

SYSTEMTIME CIepgParser::GetStartAndDuration(int *duration) const
{
    *duration = 0;
    SYSTEMTIME st = {};
    // A missing or non-numeric field becomes 0 and fails the range check. The caller then gets an
    // all-zero time, which ApplyIepgToItem recognises by wYear 0.
    int year = atoi(GetYear().c_str()), month = atoi(GetMonth().c_str()),
        day = atoi(GetDate().c_str());
    int sh, sm, eh, em;
    SplitTime(GetStart(), &sh, &sm);
    SplitTime(GetEnd(), &eh, &em);
    if (year < 1970 || year > 3000 || month < 1 || month > 12 || day < 1 || day > 31 || sh < 0 ||
        sm < 0 || eh < 0 || em < 0)
        return st;
    // Standard time: mktime with isdst 0; guides write programmes after midnight as hours 24 and
    // above, which belong to the next day.
    struct tm s = {};
    // mktime carries the extra day over month and year ends: 31 December at 25:30 goes in as day
    // 32, 01:30, and comes out as 1 January, 01:30.
    s.tm_year = year - 1900, s.tm_mon = month - 1, s.tm_mday = day + (sh >= 24 ? 1 : 0);
    s.tm_hour = sh % 24, s.tm_min = sm, s.tm_isdst = 0;
    if (mktime(&s) == (time_t)-1) return st;
    st.wYear = (WORD)(s.tm_year + 1900), st.wMonth = (WORD)(s.tm_mon + 1),
    st.wDay = (WORD)s.tm_mday;
    st.wDayOfWeek = (WORD)s.tm_wday, st.wHour = (WORD)s.tm_hour, st.wMinute = (WORD)s.tm_min;
    // Minutes from the given day's midnight, hours of 24 and above one day on; an end before the
    // start is on the next day, and a duration still not positive is none.
    int startMinute = (sh >= 24 ? 24 * 60 : 0) + sh % 24 * 60 + sm;
    int endMinute = (eh >= 24 ? 24 * 60 : 0) + eh % 24 * 60 + em;
    // From 23:30 to 00:15 is 1410 to 15; the end becomes 1455 and the duration 45. From 25:30 to
    // 26:00 is 1530 to 1560, which gives 30.
    if (endMinute < startMinute) endMinute += 24 * 60;
    if (endMinute > startMinute) *duration = endMinute - startMinute;
    return st;
}

}  // namespace brakel

#include "paramfile.h"

namespace brakel {

bool ApplyIepgToItem(const CIepgParser &parser, int addStep, const char *paramFile,
                     const char *jobName, TASK_TRIGGER *trigger)
{
    int duration = 0;
    SYSTEMTIME start = parser.GetStartAndDuration(&duration);
    // Leaves before anything is written, so on false the trigger and the parameter file are as
    // they were.
    if (duration <= 0 || start.wYear == 0) return false;
    if (addStep < 0) addStep = 0;
    if (addStep > 12) addStep = 12;
    // Each step adds five minutes, at most 60. With a duration of 30 and two steps, the parameter
    // file gets 40 and the trigger 41, so the task's time window outlasts the recording by a
    // minute.
    int extended = duration + 5 * addStep;
    memset(trigger, 0, sizeof *trigger);
    trigger->cbTriggerSize = sizeof *trigger;
    trigger->wBeginYear = trigger->wEndYear = start.wYear;
    trigger->wBeginMonth = trigger->wEndMonth = start.wMonth;
    trigger->wBeginDay = trigger->wEndDay = start.wDay;
    trigger->wStartHour = start.wHour;
    trigger->wStartMinute = start.wMinute;
    trigger->MinutesDuration = (DWORD)(extended + 1);
    trigger->TriggerType = TASK_TIME_TRIGGER_ONCE;
    WriteStartTime(paramFile, start, extended);
    WriteJobName(paramFile, jobName);
    return true;
}

}  // namespace brakel
