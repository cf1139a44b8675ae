/*
 * These tests run CZunMux on real elementary streams and check what comes out. Data goes from an
 * EsSource into the mux through WaitRequest and PutData, or through ChooseNext, CanAccept and
 * SubmitPacket, and leaves as files, in-memory files or callback calls. The output is compared
 * with a reference recording, walked pack by pack with the tests' own readers, or given to ffprobe
 * and ffmpeg. The callbacks deliver into the globals `g_sink` and `g_dvd`, which must point to
 * live objects while a mux can still call them. Destroy writes the tail, so complete output is
 * examined after it.
 */
#include "EsSource.h"
#include "MpegHeaders.h"
#include "MuxErrors.h"
#include "MuxTestUtil.h"
#include "ZunMux.h"
#include <gtest/gtest.h>
#include <cmath>
#include <fstream>
#include <cstring>
#include <array>
#include <map>
#include <sstream>
#include <thread>
#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// Settings for one recording. The video rate is given in kbit/s but the audio rate in bit/s, as
// the callers' 1500 and 192000 show. The group length is close to half a second in both systems:
// 12 / 25 = 0.48 s and 15 / 29.97 = 0.5 s.
MuxCodecSettings Codec(uint32_t mpeg, uint32_t videoKbps, uint32_t layer, uint32_t audioRate,
                       uint32_t sr, bool ntsc)
{
    MuxCodecSettings c{};
    c.videoMpegType = mpeg;
    // Stored in units of 400 bit/s: 1500 kbit/s becomes 3750 and 1150 becomes 2875.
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

// Fields not set here stay 0 or null: no split, no callback, no DVD block and no mux rate asked
// for, which Create accepts. The default video buffer, 0x3A000, is 237568 bytes or 232 KiB.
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
    // A double, because the NTSC rate is 30000 / 1001 and not a whole number. It sets the picture
    // times of the source and the tolerances of the checks.
    double fps;
};

const Input kPal2{"v2_25.m2v", "a48.mp2", 25}, kPal1{"v1_25.m1v", "a44.mp2", 25},
    kNtsc2{"v2_30.m2v", "a48.mp2", 30000 / 1001.0};

// The three places where an error can surface. If `create` is not 0, nothing was recorded and the
// others stay 0. A failure that happens while the tail is written shows in `destroy` alone.
struct RunResult {
    uint32_t create = 0, firstError = 0, destroy = 0;
};

// Records both streams through WaitRequest/PutData as the encoder API's threads do.
RunResult RecordSources(EsSource v, EsSource a, const MuxCodecSettings &codec,
                        const MuxOptions &opt, const std::string &file,
                        IMuxFileSystem *fs = nullptr)
{
    RunResult r;
    CZunMux *mux = nullptr;
    uint32_t rejected = 0;
    // An empty name is passed as null, which leaves the callback in the options as the only
    // output. The sources are parameters by value, so reading them here does not move the caller's
    // copies.
    r.create =
        CZunMux::Create(codec, file.empty() ? nullptr : file.c_str(), opt, &mux, &rejected, fs);
    if (r.create) return r;
    // The limit stops the test from looping forever should the mux keep granting requests and
    // never report Closed.
    for (int guard = 0; guard < 1000000; ++guard) {
        MuxRequest req{0xDEAD};
        BufferDescriptor d{};
        uint32_t e = mux->WaitRequest(&req, &d);
        // Closed is the normal end, reached when both streams are finished, and is therefore not
        // stored as an error.
        if (e == MuxError::Closed) break;
        if (e) {
            r.firstError = e;
            break;
        }
        // A reference, so that the position of the chosen source advances from one request to the
        // next. The mux decides which stream it wants, and the source is read straight into the
        // buffer it lent.
        EsSource &s = req.streamId == 0xE0 ? v : a;
        s.Read(d.data, d.capacity, &d);
        e = mux->PutData(&d);
        if (e && !r.firstError) r.firstError = e;
        if (e) break;
        // A buffer that is not full marks the end of its stream by itself. When the data happens
        // to end exactly at the capacity, the last buffer looks like all the others, so the end
        // has to be announced separately or the mux would go on asking for this stream.
        if (d.length == d.capacity && s.AtEnd()) mux->EndStream(req.streamId);
    }
    // Runs after an error too, since a later failure or the final state of the file is part of
    // what the callers check.
    r.destroy = CZunMux::Destroy(mux);
    return r;
}

RunResult Record(const Input &in, const MuxCodecSettings &codec, const MuxOptions &opt,
                 const std::string &file, IMuxFileSystem *fs = nullptr)
{
    return RecordSources(EsSource::Video(qvtest::ReadFileText(Media(in.video)), in.fps),
                         EsSource::Audio(qvtest::ReadFileText(Media(in.audio))), codec, opt, file,
                         fs);
}

struct StreamInfo {
    std::string codec;
    int width = 0, height = 0, sampleRate = 0;
    long frames = 0;
    double start = 0, duration = 0;
};

// Describes the streams of a file by type, "video" or "audio", as ffprobe sees them. Frame counts
// come from decoding, not from container fields. With two streams of one type, the later one
// replaces the earlier in the map.
std::map<std::string, StreamInfo> Probe(const std::string &nativePath)
{
    bool ok;
    std::string out = qvtest::RunHostText(
        "ffprobe -v error -count_frames -show_entries "
        "stream=codec_type,codec_name,width,height,sample_rate,nb_read_frames,start_time,"
        "duration -of default=nw=1 " +
            qvtest::ShellQuote(qvtest::WindowsToUnixPath(nativePath)),
        &ok);
    std::map<std::string, StreamInfo> result;
    std::map<std::string, std::string> kv;
    // Turns the lines gathered so far into one entry. Without a codec_type, as on the first call,
    // it just clears. Values ffprobe did not print become empty strings through operator[] and so
    // 0 after atoi.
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
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq);
        // The output has no section markers, so codec_name, the first line of a stream, is what
        // shows that the previous stream is complete.
        if (key == "codec_name") flush();
        kv[key] = line.substr(eq + 1);
    }
    // No further codec_name follows the last stream, so it has to be stored here.
    flush();
    // The earliest presentation time of the first packets: a stream's start_time may be its
    // first decoding time.
    for (auto &[type, info] : result) {
        // The first letter of the type makes the stream selector, "v:0" or "a:0". Thirty packets
        // are enough to get past the start: with B pictures, a packet can present earlier than the
        // one before it, so the first value need not be the least.
        std::istringstream pts(qvtest::RunHostText(
            "ffprobe -v error -select_streams " + type.substr(0, 1) +
                ":0 -read_intervals %+#30 -show_entries packet=pts_time -of csv=p=0 " +
                qvtest::ShellQuote(qvtest::WindowsToUnixPath(nativePath)),
            &ok));
        double t, least = 1e9;
        while (pts >> t) least = std::min(least, t);
        // If no number could be read, `least` is still 1e9 and the start_time from the first query
        // stays.
        if (least < 1e9) info.start = least;
    }
    return result;
}

// Decodes the whole file and returns the text ffmpeg printed, with its exit code as the last line.
// A decode without complaint is exactly "rc=0\n", so callers compare the whole text and a single
// warning is enough to fail them.
std::string DecodeErrors(const std::string &nativePath)
{
    bool ok;
    std::string out = qvtest::RunHostText(
        "ffmpeg -nostdin -v warning -xerror -i " +
            qvtest::ShellQuote(qvtest::WindowsToUnixPath(nativePath)) + " -f null - ; echo rc=$?",
        &ok, 120000);
    return ok ? out : "ffmpeg did not finish";
}

// The checks every complete recording must pass.
void ExpectValidRecording(const std::string &file, const Input &in, uint32_t pack,
                          const std::string &videoCodec, int width, int height, int sampleRate)
{
    const std::string bytes = qvtest::ReadFileText(file);
    // A fatal check in a helper leaves just the helper, not the test that called it. It is needed
    // here because the end code is looked up at size() - 4, which would wrap around for an empty
    // file.
    ASSERT_FALSE(bytes.empty()) << file;
    // Zero means the packs differ in length, as in the video CD form with its 2324 and 2304 bytes,
    // so no common divisor can be checked.
    if (pack) {
        EXPECT_EQ(bytes.size() % pack, 0u) << "whole packs";
    }
    // The length is given because the literal contains zero bytes and would otherwise end at the
    // first one.
    EXPECT_EQ(bytes.substr(bytes.size() - 4), std::string("\0\0\1\xB9", 4)) << "end code";
    EsSource v = EsSource::Video(qvtest::ReadFileText(Media(in.video)), in.fps),
             a = EsSource::Audio(qvtest::ReadFileText(Media(in.audio)));
    auto s = Probe(file);
    // Must come before the lookups below, since operator[] would silently create an empty entry
    // for a stream that is not there.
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
    // Unit durations are in 90 kHz ticks. An audio frame of 1152 samples at 48 kHz is 2160 ticks,
    // or 24 ms, so 100 frames end 2.4 s after the start. Both streams may end up to one picture
    // apart, 40 ms at 25 pictures a second.
    EXPECT_NEAR(s["video"].start + s["video"].frames * frame,
                s["audio"].start + s["audio"].frames * a.UnitDuration() / 90000, frame)
        << "ends";
    EXPECT_EQ(DecodeErrors(file), "rc=0\n") << file;
}

}  // namespace

TEST(ZunMux, ProgramStreamForms)
{
    // The sizes 50 and 55 are the smallest packs Create accepts for MPEG-1 and MPEG-2, where the
    // headers take almost the whole pack. 2324 and 4000 do not divide the 64 KiB writes, 2048
    // does.
    const struct Case {
        const char *name;
        Input in;
        uint32_t system, pack;
        MuxCodecSettings codec;
        const char *videoCodec;
        int width, height;
    } cases[] = {
        {"mpeg2_ps", kPal2, 2, 2048, Codec(2, 1500, 2, 192000, 48000, false), "mpeg2video", 352,
         288},
        {"mpeg1_system", kPal1, 1, 2324, Codec(1, 1150, 2, 224000, 44100, false), "mpeg1video", 352,
         288},
        {"mpeg2_pack_4000", kPal2, 2, 4000, Codec(2, 1500, 2, 192000, 48000, false), "mpeg2video",
         352, 288},
        {"mpeg1_pack_50", kPal1, 1, 50, Codec(1, 1150, 2, 224000, 44100, false), "mpeg1video", 352,
         288},
        {"mpeg2_pack_55", kPal2, 2, 55, Codec(2, 1500, 2, 192000, 48000, false), "mpeg2video", 352,
         288},
        {"mpeg2_ntsc_d1", kNtsc2, 2, 2048, Codec(2, 4000, 2, 192000, 48000, true), "mpeg2video",
         720, 480},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A directory per case keeps the output of one case from being read by the next.
        const std::string dir = qvtest::FreshDirWindows(c.name);
        const std::string file = dir + "rec.mpg";
        RunResult r = Record(c.in, c.codec, Options(c.system, c.pack), file);
        ASSERT_EQ(r.create, 0u);
        EXPECT_EQ(r.firstError, 0u);
        EXPECT_EQ(r.destroy, 0u);
        ExpectValidRecording(file, c.in, c.pack, c.videoCodec, c.width, c.height,
                             c.codec.sampleRate);
        // Our own system header reads back.
        const std::string head = qvtest::ReadFileText(file).substr(0, c.pack);
        // `head` is the first pack alone, so the system header has to fit in it even at 50 bytes:
        // 12 for the pack header and 18 for the system header make 30.
        uint32_t rate = 0, flags = 0;
        uint16_t ab = 0, vb = 0, count = 0;
        ASSERT_EQ(
            ParseSystemHeader(head.data(), uint32_t(head.size()), &rate, &flags, &ab, &vb, &count),
            0u);
        // One entry for the video stream and one for the audio stream.
        EXPECT_EQ(count, 2u);
        EXPECT_EQ(flags & 0xC0u, 0xC0u) << "audio and video lock";
    }
}

namespace {

const MuxCodecSettings kPalCodec = Codec(2, 1500, 2, 192000, 48000, false);

// The stream that kPal2 gives with plain options and one output file. Tests that split, redirect
// or break the output compare with it byte for byte, which works because equal input and settings
// must give equal bytes. It runs a complete recording on each call.
std::string Reference(const std::string &name)
{
    const std::string file = qvtest::FreshDirWindows(name) + "ref.mpg";
    Record(kPal2, kPalCodec, Options(2, 2048), file);
    return qvtest::ReadFileText(file);
}

// Where Collect puts its calls. The callback gets just a 32-bit user value, too small for a
// pointer on 64-bit systems, hence the global. Set it before the recording and reset it after
// Destroy, which still delivers the tail.
std::vector<std::string> *g_sink = nullptr;

// Copies the bytes of one call, so the test does not depend on the mux keeping its buffer
// unchanged afterwards. The fixed user value shows that it is passed through unaltered.
void MUX_STDCALL Collect(const void *data, uint32_t bytes, uint32_t user)
{
    EXPECT_EQ(user, 0x5EEDu);
    g_sink->push_back(std::string(static_cast<const char *>(data), bytes));
}

}  // namespace

TEST(ZunMux, SplitFilesJoinIntoTheSameStreamAndSpareForeignFiles)
{
    const std::string ref = Reference("split_ref");
    const std::string dir = qvtest::FreshDirWindows("split");
    // A file of another recording under the name of the third piece is never replaced.
    std::ofstream(dir + "rec.mpg.002") << "keep";
    MuxOptions o = Options(2, 2048);
    // 196608 bytes are also exactly 96 packs of 2048 bytes, so here the pieces need no adjustment
    // to end at a pack boundary. Other pack sizes are covered by
    // SplitPartsStartWithAPackForEveryPackSize.
    o.splitSize = 200000;  // used as 196608, three 64 KiB units
    o.nameFormat = "%s.%03d";
    RunResult r = Record(kPal2, kPalCodec, o, dir + "rec.mpg");
    ASSERT_EQ(r.create, 0u);
    EXPECT_EQ(r.firstError, 0u);
    EXPECT_EQ(r.destroy, 0u);
    EXPECT_EQ(qvtest::ReadFileText(dir + "rec.mpg.002"), "keep");
    // The first piece keeps the plain name and the numbering starts at 000 with the second.
    const std::string first = qvtest::ReadFileText(dir + "rec.mpg"),
                      second = qvtest::ReadFileText(dir + "rec.mpg.000"),
                      third = qvtest::ReadFileText(dir + "rec.mpg.001");
    EXPECT_EQ(first.size(), 196608u);
    EXPECT_EQ(second.size(), 196608u);
    EXPECT_FALSE(qvtest::FileExists(dir + "rec.mpg.003"));
    EXPECT_EQ(first + second + third, ref) << "the pieces join into the unsplit stream";
    EXPECT_EQ(second.substr(0, 4), std::string("\0\0\1\xBA", 4)) << "each piece starts with a pack";
    EXPECT_EQ(third.substr(0, 4), std::string("\0\0\1\xBA", 4));
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before ffprobe opens it.
    std::ofstream(dir + "joined.mpg", std::ios::binary) << first << second << third;
    ExpectValidRecording(dir + "joined.mpg", kPal2, 2048, "mpeg2video", 352, 288, 48000);
}

TEST(ZunMux, CallbackReceivesTheStreamInUnits)
{
    const std::string ref = Reference("callback_ref");
    std::vector<std::string> calls;
    g_sink = &calls;
    // The unit is five packs, 10240 bytes. The last call may be shorter because the stream need
    // not fill it.
    MuxCallbackBlock cb{1, Collect, 2048 * 5, 0x5EED};
    MuxOptions o = Options(2, 2048);
    o.callback = &cb;
    RunResult r = Record(kPal2, kPalCodec, o, "");
    ASSERT_EQ(r.create, 0u);
    EXPECT_EQ(r.destroy, 0u);
    std::string all;
    for (size_t i = 0; i < calls.size(); ++i) {
        // Written as i + 1 so that no subtraction is made from an unsigned size.
        if (i + 1 < calls.size()) {
            EXPECT_EQ(calls[i].size(), 2048u * 5) << "call " << i;
        }
        all += calls[i];
    }
    EXPECT_EQ(all, ref);
    g_sink = nullptr;
}

TEST(ZunMux, NameFormats)
{
    // The rule the table shows: one plain %s, then one %d, %u or %x, which may have a flag or a
    // width such as %-4d or %03d. %% may stand anywhere. Reversed order, missing or extra
    // conversions, precision, `*`, length modifiers, positions, an excessive width and a lone % at
    // the end are refused. A printf-style call with one string and one int would misread its
    // arguments for several of these.
    const struct {
        const char *format;
        bool valid;
    } cases[] = {
        {"%s.%03d", true}, {"%s_%u.mpg", true}, {"%%%s%%-%x", true},  {"%s%-4d", true},
        {"%d%s", false},   {"%s", false},       {"%s%s", false},      {"%s%n", false},
        {"%s%*d", false},  {"%s%.3d", false},   {"%s%d%d", false},    {"%1$s%2$d", false},
        {"%s%ld", false},  {"%s%#x", false},    {"%s%99999d", false}, {"%s%d%", false},
        {"", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(MuxValidNameFormat(c.format), c.valid) << c.format;
        MuxOptions o = Options(2, 2048);
        o.nameFormat = c.format;
        // Both outputs start with values that a refusal must overwrite: the pointer becomes null
        // and `rejected` 0, as a bad name format has no bit of its own. The false pointer is not
        // used when Create succeeds, since it is replaced then.
        CZunMux *mux = reinterpret_cast<CZunMux *>(1);
        uint32_t rejected = 99;
        const std::string file = qvtest::FreshDirWindows("formats") + "f.mpg";
        uint32_t r = CZunMux::Create(kPalCodec, file.c_str(), o, &mux, &rejected);
        if (c.valid) {
            EXPECT_EQ(r, 0u) << c.format;
            CZunMux::Destroy(mux);
        } else {
            EXPECT_EQ(r, MuxError::BadArgument) << c.format;
            EXPECT_EQ(mux, nullptr);
            EXPECT_EQ(rejected, 0u);
        }
    }
    // In the second example %% gives "%", %s gives "b", %% gives "%", the hyphen is copied and 255
    // prints as "ff".
    EXPECT_EQ(MuxFormatName("%s.%03d", "a.mpg", 7), "a.mpg.007");
    EXPECT_EQ(MuxFormatName("%%%s%%-%x", "b", 255), "%b%-ff");
}

TEST(ZunMux, RejectedOptions)
{
    // The third field is the number of GOPs per VOBU. Two of them are refused with kind 2, the
    // point of the case that uses this block.
    MuxDvdBlock dvd2{2, 0, 2, 0, nullptr, 0, nullptr, 0, 0, nullptr, nullptr};
    MuxDvdBlock dvd11{
        1, 0, 1, 0, nullptr, 0, nullptr, 0, 11, reinterpret_cast<const uint8_t *>("x"), nullptr};
    // 3000 bytes are one pack of 2048 and 952 bytes of the next, so a callback unit would end
    // inside a pack.
    MuxCallbackBlock badUnit{1, Collect, 3000, 0};
    const struct Case {
        const char *name;
        uint32_t system, pack, muxRate, layer, audioRate, sampleRate, videoCd;
        const MuxDvdBlock *dvd;
        const MuxCallbackBlock *callback;
        // The reason bits a refusal must report. Zero means the options must be accepted with no
        // bit set.
        uint32_t bits;
    } cases[] = {
        {"pack 5120", 2, 5120, 0, 2, 192000, 48000, 0, nullptr, nullptr, 0},
        {"pack 5121", 2, 5121, 0, 2, 192000, 48000, 0, nullptr, nullptr, zorbin::MuxRejPackSize},
        {"pack 49", 2, 49, 0, 2, 192000, 48000, 0, nullptr, nullptr, zorbin::MuxRejPackSize},
        // An MPEG-2 first pack needs 14 + 18 + 22 header bytes and one of data.
        {"MPEG-2 pack 50", 2, 50, 0, 2, 192000, 48000, 0, nullptr, nullptr, zorbin::MuxRejPackSize},
        {"MPEG-2 pack 53", 2, 53, 0, 2, 192000, 48000, 0, nullptr, nullptr, zorbin::MuxRejPackSize},
        {"MPEG-2 pack 54", 2, 54, 0, 2, 192000, 48000, 0, nullptr, nullptr, zorbin::MuxRejPackSize},
        {"MPEG-2 pack 55", 2, 55, 0, 2, 192000, 48000, 0, nullptr, nullptr, 0},
        {"MPEG-1 pack 50", 1, 50, 0, 2, 192000, 48000, 0, nullptr, nullptr, 0},
        {"system 3", 3, 2048, 0, 2, 192000, 48000, 0, nullptr, nullptr, zorbin::MuxRejSystem},
        {"layer 3", 2, 2048, 0, 3, 192000, 48000, 0, nullptr, nullptr, zorbin::MuxRejLayer},
        {"layer II 384k", 2, 2048, 0, 2, 384000, 48000, 0, nullptr, nullptr, 0},
        {"layer II 448k", 2, 2048, 0, 2, 448000, 48000, 0, nullptr, nullptr,
         zorbin::MuxRejAudioRate},
        {"layer I 448k", 2, 2048, 0, 1, 448000, 32000, 0, nullptr, nullptr, 0},
        {"22.05 kHz", 2, 2048, 0, 2, 192000, 22050, 0, nullptr, nullptr, zorbin::MuxRejSampleRate},
        {"rate not a multiple of 400", 2, 2048, 10000100, 2, 192000, 48000, 0, nullptr, nullptr,
         zorbin::MuxRejMuxRate},
        {"rate below the need", 2, 2048, 400000, 2, 192000, 48000, 0, nullptr, nullptr,
         zorbin::MuxRejMuxRate},
        {"video CD without a rate", 1, 2324, 0, 2, 224000, 44100, 1, nullptr, nullptr,
         zorbin::MuxRejMuxRate},
        {"callback unit not whole packs", 2, 2048, 0, 2, 192000, 48000, 0, nullptr, &badUnit,
         zorbin::MuxRejCallback},
        {"DVD kind 2 with two GOPs", 2, 2048, 0, 2, 192000, 48000, 0, &dvd2, nullptr,
         zorbin::MuxRejDvd},
        {"DVD with 11 sub-picture packs", 2, 2048, 0, 2, 192000, 48000, 0, &dvd11, nullptr,
         zorbin::MuxRejDvd},
    };
    for (const Case &c : cases) {
        MuxOptions o = Options(c.system, c.pack);
        o.muxRate = c.muxRate;
        o.videoCd = c.videoCd;
        o.dvd = c.dvd;
        o.callback = c.callback;
        // The other settings of the video CD form are filled in so that the missing mux rate is
        // the reason under test. 0xB800 is 47104 bytes, or 46 KiB.
        if (c.videoCd) {
            o.constrained = 1;
            o.videoBufferSize = 0xB800;
        }
        MuxCodecSettings codec = Codec(2, 1500, c.layer, c.audioRate, c.sampleRate, false);
        CZunMux *mux = nullptr;
        uint32_t rejected = 0;
        const std::string file = qvtest::FreshDirWindows("options") + "o.mpg";
        const uint32_t r = CZunMux::Create(codec, file.c_str(), o, &mux, &rejected);
        EXPECT_EQ(r, c.bits ? MuxError::BadArgument : 0u) << c.name;
        // A mask and not an equality: one setting can break several rules at once, and further
        // bits are then allowed. Accepted options are held to exactly 0 below.
        EXPECT_EQ(rejected & c.bits, c.bits) << c.name;
        if (!c.bits) {
            EXPECT_EQ(rejected, 0u) << c.name;
        }
        // After a refusal `mux` is null, so this line also relies on Destroy accepting a null
        // pointer.
        CZunMux::Destroy(mux);
    }
    // Neither a file name nor a callback: nothing to write to.
    CZunMux *mux = nullptr;
    uint32_t rejected = 0;
    EXPECT_EQ(CZunMux::Create(kPalCodec, nullptr, Options(2, 2048), &mux, &rejected),
              MuxError::Failed);
}

TEST(ZunMux, AudioBufferEstimateCoversEveryAcceptedRate)
{
    // The bytes the encoder can emit for one 8 KiB PCM piece: whole frames completed by it, a
    // carried-over partial frame included, each at its largest (padding) size.
    const uint32_t piece = 8192;
    const uint32_t l1[] = {32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448};
    const uint32_t l2[] = {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
    const uint32_t rates[] = {32000, 44100, 48000};
    bool oldEstimateFails = false;
    for (int layer = 1; layer <= 2; ++layer) {
        for (uint32_t kbps : layer == 1 ? l1 : l2) {
            for (uint32_t sr : rates) {
                const uint32_t F = layer == 1 ? 384 : 1152;
                // A PCM piece of 8192 bytes is 2048 samples of 16-bit stereo, and up to F - 1
                // samples may be waiting from the piece before. Layer II: (1151 + 2048) / 1152 = 2
                // whole frames. Layer I: (383 + 2048) / 384 = 6.
                const uint32_t frames = (F - 1 + piece / 4) / F;
                const uint32_t frameBytes =
                    layer == 1 ? (12 * kbps * 1000 / sr + 1) * 4 : 144 * kbps * 1000 / sr + 1;
                const uint32_t worst = frames * frameBytes;
                EXPECT_GE(MuxAudioOutputBound(piece, layer, kbps * 1000, sr), worst)
                    << "layer " << layer << " " << kbps << " kbit/s " << sr << " Hz";
                EXPECT_GE(MuxAudioOutputBoundAnyRate(piece), worst)
                    << "layer " << layer << " " << kbps;
                // Scaling by 224 kbit/s against the 1411200 bit/s of 44.1 kHz stereo PCM gives
                // 8192 * 224000 / 1411200 + 1 = 1301 bytes, well below the 3458 of the example
                // above.
                if (piece * 224000ull / 1411200 + 1 < worst) oldEstimateFails = true;
            }
        }
    }
    EXPECT_TRUE(oldEstimateFails) << "the 224 kbit/s estimate is short for the higher rates";
}

namespace {

// Files in memory whose writes fail on plan: from write `failAt` on (or only that one), as
// `kind`, or short; or whose close fails.
class FaultFs : public IMuxFileSystem {
public:
    // Index of the first write that fails, counted from 0. The value -1 disables the plan, so
    // every write succeeds.
    int failAt = -1;
    bool once = false, shortWrite = false, failClose = false;
    MuxIo kind = MuxIo::DiskFull;
    // Counts writes across all files of this object, failed ones included. A test can run once
    // without faults, read this number and then aim `failAt` at a particular write.
    int writes = 0;
    // Contents by name. They stay after Close, so a test can inspect them once the mux is gone.
    std::map<std::string, std::string> files;

    MuxIo Create(const std::string &name, bool mustBeNew, std::unique_ptr<IMuxFile> *file) override
    {
        // Lets a caller refuse to overwrite an existing file. Without `mustBeNew` an existing one
        // is emptied.
        if (mustBeNew && files.count(name)) return MuxIo::Failed;
        files[name].clear();
        // The file keeps a plain pointer to this object, so the file system must outlive the mux.
        // The recording helpers ensure it by destroying the mux before they return.
        file->reset(new File(this, name));
        return MuxIo::Ok;
    }
    bool Remove(const std::string &name) override { return files.erase(name) == 1; }

private:
    struct File : IMuxFile {
        FaultFs *fs;
        std::string name;
        File(FaultFs *f, std::string n) : fs(f), name(std::move(n)) {}
        MuxIo Write(const void *data, uint32_t n, uint32_t *written) override
        {
            const int i = fs->writes++;
            *written = 0;
            // With failAt 3, writes 0 to 2 succeed. Then write 3 alone fails if `once` is set,
            // otherwise write 3 and each later one.
            if (i == fs->failAt || (!fs->once && fs->failAt >= 0 && i > fs->failAt)) {
                if (!fs->shortWrite) return fs->kind;
                // A short write reports Ok and half the bytes: 65536 becomes 32768. The shortage
                // is visible in `*written` alone, so the mux has to compare it with what it asked
                // for.
                n /= 2;
            }
            fs->files[name].append(static_cast<const char *>(data), n);
            *written = n;
            return MuxIo::Ok;
        }
        MuxIo EndUnbuffered() override { return MuxIo::Ok; }
        // The contents are already in the map when this fails, so a failed close changes the
        // reported result but not the bytes.
        MuxIo Close() override { return fs->failClose ? MuxIo::AccessDenied : MuxIo::Ok; }
        MuxIo CutTo(uint64_t size) override
        {
            fs->files[name].resize(size_t(size));
            return MuxIo::Ok;
        }
    };
};

}  // namespace

TEST(ZunMux, WriteFailuresReachTheCallerAndLeaveWholePacks)
{
    const std::string ref = Reference("faults_ref");
    FaultFs count;
    ASSERT_EQ(Record(kPal2, kPalCodec, Options(2, 2048), "rec.mpg", &count).destroy, 0u);
    ASSERT_EQ(count.files["rec.mpg"], ref) << "the memory files hold what real files hold";
    // Used as the index of a planned failure. All writes before the tail are 64 KiB, which is why
    // that case expects lastWrite * 65536 bytes to be kept.
    const int lastWrite = count.writes - 1;  // the tail written at close
    const struct Case {
        const char *name;
        int failAt;
        bool once, shortWrite, failClose, split;
        MuxIo kind;
        // The codes tell the kinds apart: 37 disk full, 43 access denied, 39 short write, 2
        // anything else. `during` is 0 where the failure comes so late that just Destroy can
        // report it, as with the final write and the close.
        uint32_t during, destroy;  // first error while recording, result of Destroy
        // 3 * 65536 = 196608 bytes are 96 packs of 2048. With half a write more it is 229376, or
        // 112 packs. Both end at a pack boundary, so nothing has to be cut off in this test.
        size_t kept;               // bytes of the first file
    } cases[] = {
        {"disk full", 3, false, false, false, false, MuxIo::DiskFull, 37, 37, 3 * 65536},
        {"access denied", 3, false, false, false, false, MuxIo::AccessDenied, 43, 43, 3 * 65536},
        {"other failure", 3, false, false, false, false, MuxIo::Failed, 2, 2, 3 * 65536},
        {"short write", 3, true, true, false, false, MuxIo::Ok, 39, 39, 3 * 65536 + 32768},
        {"final write", lastWrite, false, false, false, false, MuxIo::DiskFull, 0, 37,
         size_t(lastWrite) * 65536},
        {"close", -1, false, false, true, false, MuxIo::Ok, 0, 43, ref.size()},
        {"disk full, next file too", 3, false, false, false, true, MuxIo::DiskFull, 37, 37,
         3 * 65536},
        {"one failure, next file takes over", 3, true, false, false, true, MuxIo::Failed, 0, 0,
         3 * 65536},
    };
    for (const Case &c : cases) {
        FaultFs fs;
        fs.failAt = c.failAt;
        fs.once = c.once;
        fs.shortWrite = c.shortWrite;
        fs.failClose = c.failClose;
        fs.kind = c.kind;
        MuxOptions o = Options(2, 2048);
        // No split size is set, so a second file is opened solely because a write to the first one
        // failed.
        if (c.split) o.nameFormat = "%s.%d";
        RunResult r = Record(kPal2, kPalCodec, o, "rec.mpg", &fs);
        EXPECT_EQ(r.firstError, c.during) << c.name;
        EXPECT_EQ(r.destroy, c.destroy) << c.name;
        // The reference stays valid when a lookup below adds another name, because std::map does
        // not move its elements.
        const std::string &kept = fs.files["rec.mpg"];
        EXPECT_EQ(kept.size(), c.kept) << c.name;
        EXPECT_EQ(kept, ref.substr(0, kept.size()))
            << c.name << ": what was written is the stream's start";
        if (c.split && c.destroy) {
            EXPECT_EQ(fs.files.count("rec.mpg.0"), 0u)
                << c.name << ": the failed next file is removed";
        }
        // The data of the failed write must go to the next file in full. Were the block lost or
        // written twice, the joined bytes would differ from the reference.
        if (c.split && !c.destroy) {
            EXPECT_EQ(kept + fs.files["rec.mpg.0"], ref) << c.name;
        }
    }
}

TEST(ZunMux, FailedWriteCutsTheFileBackToItsLastWholePack)
{
    // 2324-byte packs do not divide the 64 KiB writes: a failure leaves a torn pack behind,
    // which is cut off. The same for split files, which end at a pack boundary (the write
    // that crosses one goes out in two pieces).
    const MuxCodecSettings codec = Codec(1, 1150, 2, 224000, 44100, false);
    const uint32_t P = 2324;
    FaultFs count;
    ASSERT_EQ(Record(kPal1, codec, Options(1, P), "rec.mpg", &count).destroy, 0u);
    const std::string ref = count.files["rec.mpg"];
    // The faults below are planned within the first eight writes, so the stream has to be longer
    // than that for them to happen at all.
    ASSERT_GT(ref.size(), 8u * 65536);
    const struct Case {
        const char *name;
        int failAt;
        bool shortWrite, split;
        uint32_t destroy;
        // Rounded down to whole packs when checked. 196608 / 2324 leaves 84 packs and cuts 1392
        // bytes; 229376 leaves 98 and cuts 1624; 327680 leaves 140 and cuts 2320.
        size_t streamEnd;  // stream bytes the recording got out before the failure
    } cases[] = {
        {"disk full", 3, false, false, 37, 3 * 65536},
        {"short write", 3, true, false, 39, 3 * 65536 + 32768},
        // Writes: three pieces to the first file (up to pack 57), two and a piece to the second
        // (up to pack 114), one to the third, then the failure.
        {"split file, next file full too", 7, false, true, 37, 5 * 65536},
    };
    for (const Case &c : cases) {
        FaultFs fs;
        fs.failAt = c.failAt;
        fs.shortWrite = c.shortWrite;
        fs.once = c.shortWrite;
        MuxOptions o = Options(1, P);
        if (c.split) {
            o.nameFormat = "%s.%d";
            // 131072 bytes are 56.4 packs, so a file runs on to pack 57 at 132468. Its writes are
            // 65536, 65536 and 1396 bytes. The second file gets 64140, 65536 and 2792, the third
            // 62744, and the next write, index 7, fails.
            o.splitSize = 2 * 65536;
        }
        RunResult r = Record(kPal1, codec, o, "rec.mpg", &fs);
        EXPECT_EQ(r.destroy, c.destroy) << c.name;
        std::string joined = fs.files["rec.mpg"];
        // Stops at the first number that is missing. Using count() matters here, as operator[]
        // would create the very name being looked for.
        for (int i = 0; fs.files.count("rec.mpg." + std::to_string(i)); ++i)
            joined += fs.files["rec.mpg." + std::to_string(i)];
        EXPECT_EQ(joined.size(), c.streamEnd / P * P) << c.name << ": the torn pack is cut off";
        EXPECT_EQ(joined, ref.substr(0, joined.size())) << c.name;
        if (c.split) {
            // Files completed before the failure must not be touched by the cutting, which
            // concerns the file being written when it came.
            EXPECT_EQ(fs.files["rec.mpg"].size(), 57u * P)
                << "a full split file is left whole, up to its pack";
            EXPECT_EQ(fs.files["rec.mpg.0"].size(), 57u * P) << "whole packs";
        }
    }
}

TEST(ZunMux, RealTargetsThatRefuseData)
{
    // A device that is always full, and a folder where no file may be created.
#ifdef _WIN32
    const std::string full = "Z:\\dev\\full", readOnly = "Z:\\sys\\kernel\\zmux.mpg";
#else
    // Opening /dev/full succeeds and each write to it reports no space left, while sysfs refuses
    // new files even to a privileged user.
    const std::string full = "/dev/full", readOnly = "/sys/kernel/zmux.mpg";
#endif
    // Creation has to succeed here, so that the error comes from the writes. The second recording
    // tests the opposite: it fails at creation and gets no further.
    RunResult r = Record(kPal2, kPalCodec, Options(2, 2048), full);
    ASSERT_EQ(r.create, 0u);
    EXPECT_EQ(r.firstError, MuxError::DiskFull);
    EXPECT_EQ(r.destroy, MuxError::DiskFull);
    r = Record(kPal2, kPalCodec, Options(2, 2048), readOnly);
    EXPECT_EQ(r.create, MuxError::Failed) << "the file cannot be created";
}

namespace {

struct DvdReport {
    std::vector<uint32_t> starts;
    // One entry per OnVobu call, in the order of its arguments: packs, packs up to the end of the
    // first reference picture as reported, and fields.
    std::vector<std::array<uint32_t, 3>> vobus;
};
// Target of the two DVD callbacks, under the same rule as `g_sink`. It may stay null in tests that
// pass no callbacks.
DvdReport *g_dvd = nullptr;

void MUX_STDCALL OnStart(uint32_t time, uint32_t zero, uint32_t user)
{
    EXPECT_EQ(zero, 0u);
    EXPECT_EQ(user, 11u);
    g_dvd->starts.push_back(time);
}

void MUX_STDCALL OnVobu(uint32_t packs, uint32_t firstRef, uint32_t fields, uint32_t user)
{
    // OnStart expects 11 and this one 22, so user values swapped between the two callbacks would
    // be noticed.
    EXPECT_EQ(user, 22u);
    g_dvd->vobus.push_back({packs, firstRef, fields});
}

// Records through the direct path as the session's data streams feed it: video buffers end at
// each VOBU start (every `gopsPerVobu`-th sequence header), which opens the next buffer.
RunResult DirectRecord(const Input &in, const MuxCodecSettings &codec, const MuxOptions &opt,
                       const std::string &file, uint32_t gopsPerVobu = 1, bool withVideo = true)
{
    RunResult r;
    EsSource v = EsSource::Video(qvtest::ReadFileText(Media(in.video)), in.fps),
             a = EsSource::Audio(qvtest::ReadFileText(Media(in.audio)));
    // An empty stream is at its end from the start, so the loop below offers audio alone.
    if (!withVideo) v = EsSource::Video(std::string(), in.fps);
    std::vector<size_t> vobuStarts;
    const std::vector<size_t> seq = v.SequenceHeaders();
    // `gopsPerVobu` has to be at least 1, otherwise the index would not advance and the loop would
    // not end. With 2, the headers at index 0, 2, 4 and so on are used.
    for (size_t i = 0; i < seq.size(); i += gopsPerVobu) vobuStarts.push_back(seq[i]);
    CZunMux *mux = nullptr;
    uint32_t rejected = 0;
    r.create = CZunMux::Create(codec, file.c_str(), opt, &mux, &rejected);
    if (r.create) return r;
    // One buffer per stream, refilled as soon as its packet has been submitted. This works only if
    // SubmitPacket is finished with the bytes when it returns.
    std::vector<uint8_t> vbuf(8192), abuf(8192);
    BufferDescriptor vd{}, ad{};
    bool haveV = false, haveA = false;
    size_t nextVobu = 0;
    for (int guard = 0; guard < 100000; ++guard) {
        if (!haveV && !v.AtEnd()) {
            vd = BufferDescriptor{};
            vd.data = vbuf.data();
            // True when the source stands exactly at a VOBU start. At position 0 the first header
            // matches, `nextVobu` moves to 1, and the read below stops at the second header at the
            // latest. The following buffer then begins on that header and opens the next VOBU.
            const bool opens = nextVobu < vobuStarts.size() && vobuStarts[nextVobu] == v.Pos();
            if (opens) ++nextVobu;
            const size_t stop = nextVobu < vobuStarts.size() ? vobuStarts[nextVobu] : SIZE_MAX;
            // Passed to PacketCapacity before the read, because the room for data can depend on
            // whether the packet opens a unit. Outside the DVD form the flag stays 0 although the
            // buffers are still cut at the same places.
            const uint32_t unitStart = opens && opt.dvd ? uint32_t(zorbin::kBufferUnitStart) : 0;
            v.Read(vbuf.data(), mux->PacketCapacity(0xE0, unitStart), &vd, stop);
            // The end can be known only after the read, so this flag is added to the last buffer
            // once the source is empty.
            vd.flags = unitStart | (v.AtEnd() ? uint32_t(zorbin::kBufferEndOfStream) : 0);
            haveV = true;
        }
        if (!haveA && !a.AtEnd()) {
            ad = BufferDescriptor{};
            ad.data = abuf.data();
            a.Read(abuf.data(), mux->PacketCapacity(0xC0), &ad);
            ad.flags = a.AtEnd() ? uint32_t(zorbin::kBufferEndOfStream) : 0;
            haveA = true;
        }
        if (!haveV && !haveA) break;
        // The mux sees the next packet of each stream at once and picks by its own clock. A
        // finished stream is passed as null. Only the chosen buffer is consumed below; the other
        // one is offered again in the next round.
        const uint32_t id = mux->ChooseNext(haveV ? &vd : nullptr, haveA ? &ad : nullptr);
        const BufferDescriptor &d = id == 0xE0 ? vd : ad;
        // Asked first, so that an error stops the recording before the packet is handed over.
        // Either error ends up in `firstError`.
        uint32_t e = mux->CanAccept(id, d);
        if (!e) e = mux->SubmitPacket(id, d);
        if (e) {
            r.firstError = e;
            break;
        }
        (id == 0xE0 ? haveV : haveA) = false;
    }
    r.destroy = CZunMux::Destroy(mux);
    return r;
}

// Cuts the bytes into equal packs. A remainder shorter than a pack is dropped, so tests that care
// check the file size as well.
std::vector<std::string> Packs(const std::string &bytes, size_t size)
{
    std::vector<std::string> packs;
    for (size_t i = 0; i + size <= bytes.size(); i += size) packs.push_back(bytes.substr(i, size));
    return packs;
}

// Stream id of the first PES packet of a pack (behind the pack header and any system header).
int FirstPesId(const std::string &pack, size_t *pesOffset = nullptr)
{
    // An MPEG-2 pack header without stuffing is 14 bytes. A system header behind it is skipped by
    // its own length: a length field of 12 moves on by 18 bytes. `pesOffset` then points at the
    // start code of the packet.
    size_t n = 14;
    if (uint8_t(pack[n + 3]) == 0xBB) n += 6 + (uint8_t(pack[n + 4]) << 8 | uint8_t(pack[n + 5]));
    if (pesOffset) *pesOffset = n;
    return uint8_t(pack[n + 3]);
}

MuxOptions DvdOptions(MuxDvdBlock *dvd)
{
    MuxOptions o = Options(2, 2048);
    // Keeps the pointer, so the block has to live until the recording is over.
    o.dvd = dvd;
    return o;
}

// Records a DVD-form file through the direct path, collecting the callbacks into `report`.
std::string RecordDvd(MuxDvdBlock dvd, const std::string &name, DvdReport *report)
{
    // `report` may be null when `dvd` has no callbacks. The global is cleared after DirectRecord
    // returns, by which time the mux is destroyed and cannot call any more.
    g_dvd = report;
    const std::string file = qvtest::FreshDirWindows(name) + "rec.vob";
    RunResult r = DirectRecord(kPal2, kPalCodec, DvdOptions(&dvd), file);
    g_dvd = nullptr;
    EXPECT_EQ(r.create, 0u) << name;
    EXPECT_EQ(r.firstError, 0u) << name;
    EXPECT_EQ(r.destroy, 0u) << name;
    return file;
}

}  // namespace

TEST(ZunMux, DirectPathGeneralForm)
{
    const std::string dir = qvtest::FreshDirWindows("direct");
    // No DVD block, so no buffer is flagged as a unit start and the result must meet the same
    // checks as a recording through WaitRequest and PutData.
    RunResult r = DirectRecord(kPal2, kPalCodec, Options(2, 2048), dir + "rec.mpg");
    ASSERT_EQ(r.create, 0u);
    EXPECT_EQ(r.firstError, 0u);
    EXPECT_EQ(r.destroy, 0u);
    ExpectValidRecording(dir + "rec.mpg", kPal2, 2048, "mpeg2video", 352, 288, 48000);
}

TEST(ZunMux, DvdFormHasANavigationPackAtEveryVobu)
{
    // The fill value 0x11 differs from what the mux writes into its copy, so the five 0xFF bytes
    // checked below cannot have come from here.
    std::vector<uint8_t> rdi(2003, 0x11);
    DvdReport report;
    const std::string file =
        RecordDvd({1, 0, 1, 0, OnStart, 11, OnVobu, 22, 0, nullptr, rdi.data()}, "dvd", &report);
    const std::string bytes = qvtest::ReadFileText(file);
    ASSERT_EQ(bytes.size() % 2048, 0u);
    const std::vector<std::string> packs = Packs(bytes, 2048);
    EsSource v = EsSource::Video(qvtest::ReadFileText(Media(kPal2.video)), kPal2.fps);
    // One GOP per VOBU, so the number of sequence headers in the source is the number of VOBUs
    // expected.
    const size_t vobus = v.SequenceHeaders().size();
    // Every video pack that opens a VOBU (its payload starts with a sequence header) follows an
    // information pack with only audio packs between.
    size_t navPacks = 0, opened = 0, lastNav = SIZE_MAX;
    std::vector<uint32_t> navTimes;
    for (size_t i = 0; i < packs.size(); ++i) {
        const std::string &p = packs[i];
        ASSERT_EQ(p.substr(0, 4), std::string("\0\0\1\xBA", 4)) << "pack " << i;
        size_t pes;
        const int id = FirstPesId(p, &pes);
        if (id == 0xBF) {
            EXPECT_EQ(uint8_t(p[14 + 3]), 0xBB) << "the information pack carries the system header";
            // The first payload byte of the packet is 0x50. The copy of the caller's block starts
            // behind it, at offset 7.
            EXPECT_EQ(uint8_t(p[pes + 6]), 0x50);
            const uint8_t *rdiCopy = reinterpret_cast<const uint8_t *>(p.data()) + pes + 7;
            // A big-endian 32-bit time at offset 2 of the block, gathered here to check the
            // distance between neighbouring VOBUs.
            navTimes.push_back(
                uint32_t(rdiCopy[2] << 24 | rdiCopy[3] << 16 | rdiCopy[4] << 8 | rdiCopy[5]));
            EXPECT_EQ(std::string(p.data() + pes + 7 + 11, 5), std::string(5, '\xFF'))
                << "kind 1 has no date";
            ++navPacks;
            lastNav = i;
        } else if (id == 0xE0) {
            // The length of the optional PES header fields. The payload begins 9 bytes plus this
            // length after the start of the packet.
            const size_t hdl = uint8_t(p[pes + 8]);
            if (p.substr(pes + 9 + hdl, 4) == std::string("\0\0\1\xB3", 4)) {
                ++opened;
                ASSERT_NE(lastNav, SIZE_MAX) << "pack " << i;
                // Starts at the latest information pack, so a video packet of the previous VOBU
                // that slipped in between would be found.
                for (size_t k = lastNav + 1; k < i; ++k)
                    EXPECT_EQ(FirstPesId(packs[k]), 0xC0)
                        << "pack " << k << " between information and video";
            }
        }
    }
    EXPECT_EQ(navPacks, vobus);
    EXPECT_EQ(opened, vobus);
    // A GOP has 12 pictures of 3600 ticks each at 25 pictures a second, so the times are 43200
    // ticks, 0.48 s, apart.
    for (size_t i = 1; i < navTimes.size(); ++i)
        EXPECT_EQ(navTimes[i] - navTimes[i - 1], 12u * 3600) << "information pack " << i;
    EXPECT_EQ(report.starts.size(), 1u) << "the start callback fires once";
    EXPECT_EQ(report.vobus.size(), vobus);
    uint32_t counted = 0, fields = 0;
    for (const auto &vobu : report.vobus) {
        counted += vobu[0];
        fields += vobu[2];
        // The packs up to the first reference picture are part of the VOBU and cannot outnumber
        // it.
        EXPECT_GE(vobu[0], vobu[1]);
    }
    EXPECT_EQ(counted, packs.size()) << "every pack belongs to a VOBU";
    // Two fields for each coded picture.
    EXPECT_EQ(fields, 2 * v.Units());
    // ffmpeg reads it as a program stream with both streams intact.
    auto s = Probe(file);
    EXPECT_EQ(s["video"].codec, "mpeg2video");
    EXPECT_EQ(s["video"].frames, long(v.Units()));
    EXPECT_EQ(s["audio"].codec, "mp2");
    EXPECT_EQ(s["audio"].frames,
              long(EsSource::Audio(qvtest::ReadFileText(Media(kPal2.audio))).Units()));
    EXPECT_EQ(DecodeErrors(file), "rc=0\n");
}

TEST(ZunMux, DvdKindThreeCarriesTheStreamsItsFlagsName)
{
    // Flags 4: audio alone, one VOBU whose fields come from its audio frames; 6: both streams.
    EsSource a = EsSource::Audio(qvtest::ReadFileText(Media(kPal2.audio)));
    // Bit 2 of the flags stands for video and bit 4 for audio, so 6 is both.
    for (uint32_t flags : {4u, 6u}) {
        SCOPED_TRACE(flags);
        const bool video = flags & 2;
        DvdReport report;
        g_dvd = &report;
        MuxDvdBlock dvd{3, flags, 1, 0, nullptr, 0, OnVobu, 22, 0, nullptr, nullptr};
        const std::string file =
            qvtest::FreshDirWindows("dvd_kind3_" + std::to_string(flags)) + "rec.vob";
        RunResult r = DirectRecord(kPal2, kPalCodec, DvdOptions(&dvd), file, 1, video);
        g_dvd = nullptr;
        ASSERT_EQ(r.create, 0u);
        EXPECT_EQ(r.firstError, 0u);
        EXPECT_EQ(r.destroy, 0u);
        const std::string bytes = qvtest::ReadFileText(file);
        ASSERT_EQ(bytes.size() % 2048, 0u);
        size_t audioPacks = 0;
        double firstAudioScr = -1;
        for (const std::string &pack : Packs(bytes, 2048)) {
            if (FirstPesId(pack) != 0xC0) continue;
            ++audioPacks;
            const uint8_t *h = reinterpret_cast<const uint8_t *>(pack.data());
            // The 33-bit SCR base, put together from bytes 4 to 8. The shifts and masks leave out
            // the marker bits in bytes 4 and 6 and the part of byte 8 that belongs to the
            // extension.
            const uint64_t base = uint64_t(h[4] >> 3 & 7) << 30 | uint64_t(h[4] & 3) << 28 |
                                  uint64_t(h[5]) << 20 | uint64_t(h[6] >> 3) << 15 |
                                  uint64_t(h[6] & 3) << 13 | uint64_t(h[7]) << 5 | h[8] >> 3;
            // The first audio pack is enough, as the clock values grow through the stream.
            if (firstAudioScr < 0) firstAudioScr = double(base);
        }
        EXPECT_GE(firstAudioScr, 90000.0) << "audio starts no earlier than one second";
        // The mux rate (pack header, units of 50 bytes/s) covers the streams carried, no more.
        const uint8_t *h = reinterpret_cast<const uint8_t *>(bytes.data());
        // The 22-bit rate lies in bytes 10 to 12 above two marker bits. One unit is 50 bytes/s, or
        // 400 bit/s.
        const double rate = double(uint32_t(h[10]) << 14 | uint32_t(h[11]) << 6 | h[12] >> 2) * 400;
        if (video)
            EXPECT_GT(rate, 1500000.0);
        else
            EXPECT_LT(rate, 2 * 192000.0);
        auto s = Probe(file);
        ASSERT_TRUE(s.count("audio"));
        EXPECT_EQ(s["audio"].frames, long(a.Units()));
        EXPECT_EQ(s.count("video"), video ? 1u : 0u);
        EXPECT_EQ(DecodeErrors(file), "rc=0\n");
        if (!video) {
            // Without video there are no sequence headers to start further VOBUs, so the whole
            // recording is a single one.
            ASSERT_EQ(report.vobus.size(), 1u);
            EXPECT_EQ(report.vobus[0][0], audioPacks) << "kind 3 counts the audio packs";
            // A field lasts 1800 ticks at 50 fields a second. With frames of 2160 ticks, 100 audio
            // frames make 216000 / 1800 = 120 fields; a fraction is dropped.
            EXPECT_EQ(report.vobus[0][2], uint32_t(a.Units() * a.UnitDuration() / 1800))
                << "fields from the audio frames";
        } else {
            EXPECT_GE(report.vobus.size(), 2u);
        }
    }
}

TEST(ZunMux, DvdSubPicturesAndSecondAudio)
{
    // In a 2048-byte pack, 14 bytes of pack header, 9 of fixed PES header and 1 leading payload
    // byte leave 2024. The optional header fields of the three packets together take 8 bytes more,
    // which gives 6064 bytes of sub-picture data.
    std::vector<uint8_t> rdi(2003, 0), sub(3 * 2024 - 8);
    // The first term alone repeats after 256 bytes. The second shifts the pattern every 251 bytes,
    // so packs that are swapped or sent twice do not go unnoticed.
    for (size_t i = 0; i < sub.size(); ++i) sub[i] = uint8_t(i * 7 + i / 251);
    const std::string file = RecordDvd(
        {1, 1, 1, 1, nullptr, 0, nullptr, 0, 3, sub.data(), rdi.data()}, "dvd_sub", nullptr);
    const std::vector<std::string> packs = Packs(qvtest::ReadFileText(file), 2048);
    size_t a1 = 0, a2 = 0, checked = 0;
    for (size_t i = 0; i < packs.size(); ++i) {
        const int id = FirstPesId(packs[i]);
        // Adds 1 or 0, counting the packs of each audio stream for the comparison at the end.
        a1 += id == 0xC0;
        a2 += id == 0xC1;
        if (id != 0xBF) continue;
        // Three sub-picture packs follow, carrying the payload area once, in order.
        ASSERT_LT(i + 3, packs.size());
        std::string payload;
        for (size_t k = 1; k <= 3; ++k) {
            const std::string &p = packs[i + k];
            ASSERT_EQ(FirstPesId(p), 0xBD);
            EXPECT_EQ(uint8_t(p[20]), 0x81) << "copy flag";
            // 14 bytes of pack header and 9 of fixed PES header come before the optional fields,
            // whose length is in byte 22. The byte after them, 0x20, is not part of the caller's
            // data and is left out of `payload`.
            const size_t h = 23 + uint8_t(p[22]);
            EXPECT_EQ(uint8_t(p[h]), 0x20);
            payload += p.substr(h + 1);
        }
        EXPECT_EQ(payload, std::string(sub.begin(), sub.end()));
        ++checked;
    }
    // Without this check the test would pass on a file that has no information packs at all.
    EXPECT_GT(checked, 0u);
    EXPECT_EQ(a1, a2) << "every audio pack has its copy";
    auto s = Probe(file);
    EXPECT_EQ(s["video"].codec, "mpeg2video");
}

TEST(ZunMux, StreamClockHoldsPacketsMoreThanASecondAhead)
{
    CZunMux *mux = nullptr;
    uint32_t rejected;
    MuxCallbackBlock cb{1, Collect, 0, 0x5EED};
    std::vector<std::string> calls;
    g_sink = &calls;
    MuxOptions o = Options(2, 2048);
    o.callback = &cb;
    ASSERT_EQ(CZunMux::Create(kPalCodec, nullptr, o, &mux, &rejected), 0u);
    std::vector<uint8_t> data(1000, 0);
    BufferDescriptor v{};
    v.data = data.data();
    v.length = 1000;
    // Five seconds into the stream, far beyond what may be sent at the start, so the mux has to
    // let its clock run before it takes the packet.
    v.pts = v.dts = 5 * 90000;
    v.sizeCount = 1;
    v.sizes[0] = 1000;
    const double before = mux->Clock();
    EXPECT_EQ(mux->ChooseNext(&v, nullptr), 0xE0u);
    // A packet is due at its decode time plus the start-up delay and may go out at most 90000
    // ticks, one second, before that.
    const double target = 5 * 90000.0 + mux->StartupDelay() - 90000;
    EXPECT_GE(mux->Clock(), target) << "held back until within one second";
    // The clock moves in steps of one pack, so it can overshoot by less than one. A pack takes
    // 2048 * 8 * 90000 / rate ticks, for example 737 at 2 Mbit/s. The extra 1 allows for rounding.
    EXPECT_LT(mux->Clock(), target + 2048 * 720000.0 / mux->MuxRate() + 1)
        << "advanced one pack at a time from " << before;
    CZunMux::Destroy(mux);
    g_sink = nullptr;
}

namespace {

MuxOptions VideoCdOptions()
{
    // A buffer of 0xB800 bytes is 46 KiB. The rate 1394400 bit/s is 75 packs of 2324 bytes a
    // second.
    MuxOptions o = Options(1, 2324, 0xB800);
    o.videoCd = 1;
    o.constrained = 1;
    o.muxRate = 1394400;
    return o;
}

MuxCodecSettings VideoCdCodec()
{
    MuxCodecSettings codec = Codec(1, 1150, 2, 224000, 44100, false);
    // Stays below the 46 KiB video buffer of VideoCdOptions; the value 112 that Codec sets would
    // be 224 KiB.
    codec.vbvSize = 20;  // 40 KiB
    return codec;
}

}  // namespace

TEST(ZunMux, VideoCdForm)
{
    const MuxOptions o = VideoCdOptions();
    const MuxCodecSettings codec = VideoCdCodec();
    const std::string dir = qvtest::FreshDirWindows("vcd");
    RunResult r = Record(kPal1, codec, o, dir + "rec.mpg");
    ASSERT_EQ(r.create, 0u);
    EXPECT_EQ(r.firstError, 0u);
    EXPECT_EQ(r.destroy, 0u);
    ExpectValidRecording(dir + "rec.mpg", kPal1, 0, "mpeg1video", 352, 288, 44100);
    // Walk the packs: 2324 bytes, 2304 for audio and the second system-header pack; the first
    // two carry one-entry system headers and padding only.
    const std::string b = qvtest::ReadFileText(dir + "rec.mpg");
    size_t at = 0, packs = 0, audio = 0, video = 0;
    // Walks by the lengths in the packets and not by a fixed pack size, so the pack lengths are
    // results that can be checked. An MPEG-1 pack header is 12 bytes.
    while (at + 4 <= b.size() && b.compare(at, 4, std::string("\0\0\1\xBA", 4)) == 0) {
        size_t n = at + 12;
        std::vector<int> ids;
        while (n + 4 <= b.size() && b[n] == 0 && b[n + 1] == 0 && b[n + 2] == 1 &&
               uint8_t(b[n + 3]) != 0xBA) {
            const int id = uint8_t(b[n + 3]);
            // The end code has no length field. Its 4 bytes are counted in the pack before it.
            if (id == 0xB9) {
                n += 4;
                continue;
            }
            ids.push_back(id);
            n += 6 + (uint8_t(b[n + 4]) << 8 | uint8_t(b[n + 5]));
        }
        const size_t len = n - at;
        ASSERT_FALSE(ids.empty()) << "pack at " << at;
        // The system header starts at offset 12, so its length field is at 16 and its first stream
        // entry at 12 + 4 + 2 + 6 = 24. A length of 9 is 6 fixed bytes and one entry of 3.
        if (packs < 2) {
            EXPECT_EQ(ids[0], 0xBB);
            EXPECT_EQ(b[at + 16], 0) << "system header length 9";
            EXPECT_EQ(b[at + 17], 9);
            EXPECT_EQ(uint8_t(b[at + 24]), packs == 0 ? 0xE0 : 0xC0) << "one stream entry";
            EXPECT_EQ(ids.back(), 0xBE);
            EXPECT_EQ(len, packs == 0 ? 2324u : 2304u);
        } else if (ids[0] == 0xC0) {
            EXPECT_EQ(len, 2304u) << "audio pack at " << at;
            ++audio;
        } else if (ids[0] == 0xE0) {
            EXPECT_EQ(len, 2324u) << "video pack at " << at;
            ++video;
        }
        // Between the marker bits of 80 1B 91 lies 0x1B91 >> 1 = 3528, or 1411200 bit/s. That is
        // 2352 / 2324 times the rate in the options: it counts whole CD sectors of 2352 bytes, not
        // just the pack in each.
        EXPECT_EQ(b.compare(at + 9, 3, std::string("\x80\x1B\x91", 3)), 0) << "mux rate field 3528";
        at = n;
        ++packs;
    }
    EXPECT_EQ(at, b.size()) << "every byte belongs to a pack";
    EXPECT_GT(audio, 0u);
    EXPECT_GT(video, 0u);
}

namespace {

// 33-bit value of a 5-byte time-stamp field: bits 3..1 of the first byte, then two 15-bit
// parts each followed by a marker bit.
uint64_t StampOf(const uint8_t *f)
{
    // The last bit of bytes 0, 2 and 4 is a marker and is shifted out. For 31 00 05 BF 21 the
    // parts are 0, 2 and 24464, which gives 2 * 32768 + 24464 = 90000.
    const uint64_t high = (f[0] >> 1) & 7, mid = (uint64_t(f[1]) << 7) | (f[2] >> 1),
                   low = (uint64_t(f[3]) << 7) | (f[4] >> 1);
    return (high << 30) | (mid << 15) | low;
}

// Offset of the data of the PES packet at `pes` (MPEG-1 or MPEG-2 header), and its PTS.
size_t PesDataStart(const std::string &b, size_t pes, bool mpeg1, uint64_t *pts)
{
    const uint8_t *q = reinterpret_cast<const uint8_t *>(b.data()) + pes;
    // In MPEG-2 the header states its own length in byte 8, and the top bit of byte 7 tells
    // whether a PTS is present. A result of ~0 stands for no PTS.
    if (!mpeg1) {
        *pts = (q[7] & 0x80) ? StampOf(q + 9) : ~0ull;
        return pes + 9 + q[8];
    }
    // An MPEG-1 header has no length, so its parts are told apart by their first bits: 0xFF
    // stuffing, an optional 2-byte field starting with 01, then 5 bytes for 0010, 10 for 0011, or
    // a single byte when there are no time stamps. Nothing checks for the end of the string, so a
    // complete header is required.
    size_t i = 6;
    while (q[i] == 0xFF) ++i;
    if ((q[i] & 0xC0) == 0x40) i += 2;  // STD field
    *pts = ~0ull;
    if ((q[i] & 0xF0) == 0x20 || (q[i] & 0xF0) == 0x30) *pts = StampOf(q + i);
    return pes + i + ((q[i] & 0xF0) == 0x20 ? 5 : (q[i] & 0xF0) == 0x30 ? 10 : 1);
}

}  // namespace

// A last buffer short by g bytes: the pack still tiles exactly, with the data intact behind its
// header (stuffing for small gaps, a padding packet behind the data for larger ones).
TEST(ZunMux, ShortLastBufferIsTrimmedToAWholePack)
{
    for (uint32_t system = 1; system <= 2; ++system) {
        // Gap 0 is a full buffer. The range up to 24 covers gaps too small for a separate packet
        // as well as ones that can hold it.
        for (uint32_t g = 0; g <= 24; ++g) {
            std::vector<std::string> calls;
            g_sink = &calls;
            MuxCallbackBlock cb{1, Collect, 2048, 0x5EED};
            MuxOptions o = Options(system, 2048);
            o.callback = &cb;
            CZunMux *mux = nullptr;
            uint32_t rejected;
            ASSERT_EQ(CZunMux::Create(kPalCodec, nullptr, o, &mux, &rejected), 0u);
            MuxRequest req;
            BufferDescriptor d{};
            ASSERT_EQ(mux->WaitRequest(&req, &d), 0u);
            // Less than the capacity, so this one buffer also ends its stream. The other stream is
            // given no data at all.
            d.length = d.capacity - g;
            for (uint32_t i = 0; i < d.length; ++i)
                d.data[i] = uint8_t(0x40 + i % 64);  // never a start code
            d.pts = 12345;
            // Video gets a decode time different from its PTS, audio none, so the loop sees
            // headers with one and with two time stamps.
            d.dts = req.streamId == 0xE0 ? 12000 : kMuxNoTimeStamp;
            d.sizeCount = 1;
            // Taken before PutData, since the buffer belongs to the mux and may be changed or
            // reused from then on.
            const std::string data(reinterpret_cast<char *>(d.data), d.length);
            ASSERT_EQ(mux->PutData(&d), 0u);
            // Has to be read while the mux exists. The PTS in the file is expected to be the given
            // one plus this delay.
            const uint64_t delay = mux->StartupDelay();
            EXPECT_EQ(CZunMux::Destroy(mux), 0u);
            g_sink = nullptr;
            std::string out;
            for (const std::string &c : calls) out += c;
            const std::string where =
                "system " + std::to_string(system) + " gap " + std::to_string(g);
            ASSERT_GE(out.size(), 2048u) << where;
            // The first pack holds the system header and the trimmed packet.
            const size_t hdr = system == 1 ? 12 : 14;
            // The system header takes 18 bytes: 6 for start code and length, and 12 for the fixed
            // fields and two stream entries.
            size_t at = hdr + 18;
            ASSERT_EQ(uint8_t(out[at + 3]), req.streamId) << where;
            uint64_t pts;
            const size_t start = PesDataStart(out, at, system == 1, &pts);
            EXPECT_EQ(pts, 12345u + delay) << where;
            EXPECT_EQ(out.compare(start, data.size(), data), 0) << where << ": data intact";
            size_t n = at;
            // Adds up packet lengths from the data packet on. Landing on exactly 2048 shows that
            // neither a gap nor an overlap is left in the pack.
            while (n < 2048) {
                ASSERT_EQ(out.compare(n, 3, std::string("\0\0\1", 3)), 0) << where << " at " << n;
                n += 6 + (uint8_t(out[n + 4]) << 8 | uint8_t(out[n + 5]));
            }
            EXPECT_EQ(n, 2048u) << where << ": packets tile the pack";
            // Either the data reaches the end of the pack, or the next packet starts right behind
            // it. Its fourth byte, the stream id, must then be 0xBE for padding.
            EXPECT_EQ(start + data.size() == 2048 || uint8_t(out[start + data.size() + 3]) == 0xBE,
                      true)
                << where;
        }
    }
}

// Without an information pack, each VOBU's first video pack carries the system header; kind 2
// reports its VOBUs the same way.
TEST(ZunMux, DvdFormWithoutInformationPacks)
{
    DvdReport report;
    const std::string file =
        RecordDvd({2, 0, 1, 0, OnStart, 11, OnVobu, 22, 0, nullptr, nullptr}, "dvd_plain", &report);
    const std::vector<std::string> packs = Packs(qvtest::ReadFileText(file), 2048);
    EsSource v = EsSource::Video(qvtest::ReadFileText(Media(kPal2.video)), kPal2.fps);
    size_t withHeader = 0;
    for (const std::string &p : packs) {
        size_t pes;
        const int id = FirstPesId(p, &pes);
        EXPECT_NE(id, 0xBF);
        // Byte 17 is the last byte of the start code that follows the 14-byte pack header, so 0xBB
        // there means this pack carries a system header. Its payload must then start with a
        // sequence header.
        if (uint8_t(p[17]) == 0xBB) {
            EXPECT_EQ(id, 0xE0);
            EXPECT_EQ(p.substr(pes + 9 + uint8_t(p[pes + 8]), 4), std::string("\0\0\1\xB3", 4));
            ++withHeader;
        }
    }
    // Together with the checks in the loop this means one system header for each VOBU and none
    // elsewhere.
    EXPECT_EQ(withHeader, v.SequenceHeaders().size());
    EXPECT_EQ(report.vobus.size(), withHeader);
    EXPECT_EQ(report.starts.size(), 1u);
    auto s = Probe(file);
    EXPECT_EQ(s["video"].frames, long(v.Units()));
    EXPECT_EQ(DecodeErrors(file), "rc=0\n");
}

// The video CD form waits for room: a request blocked by lent packs is granted once puts
// complete them, and the caller's cancel event ends a wait with 14.
TEST(ZunMux, VideoCdRequestWaitsForRoomOrCancel)
{
    std::vector<std::string> calls;
    g_sink = &calls;
    MuxCallbackBlock cb{1, Collect, 2324, 0x5EED};
    MuxOptions o = Options(1, 2324, 0xB800);
    o.videoCd = 1;
    o.constrained = 1;
    o.muxRate = 1394400;
    o.callback = &cb;
    MuxCodecSettings codec = Codec(1, 1150, 2, 224000, 44100, false);
    codec.vbvSize = 20;
    CZunMux *mux = nullptr;
    uint32_t rejected;
    ASSERT_EQ(CZunMux::Create(codec, nullptr, o, &mux, &rejected), 0u);
#ifdef _WIN32
    // Manual reset and set from the beginning, so it remains signalled for each wait that uses it.
    HANDLE cancel = CreateEventA(nullptr, TRUE, TRUE, nullptr);
#else
    MuxHostEvent cancelEvent;
    cancelEvent.Set();
    MuxHostEvent *cancel = &cancelEvent;
#endif
    // Lend packs without putting them until the ring is full: the request then waits and the
    // (already set) cancel event ends the wait.
    std::vector<BufferDescriptor> lent;
    uint32_t r = 0;
    // The cancel event does not disturb requests that can be granted at once. The first one that
    // would have to wait returns Cancelled instead and ends the loop, which the limit of 2000
    // bounds in any case.
    for (int i = 0; i < 2000 && r == 0; ++i) {
        MuxRequest req;
        BufferDescriptor d{};
        r = mux->WaitRequest(&req, &d, cancel);
        if (r == 0) lent.push_back(d);
    }
    EXPECT_EQ(r, MuxError::Cancelled);
    // Shows that the loop stopped at a full ring and not at an early error.
    EXPECT_GT(lent.size(), 100u);
    // Another thread waits without a cancel event; putting the oldest lent packs makes room.
    uint32_t granted = 99;
    // `granted` is written by this thread and read by the test after join(), which orders the two
    // accesses.
    std::thread waiter([&] {
        MuxRequest req;
        BufferDescriptor d{};
        granted = mux->WaitRequest(&req, &d);
    });
    // The oldest packs are put first, in the order in which they were lent, as room opens only at
    // the front of the ring. Three full packs have to be enough to release the waiting thread; if
    // they were not, join() would block.
    for (int i = 0; i < 3; ++i) {
        lent[i].length = lent[i].capacity;
        EXPECT_EQ(mux->PutData(&lent[i]), 0u);
    }
    waiter.join();
    EXPECT_EQ(granted, 0u);
    // Most of the lent packs were not put back. Destroy has to cope with that.
    CZunMux::Destroy(mux);
#ifdef _WIN32
    CloseHandle(cancel);
#endif
    g_sink = nullptr;
}

// When neither decoder buffer has room, the clock jumps to the earliest decode time in its
// queues (here the start-up entry at the start-up delay) instead of stepping one pack.
TEST(ZunMux, StreamClockJumpsToTheEarliestDecodeTimeWhenBothBuffersAreFull)
{
    std::vector<std::string> calls;
    g_sink = &calls;
    MuxCallbackBlock cb{1, Collect, 0, 0x5EED};
    MuxOptions o = Options(2, 2048);
    o.callback = &cb;
    CZunMux *mux = nullptr;
    uint32_t rejected;
    ASSERT_EQ(CZunMux::Create(kPalCodec, nullptr, o, &mux, &rejected), 0u);
    std::vector<uint8_t> data(2048, 0);
    BufferDescriptor v{}, a{};
    // Both streams use the same zero bytes, since the contents play no part: the test looks at
    // lengths and times.
    v.data = a.data = data.data();
    v.length = 2000;
    v.sizeCount = 1;
    v.sizes[0] = 2000;
    a.length = 1728;
    a.sizeCount = 3;
    // Three frames of 576 bytes, the size of a layer II frame at 192 kbit/s and 48 kHz, add up to
    // the 1728 bytes of the packet.
    a.sizes[0] = a.sizes[1] = a.sizes[2] = 576;
    // Transfer time of one pack in 90 kHz ticks, the step in which the clock normally moves.
    const double packDur = 2048 * 720000.0 / mux->MuxRate();
    bool jumped = false;
    for (int k = 0, j = 0; k < 400 && !jumped;) {
        // 100 ticks between pictures instead of the usual 3600. Nothing is submitted here:
        // ChooseNext alone books each chosen packet into the modelled decoder buffers, and so they
        // fill up.
        v.pts = v.dts = k * 100;  // dense decode times: the buffers fill before the look-ahead
        a.pts = j * 100;
        const double before = mux->Clock();
        const uint32_t id = mux->ChooseNext(&v, &a);
        if (k + j == 0) {
            // The first packet waits, one pack at a time, until it is due within a second.
            EXPECT_GE(mux->Clock(), mux->StartupDelay() - 90000.0);
            // remainder() gives the signed distance to the nearest multiple, so a clock a rounding
            // error short of a whole step still counts as a step. Anything more than 0.001 tick
            // away is taken as a jump.
            EXPECT_LT(mux->Clock(), mux->StartupDelay() - 90000.0 + packDur);
        } else if (std::fabs(std::remainder(mux->Clock() - before, packDur)) > 1e-3) {
            // Not whole pack steps (the look-ahead hold): a jump.
            EXPECT_DOUBLE_EQ(mux->Clock(), double(mux->StartupDelay()))
                << "after " << k << " video packets";
            jumped = true;
        }
        (id == 0xE0 ? k : j)++;
    }
    // Fails if 400 video packets went by in whole steps alone, in which case the exact check in
    // the loop would not have run.
    EXPECT_TRUE(jumped);
    CZunMux::Destroy(mux);
    g_sink = nullptr;
}

namespace {

// Most significant bit first over a byte string, for checking header layouts field by field.
struct FieldReader {
    // A reference, so the string has to outlive the reader. `bit` is a position from the start of
    // the string; callers set it to begin at a given byte and move it back to read bits again.
    const std::string &b;
    size_t bit;
    // Reads up to 64 bits and moves on. On the byte 0x31, Get(4) gives 3 and a following Get(3)
    // gives 0. Reading past the end is not checked.
    uint64_t Get(int n)
    {
        uint64_t v = 0;
        for (int i = 0; i < n; ++i, ++bit)
            v = v << 1 | ((uint8_t(b[bit / 8]) >> (7 - bit % 8)) & 1);
        return v;
    }
    // A 33-bit time stamp as 3, 15 and 15 bits each followed by a marker bit; *markers is
    // false when one of them is 0.
    uint64_t Stamp33(bool *markers)
    {
        // The assignment order matters: each Get advances the position, so value parts and markers
        // have to be read as they lie in the header.
        uint64_t v = Get(3) << 30;
        *markers = Get(1) == 1;
        v |= Get(15) << 15;
        *markers &= Get(1) == 1;
        v |= Get(15);
        *markers &= Get(1) == 1;
        return v;
    }
};

// The PES packets of the stream, by walking packs: (stream id, data bytes).
std::vector<std::pair<int, std::string>> PesPackets(const std::string &b, bool mpeg1)
{
    std::vector<std::pair<int, std::string>> out;
    size_t at = 0;
    while (at + 4 <= b.size() && b.compare(at, 3, std::string("\0\0\1", 3)) == 0) {
        const int id = uint8_t(b[at + 3]);
        if (id == 0xBA) {
            // The low three bits of byte 13 give the number of stuffing bytes behind an MPEG-2
            // pack header. MPEG-1 headers have a fixed size.
            at += mpeg1 ? 12 : 14 + (uint8_t(b[at + 13]) & 7);
            continue;
        }
        if (id == 0xB9) {
            at += 4;
            continue;
        }
        const size_t end = at + 6 + (uint8_t(b[at + 4]) << 8 | uint8_t(b[at + 5]));
        // Only these two have a PES header that PesDataStart understands. Others, such as padding
        // and system headers, are listed with empty data, so callers can append the data of each
        // packet without filtering.
        if (id == 0xE0 || id == 0xC0) {
            uint64_t pts;
            const size_t start = PesDataStart(b, at, mpeg1, &pts);
            out.emplace_back(id, b.substr(start, end - start));
        } else {
            out.emplace_back(id, std::string());
        }
        at = end;
    }
    // The loop stops silently at bytes that are not a start code, and this check turns such a stop
    // into a failure.
    EXPECT_EQ(at, b.size()) << "packets tile the stream";
    return out;
}

}  // namespace

// Every field of the pack headers and of the system header, read back by the standard's
// layout: marker bits, the mux rate and rate bound asked for, and an SCR of 27 MHz that runs
// one pack's transfer time per pack from the arrival of the SCR field's last byte.
TEST(ZunMux, PackAndSystemHeaderFields)
{
    const struct Case {
        const char *name;
        Input in;
        uint32_t system, pack, muxRate;
        MuxCodecSettings codec;
    } cases[] = {
        {"mpeg2", kPal2, 2, 2048, 2520000, kPalCodec},
        {"mpeg1", kPal1, 1, 2324, 2000000, Codec(1, 1150, 2, 224000, 44100, false)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MuxOptions o = Options(c.system, c.pack);
        o.muxRate = c.muxRate;
        o.constrained = 1;
        const std::string file =
            qvtest::FreshDirWindows(std::string("fields_") + c.name) + "rec.mpg";
        RunResult r = Record(c.in, c.codec, o, file);
        ASSERT_EQ(r.create, 0u);
        ASSERT_EQ(r.destroy, 0u);
        const std::string b = qvtest::ReadFileText(file);
        ASSERT_EQ(b.size() % c.pack, 0u);
        const bool mpeg1 = c.system == 1;
        // At 2520000 bit/s a byte takes 85.71 ticks of 27 MHz, so a 2048-byte pack takes about
        // 175543.
        const double ticksPerByte = 27e6 * 8 / c.muxRate;  // 27 MHz
        for (size_t i = 0; i * c.pack < b.size(); ++i) {
            FieldReader f{b, i * c.pack * 8};
            ASSERT_EQ(f.Get(32), 0x1BAu) << "pack " << i;
            uint64_t scr27;
            if (mpeg1) {
                ASSERT_EQ(f.Get(4), 2u) << "pack " << i;
                bool markers;
                const uint64_t base = f.Stamp33(&markers);
                ASSERT_TRUE(markers) << "pack " << i;
                ASSERT_EQ(f.Get(1), 1u);
                ASSERT_EQ(f.Get(22), c.muxRate / 400) << "mux_rate of pack " << i;
                ASSERT_EQ(f.Get(1), 1u);
                // MPEG-1 has no extension field, so its clock is exact to one 90 kHz tick, or 300
                // of these ticks. The tolerance below follows from that.
                scr27 = base * 300;
            } else {
                ASSERT_EQ(f.Get(2), 1u) << "pack " << i;
                bool markers;
                const uint64_t base = f.Stamp33(&markers);
                ASSERT_TRUE(markers) << "pack " << i;
                const uint64_t ext = f.Get(9);
                ASSERT_EQ(f.Get(1), 1u);
                ASSERT_LT(ext, 300u);
                ASSERT_EQ(f.Get(22), c.muxRate / 400) << "program_mux_rate of pack " << i;
                ASSERT_EQ(f.Get(2), 3u);
                // Read to move past these bits; their value is not checked.
                f.Get(5);  // reserved
                ASSERT_EQ(f.Get(3), 0u) << "no pack stuffing";
                scr27 = base * 300 + ext;
            }
            // The SCR field's last byte (byte 9 of the pack) arrives at the SCR's time.
            const double expected = (double(i) * c.pack + 9) * ticksPerByte;
            ASSERT_NEAR(double(scr27), expected, mpeg1 ? 300.0 : 1.0) << "SCR of pack " << i;
        }
        // System header right after the first pack header.
        FieldReader f{b, size_t(mpeg1 ? 12 : 14) * 8};
        ASSERT_EQ(f.Get(32), 0x1BBu);
        EXPECT_EQ(f.Get(16), 12u) << "header_length: 6 + two stream entries";
        EXPECT_EQ(f.Get(1), 1u);
        EXPECT_EQ(f.Get(22), c.muxRate / 400) << "rate_bound";
        EXPECT_EQ(f.Get(1), 1u);
        EXPECT_EQ(f.Get(6), 1u) << "audio_bound";
        EXPECT_EQ(f.Get(1), 0u) << "fixed_flag";
        // Set because the options ask for a constrained stream.
        EXPECT_EQ(f.Get(1), 1u) << "CSPS_flag";
        EXPECT_EQ(f.Get(1), 1u) << "system_audio_lock_flag";
        EXPECT_EQ(f.Get(1), 1u) << "system_video_lock_flag";
        EXPECT_EQ(f.Get(1), 1u);
        EXPECT_EQ(f.Get(5), 1u) << "video_bound";
        EXPECT_EQ(f.Get(1), mpeg1 ? 1u : 0u)
            << "packet_rate_restriction_flag (MPEG-2), reserved (MPEG-1)";
        EXPECT_EQ(f.Get(7), 0x7Fu);
        EXPECT_EQ(f.Get(8), 0xE0u);
        EXPECT_EQ(f.Get(2), 3u);
        EXPECT_EQ(f.Get(1), 1u) << "video buffer in units of 1024 bytes";
        // Rounded up to whole units, so the announced buffer is not smaller than the one asked
        // for: 237568 / 1024 = 232. The audio buffer further down gives 4096 / 128 = 32.
        EXPECT_EQ(f.Get(13), (o.videoBufferSize + 1023) / 1024);
        EXPECT_EQ(f.Get(8), 0xC0u);
        EXPECT_EQ(f.Get(2), 3u);
        EXPECT_EQ(f.Get(1), 0u) << "audio buffer in units of 128 bytes";
        EXPECT_EQ(f.Get(13), (o.audioBufferSize + 127) / 128);
    }
}

// An audio stream without data leaves no audio packet, only the video.
TEST(ZunMux, EmptyAudioStreamWritesNoAudioPacket)
{
    for (uint32_t system = 1; system <= 2; ++system) {
        SCOPED_TRACE(system);
        const std::string file =
            qvtest::FreshDirWindows("empty_audio_" + std::to_string(system)) + "rec.mpg";
        RunResult r = RecordSources(
            EsSource::Video(qvtest::ReadFileText(Media(system == 1 ? "v1_25.m1v" : "v2_25.m2v")),
                            25),
            EsSource::Audio(""), system == 1 ? Codec(1, 1150, 2, 224000, 44100, false) : kPalCodec,
            Options(system, 2048), file);
        ASSERT_EQ(r.create, 0u);
        EXPECT_EQ(r.firstError, 0u);
        ASSERT_EQ(r.destroy, 0u);
        const std::string b = qvtest::ReadFileText(file);
        std::string video;
        // The loop compares what the packets carry, and ffprobe below confirms that a demuxer sees
        // a single stream.
        for (const auto &[id, data] : PesPackets(b, system == 1)) {
            EXPECT_NE(id, 0xC0) << "an audio packet";
            if (id == 0xE0) video += data;
        }
        // EXPECT_TRUE on the comparison keeps whole streams out of the failure message, which
        // EXPECT_EQ would print.
        EXPECT_TRUE(video == qvtest::ReadFileText(Media(system == 1 ? "v1_25.m1v" : "v2_25.m2v")))
            << "video intact";
        bool ok;
        const std::string streams = qvtest::RunHostText(
            "ffprobe -v error -show_entries stream=codec_type -of default=nw=1 " +
                qvtest::ShellQuote(qvtest::WindowsToUnixPath(file)),
            &ok);
        EXPECT_EQ(streams, "codec_type=video\n");
    }
}

// The video CD form carries the elementary streams byte for byte (odd video counts take a
// stuffing byte, not a byte of data).
TEST(ZunMux, VideoCdFormKeepsTheElementaryStreams)
{
    const MuxOptions o = VideoCdOptions();
    const MuxCodecSettings codec = VideoCdCodec();
    // Zero bytes after the end code make the last video buffer's count odd in one of the runs.
    for (size_t extra = 0; extra < 2; ++extra) {
        SCOPED_TRACE(extra);
        const std::string file =
            qvtest::FreshDirWindows("vcd_es_" + std::to_string(extra)) + "rec.mpg";
        // The length is passed to the string constructor, so an `extra` of 1 really appends a zero
        // byte. The audio input is the same in both runs.
        const std::string v = qvtest::ReadFileText(Media(kPal1.video)) + std::string(extra, '\0'),
                          a = qvtest::ReadFileText(Media(kPal1.audio));
        RunResult r =
            RecordSources(EsSource::Video(v, kPal1.fps), EsSource::Audio(a), codec, o, file);
        ASSERT_EQ(r.create, 0u);
        ASSERT_EQ(r.destroy, 0u);
        std::string video, audio;
        // Packets other than video also go to `audio`, which does no harm because PesPackets
        // returns them without data.
        for (const auto &[id, data] : PesPackets(qvtest::ReadFileText(file), true))
            (id == 0xE0 ? video : audio) += data;
        EXPECT_EQ(video.size(), v.size());
        EXPECT_TRUE(video == v) << "video bytes";
        EXPECT_TRUE(audio == a) << "audio bytes";
    }
}

// Split parts start with a pack for pack sizes that do not divide the 64 KiB write unit, and
// join into the unsplit stream.
TEST(ZunMux, SplitPartsStartWithAPackForEveryPackSize)
{
    // A part runs on to the first pack boundary at or after 131072. That is 169 packs or 131313
    // bytes for 777, 57 or 132468 for 2324, and 27 or 135000 for 5000.
    for (uint32_t pack : {777u, 2324u, 5000u}) {
        SCOPED_TRACE(pack);
        const std::string ref =
            qvtest::FreshDirWindows("split_pack_ref_" + std::to_string(pack)) + "ref.mpg";
        ASSERT_EQ(Record(kPal2, kPalCodec, Options(2, pack), ref).destroy, 0u);
        const std::string dir = qvtest::FreshDirWindows("split_pack_" + std::to_string(pack));
        MuxOptions o = Options(2, pack);
        o.splitSize = 131072;
        o.nameFormat = "%s.%d";
        ASSERT_EQ(Record(kPal2, kPalCodec, o, dir + "rec.mpg").destroy, 0u);
        std::string joined;
        // The value -1 stands for the first part, which has no number. The loop ends at the first
        // name that does not exist.
        for (int i = -1; i < 100; ++i) {
            const std::string name = dir + (i < 0 ? "rec.mpg" : "rec.mpg." + std::to_string(i));
            if (!qvtest::FileExists(name)) break;
            const std::string part = qvtest::ReadFileText(name);
            EXPECT_EQ(part.compare(0, 4, std::string("\0\0\1\xBA", 4)), 0)
                << name << " starts with a pack";
            EXPECT_EQ(part.size() % pack, 0u) << name;
            joined += part;
            // The lower bound holds just for parts that have a successor. The last one ends with
            // the stream and can be shorter.
            if (qvtest::FileExists(dir + "rec.mpg." + std::to_string(i + 1))) {
                EXPECT_GE(part.size(), 131072u) << name;
                EXPECT_LT(part.size(), 131072u + pack) << name;
            }
        }
        EXPECT_GT(joined.size(), 2 * 131072u) << "three parts at least";
        EXPECT_TRUE(joined == qvtest::ReadFileText(ref))
            << "the parts join into the unsplit stream";
    }
}

namespace {

// MPEG audio frame length at a header (layers I-III, MPEG-1 and lower rates); 0 when the bytes
// hold no header.
size_t AudioFrameBytes(const std::string &es, size_t at)
{
    if (at + 4 > es.size()) return 0;
    const uint8_t *h = reinterpret_cast<const uint8_t *>(es.data()) + at;
    // Eleven sync bits and not twelve, so that headers of the lower sampling rates pass as well.
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return 0;
    const bool mpeg1 = (h[1] >> 3) & 1;
    // The layer code counts down: 3 is layer I, 2 is II and 1 is III. Code 0 gives 4 here, which
    // the next line refuses together with the free-format index 0, the invalid index 15 and the
    // reserved sampling code 3.
    const int layer = 4 - ((h[1] >> 1) & 3), index = h[2] >> 4, rateCode = (h[2] >> 2) & 3;
    if (layer == 4 || index == 0 || index == 15 || rateCode == 3) return 0;
    static const int kRates[3] = {44100, 48000, 32000};
    // The lower rates of MPEG-2 are half those of MPEG-1: 44100 becomes 22050.
    const int rate = kRates[rateCode] >> (mpeg1 ? 0 : 1);
    const uint32_t kbps = MpegAudioBitRateKbps(mpeg1 ? 1 : 0, uint32_t(layer), uint32_t(index));
    const int pad = (h[2] >> 1) & 1;
    if (layer == 1) return size_t((12 * kbps * 1000 / rate + pad) * 4);
    // Layer III has half the samples per frame at the lower rates, hence 72. For layer II at 192
    // kbit/s and 48 kHz the length is 144 * 192000 / 48000 = 576 bytes, plus 1 with padding.
    return size_t((mpeg1 || layer == 2 ? 144 : 72) * kbps * 1000 / rate + pad);
}

}  // namespace

// Every field of every PES header, read by the standard's layout with a reader of the test's
// own: the flags the streams carry, the time stamps with their prefixes and marker bits, the
// P-STD (MPEG-2) or STD (MPEG-1) buffer fields, the stuffing, and padding packets. A time stamp
// belongs to the first access unit that starts in its packet: the audio frame or the picture
// there, counted in the elementary stream, is due exactly that many unit times after the first.
TEST(ZunMux, PesHeaderFields)
{
    const struct Case {
        const char *name;
        Input in;
        uint32_t system, pack;
        MuxCodecSettings codec;
    } cases[] = {
        {"mpeg2", kPal2, 2, 2048, kPalCodec},
        {"mpeg1", kPal1, 1, 2324, Codec(1, 1150, 2, 224000, 44100, false)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const MuxOptions o = Options(c.system, c.pack);
        const std::string file = qvtest::FreshDirWindows(std::string("pes_") + c.name) + "rec.mpg";
        ASSERT_EQ(Record(c.in, c.codec, o, file).destroy, 0u);
        const std::string b = qvtest::ReadFileText(file);
        const bool mpeg1 = c.system == 1;
        const EsSource audioSource = EsSource::Audio(qvtest::ReadFileText(Media(c.in.audio)));
        // 2160 ticks at 48 kHz. At 44.1 kHz it is about 2351.02, which is why the audio check
        // below allows a difference of one tick.
        const double audioTicks = audioSource.UnitDuration();  // 90 kHz per frame
        const double videoTicks = 90000.0 / c.in.fps;
        std::string video, audio;  // the payloads so far
        // These two go together: frame number `framesBefore` starts at `nextFrame`. They carry
        // over from packet to packet because frames are not aligned to packets.
        size_t nextFrame = 0;      // offset of the next audio frame in `audio`
        long framesBefore = 0;     // audio frames starting before nextFrame
        bool seenVideo = false, seenAudio = false;
        // The time of unit 0 of each stream, worked out from the first stamp seen; -1 means not
        // known yet. Later stamps are checked against it, so the start-up delay need not be known
        // here.
        int64_t audioBase = -1, videoBase = -1;
        int stamped[2] = {0, 0};
        size_t at = 0;
        while (at + 4 <= b.size()) {
            ASSERT_EQ(b.compare(at, 3, std::string("\0\0\1", 3)), 0) << "at " << at;
            const int id = uint8_t(b[at + 3]);
            if (id == 0xBA) {
                at += mpeg1 ? 12 : 14 + (uint8_t(b[at + 13]) & 7);
                continue;
            }
            if (id == 0xB9) {
                at += 4;
                continue;
            }
            const size_t end = at + 6 + (uint8_t(b[at + 4]) << 8 | uint8_t(b[at + 5]));
            // Checked before the contents are read, so a wrong length does not lead past the end
            // of the file.
            ASSERT_LE(end, b.size());
            SCOPED_TRACE("packet " + std::to_string(id) + " at " + std::to_string(at));
            if (id == 0xBB) {  // the system header: its fields are read by PackAndSystemHeaderFields
                at = end;
                continue;
            }
            if (id == 0xBE) {
                // MPEG-1 packets of the padding stream carry the header byte 0000 1111 too,
                // after any stuffing.
                size_t i = at + 6;
                if (mpeg1) {
                    while (i < end && uint8_t(b[i]) == 0xFF) ++i;
                    EXPECT_LE(i - (at + 6), 16u) << "stuffing bytes";
                    EXPECT_EQ(uint8_t(b[i++]), 0x0F) << "padding header";
                }
                for (; i < end; ++i) ASSERT_EQ(uint8_t(b[i]), 0xFF) << "padding";
                at = end;
                continue;
            }
            ASSERT_TRUE(id == 0xE0 || id == 0xC0) << "stream id " << id;
            const bool isVideo = id == 0xE0;
            // Tells whether this stream has had a packet before. It is used for the MPEG-2 buffer
            // fields and set further down, after that check.
            bool &seen = isVideo ? seenVideo : seenAudio;
            FieldReader f{b, (at + 6) * 8};
            bool hasPts = false, hasDts = false, hasStd = false, markers = true;
            uint64_t pts = 0, dts = 0, stdScale = 0, stdSize = 0;
            size_t data;
            if (mpeg1) {
                int stuffing = 0;
                while (uint8_t(b[f.bit / 8]) == 0xFF) {
                    f.Get(8);
                    ++stuffing;
                }
                EXPECT_LE(stuffing, 16) << "stuffing bytes";
                if (f.Get(2) == 1) {
                    hasStd = true;
                    stdScale = f.Get(1);
                    stdSize = f.Get(13);
                } else {
                    // The two bits were not 01, so they are the start of the time-stamp prefix and
                    // are put back to be read as part of it.
                    f.bit -= 2;
                }
                const uint64_t prefix = f.Get(4);
                if (prefix == 2 || prefix == 3) {
                    hasPts = true;
                    bool m;
                    pts = f.Stamp33(&m);
                    markers &= m;
                    if (prefix == 3) {
                        EXPECT_EQ(f.Get(4), 1u) << "DTS prefix";
                        hasDts = true;
                        dts = f.Stamp33(&m);
                        markers &= m;
                    }
                } else {
                    EXPECT_EQ(prefix, 0u) << "no time stamps: 0000 1111";
                    EXPECT_EQ(f.Get(4), 0xFu);
                }
                data = f.bit / 8;
            } else {
                EXPECT_EQ(f.Get(2), 2u) << "'10'";
                EXPECT_EQ(f.Get(2), 0u) << "PES_scrambling_control";
                EXPECT_EQ(f.Get(1), 0u) << "PES_priority";
                EXPECT_EQ(f.Get(1), 0u) << "data_alignment_indicator";
                EXPECT_EQ(f.Get(1), 0u) << "copyright";
                EXPECT_EQ(f.Get(1), 0u) << "original_or_copy";
                const uint64_t ptsDts = f.Get(2);
                EXPECT_NE(ptsDts, 1u) << "PTS_DTS_flags 01 is forbidden";
                EXPECT_EQ(f.Get(1), 0u) << "ESCR_flag";
                EXPECT_EQ(f.Get(1), 0u) << "ES_rate_flag";
                EXPECT_EQ(f.Get(1), 0u) << "DSM_trick_mode_flag";
                EXPECT_EQ(f.Get(1), 0u) << "additional_copy_info_flag";
                EXPECT_EQ(f.Get(1), 0u) << "PES_CRC_flag";
                const bool extension = f.Get(1) == 1;
                const size_t headerLength = size_t(f.Get(8));
                // Where the data must begin according to the header's own length. The fields read
                // below come in a fixed order, time stamps before the extension, and what is left
                // up to this offset has to be stuffing.
                data = at + 9 + headerLength;
                ASSERT_LE(data, end);
                if (ptsDts & 2) {
                    hasPts = true;
                    EXPECT_EQ(f.Get(4), ptsDts == 3 ? 3u : 2u) << "PTS prefix";
                    bool m;
                    pts = f.Stamp33(&m);
                    markers &= m;
                    if (ptsDts == 3) {
                        EXPECT_EQ(f.Get(4), 1u) << "DTS prefix";
                        hasDts = true;
                        dts = f.Stamp33(&m);
                        markers &= m;
                    }
                }
                if (extension) {
                    EXPECT_EQ(f.Get(1), 0u) << "PES_private_data_flag";
                    EXPECT_EQ(f.Get(1), 0u) << "pack_header_field_flag";
                    EXPECT_EQ(f.Get(1), 0u) << "program_packet_sequence_counter_flag";
                    EXPECT_EQ(f.Get(1), 1u) << "P-STD_buffer_flag";
                    EXPECT_EQ(f.Get(3), 7u) << "reserved";
                    EXPECT_EQ(f.Get(1), 0u) << "PES_extension_flag_2";
                    EXPECT_EQ(f.Get(2), 1u) << "'01'";
                    hasStd = true;
                    stdScale = f.Get(1);
                    stdSize = f.Get(13);
                }
                // Had the fields run past the stated length, this unsigned difference would wrap
                // to a huge number and fail the limit below.
                const size_t stuffing = data - f.bit / 8;
                EXPECT_LE(stuffing, 32u) << "stuffing bytes";
                for (size_t i = f.bit / 8; i < data; ++i) ASSERT_EQ(uint8_t(b[i]), 0xFF) << "stuffing";
                // The P-STD fields come with each stream's first packet.
                EXPECT_EQ(!seen, extension);
            }
            EXPECT_TRUE(markers) << "time stamp marker bits";
            if (mpeg1) EXPECT_TRUE(hasStd) << "the STD field in every packet";
            if (hasStd) {
                EXPECT_EQ(stdScale, isVideo ? 1u : 0u) << "buffer size scale";
                EXPECT_EQ(stdSize, isVideo ? (o.videoBufferSize + 1023) / 1024
                                           : (o.audioBufferSize + 127) / 128)
                    << "buffer size bound";
            }
            if (!isVideo) EXPECT_FALSE(hasDts) << "audio carries no DTS";
            // Equal times are written as a PTS alone, so a DTS that is present must be earlier.
            if (hasDts) EXPECT_LT(dts, pts);
            seen = true;
            const std::string payload = b.substr(data, end - data);
            if (isVideo) {
                // The first picture start code inside this packet's bytes (it may straddle the
                // packet's start) and its decode index.
                const size_t from = video.size();
                video += payload;
                size_t pic = std::string::npos;
                // The code is 4 bytes long, so one ending in this packet can begin up to 3 bytes
                // earlier. With `from` 1000 the search starts at 997, where the last byte of the
                // code would be byte 1000. The second condition excludes codes that ended before
                // this packet.
                for (size_t i = from >= 3 ? from - 3 : 0; i + 4 <= video.size(); ++i)
                    if (i + 3 >= from && video.compare(i, 4, std::string("\0\0\1\0", 4)) == 0) {
                        pic = i;
                        break;
                    }
                if (hasPts) {
                    ASSERT_NE(pic, std::string::npos) << "a time stamp without a picture start";
                    // Counts the picture start codes that lie completely before `pic`, which gives
                    // the number of the picture in coding order.
                    long index = 0;
                    for (size_t i = 0; i + 4 <= pic; ++i)
                        index += video.compare(i, 4, std::string("\0\0\1\0", 4)) == 0;
                    // Without a DTS the picture is decoded when it is shown, so the PTS is its
                    // decode time. Decode times advance evenly in coding order, PTS values do not.
                    const int64_t decode = int64_t(hasDts ? dts : pts);
                    if (videoBase < 0) videoBase = decode - int64_t(llround(index * videoTicks));
                    EXPECT_EQ(decode, videoBase + int64_t(llround(index * videoTicks)))
                        << "picture " << index;
                    ++stamped[0];
                }
            } else {
                const size_t from = audio.size();
                audio += payload;
                // Frames whose header begins in this packet.
                long first = -1;
                while (nextFrame < audio.size()) {
                    // The first frame that begins in this packet. With frames of 576 bytes and
                    // 2000 bytes in the first packet, frames 0 to 3 begin there; the next starts
                    // at 2304, so a stamp in the second packet belongs to frame 4.
                    if (nextFrame >= from && first < 0) first = framesBefore;
                    const size_t n = AudioFrameBytes(audio, nextFrame);
                    // Fewer than 4 header bytes are here yet. `nextFrame` stays, so the length is
                    // worked out with the next packet, while `first` already credits the frame to
                    // the packet it begins in.
                    if (n == 0) break;  // the header continues in the next packet
                    nextFrame += n;
                    ++framesBefore;
                }
                if (hasPts) {
                    ASSERT_GE(first, 0) << "a time stamp without a frame start";
                    if (audioBase < 0) audioBase = int64_t(pts) - int64_t(llround(first * audioTicks));
                    EXPECT_NEAR(double(pts), double(audioBase) + first * audioTicks, 1.0)
                        << "frame " << first;
                    ++stamped[1];
                }
            }
            at = end;
        }
        EXPECT_EQ(at, b.size()) << "packets tile the stream";
        // Guards against passing without having compared any time stamps, as the checks above run
        // only for packets that carry one.
        EXPECT_GT(stamped[0], 10);
        EXPECT_GT(stamped[1], 10);
    }
}
