// Module initialisation without a class library: the client table is opened under the loader
// lock (kernel objects only); the driver library is attached on first use.
#include "ClientTable.h"

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(instance);
        return App().Open() ? TRUE : FALSE;
    }
    // At process exit other threads are gone and the table goes with the process.
    if (reason == DLL_PROCESS_DETACH && !reserved) App().Close();
    return TRUE;
}
