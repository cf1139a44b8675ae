// The program-guide agent interface of Zelmot.dll: the record that crosses to the agent, the
// result codes and the fifteen stdcall exports (by name and ordinal, see zelmot.def).
#pragma once
#include <windows.h>
#include <cstddef>
#include <cstdint>

#pragma pack(push, 4)
struct AgentProgram {     // 1324 bytes, little-endian
    int32_t quality;      // slot: 0 high, 1 standard, 2 low
    int32_t start;        // seconds since 1970-01-01 00:00 UTC
    int32_t end;
    char title[520];      // NUL-terminated, at most 259 characters filled
    char station[788];    // NUL-terminated, at most 259 characters filled
    int32_t bitrate;      // video + audio bits per second when the MPEG lies on the recording drive
};
#pragma pack(pop)
static_assert(sizeof(AgentProgram) == 1324, "AgentProgram is 1324 bytes");
static_assert(offsetof(AgentProgram, start) == 4 && offsetof(AgentProgram, end) == 8, "times");
static_assert(offsetof(AgentProgram, title) == 12, "title at 12");
static_assert(offsetof(AgentProgram, station) == 532, "station at 532");
static_assert(offsetof(AgentProgram, bitrate) == 1320, "bit rate at 1320");

namespace zelmot {
constexpr int kMaxNameChars = 259;  // longest station, title or area text the module hands out
// The buffers of GetChannelName and GetPrefArea must hold this many bytes.
constexpr int kNameBufferBytes = kMaxNameChars + 1;

enum Result : int {
    kInserted = 1004,
    kDeleted = 1005,  // deleted, or not present
    kInsertFailed = 1006,
    kDeleteRefused = 1007,
    kParamFileFailed = 2000,
    kAccountRefused = 2001,
    kResultPending = 308153,   // under way, or still in the program list
    kResultRecorded = 308154,  // the result file reports success
    kResultFailed = 308155,    // failed, or no result to be had
    kDeviceIdle = 308200,
    kDeviceManagerRecords = 308201,
    kDeviceHeld = 308202,
};
}  // namespace zelmot

#ifdef ZELMOT_BUILD
#define ZELMOT_API extern "C"
#else
#define ZELMOT_API extern "C" __declspec(dllimport)
#endif

ZELMOT_API int __stdcall ClearModuleData();
ZELMOT_API int __stdcall DeleteTvProgram(int ignored, const AgentProgram *program);
ZELMOT_API int __stdcall GetChannelCount();
ZELMOT_API int __stdcall GetChannelName(int index, char *buffer);
ZELMOT_API int __stdcall GetDeviceStatus();
ZELMOT_API int __stdcall GetPrefArea(char *prefecture, char *area);
ZELMOT_API int __stdcall GetRecordableLength(int slot);
ZELMOT_API int __stdcall GetTvProgramCount();
ZELMOT_API int __stdcall GetTvProgramFlag();
ZELMOT_API int __stdcall GetTvProgramInfo(int index, AgentProgram *out);
ZELMOT_API int __stdcall GetTvProgramResult(const AgentProgram *program);
ZELMOT_API int __stdcall GetVersionInfo(char *buffer, int *length);
ZELMOT_API int __stdcall InsertTvProgram(AgentProgram *program);
ZELMOT_API int __stdcall OpenDialog();
ZELMOT_API int __stdcall SetRunMode(int mode);
