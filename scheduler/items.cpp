/*
 * Adds, changes and deletes scheduled recordings, sending each either to the Task Scheduler
 * through CJobStore or to the recording library through CUtilityBinding. IsLibraryItem makes that
 * choice from the record, and SaveItem, EditItem and DeleteItem all follow it. Library items are
 * handed over as a ScheduleItemBlock with a temporary parameter file, while own jobs keep a
 * lasting file in the schedule folder. The exported functions at the end wrap this for outside
 * callers, starting from a parameter file's path. The plain result 1 means failure here although
 * SUCCEEDED(1) is true, so callers have to test for it.
 */
#include "items.h"
#include "format.h"
#include "timing.h"
#include <cstdio>
#include <cstring>
#include "../recutil/brakel.h"
#include "RegistryKey.h"
#include "TextHelpers.h"

namespace halvik {

// Either field is enough: a record with taskType 3 goes to the library whatever its formatType.
// Deleting decides by the same test as saving, so changing it would send existing items to the
// wrong store.
bool IsLibraryItem(const ScheduleRecord &r)
{
    return r.taskType == 3 || r.formatType == 2;
}

// An empty result is passed to the library as a null application. EditItem also compares these
// results to see whether an item keeps its launcher.
std::string GetItemApplication(uint32_t taskType)
{
    return taskType == 4 || taskType == 5 ? CJobStore::LauncherPath() : "";
}

// The block keeps the account and password as pointers, not copies, so both buffers must outlive
// its use. Fields not set here stay zero from the memset.
void BuildManagerItemBlock(const ScheduleRecord &r, const TASK_TRIGGER &trigger, char *account,
                           char *password, ScheduleItemBlock *b)
{
    memset(b, 0, sizeof *b);
    b->size = sizeof *b;
    CopyText(b->paramFile, sizeof b->paramFile, r.path);
    b->trigger = trigger;
    // Set here so that the structure's size is right even when the caller left it out of the
    // trigger.
    b->trigger.cbTriggerSize = sizeof b->trigger;
    b->account = account;
    b->password = password;
    b->audio = (int32_t)r.audioType;
    b->overlay = r.overlay;
    b->mute = r.mute;
    b->target = (int32_t)r.taskType;
    b->wake = 1;
    b->startMargin = (int32_t)r.margin;
    b->endMargin = (int32_t)r.endMargin;
    b->redirection = -1;
}

namespace {

// The record written under a temporary name in the schedule folder, for the library to copy.
std::string StageRecord(const ScheduleRecord &record)
{
    char temp[MAX_PATH];
    // With 0 as its number GetTempFileNameA also creates the file, which is why a failed write
    // below has to delete it. On success the caller has to delete it.
    if (!GetTempFileNameA(CJobStore::GetScheduleFolder().c_str(), "hv", 0, temp)) return "";
    ScheduleRecord staged = record;
    CopyText(staged.path, sizeof staged.path, temp);
    if (!WriteParameterFile(staged, false)) {
        DeleteFileA(temp);
        return "";
    }
    return temp;
}

// Writes the temporary file, points a copy of the record at it and lets the library add the item.
// The caller's record keeps its own path.
HRESULT AddLibraryItem(CUtilityBinding *utility, const ScheduleRecord &record,
                       const TASK_TRIGGER &trigger, const char *account, const char *password,
                       bool runNow)
{
    const std::string staged = StageRecord(record);
    if (staged.empty()) return 1;
    ScheduleRecord copy = record;
    CopyText(copy.path, sizeof copy.path, staged.c_str());
    // The block wants writable char pointers, so the texts are copied into local strings that live
    // until the call is over. Null becomes an empty text.
    std::string accountText = account ? account : "", passwordText = password ? password : "";
    ScheduleItemBlock block;
    BuildManagerItemBlock(copy, trigger, &accountText[0], &passwordText[0], &block);
    const std::string application = GetItemApplication(record.taskType);
    HRESULT hr = utility->ScheduleItemAdd(
        &block, application.empty() ? nullptr : application.c_str(), runNow ? 1 : 0);
    // Deleted on success and on failure alike, as the library has its own copy by then.
    DeleteFileA(staged.c_str());
    return hr;
}

}  // namespace

// For an own job, r->path must be set beforehand: CreateJob stores it in the job, and the record
// is written there afterwards. The job's name is filled in only once the job exists, so a failed
// creation leaves the record unchanged.
HRESULT SaveItem(CJobStore *store, CUtilityBinding *utility, int id, ScheduleRecord *r,
                 const TASK_TRIGGER &trigger, const char *account, const char *password,
                 bool runNow)
{
    if (IsLibraryItem(*r)) {
        // Staged under a temporary name: the library's own file for the id may be r->path itself
        // when the card software folder is the application folder.
        if (!utility || !utility->Loaded()) return 1;
        return AddLibraryItem(utility, *r, trigger, account, password, runNow);
    }
    JobIdBlock ids;
    ids.id = id;
    ids.wake = true;
    HRESULT hr =
        store->CreateJob(trigger, account, password, r->programTitle, ids, runNow, r->path);
    if (FAILED(hr)) return hr;
    CopyText(r->jobName, sizeof r->jobName, CJobStore::JobNameA(1, id).c_str());
    WriteParameterFile(*r, false);
    char libraryName[MAX_PATH] = {};
    // The library may keep a file of its own for the same id, which gets the same content. The
    // comparison ignores case and prevents copying the file onto itself.
    if (utility && utility->GetParamFileName(id, libraryName, MAX_PATH) > 0 &&
        lstrcmpiA(libraryName, r->path) != 0)
        CopyFileA(r->path, libraryName, FALSE);
    return hr;
}

// A library item is found by its path, an own job by its name. For an own job the parameter file
// is deleted too, and the result is that of the job's deletion.
HRESULT DeleteItem(CJobStore *store, CUtilityBinding *utility, const ScheduleRecord &r)
{
    if (IsLibraryItem(r))
        return utility && utility->Loaded() ? utility->ScheduleItemDel(r.path) : 1;
    HRESULT hr = store->DeleteJob(r.jobName);
    DeleteFileA(r.path);
    return hr;
}

// Takes one of four ways: an own job is changed in place; a library item turned own gets a new
// job; a library item with the same launcher is changed in place; in the remaining cases a new
// library item is added and the old one removed.
HRESULT EditItem(CJobStore *store, CUtilityBinding *utility, const ScheduleRecord &before, int id,
                 ScheduleRecord *after, const TASK_TRIGGER &trigger, const char *account,
                 const char *password, bool runNow)
{
    const bool wasLibrary = IsLibraryItem(before), isLibrary = IsLibraryItem(*after);
    const bool libraryReady = utility && utility->Loaded();
    // Checked before the first change, so that a missing library cannot stop an edit halfway.
    if ((wasLibrary || isLibrary) && !libraryReady) return 1;
    JobIdBlock ids;
    ids.wake = true;
    if (!wasLibrary && !isLibrary) {
        ids.id = id;
        HRESULT hr = store->ChangeJob(&trigger, after->programTitle, &ids, runNow);
        // Compared with S_OK because ChangeJob answers 1 when it finds no job. The parameter file
        // is untouched up to here.
        if (hr != S_OK) return hr;
        CopyText(after->path, sizeof after->path, before.path);
        CopyText(after->jobName, sizeof after->jobName, CJobStore::JobNameA(1, id).c_str());
        // An AVI item that keeps its preset keeps the rest of its file (the preset's sections).
        const bool keepFile = before.formatType == 1 && after->formatType == 1 &&
                              strcmp(before.aviPreset, after->aviPreset) == 0;
        return WriteParameterFile(*after, keepFile) ? S_OK : 1;
    }
    if (wasLibrary && !isLibrary) {
        // A new own job under a free id; the library item goes only once the job exists.
        HRESULT hr = store->FindFreeJobId(&ids.id);
        if (FAILED(hr)) return hr;
        // With all ids taken FindFreeJobId answers S_FALSE, which passes FAILED, so it is turned
        // into a real error code.
        if (hr != S_OK || ids.id < 0) return HRESULT_FROM_WIN32(ERROR_NO_MORE_ITEMS);
        const std::string file = CJobStore::GetItemFileName(ids.id);
        CopyText(after->path, sizeof after->path, file.c_str());
        CopyText(after->jobName, sizeof after->jobName, CJobStore::JobNameA(1, ids.id).c_str());
        // Written before the job is created, because with runNow the job starts inside CreateJob
        // and needs its file.
        if (!WriteParameterFile(*after, false)) return 1;
        hr = store->CreateJob(trigger, account, password, after->programTitle, ids, runNow,
                              file.c_str());
        if (FAILED(hr)) {
            DeleteFileA(file.c_str());
            return hr;
        }
        utility->ScheduleItemDel(before.path);
        return hr;
    }
    // ScheduleItemChange takes no application, so an item can be changed in place only while its
    // launcher stays the same. Going from taskType 4 to 5 qualifies, as both use LauncherPath;
    // going from 4 to 3 does not.
    if (wasLibrary && GetItemApplication(before.taskType) == GetItemApplication(after->taskType)) {
        // The library keeps its item and file when the change fails.
        const std::string staged = StageRecord(*after);
        if (staged.empty()) return 1;
        ScheduleRecord copy = *after;
        CopyText(copy.path, sizeof copy.path, staged.c_str());
        std::string accountText = account ? account : "", passwordText = password ? password : "";
        ScheduleItemBlock block;
        BuildManagerItemBlock(copy, trigger, &accountText[0], &passwordText[0], &block);
        HRESULT hr = utility->ScheduleItemChange(id, &block, runNow ? 1 : 0);
        DeleteFileA(staged.c_str());
        // The item still lives in the library's file; the temporary path that was handed over is
        // already gone.
        if (hr == S_OK) CopyText(after->path, sizeof after->path, before.path);
        return hr;
    }
    // To the library under another launcher, or from an own job: the new library item first.
    HRESULT hr = AddLibraryItem(utility, *after, trigger, account, password, runNow);
    // A result of 1 also ends here, with the old item still in place. Past this point both items
    // exist until the old one is deleted.
    if (hr != S_OK) return hr;
    if (wasLibrary)
        utility->ScheduleItemDel(before.path);
    else
        DeleteItem(store, utility, before);
    return hr;
}

}  // namespace halvik

using namespace halvik;

// Takes a free id, checks the times, copies the caller's file into the schedule folder and saves
// the item from that copy. The caller's own file is only read.
int __cdecl HALVOR_ScheduleItemAdd(ScheduleItemBlock *block, void *, int runNow)
{
    if (!block) return 1;
    CJobStore store;
    int id = -1;
    HRESULT hr = store.FindFreeJobId(&id);
    if (FAILED(hr)) return hr;
    // All 100 ids taken: nothing is created (no id -1 and no file named after it).
    if (hr != S_OK || id < 0) return HRESULT_FROM_WIN32(ERROR_NO_MORE_ITEMS);
    // The name may fill its array without a closing zero, so its length is bounded by the array.
    std::string source(block->paramFile, strnlen(block->paramFile, sizeof block->paramFile));
    // Read from the caller's file before anything is created, to learn the item's kind and check
    // its times.
    ScheduleRecord probe;
    ReadParameterFile(&probe, source.c_str());
    // Times out of range would land the job or the recording somewhere else entirely.
    const TASK_TRIGGER &t = block->trigger;
    if (t.wStartHour > 23 || t.wStartMinute > 59 || t.wBeginMonth < 1 || t.wBeginMonth > 12 ||
        t.wBeginDay < 1 || t.wBeginDay > 31 || probe.startHour > 23 || probe.startMinute > 59 ||
        probe.duration > kLongestRecordingMinutes)
        return E_INVALIDARG;
    // A library item's file is staged under a temporary name: the library copies it into its own
    // store under its own id, which may be this id with the same file name.
    std::string file;
    if (IsLibraryItem(probe)) {
        char temp[MAX_PATH];
        if (!GetTempFileNameA(CJobStore::GetScheduleFolder().c_str(), "hv", 0, temp)) return 1;
        file = temp;
    } else {
        file = CJobStore::GetItemFileName(id);
    }
    if (!CopyFileA(source.c_str(), file.c_str(), FALSE)) {
        // The temporary file already exists when the copy fails, while an own job's name was only
        // put together, so just the first is deleted.
        if (IsLibraryItem(probe)) DeleteFileA(file.c_str());
        return 1;
    }
    ScheduleRecord record;
    // Read again from the copy, since SaveItem works with the record's path. Overlay and mute then
    // come from the block and override the file.
    ReadParameterFile(&record, file.c_str());
    record.overlay = block->overlay;
    record.mute = block->mute;
    CUtilityBinding utility;
    // The result is not needed: own jobs work without the library, and SaveItem answers 1 for a
    // library item when it is not loaded.
    utility.Load();
    hr = SaveItem(&store, &utility, id, &record, block->trigger, block->account, block->password,
                  runNow != 0);
    // The file stays only for an own job that was saved. The test for 1 stands by itself because
    // FAILED(1) is false.
    if (IsLibraryItem(record) || FAILED(hr) || hr == 1) DeleteFileA(file.c_str());
    return hr;
}

// The file at path tells the kind of item and the job's name, so it must still exist when this is
// called.
int __cdecl HALVOR_ScheduleItemDel(const char *path)
{
    ScheduleRecord record;
    ReadParameterFile(&record, path);
    CJobStore store;
    CUtilityBinding utility;
    utility.Load();
    return DeleteItem(&store, &utility, record);
}

// The audio type, both margins and *lead are input as well as output: the caller's values remain
// where no setting is stored. Overlay and mute fall back to 0 and 1 whatever the caller passed.
int __cdecl HALVOR_ScheduleItemInfo(ScheduleItemBlock *block, int *lead)
{
    if (!block) return 1;
    CRegistryKey key(HKEY_CURRENT_USER, "Software\\Quorvex\\HALYARD\\Settings\\Scheduler",
                     KEY_READ | KEY_WRITE, true);
    block->audio = (int32_t)key.GetDword("", "AuType", (DWORD)block->audio);
    block->overlay = (int32_t)key.GetDword("", "Overlay", 0);
    block->mute = (int32_t)key.GetDword("", "Mute", 1);
    block->startMargin = (int32_t)key.GetDword("", "Margin", (DWORD)block->startMargin);
    block->endMargin = (int32_t)key.GetDword("", "EndMargin", (DWORD)block->endMargin);
    if (lead) *lead = (int)key.GetDword("", "Prepare", (DWORD)*lead);
    return 0;
}

// The result is 0 in each case; the answer is in *seconds, where -1 means that no time could be
// worked out.
int __cdecl HALVOR_GetRecordableTime(const char *path, const char *folder, int *seconds)
{
    if (!seconds) return 0;
    *seconds = -1;
    ScheduleRecord r;
    ReadParameterFile(&r, path);
    // Summed in 64 bits so that large rates cannot wrap before the range check. For formatType 3
    // the video rate counts in units of 1024 and the audio rate in units of 1000: 4000 and 224
    // give 4096000 + 224000 = 4320000.
    long long bits;
    if (r.formatType == 2)
        bits = (long long)r.card.videoBitrate + r.card.audioBitrate;
    else if (r.formatType == 3)
        bits = (long long)r.software.v[kVideoBitRate] * 1024 +
               r.software.v[kMPEGAudioBitRate] * 1000LL;
    else
        return 0;
    // Rates read from an outside file: a negative or oversized sum has no recordable time.
    if (bits < 0 || bits > 0xffffffffLL - 200000 || !folder || !*folder) return 0;
    char root[MAX_PATH] = {};
    // A network folder is used whole with a closing backslash, as it has no drive letter.
    // Otherwise the first character is the drive: "D:\Rec" gives "D:\".
    if (folder[0] == '\\' && folder[1] == '\\') {
        CopyText(root, sizeof root, folder);
        AddTrailingBackslash(root, sizeof root);
    } else {
        snprintf(root, sizeof root, "%c:\\", folder[0]);
    }
    const long long minutes = GetRecordableMinutes(root, (unsigned)bits, 0);
    if (minutes < 0) return 0;
    *seconds = (int)(minutes * 60 > 0x7fffffff ? 0x7fffffff : minutes * 60);
    return 0;
}

// Resets the encoder settings in an existing parameter file to presets chosen by the card found,
// and returns 0 once the file is saved.
int __cdecl HALVOR_GetDefaultParam(const char *path)
{
    if (!path) return 1;
    CardState card;
    ProbeCard(&card);
    ScheduleRecord r;
    ReadParameterFile(&r, path);
    CIniDocument doc;
    // Loaded before the keys are written, so that the save starts from the file's present content.
    doc.Load(path);
    const bool hardware = (card.boardFlags & 1) != 0;
    r.taskType = 4;
    r.formatType = hardware ? 2 : 3;
    // Both presets are reset whichever format was chosen, so neither set of encoder keys keeps
    // earlier values.
    ResetCardPreset(&r.card, 2, 0);
    ResetSoftwarePreset(&r.software, 18);
    WriteCardEncoderKeys(r, &doc);
    WriteSoftwareEncoderKeys(r, &doc);
    WriteGeneralKeys(r, &doc);
    return doc.Save(path) ? 0 : 1;
}

int __cdecl HALVOR_GetParamString()
{
    return 1;
}
