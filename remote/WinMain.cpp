/*
 * Hands the process entry point's arguments to TamselMain and returns its result.
 */
#include "Tamsel.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show)
{
    return TamselMain(instance, previous, commandLine, show);
}
