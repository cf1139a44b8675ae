// The binary interface of the card driver library (Zorbin.dll), for the library itself and for
// its callers: ordinals, error numbers, stream numbers, request types and exchange records.
// Blocks the library allocates start with a BlockHeader {kind, version 1, size in bytes}.
// Portable (no Windows headers) so that the multiplexer core builds for the host too; the
// layouts are those of the 32-bit target.
#pragma once
#include <cstddef>
#include <cstdint>

#ifdef _WIN32
#define ZORBIN_STDCALL __stdcall
#else
#define ZORBIN_STDCALL
#endif

namespace zorbin {

// Every export of Zorbin.dll by ordinal (exported without names): the one list of them.
// The build writes the library's module definition file from it.
enum class Ordinal : int {
    DrvProbeOverlay = 1,
    DrvCancelRequest = 2,
    DrvCancelCompletion = 3,
    DrvCancelAll = 4,
    DrvReadRegisters = 5,
    DrvWriteRegister = 6,
    DrvSetCodecBuffer = 7,
    DrvGetCodecBuffer = 8,
    DrvClearStreamEvent = 9,
    DrvSetStreamEvent = 10,
    DrvGetAudioEncodeParams = 11,
    DrvGetAudioSettings = 12,
    DrvGetOverlayWindow = 13,
    DrvGetCounters = 14,
    DrvGetStreamStatus = 15,
    DrvGetVideoEncodeParams = 16,
    DrvGetVideoSettings = 17,
    DrvSetAudioEncodeParams = 18,
    DrvSetAudioSettings = 19,
    DrvSetEncoderRegisters = 20,
    DrvSetOverlayWindow = 21,
    DrvStreamControl = 22,
    DrvSetVideoEncodeParams = 23,
    DrvSetMicrocodeFile = 24,
    DrvSetVideoSettings = 25,
    DrvOpenSession = 26,
    DrvCloseSession = 27,
    DrvSubmitRequest = 28,
    DrvReserved29 = 29,
    DrvCreateCompletion = 39,
    DrvGetData = 40,
    DrvCreateRequest = 41,
    DrvListSessions = 42,
    DrvGetLastRequestSerial = 43,
    DrvReserved44 = 44,
    DrvInitBufferDescriptor = 45,
    DrvParseAudioHeader = 46,
    DrvParseSystemHeader = 47,
    DrvParseVideoHeader = 48,
    DrvStart = 49,
    DrvReleaseData = 50,
    DrvReleaseData51 = 51,
    DrvGetCompletedRequest = 52,
    DrvFreeCompletion = 53,
    DrvDataControl = 54,
    DrvDetachBoard = 55,
    DrvFreeRequest = 56,
    DrvAttachBoard = 57,
    DrvReadStream = 58,
    DrvDataRequest = 59,
    DrvQueueRequest = 60,
    MuxDestroy = 61,
    MuxEndStream = 62,
    MuxCreate = 63,
    MuxWaitRequest = 64,
    MuxWaitRequestEx = 65,
    MuxPutData = 66,
    DrvPostRequest = 67,
    DrvStop = 68,
    DrvGetEncodeFrameParams = 69,
    DrvSetEncodeFrameParams = 70,
    DrvDetectVideoInput = 71,
    ProbeAudioEncodeLoad = 72,
    ProbeMuxLoad = 73,
    DrvReserved74 = 74,
    DrvReserved75 = 75,
    DrvGetEncoderRegisters = 76,
    PseudoCodecCreate = 77,
    PseudoCodecDestroy = 78,
    DrvGetStreamInfo = 79,
    DrvSetStreamFormat = 80,
    DrvGetSessionContext = 82,
    DrvSetSessionContext = 83,
    DrvAttach = 84,
    DrvDetach = 85,
    DrvGetBoardInfo = 86,
    DrvGetBoardCount = 87,
    DrvGetAudioLevels = 88,
    DrvGetOverlaySource = 89,
    DrvSetOverlaySource = 90,
    DrvReserved91 = 91,
    TunerGetChannelCount = 100,
    TunerSelectChannel = 101,
    TunerGetOverlayFrame = 102,
    TunerSetOverlayPause = 103,
    DrvReserved104 = 104,
    TunerEnumCountry = 105,
    TunerSetCurrentCountry = 106,
    TunerGetCurrentCountry = 107,
    TunerSetChannelParam = 108,
    TunerAttachOverlay = 109,
    TunerDetachOverlay = 110,
    TunerSetOverlayFrameSize = 111,
    TunerSetOverlayFrameDisp = 112,
    DrvGetDefaultPictureParams = 113,
    TunerSetAudioMode = 114,
    TunerSetOverlayUpdateTime = 115,
    TunerSetVideoConfirmInfo = 116,
    DrvReserved117 = 117,
    DrvGetEncoderChipParams = 201,
    DrvSetEncoderChipParams = 202,
};

enum Error : int32_t {
    kOk = 0,
    kPending = 1,
    kSystemFailure = 2,
    kNothingToCancel = 3,
    kNotSupported = 5,
    kNoCountry = 6,
    kTooManySessions = 9,  // also: the session already has a board
    kUnknownRequest = 13,
    kCancelled = 14,
    kInvalidArgument = 18,
    kNoAnswer = 19,
    kNoMapping = 20,  // also: chip refused a command, allocation failed
    kBadTransition = 22,
    kSameState = 23,
    kCodecNotStarted = 27,
    kPumpIdle = 30,  // internal end codes of the data pump
    kPumpDone = 31,
    kCannotOpenFile = 33,
    kInvalidHeader = 35,
    kNoSignal = 41,
    kNoCard = 42,
};

// 90 kHz time stamp meaning "none".
const int64_t kNoTimeStamp = 0x7FFFFFFFFFFFFFFFLL;

// Streams of a session: 1 to 4 control, 6/7 video data/control, 8/9 live picture, 12/13 audio
// data/control, 14/15 audio monitor.
enum Stream : uint32_t {
    kStreamVideo = 6,
    kStreamVideoControl = 7,
    kStreamPicture = 8,
    kStreamOverlay = 9,
    kStreamAudio = 12,
    kStreamAudioControl = 13,
    kStreamMonitor = 14,
    kStreamMonitorControl = 15,
};
// State of a data stream (stream status): its last buffer is given, the stream is ending.
const uint32_t kStreamEnding = 3;

// DrvBoardInfo.flags.
enum BoardFlags : uint32_t {
    kBoardEncoder = 0x1,
    kBoardMode2 = 0x2,
    kBoardFallback = 0x4,
    kBoardTunerUnit = 0x1000,
    kBoardReducedPicture = 0x2000,
};

#pragma pack(push, 1)
struct BlockHeader {
    uint8_t kind;
    uint8_t version;
    uint16_t size;
};

enum BlockKind : uint8_t {
    kKindCompletion = 1,
    kKindFrameBuffer = 2,
    kKindBoardInfo = 3,
    kKindRequest = 5,
    kKindCounter = 6,
    kKindBoardCount = 7,
    kKindTunerInfo = 8,
    kKindBufferDescriptor = 129,
};

enum WaitKind : uint32_t {
    kWaitAttach = 0,
    kWaitRequest = 1,
    kWaitEmptyBuffer = 2,
    kWaitFilledBuffer = 3,
};

struct CompletionObject {
    BlockHeader header;  // {1, 1, 32}
    void *event;         // HANDLE
    uint32_t flags;      // low byte: manual reset; second byte: synchronous only
    int32_t result;      // 1 while pending, then the error number; 14 when cancelled
    uint32_t reserved;
    uint32_t waitKind;
    uint32_t serial;  // serial of the awaited request (wait kind 1), else 0
    void *slot;       // kind 0: pending-attach record; else the caller's out slot
};

struct RequestBlock {
    BlockHeader header;  // {5, 1, 564}
    uint32_t stream;
    uint32_t serial;
    uint32_t type;
    uint32_t args[5];
    int32_t result;  // while queued: 0 new, 1 in progress, 3 ready to complete
    uint8_t data[524];
};

struct DrvBoardInfo {
    BlockHeader header;
    uint32_t flags;
    uint32_t board;  // as asked, from 1
    uint32_t one;
    uint32_t useCount;
};

struct DrvCounterRecord {
    BlockHeader header;
    uint32_t selector;  // 1 to 4
    uint32_t status;
    uint32_t value;
};

struct DrvBoardCount {
    BlockHeader header;
    uint32_t count;
};

struct DrvTunerInfo {
    BlockHeader header;
    uint32_t audioStatus;
    uint32_t locked;
    char labels[16];
    uint32_t frequencyKHz;
    int32_t fineTune;
    uint32_t unused;
};

// One buffer of a data stream or of the multiplexer's input.
struct BufferDescriptor {
    BlockHeader header;  // {129, 1, 120}
    uint32_t stream;
    uint8_t *data;
    uint32_t capacity;  // bytes
    uint32_t length;    // valid bytes
    uint32_t flags;     // BufferFlags
    int64_t pts;        // 90 kHz, kNoTimeStamp = none
    int64_t dts;
    uint8_t *savedStart;  // start of the data when `data` was advanced
    uint32_t sizeCount;   // entries of `sizes`
    uint32_t sizes[16];   // bytes of the access units that start in this buffer
    uint32_t serial;      // the multiplexer's pack serial number; zeroed by the data path
    uint32_t unused;
};

enum BufferFlags : uint32_t {
    kBufferEndOfStream = 0x2,
    kBufferLibraryOwned = 0x8,  // buffer and memory belong to the library
    kBufferUnitStart =
        0x100,  // video: a sequence header opens a VOBU; audio: first after a boundary
    kBufferFirstRefEnd = 0x800,  // video: the first reference picture of the VOBU ends here
    kBufferAccessUnit = 0x1000,  // an access unit starts in the packet
};

struct FrameBufferRecord {
    BlockHeader header;
    uint32_t stream;
    uint32_t format;  // 16 raw 4:2:2 frame, 10 16-bit PCM
    uint32_t flags;   // bit 0 last chunk, bit 1 queued to hardware, bit 2 partner stopping
    uint8_t *data;
    uint32_t size;
    uint8_t *active;
    uint32_t secondSize;
    uint32_t pitch;
    uint32_t reserved1;
    double seconds;
    uint8_t reserved2[8];
    uint32_t busAddress;
    uint32_t reserved3;
};

// Set/get video settings (0x11/0x10), input detection, default picture parameters.
// Mask bit k selects the field after the mask numbered k+1.
struct DrvVideoSettings {
    uint32_t mask;
    uint32_t standard;  // 1 NTSC, else PAL
    uint32_t input;     // 5 composite, 6 S-video, 8 tuner
    int32_t brightness, contrast, hue, saturation;
    uint32_t stored28;
    uint32_t overlayBrightness, overlayContrast, overlaySaturation, overlayEnable;
    uint32_t stored48;
    int32_t aperture, step;
};
// Register of the local video decoder.
struct DecoderRegister {
    uint8_t reg;
    uint8_t zero;
    uint16_t value;
};
// Encoder chip parameters (ordinals 201/202): the local video decoder's settings.
struct LocalDecoderSettings {
    uint32_t mask;          // default 0x3F
    uint32_t inUse;         // 1 on boards with flag 0x2000
    uint32_t decoderMode;   // 0, 1 or 2; default 1
    uint16_t reg3C, reg3D;  // defaults 0x6108, 0x09C8
    uint32_t reg16Switch;
    uint32_t tunerUnit;  // default 1
    uint32_t reserved[2];
};
// Set/get audio settings (0x13/0x12).
struct AudioInputSettings {
    uint32_t mask, sampleRate, inputSelect, monitor, leftGain, rightGain;
    int32_t leftFactor, rightFactor;
    uint32_t percentage;
};

// One entry of the encoder command list (set encoder registers, ordinal 20).
struct EncoderCommand {
    uint16_t base;     // used only when reading back
    uint16_t command;  // 0x8000 standard, 0x8002 parameter by index, 0x800A end of a set
    uint16_t index;
    uint16_t value;
    uint16_t value2;
};

// Video encode parameters (ordinals 23/16).
struct VideoEncodeBlock {
    uint32_t mask;           // default 0x1FF7
    uint32_t mpegType;       // 1 MPEG-1, 2 MPEG-2
    uint32_t codingWord;     // profile and level byte, 0x48
    uint32_t pictureSwitch;  // 0 full, 1 SIF, 2 half
    uint16_t hOffset, vOffset;
    uint16_t width, height;
    uint32_t index49;      // closed GOP
    uint32_t bitRate;      // units of 400 bit/s
    uint32_t vbvSize;      // units of 2048 bytes
    uint16_t m, n;         // anchor distance, GOP length
    uint32_t maxBitRate;   // units of 400 bit/s, 0 = constant
    uint32_t index51High;  // 29 under VBR
    uint16_t frameLimit;   // 0 = none
    uint16_t aspect;       // 32 (4:3), 48 (16:9), 512
    uint32_t lowDelay;
};

// Encode frame parameters (ordinals 70/69).
struct FrameParamBlock {
    uint32_t mask;  // default 0x1F
    uint16_t pictureWord1, pictureWord2;
    uint32_t returnedOnly;  // 200
    uint32_t pictureSwitch;
    int32_t driftLimit;  // frames, -1 disables
    uint32_t underflowNotify;
    uint32_t reserved;
};

// Audio encode parameters (ordinals 18/11).
struct AudioEncodeBlock {
    uint32_t mask;  // default 0xFF
    uint32_t layer;
    uint32_t protection;
    uint32_t bitRate;  // bit/s
    uint32_t mode, modeExtension, copyright, original, emphasis;
};

// Stream format (ordinal 80).
struct StreamFormatBlock {
    uint32_t one;
    uint32_t format;  // 9 PCM mono, 10 PCM stereo, 12 MPEG audio
};

// Fine tuning of a channel (ordinal 108).
struct TunerChannelParam {
    uint32_t one;
    int32_t band, channel, fineTune;
};
#pragma pack(pop)

// The multiplexer's records (ordinals 61 to 66). Callbacks are called __stdcall; the user
// words are the caller's, passed back unchanged.
typedef void(ZORBIN_STDCALL *MuxOutputProc)(const void *data, uint32_t bytes, uint32_t user);
typedef void(ZORBIN_STDCALL *MuxDvdStartProc)(uint32_t startTimeLow, uint32_t zero, uint32_t user);
typedef void(ZORBIN_STDCALL *MuxDvdVobuProc)(uint32_t packs, uint32_t firstRefPacks,
                                             uint32_t fields, uint32_t user);

// Output callback.
struct MuxCallbackBlock {
    uint32_t kind;  // must be 1
    MuxOutputProc callback;
    uint32_t unitSize;  // bytes per call, a multiple of the pack size; 0 = 65536
    uint32_t user;
};

// DVD recording form.
struct MuxDvdBlock {
    uint32_t kind;         // 1, 2 or 3
    uint32_t flags;        // bit 0 second audio stream 0xC1 (kind 1); kind 3: 2 video, 4 audio
    uint32_t gopsPerVobu;  // nonzero; 1 for kind 2
    uint32_t copyFlag;     // PES header second byte 0x81 instead of 0x80
    MuxDvdStartProc startCallback;
    uint32_t startUser;
    MuxDvdVobuProc vobuCallback;
    uint32_t vobuUser;
    uint32_t subPicturePacks;    // per VOBU, 0 to 10
    const uint8_t *subPictures;  // subPicturePacks x 2024 - 8 bytes
    const uint8_t *rdiTemplate;  // 2003 bytes of real-time data information, or null
};

// The caller's options, copied at creation.
struct MuxOptions {
    uint32_t system;                   // 1 MPEG-1 system stream, 2 MPEG-2 program stream
    uint32_t fixedRate;                // system header fixed_flag
    uint32_t constrained;              // system header CSPS_flag
    uint32_t audioLock;                // system_audio_lock_flag
    uint32_t videoLock;                // system_video_lock_flag
    uint32_t videoCd;                  // video CD form
    uint32_t audioBufferSize;          // bytes
    uint32_t videoBufferSize;          // bytes
    uint32_t packSize;                 // bytes, 50 to 5120
    uint32_t muxRate;                  // bit/s, a multiple of 400; 0 = computed
    const MuxCallbackBlock *callback;  // or null: write files
    const MuxDvdBlock *dvd;            // or null
    uint32_t splitSize;                // bytes, rounded down to a multiple of 65536; 0 = no split
    const char *nameFormat;  // "%s" (base name) then one integer conversion (counter), or null
};

// Record returned by MuxWaitRequest(Ex).
struct MuxRequest {
    uint32_t streamId;  // 0xE0 video or 0xC0 audio: the stream to read next
};

// Rejected-option bits of MuxCreate.
enum MuxRejectBits : uint32_t {
    MuxRejSystem = 0x1,
    MuxRejLayer = 0x2,
    MuxRejAudioRate = 0x4,
    MuxRejSampleRate = 0x8,
    MuxRejFixed = 0x80,
    MuxRejConstrained = 0x100,
    MuxRejAudioLock = 0x200,
    MuxRejVideoLock = 0x400,
    MuxRejAudioBuffer = 0x1000,
    MuxRejVideoBuffer = 0x2000,
    MuxRejPackSize = 0x4000,
    MuxRejMuxRate = 0x8000,
    MuxRejCallback = 0x10000,
    MuxRejDvd = 0x20000,
};

static_assert(sizeof(BlockHeader) == 4, "BlockHeader");
static_assert(sizeof(void *) != 4 || sizeof(CompletionObject) == 32, "CompletionObject");
static_assert(sizeof(RequestBlock) == 564, "RequestBlock");
static_assert(offsetof(RequestBlock, result) == 36 && offsetof(RequestBlock, data) == 40,
              "RequestBlock");
static_assert(sizeof(DrvBoardInfo) == 20, "DrvBoardInfo");
static_assert(sizeof(DrvCounterRecord) == 16, "DrvCounterRecord");
static_assert(sizeof(DrvBoardCount) == 8, "DrvBoardCount");
static_assert(sizeof(DrvTunerInfo) == 40, "DrvTunerInfo");
static_assert(sizeof(void *) != 4 || sizeof(BufferDescriptor) == 120, "BufferDescriptor");
static_assert(sizeof(void *) != 4 || offsetof(BufferDescriptor, pts) == 24, "BufferDescriptor");
static_assert(sizeof(void *) != 4 || offsetof(BufferDescriptor, sizes) == 48, "BufferDescriptor");
static_assert(sizeof(void *) != 4 || sizeof(FrameBufferRecord) == 64, "FrameBufferRecord");
static_assert(sizeof(void *) != 4 || offsetof(FrameBufferRecord, data) == 16, "FrameBufferRecord");
static_assert(sizeof(void *) != 4 || offsetof(FrameBufferRecord, seconds) == 40,
              "FrameBufferRecord");
static_assert(sizeof(DrvVideoSettings) == 60, "DrvVideoSettings");
static_assert(sizeof(AudioInputSettings) == 36, "AudioInputSettings");
static_assert(sizeof(LocalDecoderSettings) == 32, "LocalDecoderSettings");
static_assert(sizeof(DecoderRegister) == 4, "DecoderRegister");
static_assert(sizeof(EncoderCommand) == 10, "EncoderCommand");
static_assert(sizeof(VideoEncodeBlock) == 56, "VideoEncodeBlock");
static_assert(offsetof(VideoEncodeBlock, frameLimit) == 48, "VideoEncodeBlock");
static_assert(sizeof(FrameParamBlock) == 28, "FrameParamBlock");
static_assert(offsetof(FrameParamBlock, underflowNotify) == 20, "FrameParamBlock");
static_assert(sizeof(AudioEncodeBlock) == 36, "AudioEncodeBlock");
static_assert(sizeof(StreamFormatBlock) == 8, "StreamFormatBlock");
static_assert(sizeof(TunerChannelParam) == 16, "TunerChannelParam");
static_assert(sizeof(void *) != 4 || sizeof(MuxCallbackBlock) == 16, "MuxCallbackBlock");
static_assert(sizeof(void *) != 4 || sizeof(MuxDvdBlock) == 44, "MuxDvdBlock");
static_assert(sizeof(void *) != 4 || sizeof(MuxOptions) == 56, "MuxOptions");

// Request types run by the codec thread's dispatcher.
enum RequestType : uint32_t {
    kReqClearEvent = 2,
    kReqSetEvent = 3,
    kReqEvent = 4,
    kReqSetOption = 5,
    kReqGetContext = 6,
    kReqCounters = 7,
    kReqStreamControl = 8,
    kReqStreamStatus = 9,
    kReqWriteRegisters = 0x0A,
    kReqReadRegisters = 0x0B,
    kReqSerialWrite = 0x0C,
    kReqSerialRead = 0x0D,
    kReqGetOverlayWindow = 0x0E,
    kReqSetOverlayWindow = 0x0F,
    kReqGetVideoSettings = 0x10,
    kReqSetVideoSettings = 0x11,
    kReqGetAudioSettings = 0x12,
    kReqSetAudioSettings = 0x13,
    kReqSetMicrocode = 0x14,
    kReqGetVideoEncode = 0x15,
    kReqSetVideoEncode = 0x16,
    kReqGetFrameParams = 0x17,
    kReqSetFrameParams = 0x18,
    kReqGetAudioEncode = 0x19,
    kReqSetAudioEncode = 0x1A,
    kReqReadEncoderRegisters = 0x1B,
    kReqMergeEncoderCommands = 0x1C,
    kReqDetectInput = 0x1F,
    kReqStreamInfo = 0x20,
    kReqSetStreamFormat = 0x21,
    kReqAudioLevels = 0x22,
    kReqGetOverlaySource = 0x23,
    kReqSetOverlaySource = 0x24,
    kReqReserved25 = 0x25,
    kReqGetLocalDecoder = 0x100,
    kReqSetLocalDecoder = 0x101,
};

// Kernel driver control codes: device type 0x1D, buffered, any access.
constexpr uint32_t ControlCode(uint32_t function)
{
    return 0x1D2004 + 4 * (function - 0x801);
}

}  // namespace zorbin
