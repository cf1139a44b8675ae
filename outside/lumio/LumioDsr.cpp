// LumioDsr.dll: the Lumio decoders "Quorvex MPEG Video Decoder (Direct Show)" and "Quorvex MPEG
// Audio Decoder (Direct Show)", each Pirel's decoder (aggregated) with the configuration
// interface of one value: a getter and a setter of an int; the Lumio renderer and the colour
// space converter of its monitor chain. What the interface is asked is noted
// under HKCU "Software\Quorvex\Lumio7300\StandIn" ("VideoValue"/"AudioValue" the last value set,
// "VideoReads"/"AudioReads" the number of reads), where tests look for it.
#include "LumioConverter.h"
#include "LumioRenderer.h"
#include <windows.h>
#include <objbase.h>

#include <cwchar>
#include <new>

namespace {

const GUID kPirelAudioDecoder = {0x968f30f0, 0x15d0, 0x11d4, {0xb4, 0x90, 0x00, 0xa0, 0xc9, 0xb3, 0x22, 0x66}};
const GUID kPirelVideoDecoder = {0x2ba3a850, 0x27e5, 0x11d4, {0xb4, 0xa2, 0x00, 0xa0, 0xc9, 0xb3, 0x22, 0x66}};
const CLSID kVideoDecoder = {0x0F97A596, 0x6BF1, 0x4162, {0x86, 0x57, 0x25, 0x25, 0x55, 0x13, 0xEB, 0xAE}};
const CLSID kAudioDecoder = {0x8016CD92, 0xAAAB, 0x4482, {0x95, 0x05, 0x10, 0x08, 0x31, 0xFE, 0x94, 0xE4}};
const IID kVideoConfig = {0xE59897BD, 0x7A42, 0x442A, {0xB7, 0x81, 0xE8, 0x98, 0x37, 0x5A, 0xDF, 0x09}};
const IID kAudioConfig = {0xEC15FC14, 0xE4AE, 0x41A4, {0x8F, 0x12, 0x22, 0xE6, 0xAE, 0x71, 0x17, 0x1A}};

// One class this DLL serves. With inner set, the factory builds a Decoder around that class and
// uses config and the two value names; with inner null it calls create, and those three fields
// stay null.
struct Kind {
    const wchar_t *name;
    const CLSID *clsid;
    const GUID *inner;  // null: a filter of ours, made by create
    const IID *config;
    const char *valueName, *readsName;
    CUnknown *(*create)(IUnknown *outer, HRESULT *hr);
};
// Class lookup, registration and unregistration all walk this table, so a row added here is served
// and registered without further changes. Factories and decoders keep references to the rows,
// which therefore must last as long as the DLL.
const Kind kKinds[] = {
    {L"Quorvex MPEG Video Decoder (Direct Show)", &kVideoDecoder, &kPirelVideoDecoder, &kVideoConfig,
     "VideoValue", "VideoReads", nullptr},
    {L"Quorvex MPEG Audio Decoder (Direct Show)", &kAudioDecoder, &kPirelAudioDecoder, &kAudioConfig,
     "AudioValue", "AudioReads", nullptr},
    {L"Lumio Renderer", &CLSID_LumioRendererStandIn, nullptr, nullptr, nullptr, nullptr,
     CLumioRenderer::Create},
    {L"Quorvex Color Space Converter", &CLSID_LumioConverterStandIn, nullptr, nullptr, nullptr,
     nullptr, CLumioConverter::Create},
};

// Set on process attach; DllRegisterServer needs it to find the DLL's own path instead of the host
// program's.
HMODULE g_module = nullptr;
// Counts the living Decoder objects; the filters made through create are covered by
// ServerObjectCount.
volatile LONG g_objects = 0;

// Callers reach these methods by their place in the vtable, so Get has to stay before Set, and
// both right after IUnknown's three.
struct IDecoderConfig : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Get(int *value) = 0;
    virtual HRESULT STDMETHODCALLTYPE Set(int value) = 0;
};

}  // namespace

// Has external linkage because the converter calls it too. A failure to open or write the key is
// dropped silently, so noting can never make a decoder call or a conversion fail. The key is
// created when it is not there yet.
void NoteStandIn(const char *name, DWORD value)
{
    HKEY k;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Quorvex\\Lumio7300\\StandIn", 0, nullptr, 0,
                        KEY_READ | KEY_WRITE, nullptr, &k, nullptr) != ERROR_SUCCESS)
        return;
    RegSetValueExA(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value), sizeof value);
    RegCloseKey(k);
}

namespace {

// A value that was never noted reads as 0, so the first read of a decoder is counted as 1.
DWORD Noted(const char *name)
{
    DWORD value = 0, size = sizeof value;
    RegGetValueA(HKEY_CURRENT_USER, "Software\\Quorvex\\Lumio7300\\StandIn", name, RRF_RT_REG_DWORD,
                 nullptr, &value, &size);
    return value;
}

// The decoder: the controlling unknown over Pirel's decoder, with the configuration interface.
class Decoder final : public IUnknown {
public:
    // Starts with one reference, held by the creator, and counts as a living object from here on.
    // The configuration object merely stores the pointer, so it may be given this before
    // construction ends.
    explicit Decoder(const Kind &kind) : kind_(kind), config_(this) { InterlockedIncrement(&g_objects); }
    ~Decoder() { InterlockedDecrement(&g_objects); }
    HRESULT Init()
    {
        // Passing this as the outer object makes the inner decoder an aggregate. COM then requires
        // that IUnknown be asked for, and what comes back is the inner object's own IUnknown, the
        // one that controls its lifetime.
        return CoCreateInstance(*kind_.inner, this, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                reinterpret_cast<void **>(&inner_));
    }
    // Answers for its own identity and the configuration interface and leaves the rest to the
    // inner decoder. IUnknown must be answered here, as a client has to get the same pointer
    // whichever interface it asks through.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override
    {
        if (!out) return E_POINTER;
        if (iid == IID_IUnknown) {
            *out = static_cast<IUnknown *>(this);
        } else if (iid == *kind_.config) {
            *out = static_cast<IDecoderConfig *>(&config_);
        } else {
            // No AddRef here: an aggregated object's interfaces count their references on the
            // outer object, so the inner call has already done it.
            return inner_->QueryInterface(iid, out);
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(InterlockedIncrement(&ref_)); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        LONG r = InterlockedDecrement(&ref_);
        if (r == 0) {
            ref_ = 1;  // the inner object's release may call back
            // The pointer is null when Init failed, and then there is nothing to release.
            if (inner_) inner_->Release();
            delete this;
        }
        return ULONG(r);
    }

private:
    // The configuration interface as a member of the decoder. It has no count of its own: all
    // three IUnknown methods go to the owner, so holding this interface keeps the whole decoder
    // alive, and the decoder's other interfaces can be reached from it.
    class Config final : public IDecoderConfig {
    public:
        explicit Config(Decoder *owner) : owner_(owner) {}
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override
        {
            return owner_->QueryInterface(iid, out);
        }
        ULONG STDMETHODCALLTYPE AddRef() override { return owner_->AddRef(); }
        ULONG STDMETHODCALLTYPE Release() override { return owner_->Release(); }
        HRESULT STDMETHODCALLTYPE Get(int *value) override
        {
            if (!value) return E_POINTER;
            *value = value_;
            // The count goes on from the number stored in the registry, so it adds up over several
            // decoders and runs. A call with a null pointer is not counted.
            NoteStandIn(owner_->kind_.readsName, Noted(owner_->kind_.readsName) + 1);
            return S_OK;
        }
        HRESULT STDMETHODCALLTYPE Set(int value) override
        {
            value_ = value;
            // The value is stored as an unsigned 32-bit number, so -1 is noted as 4294967295.
            NoteStandIn(owner_->kind_.valueName, DWORD(value));
            return S_OK;
        }

    private:
        Decoder *owner_;
        // Belongs to this decoder alone and starts at 0; a value noted by an earlier decoder is
        // not read back.
        int value_ = 0;
    };

    volatile LONG ref_ = 1;
    const Kind &kind_;
    Config config_;
    // Filled in by Init. QueryInterface uses it unchecked, so it may be called only after Init has
    // succeeded.
    IUnknown *inner_ = nullptr;
};

// Makes objects of one table row. Like Decoder it starts with one reference, which
// DllGetClassObject gives up after its query.
class Factory final : public IClassFactory {
public:
    explicit Factory(const Kind &kind) : kind_(kind) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override
    {
        if (!out) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *out = static_cast<IClassFactory *>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(InterlockedIncrement(&ref_)); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        LONG r = InterlockedDecrement(&ref_);
        if (r == 0) delete this;
        return ULONG(r);
    }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown *outer, REFIID iid, void **out) override
    {
        if (!out) return E_POINTER;
        *out = nullptr;
        // None of the classes can be made part of another object, although a Decoder itself
        // aggregates one.
        if (outer) return CLASS_E_NOAGGREGATION;
        if (!kind_.inner) {
            HRESULT hr = S_OK;
            CUnknown *obj = kind_.create(nullptr, &hr);
            if (!obj) return E_OUTOFMEMORY;
            // A constructor may fail after the allocation succeeded; the object has no reference
            // yet and is deleted directly.
            if (FAILED(hr)) {
                delete obj;
                return hr;
            }
            // A temporary reference around the query: if the interface is not supported, the
            // release below destroys the object; otherwise the caller's reference keeps it.
            obj->NonDelegatingAddRef();
            hr = obj->NonDelegatingQueryInterface(iid, out);
            obj->NonDelegatingRelease();
            return hr;
        }
        Decoder *d = new (std::nothrow) Decoder(kind_);
        if (!d) return E_OUTOFMEMORY;
        HRESULT hr = d->Init();
        if (SUCCEEDED(hr)) hr = d->QueryInterface(iid, out);
        // Gives up the constructor's reference. After a successful query the caller's remains;
        // after a failed Init or query this destroys the decoder.
        d->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

private:
    volatile LONG ref_ = 1;
    const Kind &kind_;
};

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        g_module = instance;
        // Nothing here depends on threads starting or ending, so those notifications are turned
        // off.
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}

// Finds the table row of the class and hands out a new factory for it; out stays null for an
// unknown class.
extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void **out)
{
    if (!out) return E_POINTER;
    *out = nullptr;
    for (const Kind &kind : kKinds) {
        if (*kind.clsid != clsid) continue;
        Factory *f = new (std::nothrow) Factory(kind);
        if (!f) return E_OUTOFMEMORY;
        HRESULT hr = f->QueryInterface(iid, out);
        // The query took its own reference, so this leaves the caller's, or deletes the factory if
        // the interface was refused.
        f->Release();
        return hr;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow()
{
    // Both counts must be zero, since decoders and filters are counted apart.
    return g_objects == 0 && ServerObjectCount() == 0 ? S_OK : S_FALSE;
}

// The classes under HKCR\CLSID (created by class id; nothing in the filter mapper).
extern "C" HRESULT STDAPICALLTYPE DllRegisterServer()
{
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(g_module, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return HRESULT_FROM_WIN32(GetLastError());
    for (const Kind &kind : kKinds) {
        wchar_t guid[40], key[80];
        StringFromGUID2(*kind.clsid, guid, 40);
        // A GUID in text form has 38 characters, so the key comes to 44 and fits; the explicit
        // null below covers _snwprintf, which does not end a text that fills the buffer.
        _snwprintf(key, 80, L"CLSID\\%ls", guid);
        key[79] = 0;
        HKEY k = nullptr, inproc = nullptr;
        // From here e carries the first error: each later step runs only while it is
        // ERROR_SUCCESS, and the handles opened so far are closed in either case. An error ends
        // the registration, leaving the earlier rows registered.
        LONG e = RegCreateKeyExW(HKEY_CLASSES_ROOT, key, 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr);
        if (e == ERROR_SUCCESS)
            e = RegSetValueExW(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE *>(kind.name),
                               DWORD((wcslen(kind.name) + 1) * sizeof(wchar_t)));
        if (e == ERROR_SUCCESS)
            e = RegCreateKeyExW(k, L"InprocServer32", 0, nullptr, 0, KEY_WRITE, nullptr, &inproc, nullptr);
        if (e == ERROR_SUCCESS)
            e = RegSetValueExW(inproc, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE *>(path),
                               DWORD((wcslen(path) + 1) * sizeof(wchar_t)));
        // Five characters, "Both" with its terminating null, as a registry string has to include
        // it.
        if (e == ERROR_SUCCESS)
            e = RegSetValueExW(inproc, L"ThreadingModel", 0, REG_SZ,
                               reinterpret_cast<const BYTE *>(L"Both"), 5 * sizeof(wchar_t));
        if (inproc) RegCloseKey(inproc);
        if (k) RegCloseKey(k);
        if (e != ERROR_SUCCESS) return HRESULT_FROM_WIN32(e);
    }
    return S_OK;
}

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer()
{
    // Results are ignored, so removing classes that were not registered also ends in S_OK.
    for (const Kind &kind : kKinds) {
        wchar_t guid[40], key[80];
        StringFromGUID2(*kind.clsid, guid, 40);
        _snwprintf(key, 80, L"CLSID\\%ls\\InprocServer32", guid);
        key[79] = 0;
        // The subkey goes first, because RegDeleteKey refuses a key that still has subkeys.
        RegDeleteKeyW(HKEY_CLASSES_ROOT, key);
        _snwprintf(key, 80, L"CLSID\\%ls", guid);
        RegDeleteKeyW(HKEY_CLASSES_ROOT, key);
    }
    return S_OK;
}
