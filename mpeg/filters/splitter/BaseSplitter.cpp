/*
 * Pulls a byte stream through one input pin and hands parsed pieces of it to output pins without
 * copying. Connecting the input creates the ring, then the stream list, whose Open creates the
 * output pins. While streaming, each pulled block enters the ring, the list's Demux parses the
 * pending bytes, and the pins' Deliver queues samples that point back into the ring. Outputs must
 * be active before the pull starts, and the pull must end before their queues are deleted. The
 * filter lock covers state changes, the receive lock keeps Receive apart from Pause and Stop, and
 * a third lock covers the pin list.
 */
#include "BaseSplitter.h"

#include <evcode.h>
#include <vfwmsgs.h>

#include <new>

namespace {
constexpr LONG kOutputBuffers = 100;
constexpr LONG kOutputBufferSize = 0x10000;
constexpr int kQueueBatch = 32;
// About 29,000 years in 100 ns units, so the segment in effect has no end.
constexpr REFERENCE_TIME kSegmentStop = 0x7F00000000000000LL;
constexpr LONGLONG kUnits = 10000000;
}  // namespace

// ---- output pin

CSplitterOutputPin::CSplitterOutputPin(CBaseSplitterFilter *filter, CCritSec *lock,
                                       const wchar_t *name, HRESULT *)
    : CBaseOutputPin("Splitter Output Pin", filter, lock, name), splitter_(filter),
      seeking_(reinterpret_cast<IUnknown *>(static_cast<IPin *>(this)), this)
{}

CSplitterOutputPin::~CSplitterOutputPin()
{
    delete queue_;
}

HRESULT STDMETHODCALLTYPE CSplitterOutputPin::NonDelegatingQueryInterface(REFIID iid, void **out)
{
    if (iid == IID_IMediaSeeking) return GetInterface(&seeking_, out);
    if (iid == IID_IMediaPosition) {
        // The position object belongs to the stream list, so it exists only while the input is
        // connected. GetPositionInterface adds no reference; the QueryInterface below does.
        IMediaPosition *p = splitter_->GetPositionInterface();
        if (!p) return E_NOINTERFACE;
        return p->QueryInterface(iid, out);
    }
    return CBaseOutputPin::NonDelegatingQueryInterface(iid, out);
}

IMediaPosition *CSplitterOutputPin::Position()
{
    return splitter_->GetPositionInterface();
}
bool CSplitterOutputPin::Seeks()
{
    // Only the first connected output answers true, so a seek sent up through several outputs is
    // carried out once.
    return splitter_->SeekingPin() == this;
}

HRESULT CSplitterOutputPin::CheckMediaType(const CMediaType *mt)
{
    for (const CMediaType &t : types_)
        if (t == *mt) return S_OK;
    // S_FALSE is a refusal here although it is a success code, so callers must compare with S_OK
    // rather than test with FAILED.
    return S_FALSE;
}

HRESULT CSplitterOutputPin::GetMediaType(int n, CMediaType *mt)
{
    if (n < 0) return E_INVALIDARG;
    if (size_t(n) >= types_.size()) return VFW_S_NO_MORE_ITEMS;
    *mt = types_[n];
    return S_OK;
}

HRESULT CSplitterOutputPin::DecideBufferSize(IMemAllocator *alloc, ALLOCATOR_PROPERTIES *)
{
    ALLOCATOR_PROPERTIES want = {kOutputBuffers, kOutputBufferSize, 1, 0}, got;
    return alloc->SetProperties(&want, &got);
}

// Samples point into the input's ring: downstream reads them and may not write.
HRESULT CSplitterOutputPin::DecideAllocator(IMemInputPin *input, IMemAllocator **out)
{
    // The ring lives from the input's CompleteConnect to its BreakConnect, so an output can
    // connect only in that time.
    CSequentialAllocator *ring = splitter_->Input()->Ring();
    if (!ring) return VFW_E_NO_ALLOCATOR;
    // No allocator of the downstream pin is considered: Deliver casts allocator_ to CSubAllocator,
    // so nothing else may be agreed on.
    CSubAllocator *sub = CSubAllocator::Create(ring);
    if (!sub) return E_OUTOFMEMORY;
    ALLOCATOR_PROPERTIES props = {};
    HRESULT hr = DecideBufferSize(sub, &props);
    if (SUCCEEDED(hr)) hr = input->NotifyAllocator(sub, TRUE);
    if (FAILED(hr)) {
        // On failure the reference from Create is dropped here; on success it passes to the caller
        // through out.
        sub->Release();
        return hr;
    }
    *out = sub;
    return S_OK;
}

HRESULT CSplitterOutputPin::Active()
{
    HRESULT hr = CBaseOutputPin::Active();
    if (FAILED(hr)) return hr;
    // A Pause that failed at a later pin returns with the state still stopped and this pin's queue
    // in place; a new start replaces it.
    delete queue_;
    queue_ = new (std::nothrow) COutputQueue(connected_, &hr, kQueueBatch, THREAD_PRIORITY_NORMAL);
    if (!queue_) return E_OUTOFMEMORY;
    // The constructor reports its own failure through hr, so a queue that was allocated may still
    // be unusable.
    if (FAILED(hr)) {
        delete queue_;
        queue_ = nullptr;
        return hr;
    }
    discontinuity_ = true;
    return S_OK;
}

// Stop calls this with the receive lock held, so no Deliver on the pull thread can be using the
// queue while it is deleted.
HRESULT CSplitterOutputPin::Inactive()
{
    HRESULT hr = CBaseOutputPin::Inactive();
    delete queue_;
    queue_ = nullptr;
    return hr;
}

HRESULT CSplitterOutputPin::Deliver(BYTE *p, LONG n, const REFERENCE_TIME *t)
{
    if (!IsConnected()) return S_FALSE;
    if (!queue_) return VFW_E_WRONG_STATE;
    HRESULT hr = queue_->LastResult();
    // Any result but S_OK stops delivery, S_FALSE included, and goes back to the parser unchanged.
    if (hr != S_OK) return hr;
    CSubAllocator *sub = static_cast<CSubAllocator *>(allocator_);
    IMediaSample *s = sub->CreateSample(p, n);
    if (!s) return E_OUTOFMEMORY;
    if (t) {
        // The sample lasts one 100 ns unit: a time of 5000000 (0.5 s) gives 5000000 to 5000001.
        // Only samples with a time are marked as sync points.
        REFERENCE_TIME t0 = *t, t1 = *t + 1;
        s->SetTime(&t0, &t1);
        s->SetSyncPoint(TRUE);
    }
    if (discontinuity_) {
        discontinuity_ = false;
        s->SetDiscontinuity(TRUE);
        // The new segment goes through the queue ahead of the sample, so downstream gets it before
        // the first data after a start or flush.
        queue_->NewSegment(0, kSegmentStop, 1.0);
    }
    // The queue takes over the sample's reference, so there is no Release here. A delivery failure
    // shows up in LastResult at a later call.
    queue_->Receive(s);
    return S_OK;
}

void CSplitterOutputPin::DeliverEndOfStream()
{
    if (queue_) queue_->EOS();
}
void CSplitterOutputPin::DeliverBeginFlush()
{
    if (queue_) queue_->BeginFlush();
}
void CSplitterOutputPin::DeliverEndFlush()
{
    // Set even without a queue, so that the next sample delivered opens a new segment.
    discontinuity_ = true;
    if (queue_) queue_->EndFlush();
}
void CSplitterOutputPin::SendAnyway()
{
    if (queue_) queue_->SendAnyway();
}

// ---- input pin

CSplitterInputPin::CSplitterInputPin(CBaseSplitterFilter *filter, CCritSec *lock, HRESULT *)
    : CBasePin("Splitter Input Pin", filter, lock, L"Input", PINDIR_INPUT), splitter_(filter)
{}

HRESULT CSplitterInputPin::CheckMediaType(const CMediaType *mt)
{
    return splitter_->CheckInputType(mt);
}

HRESULT CSplitterInputPin::CheckConnect(IPin *peer)
{
    HRESULT hr = CBasePin::CheckConnect(peer);
    if (FAILED(hr)) return hr;
    IAsyncReader *r = nullptr;
    if (FAILED(peer->QueryInterface(IID_IAsyncReader, reinterpret_cast<void **>(&r))))
        return VFW_E_NO_TRANSPORT;
    // This was only a probe for the interface, so its reference is not kept.
    r->Release();
    return S_OK;
}

HRESULT CSplitterInputPin::CompleteConnect(IPin *peer)
{
    ring_ = CSequentialAllocator::Create();
    if (!ring_) return E_OUTOFMEMORY;
    // A provisional size: the filter's CompleteConnect replaces it once the stream list has looked
    // at the stream and GetReadSize can answer.
    ALLOCATOR_PROPERTIES props = {1, 0x8000, 1, 0};
    HRESULT hr = CPullPin::Connect(peer, ring_, &props);
    // The upstream reader may settle on an allocator of its own. That is refused, because Receive
    // and the output samples depend on the blocks lying in this ring.
    if (SUCCEEDED(hr) && Allocator() != ring_) hr = VFW_E_NO_ALLOCATOR;
    if (SUCCEEDED(hr)) hr = splitter_->CompleteConnect(peer);
    return hr;
}

HRESULT CSplitterInputPin::BreakConnect()
{
    // The output pins and the stream list go first, while the reader and the ring they were built
    // on still exist.
    splitter_->BreakConnect();
    CPullPin::Disconnect();
    if (ring_) {
        ring_->Release();
        ring_ = nullptr;
    }
    return S_OK;
}

HRESULT CSplitterInputPin::OnReceive(IMediaSample *sample)
{
    HRESULT hr = splitter_->Receive(sample);
    return hr;
}

HRESULT CSplitterInputPin::OnEndOfStream()
{
    return splitter_->EndOfStream();
}

void CSplitterInputPin::OnError(HRESULT hr)
{
    // These three codes come from a pull cut short by a stop or flush and are not reported. Any
    // other error aborts the graph, and the end of stream lets downstream finish.
    if (hr != VFW_E_NOT_COMMITTED && hr != VFW_E_STATE_CHANGED && hr != VFW_E_WRONG_STATE) {
        splitter_->NotifyEvent(EC_ERRORABORT, hr, 0);
        splitter_->EndOfStream();
    }
}

HRESULT CSplitterInputPin::OnBeginFlush()
{
    return splitter_->BeginFlush();
}
HRESULT CSplitterInputPin::OnEndFlush()
{
    return splitter_->EndFlush();
}

// ---- filter

CBaseSplitterFilter::CBaseSplitterFilter(const char *name, IUnknown *outer, const CLSID &clsid,
                                         HRESULT *hr)
    : CBaseFilter(name, outer, &filterLock_, clsid)
{
    input_ = new (std::nothrow) CSplitterInputPin(this, &filterLock_, hr);
    if (!input_) *hr = E_OUTOFMEMORY;
}

CBaseSplitterFilter::~CBaseSplitterFilter()
{
    if (input_ && input_->IsConnected()) input_->BreakConnect();
    RemoveOutputPins();
    // By now RemoveOutputPins has moved the remaining outputs here, so this loop frees each output
    // pin once.
    for (CSplitterOutputPin *p : retired_) delete p;
    delete list_;
    delete input_;
}

HRESULT STDMETHODCALLTYPE CBaseSplitterFilter::NonDelegatingQueryInterface(REFIID iid, void **out)
{
    if (iid == IID_IMediaPosition) {
        IMediaPosition *p = GetPositionInterface();
        if (!p) return E_NOINTERFACE;
        return p->QueryInterface(iid, out);
    }
    return CBaseFilter::NonDelegatingQueryInterface(iid, out);
}

int CBaseSplitterFilter::GetPinCount()
{
    CAutoLock hold(&pinsLock_);
    return int(outputs_.size()) + 1;
}

CBasePin *CBaseSplitterFilter::GetPin(int n)
{
    CAutoLock hold(&pinsLock_);
    if (n == 0) return input_;
    // Index 0 is the input and n is outputs_[n - 1]: with two outputs, 1 and 2 are valid and 3
    // gives null.
    if (n < 0 || size_t(n) > outputs_.size()) return nullptr;
    return outputs_[n - 1];
}

CSplitterOutputPin *CBaseSplitterFilter::SeekingPin()
{
    CAutoLock hold(&pinsLock_);
    for (CSplitterOutputPin *p : outputs_)
        if (p->IsConnected()) return p;
    return nullptr;
}

HRESULT CBaseSplitterFilter::CreateOutputPin(const wchar_t *name, const CMediaType &mt,
                                             CSplitterOutputPin **out)
{
    HRESULT hr = S_OK;
    CSplitterOutputPin *p = new (std::nothrow) CSplitterOutputPin(this, &filterLock_, name, &hr);
    if (!p) return E_OUTOFMEMORY;
    if (FAILED(hr)) {
        delete p;
        return hr;
    }
    // The type is added before the pin enters the list, so nobody can enumerate a pin without one.
    p->AddMediaType(mt);
    CAutoLock hold(&pinsLock_);
    outputs_.push_back(p);
    ++pinVersion_;
    if (out) *out = p;
    return S_OK;
}

void CBaseSplitterFilter::RemoveOutputPins()
{
    std::vector<CSplitterOutputPin *> pins;
    {
        CAutoLock hold(&pinsLock_);
        // The list is emptied under the lock, but the disconnecting below runs without it because
        // it calls into other filters.
        pins.swap(outputs_);
        ++pinVersion_;
    }
    for (CSplitterOutputPin *p : pins) {
        if (IPin *peer = p->Peer()) {
            // Disconnect undoes only its own side of a connection, so both pins are told.
            peer->Disconnect();
            p->Disconnect();
        }
    }
    // Others may still hold the pins (their references count on this filter): they are
    // deleted with the filter.
    CAutoLock hold(&pinsLock_);
    retired_.insert(retired_.end(), pins.begin(), pins.end());
}

HRESULT CBaseSplitterFilter::CompleteConnect(IPin *)
{
    delete list_;
    list_ = CreateStreamList();
    if (!list_) return E_OUTOFMEMORY;
    HRESULT hr = list_->Open(input_->Reader());
    LONG size = 0, count = 0;
    if (SUCCEEDED(hr)) hr = list_->GetReadSize(&size, &count);
    if (SUCCEEDED(hr)) {
        ALLOCATOR_PROPERTIES props = {count, size, 1, 0};
        hr = input_->SetAllocatorProperties(&props);
    }
    if (FAILED(hr)) {
        // Open may have created some pins before it failed, so they are withdrawn along with the
        // list.
        RemoveOutputPins();
        delete list_;
        list_ = nullptr;
    }
    return hr;
}

HRESULT CBaseSplitterFilter::BreakConnect()
{
    RemoveOutputPins();
    delete list_;
    list_ = nullptr;
    return S_OK;
}

void CBaseSplitterFilter::ResetStreaming()
{
    // Both counters restart together, so consumed_ - accounted_ cannot turn negative.
    consumed_ = 0;
    accounted_ = 0;
    if (input_->Ring()) input_->Ring()->ConsumeAll();
    if (list_) list_->Start();
}

HRESULT STDMETHODCALLTYPE CBaseSplitterFilter::Pause()
{
    CAutoLock hold(&filterLock_);
    if (state_ == State_Stopped && input_->IsConnected()) {
        BeforeStart();
        CAutoLock receive(&receiveLock_);
        // The outputs come before the input, so their queues exist when the first block arrives.
        for (CSplitterOutputPin *p : outputs_)
            if (p->IsConnected()) {
                HRESULT hr = p->Active();
                if (FAILED(hr)) return hr;
            }
        ResetStreaming();
        // Set before the input starts: if that fails, the filter counts as paused and a later Stop
        // still shuts the outputs down.
        state_ = State_Paused;
        HRESULT hr = input_->Active();
        if (FAILED(hr)) return hr;
    }
    if (state_ == State_Running) {
        LONGLONG bytes;
        {
            CAutoLock receive(&receiveLock_);
            // With 300000 bytes consumed and 100000 accounted, 200000 are reported. The callback
            // runs after the receive lock is released, so it does not hold up the pull thread.
            bytes = consumed_ - accounted_;
            accounted_ = consumed_;
        }
        OnPauseFromRunning(bytes);
    }
    state_ = State_Paused;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseSplitterFilter::Stop()
{
    CAutoLock hold(&filterLock_);
    if (state_ != State_Stopped) {
        // The pull thread first: it may wait in a delivery the output queues must accept.
        for (CSplitterOutputPin *p : outputs_) p->DeliverBeginFlush();
        // The receive lock is not held yet: the pull thread may own it inside Receive, and waiting
        // for that thread would then never end.
        input_->Inactive();
        for (CSplitterOutputPin *p : outputs_) p->DeliverEndFlush();
        CAutoLock receive(&receiveLock_);
        for (CSplitterOutputPin *p : outputs_) p->Inactive();
        state_ = State_Stopped;
        ResetStreaming();
    }
    state_ = State_Stopped;
    return S_OK;
}

HRESULT CBaseSplitterFilter::Receive(IMediaSample *sample)
{
    CAutoLock receive(&receiveLock_);
    CSequentialAllocator *ring = input_->Ring();
    HRESULT hr = ring->Received(sample);
    if (FAILED(hr)) return hr;
    BYTE *p = nullptr;
    LONG n = 0, used = 0;
    ring->Pending(&p, &n);
    hr = list_->Demux(p, n, &used);
    // Bytes the parser used are let go even when it returned an error; unused ones stay pending
    // and are offered again with the next block.
    if (used > 0) {
        consumed_ += used;
        ring->Consume(used);
    }
    // Sends on samples that a queue still holds in a part-filled batch, so they do not wait for
    // the next block.
    for (CSplitterOutputPin *o : outputs_) o->SendAnyway();
    return hr;
}

HRESULT CBaseSplitterFilter::EndOfStream()
{
    for (CSplitterOutputPin *o : outputs_) o->DeliverEndOfStream();
    return S_OK;
}

HRESULT CBaseSplitterFilter::BeginFlush()
{
    for (CSplitterOutputPin *o : outputs_) o->DeliverBeginFlush();
    return S_OK;
}

HRESULT CBaseSplitterFilter::EndFlush()
{
    // The parser and ring are reset before the outputs accept data again, so no bytes from before
    // the flush follow it.
    ResetStreaming();
    for (CSplitterOutputPin *o : outputs_) o->DeliverEndFlush();
    return S_OK;
}

HRESULT CBaseSplitterFilter::SetPullRange(LONGLONG start, LONGLONG stop)
{
    // The pull pin counts a byte as one second in 100 ns units: offset 2048 becomes 20480000000.
    // Offsets must stay below about 922 GB or the product overflows 64 bits.
    return input_->Seek(start * kUnits, stop * kUnits);
}
