/*
 * Answers IDispatch calls by passing them to an ITypeInfo read from the registered quartz type
 * library. Every method that needs the type information calls Load first, which fetches it once
 * and keeps it in info_ until destruction. A failed Load goes back to the caller and is tried
 * again on the next call.
 */
#include "DispatchBase.h"

#include <control.h>

CDispatchTypeInfo::~CDispatchTypeInfo()
{
    if (info_) info_->Release();
}

HRESULT CDispatchTypeInfo::Load()
{
    if (info_) return S_OK;
    ITypeLib *lib = nullptr;
    HRESULT hr = LoadRegTypeLib(LIBID_QuartzTypeLib, 1, 0, LOCALE_SYSTEM_DEFAULT, &lib);
    if (FAILED(hr)) return hr;
    hr = lib->GetTypeInfoOfGuid(iid_, &info_);
    // The local library reference goes whether or not the lookup worked; info_ stays usable
    // without it.
    lib->Release();
    return hr;
}

HRESULT CDispatchTypeInfo::GetTypeInfoCount(UINT *n)
{
    if (!n) return E_POINTER;
    *n = 1;
    return S_OK;
}

HRESULT CDispatchTypeInfo::GetTypeInfo(UINT index, LCID, ITypeInfo **info)
{
    if (!info) return E_POINTER;
    *info = nullptr;
    if (index != 0) return DISP_E_BADINDEX;
    HRESULT hr = Load();
    if (FAILED(hr)) return hr;
    // The caller gets a reference of its own and must release it.
    info_->AddRef();
    *info = info_;
    return S_OK;
}

HRESULT CDispatchTypeInfo::GetIDsOfNames(REFIID riid, LPOLESTR *names, UINT count, LCID,
                                         DISPID *ids)
{
    if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    HRESULT hr = Load();
    if (FAILED(hr)) return hr;
    return info_->GetIDsOfNames(names, count, ids);
}

HRESULT CDispatchTypeInfo::Invoke(IDispatch *self, DISPID id, REFIID riid, LCID, WORD flags,
                                  DISPPARAMS *params, VARIANT *result, EXCEPINFO *excep,
                                  UINT *argErr)
{
    if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    HRESULT hr = Load();
    if (FAILED(hr)) return hr;
    return info_->Invoke(self, id, flags, params, result, excep, argErr);
}
