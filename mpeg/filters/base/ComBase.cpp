/*
 * Supplies reference counting and interface lookup for COM objects, alone or aggregated, and
 * counts live objects and locks for the whole server. The two global counters change through
 * interlocked calls and decide when the DLL may unload.
 */
#include "ComBase.h"

#include <string.h>

namespace {
volatile LONG g_objects = 0;
volatile LONG g_locks = 0;
}  // namespace

LONG ServerObjectCount()
{
    return g_objects;
}
LONG ServerLockCount()
{
    return g_locks;
}
void ServerLock(bool lock)
{
    if (lock)
        InterlockedIncrement(&g_locks);
    else
        InterlockedDecrement(&g_locks);
}

// Without an outer object the owner is this object's non-delegating IUnknown, so delegated calls
// end up at ref_.
CUnknown::CUnknown(const char *name, IUnknown *outer)
    : name_(name), owner_(outer ? outer : NonDelegating())
{
    InterlockedIncrement(&g_objects);
}

CUnknown::~CUnknown()
{
    InterlockedDecrement(&g_objects);
}

HRESULT STDMETHODCALLTYPE CUnknown::NonDelegatingQueryInterface(REFIID iid, void **out)
{
    if (!out) return E_POINTER;
    // An aggregating object needs this non-delegating IUnknown, as any other interface would route
    // its calls back to the owner.
    if (iid == IID_IUnknown) return GetInterface(NonDelegating(), out);
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CUnknown::NonDelegatingAddRef()
{
    return InterlockedIncrement(&ref_);
}

ULONG STDMETHODCALLTYPE CUnknown::NonDelegatingRelease()
{
    LONG r = InterlockedDecrement(&ref_);
    if (r == 0) {
        // A destructor that hands this object out again must not delete it twice.
        ref_ = 1;
        delete this;
    }
    return ULONG(r);
}

HRESULT GetInterface(IUnknown *p, void **out)
{
    if (!out) return E_POINTER;
    *out = p;
    p->AddRef();
    return S_OK;
}

wchar_t *CoTaskStrDup(const wchar_t *s)
{
    size_t n = (wcslen(s) + 1) * sizeof(wchar_t);
    wchar_t *d = static_cast<wchar_t *>(CoTaskMemAlloc(n));
    if (d) memcpy(d, s, n);
    return d;
}
