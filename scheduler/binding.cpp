/*
 * Loads the card software's libraries at run time and forwards calls to exports looked up by name,
 * so that a missing library or export turns into a fixed return value instead of stopping the
 * program. CLibraryBinding owns the module handle and the path; its derived classes add typed
 * wrappers, which need a successful Load first. ProbeCard strings the encoder wrappers together to
 * fill a CardState. The log functions stand apart: they open the log file, append one stamped line
 * and close it again within the call.
 */
#include "binding.h"
#include <shellapi.h>
#include <cstdio>
#include <cstring>
#include "../recutil/brakel.h"
#include "RegistryKey.h"
#include "TextHelpers.h"

namespace halvik {

std::string CardSoftwareFolder()
{
    CRegistryKey key(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\KOV7200", KEY_READ, false);
    char path[MAX_PATH] = {};
    key.GetString("", "Path", path, sizeof path, "");
    // The empty string is the signal for "no folder": the constructor below then leaves path_
    // empty and Load refuses.
    if (!*path) return "";
    AddTrailingBackslash(path, sizeof path);
    return path;
}

CLibraryBinding::CLibraryBinding(const char *fileName, const char *folder)
{
    folder_ = folder ? folder : CardSoftwareFolder();
    // Without a folder path_ stays empty, so the system is not asked to search for a bare file
    // name.
    if (!folder_.empty()) {
        char path[MAX_PATH];
        CopyText(path, sizeof path, folder_.c_str());
        AppendPath(path, fileName, sizeof path);
        path_ = path;
    }
}

CLibraryBinding::~CLibraryBinding()
{
    // By now the derived part is gone and its override cannot run. A derived class with something
    // to give back must call Unload in its own destructor, as CEncoderBinding does.
    CLibraryBinding::Unload();
}

bool CLibraryBinding::Load()
{
    if (path_.empty()) return false;
    char saved[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, saved);
    // With its folder current, the library's own dependencies can be found there. The current
    // directory belongs to the whole process, so it is put back right after the load, whether that
    // worked or not.
    SetCurrentDirectoryA(folder_.c_str());
    // A repeated Load drops the earlier module first; function pointers taken from it must not be
    // used afterwards.
    if (module_) FreeLibrary(module_), module_ = nullptr;
    module_ = LoadLibraryA(path_.c_str());
    SetCurrentDirectoryA(saved);
    return module_ != nullptr;
}

BOOL CLibraryBinding::Unload()
{
    if (!module_) return FALSE;
    BOOL ok = FreeLibrary(module_);
    module_ = nullptr;
    return ok;
}

bool CEncoderBinding::Load()
{
    if (!CLibraryBinding::Load()) return false;
    typedef int(__cdecl * GetId)(int *);
    int id = 0;
    auto get = Entry<GetId>("ENC_GET_ID");
    // Load succeeds even without an id; haveId_ records whether Unload has one to give back.
    haveId_ = get && get(&id) == 0;
    id_ = (uint32_t)id;
    return true;
}

BOOL CEncoderBinding::Unload()
{
    typedef int(__cdecl * Release)(uint32_t);
    if (haveId_) {
        // The id goes back before the base class frees the library, since the release function
        // lives in it. Clearing haveId_ keeps a later Unload, such as the destructor's, from
        // releasing it twice.
        if (auto release = Entry<Release>("ENC_RELEASE_ID")) release(id_);
        haveId_ = false;
    }
    return CLibraryBinding::Unload();
}

int CEncoderBinding::GetCodecConfig(void *record)
{
    typedef int(__cdecl * Fn)(uint32_t, void *);
    auto fn = Entry<Fn>("ENC_Get_Codec_Config");
    // A missing export gives 1, which callers treat like any other nonzero failure.
    return fn ? fn(id_, record) : 1;
}
int CEncoderBinding::SetCodecNumber(int card)
{
    typedef int(__cdecl * Fn)(uint32_t, int);
    auto fn = Entry<Fn>("ENC_Set_Codec_Number");
    return fn ? fn(id_, card) : 1;
}
int CEncoderBinding::GetVideoInputSourceEx(int *mask)
{
    typedef int(__cdecl * Fn)(uint32_t, int *, void *, int);
    auto fn = Entry<Fn>("ENC_Get_Video_Input_Source_Ex");
    return fn ? fn(id_, mask, nullptr, 0) : 1;
}

int CUtilityBinding::ScheduleItemNum()
{
    typedef int(__cdecl * Fn)();
    auto fn = Entry<Fn>("BRAKEL_ScheduleItemNum_Grenlo");
    // A missing export reads as an empty schedule.
    return fn ? fn() : 0;
}
int CUtilityBinding::ScheduleItemGet(int index, ScheduleItemBlock *block)
{
    typedef int(__cdecl * Fn)(int, ScheduleItemBlock *);
    auto fn = Entry<Fn>("BRAKEL_ScheduleItemGet_Grenlo");
    // The size is filled in here, so callers need not set it before the call.
    block->size = sizeof *block;
    return fn ? fn(index, block) : 1;
}
int CUtilityBinding::ScheduleItemDel(const char *path)
{
    typedef int(__cdecl * Fn)(const char *);
    auto fn = Entry<Fn>("BRAKEL_ScheduleItemDel");
    return fn ? fn(path) : 1;
}
int CUtilityBinding::ScheduleItemAdd(ScheduleItemBlock *block, const char *application, int runNow)
{
    typedef int(__cdecl * Fn)(ScheduleItemBlock *, const char *, int);
    auto fn = Entry<Fn>("BRAKEL_ScheduleItemAdd");
    return fn ? fn(block, application, runNow) : 1;
}
int CUtilityBinding::ScheduleItemChange(int id, ScheduleItemBlock *block, int runNow)
{
    typedef int(__cdecl * Fn)(int, ScheduleItemBlock *, const char *, int);
    auto fn = Entry<Fn>("BRAKEL_ScheduleItemChange");
    return fn ? fn(id, block, nullptr, runNow) : 1;
}
int CUtilityBinding::GetParamFileName(int id, char *buffer, int size)
{
    typedef int(__cdecl * Fn)(int, char *, int);
    auto fn = Entry<Fn>("BRAKEL_GetParamFileName");
    return fn ? fn(id, buffer, size) : 0;
}

int CUtilityBinding::CloseVantrel()
{
    typedef int(__cdecl * Fn)();
    auto fn = Entry<Fn>("DVDVRL_CloseVantrel");
    return fn ? fn() : -1;
}

int CUtilityBinding::KovCheckModule()
{
    typedef int(__cdecl * Fn)();
    auto fn = Entry<Fn>("DVDVR_KovCheckModule");
    return fn ? fn() : -1;
}

int CDriveBinding::GetSelectDrive()
{
    typedef int(__cdecl * Fn)();
    auto fn = Entry<Fn>("Morlin_GetSelectDrive");
    return fn ? fn() : 0;
}

int CDriveBinding::GetFirstDrive(void *drive)
{
    typedef int(__cdecl * Fn)(void *);
    auto fn = Entry<Fn>("Morlin_GetFirstDrive");
    return fn ? fn(drive) : 0;
}

int CDriveBinding::GetNextDrive(void *drive)
{
    typedef int(__cdecl * Fn)(void *);
    auto fn = Entry<Fn>("Morlin_GetNextDrive");
    return fn ? fn(drive) : 0;
}

void ProbeCard(CardState *state, const char *folder)
{
    // The early returns leave *state as the caller had it, with zero flags and mask by default.
    // The destructor of enc gives back the id and the library on each path.
    CEncoderBinding enc(folder);
    if (!enc.Load()) return;
    // Element 0 comes back as the number of cards, element 1 goes in as the card asked about, and
    // elements 2 and 3 come back with its flags and the reprobe mark.
    int32_t config[4] = {};
    if (enc.GetCodecConfig(config) != 0 || config[0] < 1) return;
    int cards = config[0];
    int chosen = 1;
    if (cards > 1) {
        CRegistryKey kov(HKEY_CURRENT_USER, "Software\\Quorvex\\HALYARD\\Settings\\Dll\\KOV",
                         KEY_READ, false);
        int wanted = (int)kov.GetDword("", "CardNumber", 0);
        int32_t probe[4] = {0, wanted, 0, 0};
        // The stored number counts only if it is in range and that card answers: with two cards, a
        // stored 3 or the default 0 leaves card 1 chosen.
        if (wanted >= 1 && wanted <= cards && enc.GetCodecConfig(probe) == 0) chosen = wanted;
    }
    enc.SetCodecNumber(chosen);
    int32_t selected[4] = {0, chosen, 0, 0};
    if (enc.GetCodecConfig(selected) != 0) {
        state->boardFlags = 0;
    } else {
        state->boardFlags = (uint32_t)selected[2];
        if (selected[3] == 0) state->noReprobe = true;
    }
    int mask = 0;
    if (enc.GetVideoInputSourceEx(&mask) == 0) {
        // Either of the bits 0x4000 and 0x1000 adds the tuner input: mask 3 with flags 0x1000
        // becomes 7.
        if (state->boardFlags & 0x5000) mask |= 4;
        state->inputMask = mask;
    }
}

std::string CSchedulerLog::Path()
{
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    AppendPath(temp, "HALYARD.log", sizeof temp);
    return temp;
}

bool CSchedulerLog::WriteLine(const char *text)
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    return WriteLine(text, now);
}

bool CSchedulerLog::WriteLine(const char *text, const SYSTEMTIME &t)
{
    std::string line;
    char stamp[32];
    snprintf(stamp, sizeof stamp, "%.4d%.2d%.2d %.2d:%.2d", t.wYear, t.wMonth, t.wDay, t.wHour,
             t.wMinute);
    line = stamp;
    // One line per call: line breaks inside the text would forge further stamped lines.
    for (const char *p = text ? text : ""; *p; ++p)
        if (*p != '\r' && *p != '\n') line += *p;
    line += "\r\n";
    // Share mode 0 keeps two writers from mixing their lines: while one has the file open, another
    // fails here and its line is dropped.
    HANDLE h = CreateFileA(Path().c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    // OPEN_ALWAYS keeps an existing file and starts at its beginning, so without this step the new
    // line would overwrite the oldest one.
    SetFilePointer(h, 0, nullptr, FILE_END);
    DWORD wrote = 0;
    BOOL ok = WriteFile(h, line.data(), (DWORD)line.size(), &wrote, nullptr);
    CloseHandle(h);
    return ok && wrote == line.size();
}

bool CSchedulerLog::Show()
{
    // ShellExecute reports success as a value above 32; smaller values are error codes.
    return (INT_PTR)ShellExecuteA(nullptr, nullptr, Path().c_str(), nullptr, nullptr, SW_SHOW) > 32;
}

}  // namespace halvik
