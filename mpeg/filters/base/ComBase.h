// COM plumbing of the filter classes: a non-delegating IUnknown for aggregation, the
// server-wide object count, and the QueryInterface helper.
#pragma once
#include <windows.h>
#include <objbase.h>

struct INonDelegatingUnknown {
    virtual HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void **out) = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingAddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingRelease() = 0;
};

// Objects alive in this server (constructed and not yet destroyed) and server locks.
LONG ServerObjectCount();
LONG ServerLockCount();
void ServerLock(bool lock);

class CUnknown : public INonDelegatingUnknown {
public:
    // outer: the aggregating object, or null for a stand-alone one.
    CUnknown(const char *name, IUnknown *outer);
    virtual ~CUnknown();
    CUnknown(const CUnknown &) = delete;
    CUnknown &operator=(const CUnknown &) = delete;

    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void **out) override;
    ULONG STDMETHODCALLTYPE NonDelegatingAddRef() override;
    ULONG STDMETHODCALLTYPE NonDelegatingRelease() override;
    IUnknown *GetOwner() const { return owner_; }
    IUnknown *NonDelegating()
    {
        return reinterpret_cast<IUnknown *>(static_cast<INonDelegatingUnknown *>(this));
    }
    const char *ObjectName() const { return name_; }

protected:
    volatile LONG ref_ = 0;

private:
    const char *name_;
    IUnknown *owner_;
};

// AddRefs p and stores it in *out.
HRESULT GetInterface(IUnknown *p, void **out);

// The IUnknown methods of an interface implemented by a CUnknown: they go to the owner.
#define DECLARE_IUNKNOWN                                                                           \
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override                      \
    {                                                                                              \
        return GetOwner()->QueryInterface(iid, out);                                               \
    }                                                                                              \
    ULONG STDMETHODCALLTYPE AddRef() override                                                      \
    {                                                                                              \
        return GetOwner()->AddRef();                                                               \
    }                                                                                              \
    ULONG STDMETHODCALLTYPE Release() override                                                     \
    {                                                                                              \
        return GetOwner()->Release();                                                              \
    }

// A critical section held for a scope.
class CCritSec {
public:
    CCritSec() { InitializeCriticalSection(&cs_); }
    ~CCritSec() { DeleteCriticalSection(&cs_); }
    CCritSec(const CCritSec &) = delete;
    CCritSec &operator=(const CCritSec &) = delete;
    void Lock() { EnterCriticalSection(&cs_); }
    void Unlock() { LeaveCriticalSection(&cs_); }

private:
    CRITICAL_SECTION cs_;
};

class CAutoLock {
public:
    explicit CAutoLock(CCritSec *lock) : lock_(lock) { lock_->Lock(); }
    ~CAutoLock() { lock_->Unlock(); }
    CAutoLock(const CAutoLock &) = delete;
    CAutoLock &operator=(const CAutoLock &) = delete;

private:
    CCritSec *lock_;
};

// Wide and ANSI copies in task memory or new[].
wchar_t *CoTaskStrDup(const wchar_t *s);
