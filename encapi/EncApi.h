// Records, callbacks and codes of the ENC_ and TUNER_ interface, as callers fill and read them.
// All records are little-endian with 32-bit fields unless a width is given.
#pragma once
#include <windows.h>
#include <cstddef>
#include <cstdint>

// Status callback codes (second argument of the status callback).
enum EncStatusCode : uint32_t {
    // These codes are numbered apart from EncClientState: recording is 4 as a status code but 7 as
    // a slot state, so a value of one set must not be compared with the other.
    kStatusInitialised = 0,
    kStatusTerminated = 1,
    kStatusIdle = 2,
    kStatusReady = 3,
    kStatusRecording = 4,
    kStatusPaused = 5,
    kStatusSvobReady = 6,
    kStatusSvobRecording = 7,
    kStatusSvobWindingDown = 8,
    kStatusCodecEvent9 = 9,
};

// Client states (slot word at 32).
enum EncClientState : uint32_t {
    // The state of a slot without an initialised client. The numbering has gaps at 4, 8 and 9, so
    // the values cannot serve as indexes into a dense table.
    kStateNone = 0,
    kStateTerminating = 1,
    kStateWindingDown = 2,
    kStateIdle = 3,
    kStateReady = 5,
    kStateRecordRequested = 6,
    kStateRecording = 7,
    kStateSvobReady = 10,
    kStateSvobRequested = 11,
    kStateSvobRecording = 12,
};

// Media modes (slot word at 28).
enum EncMediaMode : uint32_t { kMediaFiles = 0, kMediaDvd = 1, kMediaBuffer = 2 };

// Error numbers produced by this library; driver numbers pass through unchanged.
enum EncError : int {
    // Zero has to stay the success value, because Done treats any nonzero number as a failure.
    kErrNone = 0,
    kErrNotPossible = 2,
    kErrNotSupported = 5,
    kErrState = 14,
    kErrNoMemory = 16,
    kErrParam = 18,
    kErrTimeout = 26,
    kErrDiskFull = 37,
    kErrAccess = 43,
    kErrHandOff = 44,
};

// Extended status codes stored beside the error number.
enum EncExtStatus : uint32_t {
    kExtNone = 0,
    // Stored together with kErrState when a call arrives in a client state that does not accept
    // it.
    kExtState = 0x90000003,
    kExtParam = 0x90000005,
    kExtDriver = 0x900000FF,
    kExtNoEngine = 0xA0000001,
    kExtBadPointer = 0xA0000002,
    kExtCreate = 0xA0003002,
    kExtNoEncoder = 0xA0003004,
    kExtInitFailed = 0xA0005003,
    kExtInitialised = 0xA0005006,
    kExtVobKind = 0xA0005009,
    kExtDelivery = 0xA0006001,
};

// The callbacks use WINAPI while the exports are __cdecl. On 32-bit x86 the two differ in who
// removes the arguments, so a callback declared without WINAPI would unbalance the stack.
typedef void(WINAPI *EncStatusCallback)(uint32_t handle, uint32_t code);
typedef void(WINAPI *EncErrorCallback)(uint32_t handle, uint32_t value);
typedef void(WINAPI *EncNotifyCallback)(uint32_t handle, const void *record, uint32_t zero);
typedef int(WINAPI *EncQueryCallback)(uint32_t handle, const void *record);
typedef void(WINAPI *EncSvobNotifyCallback)(uint32_t handle, const void *record);
typedef void(WINAPI *BssDataCallback)(const void *data, uint32_t bytes, uint32_t user);

#pragma pack(push, 4)

struct Video_Param {
    // 0 or 1. ENC_Set_Video_Param takes 1 only together with sizeCode 6, simpleProfile 0 and
    // aspect 0.
    int32_t mpeg1;
    int32_t simpleProfile;
    int32_t standard;  // 1 PAL
    int32_t sizeCode;  // 1..6
    int32_t vbr;
    int32_t aspect;
    int32_t bitRate;
    int32_t maxBitRate;
};
static_assert(sizeof(Video_Param) == 32, "Video_Param");

struct Audio_Param {
    // ENC_Set_Audio_Param refuses a coding outside this range with error 18, but a channels value
    // outside its range with error 5.
    int32_t coding;  // 0..3
    int32_t channels;  // 0 mono, 1 stereo, 2 dual
    int32_t bitRate;
};
static_assert(sizeof(Audio_Param) == 12, "Audio_Param");

const uint32_t kVobBlockBytes = 2003;  // 2000 bytes, a 16-bit word, one byte
const uint32_t kVobTableEntryBytes = 2024;

// The asserted 20 bytes are five 4-byte fields, two of them pointers, so the layout holds only in
// a 32-bit build.
struct VOB_Param {
    int32_t vobWord;
    // The block pointer is read only when this is exactly 1; with another value the stored block
    // is emptied.
    int32_t blockFlag;
    const void *block;
    int32_t tableCount;  // 0..10
    const void *table;   // count x 2024 - 8 bytes
};
static_assert(sizeof(VOB_Param) == 20, "VOB_Param");

struct BSS_Parameter {
    int32_t kind;
    BssDataCallback callback;
    // Rounded down to a multiple of 2048 when stored, with negative sizes becoming 0: 5000 is kept
    // as 4096.
    int32_t bufferSize;
    int32_t bufferCount;
    uint32_t user;
};
static_assert(sizeof(BSS_Parameter) == 20, "BSS_Parameter");

struct Video_Parameter {
    int32_t standard;  // 1 PAL
    int32_t input;     // 0 composite, 1 S-video, 2 tuner
    int32_t brightness, contrast, hue, saturation;
    int32_t extra;
};
static_assert(sizeof(Video_Parameter) == 28, "Video_Parameter");

struct Video_Encode_Parameter_Ex {
    int32_t V_CodingMode;
    int32_t ProfileAndLevel;
    int32_t ConvertType;
    // The 16-bit fields come in pairs, which keeps the following 32-bit fields on 4-byte offsets
    // without padding: these four fill bytes 12 to 19 and Bitrate starts at 20.
    uint16_t ImageLeft, ImageTop;
    uint16_t Width, Height;
    int32_t Bitrate;
    int32_t EncodeType;
    int32_t GopPattern;
    uint16_t PictureInterval, PicturePerGop;
    int32_t VbrPeak;
    int32_t ClosedGop;
    int32_t GopComplete;
    int32_t AspectRatio;
    int32_t LowDelay;
};
static_assert(sizeof(Video_Encode_Parameter_Ex) == 56, "Video_Encode_Parameter_Ex");
static_assert(offsetof(Video_Encode_Parameter_Ex, PictureInterval) == 32, "PictureInterval");
// The short record ends just before PictureInterval, which is why that field's offset is asserted
// to be 32. Moving a field across this border would change what callers of the short form
// exchange.
const uint32_t kVideoEncodeParameterBytes = 32;  // Video_Encode_Parameter: the first 32 bytes

struct Audio_Parameter {
    int32_t SamplingFrequency;
    int32_t second;
    int32_t inputSelect;
    int32_t leftLevel, rightLevel;
    int32_t leftGain, rightGain;
};
static_assert(sizeof(Audio_Parameter) == 28, "Audio_Parameter");

struct Audio_Encode_Parameter {
    int32_t Layer;
    int32_t Protection;
    int32_t AudioBitrate;
    // The mono and stereo numbers are swapped against Audio_Param, where mono is 0 and stereo is
    // 1, so a value cannot be copied from one record to the other.
    int32_t Channel_Num;  // 0 stereo, 1 mono, 2 dual, 3 joint
    int32_t ModeEx;
    int32_t Copyright;
    int32_t Original;
    int32_t Emphasis;
};
static_assert(sizeof(Audio_Encode_Parameter) == 32, "Audio_Encode_Parameter");

struct Overlay_Rect {
    int32_t left, top, right, bottom;
};
static_assert(sizeof(Overlay_Rect) == 16, "Overlay_Rect");

struct Overlay_Parameter {
    int32_t brightness, contrast, saturation;
};
static_assert(sizeof(Overlay_Parameter) == 12, "Overlay_Parameter");

struct Codec_Config {
    int32_t boardCount;
    int32_t board;
    uint32_t flags;
    int32_t useCount;
};
static_assert(sizeof(Codec_Config) == 16, "Codec_Config");

struct Video_Parameter_Range_Ex {
    int32_t supported, minimum, maximum, defaultValue;
};
static_assert(sizeof(Video_Parameter_Range_Ex) == 16, "Video_Parameter_Range_Ex");

struct MN673794_Parameter {
    int32_t a, b;
    uint16_t c, d;
    int32_t e, f;
    uint8_t unused[12];
};
static_assert(sizeof(MN673794_Parameter) == 32, "MN673794_Parameter");

struct Tuner_Channel_Info {
    int32_t channel;
    // Two halves: the low four bits of the caller's flags go into bits 16 to 19, and the low 16
    // bits of the driver's audio status fill the lower half.
    uint32_t band;
    uint32_t words[7];
};
static_assert(sizeof(Tuner_Channel_Info) == 36, "Tuner_Channel_Info");

// The record has no struct here; ENC_Get_Enc_Spec writes its fields by byte offset.
const uint32_t kEncSpecBytes = 56;

#pragma pack(pop)
