#include "IvarelFilters.h"
#include "MediaType.h"
#include "MpegGuids.h"
#include <uuids.h>
#include <vfwmsgs.h>
#include <algorithm>
#include <cstring>

namespace {

const uint64_t kPtsLead = 45000;  // 0.5 s between a pack's clock and the stamps it carries
const uint32_t kMuxRate = 25000;  // units of 50 bytes/s: 10 Mbit/s
const LONG kMaxPack = 8192;

void Put(std::vector<uint8_t> &v, std::initializer_list<int> bytes)
{
    for (int b : bytes) v.push_back(static_cast<uint8_t>(b));
}

// A 33-bit time stamp with its 4-bit prefix and marker bits (5 bytes).
void PutStamp(std::vector<uint8_t> &v, unsigned prefix, uint64_t t)
{
    Put(v, {static_cast<int>((prefix << 4) | (((t >> 30) & 7) << 1) | 1),
            static_cast<int>((t >> 22) & 0xFF), static_cast<int>((((t >> 15) & 0x7F) << 1) | 1),
            static_cast<int>((t >> 7) & 0xFF), static_cast<int>(((t & 0x7F) << 1) | 1)});
}

void PutPackHeader(std::vector<uint8_t> &v, bool mpeg2, uint64_t scr)
{
    Put(v, {0, 0, 1, 0xBA});
    if (mpeg2) {
        // '01', SCR base, SCR extension 0, mux rate, no stuffing.
        Put(v, {static_cast<int>(0x44 | (((scr >> 30) & 7) << 3) | ((scr >> 28) & 3)),
                static_cast<int>((scr >> 20) & 0xFF),
                static_cast<int>((((scr >> 15) & 0x1F) << 3) | 4 | ((scr >> 13) & 3)),
                static_cast<int>((scr >> 5) & 0xFF), static_cast<int>(((scr & 0x1F) << 3) | 4),
                1, static_cast<int>(kMuxRate >> 14), static_cast<int>((kMuxRate >> 6) & 0xFF),
                static_cast<int>(((kMuxRate & 0x3F) << 2) | 3), 0xF8});
    } else {
        PutStamp(v, 2, scr);
        Put(v, {static_cast<int>(0x80 | (kMuxRate >> 15)), static_cast<int>((kMuxRate >> 7) & 0xFF),
                static_cast<int>(((kMuxRate & 0x7F) << 1) | 1)});
    }
}

// Rate bound, one audio and one video stream, and their buffer bounds (video 232 x 1024 bytes,
// audio 32 x 128 bytes).
void PutSystemHeader(std::vector<uint8_t> &v, bool mpeg2)
{
    Put(v, {0, 0, 1, 0xBB, 0, 12, static_cast<int>(0x80 | (kMuxRate >> 15)),
            static_cast<int>((kMuxRate >> 7) & 0xFF), static_cast<int>(((kMuxRate & 0x7F) << 1) | 1),
            0x04, 0x21, mpeg2 ? 0x7F : 0xFF, 0xE0, 0xE0, 0xE8, 0xC0, 0xC0, 0x20});
}

}  // namespace

CIvarelMuxInput::CIvarelMuxInput(CIvarelMultiplexer *mux, CCritSec *lock, const wchar_t *name,
                                 int index)
    : CBaseInputPin("Ivarel Multiplexer input", mux, lock, name), mux_(mux), index_(index)
{}

HRESULT CIvarelMuxInput::CheckMediaType(const CMediaType *mt)
{
    if (mt->majortype == MEDIATYPE_Video &&
        (mt->subtype == QV_MEDIASUBTYPE_MPEG2_VIDEO || mt->subtype == MEDIASUBTYPE_MPEG1Payload))
        return S_OK;
    if (mt->majortype == MEDIATYPE_Audio && mt->subtype == MEDIASUBTYPE_MPEG1AudioPayload)
        return S_OK;
    return VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT STDMETHODCALLTYPE CIvarelMuxInput::Receive(IMediaSample *sample)
{
    HRESULT hr = CheckStreaming();
    if (hr != S_OK) return hr;
    BYTE *data = nullptr;
    sample->GetPointer(&data);
    REFERENCE_TIME start = 0, stop = 0;
    bool timed = SUCCEEDED(sample->GetTime(&start, &stop));
    return mux_->Write(index_, CurrentMediaType().majortype == MEDIATYPE_Video, data,
                       sample->GetActualDataLength(), timed, start);
}

HRESULT STDMETHODCALLTYPE CIvarelMuxInput::EndOfStream()
{
    HRESULT hr = CheckStreaming();
    if (hr != S_OK) return hr;
    mux_->InputEnded();
    return S_OK;
}

CIvarelMuxOutput::CIvarelMuxOutput(CIvarelMultiplexer *mux, CCritSec *lock, const wchar_t *name)
    : CBaseOutputPin("Ivarel Multiplexer output", mux, lock, name), mux_(mux)
{}

HRESULT CIvarelMuxOutput::CheckMediaType(const CMediaType *mt)
{
    return mt->majortype == MEDIATYPE_Stream ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CIvarelMuxOutput::GetMediaType(int n, CMediaType *mt)
{
    if (n < 0) return E_INVALIDARG;
    if (n > 0) return VFW_S_NO_MORE_ITEMS;
    *mt = CMediaType(MEDIATYPE_Stream,
                     mux_->Mpeg2() ? QV_MEDIASUBTYPE_MPEG2_PROGRAM : MEDIASUBTYPE_MPEG1System);
    return S_OK;
}

HRESULT CIvarelMuxOutput::DecideBufferSize(IMemAllocator *alloc, ALLOCATOR_PROPERTIES *props)
{
    ALLOCATOR_PROPERTIES want = *props, got;
    want.cBuffers = std::max<long>(want.cBuffers, 32);
    want.cbBuffer = kMaxPack;
    if (want.cbAlign < 1) want.cbAlign = 1;
    HRESULT hr = alloc->SetProperties(&want, &got);
    if (FAILED(hr)) return hr;
    return got.cbBuffer < want.cbBuffer ? E_FAIL : S_OK;
}

CUnknown *CIvarelMultiplexer::Create(IUnknown *outer, HRESULT *hr)
{
    *hr = S_OK;
    return new CIvarelMultiplexer(outer);
}

// Codes: 513 pack size, 514 packets per pack, 515 MPEG-2 mode (1 or 3: program stream, else
// MPEG-1 system stream), 516 padding packets, 517 fixed pack size.
CIvarelMultiplexer::CIvarelMultiplexer(IUnknown *outer)
    : CBaseFilter("Ivarel Multiplexer", outer, &lock_, CLSID_IvarelMultiplexer),
      CIvarelConfig({{513, 2048}, {514, 1}, {515, 1}, {516, 0}, {517, 0}})
{
    inputs_[0] = new CIvarelMuxInput(this, &lock_, L"Input 1", 0);
    inputs_[1] = new CIvarelMuxInput(this, &lock_, L"Input 2", 1);
    outputs_[0] = new CIvarelMuxOutput(this, &lock_, L"Output");
    outputs_[1] = new CIvarelMuxOutput(this, &lock_, L"Output 2");
}

CIvarelMultiplexer::~CIvarelMultiplexer()
{
    delete inputs_[0];
    delete inputs_[1];
    delete outputs_[0];
    delete outputs_[1];
}

HRESULT STDMETHODCALLTYPE CIvarelMultiplexer::NonDelegatingQueryInterface(REFIID iid, void **out)
{
    if (iid == IID_IvarelMultiplexerConfig)
        return GetInterface(static_cast<IIvarelConfig *>(this), out);
    return CBaseFilter::NonDelegatingQueryInterface(iid, out);
}

CBasePin *CIvarelMultiplexer::GetPin(int n)
{
    if (n == 0 || n == 1) return inputs_[n];
    return n == 2 || n == 3 ? outputs_[n - 2] : nullptr;
}

HRESULT STDMETHODCALLTYPE CIvarelMultiplexer::Pause()
{
    {
        CAutoLock hold(&writeLock_);
        if (state_ == State_Stopped) {
            started_ = headerDone_ = false;
            scr_ = 0;
            position_ = 0;
            ended_ = 0;
            NoteSettings("Multiplexer");
        }
    }
    return CBaseFilter::Pause();
}

HRESULT STDMETHODCALLTYPE CIvarelMultiplexer::Stop()
{
    return CBaseFilter::Stop();
}

// Each access unit (or run of audio frames) becomes packs of at most the pack size, the first
// one's packet stamped with its presentation time. The pack clock follows the samples' times and
// never goes back.
HRESULT CIvarelMultiplexer::Write(int, bool video, const BYTE *data, long size, bool timed,
                                  REFERENCE_TIME time)
{
    CAutoLock hold(&writeLock_);
    bool mpeg2 = Mpeg2();
    if (!started_) {
        if (!timed) return S_OK;  // nothing before the first timed sample
        started_ = true;
        first_ = time;
    }
    uint64_t pts = 0;
    if (timed) {
        REFERENCE_TIME rel = std::max<REFERENCE_TIME>(time - first_, 0);
        uint64_t t = static_cast<uint64_t>(rel) * 9 / 1000;
        scr_ = std::max(scr_, t);
        pts = t + kPtsLead;
    }
    // Packs of 512 bytes up to the output buffer's 8 KB (a packet's length field stays 16 bits).
    long packSize = std::min<LONG>(std::max<LONG>(Value(513), 512), kMaxPack);
    long offset = 0;
    bool first = true;
    while (offset < size) {
        std::vector<uint8_t> pack;
        PutPackHeader(pack, mpeg2, scr_);
        if (!headerDone_) {
            PutSystemHeader(pack, mpeg2);
            headerDone_ = true;
        }
        bool stamp = first && timed;
        size_t pesHeader = mpeg2 ? (stamp ? 14 : 9) : (stamp ? 11 : 7);
        long room = packSize - static_cast<long>(pack.size() + pesHeader);
        long n = std::min(room, size - offset);
        size_t length = pesHeader - 6 + static_cast<size_t>(n);
        Put(pack, {0, 0, 1, video ? 0xE0 : 0xC0, static_cast<int>(length >> 8),
                   static_cast<int>(length & 0xFF)});
        if (mpeg2) {
            Put(pack, {first ? 0x84 : 0x80, stamp ? 0x80 : 0x00, stamp ? 5 : 0});
            if (stamp) PutStamp(pack, 2, pts);
        } else if (stamp) {
            PutStamp(pack, 2, pts);
        } else {
            Put(pack, {0x0F});
        }
        pack.insert(pack.end(), data + offset, data + offset + n);
        HRESULT hr = Emit(pack);
        if (FAILED(hr)) return hr;
        offset += n;
        first = false;
    }
    return S_OK;
}

void CIvarelMultiplexer::InputEnded()
{
    CAutoLock hold(&writeLock_);
    int connected = inputs_[0]->IsConnected() + inputs_[1]->IsConnected();
    if (++ended_ < connected) return;
    Emit(std::vector<uint8_t>{0, 0, 1, 0xB9});
    for (CIvarelMuxOutput *output : outputs_)
        if (output->IsConnected()) output->DeliverEndOfStream();
}

// The same stream to every connected output (the second one records it beside the first).
HRESULT CIvarelMultiplexer::Emit(const std::vector<uint8_t> &bytes)
{
    HRESULT result = S_OK;
    for (CIvarelMuxOutput *output : outputs_) {
        if (!output->IsConnected()) continue;
        HRESULT hr = EmitTo(output, bytes);
        if (FAILED(hr)) return hr;
        if (hr != S_OK) result = hr;
    }
    position_ += static_cast<long long>(bytes.size());
    return result;
}

HRESULT CIvarelMultiplexer::EmitTo(CIvarelMuxOutput *output, const std::vector<uint8_t> &bytes)
{
    IMediaSample *out = nullptr;
    HRESULT hr = output->GetDeliveryBuffer(&out);
    if (FAILED(hr)) return hr;
    BYTE *dst = nullptr;
    out->GetPointer(&dst);
    if (static_cast<long>(bytes.size()) > out->GetSize()) {
        out->Release();
        return E_FAIL;
    }
    memcpy(dst, bytes.data(), bytes.size());
    out->SetActualDataLength(static_cast<long>(bytes.size()));
    REFERENCE_TIME start = position_, stop = position_ + static_cast<long long>(bytes.size());
    out->SetTime(&start, &stop);
    hr = output->Deliver(out);
    out->Release();
    return hr;
}
