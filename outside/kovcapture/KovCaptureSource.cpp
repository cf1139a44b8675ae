/*
 * Delivers a drawn RGB24 test picture as a live video source and brings a simulated tuner front
 * end into the graph with it. The pin's size and frame time are set through IAMStreamConfig,
 * guarded by formatLock_, and copied once when Stream starts. Stream then paces frames by stream
 * time, drops those that are too late and keeps the counters behind IAMDroppedFrames. The filter
 * itself creates and connects the crossbar, tuner and TV audio when it joins a graph, and stores
 * driver properties and picture controls that can be read back.
 */
#include "KovCaptureSource.h"
#include "KovCapture.h"
#include <amvideo.h>
#include <dvdmedia.h>
#include <uuids.h>
#include <vfwmsgs.h>
#include <cstring>

namespace {

struct Size {
    int width, height;
};
// These are the sizes SetFormat accepts, in the order GetStreamCaps numbers them.
const Size kSizes[] = {{640, 480}, {320, 240}, {720, 480}, {352, 240}, {160, 120}};
const int kSizeCount = sizeof kSizes / sizeof kSizes[0];
const REFERENCE_TIME kMinPerFrame = 333333;    // 30 frames/s
const REFERENCE_TIME kMaxPerFrame = 10000000;  // 1 frame/s

LONG ImageSize(int width, int height)
{
    // Rows are padded to a multiple of 4 bytes, as RGB bitmaps require: a width of 5 needs 15
    // bytes and takes 16. A 640x480 frame is 1920 * 480 = 921600 bytes.
    return ((width * 3 + 3) & ~3) * height;
}

bool SizeListed(int width, int height)
{
    for (const Size &s : kSizes)
        if (s.width == width && s.height == height) return true;
    return false;
}

}  // namespace

CKovCapturePin::CKovCapturePin(CKovCaptureSource *filter, CCritSec *lock)
    : CKovStreamPin("KOV Capture pin", filter, lock, L"Capture"),
      CPinCategoryProperty(PIN_CATEGORY_CAPTURE), source_(filter)
{}

CKovCapturePin::~CKovCapturePin() = default;

HRESULT STDMETHODCALLTYPE CKovCapturePin::NonDelegatingQueryInterface(REFIID iid, void **out)
{
    if (iid == IID_IAMStreamConfig) return GetInterface(static_cast<IAMStreamConfig *>(this), out);
    if (iid == IID_IAMDroppedFrames)
        return GetInterface(static_cast<IAMDroppedFrames *>(this), out);
    if (iid == IID_IKsPropertySet) return GetInterface(static_cast<IKsPropertySet *>(this), out);
    return CKovStreamPin::NonDelegatingQueryInterface(iid, out);
}

// Works from its arguments alone, so GetStreamCaps can describe any listed size without touching
// the configured one. The frame time must not be zero, since the bit rate is divided by it.
void CKovCapturePin::MakeType(int width, int height, REFERENCE_TIME perFrame, CMediaType *mt) const
{
    VIDEOINFOHEADER vih = {};
    vih.AvgTimePerFrame = perFrame;
    // The 8LL forces 64-bit arithmetic, because the product is far beyond 32 bits before the
    // division. For 640x480 at 333333 the result is about 221 Mbit/s.
    vih.dwBitRate = static_cast<DWORD>(ImageSize(width, height) * 8LL * 10000000 / perFrame);
    vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih.bmiHeader.biWidth = width;
    // A positive height declares the rows bottom-up, which is how DrawTestPicture writes them.
    vih.bmiHeader.biHeight = height;
    vih.bmiHeader.biPlanes = 1;
    vih.bmiHeader.biBitCount = 24;
    vih.bmiHeader.biCompression = BI_RGB;
    vih.bmiHeader.biSizeImage = ImageSize(width, height);
    *mt = CMediaType(MEDIATYPE_Video, MEDIASUBTYPE_RGB24);
    mt->SetFormat(FORMAT_VideoInfo, &vih, sizeof vih);
    mt->bFixedSizeSamples = TRUE;
    mt->lSampleSize = ImageSize(width, height);
    mt->bTemporalCompression = FALSE;
}

HRESULT CKovCapturePin::CheckMediaType(const CMediaType *mt)
{
    // The block's type and length are checked before the cast, so the header fields can be read
    // below.
    if (mt->majortype != MEDIATYPE_Video || mt->subtype != MEDIASUBTYPE_RGB24 ||
        mt->formattype != FORMAT_VideoInfo || !mt->pbFormat ||
        mt->cbFormat < sizeof(VIDEOINFOHEADER))
        return VFW_E_TYPE_NOT_ACCEPTED;
    const VIDEOINFOHEADER *vih = reinterpret_cast<const VIDEOINFOHEADER *>(mt->pbFormat);
    if (vih->bmiHeader.biBitCount != 24 || vih->bmiHeader.biCompression != BI_RGB)
        return VFW_E_TYPE_NOT_ACCEPTED;
    CAutoLock hold(&formatLock_);
    // Only the size the stream is configured for (a renderer may ask a negative height).
    int h = vih->bmiHeader.biHeight < 0 ? -vih->bmiHeader.biHeight : vih->bmiHeader.biHeight;
    // The frame time is not compared, so a type that differs only in its rate is accepted; Stream
    // keeps to its own rate.
    return vih->bmiHeader.biWidth == width_ && h == height_ ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT STDMETHODCALLTYPE CKovCapturePin::QueryAccept(const AM_MEDIA_TYPE *mt)
{
    // Bottom-up frames only: a renderer's dynamic change to another layout is refused.
    if (mt && mt->pbFormat && mt->cbFormat >= sizeof(VIDEOINFOHEADER) &&
        reinterpret_cast<const VIDEOINFOHEADER *>(mt->pbFormat)->bmiHeader.biHeight < 0)
        return S_FALSE;
    // CheckMediaType compares the height without its sign, so it would not turn away a top-down
    // layout by itself. The test above has to come first.
    return CBaseOutputPin::QueryAccept(mt);
}

HRESULT CKovCapturePin::GetMediaType(int n, CMediaType *mt)
{
    if (n < 0) return E_INVALIDARG;
    // A single type is offered, the configured one; other sizes are reached through SetFormat
    // before connecting.
    if (n > 0) return VFW_S_NO_MORE_ITEMS;
    CAutoLock hold(&formatLock_);
    MakeType(width_, height_, perFrame_, mt);
    return S_OK;
}

HRESULT CKovCapturePin::DecideBufferSize(IMemAllocator *alloc, ALLOCATOR_PROPERTIES *props)
{
    ALLOCATOR_PROPERTIES want = *props, got;
    // Four buffers at least let downstream filters hold a few frames while the next one is drawn;
    // a larger request is left as it is.
    if (want.cBuffers < 4) want.cBuffers = 4;
    {
        // The lock covers just the size and is released before the allocator is called.
        CAutoLock hold(&formatLock_);
        want.cbBuffer = ImageSize(width_, height_);
    }
    if (want.cbAlign < 1) want.cbAlign = 1;
    HRESULT hr = alloc->SetProperties(&want, &got);
    if (FAILED(hr)) return hr;
    // An allocator may grant less than was asked; a buffer that cannot hold a whole frame fails
    // the connection.
    return got.cbBuffer < want.cbBuffer ? E_FAIL : S_OK;
}

// Frame n is due at stream time n x perFrame; a frame more than one period late is dropped.
void CKovCapturePin::Stream()
{
    int width, height;
    REFERENCE_TIME perFrame;
    {
        // The run works on copies, so the frame size cannot change between the size check and the
        // drawing.
        CAutoLock hold(&formatLock_);
        width = width_;
        height = height_;
        perFrame = perFrame_;
    }
    long frame = 0;
    bool started = false;
    REFERENCE_TIME base = 0;
    while (!quit_) {
        if (source_->State() != State_Running) {
            Sleep(5);
            continue;
        }
        REFERENCE_TIME now = source_->StreamTime();
        // The first pass in the running state sets the origin, so frame 0 is due at once however
        // late the thread got going.
        if (!started) {
            started = true;
            base = now;
        }
        // Counting from the origin keeps the time spent drawing and delivering from shifting later
        // frames.
        REFERENCE_TIME due = base + frame * perFrame;
        if (now < due) {
            // Stream time is in 100 ns units, so 10000 make a millisecond. The cap of 20 ms keeps
            // the loop responsive to quit_ and to state changes.
            DWORD wait = static_cast<DWORD>((due - now) / 10000);
            Sleep(wait > 0 ? (wait > 20 ? 20 : wait) : 1);
            continue;
        }
        if (now - due > perFrame) {
            // Whole periods are skipped: at 333333 per frame, a delay of 800000 drops 2 frames,
            // and the one after them is 133334 late and still gets sent.
            long behind = static_cast<long>((now - due) / perFrame);
            dropped_ += behind;
            frame += behind;
            continue;
        }
        IMediaSample *sample = nullptr;
        // Without a buffer there is nothing to deliver into, so the stream ends here.
        if (FAILED(GetDeliveryBuffer(&sample)) || !sample) break;
        BYTE *bits = nullptr;
        sample->GetPointer(&bits);
        LONG size = ImageSize(width, height);
        if (sample->GetSize() >= size) {
            DrawTestPicture(bits, width, height, frame, source_->Input(), source_->Channel());
            sample->SetActualDataLength(size);
            // The stamps use the due time rather than the current time, so consecutive frames meet
            // exactly even when they are sent a little late.
            REFERENCE_TIME start = due, stop = due + perFrame;
            sample->SetTime(&start, &stop);
            sample->SetSyncPoint(TRUE);
            // Marks the start of the stream; frames skipped later show as a gap in the time
            // stamps.
            sample->SetDiscontinuity(frame == 0);
            HRESULT hr = Deliver(sample);
            // Only S_OK counts as delivered. S_FALSE is a success code too, but it means that the
            // downstream filter takes no more samples.
            if (hr == S_OK) {
                ++delivered_;
                bytes_ += size;
            } else {
                ++dropped_;
            }
        }
        sample->Release();
        // The number advances even when nothing was sent, because it stands for a moment in time
        // and not for a delivery count.
        ++frame;
    }
}

// Validates the whole request before storing anything, so a refused format leaves the old one in
// force. A null subtype counts as RGB24, and the sign of the height is ignored.
HRESULT STDMETHODCALLTYPE CKovCapturePin::SetFormat(AM_MEDIA_TYPE *mt)
{
    if (!mt) return E_POINTER;
    if (IsConnected() && !source_->IsStopped()) return VFW_E_NOT_STOPPED;
    if (mt->majortype != MEDIATYPE_Video || mt->formattype != FORMAT_VideoInfo || !mt->pbFormat ||
        mt->cbFormat < sizeof(VIDEOINFOHEADER))
        return VFW_E_INVALIDMEDIATYPE;
    if (mt->subtype != MEDIASUBTYPE_RGB24 && mt->subtype != GUID_NULL)
        return VFW_E_INVALIDMEDIATYPE;
    const VIDEOINFOHEADER *vih = reinterpret_cast<const VIDEOINFOHEADER *>(mt->pbFormat);
    int w = vih->bmiHeader.biWidth,
        h = vih->bmiHeader.biHeight < 0 ? -vih->bmiHeader.biHeight : vih->bmiHeader.biHeight;
    if (!SizeListed(w, h)) return VFW_E_INVALIDMEDIATYPE;
    REFERENCE_TIME per = vih->AvgTimePerFrame;
    // A frame time of zero means that the caller has no preference, so the current rate stays.
    if (per == 0) per = perFrame_;
    // The margin of 400 units admits callers that round 30 frames/s differently: 332933 is the
    // shortest time accepted.
    if (per < kMinPerFrame - 400 || per > kMaxPerFrame) return VFW_E_INVALIDMEDIATYPE;
    CAutoLock hold(&formatLock_);
    // Asking for the format already in use succeeds even on a connected pin, as long as the filter
    // is stopped.
    if (w == width_ && h == height_ && per == perFrame_) return S_OK;
    // A connected pin keeps its format: a new connection of the pin alone would leave what
    // follows it (a Smart Tee's outputs, a multiplexer's stream header) in the old one.
    if (IsConnected()) return VFW_E_ALREADY_CONNECTED;
    width_ = w;
    height_ = h;
    perFrame_ = per;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CKovCapturePin::GetFormat(AM_MEDIA_TYPE **out)
{
    if (!out) return E_POINTER;
    CMediaType mt;
    {
        CAutoLock hold(&formatLock_);
        MakeType(width_, height_, perFrame_, &mt);
    }
    // Copying the structure alone would leave pbFormat pointing into mt, whose block is freed on
    // return. The caller therefore gets a format block of its own and has to free both
    // allocations.
    AM_MEDIA_TYPE *copy = static_cast<AM_MEDIA_TYPE *>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (!copy) return E_OUTOFMEMORY;
    *copy = mt;
    copy->pbFormat = static_cast<BYTE *>(CoTaskMemAlloc(mt.cbFormat));
    memcpy(copy->pbFormat, mt.pbFormat, mt.cbFormat);
    copy->pUnk = nullptr;
    *out = copy;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CKovCapturePin::GetNumberOfCapabilities(int *count, int *size)
{
    if (!count || !size) return E_POINTER;
    *count = kSizeCount;
    *size = sizeof(VIDEO_STREAM_CONFIG_CAPS);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CKovCapturePin::GetStreamCaps(int index, AM_MEDIA_TYPE **out, BYTE *caps)
{
    if (!out || !caps) return E_POINTER;
    // S_FALSE marks the end of the list for callers that enumerate without asking for the count.
    if (index < 0 || index >= kSizeCount) return S_FALSE;
    const Size &s = kSizes[index];
    CMediaType mt;
    // Listed types carry 333667, which is 29.97 frames/s, whatever rate is configured now.
    MakeType(s.width, s.height, 333667, &mt);
    AM_MEDIA_TYPE *copy = static_cast<AM_MEDIA_TYPE *>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (!copy) return E_OUTOFMEMORY;
    *copy = mt;
    copy->pbFormat = static_cast<BYTE *>(CoTaskMemAlloc(mt.cbFormat));
    memcpy(copy->pbFormat, mt.pbFormat, mt.cbFormat);
    copy->pUnk = nullptr;
    *out = copy;
    VIDEO_STREAM_CONFIG_CAPS c = {};
    c.guid = FORMAT_VideoInfo;
    c.VideoStandard = AnalogVideo_NTSC_M;
    c.InputSize = {s.width, s.height};
    // Equal minimum and maximum sizes say that this entry neither crops nor scales; another size
    // is another index.
    c.MinCroppingSize = c.MaxCroppingSize = c.InputSize;
    c.MinOutputSize = c.MaxOutputSize = c.InputSize;
    c.CropGranularityX = c.CropGranularityY = 1;
    c.OutputGranularityX = c.OutputGranularityY = 1;
    c.MinFrameInterval = kMinPerFrame;
    c.MaxFrameInterval = kMaxPerFrame;
    // The lower rate is one frame per second and the upper is thirty, matching the interval
    // limits: 7372800 and 221184000 bit/s for 640x480.
    c.MinBitsPerSecond = ImageSize(s.width, s.height) * 8;
    c.MaxBitsPerSecond = ImageSize(s.width, s.height) * 8 * 30;
    memcpy(caps, &c, sizeof c);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CKovCapturePin::GetNumDropped(long *dropped)
{
    if (!dropped) return E_POINTER;
    *dropped = dropped_;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CKovCapturePin::GetNumNotDropped(long *notDropped)
{
    if (!notDropped) return E_POINTER;
    *notDropped = delivered_;
    return S_OK;
}

// No list of dropped frame numbers is kept, so the answer is that none were copied; GetNumDropped
// has the total.
HRESULT STDMETHODCALLTYPE CKovCapturePin::GetDroppedInfo(long, long *, long *copied)
{
    if (!copied) return E_POINTER;
    *copied = 0;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CKovCapturePin::GetAverageFrameSize(long *average)
{
    if (!average) return E_POINTER;
    // Stream may be counting at the same time, so the value tested for zero has to be the one
    // divided by.
    long n = delivered_;
    *average = n ? static_cast<long>(bytes_ / n) : 0;
    return S_OK;
}

CUnknown *CKovCaptureSource::Create(IUnknown *outer, HRESULT *hr)
{
    *hr = S_OK;
    return new CKovCaptureSource(outer);
}

CKovCaptureSource::CKovCaptureSource(IUnknown *outer)
    : CKovLiveFilter("KOV Capture", outer, &lock_, CLSID_KovCaptureSource)
{
    pin_ = new CKovCapturePin(this, &lock_);
    analogIn_ = new CAnalogInPin(this, &lock_, L"Analog Video In", MEDIATYPE_AnalogVideo,
                                 PIN_CATEGORY_ANALOGVIDEOIN);
}

CKovCaptureSource::~CKovCaptureSource()
{
    // Gives back the front end references before the pins go.
    LeaveFrontEnd();
    delete pin_;
    delete analogIn_;
}

HRESULT STDMETHODCALLTYPE CKovCaptureSource::NonDelegatingQueryInterface(REFIID iid, void **out)
{
    if (iid == IID_IAMVideoProcAmp) return GetInterface(static_cast<IAMVideoProcAmp *>(this), out);
    // This property set is the filter's own and answers the driver set in QuerySupported; the
    // pin's IKsPropertySet is a different one that reports its category.
    if (iid == IID_IKsPropertySet) return GetInterface(static_cast<IKsPropertySet *>(this), out);
    return CKovLiveFilter::NonDelegatingQueryInterface(iid, out);
}

CBasePin *CKovCaptureSource::GetPin(int n)
{
    // The cast gives both branches the common type CBasePin *, as the two pins are of different
    // classes.
    return n == 0 ? static_cast<CBasePin *>(pin_) : n == 1 ? analogIn_ : nullptr;
}

// Joining a graph brings the front end along: TV tuner and TV audio into the crossbar, the
// crossbar's video output into the analog video input. Leaving it lets the front end go with
// the graph.
HRESULT STDMETHODCALLTYPE CKovCaptureSource::JoinFilterGraph(IFilterGraph *graph, LPCWSTR name)
{
    HRESULT hr = CKovLiveFilter::JoinFilterGraph(graph, name);
    if (FAILED(hr)) return hr;
    // Runs for joining and leaving alike, so a filter moved to another graph starts with no
    // references to the old front end. It comes after the base call, so a failed join changes
    // nothing here.
    LeaveFrontEnd();
    if (!graph) return S_OK;
    CKovCrossbar *crossbar = new CKovCrossbar();
    CKovTvTuner *tuner = new CKovTvTuner();
    CKovTvAudio *audio = new CKovTvAudio();
    frontEnd_[0] = crossbar->AsFilter();
    frontEnd_[1] = tuner->AsFilter();
    frontEnd_[2] = audio->AsFilter();
    const wchar_t *names[3] = {L"KOV Crossbar", L"KOV TV Tuner", L"KOV TV Audio"};
    for (int i = 0; i < 3; ++i) {
        // This reference belongs to frontEnd_ and is returned by LeaveFrontEnd; it is taken before
        // the graph gets the filter.
        frontEnd_[i]->AddRef();
        graph->AddFilter(frontEnd_[i], names[i]);
    }
    graph->ConnectDirect(tuner->GetPin(0), crossbar->GetPin(0), nullptr);
    graph->ConnectDirect(audio->GetPin(0), crossbar->GetPin(3), nullptr);
    // Crossbar pins are numbered with the inputs first, so index kInputs is the first output.
    graph->ConnectDirect(crossbar->GetPin(CKovCrossbar::kInputs), analogIn_, nullptr);
    // The front end starts on the tuner, channel 1.
    crossbar->Route(0, 0);
    // Output 1 takes input 3, the pin that TV audio was connected to above.
    crossbar->Route(1, 3);
    tuner->put_Channel(1, 0, 0);
    return S_OK;
}

void CKovCaptureSource::LeaveFrontEnd()
{
    // Iterating by reference lets the loop clear the array itself, so a second call, such as the
    // destructor's after leaving a graph, finds nothing to release.
    for (IBaseFilter *&f : frontEnd_)
        if (f) {
            f->Release();
            f = nullptr;
        }
}

// The data is a pair of DWORDs, a selector and its value, hence the minimum of 8 bytes. Any
// selector is stored, and a later Set replaces its value.
HRESULT STDMETHODCALLTYPE CKovCaptureSource::Set(REFGUID set, DWORD id, void *, DWORD, void *data,
                                                 DWORD size)
{
    DWORD support = 0;
    HRESULT hr = QuerySupported(set, id, &support);
    if (FAILED(hr)) return hr;
    if (!data) return E_POINTER;
    if (size < 8) return E_INVALIDARG;
    const DWORD *words = static_cast<const DWORD *>(data);
    CAutoLock hold(&lock_);
    driverValues_[words[0]] = words[1];
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CKovCaptureSource::Get(REFGUID set, DWORD id, void *, DWORD, void *data,
                                                 DWORD size, DWORD *returned)
{
    DWORD support = 0;
    HRESULT hr = QuerySupported(set, id, &support);
    if (FAILED(hr)) return hr;
    if (!data) return E_POINTER;
    if (size < 8) return E_INVALIDARG;
    DWORD *words = static_cast<DWORD *>(data);
    CAutoLock hold(&lock_);
    // The selector comes in through the same buffer that carries the answer back, so it is saved
    // before the buffer is written.
    DWORD selector = words[0];
    auto at = driverValues_.find(selector);
    // A selector that was never set reads as 0; find is used so that reading adds no entry.
    DWORD value = at == driverValues_.end() ? 0 : at->second;
    switch (selector) {
    // This selector answers in the first word and ignores any stored value; the others answer in
    // the second.
    case 0: words[0] = 1; break;  // the built-in tuner can be switched off
    // Just the lowest bit is reported: after setting 3, this reads back 1.
    case 1: words[1] = value & 1; break;
    default: words[1] = value; break;
    }
    if (returned) *returned = 8;
    return S_OK;
}

// Acts as the gate for Set and Get as well, so all three accept the same set and the single id 1.
// The set is tested first because the two failures have separate error codes.
HRESULT STDMETHODCALLTYPE CKovCaptureSource::QuerySupported(REFGUID set, DWORD id, DWORD *support)
{
    static const GUID kDriverSet = {
        0xF4494181, 0x7527, 0x44A7, {0x9F, 0x17, 0x28, 0x49, 0xBF, 0xF3, 0xD0, 0xCA}};
    if (set != kDriverSet) return E_PROP_SET_UNSUPPORTED;
    if (id != 1) return E_PROP_ID_UNSUPPORTED;
    if (support) *support = KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CKovCaptureSource::GetRange(long property, long *min, long *max,
                                                      long *step, long *def, long *flags)
{
    if (!min || !max || !step || !def || !flags) return E_POINTER;
    // Brightness, contrast, hue, saturation and sharpness have consecutive numbers, so two
    // comparisons cover them; later controls such as gamma are refused.
    if (property < VideoProcAmp_Brightness || property > VideoProcAmp_Sharpness)
        return E_PROP_ID_UNSUPPORTED;
    *min = 0;
    *max = 255;
    *step = 1;
    *def = property == VideoProcAmp_Hue || property == VideoProcAmp_Sharpness ? 0 : 128;
    *flags = VideoProcAmp_Flags_Manual;
    return S_OK;
}

// Stores the value for Get to return; Stream does not pass it to DrawTestPicture, so the picture
// stays the same. The flags argument is ignored because control is always manual.
HRESULT STDMETHODCALLTYPE CKovCaptureSource::Set(long property, long value, long)
{
    if (property < VideoProcAmp_Brightness || property > VideoProcAmp_Sharpness)
        return E_PROP_ID_UNSUPPORTED;
    if (value < 0 || value > 255) return E_INVALIDARG;
    procAmp_[property] = value;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CKovCaptureSource::Get(long property, long *value, long *flags)
{
    if (!value || !flags) return E_POINTER;
    // The range test also protects the index into procAmp_.
    if (property < VideoProcAmp_Brightness || property > VideoProcAmp_Sharpness)
        return E_PROP_ID_UNSUPPORTED;
    *value = procAmp_[property];
    *flags = VideoProcAmp_Flags_Manual;
    return S_OK;
}
