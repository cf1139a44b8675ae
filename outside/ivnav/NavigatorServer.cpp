// The navigator's server entry points. Besides its class it enters itself in the filter mapper
// under the DirectShow filters category, where the DVD plug-in looks for it by friendly name.
#include "ComServer.h"
#include <strmif.h>
#include <uuids.h>

extern const CLSID CLSID_IvarelNavigatorStandIn;

namespace {

HRESULT MapperEntry(bool on)
{
    IFilterMapper2 *mapper = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IFilterMapper2, reinterpret_cast<void **>(&mapper));
    if (FAILED(hr)) return hr;
    if (on) {
        REGFILTER2 rf = {};
        rf.dwVersion = 1;
        rf.dwMerit = MERIT_DO_NOT_USE;
        rf.cPins = 0;
        rf.rgPins = nullptr;
        hr = mapper->RegisterFilter(CLSID_IvarelNavigatorStandIn, L"Ivarel Navigator", nullptr,
                                    &CLSID_LegacyAmFilterCategory, nullptr, &rf);
    } else {
        hr = mapper->UnregisterFilter(&CLSID_LegacyAmFilterCategory, nullptr,
                                      CLSID_IvarelNavigatorStandIn);
    }
    mapper->Release();
    return hr;
}

}  // namespace

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer()
{
    HRESULT hr = ServerRegister(ServerModule(), true);
    return SUCCEEDED(hr) ? MapperEntry(true) : hr;
}

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer()
{
    MapperEntry(false);
    return ServerRegister(ServerModule(), false);
}
