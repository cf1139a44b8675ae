// End to end: the built Yarnel.dll, loaded by name as callers load it, over the built Zorbin.dll
// and its simulated card. Recordings are checked with ffprobe and decoded with ffmpeg.
#include "../../common/tests/TestUtil.h"
#include "EncApi.h"
#include "ToneOf.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const char kSimulator[] = "KOV72_SIMULATOR";

// The entry points this test calls, looked up by name in the loaded library.
struct Yarnel {
    typedef int(__cdecl *Id)(uint32_t);
    typedef int(__cdecl *IdInt)(uint32_t, int);
    typedef int(__cdecl *IdPtr)(uint32_t, void *);
    HMODULE lib = nullptr;
    int(__cdecl *GetId)(int *) = nullptr;
    Id Release = nullptr, CanInitialize = nullptr, Initialize = nullptr, Terminate = nullptr, LastError = nullptr,
       InitMovie = nullptr, Stop = nullptr;
    IdInt SetMedia = nullptr, RecordMovie = nullptr, SetVideoCd = nullptr;
    int(__cdecl *InitializeEx)(uint32_t, int, const BSS_Parameter *) = nullptr;
    IdPtr GetStatus = nullptr, GetFrameCount = nullptr, GetVideoEncode = nullptr, SetVideoEncode = nullptr;
    int(__cdecl *SetRecordTime)(uint32_t, int, int) = nullptr;
    int(__cdecl *SetCallback)(uint32_t, EncStatusCallback, EncErrorCallback, EncNotifyCallback, EncQueryCallback,
                              EncSvobNotifyCallback) = nullptr;
    int(__cdecl *SetMovieFile)(uint32_t, int, const char *) = nullptr;
    int(__cdecl *SelectChannel)(uint32_t, int, int, Tuner_Channel_Info *, const char *) = nullptr;
    int(__cdecl *SetVideoParameter)(uint32_t, const Video_Parameter *) = nullptr;
    int(__cdecl *GetVideoParameter)(uint32_t, Video_Parameter *) = nullptr;

    template <typename F> void Get(F &f, const char *name)
    {
        f = reinterpret_cast<F>(reinterpret_cast<void *>(GetProcAddress(lib, name)));
        if (!f)
            missing += std::string(name) + " ";
    }
    bool Load()
    {
        lib = LoadLibraryA("Yarnel.dll");
        if (!lib)
            return false;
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
    bool ok = false;
    std::string out = RunHostCommand("ffprobe -v error " + args + " -of csv=p=0 '" + UnixPath(winPath) + "'", &ok,
                                     60000);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ','))
        out.pop_back();
    return out;
}

// ffmpeg's complaints when decoding the whole file; empty when it decodes cleanly.
std::string DecodeErrors(const std::string &winPath)
{
    bool ok = false;
    std::string errors =
        RunHostCommand("ffmpeg -nostdin -v error -i '" + UnixPath(winPath) + "' -f null - 2>&1", &ok, 60000);
    return ok ? errors : "ffmpeg did not finish";
}

// Frequency (Hz) of the left channel of a file's first audio stream.
double LeftToneOf(const std::string &winPath) { return DecodedToneHz(winPath, "-af 'pan=mono|c0=c0'"); }

// Waits up to `ms` for the client to be idle (state 3) again; returns the state seen last.
int WaitIdle(const Yarnel &y, uint32_t h, DWORD ms)
{
    int state = 0;
    for (DWORD waited = 0; waited < ms; waited += 50) {
        y.GetStatus(h, &state);
        if (state == 3)
            break;
        Sleep(50);
    }
    return state;
}

// Child mode: no simulated card. Writes "canInit status init error" to the file named.
int NoCardChild(const char *resultPath)
{
    Yarnel y;
    if (!y.Load())
        return 3;
    int id = 0;
    if (y.GetId(&id) != 0)
        return 4;
    // Media mode 1 reads the extended status, the others the error number.
    y.SetMedia(id, 1);
    int canInit = y.CanInitialize(id);
    unsigned status = static_cast<unsigned>(y.LastError(id));
    y.SetMedia(id, 0);
    int init = y.Initialize(id);
    int error = y.LastError(id);
    y.Release(id);
    FILE *f = fopen(resultPath, "w");
    if (!f)
        return 5;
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
        folder = TestFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void TearDown() override
    {
        for (uint32_t h : handles)
            yarnel.Release(h);
    }
    uint32_t NewClient(int media = 0)
    {
        int id = 0;
        EXPECT_EQ(0, yarnel.GetId(&id));
        handles.push_back(static_cast<uint32_t>(id));
        EXPECT_EQ(0, yarnel.InitializeEx(id, media, nullptr)) << "error " << yarnel.LastError(id);
        return static_cast<uint32_t>(id);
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
    Sleep(1500);
    int frames = 0;
    EXPECT_EQ(0, y.GetFrameCount(h, &frames)) << y.LastError(h);
    EXPECT_GT(frames, 10);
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
    } cases[] = {{0, "movie.mpg", "mpeg2video", 75, 105}, {1, "videocd.mpg", "mpeg1video", 60, 105}};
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
        int decoded = atoi(Probe(path, "-select_streams v -count_frames -show_entries stream=nb_read_frames").c_str());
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
    std::string data = ReadFileBytes(vob);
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

// Without the simulated card (and no real one) the driver's attach fails with "no card": the probe
// reports the driver status and initialising finds no board.
TEST(CardAbsentTest, InitialisingFailsWithNoCard)
{
    std::string folder = TestFolder("CardAbsent");
    std::string result = folder + "result.txt";
    char exe[MAX_PATH];
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    std::string cmd = std::string("\"") + exe + "\" --no-card \"" + result + "\"";
    // The child inherits this environment: take the simulator out for it.
    char saved[256] = "";
    DWORD had = GetEnvironmentVariableA(kSimulator, saved, sizeof saved);
    SetEnvironmentVariableA(kSimulator, nullptr);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    BOOL started = CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
    if (had)
        SetEnvironmentVariableA(kSimulator, saved);
    ASSERT_TRUE(started);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(pi.hProcess, 30000));
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    ASSERT_EQ(0u, code);
    int canInit = -1, init = -1, error = -1;
    unsigned status = 0;
    ASSERT_EQ(4, sscanf(ReadFileBytes(result).c_str(), "%d %x %d %d", &canInit, &status, &init, &error));
    EXPECT_EQ(1, canInit);
    EXPECT_EQ(0x900000FFu, status);
    EXPECT_EQ(1, init);
    // The driver attaches no board, so no board can be chosen for the client.
    EXPECT_EQ(2, error);
}

int main(int argc, char **argv)
{
    if (argc == 3 && std::string(argv[1]) == "--no-card")
        return NoCardChild(argv[2]);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
