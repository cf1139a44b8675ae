// Multiplexer throughput against ffmpeg's stream-copy remux of the same elementary streams.
// Usage: zmux_bench [seconds of test material, default 30] [work folder, default /tmp/zmux_bench]
// Prints MB/s of elementary-stream input for each form and the share of one core a real-time
// recording of the material's rate costs.
#include "BenchSupport.h"
#include "EsSource.h"
#include "ZunMux.h"
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using bench::Run;

// Makes or reuses a video and an audio elementary stream, multiplexes them along two paths and
// sets the speed against ffmpeg's remux of the same files. main loads both streams into memory
// first, so reading them is not part of our times. OursSeconds answers the multiplexer's requests
// for data, while OursDvdSeconds cuts the packets itself and submits them in the order the
// multiplexer chooses. The shortest of several runs counts for each form.
std::string ReadFile(const std::string &path)
{
    // A file that cannot be opened gives an empty string, which main takes as a sign that the
    // material must be made.
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// Wall seconds ffmpeg itself reports for the remux (-benchmark rtime), best of `runs`.
double FfmpegSeconds(const std::string &dir, const char *format, int runs)
{
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        std::string out = Run("ffmpeg -nostdin -benchmark -v info -y -i " + dir + "/v.m2v -i " +
                              dir + "/a.mp2 -c copy -f " + format + " " + dir + "/ff." + format);
        size_t at = out.find("rtime=");
        // Skips the six characters of the key: from "rtime=0.250s" atof reads 0.250 and stops at
        // the letter. A run without the key is ignored, and if none has it the result stays 1e9.
        if (at != std::string::npos) best = std::min(best, std::atof(out.c_str() + at + 6));
    }
    return best;
}

MuxCodecSettings Codec()
{
    // These values must agree with the ffmpeg command in main that makes the video: -g 15 is gopN,
    // two B pictures between references make gopM 3, and 112 units of 16384 bits are the 1835008
    // of -bufsize.
    MuxCodecSettings c{};
    c.videoMpegType = 2;
    // The video rate is in units of 400 bit/s, here 20000, while the audio rate below is in plain
    // bit/s.
    c.videoBitRate = 8000000 / 400;
    c.vbvSize = 112;
    c.gopM = 3;
    c.gopN = 15;
    c.ntsc = 1;
    c.audioLayer = 2;
    c.audioBitRate = 384000;
    c.sampleRate = 48000;
    return c;
}

MuxOptions Options(uint32_t system)
{
    MuxOptions o{};
    // main passes 2 for the MPEG-2 program stream and 1 for the MPEG-1 system stream.
    o.system = system;
    o.audioLock = o.videoLock = 1;
    o.audioBufferSize = 4096;
    o.videoBufferSize = 0x3A000;
    o.packSize = 2048;
    return o;
}

// Request-and-put path, as the encoder API's recording threads drive it.
double OursSeconds(const std::string &video, const std::string &audio, const MuxOptions &opt,
                   const std::string &out, int runs)
{
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        // New sources for each run start at the beginning of the data, and making them is not
        // timed. The clock covers everything from Create to the end of Destroy.
        EsSource v = EsSource::Video(video, 30000 / 1001.0), a = EsSource::Audio(audio);
        const auto t0 = std::chrono::steady_clock::now();
        CZunMux *mux = nullptr;
        uint32_t rejected;
        if (CZunMux::Create(Codec(), out.c_str(), opt, &mux, &rejected)) {
            std::fprintf(stderr, "create failed, rejected 0x%x\n", rejected);
            std::exit(1);
        }
        for (;;) {
            MuxRequest req;
            BufferDescriptor d{};
            // A nonzero result ends the loop here, as it does for PutData below; the end of a
            // source alone does not.
            if (mux->WaitRequest(&req, &d)) break;
            EsSource &s = req.streamId == 0xE0 ? v : a;
            s.Read(d.data, d.capacity, &d);
            if (mux->PutData(&d)) break;
            // When the last read fills the buffer exactly, its length does not show that the
            // source is used up, so the end is announced separately. A shorter read gets no such
            // call.
            if (d.length == d.capacity && s.AtEnd()) mux->EndStream(req.streamId);
        }
        CZunMux::Destroy(mux);
        best = std::min(
            best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

// Direct path in the DVD form, as the session's data streams feed it.
double OursDvdSeconds(const std::string &video, const std::string &audio, const std::string &out,
                      int runs)
{
    double best = 1e9;
    // One packet of each stream waits in vbuf and abuf. The capacities the multiplexer reports
    // must fit their 4096 bytes.
    std::vector<uint8_t> rdi(2003), vbuf(4096), abuf(4096);
    MuxDvdBlock dvd{1, 0, 1, 0, nullptr, 0, nullptr, 0, 0, nullptr, rdi.data()};
    MuxOptions opt = Options(2);
    // Only a pointer is stored, so dvd and the rdi buffer it points to have to outlive the runs.
    opt.dvd = &dvd;
    for (int i = 0; i < runs; ++i) {
        EsSource v = EsSource::Video(video, 30000 / 1001.0), a = EsSource::Audio(audio);
        std::vector<size_t> starts = v.SequenceHeaders();
        size_t next = 0;
        const auto t0 = std::chrono::steady_clock::now();
        CZunMux *mux = nullptr;
        uint32_t rejected;
        if (CZunMux::Create(Codec(), out.c_str(), opt, &mux, &rejected)) {
            std::fprintf(stderr, "DVD create failed, rejected 0x%x\n", rejected);
            std::exit(1);
        }
        BufferDescriptor vd{}, ad{};
        bool haveV = false, haveA = false;
        for (;;) {
            if (!haveV && !v.AtEnd()) {
                vd = BufferDescriptor{};
                // The test is for equality, so a header passed in the middle of a read would never
                // match, and next would stay stuck on it. That is why Read is given the position
                // of the following header. With headers at 0 and 5000, the first read opens a unit
                // and has 5000 as its limit.
                const bool opens = next < starts.size() && starts[next] == v.Pos();
                next += opens;
                v.Read(vbuf.data(),
                       mux->PacketCapacity(0xE0, opens ? uint32_t(zorbin::kBufferUnitStart) : 0),
                       &vd, next < starts.size() ? starts[next] : SIZE_MAX);
                vd.data = vbuf.data();
                // Set after the read, because only then does AtEnd tell whether this packet is the
                // last of its stream.
                vd.flags = (opens ? uint32_t(zorbin::kBufferUnitStart) : 0) |
                           (v.AtEnd() ? uint32_t(zorbin::kBufferEndOfStream) : 0);
                haveV = true;
            }
            if (!haveA && !a.AtEnd()) {
                ad = BufferDescriptor{};
                a.Read(abuf.data(), mux->PacketCapacity(0xC0), &ad);
                ad.data = abuf.data();
                ad.flags = a.AtEnd() ? uint32_t(zorbin::kBufferEndOfStream) : 0;
                haveA = true;
            }
            if (!haveV && !haveA) break;
            // A stream with no packet waiting is passed as null. Only the submitted packet's flag
            // is cleared afterwards, so the other one keeps its buffer and is offered again in the
            // next turn.
            const uint32_t id = mux->ChooseNext(haveV ? &vd : nullptr, haveA ? &ad : nullptr);
            if (mux->SubmitPacket(id, id == 0xE0 ? vd : ad)) break;
            (id == 0xE0 ? haveV : haveA) = false;
        }
        CZunMux::Destroy(mux);
        best = std::min(
            best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

}  // namespace

int main(int argc, char **argv)
{
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
    const std::string dir = argc > 2 ? argv[2] : "/tmp/zmux_bench";
    const int runs = 5;
    Run("mkdir -p " + dir);
    // The material is reused only if the video has data and the stored length equals the one asked
    // for; 60 s after a run with 30 s makes it anew.
    if (ReadFile(dir + "/v.m2v").empty() || ReadFile(dir + "/secs") != std::to_string(seconds)) {
        std::printf(
            "making %d s of 720x480 MPEG-2 video at 8 Mbit/s and 384 kbit/s MPEG audio...\n",
            seconds);
        const std::string t = std::to_string(seconds);
        Run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=720x480:rate=30000/1001 -t " +
            t +
            " -c:v mpeg2video -b:v 8000k -minrate 8000k -maxrate 8000k -bufsize 1835008 -g 15 -bf "
            "2 -f mpeg2video " +
            dir + "/v.m2v");
        Run("ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=1000:sample_rate=48000 -ac 2 "
            "-t " +
            t + " -c:a mp2 -b:a 384k -f mp2 " + dir + "/a.mp2");
        // Written last, so a first run broken off while making the streams leaves no length behind
        // and the next run starts over.
        std::ofstream(dir + "/secs") << seconds;
    }
    const std::string video = ReadFile(dir + "/v.m2v"), audio = ReadFile(dir + "/a.mp2");
    const double mb = (video.size() + audio.size()) / 1e6;
    const double rate =
        (video.size() + audio.size()) / double(seconds);  // bytes per second of recording
    std::printf("input: %.1f MB of elementary streams, %d s (%.2f Mbit/s)\n\n", mb, seconds,
                rate * 8 / 1e6);

    // The measurements run inside these initialisers, in the order written, so the streams must be
    // loaded by now.
    struct Row {
        const char *form;
        double ours, ffmpeg;
    } rows[] = {
        {"MPEG-2 program stream vs ffmpeg -f vob",
         OursSeconds(video, audio, Options(2), dir + "/ours.m2p", runs),
         FfmpegSeconds(dir, "vob", runs)},
        {"MPEG-1 system stream vs ffmpeg -f mpeg",
         OursSeconds(video, audio, Options(1), dir + "/ours.mpg", runs),
         FfmpegSeconds(dir, "mpeg", runs)},
        {"DVD form (direct path) vs ffmpeg -f vob",
         OursDvdSeconds(video, audio, dir + "/ours.vob", runs), FfmpegSeconds(dir, "vob", runs)},
    };
    std::printf("%-42s %12s %12s %8s %14s\n", "form", "ours MB/s", "ffmpeg MB/s", "ratio",
                "core at 1x");
    for (const Row &r : rows) {
        // Megabytes of input divided by seconds. At 1048000 bytes per second of recording and 100
        // MB/s, the load below comes to 1.048 percent; a ratio above 1 means that our multiplexer
        // is faster.
        const double ours = mb / r.ours, ff = mb / r.ffmpeg;
        // Share of one core a real-time recording at the material's rate costs.
        const double load = rate / (ours * 1e6) * 100;
        std::printf("%-42s %12.1f %12.1f %7.2fx %13.3f%%\n", r.form, ours, ff, ours / ff, load);
    }
    std::printf("\n(best of %d runs each; ffmpeg's own rtime, without its process start; both "
                "write files in %s)\n",
                runs, dir.c_str());
    return 0;
}
