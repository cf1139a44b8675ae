// Audio renderer: plays PCM samples through the wave-out device straight from the samples'
// buffers, starts the device at the first sample's time by a clock advise, and offers
// IBasicAudio on the device's volume.
#pragma once
#include <control.h>
#include <mmsystem.h>

#include <deque>
#include <vector>

#include "DispatchBase.h"
#include "RendererBase.h"

class CAudioRendererFilter : public CRendererBaseFilter, public IBasicAudio {
public:
    static CUnknown *Create(IUnknown *outer, HRESULT *hr);
    ~CAudioRendererFilter() override;
    DECLARE_IUNKNOWN
    DECLARE_IDISPATCH
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void **out) override;

    HRESULT CheckMediaType(const CMediaType *mt) override;
    HRESULT SetMediaType(const CMediaType *mt) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT Receive(IMediaSample *sample) override;

    HRESULT STDMETHODCALLTYPE Pause() override;
    HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) override;
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE GetState(DWORD ms, FILTER_STATE *state) override;

    HRESULT STDMETHODCALLTYPE put_Volume(long v) override;
    HRESULT STDMETHODCALLTYPE get_Volume(long *v) override;
    HRESULT STDMETHODCALLTYPE put_Balance(long b) override;
    HRESULT STDMETHODCALLTYPE get_Balance(long *b) override;

    // IBasicAudio's level (1/100 dB, -10000..0) and the device's linear level (0..65535).
    static DWORD DeviceLevel(long centibels);
    static long Centibels(DWORD level);

private:
    CAudioRendererFilter(IUnknown *outer, HRESULT *hr);
    static DWORD WINAPI WaveOutThreadProc(void *self);
    void ThreadLoop();
    HRESULT ScheduleStart(IMediaSample *sample);
    void CancelStart();
    void SendCompletion();
    // The end of the stream with nothing queued: completion once the device has played what
    // was written (its position, not the return of the buffers, which precedes the sound).
    void CompleteWhenPlayed();
    // Checks a pending drain; true when completion was sent.
    bool CheckDrain();
    void ReleaseQueue();
    bool PrepareWaveOut(IMediaSample *sample);
    void UnprepareWaveOut(WAVEHDR *h);
    HRESULT SetLevels(long left, long right);
    HRESULT ReadLevels();
    bool HasVolume() const
    {
        return (caps_.dwSupport & (WAVECAPS_VOLUME | WAVECAPS_LRVOLUME)) != 0;
    }
    bool HasLr() const { return (caps_.dwSupport & WAVECAPS_LRVOLUME) != 0; }
    HRESULT QueueStatus() const { return queue_.empty() ? S_FALSE : S_OK; }

    CDispatchTypeInfo dispatch_{IID_IBasicAudio};
    BYTE format_[18] = {};
    HWAVEOUT device_ = nullptr;
    WAVEOUTCAPSW caps_ = {};
    int playState_ = 0;  // 0 idle, 1 start scheduled, 2 playing, 3 start pending while paused
    REFERENCE_TIME runStart_ = 0;
    DWORD_PTR cookie_ = 0;
    std::deque<WAVEHDR *> queue_;  // "WAVEHDR List": written to the device, in order
    std::vector<WAVEHDR *> free_;  // "Free WAVEHDR List"
    ULONGLONG written_ = 0;  // bytes written since the device was last reset
    bool drainPending_ = false;
    DWORD drainStart_ = 0;
    bool eosReceived_ = false;
    bool completionSent_ = false;
    long left_ = -10000, right_ = -10000;
    HANDLE thread_ = nullptr;
    volatile bool quit_ = false;
    HANDLE receiveGate_, sampleArrived_, startEvent_, waveEvent_;
};
