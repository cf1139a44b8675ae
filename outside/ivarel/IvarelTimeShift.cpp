/*
 * Stores the incoming stream in a ring file and serves it back to a splitter that pulls it from
 * behind the writer. Received samples go through Write to the ring; pulls go through the stream's
 * Read, which stops at a gate while reading is held. The control calls set reading_ and paused_,
 * place the gate with Hold and move the splitter through its IMediaPosition. OpenBuffer must have
 * made a ring before reading can start. Nested locks are taken in the order filterLock_, the
 * stream's lock, ringLock_.
 */
#include "IvarelTimeShift.h"
#include "GrowingSplitter.h"
#include <control.h>
#include <uuids.h>
#include <vfwmsgs.h>
#include <algorithm>
#include <new>
#include <vector>

namespace {

// Set while the splitter probes the stream (IAsyncReader::SyncRead); its pull reads through
// SyncReadAligned.
thread_local bool t_probe = false;

// Marks reads made through SyncRead as probes, which pass the gate. The flag is per thread, so a
// pull on another thread stays gated meanwhile; this relies on the base class reading on the
// calling thread.
class CTimeShiftOutput : public CAsyncOutputPin {
public:
    using CAsyncOutputPin::CAsyncOutputPin;
    HRESULT STDMETHODCALLTYPE SyncRead(LONGLONG pos, LONG length, BYTE *buffer) override
    {
        t_probe = true;
        HRESULT hr = CAsyncOutputPin::SyncRead(pos, length, buffer);
        t_probe = false;
        return hr;
    }
};

}  // namespace

// The gate counts only when held, streaming and not probing; otherwise the largest LONGLONG stands
// for no limit.
LONGLONG CTimeShiftStream::Limit() const
{
    return held_ && streaming_ && !t_probe ? gate_.load() : 0x7FFFFFFFFFFFFFFFLL;
}

HRESULT CTimeShiftStream::SetPointer(LONGLONG pos)
{
    pointer_ = pos;
    return CRingStream::SetPointer(pos);
}

// Cuts a read at the gate: with the gate at 1000 and the pointer at 900, a request for 256 bytes
// gets 100, and the next gets S_OK with none. Probes move pointer_ but not position_.
HRESULT CTimeShiftStream::Read(BYTE *buffer, DWORD count, BOOL aligned, LPDWORD read)
{
    *read = 0;
    LONGLONG limit = Limit();
    if (pointer_ >= limit) return S_OK;
    if (LONGLONG(count) > limit - pointer_) count = DWORD(limit - pointer_);
    HRESULT hr = CRingStream::Read(buffer, count, aligned, read);
    if (SUCCEEDED(hr)) {
        pointer_ += *read;
        // A restart from the pack before a seek's target does not move the position back.
        if (!t_probe && pointer_ > position_) position_ = pointer_.load();
    }
    return hr;
}

LONGLONG CTimeShiftStream::Size(LONGLONG *available)
{
    LONGLONG there = 0;
    LONGLONG total = CRingStream::Size(&there);
    if (available) *available = std::min(there, Limit());
    return total;
}

// Under the stream's lock, so that a read in progress ends before the gate is placed.
void CTimeShiftStream::Hold(bool held)
{
    Lock();
    gate_ = position_.load();
    held_ = held;
    Unlock();
}

CTimeShiftInput::CTimeShiftInput(CIvarelTimeShift *filter, CCritSec *lock)
    : CBaseInputPin("Ivarel Time Shift input", filter, lock, L"Input"), filter_(filter)
{}

HRESULT CTimeShiftInput::CheckMediaType(const CMediaType *mt)
{
    return mt->majortype == MEDIATYPE_Stream ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT STDMETHODCALLTYPE CTimeShiftInput::Receive(IMediaSample *sample)
{
    HRESULT hr = CheckStreaming();
    if (hr != S_OK) return hr;
    BYTE *data = nullptr;
    sample->GetPointer(&data);
    return filter_->Write(data, sample->GetActualDataLength());
}

CUnknown *CIvarelTimeShift::Create(IUnknown *outer, HRESULT *hr)
{
    *hr = S_OK;
    // A missing pin is reported through hr while an object is still returned, so the caller must
    // check hr as well as the pointer.
    CIvarelTimeShift *f = new (std::nothrow) CIvarelTimeShift(outer, hr);
    if (!f) *hr = E_OUTOFMEMORY;
    return f;
}

// The base is built before filterLock_ and stream_, so its constructor may keep their addresses
// but must not use them.
CIvarelTimeShift::CIvarelTimeShift(IUnknown *outer, HRESULT *hr)
    : CAsyncReader("Ivarel Time Shift", outer, &filterLock_, &stream_, CLSID_IvarelTimeShift,
                   L"Output"),
      type_(MEDIATYPE_Stream, GUID_NULL)
{
    // The output pin that tells the splitter's probes from its pull.
    delete pin_;
    pin_ = new (std::nothrow) CTimeShiftOutput(this, &filterLock_, L"Output");
    input_ = new (std::nothrow) CTimeShiftInput(this, &filterLock_);
    if (!pin_ || !input_) *hr = E_OUTOFMEMORY;
}

CIvarelTimeShift::~CIvarelTimeShift()
{
    stream_.Close();
    if (reader_ != INVALID_HANDLE_VALUE) tsCloseHandle(reader_);
    if (writer_ != INVALID_HANDLE_VALUE) tsCloseHandle(writer_);
    delete input_;
}

// The control interface is served by the member control_, since its Pause has the same signature
// as the filter's own; its reference counts go to the filter's owner.
HRESULT STDMETHODCALLTYPE CIvarelTimeShift::NonDelegatingQueryInterface(REFIID iid, void **out)
{
    if (iid == IID_IvarelTimeShift)
        return GetInterface(static_cast<IIvarelTimeShift *>(&control_), out);
    if (iid == IID_ITesselRange) return GetInterface(static_cast<ITesselRange *>(this), out);
    return CAsyncReader::NonDelegatingQueryInterface(iid, out);
}

CBasePin *CIvarelTimeShift::GetPin(int n)
{
    if (n == 0) return input_;
    return n == 1 ? pin_ : nullptr;
}

// A run from stopped starts the ring anew: the multiplexer starts its stream (and its clock)
// anew then.
HRESULT STDMETHODCALLTYPE CIvarelTimeShift::Pause()
{
    {
        CAutoLock filter(&filterLock_);
        if (IsStopped() && !path_.empty()) {
            HRESULT hr = CreateRing();
            if (FAILED(hr)) return hr;
        }
    }
    // Set before the base starts, so that the first pull already meets the gate; Stop clears it
    // only after the base has stopped.
    stream_.SetStreaming(true);
    return CAsyncReader::Pause();
}

HRESULT STDMETHODCALLTYPE CIvarelTimeShift::Stop()
{
    HRESULT hr = CAsyncReader::Stop();
    stream_.SetStreaming(false);
    return hr;
}

// The subtype of the stream written in (a system or program stream).
const CMediaType &CIvarelTimeShift::StreamType()
{
    if (input_->IsConnected()) type_.subtype = input_->CurrentMediaType().subtype;
    return type_;
}

HRESULT STDMETHODCALLTYPE CIvarelTimeShift::GetRange(LONGLONG *first, LONGLONG *oldestPack,
                                                     LONGLONG *baseClock)
{
    if (!first || !oldestPack || !baseClock) return E_POINTER;
    return stream_.Range(first, oldestPack, baseClock) ? S_OK : E_FAIL;
}

HRESULT CIvarelTimeShift::Write(const BYTE *data, long size)
{
    CAutoLock hold(&ringLock_);
    if (writer_ == INVALID_HANDLE_VALUE) return S_OK;  // no buffer: the stream is dropped
    DWORD written = 0;
    return tsWriteFile(writer_, data, DWORD(size), &written, nullptr) ? S_OK : E_FAIL;
}

bool CIvarelTimeShift::State(TesselHeader *header)
{
    CAutoLock hold(&ringLock_);
    return reader_ != INVALID_HANDLE_VALUE && tessel::ReadState(reader_, header);
}

// Expects offset at or before the end written. Searches at most 64 KiB for a pack start code, 00
// 00 01 BA, with a readable clock, and turns that into seconds at 90 kHz: 180000 ticks after
// firstClock is 2.0.
double CIvarelTimeShift::TimeAt(LONGLONG offset)
{
    TesselHeader h{};
    if (!State(&h) || !h.hasFirst) return -1;
    LONGLONG end = LONGLONG(h.written);
    // Once the ring has wrapped, the oldest byte left is written minus capacity: 2500 written into
    // 1000 leaves 1500 as the first.
    LONGLONG first = h.written > h.capacity ? end - LONGLONG(h.capacity) : 0;
    offset = std::max(offset, first);
    DWORD n = DWORD(std::min<LONGLONG>(end - offset, 65536));
    if (n < 14) return -1;
    std::vector<uint8_t> bytes(n);
    {
        CAutoLock hold(&ringLock_);
        if (!tessel::ReadStream(reader_, uint64_t(offset), bytes.data(), n)) return -1;
    }
    // A clock below firstClock counts as 0, since the unsigned difference would wrap.
    for (DWORD i = 0; i + 14 <= n; ++i) {
        uint64_t scr = 0;
        if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 && bytes[i + 3] == 0xBA &&
            PackClock(&bytes[i], n - i, &scr))
            return scr >= h.firstClock ? double(scr - h.firstClock) / 90000.0 : 0.0;
    }
    return -1;
}

// The caller owns the returned interface and must release it; the pin and filter references taken
// on the way are released here.
IMediaPosition *CIvarelTimeShift::DownstreamPosition()
{
    IPin *peer = nullptr;
    if (FAILED(pin_->ConnectedTo(&peer)) || !peer) return nullptr;
    PIN_INFO info{};
    IMediaPosition *position = nullptr;
    if (SUCCEEDED(peer->QueryPinInfo(&info)) && info.pFilter) {
        info.pFilter->QueryInterface(IID_IMediaPosition, reinterpret_cast<void **>(&position));
        info.pFilter->Release();
    }
    peer->Release();
    return position;
}

HRESULT STDMETHODCALLTYPE CIvarelTimeShift::Control::OpenBuffer(BSTR folder, BSTR name,
                                                                LONG sizeKiB, LONG, LONG, LONG)
{
    if (!folder || !name) return E_POINTER;
    if (sizeKiB <= 0) return E_INVALIDARG;
    std::wstring wide(folder);
    if (!wide.empty() && wide.back() != L'\\') wide += L'\\';
    wide += name;
    int len = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string path(len > 0 ? len : 1, '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, &path[0], len, nullptr, nullptr);
    path.resize(strlen(path.c_str()));
    CAutoLock filter(&f_->filterLock_);
    if (!f_->IsStopped()) return VFW_E_NOT_STOPPED;
    f_->path_ = path;
    // Widened before multiplying, since from 2097152 KiB on the byte count no longer fits a LONG.
    f_->capacity_ = ULONGLONG(sizeKiB) * 1024;
    HRESULT hr = f_->CreateRing();
    // With the path cleared, the next Pause does not try the failed ring again.
    if (FAILED(hr)) f_->path_.clear();
    f_->reading_ = f_->paused_ = false;
    return hr;
}

HRESULT CIvarelTimeShift::CreateRing()
{
    // The splitter behind may already pull (it is paused before this filter): no read runs
    // while the ring is replaced.
    stream_.Lock();
    HRESULT hr = CreateRingLocked();
    stream_.Unlock();
    return hr;
}

// Called with the stream's lock held. The former file's handles are closed first, since the writer
// shares it only for reading and a second open for writing would be refused.
HRESULT CIvarelTimeShift::CreateRingLocked()
{
    CAutoLock hold(&ringLock_);
    stream_.Close();
    if (reader_ != INVALID_HANDLE_VALUE) tsCloseHandle(reader_);
    if (writer_ != INVALID_HANDLE_VALUE) tsCloseHandle(writer_);
    reader_ = INVALID_HANDLE_VALUE;
    writer_ = tsCreateFile(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr, capacity_);
    if (writer_ == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(GetLastError());
    // Has to share writing, because the writer is already open on the file.
    reader_ = tsCreateFile(path_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr, 0);
    HRESULT hr = reader_ != INVALID_HANDLE_VALUE ? stream_.Open(path_.c_str()) : E_FAIL;
    if (FAILED(hr)) return hr;
    stream_.SetPosition(0);
    // Comes after SetPosition, as Hold takes the gate from the position. The flags outlive a
    // restart, so reading that was on goes on in the new ring.
    stream_.Hold(!reading_ || paused_);
    seekDue_ = true;  // a splitter behind still points into the former ring
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CIvarelTimeShift::Control::SetBufferParameter(LONGLONG value)
{
    f_->parameter_ = value;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CIvarelTimeShift::Control::GetReadPosition(LONGLONG *bytes)
{
    if (!bytes) return E_POINTER;
    if (f_->reader_ == INVALID_HANDLE_VALUE) return E_UNEXPECTED;
    *bytes = f_->stream_.Position();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CIvarelTimeShift::Control::GetWritePosition(LONGLONG *bytes)
{
    if (!bytes) return E_POINTER;
    TesselHeader h{};
    if (!f_->State(&h)) return E_UNEXPECTED;
    *bytes = LONGLONG(h.written);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CIvarelTimeShift::Control::GetOldestPosition(LONGLONG *bytes)
{
    if (!bytes) return E_POINTER;
    TesselHeader h{};
    if (!f_->State(&h)) return E_UNEXPECTED;
    *bytes = h.written > h.capacity ? LONGLONG(h.written - h.capacity) : 0;
    return S_OK;
}

// Clamps the request to what the ring still holds: with 2500 written into 1000, 300 becomes 1500
// and 9000 becomes 2500.
HRESULT STDMETHODCALLTYPE CIvarelTimeShift::Control::SetReadPosition(LONGLONG bytes, LONG)
{
    TesselHeader h{};
    if (!f_->State(&h)) return E_UNEXPECTED;
    LONGLONG end = LONGLONG(h.written);
    LONGLONG first = h.written > h.capacity ? end - LONGLONG(h.capacity) : 0;
    bytes = std::min(std::max(bytes, first), end);
    bool held = !f_->reading_ || f_->paused_;
    f_->stream_.Lock();  // no read in progress moves the position past the new one
    // Position and gate change under one lock; Hold takes it again, so it must be re-entrant.
    f_->stream_.SetPosition(bytes);
    f_->stream_.Hold(held);
    f_->stream_.Unlock();
    // Called outside the lock, as the splitter reads from the stream while seeking. S_FALSE is no
    // error here: the new position stands without a splitter.
    HRESULT hr = f_->SeekDownstream(bytes);
    return FAILED(hr) ? hr : S_OK;
}

// Moves the splitter behind the output to the pack at or after bytes; S_FALSE when there is no
// splitter or no pack there yet (the seek stays due).
HRESULT CIvarelTimeShift::SeekDownstream(LONGLONG bytes)
{
    IMediaPosition *position = DownstreamPosition();
    if (!position) return S_FALSE;
    double t = TimeAt(bytes);
    t_probe = true;  // the splitter looks for its pack on this thread
    HRESULT hr = t >= 0 ? position->put_CurrentPosition(t) : S_FALSE;
    t_probe = false;
    position->Release();
    if (hr == S_OK) seekDue_ = false;
    return hr;
}

// Pulls pass the gate only with reading_ set and paused_ clear, so a start during a pause takes
// effect at Resume. A seek owed since the ring was replaced is tried now.
HRESULT STDMETHODCALLTYPE CIvarelTimeShift::Control::StartReading()
{
    if (f_->reader_ == INVALID_HANDLE_VALUE) return E_UNEXPECTED;
    f_->reading_ = true;
    f_->stream_.Hold(f_->paused_);
    if (f_->seekDue_) f_->SeekDownstream(f_->stream_.Position());
    return S_OK;
}

// Holds only the splitter's pull; Write goes on filling the ring meanwhile.
HRESULT STDMETHODCALLTYPE CIvarelTimeShift::Control::Pause()
{
    if (f_->reader_ == INVALID_HANDLE_VALUE) return E_UNEXPECTED;
    f_->paused_ = true;
    f_->stream_.Hold(true);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CIvarelTimeShift::Control::Resume()
{
    if (f_->reader_ == INVALID_HANDLE_VALUE) return E_UNEXPECTED;
    f_->paused_ = false;
    f_->stream_.Hold(!f_->reading_);
    if (f_->seekDue_) f_->SeekDownstream(f_->stream_.Position());
    return S_OK;
}
