/*
 * Records generated video and audio through CZunMux and judges the finished file with outside
 * tools. Record plays the encoder's part, answering each buffer request from one of two EsSource
 * objects until the multiplexer reports that it is closed. ExpectValidRecording then compares what
 * ffprobe and ffmpeg find in the file with the units counted in the source streams. The test at
 * the end runs this for several stream types and pack sizes.
 */
#include "EsSource.h"
#include "MpegHeaders.h"
#include "MuxErrors.h"
#include "MuxTestUtil.h"
#include "ZunMux.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <map>
#include <sstream>

namespace {

MuxCodecSettings Codec(uint32_t mpeg, uint32_t videoKbps, uint32_t layer, uint32_t audioRate, uint32_t sr, bool ntsc)
{
    MuxCodecSettings c{};
    c.videoMpegType = mpeg;
    // The rate is passed in units of 400 bit/s, so 1500 kbit/s becomes 3750.
    c.videoBitRate = videoKbps * 1000 / 400;
    c.vbvSize = 112;
    c.gopM = 3;
    c.gopN = ntsc ? 15 : 12;
    c.ntsc = ntsc;
    c.audioLayer = layer;
    c.audioBitRate = audioRate;
    c.sampleRate = sr;
    return c;
}

MuxOptions Options(uint32_t system, uint32_t pack, uint32_t videoBuffer = 0x3A000)
{
    MuxOptions o{};
    o.system = system;
    o.audioLock = o.videoLock = 1;
    o.audioBufferSize = 4096;
    o.videoBufferSize = videoBuffer;
    o.packSize = pack;
    return o;
}

struct Input {
    std::string video, audio;
    double fps;
};

// The divisor is written 1001.0 because the integer division 30000 / 1001 would give 29.
const Input kPal2{"v2_25.m2v", "a48.mp2", 25}, kPal1{"v1_25.m1v", "a44.mp2", 25},
    kNtsc2{"v2_30.m2v", "a48.mp2", 30000 / 1001.0};

struct RunResult {
    uint32_t create = 0, firstError = 0, destroy = 0;
};

// Records both streams through WaitRequest/PutData as the encoder API's threads do.
RunResult Record(const Input &in, const MuxCodecSettings &codec, const MuxOptions &opt, const std::string &file,
                 IMuxFileSystem *fs = nullptr)
{
    RunResult r;
    EsSource v = EsSource::Video(ReadAll(Media(in.video)), in.fps), a = EsSource::Audio(ReadAll(Media(in.audio)));
    CZunMux *mux = nullptr;
    uint32_t rejected = 0;
    r.create = CZunMux::Create(codec, file.empty() ? nullptr : file.c_str(), opt, &mux, &rejected, fs);
    if (r.create)
        return r;
    // The bound ends the test even if the multiplexer never reports Closed.
    for (int guard = 0; guard < 1000000; ++guard) {
        MuxRequest req{0xDEAD};
        BufferDescriptor d{};
        uint32_t e = mux->WaitRequest(&req, &d);
        // Closed is the normal end of a recording and is not stored as an error. Every way out of
        // the loop still reaches Destroy.
        if (e == MuxError::Closed)
            break;
        if (e) {
            r.firstError = e;
            break;
        }
        // Requests for any stream other than 0xE0 are served from the audio source.
        EsSource &s = req.streamId == 0xE0 ? v : a;
        s.Read(d.data, d.capacity, &d);
        e = mux->PutData(&d);
        if (e && !r.firstError)
            r.firstError = e;
        if (e)
            break;
        if (d.count == d.capacity && s.AtEnd())
            mux->EndStream(req.streamId);
    }
    r.destroy = CZunMux::Destroy(mux);
    return r;
}

struct StreamInfo {
    std::string codec;
    int width = 0, height = 0, sampleRate = 0;
    long frames = 0;
    double start = 0, duration = 0;
};

std::map<std::string, StreamInfo> Probe(const std::string &nativePath)
{
    bool ok;
    std::string out = RunHost("ffprobe -v error -count_frames -show_entries "
                              "stream=codec_type,codec_name,width,height,sample_rate,nb_read_frames,start_time,"
                              "duration -of default=nw=1 " + Q(HostPath(nativePath)), &ok);
    std::map<std::string, StreamInfo> result;
    std::map<std::string, std::string> kv;
    // Stores the stream collected so far and starts afresh. Without a codec_type there is nothing
    // to store, which covers the call made at the very first codec_name line. Results are keyed by
    // type, so a second stream of the same type would replace the first.
    auto flush = [&]() {
        if (kv.count("codec_type")) {
            StreamInfo s;
            s.codec = kv["codec_name"];
            s.width = std::atoi(kv["width"].c_str());
            s.height = std::atoi(kv["height"].c_str());
            s.sampleRate = std::atoi(kv["sample_rate"].c_str());
            s.frames = std::atol(kv["nb_read_frames"].c_str());
            s.start = std::atof(kv["start_time"].c_str());
            s.duration = std::atof(kv["duration"].c_str());
            result[kv["codec_type"]] = s;
        }
        kv.clear();
    };
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq);
        // ffprobe prints codec_name first for each stream, so this key marks the start of the next
        // one.
        if (key == "codec_name")
            flush();
        kv[key] = line.substr(eq + 1);
    }
    // No further codec_name follows the last stream, so it has to be stored here.
    flush();
    // The earliest presentation time of the first packets: a stream's start_time may be its
    // first decoding time.
    for (auto &[type, info] : result) {
        // The first letter of the type forms the selector, "video" giving v:0. The minimum over
        // the packets is needed because B pictures put them out of display order. If no number can
        // be read, least stays at 1e9 and the start_time found above is kept.
        std::istringstream pts(RunHost("ffprobe -v error -select_streams " + type.substr(0, 1) +
                                           ":0 -read_intervals %+#30 -show_entries packet=pts_time -of csv=p=0 " +
                                           Q(HostPath(nativePath)), &ok));
        double t, least = 1e9;
        while (pts >> t)
            least = std::min(least, t);
        if (least < 1e9)
            info.start = least;
    }
    return result;
}

std::string DecodeErrors(const std::string &nativePath)
{
    bool ok;
    // The echoed exit status becomes the last line of the text, so a clean decode gives exactly
    // "rc=0\n" and any captured message makes the comparison fail.
    std::string out = RunHost("ffmpeg -nostdin -v warning -xerror -i " + Q(HostPath(nativePath)) + " -f null - ; echo rc=$?",
                              &ok, 120000);
    return ok ? out : "ffmpeg did not finish";
}

// The checks every complete recording must pass.
void ExpectValidRecording(const std::string &file, const Input &in, uint32_t pack, const std::string &videoCodec,
                          int width, int height, int sampleRate)
{
    const std::string bytes = ReadAll(file);
    ASSERT_FALSE(bytes.empty()) << file;
    EXPECT_EQ(bytes.size() % pack, 0u) << "whole packs";
    // The explicit length 4 is needed because the literal begins with zero bytes, at which a plain
    // string constructor would stop.
    EXPECT_EQ(bytes.substr(bytes.size() - 4), std::string("\0\0\1\xB9", 4)) << "end code";
    EsSource v = EsSource::Video(ReadAll(Media(in.video)), in.fps), a = EsSource::Audio(ReadAll(Media(in.audio)));
    auto s = Probe(file);
    ASSERT_TRUE(s.count("video") && s.count("audio")) << file;
    EXPECT_EQ(s["video"].codec, videoCodec);
    EXPECT_EQ(s["video"].width, width);
    EXPECT_EQ(s["video"].height, height);
    EXPECT_EQ(s["video"].frames, long(v.Units())) << "every picture arrives";
    EXPECT_EQ(s["audio"].codec, "mp2");
    EXPECT_EQ(s["audio"].sampleRate, sampleRate);
    EXPECT_EQ(s["audio"].frames, long(a.Units())) << "every audio frame arrives";
    // Durations from the first time stamps and the decoded frames (the container's duration
    // fields are estimates from the last time stamp found).
    const double frame = 1 / in.fps;
    EXPECT_NEAR(s["video"].start, s["audio"].start, frame) << "start times";
    // The streams may end up to one picture apart, because audio comes in whole frames. For
    // example, 100 pictures of 40 ms end at 4 s and 167 audio frames of 24 ms at 4.008 s, within
    // the 0.04 s allowed.
    EXPECT_NEAR(s["video"].start + s["video"].frames * frame,
                s["audio"].start + s["audio"].frames * a.UnitDuration() / 90000, frame) << "ends";
    EXPECT_EQ(DecodeErrors(file), "rc=0\n") << file;
}

}  // namespace

TEST(ZunMux, ProgramStreamForms)
{
    const struct Case {
        const char *name;
        Input in;
        uint32_t system, pack;
        MuxCodecSettings codec;
        const char *videoCodec;
        int width, height;
    } cases[] = {
        {"mpeg2_ps", kPal2, 2, 2048, Codec(2, 1500, 2, 192000, 48000, false), "mpeg2video", 352, 288},
        {"mpeg1_system", kPal1, 1, 2324, Codec(1, 1150, 2, 224000, 44100, false), "mpeg1video", 352, 288},
        {"mpeg2_pack_4000", kPal2, 2, 4000, Codec(2, 1500, 2, 192000, 48000, false), "mpeg2video", 352, 288},
        {"mpeg1_pack_50", kPal1, 1, 50, Codec(1, 1150, 2, 224000, 44100, false), "mpeg1video", 352, 288},
        {"mpeg2_ntsc_d1", kNtsc2, 2, 2048, Codec(2, 4000, 2, 192000, 48000, true), "mpeg2video", 720, 480},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = MuxTestFolder(c.name);
        const std::string file = dir + "rec.mpg";
        RunResult r = Record(c.in, c.codec, Options(c.system, c.pack), file);
        // Without a multiplexer there is no file to examine, so a failure here ends the test.
        ASSERT_EQ(r.create, 0u);
        EXPECT_EQ(r.firstError, 0u);
        EXPECT_EQ(r.destroy, 0u);
        // A failed ASSERT inside the helper leaves only the helper; the header checks below still
        // run for this case.
        ExpectValidRecording(file, c.in, c.pack, c.videoCodec, c.width, c.height, c.codec.sampleRate);
        // Our own system header reads back.
        const std::string head = ReadAll(file).substr(0, c.pack);
        uint32_t rate = 0, flags = 0;
        uint16_t ab = 0, vb = 0, count = 0;
        // Only the first pack is handed over, so the system header has to lie wholly within it,
        // even with packs of 50 bytes.
        ASSERT_EQ(ParseSystemHeader(head.data(), uint32_t(head.size()), &rate, &flags, &ab, &vb, &count), 0u);
        EXPECT_EQ(count, 2u);
        // These bits answer to audioLock and videoLock, which Options sets to 1.
        EXPECT_EQ(flags & 0xC0u, 0xC0u) << "audio and video lock";
    }
}
