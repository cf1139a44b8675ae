// The registration exports of a server that enters its class table only; compiled into each
// such server DLL with ServerModule.cpp.
#include "ComServer.h"

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer()
{
    return ServerRegister(ServerModule(), true);
}
extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer()
{
    return ServerRegister(ServerModule(), false);
}
