// The media library's exported records and functions (cdecl, fixed ordinals in Frelik.def).
#pragma once
#include <windows.h>
#include <cstddef>

#pragma pack(push, 4)
// One item of the library; texts are zero-terminated within their arrays.
struct MLIB_ITEM {
    char Filename[260];
    char TvStation[256];
    char Comment[512];
    char Type[256];      // category; empty = none
    int Channel;         // 0 = no channel
    int CATV;            // non-zero: cable channel
    SYSTEMTIME RecTime;  // local start of the recording; milliseconds are not stored
    int Length;          // play length in ms; negative = not measured
    int AssistIndex;     // counter part of the store key, 0..999
    int LvIndex;         // ordering hint of the row
    DWORD Status;        // bit 0 recording, bit 1 not played
};

// Argument of MLib_AddItem; null texts are empty, a zero time means now.
struct MLIB_ADDITEM {
    const char *Filename;
    const char *TvStation;
    const char *Comment;
    const char *Type;
    int Channel;
    int CATV;
    SYSTEMTIME RecTime;
    int Length;  // ms, -1 = not measured
    DWORD Status;
};

// The play request sent to the viewer's video window (WM_COPYDATA, dwData 10).
struct MLIB_PLAYITEM {
    char Filename[260];
    char TvStation[256];
    char Comment[512];
    char Type[256];
    int Channel;
    int CATV;
    SYSTEMTIME RecTime;
    int Length;
    int Reserved;
    DWORD Status;
};
#pragma pack(pop)

static_assert(offsetof(MLIB_ITEM, Channel) == 1284 && offsetof(MLIB_ITEM, RecTime) == 1292 &&
                  offsetof(MLIB_ITEM, Length) == 1308 && offsetof(MLIB_ITEM, AssistIndex) == 1312 &&
                  offsetof(MLIB_ITEM, LvIndex) == 1316 && offsetof(MLIB_ITEM, Status) == 1320 &&
                  sizeof(MLIB_ITEM) == 1324,
              "MLIB_ITEM layout");
#if UINTPTR_MAX == 0xFFFFFFFFu || defined(_WIN32) && !defined(_WIN64)
static_assert(offsetof(MLIB_ADDITEM, Channel) == 16 && offsetof(MLIB_ADDITEM, RecTime) == 24 &&
                  offsetof(MLIB_ADDITEM, Length) == 40 && offsetof(MLIB_ADDITEM, Status) == 44 &&
                  sizeof(MLIB_ADDITEM) == 48,
              "MLIB_ADDITEM layout");
#endif
static_assert(
    offsetof(MLIB_PLAYITEM, TvStation) == 260 && offsetof(MLIB_PLAYITEM, Comment) == 516 &&
        offsetof(MLIB_PLAYITEM, Type) == 1028 && offsetof(MLIB_PLAYITEM, Channel) == 1284 &&
        offsetof(MLIB_PLAYITEM, CATV) == 1288 && offsetof(MLIB_PLAYITEM, RecTime) == 1292 &&
        offsetof(MLIB_PLAYITEM, Length) == 1308 && offsetof(MLIB_PLAYITEM, Reserved) == 1312 &&
        offsetof(MLIB_PLAYITEM, Status) == 1316 && sizeof(MLIB_PLAYITEM) == 1320,
    "MLIB_PLAYITEM layout");

#define MLIB_PLAYITEM_COPYDATA 10
#define MLIB_STATUS_RECORDING  1u
#define MLIB_STATUS_NOT_PLAYED 2u

#ifdef FRELIK_BUILD
#define FRELIK_API extern "C" __declspec(dllexport)
#else
#define FRELIK_API extern "C" __declspec(dllimport)
#endif

FRELIK_API int MLib_AddItem(const MLIB_ADDITEM *rec);
FRELIK_API int MLib_DeleteMediaInRec(const MLIB_ITEM *item);
FRELIK_API HWND MLib_GetEdit(void);
FRELIK_API HWND MLib_GetListView(void);
FRELIK_API BOOL MLib_GetShowDlg(void);
FRELIK_API BOOL MLib_HandleMessage(MSG *msg);
FRELIK_API HWND MLib_Initialize(void);
FRELIK_API int MLib_InsertMedia(MLIB_ITEM *item, BOOL isNew);
FRELIK_API int MLib_PlayNextFile(void);
FRELIK_API int MLib_PlayPrevFile(void);
FRELIK_API int MLib_PlaySelectedFile(void);
FRELIK_API HWND MLib_ShowDlg(BOOL show);
FRELIK_API int MLib_Terminate(void);
FRELIK_API int MLib_Update(void);
