/*
 * Keeps recording jobs in the Windows Task Scheduler, with the job name carrying the id and the
 * job's parameters carrying the item's settings as command-line switches. One enumeration is
 * shared state: OpenEnumeration starts it, ReadNextJob and RepairJob each advance it by one
 * matching job, and CloseEnumeration ends it. ReadJob, ChangeJob and EditJobProperties return
 * S_FALSE while it is open. New jobs can be made in two steps, where ReserveId saves a disabled
 * placeholder and CreateJob later fills it in. Edits to a task reach the disk only through
 * SaveTask.
 */
#include "taskstore.h"
#include "libstate.h"
#include "strings.h"
#include <mbctype.h>
#include <mbstring.h>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace brakel {

// ------------------------------------------------------------------ command line

std::string BuildCommandLine(const TaskItem &t)
{
    // Fields outside their table's range add no switch, and target 1 adds none by design of the
    // table. For example id 7, target 0, channel 12, input 2 and audio 0, enabled and with no
    // overlay or mute, give "/id:7 /capture /ch:12 /tuner:tv /at:main".
    char buf[64];
    wsprintfA(buf, "/id:%u", (unsigned)t.id);
    std::string s = buf;
    if (t.overlay == 1) s += " /overlay";
    static const char *const kTargets[] = {" /capture", "",          " /pavilo",
                                           " /dvdvr",   " /halyard", " /halyard"};
    if (t.target >= 0 && t.target <= 5) s += kTargets[t.target];
    if (t.mute == 1) s += " /mute";
    if (t.channel != 0) {
        wsprintfA(buf, " /ch:%u", (unsigned)t.channel);
        s += buf;
    }
    static const char *const kInputs[] = {" /tuner:com", " /tuner:sv", " /tuner:tv",
                                          " /tuner:catv"};
    if (t.input >= 0 && t.input <= 3) s += kInputs[t.input];
    static const char *const kAudio[] = {" /at:main", " /at:sub", " /at:mix", " /at:mono"};
    if (t.audio >= 0 && t.audio <= 3) s += kAudio[t.audio];
    if (t.enabled == 0) s += " /disable";
    return s;
}

void ParseCommandLine(TaskItem *t, const char *text)
{
    // Switches are found anywhere in the text, in any order. Input and audio keep the caller's
    // values when their switch is absent, while overlay, channel, mute, target and enabled are set
    // on each call. The id is not read from the text; callers take it from the job name or already
    // have it.
    auto has = [text](const char *sw) { return strstr(text, sw) != nullptr; };
    if (has("/tuner:com"))
        t->input = 0;
    else if (has("/tuner:sv"))
        t->input = 1;
    else if (has("/tuner:tv"))
        t->input = 2;
    else if (has("/tuner:catv"))
        t->input = 3;
    t->overlay = has("/overlay") ? 1 : 0;
    t->channel = 0;
    if (const char *ch = strstr(text, "/ch:")) {
        // At most 11 digits; values beyond the 32-bit range read as 0 (no channel).
        long long v = 0;
        // Eleven digits fit easily in 64 bits, so the sum can't overflow before the range test.
        // "/ch:4294967296" therefore reads as 0 and not as a wrapped number.
        int digits = 0;
        for (const char *p = ch + 4; *p >= '0' && *p <= '9' && digits < 11; ++p, ++digits)
            v = v * 10 + (*p - '0');
        t->channel = v <= 0x7FFFFFFF ? (int)v : 0;
    }
    if (has("/at:main"))
        t->audio = 0;
    else if (has("/at:sub"))
        t->audio = 1;
    else if (has("/at:mix"))
        t->audio = 2;
    else if (has("/at:mono"))
        t->audio = 3;
    t->mute = has("/mute") ? 1 : 0;
    // Targets 4 and 5 are written as the same switch, so a job stored with 5 reads back as 4. No
    // target switch at all means 1.
    if (has("/halyard"))
        t->target = 4;
    else if (has("/capture"))
        t->target = 0;
    else if (has("/pavilo"))
        t->target = 2;
    else if (has("/dvdvr"))
        t->target = 3;
    else
        t->target = 1;
    t->enabled = has("/disable") ? 0 : 1;
}

// ------------------------------------------------------------------ names

std::wstring SchedulerName(const std::wstring &name)
{
    // Enumeration yields names with the extension, but the scheduler's calls here are given names
    // without it. The comparison ignores case, and a name that is just ".job" stays as it is.
    if (name.size() > 4 && _wcsicmp(name.c_str() + name.size() - 4, L".job") == 0)
        return name.substr(0, name.size() - 4);
    return name;
}

CTaskStore::CTaskStore(const char *applicationPath)
{
    // _getmbcp gives 0 when no multibyte code page is in use; the system's ANSI code page then
    // serves for ToWide and ToNarrow.
    int mbcp = _getmbcp();
    codePage_ = mbcp > 0 ? (UINT)mbcp : GetACP();
    application_ =
        applicationPath && *applicationPath ? applicationPath : LibraryFolder() + "Grenlo.exe";
    char drive[_MAX_DRIVE], dir[_MAX_DIR];
    _splitpath(application_.c_str(), drive, dir, nullptr, nullptr);
    workingFolder_ = std::string(drive) + dir;
    std::wstring jobText = LoadLibStringW(IDS_JOB_NAME);
    if (jobText.empty()) jobText = L"Recording appointment (%d)";
    // Each pattern needs a "(" directly before its %d: JobName formats the id there, and Prefix
    // cuts after the parenthesis so that FindNextJob can read the id back. With the fallback text,
    // pattern 1 and id 12 give "GrenloRecording appointment (12)".
    patterns_[0] = L"Grenlo" + jobText;
    patterns_[1] = L"KOV7200" + jobText;
    patterns_[2] = L"HALYARD\x9332\x753b\x4e88\x7d04(%d)";
    HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // S_FALSE, for a thread already initialised, counts as success too and must be balanced by
    // CoUninitialize. When the thread has another threading model the call fails and must not be
    // balanced.
    comInitialised_ = SUCCEEDED(hr);
    createResult_ = CoCreateInstance(CLSID_CTaskScheduler, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_ITaskScheduler, (void **)&scheduler_);
    if (FAILED(createResult_)) scheduler_ = nullptr;
}

CTaskStore::~CTaskStore()
{
    // Interfaces are released before COM is shut down. CoUninitialize belongs to the thread that
    // made the object, so the object has to be destroyed on that thread.
    CloseEnumeration();
    if (scheduler_) scheduler_->Release();
    if (comInitialised_) CoUninitialize();
}

std::wstring CTaskStore::ToWide(const std::string &s) const
{
    // The length -1 makes the count include the terminator, so an empty text gives 1 and a result
    // of 0 or less means failure.
    int n = MultiByteToWideChar(codePage_, 0, s.c_str(), -1, nullptr, 0);
    if (n <= 0) return L"";
    std::vector<wchar_t> w(n);
    MultiByteToWideChar(codePage_, 0, s.c_str(), -1, w.data(), n);
    return w.data();
}

std::string CTaskStore::ToNarrow(const std::wstring &w) const
{
    int n = WideCharToMultiByte(codePage_, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return "";
    std::vector<char> s(n);
    WideCharToMultiByte(codePage_, 0, w.c_str(), -1, s.data(), n, nullptr, nullptr);
    return s.data();
}

std::string CTaskStore::GetScheduleFolder()
{
    std::string folder = LibraryFolder() + "Schedule\\";
    // The result is ignored because the folder normally exists already. The trailing backslash of
    // the returned path matters to callers that append a file name.
    CreateDirectoryA(folder.c_str(), nullptr);
    return folder;
}

std::string CTaskStore::GetItemFileName(int id)
{
    char name[32];
    // Id 42 gives "_$000042.pra"; the zeros pad to six digits.
    wsprintfA(name, "_$%06u.pra", (unsigned)id);
    return GetScheduleFolder() + name;
}

std::wstring CTaskStore::JobName(int pattern, int id, bool ext) const
{
    // Patterns count from 1, one more than their index in the array.
    if (pattern < 1 || pattern > 3) return L"";
    wchar_t buf[256];
    _snwprintf(buf, 255, patterns_[pattern - 1].c_str(), id);
    // _snwprintf writes no terminator when the text fills the buffer, so the last element is set
    // by hand.
    buf[255] = 0;
    std::wstring s = buf;
    if (ext) s += L".job";
    return s;
}

std::string CTaskStore::JobNameA(int pattern, int id, bool ext) const
{
    return ToNarrow(JobName(pattern, id, ext));
}

std::wstring CTaskStore::Prefix(int pattern) const
{
    // The parenthesis stays in the prefix, so the digits of the id start right behind it. The
    // pattern must be 1 to 3; unlike JobName, this does not check it.
    const std::wstring &p = patterns_[pattern - 1];
    size_t paren = p.find(L'(');
    return paren == std::wstring::npos ? p : p.substr(0, paren + 1);
}

// ------------------------------------------------------------------ service

DWORD CTaskStore::StartTaskSchedulerService()
{
    // The result is 0 or a Windows error code. Success means that the start was accepted, as
    // nothing here waits until the scheduler is ready.
    OSVERSIONINFOA vi{};
    vi.dwOSVersionInfoSize = sizeof vi;
    GetVersionExA(&vi);
    if (vi.dwPlatformId == VER_PLATFORM_WIN32_NT) {
        SC_HANDLE scm = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
        if (!scm) return GetLastError();
        SC_HANDLE svc = OpenServiceA(scm, "Schedule", SERVICE_QUERY_STATUS | SERVICE_START);
        DWORD result = 0;
        if (!svc) {
            result = GetLastError();
        } else {
            SERVICE_STATUS st = {};
            if (!QueryServiceStatus(svc, &st)) {
                result = GetLastError();
            } else if (st.dwCurrentState != SERVICE_RUNNING && !StartServiceA(svc, 0, nullptr)) {
                result = GetLastError();
                // The service may have been started by someone else between the query and the
                // start, or still be starting; both are as good as success.
                if (result == ERROR_SERVICE_ALREADY_RUNNING) result = 0;
            }
            CloseServiceHandle(svc);
        }
        CloseServiceHandle(scm);
        return result;
    }
    // Outside the NT family the scheduler is an ordinary program and not a service. Its window
    // shows that it runs already; otherwise mstask.exe is looked up on the search path and
    // launched.
    if (FindWindowA("SAGEWINDOWCLASS", "SYSTEM AGENT COM WINDOW")) return 0;
    char path[MAX_PATH];
    if (!SearchPathA(nullptr, "mstask.exe", nullptr, MAX_PATH, path, nullptr))
        return GetLastError();
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi;
    if (!CreateProcessA(path, nullptr, nullptr, nullptr, FALSE,
                        CREATE_NEW_CONSOLE | CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &si, &pi))
        return GetLastError();
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return 0;
}

// ------------------------------------------------------------------ enumeration

HRESULT CTaskStore::OpenEnumeration()
{
    if (!scheduler_) return Status();
    // An enumeration left open is dropped first, so each call starts again at the first job and no
    // interface leaks.
    CloseEnumeration();
    return scheduler_->Enum(&enum_);
}

void CTaskStore::CloseEnumeration()
{
    if (enum_) enum_->Release();
    // The null pointer is also the mark that no enumeration is open, which other methods test.
    enum_ = nullptr;
}

HRESULT CTaskStore::Activate(const std::wstring &jobName, ITask **task)
{
    *task = nullptr;
    if (!scheduler_) return Status();
    // On success the caller owns the task and must release it.
    return scheduler_->Activate(SchedulerName(jobName).c_str(), IID_ITask, (IUnknown **)task);
}

HRESULT CTaskStore::AllocateId(int *id)
{
    if (!scheduler_) return Status();
    // Finds the lowest id that no job uses under any of the three patterns. With id 0 used by
    // pattern 1 and id 1 by pattern 2, the result is 2. S_FALSE means that no id below kMaxItems
    // was found.
    for (int candidate = 0; candidate < kMaxItems; ++candidate) {
        IEnumWorkItems *e = nullptr;
        // An enumerator is used up by one walk, so each candidate gets a fresh one. It is separate
        // from the shared enumeration, whose position stays as it was.
        HRESULT hr = scheduler_->Enum(&e);
        if (FAILED(hr)) return hr;
        bool taken = false, failed = false;
        for (;;) {
            LPWSTR *names = nullptr;
            ULONG got = 0;
            hr = e->Next(1, &names, &got);
            if (hr != S_OK || got == 0) {
                // A walk that broke off with an error proves nothing about the jobs not seen, so
                // its candidate is not accepted. S_FALSE is just the normal end.
                failed = FAILED(hr);
                break;
            }
            for (int p = 1; p <= 3 && !taken; ++p)
                taken = _wcsicmp(names[0], JobName(p, candidate, true).c_str()) == 0;
            CoTaskMemFree(names[0]);
            CoTaskMemFree(names);
            if (taken) break;
        }
        e->Release();
        if (!taken && !failed) {
            *id = candidate;
            return S_OK;
        }
    }
    return S_FALSE;
}

HRESULT CTaskStore::FindNextJob(bool pattern3, ITask **task, int *id, std::wstring *name)
{
    *task = nullptr;
    if (!enum_) return E_UNEXPECTED;
    for (;;) {
        LPWSTR *names = nullptr;
        ULONG got = 0;
        HRESULT hr = enum_->Next(1, &names, &got);
        // Next returns S_FALSE at the end of the list, which is passed on as "no more jobs"; real
        // errors keep their code.
        if (hr != S_OK || got == 0) return FAILED(hr) ? hr : S_FALSE;
        std::wstring n = names[0];
        CoTaskMemFree(names[0]);
        CoTaskMemFree(names);
        for (int p = 1; p <= (pattern3 ? 3 : 2); ++p) {
            std::wstring prefix = Prefix(p);
            if (n.compare(0, prefix.size(), prefix) != 0) continue;
            int value = 0;
            // Stopping once the value reaches 100000 limits it to six digits, apart from leading
            // zeros, and so prevents overflow. "(12).job" gives 12, and a name with no digit after
            // the parenthesis gives 0.
            for (size_t i = prefix.size(); i < n.size() && iswdigit(n[i]) && value < 100000; ++i)
                value = value * 10 + (n[i] - L'0');
            hr = Activate(n, task);
            // A job that cannot be read is skipped, unless access or memory fail for every job.
            if (hr == E_ACCESSDENIED || hr == E_OUTOFMEMORY) return hr;
            // Leaves only the loop over the patterns; the outer loop then goes on with the next
            // name.
            if (FAILED(hr)) break;
            *id = value;
            if (name) *name = n;
            return S_OK;
        }
    }
}

static HRESULT FirstTrigger(ITask *task, TASK_TRIGGER *trigger)
{
    ITaskTrigger *t = nullptr;
    HRESULT hr = task->GetTrigger(0, &t);
    if (FAILED(hr)) return hr;
    memset(trigger, 0, sizeof *trigger);
    // The scheduler needs the structure's size set before it fills the structure in.
    trigger->cbTriggerSize = sizeof *trigger;
    hr = t->GetTrigger(trigger);
    t->Release();
    return hr;
}

HRESULT CTaskStore::ReadNextJob(TASK_TRIGGER *trigger, std::string *comment, std::string *paramFile,
                                int *id, TaskItem *item, bool pattern3)
{
    ITask *task = nullptr;
    HRESULT hr = FindNextJob(pattern3, &task, id, nullptr);
    if (hr != S_OK) return hr;
    // A job whose trigger can't be read is still returned, with a zeroed trigger, so that it
    // doesn't vanish from the caller's list. Trigger, comment, paramFile and item may each be
    // null; id may not.
    if (trigger && FAILED(FirstTrigger(task, trigger))) memset(trigger, 0, sizeof *trigger);
    LPWSTR text = nullptr;
    if (comment) {
        comment->clear();
        if (SUCCEEDED(task->GetComment(&text)) && text) *comment = ToNarrow(text);
        CoTaskMemFree(text);
    }
    if (paramFile) {
        paramFile->clear();
        WORD size = 0;
        BYTE *data = nullptr;
        // The data belongs to the job file and might lack a terminator, so the scan is bounded by
        // its size.
        if (SUCCEEDED(task->GetWorkItemData(&size, &data)) && data && size)
            paramFile->assign((const char *)data, strnlen((const char *)data, size));
        CoTaskMemFree(data);
    }
    if (item) {
        // The pointer may still hold the comment freed above. Without the reset, a failing
        // GetParameters could lead to a second free.
        text = nullptr;
        if (SUCCEEDED(task->GetParameters(&text)) && text)
            ParseCommandLine(item, ToNarrow(text).c_str());
        CoTaskMemFree(text);
        item->id = *id;
    }
    task->Release();
    return S_OK;
}

HRESULT CTaskStore::FindJobById(int id, bool pattern3, ITask **task)
{
    *task = nullptr;
    if (!scheduler_) return Status();
    IEnumWorkItems *e = nullptr;
    HRESULT hr = scheduler_->Enum(&e);
    if (FAILED(hr)) return hr;
    std::wstring found;
    for (;;) {
        LPWSTR *names = nullptr;
        ULONG got = 0;
        hr = e->Next(1, &names, &got);
        if (hr != S_OK || got == 0) break;
        // Whole names are compared here, not prefixes, so id 1 can't match a job with id 12.
        for (int p = 1; p <= (pattern3 ? 3 : 2) && found.empty(); ++p)
            if (_wcsicmp(names[0], JobName(p, id, true).c_str()) == 0) found = names[0];
        CoTaskMemFree(names[0]);
        CoTaskMemFree(names);
        if (!found.empty()) break;
    }
    e->Release();
    // Tells a broken walk from one that ended without a match, which gives S_FALSE. When a name
    // was found, hr is S_OK from the last Next.
    if (FAILED(hr)) return hr;
    if (found.empty()) return S_FALSE;
    return Activate(found, task);
}

HRESULT CTaskStore::ReadJob(TaskItem *item, TASK_TRIGGER *trigger, bool pattern3)
{
    if (enum_) return S_FALSE;
    ITask *task = nullptr;
    HRESULT hr = FindJobById(item->id, pattern3, &task);
    if (hr != S_OK) return hr;
    DWORD flags = 0;
    task->GetFlags(&flags);
    // The wake setting is kept in the task's flags and not in the command line, so it is read
    // separately from what ParseCommandLine fills in.
    item->wake = (flags & TASK_FLAG_SYSTEM_REQUIRED) ? 1 : 0;
    hr = FirstTrigger(task, trigger);
    LPWSTR text = nullptr;
    // Unreadable parameters do not fail the call; the item then keeps the values it came with. A
    // trigger that can't be read does fail it.
    if (SUCCEEDED(hr) && SUCCEEDED(task->GetParameters(&text)) && text)
        ParseCommandLine(item, ToNarrow(text).c_str());
    CoTaskMemFree(text);
    task->Release();
    return FAILED(hr) ? hr : S_OK;
}

static std::string StoredParameters(const TaskItem &item)
{
    std::string s = BuildCommandLine(item);
    // The stored text ends in a quote unless the target is 4 or 5. ParseCommandLine searches for
    // substrings, so the quote does not disturb it.
    if (item.target != 4 && item.target != 5) s += '"';
    return s;
}

static HRESULT ReplaceFirstTrigger(ITask *task, const TASK_TRIGGER &trigger)
{
    WORD count = 0;
    task->GetTriggerCount(&count);
    ITaskTrigger *t = nullptr;
    WORD index = 0;
    // A new task has no trigger and gets one; an existing first trigger is overwritten in place,
    // so repeated changes don't pile up triggers.
    HRESULT hr = count ? task->GetTrigger(0, &t) : task->CreateTrigger(&index, &t);
    if (FAILED(hr)) return hr;
    TASK_TRIGGER copy = trigger;
    copy.cbTriggerSize = sizeof copy;
    hr = t->SetTrigger(&copy);
    t->Release();
    return hr;
}


static HRESULT SaveTask(ITask *task)
{
    IPersistFile *pf = nullptr;
    HRESULT hr = task->QueryInterface(IID_IPersistFile, (void **)&pf);
    if (FAILED(hr)) return hr;
    // A null file name saves to the file the task already belongs to. Until this call the changes
    // exist only in the task object.
    hr = pf->Save(nullptr, TRUE);
    pf->Release();
    return hr;
}

HRESULT CTaskStore::ReserveId(int *id)
{
    *id = -1;
    if (!scheduler_) return Status();
    // Allocation and reservation of this library's processes do not interleave.
    HANDLE lock = CreateMutexA(nullptr, FALSE, "BRAKEL_JOB_ID_RESERVATION");
    if (lock) WaitForSingleObject(lock, 10000);
    int candidate = -1;
    HRESULT hr = AllocateId(&candidate);
    if (hr == S_OK) {
        ITask *task = nullptr;
        hr = scheduler_->NewWorkItem(SchedulerName(JobName(1, candidate, true)).c_str(),
                                     CLSID_CTask, IID_ITask, (IUnknown **)&task);
        if (SUCCEEDED(hr)) {
            TaskItem placeholder;
            placeholder.id = candidate;
            placeholder.enabled = 0;
            hr = task->SetApplicationName(ToWide(application_).c_str());
            if (SUCCEEDED(hr)) hr = task->SetParameters(ToWide(BuildCommandLine(placeholder)).c_str());
            // The placeholder must never start by itself, so it is disabled in the scheduler as
            // well as by its /disable switch. Saving it is what makes AllocateId see the id as
            // taken.
            if (SUCCEEDED(hr)) hr = task->SetFlags(TASK_FLAG_DISABLED);
            if (SUCCEEDED(hr)) hr = SaveTask(task);
            task->Release();
        }
        // The id is handed out only after the save succeeded; in all other cases it stays -1.
        if (SUCCEEDED(hr)) *id = candidate;
    }
    if (lock) {
        ReleaseMutex(lock);
        CloseHandle(lock);
    }
    return FAILED(hr) ? hr : (*id >= 0 ? S_OK : S_FALSE);
}

HRESULT CTaskStore::ReleaseReservedId(int id)
{
    // A negative id is what ReserveId leaves when it reserved nothing, so callers can pass its
    // result here without a test.
    if (id < 0) return S_FALSE;
    return DeleteJob(JobName(1, id, true));
}

HRESULT CTaskStore::CreateJob(const TASK_TRIGGER &trigger, const char *account,
                              const char *password, const char *comment, const TaskItem &item,
                              bool runNow, const char *paramFile, bool reserved)
{
    if (!scheduler_) return Status();
    ITask *task = nullptr;
    // The initial failure code sends an unreserved job straight to NewWorkItem. A reserved job
    // that can't be opened takes the same path.
    HRESULT hr = E_FAIL;
    if (reserved) hr = Activate(JobName(1, item.id, true), &task);
    if (FAILED(hr))
        hr = scheduler_->NewWorkItem(SchedulerName(JobName(1, item.id, true)).c_str(), CLSID_CTask,
                                     IID_ITask, (IUnknown **)&task);
    if (FAILED(hr)) return hr;
    std::wstring acc = ToWide(account ? account : ""), pwd = ToWide(password ? password : "");
    // From here on the first failure skips all later steps, including the save, so a half-filled
    // job is not written. An empty account goes with a null password.
    hr = task->SetAccountInformation(acc.c_str(), acc.empty() ? nullptr : pwd.c_str());
    // Systems without security services have no account to set, and the job is made without one.
    if (hr == SCHED_E_NO_SECURITY_SERVICES) hr = S_OK;
    if (SUCCEEDED(hr)) hr = task->SetApplicationName(ToWide(application_).c_str());
    if (SUCCEEDED(hr)) hr = task->SetWorkingDirectory(ToWide(workingFolder_).c_str());
    if (SUCCEEDED(hr)) hr = task->SetParameters(ToWide(StoredParameters(item)).c_str());
    if (SUCCEEDED(hr)) hr = task->SetMaxRunTime(INFINITE);
    if (SUCCEEDED(hr)) hr = task->SetComment(ToWide(comment ? comment : "").c_str());
    // SetFlags replaces the whole set, which also removes the disabled flag that ReserveId saved.
    // The two values differ only in bit 0x1000.
    if (SUCCEEDED(hr)) hr = task->SetFlags(item.wake ? 0x1802 : 0x802);
    if (SUCCEEDED(hr)) hr = ReplaceFirstTrigger(task, trigger);
    if (SUCCEEDED(hr)) {
        std::string data = paramFile ? paramFile : "";
        // The size includes the terminator. With no parameter file a single zero byte is stored,
        // which ReadNextJob turns back into an empty path.
        hr = task->SetWorkItemData((WORD)(data.size() + 1),
                                   (BYTE *)const_cast<char *>(data.c_str()));
    }
    if (SUCCEEDED(hr)) hr = SaveTask(task);
    // The job is started only after it has been saved. A failed start does not change the result,
    // since the job itself exists.
    if (SUCCEEDED(hr) && runNow) task->Run();
    task->Release();
    return SUCCEEDED(hr) ? S_OK : hr;
}

HRESULT CTaskStore::ChangeJob(const TASK_TRIGGER &trigger, const char *comment,
                              const TaskItem &item, bool runNow)
{
    if (enum_) return S_FALSE;
    ITask *task = nullptr;
    // Only the first two name patterns are searched, so a job of the third gives S_FALSE and is
    // not changed. Account, application and parameter file stay as stored.
    HRESULT hr = FindJobById(item.id, false, &task);
    if (hr != S_OK) return hr;
    hr = task->SetParameters(ToWide(StoredParameters(item)).c_str());
    if (SUCCEEDED(hr)) hr = task->SetMaxRunTime(INFINITE);
    if (SUCCEEDED(hr)) hr = task->SetComment(ToWide(comment ? comment : "").c_str());
    DWORD flags = 0;
    if (SUCCEEDED(hr)) hr = task->GetFlags(&flags);
    // The current flags are read and only the wake flag is altered, so other settings made to the
    // job survive.
    if (SUCCEEDED(hr))
        hr = task->SetFlags(item.wake ? (flags | TASK_FLAG_SYSTEM_REQUIRED)
                                      : (flags & ~TASK_FLAG_SYSTEM_REQUIRED));
    if (SUCCEEDED(hr)) hr = ReplaceFirstTrigger(task, trigger);
    if (SUCCEEDED(hr)) hr = SaveTask(task);
    if (SUCCEEDED(hr) && runNow) task->Run();
    task->Release();
    return SUCCEEDED(hr) ? S_OK : hr;
}

HRESULT CTaskStore::DeleteJob(const std::wstring &jobName)
{
    if (!scheduler_) return Status();
    return scheduler_->Delete(SchedulerName(jobName).c_str());
}

static std::string FileTitle(const std::string &path)
{
    char name[_MAX_FNAME];
    _splitpath(path.c_str(), nullptr, nullptr, name, nullptr);
    return name;
}

static std::string FolderOf(const std::string &path)
{
    char drive[_MAX_DRIVE], dir[_MAX_DIR];
    _splitpath(path.c_str(), drive, dir, nullptr, nullptr);
    // Drive and directory keep the trailing backslash: "C:\a\b.pra" gives "C:\a\". A folder
    // compared with this must end in one as well.
    return std::string(drive) + dir;
}

HRESULT CTaskStore::RepairJob(const std::string &scheduleFolder)
{
    ITask *task = nullptr;
    int id = 0;
    // Handles one job per call and needs an open enumeration. S_OK means that a job was handled,
    // changed or not, and S_FALSE that none is left; jobs of the third pattern are not visited.
    HRESULT hr = FindNextJob(false, &task, &id, nullptr);
    if (hr != S_OK) return hr;
    bool changed = false;
    LPWSTR text = nullptr;
    if (SUCCEEDED(task->GetApplicationName(&text)) && text) {
        std::string app = ToNarrow(text);
        // Only the bare file name is tested first, so a program with this title is accepted in any
        // folder and with any extension. Other programs must match the full path, ignoring case.
        if (lstrcmpiA(FileTitle(app).c_str(), "Halvor") != 0 &&
            lstrcmpiA(app.c_str(), application_.c_str()) != 0) {
            task->SetApplicationName(ToWide(application_).c_str());
            changed = true;
        }
    }
    CoTaskMemFree(text);
    text = nullptr;
    if (SUCCEEDED(task->GetWorkingDirectory(&text))) {
        std::string dir = text ? ToNarrow(text) : "";
        if (lstrcmpiA(dir.c_str(), workingFolder_.c_str()) != 0) {
            task->SetWorkingDirectory(ToWide(workingFolder_).c_str());
            changed = true;
        }
    }
    CoTaskMemFree(text);
    WORD size = 0;
    BYTE *data = nullptr;
    if (SUCCEEDED(task->GetWorkItemData(&size, &data)) && data && size) {
        std::string file((const char *)data, strnlen((const char *)data, size));
        if (!file.empty() && lstrcmpiA(FolderOf(file).c_str(), scheduleFolder.c_str()) != 0) {
            char name[_MAX_FNAME], ext[_MAX_EXT];
            _splitpath(file.c_str(), nullptr, nullptr, name, ext);
            std::string copy = scheduleFolder + name + ext;
            // The job is pointed at the copy only when copying worked; otherwise it keeps its old
            // path. A file of the same name in the schedule folder is overwritten, and the source
            // file remains.
            if (CopyFileA(file.c_str(), copy.c_str(), FALSE)) {
                task->SetWorkItemData((WORD)(copy.size() + 1),
                                      (BYTE *)const_cast<char *>(copy.c_str()));
                changed = true;
            }
        }
    }
    CoTaskMemFree(data);
    // Jobs that were already right are not rewritten.
    hr = changed ? SaveTask(task) : S_OK;
    task->Release();
    return hr;
}

HRESULT CTaskStore::EditJobProperties(HWND parent, TASK_TRIGGER *trigger, std::string *comment,
                                      const std::wstring &jobName)
{
    if (enum_) return S_FALSE;
    ITask *task = nullptr;
    HRESULT hr = Activate(jobName, &task);
    if (FAILED(hr)) return hr;
    hr = task->EditWorkItem(parent, 0);
    task->Release();
    if (FAILED(hr)) return hr;
    // Read the job again: the dialog saved its own copy.
    hr = Activate(jobName, &task);
    if (FAILED(hr)) return hr;
    LPWSTR text = nullptr;
    // The caller's comment is replaced only when the job returns a text; otherwise it keeps its
    // old value.
    if (comment && SUCCEEDED(task->GetComment(&text)) && text) *comment = ToNarrow(text);
    CoTaskMemFree(text);
    if (trigger) FirstTrigger(task, trigger);
    task->Release();
    return S_OK;
}

}  // namespace brakel
