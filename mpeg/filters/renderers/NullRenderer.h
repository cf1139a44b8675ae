// "Quorvex Null Renderer Filter": accepts any type, drops every sample, and reports the
// stream complete as soon as it ends.
#pragma once
#include "RendererBase.h"

class CNullRendererFilter : public CRendererBaseFilter {
public:
    static CUnknown *Create(IUnknown *outer, HRESULT *hr);
    CNullRendererFilter(IUnknown *outer, HRESULT *hr);
    HRESULT EndOfStream() override;
    HRESULT CheckMediaType(const CMediaType *) override { return S_OK; }
    HRESULT Receive(IMediaSample *) override { return S_OK; }
};
