// CZunEncode: the recording engine of one client. It keeps the settings of the next recording,
// prepares the codec, builds the multiplexer options, runs the recording thread and the threads
// that move data from the codec to the outputs, and drives the client state until the end.
#pragma once
#include "DriverLink.h"
#include "EncApi.h"
#include <string>
#include <vector>

class CZunSession;
struct VobWriterBinding;
class CBssBufferQueue;

class CZunEncode {
public:
    CZunEncode(CZunSession &session, uint32_t media, const BSS_Parameter *bss);
    ~CZunEncode();

    // Prepares and starts a recording; streams bit 0 audio elementary stream, bit 1 video
    // elementary stream, neither (or 16) multiplexed. Returns the error number.
    int Start(int streams);
    // Orderly stop; returns before the recording thread has finished.
    int Stop();
    // Waits for the recording thread of the current recording to end.
    void WaitFinished();
    bool Running() const;
    void SetState(uint32_t state, uint32_t code, bool reportError, bool reportStatus);

    // Settings of the next recording.
    std::string psPath, videoPath, audioPath, scriptPath;
    uint32_t timeLimitSeconds = 180;
    bool timeLimitEnabled = true;
    uint32_t splitSize = 0;  // bytes, multiple of 65536; 0 = no split
    std::string splitFormat;
    bool hasSplitFormat = false;
    int videoCd = 0;
    bool svob = false;
    int svobStreams = 0;  // 1 video, 2 audio, 3 both
    VOB_Param vob{};
    std::vector<uint8_t> vobBlock, vobTable;
    BSS_Parameter bssMux{}, bssAudio{}, bssVideo{};
    bool dvdStructured = false;  // GopComplete
    bool vbr = false;
    int audioCoding = 2;

    uint32_t Media() const { return media_; }
    // Files and buffer streaming are chosen per recording: the client's media mode, set while idle,
    // applies from the next start. A DVD engine stays one.
    void ChooseMedia(uint32_t media)
    {
        if (media_ != kMediaDvd && media != kMediaDvd) media_ = media;
    }
    CZunSession &Session() { return session_; }
    // The wait of the recording thread on the event thread, in ms (INFINITE without a limit).
    DWORD TimeLimitMs() const;
    // Nonzero: the name format is one the multiplexer can use with (path, counter).
    static bool ValidSplitFormat(const char *format);

    // DVD navigation relay, called by the multiplexer.
    // DVD-form callbacks of the multiplexer; `user` is this object.
    static void __stdcall RelayMuxQuery(uint32_t a, uint32_t b, uint32_t user);
    static void __stdcall RelayMuxNotify(uint32_t a, uint32_t b, uint32_t c, uint32_t user);

private:
    struct Worker;
    static DWORD WINAPI RecordThreadProc(void *self);
    void RecordThread();
    void ProgramStreamThread(bool dvd);
    void ElementaryThread();
    void RunScript();
    int TestCreate(const std::string &path);
    HANDLE StartWorker(Worker *w);
    void WaitWorker(HANDLE &thread);
    void EndStreamsInOrder();
    // The driver's error when the encoder could not be started (a control stream's start).
    int StartDataStreams(bool video, bool audio);
    void AbortStreams(bool video, bool audio);
    int BuildMuxOptions(MuxOptions *o);
    bool VideoRecorded() const;
    bool AudioRecorded() const;

    CZunSession &session_;
    uint32_t media_;
    int streams_ = 0;      // as given to Start
    int prepStreams_ = 0;  // after the Video CD rewrite
    bool mpegAudio_ = true;
    uint32_t videoBufferSize_ = 65536, audioBufferSize_ = 4096;
    HANDLE recordThread_ = nullptr;
    volatile LONG stopFlag_ = 0;
    DWORD startTick_ = 0;
    // Taken from the slot at recording start.
    uint32_t notifyCb_ = 0, queryCb_ = 0, svobNotifyCb_ = 0;
    MuxCallbackBlock muxOutput_{};
    MuxDvdBlock muxDvd_{};
    VobWriterBinding *vobWriter_ = nullptr;
    CBssBufferQueue *queueMux_ = nullptr;
};
