// DllRegisterServer writes the classes under HKCR\CLSID and each category entry under
// HKCR\CLSID\{category}\Instance\{clsid} ("FriendlyName", "CLSID"); DllUnregisterServer takes
// both away again.
#include "CategoryServer.h"
#include <cstdio>
#include <cstring>

namespace {

void GuidText(const GUID &g, char *text, size_t size)
{
    snprintf(text, size, "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2,
             g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5],
             g.Data4[6], g.Data4[7]);
}

void InstanceKey(const CategoryEntry &e, char *path, size_t size)
{
    char category[40], clsid[40];
    GuidText(*e.category, category, sizeof category);
    GuidText(*e.clsid, clsid, sizeof clsid);
    snprintf(path, size, "CLSID\\%s\\Instance\\%s", category, clsid);
}

bool Enter(const CategoryEntry &e)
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

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer()
{
    HRESULT hr = ServerRegister(ServerModule(), true);
    if (FAILED(hr)) return hr;
    for (int i = 0; i < g_categoryEntryCount; ++i)
        if (!Enter(g_categoryEntries[i])) return E_FAIL;
    return S_OK;
}

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer()
{
    for (int i = 0; i < g_categoryEntryCount; ++i) {
        char path[160];
        InstanceKey(g_categoryEntries[i], path, sizeof path);
        RegDeleteKeyA(HKEY_CLASSES_ROOT, path);
    }
    return ServerRegister(ServerModule(), false);
}
