// Packed YUV 4:2:2 (YUY2, UYVY) pictures to bottom-up RGB24 for a video renderer that takes no
// YUV: the platform renderer's own YUV support. It feeds renderers only (filters with no output
// pins), so the graph never puts it before a filter that passes the pictures on.
#pragma once
#include "TransformFilter.h"

extern const CLSID CLSID_PlatformColourConverter;

class CColourConverterFilter final : public CTransformFilter {
public:
    static CUnknown *Create(IUnknown *outer, HRESULT *hr);
    HRESULT CheckInputType(const CMediaType *mt) override;
    HRESULT CheckTransform(const CMediaType *in, const CMediaType *out) override;
    HRESULT GetMediaType(int n, CMediaType *mt) override;
    HRESULT DecideBufferSize(IMemAllocator *alloc, ALLOCATOR_PROPERTIES *props) override;
    HRESULT Transform(IMediaSample *in, IMediaSample *out) override;
    HRESULT CompleteConnect(PIN_DIRECTION dir, IPin *peer) override;

private:
    explicit CColourConverterFilter(IUnknown *outer);
};
