// Runs the native encoder core and its peers on the same WAV input: speed as times real
// time on one core, and SNR of the output decoded by ffmpeg.
#include "FilterBank.h"
#include "MpegAudioEncode.h"
#include "Tables.h"
#include "TestSupport.h"

#include <algorithm>
#include <chrono>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>

namespace {

// Times the filter bank alone first, then encodes each input at six bit rates in two layers, both
// with the linked-in encoder and with a command-line peer. The encoder takes samples from memory
// while the peers read a file, so an input exists in both forms. RunOurs and RunPeer keep their
// fastest run and pass the encoded file to Measure, which decodes it and compares it with the same
// samples. A failed run only marks its row in the table; the exit status reports unusable inputs.
const WendalApi kApi = {
    MpegAudioEncodeInit,    MpegAudioEncodeTerm,  MpegAudioEncodeGetFatalError,
    MpegAudioEncodeSetInfo, MpegAudioEncodeReset, MpegAudioEncodeSetCategoryCode,
    MpegAudioEncode,        MpegAudioEncodeFlush};

// Walks the RIFF chunks up to the first "data" chunk. The "fmt " chunk has to come before it,
// since channels and bits are still 0 otherwise and the file is refused. rate is set as soon as
// "fmt " is seen, even if the result is false.
bool ReadWav(const std::string &path, std::vector<int16_t> &pcm, int &rate)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return false;
    std::vector<uint8_t> d;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) d.insert(d.end(), buf, buf + n);
    fclose(f);
    if (d.size() < 12 || memcmp(d.data(), "RIFF", 4) || memcmp(d.data() + 8, "WAVE", 4))
        return false;
    int channels = 0, bits = 0;
    for (size_t p = 12; p + 8 <= d.size();) {
        // The top byte is made unsigned before the shift, because a value of 128 or more moved up
        // 24 bits does not fit a signed int.
        uint32_t len = d[p + 4] | d[p + 5] << 8 | d[p + 6] << 16 | (uint32_t)d[p + 7] << 24;
        const uint8_t *c = d.data() + p + 8;
        if (!memcmp(d.data() + p, "fmt ", 4) && len >= 16) {
            channels = c[2] | c[3] << 8;
            rate = c[4] | c[5] << 8 | c[6] << 16 | c[7] << 24;
            bits = c[14] | c[15] << 8;
        } else if (!memcmp(d.data() + p, "data", 4)) {
            if (channels != 2 || bits != 16) return false;
            // A cut-off file, or a header that claims more than was written, yields the bytes that
            // are there.
            size_t bytes = len < d.size() - p - 8 ? len : d.size() - p - 8;
            pcm.resize(bytes / 2);
            memcpy(pcm.data(), c, pcm.size() * 2);
            return true;
        }
        // Chunks start on even offsets: a length of 5 advances by 8 + 5 + 1 = 14.
        p += 8 + len + (len & 1);
    }
    return false;
}

void WriteWav(const std::string &path, const std::vector<int16_t> &pcm, int rate)
{
    // The vector starts zeroed, so below only the non-zero header bytes need setting.
    std::vector<uint8_t> d(44 + pcm.size() * 2);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) d[at + i] = (uint8_t)(v >> (8 * i));
    };
    memcpy(&d[0], "RIFF", 4);
    // The RIFF size leaves out its own 8-byte tag and length: 44 - 8 = 36, plus the samples.
    put32(4, 36 + pcm.size() * 2);
    memcpy(&d[8], "WAVEfmt ", 8);
    put32(16, 16);
    d[20] = 1;  // PCM
    d[22] = 2;  // channels
    put32(24, rate);
    put32(28, rate * 4);  // bytes per second
    d[32] = 4;            // block align
    d[34] = 16;           // bits per sample
    memcpy(&d[36], "data", 4);
    put32(40, pcm.size() * 2);
    memcpy(&d[44], pcm.data(), pcm.size() * 2);
    WriteFile(path, d);
}

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

struct Result {
    double speed, snr;
    bool ok;
};

const int kRuns = 3;  // timings take the fastest of these runs

Result Measure(const std::string &file, const std::vector<int16_t> &pcm, double duration,
               double encodeSeconds)
{
    std::vector<int16_t> dec;
    std::string err;
    // Decode runs inside this initializer, so dec is filled before the loop below reads it.
    Result r{duration / encodeSeconds, 0, Decode(file, 2, dec, err)};
    // Codec delays differ (ours, the peers' and the decoder's): align by correlation.
    double s = 0;
    for (int ch = 0; ch < 2; ++ch) s += AlignedSnr(pcm, 2, ch, dec, 2, 4000, nullptr);
    r.snr = s / 2;
    return r;
}

Result RunOurs(const MpegAudioEncodeInfo &info, const std::vector<int16_t> &pcm, double duration,
               const std::string &file)
{
    std::vector<uint8_t> out;
    // Room for one byte per sample, 705.6 kbit/s at 44.1 kHz and so above the 320 kbit/s top rate,
    // keeps reallocation out of the timing.
    out.reserve(pcm.size());
    std::string err;
    bool ok = true;
    double best = 1e9;
    for (int run = 0; run < kRuns; ++run) {
        out.clear();
        auto t0 = std::chrono::steady_clock::now();
        // &= does not short-circuit: each run still encodes after a failure, and the failure
        // sticks.
        ok &= EncodeStream(kApi, info, pcm, false, out, err);
        auto t1 = std::chrono::steady_clock::now();
        if (Seconds(t0, t1) < best) best = Seconds(t0, t1);
    }
    // Written after timing, so our figure holds no file output, while a peer's covers its whole
    // process.
    WriteFile(file, out);
    Result r = Measure(file, pcm, duration, best);
    r.ok &= ok;
    return r;
}

// cmd must write its output to file, which Measure then decodes. Exit codes are ORed, so one
// failed run marks the result.
Result RunPeer(const std::string &cmd, const std::string &file, const std::vector<int16_t> &pcm,
               double duration)
{
    std::string out, err;
    int status = 0;
    double best = 1e9;
    for (int run = 0; run < kRuns; ++run) {
        auto t0 = std::chrono::steady_clock::now();
        status |= RunCommand(cmd, out, err);
        auto t1 = std::chrono::steady_clock::now();
        if (Seconds(t0, t1) < best) best = Seconds(t0, t1);
    }
    Result r = Measure(file, pcm, duration, best);
    r.ok &= status == 0;
    return r;
}

// The analysis filter bank's fast transform against the plain 32 x 32 matrix after the same
// windowing and folding (what the encoder used before): sub-band blocks per second.
void BenchFilterBank()
{
    static float matrix[32][32];
    for (int i = 0; i < 32; ++i)
        for (int m = 0; m < 32; ++m)
            matrix[i][m] = (float)cos((2 * i + 1) * m * 3.14159265358979323846 / 64.0);
    std::vector<int16_t> pcm = MakeSignal(Signal::Music, 44100, 44100 * 10);
    std::vector<int16_t> left(pcm.size() / 2);
    // Run takes 32 consecutive samples of one channel, so the left channel is pulled out of the
    // interleaved pairs first.
    for (size_t i = 0; i < left.size(); ++i) left[i] = pcm[2 * i];
    const int blocks = (int)(left.size() / 32);
    double best[2] = {1e9, 1e9}, check[2] = {0, 0};
    for (int run = 0; run < kRuns; ++run) {
        // Fast transform, as the encoder runs it.
        CAnalysisFilterBank fb;
        // Each run starts from silence, as the zeroed win does for the matrix, so the two sums can
        // be compared.
        fb.Clear();
        float sb[32];
        double sum = 0;
        auto t0 = std::chrono::steady_clock::now();
        for (int b = 0; b < blocks; ++b) {
            fb.Run(0, &left[32 * b], sb);
            // Picks a different band each block; using the outputs keeps the work from being
            // optimised away and gives a value to check.
            sum += sb[b & 31];
        }
        auto t1 = std::chrono::steady_clock::now();
        best[0] = std::min(best[0], Seconds(t0, t1));
        check[0] = sum;
        // Matrix: the same window and folding, then 32 x 32 products.
        float win[1024] = {};
        int off = 0;
        sum = 0;
        t0 = std::chrono::steady_clock::now();
        for (int b = 0; b < blocks; ++b) {
            // The newest sample goes to the lowest index, and each is stored twice, 512 apart, so
            // the 512 values from x can be read without wrapping. At off = 480 they span 480 to
            // 991.
            for (int i = 0; i < 32; ++i)
                win[off + i] = win[off + i + 512] = left[32 * b + 31 - i] * (1.0f / 32768.0f);
            const float *x = win + off;
            float y[64], f[32];
            for (int k = 0; k < 64; ++k) {
                float a = 0;
                for (int j = 0; j < 8; ++j) a += x[k + 64 * j] * kAnalysisWindow[k + 64 * j];
                y[k] = a;
            }
            // Steps back one block, from 0 to 480, so the next samples land just ahead of these.
            off = (off - 32) & 511;
            // Folds 64 values to 32 by the symmetry of cos((2i + 1)(k - 16)pi/64): it is even
            // about k = 16 and changes sign about k = 48. y[48] is left out because its cosine is
            // 0 in every row.
            f[0] = y[16];
            for (int m = 1; m <= 16; ++m) f[m] = y[16 + m] + y[16 - m];
            for (int m = 1; m <= 15; ++m) f[16 + m] = y[32 + m] - y[64 - m];
            for (int i = 0; i < 32; ++i) {
                float a = 0;
                for (int j = 0; j < 32; ++j) a += matrix[i][j] * f[j];
                sb[i] = a;
            }
            sum += sb[b & 31];
        }
        t1 = std::chrono::steady_clock::now();
        best[1] = std::min(best[1], Seconds(t0, t1));
        check[1] = sum;
    }
    // A ratio above 1 means the fast transform wins. The sums come from the last run and may
    // differ by rounding, hence the relative tolerance.
    printf(
        "filter bank, one channel: fast transform %.2f M blocks/s, 32 x 32 matrix %.2f M blocks/s,"
        " ratio %.2f (outputs agree: %s)\n\n",
        blocks / best[0] / 1e6, blocks / best[1] / 1e6, best[1] / best[0],
        fabs(check[0] - check[1]) < 1e-3 * (1 + fabs(check[1])) ? "yes" : "NO");
}

// One input: the synthetic mix ("mix") or a WAV file.
int RunInput(const std::string &arg)
{
    std::string wav;
    std::vector<int16_t> pcm;
    int rate = 44100;
    if (arg != "mix") {
        wav = arg;
        // These are the MPEG-1 sampling rates; the lower MPEG-2 ones have no 192, 256 or 320
        // kbit/s in Layers II and III.
        if (!ReadWav(wav, pcm, rate) || (rate != 32000 && rate != 44100 && rate != 48000)) {
            fprintf(stderr, "%s: need a 16-bit stereo PCM WAV at 32, 44.1 or 48 kHz\n",
                    arg.c_str());
            return 2;
        }
    } else {
        pcm = MakeSignal(Signal::Music, rate, rate * 30);
        wav = ScratchPath("bench-input.wav");
        WriteWav(wav, pcm, rate);
    }
    const double duration = (double)(pcm.size() / 2) / rate;
    printf("input: %s, %.1f s, %d Hz stereo\n\n", arg == "mix" ? "synthetic mix" : wav.c_str(),
           duration, rate);
    printf("%-28s %9s %9s %8s %8s %8s %8s\n", "case", "ours x", "peer x", "speed", "ours dB",
           "peer dB", "overread");

    static const int kRates[] = {96, 128, 160, 192, 256, 320};
    for (int layer = 2; layer <= 3; ++layer)
        for (int kbps : kRates) {
            MpegAudioEncodeInfo info;
            memset(&info, 0, sizeof info);
            MpegAudioEncodeSetInfo(&info, layer, rate, kbps);
            // Plain stereo, to match the "-m s" given to both peers.
            info.mode = 0;
            std::string ours = ScratchPath("bench-ours.mp" + std::to_string(layer));
            std::string peer = ScratchPath("bench-peer.mp" + std::to_string(layer));
            // to_string gives "44.100000" for 44.1, and its first four characters make "44.1"; 48
            // gives "48.0".
            std::string cmd = layer == 2 ? "twolame --quiet -b " + std::to_string(kbps) +
                                               " -m s '" + wav + "' '" + peer + "'"
                                         : "lame --quiet -m s --cbr --resample " +
                                               std::to_string(rate / 1000.0).substr(0, 4) + " -b " +
                                               std::to_string(kbps) + " '" + wav + "' '" + peer +
                                               "'";  // no down-sampling
            Result a = RunOurs(info, pcm, duration, ours);
            Result b = RunPeer(cmd, peer, pcm, duration);
            // Decoder complaints about our stream (main data read past its granule).
            std::string out, err;
            // The log goes to standard error, hence 2>&1 before the pipe. grep exits with 1 when
            // it counts 0 lines, so the status is not taken as a failure.
            RunCommand("ffmpeg -nostdin -v verbose -i '" + ours +
                           "' -f null - 2>&1 | grep -c overread",
                       out, err);
            char name[64];
            snprintf(name, sizeof name, "layer %s %d kbit/s vs %s", layer == 2 ? "II" : "III", kbps,
                     layer == 2 ? "twolame" : "lame");
            printf("%-28s %9.1f %9.1f %8.2f %8.1f %8.1f %8d%s\n", name, a.speed, b.speed,
                   a.speed / b.speed, a.snr, b.snr, atoi(out.c_str()),
                   a.ok && b.ok ? "" : "  (a run failed)");
            // A row takes several encodes, so it is shown at once even when output goes to a file
            // or pipe.
            fflush(stdout);
        }
    printf("\n");
    return 0;
}

}  // namespace

// Arguments: WAV files (16-bit stereo) or "mix" for the 30 s synthetic mix (the default).
int main(int argc, char **argv)
{
    std::vector<std::string> inputs(argv + 1, argv + argc);
    if (inputs.empty()) inputs.push_back("mix");
    int status = 0;
    BenchFilterBank();
    // A bad input does not stop the later ones, but its 2 stays in the exit status.
    for (const std::string &in : inputs) status |= RunInput(in);
    printf("x = times real time on one core, fastest of %d runs (peers: whole process incl.\n"
           "WAV read); speed = ours / peer; dB = SNR of the ffmpeg-decoded output, aligned,\n"
           "mean of L and R; overread = ffmpeg's overread reports on our stream.\n",
           kRuns);
    return status;
}
