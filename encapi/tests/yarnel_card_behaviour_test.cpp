// End to end, entry point by entry point: Yarnel.dll over Zorbin.dll and its simulated card,
// each behaviour read back from what reaches the card (its traffic log, the "log=" setting of the
// simulator) or from the recorded stream.
#include "TestKit.h"
#include "EncApi.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The entry points, looked up by name in the loaded library (as callers do).
HMODULE g_yarnel = nullptr;
template <typename Fn> Fn Entry(const char *name)
{
    return reinterpret_cast<Fn>(reinterpret_cast<void *>(GetProcAddress(g_yarnel, name)));
}
#define Y(fn) Entry<decltype(&::fn)>(#fn)

std::string g_logPath;

// The card's traffic lines so far.
std::vector<std::string> Traffic()
{
    std::vector<std::string> lines;
    std::string text, line;
    // The card appends while this reads.
    HANDLE f = CreateFileA(g_logPath.c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (f != INVALID_HANDLE_VALUE) {
        char buf[65536];
        DWORD got = 0;
        while (ReadFile(f, buf, sizeof buf, &got, nullptr) && got) text.append(buf, got);
        CloseHandle(f);
    }
    for (char c : text) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    return lines;
}

// The card's traffic after line `from`, without the raw serial-bus words.
std::vector<std::string> TrafficSince(size_t from)
{
    std::vector<std::string> all = Traffic(), out;
    for (size_t i = from; i < all.size(); ++i)
        if (all[i][0] != 'W') out.push_back(all[i]);
    return out;
}

std::string Joined(const std::vector<std::string> &lines)
{
    std::string s;
    for (const std::string &l : lines) s += l + "; ";
    return s;
}

// Lines of the card's traffic that start with `prefix`.
std::vector<std::string> Starting(const std::vector<std::string> &lines, const std::string &prefix)
{
    std::vector<std::string> out;
    for (const std::string &l : lines)
        if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l);
    return out;
}

// The encoder chip's parameter word `index` as the last "M 8002" command of the lines set it.
int ChipParameter(const std::vector<std::string> &lines, int index)
{
    char prefix[16];
    snprintf(prefix, sizeof prefix, "M 8002 %04X ", index);
    int value = -1;
    for (const std::string &l : Starting(lines, prefix))
        value = int(strtol(l.c_str() + 12, nullptr, 16));
    return value;
}

// The fields of an MPEG video elementary stream that the encoding settings decide.
struct VideoFacts {
    bool found = false;
    int width = 0, height = 0, aspect = 0, bitRate400 = 0, vbv = 0;
    bool mpeg2 = false;
    int profileLevel = 0, lowDelay = -1;
    int gopLength = 0, anchorDistance = 0;  // N and M of the first whole GOP
};

VideoFacts ParseVideo(const std::string &es)
{
    VideoFacts f;
    const uint8_t *b = reinterpret_cast<const uint8_t *>(es.data());
    std::vector<int> types;  // picture coding types in coded order, 0 for a GOP header
    for (size_t i = 0; i + 12 < es.size(); ++i) {
        if (b[i] || b[i + 1] || b[i + 2] != 1) continue;
        const uint8_t *p = b + i + 4;
        switch (b[i + 3]) {
        case 0xB3:
            if (!f.found) {
                f.found = true;
                f.width = p[0] << 4 | p[1] >> 4;
                f.height = (p[1] & 15) << 8 | p[2];
                f.aspect = p[3] >> 4;
                f.bitRate400 = p[4] << 10 | p[5] << 2 | p[6] >> 6;
                f.vbv = (p[6] & 31) << 5 | p[7] >> 3;
            }
            break;
        case 0xB5:
            if ((p[0] >> 4) == 1 && !f.mpeg2) {
                f.mpeg2 = true;
                f.profileLevel = (p[0] & 15) << 4 | p[1] >> 4;
                f.lowDelay = p[5] >> 7;
            }
            break;
        case 0xB8: types.push_back(0); break;
        case 0x00: types.push_back(p[1] >> 3 & 7); break;
        }
    }
    // The first GOP that another GOP header closes.
    size_t g = std::find(types.begin(), types.end(), 0) - types.begin();
    size_t next = g < types.size()
                      ? std::find(types.begin() + g + 1, types.end(), 0) - types.begin()
                      : types.size();
    if (next < types.size()) {
        f.gopLength = int(next - g - 1);
        int run = 0, longest = 0;
        for (size_t i = g + 1; i < next; ++i) {
            run = types[i] == 3 ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        f.anchorDistance = longest + 1;
    }
    return f;
}

// The header fields of an MPEG-1 audio stream's frames (the first frame's, and the modes seen).
struct AudioHeader {
    bool found = false;
    int layer = 0, crc = 0, bitRateIndex = 0, mode = 0, modeExtension = 0, copyright = 0,
        original = 0, emphasis = 0;
};

std::vector<AudioHeader> ParseAudio(const std::string &es)
{
    static const int kRates[2][15] = {
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384}};
    static const int kFs[3] = {44100, 48000, 32000};
    std::vector<AudioHeader> frames;
    const uint8_t *b = reinterpret_cast<const uint8_t *>(es.data());
    size_t i = 0;
    while (i + 4 <= es.size() && !(b[i] == 0xFF && (b[i + 1] & 0xF8) == 0xF8)) ++i;
    // Frame by frame from the first sync word.
    while (i + 4 <= es.size() && b[i] == 0xFF && (b[i + 1] & 0xF8) == 0xF8) {
        AudioHeader h;
        h.found = true;
        h.layer = 4 - (b[i + 1] >> 1 & 3);
        h.crc = !(b[i + 1] & 1);
        h.bitRateIndex = b[i + 2] >> 4;
        int fsIndex = b[i + 2] >> 2 & 3, padding = b[i + 2] >> 1 & 1;
        h.mode = b[i + 3] >> 6;
        h.modeExtension = b[i + 3] >> 4 & 3;
        h.copyright = b[i + 3] >> 3 & 1;
        h.original = b[i + 3] >> 2 & 1;
        h.emphasis = b[i + 3] & 3;
        frames.push_back(h);
        if (h.layer < 1 || h.layer > 2 || h.bitRateIndex == 0 || h.bitRateIndex == 15 ||
            fsIndex == 3)
            break;
        int kbps = kRates[h.layer - 1][h.bitRateIndex];
        size_t length = h.layer == 1 ? (12 * kbps * 1000 / kFs[fsIndex] + padding) * 4
                                     : 144 * kbps * 1000 / kFs[fsIndex] + padding;
        i += length;
    }
    return frames;
}

// 16-bit samples of a WAV file (after its 46-byte header): the root mean square.
double Rms(const std::string &wav)
{
    if (wav.size() <= 46) return 0;
    const int16_t *v = reinterpret_cast<const int16_t *>(wav.data() + 46);
    size_t n = (wav.size() - 46) / 2;
    double sum = 0;
    for (size_t i = 0; i < n; ++i) sum += double(v[i]) * v[i];
    return n ? std::sqrt(sum / n) : 0;
}

int g_lastStatus = -1;
void WINAPI NoteStatus(uint32_t, uint32_t code)
{
    InterlockedExchange(reinterpret_cast<volatile LONG *>(&g_lastStatus), LONG(code));
}
volatile LONG g_errorCalls = 0;
void WINAPI NoteError(uint32_t, uint32_t)
{
    InterlockedIncrement(&g_errorCalls);
}

}  // namespace

class CardBehaviour : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        std::string folder = qvtest::FreshDirWindows("CardBehaviour");
        g_logPath = folder + "traffic.log";
        DeleteFileA(g_logPath.c_str());
        // QV_CARD_BOARD=chip: the board with the picture decoder chip (flag 0x2000) as well;
        // QV_CARD_BOARD=underflow: an encoder that reports underflows after a few pictures.
        const char *board = getenv("QV_CARD_BOARD");
        std::string settings = "boards=1;flags=0x8000001";
        if (board && std::string(board) == "chip")
            settings = "boards=1;flags=0x8002001";
        else if (board && std::string(board) == "underflow")
            settings += ";fault=underflow";
        settings += ";log=" + g_logPath;
        SetEnvironmentVariableA("KOV72_SIMULATOR", settings.c_str());
        g_yarnel = LoadLibraryA("Yarnel.dll");
    }
    void SetUp() override
    {
        ASSERT_NE(nullptr, g_yarnel);
        folder = qvtest::FreshDirWindows(
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void TearDown() override
    {
        for (uint32_t h : handles) {
            Y(ENC_Terminate)(h);
            Y(ENC_RELEASE_ID)(h);
        }
    }
    uint32_t NewClient(int media = 0)
    {
        int id = 0;
        EXPECT_EQ(0, Y(ENC_GET_ID)(&id));
        handles.push_back(static_cast<uint32_t>(id));
        EXPECT_EQ(0, Y(ENC_Initialize_Ex)(id, media, nullptr))
            << "error " << Y(ENC_Get_Last_Error)(id);
        return static_cast<uint32_t>(id);
    }
    // Waits (bounded) for the client to be idle again; returns the state seen last.
    int WaitIdle(uint32_t h, DWORD ms = 20000)
    {
        int state = 0;
        for (DWORD t0 = GetTickCount(); GetTickCount() - t0 < ms; Sleep(50)) {
            Y(ENC_Get_Status)(h, &state);
            if (state == kStateIdle) break;
        }
        return state;
    }
    // Records the streams (bit 0 audio, bit 1 video elementary stream) for `seconds`.
    void Record(uint32_t h, int streams, int seconds)
    {
        ASSERT_EQ(0, Y(ENC_Set_Record_Time)(h, seconds, 1));
        ASSERT_EQ(0, Y(ENC_Init_Movie)(h)) << Y(ENC_Get_Last_Error)(h);
        ASSERT_EQ(0, Y(ENC_Record_Movie)(h, streams)) << Y(ENC_Get_Last_Error)(h);
        EXPECT_EQ(kStateIdle, WaitIdle(h));
        EXPECT_EQ(0, Y(ENC_Get_Last_Error)(h));
    }
    std::string RecordVideo(uint32_t h, const std::string &name, int seconds = 1)
    {
        std::string path = folder + name;
        EXPECT_EQ(0, Y(ENC_Set_Movie_File)(h, 2, path.c_str()));
        Record(h, 2, seconds);
        return qvtest::ReadFileText(path);
    }
    // Records a video elementary stream to the path; returns the card's traffic from the start on
    // (the recording's own outcome is left to the caller).
    std::vector<std::string> RecordVideoTraffic(uint32_t h, const std::string &path, int seconds)
    {
        EXPECT_EQ(0, Y(ENC_Set_Movie_File)(h, 2, path.c_str()));
        EXPECT_EQ(0, Y(ENC_Set_Record_Time)(h, seconds, 1));
        EXPECT_EQ(0, Y(ENC_Init_Movie)(h));
        size_t from = Traffic().size();
        EXPECT_EQ(0, Y(ENC_Record_Movie)(h, 2)) << Y(ENC_Get_Last_Error)(h);
        EXPECT_EQ(kStateIdle, WaitIdle(h));
        return TrafficSince(from);
    }
    std::string RecordAudio(uint32_t h, const std::string &name, int seconds = 1)
    {
        std::string path = folder + name;
        EXPECT_EQ(0, Y(ENC_Set_Movie_File)(h, 1, path.c_str()));
        Record(h, 1, seconds);
        return qvtest::ReadFileText(path);
    }
    std::string folder;
    std::vector<uint32_t> handles;
};

// Picture items of ENC_Set_Video_Parameter_Ex: each bit writes its decoder register (combined
// bits all take the value), and a value that did not change writes nothing.
TEST_F(CardBehaviour, VideoParameterExWritesTheChangedItemsOnly)
{
    uint32_t h = NewClient();
    struct Case {
        int items, value;
        std::vector<std::string> writes;
    } cases[] = {
        {1, 100, {"S 42 0A 64"}},
        {1, 100, {}},
        {4 | 8, 50, {"S 42 0B 32", "S 42 0C 32"}},
        {1 | 4 | 8, 50, {"S 42 0A 32"}},  // contrast and saturation are 50 already
        {2, -20, {"S 42 0D EC"}},
        {16, -3, {"S 42 09 4A"}},
        {256, 2, {"S 42 A2 A0"}},
        {2 | 16 | 256, 0, {"S 42 0D 00", "S 42 09 40", "S 42 A2 00"}},
        {2 | 16 | 256, 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.items) + " = " + std::to_string(c.value));
        size_t from = Traffic().size();
        ASSERT_EQ(0, Y(ENC_Set_Video_Parameter_Ex)(h, c.items, c.value));
        std::vector<std::string> got = Starting(TrafficSince(from), "S 42");
        std::sort(got.begin(), got.end());
        std::vector<std::string> want = c.writes;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(want, got);
    }
}

// Live picture and audio monitor: starting writes the video and audio settings (the audio monitor
// only the audio settings), starting what runs already and stopping write nothing to the card.
TEST_F(CardBehaviour, MonitorSequences)
{
    uint32_t h = NewClient();
    int status = -1;
    struct Step {
        const char *name;
        decltype(&ENC_Start_Monitor) call;
        bool video, audio;
        int monitorStatus;
    } steps[] = {
        {"stop monitor", Y(ENC_Stop_Monitor), false, false, 0},
        {"stop monitor again", Y(ENC_Stop_Monitor), false, false, 0},
        {"start monitor", Y(ENC_Start_Monitor), true, true, 1},
        {"start monitor again", Y(ENC_Start_Monitor), false, false, 1},
        {"stop audio monitor", Y(ENC_Stop_AudioMonitor), false, false, 1},
        {"start audio monitor", Y(ENC_Start_AudioMonitor), false, true, 1},
        {"start audio monitor again", Y(ENC_Start_AudioMonitor), false, false, 1},
        {"stop monitor at the end", Y(ENC_Stop_Monitor), false, false, 0},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        size_t from = Traffic().size();
        ASSERT_EQ(0, s.call(h));
        std::vector<std::string> lines = TrafficSince(from);
        EXPECT_EQ(s.video, !Starting(lines, "S 42 0A").empty()) << Joined(lines);
        EXPECT_EQ(s.audio, !Starting(lines, "A ").empty()) << Joined(lines);
        ASSERT_EQ(0, Y(ENC_Get_Monitor_Status)(h, &status));
        EXPECT_EQ(s.monitorStatus, status);
    }
}

// Overlay_Parameter: the overlay items alone reach the driver (none of the input picture's
// registers is written again), clamped as unsigned values.
TEST_F(CardBehaviour, OverlayParameterTouchesOnlyTheOverlayItems)
{
    uint32_t h = NewClient();
    struct Case {
        Overlay_Parameter in, want;
    } cases[] = {{{300, 200, -5}, {255, 127, 127}}, {{10, 20, 30}, {10, 20, 30}}};
    for (const Case &c : cases) {
        size_t from = Traffic().size();
        ASSERT_EQ(0, Y(ENC_Set_Overlay_Parameter)(h, &c.in)) << Y(ENC_Get_Last_Error)(h);
        EXPECT_TRUE(Starting(TrafficSince(from), "S 42").empty()) << Joined(TrafficSince(from));
        Overlay_Parameter back{};
        ASSERT_EQ(0, Y(ENC_Get_Overlay_Parameter)(h, &back));
        EXPECT_EQ(c.want.brightness, back.brightness);
        EXPECT_EQ(c.want.contrast, back.contrast);
        EXPECT_EQ(c.want.saturation, back.saturation);
    }
}

// The volume: written to the card only when it changes, and it scales the recorded sound.
TEST_F(CardBehaviour, VolumeScalesTheSoundAndIsWrittenWhenChanged)
{
    uint32_t h = NewClient();
    ASSERT_EQ(0, Y(ENC_Set_Audio_Format)(h, 2));  // PCM stereo: the samples as the card gives them
    double rms[2] = {0, 0};
    const int volumes[2] = {100, 50};
    for (int i = 0; i < 2; ++i) {
        size_t from = Traffic().size();
        ASSERT_EQ(0, Y(ENC_Set_Audio_Encode_Volume)(h, volumes[i]));
        EXPECT_EQ(i == 1, !Starting(TrafficSince(from), "A ").empty()) << "volume " << volumes[i];
        from = Traffic().size();
        ASSERT_EQ(0, Y(ENC_Set_Audio_Encode_Volume)(h, volumes[i]));
        EXPECT_TRUE(TrafficSince(from).empty()) << "unchanged volume " << volumes[i];
        int back = 0;
        ASSERT_EQ(0, Y(ENC_Get_Audio_Encode_Volume)(h, &back));
        EXPECT_EQ(volumes[i], back);
        rms[i] = Rms(RecordAudio(h, "volume" + std::to_string(volumes[i]) + ".wav"));
    }
    ASSERT_GT(rms[0], 100);
    EXPECT_NEAR(0.5, rms[1] / rms[0], 0.05);
}

// Audio_Encode_Parameter reaches the frame headers: layer, CRC, bit rate, the channel numbers
// mapped to the header's modes (0 stereo, 1 mono, 2 dual channel, 3 joint stereo), the mode
// extension (above 2 taken as 3), copyright, original and the emphasis (clamped to 0..3).
TEST_F(CardBehaviour, AudioEncodeParameterReachesTheFrameHeaders)
{
    uint32_t h = NewClient();
    struct Case {
        Audio_Encode_Parameter in;
        AudioHeader
            want;  // found, layer, crc, bit-rate index, mode, extension, copyright, original, emphasis
        int layerBack;
    } cases[] = {
        {{2, 0, 192000, 0, 0, 1, 0, 0}, {true, 2, 0, 10, 0, 0, 1, 0, 0}, 2},
        {{2, 1, 128000, 1, 0, 0, 1, 1}, {true, 2, 1, 8, 3, 0, 0, 1, 1}, 2},
        {{2, 0, 224000, 2, 0, 0, 0, 7}, {true, 2, 0, 11, 2, 0, 0, 0, 3}, 2},
        {{0, 0, 192000, 3, 7, 0, 0, 0}, {true, 2, 0, 10, 1, 3, 0, 0, 0}, 2},
        {{1, 0, 384000, 0, 0, 0, 0, 0}, {true, 1, 0, 12, 0, 0, 0, 0, 0}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("layer " + std::to_string(c.in.Layer) + " channels " +
                     std::to_string(c.in.Channel_Num));
        ASSERT_EQ(0, Y(ENC_Set_Audio_Encode_Parameter)(h, &c.in)) << Y(ENC_Get_Last_Error)(h);
        Audio_Encode_Parameter back{};
        ASSERT_EQ(0, Y(ENC_Get_Audio_Encode_Parameter)(h, &back));
        EXPECT_EQ(c.layerBack, back.Layer);
        std::vector<AudioHeader> frames = ParseAudio(RecordAudio(h, "audio.mp2"));
        ASSERT_GT(frames.size(), 10u);
        AudioHeader got = frames[0];
        if (c.in.Channel_Num == 3) {
            // Joint stereo: the encoder marks only the frames that use joint coding (this tone
            // needs none), so every frame is stereo or joint and none is mono or dual.
            for (const AudioHeader &f : frames) {
                EXPECT_LE(f.mode, 1);
                if (f.mode == 1) EXPECT_EQ(3, f.modeExtension);
            }
            got.mode = c.want.mode;
            got.modeExtension = c.want.modeExtension;
        }
        EXPECT_EQ(c.want.layer, got.layer);
        EXPECT_EQ(c.want.crc, got.crc);
        EXPECT_EQ(c.want.bitRateIndex, got.bitRateIndex);
        EXPECT_EQ(c.want.mode, got.mode);
        EXPECT_EQ(c.want.modeExtension, got.modeExtension);
        EXPECT_EQ(c.want.copyright, got.copyright);
        EXPECT_EQ(c.want.original, got.original);
        EXPECT_EQ(c.want.emphasis, got.emphasis);
    }
}

// The 32-byte ENC_Set_Video_Encode_Parameter, as the encoder chip gets it at the recording's
// start and as the stream shows it: a GOP pattern gives M 3 and N 15 (the record has no GOP
// numbers), the aspect is 4:3, the VBR maximum twice the bit rate, and the closed-GOP and DVD
// words are cleared.
TEST_F(CardBehaviour, ShortVideoEncodeParameterRules)
{
    uint32_t h = NewClient();
    struct Case {
        const char *name;
        int encodeType, bitRate;
        bool
            decode;  // VBR recordings end with a codec event on the simulated card: parameters only
    } cases[] = {{"CBR", 0, 4000000, true}, {"VBR", 1, 3000000, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Video_Encode_Parameter_Ex ex{};
        ASSERT_EQ(0, Y(ENC_Get_Video_Encode_Parameter_Ex)(h, &ex));
        ex.V_CodingMode = 2;
        ex.ProfileAndLevel = 72;
        ex.ConvertType = 0;
        ex.ImageLeft = 0;
        ex.Width = 720;
        ex.Height = 480;
        ex.GopPattern = 1;
        ex.PictureInterval = 2;
        ex.PicturePerGop = 6;
        ex.ClosedGop = 1;
        ex.GopComplete = 1;
        ex.AspectRatio = 3;
        ASSERT_EQ(0, Y(ENC_Set_Video_Encode_Parameter_Ex)(h, &ex)) << Y(ENC_Get_Last_Error)(h);

        Video_Encode_Parameter_Ex shortRecord = ex;  // only its first 32 bytes are read
        shortRecord.EncodeType = c.encodeType;
        shortRecord.Bitrate = c.bitRate;
        ASSERT_EQ(0, Y(ENC_Set_Video_Encode_Parameter)(h, &shortRecord))
            << Y(ENC_Get_Last_Error)(h);
        Video_Encode_Parameter_Ex back{};
        ASSERT_EQ(0, Y(ENC_Get_Video_Encode_Parameter_Ex)(h, &back));
        EXPECT_EQ(0, back.ClosedGop);
        EXPECT_EQ(0, back.GopComplete);

        std::string path = folder + "short.m2v";
        std::vector<std::string> lines = RecordVideoTraffic(h, path, 2);
        std::vector<std::string> rates = Starting(lines, "M 8002 0032 ");
        ASSERT_FALSE(rates.empty()) << Joined(lines);
        char want[40];
        snprintf(want, sizeof want, "M 8002 0032 %04X %04X", c.bitRate / 400, 2 * c.bitRate / 400);
        EXPECT_EQ(want, rates.back()) << "bit rate and VBR maximum, in 400 bit/s";
        EXPECT_EQ(2, ChipParameter(lines, 64)) << "M - 1";
        EXPECT_EQ(15, ChipParameter(lines, 65) * 3 + ChipParameter(lines, 68) + 1) << "N";
        EXPECT_EQ(2, ChipParameter(lines, 98)) << "aspect ratio information";
        if (!c.decode) continue;
        EXPECT_EQ(0, Y(ENC_Get_Last_Error)(h));
        VideoFacts f = ParseVideo(qvtest::ReadFileText(path));
        ASSERT_TRUE(f.found && f.mpeg2);
        EXPECT_EQ(720, f.width);
        EXPECT_EQ(480, f.height);
        EXPECT_EQ(2, f.aspect) << "4:3";
        EXPECT_EQ(15, f.gopLength);
        EXPECT_EQ(3, f.anchorDistance);
    }
}

// ENC_Get_Video_DefaultParameter: the driver's default picture for each standard and input,
// the last word 0; other standards or inputs are refused with 18.
TEST_F(CardBehaviour, VideoDefaultParameter)
{
    uint32_t h = NewClient();
    for (int standard : {0, 1})
        for (int input : {0, 1, 2}) {
            Video_Parameter p{standard, input, 1, 2, 3, 4, 99};
            ASSERT_EQ(0, Y(ENC_Get_Video_DefaultParameter)(h, &p)) << standard << " " << input;
            EXPECT_EQ(standard, p.standard);
            EXPECT_EQ(input, p.input);
            // The driver's default picture: its contrast for the PAL code (3), its saturation for
            // the tuner's input code (8).
            EXPECT_EQ(128, p.brightness);
            EXPECT_EQ(standard == 1 ? 67 : 68, p.contrast);
            EXPECT_EQ(0, p.hue);
            EXPECT_EQ(input == 2 ? 63 : 64, p.saturation);
            EXPECT_EQ(0, p.extra);
        }
    for (Video_Parameter p :
         {Video_Parameter{2, 0, 0, 0, 0, 0, 0}, Video_Parameter{0, 3, 0, 0, 0, 0, 0}}) {
        EXPECT_EQ(1, Y(ENC_Get_Video_DefaultParameter)(h, &p));
        EXPECT_EQ(18, Y(ENC_Get_Last_Error)(h));
    }
}

// ENC_Get_Codec_Config: the board count, the client's board, its flags and use count; a query
// session for a client that is not initialised; a board above the count is refused with 2.
TEST_F(CardBehaviour, CodecConfig)
{
    int idle = 0;
    ASSERT_EQ(0, Y(ENC_GET_ID)(&idle));
    handles.push_back(static_cast<uint32_t>(idle));
    Codec_Config q{7, 1, 7, 7};
    ASSERT_EQ(0, Y(ENC_Get_Codec_Config)(idle, &q)) << Y(ENC_Get_Last_Error)(idle);
    EXPECT_EQ(1, q.boardCount);
    EXPECT_EQ(0x8000001u, q.flags);
    EXPECT_EQ(0, q.useCount) << "nobody uses the board yet";

    uint32_t h = NewClient();
    // Board 0 asks for the client's board number; a board number for its flags and use count.
    struct Case {
        int board;
        int result, boardOut;
        uint32_t flags;
        int useCount;
    } cases[] = {{0, 0, 1, 0, 0}, {1, 0, 1, 0x8000001, 1}, {2, 1, 2, 0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.board);
        Codec_Config cfg{0, c.board, 0, 0};
        EXPECT_EQ(c.result, Y(ENC_Get_Codec_Config)(h, &cfg));
        if (c.result) {
            EXPECT_EQ(2, Y(ENC_Get_Last_Error)(h));
            continue;
        }
        EXPECT_EQ(1, cfg.boardCount);
        EXPECT_EQ(c.boardOut, cfg.board);
        EXPECT_EQ(c.flags, cfg.flags);
        EXPECT_EQ(c.useCount, cfg.useCount);
    }
}

// ENC_Get_Time: the encoded pictures at 1001/30000 s each (NTSC) or 0.04 s (PAL).
TEST_F(CardBehaviour, TimeIsTheFrameCountAtTheFrameRate)
{
    uint32_t h = NewClient();
    for (int standard : {0, 1}) {
        SCOPED_TRACE(standard ? "PAL" : "NTSC");
        Video_Parameter vp{};
        ASSERT_EQ(0, Y(ENC_Get_Video_Parameter)(h, &vp));
        vp.standard = standard;
        ASSERT_EQ(0, Y(ENC_Set_Video_Parameter)(h, &vp));
        RecordVideo(h, "time.m2v", 1);
        int frames = 0;
        double seconds = -1;
        ASSERT_EQ(0, Y(ENC_Get_Frame_Count)(h, &frames));
        ASSERT_EQ(0, Y(ENC_Get_Time)(h, &seconds));
        EXPECT_GT(frames, 15);
        EXPECT_DOUBLE_EQ(frames * (standard ? 0.04 : 1001.0 / 30000.0), seconds);
        double none = 12.5;
        EXPECT_EQ(1, Y(ENC_Get_Time)(h, nullptr));
        EXPECT_EQ(18, Y(ENC_Get_Last_Error)(h));
        EXPECT_EQ(12.5, none);
    }
}

// Output files that cannot be written: a network path (no drive letter to ask for free space)
// fails the record call with 2; a target that refuses writing ends the recording with 43, the error callback
// and status code 2.
TEST_F(CardBehaviour, UnwritableTargets)
{
    int id = 0;
    ASSERT_EQ(0, Y(ENC_GET_ID)(&id));
    handles.push_back(static_cast<uint32_t>(id));
    ASSERT_EQ(0, Y(ENC_Set_Callback)(id, NoteStatus, NoteError, nullptr, nullptr, nullptr));
    ASSERT_EQ(0, Y(ENC_Initialize_Ex)(id, 0, nullptr));
    ASSERT_EQ(0, Y(ENC_Set_Movie_File)(id, 2, "\\\\nohost\\share\\video.m2v"));
    ASSERT_EQ(0, Y(ENC_Init_Movie)(id));
    EXPECT_EQ(1, Y(ENC_Record_Movie)(id, 2));
    EXPECT_EQ(2, Y(ENC_Get_Last_Error)(id));
    int state = 0;
    Y(ENC_Get_Status)(id, &state);
    EXPECT_EQ(kStateIdle, state);

    // Wine lets its root user overwrite read-only files: a folder of that name is the target that
    // refuses to be opened for writing.
    std::string locked = folder + "readonly.m2v";
    ASSERT_TRUE(CreateDirectoryA(locked.c_str(), nullptr));
    ASSERT_EQ(0, Y(ENC_Set_Movie_File)(id, 2, locked.c_str()));
    ASSERT_EQ(0, Y(ENC_Set_Record_Time)(id, 2, 1));
    InterlockedExchange(&g_errorCalls, 0);
    ASSERT_EQ(0, Y(ENC_Init_Movie)(id));
    ASSERT_EQ(0, Y(ENC_Record_Movie)(id, 2));
    EXPECT_EQ(kStateIdle, WaitIdle(id));
    EXPECT_EQ(43, Y(ENC_Get_Last_Error)(id));
    EXPECT_EQ(1, g_errorCalls);
    EXPECT_EQ(2, g_lastStatus);
    RemoveDirectoryA(locked.c_str());
}

// Low delay reaches the encoder chip at the recording's start (parameter word 0, bit 8): kept by
// the 32-byte ENC_Set_Video_Encode_Parameter, set and cleared by the command script's
// COMMAND_LOWDELAY, not by a commented-out line. (Recordings with the anchor distance 1 end with
// a codec event on the simulated card: only the parameters are checked.)
TEST_F(CardBehaviour, LowDelayReachesTheEncoder)
{
    uint32_t h = NewClient();
    // The record's low delay forces the anchor distance 1; the script's command sets the flag
    // alone.
    struct Case {
        const char *name;
        int lowDelayEx;
        bool shortSet;
        const char *script;
        bool want;
        int anchor;  // M - 1
    } cases[] = {
        {"set, then the short record", 1, true, nullptr, true, 0},
        {"cleared", 0, false, nullptr, false, 2},
        {"script", 0, false, "COMMAND_LOWDELAY 1\n", true, 2},
        {"script, commented out", 0, false, "# COMMAND_LOWDELAY 1\n", false, 2},
        {"script clears", 1, false, "COMMAND_LOWDELAY 0\n", false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Video_Encode_Parameter_Ex ex{};
        ASSERT_EQ(0, Y(ENC_Get_Video_Encode_Parameter_Ex)(h, &ex));
        ex.GopPattern = 1;
        ex.PictureInterval = 3;
        ex.PicturePerGop = 15;
        ex.LowDelay = c.lowDelayEx;
        ASSERT_EQ(0, Y(ENC_Set_Video_Encode_Parameter_Ex)(h, &ex));
        if (c.shortSet) {
            ex.LowDelay = 0;  // not part of the 32 bytes
            ASSERT_EQ(0, Y(ENC_Set_Video_Encode_Parameter)(h, &ex));
        }
        std::string script = folder + "script.txt";
        qvtest::WriteFileText(script, c.script ? c.script : "");
        ASSERT_EQ(0, Y(ENC_Set_Video_Encode_File)(h, c.script ? script.c_str() : ""));
        std::vector<std::string> lines = RecordVideoTraffic(h, folder + "lowdelay.m2v", 1);
        int word0 = ChipParameter(lines, 0), anchor = ChipParameter(lines, 64);
        ASSERT_NE(-1, word0) << Joined(lines);
        EXPECT_EQ(c.want, (word0 & 0x100) != 0) << std::hex << word0;
        EXPECT_EQ(c.anchor, anchor) << "anchor distance - 1";
    }
    ASSERT_EQ(0, Y(ENC_Set_Video_Encode_File)(h, ""));
}

// COMMAND_VOFFSET sets the frame block's two picture items (the chip's picture word holds them as
// 2-bit fields, the second above the first); one number leaves the second item, none changes
// nothing.
TEST_F(CardBehaviour, VoffsetReachesThePictureWord)
{
    uint32_t h = NewClient();
    struct Case {
        const char *script;
        int word;
    } cases[] = {{"COMMAND_VOFFSET 1 2\n", 2 << 2 | 1},
                 {"COMMAND_VOFFSET 3\n", 2 << 2 | 3},
                 {"COMMAND_VOFFSET\n", 2 << 2 | 3},
                 {"# COMMAND_VOFFSET 0 0\n", 2 << 2 | 3},
                 {"COMMAND_VOFFSET 0 0\n", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script);
        std::string script = folder + "script.txt";
        qvtest::WriteFileText(script, c.script);
        ASSERT_EQ(0, Y(ENC_Set_Video_Encode_File)(h, script.c_str()));
        std::vector<std::string> words =
            Starting(RecordVideoTraffic(h, folder + "voffset.m2v", 1), "P ");
        ASSERT_FALSE(words.empty());
        EXPECT_EQ(c.word, int(strtol(words.back().c_str() + 2, nullptr, 16)));
        EXPECT_EQ(0, Y(ENC_Get_Last_Error)(h));
    }
    ASSERT_EQ(0, Y(ENC_Set_Video_Encode_File)(h, ""));
}

// COMMAND_INPUT_GAIN scales the captured sound: one number the left channel, two both; the gains
// stay for the following recordings until a script changes them.
TEST_F(CardBehaviour, InputGainScalesTheChannels)
{
    uint32_t h = NewClient();
    ASSERT_EQ(0, Y(ENC_Set_Audio_Format)(h, 2));
    struct Case {
        const char *script;
        double left, right;  // against the first recording
    } cases[] = {{"", 1, 1},
                 {"COMMAND_INPUT_GAIN 2\n", 2, 1},
                 {"COMMAND_INPUT_GAIN 1 2\n", 1, 2},
                 {"# COMMAND_INPUT_GAIN 3 3\n", 1, 2},
                 {"COMMAND_INPUT_GAIN 1 1\n", 1, 1}};
    double base[2] = {0, 0};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script);
        std::string path = folder + "script.txt";
        qvtest::WriteFileText(path, c.script);
        ASSERT_EQ(0, Y(ENC_Set_Video_Encode_File)(h, *c.script ? path.c_str() : ""));
        std::string wav = RecordAudio(h, "gain.wav");
        ASSERT_GT(wav.size(), 46u + 48000);
        double sum[2] = {0, 0};
        const int16_t *v = reinterpret_cast<const int16_t *>(wav.data() + 46);
        size_t n = (wav.size() - 46) / 4;
        for (size_t i = 0; i < 2 * n; ++i) sum[i & 1] += double(v[i]) * v[i];
        double rms[2] = {std::sqrt(sum[0] / n), std::sqrt(sum[1] / n)};
        if (base[0] == 0) {
            ASSERT_GT(rms[0], 1000);
            ASSERT_GT(rms[1], 1000);
            base[0] = rms[0], base[1] = rms[1];
        }
        EXPECT_NEAR(c.left, rms[0] / base[0], 0.05);
        EXPECT_NEAR(c.right, rms[1] / base[1], 0.05);
    }
    ASSERT_EQ(0, Y(ENC_Set_Video_Encode_File)(h, ""));
}

namespace {
std::vector<uint32_t> g_codes;
CRITICAL_SECTION g_codesLock;
void WINAPI CollectStatus(uint32_t, uint32_t code)
{
    EnterCriticalSection(&g_codesLock);
    g_codes.push_back(code);
    LeaveCriticalSection(&g_codesLock);
}
std::vector<uint32_t> Codes()
{
    EnterCriticalSection(&g_codesLock);
    std::vector<uint32_t> c = g_codes;
    LeaveCriticalSection(&g_codesLock);
    return c;
}
}  // namespace

// ENC_Pause_MVOB: only while recording; the client goes to state 5 with status code 5 and the
// card goes on encoding into the same VOB, which ENC_Stop then ends.
TEST_F(CardBehaviour, PauseMvobKeepsTheCardRecording)
{
    InitializeCriticalSection(&g_codesLock);
    g_codes.clear();
    std::string vob = folder + "VTS_01_1.VOB";
    SetEnvironmentVariableA("VOBWRITER_OUTPUT", vob.c_str());
    int id = 0;
    ASSERT_EQ(0, Y(ENC_GET_ID)(&id));
    handles.push_back(static_cast<uint32_t>(id));
    ASSERT_EQ(0, Y(ENC_Set_Media)(id, 1));
    ASSERT_EQ(0, Y(ENC_Set_Callback)(id, CollectStatus, nullptr, nullptr, nullptr, nullptr));
    ASSERT_EQ(0, Y(ENC_Initialize)(id)) << std::hex << Y(ENC_Get_Last_Error)(id);
    EXPECT_EQ(1, Y(ENC_Pause_MVOB)(id)) << "not recording";
    EXPECT_EQ(kExtState, uint32_t(Y(ENC_Get_Last_Error)(id)))
        << "media mode 1 reads the extended status";
    ASSERT_EQ(0, Y(ENC_Init_MVOB)(id));
    ASSERT_EQ(0, Y(ENC_Record_MVOB)(id)) << std::hex << Y(ENC_Get_Last_Error)(id);
    int state = 0;
    for (DWORD t0 = GetTickCount(); GetTickCount() - t0 < 5000 && state != kStateRecording;
         Sleep(20))
        Y(ENC_Get_Status)(id, &state);
    ASSERT_EQ(kStateRecording, state);
    Sleep(500);
    ASSERT_EQ(0, Y(ENC_Pause_MVOB)(id)) << Y(ENC_Get_Last_Error)(id);
    Y(ENC_Get_Status)(id, &state);
    EXPECT_EQ(kStateReady, state);
    std::vector<uint32_t> codes = Codes();
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(uint32_t(kStatusPaused), codes.back());
    EXPECT_EQ(1, Y(ENC_Pause_MVOB)(id)) << "paused already";
    int before = 0, after = 0;
    ASSERT_EQ(0, Y(ENC_Get_Frame_Count)(id, &before));
    for (DWORD t0 = GetTickCount(); GetTickCount() - t0 < 5000 && after < before + 30; Sleep(50))
        Y(ENC_Get_Frame_Count)(id, &after);
    EXPECT_GE(after, before + 30) << "the card went on encoding";
    ASSERT_EQ(0, Y(ENC_Stop)(id));
    EXPECT_EQ(kStateIdle, WaitIdle(id));
    EXPECT_EQ(0, Y(ENC_Get_Last_Error)(id));
    SetEnvironmentVariableA("VOBWRITER_OUTPUT", nullptr);
    VideoFacts f = ParseVideo(qvtest::ReadFileText(vob));
    EXPECT_TRUE(f.found && f.mpeg2);
    EXPECT_EQ(uint32_t(kStatusIdle), Codes().back());
    DeleteCriticalSection(&g_codesLock);
}

// Without ENC_Set_Record_Time a recording of media mode 0 ends by itself after 180 s, with no
// error; media mode 1 has no limit by default. (Runs on its own: yarnel_card_default_time_test.)
TEST_F(CardBehaviour, DefaultTimeLimit)
{
    if (!getenv("QV_CARD_DEFAULT_TIME")) GTEST_SKIP() << "runs as yarnel_card_default_time_test";
    int seconds = 0, enabled = 0, id = 0;
    ASSERT_EQ(0, Y(ENC_GET_ID)(&id));
    handles.push_back(static_cast<uint32_t>(id));
    ASSERT_EQ(0, Y(ENC_Set_Media)(id, 1));
    ASSERT_EQ(0, Y(ENC_Set_Callback)(id, NoteStatus, nullptr, nullptr, nullptr, nullptr));
    ASSERT_EQ(0, Y(ENC_Initialize)(id));
    ASSERT_EQ(0, Y(ENC_Get_Record_Time)(id, &seconds, &enabled));
    EXPECT_EQ(180, seconds);
    EXPECT_EQ(0, enabled);
    ASSERT_EQ(0, Y(ENC_Terminate)(id));  // one board, one client

    uint32_t h = NewClient();
    ASSERT_EQ(0, Y(ENC_Get_Record_Time)(h, &seconds, &enabled));
    EXPECT_EQ(180, seconds);
    EXPECT_EQ(1, enabled);
    std::string path = folder + "default.mp2";
    ASSERT_EQ(0, Y(ENC_Set_Movie_File)(h, 1, path.c_str()));
    ASSERT_EQ(0, Y(ENC_Init_Movie)(h));
    DWORD t0 = GetTickCount();
    ASSERT_EQ(0, Y(ENC_Record_Movie)(h, 1));
    EXPECT_EQ(kStateIdle, WaitIdle(h, 200000));
    DWORD took = GetTickCount() - t0;
    EXPECT_GE(took, 179000u);
    EXPECT_LT(took, 186000u);
    EXPECT_EQ(0, Y(ENC_Get_Last_Error)(h));
    std::vector<AudioHeader> frames = ParseAudio(qvtest::ReadFileText(path));
    EXPECT_NEAR(180.0, frames.size() * 1152 / 48000.0, 2.0) << "seconds of sound";
}

// COMMAND_UNDERFLOW switches the encoder's underflow reports, which reach the client as status
// code 9 (on by default); the recording goes on either way. (yarnel_card_underflow_test)
TEST_F(CardBehaviour, UnderflowCommand)
{
    const char *board = getenv("QV_CARD_BOARD");
    if (!board || std::string(board) != "underflow")
        GTEST_SKIP() << "runs as yarnel_card_underflow_test";
    InitializeCriticalSection(&g_codesLock);
    int id = 0;
    ASSERT_EQ(0, Y(ENC_GET_ID)(&id));
    handles.push_back(static_cast<uint32_t>(id));
    ASSERT_EQ(0, Y(ENC_Set_Callback)(id, CollectStatus, nullptr, nullptr, nullptr, nullptr));
    ASSERT_EQ(0, Y(ENC_Initialize_Ex)(id, 0, nullptr));
    struct Case {
        const char *script;
        bool reported;
    } cases[] = {{"", true},
                 {"COMMAND_UNDERFLOW 0\n", false},
                 {"# COMMAND_UNDERFLOW 1\n", false},
                 {"COMMAND_UNDERFLOW 1\n", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script);
        std::string script = folder + "script.txt";
        qvtest::WriteFileText(script, c.script);
        ASSERT_EQ(0, Y(ENC_Set_Video_Encode_File)(id, *c.script ? script.c_str() : ""));
        EnterCriticalSection(&g_codesLock);
        g_codes.clear();
        LeaveCriticalSection(&g_codesLock);
        RecordVideo(id, "underflow.m2v", 1);
        std::vector<uint32_t> codes = Codes();
        EXPECT_EQ(c.reported, std::find(codes.begin(), codes.end(), uint32_t(kStatusCodecEvent9)) !=
                                  codes.end());
    }
    ASSERT_EQ(0, Y(ENC_Set_Video_Encode_File)(id, ""));
    DeleteCriticalSection(&g_codesLock);
}

// The board with the picture decoder chip (yarnel_card_behaviour_chip_test).
class CardBehaviourChip : public CardBehaviour {
protected:
    void SetUp() override
    {
        const char *board = getenv("QV_CARD_BOARD");
        if (!board || std::string(board) != "chip")
            GTEST_SKIP() << "runs as yarnel_card_behaviour_chip_test";
        CardBehaviour::SetUp();
    }
};

// ENC_Set_MN673794_Parameter packs its values into the chip's block (value 3's low and high
// halves are registers 0x3C and 0x3D) and the driver gives them back; values 6 to 8 are unused.
TEST_F(CardBehaviourChip, Mn673794Packing)
{
    uint32_t h = NewClient();
    struct Case {
        int v[8];
        MN673794_Parameter want;
    } cases[] = {
        {{1, 2, 0x0A106208, 0, 1, 9, 9, 9}, {1, 2, 0x6208, 0x0A10, 0, 1, {}}},
        {{1, 0, 0x09C86108, 0, 0, 0, 0, 0}, {1, 0, 0x6108, 0x09C8, 0, 0, {}}},
        {{1, 2, 0x12346208, 0, 1, -1, -1, -1}, {1, 2, 0x6208, 0x1234, 0, 1, {}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.v[2]);
        ASSERT_EQ(0, Y(ENC_Set_MN673794_Parameter)(h, c.v[0], c.v[1], c.v[2], c.v[3], c.v[4],
                                                   c.v[5], c.v[6], c.v[7]))
            << Y(ENC_Get_Last_Error)(h);
        MN673794_Parameter got;
        memset(&got, 0x5A, sizeof got);
        ASSERT_EQ(0, Y(ENC_Get_MN673794_Parameter)(h, &got));
        EXPECT_EQ(c.want.word0, got.word0);
        EXPECT_EQ(c.want.ycMode, got.ycMode);
        EXPECT_EQ(c.want.reg3c, got.reg3c);
        EXPECT_EQ(c.want.reg3d, got.reg3d);
        EXPECT_EQ(c.want.ghostReducer, got.ghostReducer);
        for (uint8_t b : got.unused) EXPECT_EQ(0x5A, b) << "bytes 20 to 31 are not written";
    }
}

// On a board with the decoder chip the default picture is brightness, contrast and hue 0 and
// saturation 16, and ENC_Set_Video_Parameter_Ex's hue and saturation reach the chip's registers.
TEST_F(CardBehaviourChip, DefaultPictureAndPictureItems)
{
    uint32_t h = NewClient();
    Video_Parameter p{0, 2, 1, 2, 3, 4, 99};
    ASSERT_EQ(0, Y(ENC_Get_Video_DefaultParameter)(h, &p));
    EXPECT_EQ(0, p.brightness);
    EXPECT_EQ(0, p.contrast);
    EXPECT_EQ(0, p.hue);
    EXPECT_EQ(16, p.saturation);
    EXPECT_EQ(0, p.extra);
    Video_Parameter_Range_Ex r{};
    ASSERT_EQ(0, Y(ENC_Get_Video_Parameter_Range_Ex)(h, 1, &r));
    EXPECT_EQ(0, r.supported) << "no brightness on this board";
    ASSERT_EQ(0, Y(ENC_Get_Video_Parameter_Range_Ex)(h, 8, &r));
    EXPECT_EQ(1, r.supported);
    EXPECT_EQ(31, r.maximum);
}
