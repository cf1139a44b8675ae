// The four exports and the process attach of a server built on the class table; compiled
// into each server DLL.
#include "ComServer.h"

namespace {
HMODULE g_module = nullptr;
}

DWORD g_platformId = 0;

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        g_module = instance;
        DisableThreadLibraryCalls(instance);
        OSVERSIONINFOA v;
        v.dwOSVersionInfoSize = sizeof v;
        if (GetVersionExA(&v)) g_platformId = v.dwPlatformId;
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
    return ServerRegister(g_module, true);
}
extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer()
{
    return ServerRegister(g_module, false);
}
