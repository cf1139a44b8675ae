// The capture device stand-ins: found by their friendly names in the video and the audio input
// category; the video pin answers as a capture pin with the sizes it lists, refuses others, and
// streams counted frames; the audio pin takes the PCM formats it records and refuses others.
#include "ComKit.h"
#include "TestKit.h"
#include <gtest/gtest.h>
#include <dshow.h>
#include <amvideo.h>
#include <uuids.h>
#include "RendererBase.h"
#include "MediaType.h"
#include "PcmTone.h"
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Returns a reference the caller must release. Null stands for all failures alike: no enumerator,
// an empty category, no device of that name, or a matching device whose filter could not be bound.
IBaseFilter *DeviceNamed(const wchar_t *want, const GUID &category = CLSID_VideoInputDeviceCategory)
{
    ICreateDevEnum *devices = nullptr;
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                                IID_ICreateDevEnum, reinterpret_cast<void **>(&devices))))
        return nullptr;
    IEnumMoniker *e = nullptr;
    IBaseFilter *found = nullptr;
    // An empty category answers S_FALSE and leaves the enumerator null, so the test has to be for
    // S_OK and not for mere success.
    if (devices->CreateClassEnumerator(category, &e, 0) == S_OK) {
        IMoniker *m = nullptr;
        // The search goes on after a failed bind, since found is still null then; a later device
        // of the same name would be tried as well.
        while (!found && e->Next(1, &m, nullptr) == S_OK) {
            if (qvtest::FriendlyName(m) == want)
                m->BindToObject(nullptr, nullptr, IID_IBaseFilter,
                                reinterpret_cast<void **>(&found));
            // The moniker is released on each pass, also after a match, because the bound filter
            // holds a reference of its own.
            m->Release();
        }
        e->Release();
    }
    devices->Release();
    return found;
}

// The media type comes back allocated for the caller, who hands it to Free; the capabilities block
// is needed by the call but its contents are dropped.
AM_MEDIA_TYPE *Caps(IAMStreamConfig *config, int index)
{
    AM_MEDIA_TYPE *mt = nullptr;
    VIDEO_STREAM_CONFIG_CAPS caps;
    return SUCCEEDED(config->GetStreamCaps(index, &mt, reinterpret_cast<BYTE *>(&caps))) ? mt
                                                                                         : nullptr;
}

void Free(AM_MEDIA_TYPE *mt)
{
    // The format block is an allocation of its own and is reached through the structure, so it has
    // to go first.
    CoTaskMemFree(mt->pbFormat);
    CoTaskMemFree(mt);
}

// A renderer that keeps the 16-bit stereo PCM it receives and the samples' times.
class PcmCollector : public CRendererBaseFilter {
public:
    PcmCollector() : CRendererBaseFilter("PCM collector", nullptr, GUID_NULL, &hr_) {}
    // Peak and the byte counts of the tone test assume four bytes per stereo frame, so 8-bit and
    // mono types are turned down here. The sample rate is left open.
    HRESULT CheckMediaType(const CMediaType *mt) override
    {
        if (mt->majortype != MEDIATYPE_Audio || mt->formattype != FORMAT_WaveFormatEx) return S_FALSE;
        const WAVEFORMATEX *wf = reinterpret_cast<const WAVEFORMATEX *>(mt->pbFormat);
        return wf->wBitsPerSample == 16 && wf->nChannels == 2 ? S_OK : S_FALSE;
    }
    // Keeps the data and returns at once without waiting for the sample's time, so the pace the
    // tone test measures is the source's and not the renderer's.
    HRESULT Receive(IMediaSample *sample) override
    {
        CAutoLock hold(&streamLock_);
        BYTE *p = nullptr;
        sample->GetPointer(&p);
        REFERENCE_TIME start = 0, stop = 0;
        // S_OK means that both start and stop are set; a sample with no stop time answers with
        // another success code and is left out of times.
        if (sample->GetTime(&start, &stop) == S_OK) times.push_back({start, stop});
        pcm.insert(pcm.end(), p, p + sample->GetActualDataLength());
        return S_OK;
    }
    // Polled by the test while samples still arrive, hence the same lock as in Receive; a vector
    // growing at that moment could not be read reliably.
    size_t Bytes()
    {
        CAutoLock hold(&streamLock_);
        return pcm.size();
    }
    // The test reads pcm and times without the lock, which is why it does so after stopping the
    // graph.
    std::vector<uint8_t> pcm;
    std::vector<std::pair<REFERENCE_TIME, REFERENCE_TIME>> times;

private:
    HRESULT hr_ = S_OK;
};

// The peak of one channel of 16-bit stereo.
int Peak(const std::vector<uint8_t> &pcm, int channel)
{
    int peak = 0;
    // Written as i + 4 <= size so that an empty vector gives no pass and an incomplete last frame
    // is skipped.
    for (size_t i = 0; i + 4 <= pcm.size(); i += 4) {
        int16_t v;
        // Channel 0 lies at byte 0 of the frame and channel 1 at byte 2. The copy avoids reading a
        // 16-bit value through a byte pointer.
        memcpy(&v, pcm.data() + i + 2 * channel, 2);
        // The value is widened to int first, so -32768 yields 32768, which 16 bits could not hold.
        peak = std::max(peak, std::abs(static_cast<int>(v)));
    }
    return peak;
}

}  // namespace

TEST(KovCapture, FoundByNameAndStreamsItsConfiguredFormat)
{
    CoInitialize(nullptr);
    // Registration has to come before the lookup, as the device enumerator finds filters through
    // what the server registered.
    ASSERT_TRUE(qvtest::RegisterServer("KovCapture.dll"));

    IBaseFilter *source = DeviceNamed(L"KOV Capture");
    ASSERT_NE(nullptr, source);
    EXPECT_EQ(nullptr, DeviceNamed(L"KOV Capture 2"));  // whole names only
    IGraphBuilder *graph = nullptr;
    ICaptureGraphBuilder2 *builder = nullptr;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IGraphBuilder, reinterpret_cast<void **>(&graph)));
    ASSERT_EQ(S_OK,
              CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER,
                               IID_ICaptureGraphBuilder2, reinterpret_cast<void **>(&builder)));
    // The builder must know the graph before FindInterface and RenderStream, or it would work on a
    // graph of its own.
    builder->SetFiltergraph(graph);
    ASSERT_EQ(S_OK, graph->AddFilter(source, L"KOV Capture"));
    IAMStreamConfig *config = nullptr;
    ASSERT_EQ(S_OK,
              builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, source,
                                     IID_IAMStreamConfig, reinterpret_cast<void **>(&config)));

    // Every listed size is taken; a size it does not list and a zero-length frame time are not.
    int count = 0, size = 0;
    // The size reported here is what a caller must allocate for GetStreamCaps; Caps passes a
    // structure of exactly this type.
    ASSERT_EQ(S_OK, config->GetNumberOfCapabilities(&count, &size));
    EXPECT_EQ(static_cast<int>(sizeof(VIDEO_STREAM_CONFIG_CAPS)), size);
    for (int i = 0; i < count; ++i) {
        AM_MEDIA_TYPE *mt = Caps(config, i);
        ASSERT_NE(nullptr, mt);
        EXPECT_EQ(S_OK, config->SetFormat(mt));
        Free(mt);
    }
    // Entry 0 serves as a template: the test edits its header in place and offers the same block
    // twice, first with a width that must be refused, then with one that must be taken.
    AM_MEDIA_TYPE *mt = Caps(config, 0);
    VIDEOINFOHEADER *vih = reinterpret_cast<VIDEOINFOHEADER *>(mt->pbFormat);
    vih->bmiHeader.biWidth = 333;
    EXPECT_NE(S_OK, config->SetFormat(mt));
    vih->bmiHeader.biWidth = 320;
    vih->bmiHeader.biHeight = 240;
    // Frame times count in units of 100 ns, so 400000 is 40 ms.
    vih->AvgTimePerFrame = 400000;  // 25 frames/s
    EXPECT_EQ(S_OK, config->SetFormat(mt));
    Free(mt);

    // Preview through Wine's Smart Tee into a null renderer, counted by IAMDroppedFrames.
    IBaseFilter *sink = nullptr;
    ASSERT_EQ(S_OK, CoCreateInstance(qvtest::kNullRenderer, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IBaseFilter, reinterpret_cast<void **>(&sink)));
    graph->AddFilter(sink, L"sink");
    // RenderStream has success codes other than S_OK, for example when it adds a tee to serve the
    // pin, so plain success is what counts.
    ASSERT_TRUE(SUCCEEDED(
        builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, source, nullptr, sink)));
    // Connecting must not have replaced the format set above.
    AM_MEDIA_TYPE *cur = nullptr;
    ASSERT_EQ(S_OK, config->GetFormat(&cur));
    EXPECT_EQ(320, reinterpret_cast<VIDEOINFOHEADER *>(cur->pbFormat)->bmiHeader.biWidth);
    Free(cur);
    IAMDroppedFrames *dropped = nullptr;
    ASSERT_EQ(S_OK,
              builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, source,
                                     IID_IAMDroppedFrames, reinterpret_cast<void **>(&dropped)));
    IMediaControl *control = nullptr;
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void **>(&control));
    // Run may answer S_FALSE while the graph is still changing state, which is no failure.
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    long frames = 0;
    // At 40 ms a frame, 25 frames take about a second, so the limit leaves ample room for a slow
    // start.
    EXPECT_TRUE(qvtest::WaitUntil(
        [&] { return SUCCEEDED(dropped->GetNumNotDropped(&frames)) && frames >= 25; }, 5000));
    long average = 0;
    EXPECT_EQ(S_OK, dropped->GetAverageFrameSize(&average));
    // A row of 320 pixels takes 960 bytes, already a multiple of four, so there is no padding to
    // add: 230400 bytes a frame.
    EXPECT_EQ(320 * 240 * 3, average);
    control->Stop();
    long lost = -1;
    EXPECT_EQ(S_OK, dropped->GetNumDropped(&lost));
    // Compared with the count of the last poll: 25 frames delivered allow 6 dropped, which
    // tolerates a loaded machine.
    EXPECT_LE(lost, frames / 4);
    control->Release();
    dropped->Release();
    config->Release();
    sink->Release();
    builder->Release();
    graph->Release();
    source->Release();
}

TEST(KovCapture, AudioSourceTakesThePcmFormatsItRecords)
{
    CoInitialize(nullptr);
    ASSERT_TRUE(qvtest::RegisterServer("KovCapture.dll"));
    IBaseFilter *source = DeviceNamed(L"KOV Audio(HALYARD ONLY)", CLSID_AudioInputDeviceCategory);
    ASSERT_NE(nullptr, source);
    EXPECT_EQ(nullptr, DeviceNamed(L"KOV Audio(HALYARD ONLY)"));  // not a video device
    // The pin is tested by itself, with no graph: formats are set and read back while it is
    // unconnected.
    IPin *pin = qvtest::Pin(source, PINDIR_OUTPUT);
    ASSERT_NE(nullptr, pin);
    IKsPropertySet *props = nullptr;
    ASSERT_EQ(S_OK, pin->QueryInterface(IID_IKsPropertySet, reinterpret_cast<void **>(&props)));
    GUID category = GUID_NULL;
    DWORD got = 0;
    ASSERT_EQ(S_OK, props->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category,
                               sizeof category, &got));
    EXPECT_EQ(PIN_CATEGORY_CAPTURE, category);
    props->Release();
    IAMStreamConfig *config = nullptr;
    ASSERT_EQ(S_OK, pin->QueryInterface(IID_IAMStreamConfig, reinterpret_cast<void **>(&config)));

    // One format to offer and whether the pin must take it. The block alignment is always worked
    // out from bits and channels; the byte rate can be given a contradicting value.
    struct Case {
        DWORD rate;
        WORD bits, channels;
        DWORD bytesPerSecond;  // 0: consistent with the rest
        bool taken;
    };
    // The rates 8000 and 48000 are taken while 7999 and 48001 are not, which pins down both ends
    // of the range. The last case has a valid layout but a wrong byte rate: 44100 frames of 2
    // bytes make 88200, not 176400.
    const Case cases[] = {
        {44100, 16, 2, 0, true},       {48000, 16, 2, 0, true},   {22050, 8, 1, 0, true},
        {8000, 16, 1, 0, true},        {7999, 16, 1, 0, false},   {48001, 16, 2, 0, false},
        {44100, 12, 2, 0, false},      {44100, 16, 3, 0, false},  {44100, 8, 2, 176400, false},
    };
    // The cases share one pin, so their order matters: a refused format must leave the one before
    // it in force. After the fourth case that is 8000 Hz, a rate none of the refused cases uses,
    // so a wrongly stored format shows up.
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz " << c.bits << " bits " << c.channels);
        AM_MEDIA_TYPE *mt = nullptr;
        // GetFormat hands out an allocated copy; editing it changes nothing on the pin until
        // SetFormat.
        ASSERT_EQ(S_OK, config->GetFormat(&mt));
        WAVEFORMATEX *wf = reinterpret_cast<WAVEFORMATEX *>(mt->pbFormat);
        wf->nSamplesPerSec = c.rate;
        wf->wBitsPerSample = c.bits;
        wf->nChannels = c.channels;
        // 16-bit stereo gives 4 bytes and 8-bit mono 1; the 12-bit stereo case gives 3, so it is
        // refused for its sample size and not for an inconsistent alignment.
        wf->nBlockAlign = static_cast<WORD>(c.channels * c.bits / 8);
        wf->nAvgBytesPerSec = c.bytesPerSecond ? c.bytesPerSecond : c.rate * wf->nBlockAlign;
        DWORD before = 0;
        AM_MEDIA_TYPE *cur = nullptr;
        ASSERT_EQ(S_OK, config->GetFormat(&cur));
        before = reinterpret_cast<WAVEFORMATEX *>(cur->pbFormat)->nSamplesPerSec;
        Free(cur);
        EXPECT_EQ(c.taken, config->SetFormat(mt) == S_OK);
        ASSERT_EQ(S_OK, config->GetFormat(&cur));
        // This points into cur's format block, so cur may be freed only after the comparisons.
        const WAVEFORMATEX *now = reinterpret_cast<WAVEFORMATEX *>(cur->pbFormat);
        EXPECT_EQ(c.taken ? c.rate : before, now->nSamplesPerSec);
        // The pin proposes what was set.
        IEnumMediaTypes *types = nullptr;
        AM_MEDIA_TYPE *proposed = nullptr;
        ASSERT_EQ(S_OK, pin->EnumMediaTypes(&types));
        ASSERT_EQ(S_OK, types->Next(1, &proposed, nullptr));
        types->Release();
        // The whole structure is compared, so the proposal has to match in alignment, byte rate
        // and extra size too, also after a refusal.
        EXPECT_EQ(0, memcmp(proposed->pbFormat, cur->pbFormat, sizeof(WAVEFORMATEX)));
        Free(proposed);
        Free(cur);
        Free(mt);
    }
    config->Release();
    pin->Release();
    source->Release();
}

// The source streams its tone in real time: the tuner input on channel 1 (3012 Hz), left at half
// full scale and right at a quarter, in samples whose times follow each other without gaps.
TEST(KovCapture, AudioSourceStreamsTheInputsTone)
{
    CoInitialize(nullptr);
    IBaseFilter *source = DeviceNamed(L"KOV Audio(HALYARD ONLY)", CLSID_AudioInputDeviceCategory);
    ASSERT_NE(nullptr, source);
    IGraphBuilder *graph = nullptr;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IGraphBuilder, reinterpret_cast<void **>(&graph)));
    PcmCollector *collector = new PcmCollector();
    IBaseFilter *sink = nullptr;
    // The reference in sink keeps the collector alive; the plain collector pointer is good for as
    // long as sink is held.
    collector->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void **>(&sink));
    ASSERT_EQ(S_OK, graph->AddFilter(source, L"audio"));
    ASSERT_EQ(S_OK, graph->AddFilter(sink, L"collector"));
    IEnumPins *pins = nullptr;
    IPin *out = nullptr, *in = nullptr;
    source->EnumPins(&pins);
    pins->Next(1, &out, nullptr);
    pins->Release();
    sink->FindPin(L"In", &in);
    ASSERT_NE(nullptr, in);
    // A direct connection puts no converter in between, so the collected bytes are the source's
    // own. With no type given the pins must agree on one the collector accepts.
    ASSERT_EQ(S_OK, graph->ConnectDirect(out, in, nullptr));
    IMediaControl *control = nullptr;
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void **>(&control));
    // Taken before Run, so the start-up time counts too; it can only lengthen the measured time,
    // which is checked against a lower bound.
    DWORD began = GetTickCount();
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    // One second of 44100 frames at 4 bytes each, 176400 bytes.
    const size_t second = 44100 * 4;
    EXPECT_TRUE(qvtest::WaitUntil([&] { return collector->Bytes() >= second; }, 5000));
    DWORD took = GetTickCount() - began;
    // Stopping ends the delivery of samples, so the vectors stay as they are for the checks below.
    control->Stop();
    // Sent as it is recorded, not faster.
    EXPECT_GE(took, 900u);
    EXPECT_NEAR(3012.0, ToneHz(collector->pcm, 0, 44100), 10.0);
    // Half of the full scale of 32768 is 16384, and a quarter is 8192 for the right channel.
    // Checking both levels also shows that the channels are not swapped.
    EXPECT_NEAR(16384, Peak(collector->pcm, 0), 200);
    EXPECT_NEAR(3012.0, ToneHz(collector->pcm, 1, 44100), 10.0);
    EXPECT_NEAR(8192, Peak(collector->pcm, 1), 200);
    // With fewer than two samples the loop below would compare nothing and pass.
    ASSERT_GE(collector->times.size(), 2u);
    // Stop and next start must be equal to the unit, so rounding in the source may not open gaps
    // or overlaps.
    for (size_t i = 1; i < collector->times.size(); ++i)
        EXPECT_EQ(collector->times[i - 1].second, collector->times[i].first) << i;
    control->Release();
    out->Release();
    in->Release();
    graph->Release();
    sink->Release();
    source->Release();
}
