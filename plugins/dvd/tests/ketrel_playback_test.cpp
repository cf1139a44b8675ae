// A host drives the built Ketrel.dll over the fixture disc through the stand-in navigator and
// Pirel's decoders and renderers: titles, chapters, times, streams, menus, domains, the BCD time
// of the navigator's events, stop and eject; the pictures shown (against ffmpeg's decode of the
// disc's VOB) and the sound of the chosen audio stream; the probe that must leave a playing
// engine alone; error message boxes shown one at a time.
#include "DvdFixture.h"
#include "PluginHost.h"
#include "SettingsKey.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <dshow.h>
#include <dvdevcod.h>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

const int kDomainTitleMenu = 2, kDomainRootMenu = 3, kDomainTitle = 4, kDomainStop = 5;

HRESULT RegisterServer(const char *dll)
{
    HMODULE m = LoadLibraryA(qvtest::BinaryPathWindows(dll).c_str());
    if (!m) return E_FAIL;
    auto fn = reinterpret_cast<HRESULT(STDAPICALLTYPE *)()>(
        reinterpret_cast<void *>(GetProcAddress(m, "DllRegisterServer")));
    return fn ? fn() : E_FAIL;
}

void SetDvdSetting(const char *name, const std::string *text, DWORD number)
{
    ASSERT_TRUE(SetPluginSetting("DVD", name, text, number));
}

// Message boxes of this process, watched from a second thread: each is recorded and closed after
// a short while, and the most open at one time is kept.
class BoxWatcher {
public:
    BoxWatcher() : thread_([this] { Run(); }) {}
    ~BoxWatcher()
    {
        stop_ = true;
        thread_.join();
    }
    std::vector<std::string> Texts()
    {
        std::lock_guard<std::mutex> hold(lock_);
        return texts_;
    }
    int MostOpen() const { return mostOpen_; }

private:
    static BOOL CALLBACK CollectBox(HWND w, LPARAM p)
    {
        DWORD pid = 0;
        char cls[32] = "";
        GetWindowThreadProcessId(w, &pid);
        GetClassNameA(w, cls, sizeof cls);
        if (pid == GetCurrentProcessId() && strcmp(cls, "#32770") == 0 && IsWindowVisible(w))
            reinterpret_cast<std::vector<HWND> *>(p)->push_back(w);
        return TRUE;
    }
    void Run()
    {
        std::vector<HWND> seen;
        while (!stop_) {
            std::vector<HWND> open;
            EnumWindows(CollectBox, reinterpret_cast<LPARAM>(&open));
            if (int(open.size()) > mostOpen_) mostOpen_ = int(open.size());
            for (HWND w : open) {
                if (std::find(seen.begin(), seen.end(), w) != seen.end()) continue;
                seen.push_back(w);
                char caption[128] = "", text[512] = "";
                GetWindowTextA(w, caption, sizeof caption);
                GetDlgItemTextA(w, 0xFFFF, text, sizeof text);
                std::lock_guard<std::mutex> hold(lock_);
                texts_.push_back(std::string(caption) + "|" + text);
            }
            // Held open a while so that a nested box would show up beside it.
            Sleep(400);
            for (HWND w : open) PostMessageA(w, WM_COMMAND, IDOK, 0);
        }
    }
    std::atomic<bool> stop_{false};
    std::atomic<int> mostOpen_{0};
    std::mutex lock_;
    std::vector<std::string> texts_;
    std::thread thread_;
};

// The graph Ketrel registered in the running object table (its "GraphEdit" setting).
IMediaEventSink *RegisteredGraphSink()
{
    return static_cast<IMediaEventSink *>(RegisteredGraph(IID_IMediaEventSink));
}

// ffmpeg's pictures of the disc's VOB (both titles, 180 frames each), scaled to 180x120 and
// stored bottom-up as BGR, one after another: made once per run.
const int kRefWidth = 180, kRefHeight = 120, kTitleFrames = 180;
const double kFps = 30000.0 / 1001;
struct ReferenceFrames {
    std::vector<BYTE> bytes;
    size_t Count() const { return bytes.size() / (kRefWidth * kRefHeight * 3); }
};

bool DecodeReference(const std::string &discWindows, ReferenceFrames *ref)
{
    std::string vob = qvtest::WindowsToUnixPath(discWindows) + "/VIDEO_TS/VTS_01_1.VOB";
    std::string raw = qvtest::OutputDir() + "reference.bgr";
    if (!qvtest::Ffmpeg("-loglevel error -y -i " + qvtest::ShellQuote(vob) +
                        " -map 0:v:0 -vf scale=180:120:in_range=pc:out_range=pc:"
                        "in_color_matrix=bt601,vflip -pix_fmt bgr24 -f rawvideo " +
                        qvtest::ShellQuote(raw))
             .Ok())
        return false;
    ref->bytes = qvtest::ReadFileBytes(qvtest::UnixToWindowsPath(raw));
    return ref->Count() >= 2 * kTitleFrames - 2;
}

// The DIB (header and rows, 24 or 32 bits) scaled down by block averages to the reference's
// size, bottom-up BGR; empty when the DIB is of another kind.
std::vector<BYTE> Shrink(const std::vector<BYTE> &dib)
{
    std::vector<BYTE> out;
    if (dib.size() < sizeof(BITMAPINFOHEADER)) return out;
    const BITMAPINFOHEADER *h = reinterpret_cast<const BITMAPINFOHEADER *>(dib.data());
    int bpp = h->biBitCount / 8;
    long width = h->biWidth, height = labs(h->biHeight);
    size_t stride = (size_t(width) * bpp + 3) & ~size_t(3);
    size_t bits = h->biSize + (h->biCompression == BI_BITFIELDS ? 12 : 0);
    if ((bpp != 3 && bpp != 4) || width < kRefWidth || height < kRefHeight ||
        bits + stride * size_t(height) > dib.size())
        return out;
    out.assign(size_t(kRefWidth) * kRefHeight * 3, 0);
    for (int y = 0; y < kRefHeight; ++y)
        for (int x = 0; x < kRefWidth; ++x) {
            long y0 = y * height / kRefHeight, y1 = (y + 1) * height / kRefHeight;
            long x0 = x * width / kRefWidth, x1 = (x + 1) * width / kRefWidth;
            unsigned sum[3] = {0, 0, 0}, n = 0;
            for (long sy = y0; sy < y1; ++sy) {
                long row = h->biHeight > 0 ? sy : height - 1 - sy;  // bottom-up either way
                const BYTE *p = dib.data() + bits + size_t(row) * stride;
                for (long sx = x0; sx < x1; ++sx, ++n)
                    for (int c = 0; c < 3; ++c) sum[c] += p[sx * bpp + c];
            }
            for (int c = 0; c < 3; ++c) out[(size_t(y) * kRefWidth + x) * 3 + c] = BYTE(sum[c] / n);
        }
    return out;
}

// The reference frame the picture shows (-1 for none) and its mean absolute difference per byte.
int BestFrame(const ReferenceFrames &ref, const std::vector<BYTE> &picture, double *error)
{
    *error = 1e9;
    int best = -1;
    const size_t size = size_t(kRefWidth) * kRefHeight * 3;
    if (picture.size() != size) return best;
    for (size_t f = 0; f < ref.Count(); ++f) {
        const BYTE *r = ref.bytes.data() + f * size;
        uint64_t sum = 0;
        for (size_t i = 0; i < size; ++i) sum += unsigned(abs(int(picture[i]) - int(r[i])));
        double e = double(sum) / size;
        if (e < *error) {
            *error = e;
            best = int(f);
        }
    }
    return best;
}

// Power of the left channel at hz (Goertzel) over 16-bit stereo samples.
double PowerAt(const std::vector<BYTE> &raw, size_t from, size_t to, double hz)
{
    const int16_t *s = reinterpret_cast<const int16_t *>(raw.data());
    to = std::min(to, raw.size()) / 4;
    double k = 2 * cos(2 * 3.14159265358979 * hz / 48000), a = 0, b = 0;
    for (size_t i = from / 4; i < to; ++i) {
        double c = s[2 * i] + k * a - b;
        b = a;
        a = c;
    }
    return a * a + b * b - k * a * b;
}

// Records what reaches the sound server's null sink (the harness's PulseAudio daemon) into a
// file of the test's output folder while it lives.
class SinkRecorder {
public:
    bool Start()
    {
        std::string out = qvtest::OutputDir();
        file_ = out + "sink.raw";
        pidFile_ = out + "parec.pid";
        if (!qvtest::RunHostCommand("rm -f " + qvtest::ShellQuote(file_) +
                                    "; parec -d qv_null.monitor --raw --format=s16le --rate=48000 "
                                    "--channels=2 " +
                                    qvtest::ShellQuote(file_) +
                                    " </dev/null >/dev/null 2>&1 & "
                                    "echo $! > " +
                                    qvtest::ShellQuote(pidFile_))
                 .Ok())
            return false;
        started_ = true;
        return qvtest::WaitUntil([&] { return Size() > 9600; }, 10000, 20);
    }
    ~SinkRecorder()
    {
        if (started_) qvtest::RunHostCommand("kill $(cat " + qvtest::ShellQuote(pidFile_) + ")");
    }
    size_t Size()
    {
        WIN32_FILE_ATTRIBUTE_DATA a;
        return GetFileAttributesExA(qvtest::UnixToWindowsPath(file_).c_str(), GetFileExInfoStandard,
                                    &a)
                   ? a.nFileSizeLow
                   : 0;
    }
    std::vector<BYTE> Bytes() { return qvtest::ReadFileBytes(qvtest::UnixToWindowsPath(file_)); }

private:
    bool started_ = false;
    std::string file_, pidFile_;
};

class KetrelHost : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        CoInitialize(nullptr);
        std::string why;
        disc_ = DvdFixtureWindows(&why);
        ASSERT_FALSE(disc_.empty()) << why;
        ASSERT_EQ(S_OK, RegisterServer("Pirel.dll"));
        ASSERT_EQ(S_OK, RegisterServer("IvarelNavigator.dll"));
        SetDvdSetting("DriveLetter", &disc_, 0);
        SetDvdSetting("GraphEdit", nullptr, 1);
        ASSERT_TRUE(plugin_.Load(qvtest::BinaryPathWindows("Ketrel.dll").c_str()));
        host_ = CreateHostWindow();
    }
    void TearDown() override { plugin_.BLF_Terminate(); }
    // An engine playing the disc in its renderer window.
    void StartPlaying()
    {
        ASSERT_TRUE(plugin_.BLF_Initialize(host_, 0)) << Boxes();
        ASSERT_TRUE(plugin_.BLF_CreateOverlayWindow(host_, 0, 0, 640, 480)) << Boxes();
        ASSERT_TRUE(plugin_.BLF_Play()) << Boxes();
        EXPECT_EQ(kBlfStatusRunning, plugin_.BLF_GetStatus());
        ASSERT_TRUE(PumpUntil(
            [] {
                int d = 0;
                return plugin_.DVD_GetDomain(&d) && d == kDomainTitle;
            },
            5000));
    }
    std::string Boxes()
    {
        std::string all;
        for (const std::string &t : boxes_.Texts()) all += t + "\n";
        return all;
    }
    // The still image as a reference frame index (-1: no picture or none that matches), kept
    // in the output folder as a .bmp file.
    static int StillFrame(const ReferenceFrames &ref, const char *name)
    {
        void *dib = nullptr;
        if (!PumpUntil([&] { return plugin_.BLF_GetImage(&dib) && dib; }, 3000)) return -1;
        const BITMAPINFOHEADER *h = static_cast<const BITMAPINFOHEADER *>(dib);
        size_t header = h->biSize + (h->biCompression == BI_BITFIELDS ? 12 : 0);
        size_t size = header + (size_t(h->biWidth) * h->biBitCount / 8 + 3) / 4 * 4 *
                                   size_t(labs(h->biHeight));
        std::vector<BYTE> bytes(static_cast<BYTE *>(dib), static_cast<BYTE *>(dib) + size);
        BITMAPFILEHEADER f = {};
        f.bfType = 0x4D42;
        f.bfSize = DWORD(sizeof f + size);
        f.bfOffBits = DWORD(sizeof f + header);
        std::string file(reinterpret_cast<const char *>(&f), sizeof f);
        file.append(bytes.begin(), bytes.end());
        qvtest::WriteFileText(qvtest::OutputPathWindows(name), file);
        double error = 0;
        int best = BestFrame(ref, Shrink(bytes), &error);
        printf("%s: frame %d (error %.2f)\n", name, best, error);
        return error < 12 ? best : -1;
    }
    // A text of the plug-in's string table as LoadString gives it.
    static std::string Text(UINT id)
    {
        char text[512] = {};
        LoadStringA(plugin_.module, id, text, sizeof text);
        return text;
    }
    // A text of the string table of one language.
    static std::wstring TableText(UINT id, LANGID language)
    {
        HRSRC r = FindResourceExW(plugin_.module, reinterpret_cast<LPCWSTR>(RT_STRING),
                                  MAKEINTRESOURCEW(id / 16 + 1), language);
        const WCHAR *p = r ? static_cast<const WCHAR *>(LockResource(LoadResource(plugin_.module, r)))
                           : nullptr;
        if (!p) return std::wstring();
        for (UINT i = 0; i < id % 16; ++i) p += 1 + *p;
        return std::wstring(p + 1, *p);
    }
    static int Value(BOOL (*get)(int *))
    {
        int v = -1;
        return get(&v) ? v : -1;
    }

    static PluginTable plugin_;
    static HWND host_;
    static std::string disc_;
    BoxWatcher boxes_;
};
PluginTable KetrelHost::plugin_;
HWND KetrelHost::host_ = nullptr;
std::string KetrelHost::disc_;

TEST_F(KetrelHost, PlaysTheFixtureDisc)
{
    ASSERT_NO_FATAL_FAILURE(StartPlaying());
    int min = -1, max = -1;
    EXPECT_EQ(1, Value(plugin_.DVD_GetTitle));
    // Playing since the start took a while (the plug-in waits 1.5 s): back to the first chapter.
    ASSERT_TRUE(plugin_.DVD_SetChapterInTitle(1, 1));
    EXPECT_TRUE(PumpUntil([] { return Value(plugin_.DVD_GetChapter) == 1; }, 3000));
    ASSERT_TRUE(plugin_.DVD_GetTitleMinMax(&min, &max));
    EXPECT_EQ(1, min);
    EXPECT_EQ(2, max);
    ASSERT_TRUE(plugin_.DVD_GetChapterMinMax(&min, &max));
    EXPECT_EQ(3, max);
    ASSERT_TRUE(plugin_.DVD_GetChapterMinMaxInTitle(2, &min, &max));
    EXPECT_EQ(2, max);

    // Chapters: before the first one the navigator refuses, which counts as done.
    EXPECT_TRUE(plugin_.BLF_Prev());
    EXPECT_EQ(1, Value(plugin_.DVD_GetChapter));
    EXPECT_TRUE(plugin_.BLF_Next());
    EXPECT_TRUE(PumpUntil([] { return Value(plugin_.DVD_GetChapter) == 2; }, 3000));
    EXPECT_TRUE(plugin_.BLF_Prev());
    EXPECT_TRUE(PumpUntil([] { return Value(plugin_.DVD_GetChapter) == 1; }, 3000));
    EXPECT_FALSE(plugin_.DVD_SetChapterInTitle(1, 0));
    EXPECT_FALSE(plugin_.DVD_SetChapterInTitle(1, 4));

    // Title time and a jump to a time in the title (into its second chapter).
    int length = 0;
    ASSERT_TRUE(plugin_.BLF_Get_Media_Time(&length));
    EXPECT_EQ(6000, length);
    EXPECT_FALSE(plugin_.BLF_Set_Play_Position(length + 1000));
    ASSERT_TRUE(plugin_.BLF_Set_Play_Position(3000));
    EXPECT_TRUE(PumpUntil([] { return Value(plugin_.BLF_Get_Play_Position) >= 3000; }, 3000));
    EXPECT_EQ(2, Value(plugin_.DVD_GetChapter));

    // Audio streams and their languages; sub-pictures off through stream 63.
    ASSERT_TRUE(plugin_.DVD_GetAudioStreamMinMax(&min, &max));
    EXPECT_EQ(0, min);
    EXPECT_EQ(1, max);
    ASSERT_TRUE(plugin_.DVD_SetAudioStream(1));
    EXPECT_EQ(1, Value(plugin_.DVD_GetAudioStream));
    EXPECT_FALSE(plugin_.DVD_SetAudioStream(2));
    char english[64] = "", french[64] = "";
    ASSERT_TRUE(plugin_.DVD_GetAudioLanguage(0, english, sizeof english));
    ASSERT_TRUE(plugin_.DVD_GetAudioLanguage(1, french, sizeof french));
    EXPECT_NE(std::string(english), std::string(french));
    EXPECT_NE(std::string::npos, std::string(french).find("Fr")) << french;
    ASSERT_TRUE(plugin_.DVD_SetSubpictureStream(63));
    EXPECT_EQ(63, Value(plugin_.DVD_GetSubpictureStream));

    // Menus move to the disc's menu domains and back.
    ASSERT_TRUE(plugin_.DVD_ShowTitleMenu());
    EXPECT_TRUE(PumpUntil([] { return Value(plugin_.DVD_GetDomain) == kDomainTitleMenu; }, 3000));
    ASSERT_TRUE(plugin_.DVD_ShowRootMenu());
    EXPECT_TRUE(PumpUntil([] { return Value(plugin_.DVD_GetDomain) == kDomainRootMenu; }, 3000));
    ASSERT_TRUE(plugin_.DVD_ResumeFromMenu());
    EXPECT_TRUE(PumpUntil([] { return Value(plugin_.DVD_GetDomain) == kDomainTitle; }, 3000));
    EXPECT_FALSE(plugin_.DVD_ResumeFromMenu());

    // Paused, the navigator's clock stands; a BCD time event 1:23:45 reads as 5,025,000 ms.
    ASSERT_TRUE(plugin_.BLF_Pause());
    EXPECT_EQ(kBlfStatusPaused, plugin_.BLF_GetStatus());
    IMediaEventSink *sink = RegisteredGraphSink();
    ASSERT_NE(nullptr, sink);
    ASSERT_EQ(S_OK, sink->Notify(EC_DVD_CURRENT_TIME, 0x00452301, 0));
    sink->Release();
    EXPECT_TRUE(PumpUntil([] { return Value(plugin_.BLF_Get_Play_Position) == 5025000; }, 3000))
        << Value(plugin_.BLF_Get_Play_Position);
    ASSERT_TRUE(plugin_.BLF_Pause());
    EXPECT_EQ(kBlfStatusRunning, plugin_.BLF_GetStatus());

    ASSERT_TRUE(plugin_.BLF_Stop());
    EXPECT_EQ(kBlfStatusStopped, plugin_.BLF_GetStatus());
    // Played again before the stop's domain event came: that event leaves the new play alone.
    ASSERT_TRUE(plugin_.BLF_Play());
    EXPECT_TRUE(PumpUntil([] { return Value(plugin_.DVD_GetDomain) == kDomainTitle; }, 3000));
    EXPECT_EQ(kBlfStatusRunning, plugin_.BLF_GetStatus());
    ASSERT_TRUE(plugin_.BLF_Stop());
    EXPECT_TRUE(boxes_.Texts().empty()) << Boxes();
}

// The picture and the sound of the place played, each picture looked at paused.
// The still image is the frame of the position; a jump in time and another title show their
// frames; the sink plays the audio stream chosen (440 Hz stream 0, 880 Hz stream 1).
TEST_F(KetrelHost, ShowsThePicturesAndPlaysTheSoundOfThePlacePlayed)
{
    char server[512] = "";
    ASSERT_TRUE(GetEnvironmentVariableA("PULSE_SERVER", server, sizeof server))
        << "the harness starts a PulseAudio daemon (tools/wine-env.sh qv_wine_start)";
    ReferenceFrames ref;
    ASSERT_TRUE(DecodeReference(disc_, &ref));
    SinkRecorder sink;
    ASSERT_TRUE(sink.Start());

    auto pauseAndLook = [&](const char *name) {
        EXPECT_TRUE(plugin_.BLF_Pause());
        return StillFrame(ref, name);
    };

    // Title 1 from its start: paused a second in, the frame of the position.
    ASSERT_NO_FATAL_FAILURE(StartPlaying());
    Pump(1000);
    int frame = pauseAndLook("title1.bmp");
    int ms = Value(plugin_.BLF_Get_Play_Position);
    EXPECT_GE(frame, 0);
    EXPECT_LT(frame, kTitleFrames);
    // The navigator's time comes in whole seconds.
    EXPECT_NEAR(frame / kFps * 1000, ms + 500, 1700) << "frame " << frame;
    Pump(500);
    EXPECT_EQ(frame, StillFrame(ref, "title1-later.bmp")) << "paused, the picture stands";
    // Stopped: the navigator's Stop domain is taken in before the next play.
    auto stop = [] {
        ASSERT_TRUE(plugin_.BLF_Stop());
        ASSERT_TRUE(PumpUntil([] { return Value(plugin_.DVD_GetDomain) == kDomainStop; }, 3000));
    };
    ASSERT_NO_FATAL_FAILURE(stop());

    auto replay = [] {
        ASSERT_TRUE(plugin_.BLF_Play());
        ASSERT_TRUE(PumpUntil([] { return Value(plugin_.DVD_GetDomain) == kDomainTitle; }, 3000));
    };

    // A jump to 4 s (the VOBU holding it starts up to 0.5 s earlier).
    ASSERT_NO_FATAL_FAILURE(replay());
    int length = 0;
    ASSERT_TRUE(plugin_.BLF_Get_Media_Time(&length));
    ASSERT_TRUE(plugin_.BLF_Set_Play_Position(4000));
    Pump(1200);  // the jump flushes; the new place follows within about half a second
    frame = pauseAndLook("at4s.bmp");
    EXPECT_GE(frame, int(3.4 * kFps));
    EXPECT_LT(frame, kTitleFrames);
    ASSERT_NO_FATAL_FAILURE(stop());

    // Title 2: its own frames, the first audio stream, then the second.
    ASSERT_NO_FATAL_FAILURE(replay());
    size_t toneStart = sink.Size();
    ASSERT_TRUE(plugin_.DVD_SetTitle(2));
    Pump(1200);
    size_t switchAt = sink.Size();
    ASSERT_TRUE(plugin_.DVD_SetAudioStream(1));
    Pump(1200);  // what was queued of stream 0 plays out
    size_t secondStart = sink.Size();
    Pump(1200);
    size_t secondEnd = sink.Size();
    frame = pauseAndLook("title2.bmp");
    EXPECT_GE(frame, kTitleFrames);
    std::vector<BYTE> raw = sink.Bytes();
    double a440 = PowerAt(raw, toneStart, switchAt, 440);
    double a880 = PowerAt(raw, toneStart, switchAt, 880);
    double b440 = PowerAt(raw, secondStart, secondEnd, 440);
    double b880 = PowerAt(raw, secondStart, secondEnd, 880);
    printf("stream 0: %.3g at 440 Hz, %.3g at 880 Hz; stream 1: %.3g at 440 Hz, %.3g at 880 Hz\n",
           a440, a880, b440, b880);
    EXPECT_GT(a440, 10 * a880);
    EXPECT_GT(b880, 10 * b440);
    EXPECT_GT(b880, 1e9) << "stream 1 reached the sink";

    ASSERT_TRUE(plugin_.BLF_Stop());
    EXPECT_TRUE(boxes_.Texts().empty()) << Boxes();
}

// The still image while playing is the picture on screen and moves on with the play. Jumps
// flush the streams: paused, a chapter jump and a title change show the new place's first
// picture at once (without a flush the paused renderers kept the old place's pictures, and the
// new place waited behind them); playing, a jump back shows the new place well before what was
// queued of the old one would have played out, and nothing of the old place after it.
TEST_F(KetrelHost, JumpsFlushTheOldPicturesAndTheImageFollowsThePlay)
{
    ReferenceFrames ref;
    ASSERT_TRUE(DecodeReference(disc_, &ref));
    ASSERT_NO_FATAL_FAILURE(StartPlaying());
    int frame = -1;
    auto shows = [&](const char *name, int low, int high) {
        return PumpUntil(
            [&] {
                frame = StillFrame(ref, name);
                return frame >= low && frame < high;
            },
            4000);
    };
    // Playing: the chapter at 4 s, then the picture half a second later.
    ASSERT_TRUE(plugin_.DVD_SetChapterInTitle(1, 3));
    ASSERT_TRUE(shows("playing-a.bmp", int(3.9 * kFps), int(4.6 * kFps))) << frame;
    int a = frame;
    Pump(600);
    int b = StillFrame(ref, "playing-b.bmp");
    EXPECT_EQ(kBlfStatusRunning, plugin_.BLF_GetStatus());
    EXPECT_GT(b, a + int(0.3 * kFps)) << "the picture moves on while playing";
    EXPECT_LT(b, kTitleFrames);

    // Paused: the chapter at 2 s, then the second title.
    ASSERT_TRUE(plugin_.BLF_Pause());
    ASSERT_EQ(kBlfStatusPaused, plugin_.BLF_GetStatus());
    ASSERT_TRUE(plugin_.DVD_SetChapterInTitle(1, 2));
    // Chapters start at groups of pictures (18 frames): this one at frame 54.
    EXPECT_TRUE(shows("paused-chapter2.bmp", int(1.7 * kFps), int(2.6 * kFps))) << frame;
    ASSERT_TRUE(plugin_.DVD_SetTitle(2));
    EXPECT_TRUE(shows("paused-title2.bmp", kTitleFrames, kTitleFrames + int(0.5 * kFps)))
        << frame;
    EXPECT_EQ(kBlfStatusPaused, plugin_.BLF_GetStatus());

    // Playing title 2 from its start, a jump back to its first chapter after 1.5 s.
    ASSERT_TRUE(plugin_.BLF_Pause());
    ASSERT_EQ(kBlfStatusRunning, plugin_.BLF_GetStatus());
    Pump(1500);
    int before = StillFrame(ref, "title2-playing.bmp");
    EXPECT_GE(before, kTitleFrames + int(0.8 * kFps));
    ASSERT_TRUE(plugin_.DVD_SetChapterInTitle(2, 1));
    DWORD jumped = GetTickCount();
    EXPECT_TRUE(shows("title2-back.bmp", kTitleFrames, kTitleFrames + int(0.9 * kFps))) << frame;
    DWORD took = GetTickCount() - jumped;
    printf("the new place shown %lu ms after the jump\n", took);
    // Later pictures come from the new place only: moving on from it, never the old place's.
    Pump(300);
    int after = StillFrame(ref, "title2-after-back.bmp");
    EXPECT_GE(after, frame);
    EXPECT_LT(after, before) << "a picture of the place left came after the jump";
    ASSERT_TRUE(plugin_.BLF_Stop());
    EXPECT_TRUE(boxes_.Texts().empty()) << Boxes();
}

// The renderer window takes the menu's buttons: arrow keys move the selection, Enter activates,
// the mouse selects and a click activates (the picture of 720 pixels shown 640 wide); keys the
// window does not use, and keys the navigator refuses, give 1.
TEST_F(KetrelHost, MenuButtonsByKeysAndMouse)
{
    ASSERT_NO_FATAL_FAILURE(StartPlaying());
    HWND video = nullptr;
    ASSERT_TRUE(plugin_.BLF_GetOverlayWindow(&video));
    ASSERT_NE(nullptr, video);
    EXPECT_EQ(1, SendMessageA(video, WM_KEYUP, VK_RETURN, 0)) << "no buttons while playing";

    ASSERT_TRUE(plugin_.DVD_ShowTitleMenu());
    ASSERT_TRUE(PumpUntil([] { return Value(plugin_.DVD_GetDomain) == kDomainTitleMenu; }, 3000));
    EXPECT_EQ(1, SendMessageA(video, WM_KEYUP, VK_F1, 0));
    EXPECT_EQ(0, SendMessageA(video, WM_KEYUP, VK_RIGHT, 0));
    EXPECT_EQ(0, SendMessageA(video, WM_KEYUP, VK_RETURN, 0));
    EXPECT_TRUE(PumpUntil(
        [] {
            return Value(plugin_.DVD_GetDomain) == kDomainTitle && Value(plugin_.DVD_GetTitle) == 2;
        },
        3000))
        << "the second button plays title 2";

    ASSERT_TRUE(plugin_.DVD_ShowTitleMenu());
    ASSERT_TRUE(PumpUntil([] { return Value(plugin_.DVD_GetDomain) == kDomainTitleMenu; }, 3000));
    auto at = [](int x, int y) { return MAKELPARAM(x * 640 / 720, y); };
    SendMessageA(video, WM_LBUTTONDOWN, MK_LBUTTON, at(360, 240));  // between the buttons
    SendMessageA(video, WM_MOUSEMOVE, 0, at(200, 240));
    Pump(300);
    EXPECT_EQ(kDomainTitleMenu, Value(plugin_.DVD_GetDomain));
    SendMessageA(video, WM_LBUTTONDOWN, MK_LBUTTON, at(200, 240));
    EXPECT_TRUE(PumpUntil(
        [] {
            return Value(plugin_.DVD_GetDomain) == kDomainTitle && Value(plugin_.DVD_GetTitle) == 1;
        },
        3000))
        << "a click on the first button plays title 1";
    // Its pictures follow those of the menu (the menu's last picture may stand until the title's
    // first arrives).
    ReferenceFrames ref;
    ASSERT_TRUE(DecodeReference(disc_, &ref));
    int frame = -1;
    PumpUntil([&] { return (frame = StillFrame(ref, "from-menu.bmp")) >= 0; }, 5000);
    ASSERT_TRUE(plugin_.BLF_Pause());
    EXPECT_GE(frame, 0);
    EXPECT_LT(frame, kTitleFrames);
    ASSERT_TRUE(plugin_.BLF_Stop());
}

// With the system's navigator (here a stand-in builder registered for the DVD graph builder's
// class, which notes the calls) sub-pictures are switched off before the stream is chosen.
TEST_F(KetrelHost, SystemNavigatorTurnsSubpicturesOffBeforeChoosingTheStream)
{
    char self[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, self, sizeof self);
    std::string fake = self;
    fake = fake.substr(0, fake.find_last_of('\\') + 1) + "FakeDvdGraphBuilder.dll";
    HMODULE module = LoadLibraryA(fake.c_str());
    ASSERT_NE(nullptr, module) << fake;
    auto calls = reinterpret_cast<int(WINAPI *)(char *, int)>(
        reinterpret_cast<void *>(GetProcAddress(module, "FakeDvdCalls")));
    ASSERT_NE(nullptr, calls);
    auto taken = [&] {
        char text[1024] = "";
        calls(text, sizeof text);
        return std::string(text);
    };

    // The builder's class is served by the fake for the length of the test.
    const char *server = "CLSID\\{FCC152B7-F372-11d0-8E00-00C04FD7C08B}\\InprocServer32";
    struct Registration {
        HKEY key = nullptr;
        char before[MAX_PATH] = "";
        DWORD size = sizeof before;
        bool had = false;
        ~Registration()
        {
            if (!key) return;
            if (had)
                RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<BYTE *>(before),
                               DWORD(strlen(before) + 1));
            else
                RegDeleteValueA(key, nullptr);
            RegCloseKey(key);
        }
    } registration;
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExA(HKEY_CLASSES_ROOT, server, 0, nullptr, 0, KEY_READ | KEY_WRITE,
                              nullptr, &registration.key, nullptr));
    registration.had = RegQueryValueExA(registration.key, nullptr, nullptr, nullptr,
                                        reinterpret_cast<BYTE *>(registration.before),
                                        &registration.size) == ERROR_SUCCESS;
    ASSERT_EQ(ERROR_SUCCESS,
              RegSetValueExA(registration.key, nullptr, 0, REG_SZ,
                             reinterpret_cast<const BYTE *>(fake.c_str()), DWORD(fake.size() + 1)));
    RegSetValueExA(registration.key, "ThreadingModel", 0, REG_SZ,
                   reinterpret_cast<const BYTE *>("Both"), 5);

    ASSERT_TRUE(plugin_.BLF_Initialize(host_, 0)) << Boxes();
    ASSERT_TRUE(plugin_.DVD_SetFlag_MsNavOnly(1));
    ASSERT_TRUE(plugin_.BLF_Play()) << Boxes();
    EXPECT_NE(std::string::npos, taken().find("RenderDvdVideoVolume\n"));
    ASSERT_TRUE(plugin_.DVD_SetSubpictureStream(63));
    EXPECT_EQ("SetSubpictureState\nSelectSubpictureStream\n", taken());
    EXPECT_EQ(63, Value(plugin_.DVD_GetSubpictureStream));
    // The disc has no sub-picture stream 0: the state is set, the choice refused.
    EXPECT_FALSE(plugin_.DVD_SetSubpictureStream(0));
    EXPECT_EQ("SetSubpictureState\nSelectSubpictureStream\n", taken());
    ASSERT_TRUE(plugin_.BLF_Terminate());
    EXPECT_TRUE(boxes_.Texts().empty()) << Boxes();
}

TEST_F(KetrelHost, ProbeLeavesAPlayingEngineAlone)
{
    ASSERT_NO_FATAL_FAILURE(StartPlaying());
    EXPECT_FALSE(plugin_.BLF_CanInitialize(0));
    EXPECT_EQ(kBlfStatusRunning, plugin_.BLF_GetStatus());
    EXPECT_EQ(1, Value(plugin_.DVD_GetTitle));
    int ms = 0;
    EXPECT_TRUE(plugin_.BLF_Get_Media_Time(&ms));
    ASSERT_TRUE(plugin_.BLF_Terminate());
    // Without an engine the probe creates one of its own and ends it again.
    EXPECT_TRUE(plugin_.BLF_CanInitialize(0));
    EXPECT_FALSE(plugin_.BLF_CanInitialize(3));
    EXPECT_EQ(0, plugin_.BLF_GetStatus());
    EXPECT_FALSE(plugin_.BLF_Terminate());
}

TEST_F(KetrelHost, ErrorBoxesAreShownOneAtATime)
{
    ASSERT_NO_FATAL_FAILURE(StartPlaying());
    IMediaEventSink *sink = RegisteredGraphSink();
    ASSERT_NE(nullptr, sink);
    // Two errors pending at once: the second is handled after the first box is closed, not
    // from inside its message loop.
    sink->Notify(EC_DVD_ERROR, DVD_ERROR_Unexpected, 0);
    sink->Notify(EC_DVD_ERROR, DVD_ERROR_IncompatibleSystemAndDecoderRegions, 0);
    sink->Release();
    EXPECT_TRUE(PumpUntil([&] { return boxes_.Texts().size() >= 2; }, 15000)) << Boxes();
    Pump(300);
    std::vector<std::string> texts = boxes_.Texts();
    ASSERT_EQ(2u, texts.size()) << Boxes();
    EXPECT_EQ(1, boxes_.MostOpen());
    // The texts of the system's language.
    EXPECT_EQ(Text(99) + "|" + Text(1), texts[0]);
    EXPECT_EQ(Text(99) + "|" + Text(7), texts[1]);
    if (PRIMARYLANGID(GetUserDefaultUILanguage()) != LANG_JAPANESE) {
        EXPECT_EQ("The error occurred.|The unexpected error occurred. This DVD-Video disc is "
                  "unreproducible.",
                  texts[0]);
    }
}

// The message texts in English and in Japanese: both tables hold every text.
TEST_F(KetrelHost, MessageTextsInBothLanguages)
{
    struct Case {
        UINT id;
        const wchar_t *en, *ja;
    } cases[] = {
        {99, L"The error occurred.", L"\x30a8\x30e9\x30fc\x304c\x767a\x751f\x3057\x307e\x3057\x305f"},
        {7, L"The region of a system and the region of a decoder are not in agreement.",
         L"\x30b7\x30b9\x30c6\x30e0\x306e\x30ea\x30fc\x30b8\x30e7\x30f3\x3068\x30c7\x30b3"
         L"\x30fc\x30c0\x306e\x30ea\x30fc\x30b8\x30e7\x30f3\x304c\x4e00\x81f4\x3057\x307e"
         L"\x305b\x3093\x3002"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(std::wstring(c.en), TableText(c.id, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)));
        EXPECT_EQ(std::wstring(c.ja), TableText(c.id, MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT)));
    }
    // The overlay message keeps its line break in Japanese.
    std::wstring overlay = TableText(21, MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT));
    EXPECT_NE(std::wstring::npos, overlay.find(L"\x3002\n\x30aa")) << overlay.size();
    for (UINT id : {1u, 3u, 4u, 5u, 8u, 14u, 15u, 16u, 17u, 20u}) {
        EXPECT_FALSE(TableText(id, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)).empty()) << id;
        EXPECT_FALSE(TableText(id, MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT)).empty()) << id;
    }
}

TEST_F(KetrelHost, AnswersWithoutAnEngine)
{
    int input = 0;
    EXPECT_TRUE(plugin_.BLF_GetVideoInputSource(&input));
    EXPECT_EQ(15, input);
    int caps = 0;
    ASSERT_NE(nullptr, plugin_.BLF_Get_Module_Info);
    EXPECT_TRUE(plugin_.BLF_Get_Module_Info(&caps));
    EXPECT_EQ(0x280000, caps);
    char name[32] = "";
    EXPECT_TRUE(plugin_.BLF_GetModuleName(name));
    EXPECT_STREQ("qpvdvd.dll", name);
    OverlayParamRange range = {};
    EXPECT_TRUE(plugin_.BLF_GetOverlayParamRange(kBlfParamBrightness, &range));
    EXPECT_EQ(16, range.max);
    EXPECT_FALSE(plugin_.BLF_Play());
    EXPECT_FALSE(plugin_.DVD_GetTitleMinMax(nullptr, nullptr));
    // No drive behind the letter: the door command fails.
    EXPECT_FALSE(plugin_.BLF_Eject('Q', 1));
}

}  // namespace
