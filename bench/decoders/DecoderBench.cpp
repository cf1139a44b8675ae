// Decoding speed of the video core (Vimbrel) and the audio core (Solvane) against ffmpeg with
// one thread, on the same MPEG-2 program stream.
// Usage: decoder_bench [file.mpg] [work folder, default /tmp/decoder_bench]
// The Windows build (run under Wine) needs the file the host run made and times the cores only.
// Without a file, 30 s of 720x480 MPEG-2 at 8 Mbit/s with 384 kbit/s layer II audio are made
// with ffmpeg. The program stream is split into its elementary streams in memory first; the
// cores are timed on those, ffmpeg on the file (its own demultiplexing is included, and is
// small beside decoding).
#ifndef _WIN32
#include "BenchSupport.h"
#endif
#include "Solvane.h"
#include "Vimbrel.h"
#include "tests/PackedWrite.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <time.h>
#include <string>
#include <vector>

namespace {

#ifndef _WIN32
using bench::Run;
#endif

std::vector<uint8_t> ReadAll(const std::string &path)
{
    std::vector<uint8_t> d;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return d;
    uint8_t buf[1 << 16];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) d.insert(d.end(), buf, buf + n);
    fclose(f);
    return d;
}

struct Pes {
    size_t offset, bytes;
    int64_t pts;  // VIMBREL_NO_PTS when none
};

// Program-stream packets of one stream id (MPEG-1 and MPEG-2 packet headers).
void Demux(const std::vector<uint8_t> &ps, std::vector<Pes> &video, std::vector<Pes> &audio)
{
    size_t i = 0, n = ps.size();
    while (i + 6 <= n) {
        if (ps[i] != 0 || ps[i + 1] != 0 || ps[i + 2] != 1) {
            ++i;
            continue;
        }
        uint8_t id = ps[i + 3];
        if (id == 0xBA) {  // pack header
            if (i + 14 > n) break;
            i += (ps[i + 4] & 0xC0) == 0x40 ? 14 + (ps[i + 13] & 7) : 12;
            continue;
        }
        if (id < 0xBB) {
            ++i;
            continue;
        }
        size_t len = (size_t(ps[i + 4]) << 8) | ps[i + 5];
        size_t end = std::min(n, i + 6 + len);
        if (id == 0xE0 || id == 0xC0) {
            size_t h = i + 6;
            int64_t pts = VIMBREL_NO_PTS;
            if (h < end && (ps[h] & 0xC0) == 0x80) {
                size_t hdr = ps[h + 2];
                if (ps[h + 1] & 0x80)
                    pts = (int64_t(ps[h + 3] & 0x0E) << 29) | (int64_t(ps[h + 4]) << 22) |
                          (int64_t(ps[h + 5] >> 1) << 15) | (int64_t(ps[h + 6]) << 7) |
                          (ps[h + 7] >> 1);
                h += 3 + hdr;
            } else {
                while (h < end && ps[h] == 0xFF) ++h;
                if (h < end && (ps[h] & 0xC0) == 0x40) h += 2;
                if (h < end && (ps[h] & 0xE0) == 0x20) {
                    pts = (int64_t(ps[h] & 0x0E) << 29) | (int64_t(ps[h + 1]) << 22) |
                          (int64_t(ps[h + 2] >> 1) << 15) | (int64_t(ps[h + 3]) << 7) |
                          (ps[h + 4] >> 1);
                    h += (ps[h] & 0x10) ? 10 : 5;
                } else if (h < end) {
                    ++h;
                }
            }
            if (h < end) (id == 0xE0 ? video : audio).push_back(Pes{h, end - h, pts});
        }
        i = end;
    }
}

// Host: processor time of this thread, user and system, so that on a host shared with other
// work the time other processes hold the processor is not counted (ffmpeg is timed by its own
// utime and stime likewise). Windows: the elapsed time (Wine counts thread times in ticks too
// coarse for the audio run).
double BenchSeconds()
{
    timespec t;
#ifdef _WIN32
    clock_gettime(CLOCK_MONOTONIC, &t);
#else
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
#endif
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

struct VideoSink {
    VimbrelDecoder *dec = nullptr;
    int pictures = 0;
    bool write = false;
    std::vector<uint8_t> out;
};

int32_t VIMBRELAPI OnPicture(void *user, const VimbrelPicture *p, const VimbrelPlanes *q)
{
    VideoSink *s = static_cast<VideoSink *>(user);
    ++s->pictures;
    if (s->write) {
        s->out.resize(size_t(p->width) * 2 * p->height);
        VimbrelWrite w = PackedWrite(p, q, s->out.data(), p->width * 2);
        VimbrelWritePicture(s->dec, &w);
    }
    return 0;
}

double TimeVideo(const std::vector<uint8_t> &ps, const std::vector<Pes> &pes, bool write,
                 int &pictures)
{
    VideoSink sink;
    sink.write = write;
    double t0 = BenchSeconds();
    sink.dec = CreateDecoderFor(&sink, OnPicture);
    for (const Pes &p : pes)
        VimbrelDecode(sink.dec, ps.data() + p.offset, uint32_t(p.bytes), p.pts);
    VimbrelFlushBegin(sink.dec);
    VimbrelFlushEnd(sink.dec);
    VimbrelDestroy(sink.dec);
    pictures = sink.pictures;
    return BenchSeconds() - t0;
}

// Audio fed as the audio decoder filter stages it: 4096 bytes at most per round.
double TimeAudio(const std::vector<uint8_t> &ps, const std::vector<Pes> &pes, size_t &frames)
{
    std::vector<uint8_t> es;
    for (const Pes &p : pes)
        es.insert(es.end(), ps.begin() + long(p.offset), ps.begin() + long(p.offset + p.bytes));
    SolvaneDecoder *dec = SolvaneCreate();
    uint8_t stage[4096];
    std::vector<uint8_t> out(4 * 4608);
    size_t staged = 0, pos = 0, pcm = 0;
    double t0 = BenchSeconds();
    for (;;) {
        size_t take = std::min(sizeof stage - staged, es.size() - pos);
        memcpy(stage + staged, es.data() + pos, take);
        staged += take;
        pos += take;
        const uint8_t *rd = stage;
        uint8_t *wr = out.data();
        int32_t status = 0, detail = 0;
        SolvaneDecode(dec, &rd, stage + staged, &status, &wr, out.data() + out.size(), &detail);
        size_t used = size_t(rd - stage);
        pcm += size_t(wr - out.data());
        memmove(stage, rd, staged - used);
        staged -= used;
        if (used == 0 && wr == out.data() && pos == es.size()) break;
    }
    double s = BenchSeconds() - t0;
    SolvaneDestroy(dec);
    frames = pcm / 4;
    return s;
}

#ifndef _WIN32
double FfmpegSeconds(const std::string &file, const char *map, int runs)
{
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        std::string out = Run("ffmpeg -nostdin -benchmark -threads 1 -i '" + file + "' -map " +
                              map + " -filter_threads 1 -f null -");
        size_t user = out.find("utime="), system = out.find("stime=");
        if (user != std::string::npos && system != std::string::npos)
            best = std::min(best, atof(out.c_str() + user + 6) + atof(out.c_str() + system + 6));
    }
    return best;
}
#endif

}  // namespace

int main(int argc, char **argv)
{
#ifdef _WIN32
    if (argc < 2) {
        fprintf(stderr, "usage: decoder_bench file.mpg (the host run makes one)\n");
        return 2;
    }
    std::string file = argv[1];
#else
    std::string dir = argc > 2 ? argv[2] : "/tmp/decoder_bench";
    std::string file = argc > 1 ? argv[1] : dir + "/bench.mpg";
    if (argc <= 1) {
        Run("mkdir -p '" + dir + "'");
        FILE *f = fopen(file.c_str(), "rb");
        if (f) {
            fclose(f);
        } else {
            printf("making %s (30 s, 720x480 MPEG-2 8 Mbit/s, layer II 384 kbit/s)\n",
                   file.c_str());
            Run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=720x480:rate=30000/1001 "
                "-f lavfi -i mandelbrot=size=720x480:rate=30000/1001 -f lavfi "
                "-i sine=frequency=1000:sample_rate=48000 -filter_complex "
                "\"[0:v][1:v]blend=all_mode=average,noise=alls=8:allf=t[v]\" -map \"[v]\" -map 2:a "
                "-t 30 -c:v mpeg2video -b:v 8M -maxrate 8M -bufsize 1835k -g 15 -bf 2 "
                "-flags +ilme+ildct -c:a mp2 -b:a 384k -ac 2 -f vob '" +
                file + "'");
        }
    }
#endif
    std::vector<uint8_t> ps = ReadAll(file);
    if (ps.empty()) {
        fprintf(stderr, "cannot read %s\n", file.c_str());
        return 1;
    }
    std::vector<Pes> video, audio;
    Demux(ps, video, audio);
    const int runs = 3;
    double ours = 1e9, oursWrite = 1e9, oursAudio = 1e9;
    int pictures = 0;
    size_t frames = 0;
    for (int i = 0; i < runs; ++i) {
        ours = std::min(ours, TimeVideo(ps, video, false, pictures));
        oursWrite = std::min(oursWrite, TimeVideo(ps, video, true, pictures));
        oursAudio = std::min(oursAudio, TimeAudio(ps, audio, frames));
    }
#ifdef _WIN32
    // The stream's audio is 48 kHz layer II (the host run's file).
    double seconds = double(frames) / 48000.0;
    printf("video: %d pictures\n", pictures);
    printf("  Vimbrel decode           %8.1f fps\n", pictures / ours);
    printf("  Vimbrel decode + YUY2    %8.1f fps\n", pictures / oursWrite);
    printf("audio: %.1f s\n", seconds);
    printf("  Solvane                  %8.1f x real time\n", seconds / oursAudio);
#else
    double ffVideo = FfmpegSeconds(file, "0:v", runs);
    double ffAudio = FfmpegSeconds(file, "0:a", runs);
    std::string probe =
        Run("ffprobe -v error -select_streams a:0 -show_entries stream=sample_rate -of csv=p=0 '" +
            file + "'");
    double rate = atof(probe.c_str());
    double seconds = rate > 0 ? double(frames) / rate : 0;
    printf("video: %d pictures\n", pictures);
    printf("  Vimbrel decode           %8.1f fps\n", pictures / ours);
    printf("  Vimbrel decode + YUY2    %8.1f fps\n", pictures / oursWrite);
    printf("  ffmpeg -threads 1        %8.1f fps\n", pictures / ffVideo);
    printf("  ratio (decode)           %8.2f\n", ffVideo / ours);
    printf("audio: %.1f s\n", seconds);
    printf("  Solvane                  %8.1f x real time\n", seconds / oursAudio);
    printf("  ffmpeg -threads 1        %8.1f x real time\n", seconds / ffAudio);
    printf("  ratio                    %8.2f\n", ffAudio / oursAudio);
#endif
    return 0;
}
