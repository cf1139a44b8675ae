// Exported records and functions of the recording utility library (C calling convention).
#pragma once
#include <windows.h>
#include <mstask.h>
#include <cstdint>

#pragma pack(push, 4)
// Packed to 4 bytes, this layout is shared between the library and its callers, so fields must not
// be moved or resized. In a 32-bit build the parts add up as 4 + 260 + 48 for size, file name and
// trigger, 8 for the two pointers and 32 for the eight integers, which makes 352.
struct ScheduleItemBlock {  // 352 bytes
    uint32_t size;          // 352
    char paramFile[260];
    TASK_TRIGGER trigger;  // 48 bytes
    char *account;         // in on adding; on BRAKEL_ScheduleItemInfo a 256-byte buffer or null
    // A pointer like account, so the block holds no text of its own for either, and the memory
    // they point to is managed outside it.
    char *password;
    int32_t audio;
    int32_t overlay;
    int32_t mute;
    int32_t target;  // 0..5
    int32_t wake;
    int32_t startMargin;  // seconds
    int32_t endMargin;
    int32_t redirection;  // -1 forbids turning target 0 into 4 on adding
};

// Holds no pointers, so its size is the same in 32-bit and 64-bit builds: 16 bytes up to channel,
// 136 for the two channel texts, 1040 for the four paths and 4 for the last field.
struct ScheduleItemSummary {  // 1196 bytes
    int32_t size;             // 1196
    uint16_t startHour;
    uint16_t startMinute;
    int32_t duration;  // minutes
    int32_t channel;
    char channelName[128];
    char chDisp[8];
    char mpeg[260];
    char video[260];
    char audio[260];
    char album[260];
    int32_t inputSourceType;
};
#pragma pack(pop)
#if !defined(_WIN64)
// Checked in 32-bit builds alone, because the two pointers take 8 more bytes in a 64-bit build and
// the block grows to 360.
static_assert(sizeof(ScheduleItemBlock) == 352, "ScheduleItemBlock is 352 bytes");
#endif
// Needs no platform condition; a changed field or packing stops the build here instead of shifting
// data between caller and library.
static_assert(sizeof(ScheduleItemSummary) == 1196, "ScheduleItemSummary is 1196 bytes");

// The data argument is wide enough for a number or a pointer on either platform, and user has the
// type of the last argument of BRAKEL_CreateRecordingJob.
typedef int (*RecordingJobCallback)(int kind, intptr_t data, int value, void *user);

#ifdef BRAKEL_BUILD
// C linkage keeps the function names free of C++ decoration, so C callers can link to them and
// overloads are not possible.
#define BRAKEL_API extern "C"
#else
#define BRAKEL_API extern "C" __declspec(dllimport)
#endif

BRAKEL_API int BRAKEL_InitValue(DWORD cardFlags, const char *model, int pictureControl);
BRAKEL_API int BRAKEL_CheckTaskItem(const char *applicationPath);
BRAKEL_API int BRAKEL_TimerRecordingDialog(int ignored, HWND parent, int listFlag,
                                           const char *application);
BRAKEL_API int BRAKEL_OpenGuideSite(int ignored, HWND parent, const char *address);
BRAKEL_API int BRAKEL_iEPG_RecordingDialog(int band, HWND parent, const char *iepgFile,
                                           const char *application);
BRAKEL_API int BRAKEL_MultiScreen(int band, int kind, int client, HWND host, HWND overlay,
                                  int columns, int rows, int channel);
BRAKEL_API int BRAKEL_MultiScreenOff(int select);
BRAKEL_API int BRAKEL_TunerSettingDialog(int page, int client, HWND parent);
BRAKEL_API int BRAKEL_GetTunerInfoCount(int band, int kind);
// The record is untyped, so the compiler cannot check that the caller passes a buffer of the right
// layout; the same holds for BRAKEL_GetTunerInfoAt.
BRAKEL_API int BRAKEL_GetTunerInfo(int band, int kind, int step, void *record);
BRAKEL_API int BRAKEL_GetTunerInfoAt(int band, int kind, int position, void *record);
BRAKEL_API int BRAKEL_SerializeTunerInfo(int store, int ignored);
BRAKEL_API int BRAKEL_SetTunerParam(int band, int client);
BRAKEL_API int BRAKEL_GetParamFileName(int id, char *buffer, int size);
BRAKEL_API void *BRAKEL_CreateRecordingJob(int client, int flags, const char *paramFile,
                                           RecordingJobCallback callback, void *user);
BRAKEL_API int BRAKEL_CloseRecordingJob(void *job, char *buffer, int size);
BRAKEL_API int BRAKEL_GetRecordingInfo(void *job, int reserved, ScheduleItemSummary *summary);
BRAKEL_API int BRAKEL_AddRecordingTime(void *job, int minutes);
BRAKEL_API int BRAKEL_ParameterDialog(int client, HWND parent, DWORD flags);
BRAKEL_API int BRAKEL_ScheduleItemAdd(ScheduleItemBlock *block, const char *application,
                                      int runNow);
BRAKEL_API int BRAKEL_ScheduleItemDel(const char *paramFile);
BRAKEL_API int BRAKEL_ScheduleItemNum();
BRAKEL_API int BRAKEL_ScheduleItemGet(int id, ScheduleItemBlock *block);
BRAKEL_API int BRAKEL_ScheduleItemInfo(ScheduleItemBlock *block, int *prepare);
BRAKEL_API int BRAKEL_Schedule_GetVersion(int *version);
BRAKEL_API int BRAKEL_ScheduleItemDialog(HWND parent, int id);
BRAKEL_API int BRAKEL_ScheduleItemChange(int id, ScheduleItemBlock *block, const char *application,
                                         int runNow);
BRAKEL_API int DVDVR_KovCheckModule();
BRAKEL_API int DVDVR_KovCheckParam(unsigned level, unsigned media, unsigned format,
                                   unsigned videoBitrate, unsigned samplingRate,
                                   unsigned audioBitrate);
BRAKEL_API int DVDVR_KovCreateInfo(int client, unsigned media, const char *recordedFile);
BRAKEL_API int DVDVRL_CloseVantrel();
BRAKEL_API int BRAKEL_HALYARD_EnableSchedule();
BRAKEL_API int BRAKEL_HALYARD_UseAsDefault();
BRAKEL_API int BRAKEL_ScheduleItemNum_Grenlo();
BRAKEL_API int BRAKEL_ScheduleItemGet_Grenlo(int id, ScheduleItemBlock *block);
