/*
 * Reports the active ANSI code page as a plain int.
 */
#include <windows.h>
int QvSmoke() { return (int)GetACP(); }
