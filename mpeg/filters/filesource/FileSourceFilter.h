// "Quorvex File Source Filter": opens an MPEG recording (single or split, finished or still
// growing) and offers its bytes through IAsyncReader.
#pragma once
#include "AsyncReader.h"
#include "FileStream.h"

class CFileSourceFilter : public CAsyncReader, public IFileSourceFilter {
public:
    static CUnknown *Create(IUnknown *outer, HRESULT *hr);
    CFileSourceFilter(IUnknown *outer, HRESULT *hr);
    ~CFileSourceFilter() override;
    DECLARE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void **out) override;

    HRESULT STDMETHODCALLTYPE Load(LPCOLESTR name, const AM_MEDIA_TYPE *type) override;
    HRESULT STDMETHODCALLTYPE GetCurFile(LPOLESTR *name, AM_MEDIA_TYPE *type) override;
    const CMediaType &StreamType() override { return type_; }

private:
    CCritSec filterLock_;
    CFileStream stream_;
    wchar_t *name_ = nullptr;
    CMediaType type_;
};
