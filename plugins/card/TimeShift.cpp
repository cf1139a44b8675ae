// Time shift: the encoder records into a buffer file (a Tessel ring, or a plain file that
// becomes a recording) while the plug-in's player plays it behind live; and playback of the
// recording in progress.
#include "CardPlugin.h"
#include "DshowHelpers.h"
#include "FileChain.h"
#include "PathText.h"
#include "TesselLibrary.h"
#include "TimeShiftMath.h"
#include <cstdio>
#include <cstring>

#define ENTER() Plugin().Enter()

namespace {

// Emptied first, so a missing string resource leaves empty text instead of stack contents.
void LoadText(UINT id, char *buffer, int size)
{
    buffer[0] = 0;
    LoadStringA(Plugin().module, id, buffer, size);
}

int Ask(UINT id, UINT flags)
{
    char text[512];
    LoadText(id, text, sizeof text);
    return MessageBoxA(GetActiveWindow(), text, nullptr, flags);
}

// Dispatching can run other handlers and exports in the middle of a start or stop; tsStarting is
// what turns StartTimeShift and StopDecode away meanwhile. The cap of 200 messages keeps a steady
// stream of them from holding the caller here.
void LetMessagesThrough()
{
    MSG m;
    for (int i = 0; i < 200 && PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE); ++i) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
}

bool IsFolder(const char *path)
{
    DWORD a = GetFileAttributesA(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// Every missing level of "X:\a\b"; other forms fail.
bool CreateFolderLevels(const char *path)
{
    // The length check also keeps level within its array. For "C:\a\b" the loop tests "C:\a" at i
    // = 4 and "C:\a\b" at i = 6, creating what is absent.
    size_t n = strlen(path);
    if (n < 3 || path[1] != ':' || path[2] != '\\' || n >= MAX_PATH) return false;
    char level[MAX_PATH];
    for (size_t i = 3; i <= n; ++i) {
        if (i < n && path[i] != '\\') continue;
        memcpy(level, path, i);
        level[i] = 0;
        if (!IsFolder(level) && !CreateDirectoryA(level, nullptr)) return false;
    }
    return IsFolder(path);
}

// The buffer-streaming data callback: the encoder's program stream into the ring.
void WINAPI WriteToRing(const void *data, uint32_t bytes, uint32_t user)
{
    CardPlugin &p = Plugin();
    // Held across the whole write, so StopTimeShift can't get past its own lock while a block is
    // still going into the ring.
    std::lock_guard<std::mutex> hold(p.ringLock);
    if (!p.writeEnabled) return;
    DWORD written = 0;
    // StartTimeShift put the ring handle into the 32-bit user value; Windows handles have no more
    // than 32 significant bits.
    HANDLE ring = reinterpret_cast<HANDLE>(uintptr_t(user));
    // A failed call that still wrote every byte is let through. A real failure clears the flag
    // first, so later blocks return early and the error is posted once per start.
    if (!Tessel().write(ring, data, bytes, &written, nullptr) && written < bytes) {
        p.writeEnabled = false;
        p.window.PostStopOnEnd(1);
        PostMessageA(p.window.Handle(), kMsgEncoderError, 37, 0);
    }
}

bool WriterMs(int *ms)
{
    return Plugin().EncoderMs(ms);
}

int RingOldestMs()
{
    return Plugin().OldestMs();
}

}  // namespace

// Whole seconds in milliseconds: 12.9 s gives 12000. On failure *ms is left as it was.
bool CardPlugin::EncoderMs(int *ms) const
{
    double seconds = 0;
    int frames = 0;
    if (!RecordedTime(&seconds, &frames)) return false;
    *ms = int(seconds) * 1000;
    return true;
}

// Zero without a ring, which makes the start of a plain buffer its oldest point. Fractions are
// dropped, so 61.7 s gives 61000.
int CardPlugin::OldestMs() const
{
    if (ringHandle == INVALID_HANDLE_VALUE || !Tessel().Load()) return 0;
    return int(Tessel().oldest(ringHandle)) * 1000;
}

// Calls need not be paired. The input is saved on the first mute alone, since a second one would
// save the muted value 1 over it, and an unmute without a mute changes nothing.
void CardPlugin::MuteEncoderAudio(bool mute)
{
    Audio_Parameter a{};
    if (ENC(session, ENC_Get_Audio_Parameter, &a) != 0) return;
    if (mute) {
        if (!muted) savedMute = a.inputSelect;
        muted = true;
        a.inputSelect = 1;
    } else {
        if (!muted) return;
        muted = false;
        a.inputSelect = savedMute;
    }
    ENC(session, ENC_Set_Audio_Parameter, &a);
}

PlayerLook CardPlugin::Look() const
{
    PlayerLook look;
    look.audioChannelMode = audioChannelMode;
    look.colorsSet = colorFlags != 0;
    look.colors = colors;
    look.overlayFlags = overlayFlags;
    return look;
}

// One player at a time: an existing one makes this fail. The new engine is fully set up before it
// is stored in player, so a failed Create leaves the member null.
bool CardPlugin::CreatePlayer(bool chase, bool ring)
{
    if (player) return false;
    auto *made = new PlayerEngine;
    if (!made->Create(module, hostWindow)) {
        delete made;
        return false;
    }
    made->SetSources(chase, ring);
    GrowingLink link;
    link.videoWindow = window.Handle();
    link.playbackDone = window.playbackDone;
    link.writerMs = WriterMs;
    link.oldestMs = RingOldestMs;
    made->SetGrowingLink(link);
    made->SetLook(Look());
    made->SetClip(window.clip);
    made->SetKeepAwakeWindow(window.Handle());
    made->SetOverlayRequired(true);
    player = made;
    return true;
}

void CardPlugin::DestroyPlayer()
{
    delete player;
    player = nullptr;
}

BOOL CardPlugin::StartTimeShift()
{
    // For failures before any encoder setting is changed; after that point failStarted is needed,
    // because it goes through StopTimeShift to put the settings back.
    auto fail = [this]() {
        SetEvent(entryIdle);
        captureActive = false;
        tsStarting = false;
        return FALSE;
    };
    if (engineState != kEngineEncoder) return FALSE;
    if (captureActive || tsStarting) return FALSE;
    captureActive = true;
    if (recording || player) return fail();
    tsStarting = true;
    HCURSOR cursor = SetCursor(LoadCursor(nullptr, IDC_WAIT));
    // Stays reset for the whole start; success, fail and StopTimeShift each set it again.
    ResetEvent(entryIdle);
    bool ringMode = tsMinutes != 0;

    Video_Encode_Parameter_Ex v{};
    ENC(session, ENC_Get_Video_Encode_Parameter_Ex, &v);
    // StopTimeShift writes these three values back.
    tsSaved.bitrate = v.Bitrate;
    tsSaved.encodeType = v.EncodeType;
    tsSaved.vbrPeak = v.VbrPeak;
    // Done before the size and the wait are worked out, so both follow the reduced rate. Exactly
    // 15000000 is kept, and a plain file keeps its rate whatever it is.
    if (ringMode && v.Bitrate > 15000000) {
        v.Bitrate = 8000000;
        v.EncodeType = 0;
    }
    Audio_Encode_Parameter ae{};
    ENC(session, ENC_Get_Audio_Encode_Parameter, &ae);

    // The buffer folder, made on request.
    if (!IsFolder(tsFolder)) {
        if (Ask(kStrTimeShiftCreateFolder, MB_YESNO | MB_ICONQUESTION) != IDYES) {
            SetCursor(cursor);
            return fail();
        }
        if (!CreateFolderLevels(tsFolder)) {
            Ask(kStrTimeShiftCannotCreate, MB_OK | MB_ICONEXCLAMATION);
            SetCursor(cursor);
            return fail();
        }
    }
    // Starts at zero, so a failed query counts as no free space.
    ULARGE_INTEGER freeBytes{};
    GetDiskFreeSpaceExA(tsFolder, &freeBytes, nullptr, nullptr);
    int64_t size = TimeShiftBufferBytes(tsMinutes, v.Bitrate, ae.AudioBitrate, freeBytes.QuadPart);
    // A negative size stops both modes; the comparison with free space applies to the ring, which
    // has a set size.
    if (size < 0 || (ringMode && freeBytes.QuadPart < uint64_t(size))) {
        Ask(kStrTimeShiftNoSpace, MB_OK | MB_ICONEXCLAMATION);
        SetCursor(cursor);
        return fail();
    }
    int64_t waitMs = TimeShiftStartWaitMs(v.Bitrate, ae.AudioBitrate);
    if (waitMs < 0) {  // no rate to wait by
        SetCursor(cursor);
        return fail();
    }
    if (ringMode && !Tessel().Load()) {
        SetCursor(cursor);
        return fail();
    }

    // The buffer's name from the local time.
    SYSTEMTIME t;
    GetLocalTime(&t);
    if (ringMode) {
        // With a nonzero number GetTempFileName just builds the name and creates no file; it uses
        // the low 16 bits.
        GetTempFileNameA(tsFolder, "cts",
                         TimeShiftUniqueNumber(t.wDayOfWeek, t.wHour, t.wMinute, t.wSecond) &
                             0xFFFF,
                         bufferName);
    } else {
        size_t n = strlen(tsFolder);
        bool slash = n > 0 && tsFolder[n - 1] == '\\';
        // The separator is added when the folder lacks one: "D:\TS" on 5 March at 14:07:09 gives
        // "D:\TS\mpg0305140709.tmp" before Extension runs.
        snprintf(bufferName, sizeof bufferName, slash ? "%smpg%02d%02d%02d%02d%02d.tmp"
                                                       : "%s\\mpg%02d%02d%02d%02d%02d.tmp",
                 tsFolder, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
        // captureType is set to 16, the type this buffer is recorded as below, for the Extension
        // call and then put back.
        int type = captureType;
        captureType = 16;
        Extension(bufferName);
        captureType = type;
    }
    DeleteFileA(bufferName);

    if (ringMode) {
        ringHandle = Tessel().create(bufferName, GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                     CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr,
                                     ULONGLONG(size));
        if (ringHandle == INVALID_HANDLE_VALUE) {
            SetCursor(cursor);
            return fail();
        }
        ENC(session, ENC_Set_Media, 2);
        BSS_Parameter bss{};
        ENC(session, ENC_Get_BSS_Parameter, &bss);
        bss.kind = 1;
        bss.callback = WriteToRing;
        bss.bufferSize = 32768;
        bss.bufferCount = 32;
        bss.user = uint32_t(reinterpret_cast<uintptr_t>(ringHandle));
        ENC(session, ENC_Set_BSS_Parameter, &bss);
        // Set before recording starts, or WriteToRing would drop the first blocks.
        writeEnabled = true;
    } else {
        ENC(session, ENC_Set_Movie_File, 16, static_cast<const char *>(bufferName));
    }

    ENC(session, ENC_Set_Video_Encode_Parameter_Ex, &v);
    ENC(session, ENC_Get_VideoCD_Mode, &tsSaved.videoCd);
    // Video CD mode and the record time setting are switched off for the buffer, after their
    // present values are saved for StopTimeShift.
    ENC(session, ENC_Set_VideoCD_Mode, 0);
    ENC(session, ENC_Get_Record_Time, &tsSaved.recordSeconds, &tsSaved.recordEnabled);
    ENC(session, ENC_Set_Record_Time, tsSaved.recordSeconds, 0);
    char fs[32] = {};
    // A plain buffer on a volume known not to be NTFS is split into numbered files; if the file
    // system can't be read, the split mode is left alone.
    if (!ringMode && VolumeFileSystem(bufferName, fs, sizeof fs) && lstrcmpiA(fs, "NTFS") != 0)
        ENC(session, ENC_Set_Split_Mode, -1, "%s.%03d");

    // Each step runs only if the one before it returned 0.
    bool started = ENC(session, ENC_Can_Record) == 0 && ENC(session, ENC_Init_Movie) == 0 &&
                   ENC(session, ENC_Record_Movie, 16) == 0;
    auto failStarted = [&]() {
        tsStarting = false;
        StopTimeShift();
        SetCursor(cursor);
        return FALSE;
    };
    if (!started) return failStarted();
    engineState = kEngineTimeShift;

    // Buffering: the overlay stands still while about 1 MiB is written.
    char text[256];
    LoadText(kStrBuffering, text, sizeof text);
    window.ShowCaption(text);
    bool overlay = window.GetMode() == CVideoFrameWnd::kOverlay;
    LetMessagesThrough();
    if (overlay) ENC(session, TUNER_SET_Overlay_Pause, 1);
    LetMessagesThrough();
    MuteEncoderAudio(true);
    // The signed difference stays right when the tick count wraps: with until at 100 and the clock
    // at 0xFFFFFF9C, 200 ms remain.
    DWORD until = GetTickCount() + DWORD(waitMs);
    while (int(until - GetTickCount()) > 0) {
        LetMessagesThrough();
        Sleep(20);
    }
    LoadText(kStrStartingUp, text, sizeof text);
    window.ShowCaption(text);
    LetMessagesThrough();

    // Opened after the wait, when the buffer has data to read, and left paused.
    if (!CreatePlayer(true, ringMode) || !player->Open(bufferName) || !player->Pause())
        return failStarted();
    window.HideCaption();
    ResetEvent(window.recordingDone);
    ResetEvent(window.playbackDone);
    window.ArmStopOnEnd(true);
    tsStarting = false;
    SetEvent(entryIdle);
    SetCursor(cursor);
    return TRUE;
}

// Also the way out of a start that failed halfway, so the player may be missing and playback may
// never have run.
void CardPlugin::StopTimeShift()
{
    tsStarting = true;
    ResetEvent(entryIdle);
    // With these cleared, OnTimeShiftSeek ignores requests that arrive while messages are
    // dispatched below.
    window.stopOnEnd = false;
    window.stopOnEndTs = false;
    {
        // After this block no write is under way and later callbacks return at once, which is what
        // allows the ring to be closed further down.
        std::lock_guard<std::mutex> hold(ringLock);
        writeEnabled = false;
    }
    window.HideCaption();
    bool overlay = window.SwitchMode(CVideoFrameWnd::kOverlay);
    if (overlay) ENC(session, TUNER_SET_Overlay_Pause, 0);
    LetMessagesThrough();
    MuteEncoderAudio(false);

    if (recording) ENC(session, ENC_Stop);
    bool ran = false;
    if (player) {
        int status = player->Status();
        // A player already stopped is not waited for below, as that would cost the full 3 seconds
        // if its event never came.
        if (status != kBlfStatusStopped && status != kBlfStatusNone) {
            player->Stop();
            ran = true;
        }
    }
    HCURSOR cursor = SetCursor(LoadCursor(nullptr, IDC_WAIT));
    // Bounded: the encoder's 5321 or 5323 sets it.
    WaitForSingleObject(window.recordingDone, kFinishTimeoutMs);
    WaitForSingleObject(encoderIdle, kStopTimeoutMs);
    if (ran) WaitForSingleObject(window.playbackDone, 3000);

    // Read afresh so that just the three saved fields change and the rest keep their current
    // values.
    Video_Encode_Parameter_Ex v{};
    ENC(session, ENC_Get_Video_Encode_Parameter_Ex, &v);
    v.Bitrate = tsSaved.bitrate;
    v.EncodeType = tsSaved.encodeType;
    v.VbrPeak = tsSaved.vbrPeak;
    ENC(session, ENC_Set_Video_Encode_Parameter_Ex, &v);
    ENC(session, ENC_Set_VideoCD_Mode, tsSaved.videoCd);
    ENC(session, ENC_Set_Media, 0);
    ENC(session, ENC_Set_Record_Time, tsSaved.recordSeconds, tsSaved.recordEnabled);
    ENC(session, ENC_Set_Split_Mode, -1, static_cast<const char *>(nullptr));

    // The player goes before the ring is closed and the buffer deleted or moved, since it has that
    // file open.
    DestroyPlayer();
    engineState = kEngineEncoder;
    // The handle tells which kind of buffer was really opened, so a changed tsMinutes doesn't
    // matter.
    bool ringMode = ringHandle != INVALID_HANDLE_VALUE;
    if (ringMode) {
        Tessel().close(ringHandle);
        ringHandle = INVALID_HANDLE_VALUE;
    }
    captureActive = false;

    if (ringMode) {
        DeleteFileA(bufferName);
    } else if (bufferName[0] && PathExists(bufferName)) {
        // The plain buffer becomes the recording: the media file's name in the buffer's folder,
        // with the buffer's extension.
        char finalName[MAX_PATH];
        FinalNameFor(bufferName, mediaFile, finalName);
        const char *dot = ExtensionDot(bufferName);
        // Swaps the extension: "show.mpg" with a buffer ending in ".vob" would become "show.vob".
        // The strncat limit leaves room for the terminator.
        if (char *finalDot = ExtensionDot(finalName)) *finalDot = 0;
        if (dot) strncat(finalName, dot, MAX_PATH - strlen(finalName) - 1);
        char kept[MAX_PATH];
        if (!MoveChain(bufferName, finalName, kept))
            ReportKeptName(kept);
        else
            CreateDvdVrInfo(finalName);
    }
    // An empty name keeps a later stop from moving this file again.
    bufferName[0] = 0;
    tsStarting = false;
    SetEvent(entryIdle);
    SetCursor(cursor);
}

// 1 goes near the oldest point, 2 near live. Requests are ignored unless playback is running with
// both stop flags set.
void CardPlugin::OnTimeShiftSeek(WPARAM wp)
{
    HWND w = window.Handle();
    if ((engineState == kEngineTimeShift || engineState == kEngineChase) && window.stopOnEnd &&
        window.stopOnEndTs && player && player->Status() == kBlfStatusRunning) {
        bool ok = true;
        if (wp == 1) {
            // Ten seconds inside the buffer, because the ring goes on discarding its oldest part:
            // 60000 becomes 70000.
            ok = player->Seek(OldestMs() + 10000) != FALSE;
        } else if (wp == 2) {
            int target = 0, encoder = 0;
            if (!player->Duration(&target) || target >= 720000000) {
                window.PostStopOnEnd(1);
            } else {
                // Takes the earlier of the duration and ten seconds behind the encoder. With the
                // encoder at 100000, a duration of 95000 gives 90000 and one of 85000 stays.
                // Without an encoder time the duration is used.
                if (EncoderMs(&encoder) && encoder - 10000 < target) target = encoder - 10000;
                ok = player->Seek(target) != FALSE;
            }
        }
        if (!ok) window.PostStopOnEnd(1);
    }
    // Requests queued up during the seek are dropped, so a burst of them causes one seek rather
    // than a long series.
    MSG m;
    while (PeekMessageA(&m, w, kMsgTimeShiftSeek, kMsgTimeShiftSeek, PM_REMOVE))
        ;
}

BOOL CardPlugin::PlayRecordingInProgress()
{
    if (!recording) return FALSE;
    double seconds = 0;
    int frames = 0;
    if (captureType == 16) {
        // Under five seconds of recording this returns quietly, without the message shown for the
        // failures below.
        if (!RecordedTime(&seconds, &frames) || seconds < 5.0) return FALSE;
        char name[MAX_PATH] = {};
        // The steps run in this order, and the first to fail drops to the cleanup at the end.
        if (CreatePlayer(true, false) && ENC(session, ENC_Get_Movie_File, 16, name) == 0 &&
            player->Open(name) && window.SwitchMode(CVideoFrameWnd::kPlayer)) {
            MuteEncoderAudio(true);
            window.stopOnEndTs = true;
            // Set before Play so that, if Play fails, StopDecode takes its player branch and
            // returns the state to the encoder.
            engineState = kEngineChase;
            if (player->Play(window.Handle())) return TRUE;
            StopDecode();
            return FALSE;
        }
    }
    if (player && window.GetMode() == CVideoFrameWnd::kPlayer)
        window.SwitchMode(CVideoFrameWnd::kOverlay);
    DestroyPlayer();
    Ask(kStrNotSupportedFile, MB_OK | MB_ICONEXCLAMATION);
    return FALSE;
}

// TRUE also when there was no player to stop. While a time shift is starting or stopping it
// refuses, which keeps a dispatched message from ending it midway.
BOOL CardPlugin::StopDecode()
{
    // The file player's engine has no live view to return to: its player stays.
    if (engineState == kEngineNone || engineState == kEnginePlayer || tsStarting) return FALSE;
    if (engineState == kEngineTimeShift) {
        // The player is the time shift's: the whole time shift ends.
        StopTimeShift();
        return TRUE;
    }
    if (player) {
        window.stopOnEndTs = false;
        player->Stop();
        // The window leaves player mode before the player behind it is deleted.
        window.SwitchMode(CVideoFrameWnd::kOverlay);
        DestroyPlayer();
        MuteEncoderAudio(false);
        if (engineState == kEngineChase) engineState = kEngineEncoder;
    }
    return TRUE;
}

// ---- Exports -------------------------------------------------------------------------------

BLF_EXPORT BOOL BLF_CALL KOV_Stop_Decode(void)
{
    ENTER();
    return Plugin().StopDecode();
}

// TRUE if at least one time was obtained. Null or unwritable pointers are skipped, so a caller can
// ask for just the times it wants.
BLF_EXPORT BOOL BLF_CALL BLF_GetTsTime(int *encoderMs, int *playMs, int *oldestMs)
{
    ENTER();
    CardPlugin &p = Plugin();
    // Zeroed before the state check, so the outputs are defined even when the result is FALSE.
    for (int *out : {encoderMs, playMs, oldestMs})
        if (out && !IsBadWritePtr(out, sizeof *out)) *out = 0;
    if (p.engineState != kEngineTimeShift && p.engineState != kEngineChase) return FALSE;
    bool any = false;
    if (encoderMs && !IsBadWritePtr(encoderMs, sizeof *encoderMs))
        any |= p.EncoderMs(encoderMs);
    if (playMs && !IsBadWritePtr(playMs, sizeof *playMs) && p.player)
        any |= p.player->Position(playMs);
    // With a plain buffer or a recording in progress there is no ring, and the oldest time stays
    // 0.
    if (oldestMs && !IsBadWritePtr(oldestMs, sizeof *oldestMs) &&
        p.ringHandle != INVALID_HANDLE_VALUE) {
        *oldestMs = p.OldestMs();
        any = true;
    }
    return any;
}
