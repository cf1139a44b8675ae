// What the card's live sources share: paused they send nothing, and they time their samples
// by the graph's clock.
#pragma once
#include "BaseFilter.h"
#include <strmif.h>
#include <uuids.h>
#include <vfwmsgs.h>

class CKovLiveFilter : public CBaseFilter {
public:
    CKovLiveFilter(const char *name, IUnknown *outer, CCritSec *lock, REFCLSID clsid)
        : CBaseFilter(name, outer, lock, clsid)
    {}
    HRESULT STDMETHODCALLTYPE GetState(DWORD ms, FILTER_STATE *state) override
    {
        HRESULT hr = CBaseFilter::GetState(ms, state);
        return hr == S_OK && *state == State_Paused ? VFW_S_CANT_CUE : hr;
    }
    // Stream time now (the tick count's without a clock).
    REFERENCE_TIME StreamTime()
    {
        REFERENCE_TIME now = 0;
        if (!clock_ || FAILED(clock_->GetTime(&now)))
            return static_cast<REFERENCE_TIME>(GetTickCount()) * 10000 - start_;
        return now - start_;
    }
};

// IKsPropertySet of a pin: its category (capture unless said), read only.
inline HRESULT CapturePinCategoryGet(REFGUID set, DWORD id, void *data, DWORD size,
                                     DWORD *returned, const GUID &category = PIN_CATEGORY_CAPTURE)
{
    if (set != AMPROPSETID_Pin) return E_PROP_SET_UNSUPPORTED;
    if (id != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
    if (!data) return E_POINTER;
    if (size < sizeof(GUID)) return E_UNEXPECTED;
    *static_cast<GUID *>(data) = category;
    if (returned) *returned = sizeof(GUID);
    return S_OK;
}
inline HRESULT CapturePinCategorySupport(REFGUID set, DWORD id, DWORD *support)
{
    if (set != AMPROPSETID_Pin) return E_PROP_SET_UNSUPPORTED;
    if (id != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
    if (support) *support = KSPROPERTY_SUPPORT_GET;
    return S_OK;
}
