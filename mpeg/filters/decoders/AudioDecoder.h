// MPEG audio decoder filter: MPEG-1 audio frames from the splitter to 16-bit stereo PCM
// through the Solvane core, with the output-channel choice of IAudioDecoderSettings and its
// property page.
#pragma once
#include <windows.h>
#include <mmreg.h>
#include <stdint.h>

#include <functional>

#include "CoreLibrary.h"
#include "PirelGuids.h"
#include "PropertyPage.h"
#include "TransformFilter.h"

class CMpegAudioDecoderFilter : public CTransformFilter,
                                public IAudioDecoderSettings,
                                public ISpecifyPropertyPages {
public:
    static CUnknown *Create(IUnknown *outer, HRESULT *hr);
    ~CMpegAudioDecoderFilter() override;
    DECLARE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void **out) override;

    HRESULT CheckInputType(const CMediaType *mt) override;
    HRESULT CheckTransform(const CMediaType *in, const CMediaType *out) override;
    HRESULT GetMediaType(int n, CMediaType *mt) override;
    HRESULT DecideBufferSize(IMemAllocator *alloc, ALLOCATOR_PROPERTIES *props) override;
    HRESULT Transform(IMediaSample *, IMediaSample *) override { return E_UNEXPECTED; }
    HRESULT SetMediaType(PIN_DIRECTION dir, const CMediaType *mt) override;
    HRESULT CompleteConnect(PIN_DIRECTION dir, IPin *peer) override;
    HRESULT StartStreaming() override;
    HRESULT StopStreaming() override;
    HRESULT EndOfStream() override;
    HRESULT EndFlush() override;
    HRESULT Receive(IMediaSample *sample) override;

    HRESULT STDMETHODCALLTYPE GetOutputChannel(int *mode) override;
    HRESULT STDMETHODCALLTYPE SetOutputChannel(int mode) override;
    HRESULT STDMETHODCALLTYPE GetPages(CAUUID *pages) override;

    // The start-up delay of the video beside this audio, from the sequence header of the
    // upstream filter's connected video output (peer: the upstream pin this input connects to).
    // 0 behind this set's splitters (their times allow for it) or without a connected video
    // output; a video pin without a readable type or sequence header fails (E_FAIL). Worked
    // out at input connection (a failure refuses it) and again when streaming starts.
    static HRESULT VideoStartupDelay(IPin *peer, LONGLONG *delay);
    LONGLONG Delay() const { return delay_; }

    // Output-channel mode over n bytes of 16-bit stereo PCM.
    static void ApplyChannelMode(int mode, BYTE *pcm, long n);
    static long LeadInBytes(REFERENCE_TIME t, long n, long align, double bytesPerSecond);

    // The staging buffer: unconsumed bytes from read to end.
    struct Stage {
        BYTE bytes[4096];
        BYTE *read = bytes;
        BYTE *end = bytes;
    };
    // What one decode round did: nothing (kStalled), consumed or wrote (kProgress), or failed.
    enum class Round { kProgress, kStalled, kError };
    // Stages n input bytes in rounds of at most the stage's room, calling round(held) after
    // each (held: the first round, begun with bytes of earlier samples). The rounds end after an
    // error, or once the input is all staged and a round stalls or leaves the stage empty; a
    // full stage that stalls while input remains is dropped.
    static void RunRounds(Stage *stage, const BYTE *data, long n,
                          const std::function<Round(bool held)> &round);

private:
    CMpegAudioDecoderFilter(IUnknown *outer, HRESULT *hr);
    typedef void *(__stdcall *CreateFn)();
    typedef void(__stdcall *HandleFn)(void *);
    typedef int32_t(__stdcall *DecodeFn)(void *, const BYTE **, const BYTE *, int32_t *, BYTE **,
                                         BYTE *, int32_t *);

    void ResetCore();
    // One decode into one output sample; *result is the delivery's.
    Round DecodeRound(bool held, HRESULT *result);
    HRESULT DeliverPcm(IMediaSample *out, long n);
    void ComputeFrameSizes(const WAVEFORMATEX *outFormat);

    CCoreLibrary &core_ = SharedCore(L"Solvane.dll");
    DecodeFn decode_ = nullptr, decodeHeld_ = nullptr;
    HandleFn reset_ = nullptr, destroy_ = nullptr;
    void *handle_ = nullptr;
    BYTE inputFormat_[40] = {};
    DWORD compressedPerFrame_ = 0, pcmPerFrame_ = 0;
    Stage stage_;
    REFERENCE_TIME baseTime_ = 0x7FFFFFFFFFFFFFFFLL;
    REFERENCE_TIME elapsed_ = 0;
    // Added to the output times, as the video decoder adds it to its input times, so that
    // both streams keep one time base.
    LONGLONG delay_ = 0;
    bool discontinuity_ = false;
    // A decoding error was reported since streaming started or the last flush.
    bool errorSent_ = false;
    volatile int mode_ = 0;
};

class CAudioDecoderPage : public CBasePropertyPage {
public:
    static CUnknown *Create(IUnknown *outer, HRESULT *hr);

protected:
    HRESULT OnConnect(IUnknown *object) override;
    HRESULT OnDisconnect() override;
    INT_PTR OnReceiveMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) override;
    HRESULT OnApplyChanges() override;

private:
    explicit CAudioDecoderPage(IUnknown *outer);
    IAudioDecoderSettings *settings_ = nullptr;
    int current_ = 0;
    int chosen_ = 0;
};
