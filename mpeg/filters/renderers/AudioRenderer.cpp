/*
 * Plays PCM samples on a wave-out device and reports the end of the stream once they have been
 * heard. Receive wraps a sample in a header, writes it and keeps a reference until ThreadLoop or
 * ReleaseQueue takes the header back. The first sample sets a clock advise, and the worker
 * restarts the paused device when it fires. receiveGate_ holds the upstream thread while the
 * filter is paused or out of headers. filterLock_ is taken before streamLock_, which guards the
 * queue, the device and the play state; nothing waits for the gate or the worker with streamLock_
 * held.
 */
#include "AudioRenderer.h"

#include <evcode.h>
#include <math.h>
#include <uuids.h>
#include <vfwmsgs.h>

#include <new>
#include <string.h>

#include "PirelGuids.h"

CUnknown *CAudioRendererFilter::Create(IUnknown *outer, HRESULT *hr)
{
    CAudioRendererFilter *f = new (std::nothrow) CAudioRendererFilter(outer, hr);
    if (!f) *hr = E_OUTOFMEMORY;
    return f;
}

CAudioRendererFilter::CAudioRendererFilter(IUnknown *outer, HRESULT *hr)
    : CRendererBaseFilter("Audio Renderer Filter", outer, CLSID_QuorvexAudioRenderer, hr)
{
    receiveGate_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    sampleArrived_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The start event alone resets itself, since one advise stands for one start; the other three
    // stay set until code clears them.
    startEvent_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    waveEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!receiveGate_ || !sampleArrived_ || !startEvent_ || !waveEvent_) *hr = E_OUTOFMEMORY;
}

CAudioRendererFilter::~CAudioRendererFilter()
{
    // Joins the worker and empties the queue first, because both still use the events closed
    // below.
    Stop();
    for (HANDLE h : {receiveGate_, sampleArrived_, startEvent_, waveEvent_})
        if (h) CloseHandle(h);
}

HRESULT STDMETHODCALLTYPE CAudioRendererFilter::NonDelegatingQueryInterface(REFIID iid, void **out)
{
    if (!out) return E_POINTER;
    if (iid == IID_IBasicAudio) return GetInterface(static_cast<IBasicAudio *>(this), out);
    return CRendererBaseFilter::NonDelegatingQueryInterface(iid, out);
}

HRESULT CAudioRendererFilter::CheckMediaType(const CMediaType *mt)
{
    return mt->majortype == MEDIATYPE_Audio && mt->subtype == MEDIASUBTYPE_PCM ? S_OK
                                                                               : E_INVALIDARG;
}

HRESULT CAudioRendererFilter::SetMediaType(const CMediaType *mt)
{
    memset(format_, 0, sizeof format_);
    // There is room for the 18 bytes of a WAVEFORMATEX: a longer format is cut, and a 16-byte one
    // leaves the rest zero. cbSize is then cleared because the extra bytes it would count are not
    // kept.
    if (mt->pbFormat) memcpy(format_, mt->pbFormat, mt->cbFormat < 18 ? mt->cbFormat : 18);
    reinterpret_cast<WAVEFORMATEX *>(format_)->cbSize = 0;
    return S_OK;
}

void CAudioRendererFilter::SendCompletion()
{
    if (completionSent_) return;
    completionSent_ = true;
    NotifyEvent(EC_COMPLETE, S_OK, LONG_PTR(AsFilter()));
}

void CAudioRendererFilter::CompleteWhenPlayed()
{
    if (!device_ || written_ == 0 || playState_ != 2) {
        SendCompletion();
        return;
    }
    drainPending_ = true;
    drainStart_ = GetTickCount();
    SetEvent(waveEvent_);  // the worker starts watching the position
}

bool CAudioRendererFilter::CheckDrain()
{
    if (!drainPending_) return false;
    MMTIME t = {};
    // A position that cannot be read in bytes counts as played, so a failing device does not hold
    // up completion. With 176400 bytes written, a position of 150000 keeps waiting and 176400
    // completes.
    t.wType = TIME_BYTES;
    bool played = waveOutGetPosition(device_, &t, sizeof t) != MMSYSERR_NOERROR ||
                  t.wType != TIME_BYTES || t.u.cb >= DWORD(written_);
    // A position that never gets there ends the wait after a while of running.
    if (!played && (state_ != State_Running || GetTickCount() - drainStart_ < 5000)) return false;
    drainPending_ = false;
    SendCompletion();
    return true;
}

void CAudioRendererFilter::UnprepareWaveOut(WAVEHDR *h)
{
    // The device must have given the header back, by finishing it or by waveOutReset, or this call
    // fails. The header goes to free_ either way, and the gate opens because a waiting Receive can
    // now use it. Releasing the sample is left to the caller.
    if (waveOutUnprepareHeader(device_, h, sizeof *h) != MMSYSERR_NOERROR)
        NotifyEvent(EC_ERRORABORT, E_FAIL, 0);
    h->dwFlags = 0;
    free_.push_back(h);
    SetEvent(receiveGate_);
}

void CAudioRendererFilter::ReleaseQueue()
{
    while (!queue_.empty()) {
        WAVEHDR *h = queue_.front();
        queue_.pop_front();
        reinterpret_cast<IMediaSample *>(h->dwUser)->Release();
        UnprepareWaveOut(h);
    }
}

HRESULT CAudioRendererFilter::EndOfStream()
{
    CAutoLock hold(&filterLock_);
    if (IsStopped()) return S_OK;
    CAutoLock stream(&streamLock_);
    eosReceived_ = true;
    // With buffers still queued, the worker deals with the end when the last one returns.
    if (queue_.empty()) CompleteWhenPlayed();
    return S_OK;
}

HRESULT CAudioRendererFilter::BeginFlush()
{
    CAutoLock stream(&streamLock_);
    CancelStart();
    // The reset hands all queued buffers back at once, which ReleaseQueue needs before it can
    // unprepare them. The gate is opened on both ways out, so that a Receive blocked there wakes
    // and checks the pin again.
    if (device_ && waveOutReset(device_) != MMSYSERR_NOERROR) {
        NotifyEvent(EC_ERRORABORT, E_FAIL, 0);
        SetEvent(receiveGate_);
        return E_FAIL;
    }
    ReleaseQueue();
    drainPending_ = false;
    ResetEvent(sampleArrived_);
    if (eosReceived_) SendCompletion();
    SetEvent(receiveGate_);
    return S_OK;
}

HRESULT CAudioRendererFilter::EndFlush()
{
    CAutoLock stream(&streamLock_);
    // The graph's start time stays: the next sample starts playing at its own stream time.
    playState_ = 0;
    drainPending_ = false;
    // Only a paused renderer holds samples back; running or stopped, the gate stays open.
    if (state_ == State_Paused) ResetEvent(receiveGate_);
    ResetEvent(sampleArrived_);
    eosReceived_ = completionSent_ = false;
    return S_OK;
}

HRESULT CAudioRendererFilter::ScheduleStart(IMediaSample *sample)
{
    REFERENCE_TIME t0 = 0, t1 = 0;
    // The event fires at the sum of both times: runStart_ 50000000 and t0 10000000, in units of
    // 100 ns, give clock time 60000000, one second into the run.
    sample->GetTime(&t0, &t1);
    if (!clock_) return VFW_E_NO_CLOCK;
    ResetEvent(startEvent_);
    return clock_->AdviseTime(runStart_, t0, HEVENT(startEvent_), &cookie_);
}

void CAudioRendererFilter::CancelStart()
{
    if (clock_ && cookie_) clock_->Unadvise(cookie_);
    // A zero cookie_ also makes the worker ignore a start event that was signalled before the
    // cancel.
    cookie_ = 0;
    ResetEvent(startEvent_);
}

// A free record over the sample's buffer, prepared, written to the device and queued; false
// (the graph told by EC_ERRORABORT) when there is no free record or the device refuses it.
bool CAudioRendererFilter::PrepareWaveOut(IMediaSample *sample)
{
    if (free_.empty()) {
        NotifyEvent(EC_ERRORABORT, E_FAIL, 0);
        return false;
    }
    WAVEHDR *h = free_.back();
    BYTE *data = nullptr;
    sample->GetPointer(&data);
    memset(h, 0, sizeof *h);
    h->lpData = reinterpret_cast<LPSTR>(data);
    h->dwBufferLength = DWORD(sample->GetActualDataLength());
    h->dwUser = DWORD_PTR(sample);
    if (waveOutPrepareHeader(device_, h, sizeof *h) != MMSYSERR_NOERROR) {
        NotifyEvent(EC_ERRORABORT, E_FAIL, 0);
        return false;
    }
    // Taken off the list only now, so a header whose prepare failed is still there for the next
    // sample.
    free_.pop_back();
    if (waveOutWrite(device_, h, sizeof *h) != MMSYSERR_NOERROR) {
        NotifyEvent(EC_ERRORABORT, E_FAIL, 0);
        UnprepareWaveOut(h);
        return false;
    }
    queue_.push_back(h);
    written_ += h->dwBufferLength;
    // The last free header closes the gate: with four headers, a fourth one in the queue makes the
    // next Receive wait until one comes back.
    if (free_.empty()) ResetEvent(receiveGate_);
    return true;
}

HRESULT CAudioRendererFilter::Receive(IMediaSample *sample)
{
    if (pin_->CheckStreaming() != S_OK) return pin_->CheckStreaming();
    // Signalled before the wait at the gate: a paused GetState waits for this sample, while the
    // sample itself may not pass until Run.
    SetEvent(sampleArrived_);
    WaitForSingleObject(receiveGate_, INFINITE);
    CAutoLock stream(&streamLock_);
    // Checked again because a flush or stop may have opened the gate; streamLock_ is taken only
    // after the wait, so that those calls can get in.
    HRESULT hr = pin_->CheckStreaming();
    if (hr != S_OK) return hr;
    if (completionSent_) return E_UNEXPECTED;
    if (!device_) return VFW_E_WRONG_STATE;
    bool first = playState_ == 0;
    if (first) {
        // The reset puts the device's position back to zero, so written_ restarts with it and
        // CheckDrain can compare the two. The pause lets the first buffer be written without
        // sounding before the advise fires.
        written_ = 0;
        if (waveOutReset(device_) != MMSYSERR_NOERROR ||
            waveOutPause(device_) != MMSYSERR_NOERROR) {
            NotifyEvent(EC_ERRORABORT, E_FAIL, 0);
            return S_OK;
        }
    }
    if (!PrepareWaveOut(sample)) return S_OK;
    WAVEHDR *h = queue_.back();
    if (first) {
        if (FAILED(ScheduleStart(sample))) {
            // Undoes the write: the reset makes the device let go of the header before it is
            // unprepared. No reference was added yet, so none is released.
            queue_.pop_back();
            written_ = 0;
            waveOutReset(device_);
            UnprepareWaveOut(h);
            return S_OK;
        }
        playState_ = 1;
    }
    // Late enough to skip the failures above, yet in time, because streamLock_ keeps the worker
    // from releasing the sample before this line.
    sample->AddRef();
    return S_OK;
}

DWORD WINAPI CAudioRendererFilter::WaveOutThreadProc(void *self)
{
    static_cast<CAudioRendererFilter *>(self)->ThreadLoop();
    return 0;
}

void CAudioRendererFilter::ThreadLoop()
{
    HANDLE events[2] = {startEvent_, waveEvent_};
    for (;;) {
        // A pending drain is polled every 20 ms, since the device raises no event when its
        // position reaches the end.
        DWORD w = WaitForMultipleObjects(2, events, FALSE, drainPending_ ? 20 : INFINITE);
        if (quit_) return;
        CAutoLock stream(&streamLock_);
        if (w == WAIT_TIMEOUT) {
            CheckDrain();
        } else if (w == WAIT_OBJECT_0 + 1) {
            // Cleared before the queue is looked at, so a buffer that finishes during the scan
            // sets it again and is not missed.
            ResetEvent(waveEvent_);
            if (!queue_.empty() && playState_ == 2) {
                while (!queue_.empty() && (queue_.front()->dwFlags & WHDR_DONE)) {
                    WAVEHDR *h = queue_.front();
                    queue_.pop_front();
                    reinterpret_cast<IMediaSample *>(h->dwUser)->Release();
                    UnprepareWaveOut(h);
                }
                if (queue_.empty()) {
                    ResetEvent(sampleArrived_);
                    if (eosReceived_ && !drainPending_ && !completionSent_) CompleteWhenPlayed();
                }
            }
        } else if (w == WAIT_OBJECT_0) {
            if (cookie_ && playState_ == 1) {
                cookie_ = 0;
                playState_ = 2;
                if (waveOutRestart(device_) != MMSYSERR_NOERROR)
                    NotifyEvent(EC_ERRORABORT, E_FAIL, 0);
            }
        } else {
            return;
        }
    }
}

HRESULT STDMETHODCALLTYPE CAudioRendererFilter::Pause()
{
    CAutoLock hold(&filterLock_);
    if (state_ == State_Paused) {
        CAutoLock stream(&streamLock_);
        return QueueStatus();
    }
    ResetEvent(receiveGate_);
    FILTER_STATE old = state_;
    if (old == State_Stopped && !clock_) return VFW_E_NO_CLOCK;
    if (old == State_Stopped && !InputPin()->IsConnected()) return CBaseFilter::Pause();
    HRESULT hr = CBaseFilter::Pause();
    if (FAILED(hr)) return hr;
    CAutoLock stream(&streamLock_);
    if (old == State_Running) {
        // A start that has not fired is withdrawn and kept as state 3 for Run to schedule anew; a
        // playing device is only paused, and playState_ stays 2.
        if (playState_ == 1) {
            playState_ = 3;
            CancelStart();
        } else if (device_ && waveOutPause(device_) != MMSYSERR_NOERROR) {
            return E_FAIL;
        }
    } else if (old == State_Stopped) {
        quit_ = false;
        DWORD id;
        thread_ = CreateThread(nullptr, 0, WaveOutThreadProc, this, 0, &id);
        if (!thread_) return HRESULT_FROM_WIN32(GetLastError());
        IMemAllocator *alloc = nullptr;
        ALLOCATOR_PROPERTIES props = {};
        hr = InputPin()->GetAllocator(&alloc);
        if (SUCCEEDED(hr)) {
            hr = alloc->GetProperties(&props);
            alloc->Release();
        }
        if (FAILED(hr)) return hr;
        // One header for each allocator buffer, so that as many samples can be queued as the
        // allocator hands out.
        for (long i = 0; i < props.cBuffers; ++i) {
            WAVEHDR *h = new (std::nothrow) WAVEHDR();
            if (!h) return E_OUTOFMEMORY;
            free_.push_back(h);
        }
        if (waveOutOpen(&device_, WAVE_MAPPER, reinterpret_cast<WAVEFORMATEX *>(format_),
                        DWORD_PTR(waveEvent_), 0, CALLBACK_EVENT) != MMSYSERR_NOERROR) {
            device_ = nullptr;
            return E_FAIL;
        }
        if (waveOutGetDevCapsW(UINT_PTR(device_), &caps_, sizeof caps_) != MMSYSERR_NOERROR)
            return E_FAIL;
        if (HasVolume() && FAILED(ReadLevels())) return E_FAIL;
    }
    return eosReceived_ ? S_OK : QueueStatus();
}

HRESULT STDMETHODCALLTYPE CAudioRendererFilter::Run(REFERENCE_TIME start)
{
    CAutoLock hold(&filterLock_);
    if (state_ == State_Running) {
        CAutoLock stream(&streamLock_);
        return QueueStatus();
    }
    HRESULT hr = CBaseFilter::Run(start);
    if (FAILED(hr)) return hr;
    CAutoLock stream(&streamLock_);
    // Set before ScheduleStart, which counts the sample's time from it; a start withdrawn by Pause
    // is thus measured from the new run.
    runStart_ = start;
    if (playState_ == 3) {
        if (!queue_.empty() &&
            SUCCEEDED(ScheduleStart(reinterpret_cast<IMediaSample *>(queue_.front()->dwUser))))
            playState_ = 1;
    } else if (playState_ == 2) {
        if (waveOutRestart(device_) != MMSYSERR_NOERROR) return E_FAIL;
    }
    // An ended stream completes now, or once what is queued or written has played.
    if (eosReceived_ && queue_.empty() && !drainPending_) CompleteWhenPlayed();
    SetEvent(receiveGate_);
    return QueueStatus();
}

HRESULT STDMETHODCALLTYPE CAudioRendererFilter::Stop()
{
    CAutoLock hold(&filterLock_);
    SetEvent(receiveGate_);
    if (thread_) {
        // The flag is set before the event that wakes the worker. The join happens without
        // streamLock_, which the worker may need to finish its pass.
        quit_ = true;
        SetEvent(waveEvent_);
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
        thread_ = nullptr;
    }
    {
        CAutoLock stream(&streamLock_);
        playState_ = 0;
        drainPending_ = false;
        CancelStart();
        runStart_ = 0;
        // Buffers have to come back from the device before they are unprepared, and waveOutClose
        // fails while any are still queued. ReleaseQueue moves the headers to free_, where the
        // loop below finds and deletes them.
        if (device_) waveOutReset(device_);
        ReleaseQueue();
        if (device_) waveOutClose(device_);
        device_ = nullptr;
        ResetEvent(waveEvent_);
        ResetEvent(sampleArrived_);
        for (WAVEHDR *h : free_) delete h;
        free_.clear();
        eosReceived_ = completionSent_ = false;
    }
    return CBaseFilter::Stop();
}

HRESULT STDMETHODCALLTYPE CAudioRendererFilter::GetState(DWORD ms, FILTER_STATE *state)
{
    if (!state) return E_POINTER;
    *state = state_;
    if (eosReceived_ || state_ != State_Paused) return S_OK;
    // Unconnected, no sample will ever arrive: the pause is complete as it stands.
    if (!InputPin()->IsConnected()) return S_OK;
    DWORD end = GetTickCount() + ms;
    for (;;) {
        // The signed difference keeps working when the tick count wraps: an end of 0x10 seen at
        // 0xFFFFFFF0 leaves 32 ms.
        DWORD left =
            ms == INFINITE ? INFINITE : (LONG(end - GetTickCount()) > 0 ? end - GetTickCount() : 0);
        // Sent messages also end the wait, so that a thread sending to this one is not blocked by
        // it; the loop then goes on with the time left.
        DWORD w = MsgWaitForMultipleObjects(1, &sampleArrived_, FALSE, left, QS_SENDMESSAGE);
        if (w == WAIT_OBJECT_0) return S_OK;
        if (w != WAIT_OBJECT_0 + 1) return VFW_S_STATE_INTERMEDIATE;
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // dispatches the sent messages
    }
}

// Volume.

DWORD CAudioRendererFilter::DeviceLevel(long cb)
{
    if (cb <= -10000) return 0;
    if (cb >= 0) return 65535;
    // The level is linear in amplitude, so 2000 hundredths of a dB are a factor of ten: -600 gives
    // 65535 * 0.5012, rounded to 32845.
    return DWORD(floor(65535.0 * pow(10.0, cb / 2000.0) + 0.5));
}

long CAudioRendererFilter::Centibels(DWORD level)
{
    // Zero has no logarithm and maps to the lowest volume; level 1 already gives -9633, and 32768
    // gives -602.
    if (level == 0) return -10000;
    long cb = long(floor(2000.0 * log10(level / 65535.0) + 0.5));
    return cb < -10000 ? -10000 : cb > 0 ? 0 : cb;
}

HRESULT CAudioRendererFilter::ReadLevels()
{
    DWORD v = 0;
    if (waveOutGetVolume(device_, &v) != MMSYSERR_NOERROR) return E_FAIL;
    left_ = Centibels(LOWORD(v));
    right_ = HasLr() ? Centibels(HIWORD(v)) : left_;
    return S_OK;
}

HRESULT CAudioRendererFilter::SetLevels(long left, long right)
{
    DWORD l = DeviceLevel(left), r = DeviceLevel(HasLr() ? right : left);
    if (waveOutSetVolume(device_, MAKELONG(l, r)) != MMSYSERR_NOERROR) return E_FAIL;
    // Reading back leaves left_ and right_ at what the device reports, which may differ from what
    // was asked.
    return ReadLevels();
}

HRESULT STDMETHODCALLTYPE CAudioRendererFilter::put_Volume(long v)
{
    if (v < -10000 || v > 0) return E_INVALIDARG;
    CAutoLock stream(&streamLock_);
    if (!device_ || !HasVolume()) return E_FAIL;
    if (!HasLr()) return SetLevels(v, v);
    // The louder channel gets v and the other keeps its distance: -1000 and -1500 set to -2000
    // become -2000 and -2500. Near the bottom the distance shrinks, as the quieter one stops at
    // -10000.
    long diff = left_ > right_ ? left_ - right_ : right_ - left_;
    long quiet = v - diff < -10000 ? -10000 : v - diff;
    return left_ >= right_ ? SetLevels(v, quiet) : SetLevels(quiet, v);
}

HRESULT STDMETHODCALLTYPE CAudioRendererFilter::get_Volume(long *v)
{
    if (!v) return E_POINTER;
    CAutoLock stream(&streamLock_);
    if (!device_ || !HasVolume()) return E_FAIL;
    *v = HasLr() && right_ > left_ ? right_ : left_;
    return S_OK;
}

// The louder channel keeps the volume; the other is the balance below it (not below its own
// present level, so that repeated calls do not accumulate).
HRESULT STDMETHODCALLTYPE CAudioRendererFilter::put_Balance(long b)
{
    if (b < -10000 || b > 10000) return E_INVALIDARG;
    CAutoLock stream(&streamLock_);
    if (!device_ || !HasLr()) return E_FAIL;
    long m = left_ > right_ ? left_ : right_;
    // With the louder channel at -1000, a balance of 500 puts the left at -1500 and the right at
    // -1000; get_Balance, right minus left, then gives 500.
    long left = b > 0 ? m - b : m;
    long right = b < 0 ? m + b : m;
    if (left < -10000) left = -10000;
    if (right < -10000) right = -10000;
    return SetLevels(left, right);
}

HRESULT STDMETHODCALLTYPE CAudioRendererFilter::get_Balance(long *b)
{
    if (!b) return E_POINTER;
    CAutoLock stream(&streamLock_);
    if (!device_ || !HasLr()) return E_FAIL;
    *b = right_ > left_ ? right_ - left_ : right_ < left_ ? right_ - left_ : 0;
    return S_OK;
}
