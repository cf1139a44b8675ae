// Registers one of the COM servers beside the deliverables (DllRegisterServer of the DLL).
#pragma once
#include "TestKit.h"
#include <windows.h>

inline bool RegisterServer(const char *dll)
{
    return SUCCEEDED(qvtest::CallServerEntry(dll, "DllRegisterServer"));
}
