/*
 * Walks a buffer from start code to start code and rewrites its clocks in place. NewRun only arms
 * a change; the next pack header in Process turns it into an offset, which is then added to that
 * pack's clock and to the packet stamps after it. The offset and last clock carry over between
 * calls, so buffers must be passed in stream order.
 */
#include "StreamRestamp.h"
#include "MpegConstants.h"

using namespace mpeg;

void StreamRestamp::NewRun(uint64_t gapTicks)
{
    // Before the first pack there is no clock to continue, so a call then leaves the offset at 0.
    pendingRun_ = anyClock_;
    gap_ = gapTicks;
}

void StreamRestamp::Shift(uint64_t *value)
{
    *value = (*value + offset_) & kTimeStampMask;
}

void StreamRestamp::Process(uint8_t *data, size_t size)
{
    size_t i = 0;
    while (i + 4 <= size && data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
        uint8_t *p = data + i;
        const uint8_t code = p[3];
        if (code == kProgramEndCode) {
            i += 4;
            continue;
        }
        if (code == kPackStartCode) {
            // ISO/IEC 13818-1 2.5.3.3 (14 bytes and stuffing) or ISO/IEC 11172-1 2.4.3.2 (12).
            bool mpeg2 = i + 14 <= size && (p[4] & 0xC0) == 0x40;
            bool mpeg1 = i + 12 <= size && (p[4] & 0xF0) == 0x20;
            if (!mpeg2 && !mpeg1) return;
            uint64_t clock = mpeg2 ? uint64_t(ReadMpeg2ScrBase(p + 4)) : uint64_t(ReadTimeStamp(p + 4));
            if (pendingRun_) {
                // With last_ 900000, gap_ 9000 and a first clock of 1000 the offset is 908000,
                // which puts this pack at 909000.
                offset_ = (last_ + gap_ - clock) & kTimeStampMask;
                pendingRun_ = false;
            }
            Shift(&clock);
            if (mpeg2)
                WriteMpeg2Scr(p + 4, clock, ReadMpeg2ScrExtension(p + 4));
            else
                WriteTimeStamp(p + 4, kPtsPrefix, clock);
            last_ = clock;
            anyClock_ = true;
            i += mpeg2 ? 14 + (p[13] & 7) : 12;
            continue;
        }
        if (code < kSystemHeaderStartCode || i + 6 > size) return;
        size_t end = i + 6 + (size_t(p[4]) << 8 | p[5]);
        if (end > size) return;
        if (IsAudioStream(code) || IsVideoStream(code) || code == kPrivateStream1) {
            // The stamps of a PES header: MPEG-2 (13818-1 2.4.3.6) or MPEG-1 (11172-1 2.4.3.3).
            size_t stamps = 0, count = 0;
            if ((p[6] & 0xC0) == 0x80 && i + 9 <= end) {
                count = (p[7] >> 6) == 3 ? 2 : (p[7] >> 6) == 2 ? 1 : 0;
                stamps = i + 9;
            } else {
                // MPEG-1 gives no length for its stuffing, so up to 16 bytes of 0xFF are stepped
                // over to find the stamps.
                size_t j = i + 6;
                while (j < end && data[j] == 0xFF && j < i + 6 + 16) ++j;
                if (j < end && (data[j] & 0xC0) == 0x40) j += 2;  // STD buffer fields
                if (j < end && (data[j] & 0xF0) == 0x20) count = 1;
                if (j < end && (data[j] & 0xF0) == 0x30) count = 2;
                stamps = j;
            }
            for (size_t k = 0; k < count && stamps + 5 * (k + 1) <= end; ++k) {
                uint8_t *s = data + stamps + 5 * k;
                uint64_t t = uint64_t(ReadTimeStamp(s));
                Shift(&t);
                // The old upper four bits are kept, as they tell a PTS from a DTS.
                WriteTimeStamp(s, s[0] >> 4, t);
            }
        }
        i = end;
    }
}
