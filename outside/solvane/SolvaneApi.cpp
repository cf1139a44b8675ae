// Exported entry points of Solvane.dll over the frame decoder.
#include "Solvane.h"
#include "SolvaneCore.h"

#include <algorithm>
#include <new>

// pcm holds one decoded frame, up to 1152 samples for two channels, before it is copied out as
// bytes.
struct SolvaneDecoder {
    solvane::Decoder core;
    int16_t pcm[1152 * 2];
};

namespace {

// Works on local copies of both pointers and stores them back at the end; rejected arguments leave
// the caller's pointers untouched.
int32_t Decode(SolvaneDecoder *dec, const uint8_t **read, const uint8_t *end, int32_t *status,
               uint8_t **write, uint8_t *limit, int32_t *detail)
{
    if (!dec || !read || !*read || !end || !write || !*write || !limit || end < *read ||
        limit < *write) {
        if (status) *status = SOLVANE_ERR_ARGUMENT;
        return 0;
    }
    const uint8_t *p = *read;
    uint8_t *out = *write;
    bool progress = false;
    int32_t result = 1;
    // A header takes four bytes, so up to three leftover bytes stay unconsumed for the next call.
    while (end - p >= 4) {
        solvane::FrameHeader h;
        if (!solvane::ParseHeader(p, h)) {
            ++p;  // not a frame start: search on
            progress = true;
            continue;
        }
        if (end - p < h.frameBytes) break;  // partial frame stays staged
        // A frame followed by bytes that cannot start another one is taken as a false sync,
        // unless the staged bytes end with it.
        if (end - p >= h.frameBytes + 4) {
            solvane::FrameHeader next;
            if (!solvane::ParseHeader(p + h.frameBytes, next) || next.layer != h.layer ||
                next.sampleRate != h.sampleRate) {
                // Moves on by one byte, not by the frame length, because a real header may lie
                // inside the false frame.
                ++p;
                progress = true;
                continue;
            }
        }
        // Two channels of two bytes: 1152 samples need 4608 bytes. The check comes before the
        // frame is consumed, so it stays staged when room is short.
        size_t bytesOut = size_t(h.samples) * 4;
        if (size_t(limit - out) < bytesOut) break;
        // The zeroed tail means reads slightly past the frame see zeros instead of the following
        // frame.
        uint8_t frame[2048 + 8] = {};
        std::copy(p, p + h.frameBytes, frame);
        p += h.frameBytes;
        progress = true;
        if (detail) *detail = h.sampleRate;
        // The frame is already consumed here, so a bad one is not retried, and PCM from earlier
        // frames of this call is kept.
        if (dec->core.DecodeFrame(h, frame, dec->pcm) != solvane::FrameResult::Ok) {
            if (status) *status = SOLVANE_ERR_FRAME;
            result = 0;
            break;
        }
        for (int i = 0; i < h.samples * 2; ++i) {
            // Writes the low byte first whatever the host's byte order: -2 becomes FE FF.
            uint16_t v = uint16_t(dec->pcm[i]);
            out[2 * i] = uint8_t(v);
            out[2 * i + 1] = uint8_t(v >> 8);
        }
        out += bytesOut;
    }
    *read = p;
    *write = out;
    if (result == 0) return 0;
    return progress ? 1 : 0;
}

}  // namespace

extern "C" {

SolvaneDecoder *SOLVANEAPI SolvaneCreate(void)
{
    // Returns null when memory runs out, so no exception crosses the C interface.
    return new (std::nothrow) SolvaneDecoder;
}

void SOLVANEAPI SolvaneDestroy(SolvaneDecoder *dec)
{
    delete dec;
}

void SOLVANEAPI SolvaneReset(SolvaneDecoder *dec)
{
    if (dec) dec->core.Reset();
}

int32_t SOLVANEAPI SolvaneDecodeHeld(SolvaneDecoder *dec, const uint8_t **read, const uint8_t *end,
                                     int32_t *status, uint8_t **write, uint8_t *limit,
                                     int32_t *detail)
{
    return Decode(dec, read, end, status, write, limit, detail);
}

int32_t SOLVANEAPI SolvaneDecode(SolvaneDecoder *dec, const uint8_t **read, const uint8_t *end,
                                 int32_t *status, uint8_t **write, uint8_t *limit, int32_t *detail)
{
    return Decode(dec, read, end, status, write, limit, detail);
}

}  // extern "C"
