// A stand-in module for the library in the tests: it carries the library's resources (linked in
// from brakel.rc) and, copied into a test's output folder, gives the library its folder there.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID)
{
    return TRUE;
}
