/*
 * Gives back this process's board and driver attachments when the DLL unloads.
 */
#include "DriverLibraryApp.h"

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void *)
{
    if (reason == DLL_PROCESS_DETACH) zorbin::App().LibraryEnd();
    return TRUE;
}
