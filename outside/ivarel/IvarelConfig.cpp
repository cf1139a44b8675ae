#include "IvarelFilters.h"

HRESULT STDMETHODCALLTYPE CIvarelConfig::SetValue(LONG code, LONG value)
{
    CAutoLock hold(&lock_);
    auto at = values_.find(code);
    if (at == values_.end()) return E_INVALIDARG;
    at->second = value;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CIvarelConfig::GetValue(LONG code, LONG *value)
{
    if (!value) return E_POINTER;
    CAutoLock hold(&lock_);
    auto at = values_.find(code);
    if (at == values_.end()) return E_INVALIDARG;
    *value = at->second;
    return S_OK;
}

LONG CIvarelConfig::Value(LONG code)
{
    LONG v = 0;
    GetValue(code, &v);
    return v;
}
