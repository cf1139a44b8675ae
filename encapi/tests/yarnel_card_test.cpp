// End to end: the built Yarnel.dll, loaded by name as callers load it, over the built Zorbin.dll
// and its simulated card. Recordings are checked with ffprobe and decoded with ffmpeg.
#include "TestKit.h"
#include "EncApi.h"
#include "ToneOf.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char kSimulator[] = "KOV72_SIMULATOR";

// The entry points this test calls, looked up by name in the loaded library.
struct Yarnel {
    HMODULE lib = nullptr;
    decltype(&ENC_GET_ID) GetId = nullptr;
    decltype(&ENC_RELEASE_ID) Release = nullptr;
    decltype(&ENC_Can_Initialize) CanInitialize = nullptr;
    decltype(&ENC_Initialize) Initialize = nullptr;
    decltype(&ENC_Initialize_Ex) InitializeEx = nullptr;
    decltype(&ENC_Terminate) Terminate = nullptr;
    decltype(&ENC_Get_Last_Error) LastError = nullptr;
    decltype(&ENC_Init_Movie) InitMovie = nullptr;
    decltype(&ENC_Stop) Stop = nullptr;
    decltype(&ENC_Set_Media) SetMedia = nullptr;
    decltype(&ENC_Record_Movie) RecordMovie = nullptr;
    decltype(&ENC_Set_VideoCD_Mode) SetVideoCd = nullptr;
    decltype(&ENC_Get_Status) GetStatus = nullptr;
    decltype(&ENC_Get_Frame_Count) GetFrameCount = nullptr;
    decltype(&ENC_Get_Video_Encode_Parameter_Ex) GetVideoEncode = nullptr;
    decltype(&ENC_Set_Video_Encode_Parameter_Ex) SetVideoEncode = nullptr;
    decltype(&ENC_Set_Record_Time) SetRecordTime = nullptr;
    decltype(&ENC_Set_Callback) SetCallback = nullptr;
    decltype(&ENC_Set_Movie_File) SetMovieFile = nullptr;
    decltype(&TUNER_SELECT_Channel) SelectChannel = nullptr;
    decltype(&ENC_Set_Video_Parameter) SetVideoParameter = nullptr;
    decltype(&ENC_Get_Video_Parameter) GetVideoParameter = nullptr;

    // An entry point looked up where a test needs it (null when missing).
    template <typename F> F Proc(const char *name) const
    {
        return reinterpret_cast<F>(reinterpret_cast<void *>(GetProcAddress(lib, name)));
    }
    template <typename F> void Get(F &f, const char *name)
    {
        f = reinterpret_cast<F>(reinterpret_cast<void *>(GetProcAddress(lib, name)));
        if (!f) missing += std::string(name) + " ";
    }
    bool Load()
    {
        lib = LoadLibraryA("Yarnel.dll");
        if (!lib) return false;
        Get(GetId, "ENC_GET_ID");
        Get(Release, "ENC_RELEASE_ID");
        Get(CanInitialize, "ENC_Can_Initialize");
        Get(Initialize, "ENC_Initialize");
        Get(InitializeEx, "ENC_Initialize_Ex");
        Get(Terminate, "ENC_Terminate");
        Get(LastError, "ENC_Get_Last_Error");
        Get(InitMovie, "ENC_Init_Movie");
        Get(Stop, "ENC_Stop");
        Get(SetMedia, "ENC_Set_Media");
        Get(RecordMovie, "ENC_Record_Movie");
        Get(SetVideoCd, "ENC_Set_VideoCD_Mode");
        Get(GetStatus, "ENC_Get_Status");
        Get(GetFrameCount, "ENC_Get_Frame_Count");
        Get(GetVideoEncode, "ENC_Get_Video_Encode_Parameter_Ex");
        Get(SetVideoEncode, "ENC_Set_Video_Encode_Parameter_Ex");
        Get(SetRecordTime, "ENC_Set_Record_Time");
        Get(SetCallback, "ENC_Set_Callback");
        Get(SetMovieFile, "ENC_Set_Movie_File");
        Get(SelectChannel, "TUNER_SELECT_Channel");
        Get(SetVideoParameter, "ENC_Set_Video_Parameter");
        Get(GetVideoParameter, "ENC_Get_Video_Parameter");
        return missing.empty();
    }
    std::string missing;
};

std::string Probe(const std::string &winPath, const std::string &args)
{
    return qvtest::ProbeCsv(qvtest::WindowsToUnixPath(winPath), args);
}

// ffmpeg's complaints when decoding the whole file (stopping at the first error); empty when it
// decodes cleanly.
std::string DecodeErrors(const std::string &winPath)
{
    return qvtest::DecodeErrors(qvtest::WindowsToUnixPath(winPath));
}

// Frequency (Hz) of the left channel of a file's first audio stream.
double LeftToneOf(const std::string &winPath)
{
    return DecodedToneHz(winPath, "-af 'pan=mono|c0=c0'");
}

// Waits up to `ms` for the client to be idle (state 3) again; returns the state seen last.
int WaitIdle(const Yarnel &y, uint32_t h, DWORD ms)
{
    int state = 0;
    qvtest::WaitUntil([&] { return y.GetStatus(h, &state), state == 3; }, ms, 50);
    return state;
}

// The decoded picture count of a file's first video stream.
int DecodedFrames(const std::string &winPath)
{
    return atoi(
        Probe(winPath, "-select_streams v -count_frames -show_entries stream=nb_read_frames")
            .c_str());
}

// Lets the calling thread's windows (the overlay window among them) handle their messages.
void Pump(DWORD ms)
{
    DWORD t0 = GetTickCount();
    do {
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    } while (GetTickCount() - t0 < ms);
}

void WINAPI QuietStatus(uint32_t, uint32_t) {}

// The value of the last error callback (the extended status of a media-mode-1 client).
volatile LONG g_errorValue = 0;
void WINAPI NoteError(uint32_t, uint32_t value)
{
    InterlockedExchange(&g_errorValue, static_cast<LONG>(value));
}

// Child mode: no simulated card. Writes "canInit status init error" to the file named.
int NoCardChild(const char *resultPath)
{
    Yarnel y;
    if (!y.Load()) return 3;
    int id = 0;
    if (y.GetId(&id) != 0) return 4;
    // Media mode 1 reads the extended status, the others the error number.
    y.SetMedia(id, 1);
    int canInit = y.CanInitialize(id);
    unsigned status = static_cast<unsigned>(y.LastError(id));
    y.SetMedia(id, 0);
    int init = y.Initialize(id);
    int error = y.LastError(id);
    y.Release(id);
    FILE *f = fopen(resultPath, "w");
    if (!f) return 5;
    fprintf(f, "%d %#x %d %d", canInit, status, init, error);
    fclose(f);
    return 0;
}

}  // namespace

class CardTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // One board of the series with the MPEG encoder (flag 1).
        SetEnvironmentVariableA(kSimulator, "boards=1;flags=0x8000001");
        loaded = yarnel.Load();
    }
    void SetUp() override
    {
        ASSERT_TRUE(loaded) << "Yarnel.dll or its entry points: " << yarnel.missing;
        folder = qvtest::FreshDirWindows(
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void TearDown() override
    {
        for (uint32_t h : handles) yarnel.Release(h);
        SetEnvironmentVariableA("VOBWRITER_OUTPUT", nullptr);
    }
    uint32_t NewClient(int media = 0)
    {
        int id = 0;
        EXPECT_EQ(0, yarnel.GetId(&id));
        handles.push_back(static_cast<uint32_t>(id));
        EXPECT_EQ(0, yarnel.InitializeEx(id, media, nullptr)) << "error " << yarnel.LastError(id);
        return static_cast<uint32_t>(id);
    }

    // A client of media mode 1 (DVD output): its status callback is set before initialising.
    uint32_t NewDvdClient()
    {
        int id = 0;
        EXPECT_EQ(0, yarnel.GetId(&id));
        handles.push_back(static_cast<uint32_t>(id));
        EXPECT_EQ(0, yarnel.SetMedia(id, 1));
        EXPECT_EQ(0, yarnel.SetCallback(id, QuietStatus, NoteError, nullptr, nullptr, nullptr));
        EXPECT_EQ(0, yarnel.Initialize(id)) << std::hex << yarnel.LastError(id);
        return static_cast<uint32_t>(id);
    }
    // Records until the time limit ends the recording; returns the milliseconds it took.
    DWORD RecordFor(uint32_t h, int streams, int seconds)
    {
        EXPECT_EQ(0, yarnel.SetRecordTime(h, seconds, 1));
        EXPECT_EQ(0, yarnel.InitMovie(h)) << yarnel.LastError(h);
        DWORD t0 = GetTickCount();
        EXPECT_EQ(0, yarnel.RecordMovie(h, streams)) << yarnel.LastError(h);
        EXPECT_EQ(3, WaitIdle(yarnel, h, 20000));
        return GetTickCount() - t0;
    }

    static Yarnel yarnel;
    static bool loaded;
    std::string folder;
    std::vector<uint32_t> handles;
};

Yarnel CardTest::yarnel;
bool CardTest::loaded = false;

TEST_F(CardTest, ElementaryVideoAtTheTimeLimitDecodes)
{
    const Yarnel &y = yarnel;
    uint32_t h = NewClient();
    Video_Encode_Parameter_Ex v{};
    ASSERT_EQ(0, y.GetVideoEncode(h, &v));
    v.ConvertType = 1;  // SIF
    v.Width = 352;
    v.Height = 240;
    v.ImageLeft = 4;
    ASSERT_EQ(0, y.SetVideoEncode(h, &v)) << y.LastError(h);
    Video_Encode_Parameter_Ex back{};
    ASSERT_EQ(0, y.GetVideoEncode(h, &back));
    EXPECT_EQ(352, back.Width);
    EXPECT_EQ(240, back.Height);

    std::string path = folder + "video.m2v";
    ASSERT_EQ(0, y.SetMovieFile(h, 2, path.c_str()));
    ASSERT_EQ(0, y.SetRecordTime(h, 3, 1));
    ASSERT_EQ(0, y.InitMovie(h)) << y.LastError(h);
    DWORD t0 = GetTickCount();
    ASSERT_EQ(0, y.RecordMovie(h, 2)) << y.LastError(h);
    int frames = 0;
    EXPECT_TRUE(qvtest::WaitUntil([&] { return y.GetFrameCount(h, &frames) == 0 && frames > 10; },
                                  2500, 20))
        << frames << " frames, error " << y.LastError(h);
    EXPECT_EQ(3, WaitIdle(y, h, 15000));
    DWORD took = GetTickCount() - t0;
    EXPECT_GE(took, 2900u);
    EXPECT_LT(took, 8000u);
    EXPECT_EQ(0, y.LastError(h));

    EXPECT_EQ("mpeg2video,352,240", Probe(path, "-show_entries stream=codec_name,width,height"));
    int decoded = atoi(Probe(path, "-count_frames -show_entries stream=nb_read_frames").c_str());
    // Three seconds at 29.97 frames/s, give or take the start and the stop.
    EXPECT_GE(decoded, 75);
    EXPECT_LE(decoded, 105);
    EXPECT_EQ("", DecodeErrors(path));
    EXPECT_EQ(0, y.Terminate(h));
}

// A program stream (the multiplexer fed by the driver's streams) and a Video CD system stream
// (the multiplexer asking for each packet): video and audio, decoded without errors.
TEST_F(CardTest, MultiplexedRecordingsDecode)
{
    const Yarnel &y = yarnel;
    struct Case {
        int videoCd;
        const char *file, *video;
        int minFrames, maxFrames;
    } cases[] = {{0, "movie.mpg", "mpeg2video", 75, 105},
                 {1, "videocd.mpg", "mpeg1video", 60, 105}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        uint32_t h = NewClient();
        std::string path = folder + c.file;
        ASSERT_EQ(0, y.SetVideoCd(h, c.videoCd));
        ASSERT_EQ(0, y.SetMovieFile(h, 0, path.c_str()));
        ASSERT_EQ(0, y.SetRecordTime(h, 3, 1));
        ASSERT_EQ(0, y.InitMovie(h)) << y.LastError(h);
        DWORD t0 = GetTickCount();
        ASSERT_EQ(0, y.RecordMovie(h, 0)) << y.LastError(h);
        EXPECT_EQ(3, WaitIdle(y, h, 15000));
        DWORD took = GetTickCount() - t0;
        EXPECT_GE(took, 2900u);
        EXPECT_LT(took, 8000u);
        EXPECT_EQ(0, y.LastError(h));
        std::string streams = Probe(path, "-show_entries stream=codec_name");
        EXPECT_NE(std::string::npos, streams.find(c.video)) << streams;
        EXPECT_NE(std::string::npos, streams.find("mp2")) << streams;
        EXPECT_EQ("", DecodeErrors(path));
        int decoded =
            atoi(Probe(path, "-select_streams v -count_frames -show_entries stream=nb_read_frames")
                     .c_str());
        EXPECT_GE(decoded, c.minFrames);
        EXPECT_LE(decoded, c.maxFrames);
        EXPECT_EQ(0, y.Terminate(h));
    }
}

void WINAPI IgnoreStatus(uint32_t, uint32_t) {}

// A DVD recording without a path goes through the VOB writer: whole 2048-byte packs that decode.
TEST_F(CardTest, DvdRecordingThroughTheVobWriterDecodes)
{
    const Yarnel &y = yarnel;
    std::string vob = folder + "VTS_01_1.VOB";
    SetEnvironmentVariableA("VOBWRITER_OUTPUT", vob.c_str());
    int id = 0;
    ASSERT_EQ(0, y.GetId(&id));
    handles.push_back(static_cast<uint32_t>(id));
    ASSERT_EQ(0, y.SetMedia(id, 1));
    ASSERT_EQ(0, y.SetCallback(id, IgnoreStatus, nullptr, nullptr, nullptr, nullptr));
    ASSERT_EQ(0, y.Initialize(id)) << std::hex << y.LastError(id);
    ASSERT_EQ(0, y.SetRecordTime(id, 3, 1));
    ASSERT_EQ(0, y.InitMovie(id)) << std::hex << y.LastError(id);
    ASSERT_EQ(0, y.RecordMovie(id, 16)) << std::hex << y.LastError(id);
    EXPECT_EQ(3, WaitIdle(y, id, 15000));
    EXPECT_EQ(0, y.LastError(id));
    SetEnvironmentVariableA("VOBWRITER_OUTPUT", nullptr);
    std::string data = qvtest::ReadFileText(vob);
    ASSERT_GT(data.size(), 0u);
    EXPECT_EQ(0u, data.size() % 2048);
    std::string streams = Probe(vob, "-show_entries stream=codec_name");
    EXPECT_NE(std::string::npos, streams.find("mpeg2video")) << streams;
    EXPECT_NE(std::string::npos, streams.find("mp2")) << streams;
    EXPECT_EQ("", DecodeErrors(vob));
    EXPECT_EQ(0, y.Terminate(id));
}

// Tuning reaches the card's tuner (the information names the channel's carrier), and the audio
// of the tuner input is the tuner's (the simulated card gives each input its own tone).
TEST_F(CardTest, TunerChannelsAndTheTunerInputsTone)
{
    const Yarnel &y = yarnel;
    uint32_t h = NewClient();
    Tuner_Channel_Info info{};
    ASSERT_EQ(0, y.SelectChannel(h, 1, 0x41, &info, "NHK"));
    EXPECT_EQ(1, info.channel);
    EXPECT_EQ(91250u, info.words[5]);  // kHz
    ASSERT_EQ(0, y.SelectChannel(h, 12, 0x41, &info, "TBS"));
    EXPECT_EQ(217250u, info.words[5]);

    // Composite (tone 1750 Hz), tuner on channel 12 (3000 Hz + 2 Hz per MHz of 217.25 MHz).
    const int inputs[2] = {0, 2};
    const double tones[2] = {1750, 3434.5};
    for (int i = 0; i < 2; ++i) {
        Video_Parameter v{};
        ASSERT_EQ(0, y.GetVideoParameter(h, &v));
        v.input = inputs[i];
        ASSERT_EQ(0, y.SetVideoParameter(h, &v)) << y.LastError(h);
        std::string path = folder + "input" + std::to_string(inputs[i]) + ".mp2";
        ASSERT_EQ(0, y.SetMovieFile(h, 1, path.c_str()));
        ASSERT_EQ(0, y.SetRecordTime(h, 2, 1));
        ASSERT_EQ(0, y.InitMovie(h)) << y.LastError(h);
        ASSERT_EQ(0, y.RecordMovie(h, 1)) << y.LastError(h);
        EXPECT_EQ(3, WaitIdle(y, h, 15000));
        EXPECT_EQ(0, y.LastError(h));
        EXPECT_EQ("mp2", Probe(path, "-show_entries stream=codec_name"));
        EXPECT_NEAR(tones[i], LeftToneOf(path), 30) << path;
    }
    EXPECT_EQ(0, y.Terminate(h));
}

// Still VOB recordings through the VOB writer: picture and sound, the picture alone (which ends by
// itself once its picture is done), the sound alone. A movie recorded afterwards is not held to
// the still picture's length.
TEST_F(CardTest, StillVobRecordingsDecode)
{
    const Yarnel &y = yarnel;
    auto initSvob = y.Proc<decltype(&ENC_Init_SVOB)>("ENC_Init_SVOB");
    auto recordSvob = y.Proc<decltype(&ENC_Record_SVOB)>("ENC_Record_SVOB");
    auto recordMvob = y.Proc<decltype(&ENC_Record_MVOB)>("ENC_Record_MVOB");
    ASSERT_TRUE(initSvob && recordSvob && recordMvob);
    uint32_t h = NewDvdClient();
    struct Case {
        int streams;
        const char *file;
        bool video, audio;
    } cases[] = {{3, "both.vob", true, true},
                 {1, "picture.vob", true, false},
                 {2, "sound.vob", false, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        std::string vob = folder + c.file;
        SetEnvironmentVariableA("VOBWRITER_OUTPUT", vob.c_str());
        ASSERT_EQ(0, y.SetRecordTime(h, 3, 1));
        g_errorValue = 0;
        ASSERT_EQ(0, initSvob(h, c.streams)) << std::hex << y.LastError(h);
        DWORD t0 = GetTickCount();
        ASSERT_EQ(0, recordSvob(h)) << std::hex << y.LastError(h);
        EXPECT_EQ(3, WaitIdle(y, h, 20000));
        DWORD took = GetTickCount() - t0;
        EXPECT_EQ(0, y.LastError(h));
        EXPECT_EQ(0, g_errorValue) << std::hex << g_errorValue;
        if (c.streams == 1) {
            EXPECT_LT(took, 2900u) << "the picture alone ends before the time limit";
        } else {
            EXPECT_GE(took, 2900u);
        }
        std::string data = qvtest::ReadFileText(vob);
        ASSERT_GT(data.size(), 0u);
        EXPECT_EQ(0u, data.size() % 2048);
        std::string streams = Probe(vob, "-show_entries stream=codec_name");
        EXPECT_EQ(c.video, streams.find("mpeg2video") != std::string::npos) << streams;
        EXPECT_EQ(c.audio, streams.find("mp2") != std::string::npos) << streams;
        EXPECT_EQ("", DecodeErrors(vob));
        if (c.video) {
            EXPECT_GE(DecodedFrames(vob), 1);
        }
    }
    std::string vob = folder + "movie.vob";
    SetEnvironmentVariableA("VOBWRITER_OUTPUT", vob.c_str());
    ASSERT_EQ(0, y.SetRecordTime(h, 3, 1));
    ASSERT_EQ(0, y.InitMovie(h));
    ASSERT_EQ(0, recordMvob(h)) << std::hex << y.LastError(h);
    EXPECT_EQ(3, WaitIdle(y, h, 20000));
    SetEnvironmentVariableA("VOBWRITER_OUTPUT", nullptr);
    EXPECT_EQ(0, y.LastError(h));
    EXPECT_EQ("", DecodeErrors(vob));
    EXPECT_GE(DecodedFrames(vob), 75);
}

// A program stream split into 1 MiB files: every file but the last has the split size, every
// 2048-byte pack starts with a pack header, and the files joined decode as one stream.
TEST_F(CardTest, SplitFilesJoinAndDecode)
{
    const Yarnel &y = yarnel;
    auto setSplit = y.Proc<decltype(&ENC_Set_Split_Mode)>("ENC_Set_Split_Mode");
    ASSERT_TRUE(setSplit);
    uint32_t h = NewClient();
    std::string path = folder + "split.mpg";
    ASSERT_EQ(0, y.SetMovieFile(h, 0, path.c_str()));
    ASSERT_EQ(0, setSplit(h, (1 << 20) + 1000, "%s.%03d"));
    RecordFor(h, 0, 5);
    EXPECT_EQ(0, y.LastError(h));
    std::vector<std::string> parts;
    for (std::string part = qvtest::ReadFileText(path); !part.empty();) {
        parts.push_back(part);
        char name[16];
        snprintf(name, sizeof name, ".%03d", static_cast<int>(parts.size() - 1));
        part = qvtest::ReadFileText(path + name);
    }
    ASSERT_GE(parts.size(), 2u);
    std::string joined;
    for (size_t i = 0; i < parts.size(); ++i) {
        SCOPED_TRACE(i);
        if (i + 1 < parts.size()) {
            EXPECT_EQ(1u << 20, parts[i].size());
        }
        ASSERT_EQ(0u, parts[i].size() % 2048);
        size_t bad = 0;
        for (size_t at = 0; at < parts[i].size(); at += 2048)
            bad += parts[i].compare(at, 4, std::string("\x00\x00\x01\xBA", 4)) != 0;
        EXPECT_EQ(0u, bad) << "packs without a pack header";
        joined += parts[i];
    }
    std::string whole = folder + "joined.mpg";
    qvtest::WriteFileText(whole, joined);
    std::string streams = Probe(whole, "-show_entries stream=codec_name");
    EXPECT_NE(std::string::npos, streams.find("mpeg2video")) << streams;
    EXPECT_NE(std::string::npos, streams.find("mp2")) << streams;
    EXPECT_EQ("", DecodeErrors(whole));
    EXPECT_GE(DecodedFrames(whole), 130);
}

namespace {
// What the buffer-streaming callback received, by user value.
struct Streamed {
    std::string data;
    uint32_t largest = 0;
};
Streamed g_streamed[4];
CRITICAL_SECTION g_streamLock;

void WINAPI CollectStream(const void *data, uint32_t bytes, uint32_t user)
{
    EnterCriticalSection(&g_streamLock);
    if (user < 4) {
        g_streamed[user].data.append(static_cast<const char *>(data), bytes);
        g_streamed[user].largest = std::max(g_streamed[user].largest, bytes);
    }
    LeaveCriticalSection(&g_streamLock);
}

size_t StreamedBytes(uint32_t user)
{
    EnterCriticalSection(&g_streamLock);
    size_t n = g_streamed[user].data.size();
    LeaveCriticalSection(&g_streamLock);
    return n;
}
}  // namespace

// Buffer streaming to a callback: the multiplexed stream (for time shift) arrives while the
// recording runs and decodes; the elementary streams, in buffers smaller than the driver's,
// arrive whole, with and without a multiplexed record.
TEST_F(CardTest, BufferStreamingDecodes)
{
    const Yarnel &y = yarnel;
    auto setAv = y.Proc<decltype(&ENC_Set_BSS_Parameter_AV)>("ENC_Set_BSS_Parameter_AV");
    ASSERT_TRUE(setAv);
    InitializeCriticalSection(&g_streamLock);
    for (Streamed &s : g_streamed) s = Streamed{};

    int id = 0;
    ASSERT_EQ(0, y.GetId(&id));
    handles.push_back(static_cast<uint32_t>(id));
    BSS_Parameter mux{1, CollectStream, 16384 + 1000, 64, 1};
    ASSERT_EQ(0, y.InitializeEx(id, 2, &mux)) << y.LastError(id);
    ASSERT_EQ(0, y.SetRecordTime(id, 3, 1));
    ASSERT_EQ(0, y.InitMovie(id));
    ASSERT_EQ(0, y.RecordMovie(id, 0)) << y.LastError(id);
    int state = 0;
    EXPECT_TRUE(qvtest::WaitUntil(
        [&] {
            y.GetStatus(id, &state);
            return state == 7 && StreamedBytes(1) > 0;
        },
        2500, 20))
        << "state " << state << ", " << StreamedBytes(1) << " bytes delivered while recording";
    EXPECT_EQ(3, WaitIdle(y, id, 20000));
    EXPECT_EQ(0, y.LastError(id));
    EXPECT_LE(g_streamed[1].largest, 16384u);
    EXPECT_EQ(0u, g_streamed[1].data.size() % 2048);
    std::string ps = folder + "streamed.mpg";
    qvtest::WriteFileText(ps, g_streamed[1].data);
    std::string streams = Probe(ps, "-show_entries stream=codec_name");
    EXPECT_NE(std::string::npos, streams.find("mpeg2video")) << streams;
    EXPECT_NE(std::string::npos, streams.find("mp2")) << streams;
    EXPECT_EQ("", DecodeErrors(ps));
    EXPECT_GE(DecodedFrames(ps), 75);

    BSS_Parameter audio{1, CollectStream, 4096, 64, 3}, video{1, CollectStream, 16384, 64, 2};
    for (bool withMux : {true, false}) {
        SCOPED_TRACE(withMux ? "with a multiplexed record" : "elementary records only");
        if (!withMux) {
            EXPECT_EQ(0, y.Terminate(id));
            ASSERT_EQ(0, y.InitializeEx(id, 2, nullptr)) << y.LastError(id);
        }
        for (Streamed &s : g_streamed) s = Streamed{};
        ASSERT_EQ(0, setAv(id, &audio, &video)) << y.LastError(id);
        RecordFor(id, 3, 2);
        EXPECT_EQ(0, y.LastError(id));
        EXPECT_EQ(0u, g_streamed[1].data.size());
        EXPECT_LE(g_streamed[2].largest, 16384u);
        EXPECT_LE(g_streamed[3].largest, 4096u);
        std::string v = folder + (withMux ? "with" : "without") + ".m2v";
        std::string a = folder + (withMux ? "with" : "without") + ".mp2";
        qvtest::WriteFileText(v, g_streamed[2].data);
        qvtest::WriteFileText(a, g_streamed[3].data);
        EXPECT_EQ("mpeg2video", Probe(v, "-show_entries stream=codec_name"));
        EXPECT_EQ("", DecodeErrors(v));
        EXPECT_GE(DecodedFrames(v), 45);
        EXPECT_EQ("mp2", Probe(a, "-show_entries stream=codec_name"));
        EXPECT_EQ("", DecodeErrors(a));
        EXPECT_NEAR(1750, LeftToneOf(a), 30);
    }
    EXPECT_EQ(0, y.Terminate(id));
    DeleteCriticalSection(&g_streamLock);
}

// PCM audio becomes a WAV file: its header sizes, its format, and the simulated tone on the left
// channel (half of it on the right of a stereo file).
TEST_F(CardTest, WavFilesHoldTheTone)
{
    const Yarnel &y = yarnel;
    auto setFormat = y.Proc<decltype(&ENC_Set_Audio_Format)>("ENC_Set_Audio_Format");
    ASSERT_TRUE(setFormat);
    uint32_t h = NewClient();
    struct Case {
        int format, channels;
        const char *file;
    } cases[] = {{2, 2, "stereo.wav"}, {1, 1, "mono.wav"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        std::string path = folder + c.file;
        ASSERT_EQ(0, setFormat(h, c.format));
        ASSERT_EQ(0, y.SetMovieFile(h, 1, path.c_str()));
        RecordFor(h, 1, 2);
        EXPECT_EQ(0, y.LastError(h));
        std::string data = qvtest::ReadFileText(path);
        ASSERT_GT(data.size(), 46u);
        const uint32_t bytes = CheckedWaveDataBytes(data);
        // About two seconds of 48 kHz samples.
        EXPECT_GT(bytes, 48000u * 2 * c.channels * 3 / 2);
        EXPECT_LT(bytes, 48000u * 2 * c.channels * 4);
        EXPECT_EQ("pcm_s16le,48000," + std::to_string(c.channels),
                  Probe(path, "-show_entries stream=codec_name,sample_rate,channels"));
        EXPECT_EQ("", DecodeErrors(path));
        EXPECT_NEAR(1750, LeftToneOf(path), 30);
        if (c.channels == 2) {
            EXPECT_NEAR(875, DecodedToneHz(path, "-af 'pan=mono|c0=c1'"), 30);
        }
    }
    ASSERT_EQ(0, setFormat(h, 0));
}

// Video and audio elementary streams of one recording, each in its own file.
TEST_F(CardTest, ElementaryVideoAndAudioTogether)
{
    const Yarnel &y = yarnel;
    uint32_t h = NewClient();
    std::string v = folder + "both.m2v", a = folder + "both.mp2";
    ASSERT_EQ(0, y.SetMovieFile(h, 2, v.c_str()));
    ASSERT_EQ(0, y.SetMovieFile(h, 1, a.c_str()));
    DWORD took = RecordFor(h, 3, 3);
    EXPECT_GE(took, 2900u);
    EXPECT_LT(took, 8000u);
    EXPECT_EQ(0, y.LastError(h));
    EXPECT_EQ("mpeg2video,720,480", Probe(v, "-show_entries stream=codec_name,width,height"));
    EXPECT_EQ("", DecodeErrors(v));
    int frames = DecodedFrames(v);
    EXPECT_GE(frames, 75);
    EXPECT_LE(frames, 105);
    EXPECT_EQ("mp2,48000,2", Probe(a, "-show_entries stream=codec_name,sample_rate,channels"));
    EXPECT_EQ("", DecodeErrors(a));
    double seconds = atof(Probe(a, "-show_entries format=duration").c_str());
    EXPECT_NEAR(3.0, seconds, 0.6);
    EXPECT_NEAR(1750, LeftToneOf(a), 30);
}

namespace {
// A copy of the live still image's pixel bytes, empty when there is none.
std::string StillImage(const Yarnel &y, uint32_t h, LONG *width, LONG *height)
{
    auto frame = y.Proc<decltype(&TUNER_GET_Overlay_Frame)>("TUNER_GET_Overlay_Frame");
    const BITMAPINFOHEADER *image = nullptr;
    if (!frame || frame(h, static_cast<int>(reinterpret_cast<intptr_t>(&image))) != 0 || !image)
        return "";
    *width = image->biWidth;
    *height = image->biHeight;
    if (image->biBitCount != 24) return "";
    return std::string(reinterpret_cast<const char *>(image + 1), image->biSizeImage);
}

bool Visible(HWND w)
{
    return (GetWindowLongA(w, GWL_STYLE) & WS_VISIBLE) != 0;
}
}  // namespace

// The overlay window of the live picture: its size clamped to the frame, the source rectangle
// clamped, resizing, a live still image, hiding that holds across a stop and start of the live
// picture, and destroying.
TEST_F(CardTest, OverlayWindowCalls)
{
    const Yarnel &y = yarnel;
    auto create = y.Proc<decltype(&ENC_Create_Overlay_Window)>("ENC_Create_Overlay_Window");
    auto window = y.Proc<decltype(&ENC_Get_Overlay_Window)>("ENC_Get_Overlay_Window");
    auto setRect = y.Proc<decltype(&ENC_Set_Overlay_Rect)>("ENC_Set_Overlay_Rect");
    auto getRect = y.Proc<decltype(&ENC_Get_Overlay_Rect)>("ENC_Get_Overlay_Rect");
    auto resize = y.Proc<decltype(&ENC_Resize_Overlay_Window)>("ENC_Resize_Overlay_Window");
    auto show = y.Proc<decltype(&ENC_Show_Overlay_Window)>("ENC_Show_Overlay_Window");
    auto startMonitor = y.Proc<decltype(&ENC_Start_Monitor)>("ENC_Start_Monitor");
    auto stopMonitor = y.Proc<decltype(&ENC_Stop_Monitor)>("ENC_Stop_Monitor");
    auto destroy = y.Proc<decltype(&ENC_Destroy_Overlay_Window)>("ENC_Destroy_Overlay_Window");
    ASSERT_TRUE(create && window && setRect && getRect && resize && show && startMonitor &&
                stopMonitor && destroy);
    HWND parent = CreateWindowA("STATIC", "overlay test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                900, 700, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(parent);
    uint32_t h = NewClient();

    HWND w = nullptr;
    ASSERT_EQ(0, create(h, parent, &w, 10, 10, 640, 600)) << y.LastError(h);
    ASSERT_TRUE(IsWindow(w));
    EXPECT_EQ(parent, GetParent(w));
    RECT rc;
    GetWindowRect(w, &rc);
    EXPECT_EQ(640, rc.right - rc.left);
    EXPECT_EQ(480, rc.bottom - rc.top) << "clamped to the NTSC frame";
    HWND second = nullptr;
    EXPECT_EQ(1, create(h, parent, &second, 0, 0, 320, 240));
    EXPECT_EQ(2, y.LastError(h));

    struct RectCase {
        Overlay_Rect in;
        int error;
        Overlay_Rect out;
    } rects[] = {{{0, 0, 800, 600}, 0, {0, 0, 720, 480}},
                 {{100, 50, 500, 300}, 0, {100, 50, 500, 300}},
                 {{100, 100, 100, 200}, 18, {100, 50, 500, 300}},
                 {{0, 0, 0, 0}, 0, {0, 0, 720, 480}}};
    for (const RectCase &c : rects) {
        SCOPED_TRACE(c.in.right);
        EXPECT_EQ(c.error ? 1 : 0, setRect(h, &c.in));
        EXPECT_EQ(c.error, y.LastError(h));
        Overlay_Rect got{};
        ASSERT_EQ(0, getRect(h, &got));
        EXPECT_EQ(c.out.left, got.left);
        EXPECT_EQ(c.out.top, got.top);
        EXPECT_EQ(c.out.right, got.right);
        EXPECT_EQ(c.out.bottom, got.bottom);
    }
    // The source rectangle restarts the live picture: the window may be a new one.
    ASSERT_EQ(0, window(h, &w));
    ASSERT_TRUE(IsWindow(w));

    ASSERT_EQ(0, resize(h, 320, 240)) << y.LastError(h);
    GetWindowRect(w, &rc);
    EXPECT_EQ(320, rc.right - rc.left);
    EXPECT_EQ(240, rc.bottom - rc.top);
    Pump(400);
    LONG iw = 0, ih = 0;
    std::string a = StillImage(y, h, &iw, &ih);
    ASSERT_FALSE(a.empty()) << "no still image of the live picture";
    EXPECT_EQ(320, iw);
    EXPECT_EQ(240, ih);
    Pump(300);
    std::string b = StillImage(y, h, &iw, &ih);
    EXPECT_NE(a, b) << "the picture is live";

    ASSERT_EQ(0, show(h, 1));
    EXPECT_TRUE(Visible(w));
    ASSERT_EQ(0, stopMonitor(h));
    HWND none = parent;
    EXPECT_EQ(0, window(h, &none));
    EXPECT_EQ(nullptr, none) << "no window while the live picture is stopped";
    EXPECT_EQ(0, show(h, 0));
    ASSERT_EQ(0, startMonitor(h));
    Pump(100);
    ASSERT_EQ(0, window(h, &w));
    ASSERT_TRUE(IsWindow(w));
    EXPECT_FALSE(Visible(w)) << "hidden again when the live picture restarts";
    ASSERT_EQ(0, show(h, 1));
    EXPECT_TRUE(Visible(w));

    ASSERT_EQ(0, destroy(h));
    EXPECT_FALSE(IsWindow(w));
    EXPECT_EQ(1, window(h, &w));
    EXPECT_EQ(2, y.LastError(h));
    EXPECT_EQ(0, destroy(h)) << "nothing left to destroy";
    EXPECT_EQ(0, y.Terminate(h));
    DestroyWindow(parent);
}

// A recording started while the overlay shows the live picture: the picture goes on beside it and
// the recording ends at its limit without an encoder error, its file decoding cleanly.
TEST_F(CardTest, RecordingBesideTheLivePicture)
{
    const Yarnel &y = yarnel;
    auto create = y.Proc<decltype(&ENC_Create_Overlay_Window)>("ENC_Create_Overlay_Window");
    auto show = y.Proc<decltype(&ENC_Show_Overlay_Window)>("ENC_Show_Overlay_Window");
    auto destroy = y.Proc<decltype(&ENC_Destroy_Overlay_Window)>("ENC_Destroy_Overlay_Window");
    ASSERT_TRUE(create && show && destroy);
    HWND parent = CreateWindowA("STATIC", "overlay test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                760, 520, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(parent);
    uint32_t h = NewClient();
    HWND w = nullptr;
    ASSERT_EQ(0, create(h, parent, &w, 4, 4, 720, 480)) << y.LastError(h);
    ASSERT_EQ(0, show(h, 1));
    Pump(500);
    std::string path = folder + "beside.mpg";
    ASSERT_EQ(0, y.SetMovieFile(h, 0, path.c_str()));
    ASSERT_EQ(0, y.SetRecordTime(h, 5, 1));
    ASSERT_EQ(0, y.InitMovie(h)) << y.LastError(h);
    ASSERT_EQ(0, y.RecordMovie(h, 0)) << y.LastError(h);
    int state = 0;
    qvtest::WaitUntil(
        [&] {
            Pump(20);
            return y.GetStatus(h, &state), state == 3;
        },
        20000, 10);
    EXPECT_EQ(3, state);
    EXPECT_EQ(0, y.LastError(h));
    EXPECT_EQ("", DecodeErrors(path));
    EXPECT_GE(DecodedFrames(path), 120);
    std::string streams = Probe(path, "-show_entries stream=codec_name");
    EXPECT_NE(std::string::npos, streams.find("mp2")) << streams;
    EXPECT_EQ(0, destroy(h));
    EXPECT_EQ(0, y.Terminate(h));
    DestroyWindow(parent);
}

// Tuning changes the simulated channel: on the tuner input the card's tone is 3000 Hz plus 2 Hz
// per MHz of the tuned carrier.
TEST_F(CardTest, TunerToneFollowsChannel)
{
    const Yarnel &y = yarnel;
    uint32_t h = NewClient();
    Video_Parameter v{};
    ASSERT_EQ(0, y.GetVideoParameter(h, &v));
    v.input = 2;  // tuner
    ASSERT_EQ(0, y.SetVideoParameter(h, &v)) << y.LastError(h);
    const int channels[2] = {1, 2};
    const uint32_t carriers[2] = {91250, 97250};  // kHz
    double tones[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        Tuner_Channel_Info info{};
        ASSERT_EQ(0, y.SelectChannel(h, channels[i], 0x41, &info, "")) << channels[i];
        EXPECT_EQ(carriers[i], info.words[5]);
        std::string path = folder + "channel" + std::to_string(channels[i]) + ".mp2";
        ASSERT_EQ(0, y.SetMovieFile(h, 1, path.c_str()));
        RecordFor(h, 1, 2);
        EXPECT_EQ(0, y.LastError(h));
        tones[i] = LeftToneOf(path);
    }
    // The encoder's start and end padding lowers a measured tone by a few hertz; the channels'
    // difference of 12 Hz tells them apart.
    for (int i = 0; i < 2; ++i)
        EXPECT_NEAR(3000 + 2.0 * carriers[i] / 1000, tones[i], 10) << "channel " << channels[i];
    EXPECT_NEAR(12, tones[1] - tones[0], 3);
    EXPECT_EQ(0, y.Terminate(h));
}

// Without the simulated card (and no real one) the driver's attach fails with "no card": the probe
// reports the driver status and initialising fails with the driver's own error.
TEST(CardAbsentTest, InitialisingFailsWithNoCard)
{
    std::string folder = qvtest::FreshDirWindows("CardAbsent");
    std::string result = folder + "result.txt";
    char exe[MAX_PATH];
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    std::string cmd = std::string("\"") + exe + "\" --no-card \"" + result + "\"";
    qvtest::ProgramResult run;
    {
        // The child inherits this environment: take the simulator out for it.
        qvtest::SimulatedCardEnv noCard(nullptr);
        run = qvtest::RunProgram(cmd, 30000);
    }
    ASSERT_TRUE(run.started);
    EXPECT_TRUE(run.ended);
    ASSERT_EQ(0u, run.exitCode);
    int canInit = -1, init = -1, error = -1;
    unsigned status = 0;
    ASSERT_EQ(4, sscanf(qvtest::ReadFileText(result).c_str(), "%d %x %d %d", &canInit, &status,
                        &init, &error));
    EXPECT_EQ(1, canInit);
    EXPECT_EQ(0x900000FFu, status);
    EXPECT_EQ(1, init);
    // The driver's attach error, not the board search behind it (no boards: 2).
    EXPECT_EQ(42, error);
}

int main(int argc, char **argv)
{
    if (argc == 3 && std::string(argv[1]) == "--no-card") return NoCardChild(argv[2]);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
