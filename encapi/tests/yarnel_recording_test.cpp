/*
 * Runs whole recordings through the ENC_ calls while a fake driver plays streams made by ffmpeg,
 * then judges them by the output, the status and error callbacks, and the options the driver
 * received. The fixture loads the streams into the fake and gives each test a folder of its own. A
 * recording follows a fixed order: choose the target, set the limit, initialise, record, wait for
 * idle, and only then read the last error and open the output. Output is probed and decoded with
 * the ffmpeg tools. One test drives the buffer queue directly, without a client.
 */
#include "TestKit.h"
#include "ToneOf.h"
#include "OutputWriters.h"
#include "YarnelFixture.h"
#include <cstdlib>
#include <cstring>

namespace {

// Elementary streams made by ffmpeg once per run: 2 s of MPEG-2 video and MPEG audio tones.
struct Media {
    // Whole binary streams held in strings. The two tones differ so that a recording shows which
    // source it came from.
    std::string video, audio440, audio880;
    bool ok = false;
};

// Makes the streams on the first call and hands out the same object afterwards. made is set before
// ffmpeg runs, so a failure is not tried again: ok stays false and each later SetUp stops at once.
const Media &TestMedia()
{
    static Media m;
    static bool made = false;
    if (made) return m;
    made = true;
    std::string folder = qvtest::FreshDirWindows("yarnel_media");
    std::string u = qvtest::WindowsToUnixPath(folder);
    bool ok = false;
    // The three commands are joined with &&, so one failure makes the whole run fail. There are no
    // B pictures and a GOP has at most 15 pictures, which the frame count in
    // ProgramStreamEndsAtTheTimeLimit relies on.
    qvtest::RunHostText(
        "ffmpeg -v error -y -f lavfi -i testsrc=size=720x480:rate=30000/1001:duration=2 -c:v "
        "mpeg2video "
        "-b:v 4M -bf 0 -g 15 -f mpeg2video '" +
            u +
            "v.m2v' && ffmpeg -v error -y -f lavfi -i "
            "sine=frequency=440:sample_rate=48000:duration=2 -ac 2 -c:a mp2 -b:a 224k -f mp2 '" +
            u +
            "a.mp2' && ffmpeg -v error -y -f lavfi -i "
            "sine=frequency=880:sample_rate=48000:duration=2 -ac 2 -c:a mp2 -b:a 224k -f mp2 '" +
            u + "b.mp2'",
        &ok, 60000);
    m.video = qvtest::ReadFileText(folder + "v.m2v");
    m.audio440 = qvtest::ReadFileText(folder + "a.mp2");
    m.audio880 = qvtest::ReadFileText(folder + "b.mp2");
    // A successful run is not enough: an empty or unreadable file would otherwise show up later as
    // a puzzling recording failure.
    m.ok = ok && !m.video.empty() && !m.audio440.empty() && !m.audio880.empty();
    return m;
}

// Returns bare values without section names, followed by a line end, which is why callers cut or
// search the text. entries is pasted into the command line, so it may carry further ffprobe
// options. A failed run is not reported as such and shows only as text that does not match.
std::string Probe(const std::string &winPath, const std::string &entries)
{
    bool ok = false;
    return qvtest::RunHostText("ffprobe -v error -show_entries " + entries + " -of csv=p=0 '" +
                                   qvtest::WindowsToUnixPath(winPath) + "'",
                               &ok);
}

}  // namespace

// Adds media and an output folder to the base fixture. Key 0 of the sources plays when no channel
// has been tuned, key 12 after channel 12 is selected.
class RecordingTest : public YarnelTest {
protected:
    void SetUp() override
    {
        YarnelTest::SetUp();
        const Media &m = TestMedia();
        ASSERT_TRUE(m.ok) << "ffmpeg could not make the test streams";
        // The last two values are bytes per second: the streams last 2 s, so half their size plays
        // them at their natural speed.
        fake->sources[0] =
            FakeDriver::Source{m.video, m.audio440, m.video.size() / 2.0, m.audio440.size() / 2.0};
        fake->sources[12] =
            FakeDriver::Source{m.video, m.audio880, m.video.size() / 2.0, m.audio880.size() / 2.0};
        // Naming the folder after the running test keeps equal file names in different tests
        // apart.
        folder = qvtest::FreshDirWindows(
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    // Records through the ENC_ calls until the time limit (seconds) ends the recording.
    void RecordFor(uint32_t h, int streams, int seconds, bool svob = false)
    {
        // Set before the recording starts, because this limit is what ends it: no stop call
        // follows.
        ASSERT_EQ(0, ENC_Set_Record_Time(h, seconds, 1));
        if (svob) {
            // The SVOB path has its own pair of calls and does not use streams.
            ASSERT_EQ(0, ENC_Init_SVOB(h, 3));
            ASSERT_EQ(0, ENC_Record_SVOB(h)) << ENC_Get_Last_Error(h);
        } else {
            ASSERT_EQ(0, ENC_Init_Movie(h));
            ASSERT_EQ(0, ENC_Record_Movie(h, streams)) << ENC_Get_Last_Error(h);
        }
        // State 3 is idle. A failed ASSERT_ above leaves only this helper, so the calling test
        // goes on and its own checks then fail as well.
        EXPECT_EQ(3, WaitIdle(h));
    }
    // Ends with a separator, since the tests append file names to it directly.
    std::string folder;
};

// Checks a program stream with ffprobe and decodes it with ffmpeg; returns the stream list.
static std::string CheckDecodes(const std::string &winPath)
{
    bool ok = false;
    // Decodes everything and throws the result away. Error messages are redirected into the
    // returned text, so a sound file gives an empty string, and -nostdin keeps ffmpeg from waiting
    // for input.
    std::string errors = qvtest::RunHostText(
        "ffmpeg -nostdin -v error -i '" + qvtest::WindowsToUnixPath(winPath) + "' -f null - 2>&1",
        &ok, 60000);
    EXPECT_TRUE(ok);
    EXPECT_EQ("", errors) << winPath;
    return Probe(winPath, "stream=codec_name");
}

// Mixes down to one channel first, so that stereo files give a single tone.
static double ToneOf(const std::string &winPath)
{
    return DecodedToneHz(winPath, "-ac 1");
}

TEST_F(RecordingTest, ElementaryVideoFileStoppedEndsWithSequenceEnd)
{
    uint32_t h = NewClient();
    std::string path = folder + "video.m2v";
    // The number selects which output the file belongs to: 0 the multiplexed stream, 1 audio, 2
    // video. ENC_Record_Movie below takes the matching number.
    ASSERT_EQ(0, ENC_Set_Movie_File(h, 2, path.c_str()));
    ASSERT_EQ(0, ENC_Init_Movie(h));
    ASSERT_EQ(0, ENC_Record_Movie(h, 2));
    // Longer than one second, because a stop within the first second is held back, as
    // EarlyStopWaitsOutTheFirstSecond shows.
    Sleep(1500);
    DWORD t0 = GetTickCount();
    ASSERT_EQ(0, ENC_Stop(h));
    EXPECT_EQ(3, WaitIdle(h));
    EXPECT_LT(GetTickCount() - t0, 10000u);
    EXPECT_EQ(0, ENC_Get_Last_Error(h));
    std::string data = qvtest::ReadFileText(path);
    ASSERT_GT(data.size(), 4u);
    // The length is given because the MPEG sequence end code starts with zero bytes, which would
    // otherwise end the string at once.
    EXPECT_EQ(std::string("\x00\x00\x01\xB7", 4), data.substr(data.size() - 4));
    EXPECT_EQ("mpeg2video", Probe(path, "stream=codec_name").substr(0, 10));
    // The callback codes of a plain recording in order. The closing 2 is sent when it ends.
    EXPECT_EQ((std::vector<uint32_t>{0, 3, 4, 2}), StatusLog::Codes(4));
}

TEST_F(RecordingTest, ProgramStreamEndsAtTheTimeLimit)
{
    uint32_t h = NewClient();
    std::string path = folder + "movie.mpg";
    ASSERT_EQ(0, ENC_Set_Movie_File(h, 0, path.c_str()));
    ASSERT_EQ(0, ENC_Set_Record_Time(h, 2, 1));
    ASSERT_EQ(0, ENC_Init_Movie(h));
    DWORD t0 = GetTickCount();
    ASSERT_EQ(0, ENC_Record_Movie(h, 0));
    int state = WaitIdle(h);
    DWORD took = GetTickCount() - t0;
    EXPECT_EQ(3, state);
    // The limit is 2 s. The 100 ms below it allow for the coarse steps of GetTickCount.
    EXPECT_GE(took, 1900u);
    EXPECT_LT(took, 8000u);
    EXPECT_EQ(0, ENC_Get_Last_Error(h));
    std::string streams = CheckDecodes(path);
    EXPECT_NE(std::string::npos, streams.find("mpeg2video")) << streams;
    EXPECT_NE(std::string::npos, streams.find("mp2")) << streams;
    // 2 s of pictures at 29.97 per second; the codec ends its stream at the next sequence header
    // (a GOP of 15 at most).
    int frames = atoi(Probe(path, "stream=nb_read_frames -count_frames -select_streams v").c_str());
    // 2 s at 29.97 give about 60 pictures, and finishing a GOP can add up to 15, so about 75. The
    // bounds leave a few pictures of room on both sides.
    EXPECT_GE(frames, 55);
    EXPECT_LE(frames, 80);
}

TEST_F(RecordingTest, CodecEventEndsTheRecordingWithItsError)
{
    uint32_t h = NewClient();
    std::string path = folder + "event.mpg";
    ASSERT_EQ(0, ENC_Set_Movie_File(h, 0, path.c_str()));
    ASSERT_EQ(0, ENC_Init_Movie(h));
    ASSERT_EQ(0, ENC_Record_Movie(h, 0));
    // Raised once the recording waits for codec events: 9 is reported, the recording goes on.
    ASSERT_TRUE(qvtest::WaitUntil([&] { return fake->RaiseCodecEvent(9); }, 5000));
    // Event 9 is passed on as a status code and nothing else: the state read next is still 7,
    // recording.
    EXPECT_EQ((std::vector<uint32_t>{0, 3, 4, 9}), StatusLog::Codes(4));
    int state = 0;
    ENC_Get_Status(h, &state);
    EXPECT_EQ(7, state);
    // Event 4, unlike 9, ends the recording and leaves error 46.
    EXPECT_TRUE(qvtest::WaitUntil([&] { return fake->RaiseCodecEvent(4); }, 5000));
    EXPECT_EQ(3, WaitIdle(h));
    EXPECT_EQ(46, ENC_Get_Last_Error(h));
    // The first read took the number away, so the second finds 0.
    EXPECT_EQ(0, ENC_Get_Last_Error(h));
    EXPECT_EQ(std::vector<uint32_t>{46}, StatusLog::Errors(1));
    // The end code 2 is still sent when an error ends the recording.
    EXPECT_EQ((std::vector<uint32_t>{0, 3, 4, 9, 2}), StatusLog::Codes(5));
}

TEST_F(RecordingTest, SplitProgramStreamFiles)
{
    uint32_t h = NewClient();
    std::string path = folder + "split.mpg";
    ASSERT_EQ(0, ENC_Set_Movie_File(h, 0, path.c_str()));
    char format[16] = "%s.%03d";
    // 132072 is rounded down to a multiple of 65536, giving the 131072 bytes expected of the first
    // file.
    ASSERT_EQ(0, ENC_Set_Split_Mode(h, 65536 * 2 + 1000, format));
    strcpy(format, "%s%s%s%s%s");  // the library keeps its own copy
    RecordFor(h, 0, 2);
    EXPECT_EQ(0, ENC_Get_Last_Error(h));
    // The parts are cut at the split size and join into one stream again.
    std::string joined, part = qvtest::ReadFileText(path);
    EXPECT_EQ(65536u * 2, part.size());
    // The first part keeps the plain name and the next ones add .000, .001 and so on. A missing
    // file reads as empty, which ends the loop.
    for (int i = 0; !part.empty(); ++i) {
        joined += part;
        char name[16];
        snprintf(name, sizeof name, ".%03d", i);
        part = qvtest::ReadFileText(path + name);
    }
    // More than 262144 bytes cannot fit in two parts of 131072, so the counter must have moved on
    // at least once.
    EXPECT_GT(joined.size(), 65536u * 4);
    // The cuts fall at byte positions, so the parts are decoded only after they are joined.
    qvtest::WriteFileText(folder + "joined.mpg", joined);
    EXPECT_NE(std::string::npos, CheckDecodes(folder + "joined.mpg").find("mpeg2video"));
}

TEST_F(RecordingTest, MpegOneSystemStreamForVideoCd)
{
    uint32_t h = NewClient();
    std::string path = folder + "vcd.mpg";
    ASSERT_EQ(0, ENC_Set_Movie_File(h, 0, path.c_str()));
    // This single switch sets the stream type, the pack size, the rate and the picture width
    // checked below.
    ASSERT_EQ(0, ENC_Set_VideoCD_Mode(h, 1));
    RecordFor(h, 0, 2);
    EXPECT_EQ(0, ENC_Get_Last_Error(h));
    EXPECT_EQ(1u, fake->lastMuxOptions.system);
    EXPECT_EQ(2324u, fake->lastMuxOptions.packSize);
    // Video CD reads 75 sectors a second: 75 * 2324 bytes * 8 bits = 1394400.
    EXPECT_EQ(1394400u, fake->lastMuxOptions.muxRate);
    // Checked in the settings given to the driver, because the fake keeps playing its 720x480
    // stream whatever size is asked for.
    EXPECT_EQ(352, fake->lastVideoEncode.width);
    std::string streams = CheckDecodes(path);
    EXPECT_NE(std::string::npos, streams.find("mp2")) << streams;
    EXPECT_NE(std::string::npos, Probe(path, "format=format_name").find("mpeg"));
}

TEST_F(RecordingTest, ElementaryAudioFileAndTheTunedChannel)
{
    uint32_t h = NewClient();
    std::string a = folder + "ch1.mp2", b = folder + "ch12.mp2";
    ASSERT_EQ(0, ENC_Set_Movie_File(h, 1, a.c_str()));
    RecordFor(h, 1, 1);
    // The first file was recorded without tuning and must carry 440 Hz. The same client then tunes
    // to 12, and its next recording must carry 880 Hz.
    ASSERT_EQ(0, TUNER_SELECT_Channel(h, 12, 0x41, nullptr, 0));
    ASSERT_EQ(0, ENC_Set_Movie_File(h, 1, b.c_str()));
    RecordFor(h, 1, 1);
    EXPECT_EQ("mp2", Probe(a, "stream=codec_name").substr(0, 3));
    EXPECT_NEAR(440, ToneOf(a), 20);
    EXPECT_NEAR(880, ToneOf(b), 20);
}

TEST_F(RecordingTest, PcmAudioBecomesAWavFile)
{
    uint32_t h = NewClient();
    std::string path = folder + "pcm.wav";
    ASSERT_EQ(0, ENC_Set_Movie_File(h, 1, path.c_str()));
    // Format 2 selects PCM, and the audio target then becomes a WAV file instead of a bare stream.
    ASSERT_EQ(0, ENC_Set_Audio_Format(h, 2));
    RecordFor(h, 1, 1);
    EXPECT_EQ(0, ENC_Get_Last_Error(h));
    std::string data = qvtest::ReadFileText(path);
    ASSERT_GT(data.size(), 46u);
    const uint32_t bytes = CheckedWaveDataBytes(data);
    // One second is 48000 samples * 2 channels * 2 bytes = 192000 bytes. Half of that is required,
    // so a late start does not fail the test.
    EXPECT_GT(bytes, 48000u * 4 / 2);  // about a second of 48 kHz stereo
    // The expected text is 17 characters long, and cutting there drops the line end.
    EXPECT_EQ("pcm_s16le,48000,2",
              Probe(path, "stream=codec_name,sample_rate,channels").substr(0, 17));
    EXPECT_NEAR(440, ToneOf(path), 20);
}

namespace {
// The callback is a plain function pointer and cannot carry an object, so what it collects lives
// at file level and is reset by the test.
std::string g_streamed;
uint32_t g_largest = 0;  // the largest chunk delivered
// Points to a lock on the test's stack: it must be set before streaming starts, and streaming must
// be over before the test returns.
CRITICAL_SECTION *g_streamLock;
void WINAPI CollectStream(const void *data, uint32_t bytes, uint32_t user)
{
    // Held while both the text and the maximum are updated, so the two always belong to the same
    // chunks.
    EnterCriticalSection(g_streamLock);
    g_streamed.append(static_cast<const char *>(data), bytes);
    g_largest = bytes > g_largest ? bytes : g_largest;
    if (user == 2 && g_streamed.size() > 200000) Sleep(20);  // a slow consumer
    LeaveCriticalSection(g_streamLock);
}
}  // namespace

TEST_F(RecordingTest, BufferStreamingToACallback)
{
    CRITICAL_SECTION lock;
    InitializeCriticalSection(&lock);
    g_streamLock = &lock;
    g_streamed.clear();
    g_largest = 0;
    int id = 0;
    ASSERT_EQ(0, ENC_GET_ID(&id));
    BSS_Parameter mux{1, CollectStream, 65536 + 1000, 16, 1};
    // Media mode 2 takes its streaming record along with the initialisation, so the client is set
    // up by hand here.
    ASSERT_EQ(0, ENC_Initialize_Ex(id, 2, &mux));
    RecordFor(id, 0, 2);
    EXPECT_EQ(0, ENC_Get_Last_Error(id));
    // The buffer size rounded down to whole packs is the largest chunk, and no chunk is larger.
    ASSERT_NE(nullptr, fake->lastMuxOptions.callback);
    EXPECT_EQ(1u, fake->lastMuxCallback.kind);
    // 66536 is rounded down to 65536, which is 32 packs of 2048 bytes.
    EXPECT_EQ(65536u, fake->lastMuxCallback.unitSize);
    EXPECT_LE(g_largest, 65536u);
    qvtest::WriteFileText(folder + "streamed.mpg", g_streamed);
    // A remainder would mean that a pack was cut or lost on the way to the callback.
    EXPECT_EQ(0u, g_streamed.size() % 2048);
    std::string streams = CheckDecodes(folder + "streamed.mpg");
    EXPECT_NE(std::string::npos, streams.find("mpeg2video")) << streams;

    // Only the multiplexed record set: a video elementary stream still gets working buffers.
    g_streamed.clear();
    BSS_Parameter video{1, CollectStream, 65536, 64, 1};
    // The audio record is left null, so only the video one is replaced.
    ASSERT_EQ(0, ENC_Set_BSS_Parameter_AV(id, nullptr, &video));
    RecordFor(id, 2, 1);
    EXPECT_EQ(0, ENC_Get_Last_Error(id));
    ASSERT_GT(g_streamed.size(), 4u);
    // The sequence end code has to come through the callback as it does in a file, so the last,
    // partly filled buffer must be delivered too.
    EXPECT_EQ(std::string("\x00\x00\x01\xB7", 4), g_streamed.substr(g_streamed.size() - 4));
    // Allowed only now: RecordFor has waited for idle after the second recording, which still used
    // the lock.
    DeleteCriticalSection(&lock);
}

TEST_F(RecordingTest, DvdRecordingThroughTheVobWriter)
{
    std::string vob = folder + "VTS_01_1.VOB";
    // Names the file the VOB writer fills, so it must be set before the recording starts.
    SetEnvironmentVariableA("VOBWRITER_OUTPUT", vob.c_str());
    int id = 0;
    ASSERT_EQ(0, ENC_GET_ID(&id));
    // Mode 1 is the DVD mode and is chosen before ENC_Initialize.
    ASSERT_EQ(0, ENC_Set_Media(id, 1));
    ASSERT_EQ(0,
              ENC_Set_Callback(id, StatusLog::Status, StatusLog::Error, nullptr, nullptr, nullptr));
    ASSERT_EQ(0, ENC_Initialize(id));
    ASSERT_EQ(1, ENC_Set_Split_Mode(id, 1 << 20, "%s.%d"));  // not in DVD mode
    RecordFor(id, 16, 2);
    EXPECT_EQ(0, ENC_Get_Last_Error(id));  // the extended status in DVD mode
    EXPECT_EQ(2u, fake->lastMuxOptions.system);
    ASSERT_NE(nullptr, fake->lastMuxOptions.dvd);
    std::string data = qvtest::ReadFileText(vob);
    ASSERT_GT(data.size(), 0u);
    // A VOB consists of whole packs of 2048 bytes.
    EXPECT_EQ(0u, data.size() % 2048);
    std::string streams = CheckDecodes(vob);
    EXPECT_NE(std::string::npos, streams.find("mpeg2video")) << streams;
    EXPECT_NE(std::string::npos, streams.find("mp2")) << streams;

    // A writer that never grants a whole pack: the status tells, the recording goes on.
    SetEnvironmentVariableA("VOBWRITER_GRANT", "1024");
    RecordFor(id, 16, 1);
    // A null value removes the variable, so that the SVOB recording below gets its packs again.
    SetEnvironmentVariableA("VOBWRITER_GRANT", nullptr);
    // The number has its top bit set and the function returns int, so the expected value is cast
    // to the same negative number.
    EXPECT_EQ(static_cast<int>(0xA0006001u), ENC_Get_Last_Error(id));

    // SVOB: status 8 while winding down, then 2.
    StatusLog::Clear();
    // The log was cleared just before, because the codes of the two earlier recordings would
    // otherwise fill the first four places.
    RecordFor(id, 16, 1, true);
    EXPECT_EQ((std::vector<uint32_t>{6, 7, 8, 2}), StatusLog::Codes(4));
    SetEnvironmentVariableA("VOBWRITER_OUTPUT", nullptr);
}

TEST_F(RecordingTest, EarlyStopWaitsOutTheFirstSecond)
{
    uint32_t h = NewClient();
    ASSERT_EQ(0, ENC_Set_Movie_File(h, 0, (folder + "short.mpg").c_str()));
    ASSERT_EQ(0, ENC_Init_Movie(h));
    ASSERT_EQ(0, ENC_Record_Movie(h, 0));
    Sleep(200);
    DWORD t0 = GetTickCount();
    ASSERT_EQ(0, ENC_Stop(h));
    // Stopped after about 200 ms, ENC_Stop itself waits for the remaining 800 ms of the first
    // second. 750 leaves room for timer steps.
    EXPECT_GE(GetTickCount() - t0, 750u);
    EXPECT_EQ(3, WaitIdle(h));
    EXPECT_EQ(0, ENC_Get_Last_Error(h));
}

namespace {
void WINAPI SlowConsumer(const void *, uint32_t, uint32_t)
{
    Sleep(300);
}
}  // namespace

TEST_F(RecordingTest, ASlowStreamingConsumerLosesChunks)
{
    int id = 0;
    ASSERT_EQ(0, ENC_GET_ID(&id));
    // One buffer of 2048 bytes and 300 ms per chunk let about three packs through each second,
    // while the video alone brings some 500000 bytes. Chunks must be lost, which is stored as
    // error 44, yet the recording still ends normally.
    BSS_Parameter mux{1, SlowConsumer, 2048, 1, 0};
    ASSERT_EQ(0, ENC_Initialize_Ex(id, 2, &mux));
    RecordFor(id, 0, 1);
    EXPECT_EQ(44, ENC_Get_Last_Error(id));
}

namespace {
// Pieces are kept apart rather than joined, so that their sizes can be checked.
std::vector<std::string> g_pieces;
void WINAPI CollectPieces(const void *data, uint32_t bytes, uint32_t)
{
    g_pieces.emplace_back(static_cast<const char *>(data), bytes);
}
bool g_slowFirst = false;
void WINAPI SlowThenCollect(const void *data, uint32_t bytes, uint32_t user)
{
    // Only the first call after the flag is set is slow. It keeps one buffer busy while the test
    // makes its next calls to Put.
    if (g_slowFirst) {
        g_slowFirst = false;
        Sleep(300);
    }
    CollectPieces(data, bytes, user);
}
}  // namespace

// A piece larger than the caller's buffers goes over whole, in buffer-sized parts; with too few
// free buffers the put is refused.
TEST(BssBufferQueue, LargePiecesGoOverInBufferSizedParts)
{
    std::string piece(10000, '\0');
    // The i / 256 part breaks up the repetition of i * 7. Bytes 4096 apart then differ by 16, so
    // parts delivered in the wrong order would not compare equal.
    for (size_t i = 0; i < piece.size(); ++i) piece[i] = static_cast<char>(i * 7 + i / 256);
    g_pieces.clear();
    CBssBufferQueue q;
    ASSERT_TRUE(q.Create(CollectPieces, 0, 8, 4096));
    EXPECT_TRUE(q.Put(piece.data(), static_cast<uint32_t>(piece.size())));
    // Must come before the pieces are read: it delivers what is still queued and ends the calls to
    // the collector, which takes no lock.
    q.Destroy();
    std::vector<size_t> sizes;
    std::string joined;
    for (const std::string &p : g_pieces) {
        sizes.push_back(p.size());
        joined += p;
    }
    // 10000 = 4096 + 4096 + 1808.
    EXPECT_EQ((std::vector<size_t>{4096, 4096, 1808}), sizes);
    EXPECT_EQ(piece, joined);

    // Two buffers, one held by a slow consumer: a piece needing three is refused whole, one
    // needing a single buffer still goes over.
    g_pieces.clear();
    // Set before the queue exists, so that the very first delivery is the slow one.
    g_slowFirst = true;
    CBssBufferQueue small;
    ASSERT_TRUE(small.Create(SlowThenCollect, 0, 2, 4096));
    EXPECT_TRUE(small.Put(piece.data(), 100));
    // Three parts can never fit into two buffers. The refusal must leave the free buffer free, or
    // the next Put would fail.
    EXPECT_FALSE(small.Put(piece.data(), static_cast<uint32_t>(piece.size())));
    EXPECT_TRUE(small.Put(piece.data() + 100, 200));
    small.Destroy();
    sizes.clear();
    for (const std::string &p : g_pieces) sizes.push_back(p.size());
    // No part of the refused piece may appear between the two small ones.
    EXPECT_EQ((std::vector<size_t>{100, 200}), sizes);
}

TEST_F(RecordingTest, CommandScriptIsApplied)
{
    uint32_t h = NewClient();
    std::string script = folder + "commands.txt";
    qvtest::WriteFileText(
        script,
        "# COMMAND_VBVSIZE 5\nCOMMAND_VBVSIZE 0x70\ncommand_picture_i 7 8\nCOMMAND_PICTURE_B\n"
        "COMMAND_PICTURE_P 012\n");
    // The script is applied to the client before the recording, and its effect shows in what the
    // driver receives when encoding starts.
    ASSERT_EQ(0, ENC_Set_Video_Encode_File(h, script.c_str()));
    ASSERT_EQ(0, ENC_Set_Movie_File(h, 0, (folder + "scripted.mpg").c_str()));
    RecordFor(h, 0, 1);
    EXPECT_EQ(0x80u, fake->lastVideoEncode.mask);
    // 0x70 is read as hexadecimal, giving 112.
    EXPECT_EQ(112, fake->lastVideoEncode.vbvSize);
    ASSERT_EQ(2, fake->lastRegisterCount);  // the bare name matches nothing
    // The lower-case line is matched as well, and both of its values, 7 and 8, go into one
    // register entry.
    EXPECT_EQ(0x52, fake->lastRegisters[0].index);
    EXPECT_EQ(7, fake->lastRegisters[0].value);
    EXPECT_EQ(8, fake->lastRegisters[0].value2);
    EXPECT_EQ(0x53, fake->lastRegisters[1].index);
    EXPECT_EQ(10, fake->lastRegisters[1].value);  // octal
}

// VOBWriter.DLL is looked for by name: the check runs in a copy of this program in the output
// folder, where none lies, with the deliverables' folder off its PATH, so the one among the
// deliverables stays for the other tests.
TEST_F(RecordingTest, MissingVobWriterEndsTheDvdRecording)
{
    // The same test runs in two roles: without the variable it prepares and starts the copy, with
    // it the copy does the recording.
    if (!std::getenv("YARNEL_WITHOUT_VOBWRITER")) {
        char self[MAX_PATH];
        GetModuleFileNameA(nullptr, self, MAX_PATH);
        const std::string copy =
            qvtest::FreshDirWindows("without_vobwriter") + "yarnel_recording_test.exe";
        ASSERT_TRUE(CopyFileA(self, copy.c_str(), FALSE));
        // Both guards must be in place before the program starts, since it inherits the
        // environment. They put it back on leaving this block.
        qvtest::ScopedEnv child("YARNEL_WITHOUT_VOBWRITER", "1");
        qvtest::ScopedBinOffPath alone;
        // The filter restricts the copy to this one test, which then takes the path below.
        qvtest::ProgramResult run = qvtest::RunProgram(
            "\"" + copy + "\" --gtest_filter=RecordingTest.MissingVobWriterEndsTheDvdRecording",
            60000);
        ASSERT_TRUE(run.started);
        EXPECT_TRUE(run.ended);
        EXPECT_EQ(0u, run.exitCode) << "the recording without VOBWriter.DLL failed its checks";
        // This process must not go on: here the DLL can be found, and the check below would fail.
        return;
    }
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    // Makes sure the setup worked: with the DLL beside the program the recording would succeed and
    // prove nothing. The + 1 keeps the backslash in front of the name.
    ASSERT_FALSE(qvtest::FileExists(std::string(self).substr(0, std::string(self).rfind('\\') + 1) +
                                    "VOBWriter.DLL"));
    int id = 0;
    ASSERT_EQ(0, ENC_GET_ID(&id));
    ASSERT_EQ(0, ENC_Set_Media(id, 1));
    ASSERT_EQ(0,
              ENC_Set_Callback(id, StatusLog::Status, StatusLog::Error, nullptr, nullptr, nullptr));
    ASSERT_EQ(0, ENC_Initialize(id));
    DWORD t0 = GetTickCount();
    RecordFor(id, 16, 30);
    // The limit is 30 s, so ending within 10 s shows that the missing writer ended the recording
    // and not the clock.
    EXPECT_LT(GetTickCount() - t0, 10000u);
    EXPECT_EQ(static_cast<int>(0xA0006001u), ENC_Get_Last_Error(id));
    // The writer is looked for first, so the multiplexer is never created.
    EXPECT_EQ(0, fake->CountCalls("MuxCreate"));
}

TEST_F(RecordingTest, ChangesDuringARecording)
{
    uint32_t h = NewClient();
    ASSERT_EQ(0, ENC_Set_Movie_File(h, 0, (folder + "changed.mpg").c_str()));
    Video_Param before{};
    ASSERT_EQ(0, ENC_Get_Video_Param(h, &before));
    // The untouched copy in before is kept so that each change starts from the values in force.
    Video_Param p = before;
    EXPECT_EQ(1, ENC_Change_Video_Param(h, &p));  // only while recording
    EXPECT_EQ(14, ENC_Get_Last_Error(h));
    Audio_Param a{};
    ASSERT_EQ(0, ENC_Get_Audio_Param(h, &a));  // not while recording
    ASSERT_EQ(0, ENC_Init_Movie(h));
    ASSERT_EQ(0, ENC_Record_Movie(h, 0));
    p.bitRate += 400000;
    // During a recording the bit rate cannot be raised by 400000. The refusal is 18, not the 14
    // given when nothing is recording.
    EXPECT_EQ(1, ENC_Change_Video_Param(h, &p));
    EXPECT_EQ(18, ENC_Get_Last_Error(h));
    // Drops the refused bit rate, which would otherwise get the next change refused too.
    p = before;
    p.sizeCode = 6;
    p.aspect = 1;
    EXPECT_EQ(0, ENC_Change_Video_Param(h, &p));
    EXPECT_EQ(0, p.aspect);  // cleared in the caller's record with size code 6
    // Size code 6 reaches the driver at once as a height of 240, without a new recording.
    EXPECT_EQ(240, fake->lastVideoEncode.height);
    a.channels = 0;
    EXPECT_EQ(0, ENC_Change_Audio_Param(h, &a));
    // The channel setting may change during a recording but the audio rate may not. The previous
    // call succeeded with the same record, so the rate alone causes the 18.
    a.bitRate = 64000;
    EXPECT_EQ(1, ENC_Change_Audio_Param(h, &a));
    EXPECT_EQ(18, ENC_Get_Last_Error(h));
    ASSERT_EQ(0, ENC_Stop(h));
    EXPECT_EQ(3, WaitIdle(h));
}
