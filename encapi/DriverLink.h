// The card driver library as this library uses it: the exchange blocks of its ordinal interface
// and one abstract class with exactly the operations called here. ZorbinLink binds Zorbin.dll's
// ordinals at run time; tests install a simulated card through SetDriverLink.
#pragma once
#include <windows.h>
#include <cstdint>

#pragma pack(push, 4)

// Every exchange block starts with {kind, version 1, size of the whole block}.
struct DrvBlockHeader {
    uint8_t kind;
    uint8_t version;
    uint16_t size;
};
static_assert(sizeof(DrvBlockHeader) == 4, "block header");

struct DrvBoardCount {  // kind 7
    DrvBlockHeader header;
    uint32_t count;
};
static_assert(sizeof(DrvBoardCount) == 8, "DrvBoardCount");

enum : uint32_t {
    kBoardEncoder = 0x1,
    kBoardMode2 = 0x2,
    kBoardFallback = 0x4,
    kBoardTunerUnit = 0x1000,
    kBoardReducedPicture = 0x2000,
};

struct DrvBoardInfo {  // kind 3
    DrvBlockHeader header;
    uint32_t flags;
    uint32_t board;
    uint32_t one;
    uint32_t useCount;  // 0 = free
};
static_assert(sizeof(DrvBoardInfo) == 20, "DrvBoardInfo");

struct CompletionObject {  // kind 1
    DrvBlockHeader header;
    HANDLE event;
    uint32_t flags;  // low byte: manual reset
    int32_t result;  // 1 while pending, then the error number; 14 = cancelled
    uint32_t reserved;
    uint32_t waitKind;
    uint32_t serial;
    void *slot;
};
static_assert(sizeof(CompletionObject) == 32, "CompletionObject");

struct RequestBlock {  // kind 5
    DrvBlockHeader header;
    uint32_t stream;
    uint32_t serial;
    uint32_t type;  // 4 wait for a codec event, 8 end a stream
    int32_t args[5];
    int32_t status;  // 14 = cancelled
    uint8_t data[524];  // type 4: event code at data[0..3]
};
static_assert(sizeof(RequestBlock) == 564, "RequestBlock");
static_assert(offsetof(RequestBlock, status) == 36, "RequestBlock status");

enum : uint32_t { kBufferEndOfStream = 0x2, kBufferLibraryOwned = 0x8 };

struct BufferDescriptor {  // kind 129
    DrvBlockHeader header;
    uint32_t stream;
    uint8_t *data;
    uint32_t capacity;
    uint32_t bytes;
    uint32_t flags;
    int64_t pts;  // 90 kHz, 0x7FFFFFFFFFFFFFFF = none
    int64_t dts;
    uint8_t *savedStart;
    uint32_t sizeCount;
    uint32_t sizes[16];
    uint32_t cleared;
    uint32_t spare;
};
static_assert(sizeof(BufferDescriptor) == 120, "BufferDescriptor");

// PCM buffers come as the library's own frame records: data pointer at 24, byte count at 28.
struct DrvPcmRecord {  // kind 2
    DrvBlockHeader header;
    uint32_t stream;
    uint32_t format;
    uint32_t flags;
    uint8_t *buffer;
    uint32_t bufferSize;
    uint8_t *data;
    uint32_t bytes;
    uint8_t rest[32];
};
static_assert(sizeof(DrvPcmRecord) == 64, "DrvPcmRecord");
static_assert(offsetof(DrvPcmRecord, data) == 24 && offsetof(DrvPcmRecord, bytes) == 28, "PCM record");

struct DrvCounterRecord {  // kind 6
    DrvBlockHeader header;
    uint32_t selector;
    uint32_t status;
    uint32_t value;  // frame count
};
static_assert(sizeof(DrvCounterRecord) == 16, "DrvCounterRecord");

struct DrvTunerInfo {  // kind 8
    DrvBlockHeader header;
    uint32_t audioStatus;  // audio mode in bits 6 and 7
    uint32_t words[8];
};
static_assert(sizeof(DrvTunerInfo) == 40, "DrvTunerInfo");

// Mask bit k selects item k+1.
struct DrvVideoSettings {
    uint32_t mask;
    int32_t standard;  // 1 NTSC, 3 PAL
    int32_t input;     // 5 composite, 6 S-video, 8 tuner
    int32_t brightness, contrast, hue, saturation;
    int32_t extra;
    int32_t overlayBrightness, overlayContrast, overlaySaturation;
    int32_t overlayWindow;
    int32_t item11, item12, item13;
};
static_assert(sizeof(DrvVideoSettings) == 60, "DrvVideoSettings");

struct DrvAudioSettings {
    uint32_t mask;
    int32_t samplingFrequency, second, inputSelect, leftLevel, rightLevel, leftGain, rightGain, volume;
};
static_assert(sizeof(DrvAudioSettings) == 36, "DrvAudioSettings");

struct DrvVideoEncodeParams {
    uint32_t mask;
    int32_t mpegKind;  // 1, 2
    int32_t profileLevel;
    int32_t pictureFormat;  // 0 full, 1 SIF, 2 half
    uint16_t left, top;
    uint16_t width, height;
    int32_t closedGop;
    int32_t bitRate;  // units of 400 bit/s
    int32_t vbvSize;
    uint16_t pictureInterval, picturesPerGop;
    int32_t vbrMaximum;  // units of 400 bit/s
    int32_t vbrWord;     // 29 under VBR
    uint16_t one, aspect;  // aspect word 32 (4:3), 48 or 512
    int32_t lowDelay;
};
static_assert(sizeof(DrvVideoEncodeParams) == 56, "DrvVideoEncodeParams");
static_assert(offsetof(DrvVideoEncodeParams, one) == 48, "VBR word at 48");

struct DrvAudioEncodeParams {
    uint32_t mask;
    int32_t layer, protection, bitRate, mode, modeExtension, copyright, original, emphasis;
};
static_assert(sizeof(DrvAudioEncodeParams) == 36, "DrvAudioEncodeParams");

struct DrvStreamFormat {
    uint32_t one;
    uint32_t format;  // 9 PCM mono, 10 PCM stereo, 12 MPEG audio
};
static_assert(sizeof(DrvStreamFormat) == 8, "DrvStreamFormat");

struct DrvFrameParams {
    uint32_t mask;  // 1: items at 4 and 6; 0x10: underflow at 20
    uint16_t offsetA, offsetB;
    uint32_t words[3];
    uint32_t underflow;
    uint32_t spare;
};
static_assert(sizeof(DrvFrameParams) == 28, "DrvFrameParams");
static_assert(offsetof(DrvFrameParams, underflow) == 20, "underflow at 20");

struct DrvChipParams {
    uint32_t mask;
    int32_t a, b;
    uint16_t c, d;
    int32_t e, f;
    uint8_t rest[8];
};
static_assert(sizeof(DrvChipParams) == 32, "DrvChipParams");

#pragma pack(push, 2)
struct DrvEncoderRegister {
    uint16_t zero, kind, reg, a, b;  // kind 0x8002
};
#pragma pack(pop)
static_assert(sizeof(DrvEncoderRegister) == 10, "DrvEncoderRegister");

struct DrvTunerChannelParam {
    uint32_t one;
    int32_t band, channel, fineTune;
};

// The driver ignores the function's result.
typedef int(__stdcall *MuxChunkFunction)(const void *data, uint32_t bytes, void *context);
struct MuxOutputCallback {
    uint32_t one;
    MuxChunkFunction function;
    uint32_t largestChunk;  // bytes per call, a multiple of the pack size
    void *context;
};
static_assert(sizeof(MuxOutputCallback) == 16, "MuxOutputCallback");

typedef int(__stdcall *MuxQueryFunction)(int a, int b, void *context);
typedef int(__stdcall *MuxNotifyFunction)(int a, int b, int c, void *context);
struct MuxDvdBlock {
    uint32_t kind;  // 1 media mode 1, 2 GopComplete, 3 SVOB
    uint32_t dvdMode;
    uint32_t one;
    uint32_t flag;
    MuxQueryFunction query;
    void *queryContext;
    MuxNotifyFunction notify;
    void *notifyContext;
    uint32_t tableCount;
    const void *table;
    const void *block;
};
static_assert(sizeof(MuxDvdBlock) == 44, "MuxDvdBlock");

struct MuxOptions {
    uint32_t mpegSystem;  // 1 MPEG-1, 2 MPEG-2
    uint32_t cbr;
    uint32_t videoCdWord;
    uint32_t one1, one2;
    uint32_t videoCdFlag;
    uint32_t w4096;
    uint32_t bufferWord;
    uint32_t packSize;
    uint32_t muxRate;
    MuxOutputCallback *output;
    MuxDvdBlock *dvd;
    uint32_t splitSize;
    const char *splitFormat;
};
static_assert(sizeof(MuxOptions) == 56, "MuxOptions");

struct MuxRequest {
    uint32_t streamId;  // 0xE0 video, 0xC0 audio
    uint32_t words[3];
};

#pragma pack(pop)

typedef void *DrvSession;
typedef void *DrvMux;

// Driver error numbers this library looks at.
enum : int {
    kDrvOk = 0,
    kDrvPending = 1,
    kDrvFailed = 2,
    kDrvNothingToCancel = 3,
    kDrvCancelled = 14,
};
// Data stream state: its last buffer is given, the stream is ending.
const uint32_t kDrvStreamEnding = 3;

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
    virtual int CreateRequest(DrvSession s, int stream, RequestBlock **out, CompletionObject *c) = 0;
    virtual int FreeRequest(DrvSession s, RequestBlock *r) = 0;
    virtual int GetLastRequestSerial(DrvSession s, uint32_t *serial) = 0;
    // 0 done, 1 pending (the completion is signalled).
    virtual int SubmitRequest(DrvSession s, RequestBlock *r, CompletionObject *c) = 0;
    // 1 when queued.
    virtual int PostRequest(DrvSession s, RequestBlock *r, RequestBlock **link, CompletionObject *c) = 0;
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
    virtual int SetAudioSettings(DrvSession s, const DrvAudioSettings *b) = 0;
    virtual int SetStreamFormat(DrvSession s, int stream, const DrvStreamFormat *b) = 0;
    virtual int SetAudioEncodeParams(DrvSession s, const DrvAudioEncodeParams *b) = 0;
    virtual int SetVideoEncodeParams(DrvSession s, const DrvVideoEncodeParams *b) = 0;
    virtual int GetEncodeFrameParams(DrvSession s, DrvFrameParams *b) = 0;
    virtual int SetEncodeFrameParams(DrvSession s, const DrvFrameParams *b) = 0;
    virtual int SetEncoderRegisters(DrvSession s, int count, const DrvEncoderRegister *entries) = 0;
    virtual int GetEncoderChipParams(DrvSession s, DrvChipParams *b) = 0;
    virtual int SetEncoderChipParams(DrvSession s, const DrvChipParams *b) = 0;
    virtual int DetectVideoInput(DrvSession s, DrvVideoSettings *b) = 0;
    virtual int ProbeOverlay(int a, int b, int c) = 0;
    virtual int SetOverlayWindow(DrvSession s, const CREATESTRUCTA *cs) = 0;
    virtual int GetOverlayWindow(DrvSession s, HWND *out) = 0;
    virtual int GetOverlaySource(DrvSession s, RECT *out) = 0;
    virtual int SetOverlaySource(DrvSession s, const RECT *r) = 0;
    virtual int MuxCreate(DrvSession s, const char *path, MuxOptions *o, DrvMux *out, uint32_t *rejected) = 0;
    virtual int MuxPutData(DrvMux m, BufferDescriptor *d) = 0;
    virtual int MuxWaitRequestEx(DrvMux m, MuxRequest *req, BufferDescriptor *d, HANDLE stopEvent) = 0;
    virtual int MuxEndStream(DrvMux m, int streamId) = 0;
    virtual int MuxDestroy(DrvMux m) = 0;
    // text: the caller's channel label (or any word it passes), handed through unchanged.
    virtual int TunerSelectChannel(DrvSession s, int channel, int code, DrvTunerInfo *info, const char *text) = 0;
    virtual int TunerGetChannelCount(DrvSession s, int band, int *out) = 0;
    virtual int TunerSetChannelParam(DrvSession s, const DrvTunerChannelParam *b) = 0;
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
