// The Lumio DirectShow decoder stand-in: only its presence is looked for.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD, void *)
{
    return TRUE;
}
