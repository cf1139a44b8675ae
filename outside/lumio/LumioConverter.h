// "Quorvex Color Space Converter" {0EE38626-6CC5-4FB0-8C34-83B93AD0D0EC}: RGB24 pictures (either
// row order) into packed YUV 4:2:2 (YUY2, BT.601 studio range) for the Lumio renderer; the
// pictures it converted are noted as "ConverterPictures" every 10th picture.
#pragma once
#include "TransformFilter.h"

extern const CLSID CLSID_LumioConverterStandIn;

class CLumioConverter final : public CTransformFilter {
public:
    static CUnknown *Create(IUnknown *outer, HRESULT *hr);
    HRESULT CheckInputType(const CMediaType *mt) override;
    HRESULT CheckTransform(const CMediaType *in, const CMediaType *out) override;
    HRESULT GetMediaType(int n, CMediaType *mt) override;
    HRESULT DecideBufferSize(IMemAllocator *alloc, ALLOCATOR_PROPERTIES *props) override;
    HRESULT StartStreaming() override;
    HRESULT Transform(IMediaSample *in, IMediaSample *out) override;

private:
    explicit CLumioConverter(IUnknown *outer);
    DWORD pictures_ = 0;
};
