// The scheduler's own Task Scheduler jobs: names, ids, settings and listing.
#pragma once
#include <windows.h>
#include <mstask.h>
#include <string>

namespace halvik {

struct JobIdBlock {
    int id = -1;
    bool wake = true;
    int further = 1;
};

class CJobStore {
public:
    CJobStore();
    ~CJobStore();
    CJobStore(const CJobStore &) = delete;
    CJobStore &operator=(const CJobStore &) = delete;

    HRESULT Status() const { return scheduler_ ? S_OK : createResult_; }

    // Lowest id 0 to 99 that no job of this service or of the recording manager uses; S_FALSE
    // (the id untouched) when all are taken.
    HRESULT FindFreeJobId(int *id);
    HRESULT CreateJob(const TASK_TRIGGER &trigger, const char *account, const char *password,
                      const char *comment, const JobIdBlock &ids, bool runNow,
                      const char *paramFile);
    // The account test job "HALVOR Test Task" (made anew), run at once: the launcher with
    // `parameters` ("/test") reports to the running scheduler. Deleted again on any failure.
    HRESULT CreateTestJob(const TASK_TRIGGER &trigger, const char *launcher, const char *folder,
                          const char *parameters, const char *account, const char *password);
    // Rewrites the own job of ids->id (parameters, comment, wake flag, trigger 0); 1 when the
    // trigger or ids are missing, a listing is open or no job has that id.
    HRESULT ChangeJob(const TASK_TRIGGER *trigger, const char *comment, const JobIdBlock *ids,
                      bool runNow);
    HRESULT DeleteJob(const char *jobName);
    HRESULT GetJobStatus(const char *jobName, HRESULT *status);
    HRESULT OpenEnumeration();
    void CloseEnumeration();
    // 0 = one read; 1 = no more; E_ACCESSDENIED ends the listing as an error.
    HRESULT ReadNextJob(TASK_TRIGGER *trigger, std::string *comment, std::string *paramFile,
                        int *id);

    static std::wstring JobName(int pattern, int id);  // pattern 1 or 2, with ".job"
    static std::string JobNameA(int pattern, int id);
    static std::string FormatJobParameters(int id);
    static std::string GetScheduleFolder();  // created when missing
    static std::string GetItemFileName(int id);
    static std::string LauncherPath();
    static void SetLauncherPath(const char *path);
    static bool StartTaskSchedulerService();

    static std::wstring Wide(const std::string &s);
    static std::string Narrow(const std::wstring &w);

private:
    ITaskScheduler *scheduler_ = nullptr;
    HRESULT createResult_ = E_FAIL;
    IEnumWorkItems *enum_ = nullptr;
    bool com_ = false;
};

}  // namespace halvik
