// Video renderer: shows packed 4:2:2 frames in a DirectDraw overlay of its own window. Frames
// wait in a queue for their time on the graph clock; a renderer thread owns the window and
// serves the clock advises; the first frame while paused is shown at once.
#pragma once
#include <windows.h>
#include <strmif.h>
#include <amvideo.h>

#include <deque>

#include "PirelGuids.h"
#include "PropertyPage.h"
#include "RendererBase.h"
#include "VideoWindow.h"

class CVideoRendererFilter : public CRendererBaseFilter,
                             public IVideoRendererSettings,
                             public ISpecifyPropertyPages,
                             public IVideoRendererCounters {
public:
    static CUnknown *Create(IUnknown *outer, HRESULT *hr);
    ~CVideoRendererFilter() override;
    DECLARE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void **out) override;
    HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph *graph, LPCWSTR name) override;
    CBasePin *GetPin(int n) override;

    HRESULT CheckMediaType(const CMediaType *mt) override;
    HRESULT CompleteConnect(IPin *peer) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT Receive(IMediaSample *sample) override;

    HRESULT STDMETHODCALLTYPE Pause() override;
    HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) override;
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE GetState(DWORD ms, FILTER_STATE *state) override;

    HRESULT STDMETHODCALLTYPE GetColorControls(DDCOLORCONTROL *cc) override;
    HRESULT STDMETHODCALLTYPE SetColorControls(const DDCOLORCONTROL *cc) override;
    HRESULT STDMETHODCALLTYPE GetOverlayFlags(int *flags) override;
    HRESULT STDMETHODCALLTYPE SetOverlayFlags(int flags) override;
    HRESULT STDMETHODCALLTYPE GetPages(CAUUID *pages) override;
    HRESULT STDMETHODCALLTYPE GetOverlayBuilds(LONG *builds, LONG *support) override;
    HRESULT STDMETHODCALLTYPE GetShownImage(long *size, long *image) override;

    // For the window object (under the stream lock): the shown sample, the VIDEOINFOHEADER-form
    // format of a FORMAT_VideoInfo2 connection (null otherwise).
    IMediaSample *ShownSample() const { return shown_; }
    const VIDEOINFOHEADER *Info2Copy() const { return hasInfo2_ ? &info2Copy_ : nullptr; }
    // Uploads the shown sample again (after a surface build).
    void UploadShown();
    // A frame is late when it is due and the last accepted one was less than a second ago.
    static bool IsLate(REFERENCE_TIME now, REFERENCE_TIME due, REFERENCE_TIME lastAccepted)
    {
        return now > due && now - lastAccepted < 10000000;
    }

private:
    CVideoRendererFilter(IUnknown *outer, HRESULT *hr);
    static DWORD WINAPI RendererThreadProc(void *self);
    void ThreadLoop();
    void ShowDueFrame();
    HRESULT Schedule(IMediaSample *sample);
    void CancelAdvise();
    void SendCompletion();
    void ReleaseQueue();
    HRESULT UploadSample(IMediaSample *sample);
    HRESULT QueueStatus() const { return queue_.empty() ? S_FALSE : S_OK; }

    CVideoRendererWindow *window_ = nullptr;
    std::deque<IMediaSample *> queue_;  // "Video Frame Sample List": frames waiting for their time
    IMediaSample *shown_ = nullptr;
    REFERENCE_TIME runStart_ = 0, lastAccepted_ = 0;
    DWORD_PTR cookie_ = 0;
    HANDLE receiveGate_, sampleArrived_, adviseEvent_, threadReady_;
    bool eosReceived_ = false, completionSent_ = false, firstFrame_ = true;
    VIDEOINFOHEADER info2Copy_ = {};
    bool hasInfo2_ = false;
    HANDLE thread_ = nullptr;
    DWORD threadId_ = 0;
};

class CVideoRendererPage : public CBasePropertyPage {
public:
    static CUnknown *Create(IUnknown *outer, HRESULT *hr);

protected:
    HRESULT OnConnect(IUnknown *object) override;
    HRESULT OnDisconnect() override;
    INT_PTR OnReceiveMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) override;
    HRESULT OnApplyChanges() override;

private:
    explicit CVideoRendererPage(IUnknown *outer);
    IVideoRendererSettings *settings_ = nullptr;
    int current_ = 0;
    int chosen_ = 0;
};
