// The fifteen exports an outside guide agent calls.
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include "dialog.h"
#include "reservations.h"

using namespace zelmot;

namespace {

// A station field may be full without a terminator, so the search for its end stops at the field
// size.
std::string Bounded(const char *text, size_t size)
{
    return std::string(text, strnlen(text, size));
}

// A unique file in the temporary folder, else in the module's Schedule folder; empty when
// neither can be made.
std::string UniqueTemporaryFile()
{
    char folder[MAX_PATH] = {0}, name[MAX_PATH] = {0};
    DWORD n = GetTempPathA(MAX_PATH, folder);
    // GetTempPathA returns the needed length when the buffer is too small, hence the upper bound.
    // Given 0 as its number, GetTempFileNameA also creates the file, so the caller has to delete
    // it.
    if (n && n < MAX_PATH && GetTempFileNameA(folder, "Zlq", 0, name)) return name;
    std::string schedule = ModuleFolder() + "Schedule";
    CreateDirectoryA(schedule.c_str(), nullptr);
    if (GetTempFileNameA(schedule.c_str(), "Zlq", 0, name)) return name;
    return std::string();
}

// The buffer's size is not known here, so callers must supply kMaxNameChars + 1 bytes. A longer
// text is refused rather than cut.
bool CopyName(const std::string &text, char *buffer)
{
    if (!buffer || text.size() > (size_t)kMaxNameChars) return false;
    memcpy(buffer, text.c_str(), text.size() + 1);
    return true;
}

// Zero-padded fields from year down to minute make the names sort by time; a start at 09:07 ends
// in -0907.par. ClearModuleData relies on that order, and GetTvProgramResult finds a file by its
// start minute.
std::string ResultName(const std::string &folder, const SYSTEMTIME &t)
{
    char name[64];
    snprintf(name, sizeof name, "%04u%02u%02u-%02u%02u.par", t.wYear, t.wMonth, t.wDay, t.wHour,
             t.wMinute);
    return folder + name;
}

bool IsNtFamily()
{
    OSVERSIONINFOA vi{};
    vi.dwOSVersionInfoSize = sizeof vi;
    GetVersionExA(&vi);
    return vi.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

// A reservation based on a template goes to the service library. If that is loaded but lacks the
// entry, the result is 1, which InsertTvProgram reports as a plain failure; if it is not loaded,
// the item goes to BRAKEL instead.
int AddThroughOwner(ScheduleItemBlock *block, bool withTemplate, int runNow)
{
    if (withTemplate) {
        CServiceLibrary service;
        if (service.Loaded()) {
            auto add = service.Entry<HalvorItemAdd>("HALVOR_ScheduleItemAdd");
            return add ? add(block, nullptr, runNow) : 1;
        }
    }
    return BRAKEL_ScheduleItemAdd(block, nullptr, runNow);
}

}  // namespace

// Deletes result files whose names lie more than 24 hours and 10 minutes back, the 86400 + 600
// seconds below. It returns 0 when no result folder is set.
extern "C" int __stdcall ClearModuleData()
{
    std::string folder;
    if (!ReadText(kBrakelKey, "ResultPath", &folder) || folder.empty()) return 0;
    folder = WithBackslash(folder);
    SYSTEMTIME old = LocalOf(time(nullptr) - 86400 - 600);
    std::string limit = ResultName("", old);
    bool deleted = true;
    // The search starts over after each deletion instead of continuing in a changed folder. A file
    // that cannot be deleted is passed over, so it does not keep the loop running.
    while (deleted) {
        deleted = false;
        WIN32_FIND_DATAA fd;
        HANDLE h = FindFirstFileA((folder + "*.par").c_str(), &fd);
        if (h == INVALID_HANDLE_VALUE) break;
        do {
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
            if (strcmp(fd.cFileName, limit.c_str()) < 0 &&
                DeleteFileA((folder + fd.cFileName).c_str())) {
                deleted = true;
                break;
            }
        } while (FindNextFileA(h, &fd));
        FindClose(h);
    }
    return 1;
}

// Rebuilds the list that GetTvProgramInfo, GetTvProgramResult and GetRecordableLength read as it
// stands. Call it before them and again after a change; indexes from an earlier list may then be
// out of date.
extern "C" int __stdcall GetTvProgramCount()
{
    EnsureResultPath();
    BuildProgramList();
    return (int)State().programs.size();
}

// Looks the program up by start, end and station in a freshly built list. If others are listed but
// not this one, it counts as deleted; an empty list is refused.
extern "C" int __stdcall DeleteTvProgram(int, const AgentProgram *program)
{
    if (!program) return kDeleteRefused;
    if (GetTvProgramCount() == 0) return kDeleteRefused;
    const std::vector<ListedProgram> &list = State().programs;
    std::string station = Bounded(program->station, sizeof program->station);
    const ListedProgram *found = nullptr;
    for (const ListedProgram &p : list)
        if (p.program.start == program->start && p.program.end == program->end &&
            StationsMatch(p.program.station, station)) {
            found = &p;
            break;
        }
    if (!found) return kDeleted;
    int uses = 0;
    // Several listed programs can share one schedule item, and deleting it would take them all.
    // That needs bit 0 of miscFlag, the check box for repeating items in the settings dialog.
    for (const ListedProgram &p : list) uses += p.item == found->item;
    if (uses > 1 && !(State().settings.miscFlag & 1)) return kDeleteRefused;
    ScheduleItemBlock item;
    memset(&item, 0, sizeof item);
    item.size = sizeof item;
    if (BRAKEL_ScheduleItemGet(found->item, &item) != 0) return kDeleteRefused;
    int r;
    // The item was fetched for its target and parameter file. Targets 4 and 5 are deleted by the
    // service library and others by BRAKEL; a missing entry gives -1 and so a refusal.
    if (item.target == 4 || item.target == 5) {
        CServiceLibrary service;
        auto del = service.Entry<HalvorItemDel>("HALVOR_ScheduleItemDel");
        r = del ? del(item.paramFile) : -1;
    } else {
        r = BRAKEL_ScheduleItemDel(item.paramFile);
    }
    return r >= 0 ? kDeleted : kDeleteRefused;
}

extern "C" int __stdcall GetChannelCount()
{
    return (int)Stations().size();
}

extern "C" int __stdcall GetChannelName(int index, char *buffer)
{
    const std::vector<std::string> &s = Stations();
    if (index < 0 || index >= (int)s.size()) return 0;
    return CopyName(s[index], buffer) ? 1 : 0;
}

extern "C" int __stdcall GetDeviceStatus()
{
    std::string event = "Global_KOV7200 Grenlo Recording Event ";
    if (IsNtFamily()) event.replace(0, 7, "Global\\");
    if (HANDLE h = OpenEventA(SYNCHRONIZE, FALSE, event.c_str())) {
        CloseHandle(h);
        return kDeviceManagerRecords;
    }
    // The media suite's movie window (its class) and the recording manager's main window (its
    // title) with an untitled topmost child: the card is in use.
    if (FindWindowA("PAVILO_MOVIE_CLASS", nullptr)) return kDeviceHeld;
    if (HWND manager = FindWindowA(nullptr, "Grenlo MainWindow")) {
        HWND child = GetWindow(manager, GW_CHILD);
        if (child && GetWindowTextLengthA(child) == 0) return kDeviceHeld;
    }
    return kDeviceIdle;
}

extern "C" int __stdcall GetPrefArea(char *prefecture, char *area)
{
    if (!prefecture || !area) return 0;
    const std::string &pa = State().settings.prefArea;
    size_t bar = FindSeparator(pa);
    std::string p, a;
    // A missing separator, or one at position 0, leaves p empty and so brings in the default pair
    // below. An empty area after a valid prefecture is passed on as it is.
    if (bar != std::string::npos && bar > 0) p = pa.substr(0, bar), a = pa.substr(bar + 1);
    if (p.empty() || p.size() > (size_t)kMaxNameChars || a.size() > (size_t)kMaxNameChars)
        p = Ansi(u8"兵庫"), a = Ansi(u8"神戸");
    CopyName(p, prefecture);
    CopyName(a, area);
    return 1;
}

// Takes the space booked by listed programs off the free space. One hour at 8,000,000 bits per
// second books 3600 * 1,000,000 bytes, which needs 64 bits. More booked than free gives 0 instead
// of wrapping around.
extern "C" int __stdcall GetRecordableLength(int slot)
{
    if (slot < 0 || slot > 2) return 0;
    ModuleState &m = State();
    uint64_t booked = 0;
    for (const ListedProgram &p : m.programs)
        if (p.program.end > p.program.start)
            booked += uint64_t(p.program.end - p.program.start) * uint64_t(uint32_t(p.program.bitrate) / 8);
    uint64_t free = FreeBytesOf(m.settings.recordingPath);
    uint64_t available = free > booked ? free - booked : 0;
    uint64_t seconds = available / PresetBytesPerSecond((int)ValidPreset(m.settings.quality[slot], 2));
    return seconds > INT_MAX ? INT_MAX : (int)seconds;
}

extern "C" int __stdcall GetTvProgramFlag()
{
    return (int)State().settings.deviceFlag;
}

extern "C" int __stdcall GetTvProgramInfo(int index, AgentProgram *out)
{
    const std::vector<ListedProgram> &list = State().programs;
    if (!out || index < 0 || index >= (int)list.size()) return 0;
    *out = list[index].program;
    return 1;
}

// Pending from 60 seconds before the start until 60 seconds after the end, and also while the
// program is still listed. Then the result file decides: KOVCODE 0 means recorded, and a missing
// file or key reads as -1 and counts as failed.
extern "C" int __stdcall GetTvProgramResult(const AgentProgram *program)
{
    if (!program) return kResultFailed;
    time_t now = time(nullptr);
    if (now > (time_t)program->start - 60 && now < (time_t)program->end + 60) return kResultPending;
    std::string folder;
    if (!ReadText(kBrakelKey, "ResultPath", &folder) || folder.empty()) return kResultFailed;
    folder = WithBackslash(folder);
    std::string station = Bounded(program->station, sizeof program->station);
    // The first listed program with the same start decides; if it is for another station, this one
    // counts as failed.
    for (const ListedProgram &p : State().programs)
        if (p.program.start == program->start)
            return StationsMatch(p.program.station, station) ? kResultPending : kResultFailed;
    std::string file = ResultName(folder, LocalOf(program->start));
    int code = GetPrivateProfileIntA("RESULT", "KOVCODE", -1, file.c_str());
    return code == 0 ? kResultRecorded : kResultFailed;
}

// Also refreshes the stored account, margins and preparation time, so the call has lasting
// effects. length comes in as the buffer size and goes out as the text length: the 23 characters
// need 24 bytes, and a size of 10 yields the first 9.
extern "C" int __stdcall GetVersionInfo(char *buffer, int *length)
{
    if (!buffer || !length || *length <= 0) return 0;
    const char text[] = "Zelmot.DLL version 2.00";
    int n = (int)strlen(text) < *length ? (int)strlen(text) : *length - 1;
    memcpy(buffer, text, n);
    buffer[n] = 0;
    *length = n;

    std::string account(1024, '\0'), password(1024, '\0');
    ScheduleItemBlock item;
    memset(&item, 0, sizeof item);
    item.size = sizeof item;
    item.mute = 1, item.wake = 1, item.startMargin = 10;
    // The item points into these two strings, so they must not be resized until both info calls
    // are done.
    item.account = &account[0], item.password = &password[0];
    int prepare = 0;
    BRAKEL_ScheduleItemInfo(&item, &prepare);
    if (!TemplatePath().empty()) {
        CServiceLibrary service;
        if (auto info = service.Entry<HalvorItemInfo>("HALVOR_ScheduleItemInfo"))
            info(&item, &prepare);
    }
    account.resize(strnlen(account.c_str(), 1023));
    password.resize(strnlen(password.c_str(), 1023));
    OSVERSIONINFOA vi{};
    vi.dwOSVersionInfoSize = sizeof vi;
    GetVersionExA(&vi);
    if (vi.dwPlatformId == VER_PLATFORM_WIN32_NT &&
        (account.empty() || (password.empty() && vi.dwMajorVersion > 4 && vi.dwMinorVersion == 1)))
        ShowAccountWarning();
    WriteProtected("LA", account);
    WriteProtected("LP", password);
    SecureZeroMemory(&password[0], password.size());
    WriteDword(kSettingsKey, "StartMargin", (DWORD)item.startMargin);
    WriteDword(kSettingsKey, "EndMargin", (DWORD)item.endMargin);
    WriteDword(kSettingsKey, "PrepareTime", (DWORD)prepare);
    Settings &s = State().settings;
    s.hasStartMargin = s.hasEndMargin = s.hasPrepareTime = true;
    s.startMargin = (DWORD)item.startMargin, s.endMargin = (DWORD)item.endMargin;
    s.prepareTime = (DWORD)prepare;
    CopyInputPictureValues();
    return 1;
}

// Writes the reservation to a temporary parameter file and hands it to the scheduler. The caller's
// program is changed on the way: its station becomes the resolved name.
extern "C" int __stdcall InsertTvProgram(AgentProgram *program)
{
    if (!program) return kInsertFailed;
    std::string station = ResolveStation(Bounded(program->station, sizeof program->station));
    // A station that is not listed, or that the card has no channel for, is refused: it would
    // record some other channel.
    if (station.empty() || station.size() > (size_t)kMaxNameChars || !HasPresetChannel(station))
        return kInsertFailed;
    if ((time_t)program->end < time(nullptr) || program->end <= program->start)
        return kInsertFailed;
    std::string temp = UniqueTemporaryFile();
    if (temp.empty()) return kParamFileFailed;
    std::string templ = TemplatePath();
    if (!templ.empty()) CopyFileA(templ.c_str(), temp.c_str(), FALSE);
    memcpy(program->station, station.c_str(), station.size() + 1);

    std::string account(1024, '\0'), password(1024, '\0');
    ScheduleItemBlock block;
    memset(&block, 0, sizeof block);
    block.account = &account[0], block.password = &password[0];
    int result = kInsertFailed;
    if (WriteReservation(program, temp.c_str(), !templ.empty(), &block)) {
        time_t now = time(nullptr);
        // From 60 seconds before the start until the end, the item is added with a request to run
        // at once.
        int runNow = now >= (time_t)program->start - 60 && now < (time_t)program->end ? 1 : 0;
        int r = AddThroughOwner(&block, !templ.empty(), runNow);
        if (r == 0) {
            result = kInserted;
        } else if ((unsigned)r == 0x80041310u || (unsigned)r == 0x80070005u) {
            // Takes back an entry that may have been added despite the refusal. The lookup uses
            // the resolved station name stored in program above.
            DeleteTvProgram(0, program);
            result = kAccountRefused;
        } else if (r == -1) {
            result = kParamFileFailed;
        }
    }
    // Reached on success and on failure alike, so neither the password nor the temporary file is
    // left behind.
    SecureZeroMemory(&password[0], password.size());
    DeleteFileA(temp.c_str());
    return result;
}

extern "C" int __stdcall OpenDialog()
{
    return RunSettingsDialog();
}

// A nonzero mode sets ResultPath to the saved original, or to the DLL's own result folder if none
// was saved. Mode 0 empties ResultPath, but just when an original exists to restore later;
// otherwise it changes nothing and returns 1.
extern "C" int __stdcall SetRunMode(int mode)
{
    std::string original;
    bool hasOriginal = ReadText(kBrakelKey, "ResultPathOrg", &original);
    if (mode != 0) return WriteText(kBrakelKey, "ResultPath", hasOriginal ? original : ResultFolderOfDll()) ? 1 : 0;
    if (hasOriginal) return WriteText(kBrakelKey, "ResultPath", "") ? 1 : 0;
    return 1;
}
