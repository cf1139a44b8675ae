/*
 * Loads the encoder DLL on the first reference, frees it on the last and finds its entry points by
 * name. Module, count and client live in one static object behind a critical section. Callers take
 * a reference with EncoderAddRef, pass EncoderClient to EncCall and hand the reference back with
 * EncoderRelease; a call made with no module loaded yields 1.
 */
#include "encoderlib.h"
#include <cstring>
#include <string>

namespace brakel {

namespace {
struct EncoderLibrary {
    CRITICAL_SECTION lock;  // guards the fields below
    HMODULE module = nullptr;
    int refs = 0;
    int client = 0;
    std::string name = "Yarnel.dll";
    EncoderLibrary() { InitializeCriticalSection(&lock); }
};
EncoderLibrary &Lib()
{
    static EncoderLibrary lib;
    return lib;
}
struct Locked {
    Locked() { EnterCriticalSection(&Lib().lock); }
    ~Locked() { LeaveCriticalSection(&Lib().lock); }
};
}  // namespace

void SetEncoderLibraryName(const char *name)
{
    Locked l;
    Lib().name = name ? name : "Yarnel.dll";
}

bool EncoderAddRef(int client)
{
    Locked l;
    EncoderLibrary &e = Lib();
    // Later users only raise the count, and their client argument is ignored. A failed load leaves
    // the count at 0, so the next call tries again.
    if (e.refs == 0) {
        e.module = LoadLibraryA(e.name.c_str());
        if (!e.module) return false;
        e.client = client;
    }
    ++e.refs;
    return true;
}

void EncoderRelease()
{
    Locked l;
    EncoderLibrary &e = Lib();
    // A surplus release is ignored, so the count cannot go negative.
    if (e.refs <= 0) return;
    if (--e.refs == 0) {
        FreeLibrary(e.module);
        e.module = nullptr;
        e.client = 0;
    }
}

int EncoderRefCount()
{
    Locked l;
    return Lib().refs;
}

int EncoderClient()
{
    Locked l;
    return Lib().client;
}

FARPROC EncoderProc(const char *name)
{
    Locked l;
    // The lock covers the lookup only. Hold a reference while using the pointer, since the last
    // release unloads the code behind it.
    return Lib().module ? GetProcAddress(Lib().module, name) : nullptr;
}

int EncLastErrorOr1(int client)
{
    return EncCall(ENC_Get_Last_Error, client);
}

int EncSetChipRecord(int client, const MN673794_Parameter &chip)
{
    int32_t w[8];
    static_assert(sizeof w == sizeof chip, "eight words");
    memcpy(w, &chip, sizeof w);
    return EncCall(ENC_Set_MN673794_Parameter, client, w[0], w[1], w[2], w[3], w[4], w[5], w[6],
                   w[7]);
}

bool ReadBoardFlags(int client, uint32_t *flags)
{
    Codec_Config cfg = {0, 0, 0, 0};
    if (EncCall(ENC_Get_Codec_Config, client, &cfg) != 0) return false;
    // Asked for board 0, the encoder library names the client's board but may leave its flags
    // out: the board is asked for by its number then.
    if (cfg.flags == 0 && cfg.board > 0) {
        Codec_Config own = {0, cfg.board, 0, 0};
        if (EncCall(ENC_Get_Codec_Config, client, &own) == 0) cfg.flags = own.flags;
    }
    *flags = cfg.flags;
    return true;
}

bool CardHasPictureControl(int client)
{
    uint32_t flags = 0;
    return ReadBoardFlags(client, &flags) && (flags & 0x2000);
}

}  // namespace brakel
