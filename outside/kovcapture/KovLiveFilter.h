// What the card's live sources share: paused they send nothing, and they time their samples
// by the graph's clock.
#pragma once
#include "BaseFilter.h"
#include "OutputPin.h"
#include <atomic>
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

// IKsPropertySet of a pin: its category, read only. The pin's own IUnknown serves it.
class CPinCategoryProperty : public IKsPropertySet {
public:
    explicit CPinCategoryProperty(const GUID &category) : category_(category) {}
    virtual ~CPinCategoryProperty() = default;
    HRESULT STDMETHODCALLTYPE Set(REFGUID, DWORD, void *, DWORD, void *, DWORD) override
    {
        return E_PROP_ID_UNSUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE Get(REFGUID set, DWORD id, void *, DWORD, void *data, DWORD size,
                                  DWORD *returned) override
    {
        if (set != AMPROPSETID_Pin) return E_PROP_SET_UNSUPPORTED;
        if (id != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
        if (!data) return E_POINTER;
        if (size < sizeof(GUID)) return E_UNEXPECTED;
        *static_cast<GUID *>(data) = category_;
        if (returned) *returned = sizeof(GUID);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE QuerySupported(REFGUID set, DWORD id, DWORD *support) override
    {
        if (set != AMPROPSETID_Pin) return E_PROP_SET_UNSUPPORTED;
        if (id != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
        if (support) *support = KSPROPERTY_SUPPORT_GET;
        return S_OK;
    }

private:
    GUID category_;
};

// An output pin fed by a thread of its own while the filter is active; Stream runs until
// quit_ is set (a thread waiting for a buffer is released by the decommit).
class CKovStreamPin : public CBaseOutputPin {
public:
    using CBaseOutputPin::CBaseOutputPin;
    HRESULT Active() override
    {
        HRESULT hr = CBaseOutputPin::Active();
        if (FAILED(hr)) return hr;
        quit_ = false;
        ResetCounts();
        thread_ = CreateThread(nullptr, 0, ThreadMain, this, 0, nullptr);
        return thread_ ? S_OK : E_FAIL;
    }
    HRESULT Inactive() override
    {
        quit_ = true;
        HRESULT hr = CBaseOutputPin::Inactive();
        if (thread_) {
            WaitForSingleObject(thread_, INFINITE);
            CloseHandle(thread_);
            thread_ = nullptr;
        }
        return hr;
    }

protected:
    virtual void Stream() = 0;
    virtual void ResetCounts() {}
    std::atomic<bool> quit_{false};

private:
    static DWORD WINAPI ThreadMain(void *self)
    {
        static_cast<CKovStreamPin *>(self)->Stream();
        return 0;
    }
    HANDLE thread_ = nullptr;
};
