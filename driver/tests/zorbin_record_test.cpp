// Recording from the simulated card through Zorbin.dll's ordinals: encoded video and
// software-encoded audio multiplexed into files, checked with ffprobe and ffmpeg.
#include "EncodeParams.h"
#include "Kov72Device.h"
#include "MpegHeaders.h"
#include "MuxTypes.h"
#include "PcmTone.h"
#include "SimBoard.h"
#include "VorlCodec.h"
#include "TestKit.h"
#include "ChannelCarriers.h"
#include "StreamDrain.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstdio>
#include <functional>
#include <utility>
#include <string>
#include <vector>

using namespace zorbin;

namespace {

template <class F> void Bind(HMODULE m, zorbin::Ordinal ordinal, F *&f)
{
    f = reinterpret_cast<F *>(reinterpret_cast<void (*)()>(
        GetProcAddress(m, MAKEINTRESOURCEA(static_cast<int>(ordinal)))));
}

// The ordinals a recording client uses.
struct Zorbin {
    HMODULE m = nullptr;
    int32_t(WINAPI *Attach)();
    int32_t(WINAPI *Detach)();
    int32_t(WINAPI *OpenSession)(uint32_t, uint32_t, void **);
    int32_t(WINAPI *CloseSession)(void *, uint32_t);
    int32_t(WINAPI *AttachBoard)(void *, uint32_t, uint32_t, CompletionObject *);
    int32_t(WINAPI *Start)(void *, uint32_t, uint32_t, uint32_t);
    int32_t(WINAPI *Stop)(void *, uint32_t);
    int32_t(WINAPI *StreamControl)(void *, uint32_t, uint32_t, uint32_t);
    int32_t(WINAPI *SetVideoEncodeParams)(void *, void *);
    int32_t(WINAPI *SetAudioEncodeParams)(void *, void *);
    int32_t(WINAPI *SetAudioSettings)(void *, void *);
    int32_t(WINAPI *SetVideoSettings)(void *, void *);
    int32_t(WINAPI *SetStreamFormat)(void *, uint32_t, void *);
    int32_t(WINAPI *CreateCompletion)(void *, uint32_t, CompletionObject **);
    int32_t(WINAPI *FreeCompletion)(void *, CompletionObject *);
    int32_t(WINAPI *CreateRequest)(void *, uint32_t, RequestBlock **, CompletionObject *);
    int32_t(WINAPI *FreeRequest)(void *, RequestBlock *);
    int32_t(WINAPI *SubmitRequest)(void *, RequestBlock *, CompletionObject *);
    int32_t(WINAPI *MuxDestroy)(void *);
    int32_t(WINAPI *MuxCreate)(void *, const char *, const MuxOptions *, void **, uint32_t *);
    int32_t(WINAPI *ReadStream)(void *, uint32_t, zorbin::BufferDescriptor *);
    int32_t(WINAPI *ReleaseData)(void *, uint32_t, void **, CompletionObject *);
    int32_t(WINAPI *GetData)(void *, uint32_t, void **, CompletionObject *);
    int32_t(WINAPI *DataRequest)(void *, void *);
    int32_t(WINAPI *CancelCompletion)(void *, CompletionObject *);
    int32_t(WINAPI *ParseAudio)(const void *, uint32_t, uint32_t *, AudioHeaderInfo *);
    int32_t(WINAPI *ParseSystem)(const void *, uint32_t, uint32_t *, uint32_t *, uint16_t *,
                                 uint16_t *, uint16_t *);
    int32_t(WINAPI *ParseVideo)(const void *, uint32_t, uint32_t *, VideoHeaderInfo *);
    int32_t(WINAPI *SelectChannel)(void *, int32_t, uint32_t, DrvTunerInfo *, const char *);

    bool Load()
    {
        // A private copy: the board table is named after the library's path.
        const std::string dir = qvtest::BinaryDirWindows();
        const std::string copy = qvtest::OutputPathWindows("Zorbin.dll");
        // Copied only when it changed: a child test runs under a file-size limit.
        WIN32_FILE_ATTRIBUTE_DATA from{}, to{};
        if (!GetFileAttributesExA((dir + "Zorbin.dll").c_str(), GetFileExInfoStandard, &from) ||
            !GetFileAttributesExA(copy.c_str(), GetFileExInfoStandard, &to) ||
            from.nFileSizeLow != to.nFileSizeLow ||
            CompareFileTime(&from.ftLastWriteTime, &to.ftLastWriteTime) != 0)
            CopyFileA((dir + "Zorbin.dll").c_str(), copy.c_str(), FALSE);
        m = LoadLibraryA(copy.c_str());
        if (!m) return false;
        Bind(m, zorbin::Ordinal::DrvAttach, Attach);
        Bind(m, zorbin::Ordinal::DrvDetach, Detach);
        Bind(m, zorbin::Ordinal::DrvOpenSession, OpenSession);
        Bind(m, zorbin::Ordinal::DrvCloseSession, CloseSession);
        Bind(m, zorbin::Ordinal::DrvAttachBoard, AttachBoard);
        Bind(m, zorbin::Ordinal::DrvStart, Start);
        Bind(m, zorbin::Ordinal::DrvStop, Stop);
        Bind(m, zorbin::Ordinal::DrvStreamControl, StreamControl);
        Bind(m, zorbin::Ordinal::DrvSetVideoEncodeParams, SetVideoEncodeParams);
        Bind(m, zorbin::Ordinal::DrvSetAudioEncodeParams, SetAudioEncodeParams);
        Bind(m, zorbin::Ordinal::DrvSetAudioSettings, SetAudioSettings);
        Bind(m, zorbin::Ordinal::DrvSetVideoSettings, SetVideoSettings);
        Bind(m, zorbin::Ordinal::DrvSetStreamFormat, SetStreamFormat);
        Bind(m, zorbin::Ordinal::DrvCreateCompletion, CreateCompletion);
        Bind(m, zorbin::Ordinal::DrvFreeCompletion, FreeCompletion);
        Bind(m, zorbin::Ordinal::DrvCreateRequest, CreateRequest);
        Bind(m, zorbin::Ordinal::DrvFreeRequest, FreeRequest);
        Bind(m, zorbin::Ordinal::DrvSubmitRequest, SubmitRequest);
        Bind(m, zorbin::Ordinal::MuxDestroy, MuxDestroy);
        Bind(m, zorbin::Ordinal::MuxCreate, MuxCreate);
        Bind(m, zorbin::Ordinal::DrvReadStream, ReadStream);
        Bind(m, zorbin::Ordinal::DrvReleaseData, ReleaseData);
        Bind(m, zorbin::Ordinal::DrvGetData, GetData);
        Bind(m, zorbin::Ordinal::DrvDataRequest, DataRequest);
        Bind(m, zorbin::Ordinal::DrvCancelCompletion, CancelCompletion);
        Bind(m, zorbin::Ordinal::DrvParseAudioHeader, ParseAudio);
        Bind(m, zorbin::Ordinal::DrvParseSystemHeader, ParseSystem);
        Bind(m, zorbin::Ordinal::DrvParseVideoHeader, ParseVideo);
        Bind(m, zorbin::Ordinal::TunerSelectChannel, SelectChannel);
        return Attach && MuxCreate && MuxDestroy && SubmitRequest;
    }
};

Zorbin &Lib()
{
    static Zorbin z;
    static bool loaded = z.Load();
    EXPECT_TRUE(loaded);
    return z;
}

std::vector<uint8_t> Load(const std::string &unixPath)
{
    return qvtest::ReadFileBytes(qvtest::UnixToWindowsPath(unixPath));
}

// A Linux command's output and errors.
std::string RunCapture(const std::string &cmd)
{
    return qvtest::RunHostCommand(cmd, 60000).Text();
}

struct Form {
    const char *name;
    uint32_t mpegType, width, height, system, packSize, videoBuffer;
    uint32_t sampleRate, layer, audioBitRate;
    uint32_t input;        // 5 composite, 6 S-video, 8 tuner
    DWORD ms = 2000;       // recording time: the tests stop at several points of the anchor group
    DWORD audioFirst = 0;  // ms by which the audio's stop request precedes the video's
    // Terrestrial channels tuned in turn before the recording (0: none); the last one is heard.
    int32_t channels[2] = {0, 0};
};

struct Result {
    int32_t create = -1, destroy = -1;
    bool stopped = false;
};

// Elementary-stream output: client buffers on streams 6 (video) and 12 (encoded audio),
// drained into memory.
struct Elementary {
    std::vector<uint8_t> video, audio;
    bool videoEnded = false, audioEnded = false;
    // Room for the whole recording, so that a slow drain under load never stalls the output.
    static const size_t kVideoBuffers = 96, kBuffers = 128;
    std::vector<zorbin::BufferDescriptor> descs = std::vector<zorbin::BufferDescriptor>(kBuffers);
    std::vector<std::vector<uint8_t>> memory =
        std::vector<std::vector<uint8_t>>(kBuffers, std::vector<uint8_t>(0x8000));
    CompletionObject *c = nullptr;

    void Give(Zorbin &z, void *s)
    {
        for (size_t i = 0; i < descs.size(); ++i) {
            descs[i].data = memory[i].data();
            descs[i].capacity = 0x8000;
            z.ReadStream(s, i < kVideoBuffers ? 6 : 12, &descs[i]);
        }
        z.CreateCompletion(s, 0, &c);
    }
    // Takes the filled buffers of both streams for `ms` or until `stop` is signalled.
    void Drain(Zorbin &z, void *s, DWORD ms, HANDLE stop = nullptr)
    {
        DrainStreams(z, s, c, ms, stop, [&](uint32_t stream, const zorbin::BufferDescriptor &b) {
            std::vector<uint8_t> &to = stream == 6 ? video : audio;
            to.insert(to.end(), b.data, b.data + b.length);
            if (b.flags & 2) (stream == 6 ? videoEnded : audioEnded) = true;
        });
    }

};

// Attaches the library on the simulated card (clock 4 times faster) and opens a started session
// with the given options.
void *OpenStarted(uint32_t options)
{
    Zorbin &z = Lib();
    SetEnvironmentVariableA(kov72::kSimulatorVariable, "speed=4");
    void *s = nullptr;
    EXPECT_EQ(0, z.Attach());
    EXPECT_EQ(0, z.OpenSession(1, options, &s));
    EXPECT_EQ(0, z.AttachBoard(s, 1, 0, nullptr));
    EXPECT_EQ(0, z.Start(s, 0, 0, 0));
    return s;
}

// Records into `file` (an existing file is replaced) about `ms` of simulated time (the clock runs 4 times faster).
// `midway` runs halfway through.
Result Record(const Form &f, const std::string &file, const MuxOptions *opt, DWORD ms,
              Elementary *es = nullptr, const std::function<void()> &midway = nullptr)
{
    Zorbin &z = Lib();
    Result res;
    void *s = OpenStarted(0xB);
    DrvVideoSettings vs{};
    vs.mask = 0x2;
    vs.input = f.input;
    EXPECT_EQ(0, z.SetVideoSettings(s, &vs));
    for (int32_t channel : f.channels) {
        if (channel) {
            EXPECT_EQ(0, z.SelectChannel(s, channel, 1, nullptr, "text")) << channel;
        }
    }
    AudioInputSettings as{0x1, f.sampleRate, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(0, z.SetAudioSettings(s, &as));
    VideoEncodeBlock v{};
    v.mask = 0x1 | 0x10 | 0x40 | 0x100;
    v.mpegType = f.mpegType;
    v.width = uint16_t(f.width);
    v.height = uint16_t(f.height);
    v.bitRate = 5000;
    v.m = 3;
    v.n = 15;
    EXPECT_EQ(0, z.SetVideoEncodeParams(s, &v));
    AudioEncodeBlock a{0x7, f.layer, 0, f.audioBitRate, 0, 0, 0, 0, 0};
    EXPECT_EQ(0, z.SetAudioEncodeParams(s, &a));
    uint32_t format[4] = {1, 12, 0, 0};
    EXPECT_EQ(0, z.SetStreamFormat(s, 12, format));
    void *mux = nullptr;
    uint32_t rejected = 0;
    std::string win = qvtest::UnixToWindowsPath(file);
    res.create = opt ? z.MuxCreate(s, win.c_str(), opt, &mux, &rejected) : 0;
    EXPECT_EQ(0u, rejected);
    if (res.create == 0) {
        // The outputs run (with their buffers) before the sources start.
        for (uint32_t stream : {6u, 12u}) EXPECT_EQ(0, z.StreamControl(s, stream, 2, 0)) << stream;
        if (es) es->Give(z, s);
        for (uint32_t stream : {13u, 7u}) EXPECT_EQ(0, z.StreamControl(s, stream, 2, 0)) << stream;
        for (int half = 0; half < 2; ++half) {
            const DWORD part = half ? ms - ms / 2 : ms / 2;
            if (es)
                es->Drain(z, s, part);
            else
                Sleep(part);
            if (midway && !half) midway();
        }
        // Both sources stop together; each stop completes when its stream has ended.
        RequestBlock *stops[2] = {};
        CompletionObject *done[2] = {};
        uint32_t sources[2] = {7, 13};
        if (f.audioFirst) std::swap(sources[0], sources[1]);
        for (int i = 0; i < 2; ++i) {
            z.CreateCompletion(s, 0x1, &done[i]);
            z.CreateRequest(s, sources[i], &stops[i], nullptr);
            stops[i]->type = 8;
            stops[i]->args[0] = sources[i];
            stops[i]->args[1] = 1;
            EXPECT_EQ(1, z.SubmitRequest(s, stops[i], done[i]));
            if (i == 0 && f.audioFirst) Sleep(f.audioFirst);
        }
        res.stopped = true;
        for (int i = 0; i < 2; ++i) {
            if (es) es->Drain(z, s, 10000, done[i]->event);
            bool ended = WaitForSingleObject(done[i]->event, 10000) == WAIT_OBJECT_0;
            res.stopped = res.stopped && ended && stops[i]->result == 0;
            z.FreeRequest(s, stops[i]);
            z.FreeCompletion(s, done[i]);
        }
        if (es) es->Drain(z, s, 300);  // what was delivered just before the stops completed
        z.StreamControl(s, 6, 1, 0);
        z.StreamControl(s, 12, 1, 0);
        res.destroy = mux ? z.MuxDestroy(mux) : 0;
        if (es) z.FreeCompletion(s, es->c);
    }
    z.Stop(s, 0);
    z.CloseSession(s, 0);
    z.Detach();
    SetEnvironmentVariableA(kov72::kSimulatorVariable, nullptr);
    return res;
}

MuxOptions Options(const Form &f)
{
    MuxOptions o{};
    o.system = f.system;
    o.audioBufferSize = 4096;
    o.videoBufferSize = f.videoBuffer;
    o.packSize = f.packSize;
    return o;
}

// ffprobe's view and ffmpeg's strict decode of a recording (one file, or elementary video and
// audio files); decoded PCM for the tone check.
void CheckRecording(const Form &f, const std::string &file, const std::string &audioFile = "")
{
    std::string info;
    for (const std::string &one : {file, audioFile})
        if (!one.empty())
            info += RunCapture(
                "/usr/bin/ffprobe -v error -count_frames -show_entries "
                "stream=codec_type,codec_name,width,height,sample_rate,channels,nb_read_frames "
                "-of default=nw=1 " +
                one);
    const char *video = f.mpegType == 2 ? "codec_name=mpeg2video" : "codec_name=mpeg1video";
    EXPECT_NE(std::string::npos, info.find(video)) << f.name << "\n" << info;
    EXPECT_NE(std::string::npos, info.find(f.layer == 2 ? "codec_name=mp2" : "codec_name=mp1"))
        << info;
    EXPECT_NE(std::string::npos, info.find("width=" + std::to_string(f.width))) << info;
    EXPECT_NE(std::string::npos, info.find("height=" + std::to_string(f.height))) << info;
    EXPECT_NE(std::string::npos, info.find("sample_rate=" + std::to_string(f.sampleRate))) << info;
    EXPECT_NE(std::string::npos, info.find("channels=2")) << info;
    for (const std::string &one : {file, audioFile})
        if (!one.empty()) {
            std::string decode = RunCapture("/usr/bin/ffmpeg -v warning -xerror -threads 1 -i " +
                                            one + " -f null -");
            // A raw audio stream has no container duration: the demuxer's notice is not a fault.
            const std::string notice = "Estimating duration from bitrate, this may be inaccurate\n";
            size_t at = decode.find(notice);
            if (at != std::string::npos && one == audioFile)
                decode.erase(decode.rfind('[', at), at + notice.size() - decode.rfind('[', at));
            EXPECT_EQ("", decode) << one;
        }
    // Video frames and audio samples as decoded: the two durations agree within one frame.
    std::string pcmFile = file + ".pcm";
    DeleteFileA(qvtest::UnixToWindowsPath(pcmFile).c_str());
    RunCapture("/usr/bin/ffmpeg -v error -y -i " + (audioFile.empty() ? file : audioFile) +
               " -map 0:a -f s16le -acodec pcm_s16le " + pcmFile);
    std::vector<uint8_t> pcm = Load(pcmFile);
    size_t vframes = 0;
    {
        size_t at = info.find("codec_type=video");
        std::string rest = info.substr(at == std::string::npos ? 0 : at);
        vframes = size_t(atoi(qvtest::FieldOf(rest, "nb_read_frames").c_str()));
    }
    const double videoSeconds = vframes / 29.97, audioSeconds = pcm.size() / 4.0 / f.sampleRate;
    EXPECT_GT(videoSeconds, 1.5) << info;
    // Both sources stop on one request each: the video at the end of its anchor group, the audio
    // with it, on the whole frames nearest the video's length.
    EXPECT_NEAR(videoSeconds, audioSeconds, 1 / 29.97) << f.name << " video frames " << vframes;
    if (f.input == 8) {
        // The tuner's tone names the carrier: channels 6 MHz apart are 12 Hz apart.
        const int32_t last = f.channels[1] ? f.channels[1] : f.channels[0];
        const double tone = kov72::SimTunerToneHz(CarrierKHz(1, uint32_t(last)));
        EXPECT_NEAR(tone, ToneHz(pcm, 0, f.sampleRate), 4.0) << f.name;
        EXPECT_NEAR(tone / 2, ToneHz(pcm, 1, f.sampleRate), 2.0) << f.name;
        return;
    }
    const double tone = kov72::SimToneHz(f.input);
    EXPECT_NEAR(tone, ToneHz(pcm, 0, f.sampleRate), tone * 0.03) << f.name;
    EXPECT_NEAR(tone / 2, ToneHz(pcm, 1, f.sampleRate), tone * 0.03) << f.name;
}

}  // namespace

TEST(Record, ProgramAndSystemStreams)
{
    const Form forms[] = {
        {"zorbin_rec_ps.mpg", 2, 720, 480, 2, 2048, 0x3A000, 48000, 2, 192000, 5, 1700, 40},
        {"zorbin_rec_sys.mpg", 1, 352, 240, 1, 2324, 0xB800, 44100, 2, 224000, 6, 2300},
    };
    for (const Form &f : forms) {
        std::string file = qvtest::OutputPath(f.name);
        DeleteFileA(qvtest::UnixToWindowsPath(file).c_str());
        const MuxOptions o = Options(f);
        Result r = Record(f, file, &o, f.ms);
        ASSERT_EQ(0, r.create) << f.name;
        EXPECT_TRUE(r.stopped) << f.name;
        EXPECT_EQ(0, r.destroy) << f.name;
        CheckRecording(f, file);
    }
}

TEST(Record, TunerInputCarriesTheTunedChannelsTone)
{
    // Channel 4 (171.25 MHz) and then its neighbour 5: the recording has channel 5's tone.
    Form f{"zorbin_rec_tuner.mpg", 2, 720, 480, 2, 2048, 0x3A000, 48000, 2, 192000, 8};
    f.channels[0] = 4;
    f.channels[1] = 5;
    const std::string file = qvtest::OutputPath(f.name);
    DeleteFileA(qvtest::UnixToWindowsPath(file).c_str());
    const MuxOptions o = Options(f);
    Result r = Record(f, file, &o, 2000);
    ASSERT_EQ(0, r.create);
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(0, r.destroy);
    CheckRecording(f, file);
}

TEST(Record, SplitFilesJoinIntoOneStream)
{
    const Form f{"zorbin_rec_split.mpg", 2, 720, 480, 2, 2048, 0x3A000, 48000, 2, 256000, 5};
    const std::string file = qvtest::OutputPath(f.name);
    auto part = [&](int i) { return file + ".part" + std::to_string(i); };
    DeleteFileA(qvtest::UnixToWindowsPath(file).c_str());
    for (int i = 0; i < 20; ++i) DeleteFileA(qvtest::UnixToWindowsPath(part(i)).c_str());
    MuxOptions o = Options(f);
    o.splitSize = 0x40000 + 123;  // used as 256 KiB
    o.nameFormat = "%s.part%d";
    Result r = Record(f, file, &o, 2000);
    ASSERT_EQ(0, r.create);
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(0, r.destroy);
    std::vector<uint8_t> joined = Load(file);
    EXPECT_EQ(0x40000u, joined.size());
    int parts = 1;
    for (int i = 0; i < 20; ++i) {
        std::vector<uint8_t> p = Load(part(i));
        if (p.empty()) continue;
        EXPECT_LE(p.size(), 0x40000u) << i;
        EXPECT_EQ(0u, p.size() % 2048) << i;
        joined.insert(joined.end(), p.begin(), p.end());
        ++parts;
    }
    EXPECT_GE(parts, 3);
    const std::string whole = qvtest::OutputPath("zorbin_rec_split_joined.mpg");
    FILE *out = fopen(qvtest::UnixToWindowsPath(whole).c_str(), "wb");
    ASSERT_TRUE(out);
    fwrite(joined.data(), 1, joined.size(), out);
    fclose(out);
    CheckRecording(f, whole);
}

TEST(Record, WriteFailuresReachTheCaller)
{
    const Form f{"zorbin_rec_fail.mpg", 2, 720, 480, 2, 2048, 0x3A000, 48000, 2, 192000, 5};
    // A device that is always full: the recording runs, and its end reports the lost data.
    const MuxOptions o = Options(f);
    Result full = Record(f, "/dev/full", &o, 500);
    EXPECT_EQ(0, full.create);
    EXPECT_EQ(37, full.destroy);
    // A target that cannot be created: the creation fails with 2.
    Result missing = Record(f, qvtest::OutputPath("no_such_folder/zorbin_rec.mpg"), &o, 200);
    EXPECT_EQ(2, missing.create);
}

namespace {

const Form kSystemForm{"zorbin_rec_cut.mpg", 1, 352, 240, 1, 2324, 0xB800, 44100, 2, 224000, 6};

// A recording whose write failed: cut back to whole packs, each opening with a pack header,
// which ffprobe reads and ffmpeg decodes without a warning.
void CheckCutRecording(const std::string &file, uint32_t pack)
{
    std::vector<uint8_t> bytes = Load(file);
    ASSERT_GT(bytes.size(), 64u * pack) << file;
    EXPECT_EQ(0u, bytes.size() % pack) << file << " holds whole packs";
    for (size_t at = 0; at + 4 <= bytes.size(); at += pack)
        ASSERT_TRUE(bytes[at] == 0 && bytes[at + 1] == 0 && bytes[at + 2] == 1 &&
                    bytes[at + 3] == 0xBA)
            << at;
    const std::string info = RunCapture(
        "/usr/bin/ffprobe -v error -show_entries stream=codec_type -of default=nw=1 " + file);
    EXPECT_NE(std::string::npos, info.find("codec_type=video")) << info;
    EXPECT_NE(std::string::npos, info.find("codec_type=audio")) << info;
    EXPECT_EQ("",
              RunCapture("/usr/bin/ffmpeg -v warning -xerror -threads 1 -i " + file + " -f null -"))
        << file;
}

}  // namespace

// Run by RecordingThatRunsOutOfRoom in a second process under a file-size limit.
TEST(Record, DISABLED_ChildRecordsUnderAFileSizeLimit)
{
    char target[1024] = {}, result[1024] = {};
    GetEnvironmentVariableA("ZORBIN_CHILD_TARGET", target, sizeof target);
    GetEnvironmentVariableA("ZORBIN_CHILD_RESULT", result, sizeof result);
    ASSERT_TRUE(target[0] && result[0]);
    const MuxOptions o = Options(kSystemForm);
    Result r = Record(kSystemForm, target, &o, 2000);
    FILE *out = fopen(qvtest::UnixToWindowsPath(result).c_str(), "wb");
    ASSERT_TRUE(out);
    fprintf(out, "create=%d\ndestroy=%d\nstopped=%d\n", r.create, r.destroy, r.stopped ? 1 : 0);
    fclose(out);
}

TEST(Record, RecordingThatRunsOutOfRoom)
{
    // A second recording process whose files may not grow past 1,024,000 bytes: the write that
    // crosses the limit is short, the error (39) reaches MuxDestroy, both streams still end, and
    // the file is cut back to its last whole pack (2324-byte packs do not divide the writes).
    Lib();  // the library's copy is made here, not in the limited process
    const std::string target = qvtest::OutputPath("zorbin_rec_limit.mpg"),
                      result = qvtest::OutputPath("zorbin_rec_limit.txt");
    DeleteFileA(qvtest::UnixToWindowsPath(target).c_str());
    DeleteFileA(qvtest::UnixToWindowsPath(result).c_str());
    char program[MAX_PATH];
    GetModuleFileNameA(nullptr, program, MAX_PATH);
    const std::string exe = qvtest::WindowsToUnixPath(program);
    const std::string wineRun = exe.substr(0, exe.rfind('/')) + "/../../../tools/wine-run";
    // Bounded, and with no debugger to wait for should the child fail.
    const std::string log = RunCapture(
        "trap '' XFSZ; ulimit -f 2000; WINEDLLOVERRIDES=mscoree,mshtml,winedbg.exe= "
        "ZORBIN_CHILD_TARGET=" +
        target + " ZORBIN_CHILD_RESULT=" + result + " timeout 50 " + wineRun + " " + exe +
        " --gtest_also_run_disabled_tests "
        "--gtest_filter=Record.DISABLED_ChildRecordsUnderAFileSizeLimit");
    std::vector<uint8_t> text = Load(result);
    const std::string got(text.begin(), text.end());
    ASSERT_NE("", got) << log;
    EXPECT_EQ("0", qvtest::FieldOf(got, "create")) << log;
    EXPECT_EQ("1", qvtest::FieldOf(got, "stopped")) << log;
    EXPECT_EQ("39", qvtest::FieldOf(got, "destroy")) << log;
    CheckCutRecording(target, kSystemForm.packSize);
    EXPECT_LE(Load(target).size(), 1024000u);
}

TEST(Record, TargetFolderMovedAwayMidRecording)
{
    // The open file goes on in the moved folder; the close cannot reopen it by name to write the
    // tail: MuxDestroy reports it, and the file keeps its whole packs.
    const std::string from = qvtest::OutputPath("zorbin_rec_folder"),
                      to = qvtest::OutputPath("zorbin_rec_folder_moved");
    const std::string name = "/zorbin_rec_moved.mpg";
    for (const std::string &dir : {from, to}) {
        DeleteFileA(qvtest::UnixToWindowsPath(dir + name).c_str());
        RemoveDirectoryA(qvtest::UnixToWindowsPath(dir).c_str());
    }
    ASSERT_TRUE(CreateDirectoryA(qvtest::UnixToWindowsPath(from).c_str(), nullptr));
    const MuxOptions o = Options(kSystemForm);
    bool moved = false;
    Result r = Record(kSystemForm, from + name, &o, 2000, nullptr, [&] {
        moved = MoveFileA(qvtest::UnixToWindowsPath(from).c_str(),
                          qvtest::UnixToWindowsPath(to).c_str()) != 0;
    });
    ASSERT_TRUE(moved);
    EXPECT_EQ(0, r.create);
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(2, r.destroy);
    CheckCutRecording(to + name, kSystemForm.packSize);
}

namespace {

// Stream id of the first PES packet of a 2048-byte pack (behind any system header), and where
// that packet starts.
int FirstPesId(const uint8_t *pack, size_t *pes)
{
    size_t n = 14 + (pack[13] & 7);
    if (pack[n + 3] == 0xBB) n += 6 + (pack[n + 4] << 8 | pack[n + 5]);
    *pes = n;
    return pack[n + 3];
}

}  // namespace

TEST(Record, DvdFormOpensEveryVobuWithANavigationPack)
{
    const Form f{"zorbin_rec_dvd.vob", 2, 720, 480, 2, 2048, 0x3A000, 48000, 2, 192000, 6, 2150};
    const std::string file = qvtest::OutputPath(f.name);
    DeleteFileA(qvtest::UnixToWindowsPath(file).c_str());
    std::vector<uint8_t> rdi(2003, 0);
    MuxDvdBlock dvd{1, 0, 1, 0, nullptr, 0, nullptr, 0, 0, nullptr, rdi.data()};
    MuxOptions o = Options(f);
    o.audioLock = o.videoLock = 1;
    o.dvd = &dvd;
    Result r = Record(f, file, &o, f.ms);
    ASSERT_EQ(0, r.create);
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(0, r.destroy);
    CheckRecording(f, file);
    std::vector<uint8_t> bytes = Load(file);
    ASSERT_EQ(0u, bytes.size() % 2048);
    // Each video pack whose payload opens with a sequence header follows a navigation pack
    // with only audio packs between them; every navigation pack opens such a unit.
    size_t nav = 0, opened = 0, lastNav = SIZE_MAX;
    for (size_t i = 0; i < bytes.size() / 2048; ++i) {
        const uint8_t *p = bytes.data() + i * 2048;
        ASSERT_EQ(0xBA, p[3]) << "pack " << i;
        size_t pes;
        const int id = FirstPesId(p, &pes);
        if (id == 0xBF) {
            ++nav;
            lastNav = i;
        } else if (id == 0xE0) {
            const uint8_t *payload = p + pes + 9 + p[pes + 8];
            if (payload[0] == 0 && payload[1] == 0 && payload[2] == 1 && payload[3] == 0xB3) {
                ++opened;
                ASSERT_NE(SIZE_MAX, lastNav) << "pack " << i;
                for (size_t k = lastNav + 1; k < i; ++k) {
                    size_t pk;
                    EXPECT_EQ(0xC0, FirstPesId(bytes.data() + k * 2048, &pk)) << "pack " << k;
                }
                lastNav = SIZE_MAX;
            }
        }
    }
    EXPECT_GE(opened, 10u);  // 15-picture groups over about 8 s
    EXPECT_EQ(nav, opened);
}

TEST(Record, ElementaryStreams)
{
    const Form f{"zorbin_rec_es.m2v", 2, 720, 480, 2, 2048, 0x3A000, 32000, 1, 448000, 6, 1850, 25};
    Elementary es;
    Result r = Record(f, "", nullptr, f.ms, &es);
    EXPECT_TRUE(r.stopped);
    EXPECT_TRUE(es.videoEnded);
    EXPECT_TRUE(es.audioEnded);
    const std::string video = qvtest::OutputPath(f.name),
                      audio = qvtest::OutputPath("zorbin_rec_es.mp1");
    for (const auto &out : {std::make_pair(video, &es.video), std::make_pair(audio, &es.audio)}) {
        FILE *file = fopen(qvtest::UnixToWindowsPath(out.first).c_str(), "wb");
        ASSERT_TRUE(file);
        fwrite(out.second->data(), 1, out.second->size(), file);
        fclose(file);
    }
    CheckRecording(f, video, audio);
}

namespace {

// Audio from the client's PCM: a session without the card's capture (option bit 3 clear),
// whose stream 13 hands PCM slots to the client; stream 12 encodes them.
struct HostPcm {
    uint32_t slots = 0;    // slots handed in
    bool stopped = false;  // the stop (or the last slot) ended stream 12's audio
    int32_t create = -1, destroy = -1;
    std::vector<uint8_t> audio;  // elementary output
};

// Hands `slots` slots of a tone (1000 Hz left, 500 Hz right, continuous) to stream 13, then
// ends the input by a stop request or by marking the last slot. `late`: stream 12 gets its
// output buffers only after the stop, so that every slot is still queued when it comes.
HostPcm RecordHostPcm(uint32_t layer, uint32_t rate, uint32_t bitRate, uint32_t slots,
                      bool lastFlag, const std::string &file, const MuxOptions *opt,
                      bool late = false)
{
    Zorbin &z = Lib();
    HostPcm res;
    void *s = OpenStarted(0x3);
    AudioInputSettings as{0x1, rate, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(0, z.SetAudioSettings(s, &as));
    AudioEncodeBlock a{0x7, layer, 0, bitRate, 0, 0, 0, 0, 0};
    EXPECT_EQ(0, z.SetAudioEncodeParams(s, &a));
    uint32_t format[4] = {1, 12, 0, 0};
    EXPECT_EQ(0, z.SetStreamFormat(s, 12, format));
    void *mux = nullptr;
    uint32_t rejected = 0;
    const std::string win = qvtest::UnixToWindowsPath(file);
    res.create = opt ? z.MuxCreate(s, win.c_str(), opt, &mux, &rejected) : 0;
    EXPECT_EQ(0u, rejected);
    CompletionObject *c = nullptr;
    z.CreateCompletion(s, 0, &c);
    std::vector<zorbin::BufferDescriptor> descs(64);
    std::vector<std::vector<uint8_t>> memory(descs.size(), std::vector<uint8_t>(4096));
    EXPECT_EQ(0, z.StreamControl(s, 12, 2, 0));
    auto give = [&] {
        for (size_t i = 0; !opt && i < descs.size(); ++i) {
            descs[i].data = memory[i].data();
            descs[i].capacity = 4096;
            z.ReadStream(s, 12, &descs[i]);
        }
    };
    if (!late) give();
    EXPECT_EQ(0, z.StreamControl(s, 13, 2, 0));
    // Takes a buffer of `stream` (an empty slot of 13, a filled buffer of 12) within 5 s.
    auto take = [&](uint32_t stream, bool filled, DWORD ms) -> void * {
        void *got = nullptr;
        int32_t r = filled ? z.ReleaseData(s, stream, &got, c) : z.GetData(s, stream, &got, c);
        if (r == 1) {
            if (WaitForSingleObject(c->event, ms) == WAIT_OBJECT_0)
                r = c->result;
            else {
                z.CancelCompletion(s, c);
                r = got ? 0 : 1;
            }
        }
        return r == 0 ? got : nullptr;
    };
    StereoTone tone(1000, 500, rate);
    for (uint32_t k = 0; k < slots; ++k) {
        auto *slot = static_cast<FrameBufferRecord *>(take(13, false, 5000));
        if (!slot) break;
        EXPECT_EQ(10u, slot->format);
        EXPECT_EQ(4608u, slot->size);
        tone.Fill(slot->data, slot->size);
        slot->flags = lastFlag && k + 1 == slots ? 1 : 0;
        EXPECT_EQ(0, z.DataRequest(s, slot));
        ++res.slots;
    }
    RequestBlock *stop = nullptr;
    CompletionObject *done = nullptr;
    z.CreateCompletion(s, 0x1, &done);
    z.CreateRequest(s, 13, &stop, nullptr);
    stop->type = 8;
    stop->args[0] = 13;
    stop->args[1] = 1;
    if (!lastFlag) {
        EXPECT_EQ(1, z.SubmitRequest(s, stop, done));
        if (late) give();
        res.stopped = WaitForSingleObject(done->event, 10000) == WAIT_OBJECT_0 && stop->result == 0;
    }
    bool ended = false;
    while (!opt && !ended) {
        auto *b = static_cast<zorbin::BufferDescriptor *>(take(12, true, 5000));
        if (!b) break;
        res.audio.insert(res.audio.end(), b->data, b->data + b->length);
        ended = (b->flags & 2) != 0;
    }
    if (lastFlag) {
        // The last slot stopped stream 13 by itself; the stop request completes at once.
        const int32_t r = z.SubmitRequest(s, stop, done);
        res.stopped =
            (opt || ended) &&
            (r == 0 || (r == 1 && WaitForSingleObject(done->event, 10000) == WAIT_OBJECT_0)) &&
            stop->result == 0;
    } else if (!opt) {
        EXPECT_TRUE(ended);
    }
    z.FreeRequest(s, stop);
    z.FreeCompletion(s, done);
    z.StreamControl(s, 12, 1, 0);
    res.destroy = mux ? z.MuxDestroy(mux) : 0;
    z.FreeCompletion(s, c);
    z.Stop(s, 0);
    z.CloseSession(s, 0);
    z.Detach();
    SetEnvironmentVariableA(kov72::kSimulatorVariable, nullptr);
    return res;
}

// Decodes a recording's audio to 16-bit stereo PCM.
std::vector<uint8_t> DecodedAudio(const std::string &file)
{
    const std::string pcm = file + ".pcm";
    DeleteFileA(qvtest::UnixToWindowsPath(pcm).c_str());
    RunCapture("/usr/bin/ffmpeg -v error -y -i " + file + " -map 0:a -f s16le -acodec pcm_s16le " +
               pcm);
    return Load(pcm);
}

}  // namespace

TEST(Record, ClientPcmEveryHandedInSlotIsEncoded)
{
    // Each slot holds one layer II frame (1152 samples), three layer I frames: every sample
    // handed in is decoded, also those still queued when the stop arrives.
    const struct Case {
        const char *name;
        uint32_t layer, rate, bitRate, slots;
        bool lastFlag, late;
    } cases[] = {
        {"zorbin_pcm_stop.mp2", 2, 48000, 192000, 20, false, true},
        {"zorbin_pcm_last.mp2", 2, 44100, 224000, 70, true, false},
        {"zorbin_pcm_l1.mp1", 1, 32000, 448000, 50, false, false},
    };
    for (const Case &c : cases) {
        const std::string file = qvtest::OutputPath(c.name);
        HostPcm r =
            RecordHostPcm(c.layer, c.rate, c.bitRate, c.slots, c.lastFlag, file, nullptr, c.late);
        ASSERT_EQ(c.slots, r.slots) << c.name;
        EXPECT_TRUE(r.stopped) << c.name;
        FILE *out = fopen(qvtest::UnixToWindowsPath(file).c_str(), "wb");
        ASSERT_TRUE(out);
        fwrite(r.audio.data(), 1, r.audio.size(), out);
        fclose(out);
        std::vector<uint8_t> pcm = DecodedAudio(file);
        EXPECT_EQ(size_t(c.slots) * 1152 * 4, pcm.size()) << c.name;
        EXPECT_NEAR(1000, ToneHz(pcm, 0, c.rate), 30) << c.name;
        EXPECT_NEAR(500, ToneHz(pcm, 1, c.rate), 30) << c.name;
    }
}

TEST(Record, ClientPcmSlotStaysLentWhileItsSamplesWaitForOutputRoom)
{
    // One 4096-byte output buffer: the first slot is encoded into it, the next two wait for
    // room, and their slots must not go back to the client (it would write over samples not yet
    // encoded) until more output buffers arrive.
    Zorbin &z = Lib();
    SetEnvironmentVariableA(kov72::kSimulatorVariable, "speed=4");
    void *s = nullptr;
    ASSERT_EQ(0, z.Attach());
    EXPECT_EQ(0, z.OpenSession(1, 0x3, &s));
    EXPECT_EQ(0, z.AttachBoard(s, 1, 0, nullptr));
    EXPECT_EQ(0, z.Start(s, 0, 0, 0));
    AudioInputSettings as{0x1, 48000, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(0, z.SetAudioSettings(s, &as));
    AudioEncodeBlock a{0x7, 2, 0, 192000, 0, 0, 0, 0, 0};
    EXPECT_EQ(0, z.SetAudioEncodeParams(s, &a));
    uint32_t format[4] = {1, 12, 0, 0};
    EXPECT_EQ(0, z.SetStreamFormat(s, 12, format));
    CompletionObject *c = nullptr;
    z.CreateCompletion(s, 0, &c);
    std::vector<zorbin::BufferDescriptor> descs(5);
    std::vector<std::vector<uint8_t>> memory(descs.size(), std::vector<uint8_t>(4096));
    auto give = [&](size_t i) {
        descs[i].data = memory[i].data();
        descs[i].capacity = 4096;
        z.ReadStream(s, 12, &descs[i]);
    };
    EXPECT_EQ(0, z.StreamControl(s, 12, 2, 0));
    give(0);
    EXPECT_EQ(0, z.StreamControl(s, 13, 2, 0));
    auto emptySlot = [&](DWORD ms) -> FrameBufferRecord * {
        void *got = nullptr;
        int32_t r = z.GetData(s, 13, &got, c);
        if (r == 1) {
            if (WaitForSingleObject(c->event, ms) == WAIT_OBJECT_0)
                r = c->result;
            else {
                z.CancelCompletion(s, c);
                r = got ? 0 : 1;
            }
        }
        return r == 0 ? static_cast<FrameBufferRecord *>(got) : nullptr;
    };
    for (int k = 0; k < 3; ++k) {
        FrameBufferRecord *slot = emptySlot(1000);
        ASSERT_TRUE(slot);
        for (uint32_t i = 0; i < slot->size / 2; ++i) {
            const int16_t v = int16_t(4000 * std::sin(i * 0.1));
            memcpy(slot->data + 2 * i, &v, 2);
        }
        slot->flags = 0;
        EXPECT_EQ(0, z.DataRequest(s, slot));
    }
    std::vector<FrameBufferRecord *> back;
    while (FrameBufferRecord *slot = emptySlot(500)) back.push_back(slot);
    EXPECT_EQ(22u, back.size()) << "two slots wait for output room";
    for (size_t i = 1; i < descs.size(); ++i) give(i);
    size_t later = 0;
    while (later < 2 && emptySlot(3000)) ++later;
    EXPECT_EQ(2u, later) << "their samples were encoded once room came";
    z.StreamControl(s, 13, 1, 0x80);
    z.StreamControl(s, 12, 1, 0);
    z.FreeCompletion(s, c);
    z.Stop(s, 0);
    z.CloseSession(s, 0);
    z.Detach();
    SetEnvironmentVariableA(kov72::kSimulatorVariable, nullptr);
}

TEST(Record, ClientPcmAloneInTheDvdFormOfKindThree)
{
    // Kind 3 with its audio flag alone: the multiplexer reads the audio without waiting for a
    // video that never comes.
    const std::string file = qvtest::OutputPath("zorbin_pcm_dvd3.vob");
    DeleteFileA(qvtest::UnixToWindowsPath(file).c_str());
    MuxDvdBlock dvd{3, 4, 1, 0, nullptr, 0, nullptr, 0, 0, nullptr, nullptr};
    MuxOptions o{};
    o.system = 2;
    o.audioBufferSize = 4096;
    o.videoBufferSize = 0x3A000;
    o.packSize = 2048;
    o.audioLock = o.videoLock = 1;
    o.dvd = &dvd;
    HostPcm r = RecordHostPcm(2, 48000, 192000, 120, false, file, &o);
    ASSERT_EQ(0, r.create);
    EXPECT_EQ(120u, r.slots);
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(0, r.destroy);
    const std::string info = RunCapture(
        "/usr/bin/ffprobe -v error -show_entries stream=codec_type,codec_name,sample_rate "
        "-of default=nw=1 " +
        file);
    EXPECT_NE(std::string::npos, info.find("codec_name=mp2")) << info;
    EXPECT_EQ(std::string::npos, info.find("codec_type=video")) << info;
    EXPECT_EQ(
        "", RunCapture("/usr/bin/ffmpeg -v warning -xerror -threads 1 -i " + file + " -f null -"));
    std::vector<uint8_t> pcm = DecodedAudio(file);
    EXPECT_EQ(size_t(120) * 1152 * 4, pcm.size());
    EXPECT_NEAR(1000, ToneHz(pcm, 0, 48000), 30);
}

TEST(Headers, ParsersReadFfmpegHeadersThroughTheOrdinals)
{
    Zorbin &z = Lib();
    const std::string dir = qvtest::OutputPath(""), video = dir + "zorbin_hdr.m2v",
                      audio = dir + "zorbin_hdr.mp2", ps = dir + "zorbin_hdr.mpg";
    // Both sources last one second, so every output ends.
    const std::string src = "-f lavfi -i testsrc=size=720x480:rate=30000/1001:duration=1 "
                            "-f lavfi -i sine=f=1000:sample_rate=44100:duration=1 ";
    const std::string codecs = " -ac 2 -c:v mpeg2video -b:v 4M -c:a mp2 -b:a 224k ";
    RunCapture("/usr/bin/ffmpeg -v error -y " + src + "-map 0:v" + codecs + "-f mpeg2video " +
               video + " -map 1:a" + codecs + "-f mp2 " + audio + " -map 0:v -map 1:a" + codecs +
               "-f vob " + ps);
    std::vector<uint8_t> v = Load(video), a = Load(audio), p = Load(ps);
    ASSERT_GT(v.size(), 64u);
    ASSERT_GT(a.size(), 64u);
    ASSERT_GT(p.size(), 2048u);
    uint32_t pair[2] = {};
    VideoHeaderInfo vi{};
    ASSERT_EQ(0, z.ParseVideo(v.data(), 64, pair, &vi));
    EXPECT_EQ(2u, vi.mpegVersion);
    EXPECT_EQ(720, vi.width);
    EXPECT_EQ(480, vi.height);
    EXPECT_EQ(1u, pair[1]) << "29.97 Hz is the NTSC standard";
    AudioHeaderInfo ai{};
    ASSERT_EQ(0, z.ParseAudio(a.data(), 64, pair, &ai));
    EXPECT_EQ(2u, ai.layer);
    EXPECT_EQ(224000u, ai.bitRate);
    EXPECT_EQ(44100u, pair[1]);
    size_t at = 0;
    while (at + 4 < p.size() &&
           !(p[at] == 0 && p[at + 1] == 0 && p[at + 2] == 1 && p[at + 3] == 0xBB))
        ++at;
    ASSERT_LT(at + 64, p.size());
    uint32_t rate = 0, flags = 0;
    uint16_t audioBound = 0, videoBound = 0, count = 0;
    ASSERT_EQ(0, z.ParseSystem(p.data() + at, 64, &rate, &flags, &audioBound, &videoBound, &count));
    EXPECT_EQ(1, audioBound);
    EXPECT_EQ(1, videoBound);
    EXPECT_GT(rate, 0u);
    const uint8_t zeros[64] = {};
    EXPECT_EQ(35, z.ParseVideo(zeros, 64, pair, &vi));
    EXPECT_EQ(35, z.ParseAudio(zeros, 64, pair, &ai));
}
