/*
 * Runs one scheduled recording from creation to result file: an exported call builds a job, Start
 * configures the encoder and output files, and a worker thread waits for the start time, begins
 * recording and checks the length on each one-second tick. The worker, the encoder's callbacks and
 * the caller meet through three events (done, time up, abort) and the duration, which is changed
 * with interlocked calls. Callbacks find the job through a global pointer under a lock, so a job
 * is made current before Start and withdrawn before it is deleted. Closing joins the worker first,
 * then copies the parameter file as the result, finishes the outputs and frees the job.
 */
#include "recjob.h"
#include "encoderlib.h"
#include "inifile.h"
#include "libstate.h"
#include "mirrow.h"
#include "paramfile.h"
#include "scheduleitems.h"
#include <cstring>
#include <mbstring.h>

namespace brakel {

// ------------------------------------------------------------------ time helpers

static int64_t ToSeconds(const SYSTEMTIME &t)
{
    // Only the date goes through FILETIME; the time of day is added by hand and milliseconds are
    // dropped. No time zone is applied, so a local time goes in and comes back as the same local
    // time, and each day counts as 86400 seconds.
    FILETIME ft;
    SYSTEMTIME day = t;
    day.wHour = day.wMinute = day.wSecond = day.wMilliseconds = 0;
    SystemTimeToFileTime(&day, &ft);
    int64_t v = ((int64_t)ft.dwHighDateTime << 32 | ft.dwLowDateTime) / 10000000;  // 100 ns -> s
    return v + t.wHour * 3600 + t.wMinute * 60 + t.wSecond;
}

static SYSTEMTIME FromSeconds(int64_t s)
{
    int64_t ticks = s * 10000000;
    FILETIME ft = {(DWORD)ticks, (DWORD)(ticks >> 32)};
    SYSTEMTIME t;
    FileTimeToSystemTime(&ft, &t);
    return t;
}

int64_t SecondsBetween(const SYSTEMTIME &from, const SYSTEMTIME &to)
{
    return ToSeconds(to) - ToSeconds(from);
}
SYSTEMTIME AddSeconds(const SYSTEMTIME &t, int64_t seconds)
{
    return FromSeconds(ToSeconds(t) + seconds);
}

SYSTEMTIME ItemStart(const SYSTEMTIME &now, int hour, int minute, int durationMinutes)
{
    SYSTEMTIME midnight = now;
    midnight.wHour = midnight.wMinute = midnight.wSecond = midnight.wMilliseconds = 0;
    int64_t start = ToSeconds(midnight) + (int64_t)hour * 3600 + (int64_t)minute * 60;
    int64_t t = ToSeconds(now);
    // At 23:50 an item for 00:10 belongs to tomorrow. At 00:10 a 60-minute item for 23:30 would
    // lie ahead today, but yesterday's run ends at 00:30, so yesterday is taken; with 30 minutes
    // it would have ended at 00:00 and today's 23:30 stands.
    if (now.wHour == 23 && hour == 0) {
        start += 86400;
    } else if (start > t && start - 86400 + (int64_t)durationMinutes * 60 > t) {
        start -= 86400;
    }
    return FromSeconds(start);
}

std::string ResultFileName(const char *paramFile, const SYSTEMTIME &now)
{
    std::string folder;
    if (!RegReadString(HKEY_LOCAL_MACHINE, Lib().settingsRoot.c_str(), "ResultPath", &folder) ||
        folder.empty())
        return "";
    folder = AddBackslash(folder);
    int hour = ReadStartHour(paramFile), minute = ReadStartMinute(paramFile);
    SYSTEMTIME day = now;
    // Hours alone decide the day: at 00:40 an item of 23:30 is named with yesterday's date and
    // "-2330.par". AddSeconds carries the subtraction over month and year ends.
    if (now.wHour < hour) day = AddSeconds(now, -86400);
    SYSTEMTIME start = day;
    start.wHour = start.wMinute = start.wSecond = 0;
    start = AddSeconds(start, (int64_t)hour * 3600 + (int64_t)minute * 60);
    char name[64];
    wsprintfA(name, "%04u%02u%02u-%02u%02u.par", start.wYear, start.wMonth, start.wDay, start.wHour,
              start.wMinute);
    return folder + name;
}

// ------------------------------------------------------------------ common job

RecordingJob::RecordingJob(const char *paramFile, int flags, RecordingJobCallback cb, void *user)
    : paramFile_(paramFile ? paramFile : ""), flags_(flags), callback_(cb), user_(user)
{
    done_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    timeUp_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    abort_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
}

RecordingJob::~RecordingJob()
{
    JoinWorker();
    CloseHandle(done_);
    CloseHandle(timeUp_);
    CloseHandle(abort_);
}

void RecordingJob::Notify(int kind, intptr_t data, int value)
{
    // For kError, value is the place number of the step that failed and data is its code. In other
    // cases data may point to a local object, such as the summary in Start, so a callback must
    // copy what it wants to keep before it returns.
    if (callback_) callback_(kind, data, value, user_);
}

SYSTEMTIME RecordingJob::StartTime() const
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    return ItemStart(now, startHour_, startMinute_, duration_);
}

bool RecordingJob::CheckEndTime(int place9Data)
{
    // Start calls this before it fills startHour_, startMinute_ and duration_, so the times are
    // read from the parameter file here. An item that ends in this very second still passes, as
    // only a negative difference is refused.
    const char *f = paramFile_.c_str();
    SYSTEMTIME now;
    GetLocalTime(&now);
    int duration = ReadDuration(f);
    SYSTEMTIME start = ItemStart(now, ReadStartHour(f), ReadStartMinute(f), duration);
    if (SecondsBetween(now, AddSeconds(start, (int64_t)duration * 60)) < 0) {
        Notify(kError, place9Data, 9);
        return false;
    }
    return true;
}

bool RecordingJob::StartWorker()
{
    // The worker reads the start time, duration, media mask and output names without a lock, so
    // these must be set before the thread is created.
    thread_ = CreateThread(nullptr, 0, WorkerMain, this, 0, nullptr);
    return thread_ != nullptr;
}

void RecordingJob::JoinWorker()
{
    // A job whose worker was not started, or has already been joined, returns at once; this is
    // what lets Close and both destructors call it in turn. On the worker's own thread the wait
    // would not end.
    if (!thread_) return;
    SetEvent(abort_);
    WaitForSingleObject(thread_, INFINITE);  // the worker ends within one timer tick of abort
    CloseHandle(thread_);
    thread_ = nullptr;
}

DWORD WINAPI RecordingJob::WorkerMain(void *self)
{
    static_cast<RecordingJob *>(self)->RunWorker();
    return 0;
}

void RecordingJob::RunWorker()
{
    HANDLE timer = CreateWaitableTimerA(nullptr, FALSE, nullptr);
    if (!timer) {
        Stop();
        Notify(kError, 0, 1);
        return;
    }
    SYSTEMTIME now;
    GetLocalTime(&now);
    SYSTEMTIME start = ItemStart(now, startHour_, startMinute_, duration_);
    int margin = ReadMargin(paramFile_.c_str()), endMargin = ReadEndMargin(paramFile_.c_str());
    int64_t lead = SecondsBetween(now, start);
    int64_t extra = 0, dueSeconds;
    if (lead < 0) {
        int64_t late = -lead;
        // A late start cuts whole minutes off the duration and returns the odd seconds through
        // extra. Starting 130 seconds late into 60 minutes: cut is 3, duration becomes 57, extra
        // is 60 - 10 = 50, and 57 * 60 + 50 = 3470, which is 3600 - 130. The first tick then comes
        // after one second.
        LONG cut = (LONG)(late / 60 + 1);
        if (duration_ >= cut) InterlockedExchangeAdd(&duration_, -cut);
        extra = 60 - late % 60;
        dueSeconds = 1;
    } else {
        // With 120 seconds to go and a margin of 10 the first tick comes after 110 seconds; a
        // margin longer than the lead starts at once.
        dueSeconds = margin > lead ? 0 : lead - margin;
    }
    LARGE_INTEGER due;
    due.QuadPart = -dueSeconds * 10000000;  // relative, 100 ns units
    // Negative due times are relative and zero would be read as an absolute time, so the shortest
    // relative delay stands in for "now".
    if (due.QuadPart == 0) due.QuadPart = -1;
    SetWaitableTimer(timer, &due, 1000, nullptr, nullptr, FALSE);
    // When several are signalled the wait reports the lowest index, so done wins over time up,
    // abort and the timer. The events stay set once signalled: after the branches for time up and
    // abort call Stop, which sets done, the next pass goes to the done branch and leaves the loop.
    HANDLE waits[4] = {done_, timeUp_, abort_, timer};
    for (;;) {
        DWORD w = WaitForMultipleObjects(4, waits, FALSE, INFINITE);
        if (w == WAIT_OBJECT_0) {
            Notify(kEnded, 0, 0);
            // NoteResult keeps the first code, so 14 is stored only when neither an encoder error
            // nor the time up and abort branches have recorded one.
            NoteResult(14);
            break;
        }
        if (w == WAIT_OBJECT_0 + 1) {
            Notify(kPlannedLength, 0, 0);
            NoteResult(0);
            Stop();
            // Files enter the album only when the planned length was reached, and after Stop. A
            // multiplexed file is added alone; otherwise the video and audio files are added
            // separately.
            if (!outputs_[0].empty()) {
                AddToAlbum(outputs_[0], true);
            } else {
                if (!outputs_[1].empty()) AddToAlbum(outputs_[1], true);
                if (!outputs_[2].empty()) AddToAlbum(outputs_[2], false);
            }
            continue;
        }
        if (w == WAIT_OBJECT_0 + 2) {
            NoteResult(0);
            Stop();
            continue;
        }
        if (w != WAIT_OBJECT_0 + 3) break;
        // Recomputed on each tick so that minutes added during the recording count from the next
        // tick on.
        int64_t total = extra + (int64_t)duration_ * 60 + endMargin + margin;
        if (!recording_) {
            // As long as recording_ stays 0, each later tick comes back here and tries to begin
            // again.
            BeginRecording();
            Notify(kProgress, 0, (int)total);
        } else {
            CheckTime(total);
        }
    }
    CancelWaitableTimer(timer);
    CloseHandle(timer);
}

void RecordingJob::WriteResult()
{
    IniFlush(paramFile_.c_str());
    SYSTEMTIME now;
    GetLocalTime(&now);
    std::string name = ResultFileName(paramFile_.c_str(), now);
    if (name.empty()) return;
    // Multi-byte-safe: a double-byte character's trail byte may be 0x5C.
    const unsigned char *last = _mbsrchr((const unsigned char *)name.c_str(), '\\');
    std::string folder = last ? name.substr(0, (size_t)(last - (const unsigned char *)name.c_str()) + 1) : "";
    // This creates the last folder level only and fails harmlessly when the folder exists. The
    // copy replaces a result file of the same name.
    CreateDirectoryA(folder.c_str(), nullptr);
    CopyFileA(paramFile_.c_str(), name.c_str(), FALSE);
}

// ------------------------------------------------------------------ timed job

CTimedRecordingJob::CTimedRecordingJob(int client, const char *paramFile, int flags,
                                       RecordingJobCallback cb, void *user)
    : RecordingJob(paramFile, flags, cb, user), client_(client)
{
    InitializeCriticalSection(&stopLock_);
}

CTimedRecordingJob::~CTimedRecordingJob()
{
    // The worker calls virtual methods of this class and takes stopLock_, so it must be gone
    // before anything here is torn down. The base destructor joins too, but by then this part of
    // the object no longer exists. UnregisterCallbacks also needs the lock, which is therefore
    // deleted last.
    JoinWorker();
    UnregisterCallbacks();
    RestoreVideoCdMode();
    DeleteCriticalSection(&stopLock_);
}

// The client's Video CD mode as it was before this job set it, so the next recording on the same
// client is not a Video CD one. The mode can be set only while the client is idle: a stopped
// recording winds down first.
void CTimedRecordingJob::RestoreVideoCdMode()
{
    // Nothing is restored when this job did not set the mode (-1) or when it was already on (1).
    // Otherwise the loop polls every 50 ms for up to 15 seconds and ends early if the status call
    // fails; the mode is then set in either case. The unsigned tick difference stays right when
    // the tick counter wraps.
    if (videoCdBefore_ < 0 || videoCdBefore_ == 1) return;
    const DWORD kIdleWaitMs = 15000;
    DWORD t0 = GetTickCount();
    int state = 0;
    while (EncCall(ENC_Get_Status, client_, &state) == 0 && state != kStateIdle &&
           GetTickCount() - t0 < kIdleWaitMs)
        Sleep(50);
    EncCall(ENC_Set_VideoCD_Mode, client_, videoCdBefore_);
    videoCdBefore_ = -1;
}

std::string &CTimedRecordingJob::OutputName(int type)
{
    return outputs_[type == kMuxOutput ? 0 : type == kVideoOutput ? 1 : 2];
}

void CTimedRecordingJob::UnregisterCallbacks()
{
    EnterCriticalSection(&stopLock_);
    // The flag, tested and cleared under the lock, makes repeated calls harmless: Stop, DestroyJob
    // and the destructor each call this.
    if (callbacksRegistered_) {
        EncCall(ENC_Set_Callback, client_, nullptr, nullptr, nullptr, nullptr, nullptr);
        callbacksRegistered_ = false;
    }
    LeaveCriticalSection(&stopLock_);
}

void CTimedRecordingJob::ApplyInputPicture()
{
    const char *f = paramFile_.c_str();
    MN673794_Parameter chip;
    memset(&chip, 0, sizeof chip);
    // The chip's present values serve as defaults, so a key absent from the file leaves its
    // setting alone. This part runs before the ParamType test below and so applies whatever type
    // the file has.
    if (EncCall(ENC_Get_MN673794_Parameter, client_, &chip) == 0) {
        chip.ycMode = IniGetInt(f, "INPUT", "fYcNr", chip.ycMode);
        chip.reg3c = (uint16_t)IniGetUInt(f, "INPUT", "w0x003c", chip.reg3c);
        chip.reg3d = (uint16_t)IniGetUInt(f, "INPUT", "w0x003d", chip.reg3d);
        chip.ghostReducer = IniGetInt(f, "INPUT", "fGR", chip.ghostReducer);
        EncSetChipRecord(client_, chip);
    }
    bool capability = CardHasPictureControl(client_);
    // The picture values are applied only when the file's type agrees with the card: 1 with
    // picture control, 0 without. A file lacking the key counts as type 0.
    if (IniGetInt(f, "INPUT", "ParamType", 0) != (capability ? 1 : 0)) return;
    static const struct {
        int kind;
        const char *key;
    } kItems[] = {{1, "Brightness"}, {2, "Hue"},        {4, "Contrast"},
                  {8, "Saturation"}, {16, "Sharpness"}, {256, "Filter"}};
    for (auto &item : kItems) {
        Video_Parameter_Range_Ex range = {0, 0, 0, 0};
        bool supported =
            EncCall(ENC_Get_Video_Parameter_Range_Ex, client_, item.kind, &range) == 0 &&
            range.supported;
        // Items the card does not report as supported are skipped; for the rest a missing key sets
        // the card's own default, not the value currently in use.
        if (!supported) continue;
        int value = item.kind == 4 ? ReadContrastKey(f, range.defaultValue)
                                   : IniGetInt(f, "INPUT", item.key, range.defaultValue);
        EncCall(ENC_Set_Video_Parameter_Ex, client_, item.kind, value);
    }
}

void CTimedRecordingJob::ApplyVideoCoding()
{
    const char *f = paramFile_.c_str();
    Video_Encode_Parameter_Ex v;
    memset(&v, 0, sizeof v);
    // The current block is read first so that fields not assigned below go back to the encoder
    // unchanged.
    EncCall(ENC_Get_Video_Encode_Parameter_Ex, client_, &v);
    int kind = ReadKind(f), size = ReadSize(f), profile = ReadProfile(f);
    v.V_CodingMode = kind == 2 || kind == 3 ? 2 : 1;
    v.ProfileAndLevel = profile == 1 ? 74 : profile == 2 ? 88 : 72;
    v.ImageLeft = 0;
    v.Width = 720;
    // Size 1 gives 352 columns at full height, size 2 gives 352 at half height (288 or 240), size
    // 3 gives 704 and other sizes 720. Height must be set before size 2 halves it.
    if (size == 3) v.Width = 704, v.ImageLeft = 8;
    v.Height = ReadStandard(f) == 1 ? 576 : 480;
    v.ConvertType = size == 1 ? 2 : size == 2 ? 1 : 0;
    if (size == 1 || size == 2) v.Width = 352, v.ImageLeft = 4;
    if (size == 2) v.Height /= 2;
    // Rounds down to a multiple of 400: 4000500 becomes 4000400.
    v.Bitrate = (int32_t)(ReadVideoBitrate(f) / 400 * 400);
    v.EncodeType = ReadBitrateMode(f);
    v.GopPattern = ReadGopPattern(f);
    uint32_t m = ReadPictureInterval(f), n = ReadPictureCount(f);
    // Out-of-range values are clamped rather than refused: an interval of 0 becomes 1 and 5
    // becomes 3, while a picture count of 40 becomes 30.
    v.PictureInterval = (int16_t)(m < 1 ? 1 : m > 3 ? 3 : m);
    v.PicturePerGop = (int16_t)(n < 1 ? 1 : n > 30 ? 30 : n);
    v.VbrPeak = (int32_t)ReadVideoBitrateMax(f);
    v.ClosedGop = (int32_t)ReadGopClosed(f);
    v.GopComplete = (int32_t)ReadGopComplete(f);
    v.AspectRatio = ReadAspectRatio(f) ? 3 : 2;
    EncCall(ENC_Set_Video_Encode_Parameter_Ex, client_, &v);
    if (kind == 4) {
        int before = 0;
        // The earlier mode is remembered only if the switch succeeds, which is what tells
        // RestoreVideoCdMode there is something to undo. If it cannot be read, 0 is taken as the
        // mode to return to.
        if (EncCall(ENC_Get_VideoCD_Mode, client_, &before) != 0) before = 0;
        if (EncCall(ENC_Set_VideoCD_Mode, client_, 1) == 0) videoCdBefore_ = before;
    }
    EncCall(ENC_Set_Split_Mode, client_, 0, "%s.%03d");
}

void CTimedRecordingJob::ApplyAudio()
{
    const char *f = paramFile_.c_str();
    EncCall(ENC_Set_Audio_Encode_Volume, client_, IniGetInt(f, "INPUT", "Volume", 100));
    Audio_Parameter ap;
    memset(&ap, 0, sizeof ap);
    uint32_t fs = ReadSamplingRate(f);
    // The monitor is stopped and restarted around the change, and only when the sampling frequency
    // really differs, so an unchanged rate does not interrupt it.
    if (EncCall(ENC_Get_Audio_Parameter, client_, &ap) == 0 &&
        (uint32_t)ap.SamplingFrequency != fs) {
        EncCall(ENC_Stop_AudioMonitor, client_);
        ap.SamplingFrequency = (int32_t)fs;
        EncCall(ENC_Set_Audio_Parameter, client_, &ap);
        EncCall(ENC_Start_AudioMonitor, client_);
    }
    Audio_Encode_Parameter ae;
    memset(&ae, 0, sizeof ae);
    EncCall(ENC_Get_Audio_Encode_Parameter, client_, &ae);
    int format = ReadAudioFormat(f);
    // Formats other than 0 and 1 keep the audio format and layer that the encoder already has.
    if (format == 0 || format == 1) {
        EncCall(ENC_Set_Audio_Format, client_, format == 0 ? 0 : 2);
        ae.Layer = 2;
    }
    // These translate the file's numbering to the encoder's: channel 1 becomes 3 and 3 becomes 1,
    // emphasis 2 becomes 3. The file values index the tables directly, so they must lie in 0..3
    // and 0..2.
    static const int kChannel[] = {0, 3, 2, 1};
    static const int kEmphasis[] = {0, 1, 3};
    ae.Protection = (int32_t)ReadProtection(f);
    ae.AudioBitrate = (int32_t)ReadAudioBitrate(f);
    ae.Channel_Num = kChannel[ReadAudioChannel(f)];
    ae.ModeEx = 0;
    ae.Copyright = (int32_t)ReadCopyright(f);
    ae.Original = (int32_t)ReadOriginal(f);
    ae.Emphasis = kEmphasis[ReadEmphasis(f)];
    EncCall(ENC_Set_Audio_Encode_Parameter, client_, &ae);
}

static void SplitName(const std::string &path, std::string *drive, std::string *dir,
                      std::string *name, std::string *ext)
{
    char d[_MAX_DRIVE], f[_MAX_DIR], n[_MAX_FNAME], e[_MAX_EXT];
    _splitpath(path.c_str(), d, f, n, e);
    *drive = d, *dir = f, *name = n, *ext = e;
}

bool CTimedRecordingJob::PrepareOutput(int type)
{
    const char *f = paramFile_.c_str();
    const char *key = type == kMuxOutput ? "mpeg" : type == kVideoOutput ? "video" : "audio";
    std::string name = ReadOutputName(f, key);
    // Flag bit 0 marks a retry, which numbers its file "[Retry 00]" upwards if the name is taken.
    // Otherwise mode 1 uses the name as it stands and overwrites, mode 2 adds the start time, and
    // other modes add two digits on a clash: news.mpg becomes news00.mpg, then news01.mpg.
    bool retry = (flags_ & 1) != 0;
    int mode = ReadOutputMode(f);
    std::string drive, dir, base, ext;
    SplitName(name, &drive, &dir, &base, &ext);
    const char *pattern = retry ? "%s%s%s[Retry %02u]%s" : "%s%s%s%02u%s";
    bool numbered = retry || mode != 1;
    if (!retry && mode == 2 && !name.empty()) {
        // StartTime relies on startHour_, startMinute_ and duration_, so Start fills them before
        // it calls this method. The stamped name is split again so that a clash number lands after
        // the stamp.
        SYSTEMTIME s = StartTime();
        char stamped[MAX_PATH * 2];
        _snprintf(stamped, sizeof stamped - 1, "%s%s%s (%04u%02u%02u-%02u%02u)%s", drive.c_str(),
                  dir.c_str(), base.c_str(), s.wYear, s.wMonth, s.wDay, s.wHour, s.wMinute,
                  ext.c_str());
        // _snprintf writes no terminator when the text is cut off, hence the size less one and the
        // explicit zero.
        stamped[sizeof stamped - 1] = 0;
        name = stamped;
        SplitName(name, &drive, &dir, &base, &ext);
    }
    if (numbered && !name.empty() && FileExistsA(name)) {
        std::string free;
        for (unsigned n = 0; n < 100 && free.empty(); ++n) {
            char candidate[MAX_PATH * 2];
            _snprintf(candidate, sizeof candidate - 1, pattern, drive.c_str(), dir.c_str(),
                      base.c_str(), n, ext.c_str());
            candidate[sizeof candidate - 1] = 0;
            if (!FileExistsA(candidate)) free = candidate;
        }
        name = free;  // all 100 names taken: no name, so the existing recording is not overwritten
    }
    if (name.empty()) {
        Notify(kError, (intptr_t)name.c_str(), 6);
        return false;
    }
    // The chosen name goes back into the parameter file. A retry leaves the file alone, so further
    // retries number from the same base name and do not pile up suffixes.
    if (!retry && numbered) WriteOutputName(f, key, name.c_str());
    OutputName(type) = name;
    // Creating the file here proves that the path can be written before the recording is due. It
    // leaves an empty file, which FinishOutput deletes if nothing gets recorded.
    HANDLE h = CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        Notify(kError, (intptr_t)GetLastError(), 10);
        return false;
    }
    // Flag bit 1 forces a real write of 1024 bytes to the disk, then truncates the file to zero
    // length again.
    if (flags_ & 2) {
        char block[1024] = "dummy ";
        DWORD put = 0;
        WriteFile(h, block, sizeof block, &put, nullptr);
        FlushFileBuffers(h);
        SetFilePointer(h, 0, nullptr, FILE_BEGIN);
        SetEndOfFile(h);
    }
    CloseHandle(h);
    if (EncCall(ENC_Set_Movie_File, client_, type, name.c_str()) != 0) {
        Notify(kError, EncLastErrorOr1(client_), 11);
        return false;
    }
    return true;
}

// The encoder calls them WINAPI (EncStatusCallback, EncErrorCallback).
static void WINAPI EncStatusThunk(uint32_t handle, uint32_t code);
static void WINAPI EncErrorThunk(uint32_t handle, uint32_t value);

bool CTimedRecordingJob::Start()
{
    const char *f = paramFile_.c_str();
    ScheduleItemSummary summary;
    ReadItemSummary(f, &summary);
    Notify(kStarted, (intptr_t)&summary, (int)sizeof summary);
    // The started notice goes out before this test, so a caller gets the item's summary even when
    // the item turns out to be over.
    if (!CheckEndTime(EncLastErrorOr1(client_))) return false;
    if (EncCall(ENC_Set_Callback, client_, &EncStatusThunk, &EncErrorThunk, nullptr, nullptr,
                nullptr) == 0)
        callbacksRegistered_ = true;
    ApplyInputPicture();
    ApplyVideoCoding();
    ApplyAudio();
    int stream = ReadStream(f), kind = ReadKind(f);
    // Stream 0 is audio alone and stream 1 video alone. For other streams, kinds 1 and 3 write two
    // separate files (3) and the remaining kinds one multiplexed file (16).
    mediaMask_ = stream == 0 ? 1 : stream == 1 ? 2 : (kind == 1 || kind == 3) ? 3 : 16;
    if (EncCall(ENC_Set_Media, client_, 0) != 0) {
        Notify(kError, EncLastErrorOr1(client_), 5);
        return false;
    }
    title_ = ReadProgramTitle(f);
    startHour_ = ReadStartHour(f);
    startMinute_ = ReadStartMinute(f);
    duration_ = ReadDuration(f);
    if (mediaMask_ == 16) {
        if (!PrepareOutput(kMuxOutput)) return false;
        std::string drive, dir, base, ext;
        SplitName(outputs_[0], &drive, &dir, &base, &ext);
        // Removes a leftover companion file that has the base name of the new recording.
        DeleteFileA((drive + dir + base + ".kov").c_str());
    } else {
        if ((mediaMask_ & 2) && !PrepareOutput(kVideoOutput)) return false;
        if ((mediaMask_ & 1) && !PrepareOutput(kAudioOutput)) return false;
    }
    // A zero duration is refused without asking the encoder and is reported with code 1. For 30
    // minutes the value passed is 1860.
    if (duration_ == 0 ||
        EncCall(ENC_Set_Record_Time, client_, (int)(duration_ * 60 + 60), 0) != 0) {
        Notify(kError, duration_ == 0 ? 1 : EncLastErrorOr1(client_), 7);
        return false;
    }
    return StartWorker();
}

bool CTimedRecordingJob::BeginRecording()
{
    if (recording_) return true;
    if (EncCall(ENC_Init_Movie, client_) != 0) {
        Notify(kError, EncLastErrorOr1(client_), 8);
        return false;
    }
    if (EncCall(ENC_Record_Movie, client_, mediaMask_) != 0) {
        Notify(kError, EncLastErrorOr1(client_), 2);
        return false;
    }
    // Set only after both encoder calls succeed, since Stop uses it to decide whether there is a
    // recording to end.
    InterlockedExchange(&recording_, 1);
    return true;
}

void CTimedRecordingJob::Stop()
{
    EnterCriticalSection(&stopLock_);
    // Done is set even when nothing is being recorded, because the worker leaves its loop on it.
    // The exchange hands the 1 to a single caller, so simultaneous calls send one ENC_Stop.
    SetEvent(done_);
    if (InterlockedExchange(&recording_, 0)) {
        EncCall(ENC_Stop, client_);
        LeaveCriticalSection(&stopLock_);
        UnregisterCallbacks();
        return;
    }
    LeaveCriticalSection(&stopLock_);
}

void CTimedRecordingJob::Close()
{
    // The encoder is not stopped from here: abort makes the worker call Stop, and the join waits
    // for that. After a failed Start there may be no worker, and only the notice is sent.
    SetEvent(abort_);
    JoinWorker();
    Notify(kClosed, 0, 0);
}

void CTimedRecordingJob::CheckTime(int64_t total)
{
    if (!recording_ || WaitForSingleObject(done_, 0) == WAIT_OBJECT_0) return;
    // An audio recording has no frames to count, so it is measured in seconds. Reaching the limit
    // sets time up instead of calling Stop, so that the worker can report the planned length, note
    // result 0 and update the album.
    if (mediaMask_ == 1) {
        double seconds = 0;
        if (EncCall(ENC_Get_Time, client_, &seconds) != 0) {
            Stop();  // never leave the card recording without a limit
            return;
        }
        if (seconds >= (double)total) SetEvent(timeUp_);
        return;
    }
    int frames = 0;
    if (EncCall(ENC_Get_Frame_Count, client_, &frames) != 0) {
        Stop();
        return;
    }
    // 625-line recordings run at 25 frames per second, 525-line ones at 30000/1001.
    int64_t limit = ReadStandard(paramFile_.c_str()) == 1 ? total * 25 : total * 30000 / 1001;
    // One hour allows 3600 * 25 = 90000 frames, or 3600 * 30000 / 1001 = 107892. The unsigned step
    // keeps a count above the int range from looking negative.
    if ((int64_t)(uint32_t)frames > limit) SetEvent(timeUp_);
}

void CTimedRecordingJob::OnStatus(int code)
{
    // Code 2 ends the job by waking the worker; codes other than 2 and 9 are ignored.
    if (code == 2)
        SetEvent(done_);
    else if (code == 9)
        Notify(kEncoderEvent, 51, 0);
}

void CTimedRecordingJob::OnError(int value)
{
    // The code is noted before done is set, otherwise the worker could store its general 14 first.
    NoteResult(value);
    Notify(kError, value, 0);
    SetEvent(done_);
}

void CTimedRecordingJob::NoteResult(int code)
{
    // -1 stands for no result yet, so the first code noted stays: after an encoder error, the
    // worker's later 14 is dropped.
    if (ReadParamResultCode(paramFile_.c_str()) == -1)
        WriteParamResultCode(paramFile_.c_str(), code);
}

int CTimedRecordingJob::FinishOutput(int type, char *buffer, int size)
{
    std::string name = OutputName(type);
    if (name.empty()) return 0;
    HANDLE h = INVALID_HANDLE_VALUE;
    // Up to ten tries half a second apart, at most about 4.5 seconds of waiting, for a file that
    // cannot be opened yet. If it still cannot, only the empty-file check and the time stamp are
    // skipped.
    for (int attempt = 0; attempt < 10 && h == INVALID_HANDLE_VALUE; ++attempt) {
        if (attempt) Sleep(500);
        h = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    }
    if (h != INVALID_HANDLE_VALUE) {
        DWORD high = 0, low = GetFileSize(h, &high);
        if (low == 0 && high == 0) {
            CloseHandle(h);
            DeleteFileA(name.c_str());
            return 0;
        }
        // The item's start is local time while file times are UTC, hence the conversion. All three
        // stamps get the scheduled start, not the moment of writing.
        SYSTEMTIME start = StartTime();
        FILETIME local, utc;
        SystemTimeToFileTime(&start, &local);
        LocalFileTimeToFileTime(&local, &utc);
        SetFileTime(h, &utc, &utc, &utc);
        CloseHandle(h);
    }
    bool vantrel = type == kMuxOutput && ReadVantrelFlag(paramFile_.c_str());
    int r = DVDVR_KovCreateInfo(client_, vantrel ? 16 : 0, name.c_str());
    Notify(kOutputFinished, vantrel ? (r == 0 ? 1 : 0) : 1, vantrel ? 1 : 0);
    // The name must fit with its terminator: 10 characters need a size of at least 11. Otherwise,
    // or without a buffer, 0 is returned although the file itself is finished.
    if ((int)name.size() < size && buffer) {
        memcpy(buffer, name.c_str(), name.size() + 1);
        return 1;
    }
    return 0;
}

void CTimedRecordingJob::AddToAlbum(const std::string &file, bool video)
{
    const char *f = paramFile_.c_str();
    std::string album = ReadOutputName(f, "album");
    if (album.empty()) return;
    HPVA h = PvA_Initialize(nullptr, nullptr);
    if (!h) return;
    if (!FileExistsA(album)) PvA_CreateAlbumFile(h, album.c_str(), nullptr, video);
    PVA_ALBUM *a = new (std::nothrow) PVA_ALBUM;
    if (a) {
        memset(a, 0, sizeof *a);
        // The album is rewritten only after a successful load, so an unreadable one is not
        // replaced by a single entry. An album with 260 entries is full and stays as it is.
        if (PvA_LoadAlbumFile(h, album.c_str(), a) && a->count >= 0 && a->count < 260) {
            PVA_ALBUM_ENTRY &e = a->entries[a->count++];
            lstrcpynA(e.path, file.c_str(), sizeof e.path);
            lstrcpynA(e.index, title_.c_str(), sizeof e.index);
            _snprintf(e.comment, sizeof e.comment - 1, "%s [%02u:%02u]", ReadChannelName(f).c_str(),
                      (unsigned)startHour_, (unsigned)startMinute_);
            PvA_UpdateAlbumFile(h, album.c_str(), a);
        }
        delete a;
    }
    PvA_Terminate(h);
}

// ------------------------------------------------------------------ encoder callbacks

namespace {
CRITICAL_SECTION &JobLock()
{
    static CRITICAL_SECTION cs;
    // The static initialiser runs InitializeCriticalSection once, at the first use, even if
    // several threads arrive together.
    static bool init = (InitializeCriticalSection(&cs), true);
    (void)init;
    return cs;
}
RecordingJob *g_current = nullptr;  // guarded by JobLock
}  // namespace

static void WINAPI EncStatusThunk(uint32_t, uint32_t code)
{
    // The lock is held for the whole call, so DestroyJob cannot withdraw and delete the job while
    // a callback is inside it. The user's callback may run under this lock and must not wait for
    // another thread that needs it.
    EnterCriticalSection(&JobLock());
    if (auto *job = dynamic_cast<CTimedRecordingJob *>(g_current))
        job->OnStatus(static_cast<int>(code));
    LeaveCriticalSection(&JobLock());
}

static void WINAPI EncErrorThunk(uint32_t, uint32_t value)
{
    EnterCriticalSection(&JobLock());
    if (auto *job = dynamic_cast<CTimedRecordingJob *>(g_current))
        job->OnError(static_cast<int>(value));
    LeaveCriticalSection(&JobLock());
}

static void SetCurrentJob(RecordingJob *job)
{
    EnterCriticalSection(&JobLock());
    g_current = job;
    LeaveCriticalSection(&JobLock());
}

static bool IsCurrentJob(void *job)
{
    EnterCriticalSection(&JobLock());
    // The handle is compared but not dereferenced, so a stale or foreign pointer can be tested
    // here.
    bool current = job && job == g_current;
    LeaveCriticalSection(&JobLock());
    return current;
}

// Ends a job: no callback reaches it once it is no longer current, and the encoder forgets
// the callbacks before the job's memory goes.
static void DestroyJob(RecordingJob *job)
{
    // Asked before the delete, while the object still exists. The reference is released last
    // because the timed job's destructor still calls the encoder to restore the Video CD mode.
    bool encoder = job->HoldsEncoderReference();
    SetCurrentJob(nullptr);
    if (auto *timed = dynamic_cast<CTimedRecordingJob *>(job)) timed->UnregisterCallbacks();
    delete job;
    if (encoder) EncoderRelease();
}

}  // namespace brakel

using namespace brakel;

void *BRAKEL_CreateRecordingJob(int client, int flags, const char *paramFile,
                                RecordingJobCallback callback, void *user)
{
    EnterCriticalSection(&JobLock());
    bool busy = g_current != nullptr;
    LeaveCriticalSection(&JobLock());
    if (busy || !paramFile) return nullptr;
    RecordingJob *job;
    if (client != 0) {
        // The reference is taken before the job is built and belongs to it from then on;
        // DestroyJob gives it back. Only a failed allocation has to release it here.
        if (!EncoderAddRef(client)) return nullptr;
        job = new (std::nothrow)
            CTimedRecordingJob(EncoderClient(), paramFile, flags, callback, user);
        if (!job) {
            EncoderRelease();
            return nullptr;
        }
    } else {
        job = new (std::nothrow) CDvdVrJob(paramFile, flags, callback, user);
        if (!job) return nullptr;
    }
    // The job must be current before Start, which registers the encoder callbacks that look it up.
    // When Start fails, the caller also receives the closed notice before this function returns
    // null.
    SetCurrentJob(job);
    if (!job->Start()) {
        job->Close();
        DestroyJob(job);
        return nullptr;
    }
    return job;
}

int BRAKEL_GetRecordingInfo(void *job, int reserved, ScheduleItemSummary *summary)
{
    // The caller must fill in size beforehand; a different value is refused, which guards against
    // a structure of another layout.
    if (!IsCurrentJob(job) || reserved != 0 || !summary ||
        summary->size != (int32_t)sizeof *summary)
        return 0;
    ReadItemSummary(static_cast<RecordingJob *>(job)->ParamFile().c_str(), summary);
    return 1;
}

int BRAKEL_AddRecordingTime(void *job, int minutes)
{
    // Takes effect at the worker's next tick: 5 lengthens the limit by 300 seconds, and a negative
    // number shortens it.
    if (IsCurrentJob(job)) static_cast<RecordingJob *>(job)->AddMinutes(minutes);
    return 0;
}

int BRAKEL_CloseRecordingJob(void *handle, char *buffer, int size)
{
    if (!IsCurrentJob(handle)) return 0;
    RecordingJob *job = static_cast<RecordingJob *>(handle);
    // Close joins the worker first, so the result code it notes is in the parameter file before
    // WriteResult copies that file. This must not be called from the worker's own callback, as the
    // join would wait for itself.
    job->Close();
    job->WriteResult();
    // A multiplexed name settles the matter. Otherwise both separate files are finished, and the
    // video name is returned if there is one that fits, else the audio name.
    if (!job->FinishOutput(kMuxOutput, buffer, size)) {
        char video[260] = {0}, audio[260] = {0};
        job->FinishOutput(kVideoOutput, video, sizeof video);
        job->FinishOutput(kAudioOutput, audio, sizeof audio);
        const char *name = video[0] && (int)strlen(video) < size ? video : audio;
        if (buffer && name[0] && (int)strlen(name) < size) strcpy(buffer, name);
    }
    DestroyJob(job);
    return 1;
}
