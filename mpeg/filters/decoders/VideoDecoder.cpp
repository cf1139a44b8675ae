/*
 * Feeds compressed video samples to the decoder core and delivers the pictures it returns through
 * a callback. Connection comes first: the input type supplies the sequence header, from which the
 * output types, the picture size check and the start-up delay are worked out. StartStreaming then
 * creates the core, Receive pushes bytes and a 90 kHz time into it, and DeliverPicture fills and
 * sends one output sample per picture shown. The callback can return only success or failure to
 * the core, so it leaves the real HRESULT in deliveryResult_ for Receive to read.
 */
#include "VideoDecoder.h"

#include <amvideo.h>
#include <dvdmedia.h>
#include <evcode.h>
#include <uuids.h>
#include <vfwmsgs.h>

#include <new>
#include <stddef.h>
#include <string.h>

#include "MpegGuids.h"
#include "PirelGuids.h"

namespace {
// Marks a missing time, both in what Receive passes to the core and in the pts of a returned
// picture.
const LONGLONG kNoTime = 0x7FFFFFFFFFFFFFFFLL;
const DWORD kYuy2 = MAKEFOURCC('Y', 'U', 'Y', '2');
const DWORD kUyvy = MAKEFOURCC('U', 'Y', 'V', 'Y');
// The outside splitter that the card plug-in's player uses for growing recordings.
const CLSID kGrowingSplitter = {
    0x49b0df88, 0x4bf2, 0x4d91, {0xbe, 0x79, 0xaa, 0x80, 0xbf, 0xf3, 0x8b, 0xbd}};

// Computes a * b / c, truncated towards zero, with 0 for a zero divisor.
LONGLONG MulDiv64(LONGLONG a, LONGLONG b, LONGLONG c)
{
    if (c == 0) return 0;
    // The product is tested against the 64-bit limit before it is formed. With b = 90000, integer
    // arithmetic serves up to about 1.02e14 units of 100 ns (some 118 days); beyond that the
    // floating-point path may round.
    if (b == 0 || (a < 0 ? -a : a) <= 0x7FFFFFFFFFFFFFFFLL / (b < 0 ? -b : b)) return a * b / c;
    return LONGLONG((long double)a * b / c);
}
}  // namespace

// The core's picture and plane records (32-bit layout).
struct CMpegVideoDecoderFilter::Picture {
    void *filter;
    DWORD words1[3];
    int32_t width;
    int32_t height;
    DWORD word24;
    DWORD pad28;
    DWORD word32;
    DWORD pad36;
    DWORD word40;
    DWORD pad44[3];
    int64_t pts;
};
struct CMpegVideoDecoderFilter::Planes {
    DWORD words[3];
};
// The core fills this record, so the offsets must match its own. With 4-byte pointers, filter and
// words1 take 16 bytes; 8-byte pointers would move width to 20 and stop the build here.
static_assert(offsetof(CMpegVideoDecoderFilter::Picture, width) == 16, "picture record");
static_assert(offsetof(CMpegVideoDecoderFilter::Picture, word40) == 40, "picture record");
static_assert(offsetof(CMpegVideoDecoderFilter::Picture, pts) == 56, "picture record");

// Returns null only when allocation fails. A constructor failure shows in *hr alone, with the
// object still returned.
CUnknown *CMpegVideoDecoderFilter::Create(IUnknown *outer, HRESULT *hr)
{
    CMpegVideoDecoderFilter *f = new (std::nothrow) CMpegVideoDecoderFilter(outer, hr);
    if (!f) *hr = E_OUTOFMEMORY;
    return f;
}

CMpegVideoDecoderFilter::CMpegVideoDecoderFilter(IUnknown *outer, HRESULT *hr)
    : CTransformFilter("MPEG Video Decoder Filter", outer, CLSID_QuorvexMpegVideoDecoder)
{
    create_ = core_.Get<CreateFn>(2);
    destroy_ = core_.Get<DestroyFn>(3);
    flushEnd_ = core_.Get<FlushFn>(4);
    decode_ = core_.Get<DecodeFn>(5);
    flushBegin_ = core_.Get<FlushFn>(7);
    write_ = core_.Get<WriteFn>(10);
    // All entry points are checked once here, so the streaming methods call them without testing
    // for null.
    if (!create_ || !destroy_ || !flushEnd_ || !decode_ || !flushBegin_ || !write_ || !input_ ||
        !output_)
        *hr = E_OUTOFMEMORY;
}

CMpegVideoDecoderFilter::~CMpegVideoDecoderFilter()
{
    if (handle_) destroy_(handle_);
}

HRESULT CMpegVideoDecoderFilter::CheckInputType(const CMediaType *mt)
{
    if (mt->majortype != MEDIATYPE_Video || !mt->pbFormat) return E_INVALIDARG;
    bool mpeg1 = mt->subtype == MEDIASUBTYPE_MPEG1Payload && mt->formattype == FORMAT_MPEGVideo;
    bool mpeg2 =
        mt->subtype == QV_MEDIASUBTYPE_MPEG2_VIDEO && mt->formattype == QV_FORMAT_MPEG2Video;
    if (!mpeg1 && !mpeg2) return E_INVALIDARG;
    size_t n = 0;
    const BYTE *seq = SequenceHeaderOf(*mt, &n);
    // The pointer may be non-null with fewer than 12 bytes behind it; such a header passes here
    // without a size check, and CompleteConnect refuses it unless the upstream times already
    // include the delay.
    if (!seq) return E_INVALIDARG;
    // A picture size the core cannot decode would play for ever without a picture.
    if (n >= 12 && !DecodableSize(seq)) return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

bool CMpegVideoDecoderFilter::DecodableSize(const BYTE *seq)
{
    // Width and height are 12 bits each and share byte 5. Bytes 2D 01 E0 give 0x2D0 = 720 and
    // 0x1E0 = 480.
    int width = seq[4] << 4 | seq[5] >> 4;
    int height = (seq[5] & 15) << 8 | seq[6];
    return width > 0 && height > 0 && height <= kMaxHeight;
}

// The result points into mt's format block, so it is valid only while that block is. *n is 0
// whenever null is returned, but a type with an empty header gives a non-null pointer and *n = 0,
// so callers need to look at both.
const BYTE *CMpegVideoDecoderFilter::SequenceHeaderOf(const AM_MEDIA_TYPE &mt, size_t *n)
{
    *n = 0;
    if (!mt.pbFormat) return nullptr;
    if (mt.formattype == FORMAT_MPEGVideo && mt.cbFormat >= 96) {
        const MPEG1VIDEOINFO *m = reinterpret_cast<const MPEG1VIDEOINFO *>(mt.pbFormat);
        // 96 is the offset of the header bytes within MPEG1VIDEOINFO, as 132 is within
        // MPEG2VIDEOINFO below. The sum is made in 64 bits so that a huge count cannot wrap round
        // and pass.
        if (ULONGLONG(m->cbSequenceHeader) + 96 > mt.cbFormat) return nullptr;
        *n = m->cbSequenceHeader;
        return m->bSequenceHeader;
    }
    if (mt.formattype == QV_FORMAT_MPEG2Video && mt.cbFormat >= 132) {
        const MPEG2VIDEOINFO *m = reinterpret_cast<const MPEG2VIDEOINFO *>(mt.pbFormat);
        if (ULONGLONG(m->cbSequenceHeader) + 132 > mt.cbFormat) return nullptr;
        *n = m->cbSequenceHeader;
        return reinterpret_cast<const BYTE *>(m->dwSequenceHeader);
    }
    return nullptr;
}

const BYTE *CMpegVideoDecoderFilter::SequenceHeader(size_t *n) const
{
    return SequenceHeaderOf(input_->CurrentMediaType(), n);
}

int CMpegVideoDecoderFilter::ProgressiveSequence(const BYTE *seq, size_t n)
{
    if (!seq || n < 12) return -1;
    // load_intra_quantiser_matrix is bit 94 of the header (behind the constrained flag), its
    // matrix 512 bits behind it; then load_non_intra_quantiser_matrix and its matrix.
    size_t bits = 94;
    bool intra = (seq[11] >> 1) & 1;
    bits += 1 + (intra ? 512 : 0);
    // Without an intra matrix, bits is 95, the last bit of byte 11; with one it is 607, the last
    // bit of byte 75.
    size_t flagByte = bits / 8;
    if (flagByte >= n) return -1;
    bool nonIntra = (seq[flagByte] >> (7 - bits % 8)) & 1;
    bits += 1 + (nonIntra ? 512 : 0);
    for (size_t i = (bits + 7) / 8; i + 5 < n; ++i) {
        if (seq[i] == 0 && seq[i + 1] == 0 && seq[i + 2] == 1) {
            // Extension start code with identifier 1. In 00 00 01 B5 14 8A the last byte gives
            // (0x8A >> 3) & 1 = 1, progressive; 82 in its place gives 0. Extensions with other
            // identifiers are passed over.
            if (seq[i + 3] == 0xB5 && (seq[i + 4] >> 4) == 1) return (seq[i + 5] >> 3) & 1;
            if (seq[i + 3] != 0xB5) return -1;  // another start code: no sequence extension
        }
    }
    return -1;
}

LONGLONG CMpegVideoDecoderFilter::StartupDelay(const BYTE *h)
{
    LONGLONG vbv = (h[10] & 0x1F) * 32 + (h[11] >> 3);
    LONGLONG rate = LONGLONG(h[8]) * 1024 + h[9] * 4 + (h[10] >> 6);
    // The buffer size counts units of 16384 bits and the rate units of 400 bit/s. A size of 112 at
    // rate 15000 is 1835008 bits at 6 Mbit/s, or 3058346 units (about 0.31 s).
    return MulDiv64(vbv * 16384, 10000000, rate * 400);
}

// Offers YUY2 at index 0 and UYVY at index 1, with size and timing from the current input type.
// Only YUY2 from MPEG-1 uses VIDEOINFOHEADER; the others use VIDEOINFOHEADER2.
HRESULT CMpegVideoDecoderFilter::GetMediaType(int n, CMediaType *mt)
{
    if (n < 0) return E_INVALIDARG;
    if (n > 1) return VFW_S_NO_MORE_ITEMS;
    const CMediaType &in = input_->CurrentMediaType();
    if (!in.pbFormat) return E_UNEXPECTED;
    bool mpeg2 = in.formattype == QV_FORMAT_MPEG2Video;
    const VIDEOINFOHEADER *vih1 = reinterpret_cast<const VIDEOINFOHEADER *>(in.pbFormat);
    const VIDEOINFOHEADER2 *vih2 = reinterpret_cast<const VIDEOINFOHEADER2 *>(in.pbFormat);
    const BITMAPINFOHEADER &src = mpeg2 ? vih2->bmiHeader : vih1->bmiHeader;
    VIDEOINFOHEADER v;
    memset(&v, 0, sizeof v);
    v.rcSource = vih1->rcSource;  // the first 48 bytes are laid out alike in both
    v.rcTarget = vih1->rcTarget;
    v.AvgTimePerFrame = vih1->AvgTimePerFrame;
    // A side effect that DeliverPicture relies on: this duration sets the stop times and the
    // segment test.
    frameDuration_ = v.AvgTimePerFrame;
    BITMAPINFOHEADER &b = v.bmiHeader;
    b.biSize = 40;
    b.biWidth = src.biWidth;
    b.biHeight = src.biHeight;
    b.biPlanes = 1;
    b.biBitCount = 16;
    b.biCompression = n == 0 ? kYuy2 : kUyvy;
    LONG h = src.biHeight < 0 ? -src.biHeight : src.biHeight;
    // Rows are rounded up to whole DWORDs: width 720 gives (11520 + 31) / 32 * 4 = 1440 bytes, and
    // 480 lines give 691200.
    b.biSizeImage = DWORD(((16 * src.biWidth + 31) / 32) * 4 * h);
    b.biXPelsPerMeter = src.biXPelsPerMeter;
    b.biYPelsPerMeter = src.biYPelsPerMeter;
    // Bytes per frame times 8 bits times 10000000 units per second; a zero frame duration gives a
    // rate of 0.
    v.dwBitRate = DWORD(MulDiv64(b.biSizeImage, 80000000, v.AvgTimePerFrame));

    mt->Clear();
    mt->majortype = MEDIATYPE_Video;
    mt->subtype = n == 0 ? MEDIASUBTYPE_YUY2 : MEDIASUBTYPE_UYVY;
    mt->bFixedSizeSamples = TRUE;
    mt->bTemporalCompression = FALSE;
    mt->lSampleSize = b.biSizeImage;
    if (n == 0 && !mpeg2)
        return mt->SetFormat(FORMAT_VideoInfo, &v, sizeof v) ? S_OK : E_OUTOFMEMORY;
    VIDEOINFOHEADER2 v2;
    memset(&v2, 0, sizeof v2);
    memcpy(&v2, &v, 48);
    v2.bmiHeader = b;
    v2.dwPictAspectRatioX = DWORD(b.biWidth);
    v2.dwPictAspectRatioY = DWORD(b.biHeight);
    if (mpeg2) {
        size_t len;
        const BYTE *seq = SequenceHeader(&len);
        // Without a sequence extension the stream is taken as progressive.
        v2.dwInterlaceFlags = ProgressiveSequence(seq, len) == 0 ? AMINTERLACE_IsInterlaced : 0;
    }
    return mt->SetFormat(FORMAT_VideoInfo2, &v2, sizeof v2) ? S_OK : E_OUTOFMEMORY;
}

// An output type must equal one of the two built from the current input; the input argument is
// ignored.
HRESULT CMpegVideoDecoderFilter::CheckTransform(const CMediaType *, const CMediaType *out)
{
    for (int i = 0; i < 2; ++i) {
        CMediaType offered;
        if (GetMediaType(i, &offered) == S_OK && offered == *out) return S_OK;
    }
    return VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CMpegVideoDecoderFilter::DecideBufferSize(IMemAllocator *alloc, ALLOCATOR_PROPERTIES *props)
{
    long size = output_->CurrentMediaType().lSampleSize;
    props->cBuffers = 4;
    props->cbBuffer = size;
    if (props->cbAlign < 1) props->cbAlign = 1;
    ALLOCATOR_PROPERTIES actual;
    HRESULT hr = alloc->SetProperties(props, &actual);
    if (FAILED(hr)) return hr;
    // An allocator may succeed yet grant less than was asked, so the actual values decide.
    if (actual.cBuffers < 4 || actual.cbBuffer < size) return E_INVALIDARG;
    return S_OK;
}

HRESULT CMpegVideoDecoderFilter::IsDelayedSplitter(IPin *peer, bool *delayed)
{
    *delayed = false;
    PIN_INFO info = {};
    HRESULT hr = peer->QueryPinInfo(&info);
    if (FAILED(hr)) return hr;
    if (!info.pFilter) return E_FAIL;
    CLSID clsid;
    hr = info.pFilter->GetClassID(&clsid);
    // QueryPinInfo adds a reference to the filter, which must be released whether or not
    // GetClassID succeeded.
    info.pFilter->Release();
    if (FAILED(hr)) return hr;
    *delayed = clsid == CLSID_QuorvexMpegSplitter || clsid == kGrowingSplitter;
    return S_OK;
}

HRESULT CMpegVideoDecoderFilter::CompleteConnect(PIN_DIRECTION dir, IPin *peer)
{
    if (dir != PINDIR_INPUT) return S_OK;
    bool delayed = false;
    HRESULT hr = IsDelayedSplitter(peer, &delayed);
    if (FAILED(hr)) return hr;
    if (delayed) {
        delay_ = 0;
        return S_OK;
    }
    size_t n;
    const BYTE *seq = SequenceHeader(&n);
    // StartupDelay reads up to byte 11, hence the minimum of 12.
    if (!seq || n < 12) return E_FAIL;
    delay_ = StartupDelay(seq);
    return S_OK;
}

HRESULT CMpegVideoDecoderFilter::StartStreaming()
{
    CAutoLock hold(&filterLock_);
    if (handle_) return S_OK;
    size_t n;
    const BYTE *seq = SequenceHeader(&n);
    struct {
        void *user;
        DWORD zero1;
        void *callback;
        const BYTE *header;
        DWORD length;
        DWORD zero5;
    } record = {this, 0, reinterpret_cast<void *>(&OnPicture), seq, DWORD(n), 0};
    {
        // Lives just for the creation call, so the process's directory is restored before this
        // method returns.
        CCoreFolderScope folder;
        handle_ = create_(&record);
    }
    return handle_ ? S_OK : E_OUTOFMEMORY;
}

HRESULT CMpegVideoDecoderFilter::StopStreaming()
{
    CAutoLock hold(&filterLock_);
    // Waits for any holder of the receive lock before the core is destroyed. Keep this order,
    // filterLock_ then receiveLock_, to avoid a deadlock. Clearing handle_ afterwards turns
    // Receive, EndOfStream and FlushCore into no-ops until the next start.
    CAutoLock receive(&receiveLock_);
    if (handle_) destroy_(handle_);
    handle_ = nullptr;
    return S_OK;
}

void CMpegVideoDecoderFilter::FlushCore()
{
    if (!handle_) return;
    flushBegin_(handle_);
    flushEnd_(handle_);
}

HRESULT CMpegVideoDecoderFilter::EndOfStream()
{
    CAutoLock hold(&receiveLock_);
    if (!handle_) return S_OK;
    deliveryResult_ = S_OK;
    flushBegin_(handle_);
    // A result of 0 or less is reported to the graph as an abort, while the caller still gets
    // S_OK.
    if (flushEnd_(handle_) <= 0) NotifyEvent(EC_ERRORABORT, E_FAIL, 0);
    return S_OK;
}

HRESULT CMpegVideoDecoderFilter::EndFlush()
{
    CAutoLock hold(&receiveLock_);
    FlushCore();
    return S_OK;
}

HRESULT CMpegVideoDecoderFilter::Receive(IMediaSample *sample)
{
    if (!output_->IsConnected() || !handle_) return S_OK;
    // The flush comes before the new data is decoded, so bytes from before the break are not
    // joined to it.
    if (sample->IsDiscontinuity() == S_OK) FlushCore();
    LONGLONG start = kNoTime;
    // Only sync points pass a time to the core; other samples go in with kNoTime.
    if (sample->IsSyncPoint() == S_OK) {
        REFERENCE_TIME t0 = 0, t1 = 0;
        if (SUCCEEDED(sample->GetTime(&t0, &t1))) start = t0;
    }
    BYTE *data = nullptr;
    HRESULT hr = sample->GetPointer(&data);
    if (FAILED(hr)) return hr;
    deliveryResult_ = S_OK;
    // The delay is added in 100-ns units before conversion: start 0 with a delay of 3058346
    // becomes 27525 ticks.
    LONGLONG pts = start == kNoTime ? kNoTime : MulDiv64(start + delay_, 90000, 10000000);
    long length = sample->GetActualDataLength();
    if (decode_(handle_, data, uint32_t(length < 0 ? 0 : length), pts) > 0) return S_OK;
    // Saved before the flush, because a picture delivered during it would overwrite the member.
    HRESULT delivered = deliveryResult_;
    FlushCore();
    // Delivery succeeded, so the failure is the core's own: it is signalled as an event and the
    // upstream filter may go on sending. Otherwise the delivery error goes back upstream, with the
    // three state errors merged into one.
    if (delivered == S_OK) {
        NotifyEvent(EC_ERRORABORT, E_FAIL, 0);
        return S_OK;
    }
    if (delivered == VFW_E_WRONG_STATE || delivered == VFW_E_NOT_COMMITTED ||
        delivered == VFW_E_STATE_CHANGED)
        return VFW_E_WRONG_STATE;
    return delivered;
}

// A picture stamped before the segment's start (the lead-in from the group of pictures to a
// seek's target) is not shown, nor one that the target meets only in its last eighth: a target
// rounded to milliseconds means the picture after it.
bool CMpegVideoDecoderFilter::BeforeSegment(REFERENCE_TIME t, LONGLONG frame)
{
    // With a frame of 400000, an eighth is 50000: t = -360000 leaves 40000 inside the segment and
    // is dropped, while t = -340000 leaves 60000 and is shown.
    return t < 0 && t + frame <= frame / 8;
}

int32_t __stdcall CMpegVideoDecoderFilter::OnPicture(void *, const Picture *p, const Planes *q)
{
    // The filter comes from the picture record, not from the callback's first argument.
    return static_cast<CMpegVideoDecoderFilter *>(p->filter)->DeliverPicture(p, q);
}

int32_t CMpegVideoDecoderFilter::DeliverPicture(const Picture *p, const Planes *q)
{
    // delay_ is taken off again here to get back to segment time. A picture without a time skips
    // this test and is delivered.
    if (p->pts != kNoTime &&
        BeforeSegment(MulDiv64(p->pts, 10000000, 90000) - delay_, frameDuration_))
        return 0;  // decoded as a reference only
    IMediaSample *out = nullptr;
    HRESULT hr = output_->GetDeliveryBuffer(&out);
    if (FAILED(hr)) {
        deliveryResult_ = hr;
        return -1;
    }
    BYTE *buffer = nullptr;
    hr = out->GetPointer(&buffer);
    if (FAILED(hr)) {
        out->Release();
        deliveryResult_ = hr;
        return -1;
    }
    const CMediaType &mt = output_->CurrentMediaType();
    const BITMAPINFOHEADER *b =
        mt.formattype == FORMAT_VideoInfo2
            ? &reinterpret_cast<const VIDEOINFOHEADER2 *>(mt.pbFormat)->bmiHeader
            : &reinterpret_cast<const VIDEOINFOHEADER *>(mt.pbFormat)->bmiHeader;
    // Written within the output type's picture, whatever size the stream's picture has now.
    LONG width = p->width < b->biWidth ? p->width : b->biWidth;
    LONG typeHeight = b->biHeight < 0 ? -b->biHeight : b->biHeight;
    LONG height = p->height < typeHeight ? p->height : typeHeight;
    // If the buffer cannot hold the type's whole picture, the zero size makes the write below be
    // skipped.
    if (LONGLONG(b->biWidth) * 2 * typeHeight > out->GetSize()) {
        width = 0;
        height = 0;
    }
    // The write request in the core's order. The destination is passed as a 32-bit address, with a
    // stride of two bytes per pixel, and the format word is 0 for YUY2.
    DWORD request[12] = {2,
                         DWORD(uintptr_t(buffer)),
                         DWORD(b->biWidth * 2),
                         b->biCompression == kUyvy ? kUyvy : 0,
                         p->word40,
                         q->words[0],
                         p->word24,
                         q->words[1],
                         q->words[2],
                         p->word32,
                         DWORD(width),
                         DWORD(height)};
    if (width > 0 && height > 0) write_(handle_, request);
    out->SetSyncPoint(TRUE);
    out->SetActualDataLength(mt.lSampleSize);
    if (p->pts != kNoTime) {
        // Unlike the segment test, the output time keeps delay_ in it.
        REFERENCE_TIME start = MulDiv64(p->pts, 10000000, 90000);
        REFERENCE_TIME stop = start + frameDuration_;
        out->SetTime(&start, &stop);
    }
    hr = output_->Deliver(out);
    deliveryResult_ = hr;
    out->Release();
    // Success codes such as S_FALSE let the core carry on; deliveryResult_ keeps the exact code,
    // which Receive returns only if decode_ then fails.
    return hr >= 0 ? 0 : -1;
}
