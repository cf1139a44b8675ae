// The card driver library as this library uses it: one abstract class with exactly the
// operations called here, in the driver's own interface types. ZorbinLink binds Zorbin.dll's
// ordinals at run time; tests install a simulated card through SetDriverLink.
#pragma once
#include "ZorbinInterface.h"
#include <windows.h>
#include <cstdint>

using zorbin::AudioEncodeBlock;
using zorbin::AudioInputSettings;
using zorbin::BufferDescriptor;
using zorbin::CompletionObject;
using zorbin::DrvBoardCount;
using zorbin::DrvBoardInfo;
using zorbin::DrvCounterRecord;
using zorbin::DrvTunerInfo;
using zorbin::DrvVideoSettings;
using zorbin::EncoderCommand;
using zorbin::FrameBufferRecord;
using zorbin::FrameParamBlock;
using zorbin::LocalDecoderSettings;
using zorbin::MuxCallbackBlock;
using zorbin::MuxDvdBlock;
using zorbin::MuxOptions;
using zorbin::MuxRequest;
using zorbin::RequestBlock;
using zorbin::StreamFormatBlock;
using zorbin::TunerChannelParam;
using zorbin::VideoEncodeBlock;

typedef void *DrvSession;
typedef void *DrvMux;

// Streams: 1..4 control, 6/7 video data/control, 8/9 live picture, 12/13 audio data/control,
// 14/15 audio monitor.
class DriverLink {
public:
    virtual ~DriverLink() = default;
    // 0 when the card driver is available (2 driver not answering, 42 no board).
    virtual int Attach() = 0;
    virtual int Detach() = 0;
    virtual int GetBoardCount(DrvBoardCount *block) = 0;
    virtual int GetBoardInfo(DrvSession session, int board, DrvBoardInfo *block) = 0;
    virtual int OpenSession(int mode, int streamMask, DrvSession *out) = 0;
    virtual int CloseSession(DrvSession s) = 0;
    // 0 attached, 1 pending (the completion is signalled later).
    virtual int AttachBoard(DrvSession s, int board, int flags, CompletionObject *c) = 0;
    virtual int DetachBoard(DrvSession s) = 0;
    virtual int Start(DrvSession s) = 0;
    virtual int Stop(DrvSession s) = 0;
    virtual int SetMicrocodeFile(DrvSession s, const char *path) = 0;
    virtual int GetSessionContext(DrvSession s, int *mode, int *value) = 0;
    virtual int SetSessionContext(DrvSession s, int mode, int value) = 0;
    virtual int CreateCompletion(DrvSession s, int flags, CompletionObject **out) = 0;
    virtual int FreeCompletion(DrvSession s, CompletionObject *c) = 0;
    // 0 when a waiting completion was completed with 14, 3 when nothing waited on it.
    virtual int CancelCompletion(DrvSession s, CompletionObject *c) = 0;
    virtual int CreateRequest(DrvSession s, int stream, RequestBlock **out,
                              CompletionObject *c) = 0;
    virtual int FreeRequest(DrvSession s, RequestBlock *r) = 0;
    virtual int GetLastRequestSerial(DrvSession s, uint32_t *serial) = 0;
    // 0 done, 1 pending (the completion is signalled).
    virtual int SubmitRequest(DrvSession s, RequestBlock *r, CompletionObject *c) = 0;
    // 1 when queued.
    virtual int PostRequest(DrvSession s, RequestBlock *r, RequestBlock **link,
                            CompletionObject *c) = 0;
    // 0 withdrawn, 3 no longer queued.
    virtual int CancelRequest(DrvSession s, int stream, uint32_t serial) = 0;
    virtual int SetStreamEvent(DrvSession s, int stream, int bit) = 0;
    virtual int ClearStreamEvent(DrvSession s, int stream, int bit) = 0;
    // operation 4 prepare, 2 start, 1 stop (value 0 or 128).
    virtual int StreamControl(DrvSession s, int stream, int operation, int value) = 0;
    virtual int InitBufferDescriptor(DrvSession s, int stream, BufferDescriptor *d) = 0;
    virtual int ReadStream(DrvSession s, int stream, BufferDescriptor *d) = 0;
    // 0 or 1 (pending): the completion is signalled in both cases; its result gives the outcome.
    virtual int ReleaseData(DrvSession s, int stream, void **slot, CompletionObject *c) = 0;
    virtual int DataControl(DrvSession s, void *descriptor) = 0;
    // The state of a data stream (3: ending, its last buffer given). Not every driver has it.
    virtual int GetStreamStatus(DrvSession, int, uint32_t *) { return 5; }
    virtual int GetCounters(DrvSession s, DrvCounterRecord *records, int count) = 0;
    virtual int SetVideoSettings(DrvSession s, const DrvVideoSettings *b) = 0;
    virtual int GetDefaultPictureParams(DrvVideoSettings *b) = 0;
    virtual int SetAudioSettings(DrvSession s, const AudioInputSettings *b) = 0;
    virtual int SetStreamFormat(DrvSession s, int stream, const StreamFormatBlock *b) = 0;
    virtual int SetAudioEncodeParams(DrvSession s, const AudioEncodeBlock *b) = 0;
    virtual int SetVideoEncodeParams(DrvSession s, const VideoEncodeBlock *b) = 0;
    virtual int GetEncodeFrameParams(DrvSession s, FrameParamBlock *b) = 0;
    virtual int SetEncodeFrameParams(DrvSession s, const FrameParamBlock *b) = 0;
    virtual int SetEncoderRegisters(DrvSession s, int count, const EncoderCommand *entries) = 0;
    virtual int GetEncoderChipParams(DrvSession s, LocalDecoderSettings *b) = 0;
    virtual int SetEncoderChipParams(DrvSession s, const LocalDecoderSettings *b) = 0;
    virtual int DetectVideoInput(DrvSession s, DrvVideoSettings *b) = 0;
    virtual int ProbeOverlay(int a, int b, int c) = 0;
    virtual int SetOverlayWindow(DrvSession s, const CREATESTRUCTA *cs) = 0;
    virtual int GetOverlayWindow(DrvSession s, HWND *out) = 0;
    virtual int GetOverlaySource(DrvSession s, RECT *out) = 0;
    virtual int SetOverlaySource(DrvSession s, const RECT *r) = 0;
    virtual int MuxCreate(DrvSession s, const char *path, MuxOptions *o, DrvMux *out,
                          uint32_t *rejected) = 0;
    virtual int MuxPutData(DrvMux m, BufferDescriptor *d) = 0;
    virtual int MuxWaitRequestEx(DrvMux m, MuxRequest *req, BufferDescriptor *d,
                                 HANDLE stopEvent) = 0;
    virtual int MuxEndStream(DrvMux m, int streamId) = 0;
    virtual int MuxDestroy(DrvMux m) = 0;
    // text: the caller's channel label (or any word it passes), handed through unchanged.
    virtual int TunerSelectChannel(DrvSession s, int channel, int code, DrvTunerInfo *info,
                                   const char *text) = 0;
    virtual int TunerGetChannelCount(DrvSession s, int band, int *out) = 0;
    virtual int TunerSetChannelParam(DrvSession s, const TunerChannelParam *b) = 0;
    virtual int TunerSetAudioMode(DrvSession s, int modeShifted) = 0;
    virtual int TunerGetOverlayFrame(DrvSession s, int a) = 0;
    virtual int TunerSetOverlayPause(DrvSession s, int pause) = 0;
    virtual int TunerAttachOverlay(DrvSession s, int a, int b) = 0;
    virtual int TunerDetachOverlay(DrvSession s, int a, int b) = 0;
    virtual int TunerSetOverlayFrameSize(DrvSession s, int size, int *previous) = 0;
    virtual int TunerSetOverlayFrameDisp(DrvSession s, int mode, int *previous) = 0;
    virtual int TunerSetOverlayUpdateTime(DrvSession s, int interval, int *previous) = 0;
    virtual int TunerSetVideoConfirmInfo(DrvSession s, int a, int b) = 0;
    virtual int TunerEnumCountry(DrvSession s, int index, char *name, int size) = 0;
    virtual int TunerSetCurrentCountry(DrvSession s, int index) = 0;
    virtual int TunerGetCurrentCountry(DrvSession s, int *out) = 0;
};

// The driver in use: Zorbin.dll bound by ordinal unless a test installed another.
DriverLink &Driver();
// Installs a driver for this process (tests); null goes back to Zorbin.dll.
void SetDriverLink(DriverLink *link);
// Binds Zorbin.dll's ordinals; every call fails with 42 (no card) when it or an ordinal is missing.
DriverLink *CreateZorbinLink();
