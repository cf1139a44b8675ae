// The Lumio renderer {2E42FF7E-7EDD-4307-B501-CC2044FB1C54}: the pictures on its first input
// (RGB24 or packed YUV 4:2:2) and the sound on its second (PCM), both taken as they come and
// counted; the stream is complete when every connected input has ended (noted as
// "RendererPictures", the pictures taken, also every 10th picture on the way, and
// "RendererSound", 1 with the sound input connected).
#pragma once
#include "RendererBase.h"

extern const CLSID CLSID_LumioRendererStandIn;

// Notes a value under HKCU "Software\Quorvex\Lumio7300\StandIn" for the tests.
void NoteStandIn(const char *name, DWORD value);

class CLumioRenderer;

class CLumioSoundPin final : public CBaseInputPin {
public:
    CLumioSoundPin(CLumioRenderer *renderer, CCritSec *lock);
    HRESULT CheckMediaType(const CMediaType *mt) override;
    HRESULT STDMETHODCALLTYPE Receive(IMediaSample *sample) override;
    HRESULT STDMETHODCALLTYPE EndOfStream() override;
    HRESULT STDMETHODCALLTYPE BeginFlush() override;

private:
    CLumioRenderer *renderer_;
};

class CLumioRenderer final : public CRendererBaseFilter {
public:
    static CUnknown *Create(IUnknown *outer, HRESULT *hr);
    ~CLumioRenderer() override;
    int GetPinCount() override { return 2; }
    CBasePin *GetPin(int n) override;
    HRESULT STDMETHODCALLTYPE Pause() override;
    HRESULT CheckMediaType(const CMediaType *mt) override;
    HRESULT Receive(IMediaSample *sample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    // An input's stream ended (0 pictures, 1 sound), or starts again.
    void Ended(int input);
    void Restart();

private:
    CLumioRenderer(IUnknown *outer, HRESULT *hr);
    CLumioSoundPin *sound_ = nullptr;
    bool ended_[2] = {};
    bool completed_ = false;
    DWORD pictures_ = 0;
};
