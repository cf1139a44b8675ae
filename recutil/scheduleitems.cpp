// The exported schedule item functions.
#include "scheduleitems.h"
#include "account.h"
#include "inifile.h"
#include "libstate.h"
#include "paramfile.h"
#include "scheduleadd.h"
#include "strings.h"
#include "userio.h"
#include "taskstore.h"
#include <mbstring.h>
#include <cstring>
#include <vector>

using namespace brakel;

namespace brakel {

// Copies src into a fixed field as a terminated string, cut to size - 1 bytes when it is longer:
// size 4 turns "abcdef" into "abc". The size must be at least 1, because size - 1 is unsigned and
// would wrap at 0.
static void CopyField(char *dst, size_t size, const std::string &src)
{
    size_t n = src.size() < size - 1 ? src.size() : size - 1;
    memcpy(dst, src.c_str(), n);
    dst[n] = 0;
}

// Fills the summary from the parameter file and returns the structure's size. Everything is zeroed
// first, so the output names that the stream and kind rule out stay empty strings.
int ReadItemSummary(const char *f, ScheduleItemSummary *s)
{
    memset(s, 0, sizeof *s);
    s->size = sizeof *s;
    s->startHour = (uint16_t)ReadStartHour(f);
    s->startMinute = (uint16_t)ReadStartMinute(f);
    s->duration = ReadDuration(f);
    s->channel = ReadChannelNumber(f);
    CopyField(s->channelName, sizeof s->channelName, ReadChannelName(f));
    CopyField(s->chDisp, sizeof s->chDisp, ReadChDisp(f));
    // Stream 0 gives an audio name only and stream 1 a video name only. Stream 2 gives both when
    // kind is 1 or 3, and otherwise a single mpeg name: stream 2 with kind 3 fills audio and
    // video, stream 2 with kind 0 fills mpeg alone.
    int stream = ReadStream(f), kind = ReadKind(f);
    if (stream == 0 || (stream == 2 && (kind == 1 || kind == 3)))
        CopyField(s->audio, sizeof s->audio, ReadOutputName(f, "audio"));
    if (stream == 1 || (stream == 2 && (kind == 1 || kind == 3)))
        CopyField(s->video, sizeof s->video, ReadOutputName(f, "video"));
    if (stream == 2 && kind != 1 && kind != 3)
        CopyField(s->mpeg, sizeof s->mpeg, ReadOutputName(f, "mpeg"));
    CopyField(s->album, sizeof s->album, ReadOutputName(f, "album"));
    s->inputSourceType = ReadInputSourceType(f);
    return (int)sizeof *s;
}

// The caller's strings are written only when an answer is accepted. When the user declines to
// retry they keep their former contents, which BRAKEL_ScheduleItemInfo relies on.
bool AskSchedulerAccount(std::string *account, std::string *password, bool needPassword)
{
    for (;;) {
        std::string a, p;
        bool given = RunAccountSheet(nullptr, &a, &p);
        // An empty password passes unless needPassword is set; an empty account never does.
        if (given && !a.empty() && (!needPassword || !p.empty())) {
            *account = a;
            *password = p;
            SecureZeroMemory(&p[0], p.size());
            return true;
        }
        // A refused or cancelled entry may still hold a typed password, so it is wiped before the
        // question is shown and the string is freed.
        SecureZeroMemory(&p[0], p.size());
        if (ShowUserMessage(nullptr, LoadLibString(IDS_RETRY_ACCOUNT), MB_YESNO | MB_ICONQUESTION) !=
            IDYES)
            return false;
    }
}

}  // namespace brakel

namespace {

// Combines the caller's block with the parameter file. Channel and input source come from the
// file, so the file must already be at its final place when this is called. An audio or target
// value outside its range becomes -1.
TaskItem ItemFromBlock(int id, const ScheduleItemBlock &b, const char *file, bool redirect)
{
    TaskItem t;
    t.id = id;
    t.channel = ReadChannelNumber(file);
    t.input = ReadInputSourceType(file);
    t.audio = b.audio >= 0 && b.audio <= 3 ? b.audio : -1;
    t.overlay = b.overlay;
    t.mute = b.mute;
    t.wake = b.wake;
    t.startMargin = b.startMargin;
    t.endMargin = b.endMargin;
    t.enabled = 1;
    t.target = b.target >= 0 && b.target <= 5 ? b.target : -1;
    // Only a new item is redirected, since BRAKEL_ScheduleItemChange passes false. Target 0 then
    // becomes 4, unless the block's redirection is -1 or ViewerOwnsScheduling says no.
    if (redirect && t.target == 0 && b.redirection != -1 && ViewerOwnsScheduling()) t.target = 4;
    return t;
}

// Compares full paths without regard to case, so a relative and an absolute spelling of one file
// match. A path that can't be resolved counts as different.
bool SameFile(const std::string &a, const std::string &b)
{
    char fa[MAX_PATH], fb[MAX_PATH];
    if (!GetFullPathNameA(a.c_str(), MAX_PATH, fa, nullptr) ||
        !GetFullPathNameA(b.c_str(), MAX_PATH, fb, nullptr))
        return false;
    return lstrcmpiA(fa, fb) == 0;
}

// Succeeds only when the whole file was read. An empty file is a success with no bytes, which
// differs from a missing one.
bool ReadWhole(const std::string &path, std::vector<char> *bytes)
{
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD size = GetFileSize(h, nullptr), got = 0;
    bytes->assign(size, 0);
    bool ok = size == INVALID_FILE_SIZE
                  ? false
                  : (size == 0 || (ReadFile(h, bytes->data(), size, &got, nullptr) && got == size));
    CloseHandle(h);
    return ok;
}

// Replaces the file's contents entirely, and counts a partial write as a failure.
bool WriteWhole(const std::string &path, const std::vector<char> &bytes)
{
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD put = 0;
    bool ok = bytes.empty() || (WriteFile(h, bytes.data(), (DWORD)bytes.size(), &put, nullptr) &&
                                put == bytes.size());
    CloseHandle(h);
    return ok;
}

// Job names read from a parameter file name a job, never a path.
bool PlainJobName(const std::string &name)
{
    // Multibyte-aware: a Shift_JIS trail byte may be 0x5C.
    return !name.empty() &&
           !_mbspbrk((const unsigned char *)name.c_str(), (const unsigned char *)"\\/:");
}

// Returns 0 on success, 1 when the item has no parameter file, and otherwise the store's result.
// The file name is put into the block before the check, so the caller has it even when 1 comes
// back.
int GetItem(int id, ScheduleItemBlock *block, bool pattern3)
{
    std::string file = CTaskStore::GetItemFileName(id);
    CopyField(block->paramFile, sizeof block->paramFile, file);
    if (!FileExistsA(file)) return 1;
    CTaskStore store(nullptr);
    if (FAILED(store.Status())) return store.Status();
    TaskItem item;
    item.id = id;
    // The caller's audio and target go in as starting values, so they are what remains wherever
    // ReadJob sets nothing.
    item.audio = block->audio;
    item.target = block->target;
    TASK_TRIGGER trigger;
    HRESULT hr = store.ReadJob(&item, &trigger, pattern3);
    // The test is against S_OK and not FAILED, so another success code also ends here, with the
    // rest of the block untouched.
    if (hr != S_OK) return hr;
    block->trigger = trigger;
    block->audio = item.audio;
    block->overlay = item.overlay;
    block->mute = item.mute;
    if (item.target >= 0 && item.target <= 5) block->target = item.target;
    block->wake = item.wake;
    // Margins are read from the parameter file; the trigger and the flags above come from the job.
    block->startMargin = ReadMargin(file.c_str());
    block->endMargin = ReadEndMargin(file.c_str());
    block->redirection = 0;
    return 0;
}

// Counts the jobs whose parameter file exists. Denied access gives -1, so callers can tell it from
// an empty schedule; a store that fails to open for another reason gives 0.
int CountItems(bool pattern3)
{
    CTaskStore store(nullptr);
    if (FAILED(store.Status())) return store.Status() == E_ACCESSDENIED ? -1 : 0;
    HRESULT hr = store.OpenEnumeration();
    if (FAILED(hr)) return hr == E_ACCESSDENIED ? -1 : 0;
    int count = 0;
    for (;;) {
        int id = 0;
        hr = store.ReadNextJob(nullptr, nullptr, nullptr, &id, nullptr, pattern3);
        if (hr == E_ACCESSDENIED) return -1;
        if (hr != S_OK) break;
        if (FileExistsA(CTaskStore::GetItemFileName(id))) ++count;
    }
    return count;
}

}  // namespace

// The file is copied and given its job name first, because the item and the job's title are then
// read from that copy. If the job can't be created, the copy is deleted again so the id leaves no
// file behind.
int BRAKEL_ScheduleItemAdd(ScheduleItemBlock *block, const char *application, int runNow)
{
    if (!block) return E_POINTER;
    CTaskStore store(application);
    if (FAILED(store.Status())) return store.Status();
    int id = -1;
    HRESULT hr = store.AllocateId(&id);
    if (FAILED(hr)) return hr;
    if (hr != S_OK) return HRESULT_FROM_WIN32(ERROR_NO_MORE_ITEMS);  // all 100 ids are taken
    std::string file = CTaskStore::GetItemFileName(id);
    char source[261];
    // The block's path is read up to 260 bytes at most, so a field without a terminator doesn't
    // run on.
    CopyField(source, sizeof source, std::string(block->paramFile, strnlen(block->paramFile, 260)));
    if (!CopyFileA(source, file.c_str(), FALSE)) return -1;
    WriteJobName(file.c_str(), store.JobNameA(1, id, true).c_str());
    TaskItem item = ItemFromBlock(id, *block, file.c_str(), true);
    hr = store.CreateJob(block->trigger, block->account, block->password,
                         ReadProgramTitle(file.c_str()).c_str(), item, runNow != 0, file.c_str());
    if (FAILED(hr)) DeleteFileA(file.c_str());
    return hr;
}

// Accepts ids from 0 to kMaxItems - 1 and returns 1 for others or for a null block.
int BRAKEL_ScheduleItemChange(int id, ScheduleItemBlock *block, const char *application, int runNow)
{
    if (!block || id < 0 || id >= kMaxItems) return 1;
    CTaskStore store(application);
    if (FAILED(store.Status())) return store.Status();
    std::string file = CTaskStore::GetItemFileName(id);
    std::string source(block->paramFile, strnlen(block->paramFile, 260));
    // Keep the stored file so a failed job change leaves file and job as they were.
    std::vector<char> saved;
    bool hadFile = ReadWhole(file, &saved);
    // The source may be the stored file itself, as BRAKEL_ScheduleItemGet hands out that very
    // path. Copying a file onto itself fails, so the copy is skipped then.
    if (!SameFile(source, file) && !CopyFileA(source.c_str(), file.c_str(), FALSE)) return -1;
    WriteJobName(file.c_str(), store.JobNameA(1, id, true).c_str());
    TaskItem item = ItemFromBlock(id, *block, file.c_str(), false);
    HRESULT hr =
        store.ChangeJob(block->trigger, ReadProgramTitle(file.c_str()).c_str(), item, runNow != 0);
    if (hr != S_OK) {
        IniFlush(file.c_str());
        // Any result but S_OK undoes the file change: the old bytes go back, or the new copy is
        // removed if there was no file before.
        if (hadFile)
            WriteWhole(file, saved);
        else
            DeleteFileA(file.c_str());
    }
    return hr;
}

// Finds the job through the name stored in the parameter file. An empty name, or one with a
// separator or colon, is refused before the store is opened.
int BRAKEL_ScheduleItemDel(const char *paramFile)
{
    if (!paramFile) return E_POINTER;
    std::string name = ReadJobName(paramFile);
    if (!PlainJobName(name)) return E_INVALIDARG;
    CTaskStore store(nullptr);
    HRESULT hr = store.DeleteJob(store.ToWide(name));
    // The item's own file in the schedule folder goes with its job.
    if (SUCCEEDED(hr)) {
        char full[MAX_PATH];
        // The file is deleted only after the job is gone, and only when its full path begins with
        // the schedule folder's path. The result stays that of the job's deletion.
        if (GetFullPathNameA(paramFile, MAX_PATH, full, nullptr)) {
            std::string folder = CTaskStore::GetScheduleFolder(), path = full;
            if (path.size() > folder.size() &&
                lstrcmpiA(path.substr(0, folder.size()).c_str(), folder.c_str()) == 0)
                DeleteFileA(full);
        }
    }
    return hr;
}

int BRAKEL_ScheduleItemGet(int id, ScheduleItemBlock *block)
{
    return block ? GetItem(id, block, true) : E_POINTER;
}
int BRAKEL_ScheduleItemGet_Grenlo(int id, ScheduleItemBlock *block)
{
    return block ? GetItem(id, block, false) : E_POINTER;
}
int BRAKEL_ScheduleItemNum()
{
    return CountItems(true);
}
int BRAKEL_ScheduleItemNum_Grenlo()
{
    return CountItems(false);
}

int BRAKEL_ScheduleItemInfo(ScheduleItemBlock *block, int *prepare)
{
    if (!block) return -1;
    block->audio = ReadSettingInt("Scheduler", "AuType");
    block->wake = ReadSettingInt("Scheduler", "Wakeup") != 0 ? 1 : 0;
    block->startMargin = ReadSettingInt("Scheduler", "Margin");
    block->endMargin = ReadSettingInt("Scheduler", "EndMargin");
    block->overlay = block->mute = block->target = block->redirection = 0;
    if (prepare) *prepare = ReadSettingInt("Scheduler", "Prepare");
    // Account and password are optional buffers of the caller, 256 bytes each. With both null,
    // nothing is read and no prompt appears.
    if (block->account || block->password) {
        std::string account, password;
        ReadSchedulerAccount(&account, &password);
        OSVERSIONINFOA vi{};
        vi.dwOSVersionInfoSize = sizeof vi;
        GetVersionExA(&vi);
        bool nt = vi.dwPlatformId == VER_PLATFORM_WIN32_NT;
        // Both parts of the version must pass: 5.1 gives true, 5.0 gives false.
        bool needPassword = vi.dwMajorVersion > 4 && vi.dwMinorVersion != 0;
        // Declining the prompt isn't an error: the strings stay as they were read and the function
        // still returns 0.
        if (nt && (account.empty() || (needPassword && password.empty())))
            AskSchedulerAccount(&account, &password, needPassword);
        if (block->account) CopyField(block->account, 256, account);
        if (block->password) CopyField(block->password, 256, password);
        SecureZeroMemory(&password[0], password.size());
    }
    return 0;
}

// The path's length; the path is copied only when it fits with its terminator, so a result of
// size or more asks for a larger buffer (the buffer is then left as it was).
int BRAKEL_GetParamFileName(int id, char *buffer, int size)
{
    std::string file = CTaskStore::GetItemFileName(id);
    // The strict comparison leaves room for the terminator: a path of 10 bytes needs a size of at
    // least 11.
    if (buffer && size > 0 && (int)file.size() < size)
        memcpy(buffer, file.c_str(), file.size() + 1);
    return (int)file.size();
}

int BRAKEL_Schedule_GetVersion(int *version)
{
    if (version) *version = kScheduleVersion;
    return 0;
}

// Calls RepairJob until it reports the end or one of the listed errors. Other failures count as
// visited too, so one bad job doesn't stop the rest.
int BRAKEL_CheckTaskItem(const char *application)
{
    CTaskStore store(application);
    if (FAILED(store.OpenEnumeration())) return 0;
    std::string folder = CTaskStore::GetScheduleFolder();
    int visited = 0;
    for (;;) {
        HRESULT hr = store.RepairJob(folder);
        if (hr == S_FALSE || hr == E_INVALIDARG || hr == E_UNEXPECTED || hr == E_OUTOFMEMORY ||
            hr == E_ACCESSDENIED)
            break;
        ++visited;
    }
    return visited;
}
