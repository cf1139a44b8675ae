// Pirel's decoders and renderers in the platform's filter graph manager, on a recording of the
// simulated card: the graph plays to the end, the sound reaches the PulseAudio null sink with
// the recording's tone, the video renderer's and the still-capture filter's pictures are the
// frames of the position played (found among ffmpeg's decode of the recording), pause shows a
// poster frame and seeking moves the picture; IBasicAudio on the device; the property pages
// open in a window under Xvfb and apply their values.
#include <windows.h>
#include <control.h>
#include <tlhelp32.h>
#include <evcode.h>
#include <olectl.h>
#include <strmif.h>
#include <uuids.h>
#include <vfwmsgs.h>

#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "ComKit.h"
#include "FilterTestSupport.h"
#include "PirelGuids.h"
#include "PirelResources.h"
#include "StillCaptureFilter.h"
#include "TestKit.h"
#include "VideoRendererCounters.h"

using namespace pireltest;

namespace {

using qvtest::Connect;
using qvtest::Create;
using qvtest::Query;
using qvtest::Wide;
using Com = qvtest::ComScope;

// The recording and ffmpeg's view of it, made once per run.
struct Recording {
    std::string file;          // Windows path
    std::vector<BYTE> frames;  // ffmpeg's pictures, bottom-up BGR, one after another
    long width = 0, height = 0;
    double fps = 0;
    double tone = 0;  // dominant frequency of the left channel, Hz
    double loud = 0;  // seconds of tone
    size_t FrameCount() const { return width && height ? frames.size() / (width * height * 3) : 0; }
};
Recording g_rec;

// Frequency of the left channel from its zero crossings within the tone, and the seconds of
// tone (48 kHz, interleaved stereo 16-bit). The tone spans from the first to the last sample
// louder than a tenth of the peak; inside it, runs of 1 ms or more below that are gaps (the
// sound server plays silence while a stream it plays runs dry) and count neither crossings
// nor time: a crossing takes a tenth of the peak well under 1 ms for any tone above 50 Hz.
double ToneOf(const std::vector<BYTE> &raw, double *toneSeconds)
{
    const int16_t *s = reinterpret_cast<const int16_t *>(raw.data());
    size_t n = raw.size() / 4;
    int peak = 0;
    for (size_t i = 0; i < n; ++i) peak = abs(s[2 * i]) > peak ? abs(s[2 * i]) : peak;
    *toneSeconds = 0;
    if (peak < 100) return 0;
    const int quiet = peak / 10;
    const size_t kGap = 48;
    size_t first = n, last = 0;
    for (size_t i = 0; i < n; ++i)
        if (abs(s[2 * i]) >= quiet) {
            if (first == n) first = i;
            last = i;
        }
    if (first >= last) return 0;
    std::vector<bool> gap(last + 1 - first, false);
    for (size_t i = first; i <= last;) {
        size_t j = i;
        while (j <= last && abs(s[2 * j]) < quiet) ++j;
        if (j - i >= kGap)
            for (size_t k = i; k < j; ++k) gap[k - first] = true;
        i = j > i ? j : i + 1;
    }
    size_t crossings = 0, kept = 0;
    for (size_t i = first; i <= last; ++i) {
        if (gap[i - first]) continue;
        ++kept;
        if (i > first && !gap[i - 1 - first] && (s[2 * (i - 1)] < 0) != (s[2 * i] < 0)) ++crossings;
    }
    *toneSeconds = kept / 48000.0;
    return crossings / 2.0 / *toneSeconds;
}

// Index of ffmpeg's frame that the DIB (BITMAPINFOHEADER and rows) shows, and its mean
// absolute difference per byte.
int BestFrame(const std::vector<BYTE> &dib, double *error, const Recording &rec = g_rec)
{
    const BITMAPINFOHEADER *h = reinterpret_cast<const BITMAPINFOHEADER *>(dib.data());
    *error = 1e9;
    if (h->biWidth != rec.width || h->biHeight != rec.height) return -1;
    size_t row = size_t(rec.width) * 3, stride = (row + 3) & ~size_t(3);
    int best = -1;
    for (size_t f = 0; f < rec.FrameCount(); ++f) {
        const BYTE *ref = rec.frames.data() + f * row * rec.height;
        uint64_t sum = 0;
        for (long y = 0; y < rec.height; y += 2)
            for (size_t x = 0; x < row; x += 3)
                sum += abs(int(dib[40 + y * stride + x]) - int(ref[y * row + x]));
        double e = double(sum) / (rec.height / 2 * (row / 3));
        if (e < *error) {
            *error = e;
            best = int(f);
        }
    }
    return best;
}

// The DIB as a .bmp file in the test's output folder.
void SaveBitmap(const std::vector<BYTE> &dib, std::string name)
{
    for (char &c : name)
        if (c == ' ') c = '_';
    BITMAPFILEHEADER f = {};
    f.bfType = 0x4D42;
    f.bfSize = DWORD(sizeof f + dib.size());
    f.bfOffBits = sizeof f + 40;
    std::string bytes(reinterpret_cast<const char *>(&f), sizeof f);
    bytes.append(dib.begin(), dib.end());
    qvtest::WriteFileText(qvtest::OutputPathWindows(name), bytes);
}

class PirelPlayback : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Com com;
        ASSERT_EQ(S_OK, qvtest::CallServerEntry("Pirel.dll", "DllRegisterServer"));
        ASSERT_EQ(S_OK, qvtest::CallServerEntry("Lumsey.dll", "DllRegisterServer"));
        MakeRecording();
    }

    // A 4 s program stream recorded by the encoder API on the simulated card.
    static void MakeRecording()
    {
        std::string out = OutFolder("recording");
        g_rec.file = out + "recording.mpg";
        ASSERT_EQ("", RecordOnSimulatedCard(g_rec.file, 4));
        std::string u = UnixPath(g_rec.file);
        std::string probe = qvtest::ProbeEntries(u, "stream=width,height,avg_frame_rate");
        g_rec.width = atol(qvtest::FieldOf(probe, "width").c_str());
        g_rec.height = atol(qvtest::FieldOf(probe, "height").c_str());
        std::string rate = qvtest::FieldOf(probe, "avg_frame_rate");
        size_t slash = rate.find('/');
        g_rec.fps = slash == std::string::npos
                        ? atof(rate.c_str())
                        : atof(rate.c_str()) / atof(rate.c_str() + slash + 1);
        ASSERT_TRUE(
            qvtest::Ffmpeg(
                "-loglevel error -y -i '" + u +
                "' -map 0:v:0 -vf scale=in_range=pc:out_range=pc:in_color_matrix=bt601,vflip "
                "-pix_fmt bgr24 -f rawvideo '" +
                u + ".bgr' -map 0:a:0 -ac 2 -ar 48000 -f s16le '" + u + ".pcm'")
                .Ok());
        g_rec.frames = ReadAll(g_rec.file + ".bgr");
        g_rec.tone = ToneOf(ReadAll(g_rec.file + ".pcm"), &g_rec.loud);
        ASSERT_GT(g_rec.FrameCount(), 90u);
        ASSERT_GT(g_rec.tone, 100.0);
    }

    // Source, splitter, decoders and renderers (the still-capture filter for the video when
    // still is set, and no audio branch then).
    struct Graph {
        IGraphBuilder *graph = nullptr;
        IBaseFilter *audioDecoder = nullptr, *audioRenderer = nullptr, *videoRenderer = nullptr;
        IMediaControl *control = nullptr;
        IMediaSeeking *seeking = nullptr;
        IMediaEvent *events = nullptr;
        HRESULT built = E_FAIL;

        explicit Graph(bool still = false, const Recording &rec = g_rec)
        {
            graph = Create<IGraphBuilder>(CLSID_FilterGraph, IID_IGraphBuilder);
            IBaseFilter *source = Create<IBaseFilter>(CLSID_QuorvexFileSource, IID_IBaseFilter);
            IBaseFilter *splitter = Create<IBaseFilter>(CLSID_QuorvexMpegSplitter, IID_IBaseFilter);
            IBaseFilter *videoDecoder =
                Create<IBaseFilter>(CLSID_QuorvexMpegVideoDecoder, IID_IBaseFilter);
            videoRenderer = Create<IBaseFilter>(
                still ? CLSID_QuorvexStillCapture : CLSID_QuorvexVideoRenderer, IID_IBaseFilter);
            if (!still) {
                audioDecoder = Create<IBaseFilter>(CLSID_QuorvexMpegAudioDecoder, IID_IBaseFilter);
                audioRenderer = Create<IBaseFilter>(CLSID_QuorvexAudioRenderer, IID_IBaseFilter);
            }
            if (!graph || !source || !splitter || !videoDecoder || !videoRenderer ||
                (!still && (!audioDecoder || !audioRenderer))) {
                if (source) source->Release();
                if (splitter) splitter->Release();
                if (videoDecoder) videoDecoder->Release();
                return;
            }
            IFileSourceFilter *load = Query<IFileSourceFilter>(source, IID_IFileSourceFilter);
            built = load->Load(Wide(rec.file).c_str(), nullptr);
            load->Release();
            graph->AddFilter(source, L"source");
            graph->AddFilter(splitter, L"splitter");
            graph->AddFilter(videoDecoder, L"video decoder");
            graph->AddFilter(videoRenderer, L"video renderer");
            if (!still) {
                graph->AddFilter(audioDecoder, L"audio decoder");
                graph->AddFilter(audioRenderer, L"audio renderer");
            }
            if (SUCCEEDED(built)) built = Connect(graph, source, splitter);
            // The splitter's pins: audio first, then video.
            if (SUCCEEDED(built)) built = Connect(graph, splitter, videoDecoder, 1);
            if (SUCCEEDED(built)) built = Connect(graph, videoDecoder, videoRenderer);
            if (SUCCEEDED(built) && !still) built = Connect(graph, splitter, audioDecoder, 0);
            if (SUCCEEDED(built) && !still) built = Connect(graph, audioDecoder, audioRenderer);
            source->Release();
            splitter->Release();
            videoDecoder->Release();
            control = Query<IMediaControl>(graph, IID_IMediaControl);
            seeking = Query<IMediaSeeking>(graph, IID_IMediaSeeking);
            events = Query<IMediaEvent>(graph, IID_IMediaEvent);
        }
        ~Graph()
        {
            if (control) {
                control->Stop();
                control->Release();
            }
            if (seeking) seeking->Release();
            if (events) events->Release();
            if (audioDecoder) audioDecoder->Release();
            if (audioRenderer) audioRenderer->Release();
            if (videoRenderer) videoRenderer->Release();
            if (graph) graph->Release();
        }
        // Paused, with the state change complete (bounded).
        HRESULT PauseAndSettle()
        {
            HRESULT hr = control->Pause();
            if (FAILED(hr)) return hr;
            OAFilterState s;
            return control->GetState(10000, &s);
        }
        LONGLONG Position()
        {
            LONGLONG t = -1;
            seeking->GetCurrentPosition(&t);
            return t;
        }
        // The picture the video renderer (or the still-capture filter) shows now, in any state.
        std::vector<BYTE> Image(HRESULT *hr)
        {
            long size = 0;
            std::vector<BYTE> dib;
            // The renderer's own test interface: IBasicVideo gives the image only while paused.
            if (IVideoRendererCounters *shown = Query<IVideoRendererCounters>(
                    videoRenderer, IID_IVideoRendererCounters)) {
                *hr = shown->GetShownImage(&size, nullptr);
                if (SUCCEEDED(*hr)) {
                    dib.resize(size_t(size));
                    *hr = shown->GetShownImage(&size, reinterpret_cast<long *>(dib.data()));
                }
                shown->Release();
            } else if (IStillCaptureImage *sc =
                           Query<IStillCaptureImage>(videoRenderer, IID_IStillCaptureImage)) {
                *hr = sc->GetCurrentImage(&size, nullptr);
                if (SUCCEEDED(*hr)) {
                    dib.resize(size_t(size));
                    *hr = sc->GetCurrentImage(&size, dib.data());
                }
                sc->Release();
            } else {
                *hr = E_NOINTERFACE;
            }
            return dib;
        }
    };

    // The frame index the picture shows, checked against the frame time at position t.
    void ExpectPictureNear(Graph &g, LONGLONG t, double before, double after, const char *what)
    {
        HRESULT hr;
        std::vector<BYTE> dib = g.Image(&hr);
        ASSERT_EQ(S_OK, hr) << what << " 0x" << std::hex << hr;
        SaveBitmap(dib, std::string(what) + ".bmp");
        double error;
        int best = BestFrame(dib, &error);
        double at = double(t) / 1e7 * g_rec.fps;
        printf("%s: frame %d (error %.2f) at position frame %.1f\n", what, best, error, at);
        EXPECT_LT(error, 12.0) << what;
        EXPECT_GE(best, at - before * g_rec.fps) << what << ": frame " << best << " at " << at;
        EXPECT_LE(best, at + after * g_rec.fps) << what << ": frame " << best << " at " << at;
    }

    Com com_;
};

// Played to the end: completion arrives, the null sink's monitor recorded the recording's
// tone for about its length, and the picture at the end is the last frames'.
TEST_F(PirelPlayback, RecordingPlaysToTheEndWithItsToneAndPictures)
{
    char server[512] = "";
    ASSERT_TRUE(GetEnvironmentVariableA("PULSE_SERVER", server, sizeof server))
        << "the harness starts a PulseAudio daemon (tools/wine-env.sh qv_wine_start)";
    std::string out = qvtest::OutputDir();
    std::string capture = out + "monitor.raw", pidFile = out + "parec.pid";
    ASSERT_TRUE(qvtest::RunHostCommand("rm -f " + qvtest::ShellQuote(capture) +
                                       "; parec -d qv_null.monitor --raw "
                                       "--format=s16le --rate=48000 --channels=2 " +
                                       qvtest::ShellQuote(capture) +
                                       " </dev/null >/dev/null 2>&1 & echo $! > " +
                                       qvtest::ShellQuote(pidFile))
                    .Ok());
    struct StopRecorder {
        std::string pidFile;
        ~StopRecorder()
        {
            qvtest::RunHostCommand("kill $(cat " + qvtest::ShellQuote(pidFile) + ")");
        }
    } recorder{pidFile};
    // Recording already (the monitor gives silence while nothing plays): 0.2 s captured.
    std::string captureWin = qvtest::UnixToWindowsPath(capture);
    ASSERT_TRUE(qvtest::WaitUntil(
        [&] {
            WIN32_FILE_ATTRIBUTE_DATA a;
            return GetFileAttributesExA(captureWin.c_str(), GetFileExInfoStandard, &a) &&
                   a.nFileSizeLow > 38400;
        },
        10000, 20));
    {
        Graph g;
        ASSERT_EQ(S_OK, g.built);
        ASSERT_EQ(S_OK, g.PauseAndSettle());
        ASSERT_EQ(S_OK, g.control->Run());
        // To the end without an abort: a video queue that runs dry for a moment is no error.
        int aborts = 0;
        bool complete = false;
        DWORD until = GetTickCount() + 30000;
        while (!complete && LONG(until - GetTickCount()) > 0) {
            long code;
            LONG_PTR p1, p2;
            if (g.events->GetEvent(&code, &p1, &p2, 100) != S_OK) continue;
            aborts += code == EC_ERRORABORT;
            complete = code == EC_COMPLETE;
            g.events->FreeEventParams(code, p1, p2);
        }
        ASSERT_TRUE(complete);
        EXPECT_EQ(0, aborts);
        // Wine's waveOut reports buffers played a little before the sink has them: the graph
        // keeps running until the monitor falls silent (bounded), then the lag is reported.
        DWORD completed = GetTickCount();
        EXPECT_TRUE(qvtest::WaitUntil(
            [&] {
                std::vector<BYTE> raw = qvtest::ReadFileBytes(captureWin);
                if (raw.size() < 9600 * 4) return false;
                const int16_t *s =
                    reinterpret_cast<const int16_t *>(raw.data() + raw.size() / 4 * 4 - 4800 * 4);
                for (int i = 0; i < 4800; ++i)
                    if (abs(s[2 * i]) > 1000) return false;
                return true;
            },
            3000, 50));
        printf("sink fell silent %lu ms after completion\n", GetTickCount() - completed);
        ASSERT_EQ(S_OK, g.control->Pause());
        ExpectPictureNear(g, g.Position(), 1.0, 0.2, "at the end");
    }
    double loud = 0;
    double tone = ToneOf(qvtest::ReadFileBytes(captureWin), &loud);
    EXPECT_NEAR(g_rec.tone, tone, g_rec.tone * 0.02) << "recorded " << loud << " s of sound";
    // Most of it: under Wine some tenths of a second of the 4 s do not reach the sink.
    printf(
        "the sink held %.2f s of the recording's %.2f s of tone at %.1f Hz (recording %.1f Hz)\n",
        loud, g_rec.loud, tone, g_rec.tone);
    EXPECT_GT(loud, g_rec.loud * 0.75) << "of " << g_rec.loud << " s";
}

// Paused from stopped, the first frame is shown at once; seeks while paused, playing and a pause
// after playing show the frames of their positions.
TEST_F(PirelPlayback, PosterFrameAndSeeksMoveThePicture)
{
    Graph g;
    ASSERT_EQ(S_OK, g.built);
    ASSERT_EQ(S_OK, g.PauseAndSettle());
    ExpectPictureNear(g, 0, 0.0, 0.2, "poster frame");
    // With the window shown the renderer has built its overlay where DirectDraw allows; an
    // overlay without colour controls (Wine's) refuses them: the call answers S_OK all the same
    // and the kept record stays as it was, so GetColorControls tells what is in force.
    IVideoRendererSettings *settings =
        Query<IVideoRendererSettings>(g.videoRenderer, IID_IVideoRendererSettings);
    ASSERT_NE(nullptr, settings);
    DDCOLORCONTROL cc = {}, before = {}, back = {};
    settings->GetColorControls(&before);
    cc.dwSize = sizeof cc;
    cc.dwFlags = DDCOLOR_BRIGHTNESS;
    cc.lBrightness = 750;
    EXPECT_EQ(S_OK, settings->SetColorControls(&cc));
    settings->GetColorControls(&back);
    printf("colour controls on the shown window: %s\n",
           back.lBrightness == 750 ? "applied" : "refused by the overlay");
    EXPECT_TRUE(memcmp(&back, &cc, sizeof cc) == 0 || memcmp(&back, &before, sizeof cc) == 0);
    settings->Release();
    for (LONGLONG t : {25000000LL, 10000000LL, 30000000LL}) {
        LONGLONG at = t;
        ASSERT_EQ(S_OK, g.seeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr,
                                                AM_SEEKING_NoPositioning));
        ASSERT_EQ(S_OK, g.PauseAndSettle());
        ExpectPictureNear(g, t, 0.8, 0.2, "after a seek");
    }
    LONGLONG start = 5000000;
    ASSERT_EQ(S_OK, g.seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr,
                                            AM_SEEKING_NoPositioning));
    ASSERT_EQ(S_OK, g.control->Run());
    qvtest::WaitUntil([&] { return g.Position() > 20000000; }, 10000, 20);
    ExpectPictureNear(g, g.Position(), 0.8, 0.3, "while running");
    ASSERT_EQ(S_OK, g.PauseAndSettle());
    // The splitter starts at the group of pictures that holds the position: up to one group
    // (0.5 s) earlier.
    ExpectPictureNear(g, g.Position(), 0.8, 0.3, "paused after playing");
}

// Two pause/run rounds in the middle of playing: after each resume the pictures keep coming
// (many changes a second) and move on by the time run since the first round, and while paused
// the picture holds still. The platform's graph reports positions that jump ahead after a
// pause, so the pictures are checked against the time the test ran the graph. The first run
// waits for its first new picture.
TEST_F(PirelPlayback, PicturesFollowThePositionAcrossPauses)
{
    Graph g;
    ASSERT_EQ(S_OK, g.built);
    ASSERT_EQ(S_OK, g.PauseAndSettle());
    HRESULT hr;
    // Distinct pictures seen over ms milliseconds of polling.
    auto changes = [&](DWORD ms) {
        std::vector<BYTE> last = g.Image(&hr);
        int n = 0;
        for (DWORD end = GetTickCount() + ms; LONG(end - GetTickCount()) > 0;) {
            qvtest::PumpMessagesFor(5);
            std::vector<BYTE> now = g.Image(&hr);
            if (hr == S_OK && now != last) ++n;
            last.swap(now);
        }
        return n;
    };
    auto shown = [&](const char *what) {
        std::vector<BYTE> dib = g.Image(&hr);
        EXPECT_EQ(S_OK, hr) << what;
        double error = 0;
        int best = hr == S_OK ? BestFrame(dib, &error) : -1;
        EXPECT_LT(error, 12.0) << what;
        return best;
    };
    DWORD ran = 0, firstRan = 0;
    int firstFrame = -1;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        DWORD started = GetTickCount();
        std::vector<BYTE> before = g.Image(&hr);
        ASSERT_TRUE(SUCCEEDED(g.control->Run()));
        DWORD runCall = GetTickCount() - started;
        ASSERT_TRUE(qvtest::WaitUntil([&] { return g.Image(&hr) != before; }, 5000, 5))
            << "no new picture after the run";
        printf("round %d: Run took %lu ms, the first new picture came after %lu ms\n", round,
               runCall, GetTickCount() - started);
        // About 30 pictures a second: well over a third of them seen changing.
        int seen = changes(800);
        int frame = shown("running");
        DWORD at = ran + (GetTickCount() - started);
        printf("round %d: %d picture changes; frame %d after %lu ms run\n", round, seen, frame,
               at);
        EXPECT_GE(seen, 10);
        if (round == 0) {
            firstFrame = frame;
            firstRan = at;
        } else {
            double expected = firstFrame + (at - firstRan) / 1000.0 * g_rec.fps;
            EXPECT_NEAR(expected, frame, 0.3 * g_rec.fps) << "frame " << frame;
        }
        if (round == 2) break;
        ran += GetTickCount() - started;
        ASSERT_TRUE(SUCCEEDED(g.control->Pause()));
        OAFilterState state;
        ASSERT_EQ(S_OK, g.control->GetState(10000, &state));
        EXPECT_EQ(0, changes(300)) << "paused";
    }
}

// The overlay is built once as the renderer pauses from stopped, before anything streams; a
// device that refuses it (Wine's) is not asked again for the connection. Hiding and showing
// the window while running then neither builds nor holds the pictures or the still image.
TEST_F(PirelPlayback, OverlayIsBuiltBeforeStreamingAndNotOnEachShow)
{
    Graph g;
    ASSERT_EQ(S_OK, g.built);
    IVideoRendererCounters *counters =
        Query<IVideoRendererCounters>(g.videoRenderer, IID_IVideoRendererCounters);
    IVideoWindow *window = Query<IVideoWindow>(g.videoRenderer, IID_IVideoWindow);
    ASSERT_NE(nullptr, counters);
    ASSERT_NE(nullptr, window);
    LONG builds = -1, support = -1;
    ASSERT_EQ(S_OK, counters->GetOverlayBuilds(&builds, &support));
    EXPECT_EQ(0, builds) << "connected and stopped";
    EXPECT_EQ(kOverlayUntried, support);
    ASSERT_EQ(S_OK, g.PauseAndSettle());
    counters->GetOverlayBuilds(&builds, &support);
    printf("after the pause: %ld overlay builds, support %ld\n", builds, support);
    EXPECT_EQ(1, builds) << "built by the pause";
    EXPECT_NE(kOverlayUntried, support);
    const LONG decided = support;

    HRESULT hr;
    std::vector<BYTE> before = g.Image(&hr);
    ASSERT_TRUE(SUCCEEDED(g.control->Run()));
    // Running builds nothing more: the overlay the pause decided on is the one shown.
    counters->GetOverlayBuilds(&builds, &support);
    EXPECT_EQ(1, builds) << "built again by the run";
    EXPECT_EQ(decided, support);
    ASSERT_TRUE(qvtest::WaitUntil([&] { return g.Image(&hr) != before; }, 5000, 5))
        << "no new picture after the run";
    const int kShows = 3;
    for (int i = 0; i < kShows; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(S_OK, window->put_Visible(0));
        ASSERT_EQ(S_OK, window->put_Visible(-1));
        std::vector<BYTE> last = g.Image(&hr);
        EXPECT_EQ(S_OK, hr) << "the still image while shown";
        EXPECT_FALSE(last.empty());
        ASSERT_TRUE(qvtest::WaitUntil([&] { return g.Image(&hr) != last; }, 5000, 5))
            << "the pictures held after the show";
        OAFilterState state = State_Stopped;
        ASSERT_EQ(S_OK, g.control->GetState(0, &state));
        EXPECT_EQ(State_Running, state);
    }
    // A hide releases a built overlay and the show builds it again (Wine's DirectDraw may
    // then refuse it); a refused one is never built again.
    counters->GetOverlayBuilds(&builds, &support);
    printf("after the shows: %ld overlay builds, support %ld\n", builds, support);
    if (decided == kOverlayRefused) {
        EXPECT_EQ(1, builds) << "a refused overlay was built again";
        EXPECT_EQ(kOverlayRefused, support);
    } else {
        EXPECT_LE(builds, 1 + kShows);
        EXPECT_NE(kOverlayUntried, support);
    }

    // Stopped and paused again: a refusal holds for the connection.
    const LONG refusedAt = support == kOverlayRefused ? builds : -1;
    // Stop may answer S_FALSE while a filter is still on its way down; the state is what counts.
    ASSERT_TRUE(SUCCEEDED(g.control->Stop()));
    OAFilterState stopped = State_Running;
    ASSERT_TRUE(qvtest::WaitUntil(
        [&] { return g.control->GetState(0, &stopped) == S_OK && stopped == State_Stopped; }, 5000,
        5));
    ASSERT_EQ(S_OK, g.PauseAndSettle());
    counters->GetOverlayBuilds(&builds, &support);
    printf("after a stop and a pause: %ld overlay builds, support %ld\n", builds, support);
    if (refusedAt >= 0) {
        EXPECT_EQ(refusedAt, builds);
        EXPECT_EQ(kOverlayRefused, support);
    }
    window->Release();
    counters->Release();
}

// The still-capture filter at the end of the video branch sees the same frames.
TEST_F(PirelPlayback, StillCaptureShowsThePositionPlayed)
{
    Graph g(true);
    ASSERT_EQ(S_OK, g.built);
    LONGLONG t = 20000000;
    ASSERT_EQ(S_OK, g.seeking->SetPositions(&t, AM_SEEKING_AbsolutePositioning, nullptr,
                                            AM_SEEKING_NoPositioning));
    ASSERT_EQ(S_OK, g.control->Run());
    long code = 0;
    ASSERT_EQ(S_OK, g.events->WaitForCompletion(30000, &code));
    ASSERT_EQ(S_OK, g.control->Pause());
    ExpectPictureNear(g, g.Position(), 1.0, 0.2, "still capture at the end");
}

// A seek lands on the frame that holds its target, not on the start of the group of pictures
// that holds it: the pictures before the target are decoded as references only. Checked on
// the card's recording and on ffmpeg's MPEG-2 with open groups of 12 (two B pictures each),
// against ffmpeg's decode of each file, at times inside groups and between frames.
TEST_F(PirelPlayback, SeeksShowTheExactFrame)
{
    Recording open;
    open.file = OutFolder("exact_seek") + "open_gop.mpg";
    std::string u = UnixPath(open.file);
    ASSERT_TRUE(qvtest::Ffmpeg("-v error -y -f lavfi -i testsrc=size=352x288:rate=25 -f lavfi "
                               "-i sine=frequency=1000:sample_rate=48000 -t 4 -c:v mpeg2video "
                               "-b:v 4M -g 12 -bf 2 -c:a mp2 -f vob '" + u + "'")
                    .Ok());
    ASSERT_TRUE(qvtest::Ffmpeg("-loglevel error -y -i '" + u +
                               "' -map 0:v:0 -vf scale=in_range=pc:out_range=pc:"
                               "in_color_matrix=bt601,vflip -pix_fmt bgr24 -f rawvideo '" + u +
                               ".bgr'")
                    .Ok());
    open.frames = ReadAll(open.file + ".bgr");
    open.width = 352;
    open.height = 288;
    open.fps = 25;
    ASSERT_EQ(100u, open.FrameCount());
    // ffmpeg's file (25 Hz, groups from frame 10 on every 12 frames): times in 100 ns at a
    // frame's start, inside frames, on the two B pictures that open a group, and in a frame's
    // last eighth (which means the next frame).
    std::vector<LONGLONG> openTimes = {10800000, 16000000, 23300000, 33200000, 10790000, 5600000};
    // The card's recording (29.97 Hz, groups of 15 opening with two B pictures): the middles of
    // frames, the group's first pictures among them (the position's time code runs 0.1 % ahead
    // of the pictures' clock, well within half a frame).
    std::vector<LONGLONG> cardTimes;
    for (int k : {16, 31, 27, 48, 62, 99})
        cardTimes.push_back(LONGLONG((k + 0.5) / g_rec.fps * 1e7));
    const struct {
        const Recording *rec;
        const std::vector<LONGLONG> *times;
    } kFiles[] = {{&g_rec, &cardTimes}, {&open, &openTimes}};
    for (const auto &f : kFiles) {
        Graph g(false, *f.rec);
        ASSERT_EQ(S_OK, g.built);
        ASSERT_EQ(S_OK, g.PauseAndSettle());
        for (LONGLONG t : *f.times) {
            LONGLONG at = t;
            ASSERT_EQ(S_OK, g.seeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr,
                                                    AM_SEEKING_NoPositioning));
            ASSERT_EQ(S_OK, g.PauseAndSettle());
            HRESULT hr;
            std::vector<BYTE> dib = g.Image(&hr);
            ASSERT_EQ(S_OK, hr);
            double error;
            int best = BestFrame(dib, &error, *f.rec);
            int want = int(floor(double(t) / 1e7 * f.rec->fps + 0.125));
            EXPECT_LT(error, 12.0) << f.rec->file << " at " << t;
            EXPECT_EQ(want, best) << f.rec->file << " at " << t << " (error " << error << ")";
        }
    }
}

// A flush while running (the splitter's own position moved, no pause around it) leaves the
// renderers taking samples: the video plays on to completion, and the graph stops within a
// bound (a renderer that closed its gate at the flush held the decoder's delivery, and with it
// the decoder's receive lock, for ever).
TEST_F(PirelPlayback, FlushWhileRunningPlaysOnAndStops)
{
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Graph g;
        ASSERT_EQ(S_OK, g.built);
        IBaseFilter *splitter = nullptr;
        ASSERT_EQ(S_OK, g.graph->FindFilterByName(L"splitter", &splitter));
        IMediaPosition *position = Query<IMediaPosition>(splitter, IID_IMediaPosition);
        splitter->Release();
        ASSERT_NE(nullptr, position);
        ASSERT_TRUE(SUCCEEDED(g.control->Run()));
        ASSERT_TRUE(qvtest::WaitUntil([&] { return g.Position() > 3000000; }, 10000, 10));
        EXPECT_EQ(S_OK, position->put_CurrentPosition(2.5 + 0.3 * round));
        position->Release();
        long code = 0;
        EXPECT_EQ(S_OK, g.events->WaitForCompletion(15000, &code));
        EXPECT_EQ(EC_COMPLETE, code);
        struct Stopper {
            static DWORD WINAPI Proc(void *c)
            {
                return DWORD(static_cast<IMediaControl *>(c)->Stop());
            }
        };
        HANDLE stop = CreateThread(nullptr, 0, Stopper::Proc, g.control, 0, nullptr);
        ASSERT_NE(nullptr, stop);
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(stop, 10000));
        CloseHandle(stop);
    }
}

// The audio decoder's PCM, dumped, against ffmpeg's decode of the same recording.
TEST_F(PirelPlayback, AudioDecoderOutputMatchesFfmpeg)
{
    IGraphBuilder *graph = Create<IGraphBuilder>(CLSID_FilterGraph, IID_IGraphBuilder);
    IBaseFilter *source = Create<IBaseFilter>(CLSID_QuorvexFileSource, IID_IBaseFilter);
    IBaseFilter *splitter = Create<IBaseFilter>(CLSID_QuorvexMpegSplitter, IID_IBaseFilter);
    IBaseFilter *decoder = Create<IBaseFilter>(CLSID_QuorvexMpegAudioDecoder, IID_IBaseFilter);
    IBaseFilter *dump = Create<IBaseFilter>(CLSID_QuorvexDump, IID_IBaseFilter);
    ASSERT_TRUE(graph && source && splitter && decoder && dump);
    IFileSourceFilter *load = Query<IFileSourceFilter>(source, IID_IFileSourceFilter);
    ASSERT_EQ(S_OK, load->Load(Wide(g_rec.file).c_str(), nullptr));
    load->Release();
    std::string pcm = OutFolder("decoded") + "audio.pcm";
    IFileSinkFilter *sink = Query<IFileSinkFilter>(dump, IID_IFileSinkFilter);
    ASSERT_EQ(S_OK, sink->SetFileName(Wide(pcm).c_str(), nullptr));
    sink->Release();
    graph->AddFilter(source, L"source");
    graph->AddFilter(splitter, L"splitter");
    graph->AddFilter(decoder, L"decoder");
    graph->AddFilter(dump, L"dump");
    ASSERT_EQ(S_OK, Connect(graph, source, splitter));
    ASSERT_EQ(S_OK, Connect(graph, splitter, decoder, 0));
    ASSERT_EQ(S_OK, Connect(graph, decoder, dump));
    IMediaControl *control = Query<IMediaControl>(graph, IID_IMediaControl);
    IMediaEvent *events = Query<IMediaEvent>(graph, IID_IMediaEvent);
    ASSERT_EQ(S_OK, control->Run());
    long code = 0;
    EXPECT_EQ(S_OK, events->WaitForCompletion(30000, &code));
    EXPECT_EQ(EC_COMPLETE, code);
    control->Stop();
    control->Release();
    events->Release();
    for (IBaseFilter *f : {source, splitter, decoder, dump}) f->Release();
    graph->Release();
    std::vector<BYTE> ours = ReadAll(pcm), theirs = ReadAll(g_rec.file + ".pcm");
    ASSERT_EQ(theirs.size(), ours.size());
    int worst = 0;
    for (size_t i = 0; i + 1 < ours.size(); i += 2) {
        int a = int16_t(ours[i] | ours[i + 1] << 8), b = int16_t(theirs[i] | theirs[i + 1] << 8);
        worst = abs(a - b) > worst ? abs(a - b) : worst;
    }
    EXPECT_LE(worst, 2);
}

// A system stream of layer III frames whose contents cannot be decoded (big values past the
// spectrum):
// the decoder reports one EC_ERRORABORT, not one per failing round, and the stream still ends.
TEST_F(PirelPlayback, UndecodableAudioAbortsOnce)
{
    std::vector<BYTE> es;
    for (int f = 0; f < 200; ++f) {
        const BYTE header[4] = {0xFF, 0xFB, 0x90, 0x00};  // MPEG-1 layer III, 128 kbit/s, 44.1 kHz
        es.insert(es.end(), header, header + 4);
        es.insert(es.end(), 417 - 4, 0xFF);
    }
    std::string folder = OutFolder("undecodable"), file = folder + "wrapped.mpg";
    WriteAll(folder + "layer3.mp3", es);
    std::string u = UnixPath(folder);
    ASSERT_TRUE(
        qvtest::Ffmpeg(
            "-loglevel error -y -f lavfi -i testsrc=size=160x120:rate=25:duration=2 -f mp3 -i '" +
            u + "layer3.mp3' -map 0:v -map 1:a -c:v mpeg1video -c:a copy -f mpeg '" + u +
            "wrapped.mpg'")
            .Ok());
    IGraphBuilder *graph = Create<IGraphBuilder>(CLSID_FilterGraph, IID_IGraphBuilder);
    IBaseFilter *source = Create<IBaseFilter>(CLSID_QuorvexFileSource, IID_IBaseFilter);
    IBaseFilter *splitter = Create<IBaseFilter>(CLSID_QuorvexMpegSplitter, IID_IBaseFilter);
    IBaseFilter *decoder = Create<IBaseFilter>(CLSID_QuorvexMpegAudioDecoder, IID_IBaseFilter);
    IBaseFilter *sink = Create<IBaseFilter>(CLSID_QuorvexNullRenderer, IID_IBaseFilter);
    ASSERT_TRUE(graph && source && splitter && decoder && sink);
    IFileSourceFilter *load = Query<IFileSourceFilter>(source, IID_IFileSourceFilter);
    ASSERT_EQ(S_OK, load->Load(Wide(file).c_str(), nullptr));
    load->Release();
    graph->AddFilter(source, L"source");
    graph->AddFilter(splitter, L"splitter");
    graph->AddFilter(decoder, L"decoder");
    graph->AddFilter(sink, L"sink");
    ASSERT_EQ(S_OK, Connect(graph, source, splitter));
    ASSERT_EQ(S_OK, Connect(graph, splitter, decoder, 0));
    ASSERT_EQ(S_OK, Connect(graph, decoder, sink));
    IMediaControl *control = Query<IMediaControl>(graph, IID_IMediaControl);
    IMediaEvent *events = Query<IMediaEvent>(graph, IID_IMediaEvent);
    ASSERT_EQ(S_OK, control->Run());
    int aborts = 0;
    bool complete = false;
    DWORD until = GetTickCount() + 10000;
    while (!complete && LONG(until - GetTickCount()) > 0) {
        long code;
        LONG_PTR p1, p2;
        if (events->GetEvent(&code, &p1, &p2, 100) != S_OK) continue;
        if (code == EC_ERRORABORT) ++aborts;
        complete = code == EC_COMPLETE;
        events->FreeEventParams(code, p1, p2);
    }
    EXPECT_TRUE(complete);
    EXPECT_EQ(1, aborts);
    control->Stop();
    control->Release();
    events->Release();
    for (IBaseFilter *f : {source, splitter, decoder, sink}) f->Release();
    graph->Release();
}

// Pirel in another folder uses the cores of that folder, whatever the current directory.
TEST_F(PirelPlayback, DecoderCoresComeFromPirelsOwnFolder)
{
    std::string folder = OutFolder("relocated");
    std::string bin = qvtest::BinaryDirWindows();
    if (bin.back() != '\\') bin += '\\';
    for (const char *dll : {"Pirel.dll", "Solvane.dll", "Vimbrel.dll"})
        ASSERT_TRUE(CopyFileA((bin + dll).c_str(), (folder + dll).c_str(), FALSE)) << dll;
    char before[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, before);
    HMODULE pirel = LoadLibraryA((folder + "Pirel.dll").c_str());
    ASSERT_NE(nullptr, pirel);
    typedef HRESULT(STDAPICALLTYPE * GetClassObjectFn)(REFCLSID, REFIID, void **);
    auto get = reinterpret_cast<GetClassObjectFn>(GetProcAddress(pirel, "DllGetClassObject"));
    ASSERT_NE(nullptr, get);
    std::vector<IUnknown *> filters;
    for (const CLSID *clsid : {&CLSID_QuorvexMpegAudioDecoder, &CLSID_QuorvexMpegVideoDecoder}) {
        IClassFactory *factory = nullptr;
        ASSERT_EQ(S_OK, get(*clsid, IID_IClassFactory, reinterpret_cast<void **>(&factory)));
        IUnknown *filter = nullptr;
        EXPECT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IUnknown,
                                                reinterpret_cast<void **>(&filter)));
        factory->Release();
        if (filter) filters.push_back(filter);
    }
    char after[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, after);
    EXPECT_STREQ(before, after);
    // The process holds the relocated cores while the filters live.
    int relocated = 0;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, GetCurrentProcessId());
    MODULEENTRY32 m = {};
    m.dwSize = sizeof m;
    for (BOOL ok = Module32First(snap, &m); ok; ok = Module32Next(snap, &m)) {
        std::string path = m.szExePath;
        if (_stricmp(path.c_str(), (folder + "Solvane.dll").c_str()) == 0 ||
            _stricmp(path.c_str(), (folder + "Vimbrel.dll").c_str()) == 0)
            ++relocated;
    }
    CloseHandle(snap);
    EXPECT_EQ(2, relocated);
    for (IUnknown *f : filters) f->Release();
    FreeLibrary(pirel);
}

// IBasicAudio on the open device: 1/100 dB volume, balance that does not accumulate.
TEST_F(PirelPlayback, BasicAudioVolumeAndBalance)
{
    Graph g;
    ASSERT_EQ(S_OK, g.built);
    IBasicAudio *audio = Query<IBasicAudio>(g.audioRenderer, IID_IBasicAudio);
    ASSERT_NE(nullptr, audio);
    long v = 0;
    EXPECT_EQ(E_FAIL, audio->get_Volume(&v));  // closed while stopped
    ASSERT_EQ(S_OK, g.PauseAndSettle());
    EXPECT_EQ(E_INVALIDARG, audio->put_Volume(1));
    EXPECT_EQ(E_INVALIDARG, audio->put_Volume(-10001));
    EXPECT_EQ(E_INVALIDARG, audio->put_Balance(10001));
    ASSERT_EQ(S_OK, audio->put_Volume(-2000));
    ASSERT_EQ(S_OK, audio->get_Volume(&v));
    EXPECT_NEAR(-2000, v, 2);
    long b = 0;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(S_OK, audio->put_Balance(-1000));
        ASSERT_EQ(S_OK, audio->get_Balance(&b));
        EXPECT_NEAR(-1000, b, 3) << "call " << i;
    }
    ASSERT_EQ(S_OK, audio->get_Volume(&v));
    EXPECT_NEAR(-2000, v, 2);
    ASSERT_EQ(S_OK, audio->put_Balance(500));
    ASSERT_EQ(S_OK, audio->get_Balance(&b));
    EXPECT_NEAR(500, b, 3);
    audio->Release();
}

// A property page site that counts the dirty reports.
struct Site : public qvtest::Unowned<IPropertyPageSite> {
    Site() : Unowned(IID_IPropertyPageSite) {}
    int dirty = 0;
    HRESULT STDMETHODCALLTYPE OnStatusChange(DWORD flags) override
    {
        if (flags & PROPPAGESTATUS_DIRTY) ++dirty;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetLocaleID(LCID *id) override
    {
        *id = LOCALE_USER_DEFAULT;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPageContainer(IUnknown **out) override
    {
        *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG *) override { return S_FALSE; }
};

// A filter's page in a frame window of ours: opened, shown, clicked, applied.
struct OpenPage {
    IPropertyPage *page = nullptr;
    HWND frame = nullptr, dialog = nullptr;
    HRESULT activated = E_FAIL;
    Site site;
    OpenPage(IUnknown *filter, const char *title)
    {
        ISpecifyPropertyPages *specify =
            Query<ISpecifyPropertyPages>(filter, IID_ISpecifyPropertyPages);
        if (!specify) return;
        CAUUID pages = {};
        specify->GetPages(&pages);
        specify->Release();
        if (pages.cElems != 1) return;
        page = Create<IPropertyPage>(pages.pElems[0], IID_IPropertyPage);
        CoTaskMemFree(pages.pElems);
        if (!page) return;
        PROPPAGEINFO info = {};
        page->GetPageInfo(&info);
        CoTaskMemFree(info.pszTitle);
        frame = CreateWindowExA(0,
                                qvtest::RegisterWindowClass("PirelPageFrame", DefWindowProcA,
                                                            HBRUSH(COLOR_BTNFACE + 1)),
                                title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, info.size.cx + 40,
                                info.size.cy + 60, nullptr, nullptr, GetModuleHandleA(nullptr),
                                nullptr);
        page->SetPageSite(&site);
        page->SetObjects(1, &filter);
        RECT r = {10, 10, 10 + info.size.cx, 10 + info.size.cy};
        activated = page->Activate(frame, &r, FALSE);
        if (SUCCEEDED(activated)) dialog = GetWindow(frame, GW_CHILD);
        qvtest::PumpMessagesFor(200);
    }
    ~OpenPage()
    {
        if (page) {
            page->Deactivate();
            page->SetObjects(0, nullptr);
            page->SetPageSite(nullptr);
            page->Release();
        }
        if (frame) DestroyWindow(frame);
    }
    void Click(int id)
    {
        SendMessageA(GetDlgItem(dialog, id), BM_CLICK, 0, 0);
        qvtest::PumpMessagesFor(50);
    }
    // The screen, kept beside the test's outputs.
    void Screenshot(const std::string &name)
    {
        qvtest::PumpMessagesFor(300);
        qvtest::RunHostCommand("import -window root " +
                               qvtest::ShellQuote(qvtest::OutputDir() + name));
    }
};

TEST_F(PirelPlayback, AudioDecoderPageAppliesTheOutputChannel)
{
    IUnknown *filter = Create<IUnknown>(CLSID_QuorvexMpegAudioDecoder, IID_IUnknown);
    ASSERT_NE(nullptr, filter);
    IAudioDecoderSettings *settings =
        Query<IAudioDecoderSettings>(filter, IID_IAudioDecoderSettings);
    ASSERT_NE(nullptr, settings);
    {
        OpenPage p(filter, "Audio decoder page");
        ASSERT_NE(nullptr, p.dialog)
            << std::hex << p.activated << " " << (void *)p.page << " " << (void *)p.frame;
        EXPECT_TRUE(IsWindowVisible(p.dialog));
        EXPECT_EQ(BST_CHECKED, IsDlgButtonChecked(p.dialog, IDC_STEREO));
        p.Click(IDC_MONO_RIGHT);
        EXPECT_EQ(S_OK, p.page->IsPageDirty());
        EXPECT_GT(p.site.dirty, 0);
        p.Screenshot("audio_decoder_page.png");
        int mode = -1;
        settings->GetOutputChannel(&mode);
        EXPECT_EQ(0, mode);  // nothing changes before Apply
        ASSERT_EQ(S_OK, p.page->Apply());
        settings->GetOutputChannel(&mode);
        EXPECT_EQ(2, mode);
        EXPECT_EQ(S_FALSE, p.page->IsPageDirty());
    }
    // Opened again, the page shows the filter's mode.
    {
        OpenPage p(filter, "Audio decoder page");
        ASSERT_NE(nullptr, p.dialog);
        EXPECT_EQ(BST_CHECKED, IsDlgButtonChecked(p.dialog, IDC_MONO_RIGHT));
    }
    EXPECT_TRUE(qvtest::FileExists(
        qvtest::UnixToWindowsPath(qvtest::OutputDir() + "audio_decoder_page.png")));
    settings->Release();
    filter->Release();
}

TEST_F(PirelPlayback, VideoRendererPageAppliesOverlayFlags)
{
    IGraphBuilder *graph = Create<IGraphBuilder>(CLSID_FilterGraph, IID_IGraphBuilder);
    IBaseFilter *filter = Create<IBaseFilter>(CLSID_QuorvexVideoRenderer, IID_IBaseFilter);
    ASSERT_TRUE(graph && filter);
    ASSERT_EQ(S_OK, graph->AddFilter(filter, L"video renderer"));  // starts its window thread
    IVideoRendererSettings *settings =
        Query<IVideoRendererSettings>(filter, IID_IVideoRendererSettings);
    ASSERT_NE(nullptr, settings);
    {
        OpenPage p(filter, "Video renderer page");
        ASSERT_NE(nullptr, p.dialog);
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(p.dialog, IDC_BOB)));
        p.Click(IDC_FLIP);
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(p.dialog, IDC_BOB)));
        p.Click(IDC_BOB);
        p.Screenshot("video_renderer_page.png");
        ASSERT_EQ(S_OK, p.page->Apply());
        int flags = -1;
        settings->GetOverlayFlags(&flags);
        EXPECT_EQ(3, flags);
        // Clearing FLIP keeps the page's BOB bit, but the renderer has no BOB without FLIP.
        p.Click(IDC_FLIP);
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(p.dialog, IDC_BOB)));
        ASSERT_EQ(S_OK, p.page->Apply());
        settings->GetOverlayFlags(&flags);
        EXPECT_EQ(0, flags);
    }
    // Wine's DirectDraw has no colour controls: the kept record stays as it was, and a refusal
    // by an overlay would be reported rather than taken for success.
    DDCOLORCONTROL cc = {};
    cc.dwSize = sizeof cc;
    EXPECT_EQ(S_OK, settings->GetColorControls(&cc));
    cc.dwFlags = DDCOLOR_BRIGHTNESS;
    cc.lBrightness = 750;
    EXPECT_EQ(S_OK, settings->SetColorControls(&cc));  // no overlay yet: kept
    DDCOLORCONTROL back = {};
    settings->GetColorControls(&back);
    EXPECT_EQ(750, back.lBrightness);
    settings->Release();
    graph->RemoveFilter(filter);
    filter->Release();
    graph->Release();
}

}  // namespace
