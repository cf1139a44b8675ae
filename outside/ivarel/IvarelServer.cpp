// IvarelMpeg.dll: the class table, and the encoders' entries in the video and the audio
// compressor category, where the graph's users find them by name.
#include "ComServer.h"
#include "IvarelFilters.h"
#include <uuids.h>
#include <cstdio>
#include <cstring>

const CLSID CLSID_IvarelVideoEncoder = {
    0x317DDB65, 0x870E, 0x11D3, {0x9C, 0x32, 0x00, 0x10, 0x4B, 0x38, 0x01, 0xF6}};
const CLSID CLSID_IvarelAudioEncoder = {
    0x0CD2E141, 0x8D60, 0x11D3, {0x9C, 0x32, 0x00, 0x10, 0x4B, 0x38, 0x01, 0xF6}};
const CLSID CLSID_IvarelMultiplexer = {
    0x317DDB63, 0x870E, 0x11D3, {0x9C, 0x32, 0x00, 0x10, 0x4B, 0x38, 0x01, 0xF7}};

const ClassTemplate g_classTemplates[] = {
    {L"Ivarel MPEG Video Encoder", &CLSID_IvarelVideoEncoder, CIvarelVideoEncoder::Create},
    {L"Ivarel MPEG Audio Encoder", &CLSID_IvarelAudioEncoder, CIvarelAudioEncoder::Create},
    {L"Ivarel Multiplexer", &CLSID_IvarelMultiplexer, CIvarelMultiplexer::Create},
};
const int g_classTemplateCount = 3;

DWORD g_platformId = 0;

namespace {

HMODULE g_module = nullptr;

struct Entry {
    const GUID *category;
    const CLSID *clsid;
    const char *name;
};
const Entry kEntries[] = {
    {&CLSID_VideoCompressorCategory, &CLSID_IvarelVideoEncoder, "Ivarel MPEG Video Encoder"},
    {&CLSID_AudioCompressorCategory, &CLSID_IvarelAudioEncoder, "Ivarel MPEG Audio Encoder"},
};

void GuidText(const GUID &g, char *text, size_t size)
{
    snprintf(text, size, "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2,
             g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5],
             g.Data4[6], g.Data4[7]);
}

void InstanceKey(const Entry &e, char *path, size_t size)
{
    char category[40], clsid[40];
    GuidText(*e.category, category, sizeof category);
    GuidText(*e.clsid, clsid, sizeof clsid);
    snprintf(path, size, "CLSID\\%s\\Instance\\%s", category, clsid);
}

bool Enter(const Entry &e)
{
    char path[160], clsid[40];
    InstanceKey(e, path, sizeof path);
    GuidText(*e.clsid, clsid, sizeof clsid);
    HKEY key;
    if (RegCreateKeyExA(HKEY_CLASSES_ROOT, path, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return false;
    LONG r = RegSetValueExA(key, "FriendlyName", 0, REG_SZ, reinterpret_cast<const BYTE *>(e.name),
                            static_cast<DWORD>(strlen(e.name) + 1));
    if (r == ERROR_SUCCESS)
        r = RegSetValueExA(key, "CLSID", 0, REG_SZ, reinterpret_cast<const BYTE *>(clsid),
                           static_cast<DWORD>(strlen(clsid) + 1));
    RegCloseKey(key);
    return r == ERROR_SUCCESS;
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
    return ServerGetClassObject(clsid, iid, out);
}
extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow()
{
    return ServerCanUnloadNow();
}

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer()
{
    HRESULT hr = ServerRegister(g_module, true);
    if (FAILED(hr)) return hr;
    for (const Entry &e : kEntries)
        if (!Enter(e)) return E_FAIL;
    return S_OK;
}

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer()
{
    for (const Entry &e : kEntries) {
        char path[160];
        InstanceKey(e, path, sizeof path);
        RegDeleteKeyA(HKEY_CLASSES_ROOT, path);
    }
    return ServerRegister(g_module, false);
}
