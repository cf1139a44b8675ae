// The server's entry points: the classes under HKCR\CLSID, and the sources' entries in the
// video and the audio input device category, where the system device enumerator lists them by
// name.
#include "ComServer.h"
#include "KovCapture.h"
#include <uuids.h>
#include <cstdio>
#include <cstring>

namespace {

HMODULE g_module = nullptr;

void GuidText(const GUID &g, char *text, size_t size)
{
    snprintf(text, size, "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2,
             g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5],
             g.Data4[6], g.Data4[7]);
}

struct Device {
    const GUID *category;
    const CLSID *clsid;
    const char *name;
};
const Device kDevices[] = {
    {&CLSID_VideoInputDeviceCategory, &CLSID_KovCaptureSource, "KOV Capture"},
    {&CLSID_AudioInputDeviceCategory, &CLSID_KovAudioSource, "KOV Audio(HALYARD ONLY)"},
};

void InstanceKey(const Device &d, char *path, size_t size)
{
    char category[40], clsid[40];
    GuidText(*d.category, category, sizeof category);
    GuidText(*d.clsid, clsid, sizeof clsid);
    snprintf(path, size, "CLSID\\%s\\Instance\\%s", category, clsid);
}

bool EnterDevice(const Device &d)
{
    char path[160], clsid[40];
    InstanceKey(d, path, sizeof path);
    GuidText(*d.clsid, clsid, sizeof clsid);
    HKEY key;
    if (RegCreateKeyExA(HKEY_CLASSES_ROOT, path, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return false;
    LONG r = RegSetValueExA(key, "FriendlyName", 0, REG_SZ, reinterpret_cast<const BYTE *>(d.name),
                            static_cast<DWORD>(strlen(d.name) + 1));
    if (r == ERROR_SUCCESS)
        r = RegSetValueExA(key, "CLSID", 0, REG_SZ, reinterpret_cast<const BYTE *>(clsid),
                           static_cast<DWORD>(strlen(clsid) + 1));
    RegCloseKey(key);
    return r == ERROR_SUCCESS;
}

}  // namespace

DWORD g_platformId = 0;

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
    for (const Device &d : kDevices)
        if (!EnterDevice(d)) return E_FAIL;
    return S_OK;
}

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer()
{
    for (const Device &d : kDevices) {
        char path[160];
        InstanceKey(d, path, sizeof path);
        RegDeleteKeyA(HKEY_CLASSES_ROOT, path);
    }
    return ServerRegister(g_module, false);
}
