/*
 * Counts pictures without drawing them and works out when the streams are over. The filter's own
 * methods serve the picture input, while the sound pin passes its end of stream and its flushes to
 * the renderer, so Ended and Restart keep one shared state for both inputs. The stream lock guards
 * that state, since the two inputs may be fed from different threads. Completion is raised once
 * and not again until Restart clears it.
 */
#include "LumioRenderer.h"
#include <evcode.h>
#include <uuids.h>
#include <vfwmsgs.h>
#include <new>

const CLSID CLSID_LumioRendererStandIn = {
    0x2E42FF7E, 0x7EDD, 0x4307, {0xB5, 0x01, 0xCC, 0x20, 0x44, 0xFB, 0x1C, 0x54}};

CLumioSoundPin::CLumioSoundPin(CLumioRenderer *renderer, CCritSec *lock)
    : CBaseInputPin("Lumio sound input", renderer, lock, L"Sound"), renderer_(renderer)
{
}

HRESULT CLumioSoundPin::CheckMediaType(const CMediaType *mt)
{
    return mt->majortype == MEDIATYPE_Audio && mt->subtype == MEDIASUBTYPE_PCM ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE CLumioSoundPin::Receive(IMediaSample *sample)
{
    return CBaseInputPin::Receive(sample);
}

HRESULT STDMETHODCALLTYPE CLumioSoundPin::EndOfStream()
{
    renderer_->Ended(1);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CLumioSoundPin::BeginFlush()
{
    renderer_->Restart();
    return CBaseInputPin::BeginFlush();
}

CUnknown *CLumioRenderer::Create(IUnknown *outer, HRESULT *hr)
{
    auto *r = new (std::nothrow) CLumioRenderer(outer, hr);
    if (!r) *hr = E_OUTOFMEMORY;
    return r;
}

CLumioRenderer::CLumioRenderer(IUnknown *outer, HRESULT *hr)
    : CRendererBaseFilter("Lumio Renderer", outer, CLSID_LumioRendererStandIn, hr)
{
}

CLumioRenderer::~CLumioRenderer()
{
    delete sound_;
}

CBasePin *CLumioRenderer::GetPin(int n)
{
    if (n == 0) return InputPin();
    if (n != 1) return nullptr;
    // Made on the first request and kept, so later calls return the same pin. After a failed
    // allocation the result is null and the next call tries again. The destructor deletes it.
    if (!sound_) sound_ = new (std::nothrow) CLumioSoundPin(this, &filterLock_);
    return sound_;
}

HRESULT STDMETHODCALLTYPE CLumioRenderer::Pause()
{
    if (IsStopped()) Restart();
    return CRendererBaseFilter::Pause();
}

HRESULT CLumioRenderer::CheckMediaType(const CMediaType *mt)
{
    return mt->majortype == MEDIATYPE_Video &&
                   (mt->subtype == MEDIASUBTYPE_RGB24 || mt->subtype == MEDIASUBTYPE_YUY2 ||
                    mt->subtype == MEDIASUBTYPE_UYVY)
               ? S_OK
               : S_FALSE;
}

HRESULT CLumioRenderer::Receive(IMediaSample *)
{
    if (IsStopped()) return VFW_E_WRONG_STATE;
    CAutoLock lock(&streamLock_);
    // Counted as they come for a stream that never ends (a live monitor).
    if (++pictures_ % 10 == 0) NoteStandIn("RendererPictures", pictures_);
    return S_OK;
}

HRESULT CLumioRenderer::EndOfStream()
{
    Ended(0);
    return S_OK;
}

HRESULT CLumioRenderer::BeginFlush()
{
    Restart();
    return S_OK;
}

void CLumioRenderer::Ended(int input)
{
    CAutoLock lock(&streamLock_);
    ended_[input] = true;
    bool soundOn = sound_ && sound_->IsConnected();
    // Sound counts only while its pin is connected. If the sound ends first, ended_[1] is set but
    // ended_[0] is still false, so nothing is raised until the pictures end too. A repeated end
    // stops at completed_.
    if (completed_ || !ended_[0] || (soundOn && !ended_[1])) return;
    completed_ = true;
    NoteStandIn("RendererPictures", pictures_);
    NoteStandIn("RendererSound", soundOn ? 1 : 0);
    NotifyEvent(EC_COMPLETE, S_OK, LONG_PTR(AsFilter()));
}

void CLumioRenderer::Restart()
{
    CAutoLock lock(&streamLock_);
    ended_[0] = ended_[1] = false;
    completed_ = false;
    pictures_ = 0;
}
