// COM and filter-graph helpers of the Windows tests (header only; the tests that use it link
// ole32, oleaut32 and the interface libraries).
#pragma once
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <strmif.h>

#include <string>

namespace qvtest {

// Classes the graph tests build with: the system's null renderer and the capture device stand-in
// (KovCapture.dll, "KOV Capture").
const CLSID kNullRenderer = {
    0xC1F400A4, 0x3F08, 0x11D3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};
const CLSID kKovCaptureSource = {
    0x6A1C5E10, 0x2B7D, 0x4C3A, {0x9E, 0x21, 0x7F, 0x5D, 0x0B, 0x3A, 0x4C, 0x01}};

// COM on this thread (multithreaded apartment) for the life of the object.
struct ComScope {
    ComScope() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~ComScope() { CoUninitialize(); }
    ComScope(const ComScope &) = delete;
    ComScope &operator=(const ComScope &) = delete;
};

// An in-process instance of clsid through interface iid; null when it could not be made.
template <class I> I *Create(const CLSID &clsid, const IID &iid)
{
    I *p = nullptr;
    CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, reinterpret_cast<void **>(&p));
    return p;
}

// u's interface iid (a reference the caller releases); null when u is null or lacks it.
template <class I> I *Query(IUnknown *u, const IID &iid)
{
    I *p = nullptr;
    if (u) u->QueryInterface(iid, reinterpret_cast<void **>(&p));
    return p;
}

// A narrow text widened byte by byte (ASCII file names and pin names).
inline std::wstring Wide(const std::string &s)
{
    return std::wstring(s.begin(), s.end());
}

// The skip-th pin of f in direction want (a reference the caller releases); null when none.
inline IPin *Pin(IBaseFilter *f, PIN_DIRECTION want, int skip = 0)
{
    IEnumPins *e = nullptr;
    if (FAILED(f->EnumPins(&e))) return nullptr;
    IPin *p = nullptr;
    while (e->Next(1, &p, nullptr) == S_OK) {
        PIN_DIRECTION d;
        p->QueryDirection(&d);
        if (d == want && skip-- == 0) break;
        p->Release();
        p = nullptr;
    }
    e->Release();
    return p;
}

// Connects from's fromPin-th output straight to to's first input.
inline HRESULT Connect(IGraphBuilder *g, IBaseFilter *from, IBaseFilter *to, int fromPin = 0)
{
    IPin *out = Pin(from, PINDIR_OUTPUT, fromPin);
    IPin *in = Pin(to, PINDIR_INPUT);
    HRESULT hr = out && in ? g->ConnectDirect(out, in, nullptr) : E_FAIL;
    if (out) out->Release();
    if (in) in->Release();
    return hr;
}

// The FriendlyName a device or filter moniker's property bag holds; empty when none.
inline std::wstring FriendlyName(IMoniker *m)
{
    std::wstring name;
    IPropertyBag *bag = nullptr;
    if (FAILED(m->BindToStorage(nullptr, nullptr, IID_IPropertyBag,
                                reinterpret_cast<void **>(&bag))))
        return name;
    VARIANT v;
    VariantInit(&v);
    if (SUCCEEDED(bag->Read(L"FriendlyName", &v, nullptr)) && v.vt == VT_BSTR && v.bstrVal)
        name = v.bstrVal;
    VariantClear(&v);
    bag->Release();
    return name;
}

// The IUnknown of a callback object the test owns (a local or a member): no reference count,
// and only IUnknown and I (under iid) are answered.
template <class I> struct Unowned : public I {
    explicit Unowned(const IID &iid) : iid_(iid) {}
    virtual ~Unowned() = default;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override
    {
        if (iid == IID_IUnknown || iid == iid_) {
            *out = static_cast<I *>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

private:
    const IID &iid_;
};

}  // namespace qvtest
