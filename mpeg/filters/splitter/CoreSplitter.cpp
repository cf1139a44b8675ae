/*
 * Joins the MPEG parser core to the splitter frame. At connection it creates an output pin for the
 * audio and the video the core found; while streaming, Demux feeds the core, which calls back
 * Deliver with the index of the pin to use. The position object shares the filter's lifetime and
 * lock.
 */
#include "CoreSplitter.h"

#include "MpegFormats.h"

namespace {
constexpr LONG kReadSize = 0x8000;
constexpr LONG kReadCount = 16;
}  // namespace

HRESULT CCoreStreamList::CreatePins(HRESULT none)
{
    int n = 0;
    if (core_.HasAudio()) {
        CMediaType mt;
        const wchar_t *name = nullptr;
        if (!MakeAudioType(core_.Audio(), core_.AudioFrameBytes(), &mt, &name)) return E_OUTOFMEMORY;
        HRESULT hr = owner_->CreateOutputPin(name, mt, &pins_[n]);
        if (FAILED(hr)) return hr;
        // The index registered here is the slot in pins_ that Deliver later receives as output, so
        // it advances only after the pin was created.
        core_.AddOutput(core_.Audio().format == 0 ? 0xC0 : 0xBD, n++);
    }
    if (core_.HasVideo()) {
        CMediaType mt;
        if (!MakeVideoType(core_.Video(), core_.SequenceHeader(), &mt)) return E_OUTOFMEMORY;
        HRESULT hr = owner_->CreateOutputPin(L"MPEG Video Payload", mt, &pins_[n]);
        if (FAILED(hr)) return hr;
        core_.AddOutput(0xE0, n++);
    }
    return n ? S_OK : none;
}

// 16 buffers of 32 KiB, and 16 more for every 512 KiB the description had to read into the
// stream to find its streams (their packets lie that far apart).
HRESULT CCoreStreamList::GetReadSize(LONG *size, LONG *count)
{
    const int64_t span = 0x80000;
    // No scanned block gives 16 buffers, an offset of 1 to 0x80000 gives 32, and 0x80001 gives 48.
    int64_t last = core_.LastScannedBlock();
    *size = kReadSize;
    *count = LONG(kReadCount * (last > 0 ? 1 + (last + span - 1) / span : 1));
    return S_OK;
}

HRESULT CCoreStreamList::Start()
{
    core_.Start();
    return S_OK;
}

int32_t CCoreStreamList::Deliver(int output, uint8_t *data, size_t length, const int64_t *t)
{
    REFERENCE_TIME time = t ? *t : 0;
    HRESULT hr = pins_[output]->Deliver(data, LONG(length), t ? &time : nullptr);
    // Failures pass through, S_OK becomes 0, and other successes, such as S_FALSE from an
    // unconnected pin, become 1.
    return FAILED(hr) ? hr : hr == S_OK ? 0 : 1;
}

HRESULT CCoreStreamList::Demux(BYTE *data, LONG length, LONG *consumed)
{
    *consumed = length;
    // The whole block is reported as consumed whatever the result, so nothing stays pending and
    // the core must carry unfinished packets itself.
    return core_.Demux(data, size_t(length), this);
}

CSplitterPosition::CSplitterPosition(CBaseSplitterFilter *filter)
    : CUnknown("MediaPosition", nullptr), owner_(filter)
{}

HRESULT STDMETHODCALLTYPE CSplitterPosition::NonDelegatingQueryInterface(REFIID iid, void **out)
{
    if (iid == IID_IMediaPosition || iid == IID_IDispatch)
        return GetInterface(static_cast<IMediaPosition *>(this), out);
    return CUnknown::NonDelegatingQueryInterface(iid, out);
}

ULONG STDMETHODCALLTYPE CSplitterPosition::NonDelegatingAddRef()
{
    // References count on the filter, so releasing this object never deletes it by itself.
    return owner_->AddRef();
}

ULONG STDMETHODCALLTYPE CSplitterPosition::NonDelegatingRelease()
{
    return owner_->Release();
}

HRESULT STDMETHODCALLTYPE CSplitterPosition::get_CurrentPosition(REFTIME *t)
{
    if (!t) return E_POINTER;
    CAutoLock hold(owner_->FilterLock());
    *t = double(current_) * 1e-7;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CSplitterPosition::get_PrerollTime(REFTIME *t)
{
    if (!t) return E_POINTER;
    *t = 0;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CSplitterPosition::get_Rate(double *r)
{
    if (!r) return E_POINTER;
    *r = 1.0;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CSplitterPosition::CanSeekForward(LONG *b)
{
    if (!b) return E_POINTER;
    *b = -1;  // OATRUE
    return S_OK;
}
