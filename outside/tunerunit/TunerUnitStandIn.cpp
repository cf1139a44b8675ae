// Stand-ins for the external tuner unit's three filters (TV tuner, TV audio, crossbar): they
// answer as the unit would and record every setting in a log the tests read back (in the
// process through StandInReadLog; from another process in the file QV_TUNERUNIT_LOG names).
#include "TvAudio.h"
#include <cstdio>
#include <string>

namespace {

// {5B6B0A01-3C1E-4F0B-9D7A-2E61C0A81001} and the two following.
const CLSID kTunerClsid = {
    0x5B6B0A01, 0x3C1E, 0x4F0B, {0x9D, 0x7A, 0x2E, 0x61, 0xC0, 0xA8, 0x10, 0x01}};
const CLSID kAudioClsid = {
    0x5B6B0A01, 0x3C1E, 0x4F0B, {0x9D, 0x7A, 0x2E, 0x61, 0xC0, 0xA8, 0x10, 0x02}};
const CLSID kCrossbarClsid = {
    0x5B6B0A01, 0x3C1E, 0x4F0B, {0x9D, 0x7A, 0x2E, 0x61, 0xC0, 0xA8, 0x10, 0x03}};

HMODULE g_module;
// Live tuner, audio and crossbar objects, counted by the CUnknownImpl constructor and destructor;
// DllCanUnloadNow allows unloading at 0. The static factories are not counted.
LONG g_objects;
CRITICAL_SECTION g_logLock;
std::string g_log;
// get_TVAudioMode puts these bits above the current mode. The cast is needed because 0x88000000 is
// beyond a signed 32-bit long.
long g_stateBits = static_cast<long>(0x88000000u);  // present and powered
long g_availableModes = 0x2 | 0x1;

// Three values go to snprintf whatever the format uses; surplus arguments are ignored, so callers
// with one or two settings leave the rest at 0. A line is cut at 127 characters.
void Log(const char *format, long a, long b = 0, long c = 0)
{
    char line[128];
    snprintf(line, sizeof line, format, a, b, c);
    EnterCriticalSection(&g_logLock);
    g_log += line;
    g_log += '\n';
    char file[MAX_PATH];
    // The result is 0 when the variable is unset and the size needed when the buffer is too small,
    // so both checks are required before file holds a usable path.
    DWORD length = GetEnvironmentVariableA("QV_TUNERUNIT_LOG", file, sizeof file);
    if (length && length < sizeof file)
        if (FILE *out = fopen(file, "a")) {
            fprintf(out, "%s\n", line);
            // Closing after every line flushes it, so another process can read the settings while
            // this one is still running.
            fclose(out);
        }
    LeaveCriticalSection(&g_logLock);
}

// Supplies IUnknown for an object with a single interface. The count starts at 1, so whoever
// creates the object owns a reference and must release it.
template <typename Interface> class CUnknownImpl : public Interface {
public:
    CUnknownImpl(const IID &iid) : iid(iid) { InterlockedIncrement(&g_objects); }
    // Virtual because Release deletes through this base, and the derived class has to be destroyed
    // with it.
    virtual ~CUnknownImpl() { InterlockedDecrement(&g_objects); }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **out) override
    {
        if (!out) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, iid)) {
            *out = static_cast<Interface *>(this);
            this->AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&refs); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // Kept in a local because refs is gone once the object has deleted itself.
        LONG left = InterlockedDecrement(&refs);
        if (left == 0) delete this;
        return left;
    }

private:
    // A reference, not a copy: the IID passed in must outlive the object, as the global IID
    // constants do.
    const IID &iid;
    LONG refs = 1;
};

// Answers just the calls with a fixed reply or a log line; the rest return E_NOTIMPL. Settings are
// not stored, so a channel can't be read back here, only in the log.
class CTuner : public CUnknownImpl<IAMTVTuner> {
public:
    CTuner() : CUnknownImpl(IID_IAMTVTuner) {}
    HRESULT STDMETHODCALLTYPE put_Channel(long channel, long video, long audio) override
    {
        Log("tuner channel %ld %ld %ld", channel, video, audio);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Channel(long *, long *, long *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ChannelMinMax(long *, long *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_CountryCode(long) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_CountryCode(long *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_TuningSpace(long) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_TuningSpace(long *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Logon(HANDLE) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Logout() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SignalPresent(long *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Mode(AMTunerModeType) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Mode(AMTunerModeType *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetAvailableModes(long *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RegisterNotificationCallBack(IAMTunerNotification *, long) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE UnRegisterNotificationCallBack(IAMTunerNotification *) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_AvailableTVFormats(long *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_TVFormat(long *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE AutoTune(long, long *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE StoreAutoTune() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_NumInputConnections(long *count) override
    {
        *count = 2;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_InputType(long index, TunerInputType type) override
    {
        Log("tuner input %ld type %ld", index, type);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_InputType(long, TunerInputType *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_ConnectInput(long) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_ConnectInput(long *index) override
    {
        *index = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_VideoFrequency(long *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_AudioFrequency(long *) override { return E_NOTIMPL; }
};

class CTvAudio : public CUnknownImpl<IAMTVAudioUnit> {
public:
    CTvAudio() : CUnknownImpl(IID_IAMTVAudioUnit) {}
    HRESULT STDMETHODCALLTYPE GetHardwareSupportedTVAudioModes(long *modes) override
    {
        *modes = 0x73;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetAvailableTVAudioModes(long *modes) override
    {
        *modes = g_availableModes;
        return S_OK;
    }
    // The mask keeps the mode from touching the state bits: with the initial values the result is
    // 0x88000000 | 2 = 0x88000002.
    HRESULT STDMETHODCALLTYPE get_TVAudioMode(long *mode) override
    {
        *mode = g_stateBits | (current & 0xFFFF);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_TVAudioMode(long mode) override
    {
        Log("audio mode 0x%08lx", mode);
        // A value with a bit in the top byte is logged but leaves the mode alone: after 0x01000000
        // the mode is still 2, after 0x10 it is 0x10.
        if (!(mode & 0xFF000000)) current = mode;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE RegisterNotificationCallBack(IAMTunerNotification *, long) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE UnRegisterNotificationCallBack(IAMTunerNotification *) override
    {
        return E_NOTIMPL;
    }

private:
    long current = 2;
};

// Inputs: 0 tuner, 1 composite, 2 S-video; outputs: 0 audio decoder (routes nothing),
// 1 video decoder (routes every input).
class CCrossbar : public CUnknownImpl<IAMCrossbar> {
public:
    CCrossbar() : CUnknownImpl(IID_IAMCrossbar) {}
    HRESULT STDMETHODCALLTYPE get_PinCounts(long *outputs, long *inputs) override
    {
        *outputs = 2, *inputs = 3;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CanRoute(long output, long input) override
    {
        // A refusal is S_FALSE, which SUCCEEDED accepts, so a caller must compare with S_OK.
        // Output 1 with input 2 passes; output 0 or input 3 doesn't.
        return output == 1 && input >= 0 && input < 3 ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Route(long output, long input) override
    {
        Log("crossbar route %ld <- %ld", output, input);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsRoutedTo(long, long *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_CrossbarPinInfo(BOOL isInput, long index, long *related,
                                                  long *type) override
    {
        static const long kInputTypes[3] = {PhysConn_Video_Tuner, PhysConn_Video_Composite,
                                            PhysConn_Video_SVideo};
        *related = 0;
        // The index is checked against the counts from get_PinCounts before it selects a type;
        // input 3 or output 2 gives E_INVALIDARG and leaves *type unwritten.
        if (isInput && index >= 0 && index < 3)
            *type = kInputTypes[index];
        else if (!isInput && index >= 0 && index < 2)
            *type = index == 0 ? PhysConn_Audio_AudioDecoder : PhysConn_Video_VideoDecoder;
        else
            return E_INVALIDARG;
        return S_OK;
    }
};

// One static factory per class. It is never deleted, so AddRef and Release return constants and
// QueryInterface hands out this without counting.
class CFactory : public IClassFactory {
public:
    explicit CFactory(const CLSID &clsid) : clsid(clsid) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **out) override
    {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown *outer, REFIID riid, void **out) override
    {
        if (outer) return CLASS_E_NOAGGREGATION;
        IUnknown *object = IsEqualCLSID(clsid, kTunerClsid) ? static_cast<IUnknown *>(new CTuner)
                           : IsEqualCLSID(clsid, kAudioClsid)
                               ? static_cast<IUnknown *>(new CTvAudio)
                               : static_cast<IUnknown *>(new CCrossbar);
        HRESULT hr = object->QueryInterface(riid, out);
        // Drops the creator's reference: the count goes from 1 to 2 with a successful
        // QueryInterface and back to 1 for the caller. If QueryInterface fails, it goes from 1 to
        // 0 and the object is deleted.
        object->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

private:
    const CLSID &clsid;
};

// Same order as kRegistrations: DllGetClassObject finds a CLSID there and uses its index here.
CFactory g_factories[3] = {CFactory(kTunerClsid), CFactory(kAudioClsid), CFactory(kCrossbarClsid)};

struct Registration {
    const CLSID *clsid;
    const GUID *category;
    const char *name;
};
const Registration kRegistrations[3] = {{&kTunerClsid, &kCategoryTvTuner, "HESTLE TvTuner"},
                                        {&kAudioClsid, &kCategoryTvAudio, "HESTLE TvAudio"},
                                        {&kCrossbarClsid, &kCategoryCrossbar, "HESTLE TvCrossbar"}};

std::string GuidText(const GUID &guid)
{
    // A GUID as text takes 38 characters with its braces and dashes, plus the terminator, so 40 is
    // enough.
    wchar_t wide[40];
    StringFromGUID2(guid, wide, 40);
    char text[40];
    WideCharToMultiByte(CP_ACP, 0, wide, -1, text, sizeof text, nullptr, nullptr);
    return text;
}

// Creates the key with any missing parents, or opens it if it exists. A null name sets the key's
// default value.
bool SetValue(const std::string &keyPath, const char *name, const std::string &value)
{
    HKEY key;
    if (RegCreateKeyExA(HKEY_CLASSES_ROOT, keyPath.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return false;
    LONG r = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()),
                            static_cast<DWORD>(value.size() + 1));
    RegCloseKey(key);
    return r == ERROR_SUCCESS;
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void *)
{
    if (reason == DLL_PROCESS_ATTACH) {
        g_module = instance;
        // Attach runs before an export can be called, so Log and StandInReadLog find the lock
        // ready.
        InitializeCriticalSection(&g_logLock);
    } else if (reason == DLL_PROCESS_DETACH) {
        DeleteCriticalSection(&g_logLock);
    }
    return TRUE;
}

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID riid, void **out)
{
    for (int i = 0; i < 3; ++i)
        if (IsEqualCLSID(clsid, *kRegistrations[i].clsid))
            return g_factories[i].QueryInterface(riid, out);
    *out = nullptr;
    return CLASS_E_CLASSNOTAVAILABLE;
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow()
{
    return g_objects == 0 ? S_OK : S_FALSE;
}

// The classes and their entries in the three device categories.
extern "C" HRESULT STDAPICALLTYPE DllRegisterServer()
{
    char path[MAX_PATH];
    GetModuleFileNameA(g_module, path, MAX_PATH);
    for (const Registration &r : kRegistrations) {
        std::string clsid = GuidText(*r.clsid);
        std::string server = "CLSID\\" + clsid + "\\InprocServer32";
        std::string instance = "CLSID\\" + GuidText(*r.category) + "\\Instance\\" + clsid;
        // The InprocServer32 path lets COM load the DLL; the Instance key is what device
        // enumeration lists. The first failure ends the loop with E_FAIL, and values already
        // written stay.
        if (!SetValue("CLSID\\" + clsid, nullptr, r.name) || !SetValue(server, nullptr, path) ||
            !SetValue(server, "ThreadingModel", "Both") ||
            !SetValue(instance, "FriendlyName", r.name) || !SetValue(instance, "CLSID", clsid))
            return E_FAIL;
    }
    return S_OK;
}

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer()
{
    for (const Registration &r : kRegistrations) {
        std::string clsid = GuidText(*r.clsid);
        // Deepest key first: RegDeleteKey refuses a key that still has subkeys, so InprocServer32
        // goes before its CLSID key. Results are ignored, so unregistering twice also returns
        // S_OK.
        RegDeleteKeyA(HKEY_CLASSES_ROOT,
                      ("CLSID\\" + GuidText(*r.category) + "\\Instance\\" + clsid).c_str());
        RegDeleteKeyA(HKEY_CLASSES_ROOT, ("CLSID\\" + clsid + "\\InprocServer32").c_str());
        RegDeleteKeyA(HKEY_CLASSES_ROOT, ("CLSID\\" + clsid).c_str());
    }
    return S_OK;
}

// Test hooks: the log of settings (one line each), and the unit's state bits and modes.
extern "C" int WINAPI StandInReadLog(char *buffer, int size)
{
    EnterCriticalSection(&g_logLock);
    // The full length is returned even when lstrcpynA cuts the text to size - 1 characters, so a
    // caller can tell. The log is emptied in either case; a null buffer just discards it.
    int length = static_cast<int>(g_log.size());
    if (buffer && size > 0) lstrcpynA(buffer, g_log.c_str(), size);
    g_log.clear();
    LeaveCriticalSection(&g_logLock);
    return length;
}

// Takes effect at the next audio call, on existing objects too; a mode set through put_TVAudioMode
// stays.
extern "C" void WINAPI StandInSetState(long stateBits, long availableModes)
{
    g_stateBits = stateBits;
    g_availableModes = availableModes;
}
