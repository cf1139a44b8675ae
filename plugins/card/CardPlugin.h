// The card plug-in's library object: engine state, settings, the encoder session, the recording
// state shared with the encoder's callback threads, and the video window.
#pragma once
#include "BlfPlugin.h"
#include "EncoderSession.h"
#include "PlayerEngine.h"
#include "VideoFrameWnd.h"
#include <windows.h>
#include <atomic>
#include <mutex>

enum EngineState : int {
    kEngineNone = 0,
    kEngineEncoder = 1,
    kEnginePlayer = 2,
    kEngineTimeShift = 3,
    kEngineChase = 4
};

// Bounds of the plug-in's own waits (milliseconds).
const DWORD kCaptureStartTimeoutMs = 15000;  // ENC_Record_Movie accepted until status 4 arrives
const DWORD kFinishTimeoutMs = 30000;        // the finish worker waits for the files to be finished
const DWORD kStopTimeoutMs = 10000;          // ENC_Stop until the encoder reports idle

struct EncoderSnapshot {
    Video_Encode_Parameter_Ex video;
    int videoCd;
    int audioFormat;
    Audio_Parameter audio;
    Audio_Encode_Parameter audioEncode;
};

// The file-system name of the volume holding a path ("NTFS", "FAT32", ...); false when unknown.
// The environment variable USTREL_FILESYSTEM, when set, answers for every volume.
bool VolumeFileSystem(const char *path, char *name, size_t size);

class CardPlugin {
public:
    HMODULE module = nullptr;

    std::atomic<int> engineState{kEngineNone};
    std::atomic<int> engineType{-1};
    HWND hostWindow = nullptr;
    std::atomic<int> captureType{16};
    int dvdVrMode = 0;
    char mediaFile[MAX_PATH] = "capture.mpg";
    char captureFolder[MAX_PATH] = {};
    char ext[6][16] = {".mpg", ".mpv", ".mpa",
                       ".m2p", ".m2v", ".mpa"};  // MPEG1SS VE AE, MPEG2PS VE AE
    int forceOverwrite = 0;

    // Time-shift settings (used at the next engine start) and the channel locks.
    char tsFolder[MAX_PATH] = {};
    int tsMinutes = 5;
    int tsQuality = 1;
    bool tsOverride = false;  // set by KOV_Ts_SetParam: the three above win over the settings
    int disableChannelInRec = 0;
    int disableChannelInTs = 0;
    int lastAudioMode = 1;

    // Player-side picture settings kept for the player.
    BlfColorControl defaultColors{};
    BlfColorControl colors{};
    int colorFlags = 0;
    int overlayFlags = 0;
    int audioChannelMode = 0;

    EncoderSession session;
    int wantedCard = 0;
    EncoderSnapshot snapshot{};

    // Recording state. Flags read by the encoder's threads are atomic; the sample, the recorded
    // name and the event text are guarded by eventLock.
    std::atomic<bool> captureActive{false};
    std::atomic<bool> recording{false};
    std::atomic<bool> tempNamed{false};
    std::atomic<bool> summaryEnabled{true};
    std::atomic<bool> errorReported{false};
    std::atomic<bool> tsStarting{false};
    mutable std::atomic<bool> counterRestarted{true};
    std::atomic<int> countAtStart{0};
    std::mutex eventLock;
    char recordedName[MAX_PATH] = {};
    PluginEventInfo sample{};
    char eventText[512] = {};
    std::atomic<PluginCallback> callback{nullptr};
    std::atomic<PluginFileCallback> fileCallback{nullptr};

    HANDLE encoderStopped = nullptr;  // auto-reset, initially set
    HANDLE entryIdle = nullptr;       // auto-reset, initially set
    HANDLE captureStarted = nullptr;  // auto-reset, initially clear
    HANDLE encoderIdle =
        nullptr;  // manual-reset: set at status 2 (the files are closed), reset at 4

    CVideoFrameWnd window;
    PlayerEngine *player = nullptr;  // engine type 3, time shift, the recording in progress

    // Time shift (TimeShift.cpp). The buffer is a Tessel ring (ringHandle) or, with 0 minutes, a
    // plain file that becomes a recording at the end.
    char bufferName[MAX_PATH] = {};
    HANDLE ringHandle = INVALID_HANDLE_VALUE;
    std::atomic<bool> writeEnabled{false};
    std::mutex ringLock;  // the streaming thread's write against the ring's close
    struct {
        int32_t bitrate, encodeType, vbrPeak;
        int videoCd, recordSeconds, recordEnabled;
    } tsSaved{};
    int savedMute = 0;
    bool muted = false;
    BOOL StartTimeShift();
    void StopTimeShift();
    BOOL PlayRecordingInProgress();
    BOOL StopDecode();
    void OnTimeShiftSeek(WPARAM wp);
    void MuteEncoderAudio(bool mute);
    bool CreatePlayer(bool chase, bool ring);
    // The stored output channel, colour controls and overlay flags for the player's next file.
    PlayerLook Look() const;
    void DestroyPlayer();
    // The writer's time (ENC_Get_Time, whole seconds) and the ring's oldest time, in ms.
    bool EncoderMs(int *ms) const;
    int OldestMs() const;

    void Init(HMODULE m);
    // Per entry: COM for the calling thread and the video window, both made at first use.
    void Enter();
    // At the unload on the thread whose COM the first entry initialised: uninitialised again.
    void EndCom();
    DWORD comThread = 0;
    void ReadCaptureFolder();
    void ReadCommonSettings();
    // The default colour-control record of Pirel's video renderer, from a new instance.
    void ReadDefaultColors();
    void ReadEncoderSettings();
    void ApplyQualityPreset();
    void ApplyDvdVrAdjustment();
    void TakeSnapshot();
    void RestoreSnapshot();

    // Recording (Recording.cpp).
    void Extension(char *name) const;  // gives a name the extension of captureType
    void NameRecordingFiles();
    BOOL StartRecording();
    BOOL StopEncoder();
    void FinishFiles();
    void AudioNameFor(const char *videoName, char *audioName) const;
    void CreateDvdVrInfo(const char *path);
    // The recording stays under `kept`: 5325 and 5323 with that name, then 0x470 after 5321.
    void ReportKeptName(const char *kept);
    void SendEvent(UINT code, int error);
    void TakeSample();
    // The recording's time and frame count. The encoder's frame counter keeps the previous
    // recording's count until its codec starts again, after status 4 has been reported: until the
    // counter moves off the value read at status 4, the recording's time is 0.
    bool RecordedTime(double *seconds, int *frames) const;
    void OnStatus(uint32_t code);
    void OnTick();
    int CodingMode() const;
};

CardPlugin &Plugin();

BLF_ENTRY_LIST(BLF_DECLARE_ENTRY)
BLF_EXTRA_ENTRY_LIST(BLF_DECLARE_ENTRY)

// The encoder's callbacks given to ENC_Set_Callback.
void WINAPI EncoderStatusProc(uint32_t handle, uint32_t code);
void WINAPI EncoderErrorProc(uint32_t handle, uint32_t error);

// String ids of the plug-in's resources.
enum : UINT {
    kStrFinishedCapture = 601,
    kStrCannotOpenFile = 810,
    kStrErrorTextBase = 700,  // + error number 1..52
    kStrTimeShiftNoSpace = 57683,
    kStrTimeShiftCreateFolder = 57684,
    kStrTimeShiftCannotCreate = 57685,
    kStrBuffering = 57689,
    kStrStartingUp = 57690,
    kStrNotSupportedFile = 57691,
    kStrNoCaptureType = 57712,
    kStrKeptUnderTemporaryName = 57713,
};
