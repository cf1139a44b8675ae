// The DVD-VR recording job and the DVD-VR import information file.
#include "encoderlib.h"
#include "inifile.h"
#include "libstate.h"
#include "paramfile.h"
#include "recjob.h"
#include "scheduleitems.h"
#include "strings.h"
#include <shellapi.h>
#include <psapi.h>
#include <cstring>

namespace brakel {

namespace {

constexpr UINT kCloseMessage = 18825;  // 0x4989 closes the DVD-VR program

// Returning FALSE ends the enumeration, so at most one window gets the message. Longer titles
// arrive cut to 15 characters and cannot equal the seven searched for.
BOOL CALLBACK CloseVantrelWindow(HWND w, LPARAM)
{
    char title[16] = {0};
    if (GetWindowTextA(w, title, sizeof title) && strcmp(title, "Vantrel") == 0) {
        // The window's program file; the window-module query answers only for this process's own
        // windows, so the owning process is asked.
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
        char module[MAX_PATH] = {0};
        DWORD length = process ? GetModuleFileNameExA(process, nullptr, module, MAX_PATH) : 0;
        if (process) CloseHandle(process);
        // A window whose process cannot be opened or named is passed over and the search goes on.
        // The message is posted, so the callback returns without waiting for the program to react.
        if (length) {
            PostMessageA(w, kCloseMessage, 0, 0);
            return FALSE;
        }
    }
    return TRUE;
}

// Looks beside the library before the system's own search. LoadByNameFirst turns the order round,
// which matters when two copies exist. Both leave a module reference for the caller to free.
HMODULE LoadFromLibraryFolderFirst(const char *name)
{
    HMODULE m = LoadLibraryA((LibraryFolder() + name).c_str());
    return m ? m : LoadLibraryA(name);
}

HMODULE LoadByNameFirst(const char *name)
{
    HMODULE m = LoadLibraryA(name);
    return m ? m : LoadLibraryA((LibraryFolder() + name).c_str());
}

// The code is the 1-based place in the table, so 192000 gives 7 and 384000 gives 11; 255 marks a
// rate without a code.
int AudioRateCode(unsigned rate)
{
    static const unsigned kRates[] = {64000,  80000,  96000,  112000, 128000, 160000, 192000,
                                      224000, 256000, 320000, 384000, 448000, 768000, 1536000};
    for (int i = 0; i < 14; ++i)
        if (kRates[i] == rate) return i + 1;
    return 255;
}

// 0 is a valid code here, for 48000, so callers must test for 255 and not for zero.
int SamplingCode(unsigned rate)
{
    return rate == 48000 ? 0 : rate == 44100 ? 1 : rate == 32000 ? 2 : 255;
}

struct ExitMessage {
    DWORD code;
    UINT id;
};
// Searched by value because the codes have gaps: 0x87770015 has no row and ends as the
// invalid-code message.
const ExitMessage kExitMessages[] = {
    {0, IDS_VANTREL_SUCCEEDED}, {0x07770001, 32929}, {0x07770002, 32930}, {0x87770003, 32931},
    {0x87770004, 32932},        {0x87770005, 32933}, {0x87770006, 32934}, {0x87770007, 32935},
    {0x87770008, 32936},        {0x87770009, 32937}, {0x8777000A, 32938}, {0x8777000B, 32939},
    {0x8777000C, 32940},        {0x8777000D, 32941}, {0x8777000E, 32942}, {0x8777000F, 32943},
    {0x87770010, 32944},        {0x87770011, 32945}, {0x87770012, 32946}, {0x87770013, 32947},
    {0x87770014, 32948},        {0x87770016, 32949}, {0x87770017, 32950},
};

std::string Format1(UINT id, const std::string &arg)
{
    std::string fmt = LoadLibString(id);
    char buf[1024];
    _snprintf(buf, sizeof buf - 1, fmt.c_str(), arg.c_str());
    // _snprintf writes no NUL when the text is too long, so the end is set here and the text is
    // cut to 1023 characters.
    buf[sizeof buf - 1] = 0;
    return buf;
}

}  // namespace

typedef int (*MorlinEnableFn)(char *buffer, int size);

// 0 available, -1 not, or the system error code of a failed load.
int VantrelAvailable()
{
    DWORD tvSystem = 0;
    // A missing value passes like 0; a nonzero one refuses before the module is loaded.
    if (RegReadDword(HKEY_CURRENT_USER, kRecorderKey, "TV_System", &tvSystem) && tvSystem != 0)
        return -1;
    HMODULE m = LoadByNameFirst("Morlin.dll");
    if (!m) return (int)GetLastError();
    MorlinEnableFn f = reinterpret_cast<MorlinEnableFn>(
        reinterpret_cast<void *>(GetProcAddress(m, "Morlin_EnableVantrel")));
    // Called without a buffer, as just the answer counts here; Start passes one to receive the
    // program's path. A missing export counts as not available.
    int r = f && f(nullptr, 0) == 1 ? 0 : -1;
    FreeLibrary(m);
    return r;
}


// Gives 0, meaning no message, for -1: Start stores that code when the launch failed and has
// already reported it.
UINT CDvdVrJob::ExitCodeMessage(DWORD code)
{
    if (code == (DWORD)-1) return 0;
    for (const ExitMessage &m : kExitMessages)
        if (m.code == code) return m.id;
    return IDS_VANTREL_INVALID;
}

// Input 2, channel 5, 90 minutes, video mode 2, size 0, audio mode 2 and drive D: give /R TV:5
// duration:90 SP Full1 STEREO drv:"D:". An input outside 0 to 3 leaves out the /R part. The
// duration is the caller's, so Start can pass the minutes still left instead of those in the
// parameter file.
std::string CDvdVrJob::BuildProgramCommandLine(const char *f, int duration)
{
    std::string s;
    char buf[64];
    int input = ReadInputSourceType(f);
    unsigned channel = (unsigned)ReadChannelNumber(f);
    if (input == 0)
        s = "/R Composite";
    else if (input == 1)
        s = "/R S-Video";
    else if (input == 2)
        wsprintfA(buf, "/R TV:%u", channel), s = buf;
    else if (input == 3)
        wsprintfA(buf, "/R CATV:%u", channel), s = buf;
    wsprintfA(buf, " duration:%u", (unsigned)duration);
    s += buf;
    static const char *const kModes[] = {" XP", " XP2", " SP", " LP"};
    s += kModes[ReadDvdVideoMode(f)];
    int size = ReadSize(f);
    s += size == 0 ? " Full1" : size == 3 ? " Full2" : " Half";
    static const char *const kAudio[] = {" MAIN", " SUB", " STEREO", " MONO"};
    s += kAudio[ReadDvdAudioMode(f)];
    std::string drive = ReadDvdVrDrive(f);
    // The drive is quoted and may not carry quotes of its own into the command line.
    if (!drive.empty() && drive.find('"') == std::string::npos) s += " drv:\"" + drive + "\"";
    return s;
}

CDvdVrJob::CDvdVrJob(const char *paramFile, int flags, RecordingJobCallback cb, void *user)
    : RecordingJob(paramFile, flags, cb, user)
{}

CDvdVrJob::~CDvdVrJob()
{
    // The worker is joined first so that it can no longer use process_ when the handle is closed.
    JoinWorker();
    if (process_) CloseHandle(process_);
}

// Closes a running copy of the program, announces the item and launches the program for the time
// still left. If the launch fails, exitCode_ becomes -1 and an error goes to the callback. A
// process handle gained here belongs to the job until Stop or the destructor closes it.
bool CDvdVrJob::Start()
{
    const char *f = paramFile_.c_str();
    EnumWindows(CloseVantrelWindow, 0);
    ScheduleItemSummary summary;
    ReadItemSummary(f, &summary);
    Notify(kStarted, (intptr_t)&summary, (int)sizeof summary);
    if (!CheckEndTime(0)) return false;
    mediaMask_ = 16;
    // Stays empty when the module or its export is missing, which leads to the failure message at
    // the end. The extra byte leaves room for a NUL after MAX_PATH characters.
    char program[MAX_PATH + 1] = {0};
    if (HMODULE m = LoadByNameFirst("Morlin.dll")) {
        if (auto fn = reinterpret_cast<MorlinEnableFn>(
                reinterpret_cast<void *>(GetProcAddress(m, "Morlin_EnableVantrel"))))
            fn(program, MAX_PATH);
        program[MAX_PATH] = 0;
        FreeLibrary(m);
    }
    SYSTEMTIME now;
    GetLocalTime(&now);
    int duration = ReadDuration(f);
    SYSTEMTIME end = AddSeconds(ItemStart(now, ReadStartHour(f), ReadStartMinute(f), duration),
                                (int64_t)duration * 60);
    int64_t left = SecondsBetween(now, end);
    startHour_ = now.wHour;
    startMinute_ = now.wMinute;
    // Rounded up to whole minutes so the end is not cut short. An item from 20:00 for 60 minutes,
    // started at 20:10:30, has 2970 seconds left, and (2970 + 59) / 60 gives 50.
    duration_ = (LONG)((left + 59) / 60);
    title_ = ReadProgramTitle(f);
    std::string args = BuildProgramCommandLine(f, duration_);
    std::string drive = ReadDvdVrDrive(f);
    std::string driveMessage;
    if (!drive.empty()) {
        driveMessage = Format1(IDS_DVDRAM_DRIVE, drive);
        Notify(kError, (intptr_t)driveMessage.c_str(), 12);
    }
    if (program[0] && FileExistsA(program)) {
        SHELLEXECUTEINFOA sei{};
        sei.cbSize = sizeof sei;
        // Without this flag ShellExecuteExA hands back no process handle, and the job could
        // neither watch the program nor read its exit code.
        sei.fMask = SEE_MASK_NOCLOSEPROCESS;
        sei.lpFile = program;
        sei.lpParameters = args.c_str();
        sei.nShow = SW_SHOWNORMAL;
        if (ShellExecuteExA(&sei) && sei.hProcess) {
            process_ = sei.hProcess;
            WaitForInputIdle(process_, 5000);
            seconds_ = 0;
            return StartWorker();
        }
    }
    exitCode_ = -1;
    std::string message = Format1(IDS_CANNOT_EXECUTE_VANTREL, program);
    Notify(kError, (intptr_t)message.c_str(), 12);
    return false;
}

bool CDvdVrJob::BeginRecording()
{
    // A repeated call changes nothing, so the elapsed count does not restart in the middle of a
    // recording.
    if (!recording_) {
        seconds_ = 0;
        InterlockedExchange(&recording_, 1);
    }
    return true;
}

// Each counted call adds one to seconds_, so the limit is right when calls come once a second. The
// program's end sets done_, and running too long sets timeUp_: a total of 3600 allows 3900.
// Outside a recording, or once done_ is set, the call does nothing.
void CDvdVrJob::CheckTime(int64_t total)
{
    if (!recording_ || WaitForSingleObject(done_, 0) == WAIT_OBJECT_0) return;
    LONG elapsed = InterlockedIncrement(&seconds_);
    DWORD code = 0;
    if (!process_ || !GetExitCodeProcess(process_, &code) || code != STILL_ACTIVE) SetEvent(done_);
    if (elapsed >= total + 300) SetEvent(timeUp_);  // seconds: five minutes past the total
}

void CDvdVrJob::Stop()
{
    SetEvent(done_);
    // The exchange lets one caller through per recording, so a second Stop neither waits nor
    // closes the handle again.
    if (InterlockedExchange(&recording_, 0) && process_) {
        WaitForSingleObject(process_, 30000);
        // If the program still runs after the 30 seconds, the code read is STILL_ACTIVE, for which
        // Close sends no message. The program itself is not terminated.
        DWORD code = STILL_ACTIVE;
        if (GetExitCodeProcess(process_, &code)) exitCode_ = (LONG)code;
        CloseHandle(process_);
        process_ = nullptr;
    }
}

void CDvdVrJob::Close()
{
    // The abort event must come before the join, or Close could wait for a worker that has had no
    // signal to end.
    SetEvent(abort_);
    JoinWorker();
    if (process_ && exitCode_ == STILL_ACTIVE) {
        DWORD code = STILL_ACTIVE;
        // The zero wait confirms that the process has ended before its code is taken.
        if (WaitForSingleObject(process_, 0) == WAIT_OBJECT_0 &&
            GetExitCodeProcess(process_, &code))
            exitCode_ = (LONG)code;
    }
    // Must precede NoteResult, which ignores codes until closing_ is set.
    closing_ = true;
    NoteResult(exitCode_);
    if (UINT id = ExitCodeMessage((DWORD)exitCode_)) {
        if (exitCode_ != STILL_ACTIVE) {
            std::string text = LoadLibString(id);
            Notify(kError, (intptr_t)text.c_str(), 12);
        }
    }
    Notify(kClosed, 0, 0);
}

// Only the program's own exit code is a DVD-VR result: the worker's generic codes (14 when the
// program ended) would hide it, so they are not written.
void CDvdVrJob::NoteResult(int code)
{
    // Zero is success and is not written; after one write, later codes are dropped.
    if (!closing_ || code == 0 || resultWritten_) return;
    WriteDvdVrResultCode(paramFile_.c_str(), code);
    resultWritten_ = true;
}

}  // namespace brakel

using namespace brakel;

// Returns 1 whether or not a window was found, and the program may still be running at that point.
int DVDVRL_CloseVantrel()
{
    EnumWindows(CloseVantrelWindow, 0);
    return 1;
}

// The module is loaded and freed just to test its presence. The result is 0 when both checks pass,
// a system error code for a failed load, or -1 from VantrelAvailable.
int DVDVR_KovCheckModule()
{
    HMODULE m = LoadFromLibraryFolderFirst("MpegKov.dll");
    if (!m) return (int)GetLastError();
    FreeLibrary(m);
    return VantrelAvailable();
}

// Bit 0x02 brings in the video check, 0x01 the audio check and 0x10 both. With level 4, media 0x10
// and format 2, the rates 8000000, 48000 and 384000 pass, while a sampling rate of 22050 has no
// code and gives -1.
int DVDVR_KovCheckParam(unsigned level, unsigned media, unsigned format, unsigned videoBitrate,
                        unsigned samplingRate, unsigned audioBitrate)
{
    if (level < 4 || format != 2) return -1;
    if ((media & (0x02 | 0x10)) && videoBitrate > 9800000) return -1;
    if ((media & (0x01 | 0x10)) &&
        (SamplingCode(samplingRate) == 255 || AudioRateCode(audioBitrate) == 255))
        return -1;
    return 0;
}

namespace {
typedef void *(*KovAllocFn)(DWORD flags, DWORD *size, const char *model, const char *path,
                            DWORD *error, DWORD);
typedef int (*KovFreeFn)(void *block, DWORD);
typedef int (*KovSaveFn)(const char *path, void *block, DWORD size, DWORD);
}  // namespace

// Returns 0 when the file is saved and no value lacked a code, 1 when a value did or the module
// lacks an export, and -1 on failure. Once EncoderAddRef succeeds, each way out must pass
// EncoderRelease, and a loaded module must be freed too.
int DVDVR_KovCreateInfo(int client, unsigned media, const char *recorded)
{
    std::string drive, dir, name;
    if (recorded) {
        char d[_MAX_DRIVE], f[_MAX_DIR], n[_MAX_FNAME];
        _splitpath(recorded, d, f, n, nullptr);
        drive = d, dir = f, name = n;
    }
    // The information file lies beside the recording with the extension replaced: D:\rec\show.mpg
    // gives D:\rec\show.kov.
    std::string info = drive + dir + name + ".kov";
    // Media 0 asks for removal and gives 0 even if there was no file to delete.
    if (media == 0) {
        if (recorded && *recorded) DeleteFileA(info.c_str());
        return 0;
    }
    // Audio alone, 0x01, is refused as well, because neither accepted bit is set.
    if (!(media & (0x02 | 0x10)) || !recorded || !*recorded || client == 0) return -1;
    if (!EncoderAddRef(client)) return -1;
    HMODULE kov = LoadFromLibraryFolderFirst("MpegKov.dll");
    if (!kov) {
        EncoderRelease();
        return -1;
    }
    auto alloc =
        reinterpret_cast<KovAllocFn>(reinterpret_cast<void *>(GetProcAddress(kov, "KOV_AllocKov")));
    auto release =
        reinterpret_cast<KovFreeFn>(reinterpret_cast<void *>(GetProcAddress(kov, "KOV_FreeKov")));
    auto save =
        reinterpret_cast<KovSaveFn>(reinterpret_cast<void *>(GetProcAddress(kov, "KOV_SaveFile")));
    int result;
    if (!alloc || !release || !save) {
        result = 1;  // no information file was written
    } else {
        int c = EncoderClient();
        const char *model = CardHasPictureControl(c) ? "Quorvex KOV7400" : "Quorvex KOV7200";
        DWORD size = 0, error = 0;
        uint8_t *block = static_cast<uint8_t *>(alloc(0x10000, &size, model, recorded, &error, 0));
        // The highest offset written below is 549, so 552 bytes hold all the fields.
        if (!block || size < 552) {
            if (block) release(block, 0);
            result = -1;
        } else {
            bool uncoded = false;
            uint32_t flags = 0;
            Video_Encode_Parameter_Ex v;
            Video_Parameter vp;
            memset(&v, 0, sizeof v);
            memset(&vp, 0, sizeof vp);
            // Both queries must succeed before the video fields are filled; otherwise they stay as
            // the allocator left them and bit 0x10000 stays clear.
            if (EncCall(ENC_Get_Video_Encode_Parameter_Ex, c, &v) == 0 &&
                EncCall(ENC_Get_Video_Parameter, c, &vp) == 0) {
                flags |= 0x10000;
                block[520] = v.V_CodingMode != 1;
                block[521] = vp.standard != 0;
                block[522] = v.AspectRatio != 2;
                // 704 wide gives 1, 352 by 480 gives 2 and 352 by 240 gives 3. A width of 640 has
                // no code, so 255 is stored and the result becomes 1, though the file is still
                // saved.
                int sizeCode = v.Width == 720   ? 0
                               : v.Width == 704 ? 1
                               : v.Width == 352 ? (v.Height >= 480 ? 2 : 3)
                                                : -1;
                if (sizeCode < 0) uncoded = true;
                block[526] = (uint8_t)(sizeCode < 0 ? 255 : sizeCode);
                block[527] = v.EncodeType != 0;
                uint32_t rate = (uint32_t)v.Bitrate;
                memcpy(block + 528, &rate, 4);
            }
            Audio_Encode_Parameter ae;
            Audio_Parameter ap;
            memset(&ae, 0, sizeof ae);
            memset(&ap, 0, sizeof ap);
            if ((media & (0x01 | 0x10)) && EncCall(ENC_Get_Audio_Encode_Parameter, c, &ae) == 0 &&
                EncCall(ENC_Get_Audio_Parameter, c, &ap) == 0) {
                flags |= 0x20000;
                block[540] = 2;
                // The codes do not follow Channel_Num: 3 becomes 0, 2 becomes 9, and both 0 and 1
                // become 1.
                int mode = ae.Channel_Num == 0   ? 1
                           : ae.Channel_Num == 3 ? 0
                           : ae.Channel_Num == 2 ? 9
                           : ae.Channel_Num == 1 ? 1
                                                 : -1;
                if (mode < 0) uncoded = true;
                block[543] = (uint8_t)(mode < 0 ? 255 : mode);
                int rc = AudioRateCode((unsigned)ae.AudioBitrate),
                    sc = SamplingCode((unsigned)ap.SamplingFrequency);
                if (rc == 255 || sc == 255) uncoded = true;
                block[544] = (uint8_t)rc;
                block[548] = (uint8_t)sc;
                block[549] = ae.Protection == 0;
            }
            // Stored after both groups have been tried, so the bits tell which fields were filled.
            memcpy(block + 320, &flags, 4);
            // The block must go back through release on either outcome, and before FreeLibrary
            // unloads the module that owns that function.
            if (save(info.c_str(), block, size, 0) != 0) {
                release(block, 0);
                result = -1;
            } else {
                release(block, 0);
                result = uncoded ? 1 : 0;
            }
        }
    }
    FreeLibrary(kov);
    EncoderRelease();
    return result;
}
