// Schedule items as Task Scheduler jobs: names, ids, the job command line, and the job store.
#pragma once
#include <windows.h>
#include <mstask.h>
#include <string>

namespace brakel {

// The parsed job command line (all 32-bit signed).
struct TaskItem {
    int id = 0;
    int channel = 0;  // 0 = none
    int input = 0;    // 0 composite, 1 S-Video, 2 TV, 3 CATV
    int audio = 0;    // 0 main, 1 sub, 2 main and sub, 3 mono
    int overlay = 0;
    int mute = 0;
    int target = 1;  // 0 record (manager), 1 view (manager), 2 media suite, 3 DVD-VR, 4/5 viewer
    int wake = 0;
    int startMargin = 0;  // seconds, from the parameter file
    int endMargin = 0;
    int enabled = 1;
};

std::string BuildCommandLine(const TaskItem &item);
void ParseCommandLine(TaskItem *item, const char *text);

constexpr int kMaxItems = 100;  // ids 0..99

class CTaskStore {
public:
    // Null application: "Grenlo.exe" in the library's folder.
    explicit CTaskStore(const char *applicationPath);
    ~CTaskStore();
    CTaskStore(const CTaskStore &) = delete;
    CTaskStore &operator=(const CTaskStore &) = delete;

    HRESULT Status() const { return scheduler_ ? S_OK : createResult_; }
    const std::string &ApplicationPath() const { return application_; }

    static std::string GetScheduleFolder();  // created when missing
    static std::string GetItemFileName(int id);
    // Pattern 1 "Grenlo" + string 32818, 2 "KOV7200" + string 32818, 3 the service's own.
    std::wstring JobName(int pattern, int id, bool withExtension) const;
    std::string JobNameA(int pattern, int id, bool withExtension) const;

    static DWORD StartTaskSchedulerService();

    HRESULT AllocateId(int *id);
    // Takes the first free id at once by saving a disabled job without a trigger under its
    // name, so that no other process allocates it meanwhile; S_FALSE when every id is taken.
    HRESULT ReserveId(int *id);
    // Deletes the job of a reservation that was never filled.
    HRESULT ReleaseReservedId(int id);
    HRESULT OpenEnumeration();
    void CloseEnumeration();
    // Next job whose name begins with a pattern prefix (up to its "("); S_FALSE when none is left.
    HRESULT FindNextJob(bool pattern3, ITask **task, int *id, std::wstring *name);
    HRESULT ReadNextJob(TASK_TRIGGER *trigger, std::string *comment, std::string *paramFile,
                        int *id, TaskItem *item, bool pattern3);
    HRESULT ReadJob(TaskItem *item, TASK_TRIGGER *trigger, bool pattern3);
    // reserved: the job of ReserveId is filled instead of a new one being made.
    HRESULT CreateJob(const TASK_TRIGGER &trigger, const char *account, const char *password,
                      const char *comment, const TaskItem &item, bool runNow,
                      const char *paramFile, bool reserved = false);
    HRESULT ChangeJob(const TASK_TRIGGER &trigger, const char *comment, const TaskItem &item,
                      bool runNow);
    HRESULT DeleteJob(const std::wstring &jobName);
    HRESULT RepairJob(const std::string &scheduleFolder);
    HRESULT EditJobProperties(HWND parent, TASK_TRIGGER *trigger, std::string *comment,
                              const std::wstring &jobName);

    std::wstring ToWide(const std::string &s) const;
    std::string ToNarrow(const std::wstring &w) const;

private:
    HRESULT Activate(const std::wstring &jobName, ITask **task);
    HRESULT FindJobById(int id, bool pattern3, ITask **task);
    std::wstring Prefix(int pattern) const;

    ITaskScheduler *scheduler_ = nullptr;
    HRESULT createResult_ = E_FAIL;
    IEnumWorkItems *enum_ = nullptr;
    bool comInitialised_ = false;
    std::string application_, workingFolder_;
    std::wstring patterns_[3];
    UINT codePage_;
};

// The name the scheduler's calls take: the job name without ".job".
std::wstring SchedulerName(const std::wstring &jobName);

}  // namespace brakel
