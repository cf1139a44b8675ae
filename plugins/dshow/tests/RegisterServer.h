// Registers one of the COM servers beside the deliverables (DllRegisterServer of the DLL).
#pragma once
#include "TestKit.h"
#include <windows.h>

inline bool RegisterServer(const char *dll)
{
    HMODULE m = LoadLibraryA(qvtest::BinaryPathWindows(dll).c_str());
    if (!m) return false;
    typedef HRESULT(STDAPICALLTYPE * Call)();
    Call reg =
        reinterpret_cast<Call>(reinterpret_cast<void *>(GetProcAddress(m, "DllRegisterServer")));
    return reg && SUCCEEDED(reg());
}
