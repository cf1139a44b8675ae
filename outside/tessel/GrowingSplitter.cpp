/*
 * Makes a program stream that may still be growing seekable by reading times straight from its
 * pack headers. On opening, the stream list asks the upstream filter for its readable range, fixes
 * the base clock and hands the engine a reader that begins at the oldest pack. A seek goes from
 * the position object to the list's clock search and comes back as a pull range for the filter.
 * The position keeps the pack to resume from: a pause moves it forward and a start applies it,
 * both under the filter's lock.
 */
#include "GrowingSplitter.h"
#include "MpegHeaders.h"
#include "TesselFilters.h"
#include <uuids.h>
#include <vfwmsgs.h>
#include <algorithm>
#include <new>
#include <vector>

using namespace dvk;

namespace {

constexpr LONG kProbe = 0x10000;            // bytes searched for a pack from an offset
constexpr LONG kTail = 0x40000;             // bytes searched for the last pack
constexpr LONGLONG kGopReach = 0x200000;    // bytes searched back for a group of pictures
constexpr uint64_t kClockMask = (uint64_t(1) << 33) - 1;

// The engine's reader over the upstream reader, from a byte origin on (a ring's oldest pack).
class COriginReader : public IStreamReader {
public:
    COriginReader(IAsyncReader *r, LONGLONG origin) : reader_(r), origin_(origin)
    {
        reader_->AddRef();
    }
    ~COriginReader() override { reader_->Release(); }
    int64_t Length() const override
    {
        LONGLONG total = 0, avail = 0;
        reader_->Length(&total, &avail);
        // Only the bytes there now count, since the total of a growing source can lie far beyond
        // them.
        LONGLONG end = avail < total ? avail : total;
        return end > origin_ ? end - origin_ : 0;
    }
    int Read(int64_t offset, uint8_t *buffer, uint32_t length) override
    {
        return reader_->SyncRead(origin_ + offset, LONG(length), buffer) == S_OK ? kOk
                                                                                 : kEndOfData;
    }

private:
    IAsyncReader *reader_;
    LONGLONG origin_;
};

bool IsPack(const uint8_t *p, size_t n)
{
    return n >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == 0xBA;
}

}  // namespace

bool PackClock(const uint8_t *p, size_t n, uint64_t *scr)
{
    if (n < 14 || !IsPack(p, n)) return false;
    const uint8_t *h = p + 4;
    // MPEG-2 packs begin with the bits 01, MPEG-1 packs with 0010. The masks drop the marker bits
    // that split the 33-bit clock into three groups: the MPEG-1 bytes 21 00 03 00 01 give 2 << 14
    // = 32768 ticks.
    if ((h[0] & 0xC0) == 0x40) {
        *scr = (uint64_t(h[0] & 0x38) << 27) | (uint64_t(h[0] & 0x03) << 28) |
               (uint64_t(h[1]) << 20) | (uint64_t(h[2] & 0xF8) << 12) |
               (uint64_t(h[2] & 0x03) << 13) | (uint64_t(h[3]) << 5) | (h[4] >> 3);
        return true;
    }
    if ((h[0] & 0xF0) == 0x20) {
        *scr = (uint64_t(h[0] & 0x0E) << 29) | (uint64_t(h[1]) << 22) |
               (uint64_t(h[2] & 0xFE) << 14) | (uint64_t(h[3]) << 7) | (h[4] >> 1);
        return true;
    }
    return false;
}

// ---- stream list

CGrowingStreamList::CGrowingStreamList(CGrowingSplitterFilter *filter)
    : CCoreStreamList(filter), filter_(filter)
{}

CGrowingStreamList::~CGrowingStreamList()
{
    delete position_;
    if (range_) range_->Release();
    if (reader_) reader_->Release();
}

HRESULT CGrowingStreamList::Open(IAsyncReader *reader)
{
    reader_ = reader;
    reader_->AddRef();
    // A ring source tells which bytes are left; any other source holds the file from 0.
    IPin *pin = nullptr;
    if (SUCCEEDED(reader->QueryInterface(IID_IPin, reinterpret_cast<void **>(&pin)))) {
        PIN_INFO info{};
        // QueryPinInfo adds a reference to the filter, so it is released here; range_ holds its
        // own until the destructor.
        if (SUCCEEDED(pin->QueryPinInfo(&info)) && info.pFilter) {
            info.pFilter->QueryInterface(IID_ITesselRange, reinterpret_cast<void **>(&range_));
            info.pFilter->Release();
        }
        pin->Release();
    }
    LONGLONG first = 0, oldest = 0, end = 0, clock = -1;
    // The clock stays -1 when there is no range interface or no first clock, and the base then
    // comes from the oldest readable pack.
    if (range_) static_cast<ITesselRange *>(range_)->GetRange(&first, &oldest, &clock);
    if (!Range(&first, &oldest, &end)) return VFW_E_INVALID_FILE_FORMAT;
    if (clock < 0) {
        base_ = 0;
        LONGLONG pack = 0;
        // The first pack's clock itself: with base 0 its time is its clock.
        LONGLONG t = TimeAt(oldest, &pack);
        if (t < 0) return VFW_E_INVALID_FILE_FORMAT;
        BYTE h[16];
        uint64_t scr = 0;
        if (ReadSome(pack, h, 14) == 14 && PackClock(h, 14, &scr)) base_ = LONGLONG(scr);
    } else {
        base_ = clock;
    }
    std::unique_ptr<IStreamReader> r(new (std::nothrow) COriginReader(reader, oldest));
    if (!r) return E_OUTOFMEMORY;
    int result = core_.Open(std::move(r));
    if (result != kOk) return SplitterResult(result, core_.Type() == DVK_MPEG_UNKNOWN);
    if (core_.Type() != DVK_MPEG_PROGRAM) return VFW_E_INVALID_FILE_FORMAT;
    return CreatePins(VFW_E_INVALID_FILE_FORMAT);
}

IMediaPosition *CGrowingStreamList::GetPosition()
{
    if (core_.Type() < 0) return nullptr;
    // Created once and owned by the list, so the resume point survives repeated calls.
    if (!position_) position_ = new (std::nothrow) CGrowingPosition(filter_, this);
    return position_;
}

bool CGrowingStreamList::Range(LONGLONG *first, LONGLONG *oldestPack, LONGLONG *end)
{
    LONGLONG total = 0, avail = 0, clock = 0;
    if (!reader_ || FAILED(reader_->Length(&total, &avail))) return false;
    *end = avail < total ? avail : total;
    *first = *oldestPack = 0;
    if (range_) static_cast<ITesselRange *>(range_)->GetRange(first, oldestPack, &clock);
    return *end > *oldestPack;
}

LONGLONG CGrowingStreamList::StopByte()
{
    LONGLONG total = 0, avail = 0;
    if (reader_) reader_->Length(&total, &avail);
    // The total, not the available length: a pull that ended at the bytes present now would miss
    // those written later.
    return total;
}

LONG CGrowingStreamList::ReadSome(LONGLONG at, BYTE *buffer, LONG bytes)
{
    LONGLONG total = 0, avail = 0;
    if (at < 0 || FAILED(reader_->Length(&total, &avail))) return 0;
    LONGLONG end = avail < total ? avail : total;
    // The request is cut to what is available. The result is that whole count or 0, so callers
    // need not handle a partly filled buffer.
    LONG n = LONG(std::min<LONGLONG>(bytes, end - at));
    if (n <= 0) return 0;
    return reader_->SyncRead(at, n, buffer) == S_OK ? n : 0;
}

LONGLONG CGrowingStreamList::ToTime(uint64_t scr) const
{
    // The mask carries the difference across a wrap of the 33-bit clock: with a base of 2^33 -
    // 90000 and a clock of 90000 it leaves 180000 ticks, which is 20000000 units or 2 seconds.
    return LONGLONG((scr - uint64_t(base_)) & kClockMask) * 10000000 / 90000;
}

LONGLONG CGrowingStreamList::TimeAt(LONGLONG offset, LONGLONG *pack)
{
    // The 14 extra bytes let a header that starts right at the end of the probed span still be
    // decoded.
    std::vector<BYTE> b(kProbe + 14);
    LONG n = ReadSome(offset, b.data(), LONG(b.size()));
    for (LONG i = 0; i + 14 <= n; ++i) {
        uint64_t scr;
        if (PackClock(&b[i], size_t(n - i), &scr)) {
            *pack = offset + i;
            return ToTime(scr);
        }
    }
    return -1;
}

LONGLONG CGrowingStreamList::LastTime()
{
    LONGLONG first, oldest, end;
    if (!Range(&first, &oldest, &end)) return -1;
    // Range has made sure that end lies past oldest, so the buffer is not empty. The scan runs
    // backwards, so its first hit is the last complete pack header.
    LONGLONG from = std::max(oldest, end - kTail);
    std::vector<BYTE> b(size_t(end - from));
    LONG n = ReadSome(from, b.data(), LONG(b.size()));
    for (LONG i = n - 14; i >= 0; --i) {
        uint64_t scr;
        if (PackClock(&b[i], size_t(n - i), &scr)) return ToTime(scr);
    }
    return -1;
}

bool CGrowingStreamList::FindStart(LONGLONG t, LONGLONG *pack, LONGLONG *at)
{
    LONGLONG first, oldest, end;
    if (!Range(&first, &oldest, &end)) return false;
    LONGLONG lo = 0, hi = end;
    LONGLONG tlo = TimeAt(oldest, &lo);
    if (tlo < 0) return false;
    if (t <= tlo) {
        *pack = lo;
        *at = tlo;
        return true;
    }
    // The last pack at or before t: halve the range by the clock of the packs.
    while (hi - lo > kProbe) {
        // This relies on clocks rising with the offset. No pack, a pack at or past hi, or a clock
        // after t brings hi down to mid; otherwise lo jumps to the pack found, so lo stays a pack
        // at or before t.
        LONGLONG mid = lo + (hi - lo) / 2, pm = 0;
        LONGLONG tm = TimeAt(mid, &pm);
        if (tm < 0 || pm >= hi || tm > t)
            hi = mid;
        else
            lo = pm;
    }
    // From there, back to the pack that holds the start of the group of pictures.
    LONGLONG from = std::max(oldest, lo - kGopReach), until = std::min(end, lo + 2 * kProbe);
    std::vector<BYTE> b(size_t(until - from));
    LONG n = ReadSome(from, b.data(), LONG(b.size()));
    LONG target = LONG(lo - from), next = n;
    // The halving can leave a gap of 64 KiB, so the packs from lo on are walked one by one: target
    // ends on the last at or before t, next on the first after it.
    for (LONG i = target; i + 14 <= n; ++i) {
        uint64_t scr;
        if (PackClock(&b[i], size_t(n - i), &scr)) {
            if (ToTime(scr) > t) {
                next = i;
                break;
            }
            target = i;
        }
    }
    LONG gop = -1;
    // The backward search for a group header (00 00 01 B8) starts at next because the group may
    // begin inside the target pack; n - 4 keeps b[i + 3] within the buffer.
    for (LONG i = std::min(next, n - 4); i >= 0; --i)
        if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1 && b[i + 3] == 0xB8) {
            gop = i;
            break;
        }
    if (target >= n) {
        // The bytes could not be read: the pack found by the halving.
        *pack = lo;
        *at = TimeAt(lo, pack);
        return *at >= 0;
    }
    LONG start = target;
    if (gop >= 0)
        for (LONG i = gop; i >= 0; --i)
            if (IsPack(&b[i], size_t(n - i))) {
                start = i;
                break;
            }
    uint64_t scr = 0;
    *pack = from + start;
    *at = PackClock(&b[start], size_t(n - start), &scr) ? ToTime(scr) : t;
    return true;
}

// ---- position

CGrowingPosition::CGrowingPosition(CGrowingSplitterFilter *filter, CGrowingStreamList *list)
    : CSplitterPosition(filter), filter_(filter), list_(list)
{}

HRESULT STDMETHODCALLTYPE CGrowingPosition::get_Duration(REFTIME *t)
{
    if (!t) return E_POINTER;
    CAutoLock hold(filter_->Lock());
    // Counted from the stream's first pack, so it includes data the ring has already dropped; a
    // failed search (-1) gives 0.
    LONGLONG d = list_->LastTime();
    *t = d > 0 ? double(d) * 1e-7 : 0;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CGrowingPosition::put_CurrentPosition(REFTIME seconds)
{
    CAutoLock hold(filter_->Lock());
    LONGLONG t = LONGLONG(seconds * 10000000.0);
    if (t < 0) return E_INVALIDARG;
    LONGLONG pack = 0, at = 0;
    if (!list_->FindStart(t, &pack, &at)) return E_FAIL;
    // A time before the oldest pack moves up to it. Otherwise the wanted time stays current even
    // though reading starts at an earlier pack.
    current_ = t > at ? t : at;
    resume_ = pack;
    return SeekPull();
}

HRESULT CGrowingPosition::SeekPull()
{
    LONGLONG first = 0, oldest = 0, end = 0;
    list_->Range(&first, &oldest, &end);
    // The start is rounded down to 4096 bytes and the distance to the pack passed on as the skip:
    // pack 10000 gives start 8192 and skip 1808. If the oldest byte were 9000, then 8192 would be
    // gone, so the start is 10000 and the skip 0.
    LONGLONG rounded = resume_ & ~LONGLONG(4095);
    if (rounded < first) rounded = resume_;
    list_->SetRestartSkip(LONG(resume_ - rounded));
    return filter_->SetPullRange(rounded, list_->StopByte());
}

void CGrowingPosition::Advance(LONGLONG bytes)
{
    CAutoLock hold(filter_->Lock());
    if (resume_ < 0) return;
    // The search lands on a pack header, so the next start does not begin in the middle of a pack.
    // When none is found, both fields keep their values.
    LONGLONG pack = 0, t = list_->TimeAt(resume_ + bytes, &pack);
    if (t < 0) return;
    resume_ = pack;
    current_ = t;
}

void CGrowingPosition::ApplyResume()
{
    CAutoLock hold(filter_->Lock());
    // With no seek so far, the oldest pack is looked up at the start itself, because the ring may
    // have dropped the one seen on opening.
    if (resume_ < 0) {
        LONGLONG first = 0, oldest = 0, end = 0, pack = 0;
        if (!list_->Range(&first, &oldest, &end)) return;
        LONGLONG t = list_->TimeAt(oldest, &pack);
        if (t < 0) return;
        resume_ = pack;
        current_ = t;
    }
    SeekPull();
}

// ---- filter

CUnknown *CGrowingSplitterFilter::Create(IUnknown *outer, HRESULT *hr)
{
    return new (std::nothrow) CGrowingSplitterFilter(outer, hr);
}

CGrowingSplitterFilter::CGrowingSplitterFilter(IUnknown *outer, HRESULT *hr)
    : CBaseSplitterFilter("Tessel Growing File Splitter", outer, CLSID_TesselGrowingSplitter, hr)
{}

HRESULT CGrowingSplitterFilter::CheckInputType(const CMediaType *mt)
{
    return mt->majortype == MEDIATYPE_Stream ? S_OK : S_FALSE;
}

CStreamList *CGrowingSplitterFilter::CreateStreamList()
{
    return new (std::nothrow) CGrowingStreamList(this);
}

void CGrowingSplitterFilter::BeforeStart()
{
    CGrowingStreamList *list = Streams();
    if (!list) return;
    auto *position = static_cast<CGrowingPosition *>(list->GetPosition());
    if (position) position->ApplyResume();
}

void CGrowingSplitterFilter::OnPauseFromRunning(LONGLONG bytes)
{
    CGrowingStreamList *list = Streams();
    if (!list) return;
    auto *position = static_cast<CGrowingPosition *>(list->GetPosition());
    if (position) position->Advance(bytes);
}
