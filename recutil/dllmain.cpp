/*
 * Stores the module handle and then loads the channel tables when a process attaches the library.
 */
#include "channeltable.h"
#include "libstate.h"

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(instance);
        brakel::SetLibraryModule(instance);
        brakel::LoadChannelFile(brakel::ChannelFilePath());
    }
    return TRUE;
}
