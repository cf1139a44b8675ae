// libFuzzer target: detection, description, seeking (then demultiplexing from the found
// packet) and demultiplexing of arbitrary bytes.
// The read callback aborts on any read outside the input, the sanitizers on anything else.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "Doveck.h"

namespace {

struct Input {
    const uint8_t *data;
    size_t size;
};

int Read(void *, int64_t offset, unsigned char *buffer, unsigned long length, unsigned long user)
{
    const Input *in = reinterpret_cast<const Input *>(uintptr_t(user));
    if (offset < 0 || uint64_t(offset) + length > in->size) abort();
    memcpy(buffer, in->data + offset, length);
    return int(length);
}

size_t g_checksum = 0;
void Output(void *, DVK_OUTPUT *o)
{
    // Touch every byte of the run: it must lie inside the chunk handed to DvkDemux.
    for (uint32_t i = 0; i < o->length; ++i) g_checksum += o->data[i];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Input in{data, size};
    unsigned long user = (unsigned long)reinterpret_cast<uintptr_t>(&in);
    void *parser = DvkCreateParser(&Read, int64_t(size));
    if (DvkParseStream(parser, user)) {
        DVK_MPEG_STREAM_TYPE type;
        int64_t duration = 0;
        DvkGetStreamInfo(parser, &type, &duration);
        DVK_AUDIO_INFO a;
        DVK_VIDEO_INFO v;
        DvkGetAudioInfo(parser, &a);
        DvkGetVideoInfo(parser, &v);
        unsigned char header[256];
        DvkGetVideoSequenceHeader(parser, header, sizeof header);
        unsigned long head = 0, tail = 0;
        DvkGetMargin(parser, &head, &tail);
        // Fixed times, the extremes, and one taken from the input's last bytes.
        int64_t fromInput = 0;
        for (size_t i = 0; i < 8 && i < size; ++i)
            fromInput = int64_t(uint64_t(fromInput) << 8 | data[size - 1 - i]);
        for (int64_t t : {int64_t(0), duration / 3, duration, duration + 10000000, int64_t(-1),
                          INT64_MAX, INT64_MIN, fromInput}) {
            MP_SEEK s;
            memset(&s, 0, sizeof s);
            s.time = t;
            const int found = DvkSeek(parser, &s, DVK_SEEK_REFTIME, user);
            s.time = t > INT64_MIN / 9 && t < INT64_MAX / 9 ? t * 9 / 1000 : t;
            DvkSeek(parser, &s, DVK_SEEK_PTS, user);
            // A player demultiplexes on from the found packet after a reset.
            if (found && s.packet_pos >= 0 && uint64_t(s.packet_pos) < size) {
                void *demux = DvkCreateDemux(type, &Output);
                const size_t from = size_t(s.packet_pos);
                std::vector<unsigned char> copy(data + from, data + size);
                DvkResetDemux(demux);
                DvkDemux(demux, copy.data(), (unsigned long)copy.size(), 0);
                DvkCloseDemux(demux);
            }
        }
    }
    DvkCloseParser(parser);

    // Demultiplex as every type, in chunks of 1 to 4096 bytes picked by the input size.
    size_t chunk = 1 + (uint32_t(size) * 2654435761u >> 7) % 4096;
    for (int type = DVK_MPEG_PROGRAM; type <= DVK_MPEG_AC3_ES; ++type) {
        void *demux = DvkCreateDemux(DVK_MPEG_STREAM_TYPE(type), &Output);
        for (size_t at = 0; at < size; at += chunk) {
            size_t n = size - at < chunk ? size - at : chunk;
            std::vector<unsigned char> copy(data + at, data + at + n);  // exact-size heap copy
            DvkDemux(demux, copy.data(), (unsigned long)n, 0);
        }
        DvkResetDemux(demux);
        DvkCloseDemux(demux);
    }
    return 0;
}
