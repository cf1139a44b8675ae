// The decoders' and renderers' own arithmetic, without a graph: the audio decoder's staging
// rounds, channel modes and cut before a seek's target, the filters' property-page list, the sequence-header reads of the
// video decoder, the audio renderer's volume scale, the overlay clipping and the late-frame rule
// of the video renderer, and its timing in a graph fed by a pushing source (pause and resume,
// a flush while running, the current image while running).
#include <windows.h>
#include <strmif.h>
#include <amvideo.h>
#include <dvdmedia.h>
#include <uuids.h>
#include <vfwmsgs.h>
#include <evcode.h>
#include <ddraw.h>

#include <control.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include "AudioDecoder.h"
#include "AudioRenderer.h"
#include "MpegGuids.h"
#include "OutputPin.h"
#include "PirelGuids.h"
#include "PropertyPage.h"
#include "VideoDecoder.h"
#include "VideoRenderer.h"
#include "VideoWindow.h"
#include "OverlayMath.h"
#include "TestKit.h"

namespace {
using Round = CMpegAudioDecoderFilter::Round;
using Stage = CMpegAudioDecoderFilter::Stage;

// A 10000-byte sample is staged in rounds of at most 4096 bytes and ends with rounds without
// new input until the stage is drained; a core that never consumes anything ends the rounds too (a full stage
// with nothing consumed used to loop for ever), and an error ends them at once.
TEST(AudioDecoderRounds, StagingEndsOnEveryKindOfCore)
{
    std::vector<BYTE> input(10000);
    for (size_t i = 0; i < input.size(); ++i) input[i] = BYTE(i * 7);
    struct Case {
        const char *name;
        int consumeLimit;  // bytes the stub core consumes per round (-1: all)
        int failAt;        // round that reports an error (-1: none)
        int wantRounds;
        size_t wantLeft;
    } cases[] = {
        {"consumes all", -1, -1, 4, 0},
        {"consumes nothing", 0, -1, 6, 10000 - 8192},
        {"error in round 2", -1, 1, 2, 0},
        // Fewer bytes a round than the stage takes in (frames of a low bit rate): the rounds
        // go on after the last input until the stage is empty.
        {"consumes 100 a round", 100, -1, 100, 0},
    };
    for (const Case &c : cases) {
        Stage stage;
        std::vector<BYTE> consumed;
        int rounds = 0;
        bool heldSeen = false;
        CMpegAudioDecoderFilter::RunRounds(
            &stage, input.data(), long(input.size()), [&](bool held) {
                heldSeen |= held;
                int n = int(stage.end - stage.read);
                if (c.consumeLimit >= 0 && n > c.consumeLimit) n = c.consumeLimit;
                consumed.insert(consumed.end(), stage.read, stage.read + n);
                stage.read += n;
                EXPECT_LE(stage.end - stage.bytes, 4096);
                if (rounds++ == c.failAt) return Round::kError;
                return n ? Round::kProgress : Round::kStalled;
            });
        EXPECT_EQ(c.wantRounds, rounds) << c.name;
        EXPECT_FALSE(heldSeen) << c.name;
        if (c.consumeLimit != 0 && c.failAt < 0) EXPECT_TRUE(consumed == input) << c.name;
        EXPECT_EQ(c.wantLeft, size_t(stage.end - stage.read)) << c.name;
    }
    // Bytes left from an earlier sample make the next sample's first round a held one.
    Stage stage;
    stage.end = stage.bytes + 100;
    std::vector<bool> held;
    CMpegAudioDecoderFilter::RunRounds(&stage, input.data(), 50, [&](bool h) {
        held.push_back(h);
        stage.read = stage.end;
        return Round::kProgress;
    });
    EXPECT_EQ((std::vector<bool>{true, false}), held);
}

TEST(AudioDecoderChannels, ModesCopyOneSideOverTheOther)
{
    for (int mode = 0; mode < 4; ++mode) {
        short pcm[4] = {0x1234, 0x5678, -1, 7};
        CMpegAudioDecoderFilter::ApplyChannelMode(mode, reinterpret_cast<BYTE *>(pcm), sizeof pcm);
        short l = mode == 2 ? 0x5678 : 0x1234, r = mode == 1 ? 0x1234 : 0x5678;
        EXPECT_EQ(l, pcm[0]) << mode;
        EXPECT_EQ(r, pcm[1]) << mode;
        EXPECT_EQ(mode == 2 ? 7 : -1, pcm[2]) << mode;
        EXPECT_EQ(mode == 1 ? -1 : 7, pcm[3]) << mode;
    }
}

// A 720x480 sequence header, optionally with quantiser matrices, then a sequence extension.
std::vector<BYTE> Sequence(bool intra, bool nonIntra, bool progressive)
{
    std::vector<BYTE> s = {0x00, 0x00, 0x01, 0xB3, 0x2D, 0x01, 0xE0, 0x33, 0x17, 0xED, 0x23, 0x80};
    // Bits from bit 94 (byte 11, behind the constrained flag) on: load_intra, [64 bytes],
    // load_non_intra, [64 bytes].
    std::vector<bool> bits;
    bits.push_back(intra);
    if (intra)
        for (int i = 0; i < 64 * 8; ++i) bits.push_back(((16 + i / 8) >> (7 - i % 8)) & 1);
    bits.push_back(nonIntra);
    if (nonIntra)
        for (int i = 0; i < 64 * 8; ++i) bits.push_back(((16) >> (7 - i % 8)) & 1);
    s[11] &= 0xFC;
    for (size_t i = 0; i < bits.size(); ++i) {
        size_t bit = 94 + i;
        if (bit / 8 >= s.size()) s.push_back(0);
        if (bits[i]) s[bit / 8] = BYTE(s[bit / 8] | (0x80 >> (bit % 8)));
    }
    BYTE ext[] = {0x00, 0x00, 0x01, 0xB5, 0x14, BYTE(0x82 | (progressive ? 0x08 : 0)),
                  0x00, 0x01, 0x00, 0x00};
    s.insert(s.end(), ext, ext + sizeof ext);
    return s;
}

// The interlace flag comes from the sequence extension wherever the header ends: quantiser
// matrices move it (a fixed byte 17 read a matrix byte instead).
TEST(VideoDecoderSequence, ProgressiveFlagBehindQuantiserMatrices)
{
    for (int m = 0; m < 4; ++m)
        for (int p = 0; p < 2; ++p) {
            std::vector<BYTE> s = Sequence(m & 1, m & 2, p);
            EXPECT_EQ(p, CMpegVideoDecoderFilter::ProgressiveSequence(s.data(), s.size()))
                << "matrices " << m;
        }
    std::vector<BYTE> mpeg1 = Sequence(false, false, true);
    mpeg1.resize(12);
    mpeg1.insert(mpeg1.end(), {0x00, 0x00, 0x01, 0xB8, 0, 0, 0, 0});
    EXPECT_EQ(-1, CMpegVideoDecoderFilter::ProgressiveSequence(mpeg1.data(), mpeg1.size()));
    std::vector<BYTE> cut = Sequence(true, false, true);
    cut.resize(40);  // the intra matrix does not fit
    EXPECT_EQ(-1, CMpegVideoDecoderFilter::ProgressiveSequence(cut.data(), cut.size()));
    EXPECT_EQ(-1, CMpegVideoDecoderFilter::ProgressiveSequence(cut.data(), 11));
}

TEST(VideoDecoderSequence, StartupDelayFromVbvAndBitRate)
{
    std::vector<BYTE> s = Sequence(false, false, true);
    EXPECT_EQ(1872457, CMpegVideoDecoderFilter::StartupDelay(s.data()));
    s[8] = s[9] = 0;
    s[10] &= 0x3F;
    EXPECT_EQ(0, CMpegVideoDecoderFilter::StartupDelay(s.data()));  // no bit rate: no division
}

// Sound stamped before a seek's target is cut off in whole sample frames: 48 kHz stereo 16-bit
// (192000 bytes/s, 4-byte frames), a block of 4608 bytes (24 ms).
TEST(AudioDecoderLeadIn, CutsWhatLiesBeforeTheSegmentStart)
{
    const struct {
        REFERENCE_TIME t;
        long bytes;
    } kCases[] = {
        {0, 0},             // at the start: all kept
        {50000, 0},         // after it
        {-100000, 1920},    // 10 ms before: its first 10 ms go
        {-1041, 20},        // 20.0 bytes' worth: whole frames only
        {-1100, 20},        // 21.1 bytes' worth: rounded down to a frame
        {-240000, 4608},    // ends exactly at the start: all of it
        {-10000000, 4608},  // long before
    };
    for (const auto &c : kCases)
        EXPECT_EQ(c.bytes, CMpegAudioDecoderFilter::LeadInBytes(c.t, 4608, 4, 192000.0))
            << "at " << c.t;
    EXPECT_EQ(0, CMpegAudioDecoderFilter::LeadInBytes(-100000, 4608, 4, 0.0));  // no rate known
}

// The filters' GetPages: the page list in task memory, in order; no list to fill is refused.
TEST(PropertyPagesOf, ListsThePagesInTaskMemory)
{
    const CLSID ids[] = {CLSID_QuorvexAudioDecoderPage, CLSID_QuorvexVideoRendererPage};
    for (ULONG count : {0u, 1u, 2u}) {
        CAUUID pages = {7, reinterpret_cast<GUID *>(1)};
        ASSERT_EQ(S_OK, PropertyPagesOf(&pages, ids, count));
        ASSERT_EQ(count, pages.cElems);
        for (ULONG i = 0; i < count; ++i) EXPECT_TRUE(pages.pElems[i] == ids[i]) << i;
        if (count == 0) {
            EXPECT_EQ(nullptr, pages.pElems);
        }
        CoTaskMemFree(pages.pElems);
    }
    EXPECT_EQ(E_POINTER, PropertyPagesOf(nullptr, ids, 1));
}

// An upstream filter of a given class with an audio output (the audio decoder's peer) and a
// video output, connected or not, whose connection type the test chooses.
class UpstreamPin : public CBasePin {
public:
    UpstreamPin(CBaseFilter *f, CCritSec *lock, const wchar_t *name)
        : CBasePin("Upstream Pin", f, lock, name, PINDIR_OUTPUT)
    {}
    ~UpstreamPin() override { connected_ = nullptr; }  // never held
    HRESULT CheckMediaType(const CMediaType *) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE BeginFlush() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE EndFlush() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE *mt) override
    {
        return typeFails ? E_FAIL : CBasePin::ConnectionMediaType(mt);
    }
    void Link(IPin *peer, const CMediaType &mt)
    {
        connected_ = peer;
        mt_ = mt;
    }
    bool typeFails = false;
};

class Upstream : public CBaseFilter {
public:
    explicit Upstream(const CLSID &clsid) : CBaseFilter("Upstream", nullptr, &lock_, clsid)
    {
        NonDelegatingAddRef();
    }
    ~Upstream() override = default;
    int GetPinCount() override { return 2; }
    CBasePin *GetPin(int n) override { return n == 0 ? &audio : n == 1 ? &video : nullptr; }
    CCritSec lock_;
    UpstreamPin audio{this, &lock_, L"Audio"}, video{this, &lock_, L"Video"};
};

// An MPEG-1 or MPEG-2 video type whose sequence header has n bytes, bit rate 24500 x 400 and
// a VBV buffer of 112 x 16 kbit.
CMediaType VideoType(bool mpeg2, size_t n)
{
    std::vector<BYTE> seq(n);
    const BYTE head[12] = {0, 0, 1, 0xB3, 0x2D, 0x01, 0xE0, 0x24, 0x17, 0xED, 0x23, 0x80};
    memcpy(seq.data(), head, n < 12 ? n : 12);
    CMediaType mt(MEDIATYPE_Video, mpeg2 ? QV_MEDIASUBTYPE_MPEG2_VIDEO : MEDIASUBTYPE_MPEG1Payload);
    size_t fixed = mpeg2 ? offsetof(MPEG2VIDEOINFO, dwSequenceHeader)
                         : offsetof(MPEG1VIDEOINFO, bSequenceHeader);
    std::vector<BYTE> format(fixed + n + 4);
    if (mpeg2)
        reinterpret_cast<MPEG2VIDEOINFO *>(format.data())->cbSequenceHeader = DWORD(n);
    else
        reinterpret_cast<MPEG1VIDEOINFO *>(format.data())->cbSequenceHeader = DWORD(n);
    memcpy(format.data() + fixed, seq.data(), n);
    mt.SetFormat(mpeg2 ? QV_FORMAT_MPEG2Video : FORMAT_MPEGVideo, format.data(),
                 ULONG(format.size()));
    return mt;
}

// The audio decoder's start-up delay comes from the video beside it upstream, by the video
// decoder's rule; this set's splitters give none, and an unreadable video pin fails.
TEST(AudioDecoderStartupDelay, FromTheUpstreamVideoPinsSequenceHeader)
{
    const CLSID other = {0x12345678, 0x1, 0x2, {3, 4, 5, 6, 7, 8, 9, 10}};
    const CLSID growing = {
        0x49b0df88, 0x4bf2, 0x4d91, {0xbe, 0x79, 0xaa, 0x80, 0xbf, 0xf3, 0x8b, 0xbd}};
    struct Case {
        const char *name;
        const CLSID *clsid;
        bool connected, mpeg2, typeFails;
        size_t header;
        HRESULT hr;
        LONGLONG delay;
    } cases[] = {
        {"MPEG-1 video", &other, true, false, false, 12, S_OK, 1872457},
        {"MPEG-2 video", &other, true, true, false, 140, S_OK, 1872457},
        {"our splitter", &CLSID_QuorvexMpegSplitter, true, false, false, 12, S_OK, 0},
        {"growing splitter", &growing, true, false, false, 12, S_OK, 0},
        {"video not connected", &other, false, false, false, 12, S_OK, 0},
        {"short header", &other, true, false, false, 11, E_FAIL, 0},
        {"type unreadable", &other, true, false, true, 12, E_FAIL, 0},
    };
    for (const Case &c : cases) {
        Upstream *up = new Upstream(*c.clsid);
        if (c.connected) up->video.Link(&up->audio, VideoType(c.mpeg2, c.header));
        up->video.typeFails = c.typeFails;
        LONGLONG delay = -1;
        EXPECT_EQ(c.hr, CMpegAudioDecoderFilter::VideoStartupDelay(&up->audio, &delay)) << c.name;
        if (SUCCEEDED(c.hr)) {
            EXPECT_EQ(c.delay, delay) << c.name;
        }
        up->NonDelegatingRelease();
    }
}

// IBasicAudio's scale is 1/100 dB: -2000 is a tenth of full amplitude, -10000 silence.
TEST(AudioRendererVolume, CentibelScaleBothWays)
{
    EXPECT_EQ(0u, CAudioRendererFilter::DeviceLevel(-10000));
    EXPECT_EQ(65535u, CAudioRendererFilter::DeviceLevel(0));
    EXPECT_NEAR(6554, double(CAudioRendererFilter::DeviceLevel(-2000)), 1);
    EXPECT_NEAR(32845, double(CAudioRendererFilter::DeviceLevel(-600)), 2);
    // Round trips within the device's 16-bit steps, which grow coarse near silence.
    struct Trip {
        long cb;
        double tolerance;
    } trips[] = {{0, 0}, {-1, 1}, {-600, 1}, {-2000, 1}, {-3000, 1}, {-6000, 10}, {-9000, 100}};
    for (const Trip &t : trips)
        EXPECT_NEAR(
            double(t.cb),
            double(CAudioRendererFilter::Centibels(CAudioRendererFilter::DeviceLevel(t.cb))),
            t.tolerance)
            << t.cb;
    EXPECT_EQ(-10000, CAudioRendererFilter::Centibels(0));
}

// Paused while unconnected, the audio renderer has nothing to wait for: GetState answers at
// once, also when asked to wait without a limit.
TEST(AudioRendererState, UnconnectedPauseIsComplete)
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    HRESULT hr = S_OK;
    CUnknown *object = CAudioRendererFilter::Create(nullptr, &hr);
    ASSERT_NE(nullptr, object);
    IBaseFilter *renderer = nullptr;
    ASSERT_EQ(S_OK, object->NonDelegatingQueryInterface(IID_IBaseFilter,
                                                        reinterpret_cast<void **>(&renderer)));
    IReferenceClock *clock = nullptr;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_SystemClock, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IReferenceClock, reinterpret_cast<void **>(&clock)));
    ASSERT_EQ(S_OK, renderer->SetSyncSource(clock));
    ASSERT_EQ(S_OK, renderer->Pause());
    struct Ask {
        IBaseFilter *f;
        FILTER_STATE state = State_Stopped;
        HRESULT hr = E_FAIL;
        static DWORD WINAPI Run(void *p)
        {
            Ask *a = static_cast<Ask *>(p);
            a->hr = a->f->GetState(INFINITE, &a->state);
            return 0;
        }
    } ask{renderer};
    HANDLE t = CreateThread(nullptr, 0, Ask::Run, &ask, 0, nullptr);
    bool answered = WaitForSingleObject(t, 5000) == WAIT_OBJECT_0;
    EXPECT_TRUE(answered);
    if (answered) {
        EXPECT_EQ(S_OK, ask.hr);
        EXPECT_EQ(State_Paused, ask.state);
    }
    renderer->Stop();
    if (answered) {
        CloseHandle(t);
        renderer->SetSyncSource(nullptr);
        renderer->Release();
    }  // else the thread still waits inside the filter: leave both
    clock->Release();
    CoUninitialize();
}

// A filter graph of the test's own that only records the events its filters send.
class EventGraph : public IFilterGraph, public IMediaEventSink {
public:
    std::vector<std::pair<long, LONG_PTR>> events;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override
    {
        if (iid == IID_IUnknown || iid == IID_IFilterGraph)
            *out = static_cast<IFilterGraph *>(this);
        else if (iid == IID_IMediaEventSink)
            *out = static_cast<IMediaEventSink *>(this);
        else
            *out = nullptr;
        return *out ? S_OK : E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE AddFilter(IBaseFilter *, LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RemoveFilter(IBaseFilter *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumFilters(IEnumFilters **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE FindFilterByName(LPCWSTR, IBaseFilter **) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ConnectDirect(IPin *, IPin *, const AM_MEDIA_TYPE *) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Reconnect(IPin *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Disconnect(IPin *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetDefaultSyncSource() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Notify(long code, LONG_PTR p1, LONG_PTR) override
    {
        events.emplace_back(code, p1);
        return S_OK;
    }
};

// The video renderer's input takes packed 4:2:2 in formats of at least 88 bytes; leaving its
// graph it closes its window and tells the graph (EC_WINDOW_DESTROYED with the filter); colour
// controls set before an overlay exists are kept.
TEST(VideoRendererFilter, FormatsWindowEndAndKeptColours)
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    HRESULT hr = S_OK;
    CUnknown *object = CVideoRendererFilter::Create(nullptr, &hr);
    ASSERT_NE(nullptr, object);
    object->NonDelegatingAddRef();
    IBaseFilter *filter = nullptr;
    ASSERT_EQ(S_OK, object->NonDelegatingQueryInterface(IID_IBaseFilter,
                                                        reinterpret_cast<void **>(&filter)));
    object->NonDelegatingRelease();
    IPin *in = nullptr;
    ASSERT_EQ(S_OK, filter->FindPin(L"In", &in));
    struct Case {
        GUID subtype, format;
        ULONG size;
        HRESULT want;
    } cases[] = {
        {MEDIASUBTYPE_YUY2, FORMAT_VideoInfo, 88, S_OK},
        {MEDIASUBTYPE_YUY2, FORMAT_VideoInfo, 87, S_FALSE},
        {MEDIASUBTYPE_UYVY, FORMAT_VideoInfo2, sizeof(VIDEOINFOHEADER2), S_OK},
        {MEDIASUBTYPE_RGB24, FORMAT_VideoInfo, 88, S_FALSE},
        {MEDIASUBTYPE_YUY2, FORMAT_WaveFormatEx, 88, S_FALSE},
    };
    for (const Case &c : cases) {
        std::vector<BYTE> block(c.size, 0);
        BITMAPINFOHEADER *b = c.format == FORMAT_VideoInfo2
                                  ? &reinterpret_cast<VIDEOINFOHEADER2 *>(block.data())->bmiHeader
                                  : c.size >= sizeof(VIDEOINFOHEADER)
                                        ? &reinterpret_cast<VIDEOINFOHEADER *>(block.data())->bmiHeader
                                        : nullptr;
        if (b) {
            b->biSize = sizeof *b;
            b->biWidth = 64;
            b->biHeight = 48;
            b->biBitCount = 16;
        }
        AM_MEDIA_TYPE mt = {};
        mt.majortype = MEDIATYPE_Video;
        mt.subtype = c.subtype;
        mt.formattype = c.format;
        mt.cbFormat = c.size;
        mt.pbFormat = block.data();
        EXPECT_EQ(c.want, in->QueryAccept(&mt)) << c.size;
    }
    in->Release();

    IVideoRendererSettings *settings = nullptr;
    ASSERT_EQ(S_OK, filter->QueryInterface(IID_IVideoRendererSettings,
                                           reinterpret_cast<void **>(&settings)));
    DDCOLORCONTROL cc = {}, back = {};
    cc.dwSize = sizeof cc;
    cc.dwFlags = DDCOLOR_CONTRAST;
    cc.lContrast = 12345;
    EXPECT_EQ(S_OK, settings->SetColorControls(&cc));
    EXPECT_EQ(S_OK, settings->GetColorControls(&back));
    EXPECT_EQ(0, memcmp(&cc, &back, sizeof cc));
    settings->Release();

    EventGraph graph;
    ASSERT_EQ(S_OK, filter->JoinFilterGraph(&graph, L"renderer"));
    EXPECT_TRUE(graph.events.empty());
    ASSERT_EQ(S_OK, filter->JoinFilterGraph(nullptr, nullptr));
    int destroyed = 0;
    for (const auto &e : graph.events) {
        if (e.first != EC_WINDOW_DESTROYED) continue;
        ++destroyed;
        EXPECT_EQ(LONG_PTR(filter), e.second);
    }
    EXPECT_EQ(1, destroyed) << graph.events.size() << " events, the first " << std::hex
                            << (graph.events.empty() ? 0 : graph.events[0].first);
    filter->Release();
    CoUninitialize();
}

// Overlay rectangles: edges off the primary trim the source in proportion; an empty window
// shows nothing instead of dividing by its zero size.
TEST(VideoRendererOverlay, ClippingTrimsTheSourceAndRefusesEmptyWindows)
{
    struct Case {
        RECT dest;
        bool shown;
        RECT wantSource, wantDest;
    } cases[] = {
        {{-360, 0, 360, 480}, true, {360, 0, 720, 480}, {0, 0, 360, 480}},
        {{0, -240, 720, 240}, true, {0, 240, 720, 480}, {0, 0, 720, 240}},
        {{1000, 800, 1720, 1280}, true, {0, 0, 280, 224}, {1000, 800, 1280, 1024}},
        {{100, 100, 100, 580}, false, {}, {}},
        {{100, 100, 820, 100}, false, {}, {}},
        {{2000, 2000, 2720, 2480}, true, {0, 0, 720, 480}, {2000, 2000, 2720, 2480}},
    };
    for (const Case &c : cases) {
        RECT src, dst = c.dest;
        bool shown = CVideoRendererWindow::ClipOverlay(720, 480, 1280, 1024, &src, &dst);
        ASSERT_EQ(c.shown, shown) << c.dest.left << "," << c.dest.top;
        if (!shown) continue;
        EXPECT_TRUE(EqualRect(&src, &c.wantSource))
            << src.left << " " << src.top << " " << src.right << " " << src.bottom;
        EXPECT_TRUE(EqualRect(&dst, &c.wantDest))
            << dst.left << " " << dst.top << " " << dst.right << " " << dst.bottom;
    }
}

// The destination key per desktop format: magenta in that format, the palette index of
// magenta on 8 bits (none without it), 0 for formats without a known magenta.
TEST(VideoRendererOverlay, KeyColourPerDesktopFormat)
{
    PALETTEENTRY palette[20] = {};
    palette[13] = {255, 0, 255, 0};
    palette[14] = {255, 0, 255, 0};
    struct Case {
        DWORD bits, r, g, b;
        UINT entries;
        bool keyed;
        DWORD key;
    } cases[] = {
        {16, 0xF800, 0x07E0, 0x001F, 0, true, 0xF81F},
        {16, 0x7C00, 0x03E0, 0x001F, 0, true, 0x7C1F},
        {15, 0x7C00, 0x03E0, 0x001F, 0, true, 0x7C1F},
        {16, 0x0F00, 0x00F0, 0x000F, 0, true, 0},
        {24, 0xFF0000, 0xFF00, 0xFF, 0, true, 0xFF00FF},
        {32, 0xFF0000, 0xFF00, 0xFF, 0, true, 0xFF00FF},
        {8, 0, 0, 0, 20, true, 13},
        {8, 0, 0, 0, 13, false, 0},
        {4, 0, 0, 0, 0, true, 0},
    };
    for (const Case &c : cases) {
        DDPIXELFORMAT pf = {};
        pf.dwSize = sizeof pf;
        pf.dwFlags = DDPF_RGB;
        pf.dwRGBBitCount = c.bits;
        pf.dwRBitMask = c.r;
        pf.dwGBitMask = c.g;
        pf.dwBBitMask = c.b;
        DWORD key = 0xDEAD;
        EXPECT_EQ(c.keyed, overlay::DestKeyColour(pf, palette, c.entries, &key)) << c.bits;
        EXPECT_EQ(c.key, key) << c.bits << " bits, red mask " << std::hex << c.r;
    }
}

// The renderer's flags: BOB counts only with FLIP, and bob over a chain only when the chain and
// its staging surface were built; the flips of a frame follow the connection's fields.
TEST(VideoRendererOverlay, FlipAndBobFlagsAndTheFlipsOfAFrame)
{
    HRESULT hr = S_OK;
    CVideoRendererFilter *r =
        static_cast<CVideoRendererFilter *>(CVideoRendererFilter::Create(nullptr, &hr));
    ASSERT_NE(nullptr, r);
    r->NonDelegatingAddRef();
    IVideoRendererSettings *settings = nullptr;
    ASSERT_EQ(S_OK, r->NonDelegatingQueryInterface(IID_IVideoRendererSettings,
                                                   reinterpret_cast<void **>(&settings)));
    int start = -1;
    EXPECT_EQ(S_OK, settings->GetOverlayFlags(&start));
    EXPECT_EQ(0, start);
    const int flagsSet[][2] = {{2, 0}, {1, 1}, {3, 3}, {0x7E, 0}, {0x7F, 3}, {0, 0}};
    for (auto &f : flagsSet) {
        EXPECT_EQ(S_OK, settings->SetOverlayFlags(f[0]));
        int got = -1;
        EXPECT_EQ(S_OK, settings->GetOverlayFlags(&got));
        EXPECT_EQ(f[1], got) << f[0];
    }
    settings->Release();
    r->NonDelegatingRelease();

    const DWORD single = DDOVER_SHOW | DDOVER_KEYDEST;
    EXPECT_EQ(0x4400u, overlay::UpdateFlags(false, false));
    EXPECT_EQ(0x4400u, overlay::UpdateFlags(true, false));
    EXPECT_EQ(0x4400u, overlay::UpdateFlags(false, true));
    EXPECT_EQ(0xA04400u, overlay::UpdateFlags(true, true));

    const DWORD bob = overlay::UpdateFlags(true, true);
    struct Case {
        DWORD update, interlace;
        int n;
        DWORD first, second;
    } cases[] = {
        {bob, AMINTERLACE_IsInterlaced | AMINTERLACE_Field1First, 2, DDFLIP_WAIT | DDFLIP_EVEN,
         DDFLIP_WAIT | DDFLIP_ODD},
        {bob, AMINTERLACE_IsInterlaced, 2, DDFLIP_WAIT | DDFLIP_ODD, DDFLIP_WAIT | DDFLIP_EVEN},
        {bob, AMINTERLACE_Field1First, 1, DDFLIP_WAIT, 0},
        {single, AMINTERLACE_IsInterlaced | AMINTERLACE_Field1First, 1, DDFLIP_WAIT, 0},
        {single | DDOVER_BOB, AMINTERLACE_IsInterlaced, 1, DDFLIP_WAIT, 0},
    };
    for (const Case &c : cases) {
        DWORD flips[2] = {0, 0};
        int n = overlay::FlipSequence(c.update, c.interlace, flips);
        ASSERT_EQ(c.n, n) << std::hex << c.update << " " << c.interlace;
        EXPECT_EQ(c.first, flips[0]);
        if (n == 2) EXPECT_EQ(c.second, flips[1]);
    }
}

// Uploads into a surface stand-in with guard bytes around it: a frame of the surface's own
// geometry in one block, other geometries row by row within the surface's rows and pitch, and
// the black fill of each packed format over the surface width only.
TEST(VideoRendererOverlay, UploadsCopyOrClearWithinTheSurface)
{
    static const BYTE guard = 0xEE;
    struct Surface {
        std::vector<BYTE> mem;
        overlay::SurfaceView view;
        Surface(DWORD w, DWORD h, LONG pitch) : mem(size_t(pitch) * h + 32, guard)
        {
            view = {mem.data() + 16, pitch, w, h};
        }
        BYTE At(DWORD x, DWORD y) const { return mem[16 + y * view.pitch + x]; }
        bool GuardsIntact() const
        {
            for (size_t i = 0; i < 16; ++i)
                if (mem[i] != guard || mem[mem.size() - 1 - i] != guard) return false;
            return true;
        }
    };
    auto frame = [](LONG stride, LONG h) {
        std::vector<BYTE> f(size_t(stride) * h);
        for (size_t i = 0; i < f.size(); ++i) f[i] = BYTE(i * 7 + 1);
        return f;
    };
    {  // same geometry: every byte, pitch included
        Surface s(8, 4, 16);
        std::vector<BYTE> f = frame(16, 4);
        overlay::CopyFrame(s.view, f.data(), 8, 4, 16, true);
        EXPECT_EQ(0, memcmp(s.view.bits, f.data(), f.size()));
        EXPECT_TRUE(s.GuardsIntact());
    }
    struct Case {
        LONG width, height, stride;  // the frame's
        DWORD sw, sh;
        LONG pitch;  // the surface's
    } cases[] = {
        {8, 4, 16, 8, 4, 24},   // wider pitch: rows land on the pitch, its tail untouched
        {8, 6, 16, 8, 4, 16},   // taller frame: only the surface's rows
        {12, 4, 24, 8, 4, 16},  // wider frame: only the pitch of each row
        {4, 2, 8, 8, 4, 16},    // smaller frame: its rows only, the rest untouched
    };
    for (const Case &c : cases) {
        Surface s(c.sw, c.sh, c.pitch);
        std::vector<BYTE> f = frame(c.stride, c.height);
        overlay::CopyFrame(s.view, f.data(), c.width, c.height, c.stride, true);
        EXPECT_TRUE(s.GuardsIntact()) << c.stride << " into " << c.pitch;
        LONG rows = std::min<LONG>(c.height, LONG(c.sh)), bytes = std::min(c.stride, c.pitch);
        for (DWORD y = 0; y < c.sh; ++y)
            for (LONG x = 0; x < c.pitch; ++x) {
                bool copied = LONG(y) < rows && x < bytes;
                BYTE want = copied ? f[y * c.stride + x] : guard;
                ASSERT_EQ(want, s.At(DWORD(x), y)) << "x " << x << " y " << y << " stride "
                                                    << c.stride << " pitch " << c.pitch;
            }
    }
    for (bool yuy2 : {true, false}) {
        Surface s(6, 3, 16);
        overlay::CopyFrame(s.view, nullptr, 0, 0, 0, yuy2);
        EXPECT_TRUE(s.GuardsIntact());
        const WORD black = yuy2 ? 0x8010 : 0x1080;
        for (DWORD y = 0; y < 3; ++y)
            for (DWORD x = 0; x < 16; x += 2) {
                WORD px = WORD(s.At(x, y) | s.At(x + 1, y) << 8);
                EXPECT_EQ(x < 12 ? black : WORD(guard | guard << 8), px) << x << "," << y;
            }
    }
}

TEST(VideoRendererTiming, LateFramesWithinASecondOfTheLastAccepted)
{
    const REFERENCE_TIME s = 10000000;
    EXPECT_TRUE(CVideoRendererFilter::IsLate(10 * s, 9 * s, 10 * s - s / 2));
    EXPECT_FALSE(CVideoRendererFilter::IsLate(10 * s, 9 * s, 10 * s - 3 * s / 2));
    EXPECT_FALSE(CVideoRendererFilter::IsLate(10 * s, 11 * s, 10 * s - s / 2));
}
// A source that pushes 64x48 YUY2 frames 40 ms apart from its own thread, frame n of a segment
// in two grey levels (left half luma 16 + 8 x (n % 24), right half 16 + 8 x (n / 24 % 24)); on
// request it flushes and starts a new segment whose frames are due a little after the stream
// time of the flush (as a live source would).
class PushPin : public CBaseOutputPin {
public:
    PushPin(CBaseFilter *f, CCritSec *lock) : CBaseOutputPin("Push Pin", f, lock, L"Out") {}
    HRESULT CheckMediaType(const CMediaType *mt) override
    {
        return mt->subtype == MEDIASUBTYPE_YUY2 ? S_OK : E_FAIL;
    }
    HRESULT DecideBufferSize(IMemAllocator *alloc, ALLOCATOR_PROPERTIES *props) override
    {
        props->cBuffers = 4;
        props->cbBuffer = kBytes;
        props->cbAlign = 1;
        props->cbPrefix = 0;
        ALLOCATOR_PROPERTIES got;
        return alloc->SetProperties(props, &got);
    }
    static const LONG kWidth = 64, kHeight = 48, kBytes = kWidth * kHeight * 2;
};

class PushSource : public CBaseFilter {
public:
    PushSource() : CBaseFilter("Push Source", nullptr, &lock_, GUID_NULL) { NonDelegatingAddRef(); }
    ~PushSource() override { StopPushing(); }
    int GetPinCount() override { return 1; }
    CBasePin *GetPin(int n) override { return n == 0 ? &pin : nullptr; }
    static CMediaType Type()
    {
        VIDEOINFOHEADER v = {};
        v.bmiHeader.biSize = sizeof v.bmiHeader;
        v.bmiHeader.biWidth = PushPin::kWidth;
        v.bmiHeader.biHeight = PushPin::kHeight;
        v.bmiHeader.biPlanes = 1;
        v.bmiHeader.biBitCount = 16;
        v.bmiHeader.biCompression = MAKEFOURCC('Y', 'U', 'Y', '2');
        v.bmiHeader.biSizeImage = PushPin::kBytes;
        CMediaType mt(MEDIATYPE_Video, MEDIASUBTYPE_YUY2);
        mt.SetFormat(FORMAT_VideoInfo, reinterpret_cast<BYTE *>(&v), sizeof v);
        return mt;
    }
    void StartPushing() { thread_ = CreateThread(nullptr, 0, Proc, this, 0, nullptr); }
    void StopPushing()
    {
        if (!thread_) return;
        quit_ = true;
        WaitForSingleObject(thread_, 10000);
        CloseHandle(thread_);
        thread_ = nullptr;
    }
    // Stream time now (the clock less the start given to Run), or -1 when not running.
    REFERENCE_TIME StreamTime()
    {
        CAutoLock hold(&lock_);
        REFERENCE_TIME now = 0;
        if (state_ != State_Running || !clock_ || FAILED(clock_->GetTime(&now))) return -1;
        return now - start_;
    }
    // Stream time of the current segment's frame 0.
    std::atomic<REFERENCE_TIME> base{0};
    std::atomic<bool> flushRequested{false};
    std::atomic<bool> hold{false};  // no frames while set

    std::atomic<int> flushes{0};
    CCritSec lock_;
    PushPin pin{this, &lock_};

private:
    static DWORD WINAPI Proc(void *self)
    {
        static_cast<PushSource *>(self)->Push();
        return 0;
    }
    void Push()
    {
        base = 0;
        for (int n = 0; !quit_;) {
            if (hold) {
                Sleep(5);
                continue;
            }
            if (flushRequested) {
                pin.DeliverBeginFlush();
                pin.DeliverEndFlush();
                pin.DeliverNewSegment(0, MAXLONGLONG, 1.0);
                base = StreamTime() + 2000000;
                n = 0;
                flushRequested = false;
                ++flushes;
            }
            IMediaSample *s = nullptr;
            if (FAILED(pin.GetDeliveryBuffer(&s))) {
                Sleep(5);  // stopped: the allocator is decommitted
                continue;
            }
            BYTE *p = nullptr;
            s->GetPointer(&p);
            for (LONG i = 0; i < PushPin::kBytes; i += 2) {
                bool right = i % (PushPin::kWidth * 2) >= PushPin::kWidth;
                p[i] = BYTE(16 + 8 * ((right ? n / 24 : n) % 24));
                p[i + 1] = 128;
            }
            s->SetActualDataLength(PushPin::kBytes);
            REFERENCE_TIME t0 = base + n * 400000LL, t1 = t0 + 400000;
            s->SetTime(&t0, &t1);
            HRESULT hr = pin.Deliver(s);
            s->Release();
            if (hr == S_OK) ++n;  // refused while stopped: the same frame again
        }
    }
    HANDLE thread_ = nullptr;
    std::atomic<bool> quit_{false};
};

// The video renderer in the system's filter graph, fed by the pushing source.
struct RendererGraph {
    RendererGraph()
    {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        HRESULT hr = S_OK;
        renderer = CVideoRendererFilter::Create(nullptr, &hr);
        if (!renderer || FAILED(hr)) return;
        renderer->NonDelegatingAddRef();
        renderer->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void **>(&filter));
        renderer->NonDelegatingQueryInterface(IID_IBasicVideo, reinterpret_cast<void **>(&video));
        renderer->NonDelegatingQueryInterface(IID_IVideoRendererCounters,
                                              reinterpret_cast<void **>(&counters));
        CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                         reinterpret_cast<void **>(&graph));
        if (!graph || !filter || !video || !counters) return;
        graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void **>(&control));
        graph->AddFilter(source->AsFilter(), L"source");
        graph->AddFilter(filter, L"renderer");
        IPin *in = nullptr;
        filter->FindPin(L"In", &in);
        CMediaType mt = PushSource::Type();
        built = in ? graph->ConnectDirect(&source->pin, in, &mt) : E_FAIL;
        if (in) in->Release();
    }
    ~RendererGraph()
    {
        if (control) {
            control->Stop();
            control->Release();
        }
        source->StopPushing();
        if (video) video->Release();
        if (counters) counters->Release();
        if (filter) filter->Release();
        if (graph) graph->Release();
        if (renderer) renderer->NonDelegatingRelease();
        source->NonDelegatingRelease();
        CoUninitialize();
    }
    // The frame number the current image shows (from its first row), -1 on failure.
    int Frame(HRESULT *hr)
    {
        long size = 0;
        *hr = counters->GetShownImage(&size, nullptr);
        if (FAILED(*hr)) return -1;
        std::vector<long> dib((size_t(size) + 3) / 4);
        *hr = counters->GetShownImage(&size, dib.data());
        if (FAILED(*hr)) return -1;
        const BITMAPINFOHEADER *h = reinterpret_cast<const BITMAPINFOHEADER *>(dib.data());
        const BYTE *row = reinterpret_cast<const BYTE *>(dib.data()) + h->biSize;
        int lo = row[0], hi = row[PushPin::kWidth / 2 * (h->biBitCount / 8)];
        return (lo - 16) / 8 + 24 * ((hi - 16) / 8);
    }
    // The shown frame's stream time less the stream time now (frames are shown when due).
    REFERENCE_TIME Lead()
    {
        HRESULT hr;
        int n = Frame(&hr);
        return source->base + n * 400000LL - source->StreamTime();
    }
    // Changes of the shown picture over ms milliseconds of polling; when running, counted from
    // the first change (awaited up to 5 s: the window's first overlay build can hold the
    // renderer's thread for a while under Wine).
    int PictureChanges(DWORD ms, bool running)
    {
        HRESULT hr;
        int last = Frame(&hr);
        EXPECT_EQ(S_OK, hr);
        if (running && !qvtest::WaitUntil([&] { return Frame(&hr) != last; }, 5000, 2)) return 0;
        int changes = 0;
        last = Frame(&hr);
        for (DWORD end = GetTickCount() + ms; LONG(end - GetTickCount()) > 0;) {
            qvtest::PumpMessagesFor(5);
            int frame = Frame(&hr);
            EXPECT_EQ(S_OK, hr);
            if (frame != last) ++changes;
            last = frame;
        }
        return changes;
    }
    bool Settled()
    {
        OAFilterState s;
        return control->GetState(5000, &s) == S_OK;
    }
    PushSource *source = new PushSource;
    CUnknown *renderer = nullptr;
    IBaseFilter *filter = nullptr;
    IBasicVideo *video = nullptr;
    IVideoRendererCounters *counters = nullptr;  // the shown picture in any state
    IGraphBuilder *graph = nullptr;
    IMediaControl *control = nullptr;
    HRESULT built = E_FAIL;
};

// Pausing and resuming keeps the pictures coming at their rate and in step with the stream time
// (the start the graph gives to Run already holds the paused time; adding it up again made every
// later frame late), a flush while running keeps the graph's start for the new segment and lets
// its samples in. IBasicVideo gives the current image only while paused.
TEST(VideoRendererTiming, PicturesKeepComingAfterResumesAndFlushes)
{
    RendererGraph g;
    ASSERT_EQ(S_OK, g.built);
    g.source->StartPushing();
    ASSERT_TRUE(SUCCEEDED(g.control->Pause()));
    ASSERT_TRUE(g.Settled());
    HRESULT hr;
    EXPECT_EQ(0, g.Frame(&hr)) << "poster frame";
    ASSERT_EQ(S_OK, hr);
    // 25 pictures a second: well over half of them seen changing while running.
    const int kLeast = 12;
    ASSERT_TRUE(SUCCEEDED(g.control->Run()));
    EXPECT_GE(g.PictureChanges(1000, true), kLeast) << "first run";
    for (int round = 1; round <= 3; ++round) {
        ASSERT_TRUE(SUCCEEDED(g.control->Pause()));
        ASSERT_TRUE(g.Settled());
        // Paused: the picture holds still.
        EXPECT_EQ(0, g.PictureChanges(300, false)) << "pause " << round;
        ASSERT_TRUE(SUCCEEDED(g.control->Run()));
        EXPECT_GE(g.PictureChanges(1000, true), kLeast) << "run after pause " << round;
        EXPECT_NEAR(0.0, double(g.Lead()), 2500000.0) << "run after pause " << round;
    }
    for (int round = 1; round <= 2; ++round) {
        int before = g.source->flushes;
        g.source->flushRequested = true;
        ASSERT_TRUE(qvtest::WaitUntil([&] { return g.source->flushes > before; }, 5000));
        // The new segment's first frame is due 0.2 s after the flush.
        EXPECT_TRUE(qvtest::WaitUntil([&] { return g.Frame(&hr) == 0; }, 2000))
            << "flush " << round;
        EXPECT_GE(g.PictureChanges(1000, true), kLeast) << "after flush " << round;
        EXPECT_NEAR(0.0, double(g.Lead()), 2500000.0) << "after flush " << round;
    }
    long size = 0;
    EXPECT_EQ(S_OK, g.video->GetCurrentImage(&size, nullptr)) << "running";
    ASSERT_TRUE(SUCCEEDED(g.control->Pause()));
    ASSERT_TRUE(g.Settled());
    EXPECT_EQ(S_OK, g.video->GetCurrentImage(&size, nullptr)) << "paused";
    std::vector<long> dib((size_t(size) + 3) / 4);
    EXPECT_EQ(S_OK, g.video->GetCurrentImage(&size, dib.data())) << "paused";
    g.control->Stop();
    EXPECT_EQ(VFW_E_NOT_PAUSED, g.video->GetCurrentImage(&size, nullptr)) << "stopped";
}

// Frames that keep coming in time give no error; a queue that runs dry before the end of the
// stream is reported to the graph once (EC_ERRORABORT with E_FAIL), not again while it stays
// dry, and playback goes on with the frames that come after.
TEST(VideoRendererTiming, QueueRunningDryBeforeTheEndAborts)
{
    RendererGraph g;
    ASSERT_EQ(S_OK, g.built);
    IMediaEvent *events = nullptr;
    ASSERT_EQ(S_OK, g.graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void **>(&events)));
    // The next completion or abort within ms (0 when none), its first parameter in *p1; the
    // graph's other events are passed over.
    auto next = [&](DWORD ms, LONG_PTR *p1) {
        for (DWORD end = GetTickCount() + ms;;) {
            long code = 0;
            LONG_PTR a = 0, b = 0;
            LONG left = LONG(end - GetTickCount());
            if (events->GetEvent(&code, &a, &b, left > 0 ? (left < 50 ? left : 50) : 0) != S_OK) {
                if (left <= 0) return 0L;
                continue;
            }
            events->FreeEventParams(code, a, b);
            if (code == EC_COMPLETE || code == EC_ERRORABORT) {
                *p1 = a;
                return code;
            }
        }
    };
    g.source->StartPushing();
    ASSERT_TRUE(SUCCEEDED(g.control->Pause()));
    ASSERT_TRUE(g.Settled());
    ASSERT_TRUE(SUCCEEDED(g.control->Run()));
    LONG_PTR p1 = 0;
    EXPECT_GE(g.PictureChanges(1000, true), 12);
    EXPECT_EQ(0L, next(0, &p1)) << "while frames come in time";
    g.source->hold = true;
    long code = next(3000, &p1);
    EXPECT_EQ(long(EC_ERRORABORT), code);
    EXPECT_EQ(LONG_PTR(E_FAIL), p1);
    EXPECT_EQ(0L, next(500, &p1)) << "while the queue stays dry";
    // The graph runs on, and the pictures move again once frames come.
    OAFilterState state = -1;
    EXPECT_EQ(S_OK, g.control->GetState(0, &state));
    EXPECT_EQ(State_Running, state);
    g.source->hold = false;
    HRESULT hr = S_OK;
    int before = g.Frame(&hr);
    EXPECT_TRUE(qvtest::WaitUntil([&] { return g.Frame(&hr) != before; }, 3000));
    events->Release();
}
}  // namespace
