/*
 * Compressed bytes are gathered in stage_ because audio frames need not end where input samples
 * do. Receive starts RunRounds, which refills the stage and calls DecodeRound again and again;
 * each round gets an output sample, runs the core and passes the PCM to DeliverPcm. Times are
 * baseTime_, taken from sync samples, plus elapsed_, the sound decoded since, plus delay_, the
 * startup delay of a video stream beside this one. CheckInputType must have stored inputFormat_
 * before output types can be offered. The property page at the end reads and sets the channel
 * mode.
 */
#include "AudioDecoder.h"

#include <evcode.h>
#include <uuids.h>
#include <vfwmsgs.h>

#include <new>
#include <string.h>

#include "MediaType.h"
#include "MpegGuids.h"
#include "PirelResources.h"
#include "VideoDecoder.h"

namespace {
// Marks baseTime_ as not yet given by a sample; DeliverPcm then counts from 0.
const REFERENCE_TIME kNoTime = 0x7FFFFFFFFFFFFFFFLL;
const WORD kMpegTag = 0x0050;
const WORD kMpegId1 = 0x0010;  // ACM_MPEG_ID_MPEG1 in fwHeadFlags

const MPEG1WAVEFORMAT *Mpeg1(const BYTE *p)
{
    return reinterpret_cast<const MPEG1WAVEFORMAT *>(p);
}
}  // namespace

CUnknown *CMpegAudioDecoderFilter::Create(IUnknown *outer, HRESULT *hr)
{
    CMpegAudioDecoderFilter *f = new (std::nothrow) CMpegAudioDecoderFilter(outer, hr);
    // A failure inside the constructor is reported through hr with the object still returned.
    if (!f) *hr = E_OUTOFMEMORY;
    return f;
}

CMpegAudioDecoderFilter::CMpegAudioDecoderFilter(IUnknown *outer, HRESULT *hr)
    : CTransformFilter("MPEG Audio Decoder Filter", outer, CLSID_QuorvexMpegAudioDecoder)
{
    CreateFn create = core_.Get<CreateFn>(1);
    destroy_ = core_.Get<HandleFn>(2);
    reset_ = core_.Get<HandleFn>(3);
    decodeHeld_ = core_.Get<DecodeFn>(6);
    decode_ = core_.Get<DecodeFn>(7);
    // The core is started only when all five functions were found; later code calls them without
    // testing.
    if (create && destroy_ && reset_ && decodeHeld_ && decode_) {
        CCoreFolderScope folder;
        handle_ = create();
    }
    // A missing core and a failed pin allocation in the base constructor both end up as this one
    // error.
    if (!handle_ || !input_ || !output_) *hr = E_OUTOFMEMORY;
}

CMpegAudioDecoderFilter::~CMpegAudioDecoderFilter()
{
    if (handle_) destroy_(handle_);
}

HRESULT STDMETHODCALLTYPE CMpegAudioDecoderFilter::NonDelegatingQueryInterface(REFIID iid,
                                                                               void **out)
{
    if (!out) return E_POINTER;
    if (iid == IID_IAudioDecoderSettings)
        return GetInterface(static_cast<IAudioDecoderSettings *>(this), out);
    if (iid == IID_ISpecifyPropertyPages)
        return GetInterface(static_cast<ISpecifyPropertyPages *>(this), out);
    return CTransformFilter::NonDelegatingQueryInterface(iid, out);
}

HRESULT CMpegAudioDecoderFilter::CheckInputType(const CMediaType *mt)
{
    if (mt->majortype != MEDIATYPE_Audio) return E_INVALIDARG;
    if (mt->subtype != MEDIASUBTYPE_MPEG1Payload && mt->subtype != MEDIASUBTYPE_MPEG1AudioPayload &&
        mt->subtype != QV_MEDIASUBTYPE_MPEG2_AUDIO)
        return E_INVALIDARG;
    // The exact size matters: 40 bytes are read through the MPEG1WAVEFORMAT cast and copied below.
    if (mt->formattype != FORMAT_WaveFormatEx || mt->cbFormat != 40 || !mt->pbFormat)
        return E_INVALIDARG;
    const MPEG1WAVEFORMAT *w = Mpeg1(mt->pbFormat);
    if (w->wfx.wFormatTag != kMpegTag || !(w->fwHeadFlags & kMpegId1)) return E_INVALIDARG;
    // The core decodes MPEG-1 audio only: a lower rate (MPEG-2 or MPEG-2.5 audio described
    // as MPEG-1) would play as silence.
    DWORD rate = w->wfx.nSamplesPerSec;
    if (rate != 32000 && rate != 44100 && rate != 48000) return E_INVALIDARG;
    // Stored during the check itself, because CheckTransform, which the input pin may call right
    // after, builds its offer from this copy.
    memcpy(inputFormat_, mt->pbFormat, 40);
    return S_OK;
}

void CMpegAudioDecoderFilter::ComputeFrameSizes(const WAVEFORMATEX *out)
{
    const MPEG1WAVEFORMAT *in = Mpeg1(inputFormat_);
    // Sample frames in one audio frame: 384 for Layer I, 1152 for the other layers. At 48000 Hz
    // and 24000 bytes/s a frame of 1152 takes 576 compressed bytes, and as 16-bit stereo 4608
    // bytes of PCM.
    int n = (in->fwHeadLayer & 1) ? 384 : 1152;
    compressedPerFrame_ =
        in->wfx.nSamplesPerSec ? MulDiv(n, in->wfx.nAvgBytesPerSec, in->wfx.nSamplesPerSec) : 0;
    pcmPerFrame_ = MulDiv(n, out->wBitsPerSample, 8) * out->nChannels;
}

HRESULT CMpegAudioDecoderFilter::GetMediaType(int n, CMediaType *mt)
{
    if (n < 0) return E_INVALIDARG;
    if (n > 0) return VFW_S_NO_MORE_ITEMS;
    // The single offer is 16-bit stereo at the input's rate; the input's channel count is not
    // consulted, so mono is offered as two channels too.
    WAVEFORMATEX w = {};
    w.wFormatTag = WAVE_FORMAT_PCM;
    w.nChannels = 2;
    w.nSamplesPerSec = Mpeg1(inputFormat_)->wfx.nSamplesPerSec;
    w.nAvgBytesPerSec = w.nSamplesPerSec * 4;
    w.nBlockAlign = 4;
    w.wBitsPerSample = 16;
    w.cbSize = 0;
    ComputeFrameSizes(&w);
    mt->Clear();
    mt->majortype = MEDIATYPE_Audio;
    mt->subtype = MEDIASUBTYPE_PCM;
    mt->bFixedSizeSamples = TRUE;
    mt->bTemporalCompression = FALSE;
    // Room for four decoded frames, 18432 bytes when a frame is 4608. DecideBufferSize and
    // DecodeRound take their sizes from this field.
    mt->lSampleSize = 4 * pcmPerFrame_;
    return mt->SetFormat(FORMAT_WaveFormatEx, &w, 18) ? S_OK : E_OUTOFMEMORY;
}

HRESULT CMpegAudioDecoderFilter::CheckTransform(const CMediaType *, const CMediaType *out)
{
    // The input type goes unused because GetMediaType works from inputFormat_. Only a type equal
    // to the offer passes.
    CMediaType offered;
    if (GetMediaType(0, &offered) == S_OK && offered == *out) return S_OK;
    return VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CMpegAudioDecoderFilter::SetMediaType(PIN_DIRECTION dir, const CMediaType *mt)
{
    // 18 bytes is a whole WAVEFORMATEX, the least that the cast may read.
    if (dir == PINDIR_OUTPUT && mt->pbFormat && mt->cbFormat >= 18)
        ComputeFrameSizes(reinterpret_cast<const WAVEFORMATEX *>(mt->pbFormat));
    return S_OK;
}

HRESULT CMpegAudioDecoderFilter::CompleteConnect(PIN_DIRECTION dir, IPin *peer)
{
    if (dir != PINDIR_INPUT) return S_OK;
    LONGLONG delay = 0;
    // A failure here refuses the input connection, while StartStreaming ignores one and keeps the
    // earlier delay.
    HRESULT hr = VideoStartupDelay(peer, &delay);
    if (FAILED(hr)) return hr;
    delay_ = delay;
    return S_OK;
}

HRESULT CMpegAudioDecoderFilter::VideoStartupDelay(IPin *peer, LONGLONG *delay)
{
    *delay = 0;
    // Searches the other output pins of the filter that peer belongs to for a connected video
    // stream, and derives the delay from its sequence header. Without such a stream the result is
    // S_OK and 0.
    bool delayed = false;
    HRESULT hr = CMpegVideoDecoderFilter::IsDelayedSplitter(peer, &delayed);
    if (FAILED(hr) || delayed) return hr;
    PIN_INFO info = {};
    hr = peer->QueryPinInfo(&info);
    if (FAILED(hr)) return hr;
    IEnumPins *pins = nullptr;
    hr = info.pFilter->EnumPins(&pins);
    // QueryPinInfo added a reference to the filter, which is no longer needed once the enumerator
    // exists.
    info.pFilter->Release();
    if (FAILED(hr)) return hr;
    IPin *pin = nullptr;
    hr = S_OK;
    bool found = false;
    while (!found && SUCCEEDED(hr) && pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION d = PINDIR_INPUT;
        IPin *to = nullptr;
        if (pin != peer && SUCCEEDED(pin->QueryDirection(&d)) && d == PINDIR_OUTPUT &&
            pin->ConnectedTo(&to) == S_OK) {
            // The connected pin matters only as proof of a connection, so its reference is dropped
            // at once.
            to->Release();
            AM_MEDIA_TYPE mt = {};
            if (FAILED(pin->ConnectionMediaType(&mt))) {
                hr = E_FAIL;
            } else {
                if (mt.majortype == MEDIATYPE_Video) {
                    found = true;
                    size_t n = 0;
                    const BYTE *seq = CMpegVideoDecoderFilter::SequenceHeaderOf(mt, &n);
                    // A video stream with no header, or one under 12 bytes, fails the whole call
                    // and does not count as zero delay.
                    if (seq && n >= 12)
                        *delay = CMpegVideoDecoderFilter::StartupDelay(seq);
                    else
                        hr = E_FAIL;
                }
                // Freed after the header is used, since seq may point into the format block.
                FreeMediaType(mt);
            }
        }
        pin->Release();
    }
    pins->Release();
    return hr;
}

HRESULT CMpegAudioDecoderFilter::DecideBufferSize(IMemAllocator *alloc, ALLOCATOR_PROPERTIES *props)
{
    long size = output_->CurrentMediaType().lSampleSize;
    // 32 samples of four frames hold about 3 s of sound at 48000 Hz (128 frames of 24 ms). An
    // allocator that settles for fewer or smaller buffers is refused below.
    props->cBuffers = 32;
    props->cbBuffer = size;
    if (props->cbAlign < 1) props->cbAlign = 1;
    ALLOCATOR_PROPERTIES actual;
    HRESULT hr = alloc->SetProperties(props, &actual);
    if (FAILED(hr)) return hr;
    if (actual.cBuffers < 32 || actual.cbBuffer < size) return E_INVALIDARG;
    return S_OK;
}

void CMpegAudioDecoderFilter::ResetCore()
{
    // Core state and staged bytes are dropped together; otherwise half a frame would be joined to
    // unrelated data.
    reset_(handle_);
    stage_.read = stage_.end = stage_.bytes;
}

HRESULT CMpegAudioDecoderFilter::StartStreaming()
{
    CAutoLock hold(&filterLock_);
    // Again now that every branch is connected: the video may have been connected after the
    // audio.
    LONGLONG delay = 0;
    if (input_->IsConnected() && SUCCEEDED(VideoStartupDelay(input_->Peer(), &delay)))
        delay_ = delay;
    ResetCore();
    // Until a sync sample brings a time, output is stamped from 0.
    baseTime_ = kNoTime;
    elapsed_ = 0;
    errorSent_ = false;
    return S_OK;
}

HRESULT CMpegAudioDecoderFilter::StopStreaming()
{
    {
        CAutoLock hold(&filterLock_);
    }
    {
        CAutoLock hold(&receiveLock_);
    }
    return S_OK;
}

HRESULT CMpegAudioDecoderFilter::EndOfStream()
{
    CAutoLock hold(&receiveLock_);
    // The frames still staged are the stream's tail: played before the end is passed on.
    if (output_->IsConnected() && stage_.read != stage_.end) {
        HRESULT result = S_OK;
        // With no new data RunRounds only drains the stage. The result is not passed on, so a
        // failed delivery does not hold up the end of stream.
        RunRounds(&stage_, nullptr, 0, [&](bool held) { return DecodeRound(held, &result); });
    }
    ResetCore();
    return S_OK;
}

HRESULT CMpegAudioDecoderFilter::EndFlush()
{
    // Waits for a Receive still in progress, which would otherwise go on using the stage while it
    // is emptied.
    CAutoLock hold(&receiveLock_);
    ResetCore();
    errorSent_ = false;
    return S_OK;
}

void CMpegAudioDecoderFilter::ApplyChannelMode(int mode, BYTE *pcm, long n)
{
    // Mode 1 copies the left sample over the right, mode 2 the right over the left: the pair 100,
    // -50 becomes 100, 100 or -50, -50. Any other value leaves stereo as it is. Four bytes make
    // one pair.
    if (mode != 1 && mode != 2) return;
    short *s = reinterpret_cast<short *>(pcm);
    for (long i = 0; i < n / 4; ++i) {
        if (mode == 1)
            s[2 * i + 1] = s[2 * i];
        else
            s[2 * i] = s[2 * i + 1];
    }
}

// Bytes of a block of n stamped t (segment time) that lie before the segment's start, in
// whole sample frames of align bytes.
long CMpegAudioDecoderFilter::LeadInBytes(REFERENCE_TIME t, long n, long align,
                                          double bytesPerSecond)
{
    // At 192000 bytes/s, t = -100000 (10 ms early) gives 1920 bytes, or 480 sample frames of 4
    // bytes. A t of -50 comes to about 1 byte, which is cut to 0 so that the channels stay in
    // step.
    if (t >= 0 || n <= 0 || bytesPerSecond <= 0) return 0;
    double before = double(-t) * bytesPerSecond / 10000000.0;
    // Compared as double before the cast, so that a very early time cannot overflow long.
    if (before >= double(n)) return n;
    long bytes = long(before + 0.5);
    if (align > 1) bytes -= bytes % align;
    return bytes;
}

HRESULT CMpegAudioDecoderFilter::DeliverPcm(IMediaSample *out, long n)
{
    const WAVEFORMATEX *w =
        reinterpret_cast<const WAVEFORMATEX *>(output_->CurrentMediaType().pbFormat);
    double rate = double(w->nBlockAlign) * w->nSamplesPerSec;
    REFERENCE_TIME start = (baseTime_ == kNoTime ? 0 : baseTime_) + elapsed_ + delay_;
    REFERENCE_TIME duration = rate > 0 ? REFERENCE_TIME(n / rate * 10000000.0) : 0;
    // Advanced by the whole block before any trimming, so a shortened or dropped block does not
    // shift those after it. 18432 bytes at 48000 Hz stereo add 960000.
    elapsed_ += duration;
    // Sound before a seek's target is decoded but not played.
    long lead = LeadInBytes(start - delay_, n, w->nBlockAlign, rate);
    // The block lies wholly before the segment; DecodeRound releases the sample undelivered. The
    // video delay was left out of this test, as it shifts playback and not the stream position.
    if (lead >= n) return S_OK;
    if (lead > 0) {
        BYTE *pcm = nullptr;
        HRESULT hr = out->GetPointer(&pcm);
        if (FAILED(hr)) return hr;
        memmove(pcm, pcm + lead, size_t(n - lead));
        n -= lead;
        // The start moves on by as much sound as was cut, so the rest keeps its place in time.
        start += REFERENCE_TIME(lead / rate * 10000000.0);
    }
    REFERENCE_TIME stop = start + REFERENCE_TIME(n / rate * 10000000.0);
    // Only the first block delivered from a discontinuous input sample carries the mark.
    if (discontinuity_) {
        out->SetDiscontinuity(TRUE);
        discontinuity_ = false;
    } else {
        out->SetDiscontinuity(FALSE);
    }
    out->SetSyncPoint(TRUE);
    out->SetActualDataLength(n);
    out->SetTime(&start, &stop);
    return output_->Deliver(out);
}

// One call of the core into one output sample. kProgress means that bytes were consumed or
// written, kStalled neither, and kError ends RunRounds. result carries delivery failures to
// Receive.
CMpegAudioDecoderFilter::Round CMpegAudioDecoderFilter::DecodeRound(bool held, HRESULT *result)
{
    *result = S_OK;
    IMediaSample *out = nullptr;
    HRESULT hr = output_->GetDeliveryBuffer(&out);
    if (FAILED(hr)) {
        *result = hr;
        return Round::kError;
    }
    BYTE *buffer = nullptr;
    hr = out->GetPointer(&buffer);
    if (FAILED(hr)) {
        out->Release();
        *result = hr;
        return Round::kError;
    }
    long limit = output_->CurrentMediaType().lSampleSize;
    // The smaller of the negotiated size and the buffer really received bounds what the core may
    // write.
    if (limit > out->GetSize()) limit = out->GetSize();
    // A held round finishes the frame begun in earlier samples and no more: the frames after
    // it start in the new sample and take its time.
    if (held && pcmPerFrame_ > 0 && limit > long(pcmPerFrame_)) limit = long(pcmPerFrame_);
    // The core moves read and write forward; their distance from the starting points tells what it
    // used and produced.
    const BYTE *read = stage_.read;
    BYTE *write = buffer;
    int32_t status = 0, detail = 0;
    int32_t ok = (held ? decodeHeld_ : decode_)(handle_, &read, stage_.end, &status, &write,
                                                buffer + limit, &detail);
    // Never trust the core beyond the bounds it was given.
    if (read < stage_.read || read > stage_.end) read = stage_.end;
    if (write < buffer || write > buffer + limit) write = buffer;
    bool progress = read != stage_.read || write != buffer;
    stage_.read = const_cast<BYTE *>(read);
    Round round = progress ? Round::kProgress : Round::kStalled;
    if (write != buffer) {
        ApplyChannelMode(mode_, buffer, long(write - buffer));
        *result = DeliverPcm(out, long(write - buffer));
    }
    // PCM written before the error has already been delivered. Resetting clears the stage, and the
    // event is sent once until StartStreaming or EndFlush allows it again. result is left as
    // delivery set it, so a decoding error alone drops the rest of the input but does not make
    // Receive fail.
    if (ok == 0 && status != 0) {
        ResetCore();
        if (!errorSent_) {
            errorSent_ = true;
            NotifyEvent(EC_ERRORABORT, E_FAIL, 0);
        }
        round = Round::kError;
    }
    out->Release();
    if (FAILED(*result)) round = Round::kError;
    return round;
}

void CMpegAudioDecoderFilter::RunRounds(Stage *stage, const BYTE *data, long remaining,
                                        const std::function<Round(bool)> &round)
{
    bool first = true;
    // A bound for cores that keep reporting progress on the same bytes.
    const int kMaxDrainRounds = int(sizeof stage->bytes);
    // One round per byte of the stage is enough even if each uses up a single byte.
    int drainRounds = 0;
    for (;;) {
        size_t staged = size_t(stage->end - stage->read);
        // Unused bytes move to the front so that new data follows them without a gap. If a stage
        // of 1000 bytes held 300 and 2500 remained, 700 would be added and 1800 left for later
        // rounds.
        memmove(stage->bytes, stage->read, staged);
        stage->read = stage->bytes;
        stage->end = stage->bytes + staged;
        bool noInput = remaining <= 0;
        long take = long(sizeof stage->bytes - staged);
        if (take > remaining) take = remaining < 0 ? 0 : remaining;
        if (take > 0) memcpy(stage->end, data, size_t(take));
        stage->end += take;
        data += take;
        remaining -= take;
        // Only the first round can be held, and only when bytes of earlier samples were waiting.
        Round r = round(first && staged > 0);
        first = false;
        if (r == Round::kError) return;
        // Without input left the rounds go on until the stage is drained: one round decodes
        // only as many frames as an output sample holds, and at low bit rates the stage holds
        // many more.
        if (noInput && (r == Round::kStalled || stage->read == stage->end)) return;
        if (noInput && ++drainRounds > kMaxDrainRounds) return;
        if (r == Round::kStalled && take == 0) {
            // A full stage the core cannot use: its bytes are dropped so that the rest of the
            // sample can be staged; without input left the sample is done.
            if (remaining <= 0) return;
            stage->read = stage->end = stage->bytes;
        }
    }
}

HRESULT CMpegAudioDecoderFilter::Receive(IMediaSample *sample)
{
    // Replaces the base class's one-in, one-out Receive: an input sample may yield several output
    // samples or none.
    if (!output_->IsConnected()) return S_OK;
    discontinuity_ = sample->IsDiscontinuity() == S_OK;
    if (discontinuity_) {
        // Staged bytes and the running time belong to the data before the gap, so both are
        // dropped.
        ResetCore();
        baseTime_ = kNoTime;
        elapsed_ = 0;
    }
    BYTE *data = nullptr;
    HRESULT hr = sample->GetPointer(&data);
    if (FAILED(hr)) return hr;
    long remaining = sample->GetActualDataLength();
    if (remaining < 0) remaining = 0;
    bool sync = sample->IsSyncPoint() == S_OK;
    bool timeTaken = false;
    HRESULT result = S_OK;
    RunRounds(&stage_, data, remaining, [&](bool held) {
        // A frame begun in an earlier sample still plays on the old time base. Without a sync
        // point there is no new time to keep apart, so the staged bytes go through an ordinary
        // round together with the new data.
        if (held && sync) return DecodeRound(true, &result);
        if (sync && !timeTaken) {
            REFERENCE_TIME t0 = 0, t1 = 0;
            // Taken once per sample, in its first round that is not held. With a time of 5000000,
            // no delay and four frames at 48000 Hz, the first block runs to 5960000 and the next
            // starts there.
            baseTime_ = sample->GetTime(&t0, &t1) == VFW_E_SAMPLE_TIME_NOT_SET ? 0 : t0;
            elapsed_ = 0;
            timeTaken = true;
        }
        return DecodeRound(false, &result);
    });
    // Both codes mean that no buffer could be had because streaming is ending; upstream is told so
    // by one code.
    if (result == VFW_E_NOT_COMMITTED || result == VFW_E_STATE_CHANGED) return VFW_E_WRONG_STATE;
    return result;
}

HRESULT STDMETHODCALLTYPE CMpegAudioDecoderFilter::GetOutputChannel(int *mode)
{
    if (!mode) return E_POINTER;
    *mode = mode_;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CMpegAudioDecoderFilter::SetOutputChannel(int mode)
{
    // Stored unchecked; ApplyChannelMode treats unknown values as stereo. DecodeRound reads it for
    // each block, so a change works while playing.
    mode_ = mode;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CMpegAudioDecoderFilter::GetPages(CAUUID *pages)
{
    return PropertyPagesOf(pages, &CLSID_QuorvexAudioDecoderPage, 1);
}

// Property page.

CUnknown *CAudioDecoderPage::Create(IUnknown *outer, HRESULT *hr)
{
    CAudioDecoderPage *p = new (std::nothrow) CAudioDecoderPage(outer);
    if (!p) *hr = E_OUTOFMEMORY;
    return p;
}

CAudioDecoderPage::CAudioDecoderPage(IUnknown *outer)
    : CBasePropertyPage("Quorvex MPEG Audio Decoder Filter Properties Page", outer,
                        IDD_AUDIO_DECODER_PAGE, IDS_AUDIO_PAGE_TITLE)
{}

HRESULT CAudioDecoderPage::OnConnect(IUnknown *object)
{
    // The result is not tested: an object without the interface leaves settings_ null, which the
    // other methods check. The reference is held until OnDisconnect.
    object->QueryInterface(IID_IAudioDecoderSettings, reinterpret_cast<void **>(&settings_));
    return S_OK;
}

HRESULT CAudioDecoderPage::OnDisconnect()
{
    if (settings_) settings_->Release();
    // Cleared so that a second disconnect does not release again.
    settings_ = nullptr;
    return S_OK;
}

INT_PTR CAudioDecoderPage::OnReceiveMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg) {
    case WM_INITDIALOG:
        current_ = 0;
        if (settings_) settings_->GetOutputChannel(&current_);
        // A mode outside 0 to 2 selects no button. The sum relies on the three button ids being
        // consecutive, in the order stereo, left, right.
        if (current_ >= 0 && current_ <= 2)
            CheckRadioButton(hwnd, IDC_STEREO, IDC_MONO_RIGHT, IDC_STEREO + current_);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wp)) {
        case IDC_STEREO: chosen_ = 0; break;
        case IDC_MONO_LEFT: chosen_ = 1; break;
        case IDC_MONO_RIGHT: chosen_ = 2; break;
        }
        // Going back to the mode in force clears the dirty state, and the site is told of either
        // change.
        SetDirty(current_ != chosen_);
        if (site_) site_->OnStatusChange(PROPPAGESTATUS_DIRTY);
        return FALSE;
    case WM_DESTROY: return TRUE;
    }
    return CBasePropertyPage::OnReceiveMessage(hwnd, msg, wp, lp);
}

HRESULT CAudioDecoderPage::OnApplyChanges()
{
    if (settings_) settings_->SetOutputChannel(chosen_);
    // Later clicks are compared with the mode just applied.
    current_ = chosen_;
    return S_OK;
}
