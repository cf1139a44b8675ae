// IDispatch for the automation interfaces of the filters (IMediaPosition, IBasicAudio),
// answered from the type information in the platform's quartz type library.
#pragma once
#include <oaidl.h>

// Type information holder that a class keeps as a member and forwards its four IDispatch methods
// to, as the macro below does. It is bound to one interface id for life and loads that interface's
// description on first use. Copying is disabled because info_ is a counted reference that the
// destructor releases once.
class CDispatchTypeInfo {
public:
    // Stores the id only; the type library is not touched until a method calls Load.
    explicit CDispatchTypeInfo(const IID &iid) : iid_(iid) {}
    ~CDispatchTypeInfo();
    CDispatchTypeInfo(const CDispatchTypeInfo &) = delete;
    CDispatchTypeInfo &operator=(const CDispatchTypeInfo &) = delete;

    // Reports 1 without loading anything, so success here does not promise that GetTypeInfo will
    // succeed.
    HRESULT GetTypeInfoCount(UINT *n);
    // Only index 0 is accepted; *info is null on each failure past the pointer check.
    HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo **info);
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR *names, UINT count, LCID lcid, DISPID *ids);
    // self must be the object's pointer for the interface iid_ names, because the type information
    // calls through its vtable.
    HRESULT Invoke(IDispatch *self, DISPID id, REFIID riid, LCID lcid, WORD flags,
                   DISPPARAMS *params, VARIANT *result, EXCEPINFO *excep, UINT *argErr);

private:
    // Returns S_OK at once when info_ is already set.
    HRESULT Load();
    IID iid_;
    // Owned reference, null until a Load succeeds.
    ITypeInfo *info_ = nullptr;
};

// The IDispatch methods of a class holding a CDispatchTypeInfo member named dispatch_.
#define DECLARE_IDISPATCH                                                                          \
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT *n) override                                   \
    {                                                                                              \
        return dispatch_.GetTypeInfoCount(n);                                                      \
    }                                                                                              \
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT i, LCID l, ITypeInfo **t) override                  \
    {                                                                                              \
        return dispatch_.GetTypeInfo(i, l, t);                                                     \
    }                                                                                              \
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID r, LPOLESTR *n, UINT c, LCID l, DISPID *d)      \
        override                                                                                   \
    {                                                                                              \
        return dispatch_.GetIDsOfNames(r, n, c, l, d);                                             \
    }                                                                                              \
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID r, LCID l, WORD f, DISPPARAMS *p,           \
                                     VARIANT *v, EXCEPINFO *e, UINT *a) override                   \
    {                                                                                              \
        return dispatch_.Invoke(this, id, r, l, f, p, v, e, a);                                    \
    }
