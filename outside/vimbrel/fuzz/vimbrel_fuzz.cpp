// libFuzzer target: arbitrary bytes fed to the decoder in pieces, with a flush pair in the
// middle and at the end; every picture is written out as packed 4:2:2 so the writer reads
// the whole frame. The sanitizers report anything else than a clean run.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "../tests/PackedWrite.h"
#include "Vimbrel.h"

namespace {

struct Sink {
    VimbrelDecoder *dec = nullptr;
    std::vector<uint8_t> out;
};

int32_t VIMBRELAPI OnPicture(void *user, const VimbrelPicture *p, const VimbrelPlanes *q)
{
    Sink *s = static_cast<Sink *>(user);
    if (p->width <= 0 || p->height <= 0 || p->width > 4096 || p->height > 4096) abort();
    s->out.resize(size_t(p->width) * 2 * p->height);
    VimbrelWrite w = PackedWrite(p, q, s->out.data(), p->width * 2);
    if (VimbrelWritePicture(s->dec, &w) != 1) abort();
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1) return 0;
    size_t piece = size_t(data[0]) * 64 + 1;
    ++data;
    --size;
    Sink sink;
    sink.dec = CreateDecoderFor(&sink, OnPicture);
    for (size_t pos = 0; pos < size; pos += piece) {
        VimbrelDecode(sink.dec, data + pos, uint32_t(std::min(piece, size - pos)),
                      pos == 0 ? 0 : VIMBREL_NO_PTS);
        if (pos < size / 2 && pos + piece >= size / 2) {
            VimbrelFlushBegin(sink.dec);
            VimbrelFlushEnd(sink.dec);
        }
    }
    VimbrelFlushBegin(sink.dec);
    VimbrelFlushEnd(sink.dec);
    VimbrelDestroy(sink.dec);
    return 0;
}
