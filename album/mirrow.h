// The album library's exported records and functions (cdecl).
#pragma once
#include <windows.h>

#pragma pack(push, 4)
// Three fields of 260 bytes give 780 with no padding, each leaving 259 characters and a
// terminator.
struct PVA_ALBUM_ENTRY {
    char path[260];
    char index[260];
    char comment[260];
};
// The entries start at offset 524 (260 + 260 + 4), and the whole record takes 524 + 260 * 780 =
// 203,324 bytes, which is a lot for a stack.
struct PVA_ALBUM {
    char name[260];
    char comment[260];
    int count;  // 0..260
    PVA_ALBUM_ENTRY entries[260];
};
struct PVA_ALBUM_HEADER {
    char path[260];
    char name[260];
    char comment[260];
    int count;
};
#pragma pack(pop)
// Callers and the library exchange these records by pointer, so both must be built with the same
// layout.
static_assert(sizeof(PVA_ALBUM_ENTRY) == 780, "entry is 780 bytes");
static_assert(sizeof(PVA_ALBUM_HEADER) == 784, "header is 784 bytes");

#ifdef MIRROW_BUILD
// The library's own build defines MIRROW_BUILD to export the names; users leave it undefined and
// import them.
#define MIRROW_API extern "C" __declspec(dllexport)
#else
#define MIRROW_API extern "C" __declspec(dllimport)
#endif

typedef void *HPVA;
// Both handle types are void *, so the compiler won't notice when one is passed for the other.
typedef void *HENUMALBUM;

MIRROW_API HPVA PvA_Initialize(HINSTANCE resourceModule, const char *subKey);
MIRROW_API void PvA_Terminate(HPVA handle);
MIRROW_API int PvA_EditCurrentAlbumFile(HPVA handle, BOOL video, HMODULE mediaModule, HWND parent);
MIRROW_API int PvA_GetCurrentAlbumFile(HPVA handle, char *path, BOOL video);
MIRROW_API int PvA_SetCurrentAlbumFile(HPVA handle, const char *path, BOOL video);
MIRROW_API int PvA_EditAlbumFile(HPVA handle, const char *path, HMODULE mediaModule, HWND parent);
MIRROW_API int PvA_LoadAlbumFile(HPVA handle, const char *path, PVA_ALBUM *album);
MIRROW_API int PvA_UpdateAlbumFile(HPVA handle, const char *path, const PVA_ALBUM *album);
MIRROW_API int PvA_SaveAlbumFile(HPVA handle, char *path, const char *albumName, BOOL video,
                                 const PVA_ALBUM *album);
MIRROW_API int PvA_CreateAlbumFile(HPVA handle, const char *path, const char (*files)[260],
                                   BOOL video);
MIRROW_API int PvA_DeleteAlbumFile(HPVA handle, const char *path);
// Here kind 0 means ".aal" and 1 means ".val", unlike FileKind, where audio is 2.
MIRROW_API HENUMALBUM EnumAlbum_Init(const char *folder, int kind);
MIRROW_API int EnumAlbum_Get(HENUMALBUM list, int index, PVA_ALBUM_HEADER *header);
MIRROW_API void EnumAlbum_Term(HENUMALBUM list);
