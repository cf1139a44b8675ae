// MPEG video decoder filter: MPEG-1 and MPEG-2 video elementary streams to packed 4:2:2
// pictures (YUY2 or UYVY) through the Vimbrel core, which hands each finished picture back to
// the filter for writing into an output sample.
#pragma once
#include <stdint.h>

#include "CoreLibrary.h"
#include "TransformFilter.h"

class CMpegVideoDecoderFilter : public CTransformFilter {
public:
    static CUnknown *Create(IUnknown *outer, HRESULT *hr);
    ~CMpegVideoDecoderFilter() override;

    HRESULT CheckInputType(const CMediaType *mt) override;
    HRESULT CheckTransform(const CMediaType *in, const CMediaType *out) override;
    HRESULT GetMediaType(int n, CMediaType *mt) override;
    HRESULT DecideBufferSize(IMemAllocator *alloc, ALLOCATOR_PROPERTIES *props) override;
    HRESULT Transform(IMediaSample *, IMediaSample *) override { return E_UNEXPECTED; }
    HRESULT CompleteConnect(PIN_DIRECTION dir, IPin *peer) override;
    HRESULT StartStreaming() override;
    HRESULT StopStreaming() override;
    HRESULT EndOfStream() override;
    HRESULT EndFlush() override;
    HRESULT Receive(IMediaSample *sample) override;

    // The progressive_sequence flag of the MPEG-2 sequence extension that follows the sequence
    // header in seq (found behind any quantiser matrices); -1 when there is no extension.
    static int ProgressiveSequence(const BYTE *seq, size_t n);
    // Whether the core decodes pictures of the size in a sequence header of at least 12 bytes
    // (not empty, at most kMaxHeight lines: taller ones need a slice extension it lacks).
    static bool DecodableSize(const BYTE *seq);
    static constexpr int kMaxHeight = 2800;
    // Start-up delay (100-ns units) from the VBV buffer size and bit rate of a sequence header
    // of at least 12 bytes; 0 for a zero bit rate.
    static LONGLONG StartupDelay(const BYTE *seq);
    // Whether a picture stamped t (100 ns, segment time) and lasting frame comes before the
    // segment's start: decoded for reference, not delivered.
    static bool BeforeSegment(REFERENCE_TIME t, LONGLONG frame);
    // The sequence header bytes of an MPEG-1 or MPEG-2 video type (null when none fit).
    static const BYTE *SequenceHeaderOf(const AM_MEDIA_TYPE &mt, size_t *n);
    // Whether upstream is a splitter whose time stamps already allow for the start-up delay.
    static HRESULT IsDelayedSplitter(IPin *peer, bool *delayed);
    LONGLONG Delay() const { return delay_; }

    // The core's picture and plane records.
    struct Picture;
    struct Planes;

private:
    CMpegVideoDecoderFilter(IUnknown *outer, HRESULT *hr);
    static int32_t __stdcall OnPicture(void *user, const Picture *p, const Planes *q);
    int32_t DeliverPicture(const Picture *p, const Planes *q);
    // The sequence header bytes of the input type (null when none).
    const BYTE *SequenceHeader(size_t *n) const;
    void FlushCore();

    typedef void *(__stdcall *CreateFn)(const void *record);
    typedef void(__stdcall *DestroyFn)(void *);
    typedef int32_t(__stdcall *FlushFn)(void *);
    typedef int32_t(__stdcall *DecodeFn)(void *, const BYTE *, uint32_t, int64_t);
    typedef int32_t(__stdcall *WriteFn)(void *, const void *);

    CCoreLibrary &core_ = SharedCore(L"Vimbrel.dll");
    CreateFn create_ = nullptr;
    DestroyFn destroy_ = nullptr;
    FlushFn flushEnd_ = nullptr, flushBegin_ = nullptr;
    DecodeFn decode_ = nullptr;
    WriteFn write_ = nullptr;
    void *handle_ = nullptr;
    LONGLONG frameDuration_ = 0;
    LONGLONG delay_ = 0;
    HRESULT deliveryResult_ = S_OK;
};
