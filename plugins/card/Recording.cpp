// Recording: file names, the start and stop of the encoder, the files after the stop, and the
// events to the host.
#include "CardPlugin.h"
#include "DshowHelpers.h"
#include "FileChain.h"
#include "PathText.h"
#include <commdlg.h>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The system default language is Japanese: the formats of the summary and error texts.
bool JapaneseSystem()
{
    return PRIMARYLANGID(GetSystemDefaultLangID()) == LANG_JAPANESE;
}

// A wide format in the system's code page.
std::string Narrow(const wchar_t *w)
{
    // The conversion includes the terminator, and a text that does not fit in 512 bytes makes the
    // call return 0. The caller then gets an empty string, not a cut one.
    char buffer[512];
    if (!WideCharToMultiByte(CP_ACP, 0, w, -1, buffer, sizeof buffer, nullptr, nullptr))
        return std::string();
    return buffer;
}

// The buffer is emptied first, so a missing string resource leaves "" and callers can test the
// first character. Longer texts are cut to size.
void LoadText(UINT id, char *buffer, int size)
{
    buffer[0] = 0;
    LoadStringA(Plugin().module, id, buffer, size);
}

// Works in place; a name without an extension is left as it is.
void CutAtLastDot(char *name)
{
    if (char *dot = ExtensionDot(name)) *dot = 0;
}

}  // namespace

// Replaces the extension of name in place by the one for the capture type. name must be a buffer
// of MAX_PATH characters, since the append is bounded by what remains of that size. Without a held
// session, or for a type other than 1, 2, 3 and 16, the name stays unchanged.
void CardPlugin::Extension(char *name) const
{
    if (!session.IsHeld()) return;
    // ext holds two groups of three, in the order KOV_SetMpegExt takes them: entries 0 to 2 for
    // the first coding mode, 3 to 5 for mode 2. Type 16 thus reads 0 or 3, types 2 and 3 read 1 or
    // 4, and type 1 reads 2 or 5.
    bool mpeg2 = CodingMode() == 2;
    const char *e = nullptr;
    switch (captureType) {
    case 16: e = ext[mpeg2 ? 3 : 0]; break;
    case 2:
    case 3: e = ext[mpeg2 ? 4 : 1]; break;
    case 1: {
        int format = 0;
        ENC(session, ENC_Get_Audio_Format, &format);
        e = format ? ".wav" : ext[mpeg2 ? 5 : 2];
        break;
    }
    default: return;
    }
    CutAtLastDot(name);
    size_t n = strlen(name);
    lstrcpynA(name + n, e, int(MAX_PATH - n));
}

// Gives zeros and true as long as the encoder still shows the frame count it had at the start, and
// false when a query fails.
bool CardPlugin::RecordedTime(double *seconds, int *frames) const
{
    *seconds = 0;
    *frames = 0;
    // The count first: once it has moved on, the time read after it is this recording's too.
    int count = 0;
    if (ENC(session, ENC_Get_Frame_Count, &count) != 0) return false;
    if (!counterRestarted) {
        // After a recording of 300 frames countAtStart may be 300: a count of 300 is then the old
        // one and is reported as 0. The first different count, say 2, sets counterRestarted, and
        // from then on a count of 300 is taken as real.
        if (count == countAtStart) return true;
        counterRestarted = true;
    }
    *frames = count;
    return ENC(session, ENC_Get_Time, seconds) == 0;
}

// The encoder is asked before the lock is taken, so eventLock is held just for the copy. A failed
// count query is stored as zeros.
void CardPlugin::TakeSample()
{
    double seconds = 0;
    int frames = 0;
    RecordedTime(&seconds, &frames);
    std::lock_guard<std::mutex> hold(eventLock);
    sample.elapsedMs = int32_t(seconds * 1000);
    sample.droppedFrames = 0;
    sample.capturedFrames = frames;
}

namespace {

// Leaves text empty during time shift or while the summary is switched off; FinishWorker hands the
// host null for an empty text.
void BuildSummary(CardPlugin &p, char *text, size_t size)
{
    text[0] = 0;
    if (p.engineState == kEngineTimeShift || !p.summaryEnabled) return;
    char head[256];
    LoadText(kStrFinishedCapture, head, sizeof head);
    double seconds = 0;
    int frames = 0;
    p.RecordedTime(&seconds, &frames);
    double fps = seconds > 0 ? frames / seconds : 0;
    // Seconds and hundredths are split from one integer: 12.5 s gives 1250, printed as 12.50. With
    // 375 frames the rate is 30.00 fps.
    int hundredths = int(seconds * 100);
    bool ja = JapaneseSystem();
    if (p.captureType == 1) {
        std::string f = ja ? Narrow(L"%s\n\nキャプチャ %d.%02d秒") : "%s\n\nCaptured %d.%02d sec.";
        snprintf(text, size, f.c_str(), head, hundredths / 100, hundredths % 100);
    } else {
        std::string f = ja ? Narrow(L"%s\n\nキャプチャ %d.%02d秒、%d フレーム (%.2f fps)")
                           : "%s\n\nCaptured %d.%02d sec. %d frames (%.2f fps).";
        snprintf(text, size, f.c_str(), head, hundredths / 100, hundredths % 100, frames, fps);
    }
}

// An empty errorText selects the format that shows the code alone. The arguments go text first,
// then code, so both language versions must keep that order.
void BuildErrorText(int error, const char *errorText, char *text, size_t size)
{
    bool ja = JapaneseSystem();
    if (errorText[0]) {
        std::string f = ja ? Narrow(L"エンコードエラーが発生しました。\n%s\n\nエラーコード: %d")
                           : "encode error\n%s\n\nerror code: %d";
        snprintf(text, size, f.c_str(), errorText, error);
    } else {
        std::string f = ja ? Narrow(L"エンコードエラーが発生しました。\n\nエラーコード: %d")
                           : "encode error\n\nerror code: %d";
        snprintf(text, size, f.c_str(), error);
    }
}

// Sends the finished event once the encoder has stopped and the entry that moves the files is
// through. The wait has its own thread because OnStatus sets encoderStopped only after SendEvent
// has returned to it.
DWORD WINAPI FinishWorker(void *)
{
    CardPlugin &p = Plugin();
    HANDLE both[2] = {p.encoderStopped, p.entryIdle};
    // Bounded: a host that never lets the stop run still gets its 5321.
    DWORD w = WaitForMultipleObjects(2, both, TRUE, kFinishTimeoutMs);
    char text[512];
    PluginEventInfo info;
    {
        // SendEvent fills eventText by its own size and this copy uses the size of text, so
        // eventText must stay as large as the 512-byte arrays in both functions.
        std::lock_guard<std::mutex> hold(p.eventLock);
        memcpy(text, p.eventText, sizeof text);
        info = p.sample;
    }
    // One copy of the pointer serves the null test and the calls, even if the host changes its
    // callback meanwhile.
    PluginCallback cb = p.callback;
    if (w == WAIT_TIMEOUT && cb) {
        // The files were not finished in time (the host let no stop run): say so before the 5321.
        char errorText[128] = {}, formatted[512];
        LoadText(kStrErrorTextBase + kErrTimeout, errorText, sizeof errorText);
        BuildErrorText(kErrTimeout, errorText, formatted, sizeof formatted);
        cb(kBlfEventErrorText, info, errorText[0] ? errorText : nullptr);
        cb(kBlfEventError, info, formatted);
        p.errorReported = true;
    }
    // summaryEnabled is read after the wait, because FinishFiles may have cleared it since the
    // text was built; the host then gets null.
    if (cb) cb(kBlfEventFinished, info, p.summaryEnabled && text[0] ? text : nullptr);
    // The exchange reads and clears the flag in one step, so errors reported so far lead to a
    // single notice.
    if (p.errorReported.exchange(false) && p.hostWindow)
        PostMessageA(p.hostWindow, kBlfEncodeErrorNotice, 1, 0);
    // Switched on again for the next recording, now that this one's finished event has used it.
    p.summaryEnabled = true;
    // A wait that timed out took neither event, so there is nothing to put back.
    if (w == WAIT_OBJECT_0) {
        // Both events were taken by the wait; put them back for the next entry and stop.
        SetEvent(p.entryIdle);
        SetEvent(p.encoderStopped);
    }
    return 0;
}

}  // namespace

// Routes an event by engine type. Audio recording gets the file callback with time and file name
// but no texts; the live and full engines get the sample and texts; other types get nothing. The
// sample is sent as stored, so callers refresh it with TakeSample first.
void CardPlugin::SendEvent(UINT code, int error)
{
    if (engineType == kBlfEngineAudioRecord) {
        PluginFileCallback cb = fileCallback;
        if (!cb) return;
        PluginFileEventInfo info{};
        {
            std::lock_guard<std::mutex> hold(eventLock);
            info.elapsedMs = sample.elapsedMs;
            memcpy(info.fileName, recordedName, sizeof info.fileName);
        }
        cb(code, info);
        return;
    }
    if (engineType != kBlfEngineLive && engineType != kBlfEngineFull) return;
    PluginCallback cb = callback;
    if (!cb) return;
    char text[512] = {};
    char errorText[128] = {};
    if (code == kBlfEventFinished) {
        BuildSummary(*this, text, sizeof text);
    } else if (code == kBlfEventError) {
        // The string table is read for codes 1 to 52. Another code leaves errorText empty, so the
        // message shows the number alone and the error text event carries null.
        if (error >= 1 && error <= 52)
            LoadText(kStrErrorTextBase + UINT(error), errorText, sizeof errorText);
        BuildErrorText(error, errorText, text, sizeof text);
        if (engineState == kEngineTimeShift) summaryEnabled = false;
    }
    // An error ends the recording for the window just as a normal finish does. Both signals go out
    // before the host's callback runs, so they do not depend on how long it takes.
    if (code == kBlfEventFinished || code == kBlfEventError) {
        window.PostStopOnEnd(0);
        SetEvent(window.recordingDone);
    }
    PluginEventInfo info;
    {
        std::lock_guard<std::mutex> hold(eventLock);
        // The summary is stored under the lock for FinishWorker, which picks it up together with
        // the sample.
        if (code == kBlfEventFinished) memcpy(eventText, text, sizeof eventText);
        info = sample;
    }
    if (code == kBlfEventFinished) {
        HANDLE t = CreateThread(nullptr, 0, FinishWorker, nullptr, 0, nullptr);
        if (t)
            CloseHandle(t);
        else
            FinishWorker(nullptr);
        return;
    }
    // An error is sent as two events with the same sample: the bare error text first, then the
    // full message with its code.
    if (code == kBlfEventError) cb(kBlfEventErrorText, info, errorText[0] ? errorText : nullptr);
    cb(code, info, text[0] ? text : nullptr);
    // Remembered until FinishWorker turns it into the notice posted to the host window.
    if (code == kBlfEventError) errorReported = true;
}

// Follows the encoder's reports of recording and idle; other codes are ignored. The order of the
// steps matters, since StartRecording, StopEncoder and FinishWorker wait on the events set here.
void CardPlugin::OnStatus(uint32_t code)
{
    if (code == kStatusRecording) {
        int count = 0;
        ENC(session, ENC_Get_Frame_Count, &count);
        // Must be stored before TakeSample, which compares the current count with it to tell a new
        // recording from the last one's leftover count.
        countAtStart = count;
        counterRestarted = false;
        TakeSample();
        PostMessageA(window.Handle(), kMsgStartTicks, 0, 0);
        SendEvent(kBlfEventStarted, 0);
        // Set after the started event, because OnTick sends progress only while this is true.
        recording = true;
        ResetEvent(encoderIdle);
        ResetEvent(encoderStopped);
        // Set last: StartRecording returns on this event, and a stop that follows at once must
        // find encoderIdle and encoderStopped already reset, or it would take an earlier
        // recording's signals for its own.
        SetEvent(captureStarted);
    } else if (code == kStatusIdle) {
        PostMessageA(window.Handle(), kMsgStopTicks, 0, 0);
        // Takes the final time and count before the finished event is built.
        TakeSample();
        recording = false;
        // The 5321 waits for the entry that finishes the files. That entry sets entryIdle only
        // after encoderIdle, so it is held here, before encoderIdle lets the entry on: held later,
        // it could undo the entry's set and keep the 5321 back until the worker's time-out.
        if (captureActive) ResetEvent(entryIdle);
        SetEvent(encoderIdle);
        SendEvent(kBlfEventFinished, 0);
        SetEvent(encoderStopped);
    }
}

void CardPlugin::OnTick()
{
    // Drops ticks still in the queue after the encoder went idle.
    if (!recording) return;
    TakeSample();
    SendEvent(kBlfEventProgress, 0);
}

void WINAPI EncoderStatusProc(uint32_t, uint32_t code)
{
    Plugin().OnStatus(code);
}

void WINAPI EncoderErrorProc(uint32_t, uint32_t error)
{
    // SendEvent copies the stored sample, so it is refreshed here to show the moment of the error.
    Plugin().TakeSample();
    Plugin().SendEvent(kBlfEventError, int(error));
}

// ---- Starting and stopping -----------------------------------------------------------------

// The encoder's files for the next recording: a temporary name beside mediaFile (and the audio
// file's name for two elementary streams); the stop renames them.
void CardPlugin::NameRecordingFiles()
{
    char folder[MAX_PATH] = {};
    const char *slash = LastBackslash(mediaFile);
    // The 2 covers the backslash and the terminator that lstrcpynA counts. For D:\rec\a.mpg the
    // backslash is at index 6, so 8 copies the seven characters D:\rec\. Without a backslash the
    // folder stays empty and the name is relative.
    if (slash) lstrcpynA(folder, mediaFile, int(slash - mediaFile + 2));
    SYSTEMTIME t;
    GetLocalTime(&t);
    char temp[MAX_PATH];
    // A start on 5 March at 14:07:09 gives mpg0305140709.tmp; Extension then replaces the .tmp.
    snprintf(temp, sizeof temp, "%smpg%02d%02d%02d%02d%02d.tmp", folder, t.wMonth, t.wDay, t.wHour,
             t.wMinute, t.wSecond);
    Extension(temp);
    // Tells FinishFiles that there are files to rename or drop; it clears the flag.
    tempNamed = true;
    char recorded[MAX_PATH];
    if (captureType == 1 || captureType == 2 || captureType == 16) {
        ENC(session, ENC_Set_Movie_File, int(captureType), static_cast<const char *>(temp));
        lstrcpynA(recorded, temp, MAX_PATH);
        char fs[32] = {};
        // Split files are asked for when the volume is known not to be NTFS, as FAT32 cannot hold
        // a file of 4 GB or more. StopEncoder takes the pattern back.
        if (captureType == 16 && VolumeFileSystem(temp, fs, sizeof fs) &&
            lstrcmpiA(fs, "NTFS") != 0)
            ENC(session, ENC_Set_Split_Mode, -1, "%s.%03d");
    } else {
        // Type 3 writes two files: the video under file type 2 and the audio under 1. recordedName
        // then holds the audio name.
        ENC(session, ENC_Set_Movie_File, 2, static_cast<const char *>(temp));
        AudioNameFor(temp, recorded);
        ENC(session, ENC_Set_Movie_File, 1, static_cast<const char *>(recorded));
    }
    {
        std::lock_guard<std::mutex> hold(eventLock);
        lstrcpynA(recordedName, recorded, MAX_PATH);
    }
}

// Returns TRUE only after the encoder has reported recording. entryIdle is reset meanwhile and set
// again on each way out, since FinishWorker waits for it. After success captureActive stays set
// until BLF_Stop.
BOOL CardPlugin::StartRecording()
{
    if (engineState == kEngineNone) return FALSE;
    ResetEvent(entryIdle);
    ResetEvent(captureStarted);
    // A refused second start does not go through fail(), which would clear the captureActive mark
    // of the capture already running.
    if (captureActive || tsStarting) {
        SetEvent(entryIdle);
        return FALSE;
    }
    captureActive = true;
    auto fail = [this]() {
        SetEvent(entryIdle);
        captureActive = false;
        return FALSE;
    };
    if (!mediaFile[0] || recording) return fail();

    NameRecordingFiles();
    // Each call runs only if the one before it returned 0.
    if (ENC(session, ENC_Can_Record) != 0 || ENC(session, ENC_Init_Movie) != 0 ||
        ENC(session, ENC_Record_Movie, int(captureType)) != 0) {
        // Nothing of this start stays: no empty file, and what the final name holds is kept.
        FinishFiles();
        return fail();
    }
    ResetEvent(window.recordingDone);
    window.ArmStopOnEnd(false);
    if (WaitForSingleObject(captureStarted, kCaptureStartTimeoutMs) != WAIT_OBJECT_0) {
        // The encoder accepted the start but never reported recording: stop it and fail.
        window.stopOnEnd = false;
        // StopEncoder also renames or drops the files, so this failed start needs no FinishFiles
        // of its own.
        StopEncoder();
        return fail();
    }
    SetEvent(entryIdle);
    return TRUE;
}

// Uses the audio extension whatever the capture type, unlike Extension, which gives type 3 the
// video one. audioName must hold MAX_PATH characters; videoName is not changed.
void CardPlugin::AudioNameFor(const char *videoName, char *audioName) const
{
    lstrcpynA(audioName, videoName, MAX_PATH);
    CutAtLastDot(audioName);
    int format = 0;
    ENC(session, ENC_Get_Audio_Format, &format);
    const char *e = format ? ".wav" : ext[CodingMode() == 2 ? 5 : 2];
    size_t n = strlen(audioName);
    lstrcpynA(audioName + n, e, int(MAX_PATH - n));
}

// The result is that of the stop call alone; the files are finished even when it fails or the wait
// for idle times out.
BOOL CardPlugin::StopEncoder()
{
    BOOL ok = ENC(session, ENC_Stop) == 0;
    // The files are moved once the encoder has reported idle (its writers have closed them).
    WaitForSingleObject(encoderIdle, kStopTimeoutMs);
    FinishFiles();
    ENC(session, ENC_Set_Split_Mode, -1, static_cast<const char *>(nullptr));
    return ok;
}

// Looks the function up by name at run time and does nothing when the library or the entry is
// absent.
void CardPlugin::CreateDvdVrInfo(const char *path)
{
    typedef int(__cdecl * CreateInfo)(int, int, const char *);
    HMODULE u = session.Utility();
    CreateInfo f = u ? reinterpret_cast<CreateInfo>(
                           reinterpret_cast<void *>(GetProcAddress(u, "DVDVR_KovCreateInfo")))
                     : nullptr;
    // With dvdVrMode set, types 16 and 2 are passed on as the mode; other types, or the mode
    // switched off, pass 0.
    int dvdMode = dvdVrMode && (captureType == 16 || captureType == 2) ? int(captureType) : 0;
    if (f) f(int(session.Id()), dvdMode, path);
}

// Tells the host that a move failed and under which name the recording was kept. The same text
// goes out under both error codes, and errorReported makes FinishWorker post its notice too.
void CardPlugin::ReportKeptName(const char *kept)
{
    char format[256], text[512];
    LoadText(kStrKeptUnderTemporaryName, format, sizeof format);
    snprintf(text, sizeof text, format, kept);
    PluginCallback cb = callback;
    if (!cb || (engineType != kBlfEngineLive && engineType != kBlfEngineFull)) return;
    TakeSample();
    PluginEventInfo info;
    {
        std::lock_guard<std::mutex> hold(eventLock);
        info = sample;
    }
    cb(kBlfEventErrorText, info, text);
    cb(kBlfEventError, info, text);
    errorReported = true;
}

namespace {
// Removes file and its parts when none holds a byte, or when the recording holds no picture (an
// encoder that never ran writes only its end codes); true when nothing of it is left.
bool DropEmpty(const char *file, bool noPicture)
{
    // A file that was never written also counts as gone, so the result is true for it.
    if (noPicture || ChainIsEmpty(file)) RemoveChain(file);
    return !PathExists(file);
}
}  // namespace

// Takes the encoder's temporary files to their final names, or removes them when nothing was
// recorded. It runs after the encoder has gone idle, or after a start that failed.
void CardPlugin::FinishFiles()
{
    // With no temporary names pending, as on a second stop, only the info for mediaFile is
    // written.
    if (!tempNamed) {
        CreateDvdVrInfo(mediaFile);
        return;
    }
    tempNamed = false;
    char written[MAX_PATH] = {}, videoName[MAX_PATH] = {}, audioName[MAX_PATH] = {},
         last[MAX_PATH] = {};
    // The low bits of the type stand for audio (1) and video (2), so type 3 asks for both names
    // and last ends up as the video name. Type 16 has neither bit and is handled below.
    if (captureType & 1) {
        ENC(session, ENC_Get_Movie_File, 1, audioName);
        lstrcpynA(last, audioName, MAX_PATH);
    }
    if (captureType & 2) {
        ENC(session, ENC_Get_Movie_File, 2, videoName);
        lstrcpynA(last, videoName, MAX_PATH);
    }
    if (captureType == 16) {
        ENC(session, ENC_Get_Movie_File, 16, written);
        lstrcpynA(last, written, MAX_PATH);
    } else if (captureType == 1) {
        lstrcpynA(written, audioName, MAX_PATH);
    } else if (captureType == 2 || captureType == 3) {
        lstrcpynA(written, videoName, MAX_PATH);
    } else {
        char text[256];
        LoadText(kStrNoCaptureType, text, sizeof text);
        MessageBoxA(nullptr, text, nullptr, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    // The recording is renamed: its 5321 goes without the summary.
    summaryEnabled = false;
    char finalName[MAX_PATH];
    FinalNameFor(last, mediaFile, finalName);
    Extension(finalName);

    char kept[MAX_PATH];
    // An encoder that never ran leaves files without a picture: they go, and what the final name
    // holds stays. A sound file alone goes only when it is empty.
    bool noPicture = captureType != 1 && PathExists(written) && !HoldsSequenceHeader(written);
    bool empty = DropEmpty(written, noPicture);
    // DropEmpty stands first so that && cannot skip it: the audio file is checked even when the
    // video file was kept.
    if (captureType == 3) empty = DropEmpty(audioName, noPicture) && empty;
    if (empty) return;
    // A recording that wrote no file has nothing to rename or describe.
    if (strcmp(finalName, written) != 0 && PathExists(written)) {
        // A move that fails is reported with the name kept. Two elementary streams get no info
        // file.
        if (!MoveChain(written, finalName, kept))
            ReportKeptName(kept);
        else if (captureType != 3)
            CreateDvdVrInfo(finalName);
    }
    if (captureType == 3 && strcmp(finalName, videoName) != 0 && PathExists(audioName)) {
        char finalAudio[MAX_PATH];
        // Derived from the final video name, so the pair shares its base name: a video D:\rec\a
        // gets D:\rec\a.wav when the audio format is nonzero.
        AudioNameFor(finalName, finalAudio);
        if (!MoveChain(audioName, finalAudio, kept)) ReportKeptName(kept);
    }
}

// ---- Exports -------------------------------------------------------------------------------

#define ENTER() Plugin().Enter()

// In the player state this opens the file at once; otherwise it only stores the name for the next
// recording, and the file need not exist.
BLF_EXPORT BOOL BLF_CALL BLF_SetMediaFile(const char *path)
{
    ENTER();
    CardPlugin &p = Plugin();
    if (p.engineState == kEngineNone || !path) return FALSE;
    if (p.engineState == kEnginePlayer) {
        if (!p.player) return FALSE;
        if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) {
            char text[256];
            LoadText(kStrCannotOpenFile, text, sizeof text);
            ShowMessage("%s", text);
            return FALSE;
        }
        Sleep(500);
        // Look and clip are handed over before Open, so the new graph starts with the owner's
        // current settings.
        p.player->SetLook(p.Look());
        p.player->SetClip(p.window.clip);
        return p.player->Open(path);
    }
    lstrcpynA(p.mediaFile, path, MAX_PATH);
    // The stored name may differ from the one passed in: for audio with a nonzero format D:\a.mpg
    // becomes D:\a.wav.
    p.Extension(p.mediaFile);
    return TRUE;
}

BLF_EXPORT BOOL BLF_CALL BLF_GetMediaFile(char *buffer)
{
    ENTER();
    CardPlugin &p = Plugin();
    if (p.engineState == kEnginePlayer || !buffer) return FALSE;
    lstrcpynA(buffer, p.mediaFile, MAX_PATH);  // the caller's buffer holds 260 characters
    return TRUE;
}

// buffer holds the proposed name on the way in and the chosen one on the way out, in MAX_PATH
// characters. When the user cancels, neither buffer nor chosen is written.
BLF_EXPORT BOOL BLF_CALL BLF_SetMediaFileDialog(char *buffer, int *chosen)
{
    ENTER();
    CardPlugin &p = Plugin();
    if (!buffer || !chosen) return FALSE;
    int format = 0;
    ENC(p.session, ENC_Get_Audio_Format, &format);
    bool mpeg2 = p.CodingMode() == 2;
    UINT id;
    const char *e;
    // Picks the filter string and the extension together, by the same rules as Extension, so the
    // dialog shows the kind of file that will be recorded.
    switch (p.captureType) {
    case 16: id = mpeg2 ? 57671 : 57672, e = p.ext[mpeg2 ? 3 : 0]; break;
    case 2:
    case 3: id = mpeg2 ? 57668 : 57669, e = p.ext[mpeg2 ? 4 : 1]; break;
    default:
        if (format)
            id = 57665, e = ".wav";
        else
            id = mpeg2 ? 57666 : 57667, e = p.ext[mpeg2 ? 5 : 2];
        break;
    }
    char pattern[256], filter[300];
    LoadText(id, pattern, sizeof pattern);
    // The 2 leaves room for a second terminator: at most 297 characters are written, so filter[n +
    // 1] is at most index 298 of 300.
    snprintf(filter, sizeof filter - 2, pattern, e, e);
    size_t n = strlen(filter);
    filter[n + 1] = 0;
    // The dialog wants its filter parts separated by zeros and the list ended by two. The loop
    // steps past each bar it has just zeroed, so it stops only at the real end.
    for (char *c = filter; *c; ++c)
        if (*c == '|') *c = 0;
    char file[MAX_PATH];
    lstrcpynA(file, buffer, MAX_PATH);
    // The name is offered without its extension; the dialog adds lpstrDefExt, which must come
    // without the dot.
    CutAtLastDot(file);
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = GetActiveWindow();
    ofn.lpstrFilter = filter;
    ofn.lpstrFile = file;
    ofn.nMaxFile = MAX_PATH;
    ofn.lpstrDefExt = e[0] == '.' ? e + 1 : e;
    ofn.Flags = OFN_HIDEREADONLY | OFN_EXPLORER | (p.forceOverwrite ? OFN_OVERWRITEPROMPT : 0);
    if (!GetSaveFileNameA(&ofn)) return FALSE;
    lstrcpynA(p.mediaFile, file, MAX_PATH);
    // The user may have typed another extension, so it is set again for the capture type.
    p.Extension(p.mediaFile);
    lstrcpynA(buffer, p.mediaFile, MAX_PATH);
    *chosen = 1;
    return TRUE;
}

// A null argument keeps the current extension. The strings need their leading dot, since they are
// appended directly to the bare name.
BLF_EXPORT BOOL BLF_CALL KOV_SetMpegExt(const char *ss1, const char *ve1, const char *ae1,
                                        const char *ps2, const char *ve2, const char *ae2)
{
    ENTER();
    const char *all[6] = {ss1, ve1, ae1, ps2, ve2, ae2};
    for (int i = 0; i < 6; ++i)
        if (all[i]) lstrcpynA(Plugin().ext[i], all[i], sizeof Plugin().ext[i]);
    return TRUE;
}

BLF_EXPORT BOOL BLF_CALL BLF_StartCapture(int mode)
{
    ENTER();
    if (mode == kBlfCaptureTimeShift) return Plugin().StartTimeShift();
    return Plugin().StartRecording();
}

// Stops whatever the engine state says is running. It is refused with no engine or while a time
// shift is still starting.
BLF_EXPORT BOOL BLF_CALL BLF_Stop(void)
{
    ENTER();
    CardPlugin &p = Plugin();
    if (p.engineState == kEngineNone || p.tsStarting) return FALSE;
    if (p.engineState == kEngineTimeShift) {
        p.StopTimeShift();
        return TRUE;
    }
    // The recording in progress being played: the playback ends, then the recording.
    if (p.engineState == kEngineChase) p.StopDecode();
    p.window.stopOnEnd = false;
    p.window.stopOnEndTs = false;
    // Holds the finished event back until the files have their final names.
    ResetEvent(p.entryIdle);
    BOOL ok = FALSE;
    // The state is read again here because StopDecode may have changed it.
    if (p.engineState == kEngineEncoder) ok = p.StopEncoder();
    if (p.engineState == kEnginePlayer && p.player) {
        p.player->Stop();
        ok = TRUE;
    }
    SetEvent(p.entryIdle);
    // Cleared only after the stop, since OnStatus holds entryIdle back only for an active capture.
    p.captureActive = false;
    return ok;
}

// Returns as soon as the encoder accepts the start. Unlike StartRecording it does not wait for the
// recording report or mark a capture active.
BLF_EXPORT BOOL BLF_CALL BLF_StartRecord(void)
{
    ENTER();
    CardPlugin &p = Plugin();
    if (p.engineState != kEngineEncoder || !p.mediaFile[0]) return FALSE;
    p.NameRecordingFiles();
    return ENC(p.session, ENC_Can_Record) == 0 && ENC(p.session, ENC_Init_Movie) == 0 &&
           ENC(p.session, ENC_Record_Movie, int(p.captureType)) == 0;
}

BLF_EXPORT BOOL BLF_CALL BLF_StopRecord(void)
{
    // Only asks the encoder to stop; it neither waits for idle nor moves the files.
    ENTER();
    return ENC(Plugin().session, ENC_Stop) == 0;
}

BLF_EXPORT BOOL BLF_CALL BLF_GetRecordFormat(void)
{
    return FALSE;
}
BLF_EXPORT BOOL BLF_CALL BLF_SetMultiScreen(void)
{
    return FALSE;
}

// record must point to a BlfCaptureParam. Nothing is written unless both queries succeed, and
// fields not set here keep the caller's values, as does frameRate for a standard other than 0 and
// 1.
BLF_EXPORT BOOL BLF_CALL BLF_GetCaptureParam(void *record)
{
    ENTER();
    CardPlugin &p = Plugin();
    if ((p.engineType != kBlfEngineLive && p.engineType != kBlfEngineFull) || !record) return FALSE;
    int seconds = 0, enabled = 0;
    Video_Parameter v{};
    if (ENC(p.session, ENC_Get_Record_Time, &seconds, &enabled) != 0 ||
        ENC(p.session, ENC_Get_Video_Parameter, &v) != 0)
        return FALSE;
    auto *r = static_cast<BlfCaptureParam *>(record);
    if (v.standard == 0)
        r->frameRate = 29.97;
    else if (v.standard == 1)
        r->frameRate = 23.98;
    r->limitEnabled = enabled;
    r->limitSeconds = seconds;
    // Type 16 and the types with bit 1 set (1 and 3) carry sound; type 2 does not.
    r->hasAudio = (p.captureType == 16 || (p.captureType & 1)) ? 1 : 0;
    return TRUE;
}

BLF_EXPORT BOOL BLF_CALL BLF_SetCaptureParam(const void *)
{
    return TRUE;
}

// Coding mode 1 answers 1 and everything else answers 2.
BLF_EXPORT BOOL BLF_CALL BLF_GetCaptureMode(int *mode)
{
    ENTER();
    if (!mode) return FALSE;
    *mode = Plugin().CodingMode() == 1 ? 1 : 2;
    return TRUE;
}

BLF_EXPORT BOOL BLF_CALL BLF_GetCaptureInfo(int *info)
{
    ENTER();
    if (!info) return FALSE;
    // Both values are zero when the query below fails. That call runs Enter again, so Enter must
    // allow nesting on one thread.
    info[0] = info[1] = 0;
    BlfCaptureParam r{};
    if (!BLF_GetCaptureParam(&r)) return FALSE;
    info[0] = r.limitSeconds;
    info[1] = r.limitEnabled;
    return TRUE;
}
