#include "TestSupport.h"
#include "TestKit.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>


static const double kPi = 3.14159265358979323846;

const char *SignalName(Signal s)
{
    switch (s) {
    case Signal::Sine: return "sine";
    case Signal::Sweep: return "sweep";
    case Signal::Noise: return "noise";
    default: return "music";
    }
}

std::vector<int16_t> MakeSignal(Signal s, int rateHz, int n)
{
    std::vector<int16_t> pcm(2 * (size_t)n);
    uint32_t seed = 12345;
    auto rnd = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return ((seed >> 8) & 0xFFFF) / 32768.0 - 1.0;
    };
    double phase = 0;
    for (int i = 0; i < n; ++i) {
        double t = (double)i / rateHz, l = 0, r = 0;
        switch (s) {
        case Signal::Sine:
            l = 0.5 * sin(2 * kPi * 1000.0 * t);
            r = 0.5 * sin(2 * kPi * 1000.0 * t + 1.0);
            break;
        case Signal::Sweep: {
            // 50 Hz to 0.45 fs, exponential over the signal.
            double f0 = 50, f1 = 0.45 * rateHz, f = f0 * pow(f1 / f0, (double)i / n);
            phase += 2 * kPi * f / rateHz;
            l = 0.4 * sin(phase);
            r = 0.4 * cos(phase);
            break;
        }
        case Signal::Noise:
            l = 0.3 * rnd();
            r = 0.3 * rnd();
            break;
        case Signal::Music: {
            // A few decaying partials of notes every quarter second (pitches in an irregular
            // order, so alignment by correlation has one clear peak), and some noise.
            double note = fmod(t, 0.25), env = exp(-note * 8);
            int n = (int)(t / 0.25);
            static const double kBase[6] = {220.0, 277.18, 329.63, 440.0, 246.94, 392.0};
            int k = (n * 7 + n * n * 3 + 1) % 6;
            double v = 0;
            for (int h = 1; h <= 6; ++h)
                v += sin(2 * kPi * kBase[k] * h * t) / h;
            l = 0.25 * env * v + 0.02 * rnd();
            r = 0.25 * env * sin(2 * kPi * kBase[(k + 2) % 6] * t) + 0.6 * l;
            break;
        }
        }
        pcm[2 * i] = (int16_t)lrint(l * 32767);
        pcm[2 * i + 1] = (int16_t)lrint(r * 32767);
    }
    return pcm;
}

bool EncodeStream(const WendalApi &api, const MpegAudioEncodeInfo &info,
                  const std::vector<int16_t> &pcm, bool flushEach, std::vector<uint8_t> &out,
                  std::string &error)
{
    MpegAudioEncodeHandle *h = api.init();
    if (!h) {
        error = "init failed";
        return false;
    }
    bool ok = api.reset(h, &info) == 1;
    if (!ok)
        error = "reset failed, fatal error " + std::to_string(api.getFatalError(h));
    const int frameBytes = info.layer == 1 ? 1536 : 4608;
    const uint8_t *in = (const uint8_t *)pcm.data();
    const uint8_t *inEnd = in + pcm.size() * 2;
    std::vector<uint8_t> room(8192);
    while (ok && inEnd - in >= frameBytes) {
        uint8_t *o = room.data();
        int32_t written = -1, used = -1;
        int32_t r = api.encode(h, &o, room.data() + room.size(), &written, &in, in + frameBytes,
                               &used);
        if (r != 1 || used != frameBytes) {
            error = "encode returned " + std::to_string(r) + ", used " + std::to_string(used);
            ok = false;
            break;
        }
        out.insert(out.end(), room.data(), room.data() + written);
        if (flushEach) {
            o = room.data();
            if (api.flush(h, &o, room.data() + room.size(), &written) != 1) {
                error = "flush failed";
                ok = false;
                break;
            }
            out.insert(out.end(), room.data(), room.data() + written);
        }
    }
    if (ok) {
        uint8_t *o = room.data();
        int32_t written = -1;
        if (api.flush(h, &o, room.data() + room.size(), &written) != 1) {
            error = "final flush failed";
            ok = false;
        } else {
            out.insert(out.end(), room.data(), room.data() + written);
        }
    }
    api.term(h);
    return ok;
}

std::string ScratchPath(const std::string &name) { return qvtest::OutputPath(name); }

bool WriteFile(const std::string &unixPath, const std::vector<uint8_t> &data)
{
    return qvtest::WriteFileText(qvtest::UnixToWindowsPath(unixPath), std::string(data.begin(), data.end()));
}

int RunCommand(const std::string &cmd, std::string &out, std::string &err)
{
    qvtest::CommandResult r = qvtest::RunHostCommand(cmd, 60000);
    out = r.out;
    err = r.err;
    return !r.started ? -1 : r.finished ? r.status : -2;
}

bool Decode(const std::string &unixPath, int channels, std::vector<int16_t> &pcm,
            std::string &err, const std::string &extra)
{
    std::string out;
    std::string cmd = "ffmpeg -nostdin -v error -xerror " + extra + " -i '" + unixPath +
                      "' -f s16le -ac " + std::to_string(channels) + " -";
    int status = RunCommand(cmd, out, err);
    if (status != 0 && err.empty())
        err = "exit status " + std::to_string(status) + " of: " + cmd;
    pcm.assign(out.size() / 2, 0);
    memcpy(pcm.data(), out.data(), pcm.size() * 2);
    return status == 0;
}

double AlignedSnr(const std::vector<int16_t> &orig, int oc, int ch,
                  const std::vector<int16_t> &dec, int dc, int maxLag, int *lagOut)
{
    size_t no = orig.size() / oc, nd = dec.size() / dc;
    // Compare the middle part so that edge effects do not count.
    size_t first = no / 8, last = no - no / 8;
    if (nd < (size_t)maxLag + first + 1)
        return -200;
    if (last > nd - maxLag)
        last = nd - maxLag;   // every lag compares the same span
    double best = -1e9;
    int bestLag = 0;
    // About 20000 points per correlation keep long signals quick.
    size_t stride = (last - first) / 20000 + 1;
    for (int lag = 0; lag <= maxLag; ++lag) {
        double sig = 0, cross = 0, dd = 0;
        for (size_t i = first; i < last; i += stride) {
            double x = orig[i * oc + ch], y = dec[(i + lag) * dc + ch];
            cross += x * y;
            sig += x * x;
            dd += y * y;
        }
        double c = sig > 0 && dd > 0 ? cross / sqrt(sig * dd) : 0;
        if (c > best) {
            best = c;
            bestLag = lag;
        }
    }
    double sig = 0, noise = 0;
    for (size_t i = first; i < last; ++i) {
        if (i + bestLag >= nd)
            break;
        double x = orig[i * oc + ch], y = dec[(i + bestLag) * dc + ch];
        sig += x * x;
        noise += (x - y) * (x - y);
    }
    if (lagOut)
        *lagOut = bestLag;
    if (sig == 0)
        return noise == 0 ? 200 : -200;
    return noise == 0 ? 200 : 10 * log10(sig / noise);
}

std::vector<FrameHeader> WalkFrames(const std::vector<uint8_t> &d, size_t *endOffset)
{
    static const int kRate[2][3] = {{22050, 24000, 16000}, {44100, 48000, 32000}};
    static const int kBr[2][3][15] = {
        {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}},
        {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
         {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
         {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}}};
    std::vector<FrameHeader> frames;
    size_t pos = 0;
    while (pos + 4 <= d.size()) {
        uint32_t h = (uint32_t)d[pos] << 24 | d[pos + 1] << 16 | d[pos + 2] << 8 | d[pos + 3];
        if ((h >> 20) != 0xFFF)
            break;
        FrameHeader f;
        f.offset = pos;
        f.version = (h >> 19) & 1;
        f.layer = 4 - ((h >> 17) & 3);
        f.protection = !((h >> 16) & 1);
        f.bitrateIndex = (h >> 12) & 15;
        f.samplingIndex = (h >> 10) & 3;
        f.padding = (h >> 9) & 1;
        f.privateBit = (h >> 8) & 1;
        f.mode = (h >> 6) & 3;
        f.modeExtension = (h >> 4) & 3;
        f.copyright = (h >> 3) & 1;
        f.original = (h >> 2) & 1;
        f.emphasis = h & 3;
        if (f.layer > 3 || f.bitrateIndex == 0 || f.bitrateIndex == 15 || f.samplingIndex == 3)
            break;
        int br = kBr[f.version][f.layer - 1][f.bitrateIndex] * 1000;
        int rate = kRate[f.version][f.samplingIndex];
        if (f.layer == 1)
            f.length = (12 * br / rate + f.padding) * 4;
        else if (f.layer == 3 && f.version == 0)
            f.length = 72 * br / rate + f.padding;
        else
            f.length = 144 * br / rate + f.padding;
        frames.push_back(f);
        pos += f.length;
    }
    if (endOffset)
        *endOffset = pos;
    return frames;
}

std::vector<int> ProbePacketSizes(const std::string &unixPath)
{
    std::string out, err;
    RunCommand("ffprobe -v error -select_streams a:0 -show_entries packet=size -of csv=p=0 '" +
                   unixPath + "'",
               out, err);
    std::vector<int> sizes;
    size_t p = 0;
    while (p < out.size()) {
        size_t e = out.find('\n', p);
        if (e == std::string::npos)
            e = out.size();
        std::string line = out.substr(p, e - p);
        if (!line.empty() && line[0] >= '0' && line[0] <= '9')
            sizes.push_back(atoi(line.c_str()));
        p = e + 1;
    }
    return sizes;
}

std::string ProbeStreamField(const std::string &unixPath, const std::string &field)
{
    std::string out, err;
    RunCommand("ffprobe -v error -select_streams a:0 -show_entries stream=" + field +
                   " -of default=nw=1:nk=1 '" + unixPath + "'",
               out, err);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}
