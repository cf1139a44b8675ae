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

void CIvarelConfig::NoteSettings(const char *filter)
{
    char path[96];
    wsprintfA(path, "Software\\Ivarel\\StandIn\\%s", filter);
    HKEY k;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr) != ERROR_SUCCESS)
        return;
    CAutoLock hold(&lock_);
    for (const auto &entry : values_) {
        char name[16];
        wsprintfA(name, "Code%ld", entry.first);
        DWORD value = DWORD(entry.second);
        RegSetValueExA(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value), sizeof value);
    }
    RegCloseKey(k);
}
