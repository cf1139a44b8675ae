// CZunSession: the driver session behind one initialised client. It chooses and attaches the board,
// keeps the client's driver settings blocks, turns the interface records into them, runs the live
// monitor paths, watches the codec's events during a recording and holds the pending error.
#pragma once
#include "DriverLink.h"
#include "EncApi.h"
#include <memory>

#include <functional>

class CZunEncode;
class CZunOverlay;

// Runs work on a thread of its own while the calling thread answers messages sent to its windows.
// The card library's threads send to the overlay window, which belongs to the thread that made it;
// that thread must not wait for them without answering.
void RunAnswering(const std::function<void()> &work);

const int kSessionEncoder = 1;
const int kSessionNoEncoder = 7;
const DWORD kDriverWaitMs = 10000;

class CZunSession {
public:
    explicit CZunSession(uint32_t handle);
    ~CZunSession();

    // Creates the engine and opens the driver session on a board (card 0 = pick one).
    // Returns the error number; *status gets an extended status of its own, or 0.
    int Open(uint32_t media, const BSS_Parameter *bss, uint32_t card, uint32_t *status);
    // Level 0 full close, 1 to 3 the partial closes of a failed opening.
    int Close(int level);
    // The system state the open asked for, given back (on the thread that opened).
    void ReleaseExecutionState();
    // Answers for a board; opens a query session on the driver when this one has none.
    int GetCodecConfig(Codec_Config *cfg);
    int ApplyAll(bool forRecording, int *streams);
    int StartMonitor();
    int StopMonitor();
    int StartAudioMonitor();
    int StopAudioMonitor();
    bool MonitorRunning() const { return monitor_; }
    bool AudioMonitorRunning() const { return audioMonitor_; }
    // Keeps the first error of a recording (0 = from the last codec event); with stop the engine
    // is stopped and its result returned.
    int SetPendingError(int error, bool stop);
    // A file error of the multiplexer (disk full, access denied) in place of the codec event its
    // stop raised (44 to 52), or of none: the recording failed for the file's reason.
    void SetFileError(int error);
    int PendingError() const { return pendingError_; }
    void ClearPendingError();
    int TakePendingError();
    int GetFrameCount(int *out);

    // Codec event watch during a recording (runs on its own thread).
    bool StartEventThread();
    HANDLE EventThread() const { return eventThread_; }
    void StopEventThread();
    void CloseEventThread();

    // Record conversions.
    int SetVideoParameter(const Video_Parameter &p);
    void GetVideoParameter(Video_Parameter *p) const;
    int GetVideoDefaultParameter(Video_Parameter *p);
    int SetVideoItem(int item, int value);
    int GetVideoItem(int item, int *out) const;
    void GetVideoRange(int item, Video_Parameter_Range_Ex *r) const;
    int SetOverlayParameter(const Overlay_Parameter &p);
    void GetOverlayParameter(Overlay_Parameter *p) const;
    int SetAudioParameter(const Audio_Parameter &p);
    void GetAudioParameter(Audio_Parameter *p) const;
    int SetAudioEncodeParameter(const Audio_Encode_Parameter &p);
    void GetAudioEncodeParameter(Audio_Encode_Parameter *p) const;
    int SetVideoEncodeParameterEx(const Video_Encode_Parameter_Ex &p);
    int SetVideoEncodeParameter(const Video_Encode_Parameter_Ex &first32);
    void GetVideoEncodeParameterEx(Video_Encode_Parameter_Ex *p) const;
    int SetVideoParam(const Video_Param &p);
    void GetVideoParam(Video_Param *p) const;
    int ChangeVideoParam(Video_Param p);
    int SetAudioParam(const Audio_Param &p);
    void GetAudioParam(Audio_Param *p) const;
    int ChangeAudioParam(const Audio_Param &p);
    int SetAudioFormat(int format);
    int AudioFormat() const;
    int SetVolume(int volume);
    int Volume() const { return audio_.percentage; }
    int WriteVideoEncode(const VideoEncodeBlock &b);
    int WriteAudioSettings(uint32_t mask);

    uint32_t Handle() const { return handle_; }
    DrvSession Drv() const { return drv_; }
    int Mode() const { return mode_; }
    bool IsEncoder() const { return mode_ == kSessionEncoder; }
    int Board() const { return board_; }
    uint32_t BoardFlags() const { return boardFlags_; }
    bool Reduced() const { return (boardFlags_ & zorbin::kBoardReducedPicture) != 0; }
    bool Pal() const { return video_.standard == 3; }
    uint32_t Media() const { return media_; }
    CZunEncode *Engine() const { return engine_.get(); }
    CZunOverlay *Overlay() const { return overlay_.get(); }
    void SetOverlay(std::unique_ptr<CZunOverlay> o);
    DrvVideoSettings &Video() { return video_; }
    AudioInputSettings &Audio() { return audio_; }
    VideoEncodeBlock &VideoEncode() { return videoEncode_; }
    AudioEncodeBlock &AudioEncode() { return audioEncode_; }
    StreamFormatBlock &StreamFormat() { return streamFormat_; }
    int Vbv() const { return videoEncode_.vbvSize; }

    // Remembered by TUNER_SELECT_Channel.
    int tunerChannel = 0;
    int tunerBands = 0;

    HANDLE writersStop;  // manual reset, shared by the writers and feeders of one recording
    HANDLE eventStop;
    HANDLE muxStop;
    HANDLE eventReady;
    CRITICAL_SECTION freeListLock;  // guards the engine's free-descriptor list (Video CD)

private:
    int ChooseBoard(uint32_t card);
    int AttachBoard();
    int LoadMicrocode();
    void SetDefaults();
    int BitRateLimitUnits() const;
    static DWORD WINAPI EventThreadProc(void *self);
    void EventLoop();

    uint32_t handle_;
    uint32_t media_ = 0;
    DrvSession drv_ = nullptr;
    int mode_ = kSessionEncoder;
    bool encoderPresent_ = true;
    int board_ = 0;
    uint32_t boardFlags_ = 0;
    bool monitor_ = false;
    bool audioMonitor_ = false;
    bool pictureLimit_ = false;  // the driver holds an SVOB picture limit
    volatile LONG pendingError_ = 0;
    volatile LONG lastEvent_ = 0;
    EXECUTION_STATE savedExecState_ = 0;
    bool execSaved_ = false;
    std::unique_ptr<CZunEncode> engine_;
    std::unique_ptr<CZunOverlay> overlay_;
    HANDLE eventThread_ = nullptr;

    DrvVideoSettings video_{};
    AudioInputSettings audio_{};
    VideoEncodeBlock videoEncode_{};
    AudioEncodeBlock audioEncode_{};
    StreamFormatBlock streamFormat_{};
};

// Bit rate in bit/s to the driver's units of 400 bit/s, rounded up.
inline int RateToUnits(int bitsPerSecond)
{
    return static_cast<int>((static_cast<int64_t>(bitsPerSecond) + 399) / 400);
}
// Waits for a completion with the driver time-out; cancels on time-out (then 14).
int WaitCompletion(DrvSession s, CompletionObject *c);
