// The encoder and tuner API of Yarnel.dll (ENC_ and TUNER_): prototypes, records, callbacks and
// codes, for the library, its callers and their stand-ins. The entry points are cdecl and
// return 0 on success; the callbacks the library calls are WINAPI.
// All records are little-endian with 32-bit fields unless a width is given.
#pragma once
#include <windows.h>
#include <cstddef>
#include <cstdint>

// Status callback codes (second argument of the status callback).
enum EncStatusCode : uint32_t {
    kStatusInitialised = 0,
    kStatusTerminated = 1,
    // These callback codes are numbered apart from the client states: idle is 2 here but
    // kStateIdle, 3, in the slot word. Comparing a callback code with an EncClientState value
    // therefore picks the wrong condition.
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
    kStateNone = 0,
    kStateTerminating = 1,
    kStateWindingDown = 2,
    // CardTest polls ENC_Get_Status for this 3 to learn that a timed recording has ended, so
    // changing the number breaks callers as well as the library. The values 4, 8 and 9 have no
    // name here, so the list is not contiguous.
    kStateIdle = 3,
    kStateReady = 5,
    kStateRecordRequested = 6,
    kStateRecording = 7,
    // The SVOB states repeat ready, requested and recording five higher: 5, 6, 7 become 10, 11,
    // 12. A test for kStateRecording alone does not cover an SVOB recording.
    kStateSvobReady = 10,
    kStateSvobRequested = 11,
    kStateSvobRecording = 12,
};

// Media modes (slot word at 28).
enum EncMediaMode : uint32_t { kMediaFiles = 0, kMediaDvd = 1, kMediaBuffer = 2 };

// Error numbers produced by this library; driver numbers pass through unchanged.
enum EncError : int {
    kErrNone = 0,
    // With no card attached, a client in media mode 0 gets this number from ENC_Get_Last_Error
    // after ENC_Initialize fails, because no board can be chosen for it.
    kErrNotPossible = 2,
    kErrNotSupported = 5,
    // WaitCompletion is documented to give 14 as well after a driver time-out, so the number alone
    // does not prove that a call came in the wrong state.
    kErrState = 14,
    kErrNoMemory = 16,
    kErrParam = 18,
    kErrTimeout = 26,
    kErrDiskFull = 37,
    kErrAccess = 43,
    // Falls inside the range 44 to 52 that CZunSession::SetFileError lets a file error replace, so
    // a disk or access failure can take the place of this number.
    kErrHandOff = 44,
};

// Extended status codes stored beside the error number.
enum EncExtStatus : uint32_t {
    kExtNone = 0,
    kExtState = 0x90000003,
    kExtParam = 0x90000005,
    // CardTest sees this value in media mode 1 when the driver finds no card. The top bit is set,
    // so it comes back from an int function as a negative number; cast it to unsigned before
    // comparing.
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

// WINAPI is __stdcall on 32-bit x86, where the callee removes the arguments. A callback declared
// cdecl, like the entry points, or with another argument count would unbalance the stack.
typedef void(WINAPI *EncStatusCallback)(uint32_t handle, uint32_t code);
typedef void(WINAPI *EncErrorCallback)(uint32_t handle, uint32_t value);
typedef void(WINAPI *EncNotifyCallback)(uint32_t handle, const void *record, uint32_t zero);
typedef int(WINAPI *EncQueryCallback)(uint32_t handle, const void *record);
typedef void(WINAPI *EncSvobNotifyCallback)(uint32_t handle, const void *record);
// Unlike the other callbacks this one gets no client handle, so a receiver serving several clients
// has to tell them apart by the user value.
typedef void(WINAPI *BssDataCallback)(const void *data, uint32_t bytes, uint32_t user);

#pragma pack(push, 4)

struct Video_Param {
    int32_t mpeg1;
    int32_t simpleProfile;
    // The driver's block numbers the standards differently: CZunSession::Pal() tests for 3 there.
    // The value has to be translated on its way in and out, not copied.
    int32_t standard;  // 1 PAL
    int32_t sizeCode;  // 1..6
    int32_t vbr;
    int32_t aspect;
    int32_t bitRate;
    int32_t maxBitRate;
};
static_assert(sizeof(Video_Param) == 32, "Video_Param");

struct Audio_Param {
    int32_t coding;    // 0..3
    // Mono and stereo are the other way round in Audio_Encode_Parameter::Channel_Num, where 0 is
    // stereo and 1 is mono. Only dual, 2, has the same number in both records.
    int32_t channels;  // 0 mono, 1 stereo, 2 dual
    int32_t bitRate;
};
static_assert(sizeof(Audio_Param) == 12, "Audio_Param");

// A byte count, not the sizeof of a struct: a struct with the same members would be padded to 2004
// bytes for its 16-bit word, one more than the block holds.
const uint32_t kVobBlockBytes = 2003;  // 2000 bytes, a 16-bit word, one byte
const uint32_t kVobTableEntryBytes = 2024;

struct VOB_Param {
    int32_t vobWord;
    int32_t blockFlag;
    const void *block;
    int32_t tableCount;  // 0..10
    // One entry takes 2016 bytes and ten take 20232. A count of 0 would give -8, which wraps to a
    // huge size in unsigned arithmetic, so the empty table needs its own case.
    const void *table;   // count x 2024 - 8 bytes
};
// Five fields of 4 bytes make 20 only where pointers are 32 bits wide. With 64-bit pointers the
// size would be 28, so this check restricts the header to 32-bit builds.
static_assert(sizeof(VOB_Param) == 20, "VOB_Param");

struct BSS_Parameter {
    int32_t kind;
    BssDataCallback callback;
    int32_t bufferSize;
    int32_t bufferCount;
    // Handed to the callback as a plain 32-bit value.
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
    // CardTest chooses SIF with 1 and sets the matching geometry itself: Width 352, Height 240 and
    // ImageLeft 4.
    int32_t ConvertType;
    // The 16-bit fields come in pairs, which keeps the next 32-bit field on a 4-byte offset: these
    // four fill bytes 12 to 19 and Bitrate starts at 20. Adding or removing a single one shifts
    // the layout callers rely on.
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
// Pins the point where the short record ends. V_CodingMode to GopPattern fill bytes 0 to 31, so a
// field inserted before this one would change what callers of the short form pass.
static_assert(offsetof(Video_Encode_Parameter_Ex, PictureInterval) == 32, "PictureInterval");
// A caller of the short form owns just these bytes; reading or writing a whole
// Video_Encode_Parameter_Ex through its pointer would run 24 bytes past the end.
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
    int32_t word0;
    int32_t ycMode;         // "fYcNr"
    uint16_t reg3c, reg3d;  // "w0x003c", "w0x003d"
    int32_t word12;
    int32_t ghostReducer;  // "fGR"
    // Fills the record from the 20 bytes of named fields up to the 32 that the size check demands.
    uint8_t unused[12];
};
static_assert(sizeof(MN673794_Parameter) == 32, "MN673794_Parameter");

struct Tuner_Channel_Info {
    int32_t channel;
    uint32_t band;
    // Element 5 holds the carrier in kHz: CardTest reads 91250 for channel 1 and 217250 for
    // channel 12.
    uint32_t words[7];
};
static_assert(sizeof(Tuner_Channel_Info) == 36, "Tuner_Channel_Info");

const uint32_t kEncSpecBytes = 56;

#pragma pack(pop)

// The entry points, exported by name.
extern "C" {
// The handle comes out as an int but goes into the other calls as uint32_t. It exists before any
// driver session does, so media mode and callbacks can be set on it before initialising, and it
// needs ENC_RELEASE_ID even if initialising fails.
int __cdecl ENC_GET_ID(int *handle);
int __cdecl ENC_RELEASE_ID(uint32_t h);
int __cdecl ENC_Set_Codec_Number(uint32_t h, int card);
int __cdecl ENC_Set_Media(uint32_t h, int media);
int __cdecl ENC_Get_Media(uint32_t h, int *out);
int __cdecl ENC_Set_Callback(uint32_t h, EncStatusCallback status, EncErrorCallback error,
                             EncNotifyCallback notify, EncQueryCallback query,
                             EncSvobNotifyCallback svobNotify);
// Follows the rule of 0 for success, so a nonzero answer means no despite the name: without a card
// CardTest gets 1.
int __cdecl ENC_Can_Initialize(uint32_t h);
// Takes the media mode directly, where CardTest calls ENC_Set_Media before the plain
// ENC_Initialize. A null bss is accepted for media mode 0.
int __cdecl ENC_Initialize_Ex(uint32_t h, int media, const BSS_Parameter *bss);
int __cdecl ENC_Initialize(uint32_t h);
int __cdecl ENC_Terminate(uint32_t h);
int __cdecl ENC_Get_Status(uint32_t h, int *out);
int __cdecl ENC_Can_Record(uint32_t h);
// The result is the stored code itself, not a success flag. The media mode decides which one: mode
// 1 reads the extended status, the others the error number.
int __cdecl ENC_Get_Last_Error(uint32_t h);
int __cdecl ENC_Init_Movie(uint32_t h);
int __cdecl ENC_Init_MVOB(uint32_t h);
// CardTest passes 0 for a multiplexed file, 1 for audio alone, 2 for video alone, and 16 for a DVD
// recording without a path. ENC_Init_Movie comes first, and again before each further recording of
// the same client.
int __cdecl ENC_Record_Movie(uint32_t h, int streams);
int __cdecl ENC_Record_MVOB(uint32_t h);
int __cdecl ENC_Pause_MVOB(uint32_t h);
int __cdecl ENC_Init_SVOB(uint32_t h, int streams);
int __cdecl ENC_Record_SVOB(uint32_t h);
int __cdecl ENC_Stop(uint32_t h);
// With the limit enabled the recording ends by itself and the client returns to idle without
// ENC_Stop. For 3 seconds CardTest allows between 2.9 and 8 seconds in all, since starting and
// winding down add to the time.
int __cdecl ENC_Set_Record_Time(uint32_t h, int seconds, int enabled);
int __cdecl ENC_Get_Record_Time(uint32_t h, int *seconds, int *enabled);
// The number matches the stream choice CardTest then records with: 0 multiplexed, 1 audio, 2
// video.
int __cdecl ENC_Set_Movie_File(uint32_t h, int which, const char *path);
int __cdecl ENC_Get_Movie_File(uint32_t h, int which, char *buffer);
int __cdecl ENC_Set_Split_Mode(uint32_t h, int bytes, const char *format);
// Set before ENC_Init_Movie. With 1 the multiplexed file carries MPEG-1 video, with 0 MPEG-2.
int __cdecl ENC_Set_VideoCD_Mode(uint32_t h, int on);
int __cdecl ENC_Get_VideoCD_Mode(uint32_t h, int *out);
int __cdecl ENC_Get_Audio_Format(uint32_t h, int *out);
int __cdecl ENC_Get_Audio_Encode_Volume(uint32_t h, int *out);
int __cdecl ENC_Set_Video_Encode_File(uint32_t h, const char *path);
int __cdecl ENC_Get_Frame_Count(uint32_t h, int *out);
int __cdecl ENC_Get_Time(uint32_t h, double *out);
int __cdecl ENC_Set_VOB_Param(uint32_t h, const VOB_Param *p);
int __cdecl ENC_Get_VOB_Param(uint32_t h, VOB_Param *p);
int __cdecl ENC_Set_BSS_Parameter(uint32_t h, const BSS_Parameter *p);
int __cdecl ENC_Get_BSS_Parameter(uint32_t h, BSS_Parameter *p);
int __cdecl ENC_Set_BSS_Parameter_AV(uint32_t h, const BSS_Parameter *audio,
                                     const BSS_Parameter *video);
int __cdecl ENC_Get_BSS_Parameter_AV(uint32_t h, BSS_Parameter *audio, BSS_Parameter *video);
int __cdecl ENC_Get_Enc_Spec(uint32_t h, void *out);
int __cdecl ENC_Set_Video_Param(uint32_t h, Video_Param *p);
int __cdecl ENC_Get_Video_Param(uint32_t h, Video_Param *p);
int __cdecl ENC_Change_Video_Param(uint32_t h, Video_Param *p);
int __cdecl ENC_Set_Audio_Param(uint32_t h, Audio_Param *p);
int __cdecl ENC_Get_Audio_Param(uint32_t h, Audio_Param *p);
int __cdecl ENC_Change_Audio_Param(uint32_t h, Audio_Param *p);
// Untyped because the caller's record is the 32-byte short form, so the compiler cannot catch a
// wrong record here.
int __cdecl ENC_Set_Video_Encode_Parameter(uint32_t h, const void *p);
int __cdecl ENC_Get_Video_Encode_Parameter(uint32_t h, void *p);
int __cdecl ENC_Set_Video_Encode_Parameter_Ex(uint32_t h, const Video_Encode_Parameter_Ex *p);
int __cdecl ENC_Get_Video_Encode_Parameter_Ex(uint32_t h, Video_Encode_Parameter_Ex *p);
int __cdecl ENC_Set_Audio_Encode_Parameter(uint32_t h, const Audio_Encode_Parameter *p);
int __cdecl ENC_Get_Audio_Encode_Parameter(uint32_t h, Audio_Encode_Parameter *p);
int __cdecl ENC_Set_Audio_Format(uint32_t h, int format);
int __cdecl ENC_Set_Audio_Encode_Volume(uint32_t h, int volume);
// Replaces the whole record. To change the input alone, CardTest first reads the current values,
// alters that field and writes everything back.
int __cdecl ENC_Set_Video_Parameter(uint32_t h, const Video_Parameter *p);
int __cdecl ENC_Get_Video_Parameter(uint32_t h, Video_Parameter *p);
int __cdecl ENC_Get_Video_DefaultParameter(uint32_t h, Video_Parameter *p);
int __cdecl ENC_Set_Video_Parameter_Ex(uint32_t h, int item, int value);
int __cdecl ENC_Get_Video_Parameter_Ex(uint32_t h, int item, int *out);
int __cdecl ENC_Get_Video_Parameter_Range_Ex(uint32_t h, int item, Video_Parameter_Range_Ex *r);
int __cdecl ENC_Set_Audio_Parameter(uint32_t h, const Audio_Parameter *p);
int __cdecl ENC_Get_Audio_Parameter(uint32_t h, Audio_Parameter *p);
int __cdecl ENC_Detect_Video_Input_Source(uint32_t h, int *out);
int __cdecl ENC_Get_Video_Input_Source(uint32_t h, int *out);
int __cdecl ENC_Get_Video_Input_Source_Ex(uint32_t h, int *out, void *buffer, int size);
int __cdecl ENC_Set_MN673794_Parameter(uint32_t h, int v1, int v2, int v3, int v4, int v5, int, int,
                                       int);
int __cdecl ENC_Get_MN673794_Parameter(uint32_t h, MN673794_Parameter *p);
int __cdecl ENC_Get_Codec_Config(uint32_t h, Codec_Config *cfg);
int __cdecl ENC_Start_Monitor(uint32_t h);
int __cdecl ENC_Stop_Monitor(uint32_t h);
int __cdecl ENC_Start_AudioMonitor(uint32_t h);
int __cdecl ENC_Stop_AudioMonitor(uint32_t h);
int __cdecl ENC_Get_Monitor_Status(uint32_t h, int *out);
int __cdecl ENC_Can_Overlay_Window(uint32_t h, int a, int b, int c3);
// A window belongs to the thread that creates it, and the card library's threads send messages to
// this one. That thread must keep answering while it waits, which is what RunAnswering provides
// for.
int __cdecl ENC_Create_Overlay_Window(uint32_t h, HWND parent, HWND *out, int x, int y, int width,
                                      int height);
// Win32 lets only the creating thread destroy a window.
int __cdecl ENC_Destroy_Overlay_Window(uint32_t h);
int __cdecl ENC_Move_Overlay_Window(uint32_t h, int x, int y);
int __cdecl ENC_Resize_Overlay_Window(uint32_t h, int w, int ht);
int __cdecl ENC_Show_Overlay_Window(uint32_t h, int show);
int __cdecl ENC_Get_Overlay_Window(uint32_t h, HWND *out);
int __cdecl ENC_Set_Overlay_Rect(uint32_t h, const Overlay_Rect *r);
int __cdecl ENC_Get_Overlay_Rect(uint32_t h, Overlay_Rect *r);
int __cdecl ENC_Set_Overlay_Parameter(uint32_t h, const Overlay_Parameter *p);
int __cdecl ENC_Get_Overlay_Parameter(uint32_t h, Overlay_Parameter *p);
// Tuning survives a later change of input: CardTest tunes channel 12 first, then selects input 2
// and hears 3000 + 2 x 217.25 = 3434.5 Hz from the simulated card.
int __cdecl TUNER_SELECT_Channel(uint32_t h, int channel, int flags, Tuner_Channel_Info *out,
                                 const char *text);
int __cdecl TUNER_GET_AudioMode(uint32_t h, int *out);
int __cdecl TUNER_SET_ChannelParam(uint32_t h, int band, int channel, int *fine);
int __cdecl TUNER_GET_ChannelCount(uint32_t h, int band, int *out);
int __cdecl TUNER_SET_AudioMode(uint32_t h, int mode);
int __cdecl TUNER_GET_Overlay_Frame(uint32_t h, int a);
int __cdecl TUNER_SET_Overlay_Pause(uint32_t h, int pause);
int __cdecl TUNER_ATTACH_Overlay(uint32_t h, int a, int b);
int __cdecl TUNER_DETACH_Overlay(uint32_t h, int a, int b);
int __cdecl TUNER_SET_OverlayFrameSize(uint32_t h, int size, int *prev);
int __cdecl TUNER_SET_OverlayFrameDisp(uint32_t h, int mode, int *prev);
int __cdecl TUNER_SET_OverlayUpdateTime(uint32_t h, int t, int *prev);
int __cdecl TUNER_SET_VideoConfirmInfo(uint32_t h, int a, int b);
int __cdecl TUNER_ENUM_Country(uint32_t h, int i, char *name, int size);
int __cdecl TUNER_SET_CurrentCountry(uint32_t h, int i);
int __cdecl TUNER_GET_CurrentCountry(uint32_t h, int *out);
// The hook is an untyped pointer, so neither its signature nor its calling convention is checked
// at compile time.
int __cdecl TUNER_SET_AudioHookFunction(uint32_t, void *, uint32_t, int);
int __cdecl TUNER_SET_VideoHookFunction(uint32_t h, void *hook, uint32_t user, int b);
}
