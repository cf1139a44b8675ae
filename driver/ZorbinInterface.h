// Exchange blocks and error numbers of the card driver library's ordinal interface.
// Every block starts with a BlockHeader {kind, version 1, size in bytes}.
#pragma once
#include <windows.h>
#include <cstddef>
#include <cstdint>

namespace zorbin {

enum Error : int32_t {
    kOk = 0,
    kPending = 1,
    kSystemFailure = 2,
    kNothingToCancel = 3,
    kNotSupported = 5,
    kNoCountry = 6,
    kTooManySessions = 9,   // also: the session already has a board
    kUnknownRequest = 13,
    kCancelled = 14,
    kInvalidArgument = 18,
    kNoAnswer = 19,
    kNoMapping = 20,        // also: chip refused a command, allocation failed
    kBadTransition = 22,
    kSameState = 23,
    kCodecNotStarted = 27,
    kPumpIdle = 30,         // internal end codes of the data pump
    kPumpDone = 31,
    kCannotOpenFile = 33,
    kInvalidHeader = 35,
    kNoSignal = 41,
    kNoCard = 42,
};

const int64_t kNoTimeStamp = 0x7FFFFFFFFFFFFFFFLL;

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
    BlockHeader header;      // {1, 1, 32}
    HANDLE event;
    uint32_t flags;          // low byte: manual reset; second byte: synchronous only
    int32_t result;          // 1 while pending, then the error number; 14 when cancelled
    uint32_t reserved;
    uint32_t waitKind;
    uint32_t serial;         // serial of the awaited request (wait kind 1), else 0
    void *slot;              // kind 0: pending-attach record; else the caller's out slot
};

struct RequestBlock {
    BlockHeader header;      // {5, 1, 564}
    uint32_t stream;
    uint32_t serial;
    uint32_t type;
    uint32_t args[5];
    int32_t result;          // while queued: 0 new, 1 in progress, 3 ready to complete
    uint8_t data[524];
};

struct DrvBoardInfo {
    BlockHeader header;
    uint32_t flags;
    uint32_t board;          // as asked, from 1
    uint32_t one;
    uint32_t useCount;
};

struct DrvCounterRecord {
    BlockHeader header;
    uint32_t selector;       // 1 to 4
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

struct BufferDescriptor {
    BlockHeader header;      // {129, 1, 120}
    uint32_t stream;
    uint8_t *data;
    uint32_t capacity;
    uint32_t length;
    uint32_t flags;          // bit 1 end of stream; bit 3 owned by the library; 8/9 packetizer marks
    int64_t pts;             // 90 kHz
    int64_t dts;
    uint8_t *savedStart;
    uint32_t sizeCount;
    uint32_t sizes[16];
    uint32_t cleared;
    uint32_t unused;
};

struct FrameBufferRecord {
    BlockHeader header;
    uint32_t stream;
    uint32_t format;         // 16 raw 4:2:2 frame, 10 16-bit PCM
    uint32_t flags;          // bit 0 last chunk, bit 1 queued to hardware, bit 2 partner stopping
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
#pragma pack(pop)

static_assert(sizeof(BlockHeader) == 4, "BlockHeader");
static_assert(sizeof(void *) != 4 || sizeof(CompletionObject) == 32, "CompletionObject");
static_assert(sizeof(RequestBlock) == 564, "RequestBlock");
static_assert(offsetof(RequestBlock, result) == 36 && offsetof(RequestBlock, data) == 40, "RequestBlock");
static_assert(sizeof(DrvBoardInfo) == 20, "DrvBoardInfo");
static_assert(sizeof(DrvCounterRecord) == 16, "DrvCounterRecord");
static_assert(sizeof(DrvBoardCount) == 8, "DrvBoardCount");
static_assert(sizeof(DrvTunerInfo) == 40, "DrvTunerInfo");
static_assert(sizeof(void *) != 4 || sizeof(BufferDescriptor) == 120, "BufferDescriptor");
static_assert(sizeof(void *) != 4 || offsetof(BufferDescriptor, pts) == 24, "BufferDescriptor");
static_assert(sizeof(void *) != 4 || offsetof(BufferDescriptor, sizes) == 48, "BufferDescriptor");
static_assert(sizeof(void *) != 4 || sizeof(FrameBufferRecord) == 64, "FrameBufferRecord");
static_assert(sizeof(void *) != 4 || offsetof(FrameBufferRecord, data) == 16, "FrameBufferRecord");
static_assert(sizeof(void *) != 4 || offsetof(FrameBufferRecord, seconds) == 40, "FrameBufferRecord");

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
constexpr DWORD ControlCode(DWORD function) { return 0x1D2004 + 4 * (function - 0x801); }

} // namespace zorbin
