/*
 * Records from the simulated card into real files and checks the result with ffprobe, the client's
 * state and the logged callbacks. SetUp feeds ffmpeg-made streams to the fake driver; each test
 * then sets a file, prepares the movie and starts recording, in that order. The recordings end in
 * three ways: by a stop call, by the time limit and by a codec event.
 */
#include "../../common/tests/TestUtil.h"
#include "YarnelFixture.h"
#include <cstring>

namespace {

// Elementary streams made by ffmpeg once per run: 2 s of MPEG-2 video and MPEG audio tones.
struct Media {
    std::string video, audio440;
    bool ok = false;
};

const Media &TestMedia()
{
    static Media m;
    static bool made = false;
    // A failed attempt is remembered too: later tests get ok == false at once and ffmpeg isn't run
    // again.
    if (made)
        return m;
    made = true;
    std::string folder = TestFolder("yarnel_media");
    std::string u = UnixPath(folder);
    bool ok = false;
    RunHostCommand("ffmpeg -v error -y -f lavfi -i testsrc=size=720x480:rate=30000/1001:duration=2 -c:v mpeg2video "
                   "-b:v 4M -bf 0 -g 15 -f mpeg2video '" + u + "v.m2v' && ffmpeg -v error -y -f lavfi -i "
                   "sine=frequency=440:sample_rate=48000:duration=2 -ac 2 -c:a mp2 -b:a 224k -f mp2 '" + u + "a.mp2'",
                   &ok, 60000);
    m.video = ReadFileBytes(folder + "v.m2v");
    m.audio440 = ReadFileBytes(folder + "a.mp2");
    m.ok = ok && !m.video.empty() && !m.audio440.empty();
    return m;
}

// Waits up to 15 s for the client to be idle again; returns the state seen last.
int WaitIdle(uint32_t h)
{
    int state = 0;
    for (int i = 0; i < 300; ++i) {
        ENC_Get_Status(h, &state);
        if (state == 3)
            break;
        Sleep(50);
    }
    return state;
}

std::string Probe(const std::string &winPath, const std::string &entries)
{
    bool ok = false;
    return RunHostCommand("ffprobe -v error -show_entries " + entries + " -of csv=p=0 '" + UnixPath(winPath) + "'", &ok);
}

}  // namespace

class RecordingTest : public YarnelTest {
protected:
    void SetUp() override
    {
        YarnelTest::SetUp();
        const Media &m = TestMedia();
        ASSERT_TRUE(m.ok) << "ffmpeg could not make the test streams";
        // Each clip lasts 2 s, so size / 2.0 is its real-time rate: 224 kbit/s audio is about
        // 56000 bytes, or 28000 bytes per second.
        FakeDriver::Source s{m.video, m.audio440, m.video.size() / 2.0, m.audio440.size() / 2.0};
        fake->sources[0] = s;
        folder = TestFolder("yarnel_recordings");
    }
    std::string folder;
};

TEST_F(RecordingTest, ElementaryVideoFileStoppedEndsWithSequenceEnd)
{
    uint32_t h = NewClient();
    std::string path = folder + "video.m2v";
    ASSERT_EQ(0, ENC_Set_Movie_File(h, 2, path.c_str()));
    ASSERT_EQ(0, ENC_Init_Movie(h));
    ASSERT_EQ(0, ENC_Record_Movie(h, 2));
    Sleep(1500);
    DWORD t0 = GetTickCount();
    ASSERT_EQ(0, ENC_Stop(h));
    EXPECT_EQ(3, WaitIdle(h));
    EXPECT_LT(GetTickCount() - t0, 10000u);
    EXPECT_EQ(0, ENC_Get_Last_Error(h));
    std::string data = ReadFileBytes(path);
    // Keeps size() - 4 below from wrapping around on a short file.
    ASSERT_GT(data.size(), 4u);
    // The explicit length is needed because the literal begins with a zero byte and would
    // otherwise give an empty string.
    EXPECT_EQ(std::string("\x00\x00\x01\xB7", 4), data.substr(data.size() - 4));
    EXPECT_EQ("mpeg2video", Probe(path, "stream=codec_name").substr(0, 10));
    // The leading 0 comes from the initialisation in NewClient, the other codes from the
    // recording.
    EXPECT_EQ((std::vector<uint32_t>{0, 3, 4, 2}), StatusLog::codes);
}

TEST_F(RecordingTest, ProgramStreamEndsAtTheTimeLimit)
{
    uint32_t h = NewClient();
    std::string path = folder + "movie.mpg";
    ASSERT_EQ(0, ENC_Set_Movie_File(h, 0, path.c_str()));
    ASSERT_EQ(0, ENC_Set_Record_Time(h, 2, 1));
    ASSERT_EQ(0, ENC_Init_Movie(h));
    // Taken before the start call, so that the measured time covers the whole recording.
    DWORD t0 = GetTickCount();
    ASSERT_EQ(0, ENC_Record_Movie(h, 0));
    int state = WaitIdle(h);
    DWORD took = GetTickCount() - t0;
    EXPECT_EQ(3, state);
    // The lower bound also catches an idle state seen too early; it sits 100 ms under the 2 s
    // limit because GetTickCount advances in coarse steps.
    EXPECT_GE(took, 1900u);
    EXPECT_LT(took, 8000u);
    EXPECT_EQ(0, ENC_Get_Last_Error(h));
    std::string streams = Probe(path, "stream=codec_name");
    EXPECT_NE(std::string::npos, streams.find("mpeg2video")) << streams;
    EXPECT_NE(std::string::npos, streams.find("mp2")) << streams;
}

TEST_F(RecordingTest, CodecEventEndsTheRecordingWithItsError)
{
    uint32_t h = NewClient();
    std::string path = folder + "event.mpg";
    ASSERT_EQ(0, ENC_Set_Movie_File(h, 0, path.c_str()));
    ASSERT_EQ(0, ENC_Init_Movie(h));
    ASSERT_EQ(0, ENC_Record_Movie(h, 0));
    // The event can be raised only on a request that is already waiting, so the recording gets
    // time to post one.
    Sleep(500);
    fake->RaiseCodecEvent(4);
    EXPECT_EQ(3, WaitIdle(h));
    EXPECT_EQ(46, ENC_Get_Last_Error(h));
    // Reading the error clears it, so the second read gives 0.
    EXPECT_EQ(0, ENC_Get_Last_Error(h));
    EXPECT_EQ(std::vector<uint32_t>{46}, StatusLog::errors);
}
