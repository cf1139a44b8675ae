// A module of dialog templates and strings only, for the dialog and sheet bases' tests.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID)
{
    return TRUE;
}
