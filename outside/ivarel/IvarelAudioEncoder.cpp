#include "IvarelFilters.h"
#include "MediaType.h"
#include "MpegAudioEncode.h"
#include <mmreg.h>
#include <uuids.h>
#include <vfwmsgs.h>
#include <algorithm>
#include <cstring>

namespace {

const DWORD kRates[] = {32000, 44100, 48000, 16000, 22050, 24000};

bool PcmFormat(const AM_MEDIA_TYPE *mt, const WAVEFORMATEX **out)
{
    if (mt->majortype != MEDIATYPE_Audio || mt->formattype != FORMAT_WaveFormatEx ||
        !mt->pbFormat || mt->cbFormat < sizeof(PCMWAVEFORMAT))
        return false;
    const WAVEFORMATEX *wf = reinterpret_cast<const WAVEFORMATEX *>(mt->pbFormat);
    if (wf->wFormatTag != WAVE_FORMAT_PCM || wf->wBitsPerSample != 16 ||
        (wf->nChannels != 1 && wf->nChannels != 2) ||
        std::find(std::begin(kRates), std::end(kRates), wf->nSamplesPerSec) == std::end(kRates))
        return false;
    *out = wf;
    return true;
}

HMODULE ThisModule()
{
    HMODULE m = nullptr;
    GetModuleHandleExA(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCSTR>(&ThisModule), &m);
    return m;
}

}  // namespace

// Wendal.dll, loaded by full path from this module's folder and bound by ordinal.
struct CIvarelAudioEncoder::Wendal {
    typedef MpegAudioEncodeHandle *(MPEGAUDIOAPI *InitFn)();
    typedef int32_t(MPEGAUDIOAPI *TermFn)(MpegAudioEncodeHandle *);
    typedef int32_t(MPEGAUDIOAPI *SetInfoFn)(MpegAudioEncodeInfo *, int32_t, int32_t, int32_t);
    typedef int32_t(MPEGAUDIOAPI *ResetFn)(MpegAudioEncodeHandle *, const MpegAudioEncodeInfo *);
    typedef int32_t(MPEGAUDIOAPI *EncodeFn)(MpegAudioEncodeHandle *, uint8_t **, uint8_t *,
                                            int32_t *, const uint8_t **, const uint8_t *,
                                            int32_t *);
    HMODULE module = nullptr;
    InitFn init = nullptr;
    TermFn term = nullptr;
    SetInfoFn setInfo = nullptr;
    ResetFn reset = nullptr;
    EncodeFn encode = nullptr;
    MpegAudioEncodeHandle *handle = nullptr;

    template <typename T> void Bind(T &fn, int ordinal)
    {
        fn = reinterpret_cast<T>(
            reinterpret_cast<void *>(GetProcAddress(module, MAKEINTRESOURCEA(ordinal))));
    }
    bool Load()
    {
        if (module) return init && term && setInfo && reset && encode;
        char path[MAX_PATH];
        DWORD n = GetModuleFileNameA(ThisModule(), path, MAX_PATH);
        if (!n || n >= MAX_PATH) return false;
        char *slash = strrchr(path, '\\');
        if (!slash || slash - path + 11 >= MAX_PATH) return false;
        strcpy(slash + 1, "Wendal.dll");
        module = LoadLibraryA(path);
        if (!module) return false;
        Bind(init, MPEGAUDIO_ORD_INIT);
        Bind(term, MPEGAUDIO_ORD_TERM);
        Bind(setInfo, MPEGAUDIO_ORD_SET_INFO);
        Bind(reset, MPEGAUDIO_ORD_RESET);
        Bind(encode, MPEGAUDIO_ORD_ENCODE);
        return init && term && setInfo && reset && encode;
    }
    void Close()
    {
        if (handle && term) term(handle);
        handle = nullptr;
    }
    ~Wendal()
    {
        Close();
        if (module) FreeLibrary(module);
    }
};

CUnknown *CIvarelAudioEncoder::Create(IUnknown *outer, HRESULT *hr)
{
    *hr = S_OK;
    return new CIvarelAudioEncoder(outer);
}

// Codes: 257 layer, 258 bit rate (kbit/s), 259 mode, 260 quality, 261 sampling rate. The stream is
// encoded at the input's rate (the encoder does not resample).
CIvarelAudioEncoder::CIvarelAudioEncoder(IUnknown *outer)
    : CTransformFilter("Ivarel MPEG Audio Encoder", outer, CLSID_IvarelAudioEncoder),
      CIvarelConfig({{257, 2}, {258, 224}, {259, 0}, {260, 75}, {261, 48000}}),
      wendal_(new Wendal())
{}

CIvarelAudioEncoder::~CIvarelAudioEncoder()
{
    delete wendal_;
}

HRESULT STDMETHODCALLTYPE CIvarelAudioEncoder::NonDelegatingQueryInterface(REFIID iid, void **out)
{
    if (iid == IID_IvarelAudioEncoderConfig)
        return GetInterface(static_cast<IIvarelConfig *>(this), out);
    return CTransformFilter::NonDelegatingQueryInterface(iid, out);
}

HRESULT CIvarelAudioEncoder::CheckInputType(const CMediaType *mt)
{
    const WAVEFORMATEX *wf;
    return PcmFormat(mt, &wf) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CIvarelAudioEncoder::CheckTransform(const CMediaType *in, const CMediaType *out)
{
    if (FAILED(CheckInputType(in))) return VFW_E_TYPE_NOT_ACCEPTED;
    return out->majortype == MEDIATYPE_Audio && out->subtype == MEDIASUBTYPE_MPEG1AudioPayload
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CIvarelAudioEncoder::GetMediaType(int n, CMediaType *mt)
{
    if (n < 0) return E_INVALIDARG;
    if (n > 0) return VFW_S_NO_MORE_ITEMS;
    const WAVEFORMATEX *in;
    CMediaType cur = Input()->CurrentMediaType();
    if (!Input()->IsConnected() || !PcmFormat(&cur, &in)) return E_UNEXPECTED;
    WAVEFORMATEX wf = {};
    wf.wFormatTag = WAVE_FORMAT_MPEG;
    wf.nChannels = in->nChannels;
    wf.nSamplesPerSec = in->nSamplesPerSec;
    wf.nAvgBytesPerSec = static_cast<DWORD>(Value(258) * 1000 / 8);
    wf.nBlockAlign = 1;
    *mt = CMediaType(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1AudioPayload);
    mt->SetFormat(FORMAT_WaveFormatEx, &wf, sizeof wf);
    mt->bFixedSizeSamples = FALSE;
    return S_OK;
}

HRESULT CIvarelAudioEncoder::DecideBufferSize(IMemAllocator *alloc, ALLOCATOR_PROPERTIES *props)
{
    ALLOCATOR_PROPERTIES want = *props, got;
    want.cBuffers = std::max<long>(want.cBuffers, 16);
    want.cbBuffer = 64 * 1024;
    if (want.cbAlign < 1) want.cbAlign = 1;
    HRESULT hr = alloc->SetProperties(&want, &got);
    if (FAILED(hr)) return hr;
    return got.cbBuffer < want.cbBuffer ? E_FAIL : S_OK;
}

HRESULT CIvarelAudioEncoder::StartStreaming()
{
    NoteSettings("AudioEncoder");
    const WAVEFORMATEX *in;
    CMediaType cur = Input()->CurrentMediaType();
    if (!PcmFormat(&cur, &in) || !wendal_->Load()) return E_FAIL;
    wendal_->Close();
    wendal_->handle = wendal_->init();
    MpegAudioEncodeInfo info = {};
    LONG layer = Value(257);
    rate_ = in->nSamplesPerSec;
    kbps_ = static_cast<DWORD>(Value(258));
    if (!wendal_->handle ||
        !wendal_->setInfo(&info, layer >= 1 && layer <= 3 ? layer : 2, static_cast<int32_t>(rate_),
                          static_cast<int32_t>(kbps_)))
        return E_FAIL;
    LONG mode = Value(259);
    info.mode = in->nChannels == 1 ? 3 : (mode >= 0 && mode <= 2 ? mode : 0);
    if (!wendal_->reset(wendal_->handle, &info)) return E_FAIL;
    timed_ = false;
    sent_ = 0;
    pending_.clear();
    return S_OK;
}

HRESULT CIvarelAudioEncoder::StopStreaming()
{
    wendal_->Close();
    return S_OK;
}

HRESULT CIvarelAudioEncoder::Receive(IMediaSample *sample)
{
    if (!Output()->IsConnected() || !wendal_->handle) return S_OK;
    REFERENCE_TIME t0 = 0, t1 = 0;
    if (!timed_ && SUCCEEDED(sample->GetTime(&t0, &t1))) {
        base_ = t0;
        timed_ = true;
    }
    BYTE *data = nullptr;
    sample->GetPointer(&data);
    // The encoder takes whole frames: what is left of a sample waits for the next one.
    pending_.insert(pending_.end(), data, data + sample->GetActualDataLength());
    const uint8_t *in = pending_.data(), *end = pending_.data() + pending_.size();
    uint8_t buffer[16384];
    for (;;) {
        uint8_t *out = buffer;
        int32_t written = 0, used = 0;
        int32_t r = wendal_->encode(wendal_->handle, &out, buffer + sizeof buffer, &written, &in,
                                    end, &used);
        if (r < 0) return E_FAIL;
        if (written > 0) {
            HRESULT hr = Send(buffer, static_cast<size_t>(written));
            if (FAILED(hr)) return hr;
        }
        if (r == 0) break;
    }
    pending_.erase(pending_.begin(), pending_.begin() + (in - pending_.data()));
    return S_OK;
}

// A run of encoded bytes is timed by the first frame that starts in it (the bit rate is
// constant, so a byte position gives the frame).
HRESULT CIvarelAudioEncoder::Send(const uint8_t *data, size_t size)
{
    IMediaSample *out = nullptr;
    HRESULT hr = Output()->GetDeliveryBuffer(&out);
    if (FAILED(hr)) return hr;
    BYTE *dst = nullptr;
    out->GetPointer(&dst);
    if (static_cast<long>(size) > out->GetSize()) {
        out->Release();
        return E_FAIL;
    }
    memcpy(dst, data, size);
    out->SetActualDataLength(static_cast<long>(size));
    if (timed_) {
        LONG layer = Value(257);
        double samplesPerFrame = layer == 1 ? 384 : 1152;
        double frameBytes = samplesPerFrame / 8 * kbps_ * 1000 / rate_;
        long long frame = static_cast<long long>((sent_ + frameBytes - 1) / frameBytes);
        REFERENCE_TIME start =
            base_ + static_cast<REFERENCE_TIME>(frame * samplesPerFrame * 10000000 / rate_);
        REFERENCE_TIME stop = start + 1;
        out->SetTime(&start, &stop);
    }
    sent_ += static_cast<long long>(size);
    hr = Output()->Deliver(out);
    out->Release();
    return hr;
}
