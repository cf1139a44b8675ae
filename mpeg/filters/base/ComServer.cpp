/*
 * Serves the class table g_classTemplates to COM: it hands out class factories, answers whether
 * the DLL may unload, and writes or removes the registry entries. A factory keeps a pointer to its
 * table row and creates objects through the row's create function. Registration depends on the
 * same path, because RunSetup creates each filter through COM and so needs its registry key in
 * place.
 */
#include "ComServer.h"

#include <strmif.h>
#include <vfwmsgs.h>
#include <stdio.h>

#include <new>

namespace {

class CClassFactory final : public IClassFactory {
public:
    // Factories are not CUnknown objects and miss the object count, so each one holds a server
    // lock for its lifetime to keep the DLL loaded.
    explicit CClassFactory(const ClassTemplate *row) : row_(row) { ServerLock(true); }
    ~CClassFactory() { ServerLock(false); }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override
    {
        if (!out) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IClassFactory) return GetInterface(this, out);
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&ref_); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        LONG r = InterlockedDecrement(&ref_);
        if (r == 0) delete this;
        return ULONG(r);
    }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown *outer, REFIID iid, void **out) override
    {
        if (!out) return E_POINTER;
        *out = nullptr;
        // An aggregating caller must ask for IUnknown, since only the non-delegating one lets it
        // control the inner object's lifetime.
        if (outer && iid != IID_IUnknown) return E_NOINTERFACE;
        HRESULT hr = S_OK;
        CUnknown *obj = row_->create(outer, &hr);
        if (!obj) return E_OUTOFMEMORY;
        if (FAILED(hr)) {
            // The object still has a reference count of zero, so it is deleted directly.
            delete obj;
            return hr;
        }
        // A temporary reference guards the query. On success the count goes 1, 2, 1 and the caller
        // keeps one; on failure it goes 1, 0 and the release destroys the object.
        obj->NonDelegatingAddRef();
        hr = obj->NonDelegatingQueryInterface(iid, out);
        obj->NonDelegatingRelease();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override
    {
        ServerLock(lock != FALSE);
        return S_OK;
    }

private:
    // Starts at one: ServerGetClassObject passes this first reference to its caller without
    // AddRef.
    volatile LONG ref_ = 1;
    const ClassTemplate *row_;
};

void ClsidKey(const CLSID &clsid, wchar_t *key, size_t size)
{
    wchar_t text[40];
    StringFromGUID2(clsid, text, 40);
    // "CLSID\" has 6 characters and the GUID text 38, so with the terminator 45 of the caller's 64
    // are used.
    _snwprintf(key, size, L"CLSID\\%ls", text);
    // _snwprintf leaves out the terminator when the text fills the buffer.
    key[size - 1] = 0;
}

// Deletes a key with every sub-key.
LONG DeleteTree(HKEY parent, const wchar_t *name)
{
    HKEY k;
    LONG e = RegOpenKeyExW(parent, name, 0, KEY_READ | KEY_WRITE, &k);
    if (e != ERROR_SUCCESS) return e;
    wchar_t sub[256];
    for (;;) {
        // The call overwrites n with the name's length, so it is set again on each pass.
        DWORD n = 256;
        // The index stays 0 because each deleted sub-key moves the next one to the front.
        if (RegEnumKeyExW(k, 0, sub, &n, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        e = DeleteTree(k, sub);
        // Going on after a failure would find the same sub-key again without end.
        if (e != ERROR_SUCCESS) break;
    }
    RegCloseKey(k);
    // RegDeleteKeyW refuses a key that still has sub-keys, so the key itself goes last.
    return e == ERROR_SUCCESS || e == ERROR_NO_MORE_ITEMS ? RegDeleteKeyW(parent, name) : e;
}

// Runs the filter's setup hook; objects that are no filters count as done.
HRESULT RunSetup(const ClassTemplate &row, bool on)
{
    IAMovieSetup *setup = nullptr;
    // COM finds the class through its InprocServer32 entry, so the key must exist at this point,
    // and the calling thread must have COM initialized.
    HRESULT hr = CoCreateInstance(*row.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IAMovieSetup,
                                  reinterpret_cast<void **>(&setup));
    // VFW_E_NEED_OWNER comes from objects that can only be created aggregated; they have no setup
    // to run either.
    if (hr == E_NOINTERFACE || hr == VFW_E_NEED_OWNER) return S_OK;
    if (FAILED(hr)) return hr;
    // Runs when registering too, so that old entries are gone before new ones are written.
    hr = setup->Unregister();
    if (on && SUCCEEDED(hr)) hr = setup->Register();
    setup->Release();
    return FAILED(hr) ? hr : S_OK;
}

}  // namespace

HRESULT ServerGetClassObject(REFCLSID clsid, REFIID iid, void **out)
{
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid != IID_IClassFactory && iid != IID_IUnknown) return E_NOINTERFACE;
    for (int i = 0; i < g_classTemplateCount; ++i) {
        if (*g_classTemplates[i].clsid != clsid) continue;
        // A row registered by name only makes no objects.
        if (!g_classTemplates[i].create) return CLASS_E_CLASSNOTAVAILABLE;
        CClassFactory *f = new (std::nothrow) CClassFactory(&g_classTemplates[i]);
        if (!f) return E_OUTOFMEMORY;
        *out = static_cast<IClassFactory *>(f);
        return S_OK;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT ServerCanUnloadNow()
{
    // Objects and factories keep the DLL loaded separately: the first through the object count,
    // the second through the lock count.
    return ServerLockCount() == 0 && ServerObjectCount() == 0 ? S_OK : S_FALSE;
}

HRESULT ServerRegister(HMODULE module, bool on)
{
    char pathA[MAX_PATH];
    DWORD n = GetModuleFileNameA(module, pathA, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return HRESULT_FROM_WIN32(GetLastError());
    wchar_t path[MAX_PATH];
    MultiByteToWideChar(CP_ACP, 0, pathA, -1, path, MAX_PATH);
    wchar_t key[64];
    if (on) {
        for (int i = 0; i < g_classTemplateCount; ++i) {
            const ClassTemplate &row = g_classTemplates[i];
            ClsidKey(*row.clsid, key, 64);
            HKEY k = nullptr, inproc = nullptr;
            LONG e = RegCreateKeyExW(HKEY_CLASSES_ROOT, key, 0, nullptr, 0, KEY_WRITE, nullptr, &k,
                                     nullptr);
            if (e == ERROR_SUCCESS)
                e = RegSetValueExW(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE *>(row.name),
                                   DWORD((wcslen(row.name) + 1) * sizeof(wchar_t)));
            if (e == ERROR_SUCCESS)
                e = RegCreateKeyExW(k, L"InprocServer32", 0, nullptr, 0, KEY_WRITE, nullptr,
                                    &inproc, nullptr);
            if (e == ERROR_SUCCESS)
                e = RegSetValueExW(inproc, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE *>(path),
                                   DWORD((wcslen(path) + 1) * sizeof(wchar_t)));
            // Runs only if all steps before it succeeded, as e carries the first error down the
            // chain. The size is 5 characters: "Both" and its terminator.
            if (e == ERROR_SUCCESS)
                e = RegSetValueExW(inproc, L"ThreadingModel", 0, REG_SZ,
                                   reinterpret_cast<const BYTE *>(L"Both"), 5 * sizeof(wchar_t));
            if (inproc) RegCloseKey(inproc);
            if (k) RegCloseKey(k);
            if (e != ERROR_SUCCESS) return HRESULT_FROM_WIN32(e);
            // Rows without a create function are registered by name only and have no object to set
            // up.
            if (row.create) {
                HRESULT hr = RunSetup(row, true);
                if (FAILED(hr)) return hr;
            }
        }
        return S_OK;
    }
    for (int i = g_classTemplateCount - 1; i >= 0; --i) {
        const ClassTemplate &row = g_classTemplates[i];
        if (row.create) {
            // The setup hook must run before the key is deleted, or COM could no longer create the
            // filter.
            HRESULT hr = RunSetup(row, false);
            if (FAILED(hr)) return hr;
        }
        ClsidKey(*row.clsid, key, 64);
        LONG e = DeleteTree(HKEY_CLASSES_ROOT, key);
        if (e != ERROR_SUCCESS && e != ERROR_FILE_NOT_FOUND) return HRESULT_FROM_WIN32(e);
    }
    return S_OK;
}
