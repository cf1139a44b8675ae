// The Ivarel software MPEG filters: the video encoder (RGB24 pictures to an MPEG-1 or MPEG-2
// video elementary stream, on the simulated card's intra picture writer), the audio encoder (PCM
// to MPEG audio through the suite's encoder Wendal.dll) and the multiplexer (an MPEG-1 system
// stream or an MPEG-2 program stream, as samples whose times are byte positions). Each takes
// its settings through IIvarelConfig under its own IID.
#pragma once
#include "Ivarel.h"
#include "IvarelClasses.h"
#include "TransformFilter.h"
#include <map>
#include <vector>

// The code/value store behind IIvarelConfig: known codes only, values as set.
class CIvarelConfig : public IIvarelConfig {
public:
    CIvarelConfig(std::map<LONG, LONG> defaults) : values_(std::move(defaults)) {}
    virtual ~CIvarelConfig() = default;
    HRESULT STDMETHODCALLTYPE SetValue(LONG code, LONG value) override;
    HRESULT STDMETHODCALLTYPE GetValue(LONG code, LONG *value) override;
    LONG Value(LONG code);
    // Every value as "Code<n>" under HKCU "Software\Ivarel\StandIn\<filter>": what a filter
    // starts streaming with, for a program of another process (the viewer's graph) to read.
    void NoteSettings(const char *filter);

private:
    CCritSec lock_;
    std::map<LONG, LONG> values_;
};

class CIvarelVideoEncoder : public CTransformFilter, public CIvarelConfig {
public:
    static CUnknown *Create(IUnknown *outer, HRESULT *hr);
    explicit CIvarelVideoEncoder(IUnknown *outer);
    DECLARE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void **out) override;
    HRESULT CheckInputType(const CMediaType *mt) override;
    HRESULT CheckTransform(const CMediaType *in, const CMediaType *out) override;
    HRESULT GetMediaType(int n, CMediaType *mt) override;
    HRESULT DecideBufferSize(IMemAllocator *alloc, ALLOCATOR_PROPERTIES *props) override;
    HRESULT Transform(IMediaSample *in, IMediaSample *out) override;
    HRESULT StartStreaming() override;

private:
    bool Mpeg2() { return Value(8) != 0; }
    long pictures_ = 0;
    std::vector<uint8_t> macroblocks_, coded_;
};

class CIvarelAudioEncoder : public CTransformFilter, public CIvarelConfig {
public:
    static CUnknown *Create(IUnknown *outer, HRESULT *hr);
    explicit CIvarelAudioEncoder(IUnknown *outer);
    ~CIvarelAudioEncoder() override;
    DECLARE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void **out) override;
    HRESULT CheckInputType(const CMediaType *mt) override;
    HRESULT CheckTransform(const CMediaType *in, const CMediaType *out) override;
    HRESULT GetMediaType(int n, CMediaType *mt) override;
    HRESULT DecideBufferSize(IMemAllocator *alloc, ALLOCATOR_PROPERTIES *props) override;
    HRESULT Transform(IMediaSample *, IMediaSample *) override { return E_UNEXPECTED; }
    HRESULT StartStreaming() override;
    HRESULT StopStreaming() override;

protected:
    // Encoded bytes go out as they are released, timed by the frames they start.
    HRESULT Receive(IMediaSample *sample) override;

private:
    HRESULT Send(const uint8_t *data, size_t size);
    struct Wendal;
    Wendal *wendal_;
    REFERENCE_TIME base_ = 0;
    bool timed_ = false;
    long long sent_ = 0;  // bytes delivered
    std::vector<uint8_t> pending_;
    DWORD rate_ = 44100, kbps_ = 224;
};

// "Ivarel Still Capture": RGB24 pictures pass through, processed as configured (0x602
// deinterlace: every odd line repeats the even line above it; 0x604 blanking: the top and bottom
// eight lines black), and the last picture is kept for 0x607 (its size as a packed DIB) and
// 0x608 (the DIB, written to the buffer passed as the value). 0x601 inplace, 0x603 noise
// reduction, 0x605 scaling, 0x606 transform and 0x609 temporal reference are kept only.
class CIvarelStillCapture : public CTransformFilter, public CIvarelConfig {
public:
    static CUnknown *Create(IUnknown *outer, HRESULT *hr);
    explicit CIvarelStillCapture(IUnknown *outer);
    DECLARE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void **out) override;
    HRESULT STDMETHODCALLTYPE GetValue(LONG code, LONG *value) override;
    // Each value set is noted at once (NoteSettings "StillCapture"): the plug-ins set them at
    // any time, not only before streaming.
    HRESULT STDMETHODCALLTYPE SetValue(LONG code, LONG value) override;
    HRESULT CheckInputType(const CMediaType *mt) override;
    HRESULT CheckTransform(const CMediaType *in, const CMediaType *out) override;
    HRESULT GetMediaType(int n, CMediaType *mt) override;
    HRESULT DecideBufferSize(IMemAllocator *alloc, ALLOCATOR_PROPERTIES *props) override;
    HRESULT Transform(IMediaSample *in, IMediaSample *out) override;

private:
    CCritSec imageLock_;
    std::vector<uint8_t> image_;  // header and bottom-up rows
};

class CIvarelMultiplexer;

class CIvarelMuxInput : public CBaseInputPin {
public:
    CIvarelMuxInput(CIvarelMultiplexer *mux, CCritSec *lock, const wchar_t *name, int index);
    HRESULT CheckMediaType(const CMediaType *mt) override;
    HRESULT STDMETHODCALLTYPE Receive(IMediaSample *sample) override;
    HRESULT STDMETHODCALLTYPE EndOfStream() override;

private:
    CIvarelMultiplexer *mux_;
    int index_;
};

class CIvarelMuxOutput : public CBaseOutputPin {
public:
    CIvarelMuxOutput(CIvarelMultiplexer *mux, CCritSec *lock, const wchar_t *name);
    HRESULT CheckMediaType(const CMediaType *mt) override;
    HRESULT GetMediaType(int n, CMediaType *mt) override;
    HRESULT DecideBufferSize(IMemAllocator *alloc, ALLOCATOR_PROPERTIES *props) override;

private:
    CIvarelMultiplexer *mux_;
};

class CIvarelMultiplexer : public CBaseFilter, public CIvarelConfig {
public:
    static CUnknown *Create(IUnknown *outer, HRESULT *hr);
    explicit CIvarelMultiplexer(IUnknown *outer);
    ~CIvarelMultiplexer() override;
    DECLARE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void **out) override;
    int GetPinCount() override { return 4; }
    CBasePin *GetPin(int n) override;
    HRESULT STDMETHODCALLTYPE Pause() override;
    HRESULT STDMETHODCALLTYPE Stop() override;

    bool Mpeg2() { return Value(515) == 1 || Value(515) == 3; }
    // Packs one access unit (or a run of them) of input `index`, timed at `time`.
    HRESULT Write(int index, bool video, const BYTE *data, long size, bool timed,
                  REFERENCE_TIME time);
    void InputEnded();

private:
    HRESULT Emit(const std::vector<uint8_t> &bytes);
    HRESULT EmitTo(CIvarelMuxOutput *output, const std::vector<uint8_t> &bytes);
    CCritSec lock_, writeLock_;
    CIvarelMuxInput *inputs_[2];
    CIvarelMuxOutput *outputs_[2];
    bool started_ = false, headerDone_ = false;
    REFERENCE_TIME first_ = 0;
    uint64_t scr_ = 0;     // 90 kHz
    long long position_ = 0;  // bytes delivered
    int ended_ = 0;
};
