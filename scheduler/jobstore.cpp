/*
 * Wraps the Windows Task Scheduler's COM interface to create, change, list and delete recording
 * jobs. A job is identified by a number from 0 to 99 placed in its name and its command line, and
 * its work-item data holds the path of its parameter file. The constructor obtains the scheduler,
 * and methods that need it check for its absence. One enumeration is kept in enum_:
 * OpenEnumeration starts it, ReadNextJob moves it on, and FindFreeJobId replaces and closes it, so
 * a listing must not be mixed with a search for an id.
 */
#include "jobstore.h"
#include <cstdio>
#include <cwchar>
#include "record.h"

namespace halvik {
namespace {

// New jobs get the first name. ChangeJob and ReadNextJob also accept the second, and FindFreeJobId
// avoids the third as well. Changing a pattern would hide the jobs already stored under it.
const wchar_t kPattern1[] = L"HALYARD\u9332\u753b\u4e88\u7d04(%d)";  // HALYARD録画予約(%d)
const wchar_t kPattern2[] = L"HALYARD Recording appointment (%d)";
const wchar_t kManagerPattern[] = L"Grenlo \u9332\u753b\u4e88\u7d04 (%d)";  // Grenlo 録画予約 (%d)

// Shared by all CJobStore objects in the process. While it is empty, LauncherPath falls back to
// the application folder.
std::string g_launcher;

// The ".job" ending is added because enumerated names carry it, so the result can be compared with
// them directly.
std::wstring Format(const wchar_t *pattern, int id)
{
    wchar_t name[128];
    swprintf(name, 128, pattern, id);
    return std::wstring(name) + L".job";
}

// The Task Scheduler's calls take a job's name without the ".job" its listing shows.
std::wstring WithoutExtension(std::wstring name)
{
    // The ending is matched without regard to case, and a name consisting of nothing else is kept.
    if (name.size() > 4 && _wcsicmp(name.c_str() + name.size() - 4, L".job") == 0)
        name.resize(name.size() - 4);
    return name;
}

bool StartsWith(const wchar_t *name, const std::wstring &prefix)
{
    return _wcsnicmp(name, prefix.c_str(), prefix.size()) == 0;
}

}  // namespace

std::wstring CJobStore::Wide(const std::string &s)
{
    // An empty text returns early because the conversion call treats a length of zero as an error.
    // With an explicit length no closing zero is counted, so n is exactly the string's size.
    if (s.empty()) return L"";
    int n = MultiByteToWideChar(CP_ACP, 0, s.c_str(), (int)s.size(), nullptr, 0);
    std::wstring w(n, L'\0');
    MultiByteToWideChar(CP_ACP, 0, s.c_str(), (int)s.size(), &w[0], n);
    return w;
}

std::string CJobStore::Narrow(const std::wstring &w)
{
    if (w.empty()) return "";
    int n = WideCharToMultiByte(CP_ACP, 0, w.c_str(), (int)w.size(), nullptr, 0, nullptr, nullptr);
    std::string s(n, '\0');
    WideCharToMultiByte(CP_ACP, 0, w.c_str(), (int)w.size(), &s[0], n, nullptr, nullptr);
    return s;
}

// com_ records whether CoUninitialize is owed; a repeated CoInitialize on the thread answers
// S_FALSE, which counts as success and has to be balanced too. createResult_ is kept so that later
// calls can report why there is no scheduler.
CJobStore::CJobStore()
{
    com_ = SUCCEEDED(CoInitialize(nullptr));
    createResult_ = CoCreateInstance(CLSID_CTaskScheduler, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_ITaskScheduler, (void **)&scheduler_);
    if (FAILED(createResult_)) scheduler_ = nullptr;
}

CJobStore::~CJobStore()
{
    // Both interfaces are released before COM is shut down for the thread.
    CloseEnumeration();
    if (scheduler_) scheduler_->Release();
    if (com_) CoUninitialize();
}

// A pattern number other than 2 gives the first name.
std::wstring CJobStore::JobName(int pattern, int id)
{
    return Format(pattern == 2 ? kPattern2 : kPattern1, id);
}
std::string CJobStore::JobNameA(int pattern, int id)
{
    return Narrow(JobName(pattern, id));
}

// Id 7 gives "/id:7 /halvor /halyard".
std::string CJobStore::FormatJobParameters(int id)
{
    char text[64];
    snprintf(text, sizeof text, "/id:%d /halvor /halyard", id);
    return text;
}

std::string CJobStore::GetScheduleFolder()
{
    std::string folder = ApplicationFolder() + "Schedule\\";
    // Called each time without a check of the result, as the folder usually exists already and the
    // call then simply fails.
    CreateDirectoryA(folder.c_str(), nullptr);
    return folder;
}

// Id 7 gives the name "_$000007.pra" in the schedule folder. The file itself is not created.
std::string CJobStore::GetItemFileName(int id)
{
    char name[MAX_PATH];
    snprintf(name, sizeof name, "%s_$%06u%s", GetScheduleFolder().c_str(), (unsigned)id, ".pra");
    return name;
}

std::string CJobStore::LauncherPath()
{
    if (!g_launcher.empty()) return g_launcher;
    return ApplicationFolder().empty() ? "" : ApplicationFolder() + "Halvor.exe";
}
void CJobStore::SetLauncherPath(const char *path)
{
    g_launcher = path ? path : "";
}

// An enumeration still open is dropped first, so a new listing starts from the beginning and no
// interface is leaked.
HRESULT CJobStore::OpenEnumeration()
{
    if (!scheduler_) return createResult_;
    CloseEnumeration();
    HRESULT hr = scheduler_->Enum(&enum_);
    if (FAILED(hr)) enum_ = nullptr;
    return hr;
}

void CJobStore::CloseEnumeration()
{
    if (enum_) enum_->Release(), enum_ = nullptr;
}

// Gives S_OK with the lowest number that none of the three name patterns uses. S_FALSE means that
// 0 to 99 are all taken; *id is then left alone, and callers have to test for it since it is not a
// failure code.
HRESULT CJobStore::FindFreeJobId(int *id)
{
    HRESULT hr = OpenEnumeration();
    if (FAILED(hr)) return hr;
    for (int candidate = 0; candidate < 100; ++candidate) {
        const std::wstring names[3] = {Format(kPattern1, candidate), Format(kPattern2, candidate),
                                       Format(kManagerPattern, candidate)};
        bool used = false;
        // Each candidate is compared with the whole listing, so the enumeration starts over.
        enum_->Reset();
        for (;;) {
            LPWSTR *got = nullptr;
            ULONG n = 0;
            HRESULT step = enum_->Next(1, &got, &n);
            if (step == S_FALSE || (SUCCEEDED(step) && n == 0)) break;
            if (FAILED(step)) {
                // When the listing breaks off, the number cannot be shown to be free and counts as
                // used. If it fails for each candidate, the search ends with S_FALSE.
                used = true;
                break;
            }
            for (const auto &name : names)
                if (_wcsicmp(got[0], name.c_str()) == 0) used = true;
            // The name and the array holding it are separate allocations, and the caller has to
            // free both.
            CoTaskMemFree(got[0]);
            CoTaskMemFree(got);
            if (used) break;
        }
        if (!used) {
            *id = candidate;
            CloseEnumeration();
            return S_OK;
        }
    }
    CloseEnumeration();
    return S_FALSE;
}

namespace {

// What every job of the service is given, in order; stops at the first failure.
struct TaskSettings {
    std::string application, folder, parameters, comment;
    DWORD maxRunTime, flags;
    // Only a pointer, so the string must live until FillAndSaveTask returns.
    const std::string *data;  // work-item data: the parameter file with its zero, or none
};

// Each step runs only if the one before succeeded, and the first error is returned. The task stays
// the caller's to release.
HRESULT FillAndSaveTask(ITask *task, const TaskSettings &t, const TASK_TRIGGER &trigger)
{
    ITaskTrigger *tr = nullptr;
    IPersistFile *file = nullptr;
    WORD index = 0;
    HRESULT hr = task->SetApplicationName(CJobStore::Wide(t.application).c_str());
    if (SUCCEEDED(hr)) hr = task->SetWorkingDirectory(CJobStore::Wide(t.folder).c_str());
    if (SUCCEEDED(hr)) hr = task->SetParameters(CJobStore::Wide(t.parameters).c_str());
    if (SUCCEEDED(hr)) hr = task->SetMaxRunTime(t.maxRunTime);
    if (SUCCEEDED(hr)) hr = task->SetComment(CJobStore::Wide(t.comment).c_str());
    if (SUCCEEDED(hr)) hr = task->SetFlags(t.flags);
    if (SUCCEEDED(hr)) hr = task->CreateTrigger(&index, &tr);
    if (SUCCEEDED(hr)) {
        // SetTrigger wants a writable structure with its size filled in, so a copy is passed and
        // the caller's trigger stays as it is.
        TASK_TRIGGER copy = trigger;
        copy.cbTriggerSize = sizeof copy;
        hr = tr->SetTrigger(&copy);
        tr->Release();
    }
    // The closing zero is stored with the text, which lets ReadNextJob find the end. A null data
    // pointer leaves the task without work-item data.
    if (SUCCEEDED(hr) && t.data)
        hr = task->SetWorkItemData((WORD)(t.data->size() + 1), (BYTE *)t.data->c_str());
    if (SUCCEEDED(hr)) hr = task->QueryInterface(IID_IPersistFile, (void **)&file);
    if (SUCCEEDED(hr)) {
        // Without a file name this saves to the task's own file. Until then the settings exist in
        // memory only.
        hr = file->Save(nullptr, FALSE);
        file->Release();
    }
    return hr;
}

}  // namespace

// Builds the task in memory, gives it its account, then lets FillAndSaveTask complete and store
// it. With runNow a failed start is returned as an error although the job has already been saved.
HRESULT CJobStore::CreateJob(const TASK_TRIGGER &trigger, const char *account, const char *password,
                             const char *comment, const JobIdBlock &ids, bool runNow,
                             const char *paramFile)
{
    if (!scheduler_) return createResult_;
    ITask *task = nullptr;
    const std::wstring name = WithoutExtension(JobName(1, ids.id));
    HRESULT hr = scheduler_->NewWorkItem(name.c_str(), CLSID_CTask, IID_ITask, (IUnknown **)&task);
    if (FAILED(hr)) return hr;
    hr = task->SetAccountInformation(Wide(account ? account : "").c_str(),
                                     password && *password ? Wide(password).c_str() : nullptr);
    // Systems without security services have no use for an account, so this answer is no reason to
    // give up the job.
    if (hr == SCHED_E_NO_SECURITY_SERVICES) hr = S_OK;
    const std::string path = paramFile ? paramFile : "";
    // The id goes into the parameters and the file's path into the work-item data. With ids.wake
    // the flags gain 0x1000, making 0x1802 out of 0x802.
    const TaskSettings settings = {LauncherPath(), ApplicationFolder(), FormatJobParameters(ids.id),
                                   comment ? comment : "", INFINITE,
                                   (DWORD)(ids.wake ? 0x1802 : 0x802), &path};
    if (SUCCEEDED(hr)) hr = FillAndSaveTask(task, settings, trigger);
    // Comes after the save, as the scheduler runs the stored task.
    if (SUCCEEDED(hr) && runNow) hr = task->Run();
    task->Release();
    return hr;
}

// Uses one fixed name, so there is at most one test job. It is started right after being saved,
// without waiting for its trigger.
HRESULT CJobStore::CreateTestJob(const TASK_TRIGGER &trigger, const char *launcher,
                                 const char *folder, const char *parameters, const char *account,
                                 const char *password)
{
    if (!scheduler_) return createResult_;
    const wchar_t kName[] = L"HALVOR Test Task";
    ITask *task = nullptr;
    HRESULT hr = scheduler_->NewWorkItem(kName, CLSID_CTask, IID_ITask, (IUnknown **)&task);
    // A test job left from an earlier run is deleted, and its name is tried once more.
    if (hr == HRESULT_FROM_WIN32(ERROR_FILE_EXISTS)) {
        scheduler_->Delete(kName);
        hr = scheduler_->NewWorkItem(kName, CLSID_CTask, IID_ITask, (IUnknown **)&task);
    }
    if (FAILED(hr)) return hr;
    hr = task->SetAccountInformation(Wide(account ? account : "").c_str(),
                                     password && *password ? Wide(password).c_str() : nullptr);
    if (hr == SCHED_E_NO_SECURITY_SERVICES) hr = S_OK;
    // The trigger's duration limits the run time, converted to milliseconds: 30 minutes give
    // 1800000.
    const TaskSettings settings = {launcher ? launcher : "", folder ? folder : "",
                                   parameters ? parameters : "", "",
                                   trigger.MinutesDuration * 60000, 0x1802, nullptr};
    if (SUCCEEDED(hr)) hr = FillAndSaveTask(task, settings, trigger);
    if (SUCCEEDED(hr)) hr = task->Run();
    task->Release();
    // A test job that could not be made whole goes again.
    if (FAILED(hr)) scheduler_->Delete(kName);
    return hr;
}

// Edits the stored task in place, keeping its name and account. It answers 1 without an attempt
// while an enumeration is open, so a listing has to be closed first.
HRESULT CJobStore::ChangeJob(const TASK_TRIGGER *trigger, const char *comment,
                             const JobIdBlock *ids, bool runNow)
{
    if (!trigger || !ids || enum_) return 1;
    if (!scheduler_) return createResult_;
    ITask *task = nullptr;
    // Tries the first name, then the second, and stops at the first task found.
    for (int pattern = 1; pattern <= 2 && !task; ++pattern)
        if (FAILED(scheduler_->Activate(WithoutExtension(JobName(pattern, ids->id)).c_str(),
                                        IID_ITask, (IUnknown **)&task)))
            task = nullptr;
    if (!task) return 1;
    DWORD flags = 0;
    ITaskTrigger *t = nullptr;
    IPersistFile *file = nullptr;
    HRESULT hr = task->SetParameters(Wide(FormatJobParameters(ids->id)).c_str());
    if (SUCCEEDED(hr)) hr = task->SetMaxRunTime(INFINITE);
    if (SUCCEEDED(hr)) hr = task->SetComment(Wide(comment ? comment : "").c_str());
    // The present flags are read first so that only the one bit follows ids->wake and the others
    // survive.
    if (SUCCEEDED(hr)) hr = task->GetFlags(&flags);
    if (SUCCEEDED(hr))
        hr = task->SetFlags(ids->wake ? flags | TASK_FLAG_SYSTEM_REQUIRED
                                      : flags & ~(DWORD)TASK_FLAG_SYSTEM_REQUIRED);
    // Index 0 is the trigger that CreateJob made, and it is overwritten instead of a second one
    // being added.
    if (SUCCEEDED(hr)) hr = task->GetTrigger(0, &t);
    if (SUCCEEDED(hr)) {
        TASK_TRIGGER copy = *trigger;
        copy.cbTriggerSize = sizeof copy;
        hr = t->SetTrigger(&copy);
        t->Release();
    }
    if (SUCCEEDED(hr)) hr = task->QueryInterface(IID_IPersistFile, (void **)&file);
    if (SUCCEEDED(hr)) {
        // An error before this line leaves the stored job as it was.
        hr = file->Save(nullptr, FALSE);
        file->Release();
    }
    if (SUCCEEDED(hr) && runNow) hr = task->Run();
    task->Release();
    return hr;
}

// The name may be given with or without ".job".
HRESULT CJobStore::DeleteJob(const char *jobName)
{
    if (!scheduler_) return createResult_;
    return scheduler_->Delete(WithoutExtension(Wide(jobName ? jobName : "")).c_str());
}

// Answers 1 when the job cannot be opened, and *status is then not set.
HRESULT CJobStore::GetJobStatus(const char *jobName, HRESULT *status)
{
    if (!scheduler_) return 1;
    ITask *task = nullptr;
    if (FAILED(scheduler_->Activate(WithoutExtension(Wide(jobName ? jobName : "")).c_str(),
                                    IID_ITask, (IUnknown **)&task)))
        return 1;
    HRESULT hr = task->GetStatus(status);
    task->Release();
    return hr;
}

// Needs OpenEnumeration first, and each call continues after the job returned last. It gives 0 for
// a job, 1 at the end of the list and an error code otherwise. Null outputs are skipped, and an
// output whose value cannot be read keeps what the caller had in it.
HRESULT CJobStore::ReadNextJob(TASK_TRIGGER *trigger, std::string *comment, std::string *paramFile,
                               int *id)
{
    if (!enum_) return 1;
    std::wstring prefixes[2] = {JobName(1, 0), JobName(2, 0)};
    // Cuts each name just after the bracket: "HALYARD Recording appointment (0).job" becomes
    // "HALYARD Recording appointment (".
    for (auto &p : prefixes) p = p.substr(0, p.find(L'(') + 1);
    for (;;) {
        LPWSTR *got = nullptr;
        ULONG n = 0;
        HRESULT hr = enum_->Next(1, &got, &n);
        if (hr == S_FALSE || (SUCCEEDED(hr) && n == 0)) return 1;
        if (hr == E_OUTOFMEMORY || hr == E_INVALIDARG) return 1;
        if (FAILED(hr)) return hr;
        std::wstring name = got[0];
        CoTaskMemFree(got[0]);
        CoTaskMemFree(got);
        const std::wstring *prefix = nullptr;
        for (auto &p : prefixes)
            if (StartsWith(name.c_str(), p)) prefix = &p;
        if (!prefix) continue;
        int value = 0;
        size_t i = prefix->size();
        // Names without a digit after the bracket belong to something else. "(12).job" gives 12.
        if (i >= name.size() || !iswdigit(name[i])) continue;
        for (; i < name.size() && iswdigit(name[i]); ++i) value = value * 10 + (name[i] - L'0');
        ITask *task = nullptr;
        hr = scheduler_->Activate(WithoutExtension(name).c_str(), IID_ITask, (IUnknown **)&task);
        // Denied access ends the listing with an error, while a job that cannot be opened for
        // another reason is passed over.
        if (hr == E_ACCESSDENIED) return hr;
        if (FAILED(hr)) continue;
        LPWSTR text = nullptr;
        if (comment && SUCCEEDED(task->GetComment(&text)))
            *comment = Narrow(text), CoTaskMemFree(text);
        WORD size = 0;
        BYTE *data = nullptr;
        if (paramFile && SUCCEEDED(task->GetWorkItemData(&size, &data))) {
            *paramFile = data && size ? std::string((char *)data, strnlen((char *)data, size)) : "";
            CoTaskMemFree(data);
        }
        ITaskTrigger *t = nullptr;
        if (trigger && SUCCEEDED(task->GetTrigger(0, &t))) {
            // The size has to be set before the call, as the scheduler uses it to recognise the
            // structure.
            trigger->cbTriggerSize = sizeof *trigger;
            t->GetTrigger(trigger);
            t->Release();
        }
        task->Release();
        if (id) *id = value;
        return 0;
    }
}

// On Windows 95, 98 and Me the scheduler is a program recognised by its window; on NT systems it
// is the service "Schedule". True means running or asked to start, so it may not be ready yet.
bool CJobStore::StartTaskSchedulerService()
{
    OSVERSIONINFOA vi = {};
    vi.dwOSVersionInfoSize = sizeof vi;
    GetVersionExA(&vi);
    if (vi.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) {
        if (FindWindowA("SAGEWINDOWCLASS", "SYSTEM AGENT COM WINDOW")) return true;
        char path[MAX_PATH];
        if (!SearchPathA(nullptr, "mstask.exe", nullptr, MAX_PATH, path, nullptr)) return false;
        STARTUPINFOA si = {};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi;
        if (!CreateProcessA(path, nullptr, nullptr, nullptr, FALSE, 0x210, nullptr, nullptr, &si,
                            &pi))
            return false;
        // Closing the handles does not end the process; it only gives up our hold on it.
        CloseHandle(pi.hThread), CloseHandle(pi.hProcess);
        return true;
    }
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!manager) return false;
    SC_HANDLE service = OpenServiceA(manager, "Schedule", SERVICE_QUERY_STATUS | SERVICE_START);
    bool ok = false;
    if (service) {
        SERVICE_STATUS status = {};
        ok = (QueryServiceStatus(service, &status) && status.dwCurrentState == SERVICE_RUNNING) ||
             StartServiceA(service, 0, nullptr);
        // Covers a service that started between the query and the start call. The error is read
        // before the handles are closed, since those calls could replace it.
        if (!ok && GetLastError() == ERROR_SERVICE_ALREADY_RUNNING) ok = true;
        CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
    return ok;
}

}  // namespace halvik
