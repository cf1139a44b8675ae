// Processor-load probes: the share of real time that the software audio encoder and the
// encoded-video parsing path take, for a caller to judge whether the computer keeps up.
#include "ExportGuard.h"
#include "MpegVideoEncoder.h"
#include "SoftAudioEncoder.h"
#include "ZorbinInterface.h"
#include <windows.h>
#include <mmsystem.h>
#include <cstring>
#include <new>
#include <vector>

using namespace zorbin;

// Per mille of real time that encoding one second of 16-bit stereo at `rate` takes.
namespace {

int32_t AudioEncodeLoad(uint32_t rate, const AudioEncodeBlock *block, uint32_t *load)
{
    if (!rate || !block || !load) return kInvalidArgument;
    SoftAudioEncoder encoder(nullptr);
    encoder.Configure(rate, *block);
    if (!encoder.Ready())
        return kInvalidArgument;  // a layer, rate and bit rate the encoder does not take
    const uint32_t F = encoder.FrameSamples(), samples = (rate + F - 1) / F * F;
    const uint32_t step = 8192, frameRoom = (step / 4 / F + 2) * SoftAudioEncoder::kFrameRoom;
    uint8_t *pcm = new (std::nothrow) uint8_t[size_t(samples) * 4];
    uint8_t *out = new (std::nothrow) uint8_t[frameRoom];
    if (!pcm || !out) {
        delete[] pcm;
        delete[] out;
        return kSystemFailure;
    }
    memset(pcm, 0x40, size_t(samples) * 4);
    uint32_t offsets[64], total, frames;
    DWORD start = timeGetTime();
    for (uint32_t at = 0; at < samples * 4; at += step) {
        uint32_t n = samples * 4 - at < step ? samples * 4 - at : step;
        encoder.Encode(pcm + at, n, out, &total, &frames, offsets, false);
    }
    DWORD elapsed = timeGetTime() - start;
    delete[] pcm;
    delete[] out;
    double audioMs = double(samples) * 1000.0 / rate;
    *load = uint32_t(double(elapsed) * 1000.0 / audioMs);
    return kOk;
}

// Milliseconds that parsing and stamping one second of encoder output records takes.
int32_t MuxLoad(uint32_t bitRate, double frameRate, uint32_t *elapsedMs)
{
    if (!elapsedMs || frameRate < 1.0 || frameRate > 1000.0) return kInvalidArgument;
    uint32_t c = (bitRate / 8 / uint32_t(frameRate) + 3) & ~3u;
    if (c < 4 || c / 4 > 0xFFFF)
        return kInvalidArgument;  // no room for a picture, or a length the header cannot hold
    const uint32_t frames = frameRate == 29.97 ? 30 : 25, record = c + 36;
    uint8_t *records = new (std::nothrow) uint8_t[size_t(record) * frames];
    std::vector<uint8_t> output;
    try {
        output.resize(0x8000);
    } catch (const std::bad_alloc &) {
        delete[] records;
        return kSystemFailure;
    }
    if (!records) return kSystemFailure;
    static const uint8_t head[21] = {0x00, 0x00, 0x01, 0xE0, 0x00, 0x00, 0x87,
                                     0xC1, 0x1B, 0x31, 0x00, 0x01, 0x00, 0x00,
                                     0x11, 0x00, 0x01, 0x00, 0x01, 0x80, 0xFE};
    memset(records, 0, size_t(record) * frames);
    for (uint32_t i = 0; i < frames; ++i) {
        uint8_t *r = records + size_t(i) * record;
        memcpy(r, head, sizeof head);
        r[21] = uint8_t((c / 4) >> 8);
        r[22] = uint8_t(c / 4);
        memset(r + 23, 0xFF, 13);
        r[38] = 1;  // payload 00 00 01 00: a picture start code
    }
    CMpegVideoEncoder parser(nullptr);
    parser.ResetOutput();
    BufferDescriptor b{};
    b.data = output.data();
    b.capacity = uint32_t(output.size());
    DWORD start = timeGetTime();
    const uint32_t total = record * frames;
    for (uint32_t at = 0; at < total; at += 0x6000) {
        const uint8_t *p = records + at;
        uint32_t n = total - at < 0x6000 ? total - at : 0x6000;
        while (n) {
            if (b.length == b.capacity) {
                b.length = 0;
                b.flags = 0;
                b.pts = b.dts = kNoTimeStamp;
            }
            uint32_t before = n;
            parser.ParseOutput(p, n, &b, false);
            if (n == before && b.length != b.capacity)
                break;  // nothing taken: the records are done with
        }
    }
    *elapsedMs = timeGetTime() - start;
    delete[] records;
    return kOk;
}

}  // namespace

#define EXPORT extern "C" int32_t WINAPI

EXPORT ProbeAudioEncodeLoad(uint32_t rate, const AudioEncodeBlock *block, uint32_t *load)
{
    return ExportGuard([&] { return AudioEncodeLoad(rate, block, load); });
}

EXPORT ProbeMuxLoad(uint32_t bitRate, double frameRate, uint32_t *elapsedMs)
{
    return ExportGuard([&] { return MuxLoad(bitRate, frameRate, elapsedMs); });
}
