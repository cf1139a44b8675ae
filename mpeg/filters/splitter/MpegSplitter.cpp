/*
 * Connects the COM side of the splitter to the parsing core. On connection the stream list wraps
 * the upstream reader for the core, which detects and describes the stream, and then creates the
 * output pins. The position object is made on first request; from then on the filter tells it
 * about starts and pauses, so that a stopped graph resumes at the right byte. Seeks run the other
 * way, from the position object through the list into the core.
 */
#include "MpegSplitter.h"

#include <mmreg.h>
#include <uuids.h>
#include <vfwmsgs.h>

#include <new>

#include "MpegGuids.h"
#include "MpegPosition.h"
#include "PirelGuids.h"

using namespace dvk;

namespace {

// The engine's stream reader over the upstream IAsyncReader: one SyncRead per block.
class CAsyncStreamReader : public IStreamReader {
public:
    explicit CAsyncStreamReader(IAsyncReader *r) : reader_(r) { reader_->AddRef(); }
    ~CAsyncStreamReader() override { reader_->Release(); }
    // The smaller of the total and what is available now: with 400000 of 1000000 bytes present,
    // the stream ends at 400000 for the engine.
    int64_t Length() const override
    {
        LONGLONG total = 0, avail = 0;
        reader_->Length(&total, &avail);
        return avail < total ? avail : total;
    }
    int Read(int64_t offset, uint8_t *buffer, uint32_t length) override
    {
        // Only S_OK counts as a full block. S_FALSE, a short read, is a success code in COM but is
        // reported to the engine as the end of data.
        HRESULT hr = reader_->SyncRead(offset, LONG(length), buffer);
        // Past the end some readers fail where others read short: that is the end of data.
        if (FAILED(hr) && offset + int64_t(length) <= Length()) failure_ = hr;
        return hr == S_OK ? kOk : kEndOfData;
    }
    // The reader's own error of the last read that failed (S_OK when none did: a short read
    // at the end is no failure).
    HRESULT Failure() const { return failure_; }

private:
    IAsyncReader *reader_;
    // A later successful read does not clear this, so Open still sees an error that the engine
    // took for the end of data.
    HRESULT failure_ = S_OK;
};

}  // namespace

CMpegStreamList::CMpegStreamList(CMpegSplitterFilter *filter)
    : CCoreStreamList(filter), filter_(filter)
{}

CMpegStreamList::~CMpegStreamList()
{
    // Deleted directly, not released: its references count on the filter, so the list alone
    // decides its lifetime.
    delete position_;
}

HRESULT CMpegStreamList::Open(IAsyncReader *reader)
{
    CAsyncStreamReader *async = new (std::nothrow) CAsyncStreamReader(reader);
    if (!async) return E_OUTOFMEMORY;
    std::unique_ptr<IStreamReader> r(async);
    int result = core_.Open(std::move(r));  // the core owns the reader from here
    // This test must come before async is used: when the core runs out of memory, the reader it
    // was given may already be destroyed.
    if (result == kNoMemory) return E_OUTOFMEMORY;
    // A read that failed fails the connection with the reader's own error.
    if (FAILED(async->Failure())) return async->Failure();
    if (result != kOk) return SplitterResult(result, core_.Type() == DVK_MPEG_UNKNOWN);
    return CreatePins(HRESULT(0x80040240));
}

IMediaPosition *CMpegStreamList::GetPosition()
{
    // The type is negative until Open has given the core a stream to scan. After that each call
    // returns the same object, or null if it cannot be allocated.
    if (core_.Type() < 0) return nullptr;
    if (!position_) position_ = new (std::nothrow) CMpegPosition(filter_, this);
    return position_;
}

// On failure neither output is written, so the caller's values stay as they were.
HRESULT CMpegStreamList::Seek(LONGLONG t, LONGLONG *found, LONGLONG *restart)
{
    int64_t f = 0, b = 0;
    int r = core_.Seek(t, &f, &b);
    if (r != kOk) return SplitterResult(r, false);
    *found = f;
    *restart = b;
    return S_OK;
}

CUnknown *CMpegSplitterFilter::Create(IUnknown *outer, HRESULT *hr)
{
    return new (std::nothrow) CMpegSplitterFilter(outer, hr);
}

CMpegSplitterFilter::CMpegSplitterFilter(IUnknown *outer, HRESULT *hr)
    : CBaseSplitterFilter("MPEG Splitter Filter", outer, CLSID_QuorvexMpegSplitter, hr)
{}

HRESULT CMpegSplitterFilter::CheckInputType(const CMediaType *mt)
{
    // A refusal is S_FALSE, which FAILED does not catch; callers have to compare with S_OK.
    // GUID_NULL is accepted because Open detects the real type from the data.
    if (mt->majortype != MEDIATYPE_Stream) return S_FALSE;
    const GUID *ok[] = {&GUID_NULL,
                        &MEDIASUBTYPE_MPEG1System,
                        &MEDIASUBTYPE_MPEG1VideoCD,
                        &MEDIASUBTYPE_MPEG1Video,
                        &MEDIASUBTYPE_MPEG1Audio,
                        &QV_MEDIASUBTYPE_MPEG2_VIDEO,
                        &QV_MEDIASUBTYPE_MPEG2_AUDIO,
                        &QV_MEDIASUBTYPE_MPEG2_PROGRAM,
                        &QV_MEDIASUBTYPE_DOLBY_AC3,
                        &QV_MEDIASUBTYPE_DVD_LPCM_AUDIO};
    for (const GUID *g : ok)
        if (mt->subtype == *g) return S_OK;
    return S_FALSE;
}

void CMpegSplitterFilter::BeforeStart()
{
    CMpegStreamList *list = static_cast<CMpegStreamList *>(List());
    // Without a position object there has been no seek to apply, and the pull range stays as it
    // is.
    if (list && list->PositionObject()) list->PositionObject()->ApplyResume();
}

void CMpegSplitterFilter::OnPauseFromRunning(LONGLONG bytes)
{
    CMpegStreamList *list = static_cast<CMpegStreamList *>(List());
    // Seek byte 10000 pulls from 8192; after 5000 more bytes the resume byte is 13192, and the
    // next start pulls from 12288 and drops 904.
    if (list && list->PositionObject()) list->PositionObject()->Advance(bytes);
}

CStreamList *CMpegSplitterFilter::CreateStreamList()
{
    // BeforeStart and OnPauseFromRunning cast List() to this class unchecked, so no other list
    // type may be returned here.
    return new (std::nothrow) CMpegStreamList(this);
}

LONGLONG CMpegSplitterFilter::StopByte()
{
    IAsyncReader *r = Input()->Reader();
    LONGLONG total = 0, avail = 0;
    if (r) r->Length(&total, &avail);
    // The total, not the available length that the engine's reader is limited to; 0 when no reader
    // is connected.
    return total;
}
