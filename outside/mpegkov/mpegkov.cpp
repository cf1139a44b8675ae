// Stand-in for the DVD-VR import information library. The block it hands out is 1024 bytes:
//   0   char[8]  "KOVINFO1"
//   8   u32      block size
//   12  u32      flags given to KOV_AllocKov
//   16  char[48] model text
//   64  char[256] recorded file path
//   320..1023    fields the caller fills (flags at 320, video at 520.., audio at 540..)
// KOV_SaveFile writes the block as the information file.
#include <windows.h>
#include <cstdlib>
#include <cstring>

static const DWORD kBlockSize = 1024;

extern "C" void *KOV_AllocKov(DWORD flags, DWORD *size, const char *model, const char *path,
                              DWORD *error, DWORD)
{
    if (error) *error = 0;
    if (!size || !path) {
        if (error) *error = ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    unsigned char *block = static_cast<unsigned char *>(calloc(1, kBlockSize));
    if (!block) {
        if (error) *error = ERROR_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    memcpy(block, "KOVINFO1", 8);
    memcpy(block + 8, &kBlockSize, 4);
    memcpy(block + 12, &flags, 4);
    if (model) lstrcpynA(reinterpret_cast<char *>(block + 16), model, 48);
    lstrcpynA(reinterpret_cast<char *>(block + 64), path, 256);
    *size = kBlockSize;
    return block;
}

extern "C" int KOV_FreeKov(void *block, DWORD)
{
    free(block);
    return 0;
}

// 0 when written.
extern "C" int KOV_SaveFile(const char *path, const void *block, DWORD size, DWORD)
{
    if (!path || !block || size < 8 || memcmp(block, "KOVINFO1", 8) != 0) return -1;
    HANDLE h = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return (int)GetLastError();
    DWORD put = 0;
    BOOL ok = WriteFile(h, block, size, &put, nullptr) && put == size;
    CloseHandle(h);
    if (!ok) {
        DeleteFileA(path);
        return -1;
    }
    return 0;
}
