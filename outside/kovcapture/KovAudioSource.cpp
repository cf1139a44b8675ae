/*
 * Produces a live PCM sine tone on one capture pin, paced by the filter's stream time. The
 * application chooses a format through SetFormat; the pin then offers and accepts just that
 * format, sizes its buffers from it and generates sound in it. Stream runs the whole path: it
 * waits until 50 ms of sound is due, takes a buffer, fills it and delivers it. The format is
 * shared between the application's calls and the streaming code, so it is copied under
 * formatLock_.
 */
#include "KovAudioSource.h"
#include "KovCapture.h"
#include "MediaType.h"
#include <uuids.h>
#include <cmath>
#include <cstring>

namespace {

const DWORD kMinRate = 8000, kMaxRate = 48000;
const REFERENCE_TIME kUnit = 10000000;
// A sample holds 50 ms of sound.
const DWORD kSamplesPerSecond = 20;

// Derives the dependent fields so that they always agree: 44100 Hz, 16 bits and 2 channels give a
// block of 4 bytes and 176400 bytes per second. The zeroed cbSize says that no extra bytes follow.
WAVEFORMATEX Pcm(DWORD rate, WORD bits, WORD channels)
{
    WAVEFORMATEX wf = {};
    wf.wFormatTag = WAVE_FORMAT_PCM;
    wf.nChannels = channels;
    wf.nSamplesPerSec = rate;
    wf.wBitsPerSample = bits;
    wf.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    wf.nAvgBytesPerSec = rate * wf.nBlockAlign;
    return wf;
}

void MakeType(const WAVEFORMATEX &wf, CMediaType *mt)
{
    *mt = CMediaType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM);
    mt->SetFormat(FORMAT_WaveFormatEx, &wf, sizeof wf);
    mt->bFixedSizeSamples = TRUE;
    // The size given is one sample frame, 4 bytes for 16-bit stereo, not the 50 ms that a
    // delivered buffer holds.
    mt->lSampleSize = wf.nBlockAlign;
    mt->bTemporalCompression = FALSE;
}

// A PCM format the device records: every field consistent with rate, bits and channels.
bool Recordable(const AM_MEDIA_TYPE *mt, WAVEFORMATEX *out)
{
    // A null subtype passes as "not specified". The format block may be as short as PCMWAVEFORMAT,
    // which has no cbSize, so cbSize must not be read from it below.
    if (!mt || mt->majortype != MEDIATYPE_Audio ||
        (mt->subtype != MEDIASUBTYPE_PCM && mt->subtype != GUID_NULL) ||
        mt->formattype != FORMAT_WaveFormatEx || !mt->pbFormat ||
        mt->cbFormat < sizeof(PCMWAVEFORMAT))
        return false;
    const WAVEFORMATEX *wf = reinterpret_cast<const WAVEFORMATEX *>(mt->pbFormat);
    if (wf->wFormatTag != WAVE_FORMAT_PCM || (wf->nChannels != 1 && wf->nChannels != 2) ||
        (wf->wBitsPerSample != 8 && wf->wBitsPerSample != 16) || wf->nSamplesPerSec < kMinRate ||
        wf->nSamplesPerSec > kMaxRate)
        return false;
    // Rebuilding the format gives the expected block size and byte rate to compare with, and hands
    // the caller a clean structure without whatever followed the PCM fields.
    WAVEFORMATEX want = Pcm(wf->nSamplesPerSec, wf->wBitsPerSample, wf->nChannels);
    if (wf->nBlockAlign != want.nBlockAlign || wf->nAvgBytesPerSec != want.nAvgBytesPerSec)
        return false;
    if (out) *out = want;
    return true;
}

// The formats the pin lists as its capabilities: 44100 Hz 16-bit stereo first, then every
// common rate with 16 and 8 bits, stereo and mono.
const DWORD kListedRates[] = {44100, 48000, 32000, 22050, 16000, 11025, 8000};
const int kListedFormats = 7 * 4;
WAVEFORMATEX ListedFormat(int index)
{
    // Bit 1 of the index selects the sample width and bit 0 the channels: index 5 is 48000 Hz, 16
    // bits, mono.
    return Pcm(kListedRates[index / 4], (index & 2) ? 8 : 16, (index & 1) ? 1 : 2);
}

// Returns a task-allocated type that the caller must free, or null when memory runs out.
AM_MEDIA_TYPE *TaskMemType(const WAVEFORMATEX &wf)
{
    CMediaType mt;
    MakeType(wf, &mt);
    return CreateMediaType(&mt);
}

}  // namespace

CKovAudioPin::CKovAudioPin(CKovAudioSource *filter, CCritSec *lock)
    : CKovStreamPin("KOV Audio pin", filter, lock, L"Capture"),
      CPinCategoryProperty(PIN_CATEGORY_CAPTURE), source_(filter),
      format_(Pcm(44100, 16, 2))
{}

CKovAudioPin::~CKovAudioPin() = default;

HRESULT STDMETHODCALLTYPE CKovAudioPin::NonDelegatingQueryInterface(REFIID iid, void **out)
{
    // The pin has several interface bases, so the cast selects the matching one before the pointer
    // is handed out. IKsPropertySet comes from CPinCategoryProperty and reports the capture
    // category.
    if (iid == IID_IAMStreamConfig) return GetInterface(static_cast<IAMStreamConfig *>(this), out);
    if (iid == IID_IKsPropertySet) return GetInterface(static_cast<IKsPropertySet *>(this), out);
    return CKovStreamPin::NonDelegatingQueryInterface(iid, out);
}

WAVEFORMATEX CKovAudioPin::Format()
{
    CAutoLock hold(&formatLock_);
    return format_;
}

HRESULT CKovAudioPin::CheckMediaType(const CMediaType *mt)
{
    WAVEFORMATEX wf;
    if (!Recordable(mt, &wf)) return VFW_E_TYPE_NOT_ACCEPTED;
    WAVEFORMATEX cur = Format();
    // Being recordable is not enough: a connection has to use the configured format, because
    // Stream writes that one whatever was negotiated.
    return wf.nSamplesPerSec == cur.nSamplesPerSec && wf.nChannels == cur.nChannels &&
                   wf.wBitsPerSample == cur.wBitsPerSample
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CKovAudioPin::GetMediaType(int n, CMediaType *mt)
{
    if (n < 0) return E_INVALIDARG;
    if (n > 0) return VFW_S_NO_MORE_ITEMS;
    MakeType(Format(), mt);
    return S_OK;
}

HRESULT CKovAudioPin::DecideBufferSize(IMemAllocator *alloc, ALLOCATOR_PROPERTIES *props)
{
    WAVEFORMATEX wf = Format();
    ALLOCATOR_PROPERTIES want = *props, got;
    if (want.cBuffers < 8) want.cBuffers = 8;
    // One spare block on top of 50 ms: 44100 Hz 16-bit stereo asks for 8820 + 4 bytes, and Stream
    // fills 8820 of them.
    want.cbBuffer = static_cast<LONG>(wf.nAvgBytesPerSec / kSamplesPerSecond + wf.nBlockAlign);
    if (want.cbAlign < 1) want.cbAlign = 1;
    HRESULT hr = alloc->SetProperties(&want, &got);
    if (FAILED(hr)) return hr;
    return got.cbBuffer < want.cbBuffer ? E_FAIL : S_OK;
}

// Sample frame n is recorded at stream time n / rate; a sample is sent once its last frame is
// recorded. Sound more than half a second late is skipped (the tone's phase runs on).
void CKovAudioPin::Stream()
{
    // One copy serves the whole run; SetFormat refuses changes while a connected filter is not
    // stopped.
    const WAVEFORMATEX wf = Format();
    const DWORD perSample = wf.nSamplesPerSec / kSamplesPerSecond;
    const double kTwoPi = 6.283185307179586;
    double phase = 0;
    long long frames = 0;
    bool started = false;
    REFERENCE_TIME base = 0;
    while (!quit_) {
        if (source_->State() != State_Running) {
            Sleep(5);
            continue;
        }
        REFERENCE_TIME now = source_->StreamTime();
        if (!started) {
            started = true;
            base = now;
        }
        // Both times are computed from the running frame count, not by adding durations, so
        // rounding does not build up. At 11025 Hz a sample has 551 frames, slightly less than 50
        // ms.
        REFERENCE_TIME start = base + frames * kUnit / wf.nSamplesPerSec;
        REFERENCE_TIME stop = base + (frames + perSample) * kUnit / wf.nSamplesPerSec;
        if (now < stop) {
            DWORD wait = static_cast<DWORD>((stop - now) / 10000);
            // Short sleeps of 1 to 20 ms let the loop notice quit_ or a state change soon.
            Sleep(wait > 0 ? (wait > 20 ? 20 : wait) : 1);
            continue;
        }
        // Input and channel are read again for each buffer, so a switch is heard from the next
        // one; the phase carries over and the wave does not jump.
        double step = kTwoPi * KovToneHz(KovInput(), KovChannel()) / wf.nSamplesPerSec;
        if (now - stop > kUnit / 2) {
            // One second late at 44100 Hz skips 44100 frames, which brings the next stop time up
            // to about now.
            long long behind = (now - stop) * wf.nSamplesPerSec / kUnit;
            frames += behind;
            phase = std::fmod(phase + step * behind, kTwoPi);
            ++skipped_;
            continue;
        }
        IMediaSample *sample = nullptr;
        // No buffer means that streaming cannot go on, so the loop ends instead of retrying.
        if (FAILED(GetDeliveryBuffer(&sample)) || !sample) break;
        BYTE *bits = nullptr;
        sample->GetPointer(&bits);
        LONG size = static_cast<LONG>(perSample * wf.nBlockAlign);
        if (sample->GetSize() >= size) {
            for (DWORD i = 0; i < perSample; ++i) {
                double v = std::sin(phase);
                phase += step;
                if (phase > kTwoPi) phase -= kTwoPi;
                for (int ch = 0; ch < wf.nChannels; ++ch) {
                    // The left channel peaks at half of full scale and the right at a quarter:
                    // about 16384 and 8192 in 16 bits.
                    double level = ch == 0 ? 0.5 : 0.25;
                    if (wf.wBitsPerSample == 16) {
                        int16_t s = static_cast<int16_t>(std::lrint(v * level * 32767));
                        memcpy(bits + (i * wf.nChannels + ch) * 2, &s, 2);
                    } else {
                        // 8-bit PCM is unsigned with silence at 128, so the left channel swings
                        // between 64 and 192.
                        bits[i * wf.nChannels + ch] =
                            static_cast<BYTE>(128 + std::lrint(v * level * 127));
                    }
                }
            }
            sample->SetActualDataLength(size);
            sample->SetTime(&start, &stop);
            sample->SetSyncPoint(TRUE);
            sample->SetDiscontinuity(frames == 0);
            if (Deliver(sample) == S_OK)
                ++delivered_;
            else
                ++skipped_;
        }
        sample->Release();
        frames += perSample;
    }
}

HRESULT STDMETHODCALLTYPE CKovAudioPin::SetFormat(AM_MEDIA_TYPE *mt)
{
    if (!mt) return E_POINTER;
    if (IsConnected() && !source_->IsStopped()) return VFW_E_NOT_STOPPED;
    WAVEFORMATEX wf;
    if (!Recordable(mt, &wf)) return VFW_E_INVALIDMEDIATYPE;
    CAutoLock hold(&formatLock_);
    format_ = wf;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CKovAudioPin::GetFormat(AM_MEDIA_TYPE **out)
{
    if (!out) return E_POINTER;
    *out = TaskMemType(Format());
    return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT STDMETHODCALLTYPE CKovAudioPin::GetNumberOfCapabilities(int *count, int *size)
{
    if (!count || !size) return E_POINTER;
    *count = kListedFormats;
    *size = sizeof(AUDIO_STREAM_CONFIG_CAPS);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CKovAudioPin::GetStreamCaps(int index, AM_MEDIA_TYPE **out, BYTE *caps)
{
    if (!out || !caps) return E_POINTER;
    // S_FALSE tells a caller that is counting upwards that the list has ended.
    if (index < 0 || index >= kListedFormats) return S_FALSE;
    *out = TaskMemType(ListedFormat(index));
    if (!*out) return E_OUTOFMEMORY;
    AUDIO_STREAM_CONFIG_CAPS c = {};
    c.guid = MEDIATYPE_Audio;
    c.MinimumChannels = 1;
    c.MaximumChannels = 2;
    c.ChannelsGranularity = 1;
    c.MinimumBitsPerSample = 8;
    c.MaximumBitsPerSample = 16;
    c.BitsPerSampleGranularity = 8;
    // The limits are those Recordable applies and are the same for each index; only the media type
    // returned beside them differs.
    c.MinimumSampleFrequency = kMinRate;
    c.MaximumSampleFrequency = kMaxRate;
    c.SampleFrequencyGranularity = 1;
    memcpy(caps, &c, sizeof c);
    return S_OK;
}

CUnknown *CKovAudioSource::Create(IUnknown *outer, HRESULT *hr)
{
    *hr = S_OK;
    return new CKovAudioSource(outer);
}

CKovAudioSource::CKovAudioSource(IUnknown *outer)
    : CKovLiveFilter("KOV Audio", outer, &lock_, CLSID_KovAudioSource)
{
    pin_ = new CKovAudioPin(this, &lock_);
}

CKovAudioSource::~CKovAudioSource()
{
    delete pin_;
}

CBasePin *CKovAudioSource::GetPin(int n)
{
    return n == 0 ? pin_ : nullptr;
}
