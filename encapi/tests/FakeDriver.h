// A simulated card behind the driver interface: boards, sessions, completions, codec events,
// data streams paced in real time from elementary-stream bytes, and a small program-stream
// multiplexer that writes 2048-byte packs.
#pragma once
#include "DriverLink.h"
#include <map>
#include <mutex>
#include <string>
#include <vector>

class FakeDriver : public DriverLink {
public:
    FakeDriver();
    ~FakeDriver() override;

    // Test controls.
    int attachResult = 0;
    std::vector<uint32_t> boardFlags{zorbin::kBoardEncoder | zorbin::kBoardTunerUnit};
    // Elementary streams by channel; channel 0 is used before any tuning.
    struct Source {
        std::string video, audio;  // MPEG video and MPEG audio elementary streams
        double videoBytesPerSecond = 0, audioBytesPerSecond = 0;
        double tone = 440;  // Hz of the PCM audio
    };
    std::map<int, Source> sources;
    // Raises a codec event on the first waiting event request; false when none waits.
    bool RaiseCodecEvent(int code);
    int TunedChannel();
    // The next driver call logged under this name throws: std::bad_alloc, or std::runtime_error
    // when throwBadAlloc is false.
    std::string throwIn;
    bool throwBadAlloc = true;
    std::vector<std::string> calls;  // names of the driver calls made, in order
    std::mutex callsLock;            // guards calls
    int CountCalls(const std::string &name);
    DrvVideoSettings lastVideoSettings{};
    VideoEncodeBlock lastVideoEncode{};
    AudioEncodeBlock lastAudioEncode{};
    MuxOptions lastMuxOptions{};
    MuxCallbackBlock lastMuxCallback{};  // copied at MuxCreate (the library's block is gone later)
    std::string lastNameFormat;          // likewise
    // ReadStream calls that have queued a descriptor; at failReadStreamAt (>= 0) the call fails
    // with 22 instead.
    int readStreamCalls = 0, failReadStreamAt = -1;
    // Descriptors queued with this driver whose data memory has been freed (the driver would
    // write into it).
    int QueuedOnFreedMemory();
    int lastRegisterCount = 0;
    std::vector<EncoderCommand> lastRegisters;

    int Attach() override;
    int Detach() override;
    int GetBoardCount(DrvBoardCount *block) override;
    int GetBoardInfo(DrvSession session, int board, DrvBoardInfo *block) override;
    int OpenSession(int mode, int streamMask, DrvSession *out) override;
    int CloseSession(DrvSession s) override;
    int AttachBoard(DrvSession s, int board, int flags, CompletionObject *c) override;
    int DetachBoard(DrvSession s) override;
    int Start(DrvSession s) override;
    int Stop(DrvSession s) override;
    int SetMicrocodeFile(DrvSession s, const char *path) override;
    int GetSessionContext(DrvSession s, int *mode, int *value) override;
    int SetSessionContext(DrvSession s, int mode, int value) override;
    int CreateCompletion(DrvSession s, int flags, CompletionObject **out) override;
    int FreeCompletion(DrvSession s, CompletionObject *c) override;
    int CancelCompletion(DrvSession s, CompletionObject *c) override;
    int CreateRequest(DrvSession s, int stream, RequestBlock **out, CompletionObject *c) override;
    int FreeRequest(DrvSession s, RequestBlock *r) override;
    int GetLastRequestSerial(DrvSession s, uint32_t *serial) override;
    int SubmitRequest(DrvSession s, RequestBlock *r, CompletionObject *c) override;
    int PostRequest(DrvSession s, RequestBlock *r, RequestBlock **link,
                    CompletionObject *c) override;
    int CancelRequest(DrvSession s, int stream, uint32_t serial) override;
    int SetStreamEvent(DrvSession s, int stream, int bit) override;
    int ClearStreamEvent(DrvSession s, int stream, int bit) override;
    int StreamControl(DrvSession s, int stream, int operation, int value) override;
    int InitBufferDescriptor(DrvSession s, int stream, BufferDescriptor *d) override;
    int ReadStream(DrvSession s, int stream, BufferDescriptor *d) override;
    int ReleaseData(DrvSession s, int stream, void **slot, CompletionObject *c) override;
    int DataControl(DrvSession s, void *descriptor) override;
    int GetCounters(DrvSession s, DrvCounterRecord *records, int count) override;
    int SetVideoSettings(DrvSession s, const DrvVideoSettings *b) override;
    int GetDefaultPictureParams(DrvVideoSettings *b) override;
    int SetAudioSettings(DrvSession s, const AudioInputSettings *b) override;
    int SetStreamFormat(DrvSession s, int stream, const StreamFormatBlock *b) override;
    int SetAudioEncodeParams(DrvSession s, const AudioEncodeBlock *b) override;
    int SetVideoEncodeParams(DrvSession s, const VideoEncodeBlock *b) override;
    int GetEncodeFrameParams(DrvSession s, FrameParamBlock *b) override;
    int SetEncodeFrameParams(DrvSession s, const FrameParamBlock *b) override;
    int SetEncoderRegisters(DrvSession s, int count, const EncoderCommand *entries) override;
    int GetEncoderChipParams(DrvSession s, LocalDecoderSettings *b) override;
    int SetEncoderChipParams(DrvSession s, const LocalDecoderSettings *b) override;
    int DetectVideoInput(DrvSession s, DrvVideoSettings *b) override;
    int ProbeOverlay(int a, int b, int c) override;
    int SetOverlayWindow(DrvSession s, const CREATESTRUCTA *cs) override;
    int GetOverlayWindow(DrvSession s, HWND *out) override;
    int GetOverlaySource(DrvSession s, RECT *out) override;
    int SetOverlaySource(DrvSession s, const RECT *r) override;
    int MuxCreate(DrvSession s, const char *path, MuxOptions *o, DrvMux *out,
                  uint32_t *rejected) override;
    int MuxPutData(DrvMux m, BufferDescriptor *d) override;
    int MuxWaitRequestEx(DrvMux m, MuxRequest *req, BufferDescriptor *d, HANDLE stopEvent) override;
    int MuxEndStream(DrvMux m, int streamId) override;
    int MuxDestroy(DrvMux m) override;
    int TunerSelectChannel(DrvSession s, int channel, int code, DrvTunerInfo *info,
                           const char *text) override;
    int TunerGetChannelCount(DrvSession s, int band, int *out) override;
    int TunerSetChannelParam(DrvSession s, const TunerChannelParam *b) override;
    int TunerSetAudioMode(DrvSession s, int modeShifted) override;
    int TunerGetOverlayFrame(DrvSession s, int a) override;
    int TunerSetOverlayPause(DrvSession s, int pause) override;
    int TunerAttachOverlay(DrvSession s, int a, int b) override;
    int TunerDetachOverlay(DrvSession s, int a, int b) override;
    int TunerSetOverlayFrameSize(DrvSession s, int size, int *previous) override;
    int TunerSetOverlayFrameDisp(DrvSession s, int mode, int *previous) override;
    int TunerSetOverlayUpdateTime(DrvSession s, int interval, int *previous) override;
    int TunerSetVideoConfirmInfo(DrvSession s, int a, int b) override;
    int TunerEnumCountry(DrvSession s, int index, char *name, int size) override;
    int TunerSetCurrentCountry(DrvSession s, int index) override;
    int TunerGetCurrentCountry(DrvSession s, int *out) override;

    struct Session;
    struct Stream;
    struct Mux;

private:
    void Log(const char *name);
    void Complete(CompletionObject *c, int result, void *delivered);
    void Pump(Session *s, Stream *st);
    static DWORD WINAPI PumpProc(void *p);

    std::recursive_mutex lock_;  // guards everything below and the sessions' state
    std::vector<uint32_t> useCount_;
    std::vector<Session *> sessions_;
    std::vector<RequestBlock *> eventRequests_;
    std::map<RequestBlock *, CompletionObject *> eventCompletion_;
    int channel_ = 0;
    int country_ = 0;
};
