// libFuzzer target: the MPEG splitter's parsing (detection, description, stream choice,
// cutting in chunks as pulled, seeks and restarts) on arbitrary bytes. Reads outside the input
// fail as a short read does (the reader's contract); runs outside the chunk abort; the
// sanitizers catch the rest.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <vector>

#include "MpegSplitCore.h"

namespace {

class CMemoryReader : public dvk::IStreamReader {
public:
    CMemoryReader(const uint8_t *p, size_t n) : p_(p), n_(n) {}
    int64_t Length() const override { return int64_t(n_); }
    int Read(int64_t offset, uint8_t *buffer, uint32_t length) override
    {
        if (offset < 0 || uint64_t(offset) + length > n_) return dvk::kEndOfData;
        memcpy(buffer, p_ + offset, length);
        return dvk::kOk;
    }

private:
    const uint8_t *p_;
    size_t n_;
};

// Checks that every run lies in the chunk being parsed, and reads every byte of it.
class CCheckingSink : public ISplitSink {
public:
    const uint8_t *begin = nullptr;
    const uint8_t *end = nullptr;
    size_t sum = 0;
    int32_t Deliver(int output, uint8_t *data, size_t length, const int64_t *) override
    {
        if (output < 0 || output >= CMpegSplitCore::kMaxOutputs) abort();
        if (data < begin || data + length > end) abort();
        for (size_t i = 0; i < length; ++i) sum += data[i];
        return output == 1 ? 1 : 0;  // the second output has no taker
    }
};

void Pull(CMpegSplitCore &core, const uint8_t *data, size_t size, size_t from, size_t chunk)
{
    CCheckingSink sink;
    core.Start();
    for (size_t at = from; at < size; at += chunk) {
        size_t n = size - at < chunk ? size - at : chunk;
        std::vector<uint8_t> block(data + at, data + at + n);  // exact-size heap copy
        sink.begin = block.data();
        sink.end = block.data() + n;
        core.Demux(block.data(), n, &sink);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    CMpegSplitCore core;
    if (core.Open(std::unique_ptr<dvk::IStreamReader>(new CMemoryReader(data, size))) != dvk::kOk)
        return 0;
    int n = 0;
    if (core.HasAudio()) core.AddOutput(core.Audio().format == 0 ? 0xC0 : 0xBD, n++);
    if (core.HasVideo()) core.AddOutput(0xE0, n++);
    size_t chunk = 1 + (uint32_t(size) * 2654435761u >> 9) % 0x8000;
    Pull(core, data, size, 0, chunk);
    int64_t duration = core.Duration();
    for (int64_t t : {int64_t(0), duration / 2, duration}) {
        int64_t found = 0, restart = 0;
        if (core.Seek(t, &found, &restart) != dvk::kOk) continue;
        if (restart < 0 || uint64_t(restart) > size) abort();
        int64_t rounded = restart & ~int64_t(4095);
        core.SetRestartSkip(long(restart - rounded));
        core.SetRestartTarget(t - found);
        Pull(core, data, size, size_t(rounded), chunk);
    }
    return 0;
}
