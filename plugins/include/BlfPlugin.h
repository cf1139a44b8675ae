// The viewer plug-in interface (BLF_, KOV_, DS_, DVD_, IV_ entry points): engine types, status and
// event codes, the records passed across it, the host's callbacks, and one function-pointer type per
// exported name. Every entry point is a plain cdecl function exported under its bare name; the
// caller removes the arguments. Results are BOOL (1 done, 0 refused or failed) unless noted.
// A host binds a library by LoadLibrary and resolves each name with GetProcAddress; a name the
// library lacks stays NULL and is not called.
#pragma once
#include <windows.h>
#include <cstddef>
#include <cstdint>

// Both the declarations a plug-in compiles and the pointer types a host calls through take their
// convention from this one macro, so the two sides cannot drift apart. In a 32-bit build the
// caller cleans the stack after each call. If one side used stdcall instead, the stack pointer
// would be off by the size of the arguments on return; BLF_CreateOverlayWindow, for example, has
// 20 bytes of them.
#define BLF_CALL __cdecl
#ifdef BLF_PLUGIN_BUILD
// C linkage keeps the parameter types out of the exported symbol. GetProcAddress compares plain
// strings, so a C++-mangled export would not be found under a name such as "BLF_Play".
// BLF_PLUGIN_BUILD must be defined before this header is first included, since the choice is made
// here once per translation unit.
#define BLF_EXPORT extern "C" __declspec(dllexport)
#else
// Outside a plug-in build the macro gives C linkage only, with no dllimport. A host that works
// through the pointer types needs no import library and can therefore start when a plug-in is not
// there.
#define BLF_EXPORT extern "C"
#endif

// Engine types given to BLF_CanInitialize and BLF_Initialize.
enum BlfEngineType : int {
    // The engine type crosses the interface as a plain int, so the values are written out and must
    // stay fixed: a host and a library built at different times have to agree on them. The DVD
    // engine is 0, which means that a zeroed or unset type variable asks for DVD playback and not
    // for "no engine".
    kBlfEngineDvd = 0,          // DVD-Video playback
    kBlfEnginePlayer = 3,       // playback of a media file
    kBlfEngineLive = 4,         // live view and recording, reduced command set
    kBlfEngineAudioPlayer = 5,  // audio-only playback
    // This choice also decides which procedure type goes to BLF_SetCallbackProc. That entry takes
    // a void pointer, so the compiler cannot notice when a PluginCallback is registered where a
    // PluginFileCallback is expected.
    kBlfEngineAudioRecord = 6,  // audio-only recording, events through PluginFileCallback
    kBlfEngineFull = 7,         // live view, recording and time shift
};

// BLF_GetStatus results; the players also post each change to the host window as a message whose
// number is the code itself (wParam 0, lParam 0).
enum BlfStatus : int {
    // Zero is a status here and not the FALSE of the BOOL entry points. The other codes are all
    // nonzero, stopped (5223) and paused (5222) included, so a caller has to compare with a
    // particular code; a bare truth test would take a stopped player for a running one.
    kBlfStatusNone = 0,
    // As these codes double as window message numbers, they have to stay inside the range Windows
    // leaves to applications (from WM_USER, 1024, up to 0x7FFF) and clear of the other messages
    // the host window handles. wParam and lParam are 0, so the receiver learns the new state from
    // the message number alone.
    kBlfStatusRunning = 5221,
    kBlfStatusPaused = 5222,
    kBlfStatusStopped = 5223,
    kBlfStatusScanning = 5224,
};

// Messages.
const UINT kBlfGraphEventMessage = 5220;  // a player's own hidden window: graph event pending
// 0x470 is WM_USER + 112, a private message number. A host window that uses WM_USER offsets for
// its own purposes must leave this one free, or it will take its own message for a recording
// error.
const UINT kBlfEncodeErrorNotice =
    0x470;  // card plug-in to host, wParam 1: a recording reported an error

// Event codes of PluginCallback / PluginFileCallback.
enum BlfEvent : UINT {
    // The event codes start at 5320, apart from the status messages at 5221 to 5224. They arrive
    // as the first argument of the callback and not as window messages, so a handler needs its own
    // switch for them.
    kBlfEventStarted = 5320,      // text NULL
    // The text may be NULL, here and with the error event, so a handler has to test the pointer
    // before it copies or prints the string.
    kBlfEventFinished = 5321,     // summary text or NULL
    kBlfEventProgress = 5322,     // tick while capturing (about every 200 ms), text NULL
    kBlfEventError = 5323,        // formatted encode-error text or NULL
    kBlfEventReserved = 5324,     // defined, never sent
    // The numeric order is not the order of arrival: one failure gives 5325 first and 5323 after
    // it. A handler that reports both codes shows the same error twice; one that wants the bare
    // text has to take it at 5325, before the formatted one comes.
    kBlfEventErrorText = 5325,    // the bare error text, sent just before its 5323
    kBlfEventRemoveMedia = 5326,  // remove the recording from the media library
};

// BLF_StartCapture modes.
enum BlfCaptureMode : int { kBlfCaptureRecord = 0, kBlfCaptureTimeShift = 2 };

// Overlay parameter types (single bits).
enum BlfOverlayParam : int {
    // These bits are not the flag bits of BlfColorControl, although the two sets look alike. The
    // value 2 is hue here but contrast there, 4 is contrast here but hue there, and gamma is 64
    // here against 0x20 there. Only brightness, saturation and sharpness agree, so a type must be
    // translated and not passed straight through as a colour-control flag.
    kBlfParamBrightness = 1,
    kBlfParamHue = 2,
    kBlfParamContrast = 4,
    kBlfParamSaturation = 8,
    kBlfParamSharpness = 16,
    // The sequence of bits goes from 16 to 64, so a loop that shifts a bit from 1 up to 64 also
    // meets 32, for which this list has no parameter.
    kBlfParamGamma = 64,
};

// BLF_Can_Command commands the viewer asks.
enum BlfCommand : int {
    // The small commands are plain ordinals, not bits. kBlfCmdPlayRecording is 3, which is also 1
    // | 2, so combining two still commands would ask about playing a recording instead. Ask for
    // one command per call.
    kBlfCmdStillPlayback = 1,
    kBlfCmdStillLive = 2,
    kBlfCmdPlayRecording = 3,
    kBlfCmdTunerButtons = 4,
    kBlfCmdStillDvd = 0x10000000,
};

#pragma pack(push, 4)

// The record travels by value through a stdcall callback. In a 32-bit build the callee removes 4
// bytes of code, these 12 and a 4-byte text pointer, 20 in all. A field added on one side only
// would make the callee remove a different amount than the caller pushed and spoil the caller's
// stack, which is why the size is asserted below.
struct PluginEventInfo {
    // Signed 32-bit milliseconds: one minute is 60000, and the range ends after 2147483647 ms, a
    // little under 25 days.
    int32_t elapsedMs;      // since the capture started
    int32_t droppedFrames;  // the card plug-in always sends 0
    int32_t capturedFrames;
};
static_assert(sizeof(PluginEventInfo) == 12, "PluginEventInfo");

// Also passed by value, name included, so the handler gets its own copy of the characters and no
// pointer into the plug-in. In a 32-bit build the callee of PluginFileCallback removes 4 + 264 =
// 268 bytes.
struct PluginFileEventInfo {
    int32_t elapsedMs;
    // 260 is the Windows MAX_PATH, which counts the terminating zero, so the longest name that
    // fits has 259 characters. The array is part of the record's fixed size; changing its length
    // changes the calling contract of the callback.
    char fileName[260];  // the file being recorded
};
static_assert(sizeof(PluginFileEventInfo) == 264, "PluginFileEventInfo");

// Filled by BLF_GetOverlayParamRange through a pointer. Look at valid before using the limits: in
// a record that is all 0, min and max are equal, and scaling a slider by max - min would divide by
// zero.
struct OverlayParamRange {
    int32_t valid;  // 0: the parameter does not exist and the whole record is 0
    int32_t min;
    int32_t max;
    int32_t def;
};
static_assert(sizeof(OverlayParamRange) == 16, "OverlayParamRange");

// BLF_GetCaptureParam of the card plug-in.
struct BlfCaptureParam {
    // The double comes first and the packing is 4, so the fields lie at offsets 0, 8, 12 and 16.
    // Under packing 4 the record may start at an address that is a multiple of 4 but not of 8.
    double frameRate;      // 29.97 (standard 0) or 23.98 (standard 1)
    int32_t limitEnabled;  // recording time limit on
    // Counted in seconds, while the elapsed times in the event records are milliseconds: a limit
    // of 90 corresponds to an elapsedMs of 90000. The value has a meaning only while limitEnabled
    // is nonzero.
    int32_t limitSeconds;
    int32_t hasAudio;
};
// This assert depends on the pack(push, 4) above. The fields take 8 + 3 * 4 = 20 bytes; with the
// usual 8-byte alignment of a double the compiler would pad the record to 24. BLF_GetCaptureParam
// takes a void pointer, so no type check would reveal that the two sides use different layouts.
static_assert(sizeof(BlfCaptureParam) == 20, "BlfCaptureParam");

// The seven still-capture values of DS_SetConfig_IvSCap, passed by value.
struct StillCaptureConfig {
    // All seven values go in one call, so a caller that wants to change one has to supply the
    // other six as well. In a 32-bit build they lie on the stack in this order, and swapping two
    // fields would swap their meaning without any compiler message, since the types are the same
    // and the size stays 28.
    int32_t deinterlace;
    int32_t noiseReduction;
    int32_t blanking;
    int32_t transform;
    int32_t inplace;
    int32_t tempRef;
    int32_t scaling;
};
static_assert(sizeof(StillCaptureConfig) == 28, "StillCaptureConfig");

// A display colour-control record (layout of DirectDraw's DDCOLORCONTROL).
struct BlfColorControl {
    // The record carries its own length in the DirectDraw manner: set it to
    // sizeof(BlfColorControl) before handing the record over.
    uint32_t size;   // 40
    // The flags tell which of the value fields count, so several can be set together: 0x21 stands
    // for brightness and gamma, and the other values are then not meant to be read. The field
    // order below is not the bit order, as saturation (8) follows hue (4) but contrast (2) stands
    // before both.
    uint32_t flags;  // 1 brightness, 2 contrast, 4 hue, 8 saturation, 0x10 sharpness, 0x20 gamma
    int32_t brightness;
    int32_t contrast;
    int32_t hue;
    int32_t saturation;
    int32_t sharpness;
    int32_t gamma;
    int32_t colorEnable;
    uint32_t reserved;
};
// Ten fields of 4 bytes make the 40 that the size field has to hold; a field added here would make
// both the number and the DirectDraw layout wrong.
static_assert(sizeof(BlfColorControl) == 40, "BlfColorControl");

// Blocks passed by value whose layout the viewer owns; across this interface they are bytes.
struct BlfVideoSettingBlock {
    // The length is the whole contract for such a block. It is passed by value, so the caller
    // copies all 1904 bytes into the argument area on each DS_SetVideoSetting call, and the
    // library finds them there only if both sides agree on the number. Byte arrays have no padding
    // and an alignment of 1, so the viewer's own structure should be copied in with memcpy and not
    // reached by a pointer cast.
    uint8_t bytes[1904];
};
struct BlfAudioSettingBlock {
    // If the viewer's structure changes size, this number has to change with it, and host and
    // plug-ins have to be rebuilt together. DS_GetAudioSetting takes a pointer to the same block,
    // so the caller must provide the full 1400 bytes for it.
    uint8_t bytes[1400];
};
struct BlfEncoderConfigBlock {
    // The same block serves IV_SetConfig by value and IV_GetConfig by pointer, which lets a host
    // read the configuration, alter some bytes and hand the whole back.
    uint8_t bytes[116];
};

#pragma pack(pop)

// The host's event procedures: stdcall (the callee removes the arguments, the records by value
// among them); the plug-ins do not use the result.
typedef LRESULT(WINAPI *PluginCallback)(UINT code, PluginEventInfo info, const char *text);
// There is no text argument as in PluginCallback, so events of this kind carry the file name and
// no message. The two types must not be cast into each other: in a 32-bit build one callee removes
// 20 bytes and the other 268, and the wrong one leaves the caller with a broken stack.
typedef LRESULT(WINAPI *PluginFileCallback)(UINT code, PluginFileEventInfo info);

// Every name of the host's entry table, in the table's member order, with its function type:
// X(name, return type, parameter list).
#define BLF_ENTRY_LIST(X)                                                                          \
    X(BLF_CanInitialize, BOOL, (int type))                                                         \
    X(BLF_Initialize, BOOL, (HWND host, int type))                                                 \
    X(BLF_Terminate, BOOL, (void))                                                                 \
    X(BLF_SetMediaFile, BOOL, (const char *path))                                                  \
    X(BLF_GetModuleName, BOOL, (char *buffer))                                                     \
    X(BLF_SetupDialog, BOOL, (HWND parent))                                                        \
    X(BLF_Can_Command, BOOL, (int command))                                                        \
    X(BLF_SaveStillImage, BOOL, (const char *path))                                                \
    X(BLF_GetImage, BOOL, (void **dib))                                                            \
    X(BLF_DeleteImage, BOOL, (void))                                                               \
    X(BLF_GetStatus, int, (void))                                                                  \
    X(BLF_Get_Video_Size, BOOL, (int *width, int *height))                                         \
    X(BLF_GetFileTime, BOOL, (const char *path, int *ms))                                          \
    X(BLF_Get_Media_Frame, BOOL, (int *frames))                                                    \
    X(BLF_Get_Media_Time, BOOL, (int *ms))                                                         \
    X(BLF_CreateOverlayWindow, BOOL, (HWND parent, int left, int top, int right, int bottom))      \
    X(BLF_DestroyOverlayWindow, BOOL, (void))                                                      \
    X(BLF_MoveOverlayWindow, BOOL, (int left, int top, int right, int bottom))                     \
    X(BLF_GetOverlayWindow, BOOL, (HWND * window))                                                 \
    X(BLF_GetOverlayParam, BOOL, (int type, int *value))                                           \
    X(BLF_SetOverlayParam, BOOL, (int type, int value))                                            \
    X(BLF_GetOverlayParamRange, BOOL, (int type, OverlayParamRange *range))                        \
    X(BLF_SetMediaFileDialog, BOOL, (char *buffer, int *chosen))                                   \
    X(BLF_GetMediaFile, BOOL, (char *buffer))                                                      \
    X(BLF_SetAudioFormat, BOOL, (int rate, int bitsAndChannels, int bytesPerSecond))               \
    X(BLF_GetAudioFormat, BOOL, (void *record))                                                    \
    X(BLF_SetCaptureParam, BOOL, (const void *record))                                             \
    X(BLF_GetCaptureParam, BOOL, (void *record))                                                   \
    X(BLF_GetCaptureMode, BOOL, (int *mode))                                                       \
    X(BLF_SetCaptureMode, BOOL, (int mode))                                                        \
    X(BLF_GetCaptureDrvInfo, BOOL, (char *name, char *second))                                     \
    X(BLF_GetCaptureInfo, BOOL, (int *info))                                                       \
    X(BLF_SetCallbackProc, BOOL, (void *callback))                                                 \
    X(BLF_StartCapture, BOOL, (int mode))                                                          \
    X(BLF_GetTsTime, BOOL, (int *recordedMs, int *playMs, int *oldestMs))                          \
    X(BLF_GetTunerInfo, BOOL, (int catv, int which, void *record))                                 \
    X(BLF_SetTunerChannel, BOOL, (int catv, int list, int number))                                 \
    X(BLF_SetMultiScreen, BOOL, (void))                                                            \
    X(BLF_Get_Audio_Output_Mode, BOOL, (int *mode))                                                \
    X(BLF_Set_Audio_Output_Mode, BOOL, (int mode))                                                 \
    X(BLF_GetVideoInputSource, BOOL, (int *input))                                                 \
    X(BLF_SetVideoInputSource, BOOL, (int input))                                                  \
    X(BLF_GetVideoStandard, BOOL, (int *standard))                                                 \
    X(BLF_Get_Play_Position, BOOL, (int *ms))                                                      \
    X(BLF_Set_Play_Position, BOOL, (int ms))                                                       \
    X(BLF_Play, BOOL, (void))                                                                      \
    X(BLF_Stop, BOOL, (void))                                                                      \
    X(BLF_Pause, BOOL, (void))                                                                     \
    X(BLF_Ff, BOOL, (int amount))                                                                  \
    X(BLF_Rew, BOOL, (int amount))                                                                 \
    X(BLF_Step, BOOL, (void))                                                                      \
    X(BLF_Back, BOOL, (void))                                                                      \
    X(BLF_Next, BOOL, (void))                                                                      \
    X(BLF_Prev, BOOL, (void))                                                                      \
    X(BLF_Set_Rate, BOOL, (double rate))                                                           \
    X(BLF_Eject, BOOL, (int driveLetter, int open))                                                \
    X(KOV_GetEncID, BOOL, (int *id))                                                               \
    X(KOV_GetCardNumberInfo, BOOL, (int *count, int *card))                                        \
    X(KOV_SD_SetAudioChannelMixMode, BOOL, (int mode))                                             \
    X(KOV_SD_SetOverlayControl, BOOL, (int flags))                                                 \
    X(KOV_SD_GetDeafultColorControls, BOOL, (BlfColorControl * out))                               \
    X(KOV_SD_SetColorControls, BOOL, (int flags, const BlfColorControl *record))                   \
    X(KOV_SD_SetOverlayClip, BOOL, (const RECT *clip))                                             \
    X(KOV_Ts_SetParam, BOOL, (const char *folder, int minutes, int quality))                       \
    X(KOV_Ts_SetDisableChannel, BOOL, (int inRecording, int inTimeShift))                          \
    X(KOV_SetCaptureParam, BOOL, (int type, int dvdVr))                                            \
    X(KOV_SetMpegExt, BOOL,                                                                        \
      (const char *ss1, const char *ve1, const char *ae1, const char *ps2, const char *ve2,        \
       const char *ae2))                                                                           \
    X(KOV_SetTunerChannel, BOOL, (int catv, const int *channel, const char *name))                 \
    X(KOV_Stop_Decode, BOOL, (void))                                                               \
    X(DVD_ShowRootMenu, BOOL, (void))                                                              \
    X(DVD_ShowTitleMenu, BOOL, (void))                                                             \
    X(DVD_SetAngle, BOOL, (int angle))                                                             \
    X(DVD_GetAngle, BOOL, (int *angle))                                                            \
    X(DVD_GetAngleMinMax, BOOL, (int *min, int *max))                                              \
    X(DVD_SetChapter, BOOL, (int chapter))                                                         \
    X(DVD_GetChapter, BOOL, (int *chapter))                                                        \
    X(DVD_GetChapterMinMax, BOOL, (int *min, int *max))                                            \
    X(DVD_SetChapterInTitle, BOOL, (int title, int chapter))                                       \
    X(DVD_GetChapterMinMaxInTitle, BOOL, (int title, int *min, int *max))                          \
    X(DVD_SaveBookmark, BOOL, (void))                                                              \
    X(DVD_RestoreBookmark, BOOL, (void))                                                           \
    X(DVD_ShowAngleMenu, BOOL, (void))                                                             \
    X(DVD_ShowAudioMenu, BOOL, (void))                                                             \
    X(DVD_ShowChapterMenu, BOOL, (void))                                                           \
    X(DVD_ShowSubpictureMenu, BOOL, (void))                                                        \
    X(DVD_SetTitle, BOOL, (int title))                                                             \
    X(DVD_GetTitle, BOOL, (int *title))                                                            \
    X(DVD_GetTitleMinMax, BOOL, (int *min, int *max))                                              \
    X(DVD_SetAudioStream, BOOL, (int stream))                                                      \
    X(DVD_GetAudioStream, BOOL, (int *stream))                                                     \
    X(DVD_GetAudioStreamMinMax, BOOL, (int *min, int *max))                                        \
    X(DVD_GetAudioLanguage, BOOL, (int stream, char *buffer, int size))                            \
    X(DVD_SetSubpictureStream, BOOL, (int stream))                                                 \
    X(DVD_GetSubpictureStream, BOOL, (int *stream))                                                \
    X(DVD_GetSubpictureStreamMinMax, BOOL, (int *min, int *max))                                   \
    X(DVD_GetSubpictureLanguage, BOOL, (int stream, char *buffer, int size))                       \
    X(DVD_ResumeFromMenu, BOOL, (void))                                                            \
    X(DVD_ReturnFromSubmenu, BOOL, (void))                                                         \
    X(DVD_GetMenuId, BOOL, (int *id))                                                              \
    X(DVD_GetDomain, BOOL, (int *domain))                                                          \
    X(DVD_SetDisplayMode, BOOL, (int mode))                                                        \
    X(DVD_GetCurrentUOPS, BOOL, (int *uops))                                                       \
    X(DVD_SetFlag_UseIvNav, BOOL, (int flag))                                                      \
    X(DVD_SetFlag_MsNavOnly, BOOL, (int flag))                                                     \
    X(BLF_GetTunerChannelMinMax, BOOL, (int catv, int *min, int *max))                             \
    X(BLF_EnumVideoCompressFilters, BOOL, (void **list, int *count))                               \
    X(BLF_EnumAudioCompressFilters, BOOL, (void **list, int *count))                               \
    X(BLF_EnumFilters, BOOL, (GUID category, void **list, int *count))                             \
    X(BLF_ReleaseFilters, BOOL, (void **list, int *count))                                         \
    X(BLF_IsExistProperty, BOOL, (void *filter))                                                   \
    X(BLF_ShowPropertyDialog, BOOL, (HWND parent, void *filter))                                   \
    X(BLF_SetVideoCompressFilter, BOOL, (void *filter))                                            \
    X(BLF_SetAudioCompressFilter, BOOL, (void *filter))                                            \
    X(BLF_GetPtr_IAMTVTuner, void *, (void))                                                       \
    X(BLF_GetPtr_IAMTVAudio, void *, (void))                                                       \
    X(BLF_GetPtr_VideoCaptureFilter, void *, (void))                                               \
    X(BLF_GetPtr_AudioCaptureFilter, void *, (void))                                               \
    X(DS_GetPtr_IKsPropertySet, void *, (void))                                                    \
    X(BLF_StartPreview, BOOL, (void))                                                              \
    X(BLF_StopPreview, BOOL, (void))                                                               \
    X(BLF_InitCapFilters, BOOL, (void))                                                            \
    X(BLF_BuildPreviewGraph, BOOL, (void))                                                         \
    X(BLF_RebuildGraph, BOOL, (void))                                                              \
    X(BLF_BreakGraph, BOOL, (void))                                                                \
    X(BLF_BuildGraph, BOOL, (void))                                                                \
    X(BLF_GetVideoParameter, BOOL, (int index, int *value))                                        \
    X(BLF_SetVideoParameter, BOOL, (int index, int value))                                         \
    X(BLF_GetVideoParameterRange, BOOL,                                                            \
      (int index, int *min, int *max, int *step, int *def, int *flags))                            \
    X(BLF_SetVideoCaptureSource, BOOL, (int index, const char *name))                              \
    X(BLF_SetAudioCaptureSource, BOOL, (int index, const char *name))                              \
    X(BLF_GetVideoCaptureSource, BOOL, (int *index, char *name))                                   \
    X(BLF_GetAudioCaptureSource, BOOL, (int *index, char *name))                                   \
    X(BLF_GetSelectedDeviceFriendlyName, BOOL, (int kind, char *name))                             \
    X(BLF_ShowSelectedFilterPropertyDialog, BOOL, (HWND parent, int kind))                         \
    X(DS_SetVideoSetting, BOOL, (BlfVideoSettingBlock settings))                                   \
    X(DS_SetAudioSetting, BOOL, (BlfAudioSettingBlock settings))                                   \
    X(DS_GetVideoSetting, BOOL, (BlfVideoSettingBlock * settings))                                 \
    X(DS_GetAudioSetting, BOOL, (BlfAudioSettingBlock * settings))                                 \
    X(DS_IsQuorvexProducts, BOOL, (void))                                                          \
    X(DS_GetVideoInputCap, BOOL, (int *caps))                                                      \
    X(DS_SetShowVideoWindowFlag, BOOL, (int inMonitor, int inRecording, int inTimeShift))          \
    X(DS_SetUseLumioFlag, BOOL, (int flags))                                                       \
    X(DS_SetUseIvSCapFlag, BOOL, (int flags))                                                      \
    X(DS_SetConfig_IvSCap, BOOL, (StillCaptureConfig config))                                      \
    X(IV_SetConfig, BOOL, (BlfEncoderConfigBlock config))                                          \
    X(IV_GetConfig, BOOL, (BlfEncoderConfigBlock * config))

// Exported names outside the host's table (the hosts never resolve them).
#define BLF_EXTRA_ENTRY_LIST(X)                                                                    \
    X(BLF_StartRecord, BOOL, (void))                                                               \
    X(BLF_StopRecord, BOOL, (void))                                                                \
    X(BLF_GetRecordFormat, BOOL, (void))                                                           \
    X(BLF_Get_Play_Frame, BOOL, (int *frame))                                                      \
    X(BLF_Get_Module_Info, BOOL, (int *caps))                                                      \
    X(BLF_GetVolume, BOOL, (int *volume))                                                          \
    X(BLF_SetVolume, BOOL, (int volume))

// One pointer type per name: BLF_Play_fn, KOV_GetEncID_fn, ...
#define BLF_DECLARE_FN_TYPE(name, ret, params) typedef ret(BLF_CALL *name##_fn) params;
// Each row becomes one typedef: the BLF_Play row turns into typedef BOOL(__cdecl
// *BLF_Play_fn)(void). The parameter list keeps its own parentheses in the row, so its commas do
// not split the macro's arguments. The records named in the rows have to be declared above this
// point, and a name that stands in both lists with different signatures stops the compilation
// here.
BLF_ENTRY_LIST(BLF_DECLARE_FN_TYPE)
BLF_EXTRA_ENTRY_LIST(BLF_DECLARE_FN_TYPE)
#undef BLF_DECLARE_FN_TYPE

// A plug-in declares its entry points from the lists, so that each definition must match:
// BLF_ENTRY_LIST(BLF_DECLARE_ENTRY) BLF_EXTRA_ENTRY_LIST(BLF_DECLARE_ENTRY)
#define BLF_DECLARE_ENTRY(name, ret, params) BLF_EXPORT ret BLF_CALL name params;

// Number of names in BLF_ENTRY_LIST, and of its first part that every plug-in is asked for
// (BLF_CanInitialize to KOV_Stop_Decode).
const int kBlfEntryCount = 146;
// KOV_Stop_Decode is the 69th row, index 68 in a table counted from 0, and DVD_ShowRootMenu is the
// first one past the core part. A row inserted before that border raises this number and
// kBlfEntryCount by one, a row after it only kBlfEntryCount. The assert below compares the total
// alone, so this border is kept by hand.
const int kBlfCoreEntryCount = 69;
// The macro ignores the name and the types and leaves just "+1" for a row.
#define BLF_COUNT_ONE(name, ret, params) +1
// The leading 0 gives the chain a first operand, so the list expands to 0 +1 +1 and so on, a
// constant the compiler can compare with 146. Adding or removing a row without changing the count
// stops the build. Reordering rows does not, although the order matters to the host's table. The
// names in BLF_EXTRA_ENTRY_LIST are not counted.
static_assert(0 BLF_ENTRY_LIST(BLF_COUNT_ONE) == kBlfEntryCount, "entry table size");
#undef BLF_COUNT_ONE
