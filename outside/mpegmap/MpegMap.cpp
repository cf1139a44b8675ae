// MpegMap.dll: the platform's MPEG playback filters as the filter graph's file rendering finds
// them. Each class is entered in the filter mapper with its pins, media types and merit. The
// splitter's and the decoders' objects are Pirel's filters (created by Pirel's class id, which
// Pirel's own registration keeps out of the mapper); the colour converter is this server's own.
#include "ColourConverter.h"
#include <windows.h>
#include <objbase.h>
#include <strmif.h>
#include <uuids.h>

#include <cwchar>
#include <new>

namespace {

// Pirel's classes.
const GUID kPirelSplitter = {0x20bf3510, 0x03b2, 0x11d4, {0xb4, 0x78, 0x00, 0xa0, 0xc9, 0xb3, 0x22, 0x66}};
const GUID kPirelAudioDecoder = {0x968f30f0, 0x15d0, 0x11d4, {0xb4, 0x90, 0x00, 0xa0, 0xc9, 0xb3, 0x22, 0x66}};
const GUID kPirelVideoDecoder = {0x2ba3a850, 0x27e5, 0x11d4, {0xb4, 0xa2, 0x00, 0xa0, 0xc9, 0xb3, 0x22, 0x66}};

// This server's classes.
const GUID kSplitter = {0xb9584e19, 0x8e81, 0x4327, {0x9f, 0xac, 0xb6, 0xb3, 0x24, 0x65, 0x32, 0x23}};
const GUID kAudioDecoder = {0x926bc48a, 0x972d, 0x4389, {0xa8, 0x9b, 0xf0, 0x05, 0x39, 0x07, 0xd1, 0x89}};
const GUID kVideoDecoder = {0xfe9b8359, 0x1e5e, 0x4c08, {0x89, 0x9c, 0x92, 0x49, 0xe4, 0xff, 0xf7, 0xf1}};

// Media subtypes the pins name.
const GUID kMpeg2Program = {0xe06d8022, 0xdb46, 0x11cf, {0xb4, 0xd1, 0x00, 0x80, 0x5f, 0x6c, 0xbb, 0xea}};
const GUID kMpeg2Video = {0xe06d8026, 0xdb46, 0x11cf, {0xb4, 0xd1, 0x00, 0x80, 0x5f, 0x6c, 0xbb, 0xea}};
const GUID kMpeg2Audio = {0xe06d802b, 0xdb46, 0x11cf, {0xb4, 0xd1, 0x00, 0x80, 0x5f, 0x6c, 0xbb, 0xea}};
const GUID kDolbyAc3 = {0xe06d802c, 0xdb46, 0x11cf, {0xb4, 0xd1, 0x00, 0x80, 0x5f, 0x6c, 0xbb, 0xea}};
const GUID kDvdLpcm = {0xe06d8032, 0xdb46, 0x11cf, {0xb4, 0xd1, 0x00, 0x80, 0x5f, 0x6c, 0xbb, 0xea}};
const GUID kMpeg1AudioPayload = {0x00000050, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

const REGPINTYPES kSplitterIn[] = {
    {&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG1System}, {&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG1VideoCD},
    {&MEDIATYPE_Stream, &kMpeg2Program},            {&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG1Video},
    {&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG1Audio},  {&MEDIATYPE_Stream, &kMpeg2Video},
    {&MEDIATYPE_Stream, &kMpeg2Audio},              {&MEDIATYPE_Stream, &kDolbyAc3}};
const REGPINTYPES kSplitterAudio[] = {
    {&MEDIATYPE_Audio, &kMpeg1AudioPayload}, {&MEDIATYPE_Audio, &kDolbyAc3}, {&MEDIATYPE_Audio, &kDvdLpcm}};
const REGPINTYPES kSplitterVideo[] = {
    {&MEDIATYPE_Video, &MEDIASUBTYPE_MPEG1Payload}, {&MEDIATYPE_Video, &kMpeg2Video}};
// Narrower than the splitter's audio pin, which also names AC-3 and LPCM: this decoder is
// registered for MPEG audio alone.
const REGPINTYPES kAudioIn[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_MPEG1Payload},
                                {&MEDIATYPE_Audio, &kMpeg1AudioPayload},
                                {&MEDIATYPE_Audio, &kMpeg2Audio}};
const REGPINTYPES kAudioOut[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM}};
const REGPINTYPES kVideoIn[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_MPEG1Payload},
                                {&MEDIATYPE_Video, &kMpeg2Video}};
const REGPINTYPES kVideoOut[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_YUY2}, {&MEDIATYPE_Video, &MEDIASUBTYPE_UYVY}};
const REGPINTYPES kRgbOut[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_RGB24}};

// Fills a REGFILTERPINS in field order: name, rendered, output, may be absent, may be many, two
// connection fields left empty, then the type count and list. The count comes from sizeof, so
// types must be the array itself; a pointer would give a wrong count.
#define PINS(name, out, zero, types) \
    {const_cast<LPWSTR>(name), FALSE, out, zero, FALSE, &CLSID_NULL, nullptr, \
     UINT(sizeof types / sizeof types[0]), types}

// Both outputs are marked as allowed to be absent, since a stream may carry sound or pictures
// alone. The input is not.
const REGFILTERPINS kSplitterPins[] = {PINS(L"Input", FALSE, FALSE, kSplitterIn),
                                       PINS(L"Audio", TRUE, TRUE, kSplitterAudio),
                                       PINS(L"Video", TRUE, TRUE, kSplitterVideo)};
const REGFILTERPINS kAudioPins[] = {PINS(L"Input", FALSE, FALSE, kAudioIn),
                                    PINS(L"Output", TRUE, FALSE, kAudioOut)};
const REGFILTERPINS kVideoPins[] = {PINS(L"Input", FALSE, FALSE, kVideoIn),
                                    PINS(L"Output", TRUE, FALSE, kVideoOut)};
// The converter's input shares the video decoder's output list, so a subtype added there is
// announced for the converter as well. CColourConverterFilter::CheckInputType must then accept it
// too, or the mapper offers a filter that refuses the connection.
const REGFILTERPINS kConverterPins[] = {PINS(L"Input", FALSE, FALSE, kVideoOut),
                                        PINS(L"Output", TRUE, FALSE, kRgbOut)};

// One registered class. Registration reads the name, merit and pins, while the class factory needs
// just clsid and target. pinCount is written by hand and must equal the length of the pins array,
// for example 3 for the splitter and 2 for a decoder.
struct Row {
    const wchar_t *name;
    const GUID *clsid;
    const GUID *target;  // null: an object of this server
    DWORD merit;
    const REGFILTERPINS *pins;
    ULONG pinCount;
};

// The splitter and the decoders come before the system's own MPEG filters (whose merits are
// MERIT_NORMAL and 0x03680001). Of Wine's video renderers only the default one takes packed YUV;
// the converter comes just after it, for a renderer that needs RGB.
const Row kRows[] = {
    {L"Platform MPEG Splitter", &kSplitter, &kPirelSplitter, MERIT_NORMAL + 0x100, kSplitterPins, 3},
    {L"Platform MPEG Video Decoder", &kVideoDecoder, &kPirelVideoDecoder, 0x03680100, kVideoPins, 2},
    {L"Platform MPEG Audio Decoder", &kAudioDecoder, &kPirelAudioDecoder, 0x03680100, kAudioPins, 2},
    {L"Platform Colour Converter", &CLSID_PlatformColourConverter, nullptr, MERIT_PREFERRED - 1,
     kConverterPins, 2},
};

// Set when the DLL is loaded. Register needs it to find this DLL's own path, as a null module
// would give the path of the host program.
HMODULE g_module = nullptr;

// Makes objects for one row of the table. It holds a reference to the row and not a copy, which
// works because kRows lives as long as the DLL. The count starts at 1 for the creator, who must
// release it after handing out an interface.
class Factory final : public IClassFactory {
public:
    explicit Factory(const Row &row) : row_(row) {}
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
        // For the splitter and the decoders this class is only an alias: creation goes on to the
        // other server's class id, with the outer object, interface and result passed through. The
        // object made is then that server's, so it reports its own class id and not the one in
        // this table.
        if (row_.target) return CoCreateInstance(*row_.target, outer, CLSCTX_INPROC_SERVER, iid, out);
        if (!out) return E_POINTER;
        *out = nullptr;
        // COM lets an aggregating caller ask for nothing but IUnknown at creation, because the
        // outer object must hold the inner one's own, non-delegating IUnknown.
        if (outer && iid != IID_IUnknown) return E_NOINTERFACE;
        HRESULT hr = S_OK;
        CUnknown *obj = CColourConverterFilter::Create(outer, &hr);
        if (!obj) return E_OUTOFMEMORY;
        if (FAILED(hr)) {
            delete obj;
            return hr;
        }
        // This reference keeps the object alive during the query. A successful query adds the
        // caller's reference before this one is dropped; after a failed query, the release gives
        // up the one taken here. The non-delegating calls are needed because the ordinary ones
        // would go to the outer object when aggregated.
        obj->NonDelegatingAddRef();
        hr = obj->NonDelegatingQueryInterface(iid, out);
        obj->NonDelegatingRelease();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

private:
    volatile LONG ref_ = 1;
    const Row &row_;
};

HRESULT WriteClass(const Row &row, const wchar_t *path)
{
    wchar_t guid[40], key[64];
    StringFromGUID2(*row.clsid, guid, 40);
    _snwprintf(key, 64, L"CLSID\\%ls\\InprocServer32", guid);
    // _snwprintf writes no terminator when the text fills the buffer, so one is set by hand. The
    // usual text takes 59 characters: 6 for the prefix, 38 for the braced GUID and 15 for the
    // subkey.
    key[63] = 0;
    HKEY k;
    LONG e = RegCreateKeyExW(HKEY_CLASSES_ROOT, key, 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr);
    if (e != ERROR_SUCCESS) return HRESULT_FROM_WIN32(e);
    e = RegSetValueExW(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE *>(path),
                       DWORD((wcslen(path) + 1) * sizeof(wchar_t)));
    if (e == ERROR_SUCCESS)
        e = RegSetValueExW(k, L"ThreadingModel", 0, REG_SZ, reinterpret_cast<const BYTE *>(L"Both"),
                           5 * sizeof(wchar_t));
    RegCloseKey(k);
    return HRESULT_FROM_WIN32(e);
}

void DeleteClass(const Row &row)
{
    wchar_t guid[40], key[64];
    StringFromGUID2(*row.clsid, guid, 40);
    _snwprintf(key, 64, L"CLSID\\%ls\\InprocServer32", guid);
    key[63] = 0;
    // RegDeleteKeyW refuses a key that still has subkeys, so InprocServer32 goes before its
    // parent. The results are ignored, which lets unregistering succeed when the keys are already
    // gone.
    RegDeleteKeyW(HKEY_CLASSES_ROOT, key);
    _snwprintf(key, 64, L"CLSID\\%ls", guid);
    RegDeleteKeyW(HKEY_CLASSES_ROOT, key);
}

// Enters the rows of kRows in the registry and the filter mapper, or takes them out. The caller
// must have initialised COM on this thread, since the mapper is a COM object. When registering,
// the first row that fails ends the loop and its error is returned.
HRESULT Register(bool on)
{
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(g_module, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return HRESULT_FROM_WIN32(GetLastError());
    IFilterMapper2 *mapper = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IFilterMapper2, reinterpret_cast<void **>(&mapper));
    if (FAILED(hr)) return hr;
    for (const Row &row : kRows) {
        if (on) {
            // The class key comes first, so the mapper gets an entry only for a class that COM can
            // already find.
            hr = WriteClass(row, path);
            REGFILTER2 rf = {};
            rf.dwVersion = 1;
            rf.dwMerit = row.merit;
            rf.cPins = row.pinCount;
            rf.rgPins = row.pins;
            if (SUCCEEDED(hr))
                hr = mapper->RegisterFilter(*row.clsid, row.name, nullptr,
                                            &CLSID_LegacyAmFilterCategory, nullptr, &rf);
        } else {
            // The category and the null instance name must match those given to RegisterFilter, or
            // the mapper looks for a different entry. Its result is not kept, so a missing entry
            // does not stop the remaining rows.
            mapper->UnregisterFilter(&CLSID_LegacyAmFilterCategory, nullptr, *row.clsid);
            DeleteClass(row);
        }
        if (FAILED(hr)) break;
    }
    mapper->Release();
    // Other success codes become plain S_OK, so callers may compare with S_OK exactly.
    return FAILED(hr) ? hr : S_OK;
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        g_module = instance;
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void **out)
{
    if (!out) return E_POINTER;
    *out = nullptr;
    for (const Row &row : kRows) {
        // Only this server's own ids match. Asking here for one of the target ids ends in
        // CLASS_E_CLASSNOTAVAILABLE.
        if (*row.clsid != clsid) continue;
        Factory *f = new (std::nothrow) Factory(row);
        if (!f) return E_OUTOFMEMORY;
        HRESULT hr = f->QueryInterface(iid, out);
        // Drops the creator's reference. After a successful query the caller's reference keeps the
        // factory alive; after a failed one this deletes it.
        f->Release();
        return hr;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow()
{
    return ServerObjectCount() == 0 ? S_OK : S_FALSE;
}

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer()
{
    return Register(true);
}

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer()
{
    return Register(false);
}
