// The decoders' and renderers' own arithmetic, without a graph: the audio decoder's staging
// rounds and channel modes, the filters' property-page list, the sequence-header reads of the
// video decoder, the audio renderer's volume scale, the overlay clipping and the late-frame rule
// of the video renderer.
#include <windows.h>
#include <strmif.h>
#include <amvideo.h>
#include <dvdmedia.h>
#include <uuids.h>
#include <vfwmsgs.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "AudioDecoder.h"
#include "AudioRenderer.h"
#include "MpegGuids.h"
#include "PirelGuids.h"
#include "PropertyPage.h"
#include "VideoDecoder.h"
#include "VideoRenderer.h"
#include "VideoWindow.h"

namespace {
using Round = CMpegAudioDecoderFilter::Round;
using Stage = CMpegAudioDecoderFilter::Stage;

// A 10000-byte sample is staged in rounds of at most 4096 bytes and ends with one round
// without new input; a core that never consumes anything ends the rounds too (a full stage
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
        if (c.consumeLimit < 0 && c.failAt < 0) EXPECT_TRUE(consumed == input) << c.name;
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
    // Bits from byte 11's last bit on: load_intra, [64 bytes], load_non_intra, [64 bytes].
    std::vector<bool> bits;
    bits.push_back(intra);
    if (intra)
        for (int i = 0; i < 64 * 8; ++i) bits.push_back(((16 + i / 8) >> (7 - i % 8)) & 1);
    bits.push_back(nonIntra);
    if (nonIntra)
        for (int i = 0; i < 64 * 8; ++i) bits.push_back(((16) >> (7 - i % 8)) & 1);
    s[11] = BYTE((s[11] & 0xFE) | (bits[0] ? 1 : 0));
    BYTE cur = 0;
    int n = 0;
    for (size_t i = 1; i < bits.size(); ++i) {
        cur = BYTE(cur << 1 | (bits[i] ? 1 : 0));
        if (++n == 8) {
            s.push_back(cur);
            cur = 0;
            n = 0;
        }
    }
    if (n) s.push_back(BYTE(cur << (8 - n)));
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

TEST(VideoRendererTiming, LateFramesWithinASecondOfTheLastAccepted)
{
    const REFERENCE_TIME s = 10000000;
    EXPECT_TRUE(CVideoRendererFilter::IsLate(10 * s, 9 * s, 10 * s - s / 2));
    EXPECT_FALSE(CVideoRendererFilter::IsLate(10 * s, 9 * s, 10 * s - 3 * s / 2));
    EXPECT_FALSE(CVideoRendererFilter::IsLate(10 * s, 11 * s, 10 * s - s / 2));
}
}  // namespace
