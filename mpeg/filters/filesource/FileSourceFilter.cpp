/*
 * Gives the async reader base a file stream to read from and keeps the name and media type that
 * belong to it. Load records both and then opens the stream, and StreamType and GetCurFile report
 * what was recorded. filterLock_ covers Load and GetCurFile.
 */
#include "FileSourceFilter.h"

#include <string.h>
#include <uuids.h>

#include <new>
#include <vector>

#include "PirelGuids.h"

CUnknown *CFileSourceFilter::Create(IUnknown *outer, HRESULT *hr)
{
    return new (std::nothrow) CFileSourceFilter(outer, hr);
}

// The base gets the addresses of members that are constructed after it, so its constructor may
// store them but must not use them.
CFileSourceFilter::CFileSourceFilter(IUnknown *outer, HRESULT *hr)
    : CAsyncReader("File Source Filter", outer, &filterLock_, &stream_, CLSID_QuorvexFileSource,
                   L"Async Output"),
      type_(MEDIATYPE_Stream, GUID_NULL)
{
    if (!pin_) *hr = E_OUTOFMEMORY;
}

CFileSourceFilter::~CFileSourceFilter()
{
    stream_.Close();
    delete[] name_;
}

HRESULT STDMETHODCALLTYPE CFileSourceFilter::NonDelegatingQueryInterface(REFIID iid, void **out)
{
    if (iid == IID_IFileSourceFilter)
        return GetInterface(static_cast<IFileSourceFilter *>(this), out);
    return CAsyncReader::NonDelegatingQueryInterface(iid, out);
}

HRESULT STDMETHODCALLTYPE CFileSourceFilter::Load(LPCOLESTR name, const AM_MEDIA_TYPE *type)
{
    if (!name) return E_POINTER;
    CAutoLock hold(&filterLock_);
    size_t n = wcslen(name) + 1;
    // Copied before the old name is freed, so running out of memory leaves the previous name and
    // stream as they were.
    wchar_t *copy = new (std::nothrow) wchar_t[n];
    if (!copy) return E_OUTOFMEMORY;
    memcpy(copy, name, n * sizeof(wchar_t));
    delete[] name_;
    name_ = copy;
    if (type)
        type_ = *type;
    else
        type_ = CMediaType(MEDIATYPE_Stream, GUID_NULL);
    int len = WideCharToMultiByte(CP_ACP, 0, name, -1, nullptr, 0, nullptr, nullptr);
    std::vector<char> ansi(len > 0 ? len : 1);
    WideCharToMultiByte(CP_ACP, 0, name, -1, ansi.data(), len, nullptr, nullptr);
    HRESULT hr = stream_.Open(ansi.data());
    // The name and the type GUIDs stay after a failed open; only the format block is dropped.
    if (FAILED(hr)) type_.SetFormat(type_.formattype, nullptr, 0);
    return hr;
}

HRESULT STDMETHODCALLTYPE CFileSourceFilter::GetCurFile(LPOLESTR *name, AM_MEDIA_TYPE *type)
{
    if (!name) return E_POINTER;
    CAutoLock hold(&filterLock_);
    *name = nullptr;
    if (name_) {
        *name = CoTaskStrDup(name_);
        // Before the first Load the name comes back null with S_OK.
        if (!*name) return E_OUTOFMEMORY;
    }
    if (type) return CopyMediaType(type, &type_);
    return S_OK;
}
