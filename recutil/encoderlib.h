// The encoder interface library, loaded by name and shared by every user in the process:
// the first user loads it and stores its client, each user holds one reference.
#pragma once
#include "EncApi.h"
#include <windows.h>
#include <cstdint>

namespace brakel {

// Test seam: the file the library loads instead of "Yarnel.dll" (null restores it).
void SetEncoderLibraryName(const char *name);

bool EncoderAddRef(int client);  // false when the library cannot be loaded
void EncoderRelease();
int EncoderRefCount();
int EncoderClient();
FARPROC EncoderProc(const char *name);  // looked up at each call; null when missing

// Calls an ENC_ or TUNER_ entry point by name, typed by its prototype in EncApi.h (cdecl,
// 0 = success); a missing library or entry point counts as a failed call (1).
template <typename Fn, typename... A> int EncCallAs(const char *name, A... args)
{
    Fn f = reinterpret_cast<Fn>(reinterpret_cast<void *>(EncoderProc(name)));
    return f ? f(args...) : 1;
}
#define EncCall(fn, ...) ::brakel::EncCallAs<decltype(&::fn)>(#fn, __VA_ARGS__)

// ENC_Get_Last_Error of the client, or 1 when it cannot be asked.
int EncLastErrorOr1(int client);

// Writes a decoder-chip record back (ENC_Set_MN673794_Parameter takes it by value, as eight words).
int EncSetChipRecord(int client, const MN673794_Parameter &chip);

// The board flags of the client's board (ENC_Get_Codec_Config); false when it cannot be asked.
bool ReadBoardFlags(int client, uint32_t *flags);
// The card reports the picture-control capability (ENC_Get_Codec_Config, third word bit 0x2000).
bool CardHasPictureControl(int client);

}  // namespace brakel
