// The process attach and the class-object exports of a server built on the class table;
// compiled into each server DLL, beside its registration exports (ServerEntry.cpp, or the
// server's own when it enters more than its classes).
#include "ComServer.h"

namespace {
HMODULE g_module = nullptr;
}

DWORD g_platformId = 0;

HMODULE ServerModule()
{
    return g_module;
}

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
