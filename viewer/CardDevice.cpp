/*
 * Holds the three device objects and routes encoder, tuner and recording-utility calls to the card
 * software's two libraries. CurrentDevice starts at the default device, so a call through it has a
 * target before a mode is chosen. The other two devices count Open and Close; in the live one the
 * first Open loads the libraries and queries the card, and the last Close unloads them. In
 * between, an operation looks its function up by name, adds the client id where the function takes
 * one, and answers its family's default when the library, the function or the client is absent.
 */
#include "CardDevice.h"
#include "PluginTable.h"
#include "RegistryKey.h"
#include "TextHelpers.h"
#include <cstring>
#include <string>

CDefaultCardDevice DefaultCardDevice;
CNoCardDevice NoCardDevice;
CCardApiDevice CardApiDevice;
CardInterface *CurrentDevice = &DefaultCardDevice;

namespace {
int UnavailableModuleError()
{
    // An error of 0 is replaced by ERROR_MOD_NOT_FOUND (126), so an unavailable module is never
    // reported as 0.
    DWORD error = GetLastError();
    return error ? int(error) : ERROR_MOD_NOT_FOUND;
}

// The board configuration is read a second time when the first answer was not a failure.
bool AskedTwice(const char *name)
{
    // The forwarding macro has one body for all its operations, so the special case is picked by
    // the stringified operation name.
    return !strcmp(name, "ENC_Get_Codec_Config");
}

// Calls a cdecl library function of any arity with 32-bit arguments.
template <typename... A> int CallC(void *proc, A... args)
{
    using Fn = int(__cdecl *)(A...);
    // The function type is deduced from the arguments, which is why the callers cast encId to
    // INT_PTR first. A wrong number of arguments compiles, so the counts in the operation lists
    // have to be right.
    return reinterpret_cast<Fn>(proc)(args...);
}
}

int CardInterface::DVDVR_KovCheckModule()
{
    return UnavailableModuleError();
}

int CNoCardDevice::Open()
{
    // Only the first Open reads the plug-in's values; nested ones just raise the count. Either
    // entry of CardTable may be null, and then the members keep what they held.
    if (openCount == 0) {
        inputSources = 0;
        if (CardTable.KOV_GetEncID) CardTable.KOV_GetEncID(&encId);
        if (CardTable.KOV_GetCardNumberInfo)
            CardTable.KOV_GetCardNumberInfo(&codecCount, &codecNumber);
        codecConfig = Codec_Config{};
    }
    ++openCount;
    return 1;
}

int CNoCardDevice::Close()
{
    // The count is tested before it is lowered, so a surplus Close leaves it at 0 instead of
    // making it negative. No library is loaded by this class, hence no FreeLibrary.
    if (openCount > 0 && --openCount == 0) {
        encId = 0;
        apiModule = utilModule = nullptr;
    }
    return 0;
}

int CCardApiDevice::Open()
{
    // Later callers share the loaded libraries. The count rises only on success, so after a failed
    // Open it is still 0 and the next call tries the whole load again.
    if (openCount > 0) {
        ++openCount;
        return 1;
    }
    inputSources = 0;
    char folder[MAX_PATH] = "";
    CRegistryKey key;
    if (key.Open(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\KOV7200", "", false, KEY_READ))
        key.GetString("", "Path", folder, sizeof folder, "");
    // Without the card software's folder nothing is loaded: a library of that name found
    // elsewhere on the search path is not the card's.
    if (!folder[0]) return 0;
    char previous[MAX_PATH] = "";
    GetCurrentDirectoryA(sizeof previous, previous);
    // The card folder is made current during the loads so that libraries these two depend on can
    // be found there. This setting is process-wide, so the previous folder is put back before
    // anything else is done.
    SetCurrentDirectoryA(folder);
    char base[MAX_PATH];
    CopyText(base, sizeof base, folder);
    AddTrailingBackslash(base, sizeof base);
    apiModule = LoadLibraryA((std::string(base) + "Yarnel.dll").c_str());
    // The utility library is optional: when it fails to load, Open still succeeds and the BRAKEL_
    // and DVDVR_ operations answer their defaults.
    utilModule = apiModule ? LoadLibraryA((std::string(base) + "brakel.dll").c_str()) : nullptr;
    SetCurrentDirectoryA(previous);
    if (!apiModule) {
        if (utilModule) FreeLibrary(utilModule);
        utilModule = nullptr;
        return 0;
    }
    if (CardTable.KOV_GetEncID) CardTable.KOV_GetEncID(&encId);
    if (CardTable.KOV_GetCardNumberInfo) CardTable.KOV_GetCardNumberInfo(&codecCount, &codecNumber);
    codecConfig = Codec_Config{};
    // This call and the input source query go through the forwarders below, so they have to come
    // after apiModule is set. Without a client id the forwarder returns 1 before it reaches the
    // library, and codecConfig stays zeroed.
    ENC_Get_Codec_Config(reinterpret_cast<INT_PTR>(&codecConfig));
    // Stays in place when the query below cannot reach the library.
    inputSources = 3;
    ENC_Get_Video_Input_Source_Ex(reinterpret_cast<INT_PTR>(&inputSources), 0, 0);
    ++openCount;
    return 1;
}

int CCardApiDevice::Close()
{
    // A Close without a matching Open must not lower the count or free anything.
    if (openCount == 0) return 0;
    if (--openCount == 0) {
        if (utilModule) FreeLibrary(utilModule);
        if (apiModule) FreeLibrary(apiModule);
        // With the handles cleared, Api and Util return null and later calls get the defaults
        // instead of jumping into unloaded code.
        apiModule = utilModule = nullptr;
        encId = 0;
    }
    return 0;
}

bool CCardApiDevice::RefreshId()
{
    // Asked anew before each call that passes the id, so a client the plug-in has taken or given
    // up since Open is noticed.
    return CardTable.KOV_GetEncID && CardTable.KOV_GetEncID(&encId) != 0;
}

void *CCardApiDevice::Api(const char *name) const
{
    return apiModule ? reinterpret_cast<void *>(GetProcAddress(apiModule, name)) : nullptr;
}

void *CCardApiDevice::Util(const char *name) const
{
    return utilModule ? reinterpret_cast<void *>(GetProcAddress(utilModule, name)) : nullptr;
}

// The id is refreshed before the lookup, so without a client the library is not called at all. The
// result 1 stands for failure here, whether it comes from the library or from one of the early
// exits. On a repeated call the second answer is the one returned.
#define CARD_API_FORWARD(name, n)                                                                  \
    int CCardApiDevice::name(CARD_PARAMS_##n)                                                      \
    {                                                                                              \
        if (!apiModule || !RefreshId()) return 1;                                                  \
        void *proc = Api(#name);                                                                   \
        if (!proc) return 1;                                                                       \
        int result = CallC(proc, INT_PTR(encId) FORWARD_TAIL_##n);                                 \
        if (AskedTwice(#name) && result != 1)                                                      \
            result = CallC(proc, INT_PTR(encId) FORWARD_TAIL_##n);                                 \
        return result;                                                                             \
    }
#define FORWARD_TAIL_0
// The leading comma belongs to the tail, so an operation without arguments expands to a call with
// the id alone: ENC_Stop passes (encId), ENC_Set_Media passes (encId, a).
#define FORWARD_TAIL_1 , a
#define FORWARD_TAIL_2 , a, b
#define FORWARD_TAIL_3 , a, b, c
#define FORWARD_TAIL_4 , a, b, c, d
#define FORWARD_TAIL_5 , a, b, c, d, e
#define FORWARD_TAIL_6 , a, b, c, d, e, f
#define FORWARD_TAIL_7 , a, b, c, d, e, f, g
#define FORWARD_TAIL_8 , a, b, c, d, e, f, g, h

CARD_ID_FIRST_OPS(CARD_API_FORWARD)
CARD_ID_FIRST_OPS_2(CARD_API_FORWARD)

int CCardApiDevice::ENC_GET_ID(INT_PTR a)
{
    // This call and ENC_RELEASE_ID pass their argument as it is and skip RefreshId, so they work
    // while the plug-in holds no client.
    void *proc = Api("ENC_GET_ID");
    return proc ? CallC(proc, a) : 1;
}

int CCardApiDevice::ENC_RELEASE_ID(INT_PTR a)
{
    void *proc = Api("ENC_RELEASE_ID");
    return proc ? CallC(proc, a) : 1;
}

// Utility-library rows: (name, what to do without the library, the call).
#define UTIL_CALL(name, unavailable, ...)                                                          \
    {                                                                                              \
        void *proc = Util(#name);                                                                  \
        return proc ? CallC(proc, __VA_ARGS__) : (unavailable);                                    \
    }
// For functions that take the client id. The caller writes the id into the argument list itself,
// because its position differs from function to function; RefreshId runs first, so the value
// passed is current.
#define UTIL_CALL_ID(name, unavailable, ...)                                                       \
    {                                                                                              \
        if (!utilModule || !RefreshId()) return unavailable;                                       \
        UTIL_CALL(name, unavailable, __VA_ARGS__)                                                  \
    }

int CCardApiDevice::BRAKEL_SerializeTunerInfo(INT_PTR a, INT_PTR b)
{
    UTIL_CALL(BRAKEL_SerializeTunerInfo, 0, a, b);
}

int CCardApiDevice::BRAKEL_SetTunerParam(INT_PTR a, INT_PTR b)
{
    // The id goes second here, between a and b.
    UTIL_CALL_ID(BRAKEL_SetTunerParam, 0, a, INT_PTR(encId), b);
}

int CCardApiDevice::BRAKEL_MultiScreenOff(INT_PTR a)
{
    UTIL_CALL(BRAKEL_MultiScreenOff, 0, a);
}

int CCardApiDevice::BRAKEL_TunerSettingDialog(INT_PTR a, INT_PTR b)
{
    UTIL_CALL_ID(BRAKEL_TunerSettingDialog, 0, a, INT_PTR(encId), b);
}

int CCardApiDevice::BRAKEL_TimerRecordingDialog(INT_PTR a, INT_PTR b, INT_PTR c)
{
    UTIL_CALL_ID(BRAKEL_TimerRecordingDialog, 0, INT_PTR(encId), a, b, c);
}

int CCardApiDevice::BRAKEL_StillPictureDialog(INT_PTR a, INT_PTR b)
{
    UTIL_CALL_ID(BRAKEL_StillPictureDialog, 0, INT_PTR(encId), a, b);
}

int CCardApiDevice::BRAKEL_GetTunerInfoAt(INT_PTR a, INT_PTR b, INT_PTR c, INT_PTR d)
{
    UTIL_CALL(BRAKEL_GetTunerInfoAt, 0, a, b, c, d);
}

int CCardApiDevice::BRAKEL_GetTunerInfo(INT_PTR a, INT_PTR b, INT_PTR c, INT_PTR d)
{
    UTIL_CALL(BRAKEL_GetTunerInfo, 0, a, b, c, d);
}

int CCardApiDevice::BRAKEL_GetTunerInfoCount(INT_PTR a, INT_PTR b)
{
    UTIL_CALL(BRAKEL_GetTunerInfoCount, 0, a, b);
}

int CCardApiDevice::BRAKEL_MultiScreen(INT_PTR a, INT_PTR b, INT_PTR c, INT_PTR d, INT_PTR e,
                                      INT_PTR f, INT_PTR g)
{
    // The id goes third, so seven arguments become eight: a, b, id, c, d, e, f, g.
    UTIL_CALL_ID(BRAKEL_MultiScreen, 0, a, b, INT_PTR(encId), c, d, e, f, g);
}

int CCardApiDevice::BRAKEL_InitValue(INT_PTR a, INT_PTR b, INT_PTR c)
{
    UTIL_CALL(BRAKEL_InitValue, 0, a, b, c);
}

int CCardApiDevice::DVDVR_KovCheckModule()
{
    // When the library is loaded but lacks the function, GetProcAddress has just set the error
    // that is returned; when it is not loaded, the thread's earlier error is returned.
    void *proc = Util("DVDVR_KovCheckModule");
    return proc ? CallC(proc) : UnavailableModuleError();
}

int CCardApiDevice::DVDVR_KovCheckParam(INT_PTR a, INT_PTR b, INT_PTR c, INT_PTR d, INT_PTR e,
                                        INT_PTR f)
{
    UTIL_CALL(DVDVR_KovCheckParam, -1, a, b, c, d, e, f);
}

int CCardApiDevice::DVDVR_KovCreateInfo(INT_PTR a, INT_PTR b)
{
    UTIL_CALL_ID(DVDVR_KovCreateInfo, -1, INT_PTR(encId), a, b);
}
