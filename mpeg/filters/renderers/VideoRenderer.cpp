/*
 * Renders packed 4:2:2 samples against the graph clock. A streaming thread brings samples to
 * Receive, which shows the first one of a pause at once and queues the others. The front of the
 * queue becomes a clock advise, whose event wakes the renderer thread in ThreadLoop; ShowDueFrame
 * then uploads that frame and schedules the next. The queue, the shown sample, the advise cookie
 * and the end-of-stream flags are shared by these threads under streamLock_; a method that needs
 * both locks takes filterLock_ first. The property page at the end edits the overlay flags and
 * colour controls through the filter's settings interface.
 */
#include "VideoRenderer.h"

#include <commctrl.h>
#include <evcode.h>
#include <dvdmedia.h>
#include <uuids.h>
#include <vfwmsgs.h>

#include <new>
#include <string.h>

#include "PirelResources.h"

namespace {
// This value and the next are posted to the video window and must equal the constants of the same
// names in VideoWindow.cpp, whose window procedure handles them.
const UINT kClearMessage = 0x8001;
const UINT kFitMessage = 0x8002;
// Posted to the renderer thread itself and not to a window, so ThreadLoop knows it by its null
// hwnd.
const UINT kQuitThreadMessage = 0x8000;
}  // namespace

CUnknown *CVideoRendererFilter::Create(IUnknown *outer, HRESULT *hr)
{
    // There are two ways to fail: a null result with E_OUTOFMEMORY set here, or an object whose
    // constructor has put the error into *hr.
    CVideoRendererFilter *f = new (std::nothrow) CVideoRendererFilter(outer, hr);
    if (!f) *hr = E_OUTOFMEMORY;
    return f;
}

CVideoRendererFilter::CVideoRendererFilter(IUnknown *outer, HRESULT *hr)
    : CRendererBaseFilter("Video Renderer Filter", outer, CLSID_QuorvexVideoRenderer, hr)
{
    // Manual reset: once open, the gate lets all waiting and later deliveries through until it is
    // reset.
    receiveGate_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Manual reset too, since it stands for a lasting condition, a picture has arrived, which
    // GetState may test any number of times.
    sampleArrived_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Auto reset, so one advise wakes the thread's loop once.
    adviseEvent_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // Auto reset: the wait in JoinFilterGraph uses the signal up, and a later join starts with the
    // event clear.
    threadReady_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // The window works with the filter's own two locks, so an upload and a release of the surfaces
    // exclude each other.
    window_ = new (std::nothrow) CVideoRendererWindow(this, &filterLock_, &streamLock_);
    if (!receiveGate_ || !sampleArrived_ || !adviseEvent_ || !threadReady_ || !window_)
        *hr = E_OUTOFMEMORY;
}

CVideoRendererFilter::~CVideoRendererFilter()
{
    // A thread that still runs uses the window and the events, so it has to end before they are
    // freed below.
    if (thread_) JoinFilterGraph(nullptr, nullptr);
    ReleaseQueue();
    if (shown_) shown_->Release();
    delete window_;
    for (HANDLE h : {receiveGate_, sampleArrived_, adviseEvent_, threadReady_})
        if (h) CloseHandle(h);
}

HRESULT STDMETHODCALLTYPE CVideoRendererFilter::NonDelegatingQueryInterface(REFIID iid, void **out)
{
    if (!out) return E_POINTER;
    // The window's two control objects forward AddRef and Release to the filter's owner, so a
    // reference handed out here counts on the filter.
    if (iid == IID_IBasicVideo || iid == IID_IBasicVideo2)
        return GetInterface(window_->BasicVideo(), out);
    if (iid == IID_IVideoWindow) return GetInterface(window_->VideoWindow(), out);
    if (iid == IID_IVideoRendererSettings)
        return GetInterface(static_cast<IVideoRendererSettings *>(this), out);
    if (iid == IID_ISpecifyPropertyPages)
        return GetInterface(static_cast<ISpecifyPropertyPages *>(this), out);
    if (iid == IID_IVideoRendererCounters)
        return GetInterface(static_cast<IVideoRendererCounters *>(this), out);
    return CRendererBaseFilter::NonDelegatingQueryInterface(iid, out);
}

CBasePin *CVideoRendererFilter::GetPin(int n)
{
    CBasePin *p = CRendererBaseFilter::GetPin(n);
    // The window learns of its input pin here; until then its Format() has no pin to ask and it
    // can offer neither a size nor a picture.
    if (p) window_->SetPin(InputPin());
    return p;
}

DWORD WINAPI CVideoRendererFilter::RendererThreadProc(void *self)
{
    static_cast<CVideoRendererFilter *>(self)->ThreadLoop();
    return 0;
}

// Body of the renderer thread. The window is created here because a window's messages go to the
// thread that made it. A return before threadReady_ is set tells JoinFilterGraph, through the
// ended thread's handle, that there is no window.
void CVideoRendererFilter::ThreadLoop()
{
    if (!window_->CreateRendererWindow()) return;
    SetEvent(threadReady_);
    for (;;) {
        // With one handle in the list, WAIT_OBJECT_0 means that the advise is due and
        // WAIT_OBJECT_0 + 1 that messages are waiting.
        DWORD w = MsgWaitForMultipleObjects(1, &adviseEvent_, FALSE, INFINITE, QS_ALLINPUT);
        if (w == WAIT_OBJECT_0 + 1) {
            MSG msg;
            // The message queue is emptied before the next wait, which wakes only for input that
            // is new since the last look; a message left behind could lie there until another one
            // came.
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (msg.hwnd == nullptr && msg.message == kQuitThreadMessage) return;
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        } else if (w == WAIT_OBJECT_0) {
            ShowDueFrame();
        } else {
            return;
        }
    }
}

// Runs on the renderer thread when the advise has fired. It makes the front of the queue the shown
// frame and opens the advise for the one behind it, so that at most one is open at a time.
void CVideoRendererFilter::ShowDueFrame()
{
    CAutoLock stream(&streamLock_);
    // A zero cookie means that the advise was cancelled after its event had already woken the
    // thread; the frame it was meant for may be gone.
    if (!cookie_) return;
    cookie_ = 0;
    if (queue_.empty()) return;
    IMediaSample *frame = queue_.front();
    queue_.pop_front();
    HRESULT hr = UploadSample(frame);
    if (hr != S_OK) NotifyEvent(EC_ERRORABORT, hr, 0);
    // The paint that follows runs PositionOverlay, which lays the overlay over the window again.
    InvalidateRect(window_->Window(), nullptr, FALSE);
    // The queue's reference passes to shown_ without an AddRef; only the former picture's
    // reference is given back.
    if (shown_) shown_->Release();
    shown_ = frame;
    if (!queue_.empty()) {
        hr = Schedule(queue_.front());
        if (FAILED(hr)) NotifyEvent(EC_ERRORABORT, hr, 0);
    } else {
        // The next frame that arrives schedules itself; before the end of the stream the
        // queue ran dry: the pictures came later than their time.
        ResetEvent(sampleArrived_);
        if (eosReceived_)
            SendCompletion();
        else
            NotifyEvent(EC_ERRORABORT, E_FAIL, 0);
    }
}

// Works out the frame's size and row length from the connection's format and hands the bytes to
// the window. A sample without a pointer or a connection without a format is passed over with
// S_OK, so an error from here comes from the window's DirectDraw calls.
HRESULT CVideoRendererFilter::UploadSample(IMediaSample *sample)
{
    BYTE *data = nullptr;
    if (FAILED(sample->GetPointer(&data))) return S_OK;
    const CMediaType &mt = pin_->CurrentMediaType();
    const VIDEOINFOHEADER *v =
        hasInfo2_ ? &info2Copy_ : reinterpret_cast<const VIDEOINFOHEADER *>(mt.pbFormat);
    if (!v) return S_OK;
    // The sign of biHeight tells only the row order; the copy needs the number of rows.
    LONG w = v->bmiHeader.biWidth,
         h = v->bmiHeader.biHeight < 0 ? -v->bmiHeader.biHeight : v->bmiHeader.biHeight;
    // For example, 720 pixels of 16 bits give 1440 bytes a row.
    LONG stride = w * (v->bmiHeader.biBitCount / 8);
    // A short sample gives only the whole rows it holds: 100000 bytes at 1440 a row are 69 rows
    // instead of 480. The product is formed in 64 bits so that a large format cannot overflow it.
    if (LONGLONG(stride) * h > sample->GetActualDataLength())
        h = stride ? sample->GetActualDataLength() / stride : 0;
    return window_->Upload(data, w, h, stride);
}

// Expects the stream lock to be held, as BuildSurfaces does, so that shown_ cannot be released
// during the copy.
void CVideoRendererFilter::UploadShown()
{
    if (shown_) UploadSample(shown_);
}

// Ties the renderer thread to membership in a graph: joining starts it and returns once its window
// exists, leaving destroys the window and waits for the thread's end. Joining again while the
// thread runs only passes the graph and name to the base class.
HRESULT STDMETHODCALLTYPE CVideoRendererFilter::JoinFilterGraph(IFilterGraph *graph, LPCWSTR name)
{
    CAutoLock hold(&filterLock_);
    if (graph) {
        HRESULT hr = CBaseFilter::JoinFilterGraph(graph, name);
        if (FAILED(hr)) return hr;
        if (thread_) return S_OK;
        thread_ = CreateThread(nullptr, 0, RendererThreadProc, this, 0, &threadId_);
        if (!thread_) return HRESULT_FROM_WIN32(GetLastError());
        SetThreadPriority(thread_, THREAD_PRIORITY_LOWEST);
        // The thread's handle is signalled only if the thread ended without a window; the join is
        // then undone and fails.
        HANDLE waits[2] = {thread_, threadReady_};
        if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0) {
            CloseHandle(thread_);
            thread_ = nullptr;
            CBaseFilter::JoinFilterGraph(nullptr, nullptr);
            return E_FAIL;
        }
        return S_OK;
    }
    if (thread_) {
        SendMessageW(window_->Window(), WM_CLOSE, 0, 0);
        // The window goes before the thread is told to quit, because only the thread that made a
        // window can destroy it.
        window_->ReleaseRendererWindow();
        NotifyEvent(EC_WINDOW_DESTROYED, LONG_PTR(AsFilter()), 0);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        PostThreadMessageW(threadId_, kQuitThreadMessage, 0, 0);
        // The thread uses this object up to its last step, so nothing may be torn down before the
        // wait returns.
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
        thread_ = nullptr;
    }
    return CBaseFilter::JoinFilterGraph(nullptr, name);
}

// Accepts YUY2 or UYVY with either video format block. UploadSample and the window read that block
// without looking at its size again and rely on the tests made here.
HRESULT CVideoRendererFilter::CheckMediaType(const CMediaType *mt)
{
    if (mt->majortype != MEDIATYPE_Video) return E_INVALIDARG;
    if (mt->subtype != MEDIASUBTYPE_YUY2 && mt->subtype != MEDIASUBTYPE_UYVY) return E_INVALIDARG;
    if (mt->formattype != FORMAT_VideoInfo && mt->formattype != FORMAT_VideoInfo2)
        return E_INVALIDARG;
    // A VIDEOINFOHEADER has 88 bytes, so a block that passes holds all of it.
    if (!mt->pbFormat || mt->cbFormat <= 87) return E_INVALIDARG;
    if (mt->formattype == FORMAT_VideoInfo2 && mt->cbFormat < sizeof(VIDEOINFOHEADER2))
        return E_INVALIDARG;
    return S_OK;
}

HRESULT CVideoRendererFilter::CompleteConnect(IPin *)
{
    PostMessageW(window_->Window(), kFitMessage, 0, 0);
    // A refusal by the device concerned the former connection's format; the new one gets its own
    // attempt.
    window_->ResetOverlaySupport();
    const CMediaType &mt = pin_->CurrentMediaType();
    CAutoLock stream(&streamLock_);
    if (mt.formattype == FORMAT_VideoInfo2) {
        const VIDEOINFOHEADER2 *v2 = reinterpret_cast<const VIDEOINFOHEADER2 *>(mt.pbFormat);
        // Both headers begin with the same 48 bytes: two RECTs (32), two DWORD rates (8) and
        // AvgTimePerFrame (8). VIDEOINFOHEADER2 then has further fields before bmiHeader, so that
        // member is copied by itself.
        memcpy(&info2Copy_, v2, 48);
        info2Copy_.bmiHeader = v2->bmiHeader;
        hasInfo2_ = true;
        window_->SetInterlaceFlags(v2->dwInterlaceFlags);
    } else {
        hasInfo2_ = false;
        window_->SetInterlaceFlags(0);
    }
    return S_OK;
}

// End of stream, the last queued frame, a flush and a run may each ask for completion; the flag
// lets EC_COMPLETE out once, until EndFlush or Stop clears it. Call it with the stream lock held.
void CVideoRendererFilter::SendCompletion()
{
    if (completionSent_) return;
    completionSent_ = true;
    NotifyEvent(EC_COMPLETE, S_OK, LONG_PTR(AsFilter()));
}

// Gives back the reference that Receive took on each sample. It leaves an open advise alone, so
// the callers cancel that first.
void CVideoRendererFilter::ReleaseQueue()
{
    for (IMediaSample *s : queue_) s->Release();
    queue_.clear();
}

// Has the clock set adviseEvent_ at the run start plus the sample's start time, in units of 100
// ns: a run start of 50000000 and a sample at 400000 (40 ms) give clock time 50400000. The cookie
// it stores marks the advise as open.
HRESULT CVideoRendererFilter::Schedule(IMediaSample *sample)
{
    if (!clock_) return VFW_E_NO_CLOCK;
    REFERENCE_TIME t0 = 0, t1 = 0;
    sample->GetTime(&t0, &t1);
    // A signal left from an earlier advise would bring this frame up too soon.
    ResetEvent(adviseEvent_);
    return clock_->AdviseTime(runStart_, t0, HEVENT(adviseEvent_), &cookie_);
}

// Takes back the open advise, if there is one, and any signal it has given. The queue is
// untouched, so after a pause Run can schedule the same front frame again.
void CVideoRendererFilter::CancelAdvise()
{
    if (clock_ && cookie_) clock_->Unadvise(cookie_);
    cookie_ = 0;
    ResetEvent(adviseEvent_);
}

HRESULT CVideoRendererFilter::EndOfStream()
{
    CAutoLock hold(&filterLock_);
    if (IsStopped()) return S_OK;
    CAutoLock stream(&streamLock_);
    eosReceived_ = true;
    // With frames still queued, completion is left to ShowDueFrame, which reports it after the
    // last of them.
    if (queue_.empty()) SendCompletion();
    return S_OK;
}

// The gate opens after the queue has been emptied. A delivery waiting there then gets the stream
// lock and asks CheckStreaming again before it queues anything.
HRESULT CVideoRendererFilter::BeginFlush()
{
    CAutoLock stream(&streamLock_);
    CancelAdvise();
    ReleaseQueue();
    if (eosReceived_) SendCompletion();
    SetEvent(receiveGate_);
    return S_OK;
}

HRESULT CVideoRendererFilter::EndFlush()
{
    // The graph's start time stays: a flush only drops what is queued and releases the waits.
    CAutoLock stream(&streamLock_);
    // Only a paused renderer holds samples back; running or stopped, the gate stays open.
    if (state_ == State_Paused) ResetEvent(receiveGate_);
    // From here GetState of a paused filter waits again, until a picture from after the flush has
    // arrived.
    ResetEvent(sampleArrived_);
    eosReceived_ = completionSent_ = false;
    // After a flush in the paused state the next sample is a new still picture, so it takes the
    // direct path in Receive.
    if (state_ == State_Paused) firstFrame_ = true;
    return S_OK;
}

// Called on the streaming thread. A sample is kept by a reference of its own, either in shown_ or
// in the queue, so the caller may release its reference on return.
HRESULT CVideoRendererFilter::Receive(IMediaSample *sample)
{
    {
        CAutoLock stream(&streamLock_);
        if (firstFrame_ && state_ == State_Paused) {
            if (pin_->CheckStreaming() != S_OK) return S_FALSE;
            // Poster frame: shown at once, not queued; the pause completes once it is shown, so
            // that the still picture is there when the graph reports the pause done.
            UploadSample(sample);
            InvalidateRect(window_->Window(), nullptr, FALSE);
            if (shown_) shown_->Release();
            shown_ = sample;
            shown_->AddRef();
            firstFrame_ = false;
            SetEvent(sampleArrived_);
            return S_OK;
        }
    }
    if (pin_->CheckStreaming() != S_OK) return pin_->CheckStreaming();
    SetEvent(sampleArrived_);
    // No lock is held during this wait: Run and BeginFlush take the stream lock before they open
    // the gate.
    WaitForSingleObject(receiveGate_, INFINITE);
    CAutoLock stream(&streamLock_);
    // A stop or flush may have ended the wait, so the pin's state is asked for again, now under
    // the lock.
    HRESULT hr = pin_->CheckStreaming();
    if (hr != S_OK) return hr;
    // After EC_COMPLETE no sample is taken until a flush or a stop clears the flag.
    if (completionSent_) return E_UNEXPECTED;
    REFERENCE_TIME t0 = 0, t1 = 0;
    if (clock_ && SUCCEEDED(sample->GetTime(&t0, &t1))) {
        REFERENCE_TIME now = 0;
        clock_->GetTime(&now);
        REFERENCE_TIME due = runStart_ + t0;
        // A frame due 0.1 s ago is dropped, with all that is queued, if the last accepted one came
        // 0.5 s ago. A drop leaves lastAccepted_ alone, so after a full second without an accepted
        // frame even a late one is let through and the picture does not freeze for good.
        if (state_ == State_Running && IsLate(now, due, lastAccepted_)) {
            CancelAdvise();
            ReleaseQueue();
            return S_OK;
        }
        lastAccepted_ = now;
    }
    queue_.push_back(sample);
    sample->AddRef();
    // While an advise is open, ShowDueFrame schedules the frames behind it in turn; only without
    // one must the front be scheduled here.
    if (!cookie_ && state_ == State_Running) {
        hr = Schedule(queue_.front());
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

// Closes the gate, so that deliveries after the poster frame are held back. Coming from running,
// it cancels the advise but keeps the queued frames for the next Run.
HRESULT STDMETHODCALLTYPE CVideoRendererFilter::Pause()
{
    CAutoLock hold(&filterLock_);
    if (state_ == State_Paused) {
        CAutoLock stream(&streamLock_);
        return QueueStatus();
    }
    ResetEvent(receiveGate_);
    FILTER_STATE old = state_;
    // Frames are timed by clock advises, so without a clock the filter does not leave the stopped
    // state.
    if (old == State_Stopped && !clock_) return VFW_E_NO_CLOCK;
    // The overlay is built here, before anything streams: its DirectDraw work (a third of a
    // second and more on some devices) is then done before the pictures and sound start.
    if (old == State_Stopped && InputPin()->IsConnected()) window_->PrepareOverlay();
    HRESULT hr = CBaseFilter::Pause();
    if (FAILED(hr)) return hr;
    CAutoLock stream(&streamLock_);
    if (old == State_Running) {
        CancelAdvise();
    } else if (old == State_Stopped) {
        // Posted and not sent: this thread holds the stream lock, which the window thread takes in
        // its handlers, and a send would leave each waiting for the other.
        PostMessageW(window_->Window(), kClearMessage, 0, 0);
        if (window_->AutoShow()) PostMessageW(window_->Window(), WM_SHOWWINDOW, TRUE, 0);
    }
    return eosReceived_ ? S_OK : QueueStatus();
}

// The run start is the graph's start time, as for the audio renderer, so that both streams
// keep to one time base. A run after a pause gets a start moved on by the paused time: stream
// time is clock - start, with nothing added up here.
HRESULT STDMETHODCALLTYPE CVideoRendererFilter::Run(REFERENCE_TIME start)
{
    CAutoLock hold(&filterLock_);
    {
        CAutoLock stream(&streamLock_);
        // From now on frames go through the queue and keep to the clock instead of being shown on
        // arrival.
        firstFrame_ = false;
    }
    if (state_ == State_Running) {
        CAutoLock stream(&streamLock_);
        return QueueStatus();
    }
    HRESULT hr = CBaseFilter::Run(start);
    if (FAILED(hr)) return hr;
    CAutoLock stream(&streamLock_);
    if (eosReceived_) SendCompletion();
    // Must be set before Schedule, which counts the frame's time from it.
    runStart_ = start;
    if (!queue_.empty()) {
        hr = Schedule(queue_.front());
        if (FAILED(hr)) return hr;
    }
    // A delivery let through here still has to wait for the stream lock, so it judges lateness by
    // the new run start.
    SetEvent(receiveGate_);
    return QueueStatus();
}

HRESULT STDMETHODCALLTYPE CVideoRendererFilter::Stop()
{
    CAutoLock hold(&filterLock_);
    // Whatever the state, a delivery waiting at the gate is let go (a flush while running may
    // have closed it).
    SetEvent(receiveGate_);
    {
        CAutoLock stream(&streamLock_);
        // The advise is cancelled before the queue is released, so that the renderer thread is not
        // woken for a frame that is gone.
        CancelAdvise();
        runStart_ = 0;
        ReleaseQueue();
        if (shown_) shown_->Release();
        shown_ = nullptr;
        ResetEvent(sampleArrived_);
        PostMessageW(window_->Window(), kClearMessage, 0, 0);
        if (window_->AutoShow() && IsWindowVisible(window_->Window()))
            PostMessageW(window_->Window(), WM_SHOWWINDOW, FALSE, 0);
        eosReceived_ = completionSent_ = false;
    }
    return CBaseFilter::Stop();
}

// While paused and connected, waits up to ms for the poster frame and answers
// VFW_S_STATE_INTERMEDIATE if none came. In the other states, and after the end of the stream,
// there is nothing to wait for.
HRESULT STDMETHODCALLTYPE CVideoRendererFilter::GetState(DWORD ms, FILTER_STATE *state)
{
    if (!state) return E_POINTER;
    *state = state_;
    if (eosReceived_ || state_ != State_Paused || !InputPin()->IsConnected()) return S_OK;
    DWORD end = GetTickCount() + ms;
    for (;;) {
        // The signed difference stays right when the tick count wraps: an end of 0x00000010 seen
        // at 0xFFFFFFF0 leaves 32 ms.
        DWORD left =
            ms == INFINITE ? INFINITE : (LONG(end - GetTickCount()) > 0 ? end - GetTickCount() : 0);
        DWORD w = MsgWaitForMultipleObjects(1, &sampleArrived_, FALSE, left, QS_SENDMESSAGE);
        if (w == WAIT_OBJECT_0) return S_OK;
        if (w != WAIT_OBJECT_0 + 1) return VFW_S_STATE_INTERMEDIATE;
        MSG msg;
        // Peeking delivers the messages sent to this thread and leaves the posted ones in the
        // queue; without it a thread that sends to this one would stay blocked for the whole wait.
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    }
}

HRESULT STDMETHODCALLTYPE CVideoRendererFilter::GetColorControls(DDCOLORCONTROL *cc)
{
    return window_->GetColorControls(cc);
}
HRESULT STDMETHODCALLTYPE CVideoRendererFilter::SetColorControls(const DDCOLORCONTROL *cc)
{
    return window_->SetColorControls(cc);
}
HRESULT STDMETHODCALLTYPE CVideoRendererFilter::GetOverlayFlags(int *flags)
{
    if (!flags) return E_POINTER;
    *flags = window_->OverlayFlags();
    return S_OK;
}
HRESULT STDMETHODCALLTYPE CVideoRendererFilter::SetOverlayFlags(int flags)
{
    window_->SetOverlayFlags(flags);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CVideoRendererFilter::GetOverlayBuilds(LONG *builds, LONG *support)
{
    if (!builds || !support) return E_POINTER;
    *builds = window_->OverlayBuilds();
    *support = window_->OverlaySupport();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CVideoRendererFilter::GetShownImage(long *size, long *image)
{
    return window_->CurrentImage(size, image, true);
}

HRESULT STDMETHODCALLTYPE CVideoRendererFilter::GetPages(CAUUID *pages)
{
    return PropertyPagesOf(pages, &CLSID_QuorvexVideoRendererPage, 1);
}

// Property page.

CUnknown *CVideoRendererPage::Create(IUnknown *outer, HRESULT *hr)
{
    CVideoRendererPage *p = new (std::nothrow) CVideoRendererPage(outer);
    if (!p) *hr = E_OUTOFMEMORY;
    return p;
}

CVideoRendererPage::CVideoRendererPage(IUnknown *outer)
    : CBasePropertyPage("Quorvex Video Renderer Filter Properties Page", outer,
                        IDD_VIDEO_RENDERER_PAGE, IDS_VIDEO_PAGE_TITLE)
{}

HRESULT CVideoRendererPage::OnConnect(IUnknown *object)
{
    // The result is not passed on: without the interface settings_ is null, and each use on this
    // page tests for that.
    object->QueryInterface(IID_IVideoRendererSettings, reinterpret_cast<void **>(&settings_));
    return S_OK;
}

HRESULT CVideoRendererPage::OnDisconnect()
{
    if (settings_) settings_->Release();
    settings_ = nullptr;
    return S_OK;
}

namespace {
// One slider of the page: its control id, the dwFlags bit that says whether the colour control is
// available, its range, and the DDCOLORCONTROL member it stands for.
struct Slider {
    int id;
    DWORD flag;
    int low, high;
    LONG DDCOLORCONTROL::*field;
};
const Slider kSliders[] = {
    {IDC_BRIGHTNESS, DDCOLOR_BRIGHTNESS, 0, 10000, &DDCOLORCONTROL::lBrightness},
    {IDC_CONTRAST, DDCOLOR_CONTRAST, 0, 20000, &DDCOLORCONTROL::lContrast},
    {IDC_GAMMA, DDCOLOR_GAMMA, 1, 500, &DDCOLORCONTROL::lGamma},
    {IDC_HUE, DDCOLOR_HUE, -180, 180, &DDCOLORCONTROL::lHue},
    {IDC_SATURATION, DDCOLOR_SATURATION, 0, 20000, &DDCOLORCONTROL::lSaturation},
    {IDC_SHARPNESS, DDCOLOR_SHARPNESS, 0, 10, &DDCOLORCONTROL::lSharpness},
};
}  // namespace

// Flip and bob are only collected in chosen_ until OnApplyChanges hands them on, while a slider's
// move goes to the renderer at once.
INT_PTR CVideoRendererPage::OnReceiveMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg) {
    case WM_INITDIALOG: {
        current_ = 0;
        if (settings_) settings_->GetOverlayFlags(&current_);
        chosen_ = current_;
        CheckDlgButton(hwnd, IDC_FLIP, (current_ & 1) ? BST_CHECKED : BST_UNCHECKED);
        // Bit 1 is flip and bit 2 is bob, which counts only together with flip: flags 3 check this
        // box, flags 2 alone leave it clear and disabled.
        CheckDlgButton(hwnd, IDC_BOB, (current_ & 3) == 3 ? BST_CHECKED : BST_UNCHECKED);
        EnableWindow(GetDlgItem(hwnd, IDC_BOB), (current_ & 1) != 0);
        DDCOLORCONTROL cc = {};
        cc.dwSize = sizeof cc;
        if (settings_) settings_->GetColorControls(&cc);
        for (const Slider &s : kSliders) {
            HWND bar = GetDlgItem(hwnd, s.id);
            SendMessageW(bar, TBM_SETRANGEMIN, FALSE, s.low);
            SendMessageW(bar, TBM_SETRANGEMAX, TRUE, s.high);
            // A slider whose bit is not reported gets its range but keeps the position and state
            // that the dialog gave it.
            if (cc.dwFlags & s.flag) {
                EnableWindow(bar, TRUE);
                SendMessageW(bar, TBM_SETPOS, TRUE, cc.*s.field);
            }
        }
        return TRUE;
    }
    case WM_HSCROLL: {
        if (!settings_) return FALSE;
        DDCOLORCONTROL cc = {};
        cc.dwSize = sizeof cc;
        // The values in force are read first, so that only the moved slider's member differs in
        // the record sent back.
        settings_->GetColorControls(&cc);
        for (const Slider &s : kSliders)
            if (HWND(lp) == GetDlgItem(hwnd, s.id))
                cc.*s.field = LONG(SendMessageW(HWND(lp), TBM_GETPOS, 0, 0));
        settings_->SetColorControls(&cc);
        return FALSE;
    }
    case WM_COMMAND: {
        if (HIWORD(wp) != BN_CLICKED) return FALSE;
        bool checked = IsDlgButtonChecked(hwnd, LOWORD(wp)) == BST_CHECKED;
        if (LOWORD(wp) == IDC_FLIP) {
            if (checked) {
                chosen_ |= 1;
            } else {
                chosen_ &= ~1;
                CheckDlgButton(hwnd, IDC_FLIP, BST_UNCHECKED);
            }
            EnableWindow(GetDlgItem(hwnd, IDC_BOB), checked);
        } else if (LOWORD(wp) == IDC_BOB) {
            chosen_ = checked ? (chosen_ | 2) : (chosen_ & ~2);
        } else {
            return FALSE;
        }
        // Compared with the flags in force, so a click that undoes an earlier one clears the mark
        // again.
        SetDirty(current_ != chosen_);
        if (site_) site_->OnStatusChange(PROPPAGESTATUS_DIRTY);
        return FALSE;
    }
    case WM_DESTROY: return TRUE;
    }
    return CBasePropertyPage::OnReceiveMessage(hwnd, msg, wp, lp);
}

HRESULT CVideoRendererPage::OnApplyChanges()
{
    if (settings_) settings_->SetOverlayFlags(chosen_);
    // Later clicks are compared with the flags just applied.
    current_ = chosen_;
    return S_OK;
}
