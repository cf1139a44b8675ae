// Runtime installer helper: runs the decoder runtime installers placed beside it, switches the
// decoder's hardware acceleration off and deletes the installers, behind a wait dialog.
#pragma once
#include <windows.h>

int PerdixMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show);
DWORD WINAPI RuntimeInstallThread(void *);
// Runs fileName from the program's folder and waits for it; sets "DXVA" after a run; deletes the
// file when it exists. Always true.
bool RunAndDeleteInstaller(const char *fileName);
